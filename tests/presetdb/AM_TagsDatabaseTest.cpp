/*
 * Builds tags databases in three ways and compares what is stored with expected rows. The first
 * tests call the creation delegate directly on an in-memory SQLite database, the next ones run
 * createDatabase on files in a temporary folder, and the last feed it tag-list text, ending with
 * the shipped list and mapping. Tables are read back through rows(), which gives one string per
 * row with columns joined by '|' and NULL spelled out. The creator set through
 * setPredefinedSearchesCreator outlives a single call, so tests that install one must clear it
 * again.
 */
#include "presetdb/AM_TagsDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "presetdb/AM_TagTables.h"
#include "support/TempFolder.h"
#include "TagsTestSupport.h"

namespace fs = std::filesystem;
using AM_Sqlite::Connection;
using AM_Tags::DatabaseCreationDelegate;
using tags_test::rows;
using Rows = std::vector<std::string>;

namespace {

// A tags database being built, with its delegate, as the tag-list reader drives it.
struct Building {
    // Must stay declared before the delegate: members are initialised in this order, and the
    // delegate's initialiser already uses the connection.
    Connection db{":memory:"};
    DatabaseCreationDelegate delegate;
    // The comma operator runs createTables first and then passes db on, so the tables exist before
    // the delegate is constructed.
    Building() : delegate((AM_Tags::createTables(db, "t"), db)) {}
    Rows tags() const { return rows(db, "SELECT tagID, name, tagGroupID, alt FROM tags ORDER BY tagID;"); }
    Rows groups() const { return rows(db, "SELECT tagGroupID, name, mode, parentID, alt FROM tagGroups ORDER BY tagGroupID;"); }
    // Runs the call on this object's delegate and turns a TagListError into its text, so refusals
    // can be compared as strings. Other exception types are not caught and fail the test.
    std::string failure(auto call) {
        try {
            call(delegate);
        } catch (const AM_Tags::TagListError& e) {
            return e.what();
        }
        return "no failure";
    }
};

// The parser's calls for "Favourites: 8" and a Categories body "Bass:Synth, Acoustic".
void favouritesAndBass(DatabaseCreationDelegate& d) {
    // The order matters: a sub-group can only be begun while its own group is the current one, and
    // the count belongs to the Favourites group opened just before it.
    d.beginGroup("Favourites");
    d.setFavouritesCount(8);
    d.beginGroup("Categories");
    d.beginSubGroup("Categories", "Bass", std::nullopt);
    d.addTag("Categories", "Bass", "Synth", std::nullopt, 0);
    d.addTag("Categories", "Bass", "Acoustic", std::nullopt, 0);
}

// Expected rows of the Favourites group. The count includes the Junk tag at id 0, so marks(8) ends
// with "7|Favourite 7|0|7" and marks(2) holds just Junk and Favourite 1. Junk has no alternate
// name, while the others carry their own number there.
Rows marks(int count) {
    Rows r{"0|Junk|0|NULL"};
    for (int i = 1; i < count; ++i)
        r.push_back(std::to_string(i) + "|Favourite " + std::to_string(i) + "|0|" + std::to_string(i));
    return r;
}

// The temporary connection lives until the end of the full expression, long enough for rows() to
// finish, and is closed before the caller goes on to other work with the file.
Rows tagsOf(const fs::path& database) {
    return rows(Connection(AM_Sqlite::pathToUtf8(database)), "SELECT tagID, name, tagGroupID, alt FROM tags ORDER BY tagID;");
}

// Takes the first list by value, so appending changes a copy and the result can be built inside an
// expectation.
Rows plus(Rows a, const Rows& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TagsDatabaseDelegate, IdsFollowTheOrderOfGroupsAndTags) {
    Building b;
    favouritesAndBass(b.delegate);
    b.delegate.beginGroup("Character");
    b.delegate.addTag("Character", std::nullopt, "Bright", std::nullopt, 0);
    b.delegate.addTag("Character", std::nullopt, "Dark", std::string_view("Dull/Murky"), 0);

    // Groups and sub-groups draw from one counter, so Bass takes id 2 between Categories and
    // Character and points to its parent 1. Character is the one group here stored with mode 1.
    EXPECT_EQ(b.groups(), (Rows{"0|Favourites|0|NULL|NULL", "1|Categories|0|NULL|NULL", "2|Bass|0|1|NULL", "3|Character|1|NULL|NULL"}));
    // A group's tags start at its id times 10000: group 2 begins at 20000, group 3 at 30000. With
    // categories shown, a sub-category first gets a tag of its own name, which pushes Synth to
    // 20001.
    EXPECT_EQ(b.tags(), plus(marks(8), {"20000|Bass|2|NULL", "20001|Synth|2|NULL", "20002|Acoustic|2|NULL",
                                        "30000|Bright|3|NULL", "30001|Dark|3|Dull/Murky"}));
    EXPECT_EQ(b.delegate.getFavouritesCount(), 8);
    EXPECT_EQ(rows(b.db, "SELECT displaysGroups FROM tagGlobals;"), Rows{"1"});
}

TEST(TagsDatabaseDelegate, HiddenCategoriesGiveSubCategoriesNoTagOfTheirOwn) {
    Building b;
    b.delegate.beginGroup("Favourites");
    b.delegate.setFavouritesCount(8);
    // With the flag off, beginSubGroup registers no tag for the sub-category, so the first real
    // tag takes the group's first id.
    b.delegate.setDisplaysGroups(false);  // "CategoriesHidden" comes before its key
    b.delegate.beginGroup("Categories");
    b.delegate.beginSubGroup("Categories", "Bass", std::string_view("Basses"));
    b.delegate.addTag("Categories", "Bass", "Synth", std::nullopt, 0);
    b.delegate.addTag("Categories", "Bass", "Acoustic", std::nullopt, 0);

    // Index 2 is the sub-category, after Favourites and Categories. Its alternate name is kept on
    // the group row even though no tag row exists to carry it.
    EXPECT_EQ(b.groups()[2], "2|Bass|0|1|Basses");
    EXPECT_EQ(b.tags(), plus(marks(8), {"20000|Synth|2|NULL", "20001|Acoustic|2|NULL"}));
    EXPECT_EQ(rows(b.db, "SELECT displaysGroups FROM tagGlobals;"), Rows{"0"});
}

TEST(TagsDatabaseDelegate, FavouritesCountIsClampedButAdvancesTheIdsAsGiven) {
    struct Case { int count; int marks; };
    // Counts 0 and 1 are both raised to 2 marks and 200 is cut to 98, while 8 is in range and
    // stays as it is.
    for (const Case& c : {Case{1, 2}, Case{0, 2}, Case{8, 8}, Case{200, 98}}) {
        Building b;
        b.delegate.beginGroup("Favourites");
        b.delegate.setFavouritesCount(c.count);
        EXPECT_EQ(b.tags(), marks(c.marks)) << c.count;
    }
    Building b;
    b.delegate.beginGroup("Favourites");
    // The 98 stored marks use ids 0 to 97, but the id counter moves on by the 200 that was asked
    // for. The next tag therefore gets 200, and ids 98 to 199 stay unused.
    b.delegate.setFavouritesCount(200);
    b.delegate.addTag("Favourites", std::nullopt, "Extra", std::nullopt, 0);  // shows the next tag id
    EXPECT_EQ(b.tags().back(), "200|Extra|0|NULL");
}

TEST(TagsDatabaseDelegate, DuplicatesAreRefusedWithTheirTexts) {
    using D = DatabaseCreationDelegate;
    // The calls are held as a plain function pointer, so the lambdas in the table must not capture
    // anything; what they need comes through the delegate argument.
    struct Case { const char* what; void (*calls)(D&); std::string text; };
    // The texts are compared whole, so wording and spacing count. A tag called Bass is refused
    // because beginning the sub-category already registered that name in group 2. The last case
    // fails although Categories exists, because Features has become the current group.
    const Case cases[] = {
        {"tag twice in one sub-category",
         [](D& d) { favouritesAndBass(d); d.addTag("Categories", "Bass", "Synth", std::nullopt, 0); },
         "tag already registered: Synth"},
        {"tag named like its sub-category",
         [](D& d) { favouritesAndBass(d); d.addTag("Categories", "Bass", "Bass", std::nullopt, 0); },
         "tag already registered: Bass"},
        {"group twice",
         [](D& d) { favouritesAndBass(d); d.beginGroup("Features"); d.beginGroup("Features"); },
         "tag list has tag-category with same name: Features"},
        {"sub-category twice",
         [](D& d) { favouritesAndBass(d); d.beginSubGroup("Categories", "Bass", std::nullopt); },
         "tag list has sub-category with same name Bass of categoryCategories"},
        {"sub-category of an unknown group",
         [](D& d) { favouritesAndBass(d); d.beginSubGroup("Kategorien", "Pad", std::nullopt); },
         "tag list has not tag-category with name Kategorien requested by Pad"},
        {"sub-category of another group",
         [](D& d) { favouritesAndBass(d); d.beginGroup("Features"); d.beginSubGroup("Categories", "Pad", std::nullopt); },
         "tag list category set to different category"},
    };
    // Each case gets a new database and delegate, so a refused call cannot influence the next
    // case.
    for (const Case& c : cases) {
        Building b;
        EXPECT_EQ(b.failure(c.calls), c.text) << c.what;
    }

    Building b;  // the same name in two sub-categories, and in a plain group, is allowed
    // Names need to be unique within one group only. Synth is stored here under Bass (group 2),
    // Lead (group 3) and Features (group 4).
    EXPECT_EQ(b.failure([](D& d) {
        favouritesAndBass(d);
        d.beginSubGroup("Categories", "Lead", std::nullopt);
        d.addTag("Categories", "Lead", "Synth", std::nullopt, 0);
        d.beginGroup("Features");
        d.addTag("Features", std::nullopt, "Synth", std::nullopt, 0);
    }), "no failure");
}

TEST(TagsDatabaseDelegate, AListWithoutLeadingFavouritesStillGetsTheMarksFirst) {
    Building b;
    // The capture has to be in place before beginGroup, because the warning is written during that
    // call.
    tags_test::LogCapture log;
    b.delegate.beginGroup("Features");
    b.delegate.addTag("Features", std::nullopt, "Mono", std::nullopt, 0);
    // The delegate puts in the Favourites group by itself, with the smallest set of two marks.
    // Features therefore becomes group 1 and its first tag gets id 10000, just as if the list had
    // begun with Favourites.
    EXPECT_EQ(b.groups(), (Rows{"0|Favourites|0|NULL|NULL", "1|Features|0|NULL|NULL"}));
    EXPECT_EQ(b.tags(), plus(marks(2), {"10000|Mono|1|NULL"}));
    EXPECT_TRUE(log.has("WARNING: tag list does not begin with the key Favourites"));
    // A later Favourites key would give marks that collide with the ids above.
    EXPECT_EQ(b.failure([](DatabaseCreationDelegate& d) { d.beginGroup("Favourites"); }),
              "tag list has tag-category with same name: Favourites");
}

TEST(TagTables, LookupsBindNamesAndAnswerNoneWithoutARow) {
    Building b;
    favouritesAndBass(b.delegate);
    // The name holds both kinds of quotes and a complete SQL statement. Finding it again under its
    // id shows that it was handled as a value and not as part of the statement.
    const std::string quoted = "It's \"Bass\"; DROP TABLE tags;--";
    // Id 20010 lies beyond 20002, the last id used by the setup, so this insert succeeds. The same
    // id is used again further down to provoke a conflict.
    AM_Presets::insertTag(b.db, quoted, 20010, 2, std::nullopt);
    EXPECT_EQ(AM_Presets::findTagID(b.db, quoted, 2), 20010);
    EXPECT_EQ(AM_Presets::findTagID(b.db, "Synth", 2), 20001);
    // The search is limited to the given group: Synth belongs to Bass, and its parent group 1 does
    // not count as a match.
    EXPECT_EQ(AM_Presets::findTagID(b.db, "Synth", 1), std::nullopt);
    EXPECT_EQ(AM_Presets::findTagGroupID(b.db, nullptr, "Bass", 1), 2);
    EXPECT_EQ(AM_Presets::findTagGroupID(b.db, nullptr, "Bass", std::nullopt), std::nullopt);  // not top-level
    EXPECT_EQ(AM_Presets::findTagGroupID(b.db, nullptr, "Categories", std::nullopt), 1);

    tags_test::LogCapture log;
    AM_Presets::insertTag(b.db, "Again", 20010, 2, std::nullopt);  // id taken: logged, not raised
    EXPECT_TRUE(log.has("sqlite error:"));
}

// ---- the whole road from files ----

struct Files {
    // Later members are derived from earlier ones, so the order of declaration matters. Only paths
    // are prepared for the list, database and mapping; a test writes just those files that its
    // case needs.
    vexa_test::TempFolder folder{"tagsdb"};
    fs::path list = folder.path() / "VexaKT_Presets.tags";
    fs::path database = AM_Tags::tagsDatabasePath(list);
    fs::path mapping = folder.path() / "VexaKT.nksmap";

