#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/voices/AM_InstanceRandom.h"
#include "support/LogCapture.h"
#include "synth/oscillator/AM_WaveBuilder.h"
#include "synth/oscillator/OscTestSupport.h"

namespace {

using namespace AM_Osc;
using osc_test::TestVoice;

struct BuildRig {
    SharedState shared = osc_test::defaultShared();
    CurveData curve = osc_test::sawCurve();
    WaveTableData table = osc_test::squareTable();
    AM_OscWorkspace work;
    AM_WaveBuildInput input() {
        AM_WaveBuildInput in;
        in.shared = &shared;
        in.curve = &curve;
        in.table = &table;
        in.sampleRate = 44100.0f;
        in.increment = osc_test::incrementOf(110.0, 44100.0);
        in.pitch = 45.0f;
        return in;
    }
    bool build(TestVoice& v, AM_WaveBuildInput in) { return AM_WaveBuild::build(v.state, in, work); }
    bool build(TestVoice& v) { return build(v, input()); }
};

float peak(const std::vector<float>& m) { return *std::max_element(m.begin() + 1, m.end()); }

// Measured: no harmonic of the stored wave lies above Nyquist for the pitch it was built for,
// whatever the source and whatever harmonics an effect adds.
TEST(WaveBuild, EverySourceIsBandLimitedToThePlayedPitch) {
    struct Source { int wave; int formant; };
    struct Effect { int type; float amount; };
    const double rate = 44100.0;
    for (Source src : {Source{0, 0}, Source{1, 0}, Source{2, 0}, Source{2, 1}, Source{3, 0}})
        for (Effect fx : {Effect{0, 0}, Effect{24, 100}, Effect{25, 50}, Effect{3, 100}, Effect{7, 80}})
            for (double hz : {55.0, 700.0, 3000.0, 9000.0})
                for (int renderer : {0, 1}) {
                    BuildRig rig;
                    rig.shared.cell[kWave].i = src.wave;
                    rig.shared.cell[kFmtze].i = src.formant;
                    rig.shared.cell[kRend].i = renderer;
                    rig.shared.cell[kFX1Tp].i = fx.type;
                    rig.shared.cell[kSFX1].f = fx.amount;
                    if (src.formant) {
                        for (int i = 0; i < 128; ++i) rig.table.row[1][i] = 1.0f - i / 64.0f;
                        rig.shared.cell[kWNum].f = 1.5f;
                    }
                    TestVoice v;
                    AM_WaveBuildInput in = rig.input();
                    in.increment = osc_test::incrementOf(hz, rate);
                    ASSERT_TRUE(rig.build(v, in));
                    const std::vector<float> m = osc_test::harmonics(v);
                    const float top = peak(m);
                    // An effect may push every harmonic above the limit; without one the wave sounds.
                    if (fx.type == 0) {
                        ASSERT_GT(top, 1e-4f) << "source " << src.wave << " at " << hz;
                    }
                    if (top < 1e-6f)
                        continue;
                    for (int h = 1; h < 1024; ++h)
                        if (m[static_cast<size_t>(h)] > 1e-4f * top) {
                            ASSERT_LE(h * hz, rate / 2 * 1.001)
                                << "source " << src.wave << "/" << src.formant << " fx " << fx.type << " at " << hz
                                << " Hz: harmonic " << h;
                        }
                }
}

TEST(WaveBuild, SpectroBlendOfOnesFallsAsOneOverKUpTo128) {
    BuildRig rig;
    rig.shared.cell[kWave].i = 3;
    rig.shared.cell[kRend].i = 1;
    for (auto& row : rig.table.row) std::fill(std::begin(row), std::end(row), 1.0f);
    TestVoice v;
    ASSERT_TRUE(rig.build(v));
    const std::vector<float> m = osc_test::harmonics(v);
    for (int k = 1; k <= 128; ++k)
        ASSERT_NEAR(m[static_cast<size_t>(k)] * static_cast<float>(k) / m[1], 1.0f, 1e-3f) << k;
    for (int k = 129; k < 1024; ++k)
        ASSERT_LT(m[static_cast<size_t>(k)], 1e-5f * m[1]) << k;
}

TEST(WaveBuild, SoftRendererRampsTheUpperHalfOfTheBand) {
    BuildRig rig;
    rig.shared.cell[kWave].i = 3;
    rig.shared.cell[kRend].i = 0;
    for (auto& row : rig.table.row) std::fill(std::begin(row), std::end(row), 1.0f);
    TestVoice v;
    AM_WaveBuildInput in = rig.input();
    in.increment = 41943;  // band limit 100
    ASSERT_EQ(AM_WaveBuild::bandLimit(in.increment, 0), 100);
    rig.table.row[0][127] = 1.0f;
    // Harmonics above 128 do not exist in this source: use the 128 it has.
    ASSERT_TRUE(rig.build(v, in));
    const std::vector<float> m = osc_test::harmonics(v);
    for (int k = 1; k <= 50; ++k)
        ASSERT_NEAR(m[static_cast<size_t>(k)] * k / m[1], 1.0f, 1e-3f) << k;
    for (int j = 1; j <= 50; ++j) {
        const float g = 1.0f - j / 51.0f;
        ASSERT_NEAR(m[static_cast<size_t>(50 + j)] * (50 + j) / m[1], g * g, 2e-3f) << 50 + j;
    }
    for (int k = 101; k < 1024; ++k)
        ASSERT_LT(m[static_cast<size_t>(k)], 1e-5f * m[1]) << k;
}

TEST(WaveBuild, TopPositionReadsTheLastTwoFramesNearlyAllTheLast) {
    BuildRig rig;
    SharedState s = rig.shared;
    s.cell[kWNum].f = 16.0f;
    EXPECT_FLOAT_EQ(AM_WaveBuild::wavePosition(s, 0.0f), 15.999f);
    s.cell[kWNum].f = 1.0f;
    EXPECT_FLOAT_EQ(AM_WaveBuild::wavePosition(s, -50.0f), 1.000001f);
    s.cell[kWPDpt].f = 2.0f;
    EXPECT_FLOAT_EQ(AM_WaveBuild::wavePosition(s, std::nanf("")), 1.000001f);

    auto fundamental = [&](float wnum, float row14) {
        BuildRig r;
        r.shared.cell[kWave].i = 3;
        r.shared.cell[kRend].i = 1;
        r.shared.cell[kWNum].f = wnum;
        r.table = WaveTableData{};
        r.table.row[14][0] = row14;
        r.table.row[15][0] = 1.0f;
        TestVoice v;
        r.build(v);
        return osc_test::harmonics(v)[1];
    };
    EXPECT_NEAR(fundamental(16.0f, 0.0f) / fundamental(16.0f, 1.0f), 0.999f, 1e-4f);
}

TEST(WaveBuild, RebuildIntervalFollowsSampleRateAndResolution) {
    struct Case { float rate, prec; int ticks; };
    for (const Case& c : {Case{44100, 7.5f, 31}, Case{48000, 7.5f, 34}, Case{44100, 1, 2757}, Case{96000, 9, 24},
                          Case{44100, std::nanf(""), 31}, Case{44100, 40, 11}, Case{0, 7.5f, 1}})
        EXPECT_EQ(AM_WaveBuild::rebuildInterval(c.rate, c.prec), c.ticks) << c.rate << " " << c.prec;
    EXPECT_EQ(AM_WaveBuild::bandLimit(0, 0), 1023);
    EXPECT_EQ(AM_WaveBuild::bandLimit(0xffffffffu, 2), 0) << "the fundamental beyond half the rate";
}

TEST(WaveBuild, RebuildsOnlyWhenSomethingMovesBeyondTheTolerance) {
    BuildRig rig;
    rig.shared.cell[kWNum].f = 1.5f;
    TestVoice v;
    ASSERT_TRUE(rig.build(v));
    EXPECT_EQ(v.state.morphWeight, 0.0f) << "a note start does not fade";
    EXPECT_EQ(v.state.countdown, 31);
    v.state.newNote = 0;
    EXPECT_FALSE(rig.build(v));
    rig.shared.cell[kWNum].f = 1.54f;
    EXPECT_FALSE(rig.build(v)) << "0.04 is inside the 0.05 tolerance";
    rig.shared.cell[kWNum].f = 1.56f;
    EXPECT_TRUE(rig.build(v));
    EXPECT_EQ(v.state.morphWeight, 1.0f);
    EXPECT_FLOAT_EQ(v.state.morphSlope, -0.0624f / 31.0f);
    AM_WaveBuildInput moved = rig.input();
    moved.pitch += 0.6f;
    EXPECT_TRUE(rig.build(v, moved));
    EXPECT_FALSE(rig.build(v, moved));
    EXPECT_EQ(v.state.morphWeight, 0.0f);

    // A row with a negative threshold in either slot rebuilds at every call.
    for (int type : {4, 8, 22, 23, 24}) {
        rig.shared.cell[kFX2Tp].i = type;
        TestVoice w;
        rig.build(w);
        w.state.newNote = 0;
        EXPECT_TRUE(rig.build(w)) << type;
        EXPECT_TRUE(rig.build(w)) << type;
    }
}

TEST(WaveBuild, StoresEachWaveWithItsDifferenceToThePreviousAndWrapsThreePairs) {
    BuildRig rig;
    TestVoice v;
    rig.build(v);
    const std::vector<float> first = v.table;
    v.state.newNote = 0;
    rig.shared.cell[kWNum].f = 8.0f;
    rig.curve.level[7][1] = -0.2f;  // frames 7 and 8 differ from the first
    ASSERT_TRUE(rig.build(v));
    for (int i = 0; i < 2048; ++i)
        ASSERT_FLOAT_EQ(v.table[static_cast<size_t>(2 * i + 1)], first[static_cast<size_t>(2 * i)] - v.value(i)) << i;
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(v.table[static_cast<size_t>(4096 + j)], v.table[static_cast<size_t>(j)]);
}

TEST(WaveBuild, CurvesOfFewerThanTwoPointsGiveAFlatWave) {
    for (int wave : {0, 1})
        for (int points : {0, 1}) {
            BuildRig rig;
            rig.shared.cell[kWave].i = wave;
            rig.curve.pointCount = points;
            TestVoice v;
            std::fill(v.table.begin(), v.table.end(), 0.5f);
            rig.build(v);
            for (int i = 0; i < 2048; ++i)
                ASSERT_EQ(v.value(i), 0.0f) << wave << "/" << points << " at " << i;
        }
}

TEST(WaveBuild, NormaliseBringsTheLevelToUnitRms) {
    auto rms = [](const TestVoice& v) {
        double s = 0;
        for (int i = 0; i < 2048; ++i) s += double(v.value(i)) * v.value(i);
        return std::sqrt(s / 2047.0);
    };
    for (int wave : {0, 2, 3}) {
        BuildRig raw, full, half;
        for (BuildRig* r : {&raw, &full, &half}) r->shared.cell[kWave].i = wave;
        full.shared.cell[kNorm].f = 100.0f;
        half.shared.cell[kNorm].f = 50.0f;
        TestVoice a, b, c;
        raw.build(a);
        full.build(b);
        half.build(c);
        const double r = rms(a);
        EXPECT_NEAR(rms(b), 1.0, 1e-4) << wave;
        EXPECT_NEAR(rms(c), ((1.0 / r - 1.0) * 0.5 + 1.0) * r, 1e-4) << wave;
    }
    // A silent source stays silent (no division by a zero level).
    BuildRig silent;
    silent.shared.cell[kWave].i = 2;
    silent.shared.cell[kNorm].f = 100.0f;
    silent.table = WaveTableData{};
    TestVoice v;
    silent.build(v);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(v.value(i), 0.0f);
}

TEST(WaveBuild, RecordingKeepsTheFullBandWaveAndOverwritesTheLastFrame) {
    BuildRig rig;
    rig.shared.cell[kWave].i = 3;
    rig.shared.cell[kRend].i = 1;
    std::vector<float> frames(256 * 2048, 0.0f);
    float meter = 0.0f;
    AM_WaveRecorder recorder;
    recorder.buffer.store(frames.data());
    recorder.on.store(1);
    recorder.meter = &meter;
    vexa_test::LogCapture log;
    auto buildAt = [&](TestVoice& v, float wnum) {
        rig.shared.cell[kWNum].f = wnum;
        v.state.newNote = 1;
        AM_WaveBuildInput in = rig.input();
        in.recorder = &recorder;
        ASSERT_TRUE(rig.build(v, in));
    };
    for (auto& row : rig.table.row) for (int i = 0; i < 128; ++i) row[i] = 1.0f / (i + 1);
    for (int r = 0; r < 16; ++r) rig.table.row[r][2] = r / 16.0f;

    rig.shared.cell[kMaxNo].i = 1;
    TestVoice v;
    for (float p : {1.0f, 5.0f, 9.0f}) buildAt(v, p);
    EXPECT_EQ(recorder.count.load(), 1);
    EXPECT_EQ(meter, 1.0f);
    for (int i = 0; i < 2048; i += 7)
        ASSERT_NEAR(frames[static_cast<size_t>(i)], v.value(i), 1e-4f) << "frame 0 holds the last build";
    EXPECT_TRUE(log.has("recording wavetable frame 0"));

    recorder.count.store(0);
    rig.shared.cell[kMaxNo].i = 256;
    for (int b = 0; b < 257; ++b) buildAt(v, 1.0f + (b % 29) * 0.5f);
    EXPECT_EQ(recorder.count.load(), 256);
    for (int i = 0; i < 2048; i += 7)
        ASSERT_NEAR(frames[static_cast<size_t>(255 * 2048 + i)], v.value(i), 1e-4f) << "the 257th build is frame 255";

    recorder.on.store(0);
    const std::vector<float> kept = frames;
    buildAt(v, 3.0f);
    EXPECT_EQ(frames, kept) << "switching recording off keeps the frames and records nothing";
}

TEST(WaveBuild, FormantMorphIsFiniteAndReportsEveryEleventhBuild) {
    // The countdown is process-wide, so the builds of earlier tests decide which of these logs:
    // one of any eleven in a row does.
    vexa_test::LogCapture log;
    BuildRig rig;
    rig.shared.cell[kWave].i = 2;
    rig.shared.cell[kFmtze].i = 1;
    rig.shared.cell[kWNum].f = 1.5f;
    for (int i = 0; i < 128; ++i) rig.table.row[1][i] = std::sin(i * 0.3f) * 0.7f;
    TestVoice v;
    for (int b = 0; b < 11; ++b) {
        v.state.newNote = 1;
        rig.build(v);
    }
    float top = 0.0f;
    for (int i = 0; i < 2048; ++i) {
        ASSERT_TRUE(std::isfinite(v.value(i)));
        top = std::max(top, std::fabs(v.value(i)));
    }
    EXPECT_GT(top, 0.01f);
    EXPECT_EQ(log.occurrences("HIER! FORMANTIZE"), 1) << log.text();
}

}  // namespace

