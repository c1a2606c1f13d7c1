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

// AM_FxDsp::flushDenormal on eight words, as AM_FxDsp::flushDenormals4 does it on four.
VEXA_AVX2 inline __m256 flushDenormals8(__m256 v) {
    const __m256i lowestBit = _mm256_set1_epi32(0x00800000);
    const __m256i exponent = _mm256_and_si256(_mm256_castps_si256(v), _mm256_set1_epi32(0x7F800000));
    const __m256i normal = _mm256_cmpgt_epi32(_mm256_add_epi32(exponent, lowestBit), lowestBit);
    return _mm256_and_ps(_mm256_castsi256_ps(normal), v);
}

static_assert(offsetof(DelayLine, x1) == 0 && offsetof(DelayLine, y1) == 4 && offsetof(DelayLine, lastIn) == 8 &&
              offsetof(DelayLine, hp) == 12 && offsetof(DelayLine, coef) == 16 && offsetof(DelayLine, gain) == 20 &&
              offsetof(DelayLine, level) == 24 && offsetof(DelayLine, delay) == 28);

// finishDelayBlock's words 0..6 (x1 y1 lastIn hp coef gain level, flushed) of eight lines from
// the lanes after a frame loop and the lines' levels, into r[0..6]; false where a lane's energy
// is NaN or above FLT_MAX.
VEXA_AVX2 inline bool finishedWords8(const Lanes8& s, __m256 lineLevel, float invFrames, __m256* r) {
    const __m256 energy = _mm256_load_ps(s.tapEnergy);
    if (_mm256_movemask_ps(_mm256_cmp_ps(energy, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ)) != 0xFF)
        return false;
    const __m256 level = lineLevel;  // flushed, as every set-up leaves it
    // std::max(0.0f, x) and maxps(x, 0) both give x only where x > 0, else +0.
    const __m256 meanSquare = _mm256_max_ps(_mm256_mul_ps(energy, _mm256_set1_ps(invFrames)), _mm256_setzero_ps());
    const __m128 rmsLo = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(meanSquare))));
    const __m128 rmsHi = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(meanSquare, 1))));
    const __m256 rms = _mm256_set_m128(rmsHi, rmsLo);
    const __m256 newLevel = _mm256_mul_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(rms, level), _mm256_set1_ps(0.01f)), level), _mm256_set1_ps(0.999f));
    r[0] = flushDenormals8(_mm256_load_ps(s.tapX1));
    r[1] = flushDenormals8(_mm256_load_ps(s.tapY1));
    r[2] = flushDenormals8(_mm256_load_ps(s.lastIn));
    r[3] = flushDenormals8(_mm256_load_ps(s.hp));
    r[4] = flushDenormals8(_mm256_load_ps(s.tapCoef));
    r[5] = flushDenormals8(_mm256_load_ps(s.tapGain));
    r[6] = flushDenormals8(newLevel);
    return true;
}

}  // namespace

void packLines8(LineWords8& kept, const DelayLine* lines, int32_t first, const float* base) {
    for (int k = 0; k < 8; ++k) {
        AM_FxDsp::packLineWords(kept, lines[first + k], k);
        kept.offset[k] = static_cast<int32_t>(lines[first + k].buffer - base);
    }
}

void unpackLines8(const LineWords8& kept, const Lanes8& s, DelayLine* lines, DelayTap* taps, int32_t first) {
    for (int k = 0; k < 8; ++k)
        AM_FxDsp::unpackLineWords(kept, s, s.fade[k], lines[first + k], taps[first + k], k);
}

namespace {

// Lanes of mask (all ones or all zeros in each lane) take a, the others b.
VEXA_AVX2 inline __m256 select8(__m256 mask, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, mask); }

}  // namespace

