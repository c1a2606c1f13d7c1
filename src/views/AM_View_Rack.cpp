/*
 * Stacks child controls from top to bottom inside a clipped, scrollable area and shows those whose
 * layer mask meets the set of visible layers. Scrolling and layer changes mostly adjust
 * scrollOffset_, visibleLayers_ and easing_; layoutUnits, run by the timer, then moves the units
 * towards their places and hides those outside the rack. Layers are addressed by name, and the
 * index found becomes a bit in a 32-bit mask. Selecting a layer is announced by message, and the
 * same message from another sender brings that layer forward here.
 */
#include "views/AM_View_Rack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Context.h"

namespace {

// draw asks for these by position, 0 to 3, and the constructor passes the count, so order and
// number have to stay in step with both.
const char* const kRackColours[] = {"Background", "Border", "ScrollBorder", "ScrollBar"};
const char* const kRackGraphics[] = {"RackBackground"};

// These indices share the command kind kModeCommand with the scroll modes, so the number alone
// does not tell which is meant. handleMenuCommand separates them by the menu's tag.
enum RackMenuIndex : int32_t { kMenuMovable = 1, kMenuEmbed = 2, kMenuHideOnInit = 3, kMenuRename = 4 };

// An exact, case-sensitive match: null, "yes" and "1" all count as no.
bool isYes(const char* value) { return value != nullptr && std::strcmp(value, "YES") == 0; }

}  // namespace

// Name slots get a default even before they are used. setLayerName can raise the count past unused
// slots: naming index 4 when one layer exists makes five layers, with "RackUnit 2" to "RackUnit 4"
// in between.
AM_View_Rack::AM_View_Rack(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 0, nullptr, 0, nullptr, 4, kRackColours, 1, kRackGraphics, true);
    for (int32_t i = 0; i < kMaximumLayers; ++i)
        std::snprintf(layerNames_[i], kLayerNameSize, "RackUnit %d", i + 1);
}

// ---- layers

const char* AM_View_Rack::getLayerName(int32_t index) const {
    // Gives an empty string rather than null for an index outside the layers in use, so the result
    // can go straight into a format.
    return index >= 0 && index < layerCount_ ? layerNames_[index] : "";
}

// Copies the name, cut to the slot size, and treats null as empty. Naming a slot beyond the count
// also brings it into use, which is how readProperty restores the number of layers from a script.
void AM_View_Rack::setLayerName(int32_t index, const char* name) {
    if (index < 0 || index >= kMaximumLayers)
        return;
    std::snprintf(layerNames_[index], kLayerNameSize, "%s", name != nullptr ? name : "");
    layerCount_ = std::max(layerCount_, index + 1);
}

// Returns the new layer's index and makes it current. When all slots are taken it returns -1 and
// the current layer stays.
int32_t AM_View_Rack::addLayer() {
    if (layerCount_ >= kMaximumLayers)
        return -1;
    std::snprintf(layerNames_[layerCount_], kLayerNameSize, "RackUnit %d", layerCount_ + 1);
    ++layerCount_;
    setLayer(layerCount_ - 1);
    return currentLayer_;
}

// Finds whole names only. The length test refuses a name too long for a slot, which would
// otherwise match a stored name cut from the same beginning. With duplicate names the lowest index
// wins.
int32_t AM_View_Rack::findLayer(const char* name) const {
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < layerCount_; ++i)
        if (std::strncmp(layerNames_[i], name, kLayerNameSize - 1) == 0 && std::strlen(name) < size_t(kLayerNameSize))
            return i;
    return -1;
}

void AM_View_Rack::setLayer(int32_t index) {
    if (index < 0 || index >= kMaximumLayers)
        return;
    currentLayer_ = index;
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kPaneLayerChanged, currentLayer_, this);
    invalidate();
}

