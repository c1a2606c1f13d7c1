// Loading presets whose script code is hostile (the table in instrument/HostilePresets.h) into
// the instrument with its starting sound, as a host hands over a preset: every load must end
// within one second, whatever the code does. The log lines one load writes are reported too.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/AM_Log.h"
#include "instrument/AM_OfflineRender.h"
#include "instrument/HostilePresets.h"

namespace {

struct Loaded {
    std::unique_ptr<AM_OfflineRender> offline = std::make_unique<AM_OfflineRender>();
    std::string sound;
    Loaded() {
        offline->engine().loadDefaultPreset(nullptr);
        int32_t size = 0;
        const char* text = offline->engine().getStateInfo(&size, 0, nullptr);
        sound.assign(text, static_cast<size_t>(size));
        sound = sound.substr(0, sound.find('\0'));
    }
};

Loaded& loaded() {
    static Loaded instance;
    return instance;
}

// The table, and one block as long as the largest text the reader takes allows.
std::vector<vexa_hostile_test::HostilePreset> table() {
    auto presets = vexa_hostile_test::hostilePresets(loaded().sound);
    presets.push_back({"60 MB of unknown characters in one block",
                       vexa_hostile_test::withCodeAfterVoiceSection(loaded().sound, "<? " + std::string(60000000, '~') + " ?>\n")});
    return presets;
}

void load(benchmark::State& state, size_t entry) {
    Loaded& l = loaded();
    const vexa_hostile_test::HostilePreset preset = table()[entry];
    int64_t accepted = 0, lines = 0;
    for (auto _ : state) {
        // Each load starts with the log's whole budget, so its own lines can be counted.
        state.PauseTiming();
        AM_STD::resetLogForTesting();
        state.ResumeTiming();
        accepted += l.offline->engine().setStateInfo(preset.text.data(), static_cast<int32_t>(preset.text.size()), 0);
        state.PauseTiming();
        lines += AM_STD::logMessageCount();
        state.ResumeTiming();
    }
    state.counters["log_lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
    if (accepted != state.iterations())
        state.SkipWithError("a hostile preset was refused: its parameter lines must still load");
}

const bool registered = [] {
    const auto presets = table();
    for (size_t e = 0; e < presets.size(); ++e)
        benchmark::RegisterBenchmark((std::string("HostilePreset/") + presets[e].what).c_str(),
                                     [e](benchmark::State& s) { load(s, e); })
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
