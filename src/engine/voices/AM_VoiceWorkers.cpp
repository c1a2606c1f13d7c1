#include "engine/voices/AM_VoiceWorkers.h"

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "foundation/AM_Log.h"
#include "platform/AM_Thread.h"

namespace {

// About 20 to 120 microseconds of spinning, for the audio thread's wait before it sleeps.
constexpr int32_t kSpins = 4096;
// A gap this long between the end of one wait and the next publish begins a new host block:
// the sub-blocks of one block follow closer. Idle workers spin as long after their last job.
constexpr int64_t kPauseNs = 200000;
// Blocks further apart than this do not count as coming at a steady rate.
constexpr int64_t kLongestPeriodNs = 200000000;
// With blocks at a steady rate, idle workers wake this long before the next is due (a timed
// sleep ends some tens of microseconds late) and spin until this long after.
constexpr int64_t kLeadNs = 150000;
constexpr int64_t kLateNs = 300000;
// How long the watcher keeps watching where blocks come at no steady rate: longer than the
// period of a 64-frame block at 44.1 kHz.
constexpr int64_t kWatchNs = 2000000;
constexpr int32_t kSlotBits = (1 << AM_VoiceWorkers::kSlots) - 1;
// How long after a publish the audio thread leaves the slots of awake workers to them: a
// spinning worker sees the posted word within a fraction of this.
constexpr int64_t kTakeOverNs = 1500;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Denormals flushed for the audio thread's renders inside one wait, without writing the
// control word when the thread already runs with them flushed (the usual case).
class FlushIfNeeded {
public:
    FlushIfNeeded() {
        constexpr uint32_t kFlushBits = 0x8040;  // flush-to-zero, denormals-are-zero
        const uint32_t mode = _mm_getcsr();
        if ((mode & kFlushBits) != kFlushBits) {
            previous_ = mode;
            _mm_setcsr(mode | kFlushBits);
            restore_ = true;
        }
    }
    ~FlushIfNeeded() {
        if (restore_)
            _mm_setcsr(previous_);
    }
    FlushIfNeeded(const FlushIfNeeded&) = delete;
    FlushIfNeeded& operator=(const FlushIfNeeded&) = delete;

private:
    uint32_t previous_ = 0;
    bool restore_ = false;
};

}  // namespace

int32_t AM_VoiceWorkers::defaultWorkerCount() {
    const auto cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, kMaxWorkers);
}

AM_VoiceWorkers::AM_VoiceWorkers(Job job, void* context, int32_t workers)
    : job_(job), context_(context), workerCount_(std::clamp(workers, 1, kMaxWorkers)), shares_(workerCount_ + 1) {
    for (int32_t slot = 0; slot < kSlots; ++slot)
        shareMask_[static_cast<size_t>(shareOf(slot))] |= 1 << slot;
    allWorkers_ = (1 << workerCount_) - 1;
}

AM_VoiceWorkers::~AM_VoiceWorkers() {
    // The audio thread renders no more once the engine goes away.
    int32_t expected = kInUse;
    use_.compare_exchange_strong(expected, kReady);
    stop();
}

bool AM_VoiceWorkers::running() const {
    const int32_t u = use_.load(std::memory_order_acquire);
    return u == kReady || u == kInUse;
}

bool AM_VoiceWorkers::start() {
    int32_t expected = kStopped;
    if (!use_.compare_exchange_strong(expected, kChanging))
        return expected == kReady || expected == kInUse;
    int32_t started = 0;
    try {
        for (; started < workerCount_; ++started) {
            live_.fetch_add(1);
            threads_[started] = std::thread([this, started] { run(started); });
        }
    } catch (const std::system_error& e) {
        live_.fetch_sub(1);
        AM_STD::log("ERROR: AM_VoiceWorkers::start could not start voice worker %d: %s, voices render inline",
                    started, e.what());
        joinAll();
        use_.store(kStopped, std::memory_order_release);
        return false;
    }
    use_.store(kReady, std::memory_order_release);
    return true;
}

bool AM_VoiceWorkers::stop() {
    int32_t expected = kReady;
    if (!use_.compare_exchange_strong(expected, kChanging))
        return expected == kStopped;
    joinAll();
    use_.store(kStopped, std::memory_order_release);
    return true;
}

