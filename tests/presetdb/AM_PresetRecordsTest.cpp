// The preset and tag rows of the library: the scan's batch, single rows, tags, marks and lookups.
#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "support/LogCapture.h"

using namespace library_test;
using tags_test::rows;

namespace {

// Gives each test a fresh folder with a library of three rows: id 0 Pad One with tag 50000, id 1
// Lead with tags 20001 and 50001, id 2 Bass A without tags. The tests use these numbers directly,
// so a change to the entries or their order in SetUp shifts the ids they expect.
class Records : public testing::Test {
protected:
    void SetUp() override {
        // Ids follow the list order among the accepted entries. Skipped.txt is passed with format
        // 0 and gets no id, which makes Lead 1 and not 2; Bass A is passed with format 4.
        database_ = folder_.openScanned({entry(folder_.root(), "Pads", "Pad One.h2p", {kGlide}),
                                         entry(folder_.root(), "Pads", "Skipped.txt", {kUnison}, 0),
                                         entry(folder_.root(), "", "Lead.h2p", {kUnison, 20001}),
                                         entry(folder_.root(), "Pads", "Bass A.fxp", {}, 4)});
    }
    Database::Impl& library() { return *database_->impl(); }
    const AM_Sqlite::Connection& db() { return library().connection(); }
    // Gives each row as one text with the columns joined by a bar, such as "1|50001". The ORDER BY
    // keeps comparisons independent of the order of insertion.
    std::vector<std::string> tagRows() { return rows(db(), "SELECT presetID, tagID FROM main.tagMap ORDER BY presetID, tagID;"); }

    // Must stay declared before database_: members are destroyed in reverse order, so the database
    // goes while its folder object still exists.
    LibraryFolder folder_;
    std::unique_ptr<Database> database_;
};

}  // namespace

TEST_F(Records, AFullBatchNumbersFromZeroSkippingEntriesWithoutFormat) {
    EXPECT_EQ(rows(db(), "SELECT presetID, name, format, path, author, desc, bank FROM main.presets ORDER BY presetID;"),
              (std::vector<std::string>{"0|Pad One|1|Local\\Pads|Ann||Factory", "1|Lead|1|Local|Ann||Factory",
                                        "2|Bass A|4|Local\\Pads|Ann||Factory"}));
    // Tag 50001 appears for preset 1 alone, although Skipped.txt was passed with kUnison as well:
    // an entry without a row must leave no tags either.
    EXPECT_EQ(tagRows(), (std::vector<std::string>{"0|50000", "1|20001", "1|50001"}));

    // An incremental batch goes on after the largest id.
    std::vector<AM_Presets::ScanEntry> more{entry(folder_.root(), "", "New.h2p", {kGlide})};
    // The last argument makes the batch add to the rows instead of replacing them. The largest id
    // is 2, so New.h2p becomes 3.
    ASSERT_TRUE(library().insertPresets(more, false, true));
    EXPECT_EQ(library().findPresetID(folder_.root() / "New.h2p"), std::optional<int64_t>(3));
    EXPECT_TRUE(library().hasTag(3, kGlide));
}

