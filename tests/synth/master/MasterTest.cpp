// The master section: the dry and return pairs under their gains, the glide of a gain change,
// and the patch texts and memories it stores.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "synth/master/AM_MasterCore.h"
#include "synth/master/AM_VexaMaster.h"
#include "synth/modules/ModuleRig.h"

namespace {

// Render works in place: the mix replaces the dry pair and the return pair is cleared over the
// frames of the call. A test that renders twice must therefore call fill again before the second
// render.
struct Buses {
    std::array<float, 64> dryL{}, dryR{}, retL{}, retR{};
    void fill(float dl, float dr, float rl, float rr) {
        dryL.fill(dl);
        dryR.fill(dr);
        retL.fill(rl);
        retR.fill(rr);
    }
    using Form = void (*)(MasterState&, const MasterSharedState&, float*, float*, float*, float*, int32_t, int32_t);
    // The state is not const because the gains reached by one call are where the next one starts.
    // The defaults cover the whole 64-frame block.
    void render(MasterState& state, const MasterSharedState& shared, int32_t offset = 0, int32_t frames = 64,
                Form form = &AM_MasterCore::render) {
        form(state, shared, dryL.data(), dryR.data(), retL.data(), retR.data(), offset, frames);
    }
};

TEST(Master, MixesTheDryAndReturnPairsUnderTheirGains) {
    struct Case {
        float master, return1;
        float left, right;
    };
    // Dry 0.5 / -0.25, return 0.2 / 0.8.
    const Case cases[] = {
        {100, 0, 0.5f, -0.25f},
        {0, 100, 0.2f, 0.8f},  // only the effect return
        {50, 50, 0.35f, 0.275f},
        {0, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // The 77 enters none of the expected values, so a render that let this field into the mix
        // would fail.
        MasterSharedState shared{0, c.return1, 77.0f, c.master};
        // With reset at 1 the gains start at their targets. From 0 without it they would glide,
        // and frame 0 of the first case would be near 0.5 / 64 instead of 0.5.
        MasterState state{1, 0, 0};
        Buses b;
        b.fill(0.5f, -0.25f, 0.2f, 0.8f);
        b.render(state, shared);
        for (int f : {0, 31, 63}) {
            EXPECT_NEAR(b.dryL[f], c.left, 1e-6) << c.master << "/" << c.return1 << " frame " << f;
            EXPECT_NEAR(b.dryR[f], c.right, 1e-6) << c.master << "/" << c.return1 << " frame " << f;
            EXPECT_EQ(b.retL[f], 0.0f) << "the return is consumed";
            EXPECT_EQ(b.retR[f], 0.0f);
        }
    }
}

// Held gains and gliding gains: every frame is master x dry + return x ret with the gains that
// frame has reached, to the bit, whether or not the call glides, over calls of whole eights and
// fours of frames and of frames left over, in the plain form and the AVX2 form.
TEST(Master, EveryFrameTakesTheGainsItHasReached) {
    struct Case {
        float fromMaster, fromReturn, master, return1;
        int32_t offset, frames;
    };
    // Equal from and to values hold the gain, others glide. The lengths split differently: 55 is
    // six eights, a four and three left over, 7 is a four and three, 2 is left over alone. The
    // gains -40 and 130 are expected as they stand, without clamping. Offset plus frames must stay
    // within 64.
    const Case cases[] = {{100, 0, 100, 0, 16, 48}, {73, 21, 73, 21, 16, 48}, {0, 0, 0, 0, 16, 48},
                          {100, 0, 37, 0, 16, 48},  {50, 50, 50, 10, 16, 48}, {73, 21, 73, 21, 5, 55},
                          {-40, 130, -40, 130, 3, 2}, {50, 50, 50, 10, 9, 7},   {20, 60, 20, 60, 8, 12},
                          {100, 100, 100, 100, 0, 64}, {20, 60, 20, 60, 4, 4}};
    std::vector<Buses::Form> forms{&AM_MasterCore::render};
    // Running AVX2 instructions on a processor without them would crash the test, so that form
    // joins only after the check.
    if (AM_MasterCore::hasAVX2())
        forms.push_back(&AM_MasterCore::renderAVX2);
    // One index walks both lists: with 11 cases, k = 12 is the second form on the second case.
    for (size_t k = 0; k < forms.size() * std::size(cases); ++k) {
        const Buses::Form form = forms[k / std::size(cases)];
        const Case& c = cases[k % std::size(cases)];
        const std::string at = "form " + std::to_string(k / std::size(cases)) + " master " + std::to_string(c.master);
        // The state holds the return gain before the master gain, both as factors, while the
        // shared settings are percentages.
        MasterState state{0, c.fromReturn * 0.01f, c.fromMaster * 0.01f};
        const MasterSharedState shared{0, c.return1, 0, c.master};
        Buses b;
        for (int f = 0; f < 64; ++f) {
            // The four signals differ by bus and by frame, so swapped channels or shifted frames
            // change the result.
            b.dryL[f] = 0.01f * static_cast<float>(f) - 0.3f;
            b.dryR[f] = 0.7f - 0.02f * static_cast<float>(f);
            b.retL[f] = 0.003f * static_cast<float>(f * f % 17);
            b.retR[f] = -0.05f * static_cast<float>(f % 5);
        }
        const Buses in = b;
        b.render(state, shared, c.offset, c.frames, form);
        float m = c.fromMaster * 0.01f, r = c.fromReturn * 0.01f;
        const float n = static_cast<float>(c.frames);
        // When from and to are equal, both products are the same float and the step is exactly 0.
        const float masterStep = (c.master * 0.01f - m) / n, returnStep = (c.return1 * 0.01f - r) / n;
        for (int f = 0; f < 64; ++f) {
            const size_t i = static_cast<size_t>(f);
            if (f < c.offset || f >= c.offset + c.frames) {
                // Comparing bytes also catches a zero that changed sign, which a float comparison
                // would accept.
                EXPECT_EQ(std::memcmp(&b.dryL[i], &in.dryL[i], sizeof(float)), 0) << at << " frame " << f;
                EXPECT_EQ(std::memcmp(&b.retR[i], &in.retR[i], sizeof(float)), 0) << at << " frame " << f;
                continue;
            }
            // The step is added before the frame is mixed, so the first frame is already one step
            // along and the last reaches the target. The running sum matters: start + f x step can
            // round differently and break the exact comparisons below.
            m += masterStep;
            r += returnStep;
            // Exact equality needs the same rounding on both sides; a fused multiply-add on just
            // one of them could change the last bit.
            EXPECT_EQ(b.dryL[i], m * in.dryL[i] + r * in.retL[i]) << at << " frame " << f;
            EXPECT_EQ(b.dryR[i], m * in.dryR[i] + r * in.retR[i]) << at << " frame " << f;
            EXPECT_EQ(b.retL[i], 0.0f) << at << " frame " << f;
            EXPECT_EQ(b.retR[i], 0.0f) << at << " frame " << f;
        }
    }
}

TEST(Master, ChangeAppliesAtOnceAfterAResetAndGlidesOverOneCallLater) {
    MasterSharedState shared{0, 0, 0, 100};
    MasterState state{1, 0, 0};
    Buses b;
    b.fill(1, 1, 0, 0);
    b.render(state, shared);
    EXPECT_FLOAT_EQ(b.dryL[0], 1.0f);

    shared.master = 20;
    b.fill(1, 1, 0, 0);
    // The gain falls by 0.8 / 32 = 0.025 a frame: 0.975 at frame 16, 0.6 after 16 steps at frame
    // 31, 0.2 at frame 47. Gliding at all shows that the first render cleared the reset.
    b.render(state, shared, 16, 32);  // ticks 1 and 2 of the sub-block
    EXPECT_EQ(b.dryL[15], 1.0f) << "frames outside the call are not touched";
    EXPECT_NEAR(b.dryL[16], 1.0f - 0.8f / 32, 1e-6);
    EXPECT_NEAR(b.dryL[31], 0.6f, 1e-6);
    EXPECT_NEAR(b.dryL[47], 0.2f, 1e-6);
    EXPECT_EQ(b.dryL[48], 1.0f);

    b.fill(1, 1, 0, 0);
    // The target is unchanged and already reached, so frame 0 has the full new gain.
    b.render(state, shared);
    EXPECT_NEAR(b.dryL[0], 0.2f, 1e-6);

    // A reset (prepare, or the first block) jumps to the new value.
    shared.master = 90;
    // Without this, frame 0 would be only one step along, 0.2 + 0.7 / 64, or about 0.211.
    state.reset = 1;
    b.fill(1, 1, 0, 0);
    b.render(state, shared);
    EXPECT_NEAR(b.dryL[0], 0.9f, 1e-6);
}

using Rig = vexa_test::ModuleRig<AM_VexaMaster>;

TEST(MasterModule, RendersTheBusesFromItsBaseAndStoresTextsAndMemories) {
    Rig rig("VMas: Master");
    rig.engage();
    rig.setDefaults();
    rig.set(0, 100.0f);  // Return1
    // Buses lie next to each other with 64 frames each, so 128 floats fill a left and right pair.
    std::fill(rig.bus(0), rig.bus(0) + 128, 0.5f);
    std::fill(rig.bus(2), rig.bus(2) + 128, 0.25f);
    AM_ModuleRecord r = rig.record(0);
    rig.run(r, 0, 4);
    // 0.5 + 0.25 = 0.75 needs the master at 100, which here comes from the defaults alone.
    EXPECT_NEAR(rig.bus(0)[0], 0.75f, 1e-6) << "Master 100 and Return1 100 from the first block";
    EXPECT_NEAR(rig.bus(1)[63], 0.75f, 1e-6);
    EXPECT_EQ(rig.bus(3)[63], 0.0f);

    struct Text {
        int32_t index;
        const char* initial;
        size_t capacity;
    };
    for (const Text& t : {Text{3, "XY1", 32}, Text{10, "XY4 not assigned", 256}, Text{11, "default", 32},
                          Text{19, "default", 32}, Text{32, "", 256}, Text{33, "", 256}}) {
        const ParamInfo* pi = rig.module->getParameterInfo(t.index);
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(pi->type, AM_ParamType::kComplexText);
        // For a text parameter the maximum value carries the buffer size in bytes, terminator
        // included.
        EXPECT_EQ(static_cast<size_t>(pi->maxValue), t.capacity);
        auto* text = static_cast<char*>(rig.module->getParameterPointer(t.index));
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, t.initial) << t.index;
        // The whole capacity is the module's own.
        std::memset(text, 'x', t.capacity - 1);
        text[t.capacity - 1] = 0;
    }
    // These checks come after all the fills, so a text that ran into its neighbour would show:
    // text 3 still has its 31 characters and text 4 its initial value.
    EXPECT_EQ(std::strlen(static_cast<char*>(rig.module->getParameterPointer(3))), 31u);
    EXPECT_STREQ(static_cast<char*>(rig.module->getParameterPointer(4)), "XY2");
    for (int32_t pane = 20; pane < 32; ++pane)
        EXPECT_EQ(*static_cast<int32_t*>(rig.module->getParameterPointer(pane)), 0);
    // Index 33 is the last one used above; past the end both lookups must answer with null.
    EXPECT_EQ(rig.module->getParameterInfo(34), nullptr);
    EXPECT_EQ(rig.module->getParameterPointer(34), nullptr);
}

}  // namespace
