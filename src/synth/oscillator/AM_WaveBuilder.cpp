/*
 * Turns a point curve or two neighbouring table rows into one band-limited cycle of 2048 samples
 * in the voice's table, each sample paired with its difference from the wave before so that the
 * change can be faded. A build first tests whether anything moved enough, then whether the
 * workspace still holds the result for the same inputs, and only then runs source, two effect
 * slots, recording, band limit, inverse transform and store. The workspace owns the transform
 * plans, the scratch buffers and that last result. Builds overwrite all of them, so a workspace
 * can serve only one build at a time.
 */
#include "synth/oscillator/AM_WaveBuilder.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "foundation/AM_Log.h"
#include "foundation/AM_LogLimiter.h"
#include "foundation/AM_Memory.h"
#include "platform/AM_CpuFeatures.h"

using namespace AM_Osc;

// ---- workspace ----------------------------------------------------------------------------------

namespace {

constexpr int32_t kShapeLength = 101;
constexpr int32_t kFormants = 8;

// Hands out zeroed floats from AM_ALLOC; the caller owns them and has to return them with AM_FREE.
float* takeFloats(int32_t count) {
    auto* p = static_cast<float*>(AM_ALLOC(sizeof(float) * static_cast<size_t>(count)));
    std::memset(p, 0, sizeof(float) * static_cast<size_t>(count));
    return p;
}

}  // namespace

AM_OscWorkspace::AM_OscWorkspace() : avx2_(AM_Platform::cpuFeatures().avx2) {
    forward_ = kiss_fftr_alloc(kSize, 0, nullptr, nullptr);
    inverse_ = kiss_fftr_alloc(kSize, 1, nullptr, nullptr);
    if (!valid())
        AM_STD::log("ERROR: AM_OscWorkspace::AM_OscWorkspace() - no transform plans");
    // A real transform of 2048 samples has 1025 bins, from 0 up to and including the Nyquist bin,
    // hence the one extra.
    bins_ = new kiss_fft_cpx[kBins + 1]();
    time_ = takeFloats(kSize);
    spectrum_ = takeFloats(kSize);
    a_ = takeFloats(kSize);
    b_ = takeFloats(kSize);
    // Room for 8 shapes of 101 values for each of two rows, plus one shape for their blend: 1717
    // floats, which formantMorph divides up in that order.
    shapes_ = takeFloats(2 * kFormants * kShapeLength + kShapeLength);
    last_.wave = takeFloats(kSize);
}

// Each block goes back to the allocator it came from: the plans to kiss_fftr_free, the bins to
// delete[] and the float buffers to AM_FREE.
AM_OscWorkspace::~AM_OscWorkspace() {
    kiss_fftr_free(forward_);
    kiss_fftr_free(inverse_);
    delete[] bins_;
    AM_FREE(time_);
    AM_FREE(spectrum_);
    AM_FREE(a_);
    AM_FREE(b_);
    AM_FREE(shapes_);
    AM_FREE(last_.wave);
}

// Real parts go to elements 0..1023 and negated imaginary parts to 1025..2047. The imaginary part
// of bin 0 of a real signal is 0, so element 1024 is free to carry the Nyquist bin's real part,
// also negated.
void AM_OscWorkspace::unpack(float* split) const {
    split[0] = bins_[0].r;
    split[kBins] = -bins_[kBins].r;
    for (int32_t k = 1; k < kBins; ++k) {
        split[k] = bins_[k].r;
        split[kBins + k] = -bins_[k].i;
    }
}

// Exact reverse of unpack. It reads the split array and writes only bins_, so the caller's
// spectrum survives an inverse transform.
void AM_OscWorkspace::pack(const float* split) {
    bins_[0] = {split[0], 0.0f};
    bins_[kBins] = {-split[kBins], 0.0f};
    for (int32_t k = 1; k < kBins; ++k)
        bins_[k] = {split[k], -split[kBins + k]};
}

// Time buffer to spectrum buffer. The factor -2 on the upper half undoes unpack's negation, so S
// holds twice the imaginary part. Elements 1023 and 1024 lie outside both loops and keep the scale
// unpack gave them.
void AM_OscWorkspace::forward() {
    if (!valid())
        return;
    kiss_fftr(forward_, time_, bins_);
    unpack(spectrum_);
    for (int32_t i = 0; i <= 1022; ++i)
        spectrum_[i] *= 2.0f;
    for (int32_t i = kBins + 1; i < kSize; ++i)
        spectrum_[i] *= -2.0f;
}

void AM_OscWorkspace::inverse() {
    if (!valid())
        return;
    pack(spectrum_);
    // pack negates the imaginary parts, but forward() stored them with their own sign. Without
    // this second negation the wave would come back reversed in time.
    for (int32_t k = 1; k < kBins; ++k)
        bins_[k].i = -bins_[k].i;
    kiss_fftri(inverse_, bins_, time_);
}

// Scales by 2/2048, so a harmonic of amplitude 1 gets magnitude 1, while a constant 1 gives 2 in
// bin 0. The signs are unpack's, unlike those of forward(), so its output belongs to inverseScaled
// and not to inverse().
void AM_OscWorkspace::forwardScaled(const float* in, float* out) {
    if (!valid())
        return;
    kiss_fftr(forward_, in, bins_);
    unpack(out);
    for (int32_t i = 0; i < kSize; ++i)
        out[i] *= 1.0f / 1024.0f;
}

// Undoes forwardScaled at unit scale: a bin of 1 and its mirror image add up to a cosine of
// amplitude 2, and the half brings that back to 1.
void AM_OscWorkspace::inverseScaled(const float* in, float* out) {
    if (!valid())
        return;
    pack(in);
    kiss_fftri(inverse_, bins_, out);
    for (int32_t i = 0; i < kSize; ++i)
        out[i] *= 0.5f;
}

