/*
 * Checks cable geometry and painting without an editor. Points from computeCableCurve go into a
 * caller's array of kMaximumCurvePoints and from there to the range, bounds and row functions, or
 * to drawCable, which paints into an offscreen context whose pixels are then read back. Weight and
 * transparency reach drawCable through the shared style() and not as arguments, so a test that
 * paints cables holds a StyleGuard before it writes them. Curves are in view units, and the scale
 * given to the context turns them into device pixels.
 */
#include "views/AM_WireGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "guisupport/PixelCompare.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_FrameBuffer.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"

namespace {

using namespace AM_Wire;

// The style is process-wide: every test leaves it as it found it.
struct StyleGuard {
    // The copy is taken at construction, so the guard must be declared before a test first writes
    // style(). The destructor also runs when a failed ASSERT returns early from the test.
    Style saved = style();
    ~StyleGuard() { style() = saved; }
};

// Y grows downwards, so the lowest point on screen has the largest y. The scan starts from
// points[0] and therefore needs at least one point.
float lowestY(const vec2* points, int32_t count) {
    float y = points[0].y;
    for (int32_t i = 1; i < count; ++i)
        y = std::max(y, points[i].y);
    return y;
}

TEST(CableCurve, SagsByLengthAndCountsItsPoints) {
    // With both ends at one height, a quadratic curve's middle hangs at half the depth of its
    // control point. Sags of 25 and 30 thus stand for control points 50 and 60 below the ends: the
    // 50 long cable hangs by its length, while the 1000 long one has met a limit.
    struct Case {
        vec2 start, end;
        int32_t points;
        float sag;  // of the lowest point below the ends
    } cases[] = {
        {{100, 100}, {150, 100}, 16, 25.0f},
        {{0, 100}, {1000, 100}, 64, 30.0f},
        {{150, 100}, {100, 100}, 16, 25.0f},  // either direction
    };
    for (const Case& c : cases) {
        vec2 points[kMaximumCurvePoints];
        int32_t computed = 0;
        // The return value counts the points left after simplifying; computed receives the count
        // before it. The table's 16 and 64 are compared with the latter.
        const int32_t n = computeCableCurve(points, c.start, c.end, &computed);
        EXPECT_EQ(computed, c.points) << c.end.x;
        // Simplifying keeps the shape: the lowest point stays within half a pixel of half the
        // control point's depth.
        EXPECT_LE(n, computed);
        // A floor on the simplified count: the short cable's 16 points may not shrink below 8, or
        // the curve would become visibly angular.
        EXPECT_GE(n, 8);
        EXPECT_NEAR(lowestY(points, n) - c.start.y, c.sag, 0.5f) << c.end.x;
        // Exact equality holds for either direction here because both ends share one y, whichever
        // of them comes first.
        EXPECT_EQ(points[0].y, c.start.y);
    }
}

TEST(CableCurve, RunsFromTheUpperEndAndAVerticalOneIsStraight) {
    vec2 points[kMaximumCurvePoints];
    // The start is the lower end, at y 300 against 100, so the points come out in the reverse of
    // the argument order. Code that needs the plug's or the socket's end can't take it from the
    // index alone.
    int32_t n = computeCableCurve(points, vec2{40, 300}, vec2{200, 100});
    EXPECT_EQ(points[0], (vec2{200, 100}));
    EXPECT_EQ(points[n - 1], (vec2{40, 300}));
    // Well below both ends in the middle, but at most 60 below the lower one.
    EXPECT_GT(lowestY(points, n), 300.0f);
    EXPECT_LE(lowestY(points, n), 360.0f);

    n = computeCableCurve(points, vec2{50, 20}, vec2{50, 400});
    // Must stop the test on failure: with no points, points[n - 1] below would read before the
    // array.
    ASSERT_GE(n, 2);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(points[i].x, 50.0f);
    EXPECT_EQ(points[0].y, 20.0f);
    EXPECT_EQ(points[n - 1].y, 400.0f);
}

TEST(CableCurve, EndsThatAreNoNumbersGiveNoCable) {
    vec2 points[kMaximumCurvePoints];
    // One bad coordinate in either end is enough for a count of 0: here the start's x is NaN, on
    // the next line the end's x is infinite. Callers have to accept a curve without points.
    EXPECT_EQ(computeCableCurve(points, vec2{NAN, 0}, vec2{10, 10}), 0);
    EXPECT_EQ(computeCableCurve(points, vec2{0, 0}, vec2{INFINITY, 10}), 0);
}

TEST(CableRange, OnlyTheSegmentsNearTheDirtyRectangleWithOneMorePointEachSide) {
    vec2 points[kMaximumCurvePoints];
    // A deep cable keeps many points after simplifying.
    const int32_t n = computeCableCurve(points, vec2{0, 100}, vec2{1000, 400});
    // Enough points are needed on both sides of the middle one for the range to end well inside
    // the cable; the checks of first and last below depend on that.
    ASSERT_GE(n, 24);
    // A 20 by 20 square centred on a point of the curve, so at least the segments meeting there
    // are hit.
    const AM_Rect dirty{points[n / 2].x - 10, points[n / 2].y - 10, 20, 20};
    int32_t first = -1, last = -1;
    ASSERT_TRUE(cableSegmentRange(dirty, points, n, first, last));
    // Every segment in [first + 1, last - 1) is near the grown rectangle; the ones outside the
    // range are not.
    const AM_Rect grown{dirty.x - 20, dirty.y - 20, dirty.width + 40, dirty.height + 40};
    auto near = [&](int32_t i) {
        const vec2 a = points[i], b = points[i + 1];
        // Compares the segment's bounding box with the grown rectangle, edges included. The box of
        // a slanting segment can touch the rectangle when the line itself does not.
        return std::max(a.x, b.x) >= grown.x && std::min(a.x, b.x) <= grown.right() && std::max(a.y, b.y) >= grown.y &&
               std::min(a.y, b.y) <= grown.bottom();
    };
    // These two bounds also keep near() inside the array: near(first - 1) needs first above 0, and
    // near(last - 1) reads points[last].
    EXPECT_GT(first, 0);
    EXPECT_LT(last, n - 1);
    EXPECT_FALSE(near(first - 1));
    EXPECT_FALSE(near(first));  // the extra point before
    // The segments drawn are first up to last - 1. With first 10 and last 16, segments 11 to 14
    // are near the rectangle, while 10 and 15 are the extra ones at either side.
    EXPECT_TRUE(near(first + 1));
    EXPECT_TRUE(near(last - 2));
    EXPECT_FALSE(near(last - 1));  // the extra point after
    EXPECT_LT(last - first, 12);

    // No segment comes within 20 of this rectangle's top at y 500 near the cable's left end, so
    // there is nothing to draw.
    EXPECT_FALSE(cableSegmentRange(AM_Rect{0, 500, 50, 50}, points, n, first, last));
    // A single point forms no segment, so the answer is false even though the rectangle lies on
    // the cable.
    EXPECT_FALSE(cableSegmentRange(dirty, points, 1, first, last));
}

TEST(CableBounds, PointsBoxWithMargins) {
    const vec2 points[] = {{10.5f, 20.2f}, {30.1f, 25.0f}};
    // The box runs from 2 to 38 across and from 12 to 33 down. That is 8 beyond the points'
    // extremes once 10.5, 20.2 and 30.1 lose their fractions.
    EXPECT_EQ(cableBounds(points, 2), (AM_Rect{2, 12, 36, 21}));
    EXPECT_TRUE(cableBounds(points, 0).isEmpty());
}

// The rows a moved cable dirties hold every pixel any weight paints of it, at 100 and 200 %;
// rows never overlap one another, and a slanting cable's rows cover far less than its box.
TEST(CableRows, HoldEveryPaintedPixelAndASlantingCableDirtiesABandNotItsBox) {
    StyleGuard guard;
    const AM_Colour colour("WireTest", 0x40A0F0FFu);
    struct Case {
        vec2 a, b;
    };
    const Case cases[] = {{{30, 20}, {370, 270}}, {{20, 150}, {380, 150}}, {{200, 10}, {200, 290}}, {{50, 50}, {70, 60}},
                          {{380, 40}, {15, 200}}};
    for (const float scale : {1.0f, 2.0f})
        for (const Case& c : cases) {
            vec2 points[kMaximumCurvePoints];
            const int32_t n = computeCableCurve(points, c.a, c.b);
            std::vector<AM_Rect> rows;
            cableDirtyRows(points, n, rows);
            ASSERT_FALSE(rows.empty());
            float area = 0.0f;
            for (size_t i = 0; i < rows.size(); ++i) {
                // The plain sum equals the area really covered because the rows are also checked,
                // pair by pair, to be disjoint.
                area += rows[i].width * rows[i].height;
                for (size_t j = i + 1; j < rows.size(); ++j)
                    EXPECT_TRUE(rows[i].intersection(rows[j]).isEmpty()) << i << " and " << j;
            }
            const AM_Rect box = cableBounds(points, n);
            // Picks out the first case by its start x. The level and vertical cables nearly fill
            // their own boxes, so the half-area bound would not suit them.
            if (c.a.x == 30) {
                EXPECT_LT(area, 0.5f * box.width * box.height) << "a slanting cable";
            }
            for (int32_t weight = 0; weight < kWeightCount; ++weight) {
                style().weight = weight;
                // The buffer grows with the scale, to 800 by 640 at scale 2, while drawCable still
                // gets its rectangle and points in units of 400 by 320.
                auto context = AM_makeOffscreenContext(int32_t(400 * scale), int32_t(320 * scale), scale);
                drawCable(AM_Rect{0, 0, 400, 320}, *context, points, n, &colour);
                const AM_FrameBuffer& buffer = context->getPixelBuffer();
                int32_t outside = 0;
                for (int32_t y = 0; y < buffer.getHeight(); ++y)
                    for (int32_t x = 0; x < buffer.getWidth(); ++x) {
                        // Alpha is the top byte of a buffer pixel; zero means that nothing was
                        // painted there.
                        if ((buffer.pixel(x, y) >> 24) == 0)
                            continue;
                        // Takes the pixel's centre back to view units, in which the rows are
                        // given: at scale 2, column 101 becomes 101.5 / 2 = 50.75.
                        const vec2 p{(float(x) + 0.5f) / scale, (float(y) + 0.5f) / scale};
                        if (std::none_of(rows.begin(), rows.end(), [&](const AM_Rect& r) { return r.contains(p); }))
                            ++outside;
                    }
                EXPECT_EQ(outside, 0) << kWeightNames[weight] << " from " << c.a.x << "," << c.a.y << " at " << scale;
            }
        }
}

TEST(FillPainting, ASinglePointIsLoggedAndPaintsNothing) {
    vexa_test::LogCapture log;
    auto context = AM_makeOffscreenContext(40, 40, 1.0f);
    const vec2 point{20, 20};
    // One point has no direction and no length to fill, so the function has to give up before it
    // paints; the buffer is then expected to be zero throughout.
    paintWireUsingFillPath(*context, &point, 1, RGBA{1, 0, 0, 1}, false, 3.0f, 1.0f, ShaderSettings{});
    EXPECT_TRUE(log.has("paintWireUsingFillPath with just 1 points"));
    std::vector<uint32_t> pixels(40 * 40);
    context->readPixels(pixels.data(), 40, 40);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0; }));
}

