// Voices rendered through the filter four at a time against the same voices rendered one by
// one: the whole instrument's output must be the very same samples, whatever the block size,
// the rate, the filter's settings and type (types without a group routine render voice by voice
// in either case), and however the voices start, steal, release and end inside blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/voices/AM_VoiceCircuitMin.h"
#include "instrument/AM_OfflineRender.h"
#include "instrument/VexaKT.h"

namespace {

struct Case {
    double rate;
    int32_t block;
    float cutoff, resonance, drive;
};

struct Take {
    std::vector<float> left, right;
    int32_t groupedBlocks = 0;   // blocks in which the filter rendered voices in groups
    int32_t partialBlocks = 0;   // of those, blocks whose voice count was not a multiple of 4
};

Take play(const Case& c, bool groups) {
    AM_OfflineRender offline(AM_OfflineRender::Options{.sampleRate = c.rate});
    offline.engine().initPluginState();
    offline.setParameter("VCF1", "Cut", c.cutoff);
    offline.setParameter("VCF1", "Res", c.resonance);
    offline.setParameter("VCF1", "Drv", c.drive);
    offline.settle();
    auto* voices = dynamic_cast<AM_VoiceCircuitMin*>(offline.engine().getRoot()->findByShortName("VCC"));
    EXPECT_NE(voices, nullptr);
    if (voices == nullptr)
        return {};
    voices->setVoiceGroups(groups);
    Take take;
    const int32_t blocks = static_cast<int32_t>(0.9 * c.rate) / c.block;
    std::vector<float> left(static_cast<size_t>(c.block)), right(static_cast<size_t>(c.block));
    for (int32_t b = 0; b < blocks; ++b) {
        // Notes start and end at odd frames inside blocks: one to sixteen voices sound, more
        // notes than voices steal, a key comes back while its voice still rings out.
        const int32_t at = (b * 7) % c.block;
        if (b % 5 == 0 && b < blocks / 2)
            offline.noteOn(36 + (b * 5) % 48, 60 + b % 60, at);
        if (b % 9 == 4)
            offline.noteOff(36 + ((b - 20) * 5) % 48, at);
        if (b == blocks / 2)
            offline.controller(123, 0, at);  // all notes off: every voice releases
        if (b == blocks / 2 + 40)
            for (int32_t k = 0; k < 3; ++k) offline.noteOn(60 + 4 * k, 100, (at + k) % c.block);
        // Another filter type for a while (no group routine there), then back.
        if (b == blocks / 4)
            offline.setParameter("VCF1", "Typ", 5.0f);
        if (b == blocks / 4 + 30)
            offline.setParameter("VCF1", "Typ", 0.0f);
        offline.renderBlock(std::span(left), std::span(right));
        take.left.insert(take.left.end(), left.begin(), left.end());
        take.right.insert(take.right.end(), right.begin(), right.end());
        const int32_t grouped = voices->lastBlockGroupedVoices();
        take.groupedBlocks += grouped > 0 ? 1 : 0;
        take.partialBlocks += grouped % 4 != 0 ? 1 : 0;
    }
    return take;
}

TEST(InstrumentVoiceGroups, VoicesThroughTheFilterInFoursSoundAsVoicesOneByOne) {
    const Case cases[] = {
        {48000.0, 64, 90.0f, 20.0f, 0.0f},    {48000.0, 16, 150.0f, 100.0f, 100.0f},
        {44100.0, 17, 0.0f, 100.0f, 50.0f},   {96000.0, 256, 120.0f, 0.0f, 100.0f},
        {192000.0, 256, 60.0f, 85.0f, 20.0f},
    };
    for (const Case& c : cases) {
        const std::string where = std::to_string(static_cast<int>(c.rate)) + " Hz, block " + std::to_string(c.block) +
                                  ", cutoff " + std::to_string(c.cutoff);
        const Take alone = play(c, false), grouped = play(c, true);
        EXPECT_EQ(alone.groupedBlocks, 0) << where;
        EXPECT_GT(grouped.groupedBlocks, 0) << where;
        EXPECT_GT(grouped.partialBlocks, 0) << where << ": some groups should hold fewer than four voices";
        ASSERT_EQ(alone.left.size(), grouped.left.size());
        for (size_t f = 0; f < alone.left.size(); ++f)
            ASSERT_TRUE(std::memcmp(&alone.left[f], &grouped.left[f], sizeof(float)) == 0 &&
                        std::memcmp(&alone.right[f], &grouped.right[f], sizeof(float)) == 0)
                << where << ": first difference at frame " << f << " (" << alone.left[f] << " vs " << grouped.left[f]
                << ")";
        double level = 0.0;
        for (float x : grouped.left) level = std::max(level, static_cast<double>(std::fabs(x)));
        EXPECT_GT(level, 0.01) << where << ": the take should sound";
    }
}

}  // namespace
