// Parameter and modulation-source descriptors: names and units are cut to their fields with a
// warning, selectors must be integers, aliases match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::LogCapture;

TEST(ParamInfo, ConstructionFillsTheRecordAsTheParameterManagerExpects) {
    const ParamInfo p("Cutoff", "Filter Cutoff", AM_ParamType::kContinuous, -10.0f, 150.0f, 75.0f, "st");
    EXPECT_EQ(p.shortNameText(), "Cutoff");
    EXPECT_EQ(p.longNameText(), "Filter Cutoff");
    EXPECT_EQ(p.unitText(), "st");
    EXPECT_EQ(p.type, 1u);
    EXPECT_EQ(p.minValue, -10.0f);
    EXPECT_EQ(p.maxValue, 150.0f);
    EXPECT_EQ(p.defaultValue, 75.0f);
    // From here on the constructor was given no value, so these checks fix the defaults. -1 stands
    // for no owner and no link, whereas the indices start at 0.
    EXPECT_EQ(p.curve, 0.5f);
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.ownerIndex, -1);
    EXPECT_EQ(p.ParamID, 0);
    EXPECT_EQ(p.localIndex, 0);
    EXPECT_EQ(p.publishedIndex, 0);
    EXPECT_EQ(p.revision, 0);
    for (int32_t link : p.links)
        EXPECT_EQ(link, -1);
    EXPECT_EQ(p.aliasMarker, 0);
    // The bytes other code reads at fixed places: type at 136, flags at 156, owner at 160.
    uint8_t bytes[sizeof(ParamInfo)];
    std::memcpy(bytes, &p, sizeof(p));
    // The start values differ from the expected ones, so a copy that changed nothing could not
    // pass.
    uint32_t type = 0, flags = 7;
    int32_t owner = 0;
    std::memcpy(&type, bytes + 136, 4);
    std::memcpy(&flags, bytes + 156, 4);
    std::memcpy(&owner, bytes + 160, 4);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(owner, -1);
    // The short name begins at byte 4, and the view ends at its first NUL.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes + 4)), "Cutoff");
}

TEST(ParamInfo, NamesAndUnitAreCutToTheirFieldsWithAWarning) {
    const std::string long59(59, 'l'), long60(60, 'L'), long70(70, 'x');
    struct Case {
        std::string shortName, longName, unit;
        // These views point into literals or into the three strings above, which outlive the loop.
        std::string_view storedShort, storedLong, storedUnit;
        const char* warning;  // null: no warning
    };
    // The cases sit on both sides of each limit. A short name of 8 characters or a long name of 60
    // is kept whole and still warns; a unit of 15 is silent, and one of 16 loses its last
    // character.
    for (const Case& c : {
             Case{"Cutoff", long59, "Hz", "Cutoff", long59, "Hz", nullptr},
             Case{"Resonanc", "Res", "", "Resonanc", "Res", "", "Error! short name is too long!"},
             Case{"Resonance", "Res", "", "Resonanc", "Res", "", "Error! short name is too long!"},
             Case{"Res", long60, "", "Res", long60, "", "Error! long name is too long!"},
             Case{"Res", long70, "", "Res", std::string_view(long70).substr(0, 60), "", "Error! long name is too long!"},
             Case{"Res", "Res", "123456789012345", "Res", "Res", "123456789012345", nullptr},
             Case{"Res", "Res", "1234567890123456", "Res", "Res", "123456789012345", "Error! inUnitText is too long!"},
         }) {
        // Opened before the record is built, because the warning comes from the constructor, and
        // anew for each case, so an earlier warning cannot satisfy a later one.
        LogCapture log;
        const ParamInfo p(c.shortName.c_str(), c.longName.c_str(), 0, 0, 1, 0, c.unit.c_str());
        EXPECT_EQ(p.shortNameText(), c.storedShort) << c.shortName;
        EXPECT_EQ(p.longNameText(), c.storedLong) << c.longName.size();
        EXPECT_EQ(p.unitText(), c.storedUnit) << c.unit;
        // A long name of all 60 characters still reads as a terminated text.
        EXPECT_EQ(std::strlen(p.longName), c.storedLong.size());
        // A case without a warning needs an empty log, so any other message fails it too.
        if (c.warning != nullptr)
            EXPECT_TRUE(log.has(c.warning)) << c.warning;
        else
            EXPECT_EQ(log.text(), "");
    }
}

TEST(ParamInfo, RenamingClearsTheOldNames) {
    ParamInfo p("LongOne", "A rather long display name", 0, 0, 1, 0, "percent");
    p.setNames("Pan", "Pan");
    p.setUnit("");
    EXPECT_EQ(p.shortNameText(), "Pan");
    EXPECT_EQ(p.longNameText(), "Pan");
    EXPECT_EQ(p.unitText(), "");
    // "Pan" and its NUL take bytes 0 to 3, and byte 4 held the "O" of "LongOne". The text checks
    // above stop at the NUL and would miss it, but with the alias marker set, leftovers there
    // could be read as another name.
    EXPECT_EQ(p.shortName[4], 0) << "no rest of the old name behind the new one";
}

