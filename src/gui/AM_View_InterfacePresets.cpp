// The view interface's preset services: the registered preset lists, module states through
// PCore "SelMod", preset texts, the save settings, and the page and relayout handling of
// parameter changes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

// ---- preset lists

ModulePresetList* AM_View_Interface::addPresetListener(const char* typeName, const char* moduleShortName, int32_t kind,
                                                       uint32_t nameLimit) {
    return addPresetList(typeName, moduleShortName, kind, nameLimit, nullptr);
}

// Creates a list through the preset hooks and registers it. Each failure is logged, returns null
// and leaves the table unchanged.
ModulePresetList* AM_View_Interface::addPresetList(const char* typeName, const char* moduleShortName, int32_t kind,
                                                   uint32_t nameLimit, const ParamInfo* linked) {
    if (typeName == nullptr || typeName[0] == '\0') {
        AM_STD::logString("AM_View_Interface::addPresetListener without a preset type");
        return nullptr;
    }
    AM_PresetListHooks* hooks = AM_ViewHooks::get().presetLists;
    if (hooks == nullptr) {
        AM_STD::log("AM_View_Interface::addPresetListener %s: no preset manager", typeName);
        return nullptr;
    }
    ModulePresetList* list = hooks->createList(this, typeName, moduleShortName != nullptr ? moduleShortName : "", kind, nameLimit, linked);
    if (list == nullptr) {
        AM_STD::log("AM_View_Interface::addPresetListener %s: the preset manager made no list", typeName);
        return nullptr;
    }
    // The hooks are kept with the list so that releasePresetListeners() destroys it through the
    // object that created it, not through whichever hooks are set by then.
    presetLists_.push_back(PresetListEntry{typeName, list, kind, hooks});
    return list;
}

// When two lists share a type name, the one registered first is returned.
ModulePresetList* AM_View_Interface::findPresetListener(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const PresetListEntry& entry : presetLists_)
        if (entry.name == name)
            return entry.list;
    return nullptr;
}

// Returns -1 for a list that is not in the table, null included.
int32_t AM_View_Interface::getPresetListKind(const ModulePresetList* list) const {
    for (const PresetListEntry& entry : presetLists_)
        if (entry.list == list)
            return entry.kind;
    return -1;
}

// While the lists are destroyed the table is already empty, so findPresetListener() answers null
// and getPresetListKind() -1.
void AM_View_Interface::releasePresetListeners() {
    // Out of the table first: a list may look itself up while it is destroyed.
    std::vector<PresetListEntry> lists;
    lists.swap(presetLists_);
    for (const PresetListEntry& entry : lists)
        entry.hooks->destroyList(entry.list);
}

// A registered tuning list answers at once and info is not looked at. Otherwise one is created
// from info, so the next call finds it in the loop.
std::string AM_View_Interface::getTuningPresetType(const ParamInfo* info) {
    for (const PresetListEntry& entry : presetLists_)
        if (entry.kind == kTuningPresets)
            return entry.name;
    if (info == nullptr)
        return "not applicable";
    const AM_ModuleEntry* module = getModule(info->ownerIndex);
    // The length is bounded by the array, so a short name that fills it without a terminating zero
    // is still read correctly.
    const std::string shortName = module != nullptr ? std::string(module->shortName, strnlen(module->shortName, sizeof(module->shortName))) : "";
    // Brings the maximum into a range that converts to uint32_t without undefined behaviour:
    // 100000 becomes 65535, 127.9 ends as 127, and a negative, infinite or NaN maximum becomes 0.
    const float limit = std::isfinite(info->maxValue) && info->maxValue > 0.0f ? std::fmin(info->maxValue, 65535.0f) : 0.0f;
    if (addPresetList("Tuning", shortName.c_str(), kTuningPresets, uint32_t(limit), info) == nullptr)
        return "not applicable";
    return "Tuning";
}

// ---- module states

int32_t AM_View_Interface::selectPresetModule(const char* listName, bool announce) {
    // Sets SelMod to the module's objectIndex and returns SelMod's parameter id, which the caller
    // hands to deselectPresetModule() after its engine call. On -1 nothing was set; an unknown or
    // null list name, or a list of another kind, ends here without a log line.
    ModulePresetList* list = findPresetListener(listName);
    if (list == nullptr || getPresetListKind(list) != kModulePresets)
        return -1;
    const AM_ModuleEntry* module = findModuleByName(listName);
    if (module == nullptr) {
        AM_STD::log("getStateInfo Module not found: %s", listName);
        return -1;
    }
    const ParamInfo* selector = findParameter("PCore", "SelMod");
    if (selector == nullptr) {
        AM_STD::logString("findParameter ( PCore, SelMod ) FAILED");
        return -1;
    }
    const float index = float(module->objectIndex);
    if (announce)
        AM_STD::log("setting ModuleSelect %f - %s", double(index), listName);
    view_setParameter(selector->ParamID, &index);
    return selector->ParamID;
}

