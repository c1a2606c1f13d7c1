/*
 * Adds one voice's stereo input into the dry pair and, where a send level is set, into two send
 * pairs, under a VCA gain ramp and a 2 x 2 balance matrix worked out from pan and volume. render
 * picks a compiled form of the frame loop; renderForm tries the held path first and otherwise
 * hands the whole call to renderAny. VoiceMixerState carries the gain, balance and send levels
 * reached at the end of one call to the next, where the ramps go on from them. gateEvent and
 * prepare only mark the state; the reset or fade itself takes place in a later render. The render
 * functions return true when the voice has gone silent.
 */
#include "synth/mixer/AM_VoiceMixerCore.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/AM_CpuFeatures.h"
#include "synth/mixer/AM_VoiceMixerFrames.h"

namespace AM_VoiceMixerCore {

namespace {

// An exponent of all ones is an infinity or a NaN. renderAny keeps coefficients for its shortcut
// only if they pass, because x - x is +0 for finite x but NaN for an infinite one.
inline bool allFinite(const Coefficients& c) {
    constexpr uint32_t kExponent = 0x7f800000u;
    return (bitsOf(c.leftToLeft) & kExponent) != kExponent && (bitsOf(c.rightToRight) & kExponent) != kExponent &&
           (bitsOf(c.leftToRight) & kExponent) != kExponent && (bitsOf(c.rightToLeft) & kExponent) != kExponent;
}

// One call's frame loop: the VCA gain of every frame climbs in four equal steps from the value
// before towards each control value; the balance coefficients climb by their steps from c; the
// mixed input is added into the outputs and the input is cleared.
struct FrameMix {
    // One entry for each four frames, so frames / 4 entries have to be filled in.
    const float* values;  // the VCA gain per control value
    float gainBefore;     // the gain before the first value
    // c is the balance just before the first frame and step the change per frame, so the last
    // frame lands on c + frames x step.
    Coefficients c, step;
    float* inLeft;
    float* inRight;
    float* outLeft;
    float* outRight;
    int32_t frames;  // a multiple of 16
};

// From 0.2 to 1.0 the step is 0.2, and the four frames get 0.4, 0.6, 0.8 and 1.0: the value itself
// is reached on the last of its frames.
float gainStepOf(float to, float from) { return (to - from) / kFramesPerValue; }

void mixPlain(const FrameMix& m) {
    // The gains are laid out first, because each value's ramp starts where the one before ended;
    // the mixing loop then needs nothing from its neighbours.
    float gains[kMaxFrames];
    float gain = m.gainBefore;
    for (int32_t k = 0; k < m.frames / kFramesPerValue; ++k) {
        const float g = m.values[k];
        const float gainStep = gainStepOf(g, gain);
        for (int32_t j = 0; j < kFramesPerValue; ++j)
            gains[k * kFramesPerValue + j] = gain + gainStep * static_cast<float>(j + 1);
        gain = g;
    }
    // Each coefficient at frame f is its start plus f + 1 steps, so frames do not depend on each
    // other.
    const Coefficients& c = m.c;
    const Coefficients& step = m.step;
    for (int32_t f = 0; f < m.frames; ++f) {
        const float at = static_cast<float>(f + 1);
        const float ll = c.leftToLeft + step.leftToLeft * at;
        const float rr = c.rightToRight + step.rightToRight * at;
        const float lr = c.leftToRight + step.leftToRight * at;
        const float rl = c.rightToLeft + step.rightToLeft * at;
        // Both inputs are read before either is cleared, as each output takes a share of both.
        const float l = m.inLeft[f], r = m.inRight[f];
        m.outLeft[f] += gains[f] * (l * ll + r * rl);
        m.outRight[f] += gains[f] * (l * lr + r * rr);
        m.inLeft[f] = 0.0f;
        m.inRight[f] = 0.0f;
    }
}

// The coefficients at frames at (f + 1 for each lane) of one step.
struct Balance4 {
    __m128 ll, rr, lr, rl;
};
// Multiplying by the frame number, rather than adding the step again and again, keeps rounding
// errors from piling up along the call.
inline Balance4 balanceAt(const Balance4& c, const Balance4& step, __m128 at) {
    return {_mm_add_ps(c.ll, _mm_mul_ps(step.ll, at)), _mm_add_ps(c.rr, _mm_mul_ps(step.rr, at)),
            _mm_add_ps(c.lr, _mm_mul_ps(step.lr, at)), _mm_add_ps(c.rl, _mm_mul_ps(step.rl, at))};
}

// kHeld: every coefficient step is 0, so each coefficient is its start plus its step at every
// frame (a zero step times any frame number is that zero) and is worked out once.
template <bool kHeld>
void mixSSE2(FrameMix m) {
    const Balance4 c{_mm_set1_ps(m.c.leftToLeft), _mm_set1_ps(m.c.rightToRight), _mm_set1_ps(m.c.leftToRight),
                     _mm_set1_ps(m.c.rightToLeft)};
    const Balance4 step{_mm_set1_ps(m.step.leftToLeft), _mm_set1_ps(m.step.rightToRight),
                        _mm_set1_ps(m.step.leftToRight), _mm_set1_ps(m.step.rightToLeft)};
    // Serves twice: as the place within a value's four frames for the gain, and as the first four
    // frame numbers for the balance.
    const __m128 ramp = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);
    const __m128 zero = _mm_setzero_ps();
    const Balance4 held{_mm_add_ps(c.ll, step.ll), _mm_add_ps(c.rr, step.rr), _mm_add_ps(c.lr, step.lr),
                        _mm_add_ps(c.rl, step.rl)};
    __m128 at = ramp;
    float gain = m.gainBefore;
    for (int32_t k = 0; k < m.frames / kFramesPerValue; ++k) {
        const float g = m.values[k];
        const __m128 gains = _mm_add_ps(_mm_set1_ps(gain), _mm_mul_ps(_mm_set1_ps(gainStepOf(g, gain)), ramp));
        gain = g;
        const Balance4 b = kHeld ? held : balanceAt(c, step, at);
        float* inL = m.inLeft + 4 * k;
        float* inR = m.inRight + 4 * k;
        float* outL = m.outLeft + 4 * k;
        float* outR = m.outRight + 4 * k;
        const __m128 l = _mm_loadu_ps(inL), r = _mm_loadu_ps(inR);
        const __m128 toLeft = _mm_mul_ps(gains, _mm_add_ps(_mm_mul_ps(l, b.ll), _mm_mul_ps(r, b.rl)));
        const __m128 toRight = _mm_mul_ps(gains, _mm_add_ps(_mm_mul_ps(l, b.lr), _mm_mul_ps(r, b.rr)));
        _mm_storeu_ps(outL, _mm_add_ps(_mm_loadu_ps(outL), toLeft));
        _mm_storeu_ps(outR, _mm_add_ps(_mm_loadu_ps(outR), toRight));
        _mm_storeu_ps(inL, zero);
        _mm_storeu_ps(inR, zero);
        // Frame numbers are small whole numbers, which a float holds exactly, so this running sum
        // does not drift.
        at = _mm_add_ps(at, _mm_set1_ps(4.0f));
    }
}

VEXA_AVX2 inline Balance8 balanceAt(const Balance8& c, const Balance8& step, __m256 at) {
    return {_mm256_add_ps(c.ll, _mm256_mul_ps(step.ll, at)), _mm256_add_ps(c.rr, _mm256_mul_ps(step.rr, at)),
            _mm256_add_ps(c.lr, _mm256_mul_ps(step.lr, at)), _mm256_add_ps(c.rl, _mm256_mul_ps(step.rl, at))};
}

// Two control values a step: lanes 0..3 follow the first, 4..7 the second.
template <bool kHeld>
VEXA_AVX2 void mixAVX2(FrameMix m) {
    const Balance8 c{_mm256_set1_ps(m.c.leftToLeft), _mm256_set1_ps(m.c.rightToRight),
                     _mm256_set1_ps(m.c.leftToRight), _mm256_set1_ps(m.c.rightToLeft)};
    const Balance8 step{_mm256_set1_ps(m.step.leftToLeft), _mm256_set1_ps(m.step.rightToRight),
                        _mm256_set1_ps(m.step.leftToRight), _mm256_set1_ps(m.step.rightToLeft)};
    // Restarts at 1 in the upper half because those four lanes belong to the next control value,
    // while the frame numbers in at run straight on to 8.
    const __m256 ramp = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 1.0f, 2.0f, 3.0f, 4.0f);
    const Balance8 held{_mm256_add_ps(c.ll, step.ll), _mm256_add_ps(c.rr, step.rr), _mm256_add_ps(c.lr, step.lr),
                        _mm256_add_ps(c.rl, step.rl)};
    __m256 at = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
    // The gain ramps of a tick's four values at once: each value's start (the value before it)
    // and step, then spread over the four frames of each value.
    const __m256i firstPair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i secondPair = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    __m128 gain = _mm_set_ss(m.gainBefore);
    // Takes four values, 16 frames, a turn. With a frame count that is not a multiple of 16 the
    // load below would read past the values.
    for (int32_t k = 0; k < m.frames / kFramesPerValue; k += 4) {
        const __m128 values = _mm_loadu_ps(m.values + k);
        // Moves the values up one lane and puts the carried gain in lane 0. With gain 0.1 and
        // values 0.2, 0.4, 0.6, 0.8 this gives 0.1, 0.2, 0.4, 0.6, and so steps of 0.025, 0.05,
        // 0.05, 0.05.
        const __m128 before = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(values), 4)), gain);
        // gainStepOf for each value: a quarter of the rise, exactly as the division by 4.
        const __m256 steps = _mm256_castps128_ps256(_mm_mul_ps(_mm_sub_ps(values, before), _mm_set1_ps(0.25f)));
        // The cast leaves the upper four lanes undefined; the permutes below use indices 0 to 3
        // only and so never read them.
        const __m256 starts = _mm256_castps128_ps256(before);
        // The fourth value starts the next turn's first ramp. Only lane 0 is used by the move
        // above.
        gain = _mm_shuffle_ps(values, values, _MM_SHUFFLE(3, 3, 3, 3));
        mixEight(m.inLeft + 4 * k, m.inRight + 4 * k, m.outLeft + 4 * k, m.outRight + 4 * k,
                 kHeld ? held : balanceAt(c, step, at),
                 _mm256_add_ps(_mm256_permutevar8x32_ps(starts, firstPair),
                               _mm256_mul_ps(_mm256_permutevar8x32_ps(steps, firstPair), ramp)));
        // Moves on to frames 9 to 16 of this turn before the second half is mixed.
        at = _mm256_add_ps(at, _mm256_set1_ps(8.0f));
        mixEight(m.inLeft + 4 * k + 8, m.inRight + 4 * k + 8, m.outLeft + 4 * k + 8, m.outRight + 4 * k + 8,
                 kHeld ? held : balanceAt(c, step, at),
                 _mm256_add_ps(_mm256_permutevar8x32_ps(starts, secondPair),
                               _mm256_mul_ps(_mm256_permutevar8x32_ps(steps, secondPair), ramp)));
        at = _mm256_add_ps(at, _mm256_set1_ps(8.0f));
    }
}

