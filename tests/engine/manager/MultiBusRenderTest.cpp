// Products with several output buses: whole-tick chunks, 16 frames of latency in the renderer's
// own buffers whatever the block length, the channels-per-bus walk and the per-block gain.
#include <gtest/gtest.h>

#include "RenderRig.h"
#include "support/LogCapture.h"

using namespace vexa_manager_test;

TEST(MultiBusRender, TheStreamArrivesSixteenFramesLateForAnyBlockLength) {
    // Besides multiples of 16, the runs include 100 and a mix with single frames and 4096, so
    // input has to wait across block borders.
    const std::vector<std::vector<int32_t>> runs = {{64, 64, 64, 64}, {100, 100, 100}, std::vector<int32_t>(12, 16),
                                                    std::vector<int32_t>(8, 48), {7, 333, 1, 15, 17, 4096, 32}};
    for (const auto& lengths : runs) {
        vexa_test::LogCapture log;
        BusProduct p({.outputBusses = 2});
        HostBlock block;
        std::vector<float> left, right;
        int64_t at = 0;
        for (int32_t n : lengths) {
            // The last argument is a bit mask of the connected channels: 0x3 stands for channels 0
            // and 1.
            block.prepare(p.getHostInfo(), n, at, 0, 0x3);
            p.render();
            left.insert(left.end(), block.out[0].begin(), block.out[0].end());
            right.insert(right.end(), block.out[1].begin(), block.out[1].end());
            at += n;
            const AM_MultiChannelRenderer& r = p.getMultiChannelRenderer();
            // Frames wait either as unrendered input or as finished output, and after each block
            // the two together make up the latency.
            ASSERT_EQ(r.getInLatencyCounter() + r.getOutLatencyCounter(), 16) << "after a block of " << n;
        }
        for (size_t f = 0; f < left.size(); ++f) {
            // The source counts 1, 2, 3 and so on, with the right channel doubled. Frames 0 to 15
            // are silent, frame 16 carries 1 and frame 17 carries 2.
            const float n = f < 16 ? 0.0f : static_cast<float>(f - 15);
            ASSERT_EQ(left[f], n) << "frame " << f << " of a run starting " << lengths[0];
            ASSERT_EQ(right[f], 2.0f * n) << "frame " << f;
        }
        EXPECT_LE(p.counter->maxTicks, 4);
        EXPECT_FALSE(log.has("ALERT")) << "every block length forms its chunks";
    }
}

TEST(MultiBusRender, BlocksOf64RenderWholeAndKeepSixteenFramesForTheNextBlock) {
    BusProduct p({.outputBusses = 2});
    HostBlock block;
    for (int b = 0; b < 3; ++b) {
        const int64_t before = p.counter->frames;
        block.prepare(p.getHostInfo(), 64, 64 * b, 0, 0x3);
        p.render();
        EXPECT_EQ(p.counter->frames - before, 64) << "block " << b;
        EXPECT_EQ(p.getMultiChannelRenderer().getOutLatencyCounter(), 16);
        // 64 is a multiple of the 16-frame tick, so no input is left over and the whole latency
        // sits in the output.
        EXPECT_EQ(p.getMultiChannelRenderer().getInLatencyCounter(), 0);
    }
}

TEST(MultiBusRender, OnlyTheChannelsTheBusTableListsAreWritten) {
    BusProduct p({.outputBusses = 2});
    HostBlock block;
    block.prepare(p.getHostInfo(), 64, 0, 0, 0xf);
    p.render();
    // -99 is the value an unwritten buffer holds.
    EXPECT_EQ(block.out[2][40], -99.0f) << "the second bus has no channels yet";
    p.getMultiChannelRenderer().setChannelsPerBus(1, 2);
    block.prepare(p.getHostInfo(), 64, 64, 0, 0xf);
    p.render();
    EXPECT_EQ(block.out[2][40], 0.0f) << "engine buffer 2, which the counter leaves silent";
    // Frame 40 of the second block is frame 104 of the stream; 15 less gives 89.
    EXPECT_EQ(block.out[0][40], 64.0f + 40.0f - 15.0f);
    p.reset();
    EXPECT_EQ(p.getMultiChannelRenderer().getChannelsPerBus(1), 0) << "a reset restores the product's table";
}

TEST(MultiBusRender, ALevelChangeTakesOneGainPerBlock) {
    BusProduct p({.outputBusses = 2});
    // The source now gives a constant 1, so each output sample equals the gain.
    p.counter->special = 1.0f;
    HostBlock block;
    block.prepare(p.getHostInfo(), 64, 0, 0, 0x3);
    p.render();
    block.prepare(p.getHostInfo(), 64, 64, 0, 0x3);
    p.render();
    EXPECT_EQ(block.out[0][0], 1.0f);
    // A level of 50 means a gain of 0.5.
    p.getParaMan()->setParam(p.outputLevelIndex(), 50.0f, 48000.0f, true);
    block.prepare(p.getHostInfo(), 64, 128, 0, 0x3);
    p.render();
    for (size_t f = 0; f < 64; ++f)
        ASSERT_FLOAT_EQ(block.out[0][f], 1.0f - 0.5f / 64.0f) << f;
    // The block before used only the first step of a 64-frame ramp from 1 to 0.5, 1 - 0.5 / 64 =
    // 0.9921875, for all its frames. By the end of this block the target is reached.
    block.prepare(p.getHostInfo(), 64, 192, 0, 0x3);
    p.render();
    EXPECT_FLOAT_EQ(block.out[0][63], 0.5f);
}

TEST(MultiBusRender, EventsReachTheTreeAtTheirHostFrame) {
    // With blocks of whole ticks no input waits, so the engine's frames are the host's.
    BusProduct p({.outputBusses = 2});
    expectEventsOnTime(p, {128, 16, 64, 4096, 48}, 0);
}
