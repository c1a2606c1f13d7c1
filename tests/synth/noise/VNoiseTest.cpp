// The noise module in a voice: the four types by what they sound like (spectral slope, pulse
// rate, crackle density), mono and poly placement, volume, pan and zones, gate restarts, and
// the process-wide generators of the poly routines on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "synth/AM_GateEvents.h"
#include "synth/modules/ModuleRig.h"
#include "synth/noise/AM_VNoise.h"
#include "synth/oscillator/CurveOsc.h"

namespace {

using namespace AM_Noise;
constexpr double kRate = 48000.0;

struct NoiseRig : vexa_test::ModuleRig<AM_VNoise> {
    explicit NoiseRig(int32_t voices = 1) : ModuleRig("Noise1: Noise1", voices) {
        engage();
        setDefaults();
        info.voiceKey = 60;
        info.voiceVelocity = 100;
    }
    void setType(int32_t type, int32_t poly = 0) {
        set(kType, static_cast<float>(type));
        set(kPoly, static_cast<float>(poly));
    }
    // Renders sub-blocks from input buses 0/1 (zero unless a test fills them) into buses 2/3.
    void render(int blocks, std::vector<float>& left, std::vector<float>& right, int32_t voice = 0) {
        AM_ModuleRecord r = record(voice, 0);
        r.outputChannel = 2;
        for (int b = 0; b < blocks; ++b) {
            run(r, 0, 4);
            left.insert(left.end(), bus(2), bus(2) + 64);
            right.insert(right.end(), bus(3), bus(3) + 64);
        }
    }
    std::vector<float> left(int blocks) {
        std::vector<float> l, r;
        render(blocks, l, r);
        return l;
    }
};

// A change of a test's table, made at the start of a call.
template <class Subject>
struct Change {
    int32_t call;
    void (*apply)(Subject&);
};
// Makes the changes due at this call; next is the first change not yet made.
template <class Subject, size_t N>
void applyDue(const Change<Subject> (&changes)[N], size_t& next, int32_t call, std::initializer_list<Subject*> subjects) {
    for (; next < N && changes[next].call == call; ++next)
        for (Subject* subject : subjects)
            changes[next].apply(*subject);
}
constexpr int32_t kRanges[][2] = {{0, 4}, {0, 1}, {1, 2}, {3, 1}};

double power(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return sum / static_cast<double>(x.size());
}

double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

void fft(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
        }
    }
}

// Averaged power spectrum density in the band lo..hi Hz (segments of 4096 with a Hann window).
double bandDensity(const std::vector<float>& x, double lo, double hi) {
    constexpr size_t kN = 4096;
    double sum = 0.0;
    int bins = 0;
    for (size_t start = 0; start + kN <= x.size(); start += kN) {
        std::vector<std::complex<double>> seg(kN);
        for (size_t i = 0; i < kN; ++i)
            seg[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kN));
        fft(seg);
        for (size_t k = 1; k < kN / 2; ++k) {
            const double f = static_cast<double>(k) * kRate / kN;
            if (f >= lo && f < hi) {
                sum += std::norm(seg[k]);
                ++bins;
            }
        }
    }
    return sum / bins;
}

TEST(VNoise, DescribesItsParametersAndPicksARoutinePerTypeAndPoly) {
    NoiseRig rig;
    EXPECT_EQ(rig.module->getNumParameters(false), 16);
    EXPECT_EQ(rig.module->getParameterInfo(16), nullptr);
    EXPECT_EQ(rig.module->getParameterInfo(kKVsc)->type, 0x304u);
    const AM_ValueName* names = nullptr;
    EXPECT_EQ(rig.module->getValueStrings(kType, &names), 4);
    EXPECT_STREQ(names[3], "Crackles");
    EXPECT_EQ(rig.module->getValueStrings(kPoly, &names), 0);
    EXPECT_EQ((rig.module->getCategoryMask() & AM_VNoise::kObjectFlags), AM_VNoise::kObjectFlags);

    // The default zones give unity gain for every note.
    const uint8_t* zones = rig.module->sharedState()->keyVelZones;
    for (int key : {0, 60, 127})
        for (int velocity : {1, 64, 127})
            EXPECT_EQ(CurveOsc::keyVelZoneGain(zones, key, velocity), 1.0f);

    std::vector<AM_ProcessCallback> seen;
    for (int32_t poly : {0, 1})
        for (int32_t type = 0; type < 4; ++type) {
            rig.setType(type, poly);
            const AM_ProcessCallback cb = rig.module->getProcessCallback(&rig.info);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), cb), 0) << poly << type;
            seen.push_back(cb);
        }
    rig.setType(7, 0);
    EXPECT_EQ(rig.module->getProcessCallback(&rig.info), seen[0]);

    int32_t index = kType;
    float value = 2.6f;
    rig.module->parameterChanged(&index, &value, nullptr);
    EXPECT_EQ(rig.module->sharedState()->type, 3);
}

