/*
 * Holds an flock for the lifetime of an object and compares the device numbers of two paths.
 */
#include "platform/AM_FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace AM_Platform {

FileLock::FileLock(const std::filesystem::path& lockFile, Kind kind) {
    // Close-on-exec matters because an flock belongs to the open file, and a started program
    // inheriting the descriptor could keep it held.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    int result;
    // Blocks until the lock is granted; a signal merely restarts the wait.
    do {
        result = ::flock(fd, kind == Kind::Exclusive ? LOCK_EX : LOCK_SH);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error_ = std::strerror(errno);
        ::close(fd);
        return;
    }
    // Set only once the lock is held, so the destructor releases nothing after a failure.
    fd_ = fd;
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

std::optional<bool> onSameDevice(const std::filesystem::path& a, const std::filesystem::path& b, std::string& error) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0) {
        error = a.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (::stat(b.c_str(), &sb) != 0) {
        error = b.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return sa.st_dev == sb.st_dev;
}

}  // namespace AM_Platform
