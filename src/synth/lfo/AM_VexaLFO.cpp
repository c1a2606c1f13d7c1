#include "synth/lfo/AM_VexaLFO.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_TempoDivision.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/AM_GateEvents.h"
#include "synth/AM_ModuleValueNames.h"

using namespace AM_Lfo;

namespace {

using Row = AM_ParamRow;

constexpr Row kVoiceRows[kParameterCount] = {
    {"Sync", "Sync", 0, -3, 23, 4, 0x4},
    {"Trig", "Restart", 0, 0, 1, 0, 0},
    {"Wave", "Waveform", 0, 0, 8, 0, 0xa0},
    {"Phse", "Phase", 1, 0, 100, 0, 0xb},
    {"VMet", "ValueMeter", 3, -1, 1, 0, 0},
    {"Rate", "Rate", 1, 0, 200, 100, 0xb},
    {"Amp", "Amplitude", 1, 0, 100, 100, 0xb},
    {"Slew", "SlewRate", 0, 0, 2, 1, 0},
    {"Nstp", "Num Steps", 0, 2, 32, 16, 0},
    {"Stps", "Steps", 0x904, 0, 128, 1, 0x80},
    {"Run", "Running", 3, 0, 31, 0, 0},
    {"UWv", "User Wave Mode", 0, 0, 1, 0, 0},
    {"USE", "UseStepEdit", 3, 0, 1, 0, 0},
    {"Dly", "Delay", 1, 0, 100, 0, 0xf},
    {"DMS1", "DepthMod Src1", 0, 0, 0, 0, 0x10},
    {"DMD1", "DepthMod Dpt1", 1, 0, 100, 0, 0xb},
    {"FMS1", "FreqMod Src1", 0, 0, 0, 0, 0x10},
    {"FMD1", "FreqMod Dpt", 1, -100, 100, 0, 0xb},
};

using Table = std::array<ParamInfo, kParameterCount>;

Table buildTable(int32_t kind) {
    Table t{};
    for (int32_t i = 0; i < kParameterCount; ++i) {
        Row r = kVoiceRows[i];
        if (i == kTrig && kind == kGlobal) {
            r.maxValue = 32;
        } else if (i == kTrig && kind == kThird) {
            r.minValue = -1;
            r.maxValue = 32;
        }
        if (i == kPhse && kind == kGlobal)
            r.flags = 0xf;
        ParamInfo info(r.shortName, r.longName, r.type, r.minValue, r.maxValue, r.defaultValue, "");
        info.flags = r.flags;
        t[static_cast<size_t>(i)] = info.validatedCopy();
    }
    return t;
}

const Table& tableFor(int32_t kind) {
    static const Table global = buildTable(kGlobal);
    static const Table voice = buildTable(kVoice);
    static const Table third = buildTable(kThird);
    return kind == kGlobal ? global : kind == kThird ? third : voice;
}

// Seconds entries: 0.1 s, 1 s and 10 s cycles; 0.1 Hz is kept as the single-precision value.
constexpr double kSecondsRates[3] = {10.0, 1.0, static_cast<double>(0.1f)};

float relaxedLoad(const float& cell) { return std::atomic_ref<float>(const_cast<float&>(cell)).load(std::memory_order_relaxed); }
void relaxedStore(float& cell, float value) { std::atomic_ref<float>(cell).store(value, std::memory_order_relaxed); }

float finiteOr(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

// The value of a modulation source at the last group of the call, 0 for "none".
float sourceValue(const AM_HostInfo* h, int32_t source, int32_t lastEntry) {
    if (source <= 0 || h->modulationValues == nullptr)
        return 0.0f;
    const int32_t rows = std::max(h->modulationRowCount, h->modulatorCount);
    if (source >= rows)
        return 0.0f;
    return finiteOr(h->modulationValues[AM_HostInfo::kControlValuesPerRow * source + lastEntry], 0.0f);
}

// A call's rate inputs as the three 16-byte words of RateInputs' layout.
struct RateWords {
    __m128i w0, w1, w2;
};
static_assert(sizeof(RateInputs) == 48 && offsetof(RateInputs, tempo) == 8 && offsetof(RateInputs, swingTempo) == 16 &&
                  offsetof(RateInputs, freqMod) == 24 && offsetof(RateInputs, freqModDepth) == 28 &&
                  offsetof(RateInputs, rate) == 32 && offsetof(RateInputs, sync) == 36 &&
                  offsetof(RateInputs, ticks) == 40 && offsetof(RateInputs, swing) == 44,
              "RateWords follow RateInputs' layout");

RateWords rateWordsOf(double inverseRate, double tempo, double swingTempo, float freqMod, const SharedState& s,
                      int32_t ticks, int32_t swing) {
    // The shared words are loaded as they are, each into the low lane of a register.
    const __m128i freqModDepth = _mm_castps_si128(_mm_load_ss(&s.freqModDepth));
    const __m128i rate = _mm_castps_si128(_mm_load_ss(&s.rate));
    const __m128i sync = _mm_loadu_si32(&s.sync);
    return {_mm_castpd_si128(_mm_set_pd(tempo, inverseRate)),
            _mm_unpacklo_epi64(_mm_castpd_si128(_mm_set_sd(swingTempo)),
                               _mm_unpacklo_epi32(_mm_castps_si128(_mm_set_ss(freqMod)), freqModDepth)),
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(rate, sync),
                               _mm_unpacklo_epi32(_mm_cvtsi32_si128(ticks), _mm_cvtsi32_si128(swing)))};
}

// Whether a call's inputs are the kept ones (kept 1), bit for bit: a NaN or a signed zero is an
// input like any other.
bool sameWords(const RateWords& in, const RateInputs& k, int32_t kept) {
    const auto* words = reinterpret_cast<const __m128i_u*>(&k);
    const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(in.w0, _mm_loadu_si128(words)),
                                                     _mm_cmpeq_epi32(in.w1, _mm_loadu_si128(words + 1))),
                                       _mm_cmpeq_epi32(in.w2, _mm_loadu_si128(words + 2)));
    return _mm_movemask_epi8(same) == 0xffff && kept == 1;
}

