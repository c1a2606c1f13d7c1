/*
 * Covers the interface with a sheet and turns clicks on the controls below it into MIDI learn
 * requests to the view manager. The controls below are kept in one list of borrowed pointers,
 * filled when the pane is shown and again on timer ticks while a countdown runs; it feeds both the
 * holes in the sheet and the learn marks. Presses look up the control under the point afresh, and
 * certain layer selectors and racks receive the press themselves, so pages can change while
 * learning. Assignment changes arrive by message, by text command or by polling a counter. Drawing
 * rebuilds the cached sheet when it is out of date, then paints the marks over it.
 */
#include "views/AM_View_MidiLearnPane.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "controls/AM_View_Button.h"
#include "controls/AM_View_ControlLink.h"
#include "controls/AM_View_LayerSelector.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Preferences.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace {

// The port takes two kinds of parameter, but onTimer follows the value only when a kMeter
// parameter is connected.
const AM_PortDescriptor kLearnPorts[] = {{0, "LayerMem", 2, {AM_ParamType::kStepped, AM_ParamType::kMeter}}};
const char* const kLearnColours[] = {"Background", "Border", "BackHighlight", "Tint"};
const char* const kLearnGraphics[] = {"Background"};
// The values index kLearnColours through getColour, so both must keep the same order.
enum LearnColour : int32_t { kSheet = 0, kBorder = 1, kBackHighlight = 2, kTint = 3 };

// Learn-state marks when the skin names no colour for them.
constexpr uint32_t kLearningRgba = 0xFF8000E0u, kAssignedRgba = 0x40D060E0u, kUnassignedRgba = 0xC0C0C080u;

// Gives a start value from 0 to 49 for a pane's tick counter, so that several panes do not all
// poll the change counter on the same tick. The generator is static, so panes draw successive
// numbers from one sequence.
int32_t randomPhase() {
    static std::minstd_rand generator{std::random_device{}()};
    return int32_t(generator() % 50u);
}

}  // namespace

