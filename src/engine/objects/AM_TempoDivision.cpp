/*
 * Constant tables of tempo divisions: one of rates and several of display names, in different
 * orders. A position has a meaning only within its own table, so an index picked from one list has
 * to be converted before it is used with another.
 */
#include "engine/objects/AM_TempoDivision.h"

namespace AM_TempoDivision {

// Divisions per quarter note, in the order of kNames. A dotted value is the straight rate divided
// by 1.5 (1/32: 8 becomes 16/3), a triplet is the straight rate times 1.5 (1/16: 4 becomes 6), and
// 2/1 lasts 8 quarters, hence 0.125.
const double kRates[kCount] = {
    16.0,       8.0,       4.0,       2.0,       1.0,       0.5,        0.25,  // straight
    16.0 / 3.0, 8.0 / 3.0, 4.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0,                   // dotted
    6.0,        3.0,       1.5,       0.75,      0.375,                        // triplets
    0.125,      1.0 / 12.0, 0.0625,   0.05,      1.0 / 24.0, 1.0 / 28.0, 0.03125,  // bars
};

const AM_ValueName kNames[kCount] = {
    "1/64",     "1/32",      "1/16",     "1/8",      "1/4",      "1/2",      "1/1",     "1/32 dot",
    "1/16 dot", "1/8 dot",   "1/4 dot",  "1/2 dot",  "1/16 trip", "1/8 trip", "1/4 trip", "1/2 trip",
    "1/1 trip", "2/1",       "3/1",      "4/1",      "5/1",      "6/1",      "7/1",     "8/1",
};

// Falling rate, shortest first. Index 2 is "1/16 trip" here, while its rate 6.0 stands at index 12
// of kRates.
const AM_ValueName kNamesByLength[kCount] = {
    "1/64",     "1/32",     "1/16 trip", "1/32 dot", "1/16", "1/8 trip", "1/16 dot", "1/8",
    "1/4 trip", "1/8 dot",  "1/4",       "1/2 trip", "1/4 dot", "1/2",   "1/1 trip", "1/2 dot",
    "1/1",      "2/1",      "3/1",       "4/1",      "5/1",  "6/1",      "7/1",      "8/1",
};

// The exact reverse of kNamesByLength: entry i is entry kCount - 1 - i there.
const AM_ValueName kNamesLongestFirst[kCount] = {
    "8/1",     "7/1",      "6/1",      "5/1",     "4/1",      "3/1",      "2/1",       "1/1",
    "1/2 dot", "1/1 trip", "1/2",      "1/4 dot", "1/2 trip", "1/4",      "1/8 dot",   "1/4 trip",
    "1/8",     "1/16 dot", "1/8 trip", "1/16",    "1/32 dot", "1/16 trip", "1/32",     "1/64",
};

// Three plain times come first, then the order of kNames, so a division's index is 3 higher than
// in kRates.
const AM_ValueName kTimeAndDivisionNames[kTimeAndDivisionCount] = {
    "0.1s",     "1s",       "10s",
    "1/64",     "1/32",     "1/16",     "1/8",       "1/4",      "1/2",      "1/1",      "1/32 dot",
    "1/16 dot", "1/8 dot",  "1/4 dot",  "1/2 dot",   "1/16 trip", "1/8 trip", "1/4 trip", "1/2 trip",
    "1/1 trip", "2/1",      "3/1",      "4/1",       "5/1",      "6/1",      "7/1",      "8/1",
};

#define AM_BARS_2_TO_32                                                                               \
    "2 bars", "3 bars", "4 bars", "5 bars", "6 bars", "7 bars", "8 bars", "9 bars", "10 bars",         \
        "11 bars", "12 bars", "13 bars", "14 bars", "15 bars", "16 bars", "17 bars", "18 bars",        \
        "19 bars", "20 bars", "21 bars", "22 bars", "23 bars", "24 bars", "25 bars", "26 bars",        \
        "27 bars", "28 bars", "29 bars", "30 bars", "31 bars", "32 bars"

// The index is the number of bars, with 0 for off.
const AM_ValueName kBarCountNames[kBarCountCount] = {"off", "each bar", AM_BARS_2_TO_32};
// Two modes precede the bars here, so n bars sit at index n + 1.
const AM_ValueName kRestartModeNames[kRestartModeCount] = {"gate", "free", "each bar", AM_BARS_2_TO_32};

#undef AM_BARS_2_TO_32

}  // namespace AM_TempoDivision
