/*
 * These tests turn a knob with pointer and keys and check three things against each other: the
 * knob's value, the engine's value and the rendered pixels. One routine, dragUpAndRender, holds
 * the checks of the drag; it reaches its editor through the functions of a KnobRun, so the same
 * drag runs on the whole editor with the instrument and on a bare view with a fake engine. The
 * last test sends arrow keys through the whole editor and counts the gestures they produce.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "controls/AM_View_Knob.h"
#include "controls/ControlsFixture.h"
#include "gui/AM_AGG_ViewMan.h"
#include "guisupport/EditorHarness.h"

namespace {

using vexa_test::Editor;
using vexa_test::EditorHarness;

// The knob of src/controls in a whole editor, as the shipped plug-in registers it: a drag up
// reaches the engine and the next render draws the pointer where the new value puts it.
struct KnobRun {
    // The functions capture the calling test's locals by reference, so a KnobRun must not outlive
    // the test that fills it.
    std::function<AM_View_Knob*()> knob;
    std::function<void(float x, float y)> press, drag, release;
    std::function<float()> engineValue;
    std::function<uint32_t(int32_t x, int32_t y)> renderedPixel;  // 0xAARRGGBB after a render
};

// The pixel 60 % out along the pointer of a 60 px knob at (40, 40) without images.
std::pair<int32_t, int32_t> pointerPixel(const AM_View_Knob& knob) {
    // The angle runs clockwise from straight up, and the centre is 40 + 30 = 70. The radius is
    // 25.2, and 60 % of it is 15.12, so an angle of 0 gives (70, 54) and a quarter turn gives (85,
    // 70) after the fractions are cut off.
    const float radius = 30.0f - 4.8f, a = knob.pointerAngle();
    return {int32_t(70.0f + std::sin(a) * radius * 0.6f), int32_t(70.0f - std::cos(a) * radius * 0.6f)};
}

// Only alpha, blue and green are tested, and red is ignored: 0xFFC8C8C8 passes, as 255 is above
// 200 and 200 above 180.
bool light(uint32_t argb) { return (argb >> 24) > 200 && (argb & 0xFF) > 180 && (argb >> 8 & 0xFF) > 180; }

// A failed ASSERT leaves only this routine, not the test that called it. The knob must start with
// room above it, since the value has to rise.
void dragUpAndRender(const KnobRun& run, const char* engine) {
    AM_View_Knob* knob = run.knob();
    ASSERT_NE(knob, nullptr) << engine;
    const float before = run.engineValue();
    const auto [bx, by] = pointerPixel(*knob);
    EXPECT_TRUE(light(run.renderedPixel(bx, by))) << engine << ": the pointer before the drag";
    run.press(70, 70);
    run.drag(70, 50);
    run.drag(70, 20);
    run.release(70, 20);
    EXPECT_GT(run.engineValue(), before) << engine;
    // The allowance is a thousandth of the value plus 0.001, so it does not shrink to nothing near
    // zero: at 100 it is 0.101.
    EXPECT_NEAR(knob->getValue(), run.engineValue(), std::fabs(run.engineValue()) * 1e-3f + 1e-3f) << engine;
    const auto [ax, ay] = pointerPixel(*knob);
    // The two sample points must lie apart, or the last check would look for darkness where the
    // pointer now stands.
    ASSERT_GT(std::abs(ax - bx) + std::abs(ay - by), 4) << engine << ": the pointer turned";
    EXPECT_TRUE(light(run.renderedPixel(ax, ay))) << engine << ": the pointer after the drag";
    EXPECT_FALSE(light(run.renderedPixel(bx, by))) << engine << ": nothing left where it was";
}

TEST(KnobInTheEditor, ADragReachesTheRealInstrumentAndTheNextRender) {
    EditorHarness::Options options;
    options.controlTypes = true;
    // The knob's bounds must stay 40 40 60 60, as pointerPixel computes with that place and size.
    EditorHarness editor(
        "CONTROL type='Pane' name='Root' bounds='0 0 200 150'\n"
        "CONTROL type='Knob' name='Cutoff' parent='Root' bounds='40 40 60 60'\n"
        "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n",
        options);
    editor.tick();
    KnobRun run;
    run.knob = [&] { return editor.find<AM_View_Knob>("Cutoff"); };
    run.press = [&](float x, float y) { editor.press(x, y); };
    run.drag = [&](float x, float y) { editor.drag(x, y); };
    run.release = [&](float x, float y) { editor.release(x, y); };
    run.engineValue = [&] { return editor.engineValue("VCF1", "Cut"); };
    run.renderedPixel = [&](int32_t x, int32_t y) {
        // The tick comes first so that the pixels belong to the current value. They are stored row
        // by row: in a window 200 wide, (70, 54) is at 54 * 200 + 70 = 10870.
        editor.tick();
        return editor.screen()[size_t(y) * size_t(editor.window().getWidth()) + size_t(x)];
    };
    // Start low so that the drag has room.
    const int32_t cut = editor.offline().parameterIndex("VCF1", "Cut");
    ASSERT_GE(cut, 0);
    const ParamInfo* info = editor.viewInterface().getParamInfo(cut, false);
    ASSERT_NE(info, nullptr);
    // A tenth of the way up, a range of 0 to 100 gives 10. The ticks that follow are needed before
    // the run, because dragUpAndRender reads the pointer's angle before its first render.
    editor.offline().engine().setParameterValue(cut, info->minValue + (info->maxValue - info->minValue) * 0.1f, 0);
    editor.tick(2);
    dragUpAndRender(run, "the instrument");
}

TEST(KnobInTheEditor, TheSameDragThroughTheFakeEngine) {
    Editor e;
    const int32_t m = e.engine.addModule("VCF1");
    // The value 10 in the range 0 to 100 is the same tenth of the range at which the instrument's
    // knob starts.
    const int32_t id = e.engine.addParameter(m, "Cut", 1, 0, 100, 10);
    e.start(200, 150);
    auto* knob = e.addAs<AM_View_Knob>("Knob", AM_Rect{40, 40, 60, 60});
    knob->connectParameterPort(0, e.viewInterface->getParamInfo(id, false));
    KnobRun run;
    run.knob = [&] { return knob; };
    // The events go straight to the knob here, so unlike the whole editor no search for the
    // control under the pointer is involved.
    run.press = [&](float x, float y) { knob->handleMouseDown(vec2{x, y}, 0); };
    run.drag = [&](float x, float y) { knob->handleMouseDrag(vec2{x, y}, 0); };
    run.release = [&](float x, float y) { knob->handleMouseUp(vec2{x, y}, 0); };
    run.engineValue = [&] { return e.engine.values[size_t(id)]; };
    run.renderedPixel = [&](int32_t x, int32_t y) {
        auto context = e.context(200, 150);
        e.viewMan->drawArea(*context, AM_Rect{0, 0, 200, 150});
        return Editor::pixel(*context, x, y);
    };
    dragUpAndRender(run, "the fake engine");
}

TEST(KnobInTheEditor, AfterAClickTheArrowKeysStepTheKnobOneGestureEach) {
    EditorHarness::Options options;
    options.controlTypes = true;
    EditorHarness editor(
        "CONTROL type='Pane' name='Root' bounds='0 0 200 150'\n"
        "CONTROL type='Knob' name='Cutoff' parent='Root' bounds='40 40 60 60'\n"
        "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n",
        options);
    editor.tick();
    auto* knob = editor.find<AM_View_Knob>("Cutoff");
    ASSERT_NE(knob, nullptr);
    const int32_t cut = editor.offline().parameterIndex("VCF1", "Cut");
    // The keys below are sent to the editor and not to the knob, so the click has to come first.
    // The value is read after the release, which keeps any effect of the click out of the
    // comparison.
    editor.press(70, 70);
    editor.release(70, 70);
    const float before = knob->getValue();
    const size_t gestures = editor.viewInterface().gestures.size();
    editor.key(AM_ViewControl::kKeyUp);
    EXPECT_NEAR(knob->getValue(), before + knob->getMouseStep(), 1e-3f);
    EXPECT_EQ(editor.viewInterface().gestures.size(), gestures + 2) << "one begin and one end";
    // Right adds a step and Down takes one off, so the sum stays one step above the start. This
    // needs two steps of room below the maximum.
    editor.key(AM_ViewControl::kKeyRight);
    editor.key(AM_ViewControl::kKeyDown);
    EXPECT_NEAR(knob->getValue(), before + knob->getMouseStep(), 1e-3f);
    // Equal counts of the two kinds mean that no gesture on this parameter is left open.
    EXPECT_EQ(editor.viewInterface().countGestures(cut, 1), editor.viewInterface().countGestures(cut, 0));
    EXPECT_NEAR(editor.engineValue("VCF1", "Cut"), knob->getValue(), std::fabs(knob->getValue()) * 1e-3f + 1e-3f);
}

}  // namespace
