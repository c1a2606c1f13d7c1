/*
 * Draws and edits a whole-number parameter as a turning image. Connecting a stepped parameter sets
 * the range and reads one name per value, indexed from the minimum; the label, the value text and
 * the right-click menu all use that list. Dragging, the wheel, double-click and the menu turn
 * input into a whole value and pass it to send(), while setPortValue() takes incoming values into
 * value_, from which frameValue() derives the frame to draw. A drag works from the value and point
 * stored by mouseDown(), so the press must come first.
 */
#include "controls/AM_View_KnobInt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ValueFormatters.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_BlendMode.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const AM_PortDescriptor kPorts[] = {
    {0, "Knob Value", 2, {AM_ParamType::kStepped, AM_ParamType::kParamReference}},
    {1, "Mod Target", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
};
const char* const kGraphics[] = {"KnobBackground", "KnobForeGround", "KnobForePointer"};

// A whole number of the engine's value range, or the fallback.
int32_t wholeOr(float value, int32_t fallback) {
    if (!std::isfinite(value) || std::fabs(value) > 1e9f)
        return fallback;
    return int32_t(std::floor(value + 0.5f));
}

}  // namespace

AM_View_KnobInt::AM_View_KnobInt(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The 2 and the 3 match the lengths of kPorts and kGraphics and have to change with them.
    initPorts(0, 2, kPorts, 0, nullptr, 0, nullptr, 3, kGraphics, false);
    setTypeName("Rotary Switch");
    setSendsEditGestures(true);
}

