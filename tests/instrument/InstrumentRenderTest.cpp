// The instrument as a listener meets it: a held A4 at 440 Hz and a sensible level at every
// sample rate, long renders of busy playing at odd block sizes without a single non-finite
// sample, and every parameter driven to its extremes and to random values while notes sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "engine/voices/AM_VoiceCircuitMin.h"
#include "instrument/AM_OfflineRender.h"
#include "instrument/VexaKT.h"
#include "synth/oscillator/CurveOsc.h"

namespace {

struct Take {
    std::vector<float> left, right;
};

// Renders frames in blocks of blockSize.
Take render(AM_OfflineRender& offline, int64_t frames, int32_t blockSize) {
    Take t;
    t.left.resize(static_cast<size_t>(frames));
    t.right.resize(static_cast<size_t>(frames));
    for (int64_t done = 0; done < frames;) {
        const auto n = static_cast<size_t>(std::min<int64_t>(blockSize, frames - done));
        offline.renderBlock(std::span(t.left.data() + done, n), std::span(t.right.data() + done, n));
        done += static_cast<int64_t>(n);
    }
    return t;
}

// Frequency from the rising zero crossings (interpolated between samples).
double frequency(const std::vector<float>& x, double rate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Fundamental of a rich tone by the cumulative mean normalised difference (de Cheveigne and
// Kawahara's YIN): the first lag whose normalised difference dips below 0.15, refined to its
// minimum and interpolated. Lags from 2.5 ms (400 Hz would be too high: 1 / 2000 Hz) up.
double fundamental(const std::vector<float>& x, double rate) {
    const size_t window = static_cast<size_t>(0.02 * rate), maxLag = static_cast<size_t>(rate / 50.0);
    std::vector<double> d(maxLag + 2, 0.0), nd(maxLag + 2, 1.0);
    for (size_t lag = 1; lag <= maxLag + 1; ++lag)
        for (size_t i = 0; i < window; ++i) {
            const double e = double(x[i]) - x[i + lag];
            d[lag] += e * e;
        }
    double running = 0.0;
    for (size_t lag = 1; lag <= maxLag + 1; ++lag) {
        running += d[lag];
        nd[lag] = running > 0.0 ? d[lag] * static_cast<double>(lag) / running : 1.0;
    }
    for (size_t lag = static_cast<size_t>(rate / 2000.0); lag <= maxLag; ++lag)
        if (nd[lag] < 0.15) {
            while (lag + 1 <= maxLag && nd[lag + 1] < nd[lag])
                ++lag;
            const double a = nd[lag - 1], b = nd[lag], c = nd[lag + 1];
            const double shift = (a - c) / (2.0 * (a - 2.0 * b + c));
            return rate / (static_cast<double>(lag) + (std::isfinite(shift) ? shift : 0.0));
        }
    return 0.0;
}

double rmsDb(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return 10.0 * std::log10(sum / static_cast<double>(x.size()) + 1e-30);
}

// The index of the first sample that is not finite or is absurdly loud, or -1.
int64_t firstBadSample(const Take& t) {
    for (size_t i = 0; i < t.left.size(); ++i)
        if (!std::isfinite(t.left[i]) || !std::isfinite(t.right[i]) || std::fabs(t.left[i]) > 64.0f ||
            std::fabs(t.right[i]) > 64.0f)
            return static_cast<int64_t>(i);
    return -1;
}

}  // namespace

TEST(InstrumentRender, AHeldA4SoundsAt440HzAtEveryRate) {
    // The initial sound: one saw through an open low-pass, effects off.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        AM_OfflineRender offline({.sampleRate = rate});
        offline.engine().loadDefaultPreset(nullptr);
        offline.settle();
        offline.noteOn(69, 100);
        render(offline, static_cast<int64_t>(0.3 * rate), 256);  // past the attack and decay
        const Take held = render(offline, static_cast<int64_t>(rate), 256);

        const double hz = frequency(held.left, rate);
        EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 3.0) << rate << " Hz: measured " << hz;
        // One voice at the mixer's half volume: clearly audible, well clear of full scale.
        const double level = rmsDb(held.left);
        EXPECT_GT(level, -28.0) << rate;
        EXPECT_LT(level, -12.0) << rate;
        EXPECT_NEAR(rmsDb(held.right), level, 1.0) << rate << ": a centred voice";

        // Released, the voice dies away within its release time.
        offline.noteOff(69);
        render(offline, static_cast<int64_t>(0.5 * rate), 256);
        EXPECT_LT(rmsDb(render(offline, static_cast<int64_t>(0.1 * rate), 256).left), -80.0) << rate;
    }
}

