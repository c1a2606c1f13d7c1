#pragma once
// The tempo-division vocabulary shared by tempo-synced parameters: the division names, the rate
// of each division in steps per quarter note, and the value-name lists built from the same
// names. Constant tables, readable from any thread.
#include <cstdint>

#include "engine/objects/ParamInfo.h"

namespace AM_TempoDivision {

inline constexpr int32_t kCount = 24;
inline constexpr int32_t kTimeAndDivisionCount = 27;
inline constexpr int32_t kBarCountCount = 33;
inline constexpr int32_t kRestartModeCount = 34;

// Steps per quarter note of each division, in the order of kNames.
extern const double kRates[kCount];
// "1/64" .. "1/1", the dotted, the triplet and then the whole-bar divisions up to "8/1".
extern const AM_ValueName kNames[kCount];
// The same names from the shortest step to the longest.
extern const AM_ValueName kNamesByLength[kCount];
// From the longest step to the shortest.
extern const AM_ValueName kNamesLongestFirst[kCount];
// "0.1s", "1s", "10s", then kNames.
extern const AM_ValueName kTimeAndDivisionNames[kTimeAndDivisionCount];
// "off", "each bar", "2 bars" .. "32 bars".
extern const AM_ValueName kBarCountNames[kBarCountCount];
// "gate", "free", "each bar", "2 bars" .. "32 bars".
extern const AM_ValueName kRestartModeNames[kRestartModeCount];

// The rate of a division; an index outside the table is taken as the nearest division. Inline:
// every tempo-synced module asks once a block.
inline double rate(int32_t index) {
    if (index < 0) index = 0;
    if (index >= kCount) index = kCount - 1;
    return kRates[index];
}

}  // namespace AM_TempoDivision
