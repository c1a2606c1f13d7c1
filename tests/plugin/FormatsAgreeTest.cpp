// The two host formats of one instrument: handed the same phrase in the same blocks, the VST 2.4
// effect and the VST 3 processor play the same samples, and they name every parameter alike.
// Each renders in a child process of its own, so that neither inherits what the other's
// instance left in the process. What a host plays differently in the two formats must then come
// from what the host does, not from the adapters.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "VST2TestHost.h"
#include "VST3TestHost.h"
#include "instrument/VexaKT.h"
#include "plugin/vst2/AM_VST_base.h"
#include "plugin/vst3/AM_VST3_Processor.h"
#include "support/TempFolder.h"
#include "vexakt-render/Vst3Host.h"

namespace {

constexpr int32_t kBlock = 256, kFrames = 48000 * 3;

// A chord, then A4 alone after the chord's release, as a host's song gives them.
const std::vector<Vst3RenderRequest::Message> kPhrase = {
    {0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x90, 67, 100}, {48000, 0x80, 60, 0}, {48000, 0x80, 64, 0},
    {48000, 0x80, 67, 0}, {60000, 0x90, 69, 100}, {108000, 0x80, 69, 0}};

// Left then right channel of what the render gave, made in a child process; empty on failure.
std::vector<float> inChild(const std::string& file, const std::function<bool(std::vector<float>&)>& render) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<float> samples;
        const bool rendered = render(samples);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
        std::_Exit(rendered ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples(static_cast<size_t>(2 * kFrames));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return in.gcount() == static_cast<std::streamsize>(samples.size() * sizeof(float)) ? samples : std::vector<float>{};
}

intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == AM_VST2::audioMasterVersion ? 2400 : 0;
}

}  // namespace

// A host lists a VST 3 parameter by its title (or its short title where space is short) and a
// VST 2.4 one by its name, "module: name": every parameter has a title, a short title and a
// name, and the name ends with the title or, cut to fit, with the short title.
TEST(TwoFormats, NameEveryParameterAlike) {
    using namespace vexa_vst3_test;
    TestHostApplication application;
    auto* processor = new AM_VST3_Processor_VeKT;
    ASSERT_EQ(processor->initialize(&application), kResultOk);
    auto* effect = new AM_VST_Edit(&quietHost, VexaKTIds::kPlugInId);
    AEffect* e = effect->getAeffect();
    // The VST 3 list begins with the published parameters, then come its MIDI controller
    // proxies and the program.
    ASSERT_GT(e->numParams, 100);
    ASSERT_GE(processor->getParameterCount(), e->numParams);
    for (int32_t i = e->numParams; i < processor->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(processor->getParameterInfo(i, info), kResultOk) << i;
        EXPECT_FALSE(narrow(info.title).empty() || narrow(info.shortTitle).empty()) << "VST 3 parameter " << info.id;
    }
    for (int32_t i = 0; i < e->numParams; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(processor->getParameterInfo(i, info), kResultOk) << i;
        ASSERT_EQ(info.id, static_cast<ParamID>(i));
        const std::string title = narrow(info.title), shortTitle = narrow(info.shortTitle);
        char text[256] = {};
        e->dispatcher(e, AM_VST2::kGetParamName, i, 0, text, 0.0f);
        const std::string name(text);
        const size_t colon = name.find(": ");
        const std::string named = colon == std::string::npos ? name : name.substr(colon + 2);
        EXPECT_FALSE(title.empty()) << "parameter " << i << " (" << name << ") has no VST 3 title";
        EXPECT_FALSE(shortTitle.empty()) << "parameter " << i << " (" << name << ") has no VST 3 short title";
        EXPECT_FALSE(named.empty()) << "parameter " << i << " (" << title << ") has no VST 2.4 name";
        EXPECT_TRUE(named == title || named == shortTitle)
            << "parameter " << i << ": VST 2.4 '" << name << "', VST 3 '" << title << "' / '" << shortTitle << "'";
    }
    e->dispatcher(e, AM_VST2::kClose, 0, 0, nullptr, 0.0f);
    processor->terminate();
    EXPECT_EQ(processor->release(), 0u);
}

TEST(TwoFormats, PlayAPhraseSampleForSample) {
    const std::string folder = (vexa_test::testHome() / "formats-").string();
    const std::vector<float> vst3 = inChild(folder + "vst3", [](std::vector<float>& out) {
        Vst3RenderRequest request;
        request.library = VEXA_VST3_LIBRARY;
        request.blockSize = kBlock;
        request.frames = kFrames;
        request.messages = kPhrase;
        std::vector<float> left, right;
        std::string error;
        if (!renderThroughVst3(request, left, right, error))
            return false;
        out = left;
        out.insert(out.end(), right.begin(), right.end());
        return true;
    });
    const std::vector<float> vst2 = inChild(folder + "vst2", [](std::vector<float>& out) {
        vst2_test::TestHost host;
        AEffect* effect = host.start(48000.0f, kBlock);
        if (effect == nullptr)
            return false;
        std::vector<float> left, right;
        for (int32_t at = 0; at < kFrames; at += kBlock) {
            std::vector<vst2_test::TestHost::Midi> events;
            for (const auto& m : kPhrase)
                if (m.frame >= at && m.frame < at + kBlock)
                    events.push_back({m.status, m.data1, m.data2, static_cast<int32_t>(m.frame - at)});
            if (!events.empty())
                vst2_test::TestHost::sendMidi(effect, events);
            const int32_t frames = std::min(kBlock, kFrames - at);
            const auto block = vst2_test::TestHost::render(effect, frames, frames);
            left.insert(left.end(), block.left.begin(), block.left.end());
            right.insert(right.end(), block.right.begin(), block.right.end());
        }
        out = left;
        out.insert(out.end(), right.begin(), right.end());
        return true;
    });
    ASSERT_EQ(vst3.size(), static_cast<size_t>(2 * kFrames)) << "the VST 3 render";
    ASSERT_EQ(vst2.size(), vst3.size()) << "the VST 2.4 render";
    double signal = 0.0, difference = 0.0;
    for (size_t i = 0; i < vst3.size(); ++i) {
        signal += static_cast<double>(vst3[i]) * vst3[i];
        difference += std::pow(static_cast<double>(vst2[i]) - vst3[i], 2.0);
    }
    ASSERT_GT(signal, 1.0) << "the phrase plays";
    EXPECT_LT(10.0 * std::log10(difference / signal + 1e-30), -100.0) << "the formats play different samples";
}
