#include <gtest/gtest.h>

#include "plugin/vst3/sdk/ModuleEntry.h"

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