int32_t AM_OscWorkspace::interval(float sampleRate, float prec) {
    // The rates are compared by their bits, so a NaN equals itself and does not force the interval
    // to be worked out at every call.
    if (!intervalKnown_ || std::bit_cast<uint32_t>(sampleRate) != std::bit_cast<uint32_t>(intervalRate_) ||
        std::bit_cast<uint32_t>(prec) != std::bit_cast<uint32_t>(intervalPrec_)) {
        intervalKnown_ = true;
        intervalRate_ = sampleRate;
        intervalPrec_ = prec;
        interval_ = AM_WaveBuild::rebuildInterval(sampleRate, prec);
    }
    return interval_;
}

// ---- build --------------------------------------------------------------------------------------

namespace {

// Undoes the gain of forward() followed by inverse(). A constant 1 sums to 2048, is doubled to
// 4096, and the unnormalised inverse returns it as 4096.
constexpr float kUnit = 1.0f / 4096.0f;

inline float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
// Truncates toward zero. NaN gives 0 and large values stop at one thousand million either way,
// because casting a double outside the int32 range is undefined.
inline int32_t toInt(double v) {
    if (!(v == v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, -1.0e9, 1.0e9));
}

// Where harmonic h ends on the 10-octave axis of the spectral envelope: integer part and fraction.
struct BandEdges {
    // Entry 0 stays 0 and 0.0, which is where harmonic 1 begins; harmonic h covers the axis from
    // edge h - 1 to edge h.
    std::array<int32_t, 1024> whole{};
    std::array<float, 1024> fraction{};
};
const BandEdges& bandEdges() {
    // Computed once, on the first call; the language makes other threads wait until this
    // initialisation is finished.
    static const BandEdges edges = [] {
        BandEdges e;
        for (int32_t h = 1; h < 1024; ++h) {
            // Ten octaves share 2048 cells, 204.8 to an octave. Harmonic 1 ends at log2(2) = 1
            // octave, position 204.8, stored as 204 and 0.8.
            const double pos = 2048.0 * std::log2(static_cast<double>(h + 1)) / 10.0;
            int32_t w = static_cast<int32_t>(pos);
            float f = static_cast<float>(pos - w);
            // An edge inside or beyond the last cell counts as the end of that cell. Harmonic 1023
            // ends at 2048 exactly, which would otherwise index one past the density.
            if (w >= 2047) {
                w = 2047;
                f = 1.0f;
            }
            e.whole[static_cast<size_t>(h)] = w;
            e.fraction[static_cast<size_t>(h)] = f;
        }
        return e;
    }();
    return edges;
}

// Draws frames d and d + 1 of the curve blended by t into out. The spectral reading closes the
// cycle at level 1 and mirrors the neighbour levels. Fewer than two points draw a flat line.
void drawCurve(const CurveData& curve, int32_t d, float t, float* out, bool spectral) {
    std::fill(out, out + kWaveSize, 0.0f);
    const int32_t n = std::clamp(curve.pointCount, 0, kMaxPoints);
    if (n < 2)
        return;
    float pos[kMaxPoints], lvl[kMaxPoints], sp[kMaxPoints], sq[kMaxPoints];
    // Reads frame d + 1 even when t is 0, so d may be at most the last frame but one. A non-finite
    // blend becomes 0 and cannot spread into the polynomial.
    auto blend = [d, t](const float (*a)[kMaxPoints], int32_t i) {
        return finiteOr(a[d][i] + t * (a[d + 1][i] - a[d][i]), 0.0f);
    };
    for (int32_t i = 0; i < n; ++i) {
        pos[i] = blend(curve.position, i);
        lvl[i] = blend(curve.level, i);
        sp[i] = blend(curve.shapeP, i);
        sq[i] = blend(curve.shapeQ, i);
    }
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A segment runs to the next point's position and the last one to the end of the cycle.
        // The first starts at sample 0 whatever position point 0 has. The clamp keeps writes
        // inside out, and a segment whose end is not after its start draws nothing.
        const int32_t end = i == n - 1 ? kWaveSize : std::clamp(toInt(2048.0 * pos[i + 1]), 0, kWaveSize);
        if (end > start) {
            const float yi = lvl[i];
            const float yn = i == n - 1 ? (spectral ? 1.0f : lvl[0]) : lvl[i + 1];
            float v, r;
            if (spectral) {
                v = -(i == 0 ? lvl[0] : lvl[i - 1]);
                r = i >= n - 2 ? -1.0f : -lvl[i + 2];
            } else {
                v = i == 0 ? lvl[n - 1] : lvl[i - 1];
                r = i == n - 1 ? 0.0f : (i == n - 2 ? lvl[0] : lvl[i + 2]);
            }
            // A segment is bent at its start by its own point's shapeQ and at its end by the next
            // point's shapeP; the last segment takes point 0's, as the cycle closes there.
            const float p = i == n - 1 ? sp[0] : sp[i + 1];
            const float q = sq[i];
            const float E = yi - yn;
            const float C = (2.0f * yi - yn) + 3.0f * q * (v - 2.0f * yi + yn);
            const float D = (2.0f * yn - yi) + 3.0f * p * (r - 2.0f * yn + yi);
            const float C2 = (yn - C) / 2.0f;
            const float D2 = (D - yi) / 2.0f + 2.0f * E + C2;
            const float E2 = E + C2 + D2;
            const float span = static_cast<float>(end - start);
            for (int32_t j = start; j < end; ++j) {
                const float u = static_cast<float>(j - start) / span;
                // A cubic that equals yi at u = 0 and reaches yn at u = 1 whatever the shapes are,
                // so neighbouring segments meet. With p = q = 0, D2 and E2 vanish and C2 is yn -
                // yi, which leaves a straight line.
                out[j] = ((u * D2 - E2) * u + C2) * u + yi;
            }
        }
        start = end;
    }
}

