// The LFO as a modulation source: measured rates for seconds and tempo divisions, the user wave,
// fade-in, the global LFO's bar restarts, slew and value meter, the random waves' shared
// generator, and that an unused LFO does nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/voices/AM_InstanceRandom.h"
#include "foundation/AM_ObjectHost.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/AM_GateEvents.h"
#include "synth/lfo/AM_VexaLFO.h"
#include "synth/modules/ModuleRig.h"

namespace {

using namespace AM_Lfo;

template <int32_t kKind>
struct LfoOfKind : AM_VexaLFO {
    LfoOfKind(AM_AudioMan* owner, const char* name) : AM_VexaLFO(owner, name, kKind) {}
};
using VoiceLfo = LfoOfKind<kVoice>;
using GlobalLfo = LfoOfKind<kGlobal>;

// Two voice states alike, byte for byte, but for the lane key and the lane form with its voices,
// which only a group call keeps.
bool sameButLaneForm(const VoiceState& a, const VoiceState& b) {
    const auto* const x = reinterpret_cast<const unsigned char*>(&a);
    const auto* const y = reinterpret_cast<const unsigned char*>(&b);
    constexpr size_t kKey = offsetof(VoiceState, laneKey), kAfterKey = kKey + sizeof(VoiceState::laneKey);
    return std::memcmp(x, y, kKey) == 0 &&
           std::memcmp(x + kAfterKey, y + kAfterKey, offsetof(VoiceState, laneVoices) - kAfterKey) == 0;
}

constexpr int kMod = 1;  // the rig numbers the LFO's modulator 1

// A rig with every parameter at its default, the modulator in use and the swing clock off.
template <class Module>
struct LfoRig : vexa_test::ModuleRig<Module> {
    using Base = vexa_test::ModuleRig<Module>;
    explicit LfoRig(int32_t voices = 1, const char* name = "LFO1: Lfo1", int32_t modulator = kMod)
        : Base(name, voices, modulator) {
        this->engage();
        this->setDefaults();
        this->info.samplePeriodD = 1.0 / 48000.0;
        this->info.swingTempo = this->info.tempo;
        this->info.swingPhase = this->info.swingShapedPhase = 0.5;
        this->setActive(modulator, true);
    }
    // One 4-tick sub-block for a voice; returns its 16 values.
    std::vector<float> block(int32_t voice = 0) {
        AM_ModuleRecord r = this->record(voice);
        this->run(r, 0, 4);
        this->info.tickCount += 4;
        return std::vector<float>(this->row(kMod), this->row(kMod) + 16);
    }
    std::vector<float> blocks(int count, int32_t voice = 0) {
        std::vector<float> all;
        for (int i = 0; i < count; ++i) {
            std::vector<float> b = block(voice);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
    void setWave(int32_t wave) {
        this->set(kWave, static_cast<float>(wave));
        int32_t index = kWave;
        float value = static_cast<float>(wave);
        this->module->parameterChanged(&index, &value, nullptr);
    }
    void setSteps(std::initializer_list<float> steps) {
        float* cells = static_cast<float*>(this->module->getParameterPointer(kStps));
        std::fill(cells, cells + kStepCount, 0.0f);
        std::copy(steps.begin(), steps.end(), cells);
        int32_t index = kStps;
        this->module->parameterChanged(&index, nullptr, nullptr);
    }
};

// Indices (in values of four frames) where a rising saw wraps.
std::vector<int> wraps(const std::vector<float>& v) {
    std::vector<int> at;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] < v[i - 1] - 0.5f)
            at.push_back(static_cast<int>(i));
    return at;
}

TEST(VexaLfo, DescribesEachKind) {
    struct Case {
        int32_t kind, parameters, restartNames;
        float trigMin, trigMax;
        uint32_t sourceFlags;
    };
    for (const Case& c : {Case{kGlobal, 13, 33, 0, 32, 0xa0003u}, Case{kVoice, 18, 2, 0, 1, 0x8a0003u},
                          Case{kThird, 18, 34, -1, 32, 0xa0003u}}) {
        vexa_test::ModuleRig<VoiceLfo> owner("unused");
        AM_VexaLFO lfo(&owner, "LFO1: Lfo1", c.kind);
        EXPECT_EQ(lfo.getNumParameters(false), c.parameters) << c.kind;
        EXPECT_EQ(lfo.getParameterInfo(c.parameters), nullptr);
        EXPECT_EQ(lfo.getParameterInfo(kTrig)->minValue, c.trigMin);
        EXPECT_EQ(lfo.getParameterInfo(kTrig)->maxValue, c.trigMax);
        EXPECT_EQ(lfo.getValueStrings(kTrig, nullptr), c.restartNames);
        const AM_ValueName* names = nullptr;
        EXPECT_EQ(lfo.getValueStrings(kSync, &names), 27);
        EXPECT_STREQ(names[0], "0.1s");
        EXPECT_STREQ(names[26], "8/1");
        EXPECT_EQ(lfo.getValueStrings(kWave, &names), 9);
        EXPECT_STREQ(names[8], "user");
        EXPECT_EQ(lfo.getValueStrings(kRate, &names), 0);
        EXPECT_EQ(lfo.getParameterInfo(kPhse)->flags, c.kind == kGlobal ? 0xfu : 0xbu);
        ModSourceName source;
        lfo.getModSourceName(0, &source);
        EXPECT_STREQ(source.name, "Lfo1");
        EXPECT_EQ(source.flags, c.sourceFlags) << c.kind;
        EXPECT_EQ(source.count, 1);
    }
    EXPECT_EQ(syncRate(-3), 10.0);
    EXPECT_EQ(syncRate(-1), 0.10000000149011612);
}

TEST(VexaLfo, RatesFollowTempoOnlyForDivisions) {
    struct Case {
        int32_t sync;
        double tempo;
        float rate;
        double hertz;
    };
    const Case cases[] = {
        {4, 120.0, 100.0f, 2.0},   // "1/4" at 120 bpm
        {4, 90.0, 100.0f, 1.5},
        {13, 120.0, 100.0f, 6.0},  // "1/8 trip"
        {-2, 120.0, 100.0f, 1.0},  // "1s"
        {-2, 60.0, 100.0f, 1.0},
        {-2, 180.0, 100.0f, 1.0},
        {-3, 120.0, 100.0f, 10.0}, // "0.1s"
        {-2, 120.0, 200.0f, 8.0},  // Rate 200: eight times
        {-2, 120.0, 50.0f, 0.125}, // (0.5)^3
    };
    for (const Case& c : cases) {
        LfoRig<VoiceLfo> rig;
        rig.setWave(kSawUp);
        rig.set(kSync, static_cast<float>(c.sync));
        rig.set(kRate, c.rate);
        rig.set(kSlew, 0);
        rig.info.tempo = rig.info.swingTempo = c.tempo;
        const int calls = static_cast<int>(48000.0 * 2.5 / c.hertz / 64.0);
        const std::vector<int> at = wraps(rig.blocks(calls));
        ASSERT_GE(at.size(), 2u) << "sync " << c.sync << " tempo " << c.tempo;
        const double period = (at.back() - at.front()) / static_cast<double>(at.size() - 1) * 4.0 / 48000.0;
        EXPECT_NEAR(1.0 / period, c.hertz, c.hertz * 0.002) << "sync " << c.sync << " tempo " << c.tempo;
    }
}

TEST(VexaLfo, RateZeroFreezesThePhase) {
    LfoRig<VoiceLfo> rig;
    rig.setWave(kTriangle);
    rig.set(kRate, 0.0f);
    rig.set(kPhse, 30.0f);
    rig.set(kSlew, 0);
    const std::vector<float> v = rig.blocks(50);
    for (float x : v)
        EXPECT_FLOAT_EQ(x, 1.0f - 4.0f * std::fabs(0.3f - 0.5f));
}

TEST(VexaLfo, UserStepsAndLines) {
    LfoRig<VoiceLfo> rig;
    rig.setWave(kUser);
    EXPECT_EQ(rig.module->stepEditFlag(), 1.0f);
    rig.set(kTrig, 1);  // gate
    rig.set(kNstp, 2);
    rig.set(kSync, -3);  // 10 Hz: 1200 values per step
    rig.set(kSlew, 0);
    rig.setSteps({0.5f, -0.25f, 0.9f});
    rig.gate(0, AM_GateType::kOn);

    const std::vector<float> steps = rig.blocks(280);  // 0.37 s: three wraps
    EXPECT_FLOAT_EQ(steps.front(), 0.5f);
    for (float x : steps)
        EXPECT_TRUE(x == 0.5f || x == -0.25f) << x;  // the third step never plays with two steps
    int changes = 0;
    for (size_t i = 1; i < steps.size(); ++i)
        changes += steps[i] != steps[i - 1];
    EXPECT_EQ(changes, 3);  // 0.5 -> -0.25 -> 0.5 -> -0.25

    rig.set(kUWv, 1);  // lines: from the previous step to the current one
    rig.gate(0, AM_GateType::kOn);
    const std::vector<float> lines = rig.blocks(100);
    EXPECT_NEAR(lines.front(), -0.25f, 0.01f);  // starts at step Nstp - 1
    EXPECT_NEAR(lines[600], (-0.25f + 0.5f) * 0.5f, 0.01f);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_LT(std::fabs(lines[i] - lines[i - 1]), 0.01f);  // a line, no jumps
}

TEST(VexaLfo, StepsAreLimitedAndCommandNineClearsThem) {
    LfoRig<VoiceLfo> rig;
    rig.setSteps({3.0f, -7.0f, NAN, 0.25f});
    const float* steps = static_cast<const float*>(rig.module->getParameterPointer(kStps));
    EXPECT_EQ(steps[0], 1.0f);
    EXPECT_EQ(steps[1], -1.0f);
    EXPECT_EQ(steps[2], 0.0f);
    EXPECT_EQ(steps[3], 0.25f);
    EXPECT_FALSE(rig.module->executeCommand("8"));
    EXPECT_FALSE(rig.module->executeCommand("9x"));
    EXPECT_TRUE(rig.module->executeCommand("9"));
    for (int i = 0; i < kStepCount; ++i)
        EXPECT_EQ(steps[i], 0.0f);
    rig.setWave(kSine);
    EXPECT_EQ(rig.module->stepEditFlag(), 0.0f);
}

TEST(VexaLfo, UserWaveBeforeAnyGatePlaysThePreparedRandomValue) {
    LfoRig<VoiceLfo> rig;  // prepare draws value A then value B from the engine's fresh sequence
    AM_InstanceRandom fresh;
    const float a = fresh.nextBipolar();
    rig.setWave(kUser);
    rig.set(kSlew, 0);
    rig.set(kRate, 1.0f);
    EXPECT_FLOAT_EQ(rig.block()[0], a);
}

TEST(VexaLfo, FadeInAfterTheGate) {
    struct Case {
        float delay;
        double seconds, level;
    };
    // Full level after 16 (Dly / 100)^3 seconds: 2 s at 50.
    for (const Case& c : {Case{0.0f, 64.0 / 48000.0, 1.0}, Case{50.0f, 1.0, 0.5}, Case{50.0f, 2.1, 1.0}}) {
        LfoRig<VoiceLfo> rig;
        rig.setWave(kSquareHiLo);
        rig.set(kRate, 0.0f);
        rig.set(kSlew, 0);
        rig.set(kDly, c.delay);
        rig.gate(0, AM_GateType::kOn);
        const int calls = static_cast<int>(std::lround(c.seconds * 48000.0 / 64.0));
        const std::vector<float> v = rig.blocks(calls);
        EXPECT_NEAR(v.back(), c.level, 0.01) << "delay " << c.delay << " after " << c.seconds << " s";
    }
}

struct RestartListener : AM_Object {
    RestartListener() : AM_Object(AM_Kind::kAudioObject) {}
    void receiveMessage(AM_Object*, int32_t message, int32_t argument, void*) override {
        if (message == kRestartMessage)
            arguments.push_back(argument);
    }
    std::vector<int32_t> arguments;
};

TEST(VexaLfo, GlobalLfoRestartsEveryTrigBarsAfterTheFirstBarStart) {
    struct Case {
        int32_t trig;
        std::vector<int> restarts;  // calls at which the phase went back to 0
    };
    for (const Case& c : {Case{1, {200, 300, 400, 500}}, Case{2, {300, 500}}, Case{0, {}}}) {
        LfoRig<GlobalLfo> rig(1, "LFOG: LfoG1");
        AM_ObjectHost host(4);
        RestartListener listener;
        rig.module->setHost(&host);
        listener.setHost(&host);
        rig.setWave(kSawUp);
        rig.set(kSync, -2);  // 1 Hz: no natural wrap within 550 calls
        rig.set(kSlew, 0);
        rig.set(kTrig, static_cast<float>(c.trig));
        std::vector<int> restarts;
        float previous = -2.0f;
        for (int call = 0; call < 550; ++call) {
            rig.info.barEndsInBlock = call > 0 && call % 100 == 0;  // a bar starts every 100 calls
            const std::vector<float> v = rig.block();
            if (v[0] < previous)
                restarts.push_back(call);
            previous = v.back();
        }
        EXPECT_EQ(restarts, c.restarts) << "Trig " << c.trig;
        EXPECT_EQ(listener.arguments, std::vector<int32_t>(c.restarts.size(), -1)) << "Trig " << c.trig;
        rig.module->setHost(nullptr);
        listener.setHost(nullptr);
    }
}

TEST(VexaLfo, APhaseRunningBackwardsIsNoRestart) {
    // A negative effective rate: the phase falls on every call, but nothing restarts it.
    for (const int32_t kind : {0, 1}) {
        AM_ObjectHost host(4);
        RestartListener listener;
        listener.setHost(&host);
        std::vector<float> v;
        if (kind == 0) {
            LfoRig<GlobalLfo> rig(1, "LFOG: LfoG1");
            rig.module->setHost(&host);
            rig.setWave(kSawUp);
            rig.set(kRate, -40.0f);
            v = rig.blocks(300);
            rig.module->setHost(nullptr);
        } else {
            LfoRig<VoiceLfo> rig;
            rig.module->setHost(&host);
            rig.setWave(kSawUp);
            rig.set(kRate, -40.0f);
            rig.gate(0, AM_GateType::kOn);
            v = rig.blocks(300);
            rig.module->setHost(nullptr);
        }
        EXPECT_NE(v.front(), v.back()) << "the LFO moves";
        EXPECT_TRUE(listener.arguments.empty()) << "kind " << kind << ": " << listener.arguments.size() << " reports";
        listener.setHost(nullptr);
    }
}

TEST(VexaLfo, SlewSmoothsStepsAndTheMeterShowsTheSlewedValue) {
    // A square flipping at 10 Hz: the rise time of each slew setting, and the meter.
    struct Case {
        int32_t slew;
        int minValues, maxValues;  // values of four frames until the output first reaches -0.9
    };
    for (const Case& c : {Case{0, 0, 1}, Case{1, 2, 20}, Case{2, 20, 400}}) {
        LfoRig<VoiceLfo> rig;
        rig.setWave(kSquareHiLo);
        rig.set(kTrig, 1);
        rig.set(kSync, -3);
        rig.set(kSlew, static_cast<float>(c.slew));
        rig.gate(0, AM_GateType::kOn);
        const std::vector<float> v = rig.blocks(200);
        const int flip = 600;  // φ passes 0.5 at value 600 of 1200 per cycle
        int reached = -1;
        for (int i = flip - 1; i < static_cast<int>(v.size()); ++i)
            if (v[static_cast<size_t>(i)] <= -0.9f) {
                reached = i - flip;
                break;
            }
        EXPECT_GE(reached, c.minValues) << "slew " << c.slew;
        EXPECT_LE(reached, c.maxValues) << "slew " << c.slew;
        if (c.slew != 0)
            EXPECT_NEAR(rig.module->valueMeter(), v.back(), 1e-6f);
        else
            EXPECT_EQ(rig.module->valueMeter(), 1.0f);  // the first value after the restart
    }
}

TEST(VexaLfo, RandomWavesDrawFromTheEnginesSequence) {
    LfoRig<VoiceLfo> rig;
    rig.setWave(kRandHold);
    rig.set(kSync, -3);  // 10 Hz: a new value every half cycle, 600 values
    rig.set(kSlew, 0);
    rig.set(kTrig, 1);
    rig.gate(0, AM_GateType::kOn);  // draws 3 and 4
    std::vector<float> v = rig.blocks(150);  // 0.2 s: four half cycles
    AM_InstanceRandom fresh;
    std::vector<float> expected;
    for (int i = 0; i < 8; ++i)
        expected.push_back(fresh.nextBipolar());
    std::vector<float> held = {v[0]};
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] != v[i - 1])
            held.push_back(v[i]);
    ASSERT_GE(held.size(), 4u);
    EXPECT_FLOAT_EQ(held[0], expected[2]);
    EXPECT_FLOAT_EQ(held[1], expected[4]);
    EXPECT_FLOAT_EQ(held[2], expected[5]);

    rig.setWave(kRandGlide);
    rig.gate(0, AM_GateType::kOn);
    v = rig.blocks(300);
    for (size_t i = 1; i < v.size(); ++i)
        ASSERT_LT(std::fabs(v[i] - v[i - 1]), 2.0f / 600.0f * 2.0f + 1e-5f) << i;  // a glide never jumps
}

