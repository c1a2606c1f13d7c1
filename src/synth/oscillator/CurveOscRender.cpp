// The oscillator's stack routines (two, four and eleven detuned copies of the wave, each stack
// slot with its own pan position) and its sync and pulse-width routines, in plain C++ and, for
// the stacks, with SSE2 and with AVX2. The stacks keep their voices as lanes of four: lane s of every group
// belongs to pan slot s, so a slot's sound is a lane-wise sum and the two channels are two
// dot products per sample.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/AM_Log.h"
#include "foundation/AM_LogLimiter.h"
#include "engine/manager/AM_HostInfo.h"
#include "synth/oscillator/AM_OscRenderCommon.h"
#include "synth/oscillator/CurveOsc.h"

using namespace AM_Osc;
using namespace AM_OscRender;

namespace {

// A stack's voices as up to three groups of four lanes. Group 0 holds the main voices, which
// follow the phase offset; groups 1 and 2 the extra voices of the eleven-voice stack. The extra
// voice at +0.75 is shared half and half by slots 2 and 3: it stands in two lanes that always
// hold the same phase.
struct StackLayout {
    int32_t slots;
    int32_t groups;
    float detune[3][4];
    float weight[3][4];
};

constexpr StackLayout kDual = {2, 1, {{1.0f, -1.0f, 0.0f, 0.0f}}, {{1.0f, 1.0f, 0.0f, 0.0f}}};
constexpr StackLayout kQuad = {4, 1, {{1.0f, -1.0f, -0.303f, 0.291f}}, {{1.0f, 1.0f, 1.0f, 1.0f}}};
constexpr StackLayout kEleven = {4,
                                 3,
                                 {{1.0f, -1.0f, -0.303f, 0.291f}, {1.51f, 0.5f, -0.5f, -1.252f}, {1.232f, 0.75f, 0.75f, -1.49f}},
                                 {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.5f, 1.0f}}};

// Where the extra lanes keep their phases in the voice state.
constexpr int32_t kExtraIndex[2][4] = {{0, 1, 2, 3}, {4, 5, 5, 6}};

// What every routine works out before its ticks: the gains of each pan slot, the buffers, and
// whether this call starts a note. The slot gains are set, all four lanes, by the gain set-up.
// Every field is set before a routine reads it (frameCall, the gain set-up and finishBegin).
struct Call {
    int32_t t0, n, last;
    bool doubled;
    // The samples of a tick (16, or 32 in renderer mode 2); the vector stacks' loops take it as
    // the samples of their call, which may be a run of ticks (see stackCall).
    int32_t samplesPerTick;
    bool noteStart;
    float period;
    SlotGains g;
    // The gains the vector stacks read (their loops, and the targets at the end): `g`, or the
    // voice's kept ones where the call takes them over and they stay fixed. A loop writes back
    // only gains that ramp, so only ever to `g`.
    SlotGains* gains;
    float* outL;
    float* outR;
    const float* inL;
    const float* inR;
};

// The pan slots' target gains, and their start gains and steps over the call, one slot after
// the other: the reference of slotGainsSSE2. Lanes from `slots` on are zero.
void slotGains(Call& c, const VoiceState& voice, int32_t slots, float p, float w, float v, float zone,
               float panLimit) {
    auto clampPan = [panLimit](float x) { return std::isfinite(x) ? std::clamp(x, panLimit, 1.0f - panLimit) : 0.5f; };
    float pans[4] = {p, p, p, p};
    if (slots > 1) {
        pans[0] = clampPan(p - w);
        pans[1] = clampPan(p + w);
        pans[2] = clampPan(p - 0.6f * w);
        pans[3] = clampPan(p + 0.6f * w);
    }
    const float ramp = 1.0f / static_cast<float>(16 * c.n);
    for (int32_t k = 0; k < slots; ++k) {
        c.g.targetL[k] = std::sqrt(1.0f - pans[k]) * v;
        c.g.targetR[k] = std::sqrt(pans[k]) * v;
        float gl = c.g.targetL[k], gr = c.g.targetR[k], sl = 0.0f, sr = 0.0f;
        if (!c.noteStart) {
            gl = voice.previousLeft[k];
            gr = voice.previousRight[k];
            sl = (c.g.targetL[k] - gl) * ramp;
            sr = (c.g.targetR[k] - gr) * ramp;
        }
        c.g.gainL[k] = gl * zone;
        c.g.gainR[k] = gr * zone;
        c.g.stepL[k] = sl * zone * (c.doubled ? 0.5f : 1.0f);
        c.g.stepR[k] = sr * zone * (c.doubled ? 0.5f : 1.0f);
    }
    for (int32_t k = std::max(slots, 0); k < 4; ++k)
        c.g.targetL[k] = c.g.targetR[k] = c.g.gainL[k] = c.g.gainR[k] = c.g.stepL[k] = c.g.stepR[k] = 0.0f;
}

// The same, the four slots as the lanes of one vector, operation for operation (p - w is
// p + (-w), and clamp(x, lo, hi) is min(hi, max(lo, x)) with the operands in this order).
// Lanes from `slots` on stay zero.
void slotGainsSSE2(Call& c, const VoiceState& voice, int32_t slots, float p, float w, float v, float zone,
                   float panLimit) {
    __m128 pans = _mm_set1_ps(p);
    if (slots > 1) {
        const float w6 = 0.6f * w;
        const __m128 raw = _mm_add_ps(pans, _mm_setr_ps(-w, w, -w6, w6));
        const __m128 clamped = _mm_min_ps(_mm_set1_ps(1.0f - panLimit), _mm_max_ps(_mm_set1_ps(panLimit), raw));
        const __m128 finite =
            _mm_cmplt_ps(_mm_and_ps(raw, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_set1_ps(INFINITY));
        pans = _mm_or_ps(_mm_and_ps(finite, clamped), _mm_andnot_ps(finite, _mm_set1_ps(0.5f)));
    }
    const __m128 used = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(slots), _mm_setr_epi32(0, 1, 2, 3)));
    const __m128 volume = _mm_set1_ps(v), zones = _mm_set1_ps(zone);
    const __m128 targetL = _mm_mul_ps(_mm_sqrt_ps(_mm_sub_ps(_mm_set1_ps(1.0f), pans)), volume);
    const __m128 targetR = _mm_mul_ps(_mm_sqrt_ps(pans), volume);
    __m128 gl = targetL, gr = targetR, sl = _mm_setzero_ps(), sr = _mm_setzero_ps();
    if (!c.noteStart) {
        const __m128 ramp = _mm_set1_ps(1.0f / static_cast<float>(16 * c.n));
        gl = _mm_loadu_ps(voice.previousLeft);
        gr = _mm_loadu_ps(voice.previousRight);
        sl = _mm_mul_ps(_mm_sub_ps(targetL, gl), ramp);
        sr = _mm_mul_ps(_mm_sub_ps(targetR, gr), ramp);
    }
    const __m128 half = _mm_set1_ps(c.doubled ? 0.5f : 1.0f);
    _mm_store_ps(c.g.targetL, _mm_and_ps(used, targetL));
    _mm_store_ps(c.g.targetR, _mm_and_ps(used, targetR));
    _mm_store_ps(c.g.gainL, _mm_and_ps(used, _mm_mul_ps(gl, zones)));
    _mm_store_ps(c.g.gainR, _mm_and_ps(used, _mm_mul_ps(gr, zones)));
    _mm_store_ps(c.g.stepL, _mm_and_ps(used, _mm_mul_ps(_mm_mul_ps(sl, zones), half)));
    _mm_store_ps(c.g.stepR, _mm_and_ps(used, _mm_mul_ps(_mm_mul_ps(sr, zones), half)));
}

// Whether a stack call may leave out its gain ramps.
// Not when a step is other than zero (a NaN included) or a gain is -0, which the first step of a
// ramp would turn into +0. The four slots are tested at once.
bool gainsAreFixed(const Call& c) {
    const __m128 zero = _mm_setzero_ps();
    const __m128i negativeZero = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m128 stepped = _mm_or_ps(_mm_cmpneq_ps(_mm_load_ps(c.g.stepL), zero), _mm_cmpneq_ps(_mm_load_ps(c.g.stepR), zero));
    const __m128i signs = _mm_or_si128(_mm_cmpeq_epi32(_mm_castps_si128(_mm_load_ps(c.g.gainL)), negativeZero),
                                       _mm_cmpeq_epi32(_mm_castps_si128(_mm_load_ps(c.g.gainR)), negativeZero));
    return _mm_movemask_ps(_mm_or_ps(stepped, _mm_castsi128_ps(signs))) == 0;
}

// Whether the gains of the first two slots (the ones every layout sounds) make any sound.
bool soundsAtAll(const Call& c, int32_t slots) {
    const int32_t tested = std::min(slots, 2);
    float sum = 0.0f;
    for (int32_t k = 0; k < tested; ++k)
        sum += c.g.gainL[k] + c.g.gainR[k] + c.g.stepL[k] + c.g.stepR[k];
    return sum > 0.0f;
}

// Where a call reads a source of "none": zeros at every tick, as modAt gives.
alignas(16) constexpr float kNoRow[AM_HostInfo::kControlValuesPerRow] = {};

// The row of a source, kNoRow for "none", so that every tick of it reads without a test.
const float* rowOrNone(const float* rows, int32_t rowCount, int32_t source) {
    const float* row = rowIn(rows, rowCount, source);
    return row != nullptr ? row : kNoRow;
}
const float* rowOrNone(const AM_HostInfo* info, int32_t source) {
    const float* row = modRow(info, source);
    return row != nullptr ? row : kNoRow;
}
inline float valueAt(const float* row, int32_t tick) { return row[4 * tick + 3]; }

// The order of the kept rows.
enum KeptRow { kPanRow, kVolumeRow, kKeyRow, kTransposeRow, kVelocityRow, kPhaseRow };

// The first checks of every routine and the call's ticks; false for a malformed call.
[[gnu::always_inline]] inline bool frameCall(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                              AM_HostInfo* info, Call& c) {
    if (record == nullptr || record->state == nullptr || record->shared == nullptr || info == nullptr ||
        info->channelBuffers == nullptr || firstTick == nullptr || tickCount == nullptr)
        return false;
    c.t0 = *firstTick;
    c.n = *tickCount;
    if (c.t0 < 0 || c.n <= 0 || c.t0 + c.n > 4)
        return false;
    c.last = c.t0 + c.n - 1;
    c.gains = &c.g;
    return true;
}

// The sample period of the call's rate, 1/44100 where the rate is not usable.
inline float samplePeriodOf(float period) { return period > 0.0f ? period : 1.0f / 44100.0f; }

struct PanVolume {
    float p, w, v;
};

// The modulation terms of pan and volume: depth times the source's value at the call's last tick.
template <class Words>
float panTerm(const Words& s, float value) {
    return s.f(kPanDt) * 0.01f * value;
}
template <class Words>
float volumeTerm(const Words& s, float value) {
    return s.f(kVolDt) * 0.01f * value;
}

// The call's pan position, stack width and volume from the parameters (SharedState or kept
// words) and the modulation terms.
template <class Words>
[[gnu::always_inline]] inline PanVolume panVolume(const Words& s, float panMod, float volumeMod, int32_t slots,
                                                  float volumeScale, float panLimit) {
    auto clampPan = [panLimit](float x) { return std::isfinite(x) ? std::clamp(x, panLimit, 1.0f - panLimit) : 0.5f; };
    const float p = clampPan(panMod + s.f(kPan) * 0.005f + 0.5f);
    float v = volumeMod + s.f(kVol) * volumeScale;
    v = std::isfinite(v) ? std::clamp(v, 0.0f, 2.0f) : 0.0f;
    const float w = slots > 1 ? s.f(kPolW) * 0.005f : 0.0f;
    return {p, w, v};
}

// The rest of the set-up once the gains are made: the buffers, and false for a silent voice
// (its input copied through, its state untouched) or a voice without a wave table.
[[gnu::always_inline]] inline bool finishBegin(Call& c, bool sounds, const AM_ModuleRecord* record, float* buses,
                                                VoiceState& voice, float zone) {
    c.outL = buses + AM_HostInfo::kBusFrames * record->outputChannel;
    c.outR = c.outL + AM_HostInfo::kBusFrames;
    c.inL = buses + AM_HostInfo::kBusFrames * record->inputChannel;
    c.inR = c.inL + AM_HostInfo::kBusFrames;
    if (!sounds) {
        if (record->outputChannel != record->inputChannel)
            for (int32_t i = 16 * c.t0; i < 16 * (c.t0 + c.n); ++i) {
                c.outL[i] = c.inL[i];
                c.outR[i] = c.inR[i];
            }
        return false;
    }
    if (voice.waveTable == nullptr) {
        static AM_LogLimiter missingLog;
        AM_STD::logLimited(missingLog, "myData->WaveTables is NULL");
        return false;
    }
    if (c.noteStart) {
        voice.morphWeight = 0.0f;
        voice.morphSlope = 0.0f;
        voice.morphSteps = 0;
        voice.countdown = 0;
        voice.zoneGain = zone;
        voice.previousOffset = 0;
        voice.heldStamp = 0;
    }
    if (c.doubled) {
        c.outL = voice.mode2Left;
        c.outR = voice.mode2Right;
        c.inL = voice.mode2Left;
        c.inR = voice.mode2Right;
    }
    return true;
}

// False when the routine has nothing further to do: a malformed call, a silent voice (its input
// copied through, its state untouched) or a voice without a wave table. The vector routines set
// their gains up with SSE2.
bool beginCall(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* info, int32_t slots,
               float volumeScale, Call& c, float panLimit = 0.001f, bool vector = false) {
    if (!frameCall(firstTick, tickCount, record, info, c))
        return false;
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    voice.heldStamp = 0;
    const auto& s = *reinterpret_cast<const SharedState*>(record->shared);
    c.period = samplePeriodOf(info->samplePeriod);
    c.doubled = s.i(kRend) == 2;
    c.samplesPerTick = c.doubled ? 32 : 16;
    const PanVolume g = panVolume(s, panTerm(s, modValue(info, s.i(kPanSc), c.last)),
                                  volumeTerm(s, modValue(info, s.i(kVolSc), c.last)), slots, volumeScale, panLimit);
    c.noteStart = voice.newNote != 0;
    const float zone = c.noteStart ? CurveOsc::keyVelZoneGain(s.keyVelZones, info->voiceKey, info->voiceVelocity)
                                   : voice.zoneGain;
    (vector ? slotGainsSSE2 : slotGains)(c, voice, slots, g.p, g.w, g.v, zone, panLimit);
    // These routines run the weight themselves.
    settleMorphWeight(voice);
    return finishBegin(c, soundsAtAll(c, slots), record, info->channelBuffers, voice, zone);
}

// ---- the vector stacks' kept set-up -----------------------------------------------------------

// The modulation table, row count and sample period as KeptStackSetUp keeps them side by side,
// so that one compare tells whether they hold; withTable puts a table's address into a key.
inline __m128i withTable(__m128i key, const float* rows) {
    const __m128i table = _mm_cvtsi64_si128(static_cast<int64_t>(reinterpret_cast<uintptr_t>(rows)));
    return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(key), _mm_castsi128_pd(table)));
}
inline __m128i tableKeyOf(const float* rows, int32_t rowCount, float samplePeriod) {
    return withTable(_mm_setr_epi32(0, 0, rowCount, std::bit_cast<int32_t>(samplePeriod)), rows);
}

// What a vector stack call reads of the per-block record: the voice's buses and modulation rows,
// the row count, sample period and sample rate, the voice's key and velocity, and the wave
// builds' inputs. HostInputs reads them all from the record; LaneInputs reads the buses and rows
// of a voice group's lane and the rest from the group's record, with the key of the row count
// and sample period made once for the group. Both pass by value (in registers).
struct HostInputs {
    AM_HostInfo* info;
    float* buses() const { return info->channelBuffers; }
    const float* rows() const { return info->modulationValues; }
    int32_t rowCount() const { return info->modulationRowCount; }
    float samplePeriod() const { return info->samplePeriod; }
    __m128i tableKey() const { return tableKeyOf(rows(), rowCount(), samplePeriod()); }
    const AM_HostInfo& host() const { return *info; }
    bool build(AM_ModuleRecord* record, int32_t tick, float pitch, uint32_t increment) const {
        return CurveOsc::buildWave(record, tick, pitch, increment, info);
    }
};
struct LaneInputs {
    const AM_VoiceLane* lane;
    const AM_HostInfo* info;
    __m128i blockKey;  // tableKeyOf(nullptr, row count, sample period) of the group
    float* buses() const { return lane->buses; }
    const float* rows() const { return lane->rows; }
    int32_t rowCount() const { return info->modulationRowCount; }
    float samplePeriod() const { return info->samplePeriod; }
    __m128i tableKey() const { return withTable(blockKey, rows()); }
    const AM_HostInfo& host() const { return *info; }
    bool build(AM_ModuleRecord* record, int32_t tick, float pitch, uint32_t increment) const {
        return CurveOsc::buildWave(record, tick, pitch, increment, lane->rows, info->modulationRowCount,
                                   info->sampleRate);
    }
};

// The parameter words a stack's set-up reads lie in seven windows of four cells (cells 35 and 36,
// which it does not read, make the last two windows one of eight). The AVX2 stacks compare them
// as three windows of eight and one of four.
constexpr int32_t kKeptVectors[7] = {1, 5, 12, 25, 29, 35, 39};
constexpr int32_t kKeptEights[3] = {1, 25, 35};
constexpr int32_t kKeptFour = 12;
constexpr bool kept(int32_t p) {
    for (int32_t w : kKeptVectors)
        if (p >= w && p < w + 4)
            return true;
    return false;
}
static_assert(kept(kTune) && kept(kKeySrc) && kept(kKeyScl) && kept(kTMSrc) && kept(kTMDpt) && kept(kPhse) &&
              kept(kPhsMSrc) && kept(kPhsMDpt) && kept(kVtoS) && kept(kVtoD) && kept(kDtun) && kept(kVol) &&
              kept(kVolSc) && kept(kVolDt) && kept(kPan) && kept(kPanSc) && kept(kPanDt) && kept(kPolW) &&
              kept(kRePhs) && kept(kRend));
// The kept words lie one window after the other, every cell of a window where the one before it
// is plus one, and fill KeptStackSetUp::words.
static_assert([] {
    int32_t next = 0;
    for (int32_t w : {kKeptEights[0], kKeptFour, kKeptEights[1], kKeptEights[2]})
        for (int32_t p = w; p < w + (w == kKeptFour ? 4 : 8); ++p)
            if (KeptStackSetUp::wordAt(p) != next++)
                return false;
    return next == static_cast<int32_t>(sizeof(KeptStackSetUp::words) / sizeof(Cell));
}());
static_assert([] {
    for (int32_t p = 0; p < kParameterCount; ++p) {
        bool wide = p >= kKeptFour && p < kKeptFour + 4;
        for (int32_t w : kKeptEights)
            wide = wide || (p >= w && p < w + 8);
        if (wide != kept(p))
            return false;
    }
    return true;
}());

