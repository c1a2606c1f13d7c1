// The four-voice "LP Xcite" against the one-voice SSE2 routine it stands for: every voice of a
// group must come out as the one-voice routine renders it alone, bit for bit, in its samples and
// its whole state, whatever its neighbours in the group do (other settings, silence, a reset, a
// blown-up input, a loud one, an input near the silence threshold, an onset inside a call), however
// many voices the group holds and whether they read one shared state or each their own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/AM_CpuFeatures.h"
#include "FilterTestSupport.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace {

namespace D = AM_FilterDSP;

struct Setting {
    float cutoff, resonance, drive, depth, keyFollow;
};

// One voice as the group renders it and its twin rendered alone.
struct VoicePair {
    std::unique_ptr<FilterVoiceState> grouped{new FilterVoiceState{}}, alone{new FilterVoiceState{}};
    FilterSharedState shared;
    std::vector<float> mod = std::vector<float>(16);
    float key = 0.0f;
    alignas(16) float inL[64], inR[64], outL[64], outR[64], refL[64], refR[64];
};

using Group = void (*)(const AM_FilterCall*, int32_t);

// oneShared: every voice reads voice 0's shared state, as one module's voices do.
void runGroups(Group group, const char* name, bool oneShared) {
    // Each voice of a group its own setting: the extremes of cutoff, resonance and drive, key
    // follow and a swept modulation depth.
    const Setting settings[] = {
        {60.0f, 0.0f, 0.0f, 0.0f, 0.0f},      {90.0f, 60.0f, 50.0f, 36.0f, 0.0f},
        {0.0f, 100.0f, 100.0f, 94.0f, 50.0f}, {150.0f, 100.0f, 60.0f, 30.0f, 100.0f},
        {140.0f, 12.0f, 25.0f, -60.0f, 100.0f}, {150.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {20.0f, 85.0f, 10.0f, 90.0f, 0.0f},   {100.0f, 50.0f, 100.0f, -150.0f, 30.0f},
    };
    // One module's setting, with key follow and a modulation that move the cutoff within its range.
    const Setting oneModule{70.0f, 40.0f, 30.0f, 40.0f, 50.0f};
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};
    filter_test::LogCapture log;  // the recoveries log a line
    for (const float rate : rates)
        for (int32_t voices = 1; voices <= 4; ++voices)
            for (int32_t ticks = 1; ticks <= 4; ++ticks) {
                const std::string where = std::string(name) + (oneShared ? ", one shared state, " : ", ") + std::to_string(static_cast<int>(rate)) + " Hz, " +
                                          std::to_string(voices) + " voices, " + std::to_string(ticks) + " ticks";
                std::mt19937 random(static_cast<uint32_t>(voices * 7 + ticks));
                std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
                std::array<VoicePair, 4> v;
                for (int32_t i = 0; i < voices; ++i) {
                    const Setting& s = oneShared ? oneModule : settings[static_cast<size_t>((i + ticks + voices) % 8)];
                    v[i].shared.cutoff = s.cutoff, v[i].shared.resonance = s.resonance, v[i].shared.drive = s.drive;
                    v[i].shared.depth1 = s.depth, v[i].shared.keyFollow = s.keyFollow, v[i].shared.source1 = 1;
                    v[i].key = 0.1f * static_cast<float>(i) - 0.2f;
                    v[i].grouped->resetRequest = v[i].alone->resetRequest = 1;
                }
                const int32_t frames = 16 * ticks;
                int32_t idleCalls = 0;
                const int32_t stretch = static_cast<int32_t>(0.25f * rate) / frames;  // calls
                const int32_t calls = 8 * stretch;
                for (int32_t n = 0; n < calls; ++n) {
                    // One module's drive moves while some of its voices sound and others are
                    // idle (halfway through voice 0's silent stretches).
                    if (oneShared && (n == (5 * stretch) / 2 || n == (11 * stretch) / 2))
                        v[0].shared.drive = n == (5 * stretch) / 2 ? 85.0f : 5.0f;
                    std::array<AM_FilterCall, 4> calls4{};
                    for (int32_t i = 0; i < voices; ++i) {
                        VoicePair& p = v[i];
                        // Voices start, stop and restart at their own times: silent stretches
                        // (which ring out to idle), a gate-on reset, a held cutoff that steps.
                        // Quiet stretches near the silence threshold, whose sum over a call
                        // crosses it after one tick or another.
                        const bool silent = ((n + 37 * i) / stretch) % 3 == 2;
                        const float scale = ((n + 11 * i) / stretch) % 4 == 1 ? 4e-7f : 1.0f;
                        for (int32_t t = 0; t < frames; ++t) {
                            p.inL[t] = silent ? 0.0f : scale * 0.7f * noise(random);
                            p.inR[t] = silent ? 0.0f
                                              : scale * (0.5f * std::sin(0.01f * static_cast<float>(frames * n + t + 50 * i)) +
                                                         0.2f * noise(random));
                        }
                        // An onset inside a call: the first frames of a sounding call silent.
                        if (i == 3 && n % 5 == 0)
                            for (int32_t t = 0; t < 8; ++t) p.inL[t] = p.inR[t] = 0.0f;
                        for (int32_t j = 0; j < 4 * ticks; ++j)
                            p.mod[static_cast<size_t>(j)] =
                                i == 3 ? std::sin(0.7f * static_cast<float>((4 * ticks * n + j) / 150))
                                       : std::sin(0.003f * static_cast<float>(4 * ticks * n + j) + static_cast<float>(i));
                        if (n == calls / 3 + i)
                            p.grouped->resetRequest = p.alone->resetRequest = 1;
                        // One voice's input blows up once: that voice alone recovers. Another's
                        // goes beyond kBlownUp by a finite sample. A loud call whose sum of
                        // magnitudes passes kBlownUp with every sample within it recovers nothing.
                        if (i == 1 && n == calls / 2)
                            p.inL[5] = std::numeric_limits<float>::quiet_NaN();
                        if (i == 0 && n == calls / 2 + 2)
                            p.inR[frames - 1] = 2.0e6f;
                        if (i == 2 && n == calls / 2 + 1)
                            for (int32_t t = 0; t < frames; ++t)
                                p.inL[t] = p.inR[t] = t % 2 == 0 ? 1.0e5f : -1.0e5f;
                        AM_FilterCall& c = calls4[static_cast<size_t>(i)];
                        c.voice = p.grouped.get();
                        c.shared = oneShared ? &v[0].shared : &p.shared;
                        c.inL = p.inL, c.inR = p.inR, c.outL = p.outL, c.outR = p.outR;
                        c.ticks = ticks;
                        // Some calls of voices 1 and 2 have no modulation or key row (read as
                        // 0), so that a group's calls mix rows and none.
                        c.mod1Row = i == 1 && n % 2 == 1 ? nullptr : p.mod.data();
                        c.keyRow = i == 2 && n % 3 == 0 ? nullptr : &p.key;
                        c.sampleRate = rate;
                        AM_FilterCall alone = c;
                        alone.voice = p.alone.get();
                        alone.outL = p.refL, alone.outR = p.refR;
                        D::renderCall(&D::xciteLegacySSE2Checked, alone);
                    }
                    group(calls4.data(), voices);
                    for (int32_t i = 0; i < voices; ++i)
                        idleCalls += v[i].grouped->silence == FilterVoiceState::kIdle ? 1 : 0;
                    for (int32_t i = 0; i < voices; ++i) {
                        const VoicePair& p = v[i];
                        const std::string at = where + ", voice " + std::to_string(i) + ", call " + std::to_string(n);
                        ASSERT_EQ(std::memcmp(p.outL, p.refL, sizeof(float) * static_cast<size_t>(frames)), 0) << at;
                        ASSERT_EQ(std::memcmp(p.outR, p.refR, sizeof(float) * static_cast<size_t>(frames)), 0) << at;
                        ASSERT_EQ(std::memcmp(p.grouped.get(), p.alone.get(), sizeof(FilterVoiceState)), 0) << at;
                    }
                }
                // The silent stretches rang out to idle, so groups with idle voices were compared.
                EXPECT_GT(idleCalls, 0) << where;
            }
}

