// The vowel filter against its resonator cascade at 48, 96 and 192 kHz, the ladders' gains,
// feedback and render-every-call rule, and the drive bias of "LP OldDrive".
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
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

// ---- formant ----

constexpr double kVowelHz[3][5] = {{600, 400, 250, 400, 350}, {1040, 1620, 1750, 750, 600}, {2250, 2400, 2600, 2400, 2400}};
// Indexed like the table above: the resonator k first, then the vowel, so neighbouring columns are
// the two vowels a position blends.
constexpr double kVowelGain[3][5] = {{0.43, 0.6, 0.6, 0.44, 0.43}, {0.3, 0.3, 0.1, 0.3, 0.07}, {0.3, 0.38, 0.28, 0.17, 0.08}};
// Pole radii for the working rate. They are not rescaled for other rates, so the same numbers fit
// 96 and 192 kHz only because the cascade runs at 48 kHz there.
constexpr double kRadius[3] = {0.99, 0.98, 0.96};

// The cascade at the working rate, mixed with the dry signal and low-passed (Q 0.5).
Complex formantResponse(double position, double amount, double lowPassHz, double rate, double hz) {
    // The position has to stay below 4, because column i + 1 is read too. At 3.99, i is 3 and u is
    // 0.99, so the first resonator sits at 0.01 x 400 + 0.99 x 350 = 350.5 Hz.
    const int i = static_cast<int>(position);
    const double u = position - i;
    const double w = 2 * kPi * hz / rate;
    const Complex z1 = std::polar(1.0, -w), z2 = z1 * z1;
    Complex y[3], sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double f = (1 - u) * kVowelHz[k][i] + u * kVowelHz[k][i + 1];
        const double g = (1 - u) * kVowelGain[k][i] + u * kVowelGain[k][i + 1];
        const double r = kRadius[k], c = 2 * r * std::cos(2 * kPi * f / rate);
        // Only the first resonator hears the input, through a zero pair. Each later one takes the
        // previous output two samples late, inverted and scaled by half its own radius.
        const Complex in = k == 0 ? 1.0 - r * z2 : -r * 0.5 * z2 * y[k - 1];
        y[k] = in / (1.0 - c * z1 + r * r * z2);
        // Every resonator is also tapped with its own gain, so the result is a mix of all three
        // points of the chain and not just its end.
        sum += g * y[k];
    }
    // With Q 0.5 the usual alpha = sin(w0) / (2Q) is simply sin(w0). The gain at DC is 1, so the
    // low-pass leaves the level of low tones alone.
    const double w0 = 2 * kPi * lowPassHz / rate, c0 = std::cos(w0), alpha = std::sin(w0);
    const Complex lp = ((1 - c0) / 2 * (1.0 + 2.0 * z1 + z2)) / ((1 + alpha) - 2 * c0 * z1 + (1 - alpha) * z2);
    // The low-pass covers both parts of the mix: amount 0 leaves the filtered dry signal, amount 1
    // removes the dry signal completely.
    return lp * (0.0024 * amount * sum + (1 - amount));
}

TEST(Formant, RateFactorFollowsTheSampleRate) {
    struct Rate {
        float rate;
        int32_t factor;
    };
    // 70 kHz still counts as single rate, while 88.2 kHz is divided by 2 and 176.4 kHz by 4, which
    // brings both back to 44.1 kHz.
    for (const Rate& r : {Rate{44100, 1}, Rate{48000, 1}, Rate{70000, 1}, Rate{88200, 2}, Rate{96000, 2},
                          Rate{176400, 4}, Rate{192000, 4}, Rate{384000, 8}})
        EXPECT_EQ(D::formantRateFactor(r.rate), r.factor) << r.rate;
}

