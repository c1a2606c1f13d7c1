/*
 * Turns mouse, wheel and key input into a parameter value and draws the dial that shows it. value_
 * holds the knob's position: mapValue with 1 turns a parameter value into a position, with 0 it
 * goes back, and gestures end in sendPosition, which sends the position and stores it. A press
 * records an anchor point and starting value, and drags measure from these, so mouseDown must come
 * before mouseDrag. A second port adds a list of named choices, and the choice "none" switches
 * turning off. Drawing reduces the position to a fraction from 0 to 1 that picks the frames of the
 * graphics.
 */
#include "controls/AM_View_Knob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_BlendMode.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

using AM_ControlSupport::finiteOr;

constexpr float kTwoPi = 6.28318530718f;

const AM_PortDescriptor kPorts[] = {
    {0, "Knob Value", 4, {AM_ParamType::kStepped, AM_ParamType::kContinuous, AM_ParamType::kXYCoordinate, AM_ParamType::kParamReference}},
    {1, "Menu", 2, {AM_ParamType::kStepped, AM_ParamType::kParamReference}},
};
const char* const kGraphics[] = {"KnobBackground", "KnobForeGround", "KnobForePointer"};

// Reads the number at the start of the text and ignores what follows it, so "2.5px" gives 2.5.
// Text without a number, an infinity or a NaN returns false and leaves out untouched, which lets
// callers keep the old setting.
bool readFloat(const char* text, float& out) {
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v))
        return false;
    out = v;
    return true;
}


}  // namespace

AM_View_Knob::AM_View_Knob(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_View_ModClient(viewMan, bounds) {
    initPorts(0, 2, kPorts, 0, nullptr, 0, nullptr, 3, kGraphics, false);
    setTypeName("Knob");
    setSendsEditGestures(true);
}

// Copies the range and default out of the parameter, so later drags work on these copies until the
// port is connected again. A null parameter goes straight to the base class and leaves the copied
// values as they were.
bool AM_View_Knob::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == kKnobValue && param != nullptr) {
        minimum_ = finiteOr(param->minValue, 0.0f);
        maximum_ = finiteOr(param->maxValue, minimum_);
        default_ = finiteOr(param->defaultValue, minimum_);
        const float r = maximum_ - minimum_;
        // The tests run from the largest range down and then from the smallest up, so their order
        // matters. A range of 1 gives 0.04, 60 gives 0.4, 127 gives 1 and 5000 gives 40. A plain
        // drag moves half of this per unit, so a range of 127 takes 254 units of travel.
        mouseStep_ = r > 4000 ? 40.0f : r > 1000 ? 10.0f : r > 190 ? 4.0f : r > 130 ? 2.0f : r < 8 ? 0.04f : r < 16 ? 0.2f : r < 75 ? 0.4f : 1.0f;
    } else if (port == kMenu && param != nullptr) {
        // Names are appended below, so a second connection without this clear would leave the old
        // names in front and shift each index.
        choiceNames_.clear();
        choiceMinimum_ = finiteOr(param->minValue, 0.0f);
        choiceMaximum_ = std::max(choiceMinimum_, finiteOr(param->maxValue, choiceMinimum_));
        choiceDefault_ = finiteOr(param->defaultValue, choiceMinimum_);
        // A name per integer value; a range beyond what a menu can list keeps no names.
        const float count = std::floor(choiceMaximum_ - choiceMinimum_) + 1.0f;
        AM_ViewMan* viewMan = getViewMan();
        AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
        if (count <= 8192.0f && vi != nullptr)
            for (int32_t i = 0; i < int32_t(count); ++i) {
                const float v = choiceMinimum_ + float(i);
                // The buffer starts zeroed and strnlen stops at its end, so a text that fills all
                // 32 bytes without a terminator is still read within bounds.
                char text[32] = {};
                vi->getParameterText(param->ParamID, &v, text);
                choiceNames_.emplace_back(text, strnlen(text, sizeof(text)));
            }
    }
    return AM_View_ModClient::connectParameterPort(port, param);
}

// Returns a reference, so an index outside the list needs a string that outlives the call, hence
// the static empty one. A reference to a real name lasts until the next connection of the menu
// port clears the list.
const std::string& AM_View_Knob::getChoiceName(int32_t index) const {
    static const std::string none;
    return index >= 0 && size_t(index) < choiceNames_.size() ? choiceNames_[size_t(index)] : none;
}

