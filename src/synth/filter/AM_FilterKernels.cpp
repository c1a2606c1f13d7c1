/*
 * Runs a voice's filter over a block of whole ticks: state-variable filters, a sample-and-hold
 * decimator and a plain copy, with the gate, pitch and recovery helpers that other filters such as
 * the formant one share. kernelFor picks the function for a routine. A filtering kernel first asks
 * beginCall whether there is anything to do, then honours resetRequest, turns the control rows
 * into one pitch per four frames, runs its loop and writes its state back before clearing the
 * request. That state lives in the voice's work storage, which each kernel reads as its own
 * struct, so a change of routine needs a reset before the new kernel trusts the contents.
 */
#include "synth/filter/AM_FilterKernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>

#include "foundation/AM_Log.h"
#include "synth/AM_ModuleValueNames.h"
#include "synth/filter/AM_FilterMath.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace AM_FilterDSP {

namespace {

constexpr float kPi = 3.14159265f;
namespace K = AM_FilterConstants;
constexpr float kTwelfth = 1.0f / 12.0f;
constexpr int32_t kFactor = 4;  // oversampling of the state-variable and decimator routines

// ---- shared arithmetic, scalar and four-lane, same operations in the same order ----

inline float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// sin by its odd polynomial to the ninth power, good on 0..pi/2.
inline float sinPoly(float t) {
    // The arguments stay well inside that range: the top pitch of 160 is about 21.1 kHz, which at
    // 44.1 kHz gives about 0.38 in the 4x loop and 0.75 in the legacy ones.
    const float t2 = t * t;
    return t * (1.0f + t2 * (-0.16666667f + t2 * (0.008333334f + t2 * (-0.0001984127f + t2 * 2.7557319e-6f))));
}

// Integrator coefficient and damping of every control point of a state-variable call.
struct SvfCoefficients {
    float thetaScale;  // pi / (rate at which the loop runs)
    // Ceiling for f; it holds the cutoff down when the pitch is high for the sample rate.
    float fMax;
    float q0;          // damping from the resonance, before the stability bound
};

// For each control point f = 2 sin(theta), capped at fMax, and q is the smaller of q0 and 2 / f -
// f / 2. The bound shrinks as f grows: at f = 0.499 it is about 3.76, and it would cut into a q0
// of 2 once f passed about 0.83. Raising fMax therefore changes the damping too. The SSE2 branch
// reads and writes four points at a time, so count must be a multiple of 4.
void svfCoefficients(const float* pitches, int32_t count, const SvfCoefficients& k, float* f, float* q,
                     bool sse2) {
    if (sse2) {
        const __m128 lo = _mm_set1_ps(24.0f), hi = _mm_set1_ps(160.0f);
        for (int32_t j = 0; j < count; j += 4) {
            // The lower limit also keeps f above zero, which the division for the bound relies on;
            // pitch 24 is about 8.2 Hz.
            __m128 p = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(pitches + j), lo), hi);
            p = _mm_mul_ps(_mm_sub_ps(p, _mm_set1_ps(69.0f)), _mm_set1_ps(kTwelfth));
            const __m128 freq = _mm_mul_ps(_mm_set1_ps(110.0f), AM_FilterMath::fastExp2x4(p));
            const __m128 s = AM_FilterMath::sinPolyx4(_mm_mul_ps(freq, _mm_set1_ps(k.thetaScale)));
            const __m128 fv = _mm_min_ps(_mm_add_ps(s, s), _mm_set1_ps(k.fMax));
            const __m128 bound = _mm_sub_ps(_mm_div_ps(_mm_set1_ps(2.0f), fv), _mm_mul_ps(fv, _mm_set1_ps(0.5f)));
            _mm_storeu_ps(f + j, fv);
            _mm_storeu_ps(q + j, _mm_min_ps(_mm_set1_ps(k.q0), bound));
        }
        return;
    }
    for (int32_t j = 0; j < count; ++j) {
        const float p = (clampf(pitches[j], 24.0f, 160.0f) - 69.0f) * kTwelfth;
        const float freq = 110.0f * fastExp2(p);
        const float s = sinPoly(freq * k.thetaScale);
        const float fv = std::min(s + s, k.fMax);
        f[j] = fv;
        q[j] = std::min(k.q0, 2.0f / fv - fv * 0.5f);
    }
}

// ---- state-variable loop at 4x ----

struct alignas(16) SvfWork {
    // Interleaved left and right at four times the rate, sized for the longest call. The loops
    // filter it in place, so the downsampler reads the result from the same buffer.
    float oversampled[2 * kFactor * kTickFrames * kMaxTicks];
    // Left and right sit in elements 0 and 1. The width of four and the struct's alignment are
    // there for the aligned loads and stores of the SSE2 loop.
    float low[4];
    float band[4];
    float f[4];
    float q[4];
    AM_PolyphaseStage up1, up2, down1, down2;
};