// A mask of -1 asks for a new layer of its own; if none is left, the unit joins the current one,
// so with currentLayer_ 2 the mask is 4. Other values are used as layer bits directly. Null and
// the rack itself are ignored.
void AM_View_Rack::addUnit(AM_ViewControl* child, int32_t layerMask) {
    if (child == nullptr || child == this)
        return;
    uint32_t mask = uint32_t(layerMask);
    if (layerMask == -1) {
        if (addLayer() < 0)
            AM_STD::log("rack %s: all %d layers are in use, the unit joins layer %d", getName(), kMaximumLayers,
                        currentLayer_ + 1);
        mask = 1u << currentLayer_;
    }
    addChild(child, mask, false);
    // A unit that cannot be shown now is hidden at once, instead of appearing at its old place
    // until the next layout.
    if (isVisible() && (mask & visibleLayers_) != 0)
        layoutUnits();
    else
        child->setVisible(false, 0xFFFFFFFFu, true);
}

// ---- layout

void AM_View_Rack::setScrollOffset(float offset) {
    // The offset runs from 0 at the top down to a negative limit: a height of 300 with content of
    // 800 allows -500 to 0. The min keeps the limit from rising above 0 when the content is
    // shorter, as clamp needs ordered bounds. NaN and infinity become 0.
    const float lowest = std::min(0.0f, bounds_.height - contentHeight_);
    scrollOffset_ = std::clamp(std::isfinite(offset) ? offset : 0.0f, lowest, 0.0f);
}

// One step of the layout; repeated calls bring the units to rest. laying_ stops a nested call,
// which could otherwise arrive through a child's move or change of visibility and walk the list
// with half-updated totals.
void AM_View_Rack::layoutUnits() {
    if (laying_)
        return;
    laying_ = true;
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan != nullptr)
        viewMan->setDirtyLimit(bounds_);
    // Uses the content height of the previous pass, since the new one is known only after the
    // loop. The end of the method corrects the units if the answer has changed.
    const float indent = contentHeight_ > bounds_.height ? 0.0f : kIndent;
    float top = bounds_.y + scrollOffset_;
    bool moved = false;
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl()) {
        if ((child->getLayerMask() & visibleLayers_) == 0) {
            if (child->isVisible())
                child->setVisible(false, 0xFFFFFFFFu, true);
            continue;
        }
        const AM_Rect& b = child->getBounds();
        float dy = top - b.y;
        const float dx = bounds_.x + indent - b.x;
        // Distances over 10 are covered in part, the rest at once. With easing 0.35 a unit 65 away
        // moves 22, then 15, 9, 6 and 4, and the last 9 in one step. An easing of 1 makes units
        // follow directly, as scrolling needs.
        if (dx != 0.0f || dy != 0.0f) {
            if (std::fabs(dy) > 10.0f)
                dy *= easing_;
            dy = std::trunc(dy);
            child->moveBy(dx, dy);
            moved = true;
        }
        const AM_Rect& now = child->getBounds();
        // A partial overlap counts as inside; a unit that merely touches the rack's edge does not.
        const bool inside = now.y < bounds_.y + bounds_.height && now.y + now.height > bounds_.y;
        if (inside != child->isVisible())
            child->setVisible(inside, 0xFFFFFFFFu, true);
        // top advances by the height from the target position, not from where the unit has got to,
        // so one unit's easing does not shift the targets of those below it.
        top += now.height;
    }
    // The faster rates set by scrolling or a layer change last until a pass in which nothing had
    // to move.
    if (!moved)
        easing_ = 0.35f;
    // Taking the start position away leaves the sum of the heights on visible layers: units of 200
    // and 150 give 350 at any offset. In a rack 300 high the offset is then held at -50 or above.
    contentHeight_ = top - (bounds_.y + scrollOffset_);
    if (bounds_.height >= contentHeight_)
        scrollOffset_ = 0.0f;
    else
        scrollOffset_ = std::max(scrollOffset_, bounds_.height - contentHeight_);
    // The indent follows whether the content is taller than the rack.
    const bool wantIndent = contentHeight_ <= bounds_.height;
    // Moves all children, hidden ones too, by the difference, so the units need no sideways
    // correction in the next pass.
    if (wantIndent != (indent != 0.0f)) {
        const float shift = wantIndent ? kIndent : -kIndent;
        for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl())
            child->moveBy(shift, 0.0f);
    }
    if (wantIndent != wideIndent_) {
        wideIndent_ = wantIndent;
        invalidate();
    }
    if (viewMan != nullptr)
        viewMan->clearDirtyLimit();
    laying_ = false;
}

