// The envelope's stage machine measured from outside: stage lengths in samples, curve shapes,
// holds, release paths, retriggers and loops, on one voice with plain state.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "platform/AM_CpuFeatures.h"
#include "synth/envelope/AM_EnvelopeCore.h"

namespace {

using namespace AM_EnvelopeStage;
constexpr double kRate = 48000.0;

// One voice with its shared settings and the context render needs. context.runningFlag points at
// this object's own running member, so an Env must stay where it was built: a copy would still
// report to the original's flag. Tests change shared and context directly and then drive the voice
// through the gate and step helpers.
struct Env {
    EnvelopeSharedState shared;
    EnvelopeVoiceState voice;
    AM_EnvelopeContext context;
    int32_t running = 0;

    Env() {
        // Comes first so that it does not overwrite the values set below.
        AM_EnvelopeCore::initShared(shared, 1);
        shared.mode = AM_EnvelopeMode::kVSlope;
        shared.stageValue[kAttack] = 0;
        shared.stageValue[kDecay] = 50;
        shared.stageValue[kSustain] = 80;
        shared.stageValue[kRelease] = 15;
        shared.slope = -60;
        context.sampleRate = kRate;
        context.tempo = 120.0;
        context.runningFlag = &running;
    }
    // Posts the gate and takes it at once, so the new stage is visible before a value is rendered.
    // Note 64 is the neutral key: the key position is (note - 64) / 64, so key amounts add nothing
    // by default.
    void gateOn(float velocity = 1.0f, float note = 64.0f) {
        AM_EnvelopeCore::postGate(voice, 1, velocity, note);
        AM_EnvelopeCore::takePendingGate(voice, shared, context);
    }
    void gateOff() {
        AM_EnvelopeCore::postGate(voice, 0, 0.0f, 0.0f);
        AM_EnvelopeCore::takePendingGate(voice, shared, context);
    }
    float step() {
        // Starts from -1, outside the 0 to 1 output range, so a call that writes nothing shows up.
        float v = -1.0f;
        AM_EnvelopeCore::render(voice, shared, &v, 1, true, context);
        return v;
    }
    // Control values produced while the voice stays in the stage it is in.
    int64_t valuesInStage(int64_t limit = 10'000'000) {
        // The step that ends the stage is counted too, so a stage of 4.8 samples counts 2 values.
        // In a holding stage the loop runs to the limit.
        const int32_t s = voice.stage;
        int64_t n = 0;
        while (voice.stage == s && n < limit) {
            step();
            ++n;
        }
        return n;
    }
    // Steps until the voice enters the stage, without rendering a value if it is already there.
    // The limit ends the loop silently, so where arrival is in question the caller has to check
    // voice.stage afterwards.
    void runUntilStage(int32_t stage, int64_t limit = 10'000'000) {
        for (int64_t n = 0; voice.stage != stage && n < limit; ++n)
            step();
    }
};

// Values of one stage whose length is L samples: one value per 4 samples while the phase is below 1.
int64_t valuesFor(double samples) { return static_cast<int64_t>(std::ceil(samples / 4.0)); }
// The phase is a float sum, so long stages may end a value or two early or late; short ones are exact.
double tolerance(int64_t values) { return values > 1000 ? 1.0 + values * 0.001 : 0.0; }

TEST(EnvelopeCore, StageLengthsFollowTheTimeBase) {
    struct Case {
        int32_t timeBase;
        float attack;
        double tempo;
        double samples;
    };
    // On k8sX and k16sX the setting is cubed: attack 50 on k8sX is 0.5^3 = 0.125 of 8 seconds plus
    // 0.1 ms, 48004.8 samples, thus 12002 values with a tolerance of about 13. The k10s base is
    // linear, 20 giving 2 of 10 seconds, and the note bases take a share of their note length: 25
    // percent of a whole note at 120 bpm, 2 seconds, is 0.5 seconds.
    const Case cases[] = {
        {AM_EnvelopeTimeBase::k8sX, 0, 120, 0.0001 * kRate},  // attack 0 still lasts 0.1 ms
        {AM_EnvelopeTimeBase::k8sX, 50, 120, (8 * 0.125 + 0.0001) * kRate},
        {AM_EnvelopeTimeBase::k16sX, 50, 120, (16 * 0.125 + 0.0001) * kRate},
        {AM_EnvelopeTimeBase::k10s, 20, 120, 2.0 * kRate},
        {AM_EnvelopeTimeBase::kQuarter, 100, 120, 0.5 * kRate},  // one beat at 120 bpm
        {AM_EnvelopeTimeBase::kQuarter, 50, 120, 0.25 * kRate},
        {AM_EnvelopeTimeBase::kWhole, 25, 120, 0.5 * kRate},
        {AM_EnvelopeTimeBase::kFourWholes, 10, 120, 0.8 * kRate},
        {AM_EnvelopeTimeBase::kQuarter, 100, 60, 1.0 * kRate},
        // A host that reports no tempo counts as 120 bpm.
        {AM_EnvelopeTimeBase::kQuarter, 100, 0, 0.5 * kRate},
        {AM_EnvelopeTimeBase::kWhole, 100, -3, 2.0 * kRate},
        {AM_EnvelopeTimeBase::kQuarter, 100, std::nan(""), 0.5 * kRate},
    };
    for (const Case& c : cases) {
        Env env;
        env.shared.timeBase = c.timeBase;
        env.shared.stageValue[kAttack] = c.attack;
        env.context.tempo = c.tempo;
        env.gateOn();
        ASSERT_EQ(env.voice.stage, kAttack);
        const int64_t expected = valuesFor(c.samples);
        const int64_t measured = env.valuesInStage();
        EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(expected), tolerance(expected))
            << "time base " << c.timeBase << " attack " << c.attack << " tempo " << c.tempo;
        EXPECT_EQ(env.voice.stage, kDecay);
    }
}

