#pragma once
// The instrument's stereo reverb ("Rev1: Rev1") in the effects grid, with three algorithms: a
// parallel-comb reverb (mode 0, scalar and SSE2 routines), a ring of the same eight lines
// (mode 1) and a diffuser / saturating tank / six-line feedback network (mode 2, reachable only
// by writing 2 into the shared block, since the Mode parameter spans 0..1).
//
// All working data live in the engine state block: the parameter record in the shared slice,
// one ReplicaState per replica in the per-voice slice, and one tracked allocation of delay
// memory per replica that holds the rings of every line.
//
// Threads: construction, stateReady and the descriptors on the thread that builds the engine;
// getProcessCallback (and with it prepare) on whichever thread makes the grid re-select the
// routine; message 89 on the thread that loads a preset or restores a state. The render routines
// run on the thread that renders the grid. The reset request, the silence counter and the memory
// pointer are the only words that the other threads write while the render may run; they are
// accessed atomically.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "effects/dsp/AM_FxDsp.h"
#include "effects/dsp/AM_FxDspLanes.h"
#include "engine/objects/AM_AudioObject.h"

class AM_VRev : public AM_AudioObject {
public:
    static constexpr int32_t kParameterCount = 14;
    enum Param : int32_t {
        kMode = 0, kDry, kWet, kFB, kDamp, kSize, kSpd, kDpt, kDFB, kDSize, kEMix, kDMod, kDSpd, kPre
    };
    static constexpr int32_t kSleepThreshold = 200;
    static constexpr int32_t kModeNameCount = 10;
    static constexpr int32_t kMessageStateLoad = 89;

    // Delay memory: the rings of every line, in floats from the start of the block.
    static constexpr int32_t kLineCount = 27;  // numbered lines 0..26, besides the pre-delay
    static constexpr int32_t kPreLine = -1;    // the pre-delay's number in ringOffset / ringSize
    static constexpr uint32_t kLineRing = 8192;
    static constexpr uint32_t kPreRing = 32768;
    static constexpr uint32_t kSlackFloats = 64;
    static constexpr uint32_t kPreOffset = 131072;
    static constexpr uint32_t kMemoryFloats = kPreOffset + kPreRing + kSlackFloats;  // 163,904
    static constexpr uint32_t kMemoryBytes = kMemoryFloats * sizeof(float);         // 655,616
    // Lines 8..15 share the rings of lines 0..7 and lines 24..26 the ring of line 16; no routine
    // uses them, and only one routine runs at a time, clearing the memory when it changes.
    static constexpr uint32_t ringOffset(int32_t line) {
        if (line == kPreLine)
            return kPreOffset;
        if (line < 8)
            return kLineRing * static_cast<uint32_t>(line);
        if (line < 16)
            return kLineRing * static_cast<uint32_t>(line - 8);
        if (line < 24)
            return 65536 + kLineRing * static_cast<uint32_t>(line - 16);
        return 65536;
    }
    static constexpr uint32_t ringSize(int32_t line) { return line == kPreLine ? kPreRing : kLineRing; }
    // True when the ring of the line lies wholly inside the delay memory.
    static constexpr bool ringFits(int32_t line) {
        return line >= kPreLine && line < kLineCount && ringOffset(line) + ringSize(line) <= kMemoryFloats;
    }
    static constexpr bool layoutFits() {
        for (int32_t line = kPreLine; line < kLineCount; ++line)
            if (!ringFits(line))
                return false;
        return true;
    }

    // The shared parameter record: Mode as an int, the other values as floats in their own units.
    struct Params {
        int32_t mode = 0;
        float value[kParameterCount - 1] = {};  // value[index - 1] for Dry .. Pre
        int32_t sleepThreshold = 0;

        float get(Param p) const { return value[p - 1]; }
    };

    // What the comb routines make of the parameter record for a call (values in range, scaled,
    // and the damping pole), kept with the words it came from: the record's values 0..12 and
    // the sample period, as bits, then two zeros.
    struct CombSettings {
        float dry = 0, wet = 0, emix = 0, fb = 0, f = 0, size = 0, dsize = 0, d = 0, e = 0, dmod = 0, pre = 0;
        float pole = 0;
    };
    struct KeptCombSettings {
        uint32_t key[16] = {};
        CombSettings settings;
        int32_t valid = 0;  // cleared by stateReady; a reset makes the settings again
    };

