// MIDI event records: their byte form, their controller form and the decoding of MIDI bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/params/AM_MidiEvent.h"
#include "foundation/AM_STD.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::LogCapture;

// Builds a byte string from numbers. Zero bytes are kept, which a plain string literal would lose
// when converted to std::string, and values above 0x7F need no casts at the call sites.
std::string bytes(std::initializer_list<unsigned> values) {
    std::string s;
    for (unsigned v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string describe(const AM_MidiEvent& e) {
    std::ostringstream os;
    os << e.type << "/" << e.channel << "/" << e.key << "/" << e.value << "/" << e.time;
    return os.str();
}

// Describes the events that view() exposes, in list order, so one comparison checks count, content
// and order together.
std::vector<std::string> describe(const AM_MidiEventList& list) {
    std::vector<std::string> out;
    for (const AM_MidiEvent& e : list.view())
        out.push_back(describe(e));
    return out;
}

}  // namespace

TEST(MidiEvent, SerialisesAsSixLittleEndianWords) {
    // Every field has a different value, so two swapped words would show up in the byte
    // comparison.
    const AM_MidiEvent event(MIDI_CONTROLLER, 2, 64.0f, 0.5f, 100);
    std::ostringstream out;
    event.serialize(out);
    // The first word is the marker, 0x03E7. Then come type 1, channel 2, key 64.0f as 0x42800000,
    // value 0.5f as 0x3F000000 and time 100, each with its lowest byte first. Six words of four
    // bytes make 24.
    const std::string expected = bytes({0xE7, 0x03, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x00, 0x80, 0x42,
                                        0x00, 0x00, 0x00, 0x3F, 100, 0, 0, 0});
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(event.toString(), expected);
    EXPECT_EQ(expected.size(), AM_MidiEvent::kSerializedSize);
}

TEST(MidiEvent, RoundTripsAndRefusesOtherStreams) {
    // The samples include a key of -1, a negative time and a channel field of 1234, so the byte
    // form has to carry signed values and must not limit the channel field to 0-15.
    for (const AM_MidiEvent& original : {AM_MidiEvent(MIDI_NOTE, 15, 127.0f, 0.0f, 0),
                                         AM_MidiEvent(MIDI_PRESSURE, 0, -1.0f, 1.0f, 4095),
                                         AM_MidiEvent(MIDI_PARAMETER, 1234, -0.125f, 0.0f, -7)}) {
        std::istringstream in(original.toString());
        AM_MidiEvent read;
        EXPECT_TRUE(read.deserialize(in));
        EXPECT_EQ(read, original) << describe(original);
    }

    const AM_MidiEvent untouched(MIDI_SUSTAIN, 3, 64.0f, 127.0f, 9);
    {
        // Without the marker only the first word is consumed.
        std::istringstream in(bytes({0xE6, 0x03, 0, 0, 1, 0, 0, 0}));
        // Starting from an event with distinctive fields makes any write by the failed read
        // visible.
        AM_MidiEvent e = untouched;
        EXPECT_FALSE(e.deserialize(in));
        EXPECT_EQ(e, untouched);
        // The first word is 0x03E6, one below the marker, so reading stops after four of the eight
        // bytes.
        EXPECT_EQ(in.tellg(), 4);
    }
    {
        LogCapture log;
        // Of the 24 bytes, 17 remain: marker, type, channel and key are whole, and the value has
        // one byte of four. The read therefore fails after several good fields, and the event must
        // still keep all its old ones.
        std::istringstream in(AM_MidiEvent(MIDI_NOTE, 1, 60.0f, 100.0f, 5).toString().substr(0, 17));
        AM_MidiEvent e = untouched;
        EXPECT_FALSE(e.deserialize(in));
        EXPECT_EQ(e, untouched);
        EXPECT_NE(log.text().find("ends inside the event"), std::string::npos);
    }
}

TEST(ControlEvent, SerialisesWithMarkerAndReadsTheOlderForm) {
    const ControlEvent event(9, 1160, 0.25f, 0);
    // Marker 0x0360, then controller 1160 as 0x0488, then 0.25f as 0x3E800000. Channel 9 and the
    // time do not appear in the twelve bytes.
    EXPECT_EQ(event.toString(), bytes({0x60, 0x03, 0, 0, 0x88, 0x04, 0, 0, 0, 0, 0x80, 0x3E}));

    struct Case {
        std::string stream;
        int32_t controller;
        float value;
    };
    // The first word decides the layout. If it is the marker, controller and value follow;
    // otherwise that word is already the controller and only the value follows, so the older form
    // is eight bytes long.
    const Case cases[] = {
        {event.toString(), 1160, 0.25f},
        {bytes({5, 0, 0, 0, 0, 0, 0, 0x3F}), 5, 0.5f},              // no marker: the controller comes first
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0xBF}), -1, -1.0f},  // pitch bend, older form
    };
    for (const Case& c : cases) {
        std::istringstream in(c.stream);
        // Channel 7 differs from the 9 of the event written above, so the last check shows that
        // reading leaves the channel alone.
        ControlEvent read(7, 0, 0.0f, 0);
        EXPECT_TRUE(read.deserialize(in));
        EXPECT_EQ(read.controller, c.controller);
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.channel, 7) << "the channel is not part of the byte form";
    }

    LogCapture log;
    // Marker and controller are present but the value is missing. The controller 5 that was
    // already readable must not replace the old 2.
    std::istringstream cut(bytes({0x60, 0x03, 0, 0, 5, 0, 0, 0}));
    ControlEvent read(1, 2, 0.75f, 0);
    EXPECT_FALSE(read.deserialize(cut));
    EXPECT_EQ(read.controller, 2);
    EXPECT_EQ(read.value, 0.75f);
}

