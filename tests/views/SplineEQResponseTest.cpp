/*
 * Checks the arithmetic behind the equaliser curves without a view: fast logarithms and
 * reciprocals, axis mappings, band coefficients and the curves built from them. The main test runs
 * a reference filter in double precision, takes the spectrum of its impulse response and compares
 * it in decibels with the points that CurveBuilder samples. The reference shares the axes and band
 * types with the tested code but works out its own coefficients, so an error in the fast versions
 * shows up as a difference. Other tests cover the resampling to pixels and the inputs that are
 * refused or held to the axes.
 */
#include "views/AM_SplineEQResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using namespace AM_SplineEQResponse;

TEST(SplineEQResponse, FastFunctions) {
    // Powers of two must come out exact, so these compare with EXPECT_EQ; other inputs get a
    // tolerance.
    EXPECT_EQ(log2a(1.0f), 0.0f);
    EXPECT_EQ(log2a(2.0f), 1.0f);
    EXPECT_EQ(log2a(0.25f), -2.0f);
    EXPECT_NEAR(log2a(440.0f), 8.786133f, 1e-6f);
    EXPECT_EQ(pitchOf(440.0f), 69.0f);
    // Zero, negative numbers and NaN give 0 instead of an infinity or NaN that would spread into
    // the coordinates.
    EXPECT_EQ(log2a(0.0f), 0.0f);
    EXPECT_EQ(log2a(-3.0f), 0.0f);
    EXPECT_EQ(log2a(NAN), 0.0f);
    EXPECT_NEAR(exp2a(0.0f), 1.0f, 1e-6f);
    // The fit is within a thousandth of 2^x over several octaves.
    for (float x = -6.0f; x <= 6.0f; x += 0.37f)
        EXPECT_NEAR(exp2a(x) / std::exp2(x), 1.0f, 1e-3f) << x;
    for (float a : {1e-6f, 0.003f, 0.7f, 1.0f, 3.5f, 440.0f, 12345.0f, 6e7f}) {
        // Multiplying by a turns the check into a relative error, so one tolerance serves inputs
        // from 1e-6 to 6e7. The estimate is good to 1 / 2048, the refined version to a millionth.
        EXPECT_NEAR(reciprocalEstimate(a) * a, 1.0f, 1.0f / 2048.0f) << a;
        EXPECT_NEAR(fastReciprocal(a) * a, 1.0f, 1e-6f) << a;
        EXPECT_NEAR(reciprocalSqrtEstimate(a) * std::sqrt(a), 1.0f, 1.0f / 2048.0f) << a;
        EXPECT_NEAR(fastReciprocal(-a) * a, -1.0f, 1e-6f) << a;
    }
}

