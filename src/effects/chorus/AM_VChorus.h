#pragma once
// The instrument's stereo modulation effect ("ModFX1: ModFX1" in the effects grid): four
// modulated delay voices as a chorus or as allpass combs ("Phorus"), or two swept four-stage
// allpass chains ("Phaser"), behind a shelving EQ on the wet feed and on the dry signal and a
// DC-blocking output high-pass. Falls asleep after a run of silent calls.
//
// The Chorus and Phorus routines come in a scalar and an SSE2 form (the four voices side by
// side), chosen by the render level; both give the same samples.
//
// Threads: construction, descriptors, stateReady, prepare and getProcessCallback run on the
// thread that builds or prepares the engine; the render routines on the thread that renders the
// effects grid. prepare may run while the grid renders: it only raises the reset request and
// wakes the module (and, before the first render, publishes the delay memory), which the next
// render call honours. Parameter values are read once per render call without locks.
#include <cstdint>
#include <vector>

#include "effects/dsp/AM_FxDsp.h"
#include "effects/dsp/AM_FxDspLanes.h"
#include "engine/objects/AM_AudioObject.h"

class AM_VChorus : public AM_AudioObject {
public:
    static constexpr int32_t kParameterCount = 17;
    static constexpr int32_t kLineCount = 4;
    static constexpr uint32_t kRingFloats = 8192;
    static constexpr uint32_t kMemoryBytes = kLineCount * kRingFloats * sizeof(float);  // 131072
    static constexpr int32_t kSleepCalls = 300;

    enum Mode : int32_t { kChorus = 0, kPhorus = 1, kPhaser = 2 };

    // The shared state: the parameter values in their own units, then the sleep threshold.
    struct Params {
        int32_t Mode = 0;
        float Cent = 0, Sped = 0, PhOff = 0, Dpth = 0, FeeB = 0, Mix = 0, LCut = 0, HCut = 0, Quad = 0, Qphs = 0,
              Leq = 0, Heq = 0;
        float Q1 = 0, Q2 = 0;
        int32_t EQon = 0;
        int32_t sleepThreshold = 0;
    };

    // The state of one replica (one in the effects grid).
    struct ReplicaState {
        int32_t resetRequest;  // non-zero: the next render call starts from cleared lines and filters
        int32_t silenceCount;  // consecutive calls that ended on a silent frame
        float* memory;         // the four rings, kMemoryBytes; null until prepare
        AM_FxDsp::DelayLine lines[kLineCount];
        float lfoPhase;  // 0 <= phase < 1
        AM_FxDsp::Biquad lowCut, lowBoost, highCut, highBoost, quadLowPass1, quadLowPass2;
        // Per chain (left, right): input and output memory of the four allpass stages, then the
        // chain output of the previous frame that the feedback takes.
        float phaser[32];
        float outputHP[4];  // previous input and output, left then right
        int32_t missingReported;  // the missing memory was reported once
        // The EQ's inputs (Low and High Cut, Mix, both boosts, the sample period) when its six
        // filters' coefficients were last made, valid when eqMade is non-zero: the same inputs
        // make the same coefficients, so a call whose inputs hold keeps them.
        float eqMadeFrom[6];
        int32_t eqMade;
        uint32_t transportStartsSeen;  // the host's transport start the LFO phase last started over at
        // The four lines side by side, as the SSE2 and AVX chorus and phorus keep them from call
        // to call: while lanesHold is set they hold the words the lines hold. Only those routines
        // set it, after a set-up that packed them from the lines; the other routines, a block
        // ended line by line and stateReady clear it, and a reset packs them anew.
        AM_FxDsp::LineWords4 laneWords;
        int32_t lanesHold;
    };

    explicit AM_VChorus(AM_AudioMan* owner, const char* name = "ModFX1: ModFX1");
    ~AM_VChorus() override;

    int32_t getStateSize() override { return static_cast<int32_t>(sizeof(ReplicaState)); }
    int32_t getSharedStateSize() override { return static_cast<int32_t>(sizeof(Params)); }
    // Null outside 0..16.
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    // The module offers no complex-parameter data.
    void* getParameterData(int32_t index) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    // Gives every replica its delay memory (once) and requests a reset of every replica.
    void prepare() override;
    void stateReady(AM_HostInfo* hostInfo) override;
    // A gate-on requests a reset of that voice's replica.
    void processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                      AM_HostInfo* hostInfo) override;
    using AM_AudioObject::processEvent;

    static void renderChorus(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPhorus(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPhaser(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    // The same as renderChorus and renderPhorus with the four voices in SSE2 lanes; chosen at
    // processor level 3. The phaser has two lines and no vector routine.
    static void renderChorusSSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPhorusSSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    // The same in AVX (VEX) encoding, which takes fewer instructions: the same samples; chosen at
    // processor level 3 where the processor has AVX.
    static void renderChorusAVX(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPhorusAVX(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);

    Params* params() const { return reinterpret_cast<Params*>(sharedState_); }
    // Replica k's state, or null before the state is laid out or outside the replicas.
    ReplicaState* replica(int32_t k) const;
    int32_t replicaTotal() const { return replicaCount_ > 0 ? replicaCount_ : 1; }

private:
    // Delay memory by replica, kept by the object so that a new state layout reuses it and the
    // destructor frees it whatever became of the state block.
    std::vector<float*> memory_;
};
