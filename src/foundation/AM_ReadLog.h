#pragma once
// The log of one file or text read: its first few lines are written, the rest only counted, and
// the count is written once when the read ends, so that no damaged file can fill the log line by
// line. One object per read, used by the reading thread only.
#include <cstdint>

#include "foundation/AM_Log.h"

class AM_ReadLog {
public:
    explicit AM_ReadLog(int32_t lines = 12) : limit_(lines) {}
    ~AM_ReadLog() {
        if (suppressed_ > 0)
            AM_STD::log("\xE2\x80\xA6 %d further messages suppressed", suppressed_);
    }
    AM_ReadLog(const AM_ReadLog&) = delete;
    AM_ReadLog& operator=(const AM_ReadLog&) = delete;

    template <typename... Args>
    void log(const char* format, const Args&... args) {
        if (muted)
            return;
        if (written_ >= limit_) {
            ++suppressed_;
            return;
        }
        ++written_;
        AM_STD::log(format, args...);
    }
    int32_t suppressed() const { return suppressed_; }

    bool muted = false;  // a pass that only checks writes nothing

private:
    int32_t limit_;
    int32_t written_ = 0;
    int32_t suppressed_ = 0;
};
