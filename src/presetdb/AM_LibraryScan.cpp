// The library scan: the walk of the roots into the folder tree and the list of preset files, the
// parse pass over their metadata blocks and the batch insert, and the folder caches built from
// the walk and from main.dirCache.
#include <algorithm>
#include <system_error>
#include <thread>

#include "engine/presets/AM_Parser.h"
#include "foundation/AM_Log.h"
#include "presetdb/AM_LibraryStats.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presetdb/AM_PresetFileReader.h"
#include "presetdb/AM_PresetParseDelegate.h"
#include "presetdb/AM_SqlHelpers.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

constexpr size_t kReservedEntries = 30000;
constexpr auto kSlowScanLength = std::chrono::seconds(60);

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string errorText(const std::exception& e) { return e.what(); }

}  // namespace

void ScanStatistics::add(double scanSeconds, double loadSeconds, double parseSeconds) {
    const double values[3] = {scanSeconds, loadSeconds, parseSeconds};
    Measure* measures[3] = {&scan, &load, &parse};
    // A negative scan.min means that nothing was added yet; it is read before the loop, which
    // overwrites it. Scan times of 2.0 and then 4.0 leave min 2.0, max 4.0, total 6.0 and count 2.
    const bool first = scan.min < 0.0;
    for (int i = 0; i < 3; ++i) {
        Measure& m = *measures[i];
        if (first) {
            m.min = m.max = m.total = values[i];
        } else {
            m.min = std::min(m.min, values[i]);
            m.max = std::max(m.max, values[i]);
            m.total += values[i];
        }
    }
    count = first ? 1.0 : count + 1.0;
}

// ---- the scan body ----------------------------------------------------------------------------

bool Database::Impl::waitUnlessAborted(std::chrono::steady_clock::duration duration) const {
    // In short steps, so that closing the editor does not wait out a slow scan.
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (abortRequested_)
            return false;
        // The last step is cut to the time left: 50 ms are slept as 20, 20 and 10. If the end has
        // passed meanwhile, the length is negative and sleep_for returns at once.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20),
                                                                                    end - std::chrono::steady_clock::now()));
    }
    return !abortRequested_;
}

