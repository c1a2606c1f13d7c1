/*
 * Answers the editor's parameter and module queries from an engine pointer that may be null, and
 * carries values changed outside the editor to the controls. attachViewMan sizes a flat table of
 * port slots, eight in a row per internal id, and a value cache of one float per id; until it has
 * run, connect refuses any non-negative id. An outside change enters extern_setParameter, which
 * turns a published index into the internal id, handles relayout and page effects, then tells the
 * connected ports. The refresh methods feed cached engine values through that same path.
 */
#include "gui/AM_View_Interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_PortRecord.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"

const ParamInfo* AM_View_Interface::getParamInfo(int32_t index, bool published) {
    return engine_ != nullptr ? engine_->getParamInfo(index, published) : nullptr;
}

// Unlike the other counts, this one logs when there is no engine; extern_setParameter uses it as
// the bound for published indices.
int32_t AM_View_Interface::getNumParameters(bool published) {
    if (engine_ == nullptr) {
        AM_STD::log("AM_View_Interface::getNumParameters() failed...\n");
        return 0;
    }
    return engine_->getNumParameters(published);
}

int32_t AM_View_Interface::getNumAllParameters() { return engine_ != nullptr ? engine_->getNumAllParameters() : 0; }
int32_t AM_View_Interface::getNumModules() { return engine_ != nullptr ? engine_->getNumModules() : 0; }

const AM_ModuleEntry* AM_View_Interface::findModule(const char* name) {
    return engine_ != nullptr && name != nullptr ? engine_->findModule(name) : nullptr;
}

const AM_ModuleEntry* AM_View_Interface::getModule(int32_t objectIndex) {
    return engine_ != nullptr ? engine_->getModule(objectIndex) : nullptr;
}

// The parameter info is looked up first, so an unknown index gives 0 without the engine being
// asked for its value.
float AM_View_Interface::getParameterValue(int32_t index, bool published) {
    return engine_ != nullptr && getParamInfo(index, published) != nullptr ? engine_->getParameterValue(index, published) : 0.0f;
}

// Attaching again empties every slot and zeroes the cache, so controls have to connect after this
// call. Pointers handed out earlier by getValuePointer may dangle once the cache is reassigned.
void AM_View_Interface::attachViewMan(AM_ViewMan* viewMan) {
    viewMan_ = viewMan;
    const int32_t count = std::max(getNumAllParameters(), 0);
    connections_.assign(size_t(count) * kConnectionsPerParameter, nullptr);
    values_.assign(size_t(count), 0.0f);
    const ParamInfo* page = findParameter("PCore", "PAGE");
    const ParamInfo* pagesOn = findParameter("PCore", "PagesOn");
    // An id of -1 marks a page parameter the engine doesn't have.
    pageId_ = page != nullptr ? page->ParamID : -1;
    pagesOnId_ = pagesOn != nullptr ? pagesOn->ParamID : -1;
}

// Compares the whole part before the slash, so "Filter/Cutoff" matches a long name "Filter" but
// not "Filter2". A module without parameters is not found, since only owners of parameters are
// visited.
const AM_ModuleEntry* AM_View_Interface::findModuleByName(const char* text) {
    if (text == nullptr)
        return nullptr;
    const char* slash = std::strchr(text, '/');
    const size_t length = slash != nullptr ? size_t(slash - text) : std::strlen(text);
    // The modules are reached through their parameters' owners.
    for (int32_t i = 0, n = getNumAllParameters(); i < n; ++i) {
        const ParamInfo* info = getParamInfo(i, false);
        const AM_ModuleEntry* entry = info != nullptr ? getModule(info->ownerIndex) : nullptr;
        // strnlen keeps the length check inside the array when a long name fills it without a
        // terminator; equal lengths also rule out a mere prefix match.
        if (entry != nullptr && strnlen(entry->longName, sizeof(entry->longName)) == length &&
            std::strncmp(entry->longName, text, length) == 0)
            return entry;
    }
    return nullptr;
}

AM_View_Interface::~AM_View_Interface() {
    // The finder goes back to the factory that made it, remembered at creation, because the
    // installed hook may be a different one by now.
    releasePresetListeners();
    if (modMatrixFinder_ != nullptr)
        modMatrixFinderFactory_->destroy(modMatrixFinder_);
}

