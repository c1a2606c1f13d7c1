// The comb reverb (with either panning) and the ring reverb: a pre-delay, eight damped feedback
// lines modulated by a slow triangle, panned into two sums, each sum through two allpass
// diffusers with a nested allpass in their delay paths. Every routine runs its lines four at a
// time, or eight with AVX2; the frame-by-frame form of the comb and ring reverbs stays as their
// reference.
#include <immintrin.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <new>

#include "effects/reverb/AM_VRev.h"
#include "effects/reverb/AM_VRevLanes.h"
#include "effects/reverb/AM_VRevRender.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_LogLimiter.h"

namespace {

using AM_FxDsp::DelayLine;
using AM_FxDsp::DelayTap;
using AM_VRevRender::Call;
using AM_VRevRender::tri;
using AM_VRevRender::tri4;
using AM_VRevLanes::Lanes8;
using AM_VRevLanes::transpose8;

constexpr float kCombMs[8] = {27.21951f, 28.97561f, 37.97561f, 40.7561f, 31.14634f, 33.07317f, 34.68293f, 36.36585f};
constexpr float kCombPhase[8] = {0.0f, 0.5f, 1.0f, 1.5f, 0.0f, 0.5f, 1.0f, 1.5f};
constexpr float kScalarLeft[8] = {0.05f, 0.3f, 0.7f, 0.95f, 0.2f, 0.8f, 0.2f, 0.8f};
// The SSE2 comb reverb's panning: left takes combs 4..7 by A and 0..3 by B, right the reverse.
constexpr float kPairA[4] = {0.8f, 0.2f, 0.3f, 0.05f};
constexpr float kPairB[4] = {0.2f, 0.8f, 0.7f, 0.95f};

// Everything a comb routine computes before its frame loop.
struct CombSetUp {
    Call call;
    DelayTap preTap;
    // The taps by line number (8..15 unused), made by makeTaps where a set-up or a block end
    // works on them: the eight-lane routines' calls whose lines stay in the kept lanes never do.
    DelayTap* taps = nullptr;
    alignas(DelayTap) unsigned char tapStore[24 * sizeof(DelayTap)];
    float gain[8] = {};
    float pole = 0;
    float dry = 0, wet = 0, emix = 0, f = 0;
    float* memory = nullptr;  // the block that holds every ring
    // The eight-lane routines' lanes: combs (lines 0..7), diffusers (lines 16..23).
    Lanes8 lanes[2];
};

// Default taps in the set-up's store (once a call).
DelayTap* makeTaps(CombSetUp& u) {
    if (u.taps == nullptr) {
        for (int k = 0; k < 24; ++k)
            new (u.tapStore + k * sizeof(DelayTap)) DelayTap();
        u.taps = std::launder(reinterpret_cast<DelayTap*>(u.tapStore));
    }
    return u.taps;
}

enum class Begin { kRun, kStop };

// What a sleeping reverb does too: the call's channels, the memory, the first LFO and the
// sleep test (which silences a sleeping call's output). False when the call stops there.
struct CombWake {
    Call call;
    float* memory = nullptr;
    float lfo = 0;  // the first LFO's value for this call
};

bool wakeCombs(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo,
               CombWake& w, const char* missingMessage) {
    Call& c = w.call;
    if (!AM_VRevRender::beginCall(firstTick, tickCount, record, hostInfo, c))
        return false;
    AM_VRev::ReplicaState& s = *c.state;
    // The LFO runs asleep too; the other settings are read once the reverb is awake.
    const float spd = AM_VRevRender::value(*c.params, AM_VRev::kSpd) * 0.01f;

    w.memory = AM_VRevRender::memoryOf(s);
    if (w.memory == nullptr) {
        // Every call of the render finds it missing: said once a second at most.
        static AM_LogLimiter missingLog;
        if (missingMessage != nullptr)
            AM_STD::logLimited(missingLog, "%s", missingMessage);
        return false;
    }
    w.lfo = AM_VRevRender::advanceLfo(s.lfoPhase[0], spd, c.ticks, c.samplePeriod);
    return !AM_VRevRender::stillAsleep(c);
}

AM_VRev::CombSettings makeCombSettings(const AM_VRev::Params& prm, float samplePeriod) {
    using AM_VRevRender::value;
    AM_VRev::CombSettings k;
    k.dry = value(prm, AM_VRev::kDry) * 0.01f;
    k.wet = value(prm, AM_VRev::kWet) * 0.01f;
    k.emix = value(prm, AM_VRev::kEMix) * 0.01f;
    k.fb = value(prm, AM_VRev::kFB) * 0.01f;
    k.f = value(prm, AM_VRev::kDFB) * 0.01f;
    k.size = value(prm, AM_VRev::kSize) * 0.01f;
    k.dsize = value(prm, AM_VRev::kDSize) * 0.01f;
    k.d = value(prm, AM_VRev::kDpt) * 0.001f;
    k.e = value(prm, AM_VRev::kDSpd) * 0.001f;
    k.dmod = value(prm, AM_VRev::kDMod) * 0.01f;
    k.pre = value(prm, AM_VRev::kPre);
    k.pole = AM_VRevRender::dampingPole(value(prm, AM_VRev::kDamp) * 0.004f, samplePeriod);
    return k;
}

// The call's settings: the kept ones while the record's values and the sample period are the
// words they came from, word for word, and the call does not reset; otherwise made anew.
const AM_VRev::CombSettings& combSettingsOf(AM_VRev::KeptCombSettings& kept, const AM_VRev::Params& prm,
                                            float samplePeriod, int reset) {
    static_assert(AM_VRev::kParameterCount - 1 == 13);
    const __m128i key[4] = {
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(prm.value)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(prm.value + 4)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(prm.value + 8)),
        _mm_setr_epi32(std::bit_cast<int32_t>(prm.value[12]), std::bit_cast<int32_t>(samplePeriod), 0, 0)};
    __m128i same = _mm_set1_epi32(-1);
    for (int q = 0; q < 4; ++q)
        same = _mm_and_si128(same, _mm_cmpeq_epi32(key[q], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept.key) + q)));
    if (kept.valid != 0 && reset == 0 && _mm_movemask_epi8(same) == 0xFFFF)
        return kept.settings;
    for (int q = 0; q < 4; ++q)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(kept.key) + q, key[q]);
    kept.settings = makeCombSettings(prm, samplePeriod);
    kept.valid = 1;
    return kept.settings;
}

// setDelayFromTime(s.pre, tap, 1, ms, ..., reset) where the pre-delay's length holds and its
// words are as the last block end left them (s.preHolds): the same words, without the flushes,
// which would change none of them. False where the full set-up is to run.
inline bool holdPreDelay(const AM_VRev::ReplicaState& s, DelayTap& tap, float ms, int reset) {
    float seconds = ms * 0.001f;
    if (!(seconds >= 0.0001f))
        seconds = 0.0001f;
    const DelayLine& line = s.pre;
    if (s.preHolds == 0 || reset != 0 || seconds != line.seconds)
        return false;
    tap.x1 = line.x1;
    tap.y1 = line.y1;
    tap.coef = line.coef;
    tap.readIdx = line.readIdx;
    tap.fade = tap.energy = 0;
    tap.level = AM_FxDsp::flushDenormal(tap.level);
    tap.gain = line.level > 1.0f ? 1.0f / line.level : 1.0f;
    return true;
}

