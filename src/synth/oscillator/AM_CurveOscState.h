#pragma once
// The wavetable oscillator's records: its parameter indices, the shared state (every parameter
// value a render routine reads, at fixed places), the per-voice state replicated by the voice
// circuit, and the two wave data blocks that arrive with a preset (the 16-frame point curve and
// the 16-row table of short waves).
//
// Threads: parameter cells are written by whichever thread sets a parameter and read by the
// render without locks; a voice's state is written only by the thread rendering that voice.
#include <cstddef>
#include <cstdint>

#include "synth/oscillator/AM_SpectralEffects.h"

namespace AM_Osc {

// Parameter indices.
enum Param : int32_t {
    kWave = 0, kTune, kKeySrc, kKeyScl, kTMSrc, kTMDpt, kPhse, kPhsMSrc, kPhsMDpt, kWNum, kWPSrc, kWPDpt,
    kVtoS, kVtoD, kCurve, kPrec, kFX1Tp, kSFX1, kFX1Sc, kFX1Dt, kFX2Tp, kSFX2, kFX2Sc, kFX2Dt, kPoly, kDtun,
    kKVsc, kVol, kVolSc, kVolDt, kPan, kPanSc, kPanDt, kSync, kSncSc, kSncDt, kSncOn, kPolW, kPwmOn, kWaTb,
    kRePhs, kNorm, kRend, kFmtze, kRecord, kRecded, kSave, kClear, kMaxNo, kWTName,
    kParameterCount
};

inline constexpr int32_t kFrames = 16;
inline constexpr int32_t kMaxPoints = 32;
inline constexpr int32_t kRowLength = 128;
inline constexpr int32_t kWaveSize = 2048;
inline constexpr int32_t kTablePairs = kWaveSize + 3;
// A voice's wave table: the pairs, then a word of facts about them that the builder writes with
// every store (kept in the table, so that it always describes the values beside it), then the
// pairs' values alone, written with them (a loop that does not read the differences reads these:
// two neighbours in eight bytes, half the cache lines of the pairs). The values start on 16 bytes.
inline constexpr int32_t kTableFactsAt = 2 * kTablePairs;
inline constexpr int32_t kTableValuesAt = kTableFactsAt + 4 + 2;
inline constexpr int32_t kTableFloats = kTableValuesAt + kTablePairs + 1;
static_assert(kTableValuesAt % 4 == 0 && kTableFloats % 4 == 0);
// The facts word when no value is -0 and every difference is below 1e37 in size: a zero morph
// weight then adds exactly nothing to any interpolated value (0 * d is a zero and v + 0 is v for
// every v but -0). Settled: plain, and every difference is +0 (the wave was stored over itself),
// so that any finite morph weight adds nothing. Any other word, 0 included, promises nothing.
inline constexpr uint32_t kTablePlain = 0x504c4149u;
inline constexpr uint32_t kTableSettled = 0x53544c44u;
inline constexpr int32_t kRecordFrames = 256;
inline constexpr int32_t kFormantVersion = 0x20500;

// The `Curve` data (8196 bytes): per frame and point, position 0..1, level -1..1 and two shape
// values; one point count for all frames.
struct CurveData {
    float position[kFrames][kMaxPoints];
    float level[kFrames][kMaxPoints];
    float shapeP[kFrames][kMaxPoints];
    float shapeQ[kFrames][kMaxPoints];
    int32_t pointCount;
};
static_assert(sizeof(CurveData) == 8196);

// The `WaTb` data (8192 bytes): 16 rows of 128 values in -1..1.
struct WaveTableData {
    float row[kFrames][kRowLength];
};
static_assert(sizeof(WaveTableData) == 8192);

// One parameter cell: int for stepped parameters, float for the others.
union Cell {
    int32_t i;
    float f;
};

struct alignas(16) SharedState {
    Cell cell[kParameterCount];
    uint8_t keyVelZones[16];
    // The first oscillator's 0 or the second's 1 until the first preparation adds `KeySrc`.
    int32_t originKeySource;
    // Constant vectors of the vector render routines.
    alignas(16) int32_t indexMask[4];
    int32_t mantissaMask[4];
    float ones[8];

