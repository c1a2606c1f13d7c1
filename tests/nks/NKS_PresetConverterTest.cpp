// The conversion of a preset's metadata into NKS sound information: values of the metadata
// block, their escapes and line ends, categories into types and features and characters into
// modes through the mapping, the vocabulary filter of each NKS version, and the identity rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "nks/NKS_File.h"
#include "nks/NKS_PresetConverter.h"
#include "nks/NKS_TestHelpers.h"
#include "support/LogCapture.h"

using nks_test::FakeDescription;
using nks_test::FakeGroup;
using Tags = std::map<std::string, std::vector<std::string>>;

namespace {

// A metadata block as the preset writer lays it out, values already escaped.
std::string presetText(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The marker comes first because keys in front of it are not read as metadata. Each key stands
    // on a line of its own, so the reader has to step over a line end to reach the quoted value.
    std::string text = "#AM=VexaKT\n/*@Meta\n\n";
    for (const auto& [key, value] : entries)
        text += key + "\n'" + value + "'\n\n";
    return text + "*/\n#cm=main\n";
}

// Vocabulary and mapping used by the conversion tests. The groups must be complete before the
// mapping is filled, since names are resolved during the add calls and groupNamed returns pointers
// into the groups vector, which a later insertion could invalidate.
struct Vocabulary {
    FakeDescription description;
    NKS_DefaultMapping mapping;
    Vocabulary() {
        description.groups.emplace_back("Bass", std::vector<std::string>{}, Tags{{"Synth Bass", {}}, {"Sub", {}}});
        description.groups.emplace_back("Features", std::vector<std::string>{}, Tags{{"Mono", {}}});
        description.groups.emplace_back("Character", std::vector<std::string>{}, Tags{{"Dark", {}}});
        // One category maps to several types on purpose, so that the filter of the requested NKS
        // version decides: version 0 keeps "Analog Bass" and version 1 keeps "Synth".
        mapping.addCategoryTypes(0, "Bass", "Synth Bass", "Bass", "Analog Bass", &description);
        mapping.addCategoryTypes(0, "Bass", "Synth Bass", "Bass", "Synth", &description);  // the NKS 1.5 name
        // In neither version's list, so it must vanish from both results.
        mapping.addCategoryTypes(0, "Bass", "Synth Bass", "Not A Type", "", &description);
        // Repeats a type that "Synth Bass" also yields; a preset in both categories then produces
        // a duplicate to merge.
        mapping.addCategoryTypes(0, "Bass", "Sub", "Bass", "Analog Bass", &description);
        mapping.addCategoryTypes(0, "Bass", "Sub", "Bass", "Sub Bass", &description);
        mapping.addFeatureMode("Mono", "Monophonic", description.groupNamed("Features"));
        mapping.addCharacterMode("Dark", "Dark", description.groupNamed("Character"));
        mapping.addDefaultMode("Synthetic");
    }
};

// A valid input that tests change in one place. It keeps a pointer to the description inside v, so
// v has to outlive the returned object. Version 1 selects NKS 1.5 and 0 selects NKS 1.0.
NKS_PresetConverter::Input input(const std::string& text, const Vocabulary& v, int version = 1) {
    NKS_PresetConverter::Input in;
    in.name = "Deep";
    in.vendor = "Ovra";
    in.deviceType = "INST";
    in.bankChain = {"VexaKT"};
    in.presetText = text;
    in.description = &v.description;
    in.nksVersion = version;
    return in;
}

std::vector<std::vector<std::string>> typesOf(const NKS_Data& data) { return data.soundInfo.types(); }

std::string valueOf(const NKS_Data& data, const SoundInfoChunkProperty& key) {
    const MsgPackKeyValuePair* pair = data.soundInfo.findPair(&key);
    // The placeholder tells a missing key from one stored with an empty value.
    return pair != nullptr ? pair->stringValue : "<none>";
}

}  // namespace

