#include "synth/noise/AM_VNoise.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/manager/AM_HostInfo.h"
#include "synth/AM_GateEvents.h"
#include "synth/AM_ModuleValueNames.h"
#include "synth/filter/AM_FilterKernels.h"
#include "synth/oscillator/CurveOsc.h"

using namespace AM_Noise;

namespace {

using Row = AM_ParamRow;

constexpr Row kRows[kParameterCount] = {
    {"Type", "Type", 0, 0, 3, 0, 0x20},
    {"F1", "Filter1", 1, 0, 100, 100, 0xf},
    {"F1Src", "F1 ModSrc", 0, 0, 0, 0, 0x14},
    {"F1Dpt", "F1 ModDepth", 1, -100, 100, 0, 0xf},
    {"F2", "Filter2", 1, 0, 100, 0, 0xf},
    {"F2Src", "F2 ModSrc", 0, 0, 0, 0, 0x14},
    {"F2Dpt", "F2 ModDepth", 1, -100, 100, 0, 0xf},
    {"KVsc", "KeyVelZones", 0x304, 0, 16, 2, 0},
    {"Vol", "Volume", 1, 0, 200, 0, 0xf},
    {"VolSc", "VolumeModSrc", 0, 0, 0, 0, 0x14},
    {"VolDt", "VolumeModDepth", 1, -100, 100, 0, 0xf},
    {"Pan", "Pan", 1, -100, 100, 0, 0xf},
    {"PanSc", "PanModSrc", 0, 0, 0, 0, 0x14},
    {"PanDt", "PanModDepth", 1, -100, 100, 0, 0xf},
    {"Poly", "Poly", 0, 0, 1, 0, 0x20},
    {"PolW", "Width", 1, 0, 100, 50, 0xf},
};

const std::array<ParamInfo, kParameterCount>& parameterTable() {
    static const std::array<ParamInfo, kParameterCount> table = AM_makeParamTable(kRows);
    return table;
}

// ---- random sources ----

constexpr uint32_t kLcgA = 1664525u, kLcgC = 1013904223u;

constexpr AM_InstanceRandom::Word kWords[4] = {AM_InstanceRandom::kNoiseWhite1, AM_InstanceRandom::kNoiseWhite2,
                                                AM_InstanceRandom::kNoisePink, AM_InstanceRandom::kNoiseCrackle};
static_assert(AM_InstanceRandom::kStartValues[kWords[kWhite1]] == kSharedSeeds[kWhite1] &&
              AM_InstanceRandom::kStartValues[kWords[kWhite2]] == kSharedSeeds[kWhite2] &&
              AM_InstanceRandom::kStartValues[kWords[kPinkPoly]] == kSharedSeeds[kPinkPoly] &&
              AM_InstanceRandom::kStartValues[kWords[kCracklePoly]] == kSharedSeeds[kCracklePoly]);

std::atomic<uint32_t>& wordOf(AM_InstanceRandom& random, SharedGenerator which) { return random.word(kWords[which & 3]); }

inline float bipolarOf(uint32_t word) { return std::bit_cast<float>(0x40000000u | (word & 0x7fffffu)) - 3.0f; }
inline float unitOf(uint32_t word) { return std::bit_cast<float>(0x3f800000u | (word & 0x7fffffu)); }

// The voice's own additive generator.
struct VoiceRandom {
    uint32_t a, b;
    uint32_t step() {
        a += 435395u;
        b = (b ^ 0x8c52fu) + a;
        return b;
    }
};

// A run of draws taken from one of the engine's shared generators in one atomic step, so that
// concurrent voices never share values and one voice's draws follow the sequence.
struct ReservedRandom {
    uint32_t s;
    ReservedRandom(std::atomic<uint32_t>& word, uint32_t draws) {
        s = word.load(std::memory_order_relaxed);
        while (!word.compare_exchange_weak(s, lcgJump(s, draws), std::memory_order_relaxed)) {
        }
    }
    uint32_t step() {
        s = s * kLcgA + kLcgC;
        return s;
    }
};

// One draw from a shared generator, for routines whose draw count depends on the noise.
uint32_t sharedStep(std::atomic<uint32_t>& word) {
    uint32_t s = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(s, s * kLcgA + kLcgC, std::memory_order_relaxed)) {
    }
    return s * kLcgA + kLcgC;
}