// Paints one cable on a canvas of 160 by 100 units. It overwrites the shared weight and
// transparency and leaves them set, so the caller must hold a StyleGuard.
std::unique_ptr<AM_Context> paintCable(int32_t weight, int32_t transparency, const AM_Colour& colour, vec2 a, vec2 b, float scale = 1.0f) {
    style().weight = weight;
    style().transparency = transparency;
    auto context = AM_makeOffscreenContext(int32_t(160 * scale), int32_t(100 * scale), scale);
    vec2 points[kMaximumCurvePoints];
    const int32_t n = computeCableCurve(points, a, b);
    drawCable(AM_Rect{0, 0, 160, 100}, *context, points, n, &colour);
    return context;
}

// The highest alpha in the buffer, 0 to 255; a blank buffer gives 0.
uint32_t maximumAlpha(const AM_Context& context) {
    const AM_FrameBuffer& buffer = context.getPixelBuffer();
    uint32_t top = 0;
    for (int32_t y = 0; y < buffer.getHeight(); ++y)
        for (int32_t x = 0; x < buffer.getWidth(); ++x)
            top = std::max(top, buffer.pixel(x, y) >> 24);
    return top;
}

TEST(CablePainting, SolidLooksTheSameWhateverStyleCameBefore) {
    StyleGuard guard;
    const AM_Colour red("WireTest", 0xE03030FFu);
    const auto fresh = paintCable(kThick, kSolid, red, {20, 20}, {140, 30});
    // The result is dropped on purpose: this call just puts a see-thru cable between the two solid
    // ones, so that any setting it left behind would show up in the second.
    paintCable(kThick, kSeeThru, red, {20, 20}, {140, 30});
    const auto after = paintCable(kThick, kSolid, red, {20, 20}, {140, 30});
    EXPECT_EQ(vexa_test::imageOf(*fresh).rgba, vexa_test::imageOf(*after).rgba);
    // The edge strokes of a solid cable are opaque.
    EXPECT_EQ(maximumAlpha(*after), 255u);
}

