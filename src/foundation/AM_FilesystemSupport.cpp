/*
 * Thin layer over std::filesystem, POSIX stat and the platform functions, turning their exceptions
 * and error codes into plain results. The functions build on one another: moveOrCopy falls back to
 * copyRecursive when a rename would cross file systems, createDirectory ends in fixPermissions,
 * and listDirectory and countFiles leave out the same entries through skippedEntry. Several
 * helpers differ just in whether they follow a symbolic link, and that choice decides what gets
 * copied, replaced or deleted.
 */
#include "foundation/AM_FilesystemSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "platform/AM_Desktop.h"
#include "platform/AM_FileLock.h"
#include "platform/AM_NaturalCompare.h"
#include "platform/AM_Shortcut.h"
#include "platform/AM_Trash.h"

namespace fs = std::filesystem;

namespace AM_FilesystemSupport {

namespace {

// Looks at the entry itself rather than what it points to, so a link whose target is gone still
// counts as existing. A plain fs::exists(path) would follow the link and call that place free.
bool linkExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Entries a listing leaves out: only those of a relative folder given as "./..." or "../...".
bool skippedEntry(const fs::path& entry) {
    // The first character of the whole path is tested, not that of the file name. A directory
    // iterator puts the folder in front of each name, so "/data/.hidden" is kept while "./a" is
    // left out.
    const std::string text = entry.string();
    return !text.empty() && text[0] == '.';
}

// Both calls throw on failure, and the catch in copyRecursive turns that into false. With
// copy_options::none an existing destination file is an error too, so nothing is overwritten.
void copyOne(const fs::path& from, const fs::path& to, bool isLink) {
    if (isLink)
        fs::copy_symlink(from, to);
    else
        fs::copy_file(from, to, fs::copy_options::none);
}

}  // namespace

std::optional<fs::path> resolveLink(const fs::path& path, bool& resolved, bool& isDirectory) {
    resolved = false;
    isDirectory = false;
    std::error_code ec;
    std::optional<fs::path> target = AM_Platform::readShortcut(path, ec);
    if (!target) {
        AM_STD::logFormat("Could not load link {} - most likely that is not a link. Error '{}'.", path.string(),
                          ec.message());
    } else {
        struct stat info {};
        // stat follows any further links, so a chain is tested at its far end, while the path
        // returned is the one readShortcut gave.
        if (::stat(target->c_str(), &info) == 0) {
            resolved = true;
            isDirectory = S_ISDIR(info.st_mode);
            return target;
        }
        AM_STD::logFormat("Could not resolve link for {}. Error '{}'.", path.string(), std::string(std::strerror(errno)));
    }
    // Reached when the path is no link or its target could not be read. For a link to nothing stat
    // fails here too, with ENOENT, and isDirectory stays false. ENOENT and ENOTDIR mean the path
    // is not there, which is an ordinary answer and not logged.
    struct stat self {};
    if (::stat(path.c_str(), &self) == 0) {
        isDirectory = S_ISDIR(self.st_mode);
    } else if (errno != ENOENT && errno != ENOTDIR) {
        AM_STD::logFormat("Could not determine if {} is a directory.", path.string());
    }
    return std::nullopt;
}

bool copyRecursive(const fs::path& source, const fs::path& target) {
    try {
        // The two tests differ on purpose: the source must exist after following links, while on
        // the target side even a link to nothing blocks the copy.
        if (!fs::exists(source) || linkExists(target))
            return false;
        if (!fs::is_directory(source)) {
            fs::copy_file(source, target, fs::copy_options::none);
            return true;
        }
        // Creates one level, so the parent of the target must exist already; otherwise this throws
        // and the result is false.
        if (!fs::create_directory(target))
            return false;
        struct Copy { fs::path from, to; bool isLink; };
        std::vector<std::pair<fs::path, fs::path>> stack{{source, target}};
        std::vector<fs::path> folders;
        std::vector<Copy> files;
        // The tree is walked to its end before anything is created below the target. If the target
        // lies inside the source, the walk finds it still empty and stops there, instead of
        // finding its own copies again and again.
        while (!stack.empty()) {
            // Copies the pair out of the stack: pop_back destroys the element, so a reference to
            // it would dangle in the loop below.
            const auto [from, to] = stack.back();
            stack.pop_back();
            for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
                const fs::path destination = to / entry.path().filename();
                // The link test must come first, because is_directory follows links. A link to a
                // folder would otherwise be walked as a folder, and one pointing back up the tree
                // would keep the walk going.
                if (entry.is_symlink()) {
                    files.push_back({entry.path(), destination, true});
                } else if (entry.is_directory()) {
                    stack.emplace_back(entry.path(), destination);
                    folders.push_back(destination);
                } else {
                    files.push_back({entry.path(), destination, false});
                }
            }
        }
        // Parents come before their children here, since a folder is read after it was itself
        // recorded: "t/a" precedes "t/a/b". create_directory makes a single level and relies on
        // that order.
        for (const fs::path& folder : folders)
            fs::create_directory(folder);
        for (const Copy& file : files)
            copyOne(file.from, file.to, file.isLink);
        return true;
    } catch (const fs::filesystem_error& e) {
        AM_STD::logFormat("Could not copy {} to {} - {}.", source.string(), target.string(), std::string(e.what()));
        return false;
    }
}

