#pragma once
// The voice mixer's AVX2 frame loop of a held voice, inline, for the routines compiled for AVX2
// (the core's, and the module's, which mixes a held voice without a call). Include only where
// the processor's AVX2 is checked before these run.
#include <cstdint>

#include <immintrin.h>

#include "synth/mixer/AM_VoiceMixerCore.h"

#ifndef VEXA_AVX2
#define VEXA_AVX2 __attribute__((target("avx2,no-fma")))
#endif

namespace AM_VoiceMixerCore {

// The values of a missing modulation row.
inline constexpr float kNoModulation[kMaxValues] = {};

// The constants of the frame loop, in one cache line of their own: the compiler's copies lie
// among the program's other constants, three lines that a call touches for a few words each.
struct alignas(64) HeldFrameConstants {
    float ramp[4];        // 1, 2, 3, 4: a frame's place after its value's start
    uint8_t pairs[2][8];  // the lanes of values 0 and 1, and of values 2 and 3, four frames each
    float quarter;        // 0.25: a value's step over its four frames
    float one;
};
inline constexpr HeldFrameConstants kHeldFrameConstants{
    {1.0f, 2.0f, 3.0f, 4.0f}, {{0, 0, 0, 0, 1, 1, 1, 1}, {2, 2, 2, 2, 3, 3, 3, 3}}, 0.25f, 1.0f};
static_assert(sizeof(HeldFrameConstants) == 64);
// kHeldFrameConstants, read from memory: the compiler does not see through the empty asm, so that it
// loads the constants from there rather than from copies of its own.
[[gnu::always_inline]] inline const HeldFrameConstants& heldFrameConstants() {
    const HeldFrameConstants* k = &kHeldFrameConstants;
    asm("" : "+r"(k));
    return *k;
}

// The frame loop's constants in vectors, loaded once for a voice's frames (the loop's stores could
// otherwise make the compiler load them again for every sixteen frames).
struct FrameVectors {
    __m256 ramp;
    __m256i firstPair, secondPair;
    __m128 quarter, one;
};
VEXA_AVX2 inline FrameVectors frameVectors() {
    const HeldFrameConstants& k = heldFrameConstants();
    return {_mm256_broadcast_ps(reinterpret_cast<const __m128*>(k.ramp)),
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(k.pairs[0]))),
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(k.pairs[1]))),
            _mm_set1_ps(k.quarter), _mm_set1_ps(k.one)};
}

// The four balance coefficients in eight lanes each.
struct Balance8 {
    __m256 ll, rr, lr, rl;
};

// The balance of mixHeldFrames: each coefficient c + 0 in all eight lanes.
VEXA_AVX2 inline Balance8 heldBalance(Coefficients c) {
    const __m128 sums = _mm_add_ps(_mm_setr_ps(c.leftToLeft, c.rightToRight, c.leftToRight, c.rightToLeft),
                                   _mm_setzero_ps());
    const __m256 both = _mm256_insertf128_ps(_mm256_castps128_ps256(sums), sums, 1);
    return {_mm256_permute_ps(both, 0x00), _mm256_permute_ps(both, 0x55), _mm256_permute_ps(both, 0xaa),
            _mm256_permute_ps(both, 0xff)};
}

// Eight frames with their balance and gains.
VEXA_AVX2 inline void mixEight(float* inL, float* inR, float* outL, float* outR, const Balance8& b, __m256 gains) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 l = _mm256_loadu_ps(inL), r = _mm256_loadu_ps(inR);
    const __m256 toLeft = _mm256_mul_ps(gains, _mm256_add_ps(_mm256_mul_ps(l, b.ll), _mm256_mul_ps(r, b.rl)));
    const __m256 toRight = _mm256_mul_ps(gains, _mm256_add_ps(_mm256_mul_ps(l, b.lr), _mm256_mul_ps(r, b.rr)));
    _mm256_storeu_ps(outL, _mm256_add_ps(_mm256_loadu_ps(outL), toLeft));
    _mm256_storeu_ps(outR, _mm256_add_ps(_mm256_loadu_ps(outR), toRight));
    _mm256_storeu_ps(inL, zero);
    _mm256_storeu_ps(inR, zero);
}

