/*
 * Fills the fixed-size text fields of parameter and modulation-source descriptors and reads them
 * back. The setters zero a field before copying into it and keep the front part of a text that is
 * too long. The readers stop at the first NUL or at the field's end, so a completely filled field
 * is still a valid text. Name matching uses the same bounded reading.
 */
#include "engine/objects/ParamInfo.h"

#include <cstring>

#include "foundation/AM_Log.h"

namespace {

std::string_view boundedText(const char* field, size_t size) {
    const void* end = std::memchr(field, 0, size);
    return {field, end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - field) : size};
}

}  // namespace

ParamInfo::ParamInfo(const char* inShortName, const char* inLongName, uint32_t inType, float inMin, float inMax,
                     float inDefault, const char* inUnit)
    : type(inType), minValue(inMin), maxValue(inMax), defaultValue(inDefault) {
    setNames(inShortName, inLongName);
    setUnit(inUnit);
}

void ParamInfo::setNames(const char* inShortName, const char* inLongName) {
    if (inShortName == nullptr) inShortName = "";
    if (inLongName == nullptr) inLongName = "";
    std::memset(shortName, 0, sizeof(shortName));
    std::memset(longName, 0, sizeof(longName));
    std::memset(longNameEnd, 0, sizeof(longNameEnd));
    if (std::strlen(inShortName) > static_cast<size_t>(kShortNameLength))
        AM_STD::logString("Error! short name is too long!");
    if (std::strlen(inLongName) >= static_cast<size_t>(kLongNameLength))
        AM_STD::logString("Error! long name is too long!");
    // One more character is kept than the check above accepts: "ABCDEFGHIJ" is logged and stored
    // as "ABCDEFGH". The field has 32 zeroed bytes, so a NUL always follows.
    std::strncpy(shortName, inShortName, kShortNameLength + 1);
    std::strncpy(longName, inLongName, kLongNameLength);
}

void ParamInfo::setUnit(const char* inUnit) {
    if (inUnit == nullptr) inUnit = "";
    std::memset(unit, 0, sizeof(unit));
    if (std::strlen(inUnit) > static_cast<size_t>(kUnitLength))
        AM_STD::logString("Error! inUnitText is too long!");
    std::strncpy(unit, inUnit, kUnitLength);
}

ParamInfo ParamInfo::validatedCopy() const {
    AM_ASSERT((flags & AM_ParamFlag::kModSourceSelector) == 0 || type == AM_ParamType::kStepped,
              "ModSources must be integers!");
    return *this;
}

bool AM_nameAreaMatches(const char* area, size_t size, bool aliasList, const char* name) {
    if (name == nullptr)
        return false;
    const std::string_view wanted(name);
    if (!aliasList)
        return boundedText(area, size) == wanted;
    // Alternatives follow each other, each NUL-terminated; an empty one (or the area's end)
    // closes the list.
    size_t pos = 0;
    // With the area "Cut\0Freq\0\0", pos goes 0, 4, 9 and stops at the empty name. If the last
    // name fills the area without a NUL, pos becomes size + 1 and the range test, which comes
    // first, ends the loop before area[pos] is read.
    while (pos < size && area[pos] != 0) {
        const std::string_view alternative = boundedText(area + pos, size - pos);
        if (alternative == wanted)
            return true;
        pos += alternative.size() + 1;
    }
    return false;
}

bool ParamInfo::matchesName(const char* name) const {
    return AM_nameAreaMatches(shortName, sizeof(shortName), aliasMarker != 0, name);
}

std::string_view ParamInfo::shortNameText() const { return boundedText(shortName, sizeof(shortName)); }
std::string_view ParamInfo::longNameText() const { return boundedText(longName, sizeof(longName)); }
std::string_view ParamInfo::unitText() const { return boundedText(unit, sizeof(unit)); }

void ModSourceName::setName(const char* text) {
    std::memset(name, 0, sizeof(name));
    if (text != nullptr)
        std::strncpy(name, text, sizeof(name) - 1);
}
