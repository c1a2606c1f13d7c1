#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "effects/FxDspRig.h"
#include "effects/chorus/AM_FxCallIO.h"
#include "effects/chorus/AM_VChorus.h"
#include "effects/chorus/FxModuleRig.h"
#include "platform/AM_CpuFeatures.h"

using namespace fx_test;

namespace {

enum : int32_t {
    kMode, kCent, kSped, kPhOff, kDpth, kFeeB, kMix, kLCut, kHCut, kQuad, kQphs, kLeq, kHeq, kPlot, kQ1, kQ2, kEQon
};

using Rig = ModuleRig<AM_VChorus>;

// The chorus as a plain modulated delay: no EQ, no feedback, no quad voices, wet only.
void plainDelay(Rig& rig, int32_t mode) {
    rig.set(kMode, float(mode));
    rig.set(kEQon, 0);
    rig.set(kFeeB, 0);
    rig.set(kQuad, 0);
    rig.set(kMix, 100);
    rig.reselect();
}

// Delay in samples of each impulse of a train, from the output's peak after it.
std::vector<double> delaysOfTrain(std::span<const float> out, size_t every, size_t count) {
    std::vector<double> d;
    for (size_t k = 0; k < count; ++k)
        d.push_back(double(peakAt(out, k * every, (k + 1) * every)) - double(k * every));
    return d;
}

}  // namespace

TEST(Chorus, DescribesItsParametersAndModes) {
    Rig rig;
    AM_VChorus& c = *rig.module;
    EXPECT_EQ(c.getNumParameters(false), 17);
    EXPECT_STREQ(c.getName(), "ModFX1: ModFX1");
    struct Case { int32_t index; const char* shortName; uint32_t type; float min, max, def; uint32_t flags; };
    for (const Case& k : {Case{kMode, "Mode", 0, 0, 2, 0, 0x20}, Case{kFeeB, "FeeB", 1, -100, 100, 0, 0xf},
                          Case{kPhOff, "PhOff", 1, 0, 100, 50, 0xf}, Case{kPlot, "Plot", 260, 0, 672, 1, 0x400},
                          Case{kQ2, "Q2", 1, 0, 100, 0, 0x1000000}, Case{kEQon, "EQon", 0, 0, 1, 1, 0}}) {
        const ParamInfo* pi = c.getParameterInfo(k.index);
        ASSERT_NE(pi, nullptr) << k.shortName;
        EXPECT_EQ(pi->shortNameText(), k.shortName);
        EXPECT_EQ(pi->type, k.type) << k.shortName;
        EXPECT_EQ(pi->minValue, k.min) << k.shortName;
        EXPECT_EQ(pi->maxValue, k.max) << k.shortName;
        EXPECT_EQ(pi->defaultValue, k.def) << k.shortName;
        EXPECT_EQ(pi->flags & 0xffffff3fu, k.flags & 0xffffff3fu) << k.shortName;
        EXPECT_EQ(pi->flags & 0x20u, k.flags & 0x20u) << k.shortName;
    }
    EXPECT_EQ(c.getParameterInfo(17), nullptr);
    EXPECT_EQ(c.getParameterInfo(-1), nullptr);

    const AM_ValueName* names = nullptr;
    ASSERT_EQ(c.getValueStrings(kMode, &names), 3);
    EXPECT_STREQ(names[0], "Chorus");
    EXPECT_STREQ(names[1], "Phorus");
    EXPECT_STREQ(names[2], "Phaser");
    EXPECT_EQ(c.getValueStrings(kCent, &names), 0);

    // Storage: Plot has none; Q1, Q2 and EQon follow Heq; the sleep threshold closes the block.
    EXPECT_EQ(c.getParameterPointer(kPlot), nullptr);
    auto* words = reinterpret_cast<int32_t*>(c.params());
    EXPECT_EQ(c.getParameterPointer(kHeq), words + 12);
    EXPECT_EQ(c.getParameterPointer(kEQon), words + 15);
    EXPECT_EQ(c.params()->sleepThreshold, 300);
    EXPECT_EQ(c.getParameterData(kPlot), nullptr);
    EXPECT_EQ(c.getSharedStateSize(), 68);

    // Any mode outside 0..2 runs the chorus, in SSE2 where the render level allows it (in AVX
    // encoding where the processor has AVX).
    const bool avx = AM_Platform::cpuFeatures().avx;
    for (int32_t mode : {-1, 3, 99}) {
        rig.set(kMode, float(mode));
        rig.info().processorLevel = 1;
        EXPECT_EQ(c.getProcessCallback(&rig.info()), &AM_VChorus::renderChorus) << mode;
        rig.info().processorLevel = 3;
        EXPECT_EQ(c.getProcessCallback(&rig.info()), avx ? &AM_VChorus::renderChorusAVX : &AM_VChorus::renderChorusSSE2)
            << mode;
    }
    rig.set(kMode, 1);
    EXPECT_EQ(c.getProcessCallback(&rig.info()), avx ? &AM_VChorus::renderPhorusAVX : &AM_VChorus::renderPhorusSSE2);
    rig.set(kMode, 2);
    EXPECT_EQ(c.getProcessCallback(&rig.info()), &AM_VChorus::renderPhaser);
}

