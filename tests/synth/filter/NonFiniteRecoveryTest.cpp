// One bad sample must not take a filter voice down: every routine at both render levels, run as
// the module runs it, is hit by a NaN, an infinity or a burst far beyond full scale. The call
// that meets it puts out finite samples, the voice plays again at once, and once its input falls
// silent it rests exactly as an untouched voice does (idle where the routine gates silence).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_ModuleRecord.h"
#include "synth/filter/AM_VexaFilter.h"

namespace {

using AM_FilterTypes::Routine;
constexpr int32_t kFrames = AM_HostInfo::kBusFrames;

// One voice of one routine on the module's circuit callback: input on buses 0 and 1, output on
// buses 2 and 3.
class CircuitVoice {
public:
    CircuitVoice(Routine routine, int32_t level)
        : callback_(AM_VexaFilter::callbackFor(routine, level)), voice_(new FilterVoiceState{}),
          buses_(4 * kFrames) {
        voice_->resetRequest = 1;
        shared_.type = static_cast<int32_t>(routine);
        shared_.cutoff = 80, shared_.resonance = 60, shared_.drive = 30, shared_.gain = 6;
        record_.state = reinterpret_cast<uint8_t*>(voice_.get());
        record_.shared = reinterpret_cast<uint8_t*>(&shared_);
        record_.inputChannel = 0, record_.outputChannel = 2;
        info_.sampleRate = 48000.0f;
        info_.processorLevel = level;
        info_.channelBuffers = buses_.data();
    }

    // Renders one 64-frame call; fills the input with a tone (amplitude 0.5) or silence first,
    // then lets the caller spoil it.
    template <class Spoil>
    void render(int32_t call, bool tone, Spoil spoil) {
        float* inL = buses_.data();
        float* inR = inL + kFrames;
        for (int32_t t = 0; t < kFrames; ++t)
            inL[t] = inR[t] = tone ? 0.5f * std::sin(0.05f * static_cast<float>(kFrames * call + t)) : 0.0f;
        spoil(inL, inR);
        int32_t first = 0, ticks = 4;
        callback_(&first, &ticks, &record_, &info_);
    }
    void render(int32_t call, bool tone) {
        render(call, tone, [](float*, float*) {});
    }

    const float* outL() const { return buses_.data() + 2 * kFrames; }
    const float* outR() const { return buses_.data() + 3 * kFrames; }
    bool outputFinite() const {
        return std::all_of(outL(), outL() + 2 * kFrames, [](float x) { return std::isfinite(x); });
    }
    bool outputSounds() const {
        return std::any_of(outL(), outL() + kFrames, [](float x) { return std::fabs(x) > 1e-4f; });
    }
    double rms() const {
        double sum = 0;
        for (const float* p = outL(); p < outL() + 2 * kFrames; ++p)
            sum += double(*p) * *p;
        return std::sqrt(sum / (2 * kFrames));
    }
    int32_t silence() const { return voice_->silence; }

private:
    AM_ProcessCallback callback_;
    std::unique_ptr<FilterVoiceState> voice_;
    FilterSharedState shared_;
    AM_ModuleRecord record_;
    AM_HostInfo info_;
    std::vector<float> buses_;
};

constexpr int32_t kSilentCalls = 400;

// Tone, an optional spoiled call, more tone, then silence: the resting state at the end.
struct Outcome {
    bool spoiledCallFinite = true, allFinite = true, soundsAfter = true;
    int32_t silence = 0;
    double lastRms = 0;  // of the last call: self-oscillating ladders ring on in silence
};

template <class Spoil>
Outcome play(Routine routine, int32_t level, bool spoiled, Spoil spoil) {
    CircuitVoice v(routine, level);
    Outcome o;
    int32_t call = 0;
    for (; call < 6; ++call) {
        v.render(call, true);
        o.allFinite &= v.outputFinite();
    }
    if (spoiled) {
        v.render(call++, true, spoil);
        o.spoiledCallFinite = v.outputFinite();
    }
    for (int32_t i = 0; i < 4; ++i, ++call) {
        v.render(call, true);
        o.allFinite &= v.outputFinite();
    }
    o.soundsAfter = v.outputSounds();
    for (int32_t i = 0; i < kSilentCalls; ++i, ++call) {
        v.render(call, false);
        o.allFinite &= v.outputFinite();
    }
    o.silence = v.silence();
    o.lastRms = v.rms();
    return o;
}

TEST(FilterNonFinite, EveryRoutineAndLevelRecoversWithinTheCall) {
    struct Stimulus {
        const char* name;
        void (*spoil)(float* l, float* r);
    };
    const Stimulus stimuli[] = {
        {"one NaN", [](float* l, float*) { l[10] = std::numeric_limits<float>::quiet_NaN(); }},
        {"one +Inf", [](float*, float* r) { r[33] = std::numeric_limits<float>::infinity(); }},
        {"1e30 burst",
         [](float* l, float* r) {
             for (int t = 20; t < 36; ++t) l[t] = r[t] = (t & 1) != 0 ? 1e30f : -1e30f;
         }},
    };
    filter_test::LogCapture log;
    for (int32_t r = 0; r < AM_FilterTypes::kRoutineCount; ++r)
        for (int32_t level : {1, 3}) {
            const auto routine = static_cast<Routine>(r);
            const std::string name = std::string(AM_FilterTypes::info(routine).name) + " level " + std::to_string(level);
            const Outcome clean = play(routine, level, false, [](float*, float*) {});
            ASSERT_TRUE(clean.allFinite) << name;
            for (const Stimulus& s : stimuli) {
                const Outcome o = play(routine, level, true, s.spoil);
                const std::string what = name + ", " + s.name;
                EXPECT_TRUE(o.spoiledCallFinite) << what;
                EXPECT_TRUE(o.allFinite) << what;
                EXPECT_EQ(o.soundsAfter, clean.soundsAfter) << what;
                EXPECT_EQ(o.silence, clean.silence) << what;
                EXPECT_NEAR(o.lastRms, clean.lastRms, 1e-4 + 0.05 * clean.lastRms) << what;
            }
        }
    EXPECT_TRUE(log.contains("non-finite or runaway signal")) << log.text();
}

}  // namespace
