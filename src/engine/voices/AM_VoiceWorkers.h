#pragma once
// The voice circuit's worker threads: a small pool (one fewer than the processor's cores, at
// most kMaxWorkers), started when multi-core rendering is first used and stopped when it is
// switched off.
//
// The hand-off is three bit masks over the 16 voice slots. The audio thread posts jobs (their
// inputs stored, the slot marked) and publishes them with one atomic or into the posted mask,
// which the idle workers watch. Whoever clears a slot's posted bit first renders the job, with
// denormals flushed, and sets its bit in the done mask. Any worker may take any slot, and the
// audio thread takes the posted slots still left when it comes to wait, so a worker that is
// late to wake or has lost its core costs the block nothing: the audio thread only ever waits
// for jobs that are being rendered. Idle workers spin a bounded while and then sleep (futex),
// except one, the watcher, which spins on for about two milliseconds (longer than a 64-frame
// block period) and wakes the others when jobs come; waking a thread costs the waker tens of
// microseconds on a busy machine, so the audio thread wakes one sleeper only when no worker is
// awake at all (the first block after a pause), and a worker that takes a slot while more are
// posted wakes the next. No one ever waits on a lock held for a render, and a block's hand-off
// touches a few shared cache lines instead of one per slot.
//
// Threads: construction, start, stop and destruction on a control thread (the engine timer or
// the thread that owns the engine), never the audio thread; acquire, release, post, publish,
// waitAll, waitSlot, state and the idle setters on the audio thread; jobs run on the workers
// and on the audio thread inside waitAll and waitSlot. The workers ask for real-time
// scheduling where the system allows it.
#include <atomic>
#include <cstdint>
#include <thread>

class AM_VoiceWorkers {
public:
    static constexpr int32_t kSlots = 16;
    static constexpr int32_t kMaxWorkers = 8;
    static constexpr int32_t kIdle = 1;
    static constexpr int32_t kPosted = 2;
    static constexpr int32_t kRendering = 3;
    static constexpr int32_t kDone = 4;

    using Job = void (*)(void* context, int32_t slot);

    // One fewer than the processor's cores, from 1 to kMaxWorkers.
    static int32_t defaultWorkerCount();

    // Starts no thread. workers is clamped to 1 ... kMaxWorkers.
    AM_VoiceWorkers(Job job, void* context, int32_t workers = defaultWorkerCount());
    ~AM_VoiceWorkers();
    AM_VoiceWorkers(const AM_VoiceWorkers&) = delete;
    AM_VoiceWorkers& operator=(const AM_VoiceWorkers&) = delete;

    // Control thread. start: the workers run once it returns true (true also when they already
    // ran). stop: joins them; false while the audio thread holds them (try again later).
    bool start();
    bool stop();
    bool running() const;
    int32_t workerCount() const { return workerCount_; }

    // Audio thread: true when the workers run; they keep running until release.
    bool acquire();
    void release();

    // fill() stores the job's inputs and the slot counts as posted; the workers see it at the
    // next publish. An idle slot only.
    template <typename Fill>
    void post(int32_t slot, Fill&& fill) {
        fill();
        const int32_t bit = 1 << (slot & (kSlots - 1));
        active_ |= bit;
        unpublished_ |= bit;
    }
    // Hands the slots posted since the last publish to the workers at once.
    void publish();
    // Publishes, renders the slots still posted on the calling thread and returns once no slot
    // is posted or rendering.
    void waitAll();
    // The same for one slot.
    void waitSlot(int32_t slot);
    int32_t state(int32_t slot) const;
    // Only when the slot is neither posted nor rendering.
    void setIdle(int32_t slot);
    void setAllIdle();
    // Workers started and not yet finished.
    int32_t liveWorkers() const { return live_.load(); }

private:
    enum : int32_t { kStopped = 0, kReady = 1, kInUse = 2, kChanging = 3 };
    static constexpr int32_t kStopBit = 1 << 30;

    // The job and its done bit, for a slot whose posted bit the caller cleared.
    void render(int32_t slot);
    // Clears the slot's posted bit: true when it was set.
    bool take(int32_t slot);
    // Until every slot in `slots` is done.
    void awaitDone(int32_t slots);
    void run(int32_t worker);
    void joinAll();

    Job job_;
    void* context_;
    int32_t workerCount_;
    std::atomic<int32_t> use_{kStopped};
    std::atomic<int32_t> live_{0};
    // Slots published and not yet taken, and kStopBit; the idle workers spin and sleep on it.
    alignas(64) std::atomic<int32_t> posted_{0};
    // Slots rendered since they were last set idle; the audio thread sleeps on it when it must.
    alignas(64) std::atomic<int32_t> done_{0};
    std::atomic<int32_t> waiterSleeps_{0};
    // Idle workers, spinning and sleeping; they change once or twice a block.
    alignas(64) std::atomic<int32_t> spinners_{0};
    alignas(64) std::atomic<int32_t> sleepers_{0};
    std::atomic<int32_t> wakeSent_{0};
    std::atomic<int32_t> watcher_{0};
    // The audio thread's own: slots posted since they were set idle, and those not published.
    alignas(64) int32_t active_ = 0;
    int32_t unpublished_ = 0;
    std::thread threads_[kMaxWorkers];
};
