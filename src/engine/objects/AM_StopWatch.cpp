/*
 * Times the span between a start and a stop and turns it into a load percentage over a sliding
 * window. Every call is passed on to the master watch, whose fields hold the run state, the ring
 * of measurements and its sums. A start only notes the clock; the following stop moves the ring on
 * by the frames rendered, stores the measurement and recomputes the load. Starts and stops must
 * therefore alternate.
 */
#include "engine/objects/AM_StopWatch.h"

#include <chrono>

#include "engine/manager/AM_HostInfo.h"
#include "foundation/AM_Log.h"

namespace AM_STD {
void logNamedValue(const char* format, const char* text, double value) { log(format, text, value); }
}  // namespace AM_STD

AM_StopWatch::AM_StopWatch(AM_AudioMan* owner, const char* name, int32_t mode, AM_StopWatch* master)
    : AM_AudioObject(owner, name), mode_(mode), master_(master), startTime_(now()) {
    categoryMask_ |= AM_Kind::kAudioModulator;
}

// Reads this watch's own maximum, which stays 0 on a watch that only drives another one, since
// measurements are kept in the master.
AM_StopWatch::~AM_StopWatch() { AM_STD::logNamedValue("max CPU @ %s: %f", getName(), maximumLoad_); }

uint64_t AM_StopWatch::now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 1000u;
}

AM_StopWatch* AM_StopWatch::getMaster() {
    // The limit of 64 hops ends the walk when several watches form a ring; a watch that is its own
    // master ends it at once.
    AM_StopWatch* watch = this;
    // A chain that loops back stops at the watch where it closes.
    for (int32_t hops = 0; watch->master_ != nullptr && watch->master_ != watch && hops < 64; ++hops)
        watch = watch->master_;
    return watch;
}

void AM_StopWatch::process(int32_t*, int32_t* tickCount, AM_ModuleRecord*, AM_HostInfo* hostInfo) {
    // Without a host record the rate is 0 and a stop computes a load of 0. Without a tick count
    // the stop counts no frames and overwrites the newest ring entry.
    const double sampleRate = hostInfo != nullptr ? hostInfo->sampleRateD : 0.0;
    const int64_t frames = tickCount != nullptr ? static_cast<int64_t>(*tickCount) * AM_HostInfo::kTickFrames : 0;
    startStop(sampleRate, mode_, frames);
}

void AM_StopWatch::startStop(double sampleRate, int32_t mode, int64_t frames) {
    startStopAt(now(), sampleRate, mode, frames);
}

void AM_StopWatch::startStopAt(uint64_t nowNanoseconds, double sampleRate, int32_t mode, int64_t frames) {
    // A watch of its own (the render's) is its master, without the walk up the chain.
    AM_StopWatch& m = master_ == nullptr ? *this : *getMaster();
    if (mode == kStart) {
        if (m.running_) {
            // The earlier start time is kept, so the running measurement still covers its whole
            // span.
            AM_STD::log("StopWatch %s started while running", m.getName());
            return;
        }
        m.startTime_ = nowNanoseconds;
        m.running_ = true;
        return;
    }
    if (!m.running_) {
        AM_STD::log("StopWatch %s stopped while idle", m.getName());
        return;
    }
    m.stopTime_ = nowNanoseconds;
    m.running_ = false;
    if (frames > 0) {
        // Every started block of 64 frames pushes one entry of history out.
        const int64_t blocks = (frames + kBlockFrames - 1) / kBlockFrames;
        // Rounds up to whole blocks: 480 frames advance the ring by 8 slots. Each slot passed is
        // taken out of the sums before it is zeroed, and the measurement lands in the last one.
        // The 200 slots thus span about 12800 frames, whatever the size of the calls.
        for (int64_t b = 0; b < blocks; ++b) {
            m.ringPosition_ = m.ringPosition_ + 1 < kRingSize ? m.ringPosition_ + 1 : 0;
            const size_t at = static_cast<size_t>(m.ringPosition_);
            m.timeSum_ -= m.timeRing_[at];
            m.frameSum_ -= m.frameRing_[at];
            m.timeRing_[at] = 0;
            m.frameRing_[at] = 0;
        }
    }
    const size_t at = static_cast<size_t>(m.ringPosition_);
    // A stop without frames replaces the newest entry; the sums keep matching the ring.
    m.timeSum_ -= m.timeRing_[at];
    m.frameSum_ -= m.frameRing_[at];
    m.timeRing_[at] = m.stopTime_ >= m.startTime_ ? m.stopTime_ - m.startTime_ : 0;
    m.frameRing_[at] = frames > 0 ? static_cast<uint64_t>(frames) : 0;
    m.timeSum_ += m.timeRing_[at];
    m.frameSum_ += m.frameRing_[at];
    // With no frames in the window there is nothing to divide by, and the previous load stays.
    if (m.frameSum_ != 0) {
        // Microseconds per frame times the rate over 10000 gives percent. For 1000000 ns spent on
        // 480 frames at 48000 Hz: 1000 / 480 * 4.8 = 10 percent.
        m.currentLoad_ = (static_cast<double>(m.timeSum_) * 0.001) / static_cast<double>(m.frameSum_) *
                         (sampleRate / 10000.0);
        if (m.currentLoad_ > m.maximumLoad_)
            m.maximumLoad_ = m.currentLoad_;
    }
}

uint64_t AM_StopWatch::getElapsed() {
    AM_StopWatch& m = *getMaster();
    if (m.running_)
        return now() - m.startTime_;
    // A watch that has not been stopped yet has a stop time of 0, below its start time; the test
    // returns 0 where the unsigned difference would wrap.
    return m.stopTime_ >= m.startTime_ ? m.stopTime_ - m.startTime_ : 0;
}
