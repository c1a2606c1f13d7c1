/*
 * Moves notes through two linked lists over fixed record pools. putEvent stores a waiting event;
 * getEvent later picks the earliest due one and turns it into a voice assignment or a release,
 * tracked in the note list. That list is ordered: released records go to the head and newly
 * started notes to the tail, so counting back from the tail finds the note to steal. Callers drain
 * getEvent once per block, because its last call rebases the waiting times for the next one.
 */
#include "engine/voices/AM_NoteScheduler.h"

#include <algorithm>
#include <climits>

#include "foundation/AM_Log.h"

note_scheduler::note_scheduler() {
    Record* previous = nullptr;
    for (int32_t i = 0; i < kNoteRecords; ++i) {
        Record* r = new Record;
        noteRecords_[static_cast<size_t>(i)] = r;
        r->prev = previous;
        if (previous != nullptr)
            previous->next = r;
        previous = r;
    }
    firstMemory_ = noteRecords_[0];
    noteTail_ = previous;
    previous = nullptr;
    for (int32_t i = 0; i < kEventRecords; ++i) {
        Record* r = new Record;
        eventRecords_[static_cast<size_t>(i)] = r;
        r->prev = previous;
        if (previous != nullptr)
            previous->next = r;
        previous = r;
    }
    eventHead_ = eventRecords_[0];
    eventTail_ = previous;
    result_ = new Result;
    reset();
}

note_scheduler::~note_scheduler() {
    deleteNodeList(firstMemory_);
    deleteNodeList(eventHead_);
    delete result_;
}

void note_scheduler::deleteNodeList(Record* record) {
    // Iterative, last first, so that a long list cannot exhaust the stack.
    Record* last = record;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    // Steps back along prev and deletes the given record separately, so that a prev link of its
    // own is never followed.
    while (last != nullptr && last != record) {
        Record* prev = last->prev;
        delete last;
        last = prev;
    }
    delete record;
}

// numVoices is a public field, so it is clamped before it bounds loops over the per-voice arrays;
// 0 acts as 1.
int32_t note_scheduler::voiceCount() const { return std::clamp(numVoices, 1, kMaxVoices); }

int32_t note_scheduler::getVoiceBusy(int32_t voice) const {
    return voice >= 0 && voice < kMaxVoices ? voiceBusy_[static_cast<size_t>(voice)] : 0;
}

void note_scheduler::reset() {
    for (Record* r : noteRecords_)
        r->empty();
    for (Record* r : eventRecords_)
        r->empty();
    eventHead_->prev = nullptr;
    firstMemory_->prev = nullptr;
    int32_t walked = 0;
    Record* r = eventHead_;
    while (r->next != nullptr) {
        // A list of 64 records has 63 links, so more than 64 steps means a loop, which is cut
        // where the walk stands.
        if (++walked > kEventRecords) {
            AM_STD::logString("circular queue - tweak for thread safety");
            r->next = nullptr;
            break;
        }
        r = r->next;
    }
    eventTail_ = r;
    eventTail_->next = nullptr;
    walked = 0;
    r = firstMemory_;
    while (r->next != nullptr) {
        if (++walked > kNoteRecords) {
            AM_STD::logString("circular, again! -");
            r->next = nullptr;
            break;
        }
        r = r->next;
    }
    noteTail_ = r;
    noteTail_->next = nullptr;
    releaseCounter_ = 0;
    timeOffset = 0;
    sustainMode = 0;
    voiceReleaseStamp_.fill(0);
    voiceBusy_.fill(0);
    parkedRelease_.fill(-1);
    heldCount.fill(0);
    ++heldChanges_;
    keyVelocity.fill(0);
    pendingOnCount.fill(0);
}

// ---- note-list moves ----

void note_scheduler::unlinkNote(Record* r) {
    // A missing neighbour means the record is an end of the list, so the head or tail pointer
    // moves instead. Removing a sole record leaves both null.
    if (r->prev != nullptr)
        r->prev->next = r->next;
    else
        firstMemory_ = r->next;
    if (r->next != nullptr)
        r->next->prev = r->prev;
    else
        noteTail_ = r->prev;
    r->next = r->prev = nullptr;
}

