#include "foundation/AM_Log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/AM_FormatEngine.h"
#include "foundation/AM_LogLimiter.h"
#include "platform/AM_DebugOutput.h"
#include "platform/AM_KnownFolders.h"

namespace AM_STD {

namespace {

constexpr int kMessageLimit = 100000;  // messages 0 .. 100000 are written
constexpr size_t kLineBuffer = 512;
constexpr size_t kPieceLength = 250;  // a piece is written once it holds more than this

// The log state lives from load to process end and is never destroyed, so that messages from
// other objects' destructors still find it.
//
// Messages are put together under `lock`, which is never held over file I/O: the text meant for
// the file collects in `pending`, and whoever holds `fileLock` writes it out. A thread that logs
// writes its own text at once when the file is free (so that its lines are in the file when the
// call returns); when another thread is writing, it wakes the writer thread, which writes the
// text once the file is free. A thread marked with a LogHandOff guard always wakes the writer
// thread. Lock order: fileLock before lock.
struct LogState {
    std::atomic<int> counter{0};
    bool firstUse = true;
    bool draining = false;
    int32_t drained = 0;
    std::FILE* file = nullptr;  // opened and closed with both locks held
    // Recursive: the float check inside %f logs its own message while the outer one is written.
    std::recursive_mutex lock;
    AM_LogTap tap = nullptr;
    void* tapContext = nullptr;
    std::string pending;  // under lock
    std::atomic<size_t> pendingBytes{0};
    std::mutex fileLock;

    // The writer thread, started with the first hand-off and stopped when the library unloads.
    std::mutex writerLock;
    std::condition_variable writerWake;
    std::thread writer;
    bool writerCalled = false, writerStop = false, writerStopped = false;  // under writerLock
};

LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

// The platform layer's lines join the log.
void platformLine(const char* line) { logString(std::string(line) + "\n"); }
[[maybe_unused]] const bool g_platformSinkInstalled = (AM_Platform::setLogSink(&platformLine), true);

// ---- the real-time ring ----

// Whether the calling thread hands its file writes to the writer thread (LogHandOff guards).
thread_local int32_t handOffDepth = 0;
// The log locks the calling thread holds: it writes the file only once it holds none.
thread_local int32_t logLockDepth = 0;
std::atomic<int32_t> realTimeLocks{0};

// A bounded multi-producer, multi-consumer queue of fixed-size records (one sequence word per
// cell, after Vyukov). Each cell's sequence is stored as its distance from the cell's index, so
// that the all-zero ring of static storage is the empty ring and needs no constructor.
class RealTimeRing {
public:
    struct Record {
        uint16_t length = 0;
        char text[kRealTimeLineLength] = {};
    };

