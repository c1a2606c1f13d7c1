// The text preset reader: the written state read back into a fresh instrument, the adaptations
// of older and foreign presets, the two load modes, module sections, byte-swapped records,
// embedded script code, and refused texts that leave the instrument as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/presets/AM_BinaryCodec.h"
#include "engine/presets/AM_PresetScriptEngine.h"
#include "engine/presets/PresetInstrument.h"
#include "support/LogCapture.h"

using namespace presetrw_test;

namespace {

// Every value a preset carries, by global index: values of value-typed parameters and the bytes
// of complex ones.
struct Snapshot {
    // One entry for each global parameter index, so two snapshots of equally built instruments can
    // be compared index by index. Meters and complex parameters hold 0 here.
    std::vector<float> values;
    // Runs parallel to values. An entry stays empty for a parameter that is not complex, and for a
    // complex one whose cell pointer is null.
    std::vector<std::vector<uint8_t>> blocks;
};

// Walks the parameter manager's global index from 0 and copies everything, so the result stays as
// it was when the instrument is loaded or changed later. Tests take one before a read and one
// after it, and compare both with expectSame.
Snapshot snapshot(Instrument& inst) {
    Snapshot s;
    AM_ParaMan& pm = inst.pm();
    for (int32_t i = 0; i < pm.getNumAllParameters(); ++i) {
        const ParamInfo* info = pm.paramInfo(i);
        const uint32_t kind = info->kind();
        // A meter's reading is not compared, and a complex parameter has its content in the block,
        // so both get a fixed 0 that is equal in every snapshot.
        s.values.push_back(kind == AM_ParamType::kMeter || kind == AM_ParamType::kComplex ? 0.0f : pm.getParamValue(i, false));
        std::vector<uint8_t> block;
        if (kind == AM_ParamType::kComplex)
            if (const auto* cell = static_cast<const uint8_t*>(pm.getValuePointer(i)))
                block.assign(cell, cell + static_cast<size_t>(info->maxValue));
        // Pushed for every parameter, also when the block is empty: blocks and values must keep
        // the same length, or the index in expectSame would point at different parameters.
        s.blocks.push_back(block);
    }
    return s;
}

// Compares exactly, without a tolerance for floats. The instrument serves just to name the
// parameter in a failure message; both snapshots must come from the same parameter layout.
void expectSame(Instrument& inst, const Snapshot& a, const Snapshot& b) {
    // A fatal assertion in a helper leaves the helper, not the calling test. It is needed here
    // because the loop indexes both snapshots with the length of the first.
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t i = 0; i < a.values.size(); ++i) {
        const std::string name(inst.pm().paramInfo(static_cast<int32_t>(i))->longNameText());
        EXPECT_EQ(a.values[i], b.values[i]) << i << " " << name;
        EXPECT_EQ(a.blocks[i], b.blocks[i]) << i << " " << name;
    }
}

// Gives every kind of parameter a value that is not its default.
void giveValues(Instrument& inst) {
    inst.set(inst.osc1, kWave, 2);
    inst.set(inst.osc1, kOct, -2);
    inst.set(inst.osc1, kTune, 12.34f);
    inst.set(inst.osc1, kSrc, 2);
    inst.set(inst.osc1, kWide, 3);
    inst.set(inst.osc1, kHold, 7.25f);
    inst.set(inst.osc1, kInst, 3);
    inst.set(inst.osc2, kWave, 5);  // beyond its names
    inst.set(inst.osc2, kTune, -99.99f);
    inst.set(inst.vcf, 0, 0.5f);
    // The value is itself a parameter's global index, stored as a float, so the round trip has to
    // keep it exact for it to go on pointing at Tune of the second oscillator.
    inst.set(inst.mods, 0, static_cast<float>(inst.at(inst.osc2, kTune)));
    inst.pm().setParam(inst.engine.fixed(AM_ParaMan::kSwing), 33.33f, 44100.0f, true);
    inst.pm().setParam(inst.pm().getFirstParameterIndex() + 0, -37.5f, 44100.0f, true);  // X_1
    // Falling bytes from 255 down to 138 (255 - 39 * 3). 40 is the full size of the curve cell.
    std::vector<uint8_t> curve(40);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = static_cast<uint8_t>(255 - i * 3);
    // Replaces 234 by a zero in the middle of the block: a reader or writer that took the block
    // for zero-terminated text would lose the 32 bytes after it.
    curve[7] = 0;
    inst.setBytes(inst.osc1, kCurve, curve);
    // Both kinds of quote are in the name, since quotes delimit texts elsewhere in a preset. With
    // its terminating zero it has 15 bytes, which is what sizeof passes on below.
    const char name[] = "Saw \"lead\" 'x'";
    inst.setBytes(inst.osc2, kName, std::vector<uint8_t>(name, name + sizeof(name)));
    inst.setMeta(AM_ParaMan::kMetaA, "Ann O'Neil");
    inst.setMeta(AM_ParaMan::kMetaB, "Factory\\Bank");
    // Line break, tab, quotes and a comment end are the characters that could close the metadata
    // early, as it stands inside a comment block in quotes. Each has to come back unchanged.
    inst.setMeta(AM_ParaMan::kMetaD, "Line one\nline\ttwo with \"quotes\" and */ inside");
    inst.setMeta(AM_ParaMan::kMetaH, "Mod wheel opens */ the filter");
    inst.setMeta(AM_ParaMan::kMetaCat, "Pad: Warm, Bass");
    inst.setMeta(AM_ParaMan::kMetaF, "Mono, Poly'");
    inst.setMeta(AM_ParaMan::kMetaCha, "Dark");
}

