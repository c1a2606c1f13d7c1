#include "effects/delay/AM_VDelay.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <numbers>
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
using ReplicaState = AM_VDelay::ReplicaState;
using Params = AM_VDelay::Params;

static_assert(sizeof(Params) == 80, "the shared state is 20 words");

using Row = AM_ParamRow;

constexpr Row kRows[AM_VDelay::kParameterCount] = {
    {"Mode", "Mode", 0, 0, 3, 0, 0x20},
    {"Mix", "Mix", 1, 0, 100, 0, 0xf},
    {"FB", "Feedback", 1, 0, 100, 10, 0xf},
    {"CB", "X-back", 1, 0, 100, 25, 0xf},
    {"LP", "Lowpass", 1, 0, 100, 100, 0xf},
    {"HP", "Hipass", 1, 0, 100, 0, 0xf},
    {"Drv", "Drive", 1, 0, 100, 0, 0xb},
    {"Sync1", "Sync1", 0, -1, 16, 4, 0},
    {"Sync2", "Sync2", 0, -1, 16, 4, 0},
    {"Sync3", "Sync3", 0, -1, 16, 4, 0},
    {"Sync4", "Sync4", 0, -1, 16, 4, 0},
    {"T0", "Ratio1", 1, 0, 200, 100, 0xb},
    {"T1", "Ratio2", 1, 0, 200, 100, 0xb},
    {"T2", "Ratio3", 1, 0, 200, 100, 0xb},
    {"T3", "Ratio4", 1, 0, 200, 100, 0xb},
    {"Pan1", "Pan1", 1, -100, 100, -100, 0xb},
    {"Pan2", "Pan2", 1, -100, 100, 100, 0xb},
    {"Pan3", "Pan3", 1, -100, 100, -100, 0xb},
    {"Pan4", "Pan4", 1, -100, 100, 100, 0xb},
};

const AM_ValueName kModeNames[4] = {"stereo 2", "multitap 4", "dubby 2+2", "serial 2"};
const AM_ValueName kSyncNames[AM_VDelay::kSyncNameCount] = {
    "1 sec",    "1/64",     "1/32",     "1/16",      "1/8",      "1/4",      "1/2",      "1/1",      "1/32 dot",
    "1/16 dot", "1/8 dot",  "1/4 dot",  "1/2 dot",   "1/16 trip", "1/8 trip", "1/4 trip", "1/2 trip", "1/1 trip"};

const std::array<ParamInfo, AM_VDelay::kParameterCount>& parameterTable() {
    static const std::array<ParamInfo, AM_VDelay::kParameterCount> table = AM_makeParamTable(kRows);
    return table;
}

constexpr int32_t usedLines(int32_t mode) {
    return (mode == AM_VDelay::kMultitap4 || mode == AM_VDelay::kDubby2) ? 4 : 2;
}

// Whether the inputs are those the kept settings were made from, word for word: the syncs,
// ratios and pans (words 7 to 18 of the shared state) three vectors at a time, the rest one by one.
bool settingsInputsHold(const ReplicaState& st, const Params& P, int32_t mode, double tempo, float T) {
    static_assert(offsetof(Params, T) == offsetof(Params, Sync) + 16 && offsetof(Params, Pan) == offsetof(Params, T) + 16);
    if (st.settingsMade == 0)
        return false;
    const uint32_t* from = st.settingsFrom;
    const auto words = [](const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); };
    const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(words(from + 3), words(P.Sync)),
                                                     _mm_cmpeq_epi32(words(from + 7), words(P.T))),
                                       _mm_cmpeq_epi32(words(from + 11), words(P.Pan)));
    uint64_t tempoBits;
    std::memcpy(&tempoBits, from + 15, sizeof tempoBits);
    return _mm_movemask_epi8(same) == 0xFFFF && from[0] == static_cast<uint32_t>(mode) &&
           from[1] == std::bit_cast<uint32_t>(P.FB) && from[2] == std::bit_cast<uint32_t>(P.LP) &&
           tempoBits == std::bit_cast<uint64_t>(tempo) && from[17] == std::bit_cast<uint32_t>(T);
}

