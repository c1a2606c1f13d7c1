// Tracked memory: block layout, the live-block table and counters, its limit, late frees after
// the unload report and use from several threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "foundation/AM_Memory.h"

using vexa_test::LogCapture;

namespace {

// The tag keeps only what follows the last slash or backslash of the path, then a hyphen and the
// line number, so "dir/" leaves an empty name and gives "-1991".
TEST(TrackedMemory, BlockIsAlignedAndTaggedWithFileAndLine) {
    struct Case {
        const char* path;
        const char* tag;
    };
    for (const Case& c : {Case{"src/engine/AM_Circuit.cpp", "AM_Circuit.cpp-1991"},
                          Case{"C:\\build\\AM_Voice.cpp", "AM_Voice.cpp-1991"}, Case{"plain.cpp", "plain.cpp-1991"},
                          Case{"dir/", "-1991"}}) {
        // The address must be a multiple of 16 for each tag length and size, so the gap in front
        // of the data has to absorb the varying tag. For "AM_Circuit.cpp-1991", 19 characters, the
        // data starts at least 19 + 1 + 24 = 44 bytes into the block.
        for (uint32_t size : {1u, 100u, 4096u}) {
            void* p = AM_STD::allocMemory(size, c.path, 1991);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            const AM_MemoryRecord::BlockInfo info = AM_MemoryRecord::inspect(p);
            EXPECT_EQ(info.tag, c.tag);
            EXPECT_EQ(info.size, size);
            EXPECT_EQ(info.flags, 0u);
            // The header words sit after the tag's terminator.
            EXPECT_GE(static_cast<const char*>(p) - static_cast<const char*>(info.blockStart),
                      static_cast<std::ptrdiff_t>(info.tag.size() + 1 + 24));
            std::memset(p, 0xA5, size);  // the whole requested size is usable
            AM_STD::freeMemory(p, __FILE__, __LINE__);
        }
    }
}

TEST(TrackedMemory, AllocateAndFreeKeepTheCounters) {
    // Counts are compared as differences because the table and counters are shared by the whole
    // process, and earlier tests may have left their own values in them.
    const AM_MemoryRecord::Counts before = AM_MemoryRecord::counts();
    void* p = AM_ALLOC(100);
    const AM_MemoryRecord::Counts during = AM_MemoryRecord::counts();
    EXPECT_TRUE(during.recording);
    EXPECT_EQ(during.recorded, before.recorded + 1);
    EXPECT_EQ(during.outstanding, before.outstanding + 1);
    AM_FREE(p);
    const AM_MemoryRecord::Counts after = AM_MemoryRecord::counts();
    EXPECT_EQ(after.recorded, before.recorded);
    EXPECT_EQ(after.frees, during.frees + 1);
    EXPECT_EQ(after.outstanding, before.outstanding);
}

TEST(TrackedMemory, ZeroSizeAndNullFreeAreLoggedOnly) {
    LogCapture capture;
    const AM_MemoryRecord::Counts before = AM_MemoryRecord::counts();
    EXPECT_EQ(AM_STD::allocMemory(0, "x/alloc.cpp", 5), nullptr);
    AM_STD::freeMemory(nullptr, "x/free.cpp", 7);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Allocating 0 bytes in x/alloc.cpp - 5", "freeing NULL in x/free.cpp 7"}));
    EXPECT_EQ(AM_MemoryRecord::counts().outstanding, before.outstanding);
}

TEST(TrackedMemory, BlocksBeyondTheTableWorkButAreNotRecorded) {
    std::vector<void*> blocks;
    // The number of blocks needed depends on what is already in the table, so the loop watches
    // recorded instead of counting to kSlots.
    while (AM_MemoryRecord::counts().recorded < AM_MemoryRecord::kSlots)
        blocks.push_back(AM_ALLOC(16));
    void* extra = AM_ALLOC(64);
    ASSERT_NE(extra, nullptr);
    std::memset(extra, 1, 64);
    EXPECT_EQ(AM_MemoryRecord::counts().recorded, AM_MemoryRecord::kSlots);
    {
        // Freeing an unrecorded block is expected to log one line. The inner scope ends this
        // capture before quiet starts, so that line can't count against the recorded blocks.
        LogCapture capture;
        AM_STD::freeMemory(extra, "tests/extra.cpp", 1);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{"free on non-existant memory block tests/extra.cpp"}));
    }
    LogCapture quiet;
    for (void* p : blocks)
        AM_FREE(p);
    EXPECT_TRUE(quiet.lines().empty()) << "every recorded block is found";
    EXPECT_LT(AM_MemoryRecord::counts().recorded, AM_MemoryRecord::kSlots);
}

