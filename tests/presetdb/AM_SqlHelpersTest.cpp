/*
 * Checks the SQL text helpers against tables of inputs and expected results, and runs some of them
 * inside real statements on in-memory SQLite databases. The splitting and escaping functions are
 * first compared as plain strings. The escapes then build INSERT and GLOB statements, so a wrong
 * result shows up as a wrong set of rows.
 */
#include "presetdb/AM_SqlHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using AM_Sqlite::Connection;
using AM_Sqlite::execute;

// Only a last piece with nothing at all in it is dropped: "a," gives {"a"}, while "a, " keeps its
// blank, trimmed to "". Empty pieces at the start or in the middle stay, so "\r\n" split at [\n\r]
// leaves one between its two characters.
TEST(SplitAndTrim, SplitsAtEveryMatchAndTrimsEachPiece)
{
    using Pieces = std::vector<std::string>;
    struct Case { std::string text, pattern; Pieces pieces; };
    const Case cases[] = {
        {"", "[,]", {}},
        {"   ", "[,]", {""}},
        {"Bass", "[,]", {"Bass"}},
        {" Bass , Lead\t,Pad ", "[,]", {"Bass", "Lead", "Pad"}},
        {"a,,b", "[,]", {"a", "", "b"}},
        {",a", "[,]", {"", "a"}},
        {"a,", "[,]", {"a"}},
        {"a, ", "[,]", {"a", ""}},
        {"main.searchHistory", "[.]", {"main", "searchHistory"}},
        {"Categories: Bass", "[:]", {"Categories", "Bass"}},
        {"a=b=c", "[=]", {"a", "b", "c"}},
        {"one\r\ntwo\nthree", "[\n\r]", {"one", "", "two", "three"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_STD::splitAndTrim(c.text, c.pattern), c.pieces) << '"' << c.text << "\" at " << c.pattern;
}

TEST(SqlEscape, QuotesAreDoubledAndGlobCharactersBecomeLiteralSets)
{
    struct Case { std::string text, sql, glob; };
    const Case cases[] = {
        {"O'Brien", "O''Brien", "O''Brien"},
        {"plain", "plain", "plain"},
        {"a'[b]", "a''[b]", "a''[[]b[]]"},
        {"Pad*?", "Pad*?", "Pad[*][?]"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AM_Presets::sqlEscape(c.text), c.sql) << c.text;
        EXPECT_EQ(AM_Presets::sqlGlobEscape(c.text), c.glob) << c.text;
    }
}

TEST(SqlEscape, AnEscapedFolderSelectsOnlyItsOwnSubtree)
{
    Connection db(":memory:");
    execute(db, "CREATE TABLE presets (path TEXT);");
    // Several paths are near misses for another folder. Unescaped, the pattern for \Pad* would
    // also take \PadX\b and \Pad?\c, and the one for \[ab] would take \a\e.
    const std::vector<std::string> paths = {"\\Pad*\\a", "\\PadX\\b", "\\Pad?\\c", "\\[ab]\\d", "\\a\\e", "\\It's\\f", "\\Its\\g"};
    for (const std::string& path : paths)
        execute(db, "INSERT INTO presets VALUES('" + AM_Presets::sqlEscape(path) + "');");

    struct Case { std::string folder; std::vector<std::string> matches; };
    const Case cases[] = {
        {"\\Pad*", {"\\Pad*\\a"}},
        {"\\Pad?", {"\\Pad?\\c"}},
        {"\\[ab]", {"\\[ab]\\d"}},
        {"\\It's", {"\\It's\\f"}},
    };
    for (const Case& c : cases) {
        AM_Sqlite::Statement select(db, "SELECT path FROM presets WHERE path GLOB '" +
                                            AM_Presets::sqlGlobEscape(c.folder + "\\") + "*' ORDER BY path;");
        std::vector<std::string> found;
        // 100 is SQLITE_ROW; the loop ends on any other result.
        while (select.step() == 100)
            found.push_back(select.columnText(0));
        EXPECT_EQ(found, c.matches) << c.folder;
    }
}

TEST(TableExists, FindsObjectsByTypeInTheirSchema)
{
    Connection db(":memory:");
    // predefinedSearches exists in tagsDB alone, so asking for it without a schema must give
    // false: a bare name means main.
    execute(db, "CREATE TABLE presets (id INTEGER); CREATE INDEX idt ON presets(id);"
                "ATTACH DATABASE ':memory:' AS tagsDB; CREATE TABLE tagsDB.predefinedSearches (id INTEGER);");
    struct Case { std::string name, type; bool exists; };
    const Case cases[] = {
        {"presets", "table", true},
        {"main.presets", "table", true},
        {"idt", "index", true},
        {"idt", "table", false},
        {"missing", "table", false},
        {"tagsDB.predefinedSearches", "table", true},
        {"predefinedSearches", "table", false},
        {"main.predefinedSearches", "table", false},
        {"it's", "table", false},
        {"", "table", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_Presets::tableExists(db, c.name, c.type), c.exists) << c.name << " as " << c.type;
    // A schema that is not attached raises, unlike an unknown name in main, which is just false.
    EXPECT_THROW(AM_Presets::tableExists(db, "nowhere.presets", "table"), AM_Sqlite::exceptions::error);
}
