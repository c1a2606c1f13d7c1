/*
 * Moves items into and out of the user's trash, by rename where possible and by copy and removal
 * across file systems. A trashed item is a pair: the entry under "files" and a .trashinfo of the
 * same name under "info". moveToTrash writes the info file first and unlinks it when the item
 * could not be moved; restoreFromTrash moves the item first and deletes the info file last. The
 * functions share no state in memory, only these folders.
 */
#include "platform/AM_Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/AM_Desktop.h"
#include "platform/AM_KnownFolders.h"

namespace AM_Platform {

namespace {

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    // write may take only part of the text, so the loop goes on from the first byte not yet
    // written.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, otherwise a descriptor that takes nothing would keep the
        // loop running forever.
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Copies with links kept as links, for a trash on another device than the item.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          ec);
}

}  // namespace

std::filesystem::path trashFolder() {
    const std::filesystem::path data = knownFolder(KnownFolder::Data);
    return data.empty() ? data : data / "Trash";
}

bool moveToTrash(const std::filesystem::path& item, std::string& error) {
    std::filesystem::path trashed;
    return moveToTrash(item, error, trashed);
}

bool moveToTrash(const std::filesystem::path& item, std::string& error, std::filesystem::path& trashed) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(item, ec).lexically_normal();
    // symlink_status looks at the link itself, so a link whose target is gone can still be
    // trashed.
    const std::filesystem::file_status status = std::filesystem::symlink_status(absolute, ec);
    if (ec || !std::filesystem::exists(status)) {
        error = "no such file or folder";
        return false;
    }
    const std::filesystem::path trash = trashFolder();
    if (trash.empty()) {
        error = "no home folder";
        return false;
    }
    const std::filesystem::path files = trash / "files", info = trash / "info";
    // The parent comes first because mkdir makes one level only. A folder that is already there is
    // fine.
    for (const std::filesystem::path& folder : {trash, files, info}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + folder.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    std::string name = absolute.filename().string();
    // The root, or a path that ends in a slash, has an empty file name and is refused here.
    if (name.empty() || name == "." || name == "..") {
        error = "not a removable item";
        return false;
    }
    // The info file is created exclusively first: it reserves the entry's name against other
    // processes trashing an item of the same name at the same time.
    std::filesystem::path infoFile, target;
    int fd = -1;
    // The names tried for a.txt are a.txt, a.txt.2, a.txt.3 and so on up to a.txt.9999.
    for (int n = 1; n < 10000 && fd < 0; ++n) {
        const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
        infoFile = info / (candidate + ".trashinfo");
        target = files / candidate;
        // An entry without an info file also occupies its name, so both folders have to be free of
        // the candidate.
        if (std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
            continue;
        fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // EEXIST means the name is taken and the next number is tried; another error would repeat
        // for every candidate, so it ends the search.
        if (fd < 0 && errno != EEXIST) {
            error = "cannot write " + infoFile.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    if (fd < 0) {
        error = "too many trashed items named " + name;
        return false;
    }
    const bool written = writeAll(fd, "[Trash Info]\nPath=" + percentEncodePath(absolute.string()) +
                                          "\nDeletionDate=" + deletionDate() + "\n");
    ::close(fd);
    if (!written) {
        error = "cannot write " + infoFile.string();
        ::unlink(infoFile.c_str());
        return false;
    }
    // The name was free a moment ago; never replace an entry another process put there since.
    int moved = ::renameat2(AT_FDCWD, absolute.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL)
        moved = ::rename(absolute.c_str(), target.c_str());  // a file system without the flag
    if (moved == 0) {
        trashed = target;
        return true;
    }
    // A rename cannot cross file systems. The original is removed only after the whole copy
    // succeeded.
    if (errno == EXDEV) {
        copyTree(absolute, target, ec);
        if (!ec) {
            std::filesystem::remove_all(absolute, ec);
            if (!ec) {
                trashed = target;
                return true;
            }
            // Keep the item: a copy that stays in the trash while the original survives loses
            // nothing.
            error = "copied into the trash but cannot remove the original: " + ec.message();
            return false;
        }
        // The partial copy is cleared with its own error code, so that ec still holds the reason
        // the copy failed.
        std::error_code ignored;
        std::filesystem::remove_all(target, ignored);
        error = ec.message();
    } else {
        error = std::strerror(errno);
    }
    ::unlink(infoFile.c_str());
    return false;
}

bool restoreFromTrash(const std::filesystem::path& trashed, const std::filesystem::path& original, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(trashed, ec))) {
        error = "no longer in the trash";
        return false;
    }
    // Checked ahead of the move for a clear message; RENAME_NOREPLACE below still covers an item
    // that appears in between.
    if (std::filesystem::exists(std::filesystem::symlink_status(original, ec))) {
        error = "something else is at " + original.string();
        return false;
    }
    int moved = ::renameat2(AT_FDCWD, trashed.c_str(), AT_FDCWD, original.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL)
        moved = ::rename(trashed.c_str(), original.c_str());
    if (moved != 0 && errno == EXDEV) {
        // Back across devices: copied first, the trashed item removed only once the copy is whole.
        copyTree(trashed, original, ec);
        if (ec) {
            error = ec.message();
            std::error_code ignored;
            std::filesystem::remove_all(original, ignored);
            return false;
        }
        std::filesystem::remove_all(trashed, ec);
        moved = 0;
    }
    if (moved != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Trash/files/a.txt.2 leads to Trash/info/a.txt.2.trashinfo. The item is already back by now,
    // so a failed removal of the info file does not change the result.
    const std::filesystem::path info = trashed.parent_path().parent_path() / "info" / (trashed.filename().string() + ".trashinfo");
    std::filesystem::remove(info, ec);
    return true;
}

}  // namespace AM_Platform
