#pragma once
// The voice's noise generator ("Noise1: Noise1"): adds white, pink, digital or crackle noise to
// its input pair, as one stream at the pan position (mono) or two independent streams spread by
// a width (poly). A low-pass and, for white and pink noise, a high-pass shape the noise; for the
// digital and crackle types the two filter controls set the event rate and density. The note's
// key and velocity scale the level through the key/velocity zones.
//
// Threads: construction, descriptors, stateReady and prepare on the thread that builds the
// engine; parameter changes without locks on whichever thread sets them; gate events on the
// audio thread; the render routines on the audio thread or a voice worker, one voice per call
// (a group routine: its voices one after the other).
// The engine's shared generators of the poly routines are atomics, safe from any thread.
#include <atomic>
#include <cstdint>

#include "engine/objects/AM_AudioObject.h"

namespace AM_Noise {

enum Type : int32_t { kWhite = 0, kPink, kDigital, kCrackles };

enum Param : int32_t {
    kType = 0, kF1, kF1Src, kF1Dpt, kF2, kF2Src, kF2Dpt, kKVsc, kVol, kVolSc, kVolDt, kPan, kPanSc, kPanDt,
    kPoly, kPolW,
    kParameterCount
};

inline constexpr int32_t kPinkRows = 11;

struct SharedState {
    int32_t type;
    float f1;
    int32_t f1Source;
    float f1Depth;
    float f2;
    int32_t f2Source;
    float f2Depth;
    uint8_t keyVelZones[16];
    float volume;
    int32_t volumeSource;
    float volumeDepth;
    float pan;
    int32_t panSource;
    float panDepth;
    int32_t poly;
    float width;
};

struct Stream {
    float lowPass;
    float previousLowPass;
    float highPass;
    float rows[kPinkRows];
    float rowSum;
    float pulse;
};

struct VoiceState {
    int32_t restart;
    uint32_t randomA;
    uint32_t randomB;
    Stream stream[2];
    uint8_t rowCounter;
    float clockPhase;
    float zoneGain;
    float previousGain[4];  // mono: left, right; poly: stream 1 left, right, stream 2 left, right
};

// The default zones: every level 127, so the zone gain is 1 for every key and velocity.
inline constexpr uint32_t kDefaultZoneWords[4] = {0x00455152u, 0x7F7F7F7Fu, 0x3F407E7Fu, 0x7F7F7F7Fu};

// The four generators the poly routines of all voices of an engine share (s = 1664525 s +
// 1013904223), words of the engine's AM_InstanceRandom.
enum SharedGenerator : int32_t { kWhite1 = 0, kWhite2, kPinkPoly, kCracklePoly };
inline constexpr uint32_t kSharedSeeds[4] = {2222222u, 7654321u, 2222222u, 2222222u};
// The generator's word now (tests).
uint32_t sharedGeneratorWord(AM_InstanceRandom& random, SharedGenerator which);
// The word after k steps of the generator from s.
uint32_t lcgJump(uint32_t s, uint32_t k);

}  // namespace AM_Noise

class AM_VNoise : public AM_AudioObject {
public:
    static constexpr uint32_t kObjectFlags = 0x5040010;

    AM_VNoise(AM_AudioMan* owner, const char* name);
    ~AM_VNoise() override;

    int32_t getStateSize() override { return static_cast<int32_t>(sizeof(AM_Noise::VoiceState)); }
    int32_t getSharedStateSize() override { return static_cast<int32_t>(sizeof(AM_Noise::SharedState)); }
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    void parameterChanged(int32_t* index, float* value, float* sampleRate) override;
    // By `Poly` * 100 + `Type`; an unknown combination plays mono white noise.
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    // The group routine of each routine: every lane's call that routine's, lane after lane, with
    // the tick coefficients made once for the group where no filter source has a row.
    AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback routine) override;
    // Reads its input pair, writes its output pair (which a quiet call may leave as it was); the
    // poly white, pink and crackle routines draw from the engine's generators of their type.
    bool voiceCallUse(AM_ProcessCallback routine, const AM_ModuleRecord& record, const AM_HostInfo* h, AM_VoiceCallUse& use) override;
    // In place, without volume or a volume source: the voices that have no gain left to ramp
    // down from, or restart (their calls pass the input on, which in place is nothing).
    // Asked for every voice of the module, the answer comes without a look at each voice while
    // no voice keeps a gain.
    uint32_t voicesAddingNothing(AM_ProcessCallback routine, const AM_ModuleRecord& record, ptrdiff_t stateStep,
                                 int32_t count) override;
    void prepare() override;
    void stateReady(AM_HostInfo* hostInfo) override;
    void voicesChanged() override { gainsKept_.store(true, std::memory_order_relaxed); }
    // A call of the module's record left a gain other than +-0 in its voice's state (the render
    // routines, on any thread).
    void noteGainKept() { gainsKept_.store(true, std::memory_order_relaxed); }

    using AM_AudioObject::processEvent;
    void processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                      AM_HostInfo* hostInfo) override;

    AM_Noise::VoiceState* voiceState(int32_t voice);
    AM_Noise::SharedState* sharedState() { return reinterpret_cast<AM_Noise::SharedState*>(sharedState_); }

private:
    // False only while no voice state of the module keeps a gain (every previousGain +-0 or not
    // finite), so that every voice is quiet. Set by every call that keeps a gain, a new state
    // layout (stateReady), new replicas (voicesChanged) and prepare; cleared by a look at every
    // voice of the module that finds none.
    std::atomic<bool> gainsKept_{true};
};