// Common way out for a scan that was cut short or failed. An error while writing the state is
// logged and goes no further, so that scanning_ and the ready state are still set; the result is
// false so that runScan can return it directly.
bool Database::Impl::endScanAborted(const AM_Sqlite::Connection& db) {
    try {
        setScanState(db, 3);
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    scanning_ = false;
    setStateValue(kStateReady);
    return false;
}

// Works in four steps: walk the roots, store the folder cache, parse the files, insert the rows.
// With incremental 1 the files already known are not parsed again; another nonzero value parses
// them all, yet still inserts as incremental. True means that the scan ran to its end.
bool Database::Impl::runScan(int mode, bool profile, bool slow, int incremental) {
    // The library mutex is held only while the scan writes (the folder cache, then the batch):
    // the walk and the read of the files leave the GUI side's folder operations free.
    // The scan writes through a connection of its own, so the GUI side keeps reading the last
    // committed library and its edits do not land in the scan's transaction.
    AM_Sqlite::Connection db;
    try {
        db = openWorkerConnection();
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: preset scan could not open the library - {}", errorText(e));
        // There is no connection to write a scan state through, so the flags are reset by hand
        // instead of through endScanAborted.
        scanning_ = false;
        setStateValue(kStateReady);
        return false;
    }
    if (profile) {
        AM_Presets::logLibraryStats(db);
        AM_STD::log("scanning presets:");
    }
    scanning_ = true;
    statistics_ = ScanStatistics();
    progress_ = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    // Lowered until the new tree is in place; moveFolderInCache reads it and falls back to
    // refreshFolderCache while it is false.
    scanTreeComplete_ = false;
    if (scanEntries_.capacity() < kReservedEntries)
        scanEntries_.reserve(kReservedEntries);
    scanEntries_.clear();

    FolderCacheNode tree;
    // One walk object serves all roots: its set of visited folders is what recognises a folder
    // that a second root reaches again.
    FolderWalk walk;
    for (const RootFolder& root : roots_) {
        try {
            const fs::path folder = fs::absolute(root.folder);
            std::error_code error;
            if (fs::is_directory(folder, error)) {
                // Has to be set for each root before the walk, as scanDirectory measures the
                // folders against it.
                walk.canonicalRoot = fs::weakly_canonical(folder, error);
                scanDirectory(tree, profile, folder, root.name, folder, root.name, true, walk);
                AM_STD::log("%.2f:%s in %.4f sec.", secondsOnScanClock(), "scan directories", secondsSince(start));
            }
        } catch (const std::exception& e) {
            AM_STD::logFormat("ERROR: during directory scan '{}' - {}", AM_Sqlite::pathToUtf8(root.folder), errorText(e));
            AM_STD::log("       preset browser content might not be correct.");
            scanEntries_.clear();
            return endScanAborted(db);
        }
        if (abortRequested_) {
            scanEntries_.clear();
            return endScanAborted(db);
        }
    }
    {
        // The tree is built locally and moved in under treeMutex_, so that readers wait for a move
        // and not for the walk.
        std::lock_guard<std::mutex> trees(treeMutex_);
        scanTree_ = std::move(tree);
    }
    scanTreeComplete_ = true;

    try {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Saves a copy: scanTree() takes treeMutex_ while mutex_ is held. The functions here
            // that hold both take mutex_ first; the reverse order could deadlock with them.
            scanTree().saveToTable(db, profile, scanClock_);
        }
        if (state() != kStateRebuilding)
            setStateValue(kStateFoldersWalked);
        if (scanPhaseHook_)
            scanPhaseHook_(kStateFoldersWalked);

        if (incremental == 1) {
            // Marks known files so that parseScanEntries passes them over; the entries themselves
            // stay in the list handed to insertPresets.
            for (ScanEntry& entry : scanEntries_)
                if (findPresetID(entry.filePath))
                    entry.format = kFormatNone;
        }
        parseScanEntries(scanEntries_, profile, db);
        if (abortRequested_) {
            scanEntries_.clear();
            return endScanAborted(db);
        }
        if (slow && std::chrono::steady_clock::now() - start < kSlowScanLength) {
            // The cast cuts to whole seconds: after 12.7 s the wait is 48 s and the scan goes on
            // at about 60.7 s. The result of the wait is not needed, as the abort flag is read
            // right after it.
            const auto whole = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
            waitUnlessAborted(kSlowScanLength - whole);
        }
        if (abortRequested_) {
            scanEntries_.clear();
            return endScanAborted(db);
        }

        setStateValue(kStateRebuilding);
        if (scanPhaseHook_)
            scanPhaseHook_(kStateRebuilding);
        // Held to the end of the try block, so that the insert, the imports, the change counter
        // and the scan state follow each other without an operation that takes mutex_ coming in
        // between.
        std::lock_guard<std::mutex> guard(mutex_);
        const bool inserted = insertPresets(db, scanEntries_, profile, incremental != 0);
        scanEntries_.clear();
        scanEntries_.shrink_to_fit();
        if (!inserted) {
            // The library keeps its previous rows and marks; the scan flag stays as the scan set
            // it, so that the next opening scans again.
            AM_STD::log("ERROR: preset scan failed - the presets could not be written; the library keeps its previous content.");
            setStateValue(kStateReady);
            scanning_ = false;
            return false;
        }

        if (!roots_.empty() && mode == 0) {
            importLegacyFavourites(roots_.front().folder / "Junk.db.txt", 0, profile);
            importLegacyFavourites(roots_.front().folder / "Favourites.db.txt", 1, profile);
        }
        AM_STD::log("preset scan completed in %.3f seconds.", secondsSince(start));
        if (profile && statistics_.count > 0) {
            const ScanStatistics& s = statistics_;
            const double percentBase = s.scan.total > 0.0 ? s.scan.total : 1.0;
            AM_STD::log("  scan   time min %.6f avg %.6f max %.6f total %.4f", s.scan.min, s.scan.total / s.count, s.scan.max,
                        s.scan.total);
            AM_STD::log("  load   time min %.6f avg %.6f max %.6f total %.4f(%.1f)", s.load.min, s.load.total / s.count, s.load.max,
                        s.load.total, 100.0 * s.load.total / percentBase);
            AM_STD::log("  parse  time min %.6f avg %.6f max %.6f total %.4f(%.1f)", s.parse.min, s.parse.total / s.count,
                        s.parse.max, s.parse.total, 100.0 * s.parse.total / percentBase);
        }
        AM_Sqlite::execute(db, "UPDATE main.globals SET tagCreate = (SELECT creation FROM tagsDB.tagGlobals);");
        incrementChangeCounter(db);
        progress_ = 100.0f;
        // Unlike the two hook calls above, this one is made with mutex_ held, so the hook must not
        // take that mutex itself.
        if (scanPhaseHook_)
            scanPhaseHook_(kStateReady);
        // The flag is cleared before the library reads ready: a write of the GUI side as soon as
        // it does (a sound set's bulk change) neither waits for this one nor is undone by it.
        setScanState(db, 0);
        setStateValue(kStateReady);
    } catch (const std::exception& e) {
        // A failure of the library itself ends the scan as an interrupted one: the next opening
        // scans again.
        AM_STD::logFormat("ERROR: preset scan failed - {}", errorText(e));
        // mutex_ is already free here, since leaving the try block destroyed the guard.
        scanEntries_.clear();
        return endScanAborted(db);
    }
    scanning_ = false;
    return true;
}