void keepWords(const RateWords& in, RateInputs& k) {
    auto* words = reinterpret_cast<__m128i_u*>(&k);
    _mm_storeu_si128(words, in.w0);
    _mm_storeu_si128(words + 1, in.w1);
    _mm_storeu_si128(words + 2, in.w2);
}

// The slew filters' coefficients, once after a preparation. Several voices may share the shared
// state; they all write the same coefficients.
[[gnu::cold, gnu::noinline]] void computeSlewCoefficients(SharedState& s, const AM_HostInfo* h) {
    const double inverse = h->samplePeriodD > 0.0 ? h->samplePeriodD : 1.0 / 44100.0;
    relaxedStore(s.fastSlew, static_cast<float>(2.0 * std::sin(6283.1854820251465 * inverse)));
    relaxedStore(s.slowSlew, static_cast<float>(2.0 * std::sin(502.6548385620117 * inverse)));
    std::atomic_ref<uint8_t>(s.computeSlew).store(0, std::memory_order_relaxed);
}

// The slew set-up of a call that finds it pending, then the call itself, through the callback it
// came from (which finds the set-up done). Reached by a jump, so that the callback's common path
// saves no registers.
[[gnu::cold, gnu::noinline]] void setUpSlewThenRender(AM_ProcessCallback callback, int32_t* firstTick,
                                                      int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* h) {
    computeSlewCoefficients(*reinterpret_cast<SharedState*>(record->shared), h);
    callback(firstTick, tickCount, record, h);
}

// The phase steps of the kept inputs, kept. Out of line, so that the call's frame holds no
// returned steps.
[[gnu::noinline]] void keepRateSteps(VoiceState& v) {
    v.keptSteps = rateSteps(v.keptInputs);
    v.ratesKept = 1;
}

int32_t gateValueOf(int32_t kind) { return kind == kVoice ? 1 : kind == kThird ? -1 : 0x7fffffff; }

}  // namespace

double AM_Lfo::syncRate(int32_t sync) {
    if (sync < 0)
        return kSecondsRates[std::clamp(sync + 3, 0, 2)];
    return AM_TempoDivision::rate(sync);
}

