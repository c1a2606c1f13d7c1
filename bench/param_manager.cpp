// Cost of the parameter manager's two hot paths: setParam (immediate and smoothed) and the
// block routine with 0, 50 or every smoothed parameter gliding, with and without the XY meta
// cells active. The engine is a minimal tree: the parameter manager and one module of 512
// continuous parameters, half of them smoothed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/manager/AM_HostInfo.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_ObjectHost.h"

namespace {

// The benchmarks below use this size in their masks and arguments: half of it, 256, is the count
// of smoothed parameters, which is why they write i & 255 and pass 256 as the largest number of
// glides. A smaller value would send them past the end of the module.
constexpr int32_t kParams = 512;

class BenchModule : public AM_AudioObject {
public:
    // cells_ gets its full size before the body runs and infos_ is filled only here, so the
    // pointers handed out by the two getters stay valid for the module's life.
    BenchModule(AM_AudioMan* owner) : AM_AudioObject(owner, "VCF1: Filter1"), cells_(kParams, 0.0f) {
        parameterCount_ = kParams;
        for (int32_t i = 0; i < kParams; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "P%d", static_cast<int>(i));
            ParamInfo p(name, name, AM_ParamType::kContinuous, 0, 100, 0, "");
            // Even indices are smoothed and odd ones are not: P0, P2 to P510 glide, P1, P3 to P511
            // do not. The benchmarks rely on this when they address first + 2 * k or first + 1 + 2
            // * k.
            p.flags = (i % 2 == 0 ? AM_ParamFlag::kSmoothed : 0u) | AM_ParamFlag::kAutomatable;
            infos_.push_back(p);
        }
    }
    // The module asks for no room in the state block, since its values live in cells_.
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    const ParamInfo* getParameterInfo(int32_t i) override { return i >= 0 && i < kParams ? &infos_[static_cast<size_t>(i)] : nullptr; }
    void* getParameterPointer(int32_t i) override { return i >= 0 && i < kParams ? &cells_[static_cast<size_t>(i)] : nullptr; }

private:
    std::vector<ParamInfo> infos_;
    std::vector<float> cells_;
};

class BenchRoot : public AM_AudioObject {
public:
    explicit BenchRoot(AM_AudioMan* owner) : AM_AudioObject(owner, "main: Main Output") {}
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
};

class BenchEngine : public AM_ParaManServices {
public:
    // Builds the tree first, then asks it for counts and sizes by broadcast, then lays out the
    // state, and builds the registry last. Each step uses results of the one before: the layout
    // needs the block, the tables need the object count, and the registry receives info_ with the
    // object table already in it.
    BenchEngine() : host_(16) {
        setHost(&host_);
        root_ = new BenchRoot(this);
        root_->setHost(&host_);
        para = new AM_ParaMan(this, 8, 8, 0);
        root_->add(para);
        module = new BenchModule(this);
        root_->add(module);
        int32_t slots = 1, modulators = 1, circuits = 0;
        host_.broadcast(this, 0, AM_TreeMsg::kNumberValueSlots, 0, &slots);
        host_.broadcast(this, 0, AM_TreeMsg::kNumberModulators, 0, &modulators);
        host_.broadcast(this, 0, AM_TreeMsg::kNumberCircuits, 0, &circuits);
        info_.modulatorCount = modulators;
        const int32_t voice = root_->sumStateSize(), shared = root_->sumSharedStateSize();
        // The sizes are in bytes and the block is in 8-byte words. The division rounds down, and
        // the 4 extra words cover the remainder: 100 bytes give 12 + 4 = 16 words, or 128 bytes.
        block_.assign(static_cast<size_t>(voice + shared) / 8 + 4, 0);
        uint8_t* v = reinterpret_cast<uint8_t*>(block_.data());
        // The shared state follows the voice state directly in the same block.
        uint8_t* s = v + voice;
        root_->layoutState(v, s, &info_);
        // The objects are counted first because both tables are sized from that count before their
        // addresses are broadcast.
        int32_t objects = 0;
        host_.broadcast(this, 0, AM_TreeMsg::kNumberObjects, 0, &objects);
        table_.assign(static_cast<size_t>(objects), nullptr);
        host_.broadcast(this, 0, AM_TreeMsg::kObjectTable, 0, table_.data());
        // info_ keeps a bare pointer into table_, so table_ must not be resized after this.
        info_.objects = table_.data();
        info_.objectCount = objects;
        modules_.assign(static_cast<size_t>(objects), AM_ModuleEntry{});
        host_.broadcast(this, 0, AM_TreeMsg::kFillModuleTable, 0, modules_.data());
        para->buildParameterRegistry(&info_);
        first = module->getFirstParameterIndex();
    }
    // The tree goes while host_, info_ and the state block still exist, because members are
    // destroyed only after this body has run.
    ~BenchEngine() override {
        delete root_;
        setHost(nullptr);
    }

