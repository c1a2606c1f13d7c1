#pragma once
// The preset library: one SQLite file per product and preset kind that indexes every preset file
// below its root folders, with the tags, favourite marks and searches of each preset, and the
// lock that makes one process its owner.
//
// Threads: the GUI thread constructs, opens and destroys the library and runs the record, mark and
// favourites-file operations on the library connection, whose statements wait at most 250 ms for
// another connection's write lock; an edit that finds the library busy longer is queued and the
// timer applies it. The scan thread writes through a connection of its own (openWorkerConnection)
// and holds the library mutex only while it writes (the folder cache, then its batch), so that in
// WAL mode the GUI side keeps reading the last committed library; the edits made while a scan
// runs are applied again by its batch. state, progress, scanning and the abort request are
// atomics that either thread may read. The folder trees are replaced whole under a lock of their
// own, held only briefly. The sound-set installer's rescanFiles holds the library mutex and
// writes through a connection of its own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AM_TimerClient.h"
#include "presetdb/AM_ContentWatch.h"
#include "presetdb/AM_DatabaseNames.h"
#include "presetdb/AM_FilesystemObserver.h"
#include "presetdb/AM_FolderCache.h"
#include "presetdb/AM_LibraryFileLock.h"
#include "presetdb/AM_PresetCatalogue.h"
#include "presetdb/AM_PresetListItemData.h"
#include "presetdb/AM_SearchList.h"
#include "presetdb/AM_Sqlite.h"
#include "presetdb/AM_TagDescription.h"

namespace AM_Presets {

// What the library tells its update delegates.
enum LibraryState : int {
    kStateConstructed = 0,
    kStateOpening = 1,
    kStateScanning = 2,      // a scan or bulk change runs over usable content
    kStateFoldersWalked = 3, // the scan reads the preset files
    kStateOtherOwner = 4,    // another process owns the library, or scans it
    kStateRebuilding = 5,    // the content is rebuilt from scratch
    kStateReady = 6,
};

// Schema version of the library's own tables.
inline constexpr int64_t kLibraryVersion = 8;
// Tag ids from here on are vocabulary tags; below are the favourite marks.
inline constexpr int64_t kFirstVocabularyTag = 10000;
// Metadata kinds: the text columns of main.presets.
enum MetaDataKind : int { kMetaAuthor = 1, kMetaDescription = 2, kMetaUsage = 3, kMetaName = 4, kMetaBank = 7 };

// One root of the library: the first part of every database folder path below it, and its folder.
struct RootFolder {
    std::filesystem::path name;
    std::filesystem::path folder;
};

// One preset file found by a scan; format 0 entries are neither parsed nor inserted.
struct ScanEntry {
    int format = 0;
    std::filesystem::path filePath;
    std::filesystem::path folderPath;  // database folder path
    int64_t lastWrite = 0;
    std::string author, description, usage, bank;
    std::vector<int64_t> tags;  // in the order first met, no repeats
};

// A preset's texts and its tag ids grouped by tag group (ascending within a group).
struct PresetMetaData {
    std::string author, usage, description, bank;
    std::map<int64_t, std::vector<int64_t>> tagsByGroup;
};

using PresetRowCompare = std::function<bool(const PresetListItemData&, const PresetListItemData&)>;
// Gives rows read once per preset with -1 for the mark the marks a join of the tag map's mark
// range (tag ids below 10000) would give them: one row per mark in ascending order, a preset
// without marks keeping its one row; the rows keep their order. A few rows look their marks up
// one by one, many read every mark at once. Raises the access layer's failures.
void addPresetMarks(const AM_Sqlite::Connection& db, PresetRows& rows);
// The row's name as a wide text, converted once and kept in the row.
const std::wstring& PresetRowWideName(PresetListItemData& row);

// "Column name" of a metadata kind ("author", "desc", "use", "name", "bank"), "" otherwise.
std::string presetColumnName(int kind);
// Display name of a mark: 0 "Junk", -1 "None", 1..98 "Favourite n", anything else "?".
std::string favouriteMarkName(int64_t mark);

struct FavouritesImportResult {
    std::vector<int> foundMarks;
    int unchanged = 0;
    int missing = 0;
    int applied = 0;
    std::optional<std::string> error;
};

struct FavouritesFileInfo {
    std::string manufacturer, mainProduct, subProduct;
    std::vector<int> marks;  // -1 for a key that names no mark
    std::optional<std::string> error;
};

// The header of a favourites file, for the browser's import menu.
FavouritesFileInfo readFavouritesFileInfo(const std::filesystem::path& file);

class Database;

// Notifications from a library to the module preset lists, called on the GUI thread. The owner
// is the library's facade.
class DatabaseUpdatesDelegate {
public:
    virtual void databaseStateChanged(Database* owner, int state, bool flag) = 0;
    virtual void presetsChanged(Database* owner) = 0;
    virtual void folderContentsChanged(Database* owner) = 0;
    virtual void folderTreeChanged(Database* owner, bool rebuildTree) = 0;
    virtual void tagsChanged(Database* owner) = 0;
    virtual void metaDataChanged(Database* owner, int kind) = 0;
    virtual void searchesChanged(Database* owner) = 0;
    virtual void searchUpdated(Database* owner) = 0;
    virtual void databaseClosing(Database* owner) = 0;
    virtual void soundSetInstalled(Database* owner) = 0;
    // The editor timer that ticks the library for this delegate, if any: the library leaves it
    // when the last delegate of that timer is removed.
    virtual AM_TimerHost* getTimerHost() { return nullptr; }
    virtual ~DatabaseUpdatesDelegate() = default;
};

// The object through which the program holds a library; owns its implementation. Every
// operation runs on the caller's thread (the GUI thread, or the sound-set installer's).
class Database {
public:
    class Impl;
    // Opens the connection; the access layer's exceptions pass to the caller.
    explicit Database(const std::filesystem::path& libraryPath);
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Impl* impl() const { return impl_.get(); }

