#pragma once
// The envelope's stage machine: stage entry (times, targets and curve coefficients), gate
// handling and the control-rate render of one voice, over the voice's state and the envelope's
// shared settings. Plain data and free functions with no allocation; called on the thread that
// renders the voice (audio thread or a voice worker), one voice at a time.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace AM_EnvelopeStage {
inline constexpr int32_t kInit = 0;  // init level, or the delay
inline constexpr int32_t kAttack = 1;
inline constexpr int32_t kDecay = 2;
inline constexpr int32_t kSustain = 3;  // holds the sustain value; never entered
inline constexpr int32_t kFallRise = 4;
inline constexpr int32_t kSustain2 = 5;
inline constexpr int32_t kRelease = 6;
inline constexpr int32_t kOff = 7;
inline constexpr int32_t kValueCount = 7;  // stages that have a value (0..6)
}  // namespace AM_EnvelopeStage

namespace AM_EnvelopeMode {
inline constexpr int32_t kQuadric = 0;
inline constexpr int32_t kLinear = 1;
inline constexpr int32_t kVSlope = 2;
}  // namespace AM_EnvelopeMode

namespace AM_EnvelopeInitMode {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kInit = 1;
inline constexpr int32_t kDelay = 2;
}  // namespace AM_EnvelopeInitMode

namespace AM_EnvelopeSustainMode {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kSust2 = 1;
inline constexpr int32_t kLoopA = 2;
inline constexpr int32_t kLoopD = 3;
inline constexpr int32_t kLoopS = 4;
inline constexpr int32_t kRel25 = 5;
inline constexpr int32_t kRel50 = 6;
inline constexpr int32_t kRel75 = 7;
inline constexpr int32_t kRel100 = 8;
}  // namespace AM_EnvelopeSustainMode

namespace AM_EnvelopeTimeBase {
inline constexpr int32_t k8sX = 0;
inline constexpr int32_t k16sX = 1;
inline constexpr int32_t k10s = 2;
inline constexpr int32_t kQuarter = 3;
inline constexpr int32_t kWhole = 4;
inline constexpr int32_t kFourWholes = 5;
}  // namespace AM_EnvelopeTimeBase

// A level a stage starts from or heads for: one of the fixed levels of the shared state, or a
// slot of the voice. Kept as a code rather than an address so that a voice state stays valid
// when it is copied to another voice, and a zeroed state refers to silence.
namespace AM_EnvelopeLevel {
inline constexpr int32_t kZero = 0;
inline constexpr int32_t k100 = 1;
inline constexpr int32_t k75 = 2;
inline constexpr int32_t k50 = 3;
inline constexpr int32_t k25 = 4;
inline constexpr int32_t kSustainSlot = 5;
inline constexpr int32_t kScratchSlot = 6;
}  // namespace AM_EnvelopeLevel

// Settings shared by every voice of one envelope, 32-bit words. The parameter manager writes the
// parameter words directly.
struct EnvelopeSharedState {
    float stageValue[AM_EnvelopeStage::kValueCount] = {};      // Init .. Release, percent
    float velocityAmount[AM_EnvelopeStage::kValueCount] = {};  // V2I .. V2R
    float keyAmount[AM_EnvelopeStage::kValueCount] = {};       // K2I .. K2R
    float velocity = 0.0f;                                     // Vel, percent
    int32_t mode = 0;
    int32_t initMode = 0;
    int32_t sustainMode = 0;
    int32_t modulatorIndex = 0;
    float fixedLevels[5] = {};  // 100, 75, 50, 25, 0
    int32_t nextStage[8] = {};
    float slope = 0.0f;
    int32_t timeBase = 0;
    // Which active-modulator word of the per-block record carries this envelope (0: modulators
    // 1-23, 1: 24-46) and its bit there; mask 0 before the envelope has a modulator.
    int32_t activeWord = 0;
    uint32_t activeMask = 0;
};

struct EnvelopeVoiceState;

