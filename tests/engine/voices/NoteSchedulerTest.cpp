// The note scheduler: minimum note length, cancellation when the pool is full, voice assignment
// and stealing, stolen-note revival, sustain parking, full pools and unknown releases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/voices/AM_NoteScheduler.h"
#include "foundation/AM_Log.h"
#include "support/LogCapture.h"

namespace {

using Log = vexa_test::LogCapture;

using Result = note_scheduler::Result;

// Everything due before limit, in the order getEvent hands it out.
std::vector<Result> drain(note_scheduler& s, unsigned limit) {
    // A full drain stands for one block of limit frames: events that are not yet due end up limit
    // frames closer, so the times in later drains count from the start of their own block.
    std::vector<Result> out;
    for (;;) {
        const Result& r = s.getEvent(limit);
        if (r.note < 0)
            return out;
        out.push_back(r);
        // Ends the loop at 201 events, so a scheduler that never runs dry fails a size check
        // instead of hanging the test.
        if (out.size() > 200)
            return out;
    }
}

TEST(NoteScheduler, AReleaseIsNeverDueLessThan128FramesAfterItsNoteOn) {
    note_scheduler s;
    s.putEvent(60, 100, 10);
    // The stamp 20 is only 10 frames after the note-on, so the release is moved to 10 + 128 = 138.
    s.putEvent(60, 0, 20);
    const auto first = drain(s, 64);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].velocity, 100);
    EXPECT_EQ(first[0].time, 10);
    // Due at 138 before the block; 74 after it, so not in a second block of 64 but in a third.
    EXPECT_TRUE(drain(s, 64).empty());
    const auto third = drain(s, 64);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].velocity, 0);
    // Two blocks of 64 frames have gone by, which leaves the release 10 frames into the third.
    EXPECT_EQ(third[0].time, 138 - 128);
}

// Blocks with nothing waiting skip the walk of the event list: what is put after them, after one
// block that delivered everything, or beside an event still waiting keeps its time.
TEST(NoteScheduler, EventsPutAfterQuietBlocksAreDueAtTheirTimes) {
    note_scheduler s;
    for (int b = 0; b < 5; ++b)
        EXPECT_TRUE(drain(s, 64).empty());
    s.putEvent(60, 100, 30);
    s.putEvent(64, 100, 70);  // due in the next block, 6 frames in
    auto due = drain(s, 64);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].note, 60);
    EXPECT_EQ(due[0].time, 30);
    due = drain(s, 64);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].note, 64);
    EXPECT_EQ(due[0].time, 6);
    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE(drain(s, 64).empty());
    // The release is put first but lies further off, so the note put after it has to overtake it.
    // Its own note-on is long past the 128 frame minimum, so 200 stands unchanged.
    s.putEvent(60, 0, 200);
    s.putEvent(67, 100, 10);
    due = drain(s, 64);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].note, 67);
    EXPECT_EQ(due[0].time, 10);
    EXPECT_TRUE(drain(s, 64).empty());
    EXPECT_TRUE(drain(s, 64).empty());
    due = drain(s, 64);
    ASSERT_EQ(due.size(), 1u) << "the release 200 frames on falls in the fourth block";
    EXPECT_EQ(due[0].note, 60);
    EXPECT_EQ(due[0].velocity, 0);
    EXPECT_EQ(due[0].time, 200 - 192);
    s.reset();
    EXPECT_TRUE(drain(s, 64).empty());
    s.putEvent(72, 90, 0);
    EXPECT_EQ(drain(s, 64).size(), 1u) << "after a reset";
}

TEST(NoteScheduler, WithTheEventPoolFullAReleaseCancelsItsWaitingNoteOn) {
    note_scheduler s;
    for (int k = 0; k < note_scheduler::kEventRecords; ++k)
        s.putEvent(k, 90, 0);
    // With no record left for the release, the waiting note-on of key 5 is taken back instead. Of
    // 64 events 63 remain, and no release is among them.
    s.putEvent(5, 0, 1);
    const auto due = drain(s, 100000);
    EXPECT_EQ(due.size(), 63u);
    for (const Result& r : due) {
        EXPECT_NE(r.note, 5);
        EXPECT_GT(r.velocity, 0);
    }
}

TEST(NoteScheduler, TwoVoicesAreGivenOutHighestFirstThenTheOldestIsStolen) {
    note_scheduler s;
    // The voice count is set ahead of the reset, so the reset already sees it.
    s.numVoices = 2;
    s.reset();
    s.putEvent(60, 100, 0);
    s.putEvent(62, 100, 1);
    s.putEvent(64, 100, 2);
    const auto on = drain(s, 64);
    ASSERT_EQ(on.size(), 3u);
    EXPECT_EQ(on[0].voice, 1);
    EXPECT_EQ(on[1].voice, 0);
    EXPECT_EQ(on[2].voice, 1) << "the first note's voice is stolen";
    // The time 200 is past the minimum length of the note, so an empty drain means that the
    // release was dropped and not merely delayed.
    s.putEvent(60, 0, 200);
    EXPECT_TRUE(drain(s, 100000).empty()) << "the stolen note no longer sounds";
    EXPECT_EQ(s.heldCount[60], 0);
    // The other two release their voices.
    s.putEvent(62, 0, 300);
    s.putEvent(64, 0, 301);
    const auto off = drain(s, 100000);
    ASSERT_EQ(off.size(), 2u);
    // Note 62 was given voice 0, and note 64 had taken voice 1 from note 60.
    EXPECT_EQ(off[0].voice, 0);
    EXPECT_EQ(off[1].voice, 1);
}

