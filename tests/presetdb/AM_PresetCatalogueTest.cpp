// The presets held in memory answer a search with exactly the rows the library's statement gives
// (the unordered list query with the marks added), in the list's order: a table of search texts
// as the user types them (quotes, "%", "_", both Unicode forms, letter case, keys and
// wildcards, operators, tags), each over folders, junk, a context tag and excluded tags, on a
// library of awkward texts. What it cannot answer exactly it leaves to the statement, and it
// reads the library again when the presets change.
#include "presetdb/AM_PresetCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "presetdb/AM_ContentWatch.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presetdb/AM_SearchInput.h"
#include "presetdb/AM_SearchItem.h"
#include "presetdb/AM_SearchMatch.h"
#include "SearchTestSupport.h"

using namespace search_test;

namespace {

// A sort key of the browser's kind: the text folded to lower case, numbers by their value.
std::u32string testKey(const std::string& name, const std::string& extension) {
    std::u32string key;
    for (const char c : name + extension)
        key += char32_t(c >= 'A' && c <= 'Z' ? c + 32 : static_cast<unsigned char>(c));
    return key;
}

std::string rowText(const AM_Presets::PresetListItemData& row) {
    return std::to_string(row.id) + "|" + row.name + "|" + row.extension + "|" + row.databasePath().string() + "|" + std::to_string(row.mark);
}

struct AwkwardLibrary : Library {
    AwkwardLibrary() {
        // id, name, format, path, author, desc, use, bank; NULL where the library could hold one.
        AM_Sqlite::execute(db, R"(INSERT INTO main.presets VALUES
            (100, 'Nulls Pad', 1, '\User', 0, NULL, NULL, NULL, NULL),
            (101, 'ÉCLAT', 1, '\User', 0, 'éclat', 'Éclat', '', ''),
            (102, 'éclat', 4, '\User', 0, 'ÉCLAT', '', '', ''),
            (103, 'Back\slash', 1, '\User', 0, '', 'a\b', '', ''),
            (104, '10 Pads', 1, '\User', 0, '', '', '', ''),
            (105, '9 pads', 5, '\User', 0, '', '', '', ''),
            (106, 'pad', 1, '\User', 0, 'Sam', '', '', ''),
            (107, 'PAD', 1, '\Factory\Pads', 0, 'sam', '', '', ''),
            (108, CAST(X'4261640AFFC3206E616D65' AS TEXT), 1, '\User', 0, CAST(X'EFBFBE' AS TEXT), '', '', ''),
            (109, 'Marked Twice', 1, '\User', 0, '', '', '', ''),
            (110, '100%_real', 1, '\User', 0, '', 'it''s 50% off', '', '');)");
        // A text with a NUL: LIKE reads it up to the NUL, a row keeps all of it.
        AM_Sqlite::Statement nul(db, "INSERT INTO main.presets VALUES(111, ?, 1, '\\User', 0, ?, '', '', '');");
        const std::string name("Nul\0Hidden", 10), author("Ann\0Zed", 7);
        nul.bindText(1, name.data(), name.size());
        nul.bindText(2, author.data(), author.size());
        EXPECT_EQ(nul.step(), 101);
        // Repeated tag map rows: two marks, one of them twice, and a feature twice.
        AM_Sqlite::execute(db, "INSERT INTO main.tagMap VALUES(109, 3), (109, 1), (109, 3), (109, 40000), (109, 40000),"
                               "(100, 30000), (106, 0), (107, 40001), (102, 50000), (999, 1);");
    }
    // The statement's rows, sorted as the catalogue orders them.
    std::vector<std::string> expected(const AM_Presets::SearchItem& s, std::optional<int64_t> context, const std::optional<std::string>& folder,
                                      bool showJunk) const {
        AM_Presets::PresetRows rows;
        AM_Sqlite::Statement query(db, s.makeUnorderedPresetQuery(description, context, folder, showJunk));
        int rc;
        while ((rc = query.step()) == 100) {
            auto row = std::make_unique<AM_Presets::PresetListItemData>();
            row->id = query.columnInt64(0);
            row->name = query.columnText(1);
            row->setFolder({}, query.columnText(2));
            row->extension = AM_Presets::extensionOfFormat(int(query.columnInt64(3)));
            row->mark = int32_t(query.columnInt64(4));
            rows.push_back(std::move(row));
        }
        EXPECT_EQ(rc, 101) << s.searchString;
        AM_Presets::addPresetMarks(db, rows);
        const auto noCase = [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                const auto fold = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
                return fold(x) < fold(y);
            });
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            const std::u32string ka = testKey(a->name, a->extension), kb = testKey(b->name, b->extension);
            if (ka != kb)
                return ka < kb;
            if (noCase(a->name, b->name) || noCase(b->name, a->name))
                return noCase(a->name, b->name);
            return a->id != b->id ? a->id < b->id : a->mark < b->mark;
        });
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(rowText(*row));
        return out;
    }
};

