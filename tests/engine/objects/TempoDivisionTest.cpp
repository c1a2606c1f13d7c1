// The tempo-division vocabulary and the swing step clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/objects/AM_SwingClock.h"
#include "engine/objects/AM_TempoDivision.h"

namespace {

namespace TD = AM_TempoDivision;

// Copying into strings makes the comparisons below work on the text; comparing the raw names could
// compare addresses instead.
std::vector<std::string> listOf(const AM_ValueName* names, int32_t count) {
    return std::vector<std::string>(names, names + count);
}

// Looks a rate up by its text, so a list in another order can be checked against the one rate
// table. An unknown name is recorded as a failure and gives 0, and the calling test goes on.
double rateOf(const std::string& name) {
    for (int32_t i = 0; i < TD::kCount; ++i)
        if (name == TD::kNames[i])
            return TD::kRates[i];
    ADD_FAILURE() << "not a division: " << name;
    return 0.0;
}

// A rate is the number of steps in one quarter note: four sixteenths fit, so "1/16" is 4. A dotted
// step is 1.5 times as long, so "1/8 dot" is 2 / 1.5 = 4/3; a triplet step is two thirds as long,
// so "1/8 trip" is 2 * 1.5 = 3. "3/1" spans three whole notes, 12 quarters, hence 1/12.
TEST(TempoDivision, EachDivisionHasItsRateInStepsPerQuarter) {
    struct Case { const char* name; double rate; };
    const Case table[] = {
        {"1/64", 16},         {"1/32", 8},          {"1/16", 4},          {"1/8", 2},          {"1/4", 1},
        {"1/2", 0.5},         {"1/1", 0.25},        {"1/32 dot", 16.0 / 3}, {"1/16 dot", 8.0 / 3}, {"1/8 dot", 4.0 / 3},
        {"1/4 dot", 2.0 / 3}, {"1/2 dot", 1.0 / 3}, {"1/16 trip", 6},     {"1/8 trip", 3},     {"1/4 trip", 1.5},
        {"1/2 trip", 0.75},   {"1/1 trip", 0.375},  {"2/1", 0.125},       {"3/1", 1.0 / 12},   {"4/1", 0.0625},
        {"5/1", 0.05},        {"6/1", 1.0 / 24},    {"7/1", 1.0 / 28},    {"8/1", 0.03125},
    };
    // The sizes must agree before the loop, which uses one index for both tables and would
    // otherwise read past the shorter one.
    ASSERT_EQ(std::size(table), static_cast<size_t>(TD::kCount));
    for (int32_t i = 0; i < TD::kCount; ++i) {
        EXPECT_STREQ(TD::kNames[i], table[i].name) << i;
        EXPECT_DOUBLE_EQ(TD::kRates[i], table[i].rate) << table[i].name;
        EXPECT_DOUBLE_EQ(TD::rate(i), table[i].rate);
    }
    // The index is clamped: -3 gives the first entry, "1/64", and 99 the last, "8/1".
    EXPECT_DOUBLE_EQ(TD::rate(-3), 16.0) << "out of range: the nearest division";
    EXPECT_DOUBLE_EQ(TD::rate(99), 0.03125);
}

// The stored order of kNames groups plain, dotted and triplet steps, while this list mixes them by
// length: "1/16 trip" with rate 6 stands between "1/32" with 8 and "1/32 dot" with 5.33. Rates
// must fall strictly, which also rules out a name listed twice.
TEST(TempoDivision, LengthOrderedListsRunFromShortestToLongestStep) {
    const std::vector<std::string> byLength = listOf(TD::kNamesByLength, TD::kCount);
    const std::vector<std::string> expected = {
        "1/64", "1/32", "1/16 trip", "1/32 dot", "1/16", "1/8 trip", "1/16 dot", "1/8", "1/4 trip", "1/8 dot", "1/4", "1/2 trip",
        "1/4 dot", "1/2", "1/1 trip", "1/2 dot", "1/1", "2/1", "3/1", "4/1", "5/1", "6/1", "7/1", "8/1"};
    EXPECT_EQ(byLength, expected);
    // Each name is a division and each step is longer than the one before.
    for (size_t i = 1; i < byLength.size(); ++i)
        EXPECT_GT(rateOf(byLength[i - 1]), rateOf(byLength[i])) << byLength[i];
    const std::vector<std::string> longestFirst = listOf(TD::kNamesLongestFirst, TD::kCount);
    // The longest-first list must be the exact mirror, so position i in one is position kCount - 1
    // - i in the other.
    EXPECT_EQ(longestFirst, std::vector<std::string>(byLength.rbegin(), byLength.rend()));
}

// These lists are related by fixed offsets, so an entry inserted in one of them shifts the meaning
// of an index in the others.
TEST(TempoDivision, TimeBarAndRestartListsShareTheVocabulary) {
    const std::vector<std::string> time = listOf(TD::kTimeAndDivisionNames, TD::kTimeAndDivisionCount);
    EXPECT_EQ(std::vector<std::string>(time.begin(), time.begin() + 3), (std::vector<std::string>{"0.1s", "1s", "10s"}));
    // After three plain times the divisions follow in the order of kNames, so list index 3 is
    // division 0, "1/64".
    EXPECT_EQ(std::vector<std::string>(time.begin() + 3, time.end()), listOf(TD::kNames, TD::kCount));

    const std::vector<std::string> bars = listOf(TD::kBarCountNames, TD::kBarCountCount);
    const std::vector<std::string> restart = listOf(TD::kRestartModeNames, TD::kRestartModeCount);
    EXPECT_EQ(bars[0], "off");
    EXPECT_EQ(restart[0], "gate");
    EXPECT_EQ(restart[1], "free");
    // The restart list puts two modes in front and leaves out "off", so its index n + 1 names the
    // same bar count as index n of the bar list: restart 3 is "2 bars", as is bars 2.
    EXPECT_EQ(std::vector<std::string>(restart.begin() + 2, restart.end()),
              std::vector<std::string>(bars.begin() + 1, bars.end()));
    EXPECT_EQ(bars[1], "each bar");
    // The index equals the number of bars, with "off" at 0 and the special wording "each bar" at
    // 1.
    for (int n = 2; n <= 32; ++n)
        EXPECT_EQ(bars[n], std::to_string(n) + " bars");
}

// One block of 480 frames at 48 kHz and 120 BPM: 0.02 quarter notes.
AM_SwingClock clockAt(double position, float amount, int32_t division = 4) {
    // Fields not set here keep the defaults of AM_SwingClock; the tests change single ones before
    // they advance the clock.
    AM_SwingClock c;
    c.secondsPerSample = 1.0 / 48000.0;
    c.tempo = 120.0;
    c.position = position;
    c.swingAmount = amount;
    // The division is an index into the rate table; the default 4 is "1/4", with one step per
    // quarter note.
    c.swingDivision = division;
    return c;
}
constexpr int32_t kFrames = 480;
constexpr double kQuarters = 0.02;

TEST(SwingClock, WithoutSwingTheGateIsOpenAndThePhaseCentred) {
    for (double position : {0.0, 0.37, 3.99, 1000.5}) {
        AM_SwingClock c = clockAt(position, 0.0f);
        // Gate starts closed, so a result of 1 proves that the call wrote it.
        c.gate = 0.0f;
        advanceSwingClock(c, kFrames);
        EXPECT_EQ(c.gate, 1.0f) << position;
        EXPECT_EQ(c.stepPhase, 0.5);
        EXPECT_EQ(c.shapedPhase, 0.5);
        EXPECT_EQ(c.effectiveTempo, 120.0);
        EXPECT_EQ(c.highestStep, position);
        EXPECT_NEAR(c.quartersInBlock, kQuarters, 1e-12);
        // 480 samples take 0.01 s, and at 120 BPM two quarters pass in a second, so the next block
        // starts 0.02 further on.
        EXPECT_NEAR(c.nextPosition, position + kQuarters, 1e-12);
    }
}

TEST(SwingClock, FullSwingSquaresThePhaseAndOpensTheGateNearPoint707) {
    // Division "1/4" (rate 1) gives m = 0.5: one swung step per two quarter notes, so a block
    // ending at position q has phase q / 2.
    struct Case { double phase; float gate; };
    for (const Case& c : {Case{0.1, 0.0f}, Case{0.5, 0.0f}, Case{0.70, 0.0f}, Case{0.71, 1.0f}, Case{0.95, 1.0f}}) {
        // The start is set one block early so that the block ends at the wanted phase: for 0.71 it
        // starts at 1.40, ends at 1.42, and 1.42 / 2 = 0.71.
        AM_SwingClock clock = clockAt(2.0 * c.phase - kQuarters, 100.0f);
        advanceSwingClock(clock, kFrames);
        EXPECT_NEAR(clock.stepPhase, c.phase, 1e-9);
        EXPECT_NEAR(clock.shapedPhase, c.phase * c.phase, 1e-9);
        // The gate follows the squared phase against one half: 0.70 gives 0.49 and stays closed,
        // 0.71 gives 0.5041 and opens. The crossing is at the square root of 0.5, about 0.707.
        EXPECT_EQ(clock.gate, c.gate) << "phase " << c.phase;
        EXPECT_TRUE(std::isfinite(clock.effectiveTempo));
        EXPECT_GE(clock.effectiveTempo, 1.0);
    }
}

TEST(SwingClock, CountsTicksAndFlagsTheCycleEnd) {
    struct Case { double position; float cycleLength; int32_t countdown; int32_t frames; int32_t ticks; int32_t left; int32_t end; };
    for (const Case& c : {Case{3.99, 4.0f, 10, 480, 30, 0, 1}, Case{1.0, 4.0f, 40, 480, 30, 10, 0},
                          Case{10.0, 4.0f, 3, 100, 6, 0, 0},  // already past the cycle: its end is 16 ahead
                          Case{3.98, 4.0f, 0, 480, 30, 0, 1}}) {
        AM_SwingClock clock = clockAt(c.position, 0.0f);
        clock.cycleLength = c.cycleLength;
        clock.tickCountdown = c.countdown;
        advanceSwingClock(clock, c.frames);
        EXPECT_EQ(clock.ticksInBlock, c.ticks);
        EXPECT_EQ(clock.tickCountdown, c.left);
        EXPECT_EQ(clock.cycleEnd, c.end) << "position " << c.position;
    }
}

// An anchor ahead of the position is pulled back by whole steps of 2 quarters, which keeps its
// place within the step: 10.3 becomes 8.3 and 15.3 becomes 9.3. The last case lies so far ahead
// that going back one step at a time would need about 5 * 10^11 rounds, so the number of steps has
// to be computed.
TEST(SwingClock, ResyncMovesTheAnchorBackByWholeSteps) {
    for (double ahead : {0.3, 5.3, 1.0e12}) {
        AM_SwingClock clock = clockAt(10.0, 50.0f);
        clock.resync = 1;
        clock.resyncAnchor = 10.0 + ahead;
        advanceSwingClock(clock, kFrames);
        const double step = 2.0;  // 1 / m for division "1/4"
        EXPECT_LE(clock.resyncAnchor, 10.0) << ahead;
        // The anchor must be the last one not after the position, hence less than one step behind
        // it; the 1e-6 leaves room for rounding.
        EXPECT_GT(clock.resyncAnchor, 10.0 - step - 1e-6) << ahead;
        EXPECT_TRUE(std::isfinite(clock.stepPhase));
    }
}

TEST(SwingClock, EmptyBlocksAndAMissingSampleRateGiveNoNonFiniteValues) {
    AM_SwingClock clock = clockAt(1.0, 60.0f);
    clock.tickCountdown = 5;
    const AM_SwingClock before = clock;
    // A block of no frames has to leave the clock as it was, countdown and next position included.
    advanceSwingClock(clock, 0);
    EXPECT_EQ(clock.tickCountdown, before.tickCountdown);
    EXPECT_EQ(clock.effectiveTempo, before.effectiveTempo);
    EXPECT_EQ(clock.nextPosition, before.nextPosition);

    clock.secondsPerSample = 0.0;  // before the host has told the sample rate
    // With zero seconds per sample the block has no length, and a tempo found by dividing by that
    // length would be infinite or not a number.
    advanceSwingClock(clock, kFrames);
    EXPECT_TRUE(std::isfinite(clock.effectiveTempo));
    EXPECT_TRUE(std::isfinite(clock.quartersInBlock));
}

}  // namespace
