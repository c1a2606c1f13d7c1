// The decimator's hold, the cutoff-pitch mapping every routine shares, and finite output of
// every filter type at the usual sample rates.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "synth/filter/AM_FilterKernels.h"
#include "synth/filter/AM_FilterMath.h"
#include "synth/filter/AM_FilterTypes.h"

namespace {

using filter_test::Stereo;
using filter_test::Voice;
namespace D = AM_FilterDSP;

double exactFrequency(double pitch) { return 110.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

TEST(FastPowerOfTwo, StaysCloseToTheTruePowerOverThePitchRange) {
    double worst = 0;
    for (double x = -6.0; x <= 8.0; x += 0.01)
        worst = std::max(worst, std::fabs(D::fastExp2(static_cast<float>(x)) / std::exp2(x) - 1.0));
    EXPECT_LT(worst, 2e-4);
    EXPECT_NEAR(D::pitchToFrequency(69.0f), 110.0f, 0.01f);
    EXPECT_NEAR(D::pitchToFrequency(160.0f), 21096.0f, 5.0f);
}

TEST(FastPowerOfTwo, FourLanesGiveEachPitchTheFrequencyOfOne) {
    // Whole and fractional semitones across and beyond the clamped ranges, both sides of a whole
    // power of two (69 + 12k), and -0.
    std::vector<float> pitches = {-0.0f, 0.0f, -40.0f, 23.99f, 24.0f, 56.999f, 57.0f, 68.99999f, 69.0f, 69.00001f,
                                  81.0f, 100.37f, 139.999f, 140.0f, 153.0f, 160.0f, 175.5f};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> anywhere(-60.0f, 200.0f);
    for (int i = 0; i < 400; ++i) pitches.push_back(anywhere(random));
    while (pitches.size() % 4 != 0) pitches.push_back(69.0f);
    for (size_t i = 0; i < pitches.size(); i += 4) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, AM_FilterMath::pitchToFrequencyx4(_mm_loadu_ps(&pitches[i])));
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ(std::bit_cast<uint32_t>(lanes[j]), std::bit_cast<uint32_t>(D::pitchToFrequency(pitches[i + j])))
                << "pitch " << pitches[i + j];
    }
}

TEST(Decimator, HoldPeriodFollowsThePitch) {
    struct Case {
        float pitch, rate;
    };
    for (const Case& c : {Case{160, 44100}, Case{0, 44100}, Case{160, 96000}, Case{100, 48000}, Case{-20, 48000}}) {
        const double clamped = std::max(0.0f, c.pitch);
        const double expected = 4.0 * c.rate / exactFrequency(clamped);
        EXPECT_NEAR(D::decimatorHoldPeriod(c.pitch, c.rate) / expected, 1.0, 2e-4) << c.pitch << " at " << c.rate;
    }
    // About 8.4 oversampled frames (2.1 samples) at the top; about half a second at pitch 0.
    EXPECT_NEAR(D::decimatorHoldPeriod(160, 44100), 8.36, 0.01);
    EXPECT_NEAR(D::decimatorHoldPeriod(0, 44100) / (4 * 44100), 0.49, 0.01);
}

// Positions where a slowly rising input steps. The down-sampler spreads an edge over a few
// samples and rings after it, so everything within half a period of an edge belongs to it.
// The first samples, where the resampler settles, are left out.
std::vector<size_t> edges(const std::vector<float>& y, double step, double period) {
    std::vector<size_t> found;
    for (size_t t = 256; t < y.size(); ++t)
        if (std::fabs(double(y[t]) - y[t - 1]) > 0.3 * step) {
            found.push_back(t);
            t += static_cast<size_t>(period / 2);
        }
    return found;
}