// The rest of the set-up of an awake call, after wakeCombs; the lines are set up in `encoding`,
// and with intoLanes also into u.lanes.
void setUpCombs(CombSetUp& u, const CombWake& w, AM_FxDsp::Encoding encoding = AM_FxDsp::Encoding::kSSE2,
                bool intoLanes = false) {
    u.call = w.call;
    u.memory = w.memory;
    const float m = w.lfo;
    Call& c = u.call;
    AM_VRev::ReplicaState& s = *c.state;
    const AM_VRev::Params& prm = *c.params;
    float* memory = u.memory;

    bool ringsCleared = false;
    const int reset = AM_VRevRender::takeReset(s, memory, ringsCleared);
    const int lineReset = AM_FxDsp::resetOver(reset, ringsCleared);  // the lines' set-ups
    const AM_VRev::CombSettings& k = combSettingsOf(s.combSettings, prm, c.samplePeriod, reset);
    u.dry = k.dry;
    u.wet = k.wet;
    u.emix = k.emix;
    u.f = k.f;
    const float fb = k.fb, size = k.size, dsize = k.dsize, d = k.d, e = k.e, pre = k.pre;

    const float t = AM_VRevRender::advanceLfo(s.lfoPhase[1], k.dmod, c.ticks, c.samplePeriod);

    // Comb k: kCombMs[k] * (2 + d * tri(m + kCombPhase[k])). Diffuser k < 4: kDiffMs[k] * (1 + e *
    // tri(t + k / 2)); diffuser 4 + k: kDiffMs[k] * (1 - e * tri(t + (3 - k) / 2)). Four lanes at
    // a time, each lane with the operations of its line in their order; adding 0 to the first
    // phase changes only -0, whose tri is the same.
    alignas(16) float combMs[8], diffMs[8];
    {
        const __m128 phases = _mm_setr_ps(0.0f, 0.5f, 1.0f, 1.5f), one = _mm_set1_ps(1.0f);
        const __m128 combTri = tri4(_mm_add_ps(_mm_set1_ps(m), phases)), dV = _mm_set1_ps(d);
        const __m128 combSwing = _mm_add_ps(_mm_set1_ps(2.0f), _mm_mul_ps(dV, combTri));
        _mm_store_ps(combMs, _mm_mul_ps(_mm_loadu_ps(kCombMs), combSwing));
        _mm_store_ps(combMs + 4, _mm_mul_ps(_mm_loadu_ps(kCombMs + 4), combSwing));
        const __m128 diffTri = _mm_mul_ps(_mm_set1_ps(e), tri4(_mm_add_ps(_mm_set1_ps(t), phases)));
        const __m128 kDiffMs = _mm_setr_ps(55.6f, 44.1f, 34.1f, 22.5f);
        _mm_store_ps(diffMs, _mm_mul_ps(kDiffMs, _mm_add_ps(one, diffTri)));
        const __m128 diffTriBack = _mm_shuffle_ps(diffTri, diffTri, _MM_SHUFFLE(0, 1, 2, 3));
        _mm_store_ps(diffMs + 4, _mm_mul_ps(kDiffMs, _mm_sub_ps(one, diffTriBack)));
    }
    if (intoLanes && reset == 0 && s.lanesHold != 0) {
        // The lines' words are in the state side by side already.
        AM_VRevLanes::setLinesFromTime8(s.lanes[0], u.lanes[0], size, combMs, c.sampleRate, memory);
        AM_VRevLanes::setLinesFromTime8(s.lanes[1], u.lanes[1], dsize, diffMs, c.sampleRate, memory);
    } else if (intoLanes) {
        AM_VRevRender::settleLines(s);
        makeTaps(u);
        AM_FxDsp::setDelaysFromTime8(s.lines, u.taps, u.lanes[0], size, combMs, c.sampleRate, lineReset, encoding);
        AM_FxDsp::setDelaysFromTime8(s.lines + 16, u.taps + 16, u.lanes[1], dsize, diffMs, c.sampleRate, lineReset,
                                     encoding);
        for (int k = 0; k < 8; ++k) {
            u.lanes[0].offset[k] = static_cast<int32_t>(s.lines[k].buffer - memory);
            u.lanes[1].offset[k] = static_cast<int32_t>(s.lines[16 + k].buffer - memory);
        }
        AM_VRevLanes::packLines8(s.lanes[0], s.lines, 0, memory);
        AM_VRevLanes::packLines8(s.lanes[1], s.lines, 16, memory);
        s.lanesHold = 1;
    } else {
        AM_VRevRender::settleLines(s);
        s.lanesHold = 0;
        makeTaps(u);
        AM_FxDsp::setDelaysFromTime(s.lines, u.taps, 8, size, combMs, c.sampleRate, lineReset, encoding);
        AM_FxDsp::setDelaysFromTime(s.lines + 16, u.taps + 16, 8, dsize, diffMs, c.sampleRate, lineReset, encoding);
    }
    if (!holdPreDelay(s, u.preTap, pre, reset))
        AM_FxDsp::setDelayFromTime(s.pre, u.preTap, 1.0f, pre, c.sampleRate, lineReset);
    s.preHolds = 0;  // until this call's block end

    // The eight-lane routines' lines have their new lengths in the state's lanes alone.
    float loop[8];
    for (int k = 0; k < 8; ++k)
        loop[k] = intoLanes ? AM_VRevRender::loopSeconds(s.lanes[0].seconds[k], s.lanes[0].maxDelay[k], c.samplePeriod)
                            : AM_VRevRender::loopSeconds(s.lines[k], c.samplePeriod);
    AM_VRevRender::feedbackGains(fb, loop, u.gain, 8);
    u.pole = k.pole;

    if (reset != 0) {
        if (!ringsCleared)
            AM_VRevRender::clearRings(memory);
        for (int k = 0; k < 8; ++k)
            s.states[k] = 0.0f;
    }
}

Begin beginCombs(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo,
                 CombSetUp& u, const char* missingMessage) {
    CombWake w;
    if (!wakeCombs(firstTick, tickCount, record, hostInfo, w, missingMessage))
        return Begin::kStop;
    setUpCombs(u, w);
    return Begin::kRun;
}

// A comb routine's call: the set-up, whose tap words are many, is made only for an awake call.
// The AVX2 routines set their lines up in AVX encoding and straight into their lanes.
template <class Run>
void runCombs(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo,
              const char* missingMessage, Run run, AM_FxDsp::Encoding encoding = AM_FxDsp::Encoding::kSSE2,
              bool intoLanes = false) {
    CombWake w;
    if (!wakeCombs(firstTick, tickCount, record, hostInfo, w, missingMessage))
        return;
    CombSetUp u;
    setUpCombs(u, w, encoding, intoLanes);
    run(u);
}

// combsDone and diffusersDone: lines 0..7 or 16..23 were finished in lanes already.
void finishCombs(CombSetUp& u, float wetL, float wetR, bool combsDone = false, bool diffusersDone = false) {
    AM_VRev::ReplicaState& s = *u.call.state;
    // prepare may zero the counter from another thread meanwhile.
    std::atomic_ref<int32_t> silence(s.silenceCount);
    if (std::fabs(wetL) + std::fabs(wetR) < 0.00001f)
        silence.fetch_add(1, std::memory_order_relaxed);
    else
        silence.store(0, std::memory_order_relaxed);
    for (int k = 0; k < 8 && !combsDone; ++k)
        AM_FxDsp::finishDelayBlock(s.lines[k], u.taps[k], u.call.step);
    for (int j = 16; j < 24 && !diffusersDone; ++j)
        AM_FxDsp::finishDelayBlock(s.lines[j], u.taps[j], u.call.step);
    AM_FxDsp::finishDelayBlock(s.pre, u.preTap, u.call.step);
    s.preHolds = 1;
    for (int k = 0; k < 8; ++k)
        s.states[k] = AM_FxDsp::flushDenormal(s.states[k]);
}

// One channel's diffusion: an allpass on `outer` whose delay path holds an allpass on `nested`,
// then the same again on the second pair. Returns the diffused sample; W receives the writes.
struct Diffusion {
    float y;
    float wOuter1, wNested1, wOuter2, wNested2;
};

inline Diffusion diffuse(float in, float f, float dOuter1, float dNested1, float dOuter2, float dNested2) {
    Diffusion r;
    r.wNested1 = dOuter1 - f * dNested1;
    const float u = dNested1 + f * r.wNested1;
    r.wOuter1 = in - f * u;
    const float y1 = u + f * r.wOuter1;
    r.wNested2 = dOuter2 - f * dNested2;
    const float v = dNested2 + f * r.wNested2;
    r.wOuter2 = y1 - f * v;
    r.y = v + f * r.wOuter2;
    return r;
}

