/*
 * Holds the wave effects as a table of rows, each an operation that changes one cycle in place by
 * an amount x of -1..1. apply() looks the row up, limits x and the bin count and calls the
 * operation, which relies on those ranges. Spectral rows change the coefficient arrays S and C;
 * time rows change the samples T, scaled by b, and several of them overwrite C as scratch.
 * Turbulence and HyperComb carry state from call to call, in words 0..10 and 11..14 of the
 * caller's state block.
 */
#include "synth/oscillator/AM_SpectralEffects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace AM_SpectralFx {
namespace {

// Works as a modulo mask only while kSize is a power of two; the literals 2047 and 2048 in the
// time rows likewise fit a cycle of 2048 samples.
constexpr int32_t kMask = kSize - 1;

// Float to int without undefined behaviour: NaN gives 0, the rest is clamped far inside the int
// range before truncation toward zero.
inline int32_t truncInt(float v) {
    if (!(v == v))
        return 0;
    // The limit of 1e9 also leaves room for the small offsets that callers add to the result (k +
    // 1, i + offset) before they wrap it.
    v = std::clamp(v, -1.0e9f, 1.0e9f);
    return static_cast<int32_t>(v);
}
inline int32_t floorInt(float v) {
    if (!(v == v))
        return 0;
    v = std::clamp(v, -1.0e9f, 1.0e9f);
    const int32_t t = static_cast<int32_t>(v);
    // Truncation rounds negative values up, so those with a fraction go one lower: -2.5 truncates
    // to -2 and gives -3, while -3.0 stays -3.
    return t - (v < static_cast<float>(t) ? 1 : 0);
}
// Negative positions wrap too: -1 gives kSize - 1, the last sample of the cycle.
inline int32_t wrap(int32_t i) { return i & kMask; }

const std::array<float, kSize>& sine() {
    // The first call builds the table and later calls share it, unchanged; the language makes this
    // initialisation safe between threads. The peak of sqrt(2) gives the sine an RMS level of 1.
    static const std::array<float, kSize> table = [] {
        std::array<float, kSize> t{};
        for (int32_t i = 0; i < kSize; ++i)
            t[static_cast<size_t>(i)] =
                static_cast<float>(std::numbers::sqrt2 * std::sin(2.0 * std::numbers::pi * i / kSize));
        return t;
    }();
    return table;
}

inline float W(float phi) { return sine()[static_cast<size_t>(wrap(truncInt(phi)))]; }
inline float Winterp(float phi) {
    // The index truncates toward zero, so a negative phi gets a negative fraction and is
    // extrapolated from the wrong side of k; dx() adds whole cycles to its phase to stay clear of
    // this.
    const int32_t k = truncInt(phi);
    const float f = phi - static_cast<float>(k);
    const float a = sine()[static_cast<size_t>(wrap(k))], c = sine()[static_cast<size_t>(wrap(k + 1))];
    return a + f * (c - a);
}

template <class F>
inline void bothHalves(float* S, float* C, F&& f) {
    f(C);
    f(S);
}

// Integers live in the float block bit for bit, not converted, so a zeroed block reads as integer
// 0 and the words must not be treated as levels.
inline int32_t stateInt(const float* state, int32_t word) { return std::bit_cast<int32_t>(state[word]); }
inline void setStateInt(float* state, int32_t word, int32_t v) { state[word] = std::bit_cast<float>(v); }

float turbulenceDraw(AM_InstanceRandom& random) {
    std::atomic<uint32_t>& U = random.word(AM_InstanceRandom::kTurbulenceU);
    std::atomic<uint32_t>& V = random.word(AM_InstanceRandom::kTurbulenceV);
    const uint32_t v = V.fetch_add(435395u, std::memory_order_relaxed) + 435395u;
    // The load and the store of U are separate steps, so threads drawing at once may start from
    // the same U; V is advanced atomically by each draw.
    const uint32_t u = (U.load(std::memory_order_relaxed) ^ 0x8C52Fu) + v;
    U.store(u, std::memory_order_relaxed);
    // The 23 random bits become the mantissa of a float in 1..2, and taking 1 off gives 0 up to
    // just below 1: bits 0x400000 make 1.5 and return 0.5.
    return std::bit_cast<float>(0x3f800000u | (u & 0x7fffffu)) - 1.0f;
}

// ---- spectral rows --------------------------------------------------------------------------

void fundamental(float* S, float* C, int32_t, float x, float*, float, float*) {
    // Whatever bin 1 held is replaced, so x sets its level outright: x = 0.5 gives S[1] = -1000,
    // and x = 0 removes the bin.
    C[1] = 0.0f;
    S[1] = -2000.0f * x;
}

void oddForEven(float* S, float* C, int32_t, float x, float*, float, float*) {
    bothHalves(S, C, [x](float* a) {
        for (int32_t h = 2; h <= 1020; h += 2) {
            // Each even bin trades with the odd bin above it and the pair's sum is kept: with x =
            // 0.25, levels 8 and 4 become 6 and 6. The receiving bin is written first because it
            // needs the giver's old level. Bin 1 takes no part.
            if (x >= 0.0f) {
                a[h + 1] += x * a[h];
                a[h] *= 1.0f - x;
            } else {
                a[h] += -x * a[h + 1];
                a[h + 1] *= 1.0f + x;
            }
        }
    });
}

void brilliance(float* S, float* C, int32_t N, float x, float*, float, float*) {
    bothHalves(S, C, [N, x](float* a) {
        if (x < 0.0f) {
            // The cut deepens with the bin number: at x = -1 bin 2 is multiplied by 1/2 and bin 4
            // by 1/3.
            for (int32_t k = 2; k < N; ++k)
                a[k] *= 1.0f / (1.0f + x * x * (1.0f + static_cast<float>(k - 2) / 2.0f));
            return;
        }
        const int32_t M = N / 2;
        if (M <= 0)
            return;
        // The boost is a triangle over the bins, s rising from 0 at bin 2 to nearly 4 at the
        // middle bin M and falling again, so the largest gain at x = 1 is just under 5.
        const float step = 4.0f / static_cast<float>(M), x3 = x * x * x;
        float s = 0.0f;
        for (int32_t k = 2; k < M; ++k) {
            a[k] *= 1.0f + x3 * s;
            s += step;
        }
        for (int32_t k = M; k < N; ++k) {
            a[k] *= 1.0f + x3 * s;
            s -= step;
        }
    });
}

// Low-pass edge: bins D+1..min(N, 2D+1) fade out, bins above up to N are cleared.
void lowPassEdge(float* a, int32_t N, float X) {
    const int32_t D = truncInt(X);
    if (N < D || X <= 0.0f)
        return;
    // g equals 2 - k / X at bin k, a line from 1 at the edge X to 0 at 2X. With X = 4.5 the fade
    // starts at bin 5 with g = 0.889, a gain of 0.79 once squared, and reaches 0 at bin 9.
    float g = 1.0f - (1.0f - (X - static_cast<float>(D))) / X;
    const int32_t top = std::min(N, 2 * D + 1);
    for (int32_t k = D + 1; k <= top; ++k) {
        // The last step can take g just below 0, and squaring would turn that into a small
        // positive gain.
        const float gg = std::max(g, 0.0f);
        a[k] *= gg * gg;
        g -= 1.0f / X;
    }
    for (int32_t k = top + 1; k <= N; ++k)
        a[k] = 0.0f;
}

// High-pass edge: bins below D are cleared, bins D..min(N, 2D+1)-1 fade in.
void highPassEdge(float* a, int32_t N, float X) {
    // The clearing loop below runs to D without looking at N, so D is held to the number of bins.
    const int32_t D = std::min(truncInt(X), kBins);
    if (X <= 0.0f)
        return;
    for (int32_t k = 0; k < D; ++k)
        a[k] = 0.0f;
    // g equals (k + 1 - X) / X at bin k: with X = 16 it is 1/16 at bin 16 and reaches 1 at bin 31.
    // The limit to 1 below covers the last steps.
    float g = (1.0f - (X - static_cast<float>(D))) / X;
    const int32_t top = std::min(N, 2 * D + 1);
    for (int32_t k = D; k < top; ++k) {
        const float gg = std::min(g, 1.0f);
        a[k] *= gg * gg;
        g += 1.0f / X;
    }
}

void filter(float* S, float* C, int32_t N, float x, float*, float, float*) {
    // The edge moves exponentially with x, by equal ratios for equal steps: with N = 1023, x = 0.5
    // puts it at 32 / 2 = bin 16 and x = 1 at bin 512. At x = 0 it lies at 0.5, where the
    // high-pass leaves every bin as it was.
    const float n1 = static_cast<float>(N + 1);
    bothHalves(S, C, [&](float* a) {
        if (x < 0.0f)
            lowPassEdge(a, N, std::pow(n1, x + 1.0f) / 2.0f);
        else
            highPassEdge(a, N, std::pow(n1, x) / 2.0f);
    });
}

void bandworks(float* S, float* C, int32_t N, float x, float*, float, float*) {
    const float n1 = static_cast<float>(N + 1);
    bothHalves(S, C, [&](float* a) {
        if (x > 0.0f) {
            // Positive x leaves a band around c. With N = 1023 and x = 0.5, c is 32: bins below 16
            // are cleared, 16..31 fade in, 32..64 fade out and the rest are cleared.
            const float c = std::pow(n1, x);
            highPassEdge(a, N, c / 2.0f);
            const int32_t F = floorInt(c);
            if (N < F)
                return;
            float g = 1.0f - (1.0f - (c - static_cast<float>(F))) / c;
            const int32_t top = std::min(N, 2 * F + 1);
            for (int32_t k = F; k < top; ++k) {
                const float gg = std::max(g, 0.0f);
                a[k] *= gg * gg;
                g -= 1.0f / c;
            }
            for (int32_t k = top; k <= N; ++k)
                a[k] = 0.0f;
            return;
        }
        // Otherwise a notch is cut around c. With N = 1023 and x = -0.5, c is 32: the level falls
        // from bin 16 to nothing at 31 and 32, then climbs back until bin 64, and the bins above
        // keep their level.
        const float c = std::pow(n1, x + 1.0f);
        const float X = c / 2.0f;
        const int32_t D = floorInt(X);
        if (N < D)
            return;
        float g = 1.0f - (1.0f - (X - static_cast<float>(D))) / X;
        for (int32_t k = D, top = std::min(N, 2 * D + 1); k < top; ++k) {
            const float gg = std::max(g, 0.0f);
            a[k] *= gg * gg;
            g -= 1.0f / X;
        }
        // F is held to the number of bins because at x = 0 c is N + 1, which may lie past the last
        // bin; the loop then does nothing.
        const int32_t F = std::min(floorInt(c), kBins);
        g = (1.0f - (c - static_cast<float>(F))) / c;
        for (int32_t k = F, top = std::min(N, 2 * F + 1); k < top; ++k) {
            const float gg = std::min(g, 1.0f);
            a[k] *= gg * gg;
            g += 1.0f / c;
        }
    });
}

void registerizer(float* S, float* C, int32_t N, float x, float*, float, float*) {
    bothHalves(S, C, [N, x](float* a) {
        for (int32_t j = 1; j <= 10; ++j) {
            // Walks the octaves: o is the power-of-two bin 2, 4, 8 and so on, and the inner loop
            // covers the bins between it and the next one. Bin 1 is never touched.
            const int32_t o = 1 << j;
            if (o >= N)
                break;
            // The gain of a power-of-two bin is its octave number and does not depend on how large
            // x is: bin 8 is tripled for every positive x. For negative x these bins stay as they
            // are and only those between them fade.
            if (x > 0.0f)
                a[o] *= static_cast<float>(j);
            const float g = x > 0.0f ? 1.0f - x : 1.0f + x;
            for (int32_t k = o + 1, top = std::min(2 * o - 1, N); k <= top; ++k)
                a[k] *= g;
        }
    });
}

void turbulenceWith(float* S, float* C, int32_t N, float x, float* state, AM_InstanceRandom& random) {
    auto absSum = [N](const float* a) {
        double sum = 0.0;
        for (int32_t k = 1; k <= N; ++k)
            sum += std::fabs(a[k]);
        return sum;
    };
    // The magnitude sums are taken before the random gains so that rescale() can give C and S back
    // their former totals, each on its own.
    const double beforeC = absSum(C), beforeS = absSum(S);
    if (x < 0.0f) {
        for (int32_t k = 1; k <= N; ++k) {
            // The draw of 0..1 becomes a gain between 1 - |x| and 1 + |x|, shared by both parts of
            // the bin.
            const float g = 1.0f + x * (1.0f - 2.0f * turbulenceDraw(random));
            C[k] *= g;
            S[k] *= g;
        }
    } else {
        static constexpr float kWeights[10] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
        int32_t index = stateInt(state, 10);
        // The position steps round the ten levels kept in state words 0..9; 9 and negative values
        // restart at 0.
        index = index >= 0 && index + 1 < 10 ? index + 1 : 0;
        setStateInt(state, 10, index);
        for (int32_t i = 0; i < 10; ++i) {
            state[index] = x * turbulenceDraw(random);
            const float h = state[(index + i) % 10];
            const float g = 1.0f - x + kWeights[i] * h;
            // Every tenth bin shares a gain: i = 0 covers bins 1, 11, 21 and so on.
            for (int32_t k = i + 1; k <= N; k += 10) {
                C[k] *= g;
                S[k] *= g;
            }
        }
    }
    auto rescale = [N](float* a, double before, double after) {
        // A silent or non-finite result is left alone, as the ratio would divide by zero or spread
        // the bad value over all bins.
        if (after <= 0.0 || !std::isfinite(after))
            return;
        const float f = static_cast<float>(before / after);
        for (int32_t k = 1; k <= N; ++k)
            a[k] *= f;
    };
    rescale(C, beforeC, absSum(C));
    rescale(S, beforeS, absSum(S));
}

// The table's entry: apply() runs Turbulence with the engine's generator it is given.
void turbulence(float* S, float* C, int32_t N, float x, float*, float, float* state) {
    // apply() does not come through here, but the row needs a non-null operation: with null,
    // apply() would return before it reaches its Turbulence branch.
    turbulenceWith(S, C, N, x, state, AM_InstanceRandom::of(nullptr));
}

void expander(float* S, float* C, int32_t, float x, float* T, float, float*) {
    // T serves as scratch for both spectra, so its samples are lost and it must hold 2 * kBins
    // floats.
    std::memcpy(T, C, sizeof(float) * kBins);
    std::memcpy(T + kBins, S, sizeof(float) * kBins);
    // Output bin i reads input position 1 + (i - 1) * step. At x = 0.5 the step is 1 and nothing
    // moves; at x = 1 it is 0.125, so bin 9 reads input bin 2 and the spectrum is stretched
    // upward.
    const float step = (1.5f - x) * (1.5f - x) * (1.5f - x);
    auto resample = [step](const float* in, float* out) {
        float a = 1.0f;
        bool past = false;
        for (int32_t i = 1; i <= 1022; ++i) {
            const int32_t k = floorInt(a);
            // Positions past 1022 give silence, which keeps in[k + 1] inside its own half of T.
            if (past || k > 1022) {
                past = true;
                out[i] = 0.0f;
            } else {
                const float f = a - static_cast<float>(k);
                out[i] = in[k] + f * (in[k + 1] - in[k]);
            }
            a += step;
        }
        out[1023] = 0.0f;
    };
    resample(T, C);
    resample(T + kBins, S);
}

void formanzilla(float* S, float* C, int32_t, float x, float*, float, float*) {
    // The phase steps shrink by a quarter per bin, so theta closes in on 512 + 4a and the high
    // bins share nearly one gain. At x = 0 that is 4608, a sine peak with gain 1.207; at x = 0.5
    // it is 5632, a trough with gain -0.207.
    float theta = 512.0f, a = 512.0f * x + 1024.0f;
    for (int32_t k = 0; k < kBins; ++k) {
        const float g = 0.5f * W(theta) + 0.5f;
        C[k] *= g;
        S[k] *= g;
        theta += a;
        a *= 0.75f;
    }
}

void scale(float* S, float* C, int32_t, float x, float*, float, float*) {
    float M = 0.0f;
    // One peak is taken over both arrays, so that a bin's two parts are shaped on the same scale.
    // Bin 0 is left out here and below.
    for (int32_t k = 1; k < kBins; ++k)
        M = std::max({M, std::fabs(C[k]), std::fabs(S[k])});
    if (!(M > 0.0f) || !std::isfinite(M))
        return;
    bothHalves(S, C, [M, x](float* a) {
        for (int32_t k = 1; k < kBins; ++k) {
            const float n = a[k] / M, an = std::fabs(n);
            // Both curves keep the peak where it is. At x = -1 a relative level n becomes n cubed;
            // at x = 1 it becomes 1 - (1 - n)^4, so 0.5 rises to 0.9375. Values of x between mix
            // in the unshaped level.
            if (x < 0.0f)
                a[k] = M * n * ((1.0f + x) - x * n * n);
            else
                a[k] = M * n * (x * (2.0f - (2.0f - an) * an) * (2.0f - an) + 1.0f - x);
        }
    });
}

void chopLift(float* S, float* C, int32_t, float x, float*, float, float*) {
    const float y = x * x * x;
    bothHalves(S, C, [x, y](float* a) {
        float M = 0.0f;
        for (int32_t k = 0; k < kBins; ++k)
            M = std::max(M, std::fabs(a[k]));
        if (x < 0.0f) {
            // Levels under the limit are cut to 0 and the others lowered by it, then stretched so
            // that the peak M stays M. The factor 0.999 keeps the divisor 1 - f above 0 at x = -1.
            const float f = -0.999f * y, limit = f * M;
            for (int32_t k = 0; k < kBins; ++k) {
                const float v = a[k];
                a[k] = std::fabs(v) < limit ? 0.0f : std::copysign((std::fabs(v) - limit) / (1.0f - f), v);
            }
        } else {
            // Every level is pulled toward the peak with its sign kept: at x = 1 the result is the
            // mean of v and M, so an empty bin rises to M / 2 while the peak stays.
            const float y2 = y * y;
            for (int32_t k = 0; k < kBins; ++k) {
                const float v = a[k];
                const float sign = v < 0.0f ? -1.0f : 1.0f;
                a[k] = (v + sign * y2 * M) / (y2 + 1.0f);
            }
        }
    });
}

void smear(float* S, float* C, int32_t, float x, float*, float, float*) {
    // Each pass feeds on bins it has already changed, so its effect carries on along the spectrum;
    // the factor 0.95 keeps the feedback below 1 and the tail dying away.
    const float y = 0.95f * x;
    bothHalves(S, C, [y](float* a) {
        if (y > 0.0f) {
            for (int32_t k = 2; k < kBins; ++k)
                a[k] = (1.0f - y) * a[k] + y * a[k - 1];
        } else {
            float next = 0.0f;
            // Here y is negative or 0, so each bin is raised and part of the changed bin above is
            // taken away, which sharpens differences. The walk runs downward so that next already
            // holds the new value.
            for (int32_t k = kBins - 1; k >= 1; --k) {
                a[k] = (1.0f - y) * a[k] + y * next;
                next = a[k];
            }
        }
    });
}

// ---- time rows ------------------------------------------------------------------------------

// Copies the unit-scale input into the scratch block.
inline float* copyUnit(const float* T, float b, float* scratch) {
    for (int32_t i = 0; i < kSize; ++i)
        scratch[i] = b * T[i];
    return scratch;
}

void scrambler(float*, float* C, int32_t, float x, float* T, float b, float*) {
    const float* U = copyUnit(T, b, C);
    float previous = 0.0f;
    for (int32_t i = 0; i < kSize; ++i) {
        // The read position is pushed by the sample just written: x = 0.5 and a previous output of
        // 0.25 read 256 samples ahead. The source has to be the copy, as T is being overwritten.
        T[i] = U[wrap(i + truncInt(2048.0f * x * previous))];
        previous = T[i];
    }
}

void symmetry(float*, float* C, int32_t, float x, float* T, float b, float*) {
    const float* U = copyUnit(T, b, C);
    const float bend = 3.5f * x;
    const float top = U[2047];
    for (int32_t i = 0; i < kSize; ++i) {
        const float e = static_cast<float>(i) * (1.0f / 2047.0f);
        // Both ends of the cycle stay put while the middle bends: at x = 1 the midpoint e = 0.5
        // maps to 1.375 and is held at the end, and at x = -1 it maps to -0.375 and is held at the
        // start.
        const float phi = 2046.0f * (e + bend * e * (1.0f - e));
        // Positions before the start read the first sample, positions past 2046 the last.
        const float p = phi > 0.0f ? std::min(phi, 2046.0f) : 0.0f;
        const int32_t k = static_cast<int32_t>(p);
        const float v = U[k] + (p - static_cast<float>(k)) * (U[k + 1] - U[k]);
        T[i] = phi > 2046.0f ? top : v;
    }
}

void phaseXFer(float*, float*, int32_t, float x, float* T, float b, float*) {
    const float* w = sine().data();
    const float ax = 1.0f - std::fabs(x);
    // w[i / 2] runs through half a sine over the cycle, so the input's push on the phase vanishes
    // at both ends. The plain ramp slows as |x| grows and is gone at x = 1 or -1.
    for (int32_t i = 0; i < kSize; ++i)
        T[i] = W(2048.0f * x * b * T[i] * w[i / 2] + static_cast<float>(i) * ax);
}

void phaseRoot(float*, float*, int32_t, float x, float* T, float b, float*) {
    for (int32_t i = 0; i < kSize; ++i)
        T[i] = W((16.0f * x * b * T[i] + 1.0f) * static_cast<float>(i));
    // Taking away the straight line between the end samples brings both ends to 0, so the cycle
    // joins up. The ends are saved first because the loop overwrites them.
    const float first = T[0], last = T[2047];
    for (int32_t i = 0; i < kSize; ++i)
        T[i] -= first + static_cast<float>(i) * (last - first) / 2047.0f;
}

void trajector(float*, float*, int32_t, float x, float* T, float b, float*) {
    for (int32_t i = 0; i < kSize; ++i)
        T[i] = W(2048.0f * x * b * T[i] + static_cast<float>(i));
}

void ripples(float*, float*, int32_t, float x, float* T, float b, float*) {
    // The number of ripples per cycle: 1 at x = -1, 16 at x = 0 and 31 at x = 1.
    const float rate = 15.0f * x + 16.0f;
    for (int32_t i = 0; i < kSize; ++i)
        T[i] = b * T[i] * (0.5f * W(static_cast<float>(i) * rate) + 0.5f);
}

void syncMojo(float*, float* C, int32_t, float x, float* T, float b, float*) {
    const float* U = copyUnit(T, b, C);
    // The cycle is read x + 2 times over, from once at x = -1 to three times at x = 1.
    for (int32_t i = 0; i < kSize; ++i)
        T[i] = U[wrap(floorInt(static_cast<float>(i) * (x + 2.0f)))];
}

void fractalz(float*, float*, int32_t, float x, float* T, float b, float*) {
    for (int32_t i = 0; i < kSize; ++i)
        T[i] *= b;
    // Works in place on purpose of its result: later samples read ones already replaced. At x = 0
    // sample 700 reads position 2100 - 2048 = 52, which by then holds old sample 156; reading from
    // a copy would give a different wave.
    for (int32_t i = 0; i < kSize; ++i)
        T[i] = T[wrap(floorInt(static_cast<float>(i) * (2.0f * x + 3.0f)))];
}

void exophase(float*, float* C, int32_t, float x, float* T, float b, float*) {
    const double omega = std::min(0.999, 110.0 * std::exp2((((x + 0.2) * 30.0) + 9.0) / 12.0) * 0.00031415926);
    // The coefficient of seven first-order all-pass stages, from about -0.99 at x = -1 to -0.50 at
    // x = 1. Its size stays below 1, which each stage needs to be stable, as the loop needs the
    // feedback of 0.9.
    const float a = static_cast<float>(std::tan(omega) - 1.0);
    float inPrev[7] = {}, outPrev[7] = {};
    float y7 = 0.0f;
    auto step = [&](float input) {
        float in = input + 0.9f * y7;
        for (int32_t s = 0; s < 7; ++s) {
            const float y = a * (in - outPrev[s]) + inPrev[s];
            inPrev[s] = in;
            outPrev[s] = y;
            in = y;
        }
        y7 = in;
        return y7;
    };
    float* F = C;
    float peakIn = 0.0f;
    for (int32_t i = 0; i < kSize; ++i) {
        const float u = b * T[i];
        peakIn = std::max(peakIn, std::fabs(u));
        F[i] = step(u);
    }
    float peakOut = 0.0f;
    // The second pass goes on from the filter state the first one left. The fade starts on the
    // second pass and ends on the first, so the last sample is F's last and the first sample is
    // the one that followed it, and the cycle closes without a step.
    for (int32_t i = 0; i < kSize; ++i) {
        const float y = step(b * T[i]);
        const float e = static_cast<float>(i) / 2047.0f;
        T[i] = y + e * (F[i] - y);
        peakOut = std::max(peakOut, std::fabs(T[i]));
    }
    // The feedback changes the level, so the result is brought back to the input's peak; a silent
    // or non-finite result is left as it is.
    if (peakOut > 0.0f && std::isfinite(peakOut)) {
        const float g = peakIn / peakOut;
        for (int32_t i = 0; i < kSize; ++i)
            T[i] *= g;
    }
}

void scatter(float*, float* C, int32_t, float x, float* T, float b, float*) {
    const float* U = copyUnit(T, b, C);
    float previous = 0.0f, beforePrevious = 0.0f;
    // The second pass starts from the last two outputs of the first, so the start of the cycle
    // follows from its end. Both read the untouched copy.
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < kSize; ++i) {
            // The sum is squared, so the sign of x alone sets the direction of the jump: c = 0.5
            // at x = 1 reads 256 samples ahead.
            const float c = previous + beforePrevious;
            T[i] = U[wrap(i + truncInt(1024.0f * x * c * c))];
            beforePrevious = previous;
            previous = T[i];
        }
    }
}