    int32_t i(int32_t p) const { return cell[p].i; }
    float f(int32_t p) const { return cell[p].f; }
};

// The pan slots' gains of a call: the targets the call ends at, the start gains and their steps
// per sample, one lane per slot.
struct alignas(16) SlotGains {
    float targetL[4], targetR[4];
    float gainL[4], gainR[4];
    float stepL[4], stepR[4];
};

// What a vector stack call works out before its ticks from inputs that change rarely, kept in
// the voice with those inputs word for word, so that the next call whose inputs hold takes it
// over (CurveOscRender.cpp). Zeros (as a new state holds them) and forgetKeptSetUp keep nothing.
struct alignas(16) KeptStackSetUp {
    // The parameter words the set-up reads (the cells of four windows, 1..8, 12..15, 25..32 and
    // 35..42, one after the other: cell p at wordAt(p)), the block's modulation table, row count
    // and sample period, and the routine's layout and processor level (0: none). The kept path
    // works from these words alone.
    // (The table, row count and sample period are one aligned 16-byte key.)
    Cell words[28];
    alignas(16) const float* modulationValues;
    int32_t rowCount;
    float samplePeriod;
    int32_t layout;
    // The word of a one-tick call's ticks and renderer mode in `gainInputs` (from kRend), so
    // that a held call reads it where it tests that its gains were kept for one tick.
    int32_t oneTickWord;
    // From them: the rows of the sources of pan, volume, key, transpose, velocity and phase, and
    // the depths of the last four.
    const float* rows[6];
    float tickScale[4];
    // The depths of the pan and volume terms (kPanDt and kVolDt times 0.01) and two zeros, so
    // that one product of the rows' values makes the first two of `gainInputs`.
    float gainScale[4];
    // The pan slots' gains, from the words above and the pan and volume modulation terms, the
    // zone gain, the call's ticks and renderer mode (`gainInputs`) and the previous call's
    // targets; `gains` 0: none. (tickInputs, of the one-tick call's note below, lies between the
    // gain inputs and the targets, so that a held call compares each pair of them at once.)
    float gainInputs[4];
    float tickInputs[4];
    float previousLeft[4];
    float previousRight[4];
    // Set with the loops below: their morph work runs the weight by its slope (kMorphWeight),
    // which they leave to the voice's morphSteps (they are the loops of kMorphHeld, played on a
    // scratch weight): the samples of one tick (16, or 32 in renderer mode 2); 0: they run it.
    int32_t weightRuns;
    // (`ticks`, of the calls of several ticks below, in the room before the flags.)
    int32_t ticks;
    alignas(16) int32_t gains;
    int32_t silent;  // the gains make no sound: the call passes its input through
    int32_t fixed;   // no gain steps over the call
    // A one-tick call's note and phase offset, from the words above and the key, transpose,
    // velocity and phase terms of the tick (`tickInputs`, above); `tick` 0: none. (The four
    // words from `gains` on are one aligned vector, and with the four that follow them one of
    // eight, which a held call compares at once.)
    int32_t tick;
    float note;
    int32_t offset;
    // The voice's phase fractions are of these words (VoiceState::fractions); 0: none.
    int32_t fractions;
    // Always 0: the word a held call compares with the voice's newNote, the last of the eight.
    int32_t noNote;
    // Set with the loops below: the routine that plays the held one-tick calls of several voices
    // of a voice group with the loop for fixed gains, one voice after the other (null: none, as
    // at the SSE2 level). Forgotten with them, so that the voice groups' held test reads it in
    // their place.
    void (*heldLoop)();
    // The held one-tick calls' inputs as the AVX2 gather loop holds them, the slots in the lane
    // order 0 2 1 3: the gains of `slot` (below: left, right), made with them, and per group the
    // steps of the voice's phase fractions five bits up, of one sample and of five, made with the
    // fractions. (Next to the held test's words, with the slots' targets after them.)
    alignas(16) float heldGains[2][4];
    uint32_t heldSteps[3][2][4];
    // The pan slots' gains that `gains` above tells of (a held call reads their targets and
    // gains, not their steps, which come last).
    SlotGains slot;
    // The stack loops of the morph work last chosen, for fixed gains and for gains that ramp (of
    // the routine's layout and processor level); null: none. Every wave build forgets them, as a
    // build may change the table, the weight and its slope.
    void (*loops[2])();
    // A call of several ticks' notes and phase offsets of ticks 0..3, from the words above and
    // the terms of the four ticks (`ticksInputs`: one vector of key, transpose, velocity and
    // phase terms); `ticks` 0: none.
    alignas(16) float ticksInputs[4][4];
    float ticksNotes[4];
    int32_t ticksOffsets[4];

