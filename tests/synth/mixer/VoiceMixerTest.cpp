// The voice mixer heard from its buses: pan law, attack smoothing, VCA and its modulation, the
// send paths and the fade of a stolen voice; then as a module through its record and gate chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "synth/mixer/AM_VexaVoiceMixer.h"
#include "synth/mixer/AM_VoiceMixerCore.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/modules/ModuleRig.h"

namespace {

using Bus = std::array<float, 64>;

struct Mix {
    VoiceMixerSharedState shared;
    VoiceMixerState voice;
    Bus inL{}, inR{}, dryL{}, dryR{}, send1L{}, send1R{}, send2L{}, send2R{};
    std::array<float, 16> vca{}, mod{}, pan{}, send{};
    AM_VoiceMixerIO io;

    Mix() {
        shared.volume[0] = 50;  // gain 0.25
        vca.fill(1.0f);
        io.inputLeft = inL.data();
        io.inputRight = inR.data();
        io.dry[0] = dryL.data();
        io.dry[1] = dryR.data();
        io.send1[0] = send1L.data();
        io.send1[1] = send1R.data();
        io.send2[0] = send2L.data();
        io.send2[1] = send2R.data();
        io.vcaRow = vca.data();
        io.vcaRunning = true;
        AM_VoiceMixerCore::gateEvent(voice, 1);
    }
    void input(float l, float r) {
        inL.fill(l);
        inR.fill(r);
    }
    void clearOutputs() {
        for (Bus* b : {&dryL, &dryR, &send1L, &send1R, &send2L, &send2R})
            b->fill(0.0f);
    }
    // One full sub-block of fresh input.
    bool block(float l = 1.0f, float r = 1.0f, int32_t firstTick = 0, int32_t ticks = 4) {
        input(l, r);
        clearOutputs();
        return AM_VoiceMixerCore::render(voice, shared, io, firstTick, ticks);
    }
};

// A change of a test's table, made at the start of a call.
template <class Subject>
struct Change {
    int32_t call;
    void (*apply)(Subject&);
};
// Makes the changes due at this call on every subject; next is the first change not yet made.
template <class Subject, size_t N>
void applyDue(const Change<Subject> (&changes)[N], size_t& next, int32_t call,
              std::initializer_list<Subject*> subjects) {
    for (; next < N && changes[next].call == call; ++next)
        for (Subject* subject : subjects)
            changes[next].apply(*subject);
}
// The first tick and tick count of call n of the tables.
constexpr int32_t kRanges[][2] = {{0, 4}, {0, 1}, {1, 1}, {2, 2}, {3, 1}, {1, 3}};
constexpr const int32_t* rangeOf(int32_t call) { return kRanges[static_cast<size_t>(call) % std::size(kRanges)]; }

TEST(VoiceMixer, PanLawIsAConstantPowerBalanceThatNeverGoesFullyOneSided) {
    struct Case {
        float pan;
        float leftToLeft, leftToRight, rightToLeft, rightToRight;
    };
    const float v = 0.25f;
    const Case cases[] = {
        {0, v, 0, 0, v},
        {50, 0.70710678f * v, 0.70710678f * v, 0, v},
        {-50, v, 0, 0.70710678f * v, 0.70710678f * v},
        {100, 0.001f * v, v, 0, v},    // acts as 0.999999
        {-100, v, 0, v, 0.001f * v},
        {1e6f, 0.001f * v, v, 0, v},
    };
    for (const Case& c : cases) {
        Mix m;
        m.shared.pan[0] = c.pan;
        m.block(1.0f, 0.0f);
        // The VCA glides up from silence over the first four frames.
        EXPECT_NEAR(m.dryL[10], c.leftToLeft, 5e-6) << c.pan;
        EXPECT_NEAR(m.dryR[10], c.leftToRight, 5e-6) << c.pan;
        m.block(0.0f, 1.0f);
        EXPECT_NEAR(m.dryL[10], c.rightToLeft, 5e-6) << c.pan;
        EXPECT_NEAR(m.dryR[10], c.rightToRight, 5e-6) << c.pan;
    }
    // The pan position also follows its modulator, read at the start of the sub-block.
    Mix m;
    m.pan.fill(1.0f);
    m.pan[0] = 0.5f;
    m.io.panRow = m.pan.data();
    m.shared.panModDepth[0] = 100;
    m.block(1.0f, 0.0f);
    EXPECT_NEAR(m.dryL[10], 0.70710678f * v, 2e-6);
}

TEST(VoiceMixer, AttackSmoothRampsTheFirstBlockAfterANoteOnFromSilence) {
    for (int32_t smooth : {0, 1}) {
        Mix m;
        m.shared.attackSmooth = smooth;
        m.block();
        for (int f : {3, 15, 31, 63}) {
            const float expected = smooth != 0 ? 0.25f * (f + 1) / 64.0f : 0.25f;
            EXPECT_NEAR(m.dryL[f], expected, 1e-6) << "smooth " << smooth << " frame " << f;
        }
        EXPECT_LT(m.dryL[0], m.dryL[3]) << "the VCA starts from silence in both modes";
        m.block();
        EXPECT_NEAR(m.dryL[0], 0.25f, 1e-6) << "no ramp after the first block";
    }
}

TEST(VoiceMixer, VcaFollowsItsSourceAndTheAmplitudeModulationPerFourFrames) {
    Mix m;
    m.shared.modDepth[0] = 100;
    m.mod.fill(0.5f);
    m.io.modRow = m.mod.data();
    m.block();
    EXPECT_NEAR(m.dryL[20], 0.25f * 1.5f, 1e-6);
    // The VCA source drops to silence at the fifth control value: four equal steps down.
    m.vca.fill(1.0f);
    for (int k = 4; k < 16; ++k)
        m.vca[k] = 0.0f;
    m.block();
    const float full = 0.25f * 1.5f;
    EXPECT_NEAR(m.dryL[15], full, 1e-6);
    EXPECT_NEAR(m.dryL[16], full * 0.75f, 1e-6);
    EXPECT_NEAR(m.dryL[17], full * 0.5f, 1e-6);
    EXPECT_NEAR(m.dryL[18], full * 0.25f, 1e-6);
    EXPECT_NEAR(m.dryL[19], 0.0f, 1e-6);
    EXPECT_EQ(m.inL[5], 0.0f) << "the input is consumed";
}

TEST(VoiceMixer, SendsTakeTheScratchPathWhileAnyLevelIsSetAndRampToZero) {
    Mix m;
    m.shared.attackSmooth = 0;
    m.block();
    for (float s : m.send1L)
        ASSERT_EQ(s, 0.0f) << "no send level, nothing sent";
    EXPECT_NEAR(m.dryL[10], 0.25f, 1e-6);

    m.shared.send1 = 50;
    AM_VoiceMixerCore::gateEvent(m.voice, 1);
    m.block();
    EXPECT_NEAR(m.send1L[10], 0.5f * m.dryL[10], 1e-6) << "a new note starts at the send level";
    EXPECT_NEAR(m.send1R[63], 0.5f * m.dryR[63], 1e-6);
    EXPECT_NEAR(m.dryL[10], 0.25f, 1e-6) << "the dry pair still gets the whole signal";
    for (float s : m.send2L)
        ASSERT_EQ(s, 0.0f);

    // Back to 0: the stored level is still set, so one more block ramps the send down.
    m.shared.send1 = 0;
    m.block();
    EXPECT_NEAR(m.send1L[0], 0.25f * 0.5f * 63 / 64, 1e-6);
    EXPECT_NEAR(m.send1L[63], 0.0f, 1e-6);
    m.block();
    for (float s : m.send1L)
        ASSERT_EQ(s, 0.0f);

    // Send modulation: the last value of the call's range.
    m.send.fill(0.0f);
    m.send[15] = 1.0f;
    m.io.send1Row = m.send.data();
    m.shared.send1Depth = 30;
    AM_VoiceMixerCore::gateEvent(m.voice, 1);
    m.block();
    EXPECT_NEAR(m.send1L[40], 0.3f * m.dryL[40], 1e-6);
}

TEST(VoiceMixer, StolenVoiceFadesOutAndIsSilentAfterThirtyTwoTicks) {
    for (int32_t ticks : {1, 2, 4}) {
        Mix m;
        m.block(1.0f, 1.0f, 0, ticks);
        AM_VoiceMixerCore::gateEvent(m.voice, 2);
        float previous = m.dryL[16 * ticks - 1];
        int32_t elapsed = 0;
        while (true) {
            const bool silent = m.block(1.0f, 1.0f, 0, ticks);
            elapsed += ticks;
            const float end = m.dryL[16 * ticks - 1];
            EXPECT_LE(end, previous + 1e-6f) << "ticks " << ticks << " after " << elapsed;
            previous = end;
            if (elapsed == 16) {
                EXPECT_NEAR(end, 0.25f * (1.0f - 16.0f / 31.0f), 1e-6) << "a linear fade over 31 ticks";
            }
            if (silent)
                break;
            ASSERT_LT(elapsed, 32) << ticks;
        }
        EXPECT_EQ(elapsed, 32) << ticks;
        EXPECT_NEAR(previous, 0.0f, 1e-6);
    }
}

TEST(VoiceMixer, VcaSourceThatDoesNotRunSilencesTheVoiceAtOnce) {
    Mix m;
    m.io.vcaRunning = false;
    m.shared.send1 = 40;
    EXPECT_TRUE(m.block());
    for (size_t f = 0; f < 64; ++f) {
        ASSERT_EQ(m.dryL[f], 0.0f);
        ASSERT_EQ(m.inL[f], 0.0f);
    }
    EXPECT_FLOAT_EQ(m.voice.send1Level, 0.4f);
}

TEST(VoiceMixer, OutputStaysFiniteForExtremeSettings) {
    std::mt19937 random(3);
    auto pick = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int trial = 0; trial < 200; ++trial) {
        Mix m;
        m.shared.pan[0] = pick(-1e4f, 1e4f);
        m.shared.panModDepth[0] = pick(-100, 100);
        m.shared.volume[0] = trial % 2 == 0 ? 100.0f : pick(0, 100);
        m.shared.modDepth[0] = pick(-100, 100);
        m.shared.send1 = pick(0, 100);
        m.shared.send1Depth = pick(-100, 100);
        m.shared.attackSmooth = trial % 2;
        for (auto* row : {&m.vca, &m.mod, &m.pan, &m.send})
            for (float& x : *row)
                x = pick(-5, 5);
        m.io.modRow = m.mod.data();
        m.io.panRow = m.pan.data();
        m.io.send1Row = m.send.data();
        for (int call = 0; call < 40; ++call) {
            if (call == 20)
                AM_VoiceMixerCore::gateEvent(m.voice, 2);
            m.block(pick(-1, 1), pick(-1, 1));
            for (const Bus* b : {&m.dryL, &m.dryR, &m.send1L, &m.send1R})
                for (float x : *b)
                    ASSERT_TRUE(std::isfinite(x)) << trial;
        }
    }
}

