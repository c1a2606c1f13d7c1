#pragma once
// Four delay lines side by side, one per vector lane, for render routines that run groups of
// four lines in SSE2: the per-frame working values of each line and of its block tap are
// gathered into the lanes before the frame loop and copied back before finishDelayBlock. The
// vector steps compute exactly what readTap and writeLine compute for each lane; the scalar
// routines beside them do the same lane by lane, for processors without SSE2.
//
// Same thread rules as the single line: the render thread of the effects grid, no locks, no
// allocation. The block is 16-byte aligned; keep it on the stack or in aligned state memory.
#include <emmintrin.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "effects/dsp/AM_FxDsp.h"

namespace AM_FxDsp {

struct alignas(16) DelayLanes4 {
    int32_t writeIdx[4];    // line
    int32_t tapReadIdx[4];  // tap
    int32_t readIdx[4];     // line (old position)
    uint32_t mask[4];
    float x1[4], y1[4], coef[4], lastIn[4], hp[4], gain[4];  // line
    float tapX1[4], tapY1[4], tapCoef[4], tapGain[4], tapEnergy[4], tapFade[4];
    float* buffer[4];
};

// Eight lines side by side, one per AVX2 lane, for the routines that run eight lines in one
// vector (the eight-lane reverbs): offset is the ring's start in floats from the memory block
// that holds every ring.
struct DelayLanes8 {
    alignas(32) float x1[8], y1[8], tapX1[8], tapY1[8], lastIn[8], hp[8], tapEnergy[8];
    alignas(32) int32_t readIdx[8], tapReadIdx[8], writeIdx[8], mask[8], offset[8];
    alignas(32) float coef[8], tapCoef[8], gain[8], tapGain[8], fade[8];
};

// The words of eight line records side by side (line k in lane k), all but the ring pointer,
// whose place offset takes: the ring's start in floats from the memory block that holds every
// ring. The eight-lane reverbs keep their lines so between calls (in state memory, which is
// only 16-byte aligned), so that a call's set-up and end work on them in lanes.
struct LineWords8 {
    float x1[8], y1[8], lastIn[8], hp[8], coef[8], gain[8], level[8], delay[8], seconds[8], maxDelay[8],
        minDelay[8];
    int32_t writeIdx[8], readIdx[8], mask[8], offset[8];
};

// The same for four lines, ring pointers included: the chorus keeps its lines so between calls.
struct LineWords4 {
    float x1[4], y1[4], lastIn[4], hp[4], coef[4], gain[4], level[4], delay[4], seconds[4], maxDelay[4],
        minDelay[4];
    int32_t writeIdx[4], readIdx[4];
    uint32_t mask[4];
    float* buffer[4];
};

// Line and tap (after the block set-up) into lane 0..7, all but the ring offset.
inline void packLane8(DelayLanes8& lanes, const DelayLine& line, const DelayTap& tap, int lane) {
    const int k = lane & 7;
    lanes.readIdx[k] = line.readIdx;
    lanes.tapReadIdx[k] = tap.readIdx;
    lanes.writeIdx[k] = line.writeIdx;
    lanes.mask[k] = static_cast<int32_t>(line.mask);
    lanes.coef[k] = line.coef;
    lanes.tapCoef[k] = tap.coef;
    lanes.gain[k] = line.gain;
    lanes.tapGain[k] = tap.gain;
    lanes.x1[k] = line.x1;
    lanes.y1[k] = line.y1;
    lanes.tapX1[k] = tap.x1;
    lanes.tapY1[k] = tap.y1;
    lanes.lastIn[k] = line.lastIn;
    lanes.hp[k] = line.hp;
    lanes.tapEnergy[k] = tap.energy;
    lanes.fade[k] = tap.fade;
}

// setDelaysFromTime on eight lines and their taps that then run in eight lanes, also leaving
// lane k with the words of line k and tap k after the set-up (what packLane8 gathers from
// them), but the ring offsets, which the caller fills in. Without
// a reset the words go from the set-up's vectors straight into the lanes.
void setDelaysFromTime8(DelayLine* lines, DelayTap* taps, DelayLanes8& lanes, float factor, const float* ms,
                        float sampleRate, int reset, Encoding encoding);

// Copies line and tap (after the block set-up) into lane 0..3, and back after the frame loop.
// The routines of this header are inline, so that they run in the encoding of the routine that
// calls them and with its lane numbers known.
inline void packLane(DelayLanes4& lanes, const DelayLine& line, const DelayTap& tap, int lane) {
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

inline void unpackLane(const DelayLanes4& lanes, DelayLine& line, DelayTap& tap, int lane) {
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

// flushDenormal on four words at once. The exponent field plus one (at its lowest bit) is above
// that bit, as a signed word, exactly for fields 1 to 254: field 0 gives the bit itself and
// field 255 overflows into the sign.
inline __m128 flushDenormals4(__m128 v) {
    const __m128i lowestBit = _mm_set1_epi32(0x00800000);
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7F800000));
    const __m128i normal = _mm_cmpgt_epi32(_mm_add_epi32(exponent, lowestBit), lowestBit);
    return _mm_and_ps(_mm_castsi128_ps(normal), v);
}

// finishDelayBlock's level follower on four lanes: the block's RMS (the square root taken in
// double and rounded), then the step from the flushed level towards it.
inline __m128 followedLevel4(__m128 energy, __m128 level, float invFrames) {
    // std::max(0.0f, x) and maxps(x, 0) both give x only where x > 0, else +0.
    const __m128 meanSquare = _mm_max_ps(_mm_mul_ps(energy, _mm_set1_ps(invFrames)), _mm_setzero_ps());
    const __m128 rms = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sqrt_pd(_mm_cvtps_pd(meanSquare))),
                                     _mm_cvtpd_ps(_mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(meanSquare, meanSquare)))));
    const __m128 newLevel =
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(rms, level), _mm_set1_ps(0.01f)), level), _mm_set1_ps(0.999f));
    return newLevel;
}

