// The VST 2.4 effect as a host sees it: the entry, the effect record, names and abilities,
// parameters (published and internal addressing, stepped values, texts and labels), programs
// and state chunks. Everything goes through the built library's VSTPluginMain; an engine of the
// product made in the test itself only tells which parameters to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "VST2TestHost.h"
#include "engine/objects/ParamInfo.h"
#include "instrument/VexaKT.h"

using vst2_test::TestHost;
namespace op = AM_VST2;

namespace {

// Splits the two ways of addressing a parameter: a small index is a position in the published
// list, while 10000 + n names the engine's own parameter n, so internal parameter 7 is asked for
// as 10007.
constexpr int32_t kInternal = 10000;

// The product's parameter list as the engine keeps it, to choose test subjects from.
struct Reference {
    struct Entry {
        // published stays -1 for a parameter the published list does not hold, which is how the
        // tests pick out a hidden one.
        int32_t internal = -1, published = -1;
        uint32_t kind = 0, flags = 0;
        float minValue = 0, maxValue = 0;
        std::string unit;
    };
    std::vector<Entry> entries;  // by internal index
    int32_t publishedCount = 0;

    // Fills the list in two passes. The first adds each internal parameter in index order, so
    // entries[i].internal equals i; the second uses ParamID as a subscript and therefore needs the
    // first to be complete. Everything is copied out, the unit text as its own string, because the
    // engine is a local and ends with this constructor.
    Reference() {
        VexaKT engine;
        engine.setTimerThreadEnabled(false);
        engine.engage();
        publishedCount = engine.getNumParameters(true);
        for (int32_t i = 0; i < engine.getNumParameters(false); ++i) {
            const ParamInfo* p = engine.getParamInfo(i, false);
            Entry e;
            e.internal = i;
            e.kind = p->kind();
            e.flags = p->flags;
            e.minValue = p->minValue;
            e.maxValue = p->maxValue;
            e.unit = std::string(p->unitText());
            entries.push_back(e);
        }
        // Walks the published list to note each position in the matching internal entry: if
        // published position 3 has ParamID 12, entries[12].published becomes 3.
        for (int32_t p = 0; p < publishedCount; ++p)
            entries[static_cast<size_t>(engine.getParamInfo(p, true)->ParamID)].published = p;
        engine.beforeDelete();
    }
    // The engine is built once, at the first call, and the tests share the result. The entries do
    // not change after that, so pointers that find() returns stay usable in any test body.
    static const Reference& get() {
        static const Reference reference;
        return reference;
    }
    // Gives the first match in internal index order, or null when nothing matches, so a caller
    // must check the result before reading through it. The pointer leads into entries and is not
    // the caller's to delete.
    template <typename Predicate>
    const Entry* find(Predicate predicate) const {
        for (const Entry& e : entries)
            if (predicate(e))
                return &e;
        return nullptr;
    }
};

// The effect writes the address of its chunk into data and returns the length in bytes. The bytes
// are copied with that length, so zero bytes inside would survive and the result does not depend
// on the effect's buffer. Index 1 asks for the program chunk, 0 for the bank; a refusal comes back
// as an empty string.
std::string chunkText(AEffect* e, bool program) {
    void* data = nullptr;
    const intptr_t size = TestHost::dispatch(e, op::kGetChunk, program ? 1 : 0, 0, &data);
    return size > 0 && data != nullptr ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                                       : std::string();
}

// The text is taken by value so that data() gives a writable pointer for the dispatcher's void*.
// The length passed leaves out the terminating zero. The answer goes back unchanged: the tests
// expect 1 for a chunk that was taken and 0 for one that was refused.
intptr_t loadChunk(AEffect* e, std::string text, bool program = false) {
    return TestHost::dispatch(e, op::kSetChunk, program ? 1 : 0, static_cast<intptr_t>(text.size()), text.data());
}

}  // namespace

