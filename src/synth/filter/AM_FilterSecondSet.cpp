// The filter types that run at the sample rate on the shared cutoff pitch: the two-pole
// state-variable low- and high-pass and the four-lane "LP Allround", the one-pole low-pass, the
// band-pass and notch biquads, the three equaliser bands and the two phasers.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "synth/filter/AM_FilterMath.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace AM_FilterDSP {

namespace {

using namespace AM_FilterMath;

// The clamp holds the two-pole, one-pole and phaser cutoffs to about 8 Hz (pitch 24) up to about
// 21 kHz (pitch 160); pitch 69 gives 110 Hz.
float frequencyOf(float pitch) { return pitchToFrequency(clampf(pitch, 24.0f, 160.0f)); }

// ---- two-pole state-variable loops, two iterations per sample ----

struct SvfCoefficient {
    float f, q;
};

// Turns resonance into the loop's damping through a fourth root. Resonance 0 gives w = 0.1 and a
// damping of 0.9; resonance 100 gives w near 0.9975 and a damping near 0.0025, just short of
// undamped ringing.
float damping(float resonance) {
    // The floor at 0 keeps a negative resonance from putting a NaN into every coefficient.
    const float w = std::sqrt(std::sqrt(std::max(resonance * 0.0099f + 0.0001f, 0.0f)));
    return std::min(1.0f - w, 2.0f);
}

void svfGroups(const AM_FilterCall& c, SvfCoefficient* k) {
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    const float e = damping(c.shared->resonance);
    for (int32_t j = 0; j < pointsOf(c); ++j) {
        // The loops iterate twice per sample, so the angle is taken at twice the sample rate,
        // hence the final half: 1000 Hz at 44.1 kHz gives theta near 0.0356 and f near 0.071.
        const float theta = kPi * frequencyOf(pitches[j]) / c.sampleRate * 0.5f;
        // At 44.1 kHz the cap is reached near 7.1 kHz; a higher pitch no longer moves the cutoff
        // there.
        const float f = std::min(2.0f * sinPoly(theta), 0.499f);
        k[j] = {f, std::min(e, 2.0f / f - 0.5f * f)};
    }
}

struct Svf2Work {
    // beginCall's argument is summed over four consecutive floats from low[0], so band has to
    // follow low directly and both stay float arrays.
    float low[2], band[2];
};

template <bool kHigh>
void stateVariable2(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<Svf2Work>();
    // The sum is taken before a requested reset clears the memory, so it describes what the last
    // call left behind.
    if (!beginCall(c, sumOfMagnitudes(&w.low[0], 4)))
        return;
    if (v.resetRequest != 0)
        w = Svf2Work{};
    SvfCoefficient k[kMaxControlPoints];
    svfGroups(c, k);
    // Each channel is rendered whole before the next starts. A channel's output may be its own
    // input, as in[t] is read before out[t] is written, but outL must not be the buffer of inR.
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* in = ch == 0 ? c.inL : c.inR;
        float* out = ch == 0 ? c.outL : c.outR;
        float low = w.low[ch], band = w.band[ch];
        for (int32_t t = 0; t < framesOf(c); ++t) {
            // One coefficient pair serves four frames: frames 0 to 3 use point 0, frames 4 to 7
            // point 1.
            const float f = k[t >> 2].f, q = k[t >> 2].q;
            const float x = 0.1f * in[t];
            const float low1 = low + f * band;
            // high1 takes the low just updated, and band1 takes high1. With the old values in both
            // places each iteration would add energy, and the loop would grow at low damping.
            const float high1 = x - q * band - low1;
            const float band1 = band + f * high1;
            const float low2 = low1 + f * band1;
            const float high2 = x - q * band1 - low2;
            const float band2 = band1 + f * high2;
            // The output is the mean of the two iterations' values; the factor 10 undoes the 0.1
            // at the input.
            out[t] = kHigh ? 10.0f * (high1 + high2) * 0.5f : 10.0f * (low1 + low2) * 0.5f;
            low = low2, band = band2;
        }
        w.low[ch] = low, w.band[ch] = band;
    }
    v.resetRequest = 0;
}

// ---- "LP Allround": two stages of both channels in four lanes ----

struct alignas(16) AllroundLanesWork {
    // mean carries each stage's output over to the next frame: lanes 0 and 1 feed stage 2, lanes 2
    // and 3 go to the buses. The aligned loads and stores of these arrays rely on the struct's
    // 16-byte alignment.
    float low[4], band[4], mean[4];  // lanes: stage 1 left, right, stage 2 left, right
};