// unpackLane(lanes, lines[k], tap, k) followed by finishDelayBlock(lines[k], tap, invFrames)
// for the lanes k < count (1 to 4), worked out four lines at a time: the lines end with the
// words those leave them with; the taps are not written (they end with the call). The lines'
// words 7..9 (delay, seconds, maxDelay), which the set-up flushed and no frame loop changes, are
// left as they are. False, with nothing written, when a lane's energy is NaN or above FLT_MAX
// (finishDelayBlock then clears the ring's last writes, line by line). Inline, so that it runs in
// the encoding of the routine that calls it.
static_assert(offsetof(DelayLine, y1) == 4 && offsetof(DelayLine, lastIn) == 8 && offsetof(DelayLine, hp) == 12 &&
              offsetof(DelayLine, coef) == 16 && offsetof(DelayLine, gain) == 20 && offsetof(DelayLine, level) == 24 &&
              offsetof(DelayLine, delay) == 28);
inline bool finishLines4(const DelayLanes4& L, DelayLine* lines, int count, float invFrames) {
    const __m128 energy = _mm_load_ps(L.tapEnergy);
    const int used = (1 << count) - 1;
    if ((_mm_movemask_ps(_mm_cmple_ps(energy, _mm_set1_ps(FLT_MAX))) & used) != used)
        return false;
    const auto word = [&](int k, auto member) { return k < count ? lines[k].*member : 0.0f; };
    const __m128 level = flushDenormals4(
        _mm_setr_ps(word(0, &DelayLine::level), word(1, &DelayLine::level), word(2, &DelayLine::level),
                    word(3, &DelayLine::level)));
    const __m128 newLevel = followedLevel4(energy, level, invFrames);
    // Words 0..3 (x1 y1 lastIn hp) and 4..7 (coef gain level delay) of each line.
    __m128 a = flushDenormals4(_mm_load_ps(L.tapX1)), b = flushDenormals4(_mm_load_ps(L.tapY1)),
           c = flushDenormals4(_mm_load_ps(L.lastIn)), d = flushDenormals4(_mm_load_ps(L.hp));
    _MM_TRANSPOSE4_PS(a, b, c, d);
    __m128 e = flushDenormals4(_mm_load_ps(L.tapCoef)), f = flushDenormals4(_mm_load_ps(L.tapGain)),
           g = flushDenormals4(newLevel),
           h = _mm_setr_ps(word(0, &DelayLine::delay), word(1, &DelayLine::delay), word(2, &DelayLine::delay),
                           word(3, &DelayLine::delay));
    _MM_TRANSPOSE4_PS(e, f, g, h);
    const __m128 low[4] = {a, b, c, d}, high[4] = {e, f, g, h};
    for (int k = 0; k < count; ++k) {
        float* at = reinterpret_cast<float*>(&lines[k]);
        _mm_storeu_ps(at, low[k]);
        _mm_storeu_ps(at + 4, high[k]);
        lines[k].writeIdx = L.writeIdx[k];
        lines[k].readIdx = L.tapReadIdx[k];
    }
    return true;
}

// Per frame, SSE2: readTap on all four lanes (step is the fade step of the block).
inline __m128 readTaps4(DelayLanes4& L, __m128 step) {
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(L.mask));
    const __m128i one = _mm_set1_epi32(1);

    alignas(16) int32_t idx[4];
    __m128i r = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(L.readIdx)), mask);
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), r);
    __m128 x = _mm_setr_ps(L.buffer[0][idx[0]], L.buffer[1][idx[1]], L.buffer[2][idx[2]], L.buffer[3][idx[3]]);
    const __m128 yOld = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x, _mm_load_ps(L.y1)), _mm_load_ps(L.coef)), _mm_load_ps(L.x1));
    _mm_store_ps(L.x1, x);
    _mm_store_ps(L.y1, yOld);
    _mm_store_si128(reinterpret_cast<__m128i*>(L.readIdx), _mm_add_epi32(r, one));

    r = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(L.tapReadIdx)), mask);
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), r);
    x = _mm_setr_ps(L.buffer[0][idx[0]], L.buffer[1][idx[1]], L.buffer[2][idx[2]], L.buffer[3][idx[3]]);
    const __m128 yNew =
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x, _mm_load_ps(L.tapY1)), _mm_load_ps(L.tapCoef)), _mm_load_ps(L.tapX1));
    _mm_store_ps(L.tapX1, x);
    _mm_store_ps(L.tapY1, yNew);
    _mm_store_si128(reinterpret_cast<__m128i*>(L.tapReadIdx), _mm_add_epi32(r, one));

    const __m128 fade = _mm_load_ps(L.tapFade);
    const __m128 result = _mm_add_ps(yOld, _mm_mul_ps(_mm_sub_ps(yNew, yOld), fade));
    _mm_store_ps(L.tapFade, _mm_add_ps(fade, step));
    return result;
}

