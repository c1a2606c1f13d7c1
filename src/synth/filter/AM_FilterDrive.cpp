// The drive low-passes of the legacy set ("LP Xcite" in its SSE2 and scalar forms, "LP MidDrive",
// "LP OldDrive") and the legacy "HP 24dB". A drive low-pass is a resonant two-pole low-pass, an
// excitation path of damped state-variable sections around a saturator that adds a drive-scaled
// correction, and a second, non-resonant low-pass.
#include <emmintrin.h>
#include <immintrin.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "foundation/AM_Log.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/filter/AM_FilterMath.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace AM_FilterDSP {

namespace {

using namespace AM_FilterMath;

// Stage 1 (resonant) and stage 2 (Q 0.5) low-pass coefficients of a pitch.
struct LowPassPair {
    Biquad first, second;
};
LowPassPair lowPassPair(float pitch, float resonance, float rate) {
    const float w = omegaOf(pitch, 24.0f, 160.0f, rate);
    const float s = sinPoly(w), cs = cosFold(w);
    const float r = 0.01f * resonance;
    return {lowPass(cs, s / (1.0f + 90.0f * r * r)), lowPass(cs, s)};
}

inline __m128 abs4(__m128 x) { return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }

// A float of all bits but the sign: a magnitude mask.
inline constexpr float kMagnitudeBits = std::bit_cast<float>(0x7fffffff);
// The constants of the "LP Xcite" voice group's one-tick set-up (its starts, the designs, the
// excitation's sines, the glide), in four lines of their own. Left to the compiler they lie in
// the library's pool of constants, each beside others', and a call whose lines went cold since
// the last group loads some twenty-five lines for them. xciteConstants() reads them from the
// block (the compiler is not shown which block, so that it does not load copies of its own).
struct alignas(64) XciteConstants {
    // The starts and the glide.
    float one = 1.0f, lowPitch = 24.0f, highPitch = 160.0f, highEndPitch = 140.0f;
    float sixteenth = 1.0f / 16.0f, silence = kSilenceThreshold, followScale = 0.64f, cutoffOffset = 12.0f;
    int32_t magnitude = 0x7fffffff, made = 1;
    // The designs: pitchToFrequency's, sinPoly's and lowPass's terms, the angles' and the
    // resonance's scales.
    float a440 = 110.0f, a440Pitch = 69.0f, perOctave = 1.0f / 12.0f;
    float exp2[3] = {AM_FilterConstants::kExp2[1], AM_FilterConstants::kExp2[2], AM_FilterConstants::kExp2[3]};
    float sinTerms[5] = {kSinTerms[0], kSinTerms[1], kSinTerms[2], kSinTerms[3], kSinTerms[4]};
    float pi = kPi, twoPi = 2.0f * kPi, maxOmega = kMaxOmega, quarterTurn = 1.5707964f;
    float resonanceScale = 0.01f, resonanceGain = 90.0f, half = 0.5f, minusTwo = -2.0f;
    ExcitationSineTerms sines;
    // storeVoiceRows' spreads of four values over lane pairs.
    alignas(32) int32_t lowerPairs[8] = {0, 0, 1, 1, 2, 2, 3, 3};
    int32_t upperPairs[8] = {4, 4, 5, 5, 6, 6, 7, 7};
    // The frame loop's magnitude mask (all bits but the sign), read from here at every frame: held
    // in a register it takes the one that a gliding coefficient would otherwise be spilled for.
    float magnitudes[8] = {kMagnitudeBits, kMagnitudeBits, kMagnitudeBits, kMagnitudeBits,
                           kMagnitudeBits, kMagnitudeBits, kMagnitudeBits, kMagnitudeBits};
};
static_assert(sizeof(XciteConstants) == 4 * 64);
static_assert(kTickFrames == 16, "sixteenth: the glide's step over one tick's frames");
alignas(64) const XciteConstants kXciteConstants{};
inline const XciteConstants& xciteConstants() {
    const XciteConstants* k = &kXciteConstants;
    __asm__("" : "+r"(k));
    return *k;
}
// The longer form, whose set-up runs once for four ticks, leaves them to the compiler.
inline const XciteConstants& xciteConstants(bool oneTick) { return oneTick ? xciteConstants() : kXciteConstants; }

// lowPass of four lanes, by the same operations in the same order.
__attribute__((always_inline)) inline void lowPass4(__m128 c, __m128 alpha, __m128* to) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 inv = _mm_div_ps(one, _mm_add_ps(one, alpha));
    const __m128 k = _mm_mul_ps(_mm_sub_ps(one, c), inv);
    to[0] = to[2] = _mm_mul_ps(_mm_set1_ps(0.5f), k);
    to[1] = k;
    to[3] = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(-2.0f), c), inv);
    to[4] = _mm_mul_ps(_mm_sub_ps(one, alpha), inv);
}

// lowPassPair of four pitches at once, lane i from pitch i, bit for bit: to[5 * stage + i] holds
// coefficient i (b0 b1 b2 a1 a2) of stage 1 or 2. The divisions and polynomials of one design
// are a long chain; four of them side by side take little longer than one.
// Each lane with its own resonance and rate. The body is also compiled for AVX2 (the same
// operations, in fewer instructions), for the voice group.
__attribute__((always_inline)) inline void lowPassPairs4Of(__m128 pitch, __m128 resonance, __m128 rate,
                                                           __m128 (&to)[10]) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 p = _mm_min_ps(_mm_set1_ps(160.0f), _mm_max_ps(_mm_set1_ps(24.0f), pitch));
    const __m128 hz = pitchToFrequencyx4(p);
    // Operands in the order that keeps std::min's answer for a NaN.
    const __m128 w = _mm_min_ps(_mm_set1_ps(kMaxOmega), _mm_div_ps(_mm_mul_ps(_mm_set1_ps(2.0f * kPi), hz), rate));
    const __m128 s = sinPolyx4(w);
    const __m128 cs = _mm_sub_ps(one, abs4(_mm_sub_ps(one, sinPolyx4(_mm_sub_ps(_mm_set1_ps(1.5707964f), w)))));
    const __m128 r = _mm_mul_ps(_mm_set1_ps(0.01f), resonance);
    lowPass4(cs, _mm_div_ps(s, _mm_add_ps(one, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(90.0f), r), r))), to);
    lowPass4(cs, s, to + 5);
}
void lowPassPairs4(__m128 pitch, __m128 resonance, __m128 rate, __m128 (&to)[10]) {
    lowPassPairs4Of(pitch, resonance, rate, to);
}

float excitationCoefficient(float hz, float rate) { return 2.0f * std::sin(kPi * hz / rate); }
// The same for the SSE2 "LP Xcite", by excitationSine.
inline float xciteExcitationCoefficient(float hz, float rate) { return 2.0f * excitationSine(kPi * hz / rate); }
// The sine's argument in xciteExcitationCoefficient(pitchToFrequency(pitch), rate) for four lanes,
// bit for bit.
inline __m128 excitationAngles(__m128 pitch, __m128 rate) {
    return _mm_div_ps(_mm_mul_ps(_mm_set1_ps(kPi), pitchToFrequencyx4(pitch)), rate);
}

// The scalar routine logs its resets; from the audio thread at most once a second.
void logXciteReset() {
    static std::atomic<int64_t> last{-1};
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    int64_t seen = last.load(std::memory_order_relaxed);
    if (seen == now || !last.compare_exchange_strong(seen, now, std::memory_order_relaxed))
        return;
    AM_STD::log("Xcite skalar");
}

// ---- "LP Xcite", SSE2: transposed direct form II with coefficients glided over each tick ----

// What a call of a voice that holds its designs reads and writes lies last, in 224 bytes: the
// first tick's design, the state, the drive terms, the excitation coefficient, the drive's and
// the designs' keys and the coefficients. The state lies at the end of the voice's work area
// (xciteWork), so that the last of these bytes share a line with the voice's shared words, which
// every call reads and writes too: four lines a call with them, where a state at the start of the
// area takes five. The drive and the other ticks' designs come first.
struct alignas(16) XciteLanesWork {
    // The drive's share, 0..1.
    float drive;
    // The last low-pass designs made, by tick in the order of the coefficients, the last tick's
    // row first and the first tick's next to the state (designRow: tick t's; the last tick's in
    // the rows of the ticks past a shorter call; a one-tick call's in the first tick's row alone),
    // and the excitation coefficient of the last tick. While what they were made from stays the
    // same, so do they; a cleared state holds none.
    alignas(16) float glided[kMaxTicks][8];
    // Each state vector's left and right, one pair after the other.
    float z1a[2], z2a[2], z1b[2], z2b[2];
    float lowA[2], bandA[2], lowB[2], bandB[2];
    float previousStage1[2], previousSaturated[2];
    // The drive terms of the frame loop (the saturator's scale, its output at rest and half the
    // drive), left and right, and a pair of zeros: the voice group gathers them with the state.
    float satScale[2], rest[2], halfDrive[2], zeros[2];
    // The excitation coefficient the last call ended on, then the last tick's design of it: the
    // voice group reads the two as one 64-bit word.
    alignas(8) float c;
    float designEnd;
    // The drive the terms were made from (as a bit pattern), and 1 once made; a cleared state
    // keeps none.
    int32_t driveBits, driveKept;
    // The clamped pitches, end pitch, resonance and rate (as bit patterns) the kept designs were
    // made from, and 1 once made.
    alignas(16) int32_t designPitches[4];
    int32_t designEndPitch, designResonance, designRate;
    int32_t designsMade;
    // The glided coefficients the last call ended on: b0 b1 a1 a2 of stage 1, then stage 2's (a
    // low-pass design has b2 = b0).
    float coefficients[8];
};
static_assert(sizeof(XciteLanesWork) - offsetof(XciteLanesWork, glided[kMaxTicks - 1]) == 224);
// Tick t's design row.
inline float* designRow(XciteLanesWork& w, int32_t t) { return w.glided[kMaxTicks - 1 - t]; }
inline const float* designRow(const XciteLanesWork& w, int32_t t) { return w.glided[kMaxTicks - 1 - t]; }
// The state lies at the end of the voice's work area.
static_assert(sizeof(XciteLanesWork) <= FilterVoiceState::kWorkBytes && sizeof(XciteLanesWork) % 16 == 0);
inline XciteLanesWork& xciteWork(FilterVoiceState& v) {
    return *reinterpret_cast<XciteLanesWork*>(v.work + (FilterVoiceState::kWorkBytes - sizeof(XciteLanesWork)));
}

// A state pair into lanes 0 and 1 (zeros above), and lanes 0 and 1 into a state pair.
inline __m128 pairOf(const float (&pair)[2]) {
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pair)));
}
inline void keepPair(float (&pair)[2], __m128 x) { _mm_storel_pi(reinterpret_cast<__m64*>(pair), x); }

