// The SSE2 "LP Xcite" of the legacy set against a frame-by-frame reference of its algorithm,
// written out one channel at a time in plain arithmetic: resonant low-pass, the two excitation
// sections around the saturator, and the second low-pass one frame behind. Every operation is
// the reference's, in the same order, so the two agree bit for bit, whatever the settings, call
// lengths, resets and silences.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "synth/filter/AM_FilterMath.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace {

namespace D = AM_FilterDSP;
namespace M = AM_FilterMath;

// The reciprocal estimate the routine takes, lane for lane.
float estimate(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }

struct Reference {
    FilterVoiceState words{};  // silence and reset words only
    float z1a[2] = {}, z2a[2] = {}, z1b[2] = {}, z2b[2] = {};
    float lowA[2] = {}, bandA[2] = {}, lowB[2] = {}, bandB[2] = {};
    float previousStage1[2] = {}, previousSaturated[2] = {};
    float coefficients[10] = {};  // stage 1 then stage 2: b0 b1 b2 a1 a2
    float c = 0.0f;

    static void design(float pitch, float resonance, float rate, float* to) {
        const float w = M::omegaOf(pitch, 24.0f, 160.0f, rate);
        const float s = M::sinPoly(w), cs = M::cosFold(w);
        const float r = 0.01f * resonance;
        const M::Biquad b[2] = {M::lowPass(cs, s / (1.0f + 90.0f * r * r)), M::lowPass(cs, s)};
        for (int i = 0; i < 2; ++i)
            to[5 * i] = b[i].b0, to[5 * i + 1] = b[i].b1, to[5 * i + 2] = b[i].b2, to[5 * i + 3] = b[i].a1,
                     to[5 * i + 4] = b[i].a2;
    }

    // Section B rests on the saturator's output for a silent input.
    static float restingSaturation(float d) { return 0.02f * estimate(std::fabs(0.02f) * (d + 0.2f) + 1.0f); }

    float rungOut(float rest) const {
        return std::fabs(z1a[0]) + std::fabs(z1a[1]) + std::fabs(z2a[0]) + std::fabs(z2a[1]) + std::fabs(z1b[0]) +
               std::fabs(z1b[1]) + std::fabs(z2b[0]) + std::fabs(z2b[1]) + std::fabs(lowB[0] - rest) +
               std::fabs(lowB[1] - rest) + std::fabs(bandB[0]) + std::fabs(bandB[1]);
    }

    void render(const AM_FilterCall& call) {
        AM_FilterCall c = call;
        c.voice = &words;
        const float rest = restingSaturation(c.shared->drive * 0.01f);
        if (!D::beginCall(c, rungOut(rest)))
            return;
        const FilterSharedState& s = *c.shared;
        const int32_t points = 4 * c.ticks, frames = 16 * c.ticks;
        float pitches[D::kMaxControlPoints];
        D::controlPitches(c, pitches);
        const float hz = D::pitchToFrequency(M::clampf(pitches[points - 1], 24.0f, 140.0f));
        const float cEnd = 2.0f * M::excitationSine(M::kPi * hz / c.sampleRate);
        if (words.resetRequest != 0) {
            *this = Reference{words};
            lowB[0] = lowB[1] = previousSaturated[0] = previousSaturated[1] = rest;
            this->c = cEnd;
            design(pitches[3], s.resonance, c.sampleRate, coefficients);
        }
        const float cStep = (cEnd - this->c) / static_cast<float>(frames);
        const float d = s.drive * 0.01f;
        float cc[2] = {this->c, this->c};
        for (int32_t tick = 0; tick < c.ticks; ++tick) {
            float next[10];
            design(pitches[4 * tick + 3], s.resonance, c.sampleRate, next);
            for (int ch = 0; ch < 2; ++ch) {
                const float* in = ch == 0 ? c.inL : c.inR;
                float* out = ch == 0 ? c.outL : c.outR;
                float k[10], step[10];
                for (int i = 0; i < 10; ++i) {
                    k[i] = coefficients[i];
                    step[i] = (next[i] - coefficients[i]) * (1.0f / 16.0f);
                }
                for (int32_t t = 16 * tick; t < 16 * tick + 16; ++t) {
                    for (int i = 0; i < 10; ++i) k[i] += step[i];
                    cc[ch] += cStep;
                    const float x = 0.2f * in[t];
                    const float y1 = k[0] * x + z1a[ch];
                    z1a[ch] = (k[1] * x - k[3] * y1) + z2a[ch];
                    z2a[ch] = k[2] * x - k[4] * y1;
                    lowA[ch] += cc[ch] * bandA[ch];
                    const float hA = (y1 - bandA[ch]) - lowA[ch];
                    bandA[ch] += cc[ch] * hA;
                    const float v = 2.0f * hA + 0.02f;
                    const float sat = v * estimate(std::fabs(v) * (d + 0.2f) + 1.0f);
                    const float sp = previousSaturated[ch];
                    lowB[ch] += cc[ch] * bandB[ch];
                    const float hB = (sp - bandB[ch]) - lowB[ch];
                    bandB[ch] += cc[ch] * hB;
                    const float in2 = previousStage1[ch] - (hB - (sp - rest)) * (0.5f * d);
                    const float y2 = k[5] * in2 + z1b[ch];
                    z1b[ch] = (k[6] * in2 - k[8] * y2) + z2b[ch];
                    z2b[ch] = k[7] * in2 - k[9] * y2;
                    previousStage1[ch] = y1;
                    previousSaturated[ch] = sat;
                    out[t] = 5.0f * y2;
                }
            }
            std::copy(next, next + 10, coefficients);
        }
        this->c = cEnd;
        words.resetRequest = 0;
    }

