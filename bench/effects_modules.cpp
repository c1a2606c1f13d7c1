// Cost of the chorus and the four-tap delay per sample, as the effects grid runs them: render
// calls of 64 frames (four ticks) on a stereo pair, for every mode, awake (noise in, every frame
// processed) and asleep (silence in, after the run of silent calls that puts the module to
// sleep), with the scalar routines and, where a mode has one, the SSE2 routine. Items processed
// are stereo frames, so the reported rate gives the time per sample.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effects/chorus/AM_VChorus.h"
#include "effects/delay/AM_VDelay.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/ParamInfo.h"

namespace {

constexpr int32_t kFrames = 64;

// One module with its state laid out in an aligned block and its parameters at their defaults.
template <class Module>
struct Bench {
    Module module{nullptr};
    AM_HostInfo info;
    std::vector<uint8_t> block;
    std::vector<float> buses = std::vector<float>(4 * AM_HostInfo::kBusFrames, 0.0f);
    AM_ModuleRecord record;

    Bench(int32_t mode, float rate, int32_t level) {
        info.processorLevel = level;
        info.sampleRate = rate;
        info.samplePeriod = 1.0f / rate;
        info.sampleRateD = rate;
        info.samplePeriodD = 1.0 / rate;
        info.tempo = 120.0;
        info.channelBuffers = buses.data();
        info.workChannels = 4;
        const int32_t voice = module.sumStateSize(), shared = module.sumSharedStateSize();
        block.assign(static_cast<size_t>(voice + shared + 16), 0);
        uint8_t* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
        uint8_t* voiceCursor = start;
        uint8_t* sharedCursor = start + voice;
        module.layoutState(voiceCursor, sharedCursor, &info);
        for (int32_t i = 0; i < module.getNumParameters(false); ++i) {
            const ParamInfo* pi = module.getParameterInfo(i);
            void* cell = module.getParameterPointer(i);
            if (pi == nullptr || cell == nullptr)
                continue;
            const float value = i == 0 ? static_cast<float>(mode) : pi->defaultValue;
            if (pi->type == AM_ParamType::kStepped)
                *static_cast<int32_t*>(cell) = static_cast<int32_t>(value);
            else
                *static_cast<float*>(cell) = value;
        }
        record.module = &module;
        record.state = module.getVoiceState();
        record.shared = module.getSharedState();
        record.callback = module.getProcessCallback(&info);
        record.inputChannel = 0;
        record.outputChannel = 2;
    }

    // Copies the next call's worth of a long stored signal into the input pair.
    void fill(const std::vector<float>& signal, size_t& at) {
        if (at + 2 * kFrames > signal.size())
            at = 0;
        std::memcpy(buses.data(), signal.data() + at, kFrames * sizeof(float));
        std::memcpy(buses.data() + AM_HostInfo::kBusFrames, signal.data() + at + kFrames, kFrames * sizeof(float));
        at += 2 * kFrames;
    }
    void call() {
        int32_t p = 0, q = 4;
        record.callback(&p, &q, &record, &info);
    }
};

template <class Module>
void run(benchmark::State& state, int32_t sleepCalls) {
    const int32_t mode = static_cast<int32_t>(state.range(0));
    const bool asleep = state.range(1) != 0;
    const int32_t level = static_cast<int32_t>(state.range(3));
    Bench<Module> b(mode, static_cast<float>(state.range(2)), level);
    std::vector<float> noise(2 * kFrames * 512);
    uint32_t seed = 1;
    for (float& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<double>(seed) / 4294967296.0 - 0.5);
    }
    const std::vector<float> silence(2 * kFrames, 0.0f);
    size_t at = 0;
    if (asleep)
        for (int32_t k = 0; k <= sleepCalls + 1; ++k) {
            b.fill(silence, at);
            b.call();
        }
    for (auto _ : state) {
        b.fill(asleep ? silence : noise, at);
        b.call();
        benchmark::DoNotOptimize(b.buses.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel(std::string(asleep ? "asleep" : "awake") + (level >= 3 ? ", SSE2" : ", scalar"));
}

void BM_Chorus(benchmark::State& state) { run<AM_VChorus>(state, AM_VChorus::kSleepCalls); }
void BM_Delay(benchmark::State& state) { run<AM_VDelay>(state, AM_VDelay::kSleepCalls); }

}  // namespace

// Arguments: mode, asleep, sample rate, render level (3: the SSE2 routines where a mode has one).
BENCHMARK(BM_Chorus)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {48000}, {1, 3}})
    ->ArgNames({"mode", "asleep", "rate", "level"});
BENCHMARK(BM_Chorus)->ArgsProduct({{0, 2}, {0}, {96000}, {3}})->ArgNames({"mode", "asleep", "rate", "level"});
BENCHMARK(BM_Delay)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {48000}, {1, 3}})
    ->ArgNames({"mode", "asleep", "rate", "level"});
BENCHMARK(BM_Delay)->ArgsProduct({{1}, {0}, {96000}, {3}})->ArgNames({"mode", "asleep", "rate", "level"});

BENCHMARK_MAIN();
