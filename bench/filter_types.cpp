// Cost of the multimode filter's render kernels per voice and input frame (one stereo sample of
// one voice): every routine, scalar and SSE2 (the level picks the four-lane or scalar form where
// a type has both, and the resampler back end of the routines with one form), with the cutoff
// settled or moved by a modulation source at every control point, drive off or on. A call renders one sub-block of
// 64 frames, as the voice circuit does. ns_per_voice_sample is the time per input frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "synth/filter/AM_FilterKernels.h"
#include "synth/filter/AM_FilterRoutines.h"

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
    {"LP_Xcite_double", &D::xciteSSE2, &D::xciteSSE2},
    {"BP_QBand_double", &D::qBandSSE2, &D::qBandSSE2},
    {"HP_24dB_double", &D::highPass24SSE2, &D::highPass24SSE2},
    {"BR_Notch_double", &D::notchSSE2, &D::notchSSE2},
    {"LP_Xcite_legacy", &D::xciteLegacy, &D::xciteLegacySSE2},
    {"LP_MidDrive", &D::midDrive, &D::midDrive},
    {"LP_OldDrive", &D::oldDrive, &D::oldDrive},
    {"HP_24dB_legacy", &D::highPass24Legacy, &D::highPass24Legacy},
    {"LP_Formant", &D::formant, &D::formant},
    {"LP_Vintage_2x", &D::vintage, &D::vintage},
    {"LP_Vintage2_2x", &D::vintage2, &D::vintage2},
    {"LP_Vintage_legacy", &D::vintageLegacy, &D::vintageLegacy},
    {"LP_Vintage2_legacy", &D::vintage2Legacy, &D::vintage2Legacy},
    {"LP_Allround_legacy_lanes", &D::allroundLegacy, &D::allroundLegacySSE2},
    {"LP_12dB_legacy", &D::lowPass12Legacy, &D::lowPass12Legacy},
    {"HP_12dB_legacy", &D::highPass12Legacy, &D::highPass12Legacy},
    {"LP_6dB", &D::lowPass6, &D::lowPass6},
    {"BP_QBand_legacy", &D::qBandLegacy, &D::qBandLegacy},
    {"BR_Notch_legacy", &D::notchLegacy, &D::notchLegacy},
    {"EQ_Peaking", &D::peaking, &D::peaking},
    {"EQ_LoShelf", &D::lowShelf, &D::lowShelf},
    {"EQ_HiShelf", &D::highShelf, &D::highShelf},
    {"AP_Phaser4", &D::phaser4, &D::phaser4},
    {"AP_Phaser8", &D::phaser8, &D::phaser8},
};
constexpr int64_t kKernelCount = static_cast<int64_t>(std::size(kKernels));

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
        D::renderCall(kernel, c);
        benchmark::DoNotOptimize(f.outL[kFrames - 1]);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(k.name) + (level >= 3 ? " sse2" : " scalar") + (state.range(2) ? " moving" : " settled") +
                   (state.range(3) ? " driven" : ""));
    perVoiceSample(state);
}
BENCHMARK(BM_FilterKernel)->ArgsProduct({benchmark::CreateDenseRange(0, kKernelCount - 1, 1), {1, 3}, {0, 1}, {0, 50}});

// What every call pays for the recovery from non-finite signals: the two range checks of a call's
// input and output (64 frames, both channels) that the module runs around each kernel.
void BM_FilterRangeChecks(benchmark::State& state) {
    Fixture f(false, 0);
    for (auto _ : state) {
        const bool in = D::signalInRange(f.inL, f.inR, kFrames);
        const bool out = D::signalInRange(f.outL, f.outR, kFrames);
        benchmark::DoNotOptimize(in);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    perVoiceSample(state);
}
BENCHMARK(BM_FilterRangeChecks);

// The vowel filter at the rates where it works at a reduced rate (96 and 192 kHz).
void BM_FormantAtRate(benchmark::State& state) {
    Fixture f(false, 50);
    AM_FilterCall c = f.call(static_cast<int32_t>(state.range(1)));
    c.sampleRate = static_cast<float>(state.range(0));
    for (auto _ : state) {
        D::formant(c);
        benchmark::DoNotOptimize(f.outL[kFrames - 1]);
        benchmark::ClobberMemory();
    }
    perVoiceSample(state);
}
BENCHMARK(BM_FormantAtRate)->ArgsProduct({{48000, 96000, 192000}, {1, 3}});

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

// "LP Xcite" (legacy set, SSE2) by call length, 1 to 4 ticks: what a call costs beyond its frames
// (the set-up, and the steps the lanes' skew adds) against what a tick of 16 frames costs.
void BM_XciteByCallLength(benchmark::State& state) {
    Fixture f(false, 0);
    AM_FilterCall c = f.call(3);
    c.ticks = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        D::xciteLegacySSE2(c);
        benchmark::DoNotOptimize(f.outL[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_XciteByCallLength)->DenseRange(1, 4);

}  // namespace

BENCHMARK_MAIN();
