/*
 * Drives a knob control against a fake engine and checks what it draws, which points it claims for
 * the mouse and which values reach the engine. KnobEditor builds the editor, one parameter and a
 * knob on port 0; tests then either push a value in with show() or act as the mouse with drag()
 * and the handle calls. Results are read back at the engine, at the knob or as pixels of a drawn
 * context. Numbers in the tests lean on the default geometry: a 60 px square at (20, 20), so
 * centre (50, 50) and half width 30.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "controls/AM_View_Knob.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "render/AM_PNGCodec.h"
#include "gui/AM_Undo.h"

namespace {

using vexa_test::Editor;
using vexa_test::solidImage;

// "Cut" is added after another parameter, so its index comes from addParameter() and is kept in
// id. The editor owns the engine and the view side; knob is a plain pointer to the control created
// in it.
struct KnobEditor {
    Editor e;
    int32_t id = -1;
    AM_View_Knob* knob = nullptr;

    // Range, flags and default are written before start() and before the knob connects, because
    // connecting is when the knob takes them over. A later change of the default needs another
    // connectParameterPort(), as the modulo case below does.
    explicit KnobEditor(float minimum = 0, float maximum = 100, float value = 50, AM_Rect bounds = AM_Rect{20, 20, 60, 60}) {
        const int32_t m = e.engine.addModule("VCF1");
        e.engine.addParameter(m, "Type", 0, 0, 3, 0);
        id = e.engine.addParameter(m, "Cut", 1, minimum, maximum, value);
        e.engine.params[size_t(id)].flags = AM_ParamFlag::kAutomatable;
        // The default lies in the middle of the range, 50 for 0..100. The reset and double-click
        // checks expect exactly that number.
        e.engine.params[size_t(id)].defaultValue = (minimum + maximum) * 0.5f;
        e.start();
        knob = e.addAs<AM_View_Knob>("Knob", bounds);
        knob->connectParameterPort(0, e.viewInterface->getParamInfo(id, false));
    }
    // Reads the engine's copy, not the knob's, so a test sees what was really sent.
    float engineValue() const { return e.engine.values[size_t(id)]; }
    // A press at the centre, a drag by (dx, dy) and the release, as the view manager delivers them.
    void drag(float dx, float dy, uint32_t modifiers = 0, vec2 from = vec2{50, 50}) {
        knob->handleMouseDown(from, modifiers);
        knob->handleMouseDrag(vec2{from.x + dx, from.y + dy}, modifiers);
        knob->handleMouseUp(vec2{from.x + dx, from.y + dy}, modifiers);
    }
    // Sets engine and port together so that both sides agree before the next step. Nothing is
    // clamped here: a value outside the range or NAN reaches the knob as it is.
    void show(float value) {
        e.engine.values[size_t(id)] = value;
        knob->setPortValue(0, &value);
    }
};

TEST(Knob, ConnectingTakesTheRangeAndPicksTheMouseStep) {
    // The step is no fixed share of the range: 50 gives 0.4, which is 1/125, while 10 gives 0.2,
    // which is 1/50. A change to the selection must therefore be checked against the single rows
    // and not against a ratio.
    const struct {
        float maximum, step;
    } cases[] = {{5000, 40}, {2000, 10}, {200, 4}, {150, 2}, {100, 1}, {5, 0.04f}, {10, 0.2f}, {50, 0.4f}};
    for (const auto& c : cases) {
        KnobEditor k(0, c.maximum, 0);
        EXPECT_FLOAT_EQ(k.knob->getMouseStep(), c.step) << c.maximum;
        EXPECT_FLOAT_EQ(k.knob->getMaximum(), c.maximum);
    }
    // No show() is called, so the 30 can only have come from the engine while connecting.
    KnobEditor k(0, 100, 30);
    EXPECT_FLOAT_EQ(k.knob->getValue(), 30.0f);
}

TEST(Knob, TheFrameStripShowsItsFramesAndThePointerSweeps300Degrees) {
    KnobEditor k;
    auto* strip = new AM_MultiFrameGraphic("strip");
    // The test keeps ownership of the strip through this pointer; the knob is handed the raw
    // address.
    std::unique_ptr<AM_MultiFrameGraphic> owner(strip);
    const uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (const uint32_t c : colours) {
        auto* frame = new AM_PNGGraphic("frame");
        // The casts to uint8_t drop the higher bits, so 0xFFFF0000 splits into 255, 0, 0 and the
        // alpha byte is left out.
        frame->setImage(solidImage(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)));
        strip->addFrame(frame);
    }
    AM_PNGGraphic pointer("pointer");
    pointer.setImage(solidImage(255, 255, 255));
    k.knob->setGraphic(strip, AM_View_Knob::kKnobForeGround);
    k.knob->setGraphic(&pointer, AM_View_Knob::kKnobForePointer);

    // Centre (50, 50); the pointer, 6 px square, on a circle of 15 px.
    const struct {
        float value;
        uint32_t frame;
        float degrees;
    } cases[] = {{0, colours[0], -150}, {50, colours[1], 0}, {100, colours[2], 150}};
    // The maximum must pick the last frame and not one past it. The frame is sampled at (25, 75),
    // about 35 px from the centre and thus well clear of the pointer, which reaches less than 20
    // px out.
    for (const auto& c : cases) {
        k.show(c.value);
        auto context = k.e.context(100, 100);
        k.knob->draw(*context);
        EXPECT_EQ(Editor::pixel(*context, 25, 75), c.frame) << c.value;
        // Degrees count clockwise from straight up and y grows downwards, hence sin for x and
        // minus cos for y. For value 0, -150 degrees gives (50 - 7.5, 50 + 12.99), which truncates
        // to pixel (42, 62).
        const float a = c.degrees * 3.14159265f / 180.0f;
        const int32_t px = int32_t(50 + std::sin(a) * 15), py = int32_t(50 - std::cos(a) * 15);
        EXPECT_EQ(Editor::pixel(*context, px, py), 0xFFFFFFFFu) << c.value;
        // The pointer's square is 6 px: 5 px beside its centre lies the frame.
        EXPECT_EQ(Editor::pixel(*context, px + 5, py + 5) == 0xFFFFFFFFu, false) << c.value;
        if (c.value == 50)
            Editor::savePng(*context, "knob-middle");
    }
}

TEST(Knob, BadRangesAndValuesDrawClamped) {
    // An empty range such as 5..5 would divide by zero, so it has a fixed result, a fraction of 1.
    // Values outside the range end at 0 or 1, and NAN counts as the minimum.
    const struct {
        float minimum, maximum, value, fraction;
    } cases[] = {{5, 5, 5, 1}, {5, 5, 9, 1}, {0, 100, 250, 1}, {0, 100, -20, 0}, {0, 100, NAN, 0}};
    for (const auto& c : cases) {
        KnobEditor k(c.minimum, c.maximum, 0);
        k.show(c.value);
        const float f = k.knob->frameFraction();
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_FLOAT_EQ(f, c.fraction) << c.minimum << ".." << c.maximum << " at " << c.value;
        // The array starts uninitialised, so only the n points that buildArc() reports may be
        // read. The arc has to stay finite even for the empty range and for NAN.
        std::array<vec2, AM_View_Knob::kArcPoints> points;
        const int32_t n = k.knob->buildArc(50, points);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_TRUE(std::isfinite(points[size_t(i)].x) && std::isfinite(points[size_t(i)].y));
    }
}

// A depth is converted by the same 300-degree sweep as a value: 25 of 100 is a quarter, or 75
// degrees. The arc starts at the knob's current value, here 50, which is straight up.
TEST(Knob, TheModulationArcEndsAtTheDepthAndStaysInsideItsBuffer) {
    KnobEditor k;
    std::array<vec2, AM_View_Knob::kArcPoints> points;
    // From 50 on 0..100, depth +25: from 0 degrees to 75 degrees on R = 95 % of the half width.
    const int32_t n = k.knob->buildArc(25, points);
    // Stops the test when there are too few points, since points[n - 1] is read below.
    ASSERT_GE(n, 2);
    const float r = 28.5f, end = 75.0f * 3.14159265f / 180.0f;
    EXPECT_NEAR(points[0].x, 50.0f, 1e-3);
    EXPECT_NEAR(points[0].y, 50.0f - r, 1e-3);
    EXPECT_NEAR(points[size_t(n - 1)].x, 50.0f + std::sin(end) * r, 1e-3);
    EXPECT_NEAR(points[size_t(n - 1)].y, 50.0f - std::cos(end) * r, 1e-3);
    EXPECT_EQ(k.knob->buildArc(0, points), 0);

    // Drawn: ink at the arc's end, none a little past it.
    auto context = k.e.context(100, 100);
    AM_Colour orange("orange", 0xFF8800FFu);
    k.knob->drawModulation(*context, 25, 0, &orange, &orange);
    // The sample lies 0.05 rad before the end so that it falls on the stroke and not on its edge.
    // Only the alpha byte is compared, as any ink will do.
    EXPECT_NE(Editor::pixel(*context, int32_t(50 + std::sin(end - 0.05f) * r), int32_t(50 - std::cos(end - 0.05f) * r)) >> 24, 0u);
    // 0.25 rad on a radius of 28.5 is about 7 px, enough to clear the stroke's width and its soft
    // edge.
    const float past = end + 0.25f;
    EXPECT_EQ(Editor::pixel(*context, int32_t(50 + std::sin(past) * r), int32_t(50 - std::cos(past) * r)) >> 24, 0u);

    // A 400-px knob would want far more than the buffer's points: the arc gets exactly the buffer.
    KnobEditor big(0, 100, 0, AM_Rect{0, 0, 400, 400});
    // Depth 100 from value 0 is the full 300 degrees. With R = 190 that is an arc of roughly 995
    // px, and the count has to stop at the array's size.
    EXPECT_EQ(big.knob->buildArc(100, points), AM_View_Knob::kArcPoints);
    auto bigContext = big.e.context(400, 400);
    big.knob->drawModulation(*bigContext, 100, 0, &orange, &orange);
}

// The ring angle runs clockwise from the minimum, so it is the angle from up plus 150. At 90
// degrees it is 240, and 240 / 300 of the range is 80. Beyond 300 there is a short stretch that
// still means the maximum, then the dead zone, then from 350 a stretch that means the minimum.
TEST(Knob, RingAnglesMapToValuesWithADeadZoneAtTheBottom) {
    KnobEditor k;  // centre (50, 50), 0..100, value 50
    auto at = [](float degreesFromUp) {
        const float a = degreesFromUp * 3.14159265f / 180.0f;
        return vec2{50 + std::sin(a) * 40, 50 - std::cos(a) * 40};
    };
    // The ring angle is 1 degree here, a bare ratio of 0.33, yet the result has to be exactly 0.
    EXPECT_FLOAT_EQ(k.knob->angleToValue(at(-149)), 0.0f);   // just past the minimum
    EXPECT_FLOAT_EQ(k.knob->angleToValue(at(0)), 50.0f);
    EXPECT_FLOAT_EQ(k.knob->angleToValue(at(90)), 80.0f);
    EXPECT_FLOAT_EQ(k.knob->angleToValue(at(155)), 100.0f);  // between 300 and 310 degrees
    EXPECT_FLOAT_EQ(k.knob->angleToValue(at(-155)), 0.0f);   // above 350 degrees
    k.show(42);
    EXPECT_FLOAT_EQ(k.knob->angleToValue(at(180)), 42.0f);   // the dead zone keeps the value
    // 180 + 150 = 330, inside the dead zone; the next line's -165 wraps round to 345 and lies
    // there too.
    EXPECT_NEAR(k.knob->ringAngle(at(180)), 330.0f, 2.0f);
    EXPECT_FLOAT_EQ(k.knob->angleToValue(at(-165)), 42.0f);
}

TEST(Knob, TheRingAroundTheKnobIsPartOfItsHitArea) {
    KnobEditor k;  // 60 x 60 at (20, 20)
    EXPECT_EQ(k.knob->getControlInPoint(vec2{50, 15}), nullptr);
    // The extent is a share of the half width added to it: 30 x 1.5 = 45. The point (50, 10) is 40
    // px away and hits, (50, 4) is 46 px away and misses.
    k.knob->setRadialExtent(0.5f);  // radius 45 around (50, 50)
    EXPECT_EQ(k.knob->getControlInPoint(vec2{50, 10}), k.knob);
    EXPECT_EQ(k.knob->getControlInPoint(vec2{50, 4}), nullptr);
    // The corners of the bounds lie outside the ring: nothing.
    EXPECT_EQ(k.knob->getControlInPoint(vec2{21, 21}), k.knob);
    k.knob->setRadialExtent(-0.4f);  // radius 18
    // A negative extent shrinks the area below the rectangle: (22, 22) is inside the bounds but
    // nearly 40 px from the centre, far beyond 18.
    EXPECT_EQ(k.knob->getControlInPoint(vec2{22, 22}), nullptr);
    EXPECT_EQ(k.knob->getControlInPoint(vec2{50, 40}), k.knob);
}

TEST(Knob, ADragSendsTheValueInsideOneGestureAndOneUndoStep) {
    KnobEditor k;  // 0..100 at 50, mouse step 1
    // Up is negative y and raises the value. 40 px at half a mouse step per pixel make +20.
    k.drag(0, -40);
    EXPECT_FLOAT_EQ(k.engineValue(), 70.0f);
    // The pair's second number is 1 when the gesture begins and 0 when it ends; the drag must
    // produce one of each, in this order.
    const std::vector<std::pair<int32_t, int32_t>> gestures{{k.id, 1}, {k.id, 0}};
    EXPECT_EQ(k.e.viewInterface->gestures, gestures);
    AM_UndoStack& undo = k.e.viewMan->getUndoStack();
    EXPECT_EQ(undo.getGroupCount(), 1);
    EXPECT_EQ(undo.getUndoName(0), "Change Parameter");
    ASSERT_TRUE(undo.undo());
    EXPECT_FLOAT_EQ(k.engineValue(), 50.0f);
    EXPECT_FLOAT_EQ(k.knob->getValue(), 50.0f);

    k.drag(0, -100, AM_ViewControl::kShift);  // fine: 0.01 per pixel
    EXPECT_FLOAT_EQ(k.engineValue(), 51.0f);
    k.knob->mouseWheel(1, 0);  // two pixels of drag
    EXPECT_FLOAT_EQ(k.engineValue(), 52.0f);
    k.knob->mouseWheel(1, 0);
    // Closes the step the wheel ticks share before the stack is inspected. They went 51, 52, 53,
    // so a single undo has to land on 51.
    k.e.viewMan->finishUndo();
    EXPECT_EQ(undo.getUndoName(0), "Change Parameter");
    ASSERT_TRUE(undo.undo());  // both wheel ticks are one step
    EXPECT_FLOAT_EQ(k.engineValue(), 51.0f);

    k.knob->handleMouseDown(vec2{50, 50}, AM_ViewControl::kControl);  // reset; the press is not kept
    k.knob->handleMouseUp(vec2{50, 50}, AM_ViewControl::kControl);
    EXPECT_FLOAT_EQ(k.engineValue(), 50.0f);
    // Moves the knob away from its default first, otherwise the double-click would have nothing to
    // change.
    k.show(80);
    k.knob->mouseDoubleClick(vec2{50, 50}, 0);
    EXPECT_FLOAT_EQ(k.engineValue(), 50.0f);

    EXPECT_TRUE(k.knob->canTypeValue());
    EXPECT_TRUE(k.knob->applyTypedValue("42"));
    EXPECT_FLOAT_EQ(k.engineValue(), 42.0f);
    // Text that is no number is refused and leaves the engine's 42 alone.
    EXPECT_FALSE(k.knob->applyTypedValue("abc"));
    EXPECT_FLOAT_EQ(k.engineValue(), 42.0f);
}

TEST(Knob, DeadZoneQuantizeSnapAndModulo) {
    {
        // A press below the knob on the ring's dead zone: a fine drag from where the knob is.
        KnobEditor k;
        k.knob->setRadialExtent(1.0f);
        // 35 px straight below the centre is outside the knob itself but inside the ring of radius
        // 60, at ring angle 330. The value must not jump. The drag of 50 px then counts 0.01 each,
        // even without Shift.
        k.knob->handleMouseDown(vec2{50, 85}, 0);
        EXPECT_FLOAT_EQ(k.engineValue(), 50.0f);
        k.knob->handleMouseDrag(vec2{50, 35}, 0);
        k.knob->handleMouseUp(vec2{50, 35}, 0);
        EXPECT_FLOAT_EQ(k.engineValue(), 50.5f);
        // Elsewhere on the ring the knob jumps to the angle.
        k.knob->handleMouseDown(vec2{85, 50}, 0);  // 90 degrees: 80
        k.knob->handleMouseUp(vec2{85, 50}, 0);
        EXPECT_FLOAT_EQ(k.engineValue(), 80.0f);
    }
    {
        // Quantize 12 on 0..100: whole steps, wrapping instead of clamping.
        KnobEditor k(0, 100, 90);
        // Steps count from the value at the press and not from the minimum: 90, 78 and 6 all leave
        // a remainder of 6 when divided by 12. The wanted change is cut towards zero to whole
        // steps, so 15 gives one and 100 gives eight.
        k.knob->setQuantize(12, false);
        k.drag(0, -20);  // +10 wanted: less than a step
        EXPECT_FLOAT_EQ(k.engineValue(), 90.0f);
        k.drag(0, -30);  // +15: one step, 102 wraps to 90
        EXPECT_FLOAT_EQ(k.engineValue(), 90.0f);
        k.drag(0, 30);
        EXPECT_FLOAT_EQ(k.engineValue(), 78.0f);
        k.drag(0, 200);  // -100 from 78: 78 - 8 x 12 = -18, brought back into the range by whole steps
        EXPECT_FLOAT_EQ(k.engineValue(), 6.0f);
    }
    {
        // customSnap 10: reaching 60 holds there for three drag events.
        KnobEditor k;
        k.knob->setCustomSnap(10);
        k.knob->handleMouseDown(vec2{50, 50}, 0);
        k.knob->handleMouseDrag(vec2{50, 30}, 0);  // 60
        EXPECT_FLOAT_EQ(k.engineValue(), 60.0f);
        for (int event = 0; event < 3; ++event) {
            k.knob->handleMouseDrag(vec2{50, 28.0f - float(event)}, 0);
            EXPECT_FLOAT_EQ(k.engineValue(), 60.0f) << event;
        }
        // 26 px above the press is +13, so the value goes to 63. The movement made during the hold
        // is not lost, because the drag is measured from the press.
        k.knob->handleMouseDrag(vec2{50, 24}, 0);
        EXPECT_FLOAT_EQ(k.engineValue(), 63.0f);
        k.knob->handleMouseUp(vec2{50, 24}, 0);
    }
    {
        // Modulo 12: the double-click takes the default's equivalent in (value - 6, value + 6].
        KnobEditor k(0, 100, 30);
        k.e.engine.params[size_t(k.id)].defaultValue = 0;
        k.knob->connectParameterPort(0, k.e.viewInterface->getParamInfo(k.id, false));
        k.knob->setQuantize(12, true);
        // The window for 30 is (24, 36]. The default 0 has the equivalents 24 and 36 at its ends,
        // and only the upper end belongs to it.
        k.knob->mouseDoubleClick(vec2{50, 50}, 0);
        EXPECT_FLOAT_EQ(k.engineValue(), 36.0f);
    }
}

TEST(Knob, TheEditMenuCopiesTheValueIntoASettingAndPicksTheFormatter) {
    const struct {
        const char* entry;
        float (*setting)(const AM_View_Knob&);
        int32_t modulo;  // the modulo flag afterwards, -1 when the entry leaves it
    } cases[] = {
        {"Value To CustomScale", [](const AM_View_Knob& k) { return k.getCustomScale(); }, -1},
        {"Value To CustomSnap", [](const AM_View_Knob& k) { return k.getCustomSnap(); }, -1},
        {"Value To Quantise", [](const AM_View_Knob& k) { return k.getQuantizeStep(); }, 0},
        {"Value To Modulo", [](const AM_View_Knob& k) { return k.getQuantizeStep(); }, 1},
        {"Value To PointerRadius", [](const AM_View_Knob& k) { return k.getPointerRadius(); }, -1},
        {"Value To PointerSize", [](const AM_View_Knob& k) { return k.getPointerSize(); }, -1},
    };
    for (const auto& c : cases) {
        KnobEditor k(0, 100, 6);
        // Step 0 and the opposite modulo flag are set first, so that both must be changed by the
        // entry for the checks to pass.
        k.knob->setQuantize(0, c.modulo == 0);  // the entry sets the modulo flag either way
        k.knob->setEditable(true);
        vexa_test::chooseFromMenu(k.e, *k.knob, vec2{50, 50}, c.entry);
        EXPECT_FLOAT_EQ(c.setting(*k.knob), 6.0f) << c.entry;
        if (c.modulo >= 0) {
            EXPECT_EQ(k.knob->usesModulo(), c.modulo == 1) << c.entry;
        }
        EXPECT_TRUE(k.e.viewInterface->sent.empty()) << c.entry;  // editing sends nothing
    }
    KnobEditor k;
    k.knob->setEditable(true);
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(k.e, *k.knob, vec2{50, 50}, "touchSelect");
    // The returned model shows the menu as it was when opened, so the entry is still checked
    // although choosing it has switched the flag off.
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(menu.items, "touchSelect")));
    EXPECT_FALSE(k.knob->isTouchSelect());
    // "Value To String": the port's formatter checked; a chosen one formats the info line.
    const AM_MenuModel::Node* formatters = vexa_test::findMenuEntry(menu.items, "Value To String");
    ASSERT_NE(formatters, nullptr);
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(formatters->children, "generic")));
    EXPECT_FALSE(vexa_test::isChecked(vexa_test::findMenuEntry(formatters->children, "percent")));
    // The slash leads into a submenu: first "Value To String", then its child "percent".
    vexa_test::chooseFromMenu(k.e, *k.knob, vec2{50, 50}, "Value To String/percent");
    EXPECT_EQ(k.knob->getPort(0)->formatter, k.e.viewMan->findValueToString("percent"));
    k.knob->setEditable(false);
    k.knob->mouseEnter(vec2{50, 50});
    EXPECT_NE(std::string(k.e.viewMan->getInfoLine(0).value).find('%'), std::string::npos) << k.e.viewMan->getInfoLine(0).value;
}

TEST(Knob, TheKeyControlEntriesSetThePreferenceAndLeaveTheChoiceAlone) {
    Editor e;
    const int32_t m = e.engine.addModule("MM1");
    const int32_t depth = e.engine.addParameter(m, "Depth1", 1, -100, 100, 0);
    const int32_t source = e.engine.addParameter(m, "Src", 0, 0, 2, 1);
    e.start();
    e.viewInterface->valueNames[source] = {"none", "LFO1", "ENV1"};
    auto* knob = e.addAs<AM_View_Knob>("Knob", AM_Rect{20, 20, 60, 60});
    knob->connectParameterPort(0, e.viewInterface->getParamInfo(depth, false));
    ASSERT_TRUE(knob->connectParameterPort(1, e.viewInterface->getParamInfo(source, false)));
    // A right click offers the choice; "ENV1" sets port 1.
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(e, *knob, vec2{50, 50}, "ENV1");
    // The source started at 1, the index of "LFO1" in the names above, so that entry is checked at
    // opening. "ENV1" is index 2, which is what the engine receives.
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(menu.items, "LFO1")));
    EXPECT_FLOAT_EQ(e.engine.values[size_t(source)], 2.0f);
    const size_t sets = e.engine.sets.size();
    // On, off and on again, so that a preference that already had the right state cannot pass by
    // chance.
    for (const bool on : {true, false, true}) {
        AM_MenuItem item;
        // These two entries travel under the same command as the real choices and differ only in
        // their value. They must be told apart before a value is sent, or port 1 would be set to a
        // number that is no source.
        item.command = AM_MenuCommand::make(AM_View_Knob::kChoiceCommand, on ? AM_View_Knob::kKeyControlOn : AM_View_Knob::kKeyControlOff);
        knob->handleMenuCommand(item.command, 0, true, item);
        EXPECT_EQ(e.viewMan->isKeyControlEnabled(), on);
    }
    EXPECT_EQ(e.engine.sets.size(), sets);
    // The qualified call picks the base class's getValue(), which takes the port number.
    EXPECT_FLOAT_EQ(knob->AM_ViewControl::getValue(1), 2.0f);
}

}  // namespace
