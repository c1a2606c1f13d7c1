#pragma once
// MIDI programs: the presets of the product's "MIDI Programs" folder as banks of programs, each
// kept as a parameter snapshot so that a program change touches no file. Preset files directly
// in the folder form bank 0, every sub-folder one further bank (from 1, in sorted order).
//
// Threads: the list is built on the main thread and shared by every instance of one plug-in ID
// (the instance record owns it); program changes read it on any thread, the audio thread
// included, through a lock-free published pointer. A replaced list is freed only after every
// program change that could still see it has finished.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct AM_MidiProgramEntry {
    std::filesystem::path path;
    char displayName[64] = {};  // "%d:%d %s": bank, program, the file name without extension
    int32_t bank = 0;
    int32_t program = 0;
    std::vector<uint8_t> snapshot;  // the parameter manager's binary snapshot after the load
};

struct AM_MidiProgramList {
    std::vector<AM_MidiProgramEntry> entries;
    const AM_MidiProgramEntry* find(int32_t bank, int32_t program) const;
};

// Reads the plug-in state (the preset text) out of an NKS file: its path and the bytes the caller
// has already read. Installed by the plug-in library at start-up; without one, NKS presets are
// refused with a log line. Answers false with the reason in error when the file is not a
// readable NKS file.
using AM_NksStateReader = bool (*)(const char* path, std::span<const char> file, int32_t plugInId, std::string& state,
                                   std::string& error);

namespace AM_MidiPrograms {

void installNksStateReader(AM_NksStateReader reader);
AM_NksStateReader nksStateReader();

// The extensions a program's name loses ("a.h2p" shows as "a").
inline constexpr const char* kPresetExtensions = "h2p,aupreset,vstpreset,fxp,fxb,nksf,nksfx";

// Makes list the program list of the record with that index and plug-in ID, for the instance
// record's owners and for program changes; main thread. The list replaced is kept until no
// program change can still be using it.
void publish(int32_t recordIndex, int32_t plugInId, std::shared_ptr<AM_MidiProgramList> list);
// The entry of bank and program of the published list of plugInId, or null. Call between
// beginUse and endUse; any thread, no lock, no allocation.
void beginUse();
const AM_MidiProgramEntry* findPublished(int32_t plugInId, int32_t bank, int32_t program);
void endUse();

// The text of the bank cache file for the given folder entries: the header and one line per
// folder with its count of regular files whose names do not begin with ".".
std::string bankCacheText(std::span<const std::filesystem::path> entries);

}  // namespace AM_MidiPrograms
