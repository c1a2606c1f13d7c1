/*
 * Runs a sound-set task on a worker thread and lets it borrow the GUI thread for single steps such
 * as questions. startWorker wraps the task in a completion guard; while the task runs, runGuiStep
 * parks the worker until onGuiTick, driven by Operation::tick, has run the step. Once the guard
 * has marked the context ended, the next tick joins the thread and calls onFinished. Dropping an
 * Operation earlier abandons its context, which wakes a parked worker with a refusal.
 */
#include "soundsets/AM_ThreadContext.h"

#include <exception>

#include "foundation/AM_Log.h"

namespace AM_FileArchive {

SharedProgress::SharedProgress() : currentStage_(nullptr) {
    stages_.emplace_back();
    currentStage_.store(stages_.back().c_str(), std::memory_order_release);
}

void SharedProgress::setStage(const std::string& text) {
    if (text == stages_.back())
        return;
    stages_.push_back(text);
    currentStage_.store(stages_.back().c_str(), std::memory_order_release);
}

ThreadContext::~ThreadContext() {
    if (thread && thread->joinable()) {
        // The last reference can go on the worker itself (its owner gave up first): a thread
        // cannot join itself, so it is let go and ends on its own.
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach();
        else
            thread->join();
    }
}

bool ThreadContext::runGuiStep(std::function<void()> step) {
    // The lock is held from the test of the abandoned flag until the wait begins. abandon() sets
    // the flag under the same mutex, so its wake-up cannot fall between the two and be lost.
    std::unique_lock<std::mutex> lock(mutex_);
    if (abandoned_.load(std::memory_order_acquire))
        return false;
    guiStep_ = std::move(step);
    state_.store(StepWaiting, std::memory_order_release);
    condition_.wait(lock, [this] {
        return state_.load(std::memory_order_acquire) == StepDone || abandoned_.load(std::memory_order_acquire);
    });
    const bool ran = state_.load(std::memory_order_acquire) == StepDone;
    guiStep_ = nullptr;
    // Withdrawn without having run: the state leaves StepWaiting, so that no later tick looks for
    // the cleared step.
    if (!ran)
        state_.store(Running, std::memory_order_release);
    return ran;
}

ThreadContext::Tick ThreadContext::onGuiTick() {
    if (finished_)
        return Tick::Idle;
    const int32_t now = state_.load(std::memory_order_acquire);
    if (now == StepWaiting) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested again under the mutex, because an abandoned worker may have withdrawn its step
        // since the first look.
        if (state_.load(std::memory_order_acquire) != StepWaiting || !guiStep_)
            return Tick::Idle;
        try {
            guiStep_();
        } catch (const std::exception& e) {
            // A step that throws still counts as run; otherwise the worker would go on waiting for
            // StepDone.
            AM_STD::logFormat("ERROR: sound-set question failed - {}", std::string(e.what()));
        }
        state_.store(StepDone, std::memory_order_release);
        condition_.notify_one();
        return Tick::RanStep;
    }
    if (now == Ended) {
        if (thread && thread->joinable())
            thread->join();
        finished_ = true;
        onFinished();
        return Tick::Finished;
    }
    return Tick::Idle;
}

void ThreadContext::abandon() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_.store(true, std::memory_order_release);
    }
    condition_.notify_all();
}

std::unique_ptr<std::thread> startWorker(std::shared_ptr<ThreadContext> context, std::shared_ptr<Progress> progress,
                                         std::function<void()> task) {
    return std::make_unique<std::thread>([context = std::move(context), progress = std::move(progress),
                                          task = std::move(task)]() mutable {
        {
            CompletionGuard guard(progress, context);
            try {
                task();
            } catch (const std::exception& e) {
                AM_STD::logFormat("ERROR: sound-set task ended by an exception - {}", std::string(e.what()));
            } catch (...) {
                AM_STD::logString("ERROR: sound-set task ended by an unknown exception");
            }
            // Destroys what the task captured while the guard still lives, so before the GUI
            // thread can see Ended and join.
            task = nullptr;
        }
        // The references go before the thread ends, so that a join on the GUI thread finds none
        // left behind on this side.
        progress.reset();
        context.reset();
    });
}

Operation::~Operation() {
    if (context_ && !over_)
        context_->abandon();
}

bool Operation::tick() {
    if (!context_ || over_)
        return over_;
    if (context_->onGuiTick() == ThreadContext::Tick::Finished)
        over_ = true;
    return over_;
}

// With n = 5 the steps 0 to 4 give 0, 25, 50, 75 and 100. The early return keeps n = 1 from
// dividing by zero.
float stepPercent(size_t k, size_t n) {
    if (n <= 1)
        return 100.0f;
    return static_cast<float>(k) / static_cast<float>(n - 1) * 100.0f;
}

}  // namespace AM_FileArchive
