// The text preset writer: the setting text's lines, the metadata comment, the complete state's
// layout with and without a binary section, and saving one selected module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/presets/AM_BinaryCodec.h"
#include "engine/presets/PresetInstrument.h"
#include "support/LogCapture.h"

using namespace presetrw_test;

namespace {

// Splits at line feeds and keeps empty lines. Text after the last line feed is dropped, so "a\nb"
// gives only "a", and an unterminated line never counts as a line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    return out;
}

// Compares whole lines, so tabs, trailing comments and number formats must match too.
bool hasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : linesOf(text))
        if (l == line)
            return true;
    return false;
}

// Reads four bytes, lowest first; the caller must make sure that at + 3 lies inside the vector.
// Widening to uint32_t before the shift keeps the top byte out of an int's sign bit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

}  // namespace

TEST(PresetWriter, HeaderAndSourceListsComeFirstInTheirOrder) {
    Instrument inst;
    const std::vector<std::string> lines = linesOf(inst.setting());
    const std::vector<std::string> expected = {"#AM=VexaKT", "#Vers=10001", "#Endian=little", "#nm=4", "#ms=none",
                                               "#ms=Env1",   "#ms=CtrlA",   "#ms=LFO 1",      "#nv=0",  "#cm=PCore"};
    // Must stop the test when there are too few lines, since the range taken next would run past
    // the end of the vector.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

TEST(PresetWriter, ParameterLinesFollowTheirTypes) {
    Instrument inst;
    inst.set(inst.osc1, kWave, 2);
    inst.set(inst.osc1, kOct, -2);
    // The float nearest to 12.345 lies slightly above it, about 12.3450003, so two decimals give
    // 12.35.
    inst.set(inst.osc1, kTune, 12.345f);
    inst.set(inst.osc1, kSrc, 3);
    // A reference parameter stores the index of its target as a float. The writer turns it back
    // into the module and parameter name, here OSC2:Tune.
    inst.set(inst.mods, 0, static_cast<float>(inst.at(inst.osc2, kTune)));
    inst.lock(inst.osc1, kHold);
    const std::string text = inst.setting();
    for (const char* line : {"#cm=OSC1", "Wave='Tri'", "Oct=-2", "Tune=12.35", "Src=3", "Curve=", "Hold=5.00",
                             "#lock=OSC1:Hold", "#cm=MODS", "Ref=OSC2:Tune", "X_1=0.00", "MT11=none:assigned"})
        if (std::string(line).back() == '=')
            EXPECT_NE(text.find(std::string("\n") + line), std::string::npos) << line;
        else
            EXPECT_TRUE(hasLine(text, line)) << line;
    // Meters and never-saved parameters have no line.
    EXPECT_FALSE(hasLine(text, "CPU=0.00"));
    // The leading line feed ties the search to a line's start, and leaving out the value catches
    // the parameter whatever it would be written as.
    EXPECT_EQ(text.find("\nSelMod="), std::string::npos);
    EXPECT_EQ(text.find("\nMetaA="), std::string::npos);
}

TEST(PresetWriter, NamedValuesBeyondTheNameListAreWrittenAsNumbers) {
    struct Case { float value; const char* line; };
    // The wave list has four names, for 0 to 3. So 3 is the last value written as a name and 4 the
    // first written as a number.
    for (const Case& c : {Case{0, "Wave='Saw'"}, Case{3, "Wave='Sine'"}, Case{4, "Wave=4"}, Case{5, "Wave=5"}}) {
        Instrument inst;
        inst.set(inst.osc1, kWave, c.value);
        EXPECT_TRUE(hasLine(inst.setting(), c.line)) << c.line;
    }
}

TEST(PresetWriter, ComplexParametersAreNumberedInTextOrder) {
    Instrument inst;
    const std::string text = inst.setting();
    // The parameter manager's own blocks come first, then each oscillator's two.
    const size_t osc1 = text.find("#cm=OSC1"), osc2 = text.find("#cm=OSC2");
    ASSERT_NE(osc1, std::string::npos);
    int first = -1, second = -1, third = -1;
    // Each search starts at its module's "#cm=" line, because earlier blocks can contain complex
    // parameters of their own.
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("Curve=", osc1), "Curve=%d", &first), 1);
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("Name=", osc1), "Name=%d", &second), 1);
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("Curve=", osc2), "Curve=%d", &third), 1);
    // The manager's blocks have already used the lowest numbers. With n for OSC1's Curve, its Name
    // gets n + 1 and OSC2's Curve n + 2.
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
}