    // A root whose database name is already present is not added again.
    void addRoot(const std::filesystem::path& name, const std::filesystem::path& folder);
    bool removePreset(int64_t presetID);
    // Reads the file again under the same id; the preset keeps its mark, and a file that cannot
    // be read leaves the old entry (the answer is then none).
    std::optional<int64_t> reloadPreset(int64_t presetID, const std::filesystem::path& file);
    // Adds every regular file below the folder; linked folders are not followed. File-system
    // failures raise.
    void addPresetsInFolder(const std::filesystem::path& folder);
    PresetRows queryPresets(const std::string& sql, const PresetRowCompare& compare = {});  // raises
    PresetRows queryPresetsBound(const std::string& sql, const std::vector<std::string>& parameters,
                                 const PresetRowCompare& compare = {});  // raises
    PresetRows queryPresetsWithMarks(const std::string& sql);  // raises
    // Column 0 of the first row (NULL and no row give 0). Raises.
    int32_t queryCountBound(const std::string& sql, const std::vector<std::string>& parameters);
    std::filesystem::path getPresetPath(int64_t presetID);
    std::unique_ptr<PresetListItemData> getPreset(int64_t presetID);
    std::unique_ptr<PresetMetaData> getMetaData(int64_t presetID);
    void setPresetField(int kind, int64_t presetID, const std::string& text);
    void setFavourite(int64_t presetID, int64_t index);
    int64_t countUserTags(int64_t presetID);
    std::string getBank(int kind, int64_t presetID);
    void setPresetPath(int64_t presetID, const std::filesystem::path& dbFolderPath);
    void setPresetName(int64_t presetID, const std::string& name);
    bool exportFavourites(const std::filesystem::path& file, const std::string& manufacturer, const std::string& mainProduct,
                          const std::string& subProduct, std::optional<int> mark = std::nullopt);
    FavouritesImportResult importFavourites(const std::filesystem::path& file, const std::string& manufacturer,
                                            const std::string& mainProduct, const std::string& subProduct,
                                            std::optional<int> mark = std::nullopt, std::optional<int> targetMark = std::nullopt);
    void clearFavourites(const std::optional<std::vector<int64_t>>& marks = std::nullopt);
    // Gives the target the source's mark; a source without a mark changes nothing.
    void copyFavourite(int64_t sourceID, int64_t targetID);
    void notifyDelegates(int kind);
    // Removing the last delegate aborts a running scan.
    void removeUpdatesDelegate(DatabaseUpdatesDelegate* delegate);
    // True once after another process changed the library; the folder trees are read again then.
    // Raises.
    bool checkForExternalChange();
    bool hasFolder(const std::filesystem::path& fsPath);

private:
    std::unique_ptr<Impl> impl_;
};

// What a scan is asked to do: mode is checkVersion's answer when open starts it (0 new tables,
// 1 recreated, 2 current) and 2 for later scans; incremental 1 only adds new files.
struct ScanRequest {
    bool profile = false;
    int mode = 2;
    bool slow = false;
    int incremental = 0;
};
// The scan body, run on the library's scan thread with nothing locked yet.
using ScanBody = std::function<bool(Database::Impl& library, const ScanRequest& request)>;

// Timings of one library's last scan, in seconds: from the start of the parse pass to the end of
// each file (scan), to its mapping (load), and the parse of the file alone.
struct ScanStatistics {
    struct Measure {
        double min = -1.0, max = 0.0, total = 0.0;
    };
    Measure scan, load, parse;
    double count = 0.0;
    void add(double scanSeconds, double loadSeconds, double parseSeconds);
};

// A condition on a database folder column with its texts to bind, in order.
struct SqlCondition {
    std::string sql;
    std::vector<std::string> parameters;
};

class Database::Impl : public AM_TimerClient, public SearchListOwner, public AM_FilesystemObserver::Listener {
public:
    Impl(Database* owner, const std::filesystem::path& libraryPath);
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // ---- opening, schema, lock, recovery ----

