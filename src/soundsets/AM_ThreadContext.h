#pragma once
// What a sound-set operation's worker thread shares with the editor's GUI thread: the thread
// context, which owns the worker's thread, carries the operation's settings and results and lets
// the worker hand a piece of work (a question to the user) to the GUI thread and wait until it has
// run; and the shared progress, which the worker writes and the info display reads.
// Both are held through shared ownership, so that either side may let go first. The GUI thread
// never blocks on the worker except in the final join, after the worker declared itself finished.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "foundation/AM_TimerClient.h"
#include "gui/AM_FileArchiveProgress.h"
#include "soundsets/AM_SoundsetConfig.h"

namespace AM_FileArchive {

// What happens to an existing target: stop, keep it, delete it, back it up, or ask the user.
enum OverwriteMode : int32_t { Abort = 0, Skip = 1, Delete = 2, Backup = 3, Ask = 4 };

// The progress record. Setters run on the worker, getters on the GUI thread, without a lock: the
// numbers are atomic, and each stage text is stored once and never changed or moved, so that the
// text getStage returns stays valid while the progress lives.
class SharedProgress final : public Progress {
public:
    static std::shared_ptr<SharedProgress> create() { return std::shared_ptr<SharedProgress>(new SharedProgress()); }

    void setStage(const std::string& text) override;
    void setPercent(float value) override { percent_.store(value, std::memory_order_relaxed); }
    void setDone() override { done_.store(true, std::memory_order_release); }
    void setCurrent(int32_t n) override { current_.store(n, std::memory_order_relaxed); }
    void setTotal(int32_t n) override { total_.store(n, std::memory_order_relaxed); }

    const char* getStage() const override { return currentStage_.load(std::memory_order_acquire); }
    float getPercent() const override { return percent_.load(std::memory_order_relaxed); }
    bool isDone() const override { return done_.load(std::memory_order_acquire); }
    int32_t getCurrent() const override { return current_.load(std::memory_order_relaxed); }
    int32_t getTotal() const override { return total_.load(std::memory_order_relaxed); }

    // Every stage text so far, the first being "". Worker side, or once the worker has ended.
    std::vector<std::string> stages() const { return {stages_.begin(), stages_.end()}; }

private:
    SharedProgress();

    std::atomic<const char*> currentStage_;
    std::deque<std::string> stages_;  // a deque never moves its elements when it grows
    std::atomic<float> percent_{0.0f};
    std::atomic<int32_t> current_{0};
    std::atomic<int32_t> total_{0};
    std::atomic<bool> done_{false};
};

// The hand-off between the worker and the GUI thread. States: 0 running, 1 the last GUI step has
// run, 2 a GUI step waits, 3 the task has ended and the thread may be joined.
class ThreadContext {
public:
    enum State : int32_t { Running = 0, StepDone = 1, StepWaiting = 2, Ended = 3 };

    virtual ~ThreadContext();
    // GUI thread, after the worker has ended.
    virtual void onFinished() {}

    // Worker: hands the step to the GUI thread and returns when the GUI thread has run it. False,
    // without running it, when the owner has given the operation up: the task then takes the
    // answer that changes nothing (it keeps what exists, it stops asking).
    bool runGuiStep(std::function<void()> step);

    // GUI thread, once per editor tick: runs a waiting step, or joins the ended worker and calls
    // onFinished. Answers Finished once, when the operation is over; nothing happens afterwards.
    enum class Tick { Idle, RanStep, Finished };
    Tick onGuiTick();

    // The owner gives the operation up (the editor closes, another operation replaces it): a
    // waiting step and every later one is answered "stop", and nobody waits for the worker, which
    // keeps the context alive until it ends. Any thread.
    void abandon();
    bool isAbandoned() const { return abandoned_.load(std::memory_order_acquire); }
    // Asks the task to stop after the item it is working on (the user pressed Escape, or the
    // editor closes). What is placed stays placed; the task decides what a stop leaves. Any thread.
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    int32_t state() const { return state_.load(std::memory_order_acquire); }
    // The completion guard's last act on the worker.
    void markEnded() { state_.store(Ended, std::memory_order_release); }

