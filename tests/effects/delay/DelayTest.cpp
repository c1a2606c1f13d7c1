#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "effects/FxDspRig.h"
#include "effects/chorus/FxModuleRig.h"
#include "effects/delay/AM_VDelay.h"
#include "platform/AM_CpuFeatures.h"
#include "support/LogCapture.h"

using namespace fx_test;

namespace {

enum : int32_t { kMode, kMix, kFB, kCB, kLP, kHP, kDrv, kSync1, kSync2, kSync3, kSync4, kT0, kT1, kT2, kT3, kPan1, kPan2, kPan3, kPan4 };

using Rig = ModuleRig<AM_VDelay>;

// Wet only, no feedback, no cross-feed, no damping, the slowest high-pass.
void plainEcho(Rig& rig, int32_t mode) {
    rig.set(kMode, float(mode));
    rig.set(kMix, 100);
    rig.set(kFB, 0);
    rig.set(kCB, 0);
    rig.set(kLP, 100);
    rig.set(kHP, 0);
    rig.reselect();
}

// The time-variant line reads one sample less far back than its length in samples.
double echoAt(double ms, double rate) { return ms * 0.001 * rate - 1; }

}  // namespace

TEST(Delay, DescribesItsParametersAndDivisions) {
    Rig rig;
    AM_VDelay& d = *rig.module;
    EXPECT_STREQ(d.getName(), "Delay1: Delay1");
    EXPECT_EQ(d.getNumParameters(false), 19);
    struct Case { int32_t index; const char* shortName; uint32_t type; float min, max, def; uint32_t flags; };
    for (const Case& c : {Case{kMode, "Mode", 0, 0, 3, 0, 0x20}, Case{kMix, "Mix", 1, 0, 100, 0, 0xf},
                          Case{kFB, "FB", 1, 0, 100, 10, 0xf}, Case{kDrv, "Drv", 1, 0, 100, 0, 0xb},
                          Case{kSync3, "Sync3", 0, -1, 16, 4, 0}, Case{kT3, "T3", 1, 0, 200, 100, 0xb},
                          Case{kPan1, "Pan1", 1, -100, 100, -100, 0xb}}) {
        const ParamInfo* pi = d.getParameterInfo(c.index);
        ASSERT_NE(pi, nullptr) << c.shortName;
        EXPECT_EQ(pi->shortNameText(), c.shortName);
        EXPECT_EQ(pi->type, c.type) << c.shortName;
        EXPECT_EQ(pi->minValue, c.min) << c.shortName;
        EXPECT_EQ(pi->maxValue, c.max) << c.shortName;
        EXPECT_EQ(pi->defaultValue, c.def) << c.shortName;
        EXPECT_EQ(pi->flags, c.flags) << c.shortName;
    }
    EXPECT_EQ(d.getParameterInfo(19), nullptr);
    EXPECT_EQ(d.getParameterInfo(-1), nullptr);
    EXPECT_EQ(d.getParameterPointer(19), nullptr);
    EXPECT_EQ(d.getParameterPointer(kPan4), reinterpret_cast<int32_t*>(d.params()) + 18);
    EXPECT_EQ(d.params()->sleepThreshold, 48000);
    EXPECT_EQ(d.getSharedStateSize(), 80);

    const AM_ValueName* names = nullptr;
    ASSERT_EQ(d.getValueStrings(kMode, &names), 4);
    EXPECT_STREQ(names[2], "dubby 2+2");
    for (int32_t i = kSync1; i <= kSync4; ++i) {
        ASSERT_EQ(d.getValueStrings(i, &names), 18) << i;
        EXPECT_STREQ(names[0], "1 sec");
        EXPECT_STREQ(names[5], "1/4");
        EXPECT_STREQ(names[17], "1/1 trip");
    }
    for (int32_t i = kMix; i <= kDrv; ++i)
        EXPECT_EQ(d.getValueStrings(i, &names), 0) << i;

    for (int32_t mode : {-1, 4, 50}) {
        rig.set(kMode, float(mode));
        rig.info().processorLevel = 3;
        EXPECT_EQ(d.getProcessCallback(&rig.info()),
                  AM_Platform::cpuFeatures().avx ? &AM_VDelay::renderStereo2AVX : &AM_VDelay::renderStereo2SSE2)
            << mode;
    }
}