float finiteOr(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

// What a call reads of the block's record, with the buses and rows it renders on (a voice
// group's lane has its own).
struct CallHost {
    const AM_HostInfo* h;
    float* buses;
    const float* rows;
};

float sourceValue(const CallHost& c, int32_t source, int32_t entry) {
    if (source <= 0 || c.rows == nullptr)
        return 0.0f;
    const int32_t rows = std::max(c.h->modulationRowCount, c.h->modulatorCount);
    if (source >= rows)
        return 0.0f;
    return finiteOr(c.rows[AM_HostInfo::kControlValuesPerRow * source + entry], 0.0f);
}

// ---- per-tick coefficients ----

struct TickCoefficients {
    float lowPass = 0.0f;       // N
    float highA = 0.0f, highB = 0.0f;  // ka, kb
    float threshold = 0.0f;     // digital: T
    float clockStep = 0.0f;     // digital
    float floor = 0.0f;         // crackles: h
    float scale = 1.0f;         // crackles
};

template <int32_t kType>
TickCoefficients coefficientsFor(const SharedState& s, const CallHost& h, int32_t tick, double fs) {
    TickCoefficients k;
    const float m1 = sourceValue(h, s.f1Source, 4 * tick + 3);
    const float m2 = sourceValue(h, s.f2Source, 4 * tick + 3);
    const float f1Amount = m1 * finiteOr(s.f1Depth, 0.0f) * 0.01f + finiteOr(s.f1, 0.0f) * 0.01f;
    const float f2Amount = m2 * finiteOr(s.f2Depth, 0.0f) * 0.01f + finiteOr(s.f2, 0.0f) * 0.01f;
    float pitch = kType == kDigital ? f1Amount * 100.0f + 60.0f : f1Amount * 120.0f + 40.0f;
    pitch = std::clamp(pitch, 24.0f, 160.0f);
    const float f1 = AM_FilterDSP::pitchToFrequency(pitch);
    if constexpr (kType == kDigital) {
        k.threshold = std::min(1.0f, f2Amount);
        k.clockStep = static_cast<float>(f1 / fs);
        return k;
    }
    const float c = 2.0f - std::cos(static_cast<float>(2.0 * 3.14159265358979323846 * f1 / fs));
    float n = c - std::sqrt(std::max(c * c - 1.0f, 0.0f));
    if (pitch > 150.0f)
        n *= (pitch - 150.0f) * 0.1f;
    k.lowPass = n;
    if constexpr (kType == kWhite || kType == kPink) {
        const float o = std::clamp(f2Amount * 144.0f + 16.0f, 24.0f, 160.0f);
        const float f2 = AM_FilterDSP::pitchToFrequency(o);
        const float r = static_cast<float>(2.0 * fs);
        const float sw = static_cast<float>(2.0 * 3.14159265358979323846) * f2;
        k.highA = (r - sw) / (r + sw);
        k.highB = r / (r + sw);
    }
    if constexpr (kType == kCrackles) {
        // Modulation can push the density below 0; beyond -1 it would change nothing audible.
        const float t = std::clamp(f2Amount, -1.0f, 1.0f);
        const float rest = 1.0f - t;
        k.floor = 1.0f - rest * rest * rest;
        k.scale = 1.0f / (1.001f - k.floor);
    }
    return k;
}

inline float lowHigh(Stream& st, const TickCoefficients& k, float noise) {
    st.lowPass = k.lowPass * st.lowPass + (1.0f - k.lowPass) * noise;
    st.highPass = k.highA * st.highPass + k.highB * (st.lowPass - st.previousLowPass);
    st.previousLowPass = st.lowPass;
    return st.highPass;
}

// The pink row that the frame at position pos of its group of four renews.
inline int32_t pinkRow(int32_t pos, uint8_t& counter) {
    if (pos == 0 || pos == 2)
        return 0;
    if (pos == 1)
        return 1;
    counter = static_cast<uint8_t>(counter + 1);
    return 2 + std::countr_zero(static_cast<uint32_t>(counter) + 1u);
}

template <class Random>
inline float pinkValue(Stream& st, int32_t row, Random& random) {
    const float q = (unitOf(random.step()) - 1.5f) * 0.5f;
    st.rowSum = st.rowSum - st.rows[row] + q;
    st.rows[row] = q;
    return (unitOf(random.step()) - 1.5f) * 0.5f + st.rowSum;
}

inline float flushTiny(float x) { return std::fabs(x) < FLT_MIN ? 0.0f : x; }

inline float digitalDraw(Stream& st, float x, float threshold) {
    if (std::fabs(x * x * x) >= threshold && !(st.pulse > 0.0f))
        st.pulse = 1.0f;
    return st.pulse;
}

inline float crackleImpulse(float x, const TickCoefficients& k) {
    const float c = x * x * x;
    return k.floor > std::fabs(c) ? 0.0f : (std::fabs(c) - k.floor) * c * k.scale;
}

inline float* busOf(const CallHost& h, int32_t channel) {
    return h.buses + static_cast<ptrdiff_t>(AM_HostInfo::kBusFrames) * channel;
}

// The buses of one call.
struct NoiseCall {
    int32_t first, frames;
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
};

inline NoiseCall callOf(const AM_ModuleRecord* record, const CallHost& h, int32_t t0, int32_t n) {
    const int32_t first = AM_HostInfo::kTickFrames * t0;
    return {first,
            AM_HostInfo::kTickFrames * n,
            busOf(h, record->inputChannel) + first,
            busOf(h, record->inputChannel + 1) + first,
            busOf(h, record->outputChannel) + first,
            busOf(h, record->outputChannel + 1) + first};
}

// The input pair passed on unchanged.
inline void passInput(const NoiseCall& c) {
    if (c.inL != c.outL)
        std::memcpy(c.outL, c.inL, sizeof(float) * static_cast<size_t>(c.frames));
    if (c.inR != c.outR)
        std::memcpy(c.outR, c.inR, sizeof(float) * static_cast<size_t>(c.frames));
}
[[gnu::noinline]] void passInputOf(const AM_ModuleRecord* record, const CallHost& h, int32_t t0, int32_t n) {
    passInput(callOf(record, h, t0, n));
}

// A call that adds nothing passes its input on; in place (the usual wiring) there is nothing to
// pass.
inline void passQuiet(const AM_ModuleRecord* record, const CallHost& h, int32_t t0, int32_t n) {
    if (record->inputChannel != record->outputChannel) [[unlikely]]
        passInputOf(record, h, t0, n);
}

// The tick coefficients of a voice group's calls, made at the first sounding call that takes
// them and read by the group's later calls: only where they read no row (neither filter source
// has one), so that they are every lane's, and for the shared slice they were made from.
struct GroupTicks {
    bool made = false;
    const SharedState* shared = nullptr;  // null: not made for any
    TickCoefficients ticks[AM_HostInfo::kBusFrames / AM_HostInfo::kTickFrames];
};

template <int32_t kType, bool kPoly>
void renderSounding(AM_ModuleRecord* record, const CallHost& h, int32_t t0, int32_t n, float vol, GroupTicks* group);

// Volume 0 without a volume source: the depth times the missing row's 0 is +-0 or NaN, so the
// volume is +-0 whatever the depth.
inline bool noVolume(const SharedState& s) {
    return s.volumeSource <= 0 && (std::bit_cast<uint32_t>(s.volume) << 1) == 0;
}
// Without volume every target is 0; a voice that restarts, or has no gain left to ramp down from,
// then adds nothing, as the gain test of a sounding call finds.
template <bool kPoly>
inline bool quiet(const VoiceState& v) {
    bool none = v.restart != 0;
    if (!none) {
        none = true;
        for (int32_t g = 0; g < (kPoly ? 4 : 2); ++g)
            none = none && finiteOr(v.previousGain[g], 0.0f) == 0.0f;
    }
    return none;
}

// The call's checks and its volume on the call's buses and rows; a voice that adds nothing
// passes its input on here, without the set-up of a sounding call.
template <int32_t kType, bool kPoly>
inline void renderOn(int32_t t0, int32_t n, AM_ModuleRecord* record, const CallHost& h, GroupTicks* group) {
    if (h.buses == nullptr || t0 < 0 || n <= 0 || t0 + n > AM_HostInfo::kBusFrames / AM_HostInfo::kTickFrames)
        return;
    auto& v = *reinterpret_cast<VoiceState*>(record->state);
    const auto& s = *reinterpret_cast<const SharedState*>(record->shared);
    auto volume = [&] {
        const float mVol = sourceValue(h, s.volumeSource, 4 * (t0 + n) - 1);
        return std::clamp(finiteOr(s.volumeDepth * 0.01f * mVol + s.volume * 0.01f, 0.0f), 0.0f, 2.0f);
    };
    // Without volume the volume is worked out only for a call that sounds, and a quiet call's
    // gains are not worked out.
    if (noVolume(s)) {
        if (quiet<kPoly>(v))
            passQuiet(record, h, t0, n);
        else
            renderSounding<kType, kPoly>(record, h, t0, n, volume(), group);
        return;
    }
    const float vol = volume();
    if (vol == 0.0f && quiet<kPoly>(v))
        passQuiet(record, h, t0, n);
    else
        renderSounding<kType, kPoly>(record, h, t0, n, vol, group);
}

// The call on the block's buses and rows.
template <int32_t kType, bool kPoly>
[[gnu::noinline]] void renderChecked(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                     AM_HostInfo* h) {
    if (h == nullptr || firstTick == nullptr || tickCount == nullptr)
        return;
    renderOn<kType, kPoly>(*firstTick, *tickCount, record, CallHost{h, h->channelBuffers, h->modulationValues},
                           nullptr);
}

// A call without a record, state or shared slice does nothing; a quiet voice without volume
// wired in place (the usual silent voice) changes nothing at all, whatever its call's range: both
// return before the call's other checks.
template <bool kPoly>
inline bool returnsAtOnce(const AM_ModuleRecord* record) {
    if (record == nullptr || record->state == nullptr || record->shared == nullptr)
        return true;
    return record->inputChannel == record->outputChannel &&
           noVolume(*reinterpret_cast<const SharedState*>(record->shared)) &&
           quiet<kPoly>(*reinterpret_cast<const VoiceState*>(record->state));
}

template <int32_t kType, bool kPoly>
void render(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* h) {
    if (!returnsAtOnce<kPoly>(record))
        renderChecked<kType, kPoly>(firstTick, tickCount, record, h);
}

// The group routine of render<kType, kPoly>: each lane's call is render's on the lane's buses
// and rows, lane after lane (the shared generators draw in the voices' order); the tick
// coefficients are made once for the group where they read no row.
template <int32_t kType, bool kPoly>
void renderVoices(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count,
                  const AM_HostInfo* h) {
    if (lanes == nullptr || h == nullptr)
        return;
    GroupTicks group;
    for (int32_t i = 0; i < std::min(count, 4); ++i) {
        const AM_VoiceLane& lane = lanes[i];
        AM_ModuleRecord* const record = lane.record;
        if (!returnsAtOnce<kPoly>(record))
            renderOn<kType, kPoly>(firstTick, tickCount, record, CallHost{h, lane.buses, lane.rows}, &group);
    }
}

template <int32_t kType, bool kPoly>
[[gnu::noinline]] void renderSounding(AM_ModuleRecord* record, const CallHost& h, int32_t t0, int32_t n, float vol,
                                      GroupTicks* group) {
    auto& v = *reinterpret_cast<VoiceState*>(record->state);
    const auto& s = *reinterpret_cast<const SharedState*>(record->shared);
    const NoiseCall c = callOf(record, h, t0, n);
    const int32_t first = c.first, frames = c.frames;
    const float* inL = c.inL;
    const float* inR = c.inR;
    float* outL = c.outL;
    float* outR = c.outR;
    constexpr int32_t kGains = kPoly ? 4 : 2;
    const int32_t lastEntry = 4 * (t0 + n) - 1;
    const float mPan = sourceValue(h, s.panSource, lastEntry);
    const float p = std::clamp(finiteOr(s.panDepth * 0.02f * mPan + s.pan * 0.005f + 0.5f, 0.5f), 0.001f, 0.999f);
    float target[4] = {};
    if constexpr (kPoly) {
        const float e = finiteOr(s.width, 0.0f) * 0.005f;
        const float q1 = std::clamp(p - e, 0.001f, 0.999f), q2 = std::clamp(p + e, 0.001f, 0.999f);
        target[0] = std::sqrt(1.0f - q1) * vol;
        target[1] = std::sqrt(q1) * vol;
        target[2] = std::sqrt(1.0f - q2) * vol;
        target[3] = std::sqrt(q2) * vol;
    } else {
        target[0] = std::sqrt(1.0f - p) * vol;
        target[1] = std::sqrt(p) * vol;
    }

    const bool restart = v.restart != 0;
    float zone = finiteOr(v.zoneGain, 0.0f);
    // With every target at 0 the call returns below, before the zone gain is used or kept, so a
    // silent voice (whose restart stays pending) does not look it up.
    bool audible = false;
    for (int32_t g = 0; g < kGains; ++g)
        audible = audible || target[g] != 0.0f;
    if (restart && audible)
        zone = CurveOsc::keyVelZoneGain(s.keyVelZones, h.h->voiceKey, h.h->voiceVelocity);
    float gain[4] = {}, step[4] = {};
    float total = 0.0f;
    for (int32_t g = 0; g < kGains; ++g) {
        target[g] *= zone;
        if (restart) {
            gain[g] = target[g];
        } else {
            gain[g] = finiteOr(v.previousGain[g], 0.0f);
            step[g] = (target[g] - gain[g]) / static_cast<float>(frames);
        }
        total += gain[g] + step[g];
    }
    if (!(total > 0.0f)) {
        passInput(c);
        return;
    }
    if (restart) {
        v.zoneGain = zone;
        v.clockPhase = 0.0f;
        for (Stream& st : v.stream) {
            st.lowPass = st.previousLowPass = st.highPass = 0.0f;
            st.pulse = 0.0f;
            st.rowSum = 0.0f;
            for (float row : st.rows)
                st.rowSum += row;
        }
    }

    const double fs = h.h->sampleRateD > 0.0 ? h.h->sampleRateD : (h.h->sampleRate > 0.0f ? h.h->sampleRate : 44100.0);
    VoiceRandom own{v.randomA, v.randomB};
    Stream a = v.stream[0], b = v.stream[1];
    uint8_t counter = v.rowCounter;
    float clock = v.clockPhase;

    // Draws of the engine's shared generators are taken for the whole call at once.
    AM_InstanceRandom& random = AM_InstanceRandom::of(record->module != nullptr ? record->module->getOwner() : nullptr);
    constexpr uint32_t kDrawsPerFrame = kType == kPink ? 4u : 1u;
    ReservedRandom shared1(wordOf(random, kType == kPink ? kPinkPoly : kWhite1), kPoly && (kType == kWhite || kType == kPink)
                                                                     ? kDrawsPerFrame * static_cast<uint32_t>(frames)
                                                                     : 0u);
    ReservedRandom shared2(wordOf(random, kWhite2), kPoly && kType == kWhite ? static_cast<uint32_t>(frames) : 0u);

    // A filter source without a row reads 0 whatever the rows: such coefficients are every voice's.
    const int32_t rows = std::max(h.h->modulationRowCount, h.h->modulatorCount);
    const TickCoefficients* kept = nullptr;
    if (group != nullptr && (s.f1Source <= 0 || s.f1Source >= rows) && (s.f2Source <= 0 || s.f2Source >= rows)) {
        if (!group->made) {
            group->made = true;
            group->shared = &s;
            for (int32_t i = 0; i < n; ++i)
                group->ticks[i] = coefficientsFor<kType>(s, h, t0 + i, fs);
        }
        if (group->shared == &s)
            kept = group->ticks;
    }
    for (int32_t i = 0; i < n; ++i) {
        const TickCoefficients k = kept != nullptr ? kept[i] : coefficientsFor<kType>(s, h, t0 + i, fs);
        for (int32_t f = 16 * i; f < 16 * i + 16; ++f) {
            float x1 = 0.0f, x2 = 0.0f;
            if constexpr (kType == kWhite) {
                if constexpr (kPoly) {
                    x1 = lowHigh(a, k, bipolarOf(shared1.step()));
                    x2 = lowHigh(b, k, bipolarOf(shared2.step()));
                } else {
                    x1 = lowHigh(a, k, bipolarOf(own.step()));
                }
            } else if constexpr (kType == kPink) {
                const int32_t row = pinkRow((first + f) & 3, counter);
                if constexpr (kPoly) {
                    x1 = lowHigh(a, k, pinkValue(a, row, shared1));
                    x2 = lowHigh(b, k, pinkValue(b, row, shared1));
                } else {
                    x1 = lowHigh(a, k, pinkValue(a, row, own));
                }
            } else if constexpr (kType == kDigital) {
                x1 = digitalDraw(a, bipolarOf(own.step()), k.threshold);
                if constexpr (kPoly)
                    x2 = digitalDraw(b, bipolarOf(own.step()), k.threshold);
                clock += k.clockStep;
                if (clock > 1.0f) {
                    // A clock faster than the sample rate (low rates, top pitch) wraps once per frame.
                    clock = clock - 1.0f > 1.0f ? clock - std::floor(clock) : clock - 1.0f;
                    // The fifth wrap after a pulse began leaves less than the smallest normal
                    // float: zero, as a flushing render thread would make it.
                    a.pulse = flushTiny(a.pulse * 1e-9f);
                    b.pulse = flushTiny(b.pulse * 1e-9f);
                }
            } else {
                if constexpr (kPoly) {
                    std::atomic<uint32_t>& crackle = wordOf(random, kCracklePoly);
                    const float x = bipolarOf(sharedStep(crackle));
                    const float impulse = crackleImpulse(x, k);
                    float share1 = 0.0f, share2 = 0.0f;
                    if (!(k.floor > std::fabs(x * x * x))) {
                        const float u = unitOf(sharedStep(crackle)) - 1.0f;
                        share1 = u * impulse;
                        share2 = (1.0f - u) * impulse;
                    }
                    a.lowPass = k.lowPass * a.lowPass + (1.0f - k.lowPass) * share1;
                    b.lowPass = k.lowPass * b.lowPass + (1.0f - k.lowPass) * share2;
                    x1 = a.lowPass;
                    x2 = b.lowPass;
                } else {
                    const float impulse = crackleImpulse(bipolarOf(own.step()), k);
                    a.lowPass = k.lowPass * a.lowPass + (1.0f - k.lowPass) * impulse;
                    x1 = a.lowPass;
                }
            }
            for (int32_t g = 0; g < kGains; ++g)
                gain[g] += step[g];
            if constexpr (kPoly) {
                outL[f] = inL[f] + x1 * gain[0] + x2 * gain[2];
                outR[f] = inR[f] + x1 * gain[1] + x2 * gain[3];
            } else {
                outL[f] = inL[f] + x1 * gain[0];
                outR[f] = inR[f] + x1 * gain[1];
            }
        }
    }

    v.restart = 0;
    bool gainKept = false;
    for (int32_t g = 0; g < kGains; ++g) {
        v.previousGain[g] = target[g];
        gainKept = gainKept || target[g] != 0.0f;
    }
    if (gainKept && record->module != nullptr)
        static_cast<AM_VNoise*>(record->module)->noteGainKept();
    v.stream[0] = a;
    v.stream[1] = b;
    v.rowCounter = counter;
    v.clockPhase = clock;
    v.randomA = own.a;
    v.randomB = own.b;
}

}  // namespace

