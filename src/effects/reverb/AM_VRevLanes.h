#pragma once
// Eight delay lines side by side, one per AVX2 lane, for the eight-lane comb and ring reverbs:
// the words of each line and of its block tap that the frame loop works on, gathered after the
// block set-up and handed back to the line records at the end of the call. Render thread only;
// the AVX2 routines run on processors with AVX2 alone.
#include <immintrin.h>

#include <cstdint>

#include "effects/dsp/AM_FxDsp.h"
#include "effects/dsp/AM_FxDspLanes.h"

#define VEXA_AVX2 __attribute__((target("avx2,no-fma")))

namespace AM_VRevLanes {

using Lanes8 = AM_FxDsp::DelayLanes8;

// Line numbers first .. first + 7 (and their taps) into lanes 0..7; base is the memory block
// that holds the rings.
void packLanes8(Lanes8& s, const AM_FxDsp::DelayLine* lines, const AM_FxDsp::DelayTap* taps, int32_t first,
                const float* base);
// After a frame loop (the positions and the fade advanced into the lanes): the working words
// back into the lines and taps.
void unpackLanes8(const Lanes8& s, AM_FxDsp::DelayLine* lines, AM_FxDsp::DelayTap* taps, int32_t first);

// The eight-lane routines' lines kept side by side between calls (see
// AM_VRev::ReplicaState::lanesHold): lines[first .. first + 7] into kept, the ring offsets
// from base.
using LineWords8 = AM_FxDsp::LineWords8;
void packLines8(LineWords8& kept, const AM_FxDsp::DelayLine* lines, int32_t first, const float* base);

// AM_FxDsp::setDelaysFromTime8 without a reset, for eight lines whose words kept holds, worked
// out on kept, eight lines at a time: kept ends with the words the lines would end with, and
// the lanes (their offsets too) with what setDelaysFromTime8 leaves in them. Neither the line
// records nor the taps are written. base is the memory block that holds the rings. kept's words
// x1 .. maxDelay are flushed, as packLines8 after a set-up, finishLines8 and this set-up leave
// them: they pass into the lanes as they are.
void setLinesFromTime8(LineWords8& kept, Lanes8& lanes, float factor, const float* ms, float sampleRate,
                       const float* base);

// The block's end for lines whose words kept holds after a set-up (setLinesFromTime8, or
// setDelaysFromTime8 and packLines8), worked out eight lines at a time: kept ends with the
// words that unpackLines8 followed by finishDelayBlock(lines[first + k], tap, invFrames) on
// every lane leave in the lines. Neither the line records nor the taps are written (writeLines8
// makes the records; the taps end with the call). False, with nothing written, when a lane's
// energy is NaN or above FLT_MAX (finishDelayBlock then clears the ring's last writes, line by
// line).
bool finishLines8(const Lanes8& s, LineWords8& kept, float invFrames);

// lines[first .. first + 7] made the lines whose words kept holds (all words but the ring).
void writeLines8(const LineWords8& kept, AM_FxDsp::DelayLine* lines, int32_t first);

// After setLinesFromTime8 and a frame loop: lines[first + k] and taps[first + k] as
// setDelaysFromTime8 followed by unpackLanes8 leave them (the taps' level is not written), for
// finishDelayBlock to end the block line by line.
void unpackLines8(const LineWords8& kept, const Lanes8& s, AM_FxDsp::DelayLine* lines, AM_FxDsp::DelayTap* taps,
                  int32_t first);

// Whether a call of `frames` frames may read and write the eight lines' rings a whole call at
// a time (see AM_FxDsp::readsAheadOfWrites): frames a multiple of 8 up to AM_FxDsp::kCallFrames,
// and AM_FxDsp::readAheadOfWrites true for both read positions of every lane. The AVX2 form
// tests the lanes side by side; the other, lane by lane, is its reference.
bool readsAheadOfWrites8(const Lanes8& s, int32_t frames);
bool readsAheadOfWrites8Reference(const Lanes8& s, int32_t frames);

// Where the call's slots of the eight lines from first[k] on lie when none of them runs
// across its ring's end (where AM_FxDsp::callSpan answers ring + at for every lane), worked
// out side by side: then at[k] = offset[k] + (first[k] & mask[k]) and true; false where any
// span runs across the end (at is then not to be used). frames from 1 to AM_FxDsp::kCallFrames
// (false for fewer), masks below 2^31.
VEXA_AVX2 inline bool spansInRings8(const Lanes8& s, const int32_t (&first)[8], int32_t frames, uint32_t (&at)[8]) {
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.mask));
    const __m256i from = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)), mask);
    const __m256i last = _mm256_add_epi32(from, _mm256_set1_epi32(frames - 1));
    const __m256i fits = _mm256_cmpeq_epi32(_mm256_max_epu32(last, mask), mask);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                        _mm256_add_epi32(from, _mm256_load_si256(reinterpret_cast<const __m256i*>(s.offset))));
    return frames > 0 && _mm256_movemask_epi8(fits) == -1;
}

// Rows (one per line, eight frames each) into columns (one per frame, eight lines each), and
// back the same way.
VEXA_AVX2 inline void transpose8(__m256 (&r)[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

}  // namespace AM_VRevLanes
