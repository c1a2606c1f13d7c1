// Cost of the polyphase oversampler per channel and sample: up then down by 2, 4, 8, 16 and 32
// on a stereo sub-block of 64 frames, scalar and SSE2, default and steep coefficient sets, and
// the 2x and 4x operations that the filter types call with their own stage states.
// per_sample is the time per input sample of one channel.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "synth/dsp/AM_Polyphase.h"

namespace {

constexpr int32_t kFrames = 64;

struct alignas(16) Work {
    float v[2 * kFrames * AM_Polyphase::kMaxFactor];
};

struct Input {
    std::vector<float> l, r;
    Input() : l(kFrames), r(kFrames) {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int32_t i = 0; i < kFrames; ++i) l[i] = d(random), r[i] = d(random);
    }
};

void report(benchmark::State& state) {
    // Seconds per sample of one channel (two per stereo frame).
    state.counters["per_sample"] = benchmark::Counter(
        2.0 * kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: factor, render level (1 scalar, 3 SSE2), high quality.
void BM_RoundTrip(benchmark::State& state) {
    const auto factor = static_cast<int32_t>(state.range(0));
    AM_Polyphase p(static_cast<int32_t>(state.range(1)));
    p.setHighQuality(state.range(2) != 0);
    static Work work;
    const Input in;
    std::vector<float> outL(kFrames), outR(kFrames);
    for (auto _ : state) {
        p.upsample(work.v, in.l.data(), in.r.data(), kFrames, factor);
        p.downsample(outL.data(), outR.data(), work.v, kFrames, factor);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

// Args: factor (2 or 4), render level.
void BM_FilterStages(benchmark::State& state) {
    const auto factor = static_cast<int32_t>(state.range(0));
    const auto level = static_cast<int32_t>(state.range(1));
    AM_PolyphaseStage up1, up2, down1, down2;
    static Work work;
    const Input in;
    std::vector<float> outL(kFrames), outR(kFrames);
    for (auto _ : state) {
        if (factor == 2) {
            AM_Polyphase::upsample2(work.v, in.l.data(), in.r.data(), kFrames, up1, false, level);
            AM_Polyphase::downsample2(outL.data(), outR.data(), work.v, kFrames, down1, false, level);
        } else {
            AM_Polyphase::upsample4(work.v, in.l.data(), in.r.data(), kFrames, up1, up2, false, level);
            AM_Polyphase::downsample4(outL.data(), outR.data(), work.v, kFrames, down1, down2, false, level);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

}  // namespace

BENCHMARK(BM_RoundTrip)
    ->ArgNames({"factor", "level", "hq"})
    ->ArgsProduct({{2, 4, 8}, {1, 3}, {0, 1}})
    ->Args({16, 1, 0})
    ->Args({16, 3, 0})
    ->Args({32, 1, 0})
    ->Args({32, 3, 0});
BENCHMARK(BM_FilterStages)->ArgNames({"factor", "level"})->ArgsProduct({{2, 4}, {1, 3}});

BENCHMARK_MAIN();