TEST(Decimator, MeanHoldKeepsTheFractionalPeriod) {
    struct Case {
        double rate, periodSamples, seconds;
        float modulation;  // semitones added through source 1 (reaches pitch 0)
    };
    // 37.3 samples is 149.2 oversampled frames: a phase that dropped its remainder would hold
    // 150 frames (37.5 samples) every time.
    const Case cases[] = {{48000, 37.3, 1.0, 0}, {44100, 10.7, 0.5, 0}, {96000, 53.55, 0.5, 0},
                          {48000, 48000 / exactFrequency(0), 3.0, -12}};
    for (const Case& c : cases) {
        const double hz = c.rate / c.periodSamples;
        const auto frames = static_cast<size_t>(c.seconds * c.rate) / 64 * 64;
        Stereo in(frames);
        const double slope = 1.0 / frames;
        for (size_t t = 0; t < frames; ++t) in.l[t] = in.r[t] = static_cast<float>(slope * t);
        Voice voice;
        voice.shared.cutoff = static_cast<float>(69.0 + 12.0 * std::log2(hz / 110.0) - 12.0 - c.modulation);
        voice.shared.depth1 = c.modulation;
        const std::vector<float> ones(frames / 4, 1.0f);
        const Stereo out = voice.run(&D::decimate, in, static_cast<float>(c.rate), 3, &ones);
        EXPECT_EQ(out.l, out.r);
        const std::vector<size_t> e = edges(out.l, slope * c.periodSamples, c.periodSamples);
        ASSERT_GE(e.size(), 4u) << c.periodSamples;
        const double mean = double(e.back() - e.front()) / double(e.size() - 1);
        EXPECT_NEAR(mean, c.periodSamples, std::max(0.02, 3e-4 * c.periodSamples))
            << "rate " << c.rate << " period " << c.periodSamples;
    }
}

