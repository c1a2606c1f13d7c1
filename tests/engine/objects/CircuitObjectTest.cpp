// Circuits: refusing modules, the routing/"Active"/"Sync Trigger" parameters, run order and
// channels, the bypass crossfade sample by sample, matrix modulation, source read-back and the
// routine refresh of message 16.
#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/AM_CircuitObject.h"
#include "engine/objects/FakeAudioMan.h"
#include "engine/objects/TestModules.h"

using vexa_test::continuous;
using vexa_test::EngineLog;
using vexa_test::FakeAudioMan;
using vexa_test::ModuleShape;
using vexa_test::TestModule;

namespace {

// The circuit has one channel and the module asks for two, so add logs an error and leaves the
// circuit with no child, no record and no parameter, though the module carries the flag that would
// otherwise give it an "Active" one.
TEST(Circuit, RefusesAModuleThatNeedsMoreChannelsThanItHas) {
    EngineLog log;
    AM_CircuitObject circuit(nullptr, "C: Mono", 1, 0);
    auto* stereo = new TestModule(nullptr, "VCF1: Filter1", ModuleShape{0, 0, 2, 0, AM_Kind::kHasActiveParameter, {}});
    circuit.add(stereo);
    EXPECT_TRUE(log.contains("CIRCUIT ERROR: AudioObject VCF1: Filter1 needs more Channels than available! 2 vs 1"));
    EXPECT_EQ(circuit.countChildren(), 0);
    EXPECT_EQ(circuit.getModuleCount(), 0);
    EXPECT_EQ(circuit.getNumParameters(false), 0);
    // The refused module did not become a child, so it still belongs to the test and is deleted
    // here. Modules that a circuit accepted are not deleted by the tests below.
    delete stereo;
}

// Parameter indices follow a fixed order: the routing values first, then one "Active" for each
// module that carries kHasActiveParameter, then "Sync Trigger". Here that is three, one and one,
// because the VCA does not carry the flag.
TEST(Circuit, RoutingActiveAndSyncTriggerParametersAreNamedAsHostsShowThem) {
    EngineLog log;
    FakeAudioMan man;
    auto* circuit = new AM_CircuitObject(&man, "GridFX: FXGrid", 2, 0);
    man.adopt(circuit);
    // The first argument is the number of choices, so the highest value is one less: 3 choices
    // give the maximum 2 in the table below. The last argument is the default, and the result is
    // the routing index, counted from 0.
    EXPECT_EQ(circuit->makeRoutingParameterInfo(3, nullptr, 1), 0);
    EXPECT_EQ(circuit->makeRoutingParameterInfo(4, "", 0), 1);
    EXPECT_EQ(circuit->makeRoutingParameterInfo(2, "Lane Order", 0), 2);
    circuit->add(new TestModule(&man, "VCF1: Filter1", ModuleShape{0, 0, 1, 0, AM_Kind::kHasActiveParameter, {}}));
    circuit->add(new TestModule(&man, "VCA1: VoiceMix"));
    circuit->enableSyncTrigger(true);
    ASSERT_EQ(circuit->getNumParameters(false), 5);
    // This has to be read before engage, which replaces the template with names made from the
    // modules, such as "#VCF1".
    EXPECT_EQ(circuit->getParameterInfo(3)->shortNameText(), "#short") << "the template before set-up";
    man.engage();

    struct Case { int32_t index; const char* shortName; const char* longName; float max, def; uint32_t flags; };
    // The space at the end of the first long name is part of the expected text. The flags also
    // tell the kinds apart: routing and "Active" share one value, "Sync Trigger" has another.
    const Case cases[] = {{0, "CrcR", "Circuit Routing ", 2, 1, 0x84}, {1, "CrcR2", "Circuit Routing 2", 3, 0, 0x84},
                          {2, "CrcR3", "Lane Order", 1, 0, 0x84},     {3, "#VCF1", "Active VCF1", 1, 1, 0x84},
                          {4, "CiTr", "Sync Trigger", 1, 1, 0x104}};
    for (const Case& c : cases) {
        const ParamInfo* info = circuit->getParameterInfo(c.index);
        // The assertion stops the test on a missing parameter, since the lines after it read
        // through the pointer.
        ASSERT_NE(info, nullptr) << c.index;
        EXPECT_EQ(info->shortNameText(), c.shortName);
        EXPECT_EQ(info->longNameText(), c.longName);
        EXPECT_EQ(info->type, AM_ParamType::kStepped);
        EXPECT_EQ(info->maxValue, c.max) << c.shortName;
        EXPECT_EQ(info->defaultValue, c.def) << c.shortName;
        EXPECT_EQ(info->flags, c.flags) << c.shortName;
    }
    const AM_ValueName* names = nullptr;
    EXPECT_EQ(circuit->getValueStrings(3, &names), 2);
    EXPECT_STREQ(names[0], "Off");
    EXPECT_STREQ(names[1], "On");
    EXPECT_EQ(circuit->getValueStrings(0, &names), 0) << "no routing names until they are set";
    // Three names match a maximum of 2: one for each of the values 0, 1 and 2.
    static const AM_ValueName kLanes[3] = {"A", "B", "C"};
    circuit->setRoutingValueNames(0, kLanes);
    EXPECT_EQ(circuit->getValueStrings(0, &names), 3);
    EXPECT_EQ(circuit->getParameterPointer(4), nullptr) << "Sync Trigger has no value cell";

    // Routing changes go to the manager's hook with the value from the header.
    man.setParameter(circuit->getFirstParameterIndex() + 1, 2.0f);
    // One change must give exactly one call. The size is asserted because the next lines read
    // element 0.
    ASSERT_EQ(man.routingCalls.size(), 1u);
    EXPECT_EQ(man.routingCalls[0].a, 1);
    EXPECT_EQ(man.routingCalls[0].b, 2);

    // Three routing values exist already, so these five fill the header to eight and the call
    // after the loop is the ninth, which is refused with -1 and a log entry.
    for (int i = 3; i < 8; ++i)
        circuit->makeRoutingParameterInfo(2, nullptr, 0);
    EXPECT_EQ(circuit->makeRoutingParameterInfo(2, nullptr, 0), -1) << "the header holds eight routing values";
    EXPECT_TRUE(log.contains("can't hold more than 8 routing parameters"));
}

// A circuit of four channels with channel base 1 and three modules that write their letters to one
// shared trace. The modules keep a pointer to that member, so a fixture has to stay where it was
// built.
struct ThreeModules {
    FakeAudioMan man;
    AM_CircuitObject* circuit;
    TestModule* m[3];
    std::vector<std::string> trace;

