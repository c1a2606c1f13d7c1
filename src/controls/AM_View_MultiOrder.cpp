/*
 * Draws and drives a strip of small wave previews attached to one client, which owns the waves.
 * Mouse and menu actions change the strip's own indexes and call the client to select, copy, move
 * or morph; changed waves are marked pending. timerTick() does the slow work: it glides boxes to
 * their targets, walks the highlight towards the selection and fetches one pending preview per
 * call. Strip and client point at each other, so attaching goes through setClient(), which keeps
 * both ends in step.
 */
#include "controls/AM_View_MultiOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const AM_PortDescriptor kPorts[] = {
    {0, "Curve", 1, {516}},
    {1, "Cluster", 1, {772}},
    {2, "Select", 1, {AM_ParamType::kContinuous}},
    {3, "Mode", 1, {AM_ParamType::kStepped}},
};
// The order has to follow the ColourSlot enum, because draw() fetches colours by that index.
// initPorts() is given the lengths of these tables as plain numbers, so a new entry needs its
// count raised there.
const char* const kColours[] = {"Background", "Border", "Dot", "Line", "Text", "SelectBorder", "TweenBorder"};
const char* const kGraphics[] = {"Background"};
constexpr float kMiddle = 120.0f / 255.0f;

}  // namespace

// Only clears the strip's pointer. The strip must not call back, as the derived part of the client
// is already destroyed at this point.
iMultiPointClient::~iMultiPointClient() {
    if (strip_ != nullptr)
        strip_->clientDestroyed(this);
}

// A preview value of 0.5 is half the box height, so each box shows a flat middle line until its
// wave has been fetched.
AM_View_MultiOrder::AM_View_MultiOrder(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 4, kPorts, 0, nullptr, 7, kColours, 1, kGraphics, true);
    setTypeName("MultiOrder");
    for (Item& item : items_)
        item.preview.fill(0.5f);
    resetPositions();
}

// Makes the client drop its pointer to this strip before the strip is gone.
AM_View_MultiOrder::~AM_View_MultiOrder() { setClient(nullptr); }

// A cast across two class trees: the client interface is not itself a control. Gives null for no
// client and for a client that is not a control.
AM_ViewControl* AM_View_MultiOrder::controlOf(iMultiPointClient* client) { return dynamic_cast<AM_ViewControl*>(client); }

// Detaches the old client, takes the new one from any other strip, then attaches. Null only
// detaches, and the last previews stay on display.
void AM_View_MultiOrder::setClient(iMultiPointClient* client) {
    if (client_ != nullptr) {
        iMultiPointClient* old = client_;
        // Cleared before attach(nullptr), so a call back into the strip finds no client. The check
        // below spares a client that already belongs to another strip.
        client_ = nullptr;
        if (old->getAttachedStrip() == this)
            old->attach(nullptr);
    }
    if (client == nullptr)
        return;
    // A client remembers one strip: another strip attached to it lets it go.
    if (AM_View_MultiOrder* other = client->getAttachedStrip(); other != nullptr && other != this)
        other->setClient(nullptr);
    // Set before attach(), because receiveMessage() accepts a selection only from the current
    // client, and the client may send its selection while being attached.
    client_ = client;
    requestAll();
    client->attach(this);
    invalidate();
}

// The comparison keeps a former client's end from dropping the present one.
void AM_View_MultiOrder::clientDestroyed(iMultiPointClient* client) {
    if (client_ == client)
        client_ = nullptr;
}

// ---- items

void AM_View_MultiOrder::layOutBox(int32_t index) {
    if (index < 0 || index >= kItems)
        return;
    Item& item = items_[size_t(index)];
    const float w = bounds_.width, h = bounds_.height;
    // Boxes are (w - 36) / 16 wide and (w - 6) / 16 apart, which leaves a gap of 30 / 16 = 1.875
    // at any width. With w = 486 a box is 28.125 wide, the pitch is 30, and box 1 (position 1/16)
    // starts 33.5 from the left edge.
    item.box = AM_Rect{bounds_.x + 3.5f + item.position * (w - 6.0f), bounds_.y + 0.5f, (w - 36.0f) / float(kItems), h - 1.0f};
}