AM_View_MidiLearnPane::AM_View_MidiLearnPane(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_View_Pane(viewMan, bounds) {
    // The counts 1, 4 and 1 must match the lengths of the port, colour and graphic tables, which
    // are passed as plain pointers.
    initPorts(AM_GuiObject::kFlagTimerChain, 1, kLearnPorts, 0, nullptr, 4, kLearnColours, 1, kLearnGraphics, true);
    setHitPriority(kHitPriority);
    tickPhase_ = randomPhase();
}

AM_View_MidiLearnPane::~AM_View_MidiLearnPane() = default;

int32_t AM_View_MidiLearnPane::getPropertyTable(std::vector<Descriptor>& table) {
    table.push_back(describe(kFloat, "clickThroughAlpha", &clickThroughAlpha_, 0.0f, 1.0f, 0.2f, 0.1f));
    return 1;
}

// A NaN would pass through std::clamp unchanged and later reach a conversion to an integer in
// rebuildSheet, so non-finite input becomes 0.5 first. Setting rebuild_ is not needed here:
// sheetIsCurrent notices that the alpha differs from the one last built.
void AM_View_MidiLearnPane::setClickThroughAlpha(float alpha) {
    clickThroughAlpha_ = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.5f;
    invalidate();
}

// ---- the controls under the pane

AM_ViewControl* AM_View_MidiLearnPane::getControlInPoint(vec2 point) {
    // While probing_ is set the pane denies being hit, so a search from the root finds what lies
    // below it rather than the pane itself.
    if (probing_)
        return nullptr;
    return AM_View_Pane::getControlInPoint(point);
}

// Hit-tests the whole tree from the root with this pane made transparent to the search. Returns
// null without a view manager or root control, so callers have to check the result. probing_ must
// be cleared again straight after, or the pane would stop receiving its own input.
AM_ViewControl* AM_View_MidiLearnPane::controlUnder(vec2 point) {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    if (root == nullptr)
        return nullptr;
    probing_ = true;
    AM_ViewControl* hit = root->getControlInPoint(point);
    probing_ = false;
    return hit;
}

bool AM_View_MidiLearnPane::isLearnable(const AM_ViewControl* control) {
    return control != nullptr && control->showsParameterValue();
}

// A selector that shows a parameter value is excluded first, because it is to be learned and not
// clicked through. The type name must match exactly, so a derived class with another name is
// refused before the cast is tried.
bool AM_View_MidiLearnPane::isThroughSelector(const AM_ViewControl* control) {
    if (control == nullptr || isLearnable(control) || std::strcmp(control->getTypeName(), "LayerSelector") != 0)
        return false;
    const auto* selector = dynamic_cast<const AM_View_LayerSelector*>(control);
    return selector != nullptr && selector->isThroughMidiLearn();
}

// Despite the name, the list is not filtered by isLearnable: rebuildSheet needs the selectors in
// it for its holes, and draw skips what cannot be learned. The pointers are not owned;
// receiveMessage removes a control that is being destroyed.
void AM_View_MidiLearnPane::collectLearnableControls() {
    listed_.clear();
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    if (root == nullptr)
        return;
    probing_ = true;
    // The limit is one below this pane's own hit priority, and the pane is erased from the result
    // as well, so it can never mark itself.
    root->collectVisibleAt(listed_, AM_ViewControl::getHitPriority() - 1);
    probing_ = false;
    std::erase(listed_, static_cast<AM_ViewControl*>(this));
}

// ---- input

bool AM_View_MidiLearnPane::mouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    AM_ViewControl* c = controlUnder(point);
    const bool learnable = isLearnable(c);
    // Learnability is tested first, so a control with a parameter is learned even if its type is
    // "Rack". The others named here get the real press.
    if (c != nullptr && !learnable && (isThroughSelector(c) || std::strcmp(c->getTypeName(), "Rack") == 0)) {
        const bool taken = c->mouseDown(point, modifiers);
        // The press may change which controls are visible or where they are, so the list and sheet
        // are renewed over the following ticks and not just once.
        refreshCountdown_ = kRefreshTicks;
        // Remembered only when the control took the press; mouseDrag then passes the movement on
        // to it, and does nothing otherwise.
        forwarded_ = taken ? c : nullptr;
        return taken;
    }
    if (learnable) {
        std::vector<const ParamInfo*> params;
        c->collectParameters(params);
        // One parameter is learned directly and none is just logged. With several, a link or
        // button learns them all together: for three parameters the first goes to
        // midiLearnParameter and the other two to addMidiLearnParameter. Any other control offers
        // a menu to choose from.
        if (params.size() == 1) {
            viewMan->midiLearnParameter(params[0]->ParamID);
        } else if (params.empty()) {
            AM_STD::logString("weird control has no learnable params connected?");
        } else if (dynamic_cast<AM_View_ControlLink*>(c) != nullptr || dynamic_cast<AM_View_Button*>(c) != nullptr) {
            AM_STD::logString("weird control with many learnable params is AM_View_ControlLink...");
            viewMan->midiLearnParameter(params[0]->ParamID);
            for (size_t i = 1; i < params.size(); ++i)
                viewMan->addMidiLearnParameter(params[i]->ParamID);
        } else {
            AM_STD::logString("weird control has many learnable params...");
            viewMan->beginMenu(this, point, 0);
            c->addMidiLearnMenu(0);
            viewMan->runMenu();
            invalidate();
            // The menu has dealt with the press, so the base class does not see it and no drag
            // follows from it.
            return false;
        }
    } else {
        // A press on empty space or on a control without a parameter value ends learning.
        viewMan->cancelMidiLearn();
    }
    invalidate();
    return AM_View_Pane::mouseDown(point, modifiers);
}

void AM_View_MidiLearnPane::mouseDrag(vec2 point, uint32_t modifiers) {
    if (forwarded_ == nullptr)
        return;
    forwarded_->mouseDrag(point, modifiers);
    invalidate();
    refreshCountdown_ = kRefreshTicks;
}

void AM_View_MidiLearnPane::mouseUp(vec2, uint32_t) { forwarded_ = nullptr; }

