/*
 * Turns the host's idle calls into editor ticks by measuring the time between them on the clock
 * given at construction.
 */
#include "plugin/vst2/AM_IdleClock.h"

#include "engine/manager/AM_EngineTimer.h"
#include "foundation/AM_Log.h"

AM_IdleClock::AM_IdleClock(AM_EngineClock* clock) : clock_(clock != nullptr ? *clock : AM_EngineClock::system()) {}

void AM_IdleClock::start() {
    opened_ = clock_.nowNanoseconds();
    started_ = true;
    sawIdle_ = false;
}

bool AM_IdleClock::idle() {
    const uint64_t now = clock_.nowNanoseconds();
    if (!started_)
        start();
    // The first call after start() ticks whatever the time, since last_ holds no tick of this
    // opening yet.
    if (!sawIdle_) {
        sawIdle_ = true;
        if (now - opened_ > kLateNanoseconds && !warned_) {
            warned_ = true;
            AM_STD::logString("WARNING: no effEditIdle for 1 s; the editor depends on it on Linux");
        }
        last_ = now;
        ++ticks_;
        return true;
    }
    if (now - last_ < kTickNanoseconds)
        return false;
    last_ = now;  // a late call ticks once: the backlog is dropped
    ++ticks_;
    return true;
}
