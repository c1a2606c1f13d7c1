#pragma once
// The record through which a circuit runs one module (or one channel copy of it), and the
// signature of a module's process routine. Records live in the circuit's shared state; their
// fields are written by the audio thread that runs the circuit once the engine renders.
#include <cstdint>

class AM_AudioObject;
struct AM_HostInfo;
struct AM_ModuleRecord;

// A process routine: first tick, tick count (ticks of 16 frames of the current sub-block), the
// module's record and the per-block record.
using AM_ProcessCallback = void (*)(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                    AM_HostInfo* hostInfo);

struct AM_ModuleRecord {
    static constexpr int32_t kEnabled = 0x1;
    static constexpr float kFadeSeconds = 0.1854f;

    uint8_t* state = nullptr;        // the module's per-voice slice of this channel copy
    uint8_t* shared = nullptr;       // its shared slice, or a modulated copy while it runs
    AM_AudioObject* module = nullptr;
    AM_ProcessCallback callback = nullptr;
    uint8_t inputChannel = 0;
    uint8_t outputChannel = 0;
    uint8_t flagByte = 0;            // copied from the circuit's own record before every run
    uint8_t spare = 1;
    uint8_t modulationLane = 0;
    int32_t flags = 3;               // kEnabled: the module runs
    uint8_t fading = 0;              // an on/off crossfade is in progress
    float fadeTime = kFadeSeconds;   // seconds
    float fadeLevel = 0.0f;          // 0: the module's output (wet), 1: its input (dry)
    uint8_t fadeTarget = 0;          // 1: towards dry (switching off), 0: towards wet
    uint64_t fadeStamp = 0;          // the tick counter when the switch was made
};

// One voice of a voice-group call: the voice's copy of the module's record, and the voice's
// buses, modulation rows and running flags, laid out as AM_HostInfo's channelBuffers,
// modulationValues (rowCount rows) and rowFlags (null where the block has none).
struct AM_VoiceLane {
    AM_ModuleRecord* record = nullptr;
    float* buses = nullptr;
    float* rows = nullptr;
    int32_t rowCount = 0;
    int32_t* flags = nullptr;
};

// A module's routine for 1 to 4 voices of one call at once: the same first tick and tick count
// for all, and each lane rendered as the module's process routine renders that voice on its
// record, buses, rows and flags, with the ticks it was given (a group routine moves none). The
// per-block record gives the rest (the sample rate, the sources' block values).
using AM_VoiceGroupCallback = void (*)(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count,
                                       const AM_HostInfo* hostInfo);

// What a call of a voice module's process routine uses, for a voice circuit that runs the modules
// before its grouped one a module at a time over a group's voices (see
// AM_AudioObject::voiceCallUse). Bit c of a mask stands for bus c.
struct AM_VoiceCallUse {
    uint32_t reads = 0;   // the buses whose values over the call's frames the call may read
    uint32_t writes = 0;  // the buses the call may write (over the call's frames), and no other
    // The engine's random generators (AM_InstanceRandom) the call may draw from: bit 0 the
    // two-word sequence (next, reserve), bit 1 + w generator word w.
    uint32_t draws = 0;
    // Every call in the block changes nothing and draws nothing (see AM_AudioObject::voiceCallUse).
    bool idle = false;
    // The answer but idle follows from the routine and the record's fields alone, so it holds
    // for every later block while they stay as they are: a circuit may keep it (idle false).
    bool fixed = false;
};
