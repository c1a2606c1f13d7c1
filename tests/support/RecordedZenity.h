#pragma once
// Dialog programs for tests: a "zenity" that PATH finds (so the dialogs count as available) and a
// program runner that records every argument vector and answers from a queue of exit codes and
// outputs instead of starting anything. Restores PATH and the real runner when it dies.
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/AM_Process.h"
#include "support/TempFolder.h"

namespace vexa_test {

class RecordedZenity {
public:
    // present false: PATH finds no zenity at all.
    explicit RecordedZenity(bool present = true) {
        if (const char* path = std::getenv("PATH"))
            savedPath_ = path;
        if (present) {
            const auto program = bin_.write("zenity", "#!/bin/sh\nexit 99\n");
            ::chmod(program.c_str(), 0755);
        }
        ::setenv("PATH", bin_.path().c_str(), 1);
        AM_Platform::setProgramRunner([this](const std::vector<std::string>& argv, bool) {
            calls.push_back(argv);
            if (answers_.empty())
                return std::optional<AM_Platform::ProgramResult>();
            AM_Platform::ProgramResult result = answers_.front();
            answers_.pop_front();
            return std::optional<AM_Platform::ProgramResult>(result);
        });
    }
    ~RecordedZenity() {
        AM_Platform::setProgramRunner({});
        ::setenv("PATH", savedPath_.c_str(), 1);
    }
    RecordedZenity(const RecordedZenity&) = delete;
    RecordedZenity& operator=(const RecordedZenity&) = delete;

    // The next run ends with the exit code after writing the output.
    void answer(int exitCode, std::string output = "") { answers_.push_back({exitCode, std::move(output)}); }
    // Whether the last call had this argument.
    bool lastHad(const std::string& argument) const {
        if (calls.empty())
            return false;
        for (const std::string& a : calls.back())
            if (a == argument)
                return true;
        return false;
    }

    std::vector<std::vector<std::string>> calls;

private:
    TempFolder bin_{"zenity-bin"};
    std::string savedPath_;
    std::deque<AM_Platform::ProgramResult> answers_;
};

}  // namespace vexa_test
