/*
 * Works through a counted list in chunks, either from timer ticks or in one go, and reports
 * through a progress object shared with the display. Both ways use the same chunk step, which
 * moves the position on, and the same final step, which hands the totals to the end callback. The
 * finished and running flags keep a tick or a second run from entering while an item works or
 * after the end.
 */
#include "presets/AM_PresetBatch.h"

#include <algorithm>
#include <exception>

#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"

namespace {
constexpr int32_t kProgressMessage = 62;
std::chrono::milliseconds slice{20};
}  // namespace

void AM_PresetBatch::setSliceForTesting(std::chrono::milliseconds value) { slice = value; }

void AM_PresetBatch::Progress::setStage(const std::string& text) { stage_ = text; }

// Wraps the single item as a chunk of one, turning its true into 0 failures and its false into 1.
AM_PresetBatch::AM_PresetBatch(AM_ViewMan* owner, std::string stage, size_t count, Item item, End end)
    : AM_PresetBatch(owner, std::move(stage), count, 1,
                     [item = std::move(item)](size_t first, size_t) -> size_t { return item(first) ? 0 : 1; }, std::move(end)) {}

AM_PresetBatch::AM_PresetBatch(AM_ViewMan* owner, std::string stage, size_t count, size_t chunk, Items items, End end)
    : owner_(owner), count_(count), chunk_(std::max<size_t>(chunk, 1)), items_(std::move(items)), end_(std::move(end)) {
    auto progress = std::make_shared<Progress>();
    progress->setStage(stage);
    progress->setTotal(static_cast<int32_t>(count));
    progress_ = std::move(progress);
    if (owner_ == nullptr)
        return;
    owner_->registerClient(this);
    if (AM_ViewControl* root = owner_->getRootControl()) {
        std::shared_ptr<AM_FileArchive::Progress> shared = progress_;
        // The address is that of a local pointer, so a receiver that keeps the progress must copy
        // the shared pointer during the call.
        root->sendMessage(0xFFFFFFFFu, kProgressMessage, 0, &shared);
    }
}

AM_PresetBatch::~AM_PresetBatch() {
    if (owner_ != nullptr)
        owner_->unregisterClient(this);
    if (!finished_)
        finish(true);
}

void AM_PresetBatch::runOne() {
    const size_t first = next_;
    const size_t count = std::min(chunk_, count_ - first);
    // Moved on before the work, so a chunk that throws is passed over, not repeated. With 20 items
    // in chunks of 8 the calls are (0,8), (8,8), (16,4).
    next_ += count;
    progress_->setCurrent(static_cast<int32_t>(first + 1));
    // Assumes the whole chunk failed until the call returns; an exception leaves it so.
    size_t failed = count;
    try {
        failed = std::min(items_(first, count), count);
    } catch (const std::exception& e) {
        AM_STD::log("ERROR: %s: item %u failed - %s", progress_->getStage(), unsigned(first + 1), e.what());
    } catch (...) {
        AM_STD::log("ERROR: %s: item %u failed - Unknown exception", progress_->getStage(), unsigned(first + 1));
    }
    failed_ += failed;
    progress_->setCurrent(static_cast<int32_t>(next_));
    progress_->setPercent(count_ == 0 ? 100.0f : 100.0f * float(next_) / float(count_));
}

bool AM_PresetBatch::onTimer() {
    if (finished_ || running_)
        return !finished_;
    running_ = true;
    const auto deadline = std::chrono::steady_clock::now() + slice;
    do {
        if (cancelRequested_ || next_ >= count_)
            break;
        runOne();
    } while (std::chrono::steady_clock::now() < deadline);
    running_ = false;
    if (cancelRequested_ || next_ >= count_) {
        // Asked after a cancel as well, so work already handed on can finish before the end runs.
        if (pending_ && pending_())
            return true;
        // A cancel that comes after the last item does not count as cancelled.
        finish(cancelRequested_ && next_ < count_);
    }
    return !finished_;
}

void AM_PresetBatch::runToEnd() {
    if (finished_ || running_)
        return;
    running_ = true;
    while (!cancelRequested_ && next_ < count_)
        runOne();
    running_ = false;
    finish(cancelRequested_ && next_ < count_);
}

void AM_PresetBatch::finish(bool cancelled) {
    finished_ = true;
    progress_->setPercent(100.0f);
    progress_->setDone();
    if (!end_)
        return;
    // The end is taken out first: it may start the next batch of its list.
    End end = std::move(end_);
    end_ = nullptr;
    try {
        // Items never reached are in neither number: 16 of 20 worked on with 3 failures gives 13,
        // 3.
        end(next_ - failed_, failed_, cancelled);
    } catch (const std::exception& e) {
        AM_STD::log("ERROR: %s: could not be ended - %s", progress_->getStage(), e.what());
    }
}
