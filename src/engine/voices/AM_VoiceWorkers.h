#pragma once
// The voice circuit's worker threads: one per voice slot, each with its own mutex and condition
// variable. The audio thread posts a slot's job (state idle -> posted) and wakes its worker; the
// worker renders it (posted -> rendering -> done) holding the slot's mutex throughout, with
// denormals flushed; the audio thread waits until no slot is posted or rendering, mixes the
// done slots and sets them idle again.
//
// Threads: construction and destruction on the thread that builds and destroys the engine
// (destruction stops and joins every worker); post, waitAll, state and setIdle on the audio
// thread; the job runs on the slot's worker.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class AM_VoiceWorkers {
public:
    static constexpr int32_t kSlots = 16;
    static constexpr int32_t kIdle = 1;
    static constexpr int32_t kPosted = 2;
    static constexpr int32_t kRendering = 3;
    static constexpr int32_t kDone = 4;

    using Job = void (*)(void* context, int32_t slot);

    // Starts the 16 workers; each sleeps until a job is posted to its slot.
    AM_VoiceWorkers(Job job, void* context);
    ~AM_VoiceWorkers();
    AM_VoiceWorkers(const AM_VoiceWorkers&) = delete;
    AM_VoiceWorkers& operator=(const AM_VoiceWorkers&) = delete;

    // Under the slot's mutex: fill() stores the job's inputs, then the slot is posted; the
    // worker is woken after the mutex is released.
    template <typename Fill>
    void post(int32_t slot, Fill&& fill) {
        Slot& s = slots_[static_cast<size_t>(slot & (kSlots - 1))];
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            fill();
            s.state = kPosted;
        }
        s.wake.notify_one();
    }
    // Returns once no slot is posted or rendering. Checks each slot under its mutex, without
    // sleeping: a worker holds its mutex while it renders, so the check waits for that render.
    void waitAll();
    // The same for one slot.
    void waitSlot(int32_t slot);
    int32_t state(int32_t slot);
    void setIdle(int32_t slot);
    void setAllIdle();
    // Workers started and not yet joined.
    int32_t liveWorkers() const { return live_.load(); }

private:
    struct Slot {
        std::mutex mutex;
        std::condition_variable wake;
        int32_t state = kIdle;
        std::thread thread;
    };
    void run(int32_t slot);

    Job job_;
    void* context_;
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> live_{0};
    Slot slots_[kSlots];
};
