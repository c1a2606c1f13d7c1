#pragma once
// A reverb in an effects grid of its own, driven the way the engine drives it (state layout,
// process-callback choice, 64-frame sub-blocks through the grid), with the measurements the
// reverb tests need: Schroeder decay times, band filters, signal makers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <xmmintrin.h>

#include "effects/reverb/AM_VRev.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_CircuitObject.h"
#include "engine/objects/FakeAudioMan.h"

namespace reverb_test {

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// The call'th run of `frames` frames of a longer input.
inline Stereo sliceOf(const Stereo& in, size_t frames, int call) {
    Stereo slice(frames);
    const ptrdiff_t at = static_cast<ptrdiff_t>(frames) * call;
    std::copy_n(in.l.begin() + at, frames, slice.l.begin());
    std::copy_n(in.r.begin() + at, frames, slice.r.begin());
    return slice;
}

// Which routine a rig runs: the three modes, mode 0 on a processor without and with SSE2.
struct Routine {
    int32_t mode;
    int32_t level;
    const char* name;
};
inline constexpr Routine kReverbScalar{0, 1, "Reverb"};
inline constexpr Routine kReverbSSE2{0, 3, "ReverbSSE2"};
inline constexpr Routine kMetalVerb{1, 3, "MetalVerb"};
inline constexpr Routine kProVerbial{2, 3, "ProVerbial"};
inline constexpr Routine kAllRoutines[] = {kReverbScalar, kReverbSSE2, kMetalVerb, kProVerbial};

// Renders with denormals flushed to zero (FTZ and DAZ), as every rendering thread does.
class FlushDenormals {
public:
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved_); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned saved_;
};

class ReverbRig {
public:
    explicit ReverbRig(Routine routine = kReverbSSE2, float sampleRate = 44100.0f, bool samePair = false) {
        AM_HostInfo& h = *man.getHostInfo();
        h.sampleRate = sampleRate;
        h.samplePeriod = 1.0f / sampleRate;
        h.sampleRateD = sampleRate;
        h.samplePeriodD = 1.0 / sampleRate;
        h.sampleRateInt = static_cast<int32_t>(sampleRate);
        grid = new AM_CircuitObject(&man, "GridFX: FXGrid", 4, 0);
        rev = new AM_VRev(&man);
        rev->setChannelOffsets(0, samePair ? 0 : 2);
        grid->add(rev);
        man.adopt(grid);
        man.engage();
        for (int i = 0; i < AM_VRev::kParameterCount; ++i) {
            const ParamInfo* info = rev->getParameterInfo(i);
            set(static_cast<AM_VRev::Param>(i), info->defaultValue);
        }
        select(routine);
    }

    // Mode into the shared block and the render level into the record, then the grid asks for
    // its routine again, as it does after a change of Mode.
    void select(Routine routine) {
        man.getHostInfo()->processorLevel = routine.level;
        params().mode = routine.mode;
        man.host().broadcast(&man, 0, AM_TreeMsg::kRefreshCallbacks, 0, rev->getSharedState());
    }

    AM_VRev::Params& params() { return *rev->sharedParams(); }
    AM_VRev::ReplicaState& state() { return *rev->replicaState(0); }
    void set(AM_VRev::Param p, float value) {
        if (p == AM_VRev::kMode)
            params().mode = static_cast<int32_t>(value);
        else
            params().value[p - 1] = value;
    }
    float sampleRate() { return man.getHostInfo()->sampleRate; }
    float* inL() { return man.bus(0); }
    float* inR() { return man.bus(1); }
    float* outL() { return man.bus(rev->getOutputChannelOffset()); }
    float* outR() { return man.bus(rev->getOutputChannelOffset() + 1); }
    AM_ProcessCallback routineInUse() { return grid->getRecord(0)->callback; }