TEST(ParamInfo, ModulationSourceSelectorsMustBeIntegers) {
    struct Case { uint32_t type; uint32_t flags; bool fails; };
    // The type matters only when the selector flag is set, as the last case shows. The third case
    // adds another bit, so the flag has to be tested as a bit and not by comparing the whole
    // field.
    for (const Case& c : {Case{AM_ParamType::kStepped, AM_ParamFlag::kModSourceSelector, false},
                          Case{AM_ParamType::kContinuous, AM_ParamFlag::kModSourceSelector, true},
                          Case{AM_ParamType::kParamReference, AM_ParamFlag::kModSourceSelector | 0x4, true},
                          Case{AM_ParamType::kContinuous, AM_ParamFlag::kAutomatable, false}}) {
        LogCapture log;
        ParamInfo p("Src", "Source", c.type, 0, 17, 0, "");
        p.flags = c.flags;
        std::string thrown;
        // The assertion throws its text as a plain C string; an empty thrown afterwards means that
        // the copy succeeded.
        try {
            const ParamInfo copy = p.validatedCopy();
            EXPECT_EQ(std::memcmp(&copy, &p, sizeof(p)), 0) << "the copy is the whole record";
        } catch (const char* text) {
            thrown = text;
        }
        EXPECT_EQ(!thrown.empty(), c.fails) << "type " << c.type << " flags " << c.flags;
        if (c.fails) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(thrown.rfind("Assert failed at ", 0), 0u) << thrown;
            EXPECT_NE(thrown.find("\"ModSources must be integers!\""), std::string::npos) << thrown;
            EXPECT_TRUE(log.has(thrown));
        }
    }
}

// Parameter descriptors and module records read their 32-byte name areas the same way.
TEST(NameMatching, ParametersAndModulesMatchTheirNameOrAnyAlias) {
    struct Area {
        const char* what;
        std::string bytes;  // copied into the area, the rest stays NUL
        bool alias;
    };
    const Area plain{"plain", "Cutoff", false};
    // The length is given because the literal contains NULs: 6 + 1 + 4 + 1 = 12. Without it the
    // string would end after "Cutoff".
    const Area aliases{"aliases", std::string("Cutoff\0Freq\0", 12), true};
    // An empty first name ends the list at once, so the "Cutoff" behind it must not be found.
    const Area firstNul{"first NUL", std::string("\0Cutoff\0", 8), true};
    // All 32 bytes are used and no NUL ends the list, so matching has to stop at the end of the
    // area by itself.
    const Area full{"no double NUL", std::string(32, 'a'), true};
    const Area plainWithLaterNames{"plain, later names ignored", std::string("Amt\0Amount\0", 11), false};
    const std::string all32(32, 'a');

    struct Case {
        const Area* area;
        const char* name;
        bool matches;
    };
    // A match needs one whole stored name in the same case. A prefix, a longer name, an empty name
    // and null all fail.
    const Case cases[] = {
        {&plain, "Cutoff", true},       {&plain, "cutoff", false},   {&plain, "Cut", false},
        {&plain, "Cutoff2", false},     {&plain, "", false},         {&plain, nullptr, false},
        {&aliases, "Cutoff", true},     {&aliases, "Freq", true},    {&aliases, "Fre", false},
        {&aliases, "freq", false},      {&aliases, "", false},       {&aliases, "Cutoff\nFreq", false},
        {&firstNul, "Cutoff", false},   {&firstNul, "", false},
        {&full, all32.c_str(), true},   {&full, "a", false},
        {&plainWithLaterNames, "Amt", true}, {&plainWithLaterNames, "Amount", false},
    };
    for (const Case& c : cases) {
        ParamInfo p("x", "x", 1, 0, 1, 0, "");
        // The constructor has already stored "x" here, and the bytes behind the copied names must
        // be NUL for the alias list to end where the case says.
        std::memset(p.shortName, 0, sizeof(p.shortName));
        std::memcpy(p.shortName, c.area->bytes.data(), c.area->bytes.size());
        p.aliasMarker = c.area->alias ? 1 : 0;
        ModuleInfo m;
        // This area is not cleared first, so the expected results rely on a new ModuleInfo
        // starting out with NULs.
        std::memcpy(m.shortName, c.area->bytes.data(), c.area->bytes.size());
        m.marker = c.area->alias ? 1 : 0;
        const char* shown = c.name != nullptr ? c.name : "null";
        EXPECT_EQ(p.matchesName(c.name), c.matches) << c.area->what << " / " << shown;
        EXPECT_EQ(m.matchesName(c.name), c.matches) << c.area->what << " / " << shown;
    }
}

TEST(ModSourceName, KeepsItsNameInside24Bytes) {
    ModSourceName m;
    m.setName("LfoG1");
    EXPECT_STREQ(m.name, "LfoG1");
    // The temporary string is gone after this statement, so the check below also needs the name to
    // have been copied.
    m.setName(std::string(30, 'n').c_str());
    // 24 bytes leave room for 23 characters and the NUL, so 7 of the 30 are dropped.
    EXPECT_EQ(std::strlen(m.name), 23u);
    EXPECT_EQ(m.flags, 0u);
    EXPECT_EQ(m.count, 0);
}

}  // namespace
