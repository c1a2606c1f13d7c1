// Cost of saving and loading the complete state as text: writeBinaryState (setting text, records
// and the encoded section) and readSetting of that state (lines, decode, every parameter set),
// for an instrument of the product's size: the parameter manager and 16 modules of 40
// parameters each (stepped with and without value names, continuous, source selectors and one
// 256-byte block per module).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/params/ParaManFixture.h"
#include "engine/presets/AM_PresetText.h"

namespace {

using vexa_params_test::ParamsEngine;
using vexa_params_test::ParamsModule;
using vexa_params_test::param;

// Builds one synthetic instrument, then times turning its whole state into text and reading that
// text back. BenchModule supplies the value names, BenchInstrument fills the engine with modules
// and gives them values, and instrument() hands the same object to both benchmarks. Writing
// serialises the state on every pass; reading serialises it once before the timing starts and then
// parses that one text repeatedly into the same engine.
class BenchModule : public ParamsModule {
public:
    using ParamsModule::ParamsModule;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override {
        // Static because the caller keeps a pointer to the table after this call returns.
        static const AM_ValueName kNames[4] = {"Off", "Low", "Mid", "High"};
        *names = index % 8 == 1 ? kNames : nullptr;
        return index % 8 == 1 ? 4 : 0;
    }
};

struct BenchInstrument {
    // Members are destroyed in reverse order, so the text object goes before the engine it was
    // built on.
    ParamsEngine engine;
    std::vector<BenchModule*> modules;
    std::unique_ptr<AM_PresetText> text;

    // The modules are added first, then the engine is engaged, then values are written. The value
    // formula cycles through -1.5, 0.5, 2.5, -0.5 and 1.5 for p = 0 to 4, so it never passes zero.
    BenchInstrument() {
        for (int m = 0; m < 16; ++m) {
            std::vector<ParamInfo> params;
            for (int p = 0; p < 40; ++p) {
                char name[8];
                std::snprintf(name, sizeof(name), "P%d", p);
                // Has to be tested first: 39 % 4 is 3, so the block would otherwise become a
                // stepped parameter.
                if (p == 39)
                    params.push_back(param(name, AM_ParamType::kComplexRaw, 0, 256, 0));
                else if (p % 8 == 1)
                    params.push_back(param(name, AM_ParamType::kStepped, 0, 3, 0, 0x4000));
                else if (p % 8 == 2)
                    params.push_back(param(name, AM_ParamType::kStepped, 0, 0, 0, AM_ParamFlag::kModSourceSelector));
                else if (p % 4 == 3)
                    params.push_back(param(name, AM_ParamType::kStepped, -24, 24, 0));
                else
                    params.push_back(param(name, AM_ParamType::kContinuous, -100, 100, 0));
            }
            char moduleName[32];
            std::snprintf(moduleName, sizeof(moduleName), "M%d: Module %d", m + 1, m + 1);
            auto* module = new BenchModule(&engine, moduleName, std::move(params), m < 4 ? 2 : 0);
            engine.root()->add(module);
            modules.push_back(module);
        }
        engine.engage();
        text = std::make_unique<AM_PresetText>(*engine.para, engine, nullptr);
        // Values that are not the defaults, and blocks of typical content (mostly zeros, some curve).
        for (BenchModule* module : modules)
            for (int32_t p = 0; p < 39; ++p)
                engine.para->setParam(engine.global(module, p), static_cast<float>((p * 7) % 5) - 1.5f, 44100.0f, true);
        std::vector<uint8_t> block(256, 0);
        // The ramp wraps at a byte: i = 51 gives 255, i = 52 gives 260, stored as 4. The other 192
        // bytes stay zero.
        for (size_t i = 0; i < 64; ++i)
            block[i] = static_cast<uint8_t>(i * 5);
        for (BenchModule* module : modules)
            engine.para->setParameterValueComplex(engine.global(module, 39), block.data(), 256);
    }
};

BenchInstrument& instrument() {
    // Built on the first call and kept, so repeated runs of either benchmark don't pay for the
    // setup again.
    static BenchInstrument inst;
    return inst;
}

void BM_WriteState(benchmark::State& state) {
    BenchInstrument& inst = instrument();
    int32_t size = 0;
    for (auto _ : state) {
        const char* data = inst.text->writeBinaryState(&size, "#pgm=Bench");
        benchmark::DoNotOptimize(data);
    }
    state.counters["state_bytes"] = size;
    // Uses the size of the last write for all passes.
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_WriteState)->Unit(benchmark::kMicrosecond);

void BM_ReadState(benchmark::State& state) {
    BenchInstrument& inst = instrument();
    int32_t size = 0;
    const char* data = inst.text->writeBinaryState(&size, "#pgm=Bench");
    // The loop parses its own copy, so its input doesn't depend on the writer's buffer.
    const std::string copy(data, static_cast<size_t>(size));
    for (auto _ : state) {
        const bool ok = inst.text->readSetting(copy.data(), size, AM_PresetText::kCompleteState);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["state_bytes"] = size;
    state.counters["parameters"] = inst.engine.para->getNumAllParameters();
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ReadState)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
