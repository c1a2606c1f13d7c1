#pragma once
// The per-voice envelope module ("ENV1: Env1", "ENV2: Env2"): a member of the gate chain with one
// modulation source, its output, written at control rate into its modulator row. It writes no
// audio.
//
// Threads: construction, the descriptors, stateReady and prepare on the thread that builds the
// engine; gate events and the render routine on the audio thread (the render also on the voice
// workers, each voice on one thread at a time).
#include <cstdint>

#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/AM_ModuleRecord.h"
#include "synth/envelope/AM_EnvelopeCore.h"

class AM_EnvelopeVexa : public AM_AudioObject {
public:
    static constexpr int32_t kParameterCount = 27;

    AM_EnvelopeVexa(AM_AudioMan* owner, const char* name);
    ~AM_EnvelopeVexa() override;

    int32_t getStateSize() override { return static_cast<int32_t>(sizeof(EnvelopeVoiceState)); }
    int32_t getSharedStateSize() override { return static_cast<int32_t>(sizeof(EnvelopeSharedState)); }
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    // The parameter's word in the shared state; null before the state is laid out.
    void* getParameterPointer(int32_t index) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    // The voice-group routine of a render routine (of the same instruction set), null for others.
    AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback routine) override;
    // The render routines read and write no bus and draw no random numbers: a call depends on the
    // voice's state, the shared settings and the block's record, and changes only the voice's
    // state, its row and its running flag. False for other routines.
    bool voiceCallUse(AM_ProcessCallback routine, const AM_ModuleRecord& record, const AM_HostInfo* h, AM_VoiceCallUse& use) override;
    // Zeroes every voice, which leaves each with a silent release to run before it goes idle.
    void prepare() override;
    void getModSourceName(int32_t source, ModSourceName* out) override;
    void stateReady(AM_HostInfo* hostInfo) override;

    using AM_AudioObject::processEvent;
    // Gate on and off wait in the voice's state for its next render.
    void processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                      AM_HostInfo* hostInfo) override;

    // The render routine; getProcessCallback hands out the AVX2 build on processors that have AVX2.
    // Both make the same values and state, bit for bit.
    static void renderCallback(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                               AM_HostInfo* hostInfo);
    static void renderCallbackAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                   AM_HostInfo* hostInfo);
    // The group routines of the two: up to four voices of one call, each lane's row, running flag
    // and state as the render routine leaves them on that voice, bit for bit.
    static void renderVoices(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count,
                             const AM_HostInfo* hostInfo);
    static void renderVoicesAVX2(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count,
                                 const AM_HostInfo* hostInfo);

    // A voice's state, or null for a voice the envelope does not have.
    EnvelopeVoiceState* voiceState(int32_t voice);
    EnvelopeSharedState* sharedState() { return reinterpret_cast<EnvelopeSharedState*>(sharedState_); }
};
