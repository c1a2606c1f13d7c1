#pragma once
// An effect module alone under the audio manager's test double, driven the way the effects grid
// drives it: one render call per sub-block of a few ticks, a stereo input pair and an output
// pair (the same pair, or another one), parameters written into their cells.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/FakeAudioMan.h"

namespace fx_test {

struct Stereo {
    std::vector<float> L, R;
};

template <class Module>
class ModuleRig {
public:
    explicit ModuleRig(float sampleRate = 48000.0f) {
        module = new Module(&man);
        man.adopt(module);
        setRate(sampleRate);
        man.engage();
        for (int32_t i = 0; i < module->getNumParameters(false); ++i)
            if (const ParamInfo* pi = module->getParameterInfo(i))
                if (pi->kind() <= AM_ParamType::kContinuous)
                    set(i, pi->defaultValue);
        reselect();
    }

    void setRate(float rate) {
        AM_HostInfo* h = man.getHostInfo();
        h->sampleRate = rate;
        h->samplePeriod = 1.0f / rate;
        h->sampleRateD = rate;
        h->samplePeriodD = 1.0 / rate;
        h->sampleRateInt = static_cast<int32_t>(rate);
    }
    AM_HostInfo& info() { return *man.getHostInfo(); }
    void set(int32_t index, float value) { man.setParameterValue(index, value, 0); }
    // What the circuit does on message 16 after a change of Mode: asks for the routine again.
    void reselect() { man.rootRecord.callback = module->getProcessCallback(man.getHostInfo()); }
    void route(uint8_t input, uint8_t output) {
        man.rootRecord.inputChannel = input;
        man.rootRecord.outputChannel = output;
    }

    // One call of 16 * ticks frames; the output pair's frames are first filled with marker.
    void call(const float* inL, const float* inR, float* outL, float* outR, int32_t ticks, float marker = 0.0f) {
        const int32_t frames = 16 * ticks;
        const int in = man.rootRecord.inputChannel, out = man.rootRecord.outputChannel;
        if (out != in) {
            std::fill(man.bus(out), man.bus(out) + frames, marker);
            std::fill(man.bus(out + 1), man.bus(out + 1) + frames, marker);
        }
        std::copy(inL, inL + frames, man.bus(in));
        std::copy(inR, inR + frames, man.bus(in + 1));
        man.render(ticks);
        std::copy(man.bus(out), man.bus(out) + frames, outL);
        std::copy(man.bus(out + 1), man.bus(out + 1) + frames, outR);
    }

    // A whole signal in calls of ticks ticks (the tail of a short last call padded with zeros).
    Stereo run(std::span<const float> L, std::span<const float> R, int32_t ticks = 4) {
        const size_t frames = static_cast<size_t>(16 * ticks);
        const size_t n = std::max(L.size(), R.size());
        const size_t padded = (n + frames - 1) / frames * frames;
        std::vector<float> inL(padded, 0.0f), inR(padded, 0.0f);
        std::copy(L.begin(), L.end(), inL.begin());
        std::copy(R.begin(), R.end(), inR.begin());
        Stereo out{std::vector<float>(padded), std::vector<float>(padded)};
        for (size_t at = 0; at < padded; at += frames)
            call(&inL[at], &inR[at], &out.L[at], &out.R[at], ticks);
        out.L.resize(n);
        out.R.resize(n);
        return out;
    }
    Stereo runSilence(size_t frames, int32_t ticks = 4) {
        const std::vector<float> zero(frames, 0.0f);
        return run(zero, zero, ticks);
    }

    vexa_test::FakeAudioMan man;
    Module* module = nullptr;
};

inline std::vector<float> impulses(size_t length, size_t every, size_t first = 0, float height = 1.0f) {
    std::vector<float> x(length, 0.0f);
    for (size_t n = first; n < length; n += every)
        x[n] = height;
    return x;
}

// The index of the largest magnitude in [from, to).
inline size_t peakAt(std::span<const float> y, size_t from, size_t to) {
    to = std::min(to, y.size());
    size_t best = from;
    for (size_t n = from; n < to; ++n)
        if (std::fabs(y[n]) > std::fabs(y[best]))
            best = n;
    return best;
}

inline double energy(std::span<const float> y, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, y.size());
    double e = 0;
    for (size_t n = from; n < to; ++n)
        e += double(y[n]) * y[n];
    return e;
}

}  // namespace fx_test