void note_scheduler::moveNoteToHead(Record* r) {
    // In a list of one record, unlinking would leave firstMemory_ null, and the lines below
    // dereference it.
    if (r == firstMemory_)
        return;
    unlinkNote(r);
    r->next = firstMemory_;
    firstMemory_->prev = r;
    firstMemory_ = r;
}

void note_scheduler::moveNoteBefore(Record* r, Record* before) {
    if (r == before)
        return;
    unlinkNote(r);
    if (before == nullptr) {
        // No record left to go before: the end of the list.
        r->prev = noteTail_;
        if (noteTail_ != nullptr)
            noteTail_->next = r;
        noteTail_ = r;
        if (firstMemory_ == nullptr)
            firstMemory_ = r;
        return;
    }
    r->next = before;
    r->prev = before->prev;
    if (before->prev != nullptr)
        before->prev->next = r;
    else
        firstMemory_ = r;
    before->prev = r;
}

// ---- putting ----

void note_scheduler::putEvent(int note, int velocity, unsigned inTimeStamp) {
    if (note < 0 || note > 127) {
        AM_STD::log("note_scheduler::putEvent note %d out of range, dropped", note);
        return;
    }
    const int32_t stamp = static_cast<int32_t>(std::min<unsigned>(inTimeStamp, INT_MAX / 2));
    if (lastTimeSlice_ > stamp)
        AM_STD::log("note_scheduler::putEvent lastTimeSlice %d > inTimeStamp %d", lastTimeSlice_, stamp);
    lastTimeSlice_ = stamp;
    int32_t time = stamp + timeOffset;
    state_ = 1;
    eventsMayWait_ = true;

    Record* free = nullptr;
    // Delivered records are recycled here, and free ends up as the last empty one. Filling
    // therefore runs from the tail towards the head, the direction in which getEvent searches.
    for (Record* r : eventRecords_) {
        if (r->fourth == 0)
            r->empty();
        if (r->note == -1)
            free = r;
    }

    const size_t k = static_cast<size_t>(note);
    if (velocity > 0) {
        if (pendingOnCount[k] < 255)
            ++pendingOnCount[k];
        if (free != nullptr) {
            free->note = note;
            free->velocity = velocity;
            free->time = time;
            free->fourth = -1;
        }
        state_ = 0;
        return;
    }

    if (pendingOnCount[k] > 0)
        --pendingOnCount[k];

    int32_t found = 0;
    Record* heldWithoutVoice = nullptr;
    for (Record* r = firstMemory_; r != nullptr; r = r->next) {
        if (r->note != note)
            continue;
        ++found;
        if (heldWithoutVoice == nullptr && r->fourth < 0)
            heldWithoutVoice = r;
    }

    int32_t offCount = 1;
    int32_t onCount = 0;
    Record* latestOn = nullptr;
    for (Record* r = eventHead_; r != nullptr; r = r->next) {
        if (r->fourth != -1 || r->note != note || r->time > time)
            continue;
        if (r->velocity == 0) {
            ++offCount;
        } else {
            ++onCount;
            if (latestOn == nullptr || r->time > latestOn->time)
                latestOn = r;
        }
    }
    // Measured from the latest note-on of this key still waiting: one at 100 moves a release at
    // 150 to 228.
    if (latestOn != nullptr && time < latestOn->time + kMinNoteFrames)
        time = latestOn->time + kMinNoteFrames;

    // No voice plays this note, so its release needs no event; clearing the record keeps a later
    // release from giving it a voice again.
    if (heldWithoutVoice != nullptr) {
        heldWithoutVoice->empty();
        moveNoteToHead(heldWithoutVoice);
        if (heldCount[k] > 0)
            --heldCount[k];
        ++heldChanges_;
        state_ = 0;
        return;
    }

    const bool known = found > 0 || onCount > 0 || offCount > 1;
    if (!known) {
        // A delivered note whose record was taken by a steal: the player has let go of it, so it
        // no longer counts as held.
        if (heldCount[k] > 0)
            --heldCount[k];
        ++heldChanges_;
        state_ = 0;
        return;
    }
    // Queues no more releases than there are notes to end. With one sounding note and none
    // waiting, the first release compares 1 <= 1 and is queued; a second one put while that waits
    // compares 2 <= 1 and is dropped.
    if (offCount <= found + onCount) {
        if (free != nullptr) {
            free->note = note;
            free->velocity = 0;
            free->time = time;
            free->fourth = -1;
        } else if (latestOn != nullptr) {
            // No room: the note that never started and its release both vanish.
            latestOn->empty();
        } else {
            // With the pool full, a waiting note-on gives up its record: losing it costs one note,
            // while a lost release could leave a note sounding.
            Record* anyOn = nullptr;
            for (Record* r = eventHead_; r != nullptr; r = r->next)
                if (r->fourth == -1 && r->note >= 0 && r->velocity > 0) {
                    anyOn = r;
                    break;
                }
            if (anyOn != nullptr) {
                anyOn->note = note;
                anyOn->velocity = 0;
                anyOn->time = time;
                anyOn->fourth = -1;
            } else {
                AM_STD::logString("You have to play slower for me!");
            }
        }
    }
    state_ = 0;
}