TEST(XciteVoices, Sse2GroupRendersEachVoiceAsTheOneVoiceRoutineBitForBit) {
    for (const bool oneShared : {false, true}) runGroups(&D::xciteLegacyVoicesSSE2, "SSE2", oneShared);
}

TEST(XciteVoices, Avx2GroupRendersEachVoiceAsTheOneVoiceRoutineBitForBit) {
    if (!AM_Platform::cpuFeatures().avx2 || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "the processor has no AVX2 and FMA";
    for (const bool oneShared : {false, true}) {
        runGroups(&D::xciteLegacyVoicesAVX2, "AVX2 gathers", oneShared);
        runGroups(&D::xciteLegacyVoicesAVX2Loads, "AVX2 loads", oneShared);
    }
}

}  // namespace

namespace {

// Every voice's designs kept between calls against a twin that forgets them before every call:
// the same samples and the same state call by call, through a table of changes at chosen calls
// (resonance, sample rate, cutoff, key follow, drive) and a modulation that holds still for a
// while, one voice alone and four in a group; ticks: the calls' tick counts in turn (a one-tick
// call keeps its design alone, which a longer call at the same held cutoff must not take for its
// own); oneShared: the group's voices read voice 0's shared state, as one module's voices do.
void runKeptDesigns(Group group, int32_t voices, const std::vector<int32_t>& pattern, const std::string& where,
                    bool oneShared = false) {
    struct Change {
        int32_t call;
        float FilterSharedState::*field;  // null: the sample rate
        float value;
    };
    const Change changes[] = {
        {40, &FilterSharedState::resonance, 70.0f}, {80, nullptr, 44100.0f},
        {120, &FilterSharedState::cutoff, 61.0f},   {200, &FilterSharedState::keyFollow, 80.0f},
        {240, &FilterSharedState::drive, 90.0f},    {280, &FilterSharedState::resonance, 0.0f},
        {300, nullptr, 96000.0f},
    };
    std::array<VoicePair, 4> kept, twin;  // .grouped only
    float rate = 48000.0f;
    for (int32_t i = 0; i < voices; ++i) {
        for (VoicePair* p : {&kept[i], &twin[i]}) {
            p->shared.cutoff = 60.0f + 9.0f * static_cast<float>(i), p->shared.resonance = 30.0f;
            p->shared.drive = 20.0f, p->shared.depth1 = 40.0f, p->shared.source1 = 1;
            p->key = 0.1f * static_cast<float>(i);
            p->grouped->resetRequest = 1;
        }
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int32_t n = 0; n < 340; ++n) {
        const int32_t ticks = pattern[static_cast<size_t>(n) % pattern.size()], frames = 16 * ticks;
        for (const Change& change : changes)
            if (change.call == n)
                for (int32_t i = 0; i < voices; ++i)
                    for (VoicePair* p : {&kept[i], &twin[i]}) {
                        if (change.field == nullptr)
                            rate = change.value;
                        else
                            p->shared.*change.field = change.value;
                    }
        // Held from call 150 to 260, for voice 2 throughout and for a voice alone over the first
        // changes: the designs stay as they are but for the changes.
        const bool held = (n >= 150 && n < 260) || (voices == 1 && n < 100);
        std::array<AM_FilterCall, 4> keptCalls{}, twinCalls{};
        for (int32_t i = 0; i < voices; ++i) {
            for (int32_t t = 0; t < frames; ++t) {
                kept[i].inL[t] = twin[i].inL[t] = 0.6f * noise(random);
                kept[i].inR[t] = twin[i].inR[t] = 0.6f * noise(random);
            }
            for (int32_t j = 0; j < 4 * ticks; ++j)
                kept[i].mod[static_cast<size_t>(j)] = twin[i].mod[static_cast<size_t>(j)] =
                    held || i == 2 ? 0.25f : std::sin(0.01f * static_cast<float>(4 * ticks * n + j) + static_cast<float>(i));
            D::forgetXciteDesigns(*twin[i].grouped);
            for (auto [p, c] : {std::pair{&kept[i], &keptCalls[static_cast<size_t>(i)]},
                                std::pair{&twin[i], &twinCalls[static_cast<size_t>(i)]}}) {
                c->voice = p->grouped.get();
                c->shared = oneShared ? (p == &kept[i] ? &kept[0].shared : &twin[0].shared) : &p->shared;
                c->inL = p->inL, c->inR = p->inR, c->outL = p->outL, c->outR = p->outR;
                c->ticks = ticks;
                c->mod1Row = p->mod.data();
                c->keyRow = &p->key;
                c->sampleRate = rate;
            }
        }
        group(keptCalls.data(), voices);
        group(twinCalls.data(), voices);
        for (int32_t i = 0; i < voices; ++i) {
            const std::string at = where + ", voice " + std::to_string(i) + ", call " + std::to_string(n);
            ASSERT_EQ(std::memcmp(kept[i].outL, twin[i].outL, sizeof(float) * static_cast<size_t>(frames)), 0) << at;
            ASSERT_EQ(std::memcmp(kept[i].outR, twin[i].outR, sizeof(float) * static_cast<size_t>(frames)), 0) << at;
            ASSERT_EQ(std::memcmp(kept[i].grouped.get(), twin[i].grouped.get(), sizeof(FilterVoiceState)), 0) << at;
        }
    }
}

}  // namespace