// Encodes into a buffer of the codec's stated capacity, then shrinks it to the length the encoder
// returns; without the second step the text would end in stray zero characters.
std::string encoded(const std::vector<uint8_t>& records) {
    std::string out(AM_BinaryCodec::encodedCapacity(records.size()), '\0');
    out.resize(AM_BinaryCodec::encode(out, records));
    return out;
}

// Builds the text the way a written preset looks: lines, section header, count, encoded data. The
// number after the four dollar signs is the size of the records before encoding, so 96 bytes of
// records give $$$$96 however long the encoded text is.
std::string withSection(const std::string& lines, const std::vector<uint8_t>& records) {
    return lines + "\n\n// Section for ugly compressed binary Data\n// DON'T TOUCH THIS\n\n$$$$" +
           std::to_string(records.size()) + "\n" + encoded(records) + "\n";
}

// Appends the highest byte first: 40 becomes 00 00 00 28 in hex. The shift counter has to be
// signed, because the loop ends when it drops below zero.
void putBE(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}
// Appends the lowest byte first: 40 becomes 28 00 00 00 in hex. This is the order of records
// tagged cbMA, while putBE serves those tagged AMbc.
void putLE(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 0; s <= 24; s += 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

constexpr const char* kHead = "#AM=VexaKT\n#Vers=10001\n";

}  // namespace

TEST(PresetReader, TheCompleteStateRoundTripsEveryParameter) {
    Instrument a;
    giveValues(a);
    a.lock(a.osc1, kHold);
    const std::string state = a.state("#pgm=Round trip");
    // Taken from the source instrument itself rather than from the list in giveValues, so the
    // comparison also covers every parameter that was left at its default.
    const Snapshot written = snapshot(a);

    Instrument b;
    ASSERT_TRUE(b.text->readSetting(state.data(), static_cast<int32_t>(state.size()), AM_PresetText::kCompleteState));
    expectSame(b, written, snapshot(b));
    for (AM_ParaMan::Fixed f : {AM_ParaMan::kMetaA, AM_ParaMan::kMetaB, AM_ParaMan::kMetaD, AM_ParaMan::kMetaH,
                                AM_ParaMan::kMetaCat, AM_ParaMan::kMetaF, AM_ParaMan::kMetaCha})
        EXPECT_EQ(b.meta(f), a.meta(f));
    EXPECT_NE(b.pm().paramInfo(b.at(b.osc1, kHold))->flags & AM_ParamFlag::kLocked, 0u) << "the lock came along";
    // Read again, the text written by the copy is the same text.
    EXPECT_EQ(b.state("#pgm=Round trip"), state);
}

TEST(PresetReader, ABrokenCharacterOfTheBinarySectionRefusesTheWholeText) {
    Instrument a;
    giveValues(a);
    std::string state = a.state();
    Instrument b;
    b.set(b.osc1, kTune, 1.0f);
    // Setting the value above may already have notified someone. Clearing the list makes the later
    // check for an empty one speak about the refused read alone.
    b.engine.notifications.clear();
    const Snapshot before = snapshot(b);
    // Searches from the section mark onwards, because an exclamation mark in the lines before it
    // would lead to the wrong place.
    size_t body = state.find('!', state.find("$$$$"));
    ASSERT_NE(body, std::string::npos);
    // Steps past the mark and any blanks or control characters. Those do not count in the
    // checksum, so damaging one of them would not have to be noticed.
    while (static_cast<unsigned char>(state[++body]) <= 32) {
    }
    std::string broken = state;
    // Whatever stood there, the new character differs from it and changes the sum: A becomes B,
    // anything else becomes A.
    broken[body] = broken[body] == 'A' ? 'B' : 'A';
    {
        vexa_test::LogCapture log;
        EXPECT_FALSE(b.text->readSetting(broken.data(), static_cast<int32_t>(broken.size()), AM_PresetText::kCompleteState));
        EXPECT_TRUE(log.has("Checksum mismatch"));
        EXPECT_TRUE(log.has("nothing loaded"));
    }
    expectSame(b, before, snapshot(b));
    EXPECT_TRUE(b.engine.notifications.empty());

    // A truncated state and an oversized section count are refused the same way.
    for (const std::string& bad : {state.substr(0, state.size() - 40),
                                   state.substr(0, state.find("$$$$") + 4) + "5000000\n" + state.substr(state.find('?', state.find("$$$$")))}) {
        vexa_test::LogCapture log;
        EXPECT_FALSE(b.read(bad, AM_PresetText::kCompleteState));
        EXPECT_TRUE(log.has("nothing loaded"));
        // The instrument is shared by all the refused reads and compared with the one snapshot
        // from before the first, so a change left by any of them would show.
        expectSame(b, before, snapshot(b));
    }
}

TEST(PresetReader, UnmentionedParametersReturnToDefaultsUnlessTheTextSaysNo) {
    struct Case { const char* directive; float oct; };
    for (const Case& c : {Case{"", 0.0f}, Case{"#defaults=yes\n", 0.0f}, Case{"#defaults=no\n", 1.0f}}) {
        Instrument inst;
        // Both values are moved off their defaults first, 0 for Oct and 50 for the filter's
        // parameter 0; otherwise a reset could not be told from a value left alone.
        inst.set(inst.osc1, kOct, 1);
        inst.set(inst.vcf, 0, 10);
        ASSERT_TRUE(inst.read(std::string(kHead) + c.directive + "#cm=OSC1\nTune=5\n", AM_PresetText::kPresetFile));
        EXPECT_EQ(inst.value(inst.osc1, kTune), 5.0f) << c.directive;
        EXPECT_EQ(inst.value(inst.osc1, kOct), c.oct) << c.directive;
        // Tells from the expected Oct which case is running: 0 means defaults were applied, so the
        // filter is back at 50, and 1 means it keeps its 10. The filter has no line in the text,
        // so modules that are not mentioned are covered too.
        EXPECT_EQ(inst.value(inst.vcf, 0), c.oct == 0 ? 50.0f : 10.0f) << c.directive;
    }
}

