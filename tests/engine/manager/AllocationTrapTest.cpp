// The render allocates nothing: the global allocation functions of this test program count
// the allocations made while a thread has its trap set.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ManagerRig.h"
#include "MidiRig.h"
#include "RenderRig.h"

// AddressSanitizer brings its own allocation functions and checks that they pair up; under it
// the trap stays out and the counting tests are skipped.
#if defined(__SANITIZE_ADDRESS__)
#define VEXA_ALLOCATION_TRAP 0
#else
#define VEXA_ALLOCATION_TRAP 1
#endif

namespace {

thread_local bool trapSet = false;
std::atomic<int> trapped{0};

[[maybe_unused]] void* allocate(std::size_t size) {
    if (trapSet)
        trapped.fetch_add(1);
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

struct Trap {
    Trap() { trapSet = true; }
    ~Trap() { trapSet = false; }
};

}  // namespace

#if VEXA_ALLOCATION_TRAP
// These replacements pair malloc with free. Where g++ inlines one of them into a delete of a
// pointer from operator new it cannot tell that the new is this one, and calls the pair mismatched.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

using namespace vexa_manager_test;

TEST(AllocationTrap, TheTrapSeesAnAllocation) {
    if (!VEXA_ALLOCATION_TRAP)
        GTEST_SKIP() << "the sanitizer owns the allocation functions";
    trapped = 0;
    {
        Trap trap;
        // Kept in a volatile pointer, so that the compiler cannot leave out the new and delete pair.
        int* volatile p = new int(3);
        delete p;
    }
    EXPECT_EQ(trapped.load(), 1);
}

TEST(AllocationTrap, RenderingWithEventsAllocatesNothing) {
    if (!VEXA_ALLOCATION_TRAP)
        GTEST_SKIP() << "the sanitizer owns the allocation functions";
    TestProduct p({.withVoiceCircuit = true});
    p.engageAt48k();
    std::vector<float> l(4096), r(4096), in(4096, 0.1f);
    AM_HostInfo* h = p.getHostInfo();
    // Warm-up outside the trap: the first block may choose routines.
    h->framesInBlock = 64;
    h->outputs[0] = l.data();
    h->outputs[1] = r.data();
    p.render();
    trapped = 0;
    {
        Trap trap;
        int32_t key = 40;
        for (int32_t n : {1, 15, 16, 17, 64, 100, 333, 4096, 7, 128}) {
            for (int b = 0; b < 8; ++b) {
                p.processEvent(0, 0, static_cast<float>(key), 100.0f, n / 2);
                p.processEvent(0, 0, static_cast<float>(key), 0.0f, n - 1);
                p.processEvent(1, 0, 7.0f, 0.5f, n + 20);
                key = 40 + (key + 7) % 40;
                h->framesInBlock = n;
                h->inputs[0] = in.data();
                p.render();
            }
        }
    }
    EXPECT_EQ(trapped.load(), 0);
}

TEST(AllocationTrap, WholeTickSurroundMultiBusAndBypassRendersAllocateNothing) {
    if (!VEXA_ALLOCATION_TRAP)
        GTEST_SKIP() << "the sanitizer owns the allocation functions";
    struct Case { const char* what; BusConfig config; bool bypassed; };
    const Case cases[] = {{"whole ticks", {.wholeTicks = true}, false},
                          {"surround", {.channelsPerBus = 6}, false},
                          {"surround in whole ticks", {.channelsPerBus = 6, .wholeTicks = true}, false},
                          {"several buses", {.outputBusses = 2}, false},
                          {"bypass", {}, true}};
    for (const Case& c : cases) {
        BusProduct p(c.config, {.withVoiceCircuit = true});
        p.createBypassDelays(64);
        HostBlock block;
        // Warm-up outside the trap: the first block may choose routines.
        block.prepare(p.getHostInfo(), 4096, 0, 0x3f, 0x3f, 0x3f);
        p.render();
        trapped = 0;
        {
            Trap trap;
            for (int32_t n : {64, 128, 16, 4096, 48, 64}) {
                p.getHostInfo()->framesInBlock = n;
                p.processEvent(0, 0, 60.0f, 100.0f, n / 2);
                p.processEvent(0, 0, 60.0f, 0.0f, n - 1);
                if (c.bypassed) {
                    p.renderBypassed();
                } else {
                    p.feedBypassDelays();
                    p.render();
                }
            }
        }
        EXPECT_EQ(trapped.load(), 0) << c.what;
    }
}

namespace {
int32_t quietHook(int32_t, int32_t, intptr_t) { return 0; }
}  // namespace

TEST(AllocationTrap, ControllerMessagesThroughTheAssignmentsAllocateNothing) {
    if (!VEXA_ALLOCATION_TRAP)
        GTEST_SKIP() << "the sanitizer owns the allocation functions";
    using namespace vexa_midi_test;
    MidiProduct p;
    p.setNotifyCallback(&quietHook, 0);
    p.map().setPages(std::vector<AM_MidiAssignPage>{pageRecord("Main", 1, 0, 2, 0, 0), pageRecord("Two", 2, 1, 0, 0, 0)});
    ASSERT_TRUE(p.map().addAssign(assign(0, 20, p.index(kCut), AM_MidiAssignMode::kNormal, AM_MidiAssignType::kContinuous14bit)));
    ASSERT_TRUE(p.map().addAssign(assign(1, 21, p.index(kTwelve), AM_MidiAssignMode::kNormal, AM_MidiAssignType::kEncoder64)));
    ASSERT_TRUE(p.map().addAssign(assign(0, 22, -1, AM_MidiAssignMode::kPageRight, AM_MidiAssignType::kContinuous7bit)));
    ASSERT_TRUE(p.map().addAssign(assign(0, 23, p.index(kWide), AM_MidiAssignMode::kSelected, AM_MidiAssignType::kEncoder127, 2)));
    const uint8_t bytes[] = {0xB0, 20, 64, 0xB0, 52, 0, 0xB0, 21, 65, 0xB0, 22, 127, 0xB0, 23, 1, 0x90, 60, 100, 0xE0, 0, 80};
    trapped = 0;
    {
        Trap trap;
        for (int round = 0; round < 64; ++round) {
            for (size_t at = 0; at < sizeof bytes; at += 3) {
                uint8_t message[3] = {bytes[at], bytes[at + 1], static_cast<uint8_t>(bytes[at + 2] + round % 2)};
                p.receiveMidiBytes(std::span<const uint8_t>(message), 0);
            }
            p.receiveMidiStream(bytes, 0);
        }
    }
    EXPECT_EQ(trapped.load(), 0);
    EXPECT_GT(p.value(kCut), 0.0f);
    EXPECT_GT(p.value(kTwelve), 0.0f);
}
