#pragma once
// The multimode filter's DSP: the per-filter and per-voice state records, the cutoff-pitch
// mapping and fast power of two shared by every routine, the silence handling, and the render
// kernels of the state-variable types, the sample-rate decimator and the pass-through. A kernel
// renders one call (1 to 4 ticks of 16 frames) of one voice from a stereo input pair into a
// stereo output pair; the module turns its circuit's records into these calls.
//
// Threads: a kernel touches only its voice's state and output, reads the shared state and the
// inputs, allocates nothing and takes no lock, so voices may render in parallel. The render
// thread is expected to flush denormals to zero.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "synth/dsp/AM_Polyphase.h"
#include "synth/filter/AM_FilterTypes.h"

// The filter's parameters as the DSP reads them, one 32-bit word each, written by the parameter
// manager without locks.
struct FilterSharedState {
    int32_t type = 0;
    float cutoff = 150.0f;     // semitones
    float resonance = 0.0f;    // percent
    float drive = 0.0f;        // percent
    float gain = 0.0f;         // decibels
    float depth1 = 0.0f;       // semitones per unit of source 1
    int32_t source1 = 0;       // modulation-source number, 0 for none
    float depth2 = 0.0f;
    int32_t source2 = 0;
    float keyFollow = 0.0f;    // percent
    int32_t keySource = 0;
    int32_t latchedKeySource = 0;
    int32_t spare = 0;
};
static_assert(sizeof(FilterSharedState) == 13 * 4);

// One voice's filter memory: a work area whose layout belongs to the routine in use (the
// oversampled signal first, for the routines that oversample), then the words every routine
// shares. All zero is a valid, silent state.
struct alignas(16) FilterVoiceState {
    static constexpr int32_t kWorkBytes = 4096;

    enum Silence : int32_t { kSounding = 0, kRingingOut = 1, kIdle = 2 };

    alignas(16) unsigned char work[kWorkBytes];
    float auxiliary;        // routine's own use (the decimator's hold phase)
    int32_t resetRequest;   // non-zero: clear the filter state at the next call that renders
    int32_t silence;        // Silence
    int32_t spare;

    template <class Layout>
    Layout& as() {
        static_assert(sizeof(Layout) <= kWorkBytes && alignof(Layout) <= 16);
        return *reinterpret_cast<Layout*>(work);
    }
    template <class Layout>
    const Layout& as() const {
        static_assert(sizeof(Layout) <= kWorkBytes && alignof(Layout) <= 16);
        return *reinterpret_cast<const Layout*>(work);
    }
};

// One render call of one voice. Rows point at the call's first control value (one value per 4
// frames, 4 per tick); a null row reads as 0.
struct AM_FilterCall {
    FilterVoiceState* voice = nullptr;
    const FilterSharedState* shared = nullptr;
    const float* inL = nullptr;
    const float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    bool sameBuses = false;      // output pair is the input pair
    int32_t ticks = 0;           // 1..4
    const float* keyRow = nullptr;
    const float* mod1Row = nullptr;
    const float* mod2Row = nullptr;
    float sampleRate = 48000.0f;
    int32_t level = 3;           // render level of the resamplers (3: SSE2)
};

