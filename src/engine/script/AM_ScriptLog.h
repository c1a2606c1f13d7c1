#pragma once
// The log of the script engine. Script code comes from presets and can make the compiler, the
// machine and the keyword object write a line per character, per call or per array element; a
// limit of lines per machine keeps one preset from using up the log of the whole process. The
// machine makes its limit the current one of its thread while it compiles, runs or dumps, and
// every line of the script engine goes through write(): within a limit the first lines are
// written and the rest counted, and the count is written once when the limit's owner ends it.
// Outside any limit (a keyword object used on its own) lines go straight to the log.
#include <cstdint>

#include "foundation/AM_Log.h"

class AM_ScriptLog {
public:
    explicit AM_ScriptLog(int32_t lines) : limit_(lines) {}
    ~AM_ScriptLog() { finish(); }
    AM_ScriptLog(const AM_ScriptLog&) = delete;
    AM_ScriptLog& operator=(const AM_ScriptLog&) = delete;

    // Lines allowed from now on, counting those already written.
    void setLimit(int32_t lines) { limit_ = lines; }
    int32_t limit() const { return limit_; }
    int32_t written() const { return written_; }
    int32_t suppressed() const { return suppressed_; }

    // Writes the count of suppressed lines (once) and starts counting again.
    void finish() {
        if (suppressed_ > 0)
            AM_STD::log("\xE2\x80\xA6 %d further script messages suppressed", suppressed_);
        written_ = suppressed_ = 0;
    }

    // True when one more line may be written: within the current limit, or outside any limit.
    static bool allow() {
        AM_ScriptLog* log = current();
        if (log == nullptr)
            return true;
        if (log->written_ >= log->limit_) {
            ++log->suppressed_;
            return false;
        }
        ++log->written_;
        return true;
    }

    template <typename... Args>
    static void write(const char* format, const Args&... args) {
        if (allow())
            AM_STD::log(format, args...);
    }

    // Makes a limit the current one of this thread for its lifetime.
    class Scope {
    public:
        explicit Scope(AM_ScriptLog& log) : previous_(current()) { current() = &log; }
        ~Scope() { current() = previous_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        AM_ScriptLog* previous_;
    };

private:
    static AM_ScriptLog*& current() {
        static thread_local AM_ScriptLog* log = nullptr;
        return log;
    }

    int32_t limit_;
    int32_t written_ = 0;
    int32_t suppressed_ = 0;
};
