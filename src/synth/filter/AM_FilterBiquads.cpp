// The current set's biquad types: "LP Xcite", "BP QBand", "HP 24dB" and "BR Notch", in double
// precision with the left and right channel in the two lanes of one vector, evaluated in
// transposed direct form II. The cutoff glides towards each control point's target by 5 % per
// 4 frames, so the coefficients never jump.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "synth/filter/AM_FilterMath.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace AM_FilterDSP {

namespace {

using namespace AM_FilterMath;

// Selects the response at compile time through doubleBiquad's template argument. QBand runs one
// biquad stage and the others run two. Xcite is the low-pass, and has the excitation sections
// between its stages.
enum class Kind { Xcite, QBand, HighPass24, Notch };

// Laid over the voice's state, so everything except targets must survive from one call to the
// next. In each pair, index 0 is left and index 1 is right.
struct alignas(16) DoubleWork {
    float targets[kMaxControlPoints];  // angular frequency of each control point of the call
    double z1a[2], z2a[2];             // stage 1, left and right
    double z1b[2], z2b[2];             // stage 2
    double lowA[2], bandA[2];          // excitation sections of "LP Xcite"
    double lowB[2], bandB[2];
    double c[2];                       // their coefficient, equal in both lanes
    double omega;                      // the smoothed angular frequency
};

// Odd polynomial in w, evaluated from the innermost term outwards. The constants are floats
// widened to double, so they keep their float rounding; writing them as double literals would
// change the output bits.
inline double sinD(double w) {
    const double w2 = w * w;
    return w * (1.0 + w2 * (static_cast<double>(-0.16666667f) +
                            w2 * (static_cast<double>(0.0083333338f) +
                                  w2 * (static_cast<double>(-0.00019841270f) + w2 * static_cast<double>(2.7557319e-6f)))));
}
inline double cosD(double w) {
    const double w2 = w * w;
    return 1.0 + w2 * (-0.4999999963 + w2 * (0.0416666418 + w2 * (-0.0013888397 + w2 * (2.47609e-5 + w2 * -2.605e-7))));
}

struct Coefficients {
    __m128d b0, b1, b2, a1, a2;
};

// Every coefficient is already divided by 1 + alpha, so tdf2 needs no a0. For QBand with cs = 0
// and alpha = 0.5, b0 = 1/3, b2 = -1/3, a1 = 0 and a2 = 1/3, which gives a gain of exactly 1 at
// the centre. A smaller alpha means a sharper resonance.
Coefficients design(Kind kind, double cs, double alpha) {
    const double inv = 1.0 / (1.0 + alpha);
    double b0, b1, b2;
    switch (kind) {
        case Kind::QBand: b0 = alpha * inv, b1 = 0.0, b2 = -alpha * inv; break;
        case Kind::HighPass24: b0 = b2 = 0.5 * (1.0 + cs) * inv, b1 = -(1.0 + cs) * inv; break;
        case Kind::Notch: b0 = b2 = inv, b1 = -2.0 * cs * inv; break;
        default: b0 = b2 = 0.5 * (1.0 - cs) * inv, b1 = (1.0 - cs) * inv; break;
    }
    return {_mm_set1_pd(b0), _mm_set1_pd(b1), _mm_set1_pd(b2), _mm_set1_pd(-2.0 * cs * inv),
            _mm_set1_pd((1.0 - alpha) * inv)};
}

// Transposed direct form II on both lanes.
inline __m128d tdf2(const Coefficients& k, __m128d x, __m128d& z1, __m128d& z2) {
    const __m128d y = _mm_add_pd(_mm_mul_pd(k.b0, x), z1);
    // Needs the old z2, so it must run before the next line overwrites it.
    z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(k.b1, x), _mm_mul_pd(k.a1, y)), z2);
    z2 = _mm_sub_pd(_mm_mul_pd(k.b2, x), _mm_mul_pd(k.a2, y));
    return y;
}

// -0.0 has only the sign bit set, and andnot clears that bit in both lanes.
inline __m128d absD(__m128d x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }

// With a silent input the saturator of "LP Xcite" still puts out its bias, and the second
// excitation section's low-pass settles on that value instead of 0; the ringing is its distance
// from there.
double xciteRestingLow(double drive) { return 0.04 / (1.04 * (drive + 0.2)); }

