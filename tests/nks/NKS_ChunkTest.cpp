// The msgpack chunks: the exact bytes NKS hosts read (map counts, schema order, string and
// integer forms), the reader's handling of unknown keys, wrong types, ranges and nesting, and
// the schema rules of each chunk.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "nks/NKS_Chunks.h"
#include "nks/NKS_TestHelpers.h"
#include "support/LogCapture.h"

using nks_test::bytes;
using nks_test::fixstr;
using nks_test::hex;
using nks_test::Payload;

namespace {

// A schema with every value type, for the parts of the model that no NKS chunk has (floats).
class TestProperty : public MsgPackKeyValuePairDefinition {
public:
    using MsgPackKeyValuePairDefinition::MsgPackKeyValuePairDefinition;
    // The static members are only declared at this point, but their addresses can be taken
    // whatever order their constructors run in.
    void registerValues() const override { values_ = {&count, &gain, &label, &on, &list}; }
    static const TestProperty count, gain, label, on, list;
};
// The last argument marks a key as required, and a parse without "count" throws below. "list"
// carries the same mark, yet chunks holding just "count" pass, so the inherited check does not
// insist on an array key.
const TestProperty TestProperty::count("count", NKS_PropertyType::kInteger, true);
const TestProperty TestProperty::gain("gain", NKS_PropertyType::kFloat, false);
const TestProperty TestProperty::label("label", NKS_PropertyType::kString, false);
const TestProperty TestProperty::on("on", NKS_PropertyType::kBoolean, false);
const TestProperty TestProperty::list("list", NKS_PropertyType::kArray, true);

// A bare chunk over the test schema. Its pack() does not validate, so a chunk without the required
// "count" can still be written, and the inherited doValidateState() runs when it parses.
class TestChunk : public MsgPackChunk {
public:
    TestChunk() : MsgPackChunk(TestProperty::count) {}
    size_t pack(std::string& out) const override {
        NKS_MsgPackWriter writer(out);
        writer.map(static_cast<uint32_t>(pairs_.size()));
        // The 1 is the map header. It takes a single byte for up to 15 pairs, and this schema has
        // five keys.
        return packPairs(writer) + 1;
    }
    // Notes which array keys the reader handed over and accepts them without looking at the
    // elements.
    bool parseArray(const std::string& key, const msgpack::object&) override {
        arrays.push_back(key);
        return true;
    }
    std::vector<std::string> arrays;
};

// Starts from an empty string, so the size that pack() returns must equal the whole length. This
// checks the byte count on each successful pack that goes through here.
std::string packed(const MsgPackChunk& chunk) {
    std::string out;
    const size_t written = chunk.pack(out);
    EXPECT_EQ(written, out.size());
    return out;
}

// Holds the four keys that are enough for a valid chunk. Vendor is set before name on purpose: the
// packed bytes must follow the schema and not the order of the calls.
SoundInfoChunk soundInfo() {
    SoundInfoChunk chunk;
    chunk.setStringValue(&SoundInfoChunkProperty::vendor, "Ovra");
    chunk.setStringValue(&SoundInfoChunkProperty::name, "A");
    chunk.setStringValue(&SoundInfoChunkProperty::deviceType, "INST");
    chunk.bankChain() = {"VexaKT"};
    return chunk;
}

}  // namespace

TEST(NKS_Chunks, SoundInformationPacksItsMapInSchemaOrderWithTheArraysCounted) {
    SoundInfoChunk chunk = soundInfo();
    // 84 opens a map of four pairs, three strings and the bank chain, and 91 an array of one
    // element. The arrays live outside the string pairs, so they must be added to the map count.
    const std::string head = bytes("84") + fixstr("name") + fixstr("A") + fixstr("vendor") + fixstr("Ovra") +
                             fixstr("deviceType") + fixstr("INST") + fixstr("bankchain") + bytes("91") + fixstr("VexaKT");
    EXPECT_EQ(hex(packed(chunk)), hex(head));

    chunk.setStringValue(&SoundInfoChunkProperty::author, "me");
    chunk.types() = {{"Bass"}, {"Lead", "Synth"}};
    chunk.modes() = {"Dark"};
    // The map now has seven pairs, so substr(1) drops the old 84 and 87 takes its place. Author
    // comes ahead of name although it was set last. In types, 92 counts the two inner lists, which
    // open with 91 and 92 for one and two strings.
    const std::string full = bytes("87") + fixstr("author") + fixstr("me") + head.substr(1) + fixstr("types") +
                             bytes("92 91") + fixstr("Bass") + bytes("92") + fixstr("Lead") + fixstr("Synth") +
                             fixstr("modes") + bytes("91") + fixstr("Dark");
    EXPECT_EQ(hex(packed(chunk)), hex(full));
}

