/*
 * Checks how predefined searches get from a JSON file into the tags database and from there into a
 * library's saved searches. createPredefinedSearches fills the table predefinedSearches;
 * installPredefinedSearches reads it through the library's connection and notes the ids it has
 * handled in main.installedSearches. The fixture runs the two steps as ship() and open(), and
 * repeated calls on one fixture stand for later product updates and later openings of the same
 * library. The last test takes the shipped files through the real build of the tags database.
 */
#include "presetdb/AM_PredefinedSearches.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "presetdb/AM_SearchInput.h"
#include "presetdb/AM_SqlHelpers.h"
#include "SearchTestSupport.h"

namespace fs = std::filesystem;
using namespace search_test;
using AM_Sqlite::Connection;
using Names = std::vector<std::string>;
using Rows = std::vector<std::string>;

namespace {

// Puts the texts in unchanged, so callers must write quotes already escaped for JSON: \"warm\" in
// the argument is read back as "warm".
std::string searchesJson(const std::vector<std::array<const char*, 3>>& searches) {
    std::string json = "{\"predefinedSearches\": [";
    for (size_t i = 0; i < searches.size(); ++i)
        json += std::string(i ? "," : "") + "{\"id\":\"" + searches[i][0] + "\",\"name\":\"" + searches[i][1] + "\",\"search\":\"" +
                searches[i][2] + "\"}";
    return json + "]}";
}

// A library on the fixture vocabulary whose tags database gets its predefined searches from a file.
struct Installing {
    // The order of these members matters: owner and json are both built from lib, so lib has to
    // come first.
    Library lib{false};
    FakeOwner owner{lib};
    fs::path json = lib.folder.path() / "t_PredefinedSearches.json";