// The VCA gain at each control value of the call: (1 + depth x mod) x vca, a row that is null
// reading as 0.
[[gnu::always_inline]] inline void vcaValues(float* values, const float* mod, const float* vca, float depth,
                                             int32_t count) {
    // With depth 0.5, mod 0.4 and vca 0.5 the gain is (1 + 0.2) x 0.5 = 0.6. Without a vca row
    // every value is 0, so the loop ramps the voice down to nothing within four frames.
    for (int32_t k = 0; k < count; ++k)
        values[k] = (1.0f + depth * (mod != nullptr ? mod[k] : 0.0f)) * (vca != nullptr ? vca[k] : 0.0f);
}

// The held frame loops (see the header): the VCA values, then the loop with every step +0.
float heldValues(float* values, const float* mod, const float* vca, float depth, int32_t frames) {
    const int32_t count = frames / kFramesPerValue;
    vcaValues(values, mod, vca, depth, count);
    // The last value is where the gain ramp ends. At least four frames are needed, or the index
    // would be -1.
    return values[count - 1];
}

}  // namespace

// Here mod and vca point at the call's first value, not at the start of a row. The returned gain
// is the gainBefore that the following call needs for an unbroken ramp.
float mixHeldPlain(const float* mod, const float* vca, float depth, float gainBefore, Coefficients c, float* inLeft,
                   float* inRight, float* outLeft, float* outRight, int32_t frames) {
    float values[kMaxValues];
    const float gain = heldValues(values, mod, vca, depth, frames);
    mixPlain({values, gainBefore, c, {0.0f, 0.0f, 0.0f, 0.0f}, inLeft, inRight, outLeft, outRight, frames});
    return gain;
}

