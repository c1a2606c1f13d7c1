#pragma once
// A filter voice driven through its kernels in 64-frame calls, as the voice circuit would, and a
// sine-fit for measuring gains.
#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AM_Log.h"
#include "synth/filter/AM_FilterKernels.h"
#include "support/LogCapture.h"

namespace filter_test {

constexpr double kPi = 3.14159265358979323846;

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n), r(n) {}
    size_t size() const { return l.size(); }
};

// Pitch of the cutoff parameter that puts the filter's frequency at hz (no key follow, no
// modulation: the routines add 12).
inline float cutoffFor(double hz) { return static_cast<float>(69.0 + 12.0 * std::log2(hz / 110.0) - 12.0); }

class Voice {
public:
    Voice() : state_(new FilterVoiceState{}) { state_->resetRequest = 1; }

    FilterSharedState shared;
    FilterVoiceState& state() { return *state_; }

    // Renders the input in calls of up to 4 ticks (the input length is a multiple of 16).
    // Modulation row 1 (per control point of the whole signal) feeds source 1 when given.
    Stereo run(AM_FilterDSP::Kernel kernel, const Stereo& in, float sampleRate, int32_t level,
               const std::vector<float>* mod1 = nullptr, int32_t ticksPerCall = 4) {
        Stereo out(in.size());
        const size_t step = 16 * static_cast<size_t>(ticksPerCall);
        for (size_t start = 0; start + 16 <= in.size(); start += step) {
            const auto ticks = static_cast<int32_t>(std::min(step, in.size() - start) / 16);
            // Copy through buses as the engine does: input and output on separate buses.
            alignas(16) float inL[64], inR[64], outL[64], outR[64];
            std::copy_n(&in.l[start], 16 * ticks, inL);
            std::copy_n(&in.r[start], 16 * ticks, inR);
            AM_FilterCall c;
            c.voice = state_.get();
            c.shared = &shared;
            c.inL = inL, c.inR = inR, c.outL = outL, c.outR = outR;
            c.ticks = ticks;
            c.mod1Row = mod1 != nullptr ? mod1->data() + start / 4 : nullptr;
            c.sampleRate = sampleRate;
            c.level = level;
            kernel(c);
            std::copy_n(outL, 16 * ticks, &out.l[start]);
            std::copy_n(outR, 16 * ticks, &out.r[start]);
        }
        return out;
    }

private:
    std::unique_ptr<FilterVoiceState> state_;
};

inline Stereo sine(double hz, double amplitude, size_t frames, double sampleRate) {
    Stereo s(frames);
    for (size_t t = 0; t < frames; ++t)
        s.l[t] = s.r[t] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * t / sampleRate));
    return s;
}

// Amplitude of the component at w (radians per sample) over [from, to), least squares.
inline double sineAmplitude(const std::vector<float>& y, double w, size_t from, size_t to) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t t = from; t < to; ++t) {
        const double s = std::sin(w * t), c = std::cos(w * t);
        ss += s * s, cc += c * c, sc += s * c, ys += y[t] * s, yc += y[t] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::hypot(a, b);
}

inline double dB(double gain) { return 20.0 * std::log10(gain); }

// Collects the log while it lives.
using LogCapture = vexa_test::LogCapture;

}  // namespace filter_test