// A dirty rectangle redraws only the part of the cable near it, and that part paints exactly what
// the whole cable paints through the same clip, whatever the style and however few segments the
// rectangle meets.
TEST(CablePainting, APartNearTheDirtyRectanglePaintsWhatTheWholeCablePaintsThere) {
    StyleGuard guard;
    const AM_Colour colour("WireTest", 0x40A0F0FFu);
    vec2 points[kMaximumCurvePoints];
    const int32_t n = computeCableCurve(points, {30, 20}, {370, 270});
    const AM_Rect whole{0, 0, 400, 320};
    // The first rectangle lies at the cable's upper end, the fourth holds its lower end, and the
    // last is a strip over the full width; the others cut the middle.
    const AM_Rect dirties[] = {{28, 14, 12, 12}, {150, 150, 20, 20}, {200, 200, 6, 40}, {330, 230, 48, 48}, {0, 96, 400, 48}};
    for (const int32_t weight : {int32_t(kThick), int32_t(kSlim), int32_t(kLine), int32_t(kNatural)})
        for (const int32_t transparency : {int32_t(kSolid), int32_t(kSeeThru)})
            for (const AM_Rect& dirty : dirties) {
                style().weight = weight;
                style().transparency = transparency;
                auto full = AM_makeOffscreenContext(400, 320, 1.0f);
                // Both contexts get the same clip, so the two images can differ just through the
                // segments drawCable picks for the rectangle it is handed.
                full->clipToRect(dirty);
                drawCable(whole, *full, points, n, &colour);
                auto part = AM_makeOffscreenContext(400, 320, 1.0f);
                part->clipToRect(dirty);
                drawCable(dirty, *part, points, n, &colour);
                int32_t differing = 0;
                for (int32_t y = int32_t(dirty.y); y < int32_t(dirty.bottom()); ++y)
                    for (int32_t x = int32_t(dirty.x); x < int32_t(dirty.right()); ++x)
                        differing += full->getPixelBuffer().pixel(x, y) != part->getPixelBuffer().pixel(x, y) ? 1 : 0;
                EXPECT_EQ(differing, 0) << kWeightNames[weight] << " " << transparency << " at " << dirty.x << "," << dirty.y;
            }
}

