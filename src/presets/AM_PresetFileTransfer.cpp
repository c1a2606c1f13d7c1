/*
 * Moves, copies and backs up files and folders so that a target name appears only with its whole
 * content behind it. A move tries a plain rename first; across volumes, and for every copy, the
 * data goes to a hidden name beside the target, is flushed and compared, and is then renamed into
 * place. Only after that does a move remove its source. Hidden names carry the process id, which
 * lets a later run recognise copies whose process is gone. Moves and copies answer false with a
 * text, while the backup functions raise.
 */
#include "presets/AM_PresetFileTransfer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

// Called with 1 when the hidden copy is complete, 2 when it is in place and 3 after the removal of
// a moved source was tried.
TransferStepHook stepHook = nullptr;
std::atomic<bool> crossVolumeForTesting{false};
// Tells the hidden names of one process apart; the process id tells processes apart.
std::atomic<uint32_t> temporaryCounter{0};

void reached(int step) {
    if (stepHook != nullptr)
        stepHook(step);
}

// Looks at the link itself, so a link whose target is gone still counts as a taken name.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// rename(2) that never replaces; errno tells why it failed.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    // Pretends that the target is on another volume, which sends moveItem down its copy path.
    // placeCopy makes its own rename call and is not affected.
    if (crossVolumeForTesting.load()) {
        errno = EXDEV;
        return -1;
    }
    // The kernel tests and renames in one step, so a target that appears after the caller's own
    // test gives EEXIST and is not overwritten.
    int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
        // A file system without the flag: the test just before is the best there is.
        if (present(to)) {
            errno = EEXIST;
            return -1;
        }
        result = ::rename(from.c_str(), to.c_str());
    }
    return result;
}

bool flushFile(const fs::path& path) {
    // Read access is enough for fsync, so read-only files can be flushed too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

// Every entry below the folder (links not followed) with its kind and, for files, its size.
std::map<fs::path, std::pair<int, uintmax_t>> describeTree(const fs::path& root, std::error_code& ec) {
    std::map<fs::path, std::pair<int, uintmax_t>> entries;
    const fs::file_status top = fs::symlink_status(root, ec);
    if (ec)
        return entries;
    if (!fs::is_directory(top)) {
        // A single file or link is entered under the empty path, so source and copy compare equal
        // although their names differ.
        entries[fs::path()] = {static_cast<int>(top.type()), fs::is_regular_file(top) ? fs::file_size(root, ec) : 0};
        return entries;
    }
    // An error ends the walk with ec set and a partial map, so the caller must look at ec before
    // using the result.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            break;
        const uintmax_t size = fs::is_regular_file(status) ? it->file_size(ec) : 0;
        if (ec)
            break;
        // Paths relative to the root make two trees comparable: "/x/Bank/a.fxp" below "/x/Bank"
        // becomes "a.fxp".
        entries[it->path().lexically_relative(root)] = {static_cast<int>(status.type()), size};
    }
    return entries;
}

// A copy under a hidden name beside the target, flushed and compared with the source.
bool copyToHidden(const fs::path& from, const fs::path& hidden, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec || !fs::exists(status)) {
        error = "no such file or folder";
        return false;
    }
    try {
        // Links are tested first and copied as links, not followed.
        if (fs::is_symlink(status)) {
            fs::copy_symlink(from, hidden);
        } else if (fs::is_directory(status)) {
            if (!AM_FilesystemSupport::copyRecursive(from, hidden)) {
                error = "the folder could not be copied";
                return false;
            }
            // Links inside the copy are skipped because is_regular_file would follow them to files
            // that are not part of the copy.
            for (fs::recursive_directory_iterator it(hidden), end; it != end; ++it)
                if (!it->is_symlink() && it->is_regular_file() && !flushFile(it->path())) {
                    error = "the copy could not be flushed";
                    return false;
                }
        } else {
            // Without an overwrite option, an existing file under the hidden name raises and is
            // reported below.
            fs::copy_file(from, hidden, fs::copy_options::none);
            if (!flushFile(hidden)) {
                error = "the copy could not be flushed";
                return false;
            }
        }
    } catch (const fs::filesystem_error& e) {
        error = e.code().message();
        return false;
    }
    std::error_code a, b;
    const auto source = describeTree(from, a);
    const auto copy = describeTree(hidden, b);
    // Compares relative names, kinds and file sizes, not the bytes. A source that gained, lost or
    // resized a file during the copy is caught here.
    if (a || b || source != copy) {
        error = "the copy differs from its source";
        return false;
    }
    return true;
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Copies under a hidden name and renames the copy into place.
bool placeCopy(const fs::path& from, const fs::path& to, std::string& error) {
    const fs::path hidden = hiddenTemporaryBeside(to);
    if (!copyToHidden(from, hidden, error)) {
        removeQuietly(hidden);
        return false;
    }
    reached(1);
    // The hidden copy lies beside its target, on the target's volume: a real rename.
    int placed = ::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (placed != 0 && errno == EINVAL) {
        if (present(to)) {
            // placed is still nonzero here, so the branch below reports this error and removes the
            // hidden copy.
            errno = EEXIST;
        } else {
            placed = ::rename(hidden.c_str(), to.c_str());
        }
    }
    if (placed != 0) {
        // The text is taken before the clean-up, whose own system calls may change errno.
        error = std::strerror(errno);
        removeQuietly(hidden);
        return false;
    }
    reached(2);
    return true;
}

}  // namespace