// Drive picks the vowel (0 at drive 0, 3.99 at drive 100), resonance the amount of formant
// signal (0: the low-passed dry signal only); at 96 and 192 kHz the cascade runs at 48 kHz.
TEST(Formant, VowelPositionsMatchTheResonatorCascadeAtEveryRate) {
    const double lowPassHz = 8000;
    for (double rate : {48000.0, 96000.0, 192000.0})
        for (float drive : {0.0f, 50.0f, 100.0f})
            for (float resonance : {0.0f, 60.0f, 100.0f}) {
                // Drive 50 gives 1.995, almost exactly on a table column, while drive 100 gives a
                // blend just short of the last one.
                const double position = std::min(0.0399 * drive, 3.99);
                const double working = rate / D::formantRateFactor(static_cast<float>(rate));
                double worst = 0;
                for (double hz : {250.0, 600.0, 1000.0, 1700.0, 2400.0, 4000.0}) {
                    // A fresh voice for each tone keeps the ringing of the previous frequency out
                    // of the measurement.
                    Voice voice;
                    voice.shared.cutoff = cutoffFor(lowPassHz), voice.shared.drive = drive,
                    voice.shared.resonance = resonance;
                    // The frame count grows with the rate, so each run lasts about 0.34 s: 16384
                    // frames at 48 kHz, 65536 at 192 kHz.
                    const size_t frames = 16384 * static_cast<size_t>(rate / 48000);
                    const Stereo out = voice.run(&D::formant, sine(hz, 0.1, frames, rate), static_cast<float>(rate), 3);
                    // Only the second half is measured, after the onset has died away.
                    const double measured = sineAmplitude(out.l, 2 * kPi * hz / rate, frames / 2, frames) / 0.1;
                    // The model is evaluated at the working rate but the tone is measured at the
                    // full rate, so any loss in the rate conversion has to fit into the 0.3 dB as
                    // well.
                    const double expected = std::abs(formantResponse(position, 0.01 * resonance, lowPassHz, working, hz));
                    EXPECT_NEAR(dB(measured), dB(expected), 0.3)
                        << rate << " Hz, drive " << drive << ", resonance " << resonance << ", at " << hz << " Hz";
                    worst = std::max(worst, std::fabs(dB(measured) - dB(expected)));
                }
                if (resonance == 100.0f)
                    std::printf("[ figure ] formant %.0f kHz, vowel position %.3f: worst deviation %.3f dB\n",
                                rate / 1000, position, worst);
            }
}

// Source 2 moves the vowel (read at the call's end) and leaves the cutoff alone.
TEST(Formant, SourceTwoMovesTheVowel) {
    Voice moved, atFour;
    moved.shared.resonance = atFour.shared.resonance = 100;
    moved.shared.cutoff = atFour.shared.cutoff = cutoffFor(8000);
    moved.shared.depth2 = 160;  // 0.025 x 160 = 4, held at 3.99
    atFour.shared.drive = 100;
    const Stereo in = sine(600, 0.1, 4096, 48000);
    // Modulation has one value per 4 frames, so a 64-frame call reads 16 of them and its row
    // starts at index start / 4.
    std::vector<float> m2(4096 / 4, 1.0f);
    // The fixture feeds source 1 only; feed source 2 by hand.
    Stereo a(in.size());
    for (size_t start = 0; start < in.size(); start += 64) {
        alignas(16) float outL[64], outR[64];
        AM_FilterCall c;
        // The call record is new each time, but the voice state carries over, so the filter
        // history runs on across the 64 calls.
        c.voice = &moved.state(), c.shared = &moved.shared;
        c.inL = &in.l[start], c.inR = &in.r[start], c.outL = outL, c.outR = outR;
        c.ticks = 4, c.mod2Row = &m2[start / 4], c.sampleRate = 48000;
        D::formant(c);
        // Only the left channel is kept, which is the one compared below.
        std::copy_n(outL, 64, &a.l[start]);
    }
    const Stereo b = atFour.run(&D::formant, in, 48000, 3);
    for (size_t t = 0; t < in.size(); ++t) ASSERT_NEAR(a.l[t], b.l[t], 1e-6) << t;
}

// ---- ladders ----

TEST(Ladder, DriveSetsTheGainsTheCurrentSetStates) {
    for (auto [name, kernel] : {std::pair{"LP Vintage", &D::vintage}, std::pair{"LP Vintage2", &D::vintage2}})
        for (float drive : {0.0f, 25.0f, 50.0f, 100.0f}) {
            Voice voice;
            voice.shared.cutoff = 120, voice.shared.drive = drive;
            // At an amplitude of 1e-4 the saturators act as plain gains, even with the largest
            // drive.
            const Stereo out = voice.run(kernel, sine(100, 1e-4, 16384, 48000), 48000, 3);
            const double gain = sineAmplitude(out.l, 2 * kPi * 100 / 48000, 8192, 16384) / 1e-4;
            // Drive 0 to 100 becomes 0 to 48. The input gain rises over the whole range, while the
            // output takes back half of the exponent only up to 24. Drive 50 gives 2^(3.975 -
            // 1.9875), about 12 dB; drive 100 gives 2^(7.95 - 1.9875), about 35.9 dB.
            const double loud = 0.48 * drive;
            const double expected = std::exp2(0.165625 * loud - 0.0828125 * std::min(loud, 24.0));
            EXPECT_NEAR(dB(gain), dB(expected), 0.05) << name << " drive " << drive;
            // The factors 1/6 and 6 in the printed input and output gains cancel, so they do not
            // appear in the expected total.
            std::printf("[ figure ] %s drive %.0f: small-signal gain %.3f (input %.3f x output %.3f)\n", name, drive,
                        gain, std::exp2(0.165625 * loud) / 6, 6 * std::exp2(-0.0828125 * std::min(loud, 24.0)));
        }
}

