/*
 * Moves four delay lines between their records and vector lanes, and carries a whole call's ring
 * samples in and out, four frames per step. packLane follows the block set-up and unpackLane
 * precedes finishDelayBlock. In between, readCall4 and writeCall4 may replace per-frame ring
 * access only when readsAheadOfWrites returns true. Neither advances the positions in the lanes;
 * that stays with the caller.
 */
#include "effects/dsp/AM_FxDspLanes.h"

#include <xmmintrin.h>

namespace AM_FxDsp {

void packLane(DelayLanes4& lanes, const DelayLine& line, const DelayTap& tap, int lane) {
    const int k = lane & 3;
    lanes.writeIdx[k] = line.writeIdx;
    lanes.tapReadIdx[k] = tap.readIdx;
    lanes.readIdx[k] = line.readIdx;
    lanes.mask[k] = line.mask;
    lanes.x1[k] = line.x1;
    lanes.y1[k] = line.y1;
    lanes.coef[k] = line.coef;
    lanes.lastIn[k] = line.lastIn;
    lanes.hp[k] = line.hp;
    lanes.gain[k] = line.gain;
    lanes.tapX1[k] = tap.x1;
    lanes.tapY1[k] = tap.y1;
    lanes.tapCoef[k] = tap.coef;
    lanes.tapGain[k] = tap.gain;
    lanes.tapEnergy[k] = tap.energy;
    lanes.tapFade[k] = tap.fade;
    lanes.buffer[k] = line.buffer;
}

// Level, delay and seconds never enter the lanes, so line must be the record that was packed; its
// mask and buffer stay as they are.
void unpackLane(const DelayLanes4& lanes, DelayLine& line, DelayTap& tap, int lane) {
    const int k = lane & 3;
    line.writeIdx = lanes.writeIdx[k];
    tap.readIdx = lanes.tapReadIdx[k];
    line.readIdx = lanes.readIdx[k];
    line.x1 = lanes.x1[k];
    line.y1 = lanes.y1[k];
    line.coef = lanes.coef[k];
    line.lastIn = lanes.lastIn[k];
    line.hp = lanes.hp[k];
    line.gain = lanes.gain[k];
    tap.x1 = lanes.tapX1[k];
    tap.y1 = lanes.tapY1[k];
    tap.coef = lanes.tapCoef[k];
    tap.gain = lanes.tapGain[k];
    tap.energy = lanes.tapEnergy[k];
    tap.fade = lanes.tapFade[k];
}

// With 64 frames, write position 100 and read position 60, the lag of 40 fails: frame 40 would
// read the slot written at frame 0.
bool readsAheadOfWrites(const DelayLanes4& L, int32_t frames) {
    if (frames <= 0 || frames > kCallFrames || frames % 4 != 0)
        return false;
    for (int k = 0; k < 4; ++k)
        if (!readAheadOfWrites(L.mask[k], L.writeIdx[k], L.readIdx[k], frames) ||
            !readAheadOfWrites(L.mask[k], L.writeIdx[k], L.tapReadIdx[k], frames))
            return false;
    return true;
}

// A 1024-sample ring read from 1000 for 64 frames crosses its end, so that lane reads from its
// spill copy.
void readCall4(const DelayLanes4& L, const int32_t (&first)[4], int32_t frames, __m128* columns) {
    alignas(16) float spill[4][kCallFrames];
    const float* span[4];
    for (int k = 0; k < 4; ++k)
        span[k] = callSpan(L.buffer[k], L.mask[k], first[k], frames, spill[k], true);
    for (int32_t j = 0; j < frames; j += 4) {
        __m128 r0 = _mm_loadu_ps(span[0] + j), r1 = _mm_loadu_ps(span[1] + j), r2 = _mm_loadu_ps(span[2] + j),
               r3 = _mm_loadu_ps(span[3] + j);
        // Turns four frames of each lane into one vector per frame, lane k in element k.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        columns[j] = r0;
        columns[j + 1] = r1;
        columns[j + 2] = r2;
        columns[j + 3] = r3;
    }
}

void writeCall4(const DelayLanes4& L, int32_t frames, const __m128* columns) {
    alignas(16) float spill[4][kCallFrames];
    float* span[4];
    for (int k = 0; k < 4; ++k)
        span[k] = callSpan(L.buffer[k], L.mask[k], L.writeIdx[k], frames, spill[k], false);
    for (int32_t j = 0; j < frames; j += 4) {
        __m128 r0 = columns[j], r1 = columns[j + 1], r2 = columns[j + 2], r3 = columns[j + 3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(span[0] + j, r0);
        _mm_storeu_ps(span[1] + j, r1);
        _mm_storeu_ps(span[2] + j, r2);
        _mm_storeu_ps(span[3] + j, r3);
    }
    // Only spans that crossed the ring's end were written to spill; the others already lie in the
    // ring.
    for (int k = 0; k < 4; ++k)
        if (span[k] == spill[k])
            spillOut(L.buffer[k], L.mask[k], L.writeIdx[k], frames, spill[k]);
}

}  // namespace AM_FxDsp