TEST(VexaLfo, SwingDelaysTheTempoSyncedPhaseByTheSwungClocksLag) {
    // "1/4" against a swing division of "1/4": one LFO cycle per swing step at Rate 100, so a
    // swung clock lagging by 0.2 of a step moves the phase back by 2 * 0.2 = 0.4 of a cycle.
    struct Case {
        double phase, shaped, shift;
    };
    for (const Case& c : {Case{0.6, 0.4, 0.4}, Case{0.5, 0.5, 0.0}, Case{0.3, 0.45, -0.3}}) {
        LfoRig<VoiceLfo> plain, swung;
        for (LfoRig<VoiceLfo>* rig : {&plain, &swung}) {
            rig->setWave(kSawUp);
            rig->set(kSlew, 0);
            rig->set(kPhse, 50.0f);
            rig->blocks(10);
        }
        swung.info.swingAmount = 50.0f;
        swung.info.swingDivision = 4;
        swung.info.swingPhase = c.phase;
        swung.info.swingShapedPhase = c.shaped;
        const float a = plain.block()[0], b = swung.block()[0];
        double shift = (a - b) / 2.0;  // saw up: value = 2 φ - 1
        shift -= std::round(shift - c.shift);
        EXPECT_NEAR(shift, c.shift, 1e-4) << c.phase << " " << c.shaped;
    }
}

