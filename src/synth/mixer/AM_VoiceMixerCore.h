#pragma once
// The voice mixer's DSP: pan law, volume and VCA, the two send paths, the attack smoothing and
// the fade of a stolen voice, over one voice's state and the mixer's shared settings. Plain data
// and free functions with no allocation; called on the thread that renders the voice.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

// Settings shared by every voice, 32-bit words. Per-channel groups hold four words, one per input
// channel; this instrument uses the first.
struct VoiceMixerSharedState {
    int32_t gate = 0;
    float pan[4] = {};
    int32_t panModSource[4] = {};
    float panModDepth[4] = {};
    float volume[4] = {};
    int32_t vcaSource[4] = {};  // a modulation-source number, translated to a modulator
    int32_t modSource[4] = {};
    float modDepth[4] = {};
    int32_t outputBusBase = 0;
    float send1 = 0.0f;
    int32_t send1Source = 0;
    float send1Depth = 0.0f;
    float send2 = 0.0f;  // the second send is no parameter here and stays 0
    int32_t send2Source = 0;
    float send2Depth = 0.0f;
    int32_t attackSmooth = 0;
};

// What a held call of the module's AVX2 routine found, kept for the next call: with the same
// shared words (those of kSharedWordAt), host words and table entries and the same fade gain, a
// call of a voice that is still held (no reset, no fade, no send level) passes renderHeld's tests
// again, with these modulators. kept is 0 after forgetKept, prepare, gate on, a steal and every
// call that is not held, so while it is 1 the voice is still as its last held call left it: no
// reset, no fade, both send levels zero, its kept coefficients and their pan and volume words
// those of the verdict's shared words and fade gain (the voice's). stamp names the words of a
// verdict as it was made (all but kept, fadeGain and rowFlags): a verdict made afresh takes a
// stamp no verdict had before, a copy takes the stamp with the words, so two verdicts of one
// stamp hold the same words (0: a cleared verdict's). Whatever clears kept sets stamp to 0 too
// (dropVerdict), so a verdict of a stamp other than 0 is kept.
// The stamp and the running flags come first: a held lane of a group reads the one and writes
// the other (see VoiceMixerState). What the group routine's test of a verdict reads after them
// (the host words, the table entries and the shared words) spans 128 bytes.
struct HeldVerdict {
    // The shared words a verdict keeps, as word indices of VoiceMixerSharedState: the first
    // channel's pan, its source and depth, volume, VCA source, modulation source and depth (in
    // the order two interleaves of four rows make them), then the output bus base and the send
    // words. A held call reads no other (no channel but the first, no gate, no attack smoothing);
    // the bus base, modDepth[3] and the send depths are kept too, so that the last eight are one
    // row of the shared words.
    static constexpr int32_t kSharedWords = 16;
    static constexpr int32_t kSharedWordAt[kSharedWords] = {1, 9, 17, 25, 5, 13, 21, 29, 28, 29, 30, 31, 32, 33, 34, 35};
    uint64_t stamp;
    const int32_t* rowFlags;
    int32_t kept;
    int32_t vcaModulator;  // the VCA's modulator: its row and running flag
    int32_t modModulator;  // the modulation row's modulator, 0 for none
    uint32_t fadeGain;     // the voice's fade gain, word
    int32_t rowCount, modulatorCount;
    const int32_t* viaTable;
    const int32_t* sourceToModulator;
    const int32_t* viaEntry;  // the via table's entry the VCA source went through, or null
    const int32_t* mapEntry;  // the source-to-modulator entry, or null
    int32_t viaValue, mapValue;
    uint32_t shared[kSharedWords];
};
static_assert(offsetof(VoiceMixerSharedState, pan) == 4 && offsetof(VoiceMixerSharedState, panModSource) == 20 &&
              offsetof(VoiceMixerSharedState, panModDepth) == 36 && offsetof(VoiceMixerSharedState, volume) == 52 &&
              offsetof(VoiceMixerSharedState, vcaSource) == 68 && offsetof(VoiceMixerSharedState, modSource) == 84 &&
              offsetof(VoiceMixerSharedState, modDepth) == 100 && offsetof(VoiceMixerSharedState, outputBusBase) == 116 &&
              offsetof(VoiceMixerSharedState, send2Depth) == 140);

