// The double-buffered MIDI event queue: concurrent appends, the full half, the stable sort and
// the removal of surplus duplicate notes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/manager/AM_EventQueue.h"
#include "support/LogCapture.h"

namespace {

// The fields stand in the order of the arguments of append(), so a case can be written as a plain
// list.
struct Note { int32_t type; int32_t channel; float key; float value; int32_t time; };

// Reads the taken half, so call it after swap().
std::vector<int32_t> types(AM_EventQueue& q) {
    std::vector<int32_t> t;
    for (const AM_MidiEvent& e : q.taken())
        t.push_back(e.type);
    return t;
}

}  // namespace

TEST(EventQueue, AppendsFromSeveralThreadsAllArrive) {
    AM_EventQueue queue;
    // No swap happens while the producers run, so all 2800 events have to fit into one half.
    constexpr int kThreads = 4, kEach = 700;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&queue, t] {
            // A failed ASSERT inside the lambda ends that one producer, not the test; the size
            // check after the swap then stops the test.
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(queue.append(1, t, static_cast<float>(i), 0.5f, i));
        });
    for (std::thread& p : producers)
        p.join();
    queue.swap();
    ASSERT_EQ(queue.taken().size(), static_cast<size_t>(kThreads * kEach));
    // Each producer's events keep their order and none is torn.
    std::vector<int> next(kThreads, 0);
    // The channel carries the producer's number, and next holds the index expected from each. The
    // order between producers is left open, as it depends on scheduling.
    for (const AM_MidiEvent& e : queue.taken()) {
        ASSERT_GE(e.channel, 0);
        ASSERT_LT(e.channel, kThreads);
        EXPECT_EQ(e.key, static_cast<float>(next[static_cast<size_t>(e.channel)]));
        // The index moves on here, so the key has to be compared before this line.
        EXPECT_EQ(e.time, next[static_cast<size_t>(e.channel)]++);
        EXPECT_EQ(e.value, 0.5f);
    }
}