TEST(Chorus, UnmodulatedVoicesDelayByTwoMillisecondsAtEveryRate) {
    // Center 0 and depth 0 fix every voice at 2 ms; the time-variant line reads one sample less
    // far back than its length. The response must not move from block to block.
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        Rig rig(rate);
        plainDelay(rig, AM_VChorus::kChorus);
        rig.set(kCent, 0);
        rig.set(kDpth, 0);
        const size_t every = 2000;
        const Stereo out = rig.run(impulses(every * 10, every), impulses(every * 10, every, 500));
        const double expected = 0.002 * rate - 1;
        for (size_t k = 0; k < 10; ++k) {
            EXPECT_NEAR(double(peakAt(out.L, k * every, k * every + every)) - double(k * every), expected, 1.0)
                << rate << " left impulse " << k;
            EXPECT_NEAR(double(peakAt(out.R, k * every + 500, k * every + every + 500)) - double(k * every + 500),
                        expected, 1.0)
                << rate << " right impulse " << k;
        }
        for (size_t n = 0; n < every; ++n)
            ASSERT_NEAR(out.L[8 * every + n], out.L[2 * every + n], 1e-5) << rate << " frame " << n;
    }
}

TEST(Chorus, VoicesSweepBetweenCenterAndCenterPlusDepth) {
    // Center 50: 6 ms; depth 100: a swing of 4.8 ms; speed 100: 1.1 Hz. Stereo 50 puts the
    // voices half a cycle apart, so their delays always add up to the same total; 100 moves them
    // together. Without feedback the Phorus voices are the chorus voices.
    struct Case { int32_t mode; float stereo; };
    for (const Case& c : {Case{AM_VChorus::kChorus, 50}, Case{AM_VChorus::kPhorus, 50}, Case{AM_VChorus::kChorus, 100}}) {
        const float rate = 48000;
        Rig rig(rate);
        plainDelay(rig, c.mode);
        rig.set(kCent, 50);
        rig.set(kDpth, 100);
        rig.set(kSped, 100);
        rig.set(kPhOff, c.stereo);
        const size_t every = 1024, count = 3 * 48000 / every;
        const std::vector<float> train = impulses(every * count, every);
        const Stereo out = rig.run(train, train);
        const std::vector<double> dL = delaysOfTrain(out.L, every, count), dR = delaysOfTrain(out.R, every, count);
        const double shortest = 0.006 * rate - 1, longest = 0.0108 * rate - 1;
        EXPECT_NEAR(*std::min_element(dL.begin(), dL.end()), shortest, 3.0) << c.mode;
        EXPECT_NEAR(*std::max_element(dL.begin(), dL.end()), longest, 3.0) << c.mode;
        for (size_t k = 0; k < count; ++k) {
            if (c.stereo == 50)
                ASSERT_NEAR(dL[k] + dR[k], shortest + longest, 3.0) << c.mode << " impulse " << k;
            else
                ASSERT_NEAR(dL[k], dR[k], 1.0) << "impulse " << k;
        }
        // The sweep's period from its rising crossings of the middle: 1 / 1.1 Hz.
        std::vector<double> ups;
        const double middle = (shortest + longest) / 2;
        for (size_t k = 1; k < count; ++k)
            if (dL[k - 1] < middle && dL[k] >= middle)
                ups.push_back(double(k * every) / rate);
        ASSERT_GE(ups.size(), 2u);
        EXPECT_NEAR((ups.back() - ups.front()) / double(ups.size() - 1), 1 / 1.1, 0.03) << c.mode;
    }
}