    ThreeModules() {
        circuit = new AM_CircuitObject(&man, "main: Main", 4, 1);
        man.adopt(circuit);
        const char* names[3] = {"A: A", "B: B", "C: C"};
        for (int i = 0; i < 3; ++i) {
            m[i] = new TestModule(&man, names[i]);
            m[i]->trace = &trace;
            // Module i reads offset i and writes offset i + 1. With the base of 1 added, A runs
            // from channel 1 to 2, B from 2 to 3 and C from 3 to 4.
            m[i]->setChannelOffsets(i, i + 1);
            circuit->add(m[i]);
        }
        man.engage();
    }
};

TEST(Circuit, RunsItsModulesInRunOrderOnTheirChannels) {
    ThreeModules t;
    t.man.render(4);
    EXPECT_EQ(t.trace, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(t.m[2]->lastInput, 3) << "offset 2 plus channel base 1";
    EXPECT_EQ(t.m[2]->lastOutput, 4);

    EngineLog log;
    {
        // The braces end the edit before the next render, so that block runs the finished order.
        AM_CircuitObject::RunOrderEdit edit(*t.circuit);
        // A count of 0 empties the run order. Each setModule that finds its module then appends
        // one entry, so the order of the calls is the order of running.
        t.circuit->setRunCount(0);
        // These channels are taken as they are, without the circuit's channel base: C's output 2
        // is still 2 when it runs, whereas offset 3 became 4 in the set-up.
        t.circuit->setModule("C: C", 0, 2);
        t.circuit->setModule("A: A", 1, 1);
        // An unknown name is logged and adds no entry, as the trace of just C and A shows.
        t.circuit->setModule("X: Missing", 0, 0);
    }
    EXPECT_TRUE(log.contains("AM_CircuitObject::setModule( 'X: Missing' ) failed"));
    // The trace grows from block to block, so the letters of the first render have to go before
    // the new order is compared.
    t.trace.clear();
    t.man.render(4);
    EXPECT_EQ(t.trace, (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(t.m[0]->lastInput, 1);
    EXPECT_EQ(t.m[2]->lastOutput, 2);
    EXPECT_TRUE(t.m[0]->checkActive());
    EXPECT_TRUE(t.m[2]->checkActive());
    EXPECT_FALSE(t.m[1]->checkActive()) << "a module outside the run order is inactive";
}

// With split channels a modulator gets one record for each group of channels it covers. In a
// circuit of four channels a module one channel wide runs four times and one two channels wide
// runs twice, while the mixer takes all four at once.
TEST(Circuit, SplitChannelsRunAModulatorOncePerGroupOfChannels) {
    FakeAudioMan man;
    auto* circuit = new AM_CircuitObject(&man, "main: Main", 4, 0);
    circuit->setSplitChannels(true);
    man.adopt(circuit);
    auto* lfo = new TestModule(&man, "LFO1: Lfo1", ModuleShape{20, 0, 1, 0, AM_Kind::kAudioModulator, {}});
    auto* pair = new TestModule(&man, "PAIR: Pair", ModuleShape{16, 0, 2, 0, AM_Kind::kAudioModulator, {}});
    auto* mixer = new TestModule(&man, "MIX: Mix", ModuleShape{16, 0, 4, 0, 0, {}});
    circuit->add(lfo);
    circuit->add(pair);
    circuit->add(mixer);
    // The count is of records, not of modules: three modules give seven entries here.
    EXPECT_EQ(circuit->getModuleCount(), 4 + 2 + 1);
    man.engage();
    struct Case { int32_t position; AM_AudioObject* module; int32_t channel; int32_t copy; };
    // The copy number counts groups, not channels. The second record of the pair, at position 5,
    // starts at channel 2 but uses state copy 1, because copy 0 already serves channels 0 and 1.
    const Case cases[] = {{0, lfo, 0, 0}, {3, lfo, 3, 3}, {4, pair, 0, 0}, {5, pair, 2, 1}, {6, mixer, 0, 0}};
    for (const Case& c : cases) {
        const AM_ModuleRecord* r = circuit->getRecord(c.position);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->module, c.module) << c.position;
        EXPECT_EQ(r->inputChannel, c.channel) << c.position;
        EXPECT_EQ(r->outputChannel, c.channel) << c.position;
        EXPECT_EQ(r->state, c.module->getChannelState(c.copy)) << c.position;
    }
    // The LFO asks for 20 bytes, which round up to 32, the next multiple of 16. Copy 3 therefore
    // starts 96 bytes after copy 0.
    EXPECT_EQ(lfo->getChannelState(3) - lfo->getChannelState(0), 3 * 32) << "one 16-aligned copy per channel";
    EXPECT_GE(pair->getVoiceState(), lfo->getChannelState(3) + 32) << "copies do not overlap the next module";
}

TEST(Circuit, LinkedModulesSwitchWithTheirModuleExceptTheCircuitsFirstRecord) {
    struct Linked : TestModule {
        using TestModule::TestModule;
        // The span looks into the vector without owning it, so the list must not be changed while
        // a caller still walks over it.
        std::span<AM_AudioObject* const> getLinkedModules() override { return links; }
        std::vector<AM_AudioObject*> links;
    };
    FakeAudioMan man;
    auto* circuit = new AM_CircuitObject(&man, "main: Main", 1, 0);
    man.adopt(circuit);
    auto* first = new TestModule(&man, "DLY: Delay");
    auto* chorus = new Linked(&man, "CHO: Chorus", ModuleShape{0, 0, 1, 0, AM_Kind::kHasActiveParameter, {}});
    auto* partner = new TestModule(&man, "REV: Reverb");
    circuit->add(first);
    circuit->add(chorus);
    circuit->add(partner);
    // The first module is listed on purpose: it is a link like the partner, yet as the circuit's
    // first record it has to stay on.
    chorus->links = {partner, first};
    man.engage();
    man.setParameter(circuit->getFirstParameterIndex(), 1.0f);
    // Both changes arrive before a block is rendered, and the state that counts when the circuit
    // runs is the last one, off.
    man.setParameter(circuit->getFirstParameterIndex(), 0.0f);
    man.render(1);
    EXPECT_FALSE(chorus->checkActive());
    EXPECT_FALSE(partner->checkActive()) << "a linked module follows";
    EXPECT_TRUE(first->checkActive()) << "the circuit's first record is never switched by a link";
    // Earlier steps may have prepared the partner already, so the check is for growth from this
    // count and not for a fixed number.
    const int before = partner->prepared;
    man.setParameter(circuit->getFirstParameterIndex(), 1.0f);
    man.render(1);
    EXPECT_TRUE(partner->checkActive());
    EXPECT_GT(partner->prepared, before) << "switching on prepares the module";
}

// The root holds a nested circuit with one module and a master beside it. Switching the nested
// circuit off has to take its inner module out of both the preparation and the latency sum, though
// that module itself was not touched.
TEST(Circuit, PreparationAndLatencyCountOnlyActiveModules) {
    FakeAudioMan man;
    auto* root = new AM_CircuitObject(&man, "main: Main", 2, 0);
    man.adopt(root);
    auto* fx = new AM_CircuitObject(&man, "GridFX: FXGrid", 2, 0);
    // This bit gives the nested circuit an "Active" parameter in its parent. It is the only one
    // the root has here, so the root's first parameter index leads to it.
    fx->addCategoryBits(AM_Kind::kHasActiveParameter);
    auto* inner = new TestModule(&man, "CHO: Chorus");
    auto* master = new TestModule(&man, "VMas: Master");
    root->add(fx);
    fx->add(inner);
    root->add(master);
    inner->setLatency(10);
    master->setLatency(5);
    man.engage();
    EXPECT_EQ(inner->prepared, 1);
    EXPECT_EQ(master->prepared, 1);
    // 10 from the nested chorus plus 5 from the master; once the grid is off, the master's 5 is
    // what remains.
    EXPECT_EQ(root->getActiveLatency(), 15);

    man.setParameter(root->getFirstParameterIndex(), 0.0f);  // the grid's "Active"
    // The parameter change alone switches nothing: the circuit takes it up when it next runs, so a
    // block has to pass before the checks.
    man.render(1);
    EXPECT_FALSE(fx->checkActive());
    EXPECT_FALSE(inner->checkActive()) << "a module of a switched-off circuit is inactive";
    root->prepareTree();
    EXPECT_EQ(inner->prepared, 1) << "not prepared below an inactive circuit";
    EXPECT_EQ(master->prepared, 2);
    EXPECT_EQ(root->getActiveLatency(), 5);
}

// The compact list names by position the records that really run, with a mark for those that need
// the full runModule path. It carries the generation number of the run list it was made from,
// which tells whether it still describes the published one.
TEST(Circuit, TheCompactRunListHoldsTheRunningRecordsAndMarksFullRuns) {
    // The using lines take over the base constructors and make compactList callable from the test.
    struct Circuit : AM_CircuitObject {
        using AM_CircuitObject::AM_CircuitObject;
        using AM_CircuitObject::compactList;
    };
    FakeAudioMan man;
    auto* root = new Circuit(&man, "main: Main", 2, 0);
    man.adopt(root);
    auto* lfo = new TestModule(&man, "LFOG: LfoG1");
    auto* voices = new AM_CircuitObject(&man, "VCC: VoiceCircuit", 2, 0);
    auto* fx = new TestModule(&man, "CHO: Chorus", ModuleShape{0, 0, 1, 0, AM_Kind::kHasActiveParameter, {}});
    root->add(lfo);
    root->add(voices);
    root->add(fx);
    man.engage();
    // Being in use is what marks the LFO's entry for the full path further down.
    lfo->changeUseCount(true);
    man.setParameter(root->getFirstParameterIndex(), 0.0f);  // the chorus's "Active"
    // 200 renders of 64 frames are 12800 frames, more than the 8899 of a fade at 48 kHz. A module
    // that is still fading has to keep its place in the list, so a shorter wait would leave the
    // chorus in it.
    for (int i = 0; i < 200; ++i)
        man.render(4);  // past the fade
    root->notifyModMatrices(&man.rootRecord, 0);
    const AM_CircuitObject::CompactList& compact = root->compactList();
    {
        // A reader counts itself into the list it reads until it goes out of scope. The braces
        // release this one before refreshCallbacks publishes another list.
        AM_CircuitObject::RunListReader list(*root);
        ASSERT_TRUE(list);
        EXPECT_EQ(compact.generation, list->generation) << "made from the published list";
    }
    // The chorus stood at position 2, so what remains is position 0, the LFO, and position 1, the
    // voice circuit.
    ASSERT_EQ(compact.count, 2) << "the switched-off chorus no longer runs";
    EXPECT_EQ(compact.positions[0], 0);
    EXPECT_EQ(compact.fullRun[0], 1) << "a module in use runs through runModule";
    EXPECT_EQ(compact.positions[1], 1);
    EXPECT_EQ(compact.fullRun[1], 0) << "a circuit is called directly";
    // A list published later is not the one the compact list describes.
    root->refreshCallbacks();
    // A new reader gets the list that is published by now, whose generation has moved past the one
    // the compact list was made from.
    AM_CircuitObject::RunListReader later(*root);
    EXPECT_NE(compact.generation, later->generation);
}

// A bypassable module that writes silence over an input of 1: the bus then shows the dry share.
struct Bypass {
    FakeAudioMan man;
    AM_CircuitObject* circuit;
    TestModule* module;
    int32_t activeParameter;
    // Collects the first bus of every block rendered. The tests clear it just before a switch, so
    // that index 0 is the first frame of the fade.
    std::vector<float> output;

    Bypass() {
        circuit = new AM_CircuitObject(&man, "main: Main", 2, 0);
        man.adopt(circuit);
        module = new TestModule(&man, "VCF1: Filter1", ModuleShape{0, 0, 1, 0, AM_Kind::kHasActiveParameter, {}});
        circuit->add(module);
        man.engage();
        activeParameter = circuit->getFirstParameterIndex();
        man.setParameter(activeParameter, 1.0f);
    }
    // Renders whole blocks of 64 frames, so a count in between is rounded up: 100 would give 128.
    void renderFrames(int frames) {
        for (int done = 0; done < frames; done += 64) {
            // The module overwrites its input on the bus, so the 1s have to be written again for
            // each block. Without them the dry signal would be silence too and the fade would not
            // show.
            std::fill(man.bus(0), man.bus(0) + 64, 1.0f);
            man.render(4);
            output.insert(output.end(), man.bus(0), man.bus(0) + 64);
        }
    }
};

// Because the module is silent and the input is 1, each output sample equals the dry share of the
// crossfade. The slope, the turning point and the end of the fade can thus be read straight from
// the bus.
TEST(Circuit, BypassFadesOverTheSetTimeAndReversesWithoutAJump) {
    Bypass b;
    const int length = static_cast<int>(AM_ModuleRecord::kFadeSeconds * 48000.0f);  // 8899 frames
    // The dry share moves by this much per frame, 1/8899 or about 0.000112.
    const float step = 1.0f / static_cast<float>(length);
    b.renderFrames(128);
    for (float v : b.output)
        EXPECT_EQ(v, 0.0f) << "an active module's output";

    b.output.clear();
    b.man.setParameter(b.activeParameter, 0.0f);
    b.renderFrames(64 * 50);           // 3200 frames into the fade towards the input
    b.man.setParameter(b.activeParameter, 1.0f);
    // 3840 frames back are more than the 3200 frames out, so the fade ends with 640 frames to
    // spare and the last sample must be exactly 0.
    b.renderFrames(64 * 60);           // and back
    const std::vector<float>& out = b.output;
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    float peak = 0.0f;
    size_t peakAt = 0;
    for (size_t i = 1; i < out.size(); ++i) {
        // Neighbouring samples may differ by one fade step, with one per cent on top for rounding.
        // A fade that started over when it was reversed would jump by the whole share reached so
        // far.
        ASSERT_LE(std::fabs(out[i] - out[i - 1]), step * 1.01f) << "jump at frame " << i;
        if (out[i] > peak) {
            peak = out[i];
            peakAt = i;
        }
    }
    // 3200 of 8899 frames put the peak at about 0.36.
    EXPECT_NEAR(peak, 3200.0f * step, 2 * step) << "the fade turned where it was reversed";
    EXPECT_NEAR(static_cast<float>(peakAt), 3200.0f, 2.0f);
    EXPECT_EQ(out.back(), 0.0f) << "back to the module's output, and it stays there";

    // Switched off for good: the input after the full fade time, not before.
    b.output.clear();
    b.man.setParameter(b.activeParameter, 0.0f);
    // 141 blocks are 9024 frames, 125 more than the fade needs, which leaves a stretch of purely
    // dry output to check.
    b.renderFrames(64 * 141);
    EXPECT_LT(b.output[static_cast<size_t>(length) - 100], 1.0f);
    // At 100 frames before the end the share must be 100 steps short of 1, about 0.989. This
    // catches a fade that reaches the input too early.
    EXPECT_NEAR(b.output[static_cast<size_t>(length) - 100], 1.0f - 100 * step, 2 * step);
    // From here the comparison is exact: with the fade over, the input has to pass through
    // unaltered.
    for (size_t i = static_cast<size_t>(length) + 1; i < b.output.size(); ++i)
        ASSERT_EQ(b.output[i], 1.0f) << "dry from frame " << i;
    EXPECT_FALSE(b.module->checkActive());
}

TEST(Circuit, ASwitchIsTakenWhenTheCircuitNextRuns) {
    Bypass b;
    b.renderFrames(64);
    b.man.setParameter(b.activeParameter, 0.0f);
    EXPECT_TRUE(b.module->checkActive()) << "not before the audio thread has taken it";
    b.output.clear();
    b.renderFrames(64);
    const float step = 1.0f / static_cast<float>(static_cast<int>(AM_ModuleRecord::kFadeSeconds * 48000.0f));
    // The first frame of the fade still has share 0, so frame 63, the last of the block, has 63
    // steps, about 0.0071.
    EXPECT_NEAR(b.output.back(), 63 * step, 1e-5f) << "the fade starts with the first block after the switch";
    // The module counts as inactive from the start of its fade, not from the end: 8835 frames of
    // it are still to come here.
    EXPECT_FALSE(b.module->checkActive());
}

// Each case sets the slot, fills the source row and runs the root's routine once. The target
// module notes the cutoff it sees while running, and the cell itself must be back at 40
// afterwards, or the next case would start from a shifted base.
TEST(Circuit, MatrixModulationAppliesSourcesAroundTheModulesAndUndoesAfterwards) {
    FakeAudioMan man;
    auto* circuit = new AM_CircuitObject(&man, "main: Main", 1, 0);
    man.adopt(circuit);
    auto* lfo = new TestModule(&man, "LFO1: Lfo1", ModuleShape{0, 0, 1, 1, 0, {}});
    auto* target = new TestModule(&man, "VCF1: Filter1");
    circuit->add(lfo);
    circuit->add(target);
    man.engage();
    lfo->writeSources = true;
    lfo->sourceValue = 0.5f;

    float cutoff = 40.0f;
    AM_MatrixSlot slots[2];
    slots[0].source = lfo->getFirstModulator();
    slots[0].depth = 20.0f;
    slots[0].targetAddress = &cutoff;
    slots[0].minValue = 0.0f;
    slots[0].maxValue = 150.0f;
    // Both slots aim at the same cell. The second adds 0 to the sum, so the expected values come
    // from slot 0 alone.
    slots[1] = slots[0];
    slots[1].source = 7;  // a source no module writes: reads 0
    // One list of two slot indices, laid out with a stride of 2.
    int32_t lists[1 * 2] = {0, 1};
    int32_t counts[1] = {2};
    AM_HostInfo* h = man.getHostInfo();
    h->matrixSlots = slots;
    h->matrixSlotCount = 2;
    h->slotLists = lists;
    h->slotListCounts = counts;
    // Applying and undoing share the same arrays here, so a changed count affects both alike and
    // whatever was applied is also undone.
    h->undoLists = lists;
    h->undoListCounts = counts;
    h->slotListStride = 2;
    // The target records what this cell holds during its run. That is the one way to see the
    // modulation, since it is gone again by the time the routine returns.
    target->watched = &cutoff;

    // The matrix applies before the modules run, so the first block sees the rows as the
    // previous block left them.
    man.render(4);
    std::fill(man.row(lfo->getFirstModulator()), man.row(lfo->getFirstModulator()) + 16, 0.5f);
    int32_t p = 0, q = 4;
    // The root routine is called directly, so nothing comes between filling the row and the matrix
    // reading it.
    man.rootRecord.callback(&p, &q, &man.rootRecord, h);
    EXPECT_FLOAT_EQ(target->seenValue, 40.0f + 20.0f * 0.5f);
    EXPECT_EQ(cutoff, 40.0f) << "undone after the modules ran";

    // 40 + 1000 * 0.5 would be 540, so the slot's maximum of 150 takes effect. The next case
    // expects to start from 40 again, so a limited change has to be undone exactly as well.
    slots[0].depth = 1000.0f;
    std::fill(man.row(lfo->getFirstModulator()), man.row(lfo->getFirstModulator()) + 16, 0.5f);
    man.rootRecord.callback(&p, &q, &man.rootRecord, h);
    EXPECT_EQ(target->seenValue, 150.0f) << "limited to the slot's range";

    slots[0].depth = 20.0f;
    slots[0].viaSource = lfo->getFirstModulator();
    // The second source scales the first, and a depth of 100 lets its whole value through: 20 *
    // 0.5 * 0.5 adds 5, so the target sees 45.
    slots[0].viaDepth = 100.0f;
    std::fill(man.row(lfo->getFirstModulator()), man.row(lfo->getFirstModulator()) + 16, 0.5f);
    man.rootRecord.callback(&p, &q, &man.rootRecord, h);
    EXPECT_FLOAT_EQ(target->seenValue, 40.0f + 20.0f * 0.5f * 0.5f);
    EXPECT_EQ(cutoff, 40.0f);

    // A list of one slot, then of none.
    slots[0].viaSource = 0;
    counts[0] = 1;
    std::fill(man.row(lfo->getFirstModulator()), man.row(lfo->getFirstModulator()) + 16, 0.5f);
    man.rootRecord.callback(&p, &q, &man.rootRecord, h);
    EXPECT_FLOAT_EQ(target->seenValue, 40.0f + 20.0f * 0.5f);
    EXPECT_EQ(cutoff, 40.0f);
    // With an empty list nothing is applied and nothing undone, so the target sees the plain 40.
    counts[0] = 0;
    man.rootRecord.callback(&p, &q, &man.rootRecord, h);
    EXPECT_EQ(target->seenValue, 40.0f);
}

TEST(Circuit, SourceValuesAreReadBackAfterEachModuleAndUnwrittenOnesCountAsZero) {
    EngineLog log;
    FakeAudioMan man;
    auto* circuit = new AM_CircuitObject(&man, "main: Main", 1, 0);
    man.adopt(circuit);
    auto* writer = new TestModule(&man, "ENV1: Env1", ModuleShape{0, 0, 1, 1, 0, {}});
    auto* silent = new TestModule(&man, "LFO2: Lfo2", ModuleShape{0, 0, 1, 1, 0, {}});
    circuit->add(writer);
    circuit->add(silent);
    man.engage();
    writer->writeSources = true;
    writer->sourceValue = 0.75f;
    AM_HostInfo* h = man.getHostInfo();
    // A left-over value that the render has to replace. The second module writes nothing to its
    // source, so 9 must become 0 and the log must name the module and the source index.
    h->rowValues[silent->getFirstModulator()] = 9.0f;
    man.render(2);
    EXPECT_EQ(h->rowValues[writer->getFirstModulator()], 0.75f);
    EXPECT_EQ(h->rowValues[silent->getFirstModulator()], 0.0f);
    EXPECT_TRUE(log.contains("ALERT! ModSource value <-> buffer section mismatch LFO2: Lfo2 " +
                             std::to_string(silent->getFirstModulator())));
}

// A module that takes the parameter copy while in use and notes whether it ran on its own slice.
struct SliceWatcher : TestModule {
    using TestModule::TestModule;
    bool usesParameterCopy() override { return true; }
    // Notes before the normal processing whether the record points at the module's own shared
    // state or at a copy made for this run.
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* r, AM_HostInfo* h) override {
        sawOwnSlice = r->shared == getSharedState();
        TestModule::process(p, q, r, h);
    }
    bool sawOwnSlice = false;
};

// What the block keeps of its modules between blocks (their slices, sources and use) follows a
// new run order, a use count that changes and a new lay-out of the tree.
TEST(Circuit, WhatABlockKeptOfItsModulesFollowsRunOrderUseAndLayout) {
    EngineLog log;
    FakeAudioMan man;
    auto* circuit = new AM_CircuitObject(&man, "main: Main", 1, 0);
    man.adopt(circuit);
    auto* a = new SliceWatcher(&man, "A: A", ModuleShape{0, 64, 1, 1, 0, {}});
    auto* b = new SliceWatcher(&man, "B: B", ModuleShape{0, 64, 1, 2, 0, {}});
    circuit->add(a);
    circuit->add(b);
    man.engage();
    a->writeSources = b->writeSources = true;
    a->sourceValue = 0.25f;
    b->sourceValue = 0.75f;
    AM_HostInfo* h = man.getHostInfo();
    // Checks the one source of the first module and both sources of the second, so values filed
    // under the wrong module or a skipped second source show up.
    auto sourcesTaken = [&] {
        return h->rowValues[a->getFirstModulator()] == 0.25f && h->rowValues[b->getFirstModulator()] == 0.75f &&
               h->rowValues[b->getFirstModulator() + 1] == 0.75f;
    };
    man.render(1);
    // The second block is the first that can run on what an earlier one kept.
    man.render(1);
    EXPECT_TRUE(sourcesTaken());
    EXPECT_TRUE(a->sawOwnSlice);

    {
        AM_CircuitObject::RunOrderEdit edit(*circuit);
        circuit->setRunCount(0);
        circuit->setModule("B: B", 0, 0);
        circuit->setModule("A: A", 0, 0);
    }
    // Cleared so that values left from the blocks before cannot satisfy the check; the next render
    // has to write all three again.
    std::fill(h->rowValues, h->rowValues + AM_HostInfo::kRowValueCount, 0.0f);
    man.render(1);
    EXPECT_TRUE(sourcesTaken()) << "each entry takes the sources of the module it runs";

    a->changeUseCount(true);
    man.render(1);
    EXPECT_FALSE(a->sawOwnSlice) << "a module taken into use runs on a copy of its parameters";
    a->changeUseCount(false);
    man.render(1);
    EXPECT_TRUE(a->sawOwnSlice);

    // The tree laid out again into other memory (with the run order the lay-out gives): the
    // records point at the new slices.
    {
        AM_CircuitObject::RunOrderEdit edit(*circuit);
        circuit->setRunCount(0);
        circuit->setModule("A: A", 0, 0);
        circuit->setModule("B: B", 0, 0);
    }
    man.render(1);
    // 16 spare bytes leave room to move the start up to an aligned address.
    std::vector<uint8_t> arena(static_cast<size_t>(man.voiceArena + man.sharedArena) + 16);
    // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 0x1005 becomes
    // 0x1010, while 0x1010 stays as it is.
    auto* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(arena.data()) + 15) & ~uintptr_t{15});
    uint8_t* voiceCursor = start;
    uint8_t* sharedCursor = start + man.voiceArena;
    circuit->layoutState(voiceCursor, sharedCursor, h);
    // The record that runs the circuit itself belongs to the manager, so the test points it at the
    // new memory by hand. Left alone it would still name the old slices.
    man.rootRecord.state = circuit->getChannelState(0);
    man.rootRecord.shared = circuit->getSharedState();
    man.render(1);
    const int32_t at = circuit->findRecord(a);
    ASSERT_GE(at, 0);
    EXPECT_EQ(circuit->getRecord(at)->shared, a->getSharedState());
    EXPECT_TRUE(a->sawOwnSlice);
    EXPECT_TRUE(sourcesTaken());
    // Covers the whole test: in none of the blocks did a module's sources fail to reach their
    // rows.
    EXPECT_FALSE(log.contains("ALERT!"));
}

