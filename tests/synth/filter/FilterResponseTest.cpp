// Sine-sweep responses of the biquad, drive, equaliser, one-pole, state-variable and phaser
// types against the textbook design each one states: peaks, Q values, notch depth, shelving
// gains, and the cutoff clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace {

using filter_test::cutoffFor;
using filter_test::dB;
using filter_test::kPi;
using filter_test::sine;
using filter_test::sineAmplitude;
using filter_test::Stereo;
using filter_test::Voice;
using Complex = std::complex<double>;
namespace D = AM_FilterDSP;

constexpr double kRate = 48000.0;
// The design formulas and measure() both read this cutoff, so expectation and filter move together
// if it changes; the probe tones are fixed in Hz and do not follow.
constexpr double kCutoffHz = 1000.0;

Complex zInv(double w) { return std::polar(1.0, -w); }

Complex biquad(double b0, double b1, double b2, double a0, double a1, double a2, double w) {
    const Complex z = zInv(w);
    return (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z);
}

enum class Shape { LowPass, HighPass, BandPass, Notch };

// The second-order designs with alpha = sin(w0) / divisor (divisor = 2Q).
Complex design(Shape shape, double divisor, double w) {
    const double w0 = 2 * kPi * kCutoffHz / kRate, c = std::cos(w0), alpha = std::sin(w0) / divisor;
    switch (shape) {
        case Shape::LowPass: return biquad((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha, w);
        case Shape::HighPass: return biquad((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha, w);
        case Shape::BandPass: return biquad(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha, w);
        default: return biquad(1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha, w);
    }
}

// The factor a appears in the numerator and, inverted, in the denominator, so the gain at w0 is a
// * a. For +12 dB a is 1.995 and a * a is 3.98, which is 12 dB again.
Complex peakingEq(double gainDb, double divisor, double w) {
    const double a = std::pow(10.0, gainDb / 40), w0 = 2 * kPi * kCutoffHz / kRate, c = std::cos(w0);
    const double alpha = std::sin(w0) / divisor;
    return biquad(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a, w);
}

Complex shelfEq(bool high, double gainDb, double slope, double w) {
    const double a = std::pow(10.0, gainDb / 40), w0 = 2 * kPi * kCutoffHz / kRate, c = std::cos(w0);
    // A slope of 1 leaves only the 2 under the root. With slope 0.66 and 12 dB the root is taken
    // of 2.496 * 0.515 + 2 = 3.286, so alpha is 0.0653 * 1.813 = 0.118. A cut of 12 dB gives the
    // same alpha, because a and 1 / a just trade places.
    const double alpha = std::sin(w0) / 2 * std::sqrt((a + 1 / a) * (1 / slope - 1) + 2);
    const double k = 2 * std::sqrt(a) * alpha;
    // The low shelf reaches a * a at zero frequency and 1 at half the sample rate. In the high
    // shelf the cosine terms and the middle coefficients change sign, so those two ends swap.
    if (!high)
        return biquad(a * ((a + 1) - (a - 1) * c + k), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - k),
                      (a + 1) + (a - 1) * c + k, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - k, w);
    return biquad(a * ((a + 1) + (a - 1) * c + k), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - k),
                  (a + 1) - (a - 1) * c + k, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - k, w);
}

// Two state-variable steps per sample on the same input; the output is the mean of the two
// steps' low (or high) values.
Complex stateVariable(bool high, double resonance, double w) {
    // The filter runs two steps per sample, so the step rate is 2 * kRate and 1000 Hz gives f = 2
    // * sin(0.0327) = 0.0654, well under the limit of 0.499.
    const double f = std::min(2 * std::sin(kPi * kCutoffHz / (2 * kRate)), 0.499);
    // Damping falls as resonance rises: 0 gives 1 - 0.1 = 0.9, 50 gives 0.161 and 90 gives 0.028.
    // The bound in the next line is about 30.5 at this f, so neither limit acts in these cases.
    const double e = std::min(1 - std::pow(0.0099 * resonance + 0.0001, 0.25), 2.0);
    const double q = std::min(e, 2 / f - f / 2);
    // s' = A s + b x on s = (low, band).
    const double a00 = 1, a01 = f, a10 = -f, a11 = 1 - f * q - f * f, b1 = f;
    const Complex z = std::polar(1.0, w);
    // Two steps with the input held make one step per sample: s' = A * A * s + (A + I) * b * x.
    // The m values are A * A and the n values (A + I) * b, where b has no low part.
    const double m00 = a00 * a00 + a01 * a10, m01 = a00 * a01 + a01 * a11, m10 = a10 * a00 + a11 * a10,
                 m11 = a10 * a01 + a11 * a11;
    const double n0 = a01 * b1, n1 = (a11 + 1) * b1;
    // Solves (z * I - M) * s = n by the 2x2 inverse for an input of 1, which gives the state at
    // the start of a sample, before either step has run.
    const Complex det = (z - m00) * (z - m11) - m01 * m10;
    const Complex low = ((z - m11) * n0 + m01 * n1) / det, band = (m10 * n0 + (z - m00) * n1) / det;
    const Complex low1 = a00 * low + a01 * band, band1 = a10 * low + a11 * band + b1;
    const Complex low2 = a00 * low1 + a01 * band1;
    if (!high)
        return (low1 + low2) / 2.0;
    // The high value is the input minus the new low minus damping times the band from before the
    // step, so band pairs with low1 and band1 with low2.
    const Complex high1 = 1.0 - q * band - low1, high2 = 1.0 - q * band1 - low2;
    return (high1 + high2) / 2.0;
}

