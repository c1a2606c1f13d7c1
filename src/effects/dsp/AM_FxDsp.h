#pragma once
// The small DSP blocks that the chorus, the four-tap delay and the reverb are built from: a
// modulated delay line read through a per-block tap (allpass-interpolated, crossfaded from the
// old read position to the new one, with a DC-blocking high-pass and an automatic gain control
// on what is written), a stereo biquad with shelf and low-pass makers tuned in semitones, the
// fast pitch-to-frequency curve and the denormal flush.
//
// Everything runs on the thread that renders the effects grid: the block set-up functions once
// per render call (at most 64 frames), the inline per-sample steps once per frame. Nothing here
// locks or allocates; each call touches only the records and the ring it is given. The records
// are plain data that live in the owning module's per-replica state; the owner also allocates
// the rings (one tracked allocation for all its lines) and frees them.
//
// Calling order within one render call, for every line:
//   setDelayFromTime / setDelaysFromTime / setDelayFromPitch   once, before the frame loop;
//   readTap ... (own processing) ... writeLine   per frame;
//   finishDelayBlock                       once, after the last frame, with 1/frames.
#include <bit>
#include <cstdint>
#include <span>

namespace AM_FxDsp {

// A delay line. Words 0..9 are floats and are flushed at every block boundary.
struct DelayLine {
    float x1 = 0;        // last ring sample read at the old position (interpolator input memory)
    float y1 = 0;        // last interpolator output at the old position
    float lastIn = 0;    // last value handed to writeLine (high-pass input memory)
    float hp = 0;        // last high-pass output
    float coef = 0;      // allpass coefficient of the old position
    float gain = 0;      // normalising gain in force at the start of the block
    float level = 0;     // level follower of the RMS of what is written
    float delay = 0;     // current delay in samples minus 0.3
    float seconds = 0;   // the delay last requested, in seconds
    float maxDelay = 0;  // ring size - 3
    float minDelay = 0;  // 2.0
    int32_t writeIdx = 0;  // next write position, masked before each use
    int32_t readIdx = 0;   // read position of the old tap, masked before each use
    uint32_t mask = 0;     // ring size - 1 (the size is a power of two)
    float* buffer = nullptr;
};

// The new read position of one render call; a local of the call, folded back into its line by
// finishDelayBlock. Words 0..5 are flushed by the set-up.
struct DelayTap {
    float x1 = 0;      // interpolator input memory of the new position
    float y1 = 0;      // interpolator output memory of the new position
    float coef = 0;    // allpass coefficient of the new position
    float fade = 0;    // crossfade old -> new: 0 at block start, + 1/frames per frame
    float energy = 0;  // sum of squares of the high-passed values written in this block
    float level = 0;   // RMS of the block
    float gain = 1;    // normalising gain target of this block
    int32_t readIdx = 0;
};

// A stereo biquad in transposed direct form II; coefficients are already divided by a0.
struct Biquad {
    float s1L = 0, s2L = 0;
    float s1R = 0, s2R = 0;
    float step[5] = {0, 0, 0, 0, 0};  // per-sample decrements of b0, b1, b2, a1, a2
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Rings must be a power of two of this many floats at least (and at most kMaxRingSize, where a
// sample position is still exact as a float).
inline constexpr uint32_t kMinRingSize = 8;
inline constexpr uint32_t kMaxRingSize = 1u << 24;

// Sets a line up on its ring: every word zero, then maxDelay = size - 3, minDelay = 2, the mask
// and the buffer; the ring is cleared. A ring whose size is not a power of two between
// kMinRingSize and kMaxRingSize is refused with a log line and leaves the line without a buffer.
// Called by the owner's prepare, never by a render routine.
bool initDelayLine(DelayLine& line, std::span<float> ring);

// Replaces a float whose exponent field is 0 or 255 (zero, denormal, infinity, NaN) by +0.
inline float flushDenormal(float value) {
    const uint32_t exponent = std::bit_cast<uint32_t>(value) & 0x7F800000u;
    return (exponent == 0 || exponent == 0x7F800000u) ? 0.0f : value;
}

// 110 * 2^((pitch - 69) / 12) Hz through a cubic for 2^f; 69 gives 110 Hz, 81 gives 220 Hz.
// The octave is clamped to +-120 around 69 (so the result is always a finite normal float) and
// a NaN pitch counts as 69.
float pitchToHz(float pitch);

// Sets the line's delay to ms * 0.001 * factor seconds (at least 0.0001 s) and fills the tap.
// The length in samples is kept between 2.5 and ring size - 3; the read sits one sample less far
// back than the length. reset is the owner's reset request: non-zero re-initialises the line and
// clears the near part of its ring (kResetOnEmptyRing: re-initialises it alone, the owner
// knowing that the ring holds only +0).
void setDelayFromTime(DelayLine& line, DelayTap& tap, float factor, float ms, float sampleRate, int reset);
constexpr int kResetOnEmptyRing = 2;
// The reset to hand the set-ups: kResetOnEmptyRing for a reset over rings known to hold only +0.
constexpr int resetOver(int reset, bool ringsEmpty) { return reset != 0 && ringsEmpty ? kResetOnEmptyRing : reset; }
// The instruction encoding a grouped routine runs in: SSE2, or the same operations in AVX (VEX)
// encoding, which takes fewer instructions; kAVX only where the processor has AVX
// (AM_Platform::cpuFeatures().avx). Both give the same words.
enum class Encoding { kSSE2, kAVX };

// setDelayFromTime on lines[k] and taps[k] for k < count, line k to ms[k] * 0.001 * factor
// seconds: the same words as calling it on each line in turn, worked out for four lines at a
// time in SSE2 lanes (placing, priming and flushing side by side).
void setDelaysFromTime(DelayLine* lines, DelayTap* taps, int count, float factor, const float* ms, float sampleRate,
                       int reset, Encoding encoding = Encoding::kSSE2);
// The same with a factor of its own for each line, line k to ms[k] * 0.001 * factors[k] seconds.
void setDelaysFromTime(DelayLine* lines, DelayTap* taps, int count, const float* factors, const float* ms,
                       float sampleRate, int reset, Encoding encoding = Encoding::kSSE2);
// The same with the delay set to periods / pitchToHz(pitch) seconds (no lower bound in seconds,
// 2 samples at least); reads one sample further back than setDelayFromTime for the same length.
void setDelayFromPitch(DelayLine& line, DelayTap& tap, float periods, float pitch, float sampleRate, int reset);

// Per frame: the delayed sample, read at the old and the new position through first-order
// allpass interpolators and crossfaded by the tap's fade, which then advances by step.
inline float readTap(DelayLine& line, DelayTap& tap, float step) {
    line.readIdx &= static_cast<int32_t>(line.mask);
    float x = line.buffer[line.readIdx];
    const float yOld = (x - line.y1) * line.coef + line.x1;
    line.x1 = x;
    line.y1 = yOld;
    line.readIdx += 1;

    const int32_t r = tap.readIdx & static_cast<int32_t>(line.mask);
    x = line.buffer[r];
    tap.y1 = (x - tap.y1) * tap.coef + tap.x1;
    tap.x1 = x;
    tap.readIdx = r + 1;

    const float result = yOld + (tap.y1 - yOld) * tap.fade;
    tap.fade += step;
    return result;
}

// Per frame, after the frame's readTap: high-passes value with pole R, scales it by the gain
// ramp of the block and writes it into the ring; counts its energy for the level follower.
inline void writeLine(DelayLine& line, DelayTap& tap, float value, float R) {
    line.writeIdx &= static_cast<int32_t>(line.mask);
    const float h = line.hp * R + (value - line.lastIn);
    line.lastIn = value;
    line.hp = h;
    line.buffer[line.writeIdx] = (line.gain + (tap.gain - line.gain) * tap.fade) * h;
    line.writeIdx += 1;
    tap.energy += h * h;
}

// End of block: the tap becomes the line's old position and the level follower moves towards
// the block's RMS. invFrames is 1/frames of the call.
void finishDelayBlock(DelayLine& line, DelayTap& tap, float invFrames);

// Coefficient makers, run once per render call before the frame loop; each ends in commitBiquad.
// pitch in semitones (through pitchToHz); samplePeriod is 1/sample rate; reset clears the state.
void makeLowShelf(float pitch, float shape, float gainDb, Biquad& bq, float samplePeriod, int reset);
void makeHighShelf(float pitch, float shape, float gainDb, Biquad& bq, float samplePeriod, int reset);
// Two-pole low-pass; q + 0.707 plays the part of 2Q. gainDb is not read (the makers share one
// argument list).
void makeLowPass(float pitch, float q, float gainDb, Biquad& bq, float samplePeriod, int reset);
// Clears the state on reset, zeroes the steps and flushes the state words. Coefficients that are
// not finite make the filter a pass-through with cleared state.
void commitBiquad(Biquad& bq, int reset);
// b0 = 1 and every other word 0: what an EQ switched off uses.
void setPassThrough(Biquad& bq);

// Per frame: filters a stereo pair in place.
inline void filterBiquad(Biquad& bq, float& left, float& right) {
    bq.b0 -= bq.step[0];
    bq.b1 -= bq.step[1];
    bq.b2 -= bq.step[2];
    bq.a1 -= bq.step[3];
    bq.a2 -= bq.step[4];
    const float xL = left, xR = right;
    const float yL = bq.b0 * xL + bq.s1L * 0.99999f;
    const float yR = bq.b0 * xR + bq.s1R * 0.99999f;
    bq.s1L = bq.b1 * xL - bq.a1 * yL + bq.s2L;
    bq.s1R = bq.b1 * xR - bq.a1 * yR + bq.s2R;
    bq.s2L = bq.b2 * xL - bq.a2 * yL;
    bq.s2R = bq.b2 * xR - bq.a2 * yR;
    left = yL;
    right = yR;
}

// Per frame: the left half of filterBiquad alone, for a mono path (the steps are not applied).
inline float filterBiquadLeft(Biquad& bq, float x) {
    const float y = bq.b0 * x + bq.s1L * 0.99999f;
    bq.s1L = bq.b1 * x - bq.a1 * y + bq.s2L;
    bq.s2L = bq.b2 * x - bq.a2 * y;
    return y;
}

}  // namespace AM_FxDsp
