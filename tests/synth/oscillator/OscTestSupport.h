#pragma once
// Shared pieces of the oscillator tests: a parameter block at the module's defaults, wave data
// fixtures and the harmonic magnitudes of a stored wave.
#include <cmath>
#include <cstring>
#include <vector>

#include "synth/dsp/AM_FFT.h"
#include "synth/oscillator/AM_CurveOscState.h"
#include "synth/oscillator/CurveOsc.h"

namespace osc_test {

// The module's defaults, with both effect slots off unless a test chooses them.
inline AM_Osc::SharedState defaultShared() {
    AM_Osc::SharedState s{};
    CurveOsc probe(nullptr, "OSC1: Oscillator1");
    for (int32_t i = 0; i < AM_Osc::kParameterCount; ++i) {
        const ParamInfo* info = probe.getParameterInfo(i);
        if (info->type == AM_ParamType::kStepped)
            s.cell[i].i = static_cast<int32_t>(info->defaultValue);
        else
            s.cell[i].f = info->defaultValue;
    }
    s.cell[AM_Osc::kFX1Tp].i = 0;
    s.cell[AM_Osc::kFX2Tp].i = 0;
    return s;
}

// Every frame: a saw-like curve through four points (the module's reset curve).
inline AM_Osc::CurveData sawCurve() {
    AM_Osc::CurveData c{};
    for (int f = 0; f < AM_Osc::kFrames; ++f) {
        const float pos[4] = {0.0f, 0.0f, 0.5f, 1.0f}, lvl[4] = {0.0f, -1.0f, 0.0f, 1.0f};
        for (int i = 0; i < 4; ++i) {
            c.position[f][i] = pos[i];
            c.level[f][i] = lvl[i];
        }
    }
    c.pointCount = 4;
    return c;
}

// Every row a full-scale square of 128 values (rich in harmonics).
inline AM_Osc::WaveTableData squareTable() {
    AM_Osc::WaveTableData t{};
    for (auto& row : t.row)
        for (int i = 0; i < AM_Osc::kRowLength; ++i)
            row[i] = i < 64 ? 1.0f : -1.0f;
    return t;
}

// A voice with its own wave table.
struct TestVoice {
    std::vector<float> table = std::vector<float>(AM_Osc::kTableFloats, 0.0f);
    AM_Osc::VoiceState state{};
    TestVoice() {
        state.waveTable = table.data();
        state.newNote = 1;
    }
    float value(int i) const { return table[static_cast<size_t>(2 * i)]; }
};

// Magnitudes of harmonics 0..1023 of the voice's current wave.
inline std::vector<float> harmonics(const TestVoice& v) {
    static AM_FFT fft;
    std::vector<float> t(2048), spec(2048);
    for (int i = 0; i < 2048; ++i)
        t[static_cast<size_t>(i)] = v.value(i);
    fft.forward(t.data(), spec.data());
    AM_FFT::magnitudeSpectrum(spec.data());
    spec.resize(1024);
    return spec;
}

// The 23-bit increment of a frequency.
inline uint32_t incrementOf(double hz, double rate) { return static_cast<uint32_t>(hz / rate * 8388608.0); }

}  // namespace osc_test
