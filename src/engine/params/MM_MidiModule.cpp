/*
 * Receives MIDI events at the head of a chain of modules, checks their ranges and turns each into
 * a call of one handler. A handler that a subclass does not override passes the call to the same
 * handler of the next link, so an event travels until a module takes it or MM_Null swallows it.
 * Because next_ is never null in a module set up through the default constructor and setNext,
 * forwarding needs no null test.
 */
#include "engine/params/MM_MidiModule.h"

#include "foundation/AM_STD.h"

// MM_Null uses the protected constructor instead, since this one would re-enter instance() while
// its static object is still being built.
MM_MidiModule::MM_MidiModule() : next_(&MM_Null::instance()) {}

MM_Null& MM_Null::instance() {
    static MM_Null null;
    return null;
}

// The link stays unchanged because the object is shared: a successor set here would be appended to
// every chain.
void MM_Null::setNext(MM_MidiModule*) {
    // The assertion keeps the location its text has always carried, so that older logs and
    // newer ones read alike.
    AM_STD::assertFailed("ObjectLibrary/MidiModules/MM_MidiModule", 73, "Can't setNext on null object!");
}

// The link is neither owned nor deleted here, so it must outlive its use, and it must not lead
// back to this module, or forwarding would never end.
void MM_MidiModule::setNext(MM_MidiModule* next) {
    next_ = next != nullptr ? next : &MM_Null::instance();
}

namespace {

bool channelInRange(int32_t channel) {
    if (channel >= 0 && channel <= 15)
        return true;
    AM_STD::log("channel %d not in range 0-15", channel);
    return false;
}

}  // namespace

bool MM_MidiModule::fromMidiEvent(AM_MidiEvent event) {
    switch (event.type) {
        case MIDI_NOTE: {
            // Tested before the conversion, so 127.4 is dropped and not cut to 127. Dropped events
            // return true, which keeps them from being tried again further down the chain.
            if (event.key > 127.0f)
                return true;
            const int32_t key = AM_truncateMidiValue(event.key);
            if (key < 0) {
                AM_STD::log("key %d not in range 0-127", key);
                return true;
            }
            if (!channelInRange(event.channel))
                return true;
            noteEvent(event.channel, key, event.value);
            return true;
        }
        case MIDI_CONTROLLER:
        case MIDI_PITCHBEND:
        case MIDI_MODWHEEL:
        case MIDI_PRESSURE: {
            if (!channelInRange(event.channel))
                return true;
            const ControlEvent control = ControlEvent::fromMidiEvent(event);
            // Pressure admits 129 numbers, from one below kPressureBase up to 127 above it; pitch
            // bend and mod wheel have no number to check.
            const bool inRange =
                event.type == MIDI_CONTROLLER ? (control.controller >= 0 && control.controller <= 127)
                : event.type == MIDI_PRESSURE ? (control.controller >= ControlEvent::kPressureBase - 1 &&
                                                 control.controller <= ControlEvent::kPressureBase + 127)
                                              : true;
            if (!inRange) {
                AM_STD::log("controller event with key %d not in range", AM_truncateMidiValue(event.key));
                return true;
            }
            controlEvent(control);
            return true;
        }
        case MIDI_ALL_NOTES_OFF:
            allNotesOff();
            // The event goes on even though it was handled, and the default allNotesOff forwards
            // too, so later links can be called more than once for one event and must tolerate
            // that. The result is the next link's, false if only MM_Null follows.
            return next_->fromMidiEvent(event);
        case MIDI_SUSTAIN:
            sustainEvent(event.value);
            return true;
        case MIDI_KEY_VALUE:
            keyValueEvent(event.key, event.value);
            return true;
        case MIDI_KEY_INT:
            keyIntEvent(event.key, AM_truncateMidiValue(event.value));
            return true;
        default:
            return next_->fromMidiEvent(event);
    }
}

// These forward handler to handler and not through fromMidiEvent, so ranges are not checked again.
// An override that should let later links see the call has to forward it itself.
void MM_MidiModule::noteEvent(int32_t channel, int32_t key, float velocity) { next_->noteEvent(channel, key, velocity); }
void MM_MidiModule::controlEvent(ControlEvent event) { next_->controlEvent(event); }
void MM_MidiModule::allNotesOff() { next_->allNotesOff(); }
void MM_MidiModule::sustainEvent(float value) { next_->sustainEvent(value); }
void MM_MidiModule::keyValueEvent(float key, float value) { next_->keyValueEvent(key, value); }
void MM_MidiModule::keyIntEvent(float key, int32_t value) { next_->keyIntEvent(key, value); }
void MM_MidiModule::notifyA() { next_->notifyA(); }
void MM_MidiModule::notifyB() { next_->notifyB(); }
