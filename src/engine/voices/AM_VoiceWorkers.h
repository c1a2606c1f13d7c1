#pragma once
// The voice circuit's worker threads: a small pool (one fewer than the processor's cores, at
// most kMaxWorkers), started when multi-core rendering is first used and stopped when it is
// switched off.
//
// The hand-off. The audio thread posts jobs (their inputs stored, the slot marked) and
// publishes them with one store of the posted word: the block's epoch and its posted slots,
// which the idle workers watch. The slots are cut into workers + 1 shares of neighbouring
// slots (the audio thread's share is the last), and each share has its own mailbox on its
// own cache line: a word of the slots of the share taken in the current epoch, and a word of
// the slots its owner rendered. A participant takes a slot by setting its bit in the share's
// word. Each takes its own share; a worker also takes the shares of workers that sleep, and
// the audio thread, once its own share is rendered, takes what is left of a sleeper's share
// at once and of any other share once the workers have had a short while to take theirs. So
// in a steady stream of blocks every take and every done mark is a write to a line the writer
// already holds, and only the posted word and the done words travel between cores once per
// block; a worker that is late to wake or has lost its core costs the block at most that
// short while. Words carry their epoch, so nothing is cleared between blocks and a worker
// that looks at an old block's word takes nothing from the new one.
//
// Idle workers spin for a while after their last job (longer than the gap between the
// sub-blocks of one host block) and then sleep (futex). Waking a thread costs the waker tens
// of microseconds on a busy machine, and a sleeping core is slow to start, so where host
// blocks come at a steady rate the workers sleep only until shortly before the next block is
// due (the audio thread notes when each host block begins) and spin through its due time.
// Where they come at no steady rate, one worker, the watcher, spins on for about two
// milliseconds (longer than a 64-frame block period) and wakes the others when jobs come. The
// audio thread wakes one sleeper only when every worker sleeps (the first block after a
// pause), and a worker that takes a slot while others sleep wakes the next. Which workers
// sleep is one word that changes only when a worker falls asleep or wakes. No one ever waits
// on a lock held for a render.
//
// Threads: construction, start, stop and destruction on a control thread (the engine timer or
// the thread that owns the engine), never the audio thread; acquire, release, post, publish,
// waitAll, waitSlot, state and the idle setters on the audio thread; jobs run on the workers
// and on the audio thread inside waitAll and waitSlot, with denormals flushed. The workers ask
// for real-time scheduling where the system allows it.
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

class AM_VoiceWorkers {
public:
    static constexpr int32_t kSlots = 16;
    static constexpr int32_t kMaxWorkers = 8;
    static constexpr int32_t kIdle = 1;
    static constexpr int32_t kPosted = 2;
    static constexpr int32_t kRendering = 3;
    static constexpr int32_t kDone = 4;

    using Job = void (*)(void* context, int32_t slot);

    // One fewer than the processor's cores, from 1 to kMaxWorkers.
    static int32_t defaultWorkerCount();

    // Starts no thread. workers is clamped to 1 ... kMaxWorkers.
    AM_VoiceWorkers(Job job, void* context, int32_t workers = defaultWorkerCount());
    ~AM_VoiceWorkers();
    AM_VoiceWorkers(const AM_VoiceWorkers&) = delete;
    AM_VoiceWorkers& operator=(const AM_VoiceWorkers&) = delete;

    // Control thread. start: the workers run once it returns true (true also when they already
    // ran). stop: joins them; false while the audio thread holds them (try again later).
    bool start();
    bool stop();
    bool running() const;
    int32_t workerCount() const { return workerCount_; }

    // Audio thread: true when the workers run; they keep running until release.
    bool acquire();
    void release();

    // fill() stores the job's inputs and the slot counts as posted; the workers see it at the
    // next publish. An idle slot only. A slot is handed out once per block (from setAllIdle
    // on): posted again in the same block, it waits for its first job and renders the second
    // on the calling thread at once.
    template <typename Fill>
    void post(int32_t slot, Fill&& fill) {
        slot &= kSlots - 1;
        const int32_t bit = 1 << slot;
        if (((published_ | unpublished_) & bit) != 0) {
            waitSlot(slot);
            fill();
            active_ |= bit;
            renderHere(slot);
            return;
        }
        fill();
        active_ |= bit;
        unpublished_ |= bit;
    }
    // Hands the slots posted since the last publish to the workers at once.
    void publish();
    // Publishes, renders the slots still posted on the calling thread and returns once no slot
    // is posted or rendering.
    void waitAll();
    // The same for one slot.
    void waitSlot(int32_t slot);
    int32_t state(int32_t slot) const;
    // Only when the slot is neither posted nor rendering. A slot set idle is posted again only
    // after setAllIdle, which begins the next block.
    void setIdle(int32_t slot);
    void setAllIdle();
    // Workers started and not yet finished.
    int32_t liveWorkers() const { return live_.load(); }

private:
    enum : int32_t { kStopped = 0, kReady = 1, kInUse = 2, kChanging = 3 };
    static constexpr int32_t kMaxShares = kMaxWorkers + 1;
    // A word of the hand-off: epoch << kEpochShift, then the stop bit, then one bit per slot.
    static constexpr int32_t kEpochShift = 17;
    static constexpr uint64_t kStopBit = uint64_t{1} << kSlots;

