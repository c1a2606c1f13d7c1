#pragma once
// The audio manager's parameter interface as the wrappers, the editor, the MIDI assignment map,
// the message channel and the audio options use it: descriptors by index, the module table and
// lookups in it, and the parameter values. The audio manager implements it; tests use a double.
// The descriptor and module lookups run on the GUI thread and on the thread that engages the
// engine; the value operations may be called from any thread (they take no lock).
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
    // Whether the host's bypass drives a parameter of the engine instead of the render's own
    // bypass.
    virtual bool hasBypassParameter() { return false; }
    // The value of a parameter; 0 outside the range. A provider without values answers 0.
    virtual float getParameterValue(int32_t /*index*/, bool /*published*/) { return 0.0f; }
    // published non-zero: index is a published index.
    virtual void setParameterValue(int32_t /*index*/, float /*value*/, int32_t /*published*/) {}
};