// Whether the kept parameter words are the shared ones: in windows of four, and with AVX2 in
// three windows of eight and one of four (which the AVX2 routines call themselves: the
// compiler takes AVX2 code only into AVX2 functions).
[[gnu::always_inline]] inline bool keptWordsHold(const KeptStackSetUp& k, const SharedState& s) {
    auto at = [](const Cell* cells, int32_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i)); };
    __m128i same = _mm_set1_epi32(-1);
    for (int32_t i : kKeptVectors)
        same = _mm_and_si128(same, _mm_cmpeq_epi32(at(s.cell, i), at(k.words, KeptStackSetUp::wordAt(i))));
    return _mm_movemask_epi8(same) == 0xffff;
}
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline bool keptWordsHoldAVX2(const KeptStackSetUp& k,
                                                                                          const SharedState& s) {
    __m256i same = _mm256_set1_epi32(-1);
    for (int32_t w : kKeptEights)
        same = _mm256_and_si256(
            same, _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.cell + w)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.words + KeptStackSetUp::wordAt(w)))));
    const __m128i four = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.cell + kKeptFour)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.words + KeptStackSetUp::wordAt(kKeptFour))));
    same = _mm256_and_si256(same, _mm256_set_m128i(four, four));
    return _mm256_movemask_epi8(same) == -1;
}

// Whether the kept words (as keptWordsHold found them), modulation table, row count, sample
// period and layout are the call's (the table, row count and period by one compare of their key).
static_assert(sizeof(const float*) == 8 && offsetof(KeptStackSetUp, modulationValues) % 16 == 0 &&
              offsetof(KeptStackSetUp, rowCount) == offsetof(KeptStackSetUp, modulationValues) + 8 &&
              offsetof(KeptStackSetUp, samplePeriod) == offsetof(KeptStackSetUp, modulationValues) + 12);
template <class Inputs>
[[gnu::always_inline]] inline bool keptInputsHold(const KeptStackSetUp& k, bool wordsHold, Inputs in, int32_t layout) {
    const __m128i same =
        _mm_cmpeq_epi32(in.tableKey(), _mm_load_si128(reinterpret_cast<const __m128i*>(&k.modulationValues)));
    return wordsHold && k.layout == layout && _mm_movemask_epi8(same) == 0xffff;
}

// Takes the call's words, table, row count, sample period and layout, looks the rows up from
// them and forgets the gains, the tick values, the phase fractions and the loops.
template <class Inputs>
void keepInputs(KeptStackSetUp& k, const SharedState& s, Inputs in, int32_t layout) {
    for (int32_t i : kKeptVectors)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(k.words + KeptStackSetUp::wordAt(i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.cell + i)));
    k.modulationValues = in.rows();
    k.rowCount = in.rowCount();
    k.samplePeriod = in.samplePeriod();
    k.layout = layout;
    k.oneTickWord = 1 + (k.i(kRend) == 2 ? 16 : 0);
    const int32_t sources[6] = {k.i(kPanSc), k.i(kVolSc), k.i(kKeySrc), k.i(kTMSrc), k.i(kVtoS), k.i(kPhsMSrc)};
    for (int32_t r = 0; r < 6; ++r)
        k.rows[r] = rowOrNone(in.rows(), in.rowCount(), sources[r]);
    k.tickScale[0] = k.f(kKeyScl) * 0.64f;
    k.tickScale[1] = k.f(kTMDpt);
    k.tickScale[2] = k.f(kVtoD) * 0.005f;
    k.tickScale[3] = k.f(kPhsMDpt) * 0.01f;
    k.gainScale[0] = k.f(kPanDt) * 0.01f;
    k.gainScale[1] = k.f(kVolDt) * 0.01f;
    k.gainScale[2] = k.gainScale[3] = 0.0f;
    k.gains = 0;
    k.tick = 0;
    k.ticks = 0;
    k.fractions = 0;
    k.loops[0] = k.loops[1] = nullptr;
    k.heldLoop = nullptr;
}

// The loop forms by processor: SSE2, AVX2 with loads, AVX2 with gathers (where they are fast).
enum StackLevel { kStackSSE2, kStackAVX2Loads, kStackAVX2Gathers };

// Lanes 0 1 2 3 as 0 2 1 3, and back (the order is its own inverse): the AVX2 loops' order of
// the slots.
constexpr int kCrossed = _MM_SHUFFLE(3, 1, 2, 0);

// The slot gains of a call that starts no note: the kept ones while their inputs hold word for
// word (the kept words, the pan and volume modulation terms, the zone gain, the call's ticks and
// renderer mode, the previous call's targets), else slotGainsSSE2's, kept with the silence and
// fixed-gain tests of them. True when they sound.
[[gnu::always_inline]] inline bool keptGains(KeptStackSetUp& k, Call& c, VoiceState& voice, const StackLayout& L, int32_t level, float volumeScale,
               float panMod, float volumeMod, float zone) {
    auto load = [](const float* x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)); };
    const __m128i inputs =
        _mm_castps_si128(_mm_setr_ps(panMod, volumeMod, zone, std::bit_cast<float>(c.n + (c.doubled ? 16 : 0))));
    const __m128i previousLeft = load(voice.previousLeft), previousRight = load(voice.previousRight);
    const __m128i held = _mm_and_si128(_mm_cmpeq_epi32(inputs, load(k.gainInputs)),
                                       _mm_and_si128(_mm_cmpeq_epi32(previousLeft, load(k.previousLeft)),
                                                     _mm_cmpeq_epi32(previousRight, load(k.previousRight))));
    if (k.gains != 0 && _mm_movemask_epi8(held) == 0xffff) {
        // Fixed gains are read where they are kept; ramping ones run in the call's copy.
        if (k.fixed != 0)
            c.gains = &k.slot;
        else
            c.g = k.slot;
        return k.silent == 0;
    }
    const PanVolume g = panVolume(k, panMod, volumeMod, L.slots, volumeScale, 0.001f);
    slotGainsSSE2(c, voice, L.slots, g.p, g.w, g.v, zone, 0.001f);
    voice.heldStamp = 0;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k.gainInputs), inputs);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k.previousLeft), previousLeft);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k.previousRight), previousRight);
    k.slot = c.g;
    // Held calls take only the gains of one-tick calls (`gainInputs` has the word of the ticks).
    if (level == kStackAVX2Gathers && c.n == 1) {
        _mm_store_ps(k.heldGains[0], _mm_shuffle_ps(_mm_load_ps(c.g.gainL), _mm_load_ps(c.g.gainL), kCrossed));
        _mm_store_ps(k.heldGains[1], _mm_shuffle_ps(_mm_load_ps(c.g.gainR), _mm_load_ps(c.g.gainR), kCrossed));
    }
    const bool sounds = soundsAtAll(c, L.slots);
    k.silent = sounds ? 0 : 1;
    k.fixed = gainsAreFixed(c) ? 1 : 0;
    k.gains = 1;
    return sounds;
}

// beginCall of the vector stacks: the rows of their sources and, when the call starts no note,
// the slot gains come from the voice's kept set-up while their inputs hold. A note start makes
// its gains anew (they start at their targets) and keeps none.
template <class Inputs>
[[gnu::always_inline]] inline bool beginStackCall(int32_t t0, int32_t n, AM_ModuleRecord* record, Inputs in, bool wordsHold,
                                                   const StackLayout& L, int32_t level, float volumeScale, Call& c) {
    c.t0 = t0;
    c.n = n;
    c.last = t0 + n - 1;
    c.gains = &c.g;
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    const auto& s = *reinterpret_cast<const SharedState*>(record->shared);
    KeptStackSetUp& k = voice.kept;
    const int32_t layout = 4 * L.slots + L.groups + 16 * level;
    if (!keptInputsHold(k, wordsHold, in, layout)) {
        keepInputs(k, s, in, layout);
        voice.heldStamp = 0;
    }
    c.doubled = k.i(kRend) == 2;
    c.samplesPerTick = c.doubled ? 32 : 16;
    // The tick lies in 0..3, where a row read is the source's modValue.
    const float panMod = panTerm(k, valueAt(k.rows[kPanRow], c.last));
    const float volumeMod = volumeTerm(k, valueAt(k.rows[kVolumeRow], c.last));
    c.noteStart = voice.newNote != 0;
    if (!c.noteStart)
        return finishBegin(c, keptGains(k, c, voice, L, level, volumeScale, panMod, volumeMod, voice.zoneGain), record,
                           in.buses(), voice, voice.zoneGain);
    const float zone = CurveOsc::keyVelZoneGain(s.keyVelZones, in.host().voiceKey, in.host().voiceVelocity);
    const PanVolume g = panVolume(k, panMod, volumeMod, L.slots, volumeScale, 0.001f);
    slotGainsSSE2(c, voice, L.slots, g.p, g.w, g.v, zone, 0.001f);
    return finishBegin(c, soundsAtAll(c, L.slots), record, in.buses(), voice, zone);
}

void endCall(VoiceState& voice, const Call& c, int32_t slots) {
    for (int32_t k = 0; k < slots; ++k) {
        voice.previousLeft[k] = c.g.targetL[k];
        voice.previousRight[k] = c.g.targetR[k];
    }
    voice.newNote = 0;
}

int32_t frameBase(const Call& c, int32_t tick) {
    return c.doubled ? c.samplesPerTick * (tick - c.t0) : AM_HostInfo::kTickFrames * tick;
}

// The rows of the sources the tick loops read (kNoRow for "none"), looked up once per call, or
// the vector stacks' kept ones.
struct TickSources {
    const float* key;
    const float* transpose;
    const float* velocity;
    const float* phase;
    TickSources(const SharedState& s, const AM_HostInfo* info)
        : key(rowOrNone(info, s.i(kKeySrc))),
          transpose(rowOrNone(info, s.i(kTMSrc))),
          velocity(rowOrNone(info, s.i(kVtoS))),
          phase(rowOrNone(info, s.i(kPhsMSrc))) {}
    explicit TickSources(const float* const* kept)
        : key(kept[kKeyRow]), transpose(kept[kTransposeRow]), velocity(kept[kVelocityRow]), phase(kept[kPhaseRow]) {}
};

// The tick's note from its key, transpose and velocity terms (depth times the source's value),
// before detune; the single-voice routines add `Dtun` here, the stacks spread it.
template <class Words>
[[gnu::always_inline]] inline float noteOfTerms(const Words& s, float key, float transpose, float velocity,
                                                 bool doubled, bool withDetune) {
    return s.f(kTune) + (doubled ? 64.0f : 76.0f) + key + transpose + velocity +
           (withDetune ? s.f(kDtun) * 0.01f : 0.0f);
}

template <class Words>
[[gnu::always_inline]] inline float tickNote(const Words& s, const TickSources& src, int32_t tick, bool doubled,
                                              bool withDetune) {
    return noteOfTerms(s, s.f(kKeyScl) * 0.64f * valueAt(src.key, tick), s.f(kTMDpt) * valueAt(src.transpose, tick),
                       s.f(kVtoD) * 0.005f * valueAt(src.velocity, tick), doubled, withDetune);
}

// The tick's phase offset from its phase term.
template <class Words>
int32_t offsetOfTerm(const Words& s, float phase) {
    return phaseOffset(phase + s.f(kPhse) * 0.005f);
}

template <class Words>
int32_t tickOffset(const Words& s, const TickSources& src, int32_t tick) {
    return offsetOfTerm(s, s.f(kPhsMDpt) * 0.01f * valueAt(src.phase, tick));
}

// The four ticks' values of a source's row (the fourth of each tick's four) as one vector.
__m128 rowTicksSSE2(const float* row) {
    const __m128 early = _mm_unpackhi_ps(_mm_loadu_ps(row), _mm_loadu_ps(row + 4));
    const __m128 late = _mm_unpackhi_ps(_mm_loadu_ps(row + 8), _mm_loadu_ps(row + 12));
    return _mm_movehl_ps(late, early);
}

// ---- stacks ---------------------------------------------------------------------------------

// Only the rows of a routine's groups are written and read: a call leaves the others unset.
struct StackPhases {
    alignas(16) uint32_t phase[3][4];
    alignas(16) uint32_t step[3][4];
};

void stackSamplesScalar(const StackLayout& L, StackPhases& p, Call& c, const float* table, float* h, float& mw,
                        float ms, int32_t base) {
    for (int32_t i = 0; i < c.samplesPerTick; ++i) {
        for (int32_t g = 0; g < L.groups; ++g)
            for (int32_t l = 0; l < 4; ++l)
                p.phase[g][l] = (p.phase[g][l] + p.step[g][l]) & kPhaseMask;
        // Summed in the vector routine's order, so that the two agree bit for bit.
        const float left = (c.g.gainL[0] * h[0] + c.g.gainL[2] * h[2]) + (c.g.gainL[1] * h[1] + c.g.gainL[3] * h[3]);
        const float right = (c.g.gainR[0] * h[0] + c.g.gainR[2] * h[2]) + (c.g.gainR[1] * h[1] + c.g.gainR[3] * h[3]);
        const int32_t at = base + i;
        c.outL[at] = c.inL[at] + left;
        c.outR[at] = c.inR[at] + right;
        for (int32_t k = 0; k < 4; ++k) {
            c.g.gainL[k] += c.g.stepL[k];
            c.g.gainR[k] += c.g.stepR[k];
        }
        mw += ms;
        for (int32_t k = 0; k < 4; ++k) {
            float sum = tableValue(table, p.phase[0][k], mw);
            for (int32_t g = 1; g < L.groups; ++g)
                sum += tableValue(table, p.phase[g][k], mw) * L.weight[g][k];
            h[k] = sum;
        }
    }
}

// Two cases drop work in the vector stacks that cannot change a bit of the result. Below
// kMorphTerm the morph term is a zero that the value it is added to absorbs (see
// morphAddsNothing), so the differences are not read; with kMorphHeld the weight's slope is a
// zero as well, and the weight keeps the value of its first step. Without `Ramp` the gain steps
// are zero and no gain is -0, so every running sum keeps its start.
enum MorphWork { kMorphHeld, kMorphWeight, kMorphTerm };

// Whether the morph term of every sample of a tick is a zero that its value absorbs: with a
// table whose values hold no -0, when the weight is zero throughout, or the differences are all
// +0 and the weight stays finite.
// The tests are made on the magnitudes' bits: zero is a zero magnitude, and below 1e30 in size
// (false for a NaN) is below the bits of 1e30, as positive floats order as integers.
bool morphAddsNothing(const float* table, float mw, float ms) {
    uint32_t facts;
    std::memcpy(&facts, table + kTableFactsAt, sizeof(facts));
    const uint32_t weight = std::bit_cast<uint32_t>(mw) & 0x7fffffffu;
    const uint32_t slope = std::bit_cast<uint32_t>(ms) & 0x7fffffffu;
    constexpr uint32_t kLarge = std::bit_cast<uint32_t>(1e30f);
    if (facts == kTablePlain)
        return (weight | slope) == 0;
    return facts == kTableSettled && weight < kLarge && slope < kLarge;
}

// The group count is a template argument so that the phases stay in registers. As in the
// AVX2 loop below, the phases are held five bits up in the loop: the table index is their top
// 11 bits and the interpolation weight bits 15..20 (j * 2^15, times 2^-21 is j / 64 exactly).
template <int32_t Groups, MorphWork Morph, bool Ramp>
void stackSamplesSSE2(const StackLayout& L, StackPhases& p, Call& c, const float* table, float* h, float& mw,
                      float ms, int32_t base) {
    constexpr int kUp = 5;
    const __m128i weightBits = _mm_set1_epi32(63 << 15);
    const __m128 weightScale = _mm_set1_ps(1.0f / 2097152.0f);  // 2^-21
    __m128i phase[3], step[3];
    __m128 weight[3];
    for (int32_t g = 0; g < Groups; ++g) {
        phase[g] = _mm_slli_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p.phase[g])), kUp);
        step[g] = _mm_slli_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p.step[g])), kUp);
        weight[g] = _mm_loadu_ps(L.weight[g]);
    }
    __m128 gl = _mm_load_ps(c.gains->gainL), gr = _mm_load_ps(c.gains->gainR);
    const __m128 sl = _mm_load_ps(c.gains->stepL), sr = _mm_load_ps(c.gains->stepR);
    __m128 hs = _mm_loadu_ps(h);
    // A local copy: through the reference every output store would make it go back to memory.
    float morphWeight = mw;
    alignas(16) uint32_t k[4];  // unsigned: the indices need no sign extension
    // Four samples at a time (a tick has 16 or 32). Each sample's sum is (lanes 0 + 2) + (lanes
    // 1 + 3) of its lane products: the left and right products are folded into one vector of
    // partial sums, two samples' partial sums into their left and right totals, and two such
    // pairs into the four left and the four right samples.
    for (int32_t i = 0; i < c.samplesPerTick; i += 4) {
        __m128 pairs[2];
        __m128 partial[2];
        for (int32_t j = 0; j < 4; ++j) {
            for (int32_t g = 0; g < Groups; ++g)
                phase[g] = _mm_add_epi32(phase[g], step[g]);
            const __m128 a = _mm_mul_ps(gl, hs), b = _mm_mul_ps(gr, hs);
            partial[j & 1] = _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)));  // a0+a2 a1+a3 b0+b2 b1+b3
            if ((j & 1) != 0)
                pairs[j >> 1] = _mm_add_ps(_mm_shuffle_ps(partial[0], partial[1], _MM_SHUFFLE(2, 0, 2, 0)),
                                           _mm_shuffle_ps(partial[0], partial[1], _MM_SHUFFLE(3, 1, 3, 1)));  // L R L R
            if constexpr (Ramp) {
                gl = _mm_add_ps(gl, sl);
                gr = _mm_add_ps(gr, sr);
            }
            if constexpr (Morph != kMorphHeld)
                morphWeight += ms;
            const __m128 morph = _mm_set1_ps(morphWeight);
            __m128 sum = _mm_setzero_ps();
            for (int32_t g = 0; g < Groups; ++g) {
                _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_srli_epi32(phase[g], 32 - 11));
                const __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(phase[g], weightBits)), weightScale);
                // Each load brings (V[k], D[k], V[k+1], D[k+1]); the transpose makes one vector of each.
                __m128 r0 = _mm_loadu_ps(table + 2 * size_t{k[0]});
                __m128 r1 = _mm_loadu_ps(table + 2 * size_t{k[1]});
                __m128 r2 = _mm_loadu_ps(table + 2 * size_t{k[2]});
                __m128 r3 = _mm_loadu_ps(table + 2 * size_t{k[3]});
                __m128 value;
                if constexpr (Morph == kMorphTerm) {
                    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                    value = _mm_add_ps(_mm_add_ps(r0, _mm_mul_ps(w, _mm_sub_ps(r2, r0))),
                                       _mm_mul_ps(morph, _mm_add_ps(r1, _mm_mul_ps(w, _mm_sub_ps(r3, r1)))));
                } else {
                    const __m128 t0 = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0));  // V[k] V[k+1] of two lanes
                    const __m128 t1 = _mm_shuffle_ps(r2, r3, _MM_SHUFFLE(2, 0, 2, 0));
                    const __m128 v0 = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 0, 2, 0));  // V[k] of the four lanes
                    const __m128 v1 = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1));  // V[k+1]
                    value = _mm_add_ps(v0, _mm_mul_ps(w, _mm_sub_ps(v1, v0)));
                }
                sum = g == 0 ? value : _mm_add_ps(sum, _mm_mul_ps(value, weight[g]));
            }
            hs = sum;
        }
        const __m128 left = _mm_shuffle_ps(pairs[0], pairs[1], _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 right = _mm_shuffle_ps(pairs[0], pairs[1], _MM_SHUFFLE(3, 1, 3, 1));
        const int32_t at = base + i;
        _mm_storeu_ps(c.outL + at, _mm_add_ps(_mm_loadu_ps(c.inL + at), left));
        _mm_storeu_ps(c.outR + at, _mm_add_ps(_mm_loadu_ps(c.inR + at), right));
    }
    for (int32_t g = 0; g < Groups; ++g)
        _mm_store_si128(reinterpret_cast<__m128i*>(p.phase[g]), _mm_srli_epi32(phase[g], kUp));
    if constexpr (Ramp) {
        _mm_store_ps(c.gains->gainL, gl);
        _mm_store_ps(c.gains->gainR, gr);
    }
    _mm_storeu_ps(h, hs);
    mw = Morph != kMorphHeld ? morphWeight : mw + ms;
}

