#pragma once
// The instrument's output stage ("VMas: Master"): mixes the dry pair with the effect return
// under two gliding gains. It also keeps the patch-level texts and editor memories (XY labels and
// texts, module-slot texts, pane and rack memories), which are saved with every preset like any
// parameter but are not part of the engine state.
//
// Threads: construction, descriptors, stateReady and prepare on the thread that builds the
// engine; the render routine on the audio thread. The texts and memories are written by the
// parameter manager and read by the editor.
#include <cstdint>

#include "engine/objects/AM_AudioObject.h"
#include "synth/master/AM_MasterCore.h"

class AM_VexaMaster : public AM_AudioObject {
public:
    static constexpr int32_t kParameterCount = 34;
    static constexpr int32_t kXYCount = 4;
    static constexpr int32_t kSlotCount = 9;
    static constexpr int32_t kPaneCount = 12;
    static constexpr int32_t kRackCount = 2;
    static constexpr int32_t kShortText = 32;
    static constexpr int32_t kLongText = 256;

    AM_VexaMaster(AM_AudioMan* owner, const char* name);
    ~AM_VexaMaster() override;

    int32_t getStateSize() override { return static_cast<int32_t>(sizeof(MasterState)); }
    int32_t getSharedStateSize() override { return static_cast<int32_t>(sizeof(MasterSharedState)); }
    const ParamInfo* getParameterInfo(int32_t index) override;
    // The gains' words in the shared state (null before it is laid out), the texts and memories
    // in the object.
    void* getParameterPointer(int32_t index) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    void prepare() override;
    void stateReady(AM_HostInfo* hostInfo) override;

    static void renderCallback(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                               AM_HostInfo* hostInfo);
    // renderCallback through the core's AVX2 form (getProcessCallback's choice where it runs).
    static void renderCallbackAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                   AM_HostInfo* hostInfo);

    MasterSharedState* sharedState() { return reinterpret_cast<MasterSharedState*>(sharedState_); }

private:
    MasterState* renderState(int32_t copy);

    int32_t busBase_ = 0;
    char xyLabels_[kXYCount][kShortText] = {};
    char xyTexts_[kXYCount][kLongText] = {};
    char slotTexts_[kSlotCount][kShortText] = {};
    int32_t paneMemories_[kPaneCount] = {};
    char rackMemories_[kRackCount][kLongText] = {};
};
