#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>

#include "FxDspRig.h"
#include "effects/dsp/AM_FxDsp.h"
#include "foundation/AM_Log.h"
#include "platform/AM_CpuFeatures.h"
#include "support/LogCapture.h"

using namespace AM_FxDsp;
using namespace fx_test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using vexa_test::LogCapture;

bool lineWordsFinite(const DelayLine& l) {
    for (float v : {l.x1, l.y1, l.lastIn, l.hp, l.coef, l.gain, l.level, l.delay, l.seconds})
        if (!std::isfinite(v))
            return false;
    return true;
}

// Where an impulse comes out: the index of the largest sample.
size_t peakIndex(std::span<const float> y) {
    return static_cast<size_t>(std::max_element(y.begin(), y.end(), [](float a, float b) {
                                   return std::fabs(a) < std::fabs(b);
                               }) -
                               y.begin());
}

// The delay of a sine through the line in samples, taking the period ambiguity from a guess.
double measuredDelay(std::span<const float> out, double hz, double rate, double guess) {
    const SineFit fit = fitSine(out, hz, rate, out.size() / 2, out.size());
    const double w = 2 * std::numbers::pi * hz / rate;
    const double period = 2 * std::numbers::pi / w;
    double tau = fit.phase / w;
    tau += std::round((guess - tau) / period) * period;
    return tau;
}

}  // namespace

TEST(FxDelayLine, SetsUpOnPowerOfTwoRingsOnly) {
    struct Case { uint32_t size; bool ok; float maxDelay; };
    for (const Case& c : {Case{8192, true, 8189}, Case{32768, true, 32765}, Case{131072, true, 131069},
                          Case{8, true, 5}, Case{4, false, 0}, Case{1000, false, 0}, Case{8193, false, 0},
                          Case{0, false, 0}}) {
        std::vector<float> ring(c.size, 7.0f);
        DelayLine line;
        line.writeIdx = 99;
        LogCapture log;
        EXPECT_EQ(initDelayLine(line, ring), c.ok) << c.size;
        EXPECT_EQ(line.writeIdx, 0);
        if (!c.ok) {
            EXPECT_EQ(line.buffer, nullptr);
            EXPECT_NE(log.text().find("ERROR: AM_FxDsp::initDelayLine - ring of " + std::to_string(c.size) + " floats"),
                      std::string::npos)
                << log.text();
            continue;
        }
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(line.maxDelay, c.maxDelay);
        EXPECT_EQ(line.minDelay, 2.0f);
        EXPECT_EQ(line.mask, c.size - 1);
        EXPECT_EQ(line.level, 0.0f);
        EXPECT_TRUE(std::all_of(ring.begin(), ring.end(), [](float v) { return v == 0; })) << "ring cleared";
    }
}

TEST(FxDelayLine, LengthsAndInterpolatorFollowTheRequest) {
    struct Case { const char* what; bool pitch; float amount, arg, rate; float delay, coef, seconds; };
    const Case cases[] = {
        {"0 ms is raised to 0.1 ms", false, 0.0f, 1.0f, 48000, 4.5f, 0.2f / 1.8f, 0.0001f},
        {"negative times too", false, -30.0f, 1.0f, 48000, 4.5f, 0.2f / 1.8f, 0.0001f},
        {"factor scales the time", false, 10.0f, 0.5f, 48000, 239.7f, 0.0f, 0.005f},
        {"long times stop at ring size - 3", false, 1e6f, 1.0f, 48000, 8188.7f, 0.0f, 1000.0f},
        {"pitch variant below 2 samples clamps to 2", true, 1.0f, 200.0f, 48000, 1.7f, 0.0f, -1.0f},
        {"pitch variant: 2 periods of 220 Hz", true, 2.0f, 81.0f, 48000, 436.0636f, 0.6364f / 1.3636f, -1.0f},
    };
    for (const Case& c : cases) {
        LineRig rig;
        if (c.pitch)
            setDelayFromPitch(rig.line, rig.tap, c.amount, c.arg, c.rate, 1);
        else
            setDelayFromTime(rig.line, rig.tap, c.arg, c.amount, c.rate, 1);
        EXPECT_NEAR(rig.line.delay, c.delay, 2e-3f) << c.what;
        EXPECT_NEAR(rig.tap.coef, c.coef, 1e-3f) << c.what;
        if (c.seconds > 0) {
            EXPECT_FLOAT_EQ(rig.line.seconds, c.seconds) << c.what;
        }
    }
}