inline __m128 abs4(__m128 x) { return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }

// ---- biquads at the sample rate, direct form I ----

struct alignas(16) BiquadWork {
    DirectForm1 ch[2];
    Biquad current;  // the ramped bands' coefficients of the last call
};

// Eight floats from ch[0].x1 cover x1, x2, y1 and y2 of both channels. The coefficients in current
// lie after them and are left out, since they do not decay with the signal.
float biquadRungOut(const BiquadWork& w) { return sumOfMagnitudes(&w.ch[0].x1, 8); }

enum class Band { Peaking, QBand, Notch };

// a is the peaking band's amplitude, 10^(gain / 40).
Biquad groupBiquad(Band band, const FilterSharedState& s, float a, float omega) {
    // omegaOf keeps omega below pi, so sn and with it alpha stay positive, which the poles need to
    // lie inside the unit circle.
    const float sn = sinPoly(omega), cs = cosFold(omega);
    if (band == Band::Peaking) {
        // The divisor is twice the band's Q: resonance 0 gives a Q near 0.35, resonance 100 one
        // near 50.
        const float alpha = sn / (0.01f * s.resonance * s.resonance + 0.707f);
        const float inv = 1.0f / (1.0f + alpha / a);
        // At the centre the gain is a squared, so gain reads as decibels: 12 gives a near 2 and a
        // peak near 4 times. At gain 0, a is 1, the numerator equals the denominator and the
        // signal passes unchanged.
        return {(1.0f + alpha * a) * inv, -2.0f * cs * inv, (1.0f - alpha * a) * inv, -2.0f * cs * inv,
                (1.0f - alpha / a) * inv};
    }
    const float r = s.resonance * 0.01f;
    // Twice the Q again: 1 at resonance 0, 41 at resonance 100. The band-pass keeps a gain of 1 at
    // its centre whatever the Q, so resonance narrows it without making the centre louder.
    const float alpha = sn / (40.0f * r * r + 1.0f);
    const float inv = 1.0f / (1.0f + alpha);
    if (band == Band::QBand)
        return {alpha * inv, 0.0f, -alpha * inv, -2.0f * cs * inv, (1.0f - alpha) * inv};
    return {inv, -2.0f * cs * inv, inv, -2.0f * cs * inv, (1.0f - alpha) * inv};
}

template <Band kBand>
void groupRateBiquad(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<BiquadWork>();
    if (!beginCall(c, biquadRungOut(w)))
        return;
    if (v.resetRequest != 0)
        w = BiquadWork{};
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    Biquad k[kMaxControlPoints];
    // The gain is fixed for the call, so the power is taken once and not per control point;
    // groupBiquad does not read a for the other two bands.
    const float a = kBand == Band::Peaking ? std::pow(10.0f, c.shared->gain * 0.025f) : 1.0f;
    for (int32_t j = 0; j < pointsOf(c); ++j)
        k[j] = groupBiquad(kBand, *c.shared, a, omegaOf(pitches[j], 24.0f, 160.0f, c.sampleRate));
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* in = ch == 0 ? c.inL : c.inR;
        float* out = ch == 0 ? c.outL : c.outR;
        DirectForm1 m = w.ch[ch];
        for (int32_t t = 0; t < framesOf(c); ++t) {
            const float x = 0.2f * in[t];
            // The peaking band is linear, so 0.2 and 5 cancel. The other two soften only the value
            // fed back, and there the scale sets how strongly: an output of 100 is remembered as
            // 95 but still leaves as 500.
            out[t] = 5.0f * (kBand == Band::Peaking ? m.run(k[t >> 2], x) : m.run(k[t >> 2], x, soften));
        }
        w.ch[ch] = m;
    }
    v.resetRequest = 0;
}

