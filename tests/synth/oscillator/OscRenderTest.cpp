// The oscillator's render routines measured as a listener would: pitch, level and pan, the
// detune of the stacks in the spectrum, hard sync, the pulse-width mode, gain ramps, aliasing,
// and the SSE2 stacks against the plain ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "platform/AM_CpuFeatures.h"
#include "synth/modules/ModuleRig.h"
#include "synth/oscillator/AM_OscRenderCommon.h"
#include "synth/oscillator/CurveOsc.h"

namespace {

using namespace AM_Osc;
using Rig = vexa_test::ModuleRig<CurveOsc>;

constexpr double kRate = 48000.0;

struct Routine {
    const char* name;
    AM_ProcessCallback call;
    int slots;
};

const std::vector<Routine>& allRoutines() {
    static const std::vector<Routine> list = {
        {"Poly1", CurveOsc::renderPoly1, 1},         {"Poly1SSE2", CurveOsc::renderPoly1SSE2, 1},
        {"Poly2", CurveOsc::renderPoly2, 2},
        {"Poly4", CurveOsc::renderPoly4, 4},         {"Poly11", CurveOsc::renderPoly11, 4},
        {"Poly2SSE2", CurveOsc::renderPoly2SSE2, 2}, {"Poly4SSE2", CurveOsc::renderPoly4SSE2, 4},
        {"Poly11SSE2", CurveOsc::renderPoly11SSE2, 4}, {"SyncPoly1", CurveOsc::renderSyncPoly1, 1},
        {"SyncPoly2", CurveOsc::renderSyncPoly2, 2}, {"SyncPoly4", CurveOsc::renderSyncPoly4, 4},
        {"SyncPoly11", CurveOsc::renderSyncPoly11, 4}};
    return list;
}

// One oscillator at its defaults with both effects off, its pitch following modulator 5 (the
// key source) held at 17/64, which plays note 93 (440 Hz).
struct Osc {
    std::unique_ptr<Rig> rig;
    explicit Osc(int voices = 1) : rig(std::make_unique<Rig>("OSC1: Oscillator1", voices)) {
        rig->engage();
        rig->setDefaults();
        rig->set(kFX1Tp, 0);
        rig->set(kFX2Tp, 0);
        rig->set(kKeySrc, 5);
        key(17.0f / 64.0f);
    }
    void key(float value) { std::fill(rig->row(5), rig->row(5) + 16, value); }
    VoiceState& voice(int v = 0) { return *rig->module->voiceState(v); }
    // Renders whole sub-blocks of a new note with the routine; left and right channel.
    std::pair<std::vector<float>, std::vector<float>> render(AM_ProcessCallback routine, int blocks, int v = 0,
                                                             bool newNote = true) {
        AM_ModuleRecord r = rig->record(v);
        r.callback = routine;
        r.inputChannel = r.outputChannel = static_cast<uint8_t>(2 * v);
        if (newNote)
            voice(v).newNote = 1;
        std::vector<float> l, rr;
        for (int b = 0; b < blocks; ++b) {
            std::fill(rig->buses.begin(), rig->buses.end(), 0.0f);
            rig->run(r, 0, 4);
            l.insert(l.end(), rig->bus(2 * v), rig->bus(2 * v) + 64);
            rr.insert(rr.end(), rig->bus(2 * v + 1), rig->bus(2 * v + 1) + 64);
        }
        return {l, rr};
    }
};

std::vector<float> mono(const std::pair<std::vector<float>, std::vector<float>>& lr) {
    std::vector<float> m(lr.first.size());
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = lr.first[i] + lr.second[i];
    return m;
}

// Magnitude of one frequency in a Hann-windowed signal (from sample `skip` on).
double magnitudeAt(const std::vector<float>& x, double hz, size_t skip = 4096) {
    const size_t n = x.size() - skip;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        const double a = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
        re += w * x[skip + i] * std::cos(a);
        im -= w * x[skip + i] * std::sin(a);
    }
    return std::sqrt(re * re + im * im) * 4.0 / static_cast<double>(n);
}

double crossingsPerSecond(const std::vector<float>& x, size_t skip = 4096) {
    int crossings = 0;
    for (size_t i = skip + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            ++crossings;
    return crossings * kRate / static_cast<double>(x.size() - skip);
}

TEST(OscRender, TheSegmentTableAndTheCubicFollowTheEqualTemperedScale) {
    for (float m = 0.0f; m < 192.0f; m += 0.37f) {
        const double exact = 110.0 * std::pow(2.0, (m - 69.0) / 12.0);
        EXPECT_NEAR(AM_OscRender::tableNoteToHz(m) / exact, 1.0, 2e-4) << m;
        EXPECT_NEAR(AM_OscRender::noteToHz(m) / exact, 1.0, 2e-3) << m;
    }
    EXPECT_NEAR(AM_OscRender::tableNoteToHz(93.0f), 440.0, 0.05);
}

// With no detune every routine plays the key source's pitch: 5/64 is note 81 (220 Hz) and
// 17/64 note 93 (440 Hz).
TEST(OscRender, EveryRoutinePlaysTheKeySourcePitch) {
    for (const Routine& routine : allRoutines())
        for (const auto& [key, hz] : {std::pair{17.0f / 64.0f, 440.0}, std::pair{5.0f / 64.0f, 220.0}}) {
            Osc osc;
            osc.key(key);
            // Every stack voice from the same phase, so the sum crosses zero once per cycle.
            std::fill(std::begin(osc.voice().phaseA), std::end(osc.voice().phaseA), 0u);
            std::fill(std::begin(osc.voice().extraPhase), std::end(osc.voice().extraPhase), 0u);
            const auto out = mono(osc.render(routine.call, 750));
            EXPECT_NEAR(crossingsPerSecond(out), hz, 2.0) << routine.name;
        }
}

// The target gains of each pan slot: the single voice pans fully, the stacks stop at 0.001;
// `Vol` 200 is a factor 2, 1.2 in the eleven-voice stack.
TEST(OscRender, PanLawAndVolumeOfEachRoutine) {
    for (const Routine& routine : allRoutines()) {
        const bool eleven = std::string(routine.name).find("11") != std::string::npos;
        const bool single = routine.call == CurveOsc::renderPoly1 || routine.call == CurveOsc::renderPoly1SSE2;
        struct Case { float pan, vol, polyWidth; };
        for (const Case& c : {Case{-100, 200, 0}, Case{100, 100, 0}, Case{0, 200, 40}}) {
            Osc osc;
            osc.rig->set(kPan, c.pan);
            osc.rig->set(kVol, c.vol);
            osc.rig->set(kPolW, c.polyWidth);
            osc.render(routine.call, 1);
            const float v = std::min(2.0f, c.vol * (eleven ? 0.006f : 0.01f));
            const float p = c.pan * 0.005f + 0.5f, w = c.polyWidth * 0.005f;
            const float spread[4] = {-w, w, -0.6f * w, 0.6f * w};
            for (int s = 0; s < routine.slots; ++s) {
                float ps = p + (routine.slots > 1 ? spread[s] : 0.0f);
                ps = single ? std::clamp(ps, 0.0f, 1.0f) : std::clamp(ps, 0.001f, 0.999f);
                EXPECT_NEAR(osc.voice().previousLeft[s], std::sqrt(1.0f - ps) * v, 1e-5f) << routine.name << " slot " << s;
                EXPECT_NEAR(osc.voice().previousRight[s], std::sqrt(ps) * v, 1e-5f) << routine.name << " slot " << s;
            }
        }
    }
}

// The stacks' voices stand in the spectrum at m + k * detune, k from each stack's list.
TEST(OscRender, StackDetuneIsVisibleInTheSpectrum) {
    struct Case { AM_ProcessCallback routine; std::vector<float> k; };
    const std::vector<Case> cases = {
        {CurveOsc::renderPoly2, {1.0f, -1.0f}},
        {CurveOsc::renderPoly4SSE2, {1.0f, -1.0f, -0.303f, 0.291f}},
        {CurveOsc::renderPoly11SSE2, {1.0f, -1.0f, -0.303f, 0.291f, 1.51f, 1.232f, 0.5f, 0.75f, -0.5f, -1.252f, -1.49f}},
        {CurveOsc::renderSyncPoly4, {1.0f, -1.0f, -0.303f, 0.291f}}};
    for (const Case& c : cases) {
        Osc osc;
        osc.rig->set(kDtun, 50);  // half a semitone
        osc.rig->set(kPolW, 0);
        const auto out = mono(osc.render(c.routine, 3000));  // four seconds
        double weakest = 1e9;
        for (float k : c.k)
            weakest = std::min(weakest, magnitudeAt(out, 440.0 * std::pow(2.0, k * 0.5 / 12.0)));
        const double centre = magnitudeAt(out, 440.0);
        EXPECT_GT(weakest, 4.0 * centre) << "no stack voice plays the undetuned note";
        EXPECT_GT(weakest, 0.02);
    }
}

// Sync: the sound repeats with the master cycle, so the slave's own pitch (7 semitones up, not
// a harmonic of the master) carries almost nothing; at 12 semitones the wave plays twice per
// master cycle.
TEST(OscRender, HardSyncRestartsOncePerMasterCycle) {
    for (AM_ProcessCallback routine : {CurveOsc::renderSyncPoly1, CurveOsc::renderSyncPoly2, CurveOsc::renderSyncPoly4,
                                       CurveOsc::renderSyncPoly11}) {
        Osc osc;
        osc.rig->set(kSncOn, 1);
        osc.rig->set(kSync, 7);
        const auto out = mono(osc.render(routine, 750));
        const double slave = magnitudeAt(out, 440.0 * std::pow(2.0, 7.0 / 12.0));
        const double master = magnitudeAt(out, 440.0) + magnitudeAt(out, 880.0);
        EXPECT_LT(slave, 0.05 * master);
        Osc octave;
        octave.rig->set(kRePhs, 1);  // every stack voice's master and slave from the same phase
        octave.rig->set(kSncOn, 1);
        octave.rig->set(kSync, 12);
        EXPECT_NEAR(crossingsPerSecond(mono(octave.render(routine, 750))), 880.0, 4.0);
    }
}

// Pulse width: with `Phse` 50 the two phases of a saw stand half a cycle apart, so their
// difference is a square (half width): even harmonics cancel and it is positive half the time.
TEST(OscRender, PulseWidthModeTurnsASawIntoAHalfWidthPulse) {
    for (int pwm : {1, 0}) {
        Osc osc;
        osc.rig->set(kPwmOn, static_cast<float>(pwm));
        osc.rig->set(kPhse, 50);
        const auto out = mono(osc.render(CurveOsc::renderSyncPoly1, 750));
        const double ratio = magnitudeAt(out, 880.0) / magnitudeAt(out, 440.0);
        if (pwm) {
            EXPECT_LT(ratio, 0.02);
            const auto positive = std::count_if(out.begin() + 4096, out.end(), [](float s) { return s > 0.0f; });
            EXPECT_NEAR(static_cast<double>(positive) / static_cast<double>(out.size() - 4096), 0.5, 0.03);
        } else {
            EXPECT_NEAR(ratio, 0.5, 0.1) << "a plain saw has its second harmonic at half the first";
        }
    }
}

// A one-tick call still spreads a gain change over 16 samples; Renderer mode 2 spreads it at
// half the step over 32 samples of its own buffers.
TEST(OscRender, AOneTickCallRampsTheGainOverTheTick) {
    for (const Routine& routine : allRoutines())
        for (int renderer : {0, 2}) {
            Osc osc;
            osc.rig->set(kRend, static_cast<float>(renderer));
            osc.render(routine.call, 8);
            const std::vector<uint8_t> saved(reinterpret_cast<uint8_t*>(&osc.voice()),
                                             reinterpret_cast<uint8_t*>(&osc.voice()) + sizeof(VoiceState));
            auto oneTick = [&](float vol) {
                std::memcpy(static_cast<void*>(&osc.voice()), saved.data(), saved.size());
                osc.rig->set(kVol, vol);
                AM_ModuleRecord r = osc.rig->record(0);
                r.callback = routine.call;
                std::fill(osc.rig->buses.begin(), osc.rig->buses.end(), 0.0f);
                std::fill(std::begin(osc.voice().mode2Left), std::end(osc.voice().mode2Left), 0.0f);
                osc.rig->run(r, 2, 1);
                const float* out = renderer == 2 ? osc.voice().mode2Left : osc.rig->bus(0) + 32;
                return std::vector<float>(out, out + (renderer == 2 ? 32 : 16));
            };
            const std::vector<float> steady = oneTick(100), falling = oneTick(50);
            const int samples = static_cast<int>(steady.size());
            for (int i = 0; i < samples; ++i) {
                if (std::fabs(steady[static_cast<size_t>(i)]) < 0.05f)
                    continue;
                const float expected = 1.0f - 0.5f * static_cast<float>(i) / 16.0f * (renderer == 2 ? 0.5f : 1.0f);
                EXPECT_NEAR(falling[static_cast<size_t>(i)] / steady[static_cast<size_t>(i)], expected, 2e-3f)
                    << routine.name << " mode " << renderer << " sample " << i;
            }
        }
}

// Magnitudes of many frequencies of one Hann-windowed stretch (Goertzel, no trigonometry per sample).
std::vector<double> magnitudesAt(const std::vector<float>& x, const std::vector<double>& hz, size_t skip,
                                 double rate = kRate) {
    const size_t n = x.size() - skip;
    std::vector<double> window(n);
    for (size_t i = 0; i < n; ++i)
        window[i] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n))) *
                    x[skip + i];
    std::vector<double> out;
    for (double f : hz) {
        const double w = 2.0 * std::numbers::pi * f / rate, c = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (double v : window) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        out.push_back(std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) * 4.0 / static_cast<double>(n));
    }
    return out;
}