TEST(VexaLfo, AnUnusedLfoWritesNothing) {
    LfoRig<VoiceLfo> rig;
    rig.setActive(kMod, false);
    rig.setActive(2, true);  // another modulator in use
    const AM_Lfo::VoiceState before = *rig.module->voiceState(0);
    std::fill(rig.row(kMod), rig.row(kMod) + 16, AM_HostInfo::kUnwrittenRow);
    for (float x : rig.blocks(10))
        EXPECT_EQ(x, AM_HostInfo::kUnwrittenRow);
    EXPECT_EQ(std::memcmp(&before, rig.module->voiceState(0), sizeof(before)), 0);
    // Its calls say that they change nothing (the first call did the slew set-up), until a
    // modulation uses it; not for the general routine, which hands out no group routine.
    const AM_ModuleRecord r = rig.record(0);
    auto idle = [&](AM_ProcessCallback routine, const AM_HostInfo* h) {
        AM_VoiceCallUse use;
        use.idle = !h;
        EXPECT_TRUE(rig.module->voiceCallUse(routine, r, h, use));
        return use.idle;
    };
    for (AM_ProcessCallback routine : {&AM_VexaLFO::renderCallback, &AM_VexaLFO::renderCallbackAVX2}) {
        EXPECT_TRUE(idle(routine, &rig.info));
        EXPECT_FALSE(idle(routine, nullptr));
    }
    EXPECT_FALSE(idle(&AM_VexaLFO::renderCallbackGeneral, &rig.info));
    rig.setActive(kMod, true);
    EXPECT_FALSE(idle(r.callback, &rig.info));
}