// The low shelf has a gain of a squared at 0 Hz, the high shelf the same at the Nyquist rate. At
// gain 0, am is 0 and numerator and denominator become equal, so either shelf passes the signal
// unchanged.
Biquad shelf(bool high, const FilterSharedState& s, float omega) {
    const float sn = sinPoly(omega), cs = cosFold(omega);
    const float a = std::pow(10.0f, s.gain * 0.025f);
    const float r = s.resonance * 0.01f;
    // Runs from 0.41 at resonance 0 to 1.41 at 100; above 1 the shelf overshoots around its
    // corner.
    const float slope = r * r + 0.41f;
    // Slopes beyond the steepest a gain allows would take the root of a negative number; the
    // floor keeps the shelf's resonance finite there (Q at most 10).
    const float root = std::sqrt(std::max((1.0f / slope - 1.0f) * (a + 1.0f / a) + 2.0f, 0.01f));
    const float beta = std::sqrt(a) * sn * root;
    const float ap = a + 1.0f, am = a - 1.0f;
    if (!high) {
        const float inv = 1.0f / (ap + am * cs + beta);
        return {a * (ap - am * cs + beta) * inv, 2.0f * a * (am - ap * cs) * inv, a * (ap - am * cs - beta) * inv,
                -2.0f * (am + ap * cs) * inv, (ap + am * cs - beta) * inv};
    }
    const float inv = 1.0f / (ap - am * cs + beta);
    return {a * (ap + am * cs + beta) * inv, -2.0f * a * (am + ap * cs) * inv, a * (ap + am * cs - beta) * inv,
            2.0f * (am - ap * cs) * inv, (ap - am * cs - beta) * inv};
}

template <bool kHigh>
void shelving(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<BiquadWork>();
    if (!beginCall(c, biquadRungOut(w)))
        return;
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    // Only the call's last control pitch is designed for, and the coefficients ramp there from the
    // last call's target. The index needs a call of at least one tick.
    const Biquad target = shelf(kHigh, *c.shared, omegaOf(pitches[pointsOf(c) - 1], 24.0f, 160.0f, c.sampleRate));
    if (v.resetRequest != 0) {
        w = BiquadWork{};
        // Starting on the target makes every step 0, so a reset voice does not glide in from an
        // earlier cutoff. This has to come before step is worked out.
        w.current = target;
    }
    const float n = 1.0f / static_cast<float>(pointsOf(c));
    // Ramping a1 and a2 in straight lines keeps the poles inside the unit circle on the way: the
    // stable pairs form a triangle, and a line between two points of it stays within.
    const Biquad step{(target.b0 - w.current.b0) * n, (target.b1 - w.current.b1) * n, (target.b2 - w.current.b2) * n,
                      (target.a1 - w.current.a1) * n, (target.a2 - w.current.a2) * n};
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* in = ch == 0 ? c.inL : c.inR;
        float* out = ch == 0 ? c.outL : c.outR;
        DirectForm1 m = w.ch[ch];
        Biquad k = w.current;
        for (int32_t t = 0; t < framesOf(c); ++t) {
            // The step is added before a group's first frame. With one tick the four groups run at
            // 1/4, 2/4, 3/4 and all of the way, so the last one is already at the target.
            if ((t & 3) == 0)
                k = {k.b0 + step.b0, k.b1 + step.b1, k.b2 + step.b2, k.a1 + step.a1, k.a2 + step.a2};
            out[t] = 5.0f * m.run(k, 0.2f * in[t]);
        }
        w.ch[ch] = m;
    }
    // The ramp ends on the target itself, not on a sum of rounded steps.
    w.current = target;
    v.resetRequest = 0;
}

// ---- one-pole low-pass ----

struct OnePoleWork {
    float y[2];
    // The pole, ramped between calls; it takes no part in the rung-out sum.
    float p;
};

// ---- phasers ----

template <int kStages>
struct PhaserWork {
    float input[2];              // chain input of the previous frame, per channel
    float stage[2][kStages];     // each stage's previous output
    float coefficient[4];        // one per stage pair (the four-stage chain uses the first)
};

inline float allpassCoefficient(float pitch, float rate) {
    const float omega = 2.0f * kPi * frequencyOf(pitch) / rate;
    // Each stage's pole lies at minus this coefficient, so its magnitude must stay below 1. The
    // cap on omega sees to that: tan(0.999) - 1 is about 0.55. At 44.1 kHz it is reached near 7
    // kHz.
    return std::tan(std::min(omega, 0.999f)) - 1.0f;
}

template <int kStages>
float phaserRungOut(const PhaserWork<kStages>& w) {
    // The second sum runs on from the first channel's row of stages into the second's.
    return sumOfMagnitudes(&w.input[0], 2) + sumOfMagnitudes(&w.stage[0][0], 2 * kStages);
}