TEST(Delay, EchoTimesFollowDivisionsTempoAndRatio) {
    struct Case { const char* what; int32_t sync; float ratio; double tempo; float rate; double ms; };
    for (const Case& c : {Case{"1 sec whatever the tempo", -1, 100, 90, 48000, 1000},
                          Case{"1/4 at 120 bpm", 4, 100, 120, 48000, 500},
                          Case{"1/8 dot at 120 bpm", 9, 100, 120, 44100, 375},
                          Case{"1/16 trip at 100 bpm", 12, 100, 100, 96000, 100},
                          Case{"half of 1/4 at 120 bpm", 4, 50, 120, 48000, 250},
                          Case{"1/64 at 140 bpm", 0, 100, 140, 44100, 60000.0 / (16 * 140)},
                          Case{"ratio 0: a tenth of a millisecond", 4, 0, 120, 48000, 0.1},
                          Case{"no tempo from the host: 120 bpm", 4, 100, 0, 48000, 500},
                          Case{"1/1 trip at 200 % beyond the ring", 16, 200, 120, 96000, 131069 / 96.0}}) {
        Rig rig(c.rate);
        plainEcho(rig, AM_VDelay::kStereo2);
        rig.info().tempo = c.tempo;
        rig.set(kSync1, float(c.sync));
        rig.set(kT0, c.ratio);
        const size_t length = size_t(c.ms * 0.001 * c.rate) + 4096;
        const Stereo out = rig.run(impulse(length), std::vector<float>(length, 0.0f));
        EXPECT_NEAR(double(peakAt(out.L, 0, length)), echoAt(c.ms, c.rate), 1.0) << c.what;
        EXPECT_GT(out.L[peakAt(out.L, 0, length)], 0.5f) << c.what;
    }
}

TEST(Delay, EveryRoutingPlacesItsTaps) {
    // 1/16, 1/8, 1/4 and 1/2 at 120 bpm on lines 0..3 (125, 250, 500, 1000 ms); taps 1 and 3
    // panned left, 2 and 4 right. Serial: the mono sum through line 0, then through line 1 as
    // well. Dubby: lines 0 and 1 pre-delay the input into the echo pair, which is heard at once.
    const double r = 48000;
    struct Case { int32_t mode; std::vector<double> left, right; };
    for (const Case& c : {Case{AM_VDelay::kStereo2, {echoAt(125, r)}, {echoAt(250, r)}},
                          Case{AM_VDelay::kMultitap4, {echoAt(125, r), echoAt(500, r)}, {echoAt(250, r), echoAt(1000, r)}},
                          Case{AM_VDelay::kSerial2, {echoAt(125, r)}, {echoAt(125, r) + echoAt(250, r)}},
                          Case{AM_VDelay::kDubby2, {echoAt(125, r)}, {echoAt(250, r)}}}) {
        Rig rig;
        plainEcho(rig, c.mode);
        for (int k = 0; k < 4; ++k)
            rig.set(kSync1 + k, float(2 + k));
        const size_t length = 60000;
        const Stereo out = rig.run(impulse(length), impulse(length));
        for (const auto& [side, expected] : {std::pair{&out.L, c.left}, std::pair{&out.R, c.right}}) {
            // Every peak above -20 dB, in order.
            std::vector<double> found;
            for (size_t n = 1; n < length; ++n)
                if (std::fabs((*side)[n]) > 0.3f && std::fabs((*side)[n]) >= std::fabs((*side)[n - 1]) &&
                    std::fabs((*side)[n]) >= std::fabs((*side)[n + 1 < length ? n + 1 : n]))
                    found.push_back(double(n));
            ASSERT_EQ(found.size(), expected.size()) << "mode " << c.mode << (side == &out.L ? " left" : " right");
            for (size_t k = 0; k < found.size(); ++k)
                EXPECT_NEAR(found[k], expected[k], 1.0) << "mode " << c.mode << " tap " << k;
        }
    }
}

TEST(Delay, FeedbackLosesTheSameLevelPerSecondAtEveryDelayTime) {
    // G = (a^3)^t: the echo train falls by 60 log10(a) dB per second of delay.
    struct Case { float feedback; int32_t sync; };
    for (const Case& c : {Case{50, 2}, Case{50, 4}, Case{80, 3}, Case{80, 5}, Case{10, 4}, Case{100, 3}}) {
        Rig rig;
        plainEcho(rig, AM_VDelay::kStereo2);
        rig.set(kFB, c.feedback);
        rig.set(kSync1, float(c.sync));
        const double seconds = AM_VDelay::syncMilliseconds(c.sync, 120) * 0.001;
        const size_t D = size_t(seconds * 48000) - 1, length = 4 * D + 64;
        const Stereo out = rig.run(impulse(length), std::vector<float>(length, 0.0f));
        const double first = out.L[D], third = out.L[3 * D];
        const double perSecond = 20 * std::log10(third / first) / (2 * seconds);
        EXPECT_NEAR(perSecond, 60 * std::log10(c.feedback * 0.01), 0.2) << c.feedback << " sync " << c.sync;
    }
    // Without feedback an echo still crosses into the partner line by X-back.
    Rig rig;
    plainEcho(rig, AM_VDelay::kStereo2);
    rig.set(kCB, 50);
    rig.set(kSync2, 4);
    const size_t D = 23999;
    const Stereo out = rig.run(impulse(3 * D), std::vector<float>(3 * D, 0.0f));
    EXPECT_NEAR(out.R[2 * D], 0.5f, 0.01f);
    EXPECT_NEAR(out.L[2 * D], 0.0f, 0.01f);
}

