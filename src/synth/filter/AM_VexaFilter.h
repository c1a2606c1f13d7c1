#pragma once
// The per-voice multimode filter "VCF1: Filter1": reads a stereo bus pair, filters it with the
// type chosen by "Typ" and writes a stereo bus pair. The cutoff is a pitch that follows the key
// and two routable modulation inputs. The render routine is chosen by type, by the patch version
// of the loaded preset (older presets keep the legacy routines) and by the render level.
//
// Threads: construction, stateReady, prepare, getProcessCallback and receiveMessage run on the
// thread that builds the engine or loads presets; the render routines run on the audio thread or
// a voice worker, each touching only its own voice's state; gate events arrive on the audio
// thread.
#include <cstdint>

#include "engine/objects/AM_AudioObject.h"
#include "synth/filter/AM_FilterKernels.h"
#include "synth/filter/AM_FilterTypes.h"

class AM_VexaFilter : public AM_AudioObject {
public:
    static constexpr int32_t kParameterCount = 11;
    static constexpr uint32_t kObjectFlags = 0x9040010;
    static constexpr int32_t kMsgPatchVersion = 98;

    explicit AM_VexaFilter(AM_AudioMan* owner, const char* name = "VCF1: Filter1");
    ~AM_VexaFilter() override;

    using AM_AudioObject::processEvent;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;
    int32_t getStateSize() override;
    int32_t getSharedStateSize() override;
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    // The SSE2 "LP Xcite" of the legacy set renders four voices at once.
    AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback routine) override;
    void prepare() override;
    void stateReady(AM_HostInfo* hostInfo) override;
    // Gate on: the voice restarts from a cleared filter and stays idle until its input sounds.
    void processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                      AM_HostInfo* hostInfo) override;

    int32_t getPatchVersion() const { return patchVersion_; }
    int32_t getCurrentType() const { return currentType_; }
    // The routine of the last choice, and the one that renders for it (a stand-in while the
    // chosen one is not built).
    AM_FilterTypes::Routine getChosenRoutine() const { return chosen_; }
    AM_FilterTypes::Routine getRenderedRoutine() const { return AM_FilterTypes::rendered(chosen_); }

    // Voice v's state (v below the replica count), or null.
    FilterVoiceState* voiceState(int32_t voice) const;
    FilterSharedState* sharedFilterState() const { return reinterpret_cast<FilterSharedState*>(sharedState_); }

    // The circuit routine for a routine at a render level; unbuilt routines give their stand-in's.
    static AM_ProcessCallback callbackFor(AM_FilterTypes::Routine routine, int32_t renderLevel);

private:
    void requestReset(int32_t value);

    int32_t patchVersion_ = AM_FilterTypes::kCurrentSetVersion;
    int32_t currentType_ = 0;
    int32_t latchedKeySource_ = 0;
    AM_FilterTypes::Routine chosen_ = AM_FilterTypes::Routine::XciteSSE2;
};