TEST(CablePainting, HairTakesTheSquareRootOfTheColoursAlpha) {
    StyleGuard guard;
    // Colour constants keep alpha in the low byte, unlike buffer pixels. Here 0x40 is 64 / 255 =
    // 0.251, whose square root 0.501 gives about 128 of 255.
    const AM_Colour faint("WireTest", 0x3060E040u);  // alpha 0.25
    // A vertical cable on a pixel column's centre covers that column fully.
    const auto context = paintCable(kHair, kSolid, faint, {80.5f, 10}, {80.5f, 90});
    EXPECT_NEAR(double(maximumAlpha(*context)), 128.0, 2.0);
}

TEST(CablePainting, EveryWeightMatchesItsReference) {
    StyleGuard guard;
    const AM_Colour colour("WireTest", 0x40A0F0FFu);
    for (int32_t weight = 0; weight < kWeightCount; ++weight)
        for (const int32_t transparency : {int32_t(kSolid), int32_t(kSeeThru)}) {
            const auto context = paintCable(weight, transparency, colour, {20, 20}, {140, 30});
            // The reference is looked up by weight name and transparency, so changing an entry of
            // kWeightNames also changes the reference that is asked for.
            const std::string name = std::string("cable_") + kWeightNames[weight] + "_" + (transparency == kSolid ? "solid" : "seethru");
            EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*context), "views", name), "") << name;
        }
}