TEST(Chorus, QuadMixesTheOppositeVoiceInverted) {
    Rig rig;
    plainDelay(rig, AM_VChorus::kChorus);
    rig.set(kCent, 0);
    rig.set(kDpth, 0);
    rig.set(kQuad, 100);
    const std::vector<float> silence(4000, 0.0f);
    const Stereo out = rig.run(impulses(4000, 4000), silence);
    EXPECT_EQ(peakAt(out.R, 0, 4000), 95u);
    EXPECT_NEAR(out.R[95], -1.0f, 0.02f);
    EXPECT_NEAR(out.L[95], 1.0f, 0.02f);
}

TEST(Chorus, PhorusVoicesAreAllpassCombsWhereChorusVoicesAreCombs) {
    // With feedback g a comb's energy gain is 1 / (1 - g^2); an allpass comb keeps the energy and
    // answers an impulse at once with g.
    struct Case { int32_t mode; float feedback; double gain; };
    for (const Case& c : {Case{AM_VChorus::kPhorus, 60, 1.0}, Case{AM_VChorus::kPhorus, -60, 1.0},
                          Case{AM_VChorus::kChorus, 60, 1 / (1 - 0.36)}}) {
        Rig rig;
        plainDelay(rig, c.mode);
        rig.set(kCent, 50);
        rig.set(kDpth, 0);
        rig.set(kFeeB, c.feedback);
        const std::vector<float> in = noise(48000);
        const Stereo out = rig.run(in, in);
        EXPECT_NEAR(energy(out.L, 4800) / energy(in, 4800), c.gain, 0.05 * c.gain) << c.mode << " " << c.feedback;
        Rig pulse;
        plainDelay(pulse, c.mode);
        pulse.set(kCent, 50);
        pulse.set(kDpth, 0);
        pulse.set(kFeeB, c.feedback);
        const std::vector<float> one = impulse(512);
        const Stereo response = pulse.run(one, one);
        EXPECT_NEAR(response.L[0], c.mode == AM_VChorus::kPhorus ? c.feedback * 0.01f : 0.0f, 1e-3) << c.mode;
    }
}

