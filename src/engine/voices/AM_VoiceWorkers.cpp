#include "engine/voices/AM_VoiceWorkers.h"

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "foundation/AM_Log.h"
#include "platform/AM_Thread.h"

namespace {

// About 20 to 120 microseconds of spinning: enough to bridge the sub-blocks of one host block
// without a sleep, short enough that an idle worker soon gives its core back.
constexpr int32_t kSpins = 4096;
// How long one idle worker keeps watching: longer than the period of a 64-frame block at
// 44.1 kHz, so that a steady stream of small blocks never finds every worker asleep.
constexpr auto kWatch = std::chrono::microseconds(2000);
constexpr int32_t kSlotBits = (1 << AM_VoiceWorkers::kSlots) - 1;

}  // namespace

int32_t AM_VoiceWorkers::defaultWorkerCount() {
    const auto cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, kMaxWorkers);
}

AM_VoiceWorkers::AM_VoiceWorkers(Job job, void* context, int32_t workers)
    : job_(job), context_(context), workerCount_(std::clamp(workers, 1, kMaxWorkers)) {}

AM_VoiceWorkers::~AM_VoiceWorkers() {
    // The audio thread renders no more once the engine goes away.
    int32_t expected = kInUse;
    use_.compare_exchange_strong(expected, kReady);
    stop();
}

bool AM_VoiceWorkers::running() const {
    const int32_t u = use_.load(std::memory_order_acquire);
    return u == kReady || u == kInUse;
}

bool AM_VoiceWorkers::start() {
    int32_t expected = kStopped;
    if (!use_.compare_exchange_strong(expected, kChanging))
        return expected == kReady || expected == kInUse;
    int32_t started = 0;
    try {
        for (; started < workerCount_; ++started) {
            live_.fetch_add(1);
            threads_[started] = std::thread([this, started] { run(started); });
        }
    } catch (const std::system_error& e) {
        live_.fetch_sub(1);
        AM_STD::log("ERROR: AM_VoiceWorkers::start could not start voice worker %d: %s, voices render inline",
                    started, e.what());
        joinAll();
        use_.store(kStopped, std::memory_order_release);
        return false;
    }
    use_.store(kReady, std::memory_order_release);
    return true;
}

bool AM_VoiceWorkers::stop() {
    int32_t expected = kReady;
    if (!use_.compare_exchange_strong(expected, kChanging))
        return expected == kStopped;
    joinAll();
    use_.store(kStopped, std::memory_order_release);
    return true;
}

void AM_VoiceWorkers::joinAll() {
    posted_.fetch_or(kStopBit);
    AM_Platform::wakeAll(posted_);
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
    posted_.store(0);
    done_.store(0);
    active_ = unpublished_ = 0;
}

bool AM_VoiceWorkers::acquire() {
    int32_t expected = kReady;
    return use_.compare_exchange_strong(expected, kInUse, std::memory_order_acquire);
}

void AM_VoiceWorkers::release() { use_.store(kReady, std::memory_order_release); }

void AM_VoiceWorkers::publish() {
    if (unpublished_ == 0)
        return;
    posted_.fetch_or(unpublished_);
    unpublished_ = 0;
    // A worker counts itself a sleeper before it stops spinning and looks at the mask once
    // more before it sleeps, so a publish that sees neither a spinner nor a sleeper has a
    // worker that is looking anyway.
    if (spinners_.load() == 0 && sleepers_.load() != 0 && wakeSent_.exchange(1) == 0)
        AM_Platform::wakeOne(posted_);
}

bool AM_VoiceWorkers::take(int32_t slot) {
    const int32_t bit = 1 << slot;
    return (posted_.load(std::memory_order_relaxed) & bit) != 0 &&
           (posted_.fetch_and(~bit, std::memory_order_acquire) & bit) != 0;
}

void AM_VoiceWorkers::render(int32_t slot) {
    {
        AM_Platform::ScopedFlushDenormals flush;
        job_(context_, slot);
    }
    // Sequentially consistent with the waiter's flag-then-check, so that either the waiter
    // sees the bit or this side sees the waiter.
    done_.fetch_or(1 << slot);
    if (waiterSleeps_.load() != 0)
        AM_Platform::wakeAll(done_);
}

