// The AAX stereo algorithm callback on one instance: one host block of a held chord, and the
// bypassed block, each with its MIDI pass and transport queries.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "instrument/VexaKT.h"
#include "plugin/aax/AM_AAX_Algorithm.h"
#include "plugin/aax/AM_AAX_Parameters.h"

namespace {

// Times an AAX audio callback by standing in for its host. The runner sets up a real parameters
// object, takes the engine pointer from it, queues notes, then wires stack buffers and a fake MIDI
// node into a context that the timed loop passes to the callback repeatedly. The fake transport
// reports playing at 120 bpm in 4/4, yet its position stays at zero, so every block sees the same
// transport answers.
class Transport : public AAX_ITransport {
public:
    // The comma operator stores the value first and then yields AAX_SUCCESS as the result.
    AAX_Result GetCurrentTempo(double* t) const override { return *t = 120.0, AAX_SUCCESS; }
    AAX_Result GetCurrentMeter(int32_t* n, int32_t* d) const override { return *n = 4, *d = 4, AAX_SUCCESS; }
    AAX_Result IsTransportPlaying(bool* p) const override { return *p = true, AAX_SUCCESS; }
    AAX_Result GetCurrentTickPosition(int64_t* t) const override { return *t = 0, AAX_SUCCESS; }
    AAX_Result GetCurrentLoopPosition(bool* l, int64_t* s, int64_t* e) const override {
        return *l = false, *s = 0, *e = 0, AAX_SUCCESS;
    }
    AAX_Result GetCurrentNativeSampleLocation(int64_t* s) const override { return *s = 0, AAX_SUCCESS; }
    AAX_Result GetBarBeatPosition(int32_t* b, int32_t* beat, int64_t* t, int64_t) const override {
        return *b = 1, *beat = 1, *t = 0, AAX_SUCCESS;
    }
    AAX_Result GetTicksPerQuarter(uint32_t* t) const override { return *t = 960, AAX_SUCCESS; }
};

// One node can serve as input, output and transport because posted packets are dropped, so output
// never feeds back into the stream.
class Node : public AAX_IMIDINode {
public:
    AAX_CMidiStream* GetNodeBuffer() override { return &stream; }
    AAX_Result PostMIDIPacket(AAX_CMidiPacket*) override { return AAX_SUCCESS; }
    AAX_ITransport* GetTransport() override { return &transport; }
    AAX_CMidiStream stream;
    Transport transport;
};

// The context keeps the address of this by-value parameter, which stays valid for the whole loop.
void runBlocks(benchmark::State& state, int32_t bypass) {
    constexpr int32_t kFrames = 256;
    AM_AAX_Parameters effect(plugInDefinitions().front());
    effect.Initialize(nullptr, nullptr);
    AM_AudioMan* engine = nullptr;
    // Fills in the engine pointer, so it must come after Initialize and before the first use of
    // engine.
    effect.ResetFieldData(AM_AAX_Field::kPrivateData, &engine, sizeof engine);
    // The notes are sent once, at frame 0 with velocity 100, and no note-off follows.
    for (int key : {48, 55, 60, 64, 67})
        engine->processEvent(0, 0, static_cast<float>(key), 100.0f, 0);

    std::vector<float> in[2] = {std::vector<float>(kFrames, 0.0f), std::vector<float>(kFrames, 0.0f)};
    std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    int32_t frames = kFrames, sideChain = 0;
    Node midi;
    AM_AAX_AlgorithmContext context;
    context.bypass = &bypass;
    context.midiIn = &midi;
    context.midiOut = &midi;
    context.transport = &midi;
    context.engine = &engine;
    context.inputs = inputs;
    context.outputs = outputs;
    context.bufferLength = &frames;
    context.sideChain = &sideChain;
    // The callback takes a begin and end pointer, so one element with instances + 1 as the end
    // means one instance.
    void* instances[] = {&context};

    for (auto _ : state) {
        AM_AAX_AlgorithmProcessStereo(instances, instances + 1);
        benchmark::DoNotOptimize(out[0].data());
    }
    // Items are frames: 1,000 iterations count as 256,000.
    state.SetItemsProcessed(state.iterations() * kFrames);
    effect.Uninitialize();
}

void BM_AaxStereoBlockChord(benchmark::State& state) { runBlocks(state, 0); }
void BM_AaxStereoBlockBypassed(benchmark::State& state) { runBlocks(state, 1); }

}  // namespace

BENCHMARK(BM_AaxStereoBlockChord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AaxStereoBlockBypassed)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
