#pragma once
// Decodes the PNG files of an editor's graphics on a thread of its own
// ("com.ovra.VexaKT.image-loader") and hands the results back to the GUI thread.
//
// A job carries everything the decoder needs by value (path, graphics gamma, the graphic's
// effective adjustments): the loader thread never touches a graphic. It decodes, applies gamma and
// adjustments, premultiplies and puts the result on a done list; `swapFinished`, called from the
// editor tick, moves the done results into their graphics, so a graphic changes only on the GUI
// thread and is either not loaded or completely loaded when a frame is drawn.
//
// Every operation except the thread's own work is GUI-thread only. A graphic that gets a new load
// replaces its earlier job; a graphic deleted while it has a job cancels that job; `setGammaExponent`
// starts a new generation, and the results of older generations are dropped (the caller loads the
// graphics again with the new gamma).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "render/AM_Filters.h"
#include "render/AM_FrameBuffer.h"
#include "render/AM_PNGCodec.h"

class AM_PNGGraphic;

class AM_ImageLoader {
public:
    AM_ImageLoader();
    ~AM_ImageLoader();
    AM_ImageLoader(const AM_ImageLoader&) = delete;
    AM_ImageLoader& operator=(const AM_ImageLoader&) = delete;

    // Queues the file for the graphic with the current gamma exponent and the graphic's effective
    // adjustments as they are now. Synchronous (or after stop), the graphic is loaded before this
    // returns. The graphic stays as it was (loaded or not) until its result is swapped in.
    void load(AM_PNGGraphic* graphic, const std::filesystem::path& path);

    // Swaps finished results into their graphics; answers how many graphics changed (a caller
    // redraws everything when it is not 0). A corrupt file marks its graphic failed.
    int32_t swapFinished();

    // Makes the graphic's pending load finished now, without waiting for a tick: a queued job is
    // taken off the queue and decoded here, a job being decoded is waited for, a done one is
    // swapped in. True when the graphic is loaded afterwards.
    bool waitLoaded(AM_PNGGraphic* graphic);

    // Drops every job of the graphic (called when the graphic goes away).
    void cancel(AM_PNGGraphic* graphic);

    // Starts a new generation with this exponent: queued, running and done work of the older one
    // is dropped.
    void setGammaExponent(float exponent);
    float getGammaExponent() const { return gammaExponent_; }

    // Decoding on the caller's thread inside load (tests, tools).
    void setSynchronous(bool synchronous) { synchronous_ = synchronous; }
    bool isSynchronous() const { return synchronous_; }

    // Ends the thread and drops the work not swapped in yet. Loads after it decode on the
    // caller's thread.
    void stop();

    // Jobs not yet swapped in (queued, decoding or done).
    int32_t pendingCount() const;

    // Called on the loader thread with each file it is about to decode (tests hold a job there).
    void setBeforeDecodeHookForTesting(std::function<void(const std::filesystem::path&)> hook);

private:
    struct Job {
        AM_PNGGraphic* graphic = nullptr;  // identity only: never dereferenced off the GUI thread
        uint64_t id = 0;
        uint32_t generation = 0;
        std::filesystem::path path;
        float gammaExponent = 1.0f;
        float adjustments[AM_Filters::kAdjustmentCount] = {};
    };
    struct Result {
        Job job;
        bool ok = false;
        AM_Image decoded;  // straight, after the gamma
        AM_FrameBuffer adjusted;
    };

    static Result decode(Job job);
    void run();
    void startThreadIfNeeded();
    // Puts the result into its graphic (GUI thread, no lock held).
    static void adopt(Result& result);
    // Removes the graphic's queued and done work and cancels its running job; lock held.
    void dropJobsOfLocked(AM_PNGGraphic* graphic);
    void attach(AM_PNGGraphic* graphic);

    mutable std::mutex lock_;
    std::condition_variable workReady_;     // the thread waits for jobs
    std::condition_variable jobFinished_;   // waitLoaded waits for the running job
    std::deque<Job> queue_;
    std::vector<Result> done_;
    bool running_ = false;        // a job is being decoded
    uint64_t runningId_ = 0;
    AM_PNGGraphic* runningGraphic_ = nullptr;
    bool runningCancelled_ = false;
    bool stopping_ = false;
    std::function<void(const std::filesystem::path&)> beforeDecodeHook_;
    uint32_t generation_ = 0;
    uint64_t nextId_ = 1;

    // GUI thread only.
    std::unordered_set<AM_PNGGraphic*> attached_;  // graphics that point back to this loader
    std::thread thread_;
    bool stopped_ = false;
    bool synchronous_ = false;
    float gammaExponent_ = 1.0f;
};
