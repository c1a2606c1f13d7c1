/*
 * Turns raw MIDI bytes into events, and events into streams of 32-bit little-endian words and
 * back. decodeMidiMessage has readMidiMessage check the length and mask the data bytes, then maps
 * the message by its status; control changes go on to controlChangeEvents, which can yield several
 * events for one message. ControlEvent::fromMidiEvent reduces an event to a controller number and
 * a value, giving pitch bend and pressure numbers of their own. No state is kept between calls,
 * and bad input is reported through the return value.
 */
#include "engine/params/AM_MidiEvent.h"

#include <bit>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>

#include "foundation/AM_STD.h"

namespace {

// Splitting by shifts makes the stream independent of the host's byte order: 0x01020304 is written
// as 04 03 02 01.
void writeWord(std::ostream& stream, uint32_t word) {
    const char bytes[4] = {static_cast<char>(word & 0xFF), static_cast<char>((word >> 8) & 0xFF),
                           static_cast<char>((word >> 16) & 0xFF), static_cast<char>((word >> 24) & 0xFF)};
    stream.write(bytes, 4);
}
void writeWord(std::ostream& stream, int32_t word) { writeWord(stream, static_cast<uint32_t>(word)); }
// Stores the float's bit pattern, so deserialize gets back exactly the same value; 1.0f is written
// as 00 00 80 3F.
void writeWord(std::ostream& stream, float word) { writeWord(stream, std::bit_cast<uint32_t>(word)); }

// Reads `count` little-endian words; false when the stream ends first.
bool readWords(std::istream& stream, uint32_t* words, int count) {
    // Words read before a failure are already stored in the output, which is why callers read into
    // locals first.
    for (int i = 0; i < count; ++i) {
        unsigned char bytes[4];
        if (!stream.read(reinterpret_cast<char*>(bytes), 4))
            return false;
        words[i] = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }
    return true;
}

}  // namespace

std::string AM_Serializable::toString() const {
    std::ostringstream stream(std::ios::binary);
    serialize(stream);
    return stream.str();
}

// Truncates toward zero (2.9 gives 2, -2.9 gives -2) and limits the result to plus or minus 2^30.
// The limits come before the cast because converting a float outside the int32_t range is
// undefined. NaN needs its own test, since both comparisons are false for it.
int32_t AM_truncateMidiValue(float value) {
    constexpr float kLimit = 1073741824.0f;  // 2^30
    if (std::isnan(value))
        return -(1 << 30);
    if (value >= kLimit)
        return 1 << 30;
    if (value <= -kLimit)
        return -(1 << 30);
    return static_cast<int32_t>(value);
}

void AM_MidiEvent::serialize(std::ostream& stream) const {
    writeWord(stream, kMarker);
    writeWord(stream, type);
    writeWord(stream, channel);
    writeWord(stream, key);
    writeWord(stream, value);
    writeWord(stream, time);
}

// The members are assigned only after all six words have been read, so a failure leaves the event
// unchanged. The stream is not rewound: a wrong marker has already consumed four bytes.
bool AM_MidiEvent::deserialize(std::istream& stream) {
    uint32_t marker = 0;
    if (!readWords(stream, &marker, 1) || marker != static_cast<uint32_t>(kMarker))
        return false;
    uint32_t w[5];
    if (!readWords(stream, w, 5)) {
        AM_STD::log("AM_MidiEvent::deserialize: the stream ends inside the event");
        return false;
    }
    type = static_cast<int32_t>(w[0]);
    channel = static_cast<int32_t>(w[1]);
    key = std::bit_cast<float>(w[2]);
    value = std::bit_cast<float>(w[3]);
    time = static_cast<int32_t>(w[4]);
    return true;
}

ControlEvent ControlEvent::fromMidiEvent(const AM_MidiEvent& event) {
    switch (event.type) {
        case MIDI_CONTROLLER:
            return ControlEvent(event.channel, AM_truncateMidiValue(event.key), event.value, 0);
        case MIDI_PITCHBEND:
            return ControlEvent(event.channel, kPitchBend, event.value, 0);
        case MIDI_MODWHEEL:
            return ControlEvent(event.channel, 1, event.value, 0);
        case MIDI_PRESSURE:
            // Channel pressure arrives from decodeMidiMessage with key -1 and so lands on
            // kPressureBase - 1, just below the number for key 0; pressure on key 60 gives
            // kPressureBase + 60.
            return ControlEvent(event.channel, AM_truncateMidiValue(event.key) + kPressureBase, event.value, 0);
        default:
            AM_STD::log("ControlEvent fromMidiEvent(AM_MidiEvent e) bad type: %d", event.type);
            // Channel -99 lies outside 0-15, so a caller can tell an event that could not be
            // converted from a real one.
            return ControlEvent(-99, 0, 0.0f, 0);
    }
}

void ControlEvent::serialize(std::ostream& stream) const {
    writeWord(stream, kMarker);
    writeWord(stream, controller);
    writeWord(stream, value);
}

bool ControlEvent::deserialize(std::istream& stream) {
    uint32_t first = 0;
    if (!readWords(stream, &first, 1))
        return false;
    // Two layouts are accepted: marker, controller, value, or just controller, value. Without the
    // marker the first word already is the controller, so only the value is still to be read, into
    // w[1].
    uint32_t w[2] = {first, 0};
    const bool marked = first == static_cast<uint32_t>(kMarker);
    if (!readWords(stream, marked ? w : w + 1, marked ? 2 : 1)) {
        AM_STD::log("ControlEvent::deserialize: the stream ends inside the event");
        return false;
    }
    controller = static_cast<int32_t>(w[0]);
    value = std::bit_cast<float>(w[1]);
    return true;
}

