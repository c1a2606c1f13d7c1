// The state-variable types measured as a listener's instrument would: gains of steady sines
// against the linear response of the loop each routine runs, bounded self-oscillation, unity
// pass-band at drive 0, and stereo symmetry.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>

#include "FilterTestSupport.h"
#include "synth/dsp/AM_Polyphase.h"
#include "synth/filter/AM_FilterKernels.h"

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

enum class Out { Low, Band, High };

struct Kind {
    const char* name;
    D::Kernel scalar, sse2;
    Out out;
};
const Kind kCurrentTypes[] = {
    {"LP Allround", &D::allround, &D::allroundSSE2, Out::Low},
    {"LP 12dB", &D::lowPass12, &D::lowPass12SSE2, Out::Low},
    {"BP RezBand", &D::rezBand, &D::rezBandSSE2, Out::Band},
    {"HP 12dB", &D::highPass12, &D::highPass12SSE2, Out::High},
};

double frequencyOf(float cutoff) { return 110.0 * std::pow(2.0, (std::clamp(cutoff + 12.0, 24.0, 160.0) - 69.0) / 12.0); }

// The 4x loop without its saturators: low += f band; high = x - q band - low; band += f high.
Complex currentLoop(Out out, double f, double q, double w) {
    const Complex zi = std::polar(1.0, -w);
    const Complex d = (1.0 - zi) * (1.0 - zi) + q * f * zi * (1.0 - zi) + f * f * zi;
    switch (out) {
        case Out::Low: return f * f * zi / d;
        case Out::Band: return f * (1.0 - zi) / d;
        default: return (1.0 - zi) * (1.0 - zi) / d;
    }
}

// One legacy stage: two half steps per sample, the output the mean of the two half-step values
// of low or band.
Complex legacyStage(bool band, double f, double q, double w) {
    // Half step s' = A s + b x on s = (low, band).
    const double a00 = 1, a01 = f, a10 = -f, a11 = 1 - f * q - f * f, b0 = 0, b1 = f;
    // Two half steps: M = A^2, N = (A + I) b.
    const double m00 = a00 * a00 + a01 * a10, m01 = a00 * a01 + a01 * a11;
    const double m10 = a10 * a00 + a11 * a10, m11 = a10 * a01 + a11 * a11;
    const double n0 = (a00 + 1) * b0 + a01 * b1, n1 = a10 * b0 + (a11 + 1) * b1;
    // Output 0.5 e (A + A^2) s + 0.5 e (A + 2I) b x, e picking low or band.
    const int r = band ? 1 : 0;
    const double c0 = 0.5 * ((r == 0 ? a00 : a10) + (r == 0 ? m00 : m10));
    const double c1 = 0.5 * ((r == 0 ? a01 : a11) + (r == 0 ? m01 : m11));
    const double dd = 0.5 * (r == 0 ? (a00 + 2) * b0 + a01 * b1 : a10 * b0 + (a11 + 2) * b1);
    const Complex z = std::polar(1.0, w);
    // (zI - M)^-1 N
    const Complex det = (z - m00) * (z - m11) - m01 * m10;
    const Complex s0 = ((z - m11) * n0 + m01 * n1) / det;
    const Complex s1 = (m10 * n0 + (z - m00) * n1) / det;
    return c0 * s0 + c1 * s1 + dd;
}

double currentF(double hz, double rate) { return std::min(2 * std::sin(kPi * hz / (4 * rate)), 0.499); }
double legacyF(double hz, double rate, double fMax) { return std::min(2 * std::sin(kPi * hz / (2 * rate)), fMax); }
double stable(double q, double f) { return std::min({q, 2.0, 2 / f - f / 2}); }

// Gain of the 4x up and down paths alone at a frequency.
double resamplerGain(double hz, double rate, int32_t level) {
    const Stereo in = sine(hz, 0.01, 8192, rate);
    Stereo out(in.size());
    alignas(16) static float work[2 * 4 * 64];
    AM_PolyphaseStage u1, u2, d1, d2;
    for (size_t s = 0; s < in.size(); s += 64) {
        AM_Polyphase::upsample4(work, &in.l[s], &in.r[s], 64, u1, u2, false, level);
        AM_Polyphase::downsample4(&out.l[s], &out.r[s], work, 64, d1, d2, false, level);
    }
    return sineAmplitude(out.l, 2 * kPi * hz / rate, 4096, 8192) / 0.01;
}

