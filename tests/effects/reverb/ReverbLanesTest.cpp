// The eight-lane reverbs end their block in lanes (finishLines8), on the lines' words kept
// side by side: the lines made from those (writeLines8) must be what unpackLanes8 followed by
// finishDelayBlock on each line leave, to the bit, the kept words with theirs, and a group with
// a lane whose energy finishDelayBlock must clean up is left to it untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "effects/FxDspRig.h"
#include "effects/reverb/AM_VRevLanes.h"
#include "platform/AM_CpuFeatures.h"

using AM_FxDsp::DelayLine;
using AM_FxDsp::DelayTap;
using AM_VRevLanes::Lanes8;

namespace {

constexpr uint32_t kRing = 256;
constexpr float kDenormal = 1e-40f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
    const char* name;
    int frames;
    float energyScale;      // the taps' energies are up to this times frames
    float special;          // put into `word` of `lane` (0 leaves the drawn value)
    int lane, word;         // word: 0 energy, 1 line level, 2 tap x1, 3 hp, 4 tap gain, 5 tap coef
    bool lanesFinish;       // false: finishLines8 must refuse the group
};

const Case kCases[] = {
    {"quiet block of 16", 16, 1e-3f, 0, 0, 0, true},
    {"loud block of 64", 64, 40.0f, 0, 0, 0, true},
    {"one frame", 1, 1.0f, 0, 0, 0, true},
    {"48 frames, silent", 48, 0.0f, 0, 0, 0, true},
    {"energy so small its mean is denormal", 64, 1e-38f, 0, 0, 0, true},
    {"energy at FLT_MAX", 16, 1.0f, FLT_MAX, 3, 0, true},
    {"denormal line level", 16, 1.0f, kDenormal, 5, 1, true},
    {"a silent line's level decaying below the normal range", 16, 0.0f, 1.18e-38f, 6, 1, true},
    {"denormal interpolator word", 32, 1.0f, kDenormal, 7, 2, true},
    {"infinite high-pass word", 32, 1.0f, kInf, 2, 3, true},
    {"denormal tap gain", 16, 1.0f, kDenormal, 1, 4, true},
    {"NaN coefficient", 16, 1.0f, kNaN, 6, 5, true},
    {"infinite energy", 16, 1.0f, kInf, 4, 0, false},
    {"NaN energy", 64, 1.0f, kNaN, 0, 0, false},
    {"squares overflowed in the last lane", 16, 1.0f, 2 * FLT_MAX, 7, 0, false},
};

struct Group {
    std::vector<float> memory = std::vector<float>(24 * kRing);
    std::vector<DelayLine> lines = std::vector<DelayLine>(24);
    std::vector<DelayTap> taps = std::vector<DelayTap>(24);
};