// One voice of the mixer. What a held lane of a group reads and writes (the coefficients, the VCA
// gain, and the verdict's stamp and running flags, bytes 16 .. 72) lies in a row, so that it takes
// one cache line of a state that starts 48 bytes into a line (as the mixer's do in this
// instrument's voice block) and at most two of any other; the words only other calls read come
// before it and after it.
struct VoiceMixerState {
    int32_t reset = 0;  // the next render starts without smoothing history
    int32_t fadeCountdown = 0;  // ticks
    float fadeGain = 0.0f;
    // The pan position and volume the four coefficients below were worked out from, when
    // coefficientsKept is 1: a render whose pan and volume are these words takes the coefficients
    // as they are. 0 after a reset, a gate on and prepare, so the next render works them out.
    int32_t coefficientsKept = 0;
    float leftToLeft = 0.0f;
    float rightToRight = 0.0f;
    float leftToRight = 0.0f;
    float rightToLeft = 0.0f;
    float vcaGain = 0.0f;
    float send1Level = 0.0f;
    float send2Level = 0.0f;
    float keptPan = 0.0f;
    float keptVolume = 0.0f;
    int32_t spare = 0;  // the verdict's pointers then start without padding
    HeldVerdict verdict{};
    // Unused: the state keeps its size, and the voice block the place of every state after it.
    uint32_t unused[20] = {};
};
static_assert(offsetof(VoiceMixerState, leftToLeft) == 16 && offsetof(VoiceMixerState, vcaGain) == 32 &&
              offsetof(VoiceMixerState, verdict) == 56 && offsetof(HeldVerdict, rowFlags) == 8);
// No padding bytes: states compare byte for byte.
static_assert(sizeof(VoiceMixerState) == 34 * sizeof(int32_t) + sizeof(HeldVerdict) && sizeof(VoiceMixerState) == 280 &&
              sizeof(HeldVerdict) ==
                  8 * sizeof(int32_t) + 5 * sizeof(void*) + sizeof(uint64_t) + sizeof(HeldVerdict::shared));

// The buses and modulation a render works on. Buses are 64 frames; rows hold 16 control values.
struct AM_VoiceMixerIO {
    float* inputLeft = nullptr;
    float* inputRight = nullptr;
    float* dry[2] = {};
    float* send1[2] = {};
    float* send2[2] = {};
    // Rows of the modulators, null for "none"; vcaRunning tells whether the VCA's modulator runs.
    const float* panRow = nullptr;
    const float* modRow = nullptr;
    const float* vcaRow = nullptr;
    const float* send1Row = nullptr;
    const float* send2Row = nullptr;
    bool vcaRunning = false;
};