// The curve read as a spectral density on a logarithmic axis of 10 octaves.
void spectroMorph(const CurveData& curve, int32_t d, float t, AM_OscWorkspace& w) {
    // The time buffer serves as scratch for the density; the wave itself exists only as a spectrum
    // until an inverse transform.
    float* G = w.time();
    drawCurve(curve, d, t, G, true);
    float* C = w.real();
    float* S = w.imag();
    std::fill(w.real(), w.real() + kWaveSize, 0.0f);
    // Leaves a silent spectrum. The flat zero line that drawCurve makes of fewer than two points
    // would otherwise read as density 1 on the whole axis.
    if (std::clamp(curve.pointCount, 0, kMaxPoints) < 2)
        return;
    // Level 1 means no energy, 0 means density 1 and -1 means 2; levels above 1 are cut to no
    // energy.
    for (int32_t j = 0; j < kWaveSize; ++j)
        G[j] = std::max(0.0f, 1.0f - G[j]);
    const BandEdges& e = bandEdges();
    for (int32_t h = 1; h < 1024; ++h) {
        const int32_t E0 = e.whole[static_cast<size_t>(h - 1)], E1 = e.whole[static_cast<size_t>(h)];
        const float f0 = e.fraction[static_cast<size_t>(h - 1)], f1 = e.fraction[static_cast<size_t>(h)];
        float B;
        if (E0 == E1) {
            B = (f1 - f0) * G[E1];
        } else {
            // Sums the density across the band: the rest of the first cell, the start of the last
            // one and the whole cells between. A density of 1 gives harmonic 1 the sum 1 + 203 +
            // 0.8 = 204.8.
            B = (1.0f - f0) * G[E0] + f1 * G[E1];
            for (int32_t j = E0 + 1; j < E1; ++j)
                B += G[j];
        }
        C[h] = 0.0f;
        // Only sine parts are written. The sum 204.8 becomes -819.2, which the inverse transform
        // and the output factor turn into amplitude 819.2 / 2048 = 0.4.
        S[h] = -4.0f * B;
    }
    C[0] = S[0] = 0.0f;
}

// A 128-value row read as a wave of 2048 samples.
void resampleRow(const float* row, float* out) {
    for (int32_t i = 0; i < kWaveSize; ++i) {
        const int32_t k = i / 16;
        const float g = static_cast<float>(i - 16 * k) / 16.0f;
        // Linear interpolation, 16 samples to a row value. The mask closes the cycle: sample 2047
        // lies 15/16 of the way from value 127 to value 0.
        out[i] = row[k] * (1.0f - g) + row[(k + 1) & 127] * g;
    }
}

// Blends two rows sample by sample. The result is negated because build's output factor for this
// source is negative; the two signs cancel in the table.
void geoBlend(const WaveTableData& table, int32_t d, float t, float* T, float* scratch) {
    resampleRow(table.row[d], T);
    resampleRow(table.row[d + 1], scratch);
    for (int32_t i = 0; i < kWaveSize; ++i)
        T[i] = -(T[i] + t * (scratch[i] - T[i]));
}

void spectroBlend(const WaveTableData& table, int32_t d, float t, AM_OscWorkspace& w) {
    float* C = w.real();
    float* S = w.imag();
    std::fill(C, C + kWaveSize, 0.0f);
    for (int32_t k = 1; k <= kRowLength; ++k) {
        const float a = table.row[d][k - 1], b = table.row[d + 1][k - 1];
        // Row value k - 1 is the level of harmonic k, divided by k, so a row of ones has a
        // sawtooth's 1/k slope. A value of 1 at k = 4 gives 512, which ends as amplitude 0.25.
        S[k] = 2048.0f * (a + t * (b - a)) / static_cast<float>(k);
    }
}

std::atomic<int32_t> gFormantLogCountdown{10};

// Takes eight formant shapes out of a magnitude spectrum M (bins 0..1022), largest first.
void extractFormants(float* M, float* shapes, float* positions) {
    // Takes energy out of M rather than copying it: what a shape receives is subtracted from M, so
    // the next round finds the next largest peak and the caller keeps the remainder for its own
    // crossfade.
    for (int32_t j = 0; j < kFormants; ++j) {
        float* shape = shapes + j * kShapeLength;
        float best = M[0];
        int32_t first = 0, ties = 0;
        for (int32_t k = 0; k <= 1022; ++k) {
            if (M[k] > best) {
                best = M[k];
                first = k;
            }
        }
        for (int32_t k = 0; k <= 1022; ++k)
            if (M[k] == best)
                ++ties;
        const int32_t p = std::min(first + (1 + ties) / 2, 1022);
        positions[j] = static_cast<float>(p);
        shape[50] = M[p];
        M[p] = 0.0f;
        float g = 1.0f;
        for (int32_t i = 1; i <= 49; ++i) {
            // The share taken falls with the distance from the centre: 0.8 one bin away, 0.64 two
            // bins away, and the rest stays in M.
            g *= 0.8f;
            if (p + i > 1022) {
                // Beyond the last usable bin there is nothing to take, so the shape is continued
                // from its own previous value and M is left alone. The lower side does the same
                // from bin 0 down.
                shape[50 + i] = shape[50 + i - 1] * g;
            } else {
                shape[50 + i] = M[p + i] * g;
                M[p + i] -= shape[50 + i];
            }
            if (p - i <= 0) {
                shape[50 - i] = shape[50 - i + 1] * g;
            } else {
                shape[50 - i] = M[p - i] * g;
                M[p - i] -= shape[50 - i];
            }
        }
        // The loop fills elements 1..99 only. The zero ends let formantMorph shift a shape by a
        // fraction of a bin without losing a value at its upper edge.
        shape[0] = shape[100] = 0.0f;
    }
}

