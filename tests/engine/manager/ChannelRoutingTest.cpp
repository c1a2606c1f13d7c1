// Which host channel feeds which engine channel, and which outputs pass their input through,
// for the layouts of the "Channel Layout" menu and the surround options.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/manager/AM_ChannelRouting.h"

namespace {

// Stands in for the host's channel pointer arrays. The tests look at maps and counts, not at
// audio, so one shared sample is enough for every present channel. A copied Host would still point
// at the sample of the original, so keep it in place.
struct Host {
    std::array<float, 1> sample{};
    std::array<float*, 16> inputs{}, outputs{};
    // Channels are present from 0 upwards; the slots after the count stay null, which is how a
    // missing channel is shown.
    Host(int32_t inputCount, int32_t outputCount) {
        for (int32_t c = 0; c < inputCount; ++c)
            inputs[static_cast<size_t>(c)] = sample.data();
        for (int32_t c = 0; c < outputCount; ++c)
            outputs[static_cast<size_t>(c)] = sample.data();
    }
};

// Cuts a 16-slot array down to the channels a case lists. n must not exceed 16.
std::vector<int32_t> first(const std::array<int32_t, 16>& values, size_t n) { return {values.begin(), values.begin() + n}; }
std::vector<float> first(const std::array<float, 16>& values, size_t n) { return {values.begin(), values.begin() + n}; }

}  // namespace

TEST(ChannelRouting, LayoutsAndOptionsRouteAsTheMenuSays) {
    using R = AM_ChannelRouting;
    struct Case {
        const char* what;
        int32_t channels, inputs, outputs, layout, option;
        // inputMap is indexed by engine channel and holds a host channel; outputMap is indexed by
        // host output and holds an engine channel; -1 means none. In the "stereo 3+4" row with six
        // channels, engine channel 0 reads host input 2, and host output 2 plays engine channel 0.
        // passThrough is indexed by host output, with 1 where the input goes straight through.
        std::vector<int32_t> inputMap, outputMap, passThrough;  // the first channels of each
        std::vector<float> positions;
    };
    // The list lengths matter: a row checks as many leading slots as it names. The six-channel
    // "stereo 3+4" row therefore lists two positions and leaves the others open.
    const Case cases[] = {
        {"two outputs: stereo", 2, 2, 2, R::kAutoSurround, 0, {0, 1}, {0, 1}, {0, 0}, {-1, 1}},
        {"one output: mono", 2, 2, 1, R::kAutoSurround, 0, {0, 0}, {0, -1}, {0, 0}, {0, 0}},
        {"two outputs, mono layout", 4, 3, 2, R::kMono, 1, {0, 0, 0, -1}, {0, 0, -1, -1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"two outputs, mono-surround layout", 2, 2, 2, R::kMonoSurround, 0, {0, 0}, {0, 1}, {0, 0}, {-1, 1}},
        {"two outputs, stereo 3+4 layout", 2, 2, 2, R::kStereo34, 0, {0, 1}, {0, 1}, {0, 0}, {-1, 1}},
        {"six channels, stereo 3+4", 6, 6, 6, R::kStereo34, 1, {2, 3, -1, -1, -1, -1}, {-1, -1, 0, 1, -1, -1},
         {1, 1, 0, 0, 1, 1}, {-1, 1}},
        {"six channels, surround, all channels", 6, 6, 6, R::kAutoSurround, 0, {0, 1, 2, 3, 4, 5},
         {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}, {-1, 1, 0, 0, -2, 2}},
        {"six channels, surround, no lfe", 6, 6, 6, R::kAutoSurround, 1, {0, 1, 2, 2, 4, 5}, {0, 1, 2, -1, 4, 5},
         {0, 0, 0, 1, 0, 0}, {-1, 1, 0, 0, -2, 2}},
        {"five inputs, surround, no lfe", 6, 5, 6, R::kAutoSurround, 1, {0, 1, 2, 3, 4, -1}, {0, 1, 2, 3, 4, 5},
         {0, 0, 0, 1, 0, 0}, {-1, 1, 0, -2, 2, -3}},
        {"six channels, dry centre and lfe", 6, 6, 6, R::kAutoSurround, 2, {0, 1, 4, 5, 6, 7}, {0, 1, -1, -1, 2, 3},
         {0, 0, 1, 1, 0, 0}, {-0.5f, 0.5f, -1.5f, 1.5f, -2.5f, 2.5f}},
        {"six channels, stereo-surround, no lfe", 6, 2, 6, R::kStereoSurround, 1, {0, 1, 0, 1, 0, 1},
         {0, 1, 2, -1, 4, 5}, {0, 0, 0, 1, 0, 0}, {-1, 1, 0, 0, -2, 2}},
        {"six channels, multichannel", 6, 6, 6, R::kMultichannel, 2, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5},
         {0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5}},
        {"no outputs", 2, 2, 0, R::kAutoSurround, 0, {0, 1}, {-1, -1}, {0, 0}, {-1, 1}},
    };
    for (const Case& c : cases) {
        Host host(c.inputs, c.outputs);
        // A new router for each case, because speaker positions survive from one route() to the
        // next and would leak between rows.
        AM_ChannelRouting r;
        r.route(host.inputs.data(), host.outputs.data(), c.channels, c.layout, c.option);
        EXPECT_EQ(first(r.inputMap, c.inputMap.size()), c.inputMap) << c.what;
        EXPECT_EQ(first(r.outputMap, c.outputMap.size()), c.outputMap) << c.what;
        EXPECT_EQ(first(r.passThrough, c.passThrough.size()), c.passThrough) << c.what;
        EXPECT_EQ(first(r.speakerPositions, c.positions.size()), c.positions) << c.what;
    }
}