// pendingCount_ must equal the number of items with pending set, so an item already marked is not
// counted twice.
void AM_View_MultiOrder::requestPreview(int32_t index) {
    if (index < 0 || index >= kItems || items_[size_t(index)].pending)
        return;
    items_[size_t(index)].pending = true;
    ++pendingCount_;
}

// Leaves out both ends, just as morph() does: 3 and 7 give 4, 5 and 6, and neighbours give
// nothing.
void AM_View_MultiOrder::requestBetween(int32_t a, int32_t b) {
    for (int32_t i = std::min(a, b) + 1; i < std::max(a, b); ++i)
        requestPreview(i);
}

void AM_View_MultiOrder::requestAll() {
    for (int32_t i = 0; i < kItems; ++i)
        requestPreview(i);
}

// Takes over a selection made by the client, and so does not call the client back. Setting both
// indexes keeps the highlight from travelling.
void AM_View_MultiOrder::select(int32_t index) {
    if (index < 0 || index >= kItems)
        return;
    selected_ = tweenStart_ = index;
    invalidate();
}

// All boxes start at the same spot and have targets of i / 16, so the timer makes them fan out.
void AM_View_MultiOrder::resetPositions() {
    for (int32_t i = 0; i < kItems; ++i) {
        items_[size_t(i)].position = kMiddle;
        items_[size_t(i)].target = float(i) / float(kItems);
        layOutBox(i);
    }
}

// Restarts the animation and the previews on hiding as well as on showing.
void AM_View_MultiOrder::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    resetPositions();
    requestAll();
    AM_ViewControl::setVisible(visible, layerMask, withChildren);
}

// Positions are fractions of the width, so a resize needs only new rectangles.
void AM_View_MultiOrder::boundsChanged() {
    for (int32_t i = 0; i < kItems; ++i)
        layOutBox(i);
}

// Ignores the height, so a drag keeps working when the pointer leaves the strip above or below.
// While gliding boxes overlap, the lowest index wins.
int32_t AM_View_MultiOrder::boxAt(float x) const {
    for (int32_t i = 0; i < kItems; ++i) {
        const AM_Rect& b = items_[size_t(i)].box;
        if (x > b.x && x < b.x + b.width)
            return i;
    }
    return -1;
}

int32_t AM_View_MultiOrder::boxUnder(vec2 point) const {
    for (int32_t i = 0; i < kItems; ++i) {
        const AM_Rect& b = items_[size_t(i)].box;
        if (point.x >= b.x && point.x <= b.x + b.width && point.y >= b.y && point.y <= b.y + b.height)
            return i;
    }
    return -1;
}

// ---- messages and ports