TEST(FxDelayLine, AnImpulseComesOutAfterTheLength) {
    // R = 1 makes the write high-pass transparent, so the line alone is heard. Integer lengths
    // give an allpass coefficient of 0: the impulse comes out whole. The time variant reads one
    // sample less far back than the pitch variant.
    struct Case { const char* what; bool pitch; float amount, arg, rate; size_t at; };
    for (const Case& c : {Case{"1 ms at 48 kHz", false, 1.0f, 1.0f, 48000, 47},
                          Case{"10 ms at 44.1 kHz", false, 10.0f, 1.0f, 44100, 440},
                          Case{"ratio 2 x 50 ms at 96 kHz", false, 50.0f, 2.0f, 96000, 9599},
                          Case{"1.1 periods of 110 Hz", true, 1.1f, 69.0f, 48000, 480}}) {
        LineRig rig(c.at < 8000 ? 8192 : 32768);
        const std::vector<float> in = impulse(64 * 200);
        std::vector<float> out(in.size());
        for (size_t at = 0; at < in.size(); at += kFrames)
            rig.block(
                [&](auto& l, auto& t) {
                    if (c.pitch)
                        setDelayFromPitch(l, t, c.amount, c.arg, c.rate, at == 0);
                    else
                        setDelayFromTime(l, t, c.arg, c.amount, c.rate, at == 0);
                },
                std::span(in).subspan(at, kFrames), std::span(out).subspan(at, kFrames), 1.0f);
        EXPECT_EQ(peakIndex(out), c.at) << c.what;
        EXPECT_NEAR(out[c.at], 1.0f, 1e-4f) << c.what;
    }
}

TEST(FxDelayLine, ShortestTimeAtALowSampleRateIsNotAWholeRingLate) {
    // 0.1 ms at 22.05 kHz asks 2.2 samples; reading n - 1 = 1 behind would have read the slot
    // that is about to be written, i.e. the sample one whole ring (8192 samples) ago.
    LineRig rig;
    const std::vector<float> in = impulse(64 * 140);
    const std::vector<float> out = rig.runTime(in, 0.0f, 22050, 1.0f);
    EXPECT_LE(peakIndex(out), 3u);
    double early = 0, late = 0;
    for (size_t n = 0; n < out.size(); ++n)
        (n < 32 ? early : late) += double(out[n]) * out[n];
    EXPECT_NEAR(early, 1.0, 1e-3);
    EXPECT_LT(late, 1e-9);
}

TEST(FxDelayLine, FractionalLengthsDelayASineByTheirValue) {
    struct Case { const char* what; bool pitch; float amount, arg, rate; double hz, tau; };
    for (const Case& c : {Case{"0 ms at 48 kHz: 4.8 - 1", false, 0.0f, 1.0f, 48000, 500, 3.8},
                          Case{"100.6 samples - 1", false, 100.6f / 48.0f, 1.0f, 48000, 500, 99.6},
                          Case{"5 ms at 44.1 kHz - 1", false, 5.0f, 1.0f, 44100, 300, 219.5},
                          Case{"pitch: 2 periods of 220 Hz", true, 2.0f, 81.0f, 48000, 500, 48000 * 2 / 220.00002}}) {
        LineRig rig;
        const std::vector<float> in = sine(64 * 300, c.hz, c.rate);
        std::vector<float> out(in.size());
        for (size_t at = 0; at < in.size(); at += kFrames)
            rig.block(
                [&](auto& l, auto& t) {
                    if (c.pitch)
                        setDelayFromPitch(l, t, c.amount, c.arg, c.rate, at == 0);
                    else
                        setDelayFromTime(l, t, c.arg, c.amount, c.rate, at == 0);
                },
                std::span(in).subspan(at, kFrames), std::span(out).subspan(at, kFrames), 1.0f);
        EXPECT_NEAR(measuredDelay(out, c.hz, c.rate, c.tau), c.tau, 0.005) << c.what;
        EXPECT_NEAR(fitSine(out, c.hz, c.rate, out.size() / 2, out.size()).amplitude, 1.0, 1e-4) << c.what;
    }
}