void AM_View_Rack::onTimer() {
    if (isVisible())
        layoutUnits();
}

// ---- layer states and selection

void AM_View_Rack::select(const char* name) {
    // Selecting the same name again sends nothing. The old name is copied before selected_ is
    // overwritten, because the first message (argument 0) reports the previous selection and the
    // second (argument 1) the new one.
    if (std::strncmp(selected_, name, kSelectedNameSize - 1) == 0)
        return;
    char previous[kSelectedNameSize];
    std::memcpy(previous, selected_, sizeof(previous));
    std::snprintf(selected_, sizeof(selected_), "%s", name);
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kSelectionName, 0, previous);
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kSelectionName, 1, selected_);
}

// Does nothing unless a scroll mode is on. The next child is fetched before the body runs, since
// moveToFront may relink the current one and lead the walk astray.
void AM_View_Rack::bringForward(int32_t layer) {
    if (scrollMode_ == kScrollNone || layer < 0)
        return;
    const uint32_t bit = 1u << layer;
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr;) {
        AM_ViewControl* next = child->getNextControl();
        if ((child->getLayerMask() & bit) != 0) {
            const AM_Rect& b = child->getBounds();
            if (scrollMode_ == kAutoScroll) {
                const bool inside = b.y >= bounds_.y && b.y + b.height <= bounds_.y + bounds_.height;
                if (!inside && scrollable()) {
                    // Aims to centre the unit: in a rack at y 0 with height 300, a unit 100 high
                    // at y 500 and offset 0 gives 100 - 500 = -400, which puts its top at 100.
                    // setScrollOffset then applies the limits.
                    setScrollOffset(scrollOffset_ + (bounds_.height - b.height) / 2.0f + (bounds_.y - b.y));
                    invalidate();
                }
            } else if (scrollMode_ == kSelectedOnTop) {
                scrollOffset_ = 0.0f;
                child->moveToFront();
                invalidate();
            }
        }
        child = next;
    }
}

// Returns false only for an unknown name; an unknown state is accepted without effect. Hide and
// show change the bit alone, and the children follow in the next layoutUnits.
bool AM_View_Rack::setLayerState(const char* name, int32_t state) {
    easing_ = 0.75f;
    const int32_t layer = findLayer(name);
    if (layer < 0)
        return false;
    switch (state) {
    case kHide:
        visibleLayers_ &= ~(1u << layer);
        invalidate();
        break;
    case kShow:
        visibleLayers_ |= 1u << layer;
        invalidate();
        break;
    case kSelect:
        select(layerNames_[layer]);
        bringForward(layer);
        break;
    default:
        break;
    }
    return true;
}

// ---- messages