static_assert(offsetof(XciteLanesWork, designEnd) == offsetof(XciteLanesWork, c) + 4);
static_assert(offsetof(XciteLanesWork, designEndPitch) % 16 == 0);
static_assert(offsetof(XciteLanesWork, designEndPitch) == offsetof(XciteLanesWork, designPitches) + 16 &&
              offsetof(XciteLanesWork, designsMade) == offsetof(XciteLanesWork, designEndPitch) + 12);

// The saturator's output at rest (section A silent), by the same operations as the frame loop.
inline __m128 xciteRestingSaturation(__m128 satScale) {
    const __m128 vv = _mm_set1_ps(0.02f);
    return _mm_mul_ps(vv, _mm_rcp_ps(_mm_add_ps(_mm_mul_ps(abs4(vv), satScale), _mm_set1_ps(1.0f))));
}

// Section B settles on the saturator's resting output, not on 0; its ringing is its distance
// from there, as in the scalar routine.
float xciteLanesRungOut(const XciteLanesWork& w, float restingSaturation) {
    return std::fabs(w.z1a[0]) + std::fabs(w.z1a[1]) + std::fabs(w.z2a[0]) + std::fabs(w.z2a[1]) +
           std::fabs(w.z1b[0]) + std::fabs(w.z1b[1]) + std::fabs(w.z2b[0]) + std::fabs(w.z2b[1]) +
           std::fabs(w.lowB[0] - restingSaturation) + std::fabs(w.lowB[1] - restingSaturation) +
           std::fabs(w.bandB[0]) + std::fabs(w.bandB[1]);
}

inline __m128 tdf2(const __m128* k, __m128 x, __m128& z1, __m128& z2) {
    const __m128 y = _mm_add_ps(_mm_mul_ps(k[0], x), z1);
    z1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(k[1], x), _mm_mul_ps(k[3], y)), z2);
    z2 = _mm_sub_ps(_mm_mul_ps(k[2], x), _mm_mul_ps(k[4], y));
    return y;
}

// ---- scalar drive low-passes: direct form I, coefficients per control point ----

struct DriveWork {
    DirectForm1 first[2], second[2];
    float low1[2], band1[2], low2[2], band2[2];
    float c;     // excitation coefficient
    float bias;  // "LP OldDrive"
};

// With a silent input the saturator of "LP Xcite" still puts out its bias (the folder of "LP
// OldDrive" its folded bias), and the second section's low-pass settles on that value instead
// of 0; the ringing is its distance from there.
float driveRungOut(const DriveWork& w, float restingLow2) {
    return sumOfMagnitudes(&w.first[0].x1, 16) + sumOfMagnitudes(&w.low1[0], 4) +
           std::fabs(w.low2[0] - restingLow2) + std::fabs(w.low2[1] - restingLow2) + sumOfMagnitudes(&w.band2[0], 2);
}

enum class Drive { Xcite, Mid, Old };

template <Drive kDrive>
void driveLowPass(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<DriveWork>();
    const float d = c.shared->drive * 0.01f;
    float restingLow2 = 0.0f;
    if constexpr (kDrive == Drive::Xcite)
        restingLow2 = 0.02f / (0.02f * (d + 0.2f) + 1.0f);
    if constexpr (kDrive == Drive::Old)  // the folded bias, which the section settles on
        restingLow2 = 2.0f * w.bias / (1.0f + w.bias * w.bias) - w.bias;
    if (!beginCall(c, driveRungOut(w, restingLow2)))
        return;
    if (v.resetRequest != 0) {
        w = DriveWork{};
        if constexpr (kDrive == Drive::Xcite)
            logXciteReset();
    }
    const FilterSharedState& s = *c.shared;
    const int32_t points = pointsOf(c), frames = framesOf(c);
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    LowPassPair k[kMaxControlPoints];
    for (int32_t j = 0; j < points; ++j)
        k[j] = lowPassPair(pitches[j], s.resonance, c.sampleRate);
    const float endPitch = pitches[points - 1];
    float cEnd;
    if constexpr (kDrive == Drive::Xcite)
        cEnd = excitationCoefficient(pitchToFrequency(clampf(endPitch, 24.0f, 140.0f)), c.sampleRate);
    else if constexpr (kDrive == Drive::Mid)
        cEnd = excitationCoefficient(pitchToFrequency(clampf(endPitch - 12.0f, 24.0f, 140.0f)), c.sampleRate);
    else
        cEnd = excitationCoefficient(4000.0f, c.sampleRate);
    const float kOld = excitationCoefficient(500.0f, c.sampleRate);
    const float cStep = (cEnd - w.c) / static_cast<float>(frames);
    const float g = 3.0f + 2.0f * d;
    const float biasStep = w.bias < 0.4f ? (0.41f - w.bias) * 0.0001f : 0.0f;
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* in = ch == 0 ? c.inL : c.inR;
        float* out = ch == 0 ? c.outL : c.outR;
        DirectForm1 first = w.first[ch], second = w.second[ch];
        float low1 = w.low1[ch], band1 = w.band1[ch], low2 = w.low2[ch], band2 = w.band2[ch];
        float cc = w.c, bias = w.bias;
        for (int32_t t = 0; t < frames; ++t) {
            cc += cStep;
            const LowPassPair& kj = k[t >> 2];
            const float x = 0.2f * in[t];
            float stage2In;
            if constexpr (kDrive == Drive::Xcite) {
                const float y1 = first.run(kj.first, x, mildSaturation);
                const float y1s = mildSaturation(y1);
                low1 += cc * band1;
                const float hA = y1s - band1 - low1;
                band1 += cc * hA;
                const float vv = 2.0f * hA + 0.02f;
                const float sat = vv / (std::fabs(vv) * (d + 0.2f) + 1.0f);
                low2 += cc * band2;
                const float hB = sat - band2 - low2;
                band2 += cc * hB;
                stage2In = y1 - (hB - 2.0f * hA) * d * 0.5f;
            } else if constexpr (kDrive == Drive::Mid) {
                const float y1 = first.run(kj.first, x, mildSaturation);
                const float y1s = mildSaturation(y1);
                low1 += cc * band1;
                low2 += cc * band2;
                const float a = (y1s - low2 - band2) * g;
                stage2In = y1 - (low1 - a) * d * 0.5f;
                band1 += cc * (clampf(a, -1.0f, 1.0f) - low1 - band1);
                band2 += cc * (y1s - low2 - band2);
            } else {
                bias += biasStep;
                const float y1 = first.run(kj.first, x, mildSaturation);
                low1 += cc * band1;
                const float yy = g * low1 + bias;
                const float z = clampf(yy, -1.0f, 1.0f);
                const float e = 2.0f * z / (1.0f + z * z) - yy;
                low2 += kOld * band2;
                const float h = e - low2 - band2;
                stage2In = y1 + h * d * 0.5f;
                band2 += kOld * h;
                band1 += cc * (mildSaturation(y1) - low1 - band1);
            }
            out[t] = 5.0f * second.run(kj.second, stage2In);
        }
        w.first[ch] = first, w.second[ch] = second;
        w.low1[ch] = low1, w.band1[ch] = band1, w.low2[ch] = low2, w.band2[ch] = band2;
        if (ch == 1)
            w.bias = bias;
    }
    w.c = cEnd;
    v.resetRequest = 0;
}

// ---- legacy "HP 24dB" ----

struct HighPass24Work {
    DirectForm1 first[2], second[2];
};

