// The whole instrument renders without a heap, lock, file or sleep call on the audio thread: the
// process-wide trap of this test program counts them while a busy phrase plays with automation of
// every parameter, program changes from a "MIDI Programs" folder, MIDI-learned controllers and a
// preset load in progress; the engine's tracked allocator and the log's lock count the voice
// workers too. Threads stay few: an instance with MultiCore off starts only its timer.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/voices/AM_VoiceWorkers.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "instrument/AM_OfflineRender.h"
#include "foundation/AM_FolderResolver.h"
#include "support/LogCapture.h"
#include "support/RealTimeTrap.h"
#include "support/TempFolder.h"

namespace {

// The engine's threads of this process: its timers and voice workers, known by their names.
// A thread names itself once it runs, and one that stops is gone once joined: the count is
// taken again until it is the expected one (or five seconds have passed).
int engineThreads(int expected) {
    auto count = [] {
        int n = 0;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.')
                    continue;
                std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
                std::string name;
                std::getline(comm, name);
                n += name == "EngineTimer" || name.rfind("vexa voice", 0) == 0 ? 1 : 0;
            }
            closedir(d);
        }
        return n;
    };
    int n = count();
    for (int k = 0; k < 500 && n != expected; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = count();
    }
    return n;
}

using vexa_test::RealTimeTrap;

TEST(InstrumentRealTimeTrap, TheTrapSeesEachKindOfCallOnTheAudioThreadOnly) {
    if (!RealTimeTrap::enabled())
        GTEST_SKIP() << "the sanitizer owns the C library's functions";
    std::mutex m;
    auto calls = [&m] {
        void* volatile p = std::malloc(16);
        std::free(p);
        m.lock();
        m.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(1));
        if (std::FILE* f = std::fopen("/dev/null", "w"))
            std::fclose(f);
    };
    RealTimeTrap::Counts before = RealTimeTrap::Counts::now();
    calls();
    EXPECT_TRUE((RealTimeTrap::Counts::now() - before).none()) << "an unmarked thread";
    {
        RealTimeTrap::AudioThread audio;
        calls();
    }
    const RealTimeTrap::Counts seen = RealTimeTrap::Counts::now() - before;
    EXPECT_GE(seen.heap, 2) << seen;
    EXPECT_EQ(seen.lock, 1) << seen;
    EXPECT_EQ(seen.sleep, 1) << seen;
    EXPECT_GE(seen.file, 1) << seen;
}

namespace {

// Eight presets in the "MIDI Programs" folder of a data folder of the test's own, each with its
// own level of the first oscillator, and the engine's banks built from them.
struct ProgramFolder {
    vexa_test::TempFolder folder;
    explicit ProgramFolder(AM_OfflineRender& offline) {
        folder.write("VexaKT.data/Data/.keep", "");
        EXPECT_TRUE(SSetDataPath(folder.path() / "VexaKT.data", "VexaKT"));
        VexaKT& e = offline.engine();
        for (int k = 0; k < 8; ++k) {
            offline.setParameter("OSC1", "Vol", 10.0f * static_cast<float>(k + 1));
            int32_t size = 0;
            const char* state = e.getStateInfo(&size, 1, nullptr);
            folder.write("VexaKT.data/Presets/VexaKT/MIDI Programs/program " + std::to_string(k) + ".h2p",
                         std::string(state != nullptr ? state : "", static_cast<size_t>(size)));
        }
        e.createMidiPrograms();
    }
};

}  // namespace