// Four voices of a group in one moving stage, in lane form (lane l: the group's voice l), as a
// call of the group render that made all four (four moving lanes, none ending or holding its
// stage) worked them out: the stage's constants and the running phase and curve terms. It is kept
// in the state of the group's first voice and taken by the next such call of the same four voices
// in the same lanes on the same shared words: where the voice in lane l still has the key the form
// gave that lane (laneKey, key + l). A form takes four keys no form had before, so only its own
// voice of a lane has that lane's key; every render of a voice but this one clears its key, and so
// does a gate event, so that a voice whose state anything else has written makes the call work
// everything out again. The fields of the voices
// the form's values come from (phase .. slopeDecrement, key, velocity, scratch) change only by
// the calls that keep the form, which write the phase and curve terms to the voices and the form
// alike. key 0: no form.
struct EnvelopeLaneForm {
    uint64_t key;
    const EnvelopeSharedState* shared;
    uint32_t words[5];        // the held words (heldWordsOf) ...
    uint32_t fixedLevels[5];  // ... and the fixed levels, as words
    float h[4], e[4], a[4];
    float increment[4], decrement[4], c[4], gain0[4], gainSpan[4], base[4], span[4], velocity[4];
};

// One voice of an envelope. All zeros is a valid state: a pending gate-off at level 0.
// What a call of a kept lane form writes (the level, the phase and the v-slope terms) and reads
// (the lane key), then what a held voice's call reads (the last value and the held key) lie in a
// run, bytes 16 .. 80: one cache line of a state that starts 48 bytes into a line, the held words
// (bytes 48 .. 80) one line of a state that starts 16 or 48 bytes in (as the two envelopes' states
// do in this instrument's voice block). Every word lies within 128 bytes of the start but the lane
// form, so that the code reaches each with a one-byte offset.
struct EnvelopeVoiceState {
    int32_t start = AM_EnvelopeLevel::kZero;
    int32_t target = AM_EnvelopeLevel::kZero;
    float key = 0.0f;       // (note - 64) / 64
    float velocity = 0.0f;  // 0..1
    float level = 0.0f;     // percent
    float phase = 0.0f;     // 0..1 within the stage
    // v-slope curve: F = 1 - (E + A); after each value E -= decrement and A *= C.
    float slopeE = 0.0f;
    float slopeA = 0.0f;
    float increment = 0.0f;  // per output value; 0 holds the stage
    float pendingNote = 0.0f;
    // The key of the lane form this voice's stage is kept in, its lane's (0: none). A voice renders
    // the same with or without it.
    uint64_t laneKey = 0;
    float lastOutput = 0.0f;
    int32_t pendingGate = 0;  // -1 none, 0 gate off, 1 gate on
    // A held stage (see AM_EnvelopeCore::renderHeld): 1 after a call that found the stage held,
    // until the stage, the phase or the curve changes (0 otherwise); the shared words its value
    // was worked out from at that call (sustain value, its velocity and key amounts, velocity
    // amount, curve mode). The pending gate, this flag and these words lie in a row (HeldKey).
    int32_t heldKept = 0;
    uint32_t heldWords[5] = {};
    float gainStart = 0.0f;
    float gainEnd = 0.0f;
    float slopeC = 0.0f;
    float slopeDecrement = 0.0f;
    float slopeLog = 0.0f;
    int32_t stage = AM_EnvelopeStage::kInit;
    float scratch = 0.0f;       // init level, Sustain2 level, or where a release started
    float sustainLevel = 0.0f;  // percent, recomputed every render call
    int32_t gateHeld = 0;
    float pendingVelocity = 0.0f;
    // The form of the group this voice was the first of (see EnvelopeLaneForm). A voice renders the
    // same with or without it.
    EnvelopeLaneForm laneForm{};
};
static_assert(offsetof(EnvelopeVoiceState, heldKept) == offsetof(EnvelopeVoiceState, pendingGate) + 4 &&
              offsetof(EnvelopeVoiceState, heldWords) == offsetof(EnvelopeVoiceState, pendingGate) + 8);
static_assert(offsetof(EnvelopeVoiceState, level) == 16 && offsetof(EnvelopeVoiceState, laneKey) == 40 &&
              offsetof(EnvelopeVoiceState, lastOutput) == 48 && offsetof(EnvelopeVoiceState, laneForm) == 120);

// What a render needs of the engine.
struct AM_EnvelopeContext {
    double sampleRate = 48000.0;
    double tempo = 120.0;                // beats per minute
    int32_t* runningFlag = nullptr;      // the modulator's running flag, or null
};

