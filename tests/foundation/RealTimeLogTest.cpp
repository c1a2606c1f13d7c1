// The log's real-time path: lines of a real-time thread reach the log in order with their text
// once drained, never wait for the log's lock (a flood while another thread holds it finishes
// and the full ring counts what it dropped), and repeating lines are limited.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AM_Log.h"
#include "foundation/AM_LogLimiter.h"
#include "support/LogCapture.h"

namespace {

// A tap that records the pieces and, on the piece "hold the lock", keeps the log's lock (it is
// called under it) until released.
struct HoldingTap {
    std::mutex lock;
    std::vector<std::string> pieces;
    std::atomic<bool> holding{false}, release{false};
    static void tap(void* context, std::string_view piece, bool) {
        auto* t = static_cast<HoldingTap*>(context);
        if (piece == "hold the lock") {
            t->holding = true;
            while (!t->release)
                std::this_thread::yield();
        }
        std::lock_guard<std::mutex> guard(t->lock);
        t->pieces.emplace_back(piece);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        for (const std::string& p : pieces)
            if (p != "\n")
                out.push_back(p.back() == '\n' ? p.substr(0, p.size() - 1) : p);
        return out;
    }
};

TEST(RealTimeLog, LinesOfARealTimeThreadArriveInOrderWithTheirText) {
    vexa_test::LogCapture log;
    const int locksBefore = AM_STD::realTimeLockCount();
    std::thread audio([] {
        AM_STD::RealTimeThread rt;
        EXPECT_TRUE(AM_STD::onRealTimeThread());
        for (int i = 0; i < 40; ++i)
            AM_STD::log("render line %d of %s", i, "the block");
        AM_STD::logString("100% literal");
        AM_STD::logFormat("braces {} and {}", 7, "text");
        EXPECT_EQ(AM_STD::drainRealTimeLog(), 0) << "a real-time thread does not write";
    });
    audio.join();
    EXPECT_FALSE(AM_STD::onRealTimeThread());
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i)
        expected.push_back("render line " + std::to_string(i) + " of the block");
    expected.push_back("100% literal");
    expected.push_back("braces 7 and text");
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(AM_STD::realTimeLockCount(), locksBefore);
}

TEST(RealTimeLog, AFloodNeverWaitsForTheLockAndReportsWhatTheFullRingDropped) {
    AM_STD::drainRealTimeLog();
    AM_STD::resetLogForTesting();
    HoldingTap tap;
    AM_STD::setLogTap(&HoldingTap::tap, &tap);
    std::thread holder([] { AM_STD::logString("hold the lock"); });
    while (!tap.holding)
        std::this_thread::yield();
    constexpr int kFlood = 1000;
    std::thread audio([] {
        AM_STD::RealTimeThread rt;
        for (int i = 0; i < kFlood; ++i)
            AM_STD::log("flood %d", i);
    });
    audio.join();  // finishes while another thread holds the log's lock
    tap.release = true;
    holder.join();
    AM_STD::drainRealTimeLog();
    AM_STD::setLogTap(nullptr, nullptr);

    std::vector<std::string> expected{"hold the lock"};
    for (int i = 0; i < AM_STD::kRealTimeRecords; ++i)
        expected.push_back("flood " + std::to_string(i));
    expected.push_back("WARNING: AM_STD::log - " + std::to_string(kFlood - AM_STD::kRealTimeRecords) +
                       " real-time log lines dropped, the ring was full");
    EXPECT_EQ(tap.lines(), expected);
}

TEST(RealTimeLog, ALongLineIsCutToTheRecord) {
    vexa_test::LogCapture log;
    const std::string longText(600, 'x');
    std::thread audio([&longText] {
        AM_STD::RealTimeThread rt;
        AM_STD::logString(longText.c_str());
    });
    audio.join();
    EXPECT_EQ(log.lines(), std::vector<std::string>{std::string(AM_STD::kRealTimeLineLength, 'x')});
}

TEST(RealTimeLog, ARepeatingLineIsWrittenOncePerIntervalWithTheCountHeldBack) {
    vexa_test::LogCapture log;
    AM_LogLimiter perSecond;
    for (int i = 0; i < 50; ++i)
        AM_STD::logLimited(perSecond, "clamped %d", i);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"clamped 0"});

    vexa_test::LogCapture again;
    AM_LogLimiter short_(50000000);  // 50 ms
    for (int i = 0; i < 10; ++i)
        AM_STD::logLimited(short_, "clamped %d", i);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    AM_STD::logLimited(short_, "clamped %d", 10);
    EXPECT_EQ(again.lines(), (std::vector<std::string>{"clamped 0", "clamped 10",
                                                       "NOTE: the line above came 9 more times since it was last written"}));
}

// A test that captures a fresh log sees the first occurrence of a limited line, whatever an
// earlier test logged through the same process-wide limiter within its interval.
TEST(RealTimeLog, AFreshLogStartsEveryLimiterAgain) {
    static AM_LogLimiter shared;
    {
        vexa_test::LogCapture earlier;
        AM_STD::logLimited(shared, "refused %d", 1);
    }
    vexa_test::LogCapture log;
    AM_STD::logLimited(shared, "refused %d", 2);
    AM_STD::logLimited(shared, "refused %d", 3);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"refused 2"});
}

}  // namespace

// A guard made from marks looked up once nests with the plain guards, marks only its own thread
// and leaves the thread as it found it; the thread's other marks are left alone.
TEST(RealTimeLog, GuardsOnTheThreadsMarksNestAndStayOnTheirThread) {
    EXPECT_FALSE(AM_STD::onRealTimeThread());
    {
        AM_STD::ThreadMarks& marks = AM_STD::threadMarks();
        marks.rendering = true;
        AM_STD::RealTimeThread outer(marks);
        {
            AM_STD::RealTimeThread inner;
            EXPECT_TRUE(AM_STD::onRealTimeThread());
            EXPECT_EQ(marks.realTimeDepth, 2);
        }
        EXPECT_TRUE(AM_STD::onRealTimeThread());
        bool elsewhere = true, renderingElsewhere = true;
        std::thread([&] {
            elsewhere = AM_STD::onRealTimeThread();
            renderingElsewhere = AM_STD::threadMarks().rendering;
        }).join();
        EXPECT_FALSE(elsewhere);
        EXPECT_FALSE(renderingElsewhere);
        EXPECT_TRUE(marks.rendering);
        marks.rendering = false;
    }
    EXPECT_FALSE(AM_STD::onRealTimeThread());
    EXPECT_EQ(AM_STD::threadMarks().realTimeDepth, 0);
}