uint32_t AM_Noise::lcgJump(uint32_t s, uint32_t k) {
    uint32_t multiplier = 1u, increment = 0u, a = kLcgA, c = kLcgC;
    while (k != 0) {
        if ((k & 1u) != 0) {
            multiplier *= a;
            increment = increment * a + c;
        }
        c = (a + 1u) * c;
        a *= a;
        k >>= 1;
    }
    return multiplier * s + increment;
}

uint32_t AM_Noise::sharedGeneratorWord(AM_InstanceRandom& random, SharedGenerator which) {
    return wordOf(random, which).load(std::memory_order_relaxed);
}

AM_VNoise::AM_VNoise(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name) {
    parameterCount_ = kParameterCount;
    requiredChannels_ = 2;
    categoryMask_ |= kObjectFlags;
}

AM_VNoise::~AM_VNoise() = default;

const ParamInfo* AM_VNoise::getParameterInfo(int32_t index) {
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    return &parameterTable()[static_cast<size_t>(index)];
}

int32_t AM_VNoise::getValueStrings(int32_t index, const AM_ValueName** names) {
    const bool typed = index == kType;
    if (names != nullptr)
        *names = typed ? AM_ModuleValueNames::kNoiseType : nullptr;
    return typed ? 4 : 0;
}

void* AM_VNoise::getParameterPointer(int32_t index) {
    SharedState* s = sharedState();
    if (s == nullptr || index < 0 || index >= kParameterCount)
        return nullptr;
    switch (index) {
    case kType: return &s->type;
    case kF1: return &s->f1;
    case kF1Src: return &s->f1Source;
    case kF1Dpt: return &s->f1Depth;
    case kF2: return &s->f2;
    case kF2Src: return &s->f2Source;
    case kF2Dpt: return &s->f2Depth;
    case kKVsc: return s->keyVelZones;
    case kVol: return &s->volume;
    case kVolSc: return &s->volumeSource;
    case kVolDt: return &s->volumeDepth;
    case kPan: return &s->pan;
    case kPanSc: return &s->panSource;
    case kPanDt: return &s->panDepth;
    case kPoly: return &s->poly;
    default: return &s->width;
    }
}