namespace AM_VoiceMixerCore {

inline constexpr int32_t kStealTicks = 32;
inline constexpr int32_t kFadeTicks = 31;
inline constexpr float kPanLimit = 0.999999f;

struct Coefficients {
    float leftToLeft, rightToRight, leftToRight, rightToLeft;
};

// The forms of the frame loop. The plain loop is the reference; the SSE2 and AVX2 forms take four
// or eight frames a step with the same operations per frame in the same order, so every form
// writes the same bits.
enum class Kernel : int32_t { kPlain = 0, kSSE2, kAVX2 };
// The fastest form at a render level (below 3: the plain loop) on this processor.
Kernel kernelFor(int32_t processorLevel);

// The constant-power balance: pan -1..1 (cut to +-0.999999), volume v.
Coefficients panLaw(float pan, float volume);

// Gate on resets the voice; a steal starts the fade. Other types change nothing.
void gateEvent(VoiceMixerState& voice, int32_t gateType);
// The state after prepare.
void prepare(VoiceMixerState& voice);
// Clears a verdict's kept, and its stamp with it (see HeldVerdict).
inline void dropVerdict(HeldVerdict& verdict) {
    verdict.kept = 0;
    verdict.stamp = 0;
}
// Forgets the kept coefficients: the next render works them out from the pan law.
inline void forgetKept(VoiceMixerState& voice) {
    voice.coefficientsKept = 0;
    voice.verdict = {};
}

// One call over ticks firstTick .. firstTick + tickCount - 1 of the sub-block. Returns true when
// the voice has become silent (the voice circuit may free it).
bool render(VoiceMixerState& voice, const VoiceMixerSharedState& shared, const AM_VoiceMixerIO& io, int32_t firstTick,
            int32_t tickCount, Kernel kernel = Kernel::kPlain);
// render with its form fixed (the module's routines).
template <Kernel kKernel>
bool renderForm(VoiceMixerState& voice, const VoiceMixerSharedState& shared, const AM_VoiceMixerIO& io,
                int32_t firstTick, int32_t tickCount);

// Every render through the whole routine, without the short path of a held voice (below): what
// a call that renderHeld refuses does.
bool renderAll(VoiceMixerState& voice, const VoiceMixerSharedState& shared, const AM_VoiceMixerIO& io,
               int32_t firstTick, int32_t tickCount, Kernel kernel);

// ---- The held voice ----
// A voice is held when no reset is pending and it does not fade, its VCA runs, no send level is
// set now or was before, and the pan position and volume are the words of its kept coefficients.
// What the whole render does then: mix with those coefficients held (every step +0) and keep the
// VCA gain and the send levels; the coefficients and their words stay as they are. renderHeld
// does just that, inline in its caller, and reads nothing a held call does not need.

inline constexpr int32_t kTickFrames = 16;
inline constexpr int32_t kFramesPerValue = 4;
inline constexpr int32_t kMaxFrames = 64;
inline constexpr int32_t kMaxValues = kMaxFrames / kFramesPerValue;

inline bool validRange(int32_t firstTick, int32_t tickCount) {
    return tickCount > 0 && firstTick >= 0 && (firstTick + tickCount) * kTickFrames <= kMaxFrames;
}
inline float lastValue(const float* row, int32_t index) { return row != nullptr ? row[index] : 0.0f; }
inline uint32_t bitsOf(float x) { return std::bit_cast<uint32_t>(x); }
// Each value == 0.0f (+0 or -0), in one test of their bits.
inline bool allZero(float a, float b, float c, float d) {
    return ((bitsOf(a) | bitsOf(b) | bitsOf(c) | bitsOf(d)) << 1) == 0;
}
// A send level before it is floored at 0: the level is +0 unless this is above 0.
inline float sendRise(const float* row, int32_t last, float level, float depth) {
    return (lastValue(row, last) * depth + level) * 0.01f;
}
inline float sendLevel(const float* row, int32_t last, float level, float depth) {
    return std::max(0.0f, sendRise(row, last, level, depth));
}
// Where a call lies in the sub-block: its frames, the offset of its first frame, its first
// control value and its last one.
struct CallSpan {
    int32_t frames, offset, firstValue, last;
};
inline CallSpan spanOf(int32_t firstTick, int32_t tickCount) {
    const int32_t frames = kTickFrames * tickCount;
    const int32_t firstValue = kTickFrames / kFramesPerValue * firstTick;
    return {frames, kTickFrames * firstTick, firstValue, firstValue + frames / kFramesPerValue - 1};
}
// The two send levels a call ends at.
struct SendLevels {
    float send1, send2;
};
inline SendLevels sendLevels(const VoiceMixerSharedState& shared, const float* send1Row, const float* send2Row,
                             const CallSpan& span) {
    return {sendLevel(send1Row, span.last, shared.send1, shared.send1Depth),
            sendLevel(send2Row, span.last, shared.send2, shared.send2Depth)};
}
inline float panOf(const VoiceMixerSharedState& shared, const float* panRow) {
    return (lastValue(panRow, 0) * shared.panModDepth[0] + shared.pan[0]) * 0.01f;
}
inline float volumeOf(const VoiceMixerSharedState& shared, const VoiceMixerState& voice) {
    return shared.volume[0] * 0.005f * voice.fadeGain;
}

// The frame loop of a held call: the VCA gain at each control value k is (1 + depth x mod[k]) x
// vca[k] (mod null: no modulation row) and climbs in four equal steps from the value before
// (gainBefore for the first); the balance is c + 0 at every frame. Adds the mixed input into the
// outputs, clears the input and returns the gain of the last value. mod and vca start at the
// call's first value; frames is a multiple of 16, at most kMaxFrames.
float mixHeldPlain(const float* mod, const float* vca, float depth, float gainBefore, Coefficients c, float* inLeft,
                   float* inRight, float* outLeft, float* outRight, int32_t frames);
float mixHeldSSE2(const float* mod, const float* vca, float depth, float gainBefore, Coefficients c, float* inLeft,
                  float* inRight, float* outLeft, float* outRight, int32_t frames);
float mixHeldAVX2(const float* mod, const float* vca, float depth, float gainBefore, Coefficients c, float* inLeft,
                  float* inRight, float* outLeft, float* outRight, int32_t frames);

// The buses a held call reads (every bus present) and its rows, looked up where they are used
// (Rows: panRow(), modRow(), send1Row(), send2Row(), and vcaRow(), null unless the VCA's
// modulator runs).
struct HeldBuses {
    float* inputLeft;
    float* inputRight;
    float* dryLeft;
    float* dryRight;
};
// The rows of a render's AM_VoiceMixerIO.
struct IORows {
    const AM_VoiceMixerIO& io;
    const float* panRow() const { return io.panRow; }
    const float* modRow() const { return io.modRow; }
    const float* vcaRow() const { return io.vcaRow; }
    const float* send1Row() const { return io.send1Row; }
    const float* send2Row() const { return io.send2Row; }
};

// The frame loop of each form.
using HeldFrames = float (*)(const float* mod, const float* vca, float depth, float gainBefore, Coefficients c,
                             float* inLeft, float* inRight, float* outLeft, float* outRight, int32_t frames);
template <Kernel kKernel>
inline constexpr HeldFrames kHeldFrames = kKernel == Kernel::kAVX2   ? &mixHeldAVX2
                                          : kKernel == Kernel::kSSE2 ? &mixHeldSSE2
                                                                     : &mixHeldPlain;

// The mix of a held call that has passed renderHeld's tests, with its VCA row and its modulation
// row (null for none), whole rows.
template <HeldFrames kMix>
[[gnu::always_inline]] inline void mixHeldCall(VoiceMixerState& voice, const VoiceMixerSharedState& shared,
                                               const HeldBuses& buses, const float* vcaRow, const float* modRow,
                                               int32_t firstTick, int32_t tickCount) {
    const Coefficients c{voice.leftToLeft, voice.rightToRight, voice.leftToRight, voice.rightToLeft};
    // The call's first control value and frame, as unsigned words (validRange: not negative).
    const size_t firstValue = size_t{kTickFrames / kFramesPerValue} * static_cast<uint32_t>(firstTick);
    const size_t at = size_t{kTickFrames} * static_cast<uint32_t>(firstTick);
    const float* mod = modRow != nullptr ? modRow + firstValue : nullptr;
    const float* vca = vcaRow + firstValue;
    const float depth = shared.modDepth[0] * 0.01f;
    voice.vcaGain = kMix(mod, vca, depth, voice.vcaGain, c, buses.inputLeft + at, buses.inputRight + at,
                         buses.dryLeft + at, buses.dryRight + at, kTickFrames * tickCount);
    voice.send1Level = 0.0f;
    voice.send2Level = 0.0f;
}

// Renders a held voice through the frame loop kMix and returns true; returns false, having
// changed nothing, for any other call (the whole render, renderAll, does it then). The caller has
// checked that every bus is present.
template <HeldFrames kMix, class Rows>
[[gnu::always_inline]] inline bool renderHeld(VoiceMixerState& voice, const VoiceMixerSharedState& shared,
                                              const HeldBuses& buses, const Rows& rows, int32_t firstTick,
                                              int32_t tickCount) {
    if (!validRange(firstTick, tickCount) || (voice.reset | voice.fadeCountdown) != 0 || voice.coefficientsKept == 0)
        return false;
    // Both send levels +0 now (neither rises above 0) and before. Without a source and with a
    // level of +-0 a send does not rise: 0 x depth is +-0 or NaN, and +-0 or NaN plus +-0, times
    // 0.01, is not above 0. Only other settings work the rises out, at the call's last value.
    const bool sendsUnset = (shared.send1Source | shared.send2Source) == 0 &&
                            allZero(shared.send1, shared.send2, voice.send1Level, voice.send2Level);
    const auto sendsRise = [&] {
        const int32_t last = spanOf(firstTick, tickCount).last;
        return sendRise(rows.send1Row(), last, shared.send1, shared.send1Depth) > 0.0f ||
               sendRise(rows.send2Row(), last, shared.send2, shared.send2Depth) > 0.0f ||
               !allZero(0.0f, 0.0f, voice.send1Level, voice.send2Level);
    };
    if (!sendsUnset && sendsRise())
        return false;
    // The rows before the pan and volume tests: after them the call needs no table of the host.
    const float* const vcaRow = rows.vcaRow();
    if (vcaRow == nullptr)
        return false;
    const float* const modRow = rows.modRow();
    const float* const panRow = rows.panRow();
    if (bitsOf(panOf(shared, panRow)) != bitsOf(voice.keptPan) ||
        bitsOf(volumeOf(shared, voice)) != bitsOf(voice.keptVolume))
        return false;
    mixHeldCall<kMix>(voice, shared, buses, vcaRow, modRow, firstTick, tickCount);
    return true;
}

}  // namespace AM_VoiceMixerCore
