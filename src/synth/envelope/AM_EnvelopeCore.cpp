#include "synth/envelope/AM_EnvelopeCore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>

#include <emmintrin.h>

namespace AM_EnvelopeCore {

namespace {

using namespace AM_EnvelopeStage;
namespace Level = AM_EnvelopeLevel;
namespace Sustain = AM_EnvelopeSustainMode;

constexpr float kGain = 0.01f;
constexpr double kFallbackTempo = 120.0;
constexpr double kFallbackRate = 48000.0;

// clamp(V2S x velocity + Sus + K2S x key, 0, 100).
inline float sustainLevelOf(float sustain, float velocityAmount, float keyAmount, const EnvelopeVoiceState& voice) {
    return std::clamp(velocityAmount * voice.velocity + sustain + keyAmount * voice.key, 0.0f, 100.0f);
}

float levelOf(const EnvelopeSharedState& shared, const EnvelopeVoiceState& voice, int32_t ref) {
    if (ref == Level::kSustainSlot)
        return voice.sustainLevel;
    if (ref == Level::kScratchSlot)
        return voice.scratch;
    // k100 .. k25 are the fixed levels 100, 75, 50 and 25; kZero and any other code the last, 0.
    const uint32_t fixed = static_cast<uint32_t>(ref) - static_cast<uint32_t>(Level::k100);
    return shared.fixedLevels[fixed < 4u ? fixed : 4u];
}

void setSlope(EnvelopeVoiceState& voice, float slope, float increment) {
    // The clamp keeps t positive for slopes outside the parameter's range.
    const double m = std::clamp(static_cast<double>(slope) * 0.0093, -0.93, 0.93);
    double t, b, e, a;
    if (m < 0.0) {
        t = (1.0 + m) * (1.0 + m) * (1.0 + m);
        b = std::log(t);
        e = 0.0;
        a = 1.0;
    } else {
        t = (1.0 - m) * (1.0 - m) * (1.0 - m);
        b = -std::log(t);
        e = t + 1.0;
        a = -t;
    }
    voice.slopeLog = static_cast<float>(b);
    voice.slopeA = static_cast<float>(a);
    voice.slopeE = static_cast<float>(e);
    voice.slopeC = static_cast<float>(std::max(0.0, b * increment + 1.0));
    voice.slopeDecrement = static_cast<float>(t * increment);
}

void enterOff(EnvelopeVoiceState& voice, const AM_EnvelopeContext& context) {
    voice.heldKept = 0;
    voice.stage = kOff;
    voice.start = Level::kZero;
    voice.target = Level::kZero;
    voice.phase = 0.0f;
    voice.increment = 0.0f;
    // A neutral curve: the rest of the call would otherwise keep growing the last stage's factor.
    voice.slopeA = 1.0f;
    voice.slopeC = 1.0f;
    voice.slopeE = 0.0f;
    voice.slopeDecrement = 0.0f;
    if (context.runningFlag != nullptr)
        *context.runningFlag = 0;
}

// The stage's curve at phase h (e and a: the curved mode's running terms).
template <int32_t Mode>
float curveShape(float h, float e, float a) {
    if constexpr (Mode == AM_EnvelopeMode::kQuadric) {
        const float rest = 1.0f - h;
        return 1.0f - rest * rest;
    } else if constexpr (Mode == AM_EnvelopeMode::kLinear) {
        return h;
    } else {
        return 1.0f - (e + a);
    }
}

// Four values at a time, side by side, from the voice's state while no value of a group ends the
// stage; returns how many values it wrote (a multiple of four) and, when it wrote any, leaves the
// voice's phase, curve terms, level and last output after the last of them. The serial steps
// (h += increment, e -= decrement, a *= c) are the scalar loop's; each lane then does the scalar
// loop's operations on the same operands in the same order, so the values and terms are the
// scalar loop's, bit for bit. Everything it needs comes from the voice and goes back to it, so
// that none of the scalar loop's values stay live across it.
template <int32_t Mode>
int32_t renderGroups(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count,
                     float velocityGain) {
    const float increment = voice.increment, decrement = voice.slopeDecrement, c = voice.slopeC;
    const float from = levelOf(shared, voice, voice.start), to = levelOf(shared, voice, voice.target);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 start = _mm_set1_ps(from), span = _mm_set1_ps(to - from);
    const __m128 gain0 = _mm_set1_ps(voice.gainStart), gainSpan = _mm_set1_ps(voice.gainEnd - voice.gainStart);
    const __m128 velocity = _mm_set1_ps(velocityGain);
    float h = voice.phase, e = voice.slopeE, a = voice.slopeA;
    __m128 level = _mm_setzero_ps(), output = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const float h1 = h + increment, h2 = h1 + increment, h3 = h2 + increment, h4 = h3 + increment;
        // A value whose step takes the phase to 1 ends the stage: that group is the scalar loop's.
        // The steps move the phase one way (or leave it NaN), so the first and the last tell.
        if (h1 >= 1.0f || h4 >= 1.0f)
            break;
        const __m128 hv = _mm_set_ps(h3, h2, h1, h);
        __m128 curve;
        if constexpr (Mode == AM_EnvelopeMode::kQuadric) {
            const __m128 rest = _mm_sub_ps(one, hv);
            curve = _mm_sub_ps(one, _mm_mul_ps(rest, rest));
        } else if constexpr (Mode == AM_EnvelopeMode::kLinear) {
            curve = hv;
        } else {
            const float e1 = e - decrement, e2 = e1 - decrement, e3 = e2 - decrement;
            const float a1 = a * c, a2 = a1 * c, a3 = a2 * c;
            curve = _mm_sub_ps(one, _mm_add_ps(_mm_set_ps(e3, e2, e1, e), _mm_set_ps(a3, a2, a1, a)));
            e = e3 - decrement;
            a = a3 * c;
        }
        h = h4;
        level = _mm_add_ps(start, _mm_mul_ps(span, curve));
        const __m128 gain = _mm_add_ps(gain0, _mm_mul_ps(gainSpan, hv));
        output = _mm_mul_ps(_mm_mul_ps(level, gain), velocity);
        _mm_storeu_ps(out + i, output);
    }
    if (i > 0) {
        voice.phase = h;
        voice.slopeE = e;
        voice.slopeA = a;
        voice.level = _mm_cvtss_f32(_mm_shuffle_ps(level, level, _MM_SHUFFLE(3, 3, 3, 3)));
        voice.lastOutput = _mm_cvtss_f32(_mm_shuffle_ps(output, output, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    return i;
}

// The value loop one value at a time, from value i of the call to its end, through stage ends.
template <int32_t Mode>
void renderScalar(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t i,
                  int32_t count, float velocityGain, const AM_EnvelopeContext& context) {
    float h = voice.phase;
    float increment = voice.increment;
    float from = levelOf(shared, voice, voice.start);
    float to = levelOf(shared, voice, voice.target);
    float a = voice.slopeA, c = voice.slopeC, e = voice.slopeE, decrement = voice.slopeDecrement;
    // The gains in locals: the stores to out could otherwise be taken to change them.
    float gainStart = voice.gainStart, gainEnd = voice.gainEnd;
    float level = voice.level;
    float output = voice.lastOutput;
    while (i < count) {
        // The stage's spans, once per stretch of values in it (the same bits as each value's).
        const float span = to - from, gainSpan = gainEnd - gainStart;
        bool ended = false;
        while (i < count) {
            level = from + span * curveShape<Mode>(h, e, a);
            output = level * (gainStart + gainSpan * h) * velocityGain;
            out[i++] = output;
            h += increment;
            if (h >= 1.0f) {
                ended = true;
                break;
            }
            if constexpr (Mode == AM_EnvelopeMode::kVSlope) {
                e -= decrement;
                a *= c;
            }
        }
        if (!ended)
            break;
        voice.level = level;
        const int32_t stage = voice.stage & 7;
        enterStage(voice, shared, shared.nextStage[stage], context);
        h = voice.phase;
        increment = voice.increment;
        from = levelOf(shared, voice, voice.start);
        to = levelOf(shared, voice, voice.target);
        a = voice.slopeA;
        c = voice.slopeC;
        e = voice.slopeE;
        decrement = voice.slopeDecrement;
        gainStart = voice.gainStart;
        gainEnd = voice.gainEnd;
    }
    voice.phase = h;
    voice.level = level;
    voice.lastOutput = output;
    voice.slopeA = a;
    voice.slopeE = e;
}

// The value loop of one curve mode; the mode is fixed for the whole call. Groups: whether the
// values may be made four at a time (renderGroups) until a group would end the stage.
template <int32_t Mode, bool Groups>
void renderValues(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count,
                  float velocityGain, const uint32_t (&words)[5], const AM_EnvelopeContext& context) {
    // A held stage (no increment, and in the curved mode a factor of 1 and no decrement) leaves
    // every value of the call the same as the first: the loop's one step changes none of its
    // state, bit for bit, so the value is worked out once and repeated.
    const float h = voice.phase, increment = voice.increment;
    const float a = voice.slopeA, c = voice.slopeC, e = voice.slopeE, decrement = voice.slopeDecrement;
    auto same = [](float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); };
    bool still = h < 1.0f && same(h + increment, h);
    if constexpr (Mode == AM_EnvelopeMode::kVSlope)
        still = still && same(e - decrement, e) && same(a * c, a);
    if (still) {
        const float from = levelOf(shared, voice, voice.start), to = levelOf(shared, voice, voice.target);
        const float level = from + (to - from) * curveShape<Mode>(h, e, a);
        const float gain = voice.gainStart + (voice.gainEnd - voice.gainStart) * h;
        const float output = level * gain * velocityGain;
        fillValues(out, count, output);
        voice.level = level;
        voice.lastOutput = output;
        // The next calls repeat this value while the words it came from stay (renderHeld).
        voice.heldKept = 1;
        std::copy(std::begin(words), std::end(words), voice.heldWords);
        return;
    }
    int32_t i = 0;
    if constexpr (Groups) {
        i = renderGroups<Mode>(voice, shared, out, count, velocityGain);
        if (i == count)
            return;
    }
    renderScalar<Mode>(voice, shared, out, i, count, velocityGain, context);
}

}  // namespace

void initShared(EnvelopeSharedState& shared, int32_t modulatorIndex) {
    std::fill(std::begin(shared.stageValue), std::end(shared.stageValue), 0.0f);
    std::fill(std::begin(shared.velocityAmount), std::end(shared.velocityAmount), 0.0f);
    std::fill(std::begin(shared.keyAmount), std::end(shared.keyAmount), 0.0f);
    shared.mode = 0;
    shared.initMode = 0;
    shared.sustainMode = 0;
    shared.modulatorIndex = modulatorIndex;
    const float levels[5] = {100.0f, 75.0f, 50.0f, 25.0f, 0.0f};
    std::copy(std::begin(levels), std::end(levels), shared.fixedLevels);
    // Stage 3 is never entered and 7 is the end; their entries only keep a stray stage safe.
    const int32_t next[8] = {kAttack, kDecay, kFallRise, kFallRise, kSustain2, kRelease, kOff, kOff};
    std::copy(std::begin(next), std::end(next), shared.nextStage);
    if (modulatorIndex >= 1 && modulatorIndex < 24) {
        shared.activeWord = 0;
        shared.activeMask = 1u << (modulatorIndex - 1);
    } else if (modulatorIndex >= 24 && modulatorIndex <= 46) {
        shared.activeWord = 1;
        shared.activeMask = 1u << (modulatorIndex - 24);
    } else {
        shared.activeWord = 0;
        shared.activeMask = 0;
    }
}

float stageValue(const EnvelopeSharedState& shared, const EnvelopeVoiceState& voice, int32_t stage) {
    const int32_t s = std::clamp(stage, 0, kValueCount - 1);
    return (shared.velocityAmount[s] * voice.velocity + shared.stageValue[s] + shared.keyAmount[s] * voice.key) *
           0.01f;
}

float sustainLevel(const EnvelopeSharedState& shared, const EnvelopeVoiceState& voice) {
    return sustainLevelOf(shared.stageValue[kSustain], shared.velocityAmount[kSustain], shared.keyAmount[kSustain],
                          voice);
}

double stageLength(int32_t timeBase, float timeValue, double sampleRate, double tempo) {
    // NaN fails both comparisons of a clamp, so it is caught first.
    const double v = std::isnan(timeValue) ? 0.0001 : std::clamp(static_cast<double>(timeValue), 0.0001, 1.0);
    const double rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : kFallbackRate;
    const double bpm = tempo > 0.0 && std::isfinite(tempo) ? tempo : kFallbackTempo;
    switch (timeBase) {
    case AM_EnvelopeTimeBase::k16sX: return (16.0 * v * v * v + 0.0001) * rate;
    case AM_EnvelopeTimeBase::k10s: return 10.0 * v * rate;
    case AM_EnvelopeTimeBase::kQuarter: return rate * 60.0 / bpm * v;
    case AM_EnvelopeTimeBase::kWhole: return rate * 60.0 / (bpm * 0.25) * v;
    case AM_EnvelopeTimeBase::kFourWholes: return rate * 60.0 / (bpm * 0.0625) * v;
    default: return (8.0 * v * v * v + 0.0001) * rate;
    }
}

void enterStage(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, int32_t stage,
                const AM_EnvelopeContext& context) {
    int32_t start = voice.target;
    if (stage == kInit) {
        switch (shared.initMode) {
        case AM_EnvelopeInitMode::kInit:
            voice.scratch = stageValue(shared, voice, kInit) * 100.0f;
            start = Level::kScratchSlot;
            stage = kAttack;
            break;
        case AM_EnvelopeInitMode::kDelay:
            start = Level::kZero;
            break;
        default:
            start = Level::kZero;
            stage = kAttack;
            break;
        }
    }
    if (stage == kRelease && voice.gateHeld != 0) {
        // The end of a loop pass.
        switch (shared.sustainMode) {
        case Sustain::kLoopA: stage = kAttack; break;
        case Sustain::kLoopD: stage = kDecay; break;
        case Sustain::kLoopS: stage = kFallRise; break;
        default: break;
        }
    }
    if (stage < kInit || stage >= kOff || stage == kSustain) {
        enterOff(voice, context);
        return;
    }

    float time = stageValue(shared, voice, stage);
    if (stage == kFallRise)
        time = 1.0f - std::fabs(time);
    bool hold = false;
    int32_t target = Level::kZero;
    switch (stage) {
    case kInit:
        target = Level::kZero;
        break;
    case kAttack:
        target = Level::k100;
        break;
    case kDecay:
        voice.sustainLevel = sustainLevel(shared, voice);
        target = Level::kSustainSlot;
        break;
    case kFallRise:
        if (shared.stageValue[kFallRise] == 0.0f) {
            hold = true;
            target = start;
        } else if (shared.sustainMode == Sustain::kSust2) {
            voice.scratch = std::clamp(shared.velocityAmount[kSustain2] * voice.velocity + shared.stageValue[kSustain2] +
                                           shared.keyAmount[kSustain2] * voice.key,
                                       0.0f, 100.0f);
            target = Level::kScratchSlot;
        } else {
            target = shared.stageValue[kFallRise] > 0.0f ? Level::k100 : Level::kZero;
        }
        break;
    case kSustain2:
        switch (shared.sustainMode) {
        case Sustain::kLoopA: target = Level::kZero; break;
        case Sustain::kLoopD: target = Level::k100; break;
        case Sustain::kLoopS:
            voice.sustainLevel = sustainLevel(shared, voice);
            target = Level::kSustainSlot;
            break;
        case Sustain::kRel25:
        case Sustain::kRel50:
        case Sustain::kRel75:
        case Sustain::kRel100:
            if (voice.gateHeld != 0) {
                hold = true;
                target = start;
            } else {
                voice.scratch = voice.level;
                start = Level::kScratchSlot;
                static constexpr int32_t kReleaseLevels[4] = {Level::k25, Level::k50, Level::k75, Level::k100};
                target = kReleaseLevels[shared.sustainMode - Sustain::kRel25];
            }
            break;
        default:
            hold = true;
            target = start;
            break;
        }
        break;
    case kRelease:
        voice.scratch = voice.level;
        start = Level::kScratchSlot;
        target = Level::kZero;
        break;
    default:
        break;
    }

    voice.heldKept = 0;
    voice.stage = stage;
    voice.start = start;
    voice.target = target;
    voice.gainStart = voice.gainEnd;
    voice.gainEnd = kGain;
    voice.phase = 0.0f;
    const double length = stageLength(shared.timeBase, time, context.sampleRate, context.tempo);
    voice.increment = hold ? 0.0f : static_cast<float>(kFramesPerValue / length);
    setSlope(voice, shared.slope, voice.increment);
}

void postGate(EnvelopeVoiceState& voice, int32_t gateType, float velocity, float note) {
    if (gateType != 0 && gateType != 1)
        return;
    voice.pendingGate = gateType;
    voice.pendingVelocity = velocity;
    voice.pendingNote = note;
}

void takePendingGate(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, const AM_EnvelopeContext& context) {
    if (voice.pendingGate == 1) {
        voice.velocity = voice.pendingVelocity;
        voice.key = (voice.pendingNote - 64.0f) / 64.0f;
        voice.gateHeld = 1;
        voice.gainStart = kGain;
        voice.gainEnd = kGain;
        enterStage(voice, shared, kInit, context);
    } else if (voice.pendingGate == 0) {
        voice.gateHeld = 0;
        const bool throughLevel = shared.sustainMode >= Sustain::kRel25 && shared.sustainMode <= Sustain::kRel100;
        enterStage(voice, shared, throughLevel ? kSustain2 : kRelease, context);
    }
    voice.pendingGate = -1;
}

namespace {

// A render call after its gate event. The common path makes no call but the scalar loop's tail
// call, so it needs no saved registers.
template <bool Groups>
void renderTaken(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count, bool active,
                 const AM_EnvelopeContext& context) {
    if (!active || count <= 0)
        return;
    voice.heldKept = 0;
    if (voice.stage == kOff) {
        fillValues(out, count, 0.0f);
        if (context.runningFlag != nullptr)
            *context.runningFlag = 0;
        voice.lastOutput = 0.0f;
        voice.level = 0.0f;
        return;
    }
    if (context.runningFlag != nullptr)
        *context.runningFlag = 1;
    // The words are read once, so that a held stage keeps exactly those it was worked out from.
    uint32_t words[5];
    heldWordsOf(shared, words);
    voice.sustainLevel = sustainLevelOf(std::bit_cast<float>(words[0]), std::bit_cast<float>(words[1]),
                                        std::bit_cast<float>(words[2]), voice);
    const float u = std::bit_cast<float>(words[3]) * 0.01f;
    const float velocityGain = u >= 0.0f ? 1.0f - u + voice.velocity * u : 1.0f + voice.velocity * u;
    switch (static_cast<int32_t>(words[4])) {
    case AM_EnvelopeMode::kQuadric:
        renderValues<AM_EnvelopeMode::kQuadric, Groups>(voice, shared, out, count, velocityGain, words, context);
        break;
    case AM_EnvelopeMode::kLinear:
        renderValues<AM_EnvelopeMode::kLinear, Groups>(voice, shared, out, count, velocityGain, words, context);
        break;
    default:
        renderValues<AM_EnvelopeMode::kVSlope, Groups>(voice, shared, out, count, velocityGain, words, context);
        break;
    }
}

template <bool Groups>
[[gnu::noinline]] void renderAfterGate(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out,
                                       int32_t count, bool active, const AM_EnvelopeContext& context) {
    takePendingGate(voice, shared, context);
    renderTaken<Groups>(voice, shared, out, count, active, context);
}

template <bool Groups>
void renderWith(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count, bool active,
                const AM_EnvelopeContext& context) {
    if (voice.pendingGate != -1) [[unlikely]]
        renderAfterGate<Groups>(voice, shared, out, count, active, context);
    else
        renderTaken<Groups>(voice, shared, out, count, active, context);
}

}  // namespace

void renderStage(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count, bool active,
                 const AM_EnvelopeContext& context) {
    renderWith<true>(voice, shared, out, count, active, context);
}

void render(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count, bool active,
            const AM_EnvelopeContext& context) {
    if (!renderHeld(voice, shared, out, count, active, context.runningFlag))
        renderStage(voice, shared, out, count, active, context);
}

void renderOneByOne(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count,
                    bool active, const AM_EnvelopeContext& context) {
    if (renderHeld(voice, shared, out, count, active, context.runningFlag))
        return;
    renderWith<false>(voice, shared, out, count, active, context);
}

}  // namespace AM_EnvelopeCore
