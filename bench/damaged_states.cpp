// Time to refuse a damaged state (or, for the long older author, to load it with its text cut):
// the instrument with its starting sound, each entry of the damaged-state table handed to
// setStateInfo as a host does. A refusal must take well under 50 ms, whatever the damage.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "instrument/AM_OfflineRender.h"
#include "plugin/DamagedStates.h"

namespace {

struct Loaded {
    std::unique_ptr<AM_OfflineRender> offline = std::make_unique<AM_OfflineRender>();
    std::string state;
    Loaded() {
        offline->engine().loadDefaultPreset(nullptr);
        int32_t size = 0;
        const char* text = offline->engine().getStateInfo(&size, 1, "#pgm=Bench");
        state.assign(text, static_cast<size_t>(size));
    }
};

Loaded& loaded() {
    static Loaded instance;
    return instance;
}

void load(benchmark::State& state, size_t entry) {
    Loaded& l = loaded();
    const vexa_damaged_test::DamagedState damaged = vexa_damaged_test::damagedStates(l.state)[entry];
    int64_t accepted = 0;
    for (auto _ : state) {
        accepted += l.offline->engine().setStateInfo(damaged.text.data(), static_cast<int32_t>(damaged.text.size()), 1);
    }
    if (accepted != (damaged.loads ? state.iterations() : 0))
        state.SkipWithError("a damaged state was loaded, or the long author was refused");
}

const bool registered = [] {
    const auto table = vexa_damaged_test::damagedStates(loaded().state);
    for (size_t e = 0; e < table.size(); ++e)
        benchmark::RegisterBenchmark((std::string("DamagedState/") + table[e].what).c_str(),
                                     [e](benchmark::State& s) { load(s, e); })
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
