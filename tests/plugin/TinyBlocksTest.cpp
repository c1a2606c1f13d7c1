// Hosts that hand out blocks of a few frames, with every published parameter automated each block:
// the sound is that of the same automation in 64-frame blocks, finite and as loud, in both formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "VST2TestHost.h"
#include "VST3TestHost.h"
#include "instrument/VexaKT.h"
#include "plugin/vst2/AM_VST_base.h"
#include "plugin/vst3/AM_VST3_Processor.h"

using namespace vexa_vst3_test;

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kFrames = 12000;

// Each parameter sways slowly about its value in the default sound, the Output level (the first)
// between three quarters and all of it. A function of the host frame the block starts at, so
// that every block length plays the same automation.
double sweep(int32_t parameter, double start, int64_t frame) {
    const double phase = std::sin(2.0 * M_PI * (2.0 * static_cast<double>(frame) / kRate + 0.37 * parameter));
    if (parameter == 0)
        return start * (0.875 + 0.125 * phase);
    return std::clamp(start + 0.02 * phase, 0.0, 1.0);
}

// The default sound starts its voices at random phases, so that even two instances at the same
// block length differ by two or three decibels in sample peak and in RMS: the level compared is
// the loudest 20 ms window's RMS, within 6 dB, and no sample reaches full scale.
struct Played {
    bool finite = true;
    float peak = 0.0f;
    std::vector<double> squares;  // per frame, both channels
    void add(float l, float r) {
        finite = finite && std::isfinite(l) && std::isfinite(r);
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
        squares.push_back(double(l) * l + double(r) * r);
    }
    double loudestDb() const {
        constexpr size_t kWindow = 960;
        double loudest = 0.0;
        for (size_t at = 0; at + kWindow <= squares.size(); at += kWindow / 2) {
            double sum = 0.0;
            for (size_t i = at; i < at + kWindow; ++i)
                sum += squares[i];
            loudest = std::max(loudest, sum / (2.0 * kWindow));
        }
        return 10.0 * std::log10(loudest + 1e-30);
    }
};

intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == AM_VST2::audioMasterVersion ? 2400 : 0;
}

Played playVst2(int32_t block) {
    auto* effect = new AM_VST_Edit(&quietHost, VexaKTIds::kPlugInId);
    AEffect* e = effect->getAeffect();
    e->dispatcher(e, AM_VST2::kSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    e->dispatcher(e, AM_VST2::kSetBlockSize, 0, block, nullptr, 0.0f);
    e->dispatcher(e, AM_VST2::kMainsChanged, 0, 1, nullptr, 0.0f);
    vst2_test::TestHost::sendMidi(e, {{0x90, 60, 100}, {0x90, 67, 90}});
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block)), silence(static_cast<size_t>(block));
    float* outputs[2] = {left.data(), right.data()};
    float* inputs[4] = {silence.data(), silence.data(), silence.data(), silence.data()};
    std::vector<double> start;
    for (int32_t p = 0; p < e->numParams; ++p)
        start.push_back(e->getParameter(e, p));
    Played run;
    for (int64_t at = 0; at < kFrames; at += block) {
        for (int32_t p = 0; p < e->numParams; ++p)
            e->setParameter(e, p, static_cast<float>(sweep(p, start[static_cast<size_t>(p)], at)));
        e->processReplacing(e, inputs, outputs, block);
        for (size_t i = 0; i < static_cast<size_t>(block); ++i)
            run.add(left[i], right[i]);
    }
    e->dispatcher(e, AM_VST2::kClose, 0, 0, nullptr, 0.0f);
    return run;
}

Played playVst3(int32_t block) {
    TestHostApplication application;
    auto* processor = new AM_VST3_Processor_VeKT;
    EXPECT_EQ(processor->initialize(&application), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, block, kRate};
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    processor->setProcessing(true);
    std::vector<ParamID> ids;
    std::vector<double> start;
    const int32 count = processor->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (processor->getParameterInfo(i, info) == kResultOk && (info.flags & ParameterInfo::kCanAutomate) != 0 &&
            info.id < AM_VST3_Processor::kProxyIdBase)
            ids.push_back(info.id), start.push_back(processor->getParamNormalized(info.id));
    }
    Buffers buffers(block);
    Played run;
    for (int64_t at = 0; at < kFrames; at += block) {
        TestParameterChanges changes;
        for (size_t p = 0; p < ids.size(); ++p)
            changes.set(ids[p], sweep(static_cast<int32_t>(p), start[p], at));
        TestEventList events;
        if (at == 0)
            events.noteOn(0, 60, 100.0f / 127.0f).noteOn(0, 67, 90.0f / 127.0f);
        ProcessData data{};
        data.numSamples = block;
        data.symbolicSampleSize = kSample32;
        data.numOutputs = 1;
        data.outputs = &buffers.output;
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
        EXPECT_EQ(processor->process(data), kResultOk);
        for (size_t i = 0; i < static_cast<size_t>(block); ++i)
            run.add(buffers.left[i], buffers.right[i]);
    }
    processor->setProcessing(false);
    processor->terminate();
    EXPECT_EQ(processor->release(), 0u);
    return run;
}

}  // namespace

TEST(TinyHostBlocks, EveryParameterAutomatedEachBlockSoundsAsInSixtyFourFrameBlocks) {
    struct Format { const char* name; Played (*play)(int32_t); };
    for (const Format& format : {Format{"VST 3", playVst3}, Format{"VST 2.4", playVst2}}) {
        const Played reference = format.play(64);
        ASSERT_TRUE(reference.finite) << format.name;
        ASSERT_GT(reference.peak, 0.01f) << format.name << ": the notes play";
        for (int32_t block : {1, 2, 4, 7, 8, 16, 1024}) {
            const Played run = format.play(block);
            EXPECT_TRUE(run.finite) << format.name << ", blocks of " << block;
            EXPECT_LT(run.peak, 1.0f) << format.name << ", blocks of " << block;
            EXPECT_NEAR(run.loudestDb(), reference.loudestDb(), 6.0)
                << format.name << ", blocks of " << block << ": sample peak " << run.peak << " against " << reference.peak;
        }
    }
}