TEST(Chorus, PhaserCopyLagsByItsPeriodsOfTheSweepFrequency) {
    // With Quad 100 the left output is the right chain's output, inverted and delayed by
    // (QuadPhase * 0.02 + 0.5) periods of the chain's frequency (pitch 60 + 0.8 Center, swept by
    // Depth over min(c - 20, 155 - c) semitones). An impulse on the right alone shows the lag as
    // the best match of -left against right.
    struct Case { float rate, center, depth, quadPhase; double shortest, longest; };
    const auto lag = [](double periods, double pitch, double rate) { return periods * rate / AM_FxDsp::pitchToHz(float(pitch)); };
    for (const Case& c : {Case{48000, 50, 0, 25, lag(1.0, 100, 48000), lag(1.0, 100, 48000)},
                          Case{96000, 0, 0, 100, lag(2.5, 60, 96000), lag(2.5, 60, 96000)},
                          Case{44100, 50, 0, 0, lag(0.5, 100, 44100), lag(0.5, 100, 44100)},
                          Case{48000, 25, 50, 25, lag(1.0, 110, 48000), lag(1.0, 80, 48000)}}) {
        Rig rig(c.rate);
        plainDelay(rig, AM_VChorus::kPhaser);
        rig.set(kQuad, 100);
        rig.set(kCent, c.center);
        rig.set(kDpth, c.depth);
        rig.set(kSped, 0);
        rig.set(kQphs, c.quadPhase);
        const size_t every = 8192, count = c.depth > 0 ? size_t(10.5 * c.rate) / every : 3;
        const Stereo out = rig.run(std::vector<float>(every * count, 0.0f), impulses(every * count, every));
        double lo = 1e9, hi = 0;
        for (size_t k = 0; k < count; ++k) {
            const size_t at = k * every;
            double best = -1e30;
            int bestLag = 0;
            for (int l = int(c.shortest / 2); l < int(c.longest * 1.5) + 8; ++l) {
                double s = 0;
                for (size_t n = at; n + l < at + every; ++n)
                    s -= double(out.R[n]) * out.L[n + l];
                if (s > best)
                    best = s, bestLag = l;
            }
            lo = std::min(lo, double(bestLag));
            hi = std::max(hi, double(bestLag));
        }
        EXPECT_NEAR(lo, c.shortest, 1.5) << c.center << " " << c.rate;
        EXPECT_NEAR(hi, c.longest, 0.02 * c.longest + 1.5) << c.center << " " << c.rate;
    }
}

TEST(Chorus, MixZeroPassesTheInputThroughTheOutputHighPassOnly) {
    // Feedback, depth and quad at work behind the scenes must not leak; the only change is the
    // DC blocker at the output, 1 - 126 / rate.
    for (int32_t mode : {0, 1, 2})
        for (int eq : {0, 1}) {
            Rig rig;
            rig.set(kMode, float(mode));
            rig.reselect();
            rig.set(kMix, 0);
            rig.set(kEQon, float(eq));
            rig.set(kFeeB, 70);
            rig.set(kQuad, 80);
            const std::vector<float> inL = noise(9600, 7), inR = noise(9600, 8);
            const Stereo out = rig.run(inL, inR);
            const float R2 = 1.0f - 126.0f / 48000.0f;
            float prevIn[2] = {0, 0}, prevOut[2] = {0, 0}, worst = 0;
            for (size_t n = 0; n < inL.size(); ++n)
                for (int ch = 0; ch < 2; ++ch) {
                    const float x = ch == 0 ? inL[n] : inR[n];
                    const float y = R2 * prevOut[ch] + (x - prevIn[ch]);
                    prevIn[ch] = x;
                    prevOut[ch] = y;
                    worst = std::max(worst, std::fabs(y - (ch == 0 ? out.L[n] : out.R[n])));
                }
            EXPECT_LT(worst, eq != 0 ? 2e-3f : 1e-5f) << "mode " << mode << " eq " << eq;
        }
}