enum class Output { Low, Band, High };

// Per type: which output, which integrator saturation (tanh-like or quadratic), drive law.
struct SvfType {
    // Used as a template argument, so the choices in the sample loops are settled at compile time.
    // The members must stay public and of simple types for that to compile.
    Output output;
    bool quadraticIntegrator;
    // A drive of 50 gives 50 * 0.25 = 12.5 by the squared law and 30 by the linear one.
    bool squaredDrive;  // 50 (drive/100)^2 instead of 0.6 drive
};
constexpr SvfType kAllroundType{Output::Low, false, true};
constexpr SvfType kLowPass12Type{Output::Low, true, false};
constexpr SvfType kRezBandType{Output::Band, false, false};
constexpr SvfType kHighPass12Type{Output::High, false, false};

// Slope 1 at zero, falling to 0 at the clamp, so the curve meets its flat ends without a corner: 1
// gives 0.75, and 2 or more gives 1.
inline float softClip(float y) {  // S
    y = clampf(y, -2.0f, 2.0f);
    return y - y * std::fabs(y) * 0.25f;
}
// C, 10 S(y / 10) with the scalings folded in: y - y |y| / 40 for y clamped to -20..20.
inline float stateClip(float y) {
    // The curve bends at small levels too, so it acts as damping that grows with level: 1 becomes
    // 0.975, 10 becomes 7.5 and 20 or more becomes 10.
    y = clampf(y, -20.0f, 20.0f);
    return y - y * 0.025f * std::fabs(y);
}
inline float tanhApprox(float x) {  // T
    // Clamping first bounds the result, since the quotient on its own keeps growing with x.
    x = clampf(x, K::kSaturation[1], K::kSaturation[0]);
    const float x2 = x * x;
    return x * (K::kSaturation[2] + x2) / (K::kSaturation[2] + K::kSaturation[3] * x2);
}

// Clears the sign bit of each lane, which is the magnitude without a branch.
inline __m128 absx4(__m128 y) { return _mm_and_ps(y, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }

inline __m128 softClipx4(__m128 y) {
    y = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-2.0f)), _mm_set1_ps(2.0f));
    return _mm_sub_ps(y, _mm_mul_ps(_mm_mul_ps(y, absx4(y)), _mm_set1_ps(0.25f)));
}
inline __m128 stateClipx4(__m128 y) {
    y = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-20.0f)), _mm_set1_ps(20.0f));
    return _mm_sub_ps(y, _mm_mul_ps(_mm_mul_ps(y, _mm_set1_ps(0.025f)), absx4(y)));
}
// The loop is bound by the latency of its chain of operations, and on current processors a
// division is quicker to its result than a reciprocal estimate with a Newton step.
inline __m128 tanhApproxx4(__m128 x) {
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(K::kSaturation[1])), _mm_set1_ps(K::kSaturation[0]));
    const __m128 x2 = _mm_mul_ps(x, x);
    const __m128 c27 = _mm_set1_ps(K::kSaturation[2]);
    const __m128 num = _mm_mul_ps(x, _mm_add_ps(c27, x2));
    const __m128 den = _mm_add_ps(c27, _mm_mul_ps(_mm_set1_ps(K::kSaturation[3]), x2));
    return _mm_div_ps(num, den);
}

// Looks at the integrators only. Once they have faded and the input is silent, beginCall may put
// the voice to rest.
float svfRungOut(const FilterVoiceState& v) {
    const SvfWork& w = v.as<SvfWork>();
    return std::fabs(w.low[0]) + std::fabs(w.low[1]) + std::fabs(w.band[0]) + std::fabs(w.band[1]);
}