// For the knob port the position is read back from the interface by parameter id and mapped, not
// taken from the argument. If no parameter or interface is there, or the stored value is not
// finite, value_ stays as it was.
void AM_View_Knob::setPortValue(int32_t port, const float* value) {
    if (port == kKnobValue) {
        AM_View_ModClient::setPortValue(port, value);
        const ParamInfo* info = getParamInfo(kKnobValue);
        AM_ViewMan* viewMan = getViewMan();
        AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
        const float* current = info != nullptr && vi != nullptr ? vi->getValuePointer(info->ParamID) : nullptr;
        if (current != nullptr && std::isfinite(*current))
            value_ = mapValue(kKnobValue, 1, *current);
        return;
    }
    if (port == kMenu && value != nullptr) {
        choiceValue_ = *value;
        AM_View_ModClient::setPortValue(port, value);
        const float index = choiceValue_ - choiceMinimum_;
        const std::string& name = std::isfinite(index) && index >= 0.0f ? getChoiceName(int32_t(index)) : getChoiceName(-1);
        // The choice named "none" makes the knob inactive: a plain press opens the menu, the wheel
        // does nothing and the dial shows the default. An index outside the list gives an empty
        // name, which counts as active.
        choiceActive_ = name != "none";
        if (getFirstChildControl() != nullptr)
            setLabelText(choiceActive_ ? name.c_str() : "...");
        invalidate();
        return;
    }
    AM_View_ModClient::setPortValue(port, value);
}

namespace {
// One flag for every knob: a press on the ring turned the knob to the point's angle.
bool angleDrag = false;
}  // namespace

// Takes a position, not a parameter value, and drops one that is not finite. value_ is set here
// directly, so a caller can use the new position at once, as mouseDown does when it takes the
// start of a drag.
void AM_View_Knob::sendPosition(float position) {
    if (!std::isfinite(position))
        return;
    setNormalisedValue(kKnobValue, &position);
    value_ = position;
}

// When the knob's parameter belongs to a module whose short name starts with "MM", this sends that
// module's "Source" value to the other controls as a message. The limits above 0 and below 1e6
// keep the conversion to an integer in range.
void AM_View_Knob::announceModulationSource() {
    const ParamInfo* info = getParamInfo(kKnobValue);
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    if (info == nullptr || vi == nullptr)
        return;
    const AM_ModuleEntry* module = vi->getModule(info->ownerIndex);
    if (module == nullptr || std::strncmp(module->shortName, "MM", 2) != 0)
        return;
    const ParamInfo* source = vi->findParameter(module->shortName, "Source");
    const float* value = source != nullptr ? vi->getValuePointer(source->ParamID) : nullptr;
    if (value != nullptr && std::isfinite(*value) && *value > 0.0f && *value < 1e6f)
        sendMessage(AM_ViewMessage::kControlMask, kMessageModulation, int32_t(*value), nullptr);
}

// Returns true when the press should go on as a drag, and false after a menu or a reset to the
// default. The matrix spot is asked first, so a press it takes leaves the knob's own drag state
// unchanged.
bool AM_View_Knob::mouseDown(vec2 point, uint32_t modifiers) {
    if (beginMatrixSpotDrag(point, modifiers))
        return true;
    mouseDownPoint_ = lastPoint_ = point;
    angleDrag = false;
    AM_ViewMan* viewMan = getViewMan();
    const bool hasMenu = getParamInfo(kMenu) != nullptr;
    if (!hasMenu && (modifiers & kRightButton) != 0) {
        const ParamInfo* info = getParamInfo(kKnobValue);
        if (info == nullptr || viewMan == nullptr)
            return false;
        viewMan->beginMenu(this, point, 0);
        buildParameterMenu(0);
        buildAssignMenu(0);
        appendRemoveModulationMenu(0, info);
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return false;
    }
    // An inactive knob has nothing to turn, so a press with either button opens the menu here.
    // With an active choice it takes the right button.
    if (!choiceActive_ || (hasMenu && (modifiers & kRightButton) != 0)) {
        if (viewMan != nullptr) {
            viewMan->beginMenu(this, point, 0);
            if (!choiceNames_.empty()) {
                for (int32_t v = int32_t(choiceMinimum_); v <= int32_t(choiceMaximum_); ++v) {
                    const int32_t index = v - int32_t(choiceMinimum_);
                    // The check mark needs an exact match, so a choice value between two whole
                    // numbers marks no entry.
                    const int32_t checked = float(v) == choiceValue_ ? AM_MenuFlags::kCheckable | AM_MenuFlags::kChecked : 0;
                    viewMan->addMenuItem(0, AM_MenuCommand::make(kChoiceCommand, index), getChoiceName(index).c_str(), checked, nullptr);
                }
                viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
            }
            buildParameterMenu(0);
            buildAssignMenu(0);
            AM_ControlSupport::runBuiltMenu(*viewMan);
        }
        return false;
    }
    if (touchSelect_ && hasMenu && viewMan != nullptr) {
        const float index = choiceValue_ - choiceMinimum_;
        if (std::isfinite(index) && index >= 0.0f)
            viewMan->setSelectionName(getChoiceName(int32_t(index)).c_str());
    }
    announceModulationSource();
    // A press with Control sends the default and returns false, so no drag follows that could move
    // the knob away from it.
    if ((modifiers & kControl) != 0) {
        sendPosition(mapValue(kKnobValue, 1, default_));
        return false;
    }
    // A customScale of exactly 0.01 makes each drag a fine one, as if Shift were held.
    fineDrag_ = (modifiers & kShift) != 0 || customScale_ == 0.01f;
    // With a radialExtent set, a press outside the circle of half the width counts as a press on
    // the ring and turns the knob to that angle. Angles of 310 to 350 degrees are the gap at the
    // bottom and have no value of their own.
    if (radialExtent_ != 0.0f && !insideCircle(point, bounds_.width * 0.5f)) {
        const float d = ringAngle(point);
        if (d >= 310.0f && d <= 350.0f) {
            fineDrag_ = true;  // the dead zone: a fine drag from where the knob is
        } else {
            sendPosition(angleToValue(point));
            angleDrag = true;
        }
    }
    // This must follow the jump on the ring, because the drag adds its travel to this value. The
    // value is then sent even when the press moved nothing.
    valueAtMouseDown_ = value_;
    const float current = mapValue(kKnobValue, 0, value_);
    sendValue(kKnobValue, &current);
    return true;
}

