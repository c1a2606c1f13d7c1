/*
 * Collects MIDI events from several producers for one consumer. Appending copies an event into the
 * write half under a spin flag; the swap exchanges the halves and resets the cursor, after which
 * sorting and duplicate removal work in place on the taken events without the flag. Sorting has to
 * come before duplicate removal, whose search ends once it meets an event later than its time
 * window.
 */
#include "engine/manager/AM_EventQueue.h"

#include <algorithm>

#include "foundation/AM_Log.h"
#include "foundation/AM_LogLimiter.h"

// One allocation of 9216 events serves as three blocks of 3072; afterwards only the pointers move.
AM_EventQueue::AM_EventQueue() : storage_(new AM_MidiEvent[3 * kCapacity]) {
    readHalf_ = storage_.get();
    writeHalf_ = readHalf_ + kCapacity;
    scratch_ = writeHalf_ + kCapacity;
}

void AM_EventQueue::lock() {
    int32_t expected = 0;
    // A failed exchange writes the value it saw into expected. Without the reset to 0, the next
    // try would match a flag of 1 and enter while another thread holds it.
    while (!spinFlag_.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        expected = 0;
}

bool AM_EventQueue::append(const AM_MidiEvent& event) {
    lock();
    const int32_t slot = writeCursor_.fetch_add(1, std::memory_order_relaxed);
    if (slot < kCapacity) {
        AM_MidiEvent& e = writeHalf_[slot];
        e.type = event.type;
        e.channel = event.channel;
        e.key = event.key;
        e.value = event.value;
        e.time = event.time;
        unlock();
        return true;
    }
    // Keep the cursor from wrapping however long a host floods one block.
    writeCursor_.store(kCapacity + 1, std::memory_order_relaxed);
    unlock();
    // A host that floods the queue (thousands of automated controllers and no block to take
    // them) would write a line per lost event: the lines come once a second, with the count.
    if (const int32_t lost = overflowLog_.note()) {
        // slot is 3072 for the first lost event and 3073 for those after it, so this prints 0 or
        // minus the size of one event.
        AM_STD::log("BAD! difference between write and after-write pointer %d",
                    static_cast<int>((kCapacity - slot) * static_cast<int32_t>(sizeof(AM_MidiEvent))));
        AM_STD::log("AM_MidiEvent( type %d, id %d, field1 %f, field2 %f, timestamp %d ) ", event.type, event.channel,
                    static_cast<double>(event.key), static_cast<double>(event.value), event.time);
        AM_STD::log("AM_EventQueue: %d events lost since the last report", lost);
    }
    return false;
}

void AM_EventQueue::swap() {
    // Nothing appended since the last swap: nothing is taken, without the lock. An append that
    // lands now is taken with the next swap, as if it had come just after this one.
    if (writeCursor_.load(std::memory_order_relaxed) == 0) {
        readCount_ = 0;
        return;
    }
    lock();
    // After an overflow the cursor stands at 3073, one past the capacity, hence the limit.
    readCount_ = std::min(writeCursor_.load(std::memory_order_relaxed), kCapacity);
    // From here producers write into the half that was being read, so a span obtained from taken()
    // before the swap must no longer be used.
    std::swap(readHalf_, writeHalf_);
    writeCursor_.store(0, std::memory_order_relaxed);
    unlock();
}

int32_t AM_EventQueue::pending() const {
    return std::min(writeCursor_.load(std::memory_order_relaxed), kCapacity);
}

void AM_EventQueue::sortTaken() {
    const int32_t n = readCount_;
    bool sorted = true;
    // The unsigned comparison puts a time of -1 last, as 4294967295.
    for (int32_t i = 1; i < n && sorted; ++i)
        sorted = static_cast<uint32_t>(readHalf_[i - 1].time) <= static_cast<uint32_t>(readHalf_[i].time);
    if (sorted)
        return;
    // Bottom-up merge sort into the fixed scratch half: stable, and no temporary buffer.
    AM_MidiEvent* from = readHalf_;
    AM_MidiEvent* to = scratch_;
    // Each pass merges runs of twice the previous length and exchanges the two buffers. Five
    // events need widths 1, 2 and 4; after three passes the result lies in the scratch block and
    // is copied back below.
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            const int32_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            int32_t a = lo, b = mid, out = lo;
            // The right run wins only when strictly earlier, so events of equal time keep their
            // order.
            while (a < mid && b < hi)
                to[out++] = static_cast<uint32_t>(from[b].time) < static_cast<uint32_t>(from[a].time) ? from[b++] : from[a++];
            while (a < mid)
                to[out++] = from[a++];
            while (b < hi)
                to[out++] = from[b++];
        }
        std::swap(from, to);
    }
    if (from != readHalf_)
        std::copy(from, from + n, readHalf_);
}

int32_t AM_EventQueue::removeDuplicateNotes() {
    const int32_t n = readCount_;
    int32_t totalOns = 0, totalOffs = 0, removed = 0;
    for (int32_t i = 0; i < n; ++i) {
        const AM_MidiEvent& e = readHalf_[i];
        if (e.type != 0)
            continue;
        if (e.value <= 0.0f) {
            ++totalOffs;
            continue;
        }
        ++totalOns;
        int32_t laterOns = 0, offs = 0;
        const uint32_t windowEnd = static_cast<uint32_t>(e.time) + kDuplicateWindow;
        for (int32_t j = i + 1; j < n; ++j) {
            const AM_MidiEvent& s = readHalf_[j];
            if (s.type == 0 && s.channel == e.channel && s.key == e.key) {
                if (s.value > 0.0f)
                    ++laterOns;
                else
                    ++offs;
            }
            if (static_cast<uint32_t>(s.time) > windowEnd)
                break;
        }
        // For on, off, on, off of one key inside the window, laterOns is 1 and offs is 2, so one
        // of each is retyped: the first off and the second on. One long note remains. With a
        // single off nothing is touched.
        if (laterOns < 1 || offs < 2)
            continue;
        int32_t onsLeft = std::min(laterOns, offs), offsLeft = onsLeft;
        static AM_LogLimiter duplicatesRate;
        AM_STD::logLimited(duplicatesRate, "Removing %d duplicate NoteOn/Offs", onsLeft);
        for (int32_t j = i + 1; j < n && (onsLeft > 0 || offsLeft > 0); ++j) {
            AM_MidiEvent& s = readHalf_[j];
            if (s.type != 0 || s.channel != e.channel || s.key != e.key)
                continue;
            if (s.value > 0.0f && onsLeft > 0) {
                // The event keeps its place in the array; its new type makes later rounds of the
                // outer loop skip it.
                s.type = kRemovedNote;
                --onsLeft;
                --totalOns;
                ++removed;
            } else if (s.value == 0.0f && offsLeft > 0) {
                s.type = kRemovedNote;
                --offsLeft;
                --totalOffs;
                ++removed;
            }
        }
    }
    if (totalOns > 16) {
        static AM_LogLimiter totalsRate;
        AM_STD::logLimited(totalsRate, "totalNoteOns %d - totalNoteOffs %d", totalOns, totalOffs);
    }
    return removed;
}
