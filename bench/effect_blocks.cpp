// Cost of the effect building blocks per sample, in the shape the effect modules use them:
// render calls of 64 frames with the block set-up, the per-frame steps and the block end.
// Items processed are samples (one frame of one line or of one stereo filter), so the reported
// rate gives the time per sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "effects/dsp/AM_FxDsp.h"
#include "effects/dsp/AM_FxDspLanes.h"

using namespace AM_FxDsp;

namespace {

constexpr int kFrames = 64;
constexpr float kRate = 48000.0f;

std::vector<float> testSignal(size_t length) {
    std::vector<float> x(length);
    uint32_t seed = 1;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<double>(seed) / 4294967296.0 - 0.5);
    }
    return x;
}

// One chorus-like line: the length moves every call, so every call primes a new position.
void BM_DelayLineModulated(benchmark::State& state) {
    std::vector<float> ring(8192);
    DelayLine line;
    initDelayLine(line, ring);
    const std::vector<float> in = testSignal(kFrames);
    float phase = 0, sink = 0;
    int reset = 1;
    for (auto _ : state) {
        DelayTap tap;
        phase += 0.013f;
        if (phase >= 1)
            phase -= 1;
        setDelayFromTime(line, tap, 1.0f, 5.0f + 3.0f * std::fabs(2 * phase - 1), kRate, reset);
        reset = 0;
        for (int i = 0; i < kFrames; ++i) {
            const float y = readTap(line, tap, 1.0f / kFrames);
            writeLine(line, tap, in[i] + 0.5f * y, 0.997f);
            sink += y;
        }
        finishDelayBlock(line, tap, 1.0f / kFrames);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DelayLineModulated);

// Four lines side by side: the single-line steps four times, the lanes' scalar routine, and the
// lanes in SSE2. Items are samples of one line.
template <int Path>
void BM_FourLines(benchmark::State& state) {
    std::vector<float> rings[4] = {std::vector<float>(8192), std::vector<float>(8192), std::vector<float>(8192),
                                   std::vector<float>(8192)};
    DelayLine lines[4];
    for (int k = 0; k < 4; ++k)
        initDelayLine(lines[k], rings[k]);
    const std::vector<float> in = testSignal(kFrames);
    const float ms[4] = {29.7f, 37.1f, 41.1f, 43.7f};
    float sink = 0;
    int reset = 1, call = 0;
    for (auto _ : state) {
        DelayTap taps[4];
        const float wobble = 0.01f * static_cast<float>(++call & 7);
        for (int k = 0; k < 4; ++k)
            setDelayFromTime(lines[k], taps[k], 1.0f, ms[k] + wobble, kRate, reset);
        reset = 0;
        const float step = 1.0f / kFrames, R = 0.9998f, g = 0.7f;
        if constexpr (Path == 0) {
            for (int i = 0; i < kFrames; ++i) {
                float y[4];
                for (int k = 0; k < 4; ++k)
                    y[k] = readTap(lines[k], taps[k], step);
                for (int k = 0; k < 4; ++k)
                    writeLine(lines[k], taps[k], in[i] + g * y[k], R);
                sink += y[0] + y[1] + y[2] + y[3];
            }
        } else {
            alignas(16) DelayLanes4 lanes;
            for (int k = 0; k < 4; ++k)
                packLane(lanes, lines[k], taps[k], k);
            if constexpr (Path == 1) {
                const float Rs[4] = {R, R, R, R};
                for (int i = 0; i < kFrames; ++i) {
                    float y[4], v[4];
                    readTaps4Scalar(lanes, step, y);
                    for (int k = 0; k < 4; ++k)
                        v[k] = in[i] + g * y[k];
                    writeLines4Scalar(lanes, v, Rs);
                    sink += y[0] + y[1] + y[2] + y[3];
                }
            } else {
                const __m128 vStep = _mm_set1_ps(step), vR = _mm_set1_ps(R), vG = _mm_set1_ps(g);
                __m128 acc = _mm_setzero_ps();
                for (int i = 0; i < kFrames; ++i) {
                    const __m128 y = readTaps4(lanes, vStep);
                    writeLines4(lanes, _mm_add_ps(_mm_set1_ps(in[i]), _mm_mul_ps(vG, y)), vR);
                    acc = _mm_add_ps(acc, y);
                }
                alignas(16) float a[4];
                _mm_store_ps(a, acc);
                sink += a[0] + a[1] + a[2] + a[3];
            }
            for (int k = 0; k < 4; ++k)
                unpackLane(lanes, lines[k], taps[k], k);
        }
        for (int k = 0; k < 4; ++k)
            finishDelayBlock(lines[k], taps[k], 1.0f / kFrames);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(BM_FourLines<0>)->Name("BM_FourLines/single_steps");
BENCHMARK(BM_FourLines<1>)->Name("BM_FourLines/lanes_scalar");
BENCHMARK(BM_FourLines<2>)->Name("BM_FourLines/lanes_sse2");

// A stereo shelf, its coefficients made once per call as the chorus does. Items are frames.
void BM_StereoShelf(benchmark::State& state) {
    Biquad bq;
    std::vector<float> left = testSignal(kFrames), right = testSignal(kFrames);
    float pitch = 60;
    for (auto _ : state) {
        pitch = pitch > 100 ? 60 : pitch + 0.1f;
        makeLowShelf(pitch, 0.16f, -24.0f, bq, 1.0f / kRate, 0);
        for (int i = 0; i < kFrames; ++i)
            filterBiquad(bq, left[i], right[i]);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_StereoShelf);

// The block-rate helpers on their own. Items are calls.
void BM_PitchToHz(benchmark::State& state) {
    float p = 0, sink = 0;
    for (auto _ : state) {
        p = p > 150 ? 0 : p + 0.37f;
        sink += pitchToHz(p);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PitchToHz);

void BM_MakeLowShelf(benchmark::State& state) {
    Biquad bq;
    float pitch = 30;
    for (auto _ : state) {
        pitch = pitch > 130 ? 30 : pitch + 0.37f;
        makeLowShelf(pitch, 0.375f, 6.0f, bq, 1.0f / kRate, 0);
        benchmark::DoNotOptimize(bq);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeLowShelf);

}  // namespace

BENCHMARK_MAIN();
