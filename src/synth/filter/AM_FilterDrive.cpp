// The drive low-passes of the legacy set ("LP Xcite" in its SSE2 and scalar forms, "LP MidDrive",
// "LP OldDrive") and the legacy "HP 24dB". A drive low-pass is a resonant two-pole low-pass, an
// excitation path of damped state-variable sections around a saturator that adds a drive-scaled
// correction, and a second, non-resonant low-pass.
#include <emmintrin.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include "foundation/AM_Log.h"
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

float excitationCoefficient(float hz, float rate) { return 2.0f * std::sin(kPi * hz / rate); }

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

struct alignas(16) XciteLanesWork {
    // Lanes 0 and 1 carry left and right.
    float z1a[4], z2a[4], z1b[4], z2b[4];
    float lowA[4], bandA[4], lowB[4], bandB[4];
    float previousStage1[4], previousSaturated[4];
    float coefficients[10];  // stage 1 then stage 2: b0 b1 b2 a1 a2
    float c;
};

inline __m128 abs4(__m128 x) { return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }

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

void storeCoefficients(float* to, const LowPassPair& p) {
    const Biquad* b[2] = {&p.first, &p.second};
    for (int i = 0; i < 2; ++i) {
        to[5 * i + 0] = b[i]->b0, to[5 * i + 1] = b[i]->b1, to[5 * i + 2] = b[i]->b2;
        to[5 * i + 3] = b[i]->a1, to[5 * i + 4] = b[i]->a2;
    }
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

}  // namespace

// Lanes 0 and 1 of a vector carry left and right of stage 1 and section A, lanes 2 and 3 those
// of stage 2 and section B (the stages that run on the previous frame's signals): one vector
// holds each coefficient of both stages, so the coefficients glide with five additions per frame
// and stay in registers. The two sections keep vectors of their own, since packed together
// section A would wait for the saturator output that section B reads one frame later.
void xciteLegacySSE2(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<XciteLanesWork>();
    const float d = c.shared->drive * 0.01f;
    const __m128 satScale = _mm_set1_ps(d + 0.2f);
    const __m128 restingSat = xciteRestingSaturation(satScale);
    if (!beginCall(c, xciteLanesRungOut(w, _mm_cvtss_f32(restingSat))))
        return;
    const FilterSharedState& s = *c.shared;
    const int32_t points = pointsOf(c), frames = framesOf(c);
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    const float cEnd = excitationCoefficient(pitchToFrequency(clampf(pitches[points - 1], 24.0f, 140.0f)), c.sampleRate);
    const bool reset = v.resetRequest != 0;
    if (reset) {
        w = XciteLanesWork{};
        // Section B starts at rest, so that a reset starts without a transient.
        _mm_store_ps(w.lowB, restingSat);
        _mm_store_ps(w.previousSaturated, restingSat);
        w.c = cEnd;
        storeCoefficients(w.coefficients, lowPassPair(pitches[3], s.resonance, c.sampleRate));
    }
    const float cStep = (cEnd - w.c) / static_cast<float>(frames);
    // The lanes a stage or section does not use stay zero.
    const __m128 zero = _mm_setzero_ps();
    const __m128 restUpper = _mm_movelh_ps(zero, restingSat);
    auto lower = [&](const float* from) { return _mm_movelh_ps(_mm_load_ps(from), zero); };
    auto upper = [&](const float* from) { return _mm_movelh_ps(zero, _mm_load_ps(from)); };
    __m128 z1a = lower(w.z1a), z2a = lower(w.z2a), lowA = lower(w.lowA), bandA = lower(w.bandA);
    __m128 z1b = upper(w.z1b), z2b = upper(w.z2b), lowB = upper(w.lowB), bandB = upper(w.bandB);
    __m128 y1p = upper(w.previousStage1), sp = upper(w.previousSaturated);
    const __m128 fifth = _mm_set1_ps(0.2f), five = _mm_set1_ps(5.0f), two = _mm_set1_ps(2.0f);
    const __m128 bias = _mm_set1_ps(0.02f), one = _mm_set1_ps(1.0f);
    const __m128 halfDrive = _mm_set1_ps(0.5f * d);
    float cc = w.c;
    for (int32_t tick = 0; tick < c.ticks; ++tick) {
        float next[10];
        storeCoefficients(next, lowPassPair(pitches[4 * tick + 3], s.resonance, c.sampleRate));
        const float* was = w.coefficients;
        __m128 k[5], step[5];
        for (int i = 0; i < 5; ++i) {
            const float s1 = (next[i] - was[i]) * (1.0f / 16.0f), s2 = (next[5 + i] - was[5 + i]) * (1.0f / 16.0f);
            k[i] = _mm_setr_ps(was[i], was[i], was[5 + i], was[5 + i]);
            step[i] = _mm_setr_ps(s1, s1, s2, s2);
        }
        for (int32_t t = 16 * tick; t < 16 * tick + 16; ++t) {
            for (int i = 0; i < 5; ++i) k[i] = _mm_add_ps(k[i], step[i]);
            cc += cStep;
            const __m128 cv = _mm_set1_ps(cc);
            const __m128 x = _mm_mul_ps(fifth, _mm_unpacklo_ps(_mm_set_ss(c.inL[t]), _mm_set_ss(c.inR[t])));
            const __m128 y1 = tdf2(k, x, z1a, z2a);
            lowA = _mm_add_ps(lowA, _mm_mul_ps(cv, bandA));
            const __m128 hA = _mm_sub_ps(_mm_sub_ps(y1, bandA), lowA);
            bandA = _mm_add_ps(bandA, _mm_mul_ps(cv, hA));
            const __m128 vv = _mm_add_ps(_mm_mul_ps(two, hA), bias);
            const __m128 sat = _mm_mul_ps(vv, _mm_rcp_ps(_mm_add_ps(_mm_mul_ps(abs4(vv), satScale), one)));
            lowB = _mm_add_ps(lowB, _mm_mul_ps(cv, bandB));
            const __m128 hB = _mm_sub_ps(_mm_sub_ps(sp, bandB), lowB);
            bandB = _mm_add_ps(bandB, _mm_mul_ps(cv, hB));
            // The correction takes the saturator's distance from its resting output, so that
            // a silent input leaves no DC behind (the scalar routine's correction has none).
            const __m128 in2 = _mm_sub_ps(y1p, _mm_mul_ps(_mm_sub_ps(hB, _mm_sub_ps(sp, restUpper)), halfDrive));
            const __m128 y = _mm_mul_ps(five, tdf2(k, in2, z1b, z2b));
            y1p = _mm_movelh_ps(zero, y1), sp = _mm_movelh_ps(zero, sat);
            c.outL[t] = _mm_cvtss_f32(_mm_movehl_ps(y, y));
            c.outR[t] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 3));
        }
        std::copy(next, next + 10, w.coefficients);
    }
    auto keepLower = [](float* to, __m128 x) { _mm_store_ps(to, x); };
    auto keepUpper = [&](float* to, __m128 x) { _mm_store_ps(to, _mm_movehl_ps(zero, x)); };
    keepLower(w.z1a, z1a), keepLower(w.z2a, z2a), keepLower(w.lowA, lowA), keepLower(w.bandA, bandA);
    keepUpper(w.z1b, z1b), keepUpper(w.z2b, z2b), keepUpper(w.lowB, lowB), keepUpper(w.bandB, bandB);
    keepUpper(w.previousStage1, y1p), keepUpper(w.previousSaturated, sp);
    w.c = cEnd;
    v.resetRequest = 0;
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
