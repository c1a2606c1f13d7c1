/*
 * Drives AM_ParaMan after the engine is engaged and checks what a value change does on its way
 * from setParam to the module. A value is checked, clamped and, for stepped types, rounded; it
 * then reaches the module's cell at once or over 50 blocks, and the owner is told where it needs
 * to know. Further tests cover offsets from XY cells, matrix targets, meters, modulator use
 * counts, block and text parameters, and commands. Since engage() itself sends messages and
 * changes values, tests that count calls clear the recorders first.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/params/AM_ParaMan.h"
#include "engine/params/ParaManFixture.h"
#include "foundation/AM_Log.h"

using namespace vexa_params_test;

namespace {

// PCore without XY or matrix, and one module of typical parameters.
struct SetParamFixture {
    ParamsEngine engine{ParamsEngine::Config{0, 0, 0}};
    ParamsModule* m = nullptr;
    // These are local indices, so their order has to match the parameter list in the constructor.
    enum { kStep, kCont, kSmooth, kCyclic, kNoCell, kNotify, kRender, kRef };
    SetParamFixture() {
        m = engine.addModule("VCF1: Filter1",
                             {param("Type", 0, -5, 5, 0), param("Res", 1, 0, 100, 0), param("Cut", 1, 0, 100, 0, 0x2),
                              param("Phase", 1, 0, 360, 350, 0x2 | 0x200), param("Cmd", 1, 0, 10, 0),
                              param("Mode", 0, 0, 3, 0, 0x80), param("Alg", 0, 0, 3, 0, 0x20), param("Ref", 5, -1, 0, -1)});
        // Has to come before engage(), which looks up the cells.
        m->withoutCell[kNoCell] = true;
        engine.engage();
        // Setting the defaults may already have reported changes, and the tests count from zero.
        m->changes = 0;
        engine.root()->messages.clear();
    }
    int32_t g(int local) { return engine.global(m, local); }
    // Changes are smoothed unless the caller asks otherwise, though this only matters for
    // parameters with flag 0x2.
    void set(int local, float v, bool immediate = false) { engine.para->setParam(g(local), v, 44100.0f, immediate); }
};

}  // namespace

TEST(ParaManSetParam, ClampsOutOfRangeValuesWithTheLogText) {
    SetParamFixture f;
    LogCapture log;
    f.set(f.kCont, 101.0f);
    EXPECT_FLOAT_EQ(f.engine.value(f.g(f.kCont)), 100.0f);
    EXPECT_TRUE(log.contains("value > params_Info[ id ].maxValue: maxValue 100.00, id="));
    // The clamped value has to arrive in the cell, not just in the registry.
    f.set(f.kCont, -3.0f);
    EXPECT_FLOAT_EQ(f.m->floatCell(f.kCont), 0.0f);
    EXPECT_TRUE(log.contains("value < params_Info[ id ].minValue Res -3.00 < 0.00"));
    const int32_t rev = f.engine.fixed(AM_ParaMan::kRev);
    // The revision keeps the program's own number whatever a preset brings. The number sent in
    // only shows up in the log.
    f.engine.para->setParam(rev, 11820.0f, 44100.0f, true);
    EXPECT_FLOAT_EQ(f.engine.value(rev), 12001.0f);
    EXPECT_TRUE(log.contains("Preset for rev 11820 loaded into rev 12001, Revision"));
}

TEST(ParaManSetParam, RoundsSteppedValuesHalfUp) {
    SetParamFixture f;
    struct Case { float in; int32_t out; };
    // Half up means floor(v + 0.5): 2.5 gives 3, but -2.5 gives floor(-2.0) = -2, where rounding
    // away from zero would give -3. The cell, the stored value and the reported value must agree.
    for (const Case& c : {Case{2.5f, 3}, Case{-2.5f, -2}, Case{2.49f, 2}, Case{-2.51f, -3}, Case{4.9f, 5}}) {
        f.set(f.kStep, c.in);
        EXPECT_EQ(f.m->intCell(f.kStep), c.out) << c.in;
        EXPECT_FLOAT_EQ(f.engine.stored(f.g(f.kStep)), static_cast<float>(c.out)) << c.in;
        EXPECT_FLOAT_EQ(f.engine.value(f.g(f.kStep)), static_cast<float>(c.out)) << c.in;
    }
}

TEST(ParaManSetParam, RefusesNonFiniteValuesAndBadIndices) {
    SetParamFixture f;
    LogCapture log;
    f.set(f.kCont, 42.0f);
    // Set at once, so that no ramp is running when the bad values arrive and any later movement
    // must come from them.
    f.set(f.kSmooth, 10.0f, true);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        f.set(f.kCont, bad);
        f.set(f.kSmooth, bad);
        // Runs a block because a bad target on the smoothed parameter would reach the cell only
        // through the ramp.
        f.engine.block();
        EXPECT_FLOAT_EQ(f.m->floatCell(f.kCont), 42.0f);
        EXPECT_FLOAT_EQ(f.engine.value(f.g(f.kSmooth)), 10.0f);
        EXPECT_FLOAT_EQ(f.m->floatCell(f.kSmooth), 10.0f);
    }
    EXPECT_TRUE(log.contains("refused non-finite value"));
    // One index below the table and one just past its end.
    f.engine.para->setParam(-1, 1.0f, 44100.0f, true);
    f.engine.para->setParam(f.engine.para->getNumAllParameters(), 1.0f, 44100.0f, true);
    EXPECT_TRUE(log.contains("Can't set Parmeter with ID -1"));
    // Meters are outputs. Setting one from outside is logged and leaves it at 0.
    const int32_t meter = f.engine.fixed(AM_ParaMan::kCPU);
    f.engine.para->setParam(meter, 50.0f, 44100.0f, true);
    EXPECT_TRUE(log.contains("AM_ParaMan::setParam k_meter"));
    EXPECT_FLOAT_EQ(f.engine.value(meter), 0.0f);
}

TEST(ParaManSetParam, SmoothedChangeRampsOverFiftyBlocksAndLandsExactly) {
    SetParamFixture f;
    f.set(f.kSmooth, 100.0f);
    EXPECT_FLOAT_EQ(f.engine.value(f.g(f.kSmooth)), 100.0f);  // the target
    EXPECT_FLOAT_EQ(f.m->floatCell(f.kSmooth), 0.0f);
    // The distance is split into 50 equal steps, here 100 / 50 = 2 per block. The tolerance allows
    // for the rounding that adds up over the steps.
    for (int block = 1; block <= 49; ++block) {
        f.engine.block();
        EXPECT_NEAR(f.m->floatCell(f.kSmooth), 2.0f * block, 1e-3f) << block;
    }
    f.engine.block();
    // Compared exactly, since the last block has to write the target itself and not the sum of the
    // steps. The parameter then leaves the queue.
    EXPECT_EQ(f.m->floatCell(f.kSmooth), 100.0f);
    EXPECT_EQ(f.engine.stored(f.g(f.kSmooth)), 100.0f);
    EXPECT_EQ(f.engine.para->getSmoothingQueueCount(), 0);
}

TEST(ParaManSetParam, RetargetingMidRampRestartsFromTheCurrentValue) {
    SetParamFixture f;
    f.set(f.kSmooth, 100.0f);
    f.engine.block(10);
    // During a ramp stored() is the running value, while value() already gives the target.
    const float current = f.engine.stored(f.g(f.kSmooth));
    EXPECT_NEAR(current, 20.0f, 1e-3f);
    // The new ramp covers 50 - 20 = 30 in 50 fresh steps of 0.6, so the first block gives about
    // 20.6. Keeping the old step or the remaining 40 blocks would miss this.
    f.set(f.kSmooth, 50.0f);
    f.engine.block();
    EXPECT_NEAR(f.m->floatCell(f.kSmooth), current + (50.0f - current) * 0.02f, 1e-4f);
    // 49 blocks after the new target the value is near 49.4, and the 50th block lands on 50.
    f.engine.block(48);
    EXPECT_LT(f.m->floatCell(f.kSmooth), 50.0f);
    f.engine.block();
    EXPECT_EQ(f.m->floatCell(f.kSmooth), 50.0f);
    EXPECT_EQ(f.engine.para->getSmoothingQueueCount(), 0);
}

TEST(ParaManSetParam, CyclicParameterTakesTheShortWayAcrossTheWrap) {
    SetParamFixture f;
    ASSERT_FLOAT_EQ(f.m->floatCell(f.kCyclic), 350.0f);
    // Going down would be 340, going up across 360 is 20, so the step is 20 / 50 = 0.4 upwards.
    f.set(f.kCyclic, 10.0f);
    f.engine.block();
    EXPECT_NEAR(f.m->floatCell(f.kCyclic), 350.4f, 1e-3f);
    f.engine.block(29);
    EXPECT_NEAR(f.m->floatCell(f.kCyclic), 2.0f, 1e-2f);  // 350 + 12, wrapped past 360
    // Blocks 31 to 50 of the ramp, which has to end on 10 and not on 370.
    f.engine.block(20);
    EXPECT_EQ(f.m->floatCell(f.kCyclic), 10.0f);
}

TEST(ParaManSetParam, ImmediateChangesAndTheSameValueAgain) {
    SetParamFixture f;
    f.set(f.kSmooth, 40.0f, true);
    EXPECT_EQ(f.m->floatCell(f.kSmooth), 40.0f);
    EXPECT_EQ(f.engine.para->getSmoothingQueueCount(), 0);

    // The same value on an idle smoothed parameter: nothing runs, the state is marked changed.
    f.set(f.kSmooth, 40.0f);
    // The host still has to learn that something was set, even though the value is the same. The
    // mark is gone after the next block.
    EXPECT_TRUE(f.engine.para->stateChanged());
    f.engine.block();
    EXPECT_EQ(f.engine.para->getSmoothingQueueCount(), 0);
    EXPECT_FALSE(f.engine.para->stateChanged());

    // An immediate change stops a running ramp where it is asked to be.
    f.set(f.kSmooth, 90.0f);
    // The ramp from 40 to 90 moves by 1 per block and stands near 45 when the immediate change
    // cuts in.
    f.engine.block(5);
    f.set(f.kSmooth, 10.0f, true);
    EXPECT_EQ(f.m->floatCell(f.kSmooth), 10.0f);
    // If the old ramp were still queued, these blocks would pull the cell away from 10 again.
    f.engine.block(3);
    EXPECT_EQ(f.m->floatCell(f.kSmooth), 10.0f);
    EXPECT_EQ(f.engine.para->getSmoothingQueueCount(), 0);

    // While a load is being applied every change is immediate.
    f.engine.para->setLoading(true);
    // Sent without the immediate argument, so the jump to 70 comes from the loading state alone.
    f.set(f.kSmooth, 70.0f);
    EXPECT_EQ(f.m->floatCell(f.kSmooth), 70.0f);
    f.engine.para->setLoading(false);
}

TEST(ParaManSetParam, OwnerIsToldAndRoutinesAreChosenAgain) {
    SetParamFixture f;
    f.set(f.kCont, 5.0f);  // has a cell, no 0x80: not told
    EXPECT_EQ(f.m->changes.load(), 0);
    // Without a cell the module has no other way to see the value, so it is told even without flag
    // 0x80.
    f.set(f.kNoCell, 7.0f);
    EXPECT_EQ(f.m->changes.load(), 1);
    EXPECT_EQ(f.m->lastIndex.load(), f.kNoCell);
    EXPECT_FLOAT_EQ(f.m->lastValue.load(), 7.0f);
    EXPECT_FLOAT_EQ(f.engine.value(f.g(f.kNoCell)), 7.0f);
    // The owner gets the rounded value 2, not the 2.4 that was sent.
    f.set(f.kNotify, 2.4f);
    EXPECT_EQ(f.m->changes.load(), 2);
    EXPECT_FLOAT_EQ(f.m->lastValue.load(), 2.0f);
    EXPECT_TRUE(f.engine.root()->messages.empty());
    // Flag 0x20 marks a parameter that decides which routines run, so the tree is asked once to
    // choose them again, with the owner's object index as argument.
    f.set(f.kRender, 1.0f);
    ASSERT_EQ(f.engine.root()->messages.size(), 1u);
    EXPECT_EQ(f.engine.root()->messages[0].message, AM_TreeMsg::kRefreshCallbacks);
    EXPECT_EQ(f.engine.root()->messages[0].argument, f.m->getObjectIndex());

    // Host automation inside the render broadcasts nothing: the circuits take a flag instead.
    f.engine.root()->messages.clear();
    {
        // Marks this thread as the audio thread until the end of the block, so the change has to
        // be made inside the braces.
        AM_STD::RealTimeThread audioThread;
        f.set(f.kRender, 0.0f);
    }
    EXPECT_TRUE(f.engine.root()->messages.empty());
}

namespace {

struct MetaFixture {
    // Two coordinates with two targets each and one matrix slot: locals 0 and 1 are X_1 and Y_1, 2
    // to 13 the cells, 14 and 15 the usage meters, and the matrix slot starts at 16.
    ParamsEngine engine{ParamsEngine::Config{2, 2, 1}};  // XY1: X_1, Y_1
    ParamsModule* m = nullptr;
    MetaFixture() {
        m = engine.addModule("VCA1: VoiceMix", {param("Vol", 1, 0, 100, 50), param("Steps", 0, 0, 10, 0), param("Pan", 1, -50, 50, 0)});
        engine.engage();
    }
    // Skips the two coordinates, then three parameters per cell: the target and its two ranges.
    // Row 1, column 0 gives 2 + 3 * 2 = 8.
    int32_t target(int row, int column) { return engine.para->getFirstParameterIndex() + 2 + 3 * (row * 2 + column); }
    void setTarget(int row, int column, int32_t t) { engine.para->setParam(target(row, column), static_cast<float>(t), 44100.0f, true); }
    void setXY(int row, float v) { engine.para->setParam(engine.para->getFirstParameterIndex() + row, v, 44100.0f, true); }
};

}  // namespace

TEST(ParaManMeta, CellsAddTheirOffsetsAndTheSumIsClamped) {
    MetaFixture f;
    const int32_t vol = f.engine.global(f.m, 0);
    // Both coordinates point at the same parameter, so their offsets have to be added up.
    f.setTarget(0, 0, vol);
    f.setTarget(1, 0, vol);
    EXPECT_EQ(f.engine.para->getModulationCell(0, 0)->target, vol);
    // Ranges follow the target's span.
    EXPECT_FLOAT_EQ(f.engine.para->paramInfo(f.target(0, 0) + 1)->maxValue, 100.0f);
    f.setXY(0, 40.0f);   // X up: 40 * 50 % = +20
    f.setXY(1, -20.0f);  // Y down: -20 * -50 * -0.01 = -10
    // Offsets are worked out in the block, not in setParam. The own value 50 plus 20 minus 10
    // gives 60.
    f.engine.block();
    EXPECT_NEAR(f.m->floatCell(0), 60.0f, 1e-4f);
    EXPECT_FLOAT_EQ(f.engine.value(vol), 50.0f);  // the stored value keeps no offset
    // X alone already lifts 50 by 50 to the maximum of 100, so what Y adds on top has to be cut
    // off.
    f.setXY(0, 100.0f);
    f.setXY(1, 100.0f);
    f.engine.block();
    EXPECT_FLOAT_EQ(f.m->floatCell(0), 100.0f);
    // Without a target the variable returns to its own value.
    f.setTarget(0, 0, -1);
    f.setTarget(1, 0, -1);
    // The cell has to be written once more after the last target is gone, or it would stay at 100.
    f.engine.block();
    EXPECT_FLOAT_EQ(f.m->floatCell(0), 50.0f);
}

TEST(ParaManMeta, OnlyContinuousParametersCanBeTargets) {
    MetaFixture f;
    f.setTarget(0, 1, f.engine.global(f.m, 1));  // stepped
    // A refused target becomes -1, which means none, both in the parameter and in the cell that
    // the blocks work from.
    EXPECT_FLOAT_EQ(f.engine.value(f.target(0, 1)), -1.0f);
    EXPECT_EQ(f.engine.para->getModulationCell(0, 1)->target, -1);
    // A continuous parameter is then accepted in the same cell, so the refusal leaves nothing
    // behind.
    f.setTarget(0, 1, f.engine.global(f.m, 2));
    EXPECT_FLOAT_EQ(f.engine.value(f.target(0, 1)), static_cast<float>(f.engine.global(f.m, 2)));
}

TEST(ParaManMeta, MatrixTargetGoesToTheSlotAndRefusesWhatTheMatrixMustNotReach) {
    MetaFixture f;
    // Past the 2 coordinates, 12 cell parameters and 2 usage meters. The name check below stops
    // the test if the layout differs.
    const int32_t mmt = f.engine.para->getFirstParameterIndex() + 2 + 12 + 2;
    ASSERT_EQ(f.engine.para->paramInfo(mmt)->shortNameText(), "MMT1");
    const int32_t pan = f.engine.global(f.m, 2);
    // Engaging may already have changed the matrix, and exactly one change is expected from the
    // call below.
    f.engine.matrixChanges = 0;
    f.engine.para->setParam(mmt, static_cast<float>(pan), 44100.0f, true);
    EXPECT_EQ(f.engine.matrixSlots()[0].target, pan);
    EXPECT_EQ(f.engine.matrixChanges, 1);
    // With matrix at -1 the owner can't be reached by the matrix. The same target is sent again
    // and now has to be refused, which also clears the one already in the slot.
    f.engine.moduleTable[static_cast<size_t>(f.m->getObjectIndex())].matrix = -1;
    f.engine.para->setParam(mmt, static_cast<float>(pan), 44100.0f, true);
    EXPECT_EQ(f.engine.matrixSlots()[0].target, -1);
    EXPECT_FLOAT_EQ(f.engine.value(mmt), -1.0f);
}

namespace {

struct MeterListener : AM_ParameterChangeListener {
    std::vector<std::pair<int32_t, float>> calls;
    // The listener receives the raw 32 bits of the value, which are turned back into a float here.
    void parameterChanged(int32_t index, uint32_t bits) override { calls.push_back({index, std::bit_cast<float>(bits)}); }
};

}  // namespace

TEST(ParaManMeters, ChangedMetersReachTheListenerEvery2048Frames) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    engine.engage();
    AM_ParaMan& pm = *engine.para;
    MeterListener listener;
    pm.setListener(&listener);
    pm.updateMeters(2048);  // the first report carries every meter that is not 0
    listener.calls.clear();
    pm.setCpuLoad(12.5f);
    // Frames are added up over calls: 2000 is too few for a report, and the next 48 complete 2048.
    pm.updateMeters(2000);
    EXPECT_TRUE(listener.calls.empty());
    pm.updateMeters(48);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].first, engine.fixed(AM_ParaMan::kCPU));
    EXPECT_FLOAT_EQ(listener.calls[0].second, 12.5f);
    // Unchanged meters are not sent again; leftover frames carry over.
    pm.updateMeters(2048 + 100);
    EXPECT_EQ(listener.calls.size(), 1u);
    engine.meters[static_cast<size_t>(AM_EngineMeter::OutputPeak)] = -3.0f;
    // 100 frames were left from the call with 2148, so 1948 more make up the next 2048.
    pm.updateMeters(1948);
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[1].first, engine.fixed(AM_ParaMan::kOutPeak));
    // Without a listener the last values still follow, so nothing stale is sent later.
    pm.setListener(nullptr);
    pm.setCpuLoad(40.0f);
    // This report has no receiver but still records 40 as the last value. Otherwise the next one,
    // with the listener back, would send it as a change.
    pm.updateMeters(2048);
    pm.setListener(&listener);
    pm.updateMeters(2048);
    EXPECT_EQ(listener.calls.size(), 2u);
}

TEST(ParaManMeters, LevelsPackTwoLevelsPerChannel) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    engine.engage();
    engine.levels.fill(-1.0f);
    // Levels are stored in pairs, two per channel, so channel 1 starts at index 2. The rest stays
    // at -1.
    engine.levels[0] = 0.5f;                       // channel 0: 0.5 and -1
    engine.levels[2] = 0.0005f, engine.levels[3] = 2.0f;  // channel 1: below 0.001 and clamped 1
    // The fixed parameters are the last 49 own ones, so the block's start is the own count minus
    // 49.
    auto* bytes = static_cast<const uint8_t*>(engine.para->getParameterData(engine.para->getOwnParameterCount() - 49 + AM_ParaMan::kLevels));
    ASSERT_NE(bytes, nullptr);
    // The first level of a channel goes to the upper four bits, the second to the lower four. 0.5
    // becomes 8 and -1 becomes 0, which gives 0x80. In the next byte the tiny level still shows as
    // 1 and the clamped one as 15, giving 0x1F.
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[1], 0x1F);
    EXPECT_EQ(bytes[2], 0x00);
    // Reading the levels also leaves a request for them, set to 2000.
    EXPECT_EQ(engine.levelRequest, 2000);
    LogCapture log;
    // Parameter 0 has no data block to hand out.
    EXPECT_EQ(engine.para->getParameterData(0), nullptr);
    EXPECT_TRUE(log.contains("wrong id"));
}

TEST(ParaManModulators, SelectorsAcquireTheirSourcesWhileTheOwnerIsActive) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    engine.addModule("LFO1: Lfo1", {}, 3);
    ParamsModule* user = engine.addModule("VCF1: Filter1", {param("Src", 0, 0, 0, 0, 0x10)});
    engine.engage();
    AM_ParaMan& pm = *engine.para;
    const int32_t src = engine.global(user, 0);
    // Selector value n acquires source n, which is held in bit n - 1.
    pm.setParam(src, 2.0f, 44100.0f, true);
    EXPECT_EQ(AM_modulatorBits(engine.info().activeModulators1), 1u << 1);
    EXPECT_EQ(pm.getModulatorUseCount(2), 1u);
    pm.setParam(src, 3.0f, 44100.0f, true);
    // Source 2 has to be released as source 3 is acquired, so just one bit is left.
    EXPECT_EQ(AM_modulatorBits(engine.info().activeModulators1), 1u << 2);
    // An inactive owner's selector is dropped; with reset it returns to its default.
    user->active = false;
    // Changing the active state does nothing by itself; the use is counted anew here. Without
    // reset the selector keeps its 3, so the choice isn't lost while the owner is off.
    pm.updateActiveModulators(false);
    EXPECT_EQ(AM_modulatorBits(engine.info().activeModulators1), 0u);
    EXPECT_EQ(user->intCell(0), 3);
    pm.updateActiveModulators(true);
    EXPECT_EQ(user->intCell(0), 0);
    // Permanent modulators stay on.
    pm.activateModulator(&engine.info(), 30);
    // An ordinary source would go off with this release. Each word holds 23 sources, so source 30
    // is bit 29 - 23 = 6 of the second word.
    pm.changeModulatorUse(&engine.info(), 30, false);
    EXPECT_EQ(AM_modulatorBits(engine.info().activeModulators2), 1u << 6);
    pm.updateActiveModulators(false);
    EXPECT_EQ(AM_modulatorBits(engine.info().activeModulators2), 1u << 6);
    // The bits are kept in the 23 mantissa bits of a float. The exponent has to stay at 127, so
    // that the word remains a number from 1 up to 2.
    EXPECT_EQ(std::bit_cast<uint32_t>(engine.info().activeModulators2) >> 23, 127u);  // still 1.x
    // Counts: two users keep a source on until both release it.
    pm.changeModulatorUse(&engine.info(), 5, true);
    pm.changeModulatorUse(&engine.info(), 5, true);
    pm.changeModulatorUse(&engine.info(), 5, false);
    EXPECT_NE(AM_modulatorBits(engine.info().activeModulators1) & (1u << 4), 0u);
    pm.changeModulatorUse(&engine.info(), 5, false);
    EXPECT_EQ(AM_modulatorBits(engine.info().activeModulators1) & (1u << 4), 0u);
}

TEST(ParaManComplex, CopiesBoundedBlocksAndRefusesWhatDoesNotFit) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    ParamsModule* m = engine.addModule("OSC1: Osc1", {param("Name", 1540, 0, 8, 0), param("Curve", 260, 0, 6, 0, 0x80)});
    engine.engage();
    AM_ParaMan& pm = *engine.para;
    LogCapture log;
    // The length includes the terminator, so three characters make 4 bytes. Text may be shorter
    // than the 8 bytes of the parameter.
    pm.setParameterValueComplex(engine.global(m, 0), "abc", 4);
    EXPECT_STREQ(m->textCell(0), "abc");
    // Eight characters without room for the terminator are refused; the old text stays.
    pm.setParameterValueComplex(engine.global(m, 0), "abcdefgh", 8);
    EXPECT_TRUE(log.contains("text too long for Name (8)"));
    EXPECT_STREQ(m->textCell(0), "abc");
    // One byte more than Curve holds. The non-zero content makes even a partial copy visible in
    // the cell.
    const uint8_t big[7] = {1, 2, 3, 4, 5, 6, 7};
    pm.setParameterValueComplex(engine.global(m, 1), big, 7);
    EXPECT_TRUE(log.contains("ALERT! PARAMAN COMPLEX PARAM TOO BIG (7 - 6)"));
    EXPECT_EQ(m->cells[1][0], 0);
    // A raw block shorter than the parameter is no value of it: nothing is copied.
    pm.setParameterValueComplex(engine.global(m, 1), big, 5);
    EXPECT_TRUE(log.contains("ALERT! PARAMAN COMPLEX PARAM TOO SHORT (5 - 6)"));
    EXPECT_EQ(m->cells[1][0], 0);
    // Still -1: the refused blocks weren't reported, and neither was the text above, as Name lacks
    // flag 0x80.
    EXPECT_EQ(m->lastComplex.load(), -1);
    pm.setParameterValueComplex(engine.global(m, 1), big, 6);
    // The last byte is checked to show that all 6 were copied.
    EXPECT_EQ(m->cells[1][5], 6);
    EXPECT_EQ(m->lastComplex.load(), 1);  // flag 0x80: the module hears of it
    // The length is right, so the null pointer alone is the reason to refuse.
    pm.setParameterValueComplex(engine.global(m, 1), nullptr, 6);
    EXPECT_TRUE(log.contains("with NULL data"));
}

TEST(ParaManOwn, LocksMidiLearnCommandsAndNotifications) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    engine.engage();
    AM_ParaMan& pm = *engine.para;
    LogCapture log;
    // The command and the parameter index both come as text.
    pm.setParameterLock("lock Parameter", "12");
    EXPECT_NE(pm.paramInfo(12)->flags & AM_ParamFlag::kLocked, 0u);
    EXPECT_TRUE(log.contains("locked "));
    pm.setParameterLock("unlock Parameter", "12");
    EXPECT_EQ(pm.paramInfo(12)->flags & AM_ParamFlag::kLocked, 0u);
    // Text that is no number and an index beyond the table have to be turned away without reaching
    // a descriptor.
    pm.setParameterLock("lock Parameter", "x");
    pm.setParameterLock("lock Parameter", "100000");

    const int32_t midiC = engine.fixed(AM_ParaMan::kMidiC);
    for (int32_t command : {0, 1, 2, 3, 4}) {
        // The block is two integers, the parameter and then the command, 8 bytes together.
        const int32_t data[2] = {42, command};
        pm.setParameterValueComplex(midiC, data, 8);
    }
    // Five commands lead to four calls. Command 3 is already the third of them, so at least one of
    // the commands 1 and 2 makes no call.
    ASSERT_EQ(engine.learnCalls.size(), 4u);
    EXPECT_EQ(engine.learnCalls[0].a, 0);
    EXPECT_EQ(engine.learnCalls[0].b, 42);
    EXPECT_EQ(engine.learnCalls[2].a, 3);
    EXPECT_EQ(engine.learnCalls[3].a, 4);

    // Drops what engaging reported, so the two changes below are the first entries.
    engine.notifications.clear();
    pm.setParam(engine.fixed(AM_ParaMan::kCtrlA), 5.0f, 44100.0f, true);
    // Eight characters and the terminator.
    pm.setParameterValueComplex(engine.fixed(AM_ParaMan::kPFile), "song.h2p", 9);
    ASSERT_EQ(engine.notifications.size(), 2u);
    EXPECT_EQ(engine.notifications[0].a, 8);
    EXPECT_EQ(engine.notifications[1].a, 2);
}

TEST(ParaManOwn, ComplexUpdatesPatchVersionAndForcedActiveModulators) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    ParamsModule* lfo = engine.addModule("LFOG: LfoG1", {}, 2);
    // The category has to be set before engage(), which works out the active modulators.
    lfo->addCategoryBits(AM_Kind::kForcedActive);
    ParamsModule* osc = engine.addModule("OSC1: Osc1", {});
    engine.engage();
    AM_ParaMan& pm = *engine.para;
    // The forced-active module's modulators stay on whatever the selectors say.
    EXPECT_EQ(AM_modulatorBits(engine.info().activeModulators1), 0x3u);
    // The count is held at 255 rather than counted, though no selector has chosen this source.
    EXPECT_EQ(pm.getModulatorUseCount(1), 255u);

    // Objects whose complex data changed are handed out once each, lowest slot first.
    EXPECT_EQ(pm.registerComplexUpdate(osc), -1);
    EXPECT_EQ(pm.registerComplexUpdate(lfo), -1);
    // -1 means newly entered. A second registration returns the slot the object already has and
    // adds no entry.
    EXPECT_EQ(pm.registerComplexUpdate(osc), 0);
    const int32_t updCplx = pm.getOwnParameterCount() - 49 + AM_ParaMan::kUpdCplx;
    // Each read takes one object out of the list, so the reads have a side effect and their order
    // matters. Null marks the end.
    EXPECT_EQ(pm.getParameterData(updCplx), osc);
    EXPECT_EQ(pm.getParameterData(updCplx), lfo);
    EXPECT_EQ(pm.getParameterData(updCplx), nullptr);

    // A new patch version is announced to the tree once; the record follows it.
    engine.root()->messages.clear();
    // The first call changes the version and sends the message, the second finds it unchanged and
    // stays quiet.
    pm.setPatchVersion(0x20500, false);
    pm.setPatchVersion(0x20500, false);
    // Passing true changes the record without telling the tree, so the message count stays at one.
    pm.setPatchVersion(0x10001, true);
    ASSERT_EQ(engine.root()->messages.size(), 1u);
    EXPECT_EQ(engine.root()->messages[0].message, 98);
    EXPECT_EQ(engine.root()->messages[0].argument, 0x20500);
    EXPECT_EQ(engine.info().patchVersion, 0x10001);
}
