/*
 * Builds small engines through ParamsEngine and checks the table of parameter descriptors that
 * AM_ParaMan keeps for them. A test first sets the counts of XY coordinates, targets and matrix
 * slots, then adds modules, and then calls engage(), after which global indices, published order,
 * source lists and defaults can be read. Cases that look just at the manager's own parameters skip
 * engage(), since those descriptors exist after construction. Anything that has to influence the
 * table, such as source flags, preferences, missing cells or the setup hook, is put in place
 * before engage().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/params/AM_ParaMan.h"
#include "engine/params/ParaManFixture.h"

using namespace vexa_params_test;

namespace {

// A null descriptor turns into a readable text, so a failed comparison prints instead of crashing.
std::string shortOf(const ParamInfo* p) { return p != nullptr ? std::string(p->shortNameText()) : "<null>"; }
std::string longOf(const ParamInfo* p) { return p != nullptr ? std::string(p->longNameText()) : "<null>"; }

}  // namespace

// The own parameters come in blocks: 4 coordinates at 0 to 3, 4 * 2 meta cells of 3 parameters at
// 4 to 27, two usage meters at 28 and 29, 4 matrix slots of 5 parameters at 30 to 49, then 49
// fixed ones up to 98. The rows below pick the edges of these blocks. A cell's target sits at 4 +
// 3 * (row * 2 + column), so MT31, row 2 and column 0, is at 4 + 12 = 16.
TEST(ParaManRegistry, OwnParametersFollowTheGroupLayout) {
    ParamsEngine engine;  // X = 4, T = 2, M = 4
    AM_ParaMan& pm = *engine.para;
    EXPECT_EQ(pm.getNumParameters(false), 99);
    struct Case { int32_t local; const char* shortName; const char* longName; uint32_t type; uint32_t flags; };
    const Case cases[] = {
        {0, "X_1", "X1", 2, 0x7},
        {3, "Y_2", "Y2", 2, 0x7},
        {4, "MT11", "XY1 TargetX1", 5, 0x10080},
        {5, "ML11", "XY1 Right1", 1, 0x1000081},
        {6, "MR11", "XY1 Left1", 1, 0x1000081},
        {7, "MT12", "XY1 TargetX2", 5, 0x10080},
        {10, "MT21", "XY1 TargetY1", 5, 0x10080},
        {11, "ML21", "XY1 Up1", 1, 0x1000081},
        {12, "MR21", "XY1 Down1", 1, 0x1000081},
        {16, "MT31", "XY2 TargetX1", 5, 0x10080},
        {28, "ModU1", "Mod usage1", 3, 0},
        {29, "ModU2", "Mod usage2", 3, 0},
        {30, "MMT1", "Matrix1 Target", 5, 0x10080},
        {31, "MMS1", "Matrix1 Source", 0, 0x14},
        {32, "MMD1", "Matrix1 Depth", 1, 0x7},
        {33, "MMVS1", "Matrix1 ViaSrc", 0, 0x14},
        {34, "MMVD1", "Matrix1 Via", 1, 0x7},
        {45, "MMT4", "Matrix4 Target", 5, 0x10080},
        {50, "SBase", "SwingBase", 0, 0},
        {70, "Rev", "Revision", 0, 0},
        {96, "CtrlA", "Control A", 0, 0x1008080},
        {98, "MetaB", "MetaBank", 1540, 0x100},
    };
    for (const Case& c : cases) {
        const ParamInfo* p = pm.getParameterInfo(c.local);
        // This has to stop the test, because the type and flags checks below dereference p.
        ASSERT_NE(p, nullptr) << c.local;
        EXPECT_EQ(shortOf(p), c.shortName) << c.local;
        EXPECT_EQ(longOf(p), c.longName) << c.local;
        EXPECT_EQ(p->type, c.type) << c.local;
        EXPECT_EQ(p->flags, c.flags) << c.local;
    }
    // 99 is one past the last own parameter, and the lookup answers null there.
    EXPECT_EQ(pm.getParameterInfo(99), nullptr);
    // A matrix source is paired with the depth of its own slot, and the via source with the via
    // depth.
    EXPECT_STREQ(AM_ParaMan::companionName(*pm.getParameterInfo(31)), "MMD1");
    EXPECT_STREQ(AM_ParaMan::companionName(*pm.getParameterInfo(33)), "MMVD1");
}

TEST(ParaManRegistry, CountsFollowTheConstructorArguments) {
    struct Case { int32_t x, t, m, expected; };
    // The expected count is 51 + 5 * m + x * (3 * t + 1): 51 parameters that are always there,
    // five per matrix slot, and per coordinate its own value plus three for each target. With 2,
    // 1, 1 that makes 51 + 5 + 8 = 64.
    for (const Case& c : {Case{0, 0, 0, 51}, Case{2, 1, 1, 51 + 5 + 2 * 4}, Case{8, 2, 16, 51 + 80 + 8 * 7}}) {
        ParamsEngine engine(ParamsEngine::Config{c.x, c.t, c.m});
        EXPECT_EQ(engine.para->getNumParameters(false), c.expected) << c.x << " " << c.t << " " << c.m;
    }
}

TEST(ParaManRegistry, TooManyMetaCellsAreRefusedAtConstruction) {
    LogCapture log;
    // 8 coordinates with 12 targets would need 96 cells. The constructor logs this and lowers the
    // targets per coordinate, while the coordinate count stays at 8.
    ParamsEngine engine(ParamsEngine::Config{8, 12, 0});
    EXPECT_TRUE(log.contains("meta cells exceed 64"));
    // 8 coordinates keep 8 targets each: 64 cells.
    EXPECT_EQ(engine.para->getNumParameters(false), 51 + 8 * (3 * 8 + 1));
}

TEST(ParaManRegistry, CollectsEveryParameterOfTheTreeInTreeOrder) {
    ParamsEngine engine;
    ParamsModule* a = engine.addModule("OSC1: Osc1", {param("Tune", 1, -24, 24, 0, 0x4), param("Wave", 0, 0, 3, 1, 0x4)});
    ParamsModule* b = engine.addModule("VCF1: Filter1", {param("Cut", 1, 0, 100, 50, 0x6)});
    // Global indices are handed out by engage(), so the modules have to be in the tree before it.
    engine.engage();
    AM_ParaMan& pm = *engine.para;
    EXPECT_EQ(pm.getNumAllParameters(), 99 + 3);
    EXPECT_EQ(pm.getFirstParameterIndex(), 0);
    // The own 99 parameters take 0 to 98, so the first module starts at 99 with Tune and Wave, and
    // the second follows at 101.
    EXPECT_EQ(engine.global(a, 0), 99);
    EXPECT_EQ(engine.global(b, 0), 101);
    for (int32_t i = 0; i < pm.getNumAllParameters(); ++i)
        EXPECT_EQ(pm.paramInfo(i)->ParamID, i);
    const ParamInfo* cut = pm.paramInfo(101);
    EXPECT_EQ(cut->ownerIndex, b->getObjectIndex());
    EXPECT_EQ(cut->localIndex, 0);
    // The registry points straight at the module's cell, so a write through this pointer is what
    // the module reads.
    EXPECT_EQ(pm.getValuePointer(101), b->cells[0].data());
    // Defaults are in place, in the registry and in the modules' cells.
    EXPECT_FLOAT_EQ(engine.value(101), 50.0f);
    EXPECT_FLOAT_EQ(b->floatCell(0), 50.0f);
    EXPECT_EQ(a->intCell(1), 1);
    // Parameter references reach every parameter.
    EXPECT_FLOAT_EQ(pm.paramInfo(4)->maxValue, 101.0f);
    // The info record carries the same default under the same global index.
    EXPECT_EQ(engine.info().parameterValues[101], 50.0f);
}

TEST(ParaManRegistry, PublishedOrderIsStableByOrderKeyAndOnlyForAutomatableParameters) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    // The last argument of param() is the order key. The keys 100 and 300 both occur twice, to
    // show that equal keys keep their tree order, and "hid" has a low key but lacks the
    // automatable flag 0x4.
    engine.addModule("M1: One", {param("a", 1, 0, 1, 0, 0x4, 300), param("b", 1, 0, 1, 0, 0x4, 100),
                                 param("hid", 1, 0, 1, 0, 0x0, 50), param("c", 1, 0, 1, 0, 0x4, 300)});
    engine.addModule("M2: Two", {param("d", 1, 0, 1, 0, 0x4, 100), param("e", 1, 0, 1, 0, 0x4, 0)});
    engine.engage();
    AM_ParaMan& pm = *engine.para;
    std::vector<std::string> order;
    // The table runs from published position to internal index.
    for (int32_t internal : pm.getPublishedIndexTable())
        order.push_back(std::string(pm.paramInfo(internal)->shortNameText()));
    // PCore publishes nothing of its own (its keys are 0, like "e", which follows it in tree order).
    EXPECT_EQ(order, (std::vector<std::string>{"e", "b", "d", "a", "c"}));
    // Both directions have to agree: publishedIndex leads into the table, and the entry there
    // leads back to the same parameter. Parameters that can't be automated hold -1.
    for (int32_t i = 0; i < pm.getNumAllParameters(); ++i) {
        const ParamInfo* p = pm.paramInfo(i);
        if ((p->flags & AM_ParamFlag::kAutomatable) == 0)
            EXPECT_EQ(p->publishedIndex, -1) << p->shortNameText();
        else
            EXPECT_EQ(pm.getPublishedIndexTable()[static_cast<size_t>(p->publishedIndex)], i);
    }
}

TEST(ParaManRegistry, SetupHookRunsBeforeTheSort) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    ParamsModule* m = engine.addModule("M1: One", {param("a", 1, 0, 1, 0, 0x4), param("b", 1, 0, 1, 0, 0x4)});
    // The hook raises the order key of "a" above that of "b", which swaps their published
    // positions. If the sort ran first, "a" would still be at 0.
    engine.setup = [m](ParamsEngine& e) { e.para->paramInfoForSetup(e.global(m, 0))->revision = 9000; };
    engine.engage();
    EXPECT_EQ(engine.para->paramInfo(engine.global(m, 1))->publishedIndex, 0);
    EXPECT_EQ(engine.para->paramInfo(engine.global(m, 0))->publishedIndex, 1);
}

TEST(ParaManRegistry, ModulationSourcesViaSourcesAndSelectors) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    ParamsModule* lfo = engine.addModule("LFO1: Lfo1", {}, 2);
    // Sources are numbered through the tree from 1, as 0 is "none": the two of LFO1 become 1 and
    // 2, that of ENV1 becomes 3. Flag 0x400000 puts a source on the via list as well.
    lfo->sourceFlags = {0x1 | 0x400000, 0x400000 | 0x100000};
    ParamsModule* env = engine.addModule("ENV1: Env1", {}, 1);
    env->sourceFlags = {0x800000};
    ParamsModule* user = engine.addModule("VCF1: Filter1", {param("Src", 0, 0, 0, 0, 0x10), param("VSrc", 0, 0, 0, 0, 0x10 | 0x400000 | 0x100000),
                                                            param("FSrc", 0, 0, 0, 0, 0x10 | 0x800000)});
    engine.engage();
    AM_ParaMan& pm = *engine.para;
    const auto names = pm.getModulationSourceNames();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[0].name, "none");
    EXPECT_STREQ(names[1].name, "LFO1 1");
    EXPECT_STREQ(names[3].name, "ENV1 1");
    ASSERT_EQ(pm.getViaSourceNames().size(), 2u);
    EXPECT_STREQ(pm.getViaSourceNames()[1].name, "LFO1 2");
    // Via entries count from 0 without a "none", and the table translates them to source numbers.
    EXPECT_EQ(engine.info().viaTable[0], 1);
    EXPECT_EQ(engine.info().viaTable[1], 2);
    EXPECT_EQ(engine.info().sourceFirstSlot[2], 1);
    // Source n is held in bit n - 1, so this is source 2, the one flagged 0x100000.
    EXPECT_EQ(AM_modulatorBits(engine.info().alwaysActive1), 1u << 1);

    const ParamInfo* src = pm.paramInfo(engine.global(user, 0));
    // A selector's range is set from its list: four names give a maximum of 3, the two via names a
    // maximum of 1.
    EXPECT_FLOAT_EQ(src->maxValue, 3.0f);
    const ParamInfo* via = pm.paramInfo(engine.global(user, 1));
    EXPECT_FLOAT_EQ(via->maxValue, 1.0f);
    EXPECT_FLOAT_EQ(via->defaultValue, 1.0f);  // the first via source flagged 0x100000
    EXPECT_FLOAT_EQ(pm.paramInfo(engine.global(user, 2))->defaultValue, 3.0f);

    // The list offered depends on the selector's flags, so the same position can mean different
    // sources: "LFO1 1" is entry 1 in the full list but entry 0 in the via list.
    const AM_ValueName* list = nullptr;
    EXPECT_EQ(pm.getValueStrings(engine.global(user, 0), &list), 4);
    EXPECT_STREQ(list[2], "LFO1 2");
    EXPECT_EQ(pm.getValueStrings(engine.global(user, 1), &list), 2);
    EXPECT_STREQ(list[0], "LFO1 1");
}

TEST(ParaManRegistry, OwnValueNames) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    engine.engage();
    AM_ParaMan& pm = *engine.para;
    struct Case { AM_ParaMan::Fixed f; int32_t count; int32_t at; const char* name; };
    const Case cases[] = {{AM_ParaMan::kSBase, 24, 23, "8/1"}, {AM_ParaMan::kPForm, 3, 2, "h2p extended"},
                          {AM_ParaMan::kChLay, 8, 7, "stereo-surround"}, {AM_ParaMan::kMidiL, 8, 7, "fineSelected"},
                          {AM_ParaMan::kArch, 1, 0, "Win x86"}, {AM_ParaMan::kCtrlA, 120, 0, "None"},
                          {AM_ParaMan::kCtrlB, 120, 11, "CC 11 Expression"}};
    // Each row checks the list length and one entry, mostly the last one, where a missing name
    // would show.
    for (const Case& c : cases) {
        const AM_ValueName* list = nullptr;
        EXPECT_EQ(pm.getValueStrings(engine.fixed(c.f), &list), c.count) << c.name;
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(list[c.at], c.name);
    }
    // 120 names give a highest value of 119.
    EXPECT_FLOAT_EQ(pm.paramInfo(engine.fixed(AM_ParaMan::kCtrlA))->maxValue, 119.0f);
    EXPECT_FLOAT_EQ(engine.value(engine.fixed(AM_ParaMan::kCtrlB)), 11.0f);
}

TEST(ParaManRegistry, HostProductAndPreferencesAdjustDescriptors) {
    struct Case { const char* host; const char* api; int32_t channels; float chLayDefault, chLayMax, surrDefault; const char* apiText; };
    // The default channel layout depends on host and channel count together. With two channels the
    // range shrinks to 0, which leaves a single layout.
    const Case cases[] = {
        {"Live", "VST3", 8, 2, 8, 1, "VST3"},
        {"Reaper", "AudioUnit AU", 8, 0, 8, 1, "AU"},
        {"Live", "VST2", 2, 0, 0, 0, "VST2"},
    };
    for (const Case& c : cases) {
        ParamsEngine::Config config{0, 0, 0};
        config.host = c.host;
        config.api = c.api;
        config.channels = c.channels;
        ParamsEngine engine(config);
        // The preference is read by its text key while the engine starts, so it has to be stored
        // before engage().
        engine.preferences["Control A Default"] = 7;
        engine.engage();
        const ParamInfo* chLay = engine.para->paramInfo(engine.fixed(AM_ParaMan::kChLay));
        EXPECT_FLOAT_EQ(chLay->defaultValue, c.chLayDefault) << c.host << c.channels;
        EXPECT_FLOAT_EQ(chLay->maxValue, c.chLayMax) << c.host << c.channels;
        EXPECT_FLOAT_EQ(engine.para->paramInfo(engine.fixed(AM_ParaMan::kSurrO))->defaultValue, c.surrDefault);
        EXPECT_FLOAT_EQ(static_cast<float>(engine.info().channelLayout), c.chLayDefault);
        EXPECT_STREQ(engine.para->getApiText(), c.apiText);
        EXPECT_FLOAT_EQ(engine.value(engine.fixed(AM_ParaMan::kCtrlA)), 7.0f);
    }
}

TEST(ParaManRegistry, WalkReportsSharedAndMissingValueCells) {
    LogCapture log;
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    ParamsModule* m = engine.addModule("M1: One", {param("Glide", 1, 0, 1, 0, 0x2), param("b", 1, 0, 1, 0)});
    // Glide asks for smoothing with flag 0x2, but a ramp needs a cell to write to. Without one the
    // flag is taken away and the log says so.
    m->withoutCell[0] = true;
    engine.engage();
    EXPECT_TRUE(log.contains("ALERT! Can't smooth"));
    EXPECT_EQ(engine.para->paramInfo(engine.global(m, 0))->flags & AM_ParamFlag::kSmoothed, 0u);
}