// Per frame, SSE2: writeLine on all four lanes, value v per lane, high-pass pole R per lane.
inline void writeLines4(DelayLanes4& L, __m128 v, __m128 R) {
    const __m128i w = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(L.writeIdx)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(L.mask)));
    const __m128 h = _mm_add_ps(_mm_mul_ps(_mm_load_ps(L.hp), R), _mm_sub_ps(v, _mm_load_ps(L.lastIn)));
    _mm_store_ps(L.lastIn, v);
    _mm_store_ps(L.hp, h);
    const __m128 gain = _mm_load_ps(L.gain);
    const __m128 g = _mm_add_ps(gain, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(L.tapGain), gain), _mm_load_ps(L.tapFade)));
    alignas(16) float out[4];
    alignas(16) int32_t idx[4];
    _mm_store_ps(out, _mm_mul_ps(g, h));
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), w);
    L.buffer[0][idx[0]] = out[0];
    L.buffer[1][idx[1]] = out[1];
    L.buffer[2][idx[2]] = out[2];
    L.buffer[3][idx[3]] = out[3];
    _mm_store_si128(reinterpret_cast<__m128i*>(L.writeIdx), _mm_add_epi32(w, _mm_set1_epi32(1)));
    _mm_store_ps(L.tapEnergy, _mm_add_ps(_mm_load_ps(L.tapEnergy), _mm_mul_ps(h, h)));
}

// The same four lines through a frame loop of a routine whose rings all lie in one memory block,
// a lane's ring found by its offset from that block's start. What stays fixed through the call
// (coefficients, gains, masks, ring offsets) is taken out of the lanes once, into DelayFixed4,
// and the interpolator, high-pass and energy words into DelayWork4. Within a call every position
// advances by one per frame, so the positions are those of the loop's first frame plus the frame
// number, and every tap's fade is the same (each set-up starts it at 0 and every frame adds the
// call's step), so the loop keeps one fade for all its lines. The steps compute exactly what
// readTaps4 and writeLines4 compute for each lane.
struct DelayFixed4 {
    __m128i readIdx, tapReadIdx, writeIdx;  // at the loop's first frame, not yet masked
    __m128i mask, offset;                   // ring size - 1; ring start in floats from the block
    __m128 coef, tapCoef, gain, gainRamp;
};

// The words of the four lanes that every frame reads and writes (both interpolators, the
// high-pass and the block's energy), held in registers through the frame loop: taken out of the
// lanes before it (workOf) and put back after it (keepWork).
struct DelayWork4 {
    __m128 x1, y1, tapX1, tapY1, lastIn, hp, energy;
};

inline DelayWork4 workOf(const DelayLanes4& L) {
    return {_mm_load_ps(L.x1),     _mm_load_ps(L.y1), _mm_load_ps(L.tapX1),    _mm_load_ps(L.tapY1),
            _mm_load_ps(L.lastIn), _mm_load_ps(L.hp), _mm_load_ps(L.tapEnergy)};
}

inline void keepWork(DelayLanes4& L, const DelayWork4& w) {
    _mm_store_ps(L.x1, w.x1);
    _mm_store_ps(L.y1, w.y1);
    _mm_store_ps(L.tapX1, w.tapX1);
    _mm_store_ps(L.tapY1, w.tapY1);
    _mm_store_ps(L.lastIn, w.lastIn);
    _mm_store_ps(L.hp, w.hp);
    _mm_store_ps(L.tapEnergy, w.energy);
}

inline DelayFixed4 fixedOf(const DelayLanes4& L, const float* base) {
    DelayFixed4 f;
    f.readIdx = _mm_load_si128(reinterpret_cast<const __m128i*>(L.readIdx));
    f.tapReadIdx = _mm_load_si128(reinterpret_cast<const __m128i*>(L.tapReadIdx));
    f.writeIdx = _mm_load_si128(reinterpret_cast<const __m128i*>(L.writeIdx));
    f.mask = _mm_load_si128(reinterpret_cast<const __m128i*>(L.mask));
    f.offset = _mm_setr_epi32(static_cast<int32_t>(L.buffer[0] - base), static_cast<int32_t>(L.buffer[1] - base),
                              static_cast<int32_t>(L.buffer[2] - base), static_cast<int32_t>(L.buffer[3] - base));
    f.coef = _mm_load_ps(L.coef);
    f.tapCoef = _mm_load_ps(L.tapCoef);
    f.gain = _mm_load_ps(L.gain);
    f.gainRamp = _mm_sub_ps(_mm_load_ps(L.tapGain), f.gain);
    return f;
}

// After a loop of `frames` frames (at least one) whose last frame left the fade at `fade`: the
// positions and the fade into the lanes.
inline void finishLanes(DelayLanes4& L, const DelayFixed4& f, int32_t frames, __m128 fade) {
    const __m128i last = _mm_set1_epi32(frames - 1), one = _mm_set1_epi32(1);
    auto after = [&](__m128i first) { return _mm_add_epi32(_mm_and_si128(_mm_add_epi32(first, last), f.mask), one); };
    _mm_store_si128(reinterpret_cast<__m128i*>(L.readIdx), after(f.readIdx));
    _mm_store_si128(reinterpret_cast<__m128i*>(L.tapReadIdx), after(f.tapReadIdx));
    _mm_store_si128(reinterpret_cast<__m128i*>(L.writeIdx), after(f.writeIdx));
    _mm_store_ps(L.tapFade, fade);
}

