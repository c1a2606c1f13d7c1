#pragma once
// Counts occurrences of one failure that can come in floods (a full queue, a refused value) and
// says when to log them: at most once per interval, with the number seen since the last line.
// Any thread; lock-free, allocates nothing.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "foundation/AM_Log.h"

namespace AM_STD {
// Raised by resetLogForTesting: every limiter then logs its next occurrence as a new one does.
inline std::atomic<uint32_t> logLimiterEpoch{0};
}  // namespace AM_STD

class AM_LogLimiter {
public:
    explicit constexpr AM_LogLimiter(int64_t intervalNs = 1000000000) : intervalNs_(intervalNs) {}

    // Counts one occurrence. Non-zero when the caller logs now: the occurrences since the last
    // line, this one included.
    int32_t note() {
        const uint32_t epoch = AM_STD::logLimiterEpoch.load(std::memory_order_relaxed);
        if (epoch_.load(std::memory_order_relaxed) != epoch) {
            lastNs_.store(kNever, std::memory_order_relaxed);
            count_.store(0, std::memory_order_relaxed);
            epoch_.store(epoch, std::memory_order_relaxed);
        }
        count_.fetch_add(1, std::memory_order_relaxed);
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        int64_t last = lastNs_.load(std::memory_order_relaxed);
        if (last != kNever && now - last < intervalNs_)
            return 0;
        if (!lastNs_.compare_exchange_strong(last, now, std::memory_order_relaxed))
            return 0;
        return count_.exchange(0, std::memory_order_relaxed);
    }

private:
    static constexpr int64_t kNever = INT64_MIN;
    const int64_t intervalNs_;
    std::atomic<int64_t> lastNs_{kNever};
    std::atomic<int32_t> count_{0};
    std::atomic<uint32_t> epoch_{0};
};

namespace AM_STD {

// One line of a kind that may repeat every block: at most one per interval of the limiter,
// followed, when lines were held back since the last one, by "NOTE: the line above came %d
// more times since it was last written". Any thread; a real-time one writes through the ring.
template <typename... Args>
void logLimited(AM_LogLimiter& limiter, const char* format, const Args&... args) {
    const int32_t seen = limiter.note();
    if (seen == 0)
        return;
    log(format, args...);
    if (seen > 1)
        log("NOTE: the line above came %d more times since it was last written", seen - 1);
}

}  // namespace AM_STD