TEST(VNoise, VolumeZeroPassesTheInputUnchanged) {
    for (int32_t key : {0, 1, 2, 3, 100, 101, 102, 103}) {
        NoiseRig rig;
        rig.setType(key % 100, key / 100);
        for (int i = 0; i < 64; ++i) {
            rig.bus(0)[i] = std::sin(0.1f * static_cast<float>(i));
            rig.bus(1)[i] = -0.5f;
        }
        std::vector<float> l, r;
        rig.render(3, l, r);
        for (int i = 0; i < 64 * 3; ++i) {
            ASSERT_EQ(l[static_cast<size_t>(i)], rig.bus(0)[i % 64]) << key;
            ASSERT_EQ(r[static_cast<size_t>(i)], -0.5f) << key;
        }
        // Back to 0 after an audible call: one call ramps the noise out, then the input passes.
        rig.set(kVol, 100.0f);
        rig.render(1, l, r);
        rig.set(kVol, 0.0f);
        l.clear();
        r.clear();
        rig.render(3, l, r);
        int ramped = 0;
        for (int i = 0; i < 64; ++i)
            ramped += l[static_cast<size_t>(i)] != rig.bus(0)[i] ? 1 : 0;
        EXPECT_GT(ramped, 0) << key;
        for (int i = 64; i < 64 * 3; ++i) {
            ASSERT_EQ(l[static_cast<size_t>(i)], rig.bus(0)[i % 64]) << key;
            ASSERT_EQ(r[static_cast<size_t>(i)], -0.5f) << key;
        }
    }
}

// Volume 0 (or -0) with no volume source is silent whatever the depth: the same bits as the
// volume worked out from a source whose row is 0, over a call that sounds, its ramp out and the
// silent calls after it.
TEST(VNoise, VolumeZeroWithoutASourceIsZeroWhateverTheDepth) {
    for (float depth : {0.0f, -100.0f, INFINITY, NAN}) {
        for (float zero : {0.0f, -0.0f}) {
            NoiseRig none, zeroRow;
            zeroRow.set(kVolSc, 5.0f);
            std::fill(zeroRow.row(5), zeroRow.row(5) + 16, 0.0f);
            for (NoiseRig* rig : {&none, &zeroRow}) {
                rig->set(kVolDt, depth);
                for (int i = 0; i < 64; ++i)
                    rig->bus(0)[i] = rig->bus(1)[i] = std::sin(0.3f * static_cast<float>(i));
            }
            std::vector<float> l1, r1, l2, r2;
            for (int call = 0; call < 5; ++call) {
                for (NoiseRig* rig : {&none, &zeroRow})
                    rig->set(kVol, call == 1 ? 100.0f : zero);
                none.render(1, l1, r1);
                zeroRow.render(1, l2, r2);
            }
            ASSERT_EQ(std::memcmp(l1.data(), l2.data(), l1.size() * sizeof(float)), 0) << depth << " " << zero;
            ASSERT_EQ(std::memcmp(r1.data(), r2.data(), r1.size() * sizeof(float)), 0) << depth << " " << zero;
            // (A depth without a finite product silences even volume 100.)
            if (std::isfinite(depth)) {
                EXPECT_NE(std::memcmp(l1.data() + 64, l1.data(), 64 * sizeof(float)), 0) << "call 1 sounds";
            }
        }
    }
}

// Wired in place (the usual wiring) a voice without volume that restarts, or has no gain left,
// changes no bus and no state word, whatever the call's range; one with a gain to ramp down from
// still ramps it out in place.
TEST(VNoise, AQuietVoiceInPlaceChangesNothing) {
    for (int32_t key : {0, 1, 100}) {
        NoiseRig rig;
        rig.setType(key % 100, key / 100);
        AM_ModuleRecord r = rig.record(0, 0);
        r.outputChannel = 0;
        auto fill = [&] {
            for (int i = 0; i < 64; ++i) {
                rig.bus(0)[i] = std::sin(0.2f * static_cast<float>(i));
                rig.bus(1)[i] = 0.25f;
            }
        };
        auto unchangedBy = [&](int32_t first, int32_t ticks, AM_HostInfo* info) {
            fill();
            const std::vector<float> buses = rig.buses;
            const VoiceState before = *rig.module->voiceState(0);
            r.callback(&first, &ticks, &r, info);
            return rig.buses == buses && std::memcmp(&before, rig.module->voiceState(0), sizeof before) == 0;
        };
        struct Range {
            int32_t first, ticks;
        };
        for (const Range range : {Range{0, 4}, Range{3, 1}, Range{-1, 1}, Range{3, 2}, Range{0, 0}}) {
            EXPECT_TRUE(unchangedBy(range.first, range.ticks, &rig.info)) << key << " restart pending";
        }
        EXPECT_TRUE(unchangedBy(0, 4, nullptr)) << key;
        rig.set(kVol, 100.0f);
        EXPECT_FALSE(unchangedBy(0, 4, &rig.info)) << key << " sounds";
        rig.set(kVol, 0.0f);
        EXPECT_FALSE(unchangedBy(0, 1, &rig.info)) << key << " ramps out";
        for (const Range range : {Range{1, 3}, Range{0, 4}, Range{2, 5}}) {
            EXPECT_TRUE(unchangedBy(range.first, range.ticks, &rig.info)) << key << " no gain left";
        }
    }
}