namespace AM_EnvelopeCore {

inline constexpr int32_t kValuesPerTick = 4;   // one control value per 4 frames
inline constexpr int32_t kFramesPerValue = 4;

// The constant part of the shared state: modulator, fixed levels, next stages, active bit. The
// stage values, their amounts and the mode words are cleared.
void initShared(EnvelopeSharedState& shared, int32_t modulatorIndex);

// (velocity amount x velocity + stage value + key amount x key) x 0.01 of a stage 0..6.
float stageValue(const EnvelopeSharedState& shared, const EnvelopeVoiceState& voice, int32_t stage);
// clamp(V2S x velocity + Sus + K2S x key, 0, 100).
float sustainLevel(const EnvelopeSharedState& shared, const EnvelopeVoiceState& voice);

// Length in samples of a stage with time value v (clamped to 0.0001..1) in a time base. A tempo
// that is not a positive number counts as 120 beats per minute.
double stageLength(int32_t timeBase, float timeValue, double sampleRate, double tempo);

// Makes the stage current (with the redirections of the init mode and of the loop modes).
void enterStage(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, int32_t stage,
                const AM_EnvelopeContext& context);

// Stores a gate event (0 off, 1 on) for the next render; other types are ignored.
void postGate(EnvelopeVoiceState& voice, int32_t gateType, float velocity, float note);
// Applies the pending gate event, if any.
void takePendingGate(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, const AM_EnvelopeContext& context);

// One render call: the pending gate event, then, when active, count control values into out.
// An inactive envelope writes nothing and does not advance.
void render(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count, bool active,
            const AM_EnvelopeContext& context);
// render for a caller that has just tried renderHeld and had false. The context comes as its three
// fields, so that every argument is passed in a register and a caller can end with a jump here.
void renderStage(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count, bool active,
                 int32_t* runningFlag, double sampleRate, double tempo);
// renderStage built for AVX2 (without FMA), for processors that have it: the same values and state,
// bit for bit.
void renderStageAVX2(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count,
                     bool active, int32_t* runningFlag, double sampleRate, double tempo);
// One voice of a group call: its state, where its values go and its running flag (or null).
struct EnvelopeLane {
    EnvelopeVoiceState* voice;
    float* out;
    int32_t* runningFlag;
};
// A call of ticks whole ticks (four values each) for n voices (1 to 4) of one shared state: each
// voice's values, state and running flag exactly as renderHeldTicks and then renderStage make
// them, bit for bit. The voices in a stage that moves are made in vector lanes, four at a time,
// as long as no group of values ends their stage; held and resting voices take the shared words
// read once; the others run one at a time.
void renderVoices(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t ticks, bool active,
                  double sampleRate, double tempo);
// renderVoices built for AVX2 (without FMA), as renderStageAVX2.
void renderVoicesAVX2(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t ticks,
                      bool active, double sampleRate, double tempo);
// renderVoices for a call that is active over ticks above 0, for n voices (1 to 4) none of which
// is held on words (see heldOn), the shared words as heldWordsOf reads them: for a caller that has
// taken the held voices itself. The same values, states and flags as renderVoices makes them.
void renderUnheldVoices(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t ticks,
                        const uint32_t (&words)[5], double sampleRate, double tempo);
// renderUnheldVoices built for AVX2 (without FMA), as renderStageAVX2.
void renderUnheldVoicesAVX2(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t ticks,
                            const uint32_t (&words)[5], double sampleRate, double tempo);
// renderUnheldVoices for a call of one tick (ticks is taken as 1), and its AVX2 build.
void renderUnheldTick(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t ticks,
                      const uint32_t (&words)[5], double sampleRate, double tempo);
void renderUnheldTickAVX2(const EnvelopeSharedState& shared, const EnvelopeLane* lanes, int32_t n, int32_t ticks,
                          const uint32_t (&words)[5], double sampleRate, double tempo);
// render with the value loop making one value at a time: the reference of render's groups of four.
void renderOneByOne(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count,
                    bool active, const AM_EnvelopeContext& context);

// The shared words a held stage's value depends on, as 32-bit patterns: the sustain level's
// three and the velocity amount (levels and gain), and the curve mode. The fixed levels are
// constants of initShared.
inline void heldWordsOf(const EnvelopeSharedState& shared, uint32_t (&words)[5]) {
    words[0] = std::bit_cast<uint32_t>(shared.stageValue[AM_EnvelopeStage::kSustain]);
    words[1] = std::bit_cast<uint32_t>(shared.velocityAmount[AM_EnvelopeStage::kSustain]);
    words[2] = std::bit_cast<uint32_t>(shared.keyAmount[AM_EnvelopeStage::kSustain]);
    words[3] = std::bit_cast<uint32_t>(shared.velocity);
    words[4] = static_cast<uint32_t>(shared.mode);
}

// Whether a voice's last call found its stage held and nothing that value depends on has changed
// since: no gate event waiting, active, count above 0 and the same shared words.
inline bool stillHeld(const EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, int32_t count, bool active) {
    if (voice.heldKept == 0 || voice.pendingGate != -1 || !active || count <= 0)
        return false;
    // The velocity amount and the curve mode are neighbours in the shared state as in heldWords:
    // one 8-byte compare for the two.
    static_assert(offsetof(EnvelopeSharedState, mode) == offsetof(EnvelopeSharedState, velocity) + 4);
    uint64_t last2, kept2;
    std::memcpy(&last2, reinterpret_cast<const unsigned char*>(&shared) + offsetof(EnvelopeSharedState, velocity), 8);
    std::memcpy(&kept2, &voice.heldWords[3], 8);
    uint32_t words[5];
    heldWordsOf(shared, words);
    return ((words[0] ^ voice.heldWords[0]) | (words[1] ^ voice.heldWords[1]) | (words[2] ^ voice.heldWords[2]) |
            (last2 ^ kept2)) == 0;
}

// stillHeld for a call of whole ticks that is active, on the shared words as heldWordsOf reads them.
inline bool heldOn(const EnvelopeVoiceState& voice, const uint32_t (&words)[5]) {
    return voice.heldKept != 0 && voice.pendingGate == -1 && std::memcmp(voice.heldWords, words, sizeof words) == 0;
}

// heldOn's words as a voice held on them keeps them from its pending gate on (no gate, held, the
// shared words), in two overlapping rows of four: the pending gate .. heldWords[1], and
// heldWords[1 .. 4].
struct HeldKey {
    __m128i low, high;
};
inline HeldKey heldKeyOf(const uint32_t (&words)[5]) {
    const auto w = [&](int32_t i) { return static_cast<int32_t>(words[i]); };
    return {_mm_setr_epi32(-1, 1, w(0), w(1)), _mm_setr_epi32(w(1), w(2), w(3), w(4))};
}
// heldOn on the key of its words: the seven words in two compares.
inline bool heldOn(const EnvelopeVoiceState& voice, const HeldKey& key) {
    const auto* const at = reinterpret_cast<const unsigned char*>(&voice.pendingGate);
    const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), key.low);
    const __m128i high = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12)), key.high);
    return _mm_movemask_epi8(_mm_and_si128(low, high)) == 0xffff;
}