TEST(NKS_PresetConverter, MetadataValuesAndTheirEscapes) {
    struct Case { std::string text, key, value; };
    // An empty result covers a key that is absent as well as a value with broken quotes; metaValue
    // does not tell the two apart. It returns the raw text, and the escapes are resolved
    // separately by unescape.
    const Case cases[] = {
        {presetText({{"Bank:", "Leads"}}), "Bank:", "Leads"},
        {presetText({{"Author:", "O\\'Brien"}}), "Author:", "O\\'Brien"},     // backslashes stay
        {"Author:\n'before'\n/*@meta\n", "Author:", ""},                        // a key before the marker
        {"/*@Meta\nAuthor:\n'upper'\n", "Author:", "upper"},
        {"/*@meta\nAuthor: \t 'x'", "Author:", "x"},                           // blanks and tabs skipped
        {"/*@meta\nAuthor: 'x\\'", "Author:", ""},                           // no closing quote
        {"/*@meta\nAuthor: x 'y'", "Author:", ""},                             // no opening quote after blanks
        {std::string("/*@meta\nAuthor:'a'\0Bank:'b'", 26), "Bank:", ""},       // a NUL ends the text
    };
    for (const Case& c : cases)
        EXPECT_EQ(NKS_PresetConverter::metaValue(c.key, c.text), c.value) << c.text;

    struct Escape { std::string in, out; };
    // An escaped r becomes a line feed, while escaped n and t keep their backslash. Before the
    // quote, the backslash and the x the escape character is dropped, and a lone backslash at the
    // end disappears.
    for (const Escape& e : {Escape{"one\\rtwo", "one\ntwo"}, Escape{"a\\nb\\tc", "a\\nb\\tc"},
                            Escape{"it\\'s \\\\ \\x", "it's \\ x"}, Escape{"end\\", "end"}}) {
        std::string text = e.in;
        NKS_PresetConverter::unescape(text);
        EXPECT_EQ(text, e.out) << e.in;
    }

    using Pairs = std::vector<NKS_CategoryPair>;
    // Commas separate the pairs and a colon splits each one; without a colon the second part stays
    // empty.
    EXPECT_EQ(NKS_PresetConverter::parseCategories("Bass:Synth Bass, Lead"), (Pairs{{"Bass", "Synth Bass"}, {"Lead", ""}}));
    // Empty entries are skipped, blanks and line ends around names are trimmed, and anything after
    // a second colon is ignored.
    EXPECT_EQ(NKS_PresetConverter::parseCategories(" ,\r\n Pad : Warm : x ,"), (Pairs{{"Pad", "Warm"}}));
}

TEST(NKS_PresetConverter, FillsTheSoundInformation) {
    const Vocabulary v;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> meta;
        int version;
        std::vector<std::string> bankChain;
        std::string comment;
        std::vector<std::vector<std::string>> types;
        std::vector<std::string> modes;
    };
    // The comment is the description, two line feeds, then the usage; a usage alone gets no line
    // feeds. In the NKS 1.0 row the two categories yield "Analog Bass" twice, "Synth", "Not A
    // Type" and "Sub Bass", of which "Analog Bass" and "Sub Bass" remain. In the last row a
    // carriage return next to a line feed is kept on either side, while the two in a row before
    // "e" each become a line feed.
    const Case cases[] = {
        {"bank appended, description alone ends in two line feeds",
         {{"Bank:", "Leads"}, {"Description:", "one\\rtwo"}, {"Categories:", "Bass:Synth Bass"}}, 1,
         {"VexaKT", "Leads"}, "one\ntwo\n\n", {{"Bass", "Synth"}}, {"Synthetic"}},
        {"NKS 1.0: duplicate types merged, foreign ones and Dark dropped",
         {{"Usage:", "play"}, {"Categories:", "Bass:Synth Bass, Bass:Sub"}, {"Features:", "Mono"}, {"Character:", "Dark"}},
         0, {"VexaKT"}, "play", {{"Bass", "Analog Bass"}, {"Bass", "Sub Bass"}}, {"Monophonic", "Synthetic"}},
        {"NKS 1.5: no type of the vocabulary left, Dark kept",
         {{"Categories:", "Bass:Sub"}, {"Features:", "Mono"}, {"Character:", "Dark"}}, 1, {"VexaKT"}, "<none>",
         {{"Synth Misc"}}, {"Dark", "Monophonic", "Synthetic"}},
        {"no categories: Synth Misc", {{"Author:", "me"}}, 1, {"VexaKT"}, "<none>", {{"Synth Misc"}}, {"Synthetic"}},
        {"an unknown category pair maps to nothing", {{"Categories:", "Pad:Warm, Lead"}}, 1, {"VexaKT"}, "<none>",
         {{"Synth Misc"}}, {"Synthetic"}},
        {"lone carriage returns become line feeds",
         {{"Description:", "a\rb\r\nc\n\rd\r\re"}, {"Usage:", "u"}}, 1, {"VexaKT"}, "a\nb\r\nc\n\rd\n\ne\n\nu",
         {{"Synth Misc"}}, {"Synthetic"}},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so an alert logged for an earlier preset is not counted
        // here.
        vexa_test::LogCapture log;
        const std::string text = presetText(c.meta);
        NKS_Data data;
        // Ends the test on a refusal, since the checks below would then compare data that was
        // never filled in.
        ASSERT_TRUE(NKS_PresetConverter::convert(input(text, v, c.version), &data, &v.mapping)) << c.what;
        EXPECT_EQ(valueOf(data, SoundInfoChunkProperty::name), "Deep");
        EXPECT_EQ(valueOf(data, SoundInfoChunkProperty::vendor), "Ovra");
        EXPECT_EQ(valueOf(data, SoundInfoChunkProperty::deviceType), "INST");
        EXPECT_EQ(data.soundInfo.bankChain(), c.bankChain) << c.what;
        EXPECT_EQ(valueOf(data, SoundInfoChunkProperty::comment), c.comment) << c.what;
        EXPECT_EQ(typesOf(data), c.types) << c.what;
        EXPECT_EQ(data.soundInfo.modes(), c.modes) << c.what;
        // The plugin state is the complete preset text, byte for byte, and not just its metadata.
        EXPECT_EQ(std::string(data.pluginState.begin(), data.pluginState.end()), text);
        // The alert depends on whether the metadata has categories, not on whether they map to
        // anything: the preset with the unknown pair also falls back to "Synth Misc" but must not
        // raise it.
        const bool categorised = std::any_of(c.meta.begin(), c.meta.end(), [](const auto& e) { return e.first == "Categories:"; });
        EXPECT_EQ(log.has("ALERT! NKS Preset Without Categories"), !categorised) << c.what;
    }
}

