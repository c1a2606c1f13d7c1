// The two built-in presets: complete states that load without complaint, come back unchanged
// from a save, and carry the sounds' defining values; the author block of the default preset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "instrument/AM_OfflineRender.h"
#include "support/LogCapture.h"

namespace {

// Copies the engine's state text by its reported size and cuts it at the first NUL. Without a NUL,
// find gives npos and substr keeps the whole text.
std::string saved(VexaKT& engine) {
    int32_t size = 0;
    const char* text = engine.getStateInfo(&size, 0, nullptr);
    std::string s(text != nullptr ? text : "", static_cast<size_t>(size));
    return s.substr(0, s.find('\0'));  // the writer pads its text with NULs
}

// A missing parameter is reported here and then yields -12345, which no expectation in these tests
// equals, so the caller's comparison fails too and the engine is not asked for a negative index.
float value(AM_OfflineRender& offline, const char* module, const char* parameter) {
    const int32_t index = offline.parameterIndex(module, parameter);
    EXPECT_GE(index, 0) << module << ":" << parameter;
    return index >= 0 ? offline.engine().getParameterValue(index) : -12345.0f;
}

struct Expect { const char* module; const char* parameter; float value; };

// Uses non-fatal checks, so one run lists every differing value, each labelled with the preset's
// name.
void expectValues(AM_OfflineRender& offline, std::initializer_list<Expect> values, const char* which) {
    for (const Expect& e : values)
        EXPECT_FLOAT_EQ(value(offline, e.module, e.parameter), e.value) << which << " " << e.module << ":" << e.parameter;
}

}  // namespace

TEST(InstrumentPresets, BothTextsHaveTheProductHeaderAndAllModuleSections) {
    const char* sections[] = {"main", "PCore", "LFOG", "VCC",    "ENV1",   "ENV2",   "LFO1", "LFO2", "OSC1",
                              "OSC2", "Noise1", "VCF1", "VCA1", "GridFX", "ModFX1", "Delay1", "Rev1", "VMas"};
    for (int which : {0, 1}) {
        const std::string text(VexaKT::builtInPreset(which));
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix check. The 18 in the header equals the number of names in sections.
        EXPECT_EQ(text.rfind("#AM=VexaKT\n#Vers=10001\n#Endian=little\n#nm=18\n", 0), 0u) << which;
        EXPECT_NE(text.find("#nv=3\n#mv=Gate\n#mv=Env1\n#mv=Env2\n"), std::string::npos) << which;
        size_t at = 0;
        for (const char* s : sections) {
            // Each search begins after the previous header, which makes this a check of order as
            // well as presence.
            const size_t found = text.find(std::string("\n#cm=") + s + "\n", at);
            // Must be fatal: after a miss, found + 1 would wrap to 0 and the next search would
            // start again from the top.
            ASSERT_NE(found, std::string::npos) << which << " " << s << " missing or out of order";
            // Steps over the leading newline only, so the newline ending this header can still
            // begin the next one.
            at = found + 1;
        }
        EXPECT_NE(text.find("\nRev=11820\n"), std::string::npos) << which;
        EXPECT_NE(text.find("\n$$$$"), std::string::npos) << which << " has its binary section";
    }
    // Only 0 and 1 name a preset; the next index gives an empty text.
    EXPECT_TRUE(VexaKT::builtInPreset(2).empty());
}

TEST(InstrumentPresets, EachLoadsCleanlyAndSavesBackTheSameState) {
    for (int which : {0, 1}) {
        AM_OfflineRender offline;
        // Created after the instance, so the lines checked below belong to the load.
        vexa_test::LogCapture log;
        if (which == 0)
            offline.engine().loadDefaultPreset(nullptr);
        else
            offline.engine().initPluginState();
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find("ALERT"), std::string::npos) << which << ": " << line;
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << which << ": " << line;
        }
        const std::string first = saved(offline.engine());
        // Saved, it differs from the built-in text only in the revision of the saving engine.
        std::string expected(VexaKT::builtInPreset(which));
        // The replaced piece is 11 characters: two newlines, "Rev=" and five digits. If the line
        // were absent, find would give npos and replace would throw.
        expected.replace(expected.find("\nRev=11820\n"), 11, "\nRev=12001\n");
        EXPECT_EQ(first, expected) << which;

        // Restores into a second instance, so a value lost in the save cannot be hidden by what
        // the first engine still holds.
        AM_OfflineRender other;
        ASSERT_TRUE(other.engine().setStateInfo(first.data(), static_cast<int32_t>(first.size()), 1));
        EXPECT_EQ(saved(other.engine()), first) << which;
    }
}