TEST(PresetWriter, ExtendedFormatAddsCommentsToEveryLine) {
    Instrument inst;
    // The value 2 selects the extended format; it has to be set before setting() builds the text.
    inst.setFixed(AM_ParaMan::kPForm, 2);
    inst.set(inst.osc1, kWave, 1);
    const std::string text = inst.setting();
    EXPECT_NE(text.find("#Endian=little\n\n/*\n\n\tModulator Reference Table\n\n*/\n\n#nm=4\n"), std::string::npos);
    EXPECT_NE(text.find("\n/*\n\n\tOscillator 1\n\n*/\n\n#cm=OSC1\n"), std::string::npos);
    // The number of tabs is part of the match and does not follow the line's length: Wave='Square'
    // and Oct=0 both take four, while Tune=0.00 takes three.
    EXPECT_TRUE(hasLine(text, "Wave='Square'\t\t\t\t// Wave=Square"));
    EXPECT_TRUE(hasLine(text, "Oct=0\t\t\t\t// Oct"));
    EXPECT_TRUE(hasLine(text, "Tune=0.00\t\t\t// Tune"));
    EXPECT_NE(text.find("\t\t\t\t// binary data for Curve\n"), std::string::npos);
    EXPECT_TRUE(hasLine(text, "Ref=none:assigned\t// Ref"));
}

TEST(PresetWriter, MetadataTextsAreEscapedAndOnlyNonEmptyOnesWritten) {
    Instrument inst;
    EXPECT_EQ(inst.setting().find("/*@Meta"), std::string::npos) << "no metadata without texts";
    inst.setMeta(AM_ParaMan::kMetaB, "Factory");
    inst.setMeta(AM_ParaMan::kMetaD, "It's\ta \"pad\"\nwith \\ and */");
    inst.setMeta(AM_ParaMan::kMetaCat, "Pad: Warm'");
    const std::string text = inst.setting();
    EXPECT_EQ(text.rfind("/*@Meta\n\nBank:\n'Factory'\n\nDescription:\n'It\\'s\\ta \\\"pad\\\"\\nwith \\\\ and */'\n\n"
                         "Categories:\n'Pad: Warm\\''\n\n*/\n\n#AM=VexaKT\n",
                         0),
              0u)
        << text.substr(0, 200);
    EXPECT_EQ(text.find("Author:"), std::string::npos);
}

TEST(PresetWriter, FirstAuthorAndItsFileTravelWithThePreset) {
    Instrument inst;
    inst.setMeta(AM_ParaMan::kMetaA, "Ann");
    // Called for what it stores, not for its text: the first save copies the author into kMidiA.
    // Later saves leave that entry alone, and once the author differs, kMidiP receives the file
    // name.
    inst.setting();
    EXPECT_EQ(inst.meta(AM_ParaMan::kMidiA), "Ann");
    EXPECT_EQ(inst.meta(AM_ParaMan::kMidiP), "");
    inst.setMeta(AM_ParaMan::kMetaA, "Bob");
    inst.setting();
    EXPECT_EQ(inst.meta(AM_ParaMan::kMidiA), "Ann");
    EXPECT_EQ(inst.meta(AM_ParaMan::kMidiP), "initialize.h2p");
}

TEST(PresetWriter, CompressionLeavesOutInactiveModules) {
    Instrument inst;
    inst.vcf->active = false;
    // Being inactive is not enough to drop a module; it is still written until kPComp is set.
    EXPECT_NE(inst.setting().find("#cm=VCF1\nCut=50.00\n"), std::string::npos);
    inst.setFixed(AM_ParaMan::kPComp, 1);
    const std::string text = inst.setting();
    EXPECT_EQ(text.find("#cm=VCF1"), std::string::npos);
    EXPECT_EQ(text.find("Cut="), std::string::npos);
    EXPECT_NE(text.find("#cm=OSC2"), std::string::npos);
}

TEST(PresetWriter, ASelectedModuleIsSavedAloneUnderItsKindName) {
    Instrument inst;
    inst.setMeta(AM_ParaMan::kMetaA, "Ann");
    // The selection is the module's object index, held as a float like any parameter value. A
    // whole-instrument save would contain the metadata and the PCore block.
    inst.setFixed(AM_ParaMan::kSelMod, static_cast<float>(inst.osc2->getObjectIndex()));
    // Has to exist before setting() runs, or the line about the selected module would not be
    // recorded.
    vexa_test::LogCapture log;
    const std::string text = inst.setting();
    EXPECT_TRUE(log.has("ParaMan selectedModule: "));
    EXPECT_EQ(text.find("/*@Meta"), std::string::npos);
    EXPECT_NE(text.find("#cm=OSC\nWave='Saw'\n"), std::string::npos);
    EXPECT_EQ(text.find("#cm=OSC1"), std::string::npos);
    EXPECT_EQ(text.find("#cm=PCore"), std::string::npos);
    // Equal positions mean that the first Curve line is the one numbered 0. Numbering starts anew
    // for the single module, whereas in a full save OSC1's Curve comes after the manager's own
    // entries.
    EXPECT_EQ(text.find("Curve=0\nName=1\n"), text.find("Curve="));
}