// A call of ticks t0 .. t0 + n - 1 writes exactly those values of its row: the values a twin
// writes at the row's start with a call of the same n ticks, bit for bit.
TEST(VexaLfo, ACallWritesItsOwnTicksOfTheRow) {
    struct Case {
        int32_t t0, n;
    };
    for (const Case& c : {Case{1, 1}, Case{1, 3}, Case{2, 2}, Case{3, 1}, Case{2, 1}}) {
        LfoRig<VoiceLfo> atStart, atTicks;
        AM_ModuleRecord a = atStart.record(0), b = atTicks.record(0);
        for (int call = 0; call < 50; ++call) {
            std::fill(atTicks.row(kMod), atTicks.row(kMod) + 16, AM_HostInfo::kUnwrittenRow);
            atStart.run(a, 0, c.n);
            atTicks.run(b, c.t0, c.n);
            for (int k = 0; k < 16; ++k) {
                const float x = atTicks.row(kMod)[k];
                if (k < 4 * c.t0 || k >= 4 * (c.t0 + c.n))
                    ASSERT_EQ(x, AM_HostInfo::kUnwrittenRow) << c.t0 << " " << c.n << " value " << k;
                else
                    ASSERT_EQ(std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(atStart.row(kMod)[k - 4 * c.t0]))
                        << c.t0 << " " << c.n << " call " << call << " value " << k;
            }
            atStart.info.tickCount += 4;
            atTicks.info.tickCount += 4;
        }
    }
}

TEST(VexaLfo, VoicesRunOnTheirOwnStateAndAFreeLfoKeepsItsPhase) {
    LfoRig<VoiceLfo> rig(2);
    rig.setWave(kSawUp);
    rig.set(kSlew, 0);
    rig.set(kTrig, 0);  // free
    rig.blocks(100, 0);
    const double phaseOfVoice0 = rig.module->voiceState(0)->accumulator;
    EXPECT_EQ(rig.module->voiceState(1)->accumulator, 0.0);
    rig.gate(0, AM_GateType::kOn);
    EXPECT_EQ(rig.module->voiceState(0)->accumulator, phaseOfVoice0);
    rig.set(kTrig, 1);
    rig.gate(0, AM_GateType::kOn);
    EXPECT_EQ(rig.module->voiceState(0)->accumulator, 0.0);
}

TEST(VexaLfo, ExtremeSettingsGiveFiniteBoundedValues) {
    struct Case {
        int32_t sync;
        float rate, fmDepth, fmValue, delay;
        double tempo;
        float swing;
    };
    const Case cases[] = {
        {-3, 200.0f, 100.0f, 1.0f, 0.0f, 120.0, 0.0f},      // 10 Hz x 27
        {0, 200.0f, 100.0f, 1.0f, 100.0f, 999.0, 0.0f},     // 1/64 at 999 bpm, rate x 27
        {-2, 0.0f, -100.0f, 1.0f, 100.0f, 120.0, 0.0f},     // negative rate
        {23, 100.0f, -100.0f, -5.0f, 0.0f, 0.0, 0.0f},      // tempo 0, an unwritten source row
        {4, 100.0f, 0.0f, 0.0f, 0.0f, 120.0, 100.0f},       // full swing
    };
    for (const Case& c : cases)
        for (int32_t wave = 0; wave <= kUser; ++wave)
            for (int32_t slew = 0; slew <= 2; ++slew) {
                LfoRig<VoiceLfo> rig;
                rig.setWave(wave);
                rig.set(kSync, static_cast<float>(c.sync));
                rig.set(kRate, c.rate);
                rig.set(kFMS1, 3);
                rig.set(kFMD1, c.fmDepth);
                rig.set(kDMS1, 3);
                rig.set(kDMD1, 100.0f);
                rig.set(kDly, c.delay);
                rig.set(kSlew, static_cast<float>(slew));
                rig.setSteps({1.0f, -1.0f, 1.0f});
                std::fill(rig.row(3), rig.row(3) + 16, c.fmValue);
                rig.info.tempo = c.tempo;
                rig.info.swingAmount = c.swing;
                rig.info.swingTempo = c.tempo * 0.7;
                rig.info.swingPhase = 0.9;
                rig.info.swingShapedPhase = 0.2;
                rig.gate(0, AM_GateType::kOn);
                for (float x : rig.blocks(400)) {
                    ASSERT_TRUE(std::isfinite(x)) << "wave " << wave << " sync " << c.sync;
                    // The slews may overshoot a step a little; nothing runs away.
                    ASSERT_LE(std::fabs(x), 6.0f * 1.5f) << "wave " << wave << " sync " << c.sync << " slew " << slew;
                }
            }
}

// Two twin voice LFOs, run call by call through changes of every rate input (rate, sync, tempo,
// swing, frequency modulation, sample period) and a gate: the same values, voice state and
// displays, bit for bit. The first is rendered by the baseline build, the second by secondRender;
// forget makes the second forget its kept rate steps before every call.
struct Twins {
    std::vector<int32_t> waves;
    std::vector<int32_t> slews;
    AM_ProcessCallback secondRender;
    bool forget;
};

