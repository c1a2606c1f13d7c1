#pragma once
// What the parameter manager needs of the audio manager beyond the audio objects' interface: the
// product's names and channel count, the host, the product's parameter set-up hook, the module
// table, the MIDI-learn operations, the channel levels and meters, and the preference values.
// The engine's manager implements it; tests use a double. Called on the thread that engages the
// engine and, for the notifications, on whichever thread changes a parameter.
#include <cstdint>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_FolderResolver.h"

// Meters whose values live in the audio manager.
enum class AM_EngineMeter : int32_t { MidiActivity, ChannelMeter, InputVU, InputPeak, OutputVU, OutputPeak };

class AM_ParaManServices : public AM_AudioMan {
public:
    // Maker, product and folder product names of the process description.
    virtual AM_ProductNames getProductNames() = 0;
    virtual int32_t getOutputChannelCount() = 0;
    // The process description declares modulation sources.
    virtual bool declaresModSources() = 0;
    virtual const char* getHostName() = 0;
    virtual const char* getPluginAPI() = 0;
    // True when the host is "Bitwig Studio".
    virtual bool hostIsBitwig() = 0;
    // The per-product entry count E of the plug-in definition (at least the number of sources).
    virtual int32_t getEntryCount() = 0;
    // The product's hook, called once by the registry walk before the published order is sorted.
    virtual void setupParameters() = 0;

    virtual int32_t getNumModules() = 0;
    // The module-table entry of that object index, or null.
    virtual const AM_ModuleEntry* getModuleEntry(int32_t objectIndex) = 0;
    // The descriptor in the registry of that module and parameter short name, or null.
    virtual const ParamInfo* findParameter(const char* moduleName, const char* parameterName) = 0;
    // A matrix slot's target changed.
    virtual void matrixChanged() = 0;
    // The integer value of an installed audio option ("Control A Default"), when there is one.
    virtual bool findAudioPreferenceValue(const char* key, int32_t* value) = 0;

    virtual void removeMidiAssignsOfParameter(int32_t parameter) = 0;
    virtual void setMidiLearnTarget(int32_t parameter) = 0;
    virtual void addMidiLearnTarget(int32_t parameter) = 0;
    virtual void deleteAllMidiAssigns() = 0;

    // Level of a channel 0-15, which 0 or 1 (0 to 1, negative for a channel without signal path).
    virtual float getChannelLevel(int32_t channel, int32_t which) = 0;
    virtual void setLevelRequestCounter(int32_t frames) = 0;
    // The value cell of a meter kept by the manager, or null.
    virtual float* getEngineMeter(AM_EngineMeter meter) = 0;
};