TEST(VST2Entry, RefusesAHostThatGivesNoVersion) {
    TestHost host;
    ASSERT_TRUE(host.loaded()) << ::dlerror();
    // Has to be set before open(), since the question about the version comes while the effect is
    // being made. The count below holds the entry to asking once and not trying again.
    host.version = 0;
    EXPECT_EQ(host.open(), nullptr);
    EXPECT_EQ(host.count(op::audioMasterVersion), 1);
}

TEST(VST2Entry, BothExportedNamesMakeTheProductsInstrument) {
    TestHost host;
    ASSERT_TRUE(host.loaded()) << ::dlerror();
    // Both names must lead to the same address, yet the loop still makes an effect through each,
    // so that the whole creation is checked by either name.
    EXPECT_EQ(reinterpret_cast<void*>(host.library().entry("main")),
              reinterpret_cast<void*>(host.library().entry("VSTPluginMain")));

    for (const char* entry : {"VSTPluginMain", "main"}) {
        SCOPED_TRACE(entry);
        AEffect* e = host.open(entry);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->magic, 0x56737450);  // 'VstP'
        EXPECT_EQ(e->uniqueID, AM_fourCC("VeKT"));
        EXPECT_EQ(e->flags, 0x131) << "editor, replacing, program chunks, synth; sound in stop";
        EXPECT_EQ(e->numPrograms, 1);
        // Compared with the engine's own count, not a written number, so a newly published
        // parameter needs no edit here.
        EXPECT_EQ(e->numParams, Reference::get().publishedCount);
        EXPECT_EQ(e->numInputs, 0);
        EXPECT_EQ(e->numOutputs, 2);
        EXPECT_EQ(e->initialDelay, 16) << "the 16-frame FIFO";
        EXPECT_NE(e->processReplacing, nullptr);

        EXPECT_EQ(TestHost::dispatch(e, op::kGetVstVersion), 2400);
        EXPECT_EQ(TestHost::dispatch(e, op::kGetPlugCategory), op::kPlugCategSynth);
        EXPECT_EQ(TestHost::text(e, op::kGetEffectName), "VexaKT 1.1.1");
        EXPECT_EQ(TestHost::text(e, op::kGetVendorString), "Ovra");
        EXPECT_EQ(TestHost::text(e, op::kGetProductString), "VexaKT");
        EXPECT_EQ(TestHost::dispatch(e, op::kGetVendorVersion), 0x010101);
        EXPECT_EQ(TestHost::dispatch(e, op::kVendorSpecific), 0);
        EXPECT_EQ(TestHost::dispatch(e, op::kGetTailSize), 0);
        EXPECT_EQ(TestHost::dispatch(e, op::kCanBeAutomated, 0), 1);
        // Without a parent window the editor opens without a display.
        EXPECT_EQ(TestHost::dispatch(e, op::kEditOpen), 1);
        TestHost::dispatch(e, op::kEditClose);
        // Closed inside the loop, so that the second name starts with an effect of its own.
        host.close(e);
    }
}