void expectTwinsMatch(const Twins& twins) {
    struct Change {
        int call;
        std::function<void(LfoRig<VoiceLfo>&)> apply;
    };
    const Change changes[] = {
        {40, [](LfoRig<VoiceLfo>& r) { r.set(kRate, 150.0f); }},
        {60, [](LfoRig<VoiceLfo>& r) { r.set(kRate, -0.0f); }},
        {70, [](LfoRig<VoiceLfo>& r) { r.set(kRate, 0.0f); }},
        {80, [](LfoRig<VoiceLfo>& r) { r.set(kRate, 100.0f); }},
        {90, [](LfoRig<VoiceLfo>& r) { r.set(kSync, -2); }},
        {110, [](LfoRig<VoiceLfo>& r) { r.set(kSync, 13); }},
        {130, [](LfoRig<VoiceLfo>& r) { r.info.tempo = 90.0; }},
        {155, [](LfoRig<VoiceLfo>& r) {
             r.info.swingAmount = 50.0f;
             r.info.swingTempo = 100.0;
             r.info.swingDivision = 4;
             r.info.swingPhase = 0.6;
             r.info.swingShapedPhase = 0.4;
         }},
        {170, [](LfoRig<VoiceLfo>& r) { r.info.swingTempo = 80.0; }},
        {190, [](LfoRig<VoiceLfo>& r) { r.info.swingAmount = 0.0f; }},
        {210, [](LfoRig<VoiceLfo>& r) { r.set(kFMS1, 3), r.set(kFMD1, 50.0f); }},
        {255, [](LfoRig<VoiceLfo>& r) { r.set(kFMD1, -30.0f); }},
        {270, [](LfoRig<VoiceLfo>& r) { r.set(kFMS1, 0); }},
        {290, [](LfoRig<VoiceLfo>& r) { r.info.samplePeriodD = 1.0 / 44100.0; }},
        {310, [](LfoRig<VoiceLfo>& r) { r.info.samplePeriodD = 0.0, r.info.sampleRateD = 96000.0; }},
        {330, [](LfoRig<VoiceLfo>& r) { r.info.tempo = NAN; }},
        {355, [](LfoRig<VoiceLfo>& r) { r.info.tempo = 120.0; }},
        {370, [](LfoRig<VoiceLfo>& r) { r.gate(0, AM_GateType::kOn); }},
    };
    for (size_t k = 0; k < twins.waves.size() * twins.slews.size(); ++k) {
        const int32_t wave = twins.waves[k / twins.slews.size()], slew = twins.slews[k % twins.slews.size()];
        LfoRig<VoiceLfo> kept, forgetting;
        for (LfoRig<VoiceLfo>* rig : {&kept, &forgetting}) {
            rig->setWave(wave);
            rig->set(kSlew, static_cast<float>(slew));
            rig->set(kTrig, 1);
            rig->set(kDly, 10.0f);
            rig->setSteps({0.5f, -0.25f, 0.9f});
            rig->gate(0, AM_GateType::kOn);
        }
        for (int call = 0; call < 400; ++call) {
            for (const Change& change : changes)
                if (change.call == call) {
                    change.apply(kept);
                    change.apply(forgetting);
                }
            const int32_t n = 1 + call / 25 % 4, t0 = call % 2 == 0 ? 0 : 4 - n;  // 25 calls of each length
            const float fm = std::sin(0.1f * static_cast<float>(call));  // a moving source
            for (LfoRig<VoiceLfo>* rig : {&kept, &forgetting}) {
                std::fill(rig->row(3), rig->row(3) + 16, fm);
                std::fill(rig->row(kMod), rig->row(kMod) + 16, AM_HostInfo::kUnwrittenRow);
            }
            if (twins.forget)
                forgetting.module->voiceState(0)->ratesKept = 0;
            AM_ModuleRecord a = kept.record(0), b = forgetting.record(0);
            a.callback = &AM_VexaLFO::renderCallback;
            b.callback = twins.secondRender;
            kept.run(a, t0, n);
            forgetting.run(b, t0, n);
            kept.info.tickCount += static_cast<uint64_t>(n);
            forgetting.info.tickCount += static_cast<uint64_t>(n);
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(kept.row(kMod)[i]), std::bit_cast<uint32_t>(forgetting.row(kMod)[i]))
                    << "wave " << wave << " slew " << slew << " call " << call << " value " << i;
            ASSERT_EQ(std::memcmp(kept.module->voiceState(0), forgetting.module->voiceState(0),
                                  offsetof(AM_Lfo::VoiceState, ratesKept)),
                      0)
                << "wave " << wave << " slew " << slew << " call " << call;
            ASSERT_EQ(std::bit_cast<uint32_t>(kept.module->valueMeter()),
                      std::bit_cast<uint32_t>(forgetting.module->valueMeter()));
            ASSERT_EQ(std::bit_cast<uint32_t>(kept.module->runningValue()),
                      std::bit_cast<uint32_t>(forgetting.module->runningValue()));
        }
        EXPECT_EQ(kept.module->voiceState(0)->ratesKept, 1);
    }
}

// The phase steps a voice keeps between calls: a twin that forgets them before every call gives
// the same values, state and displays, bit for bit, call by call, over changes of every input
// the steps come from (at calls of one to four ticks).
TEST(VexaLfo, RateStepsKeptBetweenCallsMatchStepsMadeEveryCall) {
    expectTwinsMatch({{kSine, kSawUp, kRandGlide, kUser}, {1}, &AM_VexaLFO::renderCallback, true});
}

// The AVX2 build, run here whichever build the processor would be handed, against the baseline
// build: every wave, each slew setting.
TEST(VexaLfo, AVX2BuildMatchesBaselineBuild) {
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "this processor has no AVX2";
    std::vector<int32_t> waves;
    for (int32_t wave = kSine; wave <= kUser; ++wave)
        waves.push_back(wave);
    expectTwinsMatch({waves, {0, 1, 2}, &AM_VexaLFO::renderCallbackAVX2, false});
}

// The render of one-tick calls against the render of longer calls given the same calls: every
// wave, each slew setting.
TEST(VexaLfo, OneTickRenderMatchesTheRenderOfLongerCalls) {
    std::vector<int32_t> waves;
    for (int32_t wave = kSine; wave <= kUser; ++wave)
        waves.push_back(wave);
    expectTwinsMatch({waves, {0, 1, 2}, &AM_VexaLFO::renderCallbackGeneral, false});
}

