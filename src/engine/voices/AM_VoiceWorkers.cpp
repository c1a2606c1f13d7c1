#include "engine/voices/AM_VoiceWorkers.h"

#include <cstdio>

#include "platform/AM_Thread.h"

AM_VoiceWorkers::AM_VoiceWorkers(Job job, void* context) : job_(job), context_(context) {
    for (int32_t i = 0; i < kSlots; ++i) {
        live_.fetch_add(1);
        slots_[i].thread = std::thread([this, i] { run(i); });
    }
}

AM_VoiceWorkers::~AM_VoiceWorkers() {
    for (Slot& s : slots_) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            stop_.store(true);
        }
        s.wake.notify_all();
        if (s.thread.joinable())
            s.thread.join();
    }
}

void AM_VoiceWorkers::run(int32_t slot) {
    char name[32];
    std::snprintf(name, sizeof(name), "vexa voice %d", static_cast<int>(slot));
    AM_Platform::setCurrentThreadName(name);
    Slot& s = slots_[slot];
    for (;;) {
        std::unique_lock<std::mutex> lock(s.mutex);
        while (s.state != kPosted) {
            if (stop_.load()) {
                live_.fetch_sub(1);
                return;
            }
            s.wake.wait(lock);
        }
        s.state = kRendering;
        {
            AM_Platform::ScopedFlushDenormals flush;
            job_(context_, slot);
        }
        s.state = kDone;
    }
}

void AM_VoiceWorkers::waitAll() {
    for (;;) {
        bool busy = false;
        for (Slot& s : slots_) {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.state == kPosted || s.state == kRendering) {
                busy = true;
                break;
            }
        }
        if (!busy)
            return;
    }
}

void AM_VoiceWorkers::waitSlot(int32_t slot) {
    Slot& s = slots_[static_cast<size_t>(slot & (kSlots - 1))];
    for (;;) {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.state != kPosted && s.state != kRendering)
            return;
    }
}

int32_t AM_VoiceWorkers::state(int32_t slot) {
    Slot& s = slots_[static_cast<size_t>(slot & (kSlots - 1))];
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.state;
}

void AM_VoiceWorkers::setIdle(int32_t slot) {
    Slot& s = slots_[static_cast<size_t>(slot & (kSlots - 1))];
    std::lock_guard<std::mutex> lock(s.mutex);
    s.state = kIdle;
}

void AM_VoiceWorkers::setAllIdle() {
    for (int32_t i = 0; i < kSlots; ++i)
        setIdle(i);
}
