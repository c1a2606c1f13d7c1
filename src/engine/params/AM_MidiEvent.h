#pragma once
// MIDI as the engine sees it: one small timed record per message (AM_MidiEvent), its controller
// form (ControlEvent), their byte serialisation, and the decoding of a host's MIDI bytes into
// records. The records are plain values: any thread may build, copy and serialise them; the
// queue that carries them to the audio thread belongs to the audio manager.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

// Something that writes itself to a byte stream and reads itself back.
class AM_Serializable {
public:
    virtual ~AM_Serializable() = default;
    // The bytes serialize() writes, as a string.
    virtual std::string toString() const;
    virtual void serialize(std::ostream& stream) const = 0;
    // Returns true when the record was read; false leaves it unchanged.
    virtual bool deserialize(std::istream& stream) = 0;
};

// Event type codes.
enum AM_MidiEventType : int32_t {
    MIDI_NOTE = 0,           // key: note 0-127; value: raw velocity, 0 for a note off
    MIDI_CONTROLLER = 1,     // key: controller number; value: controller value / 127
    MIDI_PITCHBEND = 2,      // key 0; value (bend - 8192) / 8192
    MIDI_MODWHEEL = 3,       // key 1; value: controller value / 127
    MIDI_PRESSURE = 4,       // key: note, or -1 for channel pressure; value: pressure / 127
    MIDI_ALL_NOTES_OFF = 6,  // key 123; value: raw controller value
    MIDI_PARAMETER = 7,      // channel: internal parameter index; key: the new value
    MIDI_SUSTAIN = 8,        // key 64; value: raw controller value
    MIDI_KEY_VALUE = 11,
    MIDI_KEY_INT = 12,
    MIDI_CONTROL_A = 16,     // key: the controller configured as control A; value / 127
    MIDI_CONTROL_B = 17,
    MIDI_REMOVED = 18,       // a note event the renderer dropped as a duplicate; ignored by all
};

class AM_MidiEvent : public AM_Serializable {
public:
    static constexpr int32_t kMarker = 999;
    static constexpr size_t kSerializedSize = 24;  // marker and five 4-byte fields

    AM_MidiEvent() = default;
    AM_MidiEvent(int32_t type_, int32_t channel_, float key_, float value_, int32_t time_)
        : type(type_), channel(channel_), key(key_), value(value_), time(time_) {}

    // Six little-endian words: the marker, type, channel, key, value, time (floats as their
    // IEEE-754 bit patterns).
    void serialize(std::ostream& stream) const override;
    // Reads one word; when it is not the marker nothing more is read and the event stays as it
    // was. A stream that ends inside the fields is logged and also leaves the event unchanged.
    bool deserialize(std::istream& stream) override;

    bool operator==(const AM_MidiEvent& o) const {
        return type == o.type && channel == o.channel && key == o.key && value == o.value && time == o.time;
    }

    int32_t type = 0;
    int32_t channel = 0;  // MIDI channel 0-15; for MIDI_PARAMETER the internal parameter index
    float key = 0.0f;
    float value = 0.0f;
    int32_t time = 0;     // frame offset inside the current audio block
};

// The controller form of an event of types 1 to 4. The controller field tells the source: the
// controller number, -1 for pitch bend, 1 for the modulation wheel, 1100 + note for polyphonic
// pressure and 1099 for channel pressure.
class ControlEvent : public AM_Serializable {
public:
    static constexpr int32_t kMarker = 864;
    static constexpr size_t kSerializedSize = 12;
    static constexpr int32_t kPitchBend = -1;
    static constexpr int32_t kPressureBase = 1100;

    ControlEvent() = default;
    ControlEvent(int32_t channel_, int32_t controller_, float value_, int32_t time_ = 0)
        : channel(channel_), controller(controller_), value(value_), time(time_) {}

    // Any other type is logged and gives controller 0, channel -99 and value 0.
    static ControlEvent fromMidiEvent(const AM_MidiEvent& event);

    // Three words: the marker, the controller, the value. The channel is not written.
    void serialize(std::ostream& stream) const override;
    // Takes the marker-less older form too: a first word other than the marker is the
    // controller. The channel is left unchanged.
    bool deserialize(std::istream& stream) override;

    int32_t channel = 0;
    int32_t controller = 0;
    float value = 0.0f;
    int32_t time = 0;
};

// A float key or value truncated toward zero, kept within +-2^30 (NaN gives -2^30) so that
// offsets added to it cannot overflow.
int32_t AM_truncateMidiValue(float value);

// The controller numbers configured as control A and control B; 0 means none.
struct AM_MidiControls {
    int32_t controlA = 0;
    int32_t controlB = 0;
};

// The events that one MIDI message gives, in the order they are to be sent.
struct AM_MidiEventList {
    static constexpr int32_t kCapacity = 4;
    int32_t count = 0;
    std::array<AM_MidiEvent, kCapacity> events;

    void add(const AM_MidiEvent& event) {
        if (count < kCapacity)
            events[static_cast<size_t>(count++)] = event;
    }
    std::span<const AM_MidiEvent> view() const { return {events.data(), static_cast<size_t>(count)}; }
};

// Events of a control change: type 16 and/or 17 first when the controller is configured as
// control A or B, then type 3 and type 1 for controller 1, type 8 for 64, type 6 for 123,
// nothing for 0 (bank select) and type 1 for every other controller. A channel, controller or
// value outside 0-15, 0-127, 0-127 is logged and gives no events.
AM_MidiEventList controlChangeEvents(int32_t channel, int32_t controller, int32_t value, int32_t time,
                                     AM_MidiControls controls);

// Bytes a channel-voice message with this status byte occupies: 3, or 2 for program change and
// channel pressure; 0 for data bytes and system messages.
int32_t midiMessageLength(uint8_t status);

// One channel-voice message read from raw bytes: its status, channel and data bytes masked to
// 7 bits (d2 is 0 for two-byte messages).
struct AM_RawMidiMessage {
    uint8_t status = 0;
    int32_t length = 0;
    int32_t channel = 0;
    int32_t d1 = 0;
    int32_t d2 = 0;
};

// Reads the message that starts at bytes[0] and returns the number of bytes it occupies, or 0
// when the first byte starts no channel-voice message or the message is cut short (logged).
int32_t readMidiMessage(std::span<const uint8_t> bytes, AM_RawMidiMessage& message);

// Decodes the message that starts at bytes[0] into events and returns the number of bytes it
// occupies, or 0 when the first byte starts no channel-voice message (a data byte, a system
// message) or the message is cut short (logged). Data bytes are masked to 7 bits. Program
// changes give no events: the caller acts on them by their status.
int32_t decodeMidiMessage(std::span<const uint8_t> bytes, int32_t time, AM_MidiControls controls,
                          AM_MidiEventList& events);
