// An envelope as the VCA source of the voice mixer, through the engine's rows and running flags:
// the note sounds while the envelope runs, and the voice is reported silent once its release
// has ended.
#include <gtest/gtest.h>

#include <algorithm>

#include "synth/envelope/AM_EnvelopeVexa.h"
#include "synth/mixer/AM_VexaVoiceMixer.h"
#include "synth/modules/ModuleRig.h"

namespace {

TEST(VoiceChain, VoiceFallsSilentWhenItsAmplitudeEnvelopeGoesIdle) {
    vexa_test::ModuleRig<AM_EnvelopeVexa> env("ENV1: Env1");
    env.engage();
    env.setDefaults();
    env.set(9, 20.0f);  // Release: 64 ms
    env.setActive(1, true);

    vexa_test::ModuleRig<AM_VexaVoiceMixer> mix("VCA1: VoiceMix");
    mix.engage();
    mix.setDefaults();
    mix.set(5, 1.0f);  // VCA1 = the envelope's source
    mix.info = env.info;  // one engine: the same buses, rows and flags

    AM_ModuleRecord envRecord = env.record(0);
    AM_ModuleRecord mixRecord = mix.record(0, 6);
    auto subBlock = [&] {
        std::fill(env.bus(0), env.bus(0) + 64 * 2, 0.0f);
        std::fill(env.bus(6), env.bus(6) + 64 * 2, 1.0f);
        env.run(envRecord, 0, 4);
        mix.run(mixRecord, 0, 4);
        return env.bus(0)[63];
    };

    env.gate(0, 1);
    mix.gate(0, 1);
    float level = 0;
    for (int block = 0; block < 1200; ++block)  // past the one-second decay
        level = subBlock();
    EXPECT_NEAR(level, 0.25f * 0.8f, 1e-3) << "volume 50 times the sustain level";
    EXPECT_EQ(mixRecord.flags & AM_VexaVoiceMixer::kSilentFlag, 0);

    env.gate(0, 0);
    mix.gate(0, 0);
    int blocks = 0;
    while ((mixRecord.flags & AM_VexaVoiceMixer::kSilentFlag) == 0 && blocks < 1000) {
        const float now = subBlock();
        EXPECT_LE(now, level + 1e-6f);
        level = now;
        ++blocks;
    }
    // 64 ms of release is 48 sub-blocks; the flag follows the envelope's idle stage.
    EXPECT_GE(blocks, 48);
    EXPECT_LE(blocks, 50);
    EXPECT_EQ(env.module->voiceState(0)->stage, AM_EnvelopeStage::kOff);
    EXPECT_EQ(env.flags[1], 0);
}

}  // namespace
