#pragma once
// A command over many presets run in slices on the editor's timer, so that the editor stays
// responsive while every preset is rewritten or converted: each tick works through items until
// its slice of time is used (at least one item), the progress counts the items from 1 and is
// shown by the info display (message 62), and a cancel stops after the item being worked on. The
// end runs once, whatever way the batch ends (done, cancelled, an item that threw, or the batch
// destroyed while it runs), so that what the batch changed for its run is always put back.
// GUI thread only.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/AM_TimerClient.h"
#include "gui/AM_FileArchiveProgress.h"

class AM_ViewMan;

class AM_PresetBatch : public AM_TimerClient {
public:
    // The progress of a batch; read from any thread.
    class Progress : public AM_FileArchive::Progress {
    public:
        void setStage(const std::string& text) override;
        void setPercent(float value) override { percent_.store(value); }
        void setDone() override { done_.store(true); }
        void setCurrent(int32_t n) override { current_.store(n); }
        void setTotal(int32_t n) override { total_.store(n); }
        const char* getStage() const override { return stage_.c_str(); }
        float getPercent() const override { return percent_.load(); }
        bool isDone() const override { return done_.load(); }
        int32_t getCurrent() const override { return current_.load(); }
        int32_t getTotal() const override { return total_.load(); }

    private:
        std::string stage_;  // set once, before the progress is shown
        std::atomic<float> percent_{0.0f};
        std::atomic<bool> done_{false};
        std::atomic<int32_t> current_{0}, total_{0};
    };

    // Works on one item; false counts it as failed. An exception counts as failed too and is
    // logged; the batch goes on.
    using Item = std::function<bool(size_t index)>;
    // Works on the items from first on, count of them; the number that failed.
    using Items = std::function<size_t(size_t first, size_t count)>;
    // Runs once at the end with the number of items done and failed and whether it was cancelled.
    using End = std::function<void(size_t done, size_t failed, bool cancelled)>;

    // Registers with the view manager's timer (without one, run it with runToEnd) and announces
    // its progress with message 62 to the root control.
    AM_PresetBatch(AM_ViewMan* owner, std::string stage, size_t count, Item item, End end);
    // Items handed over in runs of up to chunk at a time, for work that is cheaper together.
    AM_PresetBatch(AM_ViewMan* owner, std::string stage, size_t count, size_t chunk, Items items, End end);
    // The time a tick works for (20 ms; tests take 0 for one run of items a tick).
    static void setSliceForTesting(std::chrono::milliseconds slice);
    ~AM_PresetBatch() override;
    AM_PresetBatch(const AM_PresetBatch&) = delete;
    AM_PresetBatch& operator=(const AM_PresetBatch&) = delete;

    // Work that the items handed on (files flushed on a thread of their own) may still run after
    // the last item: while `pending` answers true the batch waits for it tick by tick before it
    // ends. runToEnd and the destructor end at once; the end then waits itself where it must.
    void setPending(std::function<bool()> pending) { pending_ = std::move(pending); }

    bool onTimer() override;
    // Every item now, on the caller's thread.
    void runToEnd();
    // Stops after the item being worked on (at the next item boundary).
    void cancel() { cancelRequested_ = true; }
    bool isFinished() const { return finished_; }
    size_t itemsDone() const { return next_; }
    const std::shared_ptr<AM_FileArchive::Progress>& progress() const { return progress_; }

private:
    void runOne();
    void finish(bool cancelled);

    AM_ViewMan* owner_;
    size_t count_, chunk_;
    Items items_;
    End end_;
    std::function<bool()> pending_;
    std::shared_ptr<AM_FileArchive::Progress> progress_;
    size_t next_ = 0, failed_ = 0;
    bool cancelRequested_ = false, finished_ = false, running_ = false;
};
