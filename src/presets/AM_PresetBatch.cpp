#include "presets/AM_PresetBatch.h"

#include <exception>

#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"

namespace {
constexpr int32_t kProgressMessage = 62;
}

void AM_PresetBatch::Progress::setStage(const std::string& text) { stage_ = text; }

AM_PresetBatch::AM_PresetBatch(AM_ViewMan* owner, std::string stage, size_t count, Item item, End end, std::chrono::milliseconds slice)
    : owner_(owner), count_(count), item_(std::move(item)), end_(std::move(end)), slice_(slice) {
    auto progress = std::make_shared<Progress>();
    progress->setStage(stage);
    progress->setTotal(static_cast<int32_t>(count));
    progress_ = std::move(progress);
    if (owner_ == nullptr)
        return;
    owner_->registerClient(this);
    if (AM_ViewControl* root = owner_->getRootControl()) {
        std::shared_ptr<AM_FileArchive::Progress> shared = progress_;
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
    const size_t index = next_++;
    progress_->setCurrent(static_cast<int32_t>(index + 1));
    bool ok = false;
    try {
        ok = item_(index);
    } catch (const std::exception& e) {
        AM_STD::log("ERROR: %s: item %u failed - %s", progress_->getStage(), unsigned(index + 1), e.what());
    } catch (...) {
        AM_STD::log("ERROR: %s: item %u failed - Unknown exception", progress_->getStage(), unsigned(index + 1));
    }
    if (!ok)
        ++failed_;
    progress_->setPercent(count_ == 0 ? 100.0f : 100.0f * float(next_) / float(count_));
}

bool AM_PresetBatch::onTimer() {
    if (finished_ || running_)
        return !finished_;
    running_ = true;
    const auto deadline = std::chrono::steady_clock::now() + slice_;
    do {
        if (cancelRequested_ || next_ >= count_)
            break;
        runOne();
    } while (std::chrono::steady_clock::now() < deadline);
    running_ = false;
    if (cancelRequested_ || next_ >= count_)
        finish(cancelRequested_ && next_ < count_);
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
        end(next_ - failed_, failed_, cancelled);
    } catch (const std::exception& e) {
        AM_STD::log("ERROR: %s: could not be ended - %s", progress_->getStage(), e.what());
    }
}