// Small signals: the state clips leak a little in proportion to the level, which shows at
// resonance peaks; at this level the loop is linear within 0.01 dB.
constexpr double kSmall = 0.001;

double measuredGain(Voice& voice, D::Kernel kernel, double hz, double rate, int32_t level,
                    double amplitude = kSmall) {
    const Stereo in = sine(hz, amplitude, 8192, rate);
    const Stereo out = voice.run(kernel, in, static_cast<float>(rate), level);
    return sineAmplitude(out.l, 2 * kPi * hz / rate, 4096, 8192) / amplitude;
}

const double kProbe[] = {60, 250, 700, 1000, 1500, 3000, 6000, 11000};

TEST(StateVariable, CurrentTypesFollowTheirLinearLoopResponse) {
    struct Setting {
        double rate;
        float cutoff, resonance;
    };
    // The last setting clamps the pitch at 160 and f at 0.499.
    const Setting settings[] = {{48000, cutoffFor(1000), 0}, {48000, cutoffFor(1000), 60},
                                {48000, cutoffFor(4000), 85}, {44100, 150, 30}};
    double worst = 0;
    for (const Kind& kind : kCurrentTypes)
        for (int32_t level : {1, 3})
            for (const Setting& s : settings)
                for (double hz : kProbe) {
                    Voice voice;
                    voice.shared.cutoff = s.cutoff;
                    voice.shared.resonance = s.resonance;
                    const double f = currentF(frequencyOf(s.cutoff), s.rate);
                    const double q = stable(1 - std::pow(s.resonance / 100.0, 0.25), f);
                    const double expected = dB(std::abs(currentLoop(kind.out, f, q, 2 * kPi * hz / (4 * s.rate))));
                    const double measured = dB(measuredGain(voice, level == 3 ? kind.sse2 : kind.scalar, hz, s.rate, level) /
                                               resamplerGain(hz, s.rate, level));
                    worst = std::max(worst, std::fabs(measured - expected));
                    EXPECT_NEAR(measured, expected, 0.1)
                        << kind.name << " level " << level << " rate " << s.rate << " cutoff " << s.cutoff
                        << " resonance " << s.resonance << " at " << hz << " Hz";
                }
    std::printf("[ figure ] current state-variable types: worst deviation %.4f dB\n", worst);
}

TEST(StateVariable, LegacyTypesFollowTheirLinearLoopResponse) {
    struct Setting {
        double rate;
        float cutoff, resonance;
    };
    // The band damping grows with the level, and the second stage of the Allround sees the
    // first one's resonance peak: these measure at a tenth of the level above.
    const Setting settings[] = {{48000, cutoffFor(1000), 0}, {48000, cutoffFor(1000), 60},
                                {96000, cutoffFor(3000), 75}, {44100, 150, 20}};
    double worst = 0;
    for (const Setting& s : settings)
        for (double hz : kProbe)
            for (bool rezBand : {false, true}) {
                Voice voice;
                voice.shared.cutoff = s.cutoff;
                voice.shared.resonance = s.resonance;
                const double f = legacyF(frequencyOf(s.cutoff), s.rate, rezBand ? 0.49 : 0.499);
                const double q = stable(1 - std::pow(0.0099 * s.resonance + 0.0001, 0.25), f);
                const double w = 2 * kPi * hz / s.rate;
                // Allround: two low-pass stages in series, the second one sample later.
                const double expected =
                    dB(rezBand ? std::abs(legacyStage(true, f, q, w)) : std::norm(legacyStage(false, f, q, w)));
                const double measured =
                    dB(measuredGain(voice, rezBand ? &D::rezBandLegacy : &D::allroundLegacy, hz, s.rate, 1, 0.1 * kSmall));
                worst = std::max(worst, std::fabs(measured - expected));
                EXPECT_NEAR(measured, expected, 0.1) << (rezBand ? "RezBand" : "Allround") << " rate " << s.rate
                                                     << " cutoff " << s.cutoff << " resonance " << s.resonance
                                                     << " at " << hz << " Hz";
            }
    std::printf("[ figure ] legacy state-variable types: worst deviation %.4f dB\n", worst);
}

