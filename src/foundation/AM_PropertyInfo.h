#pragma once
// Descriptor of one preference that a control class offers to the preferences menu.
#include <cstdint>
#include <cstdio>

struct AM_View_PropertyInfo {
    using ValueName = char[32];

    // The texts are cut to 31 characters.
    AM_View_PropertyInfo(const char* groupName, const char* preferenceName, const char* defaultText, int32_t kind_,
                         int32_t second_, uint8_t flag_, const ValueName* values_, int32_t valueCount_)
        : kind(kind_), second(second_), flag(flag_), values(values_), valueCount(valueCount_) {
        std::snprintf(group, sizeof(group), "%s", groupName != nullptr ? groupName : "");
        std::snprintf(name, sizeof(name), "%s", preferenceName != nullptr ? preferenceName : "");
        std::snprintf(defaultValue, sizeof(defaultValue), "%s", defaultText != nullptr ? defaultText : "");
    }

    char group[32] = {};  // group or class name
    char name[32] = {};
    char defaultValue[32] = {};
    int32_t kind = 0;
    int32_t second = 0;
    uint8_t flag = 0;
    const ValueName* values = nullptr;
    int32_t valueCount = 0;
};