void AM_View_MultiOrder::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // A selection from any sender other than the attached client goes to the base class.
    if (message == kSelectMessage && sender != nullptr && client_ != nullptr && sender == static_cast<AM_Object*>(controlOf(client_))) {
        select(argument);
        return;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// Incoming port values have no effect on the strip.
void AM_View_MultiOrder::setPortValue(int32_t, const float*) {}

// ---- timer

void AM_View_MultiOrder::timerTick() {
    // The boxes glide and the previews arrive whether or not the strip is on the screen; a strip
    // on a hidden page or layer asks for no redraw (showing it draws it whole).
    const bool shown = isVisible(true);
    bool moved = false;
    for (int32_t i = 0; i < kItems; ++i) {
        Item& item = items_[size_t(i)];
        if (item.position == item.target)
            continue;
        const float d = item.target - item.position;
        // Covers 40% of the distance per tick, then at most 0.005 once within 0.01. From 0.47
        // towards 0 the first step is 0.188. The final step is exactly the remainder, so the
        // equality test above ends the glide.
        item.position += std::fabs(d) > 0.01f ? 0.4f * d : std::clamp(d, -0.005f, 0.005f);
        layOutBox(i);
        moved = true;
    }
    if (moved && shown)
        invalidate();
    // Waits for the button's release, since a sweep needs tweenStart_ to hold its starting wave
    // until then.
    if (dragMode_ == kNoDrag && tweenStart_ != selected_) {
        if (--countdown_ < 1) {
            // n is at least 1 because the indexes differ. Integer division makes the next wait 2
            // for n = 1, 1 for n = 2 or 3, and 0 from 4 up; 1 and 0 both step on the next tick.
            // From 3 to 7 with countdown_ at 2, the first step comes on the second tick and 7 is
            // reached on the fifth.
            const int32_t n = std::abs(selected_ - tweenStart_);
            countdown_ = (1 - (-3 / n)) / 2;
            tweenStart_ += selected_ > tweenStart_ ? 1 : -1;
        }
        if (shown)
            invalidate();
    }
    // Without a client the requests stay pending until one is attached.
    if (pendingCount_ > 0 && client_ != nullptr) {
        for (int32_t j = 0; j < kItems; ++j) {
            Item& item = items_[size_t(j)];
            if (!item.pending)
                continue;
            std::array<float, kPreviewPoints> values{};
            client_->preview(j, values);
            // Turns a sample into a height fraction counted from the top: 1 gives 0.1, 0 gives 0.5
            // and -1 gives 0.9. Larger values are clamped, and a non-finite one counts as 0.
            for (size_t k = 0; k < values.size(); ++k)
                item.preview[k] = 0.5f - 0.4f * (std::isfinite(values[k]) ? std::clamp(values[k], -1.0f, 1.0f) : 0.0f);
            item.pending = false;
            --pendingCount_;
            if (shown)
                invalidate();
            // One preview per tick spreads the client's work; lower indexes go first.
            break;
        }
    }
}

// ---- mouse

bool AM_View_MultiOrder::mouseDown(vec2 point, uint32_t modifiers) {
    pressPoint_ = lastPoint_ = point;
    const int32_t hit = boxUnder(point);
    if ((modifiers & kRightButton) != 0) {
        // Kept for handleMenuCommand(), which needs the clicked box when the menu's choice
        // arrives.
        rightClicked_ = hit;
        AM_ViewMan* viewMan = getViewMan();
        // A right click on the selected box or beside the boxes opens no menu and goes on below as
        // an ordinary press.
        if (hit >= 0 && hit != selected_ && viewMan != nullptr) {
            viewMan->beginMenu(this, point, 0);
            viewMan->addMenuItem(0, AM_MenuCommand::make(kPopupCommand, kMorph), "Morph", 0, nullptr);
            viewMan->addMenuItem(0, AM_MenuCommand::make(kPopupCommand, kDuplicate), "Duplicate", 0, nullptr);
            viewMan->addMenuItem(0, AM_MenuCommand::make(kPopupCommand, kExchange), "Exchange", 0, nullptr);
            return viewMan->runMenu();
        }
    }
    // Tested before Ctrl and Alt alone, which mean other things below. The selected wave is copied
    // onto the clicked one and the selection stays.
    if ((modifiers & kControl) != 0 && (modifiers & kAlt) != 0) {
        if (hit >= 0 && client_ != nullptr) {
            client_->copy(selected_, hit);
            requestPreview(hit);
        }
        return false;
    }
    dragMode_ = kNoDrag;
    // Remembers the old selection before it changes, as the start of an Alt sweep. With wave 3
    // selected, Alt and a click on 7 give the range 3 to 7. Without Alt it is overwritten below,
    // so no range is highlighted.
    tweenStart_ = selected_;
    if (hit >= 0) {
        selected_ = hit;
        if (client_ != nullptr)
            client_->select(hit);
        invalidate();
    }
    if ((modifiers & kAlt) != 0) {
        dragMode_ = kSweep;
    } else {
        tweenStart_ = selected_;
        if ((modifiers & kControl) != 0) {
            dragMode_ = kReorder;
            // With target equal to position the timer skips this box, and the drag alone moves its
            // rectangle.
            items_[size_t(selected_)].target = items_[size_t(selected_)].position;
        }
    }
    return true;
}

void AM_View_MultiOrder::mouseDrag(vec2 point, uint32_t) {
    // A non-finite coordinate would spoil the box position and could not be converted to an index.
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const int32_t under = [&] {
        const int32_t i = boxAt(point.x);
        // In a gap or outside the strip the selection is kept.
        return i >= 0 ? i : selected_;
    }();
    const float w = bounds_.width;
    if (dragMode_ == kReorder && w > 0.0f) {
        Item& dragged = items_[size_t(selected_)];
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires.
        dragged.box.x = std::clamp(dragged.box.x + (point.x - lastPoint_.x), bounds_.x, std::max(bounds_.x, bounds_.x + w - dragged.box.width));
        // The slot under the box's centre: 200 from the left of a 480 wide strip gives 200 * 16 /
        // 480 = 6.67, so slot 6.
        dropIndex_ = std::clamp(int32_t((dragged.box.x + dragged.box.width * 0.5f - bounds_.x) * float(kItems) / w), 0, kItems - 1);
        // The other boxes close up in order and leave the drop slot free. Dragging 5 over slot 2
        // sends 2, 3 and 4 to slots 3, 4 and 5, while the rest stay.
        int32_t slot = 0;
        for (int32_t i = 0; i < kItems; ++i) {
            if (i == selected_)
                continue;
            if (slot == dropIndex_)
                ++slot;
            items_[size_t(i)].target = float(slot++) / float(kItems);
        }
        invalidate();
    } else if (dragMode_ == kNoDrag && under != selected_) {
        selected_ = tweenStart_ = under;
        if (client_ != nullptr)
            client_->select(under);
        invalidate();
    } else if (dragMode_ == kSweep && under != selected_) {
        // tweenStart_ stays put, so only the far end of the sweep follows the pointer.
        selected_ = under;
        if (client_ != nullptr)
            client_->select(under);
        invalidate();
    }
    lastPoint_ = point;
}

void AM_View_MultiOrder::finishReorder() {
    const int32_t from = selected_, to = dropIndex_;
    const float w = bounds_.width;
    Item moving = items_[size_t(from)];
    // Turns the dragged rectangle back into a fraction of the width, so the box glides from about
    // where it was dropped.
    moving.position = w > 0.0f ? (moving.box.x - bounds_.x) / w : moving.position;
    // Shifts the items between by one, as the client's move() does with its waves: from 2 to 5,
    // items 3, 4 and 5 become 2, 3 and 4. Pending flags travel with their items, so the count
    // stays right.
    if (from < to)
        std::rotate(items_.begin() + from, items_.begin() + from + 1, items_.begin() + to + 1);
    else if (from > to)
        std::rotate(items_.begin() + to, items_.begin() + from, items_.begin() + from + 1);
    items_[size_t(to)] = moving;
    if (client_ != nullptr) {
        if (from != to)
            client_->move(from, to);
        client_->select(to);
    }
    selected_ = tweenStart_ = to;
    for (int32_t i = 0; i < kItems; ++i) {
        items_[size_t(i)].target = float(i) / float(kItems);
        layOutBox(i);
    }
    invalidate();
}

void AM_View_MultiOrder::mouseUp(vec2, uint32_t) {
    if (dragMode_ == kReorder) {
        finishReorder();
    } else if (dragMode_ == kSweep) {
        // Gives the highlight a pause of one tick before its first step.
        countdown_ = 2;
        if (client_ != nullptr)
            client_->morph(tweenStart_, selected_);
        // Only the waves between the ends were changed by the morph, so only their previews are
        // fetched again.
        requestBetween(tweenStart_, selected_);
    }
    dragMode_ = kNoDrag;
}

// ---- menus

bool AM_View_MultiOrder::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        const int32_t sub = menu.addSubMenu(0, "Attach MultiPoint", this);
        if (sub > 0) {
            // Hands over the present client too, null if there is none. A chosen control comes
            // back to handleMenuCommand() as kObjectChoice.
            AM_ControlTypeQuery query{"MultiPoint", controlOf(client_)};
            sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kListControlsOfType, sub, &query);
        }
    });
}

