#pragma once
// Parameter values and controller messages that threads other than the audio thread hand to an
// engine. Module code then runs only on the thread that owns the module tree: the render takes
// what was posted at the start of its next block (or a state load does, while it keeps the render
// away). Until then a reader sees the posted value.
//
// Values coalesce: one slot per parameter keeps the latest value, so nothing is ever lost and
// the last value posted is the one applied. Controller messages keep their order in a bounded
// ring; a message that finds it full is dropped and counted.
//
// Threads: setParameterCount before any other use; post* and postedValue on any thread, lock-free
// and never waiting; take by one thread at a time (the owner of the tree).
#include <atomic>
#include <cstdint>
#include <memory>

class AM_PostedChanges {
public:
    static constexpr int32_t kControllerCapacity = 2048;  // a power of two

    AM_PostedChanges();
    void setParameterCount(int32_t count);
    int32_t parameterCount() const { return count_; }

    // index is an internal index below parameterCount.
    void postValue(int32_t index, float value);
    // The value posted for index and not yet taken; false when there is none.
    bool postedValue(int32_t index, float& value) const;
    // False when the ring is full: the message is dropped.
    bool postController(int32_t channel, int32_t controller, int32_t value);

    // Applies everything posted so far: the values (apply(index, value)) in index order, then the
    // controller messages (control(channel, controller, value)) in the order they came.
    template <typename ApplyValue, typename ApplyController>
    void take(ApplyValue&& apply, ApplyController&& control);

    // Posts so far, and how many of them a take has applied (or dropped): a thread that needs
    // the tree current waits until taken() reaches the posted() it read.
    uint64_t posted() const { return posts_.load(std::memory_order_acquire); }
    uint64_t taken() const { return taken_.load(std::memory_order_acquire); }

private:
    struct Controller {
        std::atomic<uint64_t> sequence{0};
        uint32_t message = 0;  // channel << 16 | controller << 8 | value
    };
    bool popController(uint32_t& message);

    int32_t count_ = 0;
    int32_t words_ = 0;
    std::unique_ptr<std::atomic<float>[]> requested_;
    std::unique_ptr<std::atomic<uint32_t>[]> postedSequence_;
    std::unique_ptr<std::atomic<uint32_t>[]> appliedSequence_;
    std::unique_ptr<std::atomic<uint64_t>[]> dirty_;
    std::atomic<bool> anyValue_{false};

    std::unique_ptr<Controller[]> ring_;
    alignas(64) std::atomic<uint64_t> enqueue_{0};
    alignas(64) std::atomic<uint64_t> dequeue_{0};

    std::atomic<uint64_t> posts_{0};
    std::atomic<uint64_t> taken_{0};
};

template <typename ApplyValue, typename ApplyController>
void AM_PostedChanges::take(ApplyValue&& apply, ApplyController&& control) {
    // Every post counted here has published its value or message before it was counted.
    const uint64_t upTo = posts_.load(std::memory_order_acquire);
    if (upTo == taken_.load(std::memory_order_relaxed))
        return;
    if (anyValue_.exchange(false, std::memory_order_acq_rel)) {
        for (int32_t w = 0; w < words_; ++w) {
            uint64_t bits = dirty_[static_cast<size_t>(w)].exchange(0, std::memory_order_acquire);
            while (bits != 0) {
                const int32_t index = w * 64 + __builtin_ctzll(bits);
                bits &= bits - 1;
                const auto i = static_cast<size_t>(index);
                const uint32_t sequence = postedSequence_[i].load(std::memory_order_acquire);
                apply(index, requested_[i].load(std::memory_order_relaxed));
                appliedSequence_[i].store(sequence, std::memory_order_release);
            }
        }
    }
    uint32_t message = 0;
    while (popController(message))
        control(static_cast<int32_t>(message >> 16), static_cast<int32_t>((message >> 8) & 0xFF),
                static_cast<int32_t>(message & 0xFF));
    uint64_t done = taken_.load(std::memory_order_relaxed);
    while (done < upTo && !taken_.compare_exchange_weak(done, upTo, std::memory_order_release))
        ;
}