ModMatrixFinder* AM_View_Interface::getModMatrixFinder() {
    // As long as no factory is installed nothing is stored, so a later call tries again.
    if (modMatrixFinder_ == nullptr && AM_ViewHooks::get().modMatrixFinders != nullptr) {
        modMatrixFinderFactory_ = AM_ViewHooks::get().modMatrixFinders;
        modMatrixFinder_ = modMatrixFinderFactory_->create(this);
    }
    return modMatrixFinder_;
}

// The owner index must match as well as the name, because parameters of different modules can
// share a short name.
const ParamInfo* AM_View_Interface::findParameter(const char* moduleName, const char* parameterName) {
    const AM_ModuleEntry* module = findModule(moduleName);
    if (module == nullptr || parameterName == nullptr)
        return nullptr;
    for (int32_t i = 0, n = getNumAllParameters(); i < n; ++i) {
        const ParamInfo* info = getParamInfo(i, false);
        if (info != nullptr && info->ownerIndex == module->objectIndex && info->matchesName(parameterName))
            return info;
    }
    return nullptr;
}

void AM_View_Interface::setParameterValue(int32_t index, float value, int32_t published) {
    if (engine_ != nullptr)
        engine_->setParameterValue(index, value, published);
}

// Each call reads the engine afresh into the id's cache cell. The pointer stays put until the next
// attachViewMan, but its content is only as new as the last call for that id.
const float* AM_View_Interface::getValuePointer(int32_t id) {
    if (id < 0 || size_t(id) >= values_.size() || getParamInfo(id, false) == nullptr)
        return nullptr;
    values_[size_t(id)] = getParameterValue(id, false);
    return &values_[size_t(id)];
}

void AM_View_Interface::getParameterText(int32_t id, const float* value, char (&text)[32]) {
    const ParamInfo* info = getParamInfo(id, false);
    // A null value means the current one; it stays null for an id beyond the cache, which then
    // prints "void".
    if (value == nullptr && info != nullptr)
        value = getValuePointer(id);
    if (value == nullptr || info == nullptr) {
        std::snprintf(text, sizeof(text), "void");
        return;
    }
    const uint32_t kind = info->kind();
    if (kind == AM_ParamType::kStepped && std::isfinite(*value)) {
        const AM_ValueName* names = nullptr;
        AM_AudioMan* engine = getAudioMan();
        const int32_t count = engine != nullptr ? engine->getValueStrings(id, &names, false) : 0;
        // Names are counted from the minimum: with a minimum of -2, a value of 0 picks entry 2.
        // The range is tested while still a float, so an outlying value falls through to the plain
        // number instead of indexing the list.
        const float position = std::round(*value - info->minValue);
        if (names != nullptr && position >= 0.0f && position < float(count)) {
            // At most 31 characters are taken, which leaves room for the terminator in the 32-byte
            // text.
            std::snprintf(text, sizeof(text), "%.31s", names[int32_t(position)]);
            return;
        }
    }
    // The integer form drops the fraction instead of rounding, so 2.9 shows as "2". An infinite or
    // NaN value gives "void" there, whereas these two kinds print it through "%.2f".
    if (kind == AM_ParamType::kXYCoordinate || kind == AM_ParamType::kMeter)
        std::snprintf(text, sizeof(text), "%.2f", double(*value));
    else if (std::isfinite(*value))
        std::snprintf(text, sizeof(text), "%d", int(*value));
    else
        std::snprintf(text, sizeof(text), "void");
}

std::string AM_View_Interface::getTextParameter(int32_t id, size_t maximum) {
    const ParamInfo* info = getParamInfo(id, false);
    AM_AudioMan* engine = getAudioMan();
    if (info == nullptr || engine == nullptr || info->kind() != AM_ParamType::kComplex || info->type == AM_ParamType::kComplexRaw)
        return {};
    const auto* text = static_cast<const char*>(engine->getParameterValueComplex(id));
    if (text == nullptr)
        return {};
    // For a text parameter the maximum is its size in bytes, capped at 65536. With a size of 256
    // and a limit of 32, at most 32 bytes are read; a size that is zero, negative or not finite
    // gives an empty string.
    const float size = info->maxValue;
    const size_t capacity = std::isfinite(size) && size > 0.0f ? size_t(std::fmin(size, 65536.0f)) : 0;
    return std::string(text, strnlen(text, std::min(capacity, maximum)));
}

