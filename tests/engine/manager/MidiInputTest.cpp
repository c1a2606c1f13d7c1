// Raw MIDI bytes and control changes into the engine's events.
#include <gtest/gtest.h>

#include <vector>

#include "MidiRig.h"
#include "support/LogCapture.h"

using namespace vexa_midi_test;
using vexa_test::LogCapture;

namespace {

struct Expected { int32_t type, channel; float key, value; };

// ASSERT_EQ leaves only this helper, not the calling test. It must come first, because the loop
// indexes expected with the size of seen.
void expectEvents(const std::vector<ChannelRecorder::Seen>& seen, const std::vector<Expected>& expected,
                  const std::string& label) {
    ASSERT_EQ(seen.size(), expected.size()) << label;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].type, expected[i].type) << label << " #" << i;
        EXPECT_EQ(seen[i].channel, expected[i].channel) << label << " #" << i;
        EXPECT_FLOAT_EQ(seen[i].key, expected[i].key) << label << " #" << i;
        EXPECT_FLOAT_EQ(seen[i].value, expected[i].value) << label << " #" << i;
    }
}

class ProgramProduct : public MidiProduct {
public:
    // Notes every request but accepts program 5 alone, which gives the test both a found and a
    // missing program.
    bool setMidiProgram(int32_t program, char*) override {
        programs.push_back(program);
        return program == 5;
    }
    std::vector<int32_t> programs;
};

}  // namespace

// The cases share one product, so each comparison relies on events() handing out just what arrived
// since its previous call.
TEST(MidiBytes, EachStatusBecomesItsEventWithDataBytesMaskedTo7Bits) {
    MidiProduct product;
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t consumed;
        std::vector<Expected> events;
    };
    // The channel is the low four bits of the status. Masking turns 0xBC into 60 and 0xFF into
    // 127. A note off drops its release velocity, here 99, and channel pressure has key -1 where
    // polyphonic pressure has its note. Bend is (low + 128 x high - 8192) / 8192: bytes 0, 64 give
    // 0, bytes 0, 0 give -1, and the top, 127, 127, gives 8191 / 8192, just short of 1.
    const Case cases[] = {
        {{0x83, 60, 99}, 3, {{0, 3, 60, 0}}},
        {{0x90, 60, 100}, 3, {{0, 0, 60, 100}}},
        {{0x9F, 0xBC, 0xFF}, 3, {{0, 15, 60, 127}}},  // data bytes with the top bit set
        {{0x90, 61, 0}, 3, {{0, 0, 61, 0}}},          // velocity 0 is a note off
        {{0xA2, 64, 127}, 3, {{4, 2, 64, 1.0f}}},
        {{0xD1, 0xFF}, 2, {{4, 1, -1, 1.0f}}},
        {{0xE0, 0, 64}, 3, {{2, 0, 0, 0.0f}}},
        {{0xE0, 0, 0}, 3, {{2, 0, 0, -1.0f}}},
        {{0xE0, 127, 127}, 3, {{2, 0, 0, 8191.0f / 8192.0f}}},
        {{0xB4, 74, 127}, 3, {{1, 4, 74, 1.0f}}},
        {{0x3C, 64, 0}, 0, {}},                       // a data byte: no status
        {{0xF0, 1, 2}, 0, {}},                        // system exclusive
        {{0xF8, 0, 0}, 0, {}},                        // real time
        {{0x90, 60}, 0, {}},                          // cut short
        {{0xE0}, 0, {}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        const std::string label = c.bytes.empty() ? "empty" : "status " + std::to_string(c.bytes[0]);
        // The return value is the number of bytes used; 0 stands for a message that was not taken,
        // and such a case must leave no event either.
        EXPECT_EQ(product.receiveMidiBytes(std::span<const uint8_t>(c.bytes), 0), c.consumed) << label;
        expectEvents(product.events(), c.events, label);
    }
}

TEST(MidiBytes, ACutShortMessageIsLogged) {
    MidiProduct product;
    LogCapture log;
    // Note on for channel 2 with its velocity byte absent, so two of three bytes are there.
    const uint8_t bytes[] = {0x92, 60};
    EXPECT_EQ(product.receiveMidiBytes(std::span<const uint8_t>(bytes), 0), 0);
    EXPECT_TRUE(log.has("needs 3 bytes, got 2"));
}