// The knob's drag is absolute: each event computes the position from the anchor and the starting
// value, so rounding does not add up. The matrix depth drag is relative instead, and must store
// the point after each event.
void AM_View_Knob::mouseDrag(vec2 point, uint32_t) {
    if (isDepthDragging()) {
        MC_adjustMatrixParameter(getPreviousPoint().y - point.y);
        setPreviousPoint(point);
        return;
    }
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    // In modulo mode the step is the length of one turn and not a grid, so the drag moves freely.
    const float q = useModulo_ ? 0.0f : quantizeStep_;
    lastPoint_ = point;
    const float dy = mouseDownPoint_.y - point.y;
    const float r = maximum_ - minimum_;
    if (angleDrag && !fineDrag_) {
        float t = angleToValue(point);
        // Moves by whole steps while keeping the value's own offset from the grid. With a value of
        // 3, a step of 2 and an angle worth 7.5, the cells are 1 and 3, so the knob goes two steps
        // to 7.
        if (q != 0.0f)
            t = value_ + float(int32_t(std::floor(t / q)) - int32_t(std::floor(value_ / q))) * q;
        if (t != value_)
            sendPosition(t);
        return;
    }
    float e;
    if (fineDrag_) {
        // A fine drag moves 0.01 per unit, or a whole 1 per unit for ranges above 1000, where
        // mouseStep_ is 10 or more.
        e = valueAtMouseDown_ + (mouseStep_ > 9.0f ? dy : dy * 0.01f);
    } else {
        float o;
        if (customScale_ != 0.0f) {
            // The travel is cut to a grain that suits the range. With a range of 30 the grain is
            // 0.5, so a scale of 0.3 and a travel of 4 give 1.2, which is cut to 1.
            const float g = r < 11 ? 0.1f : r < 25 ? 0.2f : r < 50 ? 0.5f : 1.0f;
            o = std::trunc(customScale_ * dy / g) * g;
        } else if (normedMouseTravel_ != 0) {
            AM_ViewMan* viewMan = getViewMan();
            const AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
            // The setting is the percentage of the root control's height that covers the whole
            // range. With 50 and a height of 600, a drag of 300 units runs from end to end.
            // Without a root the travel is 0 and the knob stays put.
            const float travel = float(normedMouseTravel_) / 100.0f * (root != nullptr ? root->getBounds().height : 0.0f);
            o = travel > 0.0f ? dy / travel * r : 0.0f;
        } else {
            o = dy * 0.5f * mouseStep_;
        }
        e = valueAtMouseDown_ + o;
        // Landing on an exact multiple of customSnap arms the counter at the end of this method,
        // and the next three events are then swallowed. Zero is a multiple of any snap, so it
        // holds as well. Fine drags do not pass through here.
        if (customSnap_ != 0.0f && std::fmod(value_, customSnap_) == 0.0f && snapHold_ > 0) {
            --snapHold_;  // the knob sits on a snap point for a few events
            return;
        }
    }
    bool clamped = false;
    // Steps of 6 or more skip the clamp, because the loops below bring them back into range by
    // whole steps. For smaller steps a clamped value bypasses the grid, so the end stays
    // reachable: with 0 to 10 in steps of 3, a drag to 11 gives 10, not 9.
    if (!(q >= 6.0f && !fineDrag_)) {
        const float c = std::clamp(e, minimum_, maximum_);
        clamped = c != e;
        e = c;
    }
    if (e != value_ && std::isfinite(e)) {
        // Rounds the size to hundredths and puts the sign back, so both directions round alike:
        // -1.237 becomes -1.24.
        e = std::copysign(std::round(std::fabs(e) * 100.0f) / 100.0f, e);
        float result = e;
        if (q != 0.0f && !fineDrag_ && !clamped) {
            // Walks from the current value in whole steps and so keeps its offset: from 3 with a
            // step of 2, a target of 6.5 gives 5. For large steps the overshoot is taken back:
            // from 12 with a step of 12 and a maximum of 24, a target of 37 reaches 36 and returns
            // to 24.
            result = value_;
            while (result - e >= q)
                result -= q;
            while (e - result >= q)
                result += q;
            if (q >= 6.0f) {
                while (result > maximum_)
                    result -= q;
                while (result < minimum_)
                    result += q;
            }
        }
        if (result != value_)
            sendPosition(result);
    }
    if (customSnap_ != 0.0f && std::fmod(value_, customSnap_) == 0.0f)
        snapHold_ = 3;
}

