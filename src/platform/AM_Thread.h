#pragma once
// Thread services of the platform: names that debuggers and `top -H` show, the floating-point
// mode that every rendering thread runs with (denormals flushed to zero), real-time scheduling
// and a futex-style wait on a 32-bit word.
#include <atomic>
#include <cstdint>
#include <string>

namespace AM_Platform {

// The name Linux gives a thread holds at most 15 characters. The product's worker names share the
// prefix "com.ovra.", which is dropped so that the distinguishing part survives the cut.
std::string shortThreadName(const std::string& name);

// Names the calling thread (after shortening).
void setCurrentThreadName(const std::string& name);

// Sets flush-to-zero and denormals-are-zero on the calling thread and returns the previous
// control word, for restoreFloatMode.
uint32_t flushDenormals();
void restoreFloatMode(uint32_t previous);

// Asks for round-robin real-time scheduling of the calling thread at a middle priority; false
// (and nothing changed) where the system does not allow it.
bool requestRealTimeScheduling();

// Sleeps while word holds expected (returns at once when it does not, and may return
// spuriously); wakeAll wakes every thread sleeping on word, wakeOne one of them. None allocates
// or takes a lock.
void waitWhileEqual(std::atomic<int32_t>& word, int32_t expected);
// The same, at most until deadline: nanoseconds of the monotonic clock that
// std::chrono::steady_clock reads.
void waitWhileEqualUntil(std::atomic<int32_t>& word, int32_t expected, int64_t deadline);
void wakeAll(std::atomic<int32_t>& word);
void wakeOne(std::atomic<int32_t>& word);

// Flushes denormals for the lifetime of the object and restores the previous mode after it.
class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() : previous_(flushDenormals()) {}
    ~ScopedFlushDenormals() { restoreFloatMode(previous_); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    uint32_t previous_;
};

}  // namespace AM_Platform