TEST(ControlEvent, FromMidiEventEncodesTheSource) {
    struct Case {
        AM_MidiEvent event;
        int32_t controller;
    };
    // A controller key loses its fraction, 74.9 to 74, and pitch bend becomes -1 whatever its key.
    // Pressure is 1100 plus the key: key 60 gives 1160, and key -1, which channel pressure uses,
    // gives 1099.
    const Case cases[] = {
        {AM_MidiEvent(MIDI_CONTROLLER, 3, 74.9f, 0.5f, 40), 74},
        {AM_MidiEvent(MIDI_PITCHBEND, 3, 0.0f, -1.0f, 40), -1},
        {AM_MidiEvent(MIDI_MODWHEEL, 3, 1.0f, 0.25f, 40), 1},
        {AM_MidiEvent(MIDI_PRESSURE, 3, 60.0f, 1.0f, 40), 1160},
        {AM_MidiEvent(MIDI_PRESSURE, 3, -1.0f, 1.0f, 40), 1099},
    };
    for (const Case& c : cases) {
        const ControlEvent ce = ControlEvent::fromMidiEvent(c.event);
        EXPECT_EQ(ce.controller, c.controller) << describe(c.event);
        EXPECT_EQ(ce.channel, 3);
        EXPECT_EQ(ce.value, c.event.value);
        // The source events have time 40, and the conversion does not carry it over.
        EXPECT_EQ(ce.time, 0);
    }

    LogCapture log;
    // A sustain event has no controller form. The result is then marked by channel -99, with
    // controller and value zero, and the type is logged.
    const ControlEvent bad = ControlEvent::fromMidiEvent(AM_MidiEvent(MIDI_SUSTAIN, 3, 64.0f, 127.0f, 0));
    EXPECT_EQ(bad.channel, -99);
    EXPECT_EQ(bad.controller, 0);
    EXPECT_EQ(bad.value, 0.0f);
    EXPECT_NE(log.text().find("ControlEvent fromMidiEvent(AM_MidiEvent e) bad type: 8"), std::string::npos);

    // Keys far outside any range cannot overflow the pressure offset.
    EXPECT_LT(ControlEvent::fromMidiEvent(AM_MidiEvent(MIDI_PRESSURE, 0, 3e9f, 0, 0)).controller, (1 << 30) + 1101);
    // Converting NaN to an integer is undefined in C++, so it needs handling before the
    // conversion. The result has to be negative, which keeps it apart from the pressure range
    // around 1100.
    EXPECT_LT(ControlEvent::fromMidiEvent(AM_MidiEvent(MIDI_PRESSURE, 0, NAN, 0, 0)).controller, 0);
}