// The start of a call of the SSE2 "LP Xcite", shared by its one-voice and voice-group forms:
// the silence handling, a requested reset, and the low-pass designs of the call's ticks (tick t's
// in designRow(w, t)) with the excitation coefficient at its end (w.designEnd). After a reset
// the glide starts from the first tick's design. False: the call was answered with silence.
// Its parts, for the voice group: xciteBegin (which sets every field of XciteStart, only drive
// and restingSat for a call answered with silence), xciteDesign and xciteFinishStart.
struct XciteStart {
    float drive;  // 0..1
    __m128 restingSat;
    bool reset;
    // The design pitches (clamped as lowPassPairs4 clamps them), the excitation's end pitch, and
    // whether the designs are to be made again from them.
    __m128 designPitches;
    float endPitch;
    bool design;
};
// The silence handling, the reset and the look at the kept designs; false: the call was answered
// with silence.
// input: the call's inputLevel, or any sum that compares with the silence threshold as it does.
// The drive terms of the frame loop made from the call's drive and kept with it.
inline void keepDriveTerms(XciteLanesWork& w, float drive) {
    const float d = drive * 0.01f;
    const __m128 satScale = _mm_set1_ps(d + 0.2f);
    keepPair(w.satScale, satScale);
    keepPair(w.rest, xciteRestingSaturation(satScale));
    keepPair(w.halfDrive, _mm_set1_ps(0.5f * d));
    w.drive = d;
    w.driveBits = std::bit_cast<int32_t>(drive);
    w.driveKept = 1;
}
// A call's design pitches (clamped as lowPassPairs4 clamps them) and its excitation's end pitch,
// from its tickEndPitches.
// A one-tick call keeps its design in the first tick's row alone, and its design pitches say
// so: its pitch in lane 0 and +0 above, which no clamped pitch is, so that a longer call never
// takes the other ticks' rows for its own (nor a one-tick call a longer call's designs).
struct XcitePitches {
    __m128 design;
    float end;
};
__attribute__((always_inline)) inline __m128 oneTickDesignPitches(__m128 design) {
    return _mm_move_ss(_mm_setzero_ps(), design);
}
__attribute__((always_inline)) inline XcitePitches xcitePitchesOf(__m128 pitches, bool oneTick) {
    const __m128 design = _mm_min_ps(_mm_set1_ps(160.0f), _mm_max_ps(_mm_set1_ps(24.0f), pitches));
    return {oneTick ? oneTickDesignPitches(design) : design,
            clampf(_mm_cvtss_f32(_mm_shuffle_ps(pitches, pitches, _MM_SHUFFLE(3, 3, 3, 3))), 24.0f, 140.0f)};
}
// v and sampleRate: the call's voice and rate; callOf(): the call's record (asked only for a call
// answered with silence); s: the call's shared state (or a copy of it); pitchesOf(): xcitePitchesOf
// the call's tickEndPitches (or the same made another way), asked only for a call that renders.
// Without kLookAtDesigns start.design is left to the caller, who makes the same look.
template <bool kLookAtDesigns = true, class CallOf, class Pitches>
__attribute__((always_inline)) inline bool xciteBegin(FilterVoiceState& v, float sampleRate, CallOf callOf,
                                                      const FilterSharedState& s, float input, XciteLanesWork& w,
                                                      XciteStart& start, Pitches pitchesOf) {
    // The drive terms are made again only when the drive has changed: one compare of the drive's
    // bits and the kept flag (1 once made) against this drive's bits and 1.
    static_assert(offsetof(XciteLanesWork, driveKept) == offsetof(XciteLanesWork, driveBits) + 4);
    uint64_t kept;
    std::memcpy(&kept, &w.driveBits, sizeof kept);
    if (kept != (uint64_t{1} << 32 | std::bit_cast<uint32_t>(s.drive)))
        keepDriveTerms(w, s.drive);
    __m128 restingSat = pairOf(w.rest);
    start.drive = w.drive;
    start.restingSat = restingSat;
    // A call answered with silence had a silent input, and its output is silent or that input.
    if (!(input < kSilenceThreshold))
        v.silence = FilterVoiceState::kSounding;
    else if (!beginCallAt(callOf(), input, xciteLanesRungOut(w, _mm_cvtss_f32(restingSat))))
        return false;
    const XcitePitches pitches = pitchesOf();
    start.reset = v.resetRequest != 0;
    if (start.reset) {
        w = XciteLanesWork{};
        keepDriveTerms(w, s.drive);
        // The terms are taken again from the cleared state: a reset follows a change of routine,
        // whose state may have overwritten the kept terms but not the drive they were made from.
        restingSat = pairOf(w.rest);
        start.drive = w.drive;
        start.restingSat = restingSat;
        // Section B starts at rest, so that a reset starts without a transient.
        keepPair(w.lowB, restingSat);
        keepPair(w.previousSaturated, restingSat);
    }
    // The design of each tick's last control point, tick t in lane t (the last tick's in the
    // lanes of a shorter call), made again only when what it is made from has changed: a
    // modulated cutoff held beyond the top of its range keeps its designs.
    start.designPitches = pitches.design;
    start.endPitch = pitches.end;
    if constexpr (!kLookAtDesigns)
        return true;
    // The words they were made from lie one after the other: the pitches, then the end pitch,
    // resonance and rate and whether they were made (1) at all.
    const __m128i pitchBits = _mm_castps_si128(start.designPitches);
    const __m128i madeFrom = _mm_load_si128(reinterpret_cast<const __m128i*>(w.designPitches));
    const __m128i others = _mm_setr_epi32(std::bit_cast<int32_t>(start.endPitch), std::bit_cast<int32_t>(s.resonance),
                                          std::bit_cast<int32_t>(sampleRate), 1);
    const __m128i othersFrom = _mm_load_si128(reinterpret_cast<const __m128i*>(&w.designEndPitch));
    start.design = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(pitchBits, madeFrom), _mm_cmpeq_epi32(others, othersFrom))) !=
                   0xffff;
    return true;
}
// Stage s's rows of coefficient vectors (lane j of each from design j): row j in rows[j][s].
__attribute__((always_inline)) inline void designRows(const __m128 (&designs)[10], __m128 (&rows)[4][2]) {
    for (int stage = 0; stage < 2; ++stage) {
        __m128 t0 = designs[5 * stage], t1 = designs[5 * stage + 1], t2 = designs[5 * stage + 3],
               t3 = designs[5 * stage + 4];
        _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
        rows[0][stage] = t0, rows[1][stage] = t1, rows[2][stage] = t2, rows[3][stage] = t3;
    }
}
// The designs of one voice's call, made when they are to be made and kept with what they were
// made from: by tick in glided, and the excitation
// coefficient at the call's end. Its parts, for the voice group: the low-pass designs, and the
// excitation's end (the coefficient from its pitch).
// pairs(pitches, resonances, rates, designs) is lowPassPairs4 or a build of its operations.
// resonance, sampleRate and ticks: the call's.
template <class Pairs>
__attribute__((always_inline)) inline void xciteLowPassDesigns(float resonance, float sampleRate, int32_t ticks,
                                                               XciteLanesWork& w, const XciteStart& start, Pairs pairs) {
    __m128 designs[10], rows[4][2];
    pairs(start.designPitches, _mm_set1_ps(resonance), _mm_set1_ps(sampleRate), designs);
    designRows(designs, rows);
    const int kept = ticks == 1 ? 1 : kMaxTicks;
    for (int t = 0; t < kept; ++t)
        _mm_store_ps(designRow(w, t), rows[t][0]), _mm_store_ps(designRow(w, t) + 4, rows[t][1]);
    _mm_store_ps(reinterpret_cast<float*>(w.designPitches), start.designPitches);
    w.designResonance = std::bit_cast<int32_t>(resonance);
    w.designRate = std::bit_cast<int32_t>(sampleRate);
    w.designsMade = 1;
}
inline void keepExcitationEnd(XciteLanesWork& w, float endPitch, float coefficient) {
    w.designEnd = coefficient;
    w.designEndPitch = std::bit_cast<int32_t>(endPitch);
}
__attribute__((always_inline)) inline void xciteDesign(const AM_FilterCall& c, XciteLanesWork& w,
                                                       const XciteStart& start) {
    if (!start.design)
        return;
    xciteLowPassDesigns(c.shared->resonance, c.sampleRate, c.ticks, w, start,
                        [](__m128 p, __m128 r, __m128 f, __m128(&to)[10]) { lowPassPairs4(p, r, f, to); });
    keepExcitationEnd(w, start.endPitch, xciteExcitationCoefficient(pitchToFrequency(start.endPitch), c.sampleRate));
}
// After a reset the glide starts from the first tick's design.
inline void xciteFinishStart(XciteLanesWork& w, const XciteStart& start) {
    if (start.reset) {
        w.c = w.designEnd;
        std::memcpy(w.coefficients, designRow(w, 0), sizeof w.coefficients);
    }
}
inline bool xciteStart(const AM_FilterCall& c, XciteLanesWork& w, XciteStart& start) {
    const auto callOf = [&c]() -> const AM_FilterCall& { return c; };
    if (!xciteBegin(*c.voice, c.sampleRate, callOf, *c.shared, inputLevel(c), w, start,
                    [&c] { return xcitePitchesOf(tickEndPitches(c), c.ticks == 1); }))
        return false;
    xciteDesign(c, w, start);
    xciteFinishStart(w, start);
    return true;
}

}  // namespace

