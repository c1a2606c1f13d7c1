/*
 * Turns gate events and the shared settings into an envelope's level over time, one control value
 * per 4 frames. A posted gate waits in the voice until takePendingGate sets velocity, key and gate
 * flag and calls enterStage, which picks the next stage's start, target, phase increment and curve
 * terms. initShared must run first, as it fills the fixed levels and the stage order. The value
 * loops come from an include compiled twice, for SSE2 and for AVX2, and the functions at the end
 * forward to one of the two builds. A stage change clears the voice's lane key and held flag,
 * since both let a later call reuse earlier work.
 */
#include "synth/envelope/AM_EnvelopeCore.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <emmintrin.h>
#include <immintrin.h>

namespace AM_EnvelopeCore {

namespace {

using namespace AM_EnvelopeStage;
namespace Level = AM_EnvelopeLevel;
namespace Sustain = AM_EnvelopeSustainMode;

constexpr float kGain = 0.01f;
constexpr double kFallbackTempo = 120.0;

// The first of four keys no lane form has had before (see EnvelopeLaneForm), one for each lane:
// forms are made on the threads that render voices, so the count is shared. Never 0.
std::atomic<uint64_t> laneKeys{0};
// The first call returns 4 and so hands out keys 4 to 7, the next 8 to 11. Relaxed order is
// enough: the keys only have to differ, and no other data is published through the counter.
inline uint64_t newLaneKeys() { return laneKeys.fetch_add(4, std::memory_order_relaxed) + 4; }
constexpr double kFallbackRate = 48000.0;

// clamp(V2S x velocity + Sus + K2S x key, 0, 100).
inline float sustainLevelOf(float sustain, float velocityAmount, float keyAmount, const EnvelopeVoiceState& voice) {
    return std::clamp(velocityAmount * voice.velocity + sustain + keyAmount * voice.key, 0.0f, 100.0f);
}

// Sets up F = 1 - (E + A) so that it runs from 0 to 1 over the stage. For a slope of -60, m =
// -0.558 and t = 0.442^3, about 0.086: A shrinks from 1 to about t while E falls from 0 to -t, so
// F ends near 1. A slope of 0 gives t = 1, E = 2, A = -1 and C = 1, a straight line.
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
    // 1 + b x increment stands in for exp(b x increment), the exact factor per value. In a very
    // short stage with a negative slope it would drop below 0 and flip A's sign at every value,
    // hence the floor. An increment of 0 gives C = 1 and no decrement, so a held stage's curve
    // stands still.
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

}  // namespace

// Slope, time base and the overall velocity amount are not touched here and keep what they held.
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
    // Sustain2 leads to Release even while the gate is held; enterStage turns that step into the
    // next loop pass in the loop modes.
    std::copy(std::begin(next), std::end(next), shared.nextStage);
    // Modulator 1 gets bit 0 and 23 gets bit 22 of word 0; 24 starts again at bit 0 of word 1. Any
    // other index gets mask 0, which matches no active bit, so the envelope counts as inactive.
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

// The result is a fraction, not a percentage, and is not limited: large amounts can take it below
// 0 or above 1. stageLength clamps it when it is used as a time.
float stageValue(const EnvelopeSharedState& shared, const EnvelopeVoiceState& voice, int32_t stage) {
    const int32_t s = std::clamp(stage, 0, kValueCount - 1);
    return (shared.velocityAmount[s] * voice.velocity + shared.stageValue[s] + shared.keyAmount[s] * voice.key) *
           0.01f;
}

float sustainLevel(const EnvelopeSharedState& shared, const EnvelopeVoiceState& voice) {
    return sustainLevelOf(shared.stageValue[kSustain], shared.velocityAmount[kSustain], shared.keyAmount[kSustain],
                          voice);
}

// The lower limit on v keeps the length above 0, so enterStage can divide by it. With v = 0.5 the
// default base gives 8 x 0.125 s, about one second; at 120 beats per minute and v = 1 the tempo
// bases give 0.5, 2 and 8 seconds. An unknown time base is treated as the 8 second one.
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
    voice.laneKey = 0;
    // Unless a case below changes it, a stage starts from the level code the last one headed for,
    // so consecutive stages join up.
    int32_t start = voice.target;
    if (stage == kInit) {
        switch (shared.initMode) {
        case AM_EnvelopeInitMode::kInit:
            // Slots hold percent, so this undoes the x 0.01 of stageValue.
            voice.scratch = stageValue(shared, voice, kInit) * 100.0f;
            start = Level::kScratchSlot;
            stage = kAttack;
            break;
        case AM_EnvelopeInitMode::kDelay:
            start = Level::kZero;
            break;
        // Without an init level, Attack starts from zero even if the voice was still sounding.
        default:
            start = Level::kZero;
            stage = kAttack;
            break;
        }
    }
    // Each loop mode returns to the stage that begins where its Sustain2 ended: LoopA falls to
    // zero before Attack, LoopD rises to 100 before Decay, and LoopS goes back to the sustain
    // level before Fall/Rise.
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
    // A larger Fall/Rise amount of either sign means a faster move: 75 or -75 gives a time value
    // of 0.25, and 100 gives 0, which stageLength raises to its minimum.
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
        // Only the stored value decides on holding, not its velocity and key amounts. At 0 the
        // voice stays at the level it arrived with, so Sustain2 and the loops behind it are not
        // reached.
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
            // The Rel modes hold here while the gate is on. At gate off the stage is entered again
            // and moves from the current level to the fixed one, over the Sustain2 time; Release
            // follows. Mode 6, for example, picks entry 1, k50.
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
        // The gate can end in the middle of a stage, so Release starts from the level reached, not
        // from the last target.
        voice.scratch = voice.level;
        start = Level::kScratchSlot;
        target = Level::kZero;
        break;
    default:
        break;
    }

    // Left set, this flag would make renderHeld repeat the old stage's last value.
    voice.heldKept = 0;
    voice.stage = stage;
    voice.start = start;
    voice.target = target;
    voice.gainStart = voice.gainEnd;
    voice.gainEnd = kGain;
    voice.phase = 0.0f;
    const double length = stageLength(shared.timeBase, time, context.sampleRate, context.tempo);
    // The phase runs from 0 to 1, so this is the share of the stage one value covers: 48000
    // samples give 4 / 48000, or 12000 values.
    voice.increment = hold ? 0.0f : static_cast<float>(kFramesPerValue / length);
    setSlope(voice, shared.slope, voice.increment);
}

