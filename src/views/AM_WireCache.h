#pragma once
// Cable images painted in the background. In the "natural" weight a socket's cable is painted
// once with the per-pixel shader into an off-screen context on a worker thread, kept as a run
// list of its visible pixels, and copied to the screen on later repaints.
//
// Threads: request, cancel, purge, removeJobs and stop are called on the GUI thread; the worker
// runs the jobs. A job carries copies of everything it paints, so the worker touches no socket:
// only the socket's image slot, under the slot's mutex. The queue's mutex and a slot's mutex are
// never held together. A slot must outlive its jobs: its owner calls cancel before freeing it.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "render/AM_Geometry.h"
#include "render/AM_ViewCompressedImageData.h"
#include "views/AM_WireGeometry.h"

// The cached image of one socket's cable.
class AM_WireImageSlot {
public:
    // A job for the slot is queued or running.
    void setImageBusy(bool busy);
    bool isImageBusy() const;
    // Runs the function with the image under the slot's mutex.
    void withImage(const std::function<void(AM_ViewCompressedImageData&)>& function);
    bool isValid() const;
    bool isDrawn() const;

private:
    friend struct AM_WireCacheAccess;
    mutable std::mutex mutex_;
    AM_ViewCompressedImageData image_;
    bool busy_ = false;
    uint64_t generation_ = 0;  // of the newest request
};

struct WireCacheJob {
    const void* owner = nullptr;  // the editor (view manager) the socket belongs to; never dereferenced
    AM_WireImageSlot* slot = nullptr;
    std::vector<vec2> points;
    AM_Rect bounds;  // editor units; the image covers bounds x scale device pixels
    AM_Wire::RGBA colour;
    float width = 3.0f;
    float alpha = 1.0f;
    float scale = 1.0f;
    AM_Wire::ShaderSettings shader;
    uint64_t generation = 0;
};

namespace AM_WireCache {

// Whether two jobs paint the same image (the same points, box, colour, width, alpha, scale and
// light model).
bool paintsTheSame(const WireCacheJob& a, const WireCacheJob& b);

// Marks the slot busy and queues the job in place of a queued job of the same slot; starts the
// worker when none runs ("start new WireCacheUpdater thread").
void request(WireCacheJob job);
// Removes the slot's queued jobs and waits while one of them runs.
void cancel(AM_WireImageSlot* slot);
// Removes every queued job of an editor and waits for its running one.
void purge(const void* owner);
// Removes the queued jobs whose slot the predicate names (their slots stay busy until asked
// again).
void removeJobs(const std::function<bool(const AM_WireImageSlot*)>& predicate);
// Stops the worker and waits for it (a running job finishes first); queued jobs stay for the
// next worker.
void stop();
bool isRunning();
int32_t queuedJobs();
int32_t queuedJobsFor(const AM_WireImageSlot* slot);
// Paints and compresses one job into its slot (the worker's step; tests and benchmarks call it
// directly).
void runCacheJob(const WireCacheJob& job);

}  // namespace AM_WireCache
