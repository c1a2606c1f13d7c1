/*
 * Passes decode jobs from a queue through the loader thread to a done list, which the GUI thread
 * empties into the graphics. The lock guards the queue, the done list, the generation and the
 * state of the running job, but is released during the decode itself. Cancelling a running job
 * therefore only sets a flag, which the thread checks before it hands over the result. Graphics
 * with queued jobs point back to the loader until cancel or stop clears that link.
 */
#include "render/AM_ImageLoader.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/AM_Thread.h"
#include "render/AM_Graphic.h"

AM_ImageLoader::AM_ImageLoader() = default;

// Calling stop again after an explicit stop does no harm: the thread is no longer joinable and the
// attached list is empty.
AM_ImageLoader::~AM_ImageLoader() { stop(); }

// Called from load with the lock held; the new thread waits in run until load lets go of it.
void AM_ImageLoader::startThreadIfNeeded() {
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void AM_ImageLoader::attach(AM_PNGGraphic* graphic) {
    graphic->loader_ = this;
    attached_.insert(graphic);
}

void AM_ImageLoader::load(AM_PNGGraphic* graphic, const std::filesystem::path& path) {
    if (graphic == nullptr)
        return;
    Job job;
    job.graphic = graphic;
    job.path = path;
    job.gammaExponent = gammaExponent_;
    // Captured here on the GUI thread, because the sum walks other graphics, which the loader
    // thread must not touch.
    for (int32_t k = 0; k < AM_Filters::kAdjustmentCount; ++k)
        job.adjustments[k] = graphic->getEffectiveAdjustment(k);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Also needed for a synchronous load: an older result left on the done list would later
        // replace the newer image.
        dropJobsOfLocked(graphic);
        job.generation = generation_;
        job.id = nextId_++;
        if (!synchronous_ && !stopped_) {
            queue_.push_back(std::move(job));
            attach(graphic);
            startThreadIfNeeded();
            workReady_.notify_one();
            return;
        }
    }
    // Reached only when synchronous or stopped. Nothing stays pending, so the graphic is not
    // attached.
    Result result = decode(std::move(job));
    adopt(result);
}

AM_ImageLoader::Result AM_ImageLoader::decode(Job job) {
    Result result;
    AM_PNGCodec::ReadResult read = AM_PNGCodec::read(job.path);
    result.ok = read.ok();
    if (result.ok) {
        result.decoded = std::move(read.image);
        AM_Filters::applyGamma(result.decoded.rgba, job.gammaExponent);
        const bool adjusted = std::any_of(std::begin(job.adjustments), std::end(job.adjustments),
                                          [](float v) { return v != 0.0f; });
        // Has to give the same pixels as AM_PNGGraphic::recomputeAdjusted, since adoptDecoded
        // takes this image as it is when the adjustments still match.
        if (adjusted) {
            std::vector<uint8_t> pixels = result.decoded.rgba;
            AM_Filters::applyAdjustments(pixels, job.adjustments);
            AM_Filters::premultiplyInto(pixels, result.decoded.width, result.decoded.height, result.adjusted);
        } else {
            AM_Filters::premultiplyInto(result.decoded.rgba, result.decoded.width, result.decoded.height, result.adjusted);
        }
    }
    // The job travels with the result, failed or not, because adopt needs its graphic, path and
    // captured adjustments.
    result.job = std::move(job);
    return result;
}

// The graphic must still exist. Its destructor calls cancel, which removes its results before they
// can get here.
void AM_ImageLoader::adopt(Result& result) {
    AM_PNGGraphic* graphic = result.job.graphic;
    if (result.ok)
        graphic->adoptDecoded(result.job.path, std::move(result.decoded), std::move(result.adjusted),
                              result.job.adjustments);
    else
        graphic->markFailed(result.job.path);
}

void AM_ImageLoader::run() {
    AM_Platform::setCurrentThreadName("com.ovra.VexaKT.image-loader");
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        workReady_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        // Tested before the queue is touched, so stopping does not start another job.
        if (stopping_)
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        runningId_ = job.id;
        runningGraphic_ = job.graphic;
        runningCancelled_ = false;
        // Copied under the lock, so the hook can be replaced while this copy is running.
        const auto hook = beforeDecodeHook_;
        guard.unlock();
        if (hook)
            hook(job.path);
        Result result = decode(std::move(job));
        guard.lock();
        // A cancelled job's graphic may already be gone, so its result must not reach the done
        // list.
        if (!runningCancelled_ && result.job.generation == generation_)
            done_.push_back(std::move(result));
        // Cleared under the same lock hold that added the result, so waitLoaded never sees the job
        // as ended without its result being in place.
        running_ = false;
        runningGraphic_ = nullptr;
        jobFinished_.notify_all();
    }
}

