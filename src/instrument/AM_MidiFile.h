#pragma once
// Standard MIDI File reader for offline rendering: formats 0 and 1 (format 2 tracks are played
// one after the other), the tempo map, and the channel messages a synthesizer plays. Every
// length and count read from the file is checked against what is left of it; a damaged file
// gives an error text and no events. Any thread; no shared state.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct AM_TimedMidi {
    double seconds = 0.0;
    uint8_t status = 0;  // channel message status byte (0x80 .. 0xEF)
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

struct AM_MidiFileContent {
    std::vector<AM_TimedMidi> events;  // sorted by time, stable within one time
    double lengthSeconds = 0.0;        // time of the last event (end-of-track markers included)
    int32_t format = 0;
    int32_t tracks = 0;
};

class AM_MidiFile {
public:
    static constexpr size_t kMaxFileBytes = 64u << 20;
    static constexpr int32_t kMaxTracks = 1024;
    static constexpr size_t kMaxEvents = 4u << 20;

    // False with error() set when the data is not a usable MIDI file.
    bool parse(std::span<const uint8_t> data, AM_MidiFileContent& out);
    bool load(const std::string& path, AM_MidiFileContent& out);
    const std::string& error() const { return error_; }

private:
    bool fail(std::string text);
    std::string error_;
};
