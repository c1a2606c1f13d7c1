#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editors/AM_SplineWaveEditor.h"
#include "editors/EditorsFixture.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_Colour.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using Spline = AM_SplineWaveEditor;

// A spline editor whose curve area is 400 x 100 pixels from (10, 10): a new curve of length 4
// has its points 100 pixels apart, y 0 at the area's bottom (110).
struct SplineFixture {
    SplineFixture() {
        e.start(440, 160);
        spline = e.addAs<Spline>("SplineWave", AM_Rect{0, 0, 420, 140});
    }
    static vec2 at(float x, float y) { return vec2{10.0f + 100.0f * x, 10.0f + (1.0f - y) * 100.0f}; }
    std::vector<float> pointXs() const {
        const auto segs = spline->container().curveSegments(0);
        std::vector<float> xs;
        if (!segs.empty())
            xs.push_back(segs.front().start.x);
        for (const SplineSegment& s : segs)
            xs.push_back(s.end.x);
        return xs;
    }
    void dragPoint(vec2 from, vec2 to) {
        spline->handleMouseDown(from, 0);
        spline->handleMouseDrag(vec2{(from.x + to.x) / 2, (from.y + to.y) / 2}, 0);
        spline->handleMouseDrag(to, 0);
        spline->handleMouseUp(to, 0);
    }
    vexa_test::EditorsEditor e;
    Spline* spline = nullptr;
};

TEST(SplineWave, ANewCurveHasFourArches) {
    SplineFixture f;
    const SplineContainer& c = f.spline->container();
    EXPECT_EQ(c.getNumSegments(0), 4);
    EXPECT_FLOAT_EQ(c.getCurveLength(0), 4.0f);
    EXPECT_EQ(f.pointXs(), (std::vector<float>{0, 1, 2, 3, 4}));
    for (int32_t k = 0; k < 4; ++k) {
        const SplineSegment& s = c.segment(k);
        EXPECT_EQ(s.kind(), SplineSegment::kFree);
        EXPECT_EQ(s.start.y, 0.0f);
        EXPECT_EQ(s.handle1.y, 1.0f);
        EXPECT_EQ(s.isEndOfCurve(), k == 3);
    }
    EXPECT_TRUE(c.segment(4).isTerminator());
    // There is no second curve: its lookups answer nothing.
    vexa_test::LogCapture log;
    EXPECT_EQ(c.getCurve(1), -1);
    EXPECT_EQ(c.getNumSegments(1), 0);
    EXPECT_EQ(c.getCurveLength(1), 0.0f);
    EXPECT_TRUE(c.curveSegments(1).empty());
    EXPECT_NE(log.text().find("SplineContainer::getCurve( 1 ) called, but wasn't found!"), std::string::npos);
}

TEST(SplineWave, ContainerLimitsAndRefusedRemovals) {
    SplineContainer c;
    SplineSegment s;
    s.end = vec2{1, 0};
    s.flags = SplineSegment::kLine;
    ASSERT_TRUE(c.insertCurve(s));
    vexa_test::LogCapture log;
    EXPECT_FALSE(c.removePoint(0, 1));
    EXPECT_NE(log.text().find("Trying to remove end point from very last segment"), std::string::npos);
    EXPECT_FALSE(c.removePoint(0, 0));
    EXPECT_EQ(c.getNumSegments(0), 1);
    // A full container refuses further segments and keeps its terminator.
    int32_t inserted = 0;
    while (c.insertSegments(s) && inserted < 2000)
        ++inserted;
    EXPECT_EQ(inserted, SplineContainer::kMaxSegments - 2);
    EXPECT_NE(log.text().find("insertSegments: (inNumSegments + segmentsUsed()) > maxSegments"), std::string::npos);
    EXPECT_EQ(c.segmentsUsed(), SplineContainer::kMaxSegments - 1);
    EXPECT_FALSE(c.insertCurve(s));
    EXPECT_FLOAT_EQ(c.getCurveLength(0), float(SplineContainer::kMaxSegments - 1));
}