TEST(EventQueue, EverySwapTakesWhatCameSinceTheLastOneOnce) {
    AM_EventQueue queue;
    queue.append(0, 0, 60.0f, 100.0f, 0);
    queue.append(0, 0, 64.0f, 100.0f, 3);
    queue.swap();
    EXPECT_EQ(queue.taken().size(), 2u);
    // Two swaps, because there are two halves: the second one comes back to the half that was read
    // first, whose old events must not show up again.
    for (int i = 0; i < 2; ++i) {
        queue.swap();
        EXPECT_TRUE(queue.taken().empty()) << "a swap with nothing new takes nothing, swap " << i;
    }
    // A producer appends while the render swaps, often with nothing new: each event once, in order.
    constexpr int kCount = 20000;
    std::atomic<bool> done{false};
    std::thread producer([&queue, &done] {
        for (int i = 0; i < kCount; ++i) {
            // A full half refuses the event, so the producer tries again until the consumer's next
            // swap makes room. Dropping it would break the count at the end.
            while (!queue.append(1, 0, static_cast<float>(i), 0.0f, 0))
                std::this_thread::yield();
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        done.store(true);
    });
    std::vector<float> keys;
    while (!done.load()) {
        queue.swap();
        // The size test lets the list grow to one entry more than expected and no further.
        // Repeated events then still fail the count below without filling the memory.
        for (const AM_MidiEvent& e : queue.taken())
            if (keys.size() <= static_cast<size_t>(kCount))
                keys.push_back(e.key);
    }
    producer.join();
    // Events appended after the loop's last swap are still waiting, so one more swap is needed
    // once the producer has ended.
    queue.swap();
    for (const AM_MidiEvent& e : queue.taken())
        keys.push_back(e.key);
    ASSERT_EQ(keys.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(keys[static_cast<size_t>(i)], static_cast<float>(i)) << "event " << i;
}

TEST(EventQueue, AFullHalfRefusesUntilTheNextSwap) {
    vexa_test::LogCapture log;
    AM_EventQueue queue;
    for (int i = 0; i < AM_EventQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.append(0, 0, 60.0f, 100.0f, i));
    // The first refused event is the one written out in the log, with its channel as "id", its key
    // as "field1" and its value as "field2".
    EXPECT_FALSE(queue.append(0, 3, 61.0f, 90.0f, 7));
    EXPECT_FALSE(queue.append(0, 0, 62.0f, 90.0f, 8)) << "every later append of the block fails too";
    EXPECT_TRUE(log.has("BAD! difference between write and after-write pointer"));
    EXPECT_TRUE(log.has("AM_MidiEvent( type 0, id 3, field1 61.00, field2 90.00, timestamp 7 )"));
    queue.swap();
    EXPECT_EQ(queue.taken().size(), static_cast<size_t>(AM_EventQueue::kCapacity));
    // The swap hands the writers an emptied half, so appending works again although the full one
    // has just been taken.
    EXPECT_TRUE(queue.append(0, 0, 63.0f, 90.0f, 0));
}

TEST(EventQueue, SortIsStableByUnsignedTime) {
    AM_EventQueue queue;
    // The key records the arrival index. Time 0 brings key 5, time 10 keys 1 and 4, time 50 keys
    // 0, 2 and 6, and -1 comes last with key 3.
    const int32_t times[] = {50, 10, 50, -1, 10, 0, 50};
    for (int i = 0; i < 7; ++i)
        queue.append(1, 0, static_cast<float>(i), 0.0f, times[i]);
    queue.swap();
    queue.sortTaken();
    std::vector<float> order;
    for (const AM_MidiEvent& e : queue.taken())
        order.push_back(e.key);
    // -1 is the largest unsigned time; equal times keep arrival order.
    EXPECT_EQ(order, (std::vector<float>{5, 1, 4, 0, 2, 6, 3}));
}

TEST(EventQueue, SurplusDuplicateNotesAreRetyped) {
    struct Case {
        const char* what;
        std::vector<Note> events;
        std::vector<int32_t> expected;
        int logged;
    };
    // An event of type 0 with value 0 acts as the note-off. Surplus events stay in the list and
    // become type 18, so the number of events does not change. In the first row the on at 0 and
    // the off at 30 remain, giving one long note. In the last row the off at 200 is the last one
    // the window sees, so two ons meet a single off and nothing is removed.
    const std::vector<Case> cases = {
        {"two ons and two offs within 128 frames: the second on and the first off go",
         {{0, 0, 60, 100, 0}, {0, 0, 60, 90, 10}, {0, 0, 60, 0, 20}, {0, 0, 60, 0, 30}}, {0, 18, 18, 0}, 1},
        {"one later on and one off: nothing", {{0, 0, 60, 100, 0}, {0, 0, 60, 90, 10}, {0, 0, 60, 0, 20}}, {0, 0, 0}, 0},
        {"other key and channel are not counted",
         {{0, 0, 60, 100, 0}, {0, 1, 60, 90, 1}, {0, 0, 61, 0, 2}, {0, 0, 60, 90, 3}, {0, 0, 60, 0, 4}},
         {0, 0, 0, 0, 0}, 0},
        {"the window ends after the first event past 128 frames",
         {{0, 0, 60, 100, 0}, {0, 0, 60, 90, 10}, {0, 0, 60, 0, 200}, {0, 0, 60, 0, 300}}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        vexa_test::LogCapture log;
        AM_EventQueue queue;
        for (const Note& n : c.events)
            queue.append(n.type, n.channel, n.key, n.value, n.time);
        queue.swap();
        // The search for duplicates walks along the event times, so sorting comes first.
        queue.sortTaken();
        queue.removeDuplicateNotes();
        EXPECT_EQ(types(queue), c.expected) << c.what;
        // One on and one off are retyped together and reported as 1, so the number in the log
        // counts pairs.
        EXPECT_EQ(log.occurrences("Removing 1 duplicate NoteOn/Offs"), c.logged) << c.what;
    }
}

TEST(EventQueue, AFloodOfLostEventsLogsOnceASecondWithACount) {
    vexa_test::LogCapture log;
    AM_EventQueue queue;
    for (int i = 0; i < AM_EventQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.append(3, 0, 7.0f, 64.0f, 0));
    for (int i = 0; i < 10000; ++i)
        EXPECT_FALSE(queue.append(3, 0, 7.0f, 64.0f, 0));
    int reports = 0;
    // Each matching line adds one, which counts reports rather than lost events.
    for (const std::string& line : log.lines())
        reports += line.find("BAD! difference between write and after-write pointer") != std::string::npos;
    // The first loss is reported at once, and the loop may run into a later second and report
    // again, hence a range instead of an exact count.
    EXPECT_GE(reports, 1);
    EXPECT_LE(reports, 3) << "a line per lost event would be ten thousand";
    EXPECT_TRUE(log.has("events lost since the last report")) << log.text().substr(0, 400);
}