float mixHeldSSE2(const float* mod, const float* vca, float depth, float gainBefore, Coefficients c, float* inLeft,
                  float* inRight, float* outLeft, float* outRight, int32_t frames) {
    float values[kMaxValues];
    const float gain = heldValues(values, mod, vca, depth, frames);
    // The zero steps agree with the held form, which works out the balance once for the whole
    // call.
    mixSSE2<true>({values, gainBefore, c, {0.0f, 0.0f, 0.0f, 0.0f}, inLeft, inRight, outLeft, outRight, frames});
    return gain;
}

VEXA_AVX2 float mixHeldAVX2(const float* mod, const float* vca, float depth, float gainBefore, Coefficients c,
                            float* inLeft, float* inRight, float* outLeft, float* outRight, int32_t frames) {
    return mixHeldFrames(mod, vca, depth, gainBefore, c, inLeft, inRight, outLeft, outRight, frames);
}

namespace {

// Adds in to out under a level that climbs in a straight line and reaches to on the last frame.
// Over 16 frames from 0 to 0.8 the step is 0.05: the first frame gets 0.05, the last 0.8. A null
// out is a bus that is not there and is skipped.
void addRamped(float* out, const float* in, int32_t frames, float from, float to) {
    if (out == nullptr)
        return;
    const float step = (to - from) / static_cast<float>(frames);
    for (int32_t i = 0; i < frames; ++i)
        out[i] += in[i] * (from + step * static_cast<float>(i + 1));
}

}  // namespace

