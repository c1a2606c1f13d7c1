#include "effects/chorus/AM_VChorus.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>

#include "effects/chorus/AM_FxCallIO.h"
#include "effects/dsp/AM_FxDspLanes.h"
#include "engine/manager/AM_HostInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/AM_GateEvents.h"

namespace {

using namespace AM_FxDsp;
using namespace AM_FxCall;
using ReplicaState = AM_VChorus::ReplicaState;
using Params = AM_VChorus::Params;

static_assert(sizeof(Params) == 68, "the shared state is 17 words");

using Row = AM_ParamRow;

constexpr Row kRows[AM_VChorus::kParameterCount] = {
    {"Mode", "Mode", 0, 0, 2, 0, 0x20},
    {"Cent", "Center", 1, 0, 100, 20, 0xf},
    {"Sped", "Speed", 1, 0, 100, 50, 0xf},
    {"PhOff", "Stereo", 1, 0, 100, 50, 0xf},
    {"Dpth", "Depth", 1, 0, 100, 50, 0xf},
    {"FeeB", "Feedback", 1, -100, 100, 0, 0xf},
    {"Mix", "Mix", 1, 0, 100, 50, 0xf},
    {"LCut", "LowCut Freq", 1, 0, 100, 0, 0xf},
    {"HCut", "HiCut Freq", 1, 0, 100, 100, 0xf},
    {"Quad", "Quad", 1, 0, 100, 0, 0xf},
    {"Qphs", "QuadPhase", 1, 0, 100, 25, 0xf},
    {"Leq", "Low Boost dB", 1, -12, 12, 0, 0xf},
    {"Heq", "High Boost dB", 1, -12, 12, 0, 0xf},
    {"Plot", "Mag-Phase Plot", 260, 0, 672, 1, 0x400},
    {"Q1", "Q1", 1, 0, 100, 0, 0x1000000},
    {"Q2", "Q2", 1, 0, 100, 0, 0x1000000},
    {"EQon", "EQ", 0, 0, 1, 1, 0},
};

// Word of Params for each parameter; -1: no storage.
constexpr int32_t kParameterWord[AM_VChorus::kParameterCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, 13, 14, 15};

const AM_ValueName kModeNames[3] = {"Chorus", "Phorus", "Phaser"};

const std::array<ParamInfo, AM_VChorus::kParameterCount>& parameterTable() {
    static const std::array<ParamInfo, AM_VChorus::kParameterCount> table = AM_makeParamTable(kRows);
    return table;
}

// Into [0, 1): the LFO phase and the triangle phases stay in range whatever the parameters.
inline float wrap01(float x) {
    float w = x - std::floor(x);
    return (w >= 0.0f && w < 1.0f) ? w : 0.0f;
}

inline float triangle(float p) { return std::fabs(2.0f * p - 1.0f); }

// Two stereo biquads side by side in SSE2 lanes (first.L, first.R, second.L, second.R), for the
// two pairs of the EQ that filter the same input, or one stereo biquad twice over. Computes what
// filterBiquad computes for each lane; the coefficient steps are zero in this module, so they
// are left out.
struct BiquadPair {
    __m128 b0, b1, b2, a1, a2, s1, s2;
};

BiquadPair packPair(const Biquad& p, const Biquad& q) {
    return {_mm_setr_ps(p.b0, p.b0, q.b0, q.b0), _mm_setr_ps(p.b1, p.b1, q.b1, q.b1),
            _mm_setr_ps(p.b2, p.b2, q.b2, q.b2), _mm_setr_ps(p.a1, p.a1, q.a1, q.a1),
            _mm_setr_ps(p.a2, p.a2, q.a2, q.a2), _mm_setr_ps(p.s1L, p.s1R, q.s1L, q.s1R),
            _mm_setr_ps(p.s2L, p.s2R, q.s2L, q.s2R)};
}

void unpackPair(const BiquadPair& v, Biquad& p, Biquad& q) {
    alignas(16) float s1[4], s2[4];
    _mm_store_ps(s1, v.s1);
    _mm_store_ps(s2, v.s2);
    p.s1L = s1[0], p.s1R = s1[1], q.s1L = s1[2], q.s1R = s1[3];
    p.s2L = s2[0], p.s2R = s2[1], q.s2L = s2[2], q.s2R = s2[3];
}

inline __m128 filterPair(BiquadPair& f, __m128 x) {
    const __m128 y = _mm_add_ps(_mm_mul_ps(f.b0, x), _mm_mul_ps(f.s1, _mm_set1_ps(0.99999f)));
    f.s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(f.b1, x), _mm_mul_ps(f.a1, y)), f.s2);
    f.s2 = _mm_sub_ps(_mm_mul_ps(f.b2, x), _mm_mul_ps(f.a2, y));
    return y;
}

