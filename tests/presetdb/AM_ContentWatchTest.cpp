// The content version of a library file: it stays while nothing of the presets or their tags
// changes (searches written beside them included), and moves for every change of them through
// this connection, another connection, or tables made again.
#include <gtest/gtest.h>

#include "SearchTestSupport.h"
#include "presetdb/AM_ContentWatch.h"
#include "presetdb/AM_Sqlite.h"
#include "support/TempFolder.h"

namespace {

struct WatchedFile {
    vexa_test::TempFolder folder{"content-watch"};
    std::string path = AM_Sqlite::pathToUtf8(folder.path() / "library.db");
    AM_Sqlite::Connection db{path};
    AM_Presets::ContentWatch watch;
    WatchedFile() {
        AM_Sqlite::execute(db, "PRAGMA journal_mode=WAL;");
        AM_Sqlite::execute(db, search_test::kPresetTables);
        AM_Sqlite::execute(db, "CREATE TABLE main.searches(id INTEGER, text TEXT);"
                               "INSERT INTO main.presets VALUES(1, 'Pad', 1, '\\User', 0, '', '', '', '');");
    }
};

TEST(ContentWatch, MovesForEveryChangeOfPresetsAndTagsAndOnlyThen) {
    WatchedFile f;
    int64_t seen = f.watch.version(f.db);
    const auto moved = [&] {
        const int64_t now = f.watch.version(f.db);
        const bool changed = now != seen;
        seen = now;
        return changed;
    };
    EXPECT_FALSE(moved());
    struct Step {
        const char* sql;
        bool moves;
    };
    const Step steps[] = {
        {"SELECT * FROM main.presets;", false},
        {"INSERT INTO main.searches VALUES(1, 'pad');", false},
        {"INSERT INTO main.presets VALUES(2, 'Bass', 1, '\\User', 0, '', '', '', '');", true},
        {"UPDATE main.presets SET author = 'Ann' WHERE presetID = 2;", true},
        {"UPDATE main.presets SET author = 'Ann' WHERE presetID = 99;", false},
        {"INSERT INTO main.tagMap VALUES(2, 3);", true},
        {"UPDATE main.tagMap SET tagID = 4;", true},
        {"DELETE FROM main.tagMap;", true},
        {"DELETE FROM main.presets WHERE presetID = 2;", true},
        {"DELETE FROM main.searches;", false},
    };
    for (const Step& s : steps) {
        AM_Sqlite::execute(f.db, s.sql);
        EXPECT_EQ(moved(), s.moves) << s.sql;
        EXPECT_FALSE(moved()) << "a second look after " << s.sql;
    }

    // Another connection's commit, as the scan thread's or another process's.
    AM_Sqlite::Connection other(f.path);
    AM_Sqlite::execute(other, "UPDATE main.presets SET bank = 'B';");
    EXPECT_TRUE(moved());
    EXPECT_FALSE(moved());

    // Tables made again lose the watch's triggers; the next look sets them up again.
    AM_Sqlite::execute(f.db, "DROP TABLE main.presets; DROP TABLE main.tagMap;");
    EXPECT_TRUE(moved());
    AM_Sqlite::execute(f.db, search_test::kPresetTables);
    EXPECT_TRUE(moved());
    EXPECT_FALSE(moved());
    AM_Sqlite::execute(f.db, "INSERT INTO main.tagMap VALUES(1, 1);");
    EXPECT_TRUE(moved());

    // Inside a transaction nothing read can be relied on: every look is a new version.
    AM_Sqlite::execute(f.db, "BEGIN;");
    EXPECT_TRUE(moved());
    EXPECT_TRUE(moved());
    AM_Sqlite::execute(f.db, "ROLLBACK;");
    EXPECT_TRUE(moved());
    EXPECT_FALSE(moved());
}

TEST(ContentWatch, AConnectionWithoutTheTablesOrNoneAtAllNeverStaysTheSame) {
    AM_Presets::ContentWatch watch;
    AM_Sqlite::Connection empty(":memory:");
    EXPECT_NE(watch.version(empty), watch.version(empty));
    const AM_Sqlite::Connection none;
    EXPECT_NE(watch.version(none), watch.version(none));
}

}  // namespace