TEST(EnvelopeCore, AttackCurvesMatchTheirClosedForms) {
    // Builds the reference curve for a slope; both forms run from 0 to 1. For -60, m is -0.558 and
    // t is 0.442^3 = 0.0864, so halfway the curve is at 1 - 0.294 + 0.043 = 0.749, ahead of a
    // straight line; positive slopes lag behind it instead. The factor 0.0093 keeps the size of m
    // at 0.93 for a slope of 100, so t stays above 0.
    auto vslope = [](float slope) {
        const double m = slope * 0.0093;
        return std::function<double(double)>([m](double h) {
            if (m < 0) {
                const double t = std::pow(1 + m, 3);
                return 1 - std::pow(t, h) + t * h;
            }
            const double t = std::pow(1 - m, 3);
            return std::pow(t, 1 - h) - t * (1 - h);
        });
    };
    struct Case {
        int32_t mode;
        float slope;
        std::function<double(double)> shape;
    };
    const Case cases[] = {
        {AM_EnvelopeMode::kQuadric, 0, [](double h) { return 1 - (1 - h) * (1 - h); }},
        {AM_EnvelopeMode::kLinear, 0, [](double h) { return h; }},
        {AM_EnvelopeMode::kVSlope, 0, [](double h) { return h; }},
        {AM_EnvelopeMode::kVSlope, -60, vslope(-60)},
        {AM_EnvelopeMode::kVSlope, -100, vslope(-100)},
        {AM_EnvelopeMode::kVSlope, 35, vslope(35)},
        {AM_EnvelopeMode::kVSlope, 100, vslope(100)},
    };
    for (const Case& c : cases) {
        Env env;
        env.shared.mode = c.mode;
        env.shared.slope = c.slope;
        env.shared.timeBase = AM_EnvelopeTimeBase::k10s;
        env.shared.stageValue[kAttack] = 10;  // one second: 12000 values
        env.gateOn();
        // One value advances the phase by 4 samples out of one second, so value k belongs to phase
        // k * increment and the first value to phase 0.
        const double increment = 4.0 / kRate;
        double worst = 0;
        // 12000 values stop just at the end of the attack, before the decay could mix in; each
        // 250th is compared, 48 points per curve.
        for (int k = 0; k < 12000; ++k) {
            const float out = env.step();
            if (k % 250 == 0)
                worst = std::max(worst, std::fabs(out - c.shape(k * increment)));
        }
        EXPECT_LT(worst, 0.005) << "mode " << c.mode << " slope " << c.slope;
    }
}

TEST(EnvelopeCore, FallRiseZeroHoldsAtTheSustainLevelWhichFollowsTheParameter) {
    Env env;
    env.shared.velocityAmount[kFallRise] = 100;  // amounts of a Fall/Rise of 0 change nothing
    env.shared.keyAmount[kFallRise] = -100;
    // Velocity 1 and note 100 are away from neutral, so an amount that did leak into a Fall/Rise
    // of 0 would have something to act on.
    env.gateOn(1.0f, 100.0f);
    env.runUntilStage(kFallRise);
    // 40000 values are 160000 samples, over 3 seconds at 48 kHz: long enough to tell a hold from a
    // slow fall.
    for (int i = 0; i < 40000; ++i)
        ASSERT_FLOAT_EQ(env.step(), 0.8f) << "value " << i;
    EXPECT_EQ(env.voice.stage, kFallRise);
    // The held level is tied to the parameter, so the change from 80 to 40 must reach the very
    // next value.
    env.shared.stageValue[kSustain] = 40;
    EXPECT_FLOAT_EQ(env.step(), 0.4f);
}

