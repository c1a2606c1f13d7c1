#include "synth/master/AM_MasterCore.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "platform/AM_CpuFeatures.h"

#define VEXA_MASTER_AVX2 __attribute__((target("avx2,no-fma")))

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

// mixFrames<false> four frames a step, with the same operations per frame, from first up to the
// last whole four; returns the frame it stopped at.
inline int32_t mixHeldFours(float m, float r, float* dryLeft, float* dryRight, float* returnLeft, float* returnRight,
                            int32_t first, int32_t end) {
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
    return i;
}

// mixFrames<false> in fours, and the frames past the last whole four through mixFrames.
void mixHeld(float m, float r, float* dryLeft, float* dryRight, float* returnLeft, float* returnRight, int32_t first,
             int32_t end) {
    const int32_t i = mixHeldFours(m, r, dryLeft, dryRight, returnLeft, returnRight, first, end);
    if (i < end)
        mixFrames<false>(m, r, 0.0f, 0.0f, dryLeft, dryRight, returnLeft, returnRight, i, end);
}

// mixHeld eight frames a step (AVX2), then in fours and single frames.
VEXA_MASTER_AVX2 void mixHeldAVX2(float m, float r, float* dryLeft, float* dryRight, float* returnLeft,
                                  float* returnRight, int32_t first, int32_t end) {
    const __m256 master = _mm256_set1_ps(m), ret = _mm256_set1_ps(r), zero = _mm256_setzero_ps();
    const int32_t wholeEnd = first + ((end - first) & ~7);
    int32_t i = first;
    for (; i < wholeEnd; i += 8) {
        _mm256_storeu_ps(dryLeft + i, _mm256_add_ps(_mm256_mul_ps(master, _mm256_loadu_ps(dryLeft + i)),
                                                    _mm256_mul_ps(ret, _mm256_loadu_ps(returnLeft + i))));
        _mm256_storeu_ps(dryRight + i, _mm256_add_ps(_mm256_mul_ps(master, _mm256_loadu_ps(dryRight + i)),
                                                     _mm256_mul_ps(ret, _mm256_loadu_ps(returnRight + i))));
        _mm256_storeu_ps(returnLeft + i, zero);
        _mm256_storeu_ps(returnRight + i, zero);
    }
    if (i < end)
        mixHeld(m, r, dryLeft, dryRight, returnLeft, returnRight, i, end);
}

bool same(float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); }

// A render with the held frames' loop kHeld.
template <void (*kHeld)(float, float, float*, float*, float*, float*, int32_t, int32_t)>
[[gnu::always_inline]] inline void renderWith(MasterState& state, const MasterSharedState& shared, float* dryLeft,
                                              float* dryRight, float* returnLeft, float* returnRight, int32_t offset,
                                              int32_t frames) {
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
        kHeld(m, r, dryLeft, dryRight, returnLeft, returnRight, offset, offset + frames);
    else
        mixFrames<true>(m, r, masterStep, returnStep, dryLeft, dryRight, returnLeft, returnRight, offset,
                        offset + frames);
    // The targets exactly, so that rounding in the ramp does not build up over calls.
    state.masterGain = masterTarget;
    state.returnGain = returnTarget;
}

}  // namespace

void render(MasterState& state, const MasterSharedState& shared, float* dryLeft, float* dryRight, float* returnLeft,
            float* returnRight, int32_t offset, int32_t frames) {
    renderWith<&mixHeld>(state, shared, dryLeft, dryRight, returnLeft, returnRight, offset, frames);
}

VEXA_MASTER_AVX2 void renderAVX2(MasterState& state, const MasterSharedState& shared, float* dryLeft,
                                 float* dryRight, float* returnLeft, float* returnRight, int32_t offset,
                                 int32_t frames) {
    renderWith<&mixHeldAVX2>(state, shared, dryLeft, dryRight, returnLeft, returnRight, offset, frames);
}

bool hasAVX2() { return AM_Platform::cpuFeatures().avx2; }

}  // namespace AM_MasterCore
