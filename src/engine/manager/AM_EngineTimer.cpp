/*
 * Calls a function at a fixed period on a thread of its own and supplies the monotonic clock. The
 * callback and period are stored before the thread starts, so the loop reads them without
 * contention; after that the stop flag, guarded by the mutex and signalled through the condition
 * variable, ends it.
 */
#include "engine/manager/AM_EngineTimer.h"

#include <atomic>
#include <chrono>

#include "platform/AM_Thread.h"

namespace {

class SystemClock final : public AM_EngineClock {
public:
    uint64_t nowNanoseconds() override {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        // Fractions of a microsecond are dropped: 1234567 ns comes back as 1234000.
        return static_cast<uint64_t>(us.count()) * 1000u;
    }
};

std::atomic<uint32_t> nextTimerId{1};

}  // namespace

AM_EngineClock& AM_EngineClock::system() {
    static SystemClock clock;
    return clock;
}

uint32_t AM_EngineTimer::start(std::function<void()> tick, int32_t periodMs) {
    if (thread_.joinable())
        return id_;
    tick_ = std::move(tick);
    periodMs_ = periodMs > 0 ? periodMs : kPeriodMs;
    stopping_ = false;
    id_ = nextTimerId.fetch_add(1);
    // The counter may wrap to 0, which stands for not running, so that number is skipped.
    if (id_ == 0)
        id_ = nextTimerId.fetch_add(1);
    thread_ = std::thread([this] { run(); });
    return id_;
}

void AM_EngineTimer::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    id_ = 0;
}

void AM_EngineTimer::run() {
    AM_Platform::setCurrentThreadName("EngineTimer");
    std::unique_lock<std::mutex> guard(mutex_);
    auto due = std::chrono::steady_clock::now();
    while (!stopping_) {
        // Counted from the previous due time, so a 10 ms tick does not stretch the period.
        due += std::chrono::milliseconds(periodMs_);
        if (wake_.wait_until(guard, due, [this] { return stopping_; }))
            break;
        guard.unlock();
        tick_();
        guard.lock();
        // A tick that overran does not make the timer catch up with a burst.
        const auto now = std::chrono::steady_clock::now();
        if (due < now)
            due = now;
    }
}
