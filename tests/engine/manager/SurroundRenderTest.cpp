// Buses of more than two channels, through the FIFO and in whole ticks: every channel keeps its
// own stream, pass-through outputs carry their input, and wide or gappy host layouts are safe.
#include <gtest/gtest.h>

#include "RenderRig.h"

using namespace vexa_manager_test;

namespace {

constexpr uint32_t kSix = 0x3f;

// The input of channel c at output frame f, `delay` frames late (silence before the stream).
float delayed(int32_t c, size_t f, int64_t delay) {
    const int64_t at = static_cast<int64_t>(f) - delay;
    return at < 0 ? 0.0f : HostBlock::value(c, at);
}

}  // namespace

TEST(SurroundRender, EveryChannelCarriesItsOwnInputSixteenFramesLateThroughTheFifo) {
    for (const std::vector<int32_t>& lengths : std::vector<std::vector<int32_t>>{{100, 100, 100}, {64, 64}, {7, 333, 16, 1, 64}}) {
        BusProduct p({.channelsPerBus = 6});
        p.setRouting(AM_ChannelRouting::kAutoSurround, AM_ChannelRouting::kAllChannels);
        p.counter->passInput = true;
        const auto out = renderStream(p, lengths, kSix, kSix);
        for (int32_t c = 0; c < 6; ++c)
            for (size_t f = 0; f < out[0].size(); ++f)
                ASSERT_EQ(out[static_cast<size_t>(c)][f], delayed(c, f, 16))
                    << "channel " << c << " frame " << f << " of a run starting " << lengths[0];
        EXPECT_EQ(p.getInFifoCount() + p.getOutFifoCount(), 16);
        EXPECT_EQ(p.getSideChainFifoCount(), p.getInFifoCount());
    }
}

TEST(SurroundRender, AStereoPairLayoutDrivesItsPairAndPassesTheOthersThrough) {
    // Counter: engine left = n, right = 2 n. Layout "stereo 3+4" puts the engine's pair on host
    // channels 2 and 3; the other channels carry their own input, 16 frames late like the
    // engine through the FIFO, at once in whole ticks.
    struct Case { bool wholeTicks; int64_t passDelay; };
    for (const Case c : {Case{false, 16}, Case{true, 0}}) {
        BusProduct p({.channelsPerBus = 6, .wholeTicks = c.wholeTicks});
        p.getHostInfo()->channelLayout = AM_ChannelRouting::kStereo34;
        const auto out = renderStream(p, {64, 128, 64}, kSix, kSix);
        for (size_t f = 0; f < out[0].size(); ++f) {
            ASSERT_EQ(out[2][f], static_cast<float>(f + 1)) << "whole ticks " << c.wholeTicks << " frame " << f;
            ASSERT_EQ(out[3][f], 2.0f * static_cast<float>(f + 1)) << "frame " << f;
            for (int32_t ch : {0, 1, 4, 5})
                ASSERT_EQ(out[static_cast<size_t>(ch)][f], delayed(ch, f, c.passDelay))
                    << "pass-through channel " << ch << " frame " << f << " whole ticks " << c.wholeTicks;
        }
        EXPECT_EQ(p.getHostInfo()->channelPositions, p.getChannelRouting().speakerPositions.data());
    }
}

TEST(SurroundRender, TheDefaultNoLfeOptionPassesTheFourthChannelThrough) {
    // Counter: engine left = n, right = 2 n; the other engine channels keep their input, and
    // engine channel 3 is fed from host input 2, so only a pass-through gives output 3 its own.
    for (bool wholeTicks : {false, true}) {
        BusProduct p({.channelsPerBus = 6, .wholeTicks = wholeTicks});
        EXPECT_EQ(p.getHostInfo()->surroundOptions, AM_ChannelRouting::kNoLfe) << "the default of six channels";
        const auto out = renderStream(p, {64, 128}, kSix, kSix);
        const int64_t delay = wholeTicks ? 0 : 16;
        for (size_t f = 0; f < out[0].size(); ++f) {
            ASSERT_EQ(out[0][f], static_cast<float>(f + 1)) << "whole ticks " << wholeTicks << " frame " << f;
            ASSERT_EQ(out[1][f], 2.0f * static_cast<float>(f + 1));
            for (int32_t ch : {2, 3, 4, 5})
                ASSERT_EQ(out[static_cast<size_t>(ch)][f], delayed(ch, f, delay))
                    << "channel " << ch << " frame " << f << " whole ticks " << wholeTicks;
        }
    }
}

