/*
 * Feeds mapping text to the NKS parser and checks the three things it leaves behind: the number of
 * errors, the log, and the rows in the database. Most tests go through one helper that creates the
 * tables in memory, processes the text and keeps all three for inspection. A faulty line is
 * logged, counted and skipped while the lines after it are still handled, but a failing update of
 * the globals ends the run with an exception.
 */
#include "presetdb/AM_TagsNKSMapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presetdb/AM_TagsDatabase.h"
#include "support/TempFolder.h"
#include "TagsTestSupport.h"

using AM_Sqlite::Connection;
using tags_test::rows;
using Rows = std::vector<std::string>;

namespace {

// The connection and the log capture are members, so both are ready before the constructor body
// runs and the log holds everything the parser reports.
struct Mapped {
    Connection db{":memory:"};
    tags_test::LogCapture log;
    int errors = -1;
    explicit Mapped(const std::string& text) {
        // The parser fills existing tables and does not create them, so this has to come first.
        AM_Tags::createTables(db, "VexaKT_Presets");
        errors = AM_Tags::processNKSMappingText(text, "VexaKT.nksmap", db);
    }
    // Gives kind and version as one row: kind is 0 for Synth and 1 for FX, version is 0 for 1.0
    // and 1 for 1.5. A Synth mapping for 1.5 reads "0|1".
    Rows globals() const { return rows(db, "SELECT NKSKind, NKSVersion FROM tagGlobals;"); }
    // Collects the rows of the six mapping tables, each with its table's name in front. Expected
    // lists must follow this order of tables, and within a table the order of the mapping lines.
    Rows all() const {
        Rows r;
        for (const char* table : {"NKSTypes", "NKSFeatureApplicationModes", "NKSCharacterModes", "NKSCategoryModes",
                                  "NKSPreDefinedTypes", "NKSPreDefinedModes"})
            for (const std::string& row : rows(db, std::string("SELECT * FROM ") + table + ";"))
                r.push_back(std::string(table) + ":" + row);
        return r;
    }
};

TEST(NKSMappingText, KindAndVersionLinesSetTheGlobalsAndStoreNothing) {
    struct Case { std::string text; Rows globals; std::vector<std::string> logged; };
    // The FX text has a CR LF line end and no line end after its last line, so both forms must be
    // accepted.
    const Case cases[] = {
        {"Synth\nNKSVersion=1.5\n", {"0|1"}, {"NKSMapping: Synth", "NKSMapping: NKS Version 1.5"}},
        {"FX\r\nNKSVersion=1.0", {"1|0"}, {"NKSMapping: FX", "NKSMapping: NKS Version 1.0"}},
        {"", {"1|1"}, {}},  // a file without lines still marks NKS 1.5
    };
    for (const Case& c : cases) {
        Mapped m(c.text);
        EXPECT_EQ(m.errors, 0) << c.text;
        EXPECT_EQ(m.globals(), c.globals) << c.text;
        EXPECT_EQ(m.all(), Rows{}) << c.text;
        for (const std::string& line : c.logged)
            EXPECT_TRUE(m.log.has(line)) << line;
        EXPECT_TRUE(m.log.has("nksmap file 'VexaKT.nksmap' parsed with 0 errors."));
    }
}

TEST(NKSMappingText, MapLinesBeforeKindAndVersionAreCountedOnceAndStillStored) {
    Mapped m("Mode, 'Lead'\nMode, 'Dark'\nSynth\nNKSVersion=1.5\n");
    // Two map lines come too early, yet the count is 2 and not 4: one error for the missing kind
    // and one for the missing version, each reported once.
    EXPECT_EQ(m.errors, 2);
    EXPECT_TRUE(m.log.has("ERROR: NKSMap needs 'Synth' or 'FX' before map keywords."));
    EXPECT_TRUE(m.log.has("ERROR: NKSMap needs 'NKSVersion=1.0' or 'NKSVersion=1.5' before map keywords."));
    // The first and the last occurrence are at the same position, so the message is in the log
    // exactly once.
    EXPECT_EQ(m.log.text().find("needs 'Synth'"), m.log.text().rfind("needs 'Synth'"));
    // "Lead" is a mode of NKS 1.5 instruments only: kind 0 and version 1 were in force.
    EXPECT_EQ(m.all(), (Rows{"NKSPreDefinedModes:Lead", "NKSPreDefinedModes:Dark"}));
}

TEST(NKSMappingText, EveryTableIsFilledFromItsKeyword) {
    // Category, MonoCategory and PolyCategory share NKSTypes and are told apart by its first
    // column: 0, 1 and 2. Category may leave out its fourth argument, which is then stored as
    // empty text, as in "0|Lead|Lead|Synth Lead|".
    Mapped m("Synth\nNKSVersion=1.5\n"
             "Category, 'Bass', 'Synth', 'Bass', 'Synth'\n"
             "Category, 'Lead', 'Lead', 'Synth Lead'\n"
             "MonoCategory, 'Lead', 'Lead', 'Synth Lead', 'Classic Mono'\n"
             "PolyCategory, 'Lead', 'Lead', 'Synth Lead', 'Classic Poly'\n"
             "Feature, 'Mono', 'Monophonic'\n"
             "Character, 'Bright', 'Bright'\n"
             "CategoryMode, 'Bass', 'Sub', 'Sub'\n"
             "Type, 'Synth Misc', ''\n"
             "Mode, \"Synthetic\"\n"
             "Mode, xSynthetic!\n");  // any character serves as a quote
    EXPECT_EQ(m.errors, 0) << m.log.text();
    EXPECT_EQ(m.all(), (Rows{"NKSTypes:0|Bass|Synth|Bass|Synth", "NKSTypes:0|Lead|Lead|Synth Lead|",
                             "NKSTypes:1|Lead|Lead|Synth Lead|Classic Mono", "NKSTypes:2|Lead|Lead|Synth Lead|Classic Poly",
                             "NKSFeatureApplicationModes:Mono|Monophonic", "NKSCharacterModes:Bright|Bright",
                             "NKSCategoryModes:Bass|Sub|Sub", "NKSPreDefinedTypes:Synth Misc|",
                             "NKSPreDefinedModes:Synthetic", "NKSPreDefinedModes:Synthetic"}));
}

TEST(NKSMappingText, FaultyLinesAreLoggedCountedAndSkipped) {
    struct Case { std::string line; std::string logged; };
    // Quotes are removed by dropping the first and last character of an argument, whatever they
    // are. So Lead without quotes becomes "ea" and fails as an unknown mode, while the single
    // character L is too short to have quotes and gets a different message.
    const Case cases[] = {
        {"Category, 'Bass', 'Synth'", "ERROR(line 3): keyword Category expects 4 arguments."},
        {"MonoCategory, 'Lead', 'Lead', 'Synth Lead'", "ERROR(line 3): keyword MonoCategory expects 4 arguments."},
        {"Mode", "ERROR(line 3): keyword Mode expects 1 arguments."},
        {"Application, 'Mono', 'Synth'", "ERROR(line 3): used keyword Application in an effect! use 'Feature' instead."},
        {"Category, 'Bass', 'Synth', 'Bass', 'Wobble'", "ERROR(3): 'Bass':'Wobble' is not a correct NKS type! (mapped from 'Bass':'Synth')"},
        {"Category, 'Bass', 'Synth', 'Piano/Keys'", "ERROR(3): 'Piano/Keys':'' is not a correct NKS type!"},  // a 1.0 name
        {"Feature, 'Mono', 'Mono'", "ERROR(line 3): 'Mono' is not a correct NKS mode! (mapped from feature:'Mono')"},
        {"Character, 'Warm', 'Warm'", "ERROR(line 3): 'Warm' is not a correct NKS mode! (mapped from character:'Warm')"},
        {"CategoryMode, 'Pad', 'Warm', 'Cosy'", "ERROR(line 3): 'Cosy' is not a correct NKS mode! (mapped from 'Pad':'Warm')"},
        {"Type, 'Bass', 'Wobble'", "ERROR(line 3):  'Bass':'Wobble' is not a correct predefined NKS type!"},
        {"Mode, 'Cosy'", "ERROR(line 3): ''Cosy'' is not a correct predefinded NKS mode!"},
        {"Modes, 'Lead'", "ERROR(line 3): keyword Modes not recognized."},
        {"Mode, Lead", "ERROR(line 3): 'Lead' is not a correct predefinded NKS mode!"},  // "ea" was looked up
        {"Mode, ,", "ERROR(line 3): argument 1 of keyword Mode is not written in quotes."},
        {"Mode, L", "ERROR(line 3): argument 1 of keyword Mode is not written in quotes."},
        {"Feature, , 'Mono'", "ERROR(line 3): argument 1 of keyword Feature is not written in quotes."},
    };
    for (const Case& c : cases) {
        // Two valid header lines put the tested line at number 3, which the messages must name.
        // The Mode line after it shows that processing goes on.
        Mapped m("Synth\nNKSVersion=1.5\n" + c.line + "\nMode, 'Dark'\n");
        EXPECT_EQ(m.errors, 1) << c.line << "\n" << m.log.text();
        EXPECT_TRUE(m.log.has(c.logged)) << c.line << "\n" << m.log.text();
        EXPECT_TRUE(m.log.has("parsed with 1 errors."));
        EXPECT_EQ(m.all(), Rows{"NKSPreDefinedModes:Dark"}) << c.line;  // the next line still counts
    }
    // In an effect the two keywords swap roles: Feature is refused and Application accepted.
    // Application rows go into the same table that Feature fills for instruments.
    Mapped fx("FX\nNKSVersion=1.5\nFeature, 'Mono', 'Synth'\nApplication, 'Mono', 'Synth'\n");
    EXPECT_TRUE(fx.log.has("ERROR(line 3): used keyword Feature in an effect! use 'Application' instead."));
    EXPECT_EQ(fx.all(), Rows{"NKSFeatureApplicationModes:Mono|Synth"});
}

TEST(NKSMappingText, CommentsBlanksAndCarriageReturnsCountAsLines) {
    // Pieces: 1 "// note", 2 "Synth", 3 "" (between CR and LF), 4 "NKSVersion=1.5", 5 blanks, 6 "/x", 7 the fault.
    Mapped m("// note\nSynth\r\nNKSVersion=1.5\n   \n/x\nBogus\n");
    // Only the unknown keyword counts as an error. The comment, the empty piece, the blanks and
    // "/x" are passed over, but each still advances the line number.
    EXPECT_EQ(m.errors, 1);
    EXPECT_TRUE(m.log.has("ERROR(line 7): keyword Bogus not recognized.")) << m.log.text();
}

TEST(NKSMappingText, TheFileIsReadWholeAndAnEmptyFileHasNoLines) {
    vexa_test::TempFolder folder{"nksmap"};
    Connection db(":memory:");
    AM_Tags::createTables(db, "p");
    tags_test::LogCapture log;
    // The last line has no line end and is still processed: its unknown mode is the one error
    // counted.
    EXPECT_EQ(AM_Tags::processNKSMapping(folder.write("a.nksmap", "Synth\nNKSVersion=1.5\nMode, 'Lead'\nMode, 'Nope'"), db), 1);
    EXPECT_EQ(rows(db, "SELECT mode FROM NKSPreDefinedModes;"), Rows{"Lead"});
    // The count starts afresh with each call, so the error from the first file does not carry
    // over.
    EXPECT_EQ(AM_Tags::processNKSMapping(folder.write("b.nksmap", ""), db), 0);
    EXPECT_TRUE(log.has("b.nksmap' parsed with 0 errors."));
}

TEST(NKSMappingText, AFailingKindUpdateStopsTheProcessing) {
    Connection db(":memory:");  // no tagGlobals table
    // Synth has to be written to tagGlobals, and that statement fails here. The SQLite exception
    // reaches the caller and is not turned into a counted line error.
    EXPECT_THROW(AM_Tags::processNKSMappingText("Synth\n", "x.nksmap", db), AM_Sqlite::sqlite_exception);
}

}  // namespace