    // True when this object owns the library (lock held). Raises the access layer's failures.
    bool open(const std::filesystem::path& tagList, const std::filesystem::path& nksMapping, bool profile, bool scanOnStartup,
              bool slowScan);
    int checkVersion();  // 0 globals created, 1 older schema recreated, 2 current
    void createTables();
    void ensureIndex(const char* name);
    void ensureCoveringTagIndexes();
    void ensurePresetTextIndex();
    bool isTagsDatabaseInSync();
    void setDescription(AM_Tags::Description description);
    void reloadSearches();
    void abortScan();
    // A change of many files by another part of the program (a sound set's install): the library
    // reads scanning, its scan flag 2, until the end. The flag is written on the library
    // connection, tried again while another connection writes, for about a second in all; a
    // library still busy then refuses the change with busy and stays as it was. The end never
    // fails: a flag it cannot clear is cleared by the timer, the library reading ready meanwhile.
    void beginBulkChange();
    void endBulkChange();
    // Tries the lock again (a library without it does so when its lists refresh).
    bool tryLock() { return lock_.lock(); }
    bool ownsLibrary() const { return lock_.isHeld(); }

    // A further connection on the library file with the same settings, the busy timeout and the
    // tags database attached; for the scan thread and other workers. An in-memory library has no
    // second connection: it answers the library connection.
    AM_Sqlite::Connection openWorkerConnection() const;

    // The scan run by open and startScan: the library's own body, else a process-wide one, else
    // the built-in scan (runScan). Tests and tools install bodies of their own.
    static void setDefaultScanBody(ScanBody body);
    void setScanBody(ScanBody body) { scanBody_ = std::move(body); }
    // Starts the scan thread with the library's own scan body, or the built-in scan.
    bool startScanThread(const ScanRequest& request);
    bool abortRequested() const { return abortRequested_.load(); }
    // Called on the scan thread when the built-in scan has walked the folders (state 3), when it
    // has read the files, before it writes them (state 5), and when it has written them, before
    // it clears the scan flag (state 6): lets tests meet a scan at a known point. Set it before
    // the scan starts.
    void setScanPhaseHook(std::function<void(LibraryState)> hook) { scanPhaseHook_ = std::move(hook); }