// kAVX: the SSE2 routine compiled in AVX (VEX) encoding (see the AVX routines below).
template <int32_t kMode, bool kSSE2, bool kAVX = false>
[[gnu::always_inline]] inline void render(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                          AM_HostInfo* h) {
    Channels io;
    if (!channelsOf(firstTick, tickCount, record, h, io))
        return;
    ReplicaState& st = *reinterpret_cast<ReplicaState*>(record->state);
    const Params& P = *reinterpret_cast<const Params*>(record->shared);

    float* memory = loadMemory(st.memory);
    if (memory == nullptr) {
        // Before the first prepare only; said once, since this runs on the audio thread.
        if (loadWord(st.missingReported) == 0) {
            AM_STD::logString("myData->WaveTables is NULL");
            storeWord(st.missingReported, 1);
        }
        return;
    }

    const int32_t ticks = *tickCount;
    const float T = h->samplePeriod;
    const float rate = h->sampleRate;
    // The LFO runs on through silence; a start of the host's transport starts it over.
    if (st.transportStartsSeen != h->transportStarts) {
        st.transportStartsSeen = h->transportStarts;
        st.lfoPhase = 0.0f;
    }
    const float phase = wrap01(st.lfoPhase + (P.Sped * 0.01f * 16.0f + 1.6f) * static_cast<float>(ticks) * T);
    st.lfoPhase = phase;

    if (loadWord(st.silenceCount) > P.sleepThreshold) {
        if (inputSilent(io)) {
            zeroOutput(io);
            return;
        }
        storeWord(st.silenceCount, 0);
    }
    const int reset = takeReset(st.resetRequest);

    // Feedback beyond 100 % would let the phaser's loop grow without end.
    const float g = std::min(std::max(P.FeeB * 0.01f, -1.0f), 1.0f);
    const float d = P.Dpth * 0.01f, m = P.Mix * 0.01f, q = P.Quad * 0.01f;
    const float o = P.PhOff * 0.005f;
    const float step = 1.0f / static_cast<float>(io.frames);
    const float t0 = triangle(wrap01(phase + o));
    const float t1 = triangle(wrap01(phase - o));

    DelayTap taps[AM_VChorus::kLineCount];
    // The SSE2 routines run the four voices side by side, one per lane.
    [[maybe_unused]] DelayLanes4 lanes;
    float a0 = 0, a1 = 0;  // the phaser's allpass coefficients, left and right
    if constexpr (kMode == AM_VChorus::kPhaser) {
        const float c = 60.0f + 0.8f * P.Cent;
        const float r = std::min(c - 20.0f, 155.0f - c) * d;
        const float pitch[2] = {c + r * t0, c + r * t1};
        float coef[2];
        for (int k = 0; k < 2; ++k) {
            const float w = 2.0f * 3.1415927f * pitchToHz(pitch[k]) * T;
            coef[k] = static_cast<float>(std::tan(static_cast<double>(std::min(w, 0.999f))) - 1.0);
            setDelayFromPitch(st.lines[k], taps[k], P.Qphs * 0.02f + 0.5f, pitch[k], rate, reset);
        }
        a0 = coef[0];
        a1 = coef[1];
        if (reset != 0)
            std::fill(std::begin(st.phaser), std::end(st.phaser), 0.0f);
        st.lanesHold = 0;
    } else {
        const float base = 2.0f + 8.0f * P.Cent * 0.01f;
        const float swing = base * d * 0.8f;
        const float u = P.Qphs * 0.005f;
        const float t[4] = {t0, t1, triangle(wrap01(t0 + u)), triangle(wrap01(t1 - u))};
        float ms[AM_VChorus::kLineCount];
        for (int k = 0; k < AM_VChorus::kLineCount; ++k)
            ms[k] = base + swing * t[k];
        if (kSSE2 && reset == 0 && st.lanesHold != 0) {
            // The lines' words are in the state side by side already.
            setLinesFromTime4(st.laneWords, lanes, 1.0f, ms, rate);
        } else {
            setDelaysFromTime(st.lines, taps, AM_VChorus::kLineCount, 1.0f, ms, rate, reset,
                              kAVX ? Encoding::kAVX : Encoding::kSSE2);
            if constexpr (kSSE2) {
                for (int k = 0; k < AM_VChorus::kLineCount; ++k)
                    packLane(lanes, st.lines[k], taps[k], k);
                packLines4(st.laneWords, st.lines);
            }
            st.lanesHold = kSSE2 ? 1 : 0;
        }
    }

    Biquad* const eq[6] = {&st.lowCut, &st.lowBoost, &st.highCut, &st.highBoost, &st.quadLowPass1, &st.quadLowPass2};
    if (P.EQon != 0) {
        const float in[6] = {P.LCut, P.HCut, P.Mix, P.Leq, P.Heq, T};
        if (reset == 0 && st.eqMade != 0 && std::memcmp(in, st.eqMadeFrom, sizeof in) == 0) {
            // What the makers would end with on the coefficients they would make again: the
            // coefficients are still those committed (finite, no steps, which no frame loop
            // changes), so what commitBiquad would still do is flush the filters' states.
            static_assert(offsetof(Biquad, s2L) == 4 && offsetof(Biquad, s1R) == 8 && offsetof(Biquad, s2R) == 12);
            for (Biquad* bq : eq)
                _mm_storeu_ps(&bq->s1L, flushDenormals4(_mm_loadu_ps(&bq->s1L)));
        } else {
            const float lCut = in[0], hCut = in[1], mix = in[2], leq = in[3], heq = in[4];
            makeLowShelf(lCut + 24.8f, 0.16f, -24.0f, st.lowCut, T, reset);
            makeHighShelf(hCut + 50.0f, 0.16f, -24.0f, st.highCut, T, reset);
            const float boost = std::min(6.0f, mix * 0.12f);
            makeLowShelf(lCut + 38.0f, 0.375f, leq + boost, st.lowBoost, T, reset);
            makeHighShelf(hCut + 36.8f, 0.375f, heq + boost, st.highBoost, T, reset);
            const float lowPass = std::min(hCut + 38.0f, 130.0f);
            makeLowPass(lowPass, 0.71f, 0.0f, st.quadLowPass1, T, reset);
            makeLowPass(lowPass, 0.71f, 0.0f, st.quadLowPass2, T, reset);
            std::memcpy(st.eqMadeFrom, in, sizeof in);
            st.eqMade = 1;
        }
    } else {
        for (Biquad* bq : eq)
            setPassThrough(*bq);
        st.eqMade = 0;
    }

    if (reset != 0)
        std::fill(std::begin(st.outputHP), std::end(st.outputHP), 0.0f);

    // The scalar frame loop works on local copies: the compiler then knows that the ring writes
    // cannot touch the filter and line words, and keeps them in registers. The SSE2 loop works on
    // lanes and filter pairs made from the state and handed back to it.
    constexpr int kUsed = kMode == AM_VChorus::kPhaser ? 2 : 4;
    [[maybe_unused]] DelayLine L[kUsed];
    [[maybe_unused]] Biquad A, B, C, D, E, F;
    if constexpr (!kSSE2) {
        for (int k = 0; k < kUsed; ++k)
            L[k] = st.lines[k];
        A = st.lowCut, B = st.lowBoost, C = st.highCut, D = st.highBoost, E = st.quadLowPass1, F = st.quadLowPass2;
    }
    float hpInL = st.outputHP[0], hpOutL = st.outputHP[1], hpInR = st.outputHP[2], hpOutR = st.outputHP[3];
    const float R = static_cast<float>(1.0 - 126.0 * static_cast<double>(T));
    const float R2 = 1.0f - 126.0f * T;

    // The phaser's words: only the phaser reads or writes them. Every phaser call ends with them
    // flushed, so the other modes, which leave them alone, find them flushed too.
    float ph[32];
    if constexpr (kMode == AM_VChorus::kPhaser)
        std::copy(std::begin(st.phaser), std::end(st.phaser), ph);

    [[maybe_unused]] const __m128 stepV = _mm_set1_ps(step), gV = _mm_set1_ps(g), RV = _mm_set1_ps(R);
    [[maybe_unused]] BiquadPair AB, CD, EE, FF;  // EE, FF: the quad low-passes, twice each
    [[maybe_unused]] DelayFixed4 fixed;
    [[maybe_unused]] DelayWork4 work;
    [[maybe_unused]] __m128 fade = _mm_set1_ps(taps[0].fade);
    [[maybe_unused]] __m128i frame = _mm_setzero_si128();
    // Lines whose reads all lie ahead of the call's writes are read and written a whole call at
    // a time (see readsAheadOfWrites); the frame loop does the same arithmetic either way.
    [[maybe_unused]] WholeCall4<kSSE2 ? kCallFrames : 1> whole;
    if constexpr (kSSE2) {
        if constexpr (kMode == AM_VChorus::kPhaser)
            for (int k = 0; k < kUsed; ++k)
                packLane(lanes, st.lines[k], taps[k], k);
        if constexpr (kMode != AM_VChorus::kPhaser) {
            fixed = fixedOf(lanes, memory);
            work = workOf(lanes);
            whole.begin(lanes, io.frames);
        }
        AB = packPair(st.lowCut, st.lowBoost);
        CD = packPair(st.highCut, st.highBoost);
        EE = packPair(st.quadLowPass1, st.quadLowPass1);
        FF = packPair(st.quadLowPass2, st.quadLowPass2);
    }
    float outL = 0, outR = 0;
    // The SSE2 routines' output high-pass and mix, left and right in lanes 0 and 1.
    [[maybe_unused]] __m128 hpInV = _mm_setr_ps(hpInL, hpInR, 0, 0), hpOutV = _mm_setr_ps(hpOutL, hpOutR, 0, 0);
    [[maybe_unused]] const __m128 mV = _mm_set1_ps(m), qV = _mm_set1_ps(q), R2V = _mm_set1_ps(R2);

    // The frame loop, compiled once for each form of the rings' reads and writes, so that no
    // frame tests which form the call takes.
    auto frameLoop = [&](auto wholeCall) __attribute__((always_inline)) {
        for (int32_t i = 0; i < io.frames; ++i) {
            const float xL = io.inL[i], xR = io.inR[i];
            float wL = xL, wR = xR, dL = xL, dR = xR;
            [[maybe_unused]] __m128 wdV;  // wL wR dL dR
            if constexpr (kSSE2) {
                // Low cut and low boost on the input, then high cut and high boost on their outputs.
                alignas(16) float wd[4];
                wdV = filterPair(CD, filterPair(AB, _mm_setr_ps(xL, xR, xL, xR)));
                _mm_store_ps(wd, wdV);
                wL = wd[0], wR = wd[1], dL = wd[2], dR = wd[3];
            } else {
                filterBiquad(A, wL, wR);
                filterBiquad(C, wL, wR);
                filterBiquad(B, dL, dR);
                filterBiquad(D, dL, dR);
            }

            float mL, mR;
            if constexpr (kMode == AM_VChorus::kPhaser) {
                const float o0 = readTap(L[0], taps[0], step);
                const float o1 = readTap(L[1], taps[1], step);
                // ph: left stages' (x1, y1) at 0..7, right stages' at 8..15, previous outputs at 16, 17.
                float u = wL + g * ph[16];
                for (int s = 0; s < 4; ++s) {
                    const float y = ph[2 * s] + (u - ph[2 * s + 1]) * a0;
                    ph[2 * s] = u;
                    ph[2 * s + 1] = y;
                    u = y;
                }
                const float yL = u;
                u = wR + g * ph[17];
                for (int s = 0; s < 4; ++s) {
                    const float y = ph[8 + 2 * s] + (u - ph[8 + 2 * s + 1]) * a1;
                    ph[8 + 2 * s] = u;
                    ph[8 + 2 * s + 1] = y;
                    u = y;
                }
                const float yR = u;
                ph[16] = yL;
                ph[17] = yR;
                writeLine(L[0], taps[0], yL, R);
                writeLine(L[1], taps[1], yR, R);
                mL = dL + m * (yL - dL - q * o1);
                mR = dR + m * (yR - dR - q * o0);
            } else {
                alignas(16) float o[4], s[4];
                float qL, qR;
                [[maybe_unused]] __m128 ov, qv;
                if constexpr (kSSE2) {
                    if constexpr (decltype(wholeCall)::value)
                        ov = readTaps4(work, fixed, whole.oldAt[i], whole.newAt[i], fade);
                    else
                        ov = readTaps4(work, fixed, memory, frame, fade);
                    fade = _mm_add_ps(fade, stepV);
                    _mm_store_ps(o, ov);
                    // The quad pair through both low-passes, left and right in lanes 0 and 1 (and
                    // again in 2 and 3).
                    qv = filterPair(FF, filterPair(EE, _mm_shuffle_ps(ov, ov, _MM_SHUFFLE(3, 2, 3, 2))));
                    qL = _mm_cvtss_f32(qv);
                    qR = _mm_cvtss_f32(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(1, 1, 1, 1)));
                } else {
                    for (int k = 0; k < 4; ++k)
                        o[k] = readTap(L[k], taps[k], step);
                    qL = o[2];
                    qR = o[3];
                    filterBiquad(E, qL, qR);
                    filterBiquad(F, qL, qR);
                }
                float eL, eR;
                if constexpr (kSSE2) {
                    const __m128 feed = _mm_movelh_ps(wdV, wdV);  // wL wR wL wR
                    const __m128 back = _mm_mul_ps(gV, _mm_shuffle_ps(ov, qv, _MM_SHUFFLE(1, 0, 1, 0)));
                    const __m128 sV = kMode == AM_VChorus::kPhorus ? _mm_sub_ps(feed, back) : _mm_add_ps(feed, back);
                    if constexpr (decltype(wholeCall)::value) {
                        whole.written[i] = ringValues4(work, fixed, fade, sV, RV);
                    } else {
                        writeLines4(work, fixed, memory, frame, fade, sV, RV);
                        frame = _mm_add_epi32(frame, _mm_set1_epi32(1));
                    }
                    // What the scalar routine works out below, in lanes 0 (left) and 1 (right), in its
                    // order: e, the mix with the dry pair, then the output high-pass.
                    const __m128 qRL = _mm_shuffle_ps(qv, qv, _MM_SHUFFLE(0, 0, 0, 1));  // qR qL
                    __m128 e;
                    if constexpr (kMode == AM_VChorus::kPhorus) {
                        const __m128 sRL = _mm_shuffle_ps(sV, sV, _MM_SHUFFLE(0, 0, 2, 3));  // s3 s2
                        e = _mm_sub_ps(_mm_add_ps(ov, _mm_mul_ps(gV, sV)),
                                       _mm_mul_ps(qV, _mm_add_ps(qRL, _mm_mul_ps(gV, sRL))));
                    } else {
                        e = _mm_sub_ps(ov, _mm_mul_ps(qV, qRL));
                    }
                    const __m128 dry = _mm_movehl_ps(wdV, wdV);  // dL dR
                    const __m128 mix = _mm_add_ps(dry, _mm_mul_ps(mV, _mm_sub_ps(e, dry)));
                    const __m128 out = _mm_add_ps(_mm_mul_ps(R2V, hpOutV), _mm_sub_ps(mix, hpInV));
                    hpInV = mix;
                    hpOutV = out;
                    io.outL[i] = _mm_cvtss_f32(out);
                    io.outR[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
                    continue;
                } else if constexpr (kMode == AM_VChorus::kPhorus) {
                    s[0] = wL - g * o[0];
                    s[1] = wR - g * o[1];
                    s[2] = wL - g * qL;
                    s[3] = wR - g * qR;
                } else {
                    s[0] = wL + g * o[0];
                    s[1] = wR + g * o[1];
                    s[2] = wL + g * qL;
                    s[3] = wR + g * qR;
                }
                if constexpr (kMode == AM_VChorus::kPhorus) {
                    eL = (o[0] + g * s[0]) - q * (qR + g * s[3]);
                    eR = (o[1] + g * s[1]) - q * (qL + g * s[2]);
                } else {
                    eL = o[0] - q * qR;
                    eR = o[1] - q * qL;
                }
                if constexpr (!kSSE2)
                    for (int k = 0; k < 4; ++k)
                        writeLine(L[k], taps[k], s[k], R);
                mL = dL + m * (eL - dL);
                mR = dR + m * (eR - dR);
            }

            outL = R2 * hpOutL + (mL - hpInL);
            outR = R2 * hpOutR + (mR - hpInR);
            hpInL = mL;
            hpInR = mR;
            hpOutL = outL;
            hpOutR = outR;
            io.outL[i] = outL;
            io.outR[i] = outR;
        }
    };
    if constexpr (kSSE2 && kMode != AM_VChorus::kPhaser) {
        if (whole.on)
            frameLoop(std::true_type{});
        else
            frameLoop(std::false_type{});
    } else {
        frameLoop(std::false_type{});
    }
    if constexpr (kSSE2 && kMode != AM_VChorus::kPhaser) {
        alignas(16) float in[4], out[4];
        _mm_store_ps(in, hpInV);
        _mm_store_ps(out, hpOutV);
        hpInL = in[0], hpInR = in[1], hpOutL = out[0], hpOutR = out[1];
        if (io.frames > 0)
            outL = hpOutL, outR = hpOutR;
    }

    if (std::fabs(outL) + std::fabs(outR) < 0.00001f)
        storeWord(st.silenceCount, loadWord(st.silenceCount) + 1);
    else
        storeWord(st.silenceCount, 0);

    // The SSE2 routines end the block of their lines in lanes where they can (finishLines4: the
    // lines as the set-up left them in st.lines, the words of the frame loop from the lanes).
    bool linesFinished = false;
    if constexpr (kSSE2) {
        whole.end(lanes, io.frames);
        if constexpr (kMode != AM_VChorus::kPhaser)
            keepWork(lanes, work);
        if (kMode != AM_VChorus::kPhaser && io.frames > 0) {
            finishLanes(lanes, fixed, io.frames, fade);
            linesFinished = finishLines4(lanes, st.laneWords, st.lines, step);
        }
        if (kMode != AM_VChorus::kPhaser && !linesFinished) {
            // The lines' words after the set-up are in the state's lanes.
            unpackLines4(st.laneWords, lanes, st.lines, taps);
            st.lanesHold = 0;
        }
        for (int k = 0; k < kUsed && !linesFinished; ++k) {
            if (kMode == AM_VChorus::kPhaser)
                unpackLane(lanes, st.lines[k], taps[k], k);
            finishDelayBlock(st.lines[k], taps[k], step);
        }
        unpackPair(AB, st.lowCut, st.lowBoost);
        unpackPair(CD, st.highCut, st.highBoost);
        unpackPair(EE, st.quadLowPass1, st.quadLowPass1);
        unpackPair(FF, st.quadLowPass2, st.quadLowPass2);
    } else {
        for (int k = 0; k < kUsed; ++k) {
            finishDelayBlock(L[k], taps[k], step);
            st.lines[k] = L[k];
        }
        st.lowCut = A;
        st.lowBoost = B;
        st.highCut = C;
        st.highBoost = D;
        st.quadLowPass1 = E;
        st.quadLowPass2 = F;
    }
    if constexpr (kMode == AM_VChorus::kPhaser)
        for (int k = 0; k < 32; ++k)
            st.phaser[k] = flushDenormal(ph[k]);
    st.outputHP[0] = flushDenormal(hpInL);
    st.outputHP[1] = flushDenormal(hpOutL);
    st.outputHP[2] = flushDenormal(hpInR);
    st.outputHP[3] = flushDenormal(hpOutR);
}

