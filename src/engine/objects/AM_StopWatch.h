#pragma once
// Measures how long rendering takes against real time and keeps the current and the highest
// load in percent. The audio manager starts its watch at the beginning of every render block
// and stops it at the end with the block's frames; watches placed in a tree start or stop a
// master watch when they are processed. Started, stopped and read on the audio thread.
#include <array>
#include <cstdint>

#include "engine/objects/AM_AudioObject.h"

class AM_StopWatch : public AM_AudioObject {
public:
    static constexpr int32_t kRingSize = 200;
    static constexpr int32_t kBlockFrames = 64;
    enum : int32_t { kStart = 0, kStop = 1 };

    // mode: what processing this watch does to its master; a null master makes the watch its
    // own.
    AM_StopWatch(AM_AudioMan* owner, const char* name, int32_t mode = kStart, AM_StopWatch* master = nullptr);
    // Logs "max CPU @ <name>: <maximum load>".
    ~AM_StopWatch() override;

    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    // Starts or stops the master with the record's sample rate and the frames of the call.
    void process(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo) override;

    // Works on the master. A start while running and a stop while idle are logged and ignored.
    void startStop(double sampleRate, int32_t mode, int64_t frames);
    // The same with the clock reading given (nanoseconds).
    void startStopAt(uint64_t nowNanoseconds, double sampleRate, int32_t mode, int64_t frames);
    // Nanoseconds since the master's start while it runs, else of its last measurement.
    uint64_t getElapsed();

    AM_StopWatch* getMaster();
    bool isRunning() const { return running_; }
    double getCurrentLoad() const { return currentLoad_; }
    double getMaximumLoad() const { return maximumLoad_; }
    uint64_t getTimeSum() const { return timeSum_; }
    uint64_t getFrameSum() const { return frameSum_; }
    int32_t getRingPosition() const { return ringPosition_; }
    uint64_t getFrameEntry(int32_t position) const { return frameRing_[static_cast<size_t>(position % kRingSize)]; }

    // The monotonic clock in whole microseconds, as nanoseconds.
    static uint64_t now();

private:
    int32_t mode_ = kStart;
    AM_StopWatch* master_ = nullptr;
    bool running_ = false;
    uint64_t startTime_ = 0;
    uint64_t stopTime_ = 0;
    int32_t ringPosition_ = 0;
    uint64_t timeSum_ = 0;
    std::array<uint64_t, kRingSize> timeRing_{};
    uint64_t frameSum_ = 0;
    std::array<uint64_t, kRingSize> frameRing_{};
    double currentLoad_ = 0.0;
    double maximumLoad_ = 0.0;
};

namespace AM_STD {
// Logs a format with one text and one double.
void logNamedValue(const char* format, const char* text, double value);
}  // namespace AM_STD
