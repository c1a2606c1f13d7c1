// The command-line host's Standard MIDI File reader: timing through the tempo map, running
// status, both common formats, and a clean refusal of every damaged length or count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/AM_DemoPhrase.h"
#include "instrument/AM_MidiFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v with the highest first, the byte order of Standard MIDI Files. With
// v = 480 and n = 2 the shifts are 8 and 0, which gives 01 E0.
void be(Bytes& b, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The default length of 6 covers the three two-byte fields. Another value changes only the
// announced length; the same six bytes still follow, so a test can make the two disagree.
Bytes header(uint32_t format, uint32_t tracks, uint32_t division, uint32_t length = 6) {
    Bytes b = {'M', 'T', 'h', 'd'};
    be(b, length, 4);
    be(b, format, 2);
    be(b, tracks, 2);
    be(b, division, 2);
    return b;
}

// lengthAdjust alters the announced length and leaves the event bytes alone. Eight event bytes
// with an adjustment of 100 announce 108.
Bytes track(const Bytes& events, int32_t lengthAdjust = 0) {
    Bytes b = {'M', 'T', 'r', 'k'};
    be(b, static_cast<uint32_t>(static_cast<int32_t>(events.size()) + lengthAdjust), 4);
    b.insert(b.end(), events.begin(), events.end());
    return b;
}

Bytes file(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Delta time 0, then the end-of-track meta event with a length of 0.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

}  // namespace

// Delta times hold seven bits per byte, with the top bit set on all but the last: 83 60 is 3 * 128
// + 96 = 480 ticks. The four such deltas below would add up to 1920, but the first tempo and note
// sit at 0, so the events land on 0, 480, 960 and 1440.
TEST(MidiFile, ReadsNotesThroughTheTempoMapWithRunningStatus) {
    // 480 ticks per quarter; 120 bpm, then 60 bpm from tick 960.
    Bytes events = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us
                    0x00, 0x90, 60, 100,                      // note on at 0
                    0x83, 0x60, 64, 90,                        // running status: tick 480
                    0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // tick 960: 1000000 us
                    0x83, 0x60, 0x80, 60, 0};                  // tick 1440: note off
    events.insert(events.end(), kEnd.begin(), kEnd.end());
    AM_MidiFile reader;
    AM_MidiFileContent c;
    ASSERT_TRUE(reader.parse(file({header(0, 1, 480), track(events)}), c)) << reader.error();
    // Tempo and end-of-track events shape the timing but are not handed out, which leaves two
    // note-ons and one note-off.
    ASSERT_EQ(c.events.size(), 3u);
    EXPECT_DOUBLE_EQ(c.events[0].seconds, 0.0);
    EXPECT_DOUBLE_EQ(c.events[1].seconds, 0.5);
    EXPECT_EQ(c.events[1].status, 0x90);
    EXPECT_EQ(c.events[1].data1, 64);
    // The first 960 ticks pass at 500000 us per 480 ticks, giving 1.0 s; the last 480 pass at
    // 1000000 us, giving another 1.0 s. Applying one tempo to the whole file would give 1.5 s or
    // 3.0 s.
    EXPECT_DOUBLE_EQ(c.events[2].seconds, 1.0 + 1.0) << "half a second per quarter, then a second";
    EXPECT_EQ(c.events[2].status, 0x80);
}

TEST(MidiFile, MergesTheTracksOfAFormatOneFileInTimeOrder) {
    const Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00};  // 60 bpm
    const Bytes a = {0x00, 0x90, 60, 100, 0x81, 0x70, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};       // off at 240
    const Bytes b = {0x78, 0x91, 67, 80, 0x00, 0xFF, 0x2F, 0x00};                                  // on at 120
    AM_MidiFile reader;
    AM_MidiFileContent c;
    ASSERT_TRUE(reader.parse(file({header(1, 3, 480), track(conductor), track(a), track(b)}), c)) << reader.error();
    ASSERT_EQ(c.events.size(), 3u);
    EXPECT_EQ(c.events[0].data1, 60);
    EXPECT_EQ(c.events[1].status, 0x91);
    // The tempo stands in the first track but times the others too: at 60 bpm 480 ticks last a
    // second, so tick 120 is 0.25 s. This event of the third track falls between the two of the
    // second.
    EXPECT_DOUBLE_EQ(c.events[1].seconds, 0.25);
    EXPECT_DOUBLE_EQ(c.events[2].seconds, 0.5);
    EXPECT_EQ(c.tracks, 3);
}

TEST(MidiFile, DamagedFilesAreRefusedWithAReason) {
    const Bytes good = {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00};
    struct Case { const char* what; Bytes data; };
    // Except where a length is damaged on purpose, track() announces the true size. A case with
    // broken events therefore has a sound chunk around it, and the refusal must come from reading
    // the events.
    const Case cases[] = {
        {"empty", {}},
        {"no header", file({track(good)})},
        {"header shorter than its fields", file({header(0, 1, 96, 4), track(good)})},
        {"header longer than the file", file({header(0, 1, 96, 4000)})},
        {"format 3", file({header(3, 1, 96), track(good)})},
        {"no tracks", file({header(0, 0, 96), track(good)})},
        {"time division 0", file({header(0, 1, 0), track(good)})},
        {"track longer than the file", file({header(0, 1, 96), track(good, 100)})},
        {"no track chunk", file({header(0, 1, 96)})},
        {"delta time of five bytes", file({header(0, 1, 96), track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1})})},
        {"data byte without a status", file({header(0, 1, 96), track({0x00, 60, 100})})},
        {"event cut off", file({header(0, 1, 96), track({0x00, 0x90, 60})})},
        {"meta length past the track", file({header(0, 1, 96), track({0x00, 0xFF, 0x01, 0x7F, 'a'})})},
        {"sysex length past the track", file({header(0, 1, 96), track({0x00, 0xF0, 0x40, 1, 2})})},
        {"system message in a track", file({header(0, 1, 96), track({0x00, 0xF8})})},
    };
    for (const Case& c : cases) {
        AM_MidiFile reader;
        AM_MidiFileContent out;
        // An event is put in beforehand so that the empty list checked below proves that a failed
        // parse clears its output.
        out.events.push_back({});
        EXPECT_FALSE(reader.parse(c.data, out)) << c.what;
        EXPECT_FALSE(reader.error().empty()) << c.what;
        EXPECT_TRUE(out.events.empty()) << c.what << ": nothing is half-read";
    }
}

TEST(MidiFile, TheBuiltInPhraseIsEightBarsOfBalancedNotes) {
    const AM_MidiFileContent phrase = AM_demoPhrase();
    int on = 0, off = 0;
    double previous = 0.0;
    for (const AM_TimedMidi& e : phrase.events) {
        EXPECT_GE(e.seconds, previous);
        previous = e.seconds;
        // The mask drops the channel from the status byte, so 0x91 counts as 0x90. A note-on with
        // velocity 0 would count as a start and upset the balance.
        on += (e.status & 0xF0) == 0x90;
        off += (e.status & 0xF0) == 0x80;
    }
    EXPECT_EQ(on, off);
    EXPECT_GT(on, 40);
    EXPECT_NEAR(phrase.lengthSeconds, 8 * 4 * 0.6, 0.05) << "eight bars of four beats at 100 bpm";
}