    // Where `words` keeps cell p (of a window above).
    static constexpr int32_t wordAt(int32_t p) { return p < 12 ? p - 1 : p < 25 ? p - 4 : p < 35 ? p - 13 : p - 15; }
    int32_t i(int32_t p) const { return words[wordAt(p)].i; }
    float f(int32_t p) const { return words[wordAt(p)].f; }
};

struct alignas(16) VoiceState {
    // What a held one-tick call reads and writes comes first, side by side and running on into
    // the kept set-up, so that such a call touches few cache lines of the voice (and its code
    // reaches these words with short offsets); what only wave builds, note starts, renderer mode
    // 2 and the sync routine read follows.
    float previousLeft[4];
    float previousRight[4];
    uint32_t phaseA[4];
    int32_t newNote;
    float morphWeight;
    float morphSlope;
    int32_t countdown;
    // 2051 (value, previous value minus value) pairs, the facts word and the 2051 values alone
    // (kTableFloats floats); owned by the oscillator.
    float* waveTable;
    float zoneGain;
    // The vector stacks' phase fractions of their last tick's note: a held note keeps its pitch
    // from tick to tick. They hold while kept.fractions is set.
    float fractionNote;
    float lastWave[4];
    int32_t previousOffset;
    // The steps by its slope that the morph weight has still to take, one per sample played
    // since they were last taken. The vector stacks leave them here while their samples do not
    // read the weight (a settled table: see KeptStackSetUp::weightRuns); whatever reads the
    // weight takes them first (settleMorphWeight), and whatever sets it anew drops them.
    int32_t morphSteps;
    // The phase steps of the first group's four stack voices (fractionsOf(0)).
    uint32_t fractions[4];
    // The voice's entry in its module's held groups (HeldGroups below): its group and lane hold
    // a copy of what its held one-tick calls read of the kept set-up while this word is the
    // entry's. Whatever changes what an entry copies (of the kept set-up, or the voice's zone
    // gain, previous targets and phase fractions) sets it to 0, no entry's (see the held groups
    // in CurveOscRender.cpp).
    uint32_t heldStamp;
    KeptStackSetUp kept;
    // Two words of the wave builder's.
    float lastX1;
    float lastX2;
    // What layouts of more than one group keep of the groups past the first (their phase steps,
    // fractionsOf(1) and (2), and the phases of the stack voices past the first four), then the
    // wave builder's words: after the kept set-up, so that the words a held call of one group
    // reads lie closer together.
    alignas(16) uint32_t moreFractions[2][4];
    uint32_t extraPhase[7];
    float lastPitch;
    float lastPosition;  // -2 forces the next build
    uint32_t masterPhase[4];
    uint32_t phaseB[4];
    float declick[4][4];
    float mode2Left[128];
    float mode2Right[128];
    float fxState[2][AM_SpectralFx::kStateWords];

    // The phase steps of group g (0..2) of the stacks' voices.
    uint32_t* fractionsOf(int32_t g) { return g == 0 ? fractions : moreFractions[g - 1]; }
    const uint32_t* fractionsOf(int32_t g) const { return g == 0 ? fractions : moreFractions[g - 1]; }
};

static_assert(sizeof(VoiceState) == 2176, "the modules after the oscillator keep their places in a voice's memory");

// What the AVX2 loads form's voice-group routine keeps of a group of up to four voices whose
// one-tick calls are held: the kept set-up's words, keys and scales the voices share, and per
// lane the voice, its entry's stamp (VoiceState::heldStamp), the inputs its held test compares
// and what its loop reads (the gains of its pan slots in the loop's lane order, its phase steps,
// its loop), all side by side, so that a held call of the group reads a few lines in place of
// the kept set-up of each voice. An entry is a copy of the voice's kept set-up, made when a held
// call of the voice plays; it is the voice's while the voice's stamp is the entry's (zero: none).
// Owned by the module, and read and written by the group routine alone: a group by the calls of
// the voices whose first lane's voice index is of its four.
struct alignas(64) HeldGroup {
    // What the lanes share: the kept words, row count, sample period, layout and ticks' word;
    // where the rows of the pan, volume, key, transpose, velocity and phase sources lie in a
    // lane's table (in floats; -1: none); the depths of the gain and tick terms.
    struct Shared {
        Cell words[28];
        int32_t rowCount;
        float samplePeriod;
        int32_t layout;
        int32_t oneTickWord;
        int32_t rowAt[6];
        float gainScale[2];
        float tickScale[4];
    };
    // A lane's entry: its voice and stamp, the inputs its held test compares (table, last
    // offset, fractions' note, the pan and volume terms, the key, transpose, velocity and phase
    // terms) and what its loop reads (the loop, the weight's steps it leaves to the voice, the
    // gains of the pan slots, the phase steps).
    struct Lane {
        const VoiceState* voice;
        const float* table;
        void (*loop)();
        uint32_t stamp;
        int32_t offset;
        float note;
        int32_t weightRuns;
        float gainTerms[2];
        float tickTerms[4];
        float gainL[4];
        float gainR[4];
        uint32_t fractions[4];
    };
    Shared shared;
    Lane lane[4];
    // The last stamp the group handed out, a multiple of HeldGroups::kGroups (the group's
    // index in its low bits makes the stamp).
    uint32_t serial;
};
static_assert(sizeof(HeldGroup::Shared) % 16 == 0 && sizeof(HeldGroup::Lane) % 16 == 0 &&
              offsetof(HeldGroup::Lane, tickTerms) % 16 == 0);
struct HeldGroups {
    static constexpr int32_t kGroups = 8;
    HeldGroup group[kGroups];
};
static_assert(sizeof(HeldGroup) == 640);

// Makes the next vector stack call work its set-up out anew (and its phase fractions).
void forgetKeptSetUp(VoiceState& voice);

// The morph weight with its outstanding steps taken: the slope added once per step, in order,
// as the sample loops add it.
inline float settledMorphWeight(const VoiceState& voice) {
    float w = voice.morphWeight;
    const float s = voice.morphSlope;
    for (int32_t i = 0; i < voice.morphSteps; ++i)
        w += s;
    return w;
}
inline void settleMorphWeight(VoiceState& voice) {
    if (voice.morphSteps != 0) {
        voice.morphWeight = settledMorphWeight(voice);
        voice.morphSteps = 0;
    }
}

}  // namespace AM_Osc
