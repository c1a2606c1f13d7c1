#pragma once
// What the parameter manager needs of the audio manager beyond the audio objects' interface: the
// product's names and channel count, the module table, the MIDI-learn operations, the channel
// levels and meters, and the preference values. The engine's manager implements it (an engine
// whose tree has a parameter manager derives from this class); tests override what they need.
// Called on the thread that engages the engine and, for the notifications, on whichever thread
// changes a parameter.
#include <cstdint>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_FolderResolver.h"

// Meters whose values live in the audio manager.
enum class AM_EngineMeter : int32_t { MidiActivity, ChannelMeter, InputVU, InputPeak, OutputVU, OutputPeak };

class AM_ParaManServices : public AM_AudioMan {
public:
    AM_ParaManServices(AM_ObjectHost* host, int32_t workChannels, void* product = nullptr)
        : AM_AudioMan(host, workChannels, product) {}

    // Maker, product and folder product names of the process description.
    virtual AM_ProductNames getProductNames();
    virtual int32_t getOutputChannelCount();
    // The process description declares modulation sources.
    virtual bool declaresModSources();
    // True when the host is "Bitwig Studio".
    virtual bool hostIsBitwig();
    // The per-product entry count E of the plug-in definition (at least the number of sources).
    virtual int32_t getEntryCount();

    virtual int32_t getNumModules();
    // The module-table entry of that object index, or null.
    virtual const AM_ModuleEntry* getModuleEntry(int32_t objectIndex);
    // The descriptor in the registry of that module and parameter short name, or null.
    using AM_AudioMan::findParameter;
    const ParamInfo* findParameter(const char* moduleName, const char* parameterName) override;
    // A matrix slot's target changed.
    virtual void matrixChanged();
    // The integer value of an installed audio option ("Control A Default"), when there is one.
    virtual bool findAudioPreferenceValue(const char* key, int32_t* value);

    virtual void removeMidiAssignsOfParameter(int32_t parameter);
    virtual void setMidiLearnTarget(int32_t parameter);
    virtual void addMidiLearnTarget(int32_t parameter);
    virtual void deleteAllMidiAssigns();

    // Level of a channel 0-15, which 0 or 1 (0 to 1, negative for a channel without signal path).
    virtual float getChannelLevel(int32_t channel, int32_t which);
    virtual void setLevelRequestCounter(int32_t frames);
    // The value cell of a meter kept by the manager, or null.
    virtual float* getEngineMeter(AM_EngineMeter meter);

protected:
    // For test doubles that bring their own host, record and tree.
    AM_ParaManServices() = default;
    AM_ParaMan* createParaMan(int32_t metaSlots, int32_t a, int32_t b) override;

    int32_t levelRequestCounter_ = 0;
};
