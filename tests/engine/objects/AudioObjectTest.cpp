// Audio objects: names, the numbering messages of an engaged tree, the one state block with
// its per-voice copies, the module table, global parameter numbering, randomising, activity,
// event chains and shared memory.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/AM_CircuitObject.h"
#include "engine/objects/FakeAudioMan.h"
#include "engine/objects/TestModules.h"

using vexa_test::continuous;
using vexa_test::EngineLog;
using vexa_test::FakeAudioMan;
using vexa_test::ModuleShape;
using vexa_test::stepped;
using vexa_test::TestModule;
using vexa_test::TestVoiceCircuit;

namespace {

TEST(AudioObject, NamesSplitIntoShortAndLongParts) {
    struct Case { const char* given; const char* full; const char* shortName; const char* longName; };
    // A name is split at the colon. The full name is cut to 31 characters first, so "ABCDEFGHIJ: "
    // leaves 19 digits for the long part. The short part is cut to 7 and loses trailing blanks, as
    // "Ab  " does. Just one blank after the colon is dropped, so the last row keeps its second.
    // Without a colon both parts come from the whole name, and null counts as "untitled".
    const Case cases[] = {
        {"VCF1: Filter1", "VCF1: Filter1", "VCF1", "Filter1"},
        {nullptr, "untitled", "untitle", "untitled"},
        {"Ab  : Blank", "Ab  : Blank", "Ab", "Blank"},
        {"LongShortName: X", "LongShortName: X", "LongSho", "X"},
        {"ABCDEFGHIJ: 0123456789012345678901234567", "ABCDEFGHIJ: 0123456789012345678", "ABCDEFG",
         "0123456789012345678"},
        {"X:  twenty-four characters!", "X:  twenty-four characters!", "X", " twenty-four characters!"},
    };
    for (const Case& c : cases) {
        TestModule m(nullptr, c.given);
        EXPECT_STREQ(m.getName(), c.full) << (c.given ? c.given : "null");
        EXPECT_STREQ(m.getShortName(), c.shortName);
        EXPECT_STREQ(m.getLongName(), c.longName);
        // The module table keeps at most 23 characters of the long name.
        AM_ModuleEntry entry;
        // The message goes straight to the object, without a host, and the object fills in the
        // entry passed as its last argument.
        m.receiveMessage(nullptr, AM_TreeMsg::kFillModuleTable, 0, &entry);
        // The last row has 24 characters in its long name, counting the leading blank, so the
        // table entry loses the "!".
        EXPECT_EQ(std::string(entry.longName), std::string(c.longName).substr(0, 23));
        EXPECT_STREQ(entry.shortName, c.shortName);
    }
}

TEST(AudioObject, AddingAConflictingShortNameLogsAndStillAdds) {
    EngineLog log;
    // Built without a manager, so the test deletes the root itself, and the children go with it.
    // Trees handed to a manager through adopt are not deleted by the tests.
    auto* root = new AM_CircuitObject(nullptr, "main: Main", 2, 0);
    root->add(new TestModule(nullptr, "OSC1: Oscillator1"));
    root->add(new TestModule(nullptr, "OSC1: Copy"));
    EXPECT_TRUE(log.contains("AM_AudioObject::add: new item \"OSC1: Copy\" is conflicting with module \"OSC1: Oscillator1\""));
    EXPECT_EQ(root->countChildren(), 2);
    delete root;
}

// main (circuit) > [LFOG (2 sources), VCC (voice circuit, 4 voices) > [ENV1 (1 source, 20 bytes),
// VCF1 (48 bytes, 2 channels, bypassable)], VMas]
struct EngagedTree {
    FakeAudioMan man;
    AM_CircuitObject* root;
    TestModule* lfo;
    TestVoiceCircuit* voices;
    TestModule* env;
    TestModule* filter;
    TestModule* master;
    // Short names in the order in which the objects were told that their state is ready. The root
    // has no such log and does not appear.
    std::vector<std::string> ready;

