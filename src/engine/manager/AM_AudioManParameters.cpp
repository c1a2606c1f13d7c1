// The audio manager as parameter provider: descriptors and values by internal or published
// index, value names, lookups of modules, parameters and objects by name, and the shaping of
// the parameter set while the registry is built.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/manager/AM_AudioMan.h"
#include "engine/params/AM_ParaMan.h"
#include "foundation/AM_Log.h"

namespace {

// Former names of modulation sources; a name equal to either side becomes the other.
constexpr std::pair<std::string_view, std::string_view> kLegacySourceNames[] = {
    {"ArpModulator", "ArpMod"}, {"Pressure", "ATouch"}, {"KeyFollow", "KeyFol"}, {"Voice", "StackVoice"},
    {"ADSR1", "Env1"},          {"ADSR2", "Env2"},      {"ADSR3", "Env3"},       {"ADSR4", "Env4"}};

}  // namespace

// ---- descriptors and values ----

const ParamInfo* AM_AudioMan::getParamInfo(int32_t index, bool published) {
    if (index < 0 || index >= getNumParameters(published)) {
        AM_STD::log("ALERT! Something is requesting unknown ParamInfo %d (773)", index);
        return nullptr;
    }
    if (published)
        index = paraMan->getPublishedIndexTable()[static_cast<size_t>(index)];
    return paraMan->paramInfo(index);
}

int32_t AM_AudioMan::getNumParameters(bool published) {
    if (paraMan == nullptr)
        return 0;
    return published ? paraMan->getNumPublished() : paraMan->getNumAllParameters();
}

int32_t AM_AudioMan::getNumAllParameters() { return paraMan != nullptr ? paraMan->getNumAllParameters() : 0; }

float AM_AudioMan::getParameterValue(int32_t index) { return getParameterValue(index, false); }

float AM_AudioMan::getParameterValue(int32_t index, bool published) {
    if (index < 0 || index >= getNumParameters(published)) {
        AM_STD::log("ALERT! AM_AudioMan::getParameterValue - Something is requesting unknown ParamInfo %d", index);
        return 0.0f;
    }
    return paraMan->getParamValue(index, published);
}

void AM_AudioMan::setParameterValue(int32_t index, float value, int32_t published) {
    if (index < 0 || index >= getNumParameters(published != 0)) {
        AM_STD::log("ALERT! AM_AudioMan::setParameterValue - Something is requesting unknown ParamInfo %d", index);
        return;
    }
    if (published != 0)
        index = paraMan->getPublishedIndexTable()[static_cast<size_t>(index)];
    const ParamInfo* info = paraMan->paramInfo(index);
    if (info == nullptr)
        return;
    const uint32_t kind = info->kind();
    if (kind == AM_ParamType::kMeter) {
        AM_STD::logString("type = k_meter!");
        return;
    }
    if (kind == AM_ParamType::kStepped || kind == AM_ParamType::kParamReference) {
        value = std::floor(value + 0.5f);
        requestParameterRefresh();
    }
    lastSetParameter_.store(index, std::memory_order_relaxed);
    if (AM_STD::onRealTimeThread()) {
        // Announced before the load flag is read, as a load sets its flag before it waits for
        // the writers: either the load sees this change under way, or this change sees the load.
        audioThreadWrites_.fetch_add(1);
        ++audioThreadWritesHere_;
        if (loading.load() && index < posted_.parameterCount()) {
            posted_.postValue(index, value);
        } else if (paraMan->getParamValue(index, false) != value) {
            paraMan->setParam(index, value, hostInfo != nullptr ? hostInfo->sampleRate : 0.0f, false);
        }
        --audioThreadWritesHere_;
        audioThreadWrites_.fetch_sub(1);
        return;
    }
    const float current = paraMan->getParamValue(index, false);
    // A value that is not a number never equals anything, so it always reaches the manager,
    // which refuses it with its own log line.
    if (current == value)
        return;
    paraMan->setParam(index, value, hostInfo != nullptr ? hostInfo->sampleRate : 0.0f, false);
}

void AM_AudioMan::setParameterNormalized(int32_t index, float x, bool published) {
    const ParamInfo* info = getParamInfo(index, published);
    if (info == nullptr)
        return;
    const float minValue = info->minValue, maxValue = info->maxValue;
    setParameterValue(index, minValue == maxValue ? minValue : minValue + (maxValue - minValue) * x, published);
}

