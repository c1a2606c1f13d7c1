// The process-wide instance records: shared by the instances of one plug-in ID, released with
// the last of them, safe when hosts create and destroy instances on different threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ProviderRig.h"
#include "engine/manager/AM_InstanceRecs.h"
#include "engine/params/AM_CustomParamTable.h"
#include "support/LogCapture.h"

using namespace vexa_provider_test;

namespace {

constexpr int32_t kId = 0x54455354;  // "TEST"

// A manager that only counts itself: no tree, no engage.
struct Counted : AM_AudioMan {
    // Setting the ID is what counts the instance in the record of that ID, so constructing a
    // Counted is enough to raise the count.
    explicit Counted(int32_t id) : AM_AudioMan(nullptr, 2) {
        setTimerThreadEnabled(false);
        setPlugInID(id);
    }
};

// A product that knows one plug-in definition.
struct Defined : AM_AudioMan {
    explicit Defined(int32_t id) : AM_AudioMan(nullptr, 2) {
        setTimerThreadEnabled(false);
        // The ID is set in this constructor's body, where the override below is already in force.
        // Called from the base constructor, the lookup would not reach it.
        setPlugInID(id);
    }
    bool lookUpPlugInDefinition(int32_t id, PlugInBuses& buses) override {
        if (id != kId)
            return false;
        // The order is input buses, channels per bus, output buses, as the ID setter test reads
        // them back.
        buses = {2, 4, 3};
        return true;
    }
};

}  // namespace

// The records and the preference objects are process-wide: each test leaves none behind.
class RecordsReleased : public testing::Test {
protected:
    // Runs after the test body has returned, so the products local to the test are already
    // destroyed when the records go.
    void TearDown() override { AM_InstanceRecs::unloadAll(); }
};
class InstanceRecs : public RecordsReleased {};

TEST_F(InstanceRecs, InstancesOfOneIdShareARecordUntilTheLastIsGone) {
    vexa_test::LogCapture log;
    auto first = std::make_unique<ProviderProduct>();
    // The ID selects the record, and engage() then attaches the preferences to it, so the ID has
    // to be set first.
    first->setPlugInID(kId);
    first->engage();
    auto second = std::make_unique<ProviderProduct>();
    second->setPlugInID(kId);
    second->engage();

    int32_t index = -1;
    AM_InstanceRecs* record = first->getInstanceRecord(&index);
    ASSERT_NE(record, nullptr);
    EXPECT_LT(index, AM_InstanceRecs::kMaxRecords);
    EXPECT_EQ(second->getInstanceRecord(), record);
    EXPECT_EQ(first->getInstanceCount(), 2);
    EXPECT_EQ(second->getInstanceCount(), 2);
    ASSERT_NE(record->preferences, nullptr) << "engage attaches the product's audio preferences";
    EXPECT_EQ(first->getPreferencesAudio(), record->preferences);
    EXPECT_EQ(second->getPreferencesAudio(), record->preferences);

    // Shared data the first instance builds.
    bool programsReleased = false;
    {
        // The record is shared by the whole process, so its shared fields are written with the
        // records' lock held.
        std::lock_guard<std::mutex> guard(AM_InstanceRecs::lock());
        record->paramTable = std::make_shared<AM_CustomParamTable>(*first->getParaMan());
        record->bankEntries = {"Bank A", "Bank B"};
        static int token = 0;
        // No real program list is needed: the pointer holds the address of a static int, and the
        // deleter only sets a flag. Nothing may read through this pointer.
        record->programList = std::shared_ptr<AM_MidiProgramList>(reinterpret_cast<AM_MidiProgramList*>(&token),
                                                                  [&](AM_MidiProgramList*) { programsReleased = true; });
    }
    // A weak pointer shows when the table is freed without keeping it alive itself.
    std::weak_ptr<AM_CustomParamTable> table = record->paramTable;
    AM_PreferencesAudio* preferences = record->preferences;

    // One of two instances goes: the count falls to 1 and the shared data must survive.
    first.reset();
    EXPECT_EQ(second->getInstanceCount(), 1);
    EXPECT_FALSE(table.expired()) << "the shared data stays with the remaining instance";
    EXPECT_FALSE(programsReleased);
    EXPECT_FALSE(log.has("AM_InstanceRecs[ i ].preferences == NULL"));

    second.reset();
    // The logged 0 is the result of the comparison, so the preferences still existed when the last
    // instance left.
    EXPECT_TRUE(log.contains("AM_InstanceRecs[ i ].preferences == NULL: 0"));
    EXPECT_TRUE(table.expired());
    EXPECT_TRUE(programsReleased);
    // Losing the last instance frees the table, the programs and the bank names, but the record
    // stays findable under its ID with a count of 0.
    AM_InstanceRecs* kept = AM_InstanceRecs::find(kId, &index);
    ASSERT_EQ(kept, record) << "the record keeps its ID";
    EXPECT_EQ(kept->instanceCount, 0);
    EXPECT_TRUE(kept->bankEntries.empty());
    EXPECT_EQ(kept->preferences, preferences) << "the preferences stay";

    // A later instance takes the same record and the same preferences again.
    ProviderProduct third;
    third.setPlugInID(kId);
    third.engage();
    EXPECT_EQ(third.getInstanceRecord(), record);
    EXPECT_EQ(third.getInstanceCount(), 1);
    EXPECT_EQ(third.getPreferencesAudio(), preferences);
}