struct Answer {
    bool answered = false;
    std::vector<std::string> rows;
};

Answer fromCatalogue(AM_Presets::PresetCatalogue& catalogue, const Library& lib, const AM_Presets::SearchItem& s,
                     std::optional<int64_t> context, const std::optional<std::string>& folder, bool showJunk) {
    const auto hits = catalogue.select(s, lib.description, context, folder, showJunk, &testKey);
    if (!hits)
        return {};
    Answer answer{true, {}};
    for (const auto& row : catalogue.rows(*hits, [](const std::filesystem::path& p) { return p; }, 0))
        answer.rows.push_back(rowText(*row));
    return answer;
}

TEST(PresetCatalogue, SearchesGiveTheStatementsRowsInTheListsOrder) {
    AwkwardLibrary lib;
    AM_Presets::ContentWatch watch;
    AM_Presets::PresetCatalogue catalogue;
    ASSERT_TRUE(catalogue.update(lib.db, watch.version(lib.db)));

    const char* const texts[] = {
        "", "p", "P", "pa", "pad", "PAD", "pads", "warm pad", "\"warm pad\"", "\"pad", "pad\"", "\"\"",
        "50%", "50%_", "%", "_", "a_b", "100%_", "it's", "'", "\\", "a\\b", "back\\slash",
        "caf\xC3\xA9", "cafe\xCC\x81", "CAF\xC3\x89", "\xC3\xA9" "clat", "\xC3\x89" "CLAT", "clat",
        "name:pad", "NAME:pad", "name=pad", "name=*pad", "name=?ad*", "name=p_d", "bank=Fact*", "bank=*", "author:sam",
        "author=Sam", "desc:warm", "desc:\"\"", "use:chords", "sub:bass", "foo=bar", "name:\"warm pad\"",
        "NOT pad", "NOT author:sam", "NOT desc:x", "NOT NOT pad", "pad OR bass", "pad or bass", "(acid OR sub) bass",
        "pad NOT warm", "pad (warm OR airy)", "(pad", "pad)", "a AND", "OR pad", "()", "name:(pad)", "a::b",
        "nul", "hidden", "ann", "zed", "\xFF", "\xC3", "\xEF\xBF\xBD", "\xEF\xBF\xBE", "bad\n", "real",
        "#Pad", "warm #Pad", "#Pad:any", "#Categories:all", "#Mono", "#Mono #Glide", "#Favourite 3", "#Unknown", "pad #tag=Mono",
    };
    struct Scope {
        std::optional<std::string> folder;
        bool showJunk;
        std::optional<int64_t> context;
        std::vector<int64_t> excluded;
    };
    const Scope scopes[] = {
        {std::string("\\"), true, {}, {}},  {std::string("\\"), false, {}, {}},       {std::nullopt, false, {}, {}},
        {std::string("\\Factory"), false, {}, {}}, {std::string("\\User\\Pad*"), true, {}, {}}, {std::string("\\Factory\\\\"), true, {}, {}},
        {std::string("\\"), false, kPad, {}},  {std::string("\\"), true, {}, {kBright, kMono}},
    };
    size_t nonEmpty = 0;
    for (const char* text : texts) {
        AM_Presets::SearchItem s;
        s.setFromUserInput({}, {}, lib.description, text);
        for (const Scope& scope : scopes) {
            s.tagsExcluded = scope.excluded;
            const Answer answer = fromCatalogue(catalogue, lib, s, scope.context, scope.folder, scope.showJunk);
            ASSERT_TRUE(answer.answered) << text;
            const std::vector<std::string> expected = lib.expected(s, scope.context, scope.folder, scope.showJunk);
            EXPECT_EQ(answer.rows, expected) << "search \"" << text << "\" in " << scope.folder.value_or("(all)") << " junk "
                                             << scope.showJunk;
            nonEmpty += expected.empty() ? 0 : 1;
        }
    }
    EXPECT_GT(nonEmpty, std::size(texts) * 2);

    // Tags chosen in the tag filter, and a path kept from an older library.
    struct Tagged {
        std::vector<int64_t> included, groups;
        std::string path;
    };
    const Tagged tagged[] = {{{kFav1, kFav3}, {}, ""}, {{kMono, kMono}, {}, ""}, {{kMono}, {kGroupPad}, ""}, {{}, {kGroupBass}, ""},
                             {{}, {}, "Pads"}, {{}, {}, "%"}, {{}, {}, "it's"}};
    for (const Tagged& t : tagged) {
        AM_Presets::SearchItem s;
        s.searchString = "a";
        s.tagsIncluded = t.included;
        s.allInGroup = t.groups;
        s.searchPath = t.path;
        const Answer answer = fromCatalogue(catalogue, lib, s, std::nullopt, std::string("\\"), false);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.rows, lib.expected(s, std::nullopt, std::string("\\"), false)) << t.path;
    }
}