TEST(VNoise, PanAndPolyWidthPlaceTheStreams) {
    struct Case {
        int32_t poly;
        float pan, width;
        double rightOverLeft;  // power ratio
        double correlation;
    };
    const Case cases[] = {
        {0, 0.0f, 50.0f, 1.0, 1.0},
        {0, -100.0f, 50.0f, 0.001 / 0.999, 1.0},  // √0.001 of the level stays on the far side
        {0, 100.0f, 50.0f, 0.999 / 0.001, 1.0},
        {1, 0.0f, 100.0f, 1.0, 2.0 * std::sqrt(0.001 * 0.999)},  // streams at 0.001 and 0.999
        {1, 0.0f, 0.0f, 1.0, 1.0},                                 // both at the centre: one image
    };
    for (const Case& c : cases) {
        NoiseRig rig;
        rig.setType(kWhite, c.poly);
        rig.set(kVol, 100.0f);
        rig.set(kPan, c.pan);
        rig.set(kPolW, c.width);
        std::vector<float> l, r;
        rig.render(400, l, r);
        EXPECT_NEAR(power(r) / power(l), c.rightOverLeft, c.rightOverLeft * 0.1) << c.poly << " pan " << c.pan;
        EXPECT_NEAR(correlation(l, r), c.correlation, 0.03) << c.poly << " pan " << c.pan;
    }
}

TEST(VNoise, WhiteIsFlatAndPinkFallsThreeDecibelsPerOctave) {
    struct Case {
        int32_t type, poly;
        double slopePerOctave;  // dB
    };
    for (const Case& c : {Case{kWhite, 0, 0.0}, Case{kPink, 0, -3.0}, Case{kWhite, 1, 0.0}, Case{kPink, 1, -3.0}}) {
        NoiseRig rig;
        rig.setType(c.type, c.poly);
        rig.set(kVol, 100.0f);
        rig.set(kF1, 100.0f);  // low-pass open
        rig.set(kF2, 0.0f);    // high-pass at its lowest
        const std::vector<float> l = rig.left(3000);  // 4 s
        const double low = bandDensity(l, 200.0, 400.0), high = bandDensity(l, 3200.0, 6400.0);
        const double slope = 10.0 * std::log10(high / low) / 4.0;
        EXPECT_NEAR(slope, c.slopePerOctave, 0.75) << "type " << c.type << " poly " << c.poly;
    }
}

TEST(VNoise, FilterControlsShapeWhiteNoise) {
    struct Case {
        float f1, f2;
        double lo, hi;     // a band that passes
        double stopLo, stopHi;  // a band that is cut by at least 12 dB against it
    };
    // F1 50: low-pass at 110 * 2^(31/12) = 659 Hz. F2 60: high-pass at 110 * 2^(33.4/12) = 755 Hz.
    for (const Case& c : {Case{50.0f, 0.0f, 50.0, 200.0, 5000.0, 10000.0}, Case{100.0f, 60.0f, 5000.0, 10000.0, 20.0, 80.0}}) {
        NoiseRig rig;
        rig.setType(kWhite);
        rig.set(kVol, 100.0f);
        rig.set(kF1, c.f1);
        rig.set(kF2, c.f2);
        const std::vector<float> l = rig.left(2000);
        EXPECT_GT(10.0 * std::log10(bandDensity(l, c.lo, c.hi) / bandDensity(l, c.stopLo, c.stopHi)), 12.0)
            << "F1 " << c.f1 << " F2 " << c.f2;
    }
}

TEST(VNoise, TheTopOfFilter1OpensTheLowPassBeforeItSettles) {
    // Above F1 91.67 the low-pass coefficient is scaled down towards 0 and comes back to its
    // plain value at 100: F1 92 is brighter than both 91 and 100.
    auto brightness = [](float f1) {
        NoiseRig rig;
        rig.setType(kWhite);
        rig.set(kVol, 100.0f);
        rig.set(kF1, f1);
        const std::vector<float> l = rig.left(1500);
        return 10.0 * std::log10(bandDensity(l, 15000.0, 20000.0) / bandDensity(l, 200.0, 400.0));
    };
    const double at91 = brightness(91.0f), at92 = brightness(92.0f), at100 = brightness(100.0f);
    EXPECT_GT(at92, at100 + 1.5);
    EXPECT_GT(at100, at91 + 1.0);
    EXPECT_NEAR(at92, 0.0, 0.75);  // nearly unfiltered
}

// Starts of pulses per second of mono digital noise.
double pulseRate(float f1, float f2) {
    NoiseRig rig;
    rig.setType(kDigital);
    rig.set(kVol, 100.0f);
    rig.set(kF1, f1);
    rig.set(kF2, f2);
    const std::vector<float> l = rig.left(750);  // 1 s
    int starts = 0;
    for (size_t i = 0; i < l.size(); ++i)
        starts += l[i] > 0.5f && (i == 0 || l[i - 1] < 0.5f);
    for (float x : l)
        EXPECT_TRUE(x == 0.0f || std::fabs(x - std::sqrt(0.5f)) < 1e-5f || x < 1e-8f) << x;
    return starts;
}