// One step per oversampled frame, with each control point held for 16 of them. The order is the
// filter: low moves on with the old band, high is formed from the new low, and band then moves on
// with that high. Swapping any two changes the delay in the feedback path and so the tuning and
// stability. Any change here belongs in svfLoopSSE2 too, which performs the same operations in the
// same order.
template <SvfType kType, bool kDriven>
void svfLoopScalar(SvfWork& w, const float* f, const float* q, int32_t points, float g) {
    float low[2] = {w.low[0], w.low[1]}, band[2] = {w.band[0], w.band[1]};
    float* frame = w.oversampled;
    for (int32_t j = 0; j < points; ++j) {
        const float fj = f[j], qj = q[j];
        for (int32_t k = 0; k < kFactor * 4; ++k, frame += 2) {
            for (int c = 0; c < 2; ++c) {
                // The states run at a tenth of the signal level and the output is scaled back by
                // 10, so the clamp at 20 in stateClip corresponds to a signal level of 200.
                const float x = 0.1f * frame[c];
                const float nb = kType.quadraticIntegrator ? softClip(fj * band[c]) : tanhApprox(fj * band[c]);
                low[c] = stateClip(low[c]) + nb;
                const float high = (x - qj * band[c]) - low[c];
                const float nh = kType.quadraticIntegrator ? softClip(fj * high) : tanhApprox(fj * high);
                band[c] = stateClip(band[c] + nh);
                const float y = kType.output == Output::Low ? low[c] : kType.output == Output::Band ? band[c] : high;
                // The driven form adds a saturated share of the band state to the chosen output;
                // the feedback does not see it.
                frame[c] = kDriven ? 10.0f * (y + 0.2f * tanhApprox(g * band[c])) : 10.0f * y;
            }
        }
    }
    w.low[0] = low[0], w.low[1] = low[1], w.band[0] = band[0], w.band[1] = band[1];
}

template <SvfType kType, bool kDriven>
void svfLoopSSE2(SvfWork& w, const float* f, const float* q, int32_t points, float g) {
    // Lanes 0 and 1 carry left and right; lanes 2 and 3 stay zero.
    __m128 low = _mm_movelh_ps(_mm_load_ps(w.low), _mm_setzero_ps());
    // movelh replaces the upper two lanes with zeros, whatever the stored array held there.
    __m128 band = _mm_movelh_ps(_mm_load_ps(w.band), _mm_setzero_ps());
    const __m128 tenth = _mm_set1_ps(0.1f), ten = _mm_set1_ps(10.0f), fifth = _mm_set1_ps(0.2f);
    const __m128 gv = _mm_set1_ps(g);
    // One double is as wide as a left and right pair of floats, so load_sd and store_sd move a
    // whole stereo frame and load_sd zeroes the upper lanes. The values are never used as doubles.
    double* frame = reinterpret_cast<double*>(w.oversampled);
    for (int32_t j = 0; j < points; ++j) {
        const __m128 fj = _mm_set1_ps(f[j]), qj = _mm_set1_ps(q[j]);
        for (int32_t k = 0; k < kFactor * 4; ++k, ++frame) {
            const __m128 x = _mm_mul_ps(tenth, _mm_castpd_ps(_mm_load_sd(frame)));
            const __m128 fb = _mm_mul_ps(fj, band);
            const __m128 nb = kType.quadraticIntegrator ? softClipx4(fb) : tanhApproxx4(fb);
            low = _mm_add_ps(stateClipx4(low), nb);
            const __m128 high = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(qj, band)), low);
            const __m128 fh = _mm_mul_ps(fj, high);
            const __m128 nh = kType.quadraticIntegrator ? softClipx4(fh) : tanhApproxx4(fh);
            band = stateClipx4(_mm_add_ps(band, nh));
            const __m128 y = kType.output == Output::Low ? low : kType.output == Output::Band ? band : high;
            const __m128 out = kDriven ? _mm_mul_ps(ten, _mm_add_ps(y, _mm_mul_ps(fifth, tanhApproxx4(_mm_mul_ps(gv, band)))))
                                       : _mm_mul_ps(ten, y);
            _mm_store_sd(frame, _mm_castps_pd(out));
        }
    }
    _mm_store_ps(w.low, low);
    _mm_store_ps(w.band, band);
}

