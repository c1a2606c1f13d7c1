// Cost of the data graphs: one buffer update of an oscilloscope graph in the trail modes glow,
// fire and wind at 512 x 256 (GUI scale 1 and 2, so 1024 x 512 device pixels), the spectrum's
// data computation across 1000 pixels, and a multi data graph of 10 series of 2000 points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_IParameterProvider.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "views/AM_View_DataGraph.h"
#include "views/AM_View_MultiDataGraph.h"

namespace {

// One module of raw records.
class Engine : public AM_IParameterProvider {
public:
    // Describes one module and a raw parameter for each name and size pair. The size in bytes is
    // passed as the parameter's maximum, and the engine holds no data itself.
    explicit Engine(const std::vector<std::pair<std::string, float>>& records) {
        AM_ModuleEntry entry;
        std::snprintf(entry.shortName, sizeof(entry.shortName), "%s", "Scope");
        entry.objectIndex = 0;
        modules.push_back(entry);
        for (const auto& [name, bytes] : records) {
            ParamInfo info(name.c_str(), name.c_str(), AM_ParamType::kComplexRaw, 0, bytes, 0, "");
            // Taken before the push, so the id equals the position the entry is about to get and
            // getParamInfo can use it as an index.
            info.ParamID = int32_t(params.size());
            info.ownerIndex = 0;
            params.push_back(info);
        }
    }
    const ParamInfo* getParamInfo(int32_t index, bool) override {
        return index >= 0 && size_t(index) < params.size() ? &params[size_t(index)] : nullptr;
    }
    int32_t getNumParameters(bool) override { return int32_t(params.size()); }
    int32_t getNumAllParameters() override { return int32_t(params.size()); }
    int32_t getNumModules() override { return 1; }
    const AM_ModuleEntry* findModule(const char*) override { return &modules[0]; }
    const AM_ModuleEntry* getModule(int32_t index) override { return index == 0 ? &modules[0] : nullptr; }
    // Single values are not modelled: reading gives 0 and writing does nothing. The graphs get
    // their data from Records.
    float getParameterValue(int32_t, bool) override { return 0.0f; }
    void setParameterValue(int32_t, float, int32_t) override {}