int32_t AM_AudioMan::getValueStrings(int32_t index, const AM_ValueName** names, bool published) {
    if (names != nullptr)
        *names = nullptr;
    if (paraMan == nullptr || names == nullptr)
        return 0;
    if (index < 0 || index >= getNumParameters(published))
        return 0;
    if (published)
        index = paraMan->getPublishedIndexTable()[static_cast<size_t>(index)];
    const int32_t count = paraMan->getValueStrings(index, names);
    if (count <= 0 || *names == nullptr) {
        *names = nullptr;
        return 0;
    }
    return count;
}

const char* AM_AudioMan::getParameterValueText(int32_t index, bool published) {
    const AM_ValueName* names = nullptr;
    const int32_t count = getValueStrings(index, &names, published);
    if (count <= 0)
        return "n/a";
    const ParamInfo* info = getParamInfo(index, published);
    const float v = getParameterValue(index, published);
    const float offset = v - info->minValue;
    if (!std::isfinite(offset) || offset < 0.0f || offset >= static_cast<float>(count))
        return "n/a";
    const int32_t k = static_cast<int32_t>(offset);
    return names[k];
}

float AM_AudioMan::getValueForValueString(int32_t index, const char* text, bool published) {
    const AM_ValueName* names = nullptr;
    const int32_t count = getValueStrings(index, &names, published);
    if (count <= 0) {
        AM_STD::log("ALERT: AM_AudioMan::getValueForValueString Param %d has no value strings", index);
        return 0.0f;
    }
    const ParamInfo* info = getParamInfo(index, published);
    if (text != nullptr)
        for (int32_t i = 0; i < count; ++i)
            if (strncmp(names[i], text, sizeof(AM_ValueName)) == 0 && strnlen(text, sizeof(AM_ValueName)) < sizeof(AM_ValueName))
                return info->minValue + static_cast<float>(i);
    AM_STD::log("ALERT: AM_AudioMan::getValueForValueString Param %d has no value %s", index,
                text != nullptr ? text : "");
    return 0.0f;
}

void* AM_AudioMan::getParameterValueComplex(int32_t index) {
    if (index < 0 || index >= getNumAllParameters()) {
        AM_STD::log("ALERT! AM_AudioMan::getParameterValueComplex - Something is requesting unknown ParamInfo %d",
                    index);
        return nullptr;
    }
    const ParamInfo* info = paraMan->paramInfo(index);
    if (info == nullptr || info->kind() != AM_ParamType::kComplex)
        return nullptr;
    if (objectPointers == nullptr || info->ownerIndex < 0 || info->ownerIndex >= objectCount_)
        return nullptr;
    AM_AudioObject* owner = objectPointers[info->ownerIndex];
    if (owner == nullptr)
        return nullptr;
    if (void* data = owner->getParameterData(info->localIndex))
        return data;
    return owner->getParameterPointer(info->localIndex);
}

void AM_AudioMan::setParameterValueComplex(int32_t index, const void* data, int32_t size) {
    if (index < 0 || index >= getNumAllParameters()) {
        AM_STD::log("ALERT! AM_AudioMan::setParameterValueComplex - Something is requesting unknown ParamInfo %d",
                    index);
        return;
    }
    paraMan->setParameterValueComplex(index, data, size);
    requestParameterRefresh();
}

int32_t AM_AudioMan::getPublishedIndex(int32_t internalIndex) {
    if (paraMan == nullptr)
        return -1;
    const ParamInfo* info = getParamInfo(internalIndex, false);
    return info != nullptr ? info->publishedIndex : -1;
}

int32_t AM_AudioMan::getInternalIndex(int32_t publishedIndex) {
    if (paraMan == nullptr)
        return -1;
    const std::span<const int32_t> table = paraMan->getPublishedIndexTable();
    if (publishedIndex < 0 || publishedIndex >= static_cast<int32_t>(table.size())) {
        AM_STD::log("ALERT! Something is requesting unknown ParamInfo %d (773)", publishedIndex);
        return -1;
    }
    return table[static_cast<size_t>(publishedIndex)];
}

// ---- the module table ----

const AM_ModuleEntry* AM_AudioMan::findModule(const char* name) {
    const int32_t index = findModuleIndex(name);
    return index >= 0 ? &moduleTable[index] : nullptr;
}