TEST_F(Records, ABatchThatFailsPartWayKeepsTheLibraryAndItsMarks) {
    library().setFavourite(0, kFav2);
    library().setFavourite(2, kJunk);
    // Copies the marks of presets 0 and 2 to favDump, hence the two rows checked below. From here
    // on the dump has to outlive each failed batch, since the final rebuild takes the marks from
    // it.
    ASSERT_TRUE(library().dumpFavourites(false));  // as a rescan starts
    const auto presetsBefore = rows(db(), "SELECT * FROM main.presets ORDER BY presetID;");
    const auto tagsBefore = tagRows();
    const auto dumpBefore = rows(db(), "SELECT * FROM main.favDump ORDER BY name;");
    ASSERT_EQ(dumpBefore.size(), 2u);

    // The trigger makes SQLite refuse one particular insert; logLine names the stage that has to
    // report it and also labels the failing case.
    struct Case {
        const char* trigger;
        const char* logLine;
    };
    // The first case stops at the second preset, when First has already been accepted. The second
    // lets the tag 50000 of First pass and stops at the 50001 of Boom. Each leaves work behind
    // that has to be undone.
    const Case cases[] = {
        {"CREATE TRIGGER failing BEFORE INSERT ON presets WHEN NEW.name='Boom' BEGIN SELECT RAISE(ABORT, 'injected'); END;",
         "Database::Impl::insertPresets(preset) - sqlite error:"},
        {"CREATE TRIGGER failing BEFORE INSERT ON tagMap WHEN NEW.tagID=50001 BEGIN SELECT RAISE(ABORT, 'injected'); END;",
         "Database::Impl::insertPresets(tags) - sqlite error:"},
    };
    for (const Case& c : cases) {
        AM_Sqlite::execute(db(), c.trigger);
        std::vector<AM_Presets::ScanEntry> batch{entry(folder_.root(), "", "First.h2p", {kGlide}),
                                                 entry(folder_.root(), "", "Boom.h2p", {kUnison}),
                                                 entry(folder_.root(), "", "Last.h2p")};
        vexa_test::LogCapture log;
        // The batch is written through a second connection while the checks read through the
        // library's own, so they see what was really committed. The trigger belongs to the
        // database and not to one connection, so the worker meets it too.
        AM_Sqlite::Connection worker = library().openWorkerConnection();
        EXPECT_FALSE(library().insertPresets(worker, batch, false, false)) << c.logLine;
        EXPECT_TRUE(log.has(c.logLine));
        EXPECT_EQ(rows(db(), "SELECT * FROM main.presets ORDER BY presetID;"), presetsBefore) << c.logLine;
        EXPECT_EQ(tagRows(), tagsBefore) << c.logLine;
        EXPECT_EQ(rows(db(), "SELECT * FROM main.favDump ORDER BY name;"), dumpBefore) << c.logLine;
        // Frees the trigger's name for the next case and lets the complete rebuild after the loop
        // insert its rows.
        AM_Sqlite::execute(db(), "DROP TRIGGER failing;");
    }

    // The next complete rebuild gives the marks to the presets found again and empties the dump.
    std::vector<AM_Presets::ScanEntry> batch{entry(folder_.root(), "", "Other.h2p"), entry(folder_.root(), "Pads", "Bass A.fxp", {}, 4),
                                             entry(folder_.root(), "Pads", "Pad One.h2p")};
    // The new order gives Other id 0, Bass A id 1 and Pad One id 2. The marks were set on ids 0
    // and 2, so they reach the right presets only if they are matched by preset and not by the old
    // number.
    ASSERT_TRUE(library().insertPresets(batch, false, false));
    EXPECT_EQ(library().getFavourite(2), std::optional<int64_t>(kFav2));
    EXPECT_EQ(library().getFavourite(1), std::optional<int64_t>(kJunk));
    EXPECT_EQ(library().getFavourite(0), std::nullopt);
    EXPECT_EQ(value(db(), "SELECT COUNT(*) FROM main.favDump;"), 0);
}

TEST_F(Records, MarksWaitingForAnUnfinishedRebuildSurviveTheNextDump) {
    library().setFavourite(1, kFav3);
    ASSERT_TRUE(library().dumpFavourites(false));
    // A rebuild that emptied the tables and never finished (the tables of an older schema).
    AM_Sqlite::execute(db(), "DELETE FROM presets; DELETE FROM tagMap;");
    // The tables hold no marks now, so this dump finds nothing new. It must leave the waiting
    // entry for Lead in place; clearing favDump first would lose the mark.
    ASSERT_TRUE(library().dumpFavourites(false));
    std::vector<AM_Presets::ScanEntry> batch{entry(folder_.root(), "", "Lead.h2p")};
    // Lead had id 1 when it was marked and gets 0 here, being the single entry of the batch.
    ASSERT_TRUE(library().insertPresets(batch, false, false));
    EXPECT_EQ(library().getFavourite(0), std::optional<int64_t>(kFav3));
}