// [x(0) | x(4)] of a running sum from x(0) by steps s.
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline __m256 fourApart(__m128 x, __m128 s) {
    __m128 later = x;
    for (int32_t j = 0; j < 4; ++j)
        later = _mm_add_ps(later, s);
    return _mm256_set_m128(later, x);
}


// The same loop for processors with AVX2, eight samples at a time as four pairs: lanes 0..3 of
// pair j's 8-lane vectors hold sample j of the eight, lanes 4..7 sample j + 4. The table reads
// are gathers of V[k] and V[k+1] (and D[k], D[k+1] where the morph term counts). Each output
// plays the value of the sample before it, which for pairs 1..3 is the previous pair's value
// as it stands. The four slots sit in the lanes as 0 2 1 3, so that a horizontal add of two
// pairs' left (or right) products makes each sample's (0 + 2) and (1 + 3) and a second one their
// totals, which come out as samples 0..3 in the low and 4..7 in the high halves: no step of the
// loop moves data across the halves but pair 0's. The gains and the morph weight run as two
// sequences four samples apart, each adding one sample's step per pair and five between the
// eights, so that every lane holds exactly the running sum the four-lane loop holds at that
// sample. It takes the same shortcuts as the four-lane loop; below kMorphTerm the running morph
// weight is a scalar beside it.
//
// In the loop the phases are held five bits up, so that the 27 bits of a cycle fill the word:
// the table index is then the top 11 bits (one shift, no mask) and the weight bits 15..20, and
// a phase wraps where the word does. The weight j * 2^15 converts exactly and times 2^-21 is
// j / 64, the plain routine's weight bit for bit.
//
// Kept: a held call's loop, whose steps and fixed gains are the kept set-up's loop forms
// (heldSteps and heldGains of `kept`; p.step and `gains` are not read): p.phase[g] five bits up
// plus the step five bits up is the sum five bits up, word for word.
template <int32_t Groups, MorphWork Morph, bool Ramp, bool Kept = false>
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline void gatherSamplesAVX2(
    const StackLayout& L, StackPhases& p, SlotGains& gains, int32_t samples, const float* const inL,
    const float* const inR, float* const outL, float* const outR, const float* table, float* h, float& mw, float ms,
    const KeptStackSetUp* kept = nullptr) {
    static_assert(!Kept || !Ramp);
    constexpr int kUp = 5;
    const __m256i weightBits = _mm256_set1_epi32(63 << 15);
    const __m256 weightScale = _mm256_set1_ps(1.0f / 2097152.0f);  // 2^-21
    auto crossed = [](__m128 x) { return _mm_shuffle_ps(x, x, kCrossed); };
    __m256i phase[3], step[3], jump[3];
    __m256 weight[3];
    for (int32_t g = 0; g < Groups; ++g) {
        const __m128i ph = _mm_shuffle_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p.phase[g])), kCrossed);
        if constexpr (Kept) {
            const uint32_t* const steps = kept->heldSteps[g][0];
            const __m128i up = _mm_slli_epi32(ph, kUp);
            phase[g] = _mm256_add_epi32(_mm256_set_m128i(up, up), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps)));
            step[g] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(steps)));
            jump[g] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + 4)));
        } else {
            const __m128i st = _mm_shuffle_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p.step[g])), kCrossed);
            const __m128i st5 = _mm_add_epi32(_mm_slli_epi32(st, 2), st);
            // Pair 0 of the first eight: samples 0 and 4, at ph + st and ph + 5 st.
            phase[g] = _mm256_slli_epi32(_mm256_set_m128i(_mm_add_epi32(ph, st5), _mm_add_epi32(ph, st)), kUp);
            step[g] = _mm256_slli_epi32(_mm256_set_m128i(st, st), kUp);
            jump[g] = _mm256_slli_epi32(_mm256_set_m128i(st5, st5), kUp);
        }
        const __m128 w = crossed(_mm_loadu_ps(L.weight[g]));
        weight[g] = _mm256_set_m128(w, w);
    }
    const __m128 sl4 = crossed(_mm_load_ps(gains.stepL)), sr4 = crossed(_mm_load_ps(gains.stepR));
    const __m128 gl4 = crossed(_mm_load_ps(gains.gainL)), gr4 = crossed(_mm_load_ps(gains.gainR));
    const __m256 sl = _mm256_set_m128(sl4, sl4), sr = _mm256_set_m128(sr4, sr4);
    __m256 gl = Kept ? _mm256_broadcast_ps(reinterpret_cast<const __m128*>(kept->heldGains[0]))
                : Ramp ? fourApart(gl4, sl4) : _mm256_set_m128(gl4, gl4);
    __m256 gr = Kept ? _mm256_broadcast_ps(reinterpret_cast<const __m128*>(kept->heldGains[1]))
                : Ramp ? fourApart(gr4, sr4) : _mm256_set_m128(gr4, gr4);
    // The value of sample j reads the weight after j + 1 steps.
    __m256 morph = fourApart(_mm_set1_ps(mw + ms), _mm_set1_ps(ms));  // unused below kMorphTerm
    const __m256 ms8 = _mm256_set1_ps(ms);
    __m256 used = morph;
    float runningWeight = mw;
    // The high half: the value of the sample before the eight (the first output plays it).
    const __m128 before = crossed(_mm_loadu_ps(h));
    __m256 previous = _mm256_set_m128(before, before);
    auto eight = [&](int32_t i) __attribute__((target("avx2,no-fma"), always_inline)) {
        __m256 sum[4];
        for (int32_t j = 0; j < 4; ++j) {
            __m256 s = _mm256_setzero_ps();
            for (int32_t g = 0; g < Groups; ++g) {
                const __m256i k = _mm256_srli_epi32(phase[g], 32 - 11);
                const __m256 w =
                    _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(phase[g], weightBits)), weightScale);
                // Pair k is (V[k], D[k]) at floats 2k, 2k + 1, and without the morph term the
                // values alone are read (V[k] at float k of them).
                const float* const values = table + kTableValuesAt;
                const __m256 v0 = Morph == kMorphTerm ? _mm256_i32gather_ps(table, k, 8) : _mm256_i32gather_ps(values, k, 4);
                const __m256 v1 =
                    Morph == kMorphTerm ? _mm256_i32gather_ps(table + 2, k, 8) : _mm256_i32gather_ps(values + 1, k, 4);
                __m256 value = _mm256_add_ps(v0, _mm256_mul_ps(w, _mm256_sub_ps(v1, v0)));
                if constexpr (Morph == kMorphTerm) {
                    const __m256 d0 = _mm256_i32gather_ps(table + 1, k, 8);
                    const __m256 d1 = _mm256_i32gather_ps(table + 3, k, 8);
                    value = _mm256_add_ps(value, _mm256_mul_ps(morph, _mm256_add_ps(d0, _mm256_mul_ps(w, _mm256_sub_ps(d1, d0)))));
                }
                s = g == 0 ? value : _mm256_add_ps(s, _mm256_mul_ps(value, weight[g]));
                phase[g] = _mm256_add_epi32(phase[g], j < 3 ? step[g] : jump[g]);
            }
            sum[j] = s;
            if constexpr (Morph == kMorphTerm) {
                if (j == 3)
                    used = morph;
                for (int32_t t = 0; t < (j < 3 ? 1 : 5); ++t)
                    morph = _mm256_add_ps(morph, ms8);
            }
        }
        if constexpr (Morph == kMorphWeight)
            for (int32_t t = 0; t < 8; ++t)
                runningWeight += ms;
        __m256 a[4], b[4];
        for (int32_t j = 0; j < 4; ++j) {
            // Pair 0 plays the samples before 0 and 4, pair j the values of pair j - 1.
            const __m256 played = j == 0 ? _mm256_permute2f128_ps(previous, sum[3], 0x21) : sum[j - 1];
            a[j] = _mm256_mul_ps(gl, played);
            b[j] = _mm256_mul_ps(gr, played);
            if constexpr (Ramp) {
                for (int32_t t = 0; t < (j < 3 ? 1 : 5); ++t) {
                    gl = _mm256_add_ps(gl, sl);
                    gr = _mm256_add_ps(gr, sr);
                }
            }
        }
        previous = sum[3];
        // 0+2 1+3 of samples j and j + 1 (low half), j + 4 and j + 5 (high half), then their sums.
        const __m256 left = _mm256_hadd_ps(_mm256_hadd_ps(a[0], a[1]), _mm256_hadd_ps(a[2], a[3]));
        const __m256 right = _mm256_hadd_ps(_mm256_hadd_ps(b[0], b[1]), _mm256_hadd_ps(b[2], b[3]));
        _mm256_storeu_ps(outL + i, _mm256_add_ps(_mm256_loadu_ps(inL + i), left));
        _mm256_storeu_ps(outR + i, _mm256_add_ps(_mm256_loadu_ps(inR + i), right));
    };
    // A tick has 16 samples, or 32 where the tick is doubled.
    if (samples == 16) {
        eight(0);
        eight(8);
    } else {
        for (int32_t i = 0; i < samples; i += 8)
            eight(i);
    }
    // The phases after the last sample: the next pair 0's low half less one step.
    for (int32_t g = 0; g < Groups; ++g) {
        const __m128i last = _mm_sub_epi32(_mm256_castsi256_si128(phase[g]), _mm256_castsi256_si128(step[g]));
        _mm_store_si128(reinterpret_cast<__m128i*>(p.phase[g]), _mm_shuffle_epi32(_mm_srli_epi32(last, kUp), kCrossed));
    }
    if constexpr (Ramp) {
        _mm_store_ps(gains.gainL, crossed(_mm256_castps256_ps128(gl)));
        _mm_store_ps(gains.gainR, crossed(_mm256_castps256_ps128(gr)));
    }
    _mm_storeu_ps(h, crossed(_mm256_extractf128_ps(previous, 1)));
    if constexpr (Morph == kMorphTerm)
        mw = _mm_cvtss_f32(_mm256_extractf128_ps(used, 1));
    else if constexpr (Morph == kMorphWeight)
        mw = runningWeight;
    else
        mw += ms;
}

// The loop as a call's StackLoop: its gains, its samples and its buffers from `base` on.
template <int32_t Groups, MorphWork Morph, bool Ramp>
__attribute__((target("avx2,no-fma"))) void stackSamplesAVX2(const StackLayout& L, StackPhases& p, Call& c, const float* table,
                                                   float* h, float& mw, float ms, int32_t base) {
    gatherSamplesAVX2<Groups, Morph, Ramp>(L, p, *c.gains, c.samplesPerTick, c.inL + base, c.inR + base, c.outL + base,
                                c.outR + base, table, h, mw, ms);
}

// The same loop for processors with AVX2 whose gathers are slow (see
// AM_Platform::CpuFeatures::fastGather): the table rows come by 16-byte loads, two samples at a
// time. Lanes 0..3 of every 8-lane vector hold sample j, lanes 4..7 sample j + 1. Phases step by
// two samples' increments (exact in integers) and the table reads of both samples share one
// transpose. The gains and the morph weight run as two interleaved sequences, the low half at
// samples j, j + 2, ..., the high half at j + 1, j + 3, ..., each half adding one sample's step
// twice per pair, so that every lane holds exactly the running sum the four-lane loop holds at
// that sample. It takes the same shortcuts as the four-lane loop, and holds the phases five bits
// up as the gather loop does (the rows are read through a scaled index). As in the gather loop
// the four slots sit in the lanes as 0 2 1 3, so that horizontal adds of the two pairs' left and
// right products make each sample's (0 + 2) + (1 + 3).
template <int32_t Groups, MorphWork Morph, bool Ramp>
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline void loadSamplesAVX2(
    const StackLayout& L, StackPhases& p, SlotGains& gains, int32_t samples, const float* const inL,
    const float* const inR, float* const outL, float* const outR, const float* table, float* h, float& mw, float ms) {
    constexpr int kUp = 5;
    const __m256i weightBits = _mm256_set1_epi32(63 << 15);
    const __m256 weightScale = _mm256_set1_ps(1.0f / 2097152.0f);  // 2^-21
    auto crossed = [](__m128 x) { return _mm_shuffle_ps(x, x, kCrossed); };
    __m256i phase[3], step[3];
    __m256 weight[3];
    for (int32_t g = 0; g < Groups; ++g) {
        const __m128i ph = _mm_shuffle_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p.phase[g])), kCrossed);
        const __m128i st = _mm_shuffle_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p.step[g])), kCrossed);
        // One pair step before the first pair: its first sample's phase is ph + st.
        phase[g] = _mm256_slli_epi32(_mm256_set_m128i(ph, _mm_sub_epi32(ph, st)), kUp);
        step[g] = _mm256_slli_epi32(_mm256_set_m128i(_mm_add_epi32(st, st), _mm_add_epi32(st, st)), kUp);
        const __m128 w = crossed(_mm_loadu_ps(L.weight[g]));
        weight[g] = _mm256_set_m128(w, w);
    }
    const __m128 sl4 = crossed(_mm_load_ps(gains.stepL)), sr4 = crossed(_mm_load_ps(gains.stepR));
    const __m128 gl4 = crossed(_mm_load_ps(gains.gainL)), gr4 = crossed(_mm_load_ps(gains.gainR));
    const __m256 sl = _mm256_set_m128(sl4, sl4), sr = _mm256_set_m128(sr4, sr4);
    __m256 gl = _mm256_set_m128(Ramp ? _mm_add_ps(gl4, sl4) : gl4, gl4);
    __m256 gr = _mm256_set_m128(Ramp ? _mm_add_ps(gr4, sr4) : gr4, gr4);
    const float m0 = mw + ms;
    __m256 morph = _mm256_set_m128(_mm_set1_ps(m0 + ms), _mm_set1_ps(m0));  // unused with kMorphHeld
    const __m256 ms8 = _mm256_set1_ps(ms);
    __m256 used = morph;
    // The high half: the value of the sample before the pair (each output plays it).
    const __m128 before = crossed(_mm_loadu_ps(h));
    __m256 previous = _mm256_set_m128(before, before);
    auto row = [table](uint32_t k) { return table + 2 * size_t{k}; };
    // Without the morph term the values alone are read: (V[k], V[k+1]) in eight bytes.
    auto pair = [values = table + kTableValuesAt](uint32_t k) {
        // Four-byte aligned only: an unaligned 64-bit load (a double load would claim eight).
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + size_t{k})));
    };
    auto pairs = [values = table + kTableValuesAt](__m128 low, uint32_t k) {
        return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(values + size_t{k}));
    };
    alignas(32) uint32_t k[8];  // unsigned: the indices need no sign extension
    auto four = [&](int32_t i) __attribute__((target("avx2,no-fma"), always_inline)) {
        __m256 a[2], b[2];
        for (int32_t j = 0; j < 2; ++j) {
            __m256 sum = _mm256_setzero_ps();
            for (int32_t g = 0; g < Groups; ++g) {
                phase[g] = _mm256_add_epi32(phase[g], step[g]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(k), _mm256_srli_epi32(phase[g], 32 - 11));
                // The loads below read the eight indices back from memory: left to itself the
                // compiler takes them out of the register (two micro-ops each on the vector
                // ports, which the loop's shuffles, multiplies and adds need as well).
                asm("" : "+m"(k));
                const __m256 w =
                    _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(phase[g], weightBits)), weightScale);
                __m256 value;
                if constexpr (Morph == kMorphTerm) {
                    // Each 16-byte row is (V[k], D[k], V[k+1], D[k+1]).
                    __m256 r0 = _mm256_loadu2_m128(row(k[4]), row(k[0]));
                    __m256 r1 = _mm256_loadu2_m128(row(k[5]), row(k[1]));
                    __m256 r2 = _mm256_loadu2_m128(row(k[6]), row(k[2]));
                    __m256 r3 = _mm256_loadu2_m128(row(k[7]), row(k[3]));
                    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
                    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
                    r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));  // V[k] of the four lanes
                    r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));  // D[k]
                    r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));  // V[k+1]
                    r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));  // D[k+1]
                    value = _mm256_add_ps(_mm256_add_ps(r0, _mm256_mul_ps(w, _mm256_sub_ps(r2, r0))),
                                          _mm256_mul_ps(morph, _mm256_add_ps(r1, _mm256_mul_ps(w, _mm256_sub_ps(r3, r1)))));
                } else {
                    // V[k] V[k+1] of two lanes, in each half.
                    const __m128 low0 = pairs(pair(k[0]), k[1]), low1 = pairs(pair(k[2]), k[3]);
                    const __m256 t0 = _mm256_set_m128(pairs(pair(k[4]), k[5]), low0);
                    const __m256 t1 = _mm256_set_m128(pairs(pair(k[6]), k[7]), low1);
                    const __m256 v0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 0, 2, 0));  // V[k] of the four lanes
                    const __m256 v1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1));  // V[k+1]
                    value = _mm256_add_ps(v0, _mm256_mul_ps(w, _mm256_sub_ps(v1, v0)));
                }
                sum = g == 0 ? value : _mm256_add_ps(sum, _mm256_mul_ps(value, weight[g]));
            }
            // Sample j plays the value before the pair, sample j + 1 sample j's value.
            const __m256 played = _mm256_permute2f128_ps(previous, sum, 0x21);
            previous = sum;
            a[j] = _mm256_mul_ps(gl, played);
            b[j] = _mm256_mul_ps(gr, played);
            if constexpr (Ramp) {
                gl = _mm256_add_ps(_mm256_add_ps(gl, sl), sl);
                gr = _mm256_add_ps(_mm256_add_ps(gr, sr), sr);
            }
            if constexpr (Morph != kMorphHeld) {
                used = morph;
                morph = _mm256_add_ps(_mm256_add_ps(morph, ms8), ms8);
            }
        }
        // Low half: L of samples 0 and 2 of the four, then their R; high half: of samples 1 and 3.
        const __m256 lr = _mm256_hadd_ps(_mm256_hadd_ps(a[0], a[1]), _mm256_hadd_ps(b[0], b[1]));
        const __m128 even = _mm256_castps256_ps128(lr), odd = _mm256_extractf128_ps(lr, 1);
        _mm_storeu_ps(outL + i, _mm_add_ps(_mm_loadu_ps(inL + i), _mm_unpacklo_ps(even, odd)));
        _mm_storeu_ps(outR + i, _mm_add_ps(_mm_loadu_ps(inR + i), _mm_unpackhi_ps(even, odd)));
    };
    // A tick has 16 samples, or 32 where the tick is doubled.
    if (samples == 16) {
        four(0);
        four(4);
        four(8);
        four(12);
    } else {
        for (int32_t i = 0; i < samples; i += 4)
            four(i);
    }
    for (int32_t g = 0; g < Groups; ++g)
        _mm_store_si128(reinterpret_cast<__m128i*>(p.phase[g]),
                        _mm_shuffle_epi32(_mm_srli_epi32(_mm256_extracti128_si256(phase[g], 1), kUp), kCrossed));
    if constexpr (Ramp) {
        _mm_store_ps(gains.gainL, crossed(_mm256_castps256_ps128(gl)));
        _mm_store_ps(gains.gainR, crossed(_mm256_castps256_ps128(gr)));
    }
    _mm_storeu_ps(h, crossed(_mm256_extractf128_ps(previous, 1)));
    mw = Morph != kMorphHeld ? _mm_cvtss_f32(_mm256_extractf128_ps(used, 1)) : m0;
}

