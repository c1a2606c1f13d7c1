#pragma once
// The last module of every voice ("VCA1: VoiceMix"): pan, volume and the VCA on the voice's
// stereo signal, added into the dry pair and, when a send level is set, into a send pair. It
// fades a stolen voice out and marks a voice silent (record flag 0x20), which is how the voice
// circuit learns that the voice is free.
//
// Threads: construction, descriptors, stateReady and prepare on the thread that builds the
// engine; gate events and the render routine on the audio thread (the render also on the voice
// workers, each voice on one thread at a time).
#include <cstdint>

#include "engine/objects/AM_AudioObject.h"
#include "synth/mixer/AM_VoiceMixerCore.h"

class AM_VexaVoiceMixer : public AM_AudioObject {
public:
    static constexpr int32_t kParameterCount = 12;
    static constexpr int32_t kSilentFlag = 0x20;

    AM_VexaVoiceMixer(AM_AudioMan* owner, const char* name);
    ~AM_VexaVoiceMixer() override;

    int32_t getStateSize() override { return static_cast<int32_t>(sizeof(VoiceMixerState)); }
    int32_t getSharedStateSize() override { return static_cast<int32_t>(sizeof(VoiceMixerSharedState)); }
    const ParamInfo* getParameterInfo(int32_t index) override;
    // The parameter's word in the shared state; null before the state is laid out.
    void* getParameterPointer(int32_t index) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    // The group routine of each routine callbackFor gives, an output stage's (see
    // AM_AudioObject::isVoiceOutputStage): each lane's input pair on its buses, the adds into the
    // block's buses lane after lane, each lane as that routine renders the voice (a held lane
    // with the lookups made once for the group, any other through the routine itself).
    AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback routine) override;
    // Reads its input pair (and clears it), the rows and running flags; adds into the engine's
    // output buses.
    bool isVoiceOutputStage() const override { return true; }
    void prepare() override;
    void stateReady(AM_HostInfo* hostInfo) override;

    using AM_AudioObject::processEvent;
    void processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                      AM_HostInfo* hostInfo) override;

    // The routine of a form (the AVX2 one only where the processor has AVX2); getProcessCallback
    // gives the SSE2 or AVX2 one at render level 3.
    static AM_ProcessCallback callbackFor(AM_VoiceMixerCore::Kernel kernel);
    // The plain routine.
    static void renderCallback(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                               AM_HostInfo* hostInfo);

    VoiceMixerState* voiceState(int32_t voice);
    VoiceMixerSharedState* sharedState() { return reinterpret_cast<VoiceMixerSharedState*>(sharedState_); }

private:
    static void renderSSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderVoicesPlain(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count,
                                  const AM_HostInfo* hostInfo);
    static void renderVoicesSSE2(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count,
                                 const AM_HostInfo* hostInfo);
    static void renderVoicesAVX2(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count,
                                 const AM_HostInfo* hostInfo);

    int32_t outputBusBase_ = 0;
};