void hyperComb(float*, float* C, int32_t, float x, float* T, float b, float* state) {
    float* V = C;
    if (x < 0.0f) {
        for (int32_t i = 0; i < kSize; ++i)
            V[i] = b * T[i] / 3.0f;
        // Three copies at a third of the level: x = -0.25 adds the samples 512 before and 1024
        // after. At x = -1 both distances are whole cycles and the copies coincide.
        const int32_t k1 = truncInt(-4096.0f * x), k2 = truncInt(-2048.0f * x);
        for (int32_t i = 0; i < kSize; ++i)
            T[i] = V[wrap(i - k2)] + V[i] + V[wrap(i + k1)];
        return;
    }
    for (int32_t i = 0; i < kSize; ++i)
        V[i] = b * T[i] * x / 2.0f;
    static constexpr int32_t kSteps[4] = {4, 7, -2, -9};
    static constexpr int32_t kBase[4] = {233, 1477, 1111, 455};
    // The four taps drift by their own step at every call, so the sound depends on how often the
    // row is applied as well as on x.
    int32_t o[4];
    for (int32_t j = 0; j < 4; ++j) {
        // Kept modulo the cycle, which reads the same positions without ever overflowing.
        o[j] = wrap(stateInt(state, 11 + j) + kSteps[j]);
        setStateInt(state, 11 + j, o[j]);
    }
    for (int32_t i = 0; i < kSize; ++i)
        T[i] = (1.0f - x / 2.0f) * b * T[i] + V[wrap(o[0] + kBase[0] + i)] + V[wrap(o[1] + kBase[1] + i)] +
               V[wrap(o[2] + kBase[2] + i)] + V[wrap(o[3] + kBase[3] + i)];
}

