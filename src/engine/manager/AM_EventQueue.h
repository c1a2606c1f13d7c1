#pragma once
// The engine's double-buffered queue of timed MIDI events. Producers on any thread append to the
// write half; once per block the render swaps the halves and reads the taken events without
// the lock, sorts them by time and retypes surplus duplicate notes.
//
// Threads: append from any thread at once; swap, sortTaken, removeDuplicateNotes and taken()
// on the audio thread only. The spin flag is the only lock, held for a handful of stores.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/params/AM_MidiEvent.h"
#include "foundation/AM_LogLimiter.h"

class AM_EventQueue {
public:
    static constexpr int32_t kCapacity = 3072;
    static constexpr int32_t kRemovedNote = 18;
    static constexpr uint32_t kDuplicateWindow = 128;

    AM_EventQueue();

    // False when the write half is full: the event is lost then and every later append fails
    // until the next swap. The loss is logged at most once per second, with a count.
    bool append(const AM_MidiEvent& event);
    bool append(int32_t type, int32_t channel, float key, float value, int32_t time) {
        return append(AM_MidiEvent(type, channel, key, value, time));
    }
    // Makes the events appended since the last swap the taken events.
    void swap();
    // Stable by time (compared unsigned); allocates nothing.
    void sortTaken();
    // Retypes surplus duplicate note-ons and note-offs of the same channel and key to 18; returns
    // how many were retyped.
    int32_t removeDuplicateNotes();

    std::span<AM_MidiEvent> taken() { return {readHalf_ + 0, static_cast<size_t>(readCount_)}; }
    // Events waiting in the write half (at most the capacity).
    int32_t pending() const;

private:
    void lock();
    void unlock() { spinFlag_.store(0, std::memory_order_release); }

    std::unique_ptr<AM_MidiEvent[]> storage_;   // two halves and the sort's scratch
    AM_MidiEvent* readHalf_ = nullptr;
    AM_MidiEvent* writeHalf_ = nullptr;
    AM_MidiEvent* scratch_ = nullptr;
    int32_t readCount_ = 0;
    std::atomic<int32_t> writeCursor_{0};
    std::atomic<int32_t> spinFlag_{0};
    AM_LogLimiter overflowLog_;
};
