// The voice circuit's planned module runs (plans, voice records and voice groups kept from
// block to block while the run list and the records stay as they were, source values taken
// once a voice is done) against the same render with the plans made afresh every block and
// against the general module run of the circuit: block by block the very same samples, source
// values and modulation rows, over notes, steals, releases, pedal, bend, glide, noise that
// sounds for a while, a module switched off and on, a module taken into use and freed again, a
// filter type without a group routine, a mode with note priority and a release to the end of
// the gate's countdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/manager/AM_HostInfo.h"
#include "engine/voices/AM_VoiceCircuitMin.h"
#include "instrument/AM_OfflineRender.h"
#include "instrument/VexaKT.h"

namespace {

using RunMode = AM_VoiceCircuitMin::RunMode;

struct Case {
    double rate;
    int32_t block;
};

// What a block leaves: its samples, then the per-block record's source values and rows.
struct Block {
    std::vector<float> words;
};

std::vector<Block> play(const Case& c, RunMode mode) {
    AM_OfflineRender offline(AM_OfflineRender::Options{.sampleRate = c.rate});
    offline.engine().initPluginState();
    offline.settle();
    auto* voices = dynamic_cast<AM_VoiceCircuitMin*>(offline.engine().getRoot()->findByShortName("VCC"));
    EXPECT_NE(voices, nullptr);
    if (voices == nullptr)
        return {};
    voices->setRunMode(mode);
    auto* oscillator = dynamic_cast<AM_AudioObject*>(offline.engine().getRoot()->findByShortName("OSC1"));
    EXPECT_NE(oscillator, nullptr);
    const AM_HostInfo* h = offline.engine().getHostInfo();
    std::vector<Block> take;
    const int32_t blocks = static_cast<int32_t>(1.2 * c.rate) / c.block;
    std::vector<float> left(static_cast<size_t>(c.block)), right(static_cast<size_t>(c.block));
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t at = (b * 5) % c.block;
        // Phases of the take, each a few blocks long whatever the block size.
        const int32_t phase = b * 16 / blocks;
        if (b % 3 == 0 && phase < 12)
            offline.noteOn(36 + (b * 7) % 50, 40 + b % 80, at);  // more notes than voices: steals
        if (b % 7 == 2)
            offline.noteOff(36 + ((b - 9) * 7) % 50, at);
        // The noise sounds for a while: its calls, left out while it adds nothing, run again.
        if (b == blocks / 16)
            offline.setParameter("Noise1", "Vol", 60.0f);
        if (b == blocks * 6 / 16)
            offline.setParameter("Noise1", "Vol", 0.0f);
        if (b == blocks * 2 / 16)
            offline.setParameter("VCC", "#OSC2", 0.0f);  // a module fades out and stops
        if (b == blocks * 3 / 16)
            offline.setParameter("VCC", "#OSC2", 1.0f);
        if (oscillator != nullptr && (b == blocks * 3 / 16 + 5 || b == blocks * 3 / 16 + 9))
            oscillator->changeUseCount(b == blocks * 3 / 16 + 5);  // in use for four blocks
        if (b == blocks * 4 / 16)
            offline.controller(64, 127, at);  // sustain
        if (b == blocks * 5 / 16)
            offline.controller(64, 0, at);
        if (phase == 6)
            offline.pitchBend((b * 613) % 16384, at);
        if (b == blocks * 7 / 16)
            offline.setParameter("VCF1", "Typ", 5.0f);  // no group routine
        if (b == blocks * 8 / 16)
            offline.setParameter("VCF1", "Typ", 0.0f);
        if (b == blocks * 9 / 16)
            offline.setParameter("VCC", "Porta", 40.0f);
        if (b == blocks * 10 / 16)
            offline.setParameter("VCC", "Mode", 1.0f);  // mono: the note-priority routine
        if (b == blocks * 11 / 16)
            offline.setParameter("VCC", "Mode", 0.0f);
        if (b == blocks * 12 / 16)
            offline.controller(123, 0, at);  // all notes off: the voices ring out and end
        // One note, the block's last voice, released: its gate's countdown runs out.
        if (b == blocks * 13 / 16) {
            offline.setParameter("ENV1", "Rel", 70.0f);
            offline.setParameter("ENV2", "Rel", 70.0f);
            offline.noteOn(67, 90, at);
        }
        if (b == blocks * 14 / 16)
            offline.noteOff(67, at);
        offline.renderBlock(std::span(left), std::span(right));
        Block block;
        block.words.insert(block.words.end(), left.begin(), left.end());
        block.words.insert(block.words.end(), right.begin(), right.end());
        block.words.insert(block.words.end(), std::begin(h->rowValues), std::end(h->rowValues));
        const int32_t rows = h->modulationRowCount > 0 ? h->modulationRowCount : h->modulatorCount;
        if (h->modulationValues != nullptr)
            block.words.insert(block.words.end(), h->modulationValues,
                               h->modulationValues + AM_HostInfo::kControlValuesPerRow * rows);
        take.push_back(std::move(block));
    }
    return take;
}

