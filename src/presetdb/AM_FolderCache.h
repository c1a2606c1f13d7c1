#pragma once
// The folder tree of a preset library: one node per folder below the library's roots, walked by
// the scan and kept in the table main.dirCache so that the browser gets its folders without
// walking the disk. A tree is a value; the library guards the trees it shares between threads.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "presetdb/AM_Sqlite.h"

namespace AM_Presets {

// Database paths join their folders with "\"; the virtual root of a tree is "\" in all three paths.
inline constexpr const char* kVirtualRootPath = "\\";

struct FolderCacheNode {
    std::filesystem::path fsPath{kVirtualRootPath};
    std::filesystem::path dbPath{kVirtualRootPath};
    std::filesystem::path canonicalPath{kVirtualRootPath};  // empty in nodes read from the table
    std::vector<FolderCacheNode> children;                   // in the order the walk met them

    // Replaces the rows of main.dirCache (created when missing) by this tree, depth first, in one
    // transaction. Raises the access layer's failures (the transaction is rolled back then).
    void saveToTable(const AM_Sqlite::Connection& connection, bool profile, std::chrono::steady_clock::time_point scanClock) const;
    void insertRows(AM_Sqlite::Statement& statement, int64_t level) const;
    // Rebuilds the children from main.dirCache; false (logged) on a database failure.
    bool loadFromTable(const AM_Sqlite::Connection& connection, bool profile, std::chrono::steady_clock::time_point scanClock);

    bool containsCanonicalPath(const std::filesystem::path& path) const;
    // The first child whose database path ends in that folder name, or null.
    const FolderCacheNode* findChild(const std::string& name) const;
    // Depth first: the first node (this one included) whose file-system path is the given one.
    bool containsFileSystemPath(const std::filesystem::path& path) const;
};

// The last folder name of a database path ("Local\Pads" gives "Pads").
std::string lastDatabaseFolder(const std::filesystem::path& dbPath);
// A database path with one more folder.
std::filesystem::path appendDatabaseFolder(const std::filesystem::path& dbPath, const std::filesystem::path& name);

}  // namespace AM_Presets
