// Cost of the oscillator's render routines per voice and output sample (a stack counts as one
// voice): the single voice and the dual, quad and eleven-voice stacks, plain, with SSE2 and with
// AVX2, and the same stacks with hard sync. The wave is built once; no rebuild falls inside the
// measured loop, so the figures are the playback cost alone (the build is measured in
// bench_oscillator_spectra).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/ParamInfo.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/oscillator/CurveOsc.h"

namespace {

using namespace AM_Osc;

// A bare engine around one oscillator: its state laid out in an aligned block, 48 kHz, and a
// modulation table whose rows are all zero apart from the key source.
class Bench : public AM_AudioMan {
public:
    explicit Bench(int32_t voices = 1) {
        buses.assign(AM_HostInfo::kBusFrames * 4, 0.0f);
        rows.assign(AM_HostInfo::kControlValuesPerRow * 16, 0.0f);
        info.sampleRate = 48000.0f;
        info.samplePeriod = 1.0f / 48000.0f;
        info.channelBuffers = buses.data();
        info.modulationValues = rows.data();
        info.modulationRowCount = 16;
        info.processorLevel = 3;
        osc = std::make_unique<CurveOsc>(this, "OSC1: Oscillator1");
        int32_t slots = 1, modulators = 1;
        osc->receiveMessage(this, AM_TreeMsg::kNumberValueSlots, 0, &slots);
        osc->receiveMessage(this, AM_TreeMsg::kNumberModulators, 0, &modulators);
        stride = osc->sumStateSize();
        const int32_t shared = osc->sumSharedStateSize();
        block.assign(static_cast<size_t>(stride * voices + shared + 16), 0);
        uint8_t* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
        uint8_t* voiceCursor = start;
        uint8_t* sharedCursor = start + stride * voices;
        osc->layoutState(voiceCursor, sharedCursor, &info);
        if (voices > 1)
            osc->setVoiceReplicas(voices, stride);
        osc->prepare();
        for (int32_t i = 0; i < kParameterCount; ++i)
            if (const ParamInfo* p = osc->getParameterInfo(i); p != nullptr && p->kind() <= AM_ParamType::kContinuous) {
                void* cell = osc->getParameterPointer(i);
                if (cell == nullptr)
                    continue;
                if (p->type == AM_ParamType::kStepped)
                    *static_cast<int32_t*>(cell) = static_cast<int32_t>(p->defaultValue);
                else
                    *static_cast<float*>(cell) = p->defaultValue;
            }
        set(kFX1Tp, 0);
        set(kFX2Tp, 0);
        set(kKeySrc, 5);
        set(kDtun, 20);
        std::fill(rows.begin() + 5 * AM_HostInfo::kControlValuesPerRow,
                  rows.begin() + 6 * AM_HostInfo::kControlValuesPerRow, 17.0f / 64.0f);
    }
    void set(int32_t index, float value) {
        void* cell = osc->getParameterPointer(index);
        if (osc->getParameterInfo(index)->type == AM_ParamType::kStepped)
            *static_cast<int32_t*>(cell) = static_cast<int32_t>(value);
        else
            *static_cast<float*>(cell) = value;
    }
    AM_ModuleRecord record(AM_ProcessCallback routine, int32_t voice = 0) {
        AM_ModuleRecord r;
        r.module = osc.get();
        r.state = osc->getVoiceState() + static_cast<ptrdiff_t>(stride) * voice;
        r.shared = osc->getSharedState();
        r.callback = routine;
        return r;
    }

    AM_HostInfo* getHostInfo() override { return &info; }
    void setParameterValue(int32_t, float, int32_t) override {}
    float getParameterValue(int32_t) override { return 0.0f; }
    void notifyWrapper(int32_t, int32_t) override {}
    int32_t getParameterIndex(int32_t, int32_t) override { return -1; }
    AM_MwcRandom& getRandom() override { return random; }
    void routingChanged(AM_CircuitObject*, int32_t, int32_t) override {}