    // The per-replica state. The 32 state words keep what a routine carries from call to call:
    // the comb routines the eight damping states in words 0..7, the mode-2 routine its input
    // low-pass (word 0), its tank low-passes (1, 2) and its network damping states (3..8).
    struct ReplicaState {
        int32_t resetRequest = 0;
        int32_t silenceCount = 0;
        float* memory = nullptr;
        AM_FxDsp::DelayLine pre;
        AM_FxDsp::DelayLine lines[kLineCount];
        float states[32] = {};
        float lfoPhase[2] = {};
        AM_FxDsp::Biquad bandPass[2];
        uint32_t transportStartsSeen = 0;  // the host's transport start the LFOs last started over at
        // Lines 0..7 and 16..23 side by side, as the eight-lane routines keep them from call to
        // call: while lanesHold is set they hold the words those lines hold, and the records of
        // those lines may be behind them (AM_VRevRender::settleLines brings them up). Only those
        // routines set it, after a set-up that packed them from the lines; any other routine
        // (once it settled the records) and stateReady clear it, and a reset settles the records
        // and packs them anew.
        AM_FxDsp::LineWords8 lanes[2];
        int32_t lanesHold = 0;
        // Set by the comb routines' block end once the pre-delay's words are as finishDelayBlock
        // left them (flushed); cleared by every set-up and by stateReady. While it is set, a call
        // whose pre-delay length holds sets the pre-delay up without flushing again.
        int32_t preHolds = 0;
        KeptCombSettings combSettings;
        // The memory prepare has just allocated and cleared, until the next awake call takes
        // its reset (takeReset forgets it, whatever the call): that reset need not clear the
        // rings again. Null after stateReady and while the memory may hold anything else.
        const float* clearedRings = nullptr;
    };

    AM_VRev(AM_AudioMan* owner, const char* name = "Rev1: Rev1");
    ~AM_VRev() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;
    int32_t getStateSize() override { return static_cast<int32_t>(sizeof(ReplicaState)); }
    int32_t getSharedStateSize() override { return static_cast<int32_t>(sizeof(Params)); }
    // Null for an index outside 0..13.
    const ParamInfo* getParameterInfo(int32_t index) override;
    // Index 0 offers "Reverb" and "MetalVerb" (returns 2); any other index returns 0.
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    // Runs prepare, then picks the routine for Mode and the render level.
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    // Gives every replica its delay memory (allocated once) and asks for a reset.
    void prepare() override;
    void stateReady(AM_HostInfo* hostInfo) override;

    // The process routines.
    static void renderReverb(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderReverbSSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                 AM_HostInfo* hostInfo);
    static void renderMetalVerb(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                AM_HostInfo* hostInfo);
    // The SSE2 comb reverb and the ring reverb with each set of eight lines in one vector, for
    // processors with AVX2: the same samples as renderReverbSSE2 and renderMetalVerb.
    static void renderReverbAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                 AM_HostInfo* hostInfo);
    static void renderMetalVerbAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                    AM_HostInfo* hostInfo);
    static void renderProVerbial(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                 AM_HostInfo* hostInfo);
    // The routine for a Mode value and a render level.
    static AM_ProcessCallback chooseRoutine(int32_t mode, int32_t processorLevel);

    // Gathers a line and its block tap into one lane (0..3) of a four-lane block.
    static void packLane(AM_FxDsp::DelayLanes4& lanes, const AM_FxDsp::DelayLine& line,
                         const AM_FxDsp::DelayTap& tap, int lane);
    // A band-pass of constant 0 dB peak gain centred at pitchToHz(*pitch); gain is not read and
    // rampRate is 0 for every caller.
    static void makeBandPass(const float* pitch, const float* q, float gain, AM_FxDsp::Biquad& bq,
                             const AM_HostInfo* hostInfo, int reset, float rampRate);

    // The mode names (ten entries of 32 characters).
    static const AM_ValueName* modeNames();
    // Reverb objects alive in the process.
    static int32_t liveCount() { return liveCount_.load(std::memory_order_relaxed); }

    Params* sharedParams() { return reinterpret_cast<Params*>(sharedState_); }
    // The state of a replica, or null before the layout or for a replica that does not exist.
    ReplicaState* replicaState(int32_t replica);

private:
    static std::atomic<int32_t> liveCount_;
};

static_assert(AM_VRev::kMemoryBytes == 655616);
static_assert(AM_VRev::layoutFits(), "every ring lies inside the delay memory");
