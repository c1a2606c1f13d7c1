#pragma once
// File-system services for the rest of the system: following shortcuts (symbolic links),
// copying and moving folder trees, creating folders the user can write to, the trash, showing a
// file in the file manager, volume tests, listings in natural order. Failures come back as
// results, most with one log line. No shared state; callable from any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace AM_FilesystemSupport {

// The target of a shortcut. `resolved` tells whether the target exists, `isDirectory` whether
// it is a folder. For a path that is no shortcut, or whose target is missing, the result is
// nothing, `resolved` is false and `isDirectory` tells whether the path itself is a folder.
std::optional<std::filesystem::path> resolveLink(const std::filesystem::path& path, bool& resolved, bool& isDirectory);

// Copies a file, or a folder with everything below it, to a target that must not exist yet.
// Folders are all created before any file is copied; links inside the tree are copied as links
// (never followed). What was copied before a failure stays.
bool copyRecursive(const std::filesystem::path& source, const std::filesystem::path& target);

// Renames the source to the target (an existing target file is replaced). Across file systems a
// folder is copied and the source removed, a file is copied over the target and removed; true
// only when the source ended up at the target and is gone from its old place.
bool moveOrCopy(const std::filesystem::path& source, const std::filesystem::path& target);

// True when the folder exists (created with its parents when missing) and is writable.
bool createDirectory(const std::filesystem::path& path);

// Gives the owner read and write access (and search access for folders) when missing. True
// unless that failed; a missing path is left alone and gives true.
bool fixPermissions(const std::filesystem::path& path);

// The permission bits as words ("owner_all group_read ... "), each followed by one blank.
std::string permissionsToString(uint32_t mask);

// Moves the item into the user's trash; true when it is there.
bool moveToRecycleBin(const std::filesystem::path& path);

// Shows the item in the file manager; true when the file manager was asked successfully.
bool reveal(const std::filesystem::path& path);

// The first element of the path and the rest ("a/b/c" gives "a" and "b/c"; "/a/b" gives "/" and
// "a/b"); a trailing separator is ignored.
std::pair<std::filesystem::path, std::filesystem::path> splitFirstComponent(const std::filesystem::path& path);

// Whether two existing paths lie on the same file system; nothing when that cannot be decided.
std::optional<bool> pathsOnSameVolume(const std::filesystem::path& a, const std::filesystem::path& b);

// The full paths of a folder's entries in natural order; empty for a missing or unreadable
// folder (the latter logged).
std::vector<std::filesystem::path> listDirectory(const std::filesystem::path& folder);

// The number of regular files (links followed) in a folder; 0 for a missing or unreadable one.
int countFiles(const std::filesystem::path& folder);

}  // namespace AM_FilesystemSupport

// Natural order of names (digit runs by value, letters without regard to case): negative, zero
// or positive.
int SCompareNatural(std::wstring_view a, std::wstring_view b);
int SCompareNatural(std::string_view utf8A, std::string_view utf8B);