TEST(CutoffPitch, KeyFollowAndModulationAtEachControlPoint) {
    struct Case {
        float cutoff, keyFollow, key, depth1, depth2;
        float expectedFirst, expectedLast;  // pitch at control points 0 and 7 of a two-tick call
    };
    // m1 rises 0, 0.1, ... 0.7; m2 is -1 throughout. The key source counts at the first point.
    const Case cases[] = {
        {60, 0, 0.7f, 0, 0, 72, 72},          // no key follow: the key does not matter
        {60, 100, -1, 0, 0, 72, 72},          // key source -1 at full follow: cutoff + 12
        {60, 100, 0.5f, 0, 0, 168, 168},      // pitch 96 followed fully adds 96
        {60, 50, 0.5f, 0, 0, 120, 120},
        {60, 0, 0, 10, 0, 72, 79},
        {60, 0, 0, 0, 24, 48, 48},
        {60, 0, 0, 10, 24, 48, 55},
    };
    for (const Case& c : cases) {
        FilterSharedState s;
        s.cutoff = c.cutoff, s.keyFollow = c.keyFollow, s.depth1 = c.depth1, s.depth2 = c.depth2;
        const float key[8] = {c.key, 9, 9, 9, 9, 9, 9, 9};
        const float m1[8] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
        const float m2[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        AM_FilterCall call;
        call.shared = &s;
        call.ticks = 2;
        call.keyRow = key, call.mod1Row = m1, call.mod2Row = m2;
        float pitches[16];
        D::controlPitches(call, pitches);
        EXPECT_NEAR(pitches[0], c.expectedFirst, 1e-4) << c.keyFollow << " " << c.key;
        EXPECT_NEAR(pitches[7], c.expectedLast, 1e-4) << c.keyFollow << " " << c.key;
    }
}

// The pitches at the end of each tick as the routines that take only these read them: bit for bit
// controlPitches' at control points 3, 7, 11 and 15 (the last one's for the ticks past the call),
// with and without each row, over one to four ticks.
TEST(CutoffPitch, TickEndPitchesAreThoseOfEveryControlPoint) {
    struct Case {
        float cutoff, keyFollow, depth1, depth2;
        bool key, row1, row2;
    };
    const Case cases[] = {
        {60, 0, 0, 0, false, false, false},    {0, 100, 150, -150, true, true, true}, {150, 50, 94, 60, true, true, false},
        {20, 30, -36, 12, false, false, true}, {100, 0, 0, 24, true, true, true},     {-0.0f, 0, -0.0f, 0, false, true, true},
    };
    float key[16], m1[16], m2[16];
    for (int32_t j = 0; j < 16; ++j) {
        key[j] = 0.3f - 0.1f * static_cast<float>(j);
        m1[j] = std::sin(0.9f * static_cast<float>(j)), m2[j] = j % 3 == 0 ? -0.0f : 0.05f * static_cast<float>(j * j);
    }
    for (const Case& c : cases)
        for (int32_t ticks = 1; ticks <= 4; ++ticks) {
            FilterSharedState s;
            s.cutoff = c.cutoff, s.keyFollow = c.keyFollow, s.depth1 = c.depth1, s.depth2 = c.depth2;
            AM_FilterCall call;
            call.shared = &s;
            call.ticks = ticks;
            call.keyRow = c.key ? key : nullptr;
            call.mod1Row = c.row1 ? m1 : nullptr;
            call.mod2Row = c.row2 ? m2 : nullptr;
            float pitches[16];
            D::controlPitches(call, pitches);
            alignas(16) float ends[4];
            _mm_store_ps(ends, D::tickEndPitches(call));
            for (int32_t t = 0; t < 4; ++t) {
                const float expected = pitches[4 * std::min(t, ticks - 1) + 3];
                EXPECT_EQ(std::bit_cast<uint32_t>(ends[t]), std::bit_cast<uint32_t>(expected))
                    << "cutoff " << c.cutoff << ", " << ticks << " ticks, lane " << t;
            }
        }
}

TEST(FilterTypes, EveryTypeStaysFiniteForExtremeInputsAtCommonRates) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    const size_t frames = 2048;
    struct Input {
        const char* name;
        Stereo signal;
    };
    std::vector<Input> inputs = {{"zero", Stereo(frames)}, {"+1e5", Stereo(frames)}, {"-1e5", Stereo(frames)},
                                 {"random", Stereo(frames)}};
    for (size_t t = 0; t < frames; ++t) {
        inputs[1].signal.l[t] = inputs[1].signal.r[t] = 1e5f;
        inputs[2].signal.l[t] = inputs[2].signal.r[t] = -1e5f;
        inputs[3].signal.l[t] = d(random), inputs[3].signal.r[t] = d(random);
    }
    // Source 1 swings the cutoff over the whole range and beyond.
    std::vector<float> swing(frames / 4);
    for (size_t j = 0; j < swing.size(); ++j) swing[j] = static_cast<float>(std::sin(j * 0.05));
    for (int32_t type = 0; type < AM_FilterTypes::kTypeCount; ++type)
        for (int32_t version : {0x10001, 0x20500})
            for (int32_t level : {1, 3})
                for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
                    for (const Input& input : inputs)
                        for (float resonance : {0.0f, 100.0f})
                            for (int32_t ticks : {1, 3, 4}) {
                                const auto routine = AM_FilterTypes::choose(type, version, level);
                                Voice voice;
                                voice.shared.type = type;
                                voice.shared.cutoff = 100;
                                voice.shared.resonance = resonance;
                                voice.shared.drive = 100;
                                voice.shared.depth1 = 150;
                                const Stereo out =
                                    voice.run(D::kernelFor(routine, level), input.signal, rate, level, &swing, ticks);
                                bool finite = true;
                                for (size_t t = 0; t < frames && finite; ++t)
                                    finite = std::isfinite(out.l[t]) && std::isfinite(out.r[t]);
                                EXPECT_TRUE(finite) << "type " << type << " " << AM_FilterTypes::info(routine).name
                                                    << " level " << level << " rate " << rate << " input "
                                                    << input.name << " resonance " << resonance << " ticks " << ticks;
                            }
}

}  // namespace
