#pragma once
// The audio manager's parameter interface as the MIDI assignment map, the message channel and the
// audio options use it: descriptors by index, the module table and lookups in it. The audio
// manager implements it; tests use a double. Called on the GUI thread and on the thread that
// engages the engine, never on the audio thread.
#include <cstdint>

#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"

class AM_IParameterProvider {
public:
    virtual ~AM_IParameterProvider() = default;
    // With `published` the index counts published parameters, else it is the internal index;
    // null outside the range.
    virtual const ParamInfo* getParamInfo(int32_t index, bool published) = 0;
    virtual int32_t getNumParameters(bool published) = 0;
    virtual int32_t getNumAllParameters() = 0;
    virtual int32_t getNumModules() = 0;
    // The first module-table entry whose short-name area holds the name, or null.
    virtual const AM_ModuleEntry* findModule(const char* name) = 0;
    // The module-table entry of that object index, or null.
    virtual const AM_ModuleEntry* getModule(int32_t objectIndex) = 0;
};