TEST_F(Records, TheCategoryLimitIsTenSubCategoryTags) {
    const std::vector<int64_t> tags = subCategoryTags();  // twelve; preset 1 already has 20001
    // The index leaves out tags[1]: i = 0 takes tags[0], i = 1 to 7 take tags[2] to tags[8]. These
    // eight have to be new to the preset, so that together with 20001 they make the nine checked
    // next.
    for (size_t i = 0; i < 8; ++i)
        ASSERT_TRUE(library().addTag(1, tags[i + (i >= 1 ? 1 : 0)]));
    // Tags from 20000 up to 49999 count towards the limit. The preset's 50001 lies outside and
    // does not use up a place.
    ASSERT_EQ(value(db(), "SELECT COUNT(*) FROM tagMap WHERE presetID=1 AND tagID>=20000 AND tagID<50000;"), 9);
    EXPECT_TRUE(library().addTag(1, tags[10])) << "the tenth";
    // Taken before the refused tag and compared after the repeated one, so it shows that neither
    // call wrote anything.
    const int64_t counter = library().changeCounter();
    EXPECT_FALSE(library().addTag(1, tags[11])) << "the eleventh";
    EXPECT_FALSE(library().hasTag(1, tags[11]));
    // A tag the preset has is accepted without a write; tags outside the categories pass.
    EXPECT_TRUE(library().addTag(1, kUnison));
    EXPECT_EQ(library().changeCounter(), counter);
    EXPECT_EQ(value(db(), "SELECT COUNT(*) FROM tagMap WHERE presetID=1 AND tagID=" + std::to_string(kUnison) + ";"), 1);
    EXPECT_TRUE(library().addTag(1, kGlide));
    EXPECT_FALSE(library().addTag(1, -1));
    // Ten sub-category tags plus kUnison and kGlide make 12; the refused tags and the repeated one
    // add nothing.
    EXPECT_EQ(library().countUserTags(1), 12);
}

TEST_F(Records, AFavouriteMarkIsSetReplacedAndCleared) {
    // before is the mark set in advance, index the argument under test, after the mark expected,
    // and changes whether the call has to move the change counter.
    struct Case {
        std::optional<int64_t> before;
        int64_t index;
        std::optional<int64_t> after;
        bool changes;
    };
    // Only -1 clears a mark. The unknown index 98 leaves kFav1 standing, and clearing where there
    // is no mark counts as no change.
    const Case cases[] = {
        {std::nullopt, kFav3, kFav3, true},
        {kFav1, kFav3, kFav3, true},
        {kFav1, -1, std::nullopt, true},
        {std::nullopt, -1, std::nullopt, false},
        {kFav1, 98, kFav1, false},  // a mark the vocabulary lacks
    };
    for (const Case& c : cases) {
        // Marks are the tags below 10000. Removing just these resets the preset between cases and
        // spares its kGlide, which the last check needs.
        AM_Sqlite::execute(db(), "DELETE FROM tagMap WHERE presetID=0 AND tagID<10000;");
        if (c.before)
            library().setFavourite(0, *c.before);
        // Read after the preparation, so that setting the earlier mark is not taken for a change
        // made by the call under test.
        const int64_t counter = library().changeCounter();
        library().setFavourite(0, c.index);
        EXPECT_EQ(library().getFavourite(0), c.after) << "index " << c.index;
        // Counts rows because a preset holds one mark at most: going from kFav1 to kFav3 must
        // leave one row, not two.
        EXPECT_EQ(value(db(), "SELECT COUNT(*) FROM tagMap WHERE presetID=0 AND tagID<10000;"), c.after ? 1 : 0);
        EXPECT_EQ(library().changeCounter() != counter, c.changes) << "index " << c.index;
        EXPECT_TRUE(library().hasTag(0, kGlide)) << "the other tags stay";
    }
}

