#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "FxDspRig.h"
#include "effects/dsp/AM_FxDspLanes.h"
#include "platform/AM_CpuFeatures.h"

using namespace AM_FxDsp;
using namespace fx_test;

namespace {

// Four lines of different lengths (one moving every block) with cross-feedback, rendered four
// ways: line by line with readTap/writeLine, through the lanes in SSE2, through the lanes'
// scalar routine, and through the lanes with their fixed words taken out once per call and the
// rings read and written a whole call at a time where every lane allows it (slot by slot
// otherwise). All must agree to the bit.
enum class Path { Single, Sse2, Scalar, Fixed };

struct Rig {
    std::span<float> ring;
    DelayLine line;
};

struct FourLines {
    // The rings in one block, as the modules lay them out (the fixed form finds a ring by its
    // offset from the block's start).
    std::vector<float> memory = std::vector<float>(3 * 8192 + 32768);
    std::array<Rig, 4> rigs;
    float firstMs;  // the first line's length: 1.3 ms is shorter than a call
    int wholeCalls = 0;
    explicit FourLines(float firstMs = 1.3f) : firstMs(firstMs) {
        for (int k = 0; k < 4; ++k) {
            rigs[k].ring = std::span(memory).subspan(8192 * k, k < 3 ? 8192 : 32768);
            initDelayLine(rigs[k].line, rigs[k].ring);
        }
    }

    std::vector<float> render(Path path, std::span<const float> in) {
        std::vector<float> out(in.size() * 4);
        const float R = 1.0f - 10.0f / 44100.0f;
        for (size_t at = 0, blockNo = 0; at < in.size(); at += kFrames, ++blockNo) {
            const float ms[4] = {firstMs, 7.77f + 0.3f * float(blockNo % 7), 23.0f, 250.0f};
            DelayTap taps[4];
            for (int k = 0; k < 4; ++k)
                setDelayFromTime(rigs[k].line, taps[k], 1.0f, ms[k], 44100, at == 0);
            alignas(16) DelayLanes4 lanes;
            for (int k = 0; k < 4; ++k)
                packLane(lanes, rigs[k].line, taps[k], k);
            float* base = memory.data();
            std::array<float*, 4> own;
            for (int k = 0; k < 4; ++k)
                own[k] = lanes.buffer[k];
            const DelayFixed4 fixed = fixedOf(lanes, base);
            DelayWork4 work = workOf(lanes);
            const bool whole = path == Path::Fixed && readsAheadOfWrites(lanes, kFrames);
            wholeCalls += whole ? 1 : 0;
            __m128 oldAt[kFrames], newAt[kFrames], written[kFrames];
            if (whole) {
                readCall4(lanes, lanes.readIdx, kFrames, oldAt);
                readCall4(lanes, lanes.tapReadIdx, kFrames, newAt);
            }
            __m128 fade = _mm_set1_ps(taps[0].fade);
            const float step = 1.0f / kFrames;
            for (size_t i = at; i < at + kFrames; ++i) {
                alignas(16) float y[4];
                const int32_t n = static_cast<int32_t>(i - at);
                const __m128i frame = _mm_set1_epi32(n);
                if (path == Path::Single) {
                    for (int k = 0; k < 4; ++k)
                        y[k] = readTap(rigs[k].line, taps[k], step);
                } else if (path == Path::Sse2) {
                    _mm_store_ps(y, readTaps4(lanes, _mm_set1_ps(step)));
                } else if (path == Path::Fixed) {
                    _mm_store_ps(y, whole ? readTaps4(work, fixed, oldAt[n], newAt[n], fade)
                                          : readTaps4(work, fixed, base, frame, fade));
                    fade = _mm_add_ps(fade, _mm_set1_ps(step));
                } else {
                    readTaps4Scalar(lanes, step, y);
                }
                alignas(16) float v[4] = {in[i] + 0.5f * y[3], -0.7f * y[0], y[1] * 0.9f + in[i], 1.2f * y[2]};
                if (path == Path::Single) {
                    for (int k = 0; k < 4; ++k)
                        writeLine(rigs[k].line, taps[k], v[k], R);
                } else if (path == Path::Sse2) {
                    writeLines4(lanes, _mm_load_ps(v), _mm_set1_ps(R));
                } else if (path == Path::Fixed) {
                    if (whole)
                        written[n] = ringValues4(work, fixed, fade, _mm_load_ps(v), _mm_set1_ps(R));
                    else
                        writeLines4(work, fixed, base, frame, fade, _mm_load_ps(v), _mm_set1_ps(R));
                } else {
                    const float Rs[4] = {R, R, R, R};
                    writeLines4Scalar(lanes, v, Rs);
                }
                std::memcpy(&out[4 * i], y, sizeof y);
            }
            if (path == Path::Fixed) {
                if (whole)
                    writeCall4(lanes, kFrames, written);
                keepWork(lanes, work);
                finishLanes(lanes, fixed, kFrames, fade);
            }
            for (int k = 0; k < 4; ++k) {
                if (path != Path::Single) {
                    unpackLane(lanes, rigs[k].line, taps[k], k);
                    EXPECT_EQ(lanes.buffer[k], own[k]);
                }
                finishDelayBlock(rigs[k].line, taps[k], 1.0f / kFrames);
            }
        }
        return out;
    }
};

}  // namespace