TEST(Chorus, SleepsAfterSilentCallsAndWakesOnAnyAbsoluteInput) {
    // After more than 300 calls with a silent last frame the module stops working until its
    // input is not silent. Inputs that cancel in a signed sum, or that start between the
    // sampled frames, must wake it, and what is then heard is what an awake module gives.
    const size_t call = 64;
    std::vector<float> s(call);
    for (size_t n = 0; n < call; ++n)
        s[n] = std::sin(2 * 3.14159265f * float(n) / 16.0f);
    std::vector<float> minus(call), late(call, 0.0f);
    std::transform(s.begin(), s.end(), minus.begin(), [](float v) { return -v; });
    late[41] = 0.5f;
    struct Case { const char* what; std::vector<float> L, R; };
    for (const Case& c : {Case{"anti-phase", s, minus}, Case{"whole periods", s, s}, Case{"late transient", late, late}})
        for (int32_t mode : {0, 1, 2}) {
            Rig sleeper, awake;
            for (Rig* r : {&sleeper, &awake}) {
                r->set(kMode, float(mode));
                r->reselect();
                r->route(0, 2);
            }
            awake.module->params()->sleepThreshold = INT_MAX;
            sleeper.runSilence(call * 301);
            awake.runSilence(call * 301);
            const int32_t before = sleeper.module->replica(0)->lines[0].writeIdx;
            sleeper.runSilence(call * 5);
            EXPECT_EQ(sleeper.module->replica(0)->lines[0].writeIdx, before) << "asleep, mode " << mode;
            awake.runSilence(call * 5);

            const Stereo a = sleeper.run(c.L, c.R), b = awake.run(c.L, c.R);
            EXPECT_GT(energy(a.L) + energy(a.R), 1e-4) << c.what << " mode " << mode;
            for (size_t n = 0; n < call; ++n) {
                ASSERT_NEAR(a.L[n], b.L[n], 1e-6) << c.what << " mode " << mode << " frame " << n;
                ASSERT_NEAR(a.R[n], b.R[n], 1e-6) << c.what << " mode " << mode << " frame " << n;
            }
        }
}

TEST(Chorus, TheSleepTestOnTheInputIsTheSumOfMagnitudesBelowTheFloor) {
    // The sleeping modules' input test: silent where the sum of |left| + |right| over the call,
    // added frame by frame, is below 0.00001; a call of zeros of either sign is found silent
    // without the sum. Each case against that sum, for one tick and a whole sub-block.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float left, right;  // at frame `at` of each channel, +0 elsewhere
        size_t at;
        float everywhere = 0.0f;  // the other frames
    };
    const Case cases[] = {{"+0", 0.0f, 0.0f, 0},           {"-0", -0.0f, -0.0f, 5, -0.0f},
                          {"mixed zeros", -0.0f, 0.0f, 9}, {"a denormal", 1e-40f, 0.0f, 3},
                          {"tiny", 0.0f, 1e-7f, 15},       {"at the floor", 0.00001f, 0.0f, 0},
                          {"below it", 0.0f, 9e-6f, 12},   {"cancelling", 0.5f, -0.5f, 7},
                          {"NaN", nan, 0.0f, 2},           {"infinite", 0.0f, -inf, 14},
                          {"a -0 bed and a tick", 1e-3f, -0.0f, 11, -0.0f}};
    for (const int32_t frames : {16, 64})
        for (const Case& c : cases) {
            std::vector<float> L(size_t(frames), c.everywhere), R(size_t(frames), c.everywhere);
            L[c.at] = c.left;
            R[c.at] = c.right;
            float sum = 0.0f;
            for (int32_t i = 0; i < frames; ++i)
                sum += std::fabs(L[size_t(i)]) + std::fabs(R[size_t(i)]);
            AM_FxCall::Channels io;
            io.inL = L.data();
            io.inR = R.data();
            io.frames = frames;
            EXPECT_EQ(AM_FxCall::inputSilent(io), sum < 0.00001f) << c.what << ", " << frames << " frames";
        }
}

TEST(Chorus, ASleepingModuleSilencesAnotherPairAndLeavesItsOwnAlone) {
    for (bool inPlace : {false, true}) {
        Rig rig;
        rig.route(0, inPlace ? 0 : 2);
        rig.runSilence(64 * 302);
        std::vector<float> tiny(64, 1e-9f), outL(64), outR(64);
        rig.call(tiny.data(), tiny.data(), outL.data(), outR.data(), 4, 0.75f);
        for (size_t n = 0; n < 64; ++n) {
            ASSERT_EQ(outL[n], inPlace ? 1e-9f : 0.0f) << n;
            ASSERT_EQ(outR[n], inPlace ? 1e-9f : 0.0f) << n;
        }
    }
}

