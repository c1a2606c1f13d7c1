// The instrument through the built plug-in library, as a host playing live calls it: the library
// loaded, the instrument made through its VST 3 factory (or its VST 2.4 entry), set up in
// real-time mode at 48 kHz and fed 16 held notes of the starting sound at host blocks of 16 to
// 512 frames. Reported per second of audio: the rendering thread's CPU time in process() as the
// percent of one core (the adapter's event conversion, parameter flush and output included), and
// the same without any note (the fixed cost of a call). With the voices on the workers the
// figure is the call's elapsed time instead, since the workers' share runs on other threads. The
// first second, with the attacks and the effects' start, is not counted. The clock's own cost
// inside each timed call is measured before the render and taken off: the thread CPU clock is a
// system call, about 1 µs a pair of readings on a virtual machine, which at 16 frames a call
// would otherwise count as a third of a percent of a core (the counter clock_us shows it).
// Under a tool that presents a processor of its own (valgrind's has neither AVX-VNNI nor
// AVX-512), the render routines are those of that processor: the oscillator stacks then read the
// wave table by loads. VEXA_FAST_GATHER=1 measures the gather forms a newer processor plays.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "instrument/VexaKT.h"
#include "plugin/VST2TestHost.h"
#include "vexakt-render/Vst3Host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr double kSeconds = 4.0, kWarmUpSeconds = 1.0;
constexpr int kKeys[16] = {36, 40, 43, 48, 52, 55, 60, 64, 67, 72, 76, 79, 84, 88, 91, 96};

// The starting sound with its voices rendered on the voice workers.
std::string startingSoundOnWorkers() {
    std::string text(VexaKT::builtInPreset(1));
    const size_t at = text.find("\nMuCore=0\n");
    if (at != std::string::npos)
        text[at + 8] = '1';
    return text;
}

int64_t clockNanoseconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// What a timed call's two readings of the clock add to its time: the median interval between
// back-to-back readings, on the thread and clock that time the calls.
int64_t readingCost(clockid_t clock) {
    std::vector<int64_t> gaps(2001);
    for (int64_t& gap : gaps) {
        const int64_t start = clockNanoseconds(clock);
        gap = clockNanoseconds(clock) - start;
    }
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<ptrdiff_t>(gaps.size() / 2), gaps.end());
    return gaps[gaps.size() / 2];
}

// Sums the calls after the warm-up, less the clock's cost in each, into core% and us/call.
struct Tally {
    double counted = 0.0, audio = 0.0, clock = 0.0;
    int64_t renders = 0;
    void add(const std::vector<int64_t>& times, int block, int64_t readings) {
        const size_t skip = std::min(static_cast<size_t>(kWarmUpSeconds * kRate / block), times.size());
        const auto calls = static_cast<int64_t>(times.size() - skip);
        const int64_t sum = std::accumulate(times.begin() + static_cast<ptrdiff_t>(skip), times.end(), int64_t{0});
        counted += 1e-9 * static_cast<double>(std::max<int64_t>(sum - calls * readings, 0));
        audio += static_cast<double>(calls) * block / kRate;
        clock += 1e-3 * static_cast<double>(readings);
        ++renders;
    }
    void report(benchmark::State& state, int block) const {
        state.counters["core%"] = audio > 0.0 ? 100.0 * counted / audio : 0.0;
        state.counters["us/call"] = audio > 0.0 ? 1e6 * counted / (audio * kRate / block) : 0.0;
        state.counters["clock_us"] = renders > 0 ? clock / static_cast<double>(renders) : 0.0;
    }
};

void runVst3(benchmark::State& state, bool workers) {
    const int voices = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    Vst3RenderRequest request;
    request.library = VEXA_VST3_LIBRARY;
    request.sampleRate = kRate;
    request.blockSize = block;
    request.frames = static_cast<int64_t>(kSeconds * kRate);
    request.realtime = true;
    request.wallClock = workers;
    if (workers)
        request.presetText = startingSoundOnWorkers();
    for (int v = 0; v < voices; ++v)
        request.messages.push_back({0, 0x90, static_cast<uint8_t>(kKeys[v]), 100});
    Tally tally;
    for (auto _ : state) {
        std::vector<int64_t> times;
        times.reserve(static_cast<size_t>(request.frames / block + 1));
        request.processNanoseconds = &times;
        const int64_t readings = readingCost(workers ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID);
        std::vector<float> left, right;
        std::string error;
        if (!renderThroughVst3(request, left, right, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        tally.add(times, block, readings);
    }
    tally.report(state, block);
}

// Through the VST 2.4 entry of the same library: processReplacing with the notes sent once
// through processEvents, no transport.
void runVst2(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    Tally tally;
    for (auto _ : state) {
        vst2_test::TestHost host;
        AEffect* effect = host.start(static_cast<float>(kRate), block);
        if (effect == nullptr) {
            state.SkipWithError("the library made no VST 2.4 instance");
            return;
        }
        std::vector<vst2_test::TestHost::Midi> notes;
        for (int v = 0; v < voices; ++v)
            notes.push_back({0x90, static_cast<uint8_t>(kKeys[v]), 100, 0});
        vst2_test::TestHost::sendMidi(effect, notes);
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        float* outputs[2] = {left.data(), right.data()};
        const auto calls = static_cast<size_t>(kSeconds * kRate / block);
        std::vector<int64_t> times;
        times.reserve(calls);
        const int64_t readings = readingCost(CLOCK_THREAD_CPUTIME_ID);
        for (size_t c = 0; c < calls; ++c) {
            const int64_t start = clockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
            effect->processReplacing(effect, nullptr, outputs, block);
            times.push_back(clockNanoseconds(CLOCK_THREAD_CPUTIME_ID) - start);
        }
        benchmark::DoNotOptimize(left.data());
        tally.add(times, block, readings);
    }
    tally.report(state, block);
}

void BM_Vst3StartingSoundInline(benchmark::State& state) { runVst3(state, false); }
void BM_Vst3StartingSoundWorkers(benchmark::State& state) { runVst3(state, true); }
void BM_Vst2StartingSoundInline(benchmark::State& state) { runVst2(state); }

}  // namespace

// Arguments: held voices, frames per host block. The time per iteration is a whole 4 s render
// (loading, setting up and the warm-up included); core% and us/call are the figures, over all
// iterations (raise --benchmark_min_time for more renders). Inline, the voices also go by the
// four that the voice circuit renders side by side: a call's cost before any voice, with the first
// voice (which wakes the effects), and with each further group of four.
BENCHMARK(BM_Vst3StartingSoundInline)
    ->ArgsProduct({{0, 1, 4, 8, 16}, {16, 32, 64, 128, 512}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vst3StartingSoundWorkers)->ArgsProduct({{16}, {16, 32, 64, 128, 512}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vst2StartingSoundInline)->ArgsProduct({{0, 16}, {16, 32, 64, 128, 512}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