TEST(FxDelayLanes, VectorScalarAndSingleLinesAgreeToTheBit) {
    std::vector<float> in = noise(64 * 300, 77);
    for (size_t n = 64 * 100; n < in.size(); ++n)
        in[n] *= 4.0f;  // loud enough for the gain control to act
    // A first line shorter than a call keeps the fixed form slot by slot; a longer one lets it
    // take whole calls, across the ends of the rings too (300 calls run round them twice).
    for (const float firstMs : {1.3f, 2.3f}) {
        FourLines single(firstMs), vector(firstMs), scalar(firstMs), fixed(firstMs);
        const std::vector<float> a = single.render(Path::Single, in);
        const std::vector<float> b = vector.render(Path::Sse2, in);
        const std::vector<float> c = scalar.render(Path::Scalar, in);
        const std::vector<float> d = fixed.render(Path::Fixed, in);
        EXPECT_EQ(fixed.wholeCalls, firstMs > 2.0f ? 300 : 0);
        ASSERT_TRUE(allFinite(a));
        EXPECT_GT(peakAbs(std::span(a).subspan(a.size() / 2)), 0.1f);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "SSE2 lanes";
        EXPECT_EQ(std::memcmp(a.data(), c.data(), a.size() * sizeof(float)), 0) << "scalar lanes";
        EXPECT_EQ(std::memcmp(a.data(), d.data(), a.size() * sizeof(float)), 0) << "fixed lanes, " << firstMs;
        EXPECT_EQ(single.memory, vector.memory);
        EXPECT_EQ(single.memory, fixed.memory) << firstMs;
        for (int k = 0; k < 4; ++k)
            for (const FourLines* other : {&vector, &scalar, &fixed})
                EXPECT_EQ(std::memcmp(&single.rigs[k].line, &other->rigs[k].line, offsetof(DelayLine, buffer)), 0)
                    << k;
    }
}