    // Dates a file back by the given seconds, so tests can set which file is newer without
    // waiting. A larger number means an older file. Call it after the last write, since writing
    // would renew the time.
    void age(const fs::path& file, int seconds) const {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    }
    // Sorted because a directory iterator gives entries in no particular order.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(TagsDatabase, FileNamesFollowTheTagList) {
    EXPECT_EQ(AM_Tags::tagsDatabasePath("Scripts/VexaKT_Presets.tags"), fs::path("Scripts/VexaKT_Presets.tagsdb"));
    // The name of the searches file comes from the mapping's name, not from that of the tag list.
    EXPECT_EQ(AM_Tags::predefinedSearchesPath("Scripts/VexaKT.nksmap"), fs::path("Scripts/VexaKT_PredefinedSearches.json"));
}

TEST(TagsDatabase, WithoutMappingAMissingDatabaseIsMadeMinimal) {
    Files f;
    // The list holds a Features group and asks for eight favourites. Neither appears below, which
    // shows that the list is not used when there is no mapping.
    f.folder.write(f.list.filename().string(), "Favourites: 8\nFeatures:\n'\nMono\n'\n");
    EXPECT_EQ(AM_Tags::createDatabase(f.list, f.database, f.mapping), AM_Tags::kMadeWithoutTagList);

    Connection db(AM_Sqlite::pathToUtf8(f.database));
    // The product is the tag list's file name without its extension. Kind 1 and version 0 are the
    // values found when no mapping has been processed.
    EXPECT_EQ(rows(db, "SELECT version, product, displaysGroups, NKSKind, NKSVersion FROM tagGlobals;"),
              Rows{"1|VexaKT_Presets|1|1|0"});
    // The creation time is stored as whole seconds since the epoch, so it is compared with a
    // tolerance of five seconds to allow for the time the build takes.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(AM_Sqlite::queryInt64(db, "SELECT creation FROM tagGlobals;")), static_cast<double>(now), 5.0);
    // The minimal database stores Favourites with mode 2, while the delegate stores it with mode
    // 0.
    EXPECT_EQ(rows(db, "SELECT tagGroupID, name, mode, parentID, alt FROM tagGroups;"), Rows{"0|Favourites|2|NULL|NULL"});
    EXPECT_EQ(rows(db, "SELECT tagID, name, tagGroupID, alt FROM tags ORDER BY tagID;"), marks(2));
}

TEST(TagsDatabase, RebuildsOnlyWhenTheTagListIsNewer) {
    // Ages are in seconds and matter only for files the case writes. A rebuild of an existing
    // database needs the mapping, the list, and a list newer than the database; a missing database
    // is made in each case.
    struct Case { const char* what; bool mapping, list, database; int databaseAge, listAge; int result; };
    const Case cases[] = {
        {"no mapping, database kept although older", false, true, true, 100, 10, AM_Tags::kKeptExisting},
        {"database older than the list", true, true, true, 100, 10, AM_Tags::kMadeFromTagList},
        {"database newer than the list", true, true, true, 10, 100, AM_Tags::kKeptExisting},
        {"database as old as the list", true, true, true, 50, 50, AM_Tags::kKeptExisting},
        {"list missing, database kept", true, false, true, 100, 0, AM_Tags::kKeptExisting},
        {"database missing", true, true, false, 0, 10, AM_Tags::kMadeFromTagList},
        {"database and list missing", true, false, false, 0, 0, AM_Tags::kMadeWithoutTagList},
    };
    for (const Case& c : cases) {
        Files f;
        if (c.mapping)
            f.folder.write(f.mapping.filename().string(), "Synth\nNKSVersion=1.5\n");
        if (c.list) {
            f.folder.write(f.list.filename().string(), "Favourites: 4\n");
            f.age(f.list, c.listAge);
        }
        if (c.database) {
            // The product text marks the old database, so that its survival can be recognised
            // afterwards. The temporary connection closes at the end of this statement, before the
            // file's time is set.
            AM_Tags::createTables(Connection(AM_Sqlite::pathToUtf8(f.database)), "old content");
            // The list was dated first and age() reads the clock on each call. With equal ages of
            // 50 the database therefore ends up at the same time or slightly later, as long as the
            // clock is not set back.
            f.age(f.database, c.databaseAge);
        }
        EXPECT_EQ(AM_Tags::createDatabase(f.list, f.database, f.mapping), c.result) << c.what;
        // A kept database is recognised by its old product text. A new one shows kind 0 when the
        // Synth mapping was applied, and kind 1 when it is minimal, which also happens with a
        // mapping present but no list.
        if (c.result == AM_Tags::kKeptExisting)
            EXPECT_EQ(rows(Connection(AM_Sqlite::pathToUtf8(f.database)), "SELECT product FROM tagGlobals;"), Rows{"old content"}) << c.what;
        else
            EXPECT_EQ(rows(Connection(AM_Sqlite::pathToUtf8(f.database)), "SELECT NKSKind FROM tagGlobals;"), Rows{c.list ? "0" : "1"}) << c.what;
    }
}

TEST(TagsDatabase, AnEmptyTagListGivesTheMinimalDatabase) {
    struct Case { std::string list; int result; };
    // A file of zero length counts as no tag list, while one with only a comment is parsed and
    // counts as a list. The result codes differ, but both end with the same two marks.
    for (const Case& c : {Case{"", AM_Tags::kMadeWithoutTagList}, Case{"// nothing but a comment\n", AM_Tags::kMadeFromTagList}}) {
        Files f;
        f.folder.write(f.mapping.filename().string(), "Synth\n");
        f.folder.write(f.list.filename().string(), c.list);
        EXPECT_EQ(AM_Tags::createDatabase(f.list, f.database, f.mapping), c.result) << c.list;
        EXPECT_EQ(tagsOf(f.database), marks(2)) << c.list;
    }
}

// A failure while building: the fault is logged, nothing half-built takes the database's place,
// and the next opening tries again.
TEST(TagsDatabase, AFailedBuildLeavesNoPartialDatabaseThatCountsAsCurrent) {
    // Runs once without and once with an earlier database, because the fallback differs: a minimal
    // database is made in the first case and the old one is kept in the second.
    for (bool hadDatabase : {false, true}) {
        Files f;
        f.folder.write(f.mapping.filename().string(), "Synth\nNKSVersion=1.5\n");
        f.folder.write(f.list.filename().string(), "Favourites: 4\n");
        // The list is ten seconds old, so a fallback database stamped with its time of writing
        // would look newer than the list and would block the retry.
        f.age(f.list, 10);
        if (hadDatabase) {
            AM_Tags::createTables(Connection(AM_Sqlite::pathToUtf8(f.database)), "old content");
            f.age(f.database, 100);
        }
        tags_test::LogCapture log;
        // The creator runs as part of the build, so its exception stands in for a fault in the
        // middle of it.
        AM_Tags::setPredefinedSearchesCreator([](const Connection&, const fs::path&) { throw std::runtime_error("broken searches"); });
        const int result = AM_Tags::createDatabase(f.list, f.database, f.mapping);
        // Cleared straight after the call, so that the retry at the end of the loop can succeed
        // and later tests do not inherit the throwing creator.
        AM_Tags::setPredefinedSearchesCreator({});

        EXPECT_TRUE(log.has("ERROR: AM_Tags::createDatabase - tag list '")) << log.text();
        EXPECT_TRUE(log.has("broken searches"));
        // The exact list of names also shows that no temporary build file remains in the folder.
        EXPECT_EQ(f.folderNames(), (std::vector<std::string>{"VexaKT.nksmap", "VexaKT_Presets.tags", "VexaKT_Presets.tagsdb"}));
        // Being older than the list is what makes the next createDatabase call build again.
        EXPECT_LT(fs::last_write_time(f.database), fs::last_write_time(f.list));
        if (hadDatabase) {
            EXPECT_EQ(result, AM_Tags::kKeptExisting);
            EXPECT_EQ(rows(Connection(AM_Sqlite::pathToUtf8(f.database)), "SELECT product FROM tagGlobals;"), Rows{"old content"});
        } else {
            EXPECT_EQ(result, AM_Tags::kMadeWithoutTagList);
            EXPECT_EQ(rows(Connection(AM_Sqlite::pathToUtf8(f.database)), "SELECT name FROM tags ORDER BY tagID;"),
                      (Rows{"Junk", "Favourite 1"}));
        }
        EXPECT_EQ(AM_Tags::createDatabase(f.list, f.database, f.mapping), AM_Tags::kMadeFromTagList) << "retried";
    }
}

TEST(TagsDatabase, PredefinedSearchesAreMadeFromTheFileBesideTheMapping) {
    Files f;
    f.folder.write(f.mapping.filename().string(), "Synth\n");
    f.folder.write(f.list.filename().string(), "Favourites: 4\n");
    fs::path seen;
    // The lambda keeps a reference to the local variable seen, so it must be removed before the
    // test returns. The expectation on createDatabase does not end the test when it fails, so the
    // reset is still reached.
    AM_Tags::setPredefinedSearchesCreator([&](const Connection& db, const fs::path& json) {
        seen = json;
        AM_Sqlite::execute(db, "CREATE TABLE predefinedSearches(id TEXT NOT NULL, name TEXT NOT NULL, search TEXT NOT NULL);");
    });
    EXPECT_EQ(AM_Tags::createDatabase(f.list, f.database, f.mapping), AM_Tags::kMadeFromTagList);
    AM_Tags::setPredefinedSearchesCreator({});
    EXPECT_EQ(seen, f.folder.path() / "VexaKT_PredefinedSearches.json");
    // The query works only if the table is in the finished file, which shows that the creator was
    // given the connection of the database being built.
    EXPECT_EQ(rows(Connection(AM_Sqlite::pathToUtf8(f.database)), "SELECT count(*) FROM predefinedSearches;"), Rows{"0"});
}

TEST(TagsDatabase, AProductTextWithAQuoteIsStoredUnchanged) {
    vexa_test::TempFolder folder{"tagsq"};
    Connection db(AM_Sqlite::pathToUtf8(folder.path() / "q.tagsdb"));
    // An apostrophe would end an SQL string literal early if the text were pasted into the
    // statement unescaped.
    AM_Tags::createTables(db, "Ovra's KT");
    EXPECT_EQ(rows(db, "SELECT product FROM tagGlobals;"), Rows{"Ovra's KT"});
    AM_Tags::createTables(db, "second");  // tables dropped and made again: still one row
    EXPECT_EQ(rows(db, "SELECT product FROM tagGlobals;"), Rows{"second"});
}

}  // namespace

