#pragma once
// Value-name lists of the oscillator, LFO and noise modules' enumerated parameters, and the
// constant vectors that the multimode filter's routines read. Constant tables built when the
// library loads; readable from any thread.
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/objects/ParamInfo.h"

namespace AM_ModuleValueNames {

using List = std::span<const AM_ValueName>;

// LFO ("LfoG1", "Lfo1", "Lfo2").
extern const List kLfoSync;           // 27 names for -3..23, "0.1s" first
extern const List kLfoRestartGlobal;  // 33 names for 0..32: "off", "each bar", "2 bars" ..
extern const AM_ValueName kLfoRestartVoice[2];
extern const AM_ValueName kLfoWave[9];
extern const AM_ValueName kLfoSlew[3];
extern const AM_ValueName kLfoUserWave[2];

// Oscillator ("Oscillator1", "Oscillator2").
extern const AM_ValueName kOscWave[4];
// The spectral effects; the parameters reach the first kSpectralEffectCount of them.
inline constexpr int32_t kSpectralEffectCount = 27;
extern const AM_ValueName kSpectralEffects[29];
extern const AM_ValueName kOscPoly[3];      // one short of the parameter's range
extern const AM_ValueName kOscRenderer[2];  // one short of the parameter's range

// Noise.
extern const AM_ValueName kNoiseType[4];

// The list a module returns for a parameter, by the parameter's short name; empty for a
// parameter without names.
List forLfo(std::string_view shortName, bool globalLfo);
List forOscillator(std::string_view shortName);
List forNoise(std::string_view shortName);

// The name of a value (list position = value - minimum), or null when the list has no name for
// it: callers show the number instead.
const char* nameOf(List names, int32_t value, int32_t minimum);

}  // namespace AM_ModuleValueNames

// Four-lane constants of the filter routines, 16-byte aligned for vector loads.
namespace AM_FilterConstants {
alignas(16) extern const float kHalf[4];
alignas(16) extern const float kFour[4];
// Input limits and the constants of the saturation curve x (27 + x^2) / (27 + 9 x^2).
alignas(16) extern const float kSaturation[4];
// 1.5 * 2^23 and the coefficients of 2^f ~ 1 + f (c1 + f (c2 + c3 f)).
alignas(16) extern const float kExp2[4];
// Adding and subtracting 1.5 * 2^23 rounds a float to an integer.
alignas(16) extern const float kRounding[4];
// 1 / ln 2.
extern const float kInvLn2;
}  // namespace AM_FilterConstants