AM_Lfo::RateSteps AM_Lfo::rateSteps(const RateInputs& in) {
    const double inverseRate = in.inverseRate;
    const int32_t n = in.ticks;
    const double base = (static_cast<double>(in.freqMod) * finiteOr(in.freqModDepth, 0.0f) + finiteOr(in.rate, 0.0f)) * 0.01;
    const double u = base * base * base;
    const double tempo = std::isfinite(in.tempo) ? in.tempo : 0.0;
    const double swingTempo = in.swing != 0 && std::isfinite(in.swingTempo) ? in.swingTempo : tempo;
    double perValue, perCall;
    const int32_t sync = std::clamp(in.sync, -3, 23);
    if (sync < 0) {
        const double hz = syncRate(sync);
        perValue = 4.0 * hz * u * inverseRate;
        perCall = 16.0 * n * hz * u * inverseRate;
    } else {
        const double c = syncRate(sync);
        perValue = 4.0 * c * u * swingTempo / 60.0 * inverseRate;
        perCall = 16.0 * n * c * u * tempo / 60.0 * inverseRate;
    }
    if (!std::isfinite(perValue))
        perValue = 0.0;
    if (!std::isfinite(perCall))
        perCall = 0.0;
    return {perValue, perCall, (4 * n) * perValue};
}

AM_VexaLFO::AM_VexaLFO(AM_AudioMan* owner, const char* name, int32_t kind)
    : AM_AudioObject(owner, name), kind_(std::clamp(kind, 0, 2)) {
    modulatorCount_ = 1;
    valueSlotCount_ = 1;
    parameterCount_ = kind_ == kGlobal ? kGlobalParameterCount : kParameterCount;
    requiredChannels_ = 0;
    categoryMask_ |= kind_ == kGlobal ? kGlobalObjectFlags : kVoiceObjectFlags;
}

AM_VexaLFO::~AM_VexaLFO() = default;

const ParamInfo* AM_VexaLFO::getParameterInfo(int32_t index) {
    if (index < 0 || index >= parameterCount_)
        return nullptr;
    return &tableFor(kind_)[static_cast<size_t>(index)];
}

int32_t AM_VexaLFO::getValueStrings(int32_t index, const AM_ValueName** names) {
    AM_ModuleValueNames::List list;
    switch (index) {
    case kSync: list = AM_ModuleValueNames::kLfoSync; break;
    case kTrig:
        if (kind_ == kGlobal)
            list = AM_ModuleValueNames::kLfoRestartGlobal;
        else if (kind_ == kThird)
            list = {AM_TempoDivision::kRestartModeNames, AM_TempoDivision::kRestartModeCount};
        else
            list = AM_ModuleValueNames::kLfoRestartVoice;
        break;
    case kWave: list = AM_ModuleValueNames::kLfoWave; break;
    case kSlew: list = AM_ModuleValueNames::kLfoSlew; break;
    case kUWv: list = AM_ModuleValueNames::kLfoUserWave; break;
    default: break;
    }
    if (names != nullptr)
        *names = list.empty() ? nullptr : list.data();
    return static_cast<int32_t>(list.size());
}

void* AM_VexaLFO::getParameterPointer(int32_t index) {
    if (index < 0 || index >= parameterCount_)
        return nullptr;
    switch (index) {
    case kVMet: return &valueMeter_;
    case kRun: return &running_;
    case kUSE: return &stepEdit_;
    default: break;
    }
    SharedState* s = sharedState();
    if (s == nullptr)
        return nullptr;
    switch (index) {
    case kSync: return &s->sync;
    case kTrig: return &s->trig;
    case kWave: return &s->wave;
    case kPhse: return &s->phase;
    case kRate: return &s->rate;
    case kAmp: return &s->amp;
    case kSlew: return &s->slew;
    case kNstp: return &s->stepCount;
    case kStps: return s->steps;
    case kUWv: return &s->userWave;
    case kDly: return &s->delay;
    case kDMS1: return &s->depthModSource;
    case kDMD1: return &s->depthModDepth;
    case kFMS1: return &s->freqModSource;
    case kFMD1: return &s->freqModDepth;
    default: return nullptr;
    }
}

void AM_VexaLFO::parameterChanged(int32_t* index, float* value, float*) {
    if (index == nullptr)
        return;
    SharedState* s = sharedState();
    if (*index == kWave) {
        float wave = value != nullptr ? *value : 0.0f;
        if (value == nullptr && s != nullptr)
            wave = static_cast<float>(s->wave);
        relaxedStore(stepEdit_, std::lround(finiteOr(wave, 0.0f)) == kWaveUser ? 1.0f : 0.0f);
    } else if (*index == kStps && s != nullptr) {
        for (float& step : s->steps)
            step = std::clamp(finiteOr(step, 0.0f), -1.0f, 1.0f);
    }
}