TEST(XciteVoices, DesignsKeptBetweenCallsMatchDesignsMadeEveryCall) {
    const Group alone = [](const AM_FilterCall* calls, int32_t) { D::renderCall(&D::xciteLegacySSE2Checked, calls[0]); };
    const std::vector<int32_t> patterns[] = {{1}, {4}, {1, 2}, {4, 1, 1}};
    for (const std::vector<int32_t>& ticks : patterns) {
        std::string t = ", ticks";
        for (const int32_t n : ticks) t += " " + std::to_string(n);
        runKeptDesigns(alone, 1, ticks, "one voice" + t);
        for (const bool oneShared : {false, true}) {
            const std::string shared = oneShared ? ", one shared state" : "";
            runKeptDesigns(&D::xciteLegacyVoicesSSE2, 4, ticks, "SSE2 group" + t + shared, oneShared);
            if (AM_Platform::cpuFeatures().avx2 && __builtin_cpu_supports("fma"))
            {
                runKeptDesigns(&D::xciteLegacyVoicesAVX2, 4, ticks, "AVX2 group" + t + shared, oneShared);
                runKeptDesigns(&D::xciteLegacyVoicesAVX2Loads, 4, ticks, "AVX2 loads group" + t + shared, oneShared);
            }
        }
    }
}

