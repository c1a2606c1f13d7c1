#pragma once
// The voice-group benchmarks' voices: a module's voices in one-tick calls (as 16-frame host blocks
// make them), each voice on its own rows and running flags as the voice circuit's groups hold
// them, rendered by the module's process routine voice by voice or by its group routine.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_ModuleRecord.h"

namespace vexa_bench {

// The voices of a module rig (vexa_test::ModuleRig) as lanes: each voice's record, and rows and
// running flags of its own, copies of the rig's.
template <size_t kVoices>
struct VoiceLanes {
    template <class Rig>
    explicit VoiceLanes(Rig& rig) : rows(kVoices, rig.rows), flags(kVoices, rig.flags) {
        for (size_t v = 0; v < kVoices; ++v) {
            records[v] = rig.record(static_cast<int32_t>(v));
            lanes[v] = AM_VoiceLane{&records[v], rig.buses.data(), rows[v].data(), rig.kRows, flags[v].data()};
        }
    }
    VoiceLanes(const VoiceLanes&) = delete;
    VoiceLanes& operator=(const VoiceLanes&) = delete;

    std::vector<std::vector<float>> rows;
    std::vector<std::vector<int32_t>> flags;
    std::array<AM_ModuleRecord, kVoices> records;
    std::array<AM_VoiceLane, kVoices> lanes;
};

// One tick of every voice: by the group routine (if any) four lanes a call, or by each lane's
// render routine on a per-block record with the lane's rows and flags. Out of line, so that a
// profile finds the calls.
template <size_t kVoices>
[[gnu::noinline]] void playVoiceTicks(int32_t first, AM_VoiceGroupCallback group, VoiceLanes<kVoices>& voices,
                                      AM_HostInfo& info) {
    int32_t ticks = 1;
    if (group != nullptr) {
        for (size_t k = 0; k < kVoices; k += 4)
            group(first, ticks, voices.lanes.data() + k, 4, &info);
        return;
    }
    for (size_t v = 0; v < kVoices; ++v) {
        info.modulationValues = voices.lanes[v].rows;
        info.rowFlags = voices.lanes[v].flags;
        int32_t p = first;
        voices.records[v].callback(&p, &ticks, &voices.records[v], &info);
    }
}

// The timed loop: play(first) once an iteration, first moving through a sub-block's four ticks.
// Items are voice-ticks.
template <class Play>
void timeVoiceTicks(benchmark::State& state, Play&& play, size_t voices) {
    int32_t first = 0;
    for (auto _ : state) {
        play(first);
        first = (first + 1) & 3;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(voices));
}

}  // namespace vexa_bench
