/*
 * Builds small tag databases in temporary folders, reads each back as a Description and checks
 * lookups by id, name and path as well as the NKS mapping. Most tests share the sample made by
 * Vocabulary, whose constructor writes groups, tags and mapping text through the same functions
 * that create a real database. The expected ids follow from the order of those calls, so moving or
 * adding one shifts the numbers in many tests. Two tests use other files instead: a minimal
 * database made without a tag list, and one with an older table layout.
 */
#include "presetdb/AM_TagDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presetdb/AM_TagsDatabase.h"
#include "presetdb/AM_TagsNKSMapping.h"
#include "support/TempFolder.h"
#include "TagsTestSupport.h"

using AM_Sqlite::Connection;
using AM_Tags::Description;
using Ids = std::vector<int64_t>;

namespace {

// Group ids: 0 Favourites, 1 Categories, 2 Bass, 3 Lead, 4 Features, 5 Character.
//   Bass: 20000 Bass, 20001 Synth (alternate Synthetic), 20002 Acoustic
//   Lead (alternates Leads / Solo): 30000 Lead, 30001 Soft, 30002 Synth
//   Features: 40000 Mono, 40001 Glide (alternate Portamento); Character: 50000 Bright, 50001 Dark
struct Vocabulary {
    vexa_test::TempFolder folder{"tagdesc"};
    std::filesystem::path file = folder.path() / "t.tagsdb";

