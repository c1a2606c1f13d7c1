#pragma once
// The per-block record of one engine: what the host is doing in the current block (sample rate,
// transport, buffers) and where the engine's per-block tables live. The audio manager owns it,
// the plug-in adapters write the host-facing fields before each render, the render writes the
// per-block fields, and the modules read it through the pointer they are given. Written only by
// the thread that renders (the sample-rate fields also by the thread on which the host sets the
// rate); the voice workers read their own copies.
#include <bit>
#include <cstdint>

class AM_AudioObject;
class AM_MidiEventChain;
class AM_GateEventChain;

// One slot of the modulation matrix. The first five words are set through the parameter
// manager's matrix parameters; the rest belong to the engine.
struct AM_MatrixSlot {
    int32_t source = 0;       // modulation-source number, 0 for none
    int32_t target = -1;      // global parameter index, -1 for none
    float depth = 0.0f;
    int32_t viaSource = 0;    // 0 for none
    float viaDepth = 0.0f;    // percent
    float* targetAddress = nullptr;  // the target's value cell
    float scale = 1.0f;       // target range per unit of depth
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float savedValue = 0.0f;  // the target's value before the slot was applied
    float writtenValue = 0.0f;
    int32_t applied = 0;
};

struct AM_HostInfo {
    static constexpr int kMaxBusChannels = 16;
    static constexpr int kRowValueCount = 128;
    static constexpr int kBusFrames = 64;        // one sub-block
    static constexpr int kTickFrames = 16;
    static constexpr int kControlValuesPerRow = 16;  // one per 4 frames of a sub-block
    static constexpr float kUnwrittenRow = -5.0f;    // a section that no module wrote

    float sampleRate = 0.0f;
    float samplePeriod = 0.0f;
    float rateParam = 0.0f;
    float rateParamPerSample = 0.0f;
    double sampleRateD = 0.0;
    double samplePeriodD = 0.0;
    int32_t sampleRateInt = 0;

    // Transport and the swung step clock.
    double tempo = 0.0;                 // beats per minute
    double currentQuarter = 0.0;
    double lastQuarter = 0.0;
    double nextQuarter = 0.0;
    double blockQuarters = 0.0;
    int32_t swingDivision = 0;
    float swingAmount = 0.0f;           // percent
    double swingTempo = 0.0;
    double swingStep = 0.0;
    float swingGate = 0.0f;
    int32_t swingAnchorSet = 0;
    double swingAnchor = 0.0;
    double swingPhase = 0.0;
    double swingShapedPhase = 0.0;
    float QuartersPerBar = 0.0f;
    double UpBeatQuarter = 0.0;
    int32_t barEndsInBlock = 0;
    int32_t HostPlaying = 0;
    // Counts the host's transport starts: the effects' free-running modulation starts over with
    // each, so that a song plays and exports the same however long the instance ran before.
    uint32_t transportStarts = 0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    int32_t cycleActive = 0;

    // Ticks of 16 frames since the engine was built; advanced after each rendered sub-block,
    // constant while one renders.
    uint64_t tickCount = 0;
    int32_t ticksLeftInBlock = 0;
    uint8_t blockStart = 0;
    int32_t ticksInSubBlock = 0;
    int32_t productVersion = 0;

    float* outputs[kMaxBusChannels] = {};
    float* inputs[kMaxBusChannels] = {};
    float* sideChains[kMaxBusChannels] = {};
    // The audio buses of the engine: bus b at element 64 b, one sub-block each.
    float* channelBuffers = nullptr;
    // Buses of the same size for temporary use by the circuits (the dry copy of a bypass fade).
    float* scratchBuffers = nullptr;
    float* auxBuffers = nullptr;
    float* channelPositions = nullptr;
    // Modulation-source rows: row n at element 16 n, the control value of frames 4k..4k+3 of
    // the sub-block at 16 n + k.
    float* modulationValues = nullptr;
    // The current value of each modulation source, by source number.
    float rowValues[kRowValueCount] = {};
    // Modulation-source number -> modulator number.
    int32_t* sourceToModulator = nullptr;

    AM_AudioObject** objects = nullptr;
    AM_MidiEventChain* midiChainHead = nullptr;
    AM_GateEventChain* gateChainHead = nullptr;
    int32_t modulationRowCount = 0;
    int32_t workChannels = 0;
    int32_t objectCount = 0;
    // 1 + the number of modulation sources (sources are numbered from 1).
    int32_t modulatorCount = 0;
    // Running flag of each modulator, by modulator number.
    int32_t* rowFlags = nullptr;
    // Modulators in use and modulators always active: floats between 1 and 2 whose 23 mantissa
    // bits carry modulators 1-23 (bit n - 1) and 24-46 (bit n - 24).
    float activeModulators1 = 1.0f;
    float activeModulators2 = 1.0f;
    float alwaysActive1 = 1.0f;
    float alwaysActive2 = 1.0f;

    int32_t framesInBlock = 0;
    // 3 when SSE2 is usable, else 1: modules choose their render routines by it.
    int32_t processorLevel = 1;
    // The "#Vers" value last announced to the tree.
    int32_t patchVersion = 0;
    int32_t leadVoice = 0;
    int32_t currentVoice = 0;
    int32_t voiceKey = 0;
    int32_t voiceVelocity = 0;
    // Controller smoothing: 0 off, 1 light, 2 smooth.
    int32_t midiSmoothing = 0;

    // The modulation matrix. Circuit c applies the slots listed at slotLists + c * slotListStride
    // (slotListCounts[c] of them) and undoes them through its undo list; stride 0 means the
    // engine has no matrix.
    AM_MatrixSlot* matrixSlots = nullptr;
    int32_t matrixSlotCount = 0;
    int32_t* slotLists = nullptr;
    int32_t* slotListCounts = nullptr;
    int32_t* undoLists = nullptr;
    int32_t* undoListCounts = nullptr;
    int32_t slotListStride = 0;
    // Tables in the parameter manager's state: each source's first slot, each source's count,
    // the via table.
    int32_t* sourceFirstSlot = nullptr;
    int32_t* sourceSlotCount = nullptr;
    int32_t* viaTable = nullptr;
    // The parameter manager's value array.
    float* parameterValues = nullptr;

    // The meta-slot tables laid out behind the record by the audio manager.
    void* metaSlotTables = nullptr;

    int32_t channelLayout = 0;
    int32_t surroundOptions = 0;
    int32_t slice = 0;
};

// The modulator bits of an active-modulator word.
inline uint32_t AM_modulatorBits(float word) { return std::bit_cast<uint32_t>(word) & 0x7fffffu; }
// A word that carries the given bits (the exponent of 1.0 and the low 23 bits).
inline float AM_modulatorWord(uint32_t bits) { return std::bit_cast<float>(0x3f800000u | (bits & 0x7fffffu)); }
