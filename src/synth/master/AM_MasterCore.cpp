#include "synth/master/AM_MasterCore.h"

#include <emmintrin.h>

#include <bit>
#include <cstdint>

namespace AM_MasterCore {

namespace {

// dry = m x dry + r x ret, the gains taking one step before each frame when they glide.
template <bool kGlide>
void mixFrames(float m, float r, float masterStep, float returnStep, float* dryLeft, float* dryRight,
               float* returnLeft, float* returnRight, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        if constexpr (kGlide) {
            m += masterStep;
            r += returnStep;
        }
        dryLeft[i] = m * dryLeft[i] + r * returnLeft[i];
        dryRight[i] = m * dryRight[i] + r * returnRight[i];
        returnLeft[i] = 0.0f;
        returnRight[i] = 0.0f;
    }
}

// mixFrames<false> four frames a step, with the same operations per frame; the frames past the
// last whole four go through mixFrames.
void mixHeld(float m, float r, float* dryLeft, float* dryRight, float* returnLeft, float* returnRight, int32_t first,
             int32_t end) {
    const __m128 master = _mm_set1_ps(m), ret = _mm_set1_ps(r), zero = _mm_setzero_ps();
    const int32_t wholeEnd = first + ((end - first) & ~3);
    int32_t i = first;
    for (; i < wholeEnd; i += 4) {
        _mm_storeu_ps(dryLeft + i, _mm_add_ps(_mm_mul_ps(master, _mm_loadu_ps(dryLeft + i)),
                                              _mm_mul_ps(ret, _mm_loadu_ps(returnLeft + i))));
        _mm_storeu_ps(dryRight + i, _mm_add_ps(_mm_mul_ps(master, _mm_loadu_ps(dryRight + i)),
                                               _mm_mul_ps(ret, _mm_loadu_ps(returnRight + i))));
        _mm_storeu_ps(returnLeft + i, zero);
        _mm_storeu_ps(returnRight + i, zero);
    }
    if (i < end)
        mixFrames<false>(m, r, 0.0f, 0.0f, dryLeft, dryRight, returnLeft, returnRight, i, end);
}

bool same(float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); }

}  // namespace

void render(MasterState& state, const MasterSharedState& shared, float* dryLeft, float* dryRight, float* returnLeft,
            float* returnRight, int32_t offset, int32_t frames) {
    if (frames <= 0 || dryLeft == nullptr || dryRight == nullptr || returnLeft == nullptr || returnRight == nullptr)
        return;
    const float masterTarget = shared.master * 0.01f;
    const float returnTarget = shared.return1 * 0.01f;
    if (state.reset != 0) {
        state.reset = 0;
        state.masterGain = masterTarget;
        state.returnGain = returnTarget;
    }
    const float n = static_cast<float>(frames);
    const float masterStep = (masterTarget - state.masterGain) / n;
    const float returnStep = (returnTarget - state.returnGain) / n;
    const float m = state.masterGain;
    const float r = state.returnGain;
    // Gains that a step leaves unchanged, bit for bit, stay so for the whole call: the frames
    // then do not depend on each other.
    if (same(m + masterStep, m) && same(r + returnStep, r))
        mixHeld(m, r, dryLeft, dryRight, returnLeft, returnRight, offset, offset + frames);
    else
        mixFrames<true>(m, r, masterStep, returnStep, dryLeft, dryRight, returnLeft, returnRight, offset,
                        offset + frames);
    // The targets exactly, so that rounding in the ramp does not build up over calls.
    state.masterGain = masterTarget;
    state.returnGain = returnTarget;
}

}  // namespace AM_MasterCore