bool moveOrCopy(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::rename(source, target, ec);
    if (!ec)
        return true;
    // Linux renames only within one file system; elsewhere the move becomes a copy and delete.
    if (ec != std::errc::cross_device_link)
        return false;
    // The status of the entry itself is needed, so that a link is moved as a link and not mistaken
    // for the file or folder behind it.
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec)
        return false;
    if (fs::is_directory(status)) {
        // copyRecursive refuses an existing target, so folders are not merged. The source is
        // removed after a complete copy; if the removal fails, the result is false although the
        // target is complete.
        if (!copyRecursive(source, target))
            return false;
        fs::remove_all(source, ec);
        return !ec;
    }
    if (fs::is_symlink(status)) {
        // copy_symlink cannot replace an existing entry, so the target is cleared first.
        // linkExists also catches an old link to nothing, which would block the new one just the
        // same.
        if (linkExists(target) && !fs::remove(target, ec))
            return false;
        fs::copy_symlink(source, target, ec);
    } else {
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    }
    if (ec)
        return false;
    fs::remove(source, ec);
    return !ec;
}

bool createDirectory(const fs::path& path) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (exists && !fs::is_directory(path, ec))
        return false;
    if (!exists) {
        // The return value is ignored on purpose: it is also false when the folder turned up in
        // the meantime, so the error code alone tells of a failure.
        fs::create_directories(path, ec);
        if (ec) {
            AM_STD::logFormat("Could not create dir at {} - {}.", path.string(), ec.message());
            return false;
        }
    }
    return fixPermissions(path);
}

bool fixPermissions(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Must come before the test of ec, since a missing path can set the error code as well and
    // would then be reported as a failure.
    if (status.type() == fs::file_type::not_found)
        return true;
    if (ec) {
        AM_STD::logFormat("Error: Failed to fix permissions for '{}': {}", path.string(), ec.message());
        return false;
    }
    // Folders need search access to be usable; plain files are not made executable.
    const fs::perms wanted = fs::is_directory(status) ? fs::perms::owner_all
                                                      : fs::perms::owner_read | fs::perms::owner_write;
    if ((status.permissions() & wanted) == wanted)
        return true;
    // Another user's folder (a system-wide install) is theirs to set: it is read as it is.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid())
        return true;
    // Adds the wanted bits and keeps the others: a folder with 0555 lacks owner write, fails the
    // mask test above and becomes 0755.
    fs::permissions(path, wanted, fs::perm_options::add, ec);
    if (ec) {
        AM_STD::logFormat("Error: Failed to fix permissions for '{}': {}", path.string(), ec.message());
        return false;
    }
    return true;
}

// Example: 0754 gives "owner_all group_read group_exe others_read ". The two special values return
// early and, unlike the words, carry no trailing blank; without its test 0xFFFF would be spelled
// out as every word there is.
std::string permissionsToString(uint32_t mask) {
    if (mask == 0)
        return "no_perms";
    if (mask == 0xFFFF)
        return "perms_not_known";
    std::string text;
    struct Group { uint32_t read, write, exe; const char* all; const char* r; const char* w; const char* x; };
    for (const Group& g : {Group{0400, 0200, 0100, "owner_all ", "owner_read ", "owner_write ", "owner_exe "},
                           Group{040, 020, 010, "group_all ", "group_read ", "group_write ", "group_exe "},
                           Group{04, 02, 01, "others_all ", "others_read ", "others_write ", "others_exe "}}) {
        if ((mask & (g.read | g.write | g.exe)) == (g.read | g.write | g.exe)) {
            text += g.all;
            continue;
        }
        if (mask & g.read)
            text += g.r;
        if (mask & g.write)
            text += g.w;
        if (mask & g.exe)
            text += g.x;
    }
    struct Flag { uint32_t bit; const char* word; };
    for (const Flag& f : {Flag{040000, "symlink_perms "}, Flag{04000, "set_uid_on_exe "}, Flag{02000, "set_gid_on_exe "},
                          Flag{01000, "sticky_bit "}, Flag{010000, "add_perms "}, Flag{020000, "remove_perms "}})
        if (mask & f.bit)
            text += f.word;
    return text;
}