// The SSE2 routines' operations in AVX (VEX) encoding, which needs fewer instructions for them:
// the same samples, on processors with AVX.
__attribute__((target("avx"))) void renderChorusVex(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<AM_VChorus::kChorus, true, true>(p, q, r, h);
}
__attribute__((target("avx"))) void renderPhorusVex(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<AM_VChorus::kPhorus, true, true>(p, q, r, h);
}

}  // namespace

AM_VChorus::AM_VChorus(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name) {
    categoryMask_ |= AM_Kind::kHasActiveParameter | AM_Kind::kAudioModulator;
    parameterCount_ = kParameterCount;
    requiredChannels_ = 1;
}

AM_VChorus::~AM_VChorus() {
    for (float*& block : memory_)
        if (block != nullptr) {
            AM_FREE(block);
            block = nullptr;
        }
}

const ParamInfo* AM_VChorus::getParameterInfo(int32_t index) {
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    return &parameterTable()[static_cast<size_t>(index)];
}

int32_t AM_VChorus::getValueStrings(int32_t index, const AM_ValueName** names) {
    if (index != 0)
        return 0;
    if (names != nullptr)
        *names = kModeNames;
    return 3;
}

void* AM_VChorus::getParameterPointer(int32_t index) {
    if (index < 0 || index >= kParameterCount || sharedState_ == nullptr || kParameterWord[index] < 0)
        return nullptr;
    return reinterpret_cast<int32_t*>(sharedState_) + kParameterWord[index];
}