// The settings of a call: those of the last call when its inputs hold, else made anew (and kept).
const AM_VDelay::Settings& settingsFor(ReplicaState& st, const Params& P, int32_t mode, int used, double tempo,
                                       float T) {
    if (settingsInputsHold(st, P, mode, tempo, T))
        return st.settings;
    uint32_t in[AM_VDelay::kSettingsInputWords];
    static_assert(sizeof in == 2 * sizeof(float) + sizeof(int32_t) + sizeof P.Sync + sizeof P.T + sizeof P.Pan +
                                   sizeof tempo + sizeof T);
    uint32_t* at = in;
    auto put = [&at](const void* from, size_t bytes) {
        std::memcpy(at, from, bytes);
        at += bytes / sizeof(uint32_t);
    };
    put(&mode, sizeof mode);
    put(&P.FB, sizeof P.FB);
    put(&P.LP, sizeof P.LP);
    put(P.Sync, sizeof P.Sync);
    put(P.T, sizeof P.T);
    put(P.Pan, sizeof P.Pan);
    put(&tempo, sizeof tempo);
    put(&T, sizeof T);
    AM_VDelay::Settings& s = st.settings;

    for (int k = 0; k < 4; ++k) {
        float p = P.Pan[k] * 0.005f + 0.5f;
        p = std::min(std::max(p, 0.000001f), 0.999999f);  // NaN becomes the lower bound
        s.pan[k] = p;
        s.panL[k] = std::sqrt(1.0f - p);
        s.panR[k] = std::sqrt(p);
    }
    // The feedback amount stops at 100 %: above it a pass would gain level.
    const float a = std::min(std::max(P.FB * 0.01f, 0.0f), 1.0f);
    for (int k = 0; k < 4; ++k) {
        s.ms[k] = s.factor[k] = s.G[k] = 0;
        if (k >= used)
            continue;
        s.ms[k] = static_cast<float>(AM_VDelay::syncMilliseconds(P.Sync[k], tempo));
        s.factor[k] = P.T[k] * 0.01f;
        // The requested time, before the ring's limit: the decay law follows what was asked.
        float seconds = s.ms[k] * 0.001f * s.factor[k];
        if (!(seconds >= 0.0001f))
            seconds = 0.0001f;
        s.G[k] = AM_VDelay::feedbackGain(a, seconds);
    }
    // Damping: beyond 75 % the coefficient fades out, so that 100 % leaves the echoes undamped.
    const float lc = std::min(std::max(P.LP * 0.01f, 0.0f), 1.0f);
    const float w = std::min(std::numbers::pi_v<float>,
                             2.0f * std::numbers::pi_v<float> * pitchToHz(80.0f) * T * 10.0f * (lc + 0.35f));
    const float b = 2.0f - std::cos(w);
    float c = b - std::sqrt(b * b - 1.0f);
    if (lc > 0.75f)
        c = c * (1.0f - lc) * 4.0f;
    s.c = c;
    s.c1 = 1.0f - c;
    // For the quiet calls: whether every gain, pan and damping word is finite.
    float products = (s.c + s.c1) * 0.0f;
    for (int k = 0; k < 4; ++k)
        products += (s.G[k] + s.panL[k] + s.panR[k] + s.pan[k]) * 0.0f;
    s.finite = products == 0.0f ? 1 : 0;
    std::memcpy(st.settingsFrom, in, sizeof in);
    st.settingsMade = 1;
    return s;
}

// Whether every bit of the n words from `at` (a multiple of 4) is zero.
[[gnu::always_inline]] inline bool allZeroBits(const float* at, size_t n) {
    __m128i any = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += 4)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF;
}

// x * 0 is a zero exactly for finite x and NaN for NaN or an infinity; a sum of such products is
// a zero exactly where every term is.
[[gnu::always_inline]] inline __m128 timesZero(__m128 v) { return _mm_mul_ps(v, _mm_setzero_ps()); }

// The factors of a quiet call (see quietCall): the lines' and taps' ring gains positive, also at
// the end of the fade (and a little beyond, where its steps round up), and all of them finite,
// those of the settings as settingsFor found them.
[[gnu::always_inline]] inline bool quietFactors(__m128 gain, __m128 tapGain, __m128 coef, __m128 tapCoef,
                                                const AM_VDelay::Settings& set, __m128 factors) {
    if (set.finite == 0)
        return false;
    const __m128 zero = _mm_setzero_ps();
    const __m128 endGain = _mm_add_ps(gain, _mm_mul_ps(_mm_sub_ps(tapGain, gain), _mm_set1_ps(1.001f)));
    const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(gain, zero), _mm_cmpgt_ps(tapGain, zero)), _mm_cmpgt_ps(endGain, zero));
    const __m128 products = _mm_add_ps(_mm_add_ps(_mm_add_ps(timesZero(gain), timesZero(tapGain)),
                                                  _mm_add_ps(timesZero(coef), timesZero(tapCoef))),
                                       timesZero(factors));
    return _mm_movemask_ps(_mm_and_ps(ok, _mm_cmpeq_ps(products, zero))) == 0xF;
}

