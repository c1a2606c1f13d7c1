// Ardour's export of 60 s of the demo phrase through the built bundle, in each format: Ardour 7
// headless (its Lua session tool on the dummy back end) with a session built as the Ardour tests
// build theirs. The counter is the real-time factor of the export alone (seconds of music per
// second of wall time); Ardour's start-up and the session load are left out. No goal.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ardour/ArdourHost.h"
#include "instrument/AM_DemoPhrase.h"

namespace {

using namespace vexa_ardour_test;
namespace fs = std::filesystem;

constexpr double kSeconds = 60.0;

// The demo phrase's notes in beats at the session's 120 bpm, repeated to fill the minute.
std::vector<PhraseNote> demoMinute() {
    const AM_MidiFileContent phrase = AM_demoPhrase();
    std::vector<PhraseNote> notes;
    for (double offset = 0.0; offset < kSeconds; offset += phrase.lengthSeconds + 1.0)
        for (size_t i = 0; i < phrase.events.size(); ++i) {
            const AM_TimedMidi& on = phrase.events[i];
            if ((on.status & 0xF0) != 0x90 || on.data2 == 0)
                continue;
            for (size_t j = i + 1; j < phrase.events.size(); ++j) {
                const AM_TimedMidi& off = phrase.events[j];
                if ((off.status & 0xF0) == 0x80 && off.data1 == on.data1) {
                    if (offset + off.seconds < kSeconds)
                        notes.push_back({2.0 * (offset + on.seconds), 2.0 * (off.seconds - on.seconds), on.data1, on.data2});
                    break;
                }
            }
        }
    return notes;
}

void ArdourExport(benchmark::State& state, Format format) {
    char folder[] = "/tmp/vexa-bench-ardour-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        ArdourHost host(folder);
        if (!host.problem().empty()) {
            state.SkipWithError(host.problem().c_str());
        } else {
            const std::string session = std::string("minute-") + formatName(format);
            if (!host.createSession(session, format).finished || !host.addRegion(session, demoMinute(), 2.0 * kSeconds)) {
                state.SkipWithError("the session was not made");
            } else {
                double exported = 0.0;
                for (auto _ : state) {
                    const ArdourRun run = host.exportSession(session, kSeconds);
                    if (!run.exported || run.exportSeconds <= 0.0) {
                        state.SkipWithError("the export failed");
                        break;
                    }
                    state.SetIterationTime(run.exportSeconds);
                    exported += run.exportSeconds;
                }
                if (exported > 0.0)
                    state.counters["realtime_factor"] = kSeconds * static_cast<double>(state.iterations()) / exported;
            }
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace

BENCHMARK_CAPTURE(ArdourExport, vst3, Format::Vst3)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(ArdourExport, vst2, Format::Vst2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