float rungOut(Kind kind, const DoubleWork& w, double drive) {
    switch (kind) {
        case Kind::QBand:
        case Kind::Notch: return static_cast<float>(sumOfMagnitudes(w.z1a, 2) + sumOfMagnitudes(w.z2a, 2));
        case Kind::HighPass24: return static_cast<float>(sumOfMagnitudes(w.z1b, 2) + sumOfMagnitudes(w.z2b, 2));
        default:
            // bandB rests at 0 and is measured directly, but lowB rests at the biased value. With
            // drive 0 that is 0.04 / (1.04 * 0.2), about 0.192, so without the subtraction a
            // silent voice would never measure as rung out.
            return static_cast<float>(sumOfMagnitudes(w.z1b, 2) + sumOfMagnitudes(w.z2b, 2) +
                                      std::fabs(w.lowB[0] - xciteRestingLow(drive)) +
                                      std::fabs(w.lowB[1] - xciteRestingLow(drive)) + sumOfMagnitudes(w.bandB, 2));
    }
}

double resonanceScale(Kind kind) {
    switch (kind) {
        case Kind::HighPass24: return 0.0035;
        case Kind::Notch: return 0.002;
        default: return 0.01;
    }
}

template <Kind kKind>
void doubleBiquad(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    DoubleWork& w = v.as<DoubleWork>();
    // The ringing is measured on the state the previous call stored, before any reset is applied.
    // The drive is scaled by 0.01 exactly as in the loop below, which the resting value depends
    // on.
    if (!beginCall(c, rungOut(kKind, w, 0.01 * c.shared->drive)))
        return;
    const int32_t points = pointsOf(c), frames = framesOf(c);
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    for (int32_t j = 0; j < points; ++j)
        w.targets[j] = omegaOf(pitches[j], 24.0f, 160.0f, c.sampleRate);
    const bool reset = v.resetRequest != 0;
    if (reset) {
        std::fill(w.z1a, w.z1a + 2, 0.0), std::fill(w.z2a, w.z2a + 2, 0.0);
        std::fill(w.z1b, w.z1b + 2, 0.0), std::fill(w.z2b, w.z2b + 2, 0.0);
        std::fill(w.lowA, w.lowA + 2, 0.0), std::fill(w.bandA, w.bandA + 2, 0.0);
        std::fill(w.lowB, w.lowB + 2, 0.0), std::fill(w.bandB, w.bandB + 2, 0.0);
        std::fill(w.c, w.c + 2, 0.0);
        // Starting at the last target avoids a sweep up from 0 after a reset. The excitation
        // coefficient does start at 0 and ramps up during this call.
        w.omega = w.targets[points - 1];
    }

    const double r = resonanceScale(kKind) * c.shared->resonance;
    // Damping falls with the square of resonance. With the 0.01 scale, a resonance of 100 gives r
    // = 1 and damp = 1/91, while 0 gives damp = 1, the fully damped case.
    const double damp = 1.0 / (1.0 + 90.0 * r * r);
    __m128d z1a = _mm_loadu_pd(w.z1a), z2a = _mm_loadu_pd(w.z2a);
    __m128d z1b = _mm_loadu_pd(w.z1b), z2b = _mm_loadu_pd(w.z2b);
    const __m128d fifth = _mm_set1_pd(0.2), five = _mm_set1_pd(5.0);

    // "LP Xcite": the excitation sections' coefficient glides to the end pitch's over the call.
    __m128d lowA = _mm_loadu_pd(w.lowA), bandA = _mm_loadu_pd(w.bandA);
    __m128d lowB = _mm_loadu_pd(w.lowB), bandB = _mm_loadu_pd(w.bandB);
    __m128d cx = _mm_set1_pd(w.c[0]), cStep = _mm_setzero_pd();
    const double drive = 0.01 * c.shared->drive;
    if constexpr (kKind == Kind::Xcite) {
        const float f = pitchToFrequency(clampf(pitches[points - 1], 24.0f, 140.0f));
        const double cEnd = 2.0 * static_cast<double>(std::sin(kPi * f / c.sampleRate));
        // A linear step per frame, starting from the coefficient the previous call stored, so
        // consecutive calls join without a jump.
        cStep = _mm_set1_pd((cEnd - w.c[0]) / frames);
    }
    const __m128d halfDrive = _mm_set1_pd(0.5 * drive);
    const __m128d satScale = _mm_set1_pd(drive + 0.2), one = _mm_set1_pd(1.0), bias = _mm_set1_pd(0.04);

    double omega = w.omega;
    for (int32_t j = 0; j < points; ++j) {
        // A target of 0.2 moves omega from 0.1 to 0.105 at the first point. About half the
        // distance is covered after 14 points, or 56 frames.
        omega += (static_cast<double>(w.targets[j]) - omega) * 0.05;
        const double s = sinD(omega), cs = cosD(omega);
        const Coefficients k1 = design(kKind, cs, s * damp);
        // The second low-pass stage of Xcite leaves out damp, so resonance acts on its first stage
        // only. The other two-stage types resonate in both.
        const Coefficients k2 = kKind == Kind::Xcite ? design(kKind, cs, s) : k1;
        for (int32_t t = 4 * j; t < 4 * j + 4; ++t) {
            // Left goes to the low lane and right to the high lane. The factor 0.2 is undone by
            // the 5 at the output, so it matters only to the saturator, which sees the lower
            // level.
            const __m128d x = _mm_mul_pd(fifth, _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(c.inL[t]), _mm_set_ss(c.inR[t]))));
            __m128d y = tdf2(k1, x, z1a, z2a);
            if constexpr (kKind == Kind::Xcite) {
                cx = _mm_add_pd(cx, cStep);
                // State-variable step: the low-pass takes the old band value, the high-pass takes
                // the new low-pass, and the band then takes that high-pass. Reordering these lines
                // changes the filter.
                lowA = _mm_add_pd(lowA, _mm_mul_pd(cx, bandA));
                const __m128d hA = _mm_sub_pd(_mm_sub_pd(y, lowA), bandA);
                bandA = _mm_add_pd(bandA, _mm_mul_pd(cx, hA));
                const __m128d u = _mm_add_pd(hA, hA);
                const __m128d ub = _mm_add_pd(u, bias);
                // x / (1 + |x|) shaping, bounded by 1 / (drive + 0.2): 5 at drive 0 and about 0.83
                // at drive 1. The 0.2 keeps the divisor above zero when drive is 0.
                const __m128d sat = _mm_div_pd(ub, _mm_mul_pd(_mm_add_pd(absD(ub), one), satScale));
                lowB = _mm_add_pd(lowB, _mm_mul_pd(cx, bandB));
                const __m128d hB = _mm_sub_pd(_mm_sub_pd(sat, lowB), bandB);
                bandB = _mm_add_pd(bandB, _mm_mul_pd(cx, hB));
                // Only the difference between the saturated and the plain high band is mixed in,
                // so drive 0 leaves y unchanged. The second section's high-pass has already
                // removed the constant offset that the bias adds.
                y = _mm_sub_pd(y, _mm_mul_pd(_mm_sub_pd(hB, u), halfDrive));
                y = tdf2(k2, y, z1b, z2b);
            } else if constexpr (kKind != Kind::QBand) {
                y = tdf2(k2, y, z1b, z2b);
            }
            y = _mm_mul_pd(y, five);
            const __m128 out = _mm_cvtpd_ps(y);
            c.outL[t] = _mm_cvtss_f32(out);
            // Shuffle index 1 brings the right channel down to the lowest float, the one cvtss
            // reads.
            c.outR[t] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
        }
    }
    w.omega = omega;
    _mm_storeu_pd(w.z1a, z1a), _mm_storeu_pd(w.z2a, z2a);
    _mm_storeu_pd(w.z1b, z1b), _mm_storeu_pd(w.z2b, z2b);
    if constexpr (kKind == Kind::Xcite) {
        _mm_storeu_pd(w.lowA, lowA), _mm_storeu_pd(w.bandA, bandA);
        _mm_storeu_pd(w.lowB, lowB), _mm_storeu_pd(w.bandB, bandB);
        // The next call starts its coefficient glide from this value.
        _mm_storeu_pd(w.c, cx);
    }
    // Cleared only once the new state is stored, so a reset takes effect for one rendered call.
    v.resetRequest = 0;
}

}  // namespace

void xciteSSE2(const AM_FilterCall& c) { doubleBiquad<Kind::Xcite>(c); }
void qBandSSE2(const AM_FilterCall& c) { doubleBiquad<Kind::QBand>(c); }
void highPass24SSE2(const AM_FilterCall& c) { doubleBiquad<Kind::HighPass24>(c); }
void notchSSE2(const AM_FilterCall& c) { doubleBiquad<Kind::Notch>(c); }

}  // namespace AM_FilterDSP