// Removes assignments, where a single press starts learning. A link or button loses those of all
// its parameters; another control with several is left alone, since nothing tells which one is
// meant. Learning is cancelled at the end in each of these cases, so that a learn begun by a press
// on the same control does not stay active.
void AM_View_MidiLearnPane::mouseDoubleClick(vec2 point, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* c = controlUnder(point);
    if (viewMan == nullptr || !isLearnable(c))
        return;
    std::vector<const ParamInfo*> params;
    c->collectParameters(params);
    if (params.size() == 1) {
        viewMan->midiUnlearnParameter(params[0]->ParamID);
    } else if (dynamic_cast<AM_View_ControlLink*>(c) != nullptr || dynamic_cast<AM_View_Button*>(c) != nullptr) {
        AM_STD::logString("weird control is AM_View_ControlLink, will unlearn all midi assigns of connected controls");
        for (const ParamInfo* param : params)
            viewMan->midiUnlearnParameter(param->ParamID);
    } else {
        AM_STD::logString("weird control has many learnable params...don't know what to do..");
    }
    viewMan->cancelMidiLearn();
    invalidate();
}

void AM_View_MidiLearnPane::mouseWheel(int32_t steps, uint32_t modifiers) {
    AM_STD::logString("AM_View_MidiLearnPane::mouseWheel( int amount, UInt32 inModifiers )");
    // The wheel event carries no position, so the control below the middle of the pane decides
    // which rack is meant. If that control is in no rack, nothing happens.
    const vec2 centre{bounds_.x + bounds_.width / 2.0f, bounds_.y + bounds_.height / 2.0f};
    AM_ViewControl* c = controlUnder(centre);
    AM_ViewControl* rack = c != nullptr ? c->getPortOfRack() : nullptr;
    if (rack == nullptr)
        return;
    rack->mouseWheel(steps, modifiers);
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->setPendingHover(this);
    invalidate();
    refreshCountdown_ = kRefreshTicks;
}

bool AM_View_MidiLearnPane::keyChar(int32_t key, uint32_t) {
    if (key != kKeyEscape)
        return false;
    // Goes through setVisible rather than just hiding, so that learning is cancelled and the
    // overlays are handled too.
    setVisible(false);
    return true;
}

bool AM_View_MidiLearnPane::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // Command 0 is reported as handled with no further action here; other commands go to the base
    // class.
    if (item.command != 0)
        return AM_View_Pane::handleMenuCommand(x, tag, chosen, item);
    return true;
}

// ---- the assignment map

void AM_View_MidiLearnPane::reloadAssignments(int32_t count) {
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->loadMidiAssignFile();
    invalidate();
    // Storing the count is what stops a second load: after a text command with count 7, the poll
    // in onTimer does nothing as long as the counter also reads 7.
    lastChangeCount_ = count;
}

void AM_View_MidiLearnPane::onTimer() {
    // The layer an engine output on "LayerMem" asks for.
    if (const ParamInfo* param = getParamInfo(0); param != nullptr && param->kind() == AM_ParamType::kMeter) {
        if (const float* value = getParameterValuePointer(0); value != nullptr && std::isfinite(*value)) {
            // The clamp to a million either way keeps the rounded value within int32_t. A value of
            // 2.6 asks for layer 3, and showLayer runs only when the rounded number changes, not
            // on each tick.
            const int32_t layer = int32_t(std::lround(std::clamp(*value, -1.0e6f, 1.0e6f)));
            if (layer != layerMemValue_) {
                layerMemValue_ = layer;
                showLayer(layer);
            }
        }
    }
    if (refreshCountdown_ > 0) {
        --refreshCountdown_;
        // Set even while the pane is hidden, so that the first draw after showing it builds a new
        // sheet.
        rebuild_ = true;
        // A hidden sheet is built again when it is shown (setVisible lists the controls).
        if (isVisible(true)) {
            collectLearnableControls();
            invalidate();
        }
    }
    // A hidden pane keeps counting but does not compare, so a change made meanwhile is picked up
    // at the first poll after it is shown.
    if (++tickPhase_ % kPollTicks == 0) {
        tickPhase_ = 0;
        if (isVisible(true)) {
            const int32_t count = MidiAssignMap::changeCounter();
            if (count != lastChangeCount_)
                reloadAssignments(MidiAssignMap::changeCounter());
        }
    }
}