// How a routine adds the eight comb outputs into its two panning sums.
enum class Pan {
    kLineByLine,  // line 0 to 7 in turn, as the frame-by-frame routine adds them
    kPairs,       // the SSE2 comb reverb's own order: both halves weighted, then lanes (0+2)+(1+3)
};

template <bool Ring, Pan Sums = Pan::kLineByLine>
void renderCombsScalar(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo) {
    CombSetUp u;
    if (beginCombs(firstTick, tickCount, record, hostInfo, u, "myData->WaveTables is NULL") != Begin::kRun)
        return;
    const Call& c = u.call;
    AM_VRev::ReplicaState& s = *c.state;
    DelayLine* L = s.lines;
    DelayTap* T = u.taps;
    const float p = u.pole, q = 1.0f - u.pole, f = u.f, R = c.R, step = c.step;
    float st[8];
    for (int k = 0; k < 8; ++k)
        st[k] = s.states[k];
    float wetL = 0, wetR = 0;

    for (int32_t i = 0; i < c.frames; ++i) {
        const float inL = c.inL[i], inR = c.inR[i];
        const float x = AM_FxDsp::readTap(s.pre, u.preTap, step);
        AM_FxDsp::writeLine(s.pre, u.preTap, (inL + inR) * 0.1f, R);

        float cv[8], D[8];
        for (int k = 0; k < 8; ++k)
            cv[k] = AM_FxDsp::readTap(L[k], T[k], step);
        for (int j = 0; j < 8; ++j)
            D[j] = AM_FxDsp::readTap(L[16 + j], T[16 + j], step);

        if constexpr (Ring) {
            for (int k = 0; k < 7; ++k) {
                const float xi = (k & 1) == 0 ? x : -x;
                st[k] = (u.gain[k] * cv[k + 1] + xi) * q + st[k] * p;
            }
            st[7] = (-u.gain[7] * cv[0] - x) * q + st[7] * p;
        } else {
            for (int k = 0; k < 8; ++k)
                st[k] = (u.gain[k] * cv[k] + x) * q + st[k] * p;
        }
        for (int k = 0; k < 8; ++k)
            AM_FxDsp::writeLine(L[k], T[k], st[k], R);

        float sumL = 0, sumR = 0;
        if constexpr (Sums == Pan::kLineByLine) {
            for (int k = 0; k < 8; ++k) {
                sumL += kScalarLeft[k] * cv[k];
                sumR += (1.0f - kScalarLeft[k]) * cv[k];
            }
        } else {
            float vL[4], vR[4];
            for (int k = 0; k < 4; ++k) {
                vL[k] = cv[4 + k] * kPairA[k] + cv[k] * kPairB[k];
                vR[k] = cv[k] * kPairA[k] + cv[4 + k] * kPairB[k];
            }
            sumL = (vL[0] + vL[2]) + (vL[1] + vL[3]);
            sumR = (vR[0] + vR[2]) + (vR[1] + vR[3]);
        }

        // D[0..7] are lines 16..23: left uses 18/19 then 16/17, right 22/23 then 20/21.
        const Diffusion dl = diffuse(sumL, f, D[2], D[3], D[0], D[1]);
        const Diffusion dr = diffuse(sumR, f, D[6], D[7], D[4], D[5]);
        AM_FxDsp::writeLine(L[16], T[16], dl.wOuter2, R);
        AM_FxDsp::writeLine(L[17], T[17], dl.wNested2, R);
        AM_FxDsp::writeLine(L[18], T[18], dl.wOuter1, R);
        AM_FxDsp::writeLine(L[19], T[19], dl.wNested1, R);
        AM_FxDsp::writeLine(L[20], T[20], dr.wOuter2, R);
        AM_FxDsp::writeLine(L[21], T[21], dr.wNested2, R);
        AM_FxDsp::writeLine(L[22], T[22], dr.wOuter1, R);
        AM_FxDsp::writeLine(L[23], T[23], dr.wNested1, R);

        wetL = sumL + u.emix * (dl.y - sumL);
        wetR = sumR + u.emix * (dr.y - sumR);
        c.outL[i] = u.dry * inL + u.wet * wetL;
        c.outR[i] = u.dry * inR + u.wet * wetR;
    }
    for (int k = 0; k < 8; ++k)
        s.states[k] = st[k];
    finishCombs(u, wetL, wetR);
}

// The lanes (a0 a1 a2 a3) (b0 b1 b2 b3) turned one lane on: (a1 a2 a3 b0).
inline __m128 nextLanes(__m128 a, __m128 b) {
    const __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));  // a3 a3 b0 b0
    return _mm_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 2, 1));
}

// The panning sums (lanes 0 and 1: left and right), line by line: products[k] holds the left
// and right products of two lines, (L, R, L, R), lines 0 and 1 first.
inline __m128 sumLineByLine(const __m128 (&products)[4]) {
    __m128 sums = _mm_setzero_ps();
    for (const __m128 p : products) {
        sums = _mm_add_ps(sums, p);
        sums = _mm_add_ps(sums, _mm_movehl_ps(p, p));
    }
    return sums;
}

// The panning sums in the SSE2 comb reverb's order from its weighted halves vL and vR.
inline __m128 sumPairs(__m128 vL, __m128 vR) {
    const __m128 h = _mm_add_ps(_mm_unpacklo_ps(vL, vR), _mm_unpackhi_ps(vL, vR));
    return _mm_add_ps(h, _mm_movehl_ps(h, h));
}

// One frame of the two nested all-pass diffusers of each side on four lines (lanes: left
// first, left second, right first, right second), fed by the sums: what lines 16..19 and
// 20..23 are to be written with, and the wet pair (lanes 0 and 1).
struct Diffused {
    __m128 writeA, writeB, wet;
};

inline Diffused diffuseFrame(__m128 dA, __m128 dB, __m128 sums, __m128 fv, __m128 emix) {
    const __m128 outer = _mm_shuffle_ps(dA, dB, _MM_SHUFFLE(0, 2, 0, 2));   // D18 D16 D22 D20
    const __m128 nested = _mm_shuffle_ps(dA, dB, _MM_SHUFFLE(1, 3, 1, 3));  // D19 D17 D23 D21
    const __m128 wN = _mm_sub_ps(outer, _mm_mul_ps(fv, nested));
    const __m128 un = _mm_add_ps(nested, _mm_mul_ps(fv, wN));
    // The first diffusers (lanes 0 and 2) take the sums; their outputs feed lanes 1 and 3.
    __m128 in = _mm_unpacklo_ps(sums, _mm_setzero_ps());  // sumL 0 sumR 0
    __m128 wO = _mm_sub_ps(in, _mm_mul_ps(fv, un));
    __m128 y = _mm_add_ps(un, _mm_mul_ps(fv, wO));
    in = _mm_shuffle_ps(in, y, _MM_SHUFFLE(2, 0, 2, 0));   // sumL sumR y1L y1R
    in = _mm_shuffle_ps(in, in, _MM_SHUFFLE(3, 1, 2, 0));  // sumL y1L sumR y1R
    wO = _mm_sub_ps(in, _mm_mul_ps(fv, un));
    y = _mm_add_ps(un, _mm_mul_ps(fv, wO));
    const __m128 lo = _mm_unpacklo_ps(wO, wN);  // W18 W19 W16 W17
    const __m128 hi = _mm_unpackhi_ps(wO, wN);  // W22 W23 W20 W21
    const __m128 diffused = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 3, 1));  // yL yR
    return {_mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)), _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)),
            _mm_add_ps(sums, _mm_mul_ps(emix, _mm_sub_ps(diffused, sums)))};
}