    // ---- scan state, change counter, publishing ----

    void setScanState(int value);  // 0..3; raises
    void setScanStateWaiting(int value);  // as setScanState, tried again while busy (about a second)
    int getScanState();            // 1 on any failure
    bool isScanClean() { const int s = getScanState(); return s == 0 || s == 3; }
    void incrementChangeCounter() override;
    void setState();  // publishes the state to the delegates when it changed
    LibraryState state() const { return static_cast<LibraryState>(state_.load()); }
    void setStateValue(LibraryState s) { state_.store(s); }
    LibraryState publishedState() const { return publishedState_; }
    int64_t changeCounter() const { return changeCounter_.load(); }
    // A number that changes whenever the presets or their tags may have changed, through any
    // connection or process (ContentWatch); GUI thread.
    int64_t contentVersion() { return contentWatch_.version(connection_); }
    int64_t version() const { return version_; }
    void addUpdatesDelegate(DatabaseUpdatesDelegate* delegate) { delegates_.push_back(delegate); }
    // The registered delegates in registration order.
    const std::vector<DatabaseUpdatesDelegate*>& delegates() const { return delegates_; }
    void notifyMetaDataChanged(int kind);
    void setChangeCounter(int64_t value) { changeCounter_ = value; }
    void removeUpdatesDelegate(DatabaseUpdatesDelegate* delegate);
    std::mutex& mutex() { return mutex_; }
    std::atomic<bool>& scanningFlag() { return scanning_; }
    std::atomic<float>& progress() { return progress_; }
    double secondsOnScanClock() const;

    // Starts a scan from the GUI thread; false while one runs or an earlier one never finished.
    bool startScan(bool profile, bool slow, int incremental);
    // The library's timer on the GUI thread: follows other processes' scans, joins a finished
    // scan, starts a rescan that changes while busy asked for, and publishes the state. Always
    // true: the library stays on the timer until its delegates go.
    bool onTimer() override;
    void logLibraryStats();
    void notifyPresetsChanged(DatabaseUpdatesDelegate* delegate);
    void notifyFoldersChanged(DatabaseUpdatesDelegate* delegate);
    // The observer that delivers file-system changes (none by default); told to refresh what it
    // watches after every folder-cache rebuild.
    void setFilesystemObserver(std::shared_ptr<AM_FilesystemObserver> observer) { observer_ = std::move(observer); }
    bool rescanPending() const { return rescanPending_; }

    void fileCreated(const std::filesystem::path& path, bool isFolder) override;
    void fileRemoved(const std::filesystem::path& path, bool isFolder) override;
    void fileModified(const std::filesystem::path& path, bool isFolder) override;
    void fileRenamed(const std::filesystem::path& from, const std::filesystem::path& to, bool isFolder) override;
    void fileMoved(const std::filesystem::path& from, const std::filesystem::path& to, bool isFolder) override;
    void beginChanges() override;
    void endChanges(bool inconclusive) override;

    // ---- the scan: folder walk, parse pass, folder cache (scan thread unless noted) ----