TEST(PresetReader, SourceNumbersAreTranslatedByName) {
    // This engine's sources: none, Env1, CtrlA, LFO 1. Src reaches 3, Wide 10.
    const std::string map = "#nm=4\n#ms=none\n#ms=ADSR1\n#ms=Breath\n#ms=LFO1\n";
    struct Case { std::string map; const char* key; int value; float expected; };
    // A number is looked up in the preset's own list and the name found there in this engine's
    // list. With none, CtrlA, Unknown, 1 means CtrlA, which is 2 here, while 2 has no counterpart
    // and gives 0. A number past the end of a two-name list moves up by the difference in length:
    // 5 becomes 7, which Wide can hold, but Src, reaching to 3, falls back to 0.
    const Case cases[] = {
        {map, "Src", 1, 1},        // ADSR1 -> Env1
        {map, "Src", 2, 2},        // Breath -> CtrlA
        {map, "Src", 3, 3},        // blanks do not count
        {"#nm=3\n#ms=none\n#ms=CtrlA\n#ms=Unknown\n", "Src", 1, 2},
        {"#nm=3\n#ms=none\n#ms=CtrlA\n#ms=Unknown\n", "Src", 2, 0},
        {"#nm=2\n#ms=none\n#ms=Env1\n", "Wide", 5, 7},  // moved up by 4 - 2
        {"#nm=2\n#ms=none\n#ms=Env1\n", "Src", 5, 0},   // beyond the selector's reach
        {"", "Src", 3, 3},         // without a source list numbers stay
    };
    for (const Case& c : cases) {
        Instrument inst;
        ASSERT_TRUE(inst.read(std::string(kHead) + c.map + "#cm=OSC1\n" + c.key + "=" + std::to_string(c.value) + "\n",
                              AM_PresetText::kPresetFile));
        EXPECT_EQ(inst.value(inst.osc1, std::string(c.key) == "Src" ? kSrc : kWide), c.expected) << c.map << c.key << c.value;
    }
}

TEST(PresetReader, LinesAreReadLikeTheWriterWritesThem) {
    Instrument inst;
    vexa_test::LogCapture log;
    // Each line strains one rule: a block comment hiding directives, blanks around the directive's
    // parts, blanks and a decimal comma inside a number, a value name, text where a number
    // belongs, no value, no equals sign and an unknown parameter.
    const std::string text = std::string(kHead) +
                             "/* a comment\n#cm=VCF1\nCut=1\n*/\n"
                             "# cm = OSC1 // the first oscillator\n"
                             " Tune = 1 2 , 5\n"
                             "Wave='Sine'\n"
                             "Oct=='x'\n"
                             "Hold=\n"
                             "nothing here\n"
                             "Unknown=4\n"
                             "#cm=OSC2\nWave='Organ'\nOct=x\n";
    // The read succeeds although several lines make no sense: a bad line is passed over and does
    // not refuse the text, unlike damaged binary data.
    ASSERT_TRUE(inst.read(text, AM_PresetText::kPresetFile));
    // Blanks inside the number are dropped and the comma counts as the decimal point: 1 2 , 5 is
    // read as 12.5.
    EXPECT_EQ(inst.value(inst.osc1, kTune), 12.5f);
    EXPECT_EQ(inst.value(inst.osc1, kWave), 3.0f);
    EXPECT_EQ(inst.value(inst.osc1, kHold), 5.0f) << "an empty value is no value";
    EXPECT_EQ(inst.value(inst.vcf, 0), 50.0f) << "commented-out lines have no effect";
    EXPECT_EQ(inst.value(inst.osc2, kWave), 0.0f) << "a name that is not a value name gives 0";
    EXPECT_TRUE(log.has("is no number for Oct"));
}

TEST(PresetReader, LockedAndInstanceParametersKeepTheirValuesInPresetsOnly) {
    const std::string text = std::string(kHead) + "#cm=OSC1\nHold=9\nInst=4\nTune=3\n#lock=OSC1:Tune\n";
    struct Case { int32_t mode; float hold, inst; bool tuneLocked; };
    // One text, read in both modes. As a preset it leaves the locked Hold at 7 and the instance
    // parameter at 2 and ignores the #lock line; as a complete state it writes 9 and 4 and locks
    // Tune.
    for (const Case& c : {Case{AM_PresetText::kPresetFile, 7, 2, false}, Case{AM_PresetText::kCompleteState, 9, 4, true}}) {
        Instrument inst;
        inst.set(inst.osc1, kHold, 7);
        inst.set(inst.osc1, kInst, 2);
        // The lock must be in place before the read, since it is the lock already set on the
        // instrument that protects Hold from the preset's value.
        inst.lock(inst.osc1, kHold);
        ASSERT_TRUE(inst.read(text, c.mode));
        EXPECT_EQ(inst.value(inst.osc1, kHold), c.hold) << c.mode;
        EXPECT_EQ(inst.value(inst.osc1, kInst), c.inst) << c.mode;
        EXPECT_EQ(inst.value(inst.osc1, kTune), 3.0f) << c.mode;
        EXPECT_EQ((inst.pm().paramInfo(inst.at(inst.osc1, kTune))->flags & AM_ParamFlag::kLocked) != 0, c.tuneLocked);
    }
    Instrument inst;
    vexa_test::LogCapture log;
    // Names a module that does not exist, and then something without a colon. The result of the
    // read is left open here; the point is that the unknown target is logged.
    inst.read(std::string(kHead) + "#cm=OSC1\n#lock=OSC9:Tune\n#lock=nonsense\n", AM_PresetText::kCompleteState);
    EXPECT_TRUE(log.has("#lock, no Param found : 'OSC9:Tune'"));
}

