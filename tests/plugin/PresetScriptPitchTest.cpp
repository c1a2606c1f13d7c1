// Preset scripts through the built plug-in: the starting sound with a script that transposes
// the voice circuit by an octave plays an octave higher, whether the text comes as a VST 3
// state, a VST 2.4 state or program, or a preset file that the command-line host loads, and
// whether or not the text has its own line for the parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PitchMeasure.h"
#include "PluginBundle.h"
#include "VST2TestHost.h"
#include "VST3TestHost.h"
#include "instrument/HostilePresets.h"
#include "instrument/VexaKT.h"
#include "vexakt-render/Vst3Host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
// The note starts after the fade that follows a load and is measured once it has settled.
constexpr int32_t kNoteAt = 20 * kBlock, kMeasureAt = kNoteAt + 12000, kLength = 4096;
constexpr int32_t kFrames = kMeasureAt + kLength + 2048;

const std::string& startingSound() {
    static const std::string text(VexaKT::builtInPreset(1));
    return text;
}

std::string transposedByScript(bool keepLine) {
    std::string text = vexa_hostile_test::withCodeAfterVoiceSection(startingSound(), "<? VoiceCircuit.Trsp = 12; ?>\n");
    if (!keepLine) {
        const size_t vcc = text.find("#cm=VCC\n");
        const size_t line = text.find("\nTrsp=", vcc);
        if (line != std::string::npos)
            text.erase(line + 1, text.find('\n', line + 1) - line);
    }
    return text;
}

// VST 3: the text as the component's state, then note 69.
double pitchThroughVst3State(const std::string& text) {
    using namespace vexa_vst3_test;
    Bundle bundle;
    if (bundle.factory() == nullptr)
        return 0.0;
    TestHostApplication application;
    Instance instance(bundle.factory());
    if (!instance.complete() || instance.initialize(&application) != kResultOk ||
        instance.setup(kRate, kBlock) != kResultOk)
        return 0.0;
    instance.processor->setProcessing(true);
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(static_cast<uint32_t>(text.size()) >> (8 * i));
    bytes += text;
    TestStream stream(std::vector<char>(bytes.begin(), bytes.end()));
    if (instance.component->setState(&stream) != kResultOk)
        return 0.0;
    Buffers buffers(kBlock);
    TestEventList on;
    on.noteOn(0, 69, 0.8f);
    std::vector<float> left;
    for (int32_t done = 0; done < kFrames; done += kBlock) {
        instance.process(buffers, kBlock, nullptr, done == kNoteAt ? &on : nullptr);
        left.insert(left.end(), buffers.left.begin(), buffers.left.end());
    }
    instance.processor->setProcessing(false);
    return vexa_plugin_test::fundamental(left, kMeasureAt, kLength, kRate);
}

// VST 2.4: the text as the chunk, right after opening (a host restoring its song) or after the
// instance has played (a program the user picks), then note 69.
double pitchThroughVst2Chunk(const std::string& text, bool afterPlaying) {
    using vst2_test::TestHost;
    TestHost host;
    AEffect* e = host.start(static_cast<float>(kRate), kBlock);
    if (e == nullptr)
        return 0.0;
    if (afterPlaying)
        TestHost::render(e, 4 * kBlock, kBlock);
    std::string chunk = text;
    if (TestHost::dispatch(e, AM_VST2::kSetChunk, afterPlaying ? 1 : 0, static_cast<intptr_t>(chunk.size()), chunk.data()) != 1)
        return 0.0;
    TestHost::render(e, kNoteAt, kBlock);
    TestHost::sendMidi(e, {{0x90, 69, 100, 0}});
    const TestHost::Rendered out = TestHost::render(e, kFrames - kNoteAt, kBlock);
    host.close(e);
    return vexa_plugin_test::fundamental(out.left, kMeasureAt - kNoteAt, kLength, kRate);
}

// The command-line host's way: the text as a preset file loaded through the bundle.
double pitchAsPresetFile(const std::string& text) {
    Vst3RenderRequest request;
    request.library = vexa_plugin_test::bundleLibrary();
    request.sampleRate = kRate;
    request.blockSize = kBlock;
    request.frames = kFrames;
    request.presetText = text;
    request.messages = {{kNoteAt, 0x90, 69, 100}};
    std::vector<float> left, right;
    std::string error;
    if (!renderThroughVst3(request, left, right, error))
        return 0.0;
    return vexa_plugin_test::fundamental(left, kMeasureAt, kLength, kRate);
}

}  // namespace

TEST(PresetScriptPitch, TheScriptTransposesTheStartingSoundByAnOctave) {
    struct Route { const char* what; double (*pitch)(const std::string&); };
    const Route routes[] = {
        {"VST 3 state", pitchThroughVst3State},
        {"VST 2.4 state", [](const std::string& t) { return pitchThroughVst2Chunk(t, false); }},
        {"VST 2.4 program", [](const std::string& t) { return pitchThroughVst2Chunk(t, true); }},
        {"preset file", pitchAsPresetFile},
    };
    for (const Route& r : routes) {
        const double plain = r.pitch(startingSound());
        ASSERT_GT(plain, 100.0) << r.what;
        for (const bool keepLine : {true, false}) {
            const double up = r.pitch(transposedByScript(keepLine));
            EXPECT_NEAR(up / plain, 2.0, 0.01) << r.what << (keepLine ? "" : ", no Trsp line in the preset");
        }
    }
}
