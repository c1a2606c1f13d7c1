#pragma once
// A nanosecond time stamp of the monotonic performance counter, with an elapsed time its users
// compute and store. The stamp is the counter converted to whole microseconds, times 1000.
#include <cstdint>

struct AM_TimeStamp {
    int64_t elapsed = 0;  // nanoseconds, kept by the users
    int64_t stamp = 0;    // nanoseconds

    AM_TimeStamp() { restart(); }
    // Takes the stamp again.
    void restart() { stamp = now(); }

    // The counter now, in nanoseconds with the last three digits zero.
    static int64_t now();
    // counter * 1000000 / frequency microseconds, as nanoseconds. Exact for any counter: the
    // product is formed in 128 bits, so it cannot overflow after hours of uptime.
    static int64_t toNanoseconds(int64_t counter, int64_t frequency);
};