TEST(VNoise, DigitalPulsesFollowTheClockAndThreshold) {
    // With F2 0 every pulse lasts until the next clock wrap and a new one starts five wraps after
    // the last: the clock rate divided by five.
    struct Case {
        float f1;
        double clockHz;
    };
    for (const Case& c : {Case{0.0f, 110.0 * std::exp2((60.0 - 69.0) / 12.0)}, Case{50.0f, 110.0 * std::exp2((110.0 - 69.0) / 12.0)}})
        EXPECT_NEAR(pulseRate(c.f1, 0.0f), c.clockHz / 5.0, c.clockHz / 5.0 * 0.02 + 1.0) << "F1 " << c.f1;
    // A high threshold makes the stream wait for a large draw before the next pulse.
    EXPECT_LT(pulseRate(100.0f, 90.0f), pulseRate(100.0f, 0.0f) * 0.5);
    EXPECT_EQ(pulseRate(50.0f, 100.0f), 0.0);  // needs |x^3| = 1
}

TEST(VNoise, CrackleDensityFallsWithFilter2) {
    auto density = [](int32_t poly, float f2) {
        NoiseRig rig;
        rig.setType(kCrackles, poly);
        rig.set(kVol, 100.0f);
        rig.set(kF2, f2);
        std::vector<float> l, r;
        rig.render(750, l, r);
        int active = 0;
        for (size_t i = 0; i < l.size(); ++i) {
            EXPECT_LE(std::fabs(l[i]), 1.0f);
            active += std::fabs(l[i]) + std::fabs(r[i]) > 1e-4f;
        }
        return static_cast<double>(active) / static_cast<double>(l.size());
    };
    for (int32_t poly : {0, 1}) {
        const double d0 = density(poly, 0.0f), d25 = density(poly, 25.0f), d50 = density(poly, 50.0f),
                     d75 = density(poly, 75.0f);
        EXPECT_GT(d0, 0.6) << poly;  // an impulse on every frame, most of them audible
        EXPECT_GT(d25, d50) << poly;
        EXPECT_GT(d50, d75) << poly;
        EXPECT_GT(d75, 0.0) << poly;
        EXPECT_EQ(density(poly, 100.0f), 0.0) << poly;  // h = 1: no impulses
    }
}

// The voices a voice circuit may leave out: a call for any of them changes no bus, row, flag
// or byte of the voice's state. Over every routine, in place and into other buses, a fresh
// voice, a call that sounds, its ramp out, a gate restart, -0 and a volume source.
TEST(VNoise, VoicesAddingNothingAreVoicesWhoseCallChangesNothing) {
    for (int32_t key : {0, 1, 2, 3, 100, 101, 102, 103}) {
        for (uint8_t output : {uint8_t{0}, uint8_t{2}}) {
            NoiseRig rig(2);
            rig.setType(key % 100, key / 100);
            for (int i = 0; i < 64; ++i) {
                rig.bus(0)[i] = std::sin(0.2f * static_cast<float>(i));
                rig.bus(1)[i] = 0.25f;
            }
            struct Call {
                float volume;
                int32_t source;
                uint32_t inPlace;  // the voices expected in place
            };
            const Call calls[] = {{0.0f, 0, 3}, {80.0f, 0, 0}, {0.0f, 0, 2}, {-0.0f, 0, 3}, {0.0f, 5, 0}, {0.0f, 0, 3}};
            std::fill(rig.row(5), rig.row(5) + 16, 0.0f);
            for (size_t c = 0; c < std::size(calls); ++c) {
                rig.set(kVol, calls[c].volume);
                rig.set(kVolSc, static_cast<float>(calls[c].source));
                if (c == 2)
                    rig.gate(1, AM_GateType::kOn);  // voice 1 restarts, voice 0 ramps out
                AM_ModuleRecord asked = rig.record(0);
                asked.outputChannel = output;
                const uint32_t quiet = rig.module->voicesAddingNothing(asked.callback, asked, rig.stride, 2);
                EXPECT_EQ(quiet, output == 0 ? calls[c].inPlace : 0u) << key << " call " << c;
                for (int32_t v = 0; v < 2; ++v) {
                    AM_ModuleRecord r = rig.record(v);
                    r.outputChannel = output;
                    const uint8_t* state = r.state;
                    const std::vector<uint8_t> before(state, state + rig.stride);
                    const std::vector<float> buses = rig.buses, rows = rig.rows;
                    const std::vector<int32_t> flags = rig.flags;
                    rig.run(r, 0, 4);
                    if (((quiet >> v) & 1) == 0)
                        continue;
                    EXPECT_EQ(std::memcmp(before.data(), state, before.size()), 0) << key << " call " << c;
                    EXPECT_EQ(std::memcmp(buses.data(), rig.buses.data(), buses.size() * sizeof(float)), 0) << key;
                    EXPECT_EQ(std::memcmp(rows.data(), rig.rows.data(), rows.size() * sizeof(float)), 0) << key;
                    EXPECT_EQ(flags, rig.flags) << key;
                }
            }
        }
    }
}

