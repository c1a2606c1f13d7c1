/*
 * Drives a recording knob, an encoder and a multi-value knob with mouse, wheel and timer calls and
 * checks what arrives at the engine side. The parameters are added before start(), and the
 * control's ports are connected afterwards with the ParamInfo that the view interface returns.
 * Results are read in two places: engine.values holds the number a parameter ended on, while
 * viewInterface->sent holds the writes in order. The step and multi-value fixtures are built anew
 * for table rows that need untouched values; the encoder rows share one control and set its start
 * position themselves.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "controls/AM_View_RecKnob.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_LayoutScript.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// Copies the list before clearing it, so a call returns just the writes since the previous call.
std::vector<std::pair<int32_t, float>> takeSent(Editor& e) {
    auto sent = e.viewInterface->sent;
    e.viewInterface->sent.clear();
    return sent;
}

// 120 step parameters (ids 0..119), a step counter and a value.
struct StepEditor {
    Editor e;
    int32_t step = -1, value = -1;
    StepEditor() {
        const int32_t m = e.engine.addModule("SEQ");
        // The loop comes first so that a step parameter's id equals its number: target 112 in the
        // tests is St112. Step and Val follow after them.
        for (int32_t i = 0; i < 120; ++i) {
            char name[8];
            std::snprintf(name, sizeof(name), "St%d", i);
            e.engine.addParameter(m, name, AM_ParamType::kContinuous, 0, 100, 0);
        }
        step = e.engine.addParameter(m, "Step", AM_ParamType::kStepped, 0, 15, 2);
        value = e.engine.addParameter(m, "Val", AM_ParamType::kContinuous, 0, 100, 50);
        e.start();
    }
    const ParamInfo* info(int32_t id) { return e.viewInterface->getParamInfo(id, false); }
};

TEST(RecKnob, RecordingWritesTheParameterOfTheNextStepAndSkipsTargetsBeyondTheParameters) {
    struct Row {
        int32_t offset;
        int32_t target;  // -1: none
    };
    // Step starts at 2, so recording goes to step 3 and the target is 100 + 3 x offset: offset 4
    // gives 112, offset 1 gives 103. Offset 16 gives 148, which lies past the last parameter, so
    // nothing may be written.
    for (const Row row : {Row{4, 112}, Row{1, 103}, Row{16, -1}}) {
        SCOPED_TRACE(row.offset);
        StepEditor s;
        auto* knob = s.e.addAs<AM_View_Rec_Knob>("Rec_Knob", AM_Rect{10, 10, 28, 28});
        knob->connectParameterPort(AM_View_Rec_Knob::kValue, s.info(s.value));
        knob->connectParameterPort(AM_View_Rec_Knob::kRecParam, s.info(100));
        knob->connectParameterPort(AM_View_Rec_Knob::kRecStep, s.info(s.step));
        knob->setRecParamOffset(row.offset);
        // Drops anything sent while the ports were connected, so the list read later holds the
        // recording alone.
        takeSent(s.e);
        vexa_test::LogCapture log;
        // The Alt press only arms the knob. The timer tick that follows picks the step to record
        // into, so it has to run before the drags.
        EXPECT_TRUE(knob->mouseDown(vec2{20, 20}, AM_ViewControl::kAlt));
        EXPECT_EQ(knob->getRecordState(), AM_View_Rec_Knob::kArmed);
        knob->onTimer();
        EXPECT_EQ(knob->getStep(), 3) << "the step after RecStep";
        knob->mouseDrag(vec2{20, 0}, 0);   // 20 px up: +10
        knob->mouseDrag(vec2{20, 0}, 0);   // unchanged: not written again
        knob->mouseUp(vec2{20, -10}, 0);  // +15
        EXPECT_EQ(knob->getRecordState(), AM_View_Rec_Knob::kIdle);
        // Taken before the branch because both outcomes need it: an empty list for the missing
        // target, or three writes. The first is 0, the start value of the St parameters; the
        // others are half the distance dragged, 20 px for 10 and 30 px for 15.
        const auto sent = takeSent(s.e);
        if (row.target < 0) {
            EXPECT_TRUE(sent.empty());
            EXPECT_NE(log.text().find(": no step parameter 148 to record into"), std::string::npos) << log.text();
        } else {
            const std::vector<std::pair<int32_t, float>> expected{{row.target, 0.0f}, {row.target, 10.0f}, {row.target, 15.0f}};
            EXPECT_EQ(sent, expected);
        }
        EXPECT_FLOAT_EQ(knob->getValue(), 50.0f) << "recording leaves the knob's own value";
    }
}

TEST(RecKnob, APlainDragMovesTheValueAndTheOffsetMenuSetsTheOffset) {
    StepEditor s;
    auto* knob = s.e.addAs<AM_View_Rec_Knob>("Rec_Knob", AM_Rect{10, 10, 28, 28});
    knob->connectParameterPort(AM_View_Rec_Knob::kValue, s.info(s.value));
    EXPECT_FLOAT_EQ(knob->getMouseStep(), 1.0f);
    knob->mouseDown(vec2{20, 20}, 0);
    // The pointer goes up 220 pixels from a value of 50. At half a unit per pixel that would be
    // 160, so the write has to stop at the range's end.
    knob->mouseDrag(vec2{20, -200}, 0);
    EXPECT_FLOAT_EQ(s.e.engine.values[size_t(s.value)], 100.0f) << "clamped to the maximum";
    knob->setEditable(true);
    vexa_test::chooseFromMenu(s.e, *knob, vec2{20, 20}, "Rec Param Offset/Param +7");
    EXPECT_EQ(knob->getRecParamOffset(), 7);
    // The offset chosen in the menu must also come out of the layout writer, as a property of the
    // control.
    AM_LayoutWriter writer;
    knob->writeControl(writer);
    EXPECT_NE(writer.text().find("name='recParamOffset' id='0' value='7'"), std::string::npos) << writer.text();
}

TEST(EncoderRGB, TheWheelWrapsAroundItsDetentsAndAClickIsAThreeTickPress) {
    Editor e;
    const int32_t m = e.engine.addModule("ENC");
    const int32_t position = e.engine.addParameter(m, "Pos", AM_ParamType::kStepped, 0, 23, 0);
    const int32_t button = e.engine.addParameter(m, "Btn", AM_ParamType::kStepped, 0, 1, 0);
    e.start();
    auto* encoder = e.addAs<AM_View_EncoderRGB>("EncoderRGB", AM_Rect{0, 0, 64, 64});
    encoder->connectParameterPort(AM_View_EncoderRGB::kPosition, e.viewInterface->getParamInfo(position, false));
    encoder->connectParameterPort(AM_View_EncoderRGB::kButton, e.viewInterface->getParamInfo(button, false));
    struct Row {
        float from;
        int32_t steps;
        int32_t to;
    };
    // The 24 detents run from 0 to 23 and the sum wraps in both directions: 22 + 5 = 27 becomes 3,
    // and 10 - 30 = -20 becomes 4. A plain C++ remainder would leave -20 negative.
    for (const Row row : {Row{23, 1, 0}, Row{0, -1, 23}, Row{22, 5, 3}, Row{10, -30, 4}}) {
        // Puts the encoder on the row's start position, so no row depends on where the one before
        // it ended.
        encoder->setPortValue(AM_View_EncoderRGB::kPosition, &row.from);
        encoder->mouseWheel(row.steps, 0);
        EXPECT_EQ(encoder->getPosition(), row.to) << row.from << " " << row.steps;
        EXPECT_FLOAT_EQ(e.engine.values[size_t(position)], float(row.to));
    }
    // Reads the engine on each call, so the checks below see the current value and not a copy
    // taken here.
    auto buttonValue = [&] { return e.engine.values[size_t(button)]; };
    EXPECT_FALSE(encoder->mouseDown(vec2{32, 32}, 0)) << "a left click is not kept";
    for (int tick = 0; tick < 2; ++tick) {
        encoder->onTimer();
        EXPECT_FLOAT_EQ(buttonValue(), 1.0f) << tick;
    }
    // The third tick ends the press by itself; no mouseUp was sent. The button reads 1 after ticks
    // one and two and 0 after this one.
    encoder->onTimer();
    EXPECT_FLOAT_EQ(buttonValue(), 0.0f);
    EXPECT_FALSE(encoder->isPressed());
    // A right click latches until the next click.
    EXPECT_TRUE(encoder->mouseDown(vec2{32, 32}, AM_ViewControl::kRightButton));
    // Releasing the mouse does not end a latched press, so the button stays at 1. The next left
    // click brings it to 0, and its mouseDown returns true, unlike the left click above.
    encoder->mouseUp(vec2{32, 32}, 0);
    EXPECT_FLOAT_EQ(buttonValue(), 1.0f);
    EXPECT_TRUE(encoder->mouseDown(vec2{32, 32}, 0));
    encoder->mouseUp(vec2{32, 32}, 0);
    EXPECT_FLOAT_EQ(buttonValue(), 0.0f);
    vexa_test::LogCapture log;
    EXPECT_FALSE(encoder->acceptsDrop(AM_ViewControl::kAssignParameter, "x", 0));
    EXPECT_TRUE(log.has("NO"));
}

struct MultiEditor {
    Editor e;
    int32_t value = -1, aux1 = -1, menu1 = -1, aux2 = -1, menu2 = -1;
    AM_View_MultiKnob* knob = nullptr;
    MultiEditor() {
        const int32_t m = e.engine.addModule("MK");
        value = e.engine.addParameter(m, "Val", AM_ParamType::kContinuous, -100, 100, 0);
        aux1 = e.engine.addParameter(m, "Aux1", AM_ParamType::kContinuous, -100, 100, 0);
        menu1 = e.engine.addParameter(m, "Men1", AM_ParamType::kStepped, 1, 3, 1);
        aux2 = e.engine.addParameter(m, "Aux2", AM_ParamType::kContinuous, -100, 100, 0);
        menu2 = e.engine.addParameter(m, "Men2", AM_ParamType::kStepped, 0, 1, 0);
        e.start();
        // Men1 runs from 1 to 3, so the first name belongs to value 1 and "Square" to 3. Men2
        // starts at 0, which makes "On" 1.
        e.viewInterface->valueNames[menu1] = {"Sine", "Saw", "Square"};
        e.viewInterface->valueNames[menu2] = {"Off", "On"};
        knob = e.addAs<AM_View_MultiKnob>("MultiKnob", AM_Rect{0, 0, 96, 96});
        // Indexed by port number. The -1 leaves port 1 unconnected.
        const int32_t ids[] = {value, -1, aux1, menu1, aux2, menu2};
        for (int32_t port = 0; port < 6; ++port)
            if (ids[port] >= 0)
                knob->connectParameterPort(port, e.viewInterface->getParamInfo(ids[port], false));
    }
};

TEST(MultiKnob, TheLabelStripOpensTheChoiceMenuOfTheAuxValueUnderIt) {
    MultiEditor k;
    struct Row {
        vec2 point;
        const char* entry;
        int32_t parameter;
        float value;
    };
    // The control is 96 wide, so the strip divides at x = 48: 20 and 47 open the first menu, 70
    // the second. The point at 47 tests just left of the middle.
    for (const Row row : {Row{{20, 90}, "Square", k.menu1, 3.0f}, Row{{70, 86}, "On", k.menu2, 1.0f}, Row{{47, 85}, "Saw", k.menu1, 2.0f}}) {
        SCOPED_TRACE(row.entry);
        const AM_MenuModel& menu = vexa_test::chooseFromMenu(k.e, *k.knob, row.point, row.entry);
        ASSERT_FALSE(menu.items.empty());
        EXPECT_EQ(menu.items.back().text, "MidiLearn");
        EXPECT_FLOAT_EQ(k.e.engine.values[size_t(row.parameter)], row.value);
    }
    // Above the strip the quarters choose the port.
    EXPECT_EQ(k.knob->zoneAt(vec2{10, 40}), AM_View_MultiKnob::kAux1);
    // A quarter is 24 pixels wide: x = 10 lies in the left one, 48 in the middle half and 90 in
    // the right one.
    EXPECT_EQ(k.knob->zoneAt(vec2{48, 40}), AM_View_MultiKnob::kValue);
    EXPECT_EQ(k.knob->zoneAt(vec2{90, 40}), AM_View_MultiKnob::kAux2);
}

TEST(MultiKnob, TheWheelTurnsTheValueWhereverTheControlSits) {
    for (const AM_Rect bounds : {AM_Rect{0, 0, 96, 96}, AM_Rect{200, 150, 96, 96}}) {
        MultiEditor k;
        // The second position would show a wheel that mixes up window and control coordinates,
        // since it would then edit the wrong value or none.
        k.knob->moveTo(vec2{bounds.x, bounds.y});
        k.knob->mouseWheel(3, 0);  // 6 px of drag at a step of 4 (range 200)
        EXPECT_FLOAT_EQ(k.e.engine.values[size_t(k.value)], 12.0f) << bounds.x;
        EXPECT_FLOAT_EQ(k.e.engine.values[size_t(k.aux1)], 0.0f);
        EXPECT_FLOAT_EQ(k.e.engine.values[size_t(k.aux2)], 0.0f);
        // A drag in the left quarter edits Aux1, rounded to hundredths.
        k.knob->mouseDown(vec2{bounds.x + 10, bounds.y + 40}, AM_ViewControl::kShift);
        // Shift was given with the press only, yet it sets the fine scale for this drag: 33.3
        // pixels make 0.333, which is rounded to 0.33.
        k.knob->mouseDrag(vec2{bounds.x + 10, bounds.y + 40 - 33.3f}, 0);
        EXPECT_FLOAT_EQ(k.e.engine.values[size_t(k.aux1)], 0.33f);
    }
}

}  // namespace