TEST(Delay, DampingAndHighPassShapeTheEchoes) {
    // Lowpass 0 damps at about 727 Hz, 100 not at all; Hipass 100 blocks below about 1.6 kHz
    // (its one pole lifts the top a little, up to 2 / (1 + R) at Nyquist).
    struct Case { float lp, hp, hz, lo, hi; };
    for (const Case& c : {Case{100, 0, 3000, 0.98f, 1.01f}, Case{0, 0, 3000, 0.15f, 0.35f}, Case{0, 0, 100, 0.95f, 1.01f},
                          Case{100, 100, 100, 0.0f, 0.1f}, Case{100, 100, 8000, 0.95f, 1.12f}}) {
        Rig rig;
        plainEcho(rig, AM_VDelay::kStereo2);
        rig.set(kLP, c.lp);
        rig.set(kHP, c.hp);
        rig.set(kSync1, 2);  // 125 ms
        const std::vector<float> in = sine(24000, c.hz, 48000);
        const Stereo out = rig.run(in, std::vector<float>(in.size(), 0.0f));
        const double gain = fitSine(out.L, c.hz, 48000, 12000, 24000).amplitude;
        EXPECT_GE(gain, c.lo) << c.lp << " " << c.hp << " " << c.hz;
        EXPECT_LE(gain, c.hi) << c.lp << " " << c.hp << " " << c.hz;
    }
}

TEST(Delay, MixZeroPassesTheInputUnchangedWhileTheLinesRun) {
    for (int32_t mode : {0, 1, 2, 3}) {
        Rig rig;
        rig.set(kMode, float(mode));
        rig.reselect();
        rig.set(kMix, 0);
        rig.set(kFB, 80);
        rig.set(kCB, 60);
        rig.set(kSync1, 2);
        rig.set(kSync2, 2);
        rig.set(kSync3, 2);
        rig.set(kSync4, 2);
        const std::vector<float> inL = noise(6000, 3), inR = noise(6000, 4);
        const Stereo out = rig.run(inL, inR);
        EXPECT_EQ(out.L, inL) << mode;
        EXPECT_EQ(out.R, inR) << mode;
        // The echo of what went in is there once the mix opens.
        rig.set(kMix, 100);
        const Stereo later = rig.runSilence(12000);
        EXPECT_GT(energy(later.L) + energy(later.R), 10.0) << mode;
    }
}

TEST(Delay, ReadingAPresetEmptiesTheEchoMemory) {
    // Also a gate-on of the replica's voice, which the module would hear in a voice circuit.
    enum What { kNothing, kMessage89, kModeChange, kGateOn };
    for (What what : {kNothing, kMessage89, kModeChange, kGateOn}) {
        Rig rig;
        plainEcho(rig, AM_VDelay::kStereo2);
        rig.set(kFB, 90);
        rig.run(noise(4800), noise(4800, 9));
        if (what == kMessage89)
            rig.man.host().broadcast(nullptr, 0, AM_VDelay::kMessagePresetRead, 0, nullptr);
        else if (what == kModeChange)
            rig.reselect();
        else if (what == kGateOn) {
            int32_t voice = 0, gate = 1;
            float velocity = 1, pitch = 60;
            rig.module->receiveEvent(reinterpret_cast<AM_VoiceSlot*>(&voice), &gate, &velocity, &pitch, &rig.info());
        }
        const Stereo out = rig.runSilence(48000);
        if (what == kNothing)
            EXPECT_GT(energy(out.L), 100.0);
        else
            EXPECT_EQ(peakAbs(out.L) + peakAbs(out.R), 0.0f) << what;
    }
}

// prepare lays a replica's lines over its echo memory, which clears it, and names it empty, so
// that the reset of the next call leaves it as it is: on a new block and on one a new state
// layout takes again, echoes and all, the calls give what they give after a reset that clears
// the memory. A prepare that finds the lines laid (a reset of the tree) names nothing, and its
// reset clears the echoes.
TEST(Delay, AResetClearsTheEchoMemoryUnlessPrepareHasJustClearedIt) {
    const auto empty = [](const AM_VDelay::ReplicaState& st) {
        return std::all_of(st.memory, st.memory + AM_VDelay::kMemoryBytes / sizeof(float),
                           [](float v) { return v == 0.0f; });
    };
    for (const int32_t mode : {int32_t(AM_VDelay::kStereo2), int32_t(AM_VDelay::kMultitap4)}) {
        SCOPED_TRACE(mode);
        Rig kept, cleared;
        for (Rig* rig : {&kept, &cleared}) {
            plainEcho(*rig, mode);
            rig->set(kFB, 90);
        }
        AM_VDelay::ReplicaState& st = *kept.module->replica(0);
        const std::vector<float> L = noise(3 * 48000), R = noise(3 * 48000, 9);
        for (const bool relaid : {false, true}) {
            if (relaid)
                for (Rig* rig : {&kept, &cleared}) {
                    rig->module->stateReady(&rig->info());
                    rig->module->prepare();
                }
            ASSERT_NE(st.memory, nullptr);
            EXPECT_EQ(st.zeroRings, st.memory) << relaid;
            cleared.module->replica(0)->zeroRings = nullptr;  // its reset clears the memory
            const Stereo a = kept.run(L, R), b = cleared.run(L, R);
            ASSERT_EQ(a.L, b.L) << relaid;
            ASSERT_EQ(a.R, b.R) << relaid;
            EXPECT_EQ(st.zeroRings, nullptr) << "the calls that ran their frames forget it";
        }
        kept.module->prepare();
        EXPECT_EQ(st.zeroRings, nullptr);
        kept.runSilence(64);
        EXPECT_TRUE(empty(st)) << "the reset cleared the echoes";
    }
}