bool AM_VexaLFO::executeCommand(const char* command) {
    if (command == nullptr)
        return false;
    char* end = nullptr;
    const long number = std::strtol(command, &end, 10);
    if (end == command || *end != 0 || number != kResetUserWaveCommand)
        return false;
    resetUserWave();
    return true;
}

void AM_VexaLFO::resetUserWave() {
    if (SharedState* s = sharedState())
        std::fill(std::begin(s->steps), std::end(s->steps), 0.0f);
}

AM_ProcessCallback AM_VexaLFO::getProcessCallback(AM_HostInfo*) {
    return AM_Platform::cpuFeatures().avx2 ? &renderCallbackAVX2 : &renderCallback;
}

AM_Lfo::VoiceState* AM_VexaLFO::voiceState(int32_t voice) {
    if (voiceState_ == nullptr || voice < 0 || voice >= replicaCount_)
        return nullptr;
    return reinterpret_cast<VoiceState*>(voiceState_ + static_cast<ptrdiff_t>(voice) * (replicaStride_ & ~3));
}

int32_t AM_VexaLFO::voiceIndexOf(const uint8_t* state) const {
    const ptrdiff_t step = replicaStride_ & ~3;
    if (voiceState_ == nullptr || state == nullptr || step <= 0 || state < voiceState_)
        return 0;
    return static_cast<int32_t>((state - voiceState_) / step);
}

void AM_VexaLFO::prepare() {
    if (SharedState* s = sharedState())
        s->computeSlew = 1;
    // The first preparation takes two values per voice from the engine's sequence; every later
    // one (a reset, a state load) repeats them.
    int32_t voices = 0;
    for (int32_t v = 0; v < replicaCount_; ++v)
        voices += voiceState(v) != nullptr ? 1 : 0;
    if (!preparedValuesTaken_ || preparedVoices_ < voices) {
        preparedValues_ = instanceRandom().reserve(2u * static_cast<uint32_t>(voices));
        preparedValuesTaken_ = true;
        preparedVoices_ = voices;
    }
    AM_RandomSequence values = preparedValues_;
    for (int32_t v = 0; v < replicaCount_; ++v)
        if (VoiceState* state = voiceState(v)) {
            state->accumulator = 0.0;
            state->barCounter = 0;
            state->ratesKept = 0;
            state->valueA = values.nextBipolar();
            state->valueB = values.nextBipolar();
        }
}

void AM_VexaLFO::getModSourceName(int32_t source, ModSourceName* out) {
    AM_AudioObject::getModSourceName(source, out);
    if (out == nullptr)
        return;
    out->flags |= 0x80003u | (kind_ == kVoice ? 0x800000u : 0u);
    out->count = 1;
}

void AM_VexaLFO::stateReady(AM_HostInfo*) {
    SharedState* s = sharedState();
    if (s == nullptr)
        return;
    const int32_t m = firstModulator_;
    s->modulatorIndex = m;
    s->kind = kind_;
    s->activeWord = m < 24 ? 0 : 1;
    s->activeMask = m <= 0 ? 0u : 1u << (m < 24 ? m - 1 : m - 24);
    resetUserWave();
}

void AM_VexaLFO::processEvent(AM_VoiceSlot* voice, int32_t* gateType, float*, float*, AM_HostInfo*) {
    if (gateType == nullptr || *gateType != AM_GateType::kOn)
        return;
    VoiceState* v = voiceState(AM_gateVoiceIndex(voice));
    const SharedState* s = sharedState();
    if (v == nullptr || s == nullptr)
        return;
    v->fade = 0.0f;
    if (s->trig != gateValueOf(kind_))
        return;
    v->accumulator = 0.0;
    v->lastOutput = 0.0f;
    v->slewBand = v->slewLow = 0.0f;
    v->restart = 1;
    v->stepIndex = 0;
    relaxedStore(running_, 0.0f);
    if (s->wave == kWaveUser) {
        const int32_t steps = std::clamp(s->stepCount, 2, kStepCount);
        v->valueA = s->steps[0];
        v->valueB = s->steps[steps - 1];
    } else {
        v->valueA = instanceRandom().nextBipolar();
        v->valueB = instanceRandom().nextBipolar();
    }
}