// Two circuits alike, one running from the steps its blocks keep, the other looking every entry
// up in each block: block after block the same outputs, source values and parameter copies,
// through fewer and more rows, more sources in the tree (which one module takes all of), a new
// run order, a module taken into use and out again, and a bypass fade.
TEST(Circuit, TheStepsABlockKeepsRunAsTheEntriesLookedUpEveryBlock) {
    struct Twin {
        // Members are initialised in the order they are declared, and the circuit and the modules
        // take the manager's address, so the manager stands first.
        FakeAudioMan man;
        AM_CircuitObject* circuit = new AM_CircuitObject(&man, "main: Main", 2, 0);
        TestModule* a = new TestModule(&man, "A: A", ModuleShape{0, 16, 1, 2, AM_Kind::kHasActiveParameter, {}});
        SliceWatcher* b = new SliceWatcher(&man, "B: B", ModuleShape{0, 16, 1, 1, 0, {}});
        TestModule* all = new TestModule(&man, "C: C", ModuleShape{0, 16, 1, 0, AM_Kind::kCopiesAllModulators, {}});
        explicit Twin(bool keep) {
            man.adopt(circuit);
            circuit->add(a);
            circuit->add(b);
            circuit->add(all);
            b->setChannelOffsets(0, 1);
            man.engage();
            // The one difference between the twins: true runs from the kept steps, false looks
            // every entry up again in each block.
            circuit->keepBlockSteps(keep);
            man.setParameter(circuit->getFirstParameterIndex(), 1.0f);
            a->writeSources = b->writeSources = true;
            AM_HostInfo* h = man.getHostInfo();
            // A marker in every cell, the same in both twins, so an entry that just one of them
            // writes or clears shows in the comparison.
            std::fill(h->rowValues, h->rowValues + AM_HostInfo::kRowValueCount, 9.0f);
        }
    };
    Twin kept(true), fresh(false);
    const int32_t rows = FakeAudioMan::kRows;
    // The changes lie at least six blocks apart, so the kept steps are used for several blocks
    // after each one and not just in the block where they are made again.
    for (int block = 0; block < 120; ++block) {
        for (Twin* t : {&kept, &fresh}) {
            AM_HostInfo* h = t->man.getHostInfo();
            // The source values move with the block number, so a value kept over from an earlier
            // block would differ from the fresh twin's.
            t->a->sourceValue = 0.01f * static_cast<float>(block);
            t->b->sourceValue = -0.02f * static_cast<float>(block);
            t->a->level = 1.0f + static_cast<float>(block % 3);
            std::fill(t->man.bus(0), t->man.bus(0) + 64, 0.5f);
            switch (block) {
            case 10: h->modulationRowCount = t->b->getFirstModulator(); break;  // B's source has no row
            // The number of rows now ends right after A's first source, leaving A's second source
            // without a row.
            case 16: h->modulationRowCount = t->a->getFirstModulator() + 1; break;
            case 22: h->modulationRowCount = rows; break;
            case 28: h->modulatorCount += 2; break;  // C takes two sources more
            case 34: {
                // The braces of this case end the edit before the render below, so the same block
                // already runs the new order.
                AM_CircuitObject::RunOrderEdit edit(*t->circuit);
                t->circuit->setRunCount(0);
                t->circuit->setModule("C: C", 0, 0);
                t->circuit->setModule("B: B", 0, 1);
                t->circuit->setModule("A: A", 0, 0);
                break;
            }
            case 40: t->b->changeUseCount(true); break;
            case 46: t->b->changeUseCount(false); break;
            case 52: t->man.setParameter(t->circuit->getFirstParameterIndex(), 0.0f); break;
            // The 18 blocks since the switch-off are at most 64 frames each, 1152 together,
            // against 8899 for a full fade. The fade therefore turns back midway, and the twins
            // have to agree on that as well.
            case 70: t->man.setParameter(t->circuit->getFirstParameterIndex(), 1.0f); break;
            default: break;
            }
            // Block lengths go round from 1 to 4, so steps kept from one block also have to fit a
            // shorter or longer one.
            t->man.render(1 + block % 4);
        }
        AM_HostInfo* x = kept.man.getHostInfo();
        AM_HostInfo* y = fresh.man.getHostInfo();
        // Compared byte for byte, with no tolerance: both ways have to do the same arithmetic in
        // the same order.
        ASSERT_EQ(std::memcmp(x->rowValues, y->rowValues, sizeof x->rowValues), 0) << "block " << block;
        ASSERT_EQ(std::memcmp(kept.man.bus(0), fresh.man.bus(0), 2 * 64 * sizeof(float)), 0) << "block " << block;
        ASSERT_EQ(kept.b->sawOwnSlice, fresh.b->sawOwnSlice) << "block " << block;
    }
    // 0.5 is what the bus was filled with. A different value shows that the twins did not agree
    // merely because nothing ran.
    EXPECT_NE(kept.man.bus(0)[0], 0.5f) << "A sounds again after its fade";
}

