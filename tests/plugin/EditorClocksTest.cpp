// What drives an open editor in each host: the VST 3 run loop's descriptor handler and timer, and
// the VST 2.4 idle calls turned into ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/manager/AM_EngineTimer.h"
#include "plugin/vst2/AM_IdleClock.h"
#include "plugin/vst3/AM_VST3_RunLoopHandler.h"
#include "support/LogCapture.h"
#include "VST3TestHost.h"

using namespace Steinberg;
using vexa_vst3_test::RecordingLoop;

namespace {

// Time stands still until a test moves now, so the tick counts below don't depend on how fast the
// machine runs.
struct StepClock : AM_EngineClock {
    uint64_t now = 1'000'000'000;
    uint64_t nowNanoseconds() override { return now; }
};

TEST(IdleClock, TicksAtTheHostsIdleRateAtMostFortyTimesASecond) {
    struct Case { uint64_t periodMs; int64_t ticks; };
    for (const Case& c : {Case{5, 40}, Case{100, 10}, Case{25, 40}, Case{1, 40}}) {
        StepClock clock;
        AM_IdleClock idle(&clock);
        idle.start();
        // Plays one second of host time. At 5 ms that is 200 idle calls, of which 40 may tick, one
        // for each 25 ms; at 100 ms there are only 10 calls, and each one ticks.
        for (uint64_t t = c.periodMs; t <= 1000; t += c.periodMs) {
            clock.now = 1'000'000'000 + t * 1'000'000;
            idle.idle();
        }
        EXPECT_EQ(idle.getTickCount(), c.ticks) << c.periodMs << " ms";
    }
    // A pause of a second ticks once, not forty times.
    StepClock clock;
    AM_IdleClock idle(&clock);
    idle.start();
    EXPECT_TRUE(idle.idle());
    clock.now += 1'000'000'000;
    EXPECT_TRUE(idle.idle());
    // One millisecond after the late tick nothing is due: the periods missed during the pause are
    // dropped, not owed.
    clock.now += 1'000'000;
    EXPECT_FALSE(idle.idle());
}

TEST(IdleClock, WarnsOnceWhenIdleCallsComeLate) {
    vexa_test::LogCapture log;
    StepClock clock;
    AM_IdleClock idle(&clock);
    idle.start();
    clock.now += 1'500'000'000;
    EXPECT_TRUE(idle.idle());
    idle.start();  // closed and opened again
    // The second gap is longer than the first, yet the count stays at one, so start() must not
    // rearm the warning.
    clock.now += 2'000'000'000;
    idle.idle();
    EXPECT_EQ(log.countLines("WARNING: no effEditIdle for 1 s; the editor depends on it on Linux"), 1);
}

TEST(RunLoopHandler, RegistersOneDescriptorAndOne25msTimerAndDetachUnregistersBoth) {
    RecordingLoop loop;
    int events = 0, ticks = 0;
    auto* handler = new AM_VST3_RunLoopHandler([&] { ++events; }, [&] { ++ticks; });
    ASSERT_TRUE(handler->attach(&loop, 17));
    EXPECT_FALSE(handler->attach(&loop, 17)) << "attached once only";
    ASSERT_EQ(loop.handlers.size(), 1u);
    EXPECT_EQ(loop.handlers[0].second, 17);
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(loop.timers[0].second, 25u);
    // One descriptor call and one timer call give two events but one tick: the timer runs the
    // event callback as well, so events are handled even when the descriptor stays silent.
    loop.handlers[0].first->onFDIsSet(17);
    loop.timers[0].first->onTimer();
    EXPECT_EQ(events, 2);
    EXPECT_EQ(ticks, 1);
    handler->detach();
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_TRUE(loop.timers.empty());
    // Back to the loop's own single reference: detach gives back what attach took.
    EXPECT_EQ(loop.refs, 1u);
    // A host that calls after the detach reaches nothing.
    handler->onTimer();
    EXPECT_EQ(ticks, 1);
    // The test's own reference kept the handler alive through the late timer call above, so it is
    // released last.
    handler->release();
}

TEST(RunLoopHandler, ALoopThatRefusesTheTimerKeepsNothingRegistered) {
    vexa_test::LogCapture log;
    RecordingLoop loop;
    loop.refuseTimers = true;
    auto* handler = new AM_VST3_RunLoopHandler([] {}, [] {});
    // A failed attach must leave no half registration, so the descriptor list has to be empty as
    // well.
    EXPECT_FALSE(handler->attach(&loop, 5));
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_FALSE(handler->isAttached());
    EXPECT_NE(log.text().find("refused the editor's timer"), std::string::npos);
    // Detach is also allowed after a failed attach, when nothing is left to unregister.
    handler->detach();
    handler->release();
}

}  // namespace
