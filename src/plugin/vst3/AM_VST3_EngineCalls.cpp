/*
 * Thin free functions through which the plug-in code reaches the engine: each takes the engine by
 * reference and forwards to it, except for create, which makes a new one, and available, which
 * answers a constant. The work done here is at the edges. Text results are cut to the caller's
 * buffer and terminated, and output values get a defined content before or after the engine
 * answers. No state is kept between calls.
 */
#include "plugin/vst3/AM_VST3_EngineCalls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/params/AM_ParaMan.h"
#include "instrument/VexaKT.h"

namespace AM_VST3_Engine {

namespace {

// A null text counts as empty and a longer one is cut, with the terminator always inside size; a
// null or zero-sized buffer is left alone.
void copyText(char* out, size_t size, const char* text) {
    if (out == nullptr || size == 0)
        return;
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

const ParamInfo* findCoreParameter(AM_AudioMan& engine, const char* name) {
    return engine.findParameter("PCore", name);
}

}  // namespace

AM_AudioMan* create(int32_t pluginId) { return new VexaKT(pluginId); }

bool available() { return true; }

void handleControlChange(AM_AudioMan& engine, int32_t channel, int32_t controller, int32_t value, int32_t time) {
    engine.handleControlChange(channel, controller, value, time);
}

bool setMidiProgram(AM_AudioMan& engine, int32_t program, char* name, size_t nameSize) {
    char text[64] = {};
    // The engine writes into a local array whose last byte is then forced to zero, so the copy
    // ends whatever the engine left there.
    const bool set = engine.setMidiProgram(program, text);
    text[sizeof(text) - 1] = '\0';
    copyText(name, nameSize, text);
    return set;
}

bool getMidiProgramName(AM_AudioMan& engine, int32_t program, char* name, size_t nameSize) {
    // Emptied first, so a caller that ignores a false answer still reads a terminated string.
    copyText(name, nameSize, "");
    if (name == nullptr || nameSize == 0)
        return false;
    return engine.getMidiProgramName(engine.getMidiBank(), program, name,
                                     static_cast<int32_t>(std::min<size_t>(nameSize, 0x7fffffff)));
}

const char* getStateInfo(AM_AudioMan& engine, int32_t* size, const char* firstLine) {
    int32_t length = 0;
    const char* text = engine.getStateInfo(&length, 1, firstLine);
    if (size != nullptr)
        *size = text != nullptr ? length : 0;
    return text;
}

bool setStateInfo(AM_AudioMan& engine, const char* text, int32_t size, bool fromSong) {
    return engine.setStateInfo(text, size, fromSong ? 1 : 0);
}

void setPresetName(AM_AudioMan& engine, const char* name) { engine.setPresetName(name); }

void getPresetFileName(AM_AudioMan& engine, char* name, size_t nameSize) {
    copyText(name, nameSize, "");
    const ParamInfo* info = findCoreParameter(engine, "PFile");
    AM_ParaMan* para = engine.getParaMan();
    if (info == nullptr || para == nullptr || name == nullptr || nameSize == 0)
        return;
    const auto* text = static_cast<const char*>(para->getParameterPointer(info->localIndex));
    if (text == nullptr)
        return;
    // The text lives in a fixed field that need not be terminated.
    const size_t capacity = info->maxValue > 0.0f ? static_cast<size_t>(info->maxValue) : 64;
    // nameSize is at least 1 here, so the subtraction cannot wrap. With a capacity of 64 and a
    // nameSize of 65, up to 64 bytes are copied and name[64] takes the terminator.
    const size_t length = strnlen(text, std::min(capacity, nameSize - 1));
    std::memcpy(name, text, length);
    name[length] = '\0';
}

int32_t getInstanceCount(AM_AudioMan& engine) { return engine.getInstanceCount(); }

void writeMidiBankCache(AM_AudioMan& engine) { engine.writeMidiBankCache(); }

int32_t getValueStrings(AM_AudioMan& engine, int32_t index, const AM_ValueName** names) {
    if (names != nullptr)
        *names = nullptr;
    return engine.getValueStrings(index, names, false);
}

void* getParameterValueComplex(AM_AudioMan& engine, int32_t index) { return engine.getParameterValueComplex(index); }

bool lookUpBuses(AM_AudioMan& engine, int32_t& inputBusses, int32_t& channelsPerBus) {
    AM_AudioMan::PlugInBuses buses;
    if (!engine.lookUpPlugInDefinition(engine.getPlugInID(), buses))
        return false;
    // Written only after the lookup succeeded: declareBuses fills both with fallback values
    // beforehand and relies on them surviving a false answer.
    inputBusses = buses.inputBusses;
    channelsPerBus = buses.channelsPerBus;
    return true;
}

}  // namespace AM_VST3_Engine