TEST(PresetReader, AModuleSectionLoadsIntoTheSelectedModuleOfItsKind) {
    Instrument a;
    a.set(a.osc1, kTune, 42);
    a.set(a.osc1, kWave, 1);
    // Has to come before the call of state(), which then gives the text read below as a module
    // section.
    a.setFixed(AM_ParaMan::kSelMod, static_cast<float>(a.osc1->getObjectIndex()));
    const std::string section = a.state();

    Instrument b;
    b.set(b.osc1, kTune, -5);
    b.set(b.vcf, 0, 10);
    b.setMeta(AM_ParaMan::kMetaA, "Keep me");
    // The target is the second oscillator although the section was written from the first. Both
    // are of one kind, so the values must land in the selected one: Tune becomes 42 there and
    // stays -5 in the first.
    b.setFixed(AM_ParaMan::kSelMod, static_cast<float>(b.osc2->getObjectIndex()));
    ASSERT_TRUE(b.text->readSetting(section.data(), static_cast<int32_t>(section.size()), AM_PresetText::kModuleSection));
    EXPECT_EQ(b.value(b.osc2, kTune), 42.0f);
    EXPECT_EQ(b.value(b.osc2, kWave), 1.0f);
    EXPECT_EQ(b.value(b.osc1, kTune), -5.0f);
    EXPECT_EQ(b.value(b.vcf, 0), 10.0f) << "a module section sets no defaults elsewhere";
    EXPECT_EQ(b.meta(AM_ParaMan::kMetaA), "Keep me");
}

TEST(PresetReader, ByteSwappedRecordsAreTurnedAroundUnlessTheyAreBytes) {
    std::vector<uint8_t> records;
    // A record is a 16-byte header, made of the tag, the payload size and two more words, followed
    // by the payload. This one is big-endian throughout, header and payload.
    records.insert(records.end(), {'A', 'M', 'b', 'c'});
    putBE(records, 40);  // the curve's whole size
    putBE(records, 0);
    putBE(records, 0);
    // Comes back as 04 03 02 01: the curve is made of 4-byte words, so each word is turned around
    // on its own and the order of the words stays.
    putBE(records, 0x01020304);
    putBE(records, 0xA0B0C0D0);
    // The two words above make 8 bytes; 32 zeros fill the payload up to the 40 announced in the
    // header.
    records.resize(records.size() + 32, 0);
    // The second record is little-endian, so both orders stand in one section and the order has to
    // be decided for each record by its tag.
    records.insert(records.end(), {'c', 'b', 'M', 'A'});
    putLE(records, 24);
    putLE(records, 0);
    putLE(records, 0);
    records.insert(records.end(), {'A', 'b', 'c', 0});
    records.resize(records.size() + 20, 0);
    // Big-endian machines write the tag backwards; a text payload is bytes and stays as it is.
    std::vector<uint8_t> swapped(records.begin(), records.begin() + 56);
    // The copy above ends after 56 bytes, which is the curve record with its 16-byte header and 40
    // bytes of payload. The name follows again, now with a big-endian header.
    swapped.insert(swapped.end(), {'A', 'M', 'b', 'c'});
    putBE(swapped, 24);
    putBE(swapped, 0);
    putBE(swapped, 0);
    // In plain reading order despite the big-endian tag. Turned around like the curve's words it
    // would begin with the zero, and the name would read as empty.
    swapped.insert(swapped.end(), {'A', 'b', 'c', 0});
    swapped.resize(swapped.size() + 20, 0);

    for (const auto& data : {records, swapped}) {
        Instrument inst;
        // The numbers after Curve and Name are the positions of their records in the section,
        // counted from 0.
        ASSERT_TRUE(inst.read(withSection(std::string(kHead) + "#cm=OSC1\nCurve=0\nName=1\n", data), AM_PresetText::kPresetFile));
        const std::vector<uint8_t> curve = inst.bytes(inst.osc1, kCurve);
        EXPECT_EQ(std::vector<uint8_t>(curve.begin(), curve.begin() + 8),
                  (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0}));
        EXPECT_STREQ(inst.osc1->textCell(kName), "Abc");
    }
}

// The writer writes one record of the parameter's size for every block line: a text whose records
// do not match its lines is damaged and loads nothing.
TEST(PresetReader, DamagedRecordsRefuseTheWholeText) {
    // The size in the header and the length of the payload are separate arguments, so that a
    // record can lie: 4000 with a payload of 40 announces far more than the section holds.
    auto record = [](const char* tag, uint32_t size, size_t payload) {
        std::vector<uint8_t> r(tag, tag + 4);
        putLE(r, size);
        putLE(r, 0);
        putLE(r, 0);
        r.resize(r.size() + payload, 0x11);
        return r;
    };
    // Takes its first argument by value, so the well-formed curve and name below stay unchanged
    // while several cases join them to other records.
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<uint8_t> curve = record("cbMA", 40, 40), name = record("cbMA", 24, 24);
    const std::string lines = std::string(kHead) + "#cm=OSC1\nTune=9\nCurve=0\nName=1\n";
    struct Case { const char* what; std::string text; const char* logged; };
    // The number in a chunk message is the position of the record where the walk stops. Three
    // bytes after two good records are reported as chunk #2: they are too short for a header, and
    // as they are not zero they do not pass for padding.
    for (const Case& c : {Case{"a size beyond the data", withSection(lines, join(record("cbMA", 4000, 40), name)), "FOUND INVALID BINARY CHUNK #0"},
                          Case{"a bad tag", withSection(lines, join(curve, record("cbXA", 24, 24))), "FOUND INVALID BINARY CHUNK #1"},
                          Case{"a short text block", withSection(lines, join(curve, record("cbMA", 4, 4))), "holds 4 bytes where the parameter holds 24"},
                          Case{"a short record", withSection(lines, join(record("cbMA", 8, 8), join(name, record("cbMA", 28, 28)))), "holds 8 bytes where the parameter holds 40"},
                          Case{"bytes after the last record", withSection(lines, join(join(curve, name), {1, 2, 3})), "FOUND INVALID BINARY CHUNK #2"},
                          Case{"a missing record", withSection(lines, curve), "the binary block 1 of OSC1:Name is missing"},
                          Case{"no binary data at all", lines, "the binary block 0 of OSC1:Curve is missing"}}) {
        Instrument inst;
        // The text says Tune=9 ahead of the faulty blocks. A reader that applied lines while still
        // reading would leave 9 behind, and the comparison with the snapshot would find it.
        inst.set(inst.osc1, kTune, 2.0f);
        inst.engine.notifications.clear();
        const Snapshot before = snapshot(inst);
        vexa_test::LogCapture log;
        EXPECT_FALSE(inst.read(c.text, AM_PresetText::kPresetFile)) << c.what;
        EXPECT_TRUE(log.has(c.logged)) << c.what;
        EXPECT_TRUE(log.has("nothing loaded")) << c.what;
        expectSame(inst, before, snapshot(inst));
        EXPECT_TRUE(inst.engine.notifications.empty()) << c.what;
    }
}

