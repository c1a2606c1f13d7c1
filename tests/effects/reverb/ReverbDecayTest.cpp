// How long each algorithm rings, measured from impulse responses the way a room is measured:
// the Feedback law (a signal falls to a^3 per second, so RT60 = -1 / log10 a), what Damp does to
// the highs, and what Feedback 0 and 100 mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "ReverbRig.h"
#include "effects/reverb/AM_VRevRender.h"

using namespace reverb_test;

namespace {

// An impulse response of the wet path alone, without damping.
Stereo response(ReverbRig& rig, double seconds) {
    rig.set(AM_VRev::kDry, 0);
    rig.set(AM_VRev::kWet, 100);
    return rig.run(impulse(static_cast<size_t>(seconds * rig.sampleRate())));
}

double expectedRt60(float fb) { return -1.0 / std::log10(fb * 0.01); }

}  // namespace

TEST(ReverbDecay, FeedbackSetsTheDecayTimeOfEveryAlgorithm) {
    for (const Routine& routine : kAllRoutines)
        for (float fb : {10.0f, 30.0f, 50.0f, 70.0f}) {
            ReverbRig rig(routine);
            rig.set(AM_VRev::kDamp, 0);
            // The comb sums undiffused (modes 0 and 1), the network alone (mode 2).
            rig.set(AM_VRev::kEMix, routine.mode == 2 ? 100 : 0);
            rig.set(AM_VRev::kFB, fb);
            const double expected = expectedRt60(fb);
            const Stereo y = response(rig, 0.6 * expected + 0.4);
            const double measured = rt60(y, rig.sampleRate());
            EXPECT_NEAR(measured / expected, 1.0, 0.12) << routine.name << " FB " << fb;
            RecordProperty(std::string("rt60_") + routine.name + "_FB" + std::to_string(int(fb)),
                           std::to_string(measured));
        }
}

// The law holds at every supported rate: at 96 and 192 kHz the longer lines reach the end of
// their rings and run shorter than asked, and their gains follow the length they run.
TEST(ReverbDecay, TheDecayTimeIsTheSameAtEverySampleRate) {
    for (const Routine& routine : kAllRoutines)
        for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
            for (float fb : {30.0f, 60.0f}) {
                ReverbRig rig(routine, rate);
                rig.set(AM_VRev::kDamp, 0);
                rig.set(AM_VRev::kEMix, routine.mode == 2 ? 100 : 0);
                rig.set(AM_VRev::kFB, fb);
                const double expected = expectedRt60(fb);
                const double measured = rt60(response(rig, 0.5 * expected + 0.3), rate);
                EXPECT_NEAR(measured / expected, 1.0, 0.10) << routine.name << " at " << rate << " Hz, FB " << fb;
                std::printf("[ figure ] %s at %.0f Hz, FB %.0f: RT60 %.2f s (law %.2f s)\n", routine.name, rate, fb,
                            measured, expected);
            }
}

TEST(ReverbDecay, ScalarAndSSE2GiveTheSameDecayWithDifferentStereoImages) {
    for (float fb : {20.0f, 43.0f, 80.0f}) {
        ReverbRig scalar(kReverbScalar), sse2(kReverbSSE2);
        for (ReverbRig* rig : {&scalar, &sse2})
            rig->set(AM_VRev::kFB, fb);  // every other setting at its default
        const double seconds = 0.5 * expectedRt60(fb) + 0.3;
        const Stereo a = response(scalar, seconds), b = response(sse2, seconds);
        EXPECT_NEAR(rt60(a, 44100) / rt60(b, 44100), 1.0, 0.05) << "FB " << fb;

        double difference = 0, energy = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            difference += std::pow(double(a.l[i]) - b.l[i], 2);
            energy += std::pow(double(a.l[i]), 2);
        }
        EXPECT_GT(difference, 0.1 * energy) << "the SSE2 routine pans its combs differently";
    }
    // Undiffused, the two sums of each routine add up to the same mono signal.
    ReverbRig scalar(kReverbScalar), sse2(kReverbSSE2);
    for (ReverbRig* rig : {&scalar, &sse2})
        rig->set(AM_VRev::kEMix, 0);
    const Stereo a = response(scalar, 0.5), b = response(sse2, 0.5);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a.l[i] + a.r[i], b.l[i] + b.r[i], 1e-5f) << "frame " << i;
}