    // The first line of the mapping text sets the kind and the second the version: "Synth" with
    // 1.5 is read back as 0 and 1, "FX" with 1.0 as 1 and 0.
    explicit Vocabulary(const std::string& mapping = "Synth\nNKSVersion=1.5\n") {
        Connection db(AM_Sqlite::pathToUtf8(file));
        AM_Sqlite::execute(db, "PRAGMA synchronous=OFF;");  // a throw-away file
        AM_Tags::createTables(db, "t");
        // Calls must follow the order of the wanted ids. Groups are numbered as they begin, and a
        // tag's id is the group number times 10000 plus its position, so the second tag of group 4
        // is 40001.
        AM_Tags::DatabaseCreationDelegate d(db);
        d.beginGroup("Favourites");
        d.setFavouritesCount(4);
        d.beginGroup("Categories");
        // Opening a sub-group also creates a tag with the group's own name at position 0. That is
        // why Synth, the first tag added here, becomes 20001 and not 20000.
        d.beginSubGroup("Categories", "Bass", std::nullopt);
        d.addTag("Categories", "Bass", "Synth", std::string_view("Synthetic"), 0);
        d.addTag("Categories", "Bass", "Acoustic", std::nullopt, 0);
        // The alternates are one text, split at the slash and trimmed on reading into "Leads" and
        // "Solo".
        d.beginSubGroup("Categories", "Lead", std::string_view("Leads / Solo"));
        d.addTag("Categories", "Lead", "Soft", std::nullopt, 0);
        d.addTag("Categories", "Lead", "Synth", std::nullopt, 0);
        d.beginGroup("Features");
        d.addTag("Features", std::nullopt, "Mono", std::nullopt, 0);
        d.addTag("Features", std::nullopt, "Glide", std::string_view("Portamento"), 0);
        d.beginGroup("Character");
        d.addTag("Character", std::nullopt, "Bright", std::nullopt, 0);
        d.addTag("Character", std::nullopt, "Dark", std::nullopt, 0);
        AM_Tags::processNKSMappingText(mapping, "t.nksmap", db);
    }
    Description read() const { return tags_test::readDescription(file); }
};

// Records a failure for an unknown name but returns an empty group, so the test goes on instead of
// following a null pointer. Otherwise the result refers into the Description, which must outlive
// it.
const AM_Tags::TagGroup& group(const Description& d, const char* name) {
    const AM_Tags::TagGroup* g = d.findGroupByName(name);
    EXPECT_NE(g, nullptr) << name;
    static const AM_Tags::TagGroup none;
    return g ? *g : none;
}

TEST(TagDescription, ReadsGroupsTagsRangesAndFlags) {
    // The Vocabulary is a temporary and ends with this statement, together with its folder object.
    // The Description must therefore hold all it needs in memory.
    const Description d = Vocabulary().read();
    ASSERT_EQ(d.groups().size(), 6u);
    std::vector<std::string> summary;
    // Puts each group on one line: id, name, mode, parent and tag range. "3 Lead m0 p1
    // 30000..30002" is Lead inside group 1. The range is printed only for a group with tags, as
    // Categories has none of its own.
    for (const AM_Tags::TagGroup& g : d.groups())
        summary.push_back(std::to_string(g.id) + " " + g.name + " m" + std::to_string(g.mode) + " p" +
                          (g.parent ? std::to_string(*g.parent) : "-") + " " +
                          (g.tags.empty() ? "empty" : std::to_string(g.firstTagId) + ".." + std::to_string(g.lastTagId)));
    EXPECT_EQ(summary, (std::vector<std::string>{"0 Favourites m0 p- 0..3", "1 Categories m0 p- empty", "2 Bass m0 p1 20000..20002",
                                                 "3 Lead m0 p1 30000..30002", "4 Features m0 p- 40000..40001",
                                                 "5 Character m1 p- 50000..50001"}));
    EXPECT_EQ(d.groups()[3].alternates, (std::vector<std::string>{"Leads", "Solo"}));
    EXPECT_EQ(d.groups()[2].tags[1].alternates, std::vector<std::string>{"Synthetic"});
    EXPECT_EQ(d.nksKind(), 0);
    EXPECT_EQ(d.nksVersion(), 1);
    EXPECT_TRUE(d.displaysGroups());
    EXPECT_EQ(group(d, "Features").displayName, "Features");
    ASSERT_NE(d.nksMapping(), nullptr);
}

TEST(TagDescription, AnEffectShowsFeaturesAsApplication) {
    const Description d = Vocabulary("FX\nNKSVersion=1.0\n").read();
    EXPECT_EQ(d.nksKind(), 1);
    EXPECT_EQ(d.nksVersion(), 0);
    // Only the shown name changes for an effect. The group is still found as "Features", and
    // "Application" finds nothing.
    EXPECT_EQ(group(d, "Features").displayName, "Application");
    EXPECT_EQ(d.findGroupByName("Application"), nullptr);
}

TEST(TagDescription, TheMinimalDatabaseHasOneGroupAndNoMapping) {
    vexa_test::TempFolder folder{"tagmin"};
    const auto list = folder.path() / "P_Presets.tags", database = folder.path() / "P_Presets.tagsdb";
    // Neither the tag list nor the mapping file has been written, and the creation still succeeds
    // with a result that says so.
    ASSERT_EQ(AM_Tags::createDatabase(list, database, folder.path() / "P.nksmap"), AM_Tags::kMadeWithoutTagList);
    const Description d = tags_test::readDescription(database);
    ASSERT_EQ(d.groups().size(), 1u);
    EXPECT_EQ(d.groups()[0].mode, AM_Tags::kGroupFavourites);
    EXPECT_EQ(d.getTagName(1, 1), "Favourite 1");
    EXPECT_EQ(d.nksMapping(), nullptr);
    EXPECT_EQ(d.nksKind(), 1);
}

TEST(TagDescription, AnOldFileWithoutFlagColumnsGetsDefaults) {
    vexa_test::TempFolder folder{"tagold"};
    const auto file = folder.path() / "old.tagsdb";
    {
        // The inner scope closes this connection before the file is opened again for reading.
        Connection db(AM_Sqlite::pathToUtf8(file));
        // tagGlobals lacks the columns for displaysGroups, NKSKind and NKSVersion, and there are
        // no NKS tables. Reading must go on with the defaults true, 0 and 1. The tag Stray names
        // group 7, which is not in tagGroups.
        AM_Sqlite::execute(db, "CREATE TABLE tagGlobals(version INT, product TEXT, creation INT);"
                               "INSERT INTO tagGlobals VALUES(1,'old',0);"
                               "CREATE TABLE tagGroups(tagGroupID INTEGER PRIMARY KEY, name TEXT, mode INTEGER, parentID INTEGER, alt TEXT);"
                               "CREATE TABLE tags(tagID INTEGER PRIMARY KEY, name TEXT, tagGroupID INTEGER, alt TEXT);"
                               "INSERT INTO tagGroups VALUES(0,'Favourites',2,NULL,NULL),(1,'Features',0,NULL,NULL);"
                               "INSERT INTO tags VALUES(0,'Junk',0,NULL),(10000,'Mono',1,NULL),(10001,'Stray',7,NULL);");
    }
    tags_test::LogCapture log;
    const Description d = tags_test::readDescription(file);
    EXPECT_TRUE(log.has("ERROR: .tagsdb file is out of date. The displaysGroups or NKSKind field is missing. Delete the .tagsdb file."));
    EXPECT_TRUE(log.has("ERROR: .tagsdb file is out of date. The NKSVersion field is missing. Delete the .tagsdb file."));
    EXPECT_TRUE(log.has("ERROR: creating NKS map: "));  // no NKS tables: logged, groups stay usable
    EXPECT_TRUE(d.displaysGroups());
    EXPECT_EQ(d.nksKind(), 0);
    EXPECT_EQ(d.nksVersion(), 1);
    EXPECT_EQ(d.getTagName(10000, 1), "Mono");
    EXPECT_EQ(d.getTagName(10001, 1), "");  // its group does not exist
    // A mapping object exists even though filling it failed, unlike in the minimal database, where
    // the pointer is null.
    EXPECT_NE(d.nksMapping(), nullptr);
}

TEST(TagDescription, GroupsAreFoundByTagIdNameAndAlternate) {
    const Description d = Vocabulary().read();
    auto name = [](const AM_Tags::TagGroup* g) { return g ? g->name : std::string("none"); };
    struct Case { int64_t id; const char* top; const char* sub; const char* any; };
    // A tag belongs to the group whose id range holds it; the top search skips groups with a
    // parent and the sub search takes only those. Id 4 lies just past the four favourites 0 to 3,
    // so nothing matches.
    for (const Case& c : {Case{2, "Favourites", "none", "Favourites"}, Case{20001, "none", "Bass", "Bass"},
                          Case{30002, "none", "Lead", "Lead"}, Case{40001, "Features", "none", "Features"},
                          Case{10000, "none", "none", "none"},  // Categories has no tags and contains nothing
                          Case{4, "none", "none", "none"}, Case{-1, "none", "none", "none"}}) {
        EXPECT_EQ(name(d.findTopGroupByTagID(c.id)), c.top) << c.id;
        EXPECT_EQ(name(d.findSubGroupByTagID(c.id)), c.sub) << c.id;
        EXPECT_EQ(name(d.findGroupByTagID(c.id)), c.any) << c.id;
    }
    // Names are compared exactly unless another comparison is passed in.
    EXPECT_EQ(name(d.findGroupByName("lead")), "none");
    EXPECT_EQ(name(d.findGroupByName("lead", AM_Tags::compareNoCase)), "Lead");
    EXPECT_EQ(name(d.findGroupByAlternateName("Solo")), "Lead");
    EXPECT_EQ(name(d.findGroupByAlternateName("solo")), "none");

    const AM_Tags::TagGroup& categories = group(d, "Categories");
    std::vector<std::string> subs;
    for (const AM_Tags::TagGroup* g : d.getSubGroups(categories))
        subs.push_back(g->name);
    EXPECT_EQ(subs, (std::vector<std::string>{"Bass", "Lead"}));
    // A group with sub-groups counts those, here Bass and Lead. A group without any counts its
    // tags, including the one with its own name.
    EXPECT_EQ(d.countEntries(categories), 2u);
    EXPECT_EQ(d.countEntries(group(d, "Bass")), 3u);

    const AM_Tags::TagGroup& bass = group(d, "Bass");
    // findTagByName also accepts an alternate, while findTagByExactName looks at the name alone.
    EXPECT_EQ(bass.findTagByName("Synthetic")->id, 20001);
    EXPECT_EQ(bass.findTagByExactName("Synthetic"), nullptr);
    EXPECT_EQ(bass.findTagByName("acoustic"), nullptr);
    EXPECT_EQ(bass.findTagByName("acoustic", AM_Tags::compareNoCase)->id, 20002);
    EXPECT_EQ(bass.findTag(20003), nullptr);
}

TEST(TagDescription, TagNamesInTheirStyles) {
    const Description d = Vocabulary().read();
    struct Case { int64_t id; int style; const char* name; };
    // Style 1 puts the sub-group in front, except for the tag named like its group: 20001 is
    // "Bass:Synth" but 20000 is "Bass". Style 2 prefers the alternate and falls back to the name.
    // Style 0 is the plain name, and an unknown id gives an empty text.
    for (const Case& c : {Case{20001, 1, "Bass:Synth"}, Case{20000, 1, "Bass"}, Case{40000, 1, "Mono"}, Case{2, 1, "Favourite 2"},
                          Case{20001, 2, "Synthetic"}, Case{20002, 2, "Acoustic"}, Case{2, 2, "2"}, Case{0, 2, "Junk"},
                          Case{20001, 0, "Synth"}, Case{30000, 7, "Lead"}, Case{99999, 1, ""}}) {
        EXPECT_EQ(d.getTagName(c.id, c.style), c.name) << c.id << " style " << c.style;
    }
    const Ids ids{20001, 30000, 50001, 77};
    // The unknown id 77 adds an empty name but still gets its separator, hence the comma and blank
    // at the end.
    EXPECT_EQ(d.joinTagNames(ids), "Bass:Synth, Lead, Dark, ");
    EXPECT_EQ(d.joinTagNames({}), "");
}

TEST(TagDescription, ParseTagNamesTurnsTextIntoSortedIds) {
    const Description d = Vocabulary().read();
    struct Case { const char* group; std::string text; Ids ids; };
    // The result is sorted by id, not by the order in the text, and a tag named twice appears
    // once. In Categories a tag needs its sub-group in front, so "Synth" alone finds nothing,
    // while "Lead" finds the sub-group's own tag. Unknown names are left out without an error.
    const Case cases[] = {
        {"Categories", "Bass:Synth, Lead", {20001, 30000}},
        {"Categories", "Lead, Bass:Synth", {20001, 30000}},
        {"Categories", "Solo:Soft, Bass : Synthetic, Bass:Synth", {20001, 30001}},  // alternates, blanks, repeats
        {"Categories", "Categories, Bass:Nope, Nope:Synth, Synth", {}},
        {"Features", "Portamento, Mono, Nope, ,Mono", {40000, 40001}},
        {"Features", "Bass:Synth", {}},
        {"Character", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.parseTagNames(c.text, group(d, c.group)), c.ids) << c.group << ": " << c.text;
}

TEST(TagDescription, FindTagsByPath) {
    const Description d = Vocabulary().read();
    struct Case { std::string path; AM_Tags::Compare compare; Ids ids; };
    // A path of three pieces must start with "Cat" or "Category"; the group's full name
    // "Categories" is not accepted there. A single piece is looked up in all groups, by alternate
    // too, so "Synth" gives 20001 and 30002. Unlike parseTagNames, blanks around the colon and
    // alternates of the group do not match.
    const Case cases[] = {
        {"Bass:Synth", AM_Tags::compareExact, {20001}},
        {"Cat:Bass:Synth", AM_Tags::compareExact, {20001}},
        {"Category:Lead:Synth", AM_Tags::compareExact, {30002}},
        {"Categories:Bass:Synth", AM_Tags::compareExact, {}},
        {"Synth", AM_Tags::compareExact, {20001, 30002}},  // one per group
        {"Synthetic", AM_Tags::compareExact, {20001}},
        {"bass:synth", AM_Tags::compareExact, {}},
        {"cat:bass:synth", AM_Tags::compareNoCase, {20001}},
        {"Solo:Soft", AM_Tags::compareExact, {}},  // the group by name only
        {"Bass: Synth", AM_Tags::compareExact, {}},  // pieces are not trimmed
        {"a:b:c:d", AM_Tags::compareExact, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.findTagsByPath(c.path, c.compare), c.ids) << c.path;
}

TEST(TagDescription, GroupTagsByCategoryAsTheMetadataWriterListsThem) {
    const Description d = Vocabulary().read();
    // The tags are held by group id. Asking for Categories collects its sub-groups 2 and 3 and
    // ignores the 10000 held under 1 itself; 20009 is dropped because Bass has no such tag.
    // Features keeps the order given, 40001 before 40000.
    const std::map<int64_t, Ids> held{{2, {20001, 20002, 20009}}, {3, {30001}}, {4, {40001, 40000}}, {1, {10000}}};
    auto names = [](const std::vector<AM_Tags::Tag>& tags) {
        std::vector<std::string> out;
        for (const AM_Tags::Tag& t : tags)
            out.push_back(std::to_string(t.id) + " " + t.name + (t.alternates.empty() ? "" : "/" + t.alternates[0]));
        return out;
    };
    EXPECT_EQ(names(d.groupTagsByCategory(1, held)), (std::vector<std::string>{"20001 Bass:Synth", "20002 Bass:Acoustic", "30001 Lead:Soft"}));
    EXPECT_EQ(names(d.groupTagsByCategory(4, held)), (std::vector<std::string>{"40001 Glide/Portamento", "40000 Mono"}));
    // Character exists but holds nothing here, and group 42 does not exist; both give an empty
    // list.
    EXPECT_EQ(names(d.groupTagsByCategory(5, held)), std::vector<std::string>{});
    EXPECT_EQ(names(d.groupTagsByCategory(42, held)), std::vector<std::string>{});
}

TEST(TagDescription, TheNKSMappingAnswersForCategoriesFeaturesAndCharacters) {
    const Description d = Vocabulary("Synth\nNKSVersion=1.5\n"
                                     "Category, 'Lead', 'Lead', 'Synth Lead'\n"
                                     "MonoCategory, 'Leads', 'Lead', 'Synth Lead', 'Classic Mono'\n"
                                     "PolyCategory, 'Lead', 'Lead', 'Synth Lead', 'Classic Poly'\n"
                                     "Category, 'Pad', 'Warm', 'Synth Pad', 'Basic'\n"  // no such sub-category: not mapped
                                     "Feature, 'Portamento', 'Glide/Pitch Mod'\n"
                                     "Character, 'Bright', 'Bright'\n"
                                     "CategoryMode, 'Lead', 'Soft', 'Lead'\n"
                                     "Type, 'Synth Misc', ''\n"
                                     "Mode, 'Synthetic'\n")
                                .read();
    // The mapping belongs to d, so d must stay alive while m is used.
    const NKS_Mapping& m = *d.nksMapping();
    // The plain Category line always contributes {"Synth Lead", ""}. The feature Mono then adds
    // the MonoCategory line; without Mono, as in the next check, the PolyCategory line is added
    // instead. "Leads" in the mapping and "Solo" in the question are both alternates that lead to
    // the sub-group Lead.
    EXPECT_EQ(m.typesForCategory({"Lead", "Lead"}, {"Mono"}, {}, &d), (NKS_TypeList{{"Synth Lead", ""}, {"Synth Lead", "Classic Mono"}}));
    EXPECT_EQ(m.typesForCategory({"Solo", "Lead"}, {"Glide"}, {}, &d), (NKS_TypeList{{"Synth Lead", ""}, {"Synth Lead", "Classic Poly"}}));
    EXPECT_EQ(m.typesForCategory({"Pad", "Warm"}, {}, {}, &d), NKS_TypeList{});
    // The mapping line says Portamento, the alternate of Glide, and still answers for the tag's
    // real name.
    EXPECT_EQ(m.modesForFeature("Glide", {}, {}, &d), NKS_ModeList{"Glide/Pitch Mod"});
    EXPECT_EQ(m.modesForCharacter("Bright", {}, {}, &d), NKS_ModeList{"Bright"});
    EXPECT_EQ(m.modesForCharacter("Dark", {}, {}, &d), NKS_ModeList{});
    EXPECT_EQ(m.modesForCategory({"Leads", "Soft"}, {}, {}, &d), NKS_ModeList{"Lead"});
    // These come from the Type and Mode lines, which name no tag. The empty second text in the
    // mapping stays as an empty subtype.
    EXPECT_EQ(m.defaultTypes(), (NKS_TypeList{{"Synth Misc", ""}}));
    EXPECT_EQ(m.defaultModes(), NKS_ModeList{"Synthetic"});
}

}  // namespace
