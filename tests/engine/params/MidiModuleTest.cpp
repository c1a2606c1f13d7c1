// MIDI module chains: dispatch by event type, forwarding and the shared end of chain.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/params/MM_MidiModule.h"
#include "foundation/AM_STD.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::LogCapture;

// Records every handler call under its name and handles it without forwarding.
class Recorder : public MM_MidiModule {
public:
    explicit Recorder(std::string name) : name_(std::move(name)) {}
    std::vector<std::string> calls;

    // The entry is added before the base class dispatches, so it comes ahead of the handler call
    // it leads to. The base class then calls the handlers overridden below on this same object.
    bool fromMidiEvent(AM_MidiEvent event) override {
        calls.push_back(name_ + " dispatch " + std::to_string(event.type));
        return MM_MidiModule::fromMidiEvent(event);
    }
    void noteEvent(int32_t channel, int32_t key, float velocity) override {
        record("note " + std::to_string(channel) + " " + std::to_string(key) + " " + number(velocity));
    }
    void controlEvent(ControlEvent e) override {
        record("control " + std::to_string(e.channel) + " " + std::to_string(e.controller) + " " + number(e.value));
    }
    void allNotesOff() override { record("allNotesOff"); }
    void sustainEvent(float value) override { record("sustain " + number(value)); }
    void keyValueEvent(float key, float value) override { record("keyValue " + number(key) + " " + number(value)); }
    void keyIntEvent(float key, int32_t value) override { record("keyInt " + number(key) + " " + std::to_string(value)); }
    void notifyA() override { record("notifyA"); }
    void notifyB() override { record("notifyB"); }

private:
    // %g drops trailing zeros, so 100.0f reads "100" and 0.5f reads "0.5", as the expected strings
    // have them.
    static std::string number(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    // The name in front tells which link of a chain took the call.
    void record(const std::string& call) { calls.push_back(name_ + " " + call); }
    std::string name_;
};

}  // namespace

TEST(MidiModule, DispatchesByType) {
    struct Case {
        AM_MidiEvent event;
        bool handled;
        std::vector<std::string> calls;
    };
    // Note keys and the integer of a key-int event lose their fractions, 60.7 to 60 and 7.9 to 7,
    // while key-value and key-int keys stay floats. A note with velocity 0 still arrives as a
    // note. Key 200 reaches no handler yet counts as handled. The last three types have no
    // handler, so the false comes from the end of the chain.
    const Case cases[] = {
        {AM_MidiEvent(MIDI_NOTE, 2, 60.7f, 100.0f, 5), true, {"R note 2 60 100"}},
        {AM_MidiEvent(MIDI_NOTE, 0, 60.0f, 0.0f, 5), true, {"R note 0 60 0"}},
        {AM_MidiEvent(MIDI_NOTE, 0, 200.0f, 100.0f, 0), true, {}},
        {AM_MidiEvent(MIDI_CONTROLLER, 1, 74.0f, 0.5f, 9), true, {"R control 1 74 0.5"}},
        {AM_MidiEvent(MIDI_PITCHBEND, 1, 0.0f, -1.0f, 9), true, {"R control 1 -1 -1"}},
        {AM_MidiEvent(MIDI_MODWHEEL, 1, 1.0f, 0.25f, 9), true, {"R control 1 1 0.25"}},
        {AM_MidiEvent(MIDI_PRESSURE, 1, -1.0f, 1.0f, 9), true, {"R control 1 1099 1"}},
        {AM_MidiEvent(MIDI_SUSTAIN, 1, 64.0f, 127.0f, 9), true, {"R sustain 127"}},
        {AM_MidiEvent(MIDI_KEY_VALUE, 1, 3.5f, 0.25f, 9), true, {"R keyValue 3.5 0.25"}},
        {AM_MidiEvent(MIDI_KEY_INT, 1, 3.5f, 7.9f, 9), true, {"R keyInt 3.5 7"}},
        // all notes off is handled and also passed on; the end of chain answers false.
        {AM_MidiEvent(MIDI_ALL_NOTES_OFF, 1, 123.0f, 0.0f, 9), false, {"R allNotesOff"}},
        {AM_MidiEvent(MIDI_PARAMETER, 12, 0.5f, 0.0f, 0), false, {}},
        {AM_MidiEvent(MIDI_REMOVED, 0, 60.0f, 100.0f, 0), false, {}},
        {AM_MidiEvent(MIDI_CONTROL_A, 0, 2.0f, 1.0f, 0), false, {}},
    };
    for (const Case& c : cases) {
        // A fresh recorder has no next link set, so an event it passes on goes straight to the end
        // of the chain.
        Recorder r("R");
        EXPECT_EQ(r.fromMidiEvent(c.event), c.handled) << c.event.type;
        r.calls.erase(r.calls.begin());  // its own dispatch entry
        EXPECT_EQ(r.calls, c.calls) << "type " << c.event.type;
    }
}

