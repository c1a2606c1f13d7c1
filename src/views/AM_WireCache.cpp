/*
 * Paints cable images on one background thread and stores them in slots that other threads can
 * read. A request marks the slot busy, gives the job a new generation number and queues it; the
 * worker takes jobs from the front, paints without holding a lock and then replaces the image
 * under the slot's mutex. The generation decides whether a finished job may clear the busy flag.
 * The thread starts with the first request, and again with the first one after a stop.
 */
#include "views/AM_WireCache.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <stop_token>
#include <thread>

#include "foundation/AM_Log.h"
#include "render/AM_Context.h"

struct AM_WireCacheAccess {
    static std::mutex& mutex(AM_WireImageSlot& slot) { return slot.mutex_; }
    static AM_ViewCompressedImageData& image(AM_WireImageSlot& slot) { return slot.image_; }
    static bool& busy(AM_WireImageSlot& slot) { return slot.busy_; }
    static uint64_t& generation(AM_WireImageSlot& slot) { return slot.generation_; }
};

void AM_WireImageSlot::setImageBusy(bool busy) {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = busy;
}

bool AM_WireImageSlot::isImageBusy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
}

// The function runs with the mutex held, and std::mutex is not recursive, so it must not call back
// into this slot.
void AM_WireImageSlot::withImage(const std::function<void(AM_ViewCompressedImageData&)>& function) {
    std::lock_guard<std::mutex> lock(mutex_);
    function(image_);
}

bool AM_WireImageSlot::isValid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return image_.isValid();
}

bool AM_WireImageSlot::isDrawn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return image_.isDrawn();
}

namespace AM_WireCache {

namespace {

struct Worker {
    std::mutex mutex;                   // guards everything below
    std::condition_variable_any wake;   // a job was queued
    std::condition_variable idle;       // the running job ended
    std::deque<WireCacheJob> jobs;
    const WireCacheJob* running = nullptr;
    std::jthread thread;
};

// Never destroyed: sockets stop the worker when they go, and no exit-time destructor may wait
// for a thread.
Worker& worker() {
    static Worker* w = new Worker;
    return *w;
}

void cableWorkerLoop(std::stop_token stop) {
    Worker& w = worker();
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        if (!w.wake.wait(lock, stop, [&] { return !w.jobs.empty(); }))
            break;
        // The job moves into a local so that the queue can change while it is painted with the
        // lock released.
        const WireCacheJob job = std::move(w.jobs.front());
        w.jobs.pop_front();
        w.running = &job;
        lock.unlock();
        runCacheJob(job);
        lock.lock();
        w.running = nullptr;
        w.idle.notify_all();
    }
    AM_STD::log("WireCacheUpdater interrupted");
}

}  // namespace

void request(WireCacheJob job) {
    if (job.slot == nullptr)
        return;
    {
        std::lock_guard<std::mutex> slotLock(AM_WireCacheAccess::mutex(*job.slot));
        AM_WireCacheAccess::busy(*job.slot) = true;
        // Example: job 4 is painting when a request makes the generation 5. Job 4 still stores its
        // image, but finds that the numbers differ and leaves the slot busy until job 5 is done.
        job.generation = ++AM_WireCacheAccess::generation(*job.slot);
    }
    Worker& w = worker();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.thread.joinable()) {
        AM_STD::log("start new WireCacheUpdater thread");
        w.thread = std::jthread(cableWorkerLoop);
    }
    const auto same = [&](const WireCacheJob& queued) { return queued.slot == job.slot; };
    // Each slot has at most one queued job: the older one is erased and the new one goes to the
    // back. std::next(it).base() is the forward iterator to the element that it refers to.
    if (const auto it = std::find_if(w.jobs.rbegin(), w.jobs.rend(), same); it != w.jobs.rend())
        w.jobs.erase(std::next(it).base());
    w.jobs.push_back(std::move(job));
    w.wake.notify_one();
}

void cancel(AM_WireImageSlot* slot) {
    Worker& w = worker();
    std::unique_lock<std::mutex> lock(w.mutex);
    std::erase_if(w.jobs, [&](const WireCacheJob& job) { return job.slot == slot; });
    // The wait releases the queue's mutex, which the worker needs to finish. On return neither the
    // queue nor the worker refers to the slot.
    w.idle.wait(lock, [&] { return w.running == nullptr || w.running->slot != slot; });
}