// A section on its own has gain 1 at all frequencies; only the feedback, delayed by one sample,
// makes peaks and dips. With feedback 0.8901 the magnitude stays between 1 / 1.8901 (-5.5 dB) and
// 1 / 0.1099 (19.2 dB), depending on the phase of the chain.
Complex allpassChain(const std::vector<double>& coefficients, double feedback, double w) {
    Complex chain = 1.0;
    for (double a : coefficients) chain *= (a + zInv(w)) / (1.0 + a * zInv(w));
    return chain / (1.0 - feedback * zInv(w) * chain);
}

// 1000 Hz gives tan(0.1309) - 1 = -0.868. The limit, reached near 7632 Hz, keeps the tangent away
// from its pole and the result below 1 (0.554), so the section stays stable.
double allpassCoefficient(double hz) { return std::tan(std::min(2 * kPi * hz / kRate, 0.999)) - 1; }

// Initialised by position, so the number order is resonance, drive, gain. expected takes radians
// per sample and may be null where only measure() is used, since measure() does not call it.
struct Case {
    const char* name;
    D::Kernel kernel;
    float resonance, drive, gain;
    std::function<Complex(double)> expected;
};

// Returns the linear gain at hz. A fresh voice renders 16384 frames and only the second half is
// fitted, so that the start-up ringing has died away: at Q 45.5 it shrinks by a factor e about
// every 697 samples, nearly twelve times over in the 8192 skipped frames.
double measure(const Case& c, double hz, int32_t level = 3) {
    Voice voice;
    voice.shared.cutoff = cutoffFor(kCutoffHz);
    voice.shared.resonance = c.resonance;
    voice.shared.drive = c.drive;
    voice.shared.gain = c.gain;
    const size_t frames = 16384;
    const Stereo out = voice.run(c.kernel, sine(hz, 0.1, frames, kRate), static_cast<float>(kRate), level);
    return sineAmplitude(out.l, 2 * kPi * hz / kRate, frames / 2, frames) / 0.1;
}