// finishLines4 ends the block of up to four lines from their lanes: the lines must end with the
// words that unpackLane followed by finishDelayBlock leave on each, to the bit; lanes beyond the
// count are not read, and a group with a lane whose energy finishDelayBlock must clean up is
// left to it untouched.
TEST(FxDspLanes, FinishingInLanesMatchesFinishingLineByLine) {
    constexpr float kDenormal = 1e-40f, kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int count, frames;
        float energyScale;  // the taps' energies are up to this times frames
        float special;      // into `word` of lane `lane` (0: none)
        int lane, word;     // 0 energy, 1 line level, 2 tap y1, 3 lastIn, 4 tap gain, 5 tap coef
        bool lanesFinish;
    };
    const Case cases[] = {
        {"four lines, 64 frames", 4, 64, 2.0f, 0, 0, 0, true},
        {"two lines, 16 frames", 2, 16, 1e-4f, 0, 0, 0, true},
        {"one line, one frame", 1, 1, 30.0f, 0, 0, 0, true},
        {"three lines, silent", 3, 48, 0.0f, 0, 0, 0, true},
        {"energy at FLT_MAX", 4, 16, 1.0f, FLT_MAX, 2, 0, true},
        {"denormal mean square", 4, 64, 1e-38f, 0, 0, 0, true},
        {"denormal line level", 4, 16, 1.0f, kDenormal, 1, 1, true},
        {"a silent line's level decaying below the normal range", 4, 16, 0.0f, 1.18e-38f, 2, 1, true},
        {"denormal interpolator word", 4, 32, 1.0f, kDenormal, 3, 2, true},
        {"infinite high-pass input", 2, 32, 1.0f, kInf, 0, 3, true},
        {"denormal tap gain", 4, 16, 1.0f, kDenormal, 2, 4, true},
        {"NaN coefficient", 3, 16, 1.0f, std::numeric_limits<float>::quiet_NaN(), 1, 5, true},
        {"infinite energy", 4, 16, 1.0f, kInf, 3, 0, false},
        {"NaN energy in the second of two", 2, 64, 1.0f, std::numeric_limits<float>::quiet_NaN(), 1, 0, false},
        {"infinite energy in an unused lane", 2, 16, 1.0f, kInf, 3, 0, true},
    };
    constexpr uint32_t kRing = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<float> memory(4 * kRing);
        DelayLine lines[4];
        DelayTap taps[4];
        for (int k = 0; k < 4; ++k) {
            initDelayLine(lines[k], std::span(memory).subspan(size_t(k) * kRing, kRing));
            DelayLine& line = lines[k];
            line.x1 = unit(rng), line.y1 = unit(rng), line.lastIn = unit(rng), line.hp = unit(rng);
            line.coef = unit(rng), line.gain = 0.5f + 0.5f * unit(rng), line.level = 1.2f + unit(rng);
            line.delay = 100.0f + 50.0f * unit(rng), line.seconds = line.delay / 48000.0f;
            line.writeIdx = int32_t(rng() % kRing), line.readIdx = int32_t(rng() % kRing);
            taps[k].x1 = unit(rng), taps[k].y1 = unit(rng), taps[k].coef = unit(rng);
            taps[k].gain = line.level > 1.0f ? 1.0f / line.level : 1.0f;
        }
        alignas(16) DelayLanes4 lanes;
        for (int k = 0; k < 4; ++k)
            packLane(lanes, lines[k], taps[k], k);
        // What a frame loop leaves in the lanes.
        for (int k = 0; k < 4; ++k) {
            lanes.x1[k] = unit(rng), lanes.y1[k] = unit(rng), lanes.tapX1[k] = unit(rng), lanes.tapY1[k] = unit(rng);
            lanes.lastIn[k] = unit(rng), lanes.hp[k] = unit(rng), lanes.tapFade[k] = 1.0f;
            lanes.tapEnergy[k] = c.energyScale * float(c.frames) * (unit(rng) + 1.0f) * 0.5f;
            lanes.readIdx[k] = int32_t(rng() % kRing), lanes.tapReadIdx[k] = int32_t(rng() % kRing);
            lanes.writeIdx[k] = int32_t(rng() % kRing);
        }
        if (c.special != 0) {
            float* word[] = {&lanes.tapEnergy[c.lane], &lines[c.lane].level, &lanes.tapY1[c.lane],
                             &lanes.lastIn[c.lane],   &lanes.tapGain[c.lane], &lanes.tapCoef[c.lane]};
            *word[c.word] = c.special;
            // The tap's gain and coefficient are in the lanes as the set-up left them in the tap.
            taps[c.lane].gain = lanes.tapGain[c.lane];
            taps[c.lane].coef = lanes.tapCoef[c.lane];
        }
        DelayLine expected[4], fast[4];
        const float invFrames = 1.0f / float(c.frames);
        for (int k = 0; k < 4; ++k) {
            fast[k] = expected[k] = lines[k];
            if (c.lanesFinish && k < c.count) {
                DelayTap tap = taps[k];
                unpackLane(lanes, expected[k], tap, k);
                finishDelayBlock(expected[k], tap, invFrames);
            }
        }
        ASSERT_EQ(finishLines4(lanes, fast, c.count, invFrames), c.lanesFinish);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(std::memcmp(&fast[k], &expected[k], sizeof(DelayLine)), 0)
                << "line " << k << ": level " << fast[k].level << " vs " << expected[k].level;
    }
}