TEST(SplineWave, SolveTIsFiniteForEverySegment) {
    SplineSegment flat;  // no width
    flat.start = flat.handle1 = flat.handle2 = vec2{2, 0};
    flat.end = vec2{2, 1};
    EXPECT_EQ(flat.solveT(2.5f, 0.0f), 0.0f);
    SplineSegment stall;  // dx/dt is 0 at t = 0
    stall.start = stall.handle1 = vec2{0, 0};
    stall.handle2 = vec2{0.2f, 1};
    stall.end = vec2{1, 0};
    for (const float guess : {1e-9f, 0.0f, 0.5f}) {
        const float t = stall.solveT(0.5f, guess);
        EXPECT_TRUE(std::isfinite(t)) << guess;
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
    }
    // On an ordinary segment the solved t lands on the asked x.
    const float t = stall.solveT(0.5f, 0.0f);
    EXPECT_NEAR(stall.pointAt(t).x, 0.5f, 0.002f);
}

TEST(SplineWave, TheFirstPointMovesOnlyVertically) {
    SplineFixture f;
    f.dragPoint(SplineFixture::at(0, 0), vec2{100, 40});
    const SplineSegment& s = f.spline->container().segment(0);
    EXPECT_EQ(s.start.x, 0.0f);
    EXPECT_NEAR(s.start.y, 0.7f, 1e-5);
    f.dragPoint(SplineFixture::at(0, 0.7f), vec2{-50, 900});
    EXPECT_EQ(f.spline->container().segment(0).start.y, 0.0f);
    f.dragPoint(SplineFixture::at(0, 0.0f), vec2{150, -300});
    EXPECT_EQ(f.spline->container().segment(0).start.y, 1.0f);
    EXPECT_EQ(f.spline->container().segment(0).start.x, 0.0f);
}

TEST(SplineWave, InteriorPointsMoveMergeSplitAndLeave) {
    {  // Within its neighbours the point moves with its handles.
        SplineFixture f;
        f.dragPoint(SplineFixture::at(2, 0), SplineFixture::at(2.4f, 0.5f));
        EXPECT_EQ(f.spline->container().getNumSegments(0), 4);
        EXPECT_NEAR(f.spline->container().segment(1).end.x, 2.4f, 1e-5);
        EXPECT_NEAR(f.spline->container().segment(1).end.y, 0.5f, 1e-5);
        EXPECT_EQ(f.spline->container().segment(2).start, f.spline->container().segment(1).end);
    }
    {  // Past its right neighbour: its two segments merge and the segment it lands in splits.
        SplineFixture f;
        const SplineSegment host = f.spline->container().segment(3);
        f.dragPoint(SplineFixture::at(2, 0), SplineFixture::at(3.5f, 0));
        EXPECT_EQ(f.spline->container().getNumSegments(0), 4);
        const std::vector<float> xs = f.pointXs();
        ASSERT_EQ(xs.size(), 5u);
        EXPECT_EQ(xs[0], 0.0f);
        EXPECT_EQ(xs[1], 1.0f);
        EXPECT_EQ(xs[2], 3.0f);
        EXPECT_NEAR(xs[3], 3.5f, 1e-4);
        EXPECT_EQ(xs[4], 4.0f);
        // The landing segment's first half starts as the old segment did.
        const SplineSegment& first = f.spline->container().segment(2);
        EXPECT_EQ(first.start, host.start);
        EXPECT_TRUE(f.spline->container().segment(3).isEndOfCurve());
    }
    {  // Past the curve's end: the point is removed.
        SplineFixture f;
        f.dragPoint(SplineFixture::at(2, 0), SplineFixture::at(4.5f, 0));
        EXPECT_EQ(f.pointXs(), (std::vector<float>{0, 1, 3, 4}));
    }
    {  // Left of 0: removed too.
        SplineFixture f;
        f.dragPoint(SplineFixture::at(1, 0), SplineFixture::at(-0.3f, 0));
        EXPECT_EQ(f.pointXs(), (std::vector<float>{0, 2, 3, 4}));
    }
}