// The table has an entry at every object index (engage makes at least as many as objects).
static int32_t moduleEntries(const AM_ModuleEntry* table, int32_t modules, int32_t objects) {
    return table != nullptr ? std::max(modules, objects) : 0;
}

const AM_ModuleEntry* AM_AudioMan::getModule(int32_t objectIndex) {
    return objectIndex >= 0 && objectIndex < moduleEntries(moduleTable, moduleCount, objectCount_)
               ? &moduleTable[objectIndex]
               : nullptr;
}

int32_t AM_AudioMan::findModuleIndex(const char* name) {
    if (moduleTable == nullptr || name == nullptr)
        return -1;
    const int32_t entries = moduleEntries(moduleTable, moduleCount, objectCount_);
    for (int32_t i = 0; i < entries; ++i)
        if (moduleTable[i].matchesName(name))
            return i;
    return -1;
}

// ---- parameters by name ----

const ParamInfo* AM_AudioMan::findParameter(const char* moduleName, const char* parameterName) {
    const int32_t module = findModuleIndex(moduleName);
    if (module < 0)
        return nullptr;
    const int32_t count = getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        const ParamInfo* p = paraMan->paramInfo(i);
        if (p != nullptr && p->ownerIndex == moduleTable[module].objectIndex && p->matchesName(parameterName))
            return p;
    }
    AM_STD::log("ALERT! AM_AudioMan::findParameter can't find %s:%s", moduleName,
                parameterName != nullptr ? parameterName : "");
    return nullptr;
}

const ParamInfo* AM_AudioMan::findParameter(int32_t moduleIndex, const char* parameterName) {
    if (moduleIndex < 0)
        return nullptr;
    const AM_ModuleEntry* module = getModule(moduleIndex);
    const int32_t count = getNumAllParameters();
    for (int32_t i = 0; module != nullptr && i < count; ++i) {
        const ParamInfo* p = paraMan->paramInfo(i);
        if (p != nullptr && p->ownerIndex == module->objectIndex && p->matchesName(parameterName))
            return p;
    }
    AM_STD::log("ALERT! AM_AudioMan::findParameter can't find Module ID %d:%s", moduleIndex,
                parameterName != nullptr ? parameterName : "");
    return nullptr;
}

const ParamInfo* AM_AudioMan::findParameterByName(const char* name) {
    const int32_t count = getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        const ParamInfo* p = paraMan->paramInfo(i);
        if (p != nullptr && p->matchesName(name))
            return p;
    }
    return nullptr;
}

int32_t AM_AudioMan::findParameterIndex(int32_t objectIndex, int32_t localIndex) {
    const int32_t count = getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        const ParamInfo* p = paraMan->paramInfo(i);
        if (p != nullptr && p->ownerIndex == objectIndex && p->localIndex == localIndex)
            return i;
    }
    return -1;
}

int32_t AM_AudioMan::getParameterIndex(const char* moduleName, const char* parameterName) {
    if (const ParamInfo* p = findParameter(moduleName, parameterName))
        return p->ParamID;
    AM_STD::log("ALERT: can't find param %s %s", moduleName != nullptr ? moduleName : "",
                parameterName != nullptr ? parameterName : "");
    return -1;
}

// ---- objects ----

namespace {

AM_AudioObject* findByIndexBelow(AM_AudioObject* first, int32_t objectIndex) {
    for (AM_AudioObject* o = first; o != nullptr; o = AM_AudioObject::asAudioObject(o->getNextSibling())) {
        if (o->getObjectIndex() == objectIndex)
            return o;
        if (AM_AudioObject* found = findByIndexBelow(AM_AudioObject::asAudioObject(o->getFirstChild()), objectIndex))
            return found;
    }
    return nullptr;
}

// The root, its descendants, then the objects beside it.
AM_AudioObject* findByObjectIndex(AM_AudioObject* root, int32_t objectIndex) {
    if (root == nullptr || objectIndex < 0)
        return nullptr;
    return findByIndexBelow(root, objectIndex);
}

}  // namespace

const char* AM_AudioMan::getObjectName(int32_t objectIndex) {
    AM_AudioObject* o = findByObjectIndex(root, objectIndex);
    return o != nullptr ? o->getName() : nullptr;
}