    bool push(const char* text, size_t length) {
        uint32_t position = enqueue_.load(std::memory_order_relaxed);
        Cell* cell = nullptr;
        for (;;) {
            cell = &cells_[position & kMask];
            const auto diff = static_cast<int32_t>(sequence(*cell, position) - position);
            if (diff == 0) {
                if (enqueue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (diff < 0) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                position = enqueue_.load(std::memory_order_relaxed);
            }
        }
        cell->record.length = static_cast<uint16_t>(std::min(length, kRealTimeLineLength));
        std::memcpy(cell->record.text, text, cell->record.length);
        setSequence(*cell, position, position + 1);
        return true;
    }

    bool pop(Record& out) {
        uint32_t position = dequeue_.load(std::memory_order_relaxed);
        Cell* cell = nullptr;
        for (;;) {
            cell = &cells_[position & kMask];
            const auto diff = static_cast<int32_t>(sequence(*cell, position) - (position + 1));
            if (diff == 0) {
                if (dequeue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (diff < 0) {
                return false;
            } else {
                position = dequeue_.load(std::memory_order_relaxed);
            }
        }
        out.length = cell->record.length;
        std::memcpy(out.text, cell->record.text, out.length);
        setSequence(*cell, position, position + kMask + 1);
        return true;
    }

    bool empty() const {
        return enqueue_.load(std::memory_order_acquire) == dequeue_.load(std::memory_order_acquire) &&
               dropped_.load(std::memory_order_relaxed) == 0;
    }
    int32_t takeDropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

private:
    static constexpr uint32_t kMask = static_cast<uint32_t>(kRealTimeRecords) - 1;
    static_assert((kRealTimeRecords & (kRealTimeRecords - 1)) == 0);
    struct Cell {
        std::atomic<uint32_t> offset;  // sequence minus the cell's index
        Record record;
    };
    uint32_t sequence(const Cell& cell, uint32_t position) const {
        return cell.offset.load(std::memory_order_acquire) + (position & kMask);
    }
    void setSequence(Cell& cell, uint32_t position, uint32_t value) {
        cell.offset.store(value - (position & kMask), std::memory_order_release);
    }

    Cell cells_[kRealTimeRecords];
    alignas(64) std::atomic<uint32_t> enqueue_;
    alignas(64) std::atomic<uint32_t> dequeue_;
    std::atomic<int32_t> dropped_;
};

constinit RealTimeRing realTimeRing;

// A real-time thread's message: collected whole into one record, cut at its length.
struct RecordOut {
    char buffer[kRealTimeLineLength];
    size_t length = 0;

    void put(char c) {
        if (length < kRealTimeLineLength)
            buffer[length++] = c;
    }
    void text(char c) { put(c); }
    void textRun(const char* t, size_t n) {
        for (size_t k = 0; k < n; ++k)
            put(t[k]);
    }
};

// Every lock of the log state goes through here, so that a real-time thread taking it is seen.
class LogLock {
public:
    explicit LogLock(LogState& s) : lock_(s.lock) {
        if (t_threadMarks.realTimeDepth > 0)
            realTimeLocks.fetch_add(1, std::memory_order_relaxed);
        lock_.lock();
        ++logLockDepth;
    }
    ~LogLock() {
        --logLockDepth;
        lock_.unlock();
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

private:
    std::recursive_mutex& lock_;
};

// Writes the pending text into the file until none is left; the caller holds fileLock.
void writePendingLocked(LogState& s) {
    std::string chunk;
    for (;;) {
        std::FILE* file = nullptr;
        {
            LogLock guard(s);
            if (s.pending.empty())
                return;
            chunk.swap(s.pending);
            s.pending.clear();
            s.pendingBytes.store(0, std::memory_order_release);
            file = s.file;
        }
        if (file != nullptr) {
            std::fwrite(chunk.data(), 1, chunk.size(), file);
            std::fflush(file);
        }
        chunk.clear();
    }
}

void writerLoop(LogState& s) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(s.writerLock);
            s.writerWake.wait(guard, [&s] { return s.writerCalled || s.writerStop; });
            if (!s.writerCalled)
                return;
            s.writerCalled = false;
        }
        std::lock_guard<std::mutex> file(s.fileLock);
        writePendingLocked(s);
    }
}

// False once the writer thread is stopped (the library unloads) or cannot be started: the
// caller then writes itself.
bool wakeWriter(LogState& s) {
    {
        std::lock_guard<std::mutex> guard(s.writerLock);
        if (s.writerStopped)
            return false;
        if (!s.writer.joinable()) {
            try {
                s.writer = std::thread([&s] { writerLoop(s); });
            } catch (const std::system_error&) {
                s.writerStopped = true;
                return false;
            }
        }
        s.writerCalled = true;
    }
    s.writerWake.notify_one();
    return true;
}

// Stops the writer thread when the library unloads (the thread must not outlive its code) and
// writes what is left; lines of later destructors are written by their own threads.
struct WriterStop {
    ~WriterStop() {
        LogState& s = state();
        {
            std::lock_guard<std::mutex> guard(s.writerLock);
            s.writerStop = s.writerStopped = true;
        }
        s.writerWake.notify_one();
        if (s.writer.joinable())
            s.writer.join();
        std::lock_guard<std::mutex> file(s.fileLock);
        writePendingLocked(s);
    }
} writerStop;

// After a message, with no log lock held: its file text goes out now, by this thread when the
// file is free, else by the writer thread (also for a hand-off thread, which never waits on the
// file).
void writeOut(LogState& s) {
    if (logLockDepth > 0 || s.pendingBytes.load(std::memory_order_acquire) == 0)
        return;
    if (handOffDepth == 0) {
        std::unique_lock<std::mutex> file(s.fileLock, std::try_to_lock);
        if (file.owns_lock()) {
            writePendingLocked(s);
            return;
        }
    }
    if (!wakeWriter(s)) {
        std::lock_guard<std::mutex> file(s.fileLock);
        writePendingLocked(s);
    }
}

void writePiece(LogState& s, const char* text, size_t length) {
    if (length == 0)
        return;
    if (s.file != nullptr) {
        s.pending.append(text, length);
        s.pendingBytes.store(s.pending.size(), std::memory_order_release);
    } else {
        char piece[kLineBuffer + 1];
        std::memcpy(piece, text, length);
        piece[length] = 0;
        AM_Platform::debugOutput(piece);
    }
    if (s.tap != nullptr)
        s.tap(s.tapContext, std::string_view(text, length), s.file != nullptr);
}

// One message's line buffer; pieces go out as they fill.
struct LogOut {
    LogState& s;
    char buffer[kLineBuffer];
    size_t length = 0;
    char last = 0;  // the last character written out of this message

    explicit LogOut(LogState& state) : s(state) {}