void AM_VoiceWorkers::joinAll() {
    posted_.fetch_or(kStopBit);
    signal_.fetch_add(1);
    AM_Platform::wakeAll(signal_);
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
    posted_.store(0);
    for (Box& box : boxes_) {
        box.taken.store(0);
        box.done.store(0);
    }
    ++epoch_;
    active_ = published_ = unpublished_ = ownDone_ = knownTaken_ = 0;
}

bool AM_VoiceWorkers::acquire() {
    int32_t expected = kReady;
    return use_.compare_exchange_strong(expected, kInUse, std::memory_order_acquire);
}

void AM_VoiceWorkers::release() { use_.store(kReady, std::memory_order_release); }

void AM_VoiceWorkers::publish() {
    if (unpublished_ == 0)
        return;
    published_ |= unpublished_;
    unpublished_ = 0;
    const int64_t now = nowNs();
    if (now - quietSince_ > kPauseNs) {
        // A new host block: when it follows the last one after about the same time as that one
        // followed its own, the next is expected after that time again.
        const int64_t period = now - blockAt_;
        const int64_t change = period > blockPeriod_ ? period - blockPeriod_ : blockPeriod_ - period;
        const bool steady = period < kLongestPeriodNs && 8 * change < period;
        expectedAt_.store(steady ? now + period : 0, std::memory_order_relaxed);
        blockPeriod_ = period;
        blockAt_ = now;
    }
    publishedAt_ = now;
    posted_.store((epoch_ << kEpochShift) | static_cast<uint64_t>(published_), std::memory_order_release);
    // A worker marks itself asleep before it looks at the posted word a last time and sleeps,
    // so a publish that sees an awake worker has one that will look at the word.
    signal_.fetch_add(1);
    if (asleep_.load() == allWorkers_ && wakeSent_.exchange(1) == 0)
        AM_Platform::wakeOne(signal_);
}

