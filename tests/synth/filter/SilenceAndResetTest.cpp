// The silence state machine and the history reset as a voice sees them: a silent voice falls
// idle once its filter has rung out and then costs nothing, a transient anywhere in a call wakes
// it, a routine change starts from cleared history, and the scalar and SSE2 forms agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "FilterTestSupport.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace {

using filter_test::sine;
using filter_test::Stereo;
using filter_test::Voice;
namespace D = AM_FilterDSP;

struct Gated {
    const char* name;
    D::Kernel kernel;
};
// Every routine that gates silence (the ladders render every call and are tested apart).
const Gated kGated[] = {
    {"LP Allround legacy SSE2", &D::allroundLegacySSE2}, {"LP 12dB legacy", &D::lowPass12Legacy},
    {"HP 12dB legacy", &D::highPass12Legacy},           {"LP 6dB", &D::lowPass6},
    {"BP QBand legacy", &D::qBandLegacy},               {"BR Notch legacy", &D::notchLegacy},
    {"EQ Peaking", &D::peaking},                        {"EQ LoShelf", &D::lowShelf},
    {"EQ HiShelf", &D::highShelf},                      {"AP Phaser 4", &D::phaser4},
    {"AP Phaser 8", &D::phaser8},                       {"LP Xcite SSE2", &D::xciteSSE2},
    {"BP QBand SSE2", &D::qBandSSE2},                   {"HP 24dB SSE2", &D::highPass24SSE2},
    {"BR Notch SSE2", &D::notchSSE2},                   {"LP Xcite legacy", &D::xciteLegacy},
    {"LP Xcite legacy SSE2", &D::xciteLegacySSE2},      {"LP MidDrive", &D::midDrive},
    {"LP OldDrive", &D::oldDrive},                      {"HP 24dB legacy", &D::highPass24Legacy},
    {"LP Formant", &D::formant},
};

// One 64-frame call on buses of its own or on one shared pair.
struct Buses {
    alignas(16) float inL[64], inR[64], outL[64], outR[64];
};

class Call {
public:
    Call() : voice_(new FilterVoiceState{}) {
        voice_->resetRequest = 1;
        shared.cutoff = 70, shared.resonance = 60, shared.gain = 9, shared.drive = 30;
    }
    FilterSharedState shared;
    FilterVoiceState& voice() { return *voice_; }

    // Renders one call; with sameBuses the input pair is also the output pair.
    void render(D::Kernel kernel, Buses& b, bool sameBuses) {
        AM_FilterCall c;
        c.voice = voice_.get();
        c.shared = &shared;
        c.inL = b.inL, c.inR = b.inR;
        c.outL = sameBuses ? b.inL : b.outL;
        c.outR = sameBuses ? b.inR : b.outR;
        c.sameBuses = sameBuses;
        c.ticks = 4;
        c.sampleRate = 48000;
        kernel(c);
    }

private:
    std::unique_ptr<FilterVoiceState> voice_;
};

void fill(Buses& b, float value) {
    std::fill(std::begin(b.inL), std::end(b.inL), value);
    std::fill(std::begin(b.inR), std::end(b.inR), value);
    std::fill(std::begin(b.outL), std::end(b.outL), 7.0f);
    std::fill(std::begin(b.outR), std::end(b.outR), 7.0f);
}
void tone(Buses& b, int32_t call) {
    for (int t = 0; t < 64; ++t) b.inL[t] = b.inR[t] = 0.5f * std::sin(0.3f * static_cast<float>(64 * call + t));
}
bool allZero(const float* p) {
    return std::all_of(p, p + 64, [](float x) { return x == 0.0f; });
}

TEST(FilterSilence, SoundRingOutIdleAndBack) {
    for (const Gated& g : kGated) {
        Call call;
        Buses b;
        for (int i = 0; i < 8; ++i) {
            tone(b, i);
            call.render(g.kernel, b, false);
        }
        EXPECT_EQ(call.voice().silence, FilterVoiceState::kSounding) << g.name;
        EXPECT_EQ(call.voice().resetRequest, 0) << g.name;

        // Silent input: the filter rings out (state 1), then falls idle (state 2).
        int calls = 0;
        fill(b, 0.0f);
        call.render(g.kernel, b, false);
        EXPECT_EQ(call.voice().silence, FilterVoiceState::kRingingOut) << g.name;
        // The last call rendered before falling idle is already quiet: no DC is cut off.
        float tail = 0.0f;
        while (call.voice().silence != FilterVoiceState::kIdle && calls < 5000) {
            tail = std::max(std::fabs(b.outL[63]), std::fabs(b.outR[63]));
            fill(b, 0.0f);
            call.render(g.kernel, b, false);
            ++calls;
        }
        ASSERT_EQ(call.voice().silence, FilterVoiceState::kIdle) << g.name << " never fell idle";
        EXPECT_LT(tail, 2e-3f) << g.name;

        // Idle: zeros on separate buses; a shared pair is left exactly as it was.
        fill(b, 1e-9f);
        call.render(g.kernel, b, false);
        EXPECT_TRUE(allZero(b.outL) && allZero(b.outR)) << g.name;
        fill(b, 1e-9f);
        call.render(g.kernel, b, true);
        EXPECT_TRUE(std::all_of(std::begin(b.inL), std::end(b.inL), [](float x) { return x == 1e-9f; })) << g.name;

        // The first sounding call wakes it.
        tone(b, 0);
        call.render(g.kernel, b, false);
        EXPECT_EQ(call.voice().silence, FilterVoiceState::kSounding) << g.name;
        EXPECT_FALSE(allZero(b.outL)) << g.name;
    }
}