TEST(PresetCatalogue, LeavesToTheStatementWhatItCannotAnswerExactlyAndFollowsTheLibrary) {
    AwkwardLibrary lib;
    AM_Presets::ContentWatch watch;
    AM_Presets::PresetCatalogue catalogue;
    ASSERT_TRUE(catalogue.update(lib.db, watch.version(lib.db)));
    AM_Presets::SearchItem s;
    s.searchString = std::string(AM_Presets::TextMatcher::kLongestText + 1, 'a');
    EXPECT_FALSE(fromCatalogue(catalogue, lib, s, std::nullopt, std::string("\\"), true).answered);

    // A folder path that is not plain UTF-8 leaves folder scopes to GLOB.
    s.searchString = "pad";
    AM_Sqlite::execute(lib.db, "INSERT INTO main.presets VALUES(200, 'Odd Pad', 1, CAST(X'5C5573657215C3' AS TEXT), 0, '', '', '', '');");
    ASSERT_TRUE(catalogue.update(lib.db, watch.version(lib.db)));
    EXPECT_FALSE(fromCatalogue(catalogue, lib, s, std::nullopt, std::string("\\User"), true).answered);
    const Answer all = fromCatalogue(catalogue, lib, s, std::nullopt, std::string("\\"), true);
    ASSERT_TRUE(all.answered);
    EXPECT_EQ(all.rows, lib.expected(s, std::nullopt, std::string("\\"), true));

    // Changed presets are read again at the next update, and only then.
    const int64_t read = watch.version(lib.db);
    EXPECT_TRUE(catalogue.isCurrent(read));
    AM_Sqlite::execute(lib.db, "UPDATE main.presets SET name = 'Renamed' WHERE presetID = 200;");
    const int64_t changed = watch.version(lib.db);
    EXPECT_FALSE(catalogue.isCurrent(changed));
    ASSERT_TRUE(catalogue.update(lib.db, changed));
    s.searchString = "renamed";
    const Answer renamed = fromCatalogue(catalogue, lib, s, std::nullopt, std::string("\\"), true);
    ASSERT_EQ(renamed.rows.size(), 1u);
    EXPECT_EQ(renamed.rows.front().substr(0, 12), "200|Renamed|");

    // A library it cannot read leaves it empty and unanswering, with a log line.
    AM_Sqlite::execute(lib.db, "DROP TABLE main.presets;");
    const vexa_test::LogCapture log;
    EXPECT_FALSE(catalogue.update(lib.db, watch.version(lib.db)));
    EXPECT_NE(log.text().find("the presets could not be read for searching"), std::string::npos) << log.text();
    EXPECT_FALSE(fromCatalogue(catalogue, lib, s, std::nullopt, std::string("\\"), true).answered);
}

}  // namespace