bool AM_View_KnobInt::connectParameterPort(int32_t port, const ParamInfo* param) {
    // Only a stepped parameter redefines the range and names; for other kinds, or null, they stay
    // as they were and just the base call runs.
    if (port == kKnobValue && param != nullptr && param->kind() == AM_ParamType::kStepped) {
        minimum_ = wholeOr(param->minValue, 0);
        // A maximum below the minimum collapses to the minimum, so the clamp calls on this range
        // always get ordered bounds.
        maximum_ = std::max(minimum_, wholeOr(param->maxValue, minimum_));
        default_ = std::clamp(wholeOr(param->defaultValue, minimum_), minimum_, maximum_);
        valueNames_.clear();
        AM_ViewMan* viewMan = getViewMan();
        AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
        // Ranges of more than 8192 values get no names: 0..8191 is still read, 0..8192 is not. The
        // list then stays empty and the value is shown as a number.
        if (vi != nullptr && int64_t(maximum_) - int64_t(minimum_) < 8192)
            for (int32_t v = minimum_; v <= maximum_; ++v) {
                const float value = float(v);
                char text[32] = {};
                vi->getParameterText(param->ParamID, &value, text);
                // strnlen stops at the buffer's end, so a text that fills all 32 bytes without a
                // terminator is still cut correctly.
                valueNames_.emplace_back(text, strnlen(text, sizeof(text)));
            }
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

void AM_View_KnobInt::setPortValue(int32_t port, const float* value) {
    if (port != kKnobValue || value == nullptr)
        return;
    AM_ViewControl::setPortValue(port, value);
    // An unusable current value leaves value_ unchanged. The result is not clamped to the range,
    // which is why each lookup in valueNames_ checks its index first.
    value_ = wholeOr(AM_ControlSupport::currentValue(*this, kKnobValue), value_);
    if (getFirstChildControl() != nullptr && !valueNames_.empty()) {
        const int64_t index = int64_t(value_) - int64_t(minimum_);
        if (index >= 0 && size_t(index) < valueNames_.size())
            setLabelText(valueNames_[size_t(index)].c_str());
    }
}

// Does not write value_ itself; setPortValue() does that. The text shown afterwards comes from
// value_, not from the argument.
void AM_View_KnobInt::send(float value) {
    AM_ControlSupport::sendValue(*this, kKnobValue, value);
    showValueInfo();
}

// Picks the text in order: the value's name, the "generic" formatter for a parameter reference,
// then the plain number. If names exist but the value lies outside them, the text stays empty
// instead of falling back to the number.
void AM_View_KnobInt::showValueInfo() {
    const ParamInfo* info = getParamInfo(kKnobValue);
    AM_ViewMan* viewMan = getViewMan();
    if (info == nullptr || viewMan == nullptr)
        return;
    std::string text;
    const int64_t index = int64_t(value_) - int64_t(minimum_);
    if (!valueNames_.empty()) {
        if (index >= 0 && size_t(index) < valueNames_.size())
            text = valueNames_[size_t(index)];
    } else if (AM_ValueToStringObject* generic = info->kind() == AM_ParamType::kParamReference ? viewMan->findValueToString("generic") : nullptr) {
        char buffer[64] = {};
        const float v = float(value_);
        generic->valueToString(viewMan, info, &v, std::span<char>(buffer, sizeof(buffer)));
        text = AM_ControlSupport::cutText(buffer, sizeof(buffer));
    } else {
        text = std::to_string(value_);
    }
    AM_ControlSupport::showValueText(*this, kKnobValue, text.c_str());
}

void AM_View_KnobInt::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ControlSupport::kListLinkableControls) {
        AM_ControlSupport::addLinkableChoice(*this, argument, record);
        return;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// A hidden parameter shows no value text and reports false.
bool AM_View_KnobInt::mouseEnter(vec2) {
    const ParamInfo* info = getParamInfo(kKnobValue);
    if (info != nullptr && (info->flags & AM_ParamFlag::kHidden) != 0)
        return false;
    showValueInfo();
    return true;
}

// Maps the value to a frame fraction between the two angle settings, which are percentages. With
// range 0..4, value 1 and settings 10 and 90, f is 0.25 and the result 0.1 + 0.25 * 0.8 = 0.3. A
// first setting above the last makes the images run backwards.
float AM_View_KnobInt::frameValue() const {
    // A single-value range would divide by zero; with 1 instead, a value at the minimum gives the
    // first angle setting.
    const float range = maximum_ != minimum_ ? float(maximum_ - minimum_) : 1.0f;
    const float f = std::clamp(float(value_ - minimum_) / range, 0.0f, 1.0f);
    return std::clamp(angleValue1_ / 100.0f + f * (angleValueN_ - angleValue1_) / 100.0f, 0.0f, 1.0f);
}

void AM_View_KnobInt::draw(AM_Context& context) {
    const float frame = frameValue();
    // The background gets a fixed 1.0 and does not follow the value; the two layers after it get
    // the computed frame.
    if (const AM_Graphic* g = getGraphic(kKnobBackground))
        g->drawFrameValue(context, bounds_, 1.0f, 1.0f);
    const struct {
        int32_t slot, blend;
    } layers[] = {{kKnobForeGround, foreGroundBlend_}, {kKnobForePointer, pointerBlend_}};
    for (const auto& layer : layers) {
        const AM_Graphic* g = getGraphic(layer.slot);
        if (g == nullptr)
            continue;
        // The context is shared with later drawing, so a layer that sets its own blend mode puts
        // the previous one back. Blend 0 draws in whatever mode is already set.
        const int32_t saved = context.getBlendMode();
        if (layer.blend > 0)
            context.setBlendMode(layer.blend);
        g->drawFrameValue(context, bounds_, frame, 1.0f);
        if (layer.blend > 0)
            context.setBlendMode(saved);
    }
    if (vectorForm_.needed(*this, {kKnobBackground, kKnobForeGround, kKnobForePointer}))
        AM_ControlSupport::VectorForm::drawDial(context, *this, frame);
}

bool AM_View_KnobInt::mouseDown(vec2 point, uint32_t modifiers) {
    if ((modifiers & kRightButton) != 0) {
        AM_ViewMan* viewMan = getViewMan();
        if (viewMan == nullptr)
            return false;
        viewMan->beginMenu(this, point, 0);
        const std::vector<MenuEntry> entries = buildValueMenu();
        if (!entries.empty()) {
            // The entry's index travels inside the command and comes back through
            // handleMenuCommand() to chooseMenuValue().
            for (const MenuEntry& entry : entries)
                viewMan->addMenuItem(0, AM_MenuCommand::make(kValueMenuCommand, entry.index), entry.text.c_str(),
                                     entry.checked ? AM_MenuFlags::kCheckable | AM_MenuFlags::kChecked : 0, nullptr);
            viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        }
        buildParameterMenu(0);
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return false;
    }
    // Point and value are stored together as the base of the drag; mouseDrag() computes from this
    // pair, not from the previous move.
    mouseDownPoint_ = lastPoint_ = point;
    valueAtMouseDown_ = value_;
    if ((modifiers & kControl) != 0) {
        send(float(default_));
        return false;
    }
    // A plain press sends the current value unchanged, and this is the only path that returns
    // true.
    send(float(value_));
    return true;
}

void AM_View_KnobInt::mouseDrag(vec2 point, uint32_t) {
    if (!std::isfinite(point.y))
        return;
    const float range = float(maximum_ - minimum_);
    // Pixels per step: stepSize_ itself with constSteps_, otherwise stepSize_ spread over the
    // whole range. A stepSize_ of 200 over 10 steps gives 20 pixels each.
    const float pixels = constSteps_ != 0 ? float(stepSize_) : range > 0.0f ? float(stepSize_) / range : float(stepSize_);
    if (!(pixels > 0.0f))
        return;
    // Moving up raises the value. Pressed at 3 with 20 pixels per step, 50 pixels up gives 5.5,
    // which rounds to 6. Measuring from the press point keeps rounding from adding up between
    // moves.
    const float v = std::clamp(float(valueAtMouseDown_) + (mouseDownPoint_.y - point.y) / pixels, float(minimum_), float(maximum_));
    lastPoint_ = point;
    const float whole = std::floor(v + 0.5f);
    // Many moves fall within one step; only a changed whole value is sent.
    if (int32_t(whole) != value_)
        send(whole);
}

void AM_View_KnobInt::mouseDoubleClick(vec2, uint32_t) { send(float(default_)); }

void AM_View_KnobInt::mouseWheel(int32_t steps, uint32_t) {
    AM_STD::log("Wheel: %d", steps);
    // Only the direction counts: a report of 3 steps still moves by one.
    const int32_t s = steps >= 1 ? 1 : -1;
    if (isButtonHeld()) {
        // During a drag the wheel shifts the drag's starting value and replays the last point.
        // Sending a value directly would be undone by the next move, which computes from
        // valueAtMouseDown_.
        valueAtMouseDown_ = std::clamp(valueAtMouseDown_ + s, minimum_, maximum_);
        mouseDrag(lastPoint_, 0);
        return;
    }
    send(float(std::clamp(value_ + s, minimum_, maximum_)));
}

// Returns an empty list when there is no parameter, no names, or kMaximumMenuValues or more
// values; mouseDown() then adds neither entries nor a separator.
std::vector<AM_View_KnobInt::MenuEntry> AM_View_KnobInt::buildValueMenu() const {
    std::vector<MenuEntry> menu;
    const ParamInfo* info = getParamInfo(kKnobValue);
    if (info == nullptr || valueNames_.empty() || int64_t(maximum_) - int64_t(minimum_) + 1 >= kMaximumMenuValues)
        return menu;
    const bool setAgain = (info->flags & kFlagSetAgain) != 0;
    // Names equal to "#hidden" are skipped but keep their index: of A, #hidden, C the entries
    // carry 0 and 2, so a choice still maps to the right value. With kFlagSetAgain no entry is
    // checked.
    for (size_t k = 0; k < valueNames_.size(); ++k)
        if (valueNames_[k] != "#hidden")
            menu.push_back(MenuEntry{valueNames_[k], int32_t(k), !setAgain && int32_t(k) == value_ - minimum_});
    return menu;
}

void AM_View_KnobInt::chooseMenuValue(int32_t index) {
    const ParamInfo* info = getParamInfo(kKnobValue);
    if (info == nullptr)
        return;
    float v = float(index);
    // Menu indices count from the minimum: with a minimum of -2, index 3 becomes 1.
    if (info->kind() == AM_ParamType::kStepped)
        v += info->minValue;
    // Index 0xffff stands for -1 on a parameter reference, as the 16-bit command argument carries
    // no sign.
    if (info->kind() == AM_ParamType::kParamReference && index == 0xffff)
        v = -1.0f;
    const float x = std::floor(v + 0.5f);
    if (!std::isfinite(x))
        return;
    // Choosing the current value again does nothing unless kFlagSetAgain asks for it to be sent
    // anyway.
    if (int32_t(x) != value_ || (info->flags & kFlagSetAgain) != 0) {
        AM_STD::log("ParameterValueSet ( 0, &inValue ); %f", double(x));
        send(x);
    }
}

bool AM_View_KnobInt::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && tag == 0 && AM_MenuCommand::kind(item.command) == kValueMenuCommand) {
        chooseMenuValue(AM_MenuCommand::argument(item.command) & 0xFFFF);
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

int32_t AM_View_KnobInt::getPropertyTable(std::vector<Descriptor>& table) {
    // The table may already hold entries, so the result counts just those added here and by the
    // base.
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kInteger, "foreGroundBlend", &foreGroundBlend_, 0, 12, 0, 1, AM_ControlSupport::blendModeNames(), AM_BlendMode::kCount));
    table.push_back(describe(kInteger, "pointerBlend", &pointerBlend_, 0, 12, 0, 0.01f, AM_ControlSupport::blendModeNames(), AM_BlendMode::kCount));
    table.push_back(describe(kInteger, "constSteps", &constSteps_, 0, 1, 1, 1));
    table.push_back(describe(kInteger, "stepSize", &stepSize_, 1, 400, 20, 1));
    table.push_back(describe(kFloat, "angleValue1", &angleValue1_, 0, 100, 0, 0.5f));
    table.push_back(describe(kFloat, "angleValueN", &angleValueN_, 0, 100, 100, 0.5f));
    return int32_t(table.size() - first);
}

