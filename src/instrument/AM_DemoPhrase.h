#pragma once
// The built-in phrase of the command-line host: eight bars at 100 bpm, a chord per bar
// (A minor, F, C, G, twice) held under a melody, in the form a MIDI file reader gives.
#include "instrument/AM_MidiFile.h"

AM_MidiFileContent AM_demoPhrase();