AM_AudioObject* AM_AudioMan::findObject(const char* name) {
    if (name == nullptr || root == nullptr)
        return nullptr;
    if (moduleTable == nullptr) {
        if (AM_AudioObject* o = root->findByFullName(name))
            return o;
        return root->findByShortName(name);
    }
    const int32_t entries = moduleEntries(moduleTable, moduleCount, objectCount_);
    for (int32_t i = 0; i < entries; ++i) {
        const AM_ModuleEntry& entry = moduleTable[i];
        if (strncmp(entry.longName, name, sizeof(entry.longName)) == 0 || entry.matchesName(name))
            return findByObjectIndex(root, entry.objectIndex);
    }
    // Message addressees and scripts also name objects by their full name ("VCF1: Filter").
    return root->findByFullName(name);
}

AM_AudioObject* AM_AudioMan::getModuleObject(int32_t moduleIndex) {
    const AM_ModuleEntry* entry = getModule(moduleIndex);
    if (entry == nullptr)
        return nullptr;
    // The long name area need not be terminated.
    char longName[sizeof(entry->longName) + 1] = {};
    std::memcpy(longName, entry->longName, sizeof(entry->longName));
    return findObject(longName);
}

int32_t AM_AudioMan::findModSourceLegacy(const char* name) {
    const std::span<const ModSourceName> sources =
        paraMan != nullptr ? paraMan->getModulationSourceNames() : std::span<const ModSourceName>{};
    if (sources.empty()) {
        AM_STD::log("can't not find modSource %s yet", name != nullptr ? name : "");
        return 0;
    }
    if (name == nullptr)
        return 0;
    const size_t count = std::min(sources.size(), static_cast<size_t>(std::max(getNumModSources(), 0)));
    const auto search = [&](std::string_view wanted) -> int32_t {
        for (size_t i = 0; i < count; ++i)
            if (std::string_view(sources[i].name, strnlen(sources[i].name, sizeof(sources[i].name))) == wanted)
                return static_cast<int32_t>(i);
        return -1;
    };
    std::string_view wanted(name);
    if (const int32_t found = search(wanted); found >= 0)
        return found;
    for (const auto& [newName, oldName] : kLegacySourceNames) {
        if (wanted == newName)
            wanted = oldName;
        else if (wanted == oldName)
            wanted = newName;
    }
    const int32_t found = search(wanted);
    return found >= 0 ? found : 0;
}

// ---- shaping ----

namespace {

// The descriptor to shape, or null after the operation's message (module first, parameter next).
ParamInfo* shapingTarget(AM_AudioMan& man, AM_ParaMan* paraMan, const char* moduleName, const char* parameterName,
                         const char* message) {
    const ParamInfo* found = man.findParameter(moduleName, parameterName);
    if (found == nullptr || paraMan == nullptr) {
        AM_STD::log(message, moduleName != nullptr ? moduleName : "", parameterName != nullptr ? parameterName : "");
        return nullptr;
    }
    return paraMan->paramInfoForSetup(found->ParamID);
}

}  // namespace

void AM_AudioMan::makeParameterPresetOnly(const char* moduleName, const char* parameterName) {
    if (ParamInfo* p = shapingTarget(*this, paraMan, moduleName, parameterName,
                                     "ALERT! AM_AudioMan::makeParameterPresetOnly couldn't find %s %s"))
        p->flags = (p->flags & ~0xCu) | 0x11000000u;
}

void AM_AudioMan::hideParameter(const char* moduleName, const char* parameterName) {
    if (ParamInfo* p = shapingTarget(*this, paraMan, moduleName, parameterName,
                                     "ALERT! AM_AudioMan::hideParameter couldn't hide %s %s"))
        p->flags = (p->flags & ~0xCu) | 0x01000100u;
}

void AM_AudioMan::hideParameterFromMIDILearn(const char* moduleName, const char* parameterName) {
    if (ParamInfo* p = shapingTarget(*this, paraMan, moduleName, parameterName,
                                     "ALERT! AM_AudioMan::hideParameterFromMIDILearn couldn't hide %s %s"))
        p->flags = (p->flags & ~0x8u) | 0x01000000u;
}