    // The scan body; true when it completed. Never raises.
    bool runScan(int mode, bool profile, bool slow, int incremental);
    // What one walk has seen: every folder is walked once, however often links or overlapping
    // roots lead to it, and none outside the root being walked.
    struct FolderWalk {
        std::filesystem::path canonicalRoot;
        std::set<std::filesystem::path> walked;  // canonical folders, over all roots
        int linksSkipped = 0;
    };
    bool scanDirectory(FolderCacheNode& parentNode, bool profile, const std::filesystem::path& folder,
                       const std::filesystem::path& dbPath, const std::filesystem::path& rootPath,
                       const std::filesystem::path& rootName, bool collectFiles, FolderWalk& walk);
    void collectPresetFile(const std::filesystem::path& filePath, const std::filesystem::path& rootName,
                           const std::filesystem::path& rootPath);
    // Looks the tags up through the given connection.
    void parseScanEntries(std::vector<ScanEntry>& entries, bool profile, const AM_Sqlite::Connection& db);
    // The published tree from main.dirCache (GUI thread; waits for a running scan).
    bool restoreFolderCache(bool profile);
    void reloadFolderCaches();
    // Walks the roots' folders again (no files) into both trees and main.dirCache.
    bool refreshFolderCache();
    // Follows a folder that moved (or was renamed) on disk inside the library's roots without a
    // walk: its node and everything below it get their new paths in both trees and
    // main.dirCache. A move the trees cannot follow (a node or parent they lack, a place outside
    // the roots) refreshes the whole cache instead.
    bool moveFolderInCache(const std::filesystem::path& from, const std::filesystem::path& to);
    FolderCacheNode publishedTree() const;
    bool publishedTreeValid() const { return publishedTreeValid_.load(); }
    FolderCacheNode scanTree() const;
    bool scanTreeHolds(const std::filesystem::path& fsPath) const;
    bool scanTreeComplete() const { return scanTreeComplete_.load(); }
    // The last scan's timings; read them once the scan has ended.
    const ScanStatistics& scanStatistics() const { return statistics_; }

    // ---- maintenance of paths, names and folders (GUI thread) ----

    // The root's folder, and the root, whose name begins the database path; empty and null when
    // none does.
    std::filesystem::path findRootPath(const std::filesystem::path& dbPath) const;
    const RootFolder* findRoot(const std::filesystem::path& dbPath) const;
    std::optional<int64_t> rescanFile(const std::filesystem::path& folder, const std::string& name, const std::string& extension);
    void setPresetName(int64_t presetID, const std::string& name);
    void setPresetPath(int64_t presetID, const std::filesystem::path& dbFolderPath);
    void setPresetField(int64_t presetID, int kind, const std::string& text);
    void moveFolder(const std::filesystem::path& oldDbPath, const std::filesystem::path& newDbPath, bool refresh);
    void removeFolder(const std::filesystem::path& dbPath);
    // The folder itself and every folder below it, matched literally whatever its name holds.
    static SqlCondition makeSubtreeCondition(const std::string& column, const std::filesystem::path& dbPath);
    std::vector<std::filesystem::path> findPresetFolders(const std::filesystem::path& dbPath);
    std::filesystem::path getPresetPath(int64_t presetID);
    std::unique_ptr<PresetListItemData> getPreset(int64_t presetID);

    // ---- roots and database paths ----

    void addRoot(const std::filesystem::path& name, const std::filesystem::path& folder);
    const std::vector<RootFolder>& roots() const { return roots_; }
    // The root name followed by the folders below its folder, joined with "\"; empty when no root
    // holds the path. A root holds only its own folder and what lies below it.
    std::filesystem::path makeDatabasePath(const std::filesystem::path& fsPath) const;
    std::filesystem::path makeFileSystemPath(const std::filesystem::path& dbPath) const;

    // ---- preset and tag records ----

