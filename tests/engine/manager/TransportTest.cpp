// The song-position and swing fields of the per-block record, and the engine reset.
#include <gtest/gtest.h>

#include <cmath>

#include "ManagerRig.h"
#include "engine/manager/AM_Transport.h"

using namespace vexa_manager_test;

namespace {

// Checks the transport functions on a hand-made host record and the engine reset on a whole
// product. The first four tests need no engine: they build a record at 120 bpm and 48 kHz, let one
// transport function update it in place and read the fields back. The record starts with equal
// current and last positions, so a position change has to come from the test itself. The last test
// counts resets between rendered blocks.
AM_HostInfo record(double quarter, float bar = 4.0f) {
    AM_HostInfo h;
    h.tempo = 120.0;
    h.QuartersPerBar = bar;
    h.sampleRateD = 48000.0;
    h.samplePeriodD = 1.0 / 48000.0;
    h.currentQuarter = h.lastQuarter = quarter;
    return h;
}

}  // namespace

TEST(Transport, SetCurrentQuarterKeepsTheBarStartAtOrBeforeThePosition) {
    struct Case { const char* what; double last, in, barStart; float bar; uint8_t playing; double upBeat, current; float barAfter; };
    // In the first row the bar start 12 lies behind 9.5 and steps down by 4 to 8. In the second,
    // 13 steps down by 3 through 10 and 7 to 4, the first value not above 5.
    const Case cases[] = {
        {"jump backwards steps the bar start down in whole bars", 40.0, 9.5, 12.0, 4.0f, 1, 8.0, 9.5, 4.0f},
        {"a bar start after the position is stepped back", 3.0, 5.0, 13.0, 3.0f, 1, 4.0, 5.0, 3.0f},
        {"a bar of 0 becomes 4", 0.0, 6.0, 6.0, 0.0f, 1, 6.0, 6.0, 4.0f},
        {"unchanged position: the grid point at or below", 9.0, 9.0, 100.0, 4.0f, 0, 8.0, 9.0, 4.0f},
    };
    for (const Case& c : cases) {
        AM_HostInfo h = record(c.last, c.bar);
        // The record already holds the play state that is passed in, so no row counts as a
        // transport start; the next test covers that.
        h.HostPlaying = c.playing;
        setCurrentQuarter(&h, c.in, c.barStart, c.playing);
        EXPECT_DOUBLE_EQ(h.UpBeatQuarter, c.upBeat) << c.what;
        EXPECT_DOUBLE_EQ(h.currentQuarter, c.current) << c.what;
        EXPECT_FLOAT_EQ(h.QuartersPerBar, c.barAfter) << c.what;
    }
}

TEST(Transport, StartingTheTransportCountsAsAPositionChange) {
    AM_HostInfo h = record(3.0);
    // lastQuarter stays at 3, the position passed in, so the host's position alone shows no
    // change. The play flag has to bring 7.25 back to 3.
    h.currentQuarter = 7.25;
    setCurrentQuarter(&h, 3.0, 0.0, 1);
    EXPECT_DOUBLE_EQ(h.currentQuarter, 3.0);
    EXPECT_EQ(h.HostPlaying, 1);
}

TEST(Transport, WithoutSwingTheClockIsNeutral) {
    AM_HostInfo h = record(2.0);
    h.swingAmount = 0.0f;
    AM_advanceTransport(&h, 480, false);
    EXPECT_DOUBLE_EQ(h.swingPhase, 0.5);
    EXPECT_DOUBLE_EQ(h.swingShapedPhase, 0.5);
    EXPECT_EQ(h.swingGate, 1.0f);
    EXPECT_DOUBLE_EQ(h.swingTempo, 120.0);
    // 480 frames last 0.01 seconds, and 120 bpm is two quarters per second, which gives 0.02
    // quarters.
    EXPECT_DOUBLE_EQ(h.blockQuarters, 480.0 / 48000.0 * 2.0);
    EXPECT_DOUBLE_EQ(h.nextQuarter, 2.0 + 0.02);
}

TEST(Transport, SwingDelaysTheGateWithinEachStep) {
    // Division 4: one step per two quarters; at 50 % the shaped phase passes one half at
    // phase (sqrt 5 - 1) / 2.
    AM_HostInfo h = record(0.0);
    h.swingAmount = 50.0f;
    h.swingDivision = 4;
    double gateOnPhase = -1.0, lastStep = 0.0;
    float lastGate = 0.0f;
    // 3000 passes of 64 frames are 4 seconds, or 8 quarters at 120 bpm, enough for about four
    // steps.
    for (int i = 0; i < 3000; ++i) {
        // The tick count is set again for each pass, so that 64 frames go through as one sub-block
        // of four 16-frame ticks.
        h.ticksLeftInBlock = 4;
        advanceSwingClock(&h, 64);
        EXPECT_GE(h.swingPhase, 0.0);
        EXPECT_LT(h.swingPhase, 1.0);
        EXPECT_GE(h.swingTempo, 1.0);
        EXPECT_EQ(h.ticksInSubBlock, 4);
        // Only the first change of the gate from 0 to 1 is kept; the negative start value marks
        // that none has been seen.
        if (h.swingGate == 1.0f && lastGate == 0.0f && gateOnPhase < 0.0)
            gateOnPhase = h.swingPhase;
        lastGate = h.swingGate;
        EXPECT_GE(h.swingStep, lastStep) << "steps only advance";
        lastStep = h.swingStep;
        // The test moves the position on itself, as no host does it here; without this each pass
        // would repeat the same quarter.
        h.currentQuarter = h.nextQuarter;
    }
    EXPECT_NEAR(gateOnPhase, (std::sqrt(5.0) - 1.0) / 2.0, 0.01);
    // The position has moved on once more since lastStep was read, so it may already lie in the
    // next step.
    EXPECT_NEAR(lastStep, std::floor(h.currentQuarter * 0.5), 1.0);
}

TEST(Transport, EveryResetBetweenBlocksRuns) {
    // A second setupProcessing, a sample rate followed by resume, a reset while bypassed: each
    // reset of the host's main thread runs once, whatever the last render did.
    struct Case { const char* what; int resets; bool bypassed; };
    for (const Case& c : {Case{"two resets in a row", 2, false}, Case{"one reset", 1, false},
                          Case{"a reset while bypassed", 1, true}, Case{"two resets while bypassed", 2, true}}) {
        TestProduct p;
        p.engageAt48k();
        std::vector<float> l, r;
        for (int b = 0; b < 4; ++b)
            p.block(100, l, r);  // the fade-in's own reset falls into these
        p.setBypass(c.bypassed);
        p.block(100, l, r);
        // Counting starts after the warm-up and the bypass block, so resets that happen in those
        // do not enter the difference.
        const int before = p.getResetCount();
        for (int k = 0; k < c.resets; ++k) {
            EXPECT_EQ(p.reset(), 1) << c.what;
            EXPECT_EQ(p.getOutFifoCount(), 0) << c.what;
            // Each reset leaves one tick of 16 input frames waiting and no output. The same counts
            // after a second reset show that nothing piles up.
            EXPECT_EQ(p.getInFifoCount(), 16) << c.what;
        }
        EXPECT_EQ(p.getResetCount() - before, c.resets) << c.what;
        p.block(100, l, r);
        EXPECT_EQ(p.getResetCount() - before, c.resets) << c.what << ": the render adds none";
    }
}