// Common body of the four state-variable types: upsample by four, work out the coefficients,
// filter in place, downsample. The loop and both resampling steps take the same render level from
// kSSE2.
template <SvfType kType, bool kSSE2>
void stateVariable(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    SvfWork& w = v.as<SvfWork>();
    if (!beginCall(c, svfRungOut(v)))
        return;
    // Only memory that outlasts a call is cleared; the oversampled buffer is filled anew by
    // upsample4 before anything reads it.
    if (v.resetRequest != 0) {
        std::fill(std::begin(w.low), std::end(w.low), 0.0f);
        std::fill(std::begin(w.band), std::end(w.band), 0.0f);
        w.up1.clear(), w.up2.clear(), w.down1.clear(), w.down2.clear();
    }
    const int32_t level = kSSE2 ? AM_Polyphase::kLevelSSE2 : AM_Polyphase::kLevelScalar;
    const int32_t frames = kTickFrames * c.ticks;
    const int32_t points = 4 * c.ticks;
    AM_Polyphase::upsample4(w.oversampled, c.inL, c.inR, frames, w.up1, w.up2, false, level);

    const FilterSharedState& s = *c.shared;
    alignas(16) float pitches[kMaxControlPoints], f[kMaxControlPoints], q[kMaxControlPoints];
    controlPitches(c, pitches);
    // The floor at zero keeps a negative resonance out of the square roots, which would give NaN.
    const float resonance = std::max(s.resonance * 0.01f, 0.0f);
    // Theta is pi * frequency / (4 * sample rate), as the loop takes four steps per output frame.
    // Damping is 1 minus the fourth root of the resonance: 0 gives 1, 6.25 gives 0.5 and 100 gives
    // 0.
    const SvfCoefficients k{kPi / (kFactor * c.sampleRate), 0.499f,
                            std::min(1.0f - std::sqrt(std::sqrt(resonance)), 2.0f)};
    svfCoefficients(pitches, points, k, f, q, kSSE2);
    std::fill(std::begin(w.f), std::end(w.f), f[points - 1]);
    std::fill(std::begin(w.q), std::end(w.q), q[points - 1]);

    const float d = s.drive * 0.01f;
    const float g = kType.squaredDrive ? 50.0f * d * d : 0.6f * s.drive;
    if constexpr (kSSE2) {
        // At zero drive the added term would be zero anyway, so the loop without it saves a
        // saturator per step.
        if (g != 0.0f)
            svfLoopSSE2<kType, true>(w, f, q, points, g);
        else
            svfLoopSSE2<kType, false>(w, f, q, points, g);
    } else {
        if (g != 0.0f)
            svfLoopScalar<kType, true>(w, f, q, points, g);
        else
            svfLoopScalar<kType, false>(w, f, q, points, g);
    }
    AM_Polyphase::downsample4(c.outL, c.outR, w.oversampled, frames, w.down1, w.down2, false, level);
    v.resetRequest = 0;
}

// ---- legacy state-variable types at the sample rate ----

struct LegacyAllroundWork {
    // Floats only, in both legacy structs: sumOfMagnitudes walks them as a plain float array. A
    // member of another type would be misread as a level.
    float low1[2], band1[2], low2[2], band2[2], u[2];
};
struct LegacyRezBandWork {
    float low[2], band[2];
};

// Scaled so that the usual ends are never quite reached: resonance 0 gives 1 - 0.1 = 0.9 and
// resonance 100 gives about 0.0025, so some damping is left at full resonance.
float legacyDamping(float resonance) {
    const float r = std::max(0.0099f * resonance + 0.0001f, 0.0f);
    return std::min(1.0f - std::sqrt(std::sqrt(r)), 2.0f);
}

// Beyond |b| = 1 / d the band damping b - d b |b| overshoots by more than it damps: fed by a
// loud enough input the band state then swings ever wider until it overflows. Holding the
// state inside that range leaves full-scale signals alone and keeps any input finite.
float dampingLimit(float d) { return 1.0f / d; }

// Adds up the whole struct, so a new state member counts towards the ring-out without a change
// here. Work must hold nothing but floats.
template <class Work>
float sumOfMagnitudes(const FilterVoiceState& v) {
    const Work& w = v.as<Work>();
    const float* p = reinterpret_cast<const float*>(&w);
    float sum = 0.0f;
    for (size_t i = 0; i < sizeof(Work) / sizeof(float); ++i)
        sum += std::fabs(p[i]);
    return sum;
}

// ---- decimator ----

struct alignas(16) DecimatorWork {
    float oversampled[2 * kFactor * kTickFrames * kMaxTicks];
    float held[4];
    AM_PolyphaseStage up1, up2, down1, down2;
};

// Judges by the memory of the first upsampling stage, which the input reaches first. The held pair
// is not part of the sum, so a frozen sample does not keep the voice awake.
float decimatorRungOut(const FilterVoiceState& v) {
    const AM_PolyphaseStage& first = v.as<DecimatorWork>().up1;
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i)
        sum += std::fabs(first.x[i]) + std::fabs(first.y[0][i]);
    return sum;
}

}  // namespace

// ---- shared helpers ----

float fastExp2(float x) {
    const float magic = K::kRounding[0];
    // Adding and taking away the large constant rounds to a whole number without a conversion. It
    // depends on the additions being done as written; a build that lets the compiler reorder float
    // arithmetic would cancel them and lose the rounding.
    const float whole = ((x - K::kHalf[0]) + magic) - magic;
    const float f = x - whole;
    const float p = ((K::kExp2[3] * f + K::kExp2[2]) * f + K::kExp2[1]) * f + 1.0f;
    // Adding whole to the exponent field multiplies by that power of two: whole = 3 makes p eight
    // times larger. There is no range check, so callers must keep x moderate; pitches from 0 to
    // 160 give about -5.75 to 7.6.
    const auto bits = std::bit_cast<int32_t>(p) + (static_cast<int32_t>(whole) << 23);
    return std::bit_cast<float>(bits);
}