TEST(FilterResponse, EveryDesignMatchesItsTextbookResponse) {
    // Resonance 50 as a fraction, squared. 1 + 90 * 0.25 = 23.5 makes the first stage Q 11.75;
    // with the second at Q 0.5 the cascade has gain 5.875 at the cutoff, 15.4 dB.
    const double r50 = 0.5 * 0.5;
    const Case cases[] = {
        // Current set, double precision.
        {"BP QBand SSE2, Q 0.5", &D::qBandSSE2, 0, 0, 0, [](double w) { return design(Shape::BandPass, 1, w); }},
        {"BP QBand SSE2, Q 45.5", &D::qBandSSE2, 100, 0, 0, [](double w) { return design(Shape::BandPass, 91, w); }},
        {"HP 24dB SSE2, Q 6.0 per stage", &D::highPass24SSE2, 100, 0, 0,
         [](double w) { return std::pow(design(Shape::HighPass, 1 + 90 * 0.35 * 0.35, w), 2); }},
        {"BR Notch SSE2, Q 2.3 per stage", &D::notchSSE2, 100, 0, 0,
         [](double w) { return std::pow(design(Shape::Notch, 4.6, w), 2); }},
        {"LP Xcite SSE2, drive 0", &D::xciteSSE2, 50, 0, 0,
         [=](double w) { return design(Shape::LowPass, 1 + 90 * r50, w) * design(Shape::LowPass, 1, w); }},
        // Legacy drive low-passes at drive 0 are the two-stage cascade.
        {"LP Xcite legacy, drive 0", &D::xciteLegacy, 50, 0, 0,
         [=](double w) { return design(Shape::LowPass, 1 + 90 * r50, w) * design(Shape::LowPass, 1, w); }},
        {"LP Xcite legacy SSE2, drive 0", &D::xciteLegacySSE2, 50, 0, 0,
         [=](double w) { return design(Shape::LowPass, 1 + 90 * r50, w) * design(Shape::LowPass, 1, w); }},
        {"LP MidDrive, drive 0", &D::midDrive, 50, 0, 0,
         [=](double w) { return design(Shape::LowPass, 1 + 90 * r50, w) * design(Shape::LowPass, 1, w); }},
        {"LP OldDrive, drive 0", &D::oldDrive, 50, 0, 0,
         [=](double w) { return design(Shape::LowPass, 1 + 90 * r50, w) * design(Shape::LowPass, 1, w); }},
        {"HP 24dB legacy, Q 5.5 per stage", &D::highPass24Legacy, 100, 0, 0,
         [](double w) { return std::pow(design(Shape::HighPass, 11, w), 2); }},
        // Sample-rate routines of the one-pole, biquad, equaliser and phaser types.
        {"BP QBand, Q 20.5", &D::qBandLegacy, 100, 0, 0, [](double w) { return design(Shape::BandPass, 41, w); }},
        {"BR Notch, Q 20.5", &D::notchLegacy, 100, 0, 0, [](double w) { return design(Shape::Notch, 41, w); }},
        {"EQ Peaking +12 dB", &D::peaking, 30, 0, 12, [](double w) { return peakingEq(12, 9.707, w); }},
        {"EQ Peaking -18 dB", &D::peaking, 0, 0, -18, [](double w) { return peakingEq(-18, 0.707, w); }},
        {"EQ LoShelf +12 dB", &D::lowShelf, 50, 0, 12, [](double w) { return shelfEq(false, 12, 0.66, w); }},
        {"EQ HiShelf -12 dB", &D::highShelf, 50, 0, -12, [](double w) { return shelfEq(true, -12, 0.66, w); }},
        {"LP 12dB", &D::lowPass12Legacy, 50, 0, 0, [](double w) { return stateVariable(false, 50, w); }},
        {"HP 12dB", &D::highPass12Legacy, 90, 0, 0, [](double w) { return stateVariable(true, 90, w); }},
        {"LP 6dB", &D::lowPass6, 0, 0, 0,
         [](double w) {
             // p is the root below 1 of p * p - 2 * b * p + 1 = 0, which puts the gain at the
             // cutoff at -3 dB. Here b is 1.00856 and p 0.8775; the numerator 1 - p sets unity
             // gain at zero frequency.
             const double b = 2 - std::cos(2 * kPi * kCutoffHz / kRate), p = b - std::sqrt(b * b - 1);
             return (1 - p) / (1.0 - p * zInv(w));
         }},
        {"AP Phaser 4, feedback 0.8901", &D::phaser4, 100, 0, 0,
         [](double w) {
             const double a = allpassCoefficient(kCutoffHz);
             return allpassChain({a, a, a, a}, 0.8901, w);
         }},
        {"AP Phaser 8, drive 50", &D::phaser8, 50, 50, 0,
         [](double w) {
             std::vector<double> a;
             for (double offset : {-12.0, 0.0, 9.5, 18.0})
                 for (int i = 0; i < 2; ++i) a.push_back(allpassCoefficient(kCutoffHz * std::pow(2.0, offset / 12)));
             return allpassChain(a, 0.4451, w);
         }},
    };
    const double probes[] = {150, 600, 900, 1000, 1100, 1700, 5000};
    for (const Case& c : cases) {
        double worst = 0;
        for (double hz : probes) {
            const double expected = std::abs(c.expected(2 * kPi * hz / kRate));
            const double measured = measure(c, hz);
            // Deep in a stopband a small absolute error is many decibels, and the ideal notch at
            // 1000 Hz has practically no output to compare with. Those probes need only measure
            // below -27 dB and stay out of the worst figure.
            if (dB(expected) > -30) {
                EXPECT_NEAR(dB(measured), dB(expected), 0.25) << c.name << " at " << hz << " Hz";
                worst = std::max(worst, std::fabs(dB(measured) - dB(expected)));
            } else {
                EXPECT_LT(dB(measured), -27) << c.name << " at " << hz << " Hz";
            }
        }
        std::printf("[ figure ] %s: worst deviation %.3f dB, %.2f dB at the cutoff\n", c.name, worst,
                    dB(measure(c, kCutoffHz)));
    }
}