TEST_F(Records, RemovingAPresetCanKeepItsMark) {
    library().setFavourite(1, kFav2);
    ASSERT_TRUE(library().removePreset(1, true));
    EXPECT_EQ(value(db(), "SELECT COUNT(*) FROM presets WHERE presetID=1;"), 0);
    // With true as second argument the tags 20001 and 50001 go and the mark stays in tagMap, under
    // an id that has no preset row any more.
    EXPECT_EQ(rows(db(), "SELECT tagID FROM tagMap WHERE presetID=1;"), (std::vector<std::string>{"2"}));

    library().setFavourite(0, kFav1);
    // One known path is enough for success; the unknown Gone.h2p is passed over. This way of
    // removing takes the mark along with the other tags.
    ASSERT_TRUE(library().removePresets({folder_.root() / "Pads" / "Pad One.h2p", folder_.root() / "Gone.h2p"}));
    EXPECT_EQ(value(db(), "SELECT COUNT(*) FROM tagMap WHERE presetID=0;"), 0);
    // With no known path in the list nothing is removed, and the result is false.
    EXPECT_FALSE(library().removePresets({folder_.root() / "Gone.h2p"}));
}

TEST_F(Records, LookupsFollowTheirCaseRules) {
    // The name is compared without regard to case, the folder exactly. The extension is given with
    // its dot here, but without it in findPresetsByName, which also compares the name exactly.
    EXPECT_EQ(library().queryPresetID("pad ONE", ".h2p", "Local\\Pads"), std::optional<int64_t>(0));
    EXPECT_EQ(library().queryPresetID("Pad One", ".fxp", "Local\\Pads"), std::nullopt) << "another format";
    EXPECT_EQ(library().queryPresetID("Pad One", ".h2p", "local\\pads"), std::nullopt) << "folders keep their case";
    EXPECT_EQ(library().findPresetsByName("pad ONE", "h2p"), std::vector<int64_t>{});
    EXPECT_EQ(library().findPresetsByName("Pad One", "h2p"), std::vector<int64_t>{0});
    EXPECT_EQ(library().findPresetID(folder_.root() / "Pads" / "PAD ONE.h2p"), std::optional<int64_t>(0));
    // A folder beside the root that merely begins with its name is no part of the library.
    EXPECT_EQ(library().findPresetID(folder_.folder() / "Presets2" / "Lead.h2p"), std::nullopt);
}

TEST_F(Records, SingleInsertsTakeTheNextIdOrTheGivenOne) {
    // With no rows left a single insert starts at 1, unlike a full batch, which starts at 0.
    AM_Sqlite::execute(db(), "DELETE FROM presets;");
    EXPECT_EQ(library().insertPreset("A", 1, "Local", 5, "", "", "", ""), 1);
    EXPECT_EQ(library().insertPreset("B", 1, "Local", 5, "Ann", "", "", "B1"), 2);
    EXPECT_EQ(library().insertPreset("C", 1, "Local", 5, "", "", "", "", 40), 40);
    vexa_test::LogCapture log;
    // Id 40 belongs to C, so SQLite refuses the row with 19, its constraint error. The call
    // reports this as -1 and a log line and does not throw.
    EXPECT_EQ(library().insertPreset("D", 1, "Local", 5, "", "", "", "", 40), -1);
    EXPECT_TRUE(log.has("preset D @ Local format: 1 could not be saved with error code: 19"));
    // Author and bank are both empty, which leaves just the bar between them.
    EXPECT_EQ(rows(db(), "SELECT author, bank FROM presets WHERE presetID=1;"), (std::vector<std::string>{"|"}));
    EXPECT_EQ(value(db(), "SELECT COUNT(*) FROM presets WHERE author IS NULL;"), 0) << "empty texts are not NULL";
}

