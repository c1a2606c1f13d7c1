/*
 * Drives a spline editor whose point list is not sorted by x: new points go in just before the end
 * point, and flags mark the first and last. Each test builds its own editor, acts on it through
 * direct calls, mouse gestures, keys, menu choices or linked controls, and then reads the points,
 * tool or view range back. Mouse gestures run as press, drag, release, in view pixels that the
 * fixture computes from curve units. Since places in the list shift as points come and go, an
 * expectation holds only for the state reached at that step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls/AM_View_RangeSlider.h"
#include "editors/AM_UnorderedSplineEditor.h"
#include "editors/AM_View_Palette.h"
#include "editors/EditorsFixture.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using Uno = AM_UnorderedSplineEditor;

// An editor whose curve area is 400 x 100 pixels from (10, 10): the new curve of length 1 spans
// the whole area, y 0 at the area's bottom (110).
struct UnoFixture {
    UnoFixture() {
        e.start(440, 160);
        uno = e.addAs<Uno>("UnoSplineWave", AM_Rect{0, 0, 420, 120});
    }
    // Fixed arithmetic, independent of the editor's own mapping: y is flipped, so at(0.5, 1) is
    // (210, 10) and at(0, 0) is (10, 110). It matches the screen only while the curve has length 1
    // and the view shows all of it; after a zoom use curveToView.
    static vec2 at(float x, float y) { return vec2{10.0f + 400.0f * x, 10.0f + (1.0f - y) * 100.0f}; }
    // k is a place in the list, not a rank by x, and it names another point once one is inserted
    // or deleted before it.
    const SplinePoint& point(int32_t k) const { return uno->points().points[size_t(k)]; }
    // Gives the x values in list order, so an unsorted result such as 0, 0.5, 0.25, 1 is expected
    // and shows where a point was inserted.
    std::vector<float> xs() const {
        std::vector<float> out;
        for (int32_t k = 0; k < uno->points().count; ++k)
            out.push_back(point(k).x);
        return out;
    }
    // Sets the flags directly, without a mouse press, and adds to what is already selected;
    // nothing is deselected first.
    void select(std::initializer_list<int32_t> places) {
        for (int32_t k : places)
            uno->points().points[size_t(k)].selected = 1;
    }
    vexa_test::EditorsEditor e;
    Uno* uno = nullptr;
};

TEST(UnorderedSpline, ANewEditorHasThreePointsAndLengthOne) {
    UnoFixture f;
    ASSERT_EQ(f.uno->points().count, 3);
    EXPECT_EQ(f.xs(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_FLOAT_EQ(f.uno->getCurveLength(), 1.0f);
    EXPECT_EQ(f.point(0).isFirst, 1);
    EXPECT_EQ(f.point(2).isLast, 1);
    EXPECT_EQ(f.point(1).isLast, 0);
    EXPECT_STREQ(f.uno->getTypeName(), "UnoSplineWave");
    EXPECT_EQ(f.uno->getTool(), Uno::kL);
    // Ids equal places in the list from the start, and the new points share the same outgoing
    // handle.
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(f.point(k).id, k);
        EXPECT_FLOAT_EQ(f.point(k).outHandle.x, 0.1f);
        EXPECT_FLOAT_EQ(f.point(k).outHandle.y, 0.7f);
    }
}

TEST(UnorderedSpline, PointsAddedLeftOfTheEndGoBeforeItAndTheListStopsAt256) {
    UnoFixture f;
    EXPECT_TRUE(f.uno->addPoint(0.25f, 0.5f, vec2{0.5f, 0.5f}, vec2{0.5f, 0.5f}));
    // 0.25 lies left of the end at 1, so it takes the place before the end, after 0.5, and the end
    // moves from place 2 to 3.
    EXPECT_EQ(f.xs(), (std::vector<float>{0.0f, 0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(f.point(3).isLast, 1);
    EXPECT_EQ(f.point(2).isLast, 0);
    // Beyond the end: the new point is the end.
    EXPECT_TRUE(f.uno->addPoint(2.0f, 0.5f, vec2{0.5f, 0.5f}, vec2{0.5f, 0.5f}));
    EXPECT_EQ(f.point(4).isLast, 1);
    EXPECT_EQ(f.point(3).isLast, 0);
    EXPECT_FLOAT_EQ(f.uno->getCurveLength(), 2.0f);
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(f.point(k).id, k);
    // Each x of 0.3 lies left of the end, now at 2, so these points all go in before it until the
    // list is full.
    while (f.uno->points().count < 256)
        ASSERT_TRUE(f.uno->addPoint(0.3f, 0.1f, vec2{}, vec2{}));
    // A full list refuses the point and reports it; the count, the end flag and the end's x must
    // stay as they were.
    EXPECT_FALSE(f.uno->addPoint(0.4f, 0.1f, vec2{}, vec2{}));
    EXPECT_EQ(f.uno->points().count, 256);
    EXPECT_EQ(f.point(255).isLast, 1);
    EXPECT_FLOAT_EQ(f.point(255).x, 2.0f);
}

TEST(UnorderedSpline, DraggingMovesEndsOnlyVerticallyAndInteriorPointsWithinTheEnds) {
    UnoFixture f;
    f.select({0, 1, 2});
    // The three points start at y 0, 1 and 0. The ends take only the 0.2 in y, while the middle
    // one would reach x 1.3 and y 1.2 and is held at 1 in both.
    f.uno->moveSelection(0.8f, 0.2f);
    EXPECT_EQ(f.xs(), (std::vector<float>{0.0f, 1.0f, 1.0f}));
    EXPECT_FLOAT_EQ(f.point(0).y, 0.2f);
    EXPECT_FLOAT_EQ(f.point(1).y, 1.0f);  // clamped
    EXPECT_FLOAT_EQ(f.point(2).y, 0.2f);

    // With the mouse: a press on the middle point selects it alone, the drag moves it from the
    // snapshot (not accumulating), the release ends the drag.
    UnoFixture g;
    g.uno->handleMouseDown(UnoFixture::at(0.5f, 1.0f), 0);
    ASSERT_EQ(g.uno->getDragKind(), Uno::kPoint);
    // Two drags with different targets tell a snapshot from a running sum: adding both offsets to
    // x would give 0.5 + 0.1 - 0.2 = 0.4, whereas the offset from the press gives 0.3.
    g.uno->handleMouseDrag(UnoFixture::at(0.6f, 0.8f), 0);
    g.uno->handleMouseDrag(UnoFixture::at(0.3f, 0.5f), 0);
    g.uno->handleMouseUp(UnoFixture::at(0.3f, 0.5f), 0);
    EXPECT_NEAR(g.point(1).x, 0.3f, 1e-5);
    EXPECT_NEAR(g.point(1).y, 0.5f, 1e-5);
    EXPECT_EQ(g.uno->getDragKind(), Uno::kNoHit);
    // A press on an end point drags it only vertically.
    g.uno->handleMouseDown(UnoFixture::at(1.0f, 0.0f), 0);
    // The pointer moves left by 0.3 and up by 0.4; the end keeps x 1, so the curve's length does
    // not change under the drag.
    g.uno->handleMouseDrag(UnoFixture::at(0.7f, 0.4f), 0);
    g.uno->handleMouseUp(UnoFixture::at(0.7f, 0.4f), 0);
    EXPECT_FLOAT_EQ(g.point(2).x, 1.0f);
    EXPECT_NEAR(g.point(2).y, 0.4f, 1e-5);
    // Pressing an unselected point replaces the selection, so the middle point chosen by the
    // earlier press is dropped.
    EXPECT_EQ(g.point(1).selected, 0);
}

TEST(UnorderedSpline, DeleteSelectedRemovesExactlyTheSelectedInteriorPoints) {
    UnoFixture f;
    for (const float x : {0.1f, 0.2f, 0.3f})
        f.uno->addPoint(x, 0.5f, vec2{0.5f, 0.5f}, vec2{0.5f, 0.5f});
    ASSERT_EQ(f.xs(), (std::vector<float>{0.0f, 0.5f, 0.1f, 0.2f, 0.3f, 1.0f}));
    // Nothing selected: the menu does not offer it.
    const AM_MenuModel& none = vexa_test::chooseFromMenu(f.e, *f.uno, vec2{200, 60}, "edit S");
    // The menu is captured while an entry is chosen from it, so one call checks both the missing
    // entry and the tool change.
    EXPECT_EQ(vexa_test::findMenuEntry(none.items, "delete selected"), nullptr);
    EXPECT_EQ(f.uno->getTool(), Uno::kS);
    // Places 0 and 5 are the ends and must survive although selected; places 2 and 4 hold x 0.1
    // and 0.3 and go. Taking out neighbours of kept points also shows that no place is skipped as
    // the list closes up.
    f.select({0, 2, 4, 5});
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(f.e, *f.uno, vec2{200, 60}, "delete selected");
    EXPECT_EQ(vexa_test::menuTexts(menu.items),
              (std::vector<std::string>{"new Point", "-", "delete selected", "-", "cut curve", "edit Vertical", "edit L", "edit S",
                                        "edit Quadric", "edit Cubic", "edit Handles"}));
    EXPECT_EQ(f.xs(), (std::vector<float>{0.0f, 0.5f, 0.2f, 1.0f}));
    EXPECT_EQ(f.point(3).isLast, 1);
    // Ids are renumbered after a deletion, so they match the places again.
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(f.point(k).id, k);
    // The Delete key does the same; the ends stay.
    f.select({1});
    EXPECT_TRUE(f.uno->keyChar(AM_ViewControl::kKeyDelete, 0));
    EXPECT_EQ(f.xs(), (std::vector<float>{0.0f, 0.2f, 1.0f}));
}

TEST(UnorderedSpline, ArrowKeysNudgeTheSelectionByAPixel) {
    UnoFixture f;
    // With nothing to move, the key is reported as not handled.
    EXPECT_FALSE(f.uno->keyChar(AM_ViewControl::kKeyRight, 0));  // nothing selected
    f.select({1});
    EXPECT_TRUE(f.uno->keyChar(AM_ViewControl::kKeyLeft, 0));
    // One pixel is 1/400 of the curve across the 400 pixel area, so x goes from 0.5 to 0.4975.
    EXPECT_NEAR(f.point(1).x, 0.5f - 1.0f / 400.0f, 1e-6);
    EXPECT_TRUE(f.uno->keyChar(AM_ViewControl::kKeyDown, AM_ViewControl::kShift));
    // Shift makes the step ten pixels, and the area is 100 pixels high, so y goes from 1 to 0.9.
    EXPECT_NEAR(f.point(1).y, 1.0f - 10.0f / 100.0f, 1e-6);
}

TEST(UnorderedSpline, MenuToolsAndNewPoint) {
    UnoFixture f;
    vexa_test::chooseFromMenu(f.e, *f.uno, UnoFixture::at(0.75f, 0.25f), "edit Handles");
    EXPECT_EQ(f.uno->getTool(), Uno::kHandles);
    EXPECT_TRUE(f.uno->handlesShown());
    vexa_test::chooseFromMenu(f.e, *f.uno, UnoFixture::at(0.75f, 0.25f), "edit Cubic");
    // Picking another edit tool also hides the handles that "edit Handles" had shown.
    EXPECT_FALSE(f.uno->handlesShown());
    vexa_test::chooseFromMenu(f.e, *f.uno, UnoFixture::at(0.75f, 0.25f), "new Point");
    ASSERT_EQ(f.uno->points().count, 4);
    // The point appears where the menu was opened, not at a later mouse position, and at place 2
    // because it lies left of the end.
    EXPECT_NEAR(f.point(2).x, 0.75f, 1e-5);
    EXPECT_NEAR(f.point(2).y, 0.25f, 1e-5);
    EXPECT_FLOAT_EQ(f.point(2).inHandle.x, 0.5f);
}

TEST(UnorderedSpline, SegmentToolsShapeTheHandles) {
    // The segment from point 0 (0, 0) to point 1 (0.5, 1): a click on the curve at its middle.
    UnoFixture f;
    // The segment comes back as four cubic control points in view pixels, so points computed from
    // it can serve directly as mouse positions.
    const auto seg = f.uno->getSegment(0, 1, true);
    const float u = 0.5f;
    // The cubic at t = 0.5: the weights are 1/8, 3/8, 3/8 and 1/8.
    const vec2 mid{seg[0].x * u * u * u + 3 * seg[1].x * u * u * u + 3 * seg[2].x * u * u * u + seg[3].x * u * u * u,
                   seg[0].y * u * u * u + 3 * seg[1].y * u * u * u + 3 * seg[2].y * u * u * u + seg[3].y * u * u * u};
    const Uno::HitResult hit = f.uno->findHit(mid);
    ASSERT_EQ(hit.kind, Uno::kSegment);
    EXPECT_EQ(hit.left, 0);
    EXPECT_EQ(hit.right, 1);

    // Expected handles after one click: out belongs to the segment's left point, in to its right
    // point. For L the pair is (d, 1 - d), so d = 0.2 gives (0.2, 0.8).
    struct Case {
        const char* tool;
        vec2 out, in;
    };
    // L: d = ((0.1 + 0.1)/2 + 1 - (0.7 + 0.7)/2)/2 = 0.2. S: a = (0.1 + 0.7)/2, b = (0.7 + 0.1)/2.
    for (const Case c : {Case{"edit L", {0.2f, 0.8f}, {0.2f, 0.8f}}, Case{"edit S", {0.4f, 0.4f}, {0.4f, 0.4f}},
                         Case{"edit Quadric", {0.1f, 0.7f}, {0.1f, 0.7f}}}) {
        // A new editor for each tool, because a click reshapes the handles; mid stays on the curve
        // only while the segment has its initial shape.
        UnoFixture g;
        vexa_test::chooseFromMenu(g.e, *g.uno, vec2{300, 100}, c.tool);
        g.uno->handleMouseDown(mid, 0);
        g.uno->handleMouseUp(mid, 0);
        EXPECT_NEAR(g.point(0).outHandle.x, c.out.x, 1e-5) << c.tool;
        EXPECT_NEAR(g.point(0).outHandle.y, c.out.y, 1e-5) << c.tool;
        EXPECT_NEAR(g.point(1).inHandle.x, c.in.x, 1e-5) << c.tool;
        EXPECT_NEAR(g.point(1).inHandle.y, c.in.y, 1e-5) << c.tool;
    }

    // Cut: a new point on the curve, before the end, the curve through it unchanged in shape.
    UnoFixture g;
    vexa_test::chooseFromMenu(g.e, *g.uno, vec2{300, 100}, "cut curve");
    g.uno->handleMouseDown(mid, 0);
    g.uno->handleMouseUp(mid, 0);
    ASSERT_EQ(g.uno->points().count, 4);
    EXPECT_EQ(g.point(3).isLast, 1);
    // The cut point is stored in curve units and compared in view pixels, with a tolerance of 1.5
    // pixels.
    const vec2 cut = g.uno->curveToView(vec2{g.point(2).x, g.point(2).y});
    EXPECT_NEAR(cut.x, mid.x, 1.5);
    EXPECT_NEAR(cut.y, mid.y, 1.5);
    // Place 2 is the cut point, so the left half runs from place 0 to place 2: the ends of a
    // segment need not be neighbours in the list.
    const auto left = g.uno->getSegment(0, 2, true);
    const vec2 quarter{(left[0].x + 3 * left[1].x + 3 * left[2].x + left[3].x) / 8, (left[0].y + 3 * left[1].y + 3 * left[2].y + left[3].y) / 8};
    // The left half's middle is the old curve at t = 0.25.
    const float a = 0.75f, b = 0.25f;
    // Cutting at t = 0.5 squeezes the old parameter range 0 to 0.5 into the left half's 0 to 1, so
    // its middle must match the old curve at 0.25.
    const vec2 old{seg[0].x * a * a * a + 3 * seg[1].x * a * a * b + 3 * seg[2].x * a * b * b + seg[3].x * b * b * b,
                   seg[0].y * a * a * a + 3 * seg[1].y * a * a * b + 3 * seg[2].y * a * b * b + seg[3].y * b * b * b};
    EXPECT_NEAR(quarter.x, old.x, 1.5);
    EXPECT_NEAR(quarter.y, old.y, 1.5);
}

TEST(UnorderedSpline, RubberBandSelectsTogglesAndDeselects) {
    UnoFixture f;
    // Around the middle point only.
    f.uno->handleMouseDown(vec2{150, 5}, 0);
    // The press at y 5 lies above the curve area and hits neither a point nor the curve, which is
    // what starts a band.
    ASSERT_EQ(f.uno->getDragKind(), Uno::kRubberBand);
    // The band covers x 150 to 260 and y 5 to 60. The middle point at (210, 10) is inside; the
    // ends at (10, 110) and (410, 110) are not.
    f.uno->handleMouseDrag(vec2{260, 60}, 0);
    f.uno->handleMouseUp(vec2{260, 60}, 0);
    EXPECT_EQ(f.point(1).selected, 1);
    EXPECT_EQ(f.point(0).selected, 0);
    // Control alone deselects; shift and control toggle.
    f.uno->handleMouseDown(vec2{150, 5}, AM_ViewControl::kControl);
    f.uno->handleMouseDrag(vec2{260, 60}, AM_ViewControl::kControl);
    f.uno->handleMouseUp(vec2{260, 60}, AM_ViewControl::kControl);
    EXPECT_EQ(f.point(1).selected, 0);
    const uint32_t both = AM_ViewControl::kControl | AM_ViewControl::kShift;
    f.uno->handleMouseDown(vec2{4, 4}, both);
    // This band takes in the first and middle points, both unselected by now, so toggling selects
    // them; the last point at x 410 stays outside.
    f.uno->handleMouseDrag(vec2{260, 120}, both);
    f.uno->handleMouseUp(vec2{260, 120}, both);
    EXPECT_EQ(f.point(0).selected, 1);
    EXPECT_EQ(f.point(1).selected, 1);
    EXPECT_EQ(f.point(2).selected, 0);
}

TEST(UnorderedSpline, WheelZoomAndARealRangeSlider) {
    UnoFixture f;
    auto* slider = f.e.addAs<AM_View_RangeSlider>("RangeSlider", AM_Rect{420, 0, 20, 120});
    // The connection works both ways: the editor learns its slider, and later range changes travel
    // in either direction.
    slider->connectClient(f.uno, true);
    ASSERT_EQ(f.uno->getRangeSlider(), slider);
    // Narrowing with the mouse at the far left keeps the start.
    f.e.viewMan->handleMouseMove(vec2{12, 60}, 0);
    // The wheel call carries no position, so the mouse move before it decides which side is held.
    // One notch takes a quarter of the visible width, here all from the right: 1 - 0.25 = 0.75.
    f.uno->mouseWheel(1, 0);
    EXPECT_FLOAT_EQ(f.uno->getViewStart(), 0.0f);
    EXPECT_FLOAT_EQ(f.uno->getViewEnd(), 0.75f);
    EXPECT_NEAR(slider->getNormalisedUpper(), 0.75f, 1e-5);
    // At the far right the end stays; in the middle both ends move by an eighth of the width.
    f.e.viewMan->handleMouseMove(vec2{415, 60}, 0);
    f.uno->mouseWheel(1, 0);
    // A quarter of the width 0.75 is 0.1875, now taken from the left side only.
    EXPECT_NEAR(f.uno->getViewStart(), 0.1875f, 1e-5);
    EXPECT_NEAR(f.uno->getViewEnd(), 0.75f, 1e-5);
    // Back: the window doubles around its centre, held within 0..1.
    f.uno->mouseWheel(-1, 0);
    // The width 0.5625 doubles to 1.125 around the centre 0.46875, which would span -0.09375 to
    // 1.03125, so both ends are cut back to 0 and 1.
    EXPECT_NEAR(f.uno->getViewStart(), 0.0f, 1e-5);
    EXPECT_NEAR(f.uno->getViewEnd(), 1.0f, 1e-5);
    // The slider moving its range moves the view.
    slider->setRange(0.25f, 0.5f, nullptr);
    EXPECT_NEAR(f.uno->getViewStart(), 0.25f, 1e-5);
    EXPECT_NEAR(f.uno->getViewEnd(), 0.5f, 1e-5);
    // The view's start must land on the left edge of the curve area, at pixel 10.
    EXPECT_NEAR(f.uno->curveToView(vec2{0.25f, 0}).x, 10.0f, 1e-3);
    // Destroying the editor leaves neither the slider nor a palette pointing at it.
    auto* palette = f.e.addAs<AM_View_Palette>("Palette", AM_Rect{0, 0, 20, 100});
    palette->connectClient(f.uno, true);
    // The editor is unlinked from its parent view before it is deleted, and f.uno must not be used
    // after that.
    f.uno->unlink();
    delete f.uno;
    for (iRangeSliderClient* c : slider->getClients())
        EXPECT_EQ(c, nullptr);
    // The slot stays in the list and is set to null, so code that walks the clients has to expect
    // null entries.
    EXPECT_EQ(palette->getClients()[0], nullptr);
}

TEST(UnorderedSpline, ACurveWithoutLengthNeverDividesByZero) {
    UnoFixture f;
    // Writes the points directly, since dragging cannot move the ends in x. With the last x at 0
    // the curve's length is 0.
    for (int32_t k = 0; k < 3; ++k)
        f.uno->points().points[size_t(k)].x = 0.0f;
    EXPECT_EQ(f.uno->getCurveLength(), 0.0f);
    const vec2 v = f.uno->curveToView(vec2{0, 0.5f});
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    f.uno->handleMouseDown(vec2{200, 60}, 0);
    f.uno->handleMouseDrag(vec2{210, 50}, 0);
    f.uno->handleMouseUp(vec2{210, 50}, 0);
    vexa_test::chooseFromMenu(f.e, *f.uno, vec2{200, 60}, "new Point");
    // Reads the count afresh, so a point added by the menu is checked as well.
    for (int32_t k = 0; k < f.uno->points().count; ++k) {
        EXPECT_TRUE(std::isfinite(f.point(k).x));
        EXPECT_TRUE(std::isfinite(f.point(k).inHandle.x) && std::isfinite(f.point(k).outHandle.y));
    }
    auto context = f.e.context(440, 160);
    f.uno->draw(*context);
}

TEST(UnorderedSpline, ThePaletteShowsAndSetsTheTools) {
    UnoFixture f;
    auto* palette = f.e.addAs<AM_View_Palette>("Palette", AM_Rect{0, 0, 20, 200});
    // The palette finds its client by the control's name, as a skin property would give it.
    ASSERT_TRUE(palette->readProperty("client", 0, f.uno->getName()));
    // The cells have to be laid out before they are read or clicked.
    palette->layoutItems();
    ASSERT_EQ(palette->getCells().size(), 5u);
    std::vector<std::string> texts;
    for (const auto& cell : palette->getCells())
        texts.emplace_back(cell.item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Cut", "L", "S", "Q", "HS"}));
    EXPECT_EQ(palette->getCells()[1].item.on, 1);  // L is the current tool
    // The clicks imply cells 20 pixels high: y 10 falls in cell 0, y 50 in cell 2 and y 90 in cell
    // 4.
    palette->mouseDown(vec2{10, 50}, 0);            // S
    EXPECT_EQ(f.uno->getTool(), Uno::kS);
    EXPECT_EQ(palette->getCells()[2].item.on, 1);
    EXPECT_EQ(palette->getCells()[1].item.on, 0);
    palette->mouseDown(vec2{10, 90}, 0);  // HS on, then off
    EXPECT_TRUE(f.uno->handlesShown());
    palette->mouseDown(vec2{10, 90}, 0);
    EXPECT_FALSE(f.uno->handlesShown());
    palette->mouseDown(vec2{10, 10}, 0);
    EXPECT_EQ(f.uno->getTool(), Uno::kCut);
}

TEST(UnorderedSplineDrawing, PointsAndCurveInTheirColours) {
    UnoFixture f;
    // These values are written as red, green, blue, alpha, while the pixels read below are masked
    // to red, green, blue: 0xFF0000FF is expected as 0xFF0000.
    AM_Colour background{"Background", 0x000000FFu}, line{"Line", 0x00FF00FFu}, dot{"Dot", 0x0000FFFFu}, dotSelect{"DotSelect", 0xFF0000FFu};
    f.uno->setColour(&background, Uno::kBackground);
    f.uno->setColour(&line, Uno::kLine);
    f.uno->setColour(&dot, Uno::kDot);
    f.uno->setColour(&dotSelect, Uno::kDotSelect);
    f.select({1});
    for (const float scale : {1.0f, 2.0f}) {
        auto context = f.e.context(440, 160, scale);
        context->clear();
        f.uno->draw(*context);
        // Takes a position in view units and scales it to the bitmap, so the same expectations
        // serve both scales.
        auto px = [&](vec2 p) { return Editor::pixel(*context, int32_t(p.x * scale), int32_t(p.y * scale)) & 0xFFFFFFu; };
        EXPECT_EQ(px(UnoFixture::at(0.5f, 1.0f)), 0xFF0000u);
        // One pixel above the centre of the first point, which is not selected and so has the
        // plain dot colour.
        EXPECT_EQ(px(vec2{10.0f, 109.0f}), 0x0000FFu);
        EXPECT_EQ(px(vec2{5, 5}), 0x000000u);
        if (scale == 2.0f)
            Editor::savePng(*context, "unosplinewave");
    }
}

}  // namespace
