/*
 * Checks how a filter type, a version number and a render level lead to the kernel that runs.
 * choose() maps the three to a routine, info() gives that routine's name and built flag, and
 * kernelFor() turns routine and level into a function pointer. The tests compare these steps with
 * tables spelled out here, the name and routine tables being indexed by type value, so a type that
 * moves in the order or is rerouted shows up as a mismatch. No voice state or audio is needed.
 */
#include "synth/filter/AM_FilterTypes.h"

#include <gtest/gtest.h>

#include <string>

#include "synth/filter/AM_FilterKernels.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace {

using AM_FilterTypes::Routine;

TEST(FilterTypes, TwentyNamesInValueOrder) {
    const auto names = AM_FilterTypes::typeNames();
    // Stops the test before the loop could index past a shorter list.
    ASSERT_EQ(names.size(), 20u);
    const char* expected[20] = {"LP Xcite",   "LP Allround", "LP MidDrive", "LP OldDrive", "LP Formant",
                                "LP Vintage", "LP 12dB",     "LP 6dB",      "BP RezBand",  "BP QBand",
                                "HP 24dB",    "HP 12dB",     "BR Notch",    "EQ Peaking",  "EQ LoShelf",
                                "EQ HiShelf", "AP Phaser 4", "AP Phaser 8", "LP Vintage2", "SR Decimate"};
    for (int i = 0; i < 20; ++i) {
        EXPECT_STREQ(names[static_cast<size_t>(i)], expected[i]) << "type " << i;
        // A terminator at index 31 bounds a name to 31 characters, however the text before it
        // ends.
        EXPECT_EQ(names[static_cast<size_t>(i)][31], 0) << "type " << i;
    }
}

// Per type, the routine for: version 0x204FF scalar, 0x204FF SSE2, 0x20500 scalar, 0x20500 SSE2.
TEST(FilterTypes, RoutineChoiceByVersionAndRenderLevel) {
    struct Row {
        const char* older[2];
        const char* current[2];
    };
    // The row index is the type value, in the order of the names above. Row 9 shows both splits:
    // an older version gets renderQBandLegacy at either level, a current one gets it only at level
    // 1 and renderQBandSSE2 at level 3.
    const Row table[20] = {
        {{"renderXciteLegacy", "renderXciteLegacySSE2"}, {"renderXciteLegacy", "renderXciteSSE2"}},
        {{"renderAllroundLegacy", "renderAllroundLegacySSE2"}, {"renderAllround", "renderAllround"}},
        {{"renderMidDrive", "renderMidDrive"}, {"renderMidDrive", "renderMidDrive"}},
        {{"renderOldDrive", "renderOldDrive"}, {"renderOldDrive", "renderOldDrive"}},
        {{"renderFormant", "renderFormant"}, {"renderFormant", "renderFormant"}},
        {{"renderVintageLegacy", "renderVintageLegacy"}, {"renderVintage", "renderVintage"}},
        {{"renderLowPass12Legacy", "renderLowPass12Legacy"}, {"renderLowPass12", "renderLowPass12"}},
        {{"renderLowPass6", "renderLowPass6"}, {"renderLowPass6", "renderLowPass6"}},
        {{"renderRezBandLegacy", "renderRezBandLegacy"}, {"renderRezBand", "renderRezBand"}},
        {{"renderQBandLegacy", "renderQBandLegacy"}, {"renderQBandLegacy", "renderQBandSSE2"}},
        {{"renderHighPass24Legacy", "renderHighPass24Legacy"}, {"renderHighPass24Legacy", "renderHighPass24SSE2"}},
        {{"renderHighPass12Legacy", "renderHighPass12Legacy"}, {"renderHighPass12", "renderHighPass12"}},
        {{"renderNotchLegacy", "renderNotchLegacy"}, {"renderNotchLegacy", "renderNotchSSE2"}},
        {{"renderPeaking", "renderPeaking"}, {"renderPeaking", "renderPeaking"}},
        {{"renderLowShelf", "renderLowShelf"}, {"renderLowShelf", "renderLowShelf"}},
        {{"renderHighShelf", "renderHighShelf"}, {"renderHighShelf", "renderHighShelf"}},
        {{"renderPhaser4", "renderPhaser4"}, {"renderPhaser4", "renderPhaser4"}},
        {{"renderPhaser8", "renderPhaser8"}, {"renderPhaser8", "renderPhaser8"}},
        {{"renderVintage2Legacy", "renderVintage2Legacy"}, {"renderVintage2", "renderVintage2"}},
        {{"renderDecimate", "renderDecimate"}, {"renderDecimate", "renderDecimate"}},
    };
    for (int32_t type = 0; type < 20; ++type) {
        for (int l = 0; l < 2; ++l) {
            const int32_t level = l == 0 ? 1 : 3;
            const Row& row = table[type];
            EXPECT_STREQ(AM_FilterTypes::info(AM_FilterTypes::choose(type, 0x204FF, level)).name, row.older[l])
                << "type " << type << " level " << level;
            // 0x204FF is the last value before the switch at 0x20500; 0x10001 lies well below it
            // and has to give the same older routine.
            EXPECT_STREQ(AM_FilterTypes::info(AM_FilterTypes::choose(type, 0x10001, level)).name, row.older[l])
                << "type " << type << " level " << level << " (embedded presets)";
            EXPECT_STREQ(AM_FilterTypes::info(AM_FilterTypes::choose(type, 0x20500, level)).name, row.current[l])
                << "type " << type << " level " << level;
            EXPECT_STREQ(AM_FilterTypes::info(AM_FilterTypes::choose(type, 0x30000, level)).name, row.current[l])
                << "type " << type << " level " << level;
        }
    }
    // A type value the parameter range cannot produce falls back to type 0.
    EXPECT_EQ(AM_FilterTypes::choose(20, 0x20500, 3), Routine::XciteSSE2);
    // The fallback still goes by version and level: 20 takes the current level 3 entry of row 0,
    // and -1 its older level 1 entry.
    EXPECT_EQ(AM_FilterTypes::choose(-1, 0x10001, 1), Routine::XciteLegacy);
}

