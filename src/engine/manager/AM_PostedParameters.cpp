// Parameter changes from threads other than the audio thread: posted here, applied by the render
// at the start of its next block (or by a state load, which keeps the render away while it runs).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/manager/AM_AudioMan.h"
#include "engine/params/AM_ParaMan.h"
#include "foundation/AM_Log.h"

void AM_AudioMan::postParameterValue(int32_t index, float value, bool published) {
    if (index < 0 || index >= getNumParameters(published)) {
        AM_STD::log("ALERT! AM_AudioMan::postParameterValue - Something is requesting unknown ParamInfo %d", index);
        return;
    }
    if (published)
        index = paraMan->getPublishedIndexTable()[static_cast<size_t>(index)];
    const ParamInfo* info = paraMan->paramInfo(index);
    if (info == nullptr || info->kind() == AM_ParamType::kComplex)
        return;
    if (engageState.load(std::memory_order_acquire) != kEngaged || index >= posted_.parameterCount()) {
        setParameterValue(index, value, 0);
        return;
    }
    if (info->kind() == AM_ParamType::kMeter) {
        AM_STD::logString("type = k_meter!");
        return;
    }
    if (!std::isfinite(value)) {
        // The manager refuses it with its own (limited) log line when the render applies it.
        posted_.postValue(index, value);
        return;
    }
    if (info->kind() == AM_ParamType::kStepped || info->kind() == AM_ParamType::kParamReference)
        value = std::floor(value + 0.5f);
    if (info->minValue <= info->maxValue)
        value = std::clamp(value, info->minValue, info->maxValue);
    posted_.postValue(index, value);
}

bool AM_AudioMan::postControlChange(int32_t channel, int32_t controller, int32_t value) {
    if (channel < 0 || channel > 15 || controller < 0 || controller > 127 || value < 0 || value > 127) {
        AM_STD::log("control change out of range: channel %d, controller %d, value %d", channel, controller, value);
        return false;
    }
    if (engageState.load(std::memory_order_acquire) != kEngaged) {
        handleControlChange(channel, controller, value, 0);
        return true;
    }
    if (posted_.postController(channel, controller, value))
        return true;
    if (const int32_t lost = postedOverflowLog_.note())
        AM_STD::log("ALERT! controller messages from the host's threads are waiting for the audio thread: "
                    "%d lost since the last report (queue of %d)",
                    lost, AM_PostedChanges::kControllerCapacity);
    return false;
}

float AM_AudioMan::getDisplayedValue(int32_t index, bool published) {
    if (index < 0 || index >= getNumParameters(published))
        return getParameterValue(index, published);  // logs the bad index
    const int32_t internal = published ? paraMan->getPublishedIndexTable()[static_cast<size_t>(index)] : index;
    float value = 0.0f;
    if (posted_.postedValue(internal, value))
        return value;
    return paraMan->getParamValue(internal, false);
}

namespace {

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void AM_AudioMan::takePostedChanges(int64_t takenAtNs) {
    lastPostedTakeNs_.store(takenAtNs >= 0 ? takenAtNs : steadyNanoseconds(), std::memory_order_relaxed);
    posted_.take([this](int32_t index, float value) { setParameterValue(index, value, 0); },
                 [this](int32_t channel, int32_t controller, int32_t value) {
                     handleControlChange(channel, controller, value, 0);
                 });
}

void AM_AudioMan::flushPostedChanges() {
    const uint64_t target = posted_.posted();
    if (posted_.taken() >= target)
        return;
    // A render that ran a moment ago takes them with its next block; waiting for it keeps the
    // sound from the mute of a load.
    constexpr int64_t kRecentNs = 50000000, kWaitNs = 30000000;
    const int64_t start = steadyNanoseconds();
    if (start - lastPostedTakeNs_.load(std::memory_order_relaxed) < kRecentNs)
        while (posted_.taken() < target && steadyNanoseconds() - start < kWaitNs)
            std::this_thread::sleep_for(std::chrono::microseconds(250));
    if (posted_.taken() >= target)
        return;
    // No render to wait for: the load bracket keeps the render away and applies what was posted.
    beginLoadDepth(false);
    endLoadDepth();
}