// Levels below 3 get the plain loop. From 3 up the processor decides, since AVX2 instructions
// fault on one that lacks them.
Kernel kernelFor(int32_t processorLevel) {
    if (processorLevel < 3)
        return Kernel::kPlain;
    return AM_Platform::cpuFeatures().avx2 ? Kernel::kAVX2 : Kernel::kSSE2;
}

// Panning moves one side across and leaves the other at full volume. Pan 0.36 at volume 1 gives
// left to left 0.8, left to right 0.6 and right to right 1; the moved side keeps its power, as
// 0.64 + 0.36 = 1.
Coefficients panLaw(float pan, float volume) {
    // NaN is caught first because clamp would hand it through. The limit must not be above 1, or
    // the square root of 1 - p could be taken of a negative number.
    const float p = std::isnan(pan) ? 0.0f : std::clamp(pan, -kPanLimit, kPanLimit);
    if (p >= 0.0f)
        return {std::sqrt(1.0f - p) * volume, volume, std::sqrt(p) * volume, 0.0f};
    // The mirror image: pan -0.36 gives right to right 0.8 and right to left 0.6.
    return {volume, std::sqrt(1.0f + p) * volume, 0.0f, std::sqrt(-p) * volume};
}

// Type 1 starts the voice afresh and calls off a fade under way; type 2 starts the steal fade.
// Other types change nothing.
void gateEvent(VoiceMixerState& voice, int32_t gateType) {
    if (gateType == 1) {
        voice.reset = 1;
        voice.fadeCountdown = 0;
        voice.fadeGain = 1.0f;
        forgetKept(voice);
    } else if (gateType == 2) {
        voice.fadeCountdown = kStealTicks;
        // The fade changes what the next render has to do, so a verdict reached before it must not
        // outlast it.
        dropVerdict(voice.verdict);
    }
}