namespace {

// The facts word a store must leave, read from the pairs one by one (see kTablePlain).
uint32_t expectedFacts(const TestVoice& v) {
    bool plain = true, settled = true;
    for (int i = 0; i < kTablePairs; ++i) {
        const float value = v.table[static_cast<size_t>(2 * i)], difference = v.table[static_cast<size_t>(2 * i + 1)];
        plain = plain && !(value == 0.0f && std::signbit(value)) && std::fabs(difference) < 1e37f;
        settled = settled && std::bit_cast<uint32_t>(difference) == 0u;
    }
    return !plain ? 0u : settled ? kTableSettled : kTablePlain;
}

uint32_t factsWord(const TestVoice& v) {
    uint32_t facts;
    std::memcpy(&facts, v.table.data() + kTableFactsAt, sizeof(facts));
    return facts;
}

// The first pair whose value the values alone do not hold bit for bit (wrap pairs included), or -1.
int staleValue(const TestVoice& v) {
    for (int i = 0; i < kTablePairs; ++i)
        if (std::bit_cast<uint32_t>(v.table[static_cast<size_t>(kTableValuesAt + i)]) !=
            std::bit_cast<uint32_t>(v.table[static_cast<size_t>(2 * i)]))
            return i;
    return -1;
}

// The facts word follows what each store leaves: a new wave is plain, the same wave stored over
// itself settled, and a difference that overflows (a huge or infinite previous value) or is not
// a number takes the promise away. A silent table row gives zeros of either sign. Every store,
// and a build that stores nothing, leaves the values alone as the pairs hold them.
TEST(WaveBuild, EveryStoreLeavesTheFactsAndTheValuesOfItsPairs) {
    BuildRig rig;
    TestVoice v;
    rig.build(v);
    EXPECT_EQ(factsWord(v), kTablePlain) << "a note's first wave differs from the silence before it";
    EXPECT_EQ(staleValue(v), -1);
    v.state.newNote = 1;
    rig.build(v);
    EXPECT_EQ(factsWord(v), kTableSettled) << "the same wave stored over itself";
    EXPECT_EQ(staleValue(v), -1);
    v.state.newNote = 0;
    EXPECT_FALSE(rig.build(v));
    EXPECT_EQ(staleValue(v), -1) << "a build that stores nothing";
    struct Poke { const char* what; int pair; float previous; };
    for (const Poke& poke : {Poke{"huge", 5, 3e37f}, Poke{"infinite", 2047, INFINITY}, Poke{"not a number", 1000, NAN}}) {
        BuildRig own;  // a workspace of its own, which has never stored this wave into any table
        TestVoice w;
        own.build(w);
        w.table[static_cast<size_t>(2 * poke.pair)] = poke.previous;
        w.state.newNote = 1;
        own.build(w);
        EXPECT_EQ(factsWord(w), 0u) << poke.what;
        EXPECT_EQ(expectedFacts(w), 0u) << poke.what;
        EXPECT_EQ(staleValue(w), -1) << poke.what;
    }
    rig.shared.cell[kWave].i = 2;
    std::memset(&rig.table, 0, sizeof(rig.table));
    TestVoice silent;
    rig.build(silent);
    EXPECT_EQ(factsWord(silent), expectedFacts(silent));
    EXPECT_EQ(staleValue(silent), -1);
}

}  // namespace

