// What each voice module before the filter answers to voiceCallUse, held against its calls (see
// VoiceCallUseCheck.h): garbage in the buses a routine does not read changes nothing it makes,
// every bus outside its writes is left as it was, and it draws only from the generators it names,
// over a small table of settings: random waves and not, Turbulence and not, silent calls, notes
// that start and end.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/AM_CpuFeatures.h"
#include "synth/AM_GateEvents.h"
#include "synth/envelope/AM_EnvelopeVexa.h"
#include "synth/lfo/AM_VexaLFO.h"
#include "synth/modules/ModuleRig.h"
#include "synth/modules/VoiceCallUseCheck.h"
#include "synth/noise/AM_VNoise.h"
#include "synth/oscillator/AM_SpectralEffects.h"
#include "synth/oscillator/CurveOsc.h"

namespace {

using vexa_test::checkVoiceCallUse;

// Bits of the answer's draws for the engine's generator words.
constexpr uint32_t word(AM_InstanceRandom::Word w) { return 2u << w; }

// Each case pairs one type with mono or poly and one output pair. The shared check catches a draw
// the answer does not name, and the comparison at the end also catches a generator that is named
// here but never drawn from.
TEST(VoiceCallUse, NoiseCallsUseTheBusesAndGeneratorsTheyName) {
    using namespace AM_Noise;
    using Rig = vexa_test::ModuleRig<AM_VNoise>;
    // The hundreds digit of the key is the poly switch and the rest is the type, so 103 sets kPoly
    // to 1 and kType to 3.
    for (int32_t key : {0, 1, 2, 3, 100, 101, 102, 103}) {
        // The voice takes its input from buses 0/1, so output 0 runs in place and output 2 writes
        // to a separate pair, leaving the input pair outside the writes.
        for (uint8_t output : {uint8_t{0}, uint8_t{2}}) {
            const auto make = [&](AM_ModuleRecord& r) {
                auto rig = std::make_unique<Rig>("Noise1: Noise1");
                rig->engage();
                rig->setDefaults();
                rig->info.voiceKey = 60;
                rig->info.voiceVelocity = 100;
                rig->set(kType, static_cast<float>(key % 100));
                rig->set(kPoly, static_cast<float>(key / 100));
                rig->set(kVol, 90.0f);
                rig->gate(0, AM_GateType::kOn);
                r = rig->record(0);
                // Set after the record is filled, because the assignment above replaces the whole
                // record.
                r.outputChannel = output;
                return rig;
            };
            // A ramp out, quiet calls, then a release at another volume.
            const auto change = [](Rig& rig, int32_t call) {
                // Changes come before both the question and the call. Call 6 runs the sub-block
                // {0, 1} and ramps out, and calls 7 to 11 then run at volume 0.
                if (call == 6)
                    rig.set(kVol, 0.0f);
                // Sound comes back at volume 60 in the same call as the gate-off, so calls 12 to
                // 17 run a released note that still has a level.
                if (call == 12) {
                    rig.set(kVol, 60.0f);
                    rig.gate(0, AM_GateType::kOff);
                }
            };
            const std::string where = "type " + std::to_string(key) + ", output " + std::to_string(output);
            // A fatal failure inside the check ends only that check. The mask then holds the draws
            // seen so far, and the loop goes on to the next case.
            const uint32_t drawn = checkVoiceCallUse<Rig>(make, change, 18, where);
            // Poly type 0 draws from two words and poly types 1 and 3 from one each. Poly type 2
            // and all the mono types must leave the engine's generators untouched.
            const uint32_t named = key == 100   ? word(AM_InstanceRandom::kNoiseWhite1) | word(AM_InstanceRandom::kNoiseWhite2)
                                   : key == 101 ? word(AM_InstanceRandom::kNoisePink)
                                   : key == 103 ? word(AM_InstanceRandom::kNoiseCrackle)
                                                : 0u;
            EXPECT_EQ(drawn, named) << where;
        }
    }
}

// Binds the LFO kind into the type, which leaves a constructor taking just owner and name for the
// rig's module.
template <int32_t kKind>
struct LfoOfKind : AM_VexaLFO {
    LfoOfKind(AM_AudioMan* owner, const char* name) : AM_VexaLFO(owner, name, kKind) {}
};

TEST(VoiceCallUse, LfoCallsUseNoBusAndDrawOnlyOnRandomWaves) {
    using namespace AM_Lfo;
    using Rig = vexa_test::ModuleRig<LfoOfKind<kVoice>>;
    std::vector<AM_ProcessCallback> routines = {&AM_VexaLFO::renderCallback, &AM_VexaLFO::renderCallbackGeneral};
    // The AVX2 routine is called directly, so it may join the list only where the CPU has the
    // instructions; elsewhere the call would fault.
    if (AM_Platform::cpuFeatures().avx2)
        routines.push_back(&AM_VexaLFO::renderCallbackAVX2);
    for (AM_ProcessCallback routine : routines) {
        // Walks the wave values as consecutive integers, so a wave added between kSine and kUser
        // is covered without a change here.
        for (int32_t wave = kSine; wave <= kUser; ++wave) {
            const auto make = [&](AM_ModuleRecord& r) {
                auto rig = std::make_unique<Rig>("LFO1: Lfo1", 1, 1);
                rig->engage();
                rig->setDefaults();
                rig->info.samplePeriodD = 1.0 / 48000.0;
                rig->info.swingTempo = rig->info.tempo;
                rig->info.swingPhase = rig->info.swingShapedPhase = 0.5;
                rig->setActive(1, true);
                rig->set(kWave, static_cast<float>(wave));
                int32_t index = kWave;
                float value = static_cast<float>(wave);
                // The wave is also passed through parameterChanged with the same index and value,
                // so the module's own handling of a change sees it too.
                rig->module->parameterChanged(&index, &value, nullptr);
                rig->set(kSync, -3.0f);
                rig->gate(0, AM_GateType::kOn);
                r = rig->record(0);
                // Replaces the record's routine with the one under test, so every listed routine
                // meets every wave.
                r.callback = routine;
                return rig;
            };
            // The song moves on; a stretch where no modulation uses the LFO; a new note.
            const auto change = [](Rig& rig, int32_t call) {
                // The tick count moves by 4 on every call, even when the call's sub-block is
                // shorter. Each twin has its own info and advances equally.
                rig.info.tickCount += 4;
                // Row 1 is off for calls 20 to 25 and on again from call 26.
                rig.setActive(1, call < 20 || call >= 26);
                if (call == 130)
                    rig.gate(0, AM_GateType::kOn);
            };
            const std::string where = "wave " + std::to_string(wave);
            const uint32_t drawn = checkVoiceCallUse<Rig>(make, change, 400, where);
            // Bit 0 is the two-word sequence, so the two random waves must draw from it and from
            // no generator word. The run has to be long enough for at least one such draw.
            EXPECT_EQ(drawn, wave == kRandHold || wave == kRandGlide ? 1u : 0u) << where;
        }
    }
}

TEST(VoiceCallUse, EnvelopeCallsUseNoBusAndDrawNothing) {
    using Rig = vexa_test::ModuleRig<AM_EnvelopeVexa>;
    std::vector<AM_ProcessCallback> routines = {&AM_EnvelopeVexa::renderCallback};
    if (AM_Platform::cpuFeatures().avx2)
        routines.push_back(&AM_EnvelopeVexa::renderCallbackAVX2);
    // Mode, sustain mode, attack, decay, sustain, release: short stages, so that every stage
    // runs within the calls.
    constexpr float kSettings[][6] = {{2, 0, 6, 8, 70, 7}, {0, 3, 5, 6, 40, 6}, {1, 6, 6, 5, 30, 8}};
    for (AM_ProcessCallback routine : routines) {
        for (const auto& s : kSettings) {
            const auto make = [&](AM_ModuleRecord& r) {
                auto rig = std::make_unique<Rig>("ENV2: Env2", 1, 5);
                rig->engage();
                rig->setDefaults();
                // The six columns go to parameters 0, 2, 4, 5, 6 and 9 in that order; the first
                // row thus puts 70 into parameter 6 and 7 into parameter 9.
                rig->set(0, s[0]);
                rig->set(2, s[1]);
                rig->set(4, s[2]);
                rig->set(5, s[3]);
                rig->set(6, s[4]);
                rig->set(9, s[5]);
                rig->setActive(5, true);
                rig->gate(0, AM_GateType::kOn, 0.7f, 52.0f);
                r = rig->record(0);
                r.callback = routine;
                return rig;
            };
            // A release, a retrigger while it rings, a stretch unused, a release to silence.
            const auto change = [](Rig& rig, int32_t call) {
                // The first release has 15 calls before the retrigger at call 55; the second, at
                // call 110, has the remaining 90 calls to die away.
                if (call == 40 || call == 110)
                    rig.gate(0, AM_GateType::kOff);
                if (call == 55)
                    rig.gate(0, AM_GateType::kOn, 0.3f, 70.0f);
                // Set on every call, so the row is off for calls 70 to 79 and comes back by itself
                // at call 80.
                rig.setActive(5, call < 70 || call >= 80);
            };
            const std::string where = "mode " + std::to_string(static_cast<int>(s[0]));
            EXPECT_EQ(checkVoiceCallUse<Rig>(make, change, 200, where), 0u) << where;
        }
    }
}

TEST(VoiceCallUse, OscillatorCallsUseTheirPairsAndTurbulenceWhileItIsOn) {
    using namespace AM_Osc;
    using Rig = vexa_test::ModuleRig<CurveOsc>;
    struct Setting {
        const char* name;
        void (*apply)(Rig&);
        // Whether the calls must draw from a generator at all under this setting.
        bool draws;
    };
    const Setting settings[] = {
        {"playing", [](Rig& rig) { rig.set(kDtun, 30); }, false},
        {"silent", [](Rig& rig) { rig.set(kVol, 0); }, false},
        {"renderer mode 2", [](Rig& rig) { rig.set(kRend, 2); }, false},
        {"Turbulence",
         [](Rig& rig) {
             rig.set(kFX2Tp, AM_SpectralFx::kTurbulence);
             rig.set(kSFX2, 40);
             rig.set(kPrec, 8.5f);
         },
         true},
    };
    // These routines run on every machine the test is built for; only the AVX2 ones below wait for
    // the CPU check.
    std::vector<AM_ProcessCallback> routines = {CurveOsc::renderPoly1,     CurveOsc::renderPoly1SSE2,
                                                CurveOsc::renderPoly2SSE2, CurveOsc::renderPoly4,
                                                CurveOsc::renderPoly11SSE2, CurveOsc::renderSyncPoly2};
    if (AM_Platform::cpuFeatures().avx2)
        for (AM_ProcessCallback r : {CurveOsc::renderPoly2AVX2, CurveOsc::renderPoly11AVX2, CurveOsc::renderPoly4AVX2Loads})
            routines.push_back(r);
    // The index stands in for the routine's name in failure labels: 0 to 5 are the routines listed
    // above, 6 to 8 the AVX2 ones.
    for (size_t n = 0; n < routines.size(); ++n) {
        for (const Setting& setting : settings) {
            // The record is made on pair 2/3, so output 2 runs in place and output 4 writes to
            // another pair.
            for (uint8_t output : {uint8_t{2}, uint8_t{4}}) {
                const auto make = [&](AM_ModuleRecord& r) {
                    auto rig = std::make_unique<Rig>("OSC1: Oscillator1");
                    rig->engage();
                    rig->setDefaults();
                    // Both effects are cleared before the setting is applied, which leaves
                    // Turbulence as the one setting that turns an effect on. Applying the setting
                    // first would wipe it out again.
                    rig->set(kFX1Tp, 0);
                    rig->set(kFX2Tp, 0);
                    rig->set(kKeySrc, 5);
                    std::fill(rig->row(5), rig->row(5) + 16, 17.0f / 64.0f);
                    setting.apply(*rig);
                    // The new note is marked directly in the voice state instead of through a gate
                    // event, the same way on both twins.
                    rig->module->voiceState(0)->newNote = 1;
                    r = rig->record(0, 2);
                    r.callback = routines[n];
                    r.outputChannel = output;
                    return rig;
                };
                // The key moves, then a new note.
                const auto change = [](Rig& rig, int32_t call) {
                    // The key value climbs by a quarter step per call and wraps every seven: call
                    // 6 gives 18.5 / 64 and call 7 is back at 17 / 64.
                    std::fill(rig.row(5), rig.row(5) + 16, (17.0f + 0.25f * static_cast<float>(call % 7)) / 64.0f);
                    if (call == 20)
                        rig.module->voiceState(0)->newNote = 1;
                };
                const std::string where = "routine " + std::to_string(n) + ", " + setting.name + ", output " +
                                          std::to_string(output);
                const uint32_t drawn = checkVoiceCallUse<Rig>(make, change, 30, where);
                // This holds whether anything was drawn; the next check limits which generators it
                // was. A Turbulence run that draws from just one of its two words passes both.
                EXPECT_EQ(drawn != 0, setting.draws) << where;
                EXPECT_EQ(drawn & ~(word(AM_InstanceRandom::kTurbulenceU) | word(AM_InstanceRandom::kTurbulenceV)), 0u)
                    << where;
            }
        }
    }
}

}  // namespace
