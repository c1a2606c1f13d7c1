#include "synth/lfo/AM_VexaLFO.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>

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

// The rows of a call: the per-block record's, or a voice lane's.
struct HostRows {
    const AM_HostInfo* h;
    float* values() const { return h->modulationValues; }
    int32_t count() const { return std::max(h->modulationRowCount, h->modulatorCount); }
};
struct LaneRows {
    float* rows;
    int32_t rowCount;
    float* values() const { return rows; }
    int32_t count() const { return rowCount; }
};

// The value of a modulation source at the last group of the call, 0 for "none".
template <class Rows>
float sourceValue(const Rows& rows, int32_t source, int32_t lastEntry) {
    if (source <= 0 || rows.values() == nullptr || source >= rows.count())
        return 0.0f;
    return finiteOr(rows.values()[AM_HostInfo::kControlValuesPerRow * source + lastEntry], 0.0f);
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

// The values of a call of any wave but the sine: count values, φ advanced by one value's step
// before each, from the voice's held, glide and step words (the random waves draw from the
// module's generator); changedStep: the step a user wave entered last (kept when it enters none).
[[gnu::always_inline]] inline void waveValues(int32_t wave, int32_t count, double& phi, double perValue, float amplitude,
                                              VoiceState& v, const SharedState& s, int32_t stepCount,
                                              const AM_AudioObject* self, float* values, int32_t& changedStep) {
    const bool startedBelowHalf = phi < 0.5;
    bool halfDrawn = false;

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

}

// waveValues out of line, for a group call's lanes.
[[gnu::noinline]] void laneWaveValues(int32_t wave, int32_t count, double& phi, double perValue, float amplitude,
                                      VoiceState& v, const SharedState& s, int32_t stepCount,
                                      const AM_AudioObject* self, float* values, int32_t& changedStep) {
    waveValues(wave, count, phi, perValue, amplitude, v, s, stepCount, self, values, changedStep);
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
    auto* const v =
        reinterpret_cast<VoiceState*>(voiceState_ + static_cast<ptrdiff_t>(voice) * (replicaStride_ & ~3));
    bringUp(*v);
    return v;
}

namespace {

// A lane's carried words out of a form, and the form a voice's lane key names.
void takeLane(VoiceState& v, const LaneForm& form, uint64_t lane) {
    v.accumulator = form.accumulator[lane];
    v.fade = form.fade[lane];
    v.lastOutput = form.lastOutput[lane];
    v.slewLow = form.slewLow[lane];
    v.slewBand = form.slewBand[lane];
}
LaneForm& formOf(const VoiceState& v) {
    auto* const at = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(&v)) + v.formAt;
    return reinterpret_cast<VoiceState*>(at)->laneForm;
}

}  // namespace

void AM_Lfo::bringUpFromForm(VoiceState& v) {
    LaneForm& form = formOf(v);
    const uint64_t lane = v.laneKey - form.key;
    if (lane < 4)
        takeLane(v, form, lane);
    std::atomic_ref<uint32_t>(form.whole).store(0, std::memory_order_relaxed);
    v.laneKey = 0;
}

