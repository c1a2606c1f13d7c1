// The value-name lists of the oscillator, LFO and noise modules and the filter's constants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/AM_ModuleValueNames.h"

namespace names = AM_ModuleValueNames;

namespace {

std::vector<std::string> texts(names::List list) { return {list.begin(), list.end()}; }

TEST(ModuleValueNames, EachParameterGetsItsListByShortName) {
    // A null last means that only the size and the first entry are checked, as for "Sync" with its
    // 27 entries from "0.1s" on.
    struct Case { names::List list; size_t count; const char* first; const char* last; };
    const Case cases[] = {
        {names::forLfo("Sync", true), 27, "0.1s", nullptr},
        {names::forLfo("Trig", true), 33, "off", "32 bars"},
        {names::forLfo("Trig", false), 2, "free", "gate"},
        {names::forLfo("Wave", false), 9, "sine", "user"},
        {names::forLfo("Slew", false), 3, "off", "slow"},
        {names::forLfo("UWv", true), 2, "steps", "lines"},
        {names::forOscillator("Wave"), 4, "GeoMorph", "SpectroBlend"},
        {names::forOscillator("FX1Tp"), 27, "none", "Smear"},
        {names::forOscillator("FX2Tp"), 27, "none", "Smear"},
        {names::forOscillator("Poly"), 3, "single", "quad"},
        {names::forOscillator("Rend"), 2, "soft", "crisp"},
        {names::forNoise("Type"), 4, "White", "Crackles"},
    };
    for (const Case& c : cases) {
        // Asserted rather than expected, so that a list of the wrong size ends the test before
        // front() and back() read from it.
        ASSERT_EQ(c.list.size(), c.count) << c.first;
        EXPECT_STREQ(c.list.front(), c.first);
        if (c.last != nullptr) {
            EXPECT_STREQ(c.list.back(), c.last);
        }
    }
    // A short name without a list gives an empty one. "Wave" has a list for the LFO and the
    // oscillator but none for the noise module, so the lookup goes by module as well as by name.
    EXPECT_TRUE(names::forLfo("Rate", true).empty());
    EXPECT_TRUE(names::forOscillator("Pitch").empty());
    EXPECT_TRUE(names::forNoise("Wave").empty());
}

TEST(ModuleValueNames, ListsAreExact) {
    EXPECT_EQ(texts(names::kLfoWave), (std::vector<std::string>{"sine", "triangle", "saw up", "saw down", "sqr hi-lo",
                                                                 "sqr lo-hi", "rand hold", "rand glide", "user"}));
    EXPECT_EQ(texts(names::forLfo("Sync", true))[0], "0.1s");
    EXPECT_EQ(texts(names::forLfo("Sync", true))[1], "1s");
    EXPECT_EQ(texts(names::forLfo("Sync", true))[2], "10s");
    EXPECT_EQ(texts(names::forLfo("Trig", true))[2], "2 bars");
    // The table holds 29 effects while the lists of the two slots hold 27: "Smear" at index 26 is
    // their last entry, and the two names after it appear only here.
    const std::vector<std::string> effects(std::begin(names::kSpectralEffects), std::end(names::kSpectralEffects));
    EXPECT_EQ(effects, (std::vector<std::string>{
                           "none",      "Fundamental", "Odd for Even", "Brilliance", "Filter",    "Bandworks",
                           "Registerizer", "Scrambler", "Turbulence",   "Expander",   "Symmetry",  "Phase XFer",
                           "Phase Root", "Trajector",  "Ripples",      "Formanzilla", "Sync Mojo", "Fractalz",
                           "Exophase",  "Scale",       "Scatter",      "ChopLift",   "HyperComb", "PhaseDist",
                           "Wrap",      "DX",          "Smear",        "Correlatrix", "Blur"}));
    // The defaults of the two effect slots.
    EXPECT_STREQ(names::forOscillator("FX1Tp")[10], "Symmetry");
    EXPECT_STREQ(names::forOscillator("FX2Tp")[4], "Filter");
}

TEST(ModuleValueNames, AValueWithoutANameGivesNone) {
    // The entry looked up is value minus minimum. With a minimum of -3, the value -3 gives entry
    // 0, "0.1s", and -4 falls before the list. At the other end the three Poly names cover 0 to 2,
    // so 3 gives null, and an empty list gives null even for 0.
    struct Case { names::List list; int32_t value, minimum; const char* name; };
    const Case cases[] = {
        {names::forOscillator("Poly"), 2, 0, "quad"},  {names::forOscillator("Poly"), 3, 0, nullptr},
        {names::forOscillator("Rend"), 2, 0, nullptr}, {names::forLfo("Sync", true), -3, -3, "0.1s"},
        {names::forLfo("Sync", true), -4, -3, nullptr}, {names::forNoise("Type"), 3, 0, "Crackles"},
        {names::forOscillator("FX1Tp"), 27, 0, nullptr}, {{}, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = names::nameOf(c.list, c.value, c.minimum);
        if (c.name == nullptr) {
            EXPECT_EQ(got, nullptr) << c.value;
        } else {
            EXPECT_STREQ(got, c.name);
        }
    }
}

TEST(FilterConstants, VectorsHoldTheirLanesAndAreAligned) {
    namespace k = AM_FilterConstants;
    // Aligned SSE loads fault on an address that is not a multiple of 16.
    for (const float* v : {k::kHalf, k::kFour, k::kSaturation, k::kExp2, k::kRounding})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 16, 0u);
    EXPECT_EQ(k::kSaturation[0], 3.2825f);
    EXPECT_EQ(k::kSaturation[1], -3.2825f);
    EXPECT_EQ(k::kRounding[3], 12582912.0f);
    // Adding and subtracting the rounding constant rounds to the nearest integer.
    volatile float x = 2.6f;
    // Floats from 2^23 to 2^24 lie exactly 1 apart, and 12582912 is the middle of that range. The
    // sum 12582914.6 is therefore stored as 12582915, and the subtraction leaves 3. The volatile x
    // keeps the compiler from working this out beforehand.
    EXPECT_EQ((x + k::kRounding[0]) - k::kRounding[0], 3.0f);
    // The 2^x polynomial on the fractional part stays within a thousandth.
    for (float f = 0.0f; f < 1.0f; f += 0.125f) {
        // Evaluated from the innermost term outwards, with the constant term written as 1 so that
        // f = 0 gives exactly 1. Lanes 1 to 3 hold the coefficients of f, f squared and f cubed;
        // the loop tries eight values from 0 to 0.875.
        const float approx = 1.0f + f * (k::kExp2[1] + f * (k::kExp2[2] + f * k::kExp2[3]));
        EXPECT_NEAR(approx, std::exp2(f), 1e-3f) << f;
    }
    // Multiplying a natural logarithm by 1/ln 2 turns it into base 2: log2(8) = 3.
    EXPECT_FLOAT_EQ(k::kInvLn2 * std::log(8.0f), 3.0f);
}

}  // namespace