void AM_View_Knob::mouseUp(vec2, uint32_t) { endDepthDrag(); }

void AM_View_Knob::mouseDoubleClick(vec2 point, uint32_t) {
    if (resetMatrixParameter(point))
        return;
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* info = getParamInfo(kKnobValue);
    // The undo entry is created before sendPosition changes the parameter; keep this order here
    // and in the key and wheel handlers.
    if (info != nullptr && viewMan != nullptr)
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
    float d = default_;
    // In modulo mode, positions one step apart look the same, so the reset goes to the default's
    // equivalent nearest the current value. With a default of 0, a step of 12 and a value of 26, d
    // climbs to 24. The last two loops bring it back into range, and the guards end the loops when
    // a tiny step no longer changes d.
    if (useModulo_ && quantizeStep_ > 0.0f) {
        const float s = quantizeStep_;
        for (int32_t guard = 0; guard < 100000 && d >= value_ + s * 0.5f; ++guard)
            d -= s;
        for (int32_t guard = 0; guard < 100000 && value_ - s * 0.5f >= d; ++guard)
            d += s;
        for (int32_t guard = 0; guard < 100000 && d < minimum_; ++guard)
            d += s;
        for (int32_t guard = 0; guard < 100000 && d > maximum_; ++guard)
            d -= s;
    }
    sendPosition(mapValue(kKnobValue, 1, d));
}

bool AM_View_Knob::keyChar(int32_t key, uint32_t modifiers) {
    const int32_t direction = key == kKeyUp || key == kKeyRight ? 1 : key == kKeyDown || key == kKeyLeft ? -1 : 0;
    const ParamInfo* info = getParamInfo(kKnobValue);
    AM_ViewMan* viewMan = getViewMan();
    if (direction == 0 || info == nullptr || viewMan == nullptr)
        return AM_View_ModClient::keyChar(key, modifiers);
    const float step = (modifiers & kShift) != 0 ? mouseStep_ * 0.1f : mouseStep_;
    // std::clamp needs its lower bound first, so the two ends are sorted in case the range runs
    // downwards.
    const float next = std::clamp(value_ + float(direction) * step, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
    AM_View_Interface* vi = viewMan->getViewInterface();
    // The change sits between two commitUndo calls and between setGesture 1 and 0. An added early
    // return must not skip the closing calls.
    viewMan->commitUndo();
    if (vi != nullptr)
        vi->setGesture(info->ParamID, 1);
    viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
    sendPosition(next);
    if (vi != nullptr)
        vi->setGesture(info->ParamID, 0);
    viewMan->commitUndo();
    return true;
}

void AM_View_Knob::mouseWheel(int32_t steps, uint32_t modifiers) {
    if (wheelMatrixSpot(steps, modifiers) || !choiceActive_)
        return;
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* info = getParamInfo(kKnobValue);
    // The flag lets the wheel steps that follow share one undo entry instead of adding one per
    // step.
    if (info != nullptr && viewMan != nullptr && !viewMan->getWheelUndoFlag()) {
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
        viewMan->setWheelUndoFlag(true);
    }
    // While a button is held, the wheel moves the drag's anchor and replays the last point, so the
    // drag goes on from there without a jump. With a mouseStep_ of 1, one step adds 0.1 in a plain
    // drag.
    if (isButtonHeld()) {
        mouseDownPoint_.y += float(steps) * 0.2f;
        mouseDrag(lastPoint_, 0);
        return;
    }
    if ((modifiers & kShift) != 0) {
        const float e = std::clamp(value_ + (steps > 0 ? 0.01f : -0.01f), minimum_, maximum_);
        if (e != value_)
            sendPosition(e);
        return;
    }
    if (quantizeStep_ != 0.0f && !useModulo_) {
        // Moves one step per event however large the count is. A step that would leave the range
        // is dropped, not clamped, so the value stays on its grid.
        const float e = value_ + (steps > 0 ? quantizeStep_ : -quantizeStep_);
        if (e >= minimum_ && e <= maximum_)
            sendPosition(e);
        return;
    }
    // A drag of two pixels per step from the centre.
    const float savedScale = customScale_;
    // Clearing customScale_ makes the simulated drag use the ordinary travel, and also keeps a
    // scale of 0.01 from making it fine. With a mouseStep_ of 1, one wheel step is a travel of 2
    // and adds 1. The scale and the angle flag, which mouseDown clears, are put back afterwards.
    customScale_ = 0.0f;
    const vec2 centre{float(int32_t(bounds_.x + bounds_.width * 0.5f)), float(int32_t(bounds_.y + bounds_.height * 0.5f))};
    const bool savedAngle = angleDrag;
    if (mouseDown(centre, 0))
        mouseDrag(vec2{centre.x, centre.y - 2.0f * float(steps)}, 0);
    angleDrag = savedAngle;
    customScale_ = savedScale;
}

bool AM_View_Knob::mouseEnter(vec2) {
    const ParamInfo* info = getParamInfo(kKnobValue);
    if (info != nullptr && (info->flags & AM_ParamFlag::kHidden) != 0)
        return false;
    const float v = mapValue(kKnobValue, 0, value_);
    displayValueInfo(kKnobValue, &v);
    return true;
}

bool AM_View_Knob::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && tag == kContextMenuTag) {
        // An edit id that applyEditCommand does not know returns false, and the item then goes on
        // to the formatter choice and the base class.
        if (AM_MenuCommand::kind(item.command) == kEditCommand && applyEditCommand(AM_MenuCommand::argument(item.command)))
            return true;
        if (AM_ControlSupport::chooseFormatter(*this, kKnobValue, item))
            return true;
    }
    if (chosen && tag == 0 && AM_MenuCommand::kind(item.command) == kChoiceCommand) {
        const int32_t index = AM_MenuCommand::argument(item.command);
        if (index == kKeyControlOff || index == kKeyControlOn) {
            // The key-control entries share the choice's kind.
            if (AM_ViewMan* viewMan = getViewMan())
                viewMan->setKeyControlEnabled(index == kKeyControlOn);
            invalidate();
            return AM_View_ModClient::handleMenuCommand(x, tag, chosen, item);
        }
        // Menu entries carry the index, so the minimum is added back: in a range of 1 to 4, the
        // third entry has index 2 and sends 3. choiceValue_ is not touched here; setPortValue sets
        // it.
        const float choice = float(index) + choiceMinimum_;
        setNormalisedValue(kMenu, &choice);
        return true;
    }
    return AM_View_ModClient::handleMenuCommand(x, tag, chosen, item);
}