// There is room for one event: a second one before the next render replaces the first. The waiting
// gate also makes stillHeld fail, so the next render cannot skip it.
void postGate(EnvelopeVoiceState& voice, int32_t gateType, float velocity, float note) {
    if (gateType != 0 && gateType != 1)
        return;
    voice.laneKey = 0;
    voice.pendingGate = gateType;
    voice.pendingVelocity = velocity;
    voice.pendingNote = note;
}

void takePendingGate(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, const AM_EnvelopeContext& context) {
    if (voice.pendingGate == 1) {
        voice.velocity = voice.pendingVelocity;
        // Note 64 gives 0, note 0 gives -1 and note 96 gives 0.5.
        voice.key = (voice.pendingNote - 64.0f) / 64.0f;
        voice.gateHeld = 1;
        voice.gainStart = kGain;
        voice.gainEnd = kGain;
        // Velocity, key and gate flag must be set by now, because enterStage works out times and
        // levels from them.
        enterStage(voice, shared, kInit, context);
    } else if (voice.pendingGate == 0) {
        // This has to come before enterStage, which would otherwise take a Release in a loop mode
        // for the end of a pass and start another. Velocity and key stay those of the gate on.
        voice.gateHeld = 0;
        const bool throughLevel = shared.sustainMode >= Sustain::kRel25 && shared.sustainMode <= Sustain::kRel100;
        enterStage(voice, shared, throughLevel ? kSustain2 : kRelease, context);
    }
    voice.pendingGate = -1;
}

namespace {
namespace sse2 {
// The namespaces keep the two compiled copies of the include apart; this one uses the baseline
// instructions.
constexpr bool kPermuteLevels = false;
#include "synth/envelope/AM_EnvelopeRender.inc"
}  // namespace sse2
}  // namespace

#pragma GCC push_options
#pragma GCC target("avx2,no-fma")
namespace {
namespace avx2 {
// FMA is kept off because a fused multiply-add rounds once instead of twice, and the values would
// no longer match the SSE2 build bit for bit.
constexpr bool kPermuteLevels = true;  // vpermilps
#include "synth/envelope/AM_EnvelopeRender.inc"
}  // namespace avx2
}  // namespace

// Must only be called on a processor with AVX2; AM_EnvelopeVexa checks that when it chooses its
// callback.
void renderStageAVX2(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count,
                     bool active, int32_t* runningFlag, double sampleRate, double tempo) {
    avx2::renderWith<true>(voice, shared, out, count, active, runningFlag, sampleRate, tempo);
}

void renderVoicesAVX2(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t ticks,
                      bool active, double sampleRate, double tempo) {
    avx2::renderLanes(shared, lanes, n, ticks, active, sampleRate, tempo);
}

void renderUnheldVoicesAVX2(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t ticks,
                            const uint32_t (&words)[5], double sampleRate, double tempo) {
    avx2::renderUnheldLanes(shared, lanes, n, ticks, words, sampleRate, tempo);
}

void renderUnheldTickAVX2(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t,
                          const uint32_t (&words)[5], double sampleRate, double tempo) {
    avx2::renderUnheldLanes<1>(shared, lanes, n, 1, words, sampleRate, tempo);
}
#pragma GCC pop_options

void renderStage(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count, bool active,
                 int32_t* runningFlag, double sampleRate, double tempo) {
    sse2::renderWith<true>(voice, shared, out, count, active, runningFlag, sampleRate, tempo);
}

void renderVoices(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t ticks, bool active,
                  double sampleRate, double tempo) {
    sse2::renderLanes(shared, lanes, n, ticks, active, sampleRate, tempo);
}

void renderUnheldVoices(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t ticks,
                        const uint32_t (&words)[5], double sampleRate, double tempo) {
    sse2::renderUnheldLanes(shared, lanes, n, ticks, words, sampleRate, tempo);
}

// The tick count is ignored: the template argument fixes it at 1, and the parameter keeps the
// signature the same as renderUnheldVoices.
void renderUnheldTick(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t,
                      const uint32_t (&words)[5], double sampleRate, double tempo) {
    sse2::renderUnheldLanes<1>(shared, lanes, n, 1, words, sampleRate, tempo);
}

void render(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count, bool active,
            const AM_EnvelopeContext& context) {
    // When renderHeld returns false it has changed nothing, so renderStage starts from the same
    // state.
    if (!renderHeld(voice, shared, out, count, active, context.runningFlag))
        renderStage(voice, shared, out, count, active, context.runningFlag, context.sampleRate, context.tempo);
}

void renderOneByOne(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count,
                    bool active, const AM_EnvelopeContext& context) {
    if (renderHeld(voice, shared, out, count, active, context.runningFlag))
        return;
    // Uses the SSE2 build on every processor, and differs from renderStage only in the template
    // argument.
    sse2::renderWith<false>(voice, shared, out, count, active, context.runningFlag, context.sampleRate, context.tempo);
}

}  // namespace AM_EnvelopeCore