TEST(TrackedMemory, LateFreesAfterTheUnloadReport) {
    // The expected messages count down to exactly zero, so one foreign live block would shift each
    // number and hold back the final "all memory purged" line.
    if (AM_MemoryRecord::counts().outstanding != 0)
        GTEST_SKIP() << "other tests of this process still hold blocks";
    constexpr int kBlocks = 251;
    std::vector<void*> blocks;
    for (int k = 0; k < kBlocks; ++k)
        blocks.push_back(AM_STD::allocMemory(8, "engine/AM_Late.cpp", k));
    // The report's line quotes these totals, so they are read after the last allocation and before
    // report() ends the recording.
    const AM_MemoryRecord::Counts counts = AM_MemoryRecord::counts();
    LogCapture capture;
    AM_MemoryRecord::report();
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"AM_MemoryRecord closing down with " +
                                                         std::to_string(counts.allocations) + " allocations vs " +
                                                         std::to_string(counts.frees) + " freed"}));
    EXPECT_FALSE(AM_MemoryRecord::counts().recording);

    // Free from the last block down, so that "n left" names block n's neighbour.
    std::vector<int> logged;
    for (int k = kBlocks - 1; k >= 0; --k) {
        capture.clear();
        AM_FREE(blocks[k]);
        // Blocks 0 to k - 1 are still held, so k is also the number left: freeing blocks[200] logs
        // "200 late free", the address in upper-case hex and the tag "AM_Late.cpp-200".
        const int left = k;
        const auto lines = capture.lines();
        if (left == 0) {
            EXPECT_EQ(lines, (std::vector<std::string>{"0 allocations left, all memory purged."}));
        } else if (!lines.empty()) {
            ASSERT_EQ(lines.size(), 1u);
            char expectedStart[64];
            std::snprintf(expectedStart, sizeof expectedStart, "%d late free %lX - AM_Late.cpp-%d", left,
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(blocks[k])), k);
            EXPECT_EQ(lines[0], expectedStart);
            logged.push_back(left);
        }
    }
    // Logging thins out at high counts: multiples of 100 from 100 up, multiples of 10 below that,
    // and each of the last four. Counts such as 250, 150 and 7 stay silent, and 0 has its own
    // line, checked above.
    EXPECT_EQ(logged, (std::vector<int>{200, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 4, 3, 2, 1}));

    // Recording starts again with the next allocation.
    void* again = AM_ALLOC(8);
    EXPECT_TRUE(AM_MemoryRecord::counts().recording);
    // The totals restart along with the recording: 1, not 252.
    EXPECT_EQ(AM_MemoryRecord::counts().allocations, 1);
    AM_FREE(again);
}

TEST(TrackedMemory, ConcurrentAllocationAndFreeKeepTheTableConsistent) {
    const AM_MemoryRecord::Counts before = AM_MemoryRecord::counts();
    constexpr int kThreads = 8, kRounds = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            std::mt19937 random(static_cast<uint32_t>(t));
            std::vector<void*> held;
            for (int k = 0; k < kRounds; ++k) {
                // A thread holds at most 40 blocks, which makes 320 for all eight. At 40 the size
                // test fails first and the round frees a block; with nothing held and an even
                // number drawn, the round does nothing.
                if (held.size() < 40 && (random() & 1) != 0) {
                    const uint32_t size = 1 + random() % 512;
                    auto* p = static_cast<unsigned char*>(AM_ALLOC(size));
                    p[0] = p[size - 1] = static_cast<unsigned char>(t);
                    held.push_back(p);
                } else if (!held.empty()) {
                    AM_FREE(held.back());
                    held.pop_back();
                }
            }
            // Handing back the remainder makes each thread's net change zero, which the
            // comparisons after the joins rely on.
            for (void* p : held)
                AM_FREE(p);
        });
    for (std::thread& th : threads)
        th.join();
    const AM_MemoryRecord::Counts after = AM_MemoryRecord::counts();
    EXPECT_EQ(after.recorded, before.recorded);
    EXPECT_EQ(after.outstanding, before.outstanding);
    EXPECT_EQ(after.allocations - before.allocations, after.frees - before.frees);
}

}  // namespace
