#pragma once
// Arithmetic shared by the filter's render kernels: the polynomial sine and folded cosine, the
// pitch limits, the biquad designs in the forms the kernels run them, and the sum of a state's
// magnitudes for the rung-out tests. Pure functions; any thread.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "synth/AM_ModuleValueNames.h"
#include "synth/filter/AM_FilterKernels.h"

namespace AM_FilterMath {

inline constexpr float kPi = 3.14159265f;
inline constexpr double kPiD = 3.14159265358979323846;
// Above pi the sine of the designs turns negative and the biquads unstable; rates low enough to
// get there (below about 43 kHz at the top cutoff) hold the cutoff just under the Nyquist rate.
inline constexpr float kMaxOmega = 0.98f * kPi;

inline float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// The odd polynomial to the ninth power; close to sin on 0..pi. Its terms, from t's on, are the
// ones every form below runs (scalar, four and eight lanes, in the same order).
inline constexpr float kSinTerms[5] = {1.0f, -0.16666667f, 0.0083333338f, -0.0001984127f, 2.7557319e-6f};
inline float sinPoly(float t) {
    constexpr const float* k = kSinTerms;
    const float t2 = t * t;
    return t * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * (k[3] + t2 * k[4]))));
}
// Four lanes of sinPoly and of AM_FilterDSP::fastExp2, by the same operations in the same order.
inline __m128 sinPolyx4(__m128 t) {
    const __m128 t2 = _mm_mul_ps(t, t);
    constexpr const float* k = kSinTerms;
    __m128 p = _mm_add_ps(_mm_set1_ps(k[3]), _mm_mul_ps(t2, _mm_set1_ps(k[4])));
    p = _mm_add_ps(_mm_set1_ps(k[2]), _mm_mul_ps(t2, p));
    p = _mm_add_ps(_mm_set1_ps(k[1]), _mm_mul_ps(t2, p));
    p = _mm_add_ps(_mm_set1_ps(k[0]), _mm_mul_ps(t2, p));
    return _mm_mul_ps(t, p);
}
inline __m128 fastExp2x4(__m128 x) {
    namespace K = AM_FilterConstants;
    const __m128 magic = _mm_load_ps(K::kRounding);
    const __m128 whole = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(x, _mm_load_ps(K::kHalf)), magic), magic);
    const __m128 f = _mm_sub_ps(x, whole);
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(K::kExp2[3]), f), _mm_set1_ps(K::kExp2[2]));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(K::kExp2[1]));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f));
    const __m128i shift = _mm_slli_epi32(_mm_cvtps_epi32(whole), 23);
    return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(p), shift));
}
// Four lanes of AM_FilterDSP::pitchToFrequency, bit for bit.
inline __m128 pitchToFrequencyx4(__m128 pitch) {
    const __m128 x = _mm_mul_ps(_mm_sub_ps(pitch, _mm_set1_ps(69.0f)), _mm_set1_ps(1.0f / 12.0f));
    return _mm_mul_ps(_mm_set1_ps(110.0f), fastExp2x4(x));
}
// The sine of the excitation coefficients of "LP Xcite": for |x| below 0.75 an odd polynomial
// evaluated in double with fused multiply-adds (below 2^-12 the angle itself), std::sin beyond
// and for a NaN. It is the form and the polynomial of the C library's single-precision sine in its
// FMA build, so there it gives std::sin's float for every x; the routine's one-voice and
// voice-group forms both take it, so they agree on any system.
inline constexpr double kSine1 = -0x1.555545995a603p-3, kSine2 = 0x1.1107605230bc4p-7,
                        kSine3 = -0x1.994eb3774cf24p-13;