TEST(Chorus, EveryOutputIsFiniteForExtremeSettingsAndInputs) {
    struct Setting { const char* what; std::vector<std::pair<int32_t, float>> values; };
    const std::vector<Setting> settings = {
        {"all minimum", {{kCent, 0}, {kSped, 0}, {kPhOff, 0}, {kDpth, 0}, {kFeeB, -100}, {kMix, 0}, {kLCut, 0},
                         {kHCut, 0}, {kQuad, 0}, {kQphs, 0}, {kLeq, -12}, {kHeq, -12}}},
        {"all maximum", {{kCent, 100}, {kSped, 100}, {kPhOff, 100}, {kDpth, 100}, {kFeeB, 100}, {kMix, 100},
                         {kLCut, 100}, {kHCut, 100}, {kQuad, 100}, {kQphs, 100}, {kLeq, 12}, {kHeq, 12}}},
        {"full feedback, negative", {{kFeeB, -100}, {kMix, 100}, {kDpth, 100}, {kQuad, 100}}},
        {"far outside the ranges", {{kCent, -900}, {kSped, 1e6f}, {kPhOff, -1e4f}, {kDpth, 1e4f}, {kFeeB, 400},
                                    {kMix, 300}, {kLCut, 1e4f}, {kHCut, -1e4f}, {kQuad, -500}, {kQphs, 1e5f},
                                    {kLeq, 200}, {kHeq, -200}}},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Input { const char* what; std::vector<float> L, R; size_t badUntil; };
    std::vector<Input> inputs;
    inputs.push_back({"full-scale noise", noise(48000, 1), noise(48000, 2), 0});
    inputs.push_back({"DC", std::vector<float>(48000, 1.0f), std::vector<float>(48000, -1.0f), 0});
    std::vector<float> loud = noise(48000, 3);
    for (float& v : loud)
        v *= 1e6f;
    inputs.push_back({"1e6 noise", loud, loud, 0});
    std::vector<float> burst = noise(48000, 4);
    for (size_t n = 1000; n < 1100; ++n)
        burst[n] = (n % 2) != 0 ? nan : inf;
    inputs.push_back({"NaN and infinity burst", burst, burst, 1100 + 64});

    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (int32_t mode : {0, 1, 2})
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

namespace {

// The vector routines of the chorus and the phorus: SSE2, and AVX where the processor has it.
struct VectorForm {
    const char* name;
    AM_ProcessCallback chorus, phorus;
};

std::vector<VectorForm> vectorForms() {
    std::vector<VectorForm> forms = {{"SSE2", &AM_VChorus::renderChorusSSE2, &AM_VChorus::renderPhorusSSE2}};
    if (AM_Platform::cpuFeatures().avx)
        forms.push_back({"AVX", &AM_VChorus::renderChorusAVX, &AM_VChorus::renderPhorusAVX});
    return forms;
}

}  // namespace

TEST(Chorus, VectorAndScalarVoicesGiveTheSameSamples) {
    const std::vector<VectorForm> forms = vectorForms();
    // At 16 kHz the shortest lines are shorter than a 64-frame call, so that such calls read and
    // write their rings frame by frame; the others read and write them a whole call at a time.
    for (const VectorForm& form : forms)
        for (int32_t mode : {AM_VChorus::kChorus, AM_VChorus::kPhorus})
            for (float rate : {48000.0f, 16000.0f}) {
                Rig scalar(rate), vector(rate);
                for (auto [rig, level] : {std::pair{&scalar, 1}, std::pair{&vector, 3}}) {
                    rig->info().processorLevel = level;
                    rig->set(kMode, float(mode));
                    rig->set(kFeeB, -45);
                    rig->set(kQuad, 70);
                    rig->set(kDpth, 80);
                    rig->set(kSped, 90);
                    rig->set(kLeq, 5);
                    rig->reselect();
                }
                EXPECT_EQ(scalar.man.rootRecord.callback, mode == AM_VChorus::kChorus ? &AM_VChorus::renderChorus
                                                                                       : &AM_VChorus::renderPhorus);
                vector.man.rootRecord.callback = mode == AM_VChorus::kChorus ? form.chorus : form.phorus;
                const std::vector<float> inL = noise(30000, 5), inR = noise(30000, 6);
                for (int ticks : {4, 2, 1}) {
                    const Stereo a = scalar.run(inL, inR, ticks), b = vector.run(inL, inR, ticks);
                    EXPECT_EQ(a.L, b.L) << form.name << " " << mode << " " << rate << " " << ticks;
                    EXPECT_EQ(a.R, b.R) << form.name << " " << mode << " " << rate << " " << ticks;
                }
            }
}

TEST(Chorus, AnEqSettingMovedWhileRunningActsFromTheNextCall) {
    // A chorus whose setting moves half-way must end where one set that way from the start
    // ends, once the filters and lines have refilled; one never moved stays apart from both.
    const std::vector<float> inL = noise(48000, 11), inR = noise(48000, 12);
    const size_t half = inL.size() / 2, tail = inL.size() - 4800;
    auto worstDifference = [&](const Stereo& a, const Stereo& b) {
        float worst = 0;
        for (size_t n = tail; n < inL.size(); ++n)
            worst = std::max({worst, std::fabs(a.L[n] - b.L[n]), std::fabs(a.R[n] - b.R[n])});
        return worst;
    };
    struct Case {
        int32_t param;
        float value;
    };
    for (const Case& c : {Case{kLCut, 60}, Case{kHCut, 20}, Case{kLeq, 12}, Case{kHeq, -12}, Case{kMix, 20}}) {
        Rig moved, fromStart, never;
        fromStart.set(c.param, c.value);
        Stereo a = moved.run(std::span(inL).first(half), std::span(inR).first(half));
        moved.set(c.param, c.value);
        const Stereo rest = moved.run(std::span(inL).subspan(half), std::span(inR).subspan(half));
        a.L.insert(a.L.end(), rest.L.begin(), rest.L.end());
        a.R.insert(a.R.end(), rest.R.begin(), rest.R.end());
        const Stereo b = fromStart.run(inL, inR), n = never.run(inL, inR);
        EXPECT_LT(worstDifference(a, b), 1e-3f) << "parameter " << c.param << ": " << worstDifference(a, b);
        EXPECT_GT(worstDifference(a, n), 1e-2f) << "parameter " << c.param << ": " << worstDifference(a, n);
    }
}

TEST(Chorus, EqKeptBetweenCallsMatchesEqMadeEveryCall) {
    // A call whose EQ inputs hold keeps the six filters' coefficients and only flushes their
    // states. A twin that forgets its EQ before every call makes the coefficients anew each time;
    // with changes of every EQ input (and the EQ switched off and on) at chosen calls, in every
    // mode and on both render levels, the twins' samples must agree.
    struct Change {
        int call;
        int32_t param;
        float value;
    };
    const Change changes[] = {{5, kLCut, 40},  {9, kHCut, 30},  {13, kMix, 90}, {17, kLeq, -9}, {21, kHeq, 11},
                              {25, kEQon, 0},  {29, kLCut, 10}, {33, kEQon, 1}, {37, kMix, 0},  {41, kHCut, 100},
                              {45, kLeq, 12},  {49, kHeq, -12}, {53, kFeeB, 80}, {57, kLCut, 0}};
    const std::vector<float> inL = noise(64 * 70, 11), inR = noise(64 * 70, 12);
    for (const int32_t mode : {AM_VChorus::kChorus, AM_VChorus::kPhorus, AM_VChorus::kPhaser})
        for (const int level : {3, 1}) {
            Rig kept, fresh;
            for (Rig* rig : {&kept, &fresh}) {
                rig->info().processorLevel = level;
                rig->set(kMode, float(mode));
                rig->set(kEQon, 1);
                rig->set(kQuad, 50);
                rig->set(kFeeB, 30);
                rig->reselect();
            }
            std::vector<float> aL(64), aR(64), bL(64), bR(64);
            for (int call = 0; call < 70; ++call) {
                for (const Change& c : changes)
                    if (c.call == call)
                        for (Rig* rig : {&kept, &fresh})
                            rig->set(c.param, c.value);
                fresh.module->replica(0)->eqMade = 0;
                const size_t at = size_t(call) * 64;
                kept.call(&inL[at], &inR[at], aL.data(), aR.data(), 4);
                fresh.call(&inL[at], &inR[at], bL.data(), bR.data(), 4);
                ASSERT_EQ(aL, bL) << "mode " << mode << ", level " << level << ", call " << call;
                ASSERT_EQ(aR, bR) << "mode " << mode << ", level " << level << ", call " << call;
            }
            EXPECT_GT(*std::max_element(aL.begin(), aL.end()), 0.01f);
        }
}

TEST(Chorus, LinesKeptInLanesBetweenCallsMatchLinesPackedEveryCall) {
    // The SSE2 and AVX chorus and phorus keep their four lines' words side by side from call to
    // call and set them up there. A twin that forgets them before every call (and so packs them
    // from the line records again) must give the same samples and line records call by call,
    // through changes of every setting that moves the lines, a reset and a burst of non-finite
    // input that makes a block end line by line.
    struct Change {
        int call;
        int32_t param;
        float value;
    };
    const Change changes[] = {{5, kCent, 80}, {9, kDpth, 0}, {13, kSped, 100}, {17, kQphs, 90},
                              {21, kDpth, 100}, {33, kCent, 0}, {37, kPhOff, 0}, {41, kFeeB, -90}};
    constexpr int kCalls = 50, kBurst = 25, kReset = 45;
    const std::vector<VectorForm> forms = vectorForms();
    std::vector<float> inL = noise(64 * kCalls, 11), inR = noise(64 * kCalls, 12);
    inL[64 * kBurst] = std::numeric_limits<float>::infinity();
    for (const VectorForm& form : forms)
        for (const int32_t mode : {AM_VChorus::kChorus, AM_VChorus::kPhorus})
            for (const int ticks : {4, 1}) {
                SCOPED_TRACE(testing::Message() << form.name << ", mode " << mode << ", " << ticks << " ticks");
                Rig keeping, forgetting;
                for (Rig* rig : {&keeping, &forgetting}) {
                    rig->info().processorLevel = 3;
                    rig->set(kMode, float(mode));
                    rig->set(kFeeB, 40);
                    rig->reselect();
                    rig->man.rootRecord.callback = mode == AM_VChorus::kChorus ? form.chorus : form.phorus;
                }
                const size_t frames = size_t(16 * ticks);
                std::vector<float> aL(frames), aR(frames), bL(frames), bR(frames);
                int kept = 0;
                for (int call = 0; call < kCalls; ++call) {
                    SCOPED_TRACE(call);
                    for (const Change& c : changes)
                        if (c.call == call)
                            for (Rig* rig : {&keeping, &forgetting})
                                rig->set(c.param, c.value);
                    if (call == kReset)
                        for (Rig* rig : {&keeping, &forgetting})
                            rig->module->prepare();
                    AM_VChorus::ReplicaState& k = *keeping.module->replica(0);
                    AM_VChorus::ReplicaState& f = *forgetting.module->replica(0);
                    kept += k.lanesHold;
                    f.lanesHold = 0;
                    const size_t at = size_t(call) * 64;
                    keeping.call(&inL[at], &inR[at], aL.data(), aR.data(), ticks);
                    forgetting.call(&inL[at], &inR[at], bL.data(), bR.data(), ticks);
                    ASSERT_EQ(std::memcmp(aL.data(), bL.data(), frames * sizeof(float)), 0);
                    ASSERT_EQ(std::memcmp(aR.data(), bR.data(), frames * sizeof(float)), 0);
                    ASSERT_TRUE(sameLineWords(k.lines, f.lines, AM_VChorus::kLineCount));
                    if (call == kBurst) {
                        EXPECT_EQ(k.lanesHold, 0) << "the burst's block ends line by line";
                    }
                }
                // The words are kept before every call but the first and the burst's next.
                EXPECT_EQ(kept, kCalls - 2);
            }
}
