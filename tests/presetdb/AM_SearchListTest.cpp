#include "presetdb/AM_SearchList.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SearchTestSupport.h"

using namespace search_test;
using AM_Presets::SearchItem;
using AM_Presets::SearchItemPtr;
using Ids = std::vector<int64_t>;
using Names = std::vector<std::string>;
using Rows = std::vector<std::string>;

namespace {

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }
// Entries that can never be older than the current second, however long the test runs.
int64_t future() { return now() + 3600; }

SearchItemPtr entry(int64_t id, int64_t created, const std::string& text, const std::string& name = "") {
    auto item = std::make_shared<SearchItem>();
    item->ID = id;
    item->created = created;
    item->searchString = text;
    item->userInput = text;
    item->name = name;
    return item;
}

struct Lists {
    Library lib{false};
    FakeOwner owner{lib};
    AM_Presets::SearchHistory history{owner};
    AM_Presets::SavedSearches saved{owner};
    Lists() {
        history.createTable();
        saved.createTable();
    }
    Ids ids(const AM_Presets::SearchList& list) const {
        Ids out;
        for (const SearchItemPtr& item : list.items())
            out.push_back(item->ID);
        return out;
    }
    Names names(const AM_Presets::SearchList& list) const {
        Names out;
        for (const SearchItemPtr& item : list.items())
            out.push_back(item->name);
        return out;
    }
    Rows tableIDs(const std::string& table) const { return tags_test::rows(lib.db, "SELECT ID FROM " + table + " ORDER BY ID;"); }
};

TEST(SearchLists, IDListsRoundTripAndRejectWhatIsNoNumber) {
    EXPECT_EQ(AM_Presets::joinIDs(Ids{10005, 10007}), "10005,10007");
    EXPECT_EQ(AM_Presets::joinIDs(Ids{}), "");
    EXPECT_EQ(AM_Presets::parseIDList("10005,10007"), (Ids{10005, 10007}));
    EXPECT_EQ(AM_Presets::parseIDList(" 1 , -2"), (Ids{1, -2}));
    EXPECT_EQ(AM_Presets::parseIDList(""), Ids{});
    for (const char* bad : {"12,x", "12x", "1,,2"})
        EXPECT_THROW(AM_Presets::parseIDList(bad), std::invalid_argument) << bad;
    EXPECT_THROW(AM_Presets::parseIDList("99999999999999999999"), std::out_of_range);
}

TEST(SearchLists, ARowKeepsEveryFieldAndStoresEmptyTextsAsNull) {
    Lists l;
    auto item = entry(4, 1234, "pad", "");
    item->tagsIncluded = {10005, 10007};
    item->allInGroup = {2};
    item->userInput = "";
    ASSERT_TRUE(l.saved.insert(item));
    EXPECT_EQ(tags_test::rows(l.lib.db, "SELECT ID, created, name, searchString, searchPath, tagsIncluded, tagsExcluded, allInGroup, "
                                        "quote(userInput) FROM main.savedSearches;"),
              Rows{"4|1234|NULL|pad|NULL|10005,10007|NULL|2|''"});
    AM_Presets::SavedSearches reloaded(l.owner);
    reloaded.load();
    ASSERT_EQ(reloaded.items().size(), 1u);
    const SearchItem& back = *reloaded.items()[0];
    EXPECT_TRUE(back.equals(*item));
    EXPECT_EQ(back.ID, 4);
    EXPECT_EQ(back.created, 1234);
    EXPECT_EQ(back.name, "");
}