// Moves spectral peaks from one row's position to the other's instead of crossfading them in
// place. Phases are dropped: the result has only real parts, so its harmonics are all cosines.
void formantMorph(const WaveTableData& table, int32_t d, float t, AM_OscWorkspace& w) {
    float* A = w.bufferA();
    float* B = w.bufferB();
    float* spec = w.real();
    resampleRow(table.row[d], spec);
    w.forwardScaled(spec, A);
    resampleRow(table.row[d + 1], spec);
    w.forwardScaled(spec, B);
    // Magnitudes, the Nyquist element taken as 0.
    for (float* X : {A, B}) {
        X[1024] = 0.0f;
        // Works in place: each step writes element k of the lower half, while the upper half,
        // still to be read, stays untouched.
        for (int32_t k = 0; k < 1024; ++k)
            X[k] = std::sqrt(X[k] * X[k] + X[1024 + k] * X[1024 + k]);
    }
    float* shapesA = w.shapes();
    float* shapesB = shapesA + kFormants * kShapeLength;
    float* blended = shapesB + kFormants * kShapeLength;
    float posA[kFormants], posB[kFormants];
    extractFormants(A, shapesA, posA);
    extractFormants(B, shapesB, posB);

    float* R = spec;
    std::fill(R, R + kWaveSize, 0.0f);
    // The remainders left by extractFormants are crossfaded bin by bin; the moving shapes are
    // added on top. At t = 0, remainder plus shapes give back the first row's magnitudes in bins 1
    // to 1022.
    for (int32_t k = 0; k <= 1022; ++k)
        R[k] = A[k] + t * (B[k] - A[k]);
    float last = 0.0f;
    for (int32_t j = 0; j < kFormants; ++j) {
        const float* sa = shapesA + j * kShapeLength;
        const float* sb = shapesB + j * kShapeLength;
        for (int32_t i = 0; i < kShapeLength; ++i)
            blended[i] = sa[i] + t * (sb[i] - sa[i]);
        // The jth largest peak of one row travels to the jth largest of the other. Between bins 10
        // and 21 at t = 0.5 it sits at 15.5, so q0 is 15 and f = 0.5 splits each value evenly over
        // two bins.
        const float P = posA[j] + t * (posB[j] - posA[j]);
        last = P;
        const int32_t q0 = toInt(P);
        const float f = P - static_cast<float>(q0);
        for (int32_t i = 0; i < kShapeLength; ++i) {
            const int32_t bin = q0 - 50 + i;
            if (bin < 0 || bin > 1022)
                continue;
            R[bin] += (1.0f - f) * blended[i] + f * (i > 0 ? blended[i - 1] : 0.0f);
        }
    }
    w.inverseScaled(R, w.time());
    // fetch_sub returns the value before the decrement, so a countdown set to 10 lets the eleventh
    // call through. Relaxed order is enough because the counter only paces log lines.
    if (gFormantLogCountdown.fetch_sub(1, std::memory_order_relaxed) <= 0) {
        gFormantLogCountdown.store(10, std::memory_order_relaxed);
        static AM_LogLimiter formantRate;
        AM_STD::logLimited(formantRate, "HIER! FORMANTIZE %f %f %f", static_cast<double>(posA[0]),
                           static_cast<double>(posB[0]), static_cast<double>(last));
    }
}

// Repeats the first three pairs and the first three lone values after the end, so a reader taking
// neighbours past sample 2047 finds samples 0 to 2 without wrapping its index.
void refreshWrap(float* table) {
    std::memcpy(table + 2 * kWaveSize, table, sizeof(float) * 6);
    std::memcpy(table + kTableValuesAt + kWaveSize, table + kTableValuesAt, sizeof(float) * 3);
}

// Closes a store: the wrap pairs, the values alone and the table's facts word, from every pair
// the render reads. Four floats (two pairs) at a time, on the bits: a value of -0, a difference
// of 1e37 or more in size (infinities and NaNs included) and any difference other than +0.
void finishStore(float* table) {
    // Has to come first: the scan below reads the pairs as they stand and copies their values, so
    // repeated pairs written later would be missed.
    refreshWrap(table);
    float* const values = table + kTableValuesAt;
    static_assert(kTablePairs % 2 == 1);
    const __m128i valueLanes = _mm_setr_epi32(-1, 0, -1, 0);
    const __m128i negativeZero = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    // With the sign bit cleared, float bit patterns order like integers, and infinities and NaNs
    // lie above every finite number. Greater than this limit therefore means 1e37 or more, or not
    // finite.
    const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(std::bit_cast<uint32_t>(1e37f)) - 1);
    __m128i badValue = _mm_setzero_si128(), badDifference = _mm_setzero_si128(), anyDifference = _mm_setzero_si128();
    auto add = [&](__m128i x) {
        badValue = _mm_or_si128(badValue, _mm_and_si128(_mm_cmpeq_epi32(x, negativeZero), valueLanes));
        const __m128i d = _mm_andnot_si128(valueLanes, x);
        badDifference = _mm_or_si128(badDifference, _mm_cmpgt_epi32(_mm_and_si128(d, magnitude), limit));
        anyDifference = _mm_or_si128(anyDifference, d);
    };
    for (int32_t i = 0; i + 1 < kTablePairs; i += 2) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 2 * i));
        add(x);
        // Picks lanes 0 and 2, the two values, and drops their differences, which builds the array
        // of lone values in the same pass.
        _mm_storel_pi(reinterpret_cast<__m64*>(values + i), _mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(x), _MM_SHUFFLE(2, 0, 2, 0)));
    }
    // The pair count is odd, so one pair is left over. The load fills the upper two lanes with
    // zero, which passes all three tests.
    add(_mm_castpd_si128(_mm_load_sd(reinterpret_cast<const double*>(table + 2 * (kTablePairs - 1)))));
    values[kTablePairs - 1] = table[2 * (kTablePairs - 1)];
    const bool plain = _mm_movemask_epi8(_mm_or_si128(badValue, badDifference)) == 0;
    const bool settled = _mm_movemask_epi8(_mm_cmpeq_epi32(anyDifference, _mm_setzero_si128())) == 0xffff;
    // Settled is reported only for a table that is also plain, so a -0 value rules out both facts
    // even when no difference is left.
    const uint32_t facts = !plain ? 0u : settled ? kTableSettled : kTablePlain;
    std::memcpy(table + kTableFactsAt, &facts, sizeof(facts));
}

