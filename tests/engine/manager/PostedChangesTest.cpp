// Parameter values and controller messages posted from other threads: the latest value wins and
// is visible until it is taken, controller messages keep their order, a full ring drops and the
// structure holds up with several producers and a consumer at once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "engine/manager/AM_PostedChanges.h"

namespace {

struct Taken {
    std::map<int32_t, std::vector<float>> values;
    std::vector<std::array<int32_t, 3>> controllers;
};

Taken take(AM_PostedChanges& posted) {
    Taken t;
    posted.take([&](int32_t index, float value) { t.values[index].push_back(value); },
                [&](int32_t channel, int32_t controller, int32_t value) {
                    t.controllers.push_back({channel, controller, value});
                });
    return t;
}

}  // namespace

TEST(PostedChanges, TheLastValuePostedIsTheOneTakenAndShownUntilThen) {
    AM_PostedChanges posted;
    posted.setParameterCount(130);
    float shown = 0.0f;
    EXPECT_FALSE(posted.postedValue(7, shown));
    posted.postValue(7, 0.25f);
    posted.postValue(7, 0.75f);
    posted.postValue(129, 3.0f);
    posted.postValue(130, 1.0f);  // outside the parameters: ignored
    posted.postValue(-1, 1.0f);
    ASSERT_TRUE(posted.postedValue(7, shown));
    EXPECT_EQ(shown, 0.75f);

    const Taken t = take(posted);
    ASSERT_EQ(t.values.size(), 2u);
    EXPECT_EQ(t.values.at(7), std::vector<float>{0.75f}) << "one application per parameter, the latest value";
    EXPECT_EQ(t.values.at(129), std::vector<float>{3.0f});
    EXPECT_FALSE(posted.postedValue(7, shown)) << "once applied, readers see the engine's own value";
    EXPECT_EQ(posted.taken(), posted.posted());
    EXPECT_TRUE(take(posted).values.empty());
}

TEST(PostedChanges, ControllersKeepTheirOrderAndAFullRingDropsTheRest) {
    AM_PostedChanges posted;
    posted.setParameterCount(4);
    const int32_t capacity = AM_PostedChanges::kControllerCapacity;
    for (int32_t i = 0; i < capacity; ++i)
        ASSERT_TRUE(posted.postController(i % 16, (i / 16) % 128, i % 128)) << i;
    EXPECT_FALSE(posted.postController(0, 1, 2)) << "full";
    const Taken t = take(posted);
    ASSERT_EQ(t.controllers.size(), static_cast<size_t>(capacity));
    for (int32_t i = 0; i < capacity; ++i)
        ASSERT_EQ(t.controllers[static_cast<size_t>(i)], (std::array<int32_t, 3>{i % 16, (i / 16) % 128, i % 128}));
    EXPECT_TRUE(posted.postController(15, 127, 127)) << "room again after the take";
    EXPECT_EQ(take(posted).controllers.size(), 1u);
}

TEST(PostedChanges, SeveralProducersAndATakerAtOnceLoseNoLastValue) {
    // Each producer owns a range of parameters and a channel; the taker runs meanwhile. At the
    // end the value applied last for each parameter is the one posted last, and each channel's
    // controller messages arrive in order.
    constexpr int32_t kProducers = 4, kEach = 32, kRounds = 3000;
    AM_PostedChanges posted;
    posted.setParameterCount(kProducers * kEach);
    std::vector<float> applied(kProducers * kEach, -1.0f);
    std::vector<int32_t> nextValue(kProducers, 0);
    std::atomic<bool> done{false};
    std::atomic<bool> ordered{true};
    auto takeAll = [&] {
        posted.take([&](int32_t index, float value) { applied[static_cast<size_t>(index)] = value; },
                    [&](int32_t channel, int32_t, int32_t value) {
                        int32_t& next = nextValue[static_cast<size_t>(channel)];
                        if (value < next)  // dropped messages leave gaps, never reorder
                            ordered = false;
                        next = value + 1;
                    });
    };
    std::thread taker([&] {
        while (!done.load())
            takeAll();
    });
    std::vector<std::thread> producers;
    for (int32_t p = 0; p < kProducers; ++p)
        producers.emplace_back([&posted, p] {
            for (int32_t round = 0; round < kRounds; ++round) {
                posted.postValue(p * kEach + round % kEach, static_cast<float>(round));
                if (round % 25 == 0)
                    posted.postController(p, 1, (round / 25) % 128);
            }
        });
    for (std::thread& t : producers)
        t.join();
    done = true;
    taker.join();
    takeAll();
    EXPECT_TRUE(ordered.load());
    for (int32_t p = 0; p < kProducers; ++p)
        for (int32_t k = 0; k < kEach; ++k) {
            const int32_t last = (kRounds - 1) - ((kRounds - 1 - k) % kEach);
            EXPECT_EQ(applied[static_cast<size_t>(p * kEach + k)], static_cast<float>(last)) << p << "/" << k;
        }
    EXPECT_EQ(posted.taken(), posted.posted());
}
