// The block render through the 16-frame FIFO: any block length, events on time, sanitising,
// meters, the gain ramp, the base-latency emergency and the preset-load fade.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>

#include "RenderRig.h"
#include "foundation/AM_Memory.h"
#include "platform/AM_CpuFeatures.h"
#include "support/LogCapture.h"

using namespace vexa_manager_test;

namespace {

// Renders the block lengths in turn and returns the concatenated left output.
std::vector<float> stream(TestProduct& p, const std::vector<int32_t>& lengths, std::vector<float>* rightOut = nullptr) {
    std::vector<float> all, allR, l, r;
    for (int32_t n : lengths) {
        p.block(n, l, r);
        all.insert(all.end(), l.begin(), l.end());
        allR.insert(allR.end(), r.begin(), r.end());
        EXPECT_EQ(p.getInFifoCount() + p.getOutFifoCount(), 16) << "after a block of " << n;
    }
    if (rightOut != nullptr)
        *rightOut = allR;
    return all;
}

}  // namespace

TEST(BlockRender, EveryBlockLengthGivesTheRenderedStreamWithoutGapsOrRepeats) {
    std::vector<std::vector<int32_t>> runs = {{64, 64, 64}, {100, 100, 100}, {1, 1, 1, 1, 15, 17, 16, 33},
                                              {4096, 7, 4095, 128, 129}, {63, 65, 127, 1000}};
    std::mt19937 random(7);
    std::vector<int32_t> mixed;
    for (int i = 0; i < 200; ++i)
        mixed.push_back(1 + static_cast<int32_t>(random() % 700));
    runs.push_back(mixed);
    for (const auto& lengths : runs) {
        TestProduct p;
        p.engageAt48k();
        std::vector<float> right;
        const std::vector<float> left = stream(p, lengths, &right);
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(left[i], static_cast<float>(i + 1)) << "frame " << i << " of a run starting " << lengths[0];
            ASSERT_EQ(right[i], 2.0f * static_cast<float>(i + 1)) << "frame " << i;
        }
        EXPECT_LE(p.counter->maxTicks, 4) << "no sub-block exceeds 64 frames";
    }
}

// A one-tick block with nothing waiting in the output FIFO and no input to take in renders
// straight into the outputs; the same blocks with an input (which the counter writes over)
// run the FIFO's loop. Through a stateful module, output level changes (ramps), events and a
// tree that blows up (infinities, then NaNs), the two give the same samples, FIFO counts,
// dispatch frames, meters and counts of replaced samples.
TEST(BlockRender, OneTickBlocksWithoutAnInputMatchTheFifoLoop) {
    struct Run {
        std::vector<int32_t> lengths;
        size_t badFrom = SIZE_MAX;  // the counter puts out infinities from this block on
    };
    const std::vector<Run> runs = {{std::vector<int32_t>(40, 16)},
                                   {{64, 16, 16, 100, 12, 16, 16, 16, 7, 9, 16, 16, 64, 16}},
                                   {{1, 15, 16, 16, 17, 15, 16, 16, 16}},
                                   {std::vector<int32_t>(12, 16), 6}};
    for (const auto& [lengths, badFrom] : runs) {
        SCOPED_TRACE(testing::Message() << lengths.size() << " blocks, first " << lengths[0]);
        BusProduct direct({.smoother = true}), looped({.smoother = true});
        HostBlock a, b;
        int64_t at = 0;
        int restingTicks = 0;
        for (size_t k = 0; k < lengths.size(); ++k) {
            const int32_t n = lengths[k];
            for (BusProduct* p : {&direct, &looped}) {
                if (k == badFrom)
                    p->counter->special = INFINITY;
                if (k % 5 == 2)
                    p->getParaMan()->setParam(p->outputLevelIndex(), k % 2 == 0 ? 40.0f : 90.0f, 48000.0f, true);
                if (k % 3 == 1)
                    p->processEvent(1, 0, static_cast<float>(k % 16), static_cast<float>(at), static_cast<int32_t>(k % 16));
            }
            restingTicks += n == 16 && direct.getOutFifoCount() == 0;
            a.prepare(direct.getHostInfo(), n, at, 0, 0b11);
            direct.render();
            b.prepare(looped.getHostInfo(), n, at, 0b11, 0b11);
            looped.render();
            for (size_t c : {size_t{0}, size_t{1}})
                ASSERT_EQ(std::memcmp(a.out[c].data(), b.out[c].data(), sizeof(float) * size_t(n)), 0)
                    << "block " << k << ", channel " << c;
            ASSERT_EQ(direct.getOutFifoCount(), looped.getOutFifoCount()) << "block " << k;
            ASSERT_EQ(direct.getInFifoCount(), looped.getInFifoCount()) << "block " << k;
            ASSERT_EQ(direct.getReplacedSamplesLastBlock(), looped.getReplacedSamplesLastBlock()) << "block " << k;
            for (int32_t c : {0, 1}) {
                ASSERT_EQ(std::bit_cast<uint32_t>(direct.outputRms(c)), std::bit_cast<uint32_t>(looped.outputRms(c)))
                    << "block " << k << ", channel " << c;
                ASSERT_EQ(std::bit_cast<uint32_t>(direct.outputPeak(c)), std::bit_cast<uint32_t>(looped.outputPeak(c)))
                    << "block " << k << ", channel " << c;
            }
            ASSERT_EQ(direct.outputRmsDb(), looped.outputRmsDb()) << "block " << k;
            ASSERT_EQ(direct.outputPeakDb(), looped.outputPeakDb()) << "block " << k;
            ASSERT_EQ(direct.outputPeakHold(), looped.outputPeakHold()) << "block " << k;
            at += n;
        }
        EXPECT_GE(restingTicks, 5);
        if (badFrom < lengths.size()) {
            EXPECT_GT(direct.getReplacedSamplesTotal(), 0) << "the fixture reaches the sanitising";
        }
        ASSERT_EQ(direct.recorder->count, looped.recorder->count);
        for (size_t i = 0; i < direct.recorder->count; ++i)
            EXPECT_EQ(direct.recorder->seen[i].engineFrame, looped.recorder->seen[i].engineFrame) << "event " << i;
        EXPECT_EQ(direct.outputPeakDb(), looped.outputPeakDb());
        EXPECT_EQ(direct.outputRmsDb(), looped.outputRmsDb());
    }
}