TEST(FilterResponse, PeaksNotchesAndShelvesReachTheirStatedLevels) {
    struct Level {
        const char* name;
        D::Kernel kernel;
        float resonance, gain;
        double hz, expectedDb, tolerance;
    };
    const Level levels[] = {
        {"QBand SSE2 peak stays 0 dB at Q 45.5", &D::qBandSSE2, 100, 0, kCutoffHz, 0, 0.1},
        {"QBand SSE2 peak stays 0 dB at Q 0.5", &D::qBandSSE2, 0, 0, kCutoffHz, 0, 0.1},
        {"QBand peak 0 dB", &D::qBandLegacy, 100, 0, kCutoffHz, 0, 0.1},
        {"Peaking +24 dB at the centre", &D::peaking, 50, 24, kCutoffHz, 24, 0.1},
        {"LoShelf +24 dB far below", &D::lowShelf, 0, 24, 40, 24, 0.2},
        {"HiShelf -24 dB far above", &D::highShelf, 0, -24, 16000, -24, 0.3},
    };
    for (const Level& l : levels) {
        const Case c{l.name, l.kernel, l.resonance, 0, l.gain, nullptr};
        EXPECT_NEAR(dB(measure(c, l.hz)), l.expectedDb, l.tolerance) << l.name;
    }
    for (auto [name, kernel] : {std::pair{"Notch SSE2", &D::notchSSE2}, std::pair{"Notch", &D::notchLegacy}}) {
        const double depth = dB(measure(Case{name, kernel, 100, 0, 0, nullptr}, kCutoffHz));
        EXPECT_LT(depth, -50) << name;
        std::printf("[ figure ] %s: depth at the centre %.1f dB\n", name, depth);
    }
}

// With gain 0 the factor a is 1, and numerator and denominator become identical in the peaking and
// shelf designs, whatever the resonance.
TEST(FilterResponse, GainZeroEqualisersPassTheSignalUnchanged) {
    const Stereo in = sine(440, 0.5, 4096, kRate);
    for (D::Kernel kernel : {&D::peaking, &D::lowShelf, &D::highShelf})
        for (float resonance : {0.0f, 100.0f}) {
            Voice voice;
            voice.shared.cutoff = 80;
            voice.shared.resonance = resonance;
            const Stereo out = voice.run(kernel, in, static_cast<float>(kRate), 3);
            for (size_t t = 0; t < in.size(); ++t) ASSERT_NEAR(out.l[t], in.l[t], 1e-4) << t;  // -74 dB of the signal
        }
}