TEST(EnvelopeCore, FallRiseHeadsForFullOrSilenceAndLargerAmountsAreFaster) {
    struct Case {
        float fallRise;
        double samples;
        float heldOutput;
    };
    // The sign picks the goal, 1 or 0, and the size picks the speed: the time setting is 100 minus
    // the size, so 100 leaves just the 0.1 ms minimum and 50 gives 8 * 0.5^3 seconds plus that
    // minimum.
    const Case cases[] = {
        {100, 0.0001 * kRate, 1.0f},
        {-100, 0.0001 * kRate, 0.0f},
        {50, (8 * 0.125 + 0.0001) * kRate, 1.0f},
        {-50, (8 * 0.125 + 0.0001) * kRate, 0.0f},
    };
    for (const Case& c : cases) {
        Env env;
        env.shared.stageValue[kFallRise] = c.fallRise;
        env.gateOn();
        env.runUntilStage(kFallRise);
        const int64_t expected = valuesFor(c.samples);
        EXPECT_NEAR(static_cast<double>(env.valuesInStage()), static_cast<double>(expected), tolerance(expected))
            << c.fallRise;
        ASSERT_EQ(env.voice.stage, kSustain2);
        float out = 0;
        for (int i = 0; i < 1000; ++i)
            out = env.step();
        EXPECT_NEAR(out, c.heldOutput, 1e-6) << c.fallRise;
        EXPECT_EQ(env.voice.stage, kSustain2);
    }
}

TEST(EnvelopeCore, RelModesPassThroughTheirLevelBeforeFallingToSilence) {
    struct Case {
        int32_t mode;
        float sustain, through;
    };
    const Case cases[] = {
        {AM_EnvelopeSustainMode::kRel50, 20, 0.5f},  // from below 50: rises to 50 first
        {AM_EnvelopeSustainMode::kRel25, 10, 0.25f},
        {AM_EnvelopeSustainMode::kRel100, 80, 1.0f},
        {AM_EnvelopeSustainMode::kRel25, 80, 0.25f},  // from above: two falls
        {AM_EnvelopeSustainMode::kRel75, 75, 0.75f},
    };
    for (const Case& c : cases) {
        Env env;
        env.shared.sustainMode = c.mode;
        env.shared.stageValue[kSustain] = c.sustain;
        env.shared.stageValue[kSustain2] = 20;  // time of the first segment
        env.gateOn();
        env.runUntilStage(kFallRise);
        for (int i = 0; i < 5000; ++i)
            ASSERT_FLOAT_EQ(env.step(), c.sustain * 0.01f) << "held in stage " << env.voice.stage;
        // In these modes the end of the gate leads into kSustain2, which serves as the first
        // release segment, and kRelease follows as the second.
        env.gateOff();
        EXPECT_EQ(env.voice.stage, kSustain2);
        std::vector<float> first, second;
        while (env.voice.stage == kSustain2)
            first.push_back(env.step());
        while (env.voice.stage == kRelease)
            second.push_back(env.step());
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        // With sustain 75 and level 75 this is false, and the falling check still passes because
        // is_sorted accepts equal neighbours.
        const bool rises = c.through > c.sustain * 0.01f;
        EXPECT_TRUE(rises ? std::is_sorted(first.begin(), first.end())
                          : std::is_sorted(first.rbegin(), first.rend()))
            << "mode " << c.mode << " from " << c.sustain;
        EXPECT_NEAR(first.back(), c.through, 0.002f) << "mode " << c.mode << " from " << c.sustain;
        // The second segment has to start at the value the first one ended on, so that the join
        // makes no jump.
        EXPECT_NEAR(second.front(), first.back(), 1e-6);
        EXPECT_TRUE(std::is_sorted(second.rbegin(), second.rend()));
        EXPECT_EQ(env.voice.stage, kOff);
        EXPECT_EQ(env.step(), 0.0f);
        EXPECT_EQ(env.running, 0);
    }
}

TEST(EnvelopeCore, Sust2ModeFallsOrRisesToTheSecondSustainLevelAndHolds) {
    // The two levels lie on either side of the sustain of 80: 30 has to be reached by falling and
    // 95 by rising, with the same Fall/Rise of 50. A positive Fall/Rise therefore does not force a
    // rise in this mode.
    for (float sustain2 : {30.0f, 95.0f}) {
        Env env;
        env.shared.sustainMode = AM_EnvelopeSustainMode::kSust2;
        env.shared.stageValue[kFallRise] = 50;
        env.shared.stageValue[kSustain2] = sustain2;
        env.gateOn();
        env.runUntilStage(kFallRise);
        env.runUntilStage(kSustain2);
        for (int i = 0; i < 5000; ++i)
            ASSERT_FLOAT_EQ(env.step(), sustain2 * 0.01f);
        EXPECT_EQ(env.voice.stage, kSustain2);
    }
}