AM_Lfo::VoiceState AM_VexaLFO::voiceWords(int32_t voice) const {
    if (voiceState_ == nullptr || voice < 0 || voice >= replicaCount_)
        return VoiceState{};
    const auto& state =
        *reinterpret_cast<const VoiceState*>(voiceState_ + static_cast<ptrdiff_t>(voice) * (replicaStride_ & ~3));
    VoiceState v = state;
    if (v.laneKey != 0) {
        const LaneForm& form = formOf(state);
        const uint64_t lane = v.laneKey - form.key;
        if (lane < 4)
            takeLane(v, form, lane);
    }
    return v;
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
            state->laneKey = 0;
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
    v->laneKey = 0;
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
    renderActive<OneTick>(t0, n, record, h, HostRows{h});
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
template <bool OneTick, class Rows>
inline void AM_VexaLFO::renderActive(int32_t t0, int32_t ticks, AM_ModuleRecord* record, const AM_HostInfo* h,
                                     Rows rows) {
    auto& s = *reinterpret_cast<SharedState*>(record->shared);
    auto& v = *reinterpret_cast<VoiceState*>(record->state);
    auto* self = static_cast<AM_VexaLFO*>(record->module);
    bringUp(v);  // a call that keeps no lane form (see LaneForm)
    const int32_t n = OneTick ? 1 : ticks;
    const int32_t count = 4 * n;
    constexpr int32_t kValues = OneTick ? 4 : AM_HostInfo::kControlValuesPerRow;
    const int32_t lastEntry = 4 * (t0 + n) - 1;
    const int32_t m = s.modulatorIndex;
    float discard[kValues];
    float* out = discard;
    // m above 0 and t0 not negative: the row's offset is worked out in unsigned words.
    if (rows.values() != nullptr && m > 0 && m < rows.count())
        out = rows.values() +
              (static_cast<uint32_t>(m) * AM_HostInfo::kControlValuesPerRow + static_cast<uint32_t>(t0) * 4u);

    bool display = false;
    if (self != nullptr) {
        std::atomic_ref<uint64_t> lastTick(self->lastTick_);
        if (lastTick.load(std::memory_order_relaxed) != h->tickCount) {
            lastTick.store(h->tickCount, std::memory_order_relaxed);
            display = true;
        }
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
    const RateWords in = rateWordsOf(inverseRate, h->tempo, h->swingTempo, sourceValue(rows, s.freqModSource, lastEntry), s,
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
            const float dm = sourceValue(rows, s.depthModSource, lastEntry);
            const float d = finiteOr(s.depthModDepth, 0.0f) * 0.01f;
            amplitude *= 1.0f - d + d * dm;
        }
    }
    amplitude = finiteOr(amplitude, 0.0f);

    // Values.
    const int32_t stepCount = std::clamp(s.stepCount, 2, kStepCount);
    if (v.stepIndex < 0 || v.stepIndex >= stepCount)
        v.stepIndex = 0;
    int32_t changedStep = -1;
    const int32_t wave = s.wave;
    float values[kValues];
    if (wave == kSine) {
        const double perValues = v.keptSteps.perValues;  // count * perValue
        const double target = amplitude * std::sin(2.0 * 3.14159265358979323846 * (phi + perValues));
        const float last = finiteOr(v.lastOutput, 0.0f);
        const float y = static_cast<float>(target);
        rampValues(last, y, count, values);
        phi += perValues;
        phi = fractionBelow(phi);
    } else {
        waveValues(wave, count, phi, perValue, amplitude, v, s, stepCount, self, values, changedStep);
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

// Voice groups.

void AM_VexaLFO::renderLaneTick(int32_t t0, int32_t n, AM_ModuleRecord* record, const AM_HostInfo* h, float* rows,
                                int32_t rowCount) {
    renderActive<true>(t0, n, record, h, LaneRows{rows, rowCount});
}

void AM_VexaLFO::renderLaneTicks(int32_t t0, int32_t n, AM_ModuleRecord* record, const AM_HostInfo* h, float* rows,
                                 int32_t rowCount) {
    renderActive<false>(t0, n, record, h, LaneRows{rows, rowCount});
}

__attribute__((target("avx2,no-fma"))) void AM_VexaLFO::renderLaneTickAVX2(int32_t t0, int32_t n,
                                                                            AM_ModuleRecord* record,
                                                                            const AM_HostInfo* h, float* rows,
                                                                            int32_t rowCount) {
    renderActive<true>(t0, n, record, h, LaneRows{rows, rowCount});
}

__attribute__((target("avx2,no-fma"))) void AM_VexaLFO::renderLaneTicksAVX2(int32_t t0, int32_t n,
                                                                             AM_ModuleRecord* record,
                                                                             const AM_HostInfo* h, float* rows,
                                                                             int32_t rowCount) {
    renderActive<false>(t0, n, record, h, LaneRows{rows, rowCount});
}

namespace {

// Lanes where mask is set from a, the others from b.
[[gnu::always_inline]] inline __m128d selectPd(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
[[gnu::always_inline]] inline __m128 selectPs(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// finiteOr(x, 0.0f) in each lane.
[[gnu::always_inline]] inline __m128 finiteOrZero(__m128 x) {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    return _mm_and_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(FLT_MAX)), x);
}

// The group routine's rarer paths, out of line so that the usual call's code stays in few lines.

// fractionTowardZero of each lane (φ outside the 32-bit integers).
[[gnu::noinline]] void fractionsTowardZero(double (&lanes)[4]) {
    for (double& x : lanes)
        x = fractionTowardZero(x);
}

// A call's set-up of lanes that keep no lane form: each lane's voice brought up to date (a call
// that makes the form gives it its new key), its rate words (the group's, with the lane's frequency
// modulation where the LFO has a source), its steps where those changed, its step in range.
[[gnu::noinline]] void setUpLanes(const AM_VoiceLane* lanes, int32_t count, const RateWords& shared,
                                  const SharedState& s, int32_t lastEntry, int32_t stepCount) {
    const bool freqModded = s.freqModSource > 0;
    for (int32_t i = 0; i < count; ++i) {
        const AM_VoiceLane& lane = lanes[i];
        VoiceState& v = *reinterpret_cast<VoiceState*>(lane.record->state);
        bringUp(v);
        // (+0's word is 0: the lane's value goes into the frequency modulation's lane as it is.
        // Without a source every lane's value is +0, and its words are the group's.)
        RateWords in = shared;
        if (freqModded) {
            const float freqMod = sourceValue(LaneRows{lane.rows, lane.rowCount}, s.freqModSource, lastEntry);
            in.w1 = _mm_or_si128(shared.w1, _mm_slli_si128(_mm_castps_si128(_mm_set_ss(freqMod)), 8));
        }
        if (!sameWords(in, v.keptInputs, v.ratesKept)) {
            keepWords(in, v.keptInputs);
            keepRateSteps(v);
        }
        if (v.stepIndex < 0 || v.stepIndex >= stepCount)
            v.stepIndex = 0;
    }
}

// The fades of four lanes after a call's step where growing (the lanes below 1) is set.
[[gnu::noinline]] __m128 grownFades(__m128 fades, __m128 growing, const SharedState& s, int32_t n, double inverseRate,
                                    double sampleRate) {
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
    const double dly = finiteOr(s.delay, 0.0f) * 0.01;
    const __m128d fadeStep = _mm_set1_pd(4.0 * n / ((4.0 * dly * dly * dly + inverseRate) * sampleRate));
    const __m128 held = finiteOrZero(fades);
    const __m128d f01 = _mm_min_pd(_mm_add_pd(_mm_max_pd(_mm_cvtps_pd(held), zero), fadeStep), one);
    const __m128d f23 = _mm_min_pd(_mm_add_pd(_mm_max_pd(_mm_cvtps_pd(_mm_movehl_ps(held, held)), zero), fadeStep), one);
    const __m128 grown = _mm_movelh_ps(_mm_cvtpd_ps(f01), _mm_cvtpd_ps(f23));
    return selectPs(growing, grown, fades);
}

// The depth modulation's source values of four lanes (lanes past count take the first's).
[[gnu::noinline]] __m128 laneDepths(const AM_VoiceLane* lanes, int32_t count, int32_t source, int32_t lastEntry) {
    auto depthOf = [&](int32_t i) {
        const AM_VoiceLane& lane = lanes[i < count ? i : 0];
        return sourceValue(LaneRows{lane.rows, lane.rowCount}, source, lastEntry);
    };
    return _mm_setr_ps(depthOf(0), depthOf(1), depthOf(2), depthOf(3));
}

// The constants of renderLanes, in two lines of data of their own. A group call runs between
// the other modules' calls of its voices, which leave little of its data in the first-level
// cache; the compiler's own copies of these values are shared with the rest of the program and
// lie one to a line, each of them a miss in each group call.
struct alignas(64) GroupConstants {
    double one, largest, signBit, integerLimit, twoPi, hundredth;
    float oneF, signBitF, largestF, hundredthF;
    // (line two)
    float counts[4];  // 1, 2, 3, 4: a one-tick ramp's steps
    float quarterF;   // x / 4 is x * 0.25 exactly
    int32_t fewestSteps, mostSteps, oneTick;
};
constexpr GroupConstants kGroupConstants{1.0, DBL_MAX, -0.0, 0x1p31, 2.0 * 3.14159265358979323846, 0.01,
                                         1.0f, -0.0f, FLT_MAX, 0.01f, {1.0f, 2.0f, 3.0f, 4.0f}, 0.25f,
                                         2, kStepCount, 1};
static_assert(offsetof(GroupConstants, counts) == 64 && sizeof(GroupConstants) == 128);
// kGroupConstants, read from memory: the compiler does not see through the empty asm, so that it
// loads each value from these lines instead of making a copy of its own.
[[gnu::always_inline]] inline const GroupConstants& groupConstants() {
    const GroupConstants* k = &kGroupConstants;
    asm("" : "+r"(k));
    return *k;
}
// finiteOrZero on the constants' words.
[[gnu::always_inline]] inline __m128 finiteOrZero(__m128 x, const GroupConstants& c) {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(c.signBitF), x);
    return _mm_and_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(c.largestF)), x);
}
// finiteOr(x, 0.0f) on the words of x, without a constant from memory.
[[gnu::always_inline]] inline float finiteOrZeroBits(float x) {
    return (std::bit_cast<uint32_t>(x) & 0x7fffffffu) < 0x7f800000u ? x : 0.0f;
}

// The phases of renderLanes in four lanes a register (the AVX2 build), each lane's steps those of
// the two-lane form: φ = offset + accumulator wrapped into [0, 1), the accumulators after the
// call (+0 where not finite, those lanes' bits in restarted) and φ's fraction toward zero, below
// 0 taken up by 1.
// The sine wave's targets of four lanes (the AVX2 build): each lane's amplitude times its sine, as
// doubles, rounded to float, as the two-lane form works them out.
__attribute__((target("avx2,no-fma"))) inline __m128 sineTargetsOfFour(__m128 amplitude, const double* sine) {
    return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(amplitude), _mm256_loadu_pd(sine)));
}

