// Multi-core voice rendering: the same notes give bit-identical output on the workers and
// inline; mono with a small stack stays inline; every rendering thread flushes denormals; the
// workers start on first use, run, stop when MultiCore is switched off and join.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/voices/AM_VoiceWorkers.h"
#include "engine/voices/VoiceRig.h"
#include "platform/AM_Thread.h"

using voices_test::VoiceRig;
using VC = AM_VoiceCircuitMin;

namespace {

struct Play {
    int mode, voices, stack;
};

// A phrase with chords, steals, releases and stacks, rendered in runs of 1 to 4 ticks.
std::vector<float> playPhrase(const Play& play, bool multiCore, bool* usedWorkers) {
    AM_Platform::ScopedFlushDenormals flush;
    VoiceRig rig;
    rig.engage();
    rig.set("Mode", static_cast<float>(play.mode));
    rig.set("Voices", static_cast<float>(play.voices));
    rig.set("Voicing", static_cast<float>(play.stack));
    rig.set("Porta", 5);
    rig.set("Vc2", 0.1f);
    rig.set("Vc3", -0.1f);
    rig.set("MuCore", multiCore ? 1.0f : 0.0f);
    rig.render(4);
    // The engine timer's part: the first block that wanted the workers asked for them.
    rig.vc->serviceWorkers();
    bool used = false;
    const int runs[] = {4, 1, 3, 4, 2, 4};
    int step = 0;
    for (int bar = 0; bar < 6; ++bar) {
        for (int k = 0; k < 5; ++k)
            rig.note(48 + 7 * k + bar, 60 + 10 * k, 5 * k);
        for (int t = 0; t < 10; ++t) {
            rig.render(runs[step++ % 6]);
            used = used || rig.vc->lastBlockUsedWorkers();
        }
        for (int k = 0; k < 5; k += 2)
            rig.note(48 + 7 * k + bar, 0, 3);
        for (int t = 0; t < 6; ++t) {
            rig.render(runs[step++ % 6]);
            used = used || rig.vc->lastBlockUsedWorkers();
        }
    }
    if (usedWorkers != nullptr)
        *usedWorkers = used;
    return rig.sum;
}

TEST(VoiceWorkers, MultiCoreRenderIsBitIdenticalToInline) {
    for (const Play& play : {Play{0, 2, 1}, Play{0, 1, 3}, Play{0, 0, 2}, Play{2, 1, 4}, Play{1, 1, 3}}) {
        bool used = false;
        const std::vector<float> inline_ = playPhrase(play, false, nullptr);
        const std::vector<float> multi = playPhrase(play, true, &used);
        EXPECT_TRUE(used) << "mode " << play.mode << " stack " << play.stack;
        ASSERT_EQ(inline_.size(), multi.size());
        EXPECT_EQ(std::memcmp(inline_.data(), multi.data(), inline_.size() * sizeof(float)), 0)
            << "mode " << play.mode << " voices " << play.voices << " stack " << play.stack;
        float peak = 0.0f;
        for (float s : multi)
            peak = std::max(peak, std::fabs(s));
        EXPECT_GT(peak, 0.1f) << "the phrase sounds";
    }
}

TEST(VoiceWorkers, MonoWithAStackOfTwoRendersInline) {
    for (int mode : {1, 2}) {
        bool used = true;
        playPhrase(Play{mode, 1, 2}, true, &used);
        EXPECT_FALSE(used) << mode;
    }
}

TEST(VoiceWorkers, EveryRenderingThreadFlushesDenormals) {
    AM_Platform::ScopedFlushDenormals flush;
    VoiceRig rig;
    rig.engage();
    rig.set("MuCore", 1);
    rig.set("Voices", 2);
    rig.render(4);
    rig.vc->serviceWorkers();
    for (int k = 0; k < 12; ++k)
        rig.note(40 + 3 * k, 100);
    for (int i = 0; i < 4; ++i)
        rig.render(4);
    ASSERT_TRUE(rig.vc->lastBlockUsedWorkers());
    int checked = 0;
    for (int v = 0; v < VC::kVoices; ++v) {
        if (rig.vc->voice(v).state == 0)
            continue;
        EXPECT_EQ(rig.env->voiceSlice(v)->denormalSeen, 0.0f) << "voice " << v;
        EXPECT_EQ(reinterpret_cast<voices_test::ToneState*>(
                      reinterpret_cast<uint8_t*>(rig.env->voiceSlice(v)) + (rig.tone->getVoiceState() - rig.env->getVoiceState()))
                      ->denormalSeen,
                  0.0f)
            << "voice " << v;
        ++checked;
    }
    EXPECT_EQ(checked, 12);
}

struct Counter {
    std::atomic<int> runs{0};
    int perSlot[AM_VoiceWorkers::kSlots] = {};
    float flushed[AM_VoiceWorkers::kSlots] = {};
    static void job(void* context, int32_t slot) {
        auto* c = static_cast<Counter*>(context);
        c->runs.fetch_add(1);
        ++c->perSlot[slot];
        volatile float tiny = 1e-30f;
        c->flushed[slot] = tiny * 1e-10f;
    }
};

TEST(VoiceWorkers, EverySlotRunsOncePerPostAndWorkersJoinOnDestruction) {
    Counter counter;
    for (int round = 0; round < 5; ++round) {
        // Pools of one, two, three and the machine's count of workers.
        AM_VoiceWorkers workers(&Counter::job, &counter, round < 3 ? round + 1 : AM_VoiceWorkers::defaultWorkerCount());
        EXPECT_EQ(workers.liveWorkers(), 0);
        ASSERT_TRUE(workers.start());
        EXPECT_EQ(workers.liveWorkers(), workers.workerCount());
        for (int block = 0; block < 50; ++block) {
            workers.setAllIdle();
            for (int s = 0; s < AM_VoiceWorkers::kSlots; ++s)
                workers.post(s, [] {});
            workers.waitAll();
            for (int s = 0; s < AM_VoiceWorkers::kSlots; ++s)
                ASSERT_EQ(workers.state(s), AM_VoiceWorkers::kDone);
        }
    }
    EXPECT_EQ(counter.runs.load(), 5 * 50 * 16);
    for (int s = 0; s < AM_VoiceWorkers::kSlots; ++s) {
        EXPECT_EQ(counter.perSlot[s], 5 * 50);
        EXPECT_EQ(counter.flushed[s], 0.0f) << "slot " << s;
    }
}

TEST(VoiceWorkers, WorkersStartOnFirstUseAndStopWhenMultiCoreIsOff) {
    VoiceRig rig;
    rig.engage();
    rig.set("Voices", 2);
    rig.render(4);
    rig.vc->serviceWorkers();
    EXPECT_EQ(rig.vc->workers().liveWorkers(), 0) << "MultiCore off: no worker";
    for (int round = 0; round < 3; ++round) {
        rig.set("MuCore", 1);
        for (int k = 0; k < 6; ++k)
            rig.note(50 + 2 * k, 100);
        rig.render(4);
        EXPECT_FALSE(rig.vc->lastBlockUsedWorkers()) << "the first block renders inline";
        rig.vc->serviceWorkers();
        EXPECT_EQ(rig.vc->workers().liveWorkers(), AM_VoiceWorkers::defaultWorkerCount());
        rig.render(4);
        EXPECT_TRUE(rig.vc->lastBlockUsedWorkers());
        rig.set("MuCore", 0);
        rig.render(4);
        EXPECT_FALSE(rig.vc->lastBlockUsedWorkers());
        rig.vc->serviceWorkers();
        EXPECT_EQ(rig.vc->workers().liveWorkers(), 0) << "round " << round;
        for (int k = 0; k < 6; ++k)
            rig.note(50 + 2 * k, 0);
        rig.render(4);
    }
}

// The only worker is held inside slot 0's job until slot 15's job runs: the waiting thread
// must render the slots still posted itself (or the block would never finish), and a slot
// waited for on its own is rendered by the waiter when no worker has taken it.
TEST(VoiceWorkers, TheWaitingThreadRendersWhatNoWorkerHasTaken) {
    struct Held {
        std::atomic<bool> started{false}, released{false};
        std::atomic<std::thread::id> ranOn[AM_VoiceWorkers::kSlots];
        static void job(void* context, int32_t slot) {
            auto* h = static_cast<Held*>(context);
            h->ranOn[slot].store(std::this_thread::get_id());
            if (slot == 0) {
                h->started.store(true);
                while (!h->released.load())
                    std::this_thread::yield();
            }
            if (slot == 15)
                h->released.store(true);
        }
    };
    Held held;
    AM_VoiceWorkers workers(&Held::job, &held, 1);
    ASSERT_TRUE(workers.start());
    ASSERT_TRUE(workers.acquire());
    workers.post(0, [] {});
    workers.publish();
    while (!held.started.load())
        std::this_thread::yield();
    EXPECT_EQ(workers.state(0), AM_VoiceWorkers::kRendering);
    for (int s = 1; s < AM_VoiceWorkers::kSlots; ++s)
        workers.post(s, [] {});
    EXPECT_EQ(workers.state(7), AM_VoiceWorkers::kPosted);
    workers.waitSlot(7);
    EXPECT_EQ(workers.state(7), AM_VoiceWorkers::kDone);
    EXPECT_EQ(held.ranOn[7].load(), std::this_thread::get_id());
    workers.waitAll();
    for (int s = 0; s < AM_VoiceWorkers::kSlots; ++s)
        EXPECT_EQ(workers.state(s), AM_VoiceWorkers::kDone) << "slot " << s;
    EXPECT_NE(held.ranOn[0].load(), std::this_thread::get_id());
    EXPECT_EQ(held.ranOn[15].load(), std::this_thread::get_id());
    workers.setAllIdle();
    EXPECT_EQ(workers.state(3), AM_VoiceWorkers::kIdle);
    workers.release();
}

// Each block hands a slot out once; a slot set idle and posted again in the same block still
// runs its second job before the wait returns.
TEST(VoiceWorkers, ASlotPostedAgainInTheSameBlockRunsAgain) {
    Counter counter;
    AM_VoiceWorkers workers(&Counter::job, &counter, 2);
    ASSERT_TRUE(workers.start());
    ASSERT_TRUE(workers.acquire());
    for (int block = 0; block < 20; ++block) {
        workers.setAllIdle();
        for (int s = 0; s < AM_VoiceWorkers::kSlots; ++s)
            workers.post(s, [] {});
        workers.waitAll();
        workers.setIdle(5);
        workers.post(5, [] {});
        workers.waitAll();
        EXPECT_EQ(workers.state(5), AM_VoiceWorkers::kDone);
    }
    workers.release();
    EXPECT_EQ(counter.perSlot[5], 40);
    EXPECT_EQ(counter.perSlot[4], 20);
}

// Blocks a few milliseconds apart, as a host calls: between them the workers sleep (until
// shortly before the next block is due, once the rate is steady, or until woken), and every
// block still finds them rendering: none sleeps through the stream, whichever way it wakes.
TEST(VoiceWorkers, WorkersSleepingBetweenPacedBlocksRenderTheirShareAgain) {
    struct Timed {
        std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> onWorkers[2]{};
        std::atomic<int> half{0};
        static void job(void* context, int32_t) {
            auto* t = static_cast<Timed*>(context);
            if (std::this_thread::get_id() != t->caller)
                t->onWorkers[t->half.load()].fetch_add(1);
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    };
    Timed timed;
    AM_VoiceWorkers workers(&Timed::job, &timed, 2);
    ASSERT_TRUE(workers.start());
    ASSERT_TRUE(workers.acquire());
    auto next = std::chrono::steady_clock::now();
    // Periods of 3 ms, then of 5 ms: the workers learn the first rate and then the second. Each
    // rate runs 30 blocks, and on a loaded machine (where the caller may render a block's jobs
    // itself) until a worker has taken a job, up to 300 blocks: a worker that sleeps through the
    // stream never does.
    for (int half = 0; half < 2; ++half) {
        timed.half.store(half);
        for (int block = 0; block < 300 && (block < 30 || timed.onWorkers[half].load() == 0); ++block) {
            next += std::chrono::milliseconds(half == 0 ? 3 : 5);
            std::this_thread::sleep_until(next);
            workers.setAllIdle();
            for (int s = 0; s < AM_VoiceWorkers::kSlots; ++s)
                workers.post(s, [] {});
            workers.waitAll();
            for (int s = 0; s < AM_VoiceWorkers::kSlots; ++s)
                ASSERT_EQ(workers.state(s), AM_VoiceWorkers::kDone) << "half " << half << " block " << block << " slot " << s;
        }
    }
    workers.release();
    EXPECT_GT(timed.onWorkers[0].load(), 0);
    EXPECT_GT(timed.onWorkers[1].load(), 0);
}

TEST(VoiceWorkers, AHeldHandOffIsNotStoppedUnderTheAudioThread) {
    Counter counter;
    AM_VoiceWorkers workers(&Counter::job, &counter);
    ASSERT_TRUE(workers.start());
    ASSERT_TRUE(workers.acquire());
    EXPECT_FALSE(workers.stop()) << "the audio thread holds them";
    EXPECT_FALSE(workers.acquire()) << "one holder at a time";
    workers.post(3, [] {});
    workers.waitAll();
    EXPECT_EQ(workers.state(3), AM_VoiceWorkers::kDone);
    workers.release();
    EXPECT_TRUE(workers.stop());
    EXPECT_EQ(workers.liveWorkers(), 0);
    EXPECT_FALSE(workers.acquire()) << "stopped workers are not handed out";
}

TEST(VoiceWorkers, CircuitsComeAndGoWithTheirWorkers) {
    for (int i = 0; i < 8; ++i) {
        VoiceRig rig;
        rig.engage();
        rig.set("MuCore", 1);
        rig.set("Voices", 2);
        rig.render(4);
        rig.vc->serviceWorkers();
        EXPECT_EQ(rig.vc->workers().liveWorkers(), AM_VoiceWorkers::defaultWorkerCount());
    }
}

}  // namespace