// Takes the result of selectPresetModule() as it is: -1 means nothing was selected, so nothing is
// reset.
void AM_View_Interface::deselectPresetModule(int32_t selector) {
    if (selector < 0)
        return;
    const float none = 0.0f;
    view_setParameter(selector, &none);
}

// Brackets the engine's state call with selecting and deselecting the module. If the selection
// fails the state is still fetched, with SelMod left as it was.
std::vector<uint8_t> AM_View_Interface::getStateInfo(const char* listName) {
    AM_AudioMan* engine = getAudioMan();
    if (engine == nullptr)
        return {};
    const int32_t selector = selectPresetModule(listName, true);
    int32_t size = 0;
    const char* text = engine->getStateInfo(&size, 1, nullptr);
    std::vector<uint8_t> state;
    // The text is copied before SelMod goes back to 0, so the result no longer depends on the
    // engine's pointer.
    if (text != nullptr && size > 0)
        state.assign(text, text + size);
    // The engine counts the text's terminating zero; a file written from the state must not end
    // in it, or it no longer reads as a text preset.
    while (!state.empty() && state.back() == 0)
        state.pop_back();
    deselectPresetModule(selector);
    return state;
}

// Returns the engine's verdict on the load, but the deselection and the refresh of the controls
// run after a failed load too.
bool AM_View_Interface::setStateInfo(const char* text, int32_t size, const char* listName, int32_t flag) {
    AM_AudioMan* engine = getAudioMan();
    if (engine == nullptr || text == nullptr || size <= 0) {
        AM_STD::log("AM_View_Interface::setStateInfo: %s", engine == nullptr ? "no engine" : "no state");
        return false;
    }
    const int32_t selector = selectPresetModule(listName, false);
    const bool loaded = engine->setStateInfo(text, size, flag);
    // Comes before the refresh, so the loop below runs with SelMod already reset.
    deselectPresetModule(selector);
    // Every control shows what the state set.
    for (int32_t id = 0, n = getNumAllParameters(); id < n; ++id) {
        // Left out are ids without a record, meters, parameters flagged kPresetOnly or
        // kNoLearnNoRandom, and those no control is connected to.
        const ParamInfo* info = getParamInfo(id, false);
        if (info == nullptr || info->kind() == AM_ParamType::kMeter ||
            (info->flags & (AM_ParamFlag::kPresetOnly | AM_ParamFlag::kNoLearnNoRandom)) != 0 || !hasConnection(id))
            continue;
        if (const float* value = getValuePointer(id))
            extern_setParameter(id, value, false);
    }
    return loaded;
}

bool AM_View_Interface::loadPresetText(const char* text, int32_t length, const char* presetModule, int32_t flag) {
    if (text == nullptr || length <= 0) {
        AM_STD::logString("AM_View_Interface::loadPresetText without a text");
        return false;
    }
    // The length counts the terminating zero; the engine reads no further than the text.
    const int32_t size = int32_t(strnlen(text, size_t(length)));
    return setStateInfo(text, size, presetModule, flag);
}

std::vector<uint8_t> AM_View_Interface::writeRackPatchXml() { return {}; }

// ---- pages and special parameters

bool AM_View_Interface::isSpecialParameter(const ParamInfo* info) const {
    if (info == nullptr)
        return false;
    // The selector flag counts on stepped parameters alone; the relayout flag below counts on
    // every kind.
    if (info->kind() == AM_ParamType::kStepped && (info->flags & AM_ParamFlag::kModSourceSelector) != 0)
        return true;
    return (info->flags & kRelayoutFlag) != 0;
}

// Reacts to the one parameter in pageId_, and only while the parameter in pagesOnId_ rounds to 1.
// The finite check comes first because lround has no defined result for NaN or infinity.
void AM_View_Interface::pageParameterChanged(int32_t id, const float* value) {
    if (value == nullptr || id < 0 || id != pageId_ || viewMan_ == nullptr || !std::isfinite(*value))
        return;
    const ParamInfo* pagesOn = pagesOnId_ >= 0 ? getParamInfo(pagesOnId_, false) : nullptr;
    if (pagesOn == nullptr || std::lround(getParameterValue(pagesOnId_, false)) != 1)
        return;
    char name[32];
    // The value is rounded, so 2.6 selects "#page3". Even a 64-bit long fits the 32 bytes.
    std::snprintf(name, sizeof(name), "#page%ld", std::lround(*value));
    viewMan_->setSelectionName(name);
}
