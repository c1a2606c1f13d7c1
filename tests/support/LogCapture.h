#pragma once
// Test helper: records every piece the log writes while it lives, and can return the log to its
// state at load so that a test sees the first message of a "process". Safe to use while other
// threads log.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AM_Log.h"
#include "platform/AM_KnownFolders.h"

namespace vexa_test {

class LogCapture {
public:
    struct Piece {
        std::string text;
        bool toFile;
    };

    explicit LogCapture(bool freshLog = true) {
        if (freshLog)
            AM_STD::resetLogForTesting();
        AM_STD::setLogTap(&LogCapture::tap, this);
    }
    ~LogCapture() { AM_STD::setLogTap(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines that real-time threads logged are written out first.
    std::vector<Piece> pieces() const {
        AM_STD::drainRealTimeLog();
        std::lock_guard<std::mutex> guard(lock_);
        return pieces_;
    }
    // Everything written, joined.
    std::string text() const {
        std::string all;
        for (const Piece& p : pieces())
            all += p.text;
        return all;
    }
    // The written text cut at line feeds (without them).
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string current;
        for (const char c : text()) {
            if (c == '\n') {
                out.push_back(current);
                current.clear();
            } else {
                current.push_back(c);
            }
        }
        if (!current.empty())
            out.push_back(current);
        return out;
    }
    // Whether one written line is exactly this text.
    bool hasLine(const std::string& line) const { return countLines(line) > 0; }
    int countLines(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines())
            n += l == line ? 1 : 0;
        return n;
    }
    // Whether the written text holds this text anywhere, and how often.
    bool has(std::string_view part) const { return text().find(part) != std::string::npos; }
    bool contains(std::string_view part) const { return has(part); }
    int occurrences(std::string_view part) const {
        const std::string all = text();
        int n = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1))
            ++n;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        pieces_.clear();
    }

private:
    static void tap(void* context, std::string_view piece, bool toFile) {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> guard(self->lock_);
        self->pieces_.push_back(Piece{std::string(piece), toFile});
    }

    mutable std::mutex lock_;
    std::vector<Piece> pieces_;
};

// Sends the log into a desktop log file while it lives, so that tests that log thousands of
// lines keep them off the test's error stream.
class QuietLog {
public:
    QuietLog() : file_(AM_Platform::desktopFolder() / "VexaKT.log") {
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream{file_};
        AM_STD::resetLogForTesting();
    }
    ~QuietLog() {
        AM_STD::resetLogForTesting();
        std::error_code ec;
        std::filesystem::remove(file_, ec);
    }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    std::filesystem::path file_;
};

}  // namespace vexa_test