TEST(FxDelayLine, AnUnchangedLengthReadsExactlyTheOldPosition) {
    LineRig rig;
    const std::vector<float> in = noise(64 * 20);
    std::vector<float> out(in.size());
    for (size_t at = 0; at + kFrames < in.size(); at += kFrames)
        rig.block([&](auto& l, auto& t) { setDelayFromTime(l, t, 1.0f, 3.3f, 48000, at == 0); },
                  std::span(in).subspan(at, kFrames), std::span(out).subspan(at, kFrames), 0.997f);

    setDelayFromTime(rig.line, rig.tap, 1.0f, 3.3f, 48000, 0);
    EXPECT_EQ(rig.tap.x1, rig.line.x1);
    EXPECT_EQ(rig.tap.y1, rig.line.y1);
    EXPECT_EQ(rig.tap.coef, rig.line.coef);
    EXPECT_EQ(rig.tap.readIdx, rig.line.readIdx) << "no re-priming";
    // With the fade running or standing still, the read is the same to the bit.
    DelayLine still = rig.line;
    DelayTap stillTap = rig.tap;
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(readTap(rig.line, rig.tap, 1.0f / kFrames), readTap(still, stillTap, 0.0f)) << "frame " << i;
}

TEST(FxDelayLine, ALengthChangeStartsFromTheOldReadAndEndsOnTheNewOne) {
    // Two lines fed the same noise: one at 100.6 samples that moves by exactly one sample to
    // 101.6 in block 40, one at 101.6 all along. The moved line's first frame is still the old
    // read; from the next block on it sounds like the other line, because the new position's
    // interpolator was primed in step.
    LineRig moved, settled;
    const size_t switchAt = 64 * 40;
    const std::vector<float> in = noise(switchAt + 64 * 2);
    std::vector<float> outMoved(in.size()), outSettled(in.size()), outStay(in.size());
    const float oldMs = 100.6f / 48.0f, newMs = 101.6f / 48.0f;
    for (size_t at = 0; at < in.size(); at += kFrames) {
        if (at == switchAt) {
            LineRig stay = moved;
            stay.line.buffer = stay.ring.data();
            stay.block([&](auto& l, auto& t) { setDelayFromTime(l, t, 1.0f, oldMs, 48000, 0); },
                       std::span(in).subspan(at, kFrames), std::span(outStay).subspan(at, kFrames), 1.0f);
        }
        moved.block([&](auto& l, auto& t) { setDelayFromTime(l, t, 1.0f, at >= switchAt ? newMs : oldMs, 48000, at == 0); },
                    std::span(in).subspan(at, kFrames), std::span(outMoved).subspan(at, kFrames), 1.0f);
        settled.block([&](auto& l, auto& t) { setDelayFromTime(l, t, 1.0f, newMs, 48000, at == 0); },
                      std::span(in).subspan(at, kFrames), std::span(outSettled).subspan(at, kFrames), 1.0f);
    }
    EXPECT_EQ(outMoved[switchAt], outStay[switchAt]);
    EXPECT_GT(std::fabs(outStay[switchAt] - outSettled[switchAt]), 1e-3f);
    for (size_t n = switchAt + kFrames; n < in.size(); ++n)
        ASSERT_NEAR(outMoved[n], outSettled[n], 1e-4f) << "frame " << n;
}

TEST(FxDelayLine, ASweptLengthDoesNotClick) {
    // A length that jumps by 8 samples every block: with the crossfade the steps between frames
    // stay near those of the sine itself; a jump of the read position would step by up to 1.
    LineRig rig;
    const double rate = 48000, hz = 1000;
    const std::vector<float> in = sine(64 * 400, hz, rate);
    std::vector<float> out(in.size());
    for (size_t at = 0, blockNo = 0; at < in.size(); at += kFrames, ++blockNo) {
        const float ms = (144.0f + 8.0f * float(blockNo % 2)) / 48.0f;
        rig.block([&](auto& l, auto& t) { setDelayFromTime(l, t, 1.0f, ms, float(rate), at == 0); },
                  std::span(in).subspan(at, kFrames), std::span(out).subspan(at, kFrames), 1.0f);
    }
    float worstStep = 0;
    for (size_t n = 1024; n < out.size(); ++n)
        worstStep = std::max(worstStep, std::fabs(out[n] - out[n - 1]));
    const float sineStep = float(2 * std::numbers::pi * hz / rate);
    EXPECT_LT(worstStep, 2.0f * sineStep);
}