TEST(Delay, SleepsOnlyAfterLongSilenceAndWakesOnAnyAbsoluteInput) {
    Rig rig;
    plainEcho(rig, AM_VDelay::kStereo2);
    rig.set(kSync1, 0);
    rig.set(kSync2, 0);
    rig.set(kMix, 50);
    rig.route(0, 2);
    rig.runSilence(64 * 48001);
    const int32_t before = rig.module->replica(0)->lines[0].writeIdx;
    rig.runSilence(64 * 3);
    EXPECT_EQ(rig.module->replica(0)->lines[0].writeIdx, before);
    // Left the negative of right: a signed sum would call it silence.
    std::vector<float> s = sine(64 * 40, 750, 48000), minus(s.size());
    std::transform(s.begin(), s.end(), minus.begin(), [](float v) { return -v; });
    const Stereo out = rig.run(s, minus);
    EXPECT_GT(energy(out.L, 0, 64), 1.0);
    EXPECT_GT(energy(out.L, 64 * 20), 10.0);
}

TEST(Delay, EveryOutputIsFiniteForExtremeSettingsAndInputs) {
    struct Setting { const char* what; std::vector<std::pair<int32_t, float>> values; };
    const std::vector<Setting> settings = {
        {"all maximum, shortest lines", {{kMix, 100}, {kFB, 100}, {kCB, 100}, {kLP, 100}, {kHP, 100}, {kT0, 0},
                                         {kT1, 0}, {kT2, 0}, {kT3, 0}, {kSync1, 0}, {kSync2, 0}, {kSync3, 0}, {kSync4, 0}}},
        {"all maximum, longest lines", {{kMix, 100}, {kFB, 100}, {kCB, 100}, {kLP, 0}, {kHP, 0}, {kT0, 200},
                                        {kT1, 200}, {kT2, 200}, {kT3, 200}, {kSync1, 16}, {kSync2, 16}, {kSync3, 16}, {kSync4, 16}}},
        {"far outside the ranges", {{kMix, 500}, {kFB, 900}, {kCB, -400}, {kLP, 1e4f}, {kHP, -1e3f}, {kT0, -50},
                                    {kT1, 1e7f}, {kSync1, 99}, {kSync2, -7}, {kPan1, 1e6f}, {kPan2, -1e6f}}},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> loud = noise(48000, 3), burst = noise(48000, 4);
    for (float& v : loud)
        v *= 1e6f;
    for (size_t n = 1000; n < 1100; ++n)
        burst[n] = (n % 2) != 0 ? nan : inf;
    struct Input { const char* what; std::vector<float> L, R; size_t badUntil; };
    const std::vector<Input> inputs = {{"full-scale noise", noise(48000, 1), noise(48000, 2), 0},
                                       {"1e6 noise", loud, loud, 0},
                                       {"NaN and infinity burst", burst, burst, 1100 + 64}};
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (int32_t mode : {0, 1, 2, 3})
            for (const Setting& s : settings)
                for (const Input& in : inputs) {
                    Rig rig(rate);
                    rig.set(kMode, float(mode));
                    rig.reselect();
                    for (auto [index, value] : s.values)
                        rig.set(index, value);
                    const Stereo out = rig.run(in.L, in.R);
                    size_t bad = 0;
                    for (size_t n = in.badUntil; n < out.L.size(); ++n)
                        bad += !std::isfinite(out.L[n]) || !std::isfinite(out.R[n]);
                    EXPECT_EQ(bad, 0u) << s.what << ", " << in.what << ", mode " << mode << " at " << rate;
                }
}

TEST(Delay, VectorAndScalarRoutinesGiveTheSameSamples) {
    struct Case {
        int32_t mode;
        AM_ProcessCallback scalar, vector;
        const char* form;
    };
    // A first line shorter than a call (ratio 1 %) keeps the vector routines slot by slot; longer
    // lines let them read and write whole calls. The SSE2 routines run in both encodings where
    // the processor has AVX.
    std::vector<Case> cases = {
        {AM_VDelay::kMultitap4, &AM_VDelay::renderMultitap4, &AM_VDelay::renderMultitap4SSE2, "SSE2"},
        {AM_VDelay::kStereo2, &AM_VDelay::renderStereo2, &AM_VDelay::renderStereo2SSE2, "SSE2"}};
    if (AM_Platform::cpuFeatures().avx) {
        cases.push_back({AM_VDelay::kMultitap4, &AM_VDelay::renderMultitap4, &AM_VDelay::renderMultitap4AVX, "AVX"});
        cases.push_back({AM_VDelay::kStereo2, &AM_VDelay::renderStereo2, &AM_VDelay::renderStereo2AVX, "AVX"});
    }
    for (const Case& c : cases) {
        for (const float firstRatio : {37.0f, 1.0f}) {
            Rig scalar, vector;
            for (auto [rig, level] : {std::pair{&scalar, 1}, std::pair{&vector, 3}}) {
                rig->info().processorLevel = level;
                plainEcho(*rig, c.mode);
                rig->set(kFB, 70);
                rig->set(kCB, 40);
                rig->set(kLP, 60);
                rig->set(kHP, 30);
                rig->set(kMix, 60);
                for (int k = 0; k < 4; ++k) {
                    rig->set(kSync1 + k, float(k * 3));
                    rig->set(kT0 + k, (k == 0 ? firstRatio : 37.0f) + 41.0f * float(k));
                    rig->set(kPan1 + k, -80.0f + 50.0f * float(k));
                }
            }
            EXPECT_EQ(scalar.man.rootRecord.callback, c.scalar);
            vector.man.rootRecord.callback = c.vector;
            const std::vector<float> inL = noise(30000, 5), inR = noise(30000, 6);
            for (int ticks : {4, 3, 1}) {
                const Stereo a = scalar.run(inL, inR, ticks), b = vector.run(inL, inR, ticks);
                EXPECT_EQ(a.L, b.L) << c.form << " mode " << c.mode << ", ratio " << firstRatio << ", " << ticks << " ticks";
                EXPECT_EQ(a.R, b.R) << c.form << " mode " << c.mode << ", ratio " << firstRatio << ", " << ticks << " ticks";
                EXPECT_GT(*std::max_element(b.L.begin(), b.L.end()), 0.01f);
            }
        }
    }
}

TEST(Delay, AReplicaWithoutMemoryLeavesTheOutputAndSaysSoOnce) {
    vexa_test::LogCapture logged;
    Rig rig;
    plainEcho(rig, AM_VDelay::kStereo2);
    rig.route(0, 2);
    rig.module->stateReady(&rig.info());  // a fresh layout: no memory until the next prepare
    std::vector<float> in(64, 0.25f), outL(64), outR(64);
    logged.clear();
    rig.call(in.data(), in.data(), outL.data(), outR.data(), 4, 0.5f);
    rig.call(in.data(), in.data(), outL.data(), outR.data(), 4, 0.5f);
    const std::string said = logged.text();
    EXPECT_EQ(said, "myData->WaveTables is NULL\n");
    EXPECT_EQ(outL, std::vector<float>(64, 0.5f));
    rig.module->prepare();
    rig.call(in.data(), in.data(), outL.data(), outR.data(), 4, 0.5f);
    EXPECT_EQ(outL[0], 0.0f);  // wet only, and the echo is still on its way
}

TEST(Delay, APresetReadOnAnotherThreadOnlyResetsTheNextBlock) {
    // The loader's message 89 runs while the audio thread renders; every block stays finite and
    // the echo memory is empty once the loader is done.
    Rig rig;
    plainEcho(rig, AM_VDelay::kStereo2);
    rig.set(kFB, 90);
    rig.set(kSync1, 0);
    rig.set(kSync2, 0);
    const std::vector<float> in = noise(64);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int k = 0; k < 200; ++k)
            rig.module->receiveMessage(nullptr, AM_VDelay::kMessagePresetRead, 0, nullptr);
        done = true;
    });
    std::vector<float> outL(64), outR(64);
    bool finite = true;
    while (!done)
        for (int k = 0; k < 8; ++k) {
            rig.call(in.data(), in.data(), outL.data(), outR.data(), 4);
            finite = finite && allFinite(outL) && allFinite(outR);
        }
    loader.join();
    EXPECT_TRUE(finite);
    std::thread([&] { rig.module->receiveMessage(nullptr, AM_VDelay::kMessagePresetRead, 0, nullptr); }).join();
    const Stereo after = rig.runSilence(4800);
    EXPECT_EQ(peakAbs(after.L) + peakAbs(after.R), 0.0f);
}

