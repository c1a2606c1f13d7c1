#pragma once
// Small rigs for measuring the effect blocks the way a listener or a measurement would: a line on
// its own ring driven in render-call blocks, sine fits for gain and phase, and signal makers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "effects/dsp/AM_FxDsp.h"
#include "effects/dsp/AM_FxDspLanes.h"

namespace fx_test {

inline constexpr int kFrames = 64;  // one render call of four 16-frame ticks

struct LineRig {
    std::vector<float> ring;
    AM_FxDsp::DelayLine line;
    AM_FxDsp::DelayTap tap;

    explicit LineRig(uint32_t size = 8192) : ring(size) { AM_FxDsp::initDelayLine(line, ring); }

    // One render call: set-up, per frame read then write (input plus feedback times the read),
    // then the end of the block.
    void block(const std::function<void(AM_FxDsp::DelayLine&, AM_FxDsp::DelayTap&)>& setUp, std::span<const float> in,
               std::span<float> out, float R, float feedback = 0) {
        setUp(line, tap);
        const int frames = static_cast<int>(in.size());
        const float step = 1.0f / static_cast<float>(frames);
        for (int i = 0; i < frames; ++i) {
            const float y = AM_FxDsp::readTap(line, tap, step);
            out[i] = y;
            AM_FxDsp::writeLine(line, tap, in[i] + feedback * y, R);
        }
        AM_FxDsp::finishDelayBlock(line, tap, step);
    }

    // Runs a whole signal through in blocks of kFrames with a fixed time delay.
    std::vector<float> runTime(std::span<const float> in, float ms, float sampleRate, float R = 1.0f,
                               float feedback = 0, bool resetFirst = true) {
        std::vector<float> out(in.size());
        for (size_t at = 0; at < in.size(); at += kFrames) {
            const int reset = (resetFirst && at == 0) ? 1 : 0;
            block([&](auto& l, auto& t) { AM_FxDsp::setDelayFromTime(l, t, 1.0f, ms, sampleRate, reset); },
                  in.subspan(at, kFrames), std::span<float>(out).subspan(at, kFrames), R, feedback);
        }
        return out;
    }
};

// Whether callSpan answers a call of `frames` slots from `first` with the ring's own slots
// rather than the spill: asked of callSpan on a real ring where one of that size is made here
// (masks below 32768), and by its rule, start + frames within the ring, for larger rings (a
// pointer into a ring that does not exist could even equal the spill's address).
inline bool callSpanLiesInRing(uint32_t mask, int32_t first, int32_t frames) {
    static std::vector<float> ring(32768);
    float spill[AM_FxDsp::kCallFrames];
    if (mask < ring.size())
        return AM_FxDsp::callSpan(ring.data(), mask, first, frames, spill, false) != spill;
    return (static_cast<uint32_t>(first) & mask) + static_cast<uint32_t>(frames) <= mask + 1;
}

inline std::vector<float> impulse(size_t length, float height = 1.0f) {
    std::vector<float> x(length, 0.0f);
    x[0] = height;
    return x;
}

inline std::vector<float> sine(size_t length, double hz, double sampleRate, double amplitude = 1.0) {
    std::vector<float> x(length);
    for (size_t n = 0; n < length; ++n)
        x[n] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(n) / sampleRate));
    return x;
}

// The words of `count` delay lines (all but their sample rings) are the same in a and b.
inline testing::AssertionResult sameLineWords(const AM_FxDsp::DelayLine* a, const AM_FxDsp::DelayLine* b, int count) {
    for (int line = 0; line < count; ++line)
        if (std::memcmp(&a[line], &b[line], offsetof(AM_FxDsp::DelayLine, buffer)) != 0)
            return testing::AssertionFailure() << "line " << line << "'s words differ";
    return testing::AssertionSuccess();
}

// Reproducible white noise in -1..1.
inline std::vector<float> noise(size_t length, uint32_t seed = 12345) {
    std::vector<float> x(length);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<double>(seed) / 2147483648.0 - 1.0);
    }
    return x;
}

// Least-squares fit of y[n] = A sin(w n - phi) over [from, to): amplitude A and phase phi.
struct SineFit {
    double amplitude, phase;
};
inline SineFit fitSine(std::span<const float> y, double hz, double sampleRate, size_t from, size_t to) {
    const double w = 2 * std::numbers::pi * hz / sampleRate;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t n = from; n < to; ++n) {
        const double s = std::sin(w * double(n)), c = std::cos(w * double(n));
        ss += s * s, sc += s * c, cc += c * c, ys += y[n] * s, yc += y[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return {std::hypot(a, b), std::atan2(-b, a)};
}

inline double dB(double gain) { return 20.0 * std::log10(gain); }

inline bool allFinite(std::span<const float> x) {
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

inline float peakAbs(std::span<const float> x) {
    float m = 0;
    for (float v : x)
        m = std::max(m, std::fabs(v));
    return m;
}

// The set-up tests' cases: sample rates, length factors and rings (the short rings wrap the
// priming), and N lines laid out on rings of one size in one block.
struct SetUpCase {
    const char* name;
    float rate, factor;
    uint32_t ring;
};
inline constexpr SetUpCase kSetUpCases[] = {{"48 kHz", 48000, 1.0f, 4096},
                                            {"192 kHz, long lines", 192000, 2.5f, 1024},
                                            {"8 kHz, short rings", 8000, 0.3f, 64}};

template <int N>
struct LineSet {
    std::vector<float> memory;
    AM_FxDsp::DelayLine lines[N];
    AM_FxDsp::DelayTap taps[N];
    explicit LineSet(uint32_t ring) : memory(N * ring) {
        for (int k = 0; k < N; ++k)
            AM_FxDsp::initDelayLine(lines[k], std::span(memory).subspan(size_t(k) * ring, ring));
    }
};

}  // namespace fx_test
