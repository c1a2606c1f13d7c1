// The preset lists' file work: renaming presets and folders, recycling, duplicating, copying and
// moving files and folders into directory folders, each one undo step, with the library, the
// tree, the rows and the selection kept in step.
#include <algorithm>
#include <cctype>
#include <system_error>

#include "controls/AM_View_ModalMessageBox.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "platform/AM_Trash.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presets/AM_Dialog.h"
#include "presets/AM_PresetFileTransfer.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;
using AM_Presets::Database;

// One change on disk that an undo step reverses: an item that moved (path to other), an item put
// into the recycle bin (from path to other, its library id and mark kept for its return), or an
// item that was made (path; other is where undo put it in the bin).
struct ModulePresetList::FileStep {
    // The kind decides both directions. kRelocated moves other back to path on undo; kTrashed is
    // restored by undo and binned again by redo; kCreated is the reverse, binned by undo and
    // restored by redo.
    enum Kind { kRelocated, kTrashed, kCreated };
    Kind kind;
    // Rewritten as steps run: each trip to the bin stores its new place in other, and the next
    // restore starts from there. For a created item, other stays empty until the first undo.
    fs::path path, other;
    bool isFolder = false;
    std::optional<int64_t> id;
    // -1 stands for no mark; enterIntoLibrary sets a mark only from 0 upwards.
    int32_t mark = -1;
};

// The plan of one copy or move.
struct ModulePresetList::PathTransfer {
    struct Item {
        // target is the directory plus the source's own name and is what conflicts are judged by.
        // finalTarget is where the item really goes; it differs from target only when a numbered
        // name was made.
        fs::path source, target, finalTarget;
        int32_t conflict = 0;  // 0 none, 1 the target exists, 2 the target is the source
        bool isFolder = false;
        // Set by the answer Keep Both, and by a copy into the folder the source already lies in.
        bool keepBoth = false;
        bool skipped = false;  // left alone: Skip, or its Replace could not make room
        // Looked up while planning, before any file moves or any replaced target leaves the
        // library.
        std::optional<int64_t> libraryID;
        bool libraryKnowsFolder = false;
    };
    std::vector<Item> items;
    fs::path directory;
    // Only items with conflict 1 are counted. An item that meets itself needs no question.
    int32_t conflictingFiles = 0, conflictingFolders = 0;
};

// Undo and redo of a file operation; nothing once its list is gone.
class PresetFileWorkUndo : public AM_UndoEntry {
public:
    // The weak pointer watches the list's lifeToken_. The raw list pointer beside it may be used
    // only while that token lives, which undo() and redo() check first.
    PresetFileWorkUndo(const char* name, ModulePresetList& list, std::vector<ModulePresetList::FileStep> steps)
        : AM_UndoEntry(name), list_(&list), alive_(list.lifeToken_), steps_(std::move(steps)) {}

protected:
    // No test is needed, because pushFileWorkUndo makes no entry for an empty list of steps.
    bool hasChangedSelf() override { return true; }
    void undo() override {
        if (!alive_.expired())
            list_->runFileSteps(steps_, true);
    }
    void redo() override {
        if (!alive_.expired())
            list_->runFileSteps(steps_, false);
    }

private:
    ModulePresetList* list_;
    std::weak_ptr<int> alive_;
    // Owned here and passed by reference to runFileSteps, which updates bin places, ids and marks
    // so that the next undo or redo finds them.
    std::vector<ModulePresetList::FileStep> steps_;
};

