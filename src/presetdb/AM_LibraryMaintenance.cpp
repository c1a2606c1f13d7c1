// Keeping the library in step with what the user does to preset files between scans: single
// files scanned in, renamed and moved presets, moved and removed folders, single text columns,
// the translation of folders to database paths through the roots, and single-preset reads.
#include <exception>
#include <thread>

#include "foundation/AM_Log.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presetdb/AM_PresetParseDelegate.h"
#include "presetdb/AM_StatementSteps.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

// A GLOB pattern that matches the text literally: every GLOB character as a one-character set.
std::string globLiteral(const std::string& text) {
    // "a[1]*" becomes "a[[]1[]][*]". A backslash passes through unchanged, as GLOB knows no escape
    // character, so the separators of a database path need no treatment.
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
    // The character after the name must be a separator or the end: "Local" begins "Local\Bass" and
    // "Local" but not "Locals\Bass". When db is shorter than name the comparison already fails, so
    // the index stays inside the string.
    return db.compare(0, name.size(), name) == 0 && (db.size() == name.size() || db[name.size()] == '\\');
}

// Runs inside a catch block, where a second exception would hide the first error and skip the
// caller's own log line, so a failed rollback is logged here. A transaction that is no longer
// attached has nothing to take back.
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
    // The first match in the order of roots_ wins. The result points into roots_ and holds until
    // that list changes; null means that no root name begins the path.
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
        // Compared as text, without touching the disk: under the root /p, /p/Bass/a.h2p gives
        // Bass/a.h2p, while /q/a.h2p gives ../q/a.h2p and is passed over. The result is empty when
        // no relative form exists, as between an absolute and a relative path.
        const fs::path relative = file.lexically_normal().lexically_relative(root.folder.lexically_normal());
        if (!relative.empty() && *relative.begin() != "..")
            return scanPresetFile(file, root.name, root.folder, *this, presetID);
    }
    return scanPresetFile(file, fs::path(), fs::path(), *this, presetID);
}

std::optional<int64_t> Database::Impl::updatePreset(int64_t presetID, const fs::path& file) {
    WriteUnit unit(activeConnection());
    // The old rows must go before the scan, which is handed the same presetID for the new ones.
    if (!deletePresetRows(presetID, true))
        return std::nullopt;
    const std::optional<int64_t> id = scanFileUnderRoot(file, presetID);
    if (!id) {
        AM_STD::log("the library keeps its entry of '%s' as the file could not be read.", utf8(file));
        return std::nullopt;  // rolled back: the old rows and marks stay
    }
    unit.commit();
    return id;
}

std::optional<int64_t> Database::Impl::rescanFile(const fs::path& folder, const std::string& name, const std::string& extension) {
    const fs::path path = folder / (name + extension);
    if (!isNotAppleDoubleFile(path))
        return std::nullopt;
    const fs::path dbFolder = makeDatabasePath(folder);
    const RootFolder* root = findRoot(dbFolder);
    // The empty path is tested by itself, since a root with an empty name would count as beginning
    // it.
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
    // Declared after the installer, so it is destroyed first: the transaction ends while its
    // connection is still there, and the mutex is released last. Immediate asks SQLite for the
    // write lock now rather than at the first write.
    AM_Sqlite::Transaction transaction(installerConnection_, AM_Sqlite::Transaction::Kind::Immediate);
    // Index of the last file, the first argument of each report: 2 changed and 3 added files give
    // 4, and count starts at 0. Two empty lists give -1, and progress is not called.
    const int last = static_cast<int>(changed.size() + added.size()) - 1;
    int count = 0;
    try {
        for (const fs::path& file : changed) {
            const std::optional<int64_t> id = findPresetID(file);
            if (!id)
                continue;
            // The result is not needed: a file that cannot be read keeps its old entry and the run
            // goes on with the next one. A runtime_error that gets out of here, in contrast, takes
            // back the whole run.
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

// ---- folders ----------------------------------------------------------------------------------

SqlCondition Database::Impl::makeSubtreeCondition(const std::string& column, const fs::path& dbPath) {
    const std::string p = utf8(dbPath);
    // For "path" and "Local\Bass" the parameters are "Local\Bass\*" and "Local\Bass", in the order
    // of the question marks; "Local\Bassline" matches neither. The column goes into the SQL as it
    // is, so it must be a fixed name and not user text.
    return {"(" + column + " GLOB ? OR " + column + " = ?)", {globLiteral(p) + "\\*", p}};
}

std::vector<fs::path> Database::Impl::findPresetFolders(const fs::path& dbPath) {
    std::vector<fs::path> folders;
    const SqlCondition condition = makeSubtreeCondition("path", dbPath);
    try {
        AM_Sqlite::Statement query(activeConnection(), "SELECT path FROM main.presets WHERE " + condition.sql + " GROUP BY path;");
        for (size_t i = 0; i < condition.parameters.size(); ++i)
            bindExactText(query, static_cast<int>(i + 1), condition.parameters[i]);
        int rc;
        while ((rc = query.step()) == kRow)
            folders.emplace_back(query.columnText(0));
        // Any code other than a row ends the loop, so an error has to be told from the regular end
        // here. After a logged error the caller gets the folders read so far.
        if (rc != kDone)
            AM_Sqlite::throwSqliteError(rc);
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    return folders;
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
    // The limit on tagID stands in the join and not in WHERE, so a preset without such a tag still
    // yields a row, with a null tagID. Errors are not caught here, unlike in getPresetPath, and
    // reach the caller.
    AM_Sqlite::Statement query(connection_, std::string("SELECT p.presetID, p.name, p.path, p.format, m.tagID FROM main.presets p LEFT "
                                                        "JOIN tagMap m ON m.presetID = p.presetID AND m.tagID < ") +
                                                std::to_string(kFirstVocabularyTag) + " WHERE p.presetID=?;");
    query.bindInt64(1, presetID);
    if (query.step() != kRow)
        return nullptr;
    auto row = std::make_unique<PresetListItemData>();
    row->id = query.columnInt64(0);
    row->name = query.columnText(1);
    const fs::path databasePath(query.columnText(2));
    row->extension = extensionOfFormat(static_cast<int>(query.columnInt64(3)));
    row->mark = static_cast<int32_t>(query.columnInt64(4, -1));
    row->setFolder(makeFileSystemPath(databasePath), databasePath);
    return row;
}

}  // namespace AM_Presets