// setFourBody's steps on eight lanes, in its order and with the same operations per lane, so
// that every word is the one it gives: the request, the length, the new read position and its
// coefficient, the priming over the ten samples before it, then the taps and the flushed words.
VEXA_AVX2 void setLinesFromTime8(LineWords8& kept, Lanes8& lanes, float factor, const float* ms, float sampleRate,
                                 const float* base) {
    const __m256 x1 = _mm256_loadu_ps(kept.x1), y1 = _mm256_loadu_ps(kept.y1), coef = _mm256_loadu_ps(kept.coef),
                 level = _mm256_loadu_ps(kept.level), seconds = _mm256_loadu_ps(kept.seconds),
                 maxDelay = _mm256_loadu_ps(kept.maxDelay), minDelay = _mm256_loadu_ps(kept.minDelay);
    const __m256i writeIdx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept.writeIdx)),
                  readIdx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept.readIdx)),
                  mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept.mask)),
                  offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept.offset));

    __m256 s = _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(ms), _mm256_set1_ps(0.001f)), _mm256_set1_ps(factor));
    s = select8(_mm256_cmp_ps(s, _mm256_set1_ps(0.0001f), _CMP_GE_OQ), s, _mm256_set1_ps(0.0001f));
    const __m256 same = _mm256_cmp_ps(s, seconds, _CMP_EQ_OQ);
    __m256 D = _mm256_mul_ps(_mm256_set1_ps(sampleRate), s);
    D = select8(_mm256_cmp_ps(D, minDelay, _CMP_GE_OQ), D, minDelay);
    D = select8(_mm256_cmp_ps(D, maxDelay, _CMP_GT_OQ), maxDelay, D);
    const __m256 shortest =
        select8(_mm256_cmp_ps(maxDelay, _mm256_set1_ps(2.5f), _CMP_LT_OQ), maxDelay, _mm256_set1_ps(2.5f));
    D = select8(_mm256_cmp_ps(D, shortest, _CMP_LT_OQ), shortest, D);
    const __m256 d = _mm256_sub_ps(D, _mm256_set1_ps(0.3f));
    const __m256i back = _mm256_sub_epi32(_mm256_cvttps_epi32(d), _mm256_set1_epi32(1));
    const __m256i r = _mm256_and_si256(_mm256_sub_epi32(writeIdx, back), mask);
    const __m256 delta = _mm256_sub_ps(_mm256_sub_ps(d, _mm256_cvtepi32_ps(back)), _mm256_set1_ps(0.7f));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 c = _mm256_div_ps(_mm256_sub_ps(one, delta), _mm256_add_ps(one, delta));

    // The ten samples before each new position. Where all of them lie inside their rings every
    // lane reads its own (a lane whose length holds throws its answer away); otherwise a lane
    // whose length holds reads silence and one whose samples run across its ring's end a copy.
    const __m256i begin = _mm256_and_si256(_mm256_sub_epi32(r, _mm256_set1_epi32(10)), mask);
    const __m256i last = _mm256_add_epi32(begin, _mm256_set1_epi32(9));
    const bool inside = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(last, mask), mask)) == -1;
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(begin, offset));
    const float* from[8];
    for (int k = 0; k < 8; ++k)
        from[k] = base + at[k];
    alignas(32) float wrapped[8][10];
    if (!inside) {
        static const float kSilence[10] = {};
        const int changed = ~_mm256_movemask_ps(same) & 0xFF;
        for (int k = 0; k < 8; ++k) {
            const uint32_t first = at[k] - static_cast<uint32_t>(kept.offset[k]);
            const uint32_t m = static_cast<uint32_t>(kept.mask[k]);
            if ((changed >> k & 1) == 0) {
                from[k] = kSilence;
            } else if (first + 10 > m + 1) {
                for (uint32_t t = 0; t < 10; ++t)
                    wrapped[k][t] = base[static_cast<uint32_t>(kept.offset[k]) + ((first + t) & m)];
                from[k] = wrapped[k];
            }
        }
    }
    __m256 xs[10];
    {
        __m256 rows[8];
        for (int k = 0; k < 8; ++k)
            rows[k] = _mm256_loadu_ps(from[k]);
        transpose8(rows);
        for (int t = 0; t < 8; ++t)
            xs[t] = rows[t];
        __m128 pair[8];
        for (int k = 0; k < 8; ++k)
            pair[k] = _mm_castsi128_ps(_mm_loadu_si64(from[k] + 8));
        __m128 eight[2], nine[2];
        for (int h = 0; h < 2; ++h) {
            const __m128 ab = _mm_unpacklo_ps(pair[4 * h], pair[4 * h + 1]);
            const __m128 ef = _mm_unpacklo_ps(pair[4 * h + 2], pair[4 * h + 3]);
            eight[h] = _mm_movelh_ps(ab, ef);
            nine[h] = _mm_movehl_ps(ef, ab);
        }
        xs[8] = _mm256_set_m128(eight[1], eight[0]);
        xs[9] = _mm256_set_m128(nine[1], nine[0]);
    }
    __m256 x = xs[1], y = xs[0];
    for (int k = 2; k < 10; ++k) {
        y = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(xs[k], y), c), x);
        x = xs[k];
    }

    // The taps: the primed new position, or the line's old one where the length holds.
    _mm256_store_ps(lanes.tapX1, flushDenormals8(select8(same, x1, x)));
    _mm256_store_ps(lanes.tapY1, flushDenormals8(select8(same, y1, y)));
    _mm256_store_ps(lanes.tapCoef, flushDenormals8(select8(same, coef, c)));
    _mm256_store_ps(lanes.fade, _mm256_setzero_ps());
    _mm256_store_ps(lanes.tapEnergy, _mm256_setzero_ps());
    _mm256_store_ps(lanes.tapGain, select8(_mm256_cmp_ps(level, one, _CMP_GT_OQ), _mm256_div_ps(one, level), one));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.tapReadIdx),
                       _mm256_castps_si256(select8(same, _mm256_castsi256_ps(readIdx), _mm256_castsi256_ps(r))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.writeIdx), writeIdx);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.readIdx), readIdx);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.mask), mask);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.offset), offset);

    // The lines: the new length where it changed, then words 0..9 flushed. kept holds those
    // words flushed already (see the header), so only the new lengths need flushing.
    _mm256_store_ps(lanes.x1, x1);
    _mm256_store_ps(lanes.y1, y1);
    _mm256_store_ps(lanes.lastIn, _mm256_loadu_ps(kept.lastIn));
    _mm256_store_ps(lanes.hp, _mm256_loadu_ps(kept.hp));
    _mm256_store_ps(lanes.coef, coef);
    _mm256_store_ps(lanes.gain, _mm256_loadu_ps(kept.gain));
    _mm256_storeu_ps(kept.delay, flushDenormals8(select8(same, _mm256_loadu_ps(kept.delay), d)));
    _mm256_storeu_ps(kept.seconds, flushDenormals8(select8(same, seconds, s)));
}