void AM_VNoise::parameterChanged(int32_t* index, float* value, float*) {
    if (index == nullptr || *index != kType || value == nullptr)
        return;
    if (SharedState* s = sharedState())
        s->type = std::isfinite(*value) ? static_cast<int32_t>(std::lround(std::clamp(*value, -1e6f, 1e6f))) : 0;
}

namespace {

AM_ProcessCallback routineFor(int32_t key) {
    switch (key) {
    case 1: return &render<kPink, false>;
    case 2: return &render<kDigital, false>;
    case 3: return &render<kCrackles, false>;
    case 100: return &render<kWhite, true>;
    case 101: return &render<kPink, true>;
    case 102: return &render<kDigital, true>;
    case 103: return &render<kCrackles, true>;
    default: return &render<kWhite, false>;
    }
}

}  // namespace

AM_ProcessCallback AM_VNoise::getProcessCallback(AM_HostInfo*) {
    const SharedState* s = sharedState();
    return routineFor(s != nullptr ? s->poly * 100 + s->type : 0);
}

AM_VoiceGroupCallback AM_VNoise::getVoiceGroupCallback(AM_ProcessCallback routine) {
    constexpr std::array<AM_VoiceGroupCallback, 8> kGroups = {
        &renderVoices<kWhite, false>, &renderVoices<kPink, false>, &renderVoices<kDigital, false>,
        &renderVoices<kCrackles, false>, &renderVoices<kWhite, true>, &renderVoices<kPink, true>,
        &renderVoices<kDigital, true>, &renderVoices<kCrackles, true>};
    for (int32_t key : {0, 1, 2, 3, 100, 101, 102, 103})
        if (routine != nullptr && routine == routineFor(key))
            return kGroups[static_cast<size_t>(key / 100 * 4 + key % 100)];
    return nullptr;
}

