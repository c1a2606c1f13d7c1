// Controller names as menus and preference values show them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/params/AM_MidiCCNames.h"

namespace {

// Every controller with a function name; all others are "CC <number>".
const std::map<int, std::string> kNamed = {
    {1, "CC 1 Mod Wheel"},    {2, "CC 2 Breath"},        {4, "CC 4 Foot Ctrl"},    {5, "CC 5 Portamento"},
    {7, "CC 7 Volume"},       {8, "CC 8 Balance"},       {9, "CC 9 "},             {10, "CC 10 Pan"},
    {11, "CC 11 Expression"}, {12, "CC 12 Effects 1"},   {13, "CC 13 Effects 2"},  {16, "CC 16 General 1"},
    {17, "CC 17 General 2"},  {18, "CC 18 General 3"},   {19, "CC 19 General 4"},  {64, "CC 64 Sustain"},
    {65, "CC 65 Portamento"}, {66, "CC 66 Sostenuto"},   {67, "CC 67 Soft Pedal"}, {68, "CC 68 Legato"},
    {69, "CC 69 Hold 2"},     {70, "CC 70 Sound 1"},     {71, "CC 71 Sound 2"},    {72, "CC 72 Sound 3"},
    {73, "CC 73 Sound 4"},    {74, "CC 74 Sound 5"},     {75, "CC 75 Sound 6"},    {76, "CC 76 Sound 7"},
    {77, "CC 77 Sound 8"},    {78, "CC 78 Sound 9"},     {79, "CC 79 Sound 10"},   {80, "CC 80 General 5"},
    {81, "CC 81 General 6"},  {82, "CC 82 General 7"},   {83, "CC 83 General 8"},  {84, "CC 84 Portamento"},
    {91, "CC 91 FX1 Depth"},  {92, "CC 92 FX2 Depth"},   {93, "CC 93 FX3 Depth"},  {94, "CC 94 FX4 Depth"},
    {95, "CC 95 FX5 Depth"},
};

// A number missing from kNamed falls back to its plain form, so 3 gives "CC 3". Controller 9 needs
// its own entry because its name keeps a trailing space, "CC 9 ", which the fallback would not
// produce.
std::string expectedName(int number) {
    const auto it = kNamed.find(number);
    return it != kNamed.end() ? it->second : "CC " + std::to_string(number);
}

}  // namespace

TEST(MidiCCNames, TableHoldsControllers1To119ByName) {
    std::span<const AM_MidiCCName> table;
    // These two checks are fatal because the loop below indexes the span without a bounds test.
    ASSERT_EQ(getMidiCCNames(&table), 119);
    ASSERT_EQ(table.size(), 119u);
    for (int i = 0; i < 119; ++i) {
        // Index i holds controller i + 1, so the last entry, at index 118, is controller 119 and
        // controller 0 has no row.
        EXPECT_EQ(table[static_cast<size_t>(i)].number, i + 1);
        EXPECT_EQ(std::string(table[static_cast<size_t>(i)].name), expectedName(i + 1));
    }
    // Literal values check one row without going through expectedName, so a mistake in that helper
    // cannot hide here.
    EXPECT_EQ(table[63].number, 64);
    EXPECT_STREQ(table[63].name, "CC 64 Sustain");
    // The output span is optional, and the count is the same without it. Asking again with a span
    // that is already filled leaves it at 119 entries.
    EXPECT_EQ(getMidiCCNames(), 119);
    EXPECT_EQ(getMidiCCNames(&table), 119);
    EXPECT_EQ(table.size(), 119u);
}

TEST(MidiCCNames, ListsAreTheTableWithAndWithoutNone) {
    const auto list = getMidiCCNameList();
    const auto array = getMidiCCNameArray();
    // "None" takes index 0 of the list, so controller n sits at list[n] but at array[n - 1]. That
    // is why the list has one entry more, and why controller 9 is read at 9 and at 8 below.
    ASSERT_EQ(list.size(), 120u);
    ASSERT_EQ(array.size(), 119u);
    EXPECT_STREQ(list[0].data(), "None");
    EXPECT_STREQ(list[1].data(), "CC 1 Mod Wheel");
    EXPECT_STREQ(list[9].data(), "CC 9 ");
    EXPECT_STREQ(array[8].data(), "CC 9 ");
    for (int i = 0; i < 119; ++i) {
        EXPECT_EQ(std::string(list[static_cast<size_t>(i) + 1].data()), expectedName(i + 1));
        EXPECT_EQ(std::string(array[static_cast<size_t>(i)].data()), expectedName(i + 1));
    }
}