void AM_View_Knob::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ControlSupport::kListLinkableControls) {
        AM_ControlSupport::addLinkableChoice(*this, argument, record);
        return;
    }
    AM_View_ModClient::receiveMessage(sender, message, argument, record);
}

bool AM_View_Knob::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        // The base class is called with topLevel false, so its entries join the menu that
        // buildOwnMenu has opened.
        AM_View_ModClient::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kEditCommand, kEditTouchSelect), "touchSelect",
                         AM_MenuFlags::kCheckable | (touchSelect_ ? AM_MenuFlags::kChecked : 0), nullptr);
        static const char* const kValueTo[] = {"Value To CustomScale", "Value To CustomSnap", "Value To Quantise",
                                               "Value To Modulo",      "Value To PointerRadius", "Value To PointerSize"};
        // The command is the first edit id plus i, so the six edit ids must be consecutive and in
        // the order of these names.
        for (int32_t i = 0; i < 6; ++i)
            menu.addMenuItem(0, AM_MenuCommand::make(kEditCommand, kEditCustomScale + i), kValueTo[i], 0, nullptr);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        AM_ControlSupport::addValueToStringMenu(*this, menu, kKnobValue);
    });
}

// The knob's current position serves as the number: turn it to 12, choose the entry, and 12
// becomes the setting. Quantise and modulo share quantizeStep_, so choosing one replaces the
// other.
bool AM_View_Knob::applyEditCommand(int32_t which) {
    const float v = finiteOr(value_, 0.0f);
    switch (which) {
    case kEditTouchSelect:
        touchSelect_ = !touchSelect_;
        break;
    case kEditCustomScale:
        customScale_ = v;
        break;
    case kEditCustomSnap:
        customSnap_ = v;
        break;
    case kEditQuantise:
    case kEditModulo:
        quantizeStep_ = v;
        useModulo_ = which == kEditModulo;
        break;
    case kEditPointerRadius:
        pointerRadius_ = v;
        break;
    case kEditPointerSize:
        pointerSize_ = v;
        break;
    default:
        return false;
    }
    invalidate();
    return true;
}

bool AM_View_Knob::canTypeValue() const { return choiceActive_ && AM_View_ModClient::canTypeValue(); }

