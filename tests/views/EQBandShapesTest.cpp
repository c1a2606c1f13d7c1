#include "views/AM_EQBandShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using namespace AM_EQBandShapes;

const Scale kFixed{100.0f, 1.0f, 1.0f, false, false};

// A row of 101 points on the baseline, with guard points on both sides that no shape may touch.
struct Row {
    static constexpr int32_t kGuard = 16;
    explicit Row(int32_t n = 101) : count(n), points(size_t(n + 2 * kGuard), vec2{0.0f, 0.0f}) {
        for (int32_t i = 0; i < n; ++i)
            at(i).x = float(2 * i);
    }
    vec2* data() { return points.data() + kGuard; }
    vec2& at(int32_t i) { return points[size_t(i + kGuard)]; }
    bool guardsUntouched() const {
        for (int32_t i = 0; i < kGuard; ++i)
            if (points[size_t(i)].y != 0.0f || points[points.size() - 1 - size_t(i)].y != 0.0f)
                return false;
        return true;
    }
    // Indices whose y moved.
    std::pair<int32_t, int32_t> extent() {
        int32_t first = -1, last = -1;
        for (int32_t i = 0; i < count; ++i)
            if (at(i).y != 0.0f) {
                if (first < 0)
                    first = i;
                last = i;
            }
        return {first, last};
    }
    int32_t count;
    std::vector<vec2> points;
};