TEST(SplineWave, MenuKeysAndEscape) {
    SplineFixture f;
    // Nothing selected: the menu offers no "delete selected".
    AM_MenuBuilder& builder = f.e.viewMan->getMenuBuilder();
    f.e.viewMan->beginMenu(f.spline, vec2{200, 60}, kContextMenuTag);
    f.spline->buildContextMenu(vec2{200, 60}, false);
    for (int32_t i = 0; i < builder.getItemCount(); ++i)
        EXPECT_NE(builder.getItem(i)->text, "delete selected");
    builder.clear();
    // Tab selects the first point, then the next; Shift+Tab goes back.
    f.spline->keyChar(Spline::kKeyTab, 0);
    f.spline->keyChar(Spline::kKeyTab, 0);
    f.spline->keyChar(Spline::kKeyTab, 0);
    f.spline->keyChar(Spline::kKeyTab, AM_ViewControl::kShift);
    // Point 1 is selected: the arrows move it a pixel (0.01 units), ten with Shift.
    f.spline->keyChar(AM_ViewControl::kKeyRight, 0);
    f.spline->keyChar(AM_ViewControl::kKeyRight, AM_ViewControl::kShift);
    EXPECT_NEAR(f.pointXs()[1], 1.11f, 1e-4);
    f.spline->keyChar(AM_ViewControl::kKeyUp, 0);
    EXPECT_NEAR(f.spline->container().segment(0).end.y, 0.01f, 1e-5);
    const AM_MenuModel& some = vexa_test::chooseFromMenu(f.e, *f.spline, vec2{200, 60}, "delete selected");
    EXPECT_NE(vexa_test::findMenuEntry(some.items, "delete selected"), nullptr);
    EXPECT_EQ(f.pointXs(), (std::vector<float>{0, 2, 3, 4}));
    // Delete removes a selected interior point; the curve's own ends stay.
    f.spline->keyChar(Spline::kKeyTab, 0);  // nothing selected: the first point
    f.spline->keyChar(AM_ViewControl::kKeyDelete, 0);
    EXPECT_EQ(f.pointXs(), (std::vector<float>{0, 2, 3, 4}));
    // Escape ends a drag and restores the state at the press.
    const std::vector<float> before = f.pointXs();
    f.spline->handleMouseDown(SplineFixture::at(3, 0), 0);
    f.spline->handleMouseDrag(SplineFixture::at(3.6f, 0.3f), 0);
    EXPECT_NE(f.pointXs(), before);
    f.spline->keyChar(AM_ViewControl::kKeyEscape, 0);
    EXPECT_EQ(f.pointXs(), before);
    f.spline->handleMouseDrag(SplineFixture::at(3.9f, 0.3f), 0);
    EXPECT_EQ(f.pointXs(), before);
}

TEST(SplineWaveDrawing, TheArchesAtComputedPoints) {
    SplineFixture f;
    AM_Colour background("Background", 0x000000FFu), line("Line", 0xFFFFFFFFu);
    f.spline->setColour(&background, Spline::kBackground);
    f.spline->setColour(&line, Spline::kLine);
    for (const float scale : {1.0f, 2.0f}) {
        auto context = f.e.context(420, 140, scale);
        f.spline->draw(*context);
        // Each arch is x = t^3, y = 3 t (1 - t): at x 0.125 (t 0.5) y is 0.75, view (22.5, 35).
        auto lit = [&](float x, float y) { return (Editor::pixel(*context, int32_t(x * scale), int32_t(y * scale)) & 0xFF) > 0x80; };
        EXPECT_TRUE(lit(22.5f, 35) || lit(22.5f, 34) || lit(22.5f, 36)) << scale;
        EXPECT_TRUE(lit(122.5f, 35) || lit(122.5f, 34) || lit(122.5f, 36)) << scale;
        EXPECT_FALSE(lit(60, 80)) << scale;
        const std::string reference = scale == 1.0f ? "splinewave" : "splinewave_x2";
        Editor::savePng(*context, reference);
        EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*context), "editors", reference), "");
    }
}

}  // namespace