void AM_View_MidiLearnPane::receiveCom(const char* subject, const char* body) {
    AM_STD::log("AM_View_MidiLearnPane::receiveCom: %s %s", subject != nullptr ? subject : "", body != nullptr ? body : "");
    if (subject == nullptr || std::strcmp(subject, "MIDI_ASSIGN_MAP_CHANGED") != 0)
        return;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long count = body != nullptr ? std::strtol(body, &end, 10) : 0;
    // The whole body must be one number: "12" passes, while an empty body, "12x" or a value
    // outside int32_t is refused. The explicit range test matters where long has 64 bits and
    // strtol itself reports no overflow.
    if (body == nullptr || end == body || (end != nullptr && *end != '\0') || errno == ERANGE || count < INT32_MIN ||
        count > INT32_MAX) {
        AM_STD::logString("format error.. will not do anything");
        return;
    }
    // A count that is already loaded is ignored, which also leaves a running learn untouched.
    if (int32_t(count) != lastChangeCount_) {
        reloadAssignments(int32_t(count));
        if (AM_ViewMan* viewMan = getViewMan())
            viewMan->cancelMidiLearn();
    }
}

void AM_View_MidiLearnPane::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    switch (message) {
    case kMidiAssignChanged:
        if (isVisible(true))
            AM_STD::logString("AM_View_MidiLearnPane::receiveMessage AM_Message_MidiAssignChanged will redraw");
        refreshCountdown_ = kChangedTicks;
        return;
    case AM_ViewMessage::kPaneLayerChanged:
        // Another layer of a pane (a page, or the layer that shows the pane itself): the
        // controls under the pane are others.
        rebuild_ = true;
        // Taking the maximum keeps a longer countdown, such as one started by a forwarded press,
        // from being cut short.
        refreshCountdown_ = std::max(refreshCountdown_, kChangedTicks);
        return;
    case AM_ViewMessage::kControlDestroyed:
        // A control going away leaves neither the list nor the forwarded press.
        if (record != nullptr) {
            // The record is compared as a pointer and never dereferenced, so this works even when
            // the control is already partly destroyed.
            std::erase(listed_, static_cast<AM_ViewControl*>(record));
            if (forwarded_ == record)
                forwarded_ = nullptr;
        }
        break;
    case AM_ViewMessage::kLayoutLoaded:
        // A new skin: the controls under the pane are others, and containers place theirs over
        // the next ticks.
        listed_.clear();
        forwarded_ = nullptr;
        rebuild_ = true;
        if (isVisible(true))
            collectLearnableControls();
        refreshCountdown_ = std::max(refreshCountdown_, kChangedTicks);
        break;
    default:
        break;
    }
    AM_View_Pane::receiveMessage(sender, message, argument, record);
}

// The base class runs first because isVisible is read afterwards: the layer mask may leave the
// pane in a state other than the one asked for. overlayMemory_ is handed over on both showing and
// hiding and so carries the overlays' state between the two calls. Hiding also drops a forwarded
// press, so a later drag cannot reach the old control.
void AM_View_MidiLearnPane::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    AM_View_Pane::setVisible(visible, layerMask, withChildren);
    AM_ViewMan* viewMan = getViewMan();
    const bool shown = isVisible();
    AM_ViewMan::showPresetBrowserOverlays(overlayMemory_, shown, viewMan);
    if (shown)
        collectLearnableControls();
    else
        forwarded_ = nullptr;
    if (viewMan != nullptr && viewMan->getRootControl() != nullptr)
        viewMan->cancelMidiLearn();
}

// ---- drawing

bool AM_View_MidiLearnPane::sheetIsCurrent(float scale) const {
    return !rebuild_ && mask_ != nullptr && sheet_ != nullptr &&
           int32_t(bounds_.width) * int32_t(bounds_.height) == lastArea_ && clickThroughAlpha_ == lastAlpha_ &&
           scale == lastScale_;
}