TEST(Delay, SettingsKeptBetweenCallsMatchSettingsMadeEveryCall) {
    // A call keeps the last call's times, gains, pans and damping while their inputs hold. A
    // twin whose kept settings are thrown away before every call makes them anew each time;
    // with changes of every input at chosen calls, and in every routing, the twins' samples must
    // agree, so each change takes effect at the same sample as it would without keeping.
    struct Change {
        int call;
        int32_t param;  // -1: the tempo, -2: the routing
        float value;
    };
    const Change changes[] = {{7, kSync1, 6},  {11, kT1, 83},     {13, kFB, 95},  {17, kLP, 20},  {19, kPan2, 35},
                              {23, -1, 97.5f}, {29, kSync2, -1},  {31, kT0, 0},   {37, kFB, 5},   {41, kLP, 90},
                              {43, -1, 0},     {47, kPan1, 40},   {53, -2, 1},    {59, kSync3, 9}, {61, kT2, 150},
                              {67, kPan4, 60}, {71, -2, 2},       {73, kSync4, 2}, {79, -2, 3},    {83, -1, 140}};
    const std::vector<float> inL = noise(16 * 4 * 100, 7), inR = noise(16 * 4 * 100, 8);
    for (const int level : {3, 0}) {
        Rig kept, fresh;
        for (Rig* rig : {&kept, &fresh}) {
            rig->info().processorLevel = level;
            rig->info().tempo = 120.0;
            plainEcho(*rig, AM_VDelay::kStereo2);
            rig->set(kFB, 60);
            rig->set(kMix, 70);
            rig->set(kLP, 70);
            // Echoes within a few calls, so that every setting is heard.
            for (int k = 0; k < 4; ++k)
                rig->set(kT0 + k, 1.0f + float(k));
        }
        std::vector<float> aL(16 * 4), aR(16 * 4), bL(16 * 4), bR(16 * 4);
        for (int call = 0; call < 100; ++call) {
            for (const Change& c : changes)
                if (c.call == call)
                    for (Rig* rig : {&kept, &fresh}) {
                        if (c.param == -1) {
                            rig->info().tempo = c.value;
                        } else if (c.param == -2) {
                            rig->set(kMode, c.value);
                            rig->reselect();
                        } else {
                            rig->set(c.param, c.value);
                        }
                    }
            fresh.module->replica(0)->settingsMade = 0;
            const size_t at = size_t(call) * 64;
            kept.call(&inL[at], &inR[at], aL.data(), aR.data(), 4);
            fresh.call(&inL[at], &inR[at], bL.data(), bR.data(), 4);
            ASSERT_EQ(aL, bL) << "call " << call << ", processor level " << level;
            ASSERT_EQ(aR, bR) << "call " << call << ", processor level " << level;
        }
        EXPECT_GT(*std::max_element(aL.begin(), aL.end()), 0.01f);
    }
}