// A saw swept over the keyboard (notes 48 to 144, 65 Hz to 8.4 kHz; below that the harmonics
// stand too close for the window to tell them from aliases): everything that is not a harmonic
// of the note stays more than 70 dB below the fundamental.
TEST(OscRender, ASawSweptOverTheKeyboardKeepsItsAliasesLow) {
    for (float note = 48.0f; note <= 144.0f; note += 8.0f) {
        Osc osc;
        osc.key((note - 76.0f) / 64.0f);
        const auto out = mono(osc.render(CurveOsc::renderPoly1, 800));
        const double f0 = AM_OscRender::noteToHz(note);
        std::vector<double> probes = {f0};
        for (double hz = 20.0; hz < kRate / 2 - 20.0; hz += 53.0) {
            const double k = hz / f0;
            if (std::fabs(k - std::round(k)) * f0 > 12.0)  // away from a harmonic and its window skirt
                probes.push_back(hz);
        }
        const std::vector<double> m = magnitudesAt(out, probes, 4096);
        ASSERT_GT(m.size(), 10u) << "note " << note;
        const double worst = *std::max_element(m.begin() + 1, m.end());
        const double db = 20.0 * std::log10(std::max(worst, 1e-12) / m[0]);
        RecordProperty("aliases_note_" + std::to_string(static_cast<int>(note)), std::to_string(db));
        EXPECT_LT(db, -70.0) << "note " << note;
    }
}