bool AM_VNoise::voiceCallUse(AM_ProcessCallback routine, const AM_ModuleRecord& record, const AM_HostInfo*,
                             AM_VoiceCallUse& use) {
    if (routine == nullptr || record.inputChannel >= 31 || record.outputChannel >= 31)
        return false;
    for (int32_t key : {0, 1, 2, 3, 100, 101, 102, 103}) {
        if (routine != routineFor(key))
            continue;
        // A call reads its input pair and may leave its output pair as it was (a quiet call in
        // place, a range it refuses); the poly white, pink and crackle routines draw from the
        // engine's generators of their type.
        use.reads = (3u << record.inputChannel) | (3u << record.outputChannel);
        use.writes = 3u << record.outputChannel;
        use.idle = false;
        use.fixed = true;
        const auto word = [](SharedGenerator g) { return 2u << kWords[g]; };
        switch (key) {
        case 100: use.draws = word(kWhite1) | word(kWhite2); break;
        case 101: use.draws = word(kPinkPoly); break;
        case 103: use.draws = word(kCracklePoly); break;
        default: use.draws = 0; break;
        }
        return true;
    }
    return false;
}

uint32_t AM_VNoise::voicesAddingNothing(AM_ProcessCallback routine, const AM_ModuleRecord& record,
                                        ptrdiff_t stateStep, int32_t count) {
    // The voices for which render returns at once (see there).
    const auto* s = reinterpret_cast<const SharedState*>(record.shared);
    if (s == nullptr || record.state == nullptr || record.inputChannel != record.outputChannel || !noVolume(*s))
        return 0;
    int32_t poly = -1;
    for (int32_t key : {0, 1, 2, 3, 100, 101, 102, 103})
        if (routine == routineFor(key)) {
            poly = key >= 100 ? 1 : 0;
            break;
        }
    if (poly < 0)
        return 0;
    const int32_t n = std::min(count, 32);
    const uint32_t every = n == 32 ? ~0u : (1u << n) - 1u;
    // Every voice of the module, each once: while none keeps a gain, every one is quiet.
    const bool everyVoice = record.state == voiceState_ && channelCount_ == 1 && n == replicaCount_ &&
                            (n == 1 || stateStep == (replicaStride_ & ~3));
    if (everyVoice && !gainsKept_.load(std::memory_order_relaxed))
        return every;
    uint32_t none = 0;
    bool gains = false;
    for (int32_t v = 0; v < n; ++v) {
        const auto& state = *reinterpret_cast<const VoiceState*>(record.state + stateStep * v);
        if (poly != 0 ? quiet<true>(state) : quiet<false>(state))
            none |= 1u << v;
        if (everyVoice)
            for (float gain : state.previousGain)
                gains = gains || finiteOr(gain, 0.0f) != 0.0f;
    }
    if (everyVoice && !gains)
        gainsKept_.store(false, std::memory_order_relaxed);
    return none;
}