// Leaves the voice as one that has never sounded: the next full render starts its balance and VCA
// gain from the reset values.
void prepare(VoiceMixerState& voice) {
    voice.reset = 1;
    voice.fadeCountdown = 0;
    forgetKept(voice);
}

namespace {

// The plain loop has no held form: with zero steps its general formula comes to the same
// coefficients.
inline void mixWith(Kernel kernel, bool held, const FrameMix& mix) {
    switch (kernel) {
    case Kernel::kSSE2: held ? mixSSE2<true>(mix) : mixSSE2<false>(mix); break;
    case Kernel::kAVX2: held ? mixAVX2<true>(mix) : mixAVX2<false>(mix); break;
    default: mixPlain(mix); break;
    }
}

// Every render that is not a held one (below).
[[gnu::noinline]] bool renderAny(VoiceMixerState& voice, const VoiceMixerSharedState& shared, const AM_VoiceMixerIO& io,
                                 int32_t firstTick, int32_t tickCount, Kernel kernel) {
    // A range that is refused leaves the voice untouched, so a pending reset stays pending, and is
    // not reported as silent.
    if (!validRange(firstTick, tickCount))
        return false;
    dropVerdict(voice.verdict);
    const CallSpan span = spanOf(firstTick, tickCount);
    const int32_t frames = span.frames;
    const int32_t offset = span.offset;
    const int32_t firstValue = span.firstValue;
    const auto [send1, send2] = sendLevels(shared, io.send1Row, io.send2Row, span);

    bool silent = false;
    bool jump = false;
    float send1From, send2From;
    // After a reset the sends start at their present levels, without a ramp, while the VCA gain
    // climbs from 0 over the first four frames.
    if (voice.reset != 0) {
        voice.reset = 0;
        voice.leftToLeft = voice.rightToRight = voice.leftToRight = voice.rightToLeft = 0.0f;
        // Without this, a pan and volume equal to the last ones would take the shortcut below and
        // hold the zeros just written for the whole call.
        voice.coefficientsKept = 0;
        voice.vcaGain = 0.0f;
        send1From = send1;
        send2From = send2;
        // With attackSmooth at 0 the balance starts on its target; otherwise it climbs from 0
        // across the whole call.
        jump = shared.attackSmooth == 0;
    } else {
        send1From = voice.send1Level;
        send2From = voice.send2Level;
        // A countdown of 0 means that no fade is running.
        if (voice.fadeCountdown != 0) {
            // Floored so that a voice left running after its fade cannot wrap the count round.
            voice.fadeCountdown = std::max(voice.fadeCountdown - tickCount, -1);
            if (voice.fadeCountdown <= 0)
                silent = true;
            // The fall depends on the ticks rendered, so the fade keeps its pace however the ticks
            // are split into calls.
            voice.fadeGain = std::max(0.0f, voice.fadeGain - static_cast<float>(tickCount) / kFadeTicks);
        }
    }

    // With the VCA stopped nothing is mixed and the voice is silent whatever the fade says. The
    // input is still cleared over the span, so that this call's audio is not left in the buses.
    if (!io.vcaRunning) {
        if (io.inputLeft != nullptr)
            std::fill(io.inputLeft + offset, io.inputLeft + offset + frames, 0.0f);
        if (io.inputRight != nullptr)
            std::fill(io.inputRight + offset, io.inputRight + offset + frames, 0.0f);
        // Kept here too, so that the sends ramp from these levels, not older ones, once the VCA
        // runs again.
        voice.send1Level = send1;
        voice.send2Level = send2;
        return true;
    }

    // The countdown has already moved by now, so a stolen voice still reports its end when buffers
    // are absent.
    if (io.inputLeft == nullptr || io.inputRight == nullptr || io.dry[0] == nullptr || io.dry[1] == nullptr)
        return silent;

    const float pan = panOf(shared, io.panRow);
    const float volume = volumeOf(shared, voice);
    // The balance reached on the last frame of the call before, where this call's ramp starts.
    const Coefficients kept{voice.leftToLeft, voice.rightToRight, voice.leftToRight, voice.rightToLeft};
    Coefficients target, c, step;
    bool held;
    // Compared as bits, so that a NaN equals itself and -0 differs from +0: the shortcut is taken
    // only for the very same words.
    if (voice.coefficientsKept != 0 && bitsOf(pan) == bitsOf(voice.keptPan) &&
        bitsOf(volume) == bitsOf(voice.keptVolume)) {
        // The pan law of these words gives the kept coefficients, which are finite (no reset
        // came between): each step (x - x) / n is +0.
        target = c = kept;
        step = {0.0f, 0.0f, 0.0f, 0.0f};
        held = true;
    } else {
        target = panLaw(pan, volume);
        // With 16 frames, a kept 0.8 and a target of 0.4, the step is -0.025 a frame.
        c = jump ? target : kept;
        const float n = static_cast<float>(frames);
        step = {(target.leftToLeft - c.leftToLeft) / n, (target.rightToRight - c.rightToRight) / n,
                (target.leftToRight - c.leftToRight) / n, (target.rightToLeft - c.rightToLeft) / n};
        // Also true when new words lead to the same coefficients, or after a jump to a finite
        // target. A NaN step is not zero and takes the general loop.
        held = allZero(step.leftToLeft, step.rightToRight, step.leftToRight, step.rightToLeft);
    }

    // The starting levels count as well: a send going from 0.5 to 0 still has its ramp down to
    // play in this call.
    const bool direct = allZero(send1, send2, send1From, send2From);
    float scratchLeft[kMaxFrames];
    float scratchRight[kMaxFrames];
    if (!direct) {
        // Needed because the frame loops add into their outputs. The scratch pair holds this voice
        // alone, which the sends need, since the dry buses may already carry other signals.
        std::fill(scratchLeft, scratchLeft + frames, 0.0f);
        std::fill(scratchRight, scratchRight + frames, 0.0f);
    }
    // The scratch pair starts at frame 0 of the call, the dry buses at the call's offset in the
    // block.
    float* outLeft = direct ? io.dry[0] + offset : scratchLeft;
    float* outRight = direct ? io.dry[1] + offset : scratchRight;

    float values[kMaxValues];
    // Rows are indexed from the block's start, hence firstValue. The depth is a percentage: 50
    // becomes 0.5.
    vcaValues(values, io.modRow != nullptr ? io.modRow + firstValue : nullptr,
              io.vcaRow != nullptr ? io.vcaRow + firstValue : nullptr, shared.modDepth[0] * 0.01f,
              frames / kFramesPerValue);
    mixWith(kernel, held, {values, voice.vcaGain, c, step, io.inputLeft + offset, io.inputRight + offset, outLeft,
                           outRight, frames});
    const float gain = values[frames / kFramesPerValue - 1];

    if (!direct) {
        // The dry pair takes the voice at full level; the send levels act on the send pairs alone.
        for (int32_t f = 0; f < frames; ++f) {
            io.dry[0][offset + f] += scratchLeft[f];
            io.dry[1][offset + f] += scratchRight[f];
        }
        // Null is tested before the offset is added, because an offset null pointer would no
        // longer look null to addRamped.
        addRamped(io.send1[0] != nullptr ? io.send1[0] + offset : nullptr, scratchLeft, frames, send1From, send1);
        addRamped(io.send1[1] != nullptr ? io.send1[1] + offset : nullptr, scratchRight, frames, send1From, send1);
        addRamped(io.send2[0] != nullptr ? io.send2[0] + offset : nullptr, scratchLeft, frames, send2From, send2);
        addRamped(io.send2[1] != nullptr ? io.send2[1] + offset : nullptr, scratchRight, frames, send2From, send2);
    }

    // The target is stored, not the sum the ramp came to, so rounding is not carried from call to
    // call and the stored balance matches the stored pan and volume.
    voice.leftToLeft = target.leftToLeft;
    voice.rightToRight = target.rightToRight;
    voice.leftToRight = target.leftToRight;
    voice.rightToLeft = target.rightToLeft;
    // Coefficients that are not finite are still stored, but the next call has to work them out
    // again.
    voice.coefficientsKept = allFinite(target) ? 1 : 0;
    voice.keptPan = pan;
    voice.keptVolume = volume;
    voice.vcaGain = gain;
    voice.send1Level = send1;
    voice.send2Level = send2;
    // A call that ends the fade has been mixed like any other; silent concerns what comes after
    // it.
    return silent;
}

}  // namespace

