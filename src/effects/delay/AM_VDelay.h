#pragma once
// The instrument's stereo echo ("Delay1: Delay1" in the effects grid): four delay lines of up to
// 131069 samples whose lengths are tempo divisions (or one second) times a ratio, with damping,
// a DC-blocking high-pass, cross-feed between partner lines and a feedback gain defined as decay
// per second, in four routings ("stereo 2", "multitap 4", "dubby 2+2", "serial 2"). Reading a
// preset (tree message 89) empties the echo memory on the next block. Falls asleep after a long
// run of calls with silent taps.
//
// Threads: construction, descriptors, stateReady, prepare and getProcessCallback run on the
// thread that builds or prepares the engine; the render routines on the thread that renders the
// effects grid. Message 89 may arrive on the thread that loads a preset while the grid renders:
// it only raises the reset request (and publishes the memory if there was none), which the next
// render call honours. Parameter values are read once per render call without locks.
#include <cstdint>
#include <vector>

#include "effects/dsp/AM_FxDsp.h"
#include "effects/dsp/AM_FxDspLanes.h"
#include "engine/objects/AM_AudioObject.h"

class AM_VDelay : public AM_AudioObject {
public:
    static constexpr int32_t kParameterCount = 19;
    static constexpr int32_t kLineCount = 4;
    static constexpr uint32_t kRingFloats = 131072;
    static constexpr uint32_t kMemoryBytes = kLineCount * kRingFloats * sizeof(float);  // 2097152
    static constexpr int32_t kSleepCalls = 48000;
    static constexpr int32_t kSyncNameCount = 18;
    static constexpr int32_t kMessagePresetRead = 89;

    enum Mode : int32_t { kStereo2 = 0, kMultitap4 = 1, kDubby2 = 2, kSerial2 = 3 };

    // The shared state: the 19 parameter values in table order, then the sleep threshold.
    struct Params {
        int32_t Mode = 0;
        float Mix = 0, FB = 0, CB = 0, LP = 0, HP = 0, Drv = 0;
        int32_t Sync[4] = {};
        float T[4] = {};    // ratios in percent
        float Pan[4] = {};  // -100 .. 100
        int32_t sleepThreshold = 0;
    };

    // What a render call works out from the parameters, the tempo and the sample period before
    // its frame loop: each line's time and ratio, feedback gain and panning, and the damping.
    struct Settings {
        float ms[kLineCount], factor[kLineCount], G[kLineCount];
        float panL[kLineCount], panR[kLineCount], pan[kLineCount];
        float c = 0, c1 = 0;
        int32_t finite = 0;  // every word above finite
    };
    // The inputs the settings are made from, word for word: the routing, Feedback, Lowpass,
    // the four syncs, ratios and pans, the tempo (two words) and the sample period.
    static constexpr int32_t kSettingsInputWords = 18;