float AM_View_Knob::frameFraction() const {
    float r = range();
    float step = quantizeStep_;
    float v = finiteOr(value_, minimum_);
    // In modulo mode one step fills the whole dial. From 0 with a range of 48 and a step of 12, a
    // value of 30 becomes 120 and gives 2.5, which is wrapped below to 0.5, since 30 lies halfway
    // through its turn. An exact multiple shows a full turn, not an empty one.
    if (useModulo_ && step != 0.0f) {
        v = r * v / step;
        step = 0.0f;
    }
    float f = (v - minimum_) / r;
    if (step != 0.0f && minimum_ > 0.0f) {
        float a = float(int32_t((r + maximum_) / step + 0.5f)) * step - float(int32_t(r));
        if (a > maximum_)
            a -= step;
        float b = float(int32_t((r + minimum_) / step + 0.5f)) * step - float(int32_t(r));
        if (b < minimum_)
            b += step;
        if (a - b != 0.0f && std::isfinite(a - b))
            r = a - b;
    } else if (step != 0.0f) {
        // Counts the step borders below the value and spreads them over the dial. From 0 to 10 in
        // steps of 2 there are 5 steps, so 7 passes 2, 4 and 6 and gives 3 times 0.25, or 0.75.
        // With fewer than two steps the plain fraction stays, and the upper limit bounds the loop.
        const float steps = std::floor(r / step);
        if (steps - 1.0f >= 1.0f && steps < 1e6f) {
            const float g = 1.0f / (steps - 1.0f);
            int32_t passed = 0;
            for (int32_t n = 1; n <= int32_t(steps) + 1 && v > minimum_ + float(n) * step; ++n)
                ++passed;
            f = g * float(passed);
        }
    }
    if (useModulo_ && getParamInfo(kKnobValue) != nullptr && std::isfinite(f)) {
        f -= std::ceil(f) - 1.0f;  // into (0, 1]
        if (f <= 0.0f)
            f += 1.0f;
    }
    // The two ends override the results above, so they reach the last and first frame exactly, in
    // modulo mode too.
    if (value_ == maximum_)
        f = 1.0f;
    else if (value_ == minimum_)
        f = 0.0f;
    if (!choiceActive_)
        f = (default_ - minimum_) / r;
    return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
}

void AM_View_Knob::draw(AM_Context& context) {
    const float f = frameFraction();
    if (const AM_Graphic* background = getGraphic(kKnobBackground))
        background->drawFrameValue(context, bounds_, backgroundNeedsValue_ ? f : 1.0f, 1.0f);
    // Sets a blend mode for one drawing and restores the previous one, so it does not leak into
    // later drawing. A blend of 0 draws in whatever mode the context has.
    auto blended = [&](int32_t blend, auto&& drawing) {
        if (blend > 0) {
            const int32_t saved = context.getBlendMode();
            context.setBlendMode(blend);
            drawing();
            context.setBlendMode(saved);
        } else {
            drawing();
        }
    };
    if (const AM_Graphic* foreground = getGraphic(kKnobForeGround))
        blended(foreGroundBlend_, [&] { foreground->drawFrameValue(context, bounds_, f, 1.0f); });
    if (const AM_Graphic* pointer = getGraphic(kKnobForePointer)) {
        blended(pointerBlend_, [&] {
            if (pointerNeedsRotation_) {
                // The size is a percentage of the width and the radius a percentage of half the
                // width. At a width of 80, a size of 10 gives a square of 8 and a radius of 50
                // puts its centre 20 from the middle. Angle 0 points up and grows clockwise.
                const float s = pointerSize_ * bounds_.width * 0.01f;
                const float radius = pointerRadius_ * bounds_.width * 0.005f;
                const float a = pointerAngle();
                const AM_Rect square{bounds_.x + bounds_.width * 0.5f + std::sin(a) * radius - s * 0.5f,
                                     bounds_.y + bounds_.height * 0.5f - std::cos(a) * radius - s * 0.5f, s, s};
                pointer->drawFrameValue(context, square, 1.0f, 1.0f);
            } else {
                pointer->drawFrameValue(context, bounds_, f, 1.0f);
            }
        });
    }
    if (vectorForm_.needed(*this, {kKnobBackground, kKnobForeGround, kKnobForePointer}))
        drawPlainForm(context);
    drawMatrixSpot(context);
}

void AM_View_Knob::drawPlainForm(AM_Context& context) const {
    AM_ControlSupport::VectorForm::drawDial(context, *this, frameFraction());
}

