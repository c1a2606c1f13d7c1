#include "engine/voices/AM_VoiceWorkers.h"

#include <emmintrin.h>

#include <cstdio>
#include <system_error>

#include "foundation/AM_Log.h"
#include "platform/AM_Thread.h"

namespace {

// About 20 to 50 microseconds of spinning: enough to bridge the sub-blocks of one host block
// without a sleep, short enough that an idle worker soon gives its core back.
constexpr int32_t kSpins = 4096;

}  // namespace

AM_VoiceWorkers::AM_VoiceWorkers(Job job, void* context) : job_(job), context_(context) {}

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
        for (; started < kSlots; ++started) {
            slots_[started].state.store(kIdle);
            live_.fetch_add(1);
            slots_[started].thread = std::thread([this, started] { run(started); });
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
    for (Slot& s : slots_) {
        if (!s.thread.joinable())
            continue;
        publish(s, kStop);
        s.thread.join();
        s.state.store(kIdle);
    }
}

bool AM_VoiceWorkers::acquire() {
    int32_t expected = kReady;
    return use_.compare_exchange_strong(expected, kInUse, std::memory_order_acquire);
}

void AM_VoiceWorkers::release() { use_.store(kReady, std::memory_order_release); }

void AM_VoiceWorkers::publish(Slot& s, int32_t state) {
    // Sequentially consistent with the sleeper's count-then-check, so that either the sleeper
    // sees the new state or the publisher sees the sleeper.
    s.state.store(state);
    if (s.sleepers.load() != 0)
        AM_Platform::wakeAll(s.state);
}

int32_t AM_VoiceWorkers::awaitState(Slot& s, int32_t a, int32_t b) {
    for (int32_t i = 0; i < kSpins; ++i) {
        const int32_t now = s.state.load(std::memory_order_acquire);
        if (now == a || now == b)
            return now;
        _mm_pause();
    }
    for (;;) {
        s.sleepers.fetch_add(1);
        const int32_t now = s.state.load();
        if (now == a || now == b) {
            s.sleepers.fetch_sub(1);
            return now;
        }
        AM_Platform::waitWhileEqual(s.state, now);
        s.sleepers.fetch_sub(1);
    }
}

void AM_VoiceWorkers::awaitFinished(Slot& s) {
    auto finished = [](int32_t state) { return state != kPosted && state != kRendering; };
    for (int32_t i = 0; i < kSpins; ++i) {
        if (finished(s.state.load(std::memory_order_acquire)))
            return;
        _mm_pause();
    }
    for (;;) {
        s.sleepers.fetch_add(1);
        const int32_t now = s.state.load();
        if (finished(now)) {
            s.sleepers.fetch_sub(1);
            return;
        }
        AM_Platform::waitWhileEqual(s.state, now);
        s.sleepers.fetch_sub(1);
    }
}

void AM_VoiceWorkers::run(int32_t slot) {
    char name[32];
    std::snprintf(name, sizeof(name), "vexa voice %d", static_cast<int>(slot));
    AM_Platform::setCurrentThreadName(name);
    AM_Platform::requestRealTimeScheduling();
    Slot& s = slots_[slot];
    for (;;) {
        if (awaitState(s, kPosted, kStop) == kStop)
            break;
        s.state.store(kRendering, std::memory_order_relaxed);
        {
            AM_Platform::ScopedFlushDenormals flush;
            job_(context_, slot);
        }
        publish(s, kDone);
    }
    live_.fetch_sub(1);
}

void AM_VoiceWorkers::waitAll() {
    for (Slot& s : slots_)
        awaitFinished(s);
}

void AM_VoiceWorkers::waitSlot(int32_t slot) { awaitFinished(slots_[static_cast<size_t>(slot & (kSlots - 1))]); }

int32_t AM_VoiceWorkers::state(int32_t slot) const {
    return slots_[static_cast<size_t>(slot & (kSlots - 1))].state.load(std::memory_order_acquire);
}

void AM_VoiceWorkers::setIdle(int32_t slot) {
    slots_[static_cast<size_t>(slot & (kSlots - 1))].state.store(kIdle, std::memory_order_relaxed);
}

void AM_VoiceWorkers::setAllIdle() {
    for (Slot& s : slots_)
        s.state.store(kIdle, std::memory_order_relaxed);
}