    // The batch of a scan. On any failure nothing of the batch stays: the previous presets and
    // marks are kept and the answer is false.
    bool insertPresets(std::vector<ScanEntry>& entries, bool profile, bool incremental);
    bool insertPresets(const AM_Sqlite::Connection& db, std::vector<ScanEntry>& entries, bool profile, bool incremental);
    int64_t insertPreset(const std::string& name, int format, const std::string& folderPath, int64_t last, const std::string& author,
                         const std::string& description, const std::string& usage, const std::string& bank,
                         std::optional<int64_t> presetID = std::nullopt);
    bool removePreset(int64_t presetID, bool keepMarks);
    bool deletePresetRows(int64_t presetID, bool keepMarks);
    bool removePresets(const std::vector<std::filesystem::path>& files);
    std::optional<int64_t> findPresetID(const std::filesystem::path& file);
    // Replaces a preset's rows (its mark stays) from the file, in a unit of its own (a savepoint
    // inside a transaction). A file the library cannot read leaves the old rows and marks as they
    // were, and the answer is none.
    std::optional<int64_t> updatePreset(int64_t presetID, const std::filesystem::path& file);
    // Scans one file in under the root whose folder holds it.
    std::optional<int64_t> scanFileUnderRoot(const std::filesystem::path& file, std::optional<int64_t> presetID = std::nullopt);
    // scanFileUnderRoot, then the change counter and the delegates' presetsChanged and
    // folderContentsChanged.
    std::optional<int64_t> addPresetFile(const std::filesystem::path& file, std::optional<int64_t> presetID = std::nullopt);
    // The preset's entry read again from the file under the same id (one edit: updatePreset),
    // then the delegates as addPresetFile. Until the file is read the old entry stays whole, with
    // its marks; the answer is the id once the new entry is in.
    std::optional<int64_t> replacePresetFile(int64_t presetID, const std::filesystem::path& file);
    // The sound-set installer's update of changed and added files, in one transaction that the
    // first failure rolls back. progress (last index, index) per file handled.
    void rescanFiles(const std::vector<std::filesystem::path>& changed, const std::vector<std::filesystem::path>& added,
                     const std::function<void(int, int)>& progress);
    std::optional<int64_t> queryPresetID(const std::string& name, const std::filesystem::path& pathOrExtension,
                                         const std::string& folderPath);
    std::vector<int64_t> findPresetsByName(const std::string& name, const std::filesystem::path& pathOrExtension);

    bool hasTag(int64_t presetID, int64_t tagID);
    bool addTag(int64_t presetID, int64_t tagID);
    bool tagsNoCheck(int64_t presetID, const std::vector<int64_t>& tagIDs);
    bool removeTag(int64_t presetID, int64_t tagID);
    bool removeTagRange(int64_t presetID, int64_t first, int64_t last);
    int64_t countUserTags(int64_t presetID);
    void setFavourite(int64_t presetID, int64_t index);
    std::optional<int64_t> getFavourite(int64_t presetID);
    std::unique_ptr<PresetMetaData> getMetaData(int64_t presetID);

    std::string getBank(int kind, int64_t presetID);
    void updateBankName(int kind, const std::string& oldText, const std::string& newText);

    std::vector<std::string> queryStrings(const std::string& sql);
    int32_t queryInt(const std::string& sql);  // raises
    PresetRows queryPresets(const std::string& sql, const PresetRowCompare& compare = {});  // raises
    PresetRows queryPresetsBound(const std::string& sql, const std::vector<std::string>& parameters,
                                 const PresetRowCompare& compare = {});  // raises
    // The rows of a statement that selects presets once each with -1 for the mark (as
    // SearchItem::makeUnorderedPresetQuery does), given the marks the mark join would have given:
    // one row per mark, in ascending mark order, and one with -1 for a preset without a mark.
    // The rows keep the statement's order. Raises.
    PresetRows queryPresetsWithMarks(const std::string& sql);
    // The rows queryPresetsWithMarks gives the search's makeUnorderedPresetQuery, ordered by the
    // key, the name without ASCII case, the id and the mark, read from the presets held in
    // memory (PresetCatalogue), which are read again first when the library's content changed.
    // None when the catalogue cannot answer: a search it leaves to SQL, an open transaction, a
    // library it could not read.
    std::optional<PresetRows> searchCatalogue(const SearchItem& search, std::optional<int64_t> contextTag,
                                              const std::optional<std::string>& folder, bool showJunk, PresetCatalogue::SortKey key);
    PresetRows readPresetRows(AM_Sqlite::Statement& statement);
    static void sortPresetRows(const PresetRowCompare& compare, PresetRows& rows);

    // ---- favourites ----

