#pragma once
// The audio object a stand-alone front end uses to choose the audio interface: it carries the
// interface number ("IF") and the text list of available interfaces ("IFList") and renders
// nothing. Added below the root circuit only in engines built in stand-alone mode.
//
// Threads: built and set up on the engine's building thread; the descriptors are made once under
// a thread-safe initialisation and may then be read from any thread.
#include <cstdint>

#include "engine/objects/AM_AudioObject.h"

class AM_StandAloneParams : public AM_AudioObject {
public:
    static constexpr int32_t kListCapacity = 2048;

    // Shared slice: the interface number, then the interface list text.
    struct SharedState {
        int32_t interfaceNumber = 0;
        char interfaceList[kListCapacity] = {};
    };

    explicit AM_StandAloneParams(AM_AudioMan* owner);

    void setStandAloneMode(int32_t mode) { standAloneMode_ = mode; }
    int32_t getStandAloneMode() const { return standAloneMode_; }

    int32_t getStateSize() override { return 4; }
    int32_t getSharedStateSize() override { return static_cast<int32_t>(sizeof(SharedState)); }
    const ParamInfo* getParameterInfo(int32_t index) override;
    void* getParameterPointer(int32_t index) override;
    // Index 1: "comma separated,list", the form the list text takes.
    void* getParameterData(int32_t index) override;
    void stateReady(AM_HostInfo* hostInfo) override;

private:
    int32_t standAloneMode_ = 0;
};

static_assert(sizeof(AM_StandAloneParams::SharedState) == 2052);
