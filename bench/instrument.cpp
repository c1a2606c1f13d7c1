// The whole instrument at 48 kHz: microseconds per block and the real-time factor (how many
// times faster than real time a block renders) with 16 held voices, effects on, at host blocks
// of 16 to 512 frames (the engine renders sub-blocks of at most 64 frames either way). The
// starting sound (two four-voice stacks per voice) renders inline and on the voice workers; the
// same sound with eleven-voice stacks shows the heaviest oscillator load.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/voices/AM_VoiceCircuitMin.h"
#include "instrument/AM_OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;

struct Held {
    std::unique_ptr<AM_OfflineRender> offline = std::make_unique<AM_OfflineRender>();
    std::vector<float> left, right;

    Held(bool workers, int stack, int voices, int frames, float resolution = -1.0f) : left(frames), right(frames) {
        offline->setSampleRate(kRate);
        offline->engine().initPluginState();
        offline->settle();
        offline->setParameter("VCC", "MuCore", workers ? 1.0f : 0.0f);
        if (resolution > 0.0f) {
            offline->setParameter("OSC1", "Prec", resolution);
            offline->setParameter("OSC2", "Prec", resolution);
        }
        if (stack == 11) {
            offline->setParameter("OSC1", "Poly", 3.0f);
            offline->setParameter("OSC2", "Poly", 3.0f);
        }
        // A wide chord: 16 keys from C2 upwards in thirds and fourths.
        const std::array<int, 16> keys = {36, 40, 43, 48, 52, 55, 60, 64, 67, 72, 76, 79, 84, 88, 91, 96};
        for (int v = 0; v < voices; ++v)
            offline->noteOn(keys[static_cast<size_t>(v)], 100, 0);
        // Past the attacks and the effects' start, so that every voice and effect is running.
        for (int b = 0; b < static_cast<int>(kRate) / frames; ++b)
            block();
    }
    void block() { offline->renderBlock(left, right); }
};

void run(benchmark::State& state, bool workers, int stack, float resolution = -1.0f) {
    const int frames = static_cast<int>(state.range(1));
    Held held(workers, stack, static_cast<int>(state.range(0)), frames, resolution);
    for (auto _ : state) {
        held.block();
        benchmark::DoNotOptimize(held.left.data());
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["us/block"] = benchmark::Counter(blocks * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Audio seconds per second of rendering, and its inverse as the percent of one core that
    // real-time playing takes.
    state.counters["realtime"] = benchmark::Counter(blocks * frames / kRate, benchmark::Counter::kIsRate);
    state.counters["core%"] =
        benchmark::Counter(blocks * frames / kRate / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    auto* voices = dynamic_cast<AM_VoiceCircuitMin*>(held.offline->engine().getRoot()->findByShortName("VCC"));
    state.counters["workers"] = voices != nullptr && voices->lastBlockUsedWorkers() ? 1 : 0;
    state.counters["sounding"] = voices != nullptr ? __builtin_popcount(voices->getGatedVoices()) : 0;
    // Non-finite samples the output's sanitiser had to silence: a figure bought with a module
    // blowing up would show here.
    state.counters["replaced"] = static_cast<double>(held.offline->engine().getReplacedSamplesTotal());
}

// As a host calls: one block per block period of audio, so that idle workers fall asleep
// between blocks and the block pays for waking them. Only the render is timed.
void runPaced(benchmark::State& state, bool workers, int stack) {
    const int frames = static_cast<int>(state.range(1));
    Held held(workers, stack, static_cast<int>(state.range(0)), frames);
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * frames / kRate));
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next += period;
        const auto start = std::chrono::steady_clock::now();
        held.block();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(held.left.data());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        std::this_thread::sleep_until(next);
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["us/block"] = benchmark::Counter(blocks * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    auto* voices = dynamic_cast<AM_VoiceCircuitMin*>(held.offline->engine().getRoot()->findByShortName("VCC"));
    state.counters["workers"] = voices != nullptr && voices->lastBlockUsedWorkers() ? 1 : 0;
}

void BM_StartingSoundInline(benchmark::State& state) { run(state, false, 4); }
void BM_StartingSoundWorkers(benchmark::State& state) { run(state, true, 4); }
void BM_ElevenStackInline(benchmark::State& state) { run(state, false, 11); }
// The oscillators' wave update at its coarsest resolution (every 3000 frames instead of every
// 188): how much of the voice cost is the periodic rebuild of the waves.
void BM_StartingSoundCoarseWaveUpdates(benchmark::State& state) { run(state, false, 4, 1.0f); }
void BM_ElevenStackWorkers(benchmark::State& state) { run(state, true, 11); }
void BM_ElevenStackInlinePaced(benchmark::State& state) { runPaced(state, false, 11); }
void BM_ElevenStackWorkersPaced(benchmark::State& state) { runPaced(state, true, 11); }

}  // namespace

// Inline figures are per CPU second of the rendering thread (steady on a busy machine); the
// workers' figures are per wall-clock second, since their cost is spread over other threads.
// Arguments: held voices, frames per host block.
// No voice at all: what one host call costs before any voice (the fixed cost of a call).
BENCHMARK(BM_StartingSoundInline)->ArgsProduct({{0, 1, 16}, {16, 32, 64, 128, 512}});
BENCHMARK(BM_StartingSoundWorkers)->ArgsProduct({{16}, {16, 32, 64, 128, 512}})->UseRealTime();
BENCHMARK(BM_ElevenStackInline)->ArgsProduct({{16}, {64, 128, 512}});
BENCHMARK(BM_StartingSoundCoarseWaveUpdates)->Args({16, 64});
BENCHMARK(BM_ElevenStackWorkers)->ArgsProduct({{16}, {64, 128, 512}})->UseRealTime();
// Wall-clock time of the render alone, one block per block period.
BENCHMARK(BM_ElevenStackInlinePaced)->ArgsProduct({{16}, {64, 128, 512}})->UseManualTime()->Iterations(1000);
BENCHMARK(BM_ElevenStackWorkersPaced)->ArgsProduct({{16}, {64, 128, 512}})->UseManualTime()->Iterations(1000);

BENCHMARK_MAIN();