TEST(NKS_Chunks, StringsTakeTheFixedOrSixteenBitHeaderNeverTheEightBitOne) {
    struct Case { size_t length; const char* header; };
    // The lengths sit on both sides of each change of form. A fixed header is A0 plus the length,
    // so 31 gives BF and is the longest one. From 32 on the 16-bit form DA is used, even where the
    // 8-bit form D9 would do, and 65536 is the first length to need DB.
    for (const Case& c : {Case{0, "A0"}, Case{31, "BF"}, Case{32, "DA 00 20"}, Case{255, "DA 00 FF"},
                          Case{256, "DA 01 00"}, Case{65535, "DA FF FF"}, Case{65536, "DB 00 01 00 00"}}) {
        std::string out;
        NKS_MsgPackWriter(out).string(std::string(c.length, 'x'));
        EXPECT_EQ(hex(out.substr(0, out.size() - c.length)), c.header) << c.length;
        EXPECT_EQ(out.size() - std::string(bytes(c.header)).size(), c.length);
    }
}

TEST(NKS_Chunks, IntegersTakeTheirShortestFormAndBooleansOneByte) {
    struct Case { int32_t value; const char* form; };
    // The values are the last of one form and the first of the next. Non-negative ones use the
    // unsigned forms, so 128 is CC 80, while negative ones use two's complement: -33 no longer
    // fits the one-byte form, and 256 - 33 = 223 gives D0 DF.
    for (const Case& c : {Case{0, "00"}, Case{127, "7F"}, Case{128, "CC 80"}, Case{255, "CC FF"},
                          Case{256, "CD 01 00"}, Case{65535, "CD FF FF"}, Case{65536, "CE 00 01 00 00"},
                          Case{INT32_MAX, "CE 7F FF FF FF"}, Case{-1, "FF"}, Case{-32, "E0"}, Case{-33, "D0 DF"},
                          Case{-128, "D0 80"}, Case{-129, "D1 FF 7F"}, Case{-32768, "D1 80 00"},
                          Case{-32769, "D2 FF FF 7F FF"}, Case{INT32_MIN, "D2 80 00 00 00"}}) {
        ParameterAssignmetChunk slot;
        slot.setStringValue(&ParameterAssignmetChunkProperty::name, "x");
        slot.setIntValue(&ParameterAssignmetChunkProperty::id, c.value);
        EXPECT_EQ(hex(packed(slot)), hex(bytes("82") + fixstr("id") + bytes(c.form) + fixstr("name") + fixstr("x")))
            << c.value;
    }
    // The two flags are set in reverse, and come out in schema order with C3 for true and C2 for
    // false. The slot has neither id nor name, which packing a slot by itself does not refuse.
    ParameterAssignmetChunk slot;
    slot.setBoolValue(&ParameterAssignmetChunkProperty::vflag, false);
    slot.setBoolValue(&ParameterAssignmetChunkProperty::autoname, true);
    EXPECT_EQ(hex(packed(slot)), hex(bytes("82") + fixstr("autoname") + bytes("C3") + fixstr("vflag") + bytes("C2")));

    TestChunk floats;
    floats.setFloatValue(&TestProperty::gain, 1.5f);
    // CA announces a 32-bit float, and 3F C0 00 00 is 1.5 with its highest byte first. The value
    // is exact in binary, so the bytes leave no room for rounding.
    EXPECT_EQ(hex(packed(floats)), hex(bytes("81") + fixstr("gain") + bytes("CA 3F C0 00 00")));
}

