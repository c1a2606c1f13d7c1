// The envelope's voice-group routine against its render routine: every lane of a group must come
// out as the render routine leaves that voice rendered alone on the lane's rows and flags, bit for
// bit, in its whole state, its rows and its running flags, call after call, whatever the other
// lanes do (other stages, gates at other times, a modulated copy of the settings, no rows) and
// however many lanes the group holds.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/objects/AM_ModuleRecord.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/envelope/AM_EnvelopeVexa.h"
#include "synth/modules/ModuleRig.h"

namespace {

using Rig = vexa_test::ModuleRig<AM_EnvelopeVexa>;
constexpr int32_t kModulator = 5;
constexpr size_t kRowWords = static_cast<size_t>(AM_HostInfo::kControlValuesPerRow * Rig::kRows);

struct Setting {
    const char* what;
    int32_t mode, initMode, sustainMode, timeBase;
    float attack, decay, sustain, fallRise, sustain2, release, velocity, slope;
    int32_t ticks;  // ticks a call; 0: calls of changing lengths and places
};

// Short stages, so that stages end within groups, at one tick and at several.
const Setting kSettings[] = {
    {"v-slope", 2, 0, 0, 0, 6.0f, 8.0f, 70.0f, 0.0f, 0.0f, 7.0f, 40.0f, -60.0f, 1},
    {"v-slope, rising curve, changing calls", 2, 0, 0, 0, 5.0f, 9.0f, 60.0f, 0.0f, 0.0f, 8.0f, -30.0f, 70.0f, 0},
    {"quadric, init level and Sust2", 0, 1, 1, 0, 7.0f, 6.0f, 50.0f, -8.0f, 30.0f, 6.0f, 0.0f, 0.0f, 1},
    {"linear, delay and a falling sustain", 1, 2, 0, 0, 6.0f, 7.0f, 80.0f, -9.0f, 0.0f, 9.0f, 100.0f, 0.0f, 4},
    {"linear, LoopD", 1, 0, 3, 0, 5.0f, 6.0f, 40.0f, 7.0f, 20.0f, 6.0f, 0.0f, 0.0f, 2},
    {"v-slope, Rel50", 2, 0, 6, 0, 6.0f, 5.0f, 30.0f, 0.0f, 0.0f, 8.0f, -100.0f, -20.0f, 0},
    {"quadric, 16sX, LoopS", 0, 1, 4, 1, 4.0f, 5.0f, 60.0f, 6.0f, 40.0f, 5.0f, 20.0f, 0.0f, 1},
    {"v-slope, tempo time base", 2, 0, 0, 3, 1.0f, 1.5f, 65.0f, 0.0f, 0.0f, 2.0f, 0.0f, -90.0f, 0},
    {"quadric, Rel75", 0, 0, 7, 0, 6.0f, 5.0f, 30.0f, 0.0f, 8.0f, 7.0f, 10.0f, 0.0f, 1},
    {"linear, Rel25", 1, 0, 5, 0, 5.0f, 6.0f, 70.0f, 0.0f, 7.0f, 8.0f, -50.0f, 0.0f, 0},
    // Long stages, so that the lanes spend stretches in one stage together (the group's levels
    // made once for all of them) at their own sustain levels and release starts.
    {"v-slope, long stages, calls of four ticks", 2, 0, 0, 0, 20.0f, 25.0f, 60.0f, 0.0f, 0.0f, 15.0f, 40.0f, -60.0f, 4},
    {"linear, long stages", 1, 0, 0, 0, 12.0f, 14.0f, 60.0f, 0.0f, 0.0f, 10.0f, 20.0f, 0.0f, 1},
};

// The first tick and tick count of call n.
std::pair<int32_t, int32_t> ticksOf(const Setting& s, int32_t n) {
    if (s.ticks > 0)
        return {n % (4 / s.ticks) * s.ticks, s.ticks};
    static constexpr int32_t kLengths[] = {1, 4, 2, 1, 3, 0, 1, 2};
    const int32_t q = kLengths[n % 8];
    return {n % (5 - q), q};
}

// What happens to lane l at call n: 1 gate on, 0 gate off, -1 nothing. Each lane has its own
// times: a note, its release, a retrigger while it rings and a retrigger while it holds.
int32_t gateAt(int32_t l, int32_t n) {
    const int32_t t = n - 5 * l;
    if (t == 0 || t == 150 + 3 * l || t == 320)
        return 1;
    if (t == 110 + 9 * l || t == 290 || t == 400)
        return 0;
    return -1;
}

struct Twin {
    std::vector<float> rows = std::vector<float>(kRowWords);
    std::vector<int32_t> flags = std::vector<int32_t>(Rig::kRows);
};

void setUp(Rig& rig, const Setting& s) {
    rig.engage();
    rig.setDefaults();
    rig.set(0, static_cast<float>(s.mode));
    rig.set(1, static_cast<float>(s.initMode));
    rig.set(2, static_cast<float>(s.sustainMode));
    rig.set(26, static_cast<float>(s.timeBase));
    rig.set(3, 30.0f);  // init level
    rig.set(4, s.attack);
    rig.set(5, s.decay);
    rig.set(6, s.sustain);
    rig.set(7, s.fallRise);
    rig.set(8, s.sustain2);
    rig.set(9, s.release);
    rig.set(10, s.velocity);
    rig.set(25, s.slope);
    rig.set(14, 25.0f);  // V2S
    rig.set(21, -15.0f);  // K2S
    rig.set(12, 40.0f);  // V2A
    rig.setActive(kModulator, true);
}

// Lanes 0 .. lanes - 1 of a group, against the render routine voice by voice. With every other
// setting lane 1 renders from a modulated copy of the settings; lane 2 has no rows over a stretch,
// and every lane over two others.
void runGroups(AM_ProcessCallback routine, const std::string& name) {
    for (size_t i = 0; i < std::size(kSettings); ++i)
        for (int32_t lanes = 1; lanes <= 4; ++lanes) {
            const Setting& s = kSettings[i];
            const bool modulated = i % 2 == 1 && lanes > 1;
            const std::string where = name + ", " + s.what + ", " + std::to_string(lanes) + " lanes" +
                                      (modulated ? ", lane 1 modulated" : "");
            Rig grouped("ENV2: Env2", 4, kModulator), alone("ENV2: Env2", 4, kModulator);
            setUp(grouped, s);
            setUp(alone, s);
            const AM_VoiceGroupCallback group = grouped.module->getVoiceGroupCallback(routine);
            ASSERT_NE(group, nullptr) << where;
            // The modulated copy of lane 1: a longer attack and another sustain.
            EnvelopeSharedState copies[2] = {*grouped.module->sharedState(), *alone.module->sharedState()};
            for (EnvelopeSharedState& c : copies) {
                c.stageValue[AM_EnvelopeStage::kAttack] += 3.0f;
                c.stageValue[AM_EnvelopeStage::kSustain] -= 10.0f;
            }
            std::array<Twin, 4> g, a;
            std::array<AM_ModuleRecord, 4> gr, ar;
            for (int32_t l = 0; l < 4; ++l) {
                gr[l] = grouped.record(l);
                ar[l] = alone.record(l);
                gr[l].callback = ar[l].callback = routine;
                // Every row of a lane its own values, so that a value in a wrong place shows.
                for (size_t k = 0; k < kRowWords; ++k)
                    g[l].rows[k] = a[l].rows[k] = 0.001f * static_cast<float>(k) + static_cast<float>(l);
            }
            if (modulated) {
                gr[1].shared = reinterpret_cast<uint8_t*>(&copies[0]);
                ar[1].shared = reinterpret_cast<uint8_t*>(&copies[1]);
            }
            for (int32_t n = 0; n < 460; ++n) {
                for (int32_t l = 0; l < lanes; ++l)
                    if (const int32_t type = gateAt(l, n); type >= 0) {
                        const float velocity = 0.25f + 0.2f * static_cast<float>(l), note = 40.0f + 9.0f * l;
                        grouped.gate(l, type, velocity, note);
                        alone.gate(l, type, velocity, note);
                    }
                // A change of the sustain's words (a held stage works its value out again), a
                // stretch with the modulator unused, the sustain back.
                if (n == 200 || n == 260)
                    for (Rig* rig : {&grouped, &alone})
                        rig->set(6, n == 200 ? s.sustain + 12.5f : s.sustain);
                // The velocity amount's word too (the last of those a held stage keeps).
                if (n == 215 || n == 225)
                    for (Rig* rig : {&grouped, &alone})
                        rig->set(10, n == 215 ? s.velocity * 0.5f + 10.0f : s.velocity);
                for (Rig* rig : {&grouped, &alone})
                    rig->setActive(kModulator, n < 230 || n >= 240);
                const bool noRows = lanes > 2 && n >= 60 && n < 70;
                // Stretches where no lane has a row: the block's rows end before the envelope's,
                // and calls past the end of a row.
                const bool rowsEnd = n >= 100 && n < 106;
                for (Rig* rig : {&grouped, &alone})
                    rig->info.modulationRowCount = rowsEnd ? kModulator : Rig::kRows;
                // Stretches without running flags: the envelope's modulator past the block's
                // modulators (its row still there), then lane 3 without flags.
                const bool noFlag = n >= 80 && n < 86, laneNoFlags = n >= 86 && n < 92;
                for (Rig* rig : {&grouped, &alone})
                    rig->info.modulatorCount = noFlag ? kModulator : Rig::kRows;
                const auto [p, q] = n >= 150 && n < 153 ? std::pair<int32_t, int32_t>{3, 2} : ticksOf(s, n);
                std::array<AM_VoiceLane, 4> calls;
                // A word no call writes: a flag written or left as it was shows.
                for (std::array<Twin, 4>* twins : {&g, &a})
                    for (Twin& t : *twins)
                        t.flags[kModulator] = -7;
                // Stretches where the voices take other lanes (a lane form kept for the voices in
                // their lanes before is not theirs now): all of them, then two but the first's.
                const bool turned = n >= 40 && n < 44, swapped = n >= 130 && n < 133 && lanes > 2;
                for (int32_t l = 0; l < lanes; ++l) {
                    const int32_t v = turned ? (l + 1) % lanes : swapped && (l == 1 || l == 2) ? 3 - l : l;
                    const bool flagless = laneNoFlags && v == 3;
                    calls[l] = AM_VoiceLane{&gr[v], grouped.buses.data(), noRows && v == 2 ? nullptr : g[v].rows.data(),
                                            Rig::kRows, flagless ? nullptr : g[v].flags.data()};
                    alone.info.modulationValues = noRows && v == 2 ? nullptr : a[v].rows.data();
                    alone.info.rowFlags = flagless ? nullptr : a[v].flags.data();
                    alone.run(ar[v], p, q);
                }
                grouped.info.modulationValues = nullptr;  // a group routine reads the lanes' rows only
                grouped.info.rowFlags = nullptr;
                group(p, q, calls.data(), lanes, &grouped.info);
                for (int32_t l = 0; l < lanes; ++l) {
                    const std::string at = where + ", lane " + std::to_string(l) + ", call " + std::to_string(n);
                    // Everything but the lane form and its key, which only the group keeps.
                    EnvelopeVoiceState x = *grouped.module->voiceState(l), y = *alone.module->voiceState(l);
                    for (EnvelopeVoiceState* v : {&x, &y}) {
                        v->laneKey = 0;
                        v->laneForm = EnvelopeLaneForm{};
                    }
                    ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << at << ", stage " << y.stage;
                    ASSERT_EQ(std::memcmp(g[l].rows.data(), a[l].rows.data(), kRowWords * sizeof(float)), 0) << at;
                    ASSERT_EQ(g[l].flags, a[l].flags) << at;
                }
            }
            // The voices went through their stages to the end.
            for (int32_t l = 0; l < lanes; ++l)
                EXPECT_EQ(alone.module->voiceState(l)->stage, AM_EnvelopeStage::kOff) << where << ", lane " << l;
        }
}

TEST(EnvelopeVoices, Sse2GroupRendersEachLaneAsTheRenderRoutineBitForBit) {
    runGroups(&AM_EnvelopeVexa::renderCallback, "SSE2");
}

TEST(EnvelopeVoices, Avx2GroupRendersEachLaneAsTheRenderRoutineBitForBit) {
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "the processor has no AVX2";
    runGroups(&AM_EnvelopeVexa::renderCallbackAVX2, "AVX2");
}

// The render routines run a module at a time on no bus and without drawing; nothing else does.
TEST(EnvelopeVoices, GroupRoutineAndCallUseOnlyForTheRenderRoutines) {
    Rig rig("ENV1: Env1");
    rig.engage();
    EXPECT_EQ(rig.module->getVoiceGroupCallback(&AM_EnvelopeVexa::renderCallback), &AM_EnvelopeVexa::renderVoices);
    EXPECT_EQ(rig.module->getVoiceGroupCallback(&AM_EnvelopeVexa::renderCallbackAVX2),
              &AM_EnvelopeVexa::renderVoicesAVX2);
    EXPECT_EQ(rig.module->getVoiceGroupCallback(nullptr), nullptr);
    const AM_ModuleRecord record = rig.record(0);
    for (AM_ProcessCallback routine : {&AM_EnvelopeVexa::renderCallback, &AM_EnvelopeVexa::renderCallbackAVX2}) {
        AM_VoiceCallUse use{~0u, ~0u, ~0u};
        EXPECT_TRUE(rig.module->voiceCallUse(routine, record, nullptr, use));
        EXPECT_EQ(use.reads | use.writes | use.draws, 0u);
        EXPECT_TRUE(use.fixed && !use.idle);
    }
    AM_VoiceCallUse use;
    EXPECT_FALSE(rig.module->voiceCallUse(nullptr, record, nullptr, use));
}

}  // namespace
