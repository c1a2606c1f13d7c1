/*
 * Checks a curve editor with four points per curve: its default shape, dragging, and reading its
 * data from the engine. The tests take a point's place from pointPosition() and press there, so
 * they follow the view's own mapping from keys to pixels. Results are read as inputs and outputs
 * per point or as the packed words of getData().
 */
#include <gtest/gtest.h>

#include <string>

#include "controls/AM_View_Scale4.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"

namespace {

using vexa_test::Editor;

struct ScaleEditor {
    Editor e;
    int32_t scale = -1;
    AM_View_Scale4* view = nullptr;
    ScaleEditor() {
        const int32_t m = e.engine.addModule("KEYS");
        scale = e.engine.addParameter(m, "Scale", AM_View_Scale4::kScaleType, 0, 16, 0);
        e.start();
        view = e.addAs<AM_View_Scale4>("Scale4", AM_Rect{0, 0, 132, 68});
        view->connectParameterPort(AM_View_Scale4::kScale, e.viewInterface->getParamInfo(scale, false));
    }
    std::vector<int32_t> inputs() const { return {view->input(0), view->input(1), view->input(2), view->input(3)}; }
};

TEST(Scale4, TheDefaultCurveIsFlatAtTheTopAndAFarPressStartsNothing) {
    ScaleEditor s;
    EXPECT_EQ(s.inputs(), (std::vector<int32_t>{48, 64, 80, 96}));
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.view->output(i), 127);
        EXPECT_FLOAT_EQ(s.view->pointPosition(i).y, 5.0f);
    }
    // Point 0 (key 48) at x = 5 + 122 x 28 / 90.
    const vec2 p0 = s.view->pointPosition(0);
    EXPECT_NEAR(p0.x, 42.955f, 1e-3f);
    EXPECT_FALSE(s.view->mouseDown(vec2{p0.x + 7.5f, 5}, 0));
    EXPECT_EQ(s.view->getDraggedPoint(), -1);
    // 4.9 pixels off in both directions is a distance of 6.93, just inside the limit, while the
    // 7.5 above is outside.
    EXPECT_TRUE(s.view->mouseDown(vec2{p0.x + 4.9f, 9.9f}, 0)) << "within 7 pixels";
}

TEST(Scale4, DraggedPointsKeepTheirOrderAndTheirInputRange) {
    struct Row {
        int32_t mode;
        int32_t point;
        float dx, dy;
        std::vector<int32_t> inputs;
        int32_t draggedTo;
    };
    // Points stay sorted by input, so a dragged point can change its index. In the first row 30
    // pixels are 30 x 90 / 122, about 22 keys: 48 becomes 70, which sorts behind 64.
    const Row rows[] = {
        {0, 0, 30, 0, {64, 70, 80, 96}, 1},      // past point 1: it becomes point 1
        {0, 0, 5000, 0, {64, 80, 96, 109}, 3},   // past every point, stopped at key 109
        {0, 3, -5000, 0, {21, 48, 64, 80}, 0},   // to the lowest key, 21
        {1, 2, -5000, 5000, {0, 48, 64, 96}, 0}, // velocity scale: input 0, output 0
        {1, 1, 5000, -50, {48, 80, 96, 127}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.mode << " " << row.point << " " << row.dx);
        ScaleEditor s;
        s.view->setMode(row.mode);
        const vec2 p = s.view->pointPosition(row.point);
        ASSERT_TRUE(s.view->mouseDown(p, 0));
        // Goes halfway first, so the drag must keep hold of its point when the index changes on
        // the way.
        s.view->mouseDrag(vec2{p.x + row.dx * 0.5f, p.y + row.dy * 0.5f}, 0);
        s.view->mouseUp(vec2{p.x + row.dx, p.y + row.dy}, 0);
        EXPECT_EQ(s.inputs(), row.inputs);
        EXPECT_EQ(s.view->getDraggedPoint(), row.draggedTo);
        if (row.mode == 1 && row.dy > 0) {
            EXPECT_EQ(s.view->output(0), 0);
        }
        // The other curve is untouched.
        const int32_t other = row.mode == 1 ? 0 : 2;
        // Word 0 is checked for mode 1 and word 2 for mode 0, so each row looks at the curve it
        // did not edit.
        EXPECT_EQ(s.view->getData()[size_t(other)], AM_View_Scale4::kDefaultData[size_t(other)]);
    }
}

TEST(Scale4, TheEngineDataIsReadBoundedAndWithoutItsHighBits) {
    ScaleEditor s;
    // The top bit of each byte is dropped: FF becomes 7F and 90 becomes 10. Read little-endian,
    // the first four bytes give 0x0510107F. The last two fill only the low half of word 1; the
    // rest stays at its defaults.
    s.e.viewInterface->records[s.scale] = {0xFF, 0x90, 0x10, 0x05, 0x7F, 0x00};  // six bytes only
    s.view->setPortValue(AM_View_Scale4::kScale, nullptr);
    // The words as the engine holds them (native byte order).
    EXPECT_EQ(s.view->getData()[0], 0x0510107Fu);
    EXPECT_EQ(s.view->getData()[1], 0x7F7F007Fu);
    EXPECT_EQ(s.view->getData()[2], AM_View_Scale4::kDefaultData[2]);
}

}  // namespace