// The loop as a call's StackLoop: its gains, its samples and its buffers from `base` on.
template <int32_t Groups, MorphWork Morph, bool Ramp>
__attribute__((target("avx2,no-fma"))) void stackSamplesAVX2Loads(const StackLayout& L, StackPhases& p, Call& c, const float* table,
                                                   float* h, float& mw, float ms, int32_t base) {
    loadSamplesAVX2<Groups, Morph, Ramp>(L, p, *c.gains, c.samplesPerTick, c.inL + base, c.inR + base, c.outL + base,
                                c.outR + base, table, h, mw, ms);
}

// The loop of a vector stack for the processor's level and the shortcuts a run of ticks allows.
// The choice holds until the next wave build (which may change the table, the weight and its
// slope).
using StackLoop = void (*)(const StackLayout&, StackPhases&, Call&, const float*, float*, float&, float, int32_t);

// What a run of ticks may leave out of the morph, from the table's facts, the weight and its slope.
inline MorphWork morphWorkOf(const float* table, float mw, float ms) {
    const bool still = (std::bit_cast<uint32_t>(ms) & 0x7fffffffu) == 0;  // ms == 0
    return !morphAddsNothing(table, mw, ms) ? kMorphTerm : still ? kMorphHeld : kMorphWeight;
}


template <int32_t Groups>
[[gnu::always_inline]] inline StackLoop stackLoop(StackLevel level, MorphWork morph, bool fixedGains) {
    // By level, morph work and whether the gains ramp.
    static constexpr StackLoop kLoops[3][3][2] = {
        {{stackSamplesSSE2<Groups, kMorphHeld, false>, stackSamplesSSE2<Groups, kMorphHeld, true>},
         {stackSamplesSSE2<Groups, kMorphWeight, false>, stackSamplesSSE2<Groups, kMorphWeight, true>},
         {stackSamplesSSE2<Groups, kMorphTerm, false>, stackSamplesSSE2<Groups, kMorphTerm, true>}},
        {{stackSamplesAVX2Loads<Groups, kMorphHeld, false>, stackSamplesAVX2Loads<Groups, kMorphHeld, true>},
         {stackSamplesAVX2Loads<Groups, kMorphWeight, false>, stackSamplesAVX2Loads<Groups, kMorphWeight, true>},
         {stackSamplesAVX2Loads<Groups, kMorphTerm, false>, stackSamplesAVX2Loads<Groups, kMorphTerm, true>}},
        {{stackSamplesAVX2<Groups, kMorphHeld, false>, stackSamplesAVX2<Groups, kMorphHeld, true>},
         {stackSamplesAVX2<Groups, kMorphWeight, false>, stackSamplesAVX2<Groups, kMorphWeight, true>},
         {stackSamplesAVX2<Groups, kMorphTerm, false>, stackSamplesAVX2<Groups, kMorphTerm, true>}}};
    return kLoops[level][morph][fixedGains ? 0 : 1];
}

// Four notes to their 23-bit phase fractions through the segment table, lane for lane the
// same operations as tableNoteToHz and fractionOf.
__m128i tableFractionsSSE2(__m128 notes, float period) {
    notes = _mm_max_ps(_mm_min_ps(notes, _mm_set1_ps(191.99f)), _mm_setzero_ps());
    const __m128 y = _mm_add_ps(_mm_mul_ps(notes, _mm_set1_ps(1.0f / 192.0f)), _mm_set1_ps(1.0f));
    const __m128i mantissa = _mm_and_si128(_mm_castps_si128(y), _mm_set1_epi32(0x7fffff));
    alignas(16) int32_t segment[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(segment), _mm_and_si128(_mm_srli_epi32(mantissa, 15), _mm_set1_epi32(15)));
    __m128 c[4];
    for (int32_t j = 0; j < 4; ++j)
        c[j] = _mm_setr_ps(kSegments[segment[0]][j], kSegments[segment[1]][j], kSegments[segment[2]][j],
                           kSegments[segment[3]][j]);
    const __m128 u =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(mantissa, _mm_set1_epi32(0x7fff))), _mm_set1_ps(1.0f / 32768.0f));
    const __m128 octave = _mm_castsi128_ps(
        _mm_slli_epi32(_mm_add_epi32(_mm_srli_epi32(mantissa, 19), _mm_set1_epi32(127 - 7)), 23));
    const __m128 hz =
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c[0], u), c[1]), u), c[2]), u), c[3]),
                   octave);
    __m128 x = _mm_mul_ps(hz, _mm_set1_ps(period));
    x = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(0.99999994f));
    return _mm_cvttps_epi32(_mm_mul_ps(x, _mm_set1_ps(8388608.0f)));
}

// A stack call's running state: the phases and steps, the last values, the phase offset and the
// morph weight and slope.
struct StackRun {
    StackPhases p;
    float h[4];
    int32_t previousOffset;
    float mw, ms;
};

// The voice's running state at the call's start; a note start with `RePhs` starts from the
// stack's start phases.
// The phases alone (a run that keeps the voice's other running values where they are).
[[gnu::always_inline]] inline void startPhases(const StackLayout& L, const VoiceState& voice, bool resetPhase,
                                               StackPhases& p) {
    const __m128i main = _mm_loadu_si128(reinterpret_cast<const __m128i*>(voice.phaseA));
    _mm_store_si128(reinterpret_cast<__m128i*>(p.phase[0]),
                    _mm_and_si128(main, _mm_set1_epi32(static_cast<int32_t>(kPhaseMask))));
    for (int32_t g = 1; g < L.groups; ++g)
        for (int32_t l = 0; l < 4; ++l)
            p.phase[g][l] = voice.extraPhase[kExtraIndex[g - 1][l]] & kPhaseMask;
    if (resetPhase)
        for (int32_t l = 0; l < 4; ++l) {
            p.phase[0][l] = kQuarterCycle;
            for (int32_t g = 1; g < L.groups; ++g)
                p.phase[g][l] = 0;
        }
}
[[gnu::always_inline]] inline void startRun(const StackLayout& L, const VoiceState& voice, bool resetPhase, StackRun& r) {
    startPhases(L, voice, resetPhase, r.p);
    r.previousOffset = voice.previousOffset;
    std::memcpy(r.h, voice.lastWave, sizeof(r.h));
    r.mw = voice.morphWeight;
    r.ms = voice.morphSlope;
}

// The running state written back to the voice after the call.
[[gnu::always_inline]] inline void keepPhases(const StackLayout& L, const StackPhases& p, VoiceState& voice) {
    // The dual stack's slots are lanes 0 and 1.
    const __m128i main = _mm_load_si128(reinterpret_cast<const __m128i*>(p.phase[0]));
    if (L.slots == 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(voice.phaseA), main);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(voice.phaseA), main);
    for (int32_t g = 1; g < L.groups; ++g)
        for (int32_t l = 0; l < 4; ++l)
            voice.extraPhase[kExtraIndex[g - 1][l]] = p.phase[g][l];
}
[[gnu::always_inline]] inline void keepRun(const StackLayout& L, const StackRun& r, VoiceState& voice) {
    keepPhases(L, r.p, voice);
    std::memcpy(voice.lastWave, r.h, sizeof(r.h));
    voice.previousOffset = r.previousOffset;
    voice.morphWeight = r.mw;
    voice.morphSlope = r.ms;
}

// The plain stack routine, the reference of the vector ones.
void renderStack(const StackLayout& L, bool pitchInHz, float volumeScale, int32_t* firstTick, int32_t* tickCount,
                 AM_ModuleRecord* record, AM_HostInfo* info) {
    Call c;
    if (!beginCall(firstTick, tickCount, record, info, L.slots, volumeScale, c))
        return;
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    const auto& s = *reinterpret_cast<const SharedState*>(record->shared);
    const TickSources sources(s, info);
    StackRun r;
    startRun(L, voice, c.noteStart && s.i(kRePhs) != 0, r);
    StackPhases& p = r.p;
    bool firstBuildOfNote = c.noteStart;
    const float dt = s.f(kDtun) * 0.01f;
    for (int32_t tick = c.t0; tick <= c.last; ++tick) {
        const float m = tickNote(s, sources, tick, c.doubled, false);
        const int32_t offset = tickOffset(s, sources, tick);
        const int32_t d = offset - r.previousOffset;
        r.previousOffset = offset;
        uint32_t mainFraction[4] = {};
        for (int32_t g = 0; g < L.groups; ++g)
            for (int32_t l = 0; l < 4; ++l) {
                const uint32_t f = fractionOf(tableNoteToHz(m + L.detune[g][l] * dt), c.period);
                p.step[g][l] = 16u * f + (g == 0 ? static_cast<uint32_t>(d) : 0u);
                if (g == 0)
                    mainFraction[l] = f;
            }
        if (--voice.countdown < 1) {
            const float first = m + dt;
            CurveOsc::buildWave(record, tick, pitchInHz ? tableNoteToHz(first) : m, mainFraction[0], info);
            if (firstBuildOfNote) {
                for (int32_t l = 0; l < 4; ++l) {
                    p.phase[0][l] = (p.phase[0][l] + 16u * static_cast<uint32_t>(d)) & kPhaseMask;
                    p.step[0][l] = 16u * mainFraction[l];
                }
                firstBuildOfNote = false;
            }
            r.mw = voice.morphWeight;
            r.ms = voice.morphSlope;
        }
        stackSamplesScalar(L, p, c, voice.waveTable, r.h, r.mw, r.ms, frameBase(c, tick));
    }
    keepRun(L, r, voice);
    endCall(voice, c, L.slots);
}

// The note and phase offset of a one-tick call: the kept ones while the key, transpose, velocity
// and phase terms of the tick (the kept depths times the sources' values) hold word for word,
// else worked out from them and kept.
[[gnu::always_inline]] inline void keptTickValues(KeptStackSetUp& k, const TickSources& src, int32_t tick, bool doubled, float* notes,
                    int32_t* offsets) {
    const __m128 values = _mm_setr_ps(valueAt(src.key, tick), valueAt(src.transpose, tick),
                                      valueAt(src.velocity, tick), valueAt(src.phase, tick));
    const __m128 terms = _mm_mul_ps(_mm_loadu_ps(k.tickScale), values);
    const __m128i held = _mm_cmpeq_epi32(_mm_castps_si128(terms),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.tickInputs)));
    if (k.tick == 0 || _mm_movemask_epi8(held) != 0xffff) {
        alignas(16) float t[4];
        _mm_store_ps(t, terms);
        k.note = noteOfTerms(k, t[0], t[1], t[2], doubled, false);
        k.offset = offsetOfTerm(k, t[3]);
        std::memcpy(k.tickInputs, t, sizeof(t));
        k.tick = 1;
    }
    notes[tick] = k.note;
    offsets[tick] = k.offset;
}

// tickNote (without detune) and tickOffset of ticks 0..3 at once, lane for lane the same
// operations in the same order, so each lane holds the bits the scalar forms give: the kept
// ones while the key, transpose, velocity and phase terms of the four ticks (the kept depths
// times the sources' values) hold word for word, else worked out from them and kept.
[[gnu::always_inline]] inline void keptTicksValues(KeptStackSetUp& k, bool doubled, float* notes, int32_t* offsets) {
    __m128 terms[4];
    __m128i held = _mm_set1_epi32(-1);
    for (int32_t r = 0; r < 4; ++r) {
        terms[r] = _mm_mul_ps(_mm_set1_ps(k.tickScale[r]), rowTicksSSE2(k.rows[kKeyRow + r]));
        held = _mm_and_si128(held, _mm_cmpeq_epi32(_mm_castps_si128(terms[r]),
                                                   _mm_load_si128(reinterpret_cast<const __m128i*>(k.ticksInputs[r]))));
    }
    if (k.ticks == 0 || _mm_movemask_epi8(held) != 0xffff) {
        __m128 m = _mm_add_ps(_mm_set1_ps(k.f(kTune) + (doubled ? 64.0f : 76.0f)), terms[0]);
        m = _mm_add_ps(m, terms[1]);
        m = _mm_add_ps(m, terms[2]);
        _mm_store_ps(k.ticksNotes, _mm_add_ps(m, _mm_setzero_ps()));
        const __m128 o = _mm_add_ps(terms[3], _mm_set1_ps(k.f(kPhse) * 0.005f));
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 finite = _mm_cmplt_ps(_mm_and_ps(o, magnitude), _mm_set1_ps(INFINITY));
        const __m128 within = _mm_div_ps(
            _mm_sub_ps(_mm_add_ps(_mm_and_ps(_mm_sub_ps(o, _mm_set1_ps(0.001f)), magnitude), _mm_set1_ps(1.0f)),
                       _mm_and_ps(_mm_sub_ps(o, _mm_set1_ps(0.999f)), magnitude)),
            _mm_set1_ps(2.0f));
        const __m128 chosen = _mm_or_ps(_mm_and_ps(finite, within), _mm_andnot_ps(finite, _mm_set1_ps(0.5f)));
        _mm_store_si128(reinterpret_cast<__m128i*>(k.ticksOffsets),
                        _mm_cvttps_epi32(_mm_mul_ps(chosen, _mm_set1_ps(8388608.0f))));
        for (int32_t r = 0; r < 4; ++r)
            _mm_store_ps(k.ticksInputs[r], terms[r]);
        k.ticks = 1;
    }
    _mm_store_ps(notes, _mm_load_ps(k.ticksNotes));
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets), _mm_load_si128(reinterpret_cast<const __m128i*>(k.ticksOffsets)));
}

static_assert(offsetof(KeptStackSetUp, gains) % 16 == 0 && offsetof(KeptStackSetUp, silent) == offsetof(KeptStackSetUp, gains) + 4 &&
              offsetof(KeptStackSetUp, fixed) == offsetof(KeptStackSetUp, gains) + 8 &&
              offsetof(KeptStackSetUp, tick) == offsetof(KeptStackSetUp, gains) + 12 &&
              offsetof(KeptStackSetUp, note) == offsetof(KeptStackSetUp, gains) + 16 &&
              offsetof(KeptStackSetUp, offset) == offsetof(KeptStackSetUp, gains) + 20 &&
              offsetof(KeptStackSetUp, fractions) == offsetof(KeptStackSetUp, gains) + 24 &&
              offsetof(KeptStackSetUp, noNote) == offsetof(KeptStackSetUp, gains) + 28);
// The voice, record and buses of a held one-tick call, as heldLane finds them.
struct HeldLane {
    VoiceState* voice;
    const AM_ModuleRecord* record;
    float* buses;
};
static_assert(offsetof(VoiceState, mode2Right) == offsetof(VoiceState, mode2Left) + sizeof(VoiceState::mode2Left));
static_assert(offsetof(SlotGains, targetR) == offsetof(SlotGains, targetL) + 16);
constexpr int32_t rightOf(bool doubled) {
    return doubled ? static_cast<int32_t>(sizeof(VoiceState::mode2Left) / sizeof(float)) : AM_HostInfo::kBusFrames;
}
// The left channels of a held call's output and input at the tick, each with its right channel
// `rightOf` floats on (a bus further, or in renderer mode 2 the voice's right buffer after its
// left one).
[[gnu::always_inline]] inline void heldBuffers(const HeldLane& lane, int32_t tick, bool doubled, float*& outL,
                                               const float*& inL) {
    if (doubled) {
        outL = lane.voice->mode2Left;
        inL = lane.voice->mode2Left;
    } else {
        // (The channels as unsigned offsets: a shift each, and no sign extension.)
        float* const buses = lane.buses + AM_HostInfo::kTickFrames * tick;
        outL = buses + size_t{AM_HostInfo::kBusFrames} * lane.record->outputChannel;
        inL = buses + size_t{AM_HostInfo::kBusFrames} * lane.record->inputChannel;
    }
}

