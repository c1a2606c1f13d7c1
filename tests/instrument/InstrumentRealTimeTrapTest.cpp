// The whole instrument renders without allocating and without the log's lock: the global
// allocation functions of this test program (operator new, malloc and its family), the
// engine's tracked allocator and the log's lock count what happens on a real-time thread
// while a busy phrase plays with automation of every parameter, program changes and a preset
// load in progress, on the audio thread and on the voice workers. Threads stay few: an instance
// with MultiCore off starts only its timer.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/voices/AM_VoiceWorkers.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "instrument/AM_OfflineRender.h"
#include "support/LogCapture.h"

// The sanitizers bring their own allocation functions; under them only the engine's own
// counters (tracked allocator, log lock) are checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXA_REAL_TIME_TRAP 0
#else
#define VEXA_REAL_TIME_TRAP 1
#endif

namespace {

std::atomic<int> trapped{0};

[[maybe_unused]] inline void count() {
    if (AM_STD::onRealTimeThread()) {
        trapped.fetch_add(1, std::memory_order_relaxed);
        if (std::getenv("VEXA_TRAP_ABORT") != nullptr)
            std::abort();
    }
}

}  // namespace

#if VEXA_REAL_TIME_TRAP
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    count();
    return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    count();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;
}
}
void* operator new(std::size_t size) {
    count();
    if (void* p = __libc_malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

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

struct Counts {
    int allocations, tracked, logLocks;
};
Counts now() { return {trapped.load(), AM_STD::realTimeAllocationCount(), AM_STD::realTimeLockCount()}; }

TEST(InstrumentRealTimeTrap, TheTrapSeesARealTimeAllocation) {
    if (!VEXA_REAL_TIME_TRAP)
        GTEST_SKIP() << "the sanitizer owns the allocation functions";
    const int before = trapped.load();
    {
        AM_STD::RealTimeThread rt;
        void* volatile p = std::malloc(16);
        std::free(p);
        int* volatile q = new int(1);
        delete q;
    }
    EXPECT_EQ(trapped.load() - before, 2);
}

TEST(InstrumentRealTimeTrap, ABusyPhraseWithAutomationProgramsAndALoadAllocatesNothing) {
    vexa_test::LogCapture log;
    for (const bool multiCore : {false, true}) {
        AM_OfflineRender offline;
        VexaKT& e = offline.engine();
        e.initPluginState();
        offline.setParameter("VCC", "MuCore", multiCore ? 1.0f : 0.0f);
        offline.settle();
        int32_t size = 0;
        const char* state = e.getStateInfo(&size, 1, nullptr);
        const std::string saved(state != nullptr ? state : "", static_cast<size_t>(size));
        std::vector<float> left(256), right(256);
        const int32_t parameters = e.getNumParameters(false);
        // Warm-up outside the trap: workers start, routines are chosen.
        for (int b = 0; b < 8; ++b)
            offline.renderBlock(left, right);
        const Counts before = now();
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
            {
                // Automation and MIDI of the host's process call arrive on the audio thread.
                AM_STD::RealTimeThread audioThread;
                for (int k = 0; k < 24; ++k, cursor = (cursor + 1) % parameters) {
                    const ParamInfo* p = e.getParamInfo(cursor, false);
                    const uint32_t kind = p != nullptr ? p->kind() : AM_ParamType::kMeter;
                    if (kind != AM_ParamType::kStepped && kind != AM_ParamType::kContinuous &&
                        kind != AM_ParamType::kXYCoordinate && kind != AM_ParamType::kParamReference)
                        continue;
                    e.setParameterValue(cursor, p->minValue + (p->maxValue - p->minValue) * next(), 0);
                }
                const uint8_t program[] = {0xC0, static_cast<uint8_t>(b % 4)};
                if (b % 16 == 5)
                    e.receiveMidiBytes(program, 0);
            }
            offline.noteOn(36 + (b * 7) % 48, 100, b % 200);
            if (b > 3)
                offline.noteOff(36 + ((b - 3) * 7) % 48, 17);
            offline.controller(1, b % 128, 3);
            offline.pitchBend((b * 613) % 16384, 9);
            offline.renderBlock(left, right);
        }
        const Counts after = now();
        EXPECT_EQ(after.allocations - before.allocations, 0) << "MultiCore " << multiCore;
        EXPECT_EQ(after.tracked - before.tracked, 0) << "MultiCore " << multiCore;
        EXPECT_EQ(after.logLocks - before.logLocks, 0) << "MultiCore " << multiCore;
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
