#pragma once
// The multimode filter's type list and its render-routine table: which routine renders a type
// for a given patch version and render level. A routine marked as not built would run a
// stand-in (none is at present). Constant tables; readable from any thread.
#include <cstdint>
#include <span>

#include "engine/objects/ParamInfo.h"

namespace AM_FilterTypes {

inline constexpr int32_t kTypeCount = 20;
// Presets from this version on run the current routine set.
inline constexpr int32_t kCurrentSetVersion = 0x20500;

enum Type : int32_t {
    kXcite = 0,
    kAllround = 1,
    kMidDrive = 2,
    kOldDrive = 3,
    kFormant = 4,
    kVintage = 5,
    kLowPass12 = 6,
    kLowPass6 = 7,
    kRezBand = 8,
    kQBand = 9,
    kHighPass24 = 10,
    kHighPass12 = 11,
    kNotch = 12,
    kPeaking = 13,
    kLowShelf = 14,
    kHighShelf = 15,
    kPhaser4 = 16,
    kPhaser8 = 17,
    kVintage2 = 18,
    kDecimate = 19,
};

// The 20 names of the "Typ" parameter, in value order.
std::span<const AM_ValueName> typeNames();

// Every render routine of both sets, plus the pass-through that stands in for silence-neutral
// types whose routine is not built.
enum class Routine : int32_t {
    // Current set.
    XciteSSE2,
    Allround,
    Vintage,
    LowPass12,
    RezBand,
    QBandSSE2,
    HighPass24SSE2,
    HighPass12,
    NotchSSE2,
    Vintage2,
    Decimate,
    // Legacy set.
    XciteLegacy,
    XciteLegacySSE2,
    AllroundLegacy,
    AllroundLegacySSE2,
    MidDrive,
    OldDrive,
    Formant,
    VintageLegacy,
    LowPass12Legacy,
    LowPass6,
    RezBandLegacy,
    QBandLegacy,
    HighPass24Legacy,
    HighPass12Legacy,
    NotchLegacy,
    Peaking,
    LowShelf,
    HighShelf,
    Phaser4,
    Phaser8,
    Vintage2Legacy,
    PassThrough,
    Count
};
inline constexpr int32_t kRoutineCount = static_cast<int32_t>(Routine::Count);

struct RoutineInfo {
    const char* name;        // "renderAllround"
    int32_t oversampling;    // 1, 2 or 4
    bool built;              // false: the routine comes later and standIn renders meanwhile
    Routine standIn;         // the nearest built routine (itself when built)
};

const RoutineInfo& info(Routine routine);

// The routine of a type for the stored patch version and the render level (3 or higher:
// SSE2). Types outside 0..19 are treated as type 0. The answer may be an unbuilt routine; see
// rendered().
Routine choose(int32_t type, int32_t patchVersion, int32_t renderLevel);
// The routine that actually runs for a choice: the choice itself, or its stand-in.
Routine rendered(Routine chosen);

}  // namespace AM_FilterTypes