float AM_VexaLFO::valueMeter() const { return relaxedLoad(valueMeter_); }
float AM_VexaLFO::runningValue() const { return relaxedLoad(running_); }
float AM_VexaLFO::stepEditFlag() const { return relaxedLoad(stepEdit_); }

[[gnu::always_inline]] inline void AM_VexaLFO::renderCall(int32_t* firstTick, int32_t* tickCount,
                                                          AM_ModuleRecord* record, AM_HostInfo* h,
                                                          AM_ProcessCallback callback, AM_ProcessCallback tick,
                                                          AM_ProcessCallback ticks) {
    if (record == nullptr || record->shared == nullptr || h == nullptr)
        return;
    auto& s = *reinterpret_cast<SharedState*>(record->shared);

    if (std::atomic_ref<uint8_t>(s.computeSlew).load(std::memory_order_relaxed) != 0) [[unlikely]] {
        setUpSlewThenRender(callback, firstTick, tickCount, record, h);
        return;
    }

    // An LFO no modulation uses returns here, before the work of a call is set up.
    const float word = s.activeWord == 0 ? h->activeModulators1 : h->activeModulators2;
    if ((AM_modulatorBits(word) & s.activeMask) == 0)
        return;

    if (tickCount != nullptr && *tickCount == 1)
        tick(firstTick, tickCount, record, h);
    else
        ticks(firstTick, tickCount, record, h);
}

template <bool OneTick>
inline void AM_VexaLFO::renderChecked(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                      AM_HostInfo* h) {
    if (record->state == nullptr || firstTick == nullptr || tickCount == nullptr)
        return;
    const int32_t t0 = *firstTick, n = *tickCount;
    if (t0 < 0 || n <= 0 || t0 + n > AM_HostInfo::kControlValuesPerRow / 4)
        return;
    renderActive<OneTick>(t0, n, record, h);
}

void AM_VexaLFO::renderCallback(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* h) {
    renderCall(firstTick, tickCount, record, h, &renderCallback, &renderTick, &renderTicks);
}

__attribute__((target("avx2,no-fma"))) void AM_VexaLFO::renderCallbackAVX2(int32_t* firstTick, int32_t* tickCount,
                                                                            AM_ModuleRecord* record, AM_HostInfo* h) {
    renderCall(firstTick, tickCount, record, h, &renderCallbackAVX2, &renderTickAVX2, &renderTicksAVX2);
}

void AM_VexaLFO::renderCallbackGeneral(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                       AM_HostInfo* h) {
    renderCall(firstTick, tickCount, record, h, &renderCallbackGeneral, &renderTicks, &renderTicks);
}

void AM_VexaLFO::renderTick(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* h) {
    renderChecked<true>(firstTick, tickCount, record, h);
}

void AM_VexaLFO::renderTicks(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* h) {
    renderChecked<false>(firstTick, tickCount, record, h);
}

__attribute__((target("avx2,no-fma"))) void AM_VexaLFO::renderTickAVX2(int32_t* firstTick, int32_t* tickCount,
                                                                        AM_ModuleRecord* record, AM_HostInfo* h) {
    renderChecked<true>(firstTick, tickCount, record, h);
}

__attribute__((target("avx2,no-fma"))) void AM_VexaLFO::renderTicksAVX2(int32_t* firstTick, int32_t* tickCount,
                                                                         AM_ModuleRecord* record, AM_HostInfo* h) {
    renderChecked<false>(firstTick, tickCount, record, h);
}