// Two vectors carry the whole filter: one the two biquad stages (lanes 0 and 1 left and right of
// stage 1, lanes 2 and 3 those of stage 2), one the two excitation sections (section A in lanes
// 0 and 1, section B in 2 and 3). Each stage or section reads what another one made a frame or
// more before, so the lanes run skewed in time: in the step for frame t the stages vector runs
// stage 1 at frame t + 1 and stage 2 at frame t - 2, the sections vector section A at t and
// section B at t - 1. Every value a step reads was then made by an earlier step, and the steps
// are bound only by each lane's own recursion. The first and last steps of a call leave the lanes
// that would run outside the call as they were, so the state between calls is the frame-aligned
// one. Every lane computes the operations of the frame-by-frame form in the same order.
bool xciteLegacySSE2Checked(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = xciteWork(v);
    XciteStart start;
    if (!xciteStart(c, w, start))
        return true;
    const float d = start.drive;
    const __m128 satScale = _mm_set1_ps(d + 0.2f);
    const __m128 restingSat = start.restingSat;
    const int32_t frames = framesOf(c);
    const float cEnd = w.designEnd;
    const float cStep = (cEnd - w.c) / static_cast<float>(frames);
    const __m128 zero = _mm_setzero_ps();
    const __m128 restUpper = _mm_movelh_ps(zero, restingSat);
    const __m128 two = _mm_set1_ps(2.0f), bias = _mm_set1_ps(0.02f), one = _mm_set1_ps(1.0f);
    const __m128 halfDrive = _mm_set1_ps(0.5f * d);

    // The biquad coefficients glide from the last tick's design to this one's in 16 equal steps.
    // Per tick and glided coefficient (b0, b1, a1, a2; a low-pass design has b2 = b0): the value
    // at the tick's first frame and the step, stage 1 in lanes 0 and 1, stage 2 in 2 and 3. All
    // four ticks at once: the design before tick t's is tick t - 1's, or for tick 0 the one the
    // last call ended on.
    alignas(16) __m128 glideStart[kMaxTicks][4], glideStep[kMaxTicks][4];
    __m128 startOf[4][2], stepOf[4][2];  // per glided coefficient and stage, tick t in lane t
    __m128 moving = zero;
    // Each glided coefficient of the kept designs, tick t's in lane t.
    __m128 byTick[2][4];
    for (int stage = 0; stage < 2; ++stage) {
        __m128 t0 = _mm_load_ps(designRow(w, 0) + 4 * stage), t1 = _mm_load_ps(designRow(w, 1) + 4 * stage);
        __m128 t2 = _mm_load_ps(designRow(w, 2) + 4 * stage), t3 = _mm_load_ps(designRow(w, 3) + 4 * stage);
        _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
        byTick[stage][0] = t0, byTick[stage][1] = t1, byTick[stage][2] = t2, byTick[stage][3] = t3;
    }
    for (int g = 0; g < 4; ++g) {
        for (int stage = 0; stage < 2; ++stage) {
            const __m128 now = byTick[stage][g];
            const __m128 was = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(now), 4)),
                                           _mm_set_ss(w.coefficients[4 * stage + g]));
            stepOf[g][stage] = _mm_mul_ps(_mm_sub_ps(now, was), _mm_set1_ps(1.0f / 16.0f));
            startOf[g][stage] = _mm_add_ps(was, stepOf[g][stage]);
            moving = _mm_or_ps(moving, _mm_cmpneq_ps(stepOf[g][stage], zero));
        }
    }
    // The ticks past the call's do not count (a one-tick call's rows past the first are not its).
    moving = _mm_and_ps(moving, _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(c.ticks), _mm_setr_epi32(0, 1, 2, 3))));
    std::memcpy(w.coefficients, designRow(w, c.ticks - 1), sizeof w.coefficients);
    // With every step zero (a settled cutoff) every coefficient keeps one value through the call:
    // a zero step leaves each tick's first value as it is, bit for bit, and that value is the
    // same for every tick (for a coefficient of 0 it is +0, whatever the signs of the zeros). So
    // does the excitation coefficient with a zero step, at w.c + 0.
    const bool gliding = _mm_movemask_ps(moving) != 0 || cStep != 0.0f;
    if (gliding) {
        // Tick t's pair from lane t of each stage's vector, for the call's ticks only: the steps
        // read no tick past the last (a 16-frame host block makes one-tick calls).
        auto pairsOf = [&](auto upper) {
            constexpr bool kUpper = decltype(upper)::value;
            const int32_t tick = kUpper ? 2 : 0;
            for (int g = 0; g < 4; ++g) {
                const __m128 steps = kUpper ? _mm_unpackhi_ps(stepOf[g][0], stepOf[g][1])
                                            : _mm_unpacklo_ps(stepOf[g][0], stepOf[g][1]);
                const __m128 starts = kUpper ? _mm_unpackhi_ps(startOf[g][0], startOf[g][1])
                                             : _mm_unpacklo_ps(startOf[g][0], startOf[g][1]);
                glideStep[tick][g] = _mm_shuffle_ps(steps, steps, _MM_SHUFFLE(1, 1, 0, 0));
                glideStart[tick][g] = _mm_shuffle_ps(starts, starts, _MM_SHUFFLE(1, 1, 0, 0));
                if (c.ticks > tick + 1) {
                    glideStep[tick + 1][g] = _mm_shuffle_ps(steps, steps, _MM_SHUFFLE(3, 3, 2, 2));
                    glideStart[tick + 1][g] = _mm_shuffle_ps(starts, starts, _MM_SHUFFLE(3, 3, 2, 2));
                }
            }
        };
        pairsOf(std::false_type{});
        if (c.ticks > 2)
            pairsOf(std::true_type{});
    }

    // Work areas indexed by frame, from frame -4 on (kLead) to three frames past the call.
    constexpr int32_t kLead = 4, kSpan = kTickFrames * kMaxTicks + kLead + 4;
    alignas(16) float scaledIn[2 * kSpan];         // 0.2 x, left and right, per frame
    alignas(16) float stage1Out[2 * kSpan];        // y1, per frame
    alignas(16) float stage2Out[2 * kSpan];        // stage 2's output, left and right, per frame
    const __m128 fifth = _mm_set1_ps(0.2f);
    __m128i blownUp = _mm_setzero_si128();  // lanes of input or output samples out of range
    for (int32_t f = 0; f < frames; f += 4) {
        const __m128 l = _mm_loadu_ps(c.inL + f), r = _mm_loadu_ps(c.inR + f);
        blownUp = _mm_or_si128(blownUp, _mm_or_si128(blownUpx4(l), blownUpx4(r)));
        _mm_store_ps(scaledIn + 2 * (kLead + f), _mm_mul_ps(fifth, _mm_unpacklo_ps(l, r)));
        _mm_store_ps(scaledIn + 2 * (kLead + f) + 4, _mm_mul_ps(fifth, _mm_unpackhi_ps(l, r)));
    }
    _mm_store_ps(scaledIn + 2 * (kLead + frames), zero);
    _mm_store_ps(scaledIn + 2 * (kLead + frames) + 4, zero);
    auto pairAt = [](float* buffer, int32_t f) { return reinterpret_cast<__m64*>(buffer + 2 * (kLead + f)); };
    // Frame -1 as the previous call left it; the frames before it reach only lanes that stay.
    _mm_store_ps(stage1Out, zero), _mm_store_ps(stage1Out + 4, zero);
    _mm_storel_pi(pairAt(stage1Out, -1), pairOf(w.previousStage1));

    auto join = [](__m128 lower, __m128 upper) { return _mm_shuffle_ps(lower, upper, _MM_SHUFFLE(3, 2, 1, 0)); };
    __m128 z1 = join(pairOf(w.z1a), _mm_movelh_ps(zero, pairOf(w.z1b)));
    __m128 z2 = join(pairOf(w.z2a), _mm_movelh_ps(zero, pairOf(w.z2b)));
    __m128 low = join(pairOf(w.lowA), _mm_movelh_ps(zero, pairOf(w.lowB)));
    __m128 band = join(pairOf(w.bandA), _mm_movelh_ps(zero, pairOf(w.bandB)));
    // The excitation coefficient glides frame by frame: cc(t) in lanes 0 and 1, cc(t - 1) above.
    __m128 cv = gliding ? _mm_set1_ps(w.c) : _mm_set1_ps(w.c + cStep);
    const __m128 cStepLower = _mm_setr_ps(cStep, cStep, 0.0f, 0.0f);
    __m128 stages = zero;                         // the last step's stage outputs
    __m128 in2 = zero;                            // stage 2's input for the next step
    // Step t's coefficients: stage 1's at frame t + 1 in lanes 0 and 1, stage 2's at t - 2 above.
    // A half restarts from its tick's start when its frame begins a tick.
    __m128 k0 = zero, k1 = zero, k3 = zero, k4 = zero;
    if (!gliding) {
        // Tick 0's first values in both halves, for the whole call.
        auto held = [&](int g) {
            const __m128 both = _mm_unpacklo_ps(startOf[g][0], startOf[g][1]);
            return _mm_shuffle_ps(both, both, _MM_SHUFFLE(1, 1, 0, 0));
        };
        k0 = held(0), k1 = held(1), k3 = held(2), k4 = held(3);
    }
    __m128 step0 = zero, step1 = zero, step3 = zero, step4 = zero;
    // The saturator outputs of frames t - 1 and t - 2 in lanes 0 and 1; they stay in
    // registers, since section B's reading them two steps later is the loop's longest chain.
    const __m128 previousSaturated = pairOf(w.previousSaturated);
    __m128 sat1 = zero, sat2 = zero, lastSaturated = zero;

    // Which lanes of the two vectors a step may move; outside the call a half keeps its state.
    enum Keep { kAll, kLower, kUpper, kNone };
    auto apply = [&](Keep keep, __m128 was, __m128 now) {
        return keep == kAll ? now : keep == kLower ? join(now, was) : keep == kUpper ? join(was, now) : was;
    };
    // One step; stage 1 starts tick lowerTick and stage 2 tick upperTick at this step where they
    // are not negative. The steps of a call are laid out by tick below, so every argument but t
    // is a constant of its call site.
    auto runSteps = [&](auto glide) {
        constexpr bool kGlide = decltype(glide)::value;
        auto stepAt = [&](int32_t t, Keep stageLanes, Keep sectionLanes, int32_t lowerTick,
                          int32_t upperTick) __attribute__((always_inline)) {
            // Sections: A at frame t reads y1(t), B at t - 1 reads the saturator output of t - 2.
            const __m128 in = _mm_movelh_ps(stages, sat2);
            const __m128 newLow = _mm_add_ps(low, _mm_mul_ps(cv, band));
            const __m128 h = _mm_sub_ps(_mm_sub_ps(in, band), newLow);
            const __m128 newBand = _mm_add_ps(band, _mm_mul_ps(cv, h));
            const __m128 vv = _mm_add_ps(_mm_mul_ps(two, h), bias);
            const __m128 sat = _mm_mul_ps(vv, _mm_rcp_ps(_mm_add_ps(_mm_mul_ps(abs4(vv), satScale), one)));
            // Stages: 1 at frame t + 1, 2 at frame t - 2 with the input the previous step made.
            if constexpr (kGlide) {
                k0 = _mm_add_ps(k0, step0), k1 = _mm_add_ps(k1, step1);
                k3 = _mm_add_ps(k3, step3), k4 = _mm_add_ps(k4, step4);
            }
            if (lowerTick >= 0) {
                const __m128* start = glideStart[lowerTick];
                k0 = join(start[0], k0), k1 = join(start[1], k1), k3 = join(start[2], k3), k4 = join(start[3], k4);
                if constexpr (kGlide) {
                    const __m128* step = glideStep[lowerTick];
                    step0 = join(step[0], step0), step1 = join(step[1], step1);
                    step3 = join(step[2], step3), step4 = join(step[3], step4);
                }
            }
            if (upperTick >= 0) {
                const __m128* start = glideStart[upperTick];
                k0 = join(k0, start[0]), k1 = join(k1, start[1]), k3 = join(k3, start[2]), k4 = join(k4, start[3]);
                if constexpr (kGlide) {
                    const __m128* step = glideStep[upperTick];
                    step0 = join(step0, step[0]), step1 = join(step1, step[1]);
                    step3 = join(step3, step[2]), step4 = join(step4, step[3]);
                }
            }
            const __m128 x =
                join(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(scaledIn + 2 * (kLead + t + 1)))), in2);
            const __m128 y = _mm_add_ps(_mm_mul_ps(k0, x), z1);
            const __m128 newZ1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(k1, x), _mm_mul_ps(k3, y)), z2);
            const __m128 newZ2 = _mm_sub_ps(_mm_mul_ps(k0, x), _mm_mul_ps(k4, y));
            _mm_storel_pi(pairAt(stage1Out, t + 1), y);
            _mm_storeh_pi(pairAt(stage2Out, t - 2), y);
            z1 = apply(stageLanes, z1, newZ1), z2 = apply(stageLanes, z2, newZ2);
            low = apply(sectionLanes, low, newLow), band = apply(sectionLanes, band, newBand);
            stages = y;
            // Stage 2's next input (frame t - 1): y1(t - 2), section B's high-pass at t - 1 and the
            // saturator output of t - 2. The correction takes the saturator's distance from its
            // resting output, so that a silent input leaves no DC behind (the scalar routine's
            // correction has none).
            const __m128 y1p = _mm_loadh_pi(zero, pairAt(stage1Out, t - 2));
            in2 = _mm_sub_ps(y1p, _mm_mul_ps(_mm_sub_ps(h, _mm_sub_ps(_mm_movelh_ps(zero, sat2), restUpper)), halfDrive));
            // Before the call's first frame, frame -1's output is the one the previous call left.
            sat2 = sat1, sat1 = t < 0 ? previousSaturated : sat;
            if constexpr (kGlide)
                cv = _mm_add_ps(_mm_movelh_ps(cv, cv), cStepLower);
        };
        stepAt(-1, kLower, kNone, kGlide ? 0 : -1, -1);
        stepAt(0, kLower, kLower, -1, -1);
        stepAt(1, kLower, kAll, -1, -1);
        if constexpr (kGlide) {
            for (int32_t tick = 0; tick < c.ticks; ++tick) {
                const int32_t t0 = kTickFrames * tick;
                stepAt(t0 + 2, kAll, kAll, -1, tick);
                for (int32_t t = t0 + 3; t < t0 + 15; ++t)
                    stepAt(t, kAll, kAll, -1, -1);
                if (tick + 1 == c.ticks)
                    break;
                stepAt(t0 + 15, kAll, kAll, tick + 1, -1);
                stepAt(t0 + 16, kAll, kAll, -1, -1);
                stepAt(t0 + 17, kAll, kAll, -1, -1);
            }
        } else {
#pragma GCC unroll 4
            for (int32_t t = 2; t < frames - 1; ++t)
                stepAt(t, kAll, kAll, -1, -1);
        }
        stepAt(frames - 1, kUpper, kAll, -1, -1);
        stepAt(frames, kUpper, kUpper, -1, -1);
        lastSaturated = sat2;
        stepAt(frames + 1, kUpper, kNone, -1, -1);
    };
    if (gliding)
        runSteps(std::true_type{});
    else
        runSteps(std::false_type{});

    // Stage 2 left its left and right outputs side by side.
    const __m128 five = _mm_set1_ps(5.0f);
    float* const outL = c.outL;
    float* const outR = c.outR;
    for (int32_t f = 0; f < frames; f += 4) {
        const __m128 a = _mm_load_ps(stage2Out + 2 * (kLead + f)), b = _mm_load_ps(stage2Out + 2 * (kLead + f) + 4);
        const __m128 l = _mm_mul_ps(five, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128 r = _mm_mul_ps(five, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        blownUp = _mm_or_si128(blownUp, _mm_or_si128(blownUpx4(l), blownUpx4(r)));
        _mm_storeu_ps(outL + f, l);
        _mm_storeu_ps(outR + f, r);
    }
    auto keepUpper = [](float(&to)[2], __m128 x) { _mm_storeh_pi(reinterpret_cast<__m64*>(to), x); };
    keepPair(w.z1a, z1), keepPair(w.z2a, z2), keepPair(w.lowA, low), keepPair(w.bandA, band);
    keepUpper(w.z1b, z1), keepUpper(w.z2b, z2), keepUpper(w.lowB, low), keepUpper(w.bandB, band);
    keepPair(w.previousStage1, _mm_loadl_pi(zero, pairAt(stage1Out, frames - 1)));
    keepPair(w.previousSaturated, lastSaturated);
    w.c = cEnd;
    v.resetRequest = 0;
    return _mm_movemask_epi8(blownUp) == 0;
}

void xciteLegacySSE2(const AM_FilterCall& c) { xciteLegacySSE2Checked(c); }

void forgetXciteDesigns(FilterVoiceState& voice) {
    auto& w = xciteWork(voice);
    w.designsMade = 0, w.driveKept = 0;
}

namespace {

// ---- "LP Xcite", SSE2, four voices at once ----

// The voice-group form's working lanes: voice i in lanes 2i (left) and 2i + 1 (right). A lane
// without a voice holds zeros and a zero excitation coefficient, so it runs on silence and stays
// at rest without a denormal. kTicks: the most ticks of a call. The one-tick form's lanes are a
// third of the longer form's, so that its frame (2.8 KB instead of 5.9) lies on stack lines
// that the calls of the modules before it have brought in.
template <int kTicks = kMaxTicks>
struct alignas(32) XciteLanesOf {
    float z1a[8], z2a[8], z1b[8], z2b[8], lowA[8], bandA[8], lowB[8], bandB[8];
    float previousStage1[8], previousSaturated[8];
    float satScale[8], rest[8], halfDrive[8], cc[8], cStep[8];
    // Per tick and glided coefficient (stage 1 b0 b1 a1 a2, then stage 2's): the value at the
    // tick's first frame and the step.
    float start[kTicks][8][8], step[kTicks][8][8];
    // The frames' rows: frame t's input (times the input gain 0.2) in row t + 1, its output in
    // row t, where the frame before's input was: a frame reads its input after it writes its
    // output, so that the output takes lines the input has already brought in.
    float rows[kTicks * kTickFrames + 1][8];
};
using XciteVoicesLanes = XciteLanesOf<>;
// Keeps a row of lanes in memory from one frame to the next: the row is written before this
// point and read again after it, so the compiler gives its register to another value.
inline void inLanes(float (&lanes)[8]) { __asm__ volatile("" : "+m"(lanes)); }
// The pitch tickEndPitches gives one-tick calls of one shared state at the end of each call, bit
// for bit, call i's in ends[i], from lane i of the calls' key values (their key rows' first) and
// modulation values (their modulation rows' last of the tick): the key follow and the modulation
// terms of the calls side by side, by the same operations in the same order.
__attribute__((always_inline)) inline void oneTickEndPitchesOf(const FilterSharedState& s, __m128 key, __m128 mod1,
                                                               __m128 mod2, float (&ends)[4]) {
    const XciteConstants& k = xciteConstants();
    const __m128 follow = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(key, _mm_load1_ps(&k.one)), _mm_set1_ps(s.keyFollow)),
                                     _mm_load1_ps(&k.followScale));
    const __m128 base = _mm_add_ps(_mm_set1_ps(s.cutoff + k.cutoffOffset), follow);
    _mm_store_ps(ends, _mm_add_ps(_mm_add_ps(base, _mm_mul_ps(_mm_set1_ps(s.depth1), mod1)),
                                  _mm_mul_ps(_mm_set1_ps(s.depth2), mod2)));
}
// oneTickEndPitchesOf the calls' rows, a null row reading as 0 (lanes past the calls repeat the
// last one).
__attribute__((always_inline)) inline void oneTickEndPitches(const XciteVoiceCalls& calls, float (&ends)[4]) {
    // A missing row reads a zero: a choice of pointer instead of a branch (the compiler is not
    // told what the zero's pointer points at, so that it does not load a constant in its place).
    static constexpr float kNoRow = 0.0f;
    const float* zero = &kNoRow;
    __asm__("" : "+r"(zero));
    auto at = [zero](const float* row, int32_t index) { return *(row != nullptr ? row + index : zero); };
    const auto values = [&](const float* const (&rows)[4], int32_t index) {
        return _mm_setr_ps(at(rows[0], index), at(rows[1], index), at(rows[2], index), at(rows[3], index));
    };
    oneTickEndPitchesOf(*calls.shared[0], values(calls.keyRow, 0), values(calls.mod1Row, 3), values(calls.mod2Row, 3),
                        ends);
}
// The set-up routines each instruction set's namespace provides for its group routine (and
// oneTickEndPitches where it has a form of its own):
// - glideLanes(L, voices, ticks, mayHold): the glide of every voice's lanes from its coefficients
//   before each tick (the last call's for tick 0) to the tick's design (a voice at rest glides from
//   0 to 0). True: the lanes glide. With mayHold (one tick) false where every step is +-0, and
//   then the steps are not kept: the coefficients hold their first values, which adding the
//   steps would leave as they are, bit for bit (a first value made with a step of +0 is not -0).
// - excitationSines(x, k): excitationSine of each lane (k: the constants, as xciteConstants gives
//   them for the form).
// - oneSharedState(calls): whether the four calls read one shared state (those past the calls
//   repeat the last one).
// - inputLevels(calls, count, levels, k): the input levels of the first count calls, each by inputLevel's sums in
//   its order; a call may stop summing at other frames than inputLevel's (or not at all), which
//   answers the comparison with the silence threshold as inputLevel's answer does (a sum of
//   magnitudes only grows, and a NaN stays). levels holds four; those past the calls may be
//   written with any value.
// - oneTickDesigns(voices, n, designing, pitch, resonance, rate, endPitch): the low-pass designs
//   of one-tick calls, four voices side by side (voice i's from lane i of the pitches, resonances
//   and rates; only the voices of designing, all below n, make theirs), each kept in its voice as
//   its call alone makes and keeps it: in the first tick's row, with what it was made from (its
//   one-tick design pitches) and the end pitch (not the excitation's end, designEnd); returns the
//   excitationAngles of the end pitches and rates.
// - designPairs(pitch, resonance, rate, designs): lowPassPairs4, for the designs of one voice's
//   ticks.
// - gatherState(L, voices): four voices' states and drive terms into the lanes (and zeros into
//   the excitation coefficient's), voice i's pairs in lanes 2i and 2i + 1 (gatherState<kStateRows>:
//   the states alone); keepState(L, voices): the lanes back into four voices' states.
// The one-tick designs with one instruction set's lowPassPairs4 (pairs) and stores: keep(w, row)
// puts voice i's design row into the first tick's row of its state w; what they were made from
// (with the excitation's end pitch, endPitch) is kept with them. Returns what pairs returns.
template <class Pairs, class Keep>
__attribute__((always_inline)) inline __m128 makeOneTickDesigns(XciteLanesWork* const* voices, int32_t n,
                                                                int32_t designing, const float* pitch,
                                                                const float* resonance, const float* rate,
                                                                const float* endPitch, Pairs pairs, Keep keep) {
    __m128 designs[10], rows[4][2];
    const __m128 made = pairs(_mm_load_ps(pitch), _mm_load_ps(resonance), _mm_load_ps(rate), designs);
    designRows(designs, rows);
    // The four words after each voice's pitches (its end pitch, resonance, rate and 1), voice i's
    // in madeFrom[i]: one store each.
    __m128 e = _mm_load_ps(endPitch), r = _mm_load_ps(resonance), f = _mm_load_ps(rate);
    __m128 one = _mm_load1_ps(reinterpret_cast<const float*>(&xciteConstants().made));
    _MM_TRANSPOSE4_PS(e, r, f, one);
    const __m128 madeFrom[4] = {e, r, f, one};
    for (int32_t i = 0; i < n; ++i) {
        if ((designing & (1 << i)) == 0)
            continue;
        XciteLanesWork& w = *voices[i];
        keep(w, rows[i]);
        _mm_store_ps(reinterpret_cast<float*>(w.designPitches), oneTickDesignPitches(_mm_load_ss(pitch + i)));
        _mm_store_ps(reinterpret_cast<float*>(&w.designEndPitch), madeFrom[i]);
    }
    return made;
}
// The ten state pairs of a voice (z1a to previousSaturated) and the ten state rows of the lanes
// lie in the same order, one after the other.
inline constexpr int kStateRows = 10;
static_assert(offsetof(XciteLanesWork, previousSaturated) - offsetof(XciteLanesWork, z1a) ==
              (kStateRows - 1) * 2 * sizeof(float));