// A click at a frame that a sparse spot check (frames 0, 15, 30, ...) would skip still counts:
// the idle voice wakes and filters it instead of dropping it.
TEST(FilterSilence, ATransientBetweenSampledFramesWakesTheVoice) {
    for (const Gated& g : kGated)
        for (bool sameBuses : {false, true}) {
            Call call;
            Buses b;
            fill(b, 0.0f);
            call.render(g.kernel, b, false);  // clears the reset request on a silent input
            call.voice().silence = FilterVoiceState::kIdle;
            fill(b, 0.0f);
            b.inL[7] = 0.5f, b.inR[37] = -0.5f;
            const Buses before = b;
            call.render(g.kernel, b, sameBuses);
            EXPECT_EQ(call.voice().silence, FilterVoiceState::kSounding) << g.name;
            const float* out = sameBuses ? b.inL : b.outL;
            const bool filtered = std::memcmp(out, before.inL, sizeof before.inL) != 0 && !allZero(out);
            EXPECT_TRUE(filtered) << g.name << (sameBuses ? " same buses" : " separate buses");
        }
}

// The routine choice asks for a reset (request 2): the new routine starts from cleared history,
// whatever the previous routine left in the shared work area, and the ramped ones start on
// their target coefficients.
TEST(FilterSilence, ARoutineChangeStartsFromClearedHistory) {
    Stereo noise(1024);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (size_t t = 0; t < noise.size(); ++t) noise.l[t] = d(random), noise.r[t] = d(random);
    const Stereo probe = sine(700, 0.3, 512, 48000);
    for (const Gated& g : kGated)
        for (D::Kernel before : {&D::peaking, &D::allroundLegacySSE2, &D::xciteSSE2}) {
            Voice used, fresh;
            for (Voice* v : {&used, &fresh}) v->shared.cutoff = 80, v->shared.resonance = 70, v->shared.gain = -6;
            used.shared.cutoff = 40;
            used.run(before, noise, 48000, 3);
            used.shared.cutoff = 80;
            used.state().resetRequest = 2;
            const Stereo a = used.run(g.kernel, probe, 48000, 3);
            const Stereo b = fresh.run(g.kernel, probe, 48000, 3);
            EXPECT_EQ(a.l, b.l) << g.name;
            EXPECT_EQ(a.r, b.r) << g.name;
        }
}

TEST(FilterSilence, ScalarAndSSE2FormsAgree) {
    Stereo noise(4096);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> d(-0.8f, 0.8f);
    for (size_t t = 0; t < noise.size(); ++t) noise.l[t] = d(random), noise.r[t] = d(random);
    std::vector<float> sweep(noise.size() / 4);
    for (size_t j = 0; j < sweep.size(); ++j) sweep[j] = static_cast<float>(std::sin(j * 0.01));

    // Routines whose resamplers follow the render level.
    struct Leveled {
        const char* name;
        D::Kernel kernel;
        float rate;
    };
    for (const Leveled& l : {Leveled{"LP Vintage", &D::vintage, 48000}, Leveled{"LP Vintage2", &D::vintage2, 44100},
                             Leveled{"LP Formant 96k", &D::formant, 96000},
                             Leveled{"LP Formant 192k", &D::formant, 192000}}) {
        Voice scalar, sse2;
        for (Voice* v : {&scalar, &sse2})
            v->shared.cutoff = 90, v->shared.resonance = 80, v->shared.drive = 40, v->shared.depth1 = 30;
        const Stereo a = scalar.run(l.kernel, noise, l.rate, 1, &sweep);
        const Stereo b = sse2.run(l.kernel, noise, l.rate, 3, &sweep);
        double worst = 0;
        for (size_t t = 0; t < noise.size(); ++t) worst = std::max(worst, std::fabs(static_cast<double>(a.l[t] - b.l[t])));
        EXPECT_LT(worst, 1e-4) << l.name;
    }

    // The four-lane "LP Allround" puts out the stage-2 means one frame later than the scalar one.
    for (float drive : {0.0f, 100.0f}) {
        Voice scalar, lanes;
        for (Voice* v : {&scalar, &lanes})
            v->shared.cutoff = 85, v->shared.resonance = 90, v->shared.drive = drive, v->shared.depth1 = 40;
        const Stereo a = scalar.run(&D::allroundLegacy, noise, 48000, 1, &sweep);
        const Stereo b = lanes.run(&D::allroundLegacySSE2, noise, 48000, 3, &sweep);
        EXPECT_EQ(b.l[0], 0.0f);
        double worst = 0, peak = 0;
        for (size_t t = 0; t + 1 < noise.size(); ++t) {
            worst = std::max({worst, std::fabs(static_cast<double>(a.l[t] - b.l[t + 1])),
                              std::fabs(static_cast<double>(a.r[t] - b.r[t + 1]))});
            peak = std::max(peak, std::fabs(static_cast<double>(a.l[t])));
        }
        EXPECT_LT(worst, 1e-5 * peak) << "drive " << drive;
    }
}

}  // namespace
