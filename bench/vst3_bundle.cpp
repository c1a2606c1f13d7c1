// The instrument through the built VST 3 bundle, as a host playing live calls it: the library
// loaded, the instrument made through its factory, set up in real-time mode at 48 kHz and fed
// 16 held notes of the starting sound at host blocks of 16 to 512 frames, the voices rendered
// inline as the starting sound has them. Reported per second of audio: the rendering thread's CPU time in process() as the
// percent of one core (the adapter's event conversion, parameter flush and output included), and
// the same without any note (the fixed cost of a call). The first second, with the attacks and
// the effects' start, is not counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "vexakt-render/Vst3Host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr double kSeconds = 4.0, kWarmUpSeconds = 1.0;

void run(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    Vst3RenderRequest request;
    request.library = VEXA_VST3_LIBRARY;
    request.sampleRate = kRate;
    request.blockSize = block;
    request.frames = static_cast<int64_t>(kSeconds * kRate);
    request.realtime = true;
    const int keys[16] = {36, 40, 43, 48, 52, 55, 60, 64, 67, 72, 76, 79, 84, 88, 91, 96};
    for (int v = 0; v < voices; ++v)
        request.messages.push_back({0, 0x90, static_cast<uint8_t>(keys[v]), 100});
    double counted = 0.0, audio = 0.0;
    for (auto _ : state) {
        std::vector<int64_t> times;
        request.processNanoseconds = &times;
        std::vector<float> left, right;
        std::string error;
        if (!renderThroughVst3(request, left, right, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const size_t skip = static_cast<size_t>(kWarmUpSeconds * kRate / block);
        counted += 1e-9 * static_cast<double>(std::accumulate(times.begin() + static_cast<ptrdiff_t>(std::min(skip, times.size())), times.end(), int64_t{0}));
        audio += static_cast<double>(times.size() - std::min(skip, times.size())) * block / kRate;
    }
    state.counters["core%"] = audio > 0.0 ? 100.0 * counted / audio : 0.0;
    state.counters["us/call"] = audio > 0.0 ? 1e6 * counted / (audio * kRate / block) : 0.0;
}

void BM_Vst3StartingSoundInline(benchmark::State& state) { run(state); }

}  // namespace

// Arguments: held voices, frames per host block. The time per iteration is a whole 4 s render
// (loading, setting up and the warm-up included); core% and us/call are the figures, over all
// iterations (raise --benchmark_min_time for more renders).
BENCHMARK(BM_Vst3StartingSoundInline)->ArgsProduct({{0, 16}, {16, 32, 64, 128, 512}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