// The held call's tests and the bookkeeping it makes before its loop (its countdown step and
// the weight's steps its loop leaves, as stackCall counts them): true when the call is held, and
// `lane` then has its voice, record and buses; false when it must take the full set-up (it then
// has changed nothing).
template <class Inputs>
[[gnu::always_inline]] inline bool heldLane(int32_t tick, AM_ModuleRecord* record, Inputs in, bool wordsHold,
                                            int32_t layout, HeldLane& lane) {
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    KeptStackSetUp& k = voice.kept;
    if (voice.newNote != 0 || voice.countdown <= 1 || voice.waveTable == nullptr || k.fractions == 0 ||
        k.loops[0] == nullptr || !keptInputsHold(k, wordsHold, in, layout))
        return false;
    // The tick lies in 0..3, where a row read is the source's modValue.
    const int32_t at = 4 * tick + 3;
    const __m128 gainTerms = _mm_mul_ps(_mm_setr_ps(k.rows[kPanRow][at], k.rows[kVolumeRow][at], 0.0f, 0.0f),
                                        _mm_loadu_ps(k.gainScale));
    const __m128i gainInputs = _mm_or_si128(
        _mm_castps_si128(gainTerms), _mm_setr_epi32(0, 0, std::bit_cast<int32_t>(voice.zoneGain), k.oneTickWord));
    const __m128 tickTerms = _mm_mul_ps(_mm_loadu_ps(k.tickScale),
                                        _mm_setr_ps(k.rows[kKeyRow][at], k.rows[kTransposeRow][at],
                                                    k.rows[kVelocityRow][at], k.rows[kPhaseRow][at]));
    auto load = [](const float* x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)); };
    const __m128i same = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi32(gainInputs, load(k.gainInputs)),
                      _mm_cmpeq_epi32(_mm_castps_si128(tickTerms), load(k.tickInputs))),
        _mm_and_si128(_mm_cmpeq_epi32(load(voice.previousLeft), load(k.previousLeft)),
                      _mm_cmpeq_epi32(load(voice.previousRight), load(k.previousRight))));
    // Gains kept, sounding and fixed, and a kept note and offset.
    const __m128i made = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(&k.gains)), _mm_setr_epi32(1, 0, 1, 1));
    if (_mm_movemask_epi8(_mm_and_si128(same, made)) != 0xffff || std::bit_cast<uint32_t>(k.note) != std::bit_cast<uint32_t>(voice.fractionNote) ||
        k.offset != voice.previousOffset)
        return false;
    lane.voice = &voice;
    lane.record = record;
    lane.buses = in.buses();
    voice.morphSteps += k.weightRuns;
    voice.countdown -= 1;
    return true;
}

// The phases a held call's loop starts from: the main ones as they are (the loops hold phases
// five bits up, which drops the bits above a cycle as startPhases' mask does), and the steps of
// the voice's fractions unshifted.
[[gnu::always_inline]] inline void heldPhases(const StackLayout& L, const VoiceState& voice, StackPhases& p) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p.phase[0]), _mm_loadu_si128(reinterpret_cast<const __m128i*>(voice.phaseA)));
    for (int32_t g = 1; g < L.groups; ++g)
        for (int32_t l = 0; l < 4; ++l)
            p.phase[g][l] = voice.extraPhase[kExtraIndex[g - 1][l]] & kPhaseMask;
    for (int32_t g = 0; g < L.groups; ++g)
        _mm_store_si128(reinterpret_cast<__m128i*>(p.step[g]),
                        _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(voice.fractionsOf(g))), 4));
}

// What a held call leaves after its loop: the phases and the kept targets as the previous ones.
[[gnu::always_inline]] inline void endHeld(const StackLayout& L, const StackPhases& p, VoiceState& voice) {
    keepPhases(L, p, voice);
    const __m128 targetL = _mm_load_ps(voice.kept.slot.targetL), targetR = _mm_load_ps(voice.kept.slot.targetR);
    if (L.slots == 4) {
        _mm_storeu_ps(voice.previousLeft, targetL);
        _mm_storeu_ps(voice.previousRight, targetR);
    } else {
        _mm_storel_pi(reinterpret_cast<__m64*>(voice.previousLeft), targetL);
        _mm_storel_pi(reinterpret_cast<__m64*>(voice.previousRight), targetR);
    }
}

// A held note's one-tick call: true when it was played, false when the call must take the full
// set-up (it then has changed nothing). It plays where the full set-up would take every kept
// part over and make nothing anew: kept gains that sound and stay fixed, a kept note and offset,
// the phase fractions of that note, and the kept loop for fixed gains, all of them with keys that
// hold, compared on the same bits as the full set-up compares them (the words, table and layout
// as keptInputsHold, the gain inputs and previous targets as keptGains, the tick's terms as
// keptTickValues, the steady test of the countdown, the fractions' note and the offset). The
// call then plays the voice's fractions unshifted with that loop, as the full set-up would, and
// like it changes nothing kept.
template <class Inputs>
[[gnu::always_inline]] inline bool heldCall(const StackLayout& L, int32_t tick, AM_ModuleRecord* record, Inputs in,
                                            bool wordsHold, int32_t layout) {
    HeldLane lane;
    if (!heldLane(tick, record, in, wordsHold, layout, lane))
        return false;
    VoiceState& voice = *lane.voice;
    KeptStackSetUp& k = voice.kept;
    // The loops read the call's samples, gains and buffers only.
    Call c;
    const bool doubled = k.i(kRend) == 2;
    c.samplesPerTick = doubled ? 32 : 16;
    c.gains = &k.slot;
    heldBuffers(lane, tick, doubled, c.outL, c.inL);
    c.outR = c.outL + rightOf(doubled);
    c.inR = c.inL + rightOf(doubled);
    StackPhases p;
    heldPhases(L, voice, p);
    float scratch = 0.0f;
    reinterpret_cast<StackLoop>(k.loops[0])(L, p, c, voice.waveTable, voice.lastWave,
                                            k.weightRuns != 0 ? scratch : voice.morphWeight, voice.morphSlope, 0);
    endHeld(L, p, voice);
    return true;
}

// The held calls of several voices of a group, one voice after the other, with the loop for
// fixed gains of one morph work: the bits heldCall plays for each, with one call for them all.
// (The layout is the routine's: its argument is there for the loops' signature.)
using HeldLoop = void (*)(const StackLayout&, int32_t, const HeldLane*, int32_t);
// One lane of them, of its renderer mode (Doubled: mode 2, 32 samples a tick into the voice's
// buffers), so that the loop's sample count and buffers are constants. Runs: whether the kept
// loops leave the weight's steps to the voice (k.weightRuns != 0), read from the lane where it
// is kRunsRead.
enum HeldRuns { kRunsRead, kNoRuns, kRuns };
template <const StackLayout& L, StackLevel Level, MorphWork Morph, bool Doubled, HeldRuns Runs = kRunsRead>
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline void playHeldLane(const HeldLane& lane,
                                                                                    int32_t tick) {
    constexpr int32_t Groups = L.groups;
    VoiceState& voice = *lane.voice;
    KeptStackSetUp& k = voice.kept;
    StackPhases p;
    heldPhases(L, voice, p);
    // The weight the loop leaves is the voice's. The loops of kMorphHeld read neither weight
    // nor slope and leave the weight plus the slope (one addition), which is made here, but
    // where they play kMorphWeight and leave its steps to the voice.
    float mw = Morph == kMorphHeld ? 0.0f : voice.morphWeight;
    const float ms = Morph == kMorphHeld ? 0.0f : voice.morphSlope;
    constexpr int32_t samples = Doubled ? 32 : 16, right = rightOf(Doubled);
    float* outL;
    const float* inL;
    heldBuffers(lane, tick, Doubled, outL, inL);
    if constexpr (Level == kStackAVX2Gathers)
        gatherSamplesAVX2<Groups, Morph, false, true>(L, p, k.slot, samples, inL, inL + right, outL, outL + right,
                                                      voice.waveTable, voice.lastWave, mw, ms, &k);
    else
        loadSamplesAVX2<Groups, Morph, false>(L, p, k.slot, samples, inL, inL + right, outL, outL + right,
                                              voice.waveTable, voice.lastWave, mw, ms);
    if constexpr (Morph != kMorphHeld)
        voice.morphWeight = mw;
    else if (Runs == kRunsRead ? k.weightRuns == 0 : Runs == kNoRuns)
        voice.morphWeight += voice.morphSlope;
    // The weight's steps the loop leaves to the voice, which the gathers' held test leaves to
    // the loop (weightRuns: the samples of the tick where Runs is kRuns, none where kNoRuns).
    if constexpr (Level == kStackAVX2Gathers && Runs == kRuns)
        voice.morphSteps += samples;
    else if constexpr (Level == kStackAVX2Gathers && Runs == kRunsRead)
        voice.morphSteps += k.weightRuns;
    if constexpr (L.slots == 4) {
        // endHeld, the targets of both channels in one vector.
        keepPhases(L, p, voice);
        _mm256_storeu_ps(voice.previousLeft, _mm256_loadu_ps(k.slot.targetL));
    } else {
        endHeld(L, p, voice);
    }
}
// Mode: kHeldPlain or kHeldDoubled plays every lane in that renderer mode and with the weight's
// steps as Runs has them (see chooseLoops), kHeldEitherMode reads each lane's mode and steps.
enum HeldMode { kHeldPlain, kHeldDoubled, kHeldEitherMode };
template <const StackLayout& L, StackLevel Level, MorphWork Morph, HeldMode Mode = kHeldEitherMode,
          HeldRuns Runs = kRunsRead>
__attribute__((target("avx2,no-fma"))) void playHeldLanes(const StackLayout&, int32_t tick, const HeldLane* lanes,
                                                            int32_t count) {
    static_assert((Mode == kHeldEitherMode) == (Runs == kRunsRead));
    for (const HeldLane* lane = lanes; lane != lanes + count; ++lane)
        if (Mode == kHeldEitherMode ? lane->voice->kept.i(kRend) == 2 : Mode == kHeldDoubled)
            playHeldLane<L, Level, Morph, true, Runs>(*lane, tick);
        else
            playHeldLane<L, Level, Morph, false, Runs>(*lane, tick);
}

// playHeldLanes for the layout, the processor's level and the morph work of the kept loops
// (kMorphHeld or kMorphTerm), reading each lane's renderer mode; null at the SSE2 level.
template <const StackLayout& L>
HeldLoop heldLoopOf(StackLevel level, MorphWork morph) {
    static constexpr HeldLoop kLoops[2][2] = {
        {playHeldLanes<L, kStackAVX2Loads, kMorphHeld>, playHeldLanes<L, kStackAVX2Loads, kMorphTerm>},
        {playHeldLanes<L, kStackAVX2Gathers, kMorphHeld>, playHeldLanes<L, kStackAVX2Gathers, kMorphTerm>}};
    return level == kStackSSE2 ? nullptr : kLoops[level - 1][morph == kMorphTerm ? 1 : 0];
}
[[gnu::always_inline]] inline HeldLoop heldLoopOf(const StackLayout& L, StackLevel level, MorphWork morph) {
    return &L == &kDual ? heldLoopOf<kDual>(level, morph)
           : &L == &kQuad ? heldLoopOf<kQuad>(level, morph)
                          : heldLoopOf<kEleven>(level, morph);
}
// The same for one renderer mode (doubled: mode 2) and one way of the weight's steps (runs:
// the kept loops of kMorphHeld leave them to the voice), whose lanes play reading neither.
template <const StackLayout& L, StackLevel Level>
constexpr HeldLoop kHeldLoops[3][2] = {
    {playHeldLanes<L, Level, kMorphHeld, kHeldPlain, kNoRuns>, playHeldLanes<L, Level, kMorphHeld, kHeldDoubled, kNoRuns>},
    {playHeldLanes<L, Level, kMorphHeld, kHeldPlain, kRuns>, playHeldLanes<L, Level, kMorphHeld, kHeldDoubled, kRuns>},
    {playHeldLanes<L, Level, kMorphTerm, kHeldPlain, kNoRuns>, playHeldLanes<L, Level, kMorphTerm, kHeldDoubled, kNoRuns>}};
template <const StackLayout& L>
HeldLoop heldLoopOf(StackLevel level, MorphWork morph, bool doubled, bool runs) {
    const int32_t work = morph == kMorphTerm ? 2 : runs ? 1 : 0;
    return level == kStackSSE2        ? nullptr
           : level == kStackAVX2Loads ? kHeldLoops<L, kStackAVX2Loads>[work][doubled ? 1 : 0]
                                      : kHeldLoops<L, kStackAVX2Gathers>[work][doubled ? 1 : 0];
}
[[gnu::always_inline]] inline HeldLoop heldLoopOf(const StackLayout& L, StackLevel level, MorphWork morph, bool doubled,
                                                  bool runs) {
    return &L == &kDual ? heldLoopOf<kDual>(level, morph, doubled, runs)
           : &L == &kQuad ? heldLoopOf<kQuad>(level, morph, doubled, runs)
                          : heldLoopOf<kEleven>(level, morph, doubled, runs);
}

// The loops of the morph work the voice's table, weight and slope allow (morphWorkOf), kept with
// the held lanes' loop and whether they leave the weight's steps to the voice (weightRuns, the
// samples of a tick). The choice reads the weight, so its outstanding steps are taken first (a
// build that set the weight anew has dropped them).
template <StackLevel level>
[[gnu::always_inline]] inline void chooseLoops(const StackLayout& L, VoiceState& voice, bool doubled) {
    KeptStackSetUp& k = voice.kept;
    settleMorphWeight(voice);
    MorphWork morph = morphWorkOf(voice.waveTable, voice.morphWeight, voice.morphSlope);
    k.weightRuns = morph == kMorphWeight ? (doubled ? 32 : 16) : 0;
    if (morph == kMorphWeight)
        morph = kMorphHeld;
    for (int32_t ramp = 0; ramp < 2; ++ramp)
        k.loops[ramp] = reinterpret_cast<void (*)()>(L.groups == 1 ? stackLoop<1>(level, morph, ramp == 0)
                                                                   : stackLoop<3>(level, morph, ramp == 0));
    // The renderer mode is a kept word, and every change of the kept words forgets these loops,
    // so the held lanes' loop plays the mode of this choice (and the weight's steps as weightRuns,
    // set with it, has them). (The full set-up's own choice below
    // keeps the loop that reads each lane's mode: its calls of several ticks compile tighter so.)
    k.heldLoop = reinterpret_cast<void (*)()>(heldLoopOf(L, level, morph, doubled, k.weightRuns != 0));
}

// The vector stacks: the plain routine's output bit for bit, the pitch work SSE2 and the sample
// loop SSE2 or AVX2. Their set-up works from the voice's kept parameter words (see
// beginStackCall). The AVX2 form compiles the whole call for AVX2 (without FMA, so every
// operation gives the bits of the SSE2 form).
//
// A call of ticks t0 .. t0 + n - 1 (within 0..3) on a record with its state and shared state:
// the process routines' checks are made before it.
// MayHold false: the call plays no held call (a voice group's routine tells its one-tick calls
// from the others once for the group, and makes the held calls' tests of those itself).
//
// The loops of kMorphWeight are played as those of kMorphHeld on a scratch weight (the samples
// do not read it), and the weight's steps after the call's last wave build (or from its start)
// are left to the voice's morphSteps, one a sample, for whatever reads the weight next
// (settleMorphWeight takes them in order, as the loops would make them).
template <StackLevel level, bool MayHold = true, class Inputs>
[[gnu::always_inline]] inline void stackCall(const StackLayout& L, bool pitchInHz, float volumeScale, int32_t t0,
                                             int32_t n, AM_ModuleRecord* record, Inputs in, bool wordsHold) {
    if (MayHold && n == 1 && heldCall(L, t0, record, in, wordsHold, 4 * L.slots + L.groups + 16 * level))
        return;
    Call c;
    if (!beginStackCall(t0, n, record, in, wordsHold, L, level, volumeScale, c))
        return;
    int32_t weightSamples = 0;
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    KeptStackSetUp& k = voice.kept;
    const __m128i phaseMask = _mm_set1_epi32(static_cast<int32_t>(kPhaseMask));
    auto load = [](const uint32_t* x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)); };
    auto store = [](uint32_t* x, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(x), v); };
    bool firstBuildOfNote = c.noteStart;
    // A call that starts no note has the kept set-up's test of the gains it took.
    const bool fixedGains = c.noteStart ? gainsAreFixed(c) : k.fixed != 0;
    // The morph work holds from one wave build to the next (every build forgets the kept one):
    // in between, the weight only runs by its slope, and a slope of 0 keeps it, while one of
    // another size makes the work depend on nothing but the table's facts (the weight starts at
    // 0 or 1 and its slope is at most 0.0624 per rebuild interval, so it stays far inside the
    // bounds the choice reads).
    // (It reads the voice's weight and slope, which a call's run takes at its start and after each
    // build.) The loops of the work are kept, for fixed gains and for ramping ones.
    // (chooseLoops written out: the full set-up of calls of several ticks compiles tighter so.)
    auto chooseLoop = [&] {
        settleMorphWeight(voice);
        MorphWork morph = morphWorkOf(voice.waveTable, voice.morphWeight, voice.morphSlope);
        k.weightRuns = morph == kMorphWeight ? (c.doubled ? 32 : 16) : 0;
        if (morph == kMorphWeight)
            morph = kMorphHeld;
        for (int32_t ramp = 0; ramp < 2; ++ramp)
            k.loops[ramp] = reinterpret_cast<void (*)()>(L.groups == 1 ? stackLoop<1>(level, morph, ramp == 0)
                                                                       : stackLoop<3>(level, morph, ramp == 0));
        k.heldLoop = reinterpret_cast<void (*)()>(heldLoopOf(L, level, morph));
        return reinterpret_cast<StackLoop>(k.loops[fixedGains ? 0 : 1]);
    };
    StackLoop loop = reinterpret_cast<StackLoop>(k.loops[fixedGains ? 0 : 1]);
    if (loop == nullptr)
        loop = chooseLoop();
    auto sameBits = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
    // Every tick's note and offset at once (a one-tick call, as a 16-frame host block makes, only
    // its own, with the same bits). The phase fractions of the last tick's note are the voice's
    // while the kept words (spread, layout) and sample period hold.
    alignas(16) float notes[4];
    alignas(16) int32_t offsets[4];
    bool cacheFits = k.fractions != 0;
    const int32_t perTick = c.samplesPerTick;
    bool steady = false;
    if (c.n == 1) {
        keptTickValues(k, TickSources(k.rows), c.t0, c.doubled, notes, offsets);
        // A held note's tick that builds no wave and keeps its offset plays the voice's
        // fractions unshifted, as the tick loop would.
        steady = cacheFits && voice.countdown > 1 && sameBits(notes[c.t0], voice.fractionNote) &&
                 offsets[c.t0] == voice.previousOffset;
    } else {
        keptTicksValues(k, c.doubled, notes, offsets);
        // A call of several ticks that builds no wave, whose notes are all the fractions' note
        // and whose offsets are all the last one, is one run of unshifted steps, as the tick loop
        // would make it; one test of the four ticks' values finds it.
        if (cacheFits && voice.countdown > c.n) {
            const __m128i held = _mm_and_si128(
                _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(notes)),
                                _mm_set1_epi32(std::bit_cast<int32_t>(voice.fractionNote))),
                _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(offsets)),
                                _mm_set1_epi32(voice.previousOffset)));
            const int32_t ticks = ((1 << c.n) - 1) << c.t0;
            steady = (_mm_movemask_ps(_mm_castsi128_ps(held)) & ticks) == ticks;
        }
    }
    if (steady) {
        // No note starts (its countdown is 0), the offset and the weight's slope hold: the loop
        // runs the voice's last values and morph weight where they are, and only the phases go
        // through the run.
        StackPhases p;
        startPhases(L, voice, false, p);
        voice.countdown -= c.n;
        for (int32_t g = 0; g < L.groups; ++g)
            store(p.step[g], _mm_slli_epi32(load(voice.fractionsOf(g)), 4));
        const int32_t base = frameBase(c, c.t0);
        c.samplesPerTick = perTick * c.n;
        float scratch = 0.0f;
        weightSamples = k.weightRuns != 0 ? c.samplesPerTick : 0;
        loop(L, p, c, voice.waveTable, voice.lastWave, k.weightRuns != 0 ? scratch : voice.morphWeight,
             voice.morphSlope, base);
        keepPhases(L, p, voice);
    } else {
        const float dt = k.f(kDtun) * 0.01f;
        StackRun r;
        startRun(L, voice, c.noteStart && k.i(kRePhs) != 0, r);
        StackPhases& p = r.p;
        float &mw = r.mw, &ms = r.ms;
        // Ticks in a row whose steps are the same and that build no wave are one loop call: the
        // loops' running sums (phases, gains, morph weight, last values) go on from sample to
        // sample as they do from tick to tick, so the run plays the bits its ticks would.
        int32_t runBase = 0, runShift = 0;
        bool running = false;
        // A run whose loop leaves the weight's steps to the voice adds its samples to
        // weightSamples; a wave build sets the weight anew and forgets the steps before it.
        float scratch = 0.0f;
        auto playRun = [&] {
            if (k.weightRuns != 0) {
                weightSamples += c.samplesPerTick;
                loop(L, p, c, voice.waveTable, r.h, scratch, ms, runBase);
            } else {
                loop(L, p, c, voice.waveTable, r.h, mw, ms, runBase);
            }
        };
        for (int32_t tick = c.t0; tick <= c.last; ++tick) {
            const float m = notes[tick];
            const int32_t offset = offsets[tick];
            const int32_t d = offset - r.previousOffset;
            r.previousOffset = offset;
            const bool newFractions = !cacheFits || !sameBits(voice.fractionNote, m);
            if (newFractions) {
                cacheFits = true;
                const float period = samplePeriodOf(k.samplePeriod);
                const __m128 note = _mm_set1_ps(m), spread = _mm_set1_ps(dt);
                for (int32_t g = 0; g < L.groups; ++g) {
                    const __m128 notes = _mm_add_ps(note, _mm_mul_ps(_mm_loadu_ps(L.detune[g]), spread));
                    const __m128i fractions = tableFractionsSSE2(notes, period);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(voice.fractionsOf(g)), fractions);
                    if constexpr (level == kStackAVX2Gathers) {
                        const __m128i st = _mm_shuffle_epi32(_mm_slli_epi32(fractions, 4), kCrossed);
                        store(k.heldSteps[g][0], _mm_slli_epi32(st, 5));
                        store(k.heldSteps[g][1], _mm_slli_epi32(_mm_add_epi32(_mm_slli_epi32(st, 2), st), 5));
                    }
                }
                voice.fractionNote = m;
                k.fractions = 1;
                voice.heldStamp = 0;
            }
            const bool build = --voice.countdown < 1;
            if (running && !newFractions && !build && d == runShift) {
                c.samplesPerTick += perTick;
                continue;
            }
            if (running)
                playRun();
            c.samplesPerTick = perTick;
            runBase = frameBase(c, tick);
            const __m128i mainFraction = load(voice.fractions);
            store(p.step[0], _mm_add_epi32(_mm_slli_epi32(mainFraction, 4), _mm_set1_epi32(d)));
            for (int32_t g = 1; g < L.groups; ++g)
                store(p.step[g], _mm_slli_epi32(load(voice.fractionsOf(g)), 4));
            runShift = d;
            if (build) {
                const float first = m + dt;
                in.build(record, tick, pitchInHz ? tableNoteToHz(first) : m,
                         static_cast<uint32_t>(_mm_cvtsi128_si32(mainFraction)));
                if (firstBuildOfNote) {
                    store(p.phase[0], _mm_and_si128(_mm_add_epi32(load(p.phase[0]), _mm_set1_epi32(static_cast<int32_t>(16u * static_cast<uint32_t>(d)))), phaseMask));
                    store(p.step[0], _mm_slli_epi32(mainFraction, 4));
                    runShift = 0;
                    firstBuildOfNote = false;
                }
                // (A build that sets nothing leaves the weight and its steps as they were.)
                settleMorphWeight(voice);
                mw = voice.morphWeight;
                ms = voice.morphSlope;
                weightSamples = 0;
                loop = chooseLoop();
            }
            running = true;
        }
        playRun();
        keepRun(L, r, voice);
    }
    // endCall's targets as vectors.
    const __m128 targetL = _mm_load_ps(c.gains->targetL), targetR = _mm_load_ps(c.gains->targetR);
    if (L.slots == 4) {
        _mm_storeu_ps(voice.previousLeft, targetL);
        _mm_storeu_ps(voice.previousRight, targetR);
    } else {
        _mm_storel_pi(reinterpret_cast<__m64*>(voice.previousLeft), targetL);
        _mm_storel_pi(reinterpret_cast<__m64*>(voice.previousRight), targetR);
    }
    voice.newNote = 0;
    voice.morphSteps += weightSamples;
}