void record(AM_WaveRecorder& recorder, const SharedState& s, float outputFactor, AM_OscWorkspace& w) {
    float* buffer = recorder.buffer.load(std::memory_order_acquire);
    if (buffer == nullptr || recorder.on.load(std::memory_order_relaxed) == 0)
        return;
    // Only one voice at a time writes a frame; another that arrives meanwhile drops its own
    // instead of waiting.
    if (recorder.busy.test_and_set(std::memory_order_acquire))
        return;
    const int32_t limit = std::clamp(s.i(kMaxNo), 1, kRecordFrames);
    // Once the limit is reached, the last frame is overwritten. With a limit of 4 the frames go to
    // 0, 1, 2, 3, 3, 3 and the count stays at 4.
    const int32_t e = std::min(std::max(recorder.count.load(std::memory_order_relaxed), 0), limit - 1);
    static AM_LogLimiter recordingRate;
    AM_STD::logLimited(recordingRate, "recording wavetable frame %d", e);
    // The inverse leaves the spectrum as it was; the time buffer is rebuilt after this.
    w.inverse();
    float* frame = buffer + static_cast<ptrdiff_t>(e) * kWaveSize;
    const float* T = w.time();
    for (int32_t i = 0; i < kWaveSize; ++i)
        frame[i] = T[i] * outputFactor;
    recorder.count.store(e + 1, std::memory_order_relaxed);
    if (recorder.meter != nullptr)
        std::atomic_ref<float>(*recorder.meter).store(static_cast<float>(e + 1), std::memory_order_relaxed);
    recorder.busy.clear(std::memory_order_release);
}

using BuildKey = AM_OscWorkspace::BuildKey;
static_assert(sizeof(BuildKey::frames) == sizeof(float) * 2 * kRowLength);
static_assert(sizeof(BuildKey) % sizeof(float) == 0, "compared bytewise: no padding");

// The key's words before the source frames, but the effects' state words (the voice's, which a
// build copies in only where it needs the whole head).
void fillKeyHead(BuildKey& k, const SharedState& s, const AM_WaveBuildInput& in, int32_t wave, int32_t N, int32_t d,
                 float t, float x1, float x2, float n) {
    k.wave = wave;
    k.renderer = s.i(kRend);
    k.bandLimit = N;
    k.frame = d;
    k.effect1 = s.i(kFX1Tp);
    k.effect2 = s.i(kFX2Tp);
    // Only the curve sources depend on the point count. A constant 0 for the table sources keeps
    // an edit of the unused curve from spoiling a match.
    k.pointCount = wave <= 1 ? in.curve->pointCount : 0;
    k.fraction = t;
    k.amount1 = x1;
    k.amount2 = x2;
    k.normalise = n;
}
// The key is laid out as plain words, then the effects' state words, then the source frames. These
// two offsets mark the borders, and the comparisons rely on that order.
constexpr size_t kKeyHead = offsetof(BuildKey, frames);
constexpr size_t kKeyWords = offsetof(BuildKey, fxState);

// The source frames of a build (the point curve's frames d and d + 1, or the table's rows d and
// d + 1) as the key holds them: the four point arrays' pieces one after the other, or the rows.
template <class Each>
void forKeyFrames(const AM_WaveBuildInput& in, int32_t wave, int32_t d, Each&& each) {
    if (wave <= 1) {
        const CurveData& c = *in.curve;
        int32_t at = 0;
        for (const auto* a : {c.position, c.level, c.shapeP, c.shapeQ}) {
            // Frames d and d + 1 lie next to each other in memory, so one piece of twice the row
            // length covers both.
            each(a[d], at, 2 * kMaxPoints);
            at += 2 * kMaxPoints;
        }
    } else {
        each(in.table->row[d], 0, 2 * kRowLength);
    }
}

// The rest of the key: the source frames.
void fillKeyFrames(BuildKey& k, const AM_WaveBuildInput& in, int32_t wave, int32_t d) {
    forKeyFrames(in, wave, d, [&k](const float* from, int32_t at, int32_t count) {
        std::memcpy(k.frames + at, from, sizeof(float) * static_cast<size_t>(count));
    });
}

// Whether a key whose head is `head` and whose frames would be fillKeyFrames' is the last full
// build's, the frames compared where they lie (a build that finds them the same copies none).
bool sameKey(const BuildKey& head, const BuildKey& last, const AM_WaveBuildInput& in, int32_t wave, int32_t d) {
    // Compares bits and not numbers: 0 and -0 count as different, which costs no more than a
    // rebuild, and a NaN matches itself.
    if (std::memcmp(&head, &last, kKeyHead) != 0)
        return false;
    bool same = true;
    forKeyFrames(in, wave, d, [&](const float* from, int32_t at, int32_t count) {
        same = same && std::memcmp(last.frames + at, from, sizeof(float) * static_cast<size_t>(count)) == 0;
    });
    return same;
}