    bool dumpFavourites(bool profile);
    // Keeps the dumped marks in a file beside the library, for a library that must be rebuilt.
    void saveMarksDump(const AM_Sqlite::Connection& db) const;
    // False when a mark could not be written back; the dump then stays for the next rebuild.
    bool restoreFavourites(const AM_Sqlite::Connection& db, bool profile);
    void clearFavouritesDump(const AM_Sqlite::Connection& db, bool profile);
    bool exportFavourites(const std::filesystem::path& file, const std::string& manufacturer, const std::string& mainProduct,
                          const std::string& subProduct, std::optional<int> mark = std::nullopt);
    FavouritesImportResult importFavourites(const std::filesystem::path& file, const std::string& manufacturer,
                                            const std::string& mainProduct, const std::string& subProduct,
                                            std::optional<int> mark = std::nullopt, std::optional<int> targetMark = std::nullopt);
    void clearFavourites(const std::optional<std::vector<int64_t>>& marks = std::nullopt);
    // Raises a database failure while binding to its caller (the scan).
    void importLegacyFavourites(const std::filesystem::path& listFile, int64_t mark, bool profile);

    // ---- edits of the library's content (GUI thread) ----

    enum class EditResult { Done, Queued };
    // An edit applied through activeConnection(); `later` is set when it is applied from the
    // queue or again by a scan, when presets are found by identity rather than by id. Raises.
    using Edit = std::function<void(Impl& library, bool later)>;
    // Applies the edit now; an edit that finds the library busy past the short wait is queued
    // ("busy, try again") and applied by the timer. Failures other than busy raise.
    EditResult runEdit(const char* what, const Edit& edit);
    // runEdit for a file's entry, then the delegates' presetsChanged and folderContentsChanged;
    // a library error is logged.
    void runPresetFileEdit(const char* what, const Edit& edit);
    // Applies the queued edits in order; false when the library is still busy.
    bool applyQueuedEdits();
    size_t queuedEdits() const;
    // While a scan runs its edits are kept; the scan's batch applies them again over its rows.
    void beginEditJournal();
    void endEditJournal();
    void replayEditJournal(const AM_Sqlite::Connection& db);

    // Makes activeConnection() answer the given connection on this thread while it lives.
    class UseConnection {
    public:
        UseConnection(const Impl& library, const AM_Sqlite::Connection& db);
        ~UseConnection();
        UseConnection(const UseConnection&) = delete;
        UseConnection& operator=(const UseConnection&) = delete;

    private:
        const Impl* previousLibrary_;
        const AM_Sqlite::Connection* previousConnection_;
    };
    // A write of several statements: an immediate transaction, or a savepoint inside the
    // caller's transaction. Rolled back unless committed.
    class WriteUnit {
    public:
        explicit WriteUnit(const AM_Sqlite::Connection& db);
        ~WriteUnit();
        WriteUnit(const WriteUnit&) = delete;
        WriteUnit& operator=(const WriteUnit&) = delete;
        void commit();

    private:
        const AM_Sqlite::Connection& db_;
        bool nested_;
        bool done_ = false;
    };

    // ---- SearchListOwner and access ----

    const AM_Sqlite::Connection& connection() const override { return connection_; }
    // The connection the record operations write through on the calling thread: the sound-set
    // installer's own while it runs rescanFiles, otherwise the library connection.
    const AM_Sqlite::Connection& activeConnection() const;
    const AM_Tags::Description& tagDescription() const override { return description_; }
    void notifySearchesChanged() override;
    void notifySearchUpdated() override;
    bool writeSearches(const char* what, std::function<void(const AM_Sqlite::Connection&, bool again)> write) override;
    const std::shared_ptr<SavedSearches>& savedSearches() const { return savedSearches_; }
    const std::shared_ptr<SearchHistory>& searchHistory() const { return searchHistory_; }
    const std::filesystem::path& libraryPath() const { return libraryPath_; }
    const std::filesystem::path& tagsDatabasePath() const { return tagsDatabasePath_; }
    Database* owner() const { return owner_; }

private:
    struct PresetIdentity {
        std::string path, name;
        int64_t format = 0;
    };
    struct PresetRef {
        int64_t id;
        std::optional<PresetIdentity> identity;
    };
    struct QueuedEdit {
        std::string what;
        Edit edit;
    };
    PresetRef presetRef(int64_t presetID);
    std::optional<int64_t> resolve(const PresetRef& ref, bool later);
    void raiseChangeCounter();  // raises
    // Scans in the preset files below the folder that the library does not hold yet.
    void addMissingPresetFiles(const std::filesystem::path& folder);

