/*
 * Checks the stereo biquad filter and the functions that compute its shelf and low-pass
 * coefficients. Coefficients and the running state live together in one Biquad, so copying it
 * gives a second filter that continues from the same point, which several tests use for
 * comparison. Responses are measured by filtering sines, while properties that must hold exactly
 * are compared without tolerance. The last test feeds extreme and non-finite settings to each
 * filter kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "FxDspRig.h"
#include "effects/dsp/AM_FxDsp.h"

using namespace AM_FxDsp;
using namespace fx_test;

namespace {

enum class Kind { LowShelf, HighShelf, LowPass };

// One entry point lets tables mix filter kinds; shapeOrQ is the shelf's shape or the low-pass's Q.
// The make functions take the sample period, hence 1 / rate.
void make(Kind kind, float pitch, float shapeOrQ, float gainDb, Biquad& bq, float rate, int reset = 1) {
    switch (kind) {
        case Kind::LowShelf: makeLowShelf(pitch, shapeOrQ, gainDb, bq, 1.0f / rate, reset); break;
        case Kind::HighShelf: makeHighShelf(pitch, shapeOrQ, gainDb, bq, 1.0f / rate, reset); break;
        case Kind::LowPass: makeLowPass(pitch, shapeOrQ, gainDb, bq, 1.0f / rate, reset); break;
    }
}

// Gain in dB of a sine through the filter's left channel, measured after it has settled.
double sineGainDb(const Biquad& filter, double hz, double rate) {
    // Works on a copy, so the caller's filter state stays as it was. At 48000 Hz this runs 24000
    // samples and fits the sine to the last 12000, leaving the first quarter of a second for the
    // transient to die away. The filter overwrites x, so the fit sees its output.
    Biquad bq = filter;
    const size_t length = static_cast<size_t>(rate / 2);
    std::vector<float> x = sine(length, hz, rate), right(length, 0.0f);
    for (size_t n = 0; n < length; ++n)
        filterBiquad(bq, x[n], right[n]);
    return dB(fitSine(x, hz, rate, length / 2, length).amplitude);
}

}  // namespace

TEST(FxBiquad, ShelvesAtZeroDbPassTheSignalUntouched) {
    for (Kind kind : {Kind::LowShelf, Kind::HighShelf}) {
        for (float pitch : {24.8f, 62.8f, 136.8f}) {
            for (float shape : {0.16f, 0.375f}) {
                Biquad bq;
                make(kind, pitch, shape, 0.0f, bq, 48000);
                // With b0 at one and b1, b2 equal to a1, a2, numerator and denominator cancel.
                // That is why the noise can be compared exactly; coefficients that were merely
                // close would change the last bits.
                EXPECT_EQ(bq.b0, 1.0f);
                EXPECT_EQ(bq.b1, bq.a1);
                EXPECT_EQ(bq.b2, bq.a2);
                std::vector<float> left = noise(4096, 1), right = noise(4096, 2);
                const std::vector<float> inL = left, inR = right;
                for (size_t n = 0; n < left.size(); ++n)
                    filterBiquad(bq, left[n], right[n]);
                EXPECT_EQ(left, inL) << "pitch " << pitch << " shape " << shape;
                EXPECT_EQ(right, inR) << "pitch " << pitch << " shape " << shape;
            }
        }
    }
}

TEST(FxBiquad, SineResponsesMatchTheShapes) {
    struct Case { const char* what; Kind kind; float pitch, shapeOrQ, gainDb; double hz, expectDb, tolDb; };
    const double corner75 = pitchToHz(74.8f), corner110 = pitchToHz(110.0f), corner100 = pitchToHz(100.0f);
    // At its corner a shelf reaches half its gain in dB, so -24 gives -12. The low-pass falls 12
    // dB per octave, and eight times the cut-off is three octaves, giving -36. Tolerances are
    // tighter on the flat parts than on the slopes.
    const Case cases[] = {
        {"low cut: deep below", Kind::LowShelf, 74.8f, 0.16f, -24, 15, -23.5, 1.0},
        {"low cut: open above", Kind::LowShelf, 74.8f, 0.16f, -24, 8000, 0, 0.2},
        {"low cut: half way at the corner", Kind::LowShelf, 74.8f, 0.16f, -24, corner75, -12, 0.5},
        {"low boost +6", Kind::LowShelf, 74.8f, 0.375f, 6, 20, 6, 0.2},
        {"high cut: open below", Kind::HighShelf, 110.0f, 0.16f, -24, 60, 0, 0.2},
        {"high cut: deep above", Kind::HighShelf, 110.0f, 0.16f, -24, 18000, -24, 0.5},
        {"high cut: half way at the corner", Kind::HighShelf, 110.0f, 0.16f, -24, corner110, -12, 0.5},
        {"high boost +12", Kind::HighShelf, 110.0f, 0.375f, 12, 16000, 12, 0.3},
        {"low-pass: flat below", Kind::LowPass, 100.0f, 0.71f, 0, 40, 0, 0.05},
        {"low-pass: -3 dB at the cut-off", Kind::LowPass, 100.0f, 0.71f, 0, corner100, -3.0, 0.15},
        {"low-pass: 12 dB per octave", Kind::LowPass, 100.0f, 0.71f, 0, corner100 * 8, -36, 1.0},
    };
    for (const Case& c : cases) {
        Biquad bq;
        make(c.kind, c.pitch, c.shapeOrQ, c.gainDb, bq, 48000);
        EXPECT_NEAR(sineGainDb(bq, c.hz, 48000), c.expectDb, c.tolDb) << c.what << " at " << c.hz << " Hz";
    }
}

TEST(FxBiquad, LowPassIgnoresItsGainArgument) {
    Biquad flat, loud;
    makeLowPass(90.0f, 0.71f, 0.0f, flat, 1.0f / 44100, 1);
    makeLowPass(90.0f, 0.71f, 24.0f, loud, 1.0f / 44100, 1);
    // Compares coefficients and state byte by byte, so even a rounding difference caused by the
    // gain would fail.
    EXPECT_EQ(std::memcmp(&flat, &loud, sizeof(Biquad)), 0);
}

TEST(FxBiquad, ChannelsAreIndependentAndResetClearsTheirState) {
    Biquad both, leftOnly;
    makeLowShelf(80.0f, 0.16f, -24.0f, both, 1.0f / 48000, 1);
    leftOnly = both;
    const std::vector<float> x = noise(2000, 3), other = noise(2000, 4);
    // Both filters get the same left input, but one has noise on the right and the other silence.
    // Any crosstalk would make the left outputs differ or the silent right output leave zero.
    for (size_t n = 0; n < x.size(); ++n) {
        float l1 = x[n], r1 = other[n], l2 = x[n], r2 = 0.0f;
        filterBiquad(both, l1, r1);
        filterBiquad(leftOnly, l2, r2);
        ASSERT_EQ(l1, l2) << "the right channel leaked into the left at " << n;
        ASSERT_EQ(r2, 0.0f);
    }
    // The state must be non-zero at this point, or the checks for keeping and clearing it would
    // prove nothing.
    EXPECT_NE(both.s1L, 0.0f);
    makeLowShelf(80.0f, 0.16f, -24.0f, both, 1.0f / 48000, 0);
    EXPECT_NE(both.s1L, 0.0f) << "new coefficients without reset keep the state";
    makeLowShelf(80.0f, 0.16f, -24.0f, both, 1.0f / 48000, 1);
    EXPECT_EQ(both.s1L, 0.0f);
    EXPECT_EQ(both.s2L, 0.0f);
    EXPECT_EQ(both.s1R, 0.0f);
    EXPECT_EQ(both.s2R, 0.0f);
}

TEST(FxBiquad, PassThroughAndTheMonoHalfAgreeWithTheStereoFilter) {
    Biquad off;
    // A leftover state that still reached the output would shift the first sample away from 0.25.
    off.s1L = 3.0f;
    setPassThrough(off);
    float l = 0.25f, r = -0.5f;
    filterBiquad(off, l, r);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, -0.5f);

    Biquad stereo, mono;
    makeLowPass(110.0f, 0.1f, 0.0f, stereo, 1.0f / 44100, 1);
    // Copied before any sample is filtered, so both start with equal coefficients and state and
    // must agree exactly on every sample.
    mono = stereo;
    for (float x : noise(500, 9)) {
        float left = x, right = 0;
        filterBiquad(stereo, left, right);
        ASSERT_EQ(filterBiquadLeft(mono, x), left);
    }
}

TEST(FxBiquad, AbsurdSettingsStillGiveAFiniteStableFilter) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case { float pitch, shapeOrQ, gainDb, period; };
    const Case cases[] = {
        {1e9f, 0.16f, -24, 1 / 48000.0f}, {-1e9f, 0.16f, -24, 1 / 48000.0f}, {nan, 0.16f, 6, 1 / 48000.0f},
        {80, 0.16f, 1e4f, 1 / 48000.0f},  {80, 0.16f, -1e4f, 1 / 48000.0f}, {80, 0.16f, nan, 1 / 48000.0f},
        {80, -0.41f, 12, 1 / 48000.0f},   {80, -0.5f, 12, 1 / 48000.0f},    {80, 100.0f, 12, 1 / 48000.0f},
        {80, nan, 12, 1 / 48000.0f},      {80, 0.16f, 12, 0.0f},            {80, 0.16f, 12, nan},
        {80, 0.16f, 12, inf},             {80, 0.16f, 12, -1.0f},           {150, -0.707f, 0, 1 / 22050.0f},
        {150, -5.0f, 0, 1 / 48000.0f},    {150, 1e9f, 0, 1 / 48000.0f},     {150, inf, 0, 1 / 48000.0f},
    };
    for (const Case& c : cases) {
        for (Kind kind : {Kind::LowShelf, Kind::HighShelf, Kind::LowPass}) {
            Biquad bq;
            // make() inverts the rate again, so the odd periods survive: 0 becomes infinity and
            // then 0, infinity becomes 0 and then infinity, and NaN stays NaN.
            make(kind, c.pitch, c.shapeOrQ, c.gainDb, bq, 1.0f / c.period);
            for (float v : {bq.b0, bq.b1, bq.b2, bq.a1, bq.a2})
                ASSERT_TRUE(std::isfinite(v)) << int(kind) << " pitch " << c.pitch << " shape/q " << c.shapeOrQ
                                              << " dB " << c.gainDb << " period " << c.period;
            // Finite coefficients can still describe an unstable filter, so a second's worth of
            // noise at 48000 Hz gives any growth time to show. The bound of 1e7 is loose because a
            // strong boost is legitimate; it is meant to catch runaway output.
            std::vector<float> left = noise(48000, 5), right = noise(48000, 6);
            for (size_t n = 0; n < left.size(); ++n)
                filterBiquad(bq, left[n], right[n]);
            EXPECT_TRUE(allFinite(left) && allFinite(right))
                << int(kind) << " pitch " << c.pitch << " shape/q " << c.shapeOrQ << " dB " << c.gainDb;
            EXPECT_LT(peakAbs(left), 1e7f) << int(kind) << " pitch " << c.pitch << " shape/q " << c.shapeOrQ
                                           << " dB " << c.gainDb << " period " << c.period;
        }
    }
}