TEST(SurroundRender, MoreThanSixteenChannelsPerBusAreClampedToSixteen) {
    for (bool wholeTicks : {false, true}) {
        BusProduct p({.channelsPerBus = 24, .wholeTicks = wholeTicks});
        EXPECT_EQ(p.busChannels(), 16);
        p.setRouting(AM_ChannelRouting::kAutoSurround, AM_ChannelRouting::kAllChannels);
        p.counter->passInput = true;
        // Side chains on every channel: those whose engine buffer would lie past the bus are
        // left out.
        const auto out = renderStream(p, {64, 100, 64}, 0xffff, 0xffff, 0xffff);
        const int64_t delay = wholeTicks ? 0 : 16;
        // In whole ticks only the first block counts: the second turns the FIFO on.
        const size_t checked = wholeTicks ? 64 : out[0].size();
        for (int32_t c = 0; c < 16; ++c)
            for (size_t f = 0; f < checked; ++f)
                ASSERT_EQ(out[static_cast<size_t>(c)][f], delayed(c, f, delay)) << "channel " << c << " frame " << f;
    }
}

TEST(SurroundRender, MissingHostChannelsAreSkippedCleanly) {
    struct Case { const char* what; uint32_t inputs, outputs; };
    const Case cases[] = {{"a gap in the outputs", kSix, 0x37}, {"a gap in the inputs", 0x2f, kSix},
                          {"no inputs", 0, kSix}, {"no outputs", kSix, 0}, {"nothing at all", 0, 0}};
    for (bool wholeTicks : {false, true}) {
        for (const Case& c : cases) {
            BusProduct p({.channelsPerBus = 6, .wholeTicks = wholeTicks});
            p.setRouting(AM_ChannelRouting::kAutoSurround, AM_ChannelRouting::kAllChannels);
            p.counter->passInput = true;
            const auto out = renderStream(p, {64, 64, 64}, c.inputs, c.outputs);
            const int64_t delay = wholeTicks ? 0 : 16;
            for (int32_t ch = 0; ch < 6; ++ch) {
                if ((c.outputs >> ch & 1u) == 0)
                    continue;
                const bool fed = (c.inputs >> ch & 1u) != 0;
                for (size_t f = 0; f < out[0].size(); ++f)
                    ASSERT_EQ(out[static_cast<size_t>(ch)][f], fed ? delayed(ch, f, delay) : 0.0f)
                        << c.what << ", channel " << ch << " frame " << f << " whole ticks " << wholeTicks;
            }
        }
    }
}

TEST(SurroundRender, SideChainsReachTheEngineBehindTheBusChannels) {
    struct Case { int32_t channels; bool wholeTicks; uint32_t inputs; };
    for (const Case c : {Case{2, false, 0x3}, Case{2, true, 0x3}, Case{6, false, kSix}, Case{6, true, kSix},
                         Case{2, true, 0x1}, Case{6, false, 0x0f}}) {
        BusProduct p({.channelsPerBus = c.channels, .wholeTicks = c.wholeTicks, .sideChainTap = true});
        p.setRouting(AM_ChannelRouting::kAutoSurround, AM_ChannelRouting::kAllChannels);
        p.counter->passInput = true;
        const uint32_t all = (1u << c.channels) - 1;
        const auto out = renderStream(p, {64, 128, 64}, c.inputs, all, all);
        const int64_t delay = c.wholeTicks ? 0 : 16;
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            // A side chain comes in with its channel's input; without one it is silence.
            const bool staged = (c.inputs >> ch & 1u) != 0;
            for (size_t f = 0; f < out[0].size(); ++f)
                ASSERT_EQ(out[static_cast<size_t>(ch)][f], staged ? -delayed(ch, f, delay) : 0.0f)
                    << c.channels << " channels, whole ticks " << c.wholeTicks << ", channel " << ch << " frame " << f;
        }
    }
}

TEST(SurroundRender, OnTwoChannelsItMatchesTheStereoFifoForAnyBlockLengths) {
    // The same tree and stream, one product through the stereo FIFO, the other through the
    // multichannel FIFO called directly (after one ordinary first block each).
    const std::vector<int32_t> lengths = {100, 37, 64, 250, 7, 512, 1, 329, 16, 15, 17, 4096};
    for (bool processesInput : {false, true}) {
        BusProduct stereo({.smoother = true}), wide({.smoother = true});
        stereo.counter->passInput = wide.counter->passInput = processesInput;
        HostBlock a, b;
        int64_t at = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            a.prepare(stereo.getHostInfo(), lengths[i], at, 0x3, 0x3, 0x3);
            b.prepare(wide.getHostInfo(), lengths[i], at, 0x3, 0x3, 0x3);
            stereo.render();
            if (i == 0)
                wide.render();
            else
                wide.renderSurround();
            at += lengths[i];
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t f = 0; f < a.out[ch].size(); ++f)
                    ASSERT_EQ(a.out[ch][f], b.out[ch][f]) << "block " << i << " channel " << ch << " frame " << f;
            ASSERT_EQ(wide.getOutFifoCount(), stereo.getOutFifoCount()) << "block " << i;
        }
    }
}
