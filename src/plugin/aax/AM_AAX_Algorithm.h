#pragma once
// The real-time side of the AAX adapter: the algorithm context the host fills for each instance
// (one pointer per field, the field index being the pointer's position) and the mono and stereo
// process procedures, which pass MIDI to the engine, fill its per-block record from the host
// transport and render (or pass the input through, delayed by the latency, while bypassed).
// Host's audio thread; they allocate nothing and take no lock.
#include <cstddef>
#include <cstdint>

#include "plugin/aax/sdk/AAX.h"
#include "plugin/aax/sdk/AAX_Host.h"

class AM_AudioMan;

struct AM_AAX_AlgorithmContext {
    int32_t* bypass = nullptr;              // 0: the master bypass, posted by GenerateCoefficients
    AAX_IMIDINode* midiIn = nullptr;        // 1
    AAX_IMIDINode* midiOut = nullptr;       // 2
    AAX_IMIDINode* transport = nullptr;     // 3
    AM_AudioMan** engine = nullptr;         // 4: private data, filled by ResetFieldData
    float* const* inputs = nullptr;         // 5
    float* const* outputs = nullptr;        // 6
    int32_t* bufferLength = nullptr;        // 7
    float* const* meters = nullptr;         // 8: declared, no values written
    int32_t* sideChain = nullptr;           // 9: side-chain channel in the input array, 0 for none
};

namespace AM_AAX_Field {
inline constexpr AAX_CFieldIndex kBypass = 0, kMidiIn = 1, kMidiOut = 2, kTransport = 3, kPrivateData = 4,
                                 kAudioIn = 5, kAudioOut = 6, kBufferLength = 7, kMeters = 8, kSideChain = 9;
}
static_assert(offsetof(AM_AAX_AlgorithmContext, engine) == AM_AAX_Field::kPrivateData * sizeof(void*));
static_assert(offsetof(AM_AAX_AlgorithmContext, sideChain) == AM_AAX_Field::kSideChain * sizeof(void*));

void AM_AAX_AlgorithmProcessMono(void* const inInstancesBegin[], const void* inInstancesEnd);
void AM_AAX_AlgorithmProcessStereo(void* const inInstancesBegin[], const void* inInstancesEnd);

// True on a thread while it runs an algorithm procedure.
bool AM_AAX_inAlgorithmCall();