// The accumulators and steps are the form's where kept, else the voices'.
__attribute__((target("avx2,no-fma"))) inline void phasesOfFour(
    bool kept, const LaneForm& form, const VoiceState& v0, const VoiceState& v1, const VoiceState& v2,
    const VoiceState& v3, double offset, const GroupConstants& c, __m128d (&phis)[2], __m128d (&sums)[2],
    int32_t& restarted) {
    const __m256d accumulators =
        kept ? _mm256_loadu_pd(form.accumulator)
             : _mm256_setr_pd(v0.accumulator, v1.accumulator, v2.accumulator, v3.accumulator);
    const __m256d perCalls =
        kept ? _mm256_loadu_pd(form.perCall)
             : _mm256_setr_pd(v0.keptSteps.perCall, v1.keptSteps.perCall, v2.keptSteps.perCall, v3.keptSteps.perCall);
    const __m256d one = _mm256_set1_pd(c.one), zero = _mm256_setzero_pd(), signBit = _mm256_set1_pd(c.signBit);
    __m256d p = _mm256_add_pd(_mm256_set1_pd(offset), accumulators);
    // (A compare's lane is all ones or all zeros, so a blend by its sign picks as selectPd does.)
    p = _mm256_blendv_pd(_mm256_blendv_pd(p, _mm256_add_pd(p, one), _mm256_cmp_pd(p, zero, _CMP_LT_OS)),
                         _mm256_sub_pd(p, one), _mm256_cmp_pd(p, one, _CMP_GE_OS));
    const __m256d acc = _mm256_add_pd(accumulators, perCalls);
    const __m256d finite = _mm256_cmp_pd(_mm256_andnot_pd(signBit, acc), _mm256_set1_pd(c.largest), _CMP_LE_OS);
    const __m256d sum = _mm256_and_pd(finite, acc);
    restarted = _mm256_movemask_pd(finite) ^ 15;
    // φ's fraction toward zero: within the 32-bit integers the truncation is the conversion's.
    if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(signBit, p), _mm256_set1_pd(c.integerLimit), _CMP_LT_OS)) ==
        15) {
        p = _mm256_add_pd(_mm256_sub_pd(p, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(p))), zero);
    } else {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, p);
        fractionsTowardZero(lanes);
        p = _mm256_load_pd(lanes);
    }
    p = _mm256_blendv_pd(p, _mm256_add_pd(p, one), _mm256_cmp_pd(p, zero, _CMP_LT_OS));
    phis[0] = _mm256_castpd256_pd128(p);
    phis[1] = _mm256_extractf128_pd(p, 1);
    sums[0] = _mm256_castpd256_pd128(sum);
    sums[1] = _mm256_extractf128_pd(sum, 1);
}

}  // namespace