TEST(NKS_PresetConverter, RefusesABadIdentityWithoutTouchingTheData) {
    const Vocabulary v;
    // The metadata brings a bank of its own, which counts towards the chain: "a", "b", "c" and
    // then "Leads" make the four banks that are refused. For the same reason the case without a
    // bank has to replace the text too.
    const std::string text = presetText({{"Bank:", "Leads"}});
    struct Case { const char* what; std::function<void(NKS_PresetConverter::Input&)> change; };
    const Case cases[] = {
        {"device type", [](auto& in) { in.deviceType = "VST"; }},
        {"empty name", [](auto& in) { in.name.clear(); }},
        {"empty vendor", [](auto& in) { in.vendor.clear(); }},
        {"no bank", [](auto& in) { in.bankChain.clear(); in.presetText = "no metadata"; }},
        {"empty first bank", [](auto& in) { in.bankChain = {""}; }},
        {"four banks with the metadata's", [](auto& in) { in.bankChain = {"a", "b", "c"}; }},
    };
    for (const Case& c : cases) {
        // Starts again from a valid input, so each refusal is due to the one change applied to it.
        NKS_PresetConverter::Input in = input(text, v);
        c.change(in);
        NKS_Data data;
        EXPECT_FALSE(NKS_PresetConverter::convert(in, &data, &v.mapping)) << c.what;
        // Nothing may be written before the identity has been checked, or a refused preset would
        // leave half-filled data behind.
        EXPECT_TRUE(data.soundInfo.pairs().empty()) << c.what;
        EXPECT_TRUE(data.pluginState.empty()) << c.what;
    }
    vexa_test::LogCapture log;
    // A null target is refused with a log entry instead of being dereferenced.
    EXPECT_FALSE(NKS_PresetConverter::convert(input(text, v), nullptr, &v.mapping));
    EXPECT_TRUE(log.has("NKS_PresetConverter error, NKS_DATA pointer is NULL)"));

    // The counterpart to the refused "VST": "FX" is a valid device type, and the rest of the input
    // is unchanged.
    NKS_PresetConverter::Input fx = input(text, v);
    fx.deviceType = "FX";
    NKS_Data data;
    EXPECT_TRUE(NKS_PresetConverter::convert(fx, &data, &v.mapping));
}