void AM_View_Rack::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    auto* name = static_cast<const char*>(record);
    switch (message) {
    case kSetLayerStateMessage:
        if (name != nullptr)
            setLayerState(name, argument);
        break;
    case AM_ViewMessage::kMoveIntoPane:
        if (auto* control = dynamic_cast<AM_ViewControl*>(sender)) {
            AM_STD::log("AM_Message_PaneEmbedToLayerReply from %s", control->getName());
            // The walk starts at the rack itself and goes up through its parents. Embedding any of
            // these would make the rack its own descendant and turn the tree into a loop.
            bool ancestor = false;
            for (AM_ViewControl* p = this; p != nullptr; p = p->getParentControl())
                ancestor = ancestor || p == control;
            if (!ancestor && (getEditFlags() & kRackFlag) == 0) {
                const float before = control->getBounds().x;
                control->invalidate();
                // The control leaves its old parent before addUnit links it here. Its x was saved
                // earlier because the layout in addUnit may move it.
                control->unlink();
                addUnit(control, argument);
                AM_STD::log("AM_Message_PaneEmbedToLayerReply %s - %f %f", control->getName(), double(before),
                            double(control->getBounds().x));
            }
        }
        break;
    // The record is compared by address, so text from another source cannot rename the layer.
    // renaming_ is dropped however the entry ended, so that a later one is not taken for this
    // rename.
    case AM_ViewMessage::kTextEntryEnded:
        // The rename of the current layer ended: committed with 1 over the shared text.
        if (renaming_ && argument == 1 && getViewMan() != nullptr && record == getViewMan()->getSharedTextBuffer())
            setLayerName(currentLayer_, static_cast<const char*>(record));
        renaming_ = false;
        invalidate();
        break;
    case AM_ViewMessage::kLayoutLoaded:
        if (hideOnInit_)
            setVisible(false, 0xFFFFFFFFu, true);
        break;
    case AM_ViewMessage::kSelectionName:
        // The sender test keeps the rack from answering the announcement that its own select has
        // just sent.
        if (argument == 1 && name != nullptr && sender != this) {
            const int32_t layer = findLayer(name);
            if (layer >= 0 && scrollMode_ != kScrollNone)
                bringForward(layer);
        }
        break;
    case kJoinLayerMessage:
        if (auto* control = dynamic_cast<AM_ViewControl*>(sender); control != nullptr && name != nullptr) {
            if (const int32_t layer = findLayer(name); layer >= 0)
                control->setLayerMask(1u << layer);
        }
        break;
    default:
        break;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// ---- input

bool AM_View_Rack::mouseDown(vec2 point, uint32_t modifiers) {
    if ((modifiers & kRightButton) != 0) {
        AM_ViewMan* viewMan = getViewMan();
        if (viewMan == nullptr)
            return false;
        viewMan->beginMenu(this, point, 0);
        AM_MenuBuilder& menu = viewMan->getMenuBuilder();
        menu.addMenuItem(0, AM_MenuCommand::make(kModeCommand, kAutoScroll), "auto scroll", this,
                         AM_MenuFlags::kCheckable | (scrollMode_ == kAutoScroll ? AM_MenuFlags::kChecked : 0), nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kModeCommand, kSelectedOnTop), "selected on top", this,
                         AM_MenuFlags::kCheckable | (scrollMode_ == kSelectedOnTop ? AM_MenuFlags::kChecked : 0), nullptr);
        return viewMan->runMenu();
    }
    // Stored before the strip is tested, as mouseDrag measures its first movement from here.
    lastMouse_ = point;
    if (point.x - bounds_.x - bounds_.width > -kScrollStrip && scrollable()) {
        easing_ = 1.0f;
        return true;
    }
    return false;
}

void AM_View_Rack::mouseDrag(vec2 point, uint32_t) {
    if (!scrollable() || bounds_.height <= 0.0f)
        return;
    // The bar stands for the whole content, so movement is scaled up: with height 300 and content
    // 900, dragging 10 down changes the offset by -30. Updating lastMouse_ afterwards makes each
    // drag relative to the one before.
    setScrollOffset(std::trunc(scrollOffset_ - (point.y - lastMouse_.y) * contentHeight_ / bounds_.height));
    invalidate();
    easing_ = 1.0f;
    lastMouse_ = point;
}

void AM_View_Rack::mouseWheel(int32_t steps, uint32_t) {
    if (!scrollable())
        return;
    setScrollOffset(scrollOffset_ + float(steps) * kWheelStep);
    invalidate();
    easing_ = 1.0f;
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->setPendingHover(this);
}

