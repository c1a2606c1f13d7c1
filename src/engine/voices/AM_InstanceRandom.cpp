/*
 * Keeps both words of the draw sequence in one 64-bit atomic, so a draw or a reserved stretch
 * replaces them together and a failed exchange starts again from the state that won.
 */
#include "engine/voices/AM_InstanceRandom.h"

#include <bit>

#include "engine/manager/AM_AudioMan.h"

float AM_RandomSequence::valueOf(uint64_t words) {
    // Sets B's low 23 bits under the exponent of 1.0, giving a float from 1 to just below 2, then
    // subtracts 1: bits 0x400000 make 1.5, so 0.5.
    return std::bit_cast<float>(0x3f800000u | (static_cast<uint32_t>(words >> 32) & 0x7fffffu)) - 1.0f;
}

float AM_InstanceRandom::next() {
    uint64_t old = twoWords_.load(std::memory_order_relaxed);
    uint64_t updated;
    do {
        updated = AM_RandomSequence::step(old);
    } while (!twoWords_.compare_exchange_weak(old, updated, std::memory_order_relaxed));
    return AM_RandomSequence::valueOf(updated);
}

AM_RandomSequence AM_InstanceRandom::reserve(uint32_t draws) {
    uint64_t old = twoWords_.load(std::memory_order_relaxed);
    uint64_t updated;
    do {
        updated = old;
        for (uint32_t i = 0; i < draws; ++i)
            updated = AM_RandomSequence::step(updated);
    } while (!twoWords_.compare_exchange_weak(old, updated, std::memory_order_relaxed));
    // The state before the stretch: next() steps first, so its first value is the first one
    // reserved.
    return AM_RandomSequence{old};
}

void AM_InstanceRandom::restartDraws() {
    twoWords_.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < kWordCount; ++i)
        if (i != kStartPhases)
            words_[i].store(kStartValues[i], std::memory_order_relaxed);
}

void AM_InstanceRandom::restart() {
    restartDraws();
    words_[kStartPhases].store(kStartValues[kStartPhases], std::memory_order_relaxed);
}

AM_InstanceRandom& AM_InstanceRandom::of(AM_AudioMan* owner) {
    static AM_InstanceRandom unowned;
    return owner != nullptr ? owner->instanceRandom() : unowned;
}