TEST(EnvelopeCore, ReleaseFallsFromTheCurrentLevelAndEndsIdle) {
    Env env;
    env.shared.stageValue[kAttack] = 50;
    env.gateOn();
    // 3000 values are 12000 samples, a quarter of the 48004.8 the attack lasts. With the slope of
    // -60 the level is then about 0.48, well inside the bounds checked below.
    for (int i = 0; i < 3000; ++i)
        env.step();  // part-way up the attack
    const float from = env.voice.lastOutput;
    ASSERT_GT(from, 0.05f);
    ASSERT_LT(from, 0.95f);
    env.gateOff();
    EXPECT_EQ(env.voice.stage, kRelease);
    EXPECT_NEAR(env.step(), from, 0.01f);
    env.runUntilStage(kOff);
    EXPECT_EQ(env.running, 0);
    float block[16];
    // Filled with 7 so that zeros prove the idle envelope writes its block instead of leaving it
    // alone.
    std::fill(std::begin(block), std::end(block), 7.0f);
    AM_EnvelopeCore::render(env.voice, env.shared, block, 16, true, env.context);
    for (float v : block)
        EXPECT_EQ(v, 0.0f);
}

TEST(EnvelopeCore, RetriggerDuringReleaseRestartsFromTheInitLevelWithoutGlide) {
    struct Case {
        int32_t initMode;
        float init;
        float firstOutput;
    };
    // Both cases set the Init value to 30, but kInit starts from it at 0.3, while kNone ignores it
    // and starts at 0.
    for (const Case& c : {Case{AM_EnvelopeInitMode::kInit, 30, 0.3f}, Case{AM_EnvelopeInitMode::kNone, 30, 0.0f}}) {
        Env env;
        env.shared.initMode = c.initMode;
        env.shared.stageValue[kInit] = c.init;
        env.shared.stageValue[kRelease] = 60;
        env.gateOn();
        env.runUntilStage(kFallRise);
        env.gateOff();
        for (int i = 0; i < 200; ++i)
            env.step();
        // The level must still be above both expected starts, or a glide from it could pass for a
        // restart.
        ASSERT_GT(env.voice.lastOutput, 0.5f);
        env.gateOn();
        EXPECT_EQ(env.voice.stage, kAttack);
        EXPECT_NEAR(env.step(), c.firstOutput, 1e-6) << "init mode " << c.initMode;
    }
}

TEST(EnvelopeCore, DelayStaysSilentForItsTimeThenAttacks) {
    Env env;
    env.shared.initMode = AM_EnvelopeInitMode::kDelay;
    // Cubed like the other times on this base: 0.1^3 of 8 seconds plus 0.1 ms is 388.8 samples,
    // which gives 98 values.
    env.shared.stageValue[kInit] = 10;
    env.shared.stageValue[kAttack] = 10;
    env.gateOn();
    ASSERT_EQ(env.voice.stage, kInit);
    int64_t n = 0;
    while (env.voice.stage == kInit) {
        ASSERT_EQ(env.step(), 0.0f);
        ++n;
    }
    EXPECT_EQ(n, valuesFor((8 * 0.001 + 0.0001) * kRate));
    EXPECT_EQ(env.voice.stage, kAttack);
    // The first attack value belongs to phase 0 and is itself 0, so the rise shows only from the
    // second value on.
    env.step();
    EXPECT_GT(env.step(), 0.0f);
}

TEST(EnvelopeCore, LoopModesRepeatTheirSegmentsWhileTheGateIsHeld) {
    struct Case {
        int32_t mode;
        // The stages in the order they are entered. The repeat shows the loop point: kLoopA goes
        // back to the attack, kLoopD to the decay and kLoopS to Fall/Rise.
        std::vector<int32_t> stages;
    };
    const Case cases[] = {
        {AM_EnvelopeSustainMode::kLoopA, {kAttack, kDecay, kFallRise, kSustain2, kAttack, kDecay, kFallRise, kSustain2, kAttack}},
        {AM_EnvelopeSustainMode::kLoopD, {kAttack, kDecay, kFallRise, kSustain2, kDecay, kFallRise, kSustain2, kDecay}},
        {AM_EnvelopeSustainMode::kLoopS, {kAttack, kDecay, kFallRise, kSustain2, kFallRise, kSustain2, kFallRise}},
    };
    for (const Case& c : cases) {
        Env env;
        env.shared.sustainMode = c.mode;
        env.shared.stageValue[kDecay] = 20;
        env.shared.stageValue[kFallRise] = -50;
        env.shared.stageValue[kSustain2] = 20;
        env.gateOn();
        std::vector<int32_t> seen{env.voice.stage};
        // Stops once enough stages were seen; the cap of 200000 values turns a stuck envelope into
        // a failed comparison instead of an endless loop.
        for (int i = 0; i < 200000 && seen.size() < c.stages.size(); ++i) {
            env.step();
            if (env.voice.stage != seen.back())
                seen.push_back(env.voice.stage);
        }
        EXPECT_EQ(seen, c.stages) << "sustain mode " << c.mode;
        env.gateOff();
        env.runUntilStage(kOff);
        EXPECT_EQ(env.voice.stage, kOff) << "a loop ends with the gate";
    }
}