// A quiet call of the vector "stereo 2" and "multitap 4" (after the set-up, before the frame
// loop): the input, the lines' interpolator, high-pass and energy words and the damping states
// all +0, every ring +0 (st.zeroRings, or a scan of the memory that finds it so), and every
// factor of the frame loop finite, with the taps' fade starting at 0 and a ring gain that stays
// positive while the fade runs from 0 to 1 (and a little beyond, where its steps round up).
// Each frame then reads +0, each product of +0 with a finite factor is a zero whose sum with
// +0 is +0, so the frame writes +0 over +0 into the rings, keeps every word at +0 and gives +0:
// the call's only lasting effect is that the positions move on. The memory is scanned for a
// first quiet call a slice a call (see ReplicaState::scannedFloats), and a scan that finds
// something is tried again kQuietScanEvery calls later.
[[gnu::always_inline]] inline bool quietCall(ReplicaState& st, const DelayLanes4& L, __m128 lpV, const Channels& io,
                                             const float* memory, const AM_VDelay::Settings& set, __m128 factors) {
    const __m128i words = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(L.x1)),
                                  _mm_load_si128(reinterpret_cast<const __m128i*>(L.y1))),
                     _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(L.tapX1)),
                                  _mm_load_si128(reinterpret_cast<const __m128i*>(L.tapY1)))),
        _mm_or_si128(_mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(L.lastIn)),
                                  _mm_load_si128(reinterpret_cast<const __m128i*>(L.hp))),
                     _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(L.tapEnergy)),
                                  _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(L.tapFade)),
                                               _mm_castps_si128(lpV)))));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(words, _mm_setzero_si128())) != 0xFFFF)
        return false;
    if (!allZeroBits(io.inL, static_cast<size_t>(io.frames)) || !allZeroBits(io.inR, static_cast<size_t>(io.frames)))
        return false;
    if (!quietFactors(_mm_load_ps(L.gain), _mm_load_ps(L.tapGain), _mm_load_ps(L.coef), _mm_load_ps(L.tapCoef), set,
                      factors))
        return false;
    if (st.zeroRings == memory)
        return true;
    if (st.quietScanWait > 0) {
        --st.quietScanWait;
        return false;
    }
    if (st.scanRings != memory) {
        st.scanRings = memory;
        st.scannedFloats = 0;
    }
    if (!allZeroBits(memory + st.scannedFloats, AM_VDelay::kQuietScanFloats)) {
        st.scannedFloats = 0;
        st.quietScanWait = AM_VDelay::kQuietScanEvery;
        return false;
    }
    st.scannedFloats += AM_VDelay::kQuietScanFloats;
    if (st.scannedFloats < AM_VDelay::kMemoryBytes / sizeof(float))
        return false;
    st.scannedFloats = 0;
    st.zeroRings = memory;
    return true;
}

// Whether the frame loop of a call of `frames` frames whose fixed words were f wrote +0 alone
// into the rings (each lane writes frames slots on from its first write position).
inline bool wroteOnlyZeros(const float* memory, const DelayFixed4& f, int32_t frames) {
    alignas(16) uint32_t first[4], mask[4], offset[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(first), f.writeIdx);
    _mm_store_si128(reinterpret_cast<__m128i*>(mask), f.mask);
    _mm_store_si128(reinterpret_cast<__m128i*>(offset), f.offset);
    uint32_t any = 0;
    for (int k = 0; k < 4; ++k)
        for (int32_t i = 0; i < frames; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &memory[((first[k] + static_cast<uint32_t>(i)) & mask[k]) + offset[k]], sizeof bits);
            any |= bits;
        }
    return any == 0;
}

