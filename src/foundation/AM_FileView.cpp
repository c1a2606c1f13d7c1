/*
 * Loads a whole regular file into memory and gives the buffer to a view only once the full size
 * reported by fstat has been read. A failed load is logged and leaves the view without an
 * implementation, so data() is null and size() is 0. Bytes already in memory enter through
 * fromBytes instead and touch no file.
 */
#include "foundation/AM_FileView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "foundation/AM_Log.h"

namespace {

// Closes the descriptor however the read ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

bool AM_FileView::FileMap::Impl::load(const std::filesystem::path& path) {
    auto fail = [&path](const std::string& why) {
        AM_STD::logFormat("ERROR: FileMap::Impl::load {} failed - {}.", path.string(), why);
        return false;
    };
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return fail(std::strerror(errno));
    struct stat status {};
    // Asks the open descriptor, not the path, so the checks and the read concern the same file
    // even if the path is renamed over meanwhile.
    if (::fstat(file.fd, &status) != 0)
        return fail(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return fail("not a regular file");
    if (status.st_size <= 0)
        return fail("the file is empty");
    try {
        bytes_.resize(static_cast<size_t>(status.st_size));
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for " + std::to_string(status.st_size) + " bytes");
    }
    size_t done = 0;
    while (done < bytes_.size()) {
        // A read may return less than asked: of 10 bytes, if 6 arrive first, the next call asks
        // for 4 at offset 6.
        const ssize_t n = ::read(file.fd, bytes_.data() + done, bytes_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Drops the partial content, so data() and size() never expose it.
            bytes_ = {};
            return fail(std::strerror(errno));
        }
        if (n == 0) {
            bytes_ = {};
            return fail("it became shorter while it was read (" + std::to_string(done) + " of " +
                        std::to_string(status.st_size) + " bytes)");
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

const char* AM_FileView::FileMap::Impl::data() const { return bytes_.empty() ? nullptr : bytes_.data(); }

uint64_t AM_FileView::FileMap::Impl::size() const { return bytes_.size(); }

AM_FileView::AM_FileView(const std::filesystem::path& path) {
    auto impl = std::make_unique<FileMap::Impl>();
    if (impl->load(path))
        impl_ = std::move(impl);
}

// An empty vector still gets an implementation, but empty() is true.
AM_FileView AM_FileView::fromBytes(std::vector<char> bytes) {
    return AM_FileView(std::make_unique<Buffered::Impl>(std::move(bytes)));
}