// The ring positions of four lanes at frame `frame`, from the block's start.
inline void ringPositions4(__m128i first, __m128i frame, const DelayFixed4& f, uint32_t at[4]) {
    _mm_store_si128(reinterpret_cast<__m128i*>(at),
                    _mm_add_epi32(_mm_and_si128(_mm_add_epi32(first, frame), f.mask), f.offset));
}

// readTaps4 from the ring samples at the old (xOld) and the new (xNew) position of each lane;
// fade is the taps' fade before this frame's step.
inline __m128 readTaps4(DelayWork4& w, const DelayFixed4& f, __m128 xOld, __m128 xNew, __m128 fade) {
    const __m128 yOld = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(xOld, w.y1), f.coef), w.x1);
    w.x1 = xOld;
    w.y1 = yOld;
    const __m128 yNew = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(xNew, w.tapY1), f.tapCoef), w.tapX1);
    w.tapX1 = xNew;
    w.tapY1 = yNew;
    return _mm_add_ps(yOld, _mm_mul_ps(_mm_sub_ps(yNew, yOld), fade));
}

// readTaps4 at frame `frame`; fade is the taps' fade before this frame's step.
inline __m128 readTaps4(DelayWork4& w, const DelayFixed4& f, const float* base, __m128i frame, __m128 fade) {
    alignas(16) uint32_t at[4];
    ringPositions4(f.readIdx, frame, f, at);
    const __m128 xOld = _mm_setr_ps(base[at[0]], base[at[1]], base[at[2]], base[at[3]]);
    ringPositions4(f.tapReadIdx, frame, f, at);
    const __m128 xNew = _mm_setr_ps(base[at[0]], base[at[1]], base[at[2]], base[at[3]]);
    return readTaps4(w, f, xOld, xNew, fade);
}

// What writeLines4 puts into each lane's ring for the value v; fade is the taps' fade after this
// frame's step.
inline __m128 ringValues4(DelayWork4& w, const DelayFixed4& f, __m128 fade, __m128 v, __m128 R) {
    const __m128 h = _mm_add_ps(_mm_mul_ps(w.hp, R), _mm_sub_ps(v, w.lastIn));
    w.lastIn = v;
    w.hp = h;
    w.energy = _mm_add_ps(w.energy, _mm_mul_ps(h, h));
    return _mm_mul_ps(_mm_add_ps(f.gain, _mm_mul_ps(f.gainRamp, fade)), h);
}

// writeLines4 at frame `frame`; fade is the taps' fade after this frame's step.
inline void writeLines4(DelayWork4& w, const DelayFixed4& f, float* base, __m128i frame, __m128 fade, __m128 v,
                        __m128 R) {
    alignas(16) float out[4];
    alignas(16) uint32_t at[4];
    _mm_store_ps(out, ringValues4(w, f, fade, v, R));
    ringPositions4(f.writeIdx, frame, f, at);
    base[at[0]] = out[0];
    base[at[1]] = out[1];
    base[at[2]] = out[2];
    base[at[3]] = out[3];
}

// Whole calls at a time. When every lane's read positions trail its write position by 0 or by
// at least the call's length, no read of the call meets a slot the call has written before it:
// the rings can be read for the whole call before the frame loop (readCall4, handing readTaps4
// the samples) and written after it (ringValues4 collected, then writeCall4), four frames of a
// lane per load or store instead of one slot per lane and frame. Two lanes may hold the same
// line, when they write the same values. Calls of at most kCallFrames frames, a multiple of 4.
inline constexpr int32_t kCallFrames = 64;

