// Keeping the library in step with what the user does to preset files between scans: single
// files scanned in, renamed and moved presets, moved and removed folders, single text columns,
// the translation of folders to database paths through the roots, and single-preset reads.
#include <exception>
#include <thread>

#include "foundation/AM_Log.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presetdb/AM_PresetParseDelegate.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

constexpr int kRow = 100;
constexpr int kDone = 101;

std::string utf8(const fs::path& path) { return AM_Sqlite::pathToUtf8(path); }

void bindExactText(AM_Sqlite::Statement& statement, int parameter, const std::string& text) {
    statement.bindText(parameter, text.data(), text.size());
}

void stepDone(AM_Sqlite::Statement& statement) {
    const int rc = statement.step();
    statement.resetAndClearBindings();
    if (rc != kDone)
        AM_Sqlite::throwSqliteError(rc);
}

// A GLOB pattern that matches the text literally: every GLOB character as a one-character set.
std::string globLiteral(const std::string& text) {
    std::string pattern;
    for (const char c : text) {
        switch (c) {
        case '[': pattern += "[[]"; break;
        case ']': pattern += "[]]"; break;
        case '*': pattern += "[*]"; break;
        case '?': pattern += "[?]"; break;
        default: pattern += c; break;
        }
    }
    return pattern;
}

// Whether the root name begins the database path as a whole folder name.
bool rootNameBegins(const std::string& name, const std::string& db) {
    return db.compare(0, name.size(), name) == 0 && (db.size() == name.size() || db[name.size()] == '\\');
}

void rollbackQuietly(AM_Sqlite::Transaction& transaction) {
    if (!transaction.isAttached())
        return;
    try {
        transaction.rollback();
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
}

}  // namespace

// ---- roots ------------------------------------------------------------------------------------

const RootFolder* Database::Impl::findRoot(const fs::path& dbPath) const {
    const std::string db = utf8(dbPath);
    for (const RootFolder& root : roots_)
        if (rootNameBegins(utf8(root.name), db))
            return &root;
    return nullptr;
}

fs::path Database::Impl::findRootPath(const fs::path& dbPath) const {
    const RootFolder* root = findRoot(dbPath);
    return root ? root->folder : fs::path();
}

// ---- single files -----------------------------------------------------------------------------

std::optional<int64_t> Database::Impl::scanFileUnderRoot(const fs::path& file, std::optional<int64_t> presetID) {
    for (const RootFolder& root : roots_) {
        const fs::path relative = file.lexically_normal().lexically_relative(root.folder.lexically_normal());
        if (!relative.empty() && *relative.begin() != "..")
            return scanPresetFile(file, root.name, root.folder, *this, presetID);
    }
    return scanPresetFile(file, fs::path(), fs::path(), *this, presetID);
}

std::optional<int64_t> Database::Impl::addPresetFile(const fs::path& file, std::optional<int64_t> presetID) {
    if (!isNotAppleDoubleFile(file))
        return std::nullopt;
    const std::optional<int64_t> id = scanFileUnderRoot(file, presetID);
    incrementChangeCounter();
    for (DatabaseUpdatesDelegate* delegate : delegates_)
        delegate->presetsChanged(owner_);
    for (DatabaseUpdatesDelegate* delegate : delegates_)
        delegate->folderContentsChanged(owner_);
    return id;
}

std::optional<int64_t> Database::Impl::updatePreset(int64_t presetID, const fs::path& file) {
    deletePresetRows(presetID, true);
    return scanFileUnderRoot(file, presetID);
}

std::optional<int64_t> Database::Impl::rescanFile(const fs::path& folder, const std::string& name, const std::string& extension) {
    const fs::path path = folder / (name + extension);
    if (!isNotAppleDoubleFile(path))
        return std::nullopt;
    const fs::path dbFolder = makeDatabasePath(folder);
    const RootFolder* root = findRoot(dbFolder);
    if (dbFolder.empty() || !root) {
        AM_STD::log("rescanFile: '%s' lies in none of the library's folders.", utf8(path));
        return std::nullopt;
    }
    return scanPresetFile(path, root->name, root->folder, *this, std::nullopt);
}