// A circuit's block routine holds the published run list from block to block, one reader,
// unless a circuit above it renders voice by voice: such a circuit may run on several voice
// workers at once, and each block counts itself in and out again.
TEST(Circuit, ABlockHoldsTheRunListItRunsUnlessACircuitAboveRendersVoiceByVoice) {
    FakeAudioMan man;
    auto* root = new AM_CircuitObject(&man, "main: Main", 2, 0);
    man.adopt(root);
    auto* fx = new AM_CircuitObject(&man, "fx: Fx", 2, 0);
    auto* voices = new vexa_test::TestVoiceCircuit(&man, "VCC: VoiceCircuit", 2, 4);
    auto* inner = new AM_CircuitObject(&man, "sub: Sub", 2, 0);
    root->add(fx);
    root->add(voices);
    voices->add(inner);
    fx->add(new TestModule(&man, "A: A", ModuleShape{0, 16, 1, 0, 0, {}}));
    inner->add(new TestModule(&man, "B: B", ModuleShape{0, 16, 1, 0, 0, {}}));
    man.engage();
    // The reader used for looking counts itself in as well, so one is taken off to leave the holds
    // of the block routines.
    auto readersBesidesThisOne = [](AM_CircuitObject* circuit) {
        AM_CircuitObject::RunListReader reader(*circuit);
        return reader->readers.load() - 1;
    };
    for (int round = 0; round < 12; ++round) {
        man.render(1);
        // Still 1 after every round, so a block that moves on to a newer list has to give up its
        // hold on the one before.
        EXPECT_EQ(readersBesidesThisOne(root), 1) << round;
        EXPECT_EQ(readersBesidesThisOne(fx), 1) << round;
        // This circuit sits below the voice circuit, so its blocks must have counted themselves
        // out by the time the render returns.
        EXPECT_EQ(readersBesidesThisOne(inner), 0) << round;
        // New lists, more than the pool holds over the rounds: a hold that is not given back
        // would leave the writers without a free list.
        for (AM_CircuitObject* circuit : {fx, inner})
            circuit->setRunCount(circuit->getModuleCount());
    }
}