TEST(NKS_Chunks, ControllerPagesAndPluginInformationPack) {
    ControllerAssignmentChunk pages;
    pages.pages().emplace_back(8, ParameterAssignmetChunk::unassigned());
    // getAssignment returns a reference into the page, so the setters below change what is packed.
    ParameterAssignmetChunk& first = pages.getAssignment(0, 0);
    first.setIntValue(&ParameterAssignmetChunkProperty::id, 3);
    first.setStringValue(&ParameterAssignmetChunkProperty::name, "Cutoff");
    first.setStringValue(&ParameterAssignmetChunkProperty::section, "Filter1");
    std::string unassigned = bytes("81") + fixstr("name") + fixstr("unassigned");
    // 91 is one page, 98 its eight slots and 83 the three pairs of the first slot. The loop below
    // starts at 1 because slot 0 is already spelled out here.
    std::string expected = bytes("81") + fixstr("ni8") + bytes("91 98 83") + fixstr("id") + bytes("03") + fixstr("name") +
                           fixstr("Cutoff") + fixstr("section") + fixstr("Filter1");
    for (int i = 1; i < 8; ++i)
        expected += unassigned;
    EXPECT_EQ(hex(packed(pages)), hex(expected));

    PluginInfoChunk plugin;
    // Packing and validity are separate for this chunk: an empty one packs as a map of no pairs
    // although doValidateState() returns false for it.
    EXPECT_EQ(hex(packed(plugin)), "80");
    EXPECT_FALSE(plugin.doValidateState());
    plugin.setIntValue(&PluginInfoChunkProperty::vstMagic, 0x56654B54);
    EXPECT_EQ(hex(packed(plugin)), hex(bytes("81") + fixstr("VST.magic") + bytes("CE 56 65 4B 54")));
    EXPECT_TRUE(plugin.doValidateState());
}