// Full resonance makes both current-set ladders ring on by themselves, bounded by their
// saturators; no resonance lets a burst die away.
TEST(Ladder, FullResonanceSelfOscillatesAndStaysBounded) {
    for (auto [name, kernel] : {std::pair{"LP Vintage", &D::vintage}, std::pair{"LP Vintage2", &D::vintage2}})
        for (float resonance : {0.0f, 100.0f}) {
            Voice voice;
            voice.shared.cutoff = 70, voice.shared.resonance = resonance;
            Stereo in(48000);
            // The burst ends after 64 frames, so whatever sounds later comes from the feedback
            // alone.
            for (size_t t = 0; t < 64; ++t) in.l[t] = in.r[t] = 0.5f;
            const Stereo out = voice.run(kernel, in, 48000, 3);
            double energy = 0, peak = 0;
            // The last 12000 frames start 0.75 s in. The peak below covers the whole output,
            // including the burst.
            for (size_t t = 36000; t < 48000; ++t) energy += out.l[t] * out.l[t];
            for (float y : out.l) peak = std::max(peak, std::fabs(static_cast<double>(y)));
            const double rms = std::sqrt(energy / 12000);
            if (resonance == 0)
                EXPECT_LT(rms, 1e-6) << name;
            else
                EXPECT_GT(rms, 0.05) << name;
            EXPECT_LT(peak, 10.0) << name;
            std::printf("[ figure ] %s resonance %.0f: rms after 0.75 s %.2e, peak %.2f\n", name, resonance, rms, peak);
        }
}

// The legacy ladders: resonance 100 gives feedback 3.8 before compensation, a strong peak near
// the cutoff; resonance 0 none.
TEST(Ladder, LegacyResonanceRaisesAPeakAtTheCutoff) {
    const double cutoffHz = 1000;
    for (auto [name, kernel] : {std::pair{"LP Vintage legacy", &D::vintageLegacy},
                                std::pair{"LP Vintage2 legacy", &D::vintage2Legacy}})
        for (float resonance : {0.0f, 100.0f}) {
            double best = 0, low = 0;
            // 50 Hz reads the pass band; the other tones straddle the cutoff, so a peak slightly
            // off 1000 Hz is still found.
            for (double hz : {50.0, 700.0, 850.0, 1000.0, 1150.0, 1300.0}) {
                Voice voice;
                voice.shared.cutoff = cutoffFor(cutoffHz), voice.shared.resonance = resonance;
                const Stereo out = voice.run(kernel, sine(hz, 1e-3, 32768, 48000), 48000, 3);
                const double g = sineAmplitude(out.l, 2 * kPi * hz / 48000, 16384, 32768) / 1e-3;
                if (hz == 50.0)
                    low = g;
                else
                    best = std::max(best, g);
            }
            const double lift = dB(best / low);
            // Pass band: the DC blocker's loss at 50 Hz, and the feedback R = 3.8 x its tuning
            // compensation lowering the gain to 1 / (1 + R).
            const double fc = cutoffHz / 48000;
            // At resonance 100, fc is 0.02083 and the compensation 1.0334, so r is about 3.93 and
            // the pass band drops by about 13.9 dB. At resonance 0, r is 0 and only the blocker's
            // loss remains.
            const double r = 0.038 * resonance * (1.8409 * fc - 3.9364 * fc * fc + 0.9968);
            const Complex z = std::polar(1.0, -2 * kPi * 50 / 48000);
            // One zero at DC and a pole at 0.997375 cost about 0.64 dB at 50 Hz, more than the 0.2
            // dB tolerance, so this term cannot be left out.
            const double blocker = std::abs((1.0 - z) / (1.0 - (1 - 126.0 / 48000) * z));
            EXPECT_NEAR(dB(low), dB(blocker / (1 + r)), 0.2) << name << " resonance " << resonance;
            std::printf("[ figure ] %s resonance %.0f: pass band %.2f dB (feedback %.3f), peak %.1f dB above it\n",
                        name, resonance, dB(low / blocker), r, lift);
            if (resonance == 0) {
                EXPECT_LT(lift, 0.5) << name;
            } else {
                EXPECT_GT(lift, 15) << name;
            }
        }
}