namespace {

// The first of four keys no lane form has had before (see LaneForm), one for each lane: forms
// are made on the threads that render voices, so the count is shared. Never 0.
std::atomic<uint64_t> laneKeys{0};
inline uint64_t newLaneKeys() { return laneKeys.fetch_add(4, std::memory_order_relaxed) + 4; }

// A new lane form for a call's four voices, in the first voice's state (their keys, numbers
// and steps, the group's rate words and the step count; the carried words are the call's to
// write). The voices still keyed to the form it replaces take their words back first.
[[gnu::noinline]] void newLaneForm(VoiceState& holder, VoiceState* const (&voices)[4], const uint16_t (&numbers)[4],
                                   uint8_t* states, size_t step, int32_t voiceCount, const RateWords& shared,
                                   int32_t stepCount) {
    LaneForm& form = holder.laneForm;
    if (form.key != 0) {
        for (uint32_t i = 0; i < 4; ++i) {
            if (holder.laneVoices[i] >= voiceCount)
                continue;
            auto& v = *reinterpret_cast<VoiceState*>(states + step * holder.laneVoices[i]);
            if (v.laneKey == form.key + i && &formOf(v) == &form) {
                takeLane(v, form, i);
                v.laneKey = 0;
            }
        }
    }
    const uint64_t key = newLaneKeys();
    form.key = key;
    for (int32_t i = 0; i < 4; ++i) {
        voices[i]->laneKey = key + static_cast<uint32_t>(i);
        voices[i]->formAt =
            static_cast<int32_t>(reinterpret_cast<const uint8_t*>(&holder) - reinterpret_cast<const uint8_t*>(voices[i]));
        holder.laneVoices[i] = numbers[i];
        form.perCall[i] = voices[i]->keptSteps.perCall;
        form.perValues[i] = voices[i]->keptSteps.perValues;
    }
    holder.laneStep = static_cast<uint32_t>(step);
    keepWords(shared, form.inputs);
    form.stepCount = stepCount;
    std::atomic_ref<uint32_t>(form.whole).store(1, std::memory_order_relaxed);
}

// newLaneForm for four lanes whose states are four voices of the module (by number), else false.
[[gnu::noinline]] bool newFormOf(const AM_VexaLFO& self, VoiceState& holder, VoiceState* const (&voices)[4],
                                 const AM_VoiceLane* lanes, const RateWords& shared, int32_t stepCount) {
    uint8_t* const states = self.getVoiceState();
    const ptrdiff_t step = self.getReplicaStride() & ~3;
    if (states == nullptr || step <= 0 || step > INT32_MAX)
        return false;
    uint16_t numbers[4];
    for (int32_t i = 0; i < 4; ++i) {
        const uint8_t* const state = lanes[i].record->state;
        const ptrdiff_t number = state >= states ? (state - states) / step : -1;
        if (number < 0 || number >= self.getReplicaCount() || state != states + step * number)
            return false;
        numbers[i] = static_cast<uint16_t>(number);
        for (int32_t k = 0; k < i; ++k)
            if (numbers[k] == numbers[i])
                return false;
    }
    newLaneForm(holder, voices, numbers, states, static_cast<size_t>(step), self.getReplicaCount(), shared, stepCount);
    return true;
}

// Whether the form holds the words of a call's four lanes: whole, with each lane's voice the
// voice of the form's lane (lane 0's state holds the form; the others lie laneStep apart by their
// numbers), and the same rate words and step count (each lane's step is then in range, as the
// call that left the form made it, and the steps it entered since keep it). Nothing of the lanes'
// states but the first's is read.
[[gnu::always_inline]] inline bool formHolds(const VoiceState& holder, const AM_VoiceLane* lanes,
                                             const RateWords& shared, int32_t stepCount) {
    const LaneForm& form = holder.laneForm;
    bool same = form.key != 0 && form.stepCount == stepCount &&
                std::atomic_ref<uint32_t>(const_cast<uint32_t&>(form.whole)).load(std::memory_order_relaxed) != 0;
    const auto* const first = reinterpret_cast<const uint8_t*>(&holder);
    const ptrdiff_t step = holder.laneStep;
#pragma GCC unroll 3
    for (int32_t i = 1; i < 4; ++i)
        same &= lanes[i].record->state == first + step * (int32_t{holder.laneVoices[i]} - holder.laneVoices[0]);
    return same && sameWords(shared, form.inputs, 1);
}

}  // namespace

inline double AM_VexaLFO::groupSine(double angle) {
    auto load = [](uint64_t& word) { return std::atomic_ref<uint64_t>(word).load(std::memory_order_relaxed); };
    const uint64_t a = std::bit_cast<uint64_t>(angle);
    const uint64_t keptAngle = load(groupSine_.angle), keptSine = load(groupSine_.sine);
    if (keptAngle == a && (keptAngle ^ keptSine) == load(groupSine_.check))
        return std::bit_cast<double>(keptSine);
    return newGroupSine(angle);
}

double AM_VexaLFO::newGroupSine(double angle) {
    auto store = [](uint64_t& word, uint64_t value) { std::atomic_ref<uint64_t>(word).store(value, std::memory_order_relaxed); };
    const uint64_t a = std::bit_cast<uint64_t>(angle);
    const double sine = std::sin(angle);
    const uint64_t b = std::bit_cast<uint64_t>(sine);
    store(groupSine_.angle, a);
    store(groupSine_.sine, b);
    store(groupSine_.check, a ^ b);
    return sine;
}

void AM_VexaLFO::laneSines(const double* angle, double* sine, int32_t count) {
    for (int32_t i = 1; i < 4; ++i)
        sine[i] = i < count && std::bit_cast<uint64_t>(angle[i]) != std::bit_cast<uint64_t>(angle[i - 1])
                      ? groupSine(angle[i])
                      : sine[i - 1];
}

void AM_VexaLFO::reportLanes(const AM_VoiceLane* lanes, int32_t count, int32_t wave, const int32_t* changedStep,
                             bool display, double phi, float low, int32_t restarted) {
    for (int32_t i = 0; i < count; ++i) {
        if (wave == kUser) {
            if (changedStep[i] >= 0)
                relaxedStore(running_, static_cast<float>(changedStep[i]));
        } else if (display && i == 0) {
            relaxedStore(running_, static_cast<float>(phi));
        }
        if (display && i == 0)
            relaxedStore(valueMeter_, low);
        if ((restarted >> i) & 1)
            sendMessage(AM_Kind::kAudioObject, kRestartMessage, voiceIndexOf(lanes[i].record->state), nullptr);
    }
}