bool AM_View_KnobInt::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (std::strcmp(name, "constSteps") == 0 || std::strcmp(name, "stepSize") == 0) {
        char* end = nullptr;
        const long v = std::strtol(value, &end, 10);
        // The first letter tells stepSize from constSteps, and further down the character at index
        // 10 tells angleValue1 from angleValueN. Another property added to either test needs its
        // own distinction.
        const bool steps = name[0] == 's';
        // Integers out of range are refused and the old value stays, whereas angles are clamped,
        // so 120 becomes 100. A bad value still returns true because the name was recognised.
        if (end == value || v < (steps ? 1 : 0) || v > (steps ? 400 : 1))
            AM_STD::log("%s: bad value for %s", getName(), name);
        else
            (steps ? stepSize_ : constSteps_) = int32_t(v);
        return true;
    }
    if (std::strcmp(name, "angleValue1") == 0 || std::strcmp(name, "angleValueN") == 0) {
        char* end = nullptr;
        const float v = std::strtof(value, &end);
        if (end == value || !std::isfinite(v))
            AM_STD::log("%s: bad value for %s", getName(), name);
        else
            (name[10] == '1' ? angleValue1_ : angleValueN_) = std::clamp(v, 0.0f, 100.0f);
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

void AM_View_KnobInt::writeControl(AM_LayoutWriter& writer) {
    AM_ViewControl::writeControl(writer);
    const char* name = getName();
    writer.add("\nPROPERTY control='%s' name='constSteps' id='0' value='%d'", name, constSteps_);
    writer.add("\nPROPERTY control='%s' name='stepSize' id='0' value='%d'", name, stepSize_);
    // Two decimals are kept, so a setting of 33.333 reads back as 33.33.
    writer.add("\nPROPERTY control='%s' name='angleValue1' id='0' value='%.2f'", name, angleValue1_);
    writer.add("\nPROPERTY control='%s' name='angleValueN' id='0' value='%.2f'", name, angleValueN_);
}