// The SSE2 and AVX2 frame loops against the plain loop: the same bits in every bus and in the
// voice state, over pan positions, smoothing, VCA modulation, the send path, every tick range and
// a steal fade, with signals that change every frame.
TEST(VoiceMixer, VectorFormsWriteTheBitsOfThePlainLoop) {
    using AM_VoiceMixerCore::Kernel;
    std::vector<Kernel> kernels{Kernel::kSSE2};
    if (AM_Platform::cpuFeatures().avx2)
        kernels.push_back(Kernel::kAVX2);
    struct Setting {
        float pan, panDepth, modDepth, send1;
        int32_t smooth;
    };
    const Setting settings[] = {
        {0, 0, 0, 0, 1},     {37, 0, 0, 0, 0},      {-100, 40, 60, 0, 1}, {1e6f, 0, -100, 0, 1},
        {-20, -70, 25, 40, 0}, {55, 100, 100, 80, 1},
    };
    const int32_t ranges[][2] = {{0, 4}, {1, 2}, {3, 1}, {0, 1}, {2, 2}, {0, 3}};
    for (size_t si = 0; si < std::size(settings); ++si) {
        const Setting& set = settings[si];
        for (Kernel kernel : kernels) {
            Mix plain, vector;
            for (Mix* m : {&plain, &vector}) {
                m->shared.pan[0] = set.pan;
                m->shared.panModDepth[0] = set.panDepth;
                m->shared.modDepth[0] = set.modDepth;
                m->shared.send1 = set.send1;
                m->shared.attackSmooth = set.smooth;
                m->io.modRow = m->mod.data();
                m->io.panRow = m->pan.data();
            }
            std::mt19937 random(static_cast<uint32_t>(11 + si));
            auto pick = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
            for (int32_t call = 0; call < 24; ++call) {
                const int32_t first = ranges[call % std::size(ranges)][0];
                const int32_t ticks = ranges[call % std::size(ranges)][1];
                if (call == 9)
                    for (Mix* m : {&plain, &vector})
                        AM_VoiceMixerCore::gateEvent(m->voice, 2);
                if (call == 17)
                    for (Mix* m : {&plain, &vector})
                        AM_VoiceMixerCore::gateEvent(m->voice, 1);
                for (size_t f = 0; f < 64; ++f) {
                    plain.inL[f] = vector.inL[f] = pick(-1, 1);
                    plain.inR[f] = vector.inR[f] = pick(-1, 1);
                }
                for (size_t k = 0; k < 16; ++k) {
                    plain.vca[k] = vector.vca[k] = pick(0, 1.2f);
                    plain.mod[k] = vector.mod[k] = pick(-1, 1);
                    plain.pan[k] = vector.pan[k] = pick(-1, 1);
                }
                const bool a = AM_VoiceMixerCore::render(plain.voice, plain.shared, plain.io, first, ticks);
                const bool b = AM_VoiceMixerCore::render(vector.voice, vector.shared, vector.io, first, ticks, kernel);
                ASSERT_EQ(a, b);
                const Bus* left[] = {&plain.inL, &plain.inR, &plain.dryL, &plain.dryR, &plain.send1L, &plain.send1R};
                const Bus* right[] = {&vector.inL, &vector.inR, &vector.dryL, &vector.dryR, &vector.send1L,
                                      &vector.send1R};
                for (size_t i = 0; i < std::size(left); ++i)
                    ASSERT_EQ(std::memcmp(left[i]->data(), right[i]->data(), sizeof(Bus)), 0)
                        << "setting " << si << " kernel " << static_cast<int>(kernel) << " call " << call << " bus " << i;
                ASSERT_EQ(std::memcmp(&plain.voice, &vector.voice, sizeof(VoiceMixerState)), 0) << si << " " << call;
            }
        }
    }
}