namespace {

// The vector "stereo 2" and "multitap 4" routines this processor runs.
struct VectorForm {
    const char* name;
    AM_ProcessCallback stereo2, multitap4;
};
std::vector<VectorForm> vectorForms() {
    std::vector<VectorForm> forms = {{"SSE2", &AM_VDelay::renderStereo2SSE2, &AM_VDelay::renderMultitap4SSE2}};
    if (AM_Platform::cpuFeatures().avx)
        forms.push_back({"AVX", &AM_VDelay::renderStereo2AVX, &AM_VDelay::renderMultitap4AVX});
    return forms;
}

// The twin tests' echo: "stereo 2" on the vector level with feedback, cross feedback, damping
// and echo times short enough to come back within a few calls.
void twinEcho(Rig& rig) {
    rig.info().processorLevel = 3;
    rig.info().tempo = 120.0;
    plainEcho(rig, AM_VDelay::kStereo2);
    rig.set(kFB, 60);
    rig.set(kCB, 30);
    rig.set(kMix, 70);
    rig.set(kLP, 70);
    rig.set(kHP, 20);
    for (int k = 0; k < 4; ++k)
        rig.set(kT0 + k, 4.0f + 3.0f * float(k));
}

}  // namespace

TEST(Delay, LinesKeptInLanesBetweenCallsMatchLinesPackedEveryCall) {
    // The SSE2 and AVX "stereo 2" and "multitap 4" keep their lines' words side by side from call
    // to call ("stereo 2" its two lines twice over) and set them up there. A twin that forgets
    // them before every call (and so packs them from the line records again) must give the same
    // samples and line records call by call, through changes that move the lines, switches
    // between the two routings and to a scalar one, a reset and a burst of non-finite input that
    // makes a block end line by line.
    const std::vector<VectorForm> forms = vectorForms();
    struct Change {
        int call;
        int32_t param;  // -1: the tempo
        float value;
    };
    const Change changes[] = {{5, kSync1, 6},  {9, kT1, 83},     {13, -1, 97.5f}, {17, kMode, 1}, {21, kT3, 150},
                              {25, kMode, 0}, {33, kMode, 2},   {37, kMode, 0},  {45, kSync2, 2}};
    constexpr int kCalls = 50, kBurst = 29, kReset = 41;
    std::vector<float> inL = noise(64 * kCalls, 13), inR = noise(64 * kCalls, 14);
    inR[64 * kBurst + 3] = std::numeric_limits<float>::infinity();
    for (const VectorForm& form : forms)
        for (const int ticks : {4, 1}) {
            SCOPED_TRACE(testing::Message() << form.name << ", " << ticks << " ticks");
            Rig keeping, forgetting;
            const auto choose = [&form](Rig& rig) {
                rig.reselect();
                const int32_t mode = rig.module->params()->Mode;
                if (mode == AM_VDelay::kStereo2)
                    rig.man.rootRecord.callback = form.stereo2;
                else if (mode == AM_VDelay::kMultitap4)
                    rig.man.rootRecord.callback = form.multitap4;
            };
            for (Rig* rig : {&keeping, &forgetting}) {
                twinEcho(*rig);
                choose(*rig);
            }
            const size_t frames = size_t(16 * ticks);
            std::vector<float> aL(frames), aR(frames), bL(frames), bR(frames);
            int kept = 0;
            for (int call = 0; call < kCalls; ++call) {
                SCOPED_TRACE(call);
                for (const Change& c : changes)
                    if (c.call == call)
                        for (Rig* rig : {&keeping, &forgetting}) {
                            if (c.param == -1)
                                rig->info().tempo = c.value;
                            else
                                rig->set(c.param, c.value);
                            if (c.param == kMode)
                                choose(*rig);
                        }
                if (call == kReset)
                    for (Rig* rig : {&keeping, &forgetting})
                        rig->module->prepare();
                AM_VDelay::ReplicaState& k = *keeping.module->replica(0);
                AM_VDelay::ReplicaState& f = *forgetting.module->replica(0);
                const int32_t mode = keeping.module->params()->Mode;
                const int32_t used = mode == AM_VDelay::kStereo2 ? 2 : 4;
                kept += k.lanesHold == used && k.resetRequest == 0;
                f.lanesHold = 0;
                const size_t at = size_t(call) * 64;
                keeping.call(&inL[at], &inR[at], aL.data(), aR.data(), ticks);
                forgetting.call(&inL[at], &inR[at], bL.data(), bR.data(), ticks);
                ASSERT_EQ(std::memcmp(aL.data(), bL.data(), frames * sizeof(float)), 0);
                ASSERT_EQ(std::memcmp(aR.data(), bR.data(), frames * sizeof(float)), 0);
                ASSERT_TRUE(sameLineWords(k.lines, f.lines, AM_VDelay::kLineCount));
                if (call == kBurst) {
                    EXPECT_EQ(k.lanesHold, 0) << "the burst's block ends line by line";
                }
            }
            // Kept before every call of a vector routing but the first, those after a switch of
            // routing, the burst's next and the reset: 16 + 7 + 4 + 2 + 3 + 8.
            EXPECT_EQ(kept, 40);
        }
}