// ---- the walk ---------------------------------------------------------------------------------

bool Database::Impl::scanDirectory(FolderCacheNode& parentNode, bool profile, const fs::path& folder, const fs::path& dbPath,
                                   const fs::path& rootPath, const fs::path& rootName, bool collectFiles, FolderWalk& walk) {
    try {
        std::error_code error;
        // The resolved form makes a folder that is reached under two spellings, or through a link
        // in the root's own path, compare equal to itself.
        const fs::path canonical = fs::weakly_canonical(fs::absolute(folder), error);
        // A folder met again (two roots that overlap) adds nothing; one outside the root is
        // never walked.
        const fs::path inside = canonical.lexically_relative(walk.canonicalRoot);
        // With the root /p, /p itself gives "." and /p/Bass gives "Bass", while /q gives "../q"
        // and is left out. The result is true, as leaving a folder out is no failure.
        if (inside.empty() || *inside.begin() == "..")
            return true;
        if (!walk.walked.insert(canonical).second)
            return true;
        fs::directory_iterator listing(folder, error);
        // The node is added after the listing has opened, so an unreadable folder leaves none in
        // the tree.
        if (error) {
            AM_STD::logFormat("ERROR: during directory scan(w) '{}' - {}", AM_Sqlite::pathToUtf8(folder), error.message());
            return false;
        }
        parentNode.children.push_back(FolderCacheNode{folder, dbPath, canonical, {}});
        // Only this node's children grow below, so the reference stays valid.
        FolderCacheNode& node = parentNode.children.back();
        // increment reports through the error code, so a listing that breaks off midway ends the
        // loop without an exception and keeps the entries found so far.
        for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
            if (error)
                break;
            const fs::directory_entry& entry = *listing;
            // An entry whose kind cannot be read answers false to the questions below and is
            // passed over, without ending the listing.
            std::error_code kindError;
            const fs::path& path = entry.path();
            // Links are not followed: one into the root names what the walk finds where it lies,
            // and one out of it (to the home folder, or the whole disk) leads where the library
            // does not look.
            if (entry.is_symlink(kindError)) {
                // The count is shared by all roots of a walk: links 1 to 10 are named in the log,
                // later ones are just counted.
                if (++walk.linksSkipped <= 10)
                    AM_STD::logFormat("NOTE: '{}' is a link; the library lists what lies in its own folders and does not follow it.",
                                      AM_Sqlite::pathToUtf8(path));
                continue;
            }
            // is_regular_file and is_directory follow links, so the link test has to come before
            // them.
            if (entry.is_regular_file(kindError)) {
                if (collectFiles && isPresetExtension(path) && isNotAppleDoubleFile(path))
                    collectPresetFile(path, rootName, rootPath);
            } else if (entry.is_directory(kindError)) {
                // The result is not used: an unreadable subfolder does not hold up its siblings.
                // An abort is seen by the test below, at each level on the way back up.
                scanDirectory(node, profile, path, appendDatabaseFolder(dbPath, path.filename()), rootPath, rootName, collectFiles, walk);
            }
            if (abortRequested_)
                return false;
        }
        return true;
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: during directory scan '{}' - {}", AM_Sqlite::pathToUtf8(folder), errorText(e));
        return false;
    }
}