// The balance coefficients kept from the last render while the pan position and volume hold:
// a mixer that forgets them before every render writes the same bits call by call, over changes
// of the pan, its modulation, the volume, the sends and the VCA's running state at chosen calls,
// a steal fade, a new note and values without a pan law (NaN pan, infinite volume).
TEST(VoiceMixer, CoefficientsKeptBetweenCallsMatchCoefficientsMadeEveryCall) {
    using AM_VoiceMixerCore::Kernel;
    std::vector<Kernel> kernels{Kernel::kPlain, Kernel::kSSE2};
    if (AM_Platform::cpuFeatures().avx2)
        kernels.push_back(Kernel::kAVX2);
    const Change<Mix> changes[] = {
        {3, [](Mix& m) { m.shared.pan[0] = 40; }},
        {5, [](Mix& m) { m.pan[0] = -0.5f; }},
        {6, [](Mix& m) { m.shared.panModDepth[0] = 60; }},
        {9, [](Mix& m) { m.pan[0] = 0.25f; }},
        {11, [](Mix& m) { m.shared.volume[0] = 80; }},
        {13, [](Mix& m) { AM_VoiceMixerCore::gateEvent(m.voice, 2); }},
        {20, [](Mix& m) { AM_VoiceMixerCore::gateEvent(m.voice, 1); }},
        {22, [](Mix& m) { m.shared.send1 = 30; }},
        {25, [](Mix& m) { m.shared.send1 = 0; }},
        {28, [](Mix& m) { m.io.vcaRunning = false; }},
        {29, [](Mix& m) { m.io.vcaRunning = true; }},
        {31, [](Mix& m) { m.shared.pan[0] = -100; m.shared.panModDepth[0] = 0; }},
        {33, [](Mix& m) { m.shared.attackSmooth = 0; AM_VoiceMixerCore::gateEvent(m.voice, 1); }},
        {35, [](Mix& m) { m.shared.pan[0] = std::nanf(""); }},
        {38, [](Mix& m) { m.shared.pan[0] = 10; m.shared.volume[0] = INFINITY; }},
        {41, [](Mix& m) { m.shared.volume[0] = 50; }},
        {43, [](Mix& m) { m.io.panRow = nullptr; }},
    };
    for (Kernel kernel : kernels) {
        Mix kept, fresh;
        for (Mix* m : {&kept, &fresh}) {
            m->shared.attackSmooth = 1;
            m->shared.modDepth[0] = 30;
            m->io.panRow = m->pan.data();
            m->io.modRow = m->mod.data();
            m->pan.fill(0.0f);
        }
        std::mt19937 random(5);
        auto pick = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
        size_t next = 0;
        int32_t keptCalls = 0;
        for (int32_t call = 0; call < 48; ++call) {
            applyDue(changes, next, call, {&kept, &fresh});
            const int32_t first = rangeOf(call)[0], ticks = rangeOf(call)[1];
            for (size_t f = 0; f < 64; ++f) {
                kept.inL[f] = fresh.inL[f] = pick(-1, 1);
                kept.inR[f] = fresh.inR[f] = pick(-1, 1);
            }
            for (size_t k = 0; k < 16; ++k) {
                kept.vca[k] = fresh.vca[k] = pick(0, 1.2f);
                kept.mod[k] = fresh.mod[k] = pick(-1, 1);
            }
            kept.clearOutputs();
            fresh.clearOutputs();
            AM_VoiceMixerCore::forgetKept(fresh.voice);
            keptCalls += kept.voice.coefficientsKept;
            const bool a = AM_VoiceMixerCore::render(kept.voice, kept.shared, kept.io, first, ticks, kernel);
            const bool b = AM_VoiceMixerCore::render(fresh.voice, fresh.shared, fresh.io, first, ticks, kernel);
            ASSERT_EQ(a, b) << "kernel " << static_cast<int>(kernel) << " call " << call;
            const Bus* left[] = {&kept.inL, &kept.inR, &kept.dryL, &kept.dryR, &kept.send1L, &kept.send1R};
            const Bus* right[] = {&fresh.inL, &fresh.inR, &fresh.dryL, &fresh.dryR, &fresh.send1L, &fresh.send1R};
            for (size_t i = 0; i < std::size(left); ++i)
                ASSERT_EQ(std::memcmp(left[i]->data(), right[i]->data(), sizeof(Bus)), 0)
                    << "kernel " << static_cast<int>(kernel) << " call " << call << " bus " << i;
            VoiceMixerState x = kept.voice, y = fresh.voice;
            AM_VoiceMixerCore::forgetKept(x);
            AM_VoiceMixerCore::forgetKept(y);
            ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "kernel " << static_cast<int>(kernel) << " call " << call;
        }
        EXPECT_EQ(next, std::size(changes));
        EXPECT_GT(keptCalls, 20) << "the held stretches take the kept coefficients";
    }
}

