#pragma once
// The text side of tuning files (".tun", sections "[Tuning]" and "[Exact Tuning]" with lines
// "note <key> = <cents>"): the equal-tempered table, the search for a section header and the
// reader of one section. The table holds one pitch in semitones per MIDI key. Stateless; callable
// from any thread on the caller's own table.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

inline constexpr size_t kTuningTableSize = 128;
using AM_TuningTable = std::span<float, kTuningTableSize>;

// Entry k := k (twelve-tone equal temperament).
void initStandardTuning(AM_TuningTable table);

// The position just after the first occurrence of the pattern in the text (a zero byte ends
// the text), or none; an empty pattern never occurs.
std::optional<size_t> findSubstring(std::string_view text, std::string_view pattern);

// Reads the key lines from the start of the text up to the next section header or the end: each
// "note k = cents" with k from 0 to 127 and a number after the "=" sets entry k to cents / 100.
// Comment lines (";") are skipped; a line without a number after the "=" is logged and changes
// nothing.
void parseTuningSection(AM_TuningTable table, std::string_view text);
