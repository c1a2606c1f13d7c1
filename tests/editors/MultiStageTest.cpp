/*
 * Drives an envelope editor with simulated mouse, key, menu and message input and checks what
 * reaches the engine's record, the editor's own state and the drawn pixels. Data goes both ways: a
 * test writes fields into the engine's bytes and then lets the host announce them, while a gesture
 * on the stage changes those bytes, which the fixture's engine() reads back. The fixture adds its
 * two records before the editor starts and fills them before it connects them to ports 0 and 1.
 * Pointer positions are computed from envelope time and value, which ties them to the starting
 * zoom and scroll.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editors/AM_View_MultiStage.h"
#include "editors/EditorsFixture.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_Colour.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using Stage = AM_View_MultiStage;
using Record = AM_View_MultiStage::Record;

// An editor of 330 x 128 at (0, 0): the inner area is 320 x 100 from (5, 12), so that with the
// zoom of 16 time units one unit is 20 pixels: time t at x 5 + 20 t, value v at y 112 - 100 v.
struct StageFixture {
    // A size below kRecordSize gives a truncated first record. The copy is cut to that size so it
    // does not run past the end of the record's bytes; the second record is full size.
    explicit StageFixture(size_t bytes = Stage::kRecordSize) {
        first = e.addRecord("MSEG1", 0x504, bytes);
        second = e.addRecord("MSEG2", 0x504, Stage::kRecordSize);
        e.start();
        const Record fresh = Stage::defaultRecord();
        std::memcpy(e.record(first).data(), &fresh, std::min(bytes, sizeof(fresh)));
        std::memcpy(e.record(second).data(), &fresh, sizeof(fresh));
        stage = e.addAs<Stage>("MultiStage", AM_Rect{0, 0, 330, 128});
        stage->connectParameterPort(0, e.viewInterface->getParamInfo(first, false));
        stage->connectParameterPort(1, e.viewInterface->getParamInfo(second, false));
    }
    // Holds only while the zoom is 16 and the scroll is 0. Pixel y falls as the value rises: at(3,
    // 0.5f) is (65, 62).
    static vec2 at(float t, float v) { return vec2{5.0f + 20.0f * t, 112.0f - 100.0f * v}; }
    // Reads the engine's bytes, not the stage's checked copy from getRecord(), so a change shows
    // here only once the stage has sent it.
    Record engine() { return e.field<Record>(first, 0); }
    // Offset 16 holds the mode in its low byte and the time snap from bit 8 up, so writing a bare
    // mode also sets the snap to 0. The stage learns of the new bytes through hostSetsRecord,
    // which must come after the write.
    void setMode(int32_t mode) {
        e.setField<int32_t>(first, 16, mode);
        e.hostSetsRecord(first);
    }
    // The stop half-way makes the gesture arrive as two moves, so code that works on the path
    // between moves is exercised too.
    void drag(vec2 from, vec2 to, uint32_t modifiers = 0) {
        stage->handleMouseDown(from, modifiers);
        stage->handleMouseDrag(vec2{(from.x + to.x) / 2, (from.y + to.y) / 2}, modifiers);
        stage->handleMouseDrag(to, modifiers);
        stage->handleMouseUp(to, modifiers);
    }
    vexa_test::EditorsEditor e;
    int32_t first = -1, second = -1;
    Stage* stage = nullptr;
};

TEST(MultiStage, RecordsAreCheckedAsTheyArrive) {
    StageFixture f;
    EXPECT_EQ(f.stage->getRecord(0).count, 16);
    EXPECT_EQ(f.stage->getRecord(0).loopStart, 4);
    EXPECT_EQ(f.stage->getRecord(0).loopEnd, 12);
    EXPECT_EQ(f.stage->getEditMode(), 0);
    vexa_test::LogCapture log;
    // The fields are spoilt together and announced once, so the stage has to repair them in a
    // single pass. The two loop fields get 50 and -3, out of range as well as out of order.
    f.e.setField<int32_t>(f.first, 4, 40);
    f.e.setField<int32_t>(f.first, 8, 50);
    f.e.setField<int32_t>(f.first, 12, -3);
    f.e.setField<float>(f.first, 32 + 5 * 16, std::nanf(""));
    f.e.setField<int32_t>(f.first, 16, 7 | (4 << 8));
    f.e.hostSetsRecord(f.first);
    const Record& r = f.stage->getRecord(0);
    // A 560 byte record has room for (560 - 32) / 16 = 33 points, which is 32 segments. A count of
    // 40 cannot fit and falls back to 4, not to the largest possible count.
    EXPECT_EQ(r.count, 4);
    EXPECT_NE(log.text().find("oh - env[ 0 ].numSegments 40"), std::string::npos);
    EXPECT_LE(r.loopStart, r.loopEnd);
    EXPECT_LE(r.loopEnd, r.count);
    // The time that was not a number takes the time of the point before it, which keeps the times
    // in order.
    EXPECT_FLOAT_EQ(r.points[5].time, r.points[4].time);
    // Mode 7 is brought down to 2, while the snap of 4 in the next byte of the same field is kept.
    EXPECT_EQ(f.stage->getEditMode(), 2);
    EXPECT_EQ(f.stage->getTimeSnap(), 4);
    auto context = f.e.context(330, 128);
    f.stage->draw(*context);
    // A record shorter than 560 bytes is read as far as it goes and never sent back.
    StageFixture s(300);
    // 300 bytes hold the header and points 0 to 15 whole, so the dragged point 3 does exist. An
    // unchanged number of blocks therefore comes from the record's size and not from a missed
    // point.
    const size_t blocks = s.e.viewInterface->blocks.size();
    s.drag(StageFixture::at(3, 0), StageFixture::at(3, 0.5f));
    EXPECT_EQ(s.e.viewInterface->blocks.size(), blocks);
}

TEST(MultiStage, PointDragsByEditingMode) {
    {  // Point 0 changes only its value.
        StageFixture f;
        f.drag(StageFixture::at(0, 0), StageFixture::at(2, 0.5f));
        EXPECT_EQ(f.engine().points[0].time, 0.0f);
        EXPECT_NEAR(f.engine().points[0].value, 0.5f, 1e-5);
    }
    {  // Mode 0: a point stops at its right neighbour.
        StageFixture f;
        f.setMode(0);
        f.drag(StageFixture::at(3, 0), StageFixture::at(5.5f, 0.25f));
        // The points start one time unit apart, so point 4 at time 4 is the limit. Only the time
        // is held there; the value still follows the pointer to 0.25.
        EXPECT_FLOAT_EQ(f.engine().points[3].time, 4.0f);
        EXPECT_FLOAT_EQ(f.engine().points[4].time, 4.0f);
        EXPECT_NEAR(f.engine().points[3].value, 0.25f, 1e-5);
    }
    {  // Mode 1: the later points move along.
        StageFixture f;
        f.setMode(1);
        f.drag(StageFixture::at(3, 0), StageFixture::at(5.5f, 0));
        EXPECT_NEAR(f.engine().points[3].time, 5.5f, 1e-4);
        // Point 3 moves by 5.5 - 3 = 2.5, and the same 2.5 takes point 4 from 4 to 6.5 and point
        // 16 from 16 to 18.5.
        EXPECT_NEAR(f.engine().points[4].time, 6.5f, 1e-4);
        EXPECT_NEAR(f.engine().points[16].time, 18.5f, 1e-4);
    }
    {  // Mode 2 with control: the point moves, and stops at its neighbour.
        StageFixture f;
        f.setMode(2);
        f.drag(StageFixture::at(3, 0), StageFixture::at(5.5f, 0.25f), AM_ViewControl::kControl);
        EXPECT_FLOAT_EQ(f.engine().points[3].time, 4.0f);
        EXPECT_NEAR(f.engine().points[3].value, 0.25f, 1e-5);
    }
    {  // Mode 2: a drag draws the values of the points it passes.
        StageFixture f;
        f.setMode(2);
        f.drag(StageFixture::at(3, 0), StageFixture::at(5, 0.6f));
        EXPECT_NEAR(f.engine().points[5].value, 0.6f, 1e-5);
        // Drawing changes values only: point 5 takes the pointer's value and keeps its time.
        EXPECT_FLOAT_EQ(f.engine().points[5].time, 5.0f);
    }
    // Each gesture is one undo step that restores the record.
    StageFixture f;
    const std::vector<uint8_t> before = f.e.record(f.first);
    f.drag(StageFixture::at(6, 0), StageFixture::at(6, 0.8f));
    // The gesture has two moves but must leave one group, and undoing it must bring back the
    // record byte for byte.
    EXPECT_EQ(f.e.viewMan->getUndoStack().getGroupCount(), 1);
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_EQ(f.e.record(f.first), before);
}

TEST(MultiStage, ASegmentClickStraightensIt) {
    StageFixture f;
    f.stage->handleMouseDown(StageFixture::at(0.5f, 0), 0);
    EXPECT_EQ(f.stage->getSelectedSegment(), 0);
    f.stage->handleMouseUp(StageFixture::at(0.5f, 0), 0);
    EXPECT_EQ(f.engine().points[0].bend, 0.0f);
    // -0.3 is the bend this point starts with, which shows that the click changed segment 0 alone.
    EXPECT_FLOAT_EQ(f.engine().points[1].bend, -0.3f);
    // With control every segment.
    f.stage->handleMouseDown(StageFixture::at(2.5f, 0), AM_ViewControl::kControl);
    f.stage->handleMouseUp(StageFixture::at(2.5f, 0), 0);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(f.engine().points[i].bend, 0.0f) << i;
    // A vertical drag bends the segment, a sideways one gives it an S-curve.
    f.drag(StageFixture::at(4.5f, 0), StageFixture::at(4.5f, 0.3f));
    // The control click before left this bend at 0, so the rise of 30 pixels, 0.3 in value, is the
    // whole result.
    EXPECT_NEAR(f.engine().points[4].bend, 0.3f, 1e-5);
}

TEST(MultiStage, ZoomAndScrollStayInRange) {
    StageFixture f;
    // At the starting zoom this is time 4.75 and value 0.72, well above the points at value 0, so
    // a drag from here zooms or scrolls and moves no point.
    const vec2 empty{100, 40};
    f.drag(empty, vec2{100, 40 + 2000});  // down: zooms in
    EXPECT_GE(f.stage->getZoom(), 1.0f);
    EXPECT_LE(f.stage->getZoom(), 1.05f);
    f.drag(empty, vec2{100, 40 - 4000});  // up: zooms out to 128 units, shown whole pixels per unit
    EXPECT_LE(f.stage->getZoom(), 128.0f);
    EXPECT_GT(f.stage->getZoom(), 100.0f);
    // 128 units in 320 pixels would be 2.5 pixels each. With whole pixels the limits above leave
    // only 3 per unit, a zoom of about 106.67.
    EXPECT_NEAR(320.0f / f.stage->getZoom(), std::round(320.0f / f.stage->getZoom()), 1e-3);
    EXPECT_EQ(f.stage->getScroll(), 0.0f);
    f.stage->mouseDoubleClick(empty, 0);  // fit: the last point at 16
    EXPECT_NEAR(f.stage->getZoom(), 16.0f, 1e-4);
    f.drag(empty, vec2{100 + 5000, 40});
    EXPECT_EQ(f.stage->getScroll(), 0.0f);
    f.drag(empty, vec2{100 - 50000, 40});
    // The right edge of the view stops at time 128: with a zoom of 16 the scroll ends near 112.
    EXPECT_NEAR(f.stage->getScroll() + f.stage->getZoom(), 128.0f, 0.5f);
}

TEST(MultiStage, MenuCommands) {
    StageFixture f;
    const vec2 empty{100, 40};
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(f.e, *f.stage, empty, "Unit snap 4");
    EXPECT_NE(vexa_test::findMenuEntry(menu.items, "Double Size"), nullptr);
    // The returned menu is the one that was open when the snap was chosen. The snap was still 0
    // then, so the entry is absent although the snap is 4 on the next line.
    EXPECT_EQ(vexa_test::findMenuEntry(menu.items, "Quantise to Snap"), nullptr);
    EXPECT_EQ(f.stage->getTimeSnap(), 4);
    EXPECT_EQ(f.engine().settings, 4 << 8);
    for (int32_t j = 1; j <= 16; ++j)
        f.e.setField<float>(f.first, 32 + size_t(j) * 16, float(j) * 0.37f);
    f.e.hostSetsRecord(f.first);
    vexa_test::chooseFromMenu(f.e, *f.stage, empty, "Quantise to Snap");
    for (int32_t j = 0; j <= 16; ++j) {
        // With a snap of 4 the grid is a quarter unit, so time times 4 must be whole. Point 1 was
        // set to 0.37, which gives 1.48 and lies off the grid.
        const float t = f.engine().points[j].time * 4.0f;
        EXPECT_NEAR(t, std::round(t), 1e-4) << j;
    }
    // Doubling a last point at 70 would put it at 140, beyond the 128 units the view can reach,
    // and the menu then leaves out "Double Size".
    f.e.setField<float>(f.first, 32 + 16 * 16, 70.0f);
    f.e.hostSetsRecord(f.first);
    const AM_MenuModel& late = vexa_test::chooseFromMenu(f.e, *f.stage, empty, "Upside Down");
    EXPECT_EQ(vexa_test::findMenuEntry(late.items, "Double Size"), nullptr);
    // The value 0 is mirrored to 1, which is why the right click below looks for point 2 at value
    // 1.
    EXPECT_FLOAT_EQ(f.engine().points[3].value, 1.0f);
    // A right click on a point offers its own entries.
    const AM_MenuModel& point = vexa_test::chooseFromMenu(f.e, *f.stage, StageFixture::at(f.engine().points[2].time, 1.0f), "loop start");
    EXPECT_EQ(vexa_test::menuTexts(point.items), (std::vector<std::string>{"remove point", "loop start"}));
    EXPECT_EQ(f.engine().loopStart, 2);
}

TEST(MultiStage, KeyboardSelectsMovesRemovesAndEscapes) {
    StageFixture f;
    f.setMode(0);
    EXPECT_TRUE(f.stage->keyChar(9, 0));
    EXPECT_EQ(f.stage->getKeyPoint(), 0);
    f.stage->keyChar(9, AM_ViewControl::kShift);
    EXPECT_EQ(f.stage->getKeyPoint(), 16);  // wraps to the last point
    // From point 16 the three steps go to 0, 1 and 2.
    for (int32_t i = 0; i < 3; ++i)
        f.stage->keyChar(9, 0);
    ASSERT_EQ(f.stage->getKeyPoint(), 2);
    // One pixel is 1/20 of a unit in time and 1/100 in value; Shift moves ten.
    f.stage->keyChar(AM_ViewControl::kKeyRight, 0);
    EXPECT_NEAR(f.engine().points[2].time, 2.05f, 1e-4);
    f.stage->keyChar(AM_ViewControl::kKeyUp, AM_ViewControl::kShift);
    EXPECT_NEAR(f.engine().points[2].value, 0.1f, 1e-4);
    // Each key press is its own undo step: this one takes back the value and leaves the time at
    // 2.05.
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_NEAR(f.engine().points[2].value, 0.0f, 1e-6);
    // In mode 0 a point stops at its neighbour.
    for (int32_t i = 0; i < 3; ++i)
        f.stage->keyChar(AM_ViewControl::kKeyRight, AM_ViewControl::kShift);
    // Each press asks for 0.5, so 2.05 becomes 2.55 and then stops at point 3's time instead of
    // reaching 3.05.
    EXPECT_FLOAT_EQ(f.engine().points[2].time, 3.0f);
    f.stage->keyChar(AM_ViewControl::kKeyDelete, 0);
    EXPECT_EQ(f.engine().count, 15);
    f.stage->keyChar(9, AM_ViewControl::kShift);
    f.stage->keyChar(9, AM_ViewControl::kShift);
    ASSERT_EQ(f.stage->getKeyPoint(), 0);
    f.stage->keyChar(AM_ViewControl::kKeyDelete, 0);
    EXPECT_EQ(f.engine().count, 15) << "point 0 stays";
    // Escape ends a drag with the record as it was at the press.
    const std::vector<uint8_t> before = f.e.record(f.first);
    f.stage->handleMouseDown(StageFixture::at(6, 0), 0);
    f.stage->handleMouseDrag(StageFixture::at(6, 0.7f), 0);
    // The record already changes during the drag, so Escape has to write the old one back, and the
    // rest of the gesture must then be ignored.
    EXPECT_NE(f.e.record(f.first), before);
    EXPECT_TRUE(f.stage->keyChar(AM_ViewControl::kKeyEscape, 0));
    EXPECT_EQ(f.e.record(f.first), before);
    f.stage->handleMouseDrag(StageFixture::at(6, 0.9f), 0);
    f.stage->handleMouseUp(StageFixture::at(6, 0.9f), 0);
    EXPECT_EQ(f.e.record(f.first), before);
}

// The engine tells which envelopes it uses: those behind the current one are shaded only then.
TEST(MultiStage, InUseFlagsComeWithMessage35) {
    StageFixture f;
    AM_Colour background("Background", 0x000000FFu), shade("ShadeEnv", 0x00FF00FFu);
    f.stage->setColour(&background, Stage::kBackground);
    f.stage->setColour(&shade, Stage::kShadeEnv);
    for (int32_t j = 0; j <= 16; ++j)
        f.e.setField<float>(f.second, 32 + size_t(j) * 16 + 4, 0.9f);
    f.e.hostSetsRecord(f.second);
    auto shaded = [&] {
        auto context = f.e.context(330, 128);
        f.stage->draw(*context);
        // Pixel (55, 22) is time 2.5 at value 0.9, the level given to the second envelope. The
        // current one lies at value 0, far below, so green without red here can only come from the
        // shade.
        const uint32_t p = Editor::pixel(*context, 55, 22) & 0xFFFFFF;
        return (p >> 8 & 0xFF) > 0x40 && (p >> 16) == 0;
    };
    EXPECT_FALSE(shaded());
    // The cases share one stage and their order matters: the flag set by the first must survive
    // the names that do not fit, even with value 0, until the last case clears it. Names count
    // from 1 and flags from 0, so "MSEG2" is flag 1.
    const struct {
        const char* name;
        int32_t value;
        bool second, shown;
    } cases[] = {{"MSEG2", 1, true, true}, {"MSEG5", 1, true, true}, {"MSEG9", 0, true, true}, {"MSEG2x", 0, true, true},
                 {"Other", 0, true, true}, {"MSEG2", 0, false, false}};
    for (const auto& c : cases) {
        f.stage->receiveMessage(nullptr, Stage::kObjectStateMessage, c.value, const_cast<char*>(c.name));
        EXPECT_EQ(f.stage->isInUse(1), c.second) << c.name;
        EXPECT_FALSE(f.stage->isInUse(4)) << c.name << ": MSEG5 has no parameter here";
        EXPECT_EQ(shaded(), c.shown) << c.name;
    }
}

TEST(MultiStageDrawing, TheEnvelopeAtComputedPoints) {
    StageFixture f;
    AM_Colour background("Background", 0x000000FFu), line("Line", 0xFFFFFFFFu), dot("Dot", 0xFF0000FFu);
    AM_Colour grid("Grid", 0x404040FFu), loop("Loop", 0x2060C0FFu), text("Text", 0xC0C0C0FFu);
    f.stage->setColour(&grid, Stage::kGrid);
    f.stage->setColour(&loop, Stage::kLoopRegion);
    f.stage->setColour(&text, Stage::kText);
    f.stage->setColour(&background, Stage::kBackground);
    f.stage->setColour(&line, Stage::kLine);
    f.stage->setColour(&dot, Stage::kDot);
    Record& r = f.stage->editRecord();
    for (int32_t j = 0; j <= 16; ++j) {
        r.points[j].value = j % 2 == 0 ? 0.2f : 0.8f;
        r.points[j].bend = 0.0f;
    }
    for (const float scale : {1.0f, 2.0f}) {
        auto context = f.e.context(330, 128, scale);
        f.stage->draw(*context);
        // Takes unscaled coordinates, so the same checks serve both scales.
        auto px = [&](float x, float y) { return Editor::pixel(*context, int32_t(x * scale), int32_t(y * scale)) & 0xFFFFFF; };
        // Straight segments: half-way between point 0 (0.2) and point 1 (0.8) the line is at 0.5.
        EXPECT_GT(px(15, 62) & 0xFF, 0x40u) << scale;
        EXPECT_GT(px(15, 62) & 0xFF, px(15, 56) & 0xFF) << scale;
        EXPECT_EQ(px(15, 40), 0u) << scale;
        // Point 1 has time 1 and value 0.8, which puts its dot at x 5 + 20 = 25 and y 112 - 80 =
        // 32.
        EXPECT_EQ(px(25, 32), 0xFF0000u) << scale;  // the dot of point 1
        const std::string reference = scale == 1.0f ? "multistage" : "multistage_x2";
        // Saved before the comparison, so the drawn picture is written even when it differs from
        // the reference.
        Editor::savePng(*context, reference);
        EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*context), "editors", reference), "");
    }
}

}  // namespace