    // The worker's thread, moved in by the starter.
    std::unique_ptr<std::thread> thread;

protected:
    ThreadContext() = default;

private:
    std::atomic<int32_t> state_{Running};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> cancelled_{false};
    bool finished_ = false;  // GUI thread only
    std::mutex mutex_;
    std::condition_variable condition_;
    std::function<void()> guiStep_;
};

// The context of unpacking; `overwriteMode` Ask lets the user choose between Replace and Skip.
class PackThreadContext : public ThreadContext {
public:
    static std::shared_ptr<PackThreadContext> create() { return std::shared_ptr<PackThreadContext>(new PackThreadContext()); }
    int32_t overwriteMode = Abort;

protected:
    PackThreadContext() = default;
};

// The context of packing, which begins with a verification of the folders.
class VerifyThreadContext : public PackThreadContext {
public:
    static std::shared_ptr<VerifyThreadContext> create() {
        return std::shared_ptr<VerifyThreadContext>(new VerifyThreadContext());
    }
    // Writes the verification logs beside the folders (AM_Verify).
    void onFinished() override;

    ProductIdentity productIdentity;
    // One verification report per folder, in the order of the folders.
    std::vector<std::pair<std::filesystem::path, Report>> results;

protected:
    VerifyThreadContext() = default;
};

// The context of an installation; its results are read on the GUI thread after the worker ended.
class InstallThreadContext : public ThreadContext {
public:
    static std::shared_ptr<InstallThreadContext> create() {
        return std::shared_ptr<InstallThreadContext>(new InstallThreadContext());
    }
    void onFinished() override {
        if (onInstallFinished)
            onInstallFinished();
    }

    int32_t overwriteMode = Abort;
    std::vector<std::filesystem::path> replacedPresets;
    std::vector<std::filesystem::path> newPresets;
    std::unordered_set<std::string> moduleNames;
    std::vector<std::string> installedTitles;
    std::function<void()> onInstallFinished;
    ProductIdentity productIdentity;
    int32_t errorCount = 0;
    std::string firstError;
    bool modifiedFilesFound = false;

protected:
    InstallThreadContext() = default;
};

// Made at the start of a task: when the task is left, normally or by an exception, it marks the
// progress done and then the context ended.
class CompletionGuard {
public:
    CompletionGuard(std::shared_ptr<Progress> progress, std::shared_ptr<ThreadContext> context)
        : progress_(std::move(progress)), context_(std::move(context)) {}
    ~CompletionGuard() {
        if (progress_)
            progress_->setDone();
        if (context_)
            context_->markEnded();
    }
    CompletionGuard(const CompletionGuard&) = delete;
    CompletionGuard& operator=(const CompletionGuard&) = delete;

private:
    std::shared_ptr<Progress> progress_;
    std::shared_ptr<ThreadContext> context_;
};

// Starts a worker thread that runs the task with its own references to the context and the
// progress. An exception that leaves the task is logged and ends the operation like a normal end.
// A thread that cannot be created throws std::system_error.
std::unique_ptr<std::thread> startWorker(std::shared_ptr<ThreadContext> context, std::shared_ptr<Progress> progress,
                                         std::function<void()> task);

// The GUI thread's hold on one running operation, as the archive receiver keeps it: the editor's
// tick drives the hand-off, and dropping it abandons the context instead of waiting for the worker.
class Operation : public AM_TimerClient {
public:
    Operation(std::shared_ptr<ThreadContext> context, std::shared_ptr<Progress> progress)
        : context_(std::move(context)), progress_(std::move(progress)) {}
    ~Operation() override;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // One editor tick; true once the operation is over (joined, onFinished run).
    bool tick();
    // The timer client's tick; it always wants further ticks.
    bool onTimer() override {
        tick();
        return true;
    }
    bool isRunning() const { return context_ && !over_; }
    const std::shared_ptr<ThreadContext>& context() const { return context_; }
    const std::shared_ptr<Progress>& progress() const { return progress_; }

private:
    std::shared_ptr<ThreadContext> context_;
    std::shared_ptr<Progress> progress_;
    bool over_ = false;
};

// The percentage of step k (from 0) of n steps, 100 when there is at most one step.
float stepPercent(size_t k, size_t n);

}  // namespace AM_FileArchive