void purge(const void* owner) {
    Worker& w = worker();
    std::unique_lock<std::mutex> lock(w.mutex);
    std::erase_if(w.jobs, [&](const WireCacheJob& job) { return job.owner == owner; });
    w.idle.wait(lock, [&] { return w.running == nullptr || w.running->owner != owner; });
}

void removeJobs(const std::function<bool(const AM_WireImageSlot*)>& predicate) {
    Worker& w = worker();
    std::lock_guard<std::mutex> lock(w.mutex);
    // The predicate runs under the queue's mutex, so it must not call functions here that lock it.
    // A job already running is not affected.
    std::erase_if(w.jobs, [&](const WireCacheJob& job) { return predicate(job.slot); });
}

void stop() {
    std::jthread thread;
    {
        Worker& w = worker();
        std::lock_guard<std::mutex> lock(w.mutex);
        // Joining happens outside the lock because the worker needs the mutex to leave its loop.
        // Moving the handle out also lets a later request start a new thread.
        thread = std::move(w.thread);
    }
    if (!thread.joinable())
        return;
    AM_STD::log("killing wirePaintWorker thread");
    thread.request_stop();
    thread.join();
    AM_STD::log("WirePaintWorker killed");
}

bool isRunning() {
    Worker& w = worker();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.thread.joinable();
}

int32_t queuedJobs() {
    Worker& w = worker();
    std::lock_guard<std::mutex> lock(w.mutex);
    return int32_t(w.jobs.size());
}

int32_t queuedJobsFor(const AM_WireImageSlot* slot) {
    Worker& w = worker();
    std::lock_guard<std::mutex> lock(w.mutex);
    return int32_t(std::count_if(w.jobs.begin(), w.jobs.end(), [&](const WireCacheJob& job) { return job.slot == slot; }));
}

bool paintsTheSame(const WireCacheJob& a, const WireCacheJob& b) {
    const auto samePoint = [](vec2 p, vec2 q) { return p.x == q.x && p.y == q.y; };
    // Sizes are compared first, as std::equal reads as many elements of b as a has. Owner, slot
    // and generation do not count.
    return a.points.size() == b.points.size() && std::equal(a.points.begin(), a.points.end(), b.points.begin(), samePoint) &&
           a.bounds == b.bounds && a.colour.r == b.colour.r && a.colour.g == b.colour.g && a.colour.b == b.colour.b &&
           a.colour.a == b.colour.a && a.width == b.width && a.alpha == b.alpha && a.scale == b.scale &&
           a.shader.ambientLightOffset == b.shader.ambientLightOffset && a.shader.roundness == b.shader.roundness &&
           a.shader.lightNShadow == b.shader.lightNShadow && a.shader.highLight == b.shader.highLight;
}

void runCacheJob(const WireCacheJob& job) {
    if (job.slot == nullptr)
        return;
    const float scale = std::isfinite(job.scale) && job.scale > 0.0f ? job.scale : 1.0f;
    // Bounds of 100.5 x 40 at scale 2 give 201 x 80 pixels. The range test is done in double
    // before the cast, and NaN fails it.
    const double w = std::ceil(double(job.bounds.width) * scale), h = std::ceil(double(job.bounds.height) * scale);
    std::unique_ptr<AM_Context> context;
    if (w >= 1.0 && h >= 1.0 && w <= 8192.0 && h <= 8192.0)
        context = AM_makeOffscreenContext(int32_t(w), int32_t(h), scale);
    if (context != nullptr) {
        context->clear();
        context->setOrigin(vec2{-job.bounds.x, -job.bounds.y});
        AM_Wire::paintWireUsingFillPath(*context, job.points.data(), int32_t(job.points.size()), job.colour, true, job.width, job.alpha,
                                        job.shader);
    }
    std::lock_guard<std::mutex> lock(AM_WireCacheAccess::mutex(*job.slot));
    // Without a context the previous image stays, but the busy flag can still be cleared below.
    if (context != nullptr) {
        AM_ViewCompressedImageData& image = AM_WireCacheAccess::image(*job.slot);
        image.clear();
        image.compress(*context);
    }
    if (AM_WireCacheAccess::generation(*job.slot) == job.generation)
        AM_WireCacheAccess::busy(*job.slot) = false;
}

}  // namespace AM_WireCache
