#pragma once
// Between the voice circuit's event entry and its renderer: queues note events with their frame
// times, hands them back in time order once they are due, each with the voice slot that is to
// play or release it, and on the way keeps per-key counts, assigns and steals voices, parks
// releases while the sustain pedal is down and keeps every release at least 128 frames after
// its note-on. Fixed pools allocated at construction: nothing is allocated afterwards.
//
// Threads: no lock. putEvent and getEvent run on the audio thread, one after the other; the
// owner changes the configuration fields (numVoices, keepStolenNotes, sustainMode, timeOffset)
// on that thread too.
#include <array>
#include <cstdint>

class note_scheduler {
public:
    static constexpr int32_t kNoteRecords = 128;
    static constexpr int32_t kEventRecords = 64;
    static constexpr int32_t kMaxVoices = 24;
    static constexpr int32_t kMinNoteFrames = 128;

    // A note record (note list) or an event record (event list).
    struct Record {
        int32_t note = -1;
        int32_t velocity = 0;  // events: 0 means release
        int32_t time = -1;     // events: due time in frames
        int32_t fourth = -1;   // notes: voice slot, -1 none; events: -1 waiting, 0 delivered
        Record* next = nullptr;
        Record* prev = nullptr;

        void empty() {
            note = -1;
            velocity = 0;
            time = -1;
            fourth = -1;
        }
    };

    // What getEvent returns: note -1 when nothing is due; velocity 0 is a release.
    struct Result {
        int32_t note = -1;
        int32_t velocity = 0;
        int32_t time = -1;
        int32_t voice = -1;
    };

    note_scheduler();
    ~note_scheduler();
    note_scheduler(const note_scheduler&) = delete;
    note_scheduler& operator=(const note_scheduler&) = delete;

    // Empties every record (both lists keep their order) and clears the counters and key arrays.
    void reset();
    // A note-on (velocity above 0) or note-off (velocity 0) for key 0..127 at inTimeStamp frames.
    // Keys outside 0..127 are logged and dropped.
    void putEvent(int note, int velocity, unsigned inTimeStamp);
    // The next event due before limit frames, or note -1; call until it answers note -1, which
    // also moves the remaining events limit frames closer.
    const Result& getEvent(unsigned limit);
    // Deletes the record and every record after it along the next links.
    static void deleteNodeList(Record* record);

    // Configuration and counters the owner sets and reads directly.
    int32_t numVoices = kMaxVoices;
    int32_t keepStolenNotes = 0;
    int32_t sustainMode = 0;  // 0 normal, 1 pedal down (releases parked), 2 pedal released
    int32_t timeOffset = 0;
    std::array<uint8_t, 128> heldCount{};
    std::array<uint8_t, 128> keyVelocity{};
    std::array<uint8_t, 128> pendingOnCount{};

    // Counts the changes of heldCount (and resets): a check that depends on heldCount only
    // needs to look again once this moved.
    uint32_t heldChanges() const { return heldChanges_; }

    // Read-only views for diagnostics and tests.
    int32_t getState() const { return state_; }
    int32_t getVoiceBusy(int32_t voice) const;
    const Record* noteListHead() const { return firstMemory_; }

private:
    void moveNoteToHead(Record* r);
    void moveNoteBefore(Record* r, Record* before);
    void unlinkNote(Record* r);
    int32_t voiceCount() const;

    Record* firstMemory_ = nullptr;
    Record* noteTail_ = nullptr;
    Record* eventHead_ = nullptr;
    Record* eventTail_ = nullptr;
    std::array<Record*, kNoteRecords> noteRecords_{};
    std::array<Record*, kEventRecords> eventRecords_{};
    Result* result_ = nullptr;
    uint32_t releaseCounter_ = 0;
    std::array<uint32_t, kMaxVoices> voiceReleaseStamp_{};
    std::array<int32_t, kMaxVoices> voiceBusy_{};
    int32_t state_ = 0;
    std::array<int32_t, kMaxVoices> parkedRelease_{};
    int32_t lastTimeSlice_ = 0;
    // False once a walk of the event list found nothing waiting, until the next putEvent: the
    // calls of every block in between need not walk it again.
    bool eventsMayWait_ = true;
    uint32_t heldChanges_ = 0;
};