// For "/p/a.fxp", process 4711 and counter 0 the name is "/p/.a.fxp.part-4711-0". It stays in the
// target's folder so that the final rename does not cross volumes. isAbandonedTransferCopy parses
// this form, so the two must change together.
fs::path hiddenTemporaryBeside(const fs::path& target) {
    for (;;) {
        const fs::path candidate = target.parent_path() / ("." + target.filename().string() + ".part-" + std::to_string(::getpid()) +
                                                           "-" + std::to_string(temporaryCounter.fetch_add(1)));
        if (!present(candidate))
            return candidate;
    }
}

bool isAbandonedTransferCopy(const fs::path& path) {
    const std::string name = path.filename().string();
    // The last ".part-" counts, as the target's own name may contain one. In ".a.fxp.part-4711-0"
    // it is at 6, which leaves "4711-0" to be split at the dash.
    const size_t at = name.rfind(".part-");
    if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at <= 1)
        return false;
    const std::string rest = name.substr(at + 6);
    const size_t dash = rest.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return false;
    const long pid = std::stol(rest.substr(0, dash));
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone means it is
    // gone; a process of another user fails with EPERM, and its copy is left alone.
    return pid > 0 && pid <= INT32_MAX && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool moveItem(const fs::path& from, const fs::path& to, std::string& error) {
    if (!present(from)) {
        error = "no such file or folder";
        return false;
    }
    if (present(to)) {
        // The same file under another spelling of its name (a disk that ignores letter case).
        std::error_code ec;
        if (!fs::equivalent(from, to, ec) || ec) {
            error = "the target exists";
            return false;
        }
        fs::rename(from, to, ec);
        if (ec)
            error = ec.message();
        return !ec;
    }
    if (renameNoReplace(from, to) == 0)
        return true;
    // Only a volume boundary leads to copying; any other failure ends the move with the source
    // untouched.
    if (errno != EXDEV) {
        error = std::strerror(errno);
        return false;
    }
    // Another volume: the source goes only once its copy is whole in place.
    if (!placeCopy(from, to, error))
        return false;
    std::error_code ec;
    fs::remove_all(from, ec);
    // The target is complete by now, so a source that cannot be removed is logged and the move
    // still answers true; the source may then remain in whole or in part.
    if (ec) {
        AM_STD::logFormat("ERROR: moved '{}' to '{}' but could not remove the source - {}.", from.string(), to.string(), ec.message());
    }
    reached(3);
    return true;
}

bool copyItem(const fs::path& from, const fs::path& to, std::string& error) {
    // Spares a long copy when the name is already taken; a target that appears later is caught by
    // the rename in placeCopy.
    if (present(to)) {
        error = "the target exists";
        return false;
    }
    return placeCopy(from, to, error);
}

bool isSameOrInside(const fs::path& folder, const fs::path& path) {
    std::error_code a, b;
    // Resolves links and dots, also for paths whose last parts do not exist yet.
    const fs::path f = fs::weakly_canonical(folder, a), p = fs::weakly_canonical(path, b);
    if (a || b)
        return false;
    auto fi = f.begin(), pi = p.begin();
    for (; fi != f.end(); ++fi, ++pi) {
        if (fi->empty() && std::next(fi) == f.end())
            break;  // a trailing separator
        // Compared part by part, so "/p/Bank2" is not inside "/p/Bank", as a plain text prefix
        // would suggest.
        if (pi == p.end() || *fi != *pi)
            return false;
    }
    return true;
}

fs::path chooseBackupName(const fs::path& file) {
    const fs::path candidates[3] = {fs::path(file.string() + ".bak"), fs::path(file.string() + ".bak1"), fs::path(file.string() + ".bak2")};
    // Only ".bak" and ".bak1" are given out. Once both exist, all three names are cleared and the
    // count starts again at ".bak".
    for (int i = 0; i < 2; ++i)
        if (!present(candidates[i]))
            return candidates[i];
    for (const fs::path& candidate : candidates)
        fs::remove(candidate);  // raises on failure
    return candidates[0];
}

fs::path moveFileToBackup(const fs::path& file) {
    const fs::path backup = chooseBackupName(file);
    std::error_code ec;
    fs::rename(file, backup, ec);
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        // The helper answers only true or false, so its failure is raised as a general I/O error.
        if (!AM_FilesystemSupport::moveOrCopy(file, backup))
            ec = std::make_error_code(std::errc::io_error);
    }
    if (ec)
        throw fs::filesystem_error("boost::filesystem::rename", file, backup, ec);
    return backup;
}

fs::path keepBackupOf(const fs::path& file) {
    const fs::path backup = chooseBackupName(file);
    // A hard link needs no copying and leaves the file in place, but both names then share one
    // content: the caller must replace the file, not write into it, or the backup changes too.
    // Where linking fails, a real copy is made.
    if (::link(file.c_str(), backup.c_str()) == 0)
        return backup;
    std::string error;
    if (!placeCopy(file, backup, error))
        throw fs::filesystem_error("boost::filesystem::rename", file, backup, std::make_error_code(std::errc::io_error));
    return backup;
}

void setTransferStepHookForTesting(TransferStepHook hook) { stepHook = hook; }

void setCrossVolumeForTesting(bool on) { crossVolumeForTesting.store(on); }

}  // namespace AM_Presets