// Dry input plus wet pair into the two outputs at frame i.
inline void writeOutput(const Call& c, int32_t i, float inL, float inR, __m128 dry, __m128 wet, __m128 wetLR) {
    const __m128 out =
        _mm_add_ps(_mm_mul_ps(dry, _mm_unpacklo_ps(_mm_set_ss(inL), _mm_set_ss(inR))), _mm_mul_ps(wet, wetLR));
    c.outL[i] = _mm_cvtss_f32(out);
    c.outR[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
}

// The frame-by-frame comb and ring reverbs computed four lines at a time: combs 0..3 and 4..7,
// diffuser lines 16..19 and 20..23 in lanes, their fixed words out of the lanes. Every
// lane does the scalar routine's arithmetic in the scalar order; with Pan::kLineByLine the two
// panning sums are added up line by line as the scalar loop adds them, so the output is the
// scalar routine's to the bit. Pan::kPairs with Ring false is the SSE2 comb reverb.
template <bool Ring, Pan Sums>
void runCombLanes(CombSetUp& u) {
    const Call& c = u.call;
    AM_VRev::ReplicaState& s = *c.state;
    float* const memory = u.memory;

    alignas(16) AM_FxDsp::DelayLanes4 lanes[4];  // combs 0..3, combs 4..7, lines 16..19, 20..23
    for (int k = 0; k < 4; ++k) {
        AM_VRev::packLane(lanes[0], s.lines[k], u.taps[k], k);
        AM_VRev::packLane(lanes[1], s.lines[4 + k], u.taps[4 + k], k);
        AM_VRev::packLane(lanes[2], s.lines[16 + k], u.taps[16 + k], k);
        AM_VRev::packLane(lanes[3], s.lines[20 + k], u.taps[20 + k], k);
    }
    AM_FxDsp::DelayFixed4 fixed[4];
    for (int g = 0; g < 4; ++g)
        fixed[g] = AM_FxDsp::fixedOf(lanes[g], memory);
    AM_FxDsp::DelayWork4 work[4];
    for (int g = 0; g < 4; ++g)
        work[g] = AM_FxDsp::workOf(lanes[g]);
    // Whole calls where every line allows it (see AM_FxDsp::readsAheadOfWrites).
    bool whole = true;
    for (int g = 0; g < 4; ++g)
        whole = whole && AM_FxDsp::readsAheadOfWrites(lanes[g], c.frames);
    alignas(16) __m128 oldAt[4][AM_FxDsp::kCallFrames], newAt[4][AM_FxDsp::kCallFrames],
        written[4][AM_FxDsp::kCallFrames];
    if (whole)
        for (int g = 0; g < 4; ++g) {
            AM_FxDsp::readCall4(lanes[g], lanes[g].readIdx, c.frames, oldAt[g]);
            AM_FxDsp::readCall4(lanes[g], lanes[g].tapReadIdx, c.frames, newAt[g]);
        }
    auto read = [&](int g, int32_t i, __m128i frame, __m128 fade) {
        return whole ? AM_FxDsp::readTaps4(work[g], fixed[g], oldAt[g][i], newAt[g][i], fade)
                     : AM_FxDsp::readTaps4(work[g], fixed[g], memory, frame, fade);
    };
    auto write = [&](int g, int32_t i, __m128i frame, __m128 fade, __m128 v, __m128 R) {
        if (whole)
            written[g][i] = AM_FxDsp::ringValues4(work[g], fixed[g], fade, v, R);
        else
            AM_FxDsp::writeLines4(work[g], fixed[g], memory, frame, fade, v, R);
    };
    // Local copies: the ring writes cannot touch them, so they need not be read back each frame.
    AM_FxDsp::DelayLine pre = s.pre;
    AM_FxDsp::DelayTap preTap = u.preTap;

    const __m128 stepv = _mm_set1_ps(c.step);
    const __m128 Rv = _mm_set1_ps(c.R);
    const __m128 pv = _mm_set1_ps(u.pole);
    const __m128 qv = _mm_set1_ps(1.0f - u.pole);
    const __m128 fv = _mm_set1_ps(u.f);
    const __m128 emix = _mm_set1_ps(u.emix), dry = _mm_set1_ps(u.dry), wet = _mm_set1_ps(u.wet);
    // The ring closes with a sign inversion, and the input enters it with alternating sign.
    const __m128 g0 = _mm_setr_ps(u.gain[0], u.gain[1], u.gain[2], u.gain[3]);
    const __m128 g1 = _mm_setr_ps(u.gain[4], u.gain[5], u.gain[6], Ring ? -u.gain[7] : u.gain[7]);
    const __m128 xSign = Ring ? _mm_castsi128_ps(_mm_setr_epi32(0, INT32_MIN, 0, INT32_MIN)) : _mm_setzero_ps();
    // Line by line: the left and right weights of two lines side by side, (L k, R k, L k+1, R k+1).
    __m128 pairWeight[4];
    for (int k = 0; k < 4; ++k)
        pairWeight[k] = _mm_setr_ps(kScalarLeft[2 * k], 1.0f - kScalarLeft[2 * k], kScalarLeft[2 * k + 1],
                                    1.0f - kScalarLeft[2 * k + 1]);
    const __m128 wA = _mm_loadu_ps(kPairA);
    const __m128 wB = _mm_loadu_ps(kPairB);
    __m128 s0 = _mm_setr_ps(s.states[0], s.states[1], s.states[2], s.states[3]);
    __m128 s1 = _mm_setr_ps(s.states[4], s.states[5], s.states[6], s.states[7]);
    __m128 fade = _mm_set1_ps(u.taps[0].fade);
    __m128i frame = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi32(1);
    __m128 wetLR = _mm_setzero_ps();  // lanes 0 and 1: the last frame's wet left and right

    for (int32_t i = 0; i < c.frames; ++i) {
        const float inL = c.inL[i], inR = c.inR[i];
        const float x = AM_FxDsp::readTap(pre, preTap, c.step);
        AM_FxDsp::writeLine(pre, preTap, (inL + inR) * 0.1f, c.R);
        const __m128 xv = _mm_xor_ps(_mm_set1_ps(x), xSign);

        const __m128 c0 = read(0, i, frame, fade);
        const __m128 c1 = read(1, i, frame, fade);
        const __m128 dA = read(2, i, frame, fade);  // D16 D17 D18 D19
        const __m128 dB = read(3, i, frame, fade);  // D20 D21 D22 D23
        fade = _mm_add_ps(fade, stepv);

        const __m128 fed0 = Ring ? nextLanes(c0, c1) : c0;
        const __m128 fed1 = Ring ? nextLanes(c1, c0) : c1;
        s0 = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(g0, fed0), xv), qv), _mm_mul_ps(s0, pv));
        s1 = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(g1, fed1), xv), qv), _mm_mul_ps(s1, pv));
        write(0, i, frame, fade, s0, Rv);
        write(1, i, frame, fade, s1, Rv);

        // sums: lanes 0 and 1 hold the left and the right panning sum.
        __m128 sums;
        if constexpr (Sums == Pan::kLineByLine) {
            sums = sumLineByLine({_mm_mul_ps(_mm_unpacklo_ps(c0, c0), pairWeight[0]),
                                  _mm_mul_ps(_mm_unpackhi_ps(c0, c0), pairWeight[1]),
                                  _mm_mul_ps(_mm_unpacklo_ps(c1, c1), pairWeight[2]),
                                  _mm_mul_ps(_mm_unpackhi_ps(c1, c1), pairWeight[3])});
        } else {
            sums = sumPairs(_mm_add_ps(_mm_mul_ps(c1, wA), _mm_mul_ps(c0, wB)),
                            _mm_add_ps(_mm_mul_ps(c0, wA), _mm_mul_ps(c1, wB)));
        }
        const Diffused d = diffuseFrame(dA, dB, sums, fv, emix);
        write(2, i, frame, fade, d.writeA, Rv);
        write(3, i, frame, fade, d.writeB, Rv);
        wetLR = d.wet;
        writeOutput(c, i, inL, inR, dry, wet, wetLR);
        frame = _mm_add_epi32(frame, one);
    }

    if (whole)
        for (int g = 0; g < 4; ++g)
            AM_FxDsp::writeCall4(lanes[g], c.frames, written[g]);
    for (int g = 0; g < 4; ++g)
        AM_FxDsp::keepWork(lanes[g], work[g]);
    if (c.frames > 0)
        for (int g = 0; g < 4; ++g)
            AM_FxDsp::finishLanes(lanes[g], fixed[g], c.frames, fade);
    for (int k = 0; k < 4; ++k) {
        AM_FxDsp::unpackLane(lanes[0], s.lines[k], u.taps[k], k);
        AM_FxDsp::unpackLane(lanes[1], s.lines[4 + k], u.taps[4 + k], k);
        AM_FxDsp::unpackLane(lanes[2], s.lines[16 + k], u.taps[16 + k], k);
        AM_FxDsp::unpackLane(lanes[3], s.lines[20 + k], u.taps[20 + k], k);
    }
    s.pre = pre;
    u.preTap = preTap;
    alignas(16) float kept[8];
    _mm_store_ps(kept, s0);
    _mm_store_ps(kept + 4, s1);
    for (int k = 0; k < 8; ++k)
        s.states[k] = kept[k];
    alignas(16) float wetOut[4];
    _mm_store_ps(wetOut, wetLR);
    finishCombs(u, wetOut[0], wetOut[1]);
}

