#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "engine/params/AM_ParaMan.h"
#include "engine/params/ParaManFixture.h"

using namespace vexa_params_test;

// Host automation and the editor set parameters while the audio thread runs the block routine;
// every value stays inside its range, and once the writers stop every glide lands on the last
// value asked for. Run under ThreadSanitizer it also shows that the threads do not race.
TEST(ParaManStress, SetParamFromTwoThreadsWhileTheBlockRoutineRuns) {
    ParamsEngine engine(ParamsEngine::Config{2, 2, 1});
    engine.addModule("LFO1: Lfo1", {}, 4);
    ParamsModule* m = engine.addModule(
        "VCF1: Filter1", {param("Cut", 1, 0, 100, 0, 0x2), param("Res", 1, 0, 100, 0, 0x2), param("Phase", 1, 0, 360, 0, 0x202),
                          param("Drive", 1, -10, 10, 0), param("Type", 0, 0, 7, 0, 0x80), param("Src", 0, 0, 0, 0, 0x10)});
    engine.engage();
    AM_ParaMan& pm = *engine.para;
    const int32_t first = engine.global(m, 0);
    const int32_t xy = pm.getFirstParameterIndex();
    // One XY cell drives the cutoff, so the meta offsets run too.
    pm.setParam(xy + 2, static_cast<float>(first), 44100.0f, true);

    std::atomic<bool> stop{false};
    std::atomic<int> outOfRange{0};
    std::thread audio([&] {
        while (!stop.load()) {
            engine.block();
            pm.updateMeters(64);
            for (int local = 0; local < 4; ++local) {
                const float v = m->floatCell(local);  // the module's own read
                const ParamInfo* info = pm.paramInfo(first + local);
                if (!(v >= info->minValue - 1e-3f && v <= info->maxValue + 1e-3f))
                    outOfRange.fetch_add(1);
            }
        }
    });
    auto writer = [&](unsigned seed, bool immediate) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < 20000; ++i) {
            const int local = static_cast<int>(random() % 6);
            const ParamInfo* info = pm.paramInfo(first + local);
            const float v = info->minValue + (info->maxValue - info->minValue) * unit(random);
            pm.setParam(first + local, v, 44100.0f, immediate && (i % 3 == 0));
            if (i % 7 == 0)
                pm.setParam(xy + (i % 2), unit(random) * 200.0f - 100.0f, 44100.0f, false);
            (void)pm.getParamValue(first + local, false);
        }
    };
    std::thread host(writer, 1u, false);
    std::thread editor(writer, 2u, true);
    host.join();
    editor.join();
    const float finals[4] = {25.0f, 75.0f, 359.0f, -4.0f};
    for (int local = 0; local < 4; ++local)
        pm.setParam(first + local, finals[local], 44100.0f, false);
    pm.setParam(xy, 0.0f, 44100.0f, true);
    pm.setParam(xy + 1, 0.0f, 44100.0f, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.store(true);
    audio.join();
    engine.block(51);
    EXPECT_EQ(outOfRange.load(), 0);
    for (int local = 0; local < 4; ++local) {
        EXPECT_EQ(engine.value(first + local), finals[local]) << local;
        EXPECT_EQ(m->floatCell(local), finals[local]) << local;
    }
    EXPECT_EQ(pm.getSmoothingQueueCount(), 0);
}