void AM_ImageLoader::dropJobsOfLocked(AM_PNGGraphic* graphic) {
    std::erase_if(queue_, [graphic](const Job& job) { return job.graphic == graphic; });
    std::erase_if(done_, [graphic](const Result& result) { return result.job.graphic == graphic; });
    if (running_ && runningGraphic_ == graphic)
        runningCancelled_ = true;
}

int32_t AM_ImageLoader::swapFinished() {
    std::vector<Result> finished;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Takes the whole list in one step and adopts outside the lock, so the loader thread is
        // not held up while an image is rebuilt.
        finished.swap(done_);
    }
    int32_t swapped = 0;
    for (Result& result : finished) {
        // Older generations and cancelled jobs never stay on the done list.
        adopt(result);
        // Failed files count too, as their graphics change as well.
        ++swapped;
    }
    return swapped;
}

bool AM_ImageLoader::waitLoaded(AM_PNGGraphic* graphic) {
    if (graphic == nullptr)
        return false;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        auto done = std::find_if(done_.begin(), done_.end(), [graphic](const Result& r) { return r.job.graphic == graphic; });
        if (done != done_.end()) {
            Result result = std::move(*done);
            done_.erase(done);
            guard.unlock();
            adopt(result);
            return graphic->isLoaded();
        }
        auto queued = std::find_if(queue_.begin(), queue_.end(), [graphic](const Job& j) { return j.graphic == graphic; });
        if (queued != queue_.end()) {
            // Taken from anywhere in the queue, ahead of earlier jobs; once removed, the loader
            // thread cannot decode it a second time.
            Job job = std::move(*queued);
            queue_.erase(queued);
            guard.unlock();
            Result result = decode(std::move(job));
            adopt(result);
            return graphic->isLoaded();
        }
        // No live job remains, so the answer is the state the graphic already has.
        if (!(running_ && runningGraphic_ == graphic && !runningCancelled_))
            return graphic->isLoaded();
        // The thread is decoding it: its result lands on the done list (or is dropped when a
        // new generation began meanwhile), then the loop above takes it.
        const uint64_t id = runningId_;
        // Compares ids because the thread may start another job before this one wakes: waiting for
        // job 7, running_ can be true again for job 8, and the changed id ends the wait.
        jobFinished_.wait(guard, [this, id] { return !running_ || runningId_ != id; });
    }
}

void AM_ImageLoader::cancel(AM_PNGGraphic* graphic) {
    if (graphic == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        dropJobsOfLocked(graphic);
    }
    if (attached_.erase(graphic) != 0)
        graphic->loader_ = nullptr;
}

void AM_ImageLoader::setGammaExponent(float exponent) {
    // Written without the lock because only the GUI thread uses it; each job carries its own copy.
    gammaExponent_ = exponent;
    std::lock_guard<std::mutex> guard(lock_);
    ++generation_;
    queue_.clear();
    done_.clear();
    if (running_)
        runningCancelled_ = true;
}

void AM_ImageLoader::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock so that the change cannot fall between the thread's check of the
        // condition and its going to sleep, which would lose the wake-up.
        stopping_ = true;
        queue_.clear();
        done_.clear();
    }
    workReady_.notify_all();
    // A decode in progress is not interrupted; this waits until it ends.
    if (thread_.joinable())
        thread_.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        done_.clear();  // a job that finished while the thread was told to stop
    }
    stopped_ = true;
    // Clears the back pointers, so a graphic destroyed after the loader does not call into it.
    for (AM_PNGGraphic* graphic : attached_)
        graphic->loader_ = nullptr;
    attached_.clear();
}

void AM_ImageLoader::setBeforeDecodeHookForTesting(std::function<void(const std::filesystem::path&)> hook) {
    std::lock_guard<std::mutex> guard(lock_);
    beforeDecodeHook_ = std::move(hook);
}

int32_t AM_ImageLoader::pendingCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Two queued, one decoding and one done give 4; a cancelled decode is left out.
    return int32_t(queue_.size() + done_.size()) + (running_ && !runningCancelled_ ? 1 : 0);
}
