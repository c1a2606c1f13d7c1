// The stop-watch's load figure and history ring, watches in a tree, processor identification
// and the render level taken from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/objects/AM_CPUInfo.h"
#include "engine/objects/AM_StopWatch.h"
#include "engine/objects/FakeAudioMan.h"
#include "platform/AM_CpuFeatures.h"

using vexa_test::EngineLog;

namespace {

// Times are handed to startStopAt in nanoseconds, so 1000 of them make a microsecond.
constexpr uint64_t kMicrosecond = 1000;

TEST(StopWatch, OneMillisecondFor480FramesAt48kHzIsTenPercent) {
    // A watch without an engine is enough here, because startStopAt gets its time, sample rate and
    // frame count as arguments.
    AM_StopWatch watch(nullptr, "watch: watch");
    watch.startStopAt(5000 * kMicrosecond, 48000.0, AM_StopWatch::kStart, 0);
    // 480 frames at 48 kHz last 10 ms and the measured span is 1 ms, which gives 1 / 10 = 10
    // percent.
    watch.startStopAt(6000 * kMicrosecond, 48000.0, AM_StopWatch::kStop, 480);
    EXPECT_DOUBLE_EQ(watch.getCurrentLoad(), 10.0);
    EXPECT_DOUBLE_EQ(watch.getMaximumLoad(), 10.0);
    EXPECT_EQ(watch.getElapsed(), 1000 * kMicrosecond);
    // A lighter block lowers the current load; the maximum stays.
    watch.startStopAt(7000 * kMicrosecond, 48000.0, AM_StopWatch::kStart, 0);
    // The current load is taken over the whole history, not over the last block: 1000 + 200
    // microseconds for 960 frames, which last 20 ms, is 6 percent. The last block alone would be 2
    // percent.
    watch.startStopAt(7200 * kMicrosecond, 48000.0, AM_StopWatch::kStop, 480);
    EXPECT_DOUBLE_EQ(watch.getCurrentLoad(), 6.0);
    EXPECT_DOUBLE_EQ(watch.getMaximumLoad(), 10.0);
}

// The ring counts in units of 64 frames, so a long block uses up several places and drops as many
// old entries from the sums. That keeps the history about equally long in audio time, whatever the
// block size.
TEST(StopWatch, EachStartedBlockOf64FramesPushesOneEntryOut) {
    AM_StopWatch watch(nullptr, "watch: watch");
    uint64_t t = 0;
    // Exactly kRingSize blocks of 64 frames and 100 microseconds fill each place once, so a later
    // push has to displace a known entry.
    for (int i = 0; i < AM_StopWatch::kRingSize; ++i) {
        watch.startStopAt(t, 48000.0, AM_StopWatch::kStart, 0);
        t += 100 * kMicrosecond;
        watch.startStopAt(t, 48000.0, AM_StopWatch::kStop, 64);
    }
    ASSERT_EQ(watch.getFrameSum(), 200u * 64u) << "the ring is full";
    const int32_t before = watch.getRingPosition();
    watch.startStopAt(t, 48000.0, AM_StopWatch::kStart, 0);
    // 130 frames are two full units of 64 and a started third, so the position moves by 3. The two
    // places passed over are cleared and the third holds all 130 frames.
    watch.startStopAt(t + 300 * kMicrosecond, 48000.0, AM_StopWatch::kStop, 130);
    EXPECT_EQ(watch.getRingPosition(), (before + 3) % AM_StopWatch::kRingSize);
    EXPECT_EQ(watch.getFrameEntry(before + 1), 0u);
    EXPECT_EQ(watch.getFrameEntry(before + 2), 0u);
    EXPECT_EQ(watch.getFrameEntry(before + 3), 130u);
    // Three entries of 64 frames left the ring and one of 130 came in, hence 197 old entries plus
    // the new one. The time sum follows the same count: 197 * 100 + 300 microseconds.
    EXPECT_EQ(watch.getFrameSum(), 197u * 64u + 130u);
    EXPECT_EQ(watch.getTimeSum(), (197u * 100u + 300u) * kMicrosecond);
}

TEST(StopWatch, AStopWithoutAStartAndADoubleStartAreLoggedAndChangeNothing) {
    EngineLog log;
    AM_StopWatch watch(nullptr, "watch: watch");
    // Without a start there is no span to measure, so the 480 frames must not enter the sum
    // either.
    watch.startStopAt(1000, 48000.0, AM_StopWatch::kStop, 480);
    EXPECT_TRUE(log.contains("StopWatch watch: watch stopped while idle"));
    EXPECT_EQ(watch.getFrameSum(), 0u);
    EXPECT_EQ(watch.getCurrentLoad(), 0.0);

    watch.startStopAt(1000 * kMicrosecond, 48000.0, AM_StopWatch::kStart, 0);
    // The second start is ignored. Had it replaced the first, the span would be 500 microseconds
    // and the load 5 percent instead of 10.
    watch.startStopAt(1500 * kMicrosecond, 48000.0, AM_StopWatch::kStart, 0);
    EXPECT_TRUE(log.contains("StopWatch watch: watch started while running"));
    watch.startStopAt(2000 * kMicrosecond, 48000.0, AM_StopWatch::kStop, 480);
    EXPECT_DOUBLE_EQ(watch.getCurrentLoad(), 10.0) << "the measurement in progress kept its start";
}

// Start and stop modules only mark the moments; the running state and the sums belong to the
// master they were given. The inner block matters, because the master's maximum is looked for in
// the log after the engine and its tree have gone.
TEST(StopWatch, WatchesInATreeMeasureOnTheirMasterAndTheMasterLogsItsMaximum) {
    EngineLog log;
    {
        vexa_test::FakeAudioMan man;
        auto* master = new AM_StopWatch(&man, "watch: watch");
        auto* start = new AM_StopWatch(&man, "wst: Start", AM_StopWatch::kStart, master);
        auto* stop = new AM_StopWatch(&man, "wsp: Stop", AM_StopWatch::kStop, master);
        master->add(start);
        master->add(stop);
        man.adopt(master);
        AM_ModuleRecord record;
        // The run covers 4 units of 16 frames from unit 0, which is where the 64 frames in the
        // master's sum come from.
        int32_t p = 0, q = 4;
        start->process(&p, &q, &record, man.getHostInfo());
        EXPECT_TRUE(master->isRunning());
        // The start module passes the measurement on and does not begin to run itself.
        EXPECT_FALSE(start->isRunning());
        stop->process(&p, &q, &record, man.getHostInfo());
        EXPECT_FALSE(master->isRunning());
        EXPECT_EQ(master->getFrameSum(), 64u);
        EXPECT_EQ(master->getCategoryMask() & 0x10u, 0x10u);
    }
    EXPECT_TRUE(log.contains("max CPU @ watch: watch: "));
}

// The signature carries the stepping in its lowest four bits, the model in the next four and the
// family in the four after that: 0x683 is family 6, model 8, stepping 3. The name depends on
// vendor and numbers together, since family 6 is a Pentium-III for one vendor and an ATHLON for
// another.
TEST(CPUInfo, DecodesSignatureFeaturesAndNames) {
    struct Case { const char* vendor; uint32_t signature; int32_t family, model, stepping; const char* name; };
    const Case cases[] = {
        {"GenuineIntel", 0x00000683, 6, 8, 3, "INTEL Pentium-III"},
        {"GenuineIntel", 0x00000f12, 15, 1, 2, "Unknown"},
        {"GenuineIntel", 0x00100f00, 31, 0, 0, "Unknown"},  // extended family 1
        {"AuthenticAMD", 0x00000670, 6, 7, 0, "AMD ATHLON"},
        {"AuthenticAMD", 0x00000590, 5, 9, 0, "AMD K6-3"},
        {"CentaurHauls", 0x00000000, 0, 0, 0, "Centaur"},
        {"SomethingNew", 0x00000650, 6, 5, 0, "Unknown"},
    };
    for (const Case& c : cases) {
        AM_CpuidAnswer answer;
        // A vendor string is exactly 12 characters with no terminator, so 12 bytes are copied. The
        // decoder has to end its own copy, as info.vendor is compared as a C string below.
        std::memcpy(answer.vendor, c.vendor, 12);
        answer.signature = c.signature;
        AM_CPUInfo info;
        AM_STD::decodeCPUInfo(answer, 0xf, &info);
        EXPECT_STREQ(info.vendor, c.vendor);
        EXPECT_EQ(info.family, c.family) << c.vendor << std::hex << c.signature;
        EXPECT_EQ(info.model, c.model);
        EXPECT_EQ(info.stepping, c.stepping);
        EXPECT_STREQ(info.name, c.name) << c.vendor << std::hex << c.signature;
        EXPECT_EQ(info.completionMark, AM_CPUInfo::kComplete);
    }
}

// Bits 23, 25 and 26 are MMX, SSE and SSE2, and extended bit 31 is 3DNow!, so four features are
// reported as 0xf. The second argument of decodeCPUInfo says what the system accepts: features
// keeps the full report, while usableFeatures keeps only what is also accepted.
TEST(CPUInfo, ASystemThatRejectsSseLeavesTheReportedFeatureUnusableAndLevelOne) {
    AM_CpuidAnswer answer;
    std::memcpy(answer.vendor, "GenuineIntel", 12);
    answer.featureFlags = (1u << 23) | (1u << 25) | (1u << 26);
    answer.extendedFlags = 1u << 31;
    AM_CPUInfo info;
    EXPECT_EQ(AM_STD::decodeCPUInfo(answer, AM_CPUInfo::kMMX, &info), 0xfu);
    EXPECT_EQ(info.features, 0xfu);
    EXPECT_EQ(info.usableFeatures, static_cast<uint32_t>(AM_CPUInfo::kMMX));
    // The level comes from the usable set; taken from the reported one it would be 3 here, and the
    // renderer would run instructions the system rejects.
    EXPECT_EQ(AM_STD::renderLevelFor(info.usableFeatures), 1);
    EXPECT_EQ(AM_STD::renderLevelFor(AM_CPUInfo::kSSE | AM_CPUInfo::kSSE2), 3);
}

TEST(CPUInfo, ThisMachineRendersAtLevelThreeUnlessATestForcesLevelOne) {
    AM_CPUInfo info;
    const uint32_t features = AM_STD::getCPUInfo(&info);
    EXPECT_EQ(features, info.features);
    EXPECT_EQ(info.completionMark, AM_CPUInfo::kComplete);
    // The expectation follows the platform's own detection, so the test holds on machines with and
    // without SSE2.
    const bool sse2 = AM_Platform::cpuFeatures().sse2;
    EXPECT_EQ((info.usableFeatures & AM_CPUInfo::kSSE2) != 0, sse2);
    EXPECT_EQ(AM_STD::getRenderLevel(), sse2 ? 3 : 1);

    // The override is shared by the whole process, not tied to an engine, so the engine built
    // below picks it up without being told.
    AM_STD::setRenderLevelOverride(1);
    EXPECT_EQ(AM_STD::getRenderLevel(), 1);
    {
        vexa_test::FakeAudioMan man;
        auto* root = new AM_StopWatch(&man, "watch: watch");
        man.adopt(root);
        man.engage();
        EXPECT_EQ(man.getHostInfo()->processorLevel, 1) << "the engine takes the forced level at engage";
    }
    // Zero removes the override. Left at 1 it would force the low level on each later test in this
    // process.
    AM_STD::setRenderLevelOverride(0);
    EXPECT_EQ(AM_STD::getRenderLevel(), sse2 ? 3 : 1);
}

}  // namespace