    explicit EngagedTree(int32_t voiceCount = 4) {
        root = new AM_CircuitObject(&man, "main: Main Output", 4, 0);
        man.adopt(root);
        // In a ModuleShape the first two numbers are the bytes of state and of shared state, and
        // the fourth is the number of modulation sources. This module therefore asks for 16 and 16
        // bytes and has two sources.
        lfo = new TestModule(&man, "LFOG: LfoG1", ModuleShape{16, 16, 1, 2, 0, {continuous("Rate", 0, 10, 1)}});
        voices = new TestVoiceCircuit(&man, "VCC: VoiceCircuit", 2, voiceCount);
        env = new TestModule(&man, "ENV1: Env1", ModuleShape{20, 4, 1, 1, 0, {continuous("Att", 0, 100, 10)}});
        // The kHasActiveParameter bit gives the enclosing voice circuit a parameter named "#VCF1"
        // that switches this module. It counts in the global numbering, but belongs to the
        // circuit.
        filter = new TestModule(&man, "VCF1: Filter1",
                                ModuleShape{48, 32, 2, 0, AM_Kind::kHasActiveParameter,
                                           {stepped("Type", 0, 19, 1), continuous("Cut", 0, 150, 75)}});
        master = new TestModule(&man, "VMas: Master", ModuleShape{0, 8, 2, 0, 0, {continuous("Vol", 0, 100, 80)}});
        for (TestModule* m : {lfo, env, filter, master})
            m->readyLog = &ready;
        voices->readyLog = &ready;
        // The order of the add calls fixes modulator numbers, state layout and parameter
        // numbering, so the expected numbers in the tests depend on it.
        root->add(lfo);
        root->add(voices);
        voices->add(env);
        voices->add(filter);
        root->add(master);
        // Two channel copies of the filter's per-voice slice.
        filter->setChannelCount(2);
        // Comes last because engage numbers the objects and lays out their state from the tree as
        // it is now, including the channel count set just before.
        man.engage();
    }
};

TEST(AudioObject, EngageNumbersValueSlotsModulatorsObjectsAndCircuits) {
    EngagedTree t;
    // Numbers are handed out from 1 in the order the objects registered with the host.
    EXPECT_EQ(t.lfo->getFirstValueSlot(), 1);
    EXPECT_EQ(t.env->getFirstValueSlot(), 3);
    // Three sources use slots 1 to 3, and slot 0 is reserved, which makes four. The modulator
    // count works the same way.
    EXPECT_EQ(t.man.valueSlotCount, 4);
    EXPECT_EQ(t.man.getHostInfo()->modulatorCount, 4);
    // Each object's usage bits are exactly its own modulator numbers.
    for (TestModule* m : {t.lfo, t.env}) {
        // Modulator n owns bit n - 1: the LFO with 1 and 2 gets binary 011, the envelope with 3
        // gets 100.
        uint32_t expected = 0;
        for (int32_t n = m->getFirstModulator(); n < m->getFirstModulator() + m->getModulatorCount(); ++n)
            expected |= 1u << (n - 1);
        EXPECT_EQ(m->getUsageWord(0), expected) << m->getName();
        EXPECT_EQ(m->getFirstValueSlot(), m->getFirstModulator());
    }
    EXPECT_EQ(t.filter->getUsageWord(0), 0u);

    // A set, because the test does not care which of the two circuits comes first, only that both
    // indices are handed out once.
    std::set<int32_t> circuitIndices{t.root->getCircuitIndex(), t.voices->getCircuitIndex()};
    EXPECT_EQ(circuitIndices, (std::set<int32_t>{0, 1}));
    EXPECT_EQ(t.lfo->getCircuitIndex(), -1);
    ASSERT_EQ(t.man.circuitTable.size(), 2u);
    // The circuit table is indexed by circuit number and holds object numbers, so getting from a
    // circuit to its object takes both tables.
    EXPECT_EQ(t.man.circuitTable[static_cast<size_t>(t.voices->getCircuitIndex())], t.voices->getObjectIndex());

    ASSERT_EQ(t.man.objectTable.size(), 6u);
    ASSERT_EQ(t.man.moduleTable.size(), 6u);
    for (AM_AudioObject* o : {static_cast<AM_AudioObject*>(t.root), static_cast<AM_AudioObject*>(t.voices),
                              static_cast<AM_AudioObject*>(t.filter), static_cast<AM_AudioObject*>(t.master)}) {
        // The same index serves both tables, so an object finds its module entry under its own
        // object number.
        const size_t i = static_cast<size_t>(o->getObjectIndex());
        EXPECT_EQ(t.man.objectTable[i], o);
        const AM_ModuleEntry& e = t.man.moduleTable[i];
        EXPECT_STREQ(e.shortName, o->getShortName());
        EXPECT_STREQ(e.longName, o->getLongName());
        EXPECT_EQ(e.objectIndex, o->getObjectIndex());
    }
}

TEST(AudioObject, FortySixModulatorsFillBothUsageWordsAndTheNextOneAsserts) {
    // Each of the two usage words holds 23 modulator bits, which gives 46. The first module takes
    // 23, the second 23 or 24, so just the second round goes one beyond the limit.
    for (const int total : {46, 47}) {
        FakeAudioMan man;
        auto* root = new AM_CircuitObject(&man, "main: Main", 1, 0);
        man.adopt(root);
        auto* a = new TestModule(&man, "A: A", ModuleShape{0, 0, 1, 23, 0, {}});
        auto* b = new TestModule(&man, "B: B", ModuleShape{0, 0, 1, total - 23, 0, {}});
        root->add(a);
        root->add(b);
        if (total == 46) {
            EXPECT_NO_THROW(man.engage());
            // The words of both modules are joined, so the check needs no assumption about which
            // module got which word. 0x7fffff has all 23 bits set.
            EXPECT_EQ(a->getUsageWord(0) | b->getUsageWord(0), 0x7fffffu);
            EXPECT_EQ(a->getUsageWord(1) | b->getUsageWord(1), 0x7fffffu);
        } else {
            EngineLog log;
            try {
                man.engage();
                // Reached only if engage returns normally. A failed engine assertion arrives here
                // as a thrown const char*, which is why the handler has that type.
                ADD_FAILURE() << "the 47th modulator was accepted";
            } catch (const char* text) {
                EXPECT_NE(std::string(text).find("Modulators exceed 46, need to increse ModUsageBits"), std::string::npos);
            }
        }
    }
}

TEST(AudioObject, OneAlignedZeroedStateBlockWithPerVoiceCopiesAtAFixedStride) {
    EngagedTree t(4);
    const auto aligned = [](const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; };
    ASSERT_TRUE(aligned(t.man.stateStart));
    EXPECT_EQ(t.man.voiceEnd - t.man.stateStart, t.man.voiceArena) << "the layout uses exactly the summed arena";
    // The shared part starts directly after the voice arena, inside the same block.
    EXPECT_EQ(t.man.sharedEnd - (t.man.stateStart + t.man.voiceArena), t.man.sharedArena);

    // ENV1 rounds 20 bytes up to 32; VCF1 keeps 48 per channel, twice.
    EXPECT_EQ(t.env->getStateWords() * 4, 32);
    // State size is counted in words of four bytes: 24 words for two channels of 48 bytes.
    EXPECT_EQ(t.filter->getStateWords() * 4, 96);
    // The stride is one voice's share of all modules in the circuit, 128 bytes here. Voice 2 of
    // the envelope thus begins 256 bytes after voice 0, with the filter's copies in between.
    const int32_t stride = t.env->getReplicaStride();
    EXPECT_EQ(stride, 32 + 96);
    EXPECT_EQ(t.filter->getReplicaStride(), stride);
    EXPECT_EQ(t.env->getReplicaCount(), 4);

    for (TestModule* m : {t.env, t.filter}) {
        uint8_t* voice0 = m->getVoiceState();
        ASSERT_TRUE(aligned(voice0));
        EXPECT_GE(voice0, t.man.stateStart);
        // Begins at 1 because voice 0 is the pattern the other copies are compared with.
        for (int v = 1; v < 4; ++v) {
            uint8_t* copy = voice0 + v * stride;
            EXPECT_EQ(std::memcmp(copy, voice0, static_cast<size_t>(m->getStateWords()) * 4), 0) << m->getName() << " voice " << v;
            EXPECT_LE(copy + m->getStateWords() * 4, t.man.voiceEnd);
        }
    }
    // The second channel's slice follows the first.
    EXPECT_EQ(t.filter->getChannelState(1) - t.filter->getChannelState(0), 48);
    // The master comes after all four voices' copies, and the shared slices do not overlap.
    EXPECT_GE(t.master->getVoiceState(), t.env->getVoiceState() + 4 * stride);
    EXPECT_TRUE(aligned(t.master->getSharedState()));
    EXPECT_LT(t.env->getSharedState(), t.filter->getSharedState());
    // The envelope asks for 4 shared bytes, and its slice is rounded up to 16 to keep the next one
    // aligned.
    EXPECT_EQ(t.filter->getSharedState() - t.env->getSharedState(), 16);
    // The master asks for 8 bytes; the loop covers the 16 that rounding makes of them.
    for (uint8_t* s = t.master->getSharedState(); s < t.master->getSharedState() + 16; ++s)
        EXPECT_EQ(*s, 0) << "shared state starts zero-filled";
}

TEST(AudioObject, StateReadyRunsAfterTheChildrenOfEachObject) {
    EngagedTree t;
    // Gives the position in the log. A name that is missing gives the size of the log, which is
    // higher than any real position, so a module that was not told fails the comparison.
    const auto at = [&](const std::string& name) {
        return std::find(t.ready.begin(), t.ready.end(), name) - t.ready.begin();
    };
    // Five and not six, since the root keeps no log. With a fixed size and the checks below, a
    // repeated call would show as well.
    ASSERT_EQ(t.ready.size(), 5u);
    EXPECT_LT(at("ENV1"), at("VCC"));
    EXPECT_LT(at("VCF1"), at("VCC"));
}

TEST(AudioObject, GlobalParameterNumberingFollowsTreeOrder) {
    EngagedTree t;
    // main (none) | LFOG Rate | VCC (Active of VCF1) | ENV1 Att | VCF1 Type, Cut | VMas Vol
    const int32_t total = t.root->getNumParameters(true);
    ASSERT_EQ(total, 6);
    struct Case { int32_t global; const char* name; AM_AudioObject* owner; int32_t local; };
    // Number 1 belongs to the voice circuit although it is named after the filter. Number 4 is the
    // filter's second parameter, behind Type at 3.
    const Case cases[] = {{0, "Rate", t.lfo, 0},   {1, "#VCF1", t.voices, 0}, {2, "Att", t.env, 0},
                          {4, "Cut", t.filter, 1}, {5, "Vol", t.master, 0}};
    for (const Case& c : cases) {
        const ParamInfo* info = t.root->getParameterInfoRecursive(c.global);
        ASSERT_NE(info, nullptr) << c.global;
        EXPECT_EQ(info->shortNameText(), c.name);
        ParamInfo copy;
        ASSERT_TRUE(t.root->copyParameterInfo(c.global, &copy));
        // The copy carries the way back from a global number to object and local index. For Cut
        // the filter's first index 3 plus local index 1 gives 4.
        EXPECT_EQ(copy.ownerIndex, c.owner->getObjectIndex());
        EXPECT_EQ(copy.localIndex, c.local);
        EXPECT_EQ(c.owner->getFirstParameterIndex() + c.local, c.global);
    }
    // One past the end and -1 both give null, so callers can probe a number without checking the
    // range first.
    EXPECT_EQ(t.root->getParameterInfoRecursive(total), nullptr);
    EXPECT_EQ(t.root->getParameterPointerRecursive(-1), nullptr);
}

TEST(AudioObject, AMissingDescriptorForADeclaredParameterAsserts) {
    // Its shape declares one parameter, but the lookup returns nothing for it. An index outside
    // the range gives null quietly; a gap inside the declared range is an error in the module and
    // asserts.
    struct Hollow : TestModule {
        using TestModule::TestModule;
        const ParamInfo* getParameterInfo(int32_t) override { return nullptr; }
    };
    EngineLog log;
    Hollow m(nullptr, "HOL: Hollow", ModuleShape{0, 0, 1, 0, 0, {continuous("X", 0, 1, 0)}});
    EXPECT_THROW(m.getParameterInfoRecursive(0), const char*);
    EXPECT_TRUE(log.contains("getParameterInfo ( 0 ) is NULL in HOL: Hollow"));
}

TEST(AudioObject, RandomisingStaysInRangeSkipsProtectedParametersAndRepeatsWithTheSeed) {
    // Each run builds a new manager, so the random generator starts from the same state. The
    // comparison of two runs at the end relies on that.
    const auto run = [](float amount) {
        FakeAudioMan man;
        auto* root = new AM_CircuitObject(&man, "main: Main", 1, 0);
        man.adopt(root);
        root->add(new TestModule(&man, "M: M",
                                 ModuleShape{0, 0, 1, 0, 0,
                                            {continuous("C", -50, 50, 0), stepped("S", 0, 7, 3),
                                             continuous("H", 0, 1, 0, AM_ParamFlag::kHidden)}}));
        man.engage();
        // The first argument is the global parameter number. The root has no parameters of its
        // own, so the module's three are 0, 1 and 2.
        man.setParameterValue(0, 10.0f, 0);
        man.setParameterValue(1, 3.0f, 0);
        man.setParameterValue(2, 0.25f, 0);
        std::vector<std::vector<float>> rounds;
        // The rounds build on each other, as each starts from the values the last one left. With
        // amount 0 even twenty rounds must not let a value drift.
        for (int i = 0; i < 20; ++i) {
            root->randomizeTree(amount);
            rounds.push_back({man.getParameterValue(0), man.getParameterValue(1), man.getParameterValue(2)});
        }
        return rounds;
    };
    for (const auto& values : run(0.0f)) {
        EXPECT_EQ(values[0], 10.0f) << "amount 0 leaves continuous values";
        EXPECT_EQ(values[1], 3.0f) << "amount 0 never redraws stepped values";
    }
    const auto full = run(100.0f);
    // Gathered over all rounds, because a single draw may well hit the starting value 3 again.
    bool steppedMoved = false;
    for (const auto& values : full) {
        EXPECT_GE(values[0], -50.0f);
        EXPECT_LE(values[0], 50.0f);
        EXPECT_EQ(values[1], std::round(values[1]));
        EXPECT_GE(values[1], 0.0f);
        EXPECT_LE(values[1], 7.0f);
        EXPECT_EQ(values[2], 0.25f) << "hidden parameters are not randomised";
        steppedMoved = steppedMoved || values[1] != 3.0f;
    }
    EXPECT_TRUE(steppedMoved);
    EXPECT_EQ(run(100.0f), full) << "the same generator state gives the same values";
}

TEST(AudioObject, ModulationSourceNamesNumberSourcesOnlyWhenThereAreSeveral) {
    // The name comes from the long part, "Mod", not from the short one. Numbers start at 0 and are
    // added only if the module has more than one source.
    TestModule two(nullptr, "MOD: Mod", ModuleShape{0, 0, 1, 2, 0, {}});
    TestModule one(nullptr, "MOD: Mod", ModuleShape{0, 0, 1, 1, 0, {}});
    ModSourceName names[3];
    two.getModSourceName(0, &names[0]);
    two.getModSourceName(1, &names[1]);
    one.getModSourceName(0, &names[2]);
    EXPECT_STREQ(names[0].name, "Mod 0");
    EXPECT_STREQ(names[1].name, "Mod 1");
    EXPECT_STREQ(names[2].name, "Mod");
    EXPECT_EQ(names[2].count, 1);
    EXPECT_EQ(names[2].flags, 0xa0000u);
}

TEST(AudioObject, ModulatorNamesFillTheTableAtTheirNumbers) {
    EngagedTree t;
    // Three modulators plus the reserved entry 0. Each object writes at its own modulator numbers,
    // so the table must reach one beyond the highest of them.
    std::vector<ModSourceName> table(4);
    t.man.host().broadcast(&t.man, 0, AM_TreeMsg::kModulatorNames, 0, table.data());
    EXPECT_STREQ(table[static_cast<size_t>(t.lfo->getFirstModulator())].name, "LfoG1 0");
    EXPECT_STREQ(table[static_cast<size_t>(t.lfo->getFirstModulator() + 1)].name, "LfoG1 1");
    EXPECT_STREQ(table[static_cast<size_t>(t.env->getFirstModulator())].name, "Env1");
    EXPECT_STREQ(table[0].name, "") << "entry 0 stays reserved";
}

TEST(AudioObject, MixersRunOnlyWhileOneOfTheirModulatorsIsInUse) {
    FakeAudioMan man;
    auto* root = new AM_CircuitObject(&man, "main: Main", 1, 0);
    man.adopt(root);
    // Uses up all 23 bits of the first word, which moves the mixer's modulators into the second.
    auto* first = new TestModule(&man, "A: A", ModuleShape{0, 0, 1, 23, 0, {}});
    auto* mixer = new TestModule(&man, "MIX: Mixer", ModuleShape{0, 0, 1, 2, AM_Kind::kAudioMixer, {}});
    root->add(first);
    root->add(mixer);
    man.engage();
    // This is the record the manager itself uses, so changing it here also changes what
    // checkActive sees, although that call takes no argument.
    AM_HostInfo* h = man.getHostInfo();
    // The mixer owns modulators 24 and 25: bits 0 and 1 of the second word.
    ASSERT_EQ(mixer->getUsageWord(1), 0x3u);
    struct Case { uint32_t word1, word2; bool uses; };
    // A completely used first word does not wake the mixer, as those modulators belong to the
    // other module. In the second word 0x2 is modulator 25, its own, while 0x4 is modulator 26,
    // which neither module owns.
    for (const Case& c : {Case{0, 0, false}, Case{0x7fffff, 0, false}, Case{0, 0x2, true}, Case{0, 0x4, false}}) {
        h->activeModulators1 = AM_modulatorWord(c.word1);
        h->activeModulators2 = AM_modulatorWord(c.word2);
        EXPECT_EQ(mixer->usesModulators(h), c.uses) << c.word1 << " " << c.word2;
        EXPECT_EQ(mixer->checkActive(), c.uses);
        EXPECT_TRUE(first->checkActive()) << "objects without the mixer bit always use their modulators";
    }
    // The last row left the mixer's modulators unused, so only the forced flag can make it active
    // here.
    mixer->setForcedActive(true);
    EXPECT_TRUE(mixer->checkActive());
}

TEST(AudioObject, EventChainsLinkTheFlaggedObjectsInTreeOrder) {
    struct Listener : TestModule {
        Listener(const char* name, std::vector<std::string>* heard) : TestModule(nullptr, name), heard_(heard) {
            categoryMask_ |= AM_Kind::kMidiChain;
        }
        // Notes type and key, so type 0 with key 60 becomes "A:0/60". The using declaration below
        // keeps the base class's other overloads visible, which this override would otherwise
        // hide.
        void processEvent(int32_t type, int32_t, float key, float, int32_t) override {
            heard_->push_back(std::string(getShortName()) + ":" + std::to_string(type) + "/" +
                              std::to_string(static_cast<int>(key)));
        }
        using AM_AudioObject::processEvent;
        std::vector<std::string>* heard_;
    };
    std::vector<std::string> heard;
    AM_AudioObject* root = new TestModule(nullptr, "R: R");
    auto* a = new Listener("A: A", &heard);
    auto* b = new TestModule(nullptr, "B: B");
    auto* c = new Listener("C: C", &heard);
    root->add(a);
    a->add(c);
    root->add(b);
    // The head is a plain link and no audio object. Collecting hangs the flagged objects behind it
    // and returns the last one, where a caller could continue the chain.
    AM_MidiEventChain head;
    AM_MidiEventChain* last = root->collectMidiChain(&head);
    EXPECT_EQ(last, static_cast<AM_MidiEventChain*>(c)) << "A's child C comes before A's sibling B, which is not a member";
    // Sent to the head alone; the links pass it on, so each member hears it once and in chain
    // order.
    head.receiveEvent(0, 0, 60.0f, 100.0f, 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"A:0/60", "C:0/60"}));
    delete root;
}

