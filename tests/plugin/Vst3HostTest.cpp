// The command-line host's VST 3 loader renders through the built bundle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "instrument/VexaKT.h"
#include "vexakt-render/Vst3Host.h"

namespace {

// Covers the half-open range from..to, so `to` must be greater than `from` and no larger than
// x.size(). An empty range would divide by zero.
float rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

}  // namespace

TEST(Vst3Host, RendersNotesAndControllersThroughTheBundle) {
    Vst3RenderRequest request;
    request.library = VEXA_VST3_LIBRARY;
    request.sampleRate = 44100.0;
    request.blockSize = 100;
    // 22050 is not a multiple of 100: 220 full blocks leave 50 frames over, and the size checks
    // below want exactly the requested count back.
    request.frames = 22050;
    // Each entry is a frame, a status byte and two data bytes: note-on for key 60, controller 1 at
    // 64, pitch bend 80 * 128 + 0 = 10240 (above the centre, 8192), then note-off.
    request.messages = {{2000, 0x90, 60, 100}, {3000, 0xB0, 1, 64}, {4000, 0xE0, 0, 80}, {15000, 0x80, 60, 0}};
    std::vector<float> left, right;
    std::string error;
    ASSERT_TRUE(renderThroughVst3(request, left, right, error)) << error;
    ASSERT_EQ(left.size(), 22050u);
    ASSERT_EQ(right.size(), 22050u);
    float before = 0.0f, during = 0.0f;
    // The note-on at frame 2000 splits the peaks: earlier frames go to `before`, which must stay
    // exactly zero, and the rest to `during`.
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
        (i < 2000 ? before : during) = std::max(i < 2000 ? before : during, std::abs(left[i]) + std::abs(right[i]));
    }
    EXPECT_EQ(before, 0.0f) << "nothing sounds before the first note";
    EXPECT_GT(during, 0.01f);
}

// A host's note-off (and a note-on of velocity 0) must end the note: with the dry initial sound
// the output falls silent after the release.
TEST(Vst3Host, ReleasedNotesFallSilent) {
    for (const uint8_t off : {uint8_t{0x80}, uint8_t{0x90}}) {
        Vst3RenderRequest request;
        request.library = VEXA_VST3_LIBRARY;
        request.sampleRate = 48000.0;
        request.blockSize = 64;
        request.frames = 96000;
        request.presetText = std::string(VexaKT::builtInPreset(0));
        // The notes start after the fade that follows the state load.
        request.messages = {{4800, 0x90, 60, 100}, {4800, 0x90, 64, 100}, {16800, off, 60, 0}, {16800, off, 64, 0}};
        std::vector<float> left, right;
        std::string error;
        ASSERT_TRUE(renderThroughVst3(request, left, right, error)) << error;
        // The held window ends where the release begins. The second one starts 55200 frames (1.15
        // s) after it, which leaves the release time to die away.
        const float held = rms(left, 7000, 16800), after = rms(left, 72000, 96000);
        EXPECT_GT(held, 0.01f);
        // The limit is relative, 60 dB below the held level, so it does not depend on how loud the
        // preset is.
        EXPECT_LT(after, held * 1e-3f) << "note-off status 0x" << std::hex << int{off};
    }
}

TEST(Vst3Host, ExplainsWhatWentWrong) {
    Vst3RenderRequest request;
    request.library = "/nonexistent/VexaKT.so";
    request.frames = 10;
    std::vector<float> left, right;
    std::string error;
    EXPECT_FALSE(renderThroughVst3(request, left, right, error));
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
    // With a loadable library the block size is the fault left to report, and its message must
    // take the place of the earlier one in `error`.
    request.library = VEXA_VST3_LIBRARY;
    request.blockSize = 0;
    EXPECT_FALSE(renderThroughVst3(request, left, right, error));
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}