void Database::Impl::collectPresetFile(const fs::path& filePath, const fs::path& rootName, const fs::path& rootPath) {
    const std::string utf8 = AM_Sqlite::pathToUtf8(filePath);
    try {
        std::error_code error;
        const uintmax_t size = fs::file_size(filePath, error);
        // On failure file_size gives the largest value of its type, not 0, so the error is tested
        // as well. Both cases leave the file out.
        if (error || size == 0) {
            AM_STD::log("scanPresetFile: skipping preset file %s with byte size 0.", utf8);
            return;
        }
        if (filePath.filename() == "default.h2p")
            return;
        const fs::path folderPath = databaseFolderPath(filePath.parent_path(), rootName, rootPath);
        const int format = formatOfPath(filePath);
        if (format == kFormatNone) {
            AM_STD::log("skipping scanning file %s", utf8);
            return;
        }
        ScanEntry entry;
        entry.format = format;
        entry.filePath = filePath;
        entry.folderPath = folderPath;
        entry.lastWrite = presetFileLastWrite(filePath);
        scanEntries_.push_back(std::move(entry));
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: during preset scan of '{}' - {}", utf8, errorText(e));
    }
}

// ---- the parse pass ---------------------------------------------------------------------------

void Database::Impl::parseScanEntries(std::vector<ScanEntry>& entries, bool profile, const AM_Sqlite::Connection& db) {
    const auto passStart = std::chrono::steady_clock::now();
    clearDroppedTags();
    const size_t total = entries.size();
    size_t done = 0;
    // One delegate for the pass keeps its prepared lookups from file to file, and one read
    // transaction spares every lookup its own locking of the files.
    PresetParseDelegate delegate(this, nullptr, db);
    AM_Sqlite::Transaction readTransaction(db);
    RepeatedLines lines(20);
    for (ScanEntry& entry : entries) {
        if (entry.format == kFormatNone)
            continue;
        const std::string path = AM_Sqlite::pathToUtf8(entry.filePath);
        // Read into memory, not mapped: a file cut short while it is read is a short read here,
        // where a mapping would end the host.
        const PresetFileBytes file = readPresetFile(entry.filePath);
        const auto loaded = std::chrono::steady_clock::now();
        // The checks run in order and the first problem found is the one logged: reading, then an
        // unfinished block, then the kind of the file.
        std::optional<std::string> problem = file.problem;
        const std::string_view text = file.bytes;
        if (!problem && entry.format == kFormatH2p && (text.starts_with("/*@Meta") || text.starts_with("/*@meta")) &&
            text.find("*/", 7) == std::string_view::npos)
            problem = "its metadata block has no end (the file may be cut short)";
        if (!problem)
            problem = presetKindProblem(entry.format, text);
        if (problem) {
            // Only what is a preset of its kind is listed.
            if (lines.allow("Preset file is left out"))
                AM_STD::logFormat("Preset file '{}' is left out: {}.", path, *problem);
            entry.format = kFormatNone;
        } else if (entry.format == kFormatH2p) {
            // Only text presets carry a metadata block; the other kinds go in with their name.
            try {
                // Must precede the parse: the delegate is reused and would otherwise still be set
                // to the entry of an earlier file.
                delegate.setEntry(&entry);
                AM_Parser::parseMetaComment(file.bytes, delegate);
            } catch (const std::exception& e) {
                // The format is left as it is, so the file still goes to the insert, with its name
                // and whatever was stored before the exception.
                if (lines.allow("ERROR: file not found during scan"))
                    AM_STD::logFormat("ERROR: file not found during scan '{}' - {}", path, errorText(e));
            } catch (const char* text) {
                // A plain string is no std::exception and needs a handler of its own; the null
                // test is there because std::string cannot be built from a null pointer.
                if (lines.allow("ERROR: file not found during scan"))
                    AM_STD::logFormat("ERROR: file not found during scan '{}' - {}", path, std::string(text ? text : ""));
            }
            const auto parsed = std::chrono::steady_clock::now();
            const double scan = std::chrono::duration<double>(parsed - passStart).count();
            const double load = std::chrono::duration<double>(loaded - passStart).count();
            const double parse = std::chrono::duration<double>(parsed - loaded).count();
            if (profile)
                AM_STD::log("%.2f:%s in %.4f sec. l:%.6f p:%.6f", secondsOnScanClock(), "scan h2p preset '" + path + "'", scan, load,
                            parse);
            statistics_.add(scan, load, parse);
        }
        ++done;
        progress_ = static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
        // Returns with the list half done; runScan reads the same flag next and drops the entries.
        if (abortRequested_) {
            AM_STD::log("terminate during scan presets detected.");
            return;
        }
    }
    reportDroppedTags();
}

// ---- folder caches ----------------------------------------------------------------------------

FolderCacheNode Database::Impl::publishedTree() const {
    // The copy is made before the guard goes, so the caller can use its tree without a lock.
    std::lock_guard<std::mutex> guard(treeMutex_);
    return publishedTree_;
}