TEST(AudioObject, SharedMemoryIsCountedAndNeverMovesWhileShared) {
    EngineLog log;
    // On the heap, because deleting the two holders one after the other is part of the test.
    auto* a = new TestModule(nullptr, "A: A");
    auto* b = new TestModule(nullptr, "B: B");
    uint8_t* data = a->getSharedMemory(64);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[63], 0);
    EXPECT_EQ(a->getSharedMemory(128), a->getSharedMemoryRecord()->data) << "an unshared record may grow";
    // Growing may have moved the block, so the pointer from the first call must not be used any
    // more.
    data = a->getSharedMemoryRecord()->data;
    AM_SharedMemoryRec* record = a->getSharedMemoryRecord();
    // The second module joins the first one's record instead of copying it, so the count goes to
    // 2.
    EXPECT_EQ(b->setSharedMemory(record), record);
    EXPECT_EQ(record->count, 2);
    // The other holder may have kept the address, so a shared block is not enlarged. The caller
    // gets null and has to cope with the size it has.
    EXPECT_EQ(a->getSharedMemory(256), nullptr);
    EXPECT_EQ(record->data, data) << "shared data keeps its address";
    EXPECT_TRUE(log.contains("can't grow shared memory of 128 bytes to 256 while it is shared"));

    TestModule other(nullptr, "O: O");
    // The comma operator makes the request for 8 bytes run first; it creates the record that is
    // then read.
    AM_SharedMemoryRec* own = (other.getSharedMemory(8), other.getSharedMemoryRecord());
    // A module that already holds a record keeps it, and the call returns the old one. The
    // rejected record gains no holder, so its count stays at 1.
    EXPECT_EQ(b->setSharedMemory(own), record);
    EXPECT_TRUE(log.contains("Duplicate Shared Memory Pointer ERROR in B: B"));
    EXPECT_EQ(own->count, 1);

    // The first delete only lowers the count, so record can still be read on the next lines.
    // Deleting the last holder releases the block and logs 128 bytes, the size before the refused
    // growth.
    delete a;
    EXPECT_FALSE(log.contains("deletes sharedMemoryRec"));
    EXPECT_EQ(record->count, 1);
    delete b;
    EXPECT_TRUE(log.contains("B: B deletes sharedMemoryRec of size 128"));
}

}  // namespace