namespace {

// A product whose root record the test can look at and whose state block it can lay out again
// (the earlier blocks stay until the end: the tree's first pointers lead into them).
class RootRecordProduct : public BusProduct {
public:
    RootRecordProduct() : BusProduct({.smoother = true}) {}
    ~RootRecordProduct() override {
        for (uint8_t* block : earlierBlocks_)
            AM_FREE(block);
    }
    void layOutAgain() {
        const AM_HostInfo before = *hostInfo;
        earlierBlocks_.push_back(stateBlockRaw);
        layoutStateBlock();
        *hostInfo = before;
        reset();
    }
    using AM_AudioMan::refreshTreeCallbacks;
    using AM_AudioMan::root;
    using AM_AudioMan::rootRecord;

private:
    std::vector<uint8_t*> earlierBlocks_;
};

// Stands in for the root's routine in a kept record; forwards to it.
struct RoutineSpy {
    static inline int calls = 0;
    static inline AM_ProcessCallback routine = nullptr;
    static void call(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) {
        ++calls;
        routine(p, q, record, h);
    }
};

}  // namespace

// The renders ask the root for its record once and keep it from block to block (a routine
// put into the record stays through one-tick and FIFO blocks); a record made for another root,
// the state block laid out again and a refresh of the tree's callbacks make the next block ask
// again.
TEST(BlockRender, TheRootRecordIsKeptUntilTheRootItsStatesOrItsCallbacksChange) {
    struct Change {
        const char* what;
        void (*apply)(RootRecordProduct&);
    };
    const Change changes[] = {
        {"a record made for another root", [](RootRecordProduct& p) { p.rootRecord.module = p.getParaMan(); }},
        {"the state block laid out again", [](RootRecordProduct& p) { p.layOutAgain(); }},
        {"the tree's callbacks refreshed", [](RootRecordProduct& p) { p.refreshTreeCallbacks(); }},
    };
    RootRecordProduct p;
    std::vector<float> l, r;
    auto expectAskedOfTheRoot = [&p] {
        AM_AudioObject* root = p.root;
        EXPECT_EQ(p.rootRecord.module, root);
        EXPECT_EQ(p.rootRecord.state, root->getChannelState(0));
        EXPECT_EQ(p.rootRecord.shared, root->getSharedState());
        EXPECT_EQ(p.rootRecord.callback, root->getProcessCallback(p.getHostInfo()));
    };
    p.block(16, l, r);
    expectAskedOfTheRoot();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        RoutineSpy::routine = p.rootRecord.callback;
        p.rootRecord.callback = &RoutineSpy::call;
        RoutineSpy::calls = 0;
        for (int32_t n : {16, 100, 16})
            p.block(n, l, r);
        EXPECT_GE(RoutineSpy::calls, 3) << "the record is kept";
        const uint8_t* stateBefore = p.rootRecord.state;
        change.apply(p);
        RoutineSpy::calls = 0;
        p.block(16, l, r);
        EXPECT_EQ(RoutineSpy::calls, 0);
        expectAskedOfTheRoot();
        if (change.apply == changes[1].apply) {
            EXPECT_NE(p.rootRecord.state, stateBefore) << "the root's state moved with the block";
        }
        p.block(100, l, r);
        EXPECT_EQ(RoutineSpy::calls, 0);
    }
}