// Asked for every voice of the module, the answer may come from what the module keeps (no voice
// keeps a gain); the same states seen through a copy of them are looked at voice by voice. Both
// answers agree through a table of steps: voices that sound and keep a gain, ramp out, restart,
// a preset load, a volume source, a voice that sounds alone while the others stay quiet.
TEST(VNoise, VoicesAddingNothingAskedForEveryVoiceMatchALookAtEachVoice) {
    struct Step {
        float volume;
        int32_t source;
        uint32_t renders, gates;  // voices rendered after the question, voices restarted before it
        bool prepare;
    };
    const Step steps[] = {
        {0.0f, 0, 0xf, 0, false},  {60.0f, 0, 0xf, 0, false}, {0.0f, 0, 0x3, 0, false}, {0.0f, 0, 0xf, 0, false},
        {0.0f, 0, 0x0, 0, false},  {60.0f, 0, 0x4, 0, false}, {0.0f, 0, 0x0, 0, false}, {0.0f, 0, 0x0, 0x4, false},
        {60.0f, 0, 0xf, 0, false}, {-0.0f, 0, 0x0, 0, true},  {0.0f, 5, 0xf, 0, false}, {0.0f, 0, 0x2, 0x1, false},
        {0.0f, 0, 0xf, 0, false},  {0.0f, 0, 0x0, 0, false},
    };
    for (int32_t key : {0, 101}) {
        NoiseRig rig(4);
        rig.setType(key % 100, key / 100);
        for (int i = 0; i < 64; ++i) rig.bus(0)[i] = rig.bus(1)[i] = 0.1f;
        std::fill(rig.row(5), rig.row(5) + 16, 0.5f);
        for (size_t n = 0; n < std::size(steps); ++n) {
            const Step& step = steps[n];
            rig.set(kVol, step.volume);
            rig.set(kVolSc, static_cast<float>(step.source));
            if (step.prepare)
                rig.module->prepare();
            for (int32_t v = 0; v < 4; ++v)
                if (((step.gates >> v) & 1) != 0)
                    rig.gate(v, AM_GateType::kOn);
            const AM_ModuleRecord asked = rig.record(0);
            std::vector<uint8_t> copy(rig.module->getVoiceState(), rig.module->getVoiceState() + 4 * rig.stride);
            AM_ModuleRecord looked = asked;
            looked.state = copy.data();
            EXPECT_EQ(rig.module->voicesAddingNothing(asked.callback, asked, rig.stride, 4),
                      rig.module->voicesAddingNothing(looked.callback, looked, rig.stride, 4))
                << key << " step " << n;
            for (int32_t v = 0; v < 4; ++v)
                if (((step.renders >> v) & 1) != 0) {
                    AM_ModuleRecord r = rig.record(v);
                    rig.run(r, 0, 4);
                }
        }
    }
}

TEST(VNoise, GateOnRestartsTheGainsWithoutARamp) {
    // Digital noise with F2 0 starts a pulse of level 1 at the first frame after a restart, so
    // the first output frame shows the gain.
    for (bool gate : {false, true}) {
        NoiseRig rig;
        rig.setType(kDigital);
        rig.set(kF1, 0.0f);  // a pulse lasts about 730 frames
        rig.set(kF2, 0.0f);
        rig.set(kVol, 50.0f);
        std::vector<float> l, r;
        rig.render(1, l, r);
        EXPECT_FLOAT_EQ(l[0], std::sqrt(0.5f) * 0.5f);
        rig.set(kVol, 150.0f);
        if (gate)
            rig.gate(0, AM_GateType::kOn);
        l.clear();
        rig.render(1, l, r);
        const float expected = gate ? 1.5f : 0.5f + 1.0f / 64.0f;
        EXPECT_NEAR(l[0], std::sqrt(0.5f) * expected, 1e-5f) << "gate " << gate;
        EXPECT_NEAR(l[63], std::sqrt(0.5f) * 1.5f, 1e-5f) << "gate " << gate;
    }
}

TEST(VNoise, KeyVelocityZonesScaleTheLevel) {
    NoiseRig rig;
    rig.setType(kDigital);
    rig.set(kF1, 0.0f);
    rig.set(kVol, 100.0f);
    // Level words at 64 of 127: the zone gain is (64/127)^2 for every note.
    uint8_t* zones = rig.module->sharedState()->keyVelZones;
    std::memset(zones + 4, 64, 4);
    std::memset(zones + 12, 64, 4);
    rig.gate(0, AM_GateType::kOn);
    std::vector<float> l, r;
    rig.render(1, l, r);
    EXPECT_NEAR(l[0], std::sqrt(0.5f) * (64.0f / 127.0f) * (64.0f / 127.0f), 1e-5f);

    // A restart at volume 0 waits through the silent calls: the first audible call starts at
    // its level, zone included, without a ramp.
    rig.set(kVol, 0.0f);
    rig.gate(0, AM_GateType::kOn);
    l.clear();
    rig.render(3, l, r);
    rig.set(kVol, 100.0f);
    l.clear();
    rig.render(1, l, r);
    EXPECT_NEAR(l[0], std::sqrt(0.5f) * (64.0f / 127.0f) * (64.0f / 127.0f), 1e-5f);

    std::memset(zones + 4, 0, 4);  // key levels 0: silent, the input passes
    rig.gate(0, AM_GateType::kOn);
    rig.bus(0)[5] = 0.25f;
    l.clear();
    rig.render(2, l, r);  // a zone gain of 0 is silent at once
    EXPECT_EQ(l[64 + 5], 0.25f);
}