using Rig = vexa_test::ModuleRig<AM_VexaVoiceMixer>;

TEST(VoiceMixerModule, MixesTheVoiceInputIntoTheDryPairAndReportsSilence) {
    Rig rig("VCA1: VoiceMix", 2);
    rig.engage();
    rig.setDefaults();
    rig.set(5, 3.0f);  // VCA1: source 3, which is modulator 5
    rig.sourceToModulator[3] = 5;
    rig.flags[5] = 1;
    std::fill(rig.row(5), rig.row(5) + 16, 1.0f);
    rig.set(11, 0.0f);  // no attack smoothing

    rig.gate(1, 1);
    AM_ModuleRecord r = rig.record(1, 6);
    std::fill(rig.bus(6), rig.bus(6) + 128, 1.0f);
    rig.run(r, 0, 4);
    EXPECT_NEAR(rig.bus(0)[20], 0.25f, 1e-6);
    EXPECT_NEAR(rig.bus(1)[20], 0.25f, 1e-6);
    EXPECT_EQ(rig.bus(2)[20], 0.0f);
    EXPECT_EQ(rig.bus(6)[20], 0.0f);
    EXPECT_EQ(r.flags & AM_VexaVoiceMixer::kSilentFlag, 0);

    rig.gate(1, 2);
    for (int block = 0; block < 7; ++block)
        rig.run(r, 0, 4);
    EXPECT_EQ(r.flags & AM_VexaVoiceMixer::kSilentFlag, 0);
    rig.run(r, 0, 4);
    EXPECT_NE(r.flags & AM_VexaVoiceMixer::kSilentFlag, 0);

    // The VCA source "none", and a source whose modulator has stopped, are silent at once.
    for (float source : {0.0f, 3.0f}) {
        rig.flags[5] = 0;
        rig.set(5, source);
        rig.gate(0, 1);
        AM_ModuleRecord r0 = rig.record(0, 6);
        rig.run(r0, 0, 1);
        EXPECT_NE(r0.flags & AM_VexaVoiceMixer::kSilentFlag, 0) << source;
    }
}