// The test for one line of ring size mask + 1, write position w and read position r.
inline bool readAheadOfWrites(uint32_t mask, int32_t w, int32_t r, int32_t frames) {
    const uint32_t lag = (static_cast<uint32_t>(w) - static_cast<uint32_t>(r)) & mask;
    return mask + 1 >= static_cast<uint32_t>(frames) && (lag == 0 || lag >= static_cast<uint32_t>(frames));
}
// Where a call's `frames` slots of a ring from position `first` on lie: in the ring itself, or,
// where they run across its end, in `spill` (copied in when copyIn is set; copied out by
// spillOut after writing).
inline float* callSpan(float* ring, uint32_t mask, int32_t first, int32_t frames, float* spill, bool copyIn) {
    const uint32_t at = static_cast<uint32_t>(first) & mask;
    if (at + static_cast<uint32_t>(frames) <= mask + 1)
        return ring + at;
    if (copyIn)
        for (int32_t t = 0; t < frames; ++t)
            spill[t] = ring[(at + static_cast<uint32_t>(t)) & mask];
    return spill;
}
inline void spillOut(float* ring, uint32_t mask, int32_t first, int32_t frames, const float* spill) {
    const uint32_t at = static_cast<uint32_t>(first) & mask;
    for (int32_t t = 0; t < frames; ++t)
        ring[(at + static_cast<uint32_t>(t)) & mask] = spill[t];
}
// The test for the four lanes, both read positions of each: readsAheadOfWrites tests the lanes
// side by side, readsAheadOfWritesReference lane by lane (the same answer).
inline bool readsAheadOfWritesReference(const DelayLanes4& L, int32_t frames) {
    if (frames <= 0 || frames > kCallFrames || frames % 4 != 0)
        return false;
    for (int k = 0; k < 4; ++k)
        if (!readAheadOfWrites(L.mask[k], L.writeIdx[k], L.readIdx[k], frames) ||
            !readAheadOfWrites(L.mask[k], L.writeIdx[k], L.tapReadIdx[k], frames))
            return false;
    return true;
}
// a < b as unsigned words, four lanes: the signed compare of the words with their top bit flipped.
inline __m128i below4(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    return _mm_cmplt_epi32(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
}
inline bool readsAheadOfWrites(const DelayLanes4& L, int32_t frames) {
    if (frames <= 0 || frames > kCallFrames || frames % 4 != 0)
        return false;
    const auto words = [](const void* at) { return _mm_load_si128(static_cast<const __m128i*>(at)); };
    const __m128i one = _mm_set1_epi32(1), f = _mm_set1_epi32(frames), fewer = _mm_set1_epi32(frames - 1);
    const __m128i mask = words(L.mask), w = words(L.writeIdx);
    // A lag from 1 to frames - 1 meets the call's writes: lag - 1 below frames - 1 (lag 0 wraps
    // to the largest word).
    const auto meets = [&](const int32_t* r) {
        return below4(_mm_sub_epi32(_mm_and_si128(_mm_sub_epi32(w, words(r)), mask), one), fewer);
    };
    const __m128i blocked =
        _mm_or_si128(below4(_mm_add_epi32(mask, one), f), _mm_or_si128(meets(L.readIdx), meets(L.tapReadIdx)));
    return _mm_movemask_epi8(blocked) == 0;
}

// Where the call's slots of the four lanes from first[k] on lie when none of them runs across
// its ring's end (where callSpan answers ring + at for every lane), worked out side by side:
// then at[k] = first[k] & mask[k] and true; false where any span runs across the end (at is
// then not to be used). frames from 1 to kCallFrames (false for fewer), masks below 2^31.
inline bool spansInRings4(const DelayLanes4& L, const int32_t (&first)[4], int32_t frames, uint32_t (&at)[4]) {
    const __m128i bias = _mm_set1_epi32(INT32_MIN);  // unsigned order as signed compares see it
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(L.mask));
    const __m128i from = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)), mask);
    const __m128i last = _mm_add_epi32(from, _mm_set1_epi32(frames - 1));
    const __m128i over = _mm_cmpgt_epi32(_mm_xor_si128(last, bias), _mm_xor_si128(mask, bias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), from);
    return frames > 0 && _mm_movemask_epi8(over) == 0;
}

// The samples at first[lane] + frame of each lane, frame by frame (columns[frame]).
inline void readCall4(const DelayLanes4& L, const int32_t (&first)[4], int32_t frames, __m128* columns) {
    alignas(16) float spill[4][kCallFrames];
    alignas(16) uint32_t at[4];
    const float* span[4];
    if (spansInRings4(L, first, frames, at))
        for (int k = 0; k < 4; ++k)
            span[k] = L.buffer[k] + at[k];
    else
        for (int k = 0; k < 4; ++k)
            span[k] = callSpan(L.buffer[k], L.mask[k], first[k], frames, spill[k], true);
    for (int32_t j = 0; j < frames; j += 4) {
        __m128 r0 = _mm_loadu_ps(span[0] + j), r1 = _mm_loadu_ps(span[1] + j), r2 = _mm_loadu_ps(span[2] + j),
               r3 = _mm_loadu_ps(span[3] + j);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        columns[j] = r0;
        columns[j + 1] = r1;
        columns[j + 2] = r2;
        columns[j + 3] = r3;
    }
}