// A module with two routines; the circuit picks the current one only when it is asked again.
struct Switchable : TestModule {
    using TestModule::TestModule;
    // The routines are static and find their module through the record. The letter they leave
    // behind tells which of the two ran last.
    static void routineA(int32_t*, int32_t*, AM_ModuleRecord* r, AM_HostInfo*) {
        static_cast<Switchable*>(r->module)->ran = 'A';
    }
    static void routineB(int32_t*, int32_t*, AM_ModuleRecord* r, AM_HostInfo*) {
        static_cast<Switchable*>(r->module)->ran = 'B';
    }
    // Changing useB has no effect by itself: the circuit goes on calling the routine it was given
    // until it asks here again.
    AM_ProcessCallback getProcessCallback(AM_HostInfo*) override { return useB ? &routineB : &routineA; }
    bool useB = false;
    char ran = 0;
};

// A circuit running two switchable modules, one block rendered.
struct TwoRoutines {
    FakeAudioMan man;
    AM_CircuitObject* circuit = new AM_CircuitObject(&man, "main: Main", 1, 0);
    // Both modules have shared state of their own, since its address is what names a module in a
    // refresh.
    Switchable* filter = new Switchable(&man, "VCF1: Filter1", ModuleShape{0, 16, 1, 0, 0, {}});
    Switchable* other = new Switchable(&man, "VCF2: Filter2", ModuleShape{0, 16, 1, 0, 0, {}});
    TwoRoutines() {
        man.adopt(circuit);
        circuit->add(filter);
        circuit->add(other);
        man.engage();
        // One block with the first routine, so both modules start the tests at 'A'.
        man.render(1);
    }
};