// A sine call's line, made four values at a time for one tick, against its formula value by value,
// bit for bit, at every call length.
TEST(VexaLfo, SineLineMatchesItsFormula) {
    const float ends[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 0.3f, -0.7f, 1.0f, -1.0f, 1e-7f, 0.999999f, 3e38f, -3e38f};
    auto bits = [](float x) { return std::isnan(x) ? uint32_t{1} : std::bit_cast<uint32_t>(x); };
    for (const int32_t count : {4, 8, 12, 16})
        for (const float last : ends)
            for (const float y : ends) {
                float values[16];
                rampValues(last, y, count, values);
                for (int32_t j = 0; j < count; ++j)
                    ASSERT_EQ(bits(values[j]), bits(last + (y - last) * static_cast<float>(j + 1) / static_cast<float>(count)))
                        << "count " << count << " last " << last << " y " << y << " value " << j;
            }
}

// The phase's wrap routines against the subtractions they stand for, bit for bit.
TEST(VexaLfo, PhaseFractionsMatchTheirSubtractions) {
    const double below1 = std::nextafter(1.0, 0.0);
    const double values[] = {0.0,   -0.0,   1e-310, -1e-310, 0.25,     0.5,     below1,   1.0,
                             1.5,   2.0,    -0.25,  -below1, -1.0,     -1.5,    -2.75,    1e300,
                             -1e300, 4503599627370497.0, INFINITY, -INFINITY, NAN};
    auto bits = [](double x) { return std::isnan(x) ? uint64_t{1} : std::bit_cast<uint64_t>(x); };
    for (const double x : values) {
        EXPECT_EQ(bits(fractionTowardZero(x)), bits(x - std::trunc(x))) << x;
        EXPECT_EQ(bits(fractionBelow(x)), bits(x - std::floor(x))) << x;
    }
}