TEST(FilterTypes, EveryRoutineIsBuiltAndRendersItself) {
    for (int32_t r = 0; r < AM_FilterTypes::kRoutineCount; ++r) {
        // The cast relies on the enumerators running from 0 without gaps up to kRoutineCount - 1.
        const auto routine = static_cast<Routine>(r);
        EXPECT_TRUE(AM_FilterTypes::info(routine).built) << AM_FilterTypes::info(routine).name;
        EXPECT_EQ(AM_FilterTypes::rendered(routine), routine) << AM_FilterTypes::info(routine).name;
    }
}

TEST(FilterTypes, KernelsFollowTheRenderLevel) {
    namespace D = AM_FilterDSP;
    struct Case {
        Routine routine;
        D::Kernel scalar, sse2;
    };
    // Allround is one routine with two kernels, so the level matters here. The other routines
    // listed expect one kernel at both levels: AllroundLegacySSE2 gives its SSE2 kernel even at
    // level 1, as the level split for that one is made in choose().
    const Case cases[] = {
        {Routine::Allround, &D::allround, &D::allroundSSE2},
        {Routine::HighPass24SSE2, &D::highPass24SSE2, &D::highPass24SSE2},
        {Routine::AllroundLegacySSE2, &D::allroundLegacySSE2, &D::allroundLegacySSE2},
        {Routine::XciteLegacy, &D::xciteLegacy, &D::xciteLegacy},
        {Routine::Peaking, &D::peaking, &D::peaking},
        {Routine::Vintage2Legacy, &D::vintage2Legacy, &D::vintage2Legacy},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(D::kernelFor(c.routine, 1), c.scalar) << AM_FilterTypes::info(c.routine).name;
        EXPECT_EQ(D::kernelFor(c.routine, 3), c.sse2) << AM_FilterTypes::info(c.routine).name;
    }
}

}  // namespace