TEST(StateVariable, DriveZeroGivesUnityPassBand) {
    // Low-passes at a low frequency; the legacy four-pole low-pass as well.
    const D::Kernel lowPasses[] = {&D::allround, &D::allroundSSE2, &D::lowPass12, &D::lowPass12SSE2,
                                   &D::allroundLegacy};
    for (D::Kernel k : lowPasses) {
        Voice voice;
        voice.shared.cutoff = cutoffFor(8000);
        voice.shared.resonance = 40;
        EXPECT_NEAR(dB(measuredGain(voice, k, 40, 48000, 3)), 0.0, 0.01);
    }
    // Drive changes the sound: with drive the loop's band signal is added through a saturator.
    Voice dry, driven;
    driven.shared.drive = 100;
    const Stereo in = sine(200, 0.5, 4096, 48000);
    const Stereo a = dry.run(&D::rezBandSSE2, in, 48000, 3), b = driven.run(&D::rezBandSSE2, in, 48000, 3);
    double difference = 0;
    for (size_t t = 2048; t < in.size(); ++t) difference = std::max(difference, std::fabs(double(a.l[t]) - b.l[t]));
    EXPECT_GT(difference, 0.05);
}

TEST(StateVariable, FullResonanceStaysBounded) {
    // A very loud noise burst, then a tone at the cutoff, then silence. The saturating
    // integrators hold the band signal inside the loop to 10, so once the burst has passed
    // every output stays within 10 x (10 + 0.2) plus the down-sampler's overshoot (the
    // high-pass adds its input, here at most 1).
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(-1e5f, 1e5f);
    Stereo in(16384);
    for (size_t t = 0; t < 2048; ++t) in.l[t] = d(random), in.r[t] = d(random);
    for (size_t t = 2048; t < 8192; ++t) in.l[t] = in.r[t] = static_cast<float>(std::sin(2 * kPi * 1000 * t / 48000.0));
    for (const Kind& kind : kCurrentTypes)
        for (float drive : {0.0f, 100.0f}) {
            Voice voice;
            voice.shared.cutoff = cutoffFor(1000);
            voice.shared.resonance = 100;
            voice.shared.drive = drive;
            const Stereo out = voice.run(kind.sse2, in, 48000, 3);
            float peak = 0;
            for (size_t t = 0; t < out.size(); ++t) {
                ASSERT_TRUE(std::isfinite(out.l[t]) && std::isfinite(out.r[t])) << kind.name << " frame " << t;
                if (t >= 2048 + 256)
                    peak = std::max({peak, std::fabs(out.l[t]), std::fabs(out.r[t])});
            }
            EXPECT_LT(peak, 1.2f * (10.0f * 10.2f + 1.0f)) << kind.name << " drive " << drive;
            EXPECT_GT(peak, 1.0f) << kind.name << " drive " << drive;
        }
}

TEST(StateVariable, MonoInputGivesEqualChannelsAndLevelsAgree) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    Stereo in(4096);
    for (size_t t = 0; t < in.size(); ++t) in.l[t] = in.r[t] = d(random);
    std::vector<float> sweep(in.size() / 4);
    for (size_t j = 0; j < sweep.size(); ++j) sweep[j] = static_cast<float>(std::sin(j * 0.01));
    for (const Kind& kind : kCurrentTypes) {
        Voice a, b;
        for (Voice* v : {&a, &b}) {
            v->shared.resonance = 70;
            v->shared.drive = 40;
            v->shared.cutoff = cutoffFor(2000);
            v->shared.depth1 = 24;
        }
        const Stereo scalar = a.run(kind.scalar, in, 48000, 1, &sweep);
        const Stereo sse2 = b.run(kind.sse2, in, 48000, 3, &sweep);
        EXPECT_EQ(scalar.l, scalar.r) << kind.name;
        EXPECT_EQ(sse2.l, sse2.r) << kind.name;
        // Both routines perform the same single-precision operations in the same order.
        EXPECT_EQ(scalar.l, sse2.l) << kind.name << ": scalar and SSE2 routines differ";
    }
    for (D::Kernel k : {&D::allroundLegacy, &D::rezBandLegacy}) {
        Voice v;
        v.shared.resonance = 70;
        v.shared.drive = 40;
        const Stereo out = v.run(k, in, 48000, 3, &sweep);
        EXPECT_EQ(out.l, out.r);
    }
}

}  // namespace