    // One share's mailbox: the slots of the share taken in the word's epoch, and the slots its
    // owner rendered in the word's epoch (workers only; the audio thread keeps its own in
    // ownDone_). Each on a line of its own: the audio thread polls the done words while the
    // owners go on taking.
    struct alignas(64) Box {
        std::atomic<uint64_t> taken{0};
        alignas(64) std::atomic<uint64_t> done{0};
    };

    // Neighbouring slots share a share: neighbouring voices' states may share cache lines.
    int32_t shareOf(int32_t slot) const { return slot * shares_ / kSlots; }
    // Takes one of `posted` (of the epoch) from share `share`: the slot, or -1 when every one
    // is taken, or -2 when the share is already in a later epoch (the caller looked at an old
    // posted word).
    int32_t takeFromShare(int32_t share, uint64_t epoch, int32_t posted, bool lastFirst);
    // A worker's next slot: its own share first, then the shares of sleeping workers.
    int32_t takeAny(int32_t worker, uint64_t epoch, int32_t posted);
    // The audio thread's next slot of its own share, or of the workers' shares (the last slots
    // first): those of sleepers always, the others only when `all`.
    int32_t takeForWaiter(bool all);
    // Renders a slot a worker took and marks it done in the worker's box.
    void renderOnWorker(int32_t worker, int32_t slot, uint64_t epoch);
    // Renders a slot the audio thread took.
    void renderOnWaiter(int32_t slot);
    // The same with denormals flushed, outside a wait.
    void renderHere(int32_t slot);
    // The slots rendered in the current epoch (audio thread).
    int32_t doneSlots() const;
    // Until every slot in `slots` is done, taking what is left of the posted ones from the
    // moment `stealFrom` on (steady-clock nanoseconds; never when negative).
    void awaitDone(int32_t slots, int64_t stealFrom);
    // Wakes one or every sleeping worker (after wakeSent_ was set).
    void wake(bool all);
    void run(int32_t worker);
    void joinAll();

    Job job_;
    void* context_;
    int32_t workerCount_;
    int32_t shares_;
    std::array<int32_t, kMaxShares> shareMask_{};
    std::atomic<int32_t> use_{kStopped};
    std::atomic<int32_t> live_{0};
    // The current epoch and its published slots, and kStopBit; written by the audio thread
    // only (and by stop), watched by the idle workers.
    alignas(64) std::atomic<uint64_t> posted_{0};
    // Beside it (written with it): when the next host block is due where blocks come at a steady
    // rate, else 0 (steady-clock nanoseconds).
    std::atomic<int64_t> expectedAt_{0};
    // Changes with every publish: the word sleeping workers wait on.
    alignas(64) std::atomic<int32_t> signal_{0};
    // Changes when a worker finishes a slot while the audio thread sleeps on it.
    alignas(64) std::atomic<int32_t> doneSignal_{0};
    std::atomic<int32_t> waiterSleeps_{0};
    // The workers that sleep, one bit each: set before a worker sleeps, cleared when it wakes,
    // so that a busy or spinning worker never writes it.
    alignas(64) std::atomic<int32_t> asleep_{0};
    std::atomic<int32_t> wakeSent_{0};
    int32_t allWorkers_ = 0;
    Box boxes_[kMaxShares];
    // The audio thread's own: the epoch, slots posted since the epoch began, those published,
    // those not yet published, those it rendered itself and those it knows to be taken, and
    // when it last published, when its last wait ended, when the current host block began and
    // how long after the one before (steady-clock nanoseconds).
    alignas(64) uint64_t epoch_ = 1;
    int64_t publishedAt_ = 0;
    int64_t quietSince_ = 0;
    int64_t blockAt_ = 0;
    int64_t blockPeriod_ = 0;
    int32_t active_ = 0;
    int32_t published_ = 0;
    int32_t unpublished_ = 0;
    int32_t ownDone_ = 0;
    int32_t knownTaken_ = 0;
    std::thread threads_[kMaxWorkers];
};
