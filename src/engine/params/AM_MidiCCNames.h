#pragma once
// Names of the MIDI controllers 1 to 119, for every place where a controller is chosen or shown
// by name (the control A and B parameters, their default options and preference values). The
// table is built once and is then read-only; every function may be called from any thread.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct AM_MidiCCName {
    int32_t number;
    char name[32];
};

// A fixed-width name: at most 31 characters and a terminator.
using AM_MidiCCNameText = std::array<char, 32>;

inline constexpr int32_t kMidiCCNameCount = 119;

// Fills the process-wide table on the first call and returns its number of entries, 119. The
// table (controllers 1 to 119 in ascending order) is handed out through `table` when given.
int32_t getMidiCCNames(std::span<const AM_MidiCCName>* table = nullptr);

// A new list of 120 names: "None" followed by the 119 controller names.
std::vector<AM_MidiCCNameText> getMidiCCNameList();

// A new list of the 119 controller names alone.
std::vector<AM_MidiCCNameText> getMidiCCNameArray();