// frameCall's checks of a vector stack's process routine: false for a malformed call.
[[gnu::always_inline]] inline bool stackCallFits(const int32_t* firstTick, const int32_t* tickCount,
                                                 const AM_ModuleRecord* record, const AM_HostInfo* info) {
    if (record == nullptr || record->state == nullptr || record->shared == nullptr || info == nullptr ||
        info->channelBuffers == nullptr || firstTick == nullptr || tickCount == nullptr)
        return false;
    const int32_t t0 = *firstTick, n = *tickCount;
    return !(t0 < 0 || n <= 0 || t0 + n > 4);
}

// The same of a voice group: the ticks once for the group, and of each lane its record, state,
// shared state and buses (a lane without them is a malformed call and is left alone). Each lane's
// call is the process routine's on a per-block record whose buses and rows are the lane's (the
// lane's flags are not read, and the routine writes no record flags).
inline bool stackGroupFits(int32_t t0, int32_t n, const AM_VoiceLane* lanes, const AM_HostInfo* h) {
    // (0 <= t0 <= 3 and 1 <= n <= 4 - t0, as two unsigned compares.)
    return lanes != nullptr && h != nullptr && static_cast<uint32_t>(t0) < 4u &&
           static_cast<uint32_t>(n) - 1u < static_cast<uint32_t>(4 - t0);
}
[[gnu::always_inline]] inline bool laneFits(const AM_VoiceLane& lane) {
    const AM_ModuleRecord* record = lane.record;
    return record != nullptr && record->state != nullptr && record->shared != nullptr && lane.buses != nullptr;
}
inline const KeptStackSetUp& keptOf(const AM_ModuleRecord* record) {
    return reinterpret_cast<const VoiceState*>(record->state)->kept;
}
inline const SharedState& sharedOf(const AM_ModuleRecord* record) {
    return *reinterpret_cast<const SharedState*>(record->shared);
}

// One routine per layout and level, so that each compiles with its layout's constants.
template <const StackLayout& L, bool PitchInHz, float VolumeScale>
void renderStackVectorSSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* info) {
    if (stackCallFits(firstTick, tickCount, record, info))
        stackCall<kStackSSE2>(L, PitchInHz, VolumeScale, *firstTick, *tickCount, record, HostInputs{info},
                              keptWordsHold(keptOf(record), sharedOf(record)));
}

template <StackLevel Level, const StackLayout& L, bool PitchInHz, float VolumeScale>
__attribute__((target("avx2,no-fma"))) void renderStackVectorAVX2(int32_t* firstTick, int32_t* tickCount,
                                                                   AM_ModuleRecord* record, AM_HostInfo* info) {
    if (stackCallFits(firstTick, tickCount, record, info))
        stackCall<Level>(L, PitchInHz, VolumeScale, *firstTick, *tickCount, record, HostInputs{info},
                         keptWordsHoldAVX2(keptOf(record), sharedOf(record)));
}

static_assert(offsetof(KeptStackSetUp, tickInputs) == offsetof(KeptStackSetUp, gainInputs) + 16 &&
              offsetof(KeptStackSetUp, previousRight) == offsetof(KeptStackSetUp, previousLeft) + 16 &&
              offsetof(VoiceState, previousRight) == offsetof(VoiceState, previousLeft) + 16);
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline __m256i load8(const void* x) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
}
// The build of a held lane's tick and its loops chosen anew (out of line: a tick in some tens
// builds).
template <const StackLayout& L, StackLevel Level, bool PitchInHz, class Inputs>
[[gnu::noinline]] void heldBuild(int32_t tick, AM_ModuleRecord* record, Inputs in) {
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    const KeptStackSetUp& k = voice.kept;
    const float first = k.note + k.f(kDtun) * 0.01f;
    in.build(record, tick, PitchInHz ? tableNoteToHz(first) : k.note, voice.fractions[0]);
    chooseLoops<Level>(L, voice, k.i(kRend) == 2);
}

// heldLane with AVX2 (for the AVX2 voice-group routine), its kept words' test included: the same
// tests on the same bits, with the words, the table key, the kept-state flags, the gain and tick
// inputs and the previous targets compared as vectors that one mask test reads.
//
// A lane whose tick builds a wave (countdown 1 or less) and that holds otherwise is held as well
// (with gathers):
// its build is made here, with the note and fraction the full set-up would give it (the kept
// ones), and its loops are chosen anew, as the full set-up makes them at a build; it then plays
// the tick with the kept gains and fractions, as the tick loop would.
template <const StackLayout& L, StackLevel Level, bool PitchInHz, class Inputs>
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline bool heldLaneAVX2(int32_t tick,
                                                                                    AM_ModuleRecord* record, Inputs in,
                                                                                    int32_t layout, HeldLane& lane,
                                                                                    HeldLoop* own = nullptr) {
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    KeptStackSetUp& k = voice.kept;
    // (Builds are held at the gathers' level only: the loads' routine, whose one-tick calls are
    // rare where it is chosen, keeps its registers for its calls of several ticks.)
    constexpr bool holdsBuilds = Level == kStackAVX2Gathers;
    // (A kept held loop means kept loops and kept rows: the rows are read before the table key's
    // test below. The loads' routine tests the note start and the fractions here, the gathers'
    // one with the flags below. With gathers, whose one-tick calls hold nearly every lane, the failed tests
    // are marked unlikely, so that a held lane's test runs straight on to its queueing; the
    // loads' routine measured worse in its calls of several ticks with the marks.)
    if constexpr (holdsBuilds) {
        if (voice.waveTable == nullptr || k.heldLoop == nullptr || k.layout != layout) [[unlikely]]
            return false;
    } else if (voice.newNote != 0 || voice.countdown <= 1 || voice.waveTable == nullptr || k.fractions == 0 ||
               k.heldLoop == nullptr || k.layout != layout) {
        return false;
    }
    const SharedState& s = *reinterpret_cast<const SharedState*>(record->shared);
    auto load4 = [](const void* x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)); };
    __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(load8(voice.previousLeft), load8(k.previousLeft)),
                                    _mm256_cmpeq_epi32(load8(s.cell + kKeptEights[0]), load8(k.words + KeptStackSetUp::wordAt(kKeptEights[0]))));
    for (int32_t w : {kKeptEights[1], kKeptEights[2]})
        same = _mm256_and_si256(same, _mm256_cmpeq_epi32(load8(s.cell + w), load8(k.words + KeptStackSetUp::wordAt(w))));
    // The tick lies in 0..3, where a row read is the source's modValue. (With gathers the index
    // is unsigned and as wide as a pointer: the routine keeps it so across its lanes.)
    using Index = std::conditional_t<holdsBuilds, size_t, int32_t>;
    const Index at = 4 * static_cast<Index>(tick) + 3;
    const __m128 gainTerms = _mm_mul_ps(_mm_setr_ps(k.rows[kPanRow][at], k.rows[kVolumeRow][at], 0.0f, 0.0f),
                                        _mm_loadu_ps(k.gainScale));
    // Lanes 2 and 3 of the products take the zone gain and the word.
    const __m128i gainInputs = _mm_insert_epi32(
        _mm_insert_epi32(_mm_castps_si128(gainTerms), std::bit_cast<int32_t>(voice.zoneGain), 2), k.oneTickWord, 3);
    const __m128 tickTerms = _mm_mul_ps(_mm_loadu_ps(k.tickScale),
                                        _mm_setr_ps(k.rows[kKeyRow][at], k.rows[kTransposeRow][at],
                                                    k.rows[kVelocityRow][at], k.rows[kPhaseRow][at]));
    same = _mm256_and_si256(
        same, _mm256_cmpeq_epi32(_mm256_set_m128i(_mm_castps_si128(tickTerms), gainInputs), load8(k.gainInputs)));
    if constexpr (holdsBuilds) {
        // The flags and what they keep: gains kept, sounding and fixed, a kept note and offset
        // that are the fractions' note and the voice's offset, the fractions, and no note start.
        const __m128i made = _mm_insert_epi32(
            _mm_insert_epi32(_mm_insert_epi32(_mm_setr_epi32(0, 0, 1, 0), std::bit_cast<int32_t>(voice.fractionNote), 0),
                             voice.previousOffset, 1),
            voice.newNote, 3);
        same = _mm256_and_si256(same, _mm256_cmpeq_epi32(_mm256_set_m128i(made, _mm_setr_epi32(1, 0, 1, 1)), load8(&k.gains)));
        // The last window of words and the table key.
        const __m128i four = _mm_and_si128(
            _mm_cmpeq_epi32(load4(s.cell + kKeptFour), load4(k.words + KeptStackSetUp::wordAt(kKeptFour))),
            _mm_cmpeq_epi32(in.tableKey(), _mm_load_si128(reinterpret_cast<const __m128i*>(&k.modulationValues))));
        same = _mm256_and_si256(same, _mm256_set_m128i(four, four));
        if (_mm256_movemask_epi8(same) != -1) [[unlikely]]
            return false;
    } else {
        // The last window of words, the table key and the flags: gains kept, sounding and fixed,
        // and a kept note and offset.
        const __m128i four = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi32(load4(s.cell + kKeptFour), load4(k.words + KeptStackSetUp::wordAt(kKeptFour))),
                          _mm_cmpeq_epi32(in.tableKey(), _mm_load_si128(reinterpret_cast<const __m128i*>(&k.modulationValues)))),
            _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(&k.gains)), _mm_setr_epi32(1, 0, 1, 1)));
        same = _mm256_and_si256(same, _mm256_set_m128i(four, four));
        if (_mm256_movemask_epi8(same) != -1 ||
            std::bit_cast<uint32_t>(k.note) != std::bit_cast<uint32_t>(voice.fractionNote) ||
            k.offset != voice.previousOffset)
            return false;
    }
    lane.voice = &voice;
    lane.buses = in.buses();
    if constexpr (!holdsBuilds)
        lane.record = record;
    if (--voice.countdown < 1 && holdsBuilds)
        heldBuild<L, Level, PitchInHz>(tick, record, in);
    // (The gathers' loops take the weight's steps themselves: see playHeldLane. Their lane's
    // record is stored apart from its neighbours, which the compiler would otherwise store as
    // one vector it has to put together first.)
    if constexpr (holdsBuilds) {
        lane.record = record;
        *own = reinterpret_cast<HeldLoop>(k.heldLoop);
    } else {
        voice.morphSteps += k.weightRuns;
    }
    return true;
}

// ---- the held groups of the AVX2 loads form --------------------------------------------------
//
// The loads form's voice-group routine of a one-group layout keeps what its lanes' held one-tick
// calls read of their kept set-ups in the module's HeldGroups: the words, keys and scales a group
// shares once, and per lane the inputs its held test compares and what its loop reads, side by
// side. A lane is held from its entry where heldLaneAVX2 would hold it from the kept set-up, and
// plays what playHeldLanes would play; the voice's own state (phases, last values, weight and
// its steps, countdown) is read and written in the voice as there.
//
// An entry is made from the kept set-up after a held call of the voice (keepHeldEntry), and is
// the voice's while VoiceState::heldStamp is the entry's stamp. Whatever changes what an entry
// copies sets the stamp to 0: in the vector stacks' set-up, new kept inputs (keepInputs), new
// slot gains (keptGains: a call of other ticks than one makes them, its ticks being one of their
// inputs), a note start (finishBegin) and new phase fractions; every wave build (which forgets
// the loops and their morph work); forgetKeptSetUp (at prepare, reset and replication); and the
// plain, single-voice and sync routines' set-up (beginCall, renderPoly1), which keep none of it
// and write the previous targets, offsets and zone gain as they go. What a held call of the
// entry holds without reading it is what those writers alone change:
// - of the kept set-up: the flags (gains kept, sounding and fixed, a kept note and offset, the
//   fractions), the loops, the zone gain and ticks' word of the gain inputs, the previous
//   targets, which the entry takes only where they are the slots' targets (so that a held call
//   leaves the voice's previous targets as they are);
// - of the voice: its zone gain, its previous targets, its phase fractions and its wave table
//   (which only voice memory's assignments set, and they forget the kept set-up).
// What others change between calls is read in the voice and compared as the kept test does: the
// note start, the countdown, the fractions' note and the last offset, and the words, table key
// and modulation terms against the entry's copies of the kept ones.

// A lane of a held group as its loop plays it.
struct GroupLane {
    VoiceState* voice;
    const AM_ModuleRecord* record;
    float* buses;
    const HeldGroup::Lane* entry;
};
using GroupLoop = void (*)(const StackLayout&, int32_t, const GroupLane*, int32_t);

// playHeldLane of the loads form (renderer modes 0 and 1) with its gains and phase steps from the
// entry; the previous targets are the kept targets already (see keepHeldEntry).
template <const StackLayout& L, MorphWork Morph, HeldRuns Runs>
__attribute__((target("avx2,no-fma"))) void playGroupLanes(const StackLayout&, int32_t tick, const GroupLane* lanes,
                                                             int32_t count) {
    static_assert(L.groups == 1 && Runs != kRunsRead);
    for (const GroupLane* lane = lanes; lane != lanes + count; ++lane) {
        VoiceState& voice = *lane->voice;
        const HeldGroup::Lane& e = *lane->entry;
        StackPhases p;
        _mm_store_si128(reinterpret_cast<__m128i*>(p.phase[0]), _mm_loadu_si128(reinterpret_cast<const __m128i*>(voice.phaseA)));
        _mm_store_si128(reinterpret_cast<__m128i*>(p.step[0]),
                        _mm_slli_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(e.fractions)), 4));
        SlotGains gains;
        _mm_store_ps(gains.gainL, _mm_load_ps(e.gainL));
        _mm_store_ps(gains.gainR, _mm_load_ps(e.gainR));
        float mw = Morph == kMorphHeld ? 0.0f : voice.morphWeight;
        const float ms = Morph == kMorphHeld ? 0.0f : voice.morphSlope;
        float* outL;
        const float* inL;
        heldBuffers(HeldLane{lane->voice, lane->record, lane->buses}, tick, false, outL, inL);
        constexpr int32_t right = rightOf(false);
        loadSamplesAVX2<1, Morph, false>(L, p, gains, 16, inL, inL + right, outL, outL + right, voice.waveTable,
                                         voice.lastWave, mw, ms);
        if constexpr (Morph != kMorphHeld)
            voice.morphWeight = mw;
        else if (Runs == kNoRuns)
            voice.morphWeight += voice.morphSlope;
        keepPhases(L, p, voice);
    }
}
template <const StackLayout& L>
constexpr GroupLoop kGroupLoops[3] = {playGroupLanes<L, kMorphHeld, kNoRuns>, playGroupLanes<L, kMorphHeld, kRuns>,
                                      playGroupLanes<L, kMorphTerm, kNoRuns>};

