// The bypass that keeps the latency: the input comes out delayed by the reported latency, with
// no jump when the host switches between rendering and bypass.
#include <gtest/gtest.h>

#include "RenderRig.h"
#include "support/LogCapture.h"

using namespace vexa_manager_test;

TEST(BypassRender, TheInputComesOutDelayedByTheLatencyAcrossTheSwitch) {
    // The three latencies cover no delay at all, a delay inside one block, and a delay of exactly
    // one 100-frame block.
    for (int32_t latency : {0, 16, 100}) {
        BusProduct p;
        p.processDescription.latency = latency;
        p.createBypassDelays(256);
        HostBlock block;
        std::vector<float> out;
        int64_t at = 0;
        for (int b = 0; b < 6; ++b) {
            block.prepare(p.getHostInfo(), 100, at, 0x3, 0x3);
            if (b < 3) {
                // While the product renders, the delay lines still take in the input. Without this
                // the first bypassed frames would have no history to play.
                p.feedBypassDelays();
                p.render();
            } else {
                p.renderBypassed();
                out.insert(out.end(), block.out[1].begin(), block.out[1].end());
            }
            at += 100;
        }
        // Collecting starts with the fourth block, so out[0] is frame 300. With latency 16 it must
        // equal input frame 284, which came in during the last rendered block.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], HostBlock::value(1, 300 + static_cast<int64_t>(i) - latency))
                << "latency " << latency << " frame " << i;
        EXPECT_EQ(p.outputRms(0), 0.0f);
        EXPECT_EQ(p.outputRms(2), -1.0f);
    }
}

TEST(BypassRender, ALatencyLongerThanTheLineIsCutToTheLineOnce) {
    vexa_test::LogCapture log;
    BusProduct p;
    p.processDescription.latency = 40;
    p.createBypassDelays(8);  // a ring of 16 frames
    HostBlock block;
    for (int b = 0; b < 3; ++b) {
        block.prepare(p.getHostInfo(), 32, 32 * b, 0x3, 0x3);
        p.renderBypassed();
    }
    // Three blocks pass over two channels, yet two lines are expected: the cut length is kept, so
    // later blocks do not report again.
    EXPECT_EQ(log.occurrences("ALERT! sampleDelay::set(): inLen (40) >= mask (15)"), 2) << "once per channel";
    // The last block starts at frame 64, so its frame 31 is 95; delayed by the cut length of 15 it
    // shows input frame 80.
    EXPECT_EQ(block.out[0][31], HostBlock::value(0, 64 + 31 - 15));
}

TEST(BypassRender, TheFirstChannelWithoutAnInputOrOutputEndsThePass) {
    BusProduct p;
    p.createBypassDelays(64);
    HostBlock block;
    // Channel 0 has both sides, channel 1 has an output but no input.
    block.prepare(p.getHostInfo(), 64, 0, 0x1, 0x3);
    p.renderBypassed();
    EXPECT_EQ(block.out[1][10], -99.0f);
    // The test sets no latency, so the product's own 16 frames apply and frame 40 shows input
    // frame 24.
    EXPECT_EQ(block.out[0][40], HostBlock::value(0, 40 - 16));
    EXPECT_EQ(p.outputRms(1), -1.0f);
}