void expectSame(const std::vector<Block>& expected, const std::vector<Block>& actual, const std::string& where) {
    ASSERT_EQ(expected.size(), actual.size()) << where;
    for (size_t b = 0; b < expected.size(); ++b) {
        ASSERT_EQ(expected[b].words.size(), actual[b].words.size()) << where << ", block " << b;
        for (size_t k = 0; k < expected[b].words.size(); ++k)
            ASSERT_TRUE(std::memcmp(&expected[b].words[k], &actual[b].words[k], sizeof(float)) == 0)
                << where << ": block " << b << ", word " << k << " (" << expected[b].words[k] << " vs "
                << actual[b].words[k] << ")";
    }
}

TEST(InstrumentVoiceRuns, PlansKeptBetweenBlocksMatchPlansMadeEveryBlockAndTheGeneralRun) {
    for (const Case& c : {Case{48000.0, 16}, Case{44100.0, 17}, Case{48000.0, 64}, Case{96000.0, 256}}) {
        const std::string where = std::to_string(static_cast<int>(c.rate)) + " Hz, block " + std::to_string(c.block);
        const std::vector<Block> reference = play(c, RunMode::kReference);
        expectSame(reference, play(c, RunMode::kAfresh), where + ", plans made every block");
        expectSame(reference, play(c, RunMode::kPlanned), where + ", plans kept");
        double level = 0.0;
        for (const Block& block : reference)
            for (size_t k = 0; k < 2 * static_cast<size_t>(c.block); ++k)
                level = std::max(level, static_cast<double>(std::fabs(block.words[k])));
        EXPECT_GT(level, 0.01) << where << ": the take should sound";
    }
}

// A module taken into use runs through the general module run (the circuit asks every block):
// the voices leave the filter's group routine until it is free again.
TEST(InstrumentVoiceRuns, AModuleTakenIntoUseLeavesTheVoiceGroupsUntilItIsFree) {
    AM_OfflineRender offline(AM_OfflineRender::Options{.sampleRate = 48000.0});
    offline.engine().initPluginState();
    offline.settle();
    auto* voices = dynamic_cast<AM_VoiceCircuitMin*>(offline.engine().getRoot()->findByShortName("VCC"));
    auto* oscillator = dynamic_cast<AM_AudioObject*>(offline.engine().getRoot()->findByShortName("OSC1"));
    ASSERT_NE(voices, nullptr);
    ASSERT_NE(oscillator, nullptr);
    std::vector<float> left(64), right(64);
    for (int32_t key : {48, 52, 55, 59, 62})
        offline.noteOn(key, 100);
    auto groupedAfter = [&](int32_t blocks) {
        for (int32_t b = 0; b < blocks; ++b)
            offline.renderBlock(std::span(left), std::span(right));
        return voices->lastBlockGroupedVoices();
    };
    EXPECT_EQ(groupedAfter(4), 5);
    oscillator->changeUseCount(true);
    EXPECT_EQ(groupedAfter(1), 0);
    EXPECT_EQ(groupedAfter(3), 0);
    oscillator->changeUseCount(false);
    EXPECT_EQ(groupedAfter(1), 5);
}

}  // namespace