// Whether the group's shared words and keys are the call's: the words as keptWordsHoldAVX2
// compares them, the row count and sample period as the table key's second half, the layout.
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline bool groupHolds(const HeldGroup::Shared& g,
                                                                                  const SharedState& s,
                                                                                  __m128i blockKey, int32_t layout) {
    __m256i same = _mm256_set1_epi32(-1);
    for (int32_t w : kKeptEights)
        same = _mm256_and_si256(same, _mm256_cmpeq_epi32(load8(s.cell + w), load8(g.words + KeptStackSetUp::wordAt(w))));
    const __m128i keys = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&g.rowCount));
    const __m128i four = _mm_and_si128(
        _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.cell + kKeptFour)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.words + KeptStackSetUp::wordAt(kKeptFour)))),
        _mm_cmpeq_epi32(_mm_unpackhi_epi64(blockKey, blockKey), _mm_unpacklo_epi64(keys, keys)));
    same = _mm256_and_si256(same, _mm256_set_m128i(four, four));
    return _mm256_movemask_epi8(same) == -1 && g.layout == layout;
}

// Whether the entry is the voice's and holds at the tick (the voice's own tests and the
// modulation terms, as heldLaneAVX2 makes them). `at` holds the offsets of the rows' values at
// the tick in the lane's table; a source without a row reads the table's first row, and `terms`
// leaves its term out of the compare (its term is the kept one at every tick).
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline bool entryHolds(const HeldGroup::Shared& g,
                                                                                  const HeldGroup::Lane& e,
                                                                                  const VoiceState& voice,
                                                                                  const float* table,
                                                                                  const int32_t (&at)[6],
                                                                                  __m256i terms) {
    if (e.voice != &voice || e.stamp != voice.heldStamp || voice.newNote != 0 || voice.countdown <= 1 ||
        e.table != table || e.offset != voice.previousOffset ||
        std::bit_cast<uint32_t>(e.note) != std::bit_cast<uint32_t>(voice.fractionNote))
        return false;
    const __m128 gainTerms = _mm_mul_ps(_mm_setr_ps(table[at[kPanRow]], table[at[kVolumeRow]], 0.0f, 0.0f),
                                        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g.gainScale))));
    const __m128 tickTerms = _mm_mul_ps(_mm_loadu_ps(g.tickScale),
                                        _mm_setr_ps(table[at[kKeyRow]], table[at[kTransposeRow]],
                                                    table[at[kVelocityRow]], table[at[kPhaseRow]]));
    const __m256i same = _mm256_cmpeq_epi32(
        _mm256_set_m128i(_mm_castps_si128(tickTerms), _mm_castps_si128(gainTerms)),
        _mm256_set_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(e.tickTerms)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e.gainTerms))));
    return _mm256_movemask_epi8(_mm256_or_si256(same, terms)) == -1;
}

// Whether a group's shared part is what the kept set-up k has: its words, keys and depths bit for
// bit, and its rows at the places rowAt in its table.
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline bool sharedIsKept(const HeldGroup::Shared& g,
                                                                                    const KeptStackSetUp& k,
                                                                                    const int32_t (&rowAt)[6]) {
    static_assert(sizeof(g.words) == sizeof(k.words) && sizeof(g.words) == 3 * 32 + 16);
    static_assert(offsetof(KeptStackSetUp, oneTickWord) == offsetof(KeptStackSetUp, rowCount) + 12 &&
                  offsetof(HeldGroup::Shared, oneTickWord) == offsetof(HeldGroup::Shared, rowCount) + 12);
    auto load4 = [](const void* x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)); };
    auto load2 = [](const void* x) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)); };
    __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(load8(k.words), load8(g.words)),
                                    _mm256_cmpeq_epi32(load8(k.words + 8), load8(g.words + 8)));
    same = _mm256_and_si256(same, _mm256_cmpeq_epi32(load8(k.words + 16), load8(g.words + 16)));
    const __m128i low = _mm_and_si128(_mm_cmpeq_epi32(load4(k.words + 24), load4(g.words + 24)),
                                      _mm_cmpeq_epi32(load4(&k.rowCount), load4(&g.rowCount)));
    // (The two-word loads leave their high halves zero on both sides.)
    const __m128i high = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi32(load4(rowAt), load4(g.rowAt)), _mm_cmpeq_epi32(load4(k.tickScale), load4(g.tickScale))),
        _mm_and_si128(_mm_cmpeq_epi32(load2(rowAt + 4), load2(g.rowAt + 4)),
                      _mm_cmpeq_epi32(load2(k.gainScale), load2(g.gainScale))));
    same = _mm256_and_si256(same, _mm256_set_m128i(high, low));
    return _mm256_movemask_epi8(same) == -1;
}

// After the held test of lane i from the voice's kept set-up: the voice's entry in the group of
// the routine's first lane, where the lane's loop is one of the entries' (renderer modes 0 and 1)
// and its previous targets are its slots' targets (null: none). A group whose shared words and
// keys are other ones is cleared first. The group is found as the routine finds it, by the first
// lane's stamp where the group's first entry is that voice's: an entry at lane 0 is made only
// for a routine's first lane, in that voice's group, so that its voice index need not be worked
// out again.
template <const StackLayout& L>
[[gnu::noinline]] __attribute__((target("avx2,no-fma"))) const HeldGroup::Lane* keepHeldEntry(const AM_VoiceLane* lanes,
                                                                                            int32_t i, VoiceState& voice) {
    static_assert(L.groups == 1);
    const AM_ModuleRecord* const record = lanes[i].record;
    const KeptStackSetUp& k = voice.kept;
    auto* const osc = static_cast<CurveOsc*>(record->module);
    // (The held test reads every source's row at its tick: a table of at least one row.)
    if (osc == nullptr || k.i(kRend) == 2 || k.rowCount < 1 ||
        std::memcmp(k.slot.targetL, k.previousLeft, sizeof(float) * L.slots) != 0 ||
        std::memcmp(k.slot.targetR, k.previousRight, sizeof(float) * L.slots) != 0)
        return nullptr;
    const auto loop = reinterpret_cast<HeldLoop>(k.heldLoop);
    int32_t work = -1;
    for (int32_t w = 0; w < 3; ++w)
        if (loop == kHeldLoops<L, kStackAVX2Loads>[w][0])
            work = w;
    if (loop == heldLoopOf<L>(kStackAVX2Loads, kMorphHeld))
        work = k.weightRuns == 0 ? 0 : 1;
    else if (loop == heldLoopOf<L>(kStackAVX2Loads, kMorphTerm))
        work = 2;
    if (work < 0)
        return nullptr;
    const bool firstFits = laneFits(lanes[0]);
    int32_t index = -1;
    if (firstFits && lanes[0].record->module == record->module) {
        const auto* const first = reinterpret_cast<const VoiceState*>(lanes[0].record->state);
        const int32_t at = static_cast<int32_t>(first->heldStamp & (HeldGroups::kGroups - 1));
        if (first->heldStamp != 0 && osc->heldGroups().group[at].lane[0].voice == first)
            index = at;
    }
    if (index < 0)
        index = osc->heldGroupOf(firstFits ? lanes[0].record->state : record->state);
    HeldGroup& g = osc->heldGroups().group[index];
    // What the lanes share, as this voice's kept set-up has it.
    int32_t rowAt[6];
    for (int32_t r = 0; r < 6; ++r)
        rowAt[r] = k.rows[r] == kNoRow ? -1 : static_cast<int32_t>(k.rows[r] - k.modulationValues);
    if (!sharedIsKept(g.shared, k, rowAt)) {
        HeldGroup::Shared& shared = g.shared;
        std::memcpy(shared.words, k.words, sizeof(k.words));
        shared.rowCount = k.rowCount;
        shared.samplePeriod = k.samplePeriod;
        shared.layout = k.layout;
        shared.oneTickWord = k.oneTickWord;
        std::memcpy(shared.rowAt, rowAt, sizeof(rowAt));
        shared.gainScale[0] = k.gainScale[0];
        shared.gainScale[1] = k.gainScale[1];
        std::memcpy(shared.tickScale, k.tickScale, sizeof(k.tickScale));
        for (HeldGroup::Lane& other : g.lane) {
            other.voice = nullptr;
            other.stamp = 0;
        }
    }
    HeldGroup::Lane& e = g.lane[i];
    e.voice = &voice;
    e.table = k.modulationValues;
    e.loop = reinterpret_cast<void (*)()>(kGroupLoops<L>[work]);
    e.offset = k.offset;
    e.note = k.note;
    e.weightRuns = k.weightRuns;
    e.gainTerms[0] = k.gainInputs[0];
    e.gainTerms[1] = k.gainInputs[1];
    std::memcpy(e.tickTerms, k.tickInputs, sizeof(k.tickInputs));
    std::memcpy(e.gainL, k.slot.gainL, sizeof(k.slot.gainL));
    std::memcpy(e.gainR, k.slot.gainR, sizeof(k.slot.gainR));
    std::memcpy(e.fractions, voice.fractions, sizeof(voice.fractions));
    g.serial += HeldGroups::kGroups;
    if (g.serial == 0)
        g.serial = HeldGroups::kGroups;
    e.stamp = voice.heldStamp = g.serial | static_cast<uint32_t>(index);
    return &e;
}

// The one-tick calls of the loads form's voice-group routine of a one-group layout: each lane
// held from its entry, else as heldLaneAVX2 holds it from its kept set-up (its entry made then,
// and played from), else by the full set-up. Lanes held from their entries wait for the loop of their
// morph work as the routine's queue does, so that every lane's buses are written in the lanes'
// order.
template <const StackLayout& L, bool PitchInHz, float VolumeScale>
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline void renderHeldGroupLoads(
    int32_t t0, const AM_VoiceLane* lanes, int32_t count, const AM_HostInfo* h, __m128i blockKey) {
    constexpr int32_t layout = 4 * L.slots + L.groups + 16 * kStackAVX2Loads;
    GroupLane queued[4];
    int32_t waiting = 0;
    GroupLoop loop = nullptr;
    // The group of the first lane's voice (keepHeldEntry keeps every lane's entry there), where
    // what its lanes share holds for the first lane's shared state (null: none); its rows' offsets at
    // the tick and the terms its entries' tests leave out.
    const HeldGroup* g = nullptr;
    const AM_ModuleRecord* const first = laneFits(lanes[0]) ? lanes[0].record : nullptr;
    int32_t at[6] = {};
    __m256i terms = _mm256_setzero_si256();
    if (first != nullptr && first->module != nullptr) {
        auto* const osc = static_cast<CurveOsc*>(first->module);
        const uint32_t stamp = reinterpret_cast<const VoiceState*>(first->state)->heldStamp;
        const HeldGroup& group =
            osc->heldGroups().group[stamp != 0 ? stamp & (HeldGroups::kGroups - 1) : osc->heldGroupOf(first->state)];
        if (groupHolds(group.shared, sharedOf(first), blockKey, layout)) {
            g = &group;
            // The tick lies in 0..3, where a row read is the source's modValue.
            const __m128i tick = _mm_set1_epi32(4 * t0 + 3), none = _mm_set1_epi32(-1);
            const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(group.shared.rowAt));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group.shared.rowAt + 2));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_add_epi32(_mm_max_epi32(low, _mm_setzero_si128()), tick));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 2), _mm_add_epi32(_mm_max_epi32(high, _mm_setzero_si128()), tick));
            // (Lanes 2 and 3 of the gain terms are zeros on both sides.)
            terms = _mm256_set_m128i(_mm_cmpeq_epi32(high, none), _mm_cmpeq_epi32(low, none));
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const AM_VoiceLane& lane = lanes[i];
        if (!laneFits(lane))
            continue;
        AM_ModuleRecord* const record = lane.record;
        auto& voice = *reinterpret_cast<VoiceState*>(record->state);
        if (g != nullptr && record->shared == first->shared && record->module == first->module &&
            entryHolds(g->shared, g->lane[i], voice, lane.rows, at, terms)) {
            const HeldGroup::Lane& e = g->lane[i];
            const auto own = reinterpret_cast<GroupLoop>(e.loop);
            if (waiting > 0 && own != loop) {
                loop(L, t0, queued, waiting);
                waiting = 0;
            }
            loop = own;
            queued[waiting++] = GroupLane{&voice, record, lane.buses, &e};
            voice.morphSteps += e.weightRuns;
            voice.countdown -= 1;
            continue;
        }
        if (waiting > 0)
            loop(L, t0, queued, waiting);
        waiting = 0;
        const LaneInputs in{&lane, h, blockKey};
        HeldLane held;
        if (heldLaneAVX2<L, kStackAVX2Loads, PitchInHz>(t0, record, in, layout, held)) {
            // (The entry's loop plays the bits of the kept one: see keepHeldEntry.)
            if (const HeldGroup::Lane* const e = keepHeldEntry<L>(lanes, i, voice)) {
                loop = reinterpret_cast<GroupLoop>(e->loop);
                queued[waiting++] = GroupLane{&voice, record, lane.buses, e};
            } else {
                reinterpret_cast<HeldLoop>(voice.kept.heldLoop)(L, t0, &held, 1);
            }
            continue;
        }
        stackCall<kStackAVX2Loads, false>(L, PitchInHz, VolumeScale, t0, 1, record, in,
                                          keptWordsHoldAVX2(keptOf(record), sharedOf(record)));
    }
    if (waiting > 0)
        loop(L, t0, queued, waiting);
}

// Their voice-group routines.
template <const StackLayout& L, bool PitchInHz, float VolumeScale>
void renderStackVoicesSSE2(int32_t t0, int32_t n, const AM_VoiceLane* lanes, int32_t count, const AM_HostInfo* h) {
    if (!stackGroupFits(t0, n, lanes, h))
        return;
    const __m128i blockKey = tableKeyOf(nullptr, h->modulationRowCount, h->samplePeriod);
    auto run = [&]<bool MayHold>() {
        for (int32_t i = 0; i < std::min(count, 4); ++i)
            if (const AM_VoiceLane& lane = lanes[i]; laneFits(lane))
                stackCall<kStackSSE2, MayHold>(L, PitchInHz, VolumeScale, t0, n, lane.record,
                                               LaneInputs{&lane, h, blockKey},
                                               keptWordsHold(keptOf(lane.record), sharedOf(lane.record)));
    };
    if (n == 1)
        run.template operator()<true>();
    else
        run.template operator()<false>();
}

template <StackLevel Level, const StackLayout& L, bool PitchInHz, float VolumeScale>
__attribute__((target("avx2,no-fma"))) void renderStackVoicesAVX2(int32_t t0, int32_t n, const AM_VoiceLane* lanes,
                                                                   int32_t count, const AM_HostInfo* h) {
    if (!stackGroupFits(t0, n, lanes, h))
        return;
    const __m128i blockKey = tableKeyOf(nullptr, h->modulationRowCount, h->samplePeriod);
    if constexpr (Level == kStackAVX2Loads && L.groups == 1)
        if (n == 1) {
            renderHeldGroupLoads<L, PitchInHz, VolumeScale>(t0, lanes, std::min(count, 4), h, blockKey);
            return;
        }
    if (n == 1) {
        // Held calls wait for the loop of their morph work, which plays them one after the
        // other: a lane that is not held, or one of another loop, plays those before it first,
        // so that every lane's buses are written in the lanes' order.
        constexpr int32_t layout = 4 * L.slots + L.groups + 16 * Level;
        HeldLane held[4];
        int32_t waiting = 0;
        HeldLoop loop = nullptr;
        const AM_VoiceLane* const end = lanes + std::min(count, 4);
        if constexpr (Level == kStackAVX2Gathers) {
            // The queue by its end, and each held lane's loop as its test hands it back; the loop
            // is null while the queue is empty (a held lane's loop never is). (The loads' routine
            // below keeps the queue by its count: its calls of several ticks compile tighter so.)
            HeldLane* next = held;
            for (const AM_VoiceLane* at = lanes; at != end; ++at)
                if (const AM_VoiceLane& lane = *at; laneFits(lane)) {
                    const LaneInputs in{&lane, h, blockKey};
                    HeldLoop own;
                    if (heldLaneAVX2<L, Level, PitchInHz>(t0, lane.record, in, layout, *next, &own)) {
                        if (own != loop) {
                            if (loop != nullptr) {
                                loop(L, t0, held, static_cast<int32_t>(next - held));
                                held[0] = *next;
                                next = held;
                            }
                            loop = own;
                        }
                        ++next;
                        continue;
                    }
                    if (loop != nullptr)
                        loop(L, t0, held, static_cast<int32_t>(next - held));
                    loop = nullptr;
                    next = held;
                    stackCall<Level, false>(L, PitchInHz, VolumeScale, t0, n, lane.record, in,
                                            keptWordsHoldAVX2(keptOf(lane.record), sharedOf(lane.record)));
                }
            if (loop != nullptr)
                loop(L, t0, held, static_cast<int32_t>(next - held));
            return;
        }
        for (const AM_VoiceLane* at = lanes; at != end; ++at)
            if (const AM_VoiceLane& lane = *at; laneFits(lane)) {
                const LaneInputs in{&lane, h, blockKey};
                if (heldLaneAVX2<L, Level, PitchInHz>(t0, lane.record, in, layout, held[waiting])) {
                    const auto own = reinterpret_cast<HeldLoop>(held[waiting].voice->kept.heldLoop);
                    if (waiting > 0 && own != loop) {
                        loop(L, t0, held, waiting);
                        held[0] = held[waiting];
                        waiting = 0;
                    }
                    loop = own;
                    ++waiting;
                    continue;
                }
                if (waiting > 0)
                    loop(L, t0, held, waiting);
                waiting = 0;
                stackCall<Level, false>(L, PitchInHz, VolumeScale, t0, n, lane.record, in,
                                        keptWordsHoldAVX2(keptOf(lane.record), sharedOf(lane.record)));
            }
        if (waiting > 0)
            loop(L, t0, held, waiting);
    } else {
        for (int32_t i = 0; i < std::min(count, 4); ++i)
            if (const AM_VoiceLane& lane = lanes[i]; laneFits(lane))
                stackCall<Level, false>(L, PitchInHz, VolumeScale, t0, n, lane.record, LaneInputs{&lane, h, blockKey},
                                        keptWordsHoldAVX2(keptOf(lane.record), sharedOf(lane.record)));
    }
}