TEST(VNoise, SharedGeneratorsJumpAheadAsTheyStep) {
    for (uint32_t k : {0u, 1u, 2u, 63u, 256u, 1000u}) {
        uint32_t s = 2222222u;
        for (uint32_t i = 0; i < k; ++i)
            s = s * 1664525u + 1013904223u;
        EXPECT_EQ(lcgJump(2222222u, k), s) << k;
    }
}

TEST(VNoise, PolyVoicesOnSeveralThreadsTakeEveryDrawOnce) {
    constexpr int kVoices = 4, kCalls = 500;
    for (int32_t type : {kWhite, kPink}) {
        NoiseRig rig(kVoices);
        rig.setType(type, 1);
        rig.set(kVol, 100.0f);
        std::vector<std::thread> workers;
        std::vector<double> powers(kVoices);
        for (int v = 0; v < kVoices; ++v)
            workers.emplace_back([&, v] {
                AM_HostInfo info = rig.info;
                std::vector<float> buses(64 * 4, 0.0f);
                info.channelBuffers = buses.data();
                AM_ModuleRecord r = rig.record(v, 0);
                r.outputChannel = 2;
                double sum = 0.0;
                for (int call = 0; call < kCalls; ++call) {
                    int32_t p = 0, q = 4;
                    r.callback(&p, &q, &r, &info);
                    for (int i = 0; i < 128; ++i)
                        sum += static_cast<double>(buses[128 + static_cast<size_t>(i)]) * buses[128 + static_cast<size_t>(i)];
                }
                powers[static_cast<size_t>(v)] = sum;
            });
        for (std::thread& t : workers)
            t.join();
        const uint32_t draws = static_cast<uint32_t>(kVoices * kCalls * 64);
        if (type == kWhite) {
            EXPECT_EQ(sharedGeneratorWord(rig.instanceRandom(), kWhite1), lcgJump(kSharedSeeds[kWhite1], draws));
            EXPECT_EQ(sharedGeneratorWord(rig.instanceRandom(), kWhite2), lcgJump(kSharedSeeds[kWhite2], draws));
        } else {
            EXPECT_EQ(sharedGeneratorWord(rig.instanceRandom(), kPinkPoly), lcgJump(kSharedSeeds[kPinkPoly], 4 * draws));
        }
        for (double p : powers)
            EXPECT_TRUE(std::isfinite(p) && p > 0.0);
    }
}

TEST(VNoise, ExtremeSettingsGiveFiniteOutput) {
    struct Case {
        float f1, f2, depth, source, volume, pan;
        double rate;
    };
    const Case cases[] = {
        {0.0f, 0.0f, -100.0f, 1.0f, 200.0f, -100.0f, 48000.0},
        {100.0f, 100.0f, 100.0f, 1.0f, 200.0f, 100.0f, 48000.0},
        {92.0f, 100.0f, 100.0f, -5.0f, 200.0f, 0.0f, 8000.0},   // an unwritten source row
        {100.0f, 0.0f, -100.0f, -5.0f, 200.0f, 0.0f, 192000.0},
    };
    for (const Case& c : cases)
        for (int32_t key : {0, 1, 2, 3, 100, 101, 102, 103}) {
            NoiseRig rig;
            rig.info.sampleRate = static_cast<float>(c.rate);
            rig.info.sampleRateD = c.rate;
            rig.setType(key % 100, key / 100);
            rig.set(kF1, c.f1);
            rig.set(kF2, c.f2);
            for (int32_t source : {kF1Src, kF2Src, kVolSc, kPanSc})
                rig.set(source, 3);
            for (int32_t depth : {kF1Dpt, kF2Dpt, kVolDt, kPanDt})
                rig.set(depth, c.depth);
            std::fill(rig.row(3), rig.row(3) + 16, c.source);
            rig.set(kVol, c.volume);
            rig.set(kPan, c.pan);
            rig.set(kPolW, 100.0f);
            std::vector<float> l, r;
            rig.render(200, l, r);
            for (size_t i = 0; i < l.size(); ++i) {
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << key;
                ASSERT_LT(std::fabs(l[i]) + std::fabs(r[i]), 50.0f) << key;
            }
        }
}

