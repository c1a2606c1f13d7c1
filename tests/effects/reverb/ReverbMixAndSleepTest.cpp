// The mix rules (Dry, Wet, Diff Mix, PreDelay) and when the reverb sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ReverbRig.h"

using namespace reverb_test;

TEST(ReverbMix, WetZeroGivesDryTimesInputExactly) {
    for (const Routine& routine : kAllRoutines)
        for (bool samePair : {false, true}) {
            ReverbRig rig(routine, 48000, samePair);
            rig.set(AM_VRev::kWet, 0);
            rig.set(AM_VRev::kFB, 95);
            const Stereo in = noise(9600);
            const Stereo out = rig.run(in);
            const float dry = 82.0f * 0.01f;
            for (size_t i = 0; i < in.size(); ++i) {
                ASSERT_EQ(out.l[i], dry * in.l[i]) << routine.name << " frame " << i;
                ASSERT_EQ(out.r[i], dry * in.r[i]) << routine.name << " frame " << i;
            }
        }
}

// Share of the energy within a few frames of the energy's own peaks: high for an undiffused
// response (a few clean echoes), low for a diffused one.
double concentration(const Stereo& y, int echoes) {
    std::vector<double> e(y.size());
    double total = 0;
    for (size_t i = 0; i < y.size(); ++i)
        total += (e[i] = double(y.l[i]) * y.l[i] + double(y.r[i]) * y.r[i]);
    double caught = 0;
    for (int k = 0; k < echoes; ++k) {
        const size_t at = static_cast<size_t>(std::max_element(e.begin(), e.end()) - e.begin());
        for (size_t i = at > 4 ? at - 4 : 0; i < std::min(e.size(), at + 5); ++i)
            caught += std::exchange(e[i], 0.0);
    }
    return caught / total;
}

TEST(ReverbMix, DiffMixBlendsTheCombSumsWithTheirDiffusedForm) {
    for (const Routine& routine : {kReverbScalar, kReverbSSE2, kMetalVerb}) {
        auto measure = [&](float emix) {
            ReverbRig rig(routine);
            rig.set(AM_VRev::kFB, 0);
            rig.set(AM_VRev::kDry, 0);
            rig.set(AM_VRev::kWet, 100);
            rig.set(AM_VRev::kEMix, emix);
            return concentration(rig.run(impulse(22050)), 8);
        };
        EXPECT_GT(measure(0), 0.95) << routine.name << ": eight clean echoes";
        EXPECT_LT(measure(100), 0.5) << routine.name << ": smeared by the diffusers";
    }
}

// In the third algorithm Diff Mix chooses between the network (which only answers after its
// shortest line, about 42 ms here) and the tank taps (which answer at once).
TEST(ReverbMix, ProVerbialDiffMixChoosesNetworkOrTank) {
    auto firstAnswer = [](float emix) {
        ReverbRig rig(kProVerbial);
        rig.set(AM_VRev::kDry, 0);
        rig.set(AM_VRev::kWet, 100);
        rig.set(AM_VRev::kEMix, emix);
        const Stereo y = rig.run(impulse(4410));
        for (size_t i = 0; i < y.size(); ++i)
            if (std::fabs(y.l[i]) + std::fabs(y.r[i]) > 1e-6f)
                return double(i) / 44100;
        return 1.0;
    };
    EXPECT_GT(firstAnswer(100), 0.040);
    EXPECT_LT(firstAnswer(0), 0.001);
    EXPECT_LT(firstAnswer(50), 0.001);
}

TEST(ReverbMix, PreDelayMovesTheCombReverbsButNotTheThirdAlgorithm) {
    for (const Routine& routine : kAllRoutines) {
        auto responseWith = [&](float pre) {
            ReverbRig rig(routine);
            rig.set(AM_VRev::kDry, 0);
            rig.set(AM_VRev::kPre, pre);
            return rig.run(impulse(22050));
        };
        const Stereo a = responseWith(0), b = responseWith(250);
        if (routine.mode == 2) {
            EXPECT_EQ(a.l, b.l) << "PreDelay has no effect in this mode";
            EXPECT_EQ(a.r, b.r);
        } else {
            auto onset = [](const Stereo& y) {
                for (size_t i = 0; i < y.size(); ++i)
                    if (std::fabs(y.l[i]) + std::fabs(y.r[i]) > 1e-4f)
                        return double(i);
                return 0.0;
            };
            EXPECT_NEAR((onset(b) - onset(a)) / 44100, 0.2499, 0.002) << routine.name;
        }
    }
}

TEST(ReverbSleep, SleepsAfterSustainedSilenceAndWakesOnInput) {
    for (bool samePair : {false, true}) {
        ReverbRig rig(kReverbSSE2, 44100, samePair);
        rig.run(impulse(64));
        rig.set(AM_VRev::kFB, 10);
        for (int calls = 0; rig.state().silenceCount <= 200; ++calls) {
            ASSERT_LT(calls, 20000) << "never fell asleep";
            rig.silence(64.0 / 44100);
        }
        const float lfo1 = rig.state().lfoPhase[0], lfo2 = rig.state().lfoPhase[1];

        // Asleep: a separate output pair is zeroed; the shared pair keeps its (silent) input.
        for (int i = 0; i < 64; ++i) {
            rig.inL()[i] = rig.inR()[i] = (i % 4 == 0) ? 0.0f : 1e-7f;
            if (!samePair)
                rig.outL()[i] = rig.outR()[i] = 0.25f;
        }
        rig.man.render(4);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(rig.outL()[i], samePair ? rig.inL()[i] : 0.0f) << i;
        EXPECT_NE(rig.state().lfoPhase[0], lfo1) << "the first LFO runs on in sleep";
        EXPECT_EQ(rig.state().lfoPhase[1], lfo2) << "the second does not";

        // An anti-phase pair sums to zero but is not silence.
        Stereo antiPhase(64);
        for (int i = 0; i < 64; ++i)
            antiPhase.l[i] = -(antiPhase.r[i] = 0.5f);
        const Stereo out = rig.run(antiPhase);
        EXPECT_LE(rig.state().silenceCount, 1) << "woken (the quiet end of the call may count once)";
        EXPECT_NEAR(out.l[10], 0.82f * -0.5f, 1e-3f) << "the dry signal is there";
        EXPECT_NE(peak(out), 0.0f);
    }
}

// The third algorithm has no sleep: after a loud passage its tail keeps coming, whatever the
// length of the silence, until it has decayed by itself.
TEST(ReverbSleep, TheThirdAlgorithmNeverSleeps) {
    ReverbRig rig(kProVerbial);
    rig.set(AM_VRev::kFB, 80);
    rig.run(noise(4410));
    const Stereo tail = rig.silence(300 * 64.0 / 44100);
    EXPECT_EQ(rig.state().silenceCount, 0);
    EXPECT_GT(peak(tail, tail.size() - 64), 1e-4f);
}