// A call of lanes alike: every step of renderActive made for the four lanes at once, with the
// same operations in the same order on each lane, except the rate key (lane by lane), the sine
// (the library's call on each lane's angle, made once for voices in a row at the same angle and
// not again for the angle of the last call made, as the next group of a call finds it) and
// the other waves' value loops (the voice's own loop, lane after lane, so that the random waves
// draw in the voices' order). Display and restart reports follow in the voices' order too.
template <bool Full, bool OneTick, bool Avx>
inline void AM_VexaLFO::renderLanes(int32_t t0, int32_t ticks, const AM_VoiceLane* lanes, int32_t laneCount,
                                    const AM_HostInfo* h) {
    const int32_t count = Full ? 4 : laneCount;
    auto& s = *reinterpret_cast<SharedState*>(lanes[0].record->shared);
    auto* self = static_cast<AM_VexaLFO*>(lanes[0].record->module);
    const int32_t n = OneTick ? 1 : ticks;
    const int32_t values = 4 * n;  // per lane
    constexpr int32_t kValues = OneTick ? 4 : AM_HostInfo::kControlValuesPerRow;
    const int32_t lastEntry = 4 * (t0 + n) - 1;
    const int32_t m = s.modulatorIndex;
    // (A call of more ticks runs through its larger code and data once for many values; there the
    // compiler's own constants serve.)
    const GroupConstants& c = OneTick ? groupConstants() : kGroupConstants;

    // The first voice's call takes the tick for the displays; the others find it taken. (A plain
    // store, not an exchange, which would fence the audio thread's memory once a call: voices
    // rendered side by side on the workers may both take a tick, and each then shows values of
    // its tick, as either one could.)
    bool display = false;
    {
        std::atomic_ref<uint64_t> lastTick(self->lastTick_);
        if (lastTick.load(std::memory_order_relaxed) != h->tickCount) {
            lastTick.store(h->tickCount, std::memory_order_relaxed);
            display = true;
        }
    }

    // The sample rate as renderActive takes it, worked out where it is used: the fade step's (a
    // group of held notes has none) and the period's when the record gives none.
    const auto sampleRate = [h] {
        return h->sampleRateD > 0.0 ? h->sampleRateD : (h->sampleRate > 0.0f ? h->sampleRate : 44100.0);
    };
    const double inverseRate = h->samplePeriodD > 0.0 ? h->samplePeriodD : 1.0 / sampleRate();
    const int32_t stepCount = std::clamp(s.stepCount, c.fewestSteps, c.mostSteps);

    VoiceState* voices[4];
    // The rate words but the frequency modulation's are the group's.
    const RateWords shared = rateWordsOf(inverseRate, h->tempo, h->swingTempo, 0.0f, s, OneTick ? c.oneTick : n, 0);
    const uint32_t rowOffset = static_cast<uint32_t>(m) * AM_HostInfo::kControlValuesPerRow + static_cast<uint32_t>(t0) * 4u;
    // A lane has the modulator's row where m < its row count, m being above 0: one compare a lane,
    // with a modulator of none standing above every count.
    const int32_t rowNeeds = m > 0 ? m : INT32_MAX;
    const bool freqModded = s.freqModSource > 0;
    // Four lanes without a frequency modulation source keep their words in lane form too (see
    // LaneForm); where the form holds, each lane's rate words are the form's, as the call that
    // left it made them.
    const bool formed = count == 4 && !freqModded;
    VoiceState& holder = *reinterpret_cast<VoiceState*>(lanes[0].record->state);
    LaneForm& form = holder.laneForm;
    const bool kept = formed && formHolds(holder, lanes, shared, stepCount);
    if (!kept)
        setUpLanes(lanes, count, shared, s, lastEntry, stepCount);
    // Lanes past the group repeat the first (and are not written back).
#pragma GCC unroll 4
    for (int32_t i = 0; i < 4; ++i)
        voices[i] = reinterpret_cast<VoiceState*>(lanes[i < count ? i : 0].record->state);
    const VoiceState &v0 = *voices[0], &v1 = *voices[1], &v2 = *voices[2], &v3 = *voices[3];

    // Phase and accumulator, two lanes per register (four in the AVX2 build).
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd(), signBit = _mm_set1_pd(-0.0);
    const double phaseOffset = static_cast<double>(finiteOrZeroBits(s.phase)) * c.hundredth;
    __m128d phis[2], sums[2];
    int32_t restarted = 0;
    if constexpr (Avx) {
        phasesOfFour(kept, form, v0, v1, v2, v3, phaseOffset, c, phis, sums, restarted);
    } else {
        const __m128d offset = _mm_set1_pd(phaseOffset);
        __m128d accumulators[2], perCalls[2];
        if (kept) {
            accumulators[0] = _mm_loadu_pd(form.accumulator);
            accumulators[1] = _mm_loadu_pd(form.accumulator + 2);
            perCalls[0] = _mm_loadu_pd(form.perCall);
            perCalls[1] = _mm_loadu_pd(form.perCall + 2);
        } else {
            accumulators[0] = _mm_setr_pd(v0.accumulator, v1.accumulator);
            accumulators[1] = _mm_setr_pd(v2.accumulator, v3.accumulator);
            perCalls[0] = _mm_setr_pd(v0.keptSteps.perCall, v1.keptSteps.perCall);
            perCalls[1] = _mm_setr_pd(v2.keptSteps.perCall, v3.keptSteps.perCall);
        }
        bool integerRange = true;
        for (int32_t k = 0; k < 2; ++k) {
            __m128d p = _mm_add_pd(offset, accumulators[k]);
            p = selectPd(_mm_cmpge_pd(p, one), _mm_sub_pd(p, one), selectPd(_mm_cmplt_pd(p, zero), _mm_add_pd(p, one), p));
            const __m128d acc = _mm_add_pd(accumulators[k], perCalls[k]);
            const __m128d finite = _mm_cmple_pd(_mm_andnot_pd(signBit, acc), _mm_set1_pd(DBL_MAX));
            sums[k] = _mm_and_pd(finite, acc);
            restarted |= (_mm_movemask_pd(finite) ^ 3) << (2 * k);
            integerRange = integerRange &&
                           _mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(signBit, p), _mm_set1_pd(0x1p31))) == 3;
            phis[k] = p;
        }
        // φ's fraction toward zero: within the 32-bit integers the truncation is the conversion's.
        for (int32_t k = 0; k < 2; ++k) {
            __m128d p = phis[k];
            if (integerRange)
                p = _mm_add_pd(_mm_sub_pd(p, _mm_cvtepi32_pd(_mm_cvttpd_epi32(p))), zero);
            else
                p = _mm_setr_pd(fractionTowardZero(_mm_cvtsd_f64(p)), fractionTowardZero(_mm_cvtsd_f64(_mm_unpackhi_pd(p, p))));
            phis[k] = selectPd(_mm_cmplt_pd(p, zero), _mm_add_pd(p, one), p);
        }
    }

    // Amplitude: the fade-in, then the depth modulation. A group whose fades have all come to 1
    // (the usual group of held notes) keeps them as they are, without the step's set-up.
    __m128 fades = kept ? _mm_loadu_ps(form.fade) : _mm_setr_ps(v0.fade, v1.fade, v2.fade, v3.fade);
    const __m128 growing = _mm_cmpnge_ps(fades, _mm_set1_ps(c.oneF));
    if (_mm_movemask_ps(growing) != 0)
        fades = grownFades(fades, growing, s, n, inverseRate, sampleRate());
    __m128 amplitude = _mm_mul_ps(_mm_set1_ps(finiteOrZeroBits(s.amp) * c.hundredthF), fades);
    if (s.depthModSource != 0) {
        const float d = finiteOr(s.depthModDepth, 0.0f) * 0.01f;
        const __m128 depth = laneDepths(lanes, count, s.depthModSource, lastEntry);
        amplitude = _mm_mul_ps(amplitude, _mm_add_ps(_mm_set1_ps(1.0f - d), _mm_mul_ps(_mm_set1_ps(d), depth)));
    }
    amplitude = finiteOrZero(amplitude, c);

    // Values: value[j] holds the lanes' value j.
    const int32_t wave = s.wave;
    __m128 value[kValues];
    int32_t changedStep[4] = {-1, -1, -1, -1};
    double phi0 = 0.0;  // the first lane's φ after its values, for the display
    if (wave == kSine) {
        const double twoPi = c.twoPi;
        __m128d perValues[2];
        if (kept) {
            perValues[0] = _mm_loadu_pd(form.perValues);
            perValues[1] = _mm_loadu_pd(form.perValues + 2);
        } else {
            perValues[0] = _mm_setr_pd(v0.keptSteps.perValues, v1.keptSteps.perValues);
            perValues[1] = _mm_setr_pd(v2.keptSteps.perValues, v3.keptSteps.perValues);
        }
        alignas(16) double angle[4], sine[4];
        for (int32_t k = 0; k < 2; ++k)
            _mm_store_pd(angle + 2 * k, _mm_mul_pd(_mm_set1_pd(twoPi), _mm_add_pd(phis[k], perValues[k])));
        // A voice at the angle of the voice before it, word for word, takes its sine; the first
        // voice may find its angle's sine kept by the group before.
        // (The usual group, every lane at the first lane's angle, takes that one sine for all.)
        sine[0] = self->groupSine(angle[0]);
        const uint64_t angle0 = std::bit_cast<uint64_t>(angle[0]);
        bool oneAngle = true;
        for (int32_t i = 1; i < 4; ++i)
            oneAngle &= i >= count || std::bit_cast<uint64_t>(angle[i]) == angle0;
        if (oneAngle)
            sine[1] = sine[2] = sine[3] = sine[0];
        else
            self->laneSines(angle, sine, count);
        __m128 y;
        if constexpr (Avx) {
            y = sineTargetsOfFour(amplitude, sine);
        } else {
            const __m128d y01 = _mm_mul_pd(_mm_cvtps_pd(amplitude), _mm_load_pd(sine));
            const __m128d y23 = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(amplitude, amplitude)), _mm_load_pd(sine + 2));
            y = _mm_movelh_ps(_mm_cvtpd_ps(y01), _mm_cvtpd_ps(y23));
        }
        const __m128 from = finiteOrZero(kept ? _mm_loadu_ps(form.lastOutput)
                                              : _mm_setr_ps(v0.lastOutput, v1.lastOutput, v2.lastOutput, v3.lastOutput),
                                         c);
        const __m128 rise = _mm_sub_ps(y, from);
        if constexpr (OneTick) {
            for (int32_t j = 0; j < 4; ++j)
                value[j] = _mm_add_ps(from, _mm_mul_ps(_mm_mul_ps(rise, _mm_set1_ps(c.counts[j])), _mm_set1_ps(c.quarterF)));
        } else {
            const __m128 valuesV = _mm_set1_ps(static_cast<float>(values));
            for (int32_t j = 0; j < values; ++j)
                value[j] =
                    _mm_add_ps(from, _mm_div_ps(_mm_mul_ps(rise, _mm_set1_ps(static_cast<float>(j + 1))), valuesV));
        }
        if (display)
            phi0 = fractionBelow(_mm_cvtsd_f64(phis[0]) + v0.keptSteps.perValues);
    } else {
        alignas(16) float amplitudes[4];
        alignas(16) double phi[4];
        _mm_store_ps(amplitudes, amplitude);
        _mm_store_pd(phi, phis[0]);
        _mm_store_pd(phi + 2, phis[1]);
        alignas(16) float laneValues[4][kValues];
        for (int32_t i = 0; i < 4; ++i) {
            if (i < count)
                laneWaveValues(wave, values, phi[i], voices[i]->keptSteps.perValue, amplitudes[i], *voices[i], s,
                               stepCount, self, laneValues[i], changedStep[i]);
            else
                std::copy(laneValues[0], laneValues[0] + values, laneValues[i]);
        }
        for (int32_t j = 0; j < values; j += 4) {
            for (int32_t i = 0; i < 4; ++i)
                value[j + i] = _mm_load_ps(laneValues[i] + j);
            _MM_TRANSPOSE4_PS(value[j], value[j + 1], value[j + 2], value[j + 3]);
        }
        phi0 = phi[0];
    }

    // Slew, lane by lane as one vector per value.
    // (A kept form's voices have had no restart since: a gate clears their key.)
    __m128 lows = finiteOrZero(kept ? _mm_loadu_ps(form.slewLow)
                                    : _mm_setr_ps(v0.slewLow, v1.slewLow, v2.slewLow, v3.slewLow),
                               c);
    __m128 bands = finiteOrZero(kept ? _mm_loadu_ps(form.slewBand)
                                     : _mm_setr_ps(v0.slewBand, v1.slewBand, v2.slewBand, v3.slewBand),
                                c);
    if (!kept) {
        const __m128i restarts = _mm_setr_epi32(v0.restart, v1.restart, v2.restart, v3.restart);
        lows = selectPs(_mm_castsi128_ps(_mm_cmpeq_epi32(restarts, _mm_setzero_si128())), lows, value[0]);
    }
    __m128 lastOutputs;
    if (s.slew == 1 || s.slew == 2) {
        const __m128 k = _mm_set1_ps(relaxedLoad(s.slew == 1 ? s.fastSlew : s.slowSlew));
        for (int32_t j = 0; j < values; ++j) {
            lows = _mm_add_ps(lows, _mm_mul_ps(k, bands));
            bands = _mm_add_ps(bands, _mm_mul_ps(k, _mm_sub_ps(_mm_sub_ps(value[j], lows), bands)));
            value[j] = lows;
        }
        lastOutputs = lows;
    } else {
        lastOutputs = value[values - 1];
    }
    // value[j] is now what the lanes write; lane by lane, four values at a time.
    for (int32_t j = 0; j < values; j += 4)
        _MM_TRANSPOSE4_PS(value[j], value[j + 1], value[j + 2], value[j + 3]);

    alignas(16) float fade[4], last[4], low[4], band[4];
    alignas(16) double accumulator[4];
    _mm_store_ps(fade, fades);
    _mm_store_ps(last, lastOutputs);
    _mm_store_ps(low, lows);
    _mm_store_ps(band, bands);
    _mm_store_pd(accumulator, sums[0]);
    _mm_store_pd(accumulator + 2, sums[1]);
    auto writeRow = [&](int32_t i) {
        // The lane's row, where its rows hold the modulator's (taken here, where it is written).
        const AM_VoiceLane& lane = lanes[i];
        if (lane.rows != nullptr && rowNeeds < lane.rowCount)
            for (int32_t j = 0; j < values; j += 4)
                _mm_storeu_ps(lane.rows + rowOffset + j, value[j + i]);
    };
    auto writeWords = [&](int32_t i) {
        VoiceState& v = *voices[i];
        v.accumulator = accumulator[i];
        v.fade = fade[i];
        v.lastOutput = last[i];
        v.slewLow = low[i];
        v.slewBand = band[i];
        v.restart = 0;
    };
    // (A kept form's voices keep their carried words in the form alone.)
    if constexpr (OneTick) {
        // (Loops, not four copies: a one-tick call's stores are few for the code copies take.)
#pragma GCC unroll 1
        for (int32_t i = 0; i < count; ++i)
            writeRow(i);
        if (!kept) {
#pragma GCC unroll 1
            for (int32_t i = 0; i < count; ++i)
                writeWords(i);
        }
    } else {
#pragma GCC unroll 4
        for (int32_t i = 0; i < count; ++i)
            writeRow(i);
        if (!kept) {
#pragma GCC unroll 4
            for (int32_t i = 0; i < count; ++i)
                writeWords(i);
        }
    }
    if (formed && (kept || newFormOf(*self, holder, voices, lanes, shared, stepCount))) {
        std::copy(accumulator, accumulator + 4, form.accumulator);
        std::copy(fade, fade + 4, form.fade);
        std::copy(last, last + 4, form.lastOutput);
        std::copy(low, low + 4, form.slewLow);
        std::copy(band, band + 4, form.slewBand);
    }
    // Reports: the displays' (the first voice's call of a tick), a user wave's step and restarts.
    if (wave == kUser || restarted != 0) [[unlikely]] {
        self->reportLanes(lanes, count, wave, changedStep, display, phi0, low[0], restarted);
    } else if (display) {
        relaxedStore(self->running_, static_cast<float>(phi0));
        relaxedStore(self->valueMeter_, low[0]);
    }
}

