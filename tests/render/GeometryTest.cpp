#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/AM_Geometry.h"
#include "support/LogCapture.h"

namespace {

TEST(Geometry, OptimizePathKeepsTheEndsAndDropsRedundantPoints) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<vec2> in;
        std::vector<vec2> out;
        const char* logged;
    };
    const Case cases[] = {
        {"two equal points", {{3, 4}, {3, 4}}, {{3, 4}}, nullptr},
        {"straight run", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {10, 0}}, {{0, 0}, {10, 0}}, nullptr},
        {"small steps", {{0, 0}, {0.2f, 1}, {0.3f, 2}, {5, 5}}, {{0, 0}, {0.3f, 2}, {5, 5}}, nullptr},
        {"corner kept", {{0, 0}, {5, 0}, {5, 5}}, {{0, 0}, {5, 0}, {5, 5}}, nullptr},
        {"NaN point", {{0, 0}, {nan, 1}, {4, 4}}, {{0, 0}, {4, 4}}, "optimizePath 1 is NaN"},
    };
    for (const Case& c : cases) {
        vexa_test::LogCapture log;
        std::vector<vec2> points = c.in;
        const int32_t n = optimizePath(points.data(), int32_t(points.size()), 0.5f, 0.2f);
        points.resize(size_t(n));
        EXPECT_EQ(points, c.out) << c.what;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.hasLine(c.logged)) << log.text();
        }
    }
    EXPECT_EQ(optimizePath(nullptr, 3, 0.5f, 0.2f), 0);
}

TEST(Geometry, OutlinePathHasBothSidesAndCapsOrNothingWhenItDoesNotFit) {
    const vec2 line[3] = {{0, 0}, {10, 0}, {20, 0}};
    std::vector<vec2> out(12);
    EXPECT_EQ(buildOutlinePath(line, 3, 2.0f, out.data(), 12), 12);
    EXPECT_FLOAT_EQ(out[0].y, 2.0f);  // first side at the half width
    EXPECT_FLOAT_EQ(out[6].y, -2.0f);  // the way back on the other side
    EXPECT_FLOAT_EQ(out[4].x, 22.0f);  // the tip of the end cap
    EXPECT_NEAR(out[10].x, -2.0f, 1e-5f);  // the tip of the start cap

    vexa_test::LogCapture log;
    EXPECT_EQ(buildOutlinePath(line, 3, 2.0f, out.data(), 11), 0);
    EXPECT_TRUE(log.hasLine("too many points in outline path!"));
}

TEST(Geometry, NearestPathSegmentsAndTheirErrors) {
    const vec2 path[4] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    AM_NearestSegments inner = findNearestPathSegments(vec2{11, 3}, path, 4);
    EXPECT_EQ(inner.nearest, 1);
    ASSERT_EQ(inner.segmentCount, 2);
    EXPECT_EQ(inner.segments[0], 0);
    EXPECT_EQ(inner.segments[1], 1);
    AM_NearestSegments end = findNearestPathSegments(vec2{40, 0}, path, 4);
    EXPECT_EQ(end.nearest, 3);
    ASSERT_EQ(end.segmentCount, 1);
    EXPECT_EQ(end.segments[0], 2);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const vec2* points; int32_t count; vec2 at; const char* logged; };
    for (const Case& c : {Case{nullptr, 4, {0, 0}, "NULL? Why would you do that?!"},
                          Case{path, 0, {0, 0}, "numberOfPointsInPath = 0? Why would you do that?!"},
                          Case{path, 4, {nan, 0}, "no points in path found!"}}) {
        vexa_test::LogCapture log;
        EXPECT_EQ(findNearestPathSegments(c.at, c.points, c.count).nearest, -1);
        EXPECT_TRUE(log.hasLine(c.logged)) << log.text();
    }
}

