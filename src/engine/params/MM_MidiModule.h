#pragma once
// A chain of MIDI processing modules: each link turns events into note, controller and sustain
// calls and forwards what it does not handle to the next link. Every chain ends in the shared
// MM_Null link. A chain is used by one thread at a time (the audio thread once the engine runs).
#include <cstdint>

#include "engine/params/AM_MidiEvent.h"

class MM_MidiModule {
public:
    // A new module's next link is the shared end of chain.
    MM_MidiModule();
    virtual ~MM_MidiModule() = default;
    MM_MidiModule(const MM_MidiModule&) = delete;
    MM_MidiModule& operator=(const MM_MidiModule&) = delete;

    // Dispatches the event by its type. Returns true when this module handled it, otherwise
    // the result of the next link. Note keys above 127 are dropped silently; negative keys and
    // channels outside 0-15 are logged and dropped, so that no receiver indexes a table with
    // them.
    virtual bool fromMidiEvent(AM_MidiEvent event);
    // A null link is taken as the end of chain.
    virtual void setNext(MM_MidiModule* next);

    // The handlers; by default each forwards to the next link.
    virtual void noteEvent(int32_t channel, int32_t key, float velocity);
    virtual void controlEvent(ControlEvent event);
    virtual void allNotesOff();
    virtual void sustainEvent(float value);
    virtual void keyValueEvent(float key, float value);
    virtual void keyIntEvent(float key, int32_t value);
    virtual void notifyA();
    virtual void notifyB();

    MM_MidiModule* getNext() const { return next_; }

protected:
    explicit MM_MidiModule(MM_MidiModule* next) : next_(next) {}

    MM_MidiModule* next_;
};

// The end of every chain: handles nothing, forwards nothing, and its next link is itself.
class MM_Null final : public MM_MidiModule {
public:
    // The one instance, alive for the life of the library.
    static MM_Null& instance();

    bool fromMidiEvent(AM_MidiEvent) override { return false; }
    // Fails the assertion "Can't setNext on null object!".
    void setNext(MM_MidiModule* next) override;
    void noteEvent(int32_t, int32_t, float) override {}
    void controlEvent(ControlEvent) override {}
    void allNotesOff() override {}
    void sustainEvent(float) override {}
    void keyValueEvent(float, float) override {}
    void keyIntEvent(float, int32_t) override {}
    void notifyA() override {}
    void notifyB() override {}

private:
    MM_Null() : MM_MidiModule(this) {}
};