TEST(Delay, QuietCallsOnEmptyRingsMatchCallsThatRunTheirFrames) {
    // A vector "stereo 2" or "multitap 4" whose input, line words and rings are all +0 only moves
    // its lines on (a quiet call). A twin that never takes a call for quiet (its rings never known
    // empty) runs every frame; through silences long enough for the rings to empty after a reset
    // or by themselves, and changes between calls while quiet (times, tempo, feedback, mix, pans,
    // a non-finite mix and feedback, routings, a scalar routine, the sample rate, a -0 input, a tiny echo and
    // a reset), the twins must give the same samples, line words and damping states call by call.
    const std::vector<VectorForm> forms = vectorForms();
    // At block b (64 frames), before its first call. Input: noise before block 10, at the
    // bursts and nowhere else.
    // kLoud: both twins' lines get a level above 1 (their ring gains fall below 1), as a loud
    // input would leave them.
    enum Kind { kSet, kTempo, kRate, kReset, kScalar, kVector, kNegativeZero, kTiny, kBurst, kLoud };
    struct Change {
        int block;
        Kind kind;
        int32_t param = 0;
        float value = 0;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Change changes[] = {
        {10, kReset},          {50, kLoud},           {60, kSet, kT0, 9},    {64, kTempo, 0, 97.5f},
        {68, kSet, kFB, 90},   {72, kSet, kPan1, 20}, {76, kSet, kMix, nan}, {80, kSet, kMix, 70},
        {84, kSet, kMode, 1},  {88, kSet, kT3, 40},   {92, kSet, kMode, 0},  {100, kTiny},
        {104, kReset},         {125, kNegativeZero},  {135, kSet, kFB, nan}, {136, kSet, kFB, 90},
        {140, kScalar},        {144, kVector},        {180, kRate, 0, 96000}, {181, kReset},
        {220, kSet, kFB, 0},   {220, kSet, kCB, 0},   {220, kBurst},         {221, kBurst},
        {222, kSet, kHP, 100}};
    // Without feedback the rings empty once written over (131072 frames, 2048 blocks); a scan
    // that finds them not yet empty waits kQuietScanEvery calls.
    constexpr int kBlocks = 222 + 3 * 2048;
    const std::vector<float> noiseL = noise(64, 21), noiseR = noise(64, 22);
    const std::vector<float> silence(64, 0.0f);
    std::vector<float> inL(64), inR(64);
    for (const VectorForm& form : forms)
        for (const int ticks : {4, 1}) {
            // In place for calls of four ticks, into another pair (filled with a marker) for one.
            const bool inPlace = ticks == 4;
            SCOPED_TRACE(testing::Message() << form.name << ", " << ticks << " ticks" << (inPlace ? ", in place" : ""));
            Rig keeping, forgetting;
            bool scalar = false;
            const auto choose = [&form, &scalar](Rig& rig) {
                rig.reselect();
                const int32_t mode = rig.module->params()->Mode;
                if (scalar)
                    rig.man.rootRecord.callback = &AM_VDelay::renderStereo2;
                else if (mode == AM_VDelay::kStereo2)
                    rig.man.rootRecord.callback = form.stereo2;
                else if (mode == AM_VDelay::kMultitap4)
                    rig.man.rootRecord.callback = form.multitap4;
            };
            for (Rig* rig : {&keeping, &forgetting}) {
                twinEcho(*rig);
                if (!inPlace)
                    rig->route(0, 2);
                choose(*rig);
            }
            const size_t frames = size_t(16 * ticks);
            std::vector<float> aL(frames), aR(frames), bL(frames), bR(frames);
            int quiet = 0, quietAfterDecay = 0;
            for (int block = 0; block < kBlocks; ++block) {
                SCOPED_TRACE(block);
                bool burst = block < 10;
                float fill = 0.0f;
                bool tiny = false;
                for (const Change& c : changes) {
                    if (c.block != block)
                        continue;
                    for (Rig* rig : {&keeping, &forgetting}) {
                        switch (c.kind) {
                        case kSet:
                            rig->set(c.param, c.value);
                            if (c.param == kMode)
                                choose(*rig);
                            break;
                        case kTempo: rig->info().tempo = c.value; break;
                        case kRate:
                            rig->setRate(c.value);
                            rig->module->prepare();
                            break;
                        case kReset: rig->module->prepare(); break;
                        case kLoud:
                            for (int n = 0; n < AM_VDelay::kLineCount; ++n) {
                                AM_VDelay::ReplicaState& r = *rig->module->replica(0);
                                r.lines[n].level = r.laneWords.level[n] = 3.0f + float(n);
                            }
                            break;
                        case kScalar:
                        case kVector:
                            scalar = c.kind == kScalar;
                            choose(*rig);
                            break;
                        default: break;
                        }
                    }
                    burst |= c.kind == kBurst;
                    if (c.kind == kNegativeZero)
                        fill = -0.0f;
                    tiny |= c.kind == kTiny;
                }
                if (burst) {
                    inL = noiseL;
                    inR = noiseR;
                } else {
                    std::fill(inL.begin(), inL.end(), fill);
                    std::fill(inR.begin(), inR.end(), fill);
                    if (tiny)
                        inL[3] = 1e-30f;
                }
                for (size_t at = 0; at < 64; at += frames) {
                    AM_VDelay::ReplicaState& k = *keeping.module->replica(0);
                    AM_VDelay::ReplicaState& f = *forgetting.module->replica(0);
                    f.zeroRings = nullptr;
                    f.quietScanWait = INT_MAX;
                    keeping.call(&inL[at], &inR[at], aL.data(), aR.data(), ticks, 0.75f);
                    forgetting.call(&inL[at], &inR[at], bL.data(), bR.data(), ticks, 0.75f);
                    ASSERT_EQ(std::memcmp(aL.data(), bL.data(), frames * sizeof(float)), 0);
                    ASSERT_EQ(std::memcmp(aR.data(), bR.data(), frames * sizeof(float)), 0);
                    ASSERT_TRUE(sameLineWords(k.lines, f.lines, AM_VDelay::kLineCount));
                    ASSERT_EQ(std::memcmp(k.lp, f.lp, sizeof k.lp), 0);
                    ASSERT_EQ(k.silenceCount, f.silenceCount);
                    ASSERT_EQ(k.lanesHold, f.lanesHold);
                    if (k.lanesHold != 0) {
                        ASSERT_EQ(std::memcmp(&k.laneWords, &f.laneWords, offsetof(AM_FxDsp::LineWords4, buffer)), 0);
                    }
                    const bool wasQuiet = k.zeroRings != nullptr;
                    quiet += wasQuiet;
                    quietAfterDecay += wasQuiet && block > 222;
                }
            }
            // Quiet after each reset and, once the rings have emptied by themselves, after the
            // last burst.
            EXPECT_GT(quiet, 100 * (4 / ticks));
            EXPECT_GT(quietAfterDecay, 0);
        }
}

TEST(Delay, QuietCallsWaitForTheWholeEchoMemoryToHoldNothing) {
    // A silent vector "stereo 2" goes quiet only once a scan, made a slice a call, has found
    // the whole memory +0. A value left anywhere in it, even in its last float (a ring that
    // "stereo 2" never writes, left by an earlier "multitap 4"), keeps every call running its
    // frames; once it is gone the calls go quiet again after the next scan of the block.
    for (const VectorForm& form : vectorForms()) {
        SCOPED_TRACE(form.name);
        // The first float (its ring's write position has just passed it), either side of a
        // slice's end in the third ring, and the last float.
        constexpr uint32_t kThird = 2 * AM_VDelay::kRingFloats;
        for (const uint32_t at : {0u, kThird + AM_VDelay::kQuietScanFloats - 1, kThird + AM_VDelay::kQuietScanFloats,
                                  AM_VDelay::kMemoryBytes / uint32_t(sizeof(float)) - 1}) {
            SCOPED_TRACE(at);
            Rig rig;
            twinEcho(rig);
            rig.man.rootRecord.callback = form.stereo2;
            const std::vector<float> silence(16, 0.0f);
            std::vector<float> outL(16), outR(16);
            AM_VDelay::ReplicaState& st = *rig.module->replica(0);
            const auto run = [&](int calls) {
                int quiet = 0;
                for (int n = 0; n < calls; ++n) {
                    rig.call(silence.data(), silence.data(), outL.data(), outR.data(), 1);
                    quiet += st.zeroRings != nullptr;
                }
                return quiet;
            };
            const int scanCalls = int(AM_VDelay::kMemoryBytes / sizeof(float) / AM_VDelay::kQuietScanFloats);
            run(1);  // the lines set up on the memory
            st.memory[at] = 1e-20f;  // far behind every tap
            EXPECT_EQ(run(2 * AM_VDelay::kQuietScanEvery + 2 * scanCalls), 0);
            st.memory[at] = 0.0f;
            EXPECT_GT(run(AM_VDelay::kQuietScanEvery + 2 * scanCalls), 0);
        }
    }
}
