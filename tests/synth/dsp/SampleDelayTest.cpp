/*
 * Pins down a delay ring's starting state and its limits. A fresh 64-sample ring is zeroed and
 * already at its longest delay, 63; requests outside 0 to 63 move to the nearer end and log an
 * ALERT line; a length of 100 grows to 128. Log text is read through a capture object, so the
 * point at which that object is created decides which messages a test sees.
 */
#include "synth/dsp/AM_SampleDelay.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/AM_Memory.h"
#include "support/LogCapture.h"

namespace {

TEST(SampleDelay, StartsAtTheLongestDelayOverAZeroedTrackedRing) {
    AM_SampleDelay delay(64);
    EXPECT_EQ(delay.length(), 64);
    EXPECT_EQ(delay.mask(), 63);
    EXPECT_EQ(delay.delay(), 63);
    EXPECT_TRUE(delay.enabled());
    EXPECT_EQ(delay.writePosition(), 0);
    EXPECT_EQ(delay.readPosition(), 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(delay.samples()[i], 0.0f) << i;
    const AM_MemoryRecord::BlockInfo block = AM_MemoryRecord::inspect(delay.samples());
    EXPECT_EQ(block.tag.rfind("AM_SampleDelay-", 0), 0u) << block.tag;
    EXPECT_EQ(block.size, 64u * sizeof(float));
}

TEST(SampleDelay, DelayIsLimitedToTheRing) {
    struct Case {
        int32_t request, delay;
        const char* log;  // empty: nothing logged
    };
    const Case cases[] = {
        {10, 10, ""},
        {0, 0, ""},
        {63, 63, ""},
        {64, 63, "ALERT! sampleDelay::set(): inLen (64) >= mask (63)"},
        {100000, 63, "ALERT! sampleDelay::set(): inLen (100000) >= mask (63)"},
        {-5, 0, "ALERT! sampleDelay::set(): inLen (-5) < 0"},
    };
    for (const Case& c : cases) {
        AM_SampleDelay delay(64);
        // Created after the ring, so the empty-log cases judge setDelay alone.
        vexa_test::LogCapture log;
        delay.setDelay(c.request);
        EXPECT_EQ(delay.delay(), c.delay) << c.request;
        if (*c.log == 0)
            EXPECT_EQ(log.text(), "") << c.request;
        else
            EXPECT_TRUE(log.has(c.log)) << c.request << ": " << log.text();
    }
}

TEST(SampleDelay, LengthIsRoundedUpToAPowerOfTwo) {
    // Comes before the ring because the rounding message is logged during construction.
    vexa_test::LogCapture log;
    AM_SampleDelay delay(100);
    EXPECT_EQ(delay.length(), 128);
    EXPECT_EQ(delay.mask(), 127);
    EXPECT_TRUE(log.has("ALERT! sampleDelay: length 100 is no power of two, using 128")) << log.text();
}

}  // namespace