// The same loop with all eight combs in one 8-lane vector and all eight diffuser lines in
// another, for processors with AVX2. Every lane does what the four-lane loop does in the same
// lane and order, and the panning sums and the diffusers work on the halves as the four-lane
// loop works on its vectors, so the output is the four-lane loop's to the bit.
struct Fixed8 {
    __m256i readIdx, tapReadIdx, writeIdx, mask, offset;
    __m256 coef, tapCoef, gain, gainRamp;
};

VEXA_AVX2 inline Fixed8 fixedOf8(const Lanes8& s) {
    Fixed8 f;
    f.readIdx = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.readIdx));
    f.tapReadIdx = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.tapReadIdx));
    f.writeIdx = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.writeIdx));
    f.mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.mask));
    f.offset = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.offset));
    f.coef = _mm256_load_ps(s.coef);
    f.tapCoef = _mm256_load_ps(s.tapCoef);
    f.gain = _mm256_load_ps(s.gain);
    f.gainRamp = _mm256_sub_ps(_mm256_load_ps(s.tapGain), f.gain);
    return f;
}

VEXA_AVX2 inline void finishLanes8(Lanes8& s, const Fixed8& f, int32_t frames, __m256 fade) {
    const __m256i last = _mm256_set1_epi32(frames - 1), one = _mm256_set1_epi32(1);
    auto after = [&](__m256i first) VEXA_AVX2 {
        return _mm256_add_epi32(_mm256_and_si256(_mm256_add_epi32(first, last), f.mask), one);
    };
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.readIdx), after(f.readIdx));
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.tapReadIdx), after(f.tapReadIdx));
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.writeIdx), after(f.writeIdx));
    _mm256_store_ps(s.fade, fade);
}

VEXA_AVX2 inline __m256 ringRead8(const float* base, __m256i first, __m256i frame, const Fixed8& f) {
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_add_epi32(_mm256_and_si256(_mm256_add_epi32(first, frame), f.mask), f.offset));
    return _mm256_setr_ps(base[at[0]], base[at[1]], base[at[2]], base[at[3]], base[at[4]], base[at[5]], base[at[6]],
                          base[at[7]]);
}

// The working words of eight lines, kept in registers through a frame loop: the interpolators
// of both read positions, the high-pass and the block's energy.
struct Work8 {
    __m256 x1, y1, tapX1, tapY1, lastIn, hp, energy;
};

VEXA_AVX2 inline Work8 workOf(const Lanes8& s) {
    return {_mm256_load_ps(s.x1),     _mm256_load_ps(s.y1), _mm256_load_ps(s.tapX1),    _mm256_load_ps(s.tapY1),
            _mm256_load_ps(s.lastIn), _mm256_load_ps(s.hp), _mm256_load_ps(s.tapEnergy)};
}

VEXA_AVX2 inline void keepWork(Lanes8& s, const Work8& w) {
    _mm256_store_ps(s.x1, w.x1);
    _mm256_store_ps(s.y1, w.y1);
    _mm256_store_ps(s.tapX1, w.tapX1);
    _mm256_store_ps(s.tapY1, w.tapY1);
    _mm256_store_ps(s.lastIn, w.lastIn);
    _mm256_store_ps(s.hp, w.hp);
    _mm256_store_ps(s.tapEnergy, w.energy);
}

// readTap on eight lines, from the ring samples at the old (xOld) and the new (xNew) position;
// fade is the taps' fade before this frame's step.
VEXA_AVX2 inline __m256 readTaps8(Work8& w, const Fixed8& f, __m256 xOld, __m256 xNew, __m256 fade) {
    const __m256 yOld = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(xOld, w.y1), f.coef), w.x1);
    w.x1 = xOld;
    w.y1 = yOld;
    const __m256 yNew = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(xNew, w.tapY1), f.tapCoef), w.tapX1);
    w.tapX1 = xNew;
    w.tapY1 = yNew;
    return _mm256_add_ps(yOld, _mm256_mul_ps(_mm256_sub_ps(yNew, yOld), fade));
}

// What writeLine puts into the ring of each of eight lines for the value v; fade is the taps'
// fade after this frame's step.
VEXA_AVX2 inline __m256 ringValue8(Work8& w, const Fixed8& f, __m256 fade, __m256 v, __m256 R) {
    const __m256 h = _mm256_add_ps(_mm256_mul_ps(w.hp, R), _mm256_sub_ps(v, w.lastIn));
    w.lastIn = v;
    w.hp = h;
    w.energy = _mm256_add_ps(w.energy, _mm256_mul_ps(h, h));
    return _mm256_mul_ps(_mm256_add_ps(f.gain, _mm256_mul_ps(f.gainRamp, fade)), h);
}

VEXA_AVX2 inline void ringWrite8(float* base, const Fixed8& f, __m256i frame, __m256 v) {
    alignas(32) float out[8];
    alignas(32) uint32_t at[8];
    _mm256_store_ps(out, v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_add_epi32(_mm256_and_si256(_mm256_add_epi32(f.writeIdx, frame), f.mask), f.offset));
    for (int k = 0; k < 8; ++k)
        base[at[k]] = out[k];
}

// Whole calls at a time, as the four-lane lines do (see AM_FxDsp::readsAheadOfWrites): when
// no read of the call meets a slot the call has written before it, the rings are read for the
// whole call before the frame loop and written after it, eight frames of eight lines at a time,
// rather than one slot of each line per frame. The frame loop does the same arithmetic on the
// same values either way.
constexpr int32_t kCallFrames = AM_FxDsp::kCallFrames;
static_assert(kCallFrames == AM_HostInfo::kBusFrames, "a call is at most one sub-block");

