// Damaged states through the built bundle, as VST 3 and VST 2.4 hosts hand them over: each is
// refused whole, the host hears of it, every parameter keeps its value and the instrument sounds
// as before. A long older author loads with its text cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DamagedStates.h"
#include "VST2TestHost.h"
#include "VST3TestHost.h"

using vexa_damaged_test::DamagedState;
using vexa_damaged_test::damagedStates;

namespace {

float peakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

}  // namespace

TEST(DamagedStates, VST3RefusesThemAndKeepsTheSound) {
    using namespace vexa_vst3_test;
    Bundle bundle;
    ASSERT_NE(bundle.factory(), nullptr) << ::dlerror();
    TestHostApplication application;  // outlives the instance, which holds it until terminated
    Instance instance(bundle.factory());
    ASSERT_TRUE(instance.complete());
    ASSERT_EQ(instance.initialize(&application), kResultOk);
    ASSERT_EQ(instance.setup(44100.0, 512), kResultOk);
    instance.processor->setProcessing(true);

    auto save = [&] {
        TestStream stream;
        EXPECT_EQ(instance.component->getState(&stream), kResultOk);
        return std::string(stream.bytes.begin() + 4, stream.bytes.end());
    };
    auto values = [&] {
        std::vector<ParamValue> v;
        for (int32 i = 0; i < instance.controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            instance.controller->getParameterInfo(i, info);
            v.push_back(instance.controller->getParamNormalized(info.id));
        }
        return v;
    };
    // The peak of one note, after the output has faded back in from the last load.
    auto notePeak = [&] {
        Buffers buffers(512);
        TestEventList on, off;
        on.noteOn(0, 60, 0.8f);
        off.noteOff(0, 60);
        float peak = 0.0f;
        for (int block = 0; block < 60; ++block) {
            EXPECT_EQ(instance.process(buffers, 512, nullptr, block == 20 ? &on : block == 50 ? &off : nullptr), kResultOk);
            if (block >= 20)
                peak = std::max({peak, peakOf(buffers.left), peakOf(buffers.right)});
        }
        return peak;
    };
    auto load = [&](const std::string& text) {
        std::string bytes(4, '\0');
        for (size_t i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(static_cast<uint32_t>(text.size()) >> (8 * i));
        bytes += text;
        TestStream stream(std::vector<char>(bytes.begin(), bytes.end()));
        return instance.component->setState(&stream);
    };

    const std::string state = save();
    ASSERT_NE(state.find("$$$$"), std::string::npos) << "the state carries its encoded section";
    const std::vector<ParamValue> before = values();
    const float level = notePeak();
    ASSERT_GT(level, 0.01f);
    for (const DamagedState& d : damagedStates(state)) {
        ASSERT_FALSE(d.text.empty()) << d.what;
        const tresult result = load(d.text);
        if (d.loads) {
            EXPECT_EQ(result, kResultOk) << d.what;
            EXPECT_EQ(load(state), kResultOk);
        } else {
            EXPECT_NE(result, kResultOk) << d.what;
        }
        EXPECT_EQ(values(), before) << d.what;
    }
    EXPECT_EQ(save(), state);
    // Within 3 dB: the effects' tails and modulation phases of the first note still sound.
    EXPECT_LT(std::fabs(20.0f * std::log10(notePeak() / level)), 3.0f) << "the sound plays at its level after the refused states";
    instance.processor->setProcessing(false);
}

TEST(DamagedStates, VST2RefusesThemAndKeepsTheSound) {
    using vst2_test::TestHost;
    namespace op = AM_VST2;
    TestHost host;
    AEffect* e = host.start();
    ASSERT_NE(e, nullptr);
    auto save = [&] {
        void* data = nullptr;
        const auto size = TestHost::dispatch(e, op::kGetChunk, 0, 0, &data);
        return size > 0 && data != nullptr ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
    };
    auto values = [&] {
        std::vector<float> v;
        for (int32_t i = 0; i < e->numParams; ++i)
            v.push_back(e->getParameter(e, i));
        return v;
    };
    auto notePeak = [&] {
        TestHost::render(e, 512 * 20, 512);  // the fade-in after the last load
        TestHost::sendMidi(e, {{0x90, 60, 100, 0}});
        const TestHost::Rendered on = TestHost::render(e, 512 * 30, 512);
        TestHost::sendMidi(e, {{0x80, 60, 0, 0}});
        const TestHost::Rendered off = TestHost::render(e, 512 * 10, 512);
        return std::max({peakOf(on.left), peakOf(on.right), peakOf(off.left), peakOf(off.right)});
    };
    // One note's peak moves with the free-running modulation phases it starts at (by up to
    // 6 dB); the loudest of four notes stays within a fraction of a decibel.
    auto loudest = [&] { return std::max({notePeak(), notePeak(), notePeak(), notePeak()}); };
    auto load = [&](std::string text) {
        return TestHost::dispatch(e, op::kSetChunk, 0, static_cast<intptr_t>(text.size()), text.data());
    };

    const std::string state = save();
    ASSERT_NE(state.find("$$$$"), std::string::npos);
    const std::vector<float> before = values();
    const std::string name = TestHost::text(e, op::kGetProgramName);
    const float level = loudest();
    ASSERT_GT(level, 0.01f);
    for (const DamagedState& d : damagedStates(state)) {
        const intptr_t result = load(d.text);
        EXPECT_EQ(result, d.loads ? 1 : 0) << d.what;
        if (d.loads) {
            EXPECT_EQ(load(state), 1);
        }
        EXPECT_EQ(values(), before) << d.what;
        EXPECT_EQ(TestHost::text(e, op::kGetProgramName), name) << d.what;
    }
    EXPECT_LT(std::fabs(20.0f * std::log10(loudest() / level)), 3.0f);
}
