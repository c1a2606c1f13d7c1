#pragma once
// The engine's 50 ms timer: one thread per engine that calls a tick function until it is
// stopped. stop() joins the thread, so no tick runs once it returns; the owner stops the timer
// before it goes away. The clock is injectable so that tests drive time themselves.
//
// Threads: start and stop on the thread that owns the engine; the tick runs on the timer's own
// thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Monotonic time in nanoseconds.
class AM_EngineClock {
public:
    virtual ~AM_EngineClock() = default;
    virtual uint64_t nowNanoseconds() = 0;
    // The process's monotonic clock in whole microseconds, as nanoseconds.
    static AM_EngineClock& system();
};

class AM_EngineTimer {
public:
    static constexpr int32_t kPeriodMs = 50;

    AM_EngineTimer() = default;
    ~AM_EngineTimer() { stop(); }
    AM_EngineTimer(const AM_EngineTimer&) = delete;
    AM_EngineTimer& operator=(const AM_EngineTimer&) = delete;

    // Starts the thread (a second start is ignored); returns a non-zero id.
    uint32_t start(std::function<void()> tick, int32_t periodMs = kPeriodMs);
    // Stops and joins; waits for a tick in progress. Safe to call when not running.
    void stop();
    bool isRunning() const { return thread_.joinable(); }
    uint32_t id() const { return id_; }

private:
    void run();

    std::function<void()> tick_;
    int32_t periodMs_ = kPeriodMs;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint32_t id_ = 0;
};
