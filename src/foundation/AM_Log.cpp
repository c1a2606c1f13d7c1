#include "foundation/AM_Log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "foundation/AM_FormatEngine.h"
#include "platform/AM_DebugOutput.h"
#include "platform/AM_KnownFolders.h"

namespace AM_STD {

namespace {

constexpr int kMessageLimit = 100000;  // messages 0 .. 100000 are written
constexpr size_t kLineBuffer = 512;
constexpr size_t kPieceLength = 250;  // a piece is written once it holds more than this

// The log state lives from load to process end and is never destroyed, so that messages from
// other objects' destructors still find it.
struct LogState {
    std::atomic<int> counter{0};
    bool firstUse = true;
    std::FILE* file = nullptr;
    // Recursive: the float check inside %f logs its own message while the outer one is written.
    std::recursive_mutex lock;
    AM_LogTap tap = nullptr;
    void* tapContext = nullptr;
};

LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

// The platform layer's lines join the log.
void platformLine(const char* line) { logString(std::string(line) + "\n"); }
[[maybe_unused]] const bool g_platformSinkInstalled = (AM_Platform::setLogSink(&platformLine), true);

void writePiece(LogState& s, const char* text, size_t length) {
    if (length == 0)
        return;
    if (s.file != nullptr) {
        std::fwrite(text, 1, length, s.file);
        std::fflush(s.file);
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

// Runs one message under the lock: budget, first-use file search, then the writer.
template <typename Body>
void withMessage(Body&& body) {
    LogState& s = state();
    if (!acceptMessage(s))
        return;
    std::lock_guard<std::recursive_mutex> guard(s.lock);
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

}  // namespace

void writeLog(const char* format, AM_ArgPack& pack) {
    if (format == nullptr)
        format = "NULL";
    pack.cursor = 0;
    pack.missing = pack.mismatched = 0;
    packArguments(pack, format, false);
    withMessage([&](LogOut& out) {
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
    withMessage([&](LogOut& out) {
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
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.tap = tap;
    s.tapContext = context;
}

void resetLogForTesting() {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.file != nullptr)
        std::fclose(s.file);
    s.file = nullptr;
    s.firstUse = true;
    s.counter.store(0);
}

int logMessageCount() { return state().counter.load(); }

}  // namespace AM_STD