// A quiet call after a quiet call (st.zeroRings names the memory, so the lines' words and the
// damping states are still +0) in which no line's length moves, worked out on the kept words
// alone: what the set-up (setLinesFromTime4 where every length holds), the frame loop of a
// quiet call and the block end (finishLanes, finishLines4) leave in the kept words and the
// line records, without the lanes: the words flushed, the ring gain the taps' (1 / level
// above 1), the level one step towards an RMS of 0, the positions on by the call's frames.
// False, with nothing written, where the call is not such a call.
[[gnu::always_inline]] inline bool holdQuietLines(ReplicaState& st, int count, __m128 factors4, __m128 ms4,
                                                  const Channels& io, const AM_VDelay::Settings& set, __m128 factors) {
    AM_FxDsp::LineWords4& kept = st.laneWords;
    const auto bits = [](const float* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i words = _mm_or_si128(_mm_or_si128(_mm_or_si128(bits(kept.x1), bits(kept.y1)),
                                                    _mm_or_si128(bits(kept.lastIn), bits(kept.hp))),
                                       bits(st.lp));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(words, _mm_setzero_si128())) != 0xFFFF)
        return false;
    // placeFour's request and its test that the length holds.
    const __m128 request = _mm_mul_ps(_mm_mul_ps(ms4, _mm_set1_ps(0.001f)), factors4);
    const __m128 s = select4(_mm_cmpge_ps(request, _mm_set1_ps(0.0001f)), request, _mm_set1_ps(0.0001f));
    const __m128 seconds = _mm_loadu_ps(kept.seconds);
    if (_mm_movemask_ps(_mm_cmpeq_ps(s, seconds)) != 0xF)
        return false;
    if (!allZeroBits(io.inL, static_cast<size_t>(io.frames)) || !allZeroBits(io.inR, static_cast<size_t>(io.frames)))
        return false;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 level = _mm_loadu_ps(kept.level);
    const __m128 tapGain = select4(_mm_cmpgt_ps(level, one), _mm_div_ps(one, level), one);
    const __m128 coef = _mm_loadu_ps(kept.coef);
    if (!quietFactors(_mm_loadu_ps(kept.gain), tapGain, coef, coef, set, factors))
        return false;

    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept.mask));
    const __m128i last = _mm_set1_epi32(io.frames - 1), step1 = _mm_set1_epi32(1);
    const auto after = [&](const int32_t* first) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        return _mm_add_epi32(_mm_and_si128(_mm_add_epi32(at, last), mask), step1);
    };
    const float invFrames = 1.0f / static_cast<float>(io.frames);
    // The words the set-up flushes are flushed already (as every set-up and block end leaves
    // them), so the block end writes them as they are, and the kept words hold the lines'
    // records: only the level, the ring gain and the positions are written, into both.
    alignas(16) float newLevel[4], newGain[4];
    alignas(16) int32_t writeIdx[4], readIdx[4];
    _mm_store_ps(newLevel, flushDenormals4(followedLevel4(_mm_setzero_ps(), level, invFrames)));
    _mm_store_ps(newGain, flushDenormals4(tapGain));
    _mm_store_si128(reinterpret_cast<__m128i*>(writeIdx), after(kept.writeIdx));
    _mm_store_si128(reinterpret_cast<__m128i*>(readIdx), after(kept.readIdx));
    std::memcpy(kept.level, newLevel, sizeof newLevel);
    std::memcpy(kept.gain, newGain, sizeof newGain);
    std::memcpy(kept.writeIdx, writeIdx, sizeof writeIdx);
    std::memcpy(kept.readIdx, readIdx, sizeof readIdx);
    for (int n = 0; n < count; ++n) {
        DelayLine& line = st.lines[n];
        line.level = newLevel[n];
        line.gain = newGain[n];
        line.writeIdx = writeIdx[n];
        line.readIdx = readIdx[n];
    }
    return true;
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
    const float T = h->samplePeriod;

    if (loadWord(st.silenceCount) > P.sleepThreshold) {
        if (inputSilent(io)) {
            zeroOutput(io);
            return;
        }
        storeWord(st.silenceCount, 0);
    }

    // Asleep, the call ends above: the settings are worked out for an awake one only.
    const float m = P.Mix * 0.01f, x = P.CB * 0.01f;
    // Hipass beyond its range would put the line's high-pass pole outside the unit circle.
    const float hp = std::min(std::max(P.HP, 0.0f), 100.0f);
    const float R = 1.0f - (hp * hp + 1.0f) * T;
    const float step = 1.0f / static_cast<float>(io.frames);

    float* memory = loadMemory(st.memory);
    if (memory == nullptr) {
        // Before the first prepare only; said once, since this runs on the audio thread.
        if (loadWord(st.missingReported) == 0) {
            AM_STD::logString("myData->WaveTables is NULL");
            storeWord(st.missingReported, 1);
        }
        return;
    }
    const int reset = takeReset(st.resetRequest);

    constexpr int kUsed = usedLines(kMode);
    const AM_VDelay::Settings& set = settingsFor(st, P, kMode, kUsed, h->tempo, T);
    const float *panL = set.panL, *panR = set.panR, *pan = set.pan;
    const float c = set.c, c1 = set.c1;
    constexpr bool kTwinned = kMode == AM_VDelay::kStereo2;
    // The lines' times and ratios as the lanes take them ("stereo 2" holds its two lines twice).
    [[maybe_unused]] const auto inLanes = [](const float* v) {
        const __m128 w = _mm_loadu_ps(v);
        return kTwinned ? _mm_movelh_ps(w, w) : w;
    };
    if constexpr (kSSE2) {
        if (reset == 0 && st.lanesHold == kUsed && st.zeroRings == memory &&
            loadWord(st.silenceCount) >= AM_VDelay::kQuietAfterCalls &&
            holdQuietLines(st, kUsed, inLanes(set.factor), inLanes(set.ms), io, set, _mm_setr_ps(m, x, R, step))) {
            // What the rest of a quiet call leaves: +0 out (in place, the +0 input stands),
            // silent taps, the damping states +0.
            zeroOutput(io);
            storeWord(st.silenceCount, loadWord(st.silenceCount) + 1);
            return;
        }
    }
    DelayTap taps[kUsed];
    float G[4] = {0, 0, 0, 0};
    for (int k = 0; k < kUsed; ++k)
        G[k] = set.G[k];
    // The SSE2 routines run the four lines of "multitap 4" side by side, one per lane; "stereo 2"
    // runs its two lines in lanes 0 and 1 and again in lanes 2 and 3, where the same arithmetic
    // on the same words writes the same values to the same ring positions, and only lanes 0 and
    // 1 are handed back.
    [[maybe_unused]] DelayLanes4 lanes;
    if (kSSE2 && reset == 0 && st.lanesHold == kUsed) {
        // The lines' words are in the state side by side already, in this routine's lanes.
        setLinesFromTime4(st.laneWords, lanes, inLanes(set.factor), inLanes(set.ms), h->sampleRate);
    } else {
        const int lineReset = AM_FxDsp::resetOver(reset, st.zeroRings == memory);
        for (int k = 0; k < kUsed; ++k)
            setDelayFromTime(st.lines[k], taps[k], set.factor[k], set.ms[k], h->sampleRate, lineReset);
        if constexpr (kSSE2) {
            for (int k = 0; k < 4; ++k)
                packLane(lanes, st.lines[k % kUsed], taps[k % kUsed], k);
            packLines4(st.laneWords, st.lines, kUsed);
        }
        st.lanesHold = kSSE2 ? kUsed : 0;
    }

    float lp[4] = {0, 0, 0, 0};
    if (reset != 0) {
        // Rings known to hold only +0 (a block prepare has just laid its lines over, or one a
        // scan found empty and quiet calls kept so) are empty already.
        if (st.zeroRings != memory)
            std::memset(memory, 0, AM_VDelay::kMemoryBytes);
    } else
        std::copy(std::begin(st.lp), std::end(st.lp), lp);

    // The scalar frame loop works on local copies: the compiler then knows that the ring writes
    // cannot touch the line words, and keeps them in registers. The SSE2 loop works on lanes made
    // from the state and handed back to it.
    [[maybe_unused]] DelayLine L[kUsed];
    if constexpr (!kSSE2)
        for (int k = 0; k < kUsed; ++k)
            L[k] = st.lines[k];
    alignas(16) float y[4] = {0, 0, 0, 0};

    if constexpr (kTwinned) {
        G[2] = G[0];
        G[3] = G[1];
    }
    [[maybe_unused]] __m128 lpV = kTwinned ? _mm_setr_ps(lp[0], lp[1], lp[0], lp[1]) : _mm_loadu_ps(lp);
    [[maybe_unused]] const __m128 stepV = _mm_set1_ps(step), RV = _mm_set1_ps(R), cV = _mm_set1_ps(c),
                                  c1V = _mm_set1_ps(c1), xV = _mm_set1_ps(x), GV = _mm_loadu_ps(G);
    [[maybe_unused]] DelayFixed4 fixed;
    [[maybe_unused]] DelayWork4 work;
    [[maybe_unused]] __m128 fade = _mm_setzero_ps();
    [[maybe_unused]] __m128i frame = _mm_setzero_si128();
    // Lines whose reads all lie ahead of the call's writes are read and written a whole call at
    // a time (see readsAheadOfWrites); the frame loop does the same arithmetic either way.
    [[maybe_unused]] WholeCall4<kSSE2 ? kCallFrames : 1> whole;
    bool quiet = false;
    if constexpr (kSSE2) {
        fade = _mm_load_ps(lanes.tapFade);
        fixed = fixedOf(lanes, memory);
        work = workOf(lanes);
        // The frame loop's factors beside the settings: the mix, the cross-feed, the high-pass
        // pole and the fade step.
        quiet = reset == 0 && loadWord(st.silenceCount) >= AM_VDelay::kQuietAfterCalls &&
                quietCall(st, lanes, lpV, io, memory, set, _mm_setr_ps(m, x, R, step));
        if (!quiet)
            whole.begin(lanes, io.frames);
    }
    if (!quiet) {
        st.zeroRings = nullptr;
        if constexpr (!kSSE2)
            st.scannedFloats = 0;  // the scalar loop's writes are not looked at
    }

    // "stereo 2" mixes its echoes into the outputs with the left and right pair side by side.
    [[maybe_unused]] const __m128 panFirst = _mm_setr_ps(panL[0], panR[0], 0, 0),
                                  panSecond = _mm_setr_ps(1.0f - pan[1], pan[1], 0, 0), mV = _mm_set1_ps(m);

    // The frame loop, compiled once for each form of the rings' reads and writes, so that no
    // frame tests which form the call takes.
    auto frameLoop = [&](auto wholeCall) __attribute__((always_inline)) {
        for (int32_t i = 0; i < io.frames; ++i) {
            const float xL = io.inL[i], xR = io.inR[i];
            if constexpr (kSSE2) {
                __m128 yV;
                if constexpr (decltype(wholeCall)::value)
                    yV = readTaps4(work, fixed, whole.oldAt[i], whole.newAt[i], fade);
                else
                    yV = readTaps4(work, fixed, memory, frame, fade);
                fade = _mm_add_ps(fade, stepV);
                _mm_store_ps(y, yV);
                // Each line's partner: 1, 0, 3, 2.
                const __m128 partner = _mm_shuffle_ps(yV, yV, _MM_SHUFFLE(2, 3, 0, 1));
                const __m128 in = _mm_setr_ps(xL, xR, xL, xR);
                const __m128 feed = _mm_add_ps(_mm_add_ps(_mm_mul_ps(GV, yV), _mm_mul_ps(xV, partner)), in);
                lpV = _mm_add_ps(_mm_mul_ps(lpV, cV), _mm_mul_ps(feed, c1V));
                if constexpr (decltype(wholeCall)::value) {
                    whole.written[i] = ringValues4(work, fixed, fade, lpV, RV);
                } else {
                    writeLines4(work, fixed, memory, frame, fade, lpV, RV);
                    frame = _mm_add_epi32(frame, _mm_set1_epi32(1));
                }
                if constexpr (kTwinned) {
                    // xL + m * (panL[0] * y[0] + (1 - pan[1]) * y[1] - xL) and its right twin.
                    const __m128 echoes =
                        _mm_add_ps(_mm_mul_ps(panFirst, _mm_shuffle_ps(yV, yV, _MM_SHUFFLE(0, 0, 0, 0))),
                                   _mm_mul_ps(panSecond, _mm_shuffle_ps(yV, yV, _MM_SHUFFLE(1, 1, 1, 1))));
                    const __m128 out = _mm_add_ps(in, _mm_mul_ps(mV, _mm_sub_ps(echoes, in)));
                    io.outL[i] = _mm_cvtss_f32(out);
                    io.outR[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
                } else {
                    io.outL[i] = xL + m * (panL[0] * y[0] + panL[1] * y[1] + panL[2] * y[2] + panL[3] * y[3] - xL);
                    io.outR[i] = xR + m * (panR[0] * y[0] + panR[1] * y[1] + panR[2] * y[2] + panR[3] * y[3] - xR);
                }
                continue;
            }
            for (int k = 0; k < kUsed; ++k)
                y[k] = readTap(L[k], taps[k], step);
            float outL, outR;
            if constexpr (kMode == AM_VDelay::kStereo2 || kMode == AM_VDelay::kSerial2) {
                if constexpr (kMode == AM_VDelay::kStereo2) {
                    lp[0] = lp[0] * c + (G[0] * y[0] + x * y[1] + xL) * c1;
                    lp[1] = lp[1] * c + (G[1] * y[1] + x * y[0] + xR) * c1;
                } else {
                    lp[0] = lp[0] * c + (G[0] * y[0] + x * y[1] + (xL + xR) * 0.707f) * c1;
                    lp[1] = lp[1] * c + y[0] * c1;
                }
                writeLine(L[0], taps[0], lp[0], R);
                writeLine(L[1], taps[1], lp[1], R);
                outL = xL + m * (panL[0] * y[0] + (1.0f - pan[1]) * y[1] - xL);
                outR = xR + m * (panR[0] * y[0] + pan[1] * y[1] - xR);
            } else if constexpr (kMode == AM_VDelay::kMultitap4) {
                lp[0] = lp[0] * c + (G[0] * y[0] + x * y[1] + xL) * c1;
                lp[1] = lp[1] * c + (G[1] * y[1] + x * y[0] + xR) * c1;
                lp[2] = lp[2] * c + (G[2] * y[2] + x * y[3] + xL) * c1;
                lp[3] = lp[3] * c + (G[3] * y[3] + x * y[2] + xR) * c1;
                for (int k = 0; k < 4; ++k)
                    writeLine(L[k], taps[k], lp[k], R);
                outL = xL + m * (panL[0] * y[0] + panL[1] * y[1] + panL[2] * y[2] + panL[3] * y[3] - xL);
                outR = xR + m * (panR[0] * y[0] + panR[1] * y[1] + panR[2] * y[2] + panR[3] * y[3] - xR);
            } else {
                // Lines 0 and 1 only pre-delay the input; the echo pair 2/3 is heard from its inputs.
                lp[2] = lp[2] * c + (x * y[3] + G[2] * y[2] + panL[0] * y[0] + panL[1] * y[1]) * c1;
                lp[3] = lp[3] * c + (x * y[2] + G[3] * y[3] + panR[0] * y[0] + panR[1] * y[1]) * c1;
                writeLine(L[0], taps[0], xL, R);
                writeLine(L[1], taps[1], xR, R);
                writeLine(L[2], taps[2], lp[2], R);
                writeLine(L[3], taps[3], lp[3], R);
                outL = xL + m * (panL[3] * lp[3] + panL[2] * lp[2] - xL);
                outR = xR + m * (panR[3] * lp[3] + panR[2] * lp[2] - xR);
            }
            io.outL[i] = outL;
            io.outR[i] = outR;
        }
    };
    if (quiet) {
        // What the frame loop leaves (see quietCall): +0 out (in place, the +0 input stands).
        // The taps' fade ends with the call (the block end takes no word from it where the
        // energies are finite, as they are here).
        zeroOutput(io);
    } else if constexpr (kSSE2) {
        if (whole.on)
            frameLoop(std::true_type{});
        else
            frameLoop(std::false_type{});
    } else {
        frameLoop(std::false_type{});
    }

    // The SSE2 routines end the block of their lines in lanes where they can (finishLines4: the
    // lines' words as the set-up left them in the kept lanes, those of the frame loop from the
    // lanes), else line by line, and then the kept lanes no longer hold the lines' words.
    bool linesFinished = false;
    if constexpr (kSSE2) {
        whole.end(lanes, io.frames);
        if (!quiet && st.scannedFloats != 0 && (reset != 0 || !wroteOnlyZeros(memory, fixed, io.frames)))
            st.scannedFloats = 0;
        keepWork(lanes, work);
        if (io.frames > 0) {
            finishLanes(lanes, fixed, io.frames, fade);
            linesFinished = finishLines4(lanes, st.laneWords, st.lines, step, kUsed);
        }
        if (!linesFinished) {
            unpackLines4(st.laneWords, lanes, st.lines, taps, kUsed);
            st.lanesHold = 0;
        }
        alignas(16) float kept[4];
        _mm_store_ps(kept, lpV);
        for (int k = 0; k < kUsed; ++k) {
            lp[k] = kept[k];
            if (!linesFinished)
                finishDelayBlock(st.lines[k], taps[k], step);
        }
    }
    float tapSum = 0.0f;
    for (int k = 0; k < kUsed; ++k)
        tapSum += std::fabs(y[k]);
    if (tapSum < 0.00001f)
        storeWord(st.silenceCount, loadWord(st.silenceCount) + 1);
    else
        storeWord(st.silenceCount, 0);

    if constexpr (!kSSE2)
        for (int k = 0; k < kUsed; ++k) {
            finishDelayBlock(L[k], taps[k], step);
            st.lines[k] = L[k];
        }
    for (int k = 0; k < 4; ++k)
        st.lp[k] = flushDenormal(lp[k]);
}