    std::vector<ParamInfo> params;
    std::vector<AM_ModuleEntry> modules;
};

// Holds the bytes that the graphs read. It starts empty, so getValueRecord gives null and size 0
// until a benchmark fills the record for that id.
class Records : public AM_View_Interface {
public:
    explicit Records(Engine& engine) : AM_View_Interface(&engine) {}
    void* getValueRecord(int32_t id, size_t& size) override {
        auto r = records.find(id);
        size = r != records.end() ? r->second.size() : 0;
        return size > 0 ? r->second.data() : nullptr;
    }
    std::map<int32_t, std::vector<uint8_t>> records;
};

// The interface needs the engine and the view manager needs the interface, so the members must
// stay declared in this order. The scale is set in the constructor, before a graph is created.
struct Stage {
    explicit Stage(const std::vector<std::pair<std::string, float>>& params, float scale = 1.0f)
        : engine(params), vi(engine), viewMan(&vi) {
        vi.attachViewMan(&viewMan);
        viewMan.setGuiScale(scale);
    }
    Engine engine;
    Records vi;
    AM_ViewMan viewMan;
    AM_Colour value{"Bench", 0x60E0FFFFu};
};

void trailUpdate(benchmark::State& state) {
    const int32_t mode = int32_t(state.range(0));
    const float scale = float(state.range(1));
    Stage stage({{"Scope", 512}}, scale);
    AM_View_DataGraph graph(&stage.viewMan, AM_Rect{0, 0, 512, 256});
    graph.connectParameterPort(AM_View_DataGraph::kOscilloscope, stage.engine.getParamInfo(0, false));
    graph.setColour(&stage.value, AM_View_DataGraph::kValueColour);
    // The mode is static, shared by all graphs of this class and kept after the benchmark ends, so
    // each run sets its own.
    AM_View_DataGraph::setGraphMode(mode);
    // References into a std::map stay valid when other ids are added, so this one can be kept for
    // the whole benchmark.
    std::vector<uint8_t>& r = stage.vi.records[0];
    r.resize(512);
    int32_t frame = 0;
    for (auto _ : state) {
        // A new wave is written before each update, and its cost is part of the measured time. The
        // values run from 28 to 228, so they fit a byte, and the phase moves by 0.4 per frame so
        // that successive frames differ.
        for (int32_t k = 0; k < 512; ++k)
            r[size_t(k)] = uint8_t(128 + 100 * std::sin(float(k) * 0.03f + float(frame) * 0.4f));
        ++frame;
        graph.updateBuffer();
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(AM_View_DataGraph::modeName(mode)) + " " + std::to_string(int32_t(512 * scale)) + " x " +
                   std::to_string(int32_t(256 * scale)));
}

void spectrumData(benchmark::State& state) {
    Stage stage({{"Spec", 8200}});
    AM_View_DataGraph graph(&stage.viewMan, AM_Rect{0, 0, 1000, 200});
    graph.connectParameterPort(AM_View_DataGraph::kPlainSpectrum, stage.engine.getParamInfo(0, false));
    std::vector<uint8_t>& r = stage.vi.records[0];
    r.assign(8200, 0);
    const int32_t n = 2048;
    const float rate = 48000.0f;
    // The record starts with the count 2048 and the rate. The floats follow from byte 8, and 8 + 4
    // * 2048 gives the 8200 bytes. The loop starts at float 3, byte 12, so the first value stays
    // zero.
    std::memcpy(r.data(), &n, 4);
    std::memcpy(r.data() + 4, &rate, 4);
    for (int32_t k = 3; k < 2050; ++k) {
        const float v = 100.0f + 50.0f * std::sin(float(k));
        std::memcpy(r.data() + 4 * k, &v, 4);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(graph.computeData());
        benchmark::ClobberMemory();
    }
    state.SetLabel("1000 px");
}

void multiGraph(benchmark::State& state) {
    // The limit of 4194304 bytes is a power of two and so exact as a float. The record built below
    // needs far less: 52 + 320 + 160000 = 160372 bytes.
    Stage stage({{"Data", float(1 << 22)}});
    AM_View_MultiDataGraph graph(&stage.viewMan, AM_Rect{0, 0, 600, 300});
    graph.connectParameterPort(AM_View_MultiDataGraph::kRenderData, stage.engine.getParamInfo(0, false));
    // The graph gets raw pointers, and holding each colour in a unique_ptr keeps its address fixed
    // while the vector grows.
    std::vector<std::unique_ptr<AM_Colour>> colours;
    for (int32_t c = 0; c < 10; ++c) {
        colours.push_back(std::make_unique<AM_Colour>("Bench", 0x4080C0FFu + uint32_t(c) * 0x10100000u));
        graph.setColour(colours.back().get(), c);
    }
    AM_View_MultiDataGraph::setGraphMode(1);
    constexpr int32_t kSeries = 10, kPoints = 2000;
    std::vector<uint8_t>& r = stage.vi.records[0];
    r.assign(size_t(52 + 32 * kSeries + 8 * kSeries * kPoints), 0);
    // Copies a value to a byte offset, and the type of the argument decides how many bytes are
    // written. The int32_t casts below matter: a size_t would write eight bytes on a 64-bit build
    // and run over the next field.
    const auto put = [&r](size_t at, auto v) { std::memcpy(r.data() + at, &v, sizeof(v)); };
    put(4, kSeries), put(8, int32_t(52)), put(12, int32_t(32));
    r[44] = 1;
    // Byte offset of the first point, just after the ten series headers: 52 + 320 = 372. It runs
    // on through all series without being reset, so their points lie one after another.
    size_t points = 52 + 32 * kSeries;
    for (int32_t s = 0; s < kSeries; ++s) {
        const size_t at = 52 + 32 * size_t(s);
        // The offset of the points counts from the series' own header, not from the start of the
        // record. Series 0 stores 372 - 52 = 320, and series 1 stores 16372 - 84 = 16288.
        put(at + 4, int32_t(points - at)), put(at + 12, kPoints), put(at + 20, s), put(at + 24, int32_t(0));
        r[at + 16] = 1;
        for (int32_t i = 0; i < kPoints; ++i, points += 8)
            put(points, float(i) / kPoints), put(points + 4, 0.5f + 0.4f * std::sin(float(i) * 0.01f + float(s)));
    }
    int32_t version = 0;
    for (auto _ : state) {
        // Raises the number at byte 48 before each render, so no two renders see the same record
        // although the points stay unchanged.
        put(48, ++version);
        graph.render();
        benchmark::ClobberMemory();
    }
    state.SetLabel("10 series x 2000 points");
}

}  // namespace

// Each pair is the trail mode and the GUI scale: modes 2, 3 and 4, first at scale 1 and then at
// scale 2, which has four times the pixels.
BENCHMARK(trailUpdate)->Args({2, 1})->Args({3, 1})->Args({4, 1})->Args({2, 2})->Args({3, 2})->Args({4, 2})->Unit(benchmark::kMicrosecond);
BENCHMARK(spectrumData)->Unit(benchmark::kMicrosecond);
BENCHMARK(multiGraph)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
