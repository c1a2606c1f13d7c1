/*
 * Joins "CC", a controller number and, where one is listed, a function name into labels kept in
 * one shared table. The table is a function-local static, so whichever public function is called
 * first builds it and later calls reuse it. getMidiCCNames hands out a view of that table, while
 * the two list functions copy its labels into new vectors that belong to the caller.
 */
#include "engine/params/AM_MidiCCNames.h"

#include <cstdio>
#include <cstring>

namespace {

// The function names that follow "CC <number>"; controllers not listed have none. Controller 9
// carries a lone blank, which the names have always kept.
struct FunctionName {
    int32_t number;
    const char* suffix;
};
constexpr FunctionName kFunctionNames[] = {
    {1, " Mod Wheel"},   {2, " Breath"},      {4, " Foot Ctrl"},   {5, " Portamento"},  {7, " Volume"},
    {8, " Balance"},     {9, " "},            {10, " Pan"},        {11, " Expression"}, {12, " Effects 1"},
    {13, " Effects 2"},  {16, " General 1"},  {17, " General 2"},  {18, " General 3"},  {19, " General 4"},
    {64, " Sustain"},    {65, " Portamento"}, {66, " Sostenuto"},  {67, " Soft Pedal"}, {68, " Legato"},
    {69, " Hold 2"},     {70, " Sound 1"},    {71, " Sound 2"},    {72, " Sound 3"},    {73, " Sound 4"},
    {74, " Sound 5"},    {75, " Sound 6"},    {76, " Sound 7"},    {77, " Sound 8"},    {78, " Sound 9"},
    {79, " Sound 10"},   {80, " General 5"},  {81, " General 6"},  {82, " General 7"},  {83, " General 8"},
    {84, " Portamento"}, {91, " FX1 Depth"},  {92, " FX2 Depth"},  {93, " FX3 Depth"},  {94, " FX4 Depth"},
    {95, " FX5 Depth"},
};

const std::array<AM_MidiCCName, kMidiCCNameCount>& table() {
    static const std::array<AM_MidiCCName, kMidiCCNameCount> names = [] {
        std::array<AM_MidiCCName, kMidiCCNameCount> t{};
        for (int32_t i = 0; i < kMidiCCNameCount; ++i) {
            // Slot i holds controller i + 1, so controller 0 has no entry: slot 0 becomes "CC 1
            // Mod Wheel", and slot 2, with no function listed, stays plain "CC 3".
            const int32_t number = i + 1;
            const char* suffix = "";
            for (const FunctionName& f : kFunctionNames)
                if (f.number == number)
                    suffix = f.suffix;
            t[static_cast<size_t>(i)].number = number;
            std::snprintf(t[static_cast<size_t>(i)].name, sizeof t[0].name, "CC %d%s", number, suffix);
        }
        return t;
    }();
    return names;
}

AM_MidiCCNameText fixedName(const char* text) {
    AM_MidiCCNameText out{};
    // The copy stops one short of the end of a zeroed array, so a terminator always remains, even
    // after a text of 31 or more characters.
    std::strncpy(out.data(), text, out.size() - 1);
    return out;
}

}  // namespace

int32_t getMidiCCNames(std::span<const AM_MidiCCName>* out) {
    const auto& names = table();
    if (out != nullptr)
        *out = names;
    return kMidiCCNameCount;
}

std::vector<AM_MidiCCNameText> getMidiCCNameList() {
    std::vector<AM_MidiCCNameText> list;
    list.reserve(kMidiCCNameCount + 1);
    // With "None" in front, an index in this list equals the controller number: index 7 is "CC 7
    // Volume", which getMidiCCNameArray holds at index 6.
    list.push_back(fixedName("None"));
    for (const AM_MidiCCName& n : table())
        list.push_back(fixedName(n.name));
    return list;
}

std::vector<AM_MidiCCNameText> getMidiCCNameArray() {
    std::vector<AM_MidiCCNameText> list;
    list.reserve(kMidiCCNameCount);
    for (const AM_MidiCCName& n : table())
        list.push_back(fixedName(n.name));
    return list;
}