    AM_HostInfo info;
    std::vector<float> buses, rows;
    std::vector<uint8_t> block;
    std::unique_ptr<CurveOsc> osc;
    int32_t stride = 0;
    AM_MwcRandom random;
};

// Four voices of a stack in one-tick calls (as 16-frame host blocks make them), held notes, each
// voice on its own buses and rows as the voice circuit's groups hold them: the process routine
// voice by voice, or the module's voice-group routine once for the four.
void runVoices(benchmark::State& state, AM_ProcessCallback routine, bool grouped) {
    if (!AM_Platform::cpuFeatures().avx2) {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    constexpr int32_t kVoices = 4;
    Bench b(kVoices);
    const AM_VoiceGroupCallback group = b.osc->getVoiceGroupCallback(routine);
    std::vector<std::vector<float>> buses(kVoices, b.buses), rows(kVoices, b.rows);
    AM_ModuleRecord records[kVoices];
    AM_VoiceLane lanes[kVoices];
    for (int32_t v = 0; v < kVoices; ++v) {
        records[v] = b.record(routine, v);
        reinterpret_cast<VoiceState*>(records[v].state)->newNote = 1;
        lanes[v] = AM_VoiceLane{&records[v], buses[static_cast<size_t>(v)].data(), rows[static_cast<size_t>(v)].data(),
                                b.info.modulationRowCount, nullptr};
    }
    AM_HostInfo voiceInfo = b.info;
    auto play = [&](int32_t first) {
        int32_t ticks = 1;
        if (grouped) {
            group(first, ticks, lanes, kVoices, &b.info);
            return;
        }
        for (int32_t v = 0; v < kVoices; ++v) {
            voiceInfo.channelBuffers = lanes[v].buses;
            voiceInfo.modulationValues = lanes[v].rows;
            int32_t p = first;
            routine(&p, &ticks, &records[v], &voiceInfo);
        }
    };
    for (int32_t t = 0; t < 4; ++t)
        play(t);  // note starts, first builds and the kept set-up
    int32_t first = 0;
    for (auto _ : state) {
        for (const AM_ModuleRecord& r : records)
            reinterpret_cast<VoiceState*>(r.state)->countdown = 1 << 30;  // keep rebuilds out of the figure
        play(first);
        first = (first + 1) & 3;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 16 * kVoices);
}

void run(benchmark::State& state, AM_ProcessCallback routine, bool sync) {
    Bench b;
    if (sync) {
        b.set(kSncOn, 1);
        b.set(kSync, 7);
    }
    AM_ModuleRecord r = b.record(routine);
    auto* voice = reinterpret_cast<VoiceState*>(r.state);
    int32_t first = 0, ticks = 4;
    routine(&first, &ticks, &r, &b.info);  // note start and first build
    for (auto _ : state) {
        voice->countdown = 1 << 30;  // keep rebuilds out of the playback figure
        routine(&first, &ticks, &r, &b.info);
        benchmark::DoNotOptimize(b.buses.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 64);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 64,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runAVX2(benchmark::State& state, AM_ProcessCallback routine) {
    if (!AM_Platform::cpuFeatures().avx2) {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    run(state, routine, false);
}

}  // namespace

BENCHMARK_CAPTURE(run, Poly1, CurveOsc::renderPoly1, false);
BENCHMARK_CAPTURE(run, Poly1SSE2, CurveOsc::renderPoly1SSE2, false);
BENCHMARK_CAPTURE(run, Poly2, CurveOsc::renderPoly2, false);
BENCHMARK_CAPTURE(run, Poly2SSE2, CurveOsc::renderPoly2SSE2, false);
BENCHMARK_CAPTURE(run, Poly4, CurveOsc::renderPoly4, false);
BENCHMARK_CAPTURE(run, Poly4SSE2, CurveOsc::renderPoly4SSE2, false);
BENCHMARK_CAPTURE(run, Poly11, CurveOsc::renderPoly11, false);
BENCHMARK_CAPTURE(run, Poly11SSE2, CurveOsc::renderPoly11SSE2, false);
// The AVX2 stacks, where the processor has AVX2 (the oscillator then renders with them): the
// gather forms, which it takes where gathers are fast, and the load forms.
BENCHMARK_CAPTURE(runAVX2, Poly2AVX2, CurveOsc::renderPoly2AVX2);
BENCHMARK_CAPTURE(runAVX2, Poly4AVX2, CurveOsc::renderPoly4AVX2);
BENCHMARK_CAPTURE(runAVX2, Poly11AVX2, CurveOsc::renderPoly11AVX2);
BENCHMARK_CAPTURE(runAVX2, Poly2AVX2Loads, CurveOsc::renderPoly2AVX2Loads);
BENCHMARK_CAPTURE(runAVX2, Poly4AVX2Loads, CurveOsc::renderPoly4AVX2Loads);
BENCHMARK_CAPTURE(runAVX2, Poly11AVX2Loads, CurveOsc::renderPoly11AVX2Loads);
BENCHMARK_CAPTURE(runVoices, Poly4AVX2ByVoice, CurveOsc::renderPoly4AVX2, false);
BENCHMARK_CAPTURE(runVoices, Poly4AVX2Group, CurveOsc::renderPoly4AVX2, true);
BENCHMARK_CAPTURE(runVoices, Poly4AVX2LoadsByVoice, CurveOsc::renderPoly4AVX2Loads, false);
BENCHMARK_CAPTURE(runVoices, Poly4AVX2LoadsGroup, CurveOsc::renderPoly4AVX2Loads, true);
BENCHMARK_CAPTURE(run, SyncPoly1, CurveOsc::renderSyncPoly1, true);
BENCHMARK_CAPTURE(run, SyncPoly2, CurveOsc::renderSyncPoly2, true);
BENCHMARK_CAPTURE(run, SyncPoly4, CurveOsc::renderSyncPoly4, true);
BENCHMARK_CAPTURE(run, SyncPoly11, CurveOsc::renderSyncPoly11, true);

BENCHMARK_MAIN();