namespace {

enum Answer : int32_t { kAnswerNone = 0, kAnswerReplace = 2, kAnswerKeepBoth = 3, kAnswerSkip = 4 };

// Writes the log line in each case, while AM_PresetEdits::showBox logs only when there is no owner
// to show the box.
void showBox(AM_ViewMan* owner, const std::string& headline, const std::string& message) {
    AM_STD::logFormat("{}: {}", headline, message);
    if (owner != nullptr)
        owner->queueModalBox(new AM_View_SimpleMessageBox(owner, headline.c_str(), message.c_str()));
}

// The casts to unsigned char matter: isspace is undefined for negative values, which bytes of
// UTF-8 names can be. A text of spaces alone gives an empty string.
std::string trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// The link itself is asked about, not what it points to. A dangling link therefore counts as
// present and is treated as a conflict rather than as a free name.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A link to a folder is not a folder here, so it is handled as a single item and its target's
// contents are left alone.
bool isFolderAt(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

// Compares what the paths lead to and not their spelling, so it sees through links and letter case
// on a disk that ignores it. A path that cannot be examined gives false.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// A source path without a trailing separator; one that ends in "." stands for its folder.
fs::path cleanSource(const fs::path& path) {
    // "/a/b/." normalises to "/a/b/" and ends as "/a/b". With the separator left on, filename()
    // would be empty and the item would have no name in its target folder. The size test keeps "/"
    // itself whole.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

// The preset files below a folder (links not followed).
int32_t countPresetFiles(const fs::path& folder) {
    int32_t count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from the walk's own error code, so one file that cannot be examined does not
        // end the count. An error of the walk itself ends it with the number reached so far.
        std::error_code kind;
        if (!it->is_symlink(kind) && it->is_regular_file(kind) && AM_Presets::isPresetFile(it->path()))
            ++count;
    }
    return count;
}

std::string fileName(const fs::path& path) { return path.filename().string(); }

// The library's edits of one file operation in one transaction: one commit (and one flush) for
// all its presets instead of one each. What the disk did is kept: the batch commits when it ends.
// The folder cache, which writes in a transaction of its own, is updated after the commit.
class LibraryBatch {
public:
    // A null library gives a batch without a unit, whose commit does nothing.
    explicit LibraryBatch(Database* library) {
        if (library == nullptr)
            return;
        try {
            unit_.emplace(library->impl()->activeConnection());
        } catch (const std::exception& e) {
            // Another connection holds the library: each edit then waits or queues on its own.
            AM_STD::log("sqlite error:%s\n", e.what());
        }
    }
    // Committing here covers early exits: the files have already moved, so the rows that follow
    // them must not be rolled back.
    ~LibraryBatch() { commit(); }
    LibraryBatch(const LibraryBatch&) = delete;
    LibraryBatch& operator=(const LibraryBatch&) = delete;
    // May be called more than once. Callers commit by hand before they touch the folder cache, and
    // the destructor then finds no unit left.
    void commit() {
        if (!unit_)
            return;
        // Exceptions end here, since the destructor also comes this way and must not let one out.
        try {
            unit_->commit();
        } catch (const std::exception& e) {
            AM_STD::log("sqlite error:%s\n", e.what());
        }
        unit_.reset();
    }

private:
    std::optional<Database::Impl::WriteUnit> unit_;
};

}  // namespace

// ---- the library's side of file work -------------------------------------------------------------

bool ModulePresetList::isLibraryReady() const { return getDatabaseState() == AM_Presets::kStateReady; }

// Call this after the disk move has succeeded; it brings only the library into line. With
// cacheMoves given, a folder's cache change is noted there for the caller to make after its
// commit, otherwise it is made at once.
void ModulePresetList::followRelocation(const fs::path& from, const fs::path& to, bool isFolder, FolderMoves* cacheMoves) {
    if (!isLibraryReady())
        return;
    Database::Impl* library = database_->impl();
    try {
        if (isFolder) {
            // An empty database path is taken as a place outside the library. A known folder is
            // moved when its new place is inside and removed when it is not; a folder the library
            // did not know is scanned once it arrives inside.
            const fs::path oldDb = library->makeDatabasePath(from), newDb = library->makeDatabasePath(to);
            if (!oldDb.empty() && database_->hasFolder(from)) {
                if (newDb.empty())
                    library->removeFolder(oldDb);
                else
                    library->moveFolder(oldDb, newDb, false);
            } else if (!newDb.empty()) {
                database_->addPresetsInFolder(to);
            }
            // The folder cache follows without a walk of the disk where it can.
            if (cacheMoves != nullptr)
                cacheMoves->emplace_back(from, to);
            else
                library->moveFolderInCache(from, to);
            return;
        }
        const std::optional<int64_t> id = library->findPresetID(from);
        // A file the library did not know may have come in from outside, so it is read as a new
        // preset at its new place.
        if (!id) {
            if (AM_Presets::isPresetFile(to))
                library->rescanFile(to.parent_path(), to.stem().string(), to.extension().string());
            return;
        }
        // Moved out of the library's reach: the row goes, though the file lives on.
        const fs::path folder = library->makeDatabasePath(to.parent_path());
        if (folder.empty()) {
            database_->removePreset(*id);
            return;
        }
        // Folder and name are separate writes, each made only when it differs. Moving "A/x.h2p" to
        // "B/y.h2p" makes both, a plain rename just the second.
        if (from.parent_path() != to.parent_path())
            library->setPresetPath(*id, folder);
        if (from.stem() != to.stem())
            library->setPresetName(*id, to.stem().string());
        // The current preset keeps its id through the move, so only its shown name has to follow;
        // the main list passes it on to the engine.
        if (currentID_ == id && from.stem() != to.stem()) {
            currentName_ = to.stem().string();
            if (isMainList())
                sendPresetNameToAudioMan();
        }
    } catch (const std::exception& e) {
        // The disk has already changed and is not turned back for a library error, so the failure
        // is logged and the operation goes on.
        AM_STD::logFormat("ERROR: the library could not follow '{}' to '{}' - {}.", from.string(), to.string(), std::string(e.what()));
    }
}

// Moves one file or folder to the bin and then takes it out of the library. False means the bin
// refused it and the library was not changed. id and mark may be null when the caller has no use
// for them.
bool ModulePresetList::trashItem(const fs::path& path, fs::path& trashed, std::optional<int64_t>* id, int32_t* mark) {
    // Asked before the move, since afterwards nothing is left at the path to ask about. The id and
    // the favourite mark are read early too, because the mark can no longer be read once the row
    // is removed.
    const bool folder = isFolderAt(path);
    std::optional<int64_t> presetID;
    if (isLibraryReady() && !folder) {
        presetID = database_->impl()->findPresetID(path);
        if (presetID && mark != nullptr)
            *mark = static_cast<int32_t>(database_->impl()->getFavourite(*presetID).value_or(-1));
    }
    std::string error;
    if (!AM_Platform::moveToTrash(path, error, trashed)) {
        AM_STD::logFormat("Error: moving '{}' to the trash failed - {}.", path.string(), error);
        return false;
    }
    // Written even when empty, so a step that runs again does not carry an old id.
    if (id != nullptr)
        *id = presetID;
    if (!isLibraryReady())
        return true;
    if (folder) {
        const fs::path db = database_->impl()->makeDatabasePath(path);
        if (!db.empty())
            database_->impl()->removeFolder(db);
    } else if (presetID) {
        // The current preset must not go on pointing at a row that is about to disappear.
        if (currentID_ == presetID)
            currentID_.reset();
        database_->impl()->removePreset(*presetID, false);
    }
    return true;
}

// The way back from the bin. A file is scanned under the id it had before, and its mark is set
// again; a folder is scanned as a whole and uses neither.
void ModulePresetList::enterIntoLibrary(const fs::path& path, bool isFolder, std::optional<int64_t> id, int32_t mark) {
    if (!isLibraryReady())
        return;
    try {
        if (isFolder) {
            database_->addPresetsInFolder(path);
            return;
        }
        if (!AM_Presets::isPresetFile(path) || !AM_Presets::isNotAppleDoubleFile(path))
            return;
        // No id comes back when the scan entered nothing, and then there is no row to give the
        // mark to.
        const std::optional<int64_t> entered = database_->impl()->scanFileUnderRoot(path, id);
        if (entered && mark >= 0)
            database_->impl()->setFavourite(*entered, mark);
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: could not enter '{}' into the library - {}.", path.string(), std::string(e.what()));
    }
}

void ModulePresetList::fileWorkDone(bool foldersChanged, bool cacheStale) {
    if (foldersChanged) {
        // The cache is refreshed before anyone is told, so listeners that read folders from it see
        // the new state. cacheStale counts only when folders changed.
        if (cacheStale && isLibraryReady())
            database_->impl()->refreshFolderCache();
        forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
    }
    notifyFoldersChanged();
    notifyPresetsChanged();
}

// Runs the stored steps in either direction and goes on past a step that fails. The result is true
// only if each step worked. Library edits share one batch, and the lists are refreshed once at the
// end.
bool ModulePresetList::runFileSteps(std::vector<FileStep>& steps, bool undo) {
    bool whole = true, folders = false, cacheStale = false;
    FolderMoves cacheMoves;
    std::optional<LibraryBatch> batch;
    if (isLibraryReady())
        batch.emplace(database_.get());
    auto relocate = [&](const fs::path& from, const fs::path& to, bool isFolder) {
        std::string error;
        // A selected folder (or one inside it) follows its directory.
        PresetFolder* moving = isFolder && root_ != nullptr ? root_->findFileFolderByPath(from) : nullptr;
        // Both tree paths are worked out before the move, while the tree still matches the disk.
        // If either folder is not in the tree, its path stays empty and the selection is left as
        // it is.
        PresetFolder* into = isFolder && root_ != nullptr ? root_->findFileFolderByPath(to.parent_path()) : nullptr;
        const PresetTreePath oldTree = moving != nullptr ? moving->getPath() : PresetTreePath();
        const PresetTreePath newTree = into != nullptr ? PresetFolder::appendTreePath(into->getPath(), fileName(to)) : PresetTreePath();
        if (!AM_Presets::moveItem(from, to, error)) {
            AM_STD::logFormat("ERROR: Can not move path '{}' to '{}' - {}.", from.string(), to.string(), error);
            return false;
        }
        followRelocation(from, to, isFolder, &cacheMoves);
        if (!oldTree.empty() && !newTree.empty()) {
            // With oldTree "X\A", newTree "X\C" and "X\A\B" selected, the result is "X\C" plus
            // "\B". The separator in the comparison keeps a sibling such as "X\AB" out.
            if (selectedFolderPath_ == oldTree)
                selectedFolderPath_ = newTree;
            else if (selectedFolderPath_.compare(0, oldTree.size() + 1, oldTree + "\\") == 0)
                selectedFolderPath_ = newTree + selectedFolderPath_.substr(oldTree.size());
        }
        return true;
    };
    auto restore = [&](FileStep& step) {
        std::string error;
        if (!AM_Platform::restoreFromTrash(step.other, step.path, error)) {
            AM_STD::logFormat("ERROR: Can not put '{}' back from the trash - {}.", step.path.string(), error);
            return false;
        }
        // Uses the id and mark that the last trip to the bin stored in the step.
        enterIntoLibrary(step.path, step.isFolder, step.id, step.mark);
        return true;
    };
    // Passes the step's own fields, so the new place in the bin replaces the old one for the next
    // restore.
    auto recycle = [&](FileStep& step) { return trashItem(step.path, step.other, &step.id, &step.mark); };

    const size_t count = steps.size();
    for (size_t n = 0; n < count; ++n) {
        // Undo runs backwards. A move that replaced a file is stored as "target binned, source
        // moved"; undo first moves the source back, which frees the name, and then restores the
        // old target.
        FileStep& step = steps[undo ? count - 1 - n : n];
        folders = folders || step.isFolder;
        // A relocated folder can be followed in the cache by its two paths. One that vanished into
        // the bin or came out of it cannot, so the cache has to be rebuilt.
        cacheStale = cacheStale || (step.isFolder && step.kind != FileStep::kRelocated);
        bool done = false;
        switch (step.kind) {
        case FileStep::kRelocated: done = undo ? relocate(step.other, step.path, step.isFolder) : relocate(step.path, step.other, step.isFolder); break;
        case FileStep::kTrashed: done = undo ? restore(step) : recycle(step); break;
        case FileStep::kCreated: done = undo ? recycle(step) : restore(step); break;
        }
        whole = whole && done;
    }
    if (batch)
        batch->commit();
    // Skipped when a rebuild is due, since fileWorkDone refreshes the whole cache. cacheMoves is
    // filled only with a ready library, so database_ is not used here without one.
    if (!cacheStale)
        for (const auto& [from, to] : cacheMoves)
            database_->impl()->moveFolderInCache(from, to);
    fileWorkDone(folders, cacheStale);
    refreshItems(true);
    return whole;
}

// Commands call this without checking: no owner or no steps means no undo entry, so a command that
// changed nothing leaves no trace in the history.
void ModulePresetList::pushFileWorkUndo(const char* name, std::vector<FileStep> steps) {
    if (owner_ == nullptr || steps.empty())
        return;
    // One step of its own: whatever gesture was pending is closed first.
    owner_->commitUndo();
    owner_->addUndo(std::make_unique<PresetFileWorkUndo>(name, *this, std::move(steps)));
    owner_->commitUndo();
}

// ---- renaming ----------------------------------------------------------------------------------------

bool ModulePresetList::renamePreset(const PresetListItem& row, const std::string& typed) {
    const PresetListItem::Data* data = row.data();
    if (data == nullptr)
        return false;
    const std::string name = trimmed(typed);
    // Both forms are tested, because the trimmed one is used: a text of spaces alone comes out
    // empty.
    if (!AM_STD::isValidFileName(typed) || !AM_STD::isValidFileName(name)) {
        showBox(owner_, "Renaming preset failed", "The name '" + typed + "' can't be used.");
        return false;
    }
    // The limit itself is excluded: with 64, names of up to 63 bytes pass. Zero or less means no
    // limit.
    if (maximumNameLength_ > 0 && name.size() >= static_cast<size_t>(maximumNameLength_)) {
        showBox(owner_, "Renaming preset failed",
                "The name '" + name + "' is too long. A maximum of " + std::to_string(maximumNameLength_ - 1) + " characters are allowed.");
        return false;
    }
    const fs::path oldPath = data->getPath();
    const fs::path newPath = AM_STD::makeFilePath(data->directory(), name, data->extension);
    if (newPath.empty())
        return false;
    if (!checkPathExists(oldPath, true))
        return false;
    if (newPath == oldPath)
        return true;
    const std::string oldFileName = fileName(oldPath);
    // A letter-case change on a disk that ignores case finds the preset itself; any other file
    // of that name is another preset, never replaced.
    if (present(newPath) && !sameFile(oldPath, newPath)) {
        showBox(owner_, "Rename Preset Error", "Can not rename preset from '" + oldFileName + "' to '" + name + "'. Preset already exists.");
        // True says that the request was dealt with and the user told, not that the file has a new
        // name. False is kept for names that cannot be used and presets that are not there.
        return true;
    }
    // The selection is kept by path, so the old path has to leave it; whether it was there is
    // remembered for the end.
    const bool wasSelected = multiSelection_.eraseFirst(oldPath);
    const std::optional<int64_t> rowID = isLibraryReady() ? std::optional<int64_t>(data->id) : std::nullopt;
    // Without a ready library there is no id to compare, so the current preset is recognised by
    // name and extension.
    const bool wasCurrent = !rowID && data->name == currentName_ && data->extension == currentExtension_;
    std::string error;
    if (!AM_Presets::moveItem(oldPath, newPath, error)) {
        AM_STD::log("Rename preset from '%s' to '%s' error: %s", data->directory().string().c_str(), name.c_str(), error.c_str());
        showBox(owner_, "Rename Preset Error",
                "Can not rename preset from '" + oldFileName + "' to '" + name + "'. OS Error: '" + error + "'.");
        return true;
    }
    // `row` may be rebuilt from here on: only the copies above are used.
    if (rowID) {
        database_->impl()->setPresetName(*rowID, name);
        if (currentID_ == rowID) {
            currentName_ = name;
            if (isMainList())
                sendPresetNameToAudioMan();
        }
    } else if (wasCurrent) {
        currentName_ = name;
    }
    // Stored before the rows are rebuilt. Only the paths are needed to go back: following the move
    // finds the library row by its path.
    pushFileWorkUndo("Rename Preset", {FileStep{FileStep::kRelocated, oldPath, newPath, false, std::nullopt, -1}});
    refreshItems(true);
    if (rowID)
        database_->notifyDelegates(AM_Presets::kMetaName);
    notifyPresetsChanged();
    announceCurrentPreset(true);
    // The new name may not be among the rebuilt rows; a path without a row is not put back into
    // the selection.
    if (wasSelected && findRowForPath(newPath) != nullptr) {
        if (!multiSelection_.contains(newPath))
            multiSelection_.push(newPath);
        sendBrowserMessage(kMsgRowsChanged, 0, this);
    }
    return true;
}

bool ModulePresetList::renameFolder(PresetFolder* folder, const std::string& typed) {
    // Only folders that stand for a directory can be renamed; any other kind fails the cast and is
    // refused.
    auto* directoryFolder = dynamic_cast<PresetFileFolder*>(folder);
    if (directoryFolder == nullptr || root_ == nullptr)
        return false;
    const std::string name = trimmed(typed);
    if (!AM_STD::isValidFileName(typed) || !AM_STD::isValidFileName(name)) {
        showBox(owner_, "Renaming folder failed", "The name '" + typed + "' can't be used.");
        return false;
    }
    const fs::path oldDirectory = directoryFolder->getDirectory();
    if (!checkPathExists(oldDirectory, true))
        return false;
    const fs::path newDirectory = oldDirectory.parent_path() / name;
    if (newDirectory == oldDirectory)
        return true;
    if (present(newDirectory) && !sameFile(oldDirectory, newDirectory)) {
        showBox(owner_, "Rename Preset Folder Error",
                "Can not rename folder from '" + folder->getName() + "' to '" + typed + "'. Folder already exists.");
        return true;
    }
    // Worked out before the disk move and the rebuilding of the tree, while the folder and its
    // parent are still there to give their paths.
    const PresetTreePath oldTree = folder->getPath();
    const PresetTreePath newTree =
        PresetFolder::appendTreePath(folder->getParent() != nullptr ? folder->getParent()->getPath() : PresetTreePath(), name);
    std::string error;
    if (!AM_Presets::moveItem(oldDirectory, newDirectory, error)) {
        AM_STD::log("Rename preset folder from '%s' to '%s' error: %s", oldDirectory.string().c_str(), newDirectory.string().c_str(),
                    error.c_str());
        return true;
    }
    if (isLibraryReady()) {
        const fs::path oldDb = database_->impl()->makeDatabasePath(oldDirectory);
        const fs::path newDb = database_->impl()->makeDatabasePath(newDirectory);
        // Both places must lie in the library. Rows and cache then follow by path, and no preset
        // has to be read again.
        if (!oldDb.empty() && !newDb.empty()) {
            database_->impl()->moveFolder(oldDb, newDb, false);
            database_->impl()->moveFolderInCache(oldDirectory, newDirectory);
        }
    }
    // The selected folder, or one inside the renamed one, keeps its place under the new name; a
    // sibling whose name merely begins with the old one is another folder.
    if (selectedFolderPath_ == oldTree)
        selectedFolderPath_ = newTree;
    else if (selectedFolderPath_.compare(0, oldTree.size() + 1, oldTree + "\\") == 0)
        selectedFolderPath_ = newTree + selectedFolderPath_.substr(oldTree.size());
    pushFileWorkUndo("Rename Folder", {FileStep{FileStep::kRelocated, oldDirectory, newDirectory, true, std::nullopt, -1}});
    rebuildFolderTree();
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
    return true;
}

// ---- recycling ---------------------------------------------------------------------------------------

bool ModulePresetList::recycleItems(const std::vector<const PresetListItem*>& rows) {
    // Paths are copied out first, so nothing below depends on rows that the work may replace.
    std::vector<fs::path> paths;
    for (const PresetListItem* row : rows)
        if (row != nullptr && row->data() != nullptr)
            paths.push_back(row->getPath());
    // All paths are checked before the first one moves: a single missing file stops the command
    // with the rest untouched.
    for (const fs::path& path : paths)
        if (!checkPathExists(path, true))
            return false;
    std::optional<LibraryBatch> batch;
    if (isLibraryReady())
        batch.emplace(database_.get());
    std::vector<FileStep> steps;
    for (const fs::path& path : paths) {
        FileStep step{FileStep::kTrashed, path, {}, false, std::nullopt, -1};
        // A file the bin refused stays, and so do its rows.
        if (trashItem(path, step.other, &step.id, &step.mark))
            steps.push_back(std::move(step));
    }
    if (batch)
        batch->commit();
    // Read before steps is moved into the undo entry, after which it would tell nothing.
    const bool any = !steps.empty();
    pushFileWorkUndo("Move to Recycle Bin", std::move(steps));
    notifyFoldersChanged();
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
    return any;
}

// With alreadyGone the directory has vanished by other means: no question is asked, nothing goes
// to the bin, and no undo step is made, but the library and the tree are still brought up to date.
bool ModulePresetList::recycleFolder(PresetFolder* folder, bool alreadyGone) {
    auto* directoryFolder = dynamic_cast<PresetFileFolder*>(folder);
    if (directoryFolder == nullptr || root_ == nullptr || folder->getParent() == nullptr)
        return false;
    const fs::path directory = directoryFolder->getDirectory();
    if (!alreadyGone && !checkPathExists(directory, true))
        return false;
    if (!alreadyGone) {
        const int32_t presets = countPresetFiles(directory);
        const std::string answer =
            AM_Dialog::askChoice("Move to Recycle Bin",
                                 "The folder '" + folder->getName() + "' holds " + std::to_string(presets) + (presets == 1 ? " preset." : " presets."),
                                 "Move it to the Recycle Bin?", {"Move to Recycle Bin", "Cancel"});
        if (answer != "Move to Recycle Bin")
            return false;
    }
    // A selected folder, or one inside it, gives way to a neighbour outside it.
    const PresetTreePath tree = folder->getPath();
    const bool selectedInside =
        selectedFolderPath_ == tree || selectedFolderPath_.compare(0, tree.size() + 1, tree + "\\") == 0;
    PresetFolder* chosen = nullptr;
    if (selectedInside) {
        // The folder before this one is tried first. The root does not count, and the search then
        // goes forward, passing over folders inside the one that goes. With no neighbour at all
        // the command stops here, before the disk is touched.
        chosen = folder->getPreviousFolder(true);
        if (chosen == nullptr || chosen->isRoot()) {
            chosen = nullptr;
            for (PresetFolder* next = folder->getNextFolder(true); next != nullptr && chosen == nullptr; next = next->getNextFolder(true))
                if (next->getPath().compare(0, tree.size() + 1, tree + "\\") != 0)
                    chosen = next;
        }
        if (chosen == nullptr)
            return false;
    }
    std::vector<FileStep> steps;
    if (!alreadyGone) {
        FileStep step{FileStep::kTrashed, directory, {}, true, std::nullopt, -1};
        // The directory goes first: if the bin refuses it, the tree, the rows and the selection
        // are still as they were.
        if (!trashItem(directory, step.other, nullptr, nullptr))
            return false;
        steps.push_back(std::move(step));
    } else if (isLibraryReady()) {
        const fs::path db = database_->impl()->makeDatabasePath(directory);
        if (!db.empty())
            database_->impl()->removeFolder(db);
    }
    if (selectedInside)
        rows_.clear();  // rows of the folder that goes
    // Done while the folder still exists, so the list has left it before it is released.
    if (chosen != nullptr)
        listFolder(chosen, true);
    // Taken while the folder is still in the tree. After releaseChild the pointer folder must not
    // be used again.
    PresetFolder* parent = folder->getParent();
    // The folder pane's rows point at folders: none may outlive its folder.
    folderRows_.clear();
    folderRowsDirty_ = 1;
    parent->releaseChild(folder);
    pushFileWorkUndo("Move to Recycle Bin", std::move(steps));
    notifyFoldersChanged();
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
    return true;
}

// Recycles by path and without a question. A path that is already gone counts as success. A list
// without any library may do this too, but one whose library is not ready refuses.
bool ModulePresetList::recyclePath(const fs::path& path) {
    if (database_ != nullptr && !isLibraryReady())
        return false;
    if (!present(path))
        return true;
    const bool folder = isFolderAt(path);
    FileStep step{FileStep::kTrashed, path, {}, folder, std::nullopt, -1};
    PresetFolder* chosen = nullptr;
    // Null for a file or for a folder the tree does not show; then only the disk and the library
    // change.
    PresetFolder* inTree = folder && root_ != nullptr ? root_->findFileFolderByPath(path) : nullptr;
    if (inTree != nullptr) {
        const PresetTreePath tree = inTree->getPath();
        if (selectedFolderPath_ == tree || selectedFolderPath_.compare(0, tree.size() + 1, tree + "\\") == 0) {
            chosen = inTree->getPreviousFolder(true);
            // Stricter than recycleFolder: only the folder before is considered, and without a
            // usable one nothing is moved.
            if (chosen == nullptr || chosen->isRoot())
                chosen = nullptr;
            if (chosen == nullptr)
                return false;
        } else if (database_ != nullptr && !selectedFolderPath_.empty() && getSelectedFolder() == nullptr) {
            // Here the selected path names no folder in the tree, so the list goes to "Local", if
            // there is one, rather than keep a path that leads nowhere.
            chosen = root_->findFolderByName("Local", true);
        }
    }
    if (!trashItem(path, step.other, &step.id, &step.mark))
        return false;
    if (inTree != nullptr) {
        if (chosen != nullptr) {
            // Order matters: drop the rows, list the other folder, clear the folder pane, and
            // release the folder last, so nothing still points at it when it goes.
            rows_.clear();  // rows of the folder that goes
            listFolder(chosen, true);
        }
        if (PresetFolder* parent = inTree->getParent()) {
            folderRows_.clear();
            folderRowsDirty_ = 1;
            parent->releaseChild(inTree);
        }
    }
    pushFileWorkUndo("Move to Recycle Bin", {step});
    notifyFoldersChanged();
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
    return true;
}

// Answers reports of paths that disappeared: kind 1 for folders, any other kind for files. Each
// path is looked at again first, so one that has reappeared in the meantime is left alone.
bool ModulePresetList::removeVanishedFolders(const std::vector<fs::path>& paths, int32_t kind) {
    if (kind == 1) {
        if (isLibraryReady()) {
            for (const fs::path& path : paths) {
                PresetFolder* folder = root_ != nullptr ? root_->findFileFolderByPath(path) : nullptr;
                if (folder != nullptr && !present(path))
                    recycleFolder(folder, true);
            }
            return true;
        }
        // The library cannot be changed now, so the delegates are merely told that the tree
        // changed, and false reports that nothing was removed.
        forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
        return false;
    }
    // A list without a library has no rows to remove by id, so it is told that its contents
    // changed.
    if (database_ == nullptr) {
        folderContentsChanged(nullptr);
        return true;
    }
    if (!isLibraryReady())
        return false;
    bool removed = false;
    for (const fs::path& path : paths) {
        if (present(path))
            continue;
        if (const std::optional<int64_t> id = database_->impl()->findPresetID(path)) {
            if (currentID_ == id)
                currentID_.reset();
            // removePreset stands on the left of the ||, so it runs for each path. The other way
            // round, the first success would stop all later removals.
            removed = database_->impl()->removePreset(*id, false) || removed;
        }
    }
    if (removed)
        notifyFoldersChanged();
    return removed;
}

// ---- duplicating ------------------------------------------------------------------------------------

bool ModulePresetList::duplicatePresets(const std::vector<const PresetListItem*>& rows) {
    // Copies of what the rows hold, so the work below does not depend on rows that are replaced
    // when the list is refreshed.
    struct Source {
        fs::path path, directory;
        std::string name, extension;
        std::string folderPath;
        std::optional<int64_t> id;
    };
    std::vector<Source> sources;
    for (const PresetListItem* row : rows)
        if (row != nullptr && row->data() != nullptr) {
            const PresetListItem::Data& d = *row->data();
            const std::string db = d.databasePath().string();
            sources.push_back({d.getPath(), d.directory(), d.name, d.extension, !db.empty() && db.front() != '\\' ? "\\" + db : db,
                               isLibraryReady() ? std::optional<int64_t>(d.id) : std::nullopt});
        }
    if (sources.empty())
        return false;
    PresetFileFolder* user = root_ != nullptr ? dynamic_cast<PresetFileFolder*>(root_->findFolderByName("User", true)) : nullptr;
    // Copies go to "User" only in the main list, with the preference on and the save rules not
    // overridden. Otherwise they land beside their sources.
    const bool intoUser = user != nullptr && isMainList() && !saveRulesOverridden_ &&
                          preferences_->isOn(AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder);
    std::optional<LibraryBatch> batch;
    if (isLibraryReady())
        batch.emplace(database_.get());
    std::vector<fs::path> made;
    std::vector<FileStep> steps;
    fs::path receiving;
    bool spread = false;
    for (const Source& source : sources) {
        // max() keeps a negative limit from turning into a huge size_t.
        fs::path target = AM_STD::uniqueNumberedName(source.directory, source.name, static_cast<size_t>(std::max(0, maximumNameLength_)),
                                                     source.extension);
        if (target.empty())
            continue;
        // A source already inside "User" is duplicated where it is. For others, the name found
        // beside the source is made unique a second time, because the other directory may hold it
        // as well.
        if (intoUser && !AM_Presets::isSameOrInside(user->getDirectory(), source.directory)) {
            target = AM_STD::uniqueNumberedName(user->getDirectory(), target.stem().string(),
                                                static_cast<size_t>(std::max(0, maximumNameLength_)), target.extension().string());
            if (target.empty())
                continue;
        }
        // Notices copies landing in different folders: targets in A, A and B leave receiving at B
        // and spread true, and no single folder is then listed.
        if (!receiving.empty() && receiving != target.parent_path())
            spread = true;
        receiving = target.parent_path();
        // A missing source or a failed copy skips that preset; the others are still duplicated.
        if (!checkPathExists(source.path, true))
            continue;
        std::string error;
        if (!AM_Presets::copyItem(source.path, target, error)) {
            AM_STD::logFormat("ERROR: Can not copy path '{}' to '{}' - {}.", source.path.string(), target.string(), error);
            continue;
        }
        if (isLibraryReady()) {
            const std::optional<int64_t> id =
                database_->impl()->rescanFile(target.parent_path(), target.stem().string(), target.extension().string());
            // The copy gets a row and id of its own, and then the favourite mark of the preset it
            // came from.
            if (id && source.id)
                database_->copyFavourite(*source.id, *id);
        }
        made.push_back(target);
        steps.push_back({FileStep::kCreated, target, {}, false, std::nullopt, -1});
    }
    if (batch)
        batch->commit();
    pushFileWorkUndo("Duplicate", std::move(steps));
    notifyFoldersChanged();
    multiSelection_.clear();
    sendBrowserMessage(kMsgRowsChanged, 0, this);
    PresetFileFolder* into = root_ != nullptr && !receiving.empty() ? dynamic_cast<PresetFileFolder*>(root_->findFileFolderByPath(receiving))
                                                                     : nullptr;
    // The list switches to the receiving folder only if it shows a directory folder now; in any
    // other view, the rows are just refreshed.
    if (!spread && into != nullptr && dynamic_cast<PresetFileFolder*>(getSelectedFolder()) != nullptr)
        listFolder(into, true);
    else
        refreshItems(true);
    bool first = true;
    for (const fs::path& path : made) {
        const PresetListItem* row = findRowForPath(path);
        if (row == nullptr)
            continue;
        // The first copy that has a row is loaded and the later ones join the selection, so the
        // new presets end up picked. Copies without a row are passed over.
        if (first) {
            first = false;
            loadItem(*row);
        } else {
            multiSelection_.push(path);
            sendBrowserMessage(kMsgRowsChanged, 0, this);
        }
    }
    return true;
}

// ---- copying and moving --------------------------------------------------------------------------------

bool ModulePresetList::askTransferConflicts(PathTransfer& transfer, int32_t& answer) {
    // When nothing conflicts, the answer stays kAnswerNone and the result is true. False means the
    // user cancelled, and as callers ask before their first change, nothing has to be turned back.
    answer = kAnswerNone;
    const int32_t conflicts = transfer.conflictingFiles + transfer.conflictingFolders;
    if (conflicts >= 1) {
        std::string kind;
        if (transfer.conflictingFiles > 0 && transfer.conflictingFolders > 0)
            kind = "items";
        else if (transfer.conflictingFiles > 0)
            kind = transfer.conflictingFiles == 1 ? "Preset" : "presets";
        else
            kind = transfer.conflictingFolders == 1 ? "Folder" : "folders";
        const std::string directory = transfer.directory.string();
        std::string headline, title;
        if (conflicts == 1) {
            std::string name;
            // Exactly one item has conflict 1 here, so the loop ends with its name.
            for (const PathTransfer::Item& item : transfer.items)
                if (item.conflict == 1)
                    name = fileName(item.target);
            headline = kind + " " + name + " already exists at " + directory + ".";
            title = kind + " " + name + " already exists.";
        } else {
            headline = std::to_string(conflicts) + " " + kind + " already exists at " + directory + ".";
            title = std::to_string(conflicts) + " " + kind + " already exists.";
        }
        const std::string label = AM_Dialog::askChoice(title, headline, "What to do?", {"Replace", "Keep Both", "Cancel"});
        if (label == "Cancel")
            return false;
        answer = label == "Replace" ? kAnswerReplace : label == "Keep Both" ? kAnswerKeepBoth : label == "Skip" ? kAnswerSkip : kAnswerNone;
    }
    return true;
}

namespace {

// Gives the item its unique name in its target directory.
bool makeKeepBothName(ModulePresetList::PathTransfer::Item& item, int32_t maximumNameLength) {
    const fs::path directory = item.target.parent_path();
    // A folder's name is taken whole, without splitting off an extension: in "My.Set" the ".Set"
    // is part of the name. A file keeps its extension behind the changed stem.
    item.finalTarget = item.isFolder ? AM_STD::uniqueNumberedName(directory, fileName(item.target), 0, "")
                                     : AM_STD::uniqueNumberedName(directory, item.target.stem().string(),
                                                                  static_cast<size_t>(std::max(0, maximumNameLength)),
                                                                  item.target.extension().string());
    // Empty means that no name could be made, and callers then leave the item where it is. The
    // name is made just before the transfer, so names taken by earlier items are seen.
    return !item.finalTarget.empty();
}

}  // namespace

namespace {

// Builds the plan: the items, their targets and conflicts. A folder is never put into itself
// or below itself.
ModulePresetList::PathTransfer planTransfer(const std::vector<fs::path>& paths, const fs::path& directory, Database* library, bool ready,
                                            const char* verb) {
    ModulePresetList::PathTransfer transfer;
    transfer.directory = directory;
    for (const fs::path& raw : paths) {
        ModulePresetList::PathTransfer::Item item;
        item.source = cleanSource(raw);
        // Items that cannot be transferred are logged and dropped, so one bad path does not hold
        // up the rest.
        if (!present(item.source)) {
            AM_STD::logFormat("ERROR: Can not {} path '{}' - it does not exist.", verb, raw.string());
            continue;
        }
        item.isFolder = isFolderAt(item.source);
        // Putting "/P/A" into "/P/A/B", or into "/P/A" itself, would make the folder its own
        // parent, and a copy would feed on its own output.
        if (item.isFolder && AM_Presets::isSameOrInside(item.source, directory)) {
            AM_STD::logFormat("ERROR: Can not {} folder '{}' into itself ('{}').", verb, item.source.string(), directory.string());
            continue;
        }
        // ready goes with a library that exists, so the pointer is used only behind this test.
        if (ready) {
            if (item.isFolder)
                item.libraryKnowsFolder = library->hasFolder(item.source);
            else
                item.libraryID = library->impl()->findPresetID(item.source);
        }
        item.target = directory / item.source.filename();
        item.finalTarget = item.target;
        // Tested before plain existence, since an item that meets itself is present too. sameFile
        // also catches the same item reached through a link or another spelling.
        if (item.target == item.source || sameFile(item.target, item.source))
            item.conflict = 2;
        else if (present(item.target))
            item.conflict = 1;
        if (item.conflict == 1)
            ++(item.isFolder ? transfer.conflictingFolders : transfer.conflictingFiles);
        transfer.items.push_back(std::move(item));
    }
    return transfer;
}

}  // namespace

bool ModulePresetList::movePaths(const std::vector<fs::path>& paths, PresetFolder* target) {
    auto* targetFolder = dynamic_cast<PresetFileFolder*>(target);
    if (targetFolder == nullptr)
        return false;
    const bool ready = isLibraryReady();
    // Planning and asking come before the batch is opened, so the library's transaction does not
    // stay open while a dialog waits.
    PathTransfer transfer = planTransfer(paths, targetFolder->getDirectory(), database_.get(), ready, "move");
    int32_t answer = kAnswerNone;
    if (!askTransferConflicts(transfer, answer))
        return false;
    std::optional<LibraryBatch> batch;
    if (ready)
        batch.emplace(database_.get());
    FolderMoves cacheMoves;
    std::vector<FileStep> steps;
    bool replacedFolder = false;
    for (PathTransfer::Item& item : transfer.items) {
        if (item.conflict == 2) {
            item.skipped = true;  // a move onto itself changes nothing
        } else if (item.conflict == 1) {
            if (answer == kAnswerKeepBoth) {
                item.keepBoth = true;
            } else if (answer == kAnswerReplace) {
                FileStep replaced{FileStep::kTrashed, item.target, {}, isFolderAt(item.target), std::nullopt, -1};
                // Recorded ahead of the move that takes its place. If that move then fails, the
                // step is still in the undo entry, and undo brings the old item back.
                if (trashItem(item.target, replaced.other, &replaced.id, &replaced.mark)) {
                    replacedFolder = replacedFolder || replaced.isFolder;
                    steps.push_back(std::move(replaced));
                }
                else
                    item.skipped = true;  // what could not go to the bin is never overwritten
            } else {
                item.skipped = true;
            }
        }
    }
    bool movedAny = false, movedFolder = false;
    fs::path lastFolder;
    // Items that keep their names go first and the numbered ones second, so a number is chosen
    // when the plain names are already taken.
    for (int pass = 0; pass < 2; ++pass)
        for (PathTransfer::Item& item : transfer.items) {
            if (item.skipped || item.keepBoth != (pass == 1))
                continue;
            if (item.keepBoth && !makeKeepBothName(item, maximumNameLength_))
                continue;
            std::string error;
            if (!AM_Presets::moveItem(item.source, item.finalTarget, error)) {
                AM_STD::logFormat("ERROR: Can not move path '{}' to '{}' - {}.", item.source.string(), item.finalTarget.string(), error);
                continue;
            }
            // Library rows change inside the batch, while folder moves gather in cacheMoves until
            // it has been committed.
            if (ready)
                followRelocation(item.source, item.finalTarget, item.isFolder, &cacheMoves);
            steps.push_back({FileStep::kRelocated, item.source, item.finalTarget, item.isFolder, std::nullopt, -1});
            movedAny = true;
            if (item.isFolder) {
                movedFolder = true;
                lastFolder = item.finalTarget;
            }
        }
    if (batch)
        batch->commit();
    for (const auto& [from, to] : cacheMoves)
        database_->impl()->moveFolderInCache(from, to);
    pushFileWorkUndo("Move", std::move(steps));
    if (movedFolder || replacedFolder) {
        // (the library's folder cache followed each move)
        updateFolderTree();
        // Shows the last folder that was moved, if the updated tree has it.
        if (PresetFolder* listed = root_ != nullptr ? root_->findFileFolderByPath(lastFolder) : nullptr)
            listFolder(listed, true);
    }
    // Comes after the undo entry is pushed: a replaced item may be in the bin although no move
    // succeeded, and that must remain undoable.
    if (!movedAny)
        return false;
    notifyFoldersChanged();
    return true;
}

bool ModulePresetList::copyPaths(const std::vector<fs::path>& paths, PresetFolder* target, std::vector<fs::path>* newPaths) {
    auto* targetFolder = dynamic_cast<PresetFileFolder*>(target);
    if (targetFolder == nullptr)
        return false;
    const bool ready = isLibraryReady();
    PathTransfer transfer = planTransfer(paths, targetFolder->getDirectory(), database_.get(), ready, "copy");
    int32_t answer = kAnswerNone;
    if (!askTransferConflicts(transfer, answer))
        return false;
    std::optional<LibraryBatch> batch;
    if (ready)
        batch.emplace(database_.get());
    std::vector<FileStep> steps;
    bool copiedAny = false, folders = false;
    // Like movePaths, this clears the way first, so each target that is to be replaced is in the
    // bin before the first copy is made.
    for (PathTransfer::Item& item : transfer.items) {
        if (item.conflict == 2) {
            item.keepBoth = true;  // a copy into its own folder is a numbered copy beside it
        } else if (item.conflict == 1) {
            if (answer == kAnswerKeepBoth) {
                item.keepBoth = true;
            } else if (answer == kAnswerReplace) {
                FileStep replaced{FileStep::kTrashed, item.target, {}, isFolderAt(item.target), std::nullopt, -1};
                // If the bin refuses the old item, the copy is skipped, so it is not overwritten.
                if (trashItem(item.target, replaced.other, &replaced.id, &replaced.mark)) {
                    folders = folders || replaced.isFolder;
                    steps.push_back(std::move(replaced));
                }
                else
                    item.skipped = true;
            } else {
                item.skipped = true;
            }
        }
    }
    for (PathTransfer::Item& item : transfer.items) {
        if (item.skipped)
            continue;
        if (item.keepBoth && !makeKeepBothName(item, maximumNameLength_))
            continue;
        std::string error;
        if (!AM_Presets::copyItem(item.source, item.finalTarget, error)) {
            AM_STD::logFormat("ERROR: Can not copy path '{}' to '{}' - {}.", item.source.string(), item.finalTarget.string(), error);
            continue;
        }
        copiedAny = true;
        folders = folders || item.isFolder;
        // Undo puts the copy into the bin instead of deleting it, so redo can bring the same file
        // back.
        steps.push_back({FileStep::kCreated, item.finalTarget, {}, item.isFolder, std::nullopt, -1});
        // Receives only the copies that worked, under their final names, so it can be shorter than
        // paths and hold other file names.
        if (newPaths != nullptr)
            newPaths->push_back(item.finalTarget);
        if (!ready)
            continue;
        // The library takes in what was copied, with the marks of the presets it came from.
        Database::Impl* library = database_->impl();
        // For a folder, the source's id is looked up file by file, but only if the library knew
        // that folder; a single file uses the id found while planning.
        auto enter = [&](const fs::path& copy, const fs::path& source) {
            if (!AM_Presets::isPresetFile(copy))
                return;
            const std::optional<int64_t> id = library->rescanFile(copy.parent_path(), copy.stem().string(), copy.extension().string());
            const std::optional<int64_t> from = item.isFolder ? (item.libraryKnowsFolder ? library->findPresetID(source) : std::nullopt)
                                                              : item.libraryID;
            if (id && from)
                database_->copyFavourite(*from, *id);
        };
        if (!item.isFolder) {
            enter(item.finalTarget, item.source);
            continue;
        }
        std::error_code walk;
        // Each copied file is traced back to its source by its relative path: "/Q/A/sub/x.h2p"
        // below the copy "/Q/A" gives "sub/x.h2p", which is "/P/A/sub/x.h2p" when "/P/A" was
        // copied.
        for (fs::recursive_directory_iterator it(item.finalTarget, walk), end; !walk && it != end; it.increment(walk)) {
            std::error_code kind;
            if (!it->is_symlink(kind) && it->is_regular_file(kind))
                enter(it->path(), item.source / it->path().lexically_relative(item.finalTarget));
        }
    }
    if (batch)
        batch->commit();
    pushFileWorkUndo("Copy", std::move(steps));
    // Unlike a move, a copy has no old cache entry that could follow, so the cache is rebuilt, and
    // only after the batch has been committed.
    if (folders) {
        if (ready)
            database_->impl()->refreshFolderCache();
        updateFolderTree();
        forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
    }
    if (!copiedAny)
        return false;
    notifyFoldersChanged();
    return true;
}

// newPaths[i] belongs to sources[i]. sources may be the shorter list; paths beyond its end are
// entered without a mark.
void ModulePresetList::registerCopiedPresets(const std::vector<fs::path>& newPaths, const std::vector<CopySource>& sources) {
    if (isLibraryReady()) {
        Database::Impl* library = database_->impl();
        for (size_t i = 0; i < newPaths.size(); ++i) {
            const fs::path& path = newPaths[i];
            // A path the library already has was written over in place: its row is reloaded under
            // the same id, and no mark is copied to it.
            if (const std::optional<int64_t> known = library->findPresetID(path)) {
                database_->reloadPreset(*known, path);
                continue;
            }
            if (!AM_Presets::isPresetFile(path) || !AM_Presets::isNotAppleDoubleFile(path))
                continue;
            const std::optional<int64_t> id = library->rescanFile(path.parent_path(), path.stem().string(), path.extension().string());
            // The mark is copied only when the caller asked for it and the source has a row of its
            // own.
            if (id && i < sources.size() && sources[i].copyFavourite)
                if (const std::optional<int64_t> from = library->findPresetID(sources[i].path))
                    database_->copyFavourite(*from, *id);
        }
    }
    notifyFoldersChanged();
}

// The result tells whether a regular file is there, not whether it was entered: another file type,
// or a library that is not ready, still gives true. Links and folders give false.
bool ModulePresetList::addPresetFileToDatabase(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)))
        return false;
    if (isLibraryReady() && AM_Presets::isPresetFile(path) && AM_Presets::isNotAppleDoubleFile(path))
        database_->impl()->rescanFile(path.parent_path(), path.stem().string(), path.extension().string());
    return true;
}