// kResetOnEmptyRing: the same reset of the heads and words, over a ring its owner knows to be
// empty, which it leaves alone.
TEST(FxDelayLine, AResetPlacesTheHeadsAndClearsTheNearRing) {
    struct Case { const char* what; bool pitch; float amount, arg; int32_t writeIdx; int cleared; };
    const Case cases[] = {{"time, 100.6 samples", false, 100.6f / 48.0f, 1.0f, 99, 148},
                          {"pitch, 2 periods of 220 Hz", true, 2.0f, 81.0f, 436, 654},
                          {"time, longest", false, 1e6f, 1.0f, 8187, 8190}};
    for (const int reset : {1, kResetOnEmptyRing}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(reset);
            LineRig rig;
            std::fill(rig.ring.begin(), rig.ring.end(), 1.0f);
            rig.line.readIdx = 555;
            rig.line.hp = rig.line.lastIn = 0.5f;
            if (c.pitch)
                setDelayFromPitch(rig.line, rig.tap, c.amount, c.arg, 48000, reset);
            else
                setDelayFromTime(rig.line, rig.tap, c.arg, c.amount, 48000, reset);
            EXPECT_EQ(rig.line.writeIdx, c.writeIdx) << c.what;
            EXPECT_EQ(rig.line.readIdx, 0) << c.what;
            EXPECT_EQ(rig.tap.readIdx, 0) << c.what;
            EXPECT_EQ(rig.line.gain, 1.0f) << c.what;
            EXPECT_EQ(rig.line.level, 1.0f) << c.what;
            EXPECT_EQ(rig.line.hp, 0.0f) << c.what;
            const int cleared = reset == kResetOnEmptyRing ? 0 : c.cleared;
            const auto firstOne = std::find(rig.ring.begin(), rig.ring.end(), 1.0f) - rig.ring.begin();
            EXPECT_EQ(firstOne, cleared) << c.what;
            EXPECT_TRUE(std::all_of(rig.ring.begin() + cleared, rig.ring.end(), [](float v) { return v == 1; }));
        }
    }
}

TEST(FxDelayLine, TheLevelFollowerSettlesAt0909OfTheRmsAndNormalisesAboveOne) {
    // 750 Hz at 48 kHz is one period per 64-frame block, so every block has the same RMS.
    struct Case { double rms; double level; double outAmplitude; };
    for (const Case& c : {Case{3.0, 0.90901 * 3.0, std::sqrt(2.0) / 0.90901}, Case{0.5, 0.90901 * 0.5, 0.5 * std::sqrt(2.0)}}) {
        LineRig rig;
        const double amplitude = c.rms * std::sqrt(2.0);
        const std::vector<float> in = sine(64 * 3000, 750, 48000, amplitude);
        const std::vector<float> out = rig.runTime(in, 2.0f, 48000, 1.0f);
        EXPECT_NEAR(rig.line.level, c.level, c.level * 2e-3) << "rms " << c.rms;
        const double written = fitSine(out, 750, 48000, out.size() - 6400, out.size()).amplitude;
        EXPECT_NEAR(written, c.outAmplitude, c.outAmplitude * 3e-3) << "rms " << c.rms;
        if (c.level <= 1.0) {
            EXPECT_EQ(rig.tap.gain, 1.0f) << "exactly unity at or below 1";
        } else {
            EXPECT_NEAR(rig.tap.gain, 1.0 / c.level, 3e-3) << "rms " << c.rms;
        }
    }
}

TEST(FxDelayLine, RunawayFeedbackStaysBounded) {
    for (float feedback : {1.5f, -1.5f, 4.0f}) {
        LineRig rig;
        std::vector<float> in = noise(48000 * 4);
        std::fill(in.begin() + 4800, in.end(), 0.0f);  // a 0.1 s burst, then the loop alone
        const std::vector<float> out = rig.runTime(in, 5.0f, 48000, 1.0f - 126.0f / 48000.0f, feedback);
        ASSERT_TRUE(allFinite(out)) << feedback;
        // The follower needs a moment to catch a loop gain of 4; after that the level holds.
        EXPECT_LT(peakAbs(std::span(out).subspan(48000)), 25.0f) << feedback;
        const float second = peakAbs(std::span(out).subspan(48000, 48000));
        const float fourth = peakAbs(std::span(out).subspan(3 * 48000, 48000));
        EXPECT_GT(fourth, 0.1f) << "the loop keeps sounding";
        EXPECT_LT(fourth, 2.0f * second) << "and does not grow";
    }
}

