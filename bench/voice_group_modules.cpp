// Four voices of the voice mixer and of the sounding noise in one-tick calls (as 16-frame host
// blocks make them), each voice on its own buses, rows and running flags as the voice circuit's
// groups hold them: the module's process routine voice by voice, or its voice-group routine once
// for the four. Items are voice-frames.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_ModuleRecord.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/mixer/AM_VexaVoiceMixer.h"
#include "synth/noise/AM_VNoise.h"

namespace {

constexpr int32_t kVoices = 4;
constexpr int32_t kRows = 16;

// The engine around one module with four voices: 48 kHz, buses, rows and flags per voice.
struct Bench {
    explicit Bench(std::unique_ptr<AM_AudioObject> m) : module(std::move(m)) {
        info.sampleRate = 48000.0f;
        info.samplePeriod = 1.0f / 48000.0f;
        info.sampleRateD = 48000.0;
        info.modulationRowCount = info.modulatorCount = kRows;
        int32_t counter = 1, slots = 1;
        module->receiveMessage(nullptr, AM_TreeMsg::kNumberValueSlots, 0, &slots);
        module->receiveMessage(nullptr, AM_TreeMsg::kNumberModulators, 0, &counter);
        stride = module->sumStateSize();
        block.assign(static_cast<size_t>(stride * kVoices + module->sumSharedStateSize() + 16), 0);
        uint8_t* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
        uint8_t* voice = start;
        uint8_t* shared = start + stride * kVoices;
        module->layoutState(voice, shared, &info);
        module->setVoiceReplicas(kVoices, stride);
        for (int32_t v = 0; v < kVoices; ++v) {
            buses[static_cast<size_t>(v)].assign(size_t{AM_HostInfo::kBusFrames} * 8, 0.25f);
            rows[static_cast<size_t>(v)].assign(size_t{AM_HostInfo::kControlValuesPerRow} * kRows, 0.5f);
            flags[static_cast<size_t>(v)].assign(kRows, 1);
        }
    }
    template <class T>
    void set(int32_t index, T value) {
        *static_cast<T*>(module->getParameterPointer(index)) = value;
    }
    // Prepares the voices, starts their notes and makes the lanes (input on buses 6/7 for the
    // mixer, in place on 0/1 for the noise).
    void ready(uint8_t input) {
        module->prepare();
        for (int32_t v = 0; v < kVoices; ++v) {
            int32_t voice = v, type = 1;
            float velocity = 1.0f, pitch = 64.0f;
            module->receiveEvent(reinterpret_cast<AM_VoiceSlot*>(&voice), &type, &velocity, &pitch, &info);
        }
        routine = module->getProcessCallback(&info);
        group = module->getVoiceGroupCallback(routine);
        for (int32_t v = 0; v < kVoices; ++v) {
            const auto at = static_cast<size_t>(v);
            AM_ModuleRecord& r = records[at];
            r.module = module.get();
            r.state = module->getVoiceState() + static_cast<ptrdiff_t>(stride) * v;
            r.shared = module->getSharedState();
            r.callback = routine;
            r.inputChannel = r.outputChannel = input;
            lanes[at] = AM_VoiceLane{&r, buses[at].data(), rows[at].data(), kRows, flags[at].data()};
        }
    }
    void play(int32_t first, bool grouped) {
        int32_t ticks = 1;
        if (grouped) {
            group(first, ticks, lanes.data(), kVoices, &info);
            return;
        }
        for (const AM_VoiceLane& lane : lanes) {
            info.channelBuffers = lane.buses;
            info.modulationValues = lane.rows;
            info.rowFlags = lane.flags;
            int32_t p = first;
            routine(&p, &ticks, lane.record, &info);
        }
    }

    std::unique_ptr<AM_AudioObject> module;
    AM_HostInfo info;
    int32_t stride = 0;
    std::vector<uint8_t> block;
    std::array<std::vector<float>, kVoices> buses, rows;
    std::array<std::vector<int32_t>, kVoices> flags;
    std::array<AM_ModuleRecord, kVoices> records;
    std::array<AM_VoiceLane, kVoices> lanes;
    AM_ProcessCallback routine = nullptr;
    AM_VoiceGroupCallback group = nullptr;
};

void measure(benchmark::State& state, Bench& b, bool grouped) {
    for (int32_t t = 0; t < 4; ++t)
        b.play(t, grouped);  // the note starts and the first held calls
    int32_t first = 0;
    for (auto _ : state) {
        b.play(first, grouped);
        first = (first + 1) & 3;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * AM_HostInfo::kTickFrames * kVoices);
}

// Held voices of the AVX2 routine: VCA source 3 (modulator 3), no sends.
void BM_VoiceMixerVoices(benchmark::State& state, bool grouped) {
    if (!AM_Platform::cpuFeatures().avx2) {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    Bench b(std::make_unique<AM_VexaVoiceMixer>(nullptr, "VCA1: VoiceMix"));
    b.info.processorLevel = 3;
    b.set<float>(4, 50.0f);
    b.set<int32_t>(5, 3);
    b.ready(6);
    measure(state, b, grouped);
}
BENCHMARK_CAPTURE(BM_VoiceMixerVoices, ByVoice, false);
BENCHMARK_CAPTURE(BM_VoiceMixerVoices, Group, true);

// Sounding white mono noise, its filters unmodulated.
void BM_NoiseVoices(benchmark::State& state, bool grouped) {
    Bench b(std::make_unique<AM_VNoise>(nullptr, "Noise1: Noise1"));
    b.set<float>(AM_Noise::kF1, 80.0f);
    b.set<float>(AM_Noise::kF2, 30.0f);
    b.set<float>(AM_Noise::kVol, 100.0f);
    b.ready(0);
    measure(state, b, grouped);
}
BENCHMARK_CAPTURE(BM_NoiseVoices, ByVoice, false);
BENCHMARK_CAPTURE(BM_NoiseVoices, Group, true);

}  // namespace

BENCHMARK_MAIN();
