#pragma once
// A virtual X server for the tests that need a display: the first call starts Xvfb for this test
// process (a free display number, 1280 x 1024 at depth 24, no TCP, no reset when the last client
// leaves) and points DISPLAY at it; the server ends with the process. A test that needs X asserts `ok()` and fails with `error()` when
// Xvfb could not be started: X tests never skip.
#include <string>
#include <sys/types.h>

namespace vexa_test {

class XvfbServer {
public:
    // The process's server, started on the first call.
    static XvfbServer& shared();

    bool ok() const { return display_.size() > 1; }
    // ":N" while running.
    const std::string& display() const { return display_; }
    // "Xvfb could not be started: run scripts/setup.sh" (and what went wrong) when not running.
    const std::string& error() const { return error_; }

    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

private:
    XvfbServer();
    std::string display_, error_;
    pid_t pid_ = -1;
};

}  // namespace vexa_test
