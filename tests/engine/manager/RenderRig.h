#pragma once
// Products for the whole-tick, surround and multi-bus renders: any number of channels per bus
// and output buses, a stateful smoother behind the counter, and host buffers for up to 16
// channels filled with a known stream.
#include <algorithm>
#include <array>
#include <vector>

#include "ManagerRig.h"

namespace vexa_manager_test {

// A one-pole low-pass over every engine channel of the bus: a frame rendered twice, skipped or
// out of order changes the rest of the stream.
class SmootherModule : public AM_AudioObject {
public:
    SmootherModule(AM_AudioMan* owner, int32_t channels) : AM_AudioObject(owner, "SMO: Smoother"), channels_(channels) {}
    int32_t getStateSize() override { return 16; }
    int32_t getSharedStateSize() override { return 16; }
    void process(int32_t* p, int32_t* q, AM_ModuleRecord*, AM_HostInfo* h) override {
        for (int32_t c = 0; c < channels_; ++c) {
            float* x = h->channelBuffers + 64 * c + 16 * *p;
            float& y = state_[static_cast<size_t>(c)];
            for (int32_t f = 0; f < 16 * *q; ++f) {
                y += 0.3f * (x[f] - y);
                x[f] = y;
            }
        }
    }

private:
    int32_t channels_;
    std::array<float, 16> state_{};
};

// Puts the side chain of every channel of the bus (engine buffers C to 2 C - 1) where its input
// was, so that the output shows what the render staged there.
class SideChainTap : public AM_AudioObject {
public:
    SideChainTap(AM_AudioMan* owner, int32_t channels) : AM_AudioObject(owner, "TAP: SideChainTap"), channels_(channels) {}
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    void process(int32_t* p, int32_t* q, AM_ModuleRecord*, AM_HostInfo* h) override {
        for (int32_t c = 0; c < channels_; ++c) {
            const float* from = h->channelBuffers + 64 * (channels_ + c) + 16 * *p;
            std::copy(from, from + 16 * *q, h->channelBuffers + 64 * c + 16 * *p);
        }
    }

private:
    int32_t channels_;
};

struct BusConfig {
    int32_t channelsPerBus = 2;
    int32_t outputBusses = 1;
    bool smoother = false;
    bool wholeTicks = false;  // the base-latency FIFO switched off
    bool sideChainTap = false;
};

class BusProduct : public TestProduct {
public:
    explicit BusProduct(BusConfig config = {}, ProductConfig product = {}) : TestProduct(product), bus_(config) {
        processDescription.channelsPerBus = config.channelsPerBus;
        processDescription.outputBusses = config.outputBusses;
        engageAt48k();
        if (config.wholeTicks)
            setPreference("BaseLatencyBuffer16", "NO");
    }
    void createModules() override {
        TestProduct::createModules();
        if (bus_.sideChainTap)
            addModule(new SideChainTap(this, std::clamp(bus_.channelsPerBus, 1, 16)));
        if (bus_.smoother) {
            smoother = new SmootherModule(this, std::clamp(bus_.channelsPerBus, 1, 16));
            addModule(smoother);
        }
    }
    // The "Channel Layout" and "Surround Options" values (their parameters keep them in the
    // per-block record).
    void setRouting(int32_t layout, int32_t option) {
        getHostInfo()->channelLayout = layout;
        getHostInfo()->surroundOptions = option;
    }
    using AM_AudioMan::busChannels;
    using AM_AudioMan::processDescription;

    SmootherModule* smoother = nullptr;

private:
    BusConfig bus_;
};

// Host buffers of one block for 16 channels. Input channel c, frame f of the stream (counting
// from 0 across blocks) is value(c, f); outputs start at -99 so that unwritten frames show.
struct HostBlock {
    static float value(int32_t c, int64_t f) { return static_cast<float>(f + 1) + 0.25f * static_cast<float>(c) * 4096.0f; }

    std::array<std::vector<float>, 16> in, out, side;
    // Fills the inputs from stream position `at` and points the record at the channels asked for.
    void prepare(AM_HostInfo* h, int32_t n, int64_t at, uint32_t inputMask, uint32_t outputMask, uint32_t sideMask = 0) {
        h->framesInBlock = n;
        for (int32_t c = 0; c < 16; ++c) {
            const auto s = static_cast<size_t>(c);
            in[s].resize(static_cast<size_t>(n));
            side[s].resize(static_cast<size_t>(n));
            for (int32_t f = 0; f < n; ++f) {
                in[s][static_cast<size_t>(f)] = value(c, at + f);
                side[s][static_cast<size_t>(f)] = -value(c, at + f);
            }
            out[s].assign(static_cast<size_t>(n), -99.0f);
            h->inputs[c] = (inputMask >> c & 1u) != 0 ? in[s].data() : nullptr;
            h->outputs[c] = (outputMask >> c & 1u) != 0 ? out[s].data() : nullptr;
            h->sideChains[c] = (sideMask >> c & 1u) != 0 ? side[s].data() : nullptr;
        }
    }
};

// Sends events at a few offsets of every block and checks that each reaches the tree at the
// engine frame `lag` frames after its host frame, exactly once, late ones in a later block.
inline void expectEventsOnTime(TestProduct& p, const std::vector<int32_t>& lengths, int64_t lag) {
    std::vector<float> l, r;
    int64_t hostStart = 0;
    size_t sent = 0;
    for (int32_t n : lengths) {
        for (int32_t t : {0, 5, 63, 64, n - 1, n + 20}) {
            p.processEvent(1, 0, static_cast<float>(t), static_cast<float>(hostStart), t);
            ++sent;
        }
        p.block(n, l, r);
        hostStart += n;
    }
    for (int b = 0; b < 4; ++b)
        p.block(64, l, r);  // the late ones of the last block
    ASSERT_EQ(p.recorder->count, sent) << "every event is dispatched exactly once";
    for (size_t i = 0; i < p.recorder->count; ++i) {
        const EventRecorder::Seen& s = p.recorder->seen[i];
        EXPECT_EQ(s.engineFrame, static_cast<int64_t>(s.value) + static_cast<int64_t>(s.key) + lag)
            << "event at " << s.key << " of the block starting at host frame " << s.value;
    }
}

// Renders the blocks in turn and returns each output channel's concatenated stream.
inline std::array<std::vector<float>, 16> renderStream(TestProduct& p, const std::vector<int32_t>& lengths,
                                                       uint32_t inputMask, uint32_t outputMask, uint32_t sideMask = 0) {
    std::array<std::vector<float>, 16> all;
    HostBlock block;
    int64_t at = 0;
    for (int32_t n : lengths) {
        block.prepare(p.getHostInfo(), n, at, inputMask, outputMask, sideMask);
        p.render();
        for (size_t c = 0; c < 16; ++c)
            all[c].insert(all[c].end(), block.out[c].begin(), block.out[c].end());
        at += n;
    }
    return all;
}

}  // namespace vexa_manager_test
