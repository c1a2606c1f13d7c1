// Blocks rendered in whole ticks when the base-latency FIFO is off: no added latency, the same
// sound as the FIFO render, the gain ramp, the switch back to the FIFO and odd host buffers.
#include <gtest/gtest.h>

#include "RenderRig.h"
#include "support/LogCapture.h"

using namespace vexa_manager_test;

namespace {
// Renders a small test tree in blocks of whole 16-frame ticks and compares the output with the
// host's input, with a FIFO render or with known numbers. With passInput set the tree hands the
// input on, which makes any delay visible; otherwise its counter gives n on the left and 2 n on
// the right at the n-th frame. Option 1 reads 0 while the whole-tick mode holds and 1 once an
// irregular block has brought the FIFO back, so several tests check it at the end.
constexpr uint32_t kStereo = 0x3;
}

TEST(WholeTickRender, TheInputReachesTheOutputInTheSameFrame) {
    // Each length is a multiple of 16, from a single tick up to 4096 frames; any other length
    // would turn the FIFO on and delay the input.
    for (const std::vector<int32_t>& lengths : std::vector<std::vector<int32_t>>{{64, 64}, {16, 48, 4096, 128}, {32}}) {
        BusProduct p({.wholeTicks = true});
        p.counter->passInput = true;
        const auto out = renderStream(p, lengths, kStereo, kStereo);
        for (size_t f = 0; f < out[0].size(); ++f) {
            ASSERT_EQ(out[0][f], HostBlock::value(0, static_cast<int64_t>(f))) << "frame " << f;
            ASSERT_EQ(out[1][f], HostBlock::value(1, static_cast<int64_t>(f))) << "frame " << f;
        }
        EXPECT_EQ(p.getOption(1), 0) << "blocks of whole ticks keep the mode";
        EXPECT_EQ(p.getProcessDescription()->latency, 0) << "no latency is reported without the FIFO";
    }
}

TEST(WholeTickRender, ABlockOf128RendersTwoChunksAndReachesTheNewLevelAtItsEnd) {
    BusProduct p({.wholeTicks = true});
    int calls = 0;
    // The hook counts the runs of the tree: 128 frames make two chunks of 64, each four ticks
    // long.
    p.counter->during = [&] { ++calls; };
    // With this constant source the output samples can be read directly as the gain.
    p.counter->special = 1.0f;
    std::vector<float> l, r;
    p.block(128, l, r);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(p.counter->maxTicks, 4);
    p.getParaMan()->setParam(p.outputLevelIndex(), 50.0f, 48000.0f, true);
    p.block(128, l, r);
    // Going from 1.0 to 0.5 in 128 frames takes 0.00390625 per frame, so frame 0 is already at
    // 0.99609375 and frame 127 lands on 0.5.
    EXPECT_FLOAT_EQ(l[0], 1.0f - 0.5f / 128.0f) << "the ramp starts one step below the old level";
    for (size_t i = 1; i < l.size(); ++i)
        ASSERT_LT(l[i], l[i - 1]) << "a ramp, no step, at " << i;
    EXPECT_FLOAT_EQ(l[127], 0.5f) << "the target exactly at the last frame";
    EXPECT_FLOAT_EQ(p.getOutputGain(), 0.5f);
    p.block(128, l, r);
    // The next block starts at the target, so the ramp is over and does not run again.
    EXPECT_FLOAT_EQ(l[0], 0.5f);
}

TEST(WholeTickRender, MatchesTheFifoRenderSampleForSample) {
    // A tree that makes its own sound comes out alike at once; a tree that processes the input
    // comes out alike after the FIFO's 16 frames.
    struct Case { bool processesInput; int64_t offset; };
    for (const Case c : {Case{false, 0}, Case{true, 16}}) {
        // Both lists add up to 5312 frames, which the size check below relies on. The FIFO's
        // lengths are mostly broken ticks, while the others are whole ones.
        const std::vector<int32_t> fifoBlocks = {100, 37, 64, 250, 7, 512, 1, 329, 4012};
        const std::vector<int32_t> tickBlocks = {64, 128, 16, 4096, 48, 960};
        BusProduct fifo({.smoother = true});
        BusProduct ticks({.smoother = true, .wholeTicks = true});
        fifo.counter->passInput = ticks.counter->passInput = c.processesInput;
        const auto a = renderStream(fifo, fifoBlocks, kStereo, kStereo);
        const auto b = renderStream(ticks, tickBlocks, kStereo, kStereo);
        ASSERT_EQ(a[0].size(), b[0].size());
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t f = 0; f + static_cast<size_t>(c.offset) < a[ch].size(); ++f)
                ASSERT_EQ(a[ch][f + static_cast<size_t>(c.offset)], b[ch][f])
                    << "channel " << ch << " frame " << f << (c.processesInput ? " (input)" : " (own sound)");
        EXPECT_EQ(ticks.getOption(1), 0);
    }
}