    void ship(const std::string& content) {
        lib.folder.write(json.filename().string(), content);
        // Writes through a connection of its own that closes on return; lib.db then sees the new
        // table through its attached tagsDB.
        Connection tags(AM_Sqlite::pathToUtf8(lib.tagsFile));
        AM_Presets::createPredefinedSearches(tags, json);
    }
    // One opening of the library: the saved searches as the open leaves them.
    std::unique_ptr<AM_Presets::SavedSearches> open(bool* installed = nullptr) {
        // A new object on each call, so whatever it shows was stored in the database and not kept
        // in memory from the opening before.
        auto saved = std::make_unique<AM_Presets::SavedSearches>(owner);
        // The first opening creates the table and later ones load it. Installing comes after
        // either, since it adds to the saved searches.
        if (!saved->hasTable())
            saved->createTable();
        else
            saved->load();
        const bool any = AM_Presets::installPredefinedSearches(*saved, lib.db);
        if (installed)
            *installed = any;
        return saved;
    }
    Rows predefined() const { return tags_test::rows(lib.db, "SELECT id, name, search FROM tagsDB.predefinedSearches;"); }
};

Names namesOf(const AM_Presets::SavedSearches& saved) {
    Names names;
    for (const auto& item : saved.items())
        names.push_back(item->name);
    return names;
}

TEST(PredefinedSearches, AreCopiedIntoTheTagsDatabaseWithALogLinePerSearch) {
    Installing f;
    tags_test::LogCapture log;
    f.ship(searchesJson({{"p1", "Basses", "#Bass:*"}, {"p2", "It's \\\"warm\\\"", "warm \\\"pad\\\""}}));
    EXPECT_EQ(f.predefined(), (Rows{"p1|Basses|#Bass:*", "p2|It's \"warm\"|warm \"pad\""}));
    EXPECT_TRUE(log.has("Creating Predefined Searches from file '" + AM_Sqlite::pathToUtf8(f.json) + "':")) << log.text();
    EXPECT_TRUE(log.has("  1-id:'p1' name:'Basses' search:'#Bass:*'")) << log.text();
    EXPECT_TRUE(log.has("  2-id:'p2'"));

    // Each ship() replaces what the one before it wrote: the two searches from above are gone.
    f.ship("{\"other\": 1}");
    EXPECT_EQ(f.predefined(), Rows{}) << "no member: an empty table";
    // The key 'a' plays no part; the id is taken from inside the member.
    f.ship("{\"predefinedSearches\": {\"a\": {\"id\":\"o1\",\"name\":\"N\",\"search\":\"s\"}}}");
    EXPECT_EQ(f.predefined(), Rows{"o1|N|s"}) << "an object's members count as the searches";
}

TEST(PredefinedSearches, AFileThatIsNotTheirFormIsLoggedAndChangesNothing) {
    Installing f;
    // A good file goes in first, so there is a table that a bad file could damage.
    f.ship(searchesJson({{"p1", "Basses", "#Bass:*"}}));
    // From broken JSON through wrong types to a missing text. In the last one the first search is
    // valid and only the second has a number as id, so the file must be refused as a whole and not
    // row by row.
    for (const char* bad : {"{", "[]", "{\"predefinedSearches\": 3}", "{\"predefinedSearches\": [1]}",
                            "{\"predefinedSearches\": [{\"id\":\"a\",\"name\":\"b\"}]}",
                            "{\"predefinedSearches\": [{\"id\":\"a\",\"name\":\"b\",\"search\":\"c\"},{\"id\":2,\"name\":\"b\",\"search\":\"c\"}]}"}) {
        tags_test::LogCapture log;
        f.ship(bad);
        EXPECT_TRUE(log.has("ERROR: Predefined Searches file '")) << bad << ": " << log.text();
        EXPECT_EQ(f.predefined(), Rows{"p1|Basses|#Bass:*"}) << bad;
    }
}

TEST(PredefinedSearches, AMissingFileLeavesNoTableAndNothingToInstall) {
    Installing f;
    f.ship(searchesJson({{"p1", "Basses", "#Bass:*"}}));
    // The table exists from the line above. A missing file removes it, while a malformed file, as
    // in the test before, leaves it alone.
    fs::remove(f.json);
    tags_test::LogCapture log;
    Connection tags(AM_Sqlite::pathToUtf8(f.lib.tagsFile));
    AM_Presets::createPredefinedSearches(tags, f.json);
    EXPECT_TRUE(log.has("No file @ '" + AM_Sqlite::pathToUtf8(f.json) + "' - Predefined Searches are not created.")) << log.text();
    EXPECT_FALSE(AM_Presets::tableExists(f.lib.db, "tagsDB.predefinedSearches", "table"));
    // Starts as true, so the false below must come from the call.
    bool installed = true;
    EXPECT_TRUE(f.open(&installed)->items().empty());
    EXPECT_FALSE(installed);
}

TEST(PredefinedSearches, AreInstalledOncePerLibraryAndStayDeleted) {
    Installing f;
    f.ship(searchesJson({{"p1", "Basses", "#Bass:*"}, {"p2", "Acid", "#Acid"}, {"p3", "Acid", "squelch #NoSuchTag"}}));
    bool installed = false;
    {
        tags_test::LogCapture log;
        auto saved = f.open(&installed);
        EXPECT_TRUE(installed);
        EXPECT_EQ(namesOf(*saved), (Names{"Acid", "Acid", "Basses"})) << "two searches of one name both appear";
        EXPECT_TRUE(log.has("Creating Saved Search: 'p3'-'Acid'-'squelch #NoSuchTag'")) << log.text();
        // Two searches are named 'Acid' and their order among themselves is not fixed, so the one
        // from p3 is picked by its text.
        const auto unknownTag = saved->items()[1]->searchString == "squelch" ? saved->items()[1] : saved->items()[0];
        EXPECT_EQ(unknownTag->searchString, "squelch");
        EXPECT_TRUE(unknownTag->tagsIncluded.empty()) << "the unknown tag is ignored";
        EXPECT_EQ(tags_test::rows(f.lib.db, "SELECT id FROM main.installedSearches;"), (Rows{"p1", "p2", "p3"}));
        // The user deletes one.
        saved->remove(saved->items()[2]->ID);
    }
    {
        auto saved = f.open(&installed);
        EXPECT_FALSE(installed);
        EXPECT_EQ(namesOf(*saved), (Names{"Acid", "Acid"})) << "a deleted predefined search does not come back";
    }
    // A product update adds one search.
    f.ship(searchesJson({{"p1", "Basses", "#Bass:*"}, {"p2", "Acid", "#Acid"}, {"p3", "Acid", "squelch"}, {"p4", "Pads", "#Pad:any"}}));
    {
        auto saved = f.open(&installed);
        EXPECT_TRUE(installed);
        EXPECT_EQ(namesOf(*saved), (Names{"Acid", "Acid", "Pads"}));
        // '#Pad:any' becomes the whole group and not a single tag.
        EXPECT_EQ(saved->items()[2]->allInGroup, std::vector<int64_t>{kGroupPad});
    }
    // One more opening adds nothing: two named 'Acid' and 'Pads' remain.
    EXPECT_EQ(f.open()->items().size(), 3u);
}

// The shipped file, reached through the tags database's own build: every search names tags
// and groups the shipped tag list has.
TEST(PredefinedSearches, TheShippedSearchesReachTheTagsDatabaseAndNameRealTags) {
    vexa_test::TempFolder folder{"shipped"};
    for (const char* name : {"VexaKT.nksmap", "VexaKT_Presets.tags", "VexaKT_PredefinedSearches.json"})
        fs::copy_file(tags_test::shippedScriptsFolder() / name, folder.path() / name);
    const fs::path tagsFile = folder.path() / "VexaKT_Presets.tagsdb";
    // The creator is a global hook that createDatabase calls. It is cleared before the ASSERT,
    // because a failing ASSERT leaves the test at once and would keep the hook set for the tests
    // after it.
    AM_Presets::registerPredefinedSearchesCreator();
    const int result = AM_Tags::createDatabase(folder.path() / "VexaKT_Presets.tags", tagsFile, folder.path() / "VexaKT.nksmap");
    AM_Tags::setPredefinedSearchesCreator({});
    ASSERT_EQ(result, AM_Tags::kMadeFromTagList);

    Connection db(":memory:");
    AM_Sqlite::Statement attach(db, "ATTACH DATABASE ? AS tagsDB;");
    attach.bindPath(1, tagsFile);
    ASSERT_EQ(attach.step(), 101);
    AM_Tags::Description description;
    description.read(db);
    const Rows searches = tags_test::rows(db, "SELECT id, name, search FROM tagsDB.predefinedSearches;");
    ASSERT_GE(searches.size(), 10u);
    for (const std::string& row : searches) {
        // Cuts at the last '|', so a name may hold that character but a search text may not.
        const std::string search = row.substr(row.rfind('|') + 1);
        const auto [text, terms] = AM_Presets::splitUserInput(search);
        AM_Presets::SearchItem item;
        item.setFromUserInput({}, {}, description, search);
        EXPECT_FALSE(item.isEmpty()) << row;
        // A term that names no tag is dropped silently, as with '#NoSuchTag' above, so only the
        // count shows it: each term must have become a tag or a group.
        EXPECT_EQ(item.tagsIncluded.size() + item.allInGroup.size(), terms.size()) << row << ": a term named no tag";
    }
}

}  // namespace
