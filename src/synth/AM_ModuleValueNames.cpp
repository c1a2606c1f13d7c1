/*
 * Gives the enumerated parameters of the LFO, oscillator and noise modules their display names,
 * and defines the filter's constant vectors. A module picks a list by a parameter's short name
 * through forLfo, forOscillator or forNoise, and nameOf then turns a value into a position in it.
 * An unknown short name gives an empty list, for which nameOf returns null, so the two steps can
 * be chained without a check between them.
 */
#include "synth/AM_ModuleValueNames.h"

#include <cmath>

#include "engine/objects/AM_TempoDivision.h"

namespace AM_ModuleValueNames {

const List kLfoSync{AM_TempoDivision::kTimeAndDivisionNames, AM_TempoDivision::kTimeAndDivisionCount};
const List kLfoRestartGlobal{AM_TempoDivision::kBarCountNames, AM_TempoDivision::kBarCountCount};
const AM_ValueName kLfoRestartVoice[2] = {"free", "gate"};
const AM_ValueName kLfoWave[9] = {"sine",      "triangle",  "saw up",     "saw down", "sqr hi-lo",
                                  "sqr lo-hi", "rand hold", "rand glide", "user"};
const AM_ValueName kLfoSlew[3] = {"off", "fast", "slow"};
const AM_ValueName kLfoUserWave[2] = {"steps", "lines"};

const AM_ValueName kOscWave[4] = {"GeoMorph", "SpectroMorph", "GeoBlend", "SpectroBlend"};
// The order matters: a name's position is the parameter value less its minimum, so inserting or
// sorting entries would relabel existing values.
const AM_ValueName kSpectralEffects[29] = {
    "none",      "Fundamental", "Odd for Even", "Brilliance", "Filter",    "Bandworks", "Registerizer",
    "Scrambler", "Turbulence",  "Expander",     "Symmetry",   "Phase XFer", "Phase Root", "Trajector",
    "Ripples",   "Formanzilla", "Sync Mojo",    "Fractalz",   "Exophase",  "Scale",     "Scatter",
    "ChopLift",  "HyperComb",   "PhaseDist",    "Wrap",       "DX",        "Smear",     "Correlatrix",
    "Blur"};
const AM_ValueName kOscPoly[3] = {"single", "dual", "quad"};
const AM_ValueName kOscRenderer[2] = {"soft", "crisp"};

const AM_ValueName kNoiseType[4] = {"White", "Pink", "Digital", "Crackles"};

List forLfo(std::string_view shortName, bool globalLfo) {
    if (shortName == "Sync")
        return kLfoSync;
    if (shortName == "Trig")
        return globalLfo ? kLfoRestartGlobal : List(kLfoRestartVoice);
    if (shortName == "Wave")
        return kLfoWave;
    if (shortName == "Slew")
        return kLfoSlew;
    if (shortName == "UWv")
        return kLfoUserWave;
    return {};
}

List forOscillator(std::string_view shortName) {
    if (shortName == "Wave")
        return kOscWave;
    // Cut to the first 27 names, so Correlatrix and Blur, at positions 27 and 28, are not offered.
    if (shortName == "FX1Tp" || shortName == "FX2Tp")
        return List(kSpectralEffects, kSpectralEffectCount);
    if (shortName == "Poly")
        return kOscPoly;
    if (shortName == "Rend")
        return kOscRenderer;
    return {};
}

List forNoise(std::string_view shortName) {
    if (shortName == "Type")
        return kNoiseType;
    return {};
}

const char* nameOf(List names, int32_t value, int32_t minimum) {
    // Widened to 64 bits so that the subtraction can't overflow. With the sync list's minimum of
    // -3, value -3 gives position 0 and value 23 gives 26, the last of 27.
    const int64_t position = static_cast<int64_t>(value) - minimum;
    if (position < 0 || position >= static_cast<int64_t>(names.size()))
        return nullptr;
    return names[static_cast<size_t>(position)];
}

}  // namespace AM_ModuleValueNames

namespace AM_FilterConstants {
alignas(16) const float kHalf[4] = {0.5f, 0.5f, 0.5f, 0.5f};
alignas(16) const float kFour[4] = {4.0f, 4.0f, 4.0f, 4.0f};
// The curve is exactly 1 at x = 3 (108 / 108) and about 1.0002 at the limit 3.2825.
alignas(16) const float kSaturation[4] = {3.2825f, -3.2825f, 27.0f, 9.0f};
alignas(16) const float kExp2[4] = {12582912.0f, 0.69606566f, 0.22449434f, 0.079440236f};
alignas(16) const float kRounding[4] = {12582912.0f, 12582912.0f, 12582912.0f, 12582912.0f};
const float kInvLn2 = static_cast<float>(1.0 / std::log(2.0));
}  // namespace AM_FilterConstants
