/*
 * Checks small platform helpers: thread names, float mode, a futex wait with a deadline, processor
 * facts and the user's folders. The processor part has two stages, featuresOf turning raw cpuid
 * words into facts and withGatherSetting applying a text setting on top, so processors other than
 * the running one can be checked from a table. The folder case points HOME at a temporary folder
 * so that the real user's configuration has no influence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <pthread.h>

#include "platform/AM_CpuFeatures.h"
#include "platform/AM_KnownFolders.h"
#include "platform/AM_Thread.h"
#include "support/TempFolder.h"

namespace {

TEST(ThreadNames, ProductPrefixIsDroppedSoWorkerNamesStayDistinct) {
    // Linux allows 15 characters plus the terminator. Once "com.ovra." is gone,
    // "install-soundarchive" is cut to "install-soundar". A name that lacks this dotted prefix,
    // such as "ovra preset scan", only loses its end.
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
    // Runs in a thread of its own, so the thread running the tests keeps its name.
    std::thread worker([] {
        AM_Platform::setCurrentThreadName("com.ovra.verify-soundarchive");
        // pthread_getname_np needs room for at least 16 bytes and fails with a smaller buffer.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "verify-soundarc");
    });
    worker.join();
}

TEST(FloatMode, DenormalsAreFlushedInsideTheScopeOnly) {
    // volatile keeps the compiler from working out the product in advance, where the processor's
    // float mode would have no effect. The product is 1e-40, below the smallest normal float of
    // about 1.18e-38 but still representable as a denormal.
    volatile float tiny = 1e-30f;
    volatile float scale = 1e-10f;
    {
        AM_Platform::ScopedFlushDenormals flush;
        const float product = tiny * scale;
        EXPECT_EQ(product, 0.0f);
    }
    // The same product again, now that the destructor has put the former mode back.
    const float product = tiny * scale;
    EXPECT_EQ(std::fpclassify(product), FP_SUBNORMAL);
}

// The timed wait's deadline is on the steady clock: against another clock it would lie decades
// away or in the past, and the wait would sleep on or return at once, over and over.
TEST(FutexWait, ATimedWaitSleepsUntilItsSteadyClockDeadline) {
    // The word stays at 7 and nobody wakes the waiter, so only the deadline can end the sleep.
    std::atomic<int32_t> word{7};
    const auto toNs = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    int calls = 0;
    // The cap of 100 calls ends the loop early if the wait keeps returning at once; the count
    // check below then fails.
    while (std::chrono::steady_clock::now() < deadline && calls < 100) {
        AM_Platform::waitWhileEqualUntil(word, 7, toNs(deadline));
        ++calls;
    }
    // More than one call is accepted because a futex wait may wake before its time without cause.
    EXPECT_LE(calls, 3);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    // A word that no longer holds the expected value, or a deadline gone by, returns at once.
    AM_Platform::waitWhileEqualUntil(word, 8, toNs(std::chrono::steady_clock::now()) + 60'000'000'000);
    // The word still equals 7 here, so it is the passed deadline alone that must end the call.
    AM_Platform::waitWhileEqualUntil(word, 7, toNs(deadline));
}

TEST(CpuFeatures, Sse2IsPresentOnEveryX86_64Processor) {
    EXPECT_TRUE(AM_Platform::cpuFeatures().sse2);
    // Read once: every call gives the same facts.
    EXPECT_EQ(&AM_Platform::cpuFeatures(), &AM_Platform::cpuFeatures());
}

// The facts from the cpuid words of known processors (their feature bits, leaf 1 and leaf 7):
// AVX only where the operating system saves the wide registers, and gathers fast only on Intel
// with AVX-VNNI and AMD with AVX-512F.
TEST(CpuFeatures, FactsComeFromTheWordsOfKnownProcessors) {
    struct Row {
        const char* processor;
        // Twelve characters and the terminator.
        const char vendor[13];
        uint32_t maxLeaf, ecx1, edx1, maxSubLeaf7, ebx7, eax7s1, xcr0;
        bool sse2, avx, avx2, fastGather;
    };
    constexpr uint32_t kIntelEcx = 0x7ffafbbf, kIntelEdx = 0xbfebfbff;
    constexpr uint32_t kAmdEcx = 0x7ed8320b, kAmdEdx = 0x178bfbff;
    // Several rows repeat another with a small change to isolate one rule. The Zen 4 row with xcr0
    // 0x3 instead of 0x2e7 keeps its other words, yet loses AVX, AVX2 and fast gathers and keeps
    // SSE2. The Hygon row has both feature bits set but neither of the two vendor names, so its
    // gathers are not fast.
    const Row rows[] = {
        {"Sapphire Rapids (a virtual machine)", "GenuineIntel", 0x20, 0xfffa3203, 0x1f8bfbff, 2, 0xf1bf27eb,
         0x00001c30, 0x602e7, true, true, true, true},
        {"Alder Lake", "GenuineIntel", 0x20, kIntelEcx, kIntelEdx, 1, 0x239ca7eb, 0x00400410, 0x207, true, true,
         true, true},
        {"Skylake", "GenuineIntel", 0x16, kIntelEcx, kIntelEdx, 0, 0x029c6fbf, 0, 0x1f, true, true, true, false},
        {"Tiger Lake (AVX-512F, no AVX-VNNI)", "GenuineIntel", 0x1b, kIntelEcx, kIntelEdx, 0, 0xf2bf27ef, 0, 0x2e7,
         true, true, true, false},
        {"Ice Lake server (AVX-512F, no AVX-VNNI)", "GenuineIntel", 0x1b, kIntelEcx, kIntelEdx, 0, 0xd39ffffb, 0,
         0x2e7, true, true, true, false},
        {"Core 2 (no AVX)", "GenuineIntel", 0xa, 0x0008e3fd, kIntelEdx, 0, 0, 0, 0, true, false, false, false},
        {"Zen 2", "AuthenticAMD", 0x10, kAmdEcx, kAmdEdx, 0, 0x219c91a9, 0, 0x7, true, true, true, false},
        {"Zen 3", "AuthenticAMD", 0x10, kAmdEcx, kAmdEdx, 0, 0x219c97a9, 0, 0x207, true, true, true, false},
        {"Zen 4", "AuthenticAMD", 0x10, kAmdEcx, kAmdEdx, 1, 0xf1bf97a9, 0x00000020, 0x2e7, true, true, true,
         true},
        {"Zen 5", "AuthenticAMD", 0x10, kAmdEcx, kAmdEdx, 1, 0xf1bf97a9, 0x00000030, 0x2e7, true, true, true,
         true},
        {"Zen 4, the wide registers not saved", "AuthenticAMD", 0x10, kAmdEcx, kAmdEdx, 1, 0xf1bf97a9, 0x20, 0x3,
         true, false, false, false},
        {"Hygon (Zen), AVX-VNNI and AVX-512F bits set", "HygonGenuine", 0xd, kAmdEcx, kAmdEdx, 1, 0xf1bf97a9, 0x10,
         0x2e7, true, true, true, false},
        {"Intel, AVX-VNNI bit without sub-leaf 1", "GenuineIntel", 0x20, kIntelEcx, kIntelEdx, 0, 0x239ca7eb, 0x10,
         0x207, true, true, true, false},
        {"Intel, AVX-VNNI bit, leaf 7 not offered", "GenuineIntel", 0x6, kIntelEcx, kIntelEdx, 1, 0x239ca7eb,
         0x10, 0x207, true, true, false, false},
        {"no leaf 1", "GenuineIntel", 0, kIntelEcx, kIntelEdx, 1, 0x239ca7eb, 0x10, 0x207, false, false, false,
         false},
    };
    for (const Row& r : rows) {
        AM_Platform::CpuidWords words;
        // The highest leaf decides which words count at all. With 6 the leaf 7 words are ignored,
        // so AVX2 is false while AVX stays true; with 0 even SSE2 is false, whatever edx1 holds.
        words.maxLeaf = r.maxLeaf;
        // The length comes from the destination, which must not be larger than the 13 bytes of the
        // row's text.
        std::memcpy(words.vendor, r.vendor, sizeof(words.vendor));
        words.ecx1 = r.ecx1;
        words.edx1 = r.edx1;
        // eax7s1 counts only when this is at least 1: with 0 the AVX-VNNI bit is present in the
        // word but gives no fast gathers.
        words.maxSubLeaf7 = r.maxSubLeaf7;
        words.ebx7 = r.ebx7;
        words.eax7s1 = r.eax7s1;
        words.xcr0 = r.xcr0;
        const AM_Platform::CpuFeatures f = AM_Platform::featuresOf(words);
        EXPECT_EQ(f.sse2, r.sse2) << r.processor;
        EXPECT_EQ(f.avx, r.avx) << r.processor;
        EXPECT_EQ(f.avx2, r.avx2) << r.processor;
        EXPECT_EQ(f.fastGather, r.fastGather) << r.processor;
    }
}

// The setting chooses the gathers only where there is AVX2; no setting, or one that is neither
// 0 nor 1 (logged), leaves the processor's fact.
TEST(CpuFeatures, GatherSettingOverridesTheFactOnlyWithAvx2) {
    // The table relies on new CpuFeatures objects starting with avx2 and fastGather false; only
    // the differences are set below.
    AM_Platform::CpuFeatures slow, fast, noAvx2;
    slow.avx2 = fast.avx2 = true;
    fast.fastGather = true;
    struct Case { const AM_Platform::CpuFeatures* features; const char* setting; bool fastGather; };
    // The setting has to match as a whole: "10" begins with a 1 but does not turn the gathers on,
    // and "yes" leaves the fast processor's true in place.
    for (const Case& c : {Case{&slow, "1", true}, Case{&fast, "0", false}, Case{&noAvx2, "1", false},
                          Case{&fast, nullptr, true}, Case{&slow, "", false}, Case{&fast, "yes", true},
                          Case{&slow, "10", false}}) {
        const AM_Platform::CpuFeatures f = AM_Platform::withGatherSetting(*c.features, c.setting);
        EXPECT_EQ(f.fastGather, c.fastGather) << (c.setting ? c.setting : "(none)");
        EXPECT_EQ(f.avx2, c.features->avx2);
    }
}

TEST(KnownFolders, UserDirsFileWinsOverTheFallbacks) {
    vexa_test::TempFolder home;
    const char* saved = std::getenv("HOME");
    // Copied at once, because the later setenv may invalidate the pointer getenv returned.
    const std::string savedHome = saved ? saved : "";
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfigValue = savedConfig ? savedConfig : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");

    // There is no user-dirs file yet, so the fallback names under HOME apply.
    EXPECT_EQ(AM_Platform::desktopFolder(), home.path() / "Desktop");
    EXPECT_EQ(AM_Platform::downloadsFolder(), home.path() / "Downloads");

    // With XDG_CONFIG_HOME unset the file is looked for in .config under HOME. Its comment line is
    // skipped, $HOME is expanded, and an absolute path is taken as it stands.
    home.write(".config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\n"
               "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
               "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    // The answer differs from the one above, so the file has to be read again and not remembered
    // from the first call.
    EXPECT_EQ(AM_Platform::desktopFolder(), home.path() / "Schreibtisch");
    EXPECT_EQ(AM_Platform::documentsFolder(), std::filesystem::path("/srv/docs"));
    // The file has no entry for downloads; the fallback applies to each folder separately.
    EXPECT_EQ(AM_Platform::downloadsFolder(), home.path() / "Downloads");

    ::setenv("HOME", savedHome.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", savedConfigValue.c_str(), 1);
}

}  // namespace