// Sixteen frames whose four VCA gains are values, after the gain reached (in lane 0); returns
// the gain of the last value in every lane.
VEXA_AVX2 inline __m128 mixSixteenOf(__m128 values, const Balance8& held, float* inLeft, float* inRight,
                                     float* outLeft, float* outRight, __m128 reached, const FrameVectors& f) {
    const __m256 ramp = f.ramp;
    const __m256i firstPair = f.firstPair, secondPair = f.secondPair;
    const __m128 before = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(values), 4)), reached);
    const __m256 steps = _mm256_castps128_ps256(_mm_mul_ps(_mm_sub_ps(values, before), f.quarter));
    const __m256 starts = _mm256_castps128_ps256(before);
    mixEight(inLeft, inRight, outLeft, outRight, held,
             _mm256_add_ps(_mm256_permutevar8x32_ps(starts, firstPair),
                           _mm256_mul_ps(_mm256_permutevar8x32_ps(steps, firstPair), ramp)));
    mixEight(inLeft + 8, inRight + 8, outLeft + 8, outRight + 8, held,
             _mm256_add_ps(_mm256_permutevar8x32_ps(starts, secondPair),
                           _mm256_mul_ps(_mm256_permutevar8x32_ps(steps, secondPair), ramp)));
    return _mm_shuffle_ps(values, values, _MM_SHUFFLE(3, 3, 3, 3));
}

// Sixteen frames from control value 0 of mod and vca on: each gain (1 + depth x mod[k]) x vca[k].
VEXA_AVX2 inline __m128 mixSixteen(const float* mod, const float* vca, __m128 depths, const Balance8& held,
                                   float* inLeft, float* inRight, float* outLeft, float* outRight, __m128 reached,
                                   const FrameVectors& f) {
    const __m128 values = _mm_mul_ps(_mm_add_ps(f.one, _mm_mul_ps(depths, _mm_loadu_ps(mod))), _mm_loadu_ps(vca));
    return mixSixteenOf(values, held, inLeft, inRight, outLeft, outRight, reached, f);
}

// The factor of each VCA value without a modulation row, 1 + depth x 0 (the modulation row's
// values are then +0), in every lane: the same for every voice of a call.
inline __m128 unmodulatedScale(float depth) {
    return _mm_add_ps(_mm_set1_ps(heldFrameConstants().one), _mm_mul_ps(_mm_set1_ps(depth), _mm_setzero_ps()));
}

// mixHeldAVX2 (see AM_VoiceMixerCore.h): the core's AVX2 loop with every step +0, the VCA values
// worked out in the loop four at a time with the operations of the plain form.
VEXA_AVX2 inline float mixHeldFrames(const float* mod, const float* vca, float depth, float gainBefore, Coefficients c,
                                     float* inLeft, float* inRight, float* outLeft, float* outRight, int32_t frames) {
    const float* modValues = mod != nullptr ? mod : kNoModulation;
    // A zero step times any frame number is that zero: each coefficient is c + 0 at every frame
    // (the four added at once, then each spread over the lanes).
    const Balance8 held = heldBalance(c);
    const __m128 depths = _mm_set1_ps(depth);
    __m128 gain = _mm_set_ss(gainBefore);
    const FrameVectors f = frameVectors();
    // A one-tick call (the usual call of small host blocks) takes its sixteen frames without a
    // loop.
    if (frames == kTickFrames)
        return _mm_cvtss_f32(mixSixteen(modValues, vca, depths, held, inLeft, inRight, outLeft, outRight, gain, f));
    for (int32_t k = 0; k < frames / kFramesPerValue; k += 4)
        gain = mixSixteen(modValues + k, vca + k, depths, held, inLeft + 4 * k, inRight + 4 * k, outLeft + 4 * k,
                          outRight + 4 * k, gain, f);
    return _mm_cvtss_f32(gain);
}

// mixHeldFrames without a modulation row, with each VCA value's factor given (unmodulatedScale
// of the depth, worked out once for a call's voices): the same operations on each value.
VEXA_AVX2 inline float mixUnmodulatedFrames(__m128 scale, const float* vca, float gainBefore, Coefficients c,
                                            float* inLeft, float* inRight, float* outLeft, float* outRight,
                                            int32_t frames) {
    const Balance8 held = heldBalance(c);
    __m128 gain = _mm_set_ss(gainBefore);
    const FrameVectors f = frameVectors();
    if (frames == kTickFrames)
        return _mm_cvtss_f32(mixSixteenOf(_mm_mul_ps(scale, _mm_loadu_ps(vca)), held, inLeft, inRight, outLeft,
                                          outRight, gain, f));
    for (int32_t k = 0; k < frames / kFramesPerValue; k += 4)
        gain = mixSixteenOf(_mm_mul_ps(scale, _mm_loadu_ps(vca + k)), held, inLeft + 4 * k, inRight + 4 * k,
                            outLeft + 4 * k, outRight + 4 * k, gain, f);
    return _mm_cvtss_f32(gain);
}

}  // namespace AM_VoiceMixerCore
