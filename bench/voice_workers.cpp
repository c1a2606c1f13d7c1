// What handing a sub-block of 16 voices to the voice workers and waiting for them costs,
// against rendering the same 16 voices inline on the audio thread, for voice loads from
// trivial to realistic. The load is the number of passes of a four-pole filter over a 64-frame
// sub-block per voice; one pass costs about a microsecond per voice on a current x86-64 core,
// and a full voice of the instrument (two wavetable oscillators, an oversampled filter, two
// envelopes, two LFOs) lies at a few passes. Load 0 is the hand-over alone. The crossover is
// the smallest load at which the workers' time per sub-block falls below the inline time.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <thread>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/voices/AM_MainLoopCircuit.h"
#include "engine/voices/AM_VoiceCircuitMin.h"
#include "engine/voices/AM_VoiceWorkers.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_ObjectHost.h"
#include "platform/AM_Thread.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 64;

struct Voices {
    int load = 0;
    alignas(64) std::array<std::array<float, kFrames>, AM_VoiceWorkers::kSlots> out{};
    // One cache line per voice, as the voices' own states are apart in the engine.
    struct alignas(64) Filter {
        std::array<float, 4> s{};
        // Renders of this voice on a thread other than the benchmark's.
        int64_t onWorkers = 0;
    };
    std::array<Filter, AM_VoiceWorkers::kSlots> state{};
    std::thread::id caller = std::this_thread::get_id();

    void render(int32_t v) {
        std::array<float, kFrames>& o = out[static_cast<size_t>(v)];
        Filter& filter = state[static_cast<size_t>(v)];
        std::array<float, 4>& s = filter.s;
        if (std::this_thread::get_id() != caller)
            ++filter.onWorkers;
        const float c = 0.1f + 0.01f * static_cast<float>(v);
        for (int pass = 0; pass < load; ++pass)
            for (int f = 0; f < kFrames; ++f) {
                const float x = pass == 0 ? std::sin(0.05f * static_cast<float>(f + v)) : o[static_cast<size_t>(f)];
                s[0] += c * (x - s[0]);
                s[1] += c * (s[0] - s[1]);
                s[2] += c * (s[1] - s[2]);
                s[3] += c * (s[2] - s[3]);
                o[static_cast<size_t>(f)] = s[3];
            }
        if (load == 0)
            o[0] = static_cast<float>(v);
    }
    static void job(void* context, int32_t slot) { static_cast<Voices*>(context)->render(slot); }
};

void BM_InlineSubBlock(benchmark::State& state) {
    AM_Platform::ScopedFlushDenormals flush;
    Voices voices;
    voices.load = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int32_t v = 0; v < AM_VoiceWorkers::kSlots; ++v)
            voices.render(v);
        benchmark::DoNotOptimize(voices.out);
    }
    state.counters["voices/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * AM_VoiceWorkers::kSlots, benchmark::Counter::kIsRate);
}

void BM_WorkersSubBlock(benchmark::State& state) {
    AM_Platform::ScopedFlushDenormals flush;
    Voices voices;
    voices.load = static_cast<int>(state.range(0));
    AM_VoiceWorkers workers(&Voices::job, &voices);
    workers.start();
    for (auto _ : state) {
        workers.setAllIdle();
        for (int32_t v = 0; v < AM_VoiceWorkers::kSlots; ++v)
            workers.post(v, [] {});
        workers.waitAll();
        benchmark::DoNotOptimize(voices.out);
    }
    // How much of the work the workers took: near 0 the figure is the audio thread rendering
    // alone (workers asleep or without a core), not the hand-off.
    int64_t onWorkers = 0;
    for (const Voices::Filter& f : voices.state)
        onWorkers += f.onWorkers;
    state.counters["on workers"] =
        static_cast<double>(onWorkers) / (static_cast<double>(state.iterations()) * AM_VoiceWorkers::kSlots);
    state.counters["voices/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * AM_VoiceWorkers::kSlots, benchmark::Counter::kIsRate);
}

// The same through the voice circuit itself: 16 sounding voices of one module that runs the
// filter passes on its own voice's state, rendered inline or with MultiCore on. This adds what
// the circuit does around each job (the private copy of the per-block record and the
// modulation rows, clearing and mixing the private buses).
class LoadModule : public AM_AudioObject {
public:
    LoadModule(AM_AudioMan* owner, int load) : AM_AudioObject(owner, "OSC1: Oscillator1"), load_(load) {
        useCount_ = 1;
    }
    // More than a cache line, so that no two voices' filter states share one (the instrument's
    // voice states are kilobytes long).
    int32_t getStateSize() override { return 64; }
    int32_t getSharedStateSize() override { return 16; }
    bool usesParameterCopy() override { return false; }
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        auto* s = reinterpret_cast<float*>(record->state);
        float* out = h->channelBuffers + 64 * record->outputChannel;
        const float c = 0.1f + 0.01f * static_cast<float>(record->modulationLane);
        for (int pass = 0; pass < load_; ++pass)
            for (int f = 16 * *p; f < 16 * (*p + *q); ++f) {
                const float x = pass == 0 ? std::sin(0.05f * static_cast<float>(f)) : out[f];
                s[0] += c * (x - s[0]);
                s[1] += c * (s[0] - s[1]);
                s[2] += c * (s[1] - s[2]);
                s[3] += c * (s[2] - s[3]);
                out[f] = s[3];
            }
    }

private:
    int load_;
};

