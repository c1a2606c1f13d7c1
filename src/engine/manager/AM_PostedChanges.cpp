/*
 * Carries parameter values and controller messages from any posting thread to the one thread that
 * takes them, without locks. A posted value goes into its slot first; its sequence, its dirty bit,
 * the anyValue_ flag and the posts_ count follow in that order, and take in the header reads them
 * in the opposite order. Controller messages pass through a ring whose cells carry a sequence
 * number telling whether the cell is free or filled for a given position. Both paths raise posts_
 * last, so a taker that sees the count also finds the data behind it.
 */
#include "engine/manager/AM_PostedChanges.h"

#include <algorithm>

AM_PostedChanges::AM_PostedChanges() : ring_(new Controller[kControllerCapacity]) {
    // A cell whose sequence equals a position is free for the post at that position, so cell i
    // starts at i.
    for (int32_t i = 0; i < kControllerCapacity; ++i)
        ring_[static_cast<size_t>(i)].sequence.store(static_cast<uint64_t>(i), std::memory_order_relaxed);
}

void AM_PostedChanges::setParameterCount(int32_t count) {
    count_ = std::max(count, 0);
    // Rounds up to whole 64-bit words: 64 parameters need one word, 65 need two.
    words_ = (count_ + 63) / 64;
    // At least one element is allocated, so the arrays exist even for a count of 0. They start
    // zeroed, which makes posted and applied sequences equal: nothing is pending.
    const auto n = static_cast<size_t>(std::max(count_, 1));
    requested_ = std::make_unique<std::atomic<float>[]>(n);
    postedSequence_ = std::make_unique<std::atomic<uint32_t>[]>(n);
    appliedSequence_ = std::make_unique<std::atomic<uint32_t>[]>(n);
    dirty_ = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(std::max(words_, 1)));
}

void AM_PostedChanges::postValue(int32_t index, float value) {
    if (index < 0 || index >= count_)
        return;
    const auto i = static_cast<size_t>(index);
    requested_[i].store(value, std::memory_order_relaxed);
    postedSequence_[i].fetch_add(1, std::memory_order_release);
    // Index 70, for example, sets bit 6 of word 1. The bit comes after the value, or a take could
    // clear it and apply the old value.
    dirty_[i / 64].fetch_or(uint64_t{1} << (i % 64), std::memory_order_release);
    anyValue_.store(true, std::memory_order_release);
    posts_.fetch_add(1, std::memory_order_acq_rel);
}

bool AM_PostedChanges::postedValue(int32_t index, float& value) const {
    if (index < 0 || index >= count_)
        return false;
    const auto i = static_cast<size_t>(index);
    // The take stores the sequence it applied only after applying it: while the two differ the
    // tree may still hold the older value.
    if (postedSequence_[i].load(std::memory_order_acquire) == appliedSequence_[i].load(std::memory_order_acquire))
        return false;
    value = requested_[i].load(std::memory_order_relaxed);
    return true;
}

bool AM_PostedChanges::postController(int32_t channel, int32_t controller, int32_t value) {
    // The masks keep one field from spilling into the next. Channel 1, controller 7, value 100
    // packs to 0x10764.
    const uint32_t message = static_cast<uint32_t>(channel & 0xF) << 16 | static_cast<uint32_t>(controller & 0xFF) << 8 |
                             static_cast<uint32_t>(value & 0xFF);
    constexpr uint64_t mask = kControllerCapacity - 1;
    uint64_t position = enqueue_.load(std::memory_order_relaxed);
    Controller* cell = nullptr;
    for (;;) {
        cell = &ring_[static_cast<size_t>(position & mask)];
        const uint64_t sequence = cell->sequence.load(std::memory_order_acquire);
        // Zero means the cell is free for this position, a positive difference that another poster
        // took it. Negative means a message from the lap before is still there: position 2048
        // falls on cell 0, whose sequence is 1 until that message is popped.
        const auto difference = static_cast<int64_t>(sequence - position);
        if (difference == 0) {
            // A failed exchange reloads position, so the loop simply tries again with the newer
            // one.
            if (enqueue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        } else if (difference < 0) {
            return false;  // full
        } else {
            position = enqueue_.load(std::memory_order_relaxed);
        }
    }
    cell->message = message;
    // Publishes the message: popController accepts the cell only at position + 1.
    cell->sequence.store(position + 1, std::memory_order_release);
    posts_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool AM_PostedChanges::popController(uint32_t& message) {
    constexpr uint64_t mask = kControllerCapacity - 1;
    uint64_t position = dequeue_.load(std::memory_order_relaxed);
    Controller* cell = nullptr;
    for (;;) {
        cell = &ring_[static_cast<size_t>(position & mask)];
        const uint64_t sequence = cell->sequence.load(std::memory_order_acquire);
        // A position that was claimed but whose message is not yet published also comes out
        // negative, and so reads as empty.
        const auto difference = static_cast<int64_t>(sequence - (position + 1));
        if (difference == 0) {
            if (dequeue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        } else if (difference < 0) {
            return false;  // empty
        } else {
            position = dequeue_.load(std::memory_order_relaxed);
        }
    }
    message = cell->message;
    // Frees the cell for the post one lap later: after position 5 it waits for 2053, which maps to
    // cell 5 again.
    cell->sequence.store(position + mask + 1, std::memory_order_release);
    return true;
}
