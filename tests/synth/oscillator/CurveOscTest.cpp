/*
 * Checks the CurveOsc module through a test rig: its parameter table, stored wave data, choice of
 * render routine, voice set-up, recording and rendered sound. A test usually takes a prepared rig,
 * writes parameters with rig->set or edits the module's data in place, then calls prepare,
 * parameterChanged or run and reads the result from the shared state, the voice states or the
 * audio buses. Two voice fields tie many of the tests together: newNote, set to 1 to start a note,
 * and lastPosition, where -2 marks a wave table that has to be rebuilt. Rendering tests clear the
 * output before each 64-sample run, because a voice passes its input on to its output.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "synth/modules/ModuleRig.h"
#include "synth/oscillator/CurveOsc.h"

namespace {

using namespace AM_Osc;
using Rig = vexa_test::ModuleRig<CurveOsc>;

// Fixes the third base constructor argument at 1, while keeping the owner and name signature that
// lets the rig template build it like CurveOsc. The key source test depends on that 1.
struct SecondOsc : CurveOsc {
    SecondOsc(AM_AudioMan* owner, const char* name) : CurveOsc(owner, name, 1) {}
};

// Builds the rig, engages it and only then applies the defaults, so a test's own rig->set calls
// come last and win. Voices are ready with newNote at 1 when it returns.
std::unique_ptr<Rig> engaged(int voices = 1) {
    auto rig = std::make_unique<Rig>("OSC1: Oscillator1", voices);
    rig->engage();
    rig->setDefaults();
    return rig;
}

TEST(CurveOsc, ParameterTableAndValueNames) {
    Rig rig("OSC1: Oscillator1");
    CurveOsc& osc = *rig.module;
    EXPECT_EQ(osc.getNumParameters(false), 50);
    struct Case { int index; const char* shortName; uint32_t type; float min, max, def; uint32_t flags; };
    // A sample of the 50 rows, compared exactly, which works because each float used here (7.5
    // included) has an exact binary form. The four rows whose type ends in 04 (14, 26, 39 and 49)
    // hold blocks of data rather than one number, and they are the same four that accept a reset
    // command in the next test.
    for (const Case& c : {Case{0, "Wave", 0, 0, 3, 0, 0x1a0}, Case{2, "KeySrc", 0, 0, 0, 0, 0x20110},
                          Case{14, "Curve", 0x204, 0, 8196, 2, 0x80}, Case{15, "Prec", 1, 1, 9, 7.5f, 0x100},
                          Case{16, "FX1Tp", 0, 0, 26, 10, 0x180}, Case{20, "FX2Tp", 0, 0, 26, 4, 0x180},
                          Case{26, "KVsc", 0x304, 0, 16, 2, 0x100}, Case{39, "WaTb", 0x404, 0, 8192, 2, 0x180},
                          Case{41, "Norm", 1, 0, 100, 0, 0x183}, Case{45, "Recded", 3, 0, 256, 0, 0x100},
                          Case{48, "MaxNo", 0, 1, 256, 256, 0x100}, Case{49, "WTName", 0x604, 0, 32, 0, 0x8000000}}) {
        const ParamInfo* info = osc.getParameterInfo(c.index);
        // Stops the test here on a null entry, since the checks below dereference it.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->shortNameText(), c.shortName);
        EXPECT_EQ(info->type, c.type) << c.shortName;
        EXPECT_EQ(info->minValue, c.min) << c.shortName;
        EXPECT_EQ(info->maxValue, c.max) << c.shortName;
        EXPECT_EQ(info->defaultValue, c.def) << c.shortName;
        EXPECT_EQ(info->flags, c.flags) << c.shortName;
    }
    // Indexes run from 0 to 49, so 50 is the first one past the end; it and -1 must give null
    // instead of reading outside the table.
    EXPECT_EQ(osc.getParameterInfo(50), nullptr);
    EXPECT_EQ(osc.getParameterInfo(-1), nullptr);

    struct Names { int index; int count; const char* first; };
    // Each row gives the expected number of names and the first of them. Parameters 1 and 49 have
    // no names: the count is 0 and the list may stay null, so their null first name keeps the test
    // from reading list[0].
    for (const Names& n : {Names{0, 4, "GeoMorph"}, Names{16, 27, "none"}, Names{20, 27, "none"},
                           Names{24, 3, "single"}, Names{42, 2, "soft"}, Names{1, 0, nullptr}, Names{49, 0, nullptr}}) {
        const AM_ValueName* list = nullptr;
        EXPECT_EQ(osc.getValueStrings(n.index, &list), n.count) << n.index;
        if (n.first != nullptr) {
            EXPECT_STREQ(list[0], n.first);
        }
    }
}

TEST(CurveOsc, StorageCommandsAndExportName) {
    auto rig = engaged();
    CurveOsc& osc = *rig->module;
    EXPECT_STREQ(osc.exportName(), "Vx2 Wavetable Export");
    // Save and clear are actions with no storage behind them, so they have no address. The data
    // parameters return the live objects themselves, which is why the writes made through these
    // pointers below change what the module uses.
    EXPECT_EQ(osc.getParameterPointer(kSave), nullptr);
    EXPECT_EQ(osc.getParameterPointer(kClear), nullptr);
    EXPECT_EQ(osc.getParameterPointer(kCurve), &osc.curveData());
    EXPECT_EQ(osc.getParameterPointer(kWaTb), &osc.waveTableData());
    EXPECT_EQ(osc.getParameterPointer(kKVsc), osc.sharedState()->keyVelZones);
    EXPECT_EQ(osc.getParameterPointer(kTune), &osc.sharedState()->cell[kTune].f);

    std::strcpy(static_cast<char*>(osc.getParameterPointer(kWTName)), "mine");
    auto* curve = static_cast<CurveData*>(osc.getParameterPointer(kCurve));
    curve->level[3][1] = 0.25f;
    curve->pointCount = 7;
    static_cast<WaveTableData*>(osc.getParameterPointer(kWaTb))->row[2][5] = 0.5f;
    osc.sharedState()->keyVelZones[0] = 0;
    // A command is the decimal index of a data parameter and puts that block back to its default.
    // All four blocks were altered just above, so the checks below can only pass if the reset
    // really wrote them.
    for (const char* command : {"14", "26", "39", "49"})
        EXPECT_TRUE(osc.executeCommand(command)) << command;
    // Parameter 15 is a plain number with nothing to reset. "14x" shows that the whole text has to
    // be a number, not just its beginning, and an integer argument of 0 is refused as well.
    EXPECT_FALSE(osc.executeCommand("15"));
    EXPECT_FALSE(osc.executeCommand("14x"));
    EXPECT_FALSE(osc.executeCommand(int32_t{0}));
    EXPECT_STREQ(osc.exportName(), "Vx2 Wavetable Export");
    EXPECT_EQ(osc.curveData().pointCount, 4);
    EXPECT_EQ(osc.curveData().level[3][1], -1.0f);
    EXPECT_EQ(osc.curveData().position[3][2], 0.5f);
    EXPECT_EQ(osc.waveTableData().row[2][5], 0.0f);
    // The map is 16 bytes, read here as four words: key thresholds, key gains, velocity
    // thresholds, velocity gains. In the first word 0x24, 0x3C, 0x4C and 0x58 are 36, 60, 76 and
    // 88. All eight default gains are 0x7F, or 127, which is full level.
    uint32_t words[4];
    std::memcpy(words, osc.sharedState()->keyVelZones, 16);
    EXPECT_EQ(words[0], 0x243C4C58u);
    EXPECT_EQ(words[1], 0x7F7F7F7Fu);
    EXPECT_EQ(words[2], 0x18304860u);
    EXPECT_EQ(words[3], 0x7F7F7F7Fu);
}

TEST(CurveOsc, WaveTableRowsAreClampedAndForceARebuild) {
    auto rig = engaged(2);
    CurveOsc& osc = *rig->module;
    // The input covers each cleaning rule: 3.5 is cut to 1, -9 is raised to -1, and NaN becomes 0,
    // since a plain range clamp would not reliably remove it.
    std::vector<float> values(200, 3.5f);
    values[1] = -9.0f;
    values[2] = std::numeric_limits<float>::quiet_NaN();
    struct Case { int row; int count; int stored; };
    // Pairs the requested row with the row that is really written: 40 ends in 15 and 7 ends in 6.
    // Reading back with the requested number finds the same data, so the getter and the setter
    // must map rows alike.
    for (const Case& c : {Case{0, 200, 0}, Case{40, 200, 15}, Case{7, 3, 6}}) {
        // Clearing first makes a leftover from the previous case impossible, and setting newNote
        // to 0 shows that the row write itself raises it again.
        osc.clearWaveTableData();
        for (int v = 0; v < 2; ++v) osc.voiceState(v)->newNote = 0;
        osc.setWaveTableRow(c.row, values.data(), c.count);
        const float* row = osc.waveTableData().row[c.stored];
        EXPECT_EQ(row[0], 1.0f) << c.row;
        EXPECT_EQ(row[1], -1.0f) << c.row;
        EXPECT_EQ(row[2], 0.0f) << c.row;
        // With a count of 3 only elements 0 to 2 are written and the rest keep the cleared 0. With
        // 200 values, the row fills up to its last element, 127, and the surplus is dropped.
        EXPECT_EQ(row[3], c.count > 3 ? 1.0f : 0.0f);
        EXPECT_EQ(row[127], c.count >= 128 ? 1.0f : 0.0f);
        for (int v = 0; v < 2; ++v) {
            EXPECT_EQ(osc.voiceState(v)->lastPosition, -2.0f);
            EXPECT_EQ(osc.voiceState(v)->newNote, 1);
        }
        std::vector<float> out(200, 9.0f);
        osc.getWaveTableRow(c.row, out.data(), 200);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_EQ(out[128], 9.0f) << "at most 128 values";
    }
}

TEST(CurveOsc, VersionMessagePreparesOnlyWhenCrossingTheFormantVersion) {
    auto rig = engaged();
    CurveOsc& osc = *rig->module;
    struct Case { int version; bool prepares; };
    // The order of the cases matters, because each version is compared with the one received
    // before it. The boundary is 0x20500: going from 0x204FF to 0x20500 crosses it and prepares
    // once, 0x20600 stays on the same side and does not, and 0x10000 crosses back and prepares
    // again.
    for (const Case& c : {Case{0x204FF, false}, Case{0x20500, true}, Case{0x20600, false}, Case{0x10000, true},
                          Case{0x20400, false}, Case{0x30000, true}}) {
        const int before = osc.prepareCount();
        osc.receiveMessage(rig.get(), 98, c.version, nullptr);
        EXPECT_EQ(osc.prepareCount() - before, c.prepares ? 1 : 0) << std::hex << c.version;
        EXPECT_EQ(osc.lastVersion(), c.version);
    }
}

TEST(CurveOsc, RoutineMatrixByPolySyncAndPwm) {
    auto rig = engaged();
    CurveOsc& osc = *rig->module;
    struct Case { int poly, sync, pwm; AM_ProcessCallback routine; };
    // Poly values 0, 1, 2 and 3 select 1, 2, 4 and 11, and any other value tried here, 7 or -1,
    // falls back to 1. Either sync or pulse width alone is enough to select the Sync variant; both
    // together select the same one.
    for (const Case& c : {Case{0, 0, 0, CurveOsc::renderPoly1}, Case{1, 0, 0, CurveOsc::renderPoly2},
                          Case{2, 0, 0, CurveOsc::renderPoly4}, Case{3, 0, 0, CurveOsc::renderPoly11},
                          Case{0, 1, 0, CurveOsc::renderSyncPoly1}, Case{1, 0, 1, CurveOsc::renderSyncPoly2},
                          Case{2, 0, 1, CurveOsc::renderSyncPoly4}, Case{3, 1, 1, CurveOsc::renderSyncPoly11},
                          Case{7, 0, 0, CurveOsc::renderPoly1}, Case{-1, 1, 0, CurveOsc::renderSyncPoly1}}) {
        rig->set(kPoly, static_cast<float>(c.poly));
        rig->set(kSncOn, static_cast<float>(c.sync));
        rig->set(kPwmOn, static_cast<float>(c.pwm));
        EXPECT_EQ(osc.getProcessCallback(&rig->info), c.routine) << c.poly << c.sync << c.pwm;
    }
}

TEST(CurveOsc, KeySourceOfTheSecondOscillatorIsOneHigher) {
    Rig first("OSC1: Oscillator1");
    vexa_test::ModuleRig<SecondOsc> second("OSC2: Oscillator2");
    first.engage();
    second.engage();
    first.set(kKeySrc, 9);
    second.set(kKeySrc, 9);
    first.module->prepare();
    second.module->prepare();
    EXPECT_EQ(first.module->sharedState()->i(kKeySrc), 9);
    EXPECT_EQ(second.module->sharedState()->i(kKeySrc), 10);
    // Preparing again must start from the value that was set, not from the adjusted one. If the
    // offset were added to its own result, the second oscillator would move from 10 to 11 here,
    // and on by one at every later preparation.
    first.module->prepare();
    second.module->prepare();
    EXPECT_EQ(first.module->sharedState()->i(kKeySrc), 9);
    EXPECT_EQ(second.module->sharedState()->i(kKeySrc), 10);
}

TEST(CurveOsc, PreparedVoicesHaveTheirOwnTablesAndSeededState) {
    auto rig = engaged(4);
    CurveOsc& osc = *rig->module;
    // Sets drop duplicates, so a size of 4 at the end proves that no two voices share a table or a
    // start phase.
    std::set<const float*> tables;
    std::set<uint32_t> phases;
    for (int v = 0; v < 4; ++v) {
        VoiceState* voice = osc.voiceState(v);
        ASSERT_NE(voice->waveTable, nullptr);
        tables.insert(voice->waveTable);
        phases.insert(voice->phaseA[0]);
        EXPECT_EQ(voice->newNote, 1);
        for (int slot = 0; slot < 2; ++slot) {
            // The first 10 words of each effect slot are seeded with values from 0 up to but not
            // including 1, and the other 11 start at zero.
            for (int w = 0; w < 10; ++w) {
                EXPECT_GE(voice->fxState[slot][w], 0.0f);
                EXPECT_LT(voice->fxState[slot][w], 1.0f);
            }
            for (int w = 10; w < 21; ++w) EXPECT_EQ(voice->fxState[slot][w], 0.0f);
        }
    }
    EXPECT_EQ(tables.size(), 4u);
    EXPECT_EQ(phases.size(), 4u);
    // Replicating the voices again copies voice 0 over the others; each keeps its own table.
    osc.setVoiceReplicas(4, rig->stride);
    tables.clear();
    for (int v = 0; v < 4; ++v) tables.insert(osc.voiceState(v)->waveTable);
    EXPECT_EQ(tables.size(), 4u);
}

// Each preparation continues one process-wide chain, so two engines start their voices apart;
// restarting the chain makes a second engine start exactly where the first did.
TEST(CurveOsc, StartPhasesDifferByVoiceAndRepeatAtEveryPreparation) {
    // Joins both groups of phases of a voice into one list, so that a single comparison covers its
    // whole starting point.
    auto startOf = [](CurveOsc& osc, int v) {
        std::vector<uint32_t> words;
        const VoiceState* voice = osc.voiceState(v);
        words.insert(words.end(), std::begin(voice->phaseA), std::end(voice->phaseA));
        words.insert(words.end(), std::begin(voice->extraPhase), std::end(voice->extraPhase));
        return words;
    };
    auto first = engaged(4);
    auto second = engaged(4);  // another engine: its own generators, so the same phases
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(startOf(*first->module, v), startOf(*second->module, v)) << v;
        if (v > 0) {
            EXPECT_NE(startOf(*first->module, v), startOf(*first->module, 0)) << v;
        }
    }
    // A further preparation (a reset, a state load) repeats the phases of the first; the engine's
    // chain has moved on for the next oscillator.
    const std::vector<uint32_t> prepared = startOf(*first->module, 1);
    // The draws must be restarted before prepare, because each preparation consumes values and
    // moves the chain on. Without the restart, voice 1 would be seeded from a later point and
    // would not match the saved phases. The last check confirms that the chain has left its start
    // value again.
    first->instanceRandom().restartDraws();
    first->module->prepare();
    EXPECT_EQ(startOf(*first->module, 1), prepared);
    EXPECT_NE(first->instanceRandom().word(AM_InstanceRandom::kStartPhases).load(), AM_InstanceRandom::kStartValues[0]);
}

TEST(CurveOsc, ChangesOfWaveAndDataForceEveryVoiceToRebuild) {
    auto rig = engaged(3);
    CurveOsc& osc = *rig->module;
    for (int index : {int(kWave), int(kCurve), int(kWaTb)}) {
        // Gives each voice a position other than -2, so the check below shows that this particular
        // change caused the reset.
        for (int v = 0; v < 3; ++v) osc.voiceState(v)->lastPosition = 4.0f;
        int32_t at = index;
        float value = 2.6f;
        // The call takes the address of the index and, for a plain number, the address of the new
        // value. Curve and table data are edited in place, so there is no value to hand over and
        // null is passed. The wave value 2.6 must be stored as 3.
        osc.parameterChanged(&at, index == kWave ? &value : nullptr, nullptr);
        for (int v = 0; v < 3; ++v) EXPECT_EQ(osc.voiceState(v)->lastPosition, -2.0f) << index;
    }
    EXPECT_EQ(osc.sharedState()->i(kWave), 3) << "rounded, not truncated";
}

// Preset-borne wave data are outside input: a hostile point count, non-finite values and values
// beyond their ranges are logged or clamped before any build reads them.
TEST(CurveOsc, HostileWaveDataAreCleanedBeforeUse) {
    auto rig = engaged();
    CurveOsc& osc = *rig->module;
    vexa_test::LogCapture log;
    auto* curve = static_cast<CurveData*>(osc.getParameterPointer(kCurve));
    for (int32_t count : {100000, -5, std::numeric_limits<int32_t>::min()}) {
        // The damage is written again for every count, because parameterChanged cleans the data in
        // place. Finite values go to the nearest limit, so 1e10 becomes 1 and -1e30 becomes -1,
        // while NaN and infinity become 0 and not the limit on their side.
        curve->pointCount = count;
        curve->position[0][2] = std::numeric_limits<float>::quiet_NaN();
        curve->level[0][1] = std::numeric_limits<float>::infinity();
        curve->position[1][3] = 1e30f;
        curve->shapeP[2][0] = 1e10f;
        curve->shapeQ[3][1] = -1e30f;
        int32_t at = kCurve;
        osc.parameterChanged(&at, nullptr, nullptr);
        EXPECT_EQ(osc.curveData().shapeP[2][0], 1.0f);
        EXPECT_EQ(osc.curveData().shapeQ[3][1], -1.0f);
        EXPECT_GE(osc.curveData().pointCount, 0);
        EXPECT_LE(osc.curveData().pointCount, 32);
        EXPECT_EQ(osc.curveData().position[0][2], 0.0f);
        EXPECT_EQ(osc.curveData().level[0][1], 0.0f);
        EXPECT_EQ(osc.curveData().position[1][3], 1.0f);
    }
    EXPECT_TRUE(log.has("curve point count"));
    auto* table = static_cast<WaveTableData*>(osc.getParameterPointer(kWaTb));
    table->row[0][0] = -std::numeric_limits<float>::infinity();
    table->row[0][1] = 12.0f;
    int32_t at = kWaTb;
    osc.parameterChanged(&at, nullptr, nullptr);
    EXPECT_EQ(osc.waveTableData().row[0][0], 0.0f);
    EXPECT_EQ(osc.waveTableData().row[0][1], 1.0f);

    // 32 is the highest count allowed, so it survives the cleaning. Points at the same position
    // leave segments of zero length, where dividing by the length would give NaN or infinity; the
    // rendered samples are checked for exactly that.
    curve->pointCount = 32;  // all points, most of them at position 0
    at = kCurve;
    osc.parameterChanged(&at, nullptr, nullptr);
    AM_ModuleRecord r = rig->record(0);
    for (int block = 0; block < 20; ++block) {
        rig->run(r, 0, 4);
        for (int i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(rig->bus(0)[i]));
    }
}

TEST(CurveOsc, RecordingFollowsRecordAndClear) {
    auto rig = engaged();
    CurveOsc& osc = *rig->module;
    vexa_test::LogCapture log;
    EXPECT_EQ(osc.recordingBuffer(), nullptr);
    // Stores the value and then reports the change, as both steps are needed here: the recording
    // buffer is created, stopped or emptied in response to the report.
    auto change = [&](int index, float value) {
        rig->set(index, value);
        int32_t at = index;
        osc.parameterChanged(&at, &value, nullptr);
    };
    change(kRecord, 1.0f);
    ASSERT_NE(osc.recordingBuffer(), nullptr);
    AM_ModuleRecord r = rig->record(0);
    for (int block = 0; block < 40; ++block) rig->run(r, 0, 4);
    const int recorded = osc.recordedFrames();
    EXPECT_GT(recorded, 1) << "default effects rebuild at every interval";
    EXPECT_EQ(*static_cast<float*>(osc.getParameterPointer(kRecded)), static_cast<float>(recorded));
    // Switching recording off freezes the frame count but keeps the buffer, so what was recorded
    // stays available. Only the clear action returns the count to 0, and the Recded parameter has
    // to follow it.
    change(kRecord, 0.0f);
    for (int block = 0; block < 40; ++block) rig->run(r, 0, 4);
    EXPECT_EQ(osc.recordedFrames(), recorded);
    EXPECT_NE(osc.recordingBuffer(), nullptr);
    change(kClear, 1.0f);
    EXPECT_EQ(osc.recordedFrames(), 0);
    EXPECT_EQ(*static_cast<float*>(osc.getParameterPointer(kRecded)), 0.0f);
}

TEST(CurveOsc, KeySourceSetsThePitch) {
    auto rig = engaged();
    CurveOsc& osc = *rig->module;
    // Takes the pitch from row 5, which is filled below. With both effects off, the wave should
    // rise through zero once per cycle, which the counting relies on.
    rig->set(kKeySrc, 5);
    rig->set(kFX1Tp, 0);
    rig->set(kFX2Tp, 0);
    rig->set(kPan, 0);
    (void)osc;
    struct Case { float key; double hz; };
    // The two keys are 12/64 apart and the frequencies one octave, so a step of 1/64 is a
    // semitone: 17/64 gives 440 Hz and 5/64, twelve semitones lower, gives 220 Hz.
    for (const Case& c : {Case{17.0f / 64.0f, 440.0}, Case{5.0f / 64.0f, 220.0}}) {
        for (int i = 0; i < 16; ++i) rig->row(5)[i] = c.key;
        AM_ModuleRecord r = rig->record(0);
        rig->module->voiceState(0)->newNote = 1;
        int crossings = 0;
        // Kept across blocks, so that a crossing between the last sample of one block and the
        // first of the next is counted too.
        float previous = 0.0f;
        for (int block = 0; block < 750; ++block) {  // one second at 48 kHz
            std::fill(rig->buses.begin(), rig->buses.end(), 0.0f);
            rig->run(r, 0, 4);
            for (int i = 0; i < 64; ++i) {
                const float s = rig->bus(0)[i];
                if (previous < 0.0f && s >= 0.0f) ++crossings;
                previous = s;
            }
        }
        // 750 runs of 64 samples are 48000 samples, so the number of crossings is the frequency in
        // hertz. The margin of 2 allows for incomplete cycles at either end.
        EXPECT_NEAR(crossings, c.hz, 2.0) << c.key;
    }
}

// Voices rendered at the same time on different threads build in their own buffers: four voices
// started from the same state give the same sound as each other, sample for sample.
TEST(CurveOsc, VoicesOnWorkerThreadsDoNotShareBuildBuffers) {
    auto rig = engaged(4);
    CurveOsc& osc = *rig->module;
    rig->set(kPrec, 9.0f);  // a build every 12 ticks
    rig->set(kWave, 1);
    rig->set(kFX1Tp, 10);
    rig->set(kSFX1, 40.0f);
    for (int v = 1; v < 4; ++v) {
        // Copying the whole state gives all voices the same start, but it also overwrites the
        // table pointer. Each voice's own pointer is saved and put back; otherwise all four
        // threads would build into the table of voice 0.
        float* own = osc.voiceState(v)->waveTable;
        std::memcpy(static_cast<void*>(osc.voiceState(v)), osc.voiceState(0), sizeof(VoiceState));
        osc.voiceState(v)->waveTable = own;
    }
    // Sized before the threads start, so the outer vector never reallocates and each thread
    // appends only to its own element.
    std::vector<std::vector<float>> streams(4);
    std::vector<std::thread> threads;
    for (int v = 0; v < 4; ++v)
        threads.emplace_back([&, v] {
            AM_ModuleRecord r = rig->record(v);
            // Each voice works on its own pair of channels, voice 3 on 6 and 7 for example. For
            // the same reason only that pair is cleared below: wiping all buses, as the
            // single-threaded tests do, would destroy what other threads are writing.
            r.inputChannel = r.outputChannel = static_cast<uint8_t>(2 * v);
            float* out = rig->bus(2 * v);
            for (int block = 0; block < 300; ++block) {
                std::fill(out, out + 128, 0.0f);
                rig->run(r, 0, 4);
                streams[static_cast<size_t>(v)].insert(streams[static_cast<size_t>(v)].end(), out, out + 64);
            }
        });
    // All threads must have ended before the streams are compared, and before the locals they hold
    // by reference go out of scope.
    for (std::thread& t : threads) t.join();
    for (int v = 1; v < 4; ++v) EXPECT_EQ(streams[static_cast<size_t>(v)], streams[0]) << "voice " << v;
}

}  // namespace

namespace {

// Copies the words into the caller's array and returns a pointer into it, so the result is valid
// only as long as that array and until the next call overwrites it.
uint8_t* zoneBytes(std::array<uint32_t, 4> words, std::array<uint8_t, 16>& bytes) {
    std::memcpy(bytes.data(), words.data(), 16);
    return bytes.data();
}

TEST(CurveOscRender, KeyVelocityZonesInterpolateBetweenThresholds) {
    std::array<uint8_t, 16> bytes{};
    struct Case { std::array<uint32_t, 4> words; int key, velocity; float gain; };
    // Thresholds 36, 60, 76, 88 (first entry in the top byte); velocity 24, 48, 72, 96.
    for (const Case& c : {Case{{0x243C4C58u, 0x7F7F7F7Fu, 0x18304860u, 0x7F7F7F7Fu}, 60, 100, 1.0f},
                          Case{{0x243C4C58u, 0x007F7F7Fu, 0x18304860u, 0x7F7F7F7Fu}, 48, 100, 0.5f},
                          Case{{0x243C4C58u, 0x007F7F7Fu, 0x18304860u, 0x7F7F7F7Fu}, 20, 100, 0.0f},
                          Case{{0x243C4C58u, 0x7F7F7F00u, 0x18304860u, 0x7F7F7F7Fu}, 127, 100, 0.0f},
                          Case{{0x243C4C58u, 0x7F7F7F7Fu, 0x18304860u, 0x3F7F7F7Fu}, 60, 10, 63.0f / 127.0f},
                          Case{{0x243C4C58u, 0xFFFFFFFFu, 0x18304860u, 0xFFFFFFFFu}, 70, 70, 1.0f},
                          Case{{0xFFFFFFFFu, 0x7F7F7F7Fu, 0x00000000u, 0x7F7F7F7Fu}, 64, 64, 1.0f}})
        EXPECT_NEAR(CurveOsc::keyVelZoneGain(zoneBytes(c.words, bytes), c.key, c.velocity), c.gain, 1e-6f)
            << std::hex << c.words[1] << std::dec << " key " << c.key;
}

// A voice with both effects off and a fixed key of 17/64, the 440 Hz note, so that level
// differences between two rigs come only from the parameter a test changes.
struct RenderRig {
    std::unique_ptr<Rig> rig = engaged();
    RenderRig() {
        rig->set(kFX1Tp, 0);
        rig->set(kFX2Tp, 0);
        rig->set(kKeySrc, 5);
        for (int i = 0; i < 16; ++i) rig->row(5)[i] = 17.0f / 64.0f;
    }
    // Peak of each channel over some sub-blocks of a new note, input silent.
    std::pair<float, float> peaks(int blocks = 20) {
        AM_ModuleRecord r = rig->record(0);
        rig->module->voiceState(0)->newNote = 1;
        float l = 0, rr = 0;
        for (int b = 0; b < blocks; ++b) {
            std::fill(rig->buses.begin(), rig->buses.end(), 0.0f);
            rig->run(r, 0, 4);
            for (int i = 0; i < 64; ++i) {
                l = std::max(l, std::fabs(rig->bus(0)[i]));
                rr = std::max(rr, std::fabs(rig->bus(1)[i]));
            }
        }
        return {l, rr};
    }
};

TEST(CurveOscRender, PanAndVolumeSetTheChannelGains) {
    RenderRig centre;
    const auto [l, r] = centre.peaks();
    EXPECT_GT(l, 0.1f);
    EXPECT_NEAR(l, r, 1e-4f);
    RenderRig hardLeft;
    // The expected ratio fits a constant-power pan law: the centre gives each side about 0.707,
    // and hard left gives 1, which is higher by the square root of 2, while the right side must be
    // exactly 0.
    hardLeft.rig->set(kPan, -100);
    const auto [hl, hr] = hardLeft.peaks();
    EXPECT_EQ(hr, 0.0f);
    EXPECT_NEAR(hl, l * std::sqrt(2.0f), 0.03f * l);
    RenderRig loud;
    loud.rig->set(kVol, 200);
    EXPECT_NEAR(loud.peaks().first, 2.0f * l, 0.03f * l);
}

TEST(CurveOscRender, SilentVoiceOnlyPassesItsInputAndKeepsTheNoteStart) {
    RenderRig silent;
    silent.rig->set(kVol, 0);
    // Input comes from channel 2 and output goes to channel 0, so 0.25 can appear on bus 0 only if
    // the voice passed its input on. newNote has to stay 1, so that the note still starts properly
    // once the voice becomes audible.
    AM_ModuleRecord r = silent.rig->record(0, 2);
    r.outputChannel = 0;
    silent.rig->module->voiceState(0)->newNote = 1;
    for (int i = 0; i < 128; ++i) silent.rig->bus(2)[i] = 0.25f;
    silent.rig->run(r, 0, 4);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(silent.rig->bus(0)[i], 0.25f);
    EXPECT_EQ(silent.rig->module->voiceState(0)->newNote, 1);
}

TEST(CurveOscRender, VoiceWithoutWaveTableRendersNothing) {
    vexa_test::LogCapture logged;
    RenderRig rig;
    rig.rig->module->voiceState(0)->waveTable = nullptr;
    // Drops whatever was logged while the rig was set up, so the message found below must come
    // from rendering.
    logged.clear();
    const auto [l, r] = rig.peaks(2);
    EXPECT_NE(logged.text().find("myData->WaveTables is NULL"), std::string::npos);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}

}  // namespace

namespace {

// With phase reset every note starts at the same point of the cycle, whatever phase the voice
// held; without it two voices keep their own (seeded) phases.
TEST(CurveOscRender, ResetPhaseStartsEveryNoteAtTheSamePoint) {
    for (int reset : {1, 0}) {
        // A new rig for each setting, whose two voices hold different seeded phases and still have
        // newNote at 1 from the preparation. Equal output with reset on therefore shows that the
        // held phase was replaced.
        auto rig = engaged(2);
        rig->set(kFX1Tp, 0);
        rig->set(kFX2Tp, 0);
        rig->set(kRePhs, static_cast<float>(reset));
        rig->set(kPhse, 50);
        std::vector<float> out[2];
        for (int v = 0; v < 2; ++v) {
            AM_ModuleRecord r = rig->record(v);
            r.outputChannel = r.inputChannel = static_cast<uint8_t>(2 * v);
            for (int b = 0; b < 4; ++b) {
                // Clearing all buses is fine here because the voices run one after the other and
                // each block is copied out before the next one starts.
                std::fill(rig->buses.begin(), rig->buses.end(), 0.0f);
                rig->run(r, 0, 4);
                out[v].insert(out[v].end(), rig->bus(2 * v), rig->bus(2 * v) + 64);
            }
        }
        ASSERT_NE(rig->module->voiceState(0)->phaseA[0], 0u);
        if (reset)
            EXPECT_EQ(out[0], out[1]);
        else
            EXPECT_NE(out[0], out[1]);
    }
}

}  // namespace