// Steps through layers in the order of their units. A unit counts for its lowest visible layer,
// and a layer enters the list once: units on 2, 0, 2 and 1 give 2, 0, 1. With 0 selected, Down
// goes to 1 and then stays there, as the ends do not wrap.
bool AM_View_Rack::keyChar(int32_t key, uint32_t) {
    if (key != kKeyUp && key != kKeyDown)
        return false;
    // The units of visible layers in their order; the selected one is the first on its layer.
    std::vector<int32_t> order;
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl()) {
        const uint32_t mask = child->getLayerMask() & visibleLayers_;
        for (int32_t i = 0; i < layerCount_; ++i)
            if ((mask & (1u << i)) != 0) {
                if (std::find(order.begin(), order.end(), i) == order.end())
                    order.push_back(i);
                break;
            }
    }
    if (order.empty())
        return false;
    const int32_t current = findLayer(selected_);
    auto at = std::find(order.begin(), order.end(), current);
    size_t next = 0;
    // If the selection is not in the list, Down starts at the first layer and Up at the last.
    if (at == order.end())
        next = key == kKeyDown ? 0 : order.size() - 1;
    else if (key == kKeyDown)
        next = std::min(size_t(at - order.begin()) + 1, order.size() - 1);
    else
        next = at == order.begin() ? 0 : size_t(at - order.begin()) - 1;
    setLayerState(layerNames_[order[next]], kSelect);
    return true;
}

// ---- menus

bool AM_View_Rack::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        AM_ViewMan* viewMan = getViewMan();
        if (viewMan != nullptr && !viewMan->getSelection().empty()) {
            menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
            const int32_t sub = menu.addSubMenu(0, "Selection", this);
            if (sub > 0)
                menu.addMenuItem(sub, AM_MenuCommand::make(kModeCommand, kMenuEmbed), "embed to Layer", this, 0, nullptr);
        }
        menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
        const std::string rename = AM_STD::formatString("rename %s", getLayerName(currentLayer_));
        // kCopyText is needed because the text belongs to a local string that is gone when this
        // function returns; the other labels are literals.
        menu.addMenuItem(0, AM_MenuCommand::make(kModeCommand, kMenuRename), rename.c_str(), this, AM_MenuFlags::kCopyText,
                         nullptr);
        menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kModeCommand, kMenuMovable), "movable", this,
                         AM_MenuFlags::kCheckable | (movable_ ? AM_MenuFlags::kChecked : 0), nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kModeCommand, kMenuHideOnInit), "hideOnInit", this,
                         AM_MenuFlags::kCheckable | (hideOnInit_ ? AM_MenuFlags::kChecked : 0), nullptr);
    });
}

bool AM_View_Rack::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen || AM_MenuCommand::kind(item.command) != kModeCommand)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    const int32_t index = AM_MenuCommand::argument(item.command);
    // Any tag but the context menu's means the menu from mouseDown. Choosing the active scroll
    // mode again switches scrolling off.
    if (tag != kContextMenuTag) {
        // The press menu: the scroll modes.
        if (index == kAutoScroll || index == kSelectedOnTop)
            scrollMode_ = scrollMode_ == index ? kScrollNone : index;
        return true;
    }
    AM_ViewMan* viewMan = getViewMan();
    switch (index) {
    case kMenuMovable:
        movable_ = !movable_;
        break;
    case kMenuEmbed:
        // Sends the current layer as a mask, the form addUnit expects: layer 3 travels as 8.
        if (viewMan != nullptr)
            viewMan->selectionMessage(this, AM_ViewMessage::kMoveIntoPane, int32_t(1u << currentLayer_));
        break;
    case kMenuHideOnInit:
        hideOnInit_ = !hideOnInit_;
        break;
    case kMenuRename:
        // The new name arrives later as kTextEntryEnded; renaming_ records whether the input was
        // opened and lets that message through.
        if (viewMan != nullptr)
            renaming_ = viewMan->openSharedTextInput(this, kLayerNameSize, getLayerName(currentLayer_), 0);
        break;
    default:
        break;
    }
    invalidate();
    return true;
}

// ---- visibility and drawing