static_assert(offsetof(XciteVoicesLanes, previousSaturated) == (kStateRows - 1) * 8 * sizeof(float));
// The voice group gathers the drive terms and a row of zeros (the excitation coefficient's, made
// after the gathering) with the state; only the state is kept.
inline constexpr int kGatheredRows = kStateRows + 4;
static_assert(offsetof(XciteLanesWork, zeros) - offsetof(XciteLanesWork, z1a) ==
              (kGatheredRows - 1) * 2 * sizeof(float));
static_assert(offsetof(XciteVoicesLanes, cc) == (kGatheredRows - 1) * 8 * sizeof(float));
inline const float* stateRows(const XciteLanesWork& w) { return w.z1a; }
inline float* stateRows(XciteLanesWork& w) { return w.z1a; }
// The state of a lane without a voice.
const XciteLanesWork kVoiceAtRest{};

namespace sse2 {

struct V {
    __m128 a, b;
};
struct Mask {
    __m128i a, b;
};
inline V load(const float* p) { return {_mm_load_ps(p), _mm_load_ps(p + 4)}; }
inline void store(float* p, V x) { _mm_store_ps(p, x.a), _mm_store_ps(p + 4, x.b); }
inline V add(V x, V y) { return {_mm_add_ps(x.a, y.a), _mm_add_ps(x.b, y.b)}; }
inline V sub(V x, V y) { return {_mm_sub_ps(x.a, y.a), _mm_sub_ps(x.b, y.b)}; }
inline V mul(V x, V y) { return {_mm_mul_ps(x.a, y.a), _mm_mul_ps(x.b, y.b)}; }
inline V rcp(V x) { return {_mm_rcp_ps(x.a), _mm_rcp_ps(x.b)}; }
inline V absolute(V x) { return {abs4(x.a), abs4(x.b)}; }
inline V absolute(V x, const float* magnitudes) {
    return {_mm_and_ps(x.a, _mm_load_ps(magnitudes)), _mm_and_ps(x.b, _mm_load_ps(magnitudes + 4))};
}
inline V set1(float x) { return {_mm_set1_ps(x), _mm_set1_ps(x)}; }
inline Mask noMask() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
inline int32_t laneBits(Mask m) {
    return _mm_movemask_ps(_mm_castsi128_ps(m.a)) | (_mm_movemask_ps(_mm_castsi128_ps(m.b)) << 4);
}
// Four frames of streams 4h .. 4h + 3 into lanes 4h .. 4h + 3 of four frame rows, scaled by the
// stage's input gain (the check reads the samples as they came).
inline void transposeIn(const float* const* in, int32_t frames, float (*to)[8], Mask& blown) {
    const __m128 fifth = _mm_set1_ps(0.2f);
    for (int32_t f = 0; f < frames; f += 4)
        for (int h = 0; h < 2; ++h) {
            __m128 r0 = _mm_loadu_ps(in[4 * h] + f), r1 = _mm_loadu_ps(in[4 * h + 1] + f);
            __m128 r2 = _mm_loadu_ps(in[4 * h + 2] + f), r3 = _mm_loadu_ps(in[4 * h + 3] + f);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            __m128i& m = h == 0 ? blown.a : blown.b;
            m = _mm_or_si128(m, _mm_or_si128(_mm_or_si128(blownUpx4(r0), blownUpx4(r1)),
                                             _mm_or_si128(blownUpx4(r2), blownUpx4(r3))));
            _mm_store_ps(to[f] + 4 * h, _mm_mul_ps(fifth, r0)), _mm_store_ps(to[f + 1] + 4 * h, _mm_mul_ps(fifth, r1));
            _mm_store_ps(to[f + 2] + 4 * h, _mm_mul_ps(fifth, r2)), _mm_store_ps(to[f + 3] + 4 * h, _mm_mul_ps(fifth, r3));
        }
}
inline void transposeOut(const float (*from)[8], int32_t frames, float* const* out, Mask& blown) {
    for (int32_t f = 0; f < frames; f += 4)
        for (int h = 0; h < 2; ++h) {
            __m128 r0 = _mm_load_ps(from[f] + 4 * h), r1 = _mm_load_ps(from[f + 1] + 4 * h);
            __m128 r2 = _mm_load_ps(from[f + 2] + 4 * h), r3 = _mm_load_ps(from[f + 3] + 4 * h);
            __m128i& m = h == 0 ? blown.a : blown.b;
            m = _mm_or_si128(m, _mm_or_si128(_mm_or_si128(blownUpx4(r0), blownUpx4(r1)),
                                             _mm_or_si128(blownUpx4(r2), blownUpx4(r3))));
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(out[4 * h] + f, r0), _mm_storeu_ps(out[4 * h + 1] + f, r1);
            _mm_storeu_ps(out[4 * h + 2] + f, r2), _mm_storeu_ps(out[4 * h + 3] + f, r3);
        }
}

inline bool oneSharedState(const XciteVoiceCalls& calls) {
    const FilterSharedState* const first = calls.shared[0];
    return (calls.shared[1] == first) & (calls.shared[2] == first) & (calls.shared[3] == first);
}

inline void inputLevels(const XciteVoiceCalls& calls, int32_t count, float* levels, const XciteConstants&) {
    for (int32_t i = 0; i < count; ++i) levels[i] = inputLevel(calls.in[2 * i], calls.in[2 * i + 1], calls.ticks);
}

// The side-by-side starts leave the look at each voice's kept designs to xciteBegin.
inline constexpr bool kWideDesignLook = false;
struct DesignKeys {};
inline void designKeys(const float*, const float*, const float*, const float*, DesignKeys&) {}
inline bool designsAgain(const DesignKeys&, int32_t, const XciteLanesWork&) { return true; }

inline __m128 excitationSines(__m128 x, const XciteConstants&) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, x);
    for (float& lane : lanes) lane = excitationSine(lane);
    return _mm_load_ps(lanes);
}