// The module's routines mix a held voice by a short path that looks up only the rows and buses it
// reads, and the AVX2 routine keeps what a held call found for the next one. A rig whose voices
// forget their kept coefficients and verdict before every call takes the whole render (its own
// lookups) every time: both write the same bits, call by call, over changes of the pan,
// modulation and VCA sources (through the via and source tables, their pointers and their
// entries), row counts, volume, sends, the VCA's running flag, a steal, a new note and a missing
// bus area.
TEST(VoiceMixerModule, HeldVoicesWriteTheBitsOfTheWholeRender) {
    using AM_VoiceMixerCore::Kernel;
    std::vector<Kernel> kernels{Kernel::kPlain, Kernel::kSSE2};
    if (AM_Platform::cpuFeatures().avx2)
        kernels.push_back(Kernel::kAVX2);
    static std::array<int32_t, Rig::kRows> via;
    constexpr int32_t kSteady = 10;
    // Parameters: 1 pan, 2 pan source, 3 pan depth, 4 volume, 5 VCA, 6 mod source, 7 mod depth,
    // 8 send 1, 9 send source, 10 send depth. Modulator n has row n and flag n.
    const Change<Rig> changes[] = {
        {2, [](Rig& r) { r.set(1, 35.0f); }},
        {4, [](Rig& r) { r.set(2, 7.0f); r.set(3, 50.0f); }},
        {7, [](Rig& r) { r.set(2, 0.0f); }},
        {9, [](Rig& r) { r.set(6, 8.0f); r.set(7, -40.0f); }},
        {11, [](Rig& r) { r.info.modulationRowCount = 8; }},  // the mod row is past the rows
        {13, [](Rig& r) { r.info.modulationRowCount = 0; r.info.modulatorCount = 9; }},
        {15, [](Rig& r) { r.info.modulatorCount = Rig::kRows; }},
        {17, [](Rig& r) { r.set(4, 80.0f); }},
        {19, [](Rig& r) { r.flags[5] = 0; }},
        {20, [](Rig& r) { r.flags[5] = 1; }},
        {22, [](Rig& r) { r.set(8, 25.0f); }},
        {23, [](Rig& r) { r.set(8, 0.0f); }},  // the level set before ramps down
        {24, [](Rig& r) { r.set(8, 0.0f); r.set(9, 6.0f); r.set(10, 30.0f); }},
        {26, [](Rig& r) { r.set(10, 0.0f); }},
        // No send source and a level of -0 (no rise whatever the depth), then the second send.
        {27, [](Rig& r) { r.set(8, -0.0f); r.set(9, 0.0f); r.set(10, std::numeric_limits<float>::quiet_NaN()); }},
        {28, [](Rig& r) { r.module->sharedState()->send2 = 10.0f; }},
        {29, [](Rig& r) { r.module->sharedState()->send2 = 0.0f; r.set(10, 0.0f); }},
        {29, [](Rig& r) { r.gate(0, 2); }},
        {33, [](Rig& r) { r.gate(0, 1); r.gate(1, 1); }},
        {36, [](Rig& r) { r.sourceToModulator[3] = 9; r.flags[9] = 1; }},
        {38, [](Rig& r) { r.info.viaTable = via.data(); }},  // VCA value 3 names source 4
        {39, [](Rig& r) { r.sourceToModulator[4] = 6; r.flags[6] = 1; }},  // the entry, not the table, changes
        {40, [](Rig&) { via[3] = 3; }},
        {41, [](Rig& r) { r.info.sourceToModulator = nullptr; }},
        {42, [](Rig& r) { r.info.viaTable = nullptr; r.info.sourceToModulator = r.sourceToModulator.data(); }},
        {44, [](Rig& r) { r.info.channelBuffers = nullptr; }},
        {45, [](Rig& r) { r.info.channelBuffers = r.buses.data(); }},
        {47, [](Rig& r) { r.set(5, 47.0f); }},  // past the modulators: no VCA
        {48, [](Rig& r) { r.set(5, 3.0f); r.gate(0, 1); r.gate(1, 1); }},
        {51, [](Rig& r) { r.set(9, 6.0f); r.set(10, 30.0f); }},  // a send source with level 0
        {53, [](Rig& r) { r.set(9, 0.0f); r.set(2, static_cast<float>(kSteady)); }},  // a pan row that holds
    };
    for (Kernel kernel : kernels) {
        via.fill(4);
        Rig held("VCA1: VoiceMix", 2), whole("VCA1: VoiceMix", 2);
        for (Rig* r : {&held, &whole}) {
            r->engage();
            r->setDefaults();
            r->set(5, 3.0f);  // VCA1: source 3, modulator 5
            r->sourceToModulator[3] = 5;
            r->flags[4] = r->flags[5] = 1;
            r->set(11, 1.0f);
            r->gate(0, 1);
            r->gate(1, 1);
        }
        std::mt19937 random(23);
        auto pick = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
        size_t next = 0;
        int32_t heldCalls = 0;
        for (int32_t call = 0; call < 60; ++call) {
            applyDue(changes, next, call, {&held, &whole});
            const int32_t first = rangeOf(call)[0], ticks = rangeOf(call)[1];
            for (int32_t voice = 0; voice < 2; ++voice) {
                for (size_t i = 0; i < held.buses.size(); ++i)
                    held.buses[i] = whole.buses[i] = pick(-1, 1);
                for (size_t i = 0; i < held.rows.size(); ++i)
                    held.rows[i] = whole.rows[i] = pick(-1, 1.2f);
                // Modulator 10's row holds each value for two calls.
                for (Rig* r : {&held, &whole})
                    std::fill(r->row(kSteady), r->row(kSteady) + 16, 0.25f * static_cast<float>(call / 2));
                AM_ModuleRecord a = held.record(voice, 6), b = whole.record(voice, 6);
                a.callback = b.callback = AM_VexaVoiceMixer::callbackFor(kernel);
                AM_VoiceMixerCore::forgetKept(*whole.module->voiceState(voice));
                heldCalls += held.module->voiceState(voice)->coefficientsKept;
                held.run(a, first, ticks);
                whole.run(b, first, ticks);
                const std::string at = "kernel " + std::to_string(static_cast<int>(kernel)) + " call " +
                                       std::to_string(call) + " voice " + std::to_string(voice);
                ASSERT_EQ(a.flags, b.flags) << at;
                ASSERT_EQ(std::memcmp(held.buses.data(), whole.buses.data(), held.buses.size() * sizeof(float)), 0)
                    << at;
                VoiceMixerState x = *held.module->voiceState(voice), y = *whole.module->voiceState(voice);
                AM_VoiceMixerCore::forgetKept(x);
                AM_VoiceMixerCore::forgetKept(y);
                ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << at;
            }
        }
        EXPECT_EQ(next, std::size(changes));
        EXPECT_GT(heldCalls, 40) << "the held stretches take the short path";
    }
}