// The size is zeroed first, so it is 0 whenever null is returned. The record remains the engine's
// own memory, not a copy, so writes through it reach the engine directly.
void* AM_View_Interface::getValueRecord(int32_t id, size_t& size) {
    size = 0;
    const ParamInfo* info = getParamInfo(id, false);
    AM_AudioMan* engine = getAudioMan();
    if (info == nullptr || engine == nullptr || info->kind() != AM_ParamType::kComplex || info->type == AM_ParamType::kComplexText)
        return nullptr;
    void* record = engine->getParameterValueComplex(id);
    const float bytes = info->maxValue;
    if (record == nullptr || !std::isfinite(bytes) || bytes < 1.0f)
        return nullptr;
    size = size_t(std::fmin(bytes, 65536.0f));
    return record;
}

AM_PendingMenuRecord* AM_View_Interface::getPendingMenuRecord(const ParamInfo* info) {
    // Either flag is enough; a parameter with neither is turned away before its record is fetched.
    if (info == nullptr || (info->flags & (AM_ParamFlag::kLocked | AM_ParamFlag::kAutomatable)) == 0)
        return nullptr;
    size_t size = 0;
    void* record = getValueRecord(info->ParamID, size);
    // The cast below is valid only for a block that is large enough and suitably aligned, so both
    // are checked here.
    if (record == nullptr || size < sizeof(AM_PendingMenuRecord) ||
        reinterpret_cast<uintptr_t>(record) % alignof(AM_PendingMenuRecord) != 0)
        return nullptr;
    return static_cast<AM_PendingMenuRecord*>(record);
}

bool AM_View_Interface::connect(AM_PortRecord* port, int32_t id, bool on) {
    if (port == nullptr)
        return false;
    // A negative id with off clears the port from all parameters, as a control needs before it
    // goes away; with on it is refused.
    if (id < 0) {
        if (!on)
            std::replace(connections_.begin(), connections_.end(), port, static_cast<AM_PortRecord*>(nullptr));
        return !on;
    }
    // With 100 parameters there are 800 slots, so id 99 starts at slot 792 and id 100 is refused.
    if (size_t(id) * kConnectionsPerParameter >= connections_.size())
        return false;
    auto first = connections_.begin() + std::ptrdiff_t(id) * kConnectionsPerParameter;
    auto last = first + kConnectionsPerParameter;
    if (!on) {
        // Removal leaves a null gap that a later connect fills, so slots are not packed and
        // readers must skip nulls.
        std::replace(first, last, port, static_cast<AM_PortRecord*>(nullptr));
        return true;
    }
    // Connecting the same port twice succeeds but takes one slot, so the control is told once per
    // change.
    if (std::find(first, last, port) != last)
        return true;
    const auto slot = std::find(first, last, static_cast<AM_PortRecord*>(nullptr));
    if (slot == last) {
        AM_STD::log("Error: AM_View_Interface::connect: more than 8 controls for parameter %d", id);
        return false;
    }
    *slot = port;
    return true;
}

bool AM_View_Interface::hasConnection(int32_t index) const {
    if (index < 0 || size_t(index + 1) * kConnectionsPerParameter > connections_.size())
        return false;
    const auto first = connections_.begin() + std::ptrdiff_t(index) * kConnectionsPerParameter;
    return std::any_of(first, first + kConnectionsPerParameter, [](const AM_PortRecord* p) { return p != nullptr; });
}