TEST_F(InstanceRecs, TheIdSetterCountsOnceAndCopiesTheDefinition) {
    vexa_test::LogCapture log;
    {
        Defined product(kId);
        EXPECT_EQ(product.getPlugInID(), kId);
        EXPECT_EQ(product.getInstanceCount(), 1);
        // The constructor has already set this ID, so the setter must notice the repeat; counting
        // again would leave the record in use after the product is gone.
        product.setPlugInID(kId);
        EXPECT_EQ(product.getInstanceCount(), 1) << "the same ID again counts nothing";
        const ProcessDescription* d = product.getProcessDescription();
        EXPECT_EQ(d->inputBusses, 2);
        EXPECT_EQ(d->channelsPerBus, 4);
        EXPECT_EQ(d->outputBusses, 3);
        EXPECT_FALSE(log.has("No plug-in definition"));

        // Moving to another ID moves the count.
        product.setPlugInID(kId + 1);
        // The old ID loses the instance and the new one gains it, so the total stays at one.
        EXPECT_EQ(AM_InstanceRecs::instanceCountOf(kId), 0);
        EXPECT_EQ(product.getInstanceCount(), 1);
        // The ID is logged in hexadecimal: 54455354 plus one.
        EXPECT_TRUE(log.contains("ALERT! No plug-in definition for Plug-In ID 54455355"));
        // The 4 still comes from the definition of the first ID.
        EXPECT_EQ(product.getProcessDescription()->channelsPerBus, 4) << "an unknown ID changes no bus";
    }
    // Leaving the scope destroyed the product, which has to take its count from the ID it held
    // last.
    EXPECT_EQ(AM_InstanceRecs::instanceCountOf(kId + 1), 0);

    // With the ID 0 an instance belongs to no record and is not counted.
    Counted unset(0);
    EXPECT_EQ(unset.getInstanceRecord(), nullptr);
    EXPECT_EQ(unset.getInstanceCount(), 0);
}

TEST_F(InstanceRecs, ThirtyThreeProductsLeaveTheLastWithoutARecord) {
    // The test needs every record free, since it fills the table completely.
    AM_InstanceRecs::unloadAll();
    std::vector<std::unique_ptr<Counted>> products;
    for (int32_t i = 0; i < AM_InstanceRecs::kMaxRecords; ++i)
        products.push_back(std::make_unique<Counted>(1000 + i));
    for (const auto& p : products)
        ASSERT_NE(p->getInstanceRecord(), nullptr);

    // All records are taken by other IDs, so this product has to work without one.
    Counted extra(2000);
    // Starts at 0 so that the check for kMaxRecords proves the call wrote the index; that value
    // means no record was found.
    int32_t index = 0;
    EXPECT_EQ(extra.getInstanceRecord(&index), nullptr);
    EXPECT_EQ(index, AM_InstanceRecs::kMaxRecords);
    EXPECT_EQ(extra.getInstanceCount(), 0);
    // Preferences are reached through the record, so without one the lookup must give null rather
    // than fail.
    EXPECT_EQ(extra.findAudioPreference("SmoothMidiCtrls"), nullptr);
    Counted sameAsFirst(1000);
    EXPECT_EQ(sameAsFirst.getInstanceCount(), 2) << "a known ID still finds its record";
    products.clear();
    AM_InstanceRecs::unloadAll();
}

TEST_F(InstanceRecs, UnloadDestroysThePreferenceObjects) {
    {
        // The scope ends the product before the unload. The preferences outlive it, as they belong
        // to the record.
        ProviderProduct product;
        product.setPlugInID(kId);
        product.engage();
        ASSERT_NE(product.getPreferencesAudio(), nullptr);
    }
    vexa_test::LogCapture log;
    // Taken after the product is gone, so the difference of one comes from the unload alone. The
    // counter is process-wide, which is why a difference is checked and not a fixed number.
    const int32_t before = AM_PreferencesAudio::instanceCount();
    AM_InstanceRecs::unloadAll();
    EXPECT_TRUE(log.contains("AM_PreferencesAudio::destroy instance destroyed"));
    EXPECT_EQ(AM_PreferencesAudio::instanceCount(), before - 1);
    // Unlike the end of the last instance, an unload also gives up the record's ID.
    EXPECT_EQ(AM_InstanceRecs::find(kId), nullptr);
}

// Hosts create and destroy instances on different threads; the count stays exact.
TEST_F(InstanceRecs, InstancesComeAndGoOnManyThreads) {
    constexpr int kThreads = 6, kRounds = 200;
    // Holds the threads back until all are created, so that their rounds overlap.
    std::atomic<bool> go{false};
    std::atomic<int32_t> maxSeen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                // All six threads share this ID, so its record is contended the most.
                Counted a(kId + 7);
                // Even threads use kId + 8 and odd ones kId + 9, so three threads compete for
                // each.
                Counted b(kId + 8 + t % 2);
                const int32_t seen = a.getInstanceCount();
                int32_t previous = maxSeen.load();
                // Keeps the highest count seen. A failed exchange loads the current maximum into
                // previous, so the loop ends once another thread has stored a value at least as
                // high.
                while (seen > previous && !maxSeen.compare_exchange_weak(previous, seen)) {
                }
                // The thread's own a is alive, so the count is at least 1; each thread holds one a
                // at a time, so it cannot pass 6.
                EXPECT_GE(seen, 1);
                EXPECT_LE(seen, kThreads);
            }
        });
    go.store(true);
    for (std::thread& t : threads)
        t.join();
    // After the joins every instance is destroyed, so any lost or doubled update would leave a
    // count other than 0.
    EXPECT_EQ(AM_InstanceRecs::instanceCountOf(kId + 7), 0);
    EXPECT_EQ(AM_InstanceRecs::instanceCountOf(kId + 8), 0);
    EXPECT_EQ(AM_InstanceRecs::instanceCountOf(kId + 9), 0);
    // How far the threads overlap depends on the scheduler, so no higher maximum can be demanded.
    EXPECT_GE(maxSeen.load(), 1);
}