// Compiled into the render of one tick, which has no loop over values, and into the render of
// longer calls.
template <bool OneTick>
inline void AM_VexaLFO::renderActive(int32_t t0, int32_t ticks, AM_ModuleRecord* record,
                                                            AM_HostInfo* h) {
    auto& s = *reinterpret_cast<SharedState*>(record->shared);
    auto& v = *reinterpret_cast<VoiceState*>(record->state);
    auto* self = static_cast<AM_VexaLFO*>(record->module);
    const int32_t n = OneTick ? 1 : ticks;
    const int32_t count = 4 * n;
    constexpr int32_t kValues = OneTick ? 4 : AM_HostInfo::kControlValuesPerRow;
    const int32_t lastEntry = 4 * (t0 + n) - 1;
    const int32_t m = s.modulatorIndex;
    float discard[kValues];
    float* out = discard;
    // m above 0 and t0 not negative: the row's offset is worked out in unsigned words.
    if (h->modulationValues != nullptr && m > 0 && m < std::max(h->modulationRowCount, h->modulatorCount))
        out = h->modulationValues +
              (static_cast<uint32_t>(m) * AM_HostInfo::kControlValuesPerRow + static_cast<uint32_t>(t0) * 4u);

    bool display = false;
    if (self != nullptr) {
        std::atomic_ref<uint64_t> lastTick(self->lastTick_);
        if (lastTick.load(std::memory_order_relaxed) != h->tickCount)
            display = lastTick.exchange(h->tickCount, std::memory_order_relaxed) != h->tickCount;
    }

    const int32_t kind = s.kind;
    // Only a restart is reported: with a negative rate the accumulator falls on every call.
    bool restarted = false;
    if (kind != kVoice && s.trig > 0 && h->barEndsInBlock != 0) {
        if (++v.barCounter > s.trig) {
            restarted = v.accumulator != 0.0;
            v.accumulator = 0.0;
            v.stepIndex = 0;
            v.barCounter = 1;
        }
    }

    double phi = static_cast<double>(finiteOr(s.phase, 0.0f)) * 0.01 + v.accumulator;
    if (phi >= 1.0)
        phi -= 1.0;
    else if (phi < 0.0)
        phi += 1.0;

    // Rate: the kept phase steps while their inputs are the same, word for word.
    const double fs = h->sampleRateD > 0.0 ? h->sampleRateD : (h->sampleRate > 0.0f ? h->sampleRate : 44100.0);
    const double inverseRate = h->samplePeriodD > 0.0 ? h->samplePeriodD : 1.0 / fs;
    const bool swing = h->swingAmount > 0.0f;
    const RateWords in = rateWordsOf(inverseRate, h->tempo, h->swingTempo, sourceValue(h, s.freqModSource, lastEntry), s,
                                     n, swing ? 1 : 0);
    if (!sameWords(in, v.keptInputs, v.ratesKept)) {
        keepWords(in, v.keptInputs);
        keepRateSteps(v);
    }
    const double perValue = v.keptSteps.perValue, perCall = v.keptSteps.perCall;
    v.accumulator += perCall;
    if (!std::isfinite(v.accumulator)) {
        v.accumulator = 0.0;
        restarted = true;
    }

    // Swing: shift the phase by the swung clock's lag, in cycles of this LFO.
    if (swing) {
        const double tempo = std::isfinite(h->tempo) ? h->tempo : 0.0;
        const double divisionRate = AM_TempoDivision::rate(h->swingDivision) * tempo / 60.0;
        const float d = static_cast<float>(16.0 * n * divisionRate * inverseRate);
        if (d > 0.0f && std::isfinite(d)) {
            float c = static_cast<float>((h->swingPhase - h->swingShapedPhase) * 2.0 * perCall / d);
            if (!std::isfinite(c))
                c = 0.0f;
            if (c > 1.0f)
                c -= std::floor(c);
            phi -= c;
            if (phi < 0.0)
                phi += 1.0;
        }
    }
    phi = fractionTowardZero(phi);
    if (phi < 0.0)
        phi += 1.0;

    // Amplitude.
    float amplitude = finiteOr(s.amp, 0.0f) * 0.01f;
    if (kind != kGlobal) {
        if (!(v.fade >= 1.0f)) {
            const double dly = finiteOr(s.delay, 0.0f) * 0.01;
            const double step = 4.0 * n / ((4.0 * dly * dly * dly + inverseRate) * fs);
            v.fade = static_cast<float>(std::min(1.0, std::max(0.0, static_cast<double>(finiteOr(v.fade, 0.0f))) + step));
        }
        amplitude *= v.fade;
        if (s.depthModSource != 0) {
            const float dm = sourceValue(h, s.depthModSource, lastEntry);
            const float d = finiteOr(s.depthModDepth, 0.0f) * 0.01f;
            amplitude *= 1.0f - d + d * dm;
        }
    }
    amplitude = finiteOr(amplitude, 0.0f);

    // Values.
    const bool startedBelowHalf = phi < 0.5;
    bool halfDrawn = false;
    const int32_t stepCount = std::clamp(s.stepCount, 2, kStepCount);
    if (v.stepIndex < 0 || v.stepIndex >= stepCount)
        v.stepIndex = 0;
    int32_t changedStep = -1;
    const int32_t wave = s.wave;
    float values[kValues];

    // Advances φ by one value; true when it passed 1 (then it is wrapped). Wrapping upwards too
    // keeps a negative rate inside the cycle.
    auto advance = [&]() {
        phi += perValue;
        bool passed = false;
        while (phi > 1.0) {
            phi -= 1.0;
            passed = true;
        }
        while (phi < 0.0)
            phi += 1.0;
        return passed;
    };
    // The random waves draw at the first half-cycle point of a call that began below it and at
    // every wrap.
    auto randomPoint = [&](bool passed) {
        if (passed)
            return true;
        if (startedBelowHalf && !halfDrawn && phi >= 0.5) {
            halfDrawn = true;
            return true;
        }
        return false;
    };

    switch (wave) {
    case kSine: {
        const double perValues = v.keptSteps.perValues;  // count * perValue
        const double target = amplitude * std::sin(2.0 * 3.14159265358979323846 * (phi + perValues));
        const float last = finiteOr(v.lastOutput, 0.0f);
        const float y = static_cast<float>(target);
        rampValues(last, y, count, values);
        phi += perValues;
        phi = fractionBelow(phi);
        break;
    }
    case kTriangle:
    case kSawUp:
    case kSawDown:
    case kSquareHiLo:
    case kSquareLoHi:
        for (int32_t j = 0; j < count; ++j) {
            advance();
            const float p = static_cast<float>(phi), b = amplitude;
            switch (wave) {
            case kTriangle: values[j] = b - 4.0f * b * std::fabs(p - 0.5f); break;
            case kSawUp: values[j] = 2.0f * b * p - b; break;
            case kSawDown: values[j] = b - 2.0f * b * p; break;
            case kSquareHiLo: values[j] = phi > 0.5 ? -b : b; break;
            default: values[j] = phi > 0.5 ? b : -b; break;
            }
        }
        break;
    case kRandHold:
        for (int32_t j = 0; j < count; ++j) {
            if (randomPoint(advance()))
                v.valueA = self->instanceRandom().nextBipolar();
            values[j] = v.valueA * amplitude;
        }
        break;
    case kRandGlide:
        for (int32_t j = 0; j < count; ++j) {
            if (randomPoint(advance())) {
                v.valueA = v.valueB;
                v.valueB = self->instanceRandom().nextBipolar();
            }
            // The segment is chosen on the same phase that decided the draw.
            const float x = static_cast<float>(phi < 0.5 ? 2.0 * phi : 2.0 * (phi - 0.5));
            values[j] = (v.valueA + (v.valueB - v.valueA) * x) * amplitude;
        }
        break;
    case kUser:
    default:
        for (int32_t j = 0; j < count; ++j) {
            if (advance()) {
                v.stepIndex = v.stepIndex + 1 >= stepCount ? 0 : v.stepIndex + 1;
                v.valueB = v.valueA;
                v.valueA = finiteOr(s.steps[v.stepIndex], 0.0f);
                changedStep = v.stepIndex;
            }
            if (s.userWave == 0)
                values[j] = v.valueA * amplitude;
            else
                values[j] = (v.valueB + (v.valueA - v.valueB) * static_cast<float>(phi)) * amplitude;
        }
        break;
    }

    // Slew.
    float low = finiteOr(v.slewLow, 0.0f), band = finiteOr(v.slewBand, 0.0f);
    if (v.restart != 0)
        low = values[0];
    if (s.slew == 1 || s.slew == 2) {
        const float k = relaxedLoad(s.slew == 1 ? s.fastSlew : s.slowSlew);
        for (int32_t j = 0; j < count; ++j) {
            low += k * band;
            band += k * (values[j] - low - band);
            out[j] = low;
        }
        v.lastOutput = low;
    } else {
        std::copy(values, values + count, out);
        v.lastOutput = values[count - 1];
    }
    v.slewLow = low;
    v.slewBand = band;
    v.restart = 0;

    if (self != nullptr) {
        if (wave == kUser) {
            if (changedStep >= 0)
                relaxedStore(self->running_, static_cast<float>(changedStep));
        } else if (display) {
            relaxedStore(self->running_, static_cast<float>(phi));
        }
        if (display)
            relaxedStore(self->valueMeter_, low);
        if (restarted)
            self->sendMessage(AM_Kind::kAudioObject, kRestartMessage,
                              kind == kVoice ? self->voiceIndexOf(record->state) : -1, nullptr);
    }
}
