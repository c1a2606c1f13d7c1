/*
 * Checks the pitch-to-frequency conversion and the denormal flush directly on single values, with
 * no delay line or rig. The pitch tests go from octave points to the curve between them, the joins
 * at octave boundaries and inputs far out of range. The tests share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "effects/dsp/AM_FxDsp.h"

using AM_FxDsp::flushDenormal;
using AM_FxDsp::pitchToHz;

TEST(FxPitchToHz, HitsTheOctavesOfTheReferencePitch) {
    struct Case { float pitch; double hz; };
    for (const Case& c : {Case{69, 110.0}, Case{81, 220.0}, Case{57, 55.0}, Case{93, 440.0}, Case{141, 7040.0},
                          Case{9, 3.4375}}) {
        // The tolerance scales with the frequency, a few float steps at 3.4375 Hz and 7040 Hz
        // alike.
        EXPECT_NEAR(pitchToHz(c.pitch), c.hz, c.hz * 3e-7) << "pitch " << c.pitch;
    }
    EXPECT_EQ(pitchToHz(69), 110.0f) << "the reference pitch is exact";
}

TEST(FxPitchToHz, FollowsTheExponentialCurveClosely) {
    // Between the octaves the cubic stands in for 2^f; a listener would hear an error above
    // about a cent (6e-4 relative).
    double worst = 0;
    // Rounding builds up in p over the steps, which is harmless because the exact value is
    // computed from the same p.
    for (float p = 0; p <= 160; p += 0.01f) {
        const double exact = 110.0 * std::exp2((double(p) - 69.0) / 12.0);
        worst = std::max(worst, std::fabs(pitchToHz(p) / exact - 1.0));
    }
    EXPECT_LT(worst, 2e-4);
}

TEST(FxPitchToHz, IsContinuousAndRisingAcrossEveryOctaveBoundary) {
    for (int octave = -5; octave <= 8; ++octave) {
        const float p = 69.0f + 12.0f * static_cast<float>(octave);
        const float below = pitchToHz(std::nextafter(p, -1e9f)), at = pitchToHz(p),
                    above = pitchToHz(std::nextafter(p, 1e9f));
        // One float step of the pitch alone moves the result by up to 1e-6 up there.
        EXPECT_NEAR(below / at, 1.0f, 2e-6f) << "pitch " << p;
        EXPECT_NEAR(above / at, 1.0f, 2e-6f) << "pitch " << p;
    }
    float last = 0;
    // A step of 0.125 is exact in binary, so p lands on each boundary, and it raises the pitch by
    // about 0.7 %, far above float rounding.
    for (float p = -20; p < 200; p += 0.125f) {
        const float hz = pitchToHz(p);
        EXPECT_GT(hz, last) << "pitch " << p;
        last = hz;
    }
}

TEST(FxPitchToHz, StaysFiniteForAnyInput) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float p : {1e6f, -1e6f, inf, -inf, FLT_MAX, -FLT_MAX, std::numeric_limits<float>::quiet_NaN()}) {
        const float hz = pitchToHz(p);
        // Stricter than finite: zero and denormals fail too.
        EXPECT_TRUE(std::isnormal(hz)) << "pitch " << p << " gave " << hz;
        EXPECT_GT(hz, 0.0f);
    }
    EXPECT_EQ(pitchToHz(std::numeric_limits<float>::quiet_NaN()), 110.0f);
    EXPECT_GT(pitchToHz(1e6f), 1e38f);
    EXPECT_LT(pitchToHz(-1e6f), 1e-33f);
}

TEST(FxFlushDenormal, ClearsEverythingButNormalNumbers) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {0.0f, -0.0f, FLT_MIN / 2, -FLT_MIN / 4, std::numeric_limits<float>::denorm_min(), inf, -inf,
                    std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::signaling_NaN()}) {
        const float flushed = flushDenormal(v);
        EXPECT_EQ(flushed, 0.0f) << v;
        // -0 compares equal to 0, so only the sign bit shows it.
        EXPECT_FALSE(std::signbit(flushed)) << v << " must become +0";
    }
    // FLT_MIN is the smallest normal value and must survive unchanged, while half of it is cleared
    // above.
    for (float v : {1.0f, -1.0f, FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX, 1e-30f, 12345.678f})
        EXPECT_EQ(flushDenormal(v), v);
}