// What the eight lines read at `first` + frame, frame by frame, for a whole call.
VEXA_AVX2 void readCall8(float* base, const Lanes8& s, const int32_t (&first)[8], int32_t frames, __m256* columns) {
    alignas(32) uint32_t at[8];
    if (AM_VRevLanes::spansInRings8(s, first, frames, at)) {
        for (int32_t j = 0; j < frames; j += 8) {
            __m256 r[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm256_loadu_ps(base + at[k] + j);
            transpose8(r);
            for (int t = 0; t < 8; ++t)
                columns[j + t] = r[t];
        }
        return;
    }
    alignas(32) float spill[8][kCallFrames];
    const float* span[8];
    for (int k = 0; k < 8; ++k)
        span[k] = AM_FxDsp::callSpan(base + s.offset[k], static_cast<uint32_t>(s.mask[k]), first[k], frames, spill[k],
                                     true);
    for (int32_t j = 0; j < frames; j += 8) {
        __m256 r[8] = {_mm256_loadu_ps(span[0] + j), _mm256_loadu_ps(span[1] + j), _mm256_loadu_ps(span[2] + j),
                       _mm256_loadu_ps(span[3] + j), _mm256_loadu_ps(span[4] + j), _mm256_loadu_ps(span[5] + j),
                       _mm256_loadu_ps(span[6] + j), _mm256_loadu_ps(span[7] + j)};
        transpose8(r);
        for (int t = 0; t < 8; ++t)
            columns[j + t] = r[t];
    }
}

// What the eight lines write, frame by frame, into their rings from their write positions on.
VEXA_AVX2 void writeCall8(float* base, const Lanes8& s, int32_t frames, const __m256* columns) {
    alignas(32) uint32_t at[8];
    if (AM_VRevLanes::spansInRings8(s, s.writeIdx, frames, at)) {
        for (int32_t j = 0; j < frames; j += 8) {
            __m256 r[8] = {columns[j],     columns[j + 1], columns[j + 2], columns[j + 3],
                           columns[j + 4], columns[j + 5], columns[j + 6], columns[j + 7]};
            transpose8(r);
            for (int k = 0; k < 8; ++k)
                _mm256_storeu_ps(base + at[k] + j, r[k]);
        }
        return;
    }
    alignas(32) float spill[8][kCallFrames];
    float* span[8];
    for (int k = 0; k < 8; ++k)
        span[k] = AM_FxDsp::callSpan(base + s.offset[k], static_cast<uint32_t>(s.mask[k]), s.writeIdx[k], frames,
                                     spill[k], false);
    for (int32_t j = 0; j < frames; j += 8) {
        __m256 r[8] = {columns[j],     columns[j + 1], columns[j + 2], columns[j + 3],
                       columns[j + 4], columns[j + 5], columns[j + 6], columns[j + 7]};
        transpose8(r);
        for (int k = 0; k < 8; ++k)
            _mm256_storeu_ps(span[k] + j, r[k]);
    }
    for (int k = 0; k < 8; ++k)
        if (span[k] == spill[k])
            AM_FxDsp::spillOut(base + s.offset[k], static_cast<uint32_t>(s.mask[k]), s.writeIdx[k], frames, spill[k]);
}

// One frame of the eight combs' feedback and damping (the ring closes with a sign inversion, and
// the input enters it with alternating sign), and the call's steps that go with it.
template <bool Ring>
struct CombStep8 {
    __m256 step, R, p, q, g, xSign;
    __m256i nextLane;

    VEXA_AVX2 explicit CombStep8(const CombSetUp& u)
        : step(_mm256_set1_ps(u.call.step)), R(_mm256_set1_ps(u.call.R)), p(_mm256_set1_ps(u.pole)),
          q(_mm256_set1_ps(1.0f - u.pole)),
          g(_mm256_setr_ps(u.gain[0], u.gain[1], u.gain[2], u.gain[3], u.gain[4], u.gain[5], u.gain[6],
                           Ring ? -u.gain[7] : u.gain[7])),
          xSign(Ring ? _mm256_castsi256_ps(_mm256_setr_epi32(0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN))
                     : _mm256_setzero_ps()),
          nextLane(_mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0)) {}

    // st from the combs' taps cv and the pre-delay's output x.
    VEXA_AVX2 void feed(__m256& st, __m256 cv, float x) const {
        const __m256 xv = _mm256_xor_ps(_mm256_set1_ps(x), xSign);
        const __m256 fed = Ring ? _mm256_permutevar8x32_ps(cv, nextLane) : cv;
        st = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(g, fed), xv), q), _mm256_mul_ps(st, p));
    }
};

// The comb's feedback, the damping and the lines' high-passes run from frame to frame, but
// in a call whose rings are read before its frames and written after them (see
// AM_VRevLanes::readsAheadOfWrites8) the panning sums, the diffusers and the outputs of one
// frame depend on that frame's reads alone. So the frames run in three passes: the taps, the
// combs and their writes frame by frame (lines in lanes); the sums, the diffusers and the
// outputs eight frames at a time (frames in lanes, each with the same operations in the same
// order as combFrames8's frame loop); and the diffusers' writes frame by frame. On entry oldAt
// and newAt hold the rings' samples; on return oldAt holds the taps' values and newAt what the
// combs (newAt[0]) and the diffusers (newAt[1]) write. Returns the last frame's wet pair (lanes
// 0 and 1).
template <bool Ring, Pan Sums>
VEXA_AVX2 inline __m128 wholeCallFrames8(CombSetUp& u, Work8& cw, Work8& dw, const Fixed8& combFixed,
                                         const Fixed8& diffFixed, __m256 (&oldAt)[2][kCallFrames],
                                         __m256 (&newAt)[2][kCallFrames], const float* preOut, __m256& st,
                                         __m256& fade) {
    const Call& c = u.call;
    const CombStep8<Ring> comb(u);

    // The taps (into oldAt: combs, then diffusers), the combs and their writes (into newAt[0],
    // each in the slot of the frame's samples once they are read: the writes land on lines the
    // frame has just read, not on lines of another array).
    const __m256 fadeBefore = fade;
    for (int32_t i = 0; i < c.frames; ++i) {
        const __m256 cv = readTaps8(cw, combFixed, oldAt[0][i], newAt[0][i], fade);
        const __m256 dv = readTaps8(dw, diffFixed, oldAt[1][i], newAt[1][i], fade);
        fade = _mm256_add_ps(fade, comb.step);
        comb.feed(st, cv, preOut[i]);
        newAt[0][i] = ringValue8(cw, combFixed, fade, st, comb.R);
        oldAt[0][i] = cv;
        oldAt[1][i] = dv;
    }

    // Eight frames at a time: the sums, the diffusers (their writes into newAt[1], lines in
    // lanes again) and the outputs.
    const __m256 f = _mm256_set1_ps(u.f), emix = _mm256_set1_ps(u.emix), dry = _mm256_set1_ps(u.dry),
                 wet = _mm256_set1_ps(u.wet);
    // diffuse's allpass on one pair of lines; returns its output.
    auto allpass = [f](__m256 in, __m256 outer, __m256 nested, __m256& wOuter, __m256& wNested) VEXA_AVX2 {
        wNested = _mm256_sub_ps(outer, _mm256_mul_ps(f, nested));
        const __m256 un = _mm256_add_ps(nested, _mm256_mul_ps(f, wNested));
        wOuter = _mm256_sub_ps(in, _mm256_mul_ps(f, un));
        return _mm256_add_ps(un, _mm256_mul_ps(f, wOuter));
    };
    __m256 wetL = _mm256_setzero_ps(), wetR = _mm256_setzero_ps();
    for (int32_t j = 0; j < c.frames; j += 8) {
        __m256 cv[8], dv[8], w[8];
        for (int t = 0; t < 8; ++t) {
            cv[t] = oldAt[0][j + t];
            dv[t] = oldAt[1][j + t];
        }
        transpose8(cv);  // cv[k]: comb k, dv[k]: line 16 + k, frame j + t in lane t
        transpose8(dv);
        __m256 sumL, sumR;
        if constexpr (Sums == Pan::kLineByLine) {
            sumL = sumR = _mm256_setzero_ps();
            for (int k = 0; k < 8; ++k) {
                sumL = _mm256_add_ps(sumL, _mm256_mul_ps(cv[k], _mm256_set1_ps(kScalarLeft[k])));
                sumR = _mm256_add_ps(sumR, _mm256_mul_ps(cv[k], _mm256_set1_ps(1.0f - kScalarLeft[k])));
            }
        } else {
            __m256 vL[4], vR[4];
            for (int k = 0; k < 4; ++k) {
                const __m256 a = _mm256_set1_ps(kPairA[k]), b = _mm256_set1_ps(kPairB[k]);
                vL[k] = _mm256_add_ps(_mm256_mul_ps(cv[4 + k], a), _mm256_mul_ps(cv[k], b));
                vR[k] = _mm256_add_ps(_mm256_mul_ps(cv[k], a), _mm256_mul_ps(cv[4 + k], b));
            }
            sumL = _mm256_add_ps(_mm256_add_ps(vL[0], vL[2]), _mm256_add_ps(vL[1], vL[3]));
            sumR = _mm256_add_ps(_mm256_add_ps(vR[0], vR[2]), _mm256_add_ps(vR[1], vR[3]));
        }
        // Left: 18/19 then 16/17; right: 22/23 then 20/21.
        const __m256 yL = allpass(allpass(sumL, dv[2], dv[3], w[2], w[3]), dv[0], dv[1], w[0], w[1]);
        const __m256 yR = allpass(allpass(sumR, dv[6], dv[7], w[6], w[7]), dv[4], dv[5], w[4], w[5]);
        transpose8(w);
        for (int t = 0; t < 8; ++t)
            newAt[1][j + t] = w[t];
        wetL = _mm256_add_ps(sumL, _mm256_mul_ps(emix, _mm256_sub_ps(yL, sumL)));
        wetR = _mm256_add_ps(sumR, _mm256_mul_ps(emix, _mm256_sub_ps(yR, sumR)));
        const __m256 inL = _mm256_loadu_ps(c.inL + j), inR = _mm256_loadu_ps(c.inR + j);
        _mm256_storeu_ps(c.outL + j, _mm256_add_ps(_mm256_mul_ps(dry, inL), _mm256_mul_ps(wet, wetL)));
        _mm256_storeu_ps(c.outR + j, _mm256_add_ps(_mm256_mul_ps(dry, inR), _mm256_mul_ps(wet, wetR)));
    }

    // The diffusers' writes, into newAt[1] over their inputs, with each frame's fade after its
    // read made again by the same additions as in the first loop.
    __m256 fadeAfter = fadeBefore;
    for (int32_t i = 0; i < c.frames; ++i) {
        fadeAfter = _mm256_add_ps(fadeAfter, comb.step);
        newAt[1][i] = ringValue8(dw, diffFixed, fadeAfter, newAt[1][i], comb.R);
    }

    const __m256 lastPair = _mm256_unpackhi_ps(wetL, wetR);  // lane 6: left, 7: right of frame j + 7
    return _mm_movehl_ps(_mm_setzero_ps(), _mm256_extractf128_ps(lastPair, 1));
}