TEST(InstrumentPresets, TheSoundsCarryTheirDefiningValues) {
    // Holds for both presets. The named list keeps its backing array alive as long as itself, so
    // it can be passed twice.
    const std::initializer_list<Expect> shared = {{"VCC", "Voices", 2}, {"VCC", "Voicing", 1}, {"VCC", "PB", 2},
                                                  {"VCC", "PBD", 2}};
    AM_OfflineRender initial;
    initial.engine().loadDefaultPreset(nullptr);
    expectValues(initial, shared, "initial");
    expectValues(initial, {{"ENV1", "Atk", 0},   {"ENV1", "Dec", 50},   {"ENV1", "Sus", 80},   {"ENV1", "Rel", 15},
                           {"ENV2", "Atk", 0},   {"ENV2", "Dec", 50},   {"ENV2", "Sus", 80},   {"ENV2", "Rel", 15},
                           {"OSC1", "Vol", 100}, {"OSC2", "Vol", 0},    {"VCF1", "Typ", 6},    {"VCF1", "Cut", 150},
                           {"VCF1", "Res", 0},   {"ModFX1", "Mode", 2}, {"Rev1", "Mode", 0},   {"Rev1", "Wet", 30}},
                 "initial");

    AM_OfflineRender starting;
    starting.engine().initPluginState();
    expectValues(starting, shared, "starting");
    // Many of these differ from the initial sound, such as VCF1 Cut at 0 instead of 150, so
    // loading the wrong preset would show.
    expectValues(starting, {{"OSC1", "Vol", 100}, {"OSC2", "Vol", 100}, {"OSC1", "Poly", 2},  {"OSC2", "Poly", 2},
                            {"OSC1", "Dtun", -9.5f}, {"OSC2", "Dtun", 10}, {"ENV1", "Atk", 5}, {"ENV1", "Dec", 38},
                            {"ENV1", "Sus", 48},  {"ENV1", "Rel", 50},  {"ENV2", "Atk", 0},   {"ENV2", "Dec", 75},
                            {"ENV2", "Sus", 0},   {"ENV2", "Rel", 45},  {"VCF1", "Typ", 0},   {"VCF1", "Cut", 0},
                            {"VCF1", "Res", 12},  {"VCF1", "FM1", 94},  {"VCF1", "FM2", 60},  {"ModFX1", "Mode", 0},
                            {"Rev1", "Mode", 1},  {"Rev1", "Wet", 50}},
                 "starting");
}

TEST(InstrumentPresets, TheAuthorBlockPrecedesTheDefaultPresetAndCannotAddLines) {
    // A null author leaves the block out altogether, while an empty one still writes it with empty
    // quotes.
    EXPECT_EQ(VexaKT::defaultPresetText(nullptr), std::string(VexaKT::builtInPreset(0)));
    EXPECT_EQ(VexaKT::defaultPresetText(""), "\n/*@meta\nAuthor:\n''\n*/\n" + std::string(VexaKT::builtInPreset(0)));
    EXPECT_EQ(VexaKT::defaultPresetText("Ana Lee").rfind("\n/*@meta\nAuthor:\n'Ana Lee'\n*/\n#AM=VexaKT\n", 0), 0u);

    // An author that tries to close the block and write a filter line of its own.
    const char* hostile = "x'\n*/\n#cm=VCF1\nCut=3\n<? x ?>/* *\n/ <\t?";
    const std::string text = VexaKT::defaultPresetText(hostile);
    // The author text above does not contain "#AM=VexaKT", so the first match is the preset's own
    // header and block is all that precedes it.
    const std::string block = text.substr(0, text.find("#AM=VexaKT"));
    // First and last match coincide only if the comment end occurs once.
    EXPECT_EQ(block.find("*/"), block.rfind("*/")) << "one end of the comment: " << block;
    EXPECT_EQ(block.find("<?"), std::string::npos);
    // Five is what the block has by itself: the leading newline and one each after "@meta",
    // "Author:", the quoted name and the comment end. Any newline kept from the author would raise
    // the count.
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 5) << block;

    AM_OfflineRender offline;
    // Repeats the check through a real load: the filter must keep the default preset's 150 and 6,
    // not take the Cut=3 written in the author text.
    offline.engine().loadDefaultPreset(hostile);
    EXPECT_FLOAT_EQ(value(offline, "VCF1", "Cut"), 150.0f);
    EXPECT_FLOAT_EQ(value(offline, "VCF1", "Typ"), 6.0f);
}
