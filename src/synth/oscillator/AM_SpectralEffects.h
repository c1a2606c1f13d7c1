#pragma once
// The oscillator's spectral effects: 27 operations that reshape a single-cycle wave either in its
// spectrum (C real parts, S imaginary parts of bins 0..1023 of the 2048-point split layout) or in
// time (T, 2048 samples), each with the change threshold that decides how far its amount may move
// before a voice rebuilds its wave.
//
// Threads: any thread; an effect touches only the buffers and state words it is given, and
// Turbulence the generator words of the engine it is given (atomic words, so concurrent voices
// only change its sequence).
#include <cstdint>

#include "engine/voices/AM_InstanceRandom.h"

namespace AM_SpectralFx {

inline constexpr int32_t kSize = 2048;
inline constexpr int32_t kBins = 1024;
inline constexpr int32_t kRowCount = 27;
inline constexpr int32_t kStateWords = 21;
// The row that draws from the engine's Turbulence generator.
inline constexpr int32_t kTurbulence = 8;

enum class Domain : uint8_t { kNone, kSpectrum, kTime };

// S, C: the spectrum halves; N: the band limit 1..1023; x: the amount -1..1; T: the time buffer;
// b: the factor that brings T to unit scale; state: the slot's 21 state words of the voice.
// Time effects use C (2048 contiguous floats, C then S) as scratch; Expander uses T.
using Operation = void (*)(float* S, float* C, int32_t N, float x, float* T, float b, float* state);

struct Row {
    const char* name;
    Domain domain;
    float threshold;
    Operation operation;  // null for row 0
};

// Row 0 ("none") for any index outside 0..26.
const Row& row(int32_t index);

// Runs a row's operation with the amount made finite and clamped to -1..1 and the band limit to
// 1..1023. C and S must be the two halves of one contiguous 2048-float block.
// Turbulence draws from random's Turbulence words.
void apply(int32_t index, float* S, float* C, int32_t N, float x, float* T, float b, float* state,
           AM_InstanceRandom& random);

// W[i] = sqrt(2) sin(2 pi i / 2048).
const float* sineTable();


}  // namespace AM_SpectralFx