namespace {

// ---- tag lists read by the metadata-block parser ----

TEST(TagsDatabaseFromTagList, TheListsKeysGiveTheIdsOfTheirGroups) {
    // A line with a single quote opens and closes a body, and a name after '/' is an alternate. In
    // the third list the groups are Favourites 0, Categories 1, Bass 2, Lead 3 and Character 4, so
    // Soft gets 30001 after Lead's own tag, and Bright gets 40000.
    struct Case { const char* what; std::string list; Rows tags; std::string displaysGroups; };
    const Case cases[] = {
        {"categories shown", "Favourites: 8\n\nCategories:\n'\nBass:Synth, Acoustic\n'\n",
         plus(marks(8), {"20000|Bass|2|NULL", "20001|Synth|2|NULL", "20002|Acoustic|2|NULL"}), "1"},
        {"categories hidden", "Favourites: 8\nCategoriesHidden:\n'\nBass:Synth, Acoustic\n'\n",
         plus(marks(8), {"20000|Synth|2|NULL", "20001|Acoustic|2|NULL"}), "0"},
        {"sub-category stays current, alternates, comments",
         "// the list\nFavourites:\n  2\nCategories:\n'\nBass/Basses: Synth/Synthetic, Acoustic, // more\nLead:Soft\n'\n"
         "Character:\n'\nBright, Dark\n'\n",
         plus(marks(2), {"20000|Bass|2|Basses", "20001|Synth|2|Synthetic", "20002|Acoustic|2|NULL", "30000|Lead|3|NULL",
                         "30001|Soft|3|NULL", "40000|Bright|4|NULL", "40001|Dark|4|NULL"}), "1"},
    };
    for (const Case& c : cases) {
        Files f;
        // The mapping is needed for the list to be read at all; without it the result would be the
        // minimal database.
        f.folder.write(f.mapping.filename().string(), "Synth\nNKSVersion=1.5\n");
        f.folder.write(f.list.filename().string(), c.list);
        EXPECT_EQ(AM_Tags::createDatabase(f.list, f.database, f.mapping), AM_Tags::kMadeFromTagList) << c.what;
        EXPECT_EQ(tagsOf(f.database), c.tags) << c.what;
        EXPECT_EQ(rows(Connection(AM_Sqlite::pathToUtf8(f.database)), "SELECT displaysGroups FROM tagGlobals;"), Rows{c.displaysGroups}) << c.what;
    }
}

TEST(TagsDatabaseFromTagList, AFaultyListIsLoggedAndTriedAgainNextTime) {
    struct Case { std::string list, text; };
    // The first list repeats a tag within one group, the second repeats a whole group key. Either
    // one discards the entire list, including the valid tags before the fault.
    for (const Case& c : {Case{"Favourites: 4\nFeatures:\n'\nMono, Poly, Mono\n'\n", "tag already registered: Mono"},
                          Case{"Favourites: 4\nFeatures:\n'\nMono\n'\nFeatures:\n'\nPoly\n'\n",
                               "tag list has tag-category with same name: Features"}}) {
        Files f;
        f.folder.write(f.mapping.filename().string(), "Synth\nNKSVersion=1.5\n");
        f.folder.write(f.list.filename().string(), c.list);
        f.age(f.list, 10);
        tags_test::LogCapture log;
        EXPECT_EQ(AM_Tags::createDatabase(f.list, f.database, f.mapping), AM_Tags::kMadeWithoutTagList);
        EXPECT_TRUE(log.has(c.text)) << log.text();
        EXPECT_EQ(tagsOf(f.database), marks(2));
        EXPECT_LT(fs::last_write_time(f.database), fs::last_write_time(f.list));
    }
}

TEST(TagsDatabaseFromTagList, TheShippedTagListAndMappingBuildWithoutErrors) {
    const fs::path scripts = tags_test::shippedScriptsFolder();
    // Stops here when the folder is not found, since the copies below would have no source.
    ASSERT_FALSE(scripts.empty()) << "data/Scripts not found";
    Files f;
    // Works on copies, so the database is written to the temporary folder and not beside the
    // shipped files.
    fs::copy_file(scripts / "VexaKT_Presets.tags", f.list);
    fs::copy_file(scripts / "VexaKT.nksmap", f.mapping);

    tags_test::LogCapture log;
    ASSERT_EQ(AM_Tags::createDatabase(f.list, f.database, f.mapping), AM_Tags::kMadeFromTagList);
    EXPECT_TRUE(log.has("parsed with 0 errors.")) << log.text();
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();

    const AM_Tags::Description d = tags_test::readDescription(f.database);
    const AM_Tags::TagGroup* favourites = d.findGroupByName("Favourites");
    ASSERT_NE(favourites, nullptr);
    EXPECT_EQ(favourites->id, 0);
    EXPECT_EQ(favourites->tags.size(), 8u);
    for (const char* name : {"Categories", "Features", "Character"})
        EXPECT_NE(d.findGroupByName(name), nullptr) << name;
    const AM_Tags::TagGroup& character = *d.findGroupByName("Character");
    EXPECT_EQ(character.mode, AM_Tags::kGroupOppositePairs);
    EXPECT_EQ(character.tags.size() % 2, 0u) << "character tags come in pairs";
    // Opposites are neighbours whose ids differ in the lowest bit, so XOR with 1 leads from either
    // to the other, for instance 30000 to 30001 and back. This holds because a group's first id is
    // a multiple of 10000 and thus even.
    EXPECT_EQ(d.getTagName(d.findTagsByPath("Character:Bright").at(0) ^ 1, 1), "Dark");
    for (const char* sub : {"Bass", "Lead", "Pad", "Keys", "Pluck", "FX", "Drums", "Sequence"}) {
        const AM_Tags::TagGroup* g = d.findGroupByName(sub);
        ASSERT_NE(g, nullptr) << sub;
        EXPECT_TRUE(g->parent.has_value()) << sub;
        EXPECT_GE(g->tags.size(), 4u) << sub;
    }
    // Kind 0 and version 1 are what the mapping lines Synth and NKSVersion=1.5 store.
    EXPECT_EQ(d.nksKind(), 0);
    EXPECT_EQ(d.nksVersion(), 1);
    ASSERT_NE(d.nksMapping(), nullptr);
    const NKS_Mapping& m = *d.nksMapping();
    // With the feature Mono the result holds the general type first, with an empty second part,
    // followed by the type meant for mono sounds.
    EXPECT_EQ(m.typesForCategory({"Lead", "Lead"}, {"Mono"}, {}, &d), (NKS_TypeList{{"Synth Lead", ""}, {"Synth Lead", "Classic Mono"}}));
    EXPECT_EQ(m.typesForCategory({"Keys", "EP"}, {}, {}, &d), (NKS_TypeList{{"Piano / Keys", "Electric Piano"}}));
    EXPECT_EQ(m.modesForFeature("Portamento", {}, {}, &d), NKS_ModeList{"Glide/Pitch Mod"});
    EXPECT_EQ(m.modesForCharacter("Dark", {}, {}, &d), NKS_ModeList{"Dark"});
    EXPECT_EQ(m.defaultModes(), NKS_ModeList{"Synthetic"});

    // The mapping drops what the tag list does not know without a word: every stored row must
    // name tags that exist.
    const Connection db(AM_Sqlite::pathToUtf8(f.database));
    for (const std::string& row : rows(db, "SELECT category || '|' || subcategory FROM NKSTypes UNION ALL "
                                           "SELECT category || '|' || subcategory FROM NKSCategoryModes;")) {
        // Splits at the first bar. For a row such as "Bass|" the second part is empty, which
        // substr allows at the very end of the string.
        const size_t bar = row.find('|');
        std::string category = row.substr(0, bar), sub = row.substr(bar + 1);
        EXPECT_TRUE(NKS_canonicalCategory(category, sub, &d)) << row;
    }
    for (const std::string& feature : rows(db, "SELECT feature FROM NKSFeatureApplicationModes;"))
        EXPECT_NE(d.findGroupByName("Features")->findTagByName(feature), nullptr) << feature;
    // An empty character name is turned into a null pointer, so it fails here and is not looked
    // up.
    for (const std::string& character : rows(db, "SELECT character FROM NKSCharacterModes;"))
        EXPECT_NE(character.empty() ? nullptr : d.findGroupByName("Character")->findTagByName(character), nullptr) << character;
}

}  // namespace