namespace AM_FilterDSP {

inline constexpr int32_t kTickFrames = 16;
inline constexpr int32_t kMaxTicks = 4;
inline constexpr int32_t kMaxControlPoints = 4 * kMaxTicks;
inline constexpr float kSilenceThreshold = 0.00001f;

using Kernel = void (*)(const AM_FilterCall& call);

// 2^x by the cubic of the fractional part; exact powers of two at integer x within 3e-7.
float fastExp2(float x);
// 110 * 2^((pitch - 69) / 12) Hz through fastExp2.
float pitchToFrequency(float pitch);
// The unclamped pitch of every control point of the call: cutoff + 12 + (k + 1) * key follow *
// 0.64 plus the two modulation terms, k being the key source at the call's first control point.
void controlPitches(const AM_FilterCall& call, float* pitches);
// The pitches controlPitches gives at the last control point of each tick, bit for bit, tick t's
// in lane t (the last tick's in the lanes of a shorter call). Inline, for the routines that take
// only these: every voice's call asks for them.
// The same from the call's shared state, rows and tick count.
inline __m128 tickEndPitches(const FilterSharedState& s, const float* keyRow, const float* mod1Row, const float* mod2Row,
                             int32_t ticks) {
    const float k = keyRow != nullptr ? keyRow[0] : 0.0f;
    const __m128 base = _mm_set1_ps(s.cutoff + 12.0f + (k + 1.0f) * s.keyFollow * 0.64f);
    const int32_t last = 4 * ticks - 1;
    auto ends = [last](const float* row) {
        if (row == nullptr)
            return _mm_setzero_ps();
        if (last <= 3)
            return _mm_set1_ps(row[last]);
        return _mm_setr_ps(row[3], row[last < 7 ? last : 7], row[last < 11 ? last : 11], row[last]);
    };
    return _mm_add_ps(_mm_add_ps(base, _mm_mul_ps(_mm_set1_ps(s.depth1), ends(mod1Row))),
                      _mm_mul_ps(_mm_set1_ps(s.depth2), ends(mod2Row)));
}
inline __m128 tickEndPitches(const AM_FilterCall& call) {
    return tickEndPitches(*call.shared, call.keyRow, call.mod1Row, call.mod2Row, call.ticks);
}

// The decimator's hold period in oversampled frames for a pitch (clamped to 0..160).
float decimatorHoldPeriod(float pitch, float sampleRate);

// Sum of the magnitudes of the call's input samples (every frame of both channels), or a value
// at or above the silence threshold as soon as the sum reaches it.
float inputLevel(const AM_FilterCall& call);
// The same from the call's input pair and tick count.
float inputLevel(const float* inL, const float* inR, int32_t ticks);
// Silence handling before a routine renders: false when the call has been answered with
// silence (zeros on separate output buses, the buffers untouched on shared ones).
bool beginCall(const AM_FilterCall& call, float rungOutSum);
// beginCall once the input level is known.
bool beginCallAt(const AM_FilterCall& call, float input, float rungOutSum);
// beginCall for a routine whose rung-out sum costs more than a look at the input: rungOut() is
// asked only for a silent input.
template <class RungOut>
bool beginCallWith(const AM_FilterCall& call, RungOut rungOut) {
    const float input = inputLevel(call);
    if (!(input < kSilenceThreshold)) {
        call.voice->silence = FilterVoiceState::kSounding;
        return true;
    }
    return beginCallAt(call, input, rungOut());
}
void outputSilence(const AM_FilterCall& call);
// Blown-up signals. A sample that is not finite, or beyond kBlownUp (120 dB above full scale,
// far beyond any input or resonance peak of a voice), has no meaningful continuation: the
// saturators of some routines would pin their state at a rail instead of passing it on, the
// linear ones would take many seconds to ring down from it.
inline constexpr float kBlownUp = 1.0e6f;
// True when every sample of both channels is finite and within kBlownUp; frames is a multiple of
// 8 (calls are whole ticks).
bool signalInRange(const float* left, const float* right, int32_t frames);
// Restarts a voice from a cleared state and silences the call's output, with one log line a
// second at most.
void recoverVoice(const AM_FilterCall& call);
// A kernel's call as the module runs it, for every routine: a call that met a blown-up input or
// put one out ends with the voice recovered, so the next call starts clean.
inline void renderCall(Kernel kernel, const AM_FilterCall& call) {
    const int32_t frames = kTickFrames * call.ticks;
    // Read before the kernel runs: on a shared pair it overwrites its input.
    const bool inputInRange = signalInRange(call.inL, call.inR, frames);
    kernel(call);
    if (!inputInRange || !signalInRange(call.outL, call.outR, frames))
        recoverVoice(call);
}
// A kernel that checks its input and output as it reads and writes them, by signalInRange's
// rule: false when a sample of either was blown up. The module runs it without the two passes.
using CheckedKernel = bool (*)(const AM_FilterCall& call);
inline void renderCall(CheckedKernel kernel, const AM_FilterCall& call) {
    if (!kernel(call))
        recoverVoice(call);
}

// State-variable types at 4x (types 1, 6, 8 and 11), scalar and SSE2.
void allround(const AM_FilterCall& call);
void allroundSSE2(const AM_FilterCall& call);
void lowPass12(const AM_FilterCall& call);
void lowPass12SSE2(const AM_FilterCall& call);
void rezBand(const AM_FilterCall& call);
void rezBandSSE2(const AM_FilterCall& call);
void highPass12(const AM_FilterCall& call);
void highPass12SSE2(const AM_FilterCall& call);
// Legacy state-variable types at the sample rate (scalar at both levels).
void allroundLegacy(const AM_FilterCall& call);
void rezBandLegacy(const AM_FilterCall& call);
// Sample-and-hold at 4x; the call's level picks the resampler back end.
void decimate(const AM_FilterCall& call);
// Copies the input pair to the output pair.
void passThrough(const AM_FilterCall& call);

// The kernel of a built routine at a render level; unbuilt routines give their stand-in's.
Kernel kernelFor(AM_FilterTypes::Routine routine, int32_t renderLevel);

}  // namespace AM_FilterDSP
