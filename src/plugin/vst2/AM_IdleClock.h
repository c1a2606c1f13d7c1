#pragma once
// The editor's tick under a VST 2.4 host, which drives the editor only through its idle calls:
// an idle call answers true (tick now) when 25 ms or more passed since the last tick, so the
// editor ticks at the host's idle rate and at most 40 times a second; a backlog is dropped, never
// replayed. When the first idle call comes more than 1 s after the editor opened, a warning is
// logged once. GUI thread only.
#include <cstdint>

class AM_EngineClock;

class AM_IdleClock {
public:
    static constexpr uint64_t kTickNanoseconds = 25'000'000;
    static constexpr uint64_t kLateNanoseconds = 1'000'000'000;

    explicit AM_IdleClock(AM_EngineClock* clock = nullptr);  // null: the system clock
    // The editor opened: the next idle call may tick at once.
    void start();
    bool idle();
    int64_t getTickCount() const { return ticks_; }

private:
    AM_EngineClock& clock_;
    uint64_t opened_ = 0, last_ = 0;
    bool started_ = false, sawIdle_ = false, warned_ = false;
    int64_t ticks_ = 0;
};
