// Cost of the multimode filter's render kernels per voice and input frame (one stereo sample of
// one voice): each built routine, scalar and SSE2, with the cutoff settled or moved by a
// modulation source at every control point, drive off or on. A call renders one sub-block of
// 64 frames, as the voice circuit does. ns_per_voice_sample is the time per input frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "synth/filter/AM_FilterKernels.h"

namespace {

namespace D = AM_FilterDSP;
constexpr int32_t kFrames = 64;

struct Kernel {
    const char* name;
    D::Kernel scalar, sse2;
};
const Kernel kKernels[] = {
    {"LP_Allround_4x", &D::allround, &D::allroundSSE2},
    {"LP_12dB_4x", &D::lowPass12, &D::lowPass12SSE2},
    {"BP_RezBand_4x", &D::rezBand, &D::rezBandSSE2},
    {"HP_12dB_4x", &D::highPass12, &D::highPass12SSE2},
    {"LP_Allround_legacy", &D::allroundLegacy, &D::allroundLegacy},
    {"BP_RezBand_legacy", &D::rezBandLegacy, &D::rezBandLegacy},
    {"SR_Decimate_4x", &D::decimate, &D::decimate},
};

struct Fixture {
    std::unique_ptr<FilterVoiceState> voice{new FilterVoiceState{}};
    FilterSharedState shared;
    alignas(16) float inL[kFrames], inR[kFrames], outL[kFrames], outR[kFrames];
    alignas(16) float mod[16];

    Fixture(bool moving, float drive) {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int32_t t = 0; t < kFrames; ++t) inL[t] = d(random), inR[t] = d(random);
        for (int32_t j = 0; j < 16; ++j) mod[j] = std::sin(0.4f * static_cast<float>(j));
        shared.cutoff = 90;
        shared.resonance = 60;
        shared.drive = drive;
        shared.depth1 = moving ? 36.0f : 0.0f;
        voice->resetRequest = 1;
    }
    AM_FilterCall call(int32_t level) {
        AM_FilterCall c;
        c.voice = voice.get();
        c.shared = &shared;
        c.inL = inL, c.inR = inR, c.outL = outL, c.outR = outR;
        c.ticks = kFrames / 16;
        c.mod1Row = shared.depth1 != 0.0f ? mod : nullptr;
        c.sampleRate = 48000;
        c.level = level;
        return c;
    }
};

void perVoiceSample(benchmark::State& state) {
    state.counters["ns_per_voice_sample"] = benchmark::Counter(
        kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: kernel, render level (1 scalar, 3 SSE2), moving cutoff, drive.
void BM_FilterKernel(benchmark::State& state) {
    const Kernel& k = kKernels[state.range(0)];
    const auto level = static_cast<int32_t>(state.range(1));
    Fixture f(state.range(2) != 0, static_cast<float>(state.range(3)));
    const AM_FilterCall c = f.call(level);
    const D::Kernel kernel = level >= 3 ? k.sse2 : k.scalar;
    for (auto _ : state) {
        kernel(c);
        benchmark::DoNotOptimize(f.outL[kFrames - 1]);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(k.name) + (level >= 3 ? " sse2" : " scalar") + (state.range(2) ? " moving" : " settled") +
                   (state.range(3) ? " driven" : ""));
    perVoiceSample(state);
}
BENCHMARK(BM_FilterKernel)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 3}, {0, 1}, {0, 50}});

// A voice whose input is silent and whose filter has rung out: the sparse input test and the
// zero fill.
void BM_SilentVoice(benchmark::State& state) {
    Fixture f(false, 0);
    std::fill(std::begin(f.inL), std::end(f.inL), 0.0f);
    std::fill(std::begin(f.inR), std::end(f.inR), 0.0f);
    const AM_FilterCall c = f.call(3);
    f.voice->resetRequest = 0;
    f.voice->silence = FilterVoiceState::kIdle;
    for (auto _ : state) {
        D::allroundSSE2(c);
        benchmark::ClobberMemory();
    }
    perVoiceSample(state);
}
BENCHMARK(BM_SilentVoice);

}  // namespace

BENCHMARK_MAIN();