template <bool Avx>
inline void AM_VexaLFO::renderGroup(int32_t t0, int32_t n, const AM_VoiceLane* lanes, int32_t count,
                                    const AM_HostInfo* h, LaneRender tick, LaneRender ticks) {
    if (h == nullptr || lanes == nullptr || count <= 0)
        return;
    count = std::min(count, 4);
    auto used = [&](SharedState& s) {
        if (std::atomic_ref<uint8_t>(s.computeSlew).load(std::memory_order_relaxed) != 0) [[unlikely]]
            computeSlewCoefficients(s, h);
        const float word = s.activeWord == 0 ? h->activeModulators1 : h->activeModulators2;
        return (AM_modulatorBits(word) & s.activeMask) != 0;
    };
    // A lane's call with the process routine's checks.
    auto alone = [&](int32_t i) {
        AM_ModuleRecord* r = lanes[i].record;
        if (r == nullptr || r->shared == nullptr || !used(*reinterpret_cast<SharedState*>(r->shared)) ||
            r->state == nullptr || t0 < 0 || n <= 0 || t0 + n > AM_HostInfo::kControlValuesPerRow / 4)
            return;
        (n == 1 ? tick : ticks)(t0, n, r, h, lanes[i].rows, lanes[i].rowCount);
    };
    const AM_ModuleRecord* first = lanes[0].record;
    if (first == nullptr || first->shared == nullptr) {
        for (int32_t i = 0; i < count; ++i)
            alone(i);
        return;
    }
    auto& s = *reinterpret_cast<SharedState*>(first->shared);
    if (!used(s)) {
        // The calls on this shared state return at once; the calls on any other go on alone.
        for (int32_t i = 1; i < count; ++i)
            if (lanes[i].record != nullptr && lanes[i].record->shared != first->shared)
                alone(i);
        return;
    }
    // (The first lane is its own shared state's and module's.)
    bool alike = first->module != nullptr && first->state != nullptr && s.kind == kVoice && t0 >= 0 && n > 0 &&
                 t0 + n <= AM_HostInfo::kControlValuesPerRow / 4 && !(h->swingAmount > 0.0f);
    for (int32_t i = 1; i < count && alike; ++i) {
        const AM_ModuleRecord* r = lanes[i].record;
        alike = r != nullptr && r->shared == first->shared && r->module == first->module && r->state != nullptr;
    }
    if (!alike) {
        for (int32_t i = 0; i < count; ++i)
            alone(i);
        return;
    }
    if constexpr (Avx) {
        if (n == 1) {
            if (count == 4)
                renderFourLanesTickAVX2(t0, lanes, h);
            else
                renderLanesTickAVX2(t0, lanes, count, h);
        } else {
            renderLanesTicksAVX2(t0, n, lanes, count, h);
        }
    } else {
        if (n == 1) {
            if (count == 4)
                renderLanes<true, true, Avx>(t0, 1, lanes, 4, h);
            else
                renderLanes<false, true, Avx>(t0, 1, lanes, count, h);
        } else {
            renderLanes<false, false, Avx>(t0, n, lanes, count, h);
        }
    }
}

