// Structural changes made on another thread while the audio thread renders: every block runs
// either the whole old run order with the old routines or the whole new one, never a mix, and
// bypass switches arrive without tearing anything.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "engine/objects/AM_CircuitObject.h"
#include "engine/objects/FakeAudioMan.h"
#include "engine/objects/TestModules.h"

using vexa_test::FakeAudioMan;
using vexa_test::ModuleShape;
using vexa_test::TestModule;

namespace {

// What one block ran: module letters, and which routine variant each used.
struct BlockTrace {
    std::array<char, 16> modules{};
    std::array<char, 16> variants{};
    int count = 0;
    void add(char module, char variant) {
        if (count < 16) {
            modules[static_cast<size_t>(count)] = module;
            variants[static_cast<size_t>(count)] = variant;
        }
        ++count;
    }
    std::string order() const { return std::string(modules.data(), static_cast<size_t>(std::min(count, 16))); }
};

std::atomic<int> g_variant{0};

struct Traced : TestModule {
    Traced(AM_AudioMan* owner, const char* name, char letter, BlockTrace* trace)
        : TestModule(owner, name, ModuleShape{16, 16, 1, 0, 0, {}}), letter_(letter), trace_(trace) {}
    static void routineX(int32_t*, int32_t*, AM_ModuleRecord* r, AM_HostInfo*) {
        auto* self = static_cast<Traced*>(r->module);
        self->trace_->add(self->letter_, 'X');
    }
    static void routineY(int32_t*, int32_t*, AM_ModuleRecord* r, AM_HostInfo*) {
        auto* self = static_cast<Traced*>(r->module);
        self->trace_->add(self->letter_, 'Y');
    }
    AM_ProcessCallback getProcessCallback(AM_HostInfo*) override {
        return g_variant.load() == 0 ? &routineX : &routineY;
    }
    char letter_;
    BlockTrace* trace_;
};

TEST(CircuitHandOver, TheAudioThreadNeverSeesAHalfMadeChange) {
    FakeAudioMan man;
    BlockTrace trace;
    auto* circuit = new AM_CircuitObject(&man, "main: Main", 2, 0);
    man.adopt(circuit);
    for (const char* name : {"A: A", "B: B", "C: C", "D: D"})
        circuit->add(new Traced(&man, name, name[0], &trace));
    // A bypassable module that traces nothing: its switches run beside the order changes.
    circuit->add(new TestModule(&man, "E: E", ModuleShape{0, 0, 1, 0, AM_Kind::kHasActiveParameter, {}}));
    man.engage();
    const int32_t active = circuit->getFirstParameterIndex();

    std::atomic<bool> done{false};
    std::atomic<int> badBlocks{0};
    std::atomic<int> blocks{0};
    std::atomic<bool> bothOrdersSeen{false};
    int forward = 0, backward = 0, variantX = 0, variantY = 0;
    std::thread audio([&] {
        while (!done.load()) {
            trace = BlockTrace{};
            man.render(4);
            blocks.fetch_add(1);
            const std::string order = trace.order();
            const bool wholeOrder = order == "ABCD" || order == "DCB";
            bool oneVariant = trace.count > 0;
            for (int i = 1; i < std::min(trace.count, 16); ++i)
                oneVariant = oneVariant && trace.variants[static_cast<size_t>(i)] == trace.variants[0];
            if (!wholeOrder || !oneVariant)
                badBlocks.fetch_add(1);
            (order == "ABCD" ? forward : backward) += 1;
            if (forward > 0 && backward > 0)
                bothOrdersSeen.store(true);
            (trace.variants[0] == 'X' ? variantX : variantY) += 1;
        }
    });

    // Changes go on until the audio thread has rendered enough blocks beside them, however the
    // two threads happen to be scheduled.
    while (blocks.load() == 0)
        std::this_thread::yield();
    int change = 0;
    const auto enough = [&] { return change >= 3000 && blocks.load() >= 3000 && bothOrdersSeen.load(); };
    for (; !enough() && change < 1000000; ++change) {
        {
            AM_CircuitObject::RunOrderEdit edit(*circuit);
            circuit->setRunCount(0);
            const char* const forwardOrder[] = {"A: A", "B: B", "C: C", "D: D", "E: E"};
            const char* const backwardOrder[] = {"D: D", "C: C", "B: B", "E: E"};
            if (change % 2 == 0)
                for (const char* name : backwardOrder)
                    circuit->setModule(name, 0, 0);
            else
                for (const char* name : forwardOrder)
                    circuit->setModule(name, 0, 0);
        }
        if (change % 3 == 0) {
            g_variant.store(g_variant.load() ^ 1);
            circuit->receiveMessage(nullptr, AM_TreeMsg::kRefreshCallbacks, 0, nullptr);
        }
        man.setParameter(active, static_cast<float>(change % 2));
        if (change % 64 == 0)
            std::this_thread::yield();
    }
    done.store(true);
    audio.join();

    EXPECT_EQ(badBlocks.load(), 0) << "blocks that mixed two run lists";
    EXPECT_GE(blocks.load(), 3000);
    EXPECT_GT(forward, 0);
    EXPECT_GT(backward, 0);
    // The last change reached the audio thread as a whole.
    trace = BlockTrace{};
    man.render(4);
    EXPECT_EQ(trace.order(), (change - 1) % 2 == 0 ? "DCB" : "ABCD");
    EXPECT_EQ(trace.variants[0], g_variant.load() == 0 ? 'X' : 'Y');
    std::printf("blocks %d, changes %d: forward %d, backward %d, routine X %d, Y %d\n", blocks.load(), change, forward,
                backward, variantX, variantY);
}

}  // namespace
