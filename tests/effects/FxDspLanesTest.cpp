#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

#include "FxDspRig.h"
#include "effects/dsp/AM_FxDspLanes.h"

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
                    _mm_store_ps(y, whole ? readTaps4(lanes, fixed, oldAt[n], newAt[n], fade)
                                          : readTaps4(lanes, fixed, base, frame, fade));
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
                        written[n] = ringValues4(lanes, fixed, fade, _mm_load_ps(v), _mm_set1_ps(R));
                    else
                        writeLines4(lanes, fixed, base, frame, fade, _mm_load_ps(v), _mm_set1_ps(R));
                } else {
                    const float Rs[4] = {R, R, R, R};
                    writeLines4Scalar(lanes, v, Rs);
                }
                std::memcpy(&out[4 * i], y, sizeof y);
            }
            if (path == Path::Fixed) {
                if (whole)
                    writeCall4(lanes, kFrames, written);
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