// ---- getting ----

const note_scheduler::Result& note_scheduler::getEvent(unsigned limitIn) {
    const int32_t limit = static_cast<int32_t>(std::min<unsigned>(limitIn, INT_MAX / 2));
    const int32_t voices = voiceCount();
    for (;;) {
        *result_ = Result{};
        lastTimeSlice_ = 0;
        state_ = 2;

        // Once the pedal is up, each call hands out one parked release ahead of the queued events.
        // The mode returns to 0 only in the call that finds none left.
        if (sustainMode == 2) {
            for (int32_t v = 0; v < voices; ++v) {
                int32_t& parked = parkedRelease_[static_cast<size_t>(v)];
                if (parked >= 0) {
                    *result_ = Result{parked, 0, -1, v};
                    parked = -1;
                    state_ = 0;
                    return *result_;
                }
            }
            sustainMode = 0;
        }

        Record* due = nullptr;
        bool waiting = false;
        if (eventsMayWait_) {
            int32_t visited = 0;
            bool circular = false;
            for (Record* r = eventTail_; r != nullptr; r = r->prev) {
                if (++visited > kEventRecords) {
                    circular = true;
                    break;
                }
                if (r->fourth == -1 && r->note >= 0) {
                    waiting = true;
                    // The strict comparison keeps the record nearest the tail on equal times. As
                    // putEvent fills from that end, events put with one time into an empty pool
                    // come out in the order they were put.
                    if (r->time < limit && (due == nullptr || r->time < due->time))
                        due = r;
                }
            }
            if (circular) {
                AM_STD::logString("circular, this is circular!\n");
                reset();
                due = nullptr;
                waiting = false;
            }
            eventsMayWait_ = waiting;
        }

        // Nothing is due, so the remaining times become relative to the next block. With a limit
        // of 16, an event at 40 moves to 24, then to 8, and is delivered in the third block with
        // time 8.
        if (due == nullptr) {
            // Only the times of waiting events are read again (a delivered record is emptied
            // before its next use), so with none waiting there is nothing to move.
            if (waiting)
                for (Record* r = eventHead_; r != nullptr; r = r->next)
                    if (r->time >= 0)
                        r->time -= limit;
            timeOffset = std::max(timeOffset - limit, 0);
            state_ = 0;
            return *result_;
        }

        due->fourth = 0;
        const int32_t note = due->note;
        const size_t k = static_cast<size_t>(note % 128);

        if (due->velocity > 0) {
            if (heldCount[k] < 255)
                ++heldCount[k];
            ++heldChanges_;
            keyVelocity[k] = static_cast<uint8_t>(std::clamp(due->velocity, 0, 255));

            // Counts back over the latest notes, as many as there are voices: with 4 voices it
            // ends at the fourth record from the tail. If that one has a voice, it is the oldest
            // of them and loses it.
            Record* back = noteTail_;
            for (int32_t i = 0; i < voices - 1; ++i) {
                if (back->prev == nullptr) {
                    AM_STD::logString("myNoteEvent->prev was NULL!\n");
                    break;
                }
                back = back->prev;
            }
            int32_t voice = 0;
            if (back->fourth >= 0) {
                voice = back->fourth;
                // Otherwise the record keeps its key and velocity and loses only its voice, so
                // that a later release can hand it one again when the setting is 1.
                if (keepStolenNotes == 0) {
                    back->note = -1;
                    back->velocity = 0;
                    back->time = -1;
                }
                back->fourth = -1;
                releaseCounter_ = 0;
            } else {
                int32_t best = -1;
                for (int32_t v = 0; v < voices; ++v) {
                    const uint32_t s = voiceReleaseStamp_[static_cast<size_t>(v)];
                    if (voiceBusy_[static_cast<size_t>(v)] != 0 || s > releaseCounter_)
                        continue;
                    // The lowest stamp wins, so the voice released longest ago is reused first.
                    // Ties go to the higher index: after a reset with 4 voices, the first note
                    // gets voice 3 and the next one voice 2.
                    if (best < 0 || s <= voiceReleaseStamp_[static_cast<size_t>(best)])
                        best = v;
                }
                voice = best >= 0 ? best : 0;
            }
            voice = std::clamp(voice, 0, kMaxVoices - 1);
            voiceReleaseStamp_[static_cast<size_t>(voice)] = 0;
            voiceBusy_[static_cast<size_t>(voice)] = 1;

            // Takes the record at the head, the end where released ones collect, and appends it at
            // the tail as the newest note.
            Record* taken = firstMemory_;
            if (taken->next == nullptr) {
                AM_STD::logString("Queue Fault, firstMemory == NULL\n");
            } else if (taken != noteTail_) {
                firstMemory_ = taken->next;
                firstMemory_->prev = nullptr;
                taken->next = nullptr;
                taken->prev = noteTail_;
                noteTail_->next = taken;
                noteTail_ = taken;
            }
            taken->note = note;
            taken->velocity = due->velocity;
            taken->time = -1;
            taken->fourth = voice;
            // A new note cancels a release still parked for its voice, which would otherwise end
            // that note when the pedal goes up.
            parkedRelease_[static_cast<size_t>(voice)] = -1;
            *result_ = Result{note, due->velocity, due->time, voice};
            state_ = 0;
            return *result_;
        }

        if (heldCount[k] > 0)
            --heldCount[k];
        ++heldChanges_;
        keyVelocity[k] = 0;
        Record* held = nullptr;
        // Searching from the head releases the older note first when one key is held twice.
        for (Record* r = firstMemory_; r != nullptr; r = r->next)
            if (r->note == note) {
                held = r;
                break;
            }
        if (held == nullptr)
            continue;
        // This note has lost its voice, so there is no release to hand out: its record is cleared
        // and the loop looks for the next event.
        if (held->fourth < 0) {
            held->empty();
            Record* firstFree = nullptr;
            for (Record* r = firstMemory_; r != nullptr; r = r->next)
                if (r->fourth < 0 && r != held) {
                    firstFree = r;
                    break;
                }
            moveNoteBefore(held, firstFree);
            continue;
        }
        const int32_t v = std::clamp(held->fourth, 0, kMaxVoices - 1);
        *result_ = Result{note, 0, due->time, v};
        held->empty();
        moveNoteToHead(held);

        // The freed voice goes to the newest note held without one. With one voice, playing 60,
        // then 64, and releasing 64 turns this result into a note-on for 60 on the same slot.
        if (keepStolenNotes == 1) {
            Record* r = noteTail_;
            while (r != nullptr && r->fourth >= 0)
                r = r->prev;
            if (r != nullptr && r->note >= 0) {
                result_->note = r->note;
                result_->velocity = r->velocity;
                r->fourth = v;
            }
        }
        // A velocity still at 0 means no kept note took over, so the voice is free and gets the
        // next stamp. With the pedal down it is already open for reuse while its release waits.
        if (result_->velocity == 0) {
            ++releaseCounter_;
            voiceReleaseStamp_[static_cast<size_t>(v)] = releaseCounter_;
            voiceBusy_[static_cast<size_t>(v)] = 0;
            if (sustainMode == 1) {
                parkedRelease_[static_cast<size_t>(v)] = result_->note;
                continue;
            }
        }
        state_ = 0;
        return *result_;
    }
}