__attribute__((target("avx2,no-fma"))) void AM_VexaLFO::renderFourLanesTickAVX2(int32_t t0, const AM_VoiceLane* lanes,
                                                                                 const AM_HostInfo* h) {
    renderLanes<true, true, true>(t0, 1, lanes, 4, h);
}

__attribute__((target("avx2,no-fma"))) void AM_VexaLFO::renderLanesTickAVX2(int32_t t0, const AM_VoiceLane* lanes,
                                                                             int32_t count, const AM_HostInfo* h) {
    renderLanes<false, true, true>(t0, 1, lanes, count, h);
}

__attribute__((target("avx2,no-fma"))) void AM_VexaLFO::renderLanesTicksAVX2(int32_t t0, int32_t n,
                                                                              const AM_VoiceLane* lanes, int32_t count,
                                                                              const AM_HostInfo* h) {
    renderLanes<false, false, true>(t0, n, lanes, count, h);
}

void AM_VexaLFO::renderVoices(int32_t t0, int32_t n, const AM_VoiceLane* lanes, int32_t count, const AM_HostInfo* h) {
    renderGroup<false>(t0, n, lanes, count, h, &renderLaneTick, &renderLaneTicks);
}

__attribute__((target("avx2,no-fma"))) void AM_VexaLFO::renderVoicesAVX2(int32_t t0, int32_t n,
                                                                          const AM_VoiceLane* lanes, int32_t count,
                                                                          const AM_HostInfo* h) {
    renderGroup<true>(t0, n, lanes, count, h, &renderLaneTickAVX2, &renderLaneTicksAVX2);
}