// ---- single voice, four samples at a time ---------------------------------------------------

// Within a tick the phase step, the gain steps and the morph slope are constant, so four
// consecutive samples are independent of each other; each output sample plays the value of the
// sample before it, as in the plain routine.
void singleSamplesSSE2(uint32_t& phase, uint32_t step, Call& c, const float* table, float& h, float& mw, float ms,
                       int32_t base) {
    const __m128i phaseMask = _mm_set1_epi32(static_cast<int32_t>(kPhaseMask));
    const __m128i indexMask = _mm_set1_epi32(2047);
    const __m128i weightMask = _mm_set1_epi32(63);
    const __m128 sixtyFourth = _mm_set1_ps(1.0f / 64.0f);
    const __m128i offsets = _mm_setr_epi32(static_cast<int32_t>(step), static_cast<int32_t>(2u * step),
                                           static_cast<int32_t>(3u * step), static_cast<int32_t>(4u * step));
    const __m128 ramp = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    __m128 gl = _mm_add_ps(_mm_set1_ps(c.g.gainL[0]), _mm_mul_ps(ramp, _mm_set1_ps(c.g.stepL[0])));
    __m128 gr = _mm_add_ps(_mm_set1_ps(c.g.gainR[0]), _mm_mul_ps(ramp, _mm_set1_ps(c.g.stepR[0])));
    const __m128 gl4 = _mm_set1_ps(4.0f * c.g.stepL[0]), gr4 = _mm_set1_ps(4.0f * c.g.stepR[0]);
    __m128 morph = _mm_add_ps(_mm_set1_ps(mw), _mm_mul_ps(_mm_add_ps(ramp, _mm_set1_ps(1.0f)), _mm_set1_ps(ms)));
    const __m128 morph4 = _mm_set1_ps(4.0f * ms);
    alignas(16) int32_t k[4];
    for (int32_t i = 0; i < c.samplesPerTick; i += 4) {
        const __m128i ph = _mm_and_si128(_mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(phase)), offsets), phaseMask);
        phase = (phase + 4u * step) & kPhaseMask;
        _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_and_si128(_mm_srli_epi32(ph, 16), indexMask));
        const __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(ph, 10), weightMask)), sixtyFourth);
        __m128 r0 = _mm_loadu_ps(table + 2 * k[0]);
        __m128 r1 = _mm_loadu_ps(table + 2 * k[1]);
        __m128 r2 = _mm_loadu_ps(table + 2 * k[2]);
        __m128 r3 = _mm_loadu_ps(table + 2 * k[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 value = _mm_add_ps(_mm_add_ps(r0, _mm_mul_ps(w, _mm_sub_ps(r2, r0))),
                                        _mm_mul_ps(morph, _mm_add_ps(r1, _mm_mul_ps(w, _mm_sub_ps(r3, r1)))));
        const __m128 played = _mm_move_ss(_mm_shuffle_ps(value, value, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(h));
        h = _mm_cvtss_f32(_mm_shuffle_ps(value, value, _MM_SHUFFLE(3, 3, 3, 3)));
        const int32_t at = base + i;
        _mm_storeu_ps(c.outL + at, _mm_add_ps(_mm_loadu_ps(c.inL + at), _mm_mul_ps(gl, played)));
        _mm_storeu_ps(c.outR + at, _mm_add_ps(_mm_loadu_ps(c.inR + at), _mm_mul_ps(gr, played)));
        gl = _mm_add_ps(gl, gl4);
        gr = _mm_add_ps(gr, gr4);
        morph = _mm_add_ps(morph, morph4);
    }
    c.g.gainL[0] += static_cast<float>(c.samplesPerTick) * c.g.stepL[0];
    c.g.gainR[0] += static_cast<float>(c.samplesPerTick) * c.g.stepR[0];
    mw += static_cast<float>(c.samplesPerTick) * ms;
}

void renderSingleSSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* info) {
    Call c;
    if (!beginCall(firstTick, tickCount, record, info, 1, 0.01f, c, 0.0f))
        return;
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    const auto& s = *reinterpret_cast<const SharedState*>(record->shared);
    const TickSources sources(s, info);
    uint32_t phase = voice.phaseA[0] & kPhaseMask;
    if (c.noteStart && s.i(kRePhs) != 0)
        phase = kQuarterCycle;
    int32_t previousOffset = voice.previousOffset;
    float h = voice.lastWave[0];
    float mw = voice.morphWeight, ms = voice.morphSlope;
    bool firstBuildOfNote = c.noteStart;
    for (int32_t tick = c.t0; tick <= c.last; ++tick) {
        const float m = tickNote(s, sources, tick, c.doubled, true);
        const uint32_t f = fractionOf(noteToHz(m), c.period);
        const int32_t offset = tickOffset(s, sources, tick);
        const int32_t d = offset - previousOffset;
        previousOffset = offset;
        uint32_t step = 16u * f + static_cast<uint32_t>(d);
        if (--voice.countdown < 1) {
            CurveOsc::buildWave(record, tick, m, f, info);
            if (firstBuildOfNote) {
                phase = (phase + 16u * static_cast<uint32_t>(d)) & kPhaseMask;
                step = 16u * f;
                firstBuildOfNote = false;
            }
            mw = voice.morphWeight;
            ms = voice.morphSlope;
        }
        singleSamplesSSE2(phase, step, c, voice.waveTable, h, mw, ms, frameBase(c, tick));
    }
    voice.phaseA[0] = phase;
    voice.previousOffset = previousOffset;
    voice.morphWeight = mw;
    voice.morphSlope = ms;
    voice.lastWave[0] = h;
    endCall(voice, c, 1);
}

// ---- sync and pulse width ---------------------------------------------------------------------

constexpr float kSyncDetune[3][4] = {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, -1.0f, 0.0f, 0.0f}, {1.0f, -1.0f, -0.303f, 0.291f}};

// The eleven-voice stack's extra voices by slot: phase index and weight.
struct ExtraOfSlot {
    int32_t index[2];
    float weight[2];
    float detune[2];
};
constexpr ExtraOfSlot kSyncExtras[4] = {{{0, 4}, {1.0f, 1.0f}, {1.51f, 1.232f}},
                                        {{1, 5}, {1.0f, 0.5f}, {0.5f, 0.75f}},
                                        {{2, 5}, {1.0f, 0.5f}, {-0.5f, 0.75f}},
                                        {{3, 6}, {1.0f, 1.0f}, {-1.252f, -1.49f}}};

// Plain table read of an extra voice (no interpolation between positions).
inline float extraValue(const float* table, uint32_t phase, float mw) {
    const uint32_t k = (phase >> 16) & 2047u;
    return table[2 * k] + mw * table[2 * k + 1];
}

void renderSync(int32_t voices, bool eleven, int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                AM_HostInfo* info) {
    Call c;
    const int32_t slots = voices;
    if (!beginCall(firstTick, tickCount, record, info, slots, eleven ? 0.006f : 0.01f, c))
        return;
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    const auto& s = *reinterpret_cast<const SharedState*>(record->shared);
    const TickSources sources(s, info);
    const float* table = voice.waveTable;
    const float* detune = kSyncDetune[voices == 1 ? 0 : voices == 2 ? 1 : 2];
    const bool syncOn = s.i(kSncOn) > 0;
    const bool pwm = s.i(kPwmOn) != 0;
    const float pw = pwm ? 0.5f : 0.0f;
    auto hz = [eleven](float note) { return eleven ? tableNoteToHz(note) : noteToHz(note); };

    uint32_t A[4], B[4], master[4], extra[7];
    float ring[4][4];
    for (int32_t v = 0; v < 4; ++v) {
        A[v] = voice.phaseA[v] & kPhaseMask;
        B[v] = voice.phaseB[v] & kPhaseMask;
        master[v] = voice.masterPhase[v] & 0x7fffffu;
    }
    for (int32_t e = 0; e < 7; ++e)
        extra[e] = voice.extraPhase[e] & kPhaseMask;
    std::memcpy(ring, voice.declick, sizeof(ring));
    if (c.noteStart) {
        const bool reset = s.i(kRePhs) != 0;
        for (int32_t v = 0; v < 4; ++v) {
            if (reset) {
                A[v] = kQuarterCycle;
                master[v] = 0;
            }
            B[v] = A[v];
        }
        if (reset)
            std::fill(std::begin(extra), std::end(extra), 0u);
        std::memset(ring, 0, sizeof(ring));
    }
    int32_t previousOffset = voice.previousOffset;
    float mw = voice.morphWeight, ms = voice.morphSlope;
    bool firstBuildOfNote = c.noteStart;
    const float dt = voices == 1 && !eleven ? 0.0f : s.f(kDtun) * 0.01f;

    for (int32_t tick = c.t0; tick <= c.last; ++tick) {
        const float m = tickNote(s, sources, tick, c.doubled, voices == 1);
        const float syncAmount = syncOn ? s.f(kSync) + s.f(kSncDt) * modValue(info, s.i(kSncSc), tick) : 0.0f;
        const int32_t offset = tickOffset(s, sources, tick);
        const int32_t d = offset - previousOffset;
        previousOffset = offset;
        uint32_t masterInc[4] = {}, slaveFraction[4] = {}, stepA[4] = {}, stepB[4] = {}, extraStep[7] = {};
        float ratio[4] = {};
        for (int32_t v = 0; v < voices; ++v) {
            const float masterNote = m + detune[v] * dt;
            const float fm = hz(masterNote), fs = hz(masterNote + syncAmount);
            masterInc[v] = syncOn ? fractionOf(fm, c.period) : 0u;
            slaveFraction[v] = fractionOf(fs, c.period);
            stepA[v] = 16u * slaveFraction[v] + static_cast<uint32_t>(d);
            stepB[v] = 16u * slaveFraction[v] - static_cast<uint32_t>(d);
            ratio[v] = fm > 0.0f ? fs / fm : 1.0f;
        }
        if (eleven)
            for (int32_t v = 0; v < 4; ++v)
                for (int32_t j = 0; j < 2; ++j)
                    extraStep[kSyncExtras[v].index[j]] =
                        16u * fractionOf(tableNoteToHz(m + kSyncExtras[v].detune[j] * dt + syncAmount), c.period);
        if (--voice.countdown < 1) {
            CurveOsc::buildWave(record, tick, m + detune[0] * dt + syncAmount, slaveFraction[0], info);
            if (firstBuildOfNote) {
                for (int32_t v = 0; v < voices; ++v) {
                    A[v] = (A[v] + 16u * static_cast<uint32_t>(d)) & kPhaseMask;
                    B[v] = (B[v] - 16u * static_cast<uint32_t>(d)) & kPhaseMask;
                    stepA[v] = stepB[v] = 16u * slaveFraction[v];
                }
                firstBuildOfNote = false;
            }
            mw = voice.morphWeight;
            ms = voice.morphSlope;
        }
        const uint32_t extraShift = 16u * static_cast<uint32_t>(offset);
        // The voice's value for its A and B phases, with its slot's extra voices moved back by
        // `back` samples (the de-click blend looks at the new phase's recent past).
        auto slotValue = [&](int32_t v, uint32_t a, uint32_t b, uint32_t back) {
            float x = tableValue(table, a, mw);
            if (eleven && pwm)
                for (int32_t j = 0; j < 2; ++j) {
                    const int32_t e = kSyncExtras[v].index[j];
                    const uint32_t ph = extra[e] - back * extraStep[e];
                    x += kSyncExtras[v].weight[j] *
                         (extraValue(table, ph + extraShift, mw) - extraValue(table, ph - extraShift, mw));
                }
            return pw * x - (1.0f - pw) * tableValue(table, b, mw);
        };
        const int32_t base = frameBase(c, tick);
        int32_t pos = 0;
        for (int32_t i = 0; i < c.samplesPerTick; ++i) {
            for (int32_t v = 0; v < voices; ++v) {
                master[v] += masterInc[v];
                A[v] = (A[v] + stepA[v]) & kPhaseMask;
                B[v] = (B[v] + stepB[v]) & kPhaseMask;
            }
            if (eleven)
                for (int32_t e = 0; e < 7; ++e)
                    extra[e] = (extra[e] + extraStep[e]) & kPhaseMask;
            for (int32_t v = 0; v < voices; ++v) {
                ring[v][pos] = slotValue(v, A[v], B[v], 0);
                if (master[v] > 0x7fffffu) {
                    master[v] -= 0x7fffffu;
                    double restart = static_cast<double>(ratio[v]) * (static_cast<double>(master[v]) / 8388608.0);
                    restart -= std::floor(restart);
                    const uint32_t a = (16u * static_cast<uint32_t>(restart * 8388608.0)) & kPhaseMask;
                    const uint32_t distance = A[v] - B[v];
                    A[v] = a;
                    B[v] = (a - distance) & kPhaseMask;
                    if (eleven)
                        for (int32_t j = 0; j < 2; ++j)
                            extra[kSyncExtras[v].index[j]] = 0;
                    const uint32_t inc = 16u * slaveFraction[v];
                    for (int32_t j = 1; j <= 4; ++j) {
                        const uint32_t back = static_cast<uint32_t>(4 - j);
                        const float fresh = slotValue(v, (A[v] - back * inc) & kPhaseMask,
                                                      (B[v] - back * inc) & kPhaseMask, back);
                        float& slot = ring[v][(pos + j) & 3];
                        const float weight = 0.2f * static_cast<float>(j);
                        slot = (1.0f - weight) * slot + weight * fresh;
                    }
                }
            }
            pos = (pos + 1) & 3;
            float left = 0.0f, right = 0.0f;
            for (int32_t v = 0; v < voices; ++v) {
                left += c.g.gainL[v] * ring[v][pos];
                right += c.g.gainR[v] * ring[v][pos];
                c.g.gainL[v] += c.g.stepL[v];
                c.g.gainR[v] += c.g.stepR[v];
            }
            const int32_t at = base + i;
            c.outL[at] = c.inL[at] + left;
            c.outR[at] = c.inR[at] + right;
            mw += ms;
        }
    }
    for (int32_t v = 0; v < 4; ++v) {
        voice.phaseA[v] = A[v];
        voice.phaseB[v] = B[v];
        voice.masterPhase[v] = master[v] & 0x7fffffu;
    }
    for (int32_t e = 0; e < 7; ++e)
        voice.extraPhase[e] = extra[e];
    std::memcpy(voice.declick, ring, sizeof(ring));
    voice.previousOffset = previousOffset;
    voice.morphWeight = mw;
    voice.morphSlope = ms;
    endCall(voice, c, slots);
}

}  // namespace

void AM_Osc::forgetKeptSetUp(VoiceState& voice) {
    voice.kept = KeptStackSetUp{};
    voice.heldStamp = 0;
}

void CurveOsc::renderPoly1SSE2(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderSingleSSE2(t, n, r, h);
}
void CurveOsc::renderPoly2(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStack(kDual, true, 0.01f, t, n, r, h);
}
void CurveOsc::renderPoly4(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStack(kQuad, false, 0.01f, t, n, r, h);
}
void CurveOsc::renderPoly11(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStack(kEleven, false, 0.006f, t, n, r, h);
}
void CurveOsc::renderPoly2SSE2(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStackVectorSSE2<kDual, true, 0.01f>(t, n, r, h);
}
void CurveOsc::renderPoly4SSE2(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStackVectorSSE2<kQuad, false, 0.01f>(t, n, r, h);
}
void CurveOsc::renderPoly11SSE2(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStackVectorSSE2<kEleven, false, 0.006f>(t, n, r, h);
}
void CurveOsc::renderPoly2AVX2(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStackVectorAVX2<kStackAVX2Gathers, kDual, true, 0.01f>(t, n, r, h);
}
void CurveOsc::renderPoly4AVX2(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStackVectorAVX2<kStackAVX2Gathers, kQuad, false, 0.01f>(t, n, r, h);
}
void CurveOsc::renderPoly11AVX2(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStackVectorAVX2<kStackAVX2Gathers, kEleven, false, 0.006f>(t, n, r, h);
}
void CurveOsc::renderPoly2AVX2Loads(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStackVectorAVX2<kStackAVX2Loads, kDual, true, 0.01f>(t, n, r, h);
}
void CurveOsc::renderPoly4AVX2Loads(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStackVectorAVX2<kStackAVX2Loads, kQuad, false, 0.01f>(t, n, r, h);
}
void CurveOsc::renderPoly11AVX2Loads(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderStackVectorAVX2<kStackAVX2Loads, kEleven, false, 0.006f>(t, n, r, h);
}
AM_VoiceGroupCallback CurveOsc::stackGroupRoutine(AM_ProcessCallback routine) {
    struct Pair {
        AM_ProcessCallback process;
        AM_VoiceGroupCallback group;
    };
    static constexpr Pair kPairs[] = {
        {renderPoly2SSE2, renderStackVoicesSSE2<kDual, true, 0.01f>},
        {renderPoly4SSE2, renderStackVoicesSSE2<kQuad, false, 0.01f>},
        {renderPoly11SSE2, renderStackVoicesSSE2<kEleven, false, 0.006f>},
        {renderPoly2AVX2, renderStackVoicesAVX2<kStackAVX2Gathers, kDual, true, 0.01f>},
        {renderPoly4AVX2, renderStackVoicesAVX2<kStackAVX2Gathers, kQuad, false, 0.01f>},
        {renderPoly11AVX2, renderStackVoicesAVX2<kStackAVX2Gathers, kEleven, false, 0.006f>},
        {renderPoly2AVX2Loads, renderStackVoicesAVX2<kStackAVX2Loads, kDual, true, 0.01f>},
        {renderPoly4AVX2Loads, renderStackVoicesAVX2<kStackAVX2Loads, kQuad, false, 0.01f>},
        {renderPoly11AVX2Loads, renderStackVoicesAVX2<kStackAVX2Loads, kEleven, false, 0.006f>}};
    if (routine == nullptr)
        return nullptr;
    for (const Pair& p : kPairs)
        if (p.process == routine)
            return p.group;
    return nullptr;
}

void CurveOsc::renderSyncPoly1(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderSync(1, false, t, n, r, h);
}
void CurveOsc::renderSyncPoly2(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderSync(2, false, t, n, r, h);
}
void CurveOsc::renderSyncPoly4(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderSync(4, false, t, n, r, h);
}
void CurveOsc::renderSyncPoly11(int32_t* t, int32_t* n, AM_ModuleRecord* r, AM_HostInfo* h) {
    renderSync(4, true, t, n, r, h);
}