TEST(Geometry, HexaRectHasSixPointsWhenTheCornersFitAndEightWhenTheSidesCutThem) {
    vec2 points[8];
    EXPECT_EQ(AM_ShapeHexaRect::buildOutline(points, AM_Rect{0, 0, 100, 20}, 0.0f), 0);
    EXPECT_EQ(buildHexagonOutline(points, AM_Rect{0, 0, 100, 20}, -5.0f), 0);

    // Inset bounds 1..99 x 1..19; slant height 9 reaches 9 * tan(30) = 5.2 sideways.
    ASSERT_EQ(AM_ShapeHexaRect::buildOutline(points, AM_Rect{0, 0, 100, 20}, 10.0f), 6);
    EXPECT_FLOAT_EQ(points[0].x, 11.0f);
    EXPECT_FLOAT_EQ(points[1].x, 89.0f);
    EXPECT_NEAR(points[2].x, 89.0f + 9.0f / std::sqrt(3.0f), 1e-3f);
    EXPECT_NEAR(points[2].y, 10.0f, 1e-3f);
    EXPECT_NEAR(points[5].x, 11.0f - 9.0f / std::sqrt(3.0f), 1e-3f);

    // A 2 % corner (2 px) cannot reach mid-height before the side: the side cuts it.
    ASSERT_EQ(AM_ShapeHexaRect::buildOutline(points, AM_Rect{0, 0, 100, 20}, 2.0f), 8);
    EXPECT_FLOAT_EQ(points[2].x, 99.0f);
    EXPECT_NEAR(points[2].y, 1.0f + 2.0f * std::sqrt(3.0f), 1e-3f);
    EXPECT_NEAR(points[3].y, 19.0f - 2.0f * std::sqrt(3.0f), 1e-3f);

    vexa_test::LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(AM_ShapeHexaRect::buildOutline(points, AM_Rect{nan, 0, 100, 20}, 10.0f), 0);
    EXPECT_TRUE(log.hasLine("AM_ShapeHexaRect !vec2RayIntersect"));
}

TEST(Geometry, CurvesAreJoinedAndClippedToAnOutline) {
    std::vector<AM_CubicPiece> pieces = {
        AM_CubicPiece{{{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        AM_CubicPiece{{{6, 0}, {7, 0}, {8, 0}, {9, 0}}},
    };
    convertLinesToCurves(pieces);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].p[0], (vec2{3, 0}));
    EXPECT_EQ(pieces[1].p[1], (vec2{4, 0}));
    EXPECT_EQ(pieces[1].p[2], (vec2{5, 0}));
    EXPECT_EQ(pieces[1].p[3], (vec2{6, 0}));

    // A square from x 1.5 to 7.5 keeps only the middle of the line.
    const vec2 square[4] = {{1.5f, -1}, {7.5f, -1}, {7.5f, 1}, {1.5f, 1}};
    clipCurvesToPolygon(pieces, square);
    ASSERT_FALSE(pieces.empty());
    EXPECT_NEAR(pieces.front().p[0].x, 1.5f, 0.01f);
    EXPECT_NEAR(pieces.back().p[3].x, 7.5f, 0.01f);
    for (const AM_CubicPiece& piece : pieces)
        for (const vec2& p : {piece.p[0], piece.p[3]})
            EXPECT_TRUE(p.x >= 1.49f && p.x <= 7.51f) << p.x;
}

TEST(Geometry, RectangleOperations) {
    const AM_Rect a{0, 0, 10, 10}, b{5, 5, 10, 10};
    EXPECT_EQ(a.intersection(b), (AM_Rect{5, 5, 5, 5}));
    EXPECT_EQ(a.unite(b), (AM_Rect{0, 0, 15, 15}));
    EXPECT_TRUE(a.intersects(b));
    EXPECT_FALSE(a.intersects(AM_Rect{10, 0, 5, 5}));
    EXPECT_TRUE(a.contains(vec2{0, 9.9f}));
    EXPECT_FALSE(a.contains(vec2{10, 5}));
    const vec3 zero;
    EXPECT_EQ(zero.x + zero.y + zero.z, 0.0f);
}

}  // namespace