namespace {

// A product whose parameter-refresh count the test can read and whose refresh it can ask for.
class RefreshProduct : public TestProduct {
public:
    using AM_AudioMan::modMatrixCountdown;
    using AM_AudioMan::requestParameterRefresh;
};

}  // namespace

// The render refreshes the tree's parameters in its first block, again once a sixteenth of a
// second of frames has been rendered, and in the first block after a request from any thread,
// on the one-tick path and through the FIFO alike.
TEST(BlockRender, TheParameterRefreshRunsEverySixteenthOfASecondAndAfterARequest) {
    for (int32_t n : {16, 100}) {
        SCOPED_TRACE(n);
        RefreshProduct p;
        p.engageAt48k();
        const int32_t period = 48000 / 16;
        std::vector<float> l, r;
        p.block(n, l, r);
        EXPECT_EQ(p.modMatrixCountdown, period) << "refreshed in the first block";
        p.block(n, l, r);
        EXPECT_LT(p.modMatrixCountdown, period) << "counted down, not refreshed";
        p.requestParameterRefresh();
        p.block(n, l, r);
        EXPECT_EQ(p.modMatrixCountdown, period) << "asked on the audio thread";
        p.block(n, l, r);
        std::thread([&p] { p.requestParameterRefresh(); }).join();
        p.block(n, l, r);
        EXPECT_EQ(p.modMatrixCountdown, period) << "asked on another thread";
        // Unasked, the next refresh comes about a period of frames later (the FIFO path counts
        // the frames each block owes beyond what the FIFO holds).
        int32_t frames = 0;
        do {
            p.block(n, l, r);
            frames += n;
        } while (p.modMatrixCountdown != period && frames < 4 * period);
        EXPECT_NEAR(frames, period, period / 10);
    }
}

TEST(BlockRender, FifoCountsFollowTheBlockLengths) {
    struct Case { std::vector<int32_t> blocks; int32_t out, in; };
    for (const Case& c : {Case{{64, 64}, 0, 16}, Case{{100}, 12, 4}, Case{{100, 100}, 8, 8}, Case{{100, 8}, 4, 12}}) {
        TestProduct p;
        p.engageAt48k();
        stream(p, c.blocks);
        EXPECT_EQ(p.getOutFifoCount(), c.out) << c.blocks.size() << " blocks, first " << c.blocks[0];
        EXPECT_EQ(p.getInFifoCount(), c.in);
    }
}

TEST(BlockRender, TheInputReachesTheOutputSixteenFramesLate) {
    for (int32_t n : {64, 100, 7, 16, 333}) {
        TestProduct p;
        p.engageAt48k();
        p.counter->passInput = true;
        std::vector<float> inL, inR, l, r, out;
        int64_t position = 0;
        for (int b = 0; b < 20; ++b) {
            inL.resize(static_cast<size_t>(n));
            inR.resize(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                inL[static_cast<size_t>(i)] = static_cast<float>(position + i + 1);
                inR[static_cast<size_t>(i)] = -static_cast<float>(position + i + 1);
            }
            position += n;
            p.block(n, l, r, inL.data(), inR.data());
            out.insert(out.end(), l.begin(), l.end());
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], i < 16 ? 0.0f : static_cast<float>(i - 15)) << "block " << n << " frame " << i;
    }
}

