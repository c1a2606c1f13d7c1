// The module's entry and exit: the handle of the outermost entry, and what the last exit
// releases before the library unloads.
#include <gtest/gtest.h>

#include <memory>

#include "engine/manager/AM_InstanceRecs.h"
#include "instrument/VexaKT.h"
#include "plugin/vst3/sdk/ModuleEntry.h"
#include "support/LogCapture.h"

TEST(ModuleEntry, KeepsTheOutermostHandleUntilTheLastExit) {
    int outer = 0, inner = 0;
    EXPECT_EQ(Steinberg::getModuleHandle(), nullptr);
    ASSERT_TRUE(ModuleEntry(&outer));
    ASSERT_TRUE(ModuleEntry(&inner));
    EXPECT_EQ(Steinberg::getModuleHandle(), &outer);
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(Steinberg::getModuleHandle(), &outer) << "one entry is still open";
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(Steinberg::getModuleHandle(), nullptr);
}

TEST(ModuleEntry, TheLastExitReleasesTheInstancesSharedRecordsOnceNoInstanceIsLeft) {
    int handle = 0;
    auto instance = std::make_unique<VexaKT>(VexaKTIds::kPlugInId);
    instance->setTimerThreadEnabled(false);
    instance->engage();
    ASSERT_NE(AM_InstanceRecs::find(VexaKTIds::kPlugInId), nullptr);

    // A host that exits the module under a live instance: the instance keeps its records.
    ASSERT_TRUE(ModuleEntry(&handle));
    {
        vexa_test::LogCapture log;
        EXPECT_TRUE(ModuleExit());
        EXPECT_TRUE(log.has("ERROR: ModuleExit - 1 instances are still open"));
        EXPECT_FALSE(log.has("AM_PreferencesAudio::destroy instance destroyed"));
    }
    EXPECT_NE(AM_InstanceRecs::find(VexaKTIds::kPlugInId), nullptr);

    instance->beforeDelete();
    instance.reset();
    ASSERT_TRUE(ModuleEntry(&handle));
    vexa_test::LogCapture log;
    EXPECT_TRUE(ModuleExit());
    EXPECT_TRUE(log.has("AM_PreferencesAudio::destroy instance destroyed"));
    EXPECT_EQ(AM_InstanceRecs::find(VexaKTIds::kPlugInId), nullptr);
}