bool moveToRecycleBin(const fs::path& path) {
    std::string error;
    if (AM_Platform::moveToTrash(path, error))
        return true;
    AM_STD::logFormat("Error: moving '{}' to the trash failed - {}.", path.string(), error);
    return false;
}

bool reveal(const fs::path& path) {
    std::string error;
    if (AM_Platform::revealInFileManager(path, error))
        return true;
    AM_STD::logFormat("ERROR revealing file or folder '{}': {}.", path.string(), error);
    return false;
}

std::pair<fs::path, fs::path> splitFirstComponent(const fs::path& path) {
    std::string text = path.string();
    // Without this, iterating "a/b/" yields an empty last element, which would put the separator
    // back and give "b/" as the rest. The size test keeps the root "/" from becoming empty.
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const fs::path trimmed(text);
    if (trimmed.empty())
        return {};
    auto it = trimmed.begin();
    fs::path first = *it++;
    fs::path rest;
    for (; it != trimmed.end(); ++it)
        rest /= *it;
    return {first, rest};
}

std::optional<bool> pathsOnSameVolume(const fs::path& a, const fs::path& b) {
    try {
        // Links are resolved first, so the devices of the real locations are compared. canonical
        // throws for a path that does not exist, which ends as no answer below.
        const fs::path ca = fs::canonical(a), cb = fs::canonical(b);
        std::string error;
        std::optional<bool> same = AM_Platform::onSameDevice(ca, cb, error);
        if (!same)
            AM_STD::logFormat("Error-pathsOnSameVolume: {}", error);
        return same;
    } catch (const fs::filesystem_error& e) {
        AM_STD::logFormat("Error-pathsOnSameVolume: {}", std::string(e.what()));
    } catch (...) {
    }
    return std::nullopt;
}

std::vector<fs::path> listDirectory(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return entries;
    fs::directory_iterator it(folder, ec), end;
    // The error is checked before the iterator is used, and a failure midway drops the names
    // gathered so far: callers get the whole listing or an empty one.
    for (; !ec && it != end; it.increment(ec))
        if (!skippedEntry(it->path()))
            entries.push_back(it->path());
    if (ec) {
        AM_STD::logFormat("ERROR: could not list {} - {}.", folder.string(), ec.message());
        return {};
    }
    // Each name is decoded once, not at every comparison; equal names in natural order keep a
    // fixed order by their bytes.
    struct Keyed { std::wstring key; fs::path path; };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (fs::path& entry : entries)
        keyed.push_back({AM_STD::wideFromPath(entry), std::move(entry)});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
        const int order = AM_Platform::compareLogical(std::wstring_view(x.key), std::wstring_view(y.key));
        return order != 0 ? order < 0 : x.path.native() < y.path.native();
    });
    entries.clear();
    for (Keyed& k : keyed)
        entries.push_back(std::move(k.path));
    return entries;
}

int countFiles(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return 0;
    int count = 0;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate error code keeps one unreadable entry from ending the loop; it is simply not
        // counted, and neither is a link to nothing.
        std::error_code entryError;
        if (!skippedEntry(it->path()) && it->is_regular_file(entryError))
            ++count;
    }
    if (ec) {
        AM_STD::logFormat("ERROR: could not count the files of {} - {}.", folder.string(), ec.message());
        return 0;
    }
    return count;
}

}  // namespace AM_FilesystemSupport

int SCompareNatural(std::wstring_view a, std::wstring_view b) { return AM_Platform::compareLogical(a, b); }

int SCompareNatural(std::string_view utf8A, std::string_view utf8B) {
    return AM_Platform::compareLogicalUTF8(utf8A, utf8B);
}