// The group routine of every routine renders each lane as the routine renders that voice on the
// lane's buses, rows and flags: a rig running the routine voice by voice on the same lanes keeps
// the same buses, states, record flags and shared generators, call by call, over one to four
// lanes, quiet lanes in place and passing their input on, note starts on one lane, filter,
// volume and pan sources whose rows differ by lane, a lane whose record carries other settings
// and ranges out of the sub-block.
TEST(VNoise, GroupRendersEachLaneAsTheRoutineRendersItsVoice) {
    constexpr int32_t kLanes = 4;
    constexpr size_t kLaneFloats = size_t{AM_HostInfo::kBusFrames} * NoiseRig::kBuses;
    struct Twin {
        NoiseRig group{kLanes}, alone{kLanes};
        std::array<std::vector<float>, kLanes> groupBuses, aloneBuses, rows;
        std::array<std::vector<int32_t>, kLanes> flags;
        SharedState groupCopy{}, aloneCopy{};
        int32_t otherSettings = -1, output = 0;
        void set(int32_t index, float value) {
            group.set(index, value);
            alone.set(index, value);
        }
        void gate(int32_t voice) {
            group.gate(voice, AM_GateType::kOn);
            alone.gate(voice, AM_GateType::kOn);
        }
    };
    const Change<Twin> changes[] = {
        {2, [](Twin& t) { t.set(kVol, 80.0f); }},
        {5, [](Twin& t) { t.gate(1); }},  // one lane restarts while the others sound
        {7, [](Twin& t) { t.set(kF1Src, 6.0f); t.set(kF1Dpt, 40.0f); }},  // filter rows by lane
        {10, [](Twin& t) { t.set(kF1Src, 0.0f); t.set(kF2Src, 7.0f); t.set(kF2Dpt, -30.0f); }},
        {13, [](Twin& t) { t.set(kF2Src, 0.0f); t.otherSettings = 2; }},
        {15, [](Twin& t) { t.otherSettings = -1; t.set(kVolSc, 8.0f); t.set(kVolDt, 50.0f); }},
        {18, [](Twin& t) { t.set(kVolSc, 0.0f); t.set(kPanSc, 9.0f); t.set(kPanDt, 60.0f); }},
        {21, [](Twin& t) { t.set(kVol, 0.0f); t.set(kPanSc, 0.0f); }},  // the lanes ramp out, then are quiet
        {24, [](Twin& t) { t.gate(0); t.gate(3); }},
        {25, [](Twin& t) { t.output = 2; }},  // quiet lanes pass their input on
        {27, [](Twin& t) { t.set(kVol, 120.0f); t.set(kPolW, 80.0f); }},
        {30, [](Twin& t) { t.output = 0; t.set(kF1, 20.0f); }},
    };
    constexpr int32_t kCounts[] = {4, 4, 3, 4, 1, 2, 4};
    for (int32_t key : {0, 1, 2, 3, 100, 101, 102, 103}) {
        Twin t;
        for (NoiseRig* r : {&t.group, &t.alone}) {
            r->setType(key % 100, key / 100);
            for (int32_t v = 0; v < kLanes; ++v)
                r->gate(v, AM_GateType::kOn);
        }
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            const auto at = static_cast<size_t>(lane);
            t.groupBuses[at].assign(kLaneFloats, 0.0f);
            t.aloneBuses[at].assign(kLaneFloats, 0.0f);
            t.rows[at].assign(size_t{AM_HostInfo::kControlValuesPerRow} * NoiseRig::kRows, 0.0f);
            t.flags[at].assign(NoiseRig::kRows, 1);
        }
        const AM_ProcessCallback routine = t.group.module->getProcessCallback(&t.group.info);
        const AM_VoiceGroupCallback groupRoutine = t.group.module->getVoiceGroupCallback(routine);
        ASSERT_NE(groupRoutine, nullptr) << key;
        ASSERT_EQ(t.group.module->getVoiceGroupCallback(nullptr), nullptr);
        std::mt19937 random(static_cast<uint32_t>(key) + 7u);
        auto pick = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
        size_t next = 0;
        for (int32_t call = 0; call < 36; ++call) {
            applyDue(changes, next, call, {&t});
            const int32_t first = call == 34 ? 3 : kRanges[call % 4][0];
            const int32_t ticks = call == 35 ? 0 : kRanges[call % 4][1];
            const int32_t count = kCounts[static_cast<size_t>(call) % std::size(kCounts)];
            for (int32_t lane = 0; lane < kLanes; ++lane) {
                const auto at = static_cast<size_t>(lane);
                for (size_t i = 0; i < kLaneFloats; ++i)
                    t.groupBuses[at][i] = t.aloneBuses[at][i] = pick(-1, 1);
                for (float& value : t.rows[at])
                    value = pick(-1, 1);
            }
            t.groupCopy = *t.group.module->sharedState();
            t.aloneCopy = *t.alone.module->sharedState();
            t.groupCopy.f1 = t.aloneCopy.f1 = 35.0f;
            std::array<AM_ModuleRecord, kLanes> groupRecords, aloneRecords;
            std::array<AM_VoiceLane, kLanes> lanes;
            for (int32_t lane = 0; lane < count; ++lane) {
                const auto at = static_cast<size_t>(lane);
                groupRecords[at] = t.group.record(lane);
                aloneRecords[at] = t.alone.record(lane);
                groupRecords[at].outputChannel = aloneRecords[at].outputChannel = static_cast<uint8_t>(t.output);
                if (lane == t.otherSettings) {
                    groupRecords[at].shared = reinterpret_cast<uint8_t*>(&t.groupCopy);
                    aloneRecords[at].shared = reinterpret_cast<uint8_t*>(&t.aloneCopy);
                }
                lanes[at] = AM_VoiceLane{&groupRecords[at], t.groupBuses[at].data(), t.rows[at].data(),
                                         NoiseRig::kRows, t.flags[at].data()};
                t.alone.info.channelBuffers = t.aloneBuses[at].data();
                t.alone.info.modulationValues = t.rows[at].data();
                t.alone.info.rowFlags = t.flags[at].data();
                t.alone.run(aloneRecords[at], first, ticks);
            }
            groupRoutine(first, ticks, lanes.data(), count, &t.group.info);
            const std::string at = "routine " + std::to_string(key) + " call " + std::to_string(call);
            for (size_t lane = 0; lane < static_cast<size_t>(count); ++lane) {
                ASSERT_EQ(groupRecords[lane].flags, aloneRecords[lane].flags) << at;
                ASSERT_EQ(std::memcmp(t.groupBuses[lane].data(), t.aloneBuses[lane].data(), kLaneFloats * sizeof(float)),
                          0)
                    << at << " lane " << lane;
            }
            for (int32_t v = 0; v < kLanes; ++v)
                ASSERT_EQ(std::memcmp(t.group.module->voiceState(v), t.alone.module->voiceState(v), sizeof(VoiceState)),
                          0)
                    << at << " voice " << v;
            for (SharedGenerator g : {kWhite1, kWhite2, kPinkPoly, kCracklePoly})
                ASSERT_EQ(sharedGeneratorWord(AM_InstanceRandom::of(&t.group), g),
                          sharedGeneratorWord(AM_InstanceRandom::of(&t.alone), g))
                    << at;
        }
        EXPECT_EQ(next, std::size(changes));
    }
}