template <class Lanes>
inline bool glideLanes(Lanes& L, const XciteLanesWork* const (&voices)[4], int32_t ticks, bool) {
    for (int32_t tick = 0; tick < ticks; ++tick)
        for (int32_t i = 0; i < 4; ++i)
            for (int g = 0; g < 8; ++g) {
                const XciteLanesWork& w = *voices[i];
                const float was = tick == 0 ? w.coefficients[g] : designRow(w, tick - 1)[g];
                const float step = (designRow(w, tick)[g] - was) * (1.0f / 16.0f);
                const float start = was + step;
                L.step[tick][g][2 * i] = L.step[tick][g][2 * i + 1] = step;
                L.start[tick][g][2 * i] = L.start[tick][g][2 * i + 1] = start;
            }
    return true;
}

template <int kRows = kGatheredRows, class Lanes>
inline void gatherState(Lanes& L, const XciteLanesWork* const (&voices)[4]) {
    float* const to = L.z1a;
    for (int32_t i = 0; i < 4; ++i) {
        const float* const from = stateRows(*voices[i]);
        for (int r = 0; r < kRows; ++r) std::memcpy(to + 8 * r + 2 * i, from + 2 * r, 2 * sizeof(float));
    }
}

template <class Lanes>
inline void keepState(const Lanes& L, XciteLanesWork* const (&voices)[4]) {
    const float* const from = L.z1a;
    for (int32_t i = 0; i < 4; ++i) {
        float* const to = stateRows(*voices[i]);
        for (int r = 0; r < kStateRows; ++r) std::memcpy(to + 2 * r, from + 8 * r + 2 * i, 2 * sizeof(float));
    }
}

inline __m128 oneTickDesigns(XciteLanesWork* const* voices, int32_t n, int32_t designing, const float* pitch,
                             const float* resonance, const float* rate, const float* endPitch) {
    const auto pairs = [endPitch](__m128 p, __m128 r, __m128 f, __m128(&to)[10]) {
        lowPassPairs4(p, r, f, to);
        return excitationAngles(_mm_load_ps(endPitch), f);
    };
    return makeOneTickDesigns(voices, n, designing, pitch, resonance, rate, endPitch, pairs,
                              [](XciteLanesWork& w, const __m128(&row)[2]) {
                                  _mm_store_ps(designRow(w, 0), row[0]), _mm_store_ps(designRow(w, 0) + 4, row[1]);
                              });
}

inline void designPairs(__m128 pitch, __m128 resonance, __m128 rate, __m128 (&to)[10]) {
    lowPassPairs4Of(pitch, resonance, rate, to);
}

#include "synth/filter/AM_FilterXciteVoices.inc"

}  // namespace sse2

#pragma GCC push_options
#pragma GCC target("avx2,no-fma")
namespace avx2 {

using V = __m256;
// The largest sample magnitude of each lane so far, as bits; a lane blew up when it is beyond
// kBlownUp's (a NaN's bits are beyond every finite value's). One maximum a row, one comparison
// a call.
using Mask = __m256i;
inline V load(const float* p) { return _mm256_load_ps(p); }
inline void store(float* p, V x) { _mm256_store_ps(p, x); }
inline V add(V x, V y) { return _mm256_add_ps(x, y); }
inline V sub(V x, V y) { return _mm256_sub_ps(x, y); }
inline V mul(V x, V y) { return _mm256_mul_ps(x, y); }
inline V rcp(V x) { return _mm256_rcp_ps(x); }
inline V absolute(V x) { return _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }
inline V absolute(V x, const float* magnitudes) { return _mm256_and_ps(x, _mm256_load_ps(magnitudes)); }
inline V set1(float x) { return _mm256_set1_ps(x); }
inline Mask noMask() { return _mm256_setzero_si256(); }
inline Mask largest(Mask m, V x) {
    return _mm256_max_epi32(m, _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7fffffff)));
}
inline int32_t laneBits(Mask m) {
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(m, _mm256_set1_epi32(std::bit_cast<int32_t>(kBlownUp)))));
}
inline void transpose8(V (&r)[8]) {
    const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const V t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const V t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const V u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const V u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const V u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0)), u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const V u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0)), u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20), r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20), r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31), r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31), r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}
inline void transposeIn(const float* const* in, int32_t frames, float (*to)[8], Mask& blown) {
    const V fifth = set1(0.2f);
    // The stream pointers in locals, which the vector stores cannot alias.
    const float* const from[8] = {in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7]};
    for (int32_t f = 0; f < frames; f += 8) {
        V r[8];
        for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(from[j] + f);
        transpose8(r);
        for (int j = 0; j < 8; ++j) {
            blown = largest(blown, r[j]);
            _mm256_store_ps(to[f + j], mul(fifth, r[j]));
        }
    }
}
inline void transposeOut(const float (*from)[8], int32_t frames, float* const* out, Mask& blown) {
    float* const to[8] = {out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]};
    for (int32_t f = 0; f < frames; f += 8) {
        V r[8];
        for (int j = 0; j < 8; ++j) {
            r[j] = _mm256_load_ps(from[f + j]);
            blown = largest(blown, r[j]);
        }
        transpose8(r);
        for (int j = 0; j < 8; ++j) _mm256_storeu_ps(to[j] + f, r[j]);
    }
}

// Rows of four voices' eight coefficients into the lanes of each coefficient, each voice's value
// in its lane pair.
inline void storeVoiceRows(const V (&rows)[4], float (*to)[8], const XciteConstants& k) {
    const V t0 = _mm256_unpacklo_ps(rows[0], rows[1]), t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const V t2 = _mm256_unpacklo_ps(rows[2], rows[3]), t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    // Coefficient g of the four voices in the lower half, g + 4 in the upper.
    const V u[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                    _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
    const __m256i lower = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.lowerPairs));
    const __m256i upper = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.upperPairs));
    for (int g = 0; g < 4; ++g) {
        store(to[g], _mm256_permutevar8x32_ps(u[g], lower));
        store(to[g + 4], _mm256_permutevar8x32_ps(u[g], upper));
    }
}

// As sse2::oneSharedState, the four shared states in one compare.
inline bool oneSharedState(const XciteVoiceCalls& calls) {
    const __m256i shared = _mm256_load_si256(reinterpret_cast<const __m256i*>(calls.shared));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi64(shared, _mm256_permute4x64_epi64(shared, 0))) == -1;
}

