// The engine timer's own thread beside the owner's: preset loads while it ticks, and teardown
// while a tick may be under way. Data races show under ThreadSanitizer; every build checks that
// the instance still plays afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "instrument/AM_OfflineRender.h"

TEST(InstrumentTimerThread, PresetLoadsWhileTheTimerTicksLeaveAPlayingInstance) {
    AM_OfflineRender offline({.timerThread = true});
    ASSERT_TRUE(offline.engine().timerRunning());
    // Several ticks (one every 50 ms) fall inside loads of both built-in sounds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        if (i % 2 == 0)
            offline.engine().initPluginState();
        else
            offline.engine().loadDefaultPreset(nullptr);
    }
    offline.settle();
    offline.noteOn(60, 100);
    std::vector<float> left(4096), right(4096);
    offline.renderBlock(left, right);
    float peak = 0.0f;
    for (float v : left)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
}

TEST(InstrumentTimerThread, InstancesEndWhileTheirTimerTicks) {
    // Teardown meets the tick at any point of its period.
    for (int i = 0; i < 12; ++i) {
        AM_OfflineRender offline({.timerThread = true});
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * i));
    }
}
