// Parameter services of the view interface that the control menus use: the lock, value-name
// lists, the modulation-source names and the meta slots.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/params/AM_ParaMan.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewMan.h"

namespace {
// Upper bound of a value-name list, the terminating entry not counted.
constexpr int32_t kMaximumValueNames = 1024;
}

// Only a real change touches the flag and posts a message: locking a locked parameter, unlocking a
// free one or a lock value other than 0 and 1 leaves subject null. The flag is changed even
// without a view manager; then just the message is dropped.
void AM_View_Interface::setParameterLock(const ParamInfo* info, int32_t lock) {
    if (info == nullptr)
        return;
    // The record is the engine's; the engine's own lock handler writes the same word atomically.
    std::atomic_ref<uint32_t> flags(const_cast<ParamInfo*>(info)->flags);
    const bool locked = (flags.load() & AM_ParamFlag::kLocked) != 0;
    const char* subject = nullptr;
    if (lock == 1 && !locked) {
        flags.fetch_or(AM_ParamFlag::kLocked);
        subject = "lock Parameter";
    } else if (lock == 0 && locked) {
        flags.fetch_and(~AM_ParamFlag::kLocked);
        subject = "unlock Parameter";
    }
    if (subject == nullptr || viewMan_ == nullptr)
        return;
    // The longest 32-bit id has 11 characters with its sign, so 16 bytes hold it and the zero.
    char body[16];
    std::snprintf(body, sizeof(body), "%d", info->ParamID);
    viewMan_->postInterComMessage("PCore,GC1", subject, body);
}

// Makes one text for each whole step from minValue up, followed by a zeroed entry that ends the
// list. The caller owns the result and gives it back with AM_FREE. Null means no record, an
// unusable range or no memory.
AM_ValueName* AM_View_Interface::buildValueNameList(const ParamInfo* info) {
    if (info == nullptr || !std::isfinite(info->minValue) || !std::isfinite(info->maxValue) || info->maxValue < info->minValue)
        return nullptr;
    // Computed in double, where the difference of two finite floats cannot overflow. A range of 0
    // to 3 gives 4 names; 0.5 to 3 gives floor(2.5) + 1 = 3, for 0.5, 1.5 and 2.5.
    const double span = std::floor(double(info->maxValue) - double(info->minValue)) + 1.0;
    // The limit is tested before the cast, because converting a double too large for int32_t is
    // undefined.
    int32_t count = span > double(kMaximumValueNames) ? kMaximumValueNames : int32_t(span);
    if (span > double(kMaximumValueNames))
        AM_STD::log("buildValueNameList: %s has more than %d values, the list is cut", std::string(info->longNameText()).c_str(),
                    kMaximumValueNames);
    auto* list = static_cast<AM_ValueName*>(AM_ALLOC(sizeof(AM_ValueName) * size_t(count + 1)));
    if (list == nullptr)
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const float value = info->minValue + float(i);
        char text[32];
        getParameterText(info->ParamID, &value, text);
        std::memcpy(list[i], text, sizeof(text));
    }
    std::memset(list[count], 0, sizeof(AM_ValueName));
    return list;
}

// The list is built on the first call and kept until createModulatorList() replaces it, which also
// ends the life of the returned pointer.
const AM_ValueName* AM_View_Interface::getModulatorNames(int32_t* count) {
    if (modulatorNames_.empty()) {
        AM_AudioMan* engine = getAudioMan();
        AM_ParaMan* paraMan = engine != nullptr ? engine->getParaMan() : nullptr;
        if (paraMan != nullptr)
            for (const ModSourceName& source : paraMan->getModulationSourceNames()) {
                std::array<char, 32> name{};
                std::memcpy(name.data(), source.name, strnlen(source.name, sizeof(source.name)));
                // An empty name marks the end of the list, so a nameless source must not get in
                // between.
                if (name[0] != '\0')
                    modulatorNames_.push_back(name);
            }
        // Added even when no source was found: the vector then holds just this entry, the pointer
        // stays usable and the count is 0.
        modulatorNames_.push_back({});
    }
    if (count != nullptr)
        *count = int32_t(modulatorNames_.size()) - 1;
    return reinterpret_cast<const AM_ValueName*>(modulatorNames_.data());
}

// Takes the names from the selector's value texts instead of the engine's sources. When they
// cannot be built, the present list stays as it is.
void AM_View_Interface::createModulatorList(const ParamInfo* selector) {
    AM_ValueName* names = buildValueNameList(selector);
    if (names == nullptr)
        return;
    modulatorNames_.clear();
    // Stops at the first empty text, so values behind a blank one are left out.
    for (const AM_ValueName* name = names; (*name)[0] != '\0'; ++name) {
        std::array<char, 32> entry{};
        std::memcpy(entry.data(), *name, sizeof(AM_ValueName));
        entry[31] = '\0';
        modulatorNames_.push_back(entry);
    }
    modulatorNames_.push_back({});
    AM_FREE(names);
}

// A valid index wins and the name is then not compared. With 5 names, index 3 returns 3 whatever
// the name says; index 5 falls back to the name. Among equal names the first is found, and -1
// means neither fitted.
int32_t AM_View_Interface::moduleNameToIndex(const char* name, int32_t index) {
    int32_t count = 0;
    const AM_ValueName* names = getModulatorNames(&count);
    if (index >= 0 && index < count)
        return index;
    if (name == nullptr || name[0] == '\0')
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (std::strncmp(names[i], name, sizeof(AM_ValueName)) == 0)
            return i;
    return -1;
}

int32_t AM_View_Interface::getNumMetaSlots() { return 0; }
const char* AM_View_Interface::getMetaSlotName(int32_t) { return ""; }
int32_t AM_View_Interface::getMetaSlotTarget(int32_t) { return -1; }
bool AM_View_Interface::assignMetaSlot(int32_t, int32_t) { return false; }
