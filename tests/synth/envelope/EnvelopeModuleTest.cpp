// The envelope as an engine module: parameters land in its shared words, gate events reach the
// right voice, and the render writes the modulator row only while the modulator is in use.
#include <gtest/gtest.h>

#include <cstring>

#include "synth/modules/ModuleRig.h"
#include "synth/envelope/AM_EnvelopeVexa.h"

namespace {

using Rig = vexa_test::ModuleRig<AM_EnvelopeVexa>;
constexpr float kUnwritten = AM_HostInfo::kUnwrittenRow;

TEST(EnvelopeModule, DescribesItsParametersAndSource) {
    Rig rig("ENV1: Env1");
    rig.engage();
    EXPECT_EQ(rig.module->getNumParameters(false), 27);
    EXPECT_EQ(rig.module->getParameterInfo(27), nullptr);
    EXPECT_EQ(rig.module->getParameterPointer(27), nullptr);
    EXPECT_EQ(rig.module->getParameterInfo(25)->defaultValue, -60.0f);

    struct Case {
        int32_t index, count;
        const char* last;
    };
    for (const Case& c : {Case{0, 2, "linear"}, Case{1, 3, "Delay"}, Case{2, 9, "Re100"}, Case{26, 6, "4/1"},
                          Case{5, 0, nullptr}}) {
        const AM_ValueName* names = nullptr;
        EXPECT_EQ(rig.module->getValueStrings(c.index, &names), c.count) << c.index;
        if (c.count > 0) {
            EXPECT_STREQ(names[c.count - 1], c.last);
        }
    }

    ModSourceName source;
    rig.module->getModSourceName(0, &source);
    EXPECT_STREQ(source.name, "Env1");
    EXPECT_EQ(source.flags, 0x590000u);
    EXPECT_EQ(source.count, 1);
}

TEST(EnvelopeModule, ParameterCellsAreTheWordsTheRenderReads) {
    Rig rig("ENV1: Env1");
    rig.engage();
    rig.setDefaults();
    rig.set(4, 37.0f);   // Attack
    rig.set(14, -20.0f); // V2S
    rig.set(24, 12.0f);  // K2R
    rig.set(2, 6.0f);    // SustainMode Rel50
    rig.set(26, 3.0f);   // Timebase 1/4
    const EnvelopeSharedState& s = *rig.module->sharedState();
    EXPECT_EQ(s.stageValue[AM_EnvelopeStage::kAttack], 37.0f);
    EXPECT_EQ(s.velocityAmount[AM_EnvelopeStage::kSustain], -20.0f);
    EXPECT_EQ(s.keyAmount[AM_EnvelopeStage::kRelease], 12.0f);
    EXPECT_EQ(s.sustainMode, AM_EnvelopeSustainMode::kRel50);
    EXPECT_EQ(s.timeBase, AM_EnvelopeTimeBase::kQuarter);
    EXPECT_EQ(s.mode, AM_EnvelopeMode::kVSlope);
    EXPECT_EQ(s.fixedLevels[0], 100.0f);
    EXPECT_EQ(s.fixedLevels[4], 0.0f);
}

TEST(EnvelopeModule, GateOnOneVoiceDrivesThatVoiceOnlyAndWritesItsTicks) {
    Rig rig("ENV1: Env1", 4, 3);
    rig.engage();
    rig.setDefaults();
    rig.setActive(3, true);
    rig.gate(2, 1, 1.0f, 64.0f);
    EXPECT_EQ(rig.module->voiceState(1)->pendingGate, 0) << "untouched since prepare";
    EXPECT_EQ(rig.module->voiceState(2)->pendingGate, 1);

    AM_ModuleRecord voice2 = rig.record(2);
    rig.run(voice2, 1, 2);
    const float* row = rig.row(3);
    for (int k = 0; k < 16; ++k) {
        if (k < 4 || k >= 12)
            EXPECT_EQ(row[k], kUnwritten) << k;
        else
            EXPECT_GE(row[k], 0.0f) << k;
    }
    EXPECT_GT(row[11], 0.5f);
    EXPECT_EQ(rig.flags[3], 1);
    EXPECT_EQ(rig.module->voiceState(2)->stage, AM_EnvelopeStage::kDecay);

    // A gate type the envelope does not handle, and a voice it does not have, change nothing.
    rig.gate(1, 2);
    rig.gate(9, 1);
    EXPECT_EQ(rig.module->voiceState(1)->pendingGate, 0);
}

TEST(EnvelopeModule, UnusedModulatorWritesNothingButTakesTheGate) {
    struct Case {
        int32_t modulator;
        bool activeWord1, activeWord2;
        bool writes;
    };
    const Case cases[] = {
        {3, false, false, false},
        {3, true, false, true},
        {30, true, false, false},  // modulators from 24 on are in the second word
        {30, false, true, true},
    };
    for (const Case& c : cases) {
        Rig rig("ENV2: Env2", 1, c.modulator);
        rig.engage();
        rig.setDefaults();
        rig.info.activeModulators1 = AM_modulatorWord(c.activeWord1 ? 0x7fffffu : 0u);
        rig.info.activeModulators2 = AM_modulatorWord(c.activeWord2 ? 0x7fffffu : 0u);
        rig.gate(0, 1);
        AM_ModuleRecord r = rig.record(0);
        rig.run(r, 0, 4);
        EXPECT_EQ(rig.row(c.modulator)[15] != kUnwritten, c.writes) << "modulator " << c.modulator;
        EXPECT_EQ(rig.module->voiceState(0)->pendingGate, -1);
        EXPECT_EQ(rig.module->voiceState(0)->gateHeld, 1);
    }
}

// A call whose values have nowhere to go (no rows, a modulator past the rows, a tick range past
// the row) writes no row but runs the voice as a call with a row does: the same state and running
// flag, call by call, through the attack, the decay, a gate off and the release.
TEST(EnvelopeModule, CallWithoutARowRunsTheVoiceAsACallWithOne) {
    struct Case {
        const char* what;
        int32_t rowCount;
        bool noRows;
        int32_t p, q;
        int32_t ticks;  // what the call runs
    };
    const Case cases[] = {
        {"no rows", 0, true, 0, 4, 4},
        {"modulator past the rows", 3, false, 1, 2, 2},
        {"tick range past the row", 0, false, 3, 2, 0},
        {"negative first tick", 0, false, -1, 2, 0},
    };
    for (const Case& c : cases) {
        Rig with("ENV2: Env2", 1, 5), without("ENV2: Env2", 1, 5);
        for (Rig* rig : {&with, &without}) {
            rig->engage();
            rig->setDefaults();
            rig->set(4, 20.0f);  // Attack
            rig->setActive(5, true);
            rig->gate(0, 1, 0.8f, 60.0f);
        }
        if (c.noRows)
            without.info.modulationValues = nullptr;
        if (c.rowCount > 0)
            without.info.modulationRowCount = c.rowCount;
        AM_ModuleRecord a = with.record(0), b = without.record(0);
        for (int call = 0; call < 400; ++call) {
            if (call == 300) {
                with.gate(0, 0);
                without.gate(0, 0);
            }
            with.run(a, 0, c.ticks);
            without.run(b, c.p, c.q);
            ASSERT_EQ(std::memcmp(with.module->voiceState(0), without.module->voiceState(0), sizeof(EnvelopeVoiceState)),
                      0)
                << c.what << " call " << call;
            ASSERT_EQ(with.flags[5], without.flags[5]) << c.what << " call " << call;
        }
        if (!c.noRows) {
            for (int k = 0; k < AM_HostInfo::kControlValuesPerRow; ++k)
                EXPECT_EQ(without.row(5)[k], kUnwritten) << c.what << " value " << k;
        }
        // A call of no ticks still takes the gates.
        EXPECT_EQ(with.module->voiceState(0)->stage, c.ticks > 0 ? AM_EnvelopeStage::kOff : AM_EnvelopeStage::kRelease)
            << c.what;
    }
}

}  // namespace