inline float excitationSine(float x) {
    const float a = std::fabs(x);
    if (!(a < 0.75f))
        return std::sin(x);
    if (a < 0x1p-12f)
        return x;
    const double d = x, d2 = d * d, d3 = d * d2;
    return static_cast<float>(std::fma(std::fma(d2, kSine3, kSine2), d2 * d3, std::fma(d3, kSine1, d)));
}
// a * b + c in one rounding (vfmadd231pd), for code built with AVX2 but without FMA, so that the
// compiler fuses none of its own multiplies and adds there; only where the processor has FMA.
__attribute__((target("avx2"), always_inline)) inline __m256d fusedMulAddx4(__m256d a, __m256d b, __m256d c) {
    __asm__("vfmadd231pd %2, %1, %0" : "+x"(c) : "x"(a), "xm"(b));
    return c;
}
// excitationSinex4's terms and bounds, for a caller that keeps them with its own constants.
struct ExcitationSineTerms {
    double sine3 = kSine3, sine2 = kSine2, sine1 = kSine1;
    float signBit = -0.0f, small = 0x1p-12f, large = 0.75f;
};
inline constexpr ExcitationSineTerms kExcitationSineTerms{};
// Four lanes of excitationSine, bit for bit; only with AVX2 and FMA. Built for AVX2 alone, with
// the fused operations written out, so that the voice group (AVX2 without FMA) takes it inline.
__attribute__((target("avx2"))) inline __m128 excitationSinex4(__m128 x,
                                                               const ExcitationSineTerms& k = kExcitationSineTerms) {
    const __m256d d = _mm256_cvtps_pd(x), d2 = _mm256_mul_pd(d, d), d3 = _mm256_mul_pd(d, d2);
    const __m256d inner = fusedMulAddx4(d2, _mm256_broadcast_sd(&k.sine3), _mm256_broadcast_sd(&k.sine2));
    const __m256d sum =
        fusedMulAddx4(inner, _mm256_mul_pd(d2, d3), fusedMulAddx4(d3, _mm256_broadcast_sd(&k.sine1), d));
    const __m128 a = _mm_andnot_ps(_mm_broadcast_ss(&k.signBit), x);
    __m128 sine = _mm_blendv_ps(_mm256_cvtpd_ps(sum), x, _mm_cmplt_ps(a, _mm_broadcast_ss(&k.small)));
    if (_mm_movemask_ps(_mm_cmpnlt_ps(a, _mm_broadcast_ss(&k.large))) != 0) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, x);
        for (float& lane : lanes) lane = excitationSine(lane);
        sine = _mm_load_ps(lanes);
    }
    return sine;
}
// All ones in the lanes of x that are blown up (not finite, or beyond AM_FilterDSP::kBlownUp):
// as integers, the magnitude of every such float has a larger bit pattern than the bound.
inline __m128i blownUpx4(__m128 x) {
    const __m128i magnitude = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7fffffff));
    return _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(std::bit_cast<int32_t>(AM_FilterDSP::kBlownUp)));
}
// cos through the sine polynomial, folded so that it never exceeds 1.
inline float cosFold(float w) { return 1.0f - std::fabs(1.0f - sinPoly(1.5707964f - w)); }

// Angular frequency of a pitch clamped to lo..hi at a rate.
inline float omegaOf(float pitch, float lo, float hi, float rate) {
    const float f = AM_FilterDSP::pitchToFrequency(clampf(pitch, lo, hi));
    return std::min(2.0f * kPi * f / rate, kMaxOmega);
}

// Normalised biquad, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct Biquad {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

inline Biquad lowPass(float c, float alpha) {
    const float inv = 1.0f / (1.0f + alpha);
    const float k = (1.0f - c) * inv;
    return {0.5f * k, k, 0.5f * k, -2.0f * c * inv, (1.0f - alpha) * inv};
}
inline Biquad highPass(float c, float alpha) {
    const float inv = 1.0f / (1.0f + alpha);
    const float k = (1.0f + c) * inv;
    return {0.5f * k, -k, 0.5f * k, -2.0f * c * inv, (1.0f - alpha) * inv};
}

// Direct form I memory of one channel of one biquad.
struct DirectForm1 {
    float x1, x2, y1, y2;

    // Runs one sample; stored is the value the output memory keeps (the output itself or a
    // softened copy).
    template <class Soften>
    float run(const Biquad& k, float x, Soften soften) {
        const float y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
        x2 = x1, x1 = x;
        y2 = y1, y1 = soften(y);
        return y;
    }
    float run(const Biquad& k, float x) {
        return run(k, x, [](float y) { return y; });
    }
};

// The soft curves y - k y |y| of the output memories rise up to |y| = 1 / (2k) and fall beyond;
// held at that peak, an input far beyond full scale can no longer flip their sign and run away.
inline float soften(float y) {
    y = clampf(y, -1000.0f, 1000.0f);
    return y - 0.0005f * y * std::fabs(y);
}
inline float mildSaturation(float y) {
    y = clampf(y, -31250.0f, 31250.0f);
    return y - 0.000016f * y * std::fabs(y);
}

template <class T>
float sumOfMagnitudes(const T* values, size_t count) {
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i)
        sum += std::fabs(static_cast<float>(values[i]));
    return sum;
}

// Number of 4-frame groups (control points) of a call.
inline int32_t pointsOf(const AM_FilterCall& c) { return 4 * c.ticks; }
inline int32_t framesOf(const AM_FilterCall& c) { return AM_FilterDSP::kTickFrames * c.ticks; }

}  // namespace AM_FilterMath