TEST(EnvelopeCore, VelocityAndKeyScaleTheOutputAndTheSustainLevel) {
    struct Case {
        float vel, v2s, k2s, velocity, note, output;
    };
    // A positive overall velocity amount scales the output by 1 - amount * (1 - velocity), a
    // negative one by 1 - size * velocity: at velocity 0.3, 50 gives 0.65 and -100 gives 0.7. The
    // sustain amounts are added to the level instead: 0.8 - 0.5 * 0.6 = 0.5, and for note 96,
    // whose key is (96 - 64) / 64 = 0.5, 0.8 - 0.4 * 0.5 = 0.6. The sum is clamped to 0 to 1.
    const Case cases[] = {
        {0, 0, 0, 0.3f, 64, 0.8f},
        {100, 0, 0, 0.3f, 64, 0.8f * 0.3f},
        {-100, 0, 0, 0.3f, 64, 0.8f * 0.7f},
        {50, 0, 0, 0.3f, 64, 0.8f * 0.65f},
        {0, -50, 0, 0.6f, 64, 0.5f},
        {0, 50, 0, 1.0f, 64, 1.0f},     // clamped to full
        {0, 0, 100, 1.0f, 0, 0.0f},     // key -1: clamped to silence
        {0, 0, -40, 1.0f, 96, 0.6f},    // key 0.5
    };
    for (const Case& c : cases) {
        Env env;
        env.shared.velocity = c.vel;
        env.shared.velocityAmount[kSustain] = c.v2s;
        env.shared.keyAmount[kSustain] = c.k2s;
        env.gateOn(c.velocity, c.note);
        env.runUntilStage(kFallRise);
        EXPECT_NEAR(env.step(), c.output, 1e-5) << c.vel << " " << c.v2s << " " << c.k2s;
    }
}

TEST(EnvelopeCore, InactiveEnvelopeWritesNothingAndHoldsButTakesItsGateEvents) {
    Env env;
    env.shared.stageValue[kAttack] = 10;
    // Only posted, not taken: the inactive render calls below have to take the gate themselves.
    AM_EnvelopeCore::postGate(env.voice, 1, 1.0f, 64.0f);
    float block[16];
    std::fill(std::begin(block), std::end(block), 7.0f);
    for (int i = 0; i < 5; ++i)
        AM_EnvelopeCore::render(env.voice, env.shared, block, 16, false, env.context);
    for (float v : block)
        EXPECT_EQ(v, 7.0f);
    // -1 means no gate is waiting. The gate moved the voice to the attack, but phase 0 shows that
    // five inactive calls did not advance it.
    EXPECT_EQ(env.voice.pendingGate, -1);
    EXPECT_EQ(env.voice.stage, kAttack);
    EXPECT_EQ(env.voice.phase, 0.0f);
    EXPECT_EQ(env.running, 0);
    // Once in use it starts from the beginning of the attack.
    EXPECT_EQ(env.step(), 0.0f);
    EXPECT_EQ(env.running, 1);
}

