#include "instrument/AM_DemoPhrase.h"

#include <algorithm>
#include <array>

namespace {

constexpr double kBpm = 100.0;
constexpr double kBeat = 60.0 / kBpm;

struct Note {
    double beat;
    double beats;
    int key;
    int velocity;
};

void add(AM_MidiFileContent& c, const Note& n) {
    c.events.push_back({n.beat * kBeat, 0x90, static_cast<uint8_t>(n.key), static_cast<uint8_t>(n.velocity)});
    // Released a little before the next beat so repeated notes retrigger.
    c.events.push_back({(n.beat + n.beats) * kBeat - 0.02, 0x80, static_cast<uint8_t>(n.key), 64});
}

}  // namespace

AM_MidiFileContent AM_demoPhrase() {
    AM_MidiFileContent c;
    // Chords in close voicing around middle C, with the root an octave below.
    const std::array<std::array<int, 4>, 4> chords = {{
        {45, 60, 64, 69},  // A minor
        {41, 60, 65, 69},  // F
        {48, 60, 64, 67},  // C
        {43, 59, 62, 67},  // G
    }};
    for (int bar = 0; bar < 8; ++bar)
        for (int key : chords[static_cast<size_t>(bar % 4)])
            add(c, {4.0 * bar, 4.0, key, 72});

    // The melody: beat, length in beats, key.
    const Note melody[] = {
        {0.0, 1.0, 76, 96},  {1.0, 0.5, 74, 84},  {1.5, 0.5, 72, 84},  {2.0, 2.0, 71, 90},
        {4.0, 1.5, 72, 96},  {5.5, 0.5, 74, 84},  {6.0, 2.0, 77, 92},
        {8.0, 1.0, 76, 96},  {9.0, 1.0, 79, 90},  {10.0, 2.0, 76, 88},
        {12.0, 1.0, 74, 92}, {13.0, 1.0, 71, 84}, {14.0, 2.0, 67, 86},
        {16.0, 1.0, 76, 96}, {17.0, 0.5, 77, 84}, {17.5, 0.5, 76, 84}, {18.0, 2.0, 72, 90},
        {20.0, 1.0, 81, 98}, {21.0, 1.0, 77, 88}, {22.0, 2.0, 72, 86},
        {24.0, 1.0, 79, 96}, {25.0, 1.0, 76, 88}, {26.0, 2.0, 72, 86},
        {28.0, 1.0, 74, 92}, {29.0, 1.0, 71, 86}, {30.0, 2.0, 69, 84},
    };
    for (const Note& n : melody)
        add(c, n);

    std::stable_sort(c.events.begin(), c.events.end(),
                     [](const AM_TimedMidi& a, const AM_TimedMidi& b) { return a.seconds < b.seconds; });
    c.lengthSeconds = c.events.empty() ? 0.0 : c.events.back().seconds;
    c.format = 0;
    c.tracks = 1;
    return c;
}
