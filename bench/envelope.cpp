// Per-voice cost of the envelope (control rate, one value per 4 frames), the voice mixer and the
// master section over one 64-frame sub-block. Items are voice-samples (frames x voices), so
// the reported time per item is nanoseconds per voice-sample. BM_EnvelopeVoices: the envelope
// module's routines in one-tick calls.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "engine/objects/AM_ModuleRecord.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/envelope/AM_EnvelopeCore.h"
#include "synth/envelope/AM_EnvelopeVexa.h"
#include "synth/modules/ModuleRig.h"
#include "synth/master/AM_MasterCore.h"
#include "synth/mixer/AM_VoiceMixerCore.h"
#include "VoiceTicks.h"

namespace {

constexpr int kVoices = 16;
constexpr int kFrames = 64;
constexpr int kValues = kFrames / 4;

// Arg 0: a held note in a long decay (no stage changes); arg 1: short loop segments, so stages
// change every few values and stage entry (with its logarithm) is part of the cost.
void BM_Envelope(benchmark::State& state) {
    EnvelopeSharedState shared;
    AM_EnvelopeCore::initShared(shared, 1);
    shared.mode = AM_EnvelopeMode::kVSlope;
    shared.slope = -60;
    shared.stageValue[AM_EnvelopeStage::kDecay] = 100;
    shared.stageValue[AM_EnvelopeStage::kSustain] = 50;
    shared.stageValue[AM_EnvelopeStage::kRelease] = 30;
    if (state.range(0) == 1) {
        shared.sustainMode = AM_EnvelopeSustainMode::kLoopA;
        shared.stageValue[AM_EnvelopeStage::kAttack] = 3;
        shared.stageValue[AM_EnvelopeStage::kDecay] = 3;
        shared.stageValue[AM_EnvelopeStage::kFallRise] = -99;
        shared.stageValue[AM_EnvelopeStage::kSustain2] = 3;
    }
    AM_EnvelopeContext context;
    std::array<int32_t, kVoices> running{};
    std::vector<EnvelopeVoiceState> voices(kVoices);
    for (int v = 0; v < kVoices; ++v) {
        AM_EnvelopeCore::postGate(voices[v], 1, 0.8f, 40.0f + v);
        context.runningFlag = &running[v];
        AM_EnvelopeCore::takePendingGate(voices[v], shared, context);
    }
    alignas(16) std::array<float, kValues> out{};
    for (auto _ : state) {
        for (int v = 0; v < kVoices; ++v) {
            context.runningFlag = &running[v];
            AM_EnvelopeCore::render(voices[v], shared, out.data(), kValues, true, context);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVoices * kFrames);
}
BENCHMARK(BM_Envelope)->Arg(0)->Arg(1);

// Out of line under the envelope's own name, so that a profile finds the calls.
[[gnu::noinline]] void playEnvelopeVoices(int32_t first, AM_VoiceGroupCallback group,
                                          vexa_bench::VoiceLanes<kVoices>& voices, AM_HostInfo& info) {
    vexa_bench::playVoiceTicks(first, group, voices, info);
}

// The envelope module for 16 voices in one-tick calls (as 16-frame host blocks make them), each
// voice on its own rows and running flags as the voice circuit's groups hold them, with the
// processor's render routine: voice by voice (second arg 0) or the voice-group routine four
// voices a call (1). First arg 0: every voice in a moving stage (long looping stages); 1: every
// voice held at its sustain. Items are voice-ticks.
void BM_EnvelopeVoices(benchmark::State& state) {
    const bool held = state.range(0) == 1, grouped = state.range(1) == 1;
    constexpr int32_t kModulator = 5;
    vexa_test::ModuleRig<AM_EnvelopeVexa> rig("ENV1: Env1", kVoices, kModulator);
    rig.engage();
    rig.setDefaults();
    if (held) {
        rig.set(5, 5.0f);  // a short decay into the sustain
    } else {
        rig.set(2, static_cast<float>(AM_EnvelopeSustainMode::kLoopA));
        for (int32_t parameter : {4, 5, 8, 9})  // Attack, Decay, Sustain2, Release
            rig.set(parameter, 60.0f);
        rig.set(7, -60.0f);  // Fall/Rise
    }
    rig.setActive(kModulator, true);
    vexa_bench::VoiceLanes<kVoices> voices(rig);
    for (int32_t v = 0; v < kVoices; ++v)
        rig.gate(v, 1, 0.5f + 0.02f * static_cast<float>(v), 40.0f + static_cast<float>(v));
    const AM_VoiceGroupCallback group =
        grouped ? rig.module->getVoiceGroupCallback(voices.records[0].callback) : nullptr;
    auto play = [&](int32_t first) { playEnvelopeVoices(first, group, voices, rig.info); };
    for (int32_t n = 0; n < 200; ++n)
        play(n & 3);  // the note starts, and the held voices reach their sustain
    vexa_bench::timeVoiceTicks(state, play, kVoices);
}
BENCHMARK(BM_EnvelopeVoices)->ArgsProduct({{0, 1}, {0, 1}});

// First arg 0: dry only (direct path); 1: with a send level (scratch path). Second arg: the
// frame loop, 0 plain, 1 SSE2, 2 AVX2 (skipped without AVX2).
void BM_VoiceMixer(benchmark::State& state) {
    const auto kernel = static_cast<AM_VoiceMixerCore::Kernel>(state.range(1));
    if (kernel == AM_VoiceMixerCore::Kernel::kAVX2 && !AM_Platform::cpuFeatures().avx2) {
        state.SkipWithError("no AVX2");
        return;
    }
    VoiceMixerSharedState shared;
    shared.volume[0] = 50;
    shared.pan[0] = 30;
    shared.modDepth[0] = 20;
    shared.send1 = state.range(0) == 1 ? 40.0f : 0.0f;
    alignas(16) std::array<float, kFrames> inL{}, inR{}, dryL{}, dryR{}, sendL{}, sendR{}, spareL{}, spareR{};
    std::array<float, kValues> vca{}, mod{};
    for (int k = 0; k < kValues; ++k) {
        vca[k] = 0.5f + 0.01f * k;
        mod[k] = 0.1f * k;
    }
    AM_VoiceMixerIO io;
    io.inputLeft = inL.data();
    io.inputRight = inR.data();
    io.dry[0] = dryL.data();
    io.dry[1] = dryR.data();
    io.send1[0] = sendL.data();
    io.send1[1] = sendR.data();
    io.send2[0] = spareL.data();
    io.send2[1] = spareR.data();
    io.vcaRow = vca.data();
    io.modRow = mod.data();
    io.vcaRunning = true;
    std::vector<VoiceMixerState> voices(kVoices);
    for (auto& v : voices)
        AM_VoiceMixerCore::gateEvent(v, 1);
    for (auto _ : state) {
        for (int v = 0; v < kVoices; ++v) {
            // The input a voice's oscillators and filter would have left.
            for (int f = 0; f < kFrames; ++f) {
                inL[f] = 0.001f * f;
                inR[f] = -0.001f * f;
            }
            AM_VoiceMixerCore::render(voices[v], shared, io, 0, kFrames / 16, kernel);
        }
        benchmark::DoNotOptimize(dryL.data());
        benchmark::ClobberMemory();
        dryL.fill(0.0f);
        dryR.fill(0.0f);
    }
    state.SetItemsProcessed(state.iterations() * kVoices * kFrames);
}
BENCHMARK(BM_VoiceMixer)->ArgsProduct({{0, 1}, {0, 1, 2}});

// Items are frames here: the master runs once per sub-block.
void BM_Master(benchmark::State& state) {
    MasterSharedState shared{0, 30.0f, 0.0f, 80.0f};
    MasterState master{1, 0, 0};
    alignas(16) std::array<float, kFrames> dryL{}, dryR{}, retL{}, retR{};
    for (auto _ : state) {
        retL.fill(0.1f);
        retR.fill(0.2f);
        AM_MasterCore::render(master, shared, dryL.data(), dryR.data(), retL.data(), retR.data(), 0, kFrames);
        benchmark::DoNotOptimize(dryL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Master);

}  // namespace

BENCHMARK_MAIN();