TEST(FxDspLanes, SpansFoundSideBySideMatchCallSpan) {
    // Whether every lane's call span lies inside its ring, and where, against callSpan lane by
    // lane: starts just before, at and after the last start that fits, and anywhere.
    const uint32_t masks[] = {7, 15, 63, 8191, 32767, 0x7FFFFFFFu};
    std::mt19937 rng(9);
    int inside = 0, across = 0;
    for (const int32_t frames : {1, 4, 16, 48, 64})
        for (int trial = 0; trial < 400; ++trial) {
            AM_FxDsp::DelayLanes4 L = {};
            int32_t first[4];
            const int odd = int(rng() % 5);  // 4: every lane starts well inside
            for (int k = 0; k < 4; ++k) {
                const uint32_t mask = masks[trial % 3 == 0 ? rng() % 6 : 3 + rng() % 2];
                L.mask[k] = mask;
                const uint32_t lastStart = mask + 1 - uint32_t(frames);
                const uint32_t near[] = {lastStart - 1, lastStart, lastStart + 1, mask, 0, uint32_t(rng())};
                const uint32_t wraps = (rng() % 4) * (mask + 1);
                first[k] = int32_t((k == odd ? near[rng() % 6] : uint32_t(rng()) % (lastStart + 1)) + wraps);
            }
            alignas(16) uint32_t at[4];
            const bool found = AM_FxDsp::spansInRings4(L, first, frames, at);
            bool expected = true;
            for (int k = 0; k < 4; ++k) {
                const uint32_t start = uint32_t(first[k]) & L.mask[k];
                expected = expected && callSpanLiesInRing(L.mask[k], first[k], frames);
                if (found) {
                    EXPECT_EQ(at[k], start) << frames << " frames, trial " << trial;
                }
            }
            ASSERT_EQ(found, expected) << frames << " frames, trial " << trial << ", odd lane " << odd;
            (expected ? inside : across) += 1;
        }
    EXPECT_GT(inside, 300);
    EXPECT_GT(across, 100);
}

namespace {

__m128 flushSSE2(__m128 v) { return flushDenormals4(v); }
__attribute__((target("avx"))) __m128 flushAVX(__m128 v) { return flushDenormals4(v); }

}  // namespace

// flushDenormals4 gives flushDenormal's word in every lane, in both encodings: every exponent
// field with both signs and mantissas from none to all ones.
TEST(FxDspLanes, FlushingFourWordsMatchesFlushingOne) {
    const bool avx = AM_Platform::cpuFeatures().avx;
    std::mt19937 rng(11);
    const uint32_t mantissas[] = {0, 1, 2, 0x400000, 0x7FFFFE, 0x7FFFFF};
    for (uint32_t field = 0; field < 256; ++field)
        for (const uint32_t sign : {0u, 0x80000000u}) {
            alignas(16) uint32_t words[8];
            for (int k = 0; k < 6; ++k)
                words[k] = sign | field << 23 | mantissas[k];
            words[6] = sign | field << 23 | (rng() & 0x7FFFFF);
            words[7] = sign | field << 23 | (rng() & 0x7FFFFF);
            for (int half = 0; half < 8; half += 4) {
                const __m128 v = _mm_load_ps(reinterpret_cast<const float*>(words + half));
                alignas(16) float flushed[2][4];
                _mm_store_ps(flushed[0], flushSSE2(v));
                _mm_store_ps(flushed[1], avx ? flushAVX(v) : flushSSE2(v));
                for (int k = 0; k < 4; ++k) {
                    const uint32_t expected = std::bit_cast<uint32_t>(flushDenormal(std::bit_cast<float>(words[half + k])));
                    ASSERT_EQ(std::bit_cast<uint32_t>(flushed[0][k]), expected) << std::hex << words[half + k];
                    ASSERT_EQ(std::bit_cast<uint32_t>(flushed[1][k]), expected) << std::hex << words[half + k] << " (AVX)";
                }
            }
        }
}

namespace {

// The whole-call test in both encodings, as the routines compile it.
bool readsAheadSSE2(const DelayLanes4& L, int32_t frames) { return readsAheadOfWrites(L, frames); }
__attribute__((target("avx"))) bool readsAheadAVX(const DelayLanes4& L, int32_t frames) {
    return readsAheadOfWrites(L, frames);
}

}  // namespace

