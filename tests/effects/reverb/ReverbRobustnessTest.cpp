// Every routine at every sample rate with extreme settings and signals: the output stays finite
// and bounded, and a burst of non-finite input does not poison what follows. Run under the
// address sanitizer this also shows that no line reads or writes outside the delay memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ReverbRig.h"

using namespace reverb_test;

namespace {

struct Setting {
    const char* name;
    std::vector<std::pair<AM_VRev::Param, float>> values;
};

const std::vector<Setting>& settings() {
    static const std::vector<Setting> all = {
        {"defaults", {}},
        {"all at minimum",
         {{AM_VRev::kDry, 0}, {AM_VRev::kWet, 0}, {AM_VRev::kFB, 0}, {AM_VRev::kDamp, 0}, {AM_VRev::kSize, 0},
          {AM_VRev::kSpd, 0}, {AM_VRev::kDpt, 0}, {AM_VRev::kDFB, 0}, {AM_VRev::kDSize, 0}, {AM_VRev::kEMix, 0},
          {AM_VRev::kDMod, 0}, {AM_VRev::kDSpd, 0}, {AM_VRev::kPre, 0}}},
        {"all at maximum",
         {{AM_VRev::kDry, 100}, {AM_VRev::kWet, 100}, {AM_VRev::kFB, 100}, {AM_VRev::kDamp, 100},
          {AM_VRev::kSize, 100}, {AM_VRev::kSpd, 100}, {AM_VRev::kDpt, 100}, {AM_VRev::kDFB, 100},
          {AM_VRev::kDSize, 100}, {AM_VRev::kEMix, 100}, {AM_VRev::kDMod, 100}, {AM_VRev::kDSpd, 100},
          {AM_VRev::kPre, 250}}},
        {"negative feedback", {{AM_VRev::kFB, -100}, {AM_VRev::kDamp, 0}, {AM_VRev::kDFB, 100}}},
        {"beyond the ranges",
         {{AM_VRev::kFB, 1e9f}, {AM_VRev::kSize, -50}, {AM_VRev::kDSize, 1e30f}, {AM_VRev::kDpt, 1e6f},
          {AM_VRev::kDSpd, -1e6f}, {AM_VRev::kSpd, 1e20f}, {AM_VRev::kPre, 1e9f}, {AM_VRev::kDFB, 500}}},
        {"not a number",
         {{AM_VRev::kDry, NAN}, {AM_VRev::kWet, NAN}, {AM_VRev::kFB, NAN}, {AM_VRev::kDamp, NAN},
          {AM_VRev::kSize, NAN}, {AM_VRev::kDFB, NAN}, {AM_VRev::kEMix, NAN}, {AM_VRev::kPre, NAN},
          {AM_VRev::kSpd, INFINITY}, {AM_VRev::kDSpd, -INFINITY}}},
    };
    return all;
}

// Silence, an impulse, full-scale noise, a loud DC step, very loud noise, and silence again.
Stereo torture(float sampleRate) {
    const size_t part = static_cast<size_t>(0.15 * sampleRate);
    Stereo s(6 * part);
    const Stereo n = noise(part, 1.0f, 7), loud = noise(part, 1e6f, 9);
    s.l[part] = s.r[part] = 1.0f;
    for (size_t i = 0; i < part; ++i) {
        s.l[2 * part + i] = n.l[i];
        s.r[2 * part + i] = n.r[i];
        s.l[3 * part + i] = s.r[3 * part + i] = 1000.0f;
        s.l[4 * part + i] = loud.l[i];
        s.r[4 * part + i] = loud.r[i];
    }
    return s;
}

}  // namespace

TEST(ReverbRobustness, EveryRoutineSampleRateAndSettingStaysFiniteAndBounded) {
    for (float sampleRate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        const Stereo in = torture(sampleRate);
        for (const Routine& routine : kAllRoutines)
            for (const Setting& setting : settings()) {
                ReverbRig rig(routine, sampleRate);
                for (const auto& [param, value] : setting.values)
                    rig.set(param, value);
                // Sub-blocks of every length the grid uses.
                const int ticks = 1 + static_cast<int>(&setting - settings().data()) % 4;
                const Stereo out = rig.run(in, ticks);
                SCOPED_TRACE(testing::Message() << routine.name << " at " << sampleRate << " Hz, " << setting.name
                                                << ", " << ticks << " ticks");
                ASSERT_TRUE(allFinite(out));
                // The dry path passes the loud noise at up to 1e6; the wet path stays far below.
                EXPECT_LT(peak(out), 2e6f);
                // After the loud parts the tail may ring on (Feedback 100), held near unit level
                // by the lines' level control, but a loud tail never grows.
                const float tail = peak(out, out.size() - static_cast<size_t>(0.1 * sampleRate));
                const Stereo later = rig.silence(1.0);
                ASSERT_TRUE(allFinite(later));
                EXPECT_LE(peak(later, later.size() - static_cast<size_t>(0.1 * sampleRate)), std::max(1.5f * tail, 20.0f));
            }
    }
}

TEST(ReverbRobustness, ABurstOfNonFiniteInputLeavesNoTrace) {
    for (const Routine& routine : kAllRoutines) {
        ReverbRig rig(routine);
        Stereo in = noise(8820);
        for (size_t i = 1000; i < 1200; ++i) {
            in.l[i] = std::numeric_limits<float>::quiet_NaN();
            in.r[i] = (i % 2 == 0) ? INFINITY : -INFINITY;
        }
        rig.run(in);
        const Stereo after = rig.run(noise(44100, 0.5f, 3));
        EXPECT_TRUE(allFinite(after)) << routine.name;
        EXPECT_LT(peak(after), 10.0f) << routine.name;
        EXPECT_GT(peak(after), 0.1f) << routine.name << " still sounds";
    }
}
