#pragma once
// Builds a voice's single-cycle wave: decides whether pitch, wave position or effect amounts moved
// enough, draws the source (point curve, curve as spectral envelope, table rows, rows as harmonic
// amplitudes, or the formant morph of two rows), runs the two spectral effects, records the
// full-band wave when asked, band-limits it to the voice's pitch, normalises it and stores it with
// the difference to the previous wave so that the render fades between them.
//
// Threads: one build runs on the thread rendering its voice. Each rendering voice has its own
// AM_OscWorkspace, so voices on different worker threads never share work buffers. A workspace
// remembers its last full build: a build whose inputs are the same bit for bit stores that wave
// again instead of transforming anew (held notes rebuild at control rate). A recorder is
// shared by the voices of one oscillator; its frame slot is taken without a lock.
#include <atomic>
#include <cstdint>

#include <kiss_fftr.h>

#include "synth/oscillator/AM_CurveOscState.h"

// Work buffers of one build (the time buffer and the split spectrum of the 2048-point real
// transform, with the formant morph's buffers) and its own transform plans. Building allocates;
// the transforms do not.
class AM_OscWorkspace {
public:
    static constexpr int32_t kSize = 2048;
    static constexpr int32_t kBins = 1024;

    AM_OscWorkspace();
    ~AM_OscWorkspace();
    AM_OscWorkspace(const AM_OscWorkspace&) = delete;
    AM_OscWorkspace& operator=(const AM_OscWorkspace&) = delete;

    bool valid() const { return forward_ != nullptr && inverse_ != nullptr; }
    // The processor's AVX2 (AM_Platform::cpuFeatures), taken when the workspace is made.
    bool avx2() const { return avx2_; }
    float* time() { return time_; }
    float* real() { return spectrum_; }           // C[0..1023]
    float* imag() { return spectrum_ + kBins; }   // S[0..1023] (S[0] holds the Nyquist bin)

    // Time buffer to spectrum and back in the corrected split layout (a round trip scales by 4096).
    void forward();
    void inverse();
    // Scaled transforms between given arrays: forward by 1/1024, inverse by 0.5 (identity pair).
    void forwardScaled(const float* in, float* out);
    void inverseScaled(const float* in, float* out);

    // The formant morph's buffers.
    float* bufferA() { return a_; }
    float* bufferB() { return b_; }
    float* shapes() { return shapes_; }  // 2 x 8 x 101

    // Everything the transforming part of a build reads, bit for bit: the derived source
    // position, band limit, effect types and amounts, normalisation, the effects' state words
    // before the build and the two frames (curve points or table rows) the source blends.
    struct BuildKey {
        int32_t wave, renderer, bandLimit, frame, effect1, effect2, pointCount;
        float fraction, amount1, amount2, normalise;
        float fxState[2][AM_SpectralFx::kStateWords];
        float frames[2 * 4 * AM_Osc::kMaxPoints];
    };
    // The last full build in this workspace: its key, the wave it stored and the effects' state
    // words it left. A build with the same key would compute the same wave again.
    struct LastBuild {
        bool valid = false;
        BuildKey key;
        float fxState[2][AM_SpectralFx::kStateWords];
        // fxState holds the words the key's were (the build left the effects' state as it was).
        bool fxSteady = false;
        float* wave = nullptr;  // kSize
        // The voice table that already holds this wave with zero differences (it was stored
        // again over itself), or null: storing it there once more would change nothing.
        const float* settledTable = nullptr;
    };
    LastBuild& lastBuild() { return last_; }
    // AM_WaveBuild::rebuildInterval, remembered for the last rate and resolution asked for.
    int32_t interval(float sampleRate, float prec);

private:
    void unpack(float* split) const;
    void pack(const float* split);

    bool avx2_ = false;
    kiss_fftr_cfg forward_ = nullptr;
    kiss_fftr_cfg inverse_ = nullptr;
    kiss_fft_cpx* bins_ = nullptr;
    float* time_ = nullptr;
    float* spectrum_ = nullptr;
    float* a_ = nullptr;
    float* b_ = nullptr;
    float* shapes_ = nullptr;
    LastBuild last_;
    bool intervalKnown_ = false;
    float intervalRate_ = 0.0f;
    float intervalPrec_ = 0.0f;
    int32_t interval_ = 0;
};

// The frame recording of one oscillator: a buffer of 256 waves of 2048 floats, the switch, the
// count of recorded frames and the `Recded` meter it mirrors.
struct AM_WaveRecorder {
    std::atomic<float*> buffer{nullptr};
    std::atomic<int32_t> on{0};
    std::atomic<int32_t> count{0};
    // Taken by the build that records; a build finding it taken skips recording, so no frame is
    // ever written by two voices at once.
    std::atomic_flag busy;
    float* meter = nullptr;
};

class AM_InstanceRandom;

struct AM_WaveBuildInput {
    const AM_Osc::SharedState* shared = nullptr;
    const AM_Osc::CurveData* curve = nullptr;
    const AM_Osc::WaveTableData* table = nullptr;
    float sampleRate = 44100.0f;
    // The tick's values of the sources that `WPSrc`, `FX1Sc` and `FX2Sc` select.
    float modPosition = 0.0f;
    float modFx1 = 0.0f;
    float modFx2 = 0.0f;
    // Compared with the voice's last pitch (a difference of 0.5 rebuilds).
    float pitch = 0.0f;
    // The 23-bit fraction of a cycle per sample; sets the band limit.
    uint32_t increment = 0;
    AM_WaveRecorder* recorder = nullptr;
    // The generators the Turbulence effect draws from (the process-wide set when null).
    AM_InstanceRandom* random = nullptr;
};

namespace AM_WaveBuild {

// The highest harmonic the increment allows, 1..1023 (1023 for a zero increment); 0 when even
// the fundamental lies above half the sample rate, where it could only sound as an alias.
int32_t bandLimit(uint32_t increment, int32_t renderer);
// Ticks between builds: sample rate / 2^(prec + 3), both as integers, plus 1.
int32_t rebuildInterval(float sampleRate, float prec);
// The wave position `WNum` + modulation, clamped to 1.000001..15.999.
float wavePosition(const AM_Osc::SharedState& shared, float modulation);

// Builds (or keeps) the voice's wave. True when a new wave was stored. A voice without a wave
// table or a workspace whose plans failed builds nothing.
bool build(AM_Osc::VoiceState& voice, const AM_WaveBuildInput& input, AM_OscWorkspace& work);

}  // namespace AM_WaveBuild