FolderCacheNode Database::Impl::scanTree() const {
    std::lock_guard<std::mutex> guard(treeMutex_);
    return scanTree_;
}

bool Database::Impl::scanTreeHolds(const fs::path& fsPath) const {
    std::lock_guard<std::mutex> guard(treeMutex_);
    return scanTree_.containsFileSystemPath(fsPath);
}

bool Database::Impl::restoreFolderCache(bool profile) {
    std::lock_guard<std::mutex> guard(mutex_);
    try {
        if (!tableExists(connection_, "dirCache", "table"))
            return false;
        {
            AM_Sqlite::Statement root(connection_, "SELECT fsPath FROM main.dirCache WHERE level=0");
            // 100 is SQLite's code for a row. A top row with another path than kVirtualRootPath
            // makes the whole table unusable: it is emptied and the caller learns that nothing was
            // restored. An empty table passes this test, and the load below decides the result.
            if (root.step() == 100 && root.columnText(0) != kVirtualRootPath) {
                AM_Sqlite::execute(connection_, "DELETE FROM dirCache");
                return false;
            }
        }
        publishedTreeValid_ = false;
        FolderCacheNode tree;
        // Loaded into a local tree: if this throws, the old published tree stays and its flag
        // remains false.
        const bool loaded = tree.loadFromTable(connection_, profile, scanClock_);
        {
            std::lock_guard<std::mutex> trees(treeMutex_);
            publishedTree_ = std::move(tree);
        }
        publishedTreeValid_ = true;
        return loaded;
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
}

void Database::Impl::reloadFolderCaches() {
    if (changeBatch_)
        return;
    std::lock_guard<std::mutex> guard(mutex_);
    FolderCacheNode published, scanned;
    publishedTreeValid_ = false;
    published.loadFromTable(connection_, false, scanClock_);
    scanTreeComplete_ = false;
    scanned.loadFromTable(connection_, false, scanClock_);
    {
        std::lock_guard<std::mutex> trees(treeMutex_);
        publishedTree_ = std::move(published);
        scanTree_ = std::move(scanned);
    }
    publishedTreeValid_ = true;
    scanTreeComplete_ = true;
}

bool Database::Impl::refreshFolderCache() {
    if (changeBatch_)
        return false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        scanTreeComplete_ = false;
        FolderCacheNode tree;
        FolderWalk walk;
        for (const RootFolder& root : roots_) {
            try {
                const fs::path folder = fs::absolute(root.folder);
                std::error_code error;
                if (fs::is_directory(folder, error)) {
                    walk.canonicalRoot = fs::weakly_canonical(folder, error);
                    // collectFiles is false here, so the walk fills the tree and leaves
                    // scanEntries_, the list of a scan, untouched.
                    scanDirectory(tree, false, folder, root.name, folder, root.name, false, walk);
                }
            } catch (const std::exception& e) {
                // Unlike in runScan, a root that fails does not end the work: the remaining roots
                // are still walked.
                AM_STD::logFormat("ERROR: during recreating folder cache '{}' - {}", AM_Sqlite::pathToUtf8(root.folder), errorText(e));
                AM_STD::log("       some folders and presets might be missing in the preset browser.");
            }
        }
        FolderCacheNode published;
        try {
            tree.saveToTable(connection_, false, scanClock_);
        } catch (const std::exception& e) {
            AM_STD::log("sqlite error:%s\n", e.what());
        }
        publishedTreeValid_ = false;
        // Read back after the save, so that the published tree shows what the table holds; if the
        // save failed, that is whatever content the table was left with.
        published.loadFromTable(connection_, false, scanClock_);
        {
            std::lock_guard<std::mutex> trees(treeMutex_);
            scanTree_ = std::move(tree);
            publishedTree_ = std::move(published);
        }
        scanTreeComplete_ = true;
        publishedTreeValid_ = true;
        incrementChangeCounter();
    }
    // Called after the block above has released mutex_, so an observer may call library functions
    // that take it.
    if (observer_)
        observer_->refresh();
    return true;
}