// At the top of the range and beyond (notes 120 to 168, 2.1 to 33.5 kHz, reachable with Tune and
// key scaling) the wave keeps only the harmonics below half the sample rate; a note whose
// fundamental lies above it is silent instead of folding back: nothing but harmonics of the note
// rises above -80 dB of full scale, at 44.1 and at 96 kHz.
TEST(OscRender, NotesAtTheTopOfTheRangeDoNotAlias) {
    for (double rate : {44100.0, 96000.0})
        for (float note = 120.0f; note <= 168.0f; note += 3.0f) {
            Osc osc;
            osc.rig->info.sampleRate = static_cast<float>(rate);
            osc.rig->info.samplePeriod = static_cast<float>(1.0 / rate);
            osc.rig->info.sampleRateD = rate;
            osc.key((note - 76.0f) / 64.0f);
            // Long enough that the window's skirt 40 Hz beside a harmonic lies below -95 dB.
            const auto out = mono(osc.render(CurveOsc::renderPoly1, 600));
            const double f0 = AM_OscRender::noteToHz(note);
            std::vector<double> probes;
            for (double hz = 30.0; hz < rate / 2 - 30.0; hz += 97.0) {
                const double k = hz / f0;
                if (hz >= rate / 2 || k < 0.5 || std::fabs(k - std::round(k)) * f0 > 40.0)
                    probes.push_back(hz);  // away from every harmonic below half the rate
            }
            const std::vector<double> m = magnitudesAt(out, probes, 2048, rate);
            const double worst = 20.0 * std::log10(std::max(*std::max_element(m.begin(), m.end()), 1e-12));
            EXPECT_LT(worst, -80.0) << "note " << note << " (" << f0 << " Hz) at " << rate << " Hz";
            if (f0 > rate / 2) {
                const double peak = std::fabs(*std::max_element(out.begin() + 2048, out.end(),
                                                                [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
                EXPECT_LT(peak, 1e-4) << "note " << note << " above half the rate sounds at all";
            }
        }
}

// The SSE2 and AVX2 routines give the plain routines' sound sample for sample over a table of
// settings: the stacks bit for bit (they sum in the same order), the single voice, whose vector
// gains are start plus steps rather than running sums, within rounding. The settings lead the
// vector stacks through each of their shortcuts: a held note (zero morph weight, fixed gains), a
// wave rebuilt over itself at every interval (a morph weight that runs over a settled table),
// gains that ramp, and a wave that changes (the full morph); the pan slots' gains, which the
// vector routines set up as one vector, past the pan range and with a width that is not a number.
// Calls cover whole sub-blocks and parts of them, with wave builds between their ticks, so that
// the vector stacks play runs of ticks with the same steps as one loop call and break them where
// a step changes or a wave is built; renderer mode 2 plays such runs at 32 samples a tick. The
// AVX2 rows, both forms (gathers and loads) whichever the processor plays, run where the
// processor has AVX2.
TEST(OscRender, VectorRoutinesAgreeWithThePlainOnes) {
    struct Pair { AM_ProcessCallback plain, simd; bool exact, avx2; };
    struct Setting { const char* name; void (*apply)(Osc&); uint32_t facts; };
    const Setting settings[] = {
        {"pitch, volume and phase moving",
         [](Osc& o) {
             o.rig->set(kPhsMSrc, 6);
             o.rig->set(kPhsMDpt, 30);
             o.rig->set(kVolSc, 6);
             o.rig->set(kVolDt, 50);
             o.rig->set(kPrec, 9);
             o.rig->set(kTMSrc, 6);  // the pitch moves from tick to tick
             o.rig->set(kTMDpt, 2);
         },
         0},
        {"held note", [](Osc&) {}, kTablePlain},
        {"pan swept past both ends, wide",
         [](Osc& o) {
             o.rig->set(kPanSc, 6);
             o.rig->set(kPanDt, 100);
             o.rig->set(kPolW, 100);
         },
         kTablePlain},
        {"pan width not a number", [](Osc& o) { o.rig->set(kPolW, NAN); }, kTablePlain},
        {"held note, phase moving",  // one-tick calls whose note holds while their offset moves
         [](Osc& o) {
             o.rig->set(kPhsMSrc, 6);
             o.rig->set(kPhsMDpt, 30);
         },
         kTablePlain},
        {"held note, volume moving",
         [](Osc& o) {
             o.rig->set(kVolSc, 6);
             o.rig->set(kVolDt, 50);
         },
         kTablePlain},
        {"wave stored over itself",  // an effect without a change threshold rebuilds at every interval
         [](Osc& o) {
             o.rig->set(kFX1Tp, 4);
             o.rig->set(kSFX1, 30);
             o.rig->set(kPrec, 9);
         },
         kTableSettled},
        {"wave stored over itself, volume moving",  // the running morph weight with gains that ramp
         [](Osc& o) {
             o.rig->set(kFX1Tp, 4);
             o.rig->set(kSFX1, 30);
             o.rig->set(kPrec, 9);
             o.rig->set(kVolSc, 6);
             o.rig->set(kVolDt, 50);
         },
         kTableSettled},
        {"phases a few samples before their wrap",
         [](Osc& o) {
             for (uint32_t l = 0; l < 4; ++l)
                 o.voice().phaseA[l] = AM_OscRender::kPhaseMask - 40000u * l;
             for (uint32_t e = 0; e < 7; ++e)
                 o.voice().extraPhase[e] = AM_OscRender::kPhaseMask - 30000u * e;
         },
         kTablePlain},
        {"wave position moving",
         [](Osc& o) {
             o.rig->set(kWPSrc, 6);
             o.rig->set(kWPDpt, 8);
             o.rig->set(kPrec, 9);
         },
         0},
        {"effect amount moving, built every 17 ticks",  // new waves inside calls, between ticks of a run
         [](Osc& o) {
             o.rig->set(kFX1Tp, 4);
             o.rig->set(kFX1Sc, 6);
             o.rig->set(kFX1Dt, 60);
             o.rig->set(kPrec, 8.5f);
         },
         0},
        {"renderer mode 2, held note, volume moving",  // 32 samples a tick, into the voice's buffers
         [](Osc& o) {
             o.rig->set(kRend, 2);
             o.rig->set(kVolSc, 6);
             o.rig->set(kVolDt, 50);
         },
         kTablePlain},
    };
    for (const Pair& p : {Pair{CurveOsc::renderPoly1, CurveOsc::renderPoly1SSE2, false, false},
                          Pair{CurveOsc::renderPoly2, CurveOsc::renderPoly2SSE2, true, false},
                          Pair{CurveOsc::renderPoly4, CurveOsc::renderPoly4SSE2, true, false},
                          Pair{CurveOsc::renderPoly11, CurveOsc::renderPoly11SSE2, true, false},
                          Pair{CurveOsc::renderPoly2, CurveOsc::renderPoly2AVX2, true, true},
                          Pair{CurveOsc::renderPoly4, CurveOsc::renderPoly4AVX2, true, true},
                          Pair{CurveOsc::renderPoly11, CurveOsc::renderPoly11AVX2, true, true},
                          Pair{CurveOsc::renderPoly2, CurveOsc::renderPoly2AVX2Loads, true, true},
                          Pair{CurveOsc::renderPoly4, CurveOsc::renderPoly4AVX2Loads, true, true},
                          Pair{CurveOsc::renderPoly11, CurveOsc::renderPoly11AVX2Loads, true, true}}) {
        if (p.avx2 && !AM_Platform::cpuFeatures().avx2)
            continue;
        for (const Setting& setting : settings) {
            Osc osc(2);
            osc.rig->set(kDtun, 37);
            osc.rig->set(kPolW, 60);
            setting.apply(osc);
            float* own = osc.voice(1).waveTable;
            std::memcpy(static_cast<void*>(&osc.voice(1)), &osc.voice(0), sizeof(VoiceState));
            osc.voice(1).waveTable = own;
            std::vector<float> a, b;
            AM_ModuleRecord r0 = osc.rig->record(0), r1 = osc.rig->record(1);
            r0.callback = p.plain;
            r1.callback = p.simd;
            r1.inputChannel = r1.outputChannel = 2;
            // Sub-blocks split into calls of 4, 1 + 3 and 2 + 1 + 1 ticks, as shorter host blocks do.
            const std::vector<std::vector<int>> splits = {{4}, {1, 3}, {2, 1, 1}};
            for (int block = 0; block < 200; ++block) {
                // Half way the stack's spread changes under a held note, in a call of four ticks:
                // the vector stacks' phase fractions must be made anew.
                if (block == 99)
                    osc.rig->set(kDtun, 52);
                // Each tick of the row has its own value, so a tick reading another tick's shows.
                for (int i = 0; i < 16; ++i)
                    osc.rig->row(6)[i] = std::sin(0.05f * static_cast<float>(block) + 0.01f * static_cast<float>(i / 4));
                std::fill(osc.rig->buses.begin(), osc.rig->buses.end(), 0.0f);
                int first = 0;
                for (int ticks : splits[static_cast<size_t>(block % 3)]) {
                    osc.rig->run(r0, first, ticks);
                    osc.rig->run(r1, first, ticks);
                    first += ticks;
                }
                for (int i = 0; i < 128; ++i) {
                    a.push_back(osc.rig->bus(0)[i]);
                    b.push_back(osc.rig->bus(2)[i]);
                }
                // Renderer mode 2 plays into the voice's own buffers (zeros in the other modes).
                a.insert(a.end(), std::begin(osc.voice(0).mode2Left), std::end(osc.voice(0).mode2Left));
                b.insert(b.end(), std::begin(osc.voice(1).mode2Left), std::end(osc.voice(1).mode2Left));
            }
            float worst = 0.0f, peak = 0.0f;
            for (size_t i = 0; i < a.size(); ++i) {
                worst = std::max(worst, std::fabs(a[i] - b[i]));
                peak = std::max(peak, std::fabs(a[i]));
            }
            EXPECT_GT(peak, 0.1f) << setting.name;
            // The single voice's start-plus-steps gains move further from the running sums over
            // the 32-sample ticks of renderer mode 2.
            const bool doubled = osc.rig->module->sharedState()->i(kRend) == 2;
            EXPECT_LT(worst, doubled && !p.exact ? 4e-5f : 1e-5f) << setting.name;
            if (p.exact) {
                EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << setting.name;
            }
            RecordProperty("largest_difference", std::to_string(static_cast<double>(worst) * 1e9) + "e-9");
            const VoiceState &v0 = osc.voice(0), &v1 = osc.voice(1);
            EXPECT_EQ(std::memcmp(v0.phaseA, v1.phaseA, sizeof(v0.phaseA)), 0) << setting.name;
            EXPECT_EQ(std::memcmp(v0.extraPhase, v1.extraPhase, sizeof(v0.extraPhase)), 0) << setting.name;
            if (p.exact) {
                EXPECT_EQ(std::bit_cast<uint32_t>(settledMorphWeight(v0)), std::bit_cast<uint32_t>(settledMorphWeight(v1)))
                    << setting.name;
            }
            if (setting.facts != 0) {
                uint32_t facts;
                std::memcpy(&facts, v1.waveTable + kTableFactsAt, sizeof(facts));
                EXPECT_EQ(facts, setting.facts) << setting.name << ": the setting misses its shortcut";
            }
        }
    }
}

// The vector stacks keep their set-up (the rows of their sources, the slot gains, the ticks'
// notes and offsets, the phase fractions, the loop's morph work) between calls while its inputs
// hold, and a held note's one-tick call takes all of it over at once. A twin voice that forgets
// what it kept before every call makes it anew each time; with changes of every input at chosen calls (parameters, modulation values and sources moving
// with and without depth, the modulation table and its row count, the sample rate, note starts,
// the renderer mode, silence, other routines rendering the voice in between), in calls of 1, 2,
// 3 and 4 ticks, the twins' samples and states must agree call by call.
TEST(OscRender, StackSetUpKeptBetweenCallsMatchesSetUpMadeEveryCall) {
    struct Change {
        int call;
        int32_t param;  // -1: a note start at the velocity `value`, -2: another modulation table, -3: row count 9,
                        // -4: row count back, -5: the volume source's row jumps, -6: the pan source's row jumps,
                        // -7: the next stack routine of the same processor level, -8: the sample rate `value`,
        // -9: the four-voice sync routine (`value` 1; it builds waves of its own) or back (0),
        // -10: the single-voice routine (`value` 1; no wave build on the way) or back (0)
        float value;
    };
    const Change changes[] = {
        {5, kVol, 70},       {9, kPan, 40},      {13, kPolW, 90},    {17, kPanSc, 6},     {18, kPanDt, 50},
        {21, kVolSc, 7},     {22, kVolDt, 30},   {25, -5, 0},        {27, kTune, 5},      {29, kKeyScl, 90},
        {33, kTMSrc, 8},     {34, kTMDpt, 3},    {37, kVtoS, 9},     {41, kVtoD, 20},     {45, kPhsMSrc, 10},
        {31, -6, 0},         {46, kPhsMDpt, 40}, {49, kPhse, 30},    {57, kDtun, 60},     {63, -1, 10},
        {65, kRend, 2},      {69, kRend, 0},     {73, -2, 0},        {77, -3, 0},         {81, -4, 0},
        {85, kPolW, NAN},    {89, kPolW, 30},    {93, kVol, 0},      {97, kVol, 100},     {99, kRePhs, 1},
        {99, -1, 100},       {105, kVtoD, 0},    {106, kTMSrc, 0},   {109, kKeySrc, 11},  {113, kKeySrc, 5},
        {116, kTune, 9},     {118, kPhse, 50},   {119, -7, 0},       {125, kVol, 80},
        // Without width the single voice ends at the first slot's targets, so the stack comes
        // back to its kept gains and held calls on the phases, values and offset it left.
        {120, kPolW, 0},     {122, -10, 1},      {124, -10, 0},
        {53, -8, 44100},     {59, -8, 48000},
        // New waves at the builds from here on (the effect amount follows a source that moves
        // every tick), so the loops' morph work changes from build to build.
        {71, kFX1Tp, 4},     {71, kFX1Sc, 9},    {71, kFX1Dt, 60},   {101, -9, 1},       {111, -9, 0}};
    const bool avx2 = AM_Platform::cpuFeatures().avx2;
    struct Stack { const char* name; AM_ProcessCallback routine, next; bool avx2; };
    for (const Stack& stack :
         {Stack{"Poly2SSE2", CurveOsc::renderPoly2SSE2, CurveOsc::renderPoly4SSE2, false},
          Stack{"Poly4SSE2", CurveOsc::renderPoly4SSE2, CurveOsc::renderPoly11SSE2, false},
          Stack{"Poly11SSE2", CurveOsc::renderPoly11SSE2, CurveOsc::renderPoly2SSE2, false},
          Stack{"Poly2AVX2", CurveOsc::renderPoly2AVX2, CurveOsc::renderPoly4AVX2, true},
          Stack{"Poly4AVX2", CurveOsc::renderPoly4AVX2, CurveOsc::renderPoly11AVX2, true},
          Stack{"Poly11AVX2", CurveOsc::renderPoly11AVX2, CurveOsc::renderPoly2AVX2, true},
          Stack{"Poly2AVX2Loads", CurveOsc::renderPoly2AVX2Loads, CurveOsc::renderPoly4AVX2Loads, true},
          Stack{"Poly4AVX2Loads", CurveOsc::renderPoly4AVX2Loads, CurveOsc::renderPoly11AVX2Loads, true},
          Stack{"Poly11AVX2Loads", CurveOsc::renderPoly11AVX2Loads, CurveOsc::renderPoly2AVX2Loads, true}}) {
        if (stack.avx2 && !avx2)
            continue;
        Osc osc(2);
        osc.rig->set(kDtun, 37);
        osc.rig->set(kPolW, 60);
        osc.rig->set(kPrec, 9);
        // The velocity zones: full gain from velocity 96, 63/127 at velocity 10.
        const uint32_t zones[4] = {0x243C4C58u, 0x7F7F7F7Fu, 0x18304860u, 0x3F7F7F7Fu};
        std::memcpy(osc.rig->module->sharedState()->keyVelZones, zones, sizeof(zones));
        osc.rig->info.voiceKey = 60;
        osc.rig->info.voiceVelocity = 100;
        // The table not in use holds other values, so that reading it shows.
        std::vector<float> otherRows = osc.rig->rows;
        float panRow = 0.3f;
        auto fillRows = [&](std::vector<float>& rows, int block, float volumeRow) {
            auto row = [&](int m) { return rows.data() + AM_HostInfo::kControlValuesPerRow * m; };
            if (rows.data() != osc.rig->info.modulationValues) {
                std::fill(rows.begin(), rows.end(), 0.77f);
                return;
            }
            for (int i = 0; i < 16; ++i) {
                const float tick = static_cast<float>(i / 4);
                row(5)[i] = 17.0f / 64.0f;
                row(6)[i] = panRow;
                row(7)[i] = volumeRow;
                row(8)[i] = std::sin(0.05f * static_cast<float>(block) + 0.01f * tick);
                row(9)[i] = 0.5f + 0.4f * std::sin(0.3f * static_cast<float>(block) + 0.7f * tick);  // moves every tick
                row(10)[i] = 0.2f;
                row(11)[i] = 0.3f;
            }
        };
        float* own = osc.voice(1).waveTable;
        std::memcpy(static_cast<void*>(&osc.voice(1)), &osc.voice(0), sizeof(VoiceState));
        osc.voice(1).waveTable = own;
        AM_ModuleRecord kept = osc.rig->record(0), fresh = osc.rig->record(1);
        kept.callback = fresh.callback = stack.routine;
        fresh.inputChannel = fresh.outputChannel = 2;
        osc.voice(0).newNote = osc.voice(1).newNote = 1;
        const std::vector<std::vector<int>> splits = {{1, 1, 1, 1}, {4}, {1, 1, 1, 1}, {2, 1, 1}, {1, 3}};
        float volumeRow = 0.1f, peak = 0.0f;
        int call = 0, keptCalls = 0, heldCalls = 0;
        for (int block = 0; call < 130; ++block) {
            fillRows(osc.rig->rows, block, volumeRow);
            fillRows(otherRows, block, volumeRow);
            std::fill(osc.rig->buses.begin(), osc.rig->buses.end(), 0.0f);
            int first = 0;
            for (int ticks : splits[static_cast<size_t>(block % 5)]) {
                for (const Change& c : changes) {
                    if (c.call != call)
                        continue;
                    if (c.param == -1) {
                        osc.voice(0).newNote = osc.voice(1).newNote = 1;
                        osc.rig->info.voiceVelocity = static_cast<int32_t>(c.value);
                    } else if (c.param == -2) {
                        osc.rig->info.modulationValues = otherRows.data();
                        fillRows(otherRows, block, volumeRow);
                        fillRows(osc.rig->rows, block, volumeRow);
                    } else if (c.param == -3) {
                        osc.rig->info.modulationRowCount = 9;
                    } else if (c.param == -4) {
                        osc.rig->info.modulationRowCount = vexa_test::ModuleRig<CurveOsc>::kRows;
                    } else if (c.param == -5 || c.param == -6) {
                        (c.param == -5 ? volumeRow : panRow) = 0.9f;
                        fillRows(osc.rig->rows, block, volumeRow);
                        fillRows(otherRows, block, volumeRow);
                    } else if (c.param == -7) {
                        kept.callback = fresh.callback = stack.next;
                    } else if (c.param == -9) {
                        kept.callback = fresh.callback = c.value != 0 ? CurveOsc::renderSyncPoly4 : stack.routine;
                    } else if (c.param == -10) {
                        kept.callback = fresh.callback = c.value != 0 ? CurveOsc::renderPoly1SSE2 : stack.next;
                    } else if (c.param == -8) {
                        osc.rig->info.samplePeriod = 1.0f / c.value;
                    } else {
                        osc.rig->set(c.param, c.value);
                    }
                }
                forgetKeptSetUp(osc.voice(1));
                const KeptStackSetUp before = osc.voice(0).kept;
                osc.rig->run(kept, first, ticks);
                osc.rig->run(fresh, first, ticks);
                const VoiceState &a = osc.voice(0), &b = osc.voice(1);
                keptCalls += a.kept.gains != 0 && a.newNote == 0 ? 1 : 0;
                // A held one-tick call takes everything over and makes nothing anew.
                heldCalls += ticks == 1 && std::memcmp(&before, &a.kept, sizeof(before)) == 0 ? 1 : 0;
                const std::string where = std::string(stack.name) + ", call " + std::to_string(call);
                ASSERT_EQ(std::memcmp(osc.rig->bus(0), osc.rig->bus(2), 2 * AM_HostInfo::kBusFrames * sizeof(float)), 0)
                    << where;
                ASSERT_EQ(std::memcmp(a.mode2Left, b.mode2Left, sizeof(a.mode2Left)), 0) << where;
                ASSERT_EQ(std::memcmp(a.phaseA, b.phaseA, sizeof(a.phaseA)), 0) << where;
                ASSERT_EQ(std::memcmp(a.extraPhase, b.extraPhase, sizeof(a.extraPhase)), 0) << where;
                ASSERT_EQ(std::memcmp(a.previousLeft, b.previousLeft, sizeof(a.previousLeft)), 0) << where;
                ASSERT_EQ(std::memcmp(a.lastWave, b.lastWave, sizeof(a.lastWave)), 0) << where;
                ASSERT_EQ(std::bit_cast<uint32_t>(settledMorphWeight(a)), std::bit_cast<uint32_t>(settledMorphWeight(b)))
                    << where;
                ASSERT_EQ(a.previousOffset, b.previousOffset) << where;
                ASSERT_EQ(a.newNote, b.newNote) << where;
                for (int i = 0; i < 128; ++i)
                    peak = std::max(peak, std::fabs(osc.rig->bus(0)[i]));
                first += ticks;
                ++call;
            }
        }
        EXPECT_GT(peak, 0.1f) << stack.name;
        EXPECT_GT(keptCalls, 60) << stack.name << ": the kept set-up is not in use";
        EXPECT_GT(heldCalls, 10) << stack.name << ": no call is held";
    }
}

// Over a settled table (the wave stored over itself) the vector stacks leave the morph weight's
// steps to the voice (morphSteps) in place of running the weight. A twin on the plain routine,
// which runs it sample by sample, must agree with the weight those steps make, call by call, on
// held notes and through everything that reads the weight or sets it anew: wave builds, note
// starts, the single-voice and sync routines, a forgotten set-up, a parameter change and renderer
// mode 2 (32 steps a tick).
TEST(OscRender, TheStacksMorphWeightStepsMakeThePlainRoutinesWeight) {
    struct Stack { const char* name; AM_ProcessCallback routine, plain; bool avx2; };
    const Stack stacks[] = {{"Poly2SSE2", CurveOsc::renderPoly2SSE2, CurveOsc::renderPoly2, false},
                            {"Poly4SSE2", CurveOsc::renderPoly4SSE2, CurveOsc::renderPoly4, false},
                            {"Poly11AVX2", CurveOsc::renderPoly11AVX2, CurveOsc::renderPoly11, true},
                            {"Poly4AVX2", CurveOsc::renderPoly4AVX2, CurveOsc::renderPoly4, true},
                            {"Poly4AVX2Loads", CurveOsc::renderPoly4AVX2Loads, CurveOsc::renderPoly4, true}};
    // From `call` on: 'n' a note start, 'f' the stack forgets its set-up, 'v' a volume change,
    // 'r' renderer mode 2, '1' / 's' both play the single-voice / sync routine, 'b' back.
    struct Event { int call; char what; };
    const Event events[] = {{30, 'f'}, {41, 'v'}, {55, 'n'}, {70, '1'}, {74, 'b'}, {90, 's'},
                            {93, 'b'}, {110, 'r'}, {150, 'n'}, {165, 'f'}, {180, '1'}, {182, 'b'}};
    for (const Stack& stack : stacks) {
        if (stack.avx2 && !AM_Platform::cpuFeatures().avx2)
            continue;
        Osc osc(2);
        osc.rig->set(kDtun, 37);
        osc.rig->set(kPolW, 60);
        osc.rig->set(kFX1Tp, 4);
        osc.rig->set(kSFX1, 30);
        osc.rig->set(kPrec, 9);
        float* own = osc.voice(1).waveTable;
        std::memcpy(static_cast<void*>(&osc.voice(1)), &osc.voice(0), sizeof(VoiceState));
        osc.voice(1).waveTable = own;
        osc.voice(0).newNote = osc.voice(1).newNote = 1;
        AM_ModuleRecord vector = osc.rig->record(0), plain = osc.rig->record(1);
        vector.callback = stack.routine;
        plain.callback = stack.plain;
        plain.inputChannel = plain.outputChannel = 2;
        const std::vector<std::vector<int>> splits = {{1, 1, 1, 1}, {4}, {1, 1, 1, 1}, {2, 1, 1}};
        int call = 0, stepsLeft = 0;
        for (int block = 0; call < 200; ++block) {
            std::fill(osc.rig->buses.begin(), osc.rig->buses.end(), 0.0f);
            int first = 0;
            for (int ticks : splits[static_cast<size_t>(block % 4)]) {
                for (const Event& e : events) {
                    if (e.call != call)
                        continue;
                    if (e.what == 'n')
                        osc.voice(0).newNote = osc.voice(1).newNote = 1;
                    else if (e.what == 'f')
                        forgetKeptSetUp(osc.voice(0));
                    else if (e.what == 'v')
                        osc.rig->set(kVol, 70);
                    else if (e.what == 'r')
                        osc.rig->set(kRend, 2);
                    else if (e.what == 'b')
                        vector.callback = stack.routine, plain.callback = stack.plain;
                    else
                        vector.callback = plain.callback = e.what == '1' ? CurveOsc::renderPoly1SSE2 : CurveOsc::renderSyncPoly4;
                }
                osc.rig->run(vector, first, ticks);
                osc.rig->run(plain, first, ticks);
                const VoiceState &a = osc.voice(0), &b = osc.voice(1);
                stepsLeft += a.morphSteps > 0 ? 1 : 0;
                const std::string where = std::string(stack.name) + ", call " + std::to_string(call);
                ASSERT_EQ(b.morphSteps, 0) << where;
                ASSERT_EQ(std::bit_cast<uint32_t>(settledMorphWeight(a)), std::bit_cast<uint32_t>(b.morphWeight)) << where;
                ASSERT_EQ(std::bit_cast<uint32_t>(a.morphSlope), std::bit_cast<uint32_t>(b.morphSlope)) << where;
                ASSERT_EQ(std::memcmp(osc.rig->bus(0), osc.rig->bus(2), 2 * AM_HostInfo::kBusFrames * sizeof(float)), 0)
                    << where;
                ASSERT_EQ(std::memcmp(a.mode2Left, b.mode2Left, sizeof(a.mode2Left)), 0) << where;
                first += ticks;
                ++call;
            }
        }
        uint32_t facts;
        std::memcpy(&facts, osc.voice(0).waveTable + kTableFactsAt, sizeof(facts));
        EXPECT_EQ(facts, kTableSettled) << stack.name << ": the table is not settled";
        EXPECT_GT(stepsLeft, 60) << stack.name << ": the stack never leaves the weight's steps";
    }
}

TEST(OscRender, SilentStacksAndSyncRoutinesPassTheirInputAndKeepTheNoteStart) {
    for (const Routine& routine : allRoutines()) {
        Osc osc;
        osc.rig->set(kVol, 0);
        AM_ModuleRecord r = osc.rig->record(0, 2);
        r.callback = routine.call;
        osc.voice().newNote = 1;
        std::fill(osc.rig->buses.begin(), osc.rig->buses.end(), 0.0f);
        std::fill(osc.rig->bus(2), osc.rig->bus(2) + 128, 0.25f);
        osc.rig->run(r, 0, 4);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(osc.rig->bus(0)[i], 0.25f) << routine.name;
        EXPECT_EQ(osc.voice().newNote, 1) << routine.name;
    }
}

// With a phase-reset note start every routine sounds the same on two voices whatever phases
// they held; modulated pitch and sync keep every sample finite.
TEST(OscRender, ResetPhaseMakesNotesRepeatableInEveryRoutine) {
    for (const Routine& routine : allRoutines()) {
        Osc osc(2);
        osc.rig->set(kRePhs, 1);
        osc.rig->set(kSncOn, 1);
        osc.rig->set(kSync, 19);
        osc.rig->set(kDtun, 20);
        osc.voice(1).phaseA[0] ^= 0x123456u;
        osc.voice(1).extraPhase[3] ^= 0x654321u;
        osc.voice(1).masterPhase[1] ^= 0x4321u;
        const auto a = osc.render(routine.call, 20, 0);
        const auto b = osc.render(routine.call, 20, 1);
        EXPECT_EQ(a.first, b.first) << routine.name;
        for (float s : a.first)
            ASSERT_TRUE(std::isfinite(s)) << routine.name;
    }
}

}  // namespace

namespace {

// From processor level 3 on the plain routines play through their vector forms (the AVX2
// stacks with gathers only where they are fast); the sync routines have one form.
TEST(OscRender, ProcessorLevelThreeChoosesTheVectorStacks) {
    Osc osc;
    osc.rig->info.processorLevel = 3;
    const AM_Platform::CpuFeatures& cpu = AM_Platform::cpuFeatures();
    auto form = [&cpu](AM_ProcessCallback sse2, AM_ProcessCallback loads, AM_ProcessCallback gathers) {
        return !cpu.avx2 ? sse2 : cpu.fastGather ? gathers : loads;
    };
    struct Case { int poly, sync; AM_ProcessCallback routine; };
    for (const Case& c :
         {Case{0, 0, CurveOsc::renderPoly1SSE2},
          Case{1, 0, form(CurveOsc::renderPoly2SSE2, CurveOsc::renderPoly2AVX2Loads, CurveOsc::renderPoly2AVX2)},
          Case{2, 0, form(CurveOsc::renderPoly4SSE2, CurveOsc::renderPoly4AVX2Loads, CurveOsc::renderPoly4AVX2)},
          Case{3, 0, form(CurveOsc::renderPoly11SSE2, CurveOsc::renderPoly11AVX2Loads, CurveOsc::renderPoly11AVX2)},
                          Case{3, 1, CurveOsc::renderSyncPoly11}}) {
        osc.rig->set(kPoly, static_cast<float>(c.poly));
        osc.rig->set(kSncOn, static_cast<float>(c.sync));
        EXPECT_EQ(osc.rig->module->getProcessCallback(&osc.rig->info), c.routine) << c.poly << c.sync;
    }
}

}  // namespace

namespace {

// A vector stack's voice-group routine renders each of its lanes (1 to 4 voices on their own
// buses and rows) as the stack's process routine renders that voice on a per-block record whose
// buses and rows are the lane's. Twin voices rendered voice by voice by the process routine,
// on copies of the lanes' buses and on the same rows, must agree with the lanes byte for byte
// (buses, voice states, wave tables) call after call, over every form (SSE2, AVX2 with gathers
// and with loads, whichever this processor plays) and layout, with lanes on different notes,
// some held and some gliding, phase offsets, note starts and wave builds at different calls,
// and one lane silenced by its volume row; the sample rate and the row count change on the way.
TEST(OscRender, StackVoiceGroupsRenderEachLaneAsTheProcessRoutine) {
    // Lanes 1 and 3 glide unless `glides` is false: then every lane may hold its note, and the
    // group plays its held lanes' loops together, lanes of different morph work apart.
    struct Setting { const char* name; void (*apply)(Osc&); bool glides = true; };
    const Setting settings[] = {
        {"held notes", [](Osc&) {}},
        {"held notes in every lane", [](Osc&) {}, false},
        {"held notes in every lane, renderer mode 2", [](Osc& o) { o.rig->set(kRend, 2); }, false},
        // Held lanes whose builds store the wave over itself: the loops leave 32 weight steps a
        // tick to the voice after the builds the group routine makes for held lanes.
        {"held notes in every lane, wave stored over itself, renderer mode 2",
         [](Osc& o) {
             o.rig->set(kRend, 2);
             o.rig->set(kFX1Tp, 4);
             o.rig->set(kSFX1, 30);
         },
         false},
        {"held notes in every lane, effect amount moving in lanes 2 and 3",
         [](Osc& o) {
             o.rig->set(kFX1Tp, 4);
             o.rig->set(kFX1Sc, 11);
             o.rig->set(kFX1Dt, 60);
         },
         false},
        {"pitch, volume and phase moving",
         [](Osc& o) {
             o.rig->set(kPhsMSrc, 6);
             o.rig->set(kPhsMDpt, 30);
             o.rig->set(kVolSc, 7);
             o.rig->set(kVolDt, 50);
             o.rig->set(kTMSrc, 8);
             o.rig->set(kTMDpt, 2);
         }},
        {"pan swept past both ends, wide",
         [](Osc& o) {
             o.rig->set(kPanSc, 9);
             o.rig->set(kPanDt, 100);
             o.rig->set(kPolW, 100);
         }},
        {"wave stored over itself, volume moving",
         [](Osc& o) {
             o.rig->set(kFX1Tp, 4);
             o.rig->set(kSFX1, 30);
             o.rig->set(kVolSc, 7);
             o.rig->set(kVolDt, 50);
         }},
        {"wave position moving", [](Osc& o) {
             o.rig->set(kWPSrc, 10);
             o.rig->set(kWPDpt, 8);
         }},
        {"effect amount moving, built every 17 ticks",
         [](Osc& o) {
             o.rig->set(kFX1Tp, 4);
             o.rig->set(kFX1Sc, 10);
             o.rig->set(kFX1Dt, 60);
             o.rig->set(kPrec, 8.5f);
         }},
        {"renderer mode 2, volume moving",
         [](Osc& o) {
             o.rig->set(kRend, 2);
             o.rig->set(kVolSc, 7);
             o.rig->set(kVolDt, 50);
         }},
        {"phase reset at note starts, phase moving",
         [](Osc& o) {
             o.rig->set(kRePhs, 1);
             o.rig->set(kPhsMSrc, 6);
             o.rig->set(kPhsMDpt, 40);
         }},
    };
    struct Form { const char* name; AM_ProcessCallback routine; bool avx2; };
    const Form forms[] = {{"Poly2SSE2", CurveOsc::renderPoly2SSE2, false},
                          {"Poly4SSE2", CurveOsc::renderPoly4SSE2, false},
                          {"Poly11SSE2", CurveOsc::renderPoly11SSE2, false},
                          {"Poly2AVX2", CurveOsc::renderPoly2AVX2, true},
                          {"Poly4AVX2", CurveOsc::renderPoly4AVX2, true},
                          {"Poly11AVX2", CurveOsc::renderPoly11AVX2, true},
                          {"Poly2AVX2Loads", CurveOsc::renderPoly2AVX2Loads, true},
                          {"Poly4AVX2Loads", CurveOsc::renderPoly4AVX2Loads, true},
                          {"Poly11AVX2Loads", CurveOsc::renderPoly11AVX2Loads, true}};
    // The circuit asks the module; the plain, single-voice and sync routines have no group routine.
    Osc probe;
    for (AM_ProcessCallback other :
         {CurveOsc::renderPoly1SSE2, CurveOsc::renderPoly4, CurveOsc::renderSyncPoly4, AM_ProcessCallback{}})
        EXPECT_EQ(probe.rig->module->getVoiceGroupCallback(other), nullptr);
    constexpr int kLanes = 4;
    constexpr size_t kBusFloats = AM_HostInfo::kBusFrames * vexa_test::ModuleRig<CurveOsc>::kBuses;
    constexpr size_t kRowFloats = AM_HostInfo::kControlValuesPerRow * vexa_test::ModuleRig<CurveOsc>::kRows;
    const bool avx2 = AM_Platform::cpuFeatures().avx2;
    for (const Form& form : forms) {
        if (form.avx2 && !avx2)
            continue;
        const AM_VoiceGroupCallback group = probe.rig->module->getVoiceGroupCallback(form.routine);
        ASSERT_NE(group, nullptr) << form.name;
        for (const Setting& setting : settings) {
            // Voices 0..3 are the lanes, 4..7 their twins.
            Osc osc(2 * kLanes);
            osc.rig->set(kDtun, 37);
            osc.rig->set(kPolW, 60);
            osc.rig->set(kPrec, 9);
            const uint32_t zones[4] = {0x243C4C58u, 0x7F7F7F7Fu, 0x18304860u, 0x3F7F7F7Fu};
            std::memcpy(osc.rig->module->sharedState()->keyVelZones, zones, sizeof(zones));
            osc.rig->info.voiceVelocity = 100;
            setting.apply(osc);
            // The block's own rows hold values no lane has, so that a lane reading them shows.
            std::fill(osc.rig->rows.begin(), osc.rig->rows.end(), 0.77f);
            std::vector<std::vector<float>> buses(kLanes, std::vector<float>(kBusFloats)),
                twinBuses(kLanes, std::vector<float>(kBusFloats)), rows(kLanes, std::vector<float>(kRowFloats, 0.0f));
            AM_ModuleRecord records[2 * kLanes];
            for (int v = 0; v < 2 * kLanes; ++v) {
                records[v] = osc.rig->record(v);
                records[v].callback = form.routine;
                // Lane 1 plays from one pair of buses into another.
                records[v].inputChannel = static_cast<uint8_t>(v % kLanes == 1 ? 2 : 0);
                records[v].outputChannel = static_cast<uint8_t>(v % kLanes == 1 ? 4 : 0);
            }
            for (int l = 0; l < kLanes; ++l) {
                VoiceState& lane = osc.voice(l);
                lane.newNote = l % 2 == 0 ? 1 : 0;
                lane.countdown = 3 * l;
                for (uint32_t i = 0; i < 4; ++i)
                    lane.phaseA[i] = 0x1234567u * static_cast<uint32_t>(l + 1) + 0x0100000u * i;
                for (uint32_t e = 0; e < 7; ++e)
                    lane.extraPhase[e] = 0x0765432u * static_cast<uint32_t>(l + 2) + 0x0200000u * e;
                float* own = osc.voice(kLanes + l).waveTable;
                std::memcpy(static_cast<void*>(&osc.voice(kLanes + l)), &lane, sizeof(VoiceState));
                osc.voice(kLanes + l).waveTable = own;
                std::memcpy(own, lane.waveTable, kTableFloats * sizeof(float));
            }
            auto fillRows = [&](int l, int block) {
                float* const r = rows[static_cast<size_t>(l)].data();
                auto row = [r](int m) { return r + AM_HostInfo::kControlValuesPerRow * m; };
                const float b = static_cast<float>(block), lane = static_cast<float>(l);
                for (int i = 0; i < 16; ++i) {
                    const float tick = static_cast<float>(i / 4);
                    // Lanes 1 and 3 glide from tick to tick, lanes 0 and 2 hold their notes.
                    row(5)[i] = 0.22f + 0.03f * lane + (setting.glides && l % 2 == 1 ? 0.0004f * (4.0f * b + tick) : 0.0f);
                    row(6)[i] = std::sin(0.05f * b + 0.3f * lane + 0.01f * tick);
                    // Lane 3's volume row silences it for blocks 20..39.
                    row(7)[i] = l == 3 && block >= 20 && block < 40 ? -3.0f : std::sin(0.07f * b + lane);
                    row(8)[i] = std::sin(0.11f * b + 0.5f * lane + 0.02f * tick);
                    row(9)[i] = 1.5f * std::sin(0.13f * b + lane);
                    row(10)[i] = 0.5f + 0.4f * std::sin(0.3f * b + 0.7f * tick + lane);  // moves every tick
                    row(11)[i] = l < 2 ? 0.3f : 0.5f + 0.4f * std::sin(0.2f * b + lane);
                }
            };
            const std::vector<std::vector<int>> splits = {{1, 1, 1, 1}, {4}, {2, 1, 1}, {1, 3}};
            float peak = 0.0f;
            int call = 0, mixedBuilds = 0;
            for (int block = 0; block < 60; ++block) {
                // From block 45 every block starts with tables that hold no differences (they are
                // settled) and weights that run down by their slopes until a note start builds
                // anew, lanes and twins alike: the loops leave the weights' steps to the routines,
                // and the group routine runs those of its lanes at once.
                if (block >= 45)
                    for (int v = 0; v < 2 * kLanes; ++v) {
                        VoiceState& voice = osc.voice(v);
                        for (int32_t i = 0; i < kTablePairs; ++i) {
                            voice.waveTable[2 * i] = std::bit_cast<uint32_t>(voice.waveTable[2 * i]) == 0x80000000u
                                                         ? 0.0f
                                                         : voice.waveTable[2 * i];
                            voice.waveTable[2 * i + 1] = 0.0f;
                        }
                        std::memcpy(voice.waveTable + kTableFactsAt, &kTableSettled, sizeof(kTableSettled));
                        voice.morphWeight = 1.0f;
                        voice.morphSlope = -0.0624f / 300.0f;
                        voice.morphSteps = 0;
                        voice.countdown = 300;
                        // (As a build forgets the loops: the held lanes' loop and the held
                        // group's entry with them.)
                        voice.kept.loops[0] = voice.kept.loops[1] = nullptr;
                        voice.kept.heldLoop = nullptr;
                        voice.heldStamp = 0;
                    }
                for (int l = 0; l < kLanes; ++l) {
                    fillRows(l, block);
                    for (size_t i = 0; i < kBusFloats; ++i)
                        buses[static_cast<size_t>(l)][i] = 0.1f * std::sin(0.001f * static_cast<float>(i) + 0.2f * static_cast<float>(l + block));
                }
                int first = 0;
                for (int ticks : splits[static_cast<size_t>(block % 4)]) {
                    const int count = 1 + (call * 7 / 3) % kLanes;
                    // Note starts at different calls in different lanes, at changing velocities.
                    for (int l = 0; l < kLanes; ++l)
                        if ((call + 5 * l) % 23 == 0)
                            osc.voice(l).newNote = osc.voice(kLanes + l).newNote = 1;
                    osc.rig->info.voiceVelocity = 40 + (call * 13) % 80;
                    // Under held lanes the voices' last phase offset moves away from the kept
                    // one (lanes and twins alike): the next call must shift its phases by the
                    // difference, so no lane may be held.
                    if (block == 40 && first == 2)
                        for (int v = 0; v < 2 * kLanes; ++v)
                            osc.voice(v).previousOffset += 0x4000;
                    // So does the note of the voices' phase fractions: the next call must make
                    // them anew for its note.
                    if (block == 44 && first == 2)
                        for (int v = 0; v < 2 * kLanes; ++v)
                            osc.voice(v).fractionNote += 0.5f;
                    // The sample rate changes at call 50 and the row count at calls 80 and 110:
                    // every lane's kept set-up must see them.
                    if (call == 50)
                        osc.rig->info.samplePeriod = 1.0f / 44100.0f;
                    if (call == 80 || call == 110)
                        osc.rig->info.modulationRowCount = call == 80 ? 9 : vexa_test::ModuleRig<CurveOsc>::kRows;
                    // A parameter in each window of the kept words changes under held lanes.
                    for (const auto& [at, param, value] : {std::tuple{57, kVol, 80.0f}, std::tuple{67, kTune, 3.0f},
                                                           std::tuple{77, kPolW, 40.0f}, std::tuple{87, kVtoD, 10.0f}})
                        if (call == at)
                            osc.rig->set(param, value);
                    AM_VoiceLane lanes[kLanes];
                    int32_t countdowns[kLanes];
                    for (int l = 0; l < count; ++l) {
                        countdowns[l] = osc.voice(l).newNote != 0 ? 0 : osc.voice(l).countdown;
                        twinBuses[static_cast<size_t>(l)] = buses[static_cast<size_t>(l)];
                        lanes[l] = AM_VoiceLane{&records[l], buses[static_cast<size_t>(l)].data(),
                                                rows[static_cast<size_t>(l)].data(),
                                                vexa_test::ModuleRig<CurveOsc>::kRows, osc.rig->flags.data()};
                    }
                    group(first, ticks, lanes, count, &osc.rig->info);
                    int built = 0;
                    for (int l = 0; l < count; ++l)
                        built += countdowns[l] - ticks < 1 ? 1 : 0;
                    mixedBuilds += built > 0 && built < count ? 1 : 0;
                    for (int l = 0; l < count; ++l) {
                        AM_HostInfo info = osc.rig->info;
                        info.channelBuffers = twinBuses[static_cast<size_t>(l)].data();
                        info.modulationValues = rows[static_cast<size_t>(l)].data();
                        // The lane's own sound (its output less its input, which the twin's buses still
                        // hold) or its renderer mode 2 buffer.
                        const float* const in = info.channelBuffers + AM_HostInfo::kBusFrames * records[l].inputChannel;
                        const float* const out = lanes[l].buses + AM_HostInfo::kBusFrames * records[l].outputChannel;
                        for (int i = 16 * first; i < 16 * (first + ticks); ++i)
                            peak = std::max({peak, std::fabs(out[i] - in[i]), std::fabs(osc.voice(l).mode2Left[i])});
                        int32_t p = first, q = ticks;
                        AM_ModuleRecord& twin = records[kLanes + l];
                        twin.callback(&p, &q, &twin, &info);
                        const std::string where = std::string(form.name) + ", " + setting.name + ", call " +
                                                  std::to_string(call) + ", lane " + std::to_string(l);
                        ASSERT_EQ(std::memcmp(buses[static_cast<size_t>(l)].data(), twinBuses[static_cast<size_t>(l)].data(),
                                              kBusFloats * sizeof(float)),
                                  0)
                            << where;
                        VoiceState& a = osc.voice(l);
                        VoiceState& b = osc.voice(kLanes + l);
                        // A held build in the group keeps the held lanes' loop of the lane's own
                        // renderer mode, where the process routine keeps the one that reads each
                        // lane's mode: both play the same bits (the buses above and the calls that
                        // follow compare them), so the rest of the state is compared without it.
                        // (So is the stamp of the lane's entry in the group routine's held
                        // groups, of which the process routine makes none.)
                        ASSERT_EQ(a.kept.heldLoop == nullptr, b.kept.heldLoop == nullptr) << where;
                        float* const own = b.waveTable;
                        void (*const ownLoop)() = b.kept.heldLoop;
                        const uint32_t ownStamp = b.heldStamp;
                        b.waveTable = a.waveTable;
                        b.kept.heldLoop = a.kept.heldLoop;
                        b.heldStamp = a.heldStamp;
                        const bool same = std::memcmp(&a, &b, sizeof(VoiceState)) == 0;
                        b.waveTable = own;
                        b.kept.heldLoop = ownLoop;
                        b.heldStamp = ownStamp;
                        ASSERT_TRUE(same) << where;
                        ASSERT_EQ(std::memcmp(a.waveTable, b.waveTable, kTableFloats * sizeof(float)), 0) << where;
                        ASSERT_EQ(records[l].flags, twin.flags) << where;
                    }
                    first += ticks;
                    ++call;
                }
            }
            EXPECT_GT(peak, 0.1f) << form.name << ", " << setting.name;
            EXPECT_GT(mixedBuilds, 3) << form.name << ", " << setting.name << ": no call builds in some lanes only";
        }
    }
}


// The loads form's group routine keeps what its held lanes read in the module's held groups, by
// lane: voices that change lanes, join and leave groups, restart, are rendered by another routine
// or have their kept set-up forgotten (as a reset forgets it) in the middle of held runs must
// still play as the process routine plays their twins, call after call, bit for bit.
TEST(OscRender, HeldGroupsFollowTheirVoicesThroughNewLanesRestartsAndResets) {
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "no AVX2";
    struct Setting { const char* name; void (*apply)(Osc&); bool volumeMoves; };
    const Setting settings[] = {
        {"held notes", [](Osc&) {}, false},
        {"held notes, volume moving now and then", [](Osc& o) {
             o.rig->set(kVolSc, 7);
             o.rig->set(kVolDt, 50);
         }, true},
        {"held notes, wave stored over itself", [](Osc& o) {
             o.rig->set(kFX1Tp, 4);
             o.rig->set(kSFX1, 30);
         }, false},
        {"held notes, renderer mode 2", [](Osc& o) { o.rig->set(kRend, 2); }, false},
    };
    struct Form { const char* name; AM_ProcessCallback routine; AM_ProcessCallback other; };
    const Form forms[] = {{"Poly4AVX2Loads", CurveOsc::renderPoly4AVX2Loads, CurveOsc::renderSyncPoly4},
                          {"Poly2AVX2Loads", CurveOsc::renderPoly2AVX2Loads, CurveOsc::renderPoly2},
                          {"Poly4AVX2", CurveOsc::renderPoly4AVX2, CurveOsc::renderPoly4SSE2}};
    constexpr int kVoices = 6, kLanes = 4;
    using R = vexa_test::ModuleRig<CurveOsc>;
    constexpr size_t kBusFloats = AM_HostInfo::kBusFrames * R::kBuses;
    constexpr size_t kRowFloats = AM_HostInfo::kControlValuesPerRow * R::kRows;
    for (const Form& form : forms)
        for (const Setting& setting : settings) {
            // Voices 0..5 play in the group, 6..11 are their twins.
            Osc osc(2 * kVoices);
            const AM_VoiceGroupCallback group = osc.rig->module->getVoiceGroupCallback(form.routine);
            ASSERT_NE(group, nullptr) << form.name;
            osc.rig->set(kDtun, 37);
            osc.rig->set(kPolW, 60);
            osc.rig->set(kPrec, 9);
            setting.apply(osc);
            AM_ModuleRecord records[2 * kVoices];
            for (int v = 0; v < 2 * kVoices; ++v) {
                records[v] = osc.rig->record(v);
                records[v].callback = form.routine;
            }
            for (int v = 0; v < kVoices; ++v) {
                VoiceState& voice = osc.voice(v);
                voice.newNote = 1;
                for (uint32_t i = 0; i < 4; ++i)
                    voice.phaseA[i] = 0x1234567u * static_cast<uint32_t>(v + 1) + 0x0100000u * i;
                float* own = osc.voice(kVoices + v).waveTable;
                std::memcpy(static_cast<void*>(&osc.voice(kVoices + v)), &voice, sizeof(VoiceState));
                osc.voice(kVoices + v).waveTable = own;
            }
            std::vector<std::vector<float>> buses(kLanes, std::vector<float>(kBusFloats)),
                twinBuses(kLanes, std::vector<float>(kBusFloats)), rows(kLanes, std::vector<float>(kRowFloats, 0.0f));
            int entryCalls = 0;
            for (int call = 0; call < 480; ++call) {
                // The group's voices: from one to four of the six, in an order that turns now and then.
                const int count = 1 + (call / 9) % kLanes, turn = (call / 23) % kVoices;
                const bool backwards = (call / 31) % 2 == 1;
                int voices[kLanes];
                for (int k = 0; k < count; ++k)
                    voices[k] = (turn + (backwards ? kVoices - k : k)) % kVoices;
                const int chosen = (call / 7) % kVoices;
                // Restarts (a note start, as a new or stolen note makes), forgotten set-ups (as a
                // reset, a preset load or new voices forget them), and a tick of another routine,
                // lanes and twins alike.
                for (int twin : {0, kVoices}) {
                    VoiceState& voice = osc.voice(chosen + twin);
                    if (call % 37 == 5)
                        voice.newNote = 1;
                    if (call % 43 == 20)
                        forgetKeptSetUp(voice);
                    if (call % 29 == 11)
                        voice.lastPosition = -2.0f;
                }
                // A parameter of each window of the kept words, the sample rate and the row count
                // change while some voices are out of the group (so that their entries outlive the
                // change) and others hold in it.
                for (const auto& [at, param, value] : {std::tuple{100, kVol, 80.0f}, std::tuple{170, kTune, 3.0f},
                                                       std::tuple{240, kPolW, 40.0f}, std::tuple{310, kVtoD, 10.0f},
                                                       std::tuple{380, kVol, 100.0f}})
                    if (call == at)
                        osc.rig->set(param, value);
                if (call == 200)
                    osc.rig->info.samplePeriod = 1.0f / 44100.0f;
                if (call == 260 || call == 330)
                    osc.rig->info.modulationRowCount = call == 260 ? 9 : R::kRows;
                if (call % 41 == 30)
                    for (int twin : {0, kVoices}) {
                        AM_ModuleRecord other = records[chosen + twin];
                        other.callback = form.other;
                        std::vector<float> scratch(kBusFloats, 0.0f);
                        AM_HostInfo info = osc.rig->info;
                        info.channelBuffers = scratch.data();
                        int32_t p = call % 4, q = 1;
                        other.callback(&p, &q, &other, &info);
                    }
                AM_VoiceLane lanes[kLanes];
                for (int k = 0; k < count; ++k) {
                    const int v = voices[k];
                    float* const r = rows[static_cast<size_t>(k)].data();
                    auto row = [r](int m) { return r + AM_HostInfo::kControlValuesPerRow * m; };
                    for (int i = 0; i < 16; ++i) {
                        row(5)[i] = 0.22f + 0.03f * static_cast<float>(v);
                        row(7)[i] = setting.volumeMoves && (call / 5) % 7 == 3 ? 0.01f * static_cast<float>(call % 5)
                                                                            : 0.5f + 0.05f * static_cast<float>(v);
                    }
                    for (size_t i = 0; i < kBusFloats; ++i)
                        buses[static_cast<size_t>(k)][i] =
                            0.1f * std::sin(0.001f * static_cast<float>(i) + 0.2f * static_cast<float>(v + call));
                    twinBuses[static_cast<size_t>(k)] = buses[static_cast<size_t>(k)];
                    lanes[k] = AM_VoiceLane{&records[v], buses[static_cast<size_t>(k)].data(), r, R::kRows,
                                            osc.rig->flags.data()};
                }
                const int tick = call % 4;
                uint32_t stamps[kLanes];
                for (int k = 0; k < count; ++k)
                    stamps[k] = osc.voice(voices[k]).heldStamp;
                group(tick, 1, lanes, count, &osc.rig->info);
                for (int k = 0; k < count; ++k) {
                    const int v = voices[k];
                    // (A lane that kept its stamp through the call played from its entry.)
                    entryCalls += stamps[k] != 0 && osc.voice(v).heldStamp == stamps[k] ? 1 : 0;
                    AM_HostInfo info = osc.rig->info;
                    info.channelBuffers = twinBuses[static_cast<size_t>(k)].data();
                    info.modulationValues = rows[static_cast<size_t>(k)].data();
                    int32_t p = tick, q = 1;
                    AM_ModuleRecord& twin = records[kVoices + v];
                    twin.callback(&p, &q, &twin, &info);
                    const std::string where = std::string(form.name) + ", " + setting.name + ", call " +
                                              std::to_string(call) + ", voice " + std::to_string(v) + " in lane " +
                                              std::to_string(k);
                    ASSERT_EQ(std::memcmp(buses[static_cast<size_t>(k)].data(), twinBuses[static_cast<size_t>(k)].data(),
                                          kBusFloats * sizeof(float)),
                              0)
                        << where;
                    // The voices' states but for their tables' addresses, the held lanes' loop of
                    // a held build (see StackVoiceGroupsRenderEachLaneAsTheProcessRoutine) and the
                    // stamp of their entries.
                    VoiceState a = osc.voice(v), b = osc.voice(kVoices + v);
                    ASSERT_EQ(std::memcmp(a.waveTable, b.waveTable, kTableFloats * sizeof(float)), 0) << where;
                    b.waveTable = a.waveTable;
                    b.kept.heldLoop = a.kept.heldLoop;
                    b.heldStamp = a.heldStamp;
                    ASSERT_EQ(std::memcmp(&a, &b, sizeof(VoiceState)), 0) << where;
                }
            }
            // The loads form keeps entries for its held lanes of renderer modes 0 and 1 only.
            const bool keeps = form.routine != CurveOsc::renderPoly4AVX2 && osc.rig->module->sharedState()->cell[kRend].i != 2;
            if (keeps)
                EXPECT_GT(entryCalls, 600) << form.name << ", " << setting.name;
            else
                EXPECT_EQ(entryCalls, 0) << form.name << ", " << setting.name;
        }
}


// A voice away from its group while a parameter changes keeps its entry there; the group's
// next entry, made under the new parameter by a voice that stayed, must not let it play from the
// old one when it comes back.
TEST(OscRender, AHeldGroupForgetsItsEntriesWhenItsParametersChange) {
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "no AVX2";
    using R = vexa_test::ModuleRig<CurveOsc>;
    constexpr size_t kBusFloats = AM_HostInfo::kBusFrames * R::kBuses;
    constexpr size_t kRowFloats = AM_HostInfo::kControlValuesPerRow * R::kRows;
    // Voices 0 and 1 in the group, 2 and 3 their twins.
    Osc osc(4);
    const AM_VoiceGroupCallback group = osc.rig->module->getVoiceGroupCallback(CurveOsc::renderPoly4AVX2Loads);
    AM_ModuleRecord records[4];
    for (int v = 0; v < 4; ++v) {
        records[v] = osc.rig->record(v);
        records[v].callback = CurveOsc::renderPoly4AVX2Loads;
        osc.voice(v).newNote = 1;
    }
    for (int v = 0; v < 2; ++v) {
        float* own = osc.voice(2 + v).waveTable;
        std::memcpy(static_cast<void*>(&osc.voice(2 + v)), &osc.voice(v), sizeof(VoiceState));
        osc.voice(2 + v).waveTable = own;
    }
    std::vector<float> rows(2 * kRowFloats, 0.0f), buses(2 * kBusFloats), twinBuses(2 * kBusFloats);
    for (int k = 0; k < 2; ++k)
        std::fill_n(rows.data() + kRowFloats * k + AM_HostInfo::kControlValuesPerRow * 5, 16, 0.22f + 0.05f * static_cast<float>(k));
    int stale = 0;
    for (int call = 0; call < 40; ++call) {
        if (call == 20)
            osc.rig->set(kVol, 60.0f);
        // Voice 1 is away for calls 18..25.
        const int count = call >= 18 && call < 26 ? 1 : 2;
        AM_VoiceLane lanes[2];
        std::fill(buses.begin(), buses.end(), 0.0f);
        twinBuses = buses;
        for (int k = 0; k < count; ++k)
            lanes[k] = AM_VoiceLane{&records[k], buses.data() + kBusFloats * k, rows.data() + kRowFloats * k, R::kRows,
                                    osc.rig->flags.data()};
        const uint32_t away = osc.voice(1).heldStamp;
        group(call % 4, 1, lanes, count, &osc.rig->info);
        stale += call == 26 && away != 0 ? 1 : 0;
        for (int k = 0; k < count; ++k) {
            AM_HostInfo info = osc.rig->info;
            info.channelBuffers = twinBuses.data() + kBusFloats * k;
            info.modulationValues = rows.data() + kRowFloats * k;
            int32_t p = call % 4, q = 1;
            records[2 + k].callback(&p, &q, &records[2 + k], &info);
            ASSERT_EQ(std::memcmp(buses.data() + kBusFloats * k, twinBuses.data() + kBusFloats * k, kBusFloats * sizeof(float)), 0)
                << "call " << call << ", voice " << k;
        }
    }
    // Voice 1 came back with the entry it had before the change.
    EXPECT_EQ(stale, 1);
}

}  // namespace

namespace {

// What every render routine tells a voice circuit it uses: it writes only its output pair, and
// its output and state depend on no bus but its input and output pairs. Twin voices, one on buses
// that hold other values wherever the routine says it reads nothing, must agree on their written
// buses and states call after call (drawing the same Turbulence values), and no other bus may
// change; a routine draws from the Turbulence generator exactly while an effect slot holds
// Turbulence.
TEST(OscRender, EveryRoutineReadsAndWritesOnlyTheBusesItNames) {
    struct Setting { const char* name; void (*apply)(Osc&); bool draws; };
    const Setting settings[] = {
        {"playing", [](Osc& o) { o.rig->set(kDtun, 30); }, false},
        {"silent", [](Osc& o) { o.rig->set(kVol, 0); }, false},
        {"renderer mode 2", [](Osc& o) { o.rig->set(kRend, 2); }, false},
        {"turbulence in the second slot, built every few ticks",
         [](Osc& o) {
             o.rig->set(kFX2Tp, AM_SpectralFx::kTurbulence);
             o.rig->set(kSFX2, 40);
             o.rig->set(kPrec, 8.5f);
         },
         true},
    };
    std::vector<Routine> routines = allRoutines();
    if (AM_Platform::cpuFeatures().avx2)
        for (const Routine& r : std::initializer_list<Routine>{{"Poly2AVX2", CurveOsc::renderPoly2AVX2, 2},
                                                             {"Poly11AVX2", CurveOsc::renderPoly11AVX2, 4},
                                                             {"Poly4AVX2Loads", CurveOsc::renderPoly4AVX2Loads, 4}})
            routines.push_back(r);
    constexpr size_t kFloats = AM_HostInfo::kBusFrames * vexa_test::ModuleRig<CurveOsc>::kBuses;
    for (const Routine& routine : routines)
        for (const Setting& setting : settings) {
            Osc osc(2);
            setting.apply(osc);
            float* own = osc.voice(1).waveTable;
            std::memcpy(static_cast<void*>(&osc.voice(1)), &osc.voice(0), sizeof(VoiceState));
            osc.voice(1).waveTable = own;
            AM_ModuleRecord records[2] = {osc.rig->record(0, 2), osc.rig->record(1, 2)};
            AM_VoiceCallUse use;
            for (AM_ModuleRecord& r : records) {
                r.callback = routine.call;
                r.outputChannel = 4;
                use = AM_VoiceCallUse{};
                ASSERT_TRUE(osc.rig->module->voiceCallUse(routine.call, r, nullptr, use)) << routine.name;
            }
            const std::string where = std::string(routine.name) + ", " + setting.name;
            EXPECT_EQ(use.writes, 0x30u) << where;
            EXPECT_EQ(use.reads, 0x3cu) << where;
            const uint32_t turbulence = (2u << AM_InstanceRandom::kTurbulenceU) | (2u << AM_InstanceRandom::kTurbulenceV);
            EXPECT_EQ(use.draws, setting.draws ? turbulence : 0u) << where;
            std::vector<float> buses[2] = {std::vector<float>(kFloats), std::vector<float>(kFloats)};
            const std::vector<std::vector<int>> splits = {{4}, {1, 3}, {2, 1, 1}};
            for (int block = 0; block < 30; ++block) {
                for (int v = 0; v < 2; ++v)
                    for (size_t i = 0; i < kFloats; ++i) {
                        const bool read = ((use.reads >> (i / AM_HostInfo::kBusFrames)) & 1u) != 0;
                        buses[v][i] = read || v == 0 ? 0.01f * static_cast<float>(i % 97) - 0.3f : 7.0f + static_cast<float>(block);
                    }
                const std::vector<float> before[2] = {buses[0], buses[1]};
                int first = 0;
                AM_InstanceRandom& random = AM_InstanceRandom::of(osc.rig.get());
                for (int ticks : splits[static_cast<size_t>(block % 3)]) {
                    // Both twins draw the same Turbulence values.
                    const uint32_t u = random.word(AM_InstanceRandom::kTurbulenceU).load();
                    const uint32_t w = random.word(AM_InstanceRandom::kTurbulenceV).load();
                    for (int v = 0; v < 2; ++v) {
                        random.word(AM_InstanceRandom::kTurbulenceU).store(u);
                        random.word(AM_InstanceRandom::kTurbulenceV).store(w);
                        AM_HostInfo info = osc.rig->info;
                        info.channelBuffers = buses[v].data();
                        int32_t p = first, q = ticks;
                        records[v].callback(&p, &q, &records[v], &info);
                    }
                    first += ticks;
                }
                for (size_t i = 0; i < kFloats; ++i) {
                    const bool written = ((use.writes >> (i / AM_HostInfo::kBusFrames)) & 1u) != 0;
                    if (written)
                        ASSERT_EQ(std::bit_cast<uint32_t>(buses[0][i]), std::bit_cast<uint32_t>(buses[1][i])) << where << ", " << i;
                    else
                        ASSERT_EQ(std::bit_cast<uint32_t>(buses[1][i]), std::bit_cast<uint32_t>(before[1][i])) << where << ", " << i;
                }
                VoiceState& a = osc.voice(0);
                VoiceState& b = osc.voice(1);
                b.waveTable = a.waveTable;
                const bool same = std::memcmp(&a, &b, sizeof(VoiceState)) == 0;
                b.waveTable = own;
                ASSERT_TRUE(same) << where << ", block " << block;
            }
        }
}

}  // namespace