TEST(EnvelopeCore, ZeroedVoiceRunsASilentReleaseAndGoesIdle) {
    Env env;
    env.voice = EnvelopeVoiceState{};
    // Set by hand so that the cleared flag at the end is render's doing.
    env.running = 1;
    float block[16];
    for (int call = 0; call < 2000 && env.voice.stage != kOff; ++call) {
        AM_EnvelopeCore::render(env.voice, env.shared, block, 16, true, env.context);
        for (float v : block)
            ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(env.voice.stage, kOff);
    EXPECT_EQ(env.running, 0);
}

// Calls of 16 values give the same values, bit for bit, as calls of one value, in every curve
// mode, through holds (a held stage renders its value once and repeats it), releases and retriggers.
TEST(EnvelopeCore, BlockCallsMatchSingleValueCallsThroughHolds) {
    struct Case {
        int mode, sustainMode;
        float fallRise;
        bool holds;
        float stage = 20.0f;  // attack (when short), decay and second-sustain times
    };
    // The last three loop through stages of a few values each, so that stages change several
    // times within one call.
    const Case cases[] = {{AM_EnvelopeMode::kVSlope, AM_EnvelopeSustainMode::kSust2, 0.0f, true},
                          {AM_EnvelopeMode::kVSlope, AM_EnvelopeSustainMode::kSust2, 40.0f, true},
                          {AM_EnvelopeMode::kQuadric, AM_EnvelopeSustainMode::kRel50, 0.0f, true},
                          {AM_EnvelopeMode::kLinear, AM_EnvelopeSustainMode::kLoopD, -30.0f, false},
                          {AM_EnvelopeMode::kLinear, AM_EnvelopeSustainMode::kSust2, 0.0f, true},
                          {AM_EnvelopeMode::kVSlope, AM_EnvelopeSustainMode::kLoopA, -99.0f, false, 3.0f},
                          {AM_EnvelopeMode::kQuadric, AM_EnvelopeSustainMode::kLoopS, 50.0f, false, 4.0f},
                          {AM_EnvelopeMode::kVSlope, AM_EnvelopeSustainMode::kLoopD, 20.0f, false, 7.0f}};
    for (const Case& c : cases) {
        Env blocks, single;
        for (Env* env : {&blocks, &single}) {
            env->shared.mode = c.mode;
            env->shared.sustainMode = c.sustainMode;
            env->shared.stageValue[kFallRise] = c.fallRise;
            env->shared.stageValue[kDecay] = c.stage;
            env->shared.stageValue[kRelease] = 10;
            if (c.stage < 20.0f) {
                env->shared.stageValue[kAttack] = c.stage;
                env->shared.stageValue[kSustain2] = c.stage;
            }
            env->gateOn(0.7f, 60.0f);
        }
        int held = 0;
        for (int call = 0; call < 3000; ++call) {
            // Gate events fall between calls, where both twins stand at the same value. Off at
            // 1500 releases from the hold or loop, on at 2000 retriggers, off at 2500 releases
            // again.
            if (call == 1500 || call == 2500) {
                blocks.gateOff(), single.gateOff();
            } else if (call == 2000) {
                blocks.gateOn(0.3f, 70.0f), single.gateOn(0.3f, 70.0f);
            }
            float block[16];
            AM_EnvelopeCore::render(blocks.voice, blocks.shared, block, 16, true, blocks.context);
            // A zero increment in a stage other than kOff marks a hold, as seen at the end of the
            // call.
            held += blocks.voice.increment == 0.0f && blocks.voice.stage != kOff ? 1 : 0;
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(block[i]), std::bit_cast<uint32_t>(single.step()))
                    << "mode " << c.mode << " sustain mode " << c.sustainMode << " call " << call << " value " << i;
        }
        EXPECT_TRUE(!c.holds || held > 0) << "mode " << c.mode << " sustain mode " << c.sustainMode;
    }
}

using RenderRoutine = void (*)(EnvelopeVoiceState&, const EnvelopeSharedState&, float*, int32_t, bool,
                               const AM_EnvelopeContext&);

