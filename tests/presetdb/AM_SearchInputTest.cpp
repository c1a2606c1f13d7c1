#include "presetdb/AM_SearchInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SearchTestSupport.h"

using namespace search_test;
using Ids = std::vector<int64_t>;
using Names = std::vector<std::string>;

namespace {

TEST(SearchInput, SplitsFreeTextFromTagTerms) {
    struct Case { std::string input, text; Names terms; };
    const Case cases[] = {
        {"warm pad #Bass", "warm pad", {"Bass"}},
        {"#Bass", "", {"Bass"}},
        {"G# minor", "G# minor", {}},
        {"bass #", "bass #", {}},
        {"pad #Pad:any  #Warm ", "pad", {"Pad:any", "Warm"}},
        {"\"a #b\" #c", "\"a #b\"", {"c"}},
        {"x ## y", "x", {"y"}},
        {"caf\xC3\xA9#Bass", "caf\xC3\xA9", {"Bass"}},  // a byte from 0x80 up ends the word
        {"", "", {}},
    };
    for (const Case& c : cases) {
        const auto [text, terms] = AM_Presets::splitUserInput(c.input);
        EXPECT_EQ(text, c.text) << c.input;
        EXPECT_EQ(terms, c.terms) << c.input;
    }
}

TEST(SearchInput, TagTermsIncludeTagsAndGroupsAndReplaceWhatTheyExclude) {
    const Library lib(false);
    struct Case { const char* input; Ids filter; std::string text; Ids included; Ids groups; bool applied; };
    const Case cases[] = {
        {"warm pad #Acid", {}, "warm pad", {kBassAcid}, {}, true},
        {"#bass", {}, "", {kBass}, {}, true},
        {"#tag=Acid", {}, "", {kBassAcid}, {}, true},
        {"#a=b=c=d #Acid", {}, "", {kBassAcid}, {}, false},
        {"#Nothing", {}, "", {}, {}, false},
        {"#Pad:Warm", {}, "", {kPadWarm}, {}, true},
        {"#Warm", {}, "", {kWarm}, {}, true},  // several tags of that name: the last
        {"#Bright #Character:any", {}, "", {}, {kGroupCharacter}, false},
        {"#Character:any #Bright", {}, "", {kBright}, {}, false},  // a group term answers false
        {"#Bright #Dark", {}, "", {kDark}, {}, true},
        {"#Dark #Bright", {}, "", {kBright}, {}, true},
        {"#Acid #Synth #Bass", {}, "", {kBass}, {}, true},
        {"#Bass #Acid", {}, "", {kBassAcid}, {}, true},
        {"#Bass:*", {}, "", {}, {kGroupBass}, false},
        {"#Acid", {kBassSynth, kBassSynth, kPadAiry}, "", {kBassSynth, kPadAiry, kBassAcid}, {}, true},
    };
    for (const Case& c : cases) {
        AM_Presets::SearchItem item;
        item.setFromUserInput(c.filter, {}, lib.description, c.input);
        EXPECT_EQ(item.searchString, c.text) << c.input;
        EXPECT_EQ(item.tagsIncluded, c.included) << c.input;
        EXPECT_EQ(item.allInGroup, c.groups) << c.input;
        EXPECT_EQ(item.userInput, c.input);
        AM_Presets::SearchItem again;
        EXPECT_EQ(AM_Presets::parseUserInput(again, c.input, lib.description), c.applied) << c.input;
    }
}

TEST(SearchInput, RefillingAnItemStartsAfresh) {
    const Library lib(false);
    AM_Presets::SearchItem item;
    item.setFromUserInput({}, {}, lib.description, "pad #Acid");
    item.tagsExcluded = {kDark};
    item.searchPath = "old";
    const Ids groups{kGroupPad, kGroupPad, kGroupBass};
    item.setFromUserInput({}, groups, lib.description, "");
    EXPECT_EQ(item.searchString, "");
    EXPECT_TRUE(item.tagsIncluded.empty());
    EXPECT_TRUE(item.tagsExcluded.empty());
    EXPECT_EQ(item.searchPath, "");
    EXPECT_EQ(item.allInGroup, (Ids{kGroupPad, kGroupBass}));
}

TEST(SearchInput, DescriptionsDropDisplayStarsAndNameTheTags) {
    const Library lib(false);
    AM_Presets::SearchItem item;
    item.searchString = "*pad* name=bass*";
    item.tagsIncluded = {kBassAcid};
    EXPECT_EQ(AM_Presets::describeSearchText(item, lib.description, true), "pad name=bass* #Bass:Acid");
    EXPECT_EQ(AM_Presets::describeSearchText(item, lib.description, false), "pad name=bass*");
    item.searchString = "\"a*b\" *x";
    item.allInGroup = {kGroupCharacter, 99};
    item.tagsIncluded = {kWarm};
    EXPECT_EQ(AM_Presets::describeSearchText(item, lib.description, true), "\"a*b\" x #Character:* #Warm");
    AM_Presets::SearchItem pathOnly;
    pathOnly.searchPath = "\\Factory";
    pathOnly.tagsIncluded = {kPad};
    EXPECT_EQ(AM_Presets::describeSearchText(pathOnly, lib.description, true), "@\\Factory #Pad");
    EXPECT_EQ(AM_Presets::describeSearchText(AM_Presets::SearchItem(), lib.description, true), "");
    pathOnly.searchPath.clear();
    EXPECT_EQ(AM_Presets::describeSearchText(pathOnly, lib.description, true), "#Pad");
}

TEST(SearchInput, TheUsersLineRunAsAQueryListsTheRightPresets) {
    const Library lib;
    struct Case { const char* input; Names names; };
    const Case cases[] = {
        {"warm #Pad:any", {"Warm Pad", "Warm Pad"}},
        {"#Bass #Mono", {"Acid Line", "Sub Bass"}},
        {"name:acid #Glide", {"Acid Line"}},
        {"#Warm", {"Warm Bass", "Warm Pad"}},
        {"#Favourite 3", {"Warm Pad"}},
        {"lead #Bright", {"Supersaw Lead"}},
        {"off #Nothing", {"50% off", "50%_off", "5000off", "50x_off"}},  // an unknown tag is ignored
    };
    for (const Case& c : cases) {
        AM_Presets::SearchItem item;
        item.setFromUserInput({}, {}, lib.description, c.input);
        EXPECT_EQ(lib.names(item.makePresetQuery(lib.description, std::nullopt, std::string("\\"), false)), c.names) << c.input;
    }
}

}  // namespace