class BenchEngine : public AM_AudioMan {
public:
    BenchEngine(int load, bool multiCore) : host_(64) {
        setHost(&host_);
        buses_.assign(64 * 16, 0.0f);
        rows_.assign(16 * 48, 0.0f);
        info_.sampleRate = 48000.0f;
        info_.samplePeriod = 1.0f / 48000.0f;
        info_.channelBuffers = buses_.data();
        info_.scratchBuffers = buses_.data();
        info_.modulationValues = rows_.data();
        info_.modulationRowCount = 48;
        main_ = new AM_MainLoopCircuit(this, 16);
        main_->setHost(&host_);
        vc_ = new AM_VoiceCircuitMin(this);
        vc_->useCompactParameters();
        vc_->useConstantSource(false);
        vc_->setTuningMaster(nullptr);
        main_->add(vc_);
        auto* module = new LoadModule(this, load);
        module->setChannelOffsets(0, 0);
        vc_->add(module);
        int32_t slots = 1, modulators = 1, circuits = 0;
        host_.broadcast(this, 0, AM_TreeMsg::kNumberValueSlots, 0, &slots);
        host_.broadcast(this, 0, AM_TreeMsg::kNumberModulators, 0, &modulators);
        host_.broadcast(this, 0, AM_TreeMsg::kNumberCircuits, 0, &circuits);
        info_.modulatorCount = modulators;
        const int32_t voiceArena = main_->sumStateSize();
        const int32_t sharedArena = main_->sumSharedStateSize();
        block_ = static_cast<uint8_t*>(AM_ALLOC(voiceArena + sharedArena + 16));
        std::memset(block_, 0, static_cast<size_t>(voiceArena + sharedArena + 16));
        auto* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_) + 15) & ~uintptr_t{15});
        uint8_t* voiceCursor = start;
        uint8_t* sharedCursor = start + voiceArena;
        main_->layoutState(voiceCursor, sharedCursor, &info_);
        main_->collectMidiChain(&midi_);
        main_->collectGateChain(&gate_);
        info_.gateChainHead = &gate_;
        record_.module = main_;
        record_.state = main_->getChannelState(0);
        record_.shared = main_->getSharedState();
        record_.callback = main_->getProcessCallback(&info_);
        main_->refreshTreeCallbacks();
        main_->prepareTree();
        vc_->voiceBlock()->multiCore = multiCore ? 1 : 0;
        vc_->voiceBlock()->voices = 2;
        int32_t at = vc_->ownParameterBase();
        vc_->parameterChanged(&at, nullptr, nullptr);
        render();
        vc_->serviceWorkers();
        for (int k = 0; k < 16; ++k)
            midi_.receiveEvent(0, 0, static_cast<float>(40 + 2 * k), 100.0f, 0);
        for (int i = 0; i < 4; ++i)
            render();
    }
    ~BenchEngine() override {
        delete main_;
        AM_FREE(block_);
        setHost(nullptr);
    }
    void render() {
        int32_t p = 0, q = 4;
        record_.callback(&p, &q, &record_, &info_);
    }
    AM_VoiceCircuitMin* circuit() const { return vc_; }

    AM_HostInfo* getHostInfo() override { return &info_; }
    void setParameterValue(int32_t, float, int32_t) override {}
    float getParameterValue(int32_t) override { return 0.0f; }
    void notifyWrapper(int32_t, int32_t) override {}
    int32_t getParameterIndex(int32_t, int32_t) override { return -1; }
    AM_MwcRandom& getRandom() override { return random_; }
    void routingChanged(AM_CircuitObject*, int32_t, int32_t) override {}

private:
    AM_ObjectHost host_;
    AM_HostInfo info_;
    AM_MidiEventChain midi_;
    AM_GateEventChain gate_;
    AM_ModuleRecord record_;
    AM_MwcRandom random_;
    AM_MainLoopCircuit* main_ = nullptr;
    AM_VoiceCircuitMin* vc_ = nullptr;
    uint8_t* block_ = nullptr;
    std::vector<float> buses_, rows_;
};

void BM_CircuitSubBlock(benchmark::State& state) {
    AM_Platform::ScopedFlushDenormals flush;
    const bool multiCore = state.range(1) != 0;
    BenchEngine engine(static_cast<int>(state.range(0)), multiCore);
    for (auto _ : state)
        engine.render();
    if (engine.circuit()->lastBlockUsedWorkers() != multiCore)
        state.SkipWithError("the circuit did not render as asked");
    state.SetLabel(multiCore ? "MultiCore" : "inline");
}

}  // namespace

BENCHMARK(BM_CircuitSubBlock)
    ->ArgsProduct({{0, 1, 2, 4, 8, 16, 64}, {0, 1}})
    ->UseRealTime();
BENCHMARK(BM_InlineSubBlock)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Arg(16)->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK(BM_WorkersSubBlock)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Arg(16)->Arg(64)->Arg(256)->UseRealTime();

BENCHMARK_MAIN();
