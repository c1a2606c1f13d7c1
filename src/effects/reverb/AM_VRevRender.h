#pragma once
// What the reverb's render routines share: taking a call apart (channels, ticks, state), the
// parameter values brought into a range the arithmetic survives, the triangle LFOs, the sleep
// check, the feedback-gain law, the damping pole and the reset. Render thread only.
#include <emmintrin.h>

#include <atomic>
#include <cstdint>

#include "effects/dsp/AM_FxDsp.h"
#include "effects/reverb/AM_VRev.h"
#include "engine/manager/AM_HostInfo.h"

namespace AM_VRevRender {

// Filled by beginCall, every word of it, and read only after a beginCall that returned true:
// a call declares it without clearing it first (most calls of a sleeping reverb stop early).
struct Call {
    AM_VRev::ReplicaState* state;
    const AM_VRev::Params* params;
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    bool samePair;
    int32_t ticks;
    int32_t frames;
    float step;  // 1 / frames: the crossfade step of every tap
    float R;     // high-pass pole of every write
    float sampleRate;
    float samplePeriod;
};

// False (and nothing to do) for a call that does not describe a run inside the channel buffers.
bool beginCall(const int32_t* firstTick, const int32_t* tickCount, AM_ModuleRecord* record,
               const AM_HostInfo* hostInfo, Call& call);

// A parameter value as the routines read it: NaN becomes the default, and the value is kept to
// its range (Feedback to -100..100, since modulation may turn it negative).
float value(const AM_VRev::Params& params, AM_VRev::Param which);

// 1 at phase 0, 0 at phase 1, 1 again at 2; phases from 0 to 4 (a phase plus an offset).
inline float tri(float x) {
    if (x >= 2.0f)
        x -= 2.0f;
    const float d = x - 1.0f;
    return d < 0 ? -d : d;
}

// tri on four values side by side (SSE2), lane for lane the same words.
inline __m128 tri4(__m128 x) {
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 over = _mm_cmpge_ps(x, two);
    x = _mm_or_ps(_mm_and_ps(over, _mm_sub_ps(x, two)), _mm_andnot_ps(over, x));
    const __m128 d = _mm_sub_ps(x, _mm_set1_ps(1.0f));
    const __m128 below = _mm_cmplt_ps(d, _mm_setzero_ps());
    const __m128 minusD = _mm_xor_ps(d, _mm_set1_ps(-0.0f));
    return _mm_or_ps(_mm_and_ps(below, minusD), _mm_andnot_ps(below, d));
}

// Advances an LFO phase by one call: rate01 is Speed (or Diff Mod) times 0.01.
inline float advanceLfo(float& phase, float rate01, int32_t ticks, float samplePeriod) {
    float m = phase + (1.6f + 16.0f * rate01) * static_cast<float>(ticks) * samplePeriod;
    if (m >= 2.0f)
        m -= 2.0f;
    if (!(m >= 0.0f && m < 2.0f))
        m = 0.0f;
    phase = m;
    return m;
}

// After sustained silence: true when the input of the call is still silent; the output pair
// then holds zeros (or, when it is the input pair, the silent input). False wakes the replica.
bool stillAsleep(Call& call);

// Feedback gain of a line of `seconds` length: a signal falls to a^3 per second, and below
// a = 0.1 the gains of 0.1 scale down linearly to 0. fb01 is Feedback times 0.01.
float feedbackGain(float fb01, float seconds);
// feedbackGain(fb01, seconds[k]) into gains[k] for k < count, what does not depend on the
// length worked out once.
void feedbackGains(float fb01, const float* seconds, float* gains, int count);

// The length in seconds that a line's loop actually runs: the requested one, or the ring's
// longest delay where the request was clamped to it (long lines at high sample rates). The
// feedback law is applied to this length, so that a signal falls at the same rate per second at
// every sample rate.
inline float loopSeconds(float seconds, float maxDelay, float samplePeriod) {
    const float longest = maxDelay * samplePeriod;
    return seconds < longest ? seconds : longest;
}
inline float loopSeconds(const AM_FxDsp::DelayLine& line, float samplePeriod) {
    return loopSeconds(line.seconds, line.maxDelay, samplePeriod);
}

// Pole of the one-pole low-pass in the feedback paths; dn is the scaled Damp value.
float dampingPole(float dn, float samplePeriod);

// The memory pointer as prepare published it.
inline float* memoryOf(AM_VRev::ReplicaState& state) {
    return std::atomic_ref<float*>(state.memory).load(std::memory_order_acquire);
}
// Takes the reset request (0 or 1) so that one set while the call runs is kept for the next.
// Every awake call takes it before its set-up, and with it prepare's word that the memory was
// cleared and nothing has written it since: ringsCleared tells whether the reset may leave
// the rings as they are.
inline int takeReset(AM_VRev::ReplicaState& state, const float* memory, bool& ringsCleared) {
    ringsCleared = state.clearedRings != nullptr && state.clearedRings == memory;
    state.clearedRings = nullptr;
    // A plain load first: nearly every call finds no request, and the exchange is a locked
    // instruction, which waits for every store the block has made so far.
    const std::atomic_ref<int32_t> request(state.resetRequest);
    return request.load(std::memory_order_relaxed) != 0 && request.exchange(0, std::memory_order_acq_rel) != 0 ? 1 : 0;
}
// The line records made the lines whose words the eight-lane routines keep side by side (see
// AM_VRev::ReplicaState::lanesHold), where they keep them: those routines' block end leaves
// the records behind, and every other reader of them settles them first.
void settleLines(AM_VRev::ReplicaState& state);
// Zeroes every ring of the delay memory.
void clearRings(float* memory);

// The comb and ring reverbs computed frame by frame, one line after the other: what
// AM_VRev::renderReverb, AM_VRev::renderReverbSSE2 (its own panning order) and
// AM_VRev::renderMetalVerb compute four lines at a time, kept as the references they are
// checked against.
void renderReverbReference(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
void renderReverbSSE2Reference(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                               AM_HostInfo* hostInfo);
void renderMetalVerbReference(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                              AM_HostInfo* hostInfo);

}  // namespace AM_VRevRender