TEST(PresetReader, ShortTextsHaveNoBinarySection) {
    Instrument inst;
    // 28 characters in all. Were the section decoded, the read would fail: the characters from the
    // question mark to the equals sign add up to 63 + 97 + 98 = 258, not 0.
    const std::string text = "#cm=OSC1\nTune=3\n$$$$16\n?ab=0";  // under 51 characters
    ASSERT_LT(text.size(), 51u);
    ASSERT_TRUE(inst.read(text, AM_PresetText::kPresetFile));
    EXPECT_EQ(inst.value(inst.osc1, kTune), 3.0f);
}

TEST(PresetReader, ForeignPresetsGoThroughTheirAdapterOrLoadWhatMatches) {
    {
        Instrument inst;
        AdapterDouble adapter;
        // Registered under the name that the text gives in its #AM line, which is the key of the
        // lookup.
        inst.hooks.adapters["Fennic"] = &adapter;
        inst.set(inst.osc1, kOct, 1);
        vexa_test::LogCapture log;
        // This instrument has no parameter called Pitch. The 33 reaches Tune through the adapter,
        // and Oct keeps its 1 because the adapter turns the defaults off.
        ASSERT_TRUE(inst.read("#AM=Fennic\n#Vers=20500\n#cm=OSC1\nPitch=33\n", AM_PresetText::kPresetFile));
        EXPECT_TRUE(log.has("seeking for a PresetAdapter for 'Fennic'"));
        EXPECT_TRUE(log.has("FOUND IT"));
        EXPECT_EQ(inst.value(inst.osc1, kTune), 33.0f);
        EXPECT_EQ(inst.value(inst.osc1, kOct), 1.0f) << "the adapter said no defaults";
        EXPECT_EQ(adapter.calls, (std::vector<std::string>{"begin", "finish"}));
        // The digits after #Vers are read as hexadecimal.
        EXPECT_EQ(adapter.version, 0x20500);
    }
    Instrument inst;
    inst.set(inst.osc1, kOct, 1);
    // No adapter is registered for this name. Tune matches and loads, Pitch and the module LFO3
    // are passed over without refusing the text, and Oct, not being mentioned, goes back to its
    // default.
    ASSERT_TRUE(inst.read("#AM=Other\n#cm=OSC1\nTune=4\nPitch=9\n#cm=LFO3\nRate=2\n", AM_PresetText::kPresetFile));
    EXPECT_EQ(inst.hooks.asked, std::vector<std::string>{"Other"});
    EXPECT_EQ(inst.value(inst.osc1, kTune), 4.0f);
    EXPECT_EQ(inst.value(inst.osc1, kOct), 0.0f);
}

TEST(PresetReader, OlderMetadataIsConvertedFromWindows1252) {
    Instrument inst;
    ASSERT_TRUE(inst.read("/*@meta\n\nAuthor:\n'Ren\xe9 \x80'\n\nCategories:\n'Caf\xe9'\n\n*/\n\n#AM=VexaKT\n#cm=OSC1\n",
                          AM_PresetText::kPresetFile));
    // The single byte E9 becomes C3 A9, and 80, the euro sign in Windows-1252, becomes the three
    // bytes E2 82 AC.
    EXPECT_EQ(inst.meta(AM_ParaMan::kMetaA), "Ren\xc3\xa9 \xe2\x82\xac");
    // The category keeps its byte E9 as it was read: unlike the author, this field is not
    // converted.
    EXPECT_EQ(inst.meta(AM_ParaMan::kMetaCat), "Caf\xe9");
}

TEST(PresetReader, OptionLinesCountOnlyForTheProductsOwnTexts) {
    const std::string text = std::string(kHead) + "#cm=OSC1\n!EDITOR=YES\n!SMOOTH_MIDI_CTRLS=SMOOTH\n";
    Instrument inst;
    ASSERT_TRUE(inst.read(text, AM_PresetText::kPresetFile));
    // The first read accepts the text but passes no option on, because option lines are off until
    // they are enabled.
    EXPECT_TRUE(inst.hooks.options.empty());
    inst.text->enableOptionLines(true);
    ASSERT_TRUE(inst.read(text, AM_PresetText::kPresetFile));
    // The map goes from option number to value: the EDITOR line arrives as option 0 with value 1,
    // the other as option 4 with value 2.
    EXPECT_EQ(inst.hooks.options, (std::map<int32_t, int32_t>{{0, 1}, {4, 2}}));
}

