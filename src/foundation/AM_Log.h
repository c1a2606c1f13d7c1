#pragma once
// The process-wide text log and the assertion check. Lines go to "VexaKT.log" on the desktop
// when the user has prepared one there (or an "ovra-log" folder), else to the debugger output.
// Every entry may be called from any thread; one message's pieces are written under one short
// lock so that lines stay whole. No log call throws: a directive without a value prints nothing
// and the mistake is logged as a message of its own.
//
// Real-time threads (the audio thread while it renders, the voice workers) mark themselves with
// a RealTimeThread guard. Their lines never take the lock nor touch a file: each becomes one
// fixed-size record in a bounded lock-free ring, which drainRealTimeLog writes out in order (the
// engine timer, teardown, and any other thread's next line). A full ring drops the line and
// counts it; the count is reported when the ring is drained.
//
// No thread holds the log's lock over file I/O. A thread's lines are in the file when its call
// returns, unless another thread is writing the file at that moment (that one or the log's writer
// thread writes them next, in order). A timer tick, which must not wait on the disk, marks itself
// with a LogHandOff guard: its lines, and the real-time lines it drains, are written by the
// writer thread. What is not written yet when the library unloads is written then.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "foundation/AM_Format.h"

namespace AM_STD {

// The log engine: formats one message (printf-like directives, see AM_Format.h, plus %v for four
// floats) and writes it.
void writeLog(const char* format, AM_ArgPack& pack);

// printf-style entry.
template <typename... Args>
void log(const char* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        AM_ArgPack pack;
        writeLog(format, pack);
    } else {
        const AM_Arg slots[] = {AM_Arg(args)...};
        AM_ArgPack pack{slots};
        writeLog(format, pack);
    }
}

// Writes one finished text literally; a '%' in it has no meaning.
void logString(const char* text);
inline void logString(const std::string& text) { logString(text.c_str()); }

// ---- real-time threads ----
// The calling thread's marks, side by side: a scope that sets several of them finds them all
// with one thread-local lookup (in a library loaded at run time every lookup is a call).
struct ThreadMarks {
    int32_t realTimeDepth = 0;   // RealTimeThread guards alive on the thread
    bool rendering = false;      // an audio manager's render runs on the thread
    bool inHostProcess = false;  // a plug-in adapter's process call runs on the thread
};
inline constinit thread_local ThreadMarks t_threadMarks{};

// The thread's marks. The address is opaque to the caller's later code, which goes on through
// it rather than looking the thread's marks up again after a call.
inline ThreadMarks& threadMarks() {
    ThreadMarks* marks = &t_threadMarks;
#if defined(__GNUC__)
    asm("" : "+r"(marks));
#endif
    return *marks;
}

// Marks the calling thread as a real-time one while the guard lives (guards nest). The guard
// finds the thread's depth once (or takes the marks its owner found) and leaves through the
// same word.
class RealTimeThread {
public:
    RealTimeThread() : RealTimeThread(threadMarks()) {}
    explicit RealTimeThread(ThreadMarks& marks) : depth_(&marks.realTimeDepth) { ++*depth_; }
    ~RealTimeThread() { --*depth_; }
    RealTimeThread(const RealTimeThread&) = delete;
    RealTimeThread& operator=(const RealTimeThread&) = delete;

private:
    int32_t* depth_;
};
bool onRealTimeThread();

// Marks the calling thread, while the guard lives, as one whose log lines must not wait on the
// log file (guards nest).
class LogHandOff {
public:
    LogHandOff();
    ~LogHandOff();
    LogHandOff(const LogHandOff&) = delete;
    LogHandOff& operator=(const LogHandOff&) = delete;
};
// Characters of one real-time line that are kept; the rest is cut.
inline constexpr size_t kRealTimeLineLength = 250;
inline constexpr int32_t kRealTimeRecords = 256;
// Writes the waiting real-time lines in the order they were logged, then reports lines the
// full ring dropped ("WARNING: AM_STD::log - %d real-time log lines dropped, the ring was full").
// Any thread but a real-time one (there it does nothing); returns the lines written.
int32_t drainRealTimeLog();
// How often a real-time thread took the log's lock; stays 0 unless something bypasses the ring.
int32_t realTimeLockCount();

// Brace-style entry: formats with {fmt} first, then writes the result through logString. A bad
// format or value is logged instead of thrown. A real-time thread formats into a line of its
// stack (cut at the record's length) and allocates nothing.
template <typename... Args>
    requires(sizeof...(Args) <= 3)
void logFormat(fmt::format_string<Args...> format, Args&&... args) {
    if (onRealTimeThread()) {
        char line[kRealTimeLineLength + 1];
        size_t n = 0;
        try {
            n = fmt::format_to_n(line, kRealTimeLineLength, format, std::forward<Args>(args)...).size;
        } catch (const std::exception&) {
            n = 0;
        }
        line[std::min(n, kRealTimeLineLength)] = 0;
        logString(line);
        return;
    }
    std::string text;
    try {
        text = fmt::format(format, std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        text = std::string("ERROR: AM_STD::logFormat - ") + e.what();
    }
    logString(text.c_str());
}

// Builds the log file's path in the folder (the data-folder name with ".log" for its extension),
// prints it to the standard error stream as "log path:'%s'" and opens it for reading or, with
// the write flag, for writing. Returns the open stream or null.
std::FILE* openLogFile(const std::filesystem::path& folder, std::filesystem::path& path, bool write);

// The assertion check: logs the text, calls the debugger break hook and throws the text as a
// character-string exception (const char*).
[[noreturn]] void assertFailed(const char* text);
// Builds "Assert failed at <file> line <line>: \"<message>\"" and fails with it.
[[noreturn]] void assertFailed(const char* file, int line, const char* message);

// Test and tool hooks. The tap sees every piece as it is written (toFile: into the log file,
// else to the debugger output). The reset returns the log to its state at load: counter 0, the
// file search still to come, no file open, and every AM_LogLimiter fresh (its next occurrence
// is logged).
using AM_LogTap = void (*)(void* context, std::string_view piece, bool toFile);
void setLogTap(AM_LogTap tap, void* context);
void resetLogForTesting();
int logMessageCount();

// The product's data-folder name; the log file is this with ".log" in place of ".data".
inline constexpr const char* kLogDataFolderName = "VexaKT.data";

}  // namespace AM_STD

// The framework's exception class, thrown and caught by the NKS code.
class AM_Exception : public std::exception {
public:
    explicit AM_Exception(std::string message) : message_(std::move(message)) {}
    ~AM_Exception() override = default;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Fails the assertion check with this source file, line and message when cond is false.
#define AM_ASSERT(cond, message)                                   \
    do {                                                           \
        if (!(cond))                                               \
            ::AM_STD::assertFailed(__FILE__, __LINE__, (message)); \
    } while (0)