void AM_AudioMan::makeParameterInternal(const char* moduleName, const char* parameterName, bool keepMidiLearn) {
    if (ParamInfo* p = shapingTarget(*this, paraMan, moduleName, parameterName,
                                     "ALERT! AM_AudioMan::makeParameterInternal couldn't find %s %s")) {
        p->flags = (p->flags | 0x10000100u) & ~0x4u;
        if (!keepMidiLearn)
            p->flags &= ~0x8u;
    }
}

void AM_AudioMan::hideModule(const char* moduleName) {
    const int32_t module = findModuleIndex(moduleName);
    if (module < 0 || paraMan == nullptr)
        return;
    const int32_t owner = moduleTable[module].objectIndex;
    const int32_t count = getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        ParamInfo* p = paraMan->paramInfoForSetup(i);
        if (p != nullptr && p->ownerIndex == owner)
            p->flags = (p->flags & ~0xCu) | 0x100u;
    }
}

void AM_AudioMan::setParameterOrder(const char* moduleName, const char* parameterName, int32_t revision) {
    const ParamInfo* found = findParameter(moduleName, parameterName);
    ParamInfo* p = found != nullptr && paraMan != nullptr ? paraMan->paramInfoForSetup(found->ParamID) : nullptr;
    if (p == nullptr) {
        AM_STD::log("Couldn't find parameter %s on module %s.", parameterName != nullptr ? parameterName : "",
                    moduleName != nullptr ? moduleName : "");
        return;
    }
    p->revision = revision;
}

void AM_AudioMan::setParameterRange(const char* moduleName, const char* parameterName, float minValue,
                                    float maxValue, float defaultValue) {
    if (ParamInfo* p = shapingTarget(*this, paraMan, moduleName, parameterName,
                                     "AM_AudioMan::setParameterRange couldn't find %s %s")) {
        p->minValue = minValue;
        p->maxValue = maxValue;
        p->defaultValue = defaultValue;
    }
}

void AM_AudioMan::makeAutomatable(const char* moduleName, const char* parameterName, int32_t revision) {
    ParamInfo* p = shapingTarget(*this, paraMan, moduleName, parameterName,
                                 "AM_AudioMan::makeAutomatable Couldn't find param object %s %s");
    if (p == nullptr)
        return;
    const int32_t previous = p->revision;
    if (revision == 0 && previous != 0)
        AM_STD::log("DANGER: makeAutomatable implicitly sets the revision of parameter %s of module %s to 0 but it was "
                    "%d before!!!. See FRAME-2049 for details.",
                    parameterName, moduleName, previous);
    else if (revision == 0)
        AM_STD::log("WARNING: makeAutomatable implicitly sets the revision of parameter %s of module %s to 0 but it "
                    "was 0 anyways. See FRAME-2049 for details.",
                    parameterName, moduleName);
    p->flags |= AM_ParamFlag::kAutomatable;
    p->revision = revision;
}

void AM_AudioMan::setDefaultModulation(const char* moduleName, const char* parameterName, const char* sourceName) {
    if (ParamInfo* p = shapingTarget(*this, paraMan, moduleName, parameterName,
                                     "AM_AudioMan::setDefaultModulation Couldn't find param object %s %s"))
        p->defaultValue = static_cast<float>(findModSourceLegacy(sourceName));
}

void AM_AudioMan::increaseMaxValue(const char* moduleName, const char* parameterName, int32_t amount) {
    if (ParamInfo* p = shapingTarget(*this, paraMan, moduleName, parameterName,
                                     "AM_AudioMan::increaseMaxValue Couldn't find param object %s %s"))
        p->maxValue += static_cast<float>(amount);
}

void AM_AudioMan::setParameterDefault(const char* moduleName, const char* parameterName, float value) {
    if (ParamInfo* p = shapingTarget(*this, paraMan, moduleName, parameterName,
                                     "AM_AudioMan::setParameterDefault Couldn't find param object %s %s"))
        p->defaultValue = value;
}

void AM_AudioMan::setParameterDefault(AM_AudioObject* module, const char* parameterName, float value) {
    if (module == nullptr)
        return;
    setParameterDefault(module->getShortName(), parameterName, value);
}

// The same arguments as setParameterDefault, but the maximum is set.
void AM_AudioMan::setParameterMaximum(const char* moduleName, const char* parameterName, float value) {
    if (ParamInfo* p = shapingTarget(*this, paraMan, moduleName, parameterName,
                                     "AM_AudioMan::setParameterDefault Couldn't find param object %s %s"))
        p->maxValue = value;
}