TEST(BlockRender, EventsAreDispatchedOnTimeAndLateOnesCarriedOver) {
    TestProduct p;
    p.engageAt48k();
    std::vector<float> l, r;
    const int32_t lengths[] = {100, 37, 64, 250};
    for (int32_t n : lengths) {
        const int64_t engineStart = p.counter->frames;
        for (int32_t t : {0, 5, 63, 64, n - 1})
            p.processEvent(1, 0, static_cast<float>(t), static_cast<float>(engineStart), t);
        p.block(n, l, r);
    }
    p.block(64, l, r);  // the last block's late events
    ASSERT_GT(p.recorder->count, 0u);
    for (size_t i = 0; i < p.recorder->count; ++i) {
        const EventRecorder::Seen& s = p.recorder->seen[i];
        EXPECT_EQ(s.engineFrame, static_cast<int64_t>(s.value) + static_cast<int64_t>(s.key))
            << "event at " << s.key << " of the block whose rendering began at " << s.value;
    }
    EXPECT_EQ(p.recorder->count, 20u) << "every event is dispatched exactly once";

    // Beyond the rendered frames: carried to the next block with those frames subtracted.
    TestProduct q;
    q.engageAt48k();
    q.processEvent(1, 0, 1.0f, 0.0f, 150);
    q.block(64, l, r);
    EXPECT_EQ(q.recorder->count, 0u);
    q.block(64, l, r);
    EXPECT_EQ(q.recorder->count, 0u);
    q.block(64, l, r);
    ASSERT_EQ(q.recorder->count, 1u);
    EXPECT_EQ(q.recorder->seen[0].engineFrame, 150);
}

TEST(BlockRender, AULabEventsAreDueAtTheBlockStart) {
    TestProduct p;
    p.setHostName("AULab");
    p.engageAt48k();
    p.processEvent(1, 0, 0.0f, 0.0f, 50);
    std::vector<float> l, r;
    p.block(64, l, r);
    ASSERT_EQ(p.recorder->count, 1u);
    EXPECT_EQ(p.recorder->seen[0].engineFrame, 0);
}