// Twelve units make an octave: pitch 69 gives about 110 Hz and pitch 81 about 220 Hz. The pitch is
// not limited here; callers clamp it first.
float pitchToFrequency(float pitch) { return 110.0f * fastExp2((pitch - 69.0f) * kTwelfth); }

// Fills 4 * ticks entries, one for every four output frames, and leaves them unclamped for the
// caller to limit. The key value is taken once, from the start of its row, and holds for the whole
// call.
void controlPitches(const AM_FilterCall& c, float* pitches) {
    const FilterSharedState& s = *c.shared;
    const float k = c.keyRow != nullptr ? c.keyRow[0] : 0.0f;
    // A key value of -1 cancels the key follow. With cutoff 60, key follow 100 and key 0 the base
    // is 60 + 12 + 64 = 136.
    const __m128 base = _mm_set1_ps(s.cutoff + 12.0f + (k + 1.0f) * s.keyFollow * 0.64f);
    const __m128 depth1 = _mm_set1_ps(s.depth1), depth2 = _mm_set1_ps(s.depth2);
    const float* const row1 = c.mod1Row;
    const float* const row2 = c.mod2Row;
    const int32_t points = 4 * c.ticks;
    // Four control points a step (a call has 4 per tick); a missing row reads as 0.
    const __m128 zero = _mm_setzero_ps();
    if (row1 == nullptr && row2 == nullptr) {
        // The products with zero stay in so that this shortcut yields exactly what the loop below
        // would.
        const __m128 p = _mm_add_ps(_mm_add_ps(base, _mm_mul_ps(depth1, zero)), _mm_mul_ps(depth2, zero));
        for (int32_t j = 0; j < points; j += 4)
            _mm_storeu_ps(pitches + j, p);
        return;
    }
    for (int32_t j = 0; j < points; j += 4) {
        const __m128 m1 = row1 != nullptr ? _mm_loadu_ps(row1 + j) : zero;
        const __m128 m2 = row2 != nullptr ? _mm_loadu_ps(row2 + j) : zero;
        // Unaligned stores, because some callers pass a plain float array.
        _mm_storeu_ps(pitches + j, _mm_add_ps(_mm_add_ps(base, _mm_mul_ps(depth1, m1)), _mm_mul_ps(depth2, m2)));
    }
}

// Length of a hold in oversampled frames: at 48 kHz pitch 69 gives 192000 / 110, about 1745, and
// pitch 160 about 9.1. The upper clamp keeps the period above 1 at audio rates, which decimate
// needs since it takes at most one period off per frame.
float decimatorHoldPeriod(float pitch, float sampleRate) {
    return kFactor * sampleRate / pitchToFrequency(clampf(pitch, 0.0f, 160.0f));
}

// With shared buses the input already lies in the output and is itself below the silence
// threshold, so it is left as it is.
void outputSilence(const AM_FilterCall& c) {
    if (c.sameBuses)
        return;
    const size_t bytes = sizeof(float) * static_cast<size_t>(kTickFrames * c.ticks);
    std::memset(c.outL, 0, bytes);
    std::memset(c.outR, 0, bytes);
}

namespace {

// From the audio thread at most one line a second, whichever voice or filter asks.
bool logSlotFree() {
    // Voices on several threads may ask at once. The compare-exchange lets just one of them claim
    // a new second and the rest get false. Relaxed order is enough, as no other data hangs on this
    // value.
    static std::atomic<int64_t> last{-1};
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    int64_t seen = last.load(std::memory_order_relaxed);
    return seen != now && last.compare_exchange_strong(seen, now, std::memory_order_relaxed);
}

}  // namespace

bool signalInRange(const float* left, const float* right, int32_t frames) {
    // Four independent chains of comparisons, eight frames a step (the calls are whole ticks of
    // 16 frames).
    auto beyond = [&](const float* p) { return AM_FilterMath::blownUpx4(_mm_loadu_ps(p)); };
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    // Reads eight frames without a tail loop, so frames must be a multiple of 8. There is no early
    // exit; a normal call has to look at every sample anyway.
    for (int32_t t = 0; t < frames; t += 8) {
        a = _mm_or_si128(a, beyond(left + t));
        b = _mm_or_si128(b, beyond(left + t + 4));
        c = _mm_or_si128(c, beyond(right + t));
        d = _mm_or_si128(d, beyond(right + t + 4));
    }
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0;
}