void AM_View_MidiLearnPane::rebuildSheet(float scale) {
    const AM_Colour* background = getColour(kSheet);
    if (background == nullptr)
        return;
    lastArea_ = int32_t(bounds_.width) * int32_t(bounds_.height);
    lastAlpha_ = clickThroughAlpha_;
    lastScale_ = scale;
    ++sheetBuilds_;
    // Rounding up covers a partial last pixel (a width of 101 at scale 1.5 gives 152), and the
    // minimum of 1 keeps an empty pane from asking for a context without pixels.
    const int32_t w = std::max(1, int32_t(std::ceil(bounds_.width * scale)));
    const int32_t h = std::max(1, int32_t(std::ceil(bounds_.height * scale)));
    mask_ = AM_makeOffscreenContext(w, h, scale);
    sheet_ = AM_makeOffscreenContext(w, h, scale);
    const AM_Rect area{0, 0, bounds_.width, bounds_.height};
    sheet_->setPaintColour(background);
    sheet_->fillRect(area);
    // At full alpha there is nothing to see through, so the sheet stays whole and the mask is not
    // used.
    if (clickThroughAlpha_ < 1.0f) {
        // The mask is white (the sheet stays) except for the holes; softening and applying it
        // change only the pixels near a hole, so both run on each hole grown by a margin.
        AM_Colour white("white", 0xFFFFFFFFu);
        // An alpha of 0.5 gives 127, a grey of 0x7F7F7F with full alpha. The strength sits in the
        // colour channels until copyChannelToAlpha moves it.
        const uint32_t g = uint32_t(std::clamp(clickThroughAlpha_, 0.0f, 1.0f) * 255.0f);
        AM_Colour hole("hole", (g << 24) | (g << 16) | (g << 8) | 0xFFu);
        std::vector<AM_Rect> holes;
        for (const AM_ViewControl* control : listed_)
            if (isThroughSelector(control)) {
                const AM_Rect& b = control->getBounds();
                // Control bounds share the pane's coordinate space, while the sheet starts at 0,0,
                // so the pane's origin is subtracted.
                holes.push_back(AM_Rect{b.x - bounds_.x, b.y - bounds_.y, b.width, b.height});
            }
        // Areas that touch are joined, so that no pixel is softened or masked twice.
        constexpr float kMargin = 3.0f;
        std::vector<AM_Rect> areas;
        for (const AM_Rect& h : holes)
            areas.push_back(AM_Rect{h.x - kMargin, h.y - kMargin, h.width + 2 * kMargin, h.height + 2 * kMargin});
        // Holes at x 10 to 30 and 35 to 55 in the same row grow to 7 to 33 and 32 to 58, overlap,
        // and become one area from 7 to 58. Each join restarts the search, because the larger area
        // may now reach one that was already compared. The loop ends since every join removes an
        // area.
        for (bool joined = true; joined;) {
            joined = false;
            for (size_t i = 0; i < areas.size() && !joined; ++i)
                for (size_t j = i + 1; j < areas.size() && !joined; ++j)
                    if (areas[i].intersects(areas[j])) {
                        const float l = std::min(areas[i].x, areas[j].x), t = std::min(areas[i].y, areas[j].y);
                        const float r = std::max(areas[i].x + areas[i].width, areas[j].x + areas[j].width);
                        const float b = std::max(areas[i].y + areas[i].height, areas[j].y + areas[j].height);
                        areas[i] = AM_Rect{l, t, r - l, b - t};
                        areas.erase(areas.begin() + std::ptrdiff_t(j));
                        joined = true;
                    }
        }
        // All holes are painted for each area and the clip drops those outside it. White has to
        // come first, as it would otherwise cover the holes, and softening comes last so that it
        // works on the finished alpha.
        for (const AM_Rect& area : areas) {
            mask_->saveClip();
            mask_->clipToRect(area);
            mask_->setPaintColour(&white);
            mask_->fillRect(area);
            mask_->setPaintColour(&hole);
            for (const AM_Rect& other : holes)
                mask_->fillRect(other);
            mask_->copyChannelToAlpha();
            mask_->soften(0.2f, 0.2f, 0.2f, 0.2f);
            mask_->restoreClip();
        }
        for (const AM_Rect& area : areas) {
            sheet_->saveClip();
            sheet_->clipToRect(area);
            sheet_->applyMask(*mask_, 1.0f);
            sheet_->restoreClip();
        }
    }
    // Cleared only after a complete build; the early return for a missing background colour leaves
    // the request standing.
    rebuild_ = false;
}

