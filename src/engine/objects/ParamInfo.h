#pragma once
// Descriptors of parameters (ParamInfo) and modulation sources (ModSourceName), with the type
// codes and flag bits they carry. Objects build their descriptor tables once (at load or on first
// use, on one thread) and read them from any thread afterwards.
//
// Both records are plain bytes without pointers, laid out field by field as the rest of the
// system expects them: ParamInfo is 212 bytes, ModSourceName 32.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Value types: the low 8 bits are the kind, bits 8-15 the sub-kind of complex values.
namespace AM_ParamType {
inline constexpr uint32_t kStepped = 0;         // an integer; the owner keeps it as int32
inline constexpr uint32_t kContinuous = 1;      // a float
inline constexpr uint32_t kXYCoordinate = 2;    // coordinate of an XY meta controller, -100..100
inline constexpr uint32_t kMeter = 3;           // an engine output; never set from outside
inline constexpr uint32_t kComplex = 4;         // a block of at most maxValue bytes
inline constexpr uint32_t kParamReference = 5;  // index of another parameter, -1 for none
inline constexpr uint32_t kComplexRaw = 0x104;  // raw bytes
inline constexpr uint32_t kComplexText = 0x604; // NUL-terminated text

constexpr uint32_t kind(uint32_t type) { return type & 0xffu; }
constexpr uint32_t subKind(uint32_t type) { return (type >> 8) & 0xffu; }
}  // namespace AM_ParamType

// Behaviour bits. Bits 0x1 and 0x8000000 appear in module tables and are carried unchanged.
namespace AM_ParamFlag {
inline constexpr uint32_t kSmoothed = 0x2;
inline constexpr uint32_t kAutomatable = 0x4;           // published to the host
inline constexpr uint32_t kMidiLearn = 0x8;             // can be assigned by MIDI learn
inline constexpr uint32_t kModSourceSelector = 0x10;    // selects a modulation source; type 0 only
inline constexpr uint32_t kChangesRender = 0x20;        // the owner picks its render routine again
inline constexpr uint32_t kNotifyAlways = 0x80;         // the owner hears of every change
inline constexpr uint32_t kHidden = 0x100;
inline constexpr uint32_t kCyclic = 0x200;              // wraps between minValue and maxValue
inline constexpr uint32_t kNoLearnNoRandom = 0x400;     // kept out of MIDI learn and randomising
inline constexpr uint32_t kLocked = 0x800;
inline constexpr uint32_t kRereadAll = 0x2000;          // the host re-reads every parameter
inline constexpr uint32_t kNotLockable = 0x8000;
inline constexpr uint32_t kNotASourceSelector = 0x100000;  // with 0x10: not counted as a selector
inline constexpr uint32_t kHiddenFromLearn = 0x1000000;
inline constexpr uint32_t kPresetOnly = 0x10000000;     // stored in presets, not published
inline constexpr uint32_t kNoRandomise = kHidden | kNoLearnNoRandom;
}  // namespace AM_ParamFlag

// One entry of a value-name list: a NUL-terminated name.
using AM_ValueName = char[32];

// A name area of `size` bytes read as one name or, with the alias flag, as a list of
// NUL-terminated names ended by an empty one: true when the text equals the name (or one of the
// names) exactly. Never reads past the area, even when no NUL ends it; an empty text never
// matches a list.
bool AM_nameAreaMatches(const char* area, size_t size, bool aliasList, const char* name);

struct ParamInfo {
    static constexpr int kShortNameLength = 7;
    static constexpr int kLongNameLength = 60;
    static constexpr int kUnitLength = 15;

    // A record with empty names, type 0 and range 0..0, otherwise as the constructor below.
    ParamInfo() = default;
    // Names and unit go through setNames and setUnit (which log texts that are too long).
    ParamInfo(const char* shortName, const char* longName, uint32_t type, float minValue, float maxValue,
              float defaultValue, const char* unitText);