TEST(FxDelayLine, ABadSampleDoesNotStayInTheRing) {
    for (float bad : {kNaN, kInf, -kInf, 1e30f, FLT_MAX}) {
        for (float ms : {5.0f, 0.05f}) {
            LineRig rig;
            std::vector<float> in = noise(64 * 400);
            in[64 * 10 + 17] = bad;
            const std::vector<float> out = rig.runTime(in, ms, 48000, 1.0f - 126.0f / 48000.0f, 0.9f);
            EXPECT_TRUE(allFinite(rig.ring)) << bad << " at " << ms << " ms";
            EXPECT_TRUE(lineWordsFinite(rig.line)) << bad << " at " << ms << " ms";
            EXPECT_TRUE(allFinite(std::span(out).subspan(64 * 20))) << bad << " at " << ms << " ms";
        }
    }
}

TEST(FxDelayLine, AbsurdRequestsGiveALengthInsideTheRing) {
    const float values[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.0f};
    for (float v : values) {
        for (float rate : {48000.0f, 0.0f, kNaN, kInf, -48000.0f}) {
            for (bool pitch : {false, true}) {
                LineRig rig;
                const std::vector<float> in = noise(64 * 4);
                std::vector<float> out(in.size());
                for (size_t at = 0; at < in.size(); at += kFrames)
                    rig.block(
                        [&](auto& l, auto& t) {
                            if (pitch)
                                setDelayFromPitch(l, t, v, v, rate, at == 0);
                            else
                                setDelayFromTime(l, t, 1.0f, v, rate, at == 0);
                        },
                        std::span(in).subspan(at, kFrames), std::span(out).subspan(at, kFrames), 0.997f);
                const char* kind = pitch ? "pitch" : "time";
                EXPECT_GE(rig.line.delay, 1.7f) << kind << " " << v << " @ " << rate;
                EXPECT_LE(rig.line.delay, 8188.7f) << kind << " " << v << " @ " << rate;
                EXPECT_LT(std::fabs(rig.line.coef), 1.0f) << kind << " " << v << " @ " << rate;
                EXPECT_TRUE(allFinite(out)) << kind << " " << v << " @ " << rate;
                EXPECT_TRUE(lineWordsFinite(rig.line)) << kind << " " << v << " @ " << rate;
            }
        }
    }
}

TEST(FxDspState, ADecayIntoSilenceLeavesZerosNotDenormalsAtBlockBoundaries) {
    // Without flush-to-zero in the processor the high-pass, the interpolators and the filter
    // states decay through the denormal range; at every block boundary they must read as normal
    // numbers or exact zeros.
    LineRig rig;
    Biquad bq;
    const std::vector<float> in = impulse(48000 * 4);
    std::vector<float> out(kFrames);
    for (size_t at = 0; at < in.size(); at += kFrames) {
        rig.block([&](auto& l, auto& t) { setDelayFromTime(l, t, 1.0f, 0.5f, 48000, at == 0); },
                  std::span(in).subspan(at, kFrames), out, 0.997f, 0.5f);
        for (float v : {rig.line.x1, rig.line.y1, rig.line.lastIn, rig.line.hp, rig.line.level})
            ASSERT_TRUE(v == 0 || std::isnormal(v)) << "line word " << v << " at " << at;

        makeLowPass(60.0f, 0.71f, 0.0f, bq, 1.0f / 48000, at == 0);
        for (float v : {bq.s1L, bq.s2L, bq.s1R, bq.s2R})
            ASSERT_TRUE(v == 0 || std::isnormal(v)) << "filter word " << v << " at " << at;
        for (int i = 0; i < kFrames; ++i) {
            float l = in[at + i], r = in[at + i];
            filterBiquad(bq, l, r);
        }
    }
    EXPECT_LT(std::fabs(rig.line.hp), 1e-30f) << "four seconds later the line is silent";
    EXPECT_EQ(bq.s1L, 0.0f);
}