// Cutoff sums beyond the range play at the range's ends: pitch 24 (8.18 Hz) and 160 (21096 Hz)
// for the routines that clamp there; 140 for the excitation of "LP Xcite".
TEST(FilterResponse, CutoffBeyondTheRangePlaysAtItsEnds) {
    // beyond and modulation drive one voice past the range; atEnd is the plain cutoff whose pitch
    // is the limit, 148 + 12 = 160 or 12 + 12 = 24.
    struct Clamp {
        const char* name;
        D::Kernel kernel;
        float beyond, modulation, atEnd;
    };
    const Clamp clamps[] = {
        {"LP 6dB high", &D::lowPass6, 150, 1.0f, 148},          {"LP 6dB low", &D::lowPass6, 0, -1.0f, 12},
        {"Peaking high", &D::peaking, 150, 1.0f, 148},          {"Phaser 4 low", &D::phaser4, 0, -1.0f, 12},
        {"QBand SSE2 high", &D::qBandSSE2, 150, 1.0f, 148},     {"HP 24dB legacy low", &D::highPass24Legacy, 0, -1.0f, 12},
        {"Xcite SSE2 high", &D::xciteSSE2, 150, 1.0f, 148},     {"LP 12dB high", &D::lowPass12Legacy, 150, 1.0f, 148},
    };
    Stereo noise(4096);
    // Despite its name this is a repeatable sine at 1.7 radians per sample, about 12987 Hz.
    for (size_t t = 0; t < noise.size(); ++t) noise.l[t] = noise.r[t] = static_cast<float>(std::sin(t * 1.7) * 0.3);
    for (const Clamp& c : clamps) {
        std::vector<float> mod(noise.size() / 4, c.modulation);
        Voice beyond, atEnd;
        beyond.shared.cutoff = c.beyond, beyond.shared.depth1 = 150, beyond.shared.resonance = 40, beyond.shared.gain = 6;
        // No depth and no row here, so this voice plays its cutoff unmodulated. Both voices start
        // fresh with equal resonance and gain, which lets the outputs be compared from the first
        // sample.
        atEnd.shared.cutoff = c.atEnd, atEnd.shared.resonance = 40, atEnd.shared.gain = 6;
        const Stereo a = beyond.run(c.kernel, noise, 48000, 3, &mod);
        const Stereo b = atEnd.run(c.kernel, noise, 48000, 3);
        double diff = 0;
        for (size_t t = 0; t < noise.size(); ++t) diff = std::max(diff, std::fabs(static_cast<double>(a.l[t] - b.l[t])));
        EXPECT_LT(diff, 1e-3) << c.name;
    }
    // The top of the range, 21096 Hz, is still inside the QBand's narrow peak.
    const double top = 110 * std::pow(2.0, (160 - 69) / 12.0);
    Voice voice;
    // Asks for pitch 162, about 23680 Hz. At Q 45.5 a peak left there would miss the tone, so a
    // level near 0 dB shows the clamp at 160.
    voice.shared.cutoff = 150, voice.shared.resonance = 100;
    const Stereo out = voice.run(&D::qBandSSE2, sine(top, 0.1, 16384, 48000), 48000, 3);
    EXPECT_NEAR(dB(sineAmplitude(out.l, 2 * kPi * top / 48000, 8192, 16384) / 0.1), 0, 0.5);
}

// "LP Xcite" and the drive types: drive adds harmonics the plain cascade does not have. Their
// excitation path works on the treble (it starts with a high-pass), so the tone is a high one.
TEST(FilterResponse, DriveAddsHarmonicsToTheDriveLowPasses) {
    for (auto [name, kernel] : {std::pair{"Xcite SSE2", &D::xciteSSE2}, std::pair{"Xcite legacy", &D::xciteLegacy},
                                std::pair{"Xcite legacy SSE2", &D::xciteLegacySSE2}, std::pair{"OldDrive", &D::oldDrive}}) {
        double harmonics[2];
        for (int driven = 0; driven < 2; ++driven) {
            Voice voice;
            voice.shared.cutoff = cutoffFor(16000), voice.shared.drive = driven ? 100.0f : 0.0f;
            // 512 cycles of the tone in the measured stretch: no leakage into the harmonics' fits.
            const Stereo out = voice.run(kernel, sine(3000, 0.8, 16384, kRate), static_cast<float>(kRate), 3);
            harmonics[driven] = std::hypot(sineAmplitude(out.l, 2 * kPi * 6000 / kRate, 8192, 16384),
                                           sineAmplitude(out.l, 2 * kPi * 9000 / kRate, 8192, 16384));
        }
        // At drive 0 the harmonics can be almost nothing, so the added 1e-4 keeps a mere ratio of
        // rounding residues from passing.
        EXPECT_GT(harmonics[1], 10 * harmonics[0] + 1e-4) << name;
        std::printf("[ figure ] %s: 2nd and 3rd harmonics of a 3 kHz tone %.1f dB at drive 0, %.1f dB at drive 100\n",
                    name, dB(harmonics[0] / 0.8), dB(harmonics[1] / 0.8));
    }
    // "LP MidDrive" stays clean at this level; its drive lifts the treble above its excitation
    // frequency, an octave below the cutoff.
    double level[2];
    for (int driven = 0; driven < 2; ++driven) {
        Voice voice;
        // The 10 kHz tone lies between the 8 kHz excitation frequency and this 16 kHz cutoff,
        // where the lift shows.
        voice.shared.cutoff = cutoffFor(16000), voice.shared.drive = driven ? 100.0f : 0.0f;
        const Stereo out = voice.run(&D::midDrive, sine(10000, 0.5, 16384, kRate), static_cast<float>(kRate), 3);
        level[driven] = sineAmplitude(out.l, 2 * kPi * 10000 / kRate, 8192, 16384);
    }
    std::printf("[ figure ] MidDrive: a 10 kHz tone changes by %.2f dB from drive 0 to 100\n", dB(level[1] / level[0]));
    EXPECT_GT(dB(level[1] / level[0]), 10.0);
}

}  // namespace