TEST(MidiBytes, AProgramChangeSelectsTheProgramAndTellsTheWrapperOnlyWhenOneWasFound) {
    ProgramProduct product;
    vexa_manager_test::HookLog hooks;
    product.setNotifyCallback(&vexa_manager_test::HookLog::hook, reinterpret_cast<intptr_t>(&hooks));
    // The data byte 0x85 is masked to 5, the program that ProgramProduct accepts; 9 is refused.
    const uint8_t found[] = {0xC3, 0x85}, missing[] = {0xC0, 9};
    // The missing program goes first, so that the hook count of 0 is checked before a success can
    // raise it. Both messages use their 2 bytes, whether or not the program exists.
    EXPECT_EQ(product.receiveMidiBytes(std::span<const uint8_t>(missing), 0), 2);
    EXPECT_EQ(hooks.count(AM_AudioMan::kNotifyProgram), 0);
    EXPECT_EQ(product.receiveMidiBytes(std::span<const uint8_t>(found), 0), 2);
    EXPECT_EQ(hooks.count(AM_AudioMan::kNotifyProgram), 1);
    EXPECT_EQ(product.programs, (std::vector<int32_t>{9, 5}));
}

TEST(MidiStream, RunningStatusRealTimeSystemMessagesAndACutEnd) {
    MidiProduct product;
    LogCapture log;
    const std::vector<uint8_t> stream = {
        0x40, 0x41,                    // data bytes before any status: skipped
        0x91, 60, 100, 62, 0xF8, 101,  // running status, a clock byte inside the second note
        0xF0, 0x7E, 0x90, 0x7F, 0xF7,  // system exclusive, even with a status-like byte inside
        63, 1,                         // running status ended by the system message
        0xF2, 10, 20,                  // song position: system common, skipped
        0xB2, 74, 64, 75, 0,           // two controllers under one status
        0xC1, 3, 4,                    // program changes: two bytes each
        0xE5, 1,                       // cut short at the end
    };
    // Counts complete messages: two notes, two controllers and two program changes make 6. The
    // program changes add no event, hence four events below. The clock byte does not disturb the
    // second note, which still pairs 62 with 101, while 63, 1 after the system message has no
    // running status left to complete it.
    EXPECT_EQ(product.receiveMidiStream(stream, 0), 6);
    expectEvents(product.events(),
                 {{0, 1, 60, 100}, {0, 1, 62, 101}, {1, 2, 74, 64.0f / 127.0f}, {1, 2, 75, 0.0f}},
                 "stream");
    EXPECT_TRUE(log.has("cut short at the end"));
}

TEST(ControlChange, FixedControllersAndTheAssignableControls) {
    MidiProduct product;
    struct Case {
        int32_t controller, value;
        std::vector<Expected> events;
    };
    // Every case is sent on channel 2. The mod wheel and the two assignable controls give a
    // dedicated event first and the general type 1 event second; sustain and controller 123 give
    // their dedicated event alone.
    const Case cases[] = {
        {0, 5, {}},                                             // bank select only
        {1, 127, {{3, 2, 1, 1.0f}, {1, 2, 1, 1.0f}}},           // mod wheel, then as any controller
        {2, 127, {{16, 2, 2, 1.0f}, {1, 2, 2, 1.0f}}},          // control A (default 2)
        {11, 0, {{17, 2, 11, 0.0f}, {1, 2, 11, 0.0f}}},         // control B (default 11)
        {64, 127, {{8, 2, 64, 127.0f}}},                        // sustain keeps the raw value
        {123, 0, {{6, 2, 123, 0.0f}}},
        {74, 64, {{1, 2, 74, 64.0f / 127.0f}}},
    };
    LogCapture log;
    for (const Case& c : cases) {
        product.handleControlChange(2, c.controller, c.value, 0);
        expectEvents(product.events(), c.events, "controller " + std::to_string(c.controller));
    }
    // Bank select made no event, yet the bank is kept through the controllers that followed it.
    EXPECT_EQ(product.getMidiBank(), 5);
    EXPECT_TRUE(log.contains("MidiBankSelect 5"));

    // One value is out of range in each call: channel 16 (0 to 15 exist), controller 128, value
    // -1. Each is logged and dropped before it becomes an event.
    product.handleControlChange(16, 7, 1, 0);
    product.handleControlChange(0, 128, 1, 0);
    product.handleControlChange(0, 7, -1, 0);
    EXPECT_TRUE(product.events().empty());
    EXPECT_EQ(log.occurrences("control change out of range"), 3);
}

TEST(ControlChange, TheAssignableControlsFollowTheirParameters) {
    MidiProduct product;
    // Control A moves from controller 2 to 74 and control B from 11 to 0.
    product.getParaMan()->setParam(product.fixed(AM_ParaMan::kCtrlA), 74.0f, 48000.0f, true);
    product.getParaMan()->setParam(product.fixed(AM_ParaMan::kCtrlB), 0.0f, 48000.0f, true);
    product.cc(0, 74, 127);
    // The old default controllers 2 and 11 are now ordinary ones and yield just the type 1 event.
    product.cc(0, 2, 127);
    product.cc(0, 11, 127);
    expectEvents(product.events(), {{16, 0, 74, 1.0f}, {1, 0, 74, 1.0f}, {1, 0, 2, 1.0f}, {1, 0, 11, 1.0f}},
                 "moved controls");
}
