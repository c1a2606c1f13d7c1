#include "presetdb/AM_SearchQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_SearchItem.h"
#include "SearchTestSupport.h"

using namespace search_test;
using AM_Presets::makeContainsTermCondition;
using AM_Presets::makeTermCondition;
using AM_Presets::makeTextCondition;
using AM_Presets::tokenizeSearchText;
using Names = std::vector<std::string>;
using Tokens = std::vector<std::string>;

namespace {

const std::string kNFC = "Caf\xC3\xA9";   // precomposed e with acute
const std::string kNFD = "Cafe\xCC\x81";  // e and the combining acute

std::string kind1(const std::string& p) {
    return "(name LIKE '" + p + "' ESCAPE '\\' OR author LIKE '" + p + "' ESCAPE '\\' OR desc LIKE '" + p + "' ESCAPE '\\' OR use LIKE '" +
           p + "' ESCAPE '\\' OR bank LIKE '" + p + "' ESCAPE '\\')";
}

AM_Presets::SearchItem search(const std::string& text) {
    AM_Presets::SearchItem item;
    item.searchString = text;
    return item;
}

TEST(SearchQueries, TermConditionsFollowTheTemplates) {
    EXPECT_EQ(makeTermCondition(2, "%bass%"), "name LIKE '%bass%' ESCAPE '\\'");
    EXPECT_EQ(makeTermCondition(6, "x"), "use LIKE 'x' ESCAPE '\\'");
    EXPECT_EQ(makeTermCondition(1, "%a%"), kind1("%a%"));
    EXPECT_EQ(makeTermCondition(7, "x"), "");
    EXPECT_EQ(AM_Presets::makeNormalizedTermCondition(2, "%" + kNFC + "%"),
              "(name LIKE '%" + kNFC + "%' ESCAPE '\\' OR name LIKE '%" + kNFD + "%' ESCAPE '\\')");
    // Either form typed gives the same condition, NFC first.
    EXPECT_EQ(AM_Presets::makeNormalizedTermCondition(3, kNFD), AM_Presets::makeNormalizedTermCondition(3, kNFC));
    const std::string both = AM_Presets::makeNormalizedTermCondition(1, kNFC);
    EXPECT_EQ(both.find("name LIKE '" + kNFC + "' ESCAPE '\\' OR name LIKE '" + kNFD + "'"), 1u) << both;
    EXPECT_NE(both.find("author LIKE '" + kNFD + "'  ESCAPE"), std::string::npos) << both;
    EXPECT_EQ(AM_Presets::makeNormalizedTermCondition(1, "%pad%"), kind1("%pad%"));
}

TEST(SearchQueries, PatternsEscapeLikeCharactersAndQuotes) {
    EXPECT_EQ(AM_Presets::escapeLikePattern("50%_off"), "50\\%\\_off");
    EXPECT_EQ(AM_Presets::escapeLikePattern("it's"), "it\\''s");
    EXPECT_EQ(AM_Presets::escapeLikePattern("a\\b"), "a\\\\b");
    EXPECT_EQ(AM_Presets::escapeLikePattern(std::string("a\0b", 3)), "ab");
    EXPECT_EQ(makeContainsTermCondition(1, "50%_off"), kind1("%50\\%\\_off%"));
    EXPECT_EQ(makeContainsTermCondition(2, "\"warm pad\""), "name LIKE '%warm pad%' ESCAPE '\\'");
    EXPECT_EQ(makeContainsTermCondition(2, "a*b?"), "name LIKE '%a*b?%' ESCAPE '\\'");
    EXPECT_EQ(AM_Presets::makeWildcardTermCondition(4, "Fact*"), "bank LIKE 'Fact%' ESCAPE '\\'");
    EXPECT_EQ(AM_Presets::makeWildcardTermCondition(2, "p?d_"), "name LIKE 'p_d\\_' ESCAPE '\\'");
}

TEST(SearchQueries, TokenizerReadsTermsKeysQuotesAndRejectsWhatItCannotRead) {
    struct Case { const char* text; Tokens tokens; };
    const Case cases[] = {
        {"warm pad", {"warm", "pad"}},
        {"\"warm pad\"", {"\"warm pad\""}},
        {"ab\"c d\"", {"ab", "\"c d\""}},
        {"name:bass OR author:Sam", {"name:", "bass", "OR", "author:", "Sam"}},
        {"bank=Fact*", {"bank=", "Fact*"}},
        {"(a OR b) c", {"(", "a", "OR", "b", ")", "c"}},
        {"name:\"warm pad\"", {"name:", "\"warm pad\""}},
        {"\"warm pad", {"\"warm pad"}},
        {"name: bass", {"bass"}},
        {"name:", {}},
        {"x name:\"\"", {"x", "name:"}},
        {"(a", {}},
        {"a)", {}},
        {"name:(a)", {}},
        {"name:=x", {}},
        {"a::b", {}},
        {"\"(a\" b", {"\"(a\"", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenizeSearchText(c.text), c.tokens) << c.text;
}

TEST(SearchQueries, TextConditionsJoinTermsWithOperators) {
    const std::string a = kind1("%a%"), b = kind1("%b%"), c = kind1("%c%");
    struct Case { const char* text; std::string condition; };
    const Case cases[] = {
        {"warm pad", kind1("%warm%") + " AND " + kind1("%pad%")},
        {"\"warm pad\"", kind1("%warm pad%")},
        {"(a OR b) c", " ( " + a + " OR " + b + " ) " + " AND " + c},
        {"c (a OR b)", c + " AND " + " ( " + a + " OR " + b + " ) "},
        {"(a)(b)", " ( " + a + " ) " + " AND " + " ( " + b + " ) "},
        {"NOT a", " NOT " + a},
        {"a and b", a + " AND " + kind1("%and%") + " AND " + b},  // operators are upper case only
        {"a NOT b", a + " AND " + " NOT " + b},
        {"name:bass OR author:Sam", "name LIKE '%bass%' ESCAPE '\\' OR author LIKE '%Sam%' ESCAPE '\\'"},
        {"NAME=pad", "name LIKE 'pad' ESCAPE '\\'"},
        {"color:red", kind1("%color:red%")},
        {"xyz=ab*", kind1("xyz=ab%")},
        {"name: bass", kind1("%bass%")},
        {"x name:\"\"", kind1("%x%")},
        {"name:", ""},
        {"(a", ""},
        // Operators that form no expression would make the whole statement fail.
        {"pad AND", ""},
        {"OR pad", ""},
        {"a ( ) b", ""},
        {"it's", kind1("%it\\''s%")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeTextCondition(tokenizeSearchText(c.text)), c.condition) << c.text;
}

TEST(SearchQueries, FolderConditionsNameTheFolderAndWhatIsBelowIt) {
    EXPECT_EQ(AM_Presets::makeFolderCondition("path", "\\"), "path GLOB '\\*'");
    EXPECT_EQ(AM_Presets::makeFolderCondition("path", "\\Factory"), "(path GLOB '\\Factory\\*' OR path = '\\Factory')");
    EXPECT_EQ(AM_Presets::makeFolderCondition("p.path", "\\Factory\\"), "(p.path GLOB '\\Factory\\*' OR p.path = '\\Factory')");
    EXPECT_EQ(AM_Presets::makeFolderCondition("path", "\\U\\It's [1]*?"),
              "(path GLOB '\\U\\It''s [[]1[]][*][?]\\*' OR path = '\\U\\It''s [1]*?')");
}

TEST(SearchQueries, FolderQueriesSelectExactlyTheNamedSubtree) {
    const Library lib;
    struct Case { const char* folder; Names names; };
    const Case cases[] = {
        {"\\Factory", {"Acid Line", "Airy Pad", "Junked Pad", "Sub Bass", "Supersaw Lead", "Warm Pad"}},
        {"\\Factory\\Bass", {"Acid Line", "Sub Bass"}},
        {"\\User\\It's", {"Quote Folder"}},
        {"\\User\\[Set]", {"Bracket Folder"}},
        {"\\User\\Pad*", {"Deep Star", "Star Folder"}},
        {"\\User\\Pad?", {"Question Folder"}},
        {"\\User\\Nothing", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lib.names(AM_Presets::makeFolderPresetsQuery(true, "", c.folder, true)), c.names) << c.folder;
        EXPECT_EQ(lib.count(AM_Presets::makeFolderPresetsCountQuery(true, "", c.folder)), static_cast<int64_t>(c.names.size())) << c.folder;
    }
    EXPECT_EQ(lib.names(AM_Presets::makeFolderPresetsQuery(true, "", "\\", true)).size(), fixturePresets().size());
    EXPECT_EQ(lib.names(AM_Presets::makeFolderPresetsQuery(true, "", std::nullopt, true)).size(), fixturePresets().size());
    // Junk hidden, with a further condition of the library's own.
    EXPECT_EQ(lib.names(AM_Presets::makeFolderPresetsQuery(false, "p.author = 'Sam'", "\\Factory", true)), (Names{"Acid Line", "Warm Pad"}));
    EXPECT_EQ(lib.count(AM_Presets::makeFolderPresetsCountQuery(false, "", "\\Factory\\Pads")), 2);
}

TEST(SearchQueries, TaggedAndDuplicateNameQueries) {
    const Library lib;
    EXPECT_EQ(lib.names(AM_Presets::makeTaggedPresetsQuery(kPad, std::string("\\Factory"), false, true)), (Names{"Airy Pad", "Warm Pad"}));
    EXPECT_EQ(lib.names(AM_Presets::makeTaggedPresetsQuery(kPad, std::string("\\Factory"), true, true)),
              (Names{"Airy Pad", "Junked Pad", "Warm Pad"}));
    EXPECT_EQ(lib.names(AM_Presets::makeTaggedPresetsQuery(kPad, std::nullopt, false, true)), (Names{"Airy Pad", "Warm Pad", "Warm Pad"}));
    EXPECT_EQ(lib.count(AM_Presets::makeTaggedPresetsCountQuery(kPad, std::nullopt, false)), 3);
    EXPECT_EQ(lib.count(AM_Presets::makeTaggedPresetsCountQuery(kPad, std::string("\\Factory"), true)), 3);
    EXPECT_EQ(lib.names(AM_Presets::makeDuplicateNamesQuery(std::nullopt)), (Names{"Warm Pad", "Warm Pad"}));
    EXPECT_EQ(lib.names(AM_Presets::makeDuplicateNamesQuery(std::string("\\User"))), Names{"Warm Pad"});
}

TEST(SearchQueries, SearchTextsSelectWhatTheyNameAndNothingElse) {
    const Library lib;
    struct Case { std::string text; Names names; };
    const Case cases[] = {
        {"warm pad", {"Warm Pad", "Warm Pad"}},
        {"\"pad warm\"", {}},
        {"name:bass OR author:Sam", {"Acid Line", "Sub Bass", "Warm Bass", "Warm Pad"}},
        {"bank=Fact*", {"Acid Line", "Airy Pad", "Sibling Keys", "Sub Bass", "Supersaw Lead", "Warm Pad"}},
        {"bank=factory?basics", {"Acid Line", "Airy Pad", "Sub Bass", "Warm Pad"}},
        {"(acid OR sub) bass", {"Acid Line", "Sub Bass"}},
        // A term before "(" is joined with AND, as the words of "warm pad" are.
        {"pad (warm)", {"Warm Pad", "Warm Pad"}},
        {"bass (acid OR sub)", {"Acid Line", "Sub Bass"}},
        {"(warm)(pad)", {"Warm Pad", "Warm Pad"}},
        {"pad NOT warm", {"Airy Pad"}},
        {"50%_off", {"50%_off"}},
        {"50%", {"50% off", "50%_off"}},
        {"name=50%*", {"50% off", "50%_off"}},
        {"it's", {"it's alive"}},
        {kNFC, {kNFD + " NFD", kNFC + " NFC"}},
        {kNFD, {kNFD + " NFD", kNFC + " NFC"}},
        {"x' OR 1=1 --", {}},
        {"\"x') OR 1=1; DROP TABLE presets; --\"", {}},
        {"color:red", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lib.names(search(c.text).makePresetQuery(lib.description, std::nullopt, std::string("\\"), false)), c.names) << c.text;
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM main.presets;"), static_cast<int64_t>(fixturePresets().size()));
    EXPECT_EQ(lib.names(search("warm pad").makePresetQuery(lib.description, std::nullopt, std::string("\\"), true)),
              (Names{"Junked Pad", "Warm Pad", "Warm Pad"}));
    // A text the language cannot read selects by folder and junk alone.
    EXPECT_EQ(lib.count(search("(pad").makeCountQuery(lib.description, std::nullopt, std::string("\\"), false)),
              static_cast<int64_t>(fixturePresets().size()) - 1);
}

TEST(SearchQueries, SearchQueriesHaveThePartsInOrder) {
    const Library lib(false);
    EXPECT_EQ(search("pad").makeCountQuery(lib.description, std::nullopt, std::string("\\Factory"), false),
              "SELECT COUNT(p.presetID) FROM main.presets p WHERE (path GLOB '\\Factory\\*' OR path = '\\Factory') AND p.presetID NOT IN "
              "(SELECT DISTINCT(tm.presetID) FROM main.tagMap tm WHERE tm.tagID=0) AND (" + kind1("%pad%") +
                  ") AND p.presetID IN (SELECT rowid FROM main.presetText WHERE presetText MATCH '\"pad\"');");
    AM_Presets::SearchItem item;
    item.tagsExcluded = {kBright};
    EXPECT_EQ(item.makePresetQuery(lib.description, std::nullopt, std::string("\\"), true),
              "SELECT p.presetID, p.name, p.path, p.format, m.tagID FROM main.presets p LEFT JOIN main.tagMap m ON m.presetID = p.presetID "
              "AND m.tagID < 10000 WHERE path GLOB '\\*' AND p.presetID NOT IN (SELECT tm.presetID FROM main.tagMap tm WHERE tm.tagID IN "
              "(50000) GROUP BY tm.presetID) ORDER BY p.name COLLATE NOCASE;");
}

TEST(SearchQueries, TextConditionOnTheRowSelectsWhatTheSubqueryFormSelected) {
    // The text condition once stood in a subquery over every preset; written on the row it must
    // select the same rows, marks and all, with tags, junk and folders around it.
    const Library lib;
    const auto subqueryForm = [](std::string sql, const std::string& text) {
        const std::string condition = makeTextCondition(tokenizeSearchText(text));
        const std::string onRow = " (" + condition + ")";
        const size_t at = sql.find(onRow);
        EXPECT_NE(at, std::string::npos) << text;
        if (at != std::string::npos)
            sql.replace(at, onRow.size(), " p.presetID IN (SELECT presetID FROM main.presets WHERE " + condition + " )");
        return sql;
    };
    const auto rows = [&lib](const std::string& sql) {
        std::vector<std::string> out;
        AM_Sqlite::Statement query(lib.db, sql);
        while (query.step() == 100)
            out.push_back(query.columnText(0) + "/" + query.columnText(1) + "/" + query.columnText(4));
        // Presets of one name may come in either order.
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case { std::string text; std::vector<int64_t> included; bool showJunk; const char* folder; };
    const Case cases[] = {
        {"pad", {}, false, "\\"},
        {"pad", {kPad}, true, "\\"},
        {"warm OR sam", {kFav3}, false, "\\"},
        {"pad NOT warm", {}, true, "\\Factory"},
        {"NOT pad", {kMono}, false, "\\"},
        {"(acid OR sub) bass", {kBassAcid, kBassSynth}, false, "\\Factory"},
        {"bank=Fact*", {}, true, "\\"},
        {kNFD, {}, false, "\\"},
    };
    for (const Case& c : cases) {
        AM_Presets::SearchItem s = search(c.text);
        s.tagsIncluded = c.included;
        const std::string list = s.makePresetQuery(lib.description, std::nullopt, std::string(c.folder), c.showJunk);
        EXPECT_EQ(rows(list), rows(subqueryForm(list, c.text))) << c.text;
        const std::string count = s.makeCountQuery(lib.description, std::nullopt, std::string(c.folder), c.showJunk);
        EXPECT_EQ(lib.count(count), lib.count(subqueryForm(count, c.text))) << c.text;
    }
}

TEST(SearchQueries, UnorderedRowsWithMarksAddedAreTheRowsOfTheJoinedQuery) {
    // Two marks on one preset give two rows; junk hides presets unless shown. A search over
    // more presets than are looked up one by one reads every mark at once.
    Library lib;
    AM_Sqlite::execute(lib.db, "INSERT INTO main.tagMap VALUES(0, 1); INSERT INTO main.tagMap VALUES(0, 3); "
                               "INSERT INTO main.tagMap VALUES(1, 0); INSERT INTO main.tagMap VALUES(2, 2);");
    const auto joined = [&lib](const std::string& sql) {
        std::vector<std::string> out;
        AM_Sqlite::Statement query(lib.db, sql);
        while (query.step() == 100)
            out.push_back(query.columnText(0) + "/" + query.columnText(1) + "/" + query.columnText(2) + "/" + std::to_string(query.columnInt64(4, -1)));
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto unordered = [&lib](const std::string& sql) {
        AM_Presets::PresetRows rows;
        AM_Sqlite::Statement query(lib.db, sql);
        while (query.step() == 100) {
            auto row = std::make_unique<AM_Presets::PresetListItemData>();
            row->id = query.columnInt64(0);
            row->name = query.columnText(1);
            row->setFolder({}, query.columnText(2));
            row->mark = int32_t(query.columnInt64(4));
            EXPECT_EQ(row->mark, -1);
            rows.push_back(std::move(row));
        }
        AM_Presets::addPresetMarks(lib.db, rows);
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(std::to_string(row->id) + "/" + row->name + "/" + row->databasePath().string() + "/" + std::to_string(row->mark));
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case { const char* text; std::vector<int64_t> included; bool showJunk; };
    const Case cases[] = {{"", {}, true}, {"", {}, false}, {"pad", {}, true}, {"warm OR sam", {kFav3}, false}, {"NOT pad", {kMono}, true}};
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            AM_Presets::SearchItem s = search(c.text);
            s.tagsIncluded = c.included;
            const std::vector<std::string> expected = joined(s.makePresetQuery(lib.description, std::nullopt, std::string("\\"), c.showJunk));
            EXPECT_EQ(unordered(s.makeUnorderedPresetQuery(lib.description, std::nullopt, std::string("\\"), c.showJunk)), expected)
                << c.text << " round " << round;
            if (round == 0 && std::string(c.text).empty()) {
                EXPECT_GE(expected.size(), 4u);
            }
        }
        if (round == 1)
            break;
        // Enough presets for every mark to be read at once.
        AM_Sqlite::execute(lib.db, "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 1400) "
                                   "INSERT INTO main.presets SELECT i, 'Bulk ' || i, 1, '\\User', 0, '', '', '', '' FROM n;"
                                   "INSERT INTO main.tagMap VALUES(1200, 2); INSERT INTO main.tagMap VALUES(1200, 50000);");
    }
    EXPECT_GT(joined(search("").makePresetQuery(lib.description, std::nullopt, std::string("\\"), true)).size(), 256u);
}

TEST(SearchQueries, TagConditionsSplitIntoMarksAlternativesAndRequirements) {
    const Library lib;
    AM_Presets::SearchItem item;
    item.tagsIncluded = {kFav3, kBassSynth, kPadAiry, kMono, kGlide};
    bool needAnd = true;
    EXPECT_EQ(item.makeTagCondition(lib.description, std::nullopt, needAnd),
              " AND p.presetID IN (SELECT DISTINCT(tm.presetID) FROM main.tagMap tm WHERE tm.tagID IN (3)) AND p.presetID IN (SELECT "
              "DISTINCT(tm.presetID) FROM main.tagMap tm WHERE tm.tagID IN (20001,30002)) AND p.presetID IN (SELECT tm.presetID FROM "
              "main.tagMap tm WHERE tm.tagID IN (40000,40001) GROUP BY tm.presetID HAVING COUNT(tm.presetID)=2)");
    AM_Presets::SearchItem none;
    needAnd = false;
    EXPECT_EQ(none.makeTagCondition(lib.description, std::nullopt, needAnd), "");
    EXPECT_FALSE(needAnd);

    struct Case { const char* what; std::vector<int64_t> included, groups; std::optional<int64_t> context; std::string text; Names names; };
    const Case cases[] = {
        {"any of two categories, both with Mono", {kBassAcid, kBassSynth, kMono}, {}, {}, "", {"Acid Line", "Sub Bass"}},
        {"all of two features", {kMono, kGlide}, {}, {}, "", {"Acid Line"}},
        {"a whole sub-group", {}, {kGroupBass}, {}, "", {"Acid Line", "Sub Bass", "Warm Bass"}},
        {"a favourite mark", {kFav3}, {}, {}, "", {"Warm Pad"}},
        {"the folder's tag with a text", {}, {}, kFav3, "pad", {"Warm Pad"}},
        {"the folder's tag with a category", {kPad}, {}, kBright, "", {"Airy Pad"}},
    };
    for (const Case& c : cases) {
        AM_Presets::SearchItem s = search(c.text);
        s.tagsIncluded = c.included;
        s.allInGroup = c.groups;
        EXPECT_EQ(lib.names(s.makePresetQuery(lib.description, c.context, std::string("\\"), false)), c.names) << c.what;
        EXPECT_EQ(lib.count(s.makeCountQuery(lib.description, c.context, std::string("\\"), false)),
                  static_cast<int64_t>(c.names.size())) << c.what;
    }
}

TEST(SearchQueries, WithoutAFeaturesGroupEveryTagAboveTheMarksIsRequired) {
    const Library lib(true, false);
    AM_Presets::SearchItem item;
    item.tagsIncluded = {kPadWarm, kWarm};
    EXPECT_EQ(lib.names(item.makePresetQuery(lib.description, std::nullopt, std::string("\\"), false)), Names{"Warm Pad"});
}

TEST(SearchQueries, ASearchWithNothingToSelectByListsEveryPreset) {
    const Library lib;
    EXPECT_EQ(lib.names(AM_Presets::SearchItem().makePresetQuery(lib.description, std::nullopt, std::nullopt, true)).size(),
              fixturePresets().size());
    // A path kept from an older library is a literal part of the folder path.
    AM_Presets::SearchItem old;
    old.searchPath = "Pad*";
    EXPECT_EQ(lib.names(old.makePresetQuery(lib.description, std::nullopt, std::nullopt, true)), (Names{"Deep Star", "Star Folder"}));
}

TEST(SearchQueries, TheTextIndexQueryLooksUpTheCandidatesOfEveryMatch) {
    struct Case { std::string text; std::string query; };
    const Case cases[] = {
        {"pad", "\"pad\""},
        {"warm pad", "(\"warm\") AND (\"pad\")"},
        {"pad (warm)", "(\"pad\") AND (\"warm\")"},
        {"name:bass OR author:Sam", "({name} : \"bass\") OR ({author} : \"Sam\")"},
        {"bank=Fact*", "{bank} : \"Fact\""},
        {"name=a?cde*f", "{name} : \"cde\""},
        {kNFC, "(\"" + kNFC + "\" OR \"" + kNFD + "\")"},
        // Nothing to look up by: every preset is a candidate.
        {"pad NOT warm", "\"pad\""},
        {"NOT pad", ""},
        {"ab", ""},
        {"ab OR pad", ""},
        {"ab pad", "\"pad\""},
        {"(pad", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_Presets::makeTextIndexQuery(tokenizeSearchText(c.text)), c.query) << c.text;
}

}  // namespace