TEST(PresetReader, HostileCountsAreRefusedLineByLine) {
    Instrument inst;
    vexa_test::LogCapture log;
    // The two unusable counts are skipped and the third, 2, is the one that holds. Its two names
    // fill the list, so the 50 further names added below lie beyond it.
    std::string text = std::string(kHead) + "#nm=999999999\n#nm=-3\n#nm=2\n#ms=none\n#ms=Env1\n";
    for (int i = 0; i < 50; ++i)
        text += "#ms=CtrlA\n";
    text += "#nv=100000\n#mv=Env1\n#cm=OSC1\nSrc=1\n";
    EXPECT_TRUE(inst.read(text, AM_PresetText::kPresetFile));
    EXPECT_TRUE(log.has("#nm=999999999 is no usable count"));
    EXPECT_TRUE(log.has("beyond the #nm count"));
    EXPECT_EQ(inst.value(inst.osc1, kSrc), 1.0f);
    // A wrong count costs just its own line, but a block line without its record refuses the whole
    // text.
    EXPECT_FALSE(inst.read(text + "Curve=99999\n", AM_PresetText::kPresetFile)) << "a block ordinal beyond every record";
    for (const char* bad : {"", "\0"}) {
        EXPECT_FALSE(inst.text->readSetting(bad, 0, AM_PresetText::kPresetFile));
    }
    EXPECT_FALSE(inst.text->readSetting(nullptr, 10, AM_PresetText::kPresetFile));
    // The size of 9 includes the terminating zero. The mode 7 is none of the known ones, and that
    // alone is enough for a refusal.
    EXPECT_FALSE(inst.text->readSetting("#cm=OSC1", 9, 7));
}

TEST(PresetReader, TheLoadIsBracketedAndAnnouncesItsVersion) {
    Instrument inst;
    // Drops whatever the root received while the instrument was being built, since the list of
    // messages is compared as a whole.
    inst.engine.root()->messages.clear();
    ASSERT_TRUE(inst.read("#AM=VexaKT\n#Vers=20500\n#cm=PCore\nRev=12102\n", AM_PresetText::kPresetFile));
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (const auto& m : inst.engine.root()->messages)
        seen.push_back({m.message, m.argument});
    // Message 89 opens the load with 0 and closes it with the revision from the Rev line; 98
    // stands between them with the version. The version is read as hexadecimal, the revision as
    // decimal.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{89, 0}, {98, 0x20500}, {89, 12102}}));
    EXPECT_EQ(inst.pm().getPatchVersion(), 0x20500);
    EXPECT_EQ(inst.text->getLoadedRevision(), 12102);
}

// Embedded code reaches the script engine through its host; this one understands "Tune=<n>".
class ScriptDouble : public AM_PresetScriptHost {
public:
    explicit ScriptDouble(Instrument& inst) : inst_(inst) {}
    // Receives the text from just behind the opening mark to the end of the preset, so it must
    // find the end of its block itself. It returns how many characters it used up, which is where
    // the reader goes on, and moves the line counter along.
    size_t compileAndRun(std::string_view code, int32_t& line, int32_t currentModule) override {
        const size_t end = code.find("?>");
        const std::string body(code.substr(0, end));
        codes.push_back(body);
        modules.push_back(currentModule);
        // Without this the reader would number all lines after a block too low, by the line breaks
        // inside it.
        line += static_cast<int32_t>(std::count(body.begin(), body.end(), '\n'));
        float v = 0;
        // The view has no terminating zero, so the scan runs on the copied body. Code of any other
        // form is recorded but changes nothing.
        if (std::sscanf(body.c_str(), " Tune = %f", &v) == 1)
            inst_.set(inst_.osc1, kTune, v);
        // The closing mark counts as used: for the 11 characters of the block in the test below it
        // returns 13. Without a closing mark the whole rest is used up.
        return end == std::string_view::npos ? code.size() : end + 2;
    }
    void release() override { ++releases; }
    std::vector<std::string> codes;
    std::vector<int32_t> modules;
    int releases = 0;

private:
    Instrument& inst_;
};

TEST(PresetReader, EmbeddedCodeRunsWhereItStands) {
    Instrument inst;
    ScriptDouble script(inst);
    inst.text->setScriptHost(&script);
    const std::string text = std::string(kHead) + "#cm=OSC1\nTune=1\n<? Tune = 42\n?>\nOct=1\n<tag>\n";
    vexa_test::LogCapture log;
    ASSERT_TRUE(inst.read(text, AM_PresetText::kPresetFile));
    EXPECT_EQ(script.codes, std::vector<std::string>{" Tune = 42\n"});
    EXPECT_EQ(script.modules, std::vector<int32_t>{inst.osc1->getObjectIndex()});
    // The block stands after Tune=1 and overwrites it, which shows that code runs in its place
    // among the lines and not before or after them all.
    EXPECT_EQ(inst.value(inst.osc1, kTune), 42.0f);
    EXPECT_EQ(inst.value(inst.osc1, kOct), 1.0f);
    // The host is released once for a read, not once for each call.
    EXPECT_EQ(script.releases, 1);
    EXPECT_TRUE(log.has("start Compile in line 5"));

    Instrument plain;  // no script engine: the code is skipped
    ASSERT_TRUE(plain.read(text, AM_PresetText::kPresetFile));
    EXPECT_EQ(plain.value(plain.osc1, kTune), 1.0f);
    EXPECT_EQ(plain.value(plain.osc1, kOct), 1.0f);
}