// What a routine's call uses, as the voice circuit's module-by-module run takes it: a sounding,
// ramping and quiet call leaves every bus outside its writes and every generator outside its
// draws as it was, and the poly routines' calls do draw from theirs.
TEST(VNoise, VoiceCallUseNamesThePairsAndTheGeneratorsACallTouches) {
    constexpr SharedGenerator kGenerators[] = {kWhite1, kWhite2, kPinkPoly, kCracklePoly};
    for (int32_t key : {0, 1, 2, 3, 100, 101, 102, 103}) {
        for (uint8_t output : {uint8_t{0}, uint8_t{2}}) {
            NoiseRig rig;
            rig.setType(key % 100, key / 100);
            rig.set(kVol, 90.0f);
            rig.gate(0, AM_GateType::kOn);
            AM_ModuleRecord r = rig.record(0);
            r.outputChannel = output;
            AM_VoiceCallUse use;
            ASSERT_TRUE(rig.module->voiceCallUse(r.callback, r, nullptr, use)) << key;
            EXPECT_EQ(use.reads, 3u | (3u << output)) << key;
            EXPECT_EQ(use.writes, 3u << output) << key;
            // (The answer follows from the routine and the channels: the circuit may keep it.)
            EXPECT_TRUE(use.fixed && !use.idle) << key;
            uint32_t drawn = 0;
            for (int32_t call = 0; call < 6; ++call) {
                if (call == 3)
                    rig.set(kVol, 0.0f);  // a ramp out, then quiet calls
                for (size_t i = 0; i < rig.buses.size(); ++i)
                    rig.buses[i] = 0.01f * static_cast<float>(i % 97);
                const std::vector<float> before = rig.buses;
                uint32_t words[4];
                for (size_t g = 0; g < 4; ++g)
                    words[g] = sharedGeneratorWord(AM_InstanceRandom::of(&rig), kGenerators[g]);
                rig.run(r, call % 2, 2);
                for (int32_t bus = 0; bus < NoiseRig::kBuses; ++bus) {
                    if (((use.writes >> bus) & 1u) == 0) {
                        ASSERT_EQ(std::memcmp(before.data() + 64 * bus, rig.bus(bus), 64 * sizeof(float)), 0)
                            << key << " bus " << bus;
                    }
                }
                for (size_t g = 0; g < 4; ++g) {
                    const uint32_t bit = 2u << (AM_InstanceRandom::kNoiseWhite1 + static_cast<int32_t>(g));
                    if (sharedGeneratorWord(AM_InstanceRandom::of(&rig), kGenerators[g]) != words[g])
                        drawn |= bit;
                }
            }
            EXPECT_EQ(drawn, use.draws) << key;
        }
    }
    NoiseRig rig;
    AM_ModuleRecord r = rig.record(0);
    AM_VoiceCallUse use;
    EXPECT_FALSE(rig.module->voiceCallUse(nullptr, r, nullptr, use));
    r.outputChannel = 31;
    EXPECT_FALSE(rig.module->voiceCallUse(r.callback, r, nullptr, use));
}

}  // namespace
