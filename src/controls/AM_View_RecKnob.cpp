/*
 * Implements three parameter controls: a knob that can also record its movement into a row of step
 * parameters, a knob with two side values and a choice menu for each of its three values, and an
 * endless RGB encoder with a push button. Ranges, defaults and choice names are copied when a
 * parameter is connected, and setPortValue then keeps a local copy of the value for drawing and
 * dragging. A mouse press stores the starting point and value, and drags work out the new value
 * from these. Recording and the encoder's button release and colours also depend on onTimer being
 * called.
 */
#include "controls/AM_View_RecKnob.h"

#include <algorithm>
#include <climits>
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
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

using AM_ControlSupport::finiteOr;
using AM_ControlSupport::viewInterfaceOf;

const AM_PortDescriptor kRecPorts[] = {
    {0, "Value", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {1, "Menu", 1, {AM_ParamType::kStepped}},
    {2, "RecParam", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {3, "RecStep", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
};
const char* const kRecGraphics[] = {"Rec_KnobBackground", "Rec_KnobForeGround"};

// Ports come in pairs: an even port holds a value and the odd port after it the menu of choices
// for that value. The code relies on this order when it uses activePort_ + 1 for the menu and port
// / 2 for the list of names.
const AM_PortDescriptor kMultiPorts[] = {
    {0, "Value", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {1, "Menu", 1, {AM_ParamType::kStepped}},
    {2, "Aux1", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {3, "Menu1", 1, {AM_ParamType::kStepped}},
    {4, "Aux2", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {5, "Menu2", 1, {AM_ParamType::kStepped}},
};
const char* const kMultiColours[] = {"positive", "negative", "label"};
const char* const kMultiGraphics[] = {"MultiKnobBackground", "MultiKnobForeGround", "MultiKnobForeGround1", "MultiKnobForeGround2"};

const AM_PortDescriptor kEncoderPorts[] = {
    {0, "EncoderRGB Position", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {1, "EncoderRGB R", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {2, "EncoderRGB G", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {3, "EncoderRGB B", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {4, "EncoderRGB Button", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
};
const char* const kEncoderGraphics[] = {"EncoderRGBBackground"};

// The knobs' drag step for a range: wide ranges move faster, narrow ones finer.
float dragStep(float r, bool integerRangeIsOne, uint32_t flags) {
    // Tested from wide to narrow, so the first match wins. The drags multiply this by half the
    // pixel distance: a range of 200 gets 4, so 100 pixels cover 100 * 0.5 * 4 = 200, the full
    // range.
    if (r > 190.0f)
        return 4.0f;
    if (r > 130.0f)
        return 2.0f;
    // The record knob asks for this case and passes the parameter's flags; the multi-knob passes
    // false and goes on to the finer steps below. Ranges above 130 have already been dealt with.
    if (integerRangeIsOne && (flags & 0x1u) == 0)
        return 1.0f;
    // A range of 1 gets 0.04, so 50 pixels cover it (50 * 0.5 * 0.04 = 1). A range of 10 gets 0.2,
    // one of 24 gets 0.4 and one of 100 gets 1.
    return r < 8.0f ? 0.04f : r < 16.0f ? 0.2f : r < 75.0f ? 0.4f : 1.0f;
}

// A name per integer value of a stepped parameter; none for a range that no menu can list.
std::vector<std::string> choiceNamesOf(const AM_ViewControl& control, const ParamInfo* param, float minimum, float maximum) {
    std::vector<std::string> names;
    AM_View_Interface* vi = viewInterfaceOf(control);
    // Both ends count: a range of 0 to 3 gives floor(3) + 1 = 4 names.
    const float count = std::floor(maximum - minimum) + 1.0f;
    // The negated comparison also catches a NaN count, which would pass a plain "count < 1" test.
    // The upper limit keeps a wide parameter from filling the list and calling the interface for
    // each value.
    if (vi == nullptr || !(count >= 1.0f) || count > 8192.0f)
        return names;
    for (int32_t i = 0; i < int32_t(count); ++i) {
        const float v = minimum + float(i);
        // The buffer is cleared for each value, and strnlen below stops at its end, so a text that
        // fills all 32 characters without a terminator is still read within bounds.
        char text[32] = {};
        vi->getParameterText(param->ParamID, &v, text);
        names.emplace_back(text, strnlen(text, sizeof(text)));
    }
    return names;
}

// The index counts from the parameter's minimum and is truncated, so 2.7 picks entry 2. A NaN,
// negative or too large index gives a shared empty string, which makes it possible to return a
// reference in every case. A reference into the list holds until the list is replaced by a new
// connection.
const std::string& nameAt(const std::vector<std::string>& names, float index) {
    static const std::string none;
    return std::isfinite(index) && index >= 0.0f && index < float(names.size()) ? names[size_t(index)] : none;
}

// Reads the number at the start of the text; characters after it are ignored, so "12px" gives 12.
// The flag is false when no number is found or when it is infinite or NaN, and the result is then
// 0.
float readNumber(const char* text, bool& ok) {
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    ok = end != text && std::isfinite(v);
    return ok ? v : 0.0f;
}

// The 0..1 frame of a value in a range; 0 for an empty range.
float fraction(float value, float minimum, float maximum) { return AM_ControlSupport::frameFraction(value, minimum, maximum); }

// Callers add the entry before they set the new value, so it is created while the parameter still
// has the old one. Nothing is added for a port without a parameter.
void addUndoFor(AM_ViewControl& control, const ParamInfo* info) {
    AM_ViewMan* viewMan = control.getViewMan();
    if (info != nullptr && viewMan != nullptr)
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, &control));
}

}  // namespace

// ---- record knob

AM_View_Rec_Knob::AM_View_Rec_Knob(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts 4 and 2 are the lengths of kRecPorts and kRecGraphics and must change with them.
    initPorts(0, 4, kRecPorts, 0, nullptr, 0, nullptr, 2, kRecGraphics, true);
    setTypeName("Rec_Knob");
    setSendsEditGestures(true);
}

// Copies what the knob needs from the parameter before the base class makes the connection. A null
// parameter leaves the copied ranges and names as they were.
bool AM_View_Rec_Knob::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (param != nullptr) {
        const float minimum = finiteOr(param->minValue, 0.0f);
        // Raising the maximum to at least the minimum keeps the range valid for std::clamp, which
        // must not be called with its limits reversed. A parameter with 10 and 5 is treated as 10
        // to 10.
        const float maximum = std::max(minimum, finiteOr(param->maxValue, minimum));
        if (port == kValue) {
            minimum_ = minimum;
            maximum_ = maximum;
            default_ = std::clamp(finiteOr(param->defaultValue, minimum), minimum, maximum);
            mouseStep_ = dragStep(maximum - minimum, true, param->flags);
        } else if (port == kMenu) {
            choiceMinimum_ = minimum;
            choiceMaximum_ = maximum;
            choiceDefault_ = finiteOr(param->defaultValue, minimum);
            choiceNames_ = choiceNamesOf(*this, param, minimum, maximum);
        } else if (port == kRecParam) {
            recMinimum_ = minimum;
            recMaximum_ = maximum;
        }
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

// A null or non-finite value does not change the knob's own copy but is still passed on to the
// base class.
void AM_View_Rec_Knob::setPortValue(int32_t port, const float* value) {
    if (value != nullptr && std::isfinite(*value)) {
        if (port == kValue) {
            value_ = *value;
        } else if (port == kMenu) {
            choiceValue_ = *value;
            // The names start at the parameter's minimum: with a minimum of 1, value 3 is entry 2.
            const std::string& name = nameAt(choiceNames_, choiceValue_ - choiceMinimum_);
            // A choice whose name is exactly "none" counts as no choice, and the caption then
            // shows "..." in its place.
            choiceActive_ = name != "none";
            if (getCaptionLabel() != nullptr)
                setLabelText(choiceActive_ ? name.c_str() : "...");
        }
    }
    AM_ViewControl::setPortValue(port, value);
}

// Returns true when a drag should follow. The right button opens a menu, Alt arms recording,
// Control resets to the default and Shift makes the drag fine; they are tested in this order, so
// Alt wins over Control.
bool AM_View_Rec_Knob::mouseDown(vec2 point, uint32_t modifiers) {
    mouseDownPoint_ = point;
    AM_ViewMan* viewMan = getViewMan();
    if ((modifiers & kRightButton) != 0) {
        if (viewMan == nullptr)
            return false;
        // Without a choice only the parameter entries; with one its values first.
        viewMan->beginMenu(this, point, 0);
        if (getParamInfo(kMenu) != nullptr && !choiceNames_.empty()) {
            for (size_t i = 0; i < choiceNames_.size(); ++i) {
                // The menu command carries the index into the names; adding the minimum turns it
                // back into a parameter value, as handleMenuCommand does when an entry is chosen.
                const bool current = float(i) + choiceMinimum_ == choiceValue_;
                viewMan->addMenuItem(0, AM_MenuCommand::make(kChoiceCommand, int32_t(i)), choiceNames_[i].c_str(),
                                     AM_MenuFlags::kCheckable | (current ? AM_MenuFlags::kChecked : 0), nullptr);
            }
            viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        }
        buildParameterMenu(0);
        buildAssignMenu(0);
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return false;
    }
    if ((modifiers & kAlt) != 0) {
        // Arming writes nothing yet. The next onTimer call moves the state to kRecording, and
        // recordStep returns early until then.
        recordState_ = kArmed;
        valueAtMouseDown_ = 0.0f;
        recordValue_ = 0.0f;
        // Together with the step of -1 this is a pair that ordinary steps and values do not match,
        // so the first write of a new gesture is not skipped as a repeat of the last one.
        lastWrittenValue_ = 1000.0f;
        lastWrittenStep_ = -1;
        fine_ = false;
        invalidate();
        return true;
    }
    if ((modifiers & kControl) != 0) {
        float d = default_;
        // The value handed over here, as in the other calls in these controls, is in the
        // parameter's own units and not scaled to 0..1.
        setNormalisedValue(kValue, &d);
        return false;
    }
    fine_ = (modifiers & kShift) != 0;
    // Drags add their offset to this value and not to the current one, so rounding or clamping on
    // the way does not add up, and moving back to the press point restores the value.
    valueAtMouseDown_ = value_;
    float v = value_;
    sendValue(kValue, &v);
    return true;
}

void AM_View_Rec_Knob::mouseDrag(vec2 point, uint32_t) {
    if (!std::isfinite(point.y))
        return;
    // Screen y grows downwards, so moving up gives a positive distance. With a step of 1, 40
    // pixels up add 40 * 0.5 = 20; in fine mode they add 40 * 0.01 = 0.4 whatever the step.
    const float d = mouseDownPoint_.y - point.y;
    const float offset = fine_ ? d * 0.01f : d * 0.5f * mouseStep_;
    // While a recording is armed or running, the drag moves the value to be recorded within the
    // range of "RecParam" and leaves the knob's main value alone.
    if (recordState_ != kIdle && getParamInfo(kRecParam) != nullptr) {
        recordValue_ = std::clamp(valueAtMouseDown_ + offset, recMinimum_, recMaximum_);
        recordStep();
        return;
    }
    const float v = std::clamp(valueAtMouseDown_ + offset, minimum_, maximum_);
    if (v != value_) {
        float sent = v;
        setNormalisedValue(kValue, &sent);
    }
}

void AM_View_Rec_Knob::mouseUp(vec2 point, uint32_t modifiers) {
    // The last movement is applied before the state goes back to idle; in the other order the
    // final position of a recording would be sent to the main value.
    mouseDrag(point, modifiers);
    recordState_ = kIdle;
    invalidate();
}

void AM_View_Rec_Knob::mouseDoubleClick(vec2, uint32_t) {
    addUndoFor(*this, getParamInfo(kValue));
    float d = default_;
    setNormalisedValue(kValue, &d);
}

// Drives the recording. Each tick works out the step to write and calls recordStep, so a value
// that is held still is also written when the step moves on.
void AM_View_Rec_Knob::onTimer() {
    if (recordState_ == kIdle || !isVisible(true))
        return;
    recordState_ = kRecording;
    if (const ParamInfo* info = getParamInfo(kRecStep)) {
        const float current = AM_ControlSupport::currentValue(*this, kRecStep);
        const float maximum = finiteOr(info->maxValue, 0.0f), minimum = finiteOr(info->minValue, 0.0f);
        // Writes one step ahead of the one now reported and wraps at the end: with steps 0 to 7, a
        // current step of 3 records into 4 and a current step of 7 records into 0.
        float next = finiteOr(current, minimum) + 1.0f;
        if (next > maximum)
            next = minimum;
        // The limit keeps the conversion to an integer defined, since a float outside the integer
        // range has no valid result.
        step_ = int32_t(std::clamp(next, -1e6f, 1e6f));
    }
    recordStep();
}

// Called by both the drag and the timer. It writes the recorded value to the parameter that
// belongs to the current step.
void AM_View_Rec_Knob::recordStep() {
    const ParamInfo* rec = getParamInfo(kRecParam);
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (recordState_ != kRecording || rec == nullptr || vi == nullptr)
        return;
    // Drags and ticks can arrive many times within one step; a repeat of the same step and value
    // is dropped. The pair is stored before the parameter is looked up, so a failed lookup is also
    // logged once and not on each tick.
    if (step_ == lastWrittenStep_ && recordValue_ == lastWrittenValue_)
        return;
    lastWrittenStep_ = step_;
    lastWrittenValue_ = recordValue_;
    // Steps are found by distance from the parameter on "RecParam": with ID 200 and an offset of
    // 4, step 3 goes to 200 + 3 * 4 = 212. The sum is done in 64 bits so that it cannot overflow
    // before the range check below.
    const int64_t target = int64_t(rec->ParamID) + int64_t(step_) * int64_t(recParamOffset_);
    const ParamInfo* info = target >= 0 && target < int64_t(vi->getNumAllParameters()) ? vi->getParamInfo(int32_t(target), false) : nullptr;
    if (info == nullptr) {
        AM_STD::log("%s: no step parameter %d to record into", getName(), int32_t(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)));
        return;
    }
    // The step parameter's own range holds.
    float v = recordValue_;
    // Clamped again because the value was limited to the range of the first step parameter, and
    // the target's may be narrower. A target with reversed limits skips this, as std::clamp would
    // not be valid.
    if (info->maxValue >= info->minValue)
        v = std::clamp(v, info->minValue, info->maxValue);
    vi->view_setParameter(info->ParamID, &v);
    invalidate();
}

// The tag tells the two menus apart: kContextMenuTag for the offset entries built by
// buildContextMenu, and 0 for the choices opened by a right click in mouseDown.
bool AM_View_Rec_Knob::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == kOffsetCommand) {
        recParamOffset_ = std::clamp(AM_MenuCommand::argument(item.command), 1, kMaximumOffset);
        return true;
    }
    if (chosen && tag == 0 && AM_MenuCommand::kind(item.command) == kChoiceCommand) {
        const float choice = float(AM_MenuCommand::argument(item.command)) + choiceMinimum_;
        float v = choice;
        setNormalisedValue(kMenu, &v);
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

bool AM_View_Rec_Knob::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        // The base class adds its entries first; if no menu is being built after that, there is
        // nothing to add to.
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        const int32_t sub = menu.addSubMenu(0, "Rec Param Offset", nullptr);
        for (int32_t offset = 1; offset <= kMaximumOffset; ++offset) {
            char text[16];
            std::snprintf(text, sizeof(text), "Param +%d", offset);
            menu.addMenuItem(sub, AM_MenuCommand::make(kOffsetCommand, offset), text,
                             AM_MenuFlags::kCheckable | (offset == recParamOffset_ ? AM_MenuFlags::kChecked : 0), nullptr);
        }
    });
}

void AM_View_Rec_Knob::draw(AM_Context& context) {
    float f = fraction(value_, minimum_, maximum_);
    // The knob shows the recorded value on the scale of "RecParam" once recording has started.
    // While merely armed it still shows the main value.
    if (recordState_ == kRecording && getParamInfo(kRecParam) != nullptr)
        f = fraction(recordValue_, recMinimum_, recMaximum_);
    AM_ControlSupport::drawGraphic(context, getGraphic(kBackground), bounds_, 1.0f);
    AM_ControlSupport::drawGraphic(context, getGraphic(kForeGround), bounds_, f);
}

void AM_View_Rec_Knob::writeControl(AM_LayoutWriter& writer) {
    AM_ViewControl::writeControl(writer);
    writer.add("\nPROPERTY control='%s' name='recParamOffset' id='0' value='%d'", getName(), recParamOffset_);
}

bool AM_View_Rec_Knob::readProperty(const char* name, int32_t id, const char* value) {
    if (name != nullptr && value != nullptr && std::strcmp(name, "recParamOffset") == 0) {
        bool ok = false;
        const float v = readNumber(value, ok);
        // Fractions are cut off, so 2.9 is read as 2. A bad value is logged and the present offset
        // kept, but the property still counts as handled and does not reach the base class.
        if (ok && v >= 0.0f && v <= 4096.0f)
            recParamOffset_ = int32_t(v);
        else
            AM_STD::log("%s: bad value for %s", getName(), name);
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

// ---- multi-knob

AM_View_MultiKnob::AM_View_MultiKnob(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 6, kMultiPorts, 0, nullptr, 3, kMultiColours, 4, kMultiGraphics, false);
    setTypeName("MultiKnob");
    setSendsEditGestures(true);
    // Gives the three value ports a range of -100 to 100 around 0, so that drawing and dragging
    // have something to work with until a parameter is connected.
    for (int32_t p : {0, 2, 4})
        values_[size_t(p)] = Range{-100.0f, 100.0f, 0.0f, 0.0f};
}

bool AM_View_MultiKnob::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (param != nullptr && port >= 0 && port < 6) {
        Range& r = values_[size_t(port)];
        r.minimum = finiteOr(param->minValue, 0.0f);
        r.maximum = std::max(r.minimum, finiteOr(param->maxValue, r.minimum));
        r.defaultValue = std::clamp(finiteOr(param->defaultValue, r.minimum), r.minimum, r.maximum);
        // Takes over the parameter's current value at once, so the knob is right before the first
        // setPortValue call. Without an interface or a finite value the old one stays.
        if (const float* v = AM_ControlSupport::viewInterfaceOf(*this) != nullptr
                                 ? AM_ControlSupport::viewInterfaceOf(*this)->getValuePointer(param->ParamID)
                                 : nullptr;
            v != nullptr && std::isfinite(*v))
            r.value = *v;
        if (port == kValue)
            mouseStep_ = dragStep(r.maximum - r.minimum, false, 0);
        // Odd ports are the menus; integer division turns 1, 3 and 5 into lists 0, 1 and 2.
        if (port % 2 == 1)
            names_[size_t(port / 2)] = choiceNamesOf(*this, param, r.minimum, r.maximum);
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

void AM_View_MultiKnob::setPortValue(int32_t port, const float* value) {
    if (value != nullptr && std::isfinite(*value) && port >= 0 && port < 6) {
        values_[size_t(port)].value = *value;
        if (port == kMenu && getCaptionLabel() != nullptr)
            setLabelText(choiceName(kMenu).c_str());
    }
    AM_ViewControl::setPortValue(port, value);
}

// Gives the name for the menu port's current value, or an empty string for a port that is not a
// menu. The result is a reference, so it must not be kept across a new connection.
const std::string& AM_View_MultiKnob::choiceName(int32_t menuPort) const {
    static const std::string none;
    if (menuPort != kMenu && menuPort != kMenu1 && menuPort != kMenu2)
        return none;
    const Range& r = values_[size_t(menuPort)];
    return nameAt(names_[size_t(menuPort / 2)], r.value - r.minimum);
}

// Finds the value port under a point. The label strip along the bottom is split into halves, the
// area above it into quarters with the main value in the middle two. At a width of 80, x = 30 is
// "Aux1" in the strip but "Value" above it.
int32_t AM_View_MultiKnob::zoneAt(vec2 point, bool* inStrip) const {
    const float x = point.x - bounds_.x;
    const bool strip = point.y >= bounds_.y + bounds_.height - kLabelStrip;
    if (inStrip != nullptr)
        *inStrip = strip;
    if (strip)
        return x < bounds_.width * 0.5f ? kAux1 : kAux2;
    if (x < bounds_.width * 0.25f)
        return kAux1;
    if (x >= bounds_.width * 0.75f)
        return kAux2;
    return kValue;
}

bool AM_View_MultiKnob::mouseDown(vec2 point, uint32_t modifiers) {
    mouseDownPoint_ = lastPoint_ = point;
    bool strip = false;
    // The zone is fixed at the press: drags keep changing the same port even when the pointer
    // leaves it, and handleMenuCommand uses it to find the menu that was opened.
    activePort_ = zoneAt(point, &strip);
    // A press on a label opens the menu with either button, since the labels show the chosen
    // names.
    const bool right = strip || (modifiers & kRightButton) != 0;
    const ParamInfo* choice = getParamInfo(activePort_ + 1);
    const ParamInfo* value = getParamInfo(activePort_);
    AM_ViewMan* viewMan = getViewMan();
    if (right) {
        if (viewMan == nullptr || (choice == nullptr && value == nullptr))
            return false;
        viewMan->beginMenu(this, point, 0);
        // The MIDI entries act on the choice parameter when there is one and otherwise on the
        // value itself. The parameter travels with the menu item as its data pointer.
        const ParamInfo* learnable = choice != nullptr ? choice : value;
        void* data = const_cast<ParamInfo*>(learnable);
        if (choice != nullptr) {
            const std::vector<std::string>& names = names_[size_t((activePort_ + 1) / 2)];
            const Range& r = values_[size_t(activePort_ + 1)];
            for (size_t i = 0; i < names.size(); ++i) {
                const bool current = float(i) + r.minimum == r.value;
                viewMan->addMenuItem(0, AM_MenuCommand::make(kChoiceCommand, int32_t(i)), names[i].c_str(),
                                     AM_MenuFlags::kCheckable | (current ? AM_MenuFlags::kChecked : 0), nullptr);
            }
            viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
            viewMan->addMenuItem(0, AM_MenuCommand::make(kMenuMidiLearn, 0), "MidiLearn", 0, data);
        } else {
            viewMan->addMenuItem(0, AM_MenuCommand::make(kMenuMidiLearn, 0), "MidiLearn", 0, data);
            viewMan->addMenuItem(0, AM_MenuCommand::make(kMenuMidiUnlearn, 0), "MidiUnLearn", 0, data);
        }
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return false;
    }
    if ((modifiers & kControl) != 0) {
        float d = values_[size_t(activePort_)].defaultValue;
        setNormalisedValue(activePort_, &d);
        return false;
    }
    fine_ = (modifiers & kShift) != 0;
    valueAtMouseDown_ = values_[size_t(activePort_)].value;
    float v = valueAtMouseDown_;
    sendValue(activePort_, &v);
    return true;
}

void AM_View_MultiKnob::mouseDrag(vec2 point, uint32_t) {
    if (!std::isfinite(point.y))
        return;
    // Kept for mouseWheel, which repeats the drag at this point while a button is held.
    lastPoint_ = point;
    const Range& r = values_[size_t(activePort_)];
    const float d = mouseDownPoint_.y - point.y;
    const float offset = fine_ ? d * 0.01f : d * 0.5f * mouseStep_;
    float v = std::clamp(valueAtMouseDown_ + offset, r.minimum, r.maximum);
    if (v == r.value)
        return;
    // Rounds to two decimals on the magnitude, so positive and negative values behave alike:
    // 12.346 becomes 12.35 and -12.346 becomes -12.35.
    v = std::copysign(std::round(std::fabs(v) * 100.0f) / 100.0f, v);
    AM_STD::log("Param %d - %f", activePort_, double(v));
    setNormalisedValue(activePort_, &v);
}

void AM_View_MultiKnob::mouseUp(vec2 point, uint32_t modifiers) { mouseDrag(point, modifiers); }

void AM_View_MultiKnob::mouseDoubleClick(vec2, uint32_t) {
    addUndoFor(*this, getParamInfo(kValue));
    // The reset applies to the main value whichever zone was double-clicked.
    float d = values_[0].defaultValue;
    setNormalisedValue(kValue, &d);
}

void AM_View_MultiKnob::mouseWheel(int32_t steps, uint32_t modifiers) {
    if (isButtonHeld()) {
        // Turning the wheel during a drag moves the press point instead of the pointer. One step
        // up adds 0.2 to the distance, as if the pointer had moved up by 0.2 pixels, and later
        // drags keep the shift.
        mouseDownPoint_.y += float(steps) * 0.2f;
        mouseDrag(lastPoint_, modifiers);
        return;
    }
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* info = getParamInfo(kValue);
    // The flag groups the wheel steps into one undo entry: the first step adds it, and the
    // following ones add none while the flag is set.
    if (info != nullptr && viewMan != nullptr && !viewMan->getWheelUndoFlag()) {
        addUndoFor(*this, info);
        viewMan->setWheelUndoFlag(true);
    }
    // The press lands in the middle zone, so that the wheel turns "Value".
    const vec2 centre{bounds_.x + bounds_.width * 0.5f, bounds_.y + bounds_.height * 0.5f - kLabelStrip * 0.5f};
    if (mouseDown(centre, 0)) {
        // Two pixels per step cancel the factor 0.5 in mouseDrag, so a wheel step changes the
        // value by exactly mouseStep_ before rounding, for example by 4 for a range of 200.
        mouseDrag(vec2{centre.x, centre.y - 2.0f * float(steps)}, 0);
        mouseUp(vec2{centre.x, centre.y - 2.0f * float(steps)}, 0);
    }
}

bool AM_View_MultiKnob::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == kTouchSelectCommand) {
        touchSelect_ = !touchSelect_;
        return true;
    }
    if (chosen && tag == 0 && AM_MenuCommand::kind(item.command) == kChoiceCommand) {
        const int32_t menuPort = activePort_ + 1;
        // Relies on activePort_ from the press that opened the menu. The index is counted from the
        // minimum of the menu port, not from that of the value port.
        float v = float(AM_MenuCommand::argument(item.command)) + values_[size_t(menuPort)].minimum;
        setNormalisedValue(menuPort, &v);
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

bool AM_View_MultiKnob::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kTouchSelectCommand, 0), "touchSelect",
                         AM_MenuFlags::kCheckable | (touchSelect_ ? AM_MenuFlags::kChecked : 0), nullptr);
    });
}

void AM_View_MultiKnob::draw(AM_Context& context) {
    const AM_Rect& b = bounds_;
    const Range& main = values_[0];
    AM_ControlSupport::drawGraphic(context, getGraphic(kBackground), b, 1.0f);
    const float q = b.width * 0.25f;
    AM_ControlSupport::drawGraphic(context, getGraphic(kForeGround), AM_Rect{b.x + q, b.y + q, b.width - 2 * q, b.height - 2 * q},
                                   fraction(main.value, main.minimum, main.maximum));
    const AM_Colour* positive = getColour(kPositive);
    const AM_Colour* negative = getColour(kNegative);
    if (positive != nullptr && negative != nullptr) {
        const vec2 centre{b.x + b.width * 0.5f, b.y + b.height * 0.5f};
        const float inner = 0.375f * b.width, outer = 0.4375f * b.width;
        for (int32_t port : {int32_t(kAux1), int32_t(kAux2)}) {
            const Range& r = values_[size_t(port)];
            const bool up = r.value > 0.0f;
            // Each side is scaled by its own limit, so zero stays the point where the ring is
            // empty. In a range of -50 to 100, a value of 50 gives 0.5 and -25 gives -0.5. A limit
            // of 0 gives 0 and avoids the division.
            const float a = up ? (r.maximum != 0.0f ? r.value / r.maximum : 0.0f) : (r.minimum != 0.0f ? r.value / std::fabs(r.minimum) : 0.0f);
            const float s = std::clamp(finiteOr(a, 0.0f), -1.0f, 1.0f);
            if (s == 0.0f)
                continue;
            context.setPaintColour(up ? positive : negative);
            // Both signs share one quarter of the ring but grow from opposite ends: 0.5 fills -136
            // to -90 degrees and -0.5 fills -90 to -44. The extra degree at the starting end keeps
            // a very small value visible. "Aux2" does the same between 44 and 136.
            if (port == kAux1) {
                if (s > 0.0f)
                    context.fillRingSegment(centre, inner, outer, -136.0f, s * 90.0f - 135.0f);
                else
                    context.fillRingSegment(centre, inner, outer, s * 90.0f - 45.0f, -44.0f);
            } else {
                if (s > 0.0f)
                    context.fillRingSegment(centre, inner, outer, 44.0f, 45.0f + s * 90.0f);
                else
                    context.fillRingSegment(centre, inner, outer, 135.0f + s * 90.0f, 136.0f);
            }
        }
    }
    if (!context.canDrawText())
        return;
    context.setFontSize(std::clamp(finiteOr(textSize_, 9.0f), 1.0f, 200.0f));
    // Used when no label colour is set. It must live until the texts are drawn, as the context is
    // given its address.
    const AM_Colour black("black", 0x000000FFu);
    context.setPaintColour(getColour(kLabel) != nullptr ? getColour(kLabel) : &black);
    const float y = b.y + b.height - 15.0f + finiteOr(textVOffset_, 0.0f) + 2.0f;
    context.drawText(choiceName(kMenu1), AM_Rect{b.x, y, b.width * 0.5f, 12.0f}, textAlignment_, textVAlignment_);
    context.drawText(choiceName(kMenu2), AM_Rect{b.x + b.width * 0.5f, y, b.width * 0.5f, 12.0f}, textAlignment_, textVAlignment_);
}

void AM_View_MultiKnob::writeControl(AM_LayoutWriter& writer) {
    AM_ViewControl::writeControl(writer);
    // Written only when switched off, which matches readProperty: "NO" clears the setting and
    // other values leave it as it is.
    if (!touchSelect_)
        writer.add("\nPROPERTY control='%s' name='touchSelect' id='0' value='NO'", getName());
    writer.add("\nPROPERTY control='%s' name='TextAlignment' id='0' value='%d'", getName(), textAlignment_);
    writer.add("\nPROPERTY control='%s' name='TextVAlignment' id='0' value='%d'", getName(), textVAlignment_);
    writer.add("\nPROPERTY control='%s' name='TextSize' id='0' value='%.2f'", getName(), double(textSize_));
    writer.add("\nPROPERTY control='%s' name='TextVOffset' id='0' value='%.2f'", getName(), double(textVOffset_));
}

bool AM_View_MultiKnob::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (std::strcmp(name, "touchSelect") == 0) {
        if (std::strcmp(value, "NO") == 0)
            touchSelect_ = false;
        return true;
    }
    const bool alignment = std::strcmp(name, "TextAlignment") == 0, vAlignment = std::strcmp(name, "TextVAlignment") == 0;
    const bool size = std::strcmp(name, "TextSize") == 0, offset = std::strcmp(name, "TextVOffset") == 0;
    if (alignment || vAlignment || size || offset) {
        bool ok = false;
        const float v = readNumber(value, ok);
        // Numbers beyond 1000 either way are refused and the old setting kept. Alignments are then
        // limited to 0..2, while the size is limited only when drawing.
        if (!ok || std::fabs(v) > 1000.0f)
            AM_STD::log("%s: bad value for %s", getName(), name);
        else if (alignment || vAlignment)
            (alignment ? textAlignment_ : textVAlignment_) = std::clamp(int32_t(v), 0, 2);
        else
            (size ? textSize_ : textVOffset_) = v;
        invalidate();
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

// ---- encoder

AM_View_EncoderRGB::AM_View_EncoderRGB(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 5, kEncoderPorts, 0, nullptr, 0, nullptr, 1, kEncoderGraphics, true);
    setTypeName("EncoderRGB");
}

// Refuses every drop.
bool AM_View_EncoderRGB::acceptsDrop(int32_t, const char*, int32_t, const ParamInfo*) {
    AM_STD::log("NO");
    return false;
}

void AM_View_EncoderRGB::setPortValue(int32_t port, const float* value) {
    if (value != nullptr && std::isfinite(*value)) {
        if (port == kPosition) {
            // Rounds to the nearest position, so 2.5 becomes 3. The clamp comes first because the
            // result is converted to an integer.
            const float p = std::floor(std::clamp(*value, -1e6f, 1e6f) + 0.5f);
            // In C++ the remainder of a negative number is negative, hence the second step: -1
            // becomes kDetents - 1, and the position stays within 0 to kDetents - 1.
            position_ = ((int32_t(p) % kDetents) + kDetents) % kDetents;
        } else if (port >= kRed && port <= kBlue) {
            (port == kRed ? red_ : port == kGreen ? green_ : blue_) = std::clamp(*value, 0.0f, 1.0f);
        }
    }
    AM_ViewControl::setPortValue(port, value);
}

void AM_View_EncoderRGB::setButton(float value) {
    float v = value;
    setNormalisedValue(kButton, &v);
    invalidate();
}

// The right button latches the encoder's button down until the next press. A left press returns
// false and is released by the countdown in onTimer; a press that ends a latch returns true and
// sends no new 1, since the button is already down.
bool AM_View_EncoderRGB::mouseDown(vec2, uint32_t modifiers) {
    if (latched_) {
        latched_ = false;
        return true;  // the release follows on mouse-up
    }
    pressed_ = true;
    bool taken = false;
    if ((modifiers & kRightButton) != 0) {
        latched_ = true;
        taken = true;
    } else {
        releaseCountdown_ = kReleaseTicks;
    }
    setButton(1.0f);
    return taken;
}

void AM_View_EncoderRGB::mouseUp(vec2, uint32_t) {
    // The release of the right button that set the latch must not let the button go, nor must a
    // countdown still running from an earlier left press.
    if (latched_)
        return;
    pressed_ = false;
    setButton(0.0f);
}

void AM_View_EncoderRGB::mouseWheel(int32_t steps, uint32_t) {
    // Wraps in both directions, so the encoder has no end stop: one step down from 0 gives
    // kDetents - 1. The sum is done in 64 bits, so a large step count cannot overflow.
    position_ = int32_t(((int64_t(position_) + steps) % kDetents + kDetents) % kDetents);
    AM_STD::log("AM_View_EncoderRGB::mouseWheel %f", double(steps));
    float p = float(position_);
    setNormalisedValue(kPosition, &p);
}

void AM_View_EncoderRGB::onTimer() {
    // Ends a left press after kReleaseTicks ticks. The countdown stops at 0, so the release is
    // sent once per press.
    if (releaseCountdown_ > 0 && --releaseCountdown_ == 0)
        mouseUp(vec2{}, 0);
    bool changed = false;
    for (int32_t port = kRed; port <= kBlue; ++port) {
        if (getParamInfo(port) == nullptr)
            continue;
        // The colours are also read from their parameters on each tick, and a redraw is asked for
        // only when one of them has changed.
        const float v = std::clamp(finiteOr(AM_ControlSupport::currentValue(*this, port), 0.0f), 0.0f, 1.0f);
        float& stored = port == kRed ? red_ : port == kGreen ? green_ : blue_;
        if (v != stored) {
            stored = v;
            changed = true;
        }
    }
    if (changed)
        invalidate();
}

void AM_View_EncoderRGB::draw(AM_Context& context) {
    const AM_Rect& b = bounds_;
    AM_ControlSupport::drawGraphic(context, getGraphic(0), b, 1.0f);
    context.setPaintRGBA(red_, green_, blue_, 1.0f);
    if (padMode_) {
        // A pressed pad is filled completely. Otherwise it gets an outline and two overlapping
        // faint fills, so the colour is stronger in the middle than near the edge.
        if (pressed_) {
            context.fillRect(b);
            return;
        }
        const AM_Rect inner{b.x + 2.0f, b.y + 2.0f, b.width - 4.0f, b.height - 4.0f};
        context.strokeRect(inner, 4.0f);
        context.setPaintRGBA(red_, green_, blue_, 0.3f);
        context.fillRect(inner);
        context.fillRect(AM_Rect{inner.x + 2.0f, inner.y + 2.0f, inner.width - 4.0f, inner.height - 4.0f});
        return;
    }
    const vec2 centre{b.x + b.width * 0.5f, b.y + b.height * 0.5f};
    // Taken from the width alone. The outline is drawn 3 inside this radius with a width of 6, so
    // that its outer edge matches the filled circle: at a width of 100, the line at 42 reaches
    // from 39 to 45.
    const float radius = 0.45f * b.width;
    if (pressed_)
        context.fillCircle(centre, radius);
    else
        context.strokeCircle(centre, radius - 3.0f, 6.0f);
}

int32_t AM_View_EncoderRGB::getPropertyTable(std::vector<Descriptor>& table) {
    // The table may already hold entries from the caller, so the result counts just those added
    // here, the base class's included.
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kYesNo, "Pad Mode", &padMode_, 0, 1, 0, 1));
    return int32_t(table.size() - first);
}