// Brings a voice back after its signal ran away: wipes its memory, mutes this call and has the
// kernel start afresh on the next one.
void recoverVoice(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    std::memset(v.work, 0, sizeof v.work);
    v.auxiliary = 0.0f;
    // Zeroed bytes are not a valid start for every kernel: the formant filter has to rebuild its
    // resampler and preset its controls, which it does only on this request.
    v.resetRequest = 1;
    v.silence = FilterVoiceState::kSounding;
    const size_t bytes = sizeof(float) * static_cast<size_t>(kTickFrames * c.ticks);
    // Clears the output even when the buses are shared, unlike outputSilence, because here the
    // buffers hold the bad signal.
    std::memset(c.outL, 0, bytes);
    std::memset(c.outR, 0, bytes);
    if (logSlotFree())
        AM_STD::log("ALERT! VCF type %d: non-finite or runaway signal, filter voice cleared", c.shared->type);
}

// The sum of the magnitudes of every input sample of the call, left and right; it stops early
// once the input is clearly sounding. Every frame counts, so a transient between two sampled
// frames can no longer pass as silence and be dropped.
float inputLevel(const float* inL, const float* inR, int32_t ticks) {
    const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 sum = _mm_setzero_ps();
    alignas(16) float lanes[4];
    for (int32_t tick = 0; tick < ticks; ++tick) {
        for (int32_t t = kTickFrames * tick; t < kTickFrames * (tick + 1); t += 4) {
            sum = _mm_add_ps(sum, _mm_and_ps(_mm_loadu_ps(inL + t), mask));
            sum = _mm_add_ps(sum, _mm_and_ps(_mm_loadu_ps(inR + t), mask));
        }
        // Checked once per tick, so loud input usually costs a single tick. A result at or above
        // the threshold may thus be a partial sum; only a smaller one is sure to cover the whole
        // call.
        _mm_store_ps(lanes, sum);
        const float total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        if (total >= kSilenceThreshold || tick + 1 == ticks)
            return total;
    }
    // Reached only when ticks is zero or less; such a call counts as silent.
    return 0.0f;
}

float inputLevel(const AM_FilterCall& c) { return inputLevel(c.inL, c.inR, c.ticks); }

bool beginCall(const AM_FilterCall& c, float rungOutSum) { return beginCallAt(c, inputLevel(c), rungOutSum); }

// Decides whether a kernel has to run. Silent input moves a voice from sounding to ringing out,
// and to idle once rungOutSum has dropped below the threshold as well. On false the output has
// been dealt with and the kernel must return at once, leaving its state and any reset request
// untouched.
bool beginCallAt(const AM_FilterCall& c, float input, float rungOutSum) {
    FilterVoiceState& v = *c.voice;
    // A NaN level fails this comparison and counts as sounding, so bad input is never mistaken for
    // silence.
    if (input < kSilenceThreshold) {
        if (v.silence == FilterVoiceState::kIdle) {
            outputSilence(c);
            return false;
        }
        v.silence = FilterVoiceState::kRingingOut;
    } else {
        v.silence = FilterVoiceState::kSounding;
    }
    // With a reset pending, the sum was taken over memory that is about to be cleared and says
    // nothing about the voice, so the kernel runs.
    if (v.resetRequest == 0 && v.silence == FilterVoiceState::kRingingOut && rungOutSum < kSilenceThreshold) {
        v.silence = FilterVoiceState::kIdle;
        outputSilence(c);
        return false;
    }
    return true;
}

// ---- kernels ----

void allround(const AM_FilterCall& c) { stateVariable<kAllroundType, false>(c); }
void allroundSSE2(const AM_FilterCall& c) { stateVariable<kAllroundType, true>(c); }
void lowPass12(const AM_FilterCall& c) { stateVariable<kLowPass12Type, false>(c); }
void lowPass12SSE2(const AM_FilterCall& c) { stateVariable<kLowPass12Type, true>(c); }
void rezBand(const AM_FilterCall& c) { stateVariable<kRezBandType, false>(c); }
void rezBandSSE2(const AM_FilterCall& c) { stateVariable<kRezBandType, true>(c); }
void highPass12(const AM_FilterCall& c) { stateVariable<kHighPass12Type, false>(c); }
void highPass12SSE2(const AM_FilterCall& c) { stateVariable<kHighPass12Type, true>(c); }