TEST(PresetWriter, TheCompleteStateCarriesItsRecordsInTheEncodedSection) {
    Instrument inst;
    // Forty different bytes, so a shifted or shortened record shows up in the final comparison.
    // The last ones wrap: 39 * 7 = 273 is stored as 17.
    std::vector<uint8_t> curve(40);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = static_cast<uint8_t>(i * 7);
    inst.setBytes(inst.osc1, kCurve, curve);
    const std::string state = inst.state("#pgm=Init");
    ASSERT_EQ(state.rfind("#pgm=Init\n", 0), 0u);
    EXPECT_EQ(state.find("#pgm=Init\n#AM=VexaKT\n"), 0u);
    const size_t textEnd = state.find("\n\n// Section for ugly compressed binary Data\n// DON'T TOUCH THIS\n\n$$$$");
    ASSERT_NE(textEnd, std::string::npos);
    // The marker starts at the last byte of the padded text; the padding before it is line feeds.
    EXPECT_EQ((textEnd + 1) % 4, 0u);
    EXPECT_EQ(state.find('\0'), state.size() - 2) << "the NUL ends the text, one byte more is reported";
    EXPECT_EQ(state[state.size() - 3], '\n');

    int count = 0;
    // The decimal number after the "$$$$" is the size of the decoded records in bytes. It sizes
    // the buffer and is also the limit given to decode.
    ASSERT_EQ(std::sscanf(state.c_str() + state.find("$$$$"), "$$$$%d", &count), 1);
    EXPECT_EQ(count, inst.text->binaryByteCount());
    std::vector<uint8_t> records(static_cast<size_t>(count));
    ASSERT_TRUE(AM_BinaryCodec::decode(records.data(), std::string_view(state).substr(state.find("$$$$")),
                                       records.size()));
    // Walk to the first oscillator's curve: records in ordinal order, each "cbMA", size, min, default.
    int ordinal = -1;
    const size_t osc1 = state.find("#cm=OSC1");
    // The number in the Curve line is the record's position in the binary section, so it tells how
    // many records to skip.
    ASSERT_EQ(std::sscanf(state.c_str() + state.find("Curve=", osc1), "Curve=%d", &ordinal), 1);
    size_t at = 0;
    for (int k = 0; k < ordinal; ++k) {
        // Checking the tag at each step stops the walk as soon as a size is wrong, before
        // unrelated bytes are taken for the next size.
        ASSERT_EQ(std::string(records.begin() + static_cast<std::ptrdiff_t>(at), records.begin() + static_cast<std::ptrdiff_t>(at) + 4), "cbMA");
        // A record is a 16-byte head of four 4-byte fields, followed by its data. One with 40 data
        // bytes at offset 0 puts the next at 56.
        at += 16 + le32(records, at + 4);
    }
    EXPECT_EQ(std::string(records.begin() + static_cast<std::ptrdiff_t>(at), records.begin() + static_cast<std::ptrdiff_t>(at) + 4), "cbMA");
    EXPECT_EQ(le32(records, at + 4), 40u);
    EXPECT_EQ(le32(records, at + 8), 0u);
    EXPECT_EQ(std::vector<uint8_t>(records.begin() + static_cast<std::ptrdiff_t>(at) + 16, records.begin() + static_cast<std::ptrdiff_t>(at) + 56), curve);
}

TEST(PresetWriter, AStateWithoutComplexDataEndsWithNulPadding) {
    Instrument inst;
    // Hiding every complex parameter leaves nothing for a binary section. The flag is added with
    // |= so that the other flags stay as they are.
    for (int32_t i = 0; i < inst.pm().getNumAllParameters(); ++i)
        if (inst.pm().paramInfo(i)->kind() == AM_ParamType::kComplex)
            inst.pm().paramInfoForSetup(i)->flags |= AM_ParamFlag::kHidden;
    // The headers add 0, 7, 8, 9 and 10 bytes with their line feed, so every remainder modulo 4 is
    // met. The cast gives the list one element type.
    for (const char* header : {static_cast<const char*>(nullptr), "#pgm=A", "#pgm=AB", "#pgm=ABC", "#pgm=ABCD"}) {
        const std::string state = inst.state(header);
        const std::string setting = inst.setting();
        // Setting text, its NUL and the header line are rounded up to a multiple of 4. With a
        // setting of 100 characters, "#pgm=A" gives 100 + 1 + 7 = 108, and "#pgm=AB" gives 109,
        // padded to 112.
        const size_t expected = ((setting.size() + 1 + (header ? std::strlen(header) + 1 : 0)) + 3) / 4 * 4;
        EXPECT_EQ(state.size(), expected) << (header ? header : "no header");
        EXPECT_EQ(state.find("$$$$"), std::string::npos);
        // From the first NUL to the end there may be nothing but NULs.
        EXPECT_EQ(state.find_first_not_of('\0', state.find('\0')), std::string::npos);
    }
}

TEST(PresetWriter, WithoutCallbackNothingIsWritten) {
    Instrument inst;
    vexa_test::LogCapture log;
    // The missing callback must be noticed before any text is reported; the call returns normally
    // and leaves only the log line.
    inst.text->createSetting(nullptr, nullptr);
    EXPECT_TRUE(log.has("AM_ParaMan::createSetting: inParamReportProc is NULL!"));
}
