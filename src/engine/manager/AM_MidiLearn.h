#pragma once
// MIDI learn and controller assignment as the audio manager keeps them: the list of parameters
// waiting for a controller, what the last learn left behind for the 14-bit partner, the request
// that the assignment file be written, and the value laws by which a controller message moves a
// parameter through one assignment.
//
// Threads: the editor (through the parameter manager's learn command) sets and extends the
// target list while the thread that delivers MIDI consumes it; both sides use atomics only. The
// rest of the learn state belongs to the thread that delivers MIDI (the audio thread for most
// adapters), which never waits, allocates or writes files here: it raises the write request and
// the main thread (takeDeferredNotifications, a main-thread timer tick, teardown) writes the file.
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/params/AM_MidiAssignMap.h"

// Assignment modes as the assignment file numbers them.
namespace AM_MidiAssignMode {
inline constexpr int32_t kNone = 0, kNormal = 1, kInteger = 2, kFine = 3, kOctaves = 4, kSemitone = 5,
                         kSelected = 6, kFineSelected = 7, kPage = 8, kPageUpDown = 9, kPageLeftRight = 10,
                         kPageLeft = 11, kPageRight = 12, kPageUp = 13, kPageDown = 14;
}  // namespace AM_MidiAssignMode

// Controller kinds of an assignment.
namespace AM_MidiAssignType {
inline constexpr int32_t kEncoder127 = 0, kEncoder64 = 1, kContinuous7bit = 2, kContinuous14bit = 3;
}  // namespace AM_MidiAssignType

// Up to 8 parameter indices waiting for the next controller message.
class AM_MidiLearnTargets {
public:
    static constexpr int32_t kMaxTargets = 8;

    // The list becomes this one parameter; a negative index empties it. True when one was set.
    bool set(int32_t parameter);
    // Appends when the index is not negative and fewer than 8 are listed.
    bool add(int32_t parameter);
    void clear() { count_.store(0, std::memory_order_release); }
    int32_t count() const { return count_.load(std::memory_order_acquire); }
    // The MIDI side: empties the list and copies what it held (slots already consumed read -1).
    int32_t take(std::array<int32_t, kMaxTargets>& out);

private:
    std::array<std::atomic<int32_t>, kMaxTargets> targets_{};
    std::atomic<int32_t> count_{0};
};

struct AM_MidiLearnState {
    AM_MidiLearnTargets midiLearnTargets;
    int32_t lastMidiParameter = 0;   // 0: none
    float lastLearnTime = -1.0f;     // seconds of rendered audio; -1: no 14-bit partner awaited
    AM_MidiAssign lastLearned{};
    // Set by learning, 14-bit tagging and removals; taken by whoever writes the file.
    std::atomic<bool> writeRequested{false};
    // One log line per cause, not one per controller message.
    std::atomic<bool> missingHookLogged{false};
    bool overflowLogged = false;
    int32_t lastPageNote = -1;  // the (assignment page, current page) pair last logged
};

namespace AM_MidiLearn {

// Whether two assignments are the same learned assignment: equal in channel, controller,
// parameter, mode, page, type and pageOnly, neither read from the file.
bool sameLearned(const AM_MidiAssign& a, const AM_MidiAssign& b);

// The 14-bit partner of a controller (0-31 <-> 32-63), or -1 when it has none.
int32_t partnerOf(int32_t controller);

// Steps 1 to 5 of the value law of one assignment (modes 1 to 5, after the selected modes and
// the low half of a 14-bit pair have been mapped onto them): the new value from the current
// one, limited to the range (NaN gives the minimum). `accumulator` is the assignment's encoder
// remainder and keeps what the message did not turn into whole steps. Other modes return cur.
float moveValue(int32_t mode, int32_t type, int32_t value, float cur, float minimum, float maximum,
                int32_t& accumulator);

// A modulation-source selector's value for v: the k-th of the n allowed source indices, k
// spread over 0..maximum; v itself when n is 0.
float pickSource(const int32_t* allowedSources, int32_t n, float v, float maximum);

}  // namespace AM_MidiLearn