TEST(SplineEQResponse, AxisMappings) {
    Axes axes;
    axes.width = 205.0f;
    EXPECT_NEAR(frequencyToX(axes, 20.0f), 0.0f, 1e-4f);
    EXPECT_NEAR(frequencyToX(axes, 20000.0f), 205.0f, 1e-3f);
    // Frequencies beyond the axis are held to its ends: 5 Hz lands where 20 Hz does.
    EXPECT_NEAR(frequencyToX(axes, 5.0f), 0.0f, 1e-4f);
    EXPECT_NEAR(frequencyToX(axes, 1e9f), 205.0f, 1e-3f);
    // Back from x by an exact power of two of the fast logarithms: within a percent.
    EXPECT_NEAR(xToFrequency(axes, 0.0f), 20.0f, 0.2f);
    EXPECT_NEAR(xToFrequency(axes, 205.0f), 20000.0f, 200.0f);
    // y grows downwards, so the highest gain is at 0 and the lowest at the full height.
    EXPECT_NEAR(gainToY(axes, 12.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(gainToY(axes, -12.0f), axes.height, 1e-3f);
    EXPECT_NEAR(gainToY(axes, 0.0f), axes.height / 2, 1e-3f);
}

// The filter the view's curves describe, run in double precision: a trapezoidal state-variable
// filter with exact tan and square roots. Its impulse response's spectrum is the true response.
struct ReferenceBand {
    int32_t type;
    double frequency, gain, q;
};

std::vector<double> impulseResponse(const ReferenceBand& band, const Axes& axes, int32_t length) {
    const double fs = axes.sampleRate;
    const double f = std::clamp(band.frequency, double(axes.fmin), double(axes.fmax));
    // The tangent makes up for the frequency warping of trapezoidal integration, so the band lands
    // exactly on f.
    const double t = std::tan(M_PI * f / fs);
    // a is the square root of the linear gain, so a * a is the full gain: at 12 dB a is about
    // 1.995 and a * a about 3.98.
    const double a = std::pow(10.0, band.gain / 40.0);
    double g = t, k = 0, m0 = 1, m1 = 0, m2 = 0;
    if (band.type == kPeak) {
        k = 1.0 / (band.q * a);
        // At the centre the band output v1 is 1 / k, so the response there is 1 + (a * a - 1) = a
        // * a, the gain asked for.
        m1 = k * (a * a - 1.0);
    } else {
        // Maps the Q range of the axes linearly to a shelf Q of 0.1 to 2.
        const double shelfQ = 0.1 + 1.9 * (band.q - axes.qmin) / (axes.qmax - axes.qmin);
        k = 1.0 / shelfQ;
        if (band.type == kLowShelf) {
            g = t / std::sqrt(a);
            m1 = k * (a - 1.0);
            // At zero frequency only the input and the low output v2 remain, 1 + (a * a - 1) = a *
            // a; at high frequencies only the input does, gain 1. The high shelf's weights give
            // the reverse.
            m2 = a * a - 1.0;
        } else {
            g = t * std::sqrt(a);
            m0 = a * a;
            m1 = k * (1.0 - a) * a;
            m2 = 1.0 - a * a;
        }
    }
    const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
    double ic1 = 0, ic2 = 0;
    std::vector<double> out(static_cast<size_t>(length), 0.0);
    for (int32_t n = 0; n < length; ++n) {
        const double v0 = n == 0 ? 1.0 : 0.0;
        const double v3 = v0 - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        // Both states are updated after v1 and v2 have been computed from the old ones; an earlier
        // update would change the filter.
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        out[size_t(n)] = m0 * v0 + m1 * v1 + m2 * v2;
    }
    return out;
}

// Evaluates the Fourier sum at a single frequency, with a rotating factor in place of a sine and
// cosine per sample. The result holds only if h has died away by its end.
double measuredDb(const std::vector<double>& h, double frequency, double fs) {
    std::complex<double> sum = 0, rotor = 1;
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * frequency / fs);
    for (const double v : h) {
        sum += v * rotor;
        rotor *= step;
    }
    return 20.0 * std::log10(std::abs(sum));
}

TEST(SplineEQResponse, TheSampledMagnitudesMatchTheFiltersMeasuredResponse) {
    Axes axes;
    axes.width = 205.0f;
    axes.height = 101.0f;
    const ReferenceBand bands[] = {
        {kLowShelf, 100, 9, 1},   {kLowShelf, 300, -12, 6},  {kPeak, 500, 6, 1},      {kPeak, 2000, -9, 4},
        {kPeak, 8000, 12, 0.5},   {kPeak, 60, 3, 12},        {kHighShelf, 10000, 6, 1}, {kHighShelf, 2500, -10, 9},
    };
    CurveBuilder builder;
    for (const ReferenceBand& band : bands) {
        std::vector<vec2> raw;
        float handleX = 0;
        ASSERT_TRUE(builder.sampleBand(axes, band.type, float(band.frequency), float(band.gain), float(band.q), raw, handleX));
        ASSERT_EQ(raw.size(), 202u);
        // 32768 samples let the slowest ringing here, the 60 Hz peak with Q 12, fade out; a cut
        // tail would count as an error of the curve.
        const auto h = impulseResponse(band, axes, 1 << 15);
        double worst = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (i > 0) {
                ASSERT_LE(raw[i - 1].x, raw[i].x);
            }
            // Undoes the gain axis: y 0 gives gmax and y at the full height gives gmin.
            const double drawnDb = axes.gmin + (axes.height - raw[i].y) * (axes.gmax - axes.gmin) / axes.height;
            const double f = xToFrequency(axes, raw[i].x);
            worst = std::max(worst, std::fabs(drawnDb - measuredDb(h, f, axes.sampleRate)));
        }
        EXPECT_LT(worst, 0.05) << band.type << " at " << band.frequency << " Hz";
        // The band's own x is one of the samples.
        EXPECT_NE(std::find_if(raw.begin(), raw.end(), [&](const vec2& p) { return p.x == handleX; }), raw.end());
    }
}

