// Cost of the reverb's render routines per sample, one 64-frame call at a time: each routine
// awake (noise in) and asleep (silence in after the sleep threshold; the third algorithm never
// sleeps), at 44.1 and 96 kHz, and the cost of a reset (a change of routine or a preset load).
// The frame-by-frame comb routines that the four-lane ones replaced run beside them for scale.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "effects/reverb/AM_VRev.h"
#include "effects/reverb/AM_VRevRender.h"
#include "engine/manager/AM_HostInfo.h"
#include "foundation/AM_Memory.h"
#include "platform/AM_CpuFeatures.h"

namespace {

// One reverb laid out in a state block of its own, run without a grid.
struct Bed {
    std::unique_ptr<AM_VRev> owned = std::make_unique<AM_VRev>(nullptr);
    AM_VRev& rev = *owned;
    uint8_t* block = nullptr;
    std::vector<float> buses = std::vector<float>(4 * AM_HostInfo::kBusFrames, 0.0f);
    AM_HostInfo info;
    AM_ModuleRecord record;
    AM_ProcessCallback routine = nullptr;
    std::mt19937 gen{1};

    Bed(int32_t mode, int32_t level, float sampleRate) {
        const int32_t voice = rev.sumStateSize(), shared = rev.sumSharedStateSize();
        block = static_cast<uint8_t*>(AM_ALLOC(voice + shared));
        std::memset(block, 0, static_cast<size_t>(voice + shared));
        uint8_t* v = block;
        uint8_t* s = block + voice;
        info.sampleRate = sampleRate;
        info.samplePeriod = 1.0f / sampleRate;
        info.channelBuffers = buses.data();
        info.processorLevel = level;
        rev.layoutState(v, s, &info);
        AM_VRev::Params& p = *rev.sharedParams();
        for (int i = 1; i < AM_VRev::kParameterCount; ++i)
            p.value[i - 1] = rev.getParameterInfo(i)->defaultValue;
        p.mode = mode;
        routine = rev.getProcessCallback(&info);
        record.state = rev.getChannelState(0);
        record.shared = rev.getSharedState();
        record.module = &rev;
        record.inputChannel = 0;
        record.outputChannel = 2;
    }
    ~Bed() {
        owned.reset();  // frees the delay memory, so before the state block it points from
        AM_FREE(block);
    }
    void fill(bool loud) {
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        for (int i = 0; i < 2 * AM_HostInfo::kBusFrames; ++i)
            buses[static_cast<size_t>(i)] = loud ? u(gen) : 0.0f;
    }
    void call() {
        int32_t p = 0, q = 4;
        routine(&p, &q, &record, &info);
    }
};

// Every rendering thread runs with denormals flushed to zero (FTZ and DAZ), as the plug-in
// adapters set them for each audio block.
void flushDenormals() { _mm_setcsr(_mm_getcsr() | 0x8040); }

void run(benchmark::State& state, int32_t mode, int32_t level, bool awake, AM_ProcessCallback routine = nullptr) {
    flushDenormals();
    Bed bed(mode, level, static_cast<float>(state.range(0)));
    if (routine != nullptr)
        bed.routine = routine;
    bed.fill(true);
    for (int i = 0; i < 100; ++i)
        bed.call();
    bed.fill(awake);
    if (!awake)
        for (int i = 0; i < 40000 && bed.rev.replicaState(0)->silenceCount <= AM_VRev::kSleepThreshold; ++i)
            bed.call();
    for (auto _ : state) {
        bed.call();
        benchmark::DoNotOptimize(bed.buses.data());
    }
    state.SetItemsProcessed(state.iterations() * AM_HostInfo::kBusFrames);
    state.counters["ns/sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * AM_HostInfo::kBusFrames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["asleep"] = bed.rev.replicaState(0)->silenceCount > AM_VRev::kSleepThreshold ? 1 : 0;
}

void BM_ReverbScalar_Awake(benchmark::State& s) { run(s, 0, 1, true); }
void BM_ReverbScalar_Asleep(benchmark::State& s) { run(s, 0, 1, false); }
void BM_ReverbSSE2_Awake(benchmark::State& s) { run(s, 0, 3, true, &AM_VRev::renderReverbSSE2); }
void BM_ReverbSSE2_Asleep(benchmark::State& s) { run(s, 0, 3, false, &AM_VRev::renderReverbSSE2); }
void BM_MetalVerb_Awake(benchmark::State& s) { run(s, 1, 3, true, &AM_VRev::renderMetalVerb); }
void BM_MetalVerb_Asleep(benchmark::State& s) { run(s, 1, 3, false, &AM_VRev::renderMetalVerb); }
void BM_ReverbFrameByFrame_Awake(benchmark::State& s) { run(s, 0, 1, true, &AM_VRevRender::renderReverbReference); }
void BM_MetalVerbFrameByFrame_Awake(benchmark::State& s) {
    run(s, 1, 3, true, &AM_VRevRender::renderMetalVerbReference);
}
// The eight-lane routines, where the processor has AVX2 (skipped otherwise).
void runAVX2(benchmark::State& s, int32_t mode, AM_ProcessCallback routine) {
    if (!AM_Platform::cpuFeatures().avx2) {
        s.SkipWithError("no AVX2");
        return;
    }
    run(s, mode, 3, true, routine);
}
void BM_ReverbAVX2_Awake(benchmark::State& s) { runAVX2(s, 0, &AM_VRev::renderReverbAVX2); }
void BM_MetalVerbAVX2_Awake(benchmark::State& s) { runAVX2(s, 1, &AM_VRev::renderMetalVerbAVX2); }
void BM_ProVerbial_Awake(benchmark::State& s) { run(s, 2, 3, true); }
void BM_ProVerbial_Silent(benchmark::State& s) { run(s, 2, 3, false); }

// A call that honours a reset request: the whole delay memory is cleared.
void BM_ReverbSSE2_ResetCall(benchmark::State& state) {
    flushDenormals();
    Bed bed(0, 3, static_cast<float>(state.range(0)));
    bed.fill(true);
    for (auto _ : state) {
        bed.rev.replicaState(0)->resetRequest = 1;
        bed.call();
        benchmark::DoNotOptimize(bed.buses.data());
    }
}

}  // namespace

BENCHMARK(BM_ReverbScalar_Awake)->Arg(44100)->Arg(96000);
BENCHMARK(BM_ReverbScalar_Asleep)->Arg(44100);
BENCHMARK(BM_ReverbSSE2_Awake)->Arg(44100)->Arg(96000);
BENCHMARK(BM_ReverbSSE2_Asleep)->Arg(44100);
BENCHMARK(BM_MetalVerb_Awake)->Arg(44100)->Arg(96000);
BENCHMARK(BM_MetalVerb_Asleep)->Arg(44100);
BENCHMARK(BM_ReverbAVX2_Awake)->Arg(44100)->Arg(96000);
BENCHMARK(BM_MetalVerbAVX2_Awake)->Arg(44100)->Arg(96000);
BENCHMARK(BM_ReverbFrameByFrame_Awake)->Arg(44100)->Arg(96000);
BENCHMARK(BM_MetalVerbFrameByFrame_Awake)->Arg(44100)->Arg(96000);
BENCHMARK(BM_ProVerbial_Awake)->Arg(44100)->Arg(96000);
BENCHMARK(BM_ProVerbial_Silent)->Arg(44100);
BENCHMARK(BM_ReverbSSE2_ResetCall)->Arg(44100);

BENCHMARK_MAIN();
