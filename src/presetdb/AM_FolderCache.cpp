/*
 * Searches a tree of folders and moves it to and from the table main.dirCache. Saving writes a row
 * for each node, parent first, with its level; loading rebuilds the nesting from the order and the
 * levels of the rows alone, so both sides must agree on that order. Disk paths pass through
 * storedName and fileSystemName on the way, while database paths stay in stored form in the tree
 * itself.
 */
#include "presetdb/AM_FolderCache.h"

#include <exception>

#include "foundation/AM_Log.h"
#include "presetdb/AM_DatabaseNames.h"
#include "presetdb/AM_SqlHelpers.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

constexpr int kRow = 100;
constexpr int kDone = 101;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void logTiming(const char* what, std::chrono::steady_clock::time_point scanClock, std::chrono::steady_clock::time_point start) {
    AM_STD::log("%.2f:%s in %.4f sec.", secondsSince(scanClock), what, secondsSince(start));
}

fs::path normalForm(const fs::path& path) {
    // lexically_normal keeps a trailing separator, so "/music/pads/" has no file name and is cut
    // to "/music/pads" below. The root alone is left as it is.
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

}  // namespace

std::string lastDatabaseFolder(const fs::path& dbPath) {
    const std::string text = AM_Sqlite::pathToUtf8(dbPath);
    const size_t slash = text.rfind('\\');
    // The virtual root "\" gives an empty name, and text without a separator comes back whole.
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

fs::path appendDatabaseFolder(const fs::path& dbPath, const fs::path& name) {
    std::string text = AM_Sqlite::pathToUtf8(dbPath);
    // The virtual root already ends in the separator: "\" and Pads give "\Pads", "\Local" and Pads
    // give "\Local\Pads". storedName replaces a backslash inside the name, which would otherwise
    // read as one more folder.
    if (text.empty() || text.back() != '\\')
        text += '\\';
    return fs::path(text + storedName(name));
}

void FolderCacheNode::saveToTable(const AM_Sqlite::Connection& connection, bool profile,
                                  std::chrono::steady_clock::time_point scanClock) const {
    const auto start = std::chrono::steady_clock::now();
    // Immediate takes the write lock before the table is looked for, so no other connection can
    // create it between the test and the CREATE.
    AM_Sqlite::Transaction transaction(connection, AM_Sqlite::Transaction::Kind::Immediate);
    if (tableExists(connection, "dirCache", "table"))
        AM_Sqlite::execute(connection, "DELETE FROM dirCache;");
    else
        AM_Sqlite::execute(connection, "CREATE TABLE main.dirCache(level INTEGER NOT NULL,fsPath TEXT NOT NULL,dbPath TEXT NOT NULL);");
    {
        AM_Sqlite::Statement insert(connection, "INSERT INTO main.dirCache (level, fsPath, dbPath) VALUES(?, ?, ?);");
        insertRows(insert, 0);
    }
    if (profile)
        logTiming("update directory cache", scanClock, start);
    transaction.end();
}

void FolderCacheNode::insertRows(AM_Sqlite::Statement& statement, int64_t level) const {
    statement.bindInt64(1, level);
    // The folder as stored text that leads back to it; the virtual root stays "\\".
    if (level == 0) {
        statement.bindPath(2, fsPath);
    } else {
        const std::string stored = storedName(std::string_view(fsPath.native()));
        statement.bindText(2, stored.data(), stored.size());
    }
    statement.bindPath(3, dbPath);
    const int rc = statement.step();
    // One statement serves the whole recursion, so it must be reset before the children bind to
    // it. The result was saved first and is checked after.
    statement.resetAndClearBindings();
    if (rc != kDone)
        AM_Sqlite::throwSqliteError(rc);
    for (const FolderCacheNode& child : children)
        child.insertRows(statement, level + 1);
}

bool FolderCacheNode::loadFromTable(const AM_Sqlite::Connection& connection, bool profile,
                                    std::chrono::steady_clock::time_point scanClock) {
    const auto start = std::chrono::steady_clock::now();
    children.clear();
    try {
        AM_Sqlite::Statement rows(connection, "SELECT level, fsPath, dbPath FROM main.dirCache");
        // Only the current parent's children grow, so the ancestors kept here never move.
        std::vector<FolderCacheNode*> parents;
        FolderCacheNode* parent = this;
        FolderCacheNode* last = this;
        int64_t depth = 0;
        int rc;
        while ((rc = rows.step()) == kRow) {
            const int64_t level = rows.columnInt64(0, 0);
            if (level == 0)
                continue;
            // With levels 1, 2, 1 for folders A, B, C, A goes under this node, B makes A the
            // parent, and C steps back to this node before it is added.
            while (level < depth && !parents.empty()) {
                parent = parents.back();
                parents.pop_back();
                --depth;
            }
            // A level more than one deeper than the last still goes only one level down.
            if (level > depth) {
                parents.push_back(parent);
                parent = last;
                ++depth;
            }
            parent->children.push_back(FolderCacheNode{fs::path(fileSystemName(rows.columnText(1))), fs::path(rows.columnText(2)), fs::path(), {}});
            // Taken after the push_back, which may move the siblings added before and leave an
            // older pointer stale.
            last = &parent->children.back();
        }
        if (rc != kDone)
            AM_Sqlite::throwSqliteError(rc);
    } catch (const AM_Sqlite::sqlite_exception& e) {
        // Nodes read before the failure stay in children, so the tree is complete only when the
        // result is true.
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
    if (profile)
        logTiming("restore directory cache", scanClock, start);
    return true;
}

bool FolderCacheNode::containsCanonicalPath(const fs::path& path) const {
    // Compared as given, without normalForm. Nodes read from the table have no canonical path and
    // match only an empty one.
    if (canonicalPath == path)
        return true;
    for (const FolderCacheNode& child : children)
        if (child.containsCanonicalPath(path))
            return true;
    return false;
}

const FolderCacheNode* FolderCacheNode::findChild(const std::string& name) const {
    // Looks at direct children only, and compares stored names, so the name asked for must be in
    // stored form too.
    for (const FolderCacheNode& child : children)
        if (lastDatabaseFolder(child.dbPath) == name)
            return &child;
    return nullptr;
}

bool FolderCacheNode::containsFileSystemPath(const fs::path& path) const {
    const fs::path wanted = normalForm(path);
    std::vector<const FolderCacheNode*> work{this};
    while (!work.empty()) {
        const FolderCacheNode* node = work.back();
        work.pop_back();
        // Both sides are normalised, so "/music/pads/" finds a node kept as "/music/pads".
        if (normalForm(node->fsPath) == wanted)
            return true;
        for (const FolderCacheNode& child : node->children)
            work.push_back(&child);
    }
    return false;
}

}  // namespace AM_Presets