TEST(NKS_Chunks, SettersKeepOnePairPerKeyAndRefuseForeignKeysAndTypes) {
    SoundInfoChunk chunk;
    chunk.setStringValue(&SoundInfoChunkProperty::name, "first");
    chunk.setStringValue(&SoundInfoChunkProperty::name, "last");
    // Setting a key again replaces its value. A second pair would put the key into the packed map
    // twice.
    EXPECT_EQ(chunk.pairs().size(), 1u);
    EXPECT_EQ(chunk.getStringValue(&SoundInfoChunkProperty::name), "last");

    struct Case { std::function<void()> call; std::string message; };
    // The second case passes a definition whose key text "name" also exists in the sound schema.
    // It is refused all the same, so a key belongs to a schema by its definition and not by its
    // spelling. The last case shows that an array key can't be filled through the string setter.
    const std::vector<Case> cases = {
        {[&] { chunk.setStringValue(nullptr, "x"); }, "def = NULL"},
        {[&] { chunk.setStringValue(&ParameterAssignmetChunkProperty::name, "x"); }, "def key \"name\" not known"},
        {[&] { chunk.setIntValue(&SoundInfoChunkProperty::author, 1); },
         "Error: setIntValue \"author\" is not a int property "},
        {[&] { chunk.setBoolValue(&SoundInfoChunkProperty::name, true); },
         "Error: setBoolValue \"name\" is not a bool property "},
        {[&] { chunk.setFloatValue(&SoundInfoChunkProperty::name, 1.0f); },
         "Error: setFloatValue \"name\" is not a float property "},
        {[&] { chunk.setStringValue(&SoundInfoChunkProperty::bankchain, "x"); },
         "Error: setStringValue \"bankchain\" is not a string property "},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const ValueTypeException& e) {
            // The whole message is compared, including the space at the end of the type errors.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // None of the refused calls may leave a pair behind or touch the value set before them.
    EXPECT_EQ(chunk.pairs().size(), 1u);
    EXPECT_EQ(chunk.getStringValue(&SoundInfoChunkProperty::name), "last");
}

TEST(NKS_Chunks, WritingRefusesAnEmptyBankChainAndPagelessControllers) {
    SoundInfoChunk chunk = soundInfo();
    std::string out;
    // A chain counts as empty when it has no entries and also when its first entry is blank, even
    // if a later one is filled.
    for (const std::vector<std::string>& chain : {std::vector<std::string>{}, std::vector<std::string>{"", "B"}}) {
        chunk.bankChain() = chain;
        EXPECT_THROW(chunk.pack(out), ValueNotSetException);
    }
    chunk.bankChain() = {"VexaKT"};
    chunk.setStringValue(&SoundInfoChunkProperty::name, "A");
    SoundInfoChunk unnamed;
    unnamed.bankChain() = {"VexaKT"};
    try {
        unnamed.pack(out);
        ADD_FAILURE();
    } catch (const ValueNotSetException& e) {
        // This chunk also lacks a vendor and a device type, but the check stops at the first
        // missing required key in schema order and names just that one.
        EXPECT_STREQ(e.what(), "Error! doValidateState missing required property \"name\"\n\n");
    }
    try {
        ControllerAssignmentChunk().pack(out);
        ADD_FAILURE();
    } catch (const ValueNotSetException& e) {
        EXPECT_STREQ(e.what(), "no pages!");
    }
    // The same string went through all the failed calls. It is still empty, so validation comes
    // before the first byte is written and a caller is not left with half a chunk.
    EXPECT_TRUE(out.empty());
}

// ---- reading ----

TEST(NKS_Chunks, TheReaderLogsUnknownKeysAndSkipsValuesOfTheWrongType) {
    vexa_test::LogCapture log;
    TestChunk chunk;
    // One payload mixes good and bad entries to show that a bad one costs only itself. The parse
    // still succeeds because "count", the required key, is there with the right type.
    const std::string payload = Payload()
                                    .map(6)
                                    .str("count").value(7)
                                    .str("label").value(12)       // an integer for a string key
                                    .str("bogus").value(1)        // not in the schema
                                    .str("on").value(true)
                                    .str("gain").value(2.5)       // 64-bit float
                                    .str("list").array(0)
                                    .bytes();
    EXPECT_TRUE(chunk.parse(payload));
    EXPECT_EQ(chunk.findPair(&TestProperty::count)->intValue, 7);
    EXPECT_TRUE(chunk.findPair(&TestProperty::on)->boolValue);
    // The payload holds a 64-bit float, which the reader narrows to the 32-bit field. 2.5 is exact
    // in both.
    EXPECT_FLOAT_EQ(chunk.findPair(&TestProperty::gain)->floatValue, 2.5f);
    EXPECT_EQ(chunk.findPair(&TestProperty::label), nullptr);
    // An empty array still reaches parseArray, so a chunk can tell an empty list from an absent
    // key.
    EXPECT_EQ(chunk.arrays, std::vector<std::string>{"list"});
    EXPECT_TRUE(log.has("Error! MsgPackChunk::parseMap couldn't find definition for key \"bogus\"\n"));

    // A 32-bit float, as the writer produces it, is read back too.
    std::string out;
    TestChunk written;
    written.setIntValue(&TestProperty::count, 1);
    written.setFloatValue(&TestProperty::gain, -0.25f);
    written.pack(out);
    TestChunk reread;
    EXPECT_TRUE(reread.parse(out));
    EXPECT_FLOAT_EQ(reread.findPair(&TestProperty::gain)->floatValue, -0.25f);
}

TEST(NKS_Chunks, AStringForARequiredIntegerLeavesTheKeyMissing) {
    vexa_test::LogCapture log;
    TestChunk chunk;
    try {
        // The mistyped value is skipped like any other, so the failure comes later, when
        // validation finds no "count".
        chunk.parse(Payload().map(1).str("count").str("7").bytes());
        ADD_FAILURE();
    } catch (const ValueNotSetException& e) {
        EXPECT_STREQ(e.what(), "Error! doValidateState missing required property \"count\"\n\n");
    }
    EXPECT_TRUE(chunk.pairs().empty());
    EXPECT_EQ(log.text().find("count"), std::string::npos) << "a skipped type is not logged";
}

TEST(NKS_Chunks, IntegersOutsideThirtyTwoBitsEndTheParse) {
    // These are one above and one below the 32-bit signed range, and the largest unsigned 32-bit
    // value. A number of the right kind that does not fit throws, whereas a value of another kind
    // is merely skipped; truncating it would silently store a wrong number.
    for (int64_t value : {int64_t{2147483648}, int64_t{-2147483649}, int64_t{4294967295}}) {
        TestChunk chunk;
        EXPECT_THROW(chunk.parse(Payload().map(1).str("count").value(value).bytes()), msgpack::type_error) << value;
    }
    TestChunk edge;
    EXPECT_TRUE(edge.parse(Payload().map(1).str("count").value(int64_t{2147483647}).bytes()));
    EXPECT_EQ(edge.findPair(&TestProperty::count)->intValue, INT32_MAX);
}

TEST(NKS_Chunks, ANestedMapStopsTheMapButTheChunkIsStillValidated) {
    vexa_test::LogCapture log;
    TestChunk chunk;
    // Keys are visited in byte order: "count" before "label", "on" after it.
    EXPECT_TRUE(chunk.parse(Payload().map(3).str("on").value(true).str("label").map(0).str("count").value(1).bytes()));
    EXPECT_TRUE(log.has("Error! no subchunk defined for key label"));
    EXPECT_NE(chunk.findPair(&TestProperty::count), nullptr);
    EXPECT_EQ(chunk.findPair(&TestProperty::on), nullptr);

    vexa_test::LogCapture nilLog;
    TestChunk nil;
    // A nil value is logged as a type mismatch and raises nothing, unlike the nested map above,
    // which has its own message.
    EXPECT_TRUE(nil.parse(Payload().map(2).str("count").value(1).str("label").value(msgpack::type::nil_t()).bytes()));
    EXPECT_TRUE(nilLog.has("can't find property with matching type for name label\n"));
}

TEST(NKS_Chunks, MalformedPayloadsRaiseMsgpackErrors) {
    // In order: no bytes at all, a type byte that msgpack reserves, a key cut off after three of
    // its five characters, an array where a map belongs, and two arrays announcing far more
    // elements than follow. The last two must fail without reserving room for the announced count.
    // The kind of exception is left open.
    for (const std::string& payload :
         {std::string(), bytes("C1"), bytes("81 A5 63 6F 75"), bytes("92 01 02"), bytes("DD FF FF FF FF"),
          bytes("81 A4 6C 69 73 74 DD 7F FF FF FF 01")}) {
        TestChunk chunk;
        EXPECT_ANY_THROW(chunk.parse(payload)) << hex(payload);
    }
}

TEST(NKS_Chunks, SoundInformationReadsItsArrays) {
    vexa_test::LogCapture log;
    SoundInfoChunk chunk;
    const std::string payload = Payload()
                                    .map(7)
                                    .str("name").str("A")
                                    .str("vendor").str("Ovra")
                                    .str("deviceType").str("INST")
                                    .str("bankchain").array(4).str("a").str("b").str("c").str("d")
                                    .str("types").array(3).array(1).str("Bass").array(3).str("Lead").str("Synth").str("x").array(0)
                                    .str("modes").array(1).str("Dark")
                                    .str("other").array(0)
                                    .bytes();
    EXPECT_TRUE(chunk.parse(payload));
    EXPECT_EQ(chunk.bankChain(), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Each inner list keeps at most two strings, so the third one after "Lead" and "Synth" is
    // dropped. An empty inner list keeps its place. The bank chain has no such limit at four
    // entries.
    EXPECT_EQ(chunk.types(), (std::vector<std::vector<std::string>>{{"Bass"}, {"Lead", "Synth"}, {}}));
    EXPECT_EQ(chunk.modes(), std::vector<std::string>{"Dark"});
    EXPECT_TRUE(log.has("Error! MsgPackChunk::parseMap couldn't find definition for key \"other\"\n"));

    SoundInfoChunk none;
    EXPECT_TRUE(none.parse(Payload().map(5).str("name").str("A").str("vendor").str("V").str("deviceType").str("FX")
                               .str("bankchain").array(1).str("B").str("types").array(0).bytes()));
    std::string out;
    none.pack(out);
    // An empty array that was read is left out on writing, key included, so the map count must not
    // include it either.
    EXPECT_EQ(out.find("types"), std::string::npos);

    SoundInfoChunk wrong;
    // A wrong element type inside an array throws at once, where a mistyped scalar is skipped. The
    // error arrives before validation could complain about the missing name.
    EXPECT_THROW(wrong.parse(Payload().map(1).str("bankchain").array(1).value(3).bytes()), msgpack::type_error);
}

// ---- controller pages ----

TEST(NKS_Chunks, PagesReadAtMostEightSlotsAndWriteEightAlways) {
    Payload payload;
    // Two pages are announced: the first with ten slots, two more than a page holds, the second
    // with three. The map counts and array counts nest by order alone, so the calls must add
    // exactly the elements announced.
    payload.map(1).str("ni8").array(2).array(10);
    for (int i = 0; i < 10; ++i)
        payload.map(2).str("name").str("p" + std::to_string(i)).str("id").value(i);
    payload.array(3).map(1).str("id").value(42).map(1).str("name").str("b").map(1).str("name").str("c");
    ControllerAssignmentChunk chunk;
    EXPECT_TRUE(chunk.parse(payload.bytes()));
    ASSERT_EQ(chunk.pages().size(), 2u);
    EXPECT_EQ(chunk.pages()[0].size(), 8u);
    EXPECT_EQ(chunk.getAssignment(0, 7).getStringValue(&ParameterAssignmetChunkProperty::name), "p7");
    // Reading cuts a long page down to eight but leaves a short one as it is; the padding happens
    // on writing, as the reread chunk shows below.
    EXPECT_EQ(chunk.pages()[1].size(), 3u);
    // A slot that arrives without a name takes the placeholder name and keeps its id.
    EXPECT_EQ(chunk.getAssignment(1, 0).getStringValue(&ParameterAssignmetChunkProperty::name), "unassigned");
    EXPECT_EQ(chunk.getAssignment(1, 0).findPair(&ParameterAssignmetChunkProperty::id)->intValue, 42);

    std::string out;
    chunk.pack(out);
    ControllerAssignmentChunk reread;
    EXPECT_TRUE(reread.parse(out));
    ASSERT_EQ(reread.pages().size(), 2u);
    EXPECT_EQ(reread.pages()[1].size(), 8u) << "a short page is padded, so its announced count holds";
    EXPECT_EQ(reread.getAssignment(1, 2).getStringValue(&ParameterAssignmetChunkProperty::name), "c");
    EXPECT_EQ(reread.getAssignment(1, 7).getStringValue(&ParameterAssignmetChunkProperty::name), "unassigned");

    vexa_test::LogCapture log;
    // Pages 0 and 1 exist, so 2 is the first index past the end. The slot check below does the
    // same with index 8 on a full page.
    EXPECT_THROW(chunk.getAssignment(2, 0), IndexOutOfBoundsException);
    try {
        chunk.getAssignment(0, 8);
        ADD_FAILURE();
    } catch (const IndexOutOfBoundsException& e) {
        EXPECT_STREQ(e.what(), "Error: index 8 out of bounds, only 8 params exist");
    }
    EXPECT_TRUE(log.has("Too many param on page 0, param 8"));
}

TEST(NKS_Chunks, EqualSectionsSideBySideOnAPageAreRefused) {
    // Sections of the slots of two pages; "" is a slot without a section.
    struct Case { std::vector<std::string> first, second; bool valid; };
    // A slot without a section does not separate its neighbours, so the second case is refused,
    // while a different section in between makes the third valid. The last case has equal sections
    // in the last slot of one page and the first slot of the next, which do not count as
    // neighbours.
    const Case cases[] = {
        {{"Osc", "Osc"}, {}, false},
        {{"Osc", "", "Osc"}, {}, false},
        {{"Osc", "Filter", "Osc"}, {}, true},
        {{"", "", "", "", "", "", "", "Osc"}, {"Osc"}, true},
    };
    for (const Case& c : cases) {
        ControllerAssignmentChunk chunk;
        for (const std::vector<std::string>* sections : {&c.first, &c.second}) {
            // An empty list adds no page, so the first three cases have a single page.
            if (sections->empty())
                continue;
            // The reference is used only until the next page is added, since growing the vector
            // may move its pages.
            ControllerAssignmentChunk::Page& page = chunk.pages().emplace_back(8, ParameterAssignmetChunk::unassigned());
            for (size_t i = 0; i < sections->size(); ++i)
                if (!(*sections)[i].empty())
                    page[i].setStringValue(&ParameterAssignmetChunkProperty::section, (*sections)[i]);
        }
        if (c.valid) {
            EXPECT_TRUE(chunk.doValidateState());
            continue;
        }
        try {
            chunk.doValidateState();
            ADD_FAILURE() << c.first.size();
        } catch (const NotStandardConformException& e) {
            // rfind with position 0 tests for a prefix, so whatever follows in the message is left
            // open.
            EXPECT_EQ(std::string(e.what()).rfind("Two controllers with same section name \"Osc\" next to each other", 0), 0u);
        }
    }
}

TEST(NKS_Chunks, SchemasAreBuiltOnceWhenTwoThreadsParseAtOnce) {
    const std::string payload =
        Payload().map(4).str("name").str("A").str("vendor").str("V").str("deviceType").str("INST").str("bankchain")
            .array(1).str("B").bytes();
    std::vector<std::thread> threads;
    // The threads count their successes in an atomic and leave the checking to the main thread
    // after the joins. A parse that fails shows as a total below 4 * 50 = 200.
    std::atomic<int> parsed{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                SoundInfoChunk chunk;
                ParameterAssignmetChunk slot = ParameterAssignmetChunk::unassigned();
                if (chunk.parse(payload) && slot.doValidateState())
                    ++parsed;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(parsed.load(), 200);
    // Registering the keys twice would make the schema longer than its ten entries.
    EXPECT_EQ(SoundInfoChunkProperty::name.schema().size(), 10u);
}
