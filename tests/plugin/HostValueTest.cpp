// Parameter values from hosts that are no normalised value (NaN, infinities, far out of range):
// whatever route they take, in either format, the parameter keeps its value and the log says so
// once, however often the host repeats it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VST3TestHost.h"
#include "engine/manager/AM_AudioMan.h"
#include "instrument/VexaKT.h"
#include "plugin/vst2/AM_VST_base.h"
#include "plugin/vst3/AM_VST3_Processor.h"
#include "support/LogCapture.h"

using namespace vexa_vst3_test;

namespace {

// The part of the log line that both formats share; the tests count it, so a change to the
// message's wording must be made here too.
constexpr const char* kRefused = "is not a normalised value, ignored";

// 1e30 still fits in a float, so the VST 2.4 test's cast keeps it finite and distinct from the
// infinities.
const double kBadValues[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1e30, -1e30, 2.0};

// Answers the version query with 2400 and every other host call with 0.
intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == AM_VST2::audioMasterVersion ? 2400 : 0;
}

}  // namespace

// Sends each bad value to three kinds of parameter by two routes, a direct set call and a change
// list inside a block. After each attempt the value read back must still be the one set at the
// start.
TEST(HostValues, VST3RefusesThemThroughSetParamNormalizedAndTheBlocksChanges) {
    TestHostApplication application;
    auto* processor = new AM_VST3_Processor_VeKT;
    ASSERT_EQ(processor->initialize(&application), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ParameterInfo output{};
    ASSERT_EQ(processor->getParameterInfo(0, output), kResultOk);
    Buffers buffers(64);
    // Runs one 64-sample block; a null change list stands for a block without automation.
    auto process = [&](IParameterChanges* changes) {
        ProcessData data{};
        data.numSamples = 64;
        data.symbolicSampleSize = kSample32;
        data.numOutputs = 1;
        data.outputs = &buffers.output;
        data.inputParameterChanges = changes;
        ASSERT_EQ(processor->process(data), kResultOk);
    };

    // A published parameter, a controller proxy and the program, each set to a value of its own.
    struct Target { ParamID id; double value; };
    // The values differ, so a mix-up between targets would show. Neighbouring steps of 1/127 lie
    // about 0.008 apart, well beyond the 1e-3 tolerance used below.
    const Target targets[] = {{output.id, 0.25}, {AM_VST3_Processor::kProxyIdBase + 16 * 7, 20.0 / 127.0},
                              {AM_VST3_Processor::kProgramId, 5.0 / 127.0}};
    for (const Target& t : targets)
        ASSERT_EQ(processor->setParamNormalized(t.id, t.value), kResultOk);
    // The good values go through a block before the log capture starts and the first bad value
    // arrives.
    process(nullptr);

    vexa_test::LogCapture log;
    for (bool inBlock : {false, true}) {
        for (const Target& t : targets)
            for (double bad : kBadValues) {
                if (inBlock) {
                    TestParameterChanges changes;
                    changes.set(t.id, bad);
                    process(&changes);
                } else {
                    EXPECT_NE(processor->setParamNormalized(t.id, bad), kResultOk) << t.id << " " << bad;
                    // A block follows the refused call, so the check below also covers what
                    // processing might still have applied.
                    process(nullptr);
                }
                EXPECT_NEAR(processor->getParamNormalized(t.id), t.value, 1e-3)
                    << "parameter " << t.id << " after " << bad << (inBlock ? " in a block" : " from the host");
            }
        EXPECT_TRUE(std::isfinite(buffers.left[0]));
    }
    // Two routes, three targets and six values make 36 refusals, but one log line for the whole
    // instance.
    EXPECT_EQ(log.occurrences(kRefused), 1) << log.text();
    // A rounding's width past the range is the end of the range.
    ASSERT_EQ(processor->setParamNormalized(output.id, 1.0000001), kResultOk);
    // 1.0000001 is accepted where 2.0 was refused, so the range check leaves a small margin above
    // 1.
    process(nullptr);
    EXPECT_NEAR(processor->getParamNormalized(output.id), 1.0, 1e-6);

    processor->terminate();
    // The count reaches zero only if nothing else still holds the processor.
    EXPECT_EQ(processor->release(), 0u);
}

TEST(HostValues, VST2RefusesThemThroughSetParameter) {
    auto* effect = new AM_VST_Edit(&quietHost, VexaKTIds::kPlugInId);
    AEffect* e = effect->getAeffect();
    // The sample rate is set before the effect is switched on, and both come before the first
    // block.
    e->dispatcher(e, AM_VST2::kSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, AM_VST2::kMainsChanged, 0, 1, nullptr, 0.0f);
    float left[64] = {}, right[64] = {}, silence[4][64] = {};
    float* outputs[2] = {left, right};
    float* inputs[4] = {silence[0], silence[1], silence[2], silence[3]};
    auto block = [&] { e->processReplacing(e, inputs, outputs, 64); };

    e->setParameter(e, 0, 0.25f);
    block();
    vexa_test::LogCapture log;
    for (double bad : kBadValues) {
        e->setParameter(e, 0, static_cast<float>(bad));
        // Each bad value gets a block of its own before the parameter is read back.
        block();
        EXPECT_NEAR(e->getParameter(e, 0), 0.25f, 1e-3f) << bad;
    }
    EXPECT_EQ(log.occurrences(kRefused), 1) << log.text();
    // Close is the last call on the effect; neither pointer is used after it.
    e->dispatcher(e, AM_VST2::kClose, 0, 0, nullptr, 0.0f);
}