// columns[frame] into each lane's ring from its write position on.
inline void writeCall4(const DelayLanes4& L, int32_t frames, const __m128* columns) {
    alignas(16) float spill[4][kCallFrames];
    alignas(16) uint32_t at[4];
    float* span[4];
    const bool inside = spansInRings4(L, L.writeIdx, frames, at);
    for (int k = 0; k < 4; ++k)
        span[k] = inside ? L.buffer[k] + at[k] : callSpan(L.buffer[k], L.mask[k], L.writeIdx[k], frames, spill[k], false);
    for (int32_t j = 0; j < frames; j += 4) {
        __m128 r0 = columns[j], r1 = columns[j + 1], r2 = columns[j + 2], r3 = columns[j + 3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(span[0] + j, r0);
        _mm_storeu_ps(span[1] + j, r1);
        _mm_storeu_ps(span[2] + j, r2);
        _mm_storeu_ps(span[3] + j, r3);
    }
    if (!inside)
        for (int k = 0; k < 4; ++k)
            if (span[k] == spill[k])
                spillOut(L.buffer[k], L.mask[k], L.writeIdx[k], frames, spill[k]);
}

// One call's whole-call rings: the samples read before the frame loop and the values written
// after it. `on` says whether this call may take the whole-call form; kFrames is 1 where a
// routine has no vector form, so the arrays cost nothing there.
template <int32_t kFrames = kCallFrames>
struct WholeCall4 {
    bool on = false;
    alignas(16) __m128 oldAt[kFrames], newAt[kFrames], written[kFrames];

    // Reads the call's samples of both read positions when no read meets a slot the call writes.
    void begin(const DelayLanes4& L, int32_t frames) {
        on = readsAheadOfWrites(L, frames);
        if (on) {
            readCall4(L, L.readIdx, frames, oldAt);
            readCall4(L, L.tapReadIdx, frames, newAt);
        }
    }
    void end(const DelayLanes4& L, int32_t frames) const {
        if (on)
            writeCall4(L, frames, written);
    }
};

// The scalar routines beside them: the same arithmetic, one lane at a time.
inline void readTaps4Scalar(DelayLanes4& L, float step, float out[4]) {
    for (int k = 0; k < 4; ++k) {
        int32_t r = L.readIdx[k] & static_cast<int32_t>(L.mask[k]);
        float x = L.buffer[k][r];
        const float yOld = (x - L.y1[k]) * L.coef[k] + L.x1[k];
        L.x1[k] = x;
        L.y1[k] = yOld;
        L.readIdx[k] = r + 1;

        r = L.tapReadIdx[k] & static_cast<int32_t>(L.mask[k]);
        x = L.buffer[k][r];
        L.tapY1[k] = (x - L.tapY1[k]) * L.tapCoef[k] + L.tapX1[k];
        L.tapX1[k] = x;
        L.tapReadIdx[k] = r + 1;

        out[k] = yOld + (L.tapY1[k] - yOld) * L.tapFade[k];
        L.tapFade[k] += step;
    }
}

inline void writeLines4Scalar(DelayLanes4& L, const float v[4], const float R[4]) {
    for (int k = 0; k < 4; ++k) {
        const int32_t w = L.writeIdx[k] & static_cast<int32_t>(L.mask[k]);
        const float h = L.hp[k] * R[k] + (v[k] - L.lastIn[k]);
        L.lastIn[k] = v[k];
        L.hp[k] = h;
        L.buffer[k][w] = (L.gain[k] + (L.tapGain[k] - L.gain[k]) * L.tapFade[k]) * h;
        L.writeIdx[k] = w + 1;
        L.tapEnergy[k] += h * h;
    }
}

// Four lines kept side by side between calls (LineWords4). The routines below are inline, so
// that they run in the encoding of the routine that calls them.
// Every word of a line but its ring into lane k of kept words (LineWords4, LineWords8), and
// back with the words a frame loop changed from its lanes (DelayLanes4, DelayLanes8) and the
// fade given: the line and its tap as the block set-up and the loop leave them.
template <class Words>
inline void packLineWords(Words& kept, const DelayLine& line, int k) {
    kept.x1[k] = line.x1;
    kept.y1[k] = line.y1;
    kept.lastIn[k] = line.lastIn;
    kept.hp[k] = line.hp;
    kept.coef[k] = line.coef;
    kept.gain[k] = line.gain;
    kept.level[k] = line.level;
    kept.delay[k] = line.delay;
    kept.seconds[k] = line.seconds;
    kept.maxDelay[k] = line.maxDelay;
    kept.minDelay[k] = line.minDelay;
    kept.writeIdx[k] = line.writeIdx;
    kept.readIdx[k] = line.readIdx;
    kept.mask[k] = static_cast<decltype(+kept.mask[k])>(line.mask);
}
template <class Words, class Lanes>
inline void unpackLineWords(const Words& kept, const Lanes& s, float fade, DelayLine& line, DelayTap& tap, int k) {
    line.x1 = s.x1[k];
    line.y1 = s.y1[k];
    line.lastIn = s.lastIn[k];
    line.hp = s.hp[k];
    line.coef = kept.coef[k];
    line.gain = kept.gain[k];
    line.level = kept.level[k];
    line.delay = kept.delay[k];
    line.seconds = kept.seconds[k];
    line.maxDelay = kept.maxDelay[k];
    line.minDelay = kept.minDelay[k];
    line.writeIdx = s.writeIdx[k];
    line.readIdx = s.readIdx[k];
    line.mask = static_cast<uint32_t>(kept.mask[k]);
    tap.x1 = s.tapX1[k];
    tap.y1 = s.tapY1[k];
    tap.coef = s.tapCoef[k];
    tap.fade = fade;
    tap.energy = s.tapEnergy[k];
    tap.gain = s.tapGain[k];
    tap.readIdx = s.tapReadIdx[k];
}

// Lane k from line k % count: with count 2, lanes 2 and 3 hold lines 0 and 1 again (the
// delay's "stereo 2", which runs its two lines twice over).
inline void packLines4(LineWords4& kept, const DelayLine* lines, int count = 4) {
    for (int k = 0; k < 4; ++k) {
        packLineWords(kept, lines[k % count], k);
        kept.buffer[k] = lines[k % count].buffer;
    }
}

// The arithmetic of setDelayFromTime's placing on four lanes: the request in seconds (s, from
// ms * 0.001 * factor, at least 0.0001), whether it is the one the line has (same), the length
// in the line's range and at least min(2.5, maxDelay), d (the length - 0.3), the new read
// position r behind the write position, and its allpass coefficient c.
struct Placed4 {
    __m128 s, same, d, c;
    __m128i r;
};

inline __m128 select4(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

inline Placed4 placeFour(__m128 request, __m128 seconds, __m128 minDelay, __m128 maxDelay, __m128i writeIdx,
                         __m128i mask, float sampleRate) {
    Placed4 p;
    p.s = select4(_mm_cmpge_ps(request, _mm_set1_ps(0.0001f)), request, _mm_set1_ps(0.0001f));
    p.same = _mm_cmpeq_ps(p.s, seconds);
    __m128 D = _mm_mul_ps(_mm_set1_ps(sampleRate), p.s);
    D = select4(_mm_cmpge_ps(D, minDelay), D, minDelay);
    D = select4(_mm_cmpgt_ps(D, maxDelay), maxDelay, D);
    const __m128 shortest = select4(_mm_cmplt_ps(maxDelay, _mm_set1_ps(2.5f)), maxDelay, _mm_set1_ps(2.5f));
    D = select4(_mm_cmplt_ps(D, shortest), shortest, D);
    p.d = _mm_sub_ps(D, _mm_set1_ps(0.3f));
    const __m128i back = _mm_sub_epi32(_mm_cvttps_epi32(p.d), _mm_set1_epi32(1));
    p.r = _mm_and_si128(_mm_sub_epi32(writeIdx, back), mask);
    const __m128 delta = _mm_sub_ps(_mm_sub_ps(p.d, _mm_cvtepi32_ps(back)), _mm_set1_ps(0.7f));
    const __m128 one = _mm_set1_ps(1.0f);
    p.c = _mm_div_ps(_mm_sub_ps(one, delta), _mm_add_ps(one, delta));
    return p;
}

// primeTap on four new read positions side by side: the interpolators of the lanes set in
// `changed` primed over the ten ring samples before position r (lane k's ring and mask from
// ring(k)) with coefficients c, into x and y. A lane whose length holds reads silence, and its
// answer is not to be used. The samples come four, four and two of a lane per load.
template <class Ring>
inline void primeFour(Ring ring, __m128i r, __m128i mask, int changed, __m128 c, __m128& x, __m128& y) {
    alignas(16) uint32_t begin[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(begin), _mm_and_si128(_mm_sub_epi32(r, _mm_set1_epi32(10)), mask));
    alignas(16) float wrapped[4][10];
    static const float kSilence[10] = {};
    const float* from[4];
    for (int k = 0; k < 4; ++k) {
        const auto [buffer, m] = ring(k);
        from[k] = buffer + begin[k];
        if ((changed >> k & 1) == 0) {
            from[k] = kSilence;
        } else if (begin[k] + 10 > m + 1) {
            for (uint32_t t = 0; t < 10; ++t)
                wrapped[k][t] = buffer[(begin[k] + t) & m];
            from[k] = wrapped[k];
        }
    }
    __m128 xs[10];
    for (int first = 0; first < 8; first += 4) {
        __m128 a = _mm_loadu_ps(from[0] + first), b = _mm_loadu_ps(from[1] + first), e = _mm_loadu_ps(from[2] + first),
               f = _mm_loadu_ps(from[3] + first);
        _MM_TRANSPOSE4_PS(a, b, e, f);
        xs[first] = a, xs[first + 1] = b, xs[first + 2] = e, xs[first + 3] = f;
    }
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 ab = _mm_unpacklo_ps(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(from[0] + 8)),
                                          _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(from[1] + 8)));
        const __m128 ef = _mm_unpacklo_ps(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(from[2] + 8)),
                                          _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(from[3] + 8)));
        xs[8] = _mm_movelh_ps(ab, ef);
        xs[9] = _mm_movehl_ps(ef, ab);
    }
    x = xs[1];
    y = xs[0];
    for (int k = 2; k < 10; ++k) {
        y = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(xs[k], y), c), x);
        x = xs[k];
    }
}