TEST(WholeTickRender, AnIrregularBlockFallsBackToTheFifoForGood) {
    vexa_test::LogCapture log;
    BusProduct p({.wholeTicks = true});
    p.counter->passInput = true;
    // 100 frames are six ticks and 4 frames over. The two blocks of 64 behind it would fit whole
    // ticks again, yet the FIFO must stay on.
    const auto out = renderStream(p, {64, 100, 64, 64}, kStereo, kStereo);
    EXPECT_EQ(p.getOption(1), 1);
    EXPECT_EQ(log.occurrences("resetting base latency pref because num samples = 100"), 1);
    EXPECT_EQ(p.getProcessDescription()->latency, 16) << "the FIFO's latency is reported again";
    for (size_t f = 0; f < 64; ++f)
        ASSERT_EQ(out[0][f], HostBlock::value(0, static_cast<int64_t>(f)));
    // From the irregular block on the input is 16 frames late; the frames of the switch itself
    // are the FIFO's fresh start.
    for (size_t f = 64 + 16; f < out[0].size(); ++f)
        ASSERT_EQ(out[0][f], HostBlock::value(0, static_cast<int64_t>(f) - 16)) << "frame " << f;
}

TEST(WholeTickRender, OddHostBuffersAreRoutedAndNeverWrittenPast) {
    // Counter: engine left = n, right = 2 n for the n-th frame.
    struct Case { const char* what; uint32_t inputs, outputs; float expect0, expect1; };
    const Case cases[] = {
        {"one output: the engine's left at full gain", 0x3, 0x1, 1.0f, -99.0f},
        {"only the right output: it carries the engine's left", 0x3, 0x2, -99.0f, 1.0f},
        {"both outputs", 0x0, 0x3, 1.0f, 2.0f},
        {"no outputs: nothing written", 0x3, 0x0, -99.0f, -99.0f},
    };
    for (const Case& c : cases) {
        BusProduct p({.wholeTicks = true});
        HostBlock block;
        block.prepare(p.getHostInfo(), 64, 0, c.inputs, c.outputs);
        p.render();
        // Index 9 is the tenth frame, so level 1 means a sample of 10 and level 2 a sample of 20.
        // A negative level is the mark of a buffer that must stay untouched and is compared as it
        // is.
        auto atFrame10 = [](float level) { return level < 0.0f ? level : 10.0f * level; };
        EXPECT_EQ(block.out[0][9], atFrame10(c.expect0)) << c.what;
        EXPECT_EQ(block.out[1][9], atFrame10(c.expect1)) << c.what;
        // The frame count must reach 64 even without outputs; otherwise the engine's time would
        // fall behind the host's.
        EXPECT_EQ(p.counter->frames, 64) << c.what << ": the engine runs whatever the host gives";
    }
}

TEST(WholeTickRender, AMissingInputIsSilenceForItsEngineChannel) {
    BusProduct p({.wholeTicks = true});
    p.counter->passInput = true;
    HostBlock block;
    // The mask 0x2 supplies only the second input, so the left channel must come out silent and
    // not as a copy of the right.
    block.prepare(p.getHostInfo(), 32, 0, 0x2, kStereo);
    p.render();
    EXPECT_EQ(block.out[0][5], 0.0f);
    EXPECT_EQ(block.out[1][5], HostBlock::value(1, 5));
}

TEST(WholeTickRender, ACallWithABrokenTickRendersTheWholeTicksAndSilencesTheRest) {
    vexa_test::LogCapture log;
    BusProduct p({.wholeTicks = true});
    HostBlock block;
    block.prepare(p.getHostInfo(), 64, 0, 0, kStereo);
    p.render();
    block.prepare(p.getHostInfo(), 100, 64, 0, kStereo);
    // The whole-tick render is called directly, because render() would answer a length of 100 by
    // switching to the FIFO.
    p.renderWholeTicks();
    EXPECT_TRUE(log.has("ALERT! BUFFERSIZE 100 mod 16 = 4, but not zero"));
    EXPECT_TRUE(log.has("Turning it into 96 frames"));
    EXPECT_EQ(p.getHostInfo()->framesInBlock, 96);
    // The counter has run 64 frames in the first block and 96 in this one, so the last frame of
    // the whole ticks holds 160.
    EXPECT_EQ(block.out[0][95], 64.0f + 96.0f);
    for (size_t f = 96; f < 100; ++f)
        EXPECT_EQ(block.out[0][f], 0.0f) << f;
}

TEST(WholeTickRender, EventsReachTheTreeAtTheirHostFrame) {
    BusProduct p({.wholeTicks = true});
    // These lengths are all multiples of 16, so placing the events must not cost the mode, as the
    // check of option 1 confirms.
    expectEventsOnTime(p, {128, 16, 64, 4096, 48}, 0);
    EXPECT_EQ(p.getOption(1), 0);
}