// Feedback 0: each comb passes the pre-delayed impulse once, at its own delay; nothing returns.
TEST(ReverbDecay, WithoutFeedbackEachLinePassesTheImpulseOnceAtItsDelay) {
    constexpr double kCombMs[8] = {27.21951, 28.97561, 37.97561, 40.7561, 31.14634, 33.07317, 34.68293, 36.36585};
    struct Case {
        Routine routine;
        float pre, size;
    };
    for (const Case& c : {Case{kReverbScalar, 0, 75}, Case{kReverbSSE2, 0, 75}, Case{kMetalVerb, 0, 75},
                          Case{kReverbSSE2, 100, 50}}) {
        ReverbRig rig(c.routine);
        rig.set(AM_VRev::kFB, 0);
        rig.set(AM_VRev::kDamp, 0);
        rig.set(AM_VRev::kEMix, 0);
        rig.set(AM_VRev::kDpt, 0);
        rig.set(AM_VRev::kPre, c.pre);
        rig.set(AM_VRev::kSize, c.size);
        const Stereo y = response(rig, 0.4);
        std::vector<double> mono(y.size());
        double total = 0;
        for (size_t i = 0; i < y.size(); ++i)
            total += (mono[i] = std::pow(double(y.l[i]) + y.r[i], 2));
        const double preSamples = std::max(c.pre * 0.001, 0.0001) * 44100;
        double near = 0;
        size_t lastArrival = 0;
        for (double ms : kCombMs) {
            const auto at = static_cast<size_t>(std::lround(preSamples + 2 * ms * c.size * 0.01 * 0.001 * 44100));
            lastArrival = std::max(lastArrival, at);
            double arrival = 0;
            for (size_t i = at - 3; i <= at + 3; ++i)
                arrival += mono[i];
            EXPECT_GT(arrival, 0.05 * total / 8) << c.routine.name << ": an arrival at " << ms << " ms";
            near += arrival;
        }
        EXPECT_GT(near, 0.99 * total) << c.routine.name << ": the energy arrives once per line";
        // What follows is only the slow tail of the lines' DC blocking, far below any echo.
        double arrivalPeak = 0, latePeak = 0;
        for (size_t i = 0; i < mono.size(); ++i) {
            double& p = i < lastArrival + 200 ? arrivalPeak : latePeak;
            p = std::max(p, mono[i]);
        }
        EXPECT_LT(latePeak, 1e-4 * arrivalPeak) << c.routine.name << ": nothing comes back";
    }
}

// Feedback 100: the loops do not decay, and the lines' level control keeps them bounded even
// when a loud signal keeps coming in.
TEST(ReverbDecay, FullFeedbackRingsOnAndStaysBounded) {
    for (const Routine& routine : {kReverbScalar, kReverbSSE2, kMetalVerb}) {
        ReverbRig rig(routine);
        rig.set(AM_VRev::kFB, 100);
        rig.set(AM_VRev::kDamp, 0);
        rig.set(AM_VRev::kDry, 0);
        rig.set(AM_VRev::kWet, 100);
        const Stereo loud = rig.run(noise(static_cast<size_t>(2.0 * 44100), 1.0f));
        EXPECT_LT(peak(loud), 20.0f) << routine.name;
        const Stereo first = rig.silence(1.0), later = rig.silence(2.0);
        double e1 = 0, e2 = 0;
        for (size_t i = 0; i < first.size(); ++i)
            e1 += double(first.l[i]) * first.l[i];
        for (size_t i = later.size() - first.size(); i < later.size(); ++i)
            e2 += double(later.l[i]) * later.l[i];
        EXPECT_GT(e2, 0.5 * e1) << routine.name << ": no decay to speak of after 3 s";
    }
}