    void applyConnectionSettings(const AM_Sqlite::Connection& db, int busyTimeoutMs) const;
    // Opens the library connection; a damaged file is moved aside and a new one made.
    void openLibraryConnection();
    bool openOwned(const std::filesystem::path& tagList, const std::filesystem::path& nksMapping, bool profile, bool scanOnStartup,
                   bool slowScan);
    std::filesystem::path marksDumpPath() const;
    void loadMarksDump();
    void runScanThread(ScanRequest request);
    void setScanState(const AM_Sqlite::Connection& db, int value);
    void incrementChangeCounter(const AM_Sqlite::Connection& db);
    bool endScanAborted(const AM_Sqlite::Connection& db);
    bool waitUnlessAborted(std::chrono::steady_clock::duration duration) const;
    bool blocked(const char* what, const std::filesystem::path& path, const std::filesystem::path* to = nullptr);
    std::filesystem::path databaseFolderOf(const std::filesystem::path& fsPath) const;
    const AM_Tags::TagGroup* favouritesGroup() const;
    void logTiming(const char* what, std::chrono::steady_clock::time_point since) const;

    AM_Sqlite::Connection connection_;
    std::filesystem::path libraryPath_;
    std::filesystem::path tagsDatabasePath_;
    std::vector<RootFolder> roots_;
    AM_Tags::Description description_;
    std::shared_ptr<SavedSearches> savedSearches_;
    std::shared_ptr<SearchHistory> searchHistory_;
    AM_FileLock lock_;
    std::atomic<int> state_{kStateConstructed};
    LibraryState publishedState_ = kStateRebuilding;
    bool notifying_ = false;
    std::atomic<int64_t> nextPresetID_{0};
    std::vector<DatabaseUpdatesDelegate*> delegates_;
    AM_Sqlite::CachedStatement insertStatement_, presetStatement_, metaDataStatement_, tagListStatement_;
    std::atomic<int64_t> changeCounter_{0};
    ContentWatch contentWatch_;
    PresetCatalogue catalogue_;
    int64_t version_ = 0;
    std::thread scanThread_;
    std::atomic<std::thread::id> scanThreadId_{};  // set by the scan thread itself
    AM_Sqlite::Connection installerConnection_;
    std::atomic<std::thread::id> installerThread_{};
    std::vector<ScanEntry> scanEntries_;
    std::atomic<float> progress_{0.0f};
    std::atomic<bool> scanning_{false};
    std::atomic<bool> abortRequested_{false};
    bool scanFlagPending_ = false;  // the end of a bulk change could not clear the flag yet
    std::mutex mutex_;
    Database* owner_;
    ScanBody scanBody_;
    std::function<void(LibraryState)> scanPhaseHook_;
    std::chrono::steady_clock::time_point scanClock_ = std::chrono::steady_clock::now();

    // The trees are replaced whole under treeMutex_, held only briefly, so that the GUI side can
    // read them while a scan walks.
    mutable std::mutex treeMutex_;
    FolderCacheNode publishedTree_, scanTree_;
    std::atomic<bool> publishedTreeValid_{false}, scanTreeComplete_{false};
    ScanStatistics statistics_;
    std::shared_ptr<AM_FilesystemObserver> observer_;
    bool presetsChangedPending_ = false, folderContentsPending_ = false, folderTreePending_ = false, newFilesPending_ = false;
    bool rescanPending_ = false;
    std::atomic<bool> changeBatch_{false};

    mutable std::mutex editMutex_;
    std::vector<QueuedEdit> queue_, journal_;
    bool journalActive_ = false;
    std::atomic<bool> folderTreeAfterScan_{false};
};

}  // namespace AM_Presets
