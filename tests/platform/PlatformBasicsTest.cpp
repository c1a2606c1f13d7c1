#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <pthread.h>

#include "platform/AM_CpuFeatures.h"
#include "platform/AM_KnownFolders.h"
#include "platform/AM_Thread.h"
#include "support/TempFolder.h"

namespace {

TEST(ThreadNames, ProductPrefixIsDroppedSoWorkerNamesStayDistinct) {
    struct Case { const char* name; const char* expected; };
    for (const Case& c : {Case{"com.ovra.install-soundarchive", "install-soundar"},
                          Case{"com.ovra.unpack-soundarchive", "unpack-soundarc"},
                          Case{"com.ovra.VexaKT.image-loader", "VexaKT.image-lo"},
                          Case{"ovra preset scan", "ovra preset sca"},
                          Case{"short", "short"}}) {
        EXPECT_EQ(AM_Platform::shortThreadName(c.name), c.expected) << c.name;
    }
}

TEST(ThreadNames, TheCallingThreadCarriesItsShortName) {
    std::thread worker([] {
        AM_Platform::setCurrentThreadName("com.ovra.verify-soundarchive");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "verify-soundarc");
    });
    worker.join();
}

TEST(FloatMode, DenormalsAreFlushedInsideTheScopeOnly) {
    volatile float tiny = 1e-30f;
    volatile float scale = 1e-10f;
    {
        AM_Platform::ScopedFlushDenormals flush;
        const float product = tiny * scale;
        EXPECT_EQ(product, 0.0f);
    }
    const float product = tiny * scale;
    EXPECT_EQ(std::fpclassify(product), FP_SUBNORMAL);
}

// The timed wait's deadline is on the steady clock: against another clock it would lie decades
// away or in the past, and the wait would sleep on or return at once, over and over.
TEST(FutexWait, ATimedWaitSleepsUntilItsSteadyClockDeadline) {
    std::atomic<int32_t> word{7};
    const auto toNs = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    int calls = 0;
    while (std::chrono::steady_clock::now() < deadline && calls < 100) {
        AM_Platform::waitWhileEqualUntil(word, 7, toNs(deadline));
        ++calls;
    }
    EXPECT_LE(calls, 3);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    // A word that no longer holds the expected value, or a deadline gone by, returns at once.
    AM_Platform::waitWhileEqualUntil(word, 8, toNs(std::chrono::steady_clock::now()) + 60'000'000'000);
    AM_Platform::waitWhileEqualUntil(word, 7, toNs(deadline));
}

TEST(CpuFeatures, Sse2IsPresentOnEveryX86_64Processor) {
    EXPECT_TRUE(AM_Platform::cpuFeatures().sse2);
}

TEST(KnownFolders, UserDirsFileWinsOverTheFallbacks) {
    vexa_test::TempFolder home;
    const char* saved = std::getenv("HOME");
    const std::string savedHome = saved ? saved : "";
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfigValue = savedConfig ? savedConfig : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(AM_Platform::desktopFolder(), home.path() / "Desktop");
    EXPECT_EQ(AM_Platform::downloadsFolder(), home.path() / "Downloads");

    home.write(".config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\n"
               "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
               "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    EXPECT_EQ(AM_Platform::desktopFolder(), home.path() / "Schreibtisch");
    EXPECT_EQ(AM_Platform::documentsFolder(), std::filesystem::path("/srv/docs"));
    EXPECT_EQ(AM_Platform::downloadsFolder(), home.path() / "Downloads");

    ::setenv("HOME", savedHome.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", savedConfigValue.c_str(), 1);
}

}  // namespace
