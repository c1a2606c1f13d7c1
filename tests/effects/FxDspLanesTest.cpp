#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "FxDspRig.h"
#include "effects/dsp/AM_FxDspLanes.h"

using namespace AM_FxDsp;
using namespace fx_test;

namespace {

// Four lines of different lengths (one moving every block) with cross-feedback, rendered three
// ways: line by line with readTap/writeLine, through the lanes in SSE2, and through the lanes'
// scalar routine. All three must agree to the bit.
enum class Path { Single, Sse2, Scalar };

struct FourLines {
    std::array<LineRig, 4> rigs;
    FourLines() : rigs{LineRig(8192), LineRig(8192), LineRig(8192), LineRig(32768)} {}

    std::vector<float> render(Path path, std::span<const float> in) {
        std::vector<float> out(in.size() * 4);
        const float R = 1.0f - 10.0f / 44100.0f;
        for (size_t at = 0, blockNo = 0; at < in.size(); at += kFrames, ++blockNo) {
            const float ms[4] = {1.3f, 7.77f + 0.3f * float(blockNo % 7), 23.0f, 250.0f};
            DelayTap taps[4];
            for (int k = 0; k < 4; ++k)
                setDelayFromTime(rigs[k].line, taps[k], 1.0f, ms[k], 44100, at == 0);
            alignas(16) DelayLanes4 lanes;
            for (int k = 0; k < 4; ++k)
                packLane(lanes, rigs[k].line, taps[k], k);
            const float step = 1.0f / kFrames;
            for (size_t i = at; i < at + kFrames; ++i) {
                alignas(16) float y[4];
                if (path == Path::Single) {
                    for (int k = 0; k < 4; ++k)
                        y[k] = readTap(rigs[k].line, taps[k], step);
                } else if (path == Path::Sse2) {
                    _mm_store_ps(y, readTaps4(lanes, _mm_set1_ps(step)));
                } else {
                    readTaps4Scalar(lanes, step, y);
                }
                alignas(16) float v[4] = {in[i] + 0.5f * y[3], -0.7f * y[0], y[1] * 0.9f + in[i], 1.2f * y[2]};
                if (path == Path::Single) {
                    for (int k = 0; k < 4; ++k)
                        writeLine(rigs[k].line, taps[k], v[k], R);
                } else if (path == Path::Sse2) {
                    writeLines4(lanes, _mm_load_ps(v), _mm_set1_ps(R));
                } else {
                    const float Rs[4] = {R, R, R, R};
                    writeLines4Scalar(lanes, v, Rs);
                }
                std::memcpy(&out[4 * i], y, sizeof y);
            }
            for (int k = 0; k < 4; ++k) {
                if (path != Path::Single)
                    unpackLane(lanes, rigs[k].line, taps[k], k);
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
    FourLines single, vector, scalar;
    const std::vector<float> a = single.render(Path::Single, in);
    const std::vector<float> b = vector.render(Path::Sse2, in);
    const std::vector<float> c = scalar.render(Path::Scalar, in);
    ASSERT_TRUE(allFinite(a));
    EXPECT_GT(peakAbs(std::span(a).subspan(a.size() / 2)), 0.1f);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "SSE2 lanes";
    EXPECT_EQ(std::memcmp(a.data(), c.data(), a.size() * sizeof(float)), 0) << "scalar lanes";
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(single.rigs[k].ring, vector.rigs[k].ring) << "line " << k;
        EXPECT_EQ(std::memcmp(&single.rigs[k].line, &vector.rigs[k].line, offsetof(DelayLine, buffer)), 0) << k;
        EXPECT_EQ(std::memcmp(&single.rigs[k].line, &scalar.rigs[k].line, offsetof(DelayLine, buffer)), 0) << k;
    }
}