TEST(InstrumentRealTimeTrap, ABusyPhraseWithAutomationProgramsLearnedControllersAndALoadTakesNoLockOrHeap) {
    vexa_test::LogCapture log;
    for (const bool multiCore : {false, true}) {
        // The engine timer's work runs on its own thread, as in a host, not between the blocks.
        AM_OfflineRender offline(AM_OfflineRender::Options{.timerThread = true});
        VexaKT& e = offline.engine();
        e.initPluginState();
        offline.setParameter("VCC", "MuCore", multiCore ? 1.0f : 0.0f);
        offline.settle();
        const ProgramFolder programs(offline);
        char name[64] = {};
        ASSERT_TRUE(e.getMidiProgramName(0, 7, name, sizeof(name))) << log.text();
        int32_t size = 0;
        const char* state = e.getStateInfo(&size, 1, nullptr);
        const std::string saved(state != nullptr ? state : "", static_cast<size_t>(size));
        std::vector<float> left(256), right(256);
        const int32_t parameters = e.getNumParameters(false);
        // Controller 20 learns the cutoff with the first block; it moves it in every later one.
        e.setMidiLearnTarget(offline.parameterIndex("VCF1", "Cut"));
        // Warm-up outside the trap: workers start, routines are chosen.
        for (int b = 0; b < 8; ++b)
            offline.renderBlock(left, right);
        const RealTimeTrap::Counts before = RealTimeTrap::Counts::now();
        const int tracked = AM_STD::realTimeAllocationCount(), logLocks = AM_STD::realTimeLockCount();
        uint32_t seed = 12345u;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f;
        };
        int32_t cursor = 0;
        for (int b = 0; b < 160; ++b) {
            if (b == 60)
                e.beginStateLoad();  // a load on its way: the render mutes and keeps away
            if (b == 70) {
                e.setStateInfo(saved.data(), static_cast<int32_t>(saved.size()), 1);
                e.endStateLoad();
            }
            // The host's process call: automation, MIDI and the render on the audio thread.
            RealTimeTrap::AudioThread audioThread;
            AM_STD::RealTimeThread realTime;
            for (int k = 0; k < 24; ++k, cursor = (cursor + 1) % parameters) {
                const ParamInfo* p = e.getParamInfo(cursor, false);
                const uint32_t kind = p != nullptr ? p->kind() : AM_ParamType::kMeter;
                if (kind != AM_ParamType::kStepped && kind != AM_ParamType::kContinuous &&
                    kind != AM_ParamType::kXYCoordinate && kind != AM_ParamType::kParamReference)
                    continue;
                e.setParameterValue(cursor, p->minValue + (p->maxValue - p->minValue) * next(), 0);
            }
            const uint8_t program[] = {0xC0, static_cast<uint8_t>(b % 8)};
            if (b % 16 == 5)
                e.receiveMidiBytes(program, 0);
            const uint8_t learned[] = {0xB0, 20, static_cast<uint8_t>((b * 5) % 128)};
            e.receiveMidiBytes(learned, 0);
            offline.noteOn(36 + (b * 7) % 48, 100, b % 200);
            if (b > 3)
                offline.noteOff(36 + ((b - 3) * 7) % 48, 17);
            offline.controller(1, b % 128, 3);
            offline.pitchBend((b * 613) % 16384, 9);
            offline.renderBlock(left, right);
        }
        const RealTimeTrap::Counts seen = RealTimeTrap::Counts::now() - before;
        if (RealTimeTrap::enabled()) {
            EXPECT_TRUE(seen.none()) << "MultiCore " << multiCore << ": " << seen;
        }
        EXPECT_EQ(AM_STD::realTimeAllocationCount() - tracked, 0) << "MultiCore " << multiCore;
        EXPECT_EQ(AM_STD::realTimeLockCount() - logLocks, 0) << "MultiCore " << multiCore;
        EXPECT_EQ(e.getMidiLearnState().midiLearnTargets.count(), 0) << "the controller was learned";
        // The engine timer applies the last program change the audio thread took.
        for (int i = 0; i < 400 && e.midiProgramPending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(e.midiProgramPending()) << "MultiCore " << multiCore;
    }
}

TEST(InstrumentRealTimeTrap, AnInstanceWithoutMultiCoreStartsOnlyItsTimer) {
    ASSERT_EQ(engineThreads(0), 0) << "no engine of an earlier test is left";
    AM_OfflineRender offline(AM_OfflineRender::Options{.timerThread = true});
    offline.engine().initPluginState();
    offline.setParameter("VCC", "MuCore", 0.0f);
    offline.settle();
    EXPECT_EQ(engineThreads(1), 1) << "the engine timer";
    offline.setParameter("VCC", "MuCore", 1.0f);
    std::vector<float> left(256), right(256);
    for (int k = 0; k < 8; ++k)
        offline.noteOn(48 + 3 * k, 100);
    offline.renderBlock(left, right);
    offline.engine().serviceObjects();
    const int workers = AM_VoiceWorkers::defaultWorkerCount();
    EXPECT_EQ(engineThreads(1 + workers), 1 + workers) << "the timer and the voice workers";
    offline.setParameter("VCC", "MuCore", 0.0f);
    offline.renderBlock(left, right);
    offline.engine().serviceObjects();
    EXPECT_EQ(engineThreads(1), 1) << "workers stopped";
}

}  // namespace