TEST(PresetReader, PresetCodeSetsParametersThroughTheScriptEngine) {
    Instrument inst;
    AM_PresetScriptEngine engine(inst.pm(), inst.engine);
    inst.text->setScriptHost(&engine);
    // Set before the read, so that the script's Hold = 1 meets a locked parameter.
    inst.lock(inst.osc1, kHold);
    const std::string text = std::string(kHead) +
                             "#cm=OSC1\nTune=1\n<?\nfloat t = 40 + 2;\nOscillator1.Tune = t;\nOscillator1.Hold = 1;\n?>\n"
                             "Oct=1\n<? Oscillator1.Oct = Oscillator1.Tune / 21; ?>\n";
    vexa_test::LogCapture log;
    ASSERT_TRUE(inst.read(text, AM_PresetText::kPresetFile));
    EXPECT_EQ(inst.value(inst.osc1, kTune), 42.0f);
    // 42 / 21 = 2 replaces the 1 from the line before. The result also needs the Tune set by the
    // first block, so the blocks have to see each other's effects.
    EXPECT_EQ(inst.value(inst.osc1, kOct), 2.0f) << "the second block runs after the line before it";
    EXPECT_EQ(inst.value(inst.osc1, kHold), 5.0f) << "scripts cannot change a locked parameter";
    EXPECT_TRUE(log.has("start Compile in line 5"));
    EXPECT_TRUE(log.has("start Compile in line 11"));
}

// All blocks of one read share one budget: once a block spends it, the later blocks are skipped
// with one log line, the preset's lines still load, and the next read has a budget of its own.
TEST(PresetReader, ScriptBlocksOfOneReadShareOneBudget) {
    Instrument inst;
    AM_PresetScriptEngine engine(inst.pm(), inst.engine);
    inst.text->setScriptHost(&engine);
    // An endless loop with work enough in each round to take a few milliseconds before the
    // machine's own limit of chains stops it.
    const std::string spend =
        "<? float c = 0; for (;;) { c = c + sin(c) * 0.5 + cos(c) * 0.25 + sqrt(c + 1) - tanh(c) + abs(c) * 0.001; } ?>\n";
    // The small first block runs in every case. If the first endless loop spends the budget, the
    // Hold block and the second loop are the two that are skipped, while the plain Oct line after
    // them still loads.
    const std::string text = std::string(kHead) + "#cm=OSC1\n<? Oscillator1.Tune = 3; ?>\n" + spend +
                             "<? Oscillator1.Hold = 9; ?>\n" + spend + "Oct=1\n";
    struct Case { const char* what; int64_t instructions; std::chrono::nanoseconds time; bool spent; };
    // Each of the first two cases makes one limit tight and leaves the other wide, so that both
    // are tested apart. In the third the loops are ended by the machine's own limit, which does
    // not count as a spent budget, and the Hold block runs.
    const Case cases[] = {
        {"instructions", 300000, std::chrono::seconds(10), true},
        {"time", 1'000'000'000'000, std::chrono::milliseconds(2), true},
        {"enough for all", 1'000'000'000'000, std::chrono::seconds(100), false},
    };
    for (const Case& c : cases) {
        inst.set(inst.osc1, kHold, 5.0f);
        engine.setBudget(c.instructions, c.time);
        vexa_test::LogCapture log;
        ASSERT_TRUE(inst.read(text, AM_PresetText::kPresetFile)) << c.what;
        EXPECT_EQ(inst.value(inst.osc1, kTune), 3.0f) << c.what;
        EXPECT_EQ(inst.value(inst.osc1, kOct), 1.0f) << c.what << ": the lines after the skipped blocks load";
        EXPECT_EQ(engine.budgetSpent(), c.spent) << c.what;
        EXPECT_EQ(inst.value(inst.osc1, kHold), c.spent ? 5.0f : 9.0f) << c.what;
        // One engine serves all three cases, so these numbers must describe the latest read: 2
        // again in the second case, not 4, and 0 in the third.
        EXPECT_EQ(engine.skippedBlocks(), c.spent ? 2 : 0) << c.what;
        EXPECT_EQ(log.occurrences("the script budget of this preset is spent"), c.spent ? 1 : 0) << c.what;
    }
}