// The pre-delay's call into out: readTap and writeLine frame by frame. What it writes depends on
// the input alone, so where no read of the call meets a slot that the call writes at or after
// that read's frame (both read positions at least one and at most ring - frames slots behind
// the writes), the call's writes go into the ring first and both reads follow, each over its
// span of the ring, with the same arithmetic in the same order.
VEXA_AVX2 void preDelayCall(DelayLine& line, DelayTap& tap, const Call& c, float* out) {
    const float step = c.step, R = c.R;  // read once: the ring writes could alias the call's words
    const int32_t frames = c.frames;
    const uint32_t mask = line.mask;
    const auto behind = [&](int32_t r) {
        const uint32_t lag = (static_cast<uint32_t>(line.writeIdx) - static_cast<uint32_t>(r)) & mask;
        return lag >= 1 && lag + static_cast<uint32_t>(frames) <= mask + 1;
    };
    if (frames <= 0 || frames > kCallFrames || !behind(line.readIdx) || !behind(tap.readIdx)) {
        for (int32_t i = 0; i < frames; ++i) {
            out[i] = AM_FxDsp::readTap(line, tap, step);
            AM_FxDsp::writeLine(line, tap, (c.inL[i] + c.inR[i]) * 0.1f, R);
        }
        return;
    }
    // The frame-by-frame form's positions after the call: each masked before its frame's use.
    const auto after = [&](int32_t first) {
        return static_cast<int32_t>((static_cast<uint32_t>(first) + static_cast<uint32_t>(frames) - 1) & mask) + 1;
    };

    alignas(16) float spill[3][kCallFrames];
    float* const w = AM_FxDsp::callSpan(line.buffer, mask, line.writeIdx, frames, spill[0], false);
    {
        float lastIn = line.lastIn, hp = line.hp, energy = tap.energy, fade = tap.fade;
        const float gain = line.gain, ramp = tap.gain - line.gain;
        for (int32_t i = 0; i < frames; ++i) {
            fade += step;  // the fade after this frame's read
            const float v = (c.inL[i] + c.inR[i]) * 0.1f;
            const float h = hp * R + (v - lastIn);
            lastIn = v;
            hp = h;
            w[i] = (gain + ramp * fade) * h;
            energy += h * h;
        }
        line.lastIn = lastIn;
        line.hp = hp;
        tap.energy = energy;
    }
    if (w == spill[0])
        AM_FxDsp::spillOut(line.buffer, mask, line.writeIdx, frames, spill[0]);
    line.writeIdx = after(line.writeIdx);

    const float* const a = AM_FxDsp::callSpan(line.buffer, mask, line.readIdx, frames, spill[1], true);
    const float* const b = AM_FxDsp::callSpan(line.buffer, mask, tap.readIdx, frames, spill[2], true);
    float x1 = line.x1, y1 = line.y1, tx1 = tap.x1, ty1 = tap.y1, fade = tap.fade;
    const float coef = line.coef, tapCoef = tap.coef;
    for (int32_t i = 0; i < frames; ++i) {
        const float yOld = (a[i] - y1) * coef + x1;
        x1 = a[i];
        y1 = yOld;
        ty1 = (b[i] - ty1) * tapCoef + tx1;
        tx1 = b[i];
        out[i] = yOld + (ty1 - yOld) * fade;
        fade += step;
    }
    line.x1 = x1;
    line.y1 = y1;
    tap.x1 = tx1;
    tap.y1 = ty1;
    tap.fade = fade;
    line.readIdx = after(line.readIdx);
    tap.readIdx = after(tap.readIdx);
}