// Key 69 is A4 at 440 Hz through the whole pitch chain: in both built-in presets (which set
// Transpose), and through the engine's default Transpose for a preset that does not set it.
TEST(InstrumentRender, A4IsAt440HzWithTheStoredAndTheDefaultTranspose) {
    const std::string initial(VexaKT::builtInPreset(0)), starting(VexaKT::builtInPreset(1));
    std::string withoutTranspose = initial;
    const size_t at = withoutTranspose.find("\nTrsp=");
    ASSERT_NE(at, std::string::npos);
    withoutTranspose.erase(at, withoutTranspose.find('\n', at + 1) - at);
    ASSERT_EQ(withoutTranspose.find("Trsp="), std::string::npos);
    struct Case {
        const char* name;
        const std::string* text;
    };
    for (const Case& c : {Case{"initial sound", &initial}, Case{"starting sound", &starting},
                          Case{"initial sound without Transpose", &withoutTranspose}}) {
        AM_OfflineRender offline;
        ASSERT_TRUE(offline.engine().setStateInfo(c.text->data(), static_cast<int32_t>(c.text->size()), 0)) << c.name;
        offline.settle();
        offline.noteOn(69, 100);
        render(offline, 14400, 256);
        const double hz = fundamental(render(offline, 4800, 256).left, 48000);
        EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 15.0) << c.name << ": measured " << hz;
    }
}

TEST(InstrumentRender, TheStartingSoundPlaysChordsAtAHealthyLevel) {
    AM_OfflineRender offline;
    offline.engine().initPluginState();
    offline.settle();
    for (int key : {48, 55, 60, 64, 67})
        offline.noteOn(key, 100);
    const Take chord = render(offline, 48000, 128);
    float peak = 0.0f;
    for (float v : chord.left)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(rmsDb(chord.left), -30.0);
    EXPECT_LT(peak, 1.0f) << "a five-note chord stays below full scale";
}

// Curve data arrive with presets and hosts: shapes of 1e10 or 1e30 are held to their range, so
// the starting sound on curve waves plays below +6 dBFS, within 6 dB of a plain curve's level.
TEST(InstrumentRender, HostileCurveShapesKeepTheLevel) {
    auto peakWithShapes = [](float shape) {
        AM_OfflineRender offline;
        offline.engine().loadDefaultPreset(nullptr);
        offline.settle();
        EXPECT_TRUE(offline.setParameter("OSC1", "Wave", 0.0f));
        EXPECT_TRUE(offline.setParameter("OSC2", "Wave", 0.0f));
        const ParamInfo* curve = offline.engine().findParameter("OSC1", "Curve");
        EXPECT_NE(curve, nullptr);
        if (curve == nullptr)
            return 0.0f;
        auto data = std::make_unique<AM_Osc::CurveData>();
        std::memset(data.get(), 0, sizeof(AM_Osc::CurveData));
        for (int f = 0; f < AM_Osc::kFrames; ++f) {
            const float positions[4] = {0.0f, 0.0f, 0.5f, 1.0f}, levels[4] = {0.0f, -1.0f, 0.0f, 1.0f};
            for (int i = 0; i < 4; ++i) {
                data->position[f][i] = positions[i];
                data->level[f][i] = levels[i];
                data->shapeP[f][i] = shape;
                data->shapeQ[f][i] = -shape;
            }
        }
        data->pointCount = 4;
        offline.engine().setParameterValueComplex(curve->ParamID, data.get(), static_cast<int32_t>(sizeof(AM_Osc::CurveData)));
        offline.noteOn(57, 100);
        const Take note = render(offline, 24000, 128);
        float peak = 0.0f;
        for (size_t i = 0; i < note.left.size(); ++i) {
            EXPECT_TRUE(std::isfinite(note.left[i]) && std::isfinite(note.right[i]));
            peak = std::max({peak, std::fabs(note.left[i]), std::fabs(note.right[i])});
        }
        return peak;
    };
    const float plain = peakWithShapes(0.0f);
    ASSERT_GT(plain, 0.01f);
    for (float shape : {1.0f, 1e10f, 1e30f}) {
        const float peak = peakWithShapes(shape);
        EXPECT_LT(peak, 2.0f) << shape;
        EXPECT_LT(std::fabs(20.0f * std::log10(std::max(peak, 1e-9f) / plain)), 6.0f) << shape;
    }
}

TEST(InstrumentRender, LongBusyRendersStayFiniteAtOddBlockSizes) {
    struct Case { double rate; int32_t block; };
    for (const Case& c : {Case{44100.0, 7}, Case{48000.0, 333}, Case{96000.0, 100}, Case{48000.0, 1000}}) {
        AM_OfflineRender offline({.sampleRate = c.rate});
        offline.engine().initPluginState();
        offline.settle();
        std::mt19937 random(static_cast<uint32_t>(c.rate) + static_cast<uint32_t>(c.block));
        std::uniform_int_distribution<int> key(24, 108), velocity(1, 127), controller(0, 127);
        std::vector<int> held;
        const int64_t total = static_cast<int64_t>(4.0 * c.rate);
        const int64_t step = static_cast<int64_t>(0.05 * c.rate);
        for (int64_t at = 0; at < total; at += step) {
            // More notes than voices, so voices are stolen; bends, wheel and sustain between.
            for (int i = 0; i < 3; ++i) {
                held.push_back(key(random));
                offline.noteOn(held.back(), velocity(random), i);
            }
            while (held.size() > 20) {
                offline.noteOff(held.front(), 5);
                held.erase(held.begin());
            }
            offline.pitchBend(controller(random) * 128, 3);
            offline.controller(1, controller(random), 4);
            offline.controller(64, (at / step) % 16 < 8 ? 127 : 0, 6);
            const Take t = render(offline, step, c.block);
            const int64_t bad = firstBadSample(t);
            ASSERT_EQ(bad, -1) << c.rate << " Hz, block " << c.block << ": sample " << at + bad;
            ASSERT_EQ(offline.engine().getReplacedSamplesTotal(), 0) << c.rate << " Hz, block " << c.block;
        }
    }
}