// One frame of one channel's chain; coefficient i / perCoefficient serves stage i.
template <int kStages, int kPerCoefficient>
inline float phaserFrame(PhaserWork<kStages>& w, int ch, float x, float g, const float* a) {
    // The feedback is the last stage's output of the previous frame, as the stages are not yet
    // updated here.
    const float u = x + g * w.stage[ch][kStages - 1];
    float previousInput = w.input[ch];
    float signal = u;
    for (int i = 0; i < kStages; ++i) {
        const float y = a[i / kPerCoefficient] * (signal - w.stage[ch][i]) + previousInput;
        // A stage's previous output is also the next stage's previous input, so it is saved before
        // being overwritten. That is why only the chain's own input needs a separate memory.
        previousInput = w.stage[ch][i];
        w.stage[ch][i] = y;
        signal = y;
    }
    // Stores u, feedback included, because that is what the first stage was fed.
    w.input[ch] = u;
    return signal;
}

}  // namespace

void lowPass12Legacy(const AM_FilterCall& c) { stateVariable2<false>(c); }
void highPass12Legacy(const AM_FilterCall& c) { stateVariable2<true>(c); }

void allroundLegacySSE2(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<AllroundLanesWork>();
    // Eight floats from low[0] are low and band. Of mean only the stage 1 lanes are added, as they
    // still have to pass through stage 2.
    if (!beginCall(c, sumOfMagnitudes(&w.low[0], 8) + std::fabs(w.mean[0]) + std::fabs(w.mean[1])))
        return;
    if (v.resetRequest != 0)
        w = AllroundLanesWork{};
    SvfCoefficient k[kMaxControlPoints];
    svfGroups(c, k);
    // Drive 0 to 100 gives 0.02 to 0.82, so the band limit 1 / d falls from 50 to about 1.22.
    const float d = c.shared->drive * 0.008f + 0.02f;
    // Past |band| = 1 / d the drive term overshoots what it damps and a loud input would swing
    // the band ever wider; holding it there leaves full-scale signals alone.
    const __m128 limit = _mm_set1_ps(1.0f / d), negLimit = _mm_set1_ps(-1.0f / d);
    const __m128 dv = _mm_set1_ps(d), half = _mm_set1_ps(0.5f);
    __m128 cl = _mm_load_ps(w.low), dl = _mm_load_ps(w.band), m = _mm_load_ps(w.mean);
    for (int32_t t = 0; t < framesOf(c); ++t) {
        const __m128 f = _mm_set1_ps(k[t >> 2].f), q = _mm_set1_ps(k[t >> 2].q);
        // The input is read before the output is written: the pairs may be the same buses.
        const __m128 s = _mm_movelh_ps(_mm_unpacklo_ps(_mm_set_ss(c.inL[t]), _mm_set_ss(c.inR[t])), m);
        alignas(16) float mean[4];
        _mm_store_ps(mean, m);
        // What leaves is stage 2's mean of the frame before, and stage 2 itself takes stage 1's a
        // frame late, so an input reaches the output two frames later.
        c.outL[t] = 10.0f * mean[2];
        c.outR[t] = 10.0f * mean[3];
        // Only the bus lanes are scaled down; stage 2's input comes from stage 1 and is already at
        // that level.
        const __m128 x = _mm_mul_ps(s, _mm_setr_ps(0.1f, 0.1f, 1.0f, 1.0f));
        // At the limit the drive term equals the band itself: with d = 0.02 and a band of 50, 0.02
        // * 50 * 50 = 50.
        dl = _mm_min_ps(_mm_max_ps(dl, negLimit), limit);
        const __m128 u = _mm_add_ps(cl, _mm_mul_ps(f, dl));
        const __m128 vv = _mm_sub_ps(
            _mm_add_ps(dl, _mm_mul_ps(f, _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(q, dl)), u))),
            _mm_mul_ps(_mm_mul_ps(dv, dl), abs4(dl)));
        const __m128 c2 = _mm_add_ps(u, _mm_mul_ps(f, vv));
        m = _mm_mul_ps(_mm_add_ps(u, c2), half);
        // The second iteration has no drive term; it acts once per frame.
        dl = _mm_add_ps(vv, _mm_mul_ps(f, _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(q, vv)), c2)));
        cl = c2;
    }
    _mm_store_ps(w.low, cl);
    _mm_store_ps(w.band, dl);
    _mm_store_ps(w.mean, m);
    v.resetRequest = 0;
}

