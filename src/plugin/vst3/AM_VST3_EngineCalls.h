#pragma once
// The engine operations the VST 3 adapter calls, gathered in one place: the instrument's engine
// (construction), MIDI controllers and programs, the state text and the preset name. Each call
// takes the engine the adapter owns and answers as the engine does; what the engine cannot answer
// comes back as false, null or 0. Threads: as the engine's own operations (handleControlChange on
// the audio thread, the rest on the host's main thread).
#include <cstddef>
#include <cstdint>

#include "engine/objects/ParamInfo.h"

class AM_AudioMan;

namespace AM_VST3_Engine {

// The product's engine for the plug-in ID, constructed (not yet engaged); null when none can be made.
AM_AudioMan* create(int32_t pluginId);
// Whether this build can make an engine at all.
bool available();

void handleControlChange(AM_AudioMan& engine, int32_t channel, int32_t controller, int32_t value, int32_t time);
// Selects a MIDI program of the current bank; name receives its name. False when none was set.
bool setMidiProgram(AM_AudioMan& engine, int32_t program, char* name, size_t nameSize);
// The display name of the program of the current MIDI bank; false when the bank has no such program.
bool getMidiProgramName(AM_AudioMan& engine, int32_t program, char* name, size_t nameSize);

// The state text (owned by the engine, valid until the next request), beginning with `firstLine`;
// null when the engine has none.
const char* getStateInfo(AM_AudioMan& engine, int32_t* size, const char* firstLine);
// False when the engine refused the text.
bool setStateInfo(AM_AudioMan& engine, const char* text, int32_t size, bool fromSong);
void setPresetName(AM_AudioMan& engine, const char* name);
// The text of PCore's PFile parameter (the current preset file name), "" when there is none.
void getPresetFileName(AM_AudioMan& engine, char* name, size_t nameSize);

// Number of live instances with this engine's plug-in ID.
int32_t getInstanceCount(AM_AudioMan& engine);
void writeMidiBankCache(AM_AudioMan& engine);

// The value names of the parameter with that internal index; their count.
int32_t getValueStrings(AM_AudioMan& engine, int32_t index, const AM_ValueName** names);
// The data of a complex parameter, null for other types.
void* getParameterValueComplex(AM_AudioMan& engine, int32_t index);

// The buses of the engine's plug-in definition record; false when its plug-in ID has none.
bool lookUpBuses(AM_AudioMan& engine, int32_t& inputBusses, int32_t& channelsPerBus);

}  // namespace AM_VST3_Engine
