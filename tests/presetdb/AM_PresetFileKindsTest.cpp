/*
 * Checks how preset paths, extensions and format codes map onto each other, using names alone, so
 * no file or library is needed. One test puts each path through four questions: known extension,
 * format code, AppleDouble prefix and h2p preset. The other turns codes back into extensions and
 * sends the recognised ones round again.
 */
#include "presetdb/AM_PresetFileKinds.h"

#include <gtest/gtest.h>

#include <string>

using namespace AM_Presets;

TEST(PresetFileKinds, NamesGiveTheirKindAndTheirTests)
{
    struct Case { std::string path; bool presetExtension; int format; bool notAppleDouble; bool h2p; };
    // Matching is case-sensitive, so "Bass.H2P" is unknown. A known extension can still have code
    // 0, as .nksf does, and a bare "tfx" has a code without counting as a preset extension.
    const Case cases[] = {
        {"Bass.h2p", true, 1, true, true},
        {"Bass.H2P", false, 0, true, false},
        {"Pad.nksf", true, 0, true, false},
        {"Pad.nksfx", true, 0, true, false},
        {"Keys.aupreset", true, 3, true, false},
        {"Lead.fxp", true, 4, true, false},
        {"Lead.vstpreset", true, 5, true, false},
        {"Pluck.tfx", true, 7, true, false},
        {"Bass.tun", false, 0, true, false},
        {"factory/Bass.h2p.bak", false, 0, true, false},
        {"Presets/._Bass.h2p", true, 1, false, false},
        {"Bass._h2p", false, 0, true, false},
        {"a._b.h2p", true, 1, true, true},
        {"Presets/Bass.d/README", false, 0, true, false},
        {"tfx", false, 7, true, false},    // a bare extension
        {".tfx", true, 7, true, false},
        {"fxp", false, 4, true, false},
        {".h2p", true, 1, true, true},
        {"Bass.", false, 0, true, false},
        {"..", false, 0, true, false},
        {"", false, 0, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPresetExtension(c.path), c.presetExtension) << c.path;
        EXPECT_EQ(formatOfPath(c.path), c.format) << c.path;
        EXPECT_EQ(isNotAppleDoubleFile(c.path), c.notAppleDouble) << c.path;
        EXPECT_EQ(isH2pPresetFile(c.path), c.h2p) << c.path;
    }
}

TEST(PresetFileKinds, EveryCodeHasItsExtensionAndTheListedOnesRoundTrip)
{
    const char* expected[] = {"", ".h2p", ".nksf", ".aupreset", ".fxp", ".vstpreset", ".nksfx", ".tfx", ""};
    for (int code = 0; code <= 8; ++code)
        EXPECT_STREQ(extensionOfFormat(code), expected[code]) << code;
    EXPECT_STREQ(extensionOfFormat(-1), "");
    // Codes 2 and 6 are left out because .nksf and .nksfx paths answer 0.
    for (int code : {1, 3, 4, 5, 7})
        EXPECT_EQ(formatOfPath(std::string("Preset") + extensionOfFormat(code)), code);
}
