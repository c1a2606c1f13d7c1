#pragma once
// What the effect modules' render routines share about one render call: the input and output
// channel pairs the record names, the sleep test on the input and the silent output of a
// sleeping module, and the words of a replica that another thread may write (the reset request
// and the silence counter, raised by prepare). Render thread only, except where noted.
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "effects/dsp/AM_FxDsp.h"
#include "effects/dsp/AM_FxDspLanes.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_ModuleRecord.h"
#include "foundation/AM_Memory.h"

// The effects' whole-call buffers hold one sub-block.
static_assert(AM_FxDsp::kCallFrames == AM_HostInfo::kBusFrames);

namespace AM_FxCall {

struct Channels {
    const float* inL = nullptr;
    const float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    int32_t frames = 0;
    bool inPlace = false;
};

// The channel pairs of one call (16 * ticks frames from the first tick), or false when the
// call names no state, no buffers, ticks outside the sub-block or channels outside the buses.
inline bool channelsOf(const int32_t* firstTick, const int32_t* tickCount, const AM_ModuleRecord* record,
                       const AM_HostInfo* h, Channels& c) {
    if (firstTick == nullptr || tickCount == nullptr || record == nullptr || record->state == nullptr ||
        record->shared == nullptr || h == nullptr || h->channelBuffers == nullptr)
        return false;
    const int32_t p = *firstTick, q = *tickCount;
    if (p < 0 || q <= 0 || (p + q) * AM_HostInfo::kTickFrames > AM_HostInfo::kBusFrames)
        return false;
    if (h->workChannels > 0 &&
        (record->inputChannel + 1 >= h->workChannels || record->outputChannel + 1 >= h->workChannels))
        return false;
    const ptrdiff_t at = AM_HostInfo::kTickFrames * p;
    float* in = h->channelBuffers + AM_HostInfo::kBusFrames * record->inputChannel + at;
    float* out = h->channelBuffers + AM_HostInfo::kBusFrames * record->outputChannel + at;
    c.inL = in;
    c.inR = in + AM_HostInfo::kBusFrames;
    c.outL = out;
    c.outR = out + AM_HostInfo::kBusFrames;
    c.frames = AM_HostInfo::kTickFrames * q;
    c.inPlace = record->inputChannel == record->outputChannel;
    return true;
}

// The call's input is silent when the sum of the absolute values of every frame of both
// channels is below the floor: a signal that cancels in a signed sum (one channel the negative
// of the other, a sine over whole periods) is not silence. NaN is not silent either.
inline bool inputSilent(const Channels& c) {
    // Every frame a zero of either sign (the usual silence): the sum below is +0, found four
    // frames of both channels at a time.
    if (c.frames % 4 == 0) {
        __m128i any = _mm_setzero_si128();
        for (int32_t i = 0; i < c.frames; i += 4)
            any = _mm_or_si128(any, _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.inL + i)),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.inR + i))));
        any = _mm_and_si128(any, _mm_set1_epi32(0x7FFFFFFF));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF)
            return true;
    }
    float sum = 0.0f;
    for (int32_t i = 0; i < c.frames; ++i)
        sum += std::fabs(c.inL[i]) + std::fabs(c.inR[i]);
    return sum < 0.00001f;
}

// A sleeping module's output: nothing, unless it works in place (the input then stands).
inline void zeroOutput(const Channels& c) {
    if (c.inPlace)
        return;
    std::fill(c.outL, c.outL + c.frames, 0.0f);
    std::fill(c.outR, c.outR + c.frames, 0.0f);
}

// Words of a replica that prepare may write from another thread.
inline int32_t loadWord(int32_t& word) { return std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed); }
inline void storeWord(int32_t& word, int32_t value) {
    std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}
// Takes the reset request, leaving a request made during the call for the next one. A call
// that finds none (nearly every call) reads it with a plain load: the exchange is a locked
// instruction, which waits for every store the block has made so far.
inline int32_t takeReset(int32_t& request) {
    const std::atomic_ref<int32_t> word(request);
    return word.load(std::memory_order_relaxed) != 0 ? word.exchange(0, std::memory_order_acq_rel) : 0;
}
inline void requestReset(int32_t& request) { std::atomic_ref<int32_t>(request).store(1, std::memory_order_release); }
inline float* loadMemory(float*& memory) { return std::atomic_ref<float*>(memory).load(std::memory_order_acquire); }
// Publishes memory whose lines are set up; prepare's thread.
inline void publishMemory(float*& memory, float* block) {
    std::atomic_ref<float*>(memory).store(block, std::memory_order_release);
}

// prepare of a module whose replicas each own LineCount rings of RingFloats: a replica without
// memory gets the block the module keeps for it (allocated on first use, so a new state layout
// reuses it), its lines are laid over the block (which clears it) and published; every replica
// is asked to reset. A replica that names the memory whose rings hold only +0 (zeroRings) has
// the block so cleared named, so that the reset of its first call need not clear it again on
// the audio thread. `replicaAt(k)` gives replica k's state or null. prepare's thread.
template <int32_t LineCount, uint32_t RingFloats, class ReplicaAt>
void prepareReplicaRings(int32_t replicaCount, ReplicaAt replicaAt, std::vector<float*>& blocks) {
    constexpr size_t kBlockBytes = size_t{LineCount} * RingFloats * sizeof(float);
    for (int32_t k = 0; k < replicaCount; ++k) {
        auto* s = replicaAt(k);
        if (s == nullptr)
            continue;
        storeWord(s->silenceCount, 0);
        if (loadMemory(s->memory) == nullptr) {
            if (blocks.size() <= static_cast<size_t>(k))
                blocks.resize(static_cast<size_t>(k) + 1, nullptr);
            float*& block = blocks[static_cast<size_t>(k)];
            if (block == nullptr)
                block = static_cast<float*>(AM_ALLOC(kBlockBytes));
            bool laid = true;
            for (int32_t j = 0; j < LineCount; ++j)
                laid = AM_FxDsp::initDelayLine(s->lines[j], std::span<float>(block + j * RingFloats, RingFloats)) && laid;
            if constexpr (requires { s->zeroRings; })
                s->zeroRings = laid ? block : nullptr;
            storeWord(s->missingReported, 0);
            publishMemory(s->memory, block);
        }
        requestReset(s->resetRequest);
    }
}

}  // namespace AM_FxCall