bool AM_View_MultiOrder::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    const int32_t kind = AM_MenuCommand::kind(item.command), entry = AM_MenuCommand::argument(item.command);
    if (tag == 0 && kind == kPopupCommand) {
        // A popup closed without a choice counts as handled and changes nothing.
        if (!chosen)
            return true;
        const int32_t target = rightClicked_;
        if (target < 0 || target >= kItems)
            return true;
        switch (entry) {
        case kMorph:
            countdown_ = 2;
            // The highlight travels from the clicked box to the selected one, and the selection
            // itself stays.
            tweenStart_ = target;
            if (client_ != nullptr)
                client_->morph(target, selected_);
            requestBetween(target, selected_);
            break;
        case kDuplicate:
            if (client_ != nullptr)
                client_->copy(selected_, target);
            requestPreview(target);
            break;
        case kExchange:
            if (client_ != nullptr)
                client_->move(selected_, target);
            requestPreview(selected_);
            requestPreview(target);
            break;
        default:
            break;
        }
        invalidate();
        return true;
    }
    if (chosen && tag == kContextMenuTag && item.command == AM_ViewMessage::kObjectChoice && item.object != nullptr) {
        // A control that is not a multi-point client falls through to the base class.
        if (auto* client = dynamic_cast<iMultiPointClient*>(static_cast<AM_ViewControl*>(item.object))) {
            setClient(client);
            return true;
        }
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- drawing

void AM_View_MultiOrder::draw(AM_Context& context) {
    AM_ViewMan* viewMan = getViewMan();
    // The control's own colour comes first, then the view manager's colour of the given name; the
    // result may still be null.
    auto colourOr = [&](int32_t slot, const char* fallback) -> const AM_Colour* {
        if (const AM_Colour* c = getColour(slot))
            return c;
        return viewMan != nullptr ? viewMan->findColour(fallback) : nullptr;
    };
    AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 0.0f);
    const AM_Colour* background = colourOr(kBackground, "trans black");
    const AM_Colour* selectBorder = colourOr(kSelectBorder, "orange");
    const AM_Colour* tweenBorder = colourOr(kTweenBorder, "yellow");
    const AM_Colour* border = colourOr(kBorder, "grey");
    const int32_t low = std::min(tweenStart_, selected_), high = std::max(tweenStart_, selected_);
    auto drawItem = [&](int32_t i) {
        const Item& item = items_[size_t(i)];
        // The selected box takes precedence over the range, which includes it.
        const AM_Colour* line = i == selected_ ? selectBorder : (i >= low && i <= high ? tweenBorder : border);
        AM_ControlSupport::fill(context, background, item.box);
        if (line == nullptr)
            return;
        context.setPaintColour(line);
        context.strokeRect(item.box, 1.0f);
        // 20 points span 19 intervals inside a margin of 1: a box 28.125 wide gives a step of
        // 26.125 / 19 = 1.375.
        const float step = (item.box.width - 2.0f) / float(kPreviewPoints - 1);
        const float top = item.box.y + 1.0f, height = item.box.height - 2.0f;
        vec2 points[kPreviewPoints];
        for (int32_t k = 0; k < kPreviewPoints; ++k)
            points[k] = vec2{item.box.x + 1.0f + step * float(k), top + item.preview[size_t(k)] * height};
        context.strokePolyline(points, kPreviewPoints, 0.5f, false);
    };
    for (int32_t i = 0; i < kItems; ++i)
        if (i != selected_)
            drawItem(i);
    // Drawn last, so a dragged box stays on top of those it passes over.
    drawItem(selected_);
}

// ---- scripts

void AM_View_MultiOrder::writeProperties(AM_LayoutWriter& writer) {
    AM_ViewControl::writeProperties(writer);
    // Deferred because readProperty() finds the client by name, which works only once that control
    // exists.
    if (AM_ViewControl* client = controlOf(client_))
        writer.addDeferred("\nPROPERTY control='%s' name='clientmultipoint' id='1' value='%s'", getName(), client->getName());
}

bool AM_View_MultiOrder::readProperty(const char* name, int32_t id, const char* value) {
    if (AM_ViewControl::readProperty(name, id, value))
        return true;
    if (name == nullptr || value == nullptr || std::strcmp(name, "clientmultipoint") != 0)
        return false;
    // Comes before the lookup, so an unknown name leaves the strip without a client instead of
    // with the former one.
    setClient(nullptr);
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getEditorRoot() : nullptr;
    auto* client = dynamic_cast<iMultiPointClient*>(root != nullptr ? dynamic_cast<AM_ViewControl*>(root->findByName(value)) : nullptr);
    if (client == nullptr) {
        AM_STD::log("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", getName(), value);
        // The property was recognised even though its control is absent, so it counts as handled.
        return true;
    }
    setClient(client);
    return true;
}