namespace {

// A voice that another routine rendered for a while (the legacy ladder, whose state covers the
// start of the work area but not all of it) and that then comes back with the reset a change of
// routine requests: its calls must sound as those of a voice that starts cleared, alone or in a
// group of four.
void runResetAfterAnotherRoutine(Group group, const std::string& where) {
    std::array<VoicePair, 4> back, fresh;  // .grouped only
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (VoicePair* p : {&back[0], &back[1], &back[2], &back[3], &fresh[0], &fresh[1], &fresh[2], &fresh[3]}) {
        p->shared.cutoff = 80.0f, p->shared.resonance = 40.0f, p->shared.drive = 60.0f;
        p->grouped->resetRequest = 1;
    }
    const auto callOf = [](VoicePair& p) {
        AM_FilterCall c{};
        c.voice = p.grouped.get(), c.shared = &p.shared;
        c.inL = p.inL, c.inR = p.inR, c.outL = p.outL, c.outR = p.outR;
        c.ticks = 1, c.keyRow = &p.key, c.sampleRate = 48000.0f, c.level = 3;
        return c;
    };
    const auto fill = [&](VoicePair& p) {
        for (int32_t t = 0; t < 16; ++t) p.inL[t] = 0.6f * noise(random), p.inR[t] = 0.6f * noise(random);
    };
    std::array<AM_FilterCall, 4> calls{};
    for (int32_t n = 0; n < 20; ++n) {
        for (int32_t i = 0; i < 4; ++i) fill(back[i]), calls[static_cast<size_t>(i)] = callOf(back[i]);
        group(calls.data(), 4);
    }
    for (VoicePair& p : back) {
        p.grouped->resetRequest = 2;
        for (int32_t n = 0; n < 10; ++n) fill(p), D::vintageLegacy(callOf(p));
        p.grouped->resetRequest = 2;
    }
    for (int32_t n = 0; n < 3; ++n) {
        std::array<AM_FilterCall, 4> freshCalls{};
        for (int32_t i = 0; i < 4; ++i) {
            fill(back[i]);
            std::memcpy(fresh[i].inL, back[i].inL, sizeof back[i].inL), std::memcpy(fresh[i].inR, back[i].inR, sizeof back[i].inR);
            calls[static_cast<size_t>(i)] = callOf(back[i]), freshCalls[static_cast<size_t>(i)] = callOf(fresh[i]);
        }
        group(calls.data(), 4);
        group(freshCalls.data(), 4);
        for (int32_t i = 0; i < 4; ++i) {
            const std::string at = where + ", voice " + std::to_string(i) + ", call " + std::to_string(n);
            ASSERT_EQ(std::memcmp(back[i].outL, fresh[i].outL, sizeof(float) * 16), 0) << at;
            ASSERT_EQ(std::memcmp(back[i].outR, fresh[i].outR, sizeof(float) * 16), 0) << at;
        }
    }
}

}  // namespace

TEST(XciteVoices, AResetAfterAnotherRoutineSoundsAsAClearedVoice) {
    const Group alone = [](const AM_FilterCall* calls, int32_t count) {
        for (int32_t i = 0; i < count; ++i) D::renderCall(&D::xciteLegacySSE2Checked, calls[i]);
    };
    runResetAfterAnotherRoutine(alone, "one voice");
    runResetAfterAnotherRoutine(&D::xciteLegacyVoicesSSE2, "SSE2 group");
    if (AM_Platform::cpuFeatures().avx2 && __builtin_cpu_supports("fma")) {
        runResetAfterAnotherRoutine(&D::xciteLegacyVoicesAVX2, "AVX2 group");
        runResetAfterAnotherRoutine(&D::xciteLegacyVoicesAVX2Loads, "AVX2 loads group");
    }
}