TEST(MidiModule, KeysAndChannelsOutOfRangeReachNoHandler) {
    // NaN and -1e30 have no int32 equivalent, so they must be caught before the key is converted.
    // For pressure, -1 is a valid key, as the table above shows, and -2 is the first refused one
    // below it.
    const AM_MidiEvent cases[] = {
        AM_MidiEvent(MIDI_NOTE, 0, -3.0f, 100.0f, 0),       AM_MidiEvent(MIDI_NOTE, 0, -1e30f, 100.0f, 0),
        AM_MidiEvent(MIDI_NOTE, 0, NAN, 100.0f, 0),         AM_MidiEvent(MIDI_NOTE, 16, 60.0f, 100.0f, 0),
        AM_MidiEvent(MIDI_NOTE, -1, 60.0f, 100.0f, 0),      AM_MidiEvent(MIDI_CONTROLLER, 99, 7.0f, 1.0f, 0),
        AM_MidiEvent(MIDI_CONTROLLER, 0, 128.0f, 1.0f, 0),  AM_MidiEvent(MIDI_CONTROLLER, 0, -5.0f, 1.0f, 0),
        AM_MidiEvent(MIDI_PRESSURE, 0, 128.0f, 1.0f, 0),    AM_MidiEvent(MIDI_PRESSURE, 0, -2.0f, 1.0f, 0),
    };
    for (const AM_MidiEvent& e : cases) {
        LogCapture log;
        Recorder r("R");
        // A refused event is still reported as handled, so the caller sees true for it just as for
        // a delivered one.
        EXPECT_TRUE(r.fromMidiEvent(e));
        // The single entry is the recorder's own dispatch line.
        EXPECT_EQ(r.calls.size(), 1u) << "type " << e.type << " channel " << e.channel << " key " << e.key;
        EXPECT_FALSE(log.text().empty());
    }
    LogCapture log;
    Recorder r("R");
    r.fromMidiEvent(AM_MidiEvent(MIDI_NOTE, 0, -3.0f, 100.0f, 0));
    // The message gives the key as an integer, -3 for -3.0f.
    EXPECT_NE(log.text().find("key -3 not in range 0-127"), std::string::npos);
}

TEST(MidiModule, BaseModuleForwardsEveryCallToTheNextLink) {
    MM_MidiModule front;
    Recorder back("B");
    front.setNext(&back);
    // The front link turns the event into a handler call, and its default handler calls the same
    // handler on the next link. The recorder therefore sees "note" without a "dispatch" entry.
    // Pressure is already encoded when it arrives, 1100 + 61 = 1161.
    EXPECT_TRUE(front.fromMidiEvent(AM_MidiEvent(MIDI_NOTE, 1, 61.0f, 90.0f, 0)));
    EXPECT_TRUE(front.fromMidiEvent(AM_MidiEvent(MIDI_PRESSURE, 1, 61.0f, 0.5f, 0)));
    front.allNotesOff();
    front.sustainEvent(64.0f);
    front.keyValueEvent(1.0f, 2.0f);
    front.keyIntEvent(1.0f, 2);
    front.notifyA();
    front.notifyB();
    EXPECT_EQ(back.calls, (std::vector<std::string>{"B note 1 61 90", "B control 1 1161 0.5", "B allNotesOff",
                                                    "B sustain 64", "B keyValue 1 2", "B keyInt 1 2", "B notifyA",
                                                    "B notifyB"}));

    // Events the front does not handle are dispatched by the next link.
    back.calls.clear();
    // All notes off reaches the second link twice. First the front's default allNotesOff forwards
    // the call, then the event itself is passed on and dispatched there again. Handlers must
    // therefore tolerate a repeat.
    EXPECT_FALSE(front.fromMidiEvent(AM_MidiEvent(MIDI_ALL_NOTES_OFF, 0, 123.0f, 0.0f, 0)));
    EXPECT_EQ(back.calls, (std::vector<std::string>{"B allNotesOff", "B dispatch 6", "B allNotesOff"}));
    back.calls.clear();
    // A type without a handler travels as an event, so only the dispatch entry appears, and the
    // end of the chain answers false.
    EXPECT_FALSE(front.fromMidiEvent(AM_MidiEvent(MIDI_REMOVED, 0, 60.0f, 1.0f, 0)));
    EXPECT_EQ(back.calls, (std::vector<std::string>{"B dispatch 18"}));
}

TEST(MidiModule, EveryChainEndsInTheSharedNullLink) {
    MM_Null& null = MM_Null::instance();
    EXPECT_EQ(&MM_Null::instance(), &null);
    // The null link is its own successor, so getNext() gives a usable object even at the end of a
    // chain.
    EXPECT_EQ(null.getNext(), &null);
    EXPECT_FALSE(null.fromMidiEvent(AM_MidiEvent(MIDI_NOTE, 0, 60.0f, 100.0f, 0)));
    // Forwarding as the base class does would recurse without end on a link that points to itself,
    // so these handlers have to return without passing the call on.
    null.noteEvent(0, 60, 100.0f);
    null.notifyB();

    MM_MidiModule module;
    EXPECT_EQ(module.getNext(), &null);
    Recorder r("R");
    module.setNext(&r);
    // A null pointer puts the shared end back in place of the recorder, so forwarding code needs
    // no null test.
    module.setNext(nullptr);
    EXPECT_EQ(module.getNext(), &null);
    module.noteEvent(0, 60, 100.0f);  // reaches the end of chain and stops there
    EXPECT_TRUE(r.calls.empty());

    LogCapture log;
    // The pointer is read after the catch block has ended, so the text it points to must outlive
    // the exception.
    const char* thrown = nullptr;
    try {
        null.setNext(&module);
    } catch (const char* text) {
        thrown = text;
    }
    const char* expected =
        "Assert failed at ObjectLibrary/MidiModules/MM_MidiModule line 73: \"Can't setNext on null object!\"";
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(thrown, expected);
    EXPECT_NE(log.text().find(expected), std::string::npos);
    // The refused call must leave the link unchanged, since every chain in the process ends in
    // this one object.
    EXPECT_EQ(null.getNext(), &null);
}