// finishDelayBlock on the words unpackLines8 leaves: the tap's interpolator, coefficient, gain
// and read position become the line's, the level follows the block's RMS (the square root
// taken in double and rounded, as there), and words 0..9 are flushed. Words 7..9 (delay,
// seconds, maxDelay) were flushed by the set-up and no frame loop changes them, so kept keeps
// them as they are.
VEXA_AVX2 bool finishLines8(const Lanes8& s, LineWords8& kept, float invFrames) {
    __m256 r[7];
    if (!finishedWords8(s, _mm256_loadu_ps(kept.level), invFrames, r))
        return false;
    float* const keptRows[7] = {kept.x1, kept.y1, kept.lastIn, kept.hp, kept.coef, kept.gain, kept.level};
    for (int w = 0; w < 7; ++w)
        _mm256_storeu_ps(keptRows[w], r[w]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept.writeIdx),
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(s.writeIdx)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept.readIdx),
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(s.tapReadIdx)));
    return true;
}

VEXA_AVX2 void writeLines8(const LineWords8& kept, DelayLine* lines, int32_t first) {
    DelayLine* const at = lines + first;
    // Rows of words 0..7 (x1 y1 lastIn hp coef gain level delay), then one per line.
    __m256 r[8] = {_mm256_loadu_ps(kept.x1),   _mm256_loadu_ps(kept.y1),   _mm256_loadu_ps(kept.lastIn),
                   _mm256_loadu_ps(kept.hp),   _mm256_loadu_ps(kept.coef), _mm256_loadu_ps(kept.gain),
                   _mm256_loadu_ps(kept.level), _mm256_loadu_ps(kept.delay)};
    transpose8(r);
    for (int k = 0; k < 8; ++k)
        _mm256_storeu_ps(reinterpret_cast<float*>(&at[k]), r[k]);

    // Words 8..11 (seconds maxDelay minDelay writeIdx) four to a line, then the read position.
    const __m256 q0 = _mm256_loadu_ps(kept.seconds), q1 = _mm256_loadu_ps(kept.maxDelay),
                 q2 = _mm256_loadu_ps(kept.minDelay),
                 q3 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept.writeIdx)));
    const __m256 t0 = _mm256_unpacklo_ps(q0, q1), t1 = _mm256_unpackhi_ps(q0, q1);
    const __m256 t2 = _mm256_unpacklo_ps(q2, q3), t3 = _mm256_unpackhi_ps(q2, q3);
    const __m256 w[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                         _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                         _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                         _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
    static_assert(offsetof(DelayLine, seconds) == 32 && offsetof(DelayLine, writeIdx) == 44 &&
                  offsetof(DelayLine, readIdx) == 48);
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(&at[k].seconds, _mm256_castps256_ps128(w[k]));
        _mm_storeu_ps(&at[k + 4].seconds, _mm256_extractf128_ps(w[k], 1));
    }
    for (int k = 0; k < 8; ++k)
        at[k].readIdx = kept.readIdx[k];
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