// The group routine of each form renders every lane as that form's routine renders the voice on
// the lane's buses, rows and flags: a rig that runs the routine voice by voice on the same lanes
// keeps the same buses, states (verdicts included) and record flags, call by call, over groups of
// one to four lanes, voices that take their lanes in another order, and lanes on different
// states: a note start, a steal, a VCA that stops on one lane, pan rows that differ by lane,
// rows and tables that change, a send, a restart while a voice fades, a lane without flags or
// buses, a lane whose record carries other settings and ranges out of the sub-block.
struct GroupTwin {
    static constexpr int32_t kVoices = 4;
    static constexpr size_t kLaneFloats = size_t{AM_HostInfo::kBusFrames} * Rig::kBuses;
    Rig group{"VCA1: VoiceMix", kVoices}, alone{"VCA1: VoiceMix", kVoices};
    // Rows, flags and tables are read only: both rigs read the same ones (a verdict keeps their
    // addresses). Buses are each rig's own: the lanes' (where each voice's input pair lies) and
    // the block's (the voices' shared outputs).
    std::array<std::vector<float>, kVoices> groupBuses, aloneBuses, rows;
    std::vector<float> groupBlock, aloneBlock;
    std::array<std::vector<int32_t>, kVoices> flags;
    std::vector<int32_t> sources, via;
    // A lane that has no flags or no buses, and a voice whose record carries a copy of the
    // settings with another volume (-1: none).
    int32_t noFlags = -1, noBuses = -1, otherSettings = -1;
    VoiceMixerSharedState groupCopy, aloneCopy;

    GroupTwin() : groupBlock(kLaneFloats), aloneBlock(kLaneFloats), sources(Rig::kRows), via(Rig::kRows, 4) {
        for (size_t i = 0; i < sources.size(); ++i)
            sources[i] = static_cast<int32_t>(i);
        sources[3] = 5;
        for (int32_t v = 0; v < kVoices; ++v) {
            const auto at = static_cast<size_t>(v);
            groupBuses[at].assign(kLaneFloats, 0.0f);
            aloneBuses[at].assign(kLaneFloats, 0.0f);
            rows[at].assign(size_t{AM_HostInfo::kControlValuesPerRow} * Rig::kRows, 0.0f);
            flags[at].assign(Rig::kRows, 0);
            flags[at][4] = flags[at][5] = 1;
        }
        for (Rig* r : {&group, &alone}) {
            r->engage();
            r->setDefaults();
            r->set(5, 3.0f);  // VCA1: source 3, modulator 5
            r->set(11, 1.0f);
            r->info.sourceToModulator = sources.data();
            for (int32_t v = 0; v < kVoices; ++v)
                r->gate(v, 1);
        }
    }
    void set(int32_t index, float value) {
        group.set(index, value);
        alone.set(index, value);
    }
    void gate(int32_t voice, int32_t type) {
        group.gate(voice, type);
        alone.gate(voice, type);
    }
    template <class F>
    void host(F change) {
        change(group.info);
        change(alone.info);
    }
    float* row(int32_t lane, int32_t modulator) {
        return rows[static_cast<size_t>(lane)].data() + AM_HostInfo::kControlValuesPerRow * modulator;
    }
};

