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

using namespace Steinberg;

namespace {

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
    clock.now += 2'000'000'000;
    idle.idle();
    EXPECT_EQ(log.countLines("WARNING: no effEditIdle for 1 s; the editor depends on it on Linux"), 1);
}

// A run loop that records what is registered.
class RecordingLoop : public Linux::IRunLoop {
public:
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
    std::vector<std::pair<Linux::ITimerHandler*, Linux::TimerInterval>> timers;
    bool refuseTimers = false;

    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        handler->addRef();
        handlers.emplace_back(handler, fd);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        auto it = std::find_if(handlers.begin(), handlers.end(), [&](auto& h) { return h.first == handler; });
        if (it == handlers.end())
            return kInvalidArgument;
        handlers.erase(it);
        handler->release();
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
        if (refuseTimers)
            return kResultFalse;
        handler->addRef();
        timers.emplace_back(handler, ms);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        auto it = std::find_if(timers.begin(), timers.end(), [&](auto& t) { return t.first == handler; });
        if (it == timers.end())
            return kInvalidArgument;
        timers.erase(it);
        handler->release();
        return kResultOk;
    }
    uint32 refs = 1;
};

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
    loop.handlers[0].first->onFDIsSet(17);
    loop.timers[0].first->onTimer();
    EXPECT_EQ(events, 2);
    EXPECT_EQ(ticks, 1);
    handler->detach();
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_EQ(loop.refs, 1u);
    // A host that calls after the detach reaches nothing.
    handler->onTimer();
    EXPECT_EQ(ticks, 1);
    handler->release();
}

TEST(RunLoopHandler, ALoopThatRefusesTheTimerKeepsNothingRegistered) {
    vexa_test::LogCapture log;
    RecordingLoop loop;
    loop.refuseTimers = true;
    auto* handler = new AM_VST3_RunLoopHandler([] {}, [] {});
    EXPECT_FALSE(handler->attach(&loop, 5));
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_FALSE(handler->isAttached());
    EXPECT_NE(log.text().find("refused the editor's timer"), std::string::npos);
    handler->detach();
    handler->release();
}

}  // namespace
