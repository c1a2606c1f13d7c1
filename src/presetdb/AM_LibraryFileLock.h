#pragma once
// The lock file that makes one process the owner of a preset library: an exclusive, non-blocking
// flock on "<library>.lock". Unlike a blocking lock, a second owner learns at once that it is not
// the owner. A lock object belongs to the thread that owns its library (the GUI thread).
#include <filesystem>

class AM_FileLock {
public:
    explicit AM_FileLock(std::filesystem::path lockFile) : path_(std::move(lockFile)) {}
    // Releases the lock and deletes the lock file when it is held.
    virtual ~AM_FileLock();
    AM_FileLock(const AM_FileLock&) = delete;
    AM_FileLock& operator=(const AM_FileLock&) = delete;

    // False when already held here, when the file cannot be opened or created, or when another
    // open handle (of any process) holds the lock. Never blocks.
    bool lock();
    bool isHeld() const { return fd_ >= 0; }
    // Gives the lock up (and deletes the lock file) when it is held.
    void release();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};