void AM_View_MidiLearnPane::draw(AM_Context& context) {
    if (getColour(kSheet) != nullptr) {
        const float scale = context.getScale();
        if (!sheetIsCurrent(scale))
            rebuildSheet(scale);
        if (sheet_ != nullptr)
            context.drawContext(*sheet_, bounds_, 1.0f);
    }
    // The parameters that have a controller, for the learn marks (a map nobody loaded yet has
    // none; it is not made here).
    std::vector<int32_t> assigned;
    // Without a view manager, preferences or an attached map of this type the list stays empty,
    // and controls not being learned are marked as free.
    if (AM_ViewMan* viewMan = getViewMan())
        if (AM_PreferencesView* preferences = viewMan->getPreferencesView())
            if (auto* map = dynamic_cast<MidiAssignMap*>(preferences->getAttachment()))
                for (const AM_MidiAssign& entry : map->getAssigns())
                    assigned.push_back(entry.parameterId);
    for (AM_ViewControl* control : listed_) {
        if (!isLearnable(control))
            continue;
        // A control in a rack can lie partly outside the rack's visible area, so its mark is
        // clipped to the rack. The clip is restored before the next control, which may belong
        // elsewhere.
        if (AM_ViewControl* rack = control->getPortOfRack()) {
            context.saveClip();
            context.clipToRect(rack->getBounds());
            drawLearnState(context, *control, assigned);
            context.restoreClip();
        } else {
            drawLearnState(context, *control, assigned);
        }
    }
}

// One matching parameter is enough for a control with several, and learning takes precedence over
// assigned, so a control being relearned shows as learning.
void AM_View_MidiLearnPane::drawLearnState(AM_Context& context, AM_ViewControl& control, const std::vector<int32_t>& assigned) {
    // The pane marks each learnable control: being learned, assigned or free; a control may
    // draw more of its own state over the mark.
    std::vector<const ParamInfo*> params;
    control.collectParameters(params);
    bool learning = false, mapped = false;
    AM_ViewMan* viewMan = getViewMan();
    for (const ParamInfo* param : params) {
        if (viewMan != nullptr) {
            const std::vector<int32_t>& targets = viewMan->getMidiLearnTargets();
            learning = learning || std::find(targets.begin(), targets.end(), param->ParamID) != targets.end();
        }
        mapped = mapped || std::find(assigned.begin(), assigned.end(), param->ParamID) != assigned.end();
    }
    // These defaults must stay alive until the stroke is done, because paint may point at one of
    // them.
    AM_Colour learningDefault("learning", kLearningRgba), assignedDefault("assigned", kAssignedRgba),
        freeDefault("unassigned", kUnassignedRgba);
    const AM_Colour* paint = learning ? (getColour(kBackHighlight) != nullptr ? getColour(kBackHighlight) : &learningDefault)
                             : mapped ? (getColour(kTint) != nullptr ? getColour(kTint) : &assignedDefault)
                                      : (getColour(kBorder) != nullptr ? getColour(kBorder) : &freeDefault);
    const AM_Rect& b = control.getBounds();
    context.setPaintColour(paint);
    // The frame is inset by one unit on every side: a control of 40 by 20 at 100,50 gets a
    // rectangle of 38 by 18 at 101,51.
    context.strokeRect(AM_Rect{b.x + 1.0f, b.y + 1.0f, b.width - 2.0f, b.height - 2.0f}, learning ? 3.0f : 1.5f);
    control.drawMidiLearnState(context);
}