    // Renders a whole signal in sub-blocks of `ticks` ticks; the tail is padded with silence.
    Stereo run(const Stereo& in, int32_t ticks = 4) {
        FlushDenormals flush;
        const size_t frames = static_cast<size_t>(16 * ticks);
        const size_t n = (in.size() + frames - 1) / frames * frames;
        Stereo out(n);
        for (size_t at = 0; at < n; at += frames) {
            for (size_t i = 0; i < frames; ++i) {
                inL()[i] = at + i < in.size() ? in.l[at + i] : 0.0f;
                inR()[i] = at + i < in.size() ? in.r[at + i] : 0.0f;
            }
            man.render(ticks);
            std::copy_n(outL(), frames, out.l.begin() + static_cast<ptrdiff_t>(at));
            std::copy_n(outR(), frames, out.r.begin() + static_cast<ptrdiff_t>(at));
        }
        out.l.resize(in.size());
        out.r.resize(in.size());
        return out;
    }
    Stereo silence(double seconds) { return run(Stereo(static_cast<size_t>(seconds * sampleRate()))); }

    vexa_test::FakeAudioMan man;
    AM_CircuitObject* grid = nullptr;
    AM_VRev* rev = nullptr;
};

inline Stereo impulse(size_t n, float height = 1.0f) {
    Stereo s(n);
    s.l[0] = s.r[0] = height;
    return s;
}

inline Stereo noise(size_t n, float amplitude = 1.0f, uint32_t seed = 1) {
    Stereo s(n);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    for (size_t i = 0; i < n; ++i) {
        s.l[i] = u(gen);
        s.r[i] = u(gen);
    }
    return s;
}

// Decay time in seconds from the Schroeder backward integral of the summed energy of both
// channels, by a line fitted to the part between -5 and -25 dB, extended to 60 dB.
inline double rt60(const Stereo& y, double sampleRate, double fromDb = -5.0, double toDb = -25.0) {
    const size_t n = y.size();
    std::vector<double> edc(n + 1, 0.0);
    for (size_t i = n; i-- > 0;)
        edc[i] = edc[i + 1] + double(y.l[i]) * y.l[i] + double(y.r[i]) * y.r[i];
    if (edc[0] <= 0.0)
        return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        const double db = 10.0 * std::log10(std::max(edc[i], 1e-300) / edc[0]);
        if (db > fromDb)
            continue;
        if (db < toDb)
            break;
        const double t = double(i) / sampleRate;
        sx += t, sy += db, sxx += t * t, sxy += t * db;
        ++count;
    }
    if (count < 2)
        return 0.0;
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return slope < 0 ? -60.0 / slope : 1e9;
}

// Second-order low-pass or high-pass (RBJ, Q 0.707), run twice: a steep band edge for
// splitting a response into bands.
inline std::vector<float> bandEdge(const std::vector<float>& x, double hz, double sampleRate, bool highPass) {
    const double w = 2 * std::numbers::pi * hz / sampleRate, cs = std::cos(w), alpha = std::sin(w) / (2 * 0.7071);
    const double a0 = 1 + alpha;
    const double b0 = (highPass ? (1 + cs) : (1 - cs)) / 2 / a0, b1 = (highPass ? -(1 + cs) : (1 - cs)) / a0,
                 b2 = b0, a1 = -2 * cs / a0, a2 = (1 - alpha) / a0;
    std::vector<float> y = x;
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& v : y) {
            const double in = v;
            const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = in, y2 = y1, y1 = out;
            v = static_cast<float>(out);
        }
    }
    return y;
}

inline Stereo band(const Stereo& s, double hz, double sampleRate, bool highPass) {
    Stereo b;
    b.l = bandEdge(s.l, hz, sampleRate, highPass);
    b.r = bandEdge(s.r, hz, sampleRate, highPass);
    return b;
}

inline bool allFinite(const Stereo& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i]))
            return false;
    return true;
}

inline float peak(const Stereo& s, size_t from = 0) {
    float m = 0;
    for (size_t i = from; i < s.size(); ++i)
        m = std::max({m, std::fabs(s.l[i]), std::fabs(s.r[i])});
    return m;
}

}  // namespace reverb_test