void AM_View_Rack::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    // The base class is told to leave the children alone, because showing all of them would also
    // reveal units on hidden layers. The loop decides for each child, and layoutUnits then hides
    // those scrolled out of the rack.
    AM_ViewControl::setVisible(visible, layerMask, false);
    const bool shown = isVisible();
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl())
        child->setVisible(shown && (child->getLayerMask() & visibleLayers_) != 0, 0xFFFFFFFFu, true);
    if (shown && withChildren)
        layoutUnits();
    invalidate();
}

void AM_View_Rack::draw(AM_Context& context) {
    // The clip stays in force after draw returns so that it also cuts the children.
    // drawAfterChildren restores it, so the two calls must stay paired.
    context.saveClip();
    context.clipToRect(bounds_);
    const AM_Rect& b = bounds_;
    if (const AM_Graphic* graphic = getGraphic(0))
        context.drawGraphic(graphic, b, 1.0f);
    if (const AM_Colour* background = getColour(0)) {
        context.setPaintColour(background);
        context.fillRect(b);
    }
    if (const AM_Colour* border = getColour(1)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f}, 0.8f);
    }
    if (const AM_Colour* strip = getColour(2)) {
        context.setPaintColour(strip);
        context.strokeRect(AM_Rect{b.x + b.width - kScrollStrip + 0.5f, b.y + 0.5f, kScrollStrip, b.height - 1.0f}, 0.8f);
    }
    if (const AM_Colour* bar = getColour(3); bar != nullptr && scrollable()) {
        // The share of the content that fits sets both length and position: height 300 over
        // content 900 gives a bar of 297 / 3 = 99, and an offset of -300 moves it down by 100.
        // mouseDrag applies the inverse ratio.
        const float r = b.height / contentHeight_;
        context.setPaintColour(bar);
        context.fillRect(AM_Rect{b.x + b.width - kScrollStrip + 1.5f, b.y + 1.5f - scrollOffset_ * r, 10.0f, (b.height - 3.0f) * r});
    }
}

void AM_View_Rack::drawAfterChildren(AM_Context& context) { context.restoreClip(); }

// ---- scripts

void AM_View_Rack::writeProperties(AM_LayoutWriter& w) {
    AM_ViewControl::writeProperties(w);
    const std::string name = w.clean(getName(), this);
    // Ids are the layer indices. Reading them back through setLayerName restores names and count
    // together, so the units' layer masks keep their meaning.
    for (int32_t i = 0; i < layerCount_; ++i)
        w.add("\nPROPERTY control='%s' name='layer' id='%d' value='%s'", name.c_str(), i, w.clean(layerNames_[i], this).c_str());
    // Flags are written only when they differ from what readProperty leaves untouched: YES for
    // these two, NO for allowSwapping.
    if (movable_)
        w.add("\nPROPERTY control='%s' name='movable' id='0' value='YES'", name.c_str());
    if (hideOnInit_)
        w.add("\nPROPERTY control='%s' name='hideOnInit' id='0' value='YES'", name.c_str());
    if (!allowSwapping_)
        w.add("\nPROPERTY control='%s' name='allowSwapping' id='0' value='NO'", name.c_str());
}

bool AM_View_Rack::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (std::strcmp(name, "layer") == 0) {
        // An id outside the slots is logged and still reported as handled, so it does not go on to
        // the base class.
        if (id < 0 || id >= kMaximumLayers) {
            AM_STD::log("rack %s: layer id %d is outside 0..%d, ignored", getName(), id, kMaximumLayers - 1);
            return true;
        }
        setLayerName(id, value);
        return true;
    }
    if (std::strcmp(name, "movable") == 0) {
        // The flag can only be switched on here: a NO after a YES changes nothing.
        movable_ = movable_ || isYes(value);
        return true;
    }
    if (std::strcmp(name, "hideOnInit") == 0) {
        hideOnInit_ = hideOnInit_ || isYes(value);
        return true;
    }
    if (std::strcmp(name, "allowSwapping") == 0) {
        if (std::strcmp(value, "NO") == 0)
            allowSwapping_ = false;
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}