// The SSE2 routines' operations in AVX (VEX) encoding, which needs fewer instructions for them:
// the same samples, on processors with AVX.
__attribute__((target("avx"))) void renderStereo2Vex(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<AM_VDelay::kStereo2, true, true>(p, q, r, h);
}
__attribute__((target("avx"))) void renderMultitap4Vex(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<AM_VDelay::kMultitap4, true, true>(p, q, r, h);
}

}  // namespace

const double AM_VDelay::kNotesPerQuarter[17] = {16,      8,       4,       2,       1,   0.5, 0.25, 16.0 / 3, 8.0 / 3,
                                                4.0 / 3, 2.0 / 3, 1.0 / 3, 6,       3,   1.5, 0.75, 0.375};

double AM_VDelay::syncMilliseconds(int32_t sync, double tempo) {
    if (sync < 0)
        return 1000.0;
    if (!(tempo > 0.0) || !std::isfinite(tempo))
        tempo = 120.0;
    return 60000.0 / (kNotesPerQuarter[std::min(sync, 16)] * tempo);
}

float AM_VDelay::feedbackGain(float a, float seconds) {
    if (a >= 0.1f)
        return std::pow(a * a * a, seconds);
    return 10.0f * a * std::pow(0.001f, seconds);
}

AM_VDelay::AM_VDelay(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name) {
    categoryMask_ |= AM_Kind::kHasActiveParameter | AM_Kind::kAudioModulator;
    parameterCount_ = kParameterCount;
    requiredChannels_ = 1;
}