// Two state-variable low-passes in series, each stepped twice per frame, which is why theta is
// taken at twice the sample rate. The output is the mean of the second stage's two low values.
void allroundLegacy(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<LegacyAllroundWork>();
    if (!beginCall(c, sumOfMagnitudes<LegacyAllroundWork>(v)))
        return;
    if (v.resetRequest != 0)
        w = LegacyAllroundWork{};
    const FilterSharedState& s = *c.shared;
    const int32_t points = 4 * c.ticks;
    float pitches[kMaxControlPoints], f[kMaxControlPoints], q[kMaxControlPoints];
    controlPitches(c, pitches);
    svfCoefficients(pitches, points, SvfCoefficients{kPi / (2.0f * c.sampleRate), 0.499f, legacyDamping(s.resonance)},
                    f, q, false);
    const float d = 0.008f * s.drive + 0.02f;
    // Drive raises d and so narrows the range: drive 0 gives d = 0.02 and a limit of 50, drive 100
    // gives 0.82 and about 1.22.
    const float limit = dampingLimit(d);
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* in = ch == 0 ? c.inL : c.inR;
        float* out = ch == 0 ? c.outL : c.outR;
        float low1 = w.low1[ch], band1 = w.band1[ch], low2 = w.low2[ch], band2 = w.band2[ch], u = w.u[ch];
        for (int32_t t = 0; t < 4 * points; ++t) {
            const float fj = f[t >> 2], qj = q[t >> 2];
            const float x = 0.1f * in[t];
            // Has to come before the damping term below, which relies on the state being within
            // the limit.
            band1 = clampf(band1, -limit, limit);
            band2 = clampf(band2, -limit, limit);
            const float lowA = low1 + fj * band1;
            const float bandA = band1 + fj * (x - qj * band1 - lowA) - d * band1 * std::fabs(band1);
            low1 = lowA + fj * bandA;
            // The second pass leaves out the level-dependent damping; only the first one applies
            // it.
            band1 = bandA + fj * (x - qj * bandA - low1);
            const float lowB = low2 + fj * band2;
            const float bandB = band2 + fj * (u - qj * band2 - lowB) - d * band2 * std::fabs(band2);
            low2 = lowB + fj * bandB;
            band2 = bandB + fj * (u - qj * bandB - low2);
            out[t] = 10.0f * (lowB + low2) * 0.5f;
            // Set after the second stage has run, so that stage hears the first one a frame late.
            // The value is kept in w.u to carry the delay across calls.
            u = (lowA + low1) * 0.5f;
        }
        w.low1[ch] = low1, w.band1[ch] = band1, w.low2[ch] = low2, w.band2[ch] = band2, w.u[ch] = u;
    }
    v.resetRequest = 0;
}

// A single stage stepped twice per frame, with the mean of the two band values as output. Unlike
// allroundLegacy it applies the level-dependent damping in both passes.
void rezBandLegacy(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<LegacyRezBandWork>();
    if (!beginCall(c, sumOfMagnitudes<LegacyRezBandWork>(v)))
        return;
    if (v.resetRequest != 0)
        w = LegacyRezBandWork{};
    const FilterSharedState& s = *c.shared;
    const int32_t points = 4 * c.ticks;
    float pitches[kMaxControlPoints], f[kMaxControlPoints], q[kMaxControlPoints];
    controlPitches(c, pitches);
    svfCoefficients(pitches, points, SvfCoefficients{kPi / (2.0f * c.sampleRate), 0.49f, legacyDamping(s.resonance)},
                    f, q, false);
    const float d = 0.003f * s.drive + 0.02f;
    const float limit = dampingLimit(d);
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* in = ch == 0 ? c.inL : c.inR;
        float* out = ch == 0 ? c.outL : c.outR;
        float low = w.low[ch], band = w.band[ch];
        for (int32_t t = 0; t < 4 * points; ++t) {
            const float fj = f[t >> 2], qj = q[t >> 2];
            const float x = 0.1f * in[t];
            band = clampf(band, -limit, limit);
            low += fj * band;
            band += fj * (x - qj * band - low) - d * band * std::fabs(band);
            const float first = band;
            // The first pass may have pushed the state past the limit, and the second pass damps
            // again, so it is clamped once more.
            band = clampf(band, -limit, limit);
            low += fj * band;
            band += fj * (x - qj * band - low) - d * band * std::fabs(band);
            out[t] = 10.0f * (first + band) * 0.5f;
        }
        w.low[ch] = low, w.band[ch] = band;
    }
    v.resetRequest = 0;
}