// setDelaysFromTime without a reset on four lines whose words kept holds, lane k to ms[k] *
// 0.001 * factors[k] seconds: the same operations in the same order, worked out on kept. kept
// ends with the words the lines would end with, and lanes with what packLane gathers from the
// lines and their taps after that set-up. Neither the line records nor the taps are written.
// kept's words x1 .. maxDelay are flushed, as packLines4 after a set-up, finishLines4 and this
// set-up leave them: they pass into the lanes as they are.
[[gnu::always_inline]] inline void setLinesFromTime4(LineWords4& kept, DelayLanes4& lanes, __m128 factors, __m128 ms,
                                                     float sampleRate) {
    const auto select = select4;
    const __m128 x1 = _mm_loadu_ps(kept.x1), y1 = _mm_loadu_ps(kept.y1), coef = _mm_loadu_ps(kept.coef),
                 level = _mm_loadu_ps(kept.level), seconds = _mm_loadu_ps(kept.seconds),
                 maxDelay = _mm_loadu_ps(kept.maxDelay), minDelay = _mm_loadu_ps(kept.minDelay);
    const __m128i writeIdx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept.writeIdx)),
                  readIdx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept.readIdx)),
                  mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept.mask));

    const Placed4 p = placeFour(_mm_mul_ps(_mm_mul_ps(ms, _mm_set1_ps(0.001f)), factors), seconds, minDelay, maxDelay,
                                writeIdx, mask, sampleRate);
    const __m128 s = p.s, same = p.same, d = p.d, c = p.c, one = _mm_set1_ps(1.0f);
    const __m128i r = p.r;

    // Where every length holds, no lane takes the primed words.
    __m128 x = _mm_setzero_ps(), y = _mm_setzero_ps();
    if (const int changed = ~_mm_movemask_ps(same) & 0xF; changed != 0)
        primeFour([&](int k) { return std::pair{kept.buffer[k], kept.mask[k]}; }, r, mask, changed, c, x, y);

    // The taps: the primed new position, or the line's old one where the length holds.
    _mm_store_ps(lanes.tapX1, flushDenormals4(select(same, x1, x)));
    _mm_store_ps(lanes.tapY1, flushDenormals4(select(same, y1, y)));
    _mm_store_ps(lanes.tapCoef, flushDenormals4(select(same, coef, c)));
    _mm_store_ps(lanes.tapFade, _mm_setzero_ps());
    _mm_store_ps(lanes.tapEnergy, _mm_setzero_ps());
    _mm_store_ps(lanes.tapGain, select(_mm_cmpgt_ps(level, one), _mm_div_ps(one, level), one));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.tapReadIdx),
                    _mm_castps_si128(select(same, _mm_castsi128_ps(readIdx), _mm_castsi128_ps(r))));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.writeIdx), writeIdx);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.readIdx), readIdx);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.mask), mask);
    for (int k = 0; k < 4; ++k)
        lanes.buffer[k] = kept.buffer[k];

    // The lines: the new length where it changed, then words 0..9 flushed. kept holds those
    // words flushed already (see above), so only the new lengths need flushing.
    _mm_store_ps(lanes.x1, x1);
    _mm_store_ps(lanes.y1, y1);
    _mm_store_ps(lanes.lastIn, _mm_loadu_ps(kept.lastIn));
    _mm_store_ps(lanes.hp, _mm_loadu_ps(kept.hp));
    _mm_store_ps(lanes.coef, coef);
    _mm_store_ps(lanes.gain, _mm_loadu_ps(kept.gain));
    _mm_storeu_ps(kept.delay, flushDenormals4(select(same, _mm_loadu_ps(kept.delay), d)));
    _mm_storeu_ps(kept.seconds, flushDenormals4(select(same, seconds, s)));
}
// The same with one factor for all lanes.
[[gnu::always_inline]] inline void setLinesFromTime4(LineWords4& kept, DelayLanes4& lanes, float factor, const float* ms,
                                                     float sampleRate) {
    setLinesFromTime4(kept, lanes, _mm_set1_ps(factor), _mm_loadu_ps(ms), sampleRate);
}