// The four-lane routines choose the whole-call ring form with the eight read positions tested
// side by side (readsAheadOfWrites): the same answer as the lane-by-lane test for every call
// length, ring size (up to words no ring has) and lag around the call's length, with a single
// lane deciding as often as all of them.
TEST(FxDspLanes, WholeCallTestSideBySideMatchesLaneByLane) {
    const bool avx = AM_Platform::cpuFeatures().avx;
    const int32_t frameCounts[] = {-4, 0, 2, 4, 8, 12, 16, 48, 64, 68};
    const uint32_t masks[] = {0, 3, 7, 15, 63, 8191, 0x7FFFFFFFu, 0xFFFFFFFFu};
    std::mt19937 rng(5);
    int yes = 0, no = 0;
    for (const int32_t frames : frameCounts)
        for (int trial = 0; trial < 400; ++trial) {
            DelayLanes4 L = {};
            const int32_t lags[] = {0, 1, frames - 1, frames, frames + 1, int32_t(rng() % 200), -frames};
            // Most trials pass every lane but one (or none) through a lag that allows the call.
            const int odd = int(rng() % 5);  // 4: no odd lane
            for (int k = 0; k < 4; ++k) {
                L.mask[k] = trial % 5 == 0 ? masks[rng() % 8] : masks[5];
                L.writeIdx[k] = int32_t(rng());
                const bool oddLane = k == odd;
                const int32_t lagOld = oddLane ? lags[rng() % 7] : (rng() % 2 ? 0 : frames + int32_t(rng() % 50));
                const int32_t lagNew = oddLane ? lags[rng() % 7] : frames + int32_t(rng() % 50);
                L.readIdx[k] = L.writeIdx[k] - lagOld;
                L.tapReadIdx[k] = L.writeIdx[k] - lagNew;
            }
            const bool expected = readsAheadOfWritesReference(L, frames);
            ASSERT_EQ(readsAheadSSE2(L, frames), expected) << frames << " frames, trial " << trial << ", odd lane " << odd;
            if (avx) {
                ASSERT_EQ(readsAheadAVX(L, frames), expected)
                    << frames << " frames, trial " << trial << ", odd lane " << odd << " (AVX)";
            }
            (expected ? yes : no) += 1;
        }
    EXPECT_GT(yes, 500);
    EXPECT_GT(no, 500);
}

namespace {

// The kept-lanes set-up with a factor for each lane, compiled in both encodings as the chorus
// and delay routines compile it.
void setLinesSSE2(LineWords4& kept, DelayLanes4& lanes, const float* factors, const float* ms, float rate) {
    setLinesFromTime4(kept, lanes, _mm_loadu_ps(factors), _mm_loadu_ps(ms), rate);
}
__attribute__((target("avx"))) void setLinesAVX(LineWords4& kept, DelayLanes4& lanes, const float* factors,
                                                const float* ms, float rate) {
    setLinesFromTime4(kept, lanes, _mm_loadu_ps(factors), _mm_loadu_ps(ms), rate);
}
bool finishSSE2(const DelayLanes4& lanes, LineWords4& kept, DelayLine* lines, float invFrames) {
    return finishLines4(lanes, kept, lines, invFrames);
}
__attribute__((target("avx"))) bool finishAVX(const DelayLanes4& lanes, LineWords4& kept, DelayLine* lines,
                                              float invFrames) {
    return finishLines4(lanes, kept, lines, invFrames);
}

}  // namespace