// The frame loop of the eight-lane routine; with WholeCall the rings are read before it and
// written after it (see AM_VRevLanes::readsAheadOfWrites8), otherwise slot by slot in each frame.
template <bool Ring, Pan Sums, bool WholeCall>
VEXA_AVX2 void combFrames8(CombSetUp& u, Lanes8& combs, Lanes8& diffusers) {
    const Call& c = u.call;
    AM_VRev::ReplicaState& s = *c.state;
    float* const memory = u.memory;
    const Fixed8 combFixed = fixedOf8(combs), diffFixed = fixedOf8(diffusers);

    // The whole call's ring samples, frame by frame (combs, then diffusers), which give way to
    // what the call writes (see wholeCallFrames8).
    [[maybe_unused]] alignas(32) __m256 oldAt[2][WholeCall ? kCallFrames : 1];
    [[maybe_unused]] alignas(32) __m256 newAt[2][WholeCall ? kCallFrames : 1];
    if constexpr (WholeCall) {
        readCall8(memory, combs, combs.readIdx, c.frames, oldAt[0]);
        readCall8(memory, combs, combs.tapReadIdx, c.frames, newAt[0]);
        readCall8(memory, diffusers, diffusers.readIdx, c.frames, oldAt[1]);
        readCall8(memory, diffusers, diffusers.tapReadIdx, c.frames, newAt[1]);
    }

    const CombStep8<Ring> comb(u);
    const __m128 fv = _mm_set1_ps(u.f);
    const __m128 emix = _mm_set1_ps(u.emix), dry = _mm_set1_ps(u.dry), wet = _mm_set1_ps(u.wet);
    // Line by line: (L k, R k, L k+1, R k+1) for k = 0, 2 in the low halves, 4, 6 in the high.
    const __m256 pairWeightLo =
        _mm256_setr_ps(kScalarLeft[0], 1.0f - kScalarLeft[0], kScalarLeft[1], 1.0f - kScalarLeft[1], kScalarLeft[4],
                       1.0f - kScalarLeft[4], kScalarLeft[5], 1.0f - kScalarLeft[5]);
    const __m256 pairWeightHi =
        _mm256_setr_ps(kScalarLeft[2], 1.0f - kScalarLeft[2], kScalarLeft[3], 1.0f - kScalarLeft[3], kScalarLeft[6],
                       1.0f - kScalarLeft[6], kScalarLeft[7], 1.0f - kScalarLeft[7]);
    const __m256 wA = _mm256_set_m128(_mm_loadu_ps(kPairA), _mm_loadu_ps(kPairA));
    const __m256 wB = _mm256_set_m128(_mm_loadu_ps(kPairB), _mm_loadu_ps(kPairB));
    Work8 cw = workOf(combs), dw = workOf(diffusers);
    __m256 st = _mm256_loadu_ps(s.states);
    __m256 fade = _mm256_set1_ps(combs.fade[0]);
    [[maybe_unused]] __m256i frame = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    __m128 wetLR = _mm_setzero_ps();

    // The pre-delay depends on the input alone: its whole call first, in its own loops (which
    // read its words once, so that they work on the state's line and tap as they are).
    float preOut[kCallFrames];
    preDelayCall(s.pre, u.preTap, c, preOut);

    if constexpr (WholeCall)
        wetLR = wholeCallFrames8<Ring, Sums>(u, cw, dw, combFixed, diffFixed, oldAt, newAt, preOut, st, fade);
    for (int32_t i = 0; i < (WholeCall ? 0 : c.frames); ++i) {
        const float inL = c.inL[i], inR = c.inR[i];
        // dv: D16 .. D23
        const __m256 cv = readTaps8(cw, combFixed, ringRead8(memory, combFixed.readIdx, frame, combFixed),
                                    ringRead8(memory, combFixed.tapReadIdx, frame, combFixed), fade);
        const __m256 dv = readTaps8(dw, diffFixed, ringRead8(memory, diffFixed.readIdx, frame, diffFixed),
                                    ringRead8(memory, diffFixed.tapReadIdx, frame, diffFixed), fade);
        fade = _mm256_add_ps(fade, comb.step);
        comb.feed(st, cv, preOut[i]);
        const __m256 combOut = ringValue8(cw, combFixed, fade, st, comb.R);

        __m128 sums;
        if constexpr (Sums == Pan::kLineByLine) {
            const __m256 lo = _mm256_mul_ps(_mm256_unpacklo_ps(cv, cv), pairWeightLo);  // lines 0 1 | 4 5
            const __m256 hi = _mm256_mul_ps(_mm256_unpackhi_ps(cv, cv), pairWeightHi);  // lines 2 3 | 6 7
            sums = sumLineByLine({_mm256_castps256_ps128(lo), _mm256_castps256_ps128(hi), _mm256_extractf128_ps(lo, 1),
                                  _mm256_extractf128_ps(hi, 1)});
        } else {
            // Lanes 0..3: combs 4..7 by A plus 0..3 by B (left); 4..7: 0..3 by A plus 4..7 by B.
            const __m256 swapped = _mm256_permute2f128_ps(cv, cv, 0x01);
            const __m256 v = _mm256_add_ps(_mm256_mul_ps(swapped, wA), _mm256_mul_ps(cv, wB));
            sums = sumPairs(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        }
        const Diffused d = diffuseFrame(_mm256_castps256_ps128(dv), _mm256_extractf128_ps(dv, 1), sums, fv, emix);
        const __m256 diffOut = ringValue8(dw, diffFixed, fade, _mm256_set_m128(d.writeB, d.writeA), comb.R);
        ringWrite8(memory, combFixed, frame, combOut);
        ringWrite8(memory, diffFixed, frame, diffOut);
        frame = _mm256_add_epi32(frame, one);
        wetLR = d.wet;
        writeOutput(c, i, inL, inR, dry, wet, wetLR);
    }
    if constexpr (WholeCall) {
        writeCall8(memory, combs, c.frames, newAt[0]);
        writeCall8(memory, diffusers, c.frames, newAt[1]);
    }

    keepWork(combs, cw);
    keepWork(diffusers, dw);
    // The block's end in lanes where it can be (see finishLines8), else line by line.
    // The lines' words after the set-up are in the state's lanes.
    bool combsDone = false, diffusersDone = false;
    if (c.frames > 0) {
        finishLanes8(combs, combFixed, c.frames, fade);
        finishLanes8(diffusers, diffFixed, c.frames, fade);
        combsDone = AM_VRevLanes::finishLines8(combs, s.lanes[0], c.step);
        diffusersDone = AM_VRevLanes::finishLines8(diffusers, s.lanes[1], c.step);
    }
    if (!combsDone)
        AM_VRevLanes::unpackLines8(s.lanes[0], combs, s.lines, makeTaps(u), 0);
    if (!diffusersDone)
        AM_VRevLanes::unpackLines8(s.lanes[1], diffusers, s.lines, makeTaps(u), 16);
    // A group ended line by line leaves its lanes behind, and the records take the words of
    // the group ended in lanes; while both are, the records wait for a reader (settleLines).
    if (!combsDone || !diffusersDone) {
        if (combsDone)
            AM_VRevLanes::writeLines8(s.lanes[0], s.lines, 0);
        if (diffusersDone)
            AM_VRevLanes::writeLines8(s.lanes[1], s.lines, 16);
        s.lanesHold = 0;
    }
    _mm256_storeu_ps(s.states, st);
    alignas(16) float wetOut[4];
    _mm_store_ps(wetOut, wetLR);
    finishCombs(u, wetOut[0], wetOut[1], combsDone, diffusersDone);
}

template <bool Ring, Pan Sums>
VEXA_AVX2 void runCombLanesAVX2(CombSetUp& u) {
    Lanes8& combs = u.lanes[0];
    Lanes8& diffusers = u.lanes[1];
    if (AM_VRevLanes::readsAheadOfWrites8(combs, u.call.frames) &&
        AM_VRevLanes::readsAheadOfWrites8(diffusers, u.call.frames))
        combFrames8<Ring, Sums, true>(u, combs, diffusers);
    else
        combFrames8<Ring, Sums, false>(u, combs, diffusers);
}

template <bool Ring>
void renderCombsLanes(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo) {
    runCombs(firstTick, tickCount, record, hostInfo, "myData->WaveTables is NULL", [](CombSetUp& u) { runCombLanes<Ring, Pan::kLineByLine>(u); });
}

}  // namespace

void AM_VRev::renderReverb(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo) {
    renderCombsLanes<false>(firstTick, tickCount, record, hostInfo);
}

void AM_VRev::renderMetalVerb(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                              AM_HostInfo* hostInfo) {
    renderCombsLanes<true>(firstTick, tickCount, record, hostInfo);
}

void AM_VRevRender::renderReverbReference(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                          AM_HostInfo* hostInfo) {
    renderCombsScalar<false>(firstTick, tickCount, record, hostInfo);
}

void AM_VRev::renderReverbAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                               AM_HostInfo* hostInfo) {
    runCombs(firstTick, tickCount, record, hostInfo, nullptr, [](CombSetUp& u) { runCombLanesAVX2<false, Pan::kPairs>(u); },
             AM_FxDsp::Encoding::kAVX, true);
}

void AM_VRev::renderMetalVerbAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                  AM_HostInfo* hostInfo) {
    runCombs(firstTick, tickCount, record, hostInfo, "myData->WaveTables is NULL", [](CombSetUp& u) { runCombLanesAVX2<true, Pan::kLineByLine>(u); },
             AM_FxDsp::Encoding::kAVX, true);
}

void AM_VRevRender::renderReverbSSE2Reference(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                              AM_HostInfo* hostInfo) {
    renderCombsScalar<false, Pan::kPairs>(firstTick, tickCount, record, hostInfo);
}

void AM_VRevRender::renderMetalVerbReference(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                             AM_HostInfo* hostInfo) {
    renderCombsScalar<true>(firstTick, tickCount, record, hostInfo);
}

void AM_VRev::renderReverbSSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                               AM_HostInfo* hostInfo) {
    runCombs(firstTick, tickCount, record, hostInfo, nullptr, [](CombSetUp& u) { runCombLanes<false, Pan::kPairs>(u); });
}
