/*
 * Splits message texts into addressees, subject and body, and stores formatted messages in a ring
 * until they are taken out. Posting threads write into the ring under the channel lock; the audio
 * thread only tries that lock and otherwise leaves its text in the hand-over slots. Whoever next
 * posts or polls with the lock held moves those texts into the ring first. The read and write
 * positions name the slot last read and last written, so both move on before a slot is used.
 */
#include "engine/messages/AM_InterComRing.h"

#include <algorithm>
#include <cstring>

#include "foundation/AM_Format.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"

// "\@ViewMan,Pane\#S\+x,y" gives the names "ViewMan" and "Pane", the subject "S" and the body
// "x,y". An addressee marker with nothing after it still counts as one, empty, name.
int32_t splitInterComMessage(const char* text, int32_t maxLength, std::span<AM_InterComName> names,
                             std::span<char> subject, std::span<char> body) {
    for (AM_InterComName& name : names)
        name.fill(0);
    if (!subject.empty())
        subject[0] = 0;
    if (!body.empty())
        body[0] = 0;
    if (text == nullptr)
        return 0;

    // The current output; a null target swallows the text of an addressee that is left out.
    char* target = body.data();
    size_t capacity = body.size();
    size_t length = 0;
    int32_t count = 0;
    bool addresseePart = false;
    bool tooMany = false;
    const auto switchTo = [&](char* nextTarget, size_t nextCapacity) {
        target = nextTarget;
        capacity = nextCapacity;
        // Continues after the text already there, so a second subject or body marker appends to
        // that part instead of overwriting it.
        length = target != nullptr ? std::strlen(target) : 0;
    };
    const auto nextName = [&] {
        if (count < static_cast<int32_t>(names.size())) {
            AM_InterComName& name = names[static_cast<size_t>(count++)];
            switchTo(name.data(), name.size());
        } else {
            tooMany = true;
            switchTo(nullptr, 0);
        }
    };

    for (int32_t i = 0; i < maxLength && text[i] != 0; ++i) {
        const char c = text[i];
        // Reading the next character as 0 at the limit keeps the look-ahead inside maxLength.
        const char n = i + 1 < maxLength ? text[i + 1] : 0;
        if (c == '\\' && (n == '@' || n == '#' || n == '+')) {
            ++i;
            if (n == '@') {
                nextName();
                addresseePart = true;
            } else {
                switchTo(n == '#' ? subject.data() : body.data(), n == '#' ? subject.size() : body.size());
                addresseePart = false;
            }
            continue;
        }
        if (c == ',' && addresseePart) {
            nextName();
            continue;
        }
        // Leaves one byte for the NUL written after each character, so a part that is cut off is
        // still terminated.
        if (target != nullptr && length + 1 < capacity) {
            target[length++] = c;
            target[length] = 0;
        }
    }
    if (tooMany)
        AM_STD::log("splitInterComMessage: more than %d addressees, the others are left out", names.size());
    return count;
}

// ---- the ring ----

AM_InterComRing::AM_InterComRing(int32_t slotCount, int32_t slotSize)
    : slotCount_(std::max(slotCount, 2)), slotSize_(std::max(slotSize, 16)) {
    ring_ = static_cast<char*>(AM_ALLOC(static_cast<size_t>(slotCount_) * static_cast<size_t>(slotSize_)));
    std::memset(ring_, 0, static_cast<size_t>(slotCount_) * static_cast<size_t>(slotSize_));
    handOver_ = static_cast<char*>(AM_ALLOC(static_cast<size_t>(kHandOverSlots) * static_cast<size_t>(slotSize_)));
    std::memset(handOver_, 0, static_cast<size_t>(kHandOverSlots) * static_cast<size_t>(slotSize_));
}

AM_InterComRing::~AM_InterComRing() {
    AM_FREE(ring_);
    AM_FREE(handOver_);
}

std::mutex& AM_InterComRing::channelLock() {
    static std::mutex lock;
    return lock;
}

size_t AM_InterComRing::format(char* target, const char* addressees, const char* subject, const char* body) const {
    return AM_STD::sprintv(target, static_cast<size_t>(slotSize_), "\\@%s\\#%s\\+%s", addressees != nullptr ? addressees : "",
                           subject != nullptr ? subject : "", body != nullptr ? body : "");
}

