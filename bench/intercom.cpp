// The message channel's store: what a post costs the audio thread, and a full post-and-collect
// round as the editor's timer does it.
#include <benchmark/benchmark.h>

#include "engine/messages/AM_InterComRing.h"

namespace {

void AudioThreadPost_Uncontended(benchmark::State& state) {
    AM_InterComRing ring;
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ring.queueMessageFromAudioThread("ViewMan", "COM_LATENCY_EMERGENCY", "reset"));
        if (++n == 32) {
            // Keep the ring from overflowing (which logs) without timing the collection.
            state.PauseTiming();
            ring.pollMessages([](const char*) {});
            n = 0;
            state.ResumeTiming();
        }
    }
}

void PostAndCollect(benchmark::State& state) {
    AM_InterComRing ring;
    const auto batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            ring.queueMessage("Preferences", "MIDI_ASSIGN_MAP_CHANGED", "12");
        benchmark::DoNotOptimize(ring.pollMessages([](const char* text) { benchmark::DoNotOptimize(text); }));
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

}  // namespace

BENCHMARK(AudioThreadPost_Uncontended);
BENCHMARK(PostAndCollect)->Arg(1)->Arg(16)->Arg(63);

BENCHMARK_MAIN();