void* AM_VChorus::getParameterData(int32_t) { return nullptr; }

AM_VChorus::ReplicaState* AM_VChorus::replica(int32_t k) const {
    if (voiceState_ == nullptr || k < 0 || k >= replicaTotal())
        return nullptr;
    return reinterpret_cast<ReplicaState*>(voiceState_ + static_cast<ptrdiff_t>(k) * (replicaStride_ & ~3));
}

AM_ProcessCallback AM_VChorus::getProcessCallback(AM_HostInfo* hostInfo) {
    prepare();
    const bool sse2 = hostInfo != nullptr && hostInfo->processorLevel >= 3;
    const bool avx = sse2 && AM_Platform::cpuFeatures().avx;
    switch (params() != nullptr ? params()->Mode : 0) {
        case kPhorus:
            return avx ? &renderPhorusAVX : sse2 ? &renderPhorusSSE2 : &renderPhorus;
        case kPhaser:
            return &renderPhaser;
        default:
            return avx ? &renderChorusAVX : sse2 ? &renderChorusSSE2 : &renderChorus;
    }
}

void AM_VChorus::prepare() {
    prepareReplicaRings<kLineCount, kRingFloats>(replicaTotal(), [this](int32_t k) { return replica(k); }, memory_);
}

void AM_VChorus::stateReady(AM_HostInfo*) {
    if (Params* p = params())
        p->sleepThreshold = kSleepCalls;
    for (int32_t k = 0; k < replicaTotal(); ++k)
        if (ReplicaState* s = replica(k)) {
            s->resetRequest = 0;
            s->lfoPhase = 0;
            s->memory = nullptr;
            s->eqMade = 0;
            s->lanesHold = 0;
        }
}

void AM_VChorus::processEvent(AM_VoiceSlot* voice, int32_t* gateType, float*, float*, AM_HostInfo*) {
    if (gateType == nullptr || *gateType != AM_GateType::kOn)
        return;
    if (ReplicaState* s = replica(AM_gateVoiceIndex(voice)))
        requestReset(s->resetRequest);
}

void AM_VChorus::renderChorus(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kChorus, false>(p, q, r, h);
}
void AM_VChorus::renderPhorus(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kPhorus, false>(p, q, r, h);
}
void AM_VChorus::renderPhaser(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kPhaser, false>(p, q, r, h);
}
void AM_VChorus::renderChorusSSE2(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kChorus, true>(p, q, r, h);
}
void AM_VChorus::renderPhorusSSE2(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kPhorus, true>(p, q, r, h);
}
void AM_VChorus::renderChorusAVX(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderChorusVex(p, q, r, h);
}
void AM_VChorus::renderPhorusAVX(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderPhorusVex(p, q, r, h);
}