TEST_F(Records, TextColumnsAndTheirErrors) {
    EXPECT_EQ(library().getBank(AM_Presets::kMetaBank, 0), "Factory");
    EXPECT_EQ(library().getBank(AM_Presets::kMetaAuthor, 9), "");
    vexa_test::LogCapture log;
    // 5 stands for no text column, so the statement is built with an empty column name, hence the
    // two blanks after select in the log. The error is logged and an empty text returned, the same
    // result as for the unknown id 9 above.
    EXPECT_EQ(library().getBank(5, 0), "");
    EXPECT_TRUE(log.has("ERROR: Database::Impl::getBank() query 'select  FROM main.presets WHERE presetID = ?;' sqlite error:"));
    EXPECT_TRUE(log.has("syntax error"));

    // The new name holds an apostrophe, which would end a text literal if it were pasted into the
    // SQL unescaped. All three presets share the bank and change together.
    library().updateBankName(AM_Presets::kMetaBank, "Factory", "It's New");
    EXPECT_EQ(value(db(), "SELECT COUNT(*) FROM presets WHERE bank='It''s New';"), 3);
    library().updateBankName(AM_Presets::kMetaUsage, "", "x");
    EXPECT_EQ(value(db(), "SELECT COUNT(*) FROM presets WHERE use='x';"), 0);
}

TEST_F(Records, BrowserQueriesReadRowsWithFolderExtensionAndMark) {
    library().setFavourite(2, kFav1);
    // The limit on tagID has to stand in the ON part: in the WHERE part it would drop presets
    // without a mark, whose tagID is NULL and is read as -1. The folder is bound to the question
    // mark, and the function passed last sorts Bass A before Pad One.
    const AM_Presets::PresetRows found = library().queryPresetsBound(
        "SELECT p.presetID, p.name, p.path, p.format, m.tagID FROM main.presets p LEFT JOIN tagMap m ON m.presetID = p.presetID AND "
        "m.tagID < 10000 WHERE p.path=?;",
        {"Local\\Pads"}, [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->name, "Bass A");
    EXPECT_EQ(found[0]->extension, ".fxp");
    EXPECT_EQ(found[0]->mark, kFav1);
    EXPECT_EQ(found[0]->getPath(), folder_.root() / "Pads" / "Bass A.fxp");
    EXPECT_EQ(found[1]->mark, -1);
    EXPECT_EQ(AM_Presets::PresetRowWideName(*found[1]), L"Pad One");
    EXPECT_EQ(library().queryInt("SELECT COUNT(*) FROM presets;"), 3);
    // A query without any row counts as 0, while a statement SQLite cannot prepare throws, as the
    // next check shows.
    EXPECT_EQ(library().queryInt("SELECT 1 WHERE 0;"), 0);
    EXPECT_THROW(library().queryPresets("SELECT nothing FROM nowhere;"), AM_Sqlite::sqlite_exception);
    EXPECT_EQ(library().queryStrings("SELECT DISTINCT path FROM presets ORDER BY path;"),
              (std::vector<std::string>{"Local", "Local\\Pads"}));
}

TEST_F(Records, TheLibraryConnectionReadsTheLastCommittedRowsWhileAWorkerWrites) {
    AM_Sqlite::Connection worker = library().openWorkerConnection();
    // The transaction stays open, so the deletions exist for the worker alone. The library
    // connection has to go on reading the three presets without being blocked.
    AM_Sqlite::execute(worker, "BEGIN TRANSACTION; DELETE FROM presets; DELETE FROM tagMap;");
    EXPECT_EQ(library().queryInt("SELECT COUNT(*) FROM presets;"), 3);
    EXPECT_TRUE(library().hasTag(0, kGlide));
    AM_Sqlite::execute(worker, "ROLLBACK;");
    EXPECT_EQ(value(worker, "SELECT COUNT(*) FROM tagsDB.tags;"), 18) << "the worker has the tags database too";
}
