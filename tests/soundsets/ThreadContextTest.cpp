// The worker's hand-off to the GUI thread, driven here by a fake editor tick of 25 ms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/AM_Thread.h"
#include "soundsets/AM_ThreadContext.h"
#include "support/LogCapture.h"

using namespace AM_FileArchive;
using namespace std::chrono_literals;

namespace {

// Ticks the operation every 25 ms until it is over (or a bound of ticks passed); the number of
// ticks it took.
int tickUntilOver(Operation& operation, int bound = 400) {
    // The count starts at 1, so a finished operation gives a positive number and -1 stays free for
    // "not over in time". With the default bound that is 400 ticks of 25 ms, about 10 s, so a
    // hand-off that hangs fails the test and does not block the run.
    for (int tick = 1; tick <= bound; ++tick) {
        if (operation.tick())
            return tick;
        std::this_thread::sleep_for(25ms);
    }
    return -1;
}

class RecordingContext final : public ThreadContext {
public:
    // std::make_shared could not reach the private constructor, so the object is built with new
    // inside the class. Being handed out as a shared_ptr matters: the worker's lambda holds its
    // own share while the test holds another.
    static std::shared_ptr<RecordingContext> create() { return std::shared_ptr<RecordingContext>(new RecordingContext()); }
    void onFinished() override { ++finished; }
    std::vector<std::string> steps;  // written by GUI steps only
    std::atomic<int> finished{0};

private:
    RecordingContext() = default;
};

TEST(SharedProgress, FreshStagesAndCounters) {
    auto progress = SharedProgress::create();
    EXPECT_STREQ(progress->getStage(), "");
    EXPECT_EQ(progress->getPercent(), 0.0f);
    EXPECT_EQ(progress->getCurrent(), 0);
    EXPECT_EQ(progress->getTotal(), 0);
    EXPECT_FALSE(progress->isDone());
    progress->setStage("A");
    // A repeat of the current stage adds no entry, while going back to an earlier one does: after
    // "A", "A", "B", "A" the history is "", "A", "B", "A". The leading "" is the stage of a fresh
    // progress.
    progress->setStage("A");
    EXPECT_EQ(progress->stages(), (std::vector<std::string>{"", "A"}));
    progress->setStage("B");
    progress->setStage("A");
    EXPECT_EQ(progress->stages(), (std::vector<std::string>{"", "A", "B", "A"}));
    EXPECT_STREQ(progress->getStage(), "A");
    // The values fit index / (total - 1) * 100: step 1 of 3 gives 1 / 2, so 50. With a total of 1
    // that would divide by zero, so totals of 0 and 1 are expected to give 100.
    EXPECT_EQ(stepPercent(0, 1), 100.0f);
    EXPECT_EQ(stepPercent(0, 0), 100.0f);
    EXPECT_EQ(stepPercent(1, 3), 50.0f);
}

// The GUI thread reads while the worker writes thousands of stages (meant for ThreadSanitizer).
TEST(SharedProgress, ReadsWhileTheWorkerWrites) {
    auto progress = SharedProgress::create();
    std::thread worker([progress] {
        for (int i = 0; i < 2000; ++i) {
            progress->setStage("stage " + std::to_string(i));
            progress->setPercent(static_cast<float>(i) / 20.0f);
            progress->setCurrent(i);
        }
        progress->setDone();
    });
    // "stage 1999" is the longest text the worker writes, so a longer one read here would mix two
    // stages. The text is copied into a std::string at once, because getStage() hands out a bare
    // pointer while the worker goes on writing.
    size_t longest = 0;
    while (!progress->isDone())
        longest = std::max(longest, std::string(progress->getStage()).size());
    worker.join();
    EXPECT_STREQ(progress->getStage(), "stage 1999");
    EXPECT_LE(longest, std::string("stage 1999").size());
}

TEST(ThreadContext, TwoGuiStepsRunInOrderOnSeparateTicks) {
    auto context = RecordingContext::create();
    auto progress = SharedProgress::create();
    std::atomic<bool> gotBoth{false};
    context->thread = startWorker(context, progress, [context, &gotBoth] {
        const bool first = context->runGuiStep([context] { context->steps.push_back("first"); });
        const bool second = context->runGuiStep([context] { context->steps.push_back("second"); });
        gotBoth = first && second;
    });
    Operation operation(context, progress);
    // The context is ticked directly, not through the operation, to collect each Tick value. Two
    // RanStep results for two steps show that no single tick ran both.
    std::vector<ThreadContext::Tick> ticks;
    for (int i = 0; i < 400 && context->finished == 0; ++i) {
        ticks.push_back(context->onGuiTick());
        std::this_thread::sleep_for(25ms);
    }
    EXPECT_EQ(context->steps, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), ThreadContext::Tick::RanStep), 2) << "one step per tick";
    EXPECT_EQ(ticks.back(), ThreadContext::Tick::Finished);
    EXPECT_TRUE(gotBoth);
    EXPECT_EQ(context->finished, 1);
    EXPECT_TRUE(progress->isDone());
    EXPECT_EQ(context->state(), ThreadContext::Ended);
    EXPECT_FALSE(context->thread->joinable());
    EXPECT_EQ(context->onGuiTick(), ThreadContext::Tick::Idle) << "nothing happens after the end";
}

