/*
 * Provides a knob that logs every event it receives and whose answers a test can choose through
 * its public fields. Press, drag, wheel and menu choices all end in setNormalisedValue on port 0,
 * so they exercise the same route to the parameter. The log is written before any check for a
 * connected parameter, so events are seen on an unconnected knob too. registerTestTypes makes the
 * types available to skins by name.
 */
#include "guisupport/GuiTestTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace vexa_test {

namespace {

// The number after each name matches the count of parameter types listed behind it. Port 0 carries
// the value that drawing, dragging and the wheel use.
const AM_PortDescriptor kKnobPorts[] = {
    {0, "Knob Value", 3, {AM_ParamType::kStepped, AM_ParamType::kContinuous, AM_ParamType::kParamReference}},
    {1, "Menu", 1, {AM_ParamType::kStepped}},
};
const char* const kKnobListeners[] = {"Follow"};
const char* const kKnobColours[] = {"Background", "Text"};

}  // namespace

TestKnob::TestKnob(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts 2, 1 and 2 must match the lengths of the port, listener and colour arrays above.
    initPorts(0x200, 2, kKnobPorts, 1, kKnobListeners, 2, kKnobColours, 0, nullptr, false);
    setSendsEditGestures(true);
}

void TestKnob::draw(AM_Context& context) {
    const AM_Rect& b = getBounds();
    if (AM_Colour* background = getColour(0))
        context.setPaintColour(background);
    else
        context.setPaintARGB(0x303848FF);
    context.fillRect(b);
    const ParamInfo* param = getParamInfo(0);
    float f = 0.0f;
    // The test avoids dividing by zero on an empty range. A reversed range still works: from 10
    // down to 0, the value 5 gives -5 / -10 = 0.5.
    if (param != nullptr && param->maxValue != param->minValue)
        f = std::clamp((getValue(0) - param->minValue) / (param->maxValue - param->minValue), 0.0f, 1.0f);
    const vec2 centre{b.x + b.width * 0.5f, b.y + b.height * 0.5f};
    const float radius = std::min(b.width, b.height) * 0.4f;
    context.setPaintARGB(0x90A0B0FF);
    context.fillRingSegment(centre, radius * 0.7f, radius, -135.0f, 135.0f);
    if (f > 0.0f) {
        context.setPaintARGB(0xFFB030FF);
        // The full sweep is 270 degrees from -135, so a fraction of 0.5 ends the arc at 0, half
        // way round.
        context.fillRingSegment(centre, radius * 0.7f, radius, -135.0f, -135.0f + 270.0f * f);
    }
}

// Remembers the point and value of the press, which mouseDrag measures from. With kRunMenu the
// menu is run inside this call and its result kept; other settings except kNone only build it.
bool TestKnob::mouseDown(vec2 point, uint32_t) {
    events.emplace_back("down");
    pressAt_ = point;
    pressValue_ = getValue(0);
    AM_ViewMan* viewMan = getViewMan();
    if (pressMenu != PressMenu::kNone && viewMan != nullptr) {
        viewMan->beginMenu(this, point, 0);
        // Kind 1 marks commands whose argument is a parameter value, which is how
        // handleMenuCommand reads them back.
        viewMan->addMenuItem(0, AM_MenuCommand::make(1, 3), "Three", nullptr, 0, nullptr);
        viewMan->addMenuItem(0, AM_MenuCommand::make(1, 7), "Seven", nullptr, 0, nullptr);
        if (pressMenu == PressMenu::kRunMenu)
            menuResult = viewMan->runMenu();
    }
    return keepPress;
}

void TestKnob::mouseDrag(vec2 point, uint32_t) {
    events.emplace_back("drag");
    const ParamInfo* param = getParamInfo(0);
    if (param == nullptr)
        return;
    const float range = param->maxValue - param->minValue;
    // Measured from the press and not from the last move, so repeated drags add up no error.
    // Moving up 200 units covers the whole range at sensitivity 1: from 40 in a range of 0 to 100,
    // moving up 20 gives 50.
    float position = pressValue_ + (pressAt_.y - point.y) * range / 200.0f * sensitivity;
    // std::clamp needs its lower limit first, so the two are sorted in case the parameter's range
    // is reversed. The position stays in the parameter's own units, not 0 to 1.
    position = std::clamp(position, std::min(param->minValue, param->maxValue), std::max(param->minValue, param->maxValue));
    setNormalisedValue(0, &position);
}