AM_Noise::VoiceState* AM_VNoise::voiceState(int32_t voice) {
    if (voiceState_ == nullptr || voice < 0 || voice >= replicaCount_)
        return nullptr;
    return reinterpret_cast<VoiceState*>(voiceState_ + static_cast<ptrdiff_t>(voice) * (replicaStride_ & ~3));
}

void AM_VNoise::prepare() {
    gainsKept_.store(true, std::memory_order_relaxed);
    for (int32_t v = 0; v < replicaCount_; ++v)
        if (VoiceState* state = voiceState(v)) {
            state->restart = 1;
            std::fill(state->stream[0].rows, state->stream[0].rows + 10, 0.0f);
        }
}

void AM_VNoise::stateReady(AM_HostInfo*) {
    gainsKept_.store(true, std::memory_order_relaxed);
    SharedState* s = sharedState();
    if (s == nullptr)
        return;
    for (int32_t w = 0; w < 4; ++w)
        for (int32_t byte = 0; byte < 4; ++byte)
            s->keyVelZones[4 * w + byte] = static_cast<uint8_t>(kDefaultZoneWords[w] >> (8 * byte));
}

void AM_VNoise::processEvent(AM_VoiceSlot* voice, int32_t* gateType, float*, float*, AM_HostInfo*) {
    if (gateType == nullptr || *gateType != 1)
        return;
    if (VoiceState* state = voiceState(AM_gateVoiceIndex(voice)))
        state->restart = 1;
}
