// Stepping through the presets of a list (on into the next or previous folders with rows), the
// lookups of rows, and the preset kept for going back when browsing is cancelled.
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;

namespace {
bool isFileFolder(const PresetFolder* folder) { return dynamic_cast<const PresetFileFolder*>(folder) != nullptr; }
}  // namespace

// Lists the folder; true when it is now the listed folder and has rows.
bool ModulePresetList::loadFirstOrLastRow(PresetFolder* folder, bool last, int32_t& index) {
    listFolder(folder, false);
    // The path is compared because listFolder may have left another folder listed, whose rows must
    // not be taken for this one's. index is written only on success: with 5 rows it becomes 4 for
    // the last and 0 for the first.
    if (folder == nullptr || selectedFolderPath_ != folder->getPath() || rows_.empty())
        return false;
    index = last ? static_cast<int32_t>(rows_.size()) - 1 : 0;
    return true;
}

const PresetListItem* ModulePresetList::findFirstPresetInLocal() {
    PresetFolder* local = root_ != nullptr ? root_->findFolderByName("Local", true) : nullptr;
    int32_t index = 0;
    // Each try replaces the listing, and the walk ends at the first folder that isn't a file
    // folder. The returned pointer points into rows_ and holds only until the rows are rebuilt.
    for (PresetFolder* f = local; f != nullptr && isFileFolder(f); f = f->getNextFolder(true))
        if (loadFirstOrLastRow(f, false, index))
            return &rows_[size_t(index)];
    return nullptr;
}

const PresetListItem* ModulePresetList::findLastPresetInTree(bool directoryFoldersOnly) {
    if (root_ == nullptr)
        return nullptr;
    PresetFolder* start = currentPresetFolder_.empty() ? nullptr : root_->findFolderByPath(currentPresetFolder_);
    if (start == nullptr)
        start = root_->findFolderByName("Local", true);
    if (start == nullptr)
        return nullptr;
    // The first loop only walks the tree forward to find the end, without listing anything. The
    // second goes back from there and lists folder by folder until one has rows; it may pass the
    // starting folder and go on before it. With directoryFoldersOnly the end is the last folder
    // before the first one that isn't a file folder.
    PresetFolder* end = start;
    for (PresetFolder* f = start->getNextFolder(true); f != nullptr; f = f->getNextFolder(true)) {
        if (directoryFoldersOnly && !isFileFolder(f))
            break;
        end = f;
    }
    int32_t index = 0;
    for (PresetFolder* f = end; f != nullptr; f = f->getPreviousFolder(true))
        if (loadFirstOrLastRow(f, true, index))
            return &rows_[size_t(index)];
    return nullptr;
}

