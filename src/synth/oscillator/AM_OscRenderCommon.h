#pragma once
// Pitch and modulation helpers shared by the oscillator's render routines: the tick's modulation
// value of a source, the note-to-frequency conversions (the cubic of the single-voice and sync
// routines, the segment table of the stacks), the 23-bit phase fraction of a frequency and the
// 23-bit phase offset. Pure functions; any thread.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/manager/AM_HostInfo.h"

namespace AM_OscRender {

inline constexpr uint32_t kPhaseMask = 0x7ffffffu;  // one cycle = 2^27
inline constexpr uint32_t kQuarterCycle = 0x2000000u;

// The row of a source in a table of rows (rowCount of them, 0: any number), or null for "none"
// and rows the table lacks.
inline const float* rowIn(const float* rows, int32_t rowCount, int32_t source) {
    if (rows == nullptr || source <= 0)
        return nullptr;
    if (rowCount > 0 && source >= rowCount)
        return nullptr;
    return rows + AM_HostInfo::kControlValuesPerRow * source;
}

// The fourth value of the tick of the source's row; 0 for "none" and rows the table lacks.
inline float modValueIn(const float* rows, int32_t rowCount, int32_t source, int32_t tick) {
    const float* row = rowIn(rows, rowCount, source);
    return row != nullptr ? row[4 * std::clamp(tick, 0, 3) + 3] : 0.0f;
}

// The same of the block's rows.
inline float modValue(const AM_HostInfo* info, int32_t source, int32_t tick) {
    return info != nullptr ? modValueIn(info->modulationValues, info->modulationRowCount, source, tick) : 0.0f;
}

// The row of a source, or null where modValue gives 0 at every tick: a call looks its rows up
// once and reads each tick's value (ticks 0..3) from it.
inline const float* modRow(const AM_HostInfo* info, int32_t source) {
    return info != nullptr ? rowIn(info->modulationValues, info->modulationRowCount, source) : nullptr;
}
inline float modAt(const float* row, int32_t tick) { return row != nullptr ? row[4 * tick + 3] : 0.0f; }

// 2^i for |i| <= 126, built in the exponent field (the pitch paths run per tick and voice).
inline float powerOfTwo(int32_t i) { return std::bit_cast<float>(static_cast<uint32_t>(i + 127) << 23); }

// 110 Hz * 2^((m - 69) / 12), with the cubic approximation of 2^g on the fraction; the integer
// part is y - 0.5 rounded to the nearest (ties to even, the processor's rounding).
inline float noteToHz(float m) {
    float y = (m - 69.0f) / 12.0f;
    y = std::isfinite(y) ? std::clamp(y, -30.0f, 30.0f) : 0.0f;
    const int32_t i = _mm_cvtss_si32(_mm_set_ss(y - 0.5f));
    const float g = y - static_cast<float>(i);
    const float p = ((0.079440236f * g + 0.22449434f) * g + 0.69606566f) * g + 1.0f;
    return 110.0f * p * powerOfTwo(i);
}

// The stacks' conversion: 16 segments of three quarters of a semitone per octave, a cubic in
// each, for notes 84..96 at octave factor 1.
inline constexpr float kSegments[16][4] = {
    {0.0108642578f, 0.234680176f, 11.337616f, 261.62558f},
    {0.0113677979f, 0.244995117f, 11.8395691f, 273.20874f},
    {0.0118408203f, 0.25592041f, 12.3637543f, 285.304718f},
    {0.0123748779f, 0.267211914f, 12.9111481f, 297.936249f},
    {0.0129547119f, 0.278991699f, 13.4827576f, 311.127014f},
    {0.0134735107f, 0.291503906f, 14.0796967f, 324.901764f},
    {0.0141143799f, 0.304321289f, 14.703064f, 339.286407f},
    {0.0147094727f, 0.317749023f, 15.3540192f, 354.307892f},
    {0.0153961182f, 0.331787109f, 16.0337982f, 369.994446f},
    {0.0160217285f, 0.346557617f, 16.7436829f, 386.375488f},
    {0.0167999268f, 0.361816406f, 17.4849854f, 403.481812f},
    {0.0174865723f, 0.378051758f, 18.2591095f, 421.345459f},
    {0.0182800293f, 0.39465332f, 19.0675201f, 440.000031f},
    {0.0191040039f, 0.412109375f, 19.9116974f, 459.480499f},
    {0.0199279785f, 0.430419922f, 20.7932587f, 479.823425f},
    {0.0208129883f, 0.449462891f, 21.7138672f, 501.067017f},
};

// Notes are held to the table's 16 octaves (0 up to just below 192); outside them the mantissa
// of m/192 + 1 would fold into a wrong octave.
inline float tableNoteToHz(float m) {
    m = std::isfinite(m) ? std::clamp(m, 0.0f, 191.99f) : 84.0f;
    const float y = m * (1.0f / 192.0f) + 1.0f;
    const uint32_t mantissa = std::bit_cast<uint32_t>(y) & 0x7fffffu;
    const int32_t octave = static_cast<int32_t>(mantissa >> 19);
    const float* c = kSegments[(mantissa >> 15) & 15u];
    const float u = static_cast<float>(mantissa & 0x7fffu) * (1.0f / 32768.0f);
    return (((c[0] * u + c[1]) * u + c[2]) * u + c[3]) * powerOfTwo(octave - 7);
}

// The 23-bit fraction of a cycle per sample.
inline uint32_t fractionOf(float hz, float samplePeriod) {
    const float x = hz * samplePeriod;
    if (!(x > 0.0f))
        return 0;
    return static_cast<uint32_t>(std::min(x, 0.99999994f) * 8388608.0f);
}

// The phase offset in 23-bit units, held to 0.001..0.999 of a cycle.
inline int32_t phaseOffset(float o) {
    o = std::isfinite(o) ? (std::fabs(o - 0.001f) + 1.0f - std::fabs(o - 0.999f)) / 2.0f : 0.5f;
    return static_cast<int32_t>(o * 8388608.0f);
}

// The interpolated, morphed table value at a 27-bit phase: pairs (value, difference).
inline float tableValue(const float* table, uint32_t phase, float morphWeight) {
    const uint32_t k = (phase >> 16) & 2047u;
    const float w = static_cast<float>((phase >> 10) & 63u) * (1.0f / 64.0f);
    const float* a = table + 2 * k;
    return (a[0] + w * (a[2] - a[0])) + morphWeight * (a[1] + w * (a[3] - a[1]));
}

}  // namespace AM_OscRender
