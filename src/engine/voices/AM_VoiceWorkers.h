#pragma once
// The voice circuit's worker threads: one per voice slot, started when multi-core rendering is
// first used and stopped when it is switched off. The hand-off is one atomic state word per
// slot: the audio thread posts a job (idle -> posted) and the worker renders it (posted ->
// rendering -> done, with denormals flushed); the audio thread waits until no slot is posted or
// rendering, mixes the done slots and sets them idle again. Either side spins a bounded while
// on the word and then sleeps on it (futex), so no one ever waits on a lock held for a render.
//
// Threads: construction, start, stop and destruction on a control thread (the engine timer or
// the thread that owns the engine), never the audio thread; acquire, release, post, waitAll,
// waitSlot, state and the idle setters on the audio thread; the job runs on the slot's worker,
// which asks for real-time scheduling where the system allows it.
#include <atomic>
#include <cstdint>
#include <thread>

class AM_VoiceWorkers {
public:
    static constexpr int32_t kSlots = 16;
    static constexpr int32_t kIdle = 1;
    static constexpr int32_t kPosted = 2;
    static constexpr int32_t kRendering = 3;
    static constexpr int32_t kDone = 4;

    using Job = void (*)(void* context, int32_t slot);

    // Starts no thread.
    AM_VoiceWorkers(Job job, void* context);
    ~AM_VoiceWorkers();
    AM_VoiceWorkers(const AM_VoiceWorkers&) = delete;
    AM_VoiceWorkers& operator=(const AM_VoiceWorkers&) = delete;

    // Control thread. start: the 16 workers run once it returns true (true also when they already
    // ran). stop: joins them; false while the audio thread holds them (try again later).
    bool start();
    bool stop();
    bool running() const;

    // Audio thread: true when the workers run; they keep running until release.
    bool acquire();
    void release();

    // fill() stores the job's inputs, then the slot is posted and its worker woken if it sleeps.
    template <typename Fill>
    void post(int32_t slot, Fill&& fill) {
        Slot& s = slots_[static_cast<size_t>(slot & (kSlots - 1))];
        fill();
        publish(s, kPosted);
    }
    // Returns once no slot is posted or rendering.
    void waitAll();
    // The same for one slot.
    void waitSlot(int32_t slot);
    int32_t state(int32_t slot) const;
    void setIdle(int32_t slot);
    void setAllIdle();
    // Workers started and not yet finished.
    int32_t liveWorkers() const { return live_.load(); }

private:
    static constexpr int32_t kStop = 5;
    enum : int32_t { kStopped = 0, kReady = 1, kInUse = 2, kChanging = 3 };

    struct alignas(64) Slot {
        std::atomic<int32_t> state{kIdle};
        std::atomic<int32_t> sleepers{0};
        std::thread thread;
    };
    static void publish(Slot& s, int32_t state);
    // Spins a while, then sleeps, until the slot's state is one of the two; returns it.
    static int32_t awaitState(Slot& s, int32_t a, int32_t b);
    // Until the slot's state is neither posted nor rendering.
    static void awaitFinished(Slot& s);
    void run(int32_t slot);
    void joinAll();

    Job job_;
    void* context_;
    std::atomic<int32_t> use_{kStopped};
    std::atomic<int32_t> live_{0};
    Slot slots_[kSlots];
};