    // Logs "Error! short name is too long!" above 7 characters and keeps at most 8, and "Error!
    // long name is too long!" from 60 characters on and keeps 60 (ended by the reserved bytes).
    void setNames(const char* shortName, const char* longName);
    // Logs "Error! inUnitText is too long!" above 15 characters and keeps 15.
    void setUnit(const char* unitText);
    // A copy for a module's table. A modulation-source selector that is not of type 0 fails the
    // assertion "ModSources must be integers!" (the text is thrown).
    ParamInfo validatedCopy() const;
    // The short name, or with the alias marker set any of the alternative names.
    bool matchesName(const char* name) const;

    // The texts, never reading past their fields.
    std::string_view shortNameText() const;
    std::string_view longNameText() const;
    std::string_view unitText() const;
    uint32_t kind() const { return AM_ParamType::kind(type); }
    // The flags word for a thread that does not own the descriptor: preset reading and writing
    // set and clear marks in it atomically on another thread while the audio thread reads it.
    uint32_t flagBits() const {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(flags)).load(std::memory_order_relaxed);
    }

    int32_t ParamID = 0;             // global id, filled by the parameter manager
    char shortName[32] = {};         // or, with aliasMarker, NUL-terminated names ended by ""
    char longName[60] = {};          // not terminated when all 60 are used
    uint8_t longNameEnd[8] = {};     // always zero; ends a long name of 60 characters
    char unit[32] = {};
    uint32_t type = 0;
    float minValue = 0.0f;
    float maxValue = 0.0f;           // complex values: capacity in bytes
    float defaultValue = 0.0f;
    float curve = 0.5f;              // display curve of the control
    uint32_t flags = 0;
    int32_t ownerIndex = -1;         // object index of the owning audio object
    int32_t localIndex = 0;          // index within the owner
    int32_t publishedIndex = 0;      // -1 when not automatable; filled by the parameter manager
    int32_t revision = 0;            // order key of the published order
    int32_t reserved = 0;
    int32_t links[4] = {-1, -1, -1, -1};
    uint8_t stateByte = 0;
    uint8_t aliasMarker = 0;
    int32_t trailing[3] = {};
};

static_assert(sizeof(ParamInfo) == 212);

// One row of a module's parameter table, as the modules write their tables down.
struct AM_ParamRow {
    const char* shortName;
    const char* longName;
    uint32_t type;
    float minValue, maxValue, defaultValue;
    uint32_t flags;
};

// The validated descriptors of a module's rows, in row order (no unit text).
template <size_t N>
std::array<ParamInfo, N> AM_makeParamTable(const AM_ParamRow (&rows)[N]) {
    std::array<ParamInfo, N> table;
    for (size_t i = 0; i < N; ++i) {
        ParamInfo info(rows[i].shortName, rows[i].longName, rows[i].type, rows[i].minValue, rows[i].maxValue,
                       rows[i].defaultValue, "");
        info.flags = rows[i].flags;
        table[i] = info.validatedCopy();
    }
    return table;
}
static_assert(offsetof(ParamInfo, shortName) == 4);
static_assert(offsetof(ParamInfo, longName) == 36);
static_assert(offsetof(ParamInfo, unit) == 104);
static_assert(offsetof(ParamInfo, type) == 136);
static_assert(offsetof(ParamInfo, flags) == 156);
static_assert(offsetof(ParamInfo, ownerIndex) == 160);
static_assert(offsetof(ParamInfo, revision) == 172);
static_assert(offsetof(ParamInfo, links) == 180);
static_assert(offsetof(ParamInfo, stateByte) == 196);
static_assert(offsetof(ParamInfo, aliasMarker) == 197);
static_assert(offsetof(ParamInfo, trailing) == 200);

struct ModSourceName {
    char name[24] = {};  // NUL-terminated
    uint32_t flags = 0;
    int32_t count = 0;

    // Keeps at most 23 characters.
    void setName(const char* text);
};

static_assert(sizeof(ModSourceName) == 32);