    explicit Reference(const FilterVoiceState& w = FilterVoiceState{}) : words(w) {}
};

}  // namespace

// Calls of one to four ticks over 2.5 seconds of a noisy, gated input, with the cutoff swept
// by a modulation row (or held, stepping now and then, so that settled calls and calls with a
// step anywhere in them alternate), a gate-on reset a third of the way in and silent stretches.
TEST(XciteLanes, Sse2RoutineMatchesTheFrameByFrameReferenceBitForBit) {
    struct Setting {
        float cutoff, resonance, drive, depth, keyFollow, rate;
        int32_t ticksPerCall;
        bool held = false;
    };
    const Setting settings[] = {
        {60.0f, 0.0f, 0.0f, 0.0f, 0.0f, 48000.0f, 4},    {90.0f, 60.0f, 50.0f, 36.0f, 0.0f, 48000.0f, 4},
        {20.0f, 100.0f, 100.0f, 94.0f, 50.0f, 44100.0f, 3}, {140.0f, 12.0f, 25.0f, -60.0f, 100.0f, 96000.0f, 1},
        {0.0f, 85.0f, 10.0f, 90.0f, 0.0f, 32000.0f, 2},  {150.0f, 100.0f, 0.0f, 0.0f, 0.0f, 48000.0f, 4},
        // At the top of the range: held just under the Nyquist rate at 44.1 kHz, near it at 192.
        {150.0f, 100.0f, 60.0f, 30.0f, 100.0f, 44100.0f, 4}, {150.0f, 100.0f, 0.0f, 20.0f, 100.0f, 192000.0f, 3},
        // A held cutoff that steps every 150 control points.
        {100.0f, 50.0f, 40.0f, 48.0f, 0.0f, 48000.0f, 4, true}, {70.0f, 40.0f, 0.0f, 30.0f, 0.0f, 44100.0f, 3, true},
    };
    for (const Setting& s : settings) {
        const std::string where = "cutoff " + std::to_string(s.cutoff) + ", resonance " + std::to_string(s.resonance) +
                                  ", drive " + std::to_string(s.drive) + ", " + std::to_string(s.ticksPerCall) +
                                  " ticks per call" + (s.held ? ", held cutoff" : "");
        std::mt19937 random(5);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        alignas(16) float inL[64], inR[64], outL[64], outR[64], refL[64], refR[64];
        std::vector<float> mod(16);
        std::unique_ptr<FilterVoiceState> voice(new FilterVoiceState{});
        voice->resetRequest = 1;
        Reference reference;
        reference.words.resetRequest = 1;
        FilterSharedState shared;
        shared.cutoff = s.cutoff, shared.resonance = s.resonance, shared.drive = s.drive;
        shared.depth1 = s.depth, shared.keyFollow = s.keyFollow, shared.source1 = 1;
        const int32_t calls = static_cast<int32_t>(2.5f * s.rate) / (16 * s.ticksPerCall);
        int32_t idleCalls = 0;
        for (int32_t n = 0; n < calls; ++n) {
            const bool silent = (n / 200) % 3 == 2;
            const int32_t frames = 16 * s.ticksPerCall;
            for (int32_t t = 0; t < frames; ++t) {
                inL[t] = silent ? 0.0f : 0.7f * noise(random);
                inR[t] = silent ? 0.0f : 0.5f * std::sin(0.01f * static_cast<float>(64 * n + t)) + 0.2f * noise(random);
            }
            for (int32_t j = 0; j < 4 * s.ticksPerCall; ++j) {
                const int32_t point = 4 * s.ticksPerCall * n + j;
                mod[static_cast<size_t>(j)] = s.held ? std::sin(0.7f * static_cast<float>(point / 150))
                                                     : std::sin(0.003f * static_cast<float>(16 * n + j));
            }
            if (n == calls / 3)
                voice->resetRequest = reference.words.resetRequest = 1;
            const float key = 0.25f;
            AM_FilterCall c;
            c.voice = voice.get();
            c.shared = &shared;
            c.inL = inL, c.inR = inR, c.outL = outL, c.outR = outR;
            c.ticks = s.ticksPerCall;
            c.mod1Row = mod.data();
            c.keyRow = &key;
            c.sampleRate = s.rate;
            D::xciteLegacySSE2(c);
            c.outL = refL, c.outR = refR;
            reference.render(c);
            ASSERT_EQ(std::memcmp(outL, refL, sizeof(float) * static_cast<size_t>(frames)), 0) << where << ", call " << n;
            ASSERT_EQ(std::memcmp(outR, refR, sizeof(float) * static_cast<size_t>(frames)), 0) << where << ", call " << n;
            ASSERT_EQ(voice->silence, reference.words.silence) << where << ", call " << n;
            ASSERT_TRUE(std::all_of(outL, outL + frames, [](float y) { return std::isfinite(y); })) << where;
            idleCalls += voice->silence == FilterVoiceState::kIdle ? 1 : 0;
        }
        // The correction takes the saturator's distance from its resting output: driven or not,
        // the silent stretches ring out to idle (but for the 36 Hz resonance at cutoff 0, which
        // rings longer than the 0.2 s they last).
        if (s.cutoff > 0.0f) {
            EXPECT_GT(idleCalls, 0) << where << ": the silent stretches should ring out";
        }
    }
}