    AM_HostInfo* getHostInfo() override { return &info_; }
    // Writes arriving through the services take the smoothed path (last argument false), at the
    // same 44.1 kHz that the benchmarks pass.
    void setParameterValue(int32_t index, float value, int32_t) override { para->setParam(index, value, 44100.0f, false); }
    float getParameterValue(int32_t index) override { return para->getParamValue(index, false); }
    void notifyWrapper(int32_t, int32_t) override {}
    int32_t getParameterIndex(int32_t, int32_t) override { return -1; }
    AM_MwcRandom& getRandom() override { return random_; }
    void routingChanged(AM_CircuitObject*, int32_t, int32_t) override {}
    AM_ProductNames getProductNames() override { return {"OVRA", "VexaKT", "VexaKT"}; }
    int32_t getOutputChannelCount() override { return 2; }
    bool declaresModSources() override { return true; }
    const char* getHostName() override { return "bench"; }
    const char* getPluginAPI() override { return "VST3"; }
    bool hostIsBitwig() override { return false; }
    int32_t getEntryCount() override { return 64; }
    void setupParameters() override {}
    int32_t getNumModules() override { return static_cast<int32_t>(modules_.size()); }
    const AM_ModuleEntry* getModuleEntry(int32_t i) override {
        return i >= 0 && i < static_cast<int32_t>(modules_.size()) ? &modules_[static_cast<size_t>(i)] : nullptr;
    }
    const ParamInfo* findParameter(const char*, const char*) override { return nullptr; }
    void matrixChanged() override {}
    bool findAudioPreferenceValue(const char*, int32_t*) override { return false; }
    void removeMidiAssignsOfParameter(int32_t) override {}
    void setMidiLearnTarget(int32_t) override {}
    void addMidiLearnTarget(int32_t) override {}
    void deleteAllMidiAssigns() override {}
    float getChannelLevel(int32_t, int32_t) override { return 0.0f; }
    void setLevelRequestCounter(int32_t) override {}
    float* getEngineMeter(AM_EngineMeter) override { return nullptr; }

    AM_ParaMan* para = nullptr;
    BenchModule* module = nullptr;
    int32_t first = 0;

private:
    AM_ObjectHost host_;
    AM_HostInfo info_;
    BenchRoot* root_ = nullptr;
    std::vector<uint64_t> block_;
    std::vector<AM_AudioObject*> table_;
    std::vector<AM_ModuleEntry> modules_;
    AM_MwcRandom random_;
};

void BM_SetParamImmediate(benchmark::State& state) {
    BenchEngine engine;
    int32_t i = 0;
    float v = 0.0f;
    for (auto _ : state) {
        // The mask keeps the offset between 1 and 511 and always odd, so only parameters without
        // smoothing are written.
        engine.para->setParam(engine.first + 1 + 2 * (i++ & 255), v, 44100.0f, true);
        // The value runs 0, 0.5 to 99 and starts again, 199 steps in all, against 256 parameters.
        // A parameter therefore gets a different value on its next turn: the first one gets 0,
        // then 28.5 after 256 calls.
        v = v < 99.0f ? v + 0.5f : 0.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetParamImmediate);

void BM_SetParamSmoothed(benchmark::State& state) {
    BenchEngine engine;
    int32_t i = 0;
    float v = 0.0f;
    for (auto _ : state) {
        engine.para->setParam(engine.first + 2 * (i++ & 255), v, 44100.0f, false);
        v = v < 99.0f ? v + 0.5f : 0.0f;
        // i has already been advanced, so this holds after every 256th call, once each smoothed
        // parameter has one new request. The block is inside the timed loop, so its cost is spread
        // over those 256 calls.
        if ((i & 255) == 0)
            engine.para->processBlock();  // keeps the requests drained as the audio thread would
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetParamSmoothed);

// Arguments: running smoothings (0, 50 or all 256), XY meta cells active (0 or 1).
void BM_BlockRoutine(benchmark::State& state) {
    BenchEngine engine;
    AM_ParaMan& pm = *engine.para;
    const int32_t running = static_cast<int32_t>(state.range(0));
    if (state.range(1) != 0) {
        const int32_t xy = pm.getFirstParameterIndex();
        // Sets the first eight parameters to 50, then points 64 cells, three parameters apart, at
        // the odd parameters first + 1 to first + 127. These are not smoothed, so the cells and
        // the glides never share a target.
        for (int32_t row = 0; row < 8; ++row) {
            pm.setParam(xy + row, 50.0f, 44100.0f, true);
            for (int32_t col = 0; col < 8; ++col)
                pm.setParam(xy + 8 + 3 * (row * 8 + col), static_cast<float>(engine.first + 1 + 2 * (row * 8 + col)), 44100.0f, true);
        }
    }
    float target = 100.0f;
    auto retarget = [&] {
        for (int32_t k = 0; k < running; ++k)
            pm.setParam(engine.first + 2 * k, target, 44100.0f, false);
        // The cells start at 0, so the first call asks for 100, the next for 0, and so on: each
        // retarget asks for the full range.
        target = 100.0f - target;
    };
    retarget();
    int32_t blocks = 0;
    for (auto _ : state) {
        pm.processBlock();
        // New targets are set every 49 blocks with the clock stopped, so the setParam calls stay
        // out of the measured block time.
        if (++blocks == 49) {
            state.PauseTiming();
            retarget();
            blocks = 0;
            state.ResumeTiming();
        }
    }
    state.counters["smoothings"] = static_cast<double>(running);
}
// The pair {0, 0} is the base cost of a block; {0, 1} adds only the XY cells, and {256, 1}
// combines both loads.
BENCHMARK(BM_BlockRoutine)->Args({0, 0})->Args({50, 0})->Args({256, 0})->Args({0, 1})->Args({256, 1});

}  // namespace

BENCHMARK_MAIN();