AM_VDelay::~AM_VDelay() {
    for (float*& block : memory_)
        if (block != nullptr) {
            AM_FREE(block);
            block = nullptr;
        }
}

void AM_VDelay::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    if (message == kMessagePresetRead)
        prepare();
    AM_AudioObject::receiveMessage(sender, message, argument, out);
}

const ParamInfo* AM_VDelay::getParameterInfo(int32_t index) {
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    return &parameterTable()[static_cast<size_t>(index)];
}

int32_t AM_VDelay::getValueStrings(int32_t index, const AM_ValueName** names) {
    const AM_ValueName* list = nullptr;
    int32_t count = 0;
    if (index == 0) {
        list = kModeNames;
        count = 4;
    } else if (index >= 7 && index <= 10) {
        list = kSyncNames;
        count = kSyncNameCount;
    }
    if (count > 0 && names != nullptr)
        *names = list;
    return count;
}

void* AM_VDelay::getParameterPointer(int32_t index) {
    if (index < 0 || index >= kParameterCount || sharedState_ == nullptr)
        return nullptr;
    return reinterpret_cast<int32_t*>(sharedState_) + index;
}

AM_VDelay::ReplicaState* AM_VDelay::replica(int32_t k) const {
    if (voiceState_ == nullptr || k < 0 || k >= replicaTotal())
        return nullptr;
    return reinterpret_cast<ReplicaState*>(voiceState_ + static_cast<ptrdiff_t>(k) * (replicaStride_ & ~3));
}