TEST(PresetReader, RawRecordsAfterTheTextServeAsItsBinaryData) {
    std::string text = std::string(kHead) + "#cm=OSC1\nCurve=0\n";
    // The zero ends the text, and more zeros bring the records to a 4-byte boundary: the lines
    // have 40 characters, the first zero makes 41, and the records begin at 44.
    text.push_back('\0');
    while (text.size() % 4 != 0)
        text.push_back('\0');
    std::vector<uint8_t> record = {'c', 'b', 'M', 'A'};
    putLE(record, 40);
    putLE(record, 0);
    putLE(record, 0);
    putLE(record, 0x04030201);
    record.resize(record.size() + 36, 0);
    text.append(record.begin(), record.end());
    text.append(8, '\0');  // zero padding after the records is no record
    Instrument inst;
    // Passes the size explicitly, as the data goes on behind the zero that ends the text.
    ASSERT_TRUE(inst.text->readSetting(text.data(), static_cast<int32_t>(text.size()), AM_PresetText::kCompleteState));
    const std::vector<uint8_t> curve = inst.bytes(inst.osc1, kCurve);
    EXPECT_EQ(std::vector<uint8_t>(curve.begin(), curve.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(PresetReader, UnmentionedBlocksAreResetByTheirModuleOrEmptied) {
    Instrument inst;
    const char name[] = "Lead";
    inst.setBytes(inst.osc1, kName, std::vector<uint8_t>(name, name + sizeof(name)));
    // Makes the second oscillator handle the reset of its complex parameters itself, while the
    // first leaves it to the reader.
    inst.osc2->resetsComplex = true;
    vexa_test::LogCapture log;
    ASSERT_TRUE(inst.read(std::string(kHead) + "#cm=OSC1\nTune=2\n", AM_PresetText::kPresetFile));
    EXPECT_STREQ(inst.osc1->textCell(kName), "");
    EXPECT_TRUE(log.has("couldn't set OSC1:Curve to default value"));
    // The module is asked once for each of its complex parameters, in the order of their indices.
    EXPECT_EQ(inst.osc2->commands, (std::vector<std::string>{std::to_string(kCurve), std::to_string(kName)}));
}

// Texts that carry no preset at all, however they start, are refused before anything changes;
// a UTF-8 byte-order mark is no part of the text.
TEST(PresetReader, TextsWithoutAModuleSectionAreRefused) {
    Instrument a;
    giveValues(a);
    const std::string state = a.state("#pgm=Whole");
    // The text ends at the first zero, so what remains is its first line, and that names no
    // module.
    std::string nulAfterEveryLine;
    for (char c : state)
        nulAfterEveryLine += c == '\n' ? std::string("\n\0", 2) : std::string(1, c);
    std::string random(5000, '\0');
    // A fixed start value gives the same bytes in every run. The unsigned multiplication may wrap,
    // and the top byte of each new value is used.
    uint32_t seed = 12345;
    for (char& c : random)
        c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    struct Case { const char* what; std::string text; const char* logged; };
    for (const Case& c : {Case{"product line alone", "#AM=Vex", "no module section"},
                          Case{"program line alone", "#pgm=", "no module section"},
                          Case{"a NUL after every line", nulAfterEveryLine, "nothing loaded"},
                          Case{"random bytes", random, "nothing loaded"},
                          Case{"UTF-16", std::string("\xFF\xFE#\0c\0m\0=\0O\0", 12), "UTF-16"},
                          Case{"cut at 5 %", state.substr(0, state.size() / 20), "nothing loaded"},
                          Case{"cut at 30 %", state.substr(0, state.size() * 3 / 10), "nothing loaded"},
                          Case{"cut at 90 %", state.substr(0, state.size() * 9 / 10), "nothing loaded"}}) {
        Instrument b;
        b.set(b.osc1, kTune, 1.0f);
        b.engine.notifications.clear();
        const Snapshot before = snapshot(b);
        vexa_test::LogCapture log;
        EXPECT_FALSE(b.read(c.text, AM_PresetText::kCompleteState)) << c.what;
        EXPECT_TRUE(log.has(c.logged)) << c.what;
        expectSame(b, before, snapshot(b));
        EXPECT_TRUE(b.engine.notifications.empty()) << c.what;
    }
    Instrument b;
    // The three bytes in front are skipped, so the directive counts as the beginning of its line
    // and the module is found.
    ASSERT_TRUE(b.read("\xEF\xBB\xBF#cm=OSC1\nTune=4\n", AM_PresetText::kPresetFile));
    EXPECT_EQ(b.value(b.osc1, kTune), 4.0f);
}

// Numbers from outside stop at their parameter's range; however many lines are wrong, one read
// writes a few log lines and then says how many it kept back.
TEST(PresetReader, OutsideValuesAreBroughtIntoRangeWithFewLogLines) {
    Instrument inst;
    // 4294967297 is 2^32 + 1, so cutting it to 32 bits would give a harmless-looking 1, and its
    // negative -1. The expected 2 and -2 show that the number is limited and does not wrap.
    std::string text = std::string(kHead) + "#cm=OSC1\nOct=4294967297\nTune=99999\nHold=-5\n#cm=OSC2\nOct=-4294967297\n";
    for (int i = 0; i < 500; ++i)
        text += "Tune=" + std::to_string(200 + i) + "\n";
    vexa_test::LogCapture log;
    ASSERT_TRUE(inst.read(text, AM_PresetText::kPresetFile));
    EXPECT_EQ(inst.value(inst.osc1, kOct), 2.0f);
    EXPECT_EQ(inst.value(inst.osc1, kTune), 100.0f);
    EXPECT_EQ(inst.value(inst.osc1, kHold), 0.0f);
    EXPECT_EQ(inst.value(inst.osc2, kOct), -2.0f);
    EXPECT_EQ(inst.value(inst.osc2, kTune), 100.0f);
    // 504 lines of this text are out of range, yet the message may appear at most 12 times.
    EXPECT_LE(log.occurrences("is outside"), 12);
    EXPECT_TRUE(log.has("further messages suppressed"));
    EXPECT_LT(log.lines().size(), 40u);
}

// An older text's Windows-1252 metadata longer than its field is cut at a character boundary.
TEST(PresetReader, LongOlderMetadataIsCutToItsField) {
    Instrument inst;
    std::string author;
    for (int i = 0; i < 100000; ++i)
        author += i % 3 == 0 ? '\x80' : 'a';  // the euro sign takes three bytes in UTF-8
    ASSERT_TRUE(inst.read("/*@meta\n\nAuthor:\n'" + author + "'\n\n*/\n\n#cm=OSC1\nTune=5\n", AM_PresetText::kPresetFile));
    // Every group of one euro sign and two letters takes 3 + 1 + 1 = 5 bytes. After 25 groups the
    // length is 125, and the next euro sign would bring it to 128.
    const std::string cut = inst.meta(AM_ParaMan::kMetaA);
    EXPECT_EQ(cut.size(), 125u) << "25 times a euro sign and two letters (5 bytes); one more euro sign would not fit 127";
    // The literal is split because a hexadecimal escape takes in every following hex digit, and
    // the letter a is one.
    EXPECT_EQ(cut.substr(0, 5), "\xe2\x82\xac" "aa");
    // The cut concerns the field alone: the reader still finds the end of the long quoted text and
    // loads the lines after it.
    EXPECT_EQ(inst.value(inst.osc1, kTune), 5.0f);
}