void TestKnob::mouseUp(vec2, uint32_t) { events.emplace_back("up"); }
void TestKnob::mouseDoubleClick(vec2, uint32_t) { events.emplace_back("double"); }

bool TestKnob::mouseEnter(vec2) {
    events.emplace_back("enter");
    return enterAnswer;
}

void TestKnob::mouseMove(vec2, vec2) { events.emplace_back("move"); }
void TestKnob::mouseLeave() { events.emplace_back("leave"); }

void TestKnob::mouseWheel(int32_t steps, uint32_t) {
    events.push_back("wheel " + std::to_string(steps));
    const ParamInfo* param = getParamInfo(0);
    if (param == nullptr)
        return;
    // One wheel step is a hundredth of the range: 3 steps over 0 to 50 add 1.5.
    float position = getValue(0) + float(steps) * (param->maxValue - param->minValue) / 100.0f;
    position = std::clamp(position, std::min(param->minValue, param->maxValue), std::max(param->minValue, param->maxValue));
    setNormalisedValue(0, &position);
}

bool TestKnob::keyChar(int32_t key, uint32_t) {
    events.push_back("key " + std::to_string(key));
    return key != 'x';  // 'x' is left to others
}

// A cancelled menu is logged and answered with false. Choosing "Seven" sets the parameter to 7; a
// command of another kind, or a knob without a parameter, goes to the base class.
bool TestKnob::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen) {
        events.emplace_back("menu cancelled");
        return false;
    }
    const int32_t argument = AM_MenuCommand::argument(item.command);
    events.push_back("menu chosen " + std::to_string(argument));
    if (AM_MenuCommand::kind(item.command) == 1 && getParamInfo(0) != nullptr) {
        const float value = float(argument);
        setNormalisedValue(0, &value);
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// A null value is logged as -1, so a test that must tell the two apart should not send -1.
void TestKnob::listenerValueChanged(int32_t listener, const float* value) {
    heard.emplace_back(listener, value != nullptr ? *value : -1.0f);
}

// Notes the messages tests ask about, then hands every one of them to the base class, noted or
// not.
void TestKnob::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ViewMessage::kControlDestroyed)
        destroyedNotices.push_back(static_cast<AM_ViewControl*>(record));
    if (message == AM_ViewMessage::kRefresh) {
        AM_View_Interface* viewInterface = getViewMan() != nullptr ? getViewMan()->getViewInterface() : nullptr;
        // Sampled now because the refresh may be over by the time a test looks.
        refreshes.push_back(viewInterface != nullptr && viewInterface->isRefreshing());
    }
    if (message == AM_ViewMessage::kTextEntryEnded)
        textEntryEnds.emplace_back(argument, record);
    if (message >= 1000)  // the carried message of a selection visit in these tests
        visits.emplace_back(sender, message);
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// The rows point at this knob's own fields, so the knob must outlive any use of the table. The
// answer 4 counts the rows added here, without those of the base class, and has to change with
// them.
int32_t TestKnob::getPropertyTable(std::vector<Descriptor>& table) {
    AM_ViewControl::getPropertyTable(table);
    // Static because the table keeps a pointer to the names after this call returns.
    static const ValueName stepNames[] = {"off", "coarse", "fine"};
    table.push_back(describe(kFloat, "Sensitivity", &sensitivity, 0, 10, 1, 0.001f));
    table.push_back(describe(kInteger, "Steps", &steps, 0, 2, 0, 1, stepNames, 3));
    table.push_back(describe(kYesNo, "Inverted", &inverted, 0, 1, 0, 1));
    table.push_back(describe(kText, "Caption", caption, 0, sizeof(caption), 0, 0));
    return 4;
}

// The check for "Label" is made only on the first call, so a label registered before then keeps
// its place.
void registerTestTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        AM_View_ControlsRegistrar& registrar = AM_View_ControlsRegistrar::get();
        AM_Gui::registerControlTypes(registrar);
        registrar.registerType(AM_ControlTypeRecord::make("TestKnob", 40, 40, 0x1700, AM_makeControl<TestKnob>));
        registrar.registerType(AM_ControlTypeRecord::make("TestLabel", 60, 12, 0x1100, AM_makeControl<TestLabel>));
        // Stands in for the controls' label where they are not registered.
        if (registrar.findType("Label") == nullptr)
            registrar.registerType(AM_ControlTypeRecord::make("Label", 60, 12, 0x1100, AM_makeControl<TestLabel>));
    });
}

}  // namespace vexa_test
