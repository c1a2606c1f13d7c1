// A fresh instance plays: the start-up sequence (preferences, the starting sound) runs while the
// instance is built, and the note a host sends in the very first block sounds from that block
// on, whatever the block size. A voice-mode change in the block of a note keeps the note too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "instrument/AM_OfflineRender.h"

namespace {

// The first frame louder than -80 dBFS on either side, or -1 within frames.
int64_t onset(AM_OfflineRender& offline, int64_t frames, int32_t blockSize) {
    std::vector<float> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
    for (int64_t done = 0; done < frames; done += blockSize) {
        offline.renderBlock(left, right);
        for (size_t i = 0; i < left.size(); ++i)
            if (std::fabs(left[i]) > 1e-4f || std::fabs(right[i]) > 1e-4f)
                return done + static_cast<int64_t>(i);
    }
    return -1;
}

void renderAway(AM_OfflineRender& offline, int64_t frames) {
    std::vector<float> left(256), right(256);
    for (int64_t done = 0; done < frames; done += 256)
        offline.renderBlock(left, right);
}

}  // namespace

TEST(InstrumentStartUp, AFreshInstancePlaysTheNoteOfItsFirstBlock) {
    for (const int32_t blockSize : {1, 64, 256}) {
        for (const double rate : {44100.0, 96000.0}) {
            AM_OfflineRender offline({.sampleRate = rate});
            // Nothing settles: the host's first block carries the note at its first frame.
            offline.noteOn(60, 100);
            const int64_t first = onset(offline, static_cast<int64_t>(rate / 2), blockSize);
            EXPECT_GE(first, 0) << blockSize << "-frame blocks at " << rate << " Hz: the first note is lost";
            EXPECT_LT(first, 64) << blockSize << "-frame blocks at " << rate << " Hz";
        }
    }
}

TEST(InstrumentStartUp, ANoteInTheBlockOfAVoiceModeChangeSounds) {
    AM_OfflineRender offline;
    offline.engine().loadDefaultPreset(nullptr);  // effects off: no tail after the release
    offline.settle();
    for (const float mode : {1.0f, 0.0f}) {
        ASSERT_TRUE(offline.setParameter("VCC", "Mode", mode));
        offline.noteOn(64, 100);
        EXPECT_GE(onset(offline, 4096, 256), 0) << "mode " << mode;
        offline.noteOff(64);
        renderAway(offline, 48000);
        ASSERT_EQ(onset(offline, 2048, 256), -1) << "the voice ends before the next change";
    }
}
