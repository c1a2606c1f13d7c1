/*
 * Fills NKS_DefaultMapping objects through small tag vocabularies and compares the types and modes
 * they hand back. A vocabulary takes part twice: the add calls use it to turn an alternate name
 * into the tag's own name or to drop an unknown one, and the lookups use it again on the name they
 * are asked for. A result therefore depends on both vocabularies, which need not be the same. The
 * first test checks the name resolution by itself, the later ones build on it. Each test creates
 * its own mapping, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "nks/NKS_Mapping.h"
#include "nks/NKS_TestHelpers.h"

namespace {

using nks_test::FakeDescription;
using nks_test::FakeGroup;

// Three groups with alternates at both levels: "Leads" stands for the group "Lead", and "Hard
// Sync" for its tag "Sync". The feature tags are left to the caller because the handling of Mono
// depends on them.
FakeDescription vocabulary(std::map<std::string, std::vector<std::string>> features) {
    FakeDescription d;
    d.groups.emplace_back("Lead", std::vector<std::string>{"Leads"},
                          std::map<std::string, std::vector<std::string>>{{"Lead", {}}, {"Sync", {"Hard Sync"}}});
    d.groups.emplace_back("Features", std::vector<std::string>{}, std::move(features));
    d.groups.emplace_back("Character", std::vector<std::string>{},
                          std::map<std::string, std::vector<std::string>>{{"Bright", {"Brilliant"}}, {"Dark", {}}});
    return d;
}

TEST(NKS_Mapping, CanonicalNamesFollowNameThenAlternate) {
    const FakeDescription d = vocabulary({{"Mono", {}}});
    // category2 and sub2 are the names expected after the call, which rewrites its arguments. They
    // matter on failure as well: "Leads" with "Saw" returns false, yet the category has already
    // become "Lead".
    struct Case { std::string category, sub; bool resolves; std::string category2, sub2; };
    for (const Case& c : {Case{"Lead", "Sync", true, "Lead", "Sync"},
                          Case{"Leads", "Hard Sync", true, "Lead", "Sync"},
                          Case{"Lead", "Saw", false, "Lead", "Saw"},       // category already replaced
                          Case{"Leads", "Saw", false, "Lead", "Saw"},
                          Case{"lead", "Sync", false, "lead", "Sync"},     // case matters
                          Case{"Pad", "Sync", false, "Pad", "Sync"}}) {
        std::string category = c.category, sub = c.sub;
        EXPECT_EQ(NKS_canonicalCategory(category, sub, &d), c.resolves) << c.category << ":" << c.sub;
        EXPECT_EQ(category, c.category2);
        EXPECT_EQ(sub, c.sub2);
    }
    std::string name = "Brilliant";
    EXPECT_TRUE(NKS_canonicalTagName(name, d.groupNamed("Character")));
    EXPECT_EQ(name, "Bright");
    // Without a group or a description nothing resolves, and the call reports false.
    EXPECT_FALSE(NKS_canonicalTagName(name, nullptr));
    std::string category = "Lead", sub = "Sync";
    EXPECT_FALSE(NKS_canonicalCategory(category, sub, nullptr));
}

TEST(NKS_Mapping, MonoTypesNeedTheVocabularysOwnMonoFeature) {
    // The three possible parts of a result. Row number 0 below supplies the first in each case, 1
    // the mono and 2 the poly variant; the type added under 3 must not turn up at all.
    const NKS_TypeList always{{"Synth Lead", ""}}, mono{{"Synth Lead", "Classic Mono"}}, poly{{"Synth Lead", "Classic Poly"}};
    // Takes its first list by value, so appending leaves the shared "always" list unchanged for
    // the next case.
    auto plus = [](NKS_TypeList a, const NKS_TypeList& b) { a.insert(a.end(), b.begin(), b.end()); return a; };
    struct Case { const char* what; std::map<std::string, std::vector<std::string>> features; NKS_NameList presetFeatures; NKS_TypeList types; };
    // One rule explains the rows: "Mono" is resolved to the vocabulary's own tag, and the preset
    // must name exactly that tag. With "Monophonic" as the tag and "Mono" as its alternate, a
    // preset naming "Mono" gets the poly types and one naming "Monophonic" the mono types.
    const Case cases[] = {
        {"Mono is a tag, preset has it", {{"Mono", {}}}, {"Glide", "Mono"}, plus(always, mono)},
        {"Mono is a tag, preset lacks it", {{"Mono", {}}}, {"Glide"}, plus(always, poly)},
        {"Mono only an alternate, preset names the alternate", {{"Monophonic", {"Mono"}}}, {"Mono"}, plus(always, poly)},
        {"Mono only an alternate, preset names the tag", {{"Monophonic", {"Mono"}}}, {"Monophonic"}, plus(always, mono)},
        {"no Mono in the vocabulary", {{"Glide", {}}}, {"Mono"}, plus(always, poly)},
    };
    for (const Case& c : cases) {
        const FakeDescription d = vocabulary(c.features);
        NKS_DefaultMapping m;
        m.addCategoryTypes(0, "Lead", "Sync", "Synth Lead", "", &d);
        // Added under the alternate names but kept with the other rows under Lead and Sync; the
        // lookup below mixes both spellings and still finds them all.
        m.addCategoryTypes(1, "Leads", "Hard Sync", "Synth Lead", "Classic Mono", &d);
        m.addCategoryTypes(2, "Lead", "Sync", "Synth Lead", "Classic Poly", &d);
        m.addCategoryTypes(3, "Lead", "Sync", "Other", "Ignored", &d);
        EXPECT_EQ(m.typesForCategory({"Lead", "Hard Sync"}, c.presetFeatures, {}, &d), c.types) << c.what;
    }
}

TEST(NKS_Mapping, PairsTheVocabularyDoesNotKnowFindNothing) {
    const FakeDescription knows = vocabulary({{"Mono", {}}});
    FakeDescription other;
    other.groups.emplace_back("Pad", std::vector<std::string>{}, std::map<std::string, std::vector<std::string>>{{"Warm", {}}});
    NKS_DefaultMapping m;
    m.addCategoryTypes(0, "Lead", "Sync", "Synth Lead", "Sync", &knows);
    m.addCategoryTypes(0, "Pad", "Warm", "Synth Pad", "Basic", &knows);  // not in this vocabulary: dropped
    m.addCategoryMode("Lead", "Sync", "Lead", &knows);
    // Stored under a known pair, but the vocabulary given to the lookup has no "Lead" group, so
    // the name does not resolve.
    EXPECT_EQ(m.typesForCategory({"Lead", "Sync"}, {}, {}, &other), NKS_TypeList{});
    // The opposite case: this vocabulary knows the pair, but it was dropped when it was added.
    EXPECT_EQ(m.typesForCategory({"Pad", "Warm"}, {}, {}, &other), NKS_TypeList{});
    EXPECT_EQ(m.modesForCategory({"Lead", "Sync"}, {}, {}, &other), NKS_ModeList{});
    EXPECT_EQ(m.modesForCategory({"Leads", "Hard Sync"}, {}, {}, &knows), NKS_ModeList{"Lead"});
}

TEST(NKS_Mapping, ModesAreKeptUnderCanonicalNamesInInsertionOrder) {
    const FakeDescription d = vocabulary({{"Mono", {"Monophonic"}}, {"Glide", {}}});
    NKS_DefaultMapping m;
    // The first argument is the feature and the second the mode. Here "Monophonic" is an alternate
    // of the tag "Mono", so the mode is filed under "Mono".
    m.addFeatureMode("Monophonic", "Monophonic", d.groupNamed("Features"));
    m.addFeatureMode("Mono", "Glide/Pitch Mod", d.groupNamed("Features"));
    m.addFeatureMode("Mono", "Monophonic", d.groupNamed("Features"));  // duplicates stay
    m.addFeatureMode("Unison", "Huge", d.groupNamed("Features"));      // not a feature tag
    m.addFeatureMode("Glide", "Glide/Pitch Mod", nullptr);             // no group
    m.addCharacterMode("Brilliant", "Bright", d.groupNamed("Character"));
    m.addCharacterMode("Dark", "Dark", d.groupNamed("Features"));      // looked up in the wrong group

    // The lists are compared element by element, so order and duplicates count. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(m.modesForFeature("Mono", {}, {}, &d), (NKS_ModeList{"Monophonic", "Glide/Pitch Mod", "Monophonic"}));
    EXPECT_EQ(m.modesForFeature("Monophonic", {}, {}, &d), m.modesForFeature("Mono", {}, {}, &d));
    EXPECT_EQ(m.modesForFeature("Unison", {}, {}, &d), NKS_ModeList{});
    EXPECT_EQ(m.modesForFeature("Glide", {}, {}, &d), NKS_ModeList{});
    EXPECT_EQ(m.modesForCharacter("Bright", {}, {}, &d), NKS_ModeList{"Bright"});
    EXPECT_EQ(m.modesForCharacter("Dark", {}, {}, &d), NKS_ModeList{});
    // The mode is stored, but without a description the name cannot be resolved, so the lookup
    // finds nothing.
    EXPECT_EQ(m.modesForCharacter("Bright", {}, {}, nullptr), NKS_ModeList{});

    // Defaults belong to no tag and need no vocabulary. They too keep duplicates.
    m.addDefaultType("Synth Misc", "");
    m.addDefaultMode("Synthetic");
    m.addDefaultMode("Synthetic");
    EXPECT_EQ(m.defaultTypes(), (NKS_TypeList{{"Synth Misc", ""}}));
    EXPECT_EQ(m.defaultModes(), (NKS_ModeList{"Synthetic", "Synthetic"}));
}

}  // namespace
