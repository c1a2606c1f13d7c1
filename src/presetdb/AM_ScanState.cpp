// What the library is doing and how it tells others: the start of a scan, the timer that
// publishes the state on the GUI thread, the library statistics, and the answers to file-system
// changes, refused while the library is busy and turned into a rescan once it is ready.
#include <algorithm>
#include <system_error>

#include "engine/presets/AM_ClipboardType.h"
#include "engine/presets/AM_Parser.h"
#include "foundation/AM_Log.h"
#include "presetdb/AM_LibraryStats.h"
#include "presetdb/AM_PresetDatabase.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

std::string utf8(const fs::path& path) { return AM_Sqlite::pathToUtf8(path); }

}  // namespace

bool Database::Impl::startScan(bool profile, bool slow, int incremental) {
    const LibraryState s = state();
    if ((s != kStateReady && s != kStateOpening) || !isScanClean())
        return false;
    scanClock_ = std::chrono::steady_clock::now();
    if (scanThread_.joinable())
        scanThread_.join();
    // A full rescan replaces every row; without a dump of the marks it would lose them.
    if (incremental == 0 && !dumpFavourites(profile)) {
        AM_STD::log("ERROR: the favourite marks could not be saved, so the presets are not rescanned now.");
        return false;
    }
    setScanState(2);
    setStateValue(kStateScanning);
    setState();
    try {
        startScanThread(ScanRequest{profile, 2, slow, incremental});
    } catch (const std::system_error&) {
        // No scan runs: the library must not report one until it is opened again.
        setScanState(0);
        setStateValue(kStateReady);
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return true;
}

bool Database::Impl::onTimer() {
    applyQueuedEdits();
    if (scanFlagPending_ && !scanning_) {
        try {
            setScanState(0);
            scanFlagPending_ = false;
        } catch (const AM_Sqlite::sqlite_exception&) {
            // Still busy: the next tick tries again.
        }
    }
    // A flag that this library's bulk change could not clear yet is no other process's scan.
    if (!scanning_ && !scanFlagPending_) {
        switch (getScanState()) {
        case 0: setStateValue(kStateReady); break;
        case 1:
        case 2: setStateValue(kStateOtherOwner); break;
        default: break;
        }
    }
    if (state() == publishedState_)
        return true;
    if (state() == kStateReady) {
        if (scanThread_.joinable())
            scanThread_.join();
        if (!scanning_ && folderTreeAfterScan_.exchange(false))
            refreshFolderCache();
        if (rescanPending_ && lock_.isHeld()) {
            rescanPending_ = false;
            refreshFolderCache();
            for (DatabaseUpdatesDelegate* delegate : delegates_)
                delegate->folderTreeChanged(owner_, true);
            startScan(false, false, 0);
        }
    }
    setState();
    return true;
}

void Database::Impl::logLibraryStats() { AM_Presets::logLibraryStats(connection_); }

void Database::Impl::notifyMetaDataChanged(int kind) {
    for (DatabaseUpdatesDelegate* delegate : delegates_)
        delegate->metaDataChanged(owner_, kind);
}

void Database::Impl::notifyPresetsChanged(DatabaseUpdatesDelegate* delegate) {
    if (notifying_) {
        if (delegate)
            delegate->presetsChanged(owner_);
        return;
    }
    for (DatabaseUpdatesDelegate* d : delegates_)
        d->presetsChanged(owner_);
}

void Database::Impl::notifyFoldersChanged(DatabaseUpdatesDelegate* delegate) {
    if (notifying_) {
        if (delegate)
            delegate->folderContentsChanged(owner_);
        return;
    }
    for (DatabaseUpdatesDelegate* d : delegates_)
        d->folderContentsChanged(owner_);
}

// ---- file-system changes ----------------------------------------------------------------------

fs::path Database::Impl::databaseFolderOf(const fs::path& fsPath) const {
    std::string text = utf8(makeDatabasePath(fsPath));
    while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return fs::path(text);
}

bool Database::Impl::blocked(const char* what, const fs::path& path, const fs::path* to) {
    if (state() == kStateReady)
        return false;
    if (to)
        AM_STD::logFormat("-{} of '{}' to '{}' blocked.", what, utf8(path), utf8(*to));
    else
        AM_STD::logFormat("-{} of '{}' blocked.", what, utf8(path));
    rescanPending_ = true;
    return true;
}

void Database::Impl::fileCreated(const fs::path& path, bool isFolder) {
    if (!lock_.isHeld() || blocked("creation", path))
        return;
    if (isFolder) {
        folderTreePending_ = true;
        newFilesPending_ = true;
        return;
    }
    std::string product;
    {
        AM_Sqlite::Statement list(connection_, "PRAGMA main.database_list;");
        while (list.step() == 100)
            if (list.columnText(1) == "main")
                product = fs::path(list.columnText(2)).stem().string();
    }
    product = product.size() < 8 ? product : product.substr(0, product.size() - 8);
    const int32_t type = determinteTypeFromFile(path, product).type;
    if (type != AM_Clipboard::patch && type != AM_Clipboard::hostPreset)
        return;
    if (findPresetID(path))
        return;
    try {
        rescanFile(path.parent_path(), utf8(path.stem()), utf8(path.extension()));
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        rescanPending_ = true;
    }
    presetsChangedPending_ = true;
    folderContentsPending_ = true;
}

void Database::Impl::fileRemoved(const fs::path& path, bool isFolder) {
    if (!lock_.isHeld() || blocked("removal", path))
        return;
    if (isFolder) {
        removeFolder(databaseFolderOf(path));
        folderContentsPending_ = true;
        folderTreePending_ = true;
    } else {
        removePresets({path});
        presetsChangedPending_ = true;
        folderContentsPending_ = true;
    }
}

void Database::Impl::fileModified(const fs::path& path, bool isFolder) {
    if (!lock_.isHeld() || blocked("modification", path) || isFolder)
        return;
    if (const std::optional<int64_t> id = findPresetID(path)) {
        removePreset(*id, true);
        addPresetFile(path, *id);
        presetsChangedPending_ = true;
    }
}

void Database::Impl::fileRenamed(const fs::path& from, const fs::path& to, bool isFolder) {
    if (!lock_.isHeld() || blocked("renaming", from, &to))
        return;
    if (isFolder) {
        moveFolder(databaseFolderOf(from), databaseFolderOf(to), true);
        folderTreePending_ = true;
    } else if (const std::optional<int64_t> id = findPresetID(from)) {
        setPresetName(*id, storedName(to.stem()));
        presetsChangedPending_ = true;
        folderContentsPending_ = true;
    }
}

void Database::Impl::fileMoved(const fs::path& from, const fs::path& to, bool isFolder) {
    if (!lock_.isHeld() || blocked("moving", from, &to))
        return;
    if (isFolder) {
        moveFolder(databaseFolderOf(from), databaseFolderOf(to), true);
        folderTreePending_ = true;
    } else if (const std::optional<int64_t> id = findPresetID(from)) {
        setPresetPath(*id, databaseFolderOf(to.parent_path()));
        presetsChangedPending_ = true;
        folderContentsPending_ = true;
    }
}

void Database::Impl::beginChanges() {
    if (!lock_.isHeld() || rescanPending_)
        return;
    presetsChangedPending_ = folderContentsPending_ = folderTreePending_ = newFilesPending_ = false;
    changeBatch_ = true;
}

void Database::Impl::endChanges(bool inconclusive) {
    changeBatch_ = false;
    if (!lock_.isHeld())
        return;
    if (rescanPending_) {
        if (state() != kStateReady) {
            AM_STD::log("NOTE: file system changes blocked by database scan.");
            return;
        }
        startScan(false, false, 0);
        rescanPending_ = false;
    }
    if (inconclusive) {
        AM_STD::log("NOTE: Encountered inconclusive filesystem event, rescan is required.");
        refreshFolderCache();
        return;
    }
    if (folderTreePending_) {
        refreshFolderCache();
        for (DatabaseUpdatesDelegate* delegate : delegates_)
            delegate->folderTreeChanged(owner_, true);
    }
    if (presetsChangedPending_)
        notifyPresetsChanged(nullptr);
    if (folderContentsPending_)
        notifyFoldersChanged(nullptr);
    if (newFilesPending_)
        startScan(false, false, 1);
}

}  // namespace AM_Presets