// ticks x 4 copies of value.
inline void fillTicks(float* out, int32_t ticks, float value) {
    const __m128 four = _mm_set1_ps(value);
    for (int32_t t = 0; t < ticks; ++t)
        _mm_storeu_ps(out + kValuesPerTick * t, four);
}

// count copies of value, four at a time.
inline void fillValues(float* out, int32_t count, float value) {
    const __m128 four = _mm_set1_ps(value);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(out + i, four);
    for (; i < count; ++i)
        out[i] = value;
}

// The render call of a voice that is stillHeld: every value is the last call's last value, the
// voice's state stays as it is, and true is returned; false leaves everything to render.
inline bool renderHeld(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count,
                       bool active, int32_t* runningFlag) {
    if (!stillHeld(voice, shared, count, active))
        return false;
    fillValues(out, count, voice.lastOutput);
    if (runningFlag != nullptr)
        *runningFlag = 1;
    return true;
}

// renderHeld for a call of whole ticks (four values each).
inline bool renderHeldTicks(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t ticks,
                            bool active, int32_t* runningFlag) {
    if (!stillHeld(voice, shared, kValuesPerTick * ticks, active))
        return false;
    fillTicks(out, ticks, voice.lastOutput);
    if (runningFlag != nullptr)
        *runningFlag = 1;
    return true;
}

}  // namespace AM_EnvelopeCore