namespace {

// Searches depth first below node; node itself is not tested, which is why moveFolderInCache also
// compares moved with into. fsPath must come in normal form, as just the tree's side is normalised
// here. The pointers lead into children vectors and can go stale when one of these grows or
// shrinks.
FolderCacheNode* findFolderNode(FolderCacheNode& node, const fs::path& fsPath, FolderCacheNode** parent) {
    for (FolderCacheNode& child : node.children) {
        if (child.fsPath.lexically_normal() == fsPath) {
            if (parent != nullptr)
                *parent = &node;
            return &child;
        }
        if (FolderCacheNode* found = findFolderNode(child, fsPath, parent))
            return found;
    }
    return nullptr;
}

void retargetFolderNode(FolderCacheNode& node, const fs::path& oldFs, const fs::path& newFs, const std::string& oldDb,
                        const std::string& newDb, const fs::path& newCanonical) {
    // When /p/Bass moves to /p/Old/Bass, its child /p/Bass/Sub has the relative path Sub and
    // becomes /p/Old/Bass/Sub; the moved folder itself gives ".".
    const fs::path relative = node.fsPath.lexically_normal().lexically_relative(oldFs);
    const bool top = relative.empty() || relative == ".";
    node.fsPath = top ? newFs : newFs / relative;
    const std::string db = node.dbPath.string();
    // The tail behind the old path is cut off by length: with oldDb "Local\Bass" (10 characters)
    // and newDb "Local\Old\Bass", "Local\Bass\Sub" becomes "Local\Old\Bass\Sub". This relies on
    // the database paths below the moved folder beginning with oldDb.
    node.dbPath = fs::path(newDb + (db.size() > oldDb.size() ? db.substr(oldDb.size()) : std::string()));
    if (!node.canonicalPath.empty())
        node.canonicalPath = top ? newCanonical : newCanonical / relative;
    for (FolderCacheNode& child : node.children)
        retargetFolderNode(child, oldFs, newFs, oldDb, newDb, newCanonical);
}

}  // namespace

bool Database::Impl::moveFolderInCache(const fs::path& from, const fs::path& to) {
    if (changeBatch_)
        return false;
    const fs::path oldFs = fs::absolute(from).lexically_normal(), newFs = fs::absolute(to).lexically_normal();
    const std::string newDb = AM_Sqlite::pathToUtf8(makeDatabasePath(newFs));
    bool followed = false;
    // The move is followed in the tree without a new walk of the disk. An empty newDb (the target
    // lies in none of the roots), an incomplete tree or a folder that is not found leaves followed
    // false and ends in a full refresh.
    if (!newDb.empty() && scanTreeComplete_) {
        std::lock_guard<std::mutex> guard(mutex_);
        FolderCacheNode tree;
        {
            std::lock_guard<std::mutex> trees(treeMutex_);
            // Works on a copy: readers keep the old tree until the new one is complete, and giving
            // up halfway leaves scanTree_ untouched.
            tree = scanTree_;
        }
        FolderCacheNode* parent = nullptr;
        FolderCacheNode* moved = findFolderNode(tree, oldFs, &parent);
        FolderCacheNode* into = findFolderNode(tree, newFs.parent_path(), nullptr);
        // A node is never put below itself (the caller refuses such moves; the tree stays whole).
        if (moved != nullptr && parent != nullptr && into != nullptr && findFolderNode(*moved, newFs.parent_path(), nullptr) == nullptr &&
            moved != into) {
            std::error_code error;
            FolderCacheNode node = std::move(*moved);
            // The index is the distance from the start of the vector. The node's content was moved
            // out before, since after the erase the pointer leads to a neighbour or past the end.
            parent->children.erase(parent->children.begin() + (moved - parent->children.data()));
            // The parent's address may have moved with the erase when it lay after the node.
            into = findFolderNode(tree, newFs.parent_path(), nullptr);
            if (into != nullptr) {
                retargetFolderNode(node, oldFs, newFs, AM_Sqlite::pathToUtf8(node.dbPath), newDb, fs::weakly_canonical(newFs, error));
                into->children.push_back(std::move(node));
                FolderCacheNode published;
                try {
                    tree.saveToTable(connection_, false, scanClock_);
                } catch (const std::exception& e) {
                    AM_STD::log("sqlite error:%s\n", e.what());
                }
                publishedTreeValid_ = false;
                published.loadFromTable(connection_, false, scanClock_);
                {
                    std::lock_guard<std::mutex> trees(treeMutex_);
                    scanTree_ = std::move(tree);
                    publishedTree_ = std::move(published);
                }
                publishedTreeValid_ = true;
                incrementChangeCounter();
                followed = true;
            }
        }
    }
    // mutex_ was released with the block above; refreshFolderCache takes it itself, and one thread
    // cannot lock a std::mutex twice.
    if (!followed)
        return refreshFolderCache();
    if (observer_)
        observer_->refresh();
    return true;
}

}  // namespace AM_Presets
