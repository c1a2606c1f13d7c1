#include "platform/AM_Thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <climits>
#include <ctime>

namespace AM_Platform {

namespace {
constexpr size_t kMaxThreadName = 15;
constexpr const char kProductPrefix[] = "com.ovra.";
constexpr uint32_t kFlushToZero = 0x8000;      // MXCSR FTZ
constexpr uint32_t kDenormalsAreZero = 0x0040;  // MXCSR DAZ
}  // namespace

std::string shortThreadName(const std::string& name) {
    std::string shortName = name;
    if (shortName.rfind(kProductPrefix, 0) == 0)
        shortName.erase(0, sizeof(kProductPrefix) - 1);
    if (shortName.size() > kMaxThreadName)
        shortName.resize(kMaxThreadName);
    return shortName;
}

void setCurrentThreadName(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), shortThreadName(name).c_str());
}

uint32_t flushDenormals() {
    const uint32_t previous = _mm_getcsr();
    _mm_setcsr(previous | kFlushToZero | kDenormalsAreZero);
    return previous;
}

void restoreFloatMode(uint32_t previous) { _mm_setcsr(previous); }

bool requestRealTimeScheduling() {
    const int low = ::sched_get_priority_min(SCHED_RR), high = ::sched_get_priority_max(SCHED_RR);
    if (low < 0 || high < low)
        return false;
    sched_param param{};
    param.sched_priority = low + (high - low) / 2;
    return ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param) == 0;
}

// std::atomic<int32_t> is one plain 32-bit word on this platform, which is what the futex
// calls address.
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

void waitWhileEqual(std::atomic<int32_t>& word, int32_t expected) {
    ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void waitWhileEqualUntil(std::atomic<int32_t>& word, int32_t expected, int64_t deadline) {
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadline / 1000000000);
    until.tv_nsec = static_cast<long>(deadline % 1000000000);
    // The bitset form takes an absolute time on CLOCK_MONOTONIC.
    ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected, &until, nullptr,
              FUTEX_BITSET_MATCH_ANY);
}

void wakeAll(std::atomic<int32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void wakeOne(std::atomic<int32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace AM_Platform