template <Kernel kKernel>
bool renderForm(VoiceMixerState& voice, const VoiceMixerSharedState& shared, const AM_VoiceMixerIO& io,
                int32_t firstTick, int32_t tickCount) {
    // The held path runs only with a running VCA, its row and all four buffers; a mod row is not
    // required. When it takes the call the voice is still sounding, hence false. When it declines,
    // renderAny renders the full range, so a refusal must leave the input and outputs as they
    // were.
    if (io.vcaRunning && io.vcaRow != nullptr && io.inputLeft != nullptr && io.inputRight != nullptr &&
        io.dry[0] != nullptr && io.dry[1] != nullptr &&
        renderHeld<kHeldFrames<kKernel>>(voice, shared, {io.inputLeft, io.inputRight, io.dry[0], io.dry[1]},
                                         IORows{io}, firstTick, tickCount))
        return false;
    return renderAny(voice, shared, io, firstTick, tickCount, kKernel);
}

// The template's body is in this source file, so the forms used from other files have to be
// instantiated here to link.
template bool renderForm<Kernel::kPlain>(VoiceMixerState&, const VoiceMixerSharedState&, const AM_VoiceMixerIO&,
                                         int32_t, int32_t);
template bool renderForm<Kernel::kSSE2>(VoiceMixerState&, const VoiceMixerSharedState&, const AM_VoiceMixerIO&,
                                        int32_t, int32_t);
template bool renderForm<Kernel::kAVX2>(VoiceMixerState&, const VoiceMixerSharedState&, const AM_VoiceMixerIO&,
                                        int32_t, int32_t);

// Goes straight to the full path without trying the held one.
bool renderAll(VoiceMixerState& voice, const VoiceMixerSharedState& shared, const AM_VoiceMixerIO& io,
               int32_t firstTick, int32_t tickCount, Kernel kernel) {
    return renderAny(voice, shared, io, firstTick, tickCount, kernel);
}

// Turns the kernel chosen at run time into the compiled form; a value other than the two SIMD ones
// gets the plain form.
bool render(VoiceMixerState& voice, const VoiceMixerSharedState& shared, const AM_VoiceMixerIO& io, int32_t firstTick,
            int32_t tickCount, Kernel kernel) {
    switch (kernel) {
    case Kernel::kSSE2: return renderForm<Kernel::kSSE2>(voice, shared, io, firstTick, tickCount);
    case Kernel::kAVX2: return renderForm<Kernel::kAVX2>(voice, shared, io, firstTick, tickCount);
    default: return renderForm<Kernel::kPlain>(voice, shared, io, firstTick, tickCount);
    }
}

}  // namespace AM_VoiceMixerCore