void phaseDist(float*, float*, int32_t, float x, float* T, float b, float*) {
    const float ax = 1.0f - std::fabs(x);
    for (int32_t i = 0; i < kSize; ++i)
        T[i] = Winterp(-1024.0f * x * b * (T[i] + 1.0f) + static_cast<float>(i) * ax + 1536.0f);
}

void wrapFold(float*, float*, int32_t, float x, float* T, float b, float*) {
    float p = 0.0f;
    for (int32_t i = 0; i < kSize; ++i)
        p = std::max(p, std::fabs(T[i]));
    // Both folds bring the driven signal back within the input's own peak p, so the drive of up to
    // 21 times changes the shape and not the range.
    p *= b;
    for (int32_t i = 0; i < kSize; ++i) {
        float v;
        if (x < 0.0f) {
            v = (1.0f - 20.0f * x) * b * T[i];
            // Each fold takes p off the size and flips the sign, so 1.5p becomes -0.5p and the
            // wave jumps at the peak. A drive of 21 needs 20 folds, which eleven rounds of two
            // cover.
            for (int32_t n = 0; n < 11; ++n) {
                if (v > p) v = p - v;
                if (v < -p) v = -p - v;
            }
        } else {
            v = (1.0f + 20.0f * x) * b * T[i];
            // This fold mirrors at the peak without a jump: 1.5p becomes 0.5p, and 3.5p goes by
            // way of -1.5p to -0.5p.
            for (int32_t n = 0; n < 19; ++n) {
                if (v > p) v = 2.0f * p - v;
                if (v < -p) v = -2.0f * p - v;
            }
        }
        T[i] = v;
    }
}