// sameKey for processors with AVX2: every byte of the head and the frames at once, 32 at a time
// (a piece's last 32 bytes overlap the ones before them), with one test at the end. The head's
// effect state words are compared where the voice holds them (`fxState`), not in `head`.
static_assert(kKeyWords >= 32 && sizeof(BuildKey::fxState) >= 32 && kKeyWords + sizeof(BuildKey::fxState) == kKeyHead &&
              sizeof(float) * 2 * kMaxPoints % 32 == 0 && sizeof(float) * 2 * kRowLength % 32 == 0);
__attribute__((target("avx2"))) bool sameKeyAVX2(const BuildKey& head, const float* fxState, const BuildKey& last,
                                                 const AM_WaveBuildInput& in, int32_t wave, int32_t d) {
    // Collects the XOR of each pair of chunks; a bit that differs anywhere stays set until the
    // single test at the end.
    __m256i differ = _mm256_setzero_si256();
    auto add = [&differ](const void* a, const void* b, size_t bytes) __attribute__((target("avx2"), always_inline)) {
        auto chunk = [&](size_t at) __attribute__((target("avx2"), always_inline)) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(static_cast<const char*>(a) + at));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(static_cast<const char*>(b) + at));
            differ = _mm256_or_si256(differ, _mm256_xor_si256(x, y));
        };
        for (size_t at = 0; at + 32 <= bytes; at += 32)
            chunk(at);
        // A piece of 40 bytes is read at 0 and again at 8. This needs at least 32 bytes in the
        // piece, which the assertion above guarantees for the two that may have a remainder.
        if (bytes % 32 != 0)
            chunk(bytes - 32);
    };
    // Stops before the state words, because build does not fill them in the head on this path.
    add(&head, &last, kKeyWords);
    add(fxState, last.fxState, sizeof(BuildKey::fxState));
    // The frames as forKeyFrames lays them out.
    if (wave <= 1) {
        const CurveData& c = *in.curve;
        add(last.frames, c.position[d], sizeof(float) * 2 * kMaxPoints);
        add(last.frames + 2 * kMaxPoints, c.level[d], sizeof(float) * 2 * kMaxPoints);
        add(last.frames + 4 * kMaxPoints, c.shapeP[d], sizeof(float) * 2 * kMaxPoints);
        add(last.frames + 6 * kMaxPoints, c.shapeQ[d], sizeof(float) * 2 * kMaxPoints);
    } else {
        add(last.frames, in.table->row[d], sizeof(float) * 2 * kRowLength);
    }
    return _mm256_testz_si256(differ, differ) != 0;
}

// Builds whose result depends on more than the key, or that act beyond the voice: the
// Turbulence draws advance the engine's generator, the formant morph counts its log lines and
// a recording writes frames.
bool repeatable(const SharedState& s, const AM_WaveBuildInput& in, int32_t wave) {
    if (s.i(kFX1Tp) == AM_SpectralFx::kTurbulence || s.i(kFX2Tp) == AM_SpectralFx::kTurbulence)
        return false;
    if (wave == 2 && s.i(kFmtze) != 0)
        return false;
    if (in.recorder != nullptr && in.recorder->on.load(std::memory_order_relaxed) != 0 &&
        in.recorder->buffer.load(std::memory_order_relaxed) != nullptr)
        return false;
    return true;
}

// Stores a finished wave with its difference to the previous one, as the render expects it.
void storeWave(float* table, const float* wave) {
    for (int32_t i = 0; i < kWaveSize; ++i) {
        const float previous = table[2 * i];
        table[2 * i] = wave[i];
        // Value plus weight times difference gives the old wave at weight 1 and the new one at 0.
        // Going from 0.2 to 0.5 stores 0.5 and -0.3.
        table[2 * i + 1] = previous - wave[i];
    }
    finishStore(table);
}

}  // namespace