TEST(Circuit, MessageSixteenAsksTheNamedModuleForItsRoutineAgain) {
    TwoRoutines t;
    FakeAudioMan& man = t.man;
    Switchable *filter = t.filter, *other = t.other;
    EXPECT_EQ(filter->ran, 'A');
    filter->useB = other->useB = true;
    man.render(1);
    EXPECT_EQ(filter->ran, 'A') << "routines are chosen when the circuit asks, not per block";
    // The refresh names its module by shared state. The other module has changed its choice too,
    // but has to keep the old routine until it is asked itself.
    filter->sendMessage(0, AM_TreeMsg::kRefreshCallbacks, filter->getObjectIndex(), filter->getSharedState());
    man.render(1);
    EXPECT_EQ(filter->ran, 'B');
    EXPECT_EQ(other->ran, 'A') << "only the module whose shared state was named";
    // A null address names no single module, so the broadcast reaches the other one as well.
    man.host().broadcast(&man, 0, AM_TreeMsg::kRefreshCallbacks, 0, nullptr);
    man.render(1);
    EXPECT_EQ(other->ran, 'B');
}

// The audio thread's form of message sixteen: a flag, taken up at the circuit's next block; a
// run list the writer publishes afterwards (from its own tables, which still hold the old
// routine) gets the refreshed routine again.
TEST(Circuit, ARefreshRequestedWithoutTheLockAppliesAtTheNextBlock) {
    TwoRoutines t;
    FakeAudioMan& man = t.man;
    AM_CircuitObject* circuit = t.circuit;
    Switchable *filter = t.filter, *other = t.other;
    filter->useB = other->useB = true;
    circuit->requestCallbackRefresh(filter->getSharedState());
    // The request alone runs nothing; the letter can change no earlier than the next block.
    EXPECT_EQ(filter->ran, 'A');
    man.render(1);
    EXPECT_EQ(filter->ran, 'B');
    EXPECT_EQ(other->ran, 'A') << "only the module whose shared state was named";

    other->useB = false;
    // Refreshing the other module publishes a new run list. The first module's routine came
    // through the flag and not through the writer's tables, so it would fall back to 'A' here if
    // it were not applied again.
    circuit->receiveMessage(nullptr, AM_TreeMsg::kRefreshCallbacks, 0, other->getSharedState());
    man.render(1);
    EXPECT_EQ(filter->ran, 'B') << "a newer run list keeps the refreshed routine";
    EXPECT_EQ(other->ran, 'A');

    filter->useB = false;
    other->useB = true;
    // Both choices were swapped before this one request, so a single block has to change the two
    // modules in opposite directions.
    circuit->requestCallbackRefresh(nullptr);
    man.render(1);
    EXPECT_EQ(filter->ran, 'A');
    EXPECT_EQ(other->ran, 'B') << "null names every record";
}