// finishLines4 for four lines whose words kept holds after a set-up (setLinesFromTime4, or
// setDelaysFromTime and packLines4): the line records and kept both end with the words that
// unpackLines4 followed by finishDelayBlock on each line leave in the lines. False, with
// nothing written, as there. Only the records lines[0 .. count - 1] are written (lanes packed
// with a count of 2 hold lines 0 and 1 twice).
inline bool finishLines4(const DelayLanes4& L, LineWords4& kept, DelayLine* lines, float invFrames, int count = 4) {
    const __m128 energy = _mm_load_ps(L.tapEnergy);
    if (_mm_movemask_ps(_mm_cmple_ps(energy, _mm_set1_ps(FLT_MAX))) != 0xF)
        return false;
    const __m128 level = _mm_loadu_ps(kept.level);  // flushed, as every set-up leaves it
    const __m128 newLevel = followedLevel4(energy, level, invFrames);
    // Words 0..3 (x1 y1 lastIn hp), 4..7 (coef gain level delay) and 8..11 (seconds maxDelay
    // minDelay writeIdx) of each line.
    __m128 a = flushDenormals4(_mm_load_ps(L.tapX1)), b = flushDenormals4(_mm_load_ps(L.tapY1)),
           c = flushDenormals4(_mm_load_ps(L.lastIn)), d = flushDenormals4(_mm_load_ps(L.hp));
    __m128 e = flushDenormals4(_mm_load_ps(L.tapCoef)), f = flushDenormals4(_mm_load_ps(L.tapGain)),
           g = flushDenormals4(newLevel), h = _mm_loadu_ps(kept.delay);
    const __m128i writeIdx = _mm_load_si128(reinterpret_cast<const __m128i*>(L.writeIdx));
    const __m128i readIdx = _mm_load_si128(reinterpret_cast<const __m128i*>(L.tapReadIdx));
    _mm_storeu_ps(kept.x1, a);
    _mm_storeu_ps(kept.y1, b);
    _mm_storeu_ps(kept.lastIn, c);
    _mm_storeu_ps(kept.hp, d);
    _mm_storeu_ps(kept.coef, e);
    _mm_storeu_ps(kept.gain, f);
    _mm_storeu_ps(kept.level, g);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(kept.writeIdx), writeIdx);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(kept.readIdx), readIdx);
    __m128 i = _mm_loadu_ps(kept.seconds), j = _mm_loadu_ps(kept.maxDelay), k = _mm_loadu_ps(kept.minDelay),
           l = _mm_castsi128_ps(writeIdx);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _MM_TRANSPOSE4_PS(e, f, g, h);
    _MM_TRANSPOSE4_PS(i, j, k, l);
    static_assert(offsetof(DelayLine, seconds) == 32 && offsetof(DelayLine, writeIdx) == 44);
    const __m128 low[4] = {a, b, c, d}, middle[4] = {e, f, g, h}, high[4] = {i, j, k, l};
    for (int n = 0; n < count; ++n) {
        float* at = reinterpret_cast<float*>(&lines[n]);
        _mm_storeu_ps(at, low[n]);
        _mm_storeu_ps(at + 4, middle[n]);
        _mm_storeu_ps(at + 8, high[n]);
        lines[n].readIdx = L.tapReadIdx[n];
    }
    return true;
}

// After setLinesFromTime4 and a frame loop: the lines and taps as setDelaysFromTime followed by
// unpackLane leave them (the taps' level is not written), for finishDelayBlock line by line;
// lines and taps 0 .. count - 1 only.
inline void unpackLines4(const LineWords4& kept, const DelayLanes4& L, DelayLine* lines, DelayTap* taps,
                         int count = 4) {
    for (int k = 0; k < count; ++k) {
        unpackLineWords(kept, L, L.tapFade[k], lines[k], taps[k], k);
        lines[k].buffer = kept.buffer[k];
    }
}

}  // namespace AM_FxDsp