TEST(ChannelRouting, SlotsBeyondTheBusAndUnknownSettingsAreHarmless) {
    Host host(2, 2);
    float stale = 0.0f;
    // Slots 5 and 9 hold valid pointers although the bus has two channels, so only the channel
    // count can rule them out.
    host.outputs[5] = host.inputs[9] = &stale;
    AM_ChannelRouting r;
    // Neither the layout 42 nor the option -3 is a known setting; the result must still be the
    // plain two-channel routing.
    r.route(host.inputs.data(), host.outputs.data(), 2, 42, -3);
    EXPECT_EQ(r.outputsPresent, 2) << "a pointer past the bus's channels is not a channel";
    EXPECT_EQ(r.inputsPresent, 2);
    EXPECT_EQ(r.outputMap[5], -1);
    EXPECT_EQ(r.inputMap[9], -1);
    EXPECT_EQ(first(r.outputMap, 2), (std::vector<int32_t>{0, 1}));

    // The same router is used again, with null arrays and a count above the 16 slots. The results
    // of the earlier call must be overwritten, such as outputsPresent, which was 2.
    r.route(nullptr, nullptr, 99, 0, 0);
    EXPECT_EQ(r.outputsPresent, 0);
    EXPECT_EQ(r.inputMap[0], -1);
}

TEST(ChannelRouting, PositionsARuleDoesNotSetKeepTheirValues) {
    Host six(6, 6), two(2, 2);
    AM_ChannelRouting r;
    r.route(six.inputs.data(), six.outputs.data(), 6, AM_ChannelRouting::kAutoSurround, 0);
    // Six channels are asked for but two are connected, so the stereo rule sets positions 0 and 1.
    // The other four must still be 0, 0, -2, 2 from the first call.
    r.route(two.inputs.data(), two.outputs.data(), 6, AM_ChannelRouting::kAutoSurround, 0);
    EXPECT_EQ(first(r.speakerPositions, 6), (std::vector<float>{-1, 1, 0, 0, -2, 2}));
}

TEST(ChannelRouting, TheSanitiserZeroesOnlyWhatCannotBeHeard) {
    // The smallest normal float is about 1.18e-38: 1e-40 and -1e-39 lie below it and become zero,
    // while 3e-38 lies above it and must stay.
    alignas(16) float x[8] = {1.0f, 1e-40f, -0.0f, INFINITY, -2.5f, std::nanf(""), 3e-38f, -1e-39f};
    // The second argument counts groups of four samples, so 2 covers all eight.
    EXPECT_EQ(sanitizeSamples(x, 2), 2) << "the infinity and the NaN are counted, the denormals are not";
    const float expect[8] = {1.0f, 0.0f, 0.0f, 0.0f, -2.5f, 0.0f, 3e-38f, 0.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(x[i], expect[i]) << i;
    // The comparison above treats -0.0 and 0.0 as equal, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(x[2])) << "+0.0";
}
