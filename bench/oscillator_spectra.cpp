// Cost of the oscillator's wave build: one forced build per source, one per representative
// spectral effect, and the load of the default rebuild cadence for a full instrument (16 voices
// x 2 oscillators at 44.1 kHz with the default effects, whose "Filter" row rebuilds at every
// interval), reported as a percentage of one core in real time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "synth/oscillator/AM_WaveBuilder.h"
#include "synth/oscillator/CurveOsc.h"

namespace {

using namespace AM_Osc;

SharedState defaults() {
    SharedState s{};
    CurveOsc probe(nullptr, "OSC1: Oscillator1");
    for (int32_t i = 0; i < kParameterCount; ++i) {
        const ParamInfo* info = probe.getParameterInfo(i);
        if (info->type == AM_ParamType::kStepped)
            s.cell[i].i = static_cast<int32_t>(info->defaultValue);
        else
            s.cell[i].f = info->defaultValue;
    }
    return s;
}

struct Voice {
    std::vector<float> table = std::vector<float>(kTableFloats, 0.0f);
    VoiceState state{};
    Voice() { state.waveTable = table.data(); }
};

struct Data {
    CurveData curve{};
    WaveTableData table{};
    Data() {
        for (int f = 0; f < kFrames; ++f) {
            const float pos[5] = {0.0f, 0.1f, 0.4f, 0.7f, 1.0f}, lvl[5] = {0.0f, -1.0f, 0.3f, 0.8f, 1.0f};
            for (int i = 0; i < 5; ++i) {
                curve.position[f][i] = pos[i];
                curve.level[f][i] = lvl[i] * (1.0f - f / 32.0f);
                curve.shapeP[f][i] = 0.2f;
            }
            for (int i = 0; i < kRowLength; ++i)
                table.row[f][i] = (i < 64 ? 1.0f : -1.0f) * (1.0f - f / 20.0f) + 0.01f * i / 128.0f;
        }
        curve.pointCount = 5;
    }
};

AM_WaveBuildInput inputFor(const SharedState& s, const Data& d, float hz) {
    AM_WaveBuildInput in;
    in.shared = &s;
    in.curve = &d.curve;
    in.table = &d.table;
    in.sampleRate = 44100.0f;
    in.increment = static_cast<uint32_t>(hz / 44100.0 * 8388608.0);
    in.pitch = 60.0f;
    return in;
}

// Arg: source 0..3, 4 the formant morph of two rows. Both effect slots off.
void BM_BuildWaveSource(benchmark::State& state) {
    SharedState s = defaults();
    s.cell[kWave].i = state.range(0) == 4 ? 2 : static_cast<int32_t>(state.range(0));
    s.cell[kFmtze].i = state.range(0) == 4 ? 1 : 0;
    s.cell[kWNum].f = 3.5f;
    s.cell[kFX1Tp].i = 0;
    s.cell[kFX2Tp].i = 0;
    Data data;
    AM_OscWorkspace work;
    Voice voice;
    const AM_WaveBuildInput in = inputFor(s, data, 220.0f);
    for (auto _ : state) {
        voice.state.newNote = 1;
        benchmark::DoNotOptimize(AM_WaveBuild::build(voice.state, in, work));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildWaveSource)->DenseRange(0, 4);

// Arg: effect row in slot 1 on the curve source (amount 0.6); slot 2 off.
void BM_BuildWaveEffect(benchmark::State& state) {
    SharedState s = defaults();
    s.cell[kWave].i = 0;
    s.cell[kFX1Tp].i = static_cast<int32_t>(state.range(0));
    s.cell[kSFX1].f = 60.0f;
    s.cell[kFX2Tp].i = 0;
    Data data;
    AM_OscWorkspace work;
    Voice voice;
    const AM_WaveBuildInput in = inputFor(s, data, 220.0f);
    for (auto _ : state) {
        voice.state.newNote = 1;
        benchmark::DoNotOptimize(AM_WaveBuild::build(voice.state, in, work));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(AM_SpectralFx::row(static_cast<int32_t>(state.range(0))).name);
}
BENCHMARK(BM_BuildWaveEffect)->Arg(0)->Arg(3)->Arg(4)->Arg(8)->Arg(9)->Arg(10)->Arg(15)->Arg(18)->Arg(20)->Arg(22)->Arg(25)->Arg(26);

// One iteration is one rebuild interval (31 ticks = 496 frames at 44.1 kHz, the default
// resolution) for 32 voices, each with its own workspace as on the voice workers; with the
// default "Filter" row every voice rebuilds every interval. The counter is the share of one core
// this takes in real time.
void BM_DefaultCadence32Voices(benchmark::State& state) {
    constexpr int kVoices = 32;
    SharedState s = defaults();
    Data data;
    std::vector<std::unique_ptr<AM_OscWorkspace>> work;
    std::vector<Voice> voices(kVoices);
    for (int v = 0; v < kVoices; ++v)
        work.push_back(std::make_unique<AM_OscWorkspace>());
    std::vector<AM_WaveBuildInput> inputs;
    for (int v = 0; v < kVoices; ++v)
        inputs.push_back(inputFor(s, data, 110.0f * (1.0f + v / 8.0f)));
    for (int v = 0; v < kVoices; ++v) {
        voices[v].state.newNote = 1;
        AM_WaveBuild::build(voices[v].state, inputs[v], *work[v]);
        voices[v].state.newNote = 0;
    }
    const int32_t interval = AM_WaveBuild::rebuildInterval(44100.0f, 7.5f);
    int64_t builds = 0;
    for (auto _ : state) {
        for (int v = 0; v < kVoices; ++v)
            builds += AM_WaveBuild::build(voices[v].state, inputs[v], *work[v]) ? 1 : 0;
        benchmark::ClobberMemory();
    }
    const double intervalSeconds = interval * 16.0 / 44100.0;
    state.counters["realtime_percent"] =
        benchmark::Counter(intervalSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["builds_per_interval"] =
        benchmark::Counter(static_cast<double>(builds) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DefaultCadence32Voices);

}  // namespace

BENCHMARK_MAIN();