// The voice-group routine of each build, on one to four lanes of voices in changing order, against
// that build's process routine run voice by voice on twin voices, each voice on its own table of
// rows: every table, bus, flag, voice state and display byte for byte after every call, over
// every wave and slew, key sync, phases, rates, rows that modulate, note starts, an LFO no
// modulation uses, and calls the group renders voice by voice (swing, several ticks); and calls
// that render every voice in two groups, where the voices of a free-running LFO run alike.
TEST(VexaLfo, VoiceGroupMatchesTheProcessRoutineVoiceByVoice) {
    constexpr int32_t kVoices = 5;
    constexpr size_t kTable = AM_HostInfo::kControlValuesPerRow * LfoRig<VoiceLfo>::kRows;
    struct Case {
        int32_t wave, slew, trig, sync;
        float phase, rate, fmDepth, dmDepth, delay, swing;
        bool ticks;  // calls of one to four ticks
        bool split;  // every voice every call, in two groups
        int32_t fmSource = 3;  // the frequency modulation's source (0: none)
        bool steady = false;   // the same four voices in the first group every call (a lane form)
    };
    std::vector<Case> cases;
    for (int32_t wave = kSine; wave <= kUser; ++wave)
        for (int32_t slew = 0; slew <= 2; ++slew)
            for (bool ticks : {false, true})
                cases.push_back({wave, slew, 1, 4, 0.0f, 100.0f, 40.0f, 60.0f, 10.0f, 0.0f, ticks, false});
    for (int32_t wave : {kSine, kSawUp, kRandGlide, kUser}) {
        cases.push_back({wave, 1, 0, -3, 75.0f, 200.0f, 100.0f, 0.0f, 0.0f, 0.0f, false, false});   // free, fast
        cases.push_back({wave, 0, 1, -1, 30.0f, 0.0f, -100.0f, 100.0f, 0.0f, 0.0f, false, false});  // backwards
        cases.push_back({wave, 2, 1, 13, 50.0f, 150.0f, 0.0f, 0.0f, 100.0f, 0.0f, false, false});   // held rate
        cases.push_back({wave, 1, 1, 4, 10.0f, 100.0f, 40.0f, 60.0f, 10.0f, 50.0f, true, false});  // swing
    }
    // A short fade-in: groups whose fades have all come to 1 (the fade left as it is) between
    // groups where a gate has started one again; without a frequency modulation source (every
    // lane's rate words the group's).
    for (int32_t wave : {kSine, kTriangle})
        cases.push_back({wave, 1, 1, 4, 0.0f, 100.0f, 0.0f, 0.0f, 5.0f, 0.0f, false, true, 0});
    for (bool ticks : {false, true}) {
        // Free and unmodulated: the voices' phases run alike, one sine for the call's groups.
        cases.push_back({kSine, 1, 0, 4, 20.0f, 100.0f, 0.0f, 60.0f, 10.0f, 0.0f, ticks, true});
        // Free with the rate modulated voice by voice, and started at the gate: phases apart.
        cases.push_back({kSine, 1, 0, 4, 20.0f, 100.0f, 40.0f, 0.0f, 0.0f, 0.0f, ticks, true});
        // Fast and modulated voice by voice: the user wave's voices enter their steps at calls of
        // their own, in either group of a call.
        cases.push_back({kUser, 1, 0, -3, 75.0f, 200.0f, 100.0f, 0.0f, 0.0f, 0.0f, ticks, true});
        cases.push_back({kSine, 0, 1, -2, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f, ticks, true});
    }
    // Groups of the same four voices call after call, without a frequency modulation source:
    // their words kept in lane form between calls, forgotten at gates, restarts, a preparation,
    // the step count's and the sample period's changes, where two voices swap lanes (every
    // seventh call) and where some voices are rendered otherwise.
    for (bool ticks : {false, true}) {
        cases.push_back({kSine, 1, 1, 4, 0.0f, 100.0f, 0.0f, 60.0f, 10.0f, 0.0f, ticks, true, 0, true});
        // Fast: the voices go through their steps, some at step 2 or 3 when the steps become 2.
        cases.push_back({kUser, 1, 1, -3, 0.0f, 400.0f, 0.0f, 60.0f, 10.0f, 0.0f, ticks, true, 0, true});
    }
    struct Build {
        AM_ProcessCallback routine;
        bool needsAVX2;
    };
    for (const Build& build : {Build{&AM_VexaLFO::renderCallback, false}, Build{&AM_VexaLFO::renderCallbackAVX2, true}}) {
        if (build.needsAVX2 && !AM_Platform::cpuFeatures().avx2)
            continue;
        for (const Case& c : cases) {
            AM_ObjectHost aloneHost(4), groupedHost(4);
            RestartListener aloneRestarts, groupedRestarts;
            aloneRestarts.setHost(&aloneHost);
            groupedRestarts.setHost(&groupedHost);
            LfoRig<VoiceLfo> alone(kVoices), grouped(kVoices);
            alone.module->setHost(&aloneHost);
            grouped.module->setHost(&groupedHost);
            const AM_VoiceGroupCallback group = grouped.module->getVoiceGroupCallback(build.routine);
            ASSERT_NE(group, nullptr);
            std::vector<std::vector<float>> aloneRows(kVoices, alone.rows), groupedRows(kVoices, grouped.rows);
            for (LfoRig<VoiceLfo>* rig : {&alone, &grouped}) {
                rig->setWave(c.wave);
                rig->set(kSlew, static_cast<float>(c.slew));
                rig->set(kTrig, static_cast<float>(c.trig));
                rig->set(kSync, static_cast<float>(c.sync));
                rig->set(kPhse, c.phase);
                rig->set(kRate, c.rate);
                rig->set(kFMS1, static_cast<float>(c.fmSource));
                rig->set(kFMD1, c.fmDepth);
                rig->set(kDMS1, c.dmDepth != 0.0f ? 4 : 0);
                rig->set(kDMD1, c.dmDepth);
                rig->set(kDly, c.delay);
                rig->setSteps({0.5f, -0.25f, 0.9f, -1.0f});
                rig->info.swingAmount = c.swing;
                rig->info.swingDivision = 4;
                rig->info.swingPhase = 0.6;
                rig->info.swingShapedPhase = 0.4;
            }
            for (int call = 0; call < 240; ++call) {
                for (LfoRig<VoiceLfo>* rig : {&alone, &grouped}) {
                    for (int32_t v = 0; v < kVoices; ++v)
                        if (call % 41 == 3 + 7 * v)
                            rig->gate(v, AM_GateType::kOn);
                    // The second restart comes in the second group of split calls, which has no
                    // display to make.
                    if (call == 100 || call == 130) {
                        // A write from outside, on the state voiceState brings up to date.
                        VoiceState* v = rig->module->voiceState(call == 100 ? 0 : 1);
                        v->accumulator = INFINITY;
                    }
                    if (call == 150 || call == 160)
                        rig->setActive(kMod, call == 160);
                    if (call == 120)
                        rig->set(kNstp, 2);
                    if (call == 200)
                        rig->info.samplePeriodD = 1.0 / 44100.0;
                    if (call == 170 && c.steady)
                        rig->module->prepare();
                }
                for (std::vector<std::vector<float>>* tables : {&aloneRows, &groupedRows})
                    for (int32_t v = 0; v < kVoices; ++v) {
                        float* rows = (*tables)[static_cast<size_t>(v)].data();
                        std::fill(rows + 16 * 3, rows + 16 * 4, std::sin(0.1f * static_cast<float>(call) + v));
                        std::fill(rows + 16 * 4, rows + 16 * 5, 0.5f + 0.5f * std::cos(0.07f * static_cast<float>(call * v)));
                    }
                const int32_t n = c.ticks ? 1 + call % 4 : 1, t0 = call % (5 - n);
                // Steady groups, now and then: a call of voice 2 alone through the process routine
                // (solo), a call of voices 2 and 3 only, in a group of their own (pair), or a call
                // of the first group with voice 4 in place of voice 3 (swap); the other voices wait
                // for the next call.
                const bool solo = c.steady && call % 13 == 6, pair = c.steady && call % 13 == 9;
                const bool swap = c.steady && call % 13 == 12;
                const int32_t count = solo ? 1 : pair ? 2 : c.steady ? 4 : 1 + call % 4;
                // Split: the first group's lanes, then the other voices' in a second group.
                const int32_t voices = c.split && !solo && !pair && !swap ? kVoices : count;
                int32_t voice[kVoices];
                AM_ModuleRecord records[kVoices];
                AM_VoiceLane lanes[kVoices];
                for (int32_t i = 0; i < voices; ++i) {
                    voice[i] = !c.steady              ? (3 * call + 2 * i) % kVoices
                               : solo || pair         ? 2 + i
                               : swap                 ? (i == 0 ? 0 : i == 1 ? 4 : i - 1)
                               : call % 7 == 5 && (i == 1 || i == 2) ? 3 - i
                                                      : i;
                    AM_HostInfo info = alone.info;
                    info.modulationValues = aloneRows[static_cast<size_t>(voice[i])].data();
                    AM_ModuleRecord r = alone.record(voice[i]);
                    r.callback = build.routine;
                    int32_t p = t0, q = n;
                    r.callback(&p, &q, &r, &info);
                    records[i] = grouped.record(voice[i]);
                    records[i].callback = build.routine;
                    lanes[i] = {&records[i], grouped.buses.data(), groupedRows[static_cast<size_t>(voice[i])].data(),
                                LfoRig<VoiceLfo>::kRows, grouped.flags.data()};
                }
                if (solo) {
                    AM_HostInfo info = grouped.info;
                    info.modulationValues = groupedRows[2].data();
                    int32_t p = t0, q = n;
                    records[0].callback(&p, &q, &records[0], &info);
                } else {
                    group(t0, n, lanes, count, &grouped.info);
                }
                if (c.split && voices > count)
                    group(t0, n, lanes + count, kVoices - count, &grouped.info);
                alone.info.tickCount += static_cast<uint64_t>(n);
                grouped.info.tickCount += static_cast<uint64_t>(n);

                const std::string where = "wave " + std::to_string(c.wave) + " slew " + std::to_string(c.slew) +
                                          " sync " + std::to_string(c.sync) + " swing " + std::to_string(c.swing) +
                                          " ticks " + std::to_string(n) + " split " + std::to_string(c.split) +
                                          " call " + std::to_string(call);
                for (int32_t v = 0; v < kVoices; ++v) {
                    ASSERT_EQ(std::memcmp(aloneRows[static_cast<size_t>(v)].data(),
                                          groupedRows[static_cast<size_t>(v)].data(), kTable * sizeof(float)),
                              0)
                        << where << " rows of voice " << v;
                    // (Everything but the lane form and its key, which only the group keeps; read
                    // without ending a kept form.)
                    ASSERT_TRUE(sameButLaneForm(alone.module->voiceWords(v), grouped.module->voiceWords(v)))
                        << where << " state of voice " << v;
                }
                ASSERT_EQ(alone.buses, grouped.buses) << where;
                ASSERT_EQ(alone.flags, grouped.flags) << where;
                ASSERT_EQ(std::bit_cast<uint32_t>(alone.module->valueMeter()),
                          std::bit_cast<uint32_t>(grouped.module->valueMeter()))
                    << where;
                ASSERT_EQ(std::bit_cast<uint32_t>(alone.module->runningValue()),
                          std::bit_cast<uint32_t>(grouped.module->runningValue()))
                    << where;
                ASSERT_EQ(aloneRestarts.arguments, groupedRestarts.arguments) << where;
            }
            EXPECT_FALSE(groupedRestarts.arguments.empty());
            for (LfoRig<VoiceLfo>* rig : {&alone, &grouped})
                rig->module->setHost(nullptr);
            aloneRestarts.setHost(nullptr);
            groupedRestarts.setHost(nullptr);
        }
    }
    // Only the builds of the render routine have a group routine.
    LfoRig<VoiceLfo> rig;
    EXPECT_EQ(rig.module->getVoiceGroupCallback(&AM_VexaLFO::renderCallbackGeneral), nullptr);
    EXPECT_EQ(rig.module->getVoiceGroupCallback(nullptr), nullptr);
}