void Database::Impl::rescanFiles(const std::vector<fs::path>& changed, const std::vector<fs::path>& added,
                                 const std::function<void(int, int)>& progress) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The installer writes through a connection of its own, so that the GUI side keeps reading
    // the last committed library and its edits never land in this transaction.
    struct InstallerConnection {
        Database::Impl& library;
        InstallerConnection(Database::Impl& l, AM_Sqlite::Connection db) : library(l) {
            library.installerConnection_ = std::move(db);
            library.installerThread_ = std::this_thread::get_id();
        }
        ~InstallerConnection() {
            library.installerThread_ = std::thread::id();
            library.installerConnection_ = AM_Sqlite::Connection();
        }
    } installer(*this, openWorkerConnection());
    AM_Sqlite::Transaction transaction(installerConnection_);
    const int last = static_cast<int>(changed.size() + added.size()) - 1;
    int count = 0;
    try {
        for (const fs::path& file : changed) {
            const std::optional<int64_t> id = findPresetID(file);
            if (!id)
                continue;
            updatePreset(*id, file);
            progress(last, count++);
        }
        for (const fs::path& file : added) {
            rescanFile(file.parent_path(), utf8(file.stem()), utf8(file.extension()));
            progress(last, count++);
        }
    } catch (const std::runtime_error& e) {
        rollbackQuietly(transaction);
        AM_STD::log("could not rescan presets, error: %s\n", e.what());
        return;
    }
    transaction.end();
}

// ---- names, paths and columns -----------------------------------------------------------------