TEST(VST2Entry, AnswersItsAbilitiesExactly) {
    TestHost host;
    AEffect* e = host.open();
    ASSERT_NE(e, nullptr);
    struct Case {
        const char* text;
        intptr_t answer;
    };
    // Near misses show that the whole text counts: "receiveVstEvents" is answered with 1,
    // "receiveVstEvent" without its last letter with 0.
    const Case cases[] = {{"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"receiveVstTimeInfo", 1},
                          {"2in2out", 1},          {"plugAsChannelInsert", 1}, {"plugAsSend", 1},
                          {"sendVstEvents", 0},    {"receiveVstEvent", 0},     {"", 0},
                          {"bypass", 0},           {"offline", 0},             {"NKSCallbacks", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(TestHost::dispatch(e, op::kCanDo, 0, 0, const_cast<char*>(c.text)), c.answer) << c.text;
    // A missing text gets the same 0 as an unknown ability and must not be read.
    EXPECT_EQ(TestHost::dispatch(e, op::kCanDo, 0, 0, nullptr), 0);
}

TEST(VST2Entry, ResumeAsksForMidiAndThePins) {
    TestHost host;
    AEffect* e = host.start();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(host.count(op::audioMasterWantMidi), 1);

    VstPinProperties pin{};
    // Pins are counted from 0 while the labels count from 1, so index 1 is the second output and
    // its label ends in 2. Index 2 is already past the two outputs and is answered with 0.
    ASSERT_EQ(TestHost::dispatch(e, op::kGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "VexaKT 1.1.1-Out2");
    EXPECT_STREQ(pin.shortLabel, "VexaKT2");
    EXPECT_EQ(pin.flags, op::kVstPinIsActive | op::kVstPinIsStereo);
    EXPECT_EQ(TestHost::dispatch(e, op::kGetOutputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(TestHost::dispatch(e, op::kGetInputProperties, 0, 0, &pin), 0) << "an instrument has no inputs";

    VstSpeakerArrangement* in = nullptr;
    VstSpeakerArrangement* out = nullptr;
    // The two arrangements travel in different arguments: the address of the input pointer goes as
    // the integer value, that of the output pointer as ptr. The effect fills in both pointers, and
    // a null input afterwards means it has none.
    ASSERT_EQ(TestHost::dispatch(e, op::kGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
    EXPECT_EQ(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->type, op::kSpeakerArrStereo);
    EXPECT_EQ(out->numChannels, 2);

    // A host that offers a stereo input to the instrument is refused and keeps stereo out.
    VstSpeakerArrangement offeredIn{}, offeredOut{};
    offeredIn.type = offeredOut.type = op::kSpeakerArrStereo;
    offeredIn.numChannels = offeredOut.numChannels = 2;
    EXPECT_EQ(TestHost::dispatch(e, op::kSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&offeredIn),
                                 &offeredOut),
              0);
    // Asked again because the answer 0 alone would not show whether the refused offer had been
    // stored all the same.
    ASSERT_EQ(TestHost::dispatch(e, op::kGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->numChannels, 2);
    EXPECT_EQ(TestHost::dispatch(e, op::kSetSpeakerArrangement, 0, 0, &offeredOut), 0) << "no input arrangement";
    // Channel counts a block cannot hold are refused and leave the plug-in's own arrangement.
    for (int32_t channels : {-3, 100000}) {
        // The input is set to no channels here, so that the stereo input refused above is out of
        // the way and the output count is what gets tested.
        offeredIn.numChannels = 0;
        offeredOut.numChannels = channels;
        EXPECT_EQ(TestHost::dispatch(e, op::kSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&offeredIn),
                                     &offeredOut),
                  0);
        ASSERT_EQ(TestHost::dispatch(e, op::kGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->numChannels, 2) << channels;
    }
}

// ---- parameters ----

TEST(VST2Parameters, PublishedAndInternalIndicesAddressTheSameParameter) {
    const Reference& ref = Reference::get();
    // The two indices must differ, or an effect that mixed up the two address spaces would still
    // pass. A continuous kind is needed because a stepped one could round 0.25 and 0.75 to other
    // values, and an empty range could not hold them apart.
    const Reference::Entry* published = ref.find([](const Reference::Entry& e) {
        return e.published >= 0 && e.published != e.internal && e.kind == AM_ParamType::kContinuous &&
               e.maxValue > e.minValue;
    });
    const Reference::Entry* hidden = ref.find([](const Reference::Entry& e) {
        return e.published < 0 && e.kind == AM_ParamType::kContinuous && e.maxValue > e.minValue;
    });
    // Without both subjects the test would prove nothing, so it stops here before either pointer
    // is read.
    ASSERT_TRUE(published != nullptr && hidden != nullptr);

    TestHost host;
    AEffect* e = host.start();
    ASSERT_NE(e, nullptr);
    const int32_t viaInternal = kInternal + published->internal;
    EXPECT_EQ(TestHost::text(e, op::kGetParamName, viaInternal), TestHost::text(e, op::kGetParamName, published->published));
    EXPECT_EQ(TestHost::text(e, op::kGetParamLabel, viaInternal), TestHost::text(e, op::kGetParamLabel, published->published));

    // Written by one address and read by the other, then the other way round with a different
    // value, so that a separate copy behind either address would show.
    e->setParameter(e, viaInternal, 0.25f);
    EXPECT_NEAR(e->getParameter(e, published->published), 0.25f, 1e-5f);
    EXPECT_EQ(TestHost::text(e, op::kGetParamDisplay, viaInternal), TestHost::text(e, op::kGetParamDisplay, published->published));
    e->setParameter(e, published->published, 0.75f);
    EXPECT_NEAR(e->getParameter(e, viaInternal), 0.75f, 1e-5f);

    // A parameter the host is not shown is still reached through 10000 + its internal index.
    const int32_t hiddenIndex = kInternal + hidden->internal;
    // Both ends are written, so whatever value the parameter starts from, at least one of the two
    // writes has to change it.
    e->setParameter(e, hiddenIndex, 1.0f);
    EXPECT_NEAR(e->getParameter(e, hiddenIndex), 1.0f, 1e-5f);
    e->setParameter(e, hiddenIndex, 0.0f);
    EXPECT_NEAR(e->getParameter(e, hiddenIndex), 0.0f, 1e-5f);
    EXPECT_FALSE(TestHost::text(e, op::kGetParamName, hiddenIndex).empty());
}

TEST(VST2Parameters, SteppedValuesAreRoundedHalfUp) {
    const Reference& ref = Reference::get();
    // An odd span puts 0.5 exactly between two steps: the rounding must go up.
    const Reference::Entry* stepped = ref.find([](const Reference::Entry& e) {
        // The remainder test keeps odd whole spans alone. With a span of 3, the host value 0.5
        // falls on 1.5 steps, a true tie; with a span of 4 it would fall on step 2 and need no
        // rounding.
        const float span = e.maxValue - e.minValue;
        return e.published >= 0 && e.kind == AM_ParamType::kStepped && span >= 3.0f && std::fmod(span, 2.0f) == 1.0f;
    });
    ASSERT_NE(stepped, nullptr);
    const float span = stepped->maxValue - stepped->minValue;

    TestHost host;
    AEffect* e = host.start();
    ASSERT_NE(e, nullptr);
    struct Case {
        float host, stored;  // stored as a step count above the minimum
    };
    // Traced for a span of 3: 0.5 gives floor(1.5 + 0.5) = 2 steps, where rounding down would give
    // 1. The last two rows lie just below and just above the middle of the first step, so 0.49 of
    // a step goes to 0 and 0.51 to 1.
    const Case cases[] = {{0.5f, std::floor(span * 0.5f + 0.5f)}, {0.0f, 0.0f}, {1.0f, span},
                          {0.49f / span, 0.0f}, {0.51f / span, 1.0f}};
    for (const Case& c : cases) {
        e->setParameter(e, stepped->published, c.host);
        // getParameter answers in 0..1, so multiplying by the span turns it back into steps: 2/3
        // of a span of 3 is step 2.
        EXPECT_NEAR(e->getParameter(e, stepped->published) * span, c.stored, 1e-4f) << "host value " << c.host;
    }
    // Values outside 0..1 or not numbers change nothing they should not.
    e->setParameter(e, stepped->published, 1.0f);
    // The 1.0 written just before is a known value away from zero, so a not-a-number that was
    // stored or turned into the minimum would be noticed.
    e->setParameter(e, stepped->published, std::nanf(""));
    EXPECT_NEAR(e->getParameter(e, stepped->published), 1.0f, 1e-5f);
}

TEST(VST2Parameters, LabelsFallBackToPercentForPercentRanges) {
    const Reference& ref = Reference::get();
    struct Case {
        float minValue, maxValue;
        const char* label;
    };
    // The first two ranges are read as percent when a parameter has no unit of its own; the last
    // two are there to show that other ranges keep an empty label.
    const Case cases[] = {{0.0f, 100.0f, "%"}, {-100.0f, 100.0f, "%"}, {0.0f, 10.0f, ""}, {0.0f, 1.0f, ""}};
    TestHost host;
    AEffect* e = host.open();
    ASSERT_NE(e, nullptr);
    int32_t checked = 0;
    for (const Case& c : cases) {
        // Parameters with their own unit are left out, as their label would hide the fallback. The
        // bounds are compared exactly, which works for whole numbers this small because a float
        // holds them without rounding.
        const Reference::Entry* p = ref.find([&](const Reference::Entry& x) {
            return x.unit.empty() && x.minValue == c.minValue && x.maxValue == c.maxValue;
        });
        // A range that no parameter has is passed over. The count taken below demands at least two
        // real comparisons, so the test cannot succeed by skipping all four rows.
        if (p == nullptr)
            continue;
        ++checked;
        EXPECT_EQ(TestHost::text(e, op::kGetParamLabel, kInternal + p->internal), c.label)
            << c.minValue << ".." << c.maxValue;
    }
    EXPECT_GE(checked, 2);
    const Reference::Entry* withUnit = ref.find([](const Reference::Entry& x) { return !x.unit.empty(); });
    if (withUnit != nullptr) {
        EXPECT_EQ(TestHost::text(e, op::kGetParamLabel, kInternal + withUnit->internal), withUnit->unit);
    }
    // An index that names no parameter, whether too high or negative, gets the fixed word "unit"
    // and not an empty text.
    EXPECT_EQ(TestHost::text(e, op::kGetParamLabel, kInternal + 1000000), "unit") << "no such parameter";
    EXPECT_EQ(TestHost::text(e, op::kGetParamLabel, -1), "unit");
}

TEST(VST2Parameters, TextsStayInsideTheHostsBuffer) {
    // Every text of every parameter, published and internal, fits 24 bytes; past them the
    // host's buffer is untouched. Unknown indices leave the name buffer alone.
    const Reference& ref = Reference::get();
    TestHost host;
    AEffect* e = host.open();
    ASSERT_NE(e, nullptr);
    // A published parameter is in this list twice, once by its position and once as 10000 plus its
    // internal index, so both address spaces are held to the same limit.
    std::vector<int32_t> indices;
    for (int32_t p = 0; p < ref.publishedCount; ++p)
        indices.push_back(p);
    for (const Reference::Entry& x : ref.entries)
        indices.push_back(kInternal + x.internal);
    size_t longest = 0;
    for (int32_t index : indices) {
        for (int32_t opcode : {op::kGetParamName, op::kGetParamDisplay, op::kGetParamLabel}) {
            char buffer[128];
            // The filling is not zero, so a text written without its end would make strnlen run on
            // and fail the length check, and a write past byte 23 would change a byte that the
            // loop below compares.
            std::memset(buffer, 0x5A, sizeof(buffer));
            TestHost::dispatch(e, opcode, index, 0, buffer);
            const size_t length = strnlen(buffer, sizeof(buffer));
            ASSERT_LT(length, 24u) << "opcode " << opcode << " index " << index;
            for (size_t i = 24; i < sizeof(buffer); ++i)
                ASSERT_EQ(buffer[i], 0x5A) << "opcode " << opcode << " index " << index;
            longest = std::max(longest, length);
        }
    }
    EXPECT_GT(longest, 15u) << "long names are kept, not cut short";

    char untouched[32];
    std::memset(untouched, 0x5A, sizeof(untouched));
    // Five past the end of the published list and still far below 10000, so the index belongs to
    // neither address space. Looking at the first byte is enough, since even an empty text would
    // have put its terminating zero there.
    TestHost::dispatch(e, op::kGetParamName, ref.publishedCount + 5, 0, untouched);
    EXPECT_EQ(untouched[0], 0x5A);
    EXPECT_EQ(e->getParameter(e, ref.publishedCount + 5), 0.0f);
    e->setParameter(e, ref.publishedCount + 5, 0.5f);  // ignored
}

// ---- programs ----

TEST(VST2Programs, NamesAreShortenedForTheHostAndKeptWhole) {
    TestHost host;
    AEffect* e = host.open();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TestHost::text(e, op::kGetProgramName), "initialize");

    struct Case {
        std::string name, shown;
    };
    // The limit is 23 characters and a terminating zero, 24 bytes in all. A name of exactly 23 is
    // shown whole; the one of 29 is cut to its first 20 characters and three dots, which makes 23
    // again.
    const Case cases[] = {
        {"Lead", "Lead"},
        {std::string(23, 'x'), std::string(23, 'x')},
        {"Thirty characters long name!!", "Thirty characters lo..."},
        {std::string(200, 'y'), std::string(20, 'y') + "..."},
    };
    for (const Case& c : cases) {
        // Cleared for each name, so the count of 1 belongs to this change alone. Each row differs
        // from the name before it, which is why each must cause an update.
        host.clearCounts();
        TestHost::dispatch(e, op::kSetProgramName, 0, 0, const_cast<char*>(c.name.c_str()));
        EXPECT_EQ(host.count(op::audioMasterUpdateDisplay), 1);
        for (int32_t opcode : {op::kGetProgramName, op::kGetProgramNameIndexed}) {
            char buffer[64];
            std::memset(buffer, 0x5A, sizeof(buffer));
            TestHost::dispatch(e, opcode, 0, 0, buffer);
            EXPECT_EQ(std::string(buffer), c.shown);
            for (size_t i = 24; i < sizeof(buffer); ++i)
                ASSERT_EQ(buffer[i], 0x5A);
        }
    }
    // The same name again is no change for the host.
    host.clearCounts();
    // The effect still carries the 200-character name from the last row, so the first call is a
    // change and the second is not: one update for the two.
    TestHost::dispatch(e, op::kSetProgramName, 0, 0, const_cast<char*>("Lead"));
    TestHost::dispatch(e, op::kSetProgramName, 0, 0, const_cast<char*>("Lead"));
    EXPECT_EQ(host.count(op::audioMasterUpdateDisplay), 1);
    EXPECT_EQ(TestHost::dispatch(e, op::kGetProgram), 0);
    TestHost::dispatch(e, op::kSetProgram, 0, 5);  // beyond the single program
    EXPECT_EQ(TestHost::dispatch(e, op::kGetProgram), 0);
}

TEST(VST2Programs, TracktionIsShownNoGuillemetBytes) {
    // The literal is in two pieces because a hex escape takes in every hex digit that follows it;
    // written in one, the "da" of "dark" would become part of the escape.
    const std::string name = "Pad \xAB" "dark\xAB";
    for (const char* hostName : {"Tracktion", "OtherHost"}) {
        TestHost host;
        host.productName = hostName;
        AEffect* e = host.open();
        ASSERT_NE(e, nullptr);
        TestHost::dispatch(e, op::kSetProgramName, 0, 0, const_cast<char*>(name.c_str()));
        // For the first host each 0xAB byte is replaced by one underscore, so the length stays the
        // same; the other host gets the bytes as they were set.
        EXPECT_EQ(TestHost::text(e, op::kGetProgramName),
                  std::string(hostName) == "Tracktion" ? "Pad _dark_" : name);
    }
}

// ---- chunks ----

TEST(VST2Chunks, BankChunkCarriesTheProgramNameAndProgramChunkDoesNot) {
    TestHost host;
    AEffect* e = host.start();
    ASSERT_NE(e, nullptr);
    // At 33 characters the name is longer than the 23 a host is shown, so finding it whole in the
    // chunk proves that the chunk is not written from the shortened text.
    const std::string name = "A name longer than the host shows";
    TestHost::dispatch(e, op::kSetProgramName, 0, 0, const_cast<char*>(name.c_str()));

    const std::string bank = chunkText(e, false);
    ASSERT_FALSE(bank.empty());
    // rfind with position 0 looks for a match at the very start and nowhere else, so a result of 0
    // means "begins with" and anything else means it does not.
    EXPECT_EQ(bank.rfind("#pgm=" + name + "\n", 0), 0u) << bank.substr(0, 60);
    const std::string program = chunkText(e, true);
    ASSERT_FALSE(program.empty());
    EXPECT_NE(program.rfind("#pgm=", 0), 0u);
    EXPECT_NE(program.find("#AM=VexaKT"), std::string::npos);
}

TEST(VST2Chunks, ABankChunkRestoresParametersAndTheProgramName) {
    const Reference::Entry* p = Reference::get().find([](const Reference::Entry& x) {
        return x.published >= 0 && x.kind == AM_ParamType::kContinuous && x.maxValue > x.minValue;
    });
    ASSERT_NE(p, nullptr);
    TestHost host;
    AEffect* e = host.start();
    ASSERT_NE(e, nullptr);
    e->setParameter(e, p->published, 0.3f);
    TestHost::dispatch(e, op::kSetProgramName, 0, 0, const_cast<char*>("Saved"));
    const std::string saved = chunkText(e, false);
    ASSERT_FALSE(saved.empty());

    // Another instance, as a host restoring a project makes it.
    AEffect* other = host.start();
    ASSERT_NE(other, nullptr);
    // Moved away from 0.3 before loading, so the value read afterwards has to come from the chunk.
    other->setParameter(other, p->published, 0.9f);
    EXPECT_EQ(loadChunk(other, saved), 1);
    EXPECT_NEAR(other->getParameter(other, p->published), 0.3f, 1e-4f);
    EXPECT_EQ(TestHost::text(other, op::kGetProgramName), "Saved");

    // A first line "#pgm=Lead" names the program; a CR of a Windows line end is not kept.
    std::string renamed = saved;
    // Replaces all before the first newline and keeps the newline itself, so the first line now
    // ends in CR LF. This relies on the bank chunk starting with its name line; otherwise the
    // first line of the state would be overwritten.
    renamed.replace(0, renamed.find('\n'), "#pgm=Lead\r");
    EXPECT_EQ(loadChunk(other, renamed), 1);
    EXPECT_EQ(TestHost::text(other, op::kGetProgramName), "Lead");
    EXPECT_NEAR(other->getParameter(other, p->published), 0.3f, 1e-4f);
}

TEST(VST2Chunks, OnlyARestoredSongLoadsTheInstanceSettings) {
    // Instance settings keep their values when a preset is loaded, but a song restores them: a
    // chunk that arrives before the second block, within two seconds of creation, is a song's.
    const Reference::Entry* setting = Reference::get().find([](const Reference::Entry& x) {
        return (x.flags & AM_ParamFlag::kNotLockable) != 0 && (x.flags & 0x500u) == 0 &&
               (x.kind == AM_ParamType::kContinuous || x.kind == AM_ParamType::kStepped) && x.maxValue > x.minValue;
    });
    ASSERT_NE(setting, nullptr);
    const int32_t index = kInternal + setting->internal;
    TestHost host;
    AEffect* saver = host.start();
    ASSERT_NE(saver, nullptr);
    const float fresh = saver->getParameter(saver, index);
    // Goes to the end of the range farther from the starting value: 0.2 gives 1.0 and 0.5 gives
    // 0.0. The two differ by at least 0.5, so the results below cannot be confused within the
    // tolerance.
    const float changed = fresh < 0.5f ? 1.0f : 0.0f;
    saver->setParameter(saver, index, changed);
    const std::string song = chunkText(saver, false);

    // Loaded straight after creation with no block rendered by the test, so the chunk counts as a
    // song's.
    AEffect* restored = host.open();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(loadChunk(restored, song), 1);
    EXPECT_NEAR(restored->getParameter(restored, index), changed, 1e-4f) << "restored with the song";

    AEffect* playing = host.start();
    ASSERT_NE(playing, nullptr);
    // 512 frames in blocks of 256 are two blocks, enough to end the time in which a chunk is taken
    // for a song's.
    TestHost::render(playing, 512, 256);
    // The chunk is still accepted and answered with 1; the instance setting alone is left as it
    // was.
    EXPECT_EQ(loadChunk(playing, song), 1);
    EXPECT_NEAR(playing->getParameter(playing, index), fresh, 1e-4f) << "a preset leaves it alone";
}

TEST(VST2Chunks, TheChunkHeldByTheHostStaysAsHandedOut) {
    TestHost host;
    AEffect* e = host.start();
    ASSERT_NE(e, nullptr);
    void* data = nullptr;
    const intptr_t size = TestHost::dispatch(e, op::kGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    // The expected bytes are copied at once, while data keeps pointing at the effect's own buffer
    // for the comparison after the loads and edits.
    const std::string held(static_cast<const char*>(data), static_cast<size_t>(size));
    // Loads, edits and blocks in between leave the host's copy alone until it asks again.
    std::string other = held;
    other.replace(0, other.find('\n'), "#pgm=Other");
    EXPECT_EQ(loadChunk(e, other), 1);
    e->setParameter(e, 0, 0.1f);
    TestHost::render(e, 1024, 256);
    // Has to be read before the next request for a chunk, since from that request on the effect
    // may reuse or replace the buffer behind data.
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(size)), held);
    EXPECT_EQ(chunkText(e, false).rfind("#pgm=Other\n", 0), 0u);
}

// A chunk the engine refuses is answered with 0 and changes nothing, the program name included.
TEST(VST2Chunks, ShortMissingOrRefusedChunksAreAnsweredWithZero) {
    TestHost host;
    AEffect* e = host.start();
    ASSERT_NE(e, nullptr);
    e->setParameter(e, 0, 0.2f);
    // Read back and not assumed to be 0.2, since parameter 0 may be of a kind that rounds what it
    // is given.
    const float before = e->getParameter(e, 0);
    EXPECT_EQ(loadChunk(e, "#pgm=X\n"), 0);
    EXPECT_EQ(loadChunk(e, "12345678"), 0);
    EXPECT_EQ(TestHost::dispatch(e, op::kSetChunk, 0, 100, nullptr), 0);
    // A negative length needs an answer of its own: turned into an unsigned size it would become a
    // huge one and reach far past the text.
    EXPECT_EQ(TestHost::dispatch(e, op::kSetChunk, 0, -5, const_cast<char*>("#pgm=Y\n")), 0);
    EXPECT_EQ(loadChunk(e, "#pgm=" + std::string(40, 'n')), 0);
    // The closest of them to a real chunk, with a name line, the engine's header and a version
    // line, and still refused. Its name must not stick either, so it matters that the name is not
    // taken over before the engine has accepted the rest.
    EXPECT_EQ(loadChunk(e, "#pgm=Z\n#AM=VexaKT\n#Vers=10001\n"), 0);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), before);
    EXPECT_EQ(TestHost::text(e, op::kGetProgramName), "initialize");
    // With nowhere to put the address, the request has to end in 0 and not in a write through
    // null.
    EXPECT_EQ(TestHost::dispatch(e, op::kGetChunk, 0, 0, nullptr), 0);
}