// With 4 slots, 3 messages waiting, read position 0 and write position 3, the write wraps to 0 and
// the read position moves to 1. The message in slot 1 is lost, and the count stays at 3.
void AM_InterComRing::storeLocked(const char* text) {
    writePosition_ = (writePosition_ + 1) % slotCount_;
    // One slot stays out of use, so equal positions mean an empty ring and never a full one.
    const bool full = queued() >= static_cast<float>(slotCount_ - 1);
    if (full)
        readPosition_ = (readPosition_ + 1) % slotCount_;
    char* slot = slotAt(writePosition_);
    const size_t length = strnlen(text, static_cast<size_t>(slotSize_ - 1));
    std::memcpy(slot, text, length);
    slot[length] = 0;
    if (!full)
        setQueued(queued() + 1.0f);
    else
        AM_STD::logString("Too many messages queued");
}

void AM_InterComRing::collectHandOverLocked() {
    // Acquire pairs with the producer's release of the tail, so the texts up to it are complete
    // when copied.
    const uint32_t tail = handOverTail_.load(std::memory_order_acquire);
    uint32_t head = handOverHead_.load(std::memory_order_relaxed);
    for (; head != tail; ++head)
        storeLocked(handOver_ + static_cast<ptrdiff_t>(head % kHandOverSlots) * slotSize_);
    // Released only after the copies, because the producer may refill these slots as soon as it
    // sees the new head.
    handOverHead_.store(head, std::memory_order_release);
    if (const int32_t dropped = droppedFromAudio_.exchange(0); dropped > 0)
        AM_STD::log("AM_InterComObject: %d messages from the audio thread were dropped", dropped);
}

void AM_InterComRing::queueMessage(const char* addressees, const char* subject, const char* body) {
    // Formatted before the lock is taken, so that the lock covers a copy only; the usual slot
    // size needs no allocation.
    char local[kDefaultSlotSize];
    std::vector<char> large;
    char* text = local;
    if (slotSize_ > kDefaultSlotSize) {
        large.resize(static_cast<size_t>(slotSize_));
        text = large.data();
    }
    format(text, addressees, subject, body);
    std::lock_guard<std::mutex> guard(channelLock());
    // Moving the hand-over first keeps messages the audio thread left earlier ahead of this one.
    collectHandOverLocked();
    storeLocked(text);
}

bool AM_InterComRing::queueMessageFromAudioThread(const char* addressees, const char* subject, const char* body) {
    std::unique_lock<std::mutex> guard(channelLock(), std::try_to_lock);
    if (guard.owns_lock()) {
        // Earlier hand-overs go first, so the editor sees the audio thread's messages in order.
        // With the hand-over empty, its next slot is a scratch buffer that only this thread writes.
        collectHandOverLocked();
        char* scratch = handOver_ + static_cast<ptrdiff_t>(handOverTail_.load(std::memory_order_relaxed) %
                                                           kHandOverSlots) * slotSize_;
        format(scratch, addressees, subject, body);
        storeLocked(scratch);
        return true;
    }
    const uint32_t tail = handOverTail_.load(std::memory_order_relaxed);
    // Head and tail run on without being reset. Their unsigned difference is the fill level even
    // after a wrap, and 16 slots divide the 32-bit range evenly, so the slot order survives it
    // too.
    if (tail - handOverHead_.load(std::memory_order_acquire) >= static_cast<uint32_t>(kHandOverSlots)) {
        droppedFromAudio_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    format(handOver_ + static_cast<ptrdiff_t>(tail % kHandOverSlots) * slotSize_, addressees, subject, body);
    // Publishing the tail comes last, otherwise a consumer could copy a half-written text.
    handOverTail_.store(tail + 1, std::memory_order_release);
    return true;
}

const char* AM_InterComRing::popMessage() {
    // The count is a float because the meter reads it directly; half a message is the threshold
    // between none and one.
    if (!(queued() > 0.5f))
        return nullptr;
    readPosition_ = (readPosition_ + 1) % slotCount_;
    setQueued(std::max(0.0f, queued() - 1.0f));
    return slotAt(readPosition_);
}