TEST(CablePainting, AtGuiScaleTwoTheCableIsDrawnInDevicePixels) {
    StyleGuard guard;
    const AM_Colour colour("WireTest", 0x40A0F0FFu);
    const auto one = paintCable(kSlim, kSolid, colour, {20, 20}, {140, 30}, 1.0f);
    const auto two = paintCable(kSlim, kSolid, colour, {20, 20}, {140, 30}, 2.0f);
    // The same cable at twice the resolution: four times the ink, over twice the extent.
    auto ink = [](const AM_Context& context, int32_t& right, int32_t& bottom) {
        const AM_FrameBuffer& b = context.getPixelBuffer();
        double sum = 0;
        right = bottom = 0;
        for (int32_t y = 0; y < b.getHeight(); ++y)
            for (int32_t x = 0; x < b.getWidth(); ++x)
                if (const uint32_t a = b.pixel(x, y) >> 24; a > 0) {
                    // Adding alpha instead of counting pixels lets a soft edge pixel weigh as much
                    // as it covers, which keeps the ratio close to 4.
                    sum += a;
                    right = std::max(right, x), bottom = std::max(bottom, y);
                }
        return sum;
    };
    int32_t r1 = 0, b1 = 0, r2 = 0, b2 = 0;
    const double ink1 = ink(*one, r1, b1), ink2 = ink(*two, r2, b2);
    EXPECT_NEAR(ink2 / ink1, 4.0, 0.2);
    // The tolerance of 3 device pixels leaves room for rounding and soft edges, as the last
    // painted column need not double exactly.
    EXPECT_NEAR(double(r2), 2.0 * r1, 3.0);
    EXPECT_NEAR(double(b2), 2.0 * b1, 3.0);
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*two), "views", "cable_slim_scale2"), "");
}

TEST(WireShader, LitOnTheAxisDarkAtTheRim) {
    const vec2 points[] = {{0, 50}, {100, 50}};
    WireShader shader(points, 2, 5.0f, ShaderSettings{}, vec2{}, 1.0f);
    // shadePoint changes the colour in place, so both arrays start from the same base colour and
    // can be compared afterwards.
    float axis[4] = {1, 0.5f, 0.2f, 1}, rim[4] = {1, 0.5f, 0.2f, 1};
    shader.shadePoint(vec2{50, 50}, axis);
    // The cable's axis is at y 50 and its radius is 5, so 54.9 lies 0.1 inside the rim.
    shader.shadePoint(vec2{50, 54.9f}, rim);
    EXPECT_GT(axis[0], rim[0]);
    EXPECT_GE(rim[0], 0.05f - 1e-4f);  // the ambient light
    EXPECT_EQ(axis[3], 1.0f);
    for (const float c : axis)
        EXPECT_TRUE(std::isfinite(c) && c >= 0.0f && c <= 1.0f);
}

}  // namespace