TEST(NoteScheduler, KeptStolenNoteComesBackOnTheFreedVoice) {
    note_scheduler s;
    s.numVoices = 1;
    s.keepStolenNotes = 1;
    s.reset();
    s.keepStolenNotes = 1;
    s.putEvent(60, 80, 0);
    s.putEvent(62, 90, 1);
    ASSERT_EQ(drain(s, 64).size(), 2u);
    s.putEvent(62, 0, 300);
    // The one event is a note-on for 60 with its old velocity of 80. No release of 62 comes out,
    // as its voice passes straight to the returning note.
    const auto back = drain(s, 100000);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].note, 60);
    EXPECT_EQ(back[0].velocity, 80);
    EXPECT_EQ(back[0].voice, 0);
}

TEST(NoteScheduler, SustainParksReleasesAndDeliversThemAtTheStartOfTheBlock) {
    note_scheduler s;
    s.putEvent(60, 100, 0);
    s.putEvent(64, 100, 0);
    const auto on = drain(s, 64);
    ASSERT_EQ(on.size(), 2u);
    // Mode 1 parks releases, mode 2 hands the parked ones out at the next drain, and the scheduler
    // then sets the mode back to 0 itself.
    s.sustainMode = 1;
    s.putEvent(60, 0, 200);
    s.putEvent(64, 0, 200);
    EXPECT_TRUE(drain(s, 100000).empty());
    s.sustainMode = 2;
    const auto parked = drain(s, 64);
    ASSERT_EQ(parked.size(), 2u);
    for (const Result& r : parked) {
        EXPECT_EQ(r.velocity, 0);
        // A time of -1 puts the event ahead of frame 0, and so before anything else in the block.
        EXPECT_EQ(r.time, -1);
    }
    EXPECT_EQ(s.sustainMode, 0);
    EXPECT_EQ(s.getVoiceBusy(on[0].voice), 0);
}

TEST(NoteScheduler, The65thNoteOnIsDroppedAndUnknownReleasesAreIgnored) {
    Log log;
    note_scheduler s;
    // Keys 0 to 64 make 65 note-ons for 64 places, so the one dropped is key 64.
    for (int k = 0; k < 65; ++k)
        s.putEvent(k, 100, static_cast<unsigned>(k));
    s.putEvent(100, 0, 70);  // never played
    const auto due = drain(s, 100000);
    ASSERT_EQ(due.size(), 64u);
    for (const Result& r : due)
        EXPECT_NE(r.note, 64);
    EXPECT_FALSE(log.contains("play slower"));
    EXPECT_EQ(s.pendingOnCount[64], 1) << "counted though dropped";
}

TEST(NoteScheduler, KeysOutsideTheTableAreRefused) {
    Log log;
    note_scheduler s;
    // The valid keys are 0 to 127; -1 and 128 are the nearest values on either side.
    for (int key : {-1, 128, 1000, -100000}) {
        s.putEvent(key, 100, 0);
        s.putEvent(key, 0, 1);
    }
    EXPECT_TRUE(drain(s, 100000).empty());
    EXPECT_TRUE(log.contains("out of range"));
}

TEST(NoteScheduler, OutOfOrderStampsAreLoggedAndStillQueued) {
    Log log;
    note_scheduler s;
    s.putEvent(60, 100, 30);
    s.putEvent(61, 100, 10);
    // The later put carries the earlier stamp, 10 after 30. It is reported, yet the queue still
    // sorts it in front.
    EXPECT_TRUE(log.contains("note_scheduler::putEvent lastTimeSlice 30 > inTimeStamp 10"));
    const auto due = drain(s, 64);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].note, 61) << "time order";
}

TEST(NoteScheduler, ResetKeepsThePoolsUsable) {
    note_scheduler s;
    for (int round = 0; round < 3; ++round) {
        // None of these notes is released. Without records being given back, the second round
        // would bring the total to 80, more than the 64 event records.
        for (int k = 0; k < 40; ++k)
            s.putEvent(k, 100, 0);
        EXPECT_EQ(drain(s, 64).size(), 40u);
        s.reset();
        for (int k = 0; k < 128; ++k)
            EXPECT_EQ(s.heldCount[static_cast<size_t>(k)], 0);
    }
}

}  // namespace