// Fills points with the arc from the knob's position to where the depth would take it, and returns
// how many are valid. A range symmetric about zero halves the depth: from -1 to 1 at value 0, a
// depth of 50 runs from 0.5 to 0.75, which is 0 to 75 degrees from the top. A negative depth runs
// the other way.
int32_t AM_View_Knob::buildArc(float depth, std::array<vec2, kArcPoints>& points) const {
    const float r = range();
    const float k = maximum_ == -minimum_ ? 0.5f : 1.0f;
    const float f0 = std::clamp(finiteOr((value_ - minimum_) / r, 0.0f), 0.0f, 1.0f);
    const float f1 = std::clamp(finiteOr(depth, 0.0f) * 0.01f * k + f0, 0.0f, 1.0f);
    const float extent = f1 - f0;
    if (extent == 0.0f)
        return 0;
    const float radius = matrixRingRadius_ * bounds_.width * 0.005f;
    const float wanted = std::fabs(extent) * radius * 3.0f;
    // A large knob would want more points than the buffer holds: the arc gets fewer.
    const int32_t n = std::isfinite(wanted) ? int32_t(std::min(wanted, float(kArcPoints))) : 0;
    // Fewer than two points make no line, and a single one would divide by zero in the loop.
    if (n < 2)
        return 0;
    const vec2 centre{bounds_.x + bounds_.width * 0.5f, bounds_.y + bounds_.height * 0.5f};
    for (int32_t i = 0; i < n; ++i) {
        const float a = (f0 + float(i) * extent / float(n - 1) - 0.5f) * 300.0f / 360.0f * kTwoPi;
        points[size_t(i)] = vec2{centre.x + std::sin(a) * radius, centre.y - std::cos(a) * radius};
    }
    return n;
}

void AM_View_Knob::drawModulation(AM_Context& context, float depth, int32_t, const AM_Colour* colourA, const AM_Colour* colourB) {
    std::array<vec2, kArcPoints> points;
    const int32_t n = buildArc(depth, points);
    if (n < 2)
        return;
    const float width = matrixRingWidth_ * bounds_.width * 0.01f;
    context.setPaintColour(colourA);
    // The second stroke has half the width and covers the middle of the first, so colourA remains
    // as an edge on both sides. Swapping the two would hide colourB.
    context.strokePolyline(points.data(), n, width, false);
    context.setPaintColour(colourB);
    context.strokePolyline(points.data(), n, width * 0.5f, false);
}

// Compares squared distances in whole units, and a point exactly on the circle counts as outside.
// The limit of 1e6 on the coordinates keeps the conversions and squares within 64 bits.
bool AM_View_Knob::insideCircle(vec2 point, float radius) const {
    const float fx = point.x, fy = point.y;
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e6f || std::fabs(fy) > 1e6f || !std::isfinite(radius))
        return false;
    const int64_t dx = int64_t(fx) - int64_t(bounds_.x + bounds_.width * 0.5f);
    const int64_t dy = int64_t(fy) - int64_t(bounds_.y + bounds_.height * 0.5f);
    return double(dx * dx + dy * dy) < double(int64_t(double(radius) * double(radius)));
}

// With a radialExtent the hit area is a circle instead of the rectangle: at a width of 80, an
// extent of 0.25 gives a radius of 50, which reaches beyond the sides. In the corners outside the
// circle the knob gives up its own hit, while a hit on another control stands. An editable knob
// keeps the base class's result.
AM_ViewControl* AM_View_Knob::getControlInPoint(vec2 point) {
    AM_ViewControl* hit = AM_View_ModClient::getControlInPoint(point);
    if (isEditable())
        return hit;
    if (isShowing() && isInSpot(point))
        return this;
    if (isVisible(false) && radialExtent_ != 0.0f) {
        if (insideCircle(point, (1.0f + radialExtent_) * bounds_.width * 0.5f))
            return this;
        if (hit == this)
            return nullptr;
    }
    return hit;
}

// Measures clockwise from the lower left, where the dial starts: left is 60 degrees, the top 150
// and the right 240. Straight down is 330, the middle of the 60 degree gap after the 300 degrees
// of travel.
float AM_View_Knob::ringAngle(vec2 point) const {
    const float px = std::isfinite(point.x) ? std::clamp(point.x, -1e6f, 1e6f) : 0.0f;
    const float py = std::isfinite(point.y) ? std::clamp(point.y, -1e6f, 1e6f) : 0.0f;
    const float dx = float(int32_t(px) - int32_t(bounds_.x + bounds_.width * 0.5f));
    const float dy = float(int32_t(py) - int32_t(bounds_.y + bounds_.height * 0.5f));
    float d = -30.0f - std::atan2(dx, dy) * 360.0f / kTwoPi;
    if (d < 0.0f)
        d += 360.0f;
    if (d > 360.0f)
        d -= 360.0f;
    return d;
}

// The outer 10 degrees of the gap snap to the nearer end of the range, and the middle of the gap
// keeps the current value, so a drag across the bottom does not flip between the ends. Results are
// cut to a grain: from 0 to 10, 100 degrees is 3.33 and gives 3.25.
float AM_View_Knob::angleToValue(vec2 point) const {
    float d = ringAngle(point);
    if (d > 350.0f)
        d = 0.0f;
    else if (d > 300.0f && d < 310.0f)
        d = 300.0f;
    else if (d >= 310.0f && d <= 350.0f)
        return value_;
    const float r = maximum_ - minimum_;
    const float g = r < 25.0f ? 0.25f : r < 50.0f ? 0.5f : 1.0f;
    return std::trunc((r * d / 300.0f + minimum_) / g) * g;
}

