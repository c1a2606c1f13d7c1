// MIDI learn through the engine's "MidiC" record.
#include <algorithm>
#include <cstdint>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_ViewManInternal.h"
#include "gui/AM_View_Interface.h"

bool AM_ViewMan::writeMidiLearn(int32_t parameter, int32_t code) {
    const ParamInfo* record = viewInterface_ != nullptr ? viewInterface_->findParameter("PCore", "MidiC") : nullptr;
    if (record == nullptr)
        return false;
    // A two-word record {parameter index, code}, as large as the parameter says.
    int32_t words[4] = {parameter, code, 0, 0};
    viewInterface_->view_setParameter(record->ParamID, reinterpret_cast<const float*>(words));
    return true;
}

bool AM_ViewMan::midiLearnParameter(int32_t parameter) {
    learnTargets_.assign(1, parameter);
    return writeMidiLearn(parameter, 1);
}

bool AM_ViewMan::addMidiLearnParameter(int32_t parameter) {
    if (std::find(learnTargets_.begin(), learnTargets_.end(), parameter) == learnTargets_.end() &&
        learnTargets_.size() < size_t(kMaximumLearnTargets))
        learnTargets_.push_back(parameter);
    return writeMidiLearn(parameter, 3);
}

bool AM_ViewMan::midiUnlearnParameter(int32_t parameter) {
    std::erase(learnTargets_, parameter);
    return writeMidiLearn(parameter, 0);
}

bool AM_ViewMan::cancelMidiLearn() {
    learnTargets_.clear();
    return writeMidiLearn(-1, 1);
}