// Sample and hold at four times the rate: every period a new frame is caught and repeated until
// the next. The downsampler then filters the steps on the way back to the output rate.
void decimate(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    DecimatorWork& w = v.as<DecimatorWork>();
    if (!beginCall(c, decimatorRungOut(v)))
        return;
    const bool reset = v.resetRequest != 0;
    if (reset) {
        v.auxiliary = 0.0f;
        w.up1.clear(), w.up2.clear(), w.down1.clear(), w.down2.clear();
    }
    const int32_t level = c.level >= 3 ? AM_Polyphase::kLevelSSE2 : AM_Polyphase::kLevelScalar;
    const int32_t frames = kTickFrames * c.ticks;
    const int32_t points = 4 * c.ticks;
    AM_Polyphase::upsample4(w.oversampled, c.inL, c.inR, frames, w.up1, w.up2, false, level);
    // Waits for upsample4 so that the first hold starts from the new signal instead of a value
    // left from before the reset.
    if (reset)
        w.held[0] = w.oversampled[0], w.held[1] = w.oversampled[1];

    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    float phase = v.auxiliary;
    float heldL = w.held[0], heldR = w.held[1];
    float* frame = w.oversampled;
    for (int32_t j = 0; j < points; ++j) {
        const float period = decimatorHoldPeriod(pitches[j], c.sampleRate);
        for (int32_t k = 0; k < kFactor * 4; ++k, frame += 2) {
            phase += 1.0f;
            if (phase >= period) {
                heldL = frame[0], heldR = frame[1];
                // Taking off the period instead of zeroing keeps the fraction, so the average rate
                // is right. With a period of 9.1 the first catch comes at count 10 and leaves 0.9,
                // and the next follows 9 frames later.
                phase -= period;
            }
            frame[0] = heldL, frame[1] = heldR;
        }
    }
    // The phase carries on across calls, otherwise each block would restart the hold and add a
    // pitch of its own.
    v.auxiliary = phase;
    w.held[0] = heldL, w.held[1] = heldR;
    AM_Polyphase::downsample4(c.outL, c.outR, w.oversampled, frames, w.down1, w.down2, false, level);
    v.resetRequest = 0;
}

void passThrough(const AM_FilterCall& c) {
    if (c.sameBuses)
        return;
    const size_t bytes = sizeof(float) * static_cast<size_t>(kTickFrames * c.ticks);
    // memmove, as the buffers may overlap without being flagged as the same.
    std::memmove(c.outL, c.inL, bytes);
    std::memmove(c.outR, c.inR, bytes);
}

// Never returns null: a routine without a case of its own gets passThrough. Only the first four
// have a scalar and an SSE2 form to choose from here; decimate and formant read the level from the
// call instead, so they need one entry.
Kernel kernelFor(AM_FilterTypes::Routine routine, int32_t renderLevel) {
    using R = AM_FilterTypes::Routine;
    // This picks the sample loops only. Helpers such as controlPitches and inputLevel use SSE2 at
    // every level, so a lower level does not make the code run on a processor without it.
    const bool sse2 = renderLevel >= 3;
    switch (AM_FilterTypes::rendered(routine)) {
        case R::Allround: return sse2 ? &allroundSSE2 : &allround;
        case R::LowPass12: return sse2 ? &lowPass12SSE2 : &lowPass12;
        case R::RezBand: return sse2 ? &rezBandSSE2 : &rezBand;
        case R::HighPass12: return sse2 ? &highPass12SSE2 : &highPass12;
        case R::AllroundLegacy: return &allroundLegacy;
        case R::RezBandLegacy: return &rezBandLegacy;
        case R::Decimate: return &decimate;
        case R::XciteSSE2: return &xciteSSE2;
        case R::QBandSSE2: return &qBandSSE2;
        case R::HighPass24SSE2: return &highPass24SSE2;
        case R::NotchSSE2: return &notchSSE2;
        case R::Vintage: return &vintage;
        case R::Vintage2: return &vintage2;
        case R::XciteLegacy: return &xciteLegacy;
        case R::XciteLegacySSE2: return &xciteLegacySSE2;
        case R::AllroundLegacySSE2: return &allroundLegacySSE2;
        case R::MidDrive: return &midDrive;
        case R::OldDrive: return &oldDrive;
        case R::Formant: return &formant;
        case R::VintageLegacy: return &vintageLegacy;
        case R::Vintage2Legacy: return &vintage2Legacy;
        case R::LowPass12Legacy: return &lowPass12Legacy;
        case R::HighPass12Legacy: return &highPass12Legacy;
        case R::LowPass6: return &lowPass6;
        case R::QBandLegacy: return &qBandLegacy;
        case R::HighPass24Legacy: return &highPass24Legacy;
        case R::NotchLegacy: return &notchLegacy;
        case R::Peaking: return &peaking;
        case R::LowShelf: return &lowShelf;
        case R::HighShelf: return &highShelf;
        case R::Phaser4: return &phaser4;
        case R::Phaser8: return &phaser8;
        default: return &passThrough;
    }
}

}  // namespace AM_FilterDSP