AM_ProcessCallback AM_VDelay::getProcessCallback(AM_HostInfo* hostInfo) {
    prepare();
    const bool sse2 = hostInfo != nullptr && hostInfo->processorLevel >= 3;
    const bool avx = sse2 && AM_Platform::cpuFeatures().avx;
    switch (params() != nullptr ? params()->Mode : 0) {
        case kMultitap4:
            return avx ? &renderMultitap4AVX : sse2 ? &renderMultitap4SSE2 : &renderMultitap4;
        case kDubby2:
            return &renderDubby2;
        case kSerial2:
            return &renderSerial2;
        default:
            return avx ? &renderStereo2AVX : sse2 ? &renderStereo2SSE2 : &renderStereo2;
    }
}

void AM_VDelay::prepare() {
    prepareReplicaRings<kLineCount, kRingFloats>(replicaTotal(), [this](int32_t k) { return replica(k); }, memory_);
}

void AM_VDelay::stateReady(AM_HostInfo*) {
    if (Params* p = params())
        p->sleepThreshold = kSleepCalls;
    for (int32_t k = 0; k < replicaTotal(); ++k)
        if (ReplicaState* s = replica(k)) {
            s->resetRequest = 0;
            s->silenceCount = 0;
            s->memory = nullptr;
            s->settingsMade = 0;
            s->lanesHold = 0;
            s->zeroRings = nullptr;
            s->quietScanWait = 0;
            s->scanRings = nullptr;
            s->scannedFloats = 0;
        }
}

void AM_VDelay::processEvent(AM_VoiceSlot* voice, int32_t* gateType, float*, float*, AM_HostInfo*) {
    if (gateType == nullptr || *gateType != AM_GateType::kOn)
        return;
    if (ReplicaState* s = replica(AM_gateVoiceIndex(voice)))
        requestReset(s->resetRequest);
}

void AM_VDelay::renderStereo2(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kStereo2, false>(p, q, r, h);
}
void AM_VDelay::renderStereo2SSE2(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kStereo2, true>(p, q, r, h);
}
void AM_VDelay::renderMultitap4(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kMultitap4, false>(p, q, r, h);
}
void AM_VDelay::renderMultitap4SSE2(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kMultitap4, true>(p, q, r, h);
}
void AM_VDelay::renderDubby2(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kDubby2, false>(p, q, r, h);
}
void AM_VDelay::renderSerial2(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    render<kSerial2, false>(p, q, r, h);
}
void AM_VDelay::renderStereo2AVX(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStereo2Vex(p, q, r, h);
}
void AM_VDelay::renderMultitap4AVX(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderMultitap4Vex(p, q, r, h);
}
