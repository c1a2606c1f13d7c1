#pragma once
// The voice mixer's DSP: pan law, volume and VCA, the two send paths, the attack smoothing and
// the fade of a stolen voice, over one voice's state and the mixer's shared settings. Plain data
// and free functions with no allocation; called on the thread that renders the voice.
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

// One voice of the mixer.
struct VoiceMixerState {
    int32_t reset = 0;  // the next render starts without smoothing history
    float leftToLeft = 0.0f;
    float rightToRight = 0.0f;
    float leftToRight = 0.0f;
    float rightToLeft = 0.0f;
    float vcaGain = 0.0f;
    float send1Level = 0.0f;
    float send2Level = 0.0f;
    int32_t fadeCountdown = 0;  // ticks
    float fadeGain = 0.0f;
    // The pan position and volume the four coefficients above were worked out from, when
    // coefficientsKept is 1: a render whose pan and volume are these words takes the coefficients
    // as they are. 0 after a reset, a gate on and prepare, so the next render works them out.
    int32_t coefficientsKept = 0;
    float keptPan = 0.0f;
    float keptVolume = 0.0f;
};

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
// Forgets the kept coefficients: the next render works them out from the pan law.
inline void forgetKept(VoiceMixerState& voice) { voice.coefficientsKept = 0; }

// One call over ticks firstTick .. firstTick + tickCount - 1 of the sub-block. Returns true when
// the voice has become silent (the voice circuit may free it).
bool render(VoiceMixerState& voice, const VoiceMixerSharedState& shared, const AM_VoiceMixerIO& io, int32_t firstTick,
            int32_t tickCount, Kernel kernel = Kernel::kPlain);
// render with its form fixed (the module's routines).
template <Kernel kKernel>
bool renderForm(VoiceMixerState& voice, const VoiceMixerSharedState& shared, const AM_VoiceMixerIO& io,
                int32_t firstTick, int32_t tickCount);

}  // namespace AM_VoiceMixerCore