// The excitation's sine: within an ulp of the library's at every angle the routine takes and
// beyond, and the four-lane form gives each lane the one-lane value, bit for bit, on both sides
// of the edges between its parts (2^-12 and 0.75), for zeros, subnormals, infinities and NaNs.
TEST(ExcitationSine, FourLanesGiveEachAngleTheSineOfOne) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> angles = {0.0f, -0.0f, 1e-40f, -1e-40f, 1e-30f, 0x1p-12f, 0.1f, 0.43f, -0.5f, 0.75f,
                                 -0.75f, 0.785398f, 1.0f, 3.0f, -20.0f, 1e6f, inf, -inf, nan};
    for (const float edge : {0x1p-12f, 0.75f})
        for (const float side : {0.0f, inf, -inf})
            angles.push_back(std::nextafter(edge, side)), angles.push_back(-std::nextafter(edge, side));
    // The routine's angles: pitch 24 to 140 at rates from 8 to 192 kHz.
    for (const float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 192000.0f})
        for (float pitch = 24.0f; pitch <= 140.0f; pitch += 0.37f)
            angles.push_back(M::kPi * D::pitchToFrequency(pitch) / rate);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> wide(-2.0f, 2.0f);
    for (int i = 0; i < 400; ++i) angles.push_back(wide(random));
    while (angles.size() % 4 != 0) angles.push_back(0.2f);
    const bool lanes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    for (size_t i = 0; i < angles.size(); i += 4) {
        alignas(16) float four[4] = {};
        if (lanes)
            _mm_store_ps(four, M::excitationSinex4(_mm_loadu_ps(&angles[i])));
        for (size_t j = 0; j < 4; ++j) {
            const float x = angles[i + j], one = M::excitationSine(x), library = std::sin(x);
            if (std::isnan(library)) {
                EXPECT_TRUE(std::isnan(one)) << x;
            } else {
                const float ulp = std::nextafter(std::fabs(library), inf) - std::fabs(library);
                EXPECT_LE(std::fabs(one - library), ulp) << x;
            }
            if (lanes) {
                EXPECT_TRUE(std::bit_cast<uint32_t>(four[j]) == std::bit_cast<uint32_t>(one) ||
                            (std::isnan(four[j]) && std::isnan(one)))
                    << x << ": " << four[j] << " against " << one;
            }
        }
    }
}