void dx(float*, float*, int32_t, float x, float* T, float b, float*) {
    // 65536 is 32 whole cycles: it leaves the sine's phase alone but keeps the position positive
    // while b * T stays within 3.2, so that Winterp() interpolates properly.
    for (int32_t i = 0; i < kSize; ++i)
        T[i] = Winterp(20480.0f * x * b * T[i] + static_cast<float>(i) + 65536.0f);
}

constexpr Domain kSpectral = Domain::kSpectrum;
constexpr Domain kTime = Domain::kTime;

// A row's place is its index. Moving rows changes what a given index selects, and the Turbulence
// row has to stay at kTurbulence, which apply() tests.
const Row kTable[kRowCount] = {
    {"none", Domain::kNone, 10.0f, nullptr},
    {"Fundamental", kSpectral, 0.05f, fundamental},
    {"Odd for Even", kSpectral, 0.05f, oddForEven},
    {"Brilliance", kSpectral, 0.05f, brilliance},
    {"Filter", kSpectral, -1.0f, filter},
    {"Bandworks", kSpectral, 0.03f, bandworks},
    {"Registerizer", kSpectral, 0.05f, registerizer},
    {"Scrambler", kTime, 0.0f, scrambler},
    {"Turbulence", kSpectral, -1.0f, turbulence},
    {"Expander", kSpectral, 0.02f, expander},
    {"Symmetry", kTime, 0.01f, symmetry},
    {"Phase XFer", kTime, 0.01f, phaseXFer},
    {"Phase Root", kTime, 0.01f, phaseRoot},
    {"Trajector", kTime, 0.01f, trajector},
    {"Ripples", kTime, 0.03f, ripples},
    {"Formanzilla", kSpectral, 0.05f, formanzilla},
    {"Sync Mojo", kTime, 0.03f, syncMojo},
    {"Fractalz", kTime, 0.03f, fractalz},
    {"Exophase", kTime, 0.0f, exophase},
    {"Scale", kSpectral, 0.0f, scale},
    {"Scatter", kTime, 0.0f, scatter},
    {"ChopLift", kSpectral, 0.0f, chopLift},
    {"HyperComb", kTime, -1.0f, hyperComb},
    {"PhaseDist", kTime, -1.0f, phaseDist},
    {"Wrap", kTime, -1.0f, wrapFold},
    {"DX", kTime, 0.0f, dx},
    {"Smear", kSpectral, 0.001f, smear},
};

}  // namespace

// Unknown indices get the "none" row, whose null operation makes apply() return without touching
// the buffers.
const Row& row(int32_t index) { return index >= 0 && index < kRowCount ? kTable[index] : kTable[0]; }

void apply(int32_t index, float* S, float* C, int32_t N, float x, float* T, float b, float* state,
           AM_InstanceRandom& random) {
    const Row& r = row(index);
    if (r.operation == nullptr)
        return;
    x = x == x ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
    // The rows loop up to and including N, so N must stay a valid bin.
    N = std::clamp(N, 1, kBins - 1);
    if (index == kTurbulence)
        turbulenceWith(S, C, N, x, state, random);
    else
        r.operation(S, C, N, x, T, b, state);
}

const float* sineTable() { return sine().data(); }

}  // namespace AM_SpectralFx
