// MIDI learn through the engine's "MidiC" record, the preferences the editor lists and the MIDI
// assignment file.
#include <algorithm>
#include <cstdint>

#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewInstanceRecord.h"
#include "gui/AM_ViewManInternal.h"
#include "gui/AM_View_Interface.h"

// Turns MIDI learn requests into writes of one engine parameter and keeps learnTargets_ in step
// with them. Each learn call updates that list first and then sends its code through
// writeMidiLearn, which returns false when there is no interface or no such parameter; the list
// has changed even then. The rest gathers the preference definitions that the editor lists and
// reads the MIDI assignment file for the current product.
bool AM_ViewMan::writeMidiLearn(int32_t parameter, int32_t code) {
    const ParamInfo* record = viewInterface_ != nullptr ? viewInterface_->findParameter("PCore", "MidiC") : nullptr;
    if (record == nullptr)
        return false;
    // A two-word record {parameter index, code}, as large as the parameter says.
    int32_t words[4] = {parameter, code, 0, 0};
    // The integers travel through a float pointer with their bits unchanged: parameter 5 is sent
    // as the integer 5, not as 5.0f.
    viewInterface_->view_setParameter(record->ParamID, reinterpret_cast<const float*>(words));
    return true;
}

bool AM_ViewMan::midiLearnParameter(int32_t parameter) {
    // Learning one parameter replaces all earlier targets; addMidiLearnParameter is the call that
    // extends the list.
    learnTargets_.assign(1, parameter);
    return writeMidiLearn(parameter, 1);
}

bool AM_ViewMan::addMidiLearnParameter(int32_t parameter) {
    // Keeps the list free of duplicates and within kMaximumLearnTargets. The code is sent even
    // when the list did not grow.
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
    // Cancelling sends the same code as midiLearnParameter, but with -1 in place of a parameter
    // index.
    return writeMidiLearn(-1, 1);
}

// ---- the preferences the editor lists, and the MIDI assignment file

namespace {

const AM_PreferenceDefinition* findByKey(std::string_view key) {
    for (const AM_PreferenceDefinition& definition : AM_PreferenceDefinitions::table())
        if (key == definition.key)
            return &definition;
    return nullptr;
}

}  // namespace

void AM_ViewMan::listPreferences(std::vector<const AM_PreferenceDefinition*>& definitions) {
    // The skin choice comes first, then the keys below in their order, then whatever the hooks
    // add. offerSkinPreference also sets the flag without which viewPreferenceChanged ignores
    // "DefaultSkin".
    if (const AM_PreferenceDefinition* skin = offerSkinPreference())
        definitions.push_back(skin);
    static constexpr const char* kKeys[] = {"BaseLatencyBuffer16", "SmoothMidiCtrls",   "Control A Default", "Control B Default",
                                            "Graphics Gamma",      "MouseWheel Raster", "DefaultUISize",     "KeyControl",
                                            "Text Antialiasing",   "NKS Auto Map",      "NKS Colour Fit"};
    // A key without a definition in the table is left out silently.
    for (const char* key : kKeys)
        if (const AM_PreferenceDefinition* definition = findByKey(key))
            definitions.push_back(definition);
    for (const AM_PreferenceOffer& offer : AM_ViewHooks::get().preferenceOffers)
        if (offer)
            offer(definitions);
}

bool AM_ViewMan::loadMidiAssignFile() {
    AM_ViewInstanceRecord* record = getInstanceRecord();
    AM_PreferencesView* preferences = getPreferencesView();
    std::optional<std::filesystem::path> path;
    if (record != nullptr) {
        const AM_ProductNames names = record->productNames();
        path = getMidiAssignPath(names.maker, names.product, names.folderProduct);
    }
    // The order of the tests matters: preferences and path are dereferenced only once both are
    // known to exist. Every failure ends in the same log line.
    if (preferences == nullptr || !path || !MidiAssignMap::of(*preferences).readFile(*path, viewInterface_)) {
        AM_STD::logString("ERROR: Can't load MIDI assign file.");
        return false;
    }
    return true;
}
