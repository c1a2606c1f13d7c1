/*
 * Checks a dial that switches the other controls of the editor between numbered snapshots of their
 * parameters. An entry of the dial has a base parameter and an offset, and the parameter for a
 * slot is base + slot x offset. SnapshotEditor lays out the parameters so that these sums are easy
 * to follow and loads two entries through the same property lines a layout script uses. The tests
 * then click the ring, drag inside it, use its menu or undo, and compare parameter ids and engine
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "controls/AM_View_SnapshotDial.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_LayoutScript.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// Eight snapshots of two parameters: "Cut0".."Cut7" (ids 1..8) and "Res0".."Res7" (ids 9..16),
// and the dial's own parameter with `slots` as its maximum.
struct SnapshotEditor {
    Editor e;
    int32_t dialParam = -1;
    AM_View_SnapshotDial* dial = nullptr;
    explicit SnapshotEditor(float slots = 8.0f) {
        const int32_t m = e.engine.addModule("SNP");
        // Takes id 0, so the snapshots start at id 1 and an id can't be mistaken for a slot
        // number.
        e.engine.addParameter(m, "Dummy", AM_ParamType::kContinuous, 0, 1, 0);
        // All of \"Cut\" is added before \"Res\", which puts the eight slots of one parameter next
        // to each other and makes the offset 1.
        for (const char* name : {"Cut", "Res"})
            for (int32_t k = 0; k < 8; ++k) {
                char text[8];
                std::snprintf(text, sizeof(text), "%s%d", name, k);
                e.engine.addParameter(m, text, AM_ParamType::kContinuous, 0, 100, 0);
            }
        // Comes after the sixteen snapshot parameters and so gets id 17. Its maximum is where the
        // dial takes its number of slots from.
        dialParam = e.engine.addParameter(m, "Snap", AM_ParamType::kContinuous, 0, slots, 0);
        e.start();
        dial = e.addAs<AM_View_SnapshotDial>("SnapshotDial", AM_Rect{0, 0, 129, 129});
        dial->connectParameterPort(AM_View_SnapshotDial::kDialValue, e.viewInterface->getParamInfo(dialParam, false));
        // The offset is given as the name of the second slot's parameter; the distance between the
        // two ids is what counts. Cut1 - Cut0 is 2 - 1 = 1.
        dial->readProperty("s_parameter", 0, "SNP:Cut0");
        dial->readProperty("s_offset", 0, "SNP:Cut1");
        dial->readProperty("s_parameter", 1, "SNP:Res0");
        dial->readProperty("s_offset", 1, "SNP:Res1");
    }
    // A point on the ring at slot s of 8.
    vec2 ring(int32_t s) const {
        // Slots run clockwise from the top: slot 0 is straight up, and slot 2 gives a quarter turn
        // and the point (124.5, 64.5) at the right.
        const float a = float(s) * 6.2831853f / 8.0f;
        return vec2{64.5f + std::sin(a) * 60.0f, 64.5f - std::cos(a) * 60.0f};
    }
    // Returns a reference, so the tests use it to set values as well as to read them.
    float& value(int32_t id) { return e.engine.values[size_t(id)]; }
};

TEST(SnapshotDial, SelectingASlotRetargetsTheControlsOfItsEntriesAndUndoReturns) {
    SnapshotEditor s;
    ASSERT_EQ(s.dial->getEntryCount(), 2);
    // Entry 0 starts at id 1, so slot 5 is 1 + 5 = 6. Entry 1 starts at 9, so slot 7 is 16.
    EXPECT_EQ(s.dial->snapshotParameter(0, 5), 6);
    EXPECT_EQ(s.dial->snapshotParameter(1, 7), 16);
    AM_ViewControl* knob = s.e.add("Knob", AM_Rect{200, 0, 48, 48});
    // The knob is connected to an entry's base parameter; that is what makes the dial retarget it.
    knob->connectParameterPort(0, s.e.viewInterface->getParamInfo(9, false));  // Res0
    struct Row {
        vec2 point;
        int32_t slot;
    };
    for (const Row row : {Row{{128, 64.5f}, 2}, Row{{64.5f, 128}, 4}, Row{{64.5f, 1}, 0}, Row{{1, 64.5f}, 6}}) {
        EXPECT_EQ(s.dial->slotAt(row.point), row.slot) << row.point.x << ", " << row.point.y;
    }
    // A click at the right edge selects slot 2: the knob now edits Res2 (base + 2 x offset).
    EXPECT_FALSE(s.dial->handleMouseDown(vec2{126, 64.5f}, 0));
    EXPECT_EQ(s.dial->getCurrentSnapshot(), 2);
    EXPECT_EQ(knob->getParamInfo(0)->ParamID, 11);
    // Closes the first selection as an undo step of its own, so that the two undo calls below go
    // back from id 13 to 11 and then to 9.
    s.e.viewMan->commitUndo();
    s.dial->handleMouseDown(vec2{64.5f, 126}, 0);
    s.e.viewMan->commitUndo();
    EXPECT_EQ(knob->getParamInfo(0)->ParamID, 13);
    EXPECT_TRUE(s.e.viewMan->undo());
    EXPECT_EQ(s.dial->getCurrentSnapshot(), 2);
    EXPECT_EQ(knob->getParamInfo(0)->ParamID, 11);
    EXPECT_TRUE(s.e.viewMan->undo());
    EXPECT_EQ(s.dial->getCurrentSnapshot(), 0);
    EXPECT_EQ(knob->getParamInfo(0)->ParamID, 9);
}

TEST(SnapshotDial, InterpolationFillsTheSlotsBetweenAcrossTheWrapAndAdjacentSlotsDoNothing) {
    SnapshotEditor s;
    // The index is written as base id plus slot.
    s.value(1 + 6) = 0.0f;   // Cut6
    s.value(1 + 1) = 90.0f;  // Cut1
    s.value(9 + 6) = 30.0f;  // Res6
    s.value(9 + 1) = 0.0f;   // Res1
    // The selected slot is one end of the interpolation and the slot under the right click the
    // other.
    s.dial->selectSnapshot(6);
    vexa_test::LogCapture log;
    // From slot 6 to slot 1 the way leads over 7 and 0, three steps in all, so the factors are 1/3
    // and 2/3. Cut goes from 0 to 90 and gets 30 and 60; Res falls from 30 to 0 and gets 20 and
    // 10.
    vexa_test::chooseFromMenu(s.e, *s.dial, s.ring(1), "Interpolate <-");
    EXPECT_TRUE(log.has("interpolating for step 7 with factor 0.33")) << log.text();
    EXPECT_TRUE(log.has("interpolating for step 0 with factor 0.67"));
    EXPECT_NEAR(s.value(1 + 7), 30.0f, 1e-4f);
    EXPECT_NEAR(s.value(1 + 0), 60.0f, 1e-4f);
    EXPECT_NEAR(s.value(9 + 7), 20.0f, 1e-4f);
    EXPECT_NEAR(s.value(9 + 0), 10.0f, 1e-4f);
    // Forgets what the first interpolation sent, so the check for an empty list covers just the
    // second one.
    s.e.viewInterface->sent.clear();
    vexa_test::chooseFromMenu(s.e, *s.dial, s.ring(7), "Interpolate <-");
    EXPECT_TRUE(log.has("two adjacent steps, nothing to interpolate"));
    EXPECT_TRUE(s.e.viewInterface->sent.empty());

    // Copy slot 6 and paste it into slot 3.
    vexa_test::chooseFromMenu(s.e, *s.dial, s.ring(6), "Copy");
    vexa_test::chooseFromMenu(s.e, *s.dial, s.ring(3), "Paste");
    EXPECT_FLOAT_EQ(s.value(1 + 3), 0.0f);
    // Cut3 was 0 before the paste as well; it is the 30 in Res3 that shows the copied values
    // arrived.
    EXPECT_FLOAT_EQ(s.value(9 + 3), 30.0f);
}

TEST(SnapshotDial, EntriesBeyondTheTableAndBadNamesAreRefused) {
    SnapshotEditor s;
    vexa_test::LogCapture log;
    // The result says that the property belongs to the dial, not that its value was accepted.
    // Refused lines are told apart by the log and the entry count.
    EXPECT_TRUE(s.dial->readProperty("s_parameter", 64, "SNP:Cut3"));
    EXPECT_TRUE(s.dial->readProperty("s_parameter", -1, "SNP:Cut3"));
    // A well-formed name that can't be found still takes entry 2, with -1 as its base, so the ids
    // of later entries keep their meaning.
    EXPECT_TRUE(s.dial->readProperty("s_parameter", 2, "SNP:NoSuch"));
    EXPECT_TRUE(s.dial->readProperty("s_parameter", 3, "no colon here"));
    EXPECT_TRUE(s.dial->readProperty("s_offset", 4, (std::string(40, 'M') + ":Cut1").c_str()));
    for (const char* line : {"s_parameter id 64 is outside 0..63, ignored", "s_parameter SNP:NoSuch not found",
                             "s_parameter 'no colon here' is not module:parameter, ignored"})
        EXPECT_NE(log.text().find(line), std::string::npos) << line << "\n" << log.text();
    EXPECT_EQ(s.dial->getEntryCount(), 3) << "only the name that was not found takes its place";
    EXPECT_EQ(s.dial->getEntry(2).base, -1);
    // An entry without a base must answer -1 for a slot too; adding slot x offset to -1 could give
    // the id of an unrelated parameter.
    EXPECT_EQ(s.dial->snapshotParameter(2, 0), -1);
    // Three entries exist, so this adds 61 and fills the table to its 64 places.
    for (int32_t i = s.dial->getEntryCount(); i < AM_View_SnapshotDial::kMaximumEntries; ++i)
        EXPECT_TRUE(s.dial->addEntry(1));
    EXPECT_FALSE(s.dial->addEntry(1)) << "a 65th entry";
    EXPECT_EQ(s.dial->getEntryCount(), 64);
    // The entry without a parameter is left out of the script.
    AM_LayoutWriter writer;
    s.dial->writeControl(writer);
    const std::string text = writer.text();
    EXPECT_NE(text.find("name='s_parameter' id='1' value='SNP:Res0'"), std::string::npos) << text;
    EXPECT_NE(text.find("name='s_offset' id='1' value='SNP:Res1'"), std::string::npos);
    // The entry is skipped in the output, so no line carries its id.
    EXPECT_EQ(text.find("id='2' value="), std::string::npos);
}

TEST(SnapshotDial, ZeroSlotsBecomeEightAndOneSlotDrawsAndTurns) {
    {
        SnapshotEditor s(0.0f);
        EXPECT_EQ(s.dial->getSnapshotCount(), 8);
    }
    SnapshotEditor s(1.0f);
    EXPECT_EQ(s.dial->getSnapshotCount(), 1);
    // With a single slot the whole ring belongs to slot 0, also at the right edge that is slot 2
    // of 8.
    EXPECT_EQ(s.dial->slotAt(vec2{128, 64.5f}), 0);
    s.dial->mouseDown(vec2{64.5f, 64.5f}, 0);  // inside: a drag of the value
    s.dial->mouseDrag(vec2{64.5f, 20}, 0);
    // Catches an infinity or a NaN from the angle arithmetic, which ordinary comparisons of the
    // value could let through.
    EXPECT_TRUE(std::isfinite(s.dial->getDialValue()));
    EXPECT_EQ(s.dial->getCurrentSnapshot(), 0);
    auto context = s.e.context(129, 129);
    // Has no expectation on the picture: drawing one slot has to come to an end without a failure.
    s.dial->draw(*context);
}

TEST(SnapshotDial, DraggingTurnsTheValueAndSelectsOnlyWithAutoSelect) {
    for (bool autoSelect : {true, false}) {
        SCOPED_TRACE(autoSelect);
        SnapshotEditor s;
        s.dial->setAutoSelect(autoSelect);
        s.dial->mouseDown(vec2{64.5f, 64.5f}, 0);
        // The pointer ends at y -61.5, above the control, so the drag has to go by the distance
        // and not by the point it reaches.
        s.dial->mouseDrag(vec2{64.5f, 64.5f - 126}, 0);  // three slots of 42 px
        EXPECT_FLOAT_EQ(s.dial->getDialValue(), 3.0f);
        // The value moves in both passes; the selection follows it with auto select and otherwise
        // stays at slot 0.
        EXPECT_EQ(s.dial->getCurrentSnapshot(), autoSelect ? 3 : 0);
        s.dial->mouseWheel(-5, 0);
        // 3 - 5 = -2, and one turn of 8 slots brings that to 6.
        EXPECT_FLOAT_EQ(s.dial->getDialValue(), 6.0f) << "wraps below 0";
    }
}

}  // namespace