AM_MidiEventList controlChangeEvents(int32_t channel, int32_t controller, int32_t value, int32_t time,
                                     AM_MidiControls controls) {
    AM_MidiEventList list;
    if (channel < 0 || channel > 15 || controller < 0 || controller > 127 || value < 0 || value > 127) {
        AM_STD::log("control change out of range: channel %d, controller %d, value %d", channel, controller,
                    value);
        return list;
    }
    const float key = static_cast<float>(controller);
    const float scaled = static_cast<float>(value) / 127.0f;
    // Control A and B events come in addition to the controller's usual events and ahead of them;
    // 0 means no controller is assigned. With controlA = 1, controller 1 at value 127 yields
    // MIDI_CONTROL_A, MIDI_MODWHEEL and MIDI_CONTROLLER, each with value 1.0.
    if (controls.controlA != 0 && controller == controls.controlA)
        list.add(AM_MidiEvent(MIDI_CONTROL_A, channel, key, scaled, time));
    if (controls.controlB != 0 && controller == controls.controlB)
        list.add(AM_MidiEvent(MIDI_CONTROL_B, channel, key, scaled, time));
    switch (controller) {
        case 0:  // bank select: stored by the caller, no event
            break;
        case 64:
            // Sustain and all notes off carry the raw value 0-127 instead of the scaled one, and
            // they replace the general MIDI_CONTROLLER event.
            list.add(AM_MidiEvent(MIDI_SUSTAIN, channel, key, static_cast<float>(value), time));
            break;
        case 123:
            list.add(AM_MidiEvent(MIDI_ALL_NOTES_OFF, channel, key, static_cast<float>(value), time));
            break;
        case 1:
            list.add(AM_MidiEvent(MIDI_MODWHEEL, channel, 1.0f, scaled, time));
            [[fallthrough]];
        default:
            list.add(AM_MidiEvent(MIDI_CONTROLLER, channel, key, scaled, time));
            break;
    }
    return list;
}

int32_t midiMessageLength(uint8_t status) {
    // Data bytes (below 0x80) and system messages (0xF0 and up) have no length here, so
    // readMidiMessage refuses them; a message that relies on running status must be given its
    // status byte first.
    if (status < 0x80 || status >= 0xF0)
        return 0;
    const int kind = status & 0xF0;
    // Program change and channel pressure have a single data byte; the other channel messages have
    // two.
    return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
}

int32_t readMidiMessage(std::span<const uint8_t> bytes, AM_RawMidiMessage& message) {
    if (bytes.empty())
        return 0;
    const uint8_t status = bytes[0];
    const int32_t length = midiMessageLength(status);
    if (length == 0)
        return 0;
    if (bytes.size() < static_cast<size_t>(length)) {
        AM_STD::log("MIDI message with status 0x%X needs %d bytes, got %d", status, length,
                    static_cast<int32_t>(bytes.size()));
        return 0;
    }
    message.status = status;
    message.length = length;
    message.channel = status & 0x0F;
    // Masking off the top bit keeps both data bytes within 0-127, so a decoded control change
    // always passes the range check in controlChangeEvents.
    message.d1 = bytes[1] & 0x7F;
    message.d2 = length > 2 ? (bytes[2] & 0x7F) : 0;
    return length;
}

int32_t decodeMidiMessage(std::span<const uint8_t> bytes, int32_t time, AM_MidiControls controls,
                          AM_MidiEventList& events) {
    // Cleared before parsing, so a refused message leaves an empty list and not the events of the
    // previous one. The return value counts bytes, not events: a program change returns 2 with no
    // events.
    events.count = 0;
    AM_RawMidiMessage m;
    const int32_t length = readMidiMessage(bytes, m);
    if (length == 0)
        return 0;
    const uint8_t status = m.status;
    const int32_t channel = m.channel, d1 = m.d1, d2 = m.d2;
    switch (status & 0xF0) {
        case 0x80:
            events.add(AM_MidiEvent(MIDI_NOTE, channel, static_cast<float>(d1), 0.0f, time));
            break;
        case 0x90:
            // Velocity stays raw at 0-127, unlike the scaled pressure values. A note-on with
            // velocity 0 gives the same event as a note-off, value 0.
            events.add(AM_MidiEvent(MIDI_NOTE, channel, static_cast<float>(d1), static_cast<float>(d2), time));
            break;
        case 0xA0:
            events.add(AM_MidiEvent(MIDI_PRESSURE, channel, static_cast<float>(d1), d2 / 127.0f, time));
            break;
        case 0xB0:
            events = controlChangeEvents(channel, d1, d2, time, controls);
            break;
        case 0xC0:  // program change: the caller selects the program
            break;
        case 0xD0:
            // Key -1 stands for the whole channel and cannot collide with a real key, 0-127.
            events.add(AM_MidiEvent(MIDI_PRESSURE, channel, -1.0f, d1 / 127.0f, time));
            break;
        case 0xE0:
            // d2 holds the upper seven bits and d1 the lower seven, with the centre at 8192: d2 =
            // 64, d1 = 0 gives 0.0, both 0 gives -1.0, and both 127 gives 8191 / 8192, just under
            // 1.0.
            events.add(AM_MidiEvent(MIDI_PITCHBEND, channel, 0.0f, static_cast<float>(d2 * 128 + d1 - 8192) / 8192.0f,
                                    time));
            break;
        default:
            break;
    }
    return length;
}