TEST(Circuit, ALargeSharedSliceRunsWithoutTheParameterCopy) {
    EngineLog log;
    FakeAudioMan man;
    auto* circuit = new AM_CircuitObject(&man, "main: Main", 1, 0);
    man.adopt(circuit);
    auto* small = new SliceWatcher(&man, "S: Small", ModuleShape{0, 64, 1, 0, 0, {}});
    // 9000 bytes are more than the buffer for parameter copies holds, so this module runs on its
    // own slice and an alert gives its name and size.
    auto* big = new SliceWatcher(&man, "B: Big", ModuleShape{0, 9000, 1, 0, 0, {}});
    circuit->add(small);
    circuit->add(big);
    man.engage();
    // Both have to be in use, because a module that is not runs on its own slice anyway and the
    // size would make no difference.
    small->changeUseCount(true);
    big->changeUseCount(true);
    man.render(1);
    EXPECT_FALSE(small->sawOwnSlice) << "a module in use runs on a copy of its parameters";
    EXPECT_TRUE(big->sawOwnSlice);
    EXPECT_TRUE(log.contains("ALERT! AM_CircuitObject::runModule param size of B: Big larger than sizeof tmpParams: 9000"));
    // For the run on a copy the record was pointed away from the module's slice. It has to be
    // turned back afterwards, or it would keep naming the temporary copy.
    EXPECT_EQ(small->getSharedState(), circuit->getRecord(0)->shared) << "the record points at the module's own slice again";
}

}  // namespace