    // The state of one replica (one in the effects grid).
    struct ReplicaState {
        int32_t resetRequest;  // non-zero: the next render call empties the lines and filters
        int32_t silenceCount;  // consecutive calls whose last frame had silent taps
        float* memory;         // the four rings, kMemoryBytes; null until prepare
        AM_FxDsp::DelayLine lines[kLineCount];
        float lp[kLineCount];     // damping low-pass states
        int32_t missingReported;  // the missing memory was reported once
        // The settings of the last call and the inputs they were made from, valid when
        // settingsMade is non-zero: a call whose inputs hold keeps them.
        Settings settings;
        uint32_t settingsFrom[kSettingsInputWords];
        int32_t settingsMade;
        // The lines side by side, as the SSE2 and AVX "stereo 2" and "multitap 4" keep them from
        // call to call (lane k holds line k % lanesHold): while lanesHold is 2 or 4 they hold the
        // words those lines hold, and a routine with that many lines sets them up there. Only
        // those routines set it, after a set-up that packed them from the lines; the other
        // routines, a block ended line by line and stateReady clear it, and a reset packs them
        // anew.
        AM_FxDsp::LineWords4 laneWords;
        int32_t lanesHold;
        // The memory whose rings hold nothing but +0, as a scan of the whole block found them
        // (or prepare laid the lines over the block, clearing it) and the quiet calls since then kept them; null once
        // any other call may have written them (every call but a quiet one forgets it, after
        // its reset if it has one), and after stateReady. A quiet call is
        // one of the vector "stereo 2" or "multitap 4" whose input and line words are all +0
        // on such rings: its frame loop would write +0 over +0 and give +0, so it only moves
        // the lines on. quietScanWait: calls to let pass before a failed scan is tried again.
        const float* zeroRings;
        int32_t quietScanWait;
        // The scan goes over the block a slice a call (kQuietScanFloats), so that no call
        // reads the whole block: the first scannedFloats of scanRings were +0 when they were
        // scanned, and every call since then wrote +0 alone (a call that may have written
        // anything else starts the scan again from the block's start).
        const float* scanRings;
        uint32_t scannedFloats;
    };
    // Calls with silent taps before a call may be quiet, the calls between two scans of the
    // rings that found something other than +0, and the floats one call scans (16 KB: the
    // block in 128 calls).
    static constexpr int32_t kQuietAfterCalls = 16;
    static constexpr int32_t kQuietScanEvery = 2048;
    static constexpr uint32_t kQuietScanFloats = 4096;

    // Quarter notes per note of each sync value 0..16; -1 stands for one second.
    static const double kNotesPerQuarter[17];

    explicit AM_VDelay(AM_AudioMan* owner, const char* name = "Delay1: Delay1");
    ~AM_VDelay() override;

    // Message 89 (a preset is being read) prepares the module first, so that its echoes do not
    // carry over into the new sound.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;
    int32_t getStateSize() override { return static_cast<int32_t>(sizeof(ReplicaState)); }
    int32_t getSharedStateSize() override { return static_cast<int32_t>(sizeof(Params)); }
    // Null outside 0..18.
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    // Gives every replica its delay memory (once) and requests a reset of every replica.
    void prepare() override;
    void stateReady(AM_HostInfo* hostInfo) override;
    // A gate-on requests a reset of that voice's replica.
    void processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                      AM_HostInfo* hostInfo) override;
    using AM_AudioObject::processEvent;

    static void renderStereo2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    // "stereo 2" with its two lines in SSE2 lanes; chosen at processor level 3, the same samples.
    static void renderStereo2SSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                  AM_HostInfo* hostInfo);
    static void renderMultitap4(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    // "multitap 4" with its four lines in SSE2 lanes; chosen at processor level 3, the same samples.
    static void renderMultitap4SSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                    AM_HostInfo* hostInfo);
    // The two SSE2 routines in AVX (VEX) encoding, which takes fewer instructions: the same
    // samples; chosen at processor level 3 where the processor has AVX.
    static void renderStereo2AVX(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                 AM_HostInfo* hostInfo);
    static void renderMultitap4AVX(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                   AM_HostInfo* hostInfo);
    static void renderDubby2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderSerial2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);

    // The length of a line in milliseconds before its ratio: one second for a negative sync
    // value, else the note length at the tempo (120 beats per minute when the host gives none).
    static double syncMilliseconds(int32_t sync, double tempo);
    // The feedback gain of one pass through a line of t seconds at feedback amount a (0..1):
    // the loop loses a^3 per second of delay, whatever the delay time.
    static float feedbackGain(float a, float seconds);

    Params* params() const { return reinterpret_cast<Params*>(sharedState_); }
    ReplicaState* replica(int32_t k) const;
    int32_t replicaTotal() const { return replicaCount_ > 0 ? replicaCount_ : 1; }

private:
    // Delay memory by replica, kept by the object so that a new state layout reuses it and the
    // destructor frees it whatever became of the state block.
    std::vector<float*> memory_;
};
