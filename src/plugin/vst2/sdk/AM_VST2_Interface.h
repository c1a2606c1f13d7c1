#pragma once
// The binary interface between a VST 2.4 host and a plug-in on 64-bit Linux: the effect record
// the plug-in hands out, the host callback, the operation codes both sides use and the records
// they exchange (events, time information, pin properties, speaker arrangements, editor
// rectangle). Written from the interface's published layout; every record is checked against
// the sizes and offsets hosts expect. Plain data only: no behaviour lives here.
#include <cstddef>
#include <cstdint>

struct AEffect;

// The host's callback and the plug-in's entries. The default calling convention of the platform
// (no decoration on Linux).
using AM_VST2_HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                          void* ptr, float opt);
using AM_VST2_DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                            void* ptr, float opt);
using AM_VST2_ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using AM_VST2_ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
using AM_VST2_SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using AM_VST2_GetParameterProc = float (*)(AEffect* effect, int32_t index);

namespace AM_VST2 {

// 'VstP': the first word of every effect record.
inline constexpr int32_t kEffectMagic = 0x56737450;
// The interface version a 2.4 plug-in answers.
inline constexpr int32_t kInterfaceVersion = 2400;

// Effect flags.
inline constexpr int32_t effFlagsHasEditor = 1 << 0;
inline constexpr int32_t effFlagsCanReplacing = 1 << 4;
inline constexpr int32_t effFlagsProgramChunks = 1 << 5;
inline constexpr int32_t effFlagsIsSynth = 1 << 8;
inline constexpr int32_t effFlagsNoSoundInStop = 1 << 9;
inline constexpr int32_t effFlagsCanDoubleReplacing = 1 << 12;

// What the host asks of the effect through its dispatcher.
enum EffectOp : int32_t {
    kOpen = 0,
    kClose = 1,
    kSetProgram = 2,
    kGetProgram = 3,
    kSetProgramName = 4,
    kGetProgramName = 5,
    kGetParamLabel = 6,
    kGetParamDisplay = 7,
    kGetParamName = 8,
    kSetSampleRate = 10,
    kSetBlockSize = 11,
    kMainsChanged = 12,
    kEditGetRect = 13,
    kEditOpen = 14,
    kEditClose = 15,
    kEditIdle = 19,
    kGetChunk = 23,
    kSetChunk = 24,
    kProcessEvents = 25,
    kCanBeAutomated = 26,
    kString2Parameter = 27,
    kGetProgramNameIndexed = 29,
    kGetInputProperties = 33,
    kGetOutputProperties = 34,
    kGetPlugCategory = 35,
    kSetSpeakerArrangement = 42,
    kSetBypass = 44,
    kGetEffectName = 45,
    kGetVendorString = 47,
    kGetProductString = 48,
    kGetVendorVersion = 49,
    kVendorSpecific = 50,
    kCanDo = 51,
    kGetTailSize = 52,
    kIdle = 53,
    kGetParameterProperties = 56,
    kGetVstVersion = 58,
    kEditKeyDown = 59,
    kEditKeyUp = 60,
    kSetEditKnobMode = 61,
    kGetMidiProgramName = 62,
    kGetCurrentMidiProgram = 63,
    kGetMidiProgramCategory = 64,
    kHasMidiProgramsChanged = 65,
    kGetMidiKeyName = 66,
    kBeginSetProgram = 67,
    kEndSetProgram = 68,
    kGetSpeakerArrangement = 69,
    kShellGetNextPlugin = 70,
    kStartProcess = 71,
    kStopProcess = 72,
    kSetTotalSampleToProcess = 73,
    kSetPanLaw = 74,
    kBeginLoadBank = 75,
    kBeginLoadProgram = 76,
    kSetProcessPrecision = 77,
    kGetNumMidiInputChannels = 78,
    kGetNumMidiOutputChannels = 79,
};

// What the effect asks of the host through its callback.
enum HostOp : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// The host's answers to audioMasterGetCurrentProcessLevel.
enum ProcessLevel : int32_t {
    kProcessLevelUnknown = 0,
    kProcessLevelUser = 1,
    kProcessLevelRealtime = 2,
    kProcessLevelPrefetch = 3,
    kProcessLevelOffline = 4,
};

// Plug-in categories (effGetPlugCategory).
inline constexpr int32_t kPlugCategEffect = 1;
inline constexpr int32_t kPlugCategSynth = 2;

// Event types.
inline constexpr int32_t kVstMidiType = 1;
inline constexpr int32_t kVstSysExType = 6;

// Time-information flags, both the request filter and the validity of the answer.
inline constexpr int32_t kVstTransportChanged = 1;
inline constexpr int32_t kVstTransportPlaying = 1 << 1;
inline constexpr int32_t kVstTransportCycleActive = 1 << 2;
inline constexpr int32_t kVstTransportRecording = 1 << 3;
inline constexpr int32_t kVstNanosValid = 1 << 8;
inline constexpr int32_t kVstPpqPosValid = 1 << 9;
inline constexpr int32_t kVstTempoValid = 1 << 10;
inline constexpr int32_t kVstBarsValid = 1 << 11;
inline constexpr int32_t kVstCyclePosValid = 1 << 12;
inline constexpr int32_t kVstTimeSigValid = 1 << 13;
inline constexpr int32_t kVstSmpteValid = 1 << 14;
inline constexpr int32_t kVstClockValid = 1 << 15;

// Pin-property flags.
inline constexpr int32_t kVstPinIsActive = 1;
inline constexpr int32_t kVstPinIsStereo = 2;
inline constexpr int32_t kVstPinUseSpeaker = 4;

// Speaker-arrangement types.
enum SpeakerArrangementType : int32_t {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
    kSpeakerArr30Music = 7,
    kSpeakerArr40Music = 11,
    kSpeakerArr50 = 14,
    kSpeakerArr51 = 15,
    kSpeakerArr70Music = 21,
    kSpeakerArr71Music = 23,
    kSpeakerArr81Music = 27,
    kSpeakerArr102 = 28,
};

// Text sizes the interface promises (terminator included where a host allocates exactly this).
inline constexpr size_t kMaxProgramNameLength = 24;
inline constexpr size_t kMaxParameterTextLength = 8;
inline constexpr size_t kMaxVendorTextLength = 64;
inline constexpr size_t kMaxProductTextLength = 64;
inline constexpr size_t kMaxEffectNameLength = 32;
inline constexpr size_t kMaxLabelLength = 64;
inline constexpr size_t kMaxShortLabelLength = 8;

}  // namespace AM_VST2