int32_t ModulePresetList::selectNextPreset() {
    // A database that exists but can't be used stops the step. A list without a database goes on.
    if (database_ != nullptr && !isDatabaseUsable())
        return -1;
    // Held over lookup and loading, so that the index still fits rows_ when it is used. The mutex
    // is recursive, so a call made below may lock it again on this thread.
    std::lock_guard<std::recursive_mutex> guard(listMutex_);
    PresetFolder* folder = root_ != nullptr && !currentPresetFolder_.empty() ? root_->findFolderByPath(currentPresetFolder_) : nullptr;
    if (folder != nullptr) {
        // A listing that already contains the current preset is kept, so stepping through search
        // results stays within them. A preset without an ID never counts as listed, and its folder
        // is listed anew.
        if (!isCurrentPresetListed())
            listFolder(folder, false);
        auto [row, index] = findCurrentItem();
        PresetFolder* selected = getSelectedFolder();
        // listFolder replaces the rows, so both row and index have to be looked up again; the old
        // pointer would refer to rows that are gone.
        if (row != nullptr && selected != nullptr && selected != row->getFolder()) {
            listFolder(selected, false);
            std::tie(row, index) = findCurrentItem();
        }
        if (row != nullptr) {
            // With 10 rows, index 8 gives 9 < 10 and loads row 9, while index 9 moves on to the
            // following folders. Adding on the left avoids rows_.size() - 1, which would wrap
            // around for an empty list.
            if (size_t(index) + 1 < rows_.size()) {
                loadItem(rows_[size_t(index) + 1]);
                return index + 1;
            }
            // On into the folders after this one, in the browser's order. Leaving a search's
            // results is the browser's to show.
            int32_t first = 0;
            // Taken before the walk, because loadFirstOrLastRow changes the selected folder with
            // each try.
            PresetFolder* from = getSelectedFolder();
            if (from != nullptr && from->isSearchResult()) {
                sendBrowserMessage(kMsgSearchResultsLeft, 0, const_cast<char*>(moduleShortName_.c_str()));
                sendBrowserMessage(kMsgFolderListed, 0, const_cast<char*>(moduleShortName_.c_str()));
            }
            for (PresetFolder* f = from != nullptr ? from->getNextFolder(true) : nullptr; f != nullptr; f = f->getNextFolder(true))
                if (loadFirstOrLastRow(f, false, first)) {
                    loadItem(rows_[size_t(first)]);
                    return 0;
                }
            if (PresetFolder* local = root_->findFolderByName("Local", true))
                listFolder(local, false);
        }
    }
    // Starts over from "Local" when there is no current folder or row, or when no later folder has
    // rows. The result is then -1 even though a preset may have been loaded, since no step from a
    // known row took place.
    if (const PresetListItem* row = findFirstPresetInLocal())
        loadItem(*row);
    return -1;
}

int32_t ModulePresetList::selectPreviousPreset() {
    if (database_ != nullptr && !isDatabaseUsable())
        return -1;
    std::lock_guard<std::recursive_mutex> guard(listMutex_);
    PresetFolder* folder = root_ != nullptr && !currentPresetFolder_.empty() ? root_->findFolderByPath(currentPresetFolder_) : nullptr;
    bool found = false;
    if (folder != nullptr) {
        if (!isCurrentPresetListed())
            listFolder(folder, false);
        auto [row, index] = findCurrentItem();
        PresetFolder* selected = getSelectedFolder();
        if (row != nullptr && selected != nullptr && selected != row->getFolder()) {
            listFolder(selected, false);
            std::tie(row, index) = findCurrentItem();
        }
        found = row != nullptr;
        if (row != nullptr) {
            // Index 3 loads row 2. From row 0 the step enters the nearest earlier folder with rows
            // at its last row, so a folder of 5 rows returns 4.
            if (index > 0) {
                loadItem(rows_[size_t(index) - 1]);
                return index - 1;
            }
            int32_t last = 0;
            PresetFolder* from = getSelectedFolder();
            for (PresetFolder* f = from != nullptr ? from->getPreviousFolder(true) : nullptr; f != nullptr; f = f->getPreviousFolder(true))
                if (loadFirstOrLastRow(f, true, last)) {
                    loadItem(rows_[size_t(last)]);
                    return last;
                }
        }
    }
    // If there was a current row, the whole rest of the tree may supply the last preset. Without
    // one the search is limited to the run of file folders.
    if (const PresetListItem* row = findLastPresetInTree(!found))
        loadItem(*row);
    return -1;
}

// ---- row lookups ---------------------------------------------------------------------------------

std::pair<const PresetListItem*, int32_t> ModulePresetList::findItemIndexByPath(const fs::path& path) const {
    // "Pad.h2p" splits into "Pad" and ".h2p", so a row's extension has to include the dot to
    // match. The paths are compared as text, without asking the disk.
    const std::string stem = path.stem().string(), extension = path.extension().string();
    const fs::path directory = path.parent_path();
    for (size_t i = 0; i < rows_.size(); ++i) {
        const PresetListItem::Data* data = rows_[i].data();
        if (data != nullptr && data->name == stem && data->extension == extension && data->directory() == directory)
            return {&rows_[i], static_cast<int32_t>(i)};
    }
    return {nullptr, -1};
}