// A group whose lanes hold voices of two LFOs (modulators 1 and 2, the second on a random wave),
// with the first in use or not: each lane as the process routine renders it, byte for byte.
TEST(VexaLfo, VoiceGroupOfTwoModulesRendersEachLaneAsItsOwn) {
    for (const bool firstUsed : {true, false}) {
        LfoRig<VoiceLfo> alone[2] = {LfoRig<VoiceLfo>(2), LfoRig<VoiceLfo>(2, "LFO2: Lfo2", 2)};
        LfoRig<VoiceLfo> grouped[2] = {LfoRig<VoiceLfo>(2), LfoRig<VoiceLfo>(2, "LFO2: Lfo2", 2)};
        for (LfoRig<VoiceLfo>* rigs : {alone, grouped}) {
            rigs[1].setWave(kRandGlide);
            rigs[1].set(kSync, -3);
            for (int32_t m = 0; m < 2; ++m) {
                rigs[m].setActive(kMod, firstUsed);
                rigs[m].setActive(2, true);
                for (int32_t v = 0; v < 2; ++v)
                    rigs[m].gate(v, AM_GateType::kOn);
            }
        }
        const AM_ProcessCallback routine = alone[0].record(0).callback;
        const AM_VoiceGroupCallback group = grouped[0].module->getVoiceGroupCallback(routine);
        for (int call = 0; call < 100; ++call) {
            AM_ModuleRecord records[4];
            AM_VoiceLane lanes[4];
            for (int32_t i = 0; i < 4; ++i) {
                const int32_t m = i % 2, v = i / 2;
                AM_HostInfo info = alone[m].info;
                AM_ModuleRecord r = alone[m].record(v);
                int32_t p = call % 4, q = 1;
                r.callback(&p, &q, &r, &info);
                records[i] = grouped[m].record(v);
                lanes[i] = {&records[i], grouped[m].buses.data(), grouped[m].rows.data(), LfoRig<VoiceLfo>::kRows,
                            grouped[m].flags.data()};
            }
            group(call % 4, 1, lanes, 4, &grouped[0].info);
            for (int32_t m = 0; m < 2; ++m) {
                alone[m].info.tickCount += 1;
                grouped[m].info.tickCount += 1;
                ASSERT_EQ(alone[m].rows, grouped[m].rows) << "call " << call << " module " << m;
                for (int32_t v = 0; v < 2; ++v)
                    ASSERT_TRUE(sameButLaneForm(alone[m].module->voiceWords(v), grouped[m].module->voiceWords(v)))
                        << "call " << call << " module " << m << " voice " << v;
                ASSERT_EQ(std::bit_cast<uint32_t>(alone[m].module->runningValue()),
                          std::bit_cast<uint32_t>(grouped[m].module->runningValue()));
            }
        }
    }
}

// What a voice's call uses, for a circuit that runs its modules a module at a time: no bus, and
// the engine's two-word sequence on the random waves only, as rendering every wave for a while
// and then drawing once more shows against a twin that rendered nothing.
TEST(VexaLfo, VoiceCallsUseNoBusAndDrawOnlyOnRandomWaves) {
    for (int32_t wave = kSine; wave <= kUser; ++wave) {
        LfoRig<VoiceLfo> rig, idle;
        rig.setWave(wave);
        rig.set(kSync, -3);
        const AM_ModuleRecord r = rig.record(0);
        const bool random = wave == kRandHold || wave == kRandGlide;
        for (AM_ProcessCallback routine :
             {&AM_VexaLFO::renderCallback, &AM_VexaLFO::renderCallbackAVX2, &AM_VexaLFO::renderCallbackGeneral}) {
            AM_VoiceCallUse use;
            use.reads = use.writes = use.draws = ~0u;
            ASSERT_TRUE(rig.module->voiceCallUse(routine, r, nullptr, use)) << wave;
            EXPECT_EQ(use.reads, 0u);
            EXPECT_EQ(use.writes, 0u);
            EXPECT_EQ(use.draws, random ? 1u : 0u) << wave;
            EXPECT_FALSE(use.fixed) << wave;  // (the draws follow the wave)
        }
        rig.blocks(50);
        EXPECT_EQ(rig.module->instanceRandom().next() != idle.module->instanceRandom().next(), random) << wave;
    }
    LfoRig<VoiceLfo> rig;
    AM_VoiceCallUse use;
    EXPECT_FALSE(rig.module->voiceCallUse(nullptr, rig.record(0), &rig.info, use));
}

TEST(VexaLfo, VoicesOnSeveralThreadsShareTheGeneratorAndDisplays) {
    constexpr int kVoices = 4;
    LfoRig<VoiceLfo> rig(kVoices);
    rig.setWave(kRandGlide);
    rig.set(kSync, -3);
    rig.set(kRate, 200.0f);
    std::vector<std::thread> workers;
    std::vector<std::vector<float>> rows(kVoices, std::vector<float>(16 * 2000));
    for (int v = 0; v < kVoices; ++v)
        workers.emplace_back([&, v] {
            // Each worker renders its voice with its own copy of the per-block record.
            AM_HostInfo info = rig.info;
            std::vector<float> table(rig.rows);
            info.modulationValues = table.data();
            AM_ModuleRecord r = rig.record(v);
            for (int call = 0; call < 2000; ++call) {
                int32_t p = 0, q = 4;
                info.tickCount = static_cast<uint64_t>(call) * 4;
                r.callback(&p, &q, &r, &info);
                std::copy(table.begin() + 16 * kMod, table.begin() + 16 * kMod + 16, rows[v].begin() + 16 * call);
            }
        });
    for (std::thread& t : workers)
        t.join();
    for (const std::vector<float>& row : rows)
        for (float x : row)
            ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1.5f);
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_TRUE(std::isfinite(rig.module->valueMeter()));
}

}  // namespace