// The first four frames of all four calls at once, two calls a register, each in its half (lanes
// past the calls repeat the last one): a sounding voice answers there as a rule. A call whose sum
// there stays below the threshold takes inputLevel's sum over its frames.
inline void inputLevels(const XciteVoiceCalls& calls, int32_t count, float* levels, const XciteConstants& k) {
    const V mask = _mm256_broadcast_ss(reinterpret_cast<const float*>(&k.magnitude));
    const float* const* in = calls.in;
    auto magnitudes = [&mask](const float* a, const float* b) {
        return _mm256_and_ps(_mm256_set_m128(_mm_loadu_ps(b), _mm_loadu_ps(a)), mask);
    };
    // Each lane |L| + |R| as inputLevel's first sums make it (0 + |L| is |L|).
    const V sum02 = add(magnitudes(in[0], in[4]), magnitudes(in[1], in[5]));
    const V sum13 = add(magnitudes(in[2], in[6]), magnitudes(in[3], in[7]));
    // (s0 + s1) + (s2 + s3) of each call: calls 0 and 1 in lanes 0 and 1, calls 2 and 3 in 4 and 5,
    // then call i in lane i.
    const V pairs = _mm256_hadd_ps(sum02, sum13);
    const V totals = _mm256_hadd_ps(pairs, pairs);
    const __m128 byCall = _mm256_castps256_ps128(
        _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(totals), _MM_SHUFFLE(3, 1, 2, 0))));
    _mm_storeu_ps(levels, byCall);
    // Bit i of quiet: call i did not reach the threshold in its first frames.
    const int32_t sounding = _mm_movemask_ps(_mm_cmpge_ps(byCall, _mm_broadcast_ss(&k.silence)));
    const int32_t quiet = ~sounding & ((1 << count) - 1);
    if (quiet != 0) [[unlikely]]
        for (int32_t i = 0; i < count; ++i)
            if ((quiet & (1 << i)) != 0)
                levels[i] = inputLevel(in[2 * i], in[2 * i + 1], calls.ticks);
}

// As the shared oneTickEndPitches (the SSE2 group's), each source's four values by one gather:
// the four calls' row pointers in a register, a null one replaced by a row of zeros.
inline void oneTickEndPitches(const XciteVoiceCalls& calls, float (&ends)[4]) {
    alignas(16) static constexpr float kNoRow[4] = {};
    const __m256i none = _mm256_set1_epi64x(reinterpret_cast<int64_t>(kNoRow));
    const auto values = [&](const float* const (&rows)[4], int32_t index) {
        const __m256i p = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows));
        const __m256i from = _mm256_blendv_epi8(p, none, _mm256_cmpeq_epi64(p, _mm256_setzero_si256()));
        // The gather's indices are the addresses themselves (scale 1), its base the value's offset.
        const auto* const offset = reinterpret_cast<const float*>(sizeof(float) * static_cast<uintptr_t>(index));
        return _mm256_i64gather_ps(offset, from, 1);
    };
    oneTickEndPitchesOf(*calls.shared[0], values(calls.keyRow, 0), values(calls.mod1Row, 3), values(calls.mod2Row, 3),
                        ends);
}

// The side-by-side starts look at each voice's kept designs here, in one compare of the eight
// words they were made from (xciteBegin's look): voice i's key holds its one-tick design pitches
// (its pitch, then three +0), its end pitch, the resonance, its rate and 1.
inline constexpr bool kWideDesignLook = true;
struct DesignKeys {
    V key[4];
};
inline void designKeys(const float* pitch, const float* endPitch, const float* resonance, const float* rate,
                       DesignKeys& keys) {
    __m128 e = _mm_load_ps(endPitch), r = _mm_load_ps(resonance), f = _mm_load_ps(rate);
    __m128 one = _mm_broadcast_ss(reinterpret_cast<const float*>(&xciteConstants().made));
    _MM_TRANSPOSE4_PS(e, r, f, one);
    const __m128 upper[4] = {e, r, f, one};
    for (int32_t i = 0; i < 4; ++i) keys.key[i] = _mm256_set_m128(upper[i], oneTickDesignPitches(_mm_load_ss(pitch + i)));
}
inline bool designsAgain(const DesignKeys& keys, int32_t i, const XciteLanesWork& w) {
    const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.designPitches));
    const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(keys.key[i]), kept);
    return _mm256_movemask_ps(_mm256_castsi256_ps(same)) != 0xff;
}

// As sse2::excitationSines, four lanes at once (the group runs where the processor has FMA).
inline __m128 excitationSines(__m128 x, const XciteConstants& k) { return excitationSinex4(x, k.sines); }

// As sse2::glideLanes, a voice's eight coefficients at once. With mayHold (one tick) the steps are
// kept only where one of them is not zero.
template <class Lanes>
inline bool glideLanes(Lanes& L, const XciteLanesWork* const (&voices)[4], int32_t ticks, bool mayHold) {
    const XciteConstants& k = xciteConstants(mayHold);
    const V sixteenth = _mm256_broadcast_ss(&k.sixteenth);
    V moving = _mm256_setzero_ps();
    for (int32_t tick = 0; tick < ticks; ++tick) {
        V steps[4], starts[4];
        for (int32_t i = 0; i < 4; ++i) {
            const XciteLanesWork& w = *voices[i];
            const V was = _mm256_loadu_ps(tick == 0 ? w.coefficients : designRow(w, tick - 1));
            steps[i] = mul(sub(_mm256_loadu_ps(designRow(w, tick)), was), sixteenth);
            starts[i] = add(was, steps[i]);
            if (mayHold)
                moving = _mm256_or_ps(moving, _mm256_cmp_ps(steps[i], _mm256_setzero_ps(), _CMP_NEQ_UQ));
        }
        if (mayHold && _mm256_testz_ps(moving, moving)) {
            storeVoiceRows(starts, L.start[tick], k);
            return false;
        }
        storeVoiceRows(steps, L.step[tick], k);
        storeVoiceRows(starts, L.start[tick], k);
    }
    return true;
}

// As sse2::gatherState, four state rows of four voices at once (then the last two): a voice's
// pair is a 64-bit lane, and four pairs of a voice one load.
template <int kRows = kGatheredRows, class Lanes>
inline void gatherState(Lanes& L, const XciteLanesWork* const (&voices)[4]) {
    static_assert(kRows % 4 == 2);
    const double* const w0 = reinterpret_cast<const double*>(stateRows(*voices[0]));
    const double* const w1 = reinterpret_cast<const double*>(stateRows(*voices[1]));
    const double* const w2 = reinterpret_cast<const double*>(stateRows(*voices[2]));
    const double* const w3 = reinterpret_cast<const double*>(stateRows(*voices[3]));
    double* const to = reinterpret_cast<double*>(L.z1a);
    for (int r = 0; r + 4 <= kRows; r += 4) {
        const __m256d a = _mm256_loadu_pd(w0 + r), b = _mm256_loadu_pd(w1 + r);
        const __m256d c = _mm256_loadu_pd(w2 + r), d = _mm256_loadu_pd(w3 + r);
        // Rows r and r + 2 of voices 0 and 1 (of 2 and 3), then rows r + 1 and r + 3.
        const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
        const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
        _mm256_store_pd(to + 4 * r, _mm256_permute2f128_pd(ab0, cd0, 0x20));
        _mm256_store_pd(to + 4 * r + 4, _mm256_permute2f128_pd(ab1, cd1, 0x20));
        _mm256_store_pd(to + 4 * r + 8, _mm256_permute2f128_pd(ab0, cd0, 0x31));
        _mm256_store_pd(to + 4 * r + 12, _mm256_permute2f128_pd(ab1, cd1, 0x31));
    }
    constexpr int r = kRows - 2;
    // The last two rows: voices 0 and 2 (1 and 3) side by side.
    const __m256d ac = _mm256_setr_m128d(_mm_loadu_pd(w0 + r), _mm_loadu_pd(w2 + r));
    const __m256d bd = _mm256_setr_m128d(_mm_loadu_pd(w1 + r), _mm_loadu_pd(w3 + r));
    _mm256_store_pd(to + 4 * r, _mm256_unpacklo_pd(ac, bd));
    _mm256_store_pd(to + 4 * r + 4, _mm256_unpackhi_pd(ac, bd));
}

template <class Lanes>
inline void keepState(const Lanes& L, XciteLanesWork* const (&voices)[4]) {
    static_assert(kStateRows % 4 == 2);
    double* const w0 = reinterpret_cast<double*>(stateRows(*voices[0]));
    double* const w1 = reinterpret_cast<double*>(stateRows(*voices[1]));
    double* const w2 = reinterpret_cast<double*>(stateRows(*voices[2]));
    double* const w3 = reinterpret_cast<double*>(stateRows(*voices[3]));
    const double* const from = reinterpret_cast<const double*>(L.z1a);
    for (int r = 0; r + 4 <= kStateRows; r += 4) {
        const __m256d x0 = _mm256_load_pd(from + 4 * r), x1 = _mm256_load_pd(from + 4 * r + 4);
        const __m256d x2 = _mm256_load_pd(from + 4 * r + 8), x3 = _mm256_load_pd(from + 4 * r + 12);
        // Voices 0 and 2 (1 and 3) of rows r and r + 1, then of rows r + 2 and r + 3.
        const __m256d lower0 = _mm256_unpacklo_pd(x0, x1), upper0 = _mm256_unpackhi_pd(x0, x1);
        const __m256d lower1 = _mm256_unpacklo_pd(x2, x3), upper1 = _mm256_unpackhi_pd(x2, x3);
        _mm256_storeu_pd(w0 + r, _mm256_permute2f128_pd(lower0, lower1, 0x20));
        _mm256_storeu_pd(w1 + r, _mm256_permute2f128_pd(upper0, upper1, 0x20));
        _mm256_storeu_pd(w2 + r, _mm256_permute2f128_pd(lower0, lower1, 0x31));
        _mm256_storeu_pd(w3 + r, _mm256_permute2f128_pd(upper0, upper1, 0x31));
    }
    constexpr int r = kStateRows - 2;
    const __m256d x0 = _mm256_load_pd(from + 4 * r), x1 = _mm256_load_pd(from + 4 * r + 4);
    const __m256d lower = _mm256_unpacklo_pd(x0, x1), upper = _mm256_unpackhi_pd(x0, x1);
    _mm_storeu_pd(w0 + r, _mm256_castpd256_pd128(lower)), _mm_storeu_pd(w2 + r, _mm256_extractf128_pd(lower, 1));
    _mm_storeu_pd(w1 + r, _mm256_castpd256_pd128(upper)), _mm_storeu_pd(w3 + r, _mm256_extractf128_pd(upper, 1));
}

