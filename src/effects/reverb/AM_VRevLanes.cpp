#include "effects/reverb/AM_VRevLanes.h"

#include <cfloat>
#include <cstddef>

namespace AM_VRevLanes {

using AM_FxDsp::DelayLine;
using AM_FxDsp::DelayTap;

void packLanes8(Lanes8& s, const DelayLine* lines, const DelayTap* taps, int32_t first, const float* base) {
    for (int k = 0; k < 8; ++k) {
        AM_FxDsp::packLane8(s, lines[first + k], taps[first + k], k);
        s.offset[k] = static_cast<int32_t>(lines[first + k].buffer - base);
    }
}

void unpackLanes8(const Lanes8& s, DelayLine* lines, DelayTap* taps, int32_t first) {
    for (int k = 0; k < 8; ++k) {
        DelayLine& line = lines[first + k];
        DelayTap& tap = taps[first + k];
        line.readIdx = s.readIdx[k];
        tap.readIdx = s.tapReadIdx[k];
        line.writeIdx = s.writeIdx[k];
        line.x1 = s.x1[k];
        line.y1 = s.y1[k];
        tap.x1 = s.tapX1[k];
        tap.y1 = s.tapY1[k];
        line.lastIn = s.lastIn[k];
        line.hp = s.hp[k];
        tap.energy = s.tapEnergy[k];
        tap.fade = s.fade[k];
    }
}

namespace {

// AM_FxDsp::flushDenormal on eight words.
VEXA_AVX2 inline __m256 flushDenormals8(__m256 v) {
    const __m256i exponentMask = _mm256_set1_epi32(0x7F800000);
    const __m256i exponent = _mm256_and_si256(_mm256_castps_si256(v), exponentMask);
    const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi32(exponent, _mm256_setzero_si256()),
                                        _mm256_cmpeq_epi32(exponent, exponentMask));
    return _mm256_andnot_ps(_mm256_castsi256_ps(bad), v);
}

static_assert(offsetof(DelayLine, x1) == 0 && offsetof(DelayLine, y1) == 4 && offsetof(DelayLine, lastIn) == 8 &&
              offsetof(DelayLine, hp) == 12 && offsetof(DelayLine, coef) == 16 && offsetof(DelayLine, gain) == 20 &&
              offsetof(DelayLine, level) == 24 && offsetof(DelayLine, delay) == 28);

}  // namespace

// finishDelayBlock on the words unpackLanes8 leaves: the tap's interpolator, coefficient, gain
// and read position become the line's, the level follows the block's RMS (the square root
// taken in double and rounded, as there), and words 0..9 are flushed. Words 7..9 (delay,
// seconds, maxDelay) were flushed by the set-up and no frame loop changes them, so they are
// left as they are.
VEXA_AVX2 bool finishLines8(const Lanes8& s, DelayLine* lines, int32_t first, float invFrames) {
    const __m256 energy = _mm256_load_ps(s.tapEnergy);
    if (_mm256_movemask_ps(_mm256_cmp_ps(energy, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ)) != 0xFF)
        return false;
    DelayLine* const at = lines + first;
    const __m256 level = flushDenormals8(_mm256_setr_ps(at[0].level, at[1].level, at[2].level, at[3].level,
                                                        at[4].level, at[5].level, at[6].level, at[7].level));
    // std::max(0.0f, x) and maxps(x, 0) both give x only where x > 0, else +0.
    const __m256 meanSquare = _mm256_max_ps(_mm256_mul_ps(energy, _mm256_set1_ps(invFrames)), _mm256_setzero_ps());
    const __m128 rmsLo = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(meanSquare))));
    const __m128 rmsHi = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(meanSquare, 1))));
    const __m256 rms = _mm256_set_m128(rmsHi, rmsLo);
    const __m256 newLevel = _mm256_mul_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(rms, level), _mm256_set1_ps(0.01f)), level), _mm256_set1_ps(0.999f));

    // Rows of words 0..6 (x1 y1 lastIn hp coef gain level), then one per line.
    __m256 r[8] = {flushDenormals8(_mm256_load_ps(s.tapX1)),   flushDenormals8(_mm256_load_ps(s.tapY1)),
                   flushDenormals8(_mm256_load_ps(s.lastIn)),  flushDenormals8(_mm256_load_ps(s.hp)),
                   flushDenormals8(_mm256_load_ps(s.tapCoef)), flushDenormals8(_mm256_load_ps(s.tapGain)),
                   flushDenormals8(newLevel),                  _mm256_setzero_ps()};
    transpose8(r);
    const __m256i sevenWords = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0);
    for (int k = 0; k < 8; ++k) {
        _mm256_maskstore_ps(reinterpret_cast<float*>(&at[k]), sevenWords, r[k]);
        at[k].writeIdx = s.writeIdx[k];
        at[k].readIdx = s.tapReadIdx[k];
    }
    return true;
}

bool readsAheadOfWrites8Reference(const Lanes8& s, int32_t frames) {
    if (frames <= 0 || frames > AM_FxDsp::kCallFrames || frames % 8 != 0)
        return false;
    for (int k = 0; k < 8; ++k) {
        const uint32_t mask = static_cast<uint32_t>(s.mask[k]);
        if (!AM_FxDsp::readAheadOfWrites(mask, s.writeIdx[k], s.readIdx[k], frames) ||
            !AM_FxDsp::readAheadOfWrites(mask, s.writeIdx[k], s.tapReadIdx[k], frames))
            return false;
    }
    return true;
}

namespace {

// a >= b as unsigned words: max(a, b) == a.
VEXA_AVX2 inline __m256i atLeast(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(_mm256_max_epu32(a, b), a); }

// readAheadOfWrites's lag test for the read positions r of eight lanes.
VEXA_AVX2 inline __m256i lagAllows(__m256i w, const int32_t* r, __m256i mask, __m256i frames) {
    const __m256i lag =
        _mm256_and_si256(_mm256_sub_epi32(w, _mm256_load_si256(reinterpret_cast<const __m256i*>(r))), mask);
    return _mm256_or_si256(_mm256_cmpeq_epi32(lag, _mm256_setzero_si256()), atLeast(lag, frames));
}

}  // namespace

VEXA_AVX2 bool readsAheadOfWrites8(const Lanes8& s, int32_t frames) {
    if (frames <= 0 || frames > AM_FxDsp::kCallFrames || frames % 8 != 0)
        return false;
    const __m256i f = _mm256_set1_epi32(frames);
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.mask));
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.writeIdx));
    const __m256i allowed =
        _mm256_and_si256(atLeast(_mm256_add_epi32(mask, _mm256_set1_epi32(1)), f),
                         _mm256_and_si256(lagAllows(w, s.readIdx, mask, f), lagAllows(w, s.tapReadIdx, mask, f)));
    return _mm256_movemask_epi8(allowed) == -1;
}

}  // namespace AM_VRevLanes