// The id is a published index or an internal id depending on the last argument, and each has its
// own upper bound. Rejected calls are logged and have no effect.
void AM_View_Interface::extern_setParameter(int32_t id, const float* value, bool published) {
    if (value == nullptr) {
        AM_STD::log("extern_setParameter with NULL value");
        return;
    }
    if (id < 0) {
        AM_STD::log("extern_setParameter with paramID %d", id);
        return;
    }
    if (published && id >= getNumParameters(true)) {
        AM_STD::log("extern_setParameter with numAutomatable paramID %d (>=%d)", id, getNumParameters(true));
        return;
    }
    if (!published && id >= getNumAllParameters()) {
        AM_STD::log("extern_setParameter with excessive paramID %d", id);
        return;
    }
    const ParamInfo* info = getParamInfo(id, published);
    if (info == nullptr) {
        AM_STD::log("extern_setParameter with inParamInfo NULL %d", id);
        return;
    }
    // Slots and page ids are kept by internal id, so a published index must be translated before
    // either is used.
    const int32_t internal = info->ParamID;
    if (isSpecialParameter(info) && viewMan_ != nullptr)
        viewMan_->requestRelayout();
    // Runs ahead of the slot check, so a page switch works even when no control is connected to
    // the parameter.
    pageParameterChanged(internal, value);
    if (internal < 0 || size_t(internal + 1) * kConnectionsPerParameter > connections_.size())
        return;
    // Copy: a control may connect or disconnect ports while it is told.
    const std::vector<AM_PortRecord*> slots(connections_.begin() + std::ptrdiff_t(internal) * kConnectionsPerParameter,
                                            connections_.begin() + std::ptrdiff_t(internal + 1) * kConnectionsPerParameter);
    for (AM_PortRecord* port : slots) {
        if (port == nullptr || port->owner == nullptr)
            continue;
        // One control can own several ports; the port index tells it which of them the value is
        // for.
        port->owner->setPortValue(port->portIndex, value);
    }
}

// ---- slots the adapters replace

void AM_View_Interface::setEditorSize(int32_t, int32_t) {}

// Null both without an engine and when the provider is not an audio manager, so callers must check
// it.
AM_AudioMan* AM_View_Interface::getAudioMan() { return dynamic_cast<AM_AudioMan*>(engine_); }

// On false the target is left untouched.
bool AM_View_Interface::copyProcessDescription(ProcessDescription* target) {
    AM_AudioMan* engine = getAudioMan();
    const ProcessDescription* source = engine != nullptr ? engine->getProcessDescription() : nullptr;
    if (target == nullptr || source == nullptr)
        return false;
    *target = *source;
    return true;
}

void* AM_View_Interface::getHostWindow() { return nullptr; }
// The name is ignored here; the call goes through the virtual presentPresetChanged, so an adapter
// that replaces only that one still hears of native presets.
void AM_View_Interface::nativePresetChanged(const char*) { presentPresetChanged(); }
void AM_View_Interface::presentPresetChanged() {}
bool AM_View_Interface::getFxpImage(std::vector<uint8_t>&) { return false; }

// ---- module flag

bool AM_View_Interface::isModuleFlagged(const char* shortName) {
    if (shortName == nullptr)
        return false;
    // A flag set by name wins over the entry's tag, also when it was set to false.
    if (const auto it = moduleFlags_.find(shortName); it != moduleFlags_.end())
        return it->second;
    const AM_ModuleEntry* entry = findModule(shortName);
    return entry != nullptr && (entry->moduleTag & kModuleFlag) != 0;
}

void AM_View_Interface::setModuleFlag(const char* shortName, bool flagged) {
    if (shortName != nullptr && shortName[0] != '\0')
        moduleFlags_[shortName] = flagged;
}

// ---- refresh

void AM_View_Interface::refreshParameter(int32_t id) {
    const ParamInfo* info = getParamInfo(id, false);
    // Skipping unconnected parameters here saves reading the engine for values no control would
    // show.
    if (info == nullptr || info->kind() == AM_ParamType::kMeter || info->type == AM_ParamType::kComplexRaw ||
        (info->flags & AM_ParamFlag::kHidden) != 0 || !hasConnection(id))
        return;
    // Takes the same path as an outside change, so refreshing a connected page or selector
    // parameter can also switch the page or request a relayout.
    if (const float* value = getValuePointer(id))
        extern_setParameter(id, value, false);
}

void AM_View_Interface::refreshControls() {
    refreshing_ = true;
    for (int32_t id = 0, n = int32_t(connections_.size() / kConnectionsPerParameter); id < n; ++id)
        refreshParameter(id);
    // Cleared before the message goes out, so controls handling it see isRefreshing() as false.
    refreshing_ = false;
    if (viewMan_ != nullptr)
        viewMan_->sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kRefresh, 0, nullptr);
}

// Takes the module's object index, which is compared with each parameter's owner; parameters of
// other modules are left alone.
void AM_View_Interface::refreshModuleControls(int32_t moduleIndex) {
    refreshing_ = true;
    for (int32_t id = 0, n = int32_t(connections_.size() / kConnectionsPerParameter); id < n; ++id)
        if (const ParamInfo* info = getParamInfo(id, false); info != nullptr && info->ownerIndex == moduleIndex)
            refreshParameter(id);
    refreshing_ = false;
}
