/*
 * Advances two words packed into one atomic integer, so that a single compare-and-swap replaces
 * both together.
 */
#include "engine/voices/AM_SharedRandom.h"

#include <atomic>
#include <bit>

namespace AM_SharedRandom {

namespace {
// A in the low word, B in the high word.
std::atomic<uint64_t> g_words{0};
}  // namespace

float next() {
    uint64_t old = g_words.load(std::memory_order_relaxed);
    uint64_t updated;
    uint32_t b;
    do {
        const uint32_t a = static_cast<uint32_t>(old) + 859219139u;
        b = (static_cast<uint32_t>(old >> 32) ^ 0x8c52fu) + a;
        updated = (static_cast<uint64_t>(b) << 32) | a;
    } while (!g_words.compare_exchange_weak(old, updated, std::memory_order_relaxed));
    // The low 23 bits of b become the fraction of a float from 1 to below 2: 0x400000 gives 1.5,
    // returned as 0.5.
    return std::bit_cast<float>(0x3f800000u | (b & 0x7fffffu)) - 1.0f;
}

void resetForTesting() { g_words.store(0, std::memory_order_relaxed); }

}  // namespace AM_SharedRandom
