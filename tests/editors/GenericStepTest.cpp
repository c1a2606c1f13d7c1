/*
 * Drives a GenericStep editor through mouse, keys, menu and timer, and checks the record it leaves
 * in the fake engine, its selection, its undo groups and its pixels. StepFixture builds one editor
 * per case and turns step and value into a mouse position; results are mostly read back through
 * engineStep, that is from the engine's bytes and not from the control. DrawnSteps adds colours
 * and a picture on top of it. The order is fixed: parameters first, then start, then the control
 * and its ports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editors/AM_EditorSupport.h"
#include "editors/AM_View_GenericStep.h"
#include "editors/EditorsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_Colour.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using Step = AM_View_GenericStep;

// A step editor on a "Steps" record; bounds (10, 10, 138, 70) give an inner area of 128 x 60
// from (15, 15), so that 16 steps are 8 pixels wide and the centre line lies at y = 45.
struct StepFixture {
    struct Options {
        // Size of the step record, four bytes per step: 512 bytes hold 128 floats.
        size_t bytes = 512;
        bool numSteps = true;  // connect "NumSteps"
        bool table = false;    // ... as an index of the count table (18 values)
        float count = 16;      // its value
        AM_Rect bounds{10, 10, 138, 70};
    };
    StepFixture() : StepFixture(Options{}) {}
    explicit StepFixture(const Options& o) : options(o) {
        steps = e.addRecord("Steps", 0x904, o.bytes);
        meter = e.engine.addParameter(e.module, "Meter", AM_ParamType::kMeter, 0, 127, 0);
        // With the count table the parameter carries an index from 0 to 17, otherwise the count
        // itself up to 128.
        count = e.engine.addParameter(e.module, "NumSt", AM_ParamType::kStepped, 0, o.table ? 17 : 128, o.count);
        mode = e.engine.addParameter(e.module, "Mode", AM_ParamType::kStepped, 0, 2, 2);
        waveMode = e.engine.addParameter(e.module, "WMode", AM_ParamType::kMeter, 0, 1, 0);
        waveVal = e.engine.addParameter(e.module, "WVal", AM_ParamType::kMeter, -1, 1, 0.8f);
        // Comes after addRecord, because start is what sizes the pending record; engineStep and
        // setField copy at raw offsets and need those bytes to exist.
        e.start();
        step = e.addAs<Step>("GenericStep", o.bounds);
        step->connectParameterPort(Step::kSteps, info(steps));
        // Left unconnected, the editor has only the record's size to take its step count from.
        if (o.numSteps)
            step->connectParameterPort(Step::kNumSteps, info(count));
        step->connectParameterPort(Step::kStepMode, info(mode));
    }
    const ParamInfo* info(int32_t id) { return e.viewInterface->getParamInfo(id, false); }
    float engineStep(int32_t i) { return e.field<float>(steps, size_t(i) * 4); }
    // Overwrites the leading steps only; those past the end of values keep what they held. The
    // final hostSetsRecord is needed because setField changes just the bytes, without telling the
    // control.
    void setSteps(const std::vector<float>& values) {
        for (size_t i = 0; i < values.size(); ++i)
            e.setField<float>(steps, i * 4, values[i]);
        e.hostSetsRecord(steps);
    }
    // The centre of step i at the height of value v.
    vec2 at(int32_t i, float v) const {
        // Five pixels of border on each side are taken off. The width is cut to whole pixels,
        // except when more steps than pixels would make it 0. With the default bounds and 16
        // steps, step 2 at value 0.5 gives x = 15 + 2.5 * 8 = 35 and y = 45 - 15 = 30. The fixed
        // 30 is half the inner height, so this fits only bounds 70 high.
        const float inner = options.bounds.width - 10.0f;
        float width = std::floor(inner / float(step->getNumSteps()));
        if (width < 1.0f)
            width = inner / float(step->getNumSteps());
        return vec2{options.bounds.x + 5.0f + (float(i) + 0.5f) * width, options.bounds.y + 5.0f + 30.0f - v * 30.0f};
    }
    void press(vec2 p, uint32_t modifiers = 0) { step->handleMouseDown(p, modifiers); }
    void drag(vec2 p) { step->handleMouseDrag(p, 0); }
    void release(vec2 p) { step->handleMouseUp(p, 0); }
    const AM_MenuModel& choose(const char* path) { return vexa_test::chooseFromMenu(e, *step, at(0, 0), path); }

    Options options;
    vexa_test::EditorsEditor e;
    int32_t steps = -1, meter = -1, count = -1, mode = -1, waveMode = -1, waveVal = -1;
    Step* step = nullptr;
};

TEST(GenericStep, StepCountComesFromTheRecordOrTheCountTable) {
    struct Case {
        size_t bytes;
        bool numSteps, table;
        float count;
        int32_t shown;
        bool tableMode;
    };
    // Without a count port the record decides: 64 bytes give 16 steps, and 4096 bytes would give
    // 1024 but stop at 128. With the port, 12 is taken as it stands, while in table mode index 5
    // means 7 steps. Index 40 lies past the table's end and still shows 128.
    for (const Case& c : {Case{512, false, false, 0, 128, false}, Case{64, false, false, 0, 16, false},
                          Case{4096, false, false, 0, 128, false}, Case{512, true, false, 12, 12, false},
                          Case{512, true, true, 5, 7, true}, Case{512, true, true, 17, 128, true},
                          Case{512, true, true, 40, 128, true}}) {
        StepFixture f({c.bytes, c.numSteps, c.table, c.count});
        EXPECT_EQ(f.step->getNumSteps(), c.shown) << c.bytes << " bytes, count " << c.count;
        EXPECT_EQ(f.step->isTableMode(), c.tableMode) << c.bytes << " bytes, count " << c.count;
    }
    // In table mode the menu offers the table's counts, "2" (index 0) to "128" (index 17).
    StepFixture f({512, true, true, 5});
    const AM_MenuModel& menu = f.choose("128");
    const auto texts = vexa_test::menuTexts(menu.items);
    const auto two = std::find(texts.begin(), texts.end(), "2");
    // Must stop the test here, since the next check reads 18 entries starting at this iterator;
    // they have to stand in the menu without a gap.
    ASSERT_NE(two, texts.end());
    EXPECT_EQ(std::vector<std::string>(two, two + 18),
              (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "16", "24", "32", "48", "64", "96", "128"}));
    // The engine receives the index of the chosen count, not the count.
    EXPECT_EQ(f.e.engine.values[size_t(f.count)], 17.0f);
    EXPECT_EQ(f.step->getNumSteps(), 128);
}

TEST(GenericStep, ShapesFillAllValuesWithTheRepeatedPattern) {
    struct Case {
        const char* path;
        std::vector<float> first8;
    };
    const float s = std::sqrt(0.5f);
    // Expected values over 8 steps: Ramp is -1 + 2i/7, Sine is sin(2 pi i/8), Cosine is its
    // negated cosine, and Quadric is -1 + 2(i/7)^2, so step 5 gives -1 + 50/49 = 0.020408.
    for (const Case& c : {Case{"Shapes/Ramp", {-1, -5.f / 7, -3.f / 7, -1.f / 7, 1.f / 7, 3.f / 7, 5.f / 7, 1}},
                          Case{"Shapes/Triangle", {-1, -0.5f, 0, 0.5f, 1, 0.5f, 0, -0.5f}},
                          Case{"Shapes/Sine", {0, s, 1, s, 0, -s, -1, -s}},
                          Case{"Shapes/Cosine", {-1, -s, 0, s, 1, s, 0, -s}},
                          Case{"Shapes/Quadric", {-1, -0.959184f, -0.836735f, -0.632653f, -0.346939f, 0.020408f, 0.469388f, 1}}}) {
        StepFixture f({512, true, false, 8});
        f.choose(c.path);
        // Runs past the 8 steps in use: the command has to repeat the pattern through the whole
        // record, so that raising the count later uncovers more of the same shape.
        for (int32_t i = 0; i < 128; ++i)
            ASSERT_NEAR(f.engineStep(i), c.first8[size_t(i % 8)], 1e-5) << c.path << " step " << i;
    }
}

TEST(GenericStep, SpectralizeOfTheFirstHarmonicIsOneSinePeriodWithPeakOne) {
    // Index 6 of the count table is 8 steps. The command has to raise the count to 128 by itself,
    // which the checks after it confirm.
    StepFixture f({512, true, true, 6});
    std::vector<float> values(128, 0.0f);
    values[0] = 1.0f;
    f.setSteps(values);
    // The phase is random, so the seed is set right before the command to make the run repeatable.
    AM_EditorSupport::seedRuntimeRandom(7);
    f.choose("Shapes/Spectralize");
    EXPECT_EQ(f.step->getNumSteps(), 128);
    EXPECT_EQ(f.e.engine.values[size_t(f.count)], 17.0f);
    float peak = 0.0f;
    int32_t signChanges = 0;
    for (int32_t j = 0; j < 128; ++j) {
        // 32 steps are a quarter of the 128-step period, which turns a sine into its cosine. The
        // index wraps, so the last quarter is compared with the first. The tolerance leaves room
        // for a crest between two samples: it can be pi/128 away from the nearest, which lifts the
        // sum to about 1.0006 when the largest sample is 1.
        const float v = f.engineStep(j), quarter = f.engineStep((j + 32) % 128);
        peak = std::max(peak, std::fabs(v));
        // sin^2 + cos^2: the values are one sine period at some phase.
        EXPECT_NEAR(v * v + quarter * quarter, 1.0f, 2e-3) << j;
        // Counted around the end of the record as well, from step 127 to step 0, so one full
        // period gives exactly two changes whatever its phase.
        signChanges += (v < 0) != (f.engineStep((j + 1) % 128) < 0);
    }
    EXPECT_NEAR(peak, 1.0f, 1e-6);
    EXPECT_EQ(signChanges, 2);
    // The same seed gives the same phase.
    const std::vector<uint8_t> first = f.e.record(f.steps);
    // The first run replaced the harmonics with the wave, so they are written again before the
    // second. The count now stands at 128 instead of 8, and the result must still be the same.
    f.setSteps(values);
    AM_EditorSupport::seedRuntimeRandom(7);
    f.choose("Shapes/Spectralize");
    EXPECT_EQ(f.e.record(f.steps), first);
}

TEST(GenericStep, TransformationsOfTheMenu) {
    std::vector<float> start(128);
    for (int32_t i = 0; i < 128; ++i)
        start[size_t(i)] = std::sin(float(i) * 0.37f) * 0.93f;
    {  // Quantise 4 leaves 2 x 4 + 1 levels, on every value.
        // Only 16 steps are in use here, but all 128 values are checked, as this command is not
        // limited to the visible ones.
        StepFixture f;
        f.setSteps(start);
        f.choose("Quantise 4");
        for (int32_t i = 0; i < 128; ++i) {
            // Levels are quarters, so multiplied by 4 a quantised value must be a whole number:
            // 0.75 becomes 3.
            const float v = f.engineStep(i) * 4.0f;
            EXPECT_NEAR(v, std::round(v), 1e-5) << i;
        }
    }
    {  // Reverse and Straighten work on the first numSteps steps only.
        StepFixture f({512, true, false, 8});
        f.setSteps(start);
        f.choose("Reverse");
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ(f.engineStep(i), start[size_t(7 - i)]);
        // The first step past the count must be untouched.
        EXPECT_FLOAT_EQ(f.engineStep(8), start[8]);
        f.choose("Straighten");
        // Works on the reversed steps, so the line runs from start[7] at step 0 to start[0] at
        // step 7, in seven equal parts.
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_NEAR(f.engineStep(i), start[7] + float(i) * (start[0] - start[7]) / 7.0f, 1e-6);
    }
    {  // Normalize spreads the steps to -1..1; Make Unipolar to 0..1.
        StepFixture f({512, true, false, 4});
        // The lowest value 0.1 goes to -1 and the highest 0.5 to 1; 0.3 lies halfway and lands on
        // 0. Make Unipolar then starts from that result, not from these numbers.
        f.setSteps({0.1f, 0.3f, 0.2f, 0.5f});
        f.choose("Normalize");
        EXPECT_NEAR(f.engineStep(0), -1.0f, 1e-6);
        EXPECT_NEAR(f.engineStep(3), 1.0f, 1e-6);
        EXPECT_NEAR(f.engineStep(1), 0.0f, 1e-6);
        f.choose("Make Unipolar");
        EXPECT_NEAR(f.engineStep(0), 0.0f, 1e-6);
        EXPECT_NEAR(f.engineStep(3), 1.0f, 1e-6);
    }
}

TEST(GenericStep, SelectionCommandsMoveTheMarks) {
    struct Case {
        const char* path;
        std::vector<int32_t> before, after;
    };
    // Marks wrap around within the 8 steps: shifting right moves 7 to 0 and 0 to 1, shifting left
    // moves 0 to 7 and 7 to 6. Invert and the every-3rd choice also stop at step 7.
    for (const Case& c : {Case{"Selection/Shift Right", {0, 7}, {0, 1}}, Case{"Selection/Shift Left", {0, 7}, {6, 7}},
                          Case{"Selection/Invert", {0, 7}, {1, 2, 3, 4, 5, 6}},
                          Case{"Selection/Select every 3rd", {}, {0, 3, 6}}}) {
        StepFixture f({512, true, false, 8});
        f.step->setSelection(c.before);
        f.choose(c.path);
        std::vector<int32_t> marked;
        // Looks at all 128 indices, so a mark set beyond the 8 steps shows up as a difference.
        for (int32_t i = 0; i < 128; ++i)
            if (f.step->isSelected(i))
                marked.push_back(i);
        EXPECT_EQ(marked, c.after) << c.path;
        EXPECT_TRUE(f.step->isSelectionActive()) << c.path;
    }
    // Without a selection the first four entries are not offered.
    StepFixture f;
    const auto& menu = f.choose(nullptr);
    const auto* selection = vexa_test::findMenuEntry(menu.items, "Selection");
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(vexa_test::menuTexts(selection->children),
              (std::vector<std::string>{"Select every 2nd", "Select every 3rd", "Select every 4th"}));
}

TEST(GenericStep, DrawingChangesTheSelectedStepsOnly) {
    StepFixture f({512, true, false, 8});
    const std::vector<float> start{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    f.setSteps(start);
    f.step->setSelection({2});
    // Starts on step 5, which is not marked. Because drags follow, the selection stays, and of all
    // the steps passed only step 2 takes 0.9; the plain click further down behaves differently.
    f.press(f.at(5, 0.9f));
    for (int32_t i = 5; i >= 0; --i)
        f.drag(f.at(i, 0.9f));
    f.release(f.at(0, 0.9f));
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_NEAR(f.engineStep(i), i == 2 ? 0.9f : start[size_t(i)], 1e-5) << i;
    EXPECT_TRUE(f.step->isSelectionActive());
    // A click on an unmarked step drops the selection and changes nothing.
    f.press(f.at(6, -0.5f));
    f.release(f.at(6, -0.5f));
    EXPECT_FALSE(f.step->isSelectionActive());
    EXPECT_NEAR(f.engineStep(6), start[6], 1e-6);
    // A shift drag past the control's edge marks only valid steps.
    f.press(f.at(5, 0), AM_ViewControl::kShift);
    // Steps are 16 pixels wide here, so x 400 would be step 24; the marking has to end at step 7.
    f.drag(vec2{400, 40});
    f.release(vec2{400, 40});
    for (int32_t i = 0; i < 128; ++i)
        EXPECT_EQ(f.step->isSelected(i), i >= 5 && i < 8) << i;
}

TEST(GenericStep, DragsDrawInterpolateAndUseTheTools) {
    {  // A fast drag fills the steps it jumped over.
        StepFixture f({512, true, false, 8});
        f.press(f.at(1, -0.5f));
        // Jumps four steps in one event while the value rises by 1, so each step between must come
        // out 0.25 higher than the last. The tolerance of 0.02 is a little over half a pixel, one
        // pixel being 1/30.
        f.drag(f.at(5, 0.5f));
        f.release(f.at(5, 0.5f));
        for (int32_t i = 1; i <= 5; ++i)
            EXPECT_NEAR(f.engineStep(i), -0.5f + 0.25f * float(i - 1), 0.02f) << i;
        EXPECT_EQ(f.engineStep(0), 0.0f);
        EXPECT_EQ(f.engineStep(6), 0.0f);
    }
    {  // Alt-draw Fine without vertical movement truncates to hundredths.
        StepFixture f({512, true, false, 4});
        // The cut goes towards zero for both signs: 0.567 becomes 0.56 and -0.345 becomes -0.34.
        // It reaches all the steps, although only step 1 is pressed, and that step does not jump
        // to the pressed height 0.2.
        f.setSteps({0.567f, -0.345f, 0.999f, 0.0f});
        f.choose("Alt-Draw/Fine");
        // The tool is asked from the class, not from this editor: the choice is not tied to one
        // control, so it can carry over to editors made later.
        EXPECT_EQ(Step::altTool(), Step::kToolFine);
        f.press(f.at(1, 0.2f), AM_ViewControl::kAlt);
        f.release(f.at(1, 0.2f));
        EXPECT_NEAR(f.engineStep(0), 0.56f, 1e-6);
        EXPECT_NEAR(f.engineStep(1), -0.34f, 1e-6);
        EXPECT_NEAR(f.engineStep(2), 0.99f, 1e-6);
    }
    {  // The line tool draws a straight line from the press.
        StepFixture f({512, true, false, 8});
        f.press(f.at(0, -1.0f), AM_ViewControl::kControl);
        // From -1 to 1 over four steps is 0.5 a step, so step 2 lies on the centre line.
        f.drag(f.at(4, 1.0f));
        f.release(f.at(4, 1.0f));
        for (int32_t i = 0; i <= 4; ++i)
            EXPECT_NEAR(f.engineStep(i), -1.0f + 0.5f * float(i), 1e-5) << i;
    }
}

TEST(GenericStep, NarrowControlWithAnOversizedRecordStaysInItsSteps) {
    // 1024 bytes have room for 256 floats, of which only the first 128 are steps. The positions
    // below are given directly, because the helper at() expects bounds 70 high.
    StepFixture f({1024, false, false, 0, AM_Rect{0, 0, 100, 60}});
    ASSERT_EQ(f.step->getNumSteps(), 128);
    // Fills the unused half with a known pattern, so that a write past step 127 can be seen
    // afterwards.
    for (size_t i = 512; i < 1024; ++i)
        f.e.record(f.steps)[i] = uint8_t(i);
    f.e.hostSetsRecord(f.steps);
    // A drag along the top (y 5: value 1) from the left edge to beyond the right one.
    f.press(vec2{5.2f, 5});
    // 90 pixels for 128 steps: less than a pixel each.
    EXPECT_LT(f.step->getStepWidth(), 1.0f);
    // Three pixels are more than four steps at about 0.7 pixels each, so the editor must fill
    // those between two events. Going on to x 300 also tests positions far outside the control.
    for (float x = 5; x < 300; x += 3)
        f.drag(vec2{x, 5});
    f.release(vec2{300, 5});
    for (int32_t i = 0; i < 128; ++i)
        ASSERT_NEAR(f.engineStep(i), 1.0f, 1e-6) << i;
    for (size_t i = 512; i < 1024; ++i)
        ASSERT_EQ(f.e.record(f.steps)[i], uint8_t(i)) << i;
    ASSERT_FALSE(f.e.viewInterface->blocks.empty());
    // The last block handed on must carry the whole record, including the half that holds no
    // steps.
    EXPECT_EQ(f.e.viewInterface->blocks.back().second.size(), 1024u);
}

TEST(GenericStep, EachPressAndCommandIsOneUndoStepThatRestoresTheRecord) {
    StepFixture f({512, true, false, 8});
    std::vector<float> start(128);
    for (int32_t i = 0; i < 128; ++i)
        start[size_t(i)] = float(i % 7) * 0.1f - 0.3f;
    f.setSteps(start);
    const std::vector<uint8_t> before = f.e.record(f.steps);
    AM_ViewMan& vm = *f.e.viewMan;
    f.press(f.at(0, 0.8f));
    // Seven drags belong to the one press, so together they must make a single undo group.
    for (int32_t i = 1; i < 8; ++i)
        f.drag(f.at(i, 0.8f - 0.2f * float(i)));
    f.release(f.at(7, -0.6f));
    EXPECT_EQ(vm.getUndoStack().getGroupCount(), 1);
    const std::vector<uint8_t> drawn = f.e.record(f.steps);
    f.choose("Invert");
    EXPECT_EQ(vm.getUndoStack().getGroupCount(), 2);
    // A key press that moves a step counts as an edit of its own.
    f.step->keyChar(AM_ViewControl::kKeyUp, 0);
    EXPECT_EQ(vm.getUndoStack().getGroupCount(), 3);
    // Takes back the key and then Invert, which leaves the drawn state; the third undo takes back
    // the drawing.
    ASSERT_TRUE(vm.undo());
    ASSERT_TRUE(vm.undo());
    EXPECT_EQ(f.e.record(f.steps), drawn);
    ASSERT_TRUE(vm.undo());
    EXPECT_EQ(f.e.record(f.steps), before);
    EXPECT_NEAR(f.step->getSteps()[1], start[1], 1e-6);  // the control shows the restored record
    ASSERT_TRUE(vm.redo());
    EXPECT_EQ(f.e.record(f.steps), drawn);
    // A press that changes nothing leaves no step.
    const int32_t groups = vm.getUndoStack().getGroupCount();
    // With shift held the press only marks steps, so the record stays as it was.
    f.press(f.at(3, 0.0f), AM_ViewControl::kShift);
    f.release(f.at(3, 0.0f));
    EXPECT_EQ(vm.getUndoStack().getGroupCount(), groups);
}

TEST(GenericStep, KeysChooseAStepAndMoveItByOnePercent) {
    StepFixture f({512, true, false, 8});
    // Gives the keys a starting point: the hovered step is 3, and the right arrow moves on to 4.
    f.step->mouseEnter(f.at(3, 0));
    f.step->keyChar(AM_ViewControl::kKeyRight, 0);
    EXPECT_EQ(f.step->getHoverIndex(), 4);
    f.step->keyChar(AM_ViewControl::kKeyUp, 0);
    EXPECT_NEAR(f.engineStep(4), 0.01f, 1e-6);
    // Shift makes the key ten times finer: 0.01 - 0.001 = 0.009.
    f.step->keyChar(AM_ViewControl::kKeyDown, AM_ViewControl::kShift);
    EXPECT_NEAR(f.engineStep(4), 0.009f, 1e-6);
    EXPECT_STREQ(f.e.viewMan->getInfoLine(0).name, "Step Value");
    // The info line counts steps from 1 and shows per cent, so index 4 at 0.009 reads #5=0.90.
    EXPECT_STREQ(f.e.viewMan->getInfoLine(0).value, "#5=0.90");
}

TEST(GenericStep, CopyInOneEditorPastesInAnother) {
    StepFixture a({512, true, false, 4}), b({512, true, false, 16});
    // The fifth value lies past this editor's four steps. It must not be copied, which is why step
    // 4 of the other editor is expected to stay 0.
    a.setSteps({0.25f, -0.5f, 0.75f, -1.0f, 0.9f});
    a.choose("Copy");
    const auto& menu = b.choose("Paste");
    EXPECT_NE(vexa_test::findMenuEntry(menu.items, "Paste"), nullptr);
    const std::vector<float> expected{0.25f, -0.5f, 0.75f, -1.0f, 0.0f};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(b.engineStep(i), expected[size_t(i)]) << i;
}

TEST(GenericStep, WaveModeZeroIgnoresTheMouseAndTrailsSevenBars) {
    StepFixture f({512, true, false, 8});
    const int32_t waveMode = f.waveMode, waveVal = f.waveVal;
    f.step->connectParameterPort(Step::kMeter, f.info(f.meter));
    f.step->connectParameterPort(Step::kWaveMode, f.info(waveMode));
    f.step->connectParameterPort(Step::kWaveVal, f.info(waveVal));
    // Added with a maximum of 127; set to 1 so that the values 0 to 0.55 written below serve
    // directly as positions.
    f.e.engine.params[size_t(f.meter)].maxValue = 1.0f;
    AM_Colour dot("Dot", 0x2080FFFFu);
    f.step->setColour(&dot, Step::kDot);
    // The mode is stored in the engine without a message to the control; the tick is where the
    // editor picks it up, here and again near the end.
    f.step->timerTick();
    EXPECT_FALSE(f.step->areStepsShown());
    EXPECT_FALSE(f.step->handleMouseDown(f.at(2, 0.5f), 0));
    auto context = f.e.context();
    for (int32_t k = 0; k < 12; ++k) {
        f.e.engine.values[size_t(f.meter)] = 0.05f * float(k);
        f.step->timerTick();
        // Wipes the previous picture, so older bars can appear only if the control itself draws
        // its trail again.
        context->clear();
        f.step->draw(*context);
    }
    const auto trail = f.step->trailPositions();
    // After 12 ticks the trail holds the current position and seven older ones, those of k = 4 to
    // 11. The zero position of k = 0 has dropped out by then, so it cannot disturb a count that
    // skips zeros.
    EXPECT_EQ(std::count_if(trail.begin(), trail.end(), [](float x) { return x != 0.0f; }), 8);
    // Bars at x = 12.5 + position * 133 from y = 45 up to 45 - 0.8 * 32.5 = 19.
    auto alphaAt = [&](int32_t k) { return Editor::pixel(*context, int32_t(12.5f + 0.05f * float(k) * 133.0f), 30) >> 24; };
    EXPECT_EQ(alphaAt(11), 255u);
    // Older bars are fainter than newer ones.
    EXPECT_GT(alphaAt(10), alphaAt(4));
    EXPECT_GT(alphaAt(4), 0u);
    EXPECT_EQ(alphaAt(3), 0u);  // the eighth older bar has left the trail
    Editor::savePng(*context, "genericstep_wave");
    // Any other WaveMode value shows the steps and takes the mouse again.
    f.e.engine.values[size_t(waveMode)] = 1.0f;
    f.step->timerTick();
    EXPECT_TRUE(f.step->areStepsShown());
    EXPECT_TRUE(f.step->handleMouseDown(f.at(2, 0.5f), 0));
}

TEST(GenericStep, PropertiesAreClampedOrRefused) {
    StepFixture f;
    // Has to exist before the properties are read, since the message about the limit is looked up
    // in it.
    vexa_test::LogCapture log;
    EXPECT_TRUE(f.step->readProperty("line width", 0, "20"));
    EXPECT_EQ(f.step->getLineWidth(), 10.0f);
    EXPECT_NE(log.text().find("line width 20.00 is out of range, set to 10.00"), std::string::npos);
    // Below the range the value is raised to the lower limit, 3.
    EXPECT_TRUE(f.step->readProperty("dot size", 0, "1"));
    EXPECT_EQ(f.step->getDotSize(), 3.0f);
    EXPECT_TRUE(f.step->readProperty("dot shape", 0, "circle"));
    EXPECT_EQ(f.step->getDotShape(), 1);
    // An unknown word is refused and the shape set before stays; a number such as 7 below is
    // accepted, yet the shape still reads 1.
    EXPECT_FALSE(f.step->readProperty("dot shape", 0, "hexagon"));
    EXPECT_EQ(f.step->getDotShape(), 1);
    EXPECT_TRUE(f.step->readProperty("dot shape", 0, "7"));
    EXPECT_EQ(f.step->getDotShape(), 1);
}

// ---- drawing

struct DrawnSteps {
    // The mode, colours and steps must all be set before draw, since the picture is taken once,
    // here in the constructor. The colours are declared after f but are ready by the time this
    // body runs.
    explicit DrawnSteps(int32_t mode, float scale = 1.0f) : f({512, true, false, 8}) {
        f.e.hostSets(f.mode, float(mode));
        f.step->setColour(&background, Step::kBackground);
        f.step->setColour(&line, Step::kLine);
        f.step->setColour(&fill, Step::kFill);
        f.step->setColour(&dot, Step::kDot);
        // 16 pixels per step: step i spans x 15 + 16 i .. 31 + 16 i.
        f.setSteps({1.0f, -1.0f, 0.5f, -0.5f, 0.0f, 0.75f, -0.75f, 0.25f});
        context = f.e.context(160, 90, scale);
        f.step->draw(*context);
    }
    uint32_t at(float x, float y) const {
        // Points are given in unscaled coordinates, so the same checks hold at both scales: x 19.5
        // is pixel 19 at scale 1 and pixel 39 at scale 2. The mask drops the alpha byte, leaving
        // red, green and blue to compare.
        const float s = context->getScale();
        return Editor::pixel(*context, int32_t(x * s), int32_t(y * s)) & 0xFFFFFFu;
    }
    StepFixture f;
    AM_Colour background{"Background", 0x101010FFu}, line{"Line", 0xF0F0F0FFu}, fill{"Fill", 0x3060A0FFu}, dot{"Dot", 0xFF2020FFu};
    std::unique_ptr<AM_Context> context;
};

TEST(GenericStepDrawing, EachStepModeAtComputedPoints) {
    constexpr uint32_t kBackground = 0x101010, kLine = 0xF0F0F0, kFill = 0x3060A0;
    for (const float scale : {1.0f, 2.0f}) {
        {  // Bars: step 0 (value 1) is a bar from y 45 up to 15; step 1 (-1) down to 75.
            DrawnSteps d(2, scale);
            // The x values 23, 39 and 55 are the middles of steps 0, 1 and 2. Heights 25 and 65
            // lie 20 pixels above and below the centre line, inside a full bar of 30 but outside a
            // half one of 15.
            EXPECT_EQ(d.at(23, 25), kLine) << scale;
            EXPECT_EQ(d.at(23, 65), kBackground) << scale;
            EXPECT_EQ(d.at(39, 65), kLine) << scale;
            EXPECT_EQ(d.at(39, 25), kBackground) << scale;
            EXPECT_EQ(d.at(55, 25), kBackground) << scale;  // step 2 (0.5) reaches up to 30 only
            EXPECT_EQ(d.at(55, 35), kLine) << scale;
        }
        {  // Staircase: filled between the centre line and each level.
            DrawnSteps d(0, scale);
            EXPECT_EQ(d.at(23, 25), kFill) << scale;
            EXPECT_EQ(d.at(39, 65), kFill) << scale;
            EXPECT_EQ(d.at(39, 25), kBackground) << scale;
            EXPECT_EQ(d.at(23, 15.5f), kLine) << scale;  // the top edge of step 0
        }
        {  // Polyline: the line from step 0 (15, 15) to step 1 (31, 75) crosses x 19.5 at y 31.9
            // and x 27.5 at y 61.9; the fill lies between it and the centre line.
            DrawnSteps d(1, scale);
            EXPECT_EQ(d.at(19.5f, 40), kFill) << scale;
            EXPECT_EQ(d.at(19.5f, 25), kBackground) << scale;
            EXPECT_EQ(d.at(27.5f, 55), kFill) << scale;
            EXPECT_EQ(d.at(27.5f, 70), kBackground) << scale;
        }
    }
}

TEST(GenericStepDrawing, MatchesItsReference) {
    DrawnSteps d(0);
    d.f.e.hostSets(d.f.meter, 0);
    Editor::savePng(*d.context, "genericstep_staircase");
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*d.context), "editors", "genericstep_staircase"), "");
    // These two modes are only drawn and saved as pictures; the comparison above covers the
    // staircase alone.
    for (const int32_t mode : {1, 2}) {
        DrawnSteps other(mode);
        Editor::savePng(*other.context, "genericstep_mode" + std::to_string(mode));
    }
}

}  // namespace