void lowPass6(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<OnePoleWork>();
    if (!beginCall(c, std::fabs(w.y[0]) + std::fabs(w.y[1])))
        return;
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    // Solves for the pole whose gain is 3 dB down at the cutoff. At a quarter of the sample rate
    // the cosine is 0, b is 2 and the pole 2 - sqrt(3), about 0.268. b lies between 1 and 3, so
    // the root is of no negative number.
    const float b = 2.0f - std::cos(2.0f * kPi * frequencyOf(pitches[pointsOf(c) - 1]) / c.sampleRate);
    const float target = b - std::sqrt(b * b - 1.0f);
    if (v.resetRequest != 0)
        w = OnePoleWork{{0.0f, 0.0f}, target};
    const float step = (target - w.p) / static_cast<float>(pointsOf(c));
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* in = ch == 0 ? c.inL : c.inR;
        float* out = ch == 0 ? c.outL : c.outR;
        float y = w.y[ch], p = w.p;
        for (int32_t t = 0; t < framesOf(c); ++t) {
            if ((t & 3) == 0)
                p += step;
            // The input weight 1 - p keeps the gain at 0 Hz at 1 while p moves.
            y = (1.0f - p) * 0.2f * in[t] + p * y;
            out[t] = 5.0f * y;
        }
        w.y[ch] = y;
    }
    w.p = target;
    v.resetRequest = 0;
}

void qBandLegacy(const AM_FilterCall& c) { groupRateBiquad<Band::QBand>(c); }
void notchLegacy(const AM_FilterCall& c) { groupRateBiquad<Band::Notch>(c); }
void peaking(const AM_FilterCall& c) { groupRateBiquad<Band::Peaking>(c); }
void lowShelf(const AM_FilterCall& c) { shelving<false>(c); }
void highShelf(const AM_FilterCall& c) { shelving<true>(c); }

void phaser4(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<PhaserWork<4>>();
    if (!beginCall(c, phaserRungOut(w)))
        return;
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    const float target = allpassCoefficient(pitches[pointsOf(c) - 1], c.sampleRate);
    if (v.resetRequest != 0) {
        w = PhaserWork<4>{};
        w.coefficient[0] = target;
    }
    // Resonance 0 to 100 gives 0.0001 to 0.8901. An all-pass chain has a gain of 1 at every
    // frequency, so a feedback below 1 dies away.
    const float g = c.shared->resonance * 0.0089f + 0.0001f;
    // This ramp moves every frame, not every fourth as in the eight-stage chain, so it is divided
    // by frames.
    const float step = (target - w.coefficient[0]) / static_cast<float>(framesOf(c));
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* in = ch == 0 ? c.inL : c.inR;
        float* out = ch == 0 ? c.outL : c.outR;
        // Each channel ramps from the same start, so w.coefficient may change only after both are
        // done.
        float a = w.coefficient[0];
        for (int32_t t = 0; t < framesOf(c); ++t) {
            a += step;
            out[t] = 10.0f * phaserFrame<4, 4>(w, ch, 0.1f * in[t], g, &a);
        }
    }
    w.coefficient[0] = target;
    v.resetRequest = 0;
}

void phaser8(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<PhaserWork<8>>();
    if (!beginCall(c, phaserRungOut(w)))
        return;
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    const float h = pitches[pointsOf(c) - 1];
    const float dr = c.shared->drive * 0.01f;
    // Drive spreads the four stage pairs in semitones around the cutoff: all together at 0, at
    // -24, 0, +19 and +36 at 100. The pitch clamp acts after the offset, so with a cutoff of 140
    // the last pair stops at 160 and not 176.
    const float offsets[4] = {-24.0f * dr, 0.0f, 19.0f * dr, 36.0f * dr};
    float target[4];
    for (int i = 0; i < 4; ++i)
        target[i] = allpassCoefficient(h + offsets[i], c.sampleRate);
    if (v.resetRequest != 0) {
        w = PhaserWork<8>{};
        std::copy(std::begin(target), std::end(target), w.coefficient);
    }
    const float g = c.shared->resonance * 0.0089f + 0.0001f;
    float step[4];
    for (int i = 0; i < 4; ++i)
        step[i] = (target[i] - w.coefficient[i]) / static_cast<float>(pointsOf(c));
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* in = ch == 0 ? c.inL : c.inR;
        float* out = ch == 0 ? c.outL : c.outR;
        float a[4] = {w.coefficient[0], w.coefficient[1], w.coefficient[2], w.coefficient[3]};
        for (int32_t t = 0; t < framesOf(c); ++t) {
            if ((t & 3) == 0)
                for (int i = 0; i < 4; ++i) a[i] += step[i];
            out[t] = 10.0f * phaserFrame<8, 2>(w, ch, 0.1f * in[t], g, a);
        }
    }
    std::copy(std::begin(target), std::end(target), w.coefficient);
    v.resetRequest = 0;
}

}  // namespace AM_FilterDSP