TEST(EQBandShapes, TheEasingCurvesRunFromZeroToOneOnTheTaylorSine) {
    EXPECT_NEAR(taylorSine(1.5707964f), 1.0f, 1e-5f);
    EXPECT_NEAR(taylorSine(0.5f), std::sin(0.5f), 1e-7f);
    EXPECT_NEAR(bellRamp(0.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(bellRamp(1.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(shelfRamp(0.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(shelfRamp(1.0f), 1.0f, 1e-5f);
}

TEST(EQBandShapes, PeakHalfWidthsAreFiftyAtQZeroAndSevenAtQHundred) {
    struct Case {
        float q;
        int32_t halfWidth;
    };
    for (const Case& c : {Case{0.0f, 50}, Case{100.0f, 7}}) {
        Row row;
        addPeak(row.data(), row.count, 50.0f, 20.0f, c.q, kFixed);
        const auto [first, last] = row.extent();
        // The outermost points carry a ramp value of about 0; the written range is c +- d.
        EXPECT_LE(first, 50 - c.halfWidth + 1) << c.q;
        EXPECT_GE(first, 50 - c.halfWidth) << c.q;
        EXPECT_EQ(last, 50 + c.halfWidth - 1) << c.q;
        // The top lies at the position: the full amount, upwards.
        EXPECT_NEAR(row.at(50).y, -20.0f, 1e-3f) << c.q;
        EXPECT_TRUE(row.guardsUntouched());
    }
}

TEST(EQBandShapes, APeakAtTheLeftEdgeIsCutNotSqueezed) {
    Row cut, whole;
    addPeak(cut.data(), cut.count, 10.0f, 20.0f, 0.0f, kFixed);
    addPeak(whole.data(), whole.count, 60.0f, 20.0f, 0.0f, kFixed);
    // Index 0 of the cut bell carries the ramp value the whole bell has 10 points left of it.
    for (int32_t i = 0; i <= 10; ++i)
        EXPECT_NEAR(cut.at(i).y, whole.at(50 + i).y, 1e-3f) << i;
    EXPECT_TRUE(cut.guardsUntouched());
}

TEST(EQBandShapes, LowShelfEdgesAndTransitions) {
    struct Case {
        float q;
        int32_t edge, transition;
    };
    // q 0: c' = 1, edge p - 20, transition 85; q 100: c' = 1/6, edge int(p - 7.5), 18.
    for (const Case& c : {Case{0.0f, 40 - 20, 85}, Case{100.0f, 32, 18}}) {
        Row row(200);
        addLowShelf(row.data(), row.count, 40.0f, 10.0f, c.q, kFixed);
        for (int32_t i = 0; i < c.edge; ++i)
            ASSERT_EQ(row.at(i).y, -10.0f) << c.q << " " << i;
        EXPECT_NEAR(row.at(c.edge).y, -10.0f, 1e-4f);
        EXPECT_LT(row.at(c.edge + 1).y, 0.0f);
        EXPECT_GT(row.at(c.edge + 1).y, -10.0f);
        EXPECT_EQ(row.extent().second, c.edge + c.transition - 1) << c.q;
    }
}

TEST(EQBandShapes, HighShelfMirrorsTheLowShelfFromTheLastPoint) {
    Row row;
    // e = 100 - int(15 + 60 + 5) = 20 points at the full amount, then 85 points of ramp.
    addHighShelf(row.data(), row.count, 60.0f, 10.0f, 0.0f, kFixed);
    for (int32_t i = 100; i > 80; --i)
        ASSERT_EQ(row.at(i).y, -10.0f) << i;
    EXPECT_NEAR(row.at(80).y, -10.0f, 1e-4f);
    EXPECT_GT(row.at(79).y, -10.0f);
    // The ramp runs out at index 0, inside the row.
    EXPECT_EQ(row.extent().first, 0);
    EXPECT_TRUE(row.guardsUntouched());
}

TEST(EQBandShapes, LowPassPlateauAndCorner) {
    struct Case {
        float q, cornerAbovePlateau;
    };
    // The corner sits at the position: 6 pixels below the pass band at q 0 (3 dB), 18 above at q 100.
    for (const Case& c : {Case{0.0f, -6.0f}, Case{100.0f, 18.0f}}) {
        Row row;
        addLowPass(row.data(), row.count, 50.0f, 0.0f, c.q, kFixed);
        const float level = -48.0f;
        EXPECT_EQ(row.at(0).y, level);
        EXPECT_NEAR(row.at(50).y, level - c.cornerAbovePlateau, 1e-3f) << c.q;
        // From the corner the curve falls back to the baseline before n = p - int(0.26 q) + 30.
        const int32_t n = 50 - int32_t(0.26f * c.q) + 30;
        EXPECT_EQ(row.at(n).y, 0.0f);
        EXPECT_NE(row.at(n - 1).y, 0.0f);
    }
}

TEST(EQBandShapes, HighPassAndBandPassShapes) {
    Row hp;
    addHighPass(hp.data(), hp.count, 50.0f, 0.0f, 0.0f, kFixed);
    // The mirror of the low pass at 100 - 50: the plateau is on the right.
    EXPECT_EQ(hp.at(100).y, -48.0f);
    EXPECT_NEAR(hp.at(50).y, -42.0f, 1e-3f);
    EXPECT_EQ(hp.at(0).y, 0.0f);
    Row bp;
    addBandPass(bp.data(), bp.count, 50.0f, 4.0f, 100.0f, kFixed);
    // Peak level -(A + 48) - 24 at the position, symmetric hump.
    EXPECT_NEAR(bp.at(50).y, -76.0f, 1e-3f);
    EXPECT_NEAR(bp.at(45).y, bp.at(55).y, 0.5f);
    EXPECT_TRUE(bp.guardsUntouched());
}

TEST(EQBandShapes, PositionsPastTheRowWriteOnlyInsideIt) {
    for (const float position : {150.0f, -60.0f, 1.0e9f, -1.0e9f})
        for (int32_t type = 0; type < 6; ++type)
            for (const bool mirrorFromCount : {false, true}) {
                Row row;
                Scale scale = kFixed;
                scale.mirrorFromCount = mirrorFromCount;
                addBandShape(row.data(), row.count, position, 20.0f, 50.0f, type, scale);
                EXPECT_TRUE(row.guardsUntouched()) << position << " " << type;
            }
}

TEST(EQBandShapes, NonNumbersDrawNothingAndUnknownTypesNothing) {
    for (const float bad : {NAN, INFINITY, -INFINITY})
        for (int32_t type = 0; type < 6; ++type) {
            Row a, b, c;
            addBandShape(a.data(), a.count, bad, 10.0f, 50.0f, type, kFixed);
            addBandShape(b.data(), b.count, 50.0f, bad, 50.0f, type, kFixed);
            addBandShape(c.data(), c.count, 50.0f, 10.0f, bad, type, kFixed);
            EXPECT_EQ(a.extent().first, -1);
            EXPECT_EQ(b.extent().first, -1);
            EXPECT_EQ(c.extent().first, -1);
        }
    Row row;
    addBandShape(row.data(), row.count, 50.0f, 10.0f, 50.0f, 6, kFixed);
    addBandShape(row.data(), row.count, 50.0f, 10.0f, 50.0f, -1, kFixed);
    EXPECT_EQ(row.extent().first, -1);
}

TEST(EQBandShapes, GuardedWritesNeverLeaveTheRow) {
    vexa_test::LogCapture log;
    Scale guarded = kFixed;
    guarded.guardWrites = true;
    // A row shorter than the reference width: the clamped ranges keep every write inside.
    Row row(40);
    for (int32_t type = 0; type < 6; ++type)
        addBandShape(row.data(), row.count, 30.0f, 10.0f, 0.0f, type, guarded);
    EXPECT_TRUE(row.guardsUntouched());
    EXPECT_EQ(log.text().find("SETPOINT OUT OF BOUNDS"), std::string::npos);
}

}  // namespace