AM_VoiceGroupCallback AM_VexaLFO::getVoiceGroupCallback(AM_ProcessCallback routine) {
    // The instruction set is the one chosen with the process routine.
    if (routine == &renderCallbackAVX2)
        return &renderVoicesAVX2;
    if (routine == &renderCallback)
        return &renderVoices;
    return nullptr;
}

namespace {

// callsChangeNothing for a routine known to be a render routine: no slew set-up pending and no
// modulation using the LFO (s: the record's shared state, or null).
[[gnu::always_inline]] inline bool idleCalls(const SharedState* s, const AM_HostInfo* h) {
    if (s == nullptr || h == nullptr ||
        std::atomic_ref<uint8_t>(const_cast<uint8_t&>(s->computeSlew)).load(std::memory_order_relaxed) != 0)
        return false;
    const float word = s->activeWord == 0 ? h->activeModulators1 : h->activeModulators2;
    return (AM_modulatorBits(word) & s->activeMask) == 0;
}

}  // namespace

bool AM_VexaLFO::voiceCallUse(AM_ProcessCallback routine, const AM_ModuleRecord& record, const AM_HostInfo* h,
                              AM_VoiceCallUse& use) {
    const bool render = routine == &renderCallback || routine == &renderCallbackAVX2;
    if (!render && routine != &renderCallbackGeneral)
        return false;
    const auto* s = reinterpret_cast<const SharedState*>(record.shared);
    const int32_t wave = s != nullptr ? std::atomic_ref<int32_t>(const_cast<int32_t&>(s->wave)).load(std::memory_order_relaxed)
                                      : kSine;
    use.reads = 0;
    use.writes = 0;
    use.draws = wave == kRandHold || wave == kRandGlide ? 1u : 0u;
    // callsChangeNothing, with the routine tested once.
    use.idle = render && idleCalls(s, h);
    use.fixed = false;  // (the wave, the modulations using it)
    return true;
}

bool AM_VexaLFO::callsChangeNothing(AM_ProcessCallback routine, const AM_ModuleRecord& record, const AM_HostInfo* h) {
    // The calls that return at once (see renderCall): no slew set-up pending, no modulation using
    // the LFO. Its voices' phases stand still meanwhile: they run on from there once it is used.
    if (routine != &renderCallback && routine != &renderCallbackAVX2)
        return false;
    return idleCalls(reinterpret_cast<const SharedState*>(record.shared), h);
}
