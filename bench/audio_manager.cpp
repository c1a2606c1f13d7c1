// Render overhead of the audio manager with an empty tree (the parameter manager and the message
// channel only): the event queue (swap, sort, duplicate check, dispatch, carry-over), the
// 16-frame FIFO with its sub-blocks, sanitising, the gain ramp, meters and the fade step, per
// host block length. Figures are per block and per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "foundation/AM_Log.h"

namespace {

class EmptyProduct : public AM_ParaManServices {
public:
    EmptyProduct() : AM_ParaManServices(nullptr, 14) {
        std::strcpy(processDescription.folderName, "VexaKT");
        setTimerThreadEnabled(false);
    }
};

void renderBlocks(benchmark::State& state) {
    AM_STD::setLogTap([](void*, std::string_view, bool) {}, nullptr);
    const int32_t frames = static_cast<int32_t>(state.range(0));
    const int32_t events = static_cast<int32_t>(state.range(1));
    EmptyProduct engine;
    engine.engage();
    AM_HostInfo* h = engine.getHostInfo();
    h->sampleRate = 48000.0f;
    h->sampleRateD = 48000.0;
    h->samplePeriodD = 1.0 / 48000.0;
    h->sampleRateInt = 48000;
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    std::vector<float> inL(static_cast<size_t>(frames), 0.25f), inR(static_cast<size_t>(frames), -0.25f);
    h->framesInBlock = frames;
    h->outputs[0] = left.data();
    h->outputs[1] = right.data();
    h->inputs[0] = inL.data();
    h->inputs[1] = inR.data();
    int32_t key = 36;
    for (auto _ : state) {
        for (int32_t e = 0; e < events; ++e) {
            const int32_t t = (e * 37) % frames;
            engine.processEvent(0, 0, static_cast<float>(key), e % 2 == 0 ? 100.0f : 0.0f, t);
            key = 36 + (key + 5) % 48;
        }
        engine.render();
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    AM_STD::setLogTap(nullptr, nullptr);
}

}  // namespace

BENCHMARK(renderBlocks)
    ->ArgsProduct({{1, 16, 32, 64, 100, 128, 256, 512, 1024, 4096}, {0, 8}})
    ->ArgNames({"frames", "events"});

BENCHMARK_MAIN();