TEST(SearchLists, TheHistoryDropsItsOldestEntryButNeverOneOfThisSecond) {
    {
        Lists l;
        for (int64_t i = 0; i < 10; ++i)
            ASSERT_TRUE(l.history.insert(entry(i, now() - 100 + i, "s" + std::to_string(i))));
        EXPECT_EQ(l.history.items().size(), 10u);
        ASSERT_NE(l.history.addSearch("eleventh", {}, {}), nullptr);
        EXPECT_EQ(l.history.items().size(), 10u);
        EXPECT_EQ(l.history.findByID(0), nullptr) << "the oldest went";
        EXPECT_EQ(l.tableIDs("main.searchHistory"), (Rows{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
        EXPECT_EQ(l.history.items().front()->searchString, "eleventh") << "newest first";
    }
    {
        Lists l;
        for (int64_t i = 0; i < 11; ++i)
            ASSERT_TRUE(l.history.insert(entry(i, future(), "s" + std::to_string(i))));
        EXPECT_EQ(l.history.items().size(), 11u) << "no entry is older than this second";
        EXPECT_EQ(l.tableIDs("main.searchHistory").size(), 11u);
    }
}

TEST(SearchLists, ARepeatedSearchLeavesOneHistoryEntryAfterAReload) {
    Lists l;
    ASSERT_TRUE(l.history.insert(entry(0, now() - 20, "pad")));
    ASSERT_TRUE(l.history.insert(entry(1, now() - 15, "")));  // kept until the next insert
    ASSERT_TRUE(l.history.insert(entry(2, now() - 10, "pad")));
    EXPECT_EQ(l.ids(l.history), (Ids{2, 0})) << "the empty entry went with the next search";
    const int notified = l.owner.searchesChanged;

    AM_Presets::SearchHistory reloaded(l.owner);
    reloaded.load();
    EXPECT_EQ(l.ids(reloaded), Ids{2});
    EXPECT_EQ(l.tableIDs("main.searchHistory"), Rows{"2"});
    EXPECT_EQ(l.owner.searchesChanged, notified + 1);
}

TEST(SearchLists, NewSearchesTakeTheLowestFreeID) {
    Lists l;
    for (int i = 0; i < 3; ++i)
        l.saved.addSearch("s" + std::to_string(i), {}, {}, "n" + std::to_string(i));
    EXPECT_EQ(l.saved.getFreeID(), 3);
    l.saved.remove(0);
    EXPECT_EQ(l.tableIDs("main.savedSearches"), (Rows{"1", "2"}));
    EXPECT_EQ(l.saved.addSearch("again", {}, {}, "n")->ID, 0);
    l.saved.remove(1);
    EXPECT_EQ(l.saved.getFreeID(), 1);
    l.saved.remove(42);  // no such search: nothing happens
    EXPECT_EQ(l.saved.items().size(), 2u);
}

TEST(SearchLists, AnInsertThatDoesNotFinishIsLoggedAndAnswersFalse) {
    Lists l;
    ASSERT_TRUE(l.saved.insert(entry(7, 1, "a", "a")));
    tags_test::LogCapture log;
    EXPECT_FALSE(l.saved.insert(entry(7, 1, "b", "b")));
    EXPECT_TRUE(log.has("Failed to add search item with ID:7")) << log.text();
    EXPECT_EQ(l.saved.items().size(), 1u);
}

TEST(SearchLists, UpdatingASearchRewritesItsRowAndTellsTheLists) {
    Lists l;
    SearchItemPtr item = l.saved.addSearch("pad", {}, {}, "Mine");
    ASSERT_NE(item, nullptr);
    const int counter = l.owner.changeCounter;
    EXPECT_TRUE(l.saved.updateSearch(item, "bass #Acid", {}, {}));
    EXPECT_EQ(tags_test::rows(l.lib.db, "SELECT name, searchString, tagsIncluded, userInput FROM main.savedSearches;"),
              Rows{"Mine|bass|20002|bass #Acid"});
    EXPECT_EQ(l.owner.searchUpdated, 1);
    EXPECT_EQ(l.owner.changeCounter, counter + 1);
}

TEST(SearchLists, ClearEmptiesTheTableAndOnlyTheHistoryOffersIt) {
    Lists l;
    l.history.addSearch("pad", {}, {});
    l.saved.addSearch("pad", {}, {}, "Pads");
    EXPECT_EQ(l.history.getActions(), Names{"Clear"});
    EXPECT_EQ(l.saved.getActions(), Names{});
    EXPECT_FALSE(l.history.performAction("Delete"));
    EXPECT_EQ(l.history.items().size(), 1u);
    for (AM_Presets::SearchList* list : {static_cast<AM_Presets::SearchList*>(&l.history), static_cast<AM_Presets::SearchList*>(&l.saved)}) {
        EXPECT_TRUE(list->performAction("Clear")) << list->getDisplayName();
        EXPECT_TRUE(list->items().empty());
        EXPECT_TRUE(l.tableIDs(list->getTableName()).empty());
    }
    EXPECT_EQ(l.history.getDisplayName(), "Search History");
    EXPECT_EQ(l.saved.getDisplayName(), "Saved Searches");
}

TEST(SearchLists, SavedSearchesSortByBytesAndAfterAReloadWithoutCase) {
    Lists l;
    l.saved.addSearch("z", {}, {}, "Zeta");
    l.saved.addSearch("b", {}, {}, "beta");
    l.saved.addSearch("a", {}, {}, "Alpha");
    EXPECT_EQ(l.names(l.saved), (Names{"Alpha", "Zeta", "beta"}));
    AM_Presets::SavedSearches reloaded(l.owner);
    reloaded.load();
    EXPECT_EQ(l.names(reloaded), (Names{"Alpha", "beta", "Zeta"}));
}

TEST(SearchLists, RenamingRefusesNamesAFileCouldNotCarry) {
    Lists l;
    SearchItemPtr item = l.saved.addSearch("pad", {}, {}, "Pads");
    l.saved.addSearch("b", {}, {}, "Basses");
    FakeBoxes boxes;
    l.saved.rename(&boxes, item, "a/b");
    EXPECT_EQ(boxes.boxes, Names{"Renaming folder failed|The name 'a/b' can't be used."});
    EXPECT_EQ(item->name, "Pads");
    EXPECT_EQ(tags_test::rows(l.lib.db, "SELECT name FROM main.savedSearches ORDER BY ID;"), (Rows{"Pads", "Basses"}));

    l.saved.rename(&boxes, item, "All Pads");
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(item->name, "All Pads");
    EXPECT_EQ(l.names(l.saved), (Names{"All Pads", "Basses"}));
    EXPECT_EQ(tags_test::rows(l.lib.db, "SELECT name FROM main.savedSearches ORDER BY ID;"), (Rows{"All Pads", "Basses"}));
}

TEST(SearchLists, ARowThatCannotBeReadStopsTheLoadAndKeepsWhatCameBefore) {
    Lists l;
    AM_Sqlite::execute(l.lib.db,
                       "INSERT INTO main.savedSearches(ID, created, name, searchString, tagsIncluded) VALUES"
                       "(0, 1, 'a', 'x', '1'), (1, 1, 'b', 'y', '12,x'), (2, 1, 'c', 'z', NULL);");
    LogText err;
    l.saved.load();
    EXPECT_NE(err.text().find("sqlite error:invalid stoll argument\n"), std::string::npos) << err.text();
    EXPECT_EQ(l.names(l.saved), Names{"a"});
}

TEST(SearchLists, FailuresOfTheTableGoToTheErrorStream) {
    Library lib(false);
    FakeOwner owner(lib);
    AM_Presets::SavedSearches saved(owner);
    EXPECT_FALSE(saved.hasTable());
    LogText err;
    saved.load();
    saved.clear();
    const std::string text = err.text();
    EXPECT_NE(text.find("sqlite error:"), std::string::npos) << text;
    saved.createTable();
    EXPECT_TRUE(saved.hasTable());
}

}  // namespace