// Below Feedback 10 the gains of 10 scale down linearly: the second pass through the combs
// carries (FB / 10)^2 of the energy it carries at 10.
TEST(ReverbDecay, FeedbackBelowTenScalesTheGainsDown) {
    auto secondToFirstPass = [](float fb) {
        ReverbRig rig(kReverbSSE2);
        rig.set(AM_VRev::kDamp, 0);
        rig.set(AM_VRev::kEMix, 0);
        rig.set(AM_VRev::kDpt, 0);
        rig.set(AM_VRev::kFB, fb);
        const Stereo y = response(rig, 0.15);
        auto energy = [&](double fromMs, double toMs) {
            double e = 0;
            for (size_t i = size_t(fromMs * 44.1); i < size_t(toMs * 44.1); ++i)
                e += std::pow(double(y.l[i]) + y.r[i], 2);
            return e;
        };
        // At Range 75 the first pass arrives between 40.8 and 61.1 ms, the second between 81.6
        // and 122.3 ms.
        return energy(81, 123.5) / energy(40, 62.5);
    };
    const double at10 = secondToFirstPass(10);
    EXPECT_NEAR(at10, 0.5, 0.1) << "a gain of 0.001^tau per pass";
    struct Case {
        float fb;
        double share;
    };
    for (const Case& c : {Case{5, 0.25}, Case{2, 0.04}, Case{0, 0.0}})
        EXPECT_NEAR(secondToFirstPass(c.fb) / at10, c.share, 0.02 + 0.1 * c.share) << "FB " << c.fb;
}

// Damp pulls the highs down faster than the lows; up to 62.5 it fades in, from there on the
// cut-off falls further.
TEST(ReverbDecay, DampShortensTheHighBandOnly) {
    for (const Routine& routine : kAllRoutines) {
        double lastHigh = 1e9;
        for (float damp : {0.0f, 30.0f, 62.5f, 100.0f}) {
            ReverbRig rig(routine);
            rig.set(AM_VRev::kFB, 60);
            rig.set(AM_VRev::kDamp, damp);
            const Stereo y = response(rig, 2.0);
            const double low = rt60(band(y, 400, 44100, false), 44100);
            const double high = rt60(band(y, 5000, 44100, true), 44100);
            if (damp == 0.0f && routine.mode != 2) {
                EXPECT_NEAR(high / low, 1.0, 0.2) << routine.name << ": no damping at 0";
            }
            if (damp > 0.0f && damp <= 62.5f) {
                EXPECT_LT(high, lastHigh * 0.97) << routine.name << " Damp " << damp;
            }
            if (damp >= 62.5f) {
                EXPECT_LT(high, 0.5 * low) << routine.name << " Damp " << damp;
            }
            lastHigh = high;
        }
    }
}

TEST(ReverbDecay, GainsOfManyLinesMatchTheGainOfEachLine) {
    // The comb set-up works out its eight gains together (feedbackGains): the same words as
    // feedbackGain line by line, for feedback on both sides of 0.1, negative, beyond 1, 0 and
    // NaN, and for short, long, zero and non-finite lengths.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float feedbacks[] = {0.0f, -0.0f, 0.05f, -0.05f, 0.0999999f, 0.1f, -0.1f, 0.5f, -0.7f, 1.0f, 1.3f, nan};
    const float seconds[8] = {0.0001f, 0.0271f, 0.5f, 1.0f, 2.7f, 0.0f, inf, nan};
    for (const float fb : feedbacks) {
        float gains[8];
        AM_VRevRender::feedbackGains(fb, seconds, gains, 8);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(std::bit_cast<uint32_t>(gains[k]), std::bit_cast<uint32_t>(AM_VRevRender::feedbackGain(fb, seconds[k])))
                << "feedback " << fb << ", " << seconds[k] << " s";
    }
}
