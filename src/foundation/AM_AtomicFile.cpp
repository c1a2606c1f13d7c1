#include "foundation/AM_AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace AM_STD {

namespace {

std::atomic<uint32_t> temporaryCounter{0};
constexpr size_t kFlushThreads = 16;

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

// ".<name>.tmp-<pid>-<counter>" beside the target.
std::filesystem::path temporaryFor(const std::filesystem::path& path) {
    return path.parent_path() /
           ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temporaryCounter.fetch_add(1)));
}

// fsync of a file or folder opened for it; the errno of the failure, else 0.
int flushPath(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return result;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    // The pid and a counter keep two writers (two processes, or two threads of different files
    // with the same name) from sharing one temporary file.
    // The temporary file is hidden, so that a listing or a scan that meets it (a process killed
    // mid-write leaves it behind) does not take it for a file of the folder.
    const std::filesystem::path temporary = temporaryFor(path);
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

AtomicFileBatch::~AtomicFileBatch() {
    std::error_code ignored;
    for (const Staged& s : staged_)
        std::filesystem::remove(s.temporary, ignored);
}

AtomicFileBatch::AtomicFileBatch(AtomicFileBatch&& other) noexcept : staged_(std::move(other.staged_)) { other.staged_.clear(); }

void AtomicFileBatch::append(AtomicFileBatch&& other) {
    if (&other == this)
        return;
    staged_.insert(staged_.end(), std::make_move_iterator(other.staged_.begin()), std::make_move_iterator(other.staged_.end()));
    other.staged_.clear();
}

bool AtomicFileBatch::stageWritten(const std::filesystem::path& path, const Writer& write, std::string* error) {
    const std::filesystem::path temporary = temporaryFor(path);
    struct Remove {
        const std::filesystem::path& file;
        bool keep = false;
        ~Remove() {
            std::error_code ignored;
            if (!keep)
                std::filesystem::remove(file, ignored);
        }
    } remove{temporary};
    std::string message;
    if (!write(temporary, &message)) {
        if (error != nullptr)
            *error = message.empty() ? std::string("the file could not be written") : message;
        return false;
    }
    // The disk starts on it now, as for stage.
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr)
            *error = std::system_category().message(errno);
        return false;
    }
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
    remove.keep = true;
    staged_.push_back({path, temporary});
    return true;
}

bool AtomicFileBatch::stage(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    const std::filesystem::path temporary = temporaryFor(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int code = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (!writeAll(fd, bytes))
            code = errno;
        else
            // The disk starts on it now; commit's flush then mostly waits for writes under way,
            // and the file system commits the whole batch in one go.
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (::close(fd) != 0 && code == 0)
            code = errno;
    }
    if (code != 0) {
        if (error != nullptr)
            *error = std::system_category().message(code);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    staged_.push_back({path, temporary});
    return true;
}

void AtomicFileBatch::commit(const Done& done) {
    std::vector<Staged> staged = std::move(staged_);
    staged_.clear();
    // Each file is flushed on its own, a larger batch by a few threads side by side: the file
    // system commits flushes that wait at the same time together, where one after the other
    // would cost a commit each. (A flush of the whole file system would wait for every other
    // program's writes too.)
    std::vector<int> flushed(staged.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < staged.size();)
            flushed[i] = flushPath(staged[i].temporary, O_RDONLY);
    };
    {
        std::vector<std::jthread> helpers;
        for (size_t n = std::min(kFlushThreads, staged.size() / 4); helpers.size() + 1 < n;)
            helpers.emplace_back(work);
        work();
    }
    std::vector<std::filesystem::path> folders;
    for (size_t i = 0; i < staged.size(); ++i) {
        const Staged& s = staged[i];
        int code = flushed[i];
        if (code == 0 && ::rename(s.temporary.c_str(), s.path.c_str()) != 0)
            code = errno;
        if (code != 0) {
            std::error_code ignored;
            std::filesystem::remove(s.temporary, ignored);
        } else if (std::find(folders.begin(), folders.end(), s.path.parent_path()) == folders.end()) {
            folders.push_back(s.path.parent_path());
        }
        if (done)
            done(s.path, code == 0, code == 0 ? std::string() : std::system_category().message(code));
    }
    // The new names last across a power cut once their folders are flushed.
    for (const std::filesystem::path& folder : folders)
        flushPath(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

AtomicFileCommitter::AtomicFileCommitter() : thread_([this](std::stop_token stop) { run(stop); }) {}

AtomicFileCommitter::~AtomicFileCommitter() {
    // The thread commits what is waiting before it sees the stop.
    thread_.request_stop();
    wake_.notify_all();
}

void AtomicFileCommitter::commit(AtomicFileBatch&& batch) {
    if (batch.size() == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back({std::move(batch), {}, nullptr});
    }
    wake_.notify_all();
}

void AtomicFileCommitter::commitWritten(const std::filesystem::path& path, AtomicFileBatch::Writer write) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back({AtomicFileBatch(), path, std::move(write)});
    }
    wake_.notify_all();
}

bool AtomicFileCommitter::busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !idle();
}

void AtomicFileCommitter::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return idle(); });
}

std::vector<AtomicFileCommitter::Result> AtomicFileCommitter::takeResults() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Result> taken = std::move(results_);
    results_.clear();
    return taken;
}

void AtomicFileCommitter::run(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [this] { return !waiting_.empty(); });
        if (waiting_.empty()) {
            if (stop.stop_requested())
                return;
            continue;
        }
        std::vector<Waiting> work = std::move(waiting_);
        waiting_.clear();
        committing_ = true;
        lock.unlock();
        std::vector<Result> done;
        AtomicFileBatch batch;
        for (Waiting& w : work) {
            if (!w.write) {
                batch.append(std::move(w.batch));
                continue;
            }
            std::string error;
            try {
                if (!batch.stageWritten(w.path, w.write, &error))
                    done.push_back({w.path, false, error});
            } catch (const std::exception& e) {
                done.push_back({w.path, false, e.what()});
            }
            w.write = nullptr;  // what it owns goes here, on this thread
        }
        try {
            batch.commit([&done](const std::filesystem::path& path, bool replaced, const std::string& error) {
                done.push_back({path, replaced, error});
            });
        } catch (const std::exception& e) {
            // The files not yet renamed keep their old content; their temporaries go with the batch.
            done.push_back({std::filesystem::path(), false, e.what()});
        }
        work.clear();
        lock.lock();
        committing_ = false;
        results_.insert(results_.end(), std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
        if (idle())
            idle_.notify_all();
    }
}

std::optional<std::filesystem::path> abandonedTemporaryTarget(const std::filesystem::path& file) {
    // ".<target>.tmp-<pid>-<counter>"
    const std::string name = file.filename().string();
    const size_t at = name.rfind(".tmp-");
    if (name.empty() || name[0] != '.' || at == std::string::npos || at <= 1)
        return std::nullopt;
    const std::string_view rest = std::string_view(name).substr(at + 5);
    const size_t dash = rest.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return std::nullopt;
    const long pid = std::stol(std::string(rest.substr(0, dash)));
    if (pid <= 0 || pid > INT32_MAX || (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
        return std::nullopt;
    return file.parent_path() / name.substr(1, at - 1);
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
