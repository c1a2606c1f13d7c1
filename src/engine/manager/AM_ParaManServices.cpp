// The audio manager's side of the parameter manager's services.
#include "engine/params/AM_ParaManServices.h"

#include <algorithm>
#include <cstring>

#include "engine/messages/AM_PreferencesAudio.h"
#include "engine/params/AM_ParaMan.h"

// The strings come from processDescription and are passed on as they stand there.
AM_ProductNames AM_ParaManServices::getProductNames() {
    return {processDescription.makerName, processDescription.productName, processDescription.folderName};
}

int32_t AM_ParaManServices::getOutputChannelCount() { return processDescription.channelsPerBus; }

bool AM_ParaManServices::declaresModSources() { return processDescription.hasModSources != 0; }

// The member stores the negated answer, so 0 means yes and every other value means no.
bool AM_ParaManServices::hostIsBitwig() { return notBitwig == 0; }

// There are never fewer than 64 entries: a modulatorCount of 10 answers 64, one of 80 answers 80.
int32_t AM_ParaManServices::getEntryCount() { return std::max(modulatorCount, 64); }

int32_t AM_ParaManServices::getNumModules() { return moduleCount; }

const AM_ModuleEntry* AM_ParaManServices::getModuleEntry(int32_t objectIndex) {
    // The larger of the two counts bounds the index, so with 30 modules and 42 objects index 41
    // still has an entry. A negative index, an index past the end or an absent table gives null.
    const int32_t entries = std::max(moduleCount, objectCount_);
    return moduleTable != nullptr && objectIndex >= 0 && objectIndex < entries ? &moduleTable[objectIndex] : nullptr;
}

// The manager's own lookup: alternative names count, and a missing parameter of a known module is
// logged.
const ParamInfo* AM_ParaManServices::findParameter(const char* moduleName, const char* parameterName) {
    // The class name in front is needed: an unqualified call would find this method again and
    // recurse without end.
    return AM_AudioMan::findParameter(moduleName, parameterName);
}

void AM_ParaManServices::matrixChanged() { requestMetaRebuild(); }

bool AM_ParaManServices::findAudioPreferenceValue(const char* key, int32_t* value) {
    if (preferences_ == nullptr || key == nullptr || value == nullptr)
        return false;
    // The caller's value is written only once an option was found; on false it keeps what it held.
    const AudioPrefEnum* option = preferences_->findOption(key);
    if (option == nullptr)
        return false;
    *value = option->getValue();
    return true;
}

// The editor's MIDI-learn commands. The map is made here, off the MIDI thread, so that learning
// never allocates it; the file is written by the wrapper's next main-thread call
// (takeDeferredNotifications), as after a learn.
void AM_ParaManServices::removeMidiAssignsOfParameter(int32_t parameter) {
    if (preferences_ == nullptr)
        return;
    preferences_->getMidiAssignMap().removeAssignsOfParameter(parameter);
    // Raised after the map was edited, with release order, so a thread that reads the flag with
    // acquire also sees the edit.
    midiLearn_.writeRequested.store(true, std::memory_order_release);
}

void AM_ParaManServices::setMidiLearnTarget(int32_t parameter) {
    // Called for its side effect, before the target is set, so that the map exists by the time a
    // learn can see the target. Without preferences the target is set all the same.
    if (preferences_ != nullptr)
        preferences_->getMidiAssignMap();
    midiLearn_.midiLearnTargets.set(parameter);
}

void AM_ParaManServices::addMidiLearnTarget(int32_t parameter) {
    if (preferences_ != nullptr)
        preferences_->getMidiAssignMap();
    midiLearn_.midiLearnTargets.add(parameter);
}

void AM_ParaManServices::deleteAllMidiAssigns() {
    if (preferences_ == nullptr)
        return;
    preferences_->getMidiAssignMap().removeAllAssigns();
    midiLearn_.writeRequested.store(true, std::memory_order_release);
}

float AM_ParaManServices::getChannelLevel(int32_t channel, int32_t which) {
    // -1 marks a channel outside 0 to 15, which keeps the index inside the level arrays.
    if (channel < 0 || channel >= 16)
        return -1.0f;
    // 0 selects the RMS level and every other value the peak.
    return which == 0 ? outRms[static_cast<size_t>(channel)] : outPeak[static_cast<size_t>(channel)];
}

void AM_ParaManServices::setLevelRequestCounter(int32_t frames) { levelRequestCounter_ = frames; }

float* AM_ParaManServices::getEngineMeter(AM_EngineMeter meter) {
    // The pointers lead into this object, so they are good only while it lives. ChannelMeter has
    // no single cell and gives null; levels by channel come from getChannelLevel.
    switch (meter) {
    case AM_EngineMeter::MidiActivity: return &midiActivity;
    case AM_EngineMeter::InputVU: return &inRmsDb;
    case AM_EngineMeter::InputPeak: return &inPeakDb;
    case AM_EngineMeter::OutputVU: return &outRmsDb;
    case AM_EngineMeter::OutputPeak: return &outPeakDb;
    case AM_EngineMeter::ChannelMeter: return nullptr;
    }
    return nullptr;
}

// The raw pointer is not kept here, so ownership goes out with it.
AM_ParaMan* AM_ParaManServices::createParaMan(int32_t metaSlots, int32_t a, int32_t b) {
    return new AM_ParaMan(this, metaSlots, a, b);
}