// The current-set ladders hold the first control point's cutoff for the whole call.
TEST(Ladder, CurrentSetHoldsTheFirstControlPointsCutoff) {
    Stereo noise(4096);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (size_t t = 0; t < noise.size(); ++t) noise.l[t] = noise.r[t] = d(random);
    std::vector<float> ramp(noise.size() / 4), held(noise.size() / 4);
    for (size_t j = 0; j < ramp.size(); ++j) {
        ramp[j] = static_cast<float>(std::sin(j * 0.07));
        // Repeats the first of each 16 control points, the span of one 64-frame call: index 37
        // takes the value at 32.
        held[j] = ramp[j - j % 16];
    }
    for (D::Kernel kernel : {&D::vintage, &D::vintage2}) {
        Voice a, b;
        a.shared.cutoff = b.shared.cutoff = 80;
        a.shared.depth1 = b.shared.depth1 = 40;
        a.shared.resonance = b.shared.resonance = 60;
        // Exact equality is meant: the two runs differ only in the 15 later points of each call,
        // so reading any of them would show.
        EXPECT_EQ(a.run(kernel, noise, 48000, 3, &ramp).l, b.run(kernel, noise, 48000, 3, &held).l);
    }
}

// Ladders do not gate silence: an idle voice with silent input still renders its tail, and the
// legacy ones their settling offset right after a note starts.
TEST(Ladder, EveryCallRendersEvenWhenSilent) {
    for (D::Kernel kernel : {&D::vintage, &D::vintage2, &D::vintageLegacy, &D::vintage2Legacy}) {
        Voice voice;
        voice.shared.cutoff = 60, voice.shared.resonance = 80;
        voice.run(kernel, sine(200, 0.5, 256, 48000), 48000, 3);
        // Forces the idle state while the filter still rings; a kernel that gated silence would
        // put out zeros here.
        voice.state().silence = FilterVoiceState::kIdle;
        const Stereo tail = voice.run(kernel, Stereo(64), 48000, 3);
        EXPECT_NE(tail.l[63], 0.0f);

        Voice note;  // reset pending, as after a gate on
        note.state().silence = FilterVoiceState::kIdle;
        const Stereo start = note.run(kernel, Stereo(64), 48000, 3);
        // The reset request must be consumed even though the input is silent and the voice is
        // marked idle.
        EXPECT_EQ(note.state().resetRequest, 0);
        if (kernel == &D::vintageLegacy || kernel == &D::vintage2Legacy) {
            EXPECT_NE(start.l[63], 0.0f);
        }
    }
}

// ---- drive bias ----

TEST(OldDrive, BiasRisesTowardsPointFourWithATimeConstantOfTenThousandFrames) {
    Voice voice;
    voice.shared.drive = 50;
    const Stereo hum = sine(100, 0.1, 64, 48000);
    voice.run(&D::oldDrive, hum, 48000, 3);
    // One 64-frame call covers 0.0064 of the remaining distance to 0.41, so the first call ends at
    // 0.002624.
    EXPECT_NEAR(D::oldDriveBias(voice.state()), 0.41 * (1 - std::pow(1 - 0.0064, 1.0)), 1e-6);
    // 10000 / 64 truncates to 156 and one call is already done, so the total is 156 calls or 9984
    // frames, well within the tolerance.
    for (int i = 1; i < 10000 / 64; ++i) voice.run(&D::oldDrive, hum, 48000, 3);
    // 10000 frames: 1 - 1/e of the way to 0.41.
    EXPECT_NEAR(D::oldDriveBias(voice.state()), 0.41 * (1 - std::exp(-1.0)), 0.003);
    for (int i = 0; i < 2000; ++i) voice.run(&D::oldDrive, hum, 48000, 3);
    const float settled = D::oldDriveBias(voice.state());
    // Growth is decided at the start of a call, so the last step can pass 0.4, but by at most
    // 0.0064 x 0.01 = 0.000064.
    EXPECT_GE(settled, 0.4f);
    EXPECT_LT(settled, 0.4008f);
    for (int i = 0; i < 100; ++i) voice.run(&D::oldDrive, hum, 48000, 3);
    EXPECT_EQ(D::oldDriveBias(voice.state()), settled) << "no growth once a call starts at 0.4 or more";
    voice.state().resetRequest = 1;
    voice.run(&D::oldDrive, hum, 48000, 3);
    // The call that performs the reset also takes one step, so the bias reads about 0.0026 and not
    // 0.
    EXPECT_LT(D::oldDriveBias(voice.state()), 0.003f) << "a reset starts the bias from 0";
}

}  // namespace