bool sameBits(const DelayLine& a, const DelayLine& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(ReverbLanes, FinishingInLanesMatchesFinishingLineByLine) {
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "no AVX2";
    for (const Case& tc : kCases) {
        SCOPED_TRACE(tc.name);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        Group fast;
        for (int k = 0; k < 24; ++k) {
            DelayLine& line = fast.lines[k];
            AM_FxDsp::initDelayLine(line, std::span(fast.memory).subspan(static_cast<size_t>(k) * kRing, kRing));
            line.x1 = unit(rng), line.y1 = unit(rng), line.lastIn = unit(rng), line.hp = unit(rng);
            line.coef = unit(rng), line.gain = 0.5f + unit(rng) * 0.5f, line.level = 1.2f + unit(rng);
            line.delay = 100.0f + 50.0f * unit(rng), line.seconds = line.delay / 48000.0f;
            line.writeIdx = static_cast<int32_t>(rng() % kRing), line.readIdx = static_cast<int32_t>(rng() % kRing);
            for (float& sample : std::span(fast.memory).subspan(static_cast<size_t>(k) * kRing, kRing))
                sample = unit(rng);
        }
        for (int k = 16; k < 24; ++k) {
            DelayTap& tap = fast.taps[k];
            tap.x1 = unit(rng), tap.y1 = unit(rng), tap.coef = unit(rng);
            tap.gain = fast.lines[k].level > 1.0f ? 1.0f / fast.lines[k].level : 1.0f;
        }
        Lanes8 lanes;
        AM_VRevLanes::packLanes8(lanes, fast.lines.data(), fast.taps.data(), 16, fast.memory.data());
        // What a frame loop leaves in the lanes.
        for (int k = 0; k < 8; ++k) {
            lanes.x1[k] = unit(rng), lanes.y1[k] = unit(rng), lanes.tapX1[k] = unit(rng), lanes.tapY1[k] = unit(rng);
            lanes.lastIn[k] = unit(rng), lanes.hp[k] = unit(rng);
            lanes.tapEnergy[k] = tc.energyScale * static_cast<float>(tc.frames) * (unit(rng) + 1.0f) * 0.5f;
            lanes.readIdx[k] = static_cast<int32_t>(rng() % kRing), lanes.tapReadIdx[k] = static_cast<int32_t>(rng() % kRing);
            lanes.writeIdx[k] = static_cast<int32_t>(rng() % kRing), lanes.fade[k] = 1.0f;
        }
        if (tc.special != 0) {
            const int k = tc.lane;
            float* word[] = {&lanes.tapEnergy[k], &fast.lines[16 + k].level, &lanes.tapX1[k],
                             &lanes.hp[k],        &lanes.tapGain[k],         &lanes.tapCoef[k]};
            *word[tc.word] = tc.special;
            // The tap's gain and coefficient are in the lanes as the set-up left them in the tap.
            fast.taps[16 + k].gain = lanes.tapGain[k];
            fast.taps[16 + k].coef = lanes.tapCoef[k];
        }
        Group reference = fast;
        for (int k = 0; k < 24; ++k)
            reference.lines[k].buffer = reference.memory.data() + static_cast<size_t>(k) * kRing;
        const float invFrames = 1.0f / static_cast<float>(tc.frames);
        AM_VRevLanes::unpackLanes8(lanes, reference.lines.data(), reference.taps.data(), 16);
        for (int k = 16; k < 24; ++k)
            AM_FxDsp::finishDelayBlock(reference.lines[k], reference.taps[k], invFrames);

        // The end works on the lines' words kept side by side, and the records, which hold
        // stale words, take them from there: every word the set-up and the end change.
        AM_FxDsp::LineWords8 words;
        AM_VRevLanes::packLines8(words, fast.lines.data(), 16, fast.memory.data());
        const AM_FxDsp::LineWords8 wordsBefore = words;
        for (int k = 16; k < 24; ++k) {
            fast.lines[k].x1 = fast.lines[k].level = fast.lines[k].delay = fast.lines[k].seconds = 7.0f;
            fast.lines[k].writeIdx = fast.lines[k].readIdx = 3;
        }
        const std::vector<DelayLine> before = fast.lines;
        ASSERT_EQ(AM_VRevLanes::finishLines8(lanes, words, invFrames), tc.lanesFinish);
        EXPECT_TRUE(std::all_of(fast.lines.begin(), fast.lines.end(),
                                [&, k = 0](const DelayLine& line) mutable { return sameBits(line, before[size_t(k++)]); }))
            << "the end alone writes no record";
        if (tc.lanesFinish)
            AM_VRevLanes::writeLines8(words, fast.lines.data(), 16);
        for (int k = 0; k < 24; ++k) {
            SCOPED_TRACE(k);
            DelayLine expected = tc.lanesFinish && k >= 16 ? reference.lines[k] : before[k];
            expected.buffer = fast.lines[k].buffer;
            EXPECT_TRUE(sameBits(fast.lines[k], expected))
                << "level " << fast.lines[k].level << " vs " << expected.level << ", x1 " << fast.lines[k].x1
                << " vs " << expected.x1;
        }
        AM_FxDsp::LineWords8 expectedWords = wordsBefore;
        if (tc.lanesFinish)
            AM_VRevLanes::packLines8(expectedWords, reference.lines.data(), 16, reference.memory.data());
        EXPECT_EQ(std::memcmp(&words, &expectedWords, sizeof words), 0) << "kept words";
    }
}

// The eight-lane reverbs set their lines up straight into their lanes (setDelaysFromTime8): the
// lines and taps must end as setDelaysFromTime leaves them, and the lanes hold what packLanes8
// gathers from those, to the bit, in both encodings, through resets, moving and holding lines,
// requests out of range and denormal words. Between resets they set up the lines' words kept
// side by side (setLinesFromTime8): the same lanes, the kept words those of the lines, and the
// lines and taps that unpackLines8 makes from them those of setDelaysFromTime8. The kept words
// are flushed as every block end leaves them, so denormal words reach the lines alone.
TEST(ReverbLanes, SettingUpIntoLanesMatchesPackingAfterTheSetUp) {
    using AM_FxDsp::Encoding;
    std::vector<Encoding> encodings = {Encoding::kSSE2};
    if (AM_Platform::cpuFeatures().avx)
        encodings.push_back(Encoding::kAVX);
    using Set = fx_test::LineSet<8>;
    const float tiny = std::numeric_limits<float>::denorm_min() * 3;
    const bool avx2 = AM_Platform::cpuFeatures().avx2;
    for (const Encoding encoding : encodings)
        for (const fx_test::SetUpCase& c : fx_test::kSetUpCases) {
            SCOPED_TRACE(std::string(c.name) + (encoding == Encoding::kAVX ? " (AVX)" : " (SSE2)"));
            Set plain(c.ring), laned(c.ring), kept(c.ring);
            AM_FxDsp::LineWords8 words;
            AM_VRevLanes::packLines8(words, kept.lines, 0, kept.memory.data());
            int setUpsInWords = 0;
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
            float ms[8] = {};
            for (int call = 0; call < 48; ++call) {
                const int reset = (call == 0 || call == 23) ? 1 : 0;
                for (int k = 0; k < 8; ++k)
                    if (call % 7 != 3 || k % 2 == 1)  // the even lines hold now and then
                        ms[k] = 1.5f + float(k) * 3.1f + 0.4f * float((call * (k + 2)) % 9);
                ms[1] = call % 5 == 0 ? std::numeric_limits<float>::quiet_NaN() : ms[1];
                ms[2] = call % 6 == 1 ? 1e6f : ms[2];
                ms[5] = call % 8 == 2 ? 0.0f : ms[5];
                if (call % 9 == 4) {
                    for (Set* s : {&plain, &laned, &kept})
                        for (int k = 0; k < 8; k += 3) {
                            s->lines[k].hp = tiny;
                            s->lines[k].x1 = -tiny;
                            s->taps[k].level = tiny;
                        }
                    // The kept words take the same words as a block end leaves them: flushed.
                    for (int k = 0; k < 8; k += 3) {
                        words.hp[k] = 0.0f;
                        words.x1[k] = 0.0f;
                    }
                }
                AM_FxDsp::setDelaysFromTime(plain.lines, plain.taps, 8, c.factor, ms, c.rate, reset, encoding);
                Lanes8 lanes, packed;
                AM_FxDsp::setDelaysFromTime8(laned.lines, laned.taps, lanes, c.factor, ms, c.rate, reset, encoding);
                AM_VRevLanes::packLanes8(packed, plain.lines, plain.taps, 0, plain.memory.data());
                std::memcpy(lanes.offset, packed.offset, sizeof lanes.offset);
                for (int k = 0; k < 8; ++k) {
                    ASSERT_EQ(std::memcmp(&plain.lines[k], &laned.lines[k], offsetof(DelayLine, buffer)), 0)
                        << "line " << k << " after the set-up of call " << call;
                    ASSERT_EQ(std::memcmp(&plain.taps[k], &laned.taps[k], sizeof(DelayTap)), 0)
                        << "tap " << k << " after the set-up of call " << call;
                }
                ASSERT_EQ(std::memcmp(&lanes, &packed, sizeof(Lanes8)), 0) << "lanes after the set-up of call " << call;
                if (avx2) {
                    // As the routines do: a reset sets the lines up and packs them; between resets
                    // the kept words are set up, and the lines made from them only to run frames.
                    Lanes8 fromWords;
                    if (reset != 0) {
                        AM_FxDsp::setDelaysFromTime8(kept.lines, kept.taps, fromWords, c.factor, ms, c.rate, reset,
                                                     encoding);
                        AM_VRevLanes::packLines8(words, kept.lines, 0, kept.memory.data());
                        std::memcpy(fromWords.offset, words.offset, sizeof words.offset);
                    } else {
                        AM_VRevLanes::setLinesFromTime8(words, fromWords, c.factor, ms, c.rate, kept.memory.data());
                        AM_VRevLanes::unpackLines8(words, fromWords, kept.lines, kept.taps, 0);
                        ++setUpsInWords;
                    }
                    ASSERT_EQ(std::memcmp(&fromWords, &packed, sizeof(Lanes8)), 0)
                        << "lanes after the set-up of call " << call << " from the kept words";
                    AM_FxDsp::LineWords8 expected;
                    AM_VRevLanes::packLines8(expected, plain.lines, 0, plain.memory.data());
                    ASSERT_EQ(std::memcmp(&words, &expected, sizeof words), 0) << "kept words after call " << call;
                    for (int k = 0; k < 8; ++k) {
                        ASSERT_EQ(std::memcmp(&plain.lines[k], &kept.lines[k], offsetof(DelayLine, buffer)), 0)
                            << "line " << k << " unpacked after the set-up of call " << call;
                        ASSERT_EQ(std::memcmp(&plain.taps[k], &kept.taps[k], offsetof(DelayTap, level)), 0)
                            << "tap " << k << " unpacked after the set-up of call " << call;
                        ASSERT_EQ(std::memcmp(&plain.taps[k].gain, &kept.taps[k].gain,
                                              sizeof(DelayTap) - offsetof(DelayTap, gain)),
                                  0)
                            << "tap " << k << "'s gain and read position after the set-up of call " << call;
                    }
                }
                // A call's frames, the same on every set.
                for (Set* s : {&plain, &laned, &kept}) {
                    std::mt19937 frames(static_cast<uint32_t>(call));
                    for (int k = 0; k < 8; ++k) {
                        for (int i = 0; i < 16; ++i) {
                            const float y = AM_FxDsp::readTap(s->lines[k], s->taps[k], 1.0f / 16);
                            AM_FxDsp::writeLine(s->lines[k], s->taps[k], 0.5f * unit(frames) + 0.7f * y, 0.999f);
                        }
                        AM_FxDsp::finishDelayBlock(s->lines[k], s->taps[k], 1.0f / 16);
                    }
                }
                AM_VRevLanes::packLines8(words, kept.lines, 0, kept.memory.data());
            }
            EXPECT_EQ(std::memcmp(plain.memory.data(), laned.memory.data(), plain.memory.size() * sizeof(float)), 0);
            if (avx2) {
                EXPECT_EQ(std::memcmp(plain.memory.data(), kept.memory.data(), plain.memory.size() * sizeof(float)), 0);
                EXPECT_EQ(setUpsInWords, 46);
            }
        }
}

// The eight-lane reverbs choose the whole-call ring form with all sixteen read positions tested
// side by side (readsAheadOfWrites8): the same answer as the lane-by-lane test for every call
// length, ring size (up to words no ring has) and lag around the call's length, with a single
// lane deciding as often as all of them.
TEST(ReverbLanes, WholeCallTestSideBySideMatchesLaneByLane) {
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "no AVX2";
    const int32_t frameCounts[] = {-8, 0, 4, 8, 12, 16, 48, 64, 72};
    const uint32_t masks[] = {0, 7, 15, 63, 8191, 32767, 0x7FFFFFFFu, 0xFFFFFFFFu};
    std::mt19937 rng(5);
    int yes = 0, no = 0;
    for (const int32_t frames : frameCounts)
        for (int trial = 0; trial < 400; ++trial) {
            Lanes8 s = {};
            const int32_t lags[] = {0, 1, frames - 1, frames, frames + 1, int32_t(rng() % 200), -frames};
            // Most trials pass every lane but one (or none) through a lag that allows the call.
            const int odd = int(rng() % 9);  // 8: no odd lane
            for (int k = 0; k < 8; ++k) {
                s.mask[k] = int32_t(trial % 5 == 0 ? masks[rng() % 8] : masks[4]);
                s.writeIdx[k] = int32_t(rng());
                const bool oddLane = k == odd;
                const int32_t lagOld = oddLane ? lags[rng() % 7] : (rng() % 2 ? 0 : frames + int32_t(rng() % 50));
                const int32_t lagNew = oddLane ? lags[rng() % 7] : frames + int32_t(rng() % 50);
                s.readIdx[k] = s.writeIdx[k] - lagOld;
                s.tapReadIdx[k] = s.writeIdx[k] - lagNew;
            }
            const bool expected = AM_VRevLanes::readsAheadOfWrites8Reference(s, frames);
            ASSERT_EQ(AM_VRevLanes::readsAheadOfWrites8(s, frames), expected)
                << frames << " frames, trial " << trial << ", odd lane " << odd;
            (expected ? yes : no) += 1;
        }
    EXPECT_GT(yes, 500);
    EXPECT_GT(no, 500);
}

TEST(ReverbLanes, SpansFoundSideBySideMatchCallSpan) {
    // Whether every lane's call span lies inside its ring, and where, against callSpan lane by
    // lane: starts just before, at and after the last start that fits, and anywhere.
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "no AVX2";
    const uint32_t masks[] = {7, 15, 63, 8191, 32767, 0x7FFFFFFFu};
    std::mt19937 rng(9);
    int inside = 0, across = 0;
    for (const int32_t frames : {1, 8, 16, 48, 64})
        for (int trial = 0; trial < 400; ++trial) {
            Lanes8 s = {};
            int32_t first[8];
            const int odd = int(rng() % 9);  // 8: every lane starts well inside
            for (int k = 0; k < 8; ++k) {
                const uint32_t mask = masks[trial % 3 == 0 ? rng() % 6 : 3 + rng() % 2];
                s.mask[k] = int32_t(mask);
                s.offset[k] = int32_t(rng() % 100000);
                const uint32_t lastStart = mask + 1 - uint32_t(frames);
                const uint32_t near[] = {lastStart - 1, lastStart, lastStart + 1, mask, 0, uint32_t(rng())};
                const uint32_t wraps = (rng() % 4) * (mask + 1);
                first[k] = int32_t((k == odd ? near[rng() % 6] : uint32_t(rng()) % (lastStart + 1)) + wraps);
            }
            alignas(32) uint32_t at[8];
            const bool found = AM_VRevLanes::spansInRings8(s, first, frames, at);
            bool expected = true;
            for (int k = 0; k < 8; ++k) {
                const uint32_t mask = uint32_t(s.mask[k]), start = uint32_t(first[k]) & mask;
                expected = expected && fx_test::callSpanLiesInRing(mask, first[k], frames);
                if (found) {
                    EXPECT_EQ(at[k], uint32_t(s.offset[k]) + start) << frames << " frames, trial " << trial;
                }
            }
            ASSERT_EQ(found, expected) << frames << " frames, trial " << trial << ", odd lane " << odd;
            (expected ? inside : across) += 1;
        }
    EXPECT_GT(inside, 300);
    EXPECT_GT(across, 100);
}