TEST(FxDelayLine, SettingLinesTogetherMatchesSettingThemInTurn) {
    // The lines are set up four at a time in vector lanes; every case must leave every output,
    // line word, tap word and ring slot as setting each line up in turn does. Lines held at one
    // length (the unchanged path) sit beside swept ones in the same group, one asks for nothing
    // and one for far beyond its ring, a group is left over at the end (1 to 3 lines), resets
    // come on the first and a later call, and words the set-up flushes are made denormal.
    struct Case {
        int lines;
        uint32_t ring;
        float rate;
        bool ownFactors;  // a factor per line instead of one for all
        float drive;      // input level: loud input drives the gain control below 1
    };
    const Case cases[] = {{18, 2048, 48000, false, 1.0f}, {4, 8192, 44100, true, 1.0f},  {8, 1024, 96000, true, 8.0f},
                          {3, 8, 8000, false, 1.0f},      {5, 16, 22050, true, 30.0f}, {1, 4096, 48000, true, 1.0f},
                          {7, 512, 192000, false, 0.01f}};
    constexpr int kMaxLines = 18;
    const float tiny = std::numeric_limits<float>::denorm_min() * 3;
    // Both encodings of the grouped routine, where the processor has AVX.
    std::vector<Encoding> encodings = {Encoding::kSSE2};
    if (AM_Platform::cpuFeatures().avx)
        encodings.push_back(Encoding::kAVX);
    for (const Encoding encoding : encodings)
        for (const Case& c : cases) {
            const std::string what = std::to_string(c.lines) + " lines on rings of " + std::to_string(c.ring) + " at " +
                                     std::to_string(int(c.rate)) + (encoding == Encoding::kAVX ? " (AVX)" : " (SSE2)");
            struct Set {
                std::vector<float> rings;
                DelayLine lines[kMaxLines];
                DelayTap taps[kMaxLines];
                Set(int n, uint32_t ring) : rings(size_t(n) * ring) {
                    for (int k = 0; k < n; ++k)
                        initDelayLine(lines[k], std::span(rings).subspan(size_t(k) * ring, ring));
                }
            };
            Set inTurn(c.lines, c.ring), together(c.lines, c.ring);
            const std::vector<float> in = noise(kFrames * 120, 5);
            const float R = 1.0f - 10.0f / c.rate;
            for (size_t at = 0, call = 0; at < in.size(); at += kFrames, ++call) {
                const int reset = (call == 0 || call == 70) ? 1 : 0;
                float ms[kMaxLines], factors[kMaxLines];
                for (int k = 0; k < c.lines; ++k) {
                    ms[k] = k % 3 == 0 ? 3.0f + float(k) : 2.0f + float(k) + 0.37f * float((call * (k + 1)) % 11);
                    factors[k] = c.ownFactors ? 0.5f + 0.25f * float(k % 4) : 0.9f;
                }
                if (c.lines > 2) {
                    ms[1] = call % 5 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
                    ms[2] = 1e6f;
                }
                if (call % 9 == 4)
                    for (Set* s : {&inTurn, &together})
                        for (int k = 0; k < c.lines; k += 2) {
                            s->lines[k].hp = tiny;
                            s->lines[k].lastIn = -tiny;
                            s->taps[k].level = tiny;
                        }
                for (int k = 0; k < c.lines; ++k)
                    setDelayFromTime(inTurn.lines[k], inTurn.taps[k], factors[k], ms[k], c.rate, reset);
                if (c.ownFactors)
                    setDelaysFromTime(together.lines, together.taps, c.lines, factors, ms, c.rate, reset, encoding);
                else
                    setDelaysFromTime(together.lines, together.taps, c.lines, factors[0], ms, c.rate, reset, encoding);
                for (int k = 0; k < c.lines; ++k)  // every word but the ring pointer
                    ASSERT_EQ(std::memcmp(&inTurn.lines[k], &together.lines[k], offsetof(DelayLine, buffer)), 0)
                        << what << ": line " << k << " after the set-up of call " << call;
                ASSERT_EQ(std::memcmp(inTurn.taps, together.taps, sizeof(DelayTap) * size_t(c.lines)), 0)
                    << what << ": call " << call;
                for (Set* s : {&inTurn, &together})
                    for (int k = 0; k < c.lines; ++k) {
                        for (int i = 0; i < kFrames; ++i) {
                            const float y = readTap(s->lines[k], s->taps[k], 1.0f / kFrames);
                            writeLine(s->lines[k], s->taps[k], c.drive * in[at + i] + 0.6f * y, R);
                        }
                        finishDelayBlock(s->lines[k], s->taps[k], 1.0f / kFrames);
                    }
            }
            // The lines point into their own set's rings; the slots must agree too.
            EXPECT_EQ(std::memcmp(inTurn.rings.data(), together.rings.data(), inTurn.rings.size() * sizeof(float)), 0)
                << what;
            EXPECT_GT(peakAbs(together.rings), 0.001f) << what;
            if (c.drive > 5) {
                EXPECT_LT(together.taps[0].gain, 1.0f) << what << ": the gain control took part";
            }
        }
}