int32_t AM_VoiceWorkers::takeFromShare(int32_t share, uint64_t epoch, int32_t posted, bool lastFirst) {
    const int32_t offered = posted & shareMask_[static_cast<size_t>(share)];
    if (offered == 0)
        return -1;
    std::atomic<uint64_t>& word = boxes_[static_cast<size_t>(share)].taken;
    uint64_t seen = word.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t wordEpoch = seen >> kEpochShift;
        if (wordEpoch > epoch)
            return -2;
        const int32_t taken = wordEpoch == epoch ? static_cast<int32_t>(seen & kSlotBits) : 0;
        const auto open = static_cast<uint32_t>(offered & ~taken);
        if (open == 0)
            return -1;
        const int32_t slot = lastFirst ? 31 - __builtin_clz(open) : __builtin_ctz(open);
        const uint64_t next = (epoch << kEpochShift) | static_cast<uint64_t>(taken | (1 << slot));
        if (word.compare_exchange_weak(seen, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return slot;
    }
}

int32_t AM_VoiceWorkers::takeAny(int32_t worker, uint64_t epoch, int32_t posted) {
    const int32_t slot = takeFromShare(worker, epoch, posted, false);
    if (slot != -1)
        return slot;
    for (auto sleepers = static_cast<uint32_t>(asleep_.load(std::memory_order_relaxed) & ~(1 << worker));
         sleepers != 0; sleepers &= sleepers - 1) {
        const int32_t took = takeFromShare(__builtin_ctz(sleepers), epoch, posted, false);
        if (took != -1)
            return took;
    }
    return -1;
}

int32_t AM_VoiceWorkers::takeForWaiter(bool all) {
    const int32_t own = shares_ - 1;
    int32_t allowed = kSlotBits;
    if (!all) {
        allowed = shareMask_[static_cast<size_t>(own)];
        for (auto sleepers = static_cast<uint32_t>(asleep_.load(std::memory_order_relaxed)); sleepers != 0;
             sleepers &= sleepers - 1)
            allowed |= shareMask_[static_cast<size_t>(__builtin_ctz(sleepers))];
    } else {
        // What the workers have taken, read from every share with open slots before any take:
        // the reads travel side by side, the takes one after the other.
        for (int32_t share = 0; share < own; ++share) {
            if ((published_ & ~knownTaken_ & shareMask_[static_cast<size_t>(share)]) == 0)
                continue;
            const uint64_t word = boxes_[static_cast<size_t>(share)].taken.load(std::memory_order_acquire);
            if ((word >> kEpochShift) == epoch_)
                knownTaken_ |= static_cast<int32_t>(word & kSlotBits);
        }
    }
    for (;;) {
        const int32_t open = published_ & ~knownTaken_ & allowed;
        if (open == 0)
            return -1;
        // Its own share first, then the last open slot of the others: the workers take theirs
        // from the front.
        const int32_t mine = open & shareMask_[static_cast<size_t>(own)];
        const int32_t slot = mine != 0 ? __builtin_ctz(static_cast<uint32_t>(mine))
                                       : 31 - __builtin_clz(static_cast<uint32_t>(open));
        const int32_t took = takeFromShare(shareOf(slot), epoch_, 1 << slot, false);
        knownTaken_ |= 1 << slot;
        if (took == slot)
            return slot;
    }
}

void AM_VoiceWorkers::renderOnWorker(int32_t worker, int32_t slot, uint64_t epoch) {
    job_(context_, slot);
    std::atomic<uint64_t>& word = boxes_[static_cast<size_t>(worker)].done;
    const uint64_t before = word.load(std::memory_order_relaxed);
    const int32_t done = (before >> kEpochShift) == epoch ? static_cast<int32_t>(before & kSlotBits) : 0;
    // Sequentially consistent with the waiter's flag-then-check, so that either the waiter
    // sees the bit or this side sees the waiter.
    word.store((epoch << kEpochShift) | static_cast<uint64_t>(done | (1 << slot)));
    if (waiterSleeps_.load() != 0) {
        doneSignal_.fetch_add(1);
        AM_Platform::wakeAll(doneSignal_);
    }
}

void AM_VoiceWorkers::renderOnWaiter(int32_t slot) {
    job_(context_, slot);
    ownDone_ |= 1 << slot;
}

void AM_VoiceWorkers::renderHere(int32_t slot) {
    FlushIfNeeded flush;
    renderOnWaiter(slot);
}

int32_t AM_VoiceWorkers::doneSlots() const {
    int32_t done = ownDone_;
    for (int32_t w = 0; w < workerCount_; ++w) {
        const uint64_t word = boxes_[static_cast<size_t>(w)].done.load();
        if ((word >> kEpochShift) == epoch_)
            done |= static_cast<int32_t>(word & kSlotBits);
    }
    return done;
}

void AM_VoiceWorkers::wake(bool all) {
    // The word changes first: a worker between reading it and sleeping does not sleep, so the
    // wake is never lost (it would leave wakeSent_ set and every sleeper asleep for good).
    signal_.fetch_add(1);
    if (all)
        AM_Platform::wakeAll(signal_);
    else
        AM_Platform::wakeOne(signal_);
}

void AM_VoiceWorkers::run(int32_t worker) {
    char name[32];
    std::snprintf(name, sizeof(name), "vexa voice %d", static_cast<int>(worker));
    AM_Platform::setCurrentThreadName(name);
    AM_Platform::requestRealTimeScheduling();
    AM_STD::RealTimeThread rendering;
    // A worker renders nothing but voices: denormals stay flushed for its whole life.
    AM_Platform::ScopedFlushDenormals flush;
    const int32_t bit = 1 << worker;
    // The posted word this worker last took all it could from.
    uint64_t seen = 0;
    // Whether the watcher has watched since this worker last found jobs, and when it last did.
    bool watched = false;
    int64_t idleSince = 0;
    for (;;) {
        uint64_t word = posted_.load(std::memory_order_acquire);
        if ((word & kStopBit) != 0)
            break;
        if (word != seen) {
            const uint64_t epoch = word >> kEpochShift;
            const auto posted = static_cast<int32_t>(word & kSlotBits);
            for (;;) {
                const int32_t slot = takeAny(worker, epoch, posted);
                if (slot < 0)
                    break;
                // More posted than this worker takes while others sleep: the next sleeper helps.
                if ((posted & ~(1 << slot)) != 0 && asleep_.load(std::memory_order_relaxed) != 0 &&
                    wakeSent_.exchange(1) == 0)
                    wake(false);
                renderOnWorker(worker, slot, epoch);
            }
            seen = word;
            watched = false;
            idleSince = nowNs();
            continue;
        }
        // Idle: spin until jobs come or for a pause (the sub-blocks of one host block follow
        // each other closer than that). Where blocks come at a steady rate, sleep until shortly
        // before the next is due and spin through its due time, so that the block finds every
        // worker awake and no one pays for a wake; where they do not, the watcher spins on for
        // a while and wakes the others when jobs come.
        const int64_t expected = expectedAt_.load(std::memory_order_relaxed);
        const int64_t now = nowNs();
        int64_t spinUntil = idleSince + kPauseNs;
        if (expected != 0 && now >= expected - kLeadNs && now < expected + kLateNs)
            spinUntil = std::max(spinUntil, expected + kLateNs);
        if (worker == 0 && expected == 0 && !watched) {
            watched = true;
            spinUntil = std::max(spinUntil, now + kWatchNs);
        }
        if (now < spinUntil) {
            for (int32_t i = 1;; ++i) {
                _mm_pause();
                word = posted_.load(std::memory_order_acquire);
                if (word != seen) {
                    if (worker == 0 && (word & kStopBit) == 0 && asleep_.load() != 0 && wakeSent_.exchange(1) == 0)
                        wake(true);
                    break;
                }
                if ((i & 63) == 0 && nowNs() >= spinUntil)
                    break;
            }
            continue;
        }
        asleep_.fetch_or(bit);
        const int32_t signal = signal_.load();
        if (posted_.load() == seen) {
            if (expected != 0 && now < expected - kLeadNs)
                AM_Platform::waitWhileEqualUntil(signal_, signal, expected - kLeadNs);
            else
                AM_Platform::waitWhileEqual(signal_, signal);
        }
        asleep_.fetch_and(~bit);
        wakeSent_.store(0);
    }
    live_.fetch_sub(1);
}

void AM_VoiceWorkers::awaitDone(int32_t slots, int64_t stealFrom) {
    bool stealing = false;
    for (int32_t i = 0; i < kSpins; ++i) {
        if ((doneSlots() & slots) == slots)
            return;
        const bool open = stealFrom >= 0 && (published_ & ~knownTaken_) != 0;
        if (open && (stealing || ((i & 7) == 0 && nowNs() >= stealFrom))) {
            stealing = true;
            for (int32_t slot = takeForWaiter(true); slot >= 0; slot = takeForWaiter(true))
                renderOnWaiter(slot);
            continue;
        }
        _mm_pause();
    }
    // Never asleep on a slot no one has taken.
    if (stealFrom >= 0)
        for (int32_t slot = takeForWaiter(true); slot >= 0; slot = takeForWaiter(true))
            renderOnWaiter(slot);
    for (;;) {
        waiterSleeps_.store(1);
        const int32_t signal = doneSignal_.load();
        if ((doneSlots() & slots) == slots)
            break;
        AM_Platform::waitWhileEqual(doneSignal_, signal);
    }
    waiterSleeps_.store(0);
}

void AM_VoiceWorkers::waitAll() {
    publish();
    const int64_t stealFrom = publishedAt_ + kTakeOverNs;
    FlushIfNeeded flush;
    // Its own share and what sleepers have left, one at a time: the workers keep taking slots
    // while this thread renders. The rest after a short while.
    for (int32_t slot = takeForWaiter(false); slot >= 0; slot = takeForWaiter(false))
        renderOnWaiter(slot);
    awaitDone(active_, stealFrom);
    quietSince_ = nowNs();
}

void AM_VoiceWorkers::waitSlot(int32_t slot) {
    slot &= kSlots - 1;
    const int32_t bit = 1 << slot;
    if ((active_ & bit) == 0 || (ownDone_ & bit) != 0)
        return;
    publish();
    if ((knownTaken_ & bit) == 0 && takeFromShare(shareOf(slot), epoch_, bit, false) == slot) {
        knownTaken_ |= bit;
        renderHere(slot);
        return;
    }
    knownTaken_ |= bit;
    awaitDone(bit, -1);
}

int32_t AM_VoiceWorkers::state(int32_t slot) const {
    slot &= kSlots - 1;
    const int32_t bit = 1 << slot;
    if ((active_ & bit) == 0)
        return kIdle;
    if ((doneSlots() & bit) != 0)
        return kDone;
    if ((unpublished_ & bit) != 0)
        return kPosted;
    const uint64_t word = boxes_[static_cast<size_t>(shareOf(slot))].taken.load(std::memory_order_acquire);
    const bool taken = (word >> kEpochShift) == epoch_ && (word & static_cast<uint64_t>(bit)) != 0;
    return taken ? kRendering : kPosted;
}

void AM_VoiceWorkers::setIdle(int32_t slot) { active_ &= ~(1 << (slot & (kSlots - 1))); }

void AM_VoiceWorkers::setAllIdle() {
    ++epoch_;
    active_ = published_ = unpublished_ = ownDone_ = knownTaken_ = 0;
}