// The chorus keeps its four lines' words side by side between calls and sets them up there
// (setLinesFromTime4) and ends the block from them (finishLines4 with kept words): the lanes
// must hold what packLane gathers after setDelaysFromTime, the kept words those of the lines,
// the lines and taps that unpackLines4 makes those of setDelaysFromTime, and the lines after
// the block's end those of finishDelayBlock, to the bit, in both encodings, through resets,
// moving and holding lines (some, or all four), a factor for each line, requests out of range,
// rings short enough to wrap the priming and denormal words in the lines (the kept words are
// flushed, as every set-up and block end leaves them).
TEST(FxDspLanes, SettingUpAndFinishingKeptLinesMatchesTheLineByLineForms) {
    struct Encoding {
        const char* name;
        void (*setUp)(LineWords4&, DelayLanes4&, const float*, const float*, float);
        bool (*finish)(const DelayLanes4&, LineWords4&, DelayLine*, float);
    };
    std::vector<Encoding> encodings = {{"SSE2", &setLinesSSE2, &finishSSE2}};
    if (AM_Platform::cpuFeatures().avx)
        encodings.push_back({"AVX", &setLinesAVX, &finishAVX});
    using Set = fx_test::LineSet<4>;
    const float tiny = std::numeric_limits<float>::denorm_min() * 3;
    for (const Encoding& encoding : encodings)
        for (const fx_test::SetUpCase& c : fx_test::kSetUpCases) {
            SCOPED_TRACE(std::string(c.name) + " (" + encoding.name + ")");
            Set plain(c.ring), kept(c.ring);
            LineWords4 words;
            packLines4(words, kept.lines);
            std::mt19937 rng(5);
            std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
            float ms[4] = {};
            const float factors[4] = {c.factor, c.factor * 0.5f, c.factor * 1.7f, c.factor};
            int fromWords = 0;
            for (int call = 0; call < 48; ++call) {
                SCOPED_TRACE(call);
                const int reset = (call == 0 || call == 23) ? 1 : 0;
                if (call % 11 != 5) {  // every line holds now and then
                    for (int k = 0; k < 4; ++k)
                        if (call % 7 != 3 || k % 2 == 1)  // the even lines hold now and then
                            ms[k] = 1.5f + float(k) * 3.1f + 0.4f * float((call * (k + 2)) % 9);
                    ms[1] = call % 5 == 0 ? std::numeric_limits<float>::quiet_NaN() : ms[1];
                    ms[2] = call % 6 == 1 ? 1e6f : ms[2];
                    ms[3] = call % 8 == 2 ? 0.0f : ms[3];
                }
                if (call % 9 == 4) {
                    for (Set* s : {&plain, &kept})
                        for (int k = 0; k < 4; k += 3) {
                            s->lines[k].hp = tiny;
                            s->lines[k].x1 = -tiny;
                        }
                    // The kept words take the same words as a block end leaves them: flushed.
                    for (int k = 0; k < 4; k += 3) {
                        words.hp[k] = 0.0f;
                        words.x1[k] = 0.0f;
                    }
                }
                for (DelayTap& tap : plain.taps)
                    tap = DelayTap{};
                for (DelayTap& tap : kept.taps)
                    tap = DelayTap{};
                setDelaysFromTime(plain.lines, plain.taps, 4, factors, ms, c.rate, reset);
                alignas(16) DelayLanes4 packed, lanes;
                for (int k = 0; k < 4; ++k)
                    packLane(packed, plain.lines[k], plain.taps[k], k);
                // As the chorus does: a reset sets the lines up and packs them; between resets
                // the kept words are set up, and the lines made from them only to run frames.
                if (reset != 0) {
                    setDelaysFromTime(kept.lines, kept.taps, 4, factors, ms, c.rate, reset);
                    for (int k = 0; k < 4; ++k)
                        packLane(lanes, kept.lines[k], kept.taps[k], k);
                    packLines4(words, kept.lines);
                } else {
                    encoding.setUp(words, lanes, factors, ms, c.rate);
                    unpackLines4(words, lanes, kept.lines, kept.taps);
                    ++fromWords;
                }
                ASSERT_EQ(std::memcmp(&lanes, &packed, offsetof(DelayLanes4, buffer)), 0) << "lanes after the set-up";
                LineWords4 expected;
                packLines4(expected, plain.lines);
                ASSERT_EQ(std::memcmp(&words, &expected, offsetof(LineWords4, buffer)), 0) << "kept words after the set-up";
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(std::memcmp(&plain.lines[k], &kept.lines[k], offsetof(DelayLine, buffer)), 0) << "line " << k;
                    ASSERT_EQ(std::memcmp(&plain.taps[k], &kept.taps[k], sizeof(DelayTap)), 0) << "tap " << k;
                }
                // A call's frames, the same on both sets; the kept set ends its block in lanes.
                for (Set* s : {&plain, &kept}) {
                    std::mt19937 frames(static_cast<uint32_t>(call));
                    for (int k = 0; k < 4; ++k)
                        for (int i = 0; i < 16; ++i) {
                            const float y = readTap(s->lines[k], s->taps[k], 1.0f / 16);
                            writeLine(s->lines[k], s->taps[k], 0.5f * unit(frames) + 0.7f * y, 0.999f);
                        }
                }
                for (int k = 0; k < 4; ++k) {
                    packLane(lanes, kept.lines[k], kept.taps[k], k);
                    finishDelayBlock(plain.lines[k], plain.taps[k], 1.0f / 16);
                }
                ASSERT_TRUE(encoding.finish(lanes, words, kept.lines, 1.0f / 16));
                packLines4(expected, plain.lines);
                ASSERT_EQ(std::memcmp(&words, &expected, offsetof(LineWords4, buffer)), 0) << "kept words after the block's end";
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(std::memcmp(&plain.lines[k], &kept.lines[k], offsetof(DelayLine, buffer)), 0)
                        << "line " << k << " after the block's end";
            }
            EXPECT_EQ(std::memcmp(plain.memory.data(), kept.memory.data(), plain.memory.size() * sizeof(float)), 0);
            EXPECT_EQ(fromWords, 46);
        }
}