// A build with the inputs of the workspace's last build stores that wave again without the
// transforms. Whatever the source and effects, a voice built again and again in one workspace
// must end up bit for bit where a voice built from scratch every time ends up: the wave, the
// difference the render fades along, the effects' state words and the tolerance fields. Each
// step changes one input the key has to see (or none, which takes the shortcut).
TEST(WaveBuild, ARepeatedBuildStoresExactlyWhatAFullBuildStores) {
    struct Setup { const char* name; int wave, fx1, fx2; float amount1, amount2, norm; };
    const Setup setups[] = {
        {"curve, symmetry and filter", 0, 10, 4, 30.0f, -20.0f, 0.0f},
        {"spectral curve, normalised", 1, 0, 4, 0.0f, 40.0f, 50.0f},
        {"table rows", 2, 3, 4, 50.0f, 30.0f, 0.0f},
        {"rows as harmonics", 3, 0, 4, 0.0f, 10.0f, 100.0f},
        {"hypercomb, whose state moves at every build", 0, 22, 4, 40.0f, 0.0f, 0.0f},
        {"turbulence, which draws from a shared generator", 3, AM_SpectralFx::kTurbulence, 4, 25.0f, 0.0f, 0.0f},
    };
    ASSERT_STREQ(AM_SpectralFx::row(AM_SpectralFx::kTurbulence).name, "Turbulence");
    using Step = void (*)(BuildRig&, AM_WaveBuildInput&);
    const std::pair<const char*, Step> steps[] = {
        {"same", [](BuildRig&, AM_WaveBuildInput&) {}},
        {"same again", [](BuildRig&, AM_WaveBuildInput&) {}},
        {"pitch within the band", [](BuildRig&, AM_WaveBuildInput& in) { in.increment += 3; in.pitch += 0.1f; }},
        {"band limit", [](BuildRig&, AM_WaveBuildInput& in) { in.increment *= 3; }},
        {"position", [](BuildRig& r, AM_WaveBuildInput&) { r.shared.cell[kWNum].f = 2.25f; }},
        {"same", [](BuildRig&, AM_WaveBuildInput&) {}},
        {"second frame's data", [](BuildRig& r, AM_WaveBuildInput&) {
             r.curve.level[2][2] = 0.3f;
             r.table.row[2][5] = -0.4f;
         }},
        {"curve shape", [](BuildRig& r, AM_WaveBuildInput&) { r.curve.shapeP[1][1] = 0.7f; }},
        {"second shape", [](BuildRig& r, AM_WaveBuildInput&) { r.curve.shapeQ[2][1] = -0.6f; }},
        {"point position", [](BuildRig& r, AM_WaveBuildInput&) { r.curve.position[1][1] += 0.01f; }},
        // The last words the key compares: of the second frame's last point and row value.
        {"second frame's last point", [](BuildRig& r, AM_WaveBuildInput&) {
             r.curve.shapeQ[2][kMaxPoints - 1] = 0.2f;
             r.table.row[2][kRowLength - 1] = 0.1f;
         }},
        {"first effect's amount", [](BuildRig& r, AM_WaveBuildInput&) { r.shared.cell[kSFX1].f += 7.0f; }},
        {"second effect's modulation", [](BuildRig&, AM_WaveBuildInput& in) { in.modFx2 = 0.5f; }},
        {"renderer", [](BuildRig& r, AM_WaveBuildInput&) { r.shared.cell[kRend].i = 1; }},
        {"normalisation", [](BuildRig& r, AM_WaveBuildInput&) { r.shared.cell[kNorm].f = 75.0f; }},
        {"effect state words", [](BuildRig&, AM_WaveBuildInput&) {}},  // the voices' words are changed below
        {"same", [](BuildRig&, AM_WaveBuildInput&) {}},
        {"last effect state word", [](BuildRig&, AM_WaveBuildInput&) {}},  // the same
        {"same", [](BuildRig&, AM_WaveBuildInput&) {}},
        // The voices' words set back to the ones the build before took: a state that moved at
        // that build is found with its key, and the voice takes the words that build left.
        {"effect state words of the build before", [](BuildRig&, AM_WaveBuildInput&) {}},
        {"same", [](BuildRig&, AM_WaveBuildInput&) {}},
    };
    for (const Setup& setup : setups) {
        BuildRig rig;  // its workspace keeps the last build
        rig.shared.cell[kWave].i = setup.wave;
        rig.shared.cell[kFX1Tp].i = setup.fx1;
        rig.shared.cell[kFX2Tp].i = setup.fx2;
        rig.shared.cell[kSFX1].f = setup.amount1;
        rig.shared.cell[kSFX2].f = setup.amount2;
        rig.shared.cell[kFX2Dt].f = 20.0f;
        rig.shared.cell[kNorm].f = setup.norm;
        rig.shared.cell[kWNum].f = 1.75f;
        for (int i = 0; i < 128; ++i) rig.table.row[1][i] = std::sin(0.2f * i) * 0.8f;
        AM_WaveBuildInput in = rig.input();
        TestVoice kept, full;
        float before[2][AM_SpectralFx::kStateWords] = {};
        for (const auto& [what, change] : steps) {
            change(rig, in);
            if (std::string_view(what) == "effect state words of the build before")
                for (TestVoice* v : {&kept, &full}) std::memcpy(v->state.fxState, before, sizeof(before));
            std::memcpy(before, kept.state.fxState, sizeof(before));
            if (std::string_view(what) == "effect state words")
                for (TestVoice* v : {&kept, &full}) v->state.fxState[0][12] += 0.25f;
            if (std::string_view(what) == "last effect state word")
                for (TestVoice* v : {&kept, &full}) v->state.fxState[1][AM_SpectralFx::kStateWords - 1] += 0.25f;
            AM_InstanceRandom random;
            in.random = &random;
            const bool keptBuilt = AM_WaveBuild::build(kept.state, in, rig.work);
            // Every build of this voice starts in a workspace that has never built anything.
            AM_OscWorkspace scratch;
            random.restart();
            const bool fullBuilt = AM_WaveBuild::build(full.state, in, scratch);
            const std::string where = std::string(setup.name) + ", after '" + what + "'";
            ASSERT_EQ(keptBuilt, fullBuilt) << where;
            ASSERT_EQ(std::memcmp(kept.table.data(), full.table.data(), kept.table.size() * sizeof(float)), 0) << where;
            ASSERT_EQ(factsWord(full), expectedFacts(full)) << where;
            auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
            const VoiceState &k = kept.state, &f = full.state;
            ASSERT_TRUE(same(k.fxState, f.fxState)) << where;
            ASSERT_TRUE(same(k.lastX1, f.lastX1) && same(k.lastX2, f.lastX2) && same(k.lastPitch, f.lastPitch) &&
                        same(k.lastPosition, f.lastPosition))
                << where;
            ASSERT_TRUE(same(k.morphWeight, f.morphWeight) && same(k.morphSlope, f.morphSlope) &&
                        same(k.countdown, f.countdown))
                << where;
            kept.state.newNote = full.state.newNote = 0;
        }
    }
}
