/*
 * Checks how a rotary switch turns drags, wheel steps and menu choices into whole parameter
 * values, and what it shows for them. SwitchEditor adds another parameter before the one under
 * test, connects the switch to the second and starts it at 0. Tests act on the control and read
 * the engine's value back. Where a test needs another start value, it writes the engine's copy and
 * passes the same number to setPortValue, so that both sides agree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controls/AM_View_KnobInt.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"

namespace {

using vexa_test::Editor;

struct SwitchEditor {
    Editor e;
    int32_t id = -1;
    AM_View_KnobInt* knob = nullptr;

    // The flags go onto the engine's parameter before start(). The names are stored after start()
    // but before the port is connected, so both are in place when the switch gets its ParamInfo.
    SwitchEditor(float maximum, std::vector<std::string> names = {}, uint32_t flags = 0) {
        const int32_t m = e.engine.addModule("OSC1");
        e.engine.addParameter(m, "Type", 1, 0, 1, 0);
        id = e.engine.addParameter(m, "Mode", 0, 0, maximum, 0);
        e.engine.params[size_t(id)].flags = flags;
        e.start();
        if (!names.empty())
            e.viewInterface->valueNames[id] = std::move(names);
        knob = e.addAs<AM_View_KnobInt>("Rotary Switch", AM_Rect{0, 0, 28, 28});
        knob->connectParameterPort(0, e.viewInterface->getParamInfo(id, false));
    }
    float engineValue() const { return e.engine.values[size_t(id)]; }
};

TEST(RotarySwitch, StepSizeCountsPixelsPerStepOrForTheWholeRange) {
    // Without constSteps, 40 pixels cover the whole range of 7: 20 pixels make 3.5, rounded to 4,
    // and 400 stop at 7. With it, 40 pixels make one step: 79 make 1.975, rounded to 2, and a drag
    // of 400 the other way stays at 0.
    const struct {
        bool constSteps;
        float dy, expected;
    } cases[] = {{false, 40, 7}, {false, 20, 4}, {false, 400, 7}, {true, 40, 1}, {true, 79, 2}, {true, -400, 0}};
    for (const auto& c : cases) {
        SwitchEditor s(7);
        s.knob->setSteps(c.constSteps, 40);
        ASSERT_TRUE(s.knob->mouseDown(vec2{14, 100}, 0));
        s.knob->mouseDrag(vec2{14, 100 - c.dy}, 0);
        EXPECT_FLOAT_EQ(s.engineValue(), c.expected) << c.constSteps << " " << c.dy;
        EXPECT_EQ(s.knob->getSwitchValue(), int32_t(c.expected));
    }
    // Control-click resets to the default without keeping the press; the wheel steps by one.
    SwitchEditor s(7);
    s.e.engine.values[size_t(s.id)] = 5;
    float five = 5;
    s.knob->setPortValue(0, &five);
    EXPECT_FALSE(s.knob->mouseDown(vec2{14, 14}, AM_ViewControl::kControl));
    EXPECT_FLOAT_EQ(s.engineValue(), 0.0f);
    s.knob->mouseWheel(1, 0);
    EXPECT_FLOAT_EQ(s.engineValue(), 1.0f);
    // Three steps down from 1 stop at 0 and one more changes nothing: this control clamps and does
    // not wrap.
    s.knob->mouseWheel(-3, 0);
    s.knob->mouseWheel(-1, 0);
    EXPECT_FLOAT_EQ(s.engineValue(), 0.0f);
}

TEST(RotarySwitch, TheValueMenuHidesHiddenNamesButKeepsTheirIndex) {
    SwitchEditor s(3, {"Sine", "#hidden", "Saw", "Square"});
    std::vector<std::string> texts;
    std::vector<int32_t> indices;
    // A menu entry carries the parameter value as its index, not its place in the list. "Saw" is
    // the second entry but has index 2, because the name starting with '#' still counts.
    for (const AM_View_KnobInt::MenuEntry& entry : s.knob->buildValueMenu()) {
        texts.push_back(entry.text);
        indices.push_back(entry.index);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Sine", "Saw", "Square"}));
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_TRUE(s.knob->buildValueMenu()[0].checked);
    // Takes the entry's index, so 2 sets "Saw" even though "Square" is the entry at list position
    // 2.
    s.knob->chooseMenuValue(2);
    EXPECT_FLOAT_EQ(s.engineValue(), 2.0f);
    // A right click shows the menu; choosing "Square" sets 3.
    s.e.viewMan->getHeadlessMenuAnswers().queueChoice(std::string("Square"));
    EXPECT_FALSE(s.knob->handleMouseDown(vec2{14, 14}, AM_ViewControl::kRightButton));
    s.knob->handleMouseUp(vec2{14, 14}, AM_ViewControl::kRightButton);
    // Three values and a separator, then the parameter's lock, learn and wheel entries.
    EXPECT_EQ(vexa_test::menuTexts(s.e.viewMan->getHeadlessMenuAnswers().lastModel().items),
              (std::vector<std::string>{"Sine", "Saw", "Square", "-", "Lock", "-", "MidiLearn", "MidiUnLearn", "-", "MouseWheel is rastered"}));
    EXPECT_FLOAT_EQ(s.engineValue(), 3.0f);

    // Forty values or more: no value menu, only the parameter's entries.
    EXPECT_EQ(SwitchEditor(39).knob->buildValueMenu().size(), 0u);
    SwitchEditor many(39);
    EXPECT_EQ(vexa_test::chooseFromMenu(many.e, *many.knob, vec2{14, 14}, nullptr).items.front().text, "Lock");
    EXPECT_EQ(SwitchEditor(38).knob->buildValueMenu().size(), 39u);
}

TEST(RotarySwitch, AParameterFlaggedToBeSetAgainIsSentForItsCurrentValue) {
    for (const uint32_t flags : {0u, AM_View_KnobInt::kFlagSetAgain}) {
        SwitchEditor s(3, {}, flags);
        // Counted before the choice, so the check compares only what choosing adds and ignores
        // writes made during setup.
        const size_t before = s.e.engine.sets.size();
        s.knob->chooseMenuValue(0);  // the current value
        EXPECT_EQ(s.e.engine.sets.size(), before + (flags != 0 ? 1u : 0u)) << flags;
        for (const AM_View_KnobInt::MenuEntry& entry : s.knob->buildValueMenu()) {
            // With the flag set no entry is checked, not even the current value, which can still
            // be chosen and sent again.
            if (flags != 0) {
                EXPECT_FALSE(entry.checked);
            }
        }
    }
}

TEST(RotarySwitch, TheFramesSpanTheChosenPartOfTheStrip) {
    SwitchEditor s(4);
    EXPECT_TRUE(s.knob->readProperty("angleValue1", 0, "20"));
    EXPECT_TRUE(s.knob->readProperty("angleValueN", 0, "60"));
    float two = 2;
    s.e.engine.values[size_t(s.id)] = 2;
    s.knob->setPortValue(0, &two);
    // Value 2 of 0 to 4 is halfway between the two angle values: 20 + 0.5 x (60 - 20) = 40,
    // returned as the fraction 0.4.
    EXPECT_FLOAT_EQ(s.knob->frameValue(), 0.4f);
    // Bad values are refused with a log line, the switch keeps its settings.
    EXPECT_TRUE(s.knob->readProperty("stepSize", 0, "abc"));
    // The result is true for "abc" and "0" as well, so it does not tell a caller whether the value
    // was taken.
    EXPECT_TRUE(s.knob->readProperty("stepSize", 0, "0"));
    SwitchEditor zero(0);  // a range of 0 draws without dividing by it
    EXPECT_FLOAT_EQ(zero.knob->frameValue(), 0.0f);
}

TEST(RotarySwitch, ChangesAndEnteringShowTheValueTextOnTheInfoLine) {
    SwitchEditor s(3, {"Sine", "Tri", "Saw", "Square"});
    // A reference, so the later checks read the line as it is at that moment.
    const AM_InfoLine& line = s.e.viewMan->getInfoLine(0);
    s.knob->mouseWheel(1, 0);
    EXPECT_EQ(line.source, s.e.viewInterface->getModule(0));
    EXPECT_STREQ(line.name, "Mode");
    EXPECT_STREQ(line.value, "Tri");
    // Overwrites the text left by the wheel. Otherwise the check after mouseEnter would pass even
    // if entering wrote nothing.
    std::snprintf(s.e.viewMan->getInfoLine(0).value, sizeof(line.value), "-");
    EXPECT_TRUE(s.knob->mouseEnter(vec2{14, 14}));
    EXPECT_STREQ(line.value, "Tri");
    // A hidden parameter shows nothing.
    SwitchEditor hidden(3, {}, AM_ParamFlag::kHidden);
    EXPECT_FALSE(hidden.knob->mouseEnter(vec2{14, 14}));
    EXPECT_STREQ(hidden.e.viewMan->getInfoLine(0).value, "");

    // A parameter reference has no names: the "generic" text names the parameter it points to.
    Editor e;
    const int32_t m = e.engine.addModule("LFO1");
    e.engine.addParameter(m, "Rate", 1, 0, 1, 0);
    // The value is a parameter id, with -1 for none. One wheel step goes from -1 to 0, the id of
    // Rate, which was added first.
    const int32_t target = e.engine.addParameter(m, "Target", AM_ParamType::kParamReference, -1, 1, -1);
    e.start();
    auto* knob = e.addAs<AM_View_KnobInt>("Rotary Switch", AM_Rect{0, 0, 28, 28});
    knob->connectParameterPort(0, e.viewInterface->getParamInfo(target, false));
    knob->mouseEnter(vec2{14, 14});
    EXPECT_STREQ(e.viewMan->getInfoLine(0).value, "none");
    knob->mouseWheel(1, 0);
    EXPECT_STREQ(e.viewMan->getInfoLine(0).value, "LFO1: Rate");
}

}  // namespace