TEST(MidiMessages, DecodeIntoEvents) {
    struct Case {
        std::vector<uint8_t> message;
        int32_t length;
        std::vector<std::string> events;  // type/channel/key/value/time
    };
    // A note-off, and a note-on with velocity 0, both become a note event with value 0; the
    // release velocity 64 is dropped. Pressure and controller values are divided by 127, but
    // sustain keeps its raw 127. Pitch bend joins two 7-bit halves, low half first: 0x00, 0x40 is
    // 8192, the centre, and gives 0. A program change yields no event but still has length 2.
    const Case cases[] = {
        {{0x80, 60, 64}, 3, {"0/0/60/0/12"}},
        {{0x90, 60, 0}, 3, {"0/0/60/0/12"}},
        {{0x93, 60, 100}, 3, {"0/3/60/100/12"}},
        {{0xA1, 60, 127}, 3, {"4/1/60/1/12"}},
        {{0xDF, 127}, 2, {"4/15/-1/1/12"}},
        {{0xE0, 0x00, 0x40}, 3, {"2/0/0/0/12"}},
        {{0xE0, 0x00, 0x00}, 3, {"2/0/0/-1/12"}},
        {{0xB2, 7, 127}, 3, {"1/2/7/1/12"}},
        {{0xB0, 64, 127}, 3, {"8/0/64/127/12"}},
        {{0xC4, 5}, 2, {}},
        // Data bytes keep their low 7 bits only.
        {{0x90, 0xBC, 0xFF}, 3, {"0/0/60/127/12"}},
        {{0xB0, 0x81, 0xFF}, 3, {"3/0/1/1/12", "1/0/1/1/12"}},
        // Bytes that start no channel message are ignored.
        {{0x40, 60, 100}, 0, {}},
        {{0xF0, 0x7E, 0xF7}, 0, {}},
        {{0xF8}, 0, {}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        AM_MidiEventList events;
        // The return value is the length of the message, not the number of events, so the two are
        // checked separately. It is 0 when the bytes start no channel message.
        EXPECT_EQ(decodeMidiMessage(c.message, 12, {}, events), c.length) << describe(events).size();
        EXPECT_EQ(describe(events), c.events) << "status " << (c.message.empty() ? -1 : c.message[0]);
    }

    AM_MidiEventList events;
    const std::vector<uint8_t> full{0xE0, 0x7F, 0x7F};
    ASSERT_EQ(decodeMidiMessage(full, 0, {}, events), 3);
    // Both halves at 0x7F make 16383, and (16383 - 8192) / 8192 stays just below 1. The float is
    // compared directly because the text form would round it.
    EXPECT_EQ(events.events[0].value, 8191.0f / 8192.0f);

    LogCapture log;
    // The list still holds the pitch bend event from the call above, so a count of 0 shows that a
    // message cut short also empties the list.
    const std::vector<uint8_t> cut{0x90, 60};
    EXPECT_EQ(decodeMidiMessage(cut, 0, {}, events), 0);
    EXPECT_EQ(events.count, 0);
    EXPECT_NE(log.text().find("needs 3 bytes, got 2"), std::string::npos);
}

TEST(MidiMessages, ControlChangesGiveTheirEventsInOrder) {
    struct Case {
        int32_t controller;
        int32_t value;
        AM_MidiControls controls;
        std::vector<std::string> events;
    };
    // An event for a matching control, type 16 for the first and 17 for the second, comes ahead of
    // the ordinary ones. Controller 1 then gives a type 3 event before its type 1 event, so with a
    // match it yields three. Sustain keeps the raw value 100, while the type 16 event for the same
    // controller is scaled to 0-1.
    const Case cases[] = {
        {1, 127, {}, {"3/5/1/1/8", "1/5/1/1/8"}},
        {64, 100, {}, {"8/5/64/100/8"}},
        {123, 0, {}, {"6/5/123/0/8"}},
        {0, 3, {}, {}},
        {2, 0, {2, 11}, {"16/5/2/0/8", "1/5/2/0/8"}},
        {11, 127, {2, 11}, {"17/5/11/1/8", "1/5/11/1/8"}},
        {1, 127, {1, 0}, {"16/5/1/1/8", "3/5/1/1/8", "1/5/1/1/8"}},
        {64, 127, {64, 0}, {"16/5/64/1/8", "8/5/64/127/8"}},
        {0, 127, {0, 0}, {}},  // 0 is "none", never bank select's control
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(controlChangeEvents(5, c.controller, c.value, 8, c.controls)), c.events)
            << "controller " << c.controller;

    LogCapture log;
    // Each call has one argument just outside its range: channel 0-15, controller 0-127, value
    // from 0 up. The result is an empty list, not a clamped event.
    EXPECT_EQ(controlChangeEvents(16, 7, 1, 0, {}).count, 0);
    EXPECT_EQ(controlChangeEvents(0, 128, 1, 0, {}).count, 0);
    EXPECT_EQ(controlChangeEvents(0, 7, -1, 0, {}).count, 0);
    EXPECT_NE(log.text().find("control change out of range"), std::string::npos);
}