void Database::Impl::setPresetName(int64_t presetID, const std::string& name) {
    try {
        AM_Sqlite::Transaction transaction(connection_);
        try {
            AM_Sqlite::Statement update(connection_, "UPDATE main.presets SET name=? WHERE presetID=?;");
            bindExactText(update, 1, name);
            update.bindInt64(2, presetID);
            stepDone(update);
            incrementChangeCounter();
            transaction.end();
        } catch (const AM_Sqlite::sqlite_exception&) {
            rollbackQuietly(transaction);
            throw;
        }
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
}

void Database::Impl::setPresetPath(int64_t presetID, const fs::path& dbFolderPath) {
    try {
        AM_Sqlite::Statement update(connection_, "UPDATE main.presets SET path=? WHERE presetID=?;");
        bindExactText(update, 1, utf8(dbFolderPath));
        update.bindInt64(2, presetID);
        stepDone(update);
        incrementChangeCounter();
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
}

void Database::Impl::setPresetField(int64_t presetID, int kind, const std::string& text) {
    // The column comes from the fixed list of kinds, never from outside text.
    const std::string column = presetColumnName(kind);
    try {
        AM_Sqlite::Statement update(connection_, "UPDATE main.presets SET " + column + "=? WHERE presetID=?;");
        bindExactText(update, 1, text);
        update.bindInt64(2, presetID);
        stepDone(update);
        incrementChangeCounter();
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("could not change field %s to '%s' for presetID %d, error: %s\n", column, text, presetID, e.what());
    }
}

// ---- folders ----------------------------------------------------------------------------------

SqlCondition Database::Impl::makeSubtreeCondition(const std::string& column, const fs::path& dbPath) {
    const std::string p = utf8(dbPath);
    return {"(" + column + " GLOB ? OR " + column + " = ?)", {globLiteral(p) + "\\*", p}};
}

std::vector<fs::path> Database::Impl::findPresetFolders(const fs::path& dbPath) {
    std::vector<fs::path> folders;
    const SqlCondition condition = makeSubtreeCondition("path", dbPath);
    try {
        AM_Sqlite::Statement query(connection_, "SELECT path FROM main.presets WHERE " + condition.sql + " GROUP BY path;");
        for (size_t i = 0; i < condition.parameters.size(); ++i)
            bindExactText(query, static_cast<int>(i + 1), condition.parameters[i]);
        int rc;
        while ((rc = query.step()) == kRow)
            folders.emplace_back(query.columnText(0));
        if (rc != kDone)
            AM_Sqlite::throwSqliteError(rc);
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    return folders;
}

void Database::Impl::moveFolder(const fs::path& oldDbPath, const fs::path& newDbPath, bool refresh) {
    std::vector<fs::path> folders = findPresetFolders(oldDbPath);
    folders.push_back(oldDbPath);
    const std::string oldText = utf8(oldDbPath);
    const std::string newText = utf8(newDbPath);
    // One transaction, so that a failure never leaves a folder half moved.
    try {
        AM_Sqlite::Transaction transaction(connection_);
        try {
            AM_Sqlite::Statement update(connection_, "UPDATE main.presets SET path=? WHERE path=?;");
            for (const fs::path& folder : folders) {
                const std::string text = utf8(folder);
                const std::string moved = text == oldText ? newText : newText + text.substr(std::min(oldText.size(), text.size()));
                bindExactText(update, 1, moved);
                bindExactText(update, 2, text);
                stepDone(update);
            }
            transaction.end();
        } catch (const AM_Sqlite::sqlite_exception&) {
            rollbackQuietly(transaction);
            throw;
        }
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    if (refresh)
        refreshFolderCache();
    incrementChangeCounter();
}

void Database::Impl::removeFolder(const fs::path& dbPath) {
    const SqlCondition onPath = makeSubtreeCondition("path", dbPath);
    const SqlCondition onDbPath = makeSubtreeCondition("dbPath", dbPath);
    const std::pair<std::string, const SqlCondition*> statements[] = {
        {"DELETE FROM main.tagMap WHERE presetID IN (SELECT presetID FROM main.presets WHERE " + onPath.sql + ");", &onPath},
        {"DELETE FROM main.presets WHERE " + onPath.sql + ";", &onPath},
        {"DELETE FROM main.dirCache WHERE " + onDbPath.sql + ";", &onDbPath},
    };
    try {
        AM_Sqlite::Transaction transaction(connection_);
        try {
            for (const auto& [sql, condition] : statements) {
                AM_Sqlite::Statement remove(connection_, sql);
                for (size_t i = 0; i < condition->parameters.size(); ++i)
                    bindExactText(remove, static_cast<int>(i + 1), condition->parameters[i]);
                stepDone(remove);
            }
            incrementChangeCounter();
            transaction.end();
        } catch (const AM_Sqlite::sqlite_exception& e) {
            AM_STD::log("could not delete presets in dir '%s', error: %s\n", utf8(dbPath), e.what());
            rollbackQuietly(transaction);
        }
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("could not delete presets in dir '%s', error: %s\n", utf8(dbPath), e.what());
    }
    // After the commit: the reload waits for a running scan, which must not wait for this
    // connection's write lock in turn.
    reloadFolderCaches();
}

// ---- single-preset reads ----------------------------------------------------------------------

fs::path Database::Impl::getPresetPath(int64_t presetID) {
    try {
        AM_Sqlite::Statement query(connection_, "SELECT path FROM main.presets WHERE presetID=?;");
        query.bindInt64(1, presetID);
        if (query.step() == kRow)
            return fs::path(query.columnText(0));
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    return {};
}

std::unique_ptr<PresetListItemData> Database::Impl::getPreset(int64_t presetID) {
    AM_Sqlite::Statement query(connection_, std::string("SELECT p.presetID, p.name, p.path, p.format, m.tagID FROM main.presets p LEFT "
                                                        "JOIN tagMap m ON m.presetID = p.presetID AND m.tagID < ") +
                                                std::to_string(kFirstVocabularyTag) + " WHERE p.presetID=?;");
    query.bindInt64(1, presetID);
    if (query.step() != kRow)
        return nullptr;
    auto row = std::make_unique<PresetListItemData>();
    row->id = query.columnInt64(0);
    row->name = query.columnText(1);
    row->databasePath = fs::path(query.columnText(2));
    row->extension = extensionOfFormat(static_cast<int>(query.columnInt64(3)));
    row->mark = static_cast<int32_t>(query.columnInt64(4, -1));
    row->directory = makeFileSystemPath(row->databasePath);
    return row;
}

}  // namespace AM_Presets
