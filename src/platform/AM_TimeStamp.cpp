/*
 * Reads the monotonic clock as nanoseconds and cuts the count down to whole microseconds.
 */
#include "platform/AM_TimeStamp.h"

#include <ctime>

int64_t AM_TimeStamp::toNanoseconds(int64_t counter, int64_t frequency) {
    if (frequency <= 0)
        return 0;
    // 1234567890 at a frequency of 1000000000 gives 1234567 here, returned as 1234567000.
    const __int128 microseconds = __int128(counter) * 1000000 / frequency;
    return int64_t(microseconds * 1000);
}

int64_t AM_TimeStamp::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t counter = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return toNanoseconds(counter, 1000000000);
}
