// The render ways of the audio manager side by side with an empty tree (the parameter manager
// and the message channel only): the 16-frame FIFO against whole ticks, stereo and six channels
// per bus, and the multi-bus render. Figures are per host block and per frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "foundation/AM_Log.h"

namespace {

enum Mode : int64_t { kFifo = 0, kWholeTicks = 1, kSurroundFifo = 2, kSurroundWholeTicks = 3, kMultiBus = 4 };

class EmptyProduct : public AM_ParaManServices {
public:
    EmptyProduct(int32_t channels, int32_t buses) : AM_ParaManServices(nullptr, 14) {
        std::strcpy(processDescription.folderName, "VexaKT");
        processDescription.channelsPerBus = channels;
        processDescription.outputBusses = buses;
        setTimerThreadEnabled(false);
    }
};

void renderModes(benchmark::State& state) {
    AM_STD::setLogTap([](void*, std::string_view, bool) {}, nullptr);
    const auto mode = static_cast<Mode>(state.range(0));
    const int32_t frames = static_cast<int32_t>(state.range(1));
    const bool surround = mode == kSurroundFifo || mode == kSurroundWholeTicks;
    const int32_t channels = surround ? 6 : 2;
    EmptyProduct engine(channels, mode == kMultiBus ? 2 : 1);
    engine.engage();
    if (mode == kWholeTicks || mode == kSurroundWholeTicks)
        engine.setPreference("BaseLatencyBuffer16", "NO");
    AM_HostInfo* h = engine.getHostInfo();
    h->sampleRate = 48000.0f;
    h->sampleRateD = 48000.0;
    h->samplePeriodD = 1.0 / 48000.0;
    h->sampleRateInt = 48000;
    std::array<std::vector<float>, 6> out, in;
    for (int32_t c = 0; c < channels; ++c) {
        out[static_cast<size_t>(c)].assign(static_cast<size_t>(frames), 0.0f);
        in[static_cast<size_t>(c)].assign(static_cast<size_t>(frames), 0.25f);
        h->outputs[c] = out[static_cast<size_t>(c)].data();
        h->inputs[c] = in[static_cast<size_t>(c)].data();
    }
    h->framesInBlock = frames;
    for (auto _ : state) {
        engine.render();
        benchmark::DoNotOptimize(out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if ((mode == kWholeTicks || mode == kSurroundWholeTicks) && engine.getOption(1) != 0)
        state.SkipWithError("the block fell back to the FIFO");
    AM_STD::setLogTap(nullptr, nullptr);
}

}  // namespace

// mode: 0 FIFO, 1 whole ticks, 2 six-channel FIFO, 3 six channels in whole ticks, 4 two buses.
BENCHMARK(renderModes)->ArgsProduct({{kFifo, kWholeTicks, kSurroundFifo, kSurroundWholeTicks, kMultiBus}, {64, 512}})
    ->ArgNames({"mode", "frames"});

BENCHMARK_MAIN();