TEST(ThreadContext, AThrowingTaskStillEndsAndIsJoined) {
    vexa_test::LogCapture log;
    auto context = RecordingContext::create();
    auto progress = SharedProgress::create();
    // An exception that leaves a thread's function ends the process through std::terminate, so
    // reaching the checks below already shows that it was caught on the worker. The log line must
    // carry its what() text.
    context->thread = startWorker(context, progress, [] { throw std::runtime_error("disk on fire"); });
    {
        Operation operation(context, progress);
        EXPECT_GT(tickUntilOver(operation), 0);
        EXPECT_FALSE(operation.isRunning());
    }
    EXPECT_EQ(context->finished, 1);
    EXPECT_TRUE(progress->isDone());
    EXPECT_TRUE(log.hasLine("ERROR: sound-set task ended by an exception - disk on fire"));
    // The operation is out of scope by now, so the test's pointer should be the last owner. If the
    // finished worker still held the context, weak would not expire after the reset.
    std::weak_ptr<RecordingContext> weak = context;
    context.reset();
    EXPECT_TRUE(weak.expired()) << "the worker kept no reference";
}

// The owner goes away (the editor closes) while the worker waits for its question: the question
// is answered "stop" without being run, and neither side hangs or ends the process.
TEST(ThreadContext, DroppingTheOwnerAnswersAWaitingStepWithStop) {
    auto context = PackThreadContext::create();
    context->overwriteMode = Ask;
    auto progress = SharedProgress::create();
    // answered starts as true so that the false expected at the end must come from runGuiStep
    // itself and not from a task that never got that far.
    std::atomic<bool> stepRan{false}, answered{true}, taskEnded{false};
    std::weak_ptr<PackThreadContext> weak = context;
    context->thread = startWorker(context, progress, [context, &stepRan, &answered, &taskEnded] {
        answered = context->runGuiStep([&stepRan] { stepRan = true; });
        // The second step is requested only if the first was answered false. It must be refused
        // too, without waiting for a tick that will not come.
        answered = answered || context->runGuiStep([&stepRan] { stepRan = true; });
        taskEnded = true;
    });
    {
        Operation operation(context, progress);
        // This loop watches the state without ticking, so the question stays pending until the
        // owner goes.
        for (int i = 0; i < 400 && context->state() != ThreadContext::StepWaiting; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(context->state(), ThreadContext::StepWaiting);
        context.reset();
    }  // the owner goes without ticking again
    // The task writes to locals of this test through references, so the test must outlast the
    // worker. The lambda's share of the context goes only after the task has set taskEnded, so an
    // expired pointer also means that the flags are final.
    for (int i = 0; i < 400 && !weak.expired(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(weak.expired()) << "the worker ended and let the context go";
    EXPECT_TRUE(taskEnded);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(stepRan);
}

TEST(ThreadContext, WorkerNamesStayDistinctWithinTheLimit) {
    std::vector<std::string> names;
    // Linux allows a thread name 16 bytes with its terminating zero, which leaves 15 characters.
    // These names share a prefix, so shortening must keep enough of the differing part to tell
    // them apart.
    for (const char* name : {"com.ovra.install-soundarchive", "com.ovra.unpack-soundarchive",
                             "com.ovra.verify-soundarchive", "com.ovra.pack-archive"})
        names.push_back(AM_Platform::shortThreadName(name));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_LE(names[i].size(), 15u) << names[i];
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(names[i], names[j]);
    }
}

}  // namespace
