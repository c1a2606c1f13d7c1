#pragma once
// The store of the message channel: a ring of fixed-size slots that holds text messages from the
// engine until the editor collects them, and the splitter of the message text
// "\@<addressees>\#<subject>\+<body>" that both sides use.
//
// Threads. One process-wide lock (channelLock) serves every ring. queueMessage waits for it and
// may be called from any thread but the audio thread; the lock is only ever held for a copy, so
// the wait is short. queueMessageFromAudioThread never waits: it tries the lock and, when another
// thread holds it, leaves the message in a small lock-free hand-over that the next holder of the
// lock moves into the ring. One thread per ring may call it (the engine's audio thread).
// pollMessages copies the waiting messages out under the lock and delivers them after releasing
// it, so a receiver may post new messages while it handles one. popMessage is for callers that
// hold channelLock themselves.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

inline constexpr int32_t kInterComNameSize = 32;
inline constexpr int32_t kInterComMaxAddressees = 8;
inline constexpr int32_t kInterComBodySize = 1024;

using AM_InterComName = std::array<char, kInterComNameSize>;

// Splits a message into the caller's buffers and returns the number of addressees kept. Text
// before the first marker belongs to the body; a comma separates addressees only in the addressee
// part; a backslash before any other character is copied with it. Names, subject and body are cut
// to their buffers, and addressees beyond the names' number are left out (logged once per call).
int32_t splitInterComMessage(const char* text, int32_t maxLength, std::span<AM_InterComName> names,
                             std::span<char> subject, std::span<char> body);

class AM_InterComRing {
public:
    static constexpr int32_t kDefaultSlotCount = 64;
    static constexpr int32_t kDefaultSlotSize = 512;
    static constexpr int32_t kHandOverSlots = 16;

    // The ring (slotCount x slotSize bytes) and the hand-over come from the tracked allocator.
    explicit AM_InterComRing(int32_t slotCount = kDefaultSlotCount, int32_t slotSize = kDefaultSlotSize);
    ~AM_InterComRing();
    AM_InterComRing(const AM_InterComRing&) = delete;
    AM_InterComRing& operator=(const AM_InterComRing&) = delete;

    static std::mutex& channelLock();

    // Stores "\@addressees\#subject\+body" (cut to the slot). With slotCount - 1 messages waiting
    // the oldest is dropped and "Too many messages queued" is logged.
    void queueMessage(const char* addressees, const char* subject, const char* body);
    // The same without ever waiting. False when the message had to be dropped because the
    // hand-over was full as well (counted and logged later, off the audio thread).
    bool queueMessageFromAudioThread(const char* addressees, const char* subject, const char* body);

    // The next waiting message, or null. The caller holds channelLock; the text stays valid until
    // the next message is taken.
    const char* popMessage();
    // Takes every waiting message under the lock and then calls deliver(const char* text) for
    // each, in order, without the lock. Returns the number delivered. GUI thread.
    template <typename Deliver>
    int32_t pollMessages(Deliver&& deliver) {
        std::vector<std::string> taken;
        {
            std::lock_guard<std::mutex> guard(channelLock());
            collectHandOverLocked();
            while (const char* text = popMessage())
                taken.emplace_back(text);
        }
        for (const std::string& text : taken)
            deliver(text.c_str());
        return static_cast<int32_t>(taken.size());
    }

    float queued() const { return std::atomic_ref<const float>(queued_).load(std::memory_order_relaxed); }
    // The meter's value slot ("MSGqd").
    float* queuedPointer() { return &queued_; }
    int32_t slotCount() const { return slotCount_; }
    int32_t slotSize() const { return slotSize_; }
    int32_t readPosition() const { return readPosition_; }
    int32_t writePosition() const { return writePosition_; }
    const char* slot(int32_t index) const { return ring_ + static_cast<ptrdiff_t>(index) * slotSize_; }

private:
    char* slotAt(int32_t index) { return ring_ + static_cast<ptrdiff_t>(index) * slotSize_; }
    size_t format(char* target, const char* addressees, const char* subject, const char* body) const;
    // Both need channelLock held.
    void storeLocked(const char* text);
    void collectHandOverLocked();
    void setQueued(float value) { std::atomic_ref<float>(queued_).store(value, std::memory_order_relaxed); }

    float queued_ = 0.0f;
    int32_t readPosition_ = 0;
    int32_t writePosition_ = 0;
    int32_t slotCount_ = 0;
    int32_t slotSize_ = 0;
    char* ring_ = nullptr;

    // Single producer (the audio thread), consumed by whoever holds channelLock.
    char* handOver_ = nullptr;
    std::atomic<uint32_t> handOverHead_{0};
    std::atomic<uint32_t> handOverTail_{0};
    std::atomic<int32_t> droppedFromAudio_{0};
};
