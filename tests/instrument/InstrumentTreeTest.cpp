// The product's identity and module tree: the plug-in definition, the process description and
// the tree an engaged instrument holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/AM_AudioObject.h"
#include "engine/voices/AM_VoiceCircuitMin.h"
#include "foundation/AM_InstallerExports.h"
#include "instrument/AM_OfflineRender.h"
#include "support/LogCapture.h"

namespace {

// A null parent gives an empty list, so a module missing from the tree shows up as a readable
// mismatch of names and not as a crash. The names are copied into strings in sibling order, which
// makes the comparisons below check order as well as presence.
std::vector<std::string> childNames(AM_Tree* parent) {
    std::vector<std::string> names;
    for (AM_Tree* c = parent != nullptr ? parent->getFirstChild() : nullptr; c != nullptr; c = c->getNextSibling())
        names.emplace_back(c->getName());
    return names;
}

// The parent is dereferenced without a check, so callers pass a tree that exists. A name that
// isn't found gives null, which childNames turns into an empty list.
AM_Tree* child(AM_Tree* parent, const std::string& name) {
    for (AM_Tree* c = parent->getFirstChild(); c != nullptr; c = c->getNextSibling())
        if (name == c->getName())
            return c;
    return nullptr;
}

}  // namespace

TEST(InstrumentTree, EngageBuildsTheProductTreeInRenderOrder) {
    AM_OfflineRender offline;
    AM_AudioObject* root = offline.engine().getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "main: Main Output");
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"PCore: Core", "LFOG: LfoG1", "VCC: VoiceCircuit",
                                                          "GridFX: FXGrid", "VMas: Master"}));
    EXPECT_EQ(childNames(child(root, "PCore: Core")), (std::vector<std::string>{"iCom"}));
    EXPECT_EQ(childNames(child(root, "VCC: VoiceCircuit")),
              (std::vector<std::string>{"ENV1: Env1", "ENV2: Env2", "LFO1: Lfo1", "LFO2: Lfo2", "OSC1: Oscillator1",
                                        "OSC2: Oscillator2", "Noise1: Noise1", "VCF1: Filter1", "VCA1: VoiceMix"}));
    EXPECT_EQ(childNames(child(root, "GridFX: FXGrid")),
              (std::vector<std::string>{"ModFX1: ModFX1", "Delay1: Delay1", "Rev1: Rev1"}));
    // An empty list would also come from a missing module, but the check of the root's children
    // above has already named the Master.
    EXPECT_EQ(childNames(child(root, "VMas: Master")), std::vector<std::string>{});

    auto* voices = dynamic_cast<AM_AudioObject*>(child(root, "VCC: VoiceCircuit"));
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(voices->getModuleTag(), 1);
    EXPECT_EQ(static_cast<int32_t>(AM_VoiceCircuitMin::kVoiceParamCount), 29);
}

TEST(InstrumentTree, ProcessDescriptionAndDefinitionTable) {
    AM_OfflineRender offline;
    const ProcessDescription* d = offline.engine().getProcessDescription();
    EXPECT_STREQ(d->displayName, "VexaKT 1.1.1");
    EXPECT_STREQ(d->productName, "VexaKT");
    EXPECT_STREQ(d->folderName, "VexaKT");
    EXPECT_STREQ(d->makerName, "Ovra");
    EXPECT_EQ(d->inputBusses, 0);
    EXPECT_EQ(d->channelsPerBus, 2);
    EXPECT_EQ(d->outputBusses, 1);
    // The bytes 01 01 01 agree with the 1.1.1 in the display name, so both change together.
    EXPECT_EQ(d->packedVersion, 0x010101);
    EXPECT_EQ(d->isInstrument, 1);
    EXPECT_EQ(d->hasModSources, 1);

    EXPECT_EQ(VexaKTIds::kPlugInId, 0x56654B54);
    EXPECT_EQ(VexaKTIds::kMakerCode, 0x4F764D66);
    // The table has a fixed size, and its used part ends at the first record with id 0. The size
    // is asserted because the next line indexes into it.
    ASSERT_EQ(plugInDefinitions().size(), 32u);
    EXPECT_EQ(plugInDefinitions()[1].plugInId, 0) << "one record, then the end of the list";
    const PlugInDefinition* p = findPlugInDefinitionByName("VexaKT");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->plugInId, VexaKTIds::kPlugInId);
    EXPECT_EQ(p->editorWidth, 760);
    EXPECT_EQ(p->editorHeight, 512);
    // A name that is merely the start of a known one must not match.
    EXPECT_EQ(findPlugInDefinitionByName("VexaK"), nullptr);
    EXPECT_EQ(findPlugInDefinitionByName(nullptr), nullptr);
}

TEST(InstrumentTree, InstallerGetsTheDefinitionNames) {
    vexa_test::LogCapture log;
    EXPECT_STREQ(getPlugName(0), "VexaKT");
    // Index 1 lies inside the table but past its one record, while -1 and 99 lie outside its 32
    // entries. All three must give an empty string, since a null pointer would fail EXPECT_STREQ.
    EXPECT_STREQ(getPlugName(1), "");
    EXPECT_STREQ(getPlugName(-1), "");
    EXPECT_STREQ(getPlugName(99), "");
    EXPECT_TRUE(log.has("getPlugName 0"));
}

TEST(InstrumentTree, AnUnknownIdBuildsNothingButStillEngages) {
    // The capture has to exist before the instrument, because the alert is logged while the
    // instrument is being constructed.
    vexa_test::LogCapture log;
    AM_OfflineRender offline({.plugInId = 0x41424344});
    EXPECT_EQ(log.occurrences("ALERT! No plug-in definition for Plug-In ID 41424344"), 1);
    const ProcessDescription* d = offline.engine().getProcessDescription();
    // The product's own definition sets 0 here, so a 1 shows that no definition was applied.
    EXPECT_EQ(d->inputBusses, 1) << "the defaults stay";
    EXPECT_EQ(d->packedVersion, 0);
    EXPECT_EQ(childNames(offline.engine().getRoot()), (std::vector<std::string>{"PCore: Core"}));
    std::vector<float> l(256), r(256);
    offline.renderBlock(l, r);
    for (float v : l)
        EXPECT_EQ(v, 0.0f);
}