TEST(SplineEQResponse, APeakWithGainZeroIsFlatAtTheZeroLine) {
    Axes axes;
    Coefficients c;
    ASSERT_TRUE(computeCoefficients(axes, kPeak, 1000.0f, 0.0f, 2.0f, c));
    // Without gain a is 1, so the band term k * (a * a - 1) vanishes and the input passes
    // unchanged.
    EXPECT_EQ(c.m1, 0.0f);
    std::vector<vec2> curve;
    float handleX = 0;
    CurveBuilder builder;
    ASSERT_TRUE(builder.computeBandCurve(axes, kPeak, 1000.0f, 0.0f, 2.0f, curve, handleX));
    for (const vec2& p : curve)
        ASSERT_NEAR(p.y, axes.height / 2, 1e-3f) << p.x;
}

TEST(SplineEQResponse, TheSplineGivesOnePointPerPixelThroughTheSamples) {
    CurveBuilder builder;
    std::vector<vec2> out;
    builder.resample({{0, 0}, {1, 1}}, out);
    EXPECT_TRUE(out.empty());
    // A straight line stays straight; the first and the last points are kept.
    builder.resample({{0.5f, 1}, {4, 8}, {10, 20}}, out);
    // The twelve points are the first sample at 0.5, the whole pixels 0 to 9 and the last sample
    // at 10.
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out.front().x, 0.5f);
    EXPECT_EQ(out[1].x, 0.0f);
    EXPECT_EQ(out.back().x, 10.0f);
    // Leaves out the two kept samples and pixel 0, which lies left of the first sample.
    for (size_t i = 2; i + 1 < out.size(); ++i)
        EXPECT_NEAR(out[i].y, 2.0f * out[i].x, 1e-4f) << out[i].x;
    // Curves of the view: one point per pixel across the width, all inside 0..W.
    Axes axes;
    axes.width = 1000.0f;
    std::vector<vec2> curve;
    float handleX = 0;
    ASSERT_TRUE(builder.computeBandCurve(axes, kPeak, 1000.0f, 9.0f, 3.0f, curve, handleX));
    EXPECT_GE(curve.size(), 1000u);
    for (const vec2& p : curve)
        ASSERT_TRUE(p.x >= 0.0f && p.x <= 1000.0f && std::isfinite(p.y));
}

TEST(SplineEQResponse, BandsWithoutAResponseOrWithBadValuesGiveNoCurve) {
    Axes axes;
    CurveBuilder builder;
    std::vector<vec2> curve;
    float handleX = 0;
    // Type 1 is neither the peak nor one of the shelves.
    EXPECT_FALSE(builder.computeBandCurve(axes, 1, 1000.0f, 3.0f, 1.0f, curve, handleX));
    EXPECT_FALSE(builder.computeBandCurve(axes, kPeak, NAN, 3.0f, 1.0f, curve, handleX));
    EXPECT_FALSE(builder.computeBandCurve(axes, kPeak, 1000.0f, INFINITY, 1.0f, curve, handleX));
    EXPECT_TRUE(curve.empty());
    // Frequencies and Q outside the axes are held to them, so the curve stays finite.
    ASSERT_TRUE(builder.computeBandCurve(axes, kHighShelf, 1e9f, 12.0f, -5.0f, curve, handleX));
    for (const vec2& p : curve)
        ASSERT_TRUE(std::isfinite(p.y));
}

}  // namespace
