#pragma once
// Collects every log piece written while it lives, for tests that check what was logged.
#include <string>
#include <string_view>

#include "foundation/AM_Log.h"

namespace dsp_test {

class LogCapture {
public:
    LogCapture() { AM_STD::setLogTap(&LogCapture::collect, this); }
    ~LogCapture() { AM_STD::setLogTap(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& text() const { return text_; }
    bool contains(std::string_view part) const { return text_.find(part) != std::string::npos; }

private:
    static void collect(void* context, std::string_view piece, bool) {
        static_cast<LogCapture*>(context)->text_.append(piece);
    }
    std::string text_;
};

}  // namespace dsp_test