// fastExp2x4, pitchToFrequencyx4, sinPolyx4 and lowPass4 in eight lanes, by the same operations,
// their terms from k.
inline V broadcast(const float& x) { return _mm256_broadcast_ss(&x); }
inline V fastExp2x8(V x, const XciteConstants& k) {
    namespace K = AM_FilterConstants;
    const V magic = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(K::kRounding));
    const V whole = sub(add(sub(x, _mm256_broadcast_ps(reinterpret_cast<const __m128*>(K::kHalf))), magic), magic);
    const V f = sub(x, whole);
    V p = add(mul(broadcast(k.exp2[2]), f), broadcast(k.exp2[1]));
    p = add(mul(p, f), broadcast(k.exp2[0]));
    p = add(mul(p, f), broadcast(k.one));
    const __m256i shift = _mm256_slli_epi32(_mm256_cvtps_epi32(whole), 23);
    return _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(p), shift));
}
inline V pitchToFrequencyx8(V pitch, const XciteConstants& k) {
    return mul(broadcast(k.a440), fastExp2x8(mul(sub(pitch, broadcast(k.a440Pitch)), broadcast(k.perOctave)), k));
}
inline V sinPolyx8(V t, const XciteConstants& k) {
    const V t2 = mul(t, t);
    V p = add(broadcast(k.sinTerms[3]), mul(t2, broadcast(k.sinTerms[4])));
    p = add(broadcast(k.sinTerms[2]), mul(t2, p));
    p = add(broadcast(k.sinTerms[1]), mul(t2, p));
    p = add(broadcast(k.sinTerms[0]), mul(t2, p));
    return mul(t, p);
}
// Stage 1's design from the lower lanes into to[0..4], stage 2's from the upper into to[5..9].
inline void lowPass8(V c, V alpha, __m128 (&to)[10], const XciteConstants& k) {
    const V one = broadcast(k.one);
    const V inv = _mm256_div_ps(one, add(one, alpha));
    const V q = mul(sub(one, c), inv);
    const V rows[4] = {mul(broadcast(k.half), q), q, mul(mul(broadcast(k.minusTwo), c), inv), mul(sub(one, alpha), inv)};
    for (int stage = 0; stage < 2; ++stage) {
        __m128* const at = to + 5 * stage;
        const auto half = [stage](V x) { return stage == 0 ? _mm256_castps256_ps128(x) : _mm256_extractf128_ps(x, 1); };
        at[0] = at[2] = half(rows[0]), at[1] = half(rows[1]), at[3] = half(rows[2]), at[4] = half(rows[3]);
    }
}
// lowPassPairs4Of's designs by the same operations in the same order, the sine and the folded
// cosine's sine side by side and the two stages side by side; with kAngles also
// excitationAngles(endPitch, rate), its frequencies made beside the designs' (else 0).
template <bool kAngles>
__attribute__((always_inline)) inline __m128 lowPassPairsWide(__m128 pitch, __m128 resonance, __m128 rate, __m128 endPitch,
                                                              __m128 (&to)[10]) {
    const XciteConstants& k = xciteConstants(kAngles);
    const __m128 one = _mm_broadcast_ss(&k.one);
    const __m128 p = _mm_min_ps(_mm_broadcast_ss(&k.highPitch), _mm_max_ps(_mm_broadcast_ss(&k.lowPitch), pitch));
    __m128 scaled, angles = _mm_setzero_ps();
    if constexpr (kAngles) {
        // 2 pi f / rate of the designs below, pi f / rate of the excitation's end above.
        const V hz = pitchToFrequencyx8(_mm256_set_m128(endPitch, p), k);
        const V both = _mm256_div_ps(mul(_mm256_set_m128(_mm_broadcast_ss(&k.pi), _mm_broadcast_ss(&k.twoPi)), hz),
                                     _mm256_set_m128(rate, rate));
        scaled = _mm256_castps256_ps128(both), angles = _mm256_extractf128_ps(both, 1);
    } else {
        scaled = _mm_div_ps(_mm_mul_ps(_mm_broadcast_ss(&k.twoPi), pitchToFrequencyx4(p)), rate);
    }
    // Operands in the order that keeps std::min's answer for a NaN.
    const __m128 w = _mm_min_ps(_mm_broadcast_ss(&k.maxOmega), scaled);
    const V sines = sinPolyx8(_mm256_set_m128(_mm_sub_ps(_mm_broadcast_ss(&k.quarterTurn), w), w), k);
    const __m128 s = _mm256_castps256_ps128(sines);
    const __m128 magnitude = _mm_broadcast_ss(reinterpret_cast<const float*>(&k.magnitude));
    const __m128 cs = _mm_sub_ps(one, _mm_and_ps(_mm_sub_ps(one, _mm256_extractf128_ps(sines, 1)), magnitude));
    const __m128 r = _mm_mul_ps(_mm_broadcast_ss(&k.resonanceScale), resonance);
    const __m128 alpha = _mm_div_ps(s, _mm_add_ps(one, _mm_mul_ps(_mm_mul_ps(_mm_broadcast_ss(&k.resonanceGain), r), r)));
    lowPass8(_mm256_set_m128(cs, cs), _mm256_set_m128(s, alpha), to, k);
    return angles;
}

// As sse2::oneTickDesigns, a voice's row a store, the designs and the excitation's angles by
// lowPassPairsWide.
inline __m128 oneTickDesigns(XciteLanesWork* const* voices, int32_t n, int32_t designing, const float* pitch,
                             const float* resonance, const float* rate, const float* endPitch) {
    const auto pairs = [endPitch](__m128 p, __m128 r, __m128 f, __m128(&to)[10]) {
        return lowPassPairsWide<true>(p, r, f, _mm_load_ps(endPitch), to);
    };
    return makeOneTickDesigns(voices, n, designing, pitch, resonance, rate, endPitch, pairs,
                              [](XciteLanesWork& w, const __m128(&row)[2]) {
                                  _mm256_storeu_ps(designRow(w, 0), _mm256_set_m128(row[1], row[0]));
                              });
}

inline void designPairs(__m128 pitch, __m128 resonance, __m128 rate, __m128 (&to)[10]) {
    lowPassPairsWide<false>(pitch, resonance, rate, _mm_setzero_ps(), to);
}

#include "synth/filter/AM_FilterXciteVoices.inc"

// The one-tick form again for processors whose gathers are slow: the four calls' row values by
// a load each (the SSE2 group's oneTickEndPitches), the rest as above. Longer calls have no
// gather and take the form above.
namespace loads {
using AM_FilterDSP::oneTickEndPitches;
#include "synth/filter/AM_FilterXciteVoices.inc"
}  // namespace loads

}  // namespace avx2
#pragma GCC pop_options

}  // namespace

XciteVoiceCalls XciteVoiceCalls::of(const AM_FilterCall* calls, int32_t count) {
    XciteVoiceCalls to;
    for (int32_t i = 0; i < count; ++i) {
        const AM_FilterCall& c = calls[i];
        to.voice[i] = c.voice, to.shared[i] = c.shared;
        to.keyRow[i] = c.keyRow, to.mod1Row[i] = c.mod1Row, to.mod2Row[i] = c.mod2Row;
        to.in[2 * i] = c.inL, to.in[2 * i + 1] = c.inR, to.out[2 * i] = c.outL, to.out[2 * i + 1] = c.outR;
        to.sampleRate[i] = c.sampleRate;
    }
    to.repeatLast(count);
    to.ticks = calls[0].ticks;
    return to;
}

void xciteLegacyVoicesSSE2(const XciteVoiceCalls& calls, int32_t count) {
    sse2::xciteVoices(calls, count);
}

// Built as the group, which they take inline.
#pragma GCC push_options
#pragma GCC target("avx2,no-fma")
void xciteLegacyVoicesAVX2(const XciteVoiceCalls& calls, int32_t count) {
    avx2::xciteVoices(calls, count);
}

void xciteLegacyVoicesAVX2Loads(const XciteVoiceCalls& calls, int32_t count) {
    // As avx2::xciteVoices, with the one-tick form that reads its rows without gathers.
    if (count != 1 && calls.ticks == 1)
        avx2::loads::xciteVoicesOf<true>(calls, count);
    else
        avx2::xciteVoices(calls, count);
}
#pragma GCC pop_options

void xciteLegacyVoicesSSE2(const AM_FilterCall* calls, int32_t count) {
    xciteLegacyVoicesSSE2(XciteVoiceCalls::of(calls, count), count);
}

void xciteLegacyVoicesAVX2(const AM_FilterCall* calls, int32_t count) {
    xciteLegacyVoicesAVX2(XciteVoiceCalls::of(calls, count), count);
}

void xciteLegacyVoicesAVX2Loads(const AM_FilterCall* calls, int32_t count) {
    xciteLegacyVoicesAVX2Loads(XciteVoiceCalls::of(calls, count), count);
}

void xciteLegacyVoices(const AM_FilterCall* calls, int32_t count) {
    // The features are read when the engine starts; here they are only looked at.
    const AM_Platform::CpuFeatures& cpu = AM_Platform::cpuFeatures();
    if (!cpu.avx2 || !__builtin_cpu_supports("fma"))
        xciteLegacyVoicesSSE2(calls, count);
    else if (cpu.fastGather)
        xciteLegacyVoicesAVX2(calls, count);
    else
        xciteLegacyVoicesAVX2Loads(calls, count);
}

void xciteLegacy(const AM_FilterCall& c) { driveLowPass<Drive::Xcite>(c); }
void midDrive(const AM_FilterCall& c) { driveLowPass<Drive::Mid>(c); }
void oldDrive(const AM_FilterCall& c) { driveLowPass<Drive::Old>(c); }

float oldDriveBias(const FilterVoiceState& voice) { return voice.as<DriveWork>().bias; }

void highPass24Legacy(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<HighPass24Work>();
    if (!beginCall(c, sumOfMagnitudes(&w.first[0].x1, 16)))
        return;
    if (v.resetRequest != 0)
        w = HighPass24Work{};
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    Biquad k[kMaxControlPoints];
    const float r = 0.005f * c.shared->resonance;
    for (int32_t j = 0; j < pointsOf(c); ++j) {
        const float om = omegaOf(pitches[j], 24.0f, 160.0f, c.sampleRate);
        k[j] = highPass(cosFold(om), sinPoly(om) / (1.0f + 40.0f * r * r));
    }
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* in = ch == 0 ? c.inL : c.inR;
        float* out = ch == 0 ? c.outL : c.outR;
        DirectForm1 first = w.first[ch], second = w.second[ch];
        for (int32_t t = 0; t < framesOf(c); ++t) {
            const float y = first.run(k[t >> 2], 0.2f * in[t], soften);
            out[t] = 5.0f * second.run(k[t >> 2], y, soften);
        }
        w.first[ch] = first, w.second[ch] = second;
    }
    v.resetRequest = 0;
}

}  // namespace AM_FilterDSP