void AM_VoiceWorkers::run(int32_t worker) {
    char name[32];
    std::snprintf(name, sizeof(name), "vexa voice %d", static_cast<int>(worker));
    AM_Platform::setCurrentThreadName(name);
    AM_Platform::requestRealTimeScheduling();
    AM_STD::RealTimeThread rendering;
    // Workers look from different slots first, so that they seldom race for the same one and
    // tend to render the same voices block after block.
    const int32_t from = worker * kSlots / workerCount_;
    for (;;) {
        int32_t bits = posted_.load(std::memory_order_acquire);
        if ((bits & kStopBit) != 0)
            break;
        if (bits != 0) {
            // The first posted slot from `from` on, wrapping around.
            const auto rotated = static_cast<uint32_t>(((bits >> from) | (bits << (kSlots - from))) & kSlotBits);
            const int32_t slot = (from + __builtin_ctz(rotated)) & (kSlots - 1);
            if (!posted_.compare_exchange_weak(bits, bits & ~(1 << slot), std::memory_order_acquire))
                continue;
            // More posted than this worker takes: the next sleeper helps if no one else looks.
            if ((bits & ~(1 << slot)) != 0 && sleepers_.load(std::memory_order_relaxed) != 0 &&
                spinners_.load(std::memory_order_relaxed) == 0 && wakeSent_.exchange(1) == 0)
                AM_Platform::wakeOne(posted_);
            render(slot);
            continue;
        }
        spinners_.fetch_add(1);
        int32_t noWatcher = 0;
        if (watcher_.compare_exchange_strong(noWatcher, 1)) {
            // The watcher spins on through the gap between blocks and wakes the others when jobs
            // come, so that the audio thread seldom has to.
            const auto until = std::chrono::steady_clock::now() + kWatch;
            for (int32_t i = 1; bits == 0; ++i) {
                _mm_pause();
                bits = posted_.load(std::memory_order_acquire);
                if ((i & 63) == 0 && std::chrono::steady_clock::now() >= until)
                    break;
            }
            watcher_.store(0);
            if (bits != 0) {
                spinners_.fetch_sub(1);
                if ((bits & kStopBit) == 0 && sleepers_.load() != 0 && wakeSent_.exchange(1) == 0)
                    AM_Platform::wakeAll(posted_);
                continue;
            }
        } else {
            for (int32_t i = 0; i < kSpins && bits == 0; ++i) {
                _mm_pause();
                bits = posted_.load(std::memory_order_acquire);
            }
        }
        if (bits != 0) {
            spinners_.fetch_sub(1);
            continue;
        }
        sleepers_.fetch_add(1);
        spinners_.fetch_sub(1);
        if (posted_.load() == 0)
            AM_Platform::waitWhileEqual(posted_, 0);
        sleepers_.fetch_sub(1);
        wakeSent_.store(0);
    }
    live_.fetch_sub(1);
}

void AM_VoiceWorkers::awaitDone(int32_t slots) {
    auto complete = [slots](int32_t done) { return (done & slots) == slots; };
    for (int32_t i = 0; i < kSpins; ++i) {
        if (complete(done_.load(std::memory_order_acquire)))
            return;
        _mm_pause();
    }
    for (;;) {
        waiterSleeps_.store(1);
        const int32_t now = done_.load();
        if (complete(now))
            break;
        AM_Platform::waitWhileEqual(done_, now);
    }
    waiterSleeps_.store(0);
}

void AM_VoiceWorkers::waitAll() {
    publish();
    // The slots no worker has started, one at a time and last first: the workers look from the
    // front and keep taking slots while this thread renders.
    for (;;) {
        const int32_t left = posted_.load(std::memory_order_relaxed) & kSlotBits;
        if (left == 0)
            break;
        const int32_t slot = 31 - __builtin_clz(static_cast<uint32_t>(left));
        if (take(slot))
            render(slot);
    }
    awaitDone(active_);
}

void AM_VoiceWorkers::waitSlot(int32_t slot) {
    slot &= kSlots - 1;
    if ((active_ & (1 << slot)) == 0)
        return;
    publish();
    if (take(slot))
        render(slot);
    else
        awaitDone(1 << slot);
}

int32_t AM_VoiceWorkers::state(int32_t slot) const {
    const int32_t bit = 1 << (slot & (kSlots - 1));
    if ((active_ & bit) == 0)
        return kIdle;
    if ((done_.load(std::memory_order_acquire) & bit) != 0)
        return kDone;
    if ((unpublished_ & bit) != 0 || (posted_.load(std::memory_order_acquire) & bit) != 0)
        return kPosted;
    return kRendering;
}

void AM_VoiceWorkers::setIdle(int32_t slot) {
    const int32_t bit = 1 << (slot & (kSlots - 1));
    active_ &= ~bit;
    done_.fetch_and(~bit, std::memory_order_relaxed);
}

void AM_VoiceWorkers::setAllIdle() {
    active_ = 0;
    done_.store(0, std::memory_order_relaxed);
}