const PresetListItem* ModulePresetList::findItemByPresetID(int64_t id, bool rebuildRows) {
    // A rebuild invalidates row pointers handed out earlier. If no folder is selected, the rows
    // already there are searched.
    if (rebuildRows)
        if (PresetFolder* folder = getSelectedFolder())
            rows_ = folder->getItems();
    for (const PresetListItem& row : rows_)
        if (row.data() != nullptr && row.data()->id == id)
            return &row;
    return nullptr;
}

bool ModulePresetList::isCurrentPresetListed() const {
    if (!currentID_)
        return false;
    for (const PresetListItem& row : rows_)
        if (row.data() != nullptr && row.data()->id == *currentID_)
            return true;
    return false;
}

// ---- going back --------------------------------------------------------------------------------------

void ModulePresetList::saveRevertState() {
    // Built aside and moved into revert_ at the end, so an exception while the state is taken
    // leaves the earlier copy intact.
    auto kept = std::make_unique<RevertState>();
    kept->name = currentName_;
    kept->extension = currentExtension_;
    kept->id = currentID_;
    if (const PresetListItem* row = findCurrentItem().first) {
        const std::string folder = row->data()->databasePath().string();
        kept->folder = folder.empty() || folder.front() == '\\' ? folder : "\\" + folder;
    }
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    if (view != nullptr)
        kept->state = view->getStateInfo(moduleLongName_.c_str());
    revert_ = std::move(kept);
}

void ModulePresetList::revertToSavedState() {
    if (revert_ == nullptr)
        return;
    // A copy, so the values stay good even if something called below replaces revert_. revert_
    // itself isn't cleared, so it can be gone back to again.
    const RevertState kept = *revert_;
    // The undo step holds the sound of the browsing, taken before the kept one replaces it.
    if (owner_ != nullptr)
        owner_->addUndo(std::make_unique<AM_ViewControl_StateUndo>(owner_, "Revert Preset", owner_->getRootControl()));
    // Counts until the method returns, so it covers the selection and the announcement at the end
    // as well as the state.
    const SendingScope sending(sendingCount_);
    if (!kept.state.empty())
        handStateToEngine(reinterpret_cast<const char*>(kept.state.data()), kept.state.size());
    currentName_ = kept.name;
    currentExtension_ = kept.extension;
    currentID_ = kept.id;
    if (!kept.folder.empty())
        currentPresetFolder_ = kept.folder;
    // The listing changes only if the kept folder differs from the selected one and still exists
    // in the tree; otherwise the present rows stay.
    if (!currentPresetFolder_.empty() && currentPresetFolder_ != selectedFolderPath_ && root_ != nullptr &&
        root_->findFolderByPath(currentPresetFolder_) != nullptr) {
        selectedFolderPath_ = currentPresetFolder_;
        refreshItems(false);
        sendPresetFolderToAudioMan();
        sendBrowserMessage(kMsgFolderListed, 0, const_cast<char*>(moduleShortName_.c_str()));
    }
    if (isMainList()) {
        sendPresetNameToAudioMan();
        sendPresetFolderToAudioMan();
    }
    const PresetListItem* row = nullptr;
    // A known ID that isn't among the rows gets no match by name, as a row of the same name could
    // be a different preset.
    if (currentID_)
        for (const PresetListItem& r : rows_)
            if (r.data() != nullptr && r.data()->id == *currentID_) {
                row = &r;
                break;
            }
    // Without a library id the row of that name is the preset's row.
    if (row == nullptr && !currentID_)
        row = findCurrentItem().first;
    if (row != nullptr) {
        selectPresetFile(*row);
    } else {
        multiSelection_.clear();
        sendBrowserMessage(kMsgRowsChanged, 0, this);
    }
    announceCurrentPreset(true);
}
