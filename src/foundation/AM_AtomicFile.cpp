#include "foundation/AM_AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace AM_STD {

namespace {

std::atomic<uint32_t> temporaryCounter{0};

bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    // The pid and a counter keep two writers (two processes, or two threads of different files
    // with the same name) from sharing one temporary file.
    // The temporary file is hidden, so that a listing or a scan that meets it (a process killed
    // mid-write leaves it behind) does not take it for a file of the folder.
    const std::filesystem::path temporary =
        path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                              std::to_string(temporaryCounter.fetch_add(1)));
    const auto fail = [&](int code) {
        if (error != nullptr)
            *error = std::system_category().message(code);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    };

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(errno);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    return true;
}

bool fileHolds(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One byte more than expected shows a longer file.
    std::string content(bytes.size() + 1, '\0');
    size_t have = 0;
    while (have < content.size()) {
        const ssize_t n = ::read(fd, content.data() + have, content.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    return have == bytes.size() && std::string_view(content.data(), have) == bytes;
}

}  // namespace AM_STD