TEST(BlockRender, AnIrregularBlockSwitchesTheBaseLatencyBackOn) {
    vexa_test::LogCapture log;
    TestProduct p;
    p.engageAt48k();
    ASSERT_TRUE(p.setPreference("BaseLatencyBuffer16", "NO"));
    EXPECT_EQ(p.getOption(1), 0);
    std::vector<float> l, r;
    p.block(64, l, r);
    EXPECT_EQ(p.getOption(1), 0) << "a multiple of 16 keeps the whole-tick path";
    p.block(100, l, r);
    EXPECT_EQ(p.getOption(1), 1);
    EXPECT_TRUE(log.has("resetting base latency pref because num samples = 100"));
    std::vector<std::string> messages;
    p.getInterCom()->pollMessages([&](const char* text) { messages.emplace_back(text); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("ViewMan"), std::string::npos);
    EXPECT_NE(messages[0].find("COM_LATENCY_EMERGENCY"), std::string::npos);
    EXPECT_NE(messages[0].find("reset"), std::string::npos);
}

// Silenced, and counted where a module blew up: every infinite or NaN sample the tree put out,
// on both channels; flushed denormals are no fault and are not counted.
TEST(BlockRender, NonFiniteAndDenormalSamplesNeverReachTheOutput) {
    for (float bad : {std::nanf(""), INFINITY, -INFINITY, 1e-40f, -1e-39f}) {
        TestProduct p;
        p.engageAt48k();
        std::vector<float> l, r;
        p.block(64, l, r);
        EXPECT_EQ(p.getReplacedSamplesTotal(), 0) << "a sound tree";
        p.counter->special = bad;
        const bool counted = !std::isfinite(bad);
        int64_t total = 0;
        for (int32_t n : {64, 100, 3}) {
            p.block(n, l, r);
            for (size_t i = 0; i < l.size(); ++i) {
                ASSERT_EQ(std::fpclassify(l[i]), FP_ZERO) << bad;
                ASSERT_EQ(std::fpclassify(r[i]), FP_ZERO) << bad;
            }
            total += p.getReplacedSamplesLastBlock();
            // The meters read what the host gets.
            for (int32_t c = 0; c < 2; ++c) {
                ASSERT_TRUE(std::isfinite(p.outputRms(c)) && std::isfinite(p.outputPeak(c))) << bad << " block " << n;
            }
        }
        EXPECT_EQ(p.getReplacedSamplesTotal(), total) << bad;
        if (counted)
            EXPECT_GE(total, 2 * 64) << bad << ": both channels of at least one sub-block";
        else
            EXPECT_EQ(total, 0) << bad;

        // One buffer given for both channels is silenced, counted once and metered as it is.
        std::vector<float> both(64, -99.0f);
        AM_HostInfo* h = p.getHostInfo();
        h->framesInBlock = 64;
        h->outputs[0] = h->outputs[1] = both.data();
        p.render();
        for (float v : both)
            ASSERT_EQ(std::fpclassify(v), FP_ZERO) << bad;
        EXPECT_LE(p.getReplacedSamplesLastBlock(), 64) << bad;
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_TRUE(std::isfinite(p.outputRms(c)) && std::isfinite(p.outputPeak(c))) << bad;
    }
}

TEST(BlockRender, OutputLevelChangesRampAcrossOneBlock) {
    TestProduct p;
    p.engageAt48k();
    p.counter->special = 1.0f;
    std::vector<float> l, r;
    p.block(64, l, r);
    EXPECT_FLOAT_EQ(l[63], 1.0f);
    p.getParaMan()->setParam(p.outputLevelIndex(), 50.0f, 48000.0f, true);  // at once, not smoothed
    p.block(64, l, r);
    for (size_t i = 1; i < l.size(); ++i)
        ASSERT_LT(l[i], l[i - 1]) << "a ramp, no step, at " << i;
    EXPECT_NEAR(l[0], 1.0f, 0.01f);
    EXPECT_NEAR(l[63], 0.5f, 0.01f);
    p.block(64, l, r);
    EXPECT_NEAR(l[0], 0.5f, 1e-4f);
}

// Host blocks shorter than a tick render 16 frames now and then: a gain ramp spread over the
// host's frames but stepped per rendered frame overshoots by 16 / N every time and grows
// without bound. The output stays between the levels it moves between, whatever the block.
TEST(BlockRender, OutputLevelAutomatedEveryTinyBlockStaysWithinItsLevels) {
    struct Bus { int32_t channels, buses; };
    for (const Bus bus : {Bus{2, 1}, Bus{6, 1}, Bus{2, 2}}) {
        for (int32_t n : {1, 2, 4, 7, 8, 16, 64, 1024}) {
            BusProduct p({.channelsPerBus = bus.channels, .outputBusses = bus.buses});
            p.counter->special = 1.0f;
            const uint32_t mask = (1u << bus.channels) - 1u;
            HostBlock block;
            float peak = 0.0f, low = 2.0f;
            for (int32_t b = 0, at = 0; at < 9600; ++b, at += n) {
                p.getParaMan()->setParam(p.outputLevelIndex(), b % 2 == 0 ? 50.0f : 100.0f, 48000.0f, true);
                block.prepare(p.getHostInfo(), n, at, 0, mask);
                p.render();
                for (int32_t c = 0; c < 2; ++c)
                    for (float v : block.out[static_cast<size_t>(c)]) {
                        ASSERT_TRUE(std::isfinite(v)) << bus.channels << "x" << bus.buses << " block " << n << " at " << at;
                        peak = std::max(peak, v);
                        if (at >= 1024)
                            low = std::min(low, v);
                    }
            }
            EXPECT_LE(peak, 1.0001f) << bus.channels << "x" << bus.buses << " block " << n;
            EXPECT_GE(low, 0.4999f) << bus.channels << "x" << bus.buses << " block " << n;
            EXPECT_EQ(p.getReplacedSamplesTotal(), 0);
        }
    }
}

// What the gain and the mix make of finite samples is checked too: two loud channels mixed
// into one buffer overflow there, after anything the tree put out was looked at.
TEST(BlockRender, AnOverflowInTheOutputMixIsSilencedAndCounted) {
    TestProduct p;
    p.engageAt48k();
    p.counter->special = 3e38f;
    std::vector<float> mono(100, -99.0f);
    AM_HostInfo* h = p.getHostInfo();
    for (int b = 0; b < 3; ++b) {
        h->framesInBlock = 100;
        h->outputs[0] = mono.data();
        h->outputs[1] = nullptr;
        p.render();
        for (float v : mono)
            ASSERT_TRUE(std::isfinite(v)) << "block " << b;
    }
    EXPECT_GT(p.getReplacedSamplesTotal(), 100);
}

TEST(BlockRender, OneOutputBufferGetsTheMixAtHalfGain) {
    TestProduct p;
    p.engageAt48k();
    p.counter->special = 1.0f;  // left 1, right 1
    std::vector<float> mono(64);
    AM_HostInfo* h = p.getHostInfo();
    for (int b = 0; b < 3; ++b) {
        h->framesInBlock = 64;
        h->outputs[0] = mono.data();
        h->outputs[1] = nullptr;
        p.render();
    }
    EXPECT_NEAR(mono[10], 1.0f, 1e-5f);
}

TEST(BlockRender, MetersFollowTheLevelAndFallBackOnSilence) {
    TestProduct p;
    p.engageAt48k();
    p.counter->special = 0.5f;
    std::vector<float> l, r;
    for (int b = 0; b < 200; ++b)
        p.block(128, l, r);
    // Steady state of rms = sqrt(0.03 * x^2) + 0.93 rms.
    EXPECT_NEAR(p.outputRms(0), std::sqrt(0.03f * 0.25f) / 0.07f, 0.01f);
    EXPECT_NEAR(p.outputPeak(0), 0.5f, 1e-3f);
    EXPECT_NEAR(p.outputPeakHold(), 0.5f, 1e-3f);
    EXPECT_LT(p.outputRms(2), 0.0f) << "channels beyond the bus are marked absent";
    p.counter->special = 1e-30f;  // sanitised to silence
    for (int b = 0; b < 400; ++b)
        p.block(128, l, r);
    EXPECT_GE(p.outputRms(0), 0.0f);
    EXPECT_LT(p.outputRms(0), 1e-5f);
    EXPECT_EQ(p.outputRmsDb(), -120.0f);
}

// Every work bus is cleared for the frames of each sub-block before the tree runs (with the
// 32-byte stores of the AVX render level or without), an odd number of buses included, and
// whatever a module left there in the sub-block before.
TEST(BlockRender, TheTreeFindsEveryWorkBusClearedForTheSubBlock) {
    for (const int32_t level : {1, 3}) {
        for (const int32_t channels : {14, 5}) {
            TestProduct p({.workChannels = channels});
            p.engageAt48k();
            AM_HostInfo* h = p.getHostInfo();
            h->processorLevel = level;
            p.counter->passInput = true;
            int32_t dirty = 0, calls = 0;
            p.counter->during = [&] {
                ++calls;
                for (int32_t c = 0; c < h->workChannels; ++c)
                    for (int32_t f = 0; f < 16 * p.counter->maxTicks; ++f)
                        dirty += h->channelBuffers[64 * c + f] != 0.0f;
                // Left for the next sub-block to clear.
                std::fill(h->channelBuffers, h->channelBuffers + 64 * h->workChannels, 7.0f);
                p.counter->maxTicks = 0;  // the next call's ticks
            };
            std::vector<float> l, r;
            for (int32_t n : {16, 64, 48, 100, 16, 128, 1})
                p.block(n, l, r);
            EXPECT_GT(calls, 6) << level << " " << channels;
            EXPECT_EQ(dirty, 0) << "render level " << level << ", " << channels << " work buses";
        }
    }
}

// Where the render level has AVX2 the output pair of two separate buffers is sanitised and
// metered in one pass; the channel loop of the SSE2 level is the reference. Block after block
// (the meters carry over), for any block length and samples of every kind, both leave the same
// frames, count the same replacements and read the same meters, bit for bit. One buffer given
// twice, or two that overlap, and channels past the pair take the loop.
TEST(BlockRender, TheOutputPairMeteredInOnePassMatchesTheChannelLoop) {
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "no AVX2";
    struct MeterProduct : TestProduct {
        using AM_AudioMan::replacedThisBlock_;
    };
    enum class Layout { kPair, kOneBuffer, kOverlapping, kFourChannels };
    const float kinds[] = {0.0f, -0.0f, 0.5f, -0.25f, 1e-40f, -1e-39f, std::nanf(""), INFINITY, -INFINITY, 3e38f, 2e-5f};
    std::mt19937 random(11);
    for (const Layout layout : {Layout::kPair, Layout::kOneBuffer, Layout::kOverlapping, Layout::kFourChannels}) {
        for (const bool sanitize : {true, false}) {
            MeterProduct pair, loop;
            pair.engageAt48k();
            loop.engageAt48k();
            pair.getHostInfo()->processorLevel = 3;
            loop.getHostInfo()->processorLevel = 1;
            for (int32_t n : {16, 64, 17, 3, 0, 128, 100, 1, 16, 16}) {
                for (int32_t round = 0; round < 4; ++round) {
                    // Round 0 is silence; later rounds mix the kinds into a signal.
                    std::vector<float> frames(4 * static_cast<size_t>(n) + 1);
                    for (float& v : frames) {
                        const uint32_t pick = random() % 16;
                        v = round == 0 ? 0.0f
                            : pick < std::size(kinds) && round > 1
                                ? kinds[pick]
                                : std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
                    }
                    std::vector<float> a = frames, b = frames;
                    auto point = [&](MeterProduct& p, std::vector<float>& x) {
                        AM_HostInfo* h = p.getHostInfo();
                        const size_t N = static_cast<size_t>(n);
                        h->outputs[0] = x.data();
                        h->outputs[1] = layout == Layout::kOneBuffer     ? x.data()
                                        : layout == Layout::kOverlapping ? x.data() + std::min<size_t>(N / 2, 1)
                                                                         : x.data() + N;
                        h->outputs[2] = x.data() + 2 * N;
                        h->outputs[3] = x.data() + 3 * N;
                        p.replacedThisBlock_ = 0;
                        p.updateLevelMeters(true, layout == Layout::kFourChannels ? 4 : 2, n, sanitize);
                    };
                    point(pair, a);
                    point(loop, b);
                    const auto where = [&] {
                        return ::testing::Message() << "layout " << static_cast<int>(layout) << (sanitize ? " sanitised" : "")
                                                    << " block " << n << " round " << round;
                    };
                    for (size_t i = 0; i < a.size(); ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << where() << " frame " << i;
                    ASSERT_EQ(pair.replacedThisBlock_, loop.replacedThisBlock_) << where();
                    for (int32_t c = 0; c < 16; ++c) {
                        ASSERT_EQ(std::bit_cast<uint32_t>(pair.outputRms(c)), std::bit_cast<uint32_t>(loop.outputRms(c)))
                            << where() << " channel " << c;
                        ASSERT_EQ(std::bit_cast<uint32_t>(pair.outputPeak(c)), std::bit_cast<uint32_t>(loop.outputPeak(c)))
                            << where() << " channel " << c;
                    }
                    ASSERT_EQ(std::bit_cast<uint32_t>(pair.outputRmsDb()), std::bit_cast<uint32_t>(loop.outputRmsDb())) << where();
                    ASSERT_EQ(std::bit_cast<uint32_t>(pair.outputPeakDb()), std::bit_cast<uint32_t>(loop.outputPeakDb())) << where();
                    ASSERT_EQ(std::bit_cast<uint32_t>(pair.outputPeakHold()), std::bit_cast<uint32_t>(loop.outputPeakHold()))
                        << where();
                }
            }
        }
    }
}

// The marks of absent meter channels are kept between blocks: whenever the number of channels
// changes (render modes, the bypass), every channel past the new count reads absent again.
TEST(BlockRender, MeterChannelsPastTheCountReadAbsentAfterEveryChange) {
    BusProduct p(BusConfig{6});
    HostBlock block;
    int64_t at = 0;
    auto run = [&](int32_t channelsPerBus, bool bypassed) {
        p.processDescription.channelsPerBus = channelsPerBus;
        block.prepare(p.getHostInfo(), 64, at, 0x3f, 0x3f);
        if (bypassed)
            p.renderBypassed();
        else
            p.render();
        at += 64;
    };
    struct Step { int32_t channels; bool bypassed; int32_t present; };
    // The bypass marks its passed channels present (0) and the rest absent.
    const Step steps[] = {{6, false, 6}, {2, false, 2}, {2, false, 2}, {6, false, 6}, {2, false, 2},
                          {6, true, 6},  {2, false, 2}, {2, true, 2},  {6, false, 6}};
    for (const Step& s : steps) {
        run(s.channels, s.bypassed);
        for (int32_t c = s.present; c < 16; ++c) {
            EXPECT_EQ(p.outputRms(c), -1.0f) << "channel " << c << " after " << s.channels << (s.bypassed ? " bypassed" : "");
            EXPECT_EQ(p.outputPeak(c), 0.0f) << "channel " << c;
        }
        for (int32_t c = 0; c < s.present; ++c)
            EXPECT_GE(p.outputRms(c), 0.0f) << "channel " << c << " after " << s.channels;
    }
}

// An engine without input busses meters no input: after every block its input channels read
// absent and its input level is the floor, also in the block after a bypass marked them present.
TEST(BlockRender, AnEngineWithoutInputBussesReadsNoInputLevel) {
    BusProduct p(BusConfig{2});
    p.processDescription.inputBusses = 0;
    HostBlock block;
    int64_t at = 0;
    for (const bool bypassed : {false, false, true, false, false}) {
        block.prepare(p.getHostInfo(), 64, at, 0x3, 0x3);
        if (bypassed)
            p.renderBypassed();
        else
            p.render();
        at += 64;
        if (bypassed)
            continue;
        for (int32_t c = 0; c < 16; ++c)
            EXPECT_EQ(p.inputRms(c), -1.0f) << "channel " << c << " at " << at;
        EXPECT_EQ(p.inputRmsDb(), -100.0f);
    }
}

TEST(BlockRender, PresetLoadMutesSkipsTheTreeAndFadesBackIn) {
    TestProduct p;
    p.engageAt48k();
    p.counter->special = 0.25f;
    std::vector<float> l, r;
    p.block(64, l, r);
    const int64_t framesBefore = p.counter->frames;
    p.beginStateLoad();
    for (int b = 0; b < 3; ++b) {
        p.block(64, l, r);
        EXPECT_LT(std::fabs(l[63]), 0.25f * std::pow(0.99f, 60.0f)) << "only the decaying tail while loading";
    }
    EXPECT_EQ(p.counter->frames, framesBefore) << "the tree is left alone while the load runs";
    p.endStateLoad();
    // Three muted blocks after the load, then the rise of at most 0.0005 per sample.
    for (int b = 0; b < 3; ++b) {
        p.block(64, l, r);
        EXPECT_LE(std::fabs(l[63]), 1.001f * 0.25f * std::pow(0.99f, 64.0f * static_cast<float>(b + 4))) << "muted block " << b;
    }
    float previous = l[63];
    int rising = 0;
    for (int b = 0; b < 40; ++b) {
        p.block(64, l, r);
        for (float v : l) {
            EXPECT_LE(v - previous, 0.25f * 0.0005f * 1.01f + 1e-6f);
            previous = v;
        }
        rising++;
    }
    EXPECT_NEAR(l[63], 0.25f, 1e-4f) << "full level after about 2000 samples";
    EXPECT_EQ(p.getFadeCount(), 4);
}

TEST(BlockRender, AStateLoadOnAnotherThreadNeverRunsBesideTheTree) {
    TestProduct p;
    p.engageAt48k();
    std::atomic<bool> loadRunning{false}, stop{false};
    std::atomic<int> overlaps{0};
    p.counter->during = [&] {
        if (loadRunning.load())
            overlaps++;
    };
    std::thread loader([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            p.beginStateLoad();
            loadRunning = true;
            std::this_thread::yield();
            loadRunning = false;
            p.endStateLoad();
        }
    });
    std::vector<float> l, r;
    for (int b = 0; b < 2000; ++b)
        p.block(100, l, r);
    stop = true;
    loader.join();
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(BlockRender, HostAutomationOnTheAudioThreadDuringALoadIsAppliedByTheFirstBlockAfterIt) {
    TestProduct p;
    p.engageAt48k();
    const int32_t level = p.outputLevelIndex();
    const float before = p.getParameterValue(level);
    ASSERT_NE(before, 40.0f);
    std::vector<float> l, r;
    p.block(64, l, r);
    p.beginStateLoad();
    {
        AM_STD::RealTimeThread audioThread;  // the host's automation of a block, before its render
        p.setParameterValue(level, 40.0f, 0);
    }
    EXPECT_EQ(p.getParameterValue(level), before) << "the tree is the load's while it runs";
    EXPECT_EQ(p.getDisplayedValue(level, false), 40.0f) << "the change waits, posted";
    p.block(64, l, r);
    EXPECT_EQ(p.getParameterValue(level), before) << "a muted block leaves it waiting";
    p.endStateLoad();
    p.block(64, l, r);
    EXPECT_EQ(p.getParameterValue(level), 40.0f);
}