namespace AM_WaveBuild {

// Highest harmonic that stays at or below half the sample rate. An increment of 131072 is 1/64 of
// a cycle, or 32 table samples per step, so the limit is 1024 / 32 = 32. Renderer 2 counts double
// steps and gets 16. An increment of 0 gives 1023, and one above half a cycle gives 0.
int32_t bandLimit(uint32_t increment, int32_t renderer) {
    double samples = static_cast<double>(increment) / 8388608.0 * 2048.0;
    if (renderer == 2)
        samples *= 2.0;
    if (!(samples > 0.0))
        return 1023;
    return std::clamp(toInt(std::min(1024.0 / samples, 4096.0)), 0, 1023);
}

// Rate divided by 2 to the power prec + 3, plus 1, so a higher prec rebuilds more often. At 48000
// and 7.5 the divisor is 1448 and the result 33 + 1 = 34. It is never below 1, which build needs
// because it divides by it.
int32_t rebuildInterval(float sampleRate, float prec) {
    const int32_t rate = std::clamp(toInt(sampleRate), 0, 10000000);
    prec = std::isfinite(prec) ? std::clamp(prec, 1.0f, 9.0f) : 7.5f;
    const int32_t divisor = std::max(1, toInt(std::exp2(static_cast<double>(prec) + 3.0)));
    return rate / divisor + 1;
}

// The range keeps the position minus 1 above 0 and below 15. Position 3.25 reads frames 2 and 3
// with t = 0.25. A non-finite result falls to the lower end.
float wavePosition(const SharedState& s, float modulation) {
    const float p = finiteOr(modulation * s.f(kWPDpt) + s.f(kWNum), 1.0f);
    return std::clamp(p, 1.000001f, 15.999f);
}

// Returns true when the voice's table holds the wave for the current inputs, newly built or taken
// from the last build. Returns false when a needed input is missing or nothing moved far enough to
// matter.
bool build(VoiceState& voice, const AM_WaveBuildInput& in, AM_OscWorkspace& w) {
    // The stacks choose their loops' morph work anew after a build (and their held groups copy
    // the kept set-up anew).
    voice.kept.loops[0] = voice.kept.loops[1] = nullptr;
    voice.kept.heldLoop = nullptr;
    voice.heldStamp = 0;
    if (voice.waveTable == nullptr || in.shared == nullptr || in.curve == nullptr || in.table == nullptr ||
        !w.valid())
        return false;
    const SharedState& s = *in.shared;
    const int32_t renderer = s.i(kRend);
    // A fundamental above half the sample rate leaves nothing to play: the wave becomes silence
    // (faded over the rebuild interval like any new wave). The effects still see harmonic 1.
    const int32_t limit = bandLimit(in.increment, renderer);
    const bool audible = limit > 0;
    int32_t N = std::max(limit, 1);
    const float P = wavePosition(s, in.modPosition);
    // Depth and base are percentages: modulation 0.5 with depth 40 and base 10 gives 0.3. A
    // non-finite amount becomes 0.
    auto amount = [](float mod, float depth, float base) {
        const float x = (mod * depth + base) * 0.01f;
        return std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
    };
    const float x1 = amount(in.modFx1, s.f(kFX1Dt), s.f(kSFX1));
    const float x2 = amount(in.modFx2, s.f(kFX2Dt), s.f(kSFX2));
    const int32_t interval = w.interval(in.sampleRate, s.f(kPrec));
    // Set before the early return below, so a voice with nothing to rebuild also waits a full
    // interval before its next check.
    voice.countdown = interval;

    const int32_t type1 = s.i(kFX1Tp), type2 = s.i(kFX2Tp);
    // The more sensitive of the two chosen effects decides, and 0.05 is the upper limit. The same
    // tolerance serves the wave position and both amounts.
    const float tolerance =
        std::min({0.05f, AM_SpectralFx::row(type1).threshold, AM_SpectralFx::row(type2).threshold});
    float* table = voice.waveTable;
    // Compares with the values of the last build, not of the last check, so a slow drift adds up
    // until it passes the tolerance. A NaN pitch fails the comparison and leads to a rebuild.
    if (voice.newNote == 0 && std::fabs(voice.lastPitch - in.pitch) < 0.5f &&
        std::fabs(voice.lastPosition - P) <= tolerance && std::fabs(voice.lastX1 - x1) <= tolerance &&
        std::fabs(voice.lastX2 - x2) <= tolerance) {
        voice.morphWeight = 0.0f;
        voice.morphSlope = 0.0f;
        voice.morphSteps = 0;
        refreshWrap(table);
        return false;
    }
    // The weight is set anew: the steps it still had to take are dropped.
    voice.morphSteps = 0;
    if (voice.newNote != 0) {
        // A new note starts on its own wave at once, with no fade from whatever the table held
        // before.
        voice.morphWeight = 0.0f;
        voice.morphSlope = 0.0f;
    } else {
        // Weight 1 makes the new pairs sound like the previous wave, and the negative slope leads
        // away from it. The slope is divided by the interval, so a longer interval fades more
        // slowly.
        voice.morphWeight = 1.0f;
        voice.morphSlope = -0.0624f / static_cast<float>(interval);
    }

    // Source.
    const float c = P - 1.0f;
    const int32_t d = std::clamp(static_cast<int32_t>(c), 0, kFrames - 2);
    const float t = c - static_cast<float>(d);
    const int32_t wave = std::clamp(s.i(kWave), 0, 3);
    const float n = finiteOr(s.f(kNorm), 0.0f) * 0.01f;

    // The same inputs as the last full build in this workspace: store its wave again.
    AM_OscWorkspace::LastBuild& last = w.lastBuild();
    BuildKey key;  // fillKeyHead, the copy of the state words and fillKeyFrames write every field
    const bool reusable = repeatable(s, in, wave);
    if (reusable) {
        // The band limit enters the key as the build will use it: 0 for silence, and at most the
        // row length for wave 3. Notes with limits 300 and 500 therefore share one result there.
        fillKeyHead(key, s, in, wave, !audible ? 0 : wave == 3 ? std::min(N, kRowLength) : N, d, t, x1, x2, n);
        const bool avx2 = w.avx2();
        if (!avx2)
            std::memcpy(key.fxState, voice.fxState, sizeof(key.fxState));
        if (last.valid && (avx2 ? sameKeyAVX2(key, voice.fxState[0], last.key, in, wave, d)
                                : sameKey(key, last.key, in, wave, d))) {
            // The voice's state words are the last build's before it; they are its words after
            // it too where that build left them as it found them.
            if (!last.fxSteady)
                std::memcpy(voice.fxState, last.fxState, sizeof(voice.fxState));
            voice.lastX1 = x1;
            voice.lastX2 = x2;
            voice.lastPitch = in.pitch;
            voice.lastPosition = P;
            // Held notes come here at every interval; once their table holds the wave over
            // itself, a store would write the same values.
            if (last.settledTable != table) {
                storeWave(table, last.wave);
                last.settledTable = table;
            }
            return true;
        }
        // The state words have to be copied before the effects run, since they may change them;
        // remember() compares against this copy.
        std::memcpy(key.fxState, voice.fxState, sizeof(key.fxState));
        fillKeyFrames(key, in, wave, d);
    }
    // The kept result is given up here and becomes valid again only through remember(), so a build
    // that cannot be repeated leaves nothing to match.
    last.valid = false;
    last.settledTable = nullptr;
    float* T = w.time();
    float* C = w.real();
    float* S = w.imag();
    bool spectral = false;
    // b tells the effects how to bring T to unit scale, and outputFactor does the same for the
    // final inverse transform. Both start for a source drawn in time; the spectral sources change
    // b because their T will come out of inverse().
    float b = 1.0f, outputFactor = -kUnit;
    switch (wave) {
    case 0:
        drawCurve(*in.curve, d, t, T, false);
        break;
    case 1:
        spectroMorph(*in.curve, d, t, w);
        spectral = true;
        b = kUnit;
        break;
    case 2:
        if (s.i(kFmtze) != 0)
            formantMorph(*in.table, d, t, w);
        else
            geoBlend(*in.table, d, t, T, C);
        break;
    default:
        spectroBlend(*in.table, d, t, w);
        // The row supplies no harmonics above its length, so the effects and the taper work within
        // that band.
        N = std::min(N, kRowLength);
        spectral = true;
        b = kUnit;
        outputFactor = kUnit;
        break;
    }

    // Effects.
    const int32_t types[2] = {type1, type2};
    const float amounts[2] = {x1, x2};
    AM_InstanceRandom& random = in.random != nullptr ? *in.random : AM_InstanceRandom::of(nullptr);
    for (int32_t slot = 0; slot < 2; ++slot) {
        const AM_SpectralFx::Row& row = AM_SpectralFx::row(types[slot]);
        if (row.operation == nullptr)
            continue;
        const bool wantSpectrum = row.domain == AM_SpectralFx::Domain::kSpectrum;
        // Transforms only when the domain changes, so two effects of the same kind run back to
        // back without one.
        if (wantSpectrum && !spectral)
            w.forward();
        else if (!wantSpectrum && spectral)
            w.inverse();
        spectral = wantSpectrum;
        AM_SpectralFx::apply(types[slot], S, C, N, amounts[slot], T, b, voice.fxState[slot], random);
        // After a spectrum effect, T can only come from inverse() and needs the factor again;
        // after a time effect it counts as unit scale.
        b = wantSpectrum ? kUnit : 1.0f;
    }
    voice.lastX1 = x1;
    voice.lastX2 = x2;
    if (!spectral)
        w.forward();

    // Comes before the taper and the band limit, so a recorded frame does not depend on them.
    if (in.recorder != nullptr)
        record(*in.recorder, s, outputFactor, w);

    // Band limit and store.
    voice.lastPitch = in.pitch;
    voice.lastPosition = P;
    // Removes the constant offset; S[0] is the Nyquist slot of the split layout and not a part of
    // bin 0.
    C[0] = S[0] = 0.0f;
    // Renderer 0 gets a squared fade over the upper half of the band instead of a hard edge. With
    // N = 100 it starts at bin 51 with (50/51)² = 0.96 and ends at bin 100 with (1/51)², about
    // 0.0004.
    if (renderer == 0 && N > 1) {
        const int32_t s0 = (N + 1) / 2 + 1;
        float g = 1.0f;
        for (int32_t k = s0; k <= N; ++k) {
            g -= 1.0f / static_cast<float>(s0);
            C[k] *= g * g;
            S[k] *= g * g;
        }
    }
    for (int32_t k = audible ? N + 1 : 1; k < 1024; ++k)
        C[k] = S[k] = 0.0f;
    w.inverse();

    float factor = outputFactor;
    // Has to run after the table is written, because it keeps the stored values, already scaled
    // and with non-finite samples replaced. A later match can then copy them without normalising
    // again.
    auto remember = [&] {
        if (!reusable)
            return;
        last.key = key;
        std::memcpy(last.fxState, voice.fxState, sizeof(last.fxState));
        last.fxSteady = std::memcmp(last.fxState, key.fxState, sizeof(last.fxState)) == 0;
        for (int32_t i = 0; i < kWaveSize; ++i)
            last.wave[i] = table[2 * i];
        last.valid = true;
    };
    if (n > 0.0f) {
        double sum = 0.0;
        for (int32_t i = 0; i < kWaveSize; ++i) {
            const double v = static_cast<double>(T[i]) * outputFactor;
            sum += v * v;
        }
        const double rms = std::sqrt(sum / 2047.0);
        // A silent or non-finite wave has no usable level to divide by, so the table gets zeros
        // whose differences hold the old wave, which lets it fade out.
        if (!(rms > 0.0) || !std::isfinite(rms)) {
            for (int32_t i = 0; i < kWaveSize; ++i) {
                // The old value has to move into the difference before it is zeroed.
                table[2 * i + 1] = table[2 * i];
                table[2 * i] = 0.0f;
            }
            finishStore(table);
            remember();
            return true;
        }
        // Goes n of the way from the present gain to an rms of 1. With rms 0.25 and n = 0.5 the
        // gain is (4 - 1) * 0.5 + 1 = 2.5, giving 0.625; with n = 1 it gives 1.
        factor = static_cast<float>(((1.0 / rms - 1.0) * n + 1.0) * outputFactor);
    }
    for (int32_t i = 0; i < kWaveSize; ++i) {
        float value = T[i] * factor;
        // A single NaN here would also stay in the next build's difference, so such samples are
        // stored as 0.
        if (!std::isfinite(value))
            value = 0.0f;
        const float previous = table[2 * i];
        table[2 * i] = value;
        table[2 * i + 1] = previous - value;
    }
    finishStore(table);
    remember();
    return true;
}

}  // namespace AM_WaveBuild