int32_t AM_View_Knob::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_View_ModClient::getPropertyTable(table);
    table.push_back(describe(kInteger, "foreGroundBlend", &foreGroundBlend_, 0, 12, 0, 1, AM_ControlSupport::blendModeNames(), AM_BlendMode::kCount));
    table.push_back(describe(kInteger, "pointerBlend", &pointerBlend_, 0, 12, 0, 0.01f, AM_ControlSupport::blendModeNames(), AM_BlendMode::kCount));
    table.push_back(describe(kYesNo, "pointerNeedsRotation", &pointerNeedsRotation_, 0, 1, 1, 1));
    table.push_back(describe(kYesNo, "backgroundNeedsValue", &backgroundNeedsValue_, 0, 1, 1, 1));
    table.push_back(describe(kFloat, "customScale", &customScale_, 0, 10, 0, 0.01f));
    table.push_back(describe(kFloat, "customSnap", &customSnap_, 0, 10, 0, 0.01f));
    table.push_back(describe(kFloat, "radialExtent", &radialExtent_, -0.5f, 3, 0, 0.01f));
    table.push_back(describe(kFloat, "quantize step", &quantizeStep_, 0, 20, 0, 0.1f));
    table.push_back(describe(kYesNo, "use modulo", &useModulo_, 0, 1, 0, 1));
    table.push_back(describe(kInteger, "normedMouseTravel", &normedMouseTravel_, 0, 100, 0, 1));
    table.push_back(describe(kFloat, "MatrixRingRadius", &matrixRingRadius_, 1, 99, 95, 1));
    table.push_back(describe(kFloat, "MatrixRingWidth", &matrixRingWidth_, 1, 99, 4, 0.2f));
    // The size was taken before the base class added its rows, so the count covers both its rows
    // and these, but not what the caller already had in the table.
    return int32_t(table.size() - first);
}

// Handles the names that the base class does not take. A known name with a bad value is logged,
// keeps the old setting and still returns true, because the name itself was recognised.
bool AM_View_Knob::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (AM_View_ModClient::readProperty(name, id, value))
        return true;
    float v = 0.0f;
    if (std::strcmp(name, "touchSelect") == 0) {
        if (std::strcmp(value, "NO") == 0)
            touchSelect_ = false;
        return true;
    }
    if (std::strcmp(name, "quantize") == 0 || std::strcmp(name, "modulo") == 0) {
        if (!readFloat(value, v)) {
            AM_STD::log("%s: bad value for %s", getName(), name);
            return true;
        }
        const bool modulo = name[0] == 'm';
        quantizeStep_ = v;
        // A modulo of 0 turns the mode off along with the step, so code that divides by the step
        // in modulo mode does not meet a zero from here.
        useModulo_ = modulo && v != 0.0f;
        AM_STD::log(modulo ? "%s modulo->quantise_mod %f" : "%s quantise->quantise_mod %f", getName(), double(v));
        return true;
    }
    if (std::strcmp(name, "pointerSize") == 0 || std::strcmp(name, "pointerRadius") == 0) {
        if (readFloat(value, v))
            (name[7] == 'S' ? pointerSize_ : pointerRadius_) = v;
        else
            AM_STD::log("%s: bad value for %s", getName(), name);
        return true;
    }
    if (std::strcmp(name, "mouseTravelInPercentageOfUISize") == 0) {
        char* end = nullptr;
        const long travel = std::strtol(value, &end, 10);
        if (end != value && travel >= 0 && travel <= 100)
            normedMouseTravel_ = int32_t(travel);
        else
            AM_STD::log("%s: bad value for %s", getName(), name);
        return true;
    }
    return false;
}

// Settings at their default are skipped, so the numbers compared here must match what a new knob
// starts with; otherwise a skipped setting would read back differently. touchSelect, pointerSize
// and pointerRadius have no row in the property table, so they are written here and read by name
// in readProperty. The two pointer values keep two decimals.
void AM_View_Knob::writeControl(AM_LayoutWriter& writer) {
    AM_View_ModClient::writeControl(writer);
    if (!touchSelect_)
        writer.add("\nPROPERTY control='%s' name='touchSelect' id='0' value='NO'", getName());
    if (pointerSize_ != 10.0f)
        writer.add("\nPROPERTY control='%s' name='pointerSize' id='0' value='%.2f'", getName(), pointerSize_);
    if (pointerRadius_ != 50.0f)
        writer.add("\nPROPERTY control='%s' name='pointerRadius' id='0' value='%.2f'", getName(), pointerRadius_);
    if (normedMouseTravel_ != 0)
        writer.add("\nPROPERTY control='%s' name='mouseTravelInPercentageOfUISize' id='0' value='%d'", getName(), normedMouseTravel_);
}