// One call of count values on each of two twins, the first through render, the second through
// routine: the same values bit for bit and the same running flag.
::testing::AssertionResult sameCall(Env& first, Env& second, int32_t count, RenderRoutine routine) {
    float a[16], b[16];
    // -1 is neither running nor idle, so a routine that leaves the flag alone where the other sets
    // it is caught.
    first.running = second.running = -1;
    AM_EnvelopeCore::render(first.voice, first.shared, a, count, true, first.context);
    routine(second.voice, second.shared, b, count, true, second.context);
    for (int i = 0; i < count; ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
            return ::testing::AssertionFailure() << "value " << i << " of " << count << ": " << a[i] << " vs " << b[i];
    if (first.running != second.running)
        return ::testing::AssertionFailure() << "running flag " << first.running << " vs " << second.running;
    return ::testing::AssertionSuccess();
}

// A held stage repeats the value it kept while nothing it depends on changes: a twin that
// forgets what it kept before every call gives the same values and state, bit for bit, call by
// call, through changes of every word the held value depends on, gates and stage changes.
TEST(EnvelopeCore, HeldValueKeptBetweenCallsMatchesHeldValueWorkedOutEveryCall) {
    struct Case {
        int mode, sustainMode;
        float fallRise;
    };
    const Case cases[] = {{AM_EnvelopeMode::kVSlope, AM_EnvelopeSustainMode::kNone, 0.0f},
                          {AM_EnvelopeMode::kQuadric, AM_EnvelopeSustainMode::kRel50, 0.0f},
                          {AM_EnvelopeMode::kLinear, AM_EnvelopeSustainMode::kSust2, 90.0f}};
    struct Change {
        int call;
        // Applied to both twins between calls, so that they differ in nothing but heldKept.
        std::function<void(Env&)> apply;
    };
    // The steps to 0.0 and then -0.0 matter because the two compare equal but differ in bits, and
    // the results are compared by bits. The mode moves on by one twice, which takes a case through
    // the three modes.
    const Change changes[] = {
        {300, [](Env& e) { e.shared.stageValue[kSustain] = 40.0f; }},
        {340, [](Env& e) { e.shared.velocityAmount[kSustain] = 30.0f; }},
        {380, [](Env& e) { e.shared.keyAmount[kSustain] = -20.0f; }},
        {420, [](Env& e) { e.shared.velocity = 50.0f; }},
        {460, [](Env& e) { e.shared.velocity = -50.0f; }},
        {500, [](Env& e) { e.shared.mode = (e.shared.mode + 1) % 3; }},
        {540, [](Env& e) { e.shared.mode = (e.shared.mode + 1) % 3; }},
        {580, [](Env& e) { e.shared.stageValue[kSustain] = 0.0f; }},
        {600, [](Env& e) { e.shared.stageValue[kSustain] = -0.0f; }},
        {620, [](Env& e) { e.shared.stageValue[kSustain] = 150.0f; }},  // above the clamp
        {640, [](Env& e) { e.shared.slope = 20.0f; }},                  // read only at stage entry
        {660, [](Env& e) { e.shared.stageValue[kFallRise] = -10.0f; }},
        {700, [](Env& e) { e.gateOff(); }},
        {900, [](Env& e) { e.gateOn(0.4f, 30.0f); }},
        {1300, [](Env& e) { e.shared.stageValue[kSustain] = 60.0f; }},
    };
    for (const Case& c : cases) {
        Env kept, forgetting;
        for (Env* env : {&kept, &forgetting}) {
            env->shared.mode = c.mode;
            env->shared.sustainMode = c.sustainMode;
            env->shared.stageValue[kFallRise] = c.fallRise;
            env->shared.stageValue[kDecay] = 10.0f;
            env->shared.stageValue[kSustain2] = 10.0f;
            env->shared.stageValue[kRelease] = 10.0f;
            env->gateOn(0.7f, 60.0f);
        }
        int heldCalls = 0;
        for (int call = 0; call < 1500; ++call) {
            for (const Change& change : changes)
                if (change.call == call) {
                    change.apply(kept);
                    change.apply(forgetting);
                }
            // The flag has to be cleared before each call, since render may set it again; the twin
            // then has no kept value to use and works it out anew.
            forgetting.voice.heldKept = 0;
            heldCalls += kept.voice.heldKept;
            // Two call lengths, so a value kept by a short call also serves a longer one and the
            // other way round.
            const int32_t count = call % 3 == 0 ? 4 : 16;
            ASSERT_TRUE(sameCall(kept, forgetting, count, &AM_EnvelopeCore::render)) << "mode " << c.mode << " call " << call;
            EnvelopeVoiceState x = kept.voice, y = forgetting.voice;
            // The flag differs on purpose, so it is cleared in the copies, not in the voices. The
            // memcmp then compares the remaining state whole, and a field added to the struct is
            // included without further work.
            x.heldKept = y.heldKept = 0;
            ASSERT_EQ(std::memcmp(&x, &y, sizeof(x)), 0) << "mode " << c.mode << " call " << call;
        }
        // Guards the test itself: with too few held calls the twins would agree without the kept
        // value having been used.
        EXPECT_GT(heldCalls, 500) << "mode " << c.mode;
    }
}

// render (the baseline build) through the AVX2 build of the stage render.
void renderAVX2(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared, float* out, int32_t count, bool active,
                const AM_EnvelopeContext& context) {
    // renderHeld returns true when it has dealt with the call as a hold; otherwise the stage
    // render makes the values.
    if (!AM_EnvelopeCore::renderHeld(voice, shared, out, count, active, context.runningFlag))
        AM_EnvelopeCore::renderStageAVX2(voice, shared, out, count, active, context.runningFlag, context.sampleRate,
                                         context.tempo);
}

// A twin of render, given by routine, gives the same values, running flag and state, bit for bit,
// call by call: every curve mode, slopes of both signs, stages a few values long (so that stage
// ends fall inside groups) and long ones, calls of 1 to 16 values, gates and changes.
void expectSameAsRender(RenderRoutine routine) {
    // A fixed seed makes the draws repeat, so a reported trial can be run again. An extra draw
    // anywhere shifts those after it and changes the later trials.
    std::mt19937 random(11);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const float times[] = {0.0f, 3.0f, 6.0f, 12.0f, 30.0f, 75.0f};
    for (int trial = 0; trial < 120; ++trial) {
        Env groups, single;
        const int mode = trial % 3;
        // Dividing by 3 first pairs each of the 9 sustain modes with each of the 3 curve modes
        // within 27 trials; with trial % 9 a sustain mode would meet one curve mode alone.
        const int sustainMode = (trial / 3) % 9;
        const float slope = trial % 5 == 0 ? 0.0f : uniform(-100.0f, 100.0f);
        const float time = times[(trial / 3) % 6];
        const float fallRise = trial % 4 == 0 ? 0.0f : uniform(-100.0f, 100.0f);
        for (Env* env : {&groups, &single}) {
            env->shared.mode = mode;
            env->shared.sustainMode = sustainMode;
            env->shared.initMode = trial % 7 == 0 ? AM_EnvelopeInitMode::kInit : AM_EnvelopeInitMode::kNone;
            env->shared.slope = slope;
            env->shared.stageValue[kInit] = 30.0f;
            env->shared.stageValue[kAttack] = time;
            env->shared.stageValue[kDecay] = time * 0.7f;
            env->shared.stageValue[kFallRise] = fallRise;
            env->shared.stageValue[kSustain2] = time;
            env->shared.stageValue[kRelease] = time * 0.5f;
            env->shared.velocity = trial % 2 == 0 ? 40.0f : -30.0f;
            env->shared.keyAmount[kSustain] = 25.0f;
        }
        const float velocity = uniform(0.0f, 1.0f), note = uniform(0.0f, 127.0f);
        groups.gateOn(velocity, note), single.gateOn(velocity, note);
        for (int call = 0; call < 600; ++call) {
            if (call == 300)
                groups.gateOff(), single.gateOff();
            else if (call == 450)
                groups.gateOn(0.5f, 40.0f), single.gateOn(0.5f, 40.0f);
            else if (call == 200)
                groups.shared.stageValue[kSustain] = single.shared.stageValue[kSustain] = 35.0f;
            // Changing lengths make groups of four start at shifting places within a stage, and
            // leave remainders of 1 to 3 values.
            const int32_t count = std::uniform_int_distribution<int32_t>(1, 16)(random);
            ASSERT_TRUE(sameCall(groups, single, count, routine)) << "trial " << trial << " call " << call;
            ASSERT_EQ(std::memcmp(&groups.voice, &single.voice, sizeof(EnvelopeVoiceState)), 0)
                << "trial " << trial << " call " << call;
        }
    }
}

// render makes its values four at a time while no value of a group ends the stage; the reference
// makes them one at a time (renderOneByOne).
TEST(EnvelopeCore, ValuesMadeFourAtATimeMatchValuesMadeOneAtATime) {
    expectSameAsRender(&AM_EnvelopeCore::renderOneByOne);
}

// The AVX2 build, run here whichever build the processor would be handed, against the baseline.
TEST(EnvelopeCore, AVX2BuildMatchesBaselineBuild) {
    // Running AVX2 instructions on a processor without them would end the program, so the test is
    // skipped there.
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "this processor has no AVX2";
    expectSameAsRender(&renderAVX2);
}

TEST(EnvelopeCore, OutputStaysFiniteForExtremeSettings) {
    std::mt19937 random(7);
    auto pick = [&](float lo, float hi) {
        // A quarter of the draws land on lo and a quarter on hi, so the ends of the ranges, and
        // their combinations, come up often.
        const int corner = std::uniform_int_distribution<int>(0, 3)(random);
        if (corner == 0)
            return lo;
        if (corner == 1)
            return hi;
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    // At 1e7 bpm a beat lasts 6 microseconds, 0.288 samples at 48 kHz, far less than the 4 samples
    // of one value; at 0.001 bpm it lasts 60000 seconds. The 0 stands for a host that reports no
    // tempo.
    const double tempos[] = {0.0, 1e-3, 20.0, 999.0, 1e7};
    const double rates[] = {8000.0, 48000.0, 768000.0};
    for (int trial = 0; trial < 300; ++trial) {
        Env env;
        env.shared.mode = std::uniform_int_distribution<int>(0, 2)(random);
        env.shared.initMode = std::uniform_int_distribution<int>(0, 2)(random);
        env.shared.sustainMode = std::uniform_int_distribution<int>(0, 8)(random);
        env.shared.timeBase = std::uniform_int_distribution<int>(0, 5)(random);
        for (int s = 0; s < kValueCount; ++s) {
            // Fall/Rise is the one signed stage value; the others run from 0 to 100.
            env.shared.stageValue[s] = s == kFallRise ? pick(-100, 100) : pick(0, 100);
            env.shared.velocityAmount[s] = pick(-100, 100);
            env.shared.keyAmount[s] = pick(-100, 100);
        }
        env.shared.velocity = pick(-100, 100);
        env.shared.slope = pick(-100, 100);
        // 5 and 3 share no factor, so 15 trials meet each pair of tempo and rate, and 300 trials
        // meet it 20 times.
        env.context.tempo = tempos[trial % 5];
        env.context.sampleRate = rates[trial % 3];
        env.gateOn(pick(0, 1), pick(0, 127));
        float block[16];
        for (int call = 0; call < 400; ++call) {
            if (call == 200)
                env.gateOff();
            if (call == 300)
                env.gateOn(pick(0, 1), pick(0, 127));
            AM_EnvelopeCore::render(env.voice, env.shared, block, 16, true, env.context);
            for (float v : block)
                ASSERT_TRUE(std::isfinite(v)) << "trial " << trial << " call " << call << " stage " << env.voice.stage
                                              << " inc " << env.voice.increment << " level " << env.voice.level
                                              << " A " << env.voice.slopeA << " C " << env.voice.slopeC << " E "
                                              << env.voice.slopeE << " mode " << env.shared.mode << " slope "
                                              << env.shared.slope << " tempo " << env.context.tempo << " scratch "
                                              << env.voice.scratch << " sMode " << env.shared.sustainMode;
        }
    }
}

}  // namespace