TEST(VoiceMixerModule, GroupRendersEachLaneAsTheRoutineRendersItsVoice) {
    using AM_VoiceMixerCore::Kernel;
    std::vector<Kernel> kernels{Kernel::kPlain, Kernel::kSSE2};
    if (AM_Platform::cpuFeatures().avx2)
        kernels.push_back(Kernel::kAVX2);
    constexpr int32_t kPanRow = 7, kModRow = 8, kVcaRow = 5;
    // The voices' input pair (buses 6 and 7): on each lane's buses for the group routine, which
    // adds into the block's buses lane after lane.
    constexpr size_t kInputAt = size_t{AM_HostInfo::kBusFrames} * 6;
    // Parameters: 1 pan, 2 pan source, 3 pan depth, 4 volume, 5 VCA, 6 mod source, 7 mod depth,
    // 8 send 1, 9 send source, 10 send depth.
    const Change<GroupTwin> changes[] = {
        {3, [](GroupTwin& t) { t.gate(2, 1); }},  // one lane starts while the others hold
        {6, [](GroupTwin& t) { t.set(4, 80.0f); }},
        {8, [](GroupTwin& t) { t.gate(0, 2); }},  // a steal of a voice that kept the group's verdict
        {9, [](GroupTwin& t) { t.flags[1][kVcaRow] = 0; }},  // one lane's VCA stops
        {10, [](GroupTwin& t) { t.gate(0, 1); }},
        {11, [](GroupTwin& t) { t.flags[1][kVcaRow] = 1; t.gate(1, 1); }},
        // A pan row at depth 0 moves nothing (the held calls keep no verdict), then pan rows by lane.
        {13, [](GroupTwin& t) { t.set(2, static_cast<float>(kPanRow)); }},
        {15, [](GroupTwin& t) { t.set(3, 50.0f); }},
        {17, [](GroupTwin& t) { t.set(2, 0.0f); t.set(1, -30.0f); }},
        {19, [](GroupTwin& t) { t.set(6, static_cast<float>(kModRow)); t.set(7, -40.0f); }},
        {22, [](GroupTwin& t) { t.gate(3, 2); }},  // a steal fades one lane out
        {24, [](GroupTwin& t) { t.set(8, 25.0f); }},
        {25, [](GroupTwin& t) { t.set(8, 0.0f); }},  // the level set before ramps down
        {27, [](GroupTwin& t) { t.host([](AM_HostInfo& h) { h.modulationRowCount = kModRow; }); }},
        {28, [](GroupTwin& t) {  // the engine restarts while the stolen voice fades
             t.group.module->prepare();
             t.alone.module->prepare();
         }},
        {29, [](GroupTwin& t) { t.host([](AM_HostInfo& h) { h.modulationRowCount = 0; h.modulatorCount = 9; }); }},
        {31, [](GroupTwin& t) { t.host([](AM_HostInfo& h) { h.modulatorCount = Rig::kRows; }); }},
        {33, [](GroupTwin& t) { t.host([&t](AM_HostInfo& h) { h.viaTable = t.via.data(); }); }},  // 3 names 4
        {34, [](GroupTwin& t) {
             t.sources[4] = 6;  // the entry, not the table, changes
             for (auto& f : t.flags)
                 f[6] = 1;
         }},
        {36, [](GroupTwin& t) { t.via[3] = 3; }},
        {37, [](GroupTwin& t) { t.host([](AM_HostInfo& h) { h.sourceToModulator = nullptr; }); }},
        {39, [](GroupTwin& t) {
             t.host([&t](AM_HostInfo& h) { h.viaTable = nullptr; h.sourceToModulator = t.sources.data(); });
         }},
        // More rows than modulators: the VCA's modulator has a row but is past the modulators.
        {40, [](GroupTwin& t) { t.host([](AM_HostInfo& h) { h.modulationRowCount = Rig::kRows; h.modulatorCount = 5; }); }},
        {41, [](GroupTwin& t) { t.host([](AM_HostInfo& h) { h.modulatorCount = Rig::kRows; }); }},
        {42, [](GroupTwin& t) { t.noFlags = 2; }},
        {43, [](GroupTwin& t) { t.noFlags = -1; t.noBuses = 0; }},
        {44, [](GroupTwin& t) { t.noBuses = -1; t.otherSettings = 1; }},
        {46, [](GroupTwin& t) { t.otherSettings = -1; t.set(5, 47.0f); }},  // past the modulators: no VCA
        {48, [](GroupTwin& t) {
             t.set(5, 3.0f);
             for (int32_t v = 0; v < GroupTwin::kVoices; ++v)
                 t.gate(v, 1);
         }},
        {51, [](GroupTwin& t) { t.set(9, 6.0f); t.set(10, 30.0f); }},  // a send source with level 0
        {53, [](GroupTwin& t) { t.set(9, 0.0f); t.set(10, 0.0f); t.set(6, 0.0f); }},
        // Without a modulation row each VCA value is still (1 + depth x 0) x vca: NaN here.
        {55, [](GroupTwin& t) { t.set(7, std::numeric_limits<float>::infinity()); }},
    };
    constexpr int32_t kCounts[] = {4, 4, 3, 4, 1, 2, 4, 4, 3};
    for (Kernel kernel : kernels) {
        GroupTwin t;
        const AM_ProcessCallback routine = AM_VexaVoiceMixer::callbackFor(kernel);
        const AM_VoiceGroupCallback groupRoutine = t.group.module->getVoiceGroupCallback(routine);
        ASSERT_NE(groupRoutine, nullptr);
        ASSERT_EQ(t.group.module->getVoiceGroupCallback(nullptr), nullptr);
        std::mt19937 random(41);
        auto pick = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
        size_t next = 0;
        int32_t heldLanes = 0;
        for (int32_t call = 0; call < 60; ++call) {
            applyDue(changes, next, call, {&t});
            // The last calls' ranges are out of the sub-block, or empty.
            const int32_t first = call == 58 ? 3 : rangeOf(call)[0], ticks = call == 59 ? 0 : rangeOf(call)[1];
            const int32_t count = kCounts[static_cast<size_t>(call) % std::size(kCounts)];
            // The block's buses hold the sums of earlier calls; its copy of the input pair is
            // cleared, as the stages leave it.
            for (size_t i = 0; i < GroupTwin::kLaneFloats; ++i)
                t.groupBlock[i] = t.aloneBlock[i] = i >= kInputAt ? 0.0f : pick(-1, 1);
            for (int32_t lane = 0; lane < GroupTwin::kVoices; ++lane) {
                const auto at = static_cast<size_t>(lane);
                for (size_t i = 0; i < GroupTwin::kLaneFloats; ++i)
                    t.groupBuses[at][i] = t.aloneBuses[at][i] = pick(-1, 1);
                for (float& value : t.rows[at])
                    value = pick(-1, 1.2f);
                // Each lane's pan row holds its own value for three calls.
                std::fill(t.row(lane, kPanRow), t.row(lane, kPanRow) + 16,
                          0.1f * static_cast<float>(lane) + 0.05f * static_cast<float>(call / 3));
            }
            t.groupCopy = *t.group.module->sharedState();
            t.aloneCopy = *t.alone.module->sharedState();
            t.groupCopy.volume[0] = t.aloneCopy.volume[0] = 70.0f;
            // Every seventh call the voices take their lanes in another order.
            const auto voiceIn = [&](int32_t lane) { return call % 7 == 5 ? (lane + 1) % count : lane; };
            std::array<AM_ModuleRecord, GroupTwin::kVoices> groupRecords, aloneRecords;
            std::array<AM_VoiceLane, GroupTwin::kVoices> lanes;
            for (int32_t lane = 0; lane < count; ++lane) {
                const auto at = static_cast<size_t>(lane);
                const int32_t voice = voiceIn(lane);
                heldLanes += t.group.module->voiceState(voice)->coefficientsKept;
                groupRecords[at] = t.group.record(voice, 6);
                aloneRecords[at] = t.alone.record(voice, 6);
                if (voice == t.otherSettings) {
                    groupRecords[at].shared = reinterpret_cast<uint8_t*>(&t.groupCopy);
                    aloneRecords[at].shared = reinterpret_cast<uint8_t*>(&t.aloneCopy);
                }
                float* const groupBuses = lane == t.noBuses ? nullptr : t.groupBuses[at].data();
                float* const aloneBuses = lane == t.noBuses ? nullptr : t.aloneBuses[at].data();
                int32_t* const flags = lane == t.noFlags ? nullptr : t.flags[at].data();
                lanes[at] = AM_VoiceLane{&groupRecords[at], groupBuses, t.rows[at].data(), Rig::kRows, flags};
                // Voice by voice as the circuit runs an output stage: the voice's input pair
                // over the call's frames into the block's buses, the routine on those, and the
                // pair as it left it back into the lane (the block's copy cleared again).
                AM_HostInfo& h = t.alone.info;
                h.channelBuffers = t.aloneBlock.data();
                h.modulationValues = t.rows[at].data();
                h.rowFlags = flags;
                aloneRecords[at].callback = routine;
                const size_t from = static_cast<size_t>(std::clamp(16 * first, 0, 64));
                const size_t to = static_cast<size_t>(std::clamp(16 * (first + ticks), 16 * first, 64));
                for (size_t c = 0; aloneBuses != nullptr && c < 128; c += 64)
                    std::copy(aloneBuses + kInputAt + c + from, aloneBuses + kInputAt + c + to,
                              h.channelBuffers + kInputAt + c + from);
                t.alone.run(aloneRecords[at], first, ticks);
                for (size_t c = 0; aloneBuses != nullptr && c < 128; c += 64) {
                    std::copy(h.channelBuffers + kInputAt + c + from, h.channelBuffers + kInputAt + c + to,
                              aloneBuses + kInputAt + c + from);
                    std::fill(h.channelBuffers + kInputAt + c + from, h.channelBuffers + kInputAt + c + to, 0.0f);
                }
            }
            t.group.info.channelBuffers = t.groupBlock.data();
            groupRoutine(first, ticks, lanes.data(), count, &t.group.info);
            const std::string at = "kernel " + std::to_string(static_cast<int>(kernel)) + " call " +
                                   std::to_string(call) + " lanes " + std::to_string(count);
            for (size_t lane = 0; lane < static_cast<size_t>(count); ++lane) {
                ASSERT_EQ(groupRecords[lane].flags, aloneRecords[lane].flags) << at << " lane " << lane;
                ASSERT_EQ(std::memcmp(t.groupBuses[lane].data(), t.aloneBuses[lane].data(),
                                      GroupTwin::kLaneFloats * sizeof(float)),
                          0)
                    << at << " lane " << lane;
            }
            ASSERT_EQ(std::memcmp(t.groupBlock.data(), t.aloneBlock.data(), GroupTwin::kLaneFloats * sizeof(float)), 0)
                << at << " block buses";
            // The states are the same but for the verdicts' stamps, which each rig counts for itself;
            // in each rig, verdicts of one stamp hold the same words (where the group took a lane's
            // verdict as the stamp said, the words show whether it was right to).
            for (int32_t voice = 0; voice < GroupTwin::kVoices; ++voice) {
                VoiceMixerState x = *t.group.module->voiceState(voice), y = *t.alone.module->voiceState(voice);
                // A verdict is kept where its stamp is not 0 (the group's held lanes test the stamp alone).
                for (const VoiceMixerState* state : {&x, &y})
                    ASSERT_EQ(state->verdict.stamp != 0, state->verdict.kept != 0) << at << " voice " << voice;
                x.verdict.stamp = y.verdict.stamp = 0;
                ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << at << " voice " << voice;
            }
            for (Rig* rig : {&t.group, &t.alone})
                for (int32_t v = 0; v < GroupTwin::kVoices; ++v)
                    for (int32_t w = v + 1; w < GroupTwin::kVoices; ++w) {
                        HeldVerdict a = rig->module->voiceState(v)->verdict, b = rig->module->voiceState(w)->verdict;
                        if (a.stamp != b.stamp || a.stamp == 0)  // (0 names no words: a dropped verdict's)
                            continue;
                        for (HeldVerdict* c : {&a, &b}) {
                            c->kept = 0;
                            c->fadeGain = 0;
                            c->rowFlags = nullptr;
                        }
                        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << at << " voices " << v << " and " << w;
                    }
        }
        EXPECT_EQ(next, std::size(changes));
        EXPECT_GT(heldLanes, 100) << "most lanes are held";
    }
}

}  // namespace