TEST(InstrumentRender, EveryParameterAtItsExtremesAndAtRandomKeepsTheOutputFinite) {
    AM_OfflineRender offline;
    VexaKT& engine = offline.engine();
    engine.initPluginState();
    offline.settle();
    for (int key : {36, 48, 55, 60, 64, 67, 72, 79})
        offline.noteOn(key, 110);
    render(offline, 4800, 64);

    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int32_t count = engine.getNumAllParameters();
    ASSERT_GT(count, 300);
    int32_t swept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ParamInfo* p = engine.getParamInfo(i, false);
        if (p == nullptr || p->kind() > AM_ParamType::kContinuous)
            continue;
        ++swept;
        const float low = p->minValue, high = p->maxValue;
        for (float v : {low, high, low + (high - low) * unit(random), p->defaultValue}) {
            engine.setParameterValue(i, v, 0);
            const Take t = render(offline, 128, 64);
            const int64_t bad = firstBadSample(t);
            ASSERT_EQ(bad, -1) << p->shortNameText() << " (" << i << ") = " << v;
            // The output's sanitiser would silence a blown-up module: it must have had nothing to do.
            ASSERT_EQ(engine.getReplacedSamplesTotal(), 0) << p->shortNameText() << " (" << i << ") = " << v;
        }
    }
    EXPECT_GT(swept, 300);

    // All at random at once, twice over.
    for (int round = 0; round < 2; ++round) {
        for (int32_t i = 0; i < count; ++i) {
            const ParamInfo* p = engine.getParamInfo(i, false);
            if (p != nullptr && p->kind() <= AM_ParamType::kContinuous)
                engine.setParameterValue(i, p->minValue + (p->maxValue - p->minValue) * unit(random), 0);
        }
        for (int key : {40, 52, 71})
            offline.noteOn(key, 90);
        const Take t = render(offline, 48000, 128);
        ASSERT_EQ(firstBadSample(t), -1) << "round " << round;
        ASSERT_EQ(engine.getReplacedSamplesTotal(), 0) << "round " << round;
    }
}

// The voices' start phases and random values come from generators of the engine's own: a patch
// sounds the same after a reset however many resets came before (hosts differ in them, the two
// formats in one host too) and whatever other engines of the process play. The timelines are
// kept alike, since free-running modulators and the wave rebuilds follow the time since the
// start, and no notes come before, since each note takes the next voice.
TEST(InstrumentRender, APatchSoundsTheSameAfterAResetWhateverCameBefore) {
    auto chord = [](AM_OfflineRender& offline) {
        for (int key : {48, 60, 64, 67})
            offline.noteOn(key, 100);
        return render(offline, 12000, 128);
    };
    AM_OfflineRender quiet;
    quiet.engine().initPluginState();
    quiet.settle();
    render(quiet, 12000, 128);
    quiet.engine().reset();
    quiet.settle();
    const Take expected = chord(quiet);
    ASSERT_EQ(firstBadSample(expected), -1);

    AM_OfflineRender busy, other;
    busy.engine().initPluginState();
    busy.settle();
    other.engine().initPluginState();
    other.settle();
    for (int round = 0; round < 3; ++round) {
        busy.engine().reset();
        render(busy, 4000, 128);
        chord(other);  // every voice of another engine draws its random value
        other.engine().reset();
    }
    busy.engine().reset();
    busy.settle();
    const Take got = chord(busy);
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.right, expected.right);
}

TEST(InstrumentRender, VoicesOnTheWorkersSoundAsTheyDoInline) {
    Take takes[2];
    bool usedWorkers = false;
    for (int workers : {0, 1}) {
        // Each engine draws its voices' start phases from generators of its own, so the two
        // renders are comparable sample by sample.
        AM_OfflineRender offline;
        offline.engine().initPluginState();
        offline.setParameter("VCC", "MuCore", static_cast<float>(workers));
        offline.settle();
        for (int key : {36, 43, 48, 52, 55, 60, 64, 67, 71, 74, 79, 84})
            offline.noteOn(key, 100);
        takes[workers] = render(offline, 24000, 256);
        auto* voices = dynamic_cast<AM_VoiceCircuitMin*>(offline.engine().getRoot()->findByShortName("VCC"));
        ASSERT_NE(voices, nullptr);
        if (workers == 1)
            usedWorkers = voices->lastBlockUsedWorkers();
    }
    EXPECT_TRUE(usedWorkers);
    ASSERT_EQ(firstBadSample(takes[1]), -1);
    EXPECT_EQ(takes[0].left, takes[1].left);
    EXPECT_EQ(takes[0].right, takes[1].right);
}