// The effect record the host holds for one instance.
struct AEffect {
    int32_t magic;
    AM_VST2_DispatcherProc dispatcher;
    AM_VST2_ProcessProc process;  // the accumulating form of old hosts
    AM_VST2_SetParameterProc setParameter;
    AM_VST2_GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;  // the plug-in's own object
    void* user;    // the host's
    int32_t uniqueID;
    int32_t version;
    AM_VST2_ProcessProc processReplacing;
    AM_VST2_ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// One event of a block; the type says which record it really is.
struct VstEvent {
    int32_t type;
    int32_t byteSize;  // of the record after these two words
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

struct VstMidiEvent {
    int32_t type;  // kVstMidiType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// The events of one block: numEvents pointers follow the header (the array is longer than 2).
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};

struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;        // song position in quarters
    double tempo;         // beats per minute
    double barStartPos;   // the current bar's start in quarters
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

// A header of two words and numChannels speaker records; blocks are sized for their channels.
struct VstSpeakerArrangement {
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

// A key the host passes to the editor (effEditKeyDown, effEditKeyUp): the character in the
// index, the virtual key in the value, the modifier bits in the float argument.
struct VstKeyCode {
    int32_t character;
    unsigned char virt;
    unsigned char modifier;
};

namespace AM_VST2 {
// Virtual keys (VstKeyCode::virt); 0 is a plain character.
enum VirtualKey : unsigned char {
    VKEY_BACK = 1, VKEY_TAB = 2, VKEY_RETURN = 4, VKEY_ESCAPE = 6, VKEY_SPACE = 7, VKEY_END = 9, VKEY_HOME = 10,
    VKEY_LEFT = 11, VKEY_UP = 12, VKEY_RIGHT = 13, VKEY_DOWN = 14, VKEY_ENTER = 19, VKEY_DELETE = 22, VKEY_F1 = 40,
    VKEY_F2 = 41, VKEY_F3 = 42, VKEY_F4 = 43, VKEY_F5 = 44, VKEY_EQUALS = 57
};
}  // namespace AM_VST2

struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

static_assert(sizeof(void*) == 8, "the layouts below are those of 64-bit hosts");
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(sizeof(AEffect) == 192);
static_assert(sizeof(VstEvent) == 32 && sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84 && sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstPinProperties, shortLabel) == 72 && sizeof(VstPinProperties) == 128);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstKeyCode) == 8);
