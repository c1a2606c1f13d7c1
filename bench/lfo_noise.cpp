// Per-voice cost of the LFO (one value per 4 frames) and of the noise generator's eight render
// routines over one 64-frame sub-block. Items are frames, so the time per item is nanoseconds
// per voice-frame. BM_LfoVoices: the voice LFO's routines for 16 voices in calls of one tick.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_ModuleRecord.h"
#include "synth/lfo/AM_VexaLFO.h"
#include "synth/modules/ModuleRig.h"
#include "synth/noise/AM_VNoise.h"
#include "VoiceTicks.h"

namespace {

constexpr int kFrames = 64;

// The engine around one module: modulator 1, 48 kHz, buses and rows as plain arrays.
struct Bench {
    explicit Bench(std::unique_ptr<AM_AudioObject> m) : module(std::move(m)) {
        buses.assign(64 * 8, 0.0f);
        rows.assign(16 * 8, 0.0f);
        info.sampleRate = 48000.0f;
        info.samplePeriod = 1.0f / 48000.0f;
        info.sampleRateD = 48000.0;
        info.samplePeriodD = 1.0 / 48000.0;
        info.tempo = info.swingTempo = 120.0;
        info.channelBuffers = buses.data();
        info.modulationValues = rows.data();
        info.modulationRowCount = info.modulatorCount = 8;
        info.activeModulators1 = AM_modulatorWord(1u);
        info.voiceKey = 60;
        info.voiceVelocity = 100;
        int32_t counter = 1, slots = 1;
        module->receiveMessage(nullptr, AM_TreeMsg::kNumberValueSlots, 0, &slots);
        module->receiveMessage(nullptr, AM_TreeMsg::kNumberModulators, 0, &counter);
        block.assign(static_cast<size_t>(module->sumStateSize() + module->sumSharedStateSize() + 16), 0);
        uint8_t* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
        uint8_t* voice = start;
        uint8_t* shared = start + module->sumStateSize();
        module->layoutState(voice, shared, &info);
    }
    template <class T>
    void set(int32_t index, T value) {
        *static_cast<T*>(module->getParameterPointer(index)) = value;
    }
    void ready() {
        module->prepare();
        record.module = module.get();
        record.state = module->getVoiceState();
        record.shared = module->getSharedState();
        record.callback = module->getProcessCallback(&info);
        record.inputChannel = 0;
        record.outputChannel = 2;
    }
    void run() {
        int32_t p = 0, q = 4;
        record.callback(&p, &q, &record, &info);
        info.tickCount += 4;
    }

    std::unique_ptr<AM_AudioObject> module;
    AM_HostInfo info;
    AM_ModuleRecord record;
    std::vector<float> buses, rows;
    std::vector<uint8_t> block;
};

// Arg: the wave (0 sine ... 8 user); -1 an LFO whose modulator no parameter uses.
void BM_LfoVoice(benchmark::State& state) {
    Bench b(std::make_unique<AM_VexaLFO>(nullptr, "LFO1: Lfo1", AM_Lfo::kVoice));
    const int32_t wave = static_cast<int32_t>(state.range(0));
    b.set<int32_t>(AM_Lfo::kSync, 4);
    b.set<float>(AM_Lfo::kRate, 150.0f);
    b.set<float>(AM_Lfo::kAmp, 100.0f);
    b.set<int32_t>(AM_Lfo::kSlew, 1);
    b.set<int32_t>(AM_Lfo::kNstp, 16);
    b.set<int32_t>(AM_Lfo::kWave, wave < 0 ? 0 : wave);
    if (wave < 0)
        b.info.activeModulators1 = AM_modulatorWord(0u);
    b.ready();
    for (auto _ : state) {
        b.run();
        benchmark::DoNotOptimize(b.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_LfoVoice)->DenseRange(-1, 8);

constexpr int32_t kVoices = 16;

struct VoiceLfo : AM_VexaLFO {
    VoiceLfo(AM_AudioMan* owner, const char* name) : AM_VexaLFO(owner, name, AM_Lfo::kVoice) {}
};

// LFO1 with its default settings (a sine at 1/4, slew 1) for 16 voices in one-tick calls (as
// 16-frame host blocks make them), each voice on its own rows, with the processor's render
// routine voice by voice (second arg 0) or its voice-group routine four voices a call (1). First
// arg 0: the voices free running from one start, at one phase; 1: each restarted at a note start
// of its own, at a phase of its own. Items are voice-ticks.
void BM_LfoVoices(benchmark::State& state) {
    const bool ownPhases = state.range(0) == 1, grouped = state.range(1) == 1;
    vexa_test::ModuleRig<VoiceLfo> rig("LFO1: Lfo1", kVoices);
    rig.engage();
    rig.setDefaults();
    rig.info.samplePeriodD = 1.0 / 48000.0;
    rig.setActive(1, true);
    if (ownPhases)
        rig.set(AM_Lfo::kTrig, 1.0f);
    vexa_bench::VoiceLanes<kVoices> voices(rig);
    const AM_VoiceGroupCallback group =
        grouped ? rig.module->getVoiceGroupCallback(voices.records[0].callback) : nullptr;
    auto play = [&](int32_t first) {
        vexa_bench::playVoiceTicks(first, group, voices, rig.info);
        rig.info.tickCount += 1;
    };
    for (int32_t n = 0; n < 16 * kVoices; ++n) {
        if (n % 16 == 0)
            rig.gate(n / 16, 1);  // the voices' note starts, one every 16 ticks
        play(n & 3);
    }
    vexa_bench::timeVoiceTicks(state, play, kVoices);
}
BENCHMARK(BM_LfoVoices)->ArgsProduct({{0, 1}, {0, 1}});

// Arg: Poly * 100 + Type.
void BM_Noise(benchmark::State& state) {
    Bench b(std::make_unique<AM_VNoise>(nullptr, "Noise1: Noise1"));
    const int32_t key = static_cast<int32_t>(state.range(0));
    b.set<int32_t>(AM_Noise::kType, key % 100);
    b.set<int32_t>(AM_Noise::kPoly, key / 100);
    b.set<float>(AM_Noise::kF1, 80.0f);
    b.set<float>(AM_Noise::kF2, 30.0f);
    b.set<float>(AM_Noise::kVol, 100.0f);
    b.set<float>(AM_Noise::kPolW, 50.0f);
    b.ready();
    for (auto _ : state) {
        b.run();
        benchmark::DoNotOptimize(b.buses.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Noise)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(100)->Arg(101)->Arg(102)->Arg(103);

// Volume 0: the silent noise's copy of its input.
void BM_NoiseSilent(benchmark::State& state) {
    Bench b(std::make_unique<AM_VNoise>(nullptr, "Noise1: Noise1"));
    b.ready();
    for (auto _ : state) {
        b.run();
        benchmark::DoNotOptimize(b.buses.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_NoiseSilent);

}  // namespace

BENCHMARK_MAIN();