    void flush() {
        if (length == 0)
            return;
        writePiece(s, buffer, length);
        last = buffer[length - 1];
        length = 0;
    }
    void put(char c) {
        if (length == kLineBuffer)
            flush();
        buffer[length++] = c;
    }
    void text(char c) {
        put(c);
        if (c == '\n' || c == '\r' || length > kPieceLength)
            flush();
    }
    void textRun(const char* t, size_t n) {
        for (size_t k = 0; k < n; ++k)
            text(t[k]);
    }
    void finish() {
        flush();
        if (last != '\n')
            writePiece(s, "\n", 1);
    }
};

// Takes one message off the budget; false once the budget is spent.
bool acceptMessage(LogState& s) {
    int n = s.counter.load(std::memory_order_relaxed);
    do {
        if (n > kMessageLimit)
            return false;
    } while (!s.counter.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
    return true;
}

void findLogFile(LogState& s) {
    std::error_code ec;
    const std::filesystem::path desktop = AM_Platform::desktopFolder();
    if (desktop.empty())
        return;
    std::filesystem::path path;
    std::FILE* probe = openLogFile(desktop, path, false);
    std::fprintf(stderr, "checking deskTopFile at: %s\n", path.c_str());
    if (probe != nullptr) {
        std::fclose(probe);
        s.file = openLogFile(desktop, path, true);
        std::fprintf(stderr, "deskTopFile found at: %s\n", path.c_str());
        if (s.file == nullptr)
            std::fprintf(stderr, "deskTopFile write protected\n");
        return;
    }
    const std::filesystem::path folder = desktop / "ovra-log";
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
        s.file = openLogFile(folder, path, true);
        std::fprintf(stderr, "no deskTopFile found\n");
    }
}

void drainLocked(LogState& s);

// Runs one message: on a real-time thread into a record of the ring; otherwise under the lock,
// after the real-time lines waiting before it: budget, first-use file search, then the writer.
template <typename Body>
void withMessage(Body&& body) {
    if (t_threadMarks.realTimeDepth > 0) {
        RecordOut out;
        body(out);
        realTimeRing.push(out.buffer, out.length);
        return;
    }
    LogState& s = state();
    {
        LogLock guard(s);
        if (!realTimeRing.empty())
            drainLocked(s);
        if (!acceptMessage(s))
            return;
        if (s.firstUse && s.file == nullptr) {
            s.firstUse = false;
            try {
                findLogFile(s);
            } catch (...) {
                // A broken desktop setting must not take the log down: lines go to the debugger.
            }
        }
        s.firstUse = false;
        LogOut out(s);
        body(out);
        out.finish();
    }
    writeOut(s);
}

void drainLocked(LogState& s) {
    // A line written while draining (the drop report) comes back here.
    if (s.draining)
        return;
    s.draining = true;
    RealTimeRing::Record record;
    int32_t written = 0;
    while (realTimeRing.pop(record)) {
        withMessage([&](auto& out) { out.textRun(record.text, record.length); });
        ++written;
    }
    const int32_t dropped = realTimeRing.takeDropped();
    if (dropped > 0)
        log("WARNING: AM_STD::log - %d real-time log lines dropped, the ring was full", dropped);
    s.draining = false;
    s.drained += written;
}

}  // namespace

LogHandOff::LogHandOff() { ++handOffDepth; }
LogHandOff::~LogHandOff() { --handOffDepth; }
bool onRealTimeThread() { return t_threadMarks.realTimeDepth > 0; }
int32_t realTimeLockCount() { return realTimeLocks.load(std::memory_order_relaxed); }

int32_t drainRealTimeLog() {
    if (t_threadMarks.realTimeDepth > 0)
        return 0;
    LogState& s = state();
    int32_t written = 0;
    {
        LogLock guard(s);
        const int32_t before = s.drained;
        drainLocked(s);
        written = s.drained - before;
    }
    writeOut(s);
    return written;
}

void writeLog(const char* format, AM_ArgPack& pack) {
    if (format == nullptr)
        format = "NULL";
    pack.cursor = 0;
    pack.missing = pack.mismatched = 0;
    packArguments(pack, format, false);
    withMessage([&](auto& out) {
        try {
            detail::runFormat(out, format, pack, detail::Flavour::Log);
        } catch (...) {
            // Formatting never throws by design; whatever did is not let out of a log call.
        }
    });
    // Reported as messages of their own, after the faulty one.
    if (pack.missing > 0)
        log("ERROR: AM_STD::log - format \"%s\" has %d directive(s) without a value", format, pack.missing);
    if (pack.mismatched > 0)
        log("ERROR: AM_STD::log - format \"%s\" has %d value(s) of the wrong kind", format, pack.mismatched);
}

void logString(const char* text) {
    if (text == nullptr)
        text = "NULL";
    withMessage([&](auto& out) {
        for (const char* t = text; *t != 0; ++t)
            out.text(*t);
    });
}

std::FILE* openLogFile(const std::filesystem::path& folder, std::filesystem::path& path, bool write) {
    path = folder / std::filesystem::path(kLogDataFolderName).replace_extension(".log");
    std::fprintf(stderr, "log path:'%s'\n", path.c_str());
    return std::fopen(path.c_str(), write ? "wbe" : "rbe");
}

void setLogTap(AM_LogTap tap, void* context) {
    LogState& s = state();
    LogLock guard(s);
    s.tap = tap;
    s.tapContext = context;
}

void resetLogForTesting() {
    LogState& s = state();
    std::lock_guard<std::mutex> file(s.fileLock);
    writePendingLocked(s);
    LogLock guard(s);
    if (s.file != nullptr)
        std::fclose(s.file);
    s.file = nullptr;
    s.firstUse = true;
    s.counter.store(0);
    logLimiterEpoch.fetch_add(1, std::memory_order_relaxed);
}

int logMessageCount() { return state().counter.load(); }

}  // namespace AM_STD
