// The render allocates nothing: the global allocation functions of this test program count
// the allocations made while a thread has its trap set.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ManagerRig.h"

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
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

using namespace vexa_manager_test;

TEST(AllocationTrap, TheTrapSeesAnAllocation) {
    if (!VEXA_ALLOCATION_TRAP)
        GTEST_SKIP() << "the sanitizer owns the allocation functions";
    trapped = 0;
    {
        Trap trap;
        auto* p = new int(3);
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
