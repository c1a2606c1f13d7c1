#include "presetdb/AM_LibraryFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The owner deletes the lock file when it closes. A process that opened the file just before
// that would then lock a deleted file while a third one locks a new file of the same name: two
// owners. Checking after locking that the name still leads to the locked file closes the gap.
bool stillNamesLockedFile(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0)
        return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

AM_FileLock::~AM_FileLock() { release(); }

void AM_FileLock::release() {
    if (fd_ < 0)
        return;
    // Deleted while still locked, so that whoever locks the old file afterwards sees it is gone.
    ::unlink(path_.c_str());
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

bool AM_FileLock::lock() {
    if (fd_ >= 0)
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        if (stillNamesLockedFile(fd, path_)) {
            fd_ = fd;
            return true;
        }
        // The previous owner deleted the file between our open and our lock: try the new one.
        ::close(fd);
    }
    return false;
}
