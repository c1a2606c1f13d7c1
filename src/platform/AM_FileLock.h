#pragma once
// Advisory whole-file locks (flock) between processes that share a file, such as two hosts
// writing the same preferences. Also the volume test that decides whether a rename can move an
// item. A lock object belongs to the thread that made it.
#include <filesystem>
#include <optional>
#include <string>

namespace AM_Platform {

class FileLock {
public:
    enum class Kind { Shared, Exclusive };
    // Opens (creating when needed) the lock file and waits for the lock; `locked()` tells whether
    // it was taken.
    FileLock(const std::filesystem::path& lockFile, Kind kind);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// Whether two existing paths lie on the same file system (their device numbers, links
// followed); nothing, with the reason in `error`, when either cannot be examined.
std::optional<bool> onSameDevice(const std::filesystem::path& a, const std::filesystem::path& b, std::string& error);

}  // namespace AM_Platform
