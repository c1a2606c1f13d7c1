/*
 * Keeps one preset list of an editor: the folder tree, the rows of the selected folder, the
 * multi-selection and the current preset. Notifications of the library and of the file observer
 * end in updateFolderTree, which renews the tree, in refreshItems and listFolder, which renew the
 * rows, or in folderRowsDirty_, which makes updateFolderRows renew the browser's folder rows
 * later. The browser hears of the results through messages to the owner's root control. Selected
 * and directory folders are remembered by path and looked up when needed, because folder objects
 * may be replaced when the tree is renewed. A preset change posted by postPresetChanged waits
 * under listMutex_ until the timer applies it.
 */
#include "presets/ModulePresetList.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "controls/AM_View_ModalMessageBox.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Paths.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "presetdb/AM_FolderCache.h"
#include "presets/AM_PresetManager.h"

namespace fs = std::filesystem;
using AM_Presets::Database;

// The type names are the shared forms of the module names: for "Amp Envelope" presetTypeName_ is
// "Envelope", while moduleLongName_ keeps the full text, which sendModuleMessage uses as its
// payload.
ModulePresetList::ModulePresetList(AM_ViewMan* owner, const std::string& productName, const std::string& moduleLongName,
                                   const std::string& moduleShortName, int32_t kind)
    : moduleLongName_(moduleLongName),
      moduleShortName_(moduleShortName),
      presetTypeName_(AM_PresetManager::modulePresetTypeName(moduleLongName)),
      presetTypeShortName_(AM_PresetManager::modulePresetTypeShortName(moduleShortName)),
      productName_(productName),
      kind_(kind),
      owner_(owner) {
    // The owner may be null: the list then works without an editor, and its messages are dropped
    // in sendBrowserMessage.
    if (owner_ != nullptr) {
        owner_->registerClient(this);
        setHost(&owner_->getObjectHost());
    }
    preferences_ = std::make_unique<AM_PresetBrowserPrefs>(owner_, this);
}

// The order matters. The batch ends while the library and the tree still exist, then the list
// leaves everything that could call it back (owner, library, observer), and last go the rows and
// the tree they were listed from.
ModulePresetList::~ModulePresetList() {
    batch_.reset();
    if (owner_ != nullptr)
        owner_->unregisterClient(this);
    detachDatabase();
    if (observer_ != nullptr)
        observer_->removeListener(this);
    setHost(nullptr);
    preferences_.reset();
    rows_.clear();
    root_.reset();
}

// ---- the library --------------------------------------------------------------------------------

void ModulePresetList::attachDatabase(std::shared_ptr<Database> database) {
    // Leaves the previous library first, so that the list is not a delegate of two libraries at
    // once. A null library just detaches, and the list then works on directories alone.
    detachDatabase();
    database_ = std::move(database);
    if (database_ == nullptr)
        return;
    database_->impl()->addUpdatesDelegate(this);
    if (owner_ != nullptr)
        owner_->registerClient(database_->impl());
}

// May be called repeatedly: after databaseClosing has detached the list, the destructor's call
// finds null and returns. This gives up the list's own share; the library object lives on while
// others hold it.
void ModulePresetList::detachDatabase() {
    if (database_ == nullptr)
        return;
    database_->removeUpdatesDelegate(this);
    database_.reset();
}

int32_t ModulePresetList::getDatabaseState() const { return database_ != nullptr ? database_->impl()->state() : -1; }

// Rows may be read while a scan is still running, but not during a rebuild or while another owner
// has the library. Callers use database_ without a null check once this is true, so a list without
// a library must give false here.
bool ModulePresetList::isDatabaseUsable() const {
    const int32_t state = getDatabaseState();
    return state == AM_Presets::kStateReady || state == AM_Presets::kStateFoldersWalked || state == AM_Presets::kStateScanning;
}

// The old observer must forget this list before its pointer is dropped, or it could still report
// to it. The list is not added to the new observer's listeners here.
void ModulePresetList::setFilesystemObserver(std::shared_ptr<AM_FilesystemObserver> observer) {
    if (observer_ != nullptr)
        observer_->removeListener(this);
    observer_ = std::move(observer);
}

AM_TimerHost* ModulePresetList::getTimerHost() { return owner_; }

// ---- messages and walks ---------------------------------------------------------------------------

void ModulePresetList::sendBrowserMessage(int32_t message, int32_t value, void* payload) {
    AM_ViewControl* root = owner_ != nullptr ? owner_->getRootControl() : nullptr;
    if (root != nullptr)
        root->sendMessage(0, message, value, payload);
}

void ModulePresetList::sendModuleMessage(int32_t message, int32_t value) {
    // The long name travels as the payload and so tells for which module the message is. The cast
    // just fits the void pointer of the interface; a receiver must not write through it.
    sendBrowserMessage(message, value, const_cast<char*>(moduleLongName_.c_str()));
}

void ModulePresetList::forEachFolder(const std::function<void(PresetFolder&)>& callback) {
    PresetFolder::forEachFolder(root_.get(), callback);
}

void ModulePresetList::forEachDelegate(const std::function<void(AM_Presets::DatabaseUpdatesDelegate&, Database*)>& call) {
    // A list without a library stands in as its own single delegate, with a null owner, so callers
    // need no second path for that case.
    if (database_ == nullptr) {
        call(*this, nullptr);
        return;
    }
    // A delegate may leave while it is told; the library keeps its own list.
    std::shared_ptr<Database> keep = database_;
    // The vector is a copy, so the loop's iterators stay valid when a delegate removes itself. The
    // shared pointer above keeps the library alive even if this list detaches in the middle of the
    // loop.
    const std::vector<AM_Presets::DatabaseUpdatesDelegate*> delegates = keep->impl()->delegates();
    for (AM_Presets::DatabaseUpdatesDelegate* delegate : delegates)
        call(*delegate, keep.get());
}

// With a library the notice goes through it, with this list named as the sender; without one the
// list calls its own handler directly.
void ModulePresetList::notifyPresetsChanged() {
    if (database_ != nullptr)
        database_->impl()->notifyPresetsChanged(this);
    else
        presetsChanged(nullptr);
}

void ModulePresetList::notifyFoldersChanged() {
    if (database_ != nullptr)
        database_->impl()->notifyFoldersChanged(this);
    else
        folderContentsChanged(nullptr);
}

// ---- the tree ---------------------------------------------------------------------------------------

PresetRootFolder* ModulePresetList::createRootFolder() {
    // The rows go before the tree they came from is replaced. Both remembered paths restart at the
    // new root, since the old ones may name folders that the new tree does not have. The returned
    // pointer stays owned by the list.
    rows_.clear();
    root_ = std::make_unique<PresetRootFolder>("\\", this);
    root_->setParent(nullptr);
    selectedFolderPath_ = root_->getPath();
    directoryFolderPath_ = root_->getPath();
    return root_.get();
}

// Turns the preference text into the greatest depth that starts expanded. A known name gives its
// index, so the sixth name (index 5) gives 999, in effect no limit. Numbers follow the same rule:
// "3" gives 3, "7" gives 999, "-4" is clamped to -1 and "3x" gives -1. A null text gives 1, an
// empty one 0.
int32_t ModulePresetList::parseFolderExpansionLevel(const char* text) {
    if (text == nullptr)
        return 1;
    int32_t level = -1;
    for (int32_t i = 0; i < 6; ++i)
        if (std::strcmp(text, AM_Presets::kExpansionLevelNames[i]) == 0)
            level = i;
    if (level < 0) {
        // A decimal number; anything after its digits makes the text unreadable (-1).
        char* end = nullptr;
        const long number = std::strtol(text, &end, 10);
        level = (end != nullptr && *end != '\0') ? -1 : static_cast<int32_t>(std::clamp<long>(number, -1, 1000000));
    }
    return level < 5 ? level : 999;
}

int32_t ModulePresetList::readFolderExpansionLevel() {
    const char* text = owner_ != nullptr ? owner_->getPreferenceValue("PresetManager", "Folder Expansion Level", 1) : nullptr;
    return parseFolderExpansionLevel(text);
}

// Sets every folder that the walk reaches, so folders the user opened below the level close again.
// With level 1, folders of depth 1 open and those of depth 2 close; the root is opened whatever
// the level.
void ModulePresetList::applyFolderExpansion() {
    if (root_ == nullptr)
        return;
    const int32_t level = readFolderExpansionLevel();
    root_->setExpanded(true);
    for (PresetFolder* f = root_->getNextFolder(true); f != nullptr; f = f->getNextFolder(true))
        f->setExpanded(f->getDepth() <= level);
}

// The result has "Local" before "User". A name that is missing, or whose folder is not a directory
// folder, is left out, so the vector may be empty.
std::vector<PresetFileFolder*> ModulePresetList::getTopFileFolders() {
    std::vector<PresetFileFolder*> folders;
    if (root_ == nullptr)
        return folders;
    for (const char* name : {"Local", "User"})
        if (auto* folder = dynamic_cast<PresetFileFolder*>(root_->findFolderByName(name, true)))
            folders.push_back(folder);
    return folders;
}

void ModulePresetList::updateFolderTree() {
    if (root_ == nullptr)
        return;
    // Rebuilt directory folders come back as they were: expanded where they were expanded,
    // found again by their directories.
    // Directories compare by their elements ("\\" and "/" alike, letter case counting), so every
    // folder of a remembered directory comes back expanded, however many stand for it.
    const auto directoryKey = [](const fs::path& directory) {
        // Each run of separators becomes one zero byte, which no file name can contain: "a//b" and
        // "a\b" both give "a", zero, "b". The first character is marked separately, so "//host"
        // starts with two marks and "/host" with one. A separator at the end counts as well.
        std::string key;
        const std::string text = directory.string();
        for (size_t i = 0; i < text.size(); ++i) {
            const bool separator = text[i] == '/' || text[i] == '\\';
            if (!separator)
                key += text[i];
            else if (i == 0 || i + 1 == text.size() || (text[i + 1] != '/' && text[i + 1] != '\\'))
                key += '\0';
        }
        return key;
    };
    // Must be collected before any subfolder is made anew below, because the expansion state lives
    // in the folder objects.
    std::set<std::string> expanded;
    forEachFolder([&](PresetFolder& f) {
        if (auto* directory = dynamic_cast<PresetFileFolder*>(&f); directory != nullptr && f.isExpanded())
            expanded.insert(directoryKey(directory->getDirectory()));
    });
    // Opens folders but closes none, so a folder that is already open stays so even when its
    // directory was not remembered.
    auto restore = [&] {
        if (expanded.empty())
            return;
        forEachFolder([&](PresetFolder& f) {
            if (auto* directory = dynamic_cast<PresetFileFolder*>(&f);
                directory != nullptr && !f.isExpanded() && expanded.count(directoryKey(directory->getDirectory())) != 0)
                f.setExpanded(true);
        });
    };
    // Without a library there is no folder cache, so the subfolders of "Local" are read from the
    // disk directly.
    if (database_ == nullptr) {
        if (auto* local = dynamic_cast<PresetFileFolder*>(root_->findFolderByName("Local", true))) {
            local->ensureDirectory();
            local->scanSubfolders();
        }
        restore();
        folderRowsDirty_ = 1;
        return;
    }
    const std::vector<PresetFileFolder*> tops = getTopFileFolders();
    for (PresetFileFolder* folder : tops)
        folder->ensureDirectory();
    Database::Impl* library = database_->impl();
    std::optional<AM_Presets::FolderCacheNode> cache;
    // The tree of a completed walk wins over the published one. With neither, the cache stays
    // empty: no subfolders are made, but the folder rows are still marked for a renewal.
    if (library->scanTreeComplete())
        cache = library->scanTree();
    else if (library->publishedTreeValid())
        cache = library->publishedTree();
    // A cache without any entries leaves the tree as it stands. No folder was replaced, so the
    // pointers in folderRows_ hold and the rows are not marked.
    if (cache && cache->children.empty()) {
        restore();
        return;
    }
    // The cache's top entries are matched to the top folders by name: an entry "User" fills the
    // folder "User", and one without a matching folder is passed over.
    if (cache)
        for (const AM_Presets::FolderCacheNode& entry : cache->children)
            for (PresetFileFolder* folder : tops)
                if (folder->getName() == entry.dbPath.string())
                    folder->createSubfolders(entry);
    restore();
    folderRowsDirty_ = 1;
}

// ---- listing -------------------------------------------------------------------------------------------

PresetFolder* ModulePresetList::getSelectedFolder() const {
    // Looks the path up on each call instead of keeping a pointer, so a replaced folder object is
    // found again. Null means that nothing is selected or that the folder has gone; callers must
    // expect it.
    if (root_ == nullptr || selectedFolderPath_.empty())
        return nullptr;
    if (selectedFolderPath_ == root_->getPath())
        return root_.get();
    PresetFolder* folder = root_->findFolderByPath(selectedFolderPath_);
    // A directory folder whose directory went away is no longer selected.
    if (auto* directory = dynamic_cast<PresetFileFolder*>(folder)) {
        // With the error code the check does not throw; a directory that cannot be queried counts
        // as gone.
        std::error_code error;
        if (!fs::exists(directory->getDirectory(), error))
            return nullptr;
    }
    return folder;
}

std::optional<PresetTreePath> ModulePresetList::getDirectoryFolderPath() const {
    if (directoryFolderPath_.empty() || directoryFolderPath_ == "/")
        return std::nullopt;
    return directoryFolderPath_;
}

PresetFolder* ModulePresetList::getDirectoryFolder() const {
    if (root_ == nullptr || directoryFolderPath_.empty())
        return nullptr;
    if (directoryFolderPath_ == root_->getPath())
        return root_.get();
    return root_->findFolderByPath(directoryFolderPath_);
}

// While the library cannot be read, the rows and the current ID go but selectedFolderPath_ stays,
// so a later call lists the same folder again. Without a valid selection the root's first child is
// listed, or the root itself when it has no children.
void ModulePresetList::refreshItems(bool notify) {
    if (database_ != nullptr && !isDatabaseUsable()) {
        rows_.clear();
        currentID_.reset();
        return;
    }
    PresetFolder* folder = getSelectedFolder();
    if (folder == nullptr && root_ != nullptr)
        folder = root_->getFirstChild() != nullptr ? root_->getFirstChild() : root_.get();
    if (folder != nullptr)
        listFolder(folder, notify);
}

// Makes the folder the selected one and renews the rows. With notify the handlers run while
// listing_ is still set: notifyFoldersChanged may come back through folderContentsChanged and
// refreshItems, and that inner call returns at once. Pointers to rows obtained before this call
// are invalid after it.
void ModulePresetList::listFolder(PresetFolder* folder, bool notify) {
    if (listing_ || folder == nullptr)
        return;
    listing_ = true;
    // The destructor lowers the flag on each way out, also on the early return below and on an
    // exception. A flag left up would block all later listings.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{listing_};

    auto* fileFolder = dynamic_cast<PresetFileFolder*>(folder);
    const bool fileSystemFolder = fileFolder != nullptr && fileFolder->isFileSystemFolder();
    if (fileSystemFolder) {
        std::error_code error;
        // When the directory is missing, the previous rows and selection stay. A refresh is
        // requested through refreshPending_, except for a link whose target is gone: the link
        // itself still exists.
        if (!fs::exists(fileFolder->getDirectory(), error)) {
            if (!fs::is_symlink(fs::symlink_status(fileFolder->getDirectory(), error)))
                refreshPending_ = true;
            return;
        }
    }
    // Must be read before selectedFolderPath_ is overwritten below; it decides whether the
    // multi-selection is kept or started anew.
    const bool sameFolder = folder->getPath() == selectedFolderPath_;
    rows_.clear();
    selectedFolderPath_ = folder->getPath();
    // Opens all folders above the listed one, so that it is not hidden inside a closed parent.
    for (PresetFolder* f = folder->getParent(); f != nullptr; f = f->getParent())
        if (!f->isExpanded())
            f->setExpanded(true);
    rows_ = folder->getItems();

    if (sameFolder) {
        if (!multiSelection_.empty()) {
            // Kept where a row still shows the path: one pass over the rows, whatever the
            // selection's length.
            // The file names first, so that only the rows of a selected name build their paths.
            std::unordered_set<std::string> names;
            for (const SharedPresetPath& entry : multiSelection_.entries())
                names.insert(entry->path().filename().native());
            std::unordered_set<fs::path> listed;
            for (const PresetListItem& row : rows_)
                if (row.data() != nullptr) {
                    const std::string name = row.getFileName();
                    // A row name with a "/" in it, such as "Sub/Bass.h2p", cannot equal the bare
                    // name "Bass.h2p" collected above, so such rows skip the quick test and
                    // compare their whole path.
                    if ((names.count(name) != 0 || name.find('/') != std::string::npos) && multiSelection_.contains(row.getPath()))
                        listed.insert(row.getPath());
                }
            multiSelection_.keepIf([&](const fs::path& path) { return listed.count(path) != 0; });
        }
    } else {
        multiSelection_.clear();
        // In a different folder the selection restarts with the current preset, if that folder
        // shows it; otherwise it stays empty.
        if (currentID_) {
            const PresetListItem* current = nullptr;
            for (const PresetListItem& row : rows_) {
                const auto* data = row.data();
                if (data == nullptr)
                    continue;
                // Rows of a file-system folder are matched by folder and name, the others by
                // library ID. This is why setCurrentPreset records currentPresetFolder_.
                if (fileSystemFolder ? (currentPresetFolder_ == folder->getPath() && data->name == currentName_) : data->id == *currentID_) {
                    current = &row;
                    break;
                }
            }
            if (current != nullptr)
                multiSelection_.push(current->getSharedPath());
        }
        sendBrowserMessage(kMsgFolderListed, 0, const_cast<char*>(moduleShortName_.c_str()));
    }
    if (notify) {
        notifyFoldersChanged();
        notifyPresetsChanged();
        sendBrowserMessage(kMsgRowsChanged, 0, this);
    }
}

// Ignores null, folders that are not directories and the folder already set. The path is stored
// first, because the parameter sent next and the folders' own handlers depend on the new value.
void ModulePresetList::setDirectoryFolder(PresetFolder* folder) {
    if (folder == nullptr || !folder->isDirectory() || folder->getPath() == directoryFolderPath_)
        return;
    directoryFolderPath_ = folder->getPath();
    sendDirectoryFolderToAudioMan();
    if (!folder->isExpanded())
        folder->setExpanded(true);
    forEachFolder([](PresetFolder& f) { f.onDirectoryFolderChanged(); });
    refreshItems(true);
    sendModuleMessage(kMsgFolderTreeChanged);
    folderRowsDirty_ = 1;
}

void ModulePresetList::sendDirectoryFolderToAudioMan() {
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    if (view == nullptr || directoryFolderPath_.empty())
        return;
    // readFolderParameters reads this parameter back later, so the text must be a path that
    // findFolderByPath understands.
    if (const ParamInfo* info = view->findParameter("PCore", "DFold"))
        view->setStringParameter(info, directoryFolderPath_.c_str());
}

void ModulePresetList::sendPresetNameToAudioMan() {
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    const ParamInfo* info = view != nullptr ? view->findParameter("PCore", "PFile") : nullptr;
    if (info == nullptr)
        return;
    // Puts a dot in between just when the extension lacks one: "Bass" with ".h2p" and "Bass" with
    // "h2p" both give "Bass.h2p".
    const std::string text = currentName_ + (!currentExtension_.empty() && currentExtension_.front() == '.' ? "" : ".") + currentExtension_;
    // Setting the parameter can lead back into this list. While the count is above zero,
    // setCurrentPreset and readFolderParameters return at once, so the list does not react to its
    // own message. A count, unlike a flag, also survives nested sends.
    ++sendingCount_;
    struct Done {
        int32_t& count;
        ~Done() { --count; }
    } done{sendingCount_};
    AM_STD::log("AM_View_Interface::sendPresetNameToAudioMan() %s", text.c_str());
    view->setStringParameter(info, text.c_str());
}

void ModulePresetList::sendPresetFolderToAudioMan(PresetFolder* folder) {
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    const ParamInfo* info = view != nullptr ? view->findParameter("PCore", "PFold") : nullptr;
    if (info == nullptr)
        return;
    // Null stands for the selected folder. If that cannot be found either, the parameter keeps its
    // old value.
    if (folder == nullptr)
        folder = getSelectedFolder();
    if (folder != nullptr)
        view->setStringParameter(info, folder->getPath().c_str());
}

// No value means that there is no view or no such parameter; an existing parameter without text
// gives an empty string instead.
std::optional<std::string> ModulePresetList::readCoreText(const char* name) const {
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    const ParamInfo* info = view != nullptr ? view->findParameter("PCore", name) : nullptr;
    if (info == nullptr)
        return std::nullopt;
    return view->getTextParameter(info->ParamID, 256);
}

// The value 1 marks a preset that this list loaded, 0 one that was set from elsewhere. The main
// list also sends the bare name.
void ModulePresetList::announceCurrentPreset(bool loadedHere) {
    sendModuleMessage(kMsgPresetsChanged, loadedHere ? 1 : 0);
    if (isMainList())
        sendBrowserMessage(kMsgPresetName, 0, const_cast<char*>(currentName_.c_str()));
}

// Name and extension must both match, and the ID too when one is known; without an ID the first
// row of that name wins. The pointer leads into rows_ and is valid until the next listing. No
// match gives null and -1.
std::pair<const PresetListItem*, int32_t> ModulePresetList::findCurrentItem() const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        const auto* data = rows_[i].data();
        if (data != nullptr && data->name == currentName_ && data->extension == currentExtension_ && (!currentID_ || data->id == *currentID_))
            return {&rows_[i], static_cast<int32_t>(i)};
    }
    return {nullptr, -1};
}

const PresetListItem* ModulePresetList::findRowForPath(const fs::path& path) const {
    for (const PresetListItem& row : rows_)
        if (row.data() != nullptr && row.getPath() == path)
            return &row;
    return nullptr;
}

// ---- the current preset -------------------------------------------------------------------------------

void ModulePresetList::setCurrentPresetRecord(const std::string& name, const std::string& extension, std::optional<int64_t> id) {
    currentName_ = name;
    // Stores the extension with its dot: "h2p" becomes ".h2p" and ".h2p" stays. An empty one stays
    // empty. findCurrentItem compares this form with the rows.
    currentExtension_ = extension.empty() || extension.front() == '.' ? extension : "." + extension;
    currentID_ = id;
}

// Asks the library by name, extension and folder first, which needs no file path. If that finds
// nothing, it asks by path: the one given, or one put together from a directory folder and the
// name. For other folders without a given path there is no answer.
std::optional<int64_t> ModulePresetList::findLibraryID(const std::string& name, const std::string& extension, const PresetFolder& folder,
                                                      const fs::path& file) const {
    if (database_ == nullptr)
        return std::nullopt;
    Database::Impl* library = database_->impl();
    if (std::optional<int64_t> id = library->queryPresetID(name, fs::path(extension), folder.getPath()))
        return id;
    fs::path path = file;
    const auto* directory = dynamic_cast<const PresetFileFolder*>(&folder);
    // A name that does not pass as a plain file name is not joined to the directory, so the path
    // cannot lead to another folder.
    if (path.empty() && directory != nullptr && AM_STD::isSafeFileName(name + extension))
        path = directory->getDirectory() / (name + extension);
    return path.empty() ? std::nullopt : library->findPresetID(path);
}

// Just stores the change. When several arrive before the next timer call, the last one wins. The
// flag is raised under the lock, after both texts are complete.
void ModulePresetList::postPresetChanged(const std::string& name, const std::string& extension) {
    std::lock_guard<std::recursive_mutex> guard(listMutex_);
    pendingName_ = name;
    pendingExtension_ = extension;
    pending_.store(true);
}

bool ModulePresetList::onTimer() {
    timerCallback();
    return true;
}

void ModulePresetList::timerCallback() {
    // Most timer calls end here without taking the lock.
    if (!pending_.load())
        return;
    std::string name, extension;
    {
        // Copies the texts and lowers the flag under one lock, so a change posted right afterwards
        // raises the flag again and is not lost. The lock is released before setCurrentPreset
        // runs, so a posting thread need not wait for the listing and the messages.
        std::lock_guard<std::recursive_mutex> guard(listMutex_);
        name = pendingName_;
        extension = pendingExtension_;
        pending_.store(false);
    }
    // Makes readFolderParameters keep the directory folder of this list instead of taking the one
    // in the parameter: a posted preset change must not move the browser's root.
    keepDirectoryFolder_ = true;
    setCurrentPreset(name, extension, std::nullopt);
    keepDirectoryFolder_ = false;
    if (owner_ != nullptr)
        owner_->requestRedrawAll();
}

// Brings the selected folder and the directory folder in line with the "PFold" and "DFold"
// parameters. The multi-selection is emptied at the end, so a caller that wants the current preset
// selected must do that afterwards, as setCurrentPreset does.
void ModulePresetList::readFolderParameters() {
    if (sendingCount_ > 0 || root_ == nullptr)
        return;
    const std::string folderText = readCoreText("PFold").value_or("");
    PresetFolder* directory = nullptr;
    // An empty or unknown "DFold" falls back to the root, which contains every folder of the tree,
    // so the check for "inside" below then succeeds.
    if (!keepDirectoryFolder_) {
        const std::optional<std::string> dfold = readCoreText("DFold");
        directory = dfold && !dfold->empty() ? (*dfold == root_->getPath() ? root_.get() : root_->findFolderByPath(*dfold)) : nullptr;
        if (directory == nullptr)
            directory = root_.get();
    } else if (!directoryFolderPath_.empty()) {
        directory = directoryFolderPath_ == root_->getPath() ? root_.get() : root_->findFolderByPath(directoryFolderPath_);
    }
    PresetFolder* found = nullptr;
    // Three attempts, from exact to loose: "Local/Bass" is looked up as it stands, then as
    // "/Local/Bass", then by its last name "Bass". A text that ends in a separator has an empty
    // last name, and the third attempt is left out.
    if (!folderText.empty()) {
        found = folderText == root_->getPath() ? root_.get() : root_->findFolderByPath(folderText);
        if (found == nullptr && folderText.front() != '/')
            found = root_->findFolderByPath("/" + folderText);
        if (found == nullptr) {
            // The last folder name of the path, wherever it is in the tree.
            const size_t cut = folderText.find_last_of("/\\");
            const std::string last = cut == std::string::npos ? folderText : folderText.substr(cut + 1);
            if (!last.empty())
                found = root_->findFolderByName(last);
        }
    }
    if (found != nullptr) {
        // Walks up from the folder found: it counts as inside when it is the directory folder or
        // lies below it.
        bool inside = false;
        for (PresetFolder* f = found; f != nullptr && !inside; f = f->getParent())
            inside = f == directory;
        PresetFolder* selected = getSelectedFolder();
        bool proceed = inside;
        // The listing changes just when a directory folder was selected before. A selected tag,
        // favourites or search folder stays selected.
        if (found != selected && dynamic_cast<PresetFileFolder*>(selected) != nullptr) {
            if (inside)
                listFolder(found, true);
        }
        // The directory folder is taken over only together with a preset folder inside it, so the
        // two parameters cannot leave the browser showing a branch without the preset's folder.
        if (proceed && directory != nullptr && directory->isDirectory() && !keepDirectoryFolder_ &&
            directory->getPath() != directoryFolderPath_) {
            directoryFolderPath_ = directory->getPath();
            if (!directory->isExpanded())
                directory->setExpanded(true);
            forEachFolder([](PresetFolder& f) { f.onDirectoryFolderChanged(); });
            folderRowsDirty_ = 1;
        }
    }
    multiSelection_.clear();
    sendBrowserMessage(kMsgRowsChanged, 0, this);
}

// Makes a preset the current one without loading it. The folder parameters come first, because
// they may list another folder, and both the ID and the row are then looked for there. Does
// nothing while the list itself is sending a preset name.
void ModulePresetList::setCurrentPreset(const std::string& name, const std::string& extension, std::optional<int64_t> id) {
    if (sendingCount_ > 0)
        return;
    readFolderParameters();
    setCurrentPresetRecord(name, extension, currentID_);
    if (id) {
        currentID_ = id;
    } else if (isDatabaseUsable()) {
        Database::Impl* library = database_->impl();
        // With a selected folder the ID is looked up anew and may become empty. Without one a
        // known ID is kept, and the library is searched by name alone just when none is known.
        if (const PresetFolder* selected = !selectedFolderPath_.empty() ? getSelectedFolder() : nullptr)
            currentID_ = findLibraryID(currentName_, currentExtension_, *selected);
        else if (!currentID_) {
            const std::vector<int64_t> ids = library->findPresetsByName(currentName_, fs::path(currentExtension_));
            if (!ids.empty()) {
                // Several presets may share a name and extension; the first answer of the library
                // is taken.
                currentID_ = ids.front();
                // The preset's own folder becomes the selected one unless a row already shows it.
                if (!isCurrentPresetListed()) {
                    const std::string stored = library->getPresetPath(*currentID_).string();
                    if (!stored.empty())
                        selectedFolderPath_ = stored.front() == '\\' ? stored : "\\" + stored;
                }
            }
        }
    }
    const auto [row, index] = findCurrentItem();
    if (row != nullptr) {
        // Rows of the library carry its folder path, which the browser path begins with "\".
        const std::string folder = row->data()->databasePath().string();
        currentPresetFolder_ = !folder.empty() && folder.front() == '\\' ? folder : "\\" + folder;
        selectPresetFile(*row);
    }
    // Saved once, at the first preset set here, so later changes do not overwrite the state to go
    // back to.
    if (!revertStateKept_) {
        saveRevertState();
        revertStateKept_ = true;
    }
    announceCurrentPreset(false);
}

// ---- multi-selection -------------------------------------------------------------------------------------

void ModulePresetList::selectPresetFile(const PresetListItem& row) {
    multiSelection_.assignOne(row.getSharedPath());
    sendBrowserMessage(kMsgRowsChanged, 0, this);
}

void ModulePresetList::selectAll() {
    // The rows' own path records: no path is copied.
    std::vector<SharedPresetPath> paths;
    paths.reserve(rows_.size());
    for (const PresetListItem& row : rows_)
        if (row.data() != nullptr)
            paths.push_back(row.getSharedPath());
    multiSelection_.assignEntries(std::move(paths));
    sendBrowserMessage(kMsgRowsChanged, 0, this);
}

void ModulePresetList::deselectItem(const PresetListItem* row) {
    if (row == nullptr)
        return;
    // The selection holds files, not rows: when two rows show the same file, taking out one of
    // them takes out the other.
    multiSelection_.eraseFirst(row->getPath());
    sendBrowserMessage(kMsgRowsChanged, 0, this);
}

void ModulePresetList::addToSelection(const PresetListItem& row) {
    // A file already selected is not pushed a second time and keeps its place in the order.
    if (row.data() != nullptr && !isItemSelected(&row)) {
        multiSelection_.push(row.getSharedPath());
        sendBrowserMessage(kMsgRowsChanged, 0, this);
    }
}

void ModulePresetList::clearSelection() {
    multiSelection_.clear();
    sendBrowserMessage(kMsgRowsChanged, 0, this);
}

void ModulePresetList::trimSelectionAfter(const PresetListItem& row) {
    if (row.getSharedPath() != nullptr)
        multiSelection_.trimAfter(*row.getSharedPath());
    sendBrowserMessage(kMsgRowsChanged, 0, this);
}

void ModulePresetList::setSelection(std::vector<fs::path> paths) {
    multiSelection_.assign(std::move(paths));
    sendBrowserMessage(kMsgRowsChanged, 0, this);
}

void ModulePresetList::selectRange(std::vector<fs::path> paths) {
    multiSelection_.moveToEnd(paths);
    sendBrowserMessage(kMsgRowsChanged, 0, this);
}

// Selects all rows between two positions, ends included, in the direction given: from 5 to 2 adds
// the rows 5, 4, 3, 2, so the row at "to" comes last in the selection. Positions out of range are
// clamped: with ten rows, -3 to 42 means 0 to 9.
void ModulePresetList::selectRows(int32_t from, int32_t to) {
    if (rows_.empty())
        return;
    from = std::clamp(from, 0, int32_t(rows_.size()) - 1);
    to = std::clamp(to, 0, int32_t(rows_.size()) - 1);
    const int32_t step = to >= from ? 1 : -1;
    std::vector<SharedPresetPath> range;
    range.reserve(size_t(std::abs(to - from)) + 1);
    // The end is tested after the row is taken, so equal positions still give one row and a
    // downward range can stop at 0.
    for (int32_t k = from;; k += step) {
        if (rows_[size_t(k)].data() != nullptr)
            range.push_back(rows_[size_t(k)].getSharedPath());
        if (k == to)
            break;
    }
    multiSelection_.moveEntriesToEnd(std::move(range));
    sendBrowserMessage(kMsgRowsChanged, 0, this);
}

bool ModulePresetList::isItemSelected(const PresetListItem* row) const {
    return row != nullptr && !multiSelection_.empty() && row->data() != nullptr && multiSelection_.contains(*row->getSharedPath());
}

// The result follows the order of the selection, not that of the rows. Selected files without a
// row in the present listing are left out, so it may be shorter than the selection. The pointers
// hold until the rows are renewed.
std::vector<const PresetListItem*> ModulePresetList::getSelectedItems() const {
    std::vector<const PresetListItem*> out;
    if (multiSelection_.empty())
        return out;
    // The first row of each selected file, found in one pass over the rows.
    std::unordered_map<std::string_view, const PresetListItem*> rowOf;
    rowOf.reserve(multiSelection_.size());
    for (const PresetListItem& row : rows_)
        if (row.data() != nullptr && multiSelection_.contains(*row.getSharedPath()))
            rowOf.emplace(row.getSharedPath()->key(), &row);
    out.reserve(multiSelection_.size());
    for (const SharedPresetPath& entry : multiSelection_.entries())
        if (const auto found = rowOf.find(entry->key()); found != rowOf.end())
            out.push_back(found->second);
    return out;
}

// ---- marks and switches ------------------------------------------------------------------------------

void ModulePresetList::setFavouriteForItems(const std::vector<const PresetListItem*>& rows, int32_t mark) {
    // Marks are written in the ready state alone, not during a scan, although isDatabaseUsable
    // would allow reading then.
    if (getDatabaseState() != AM_Presets::kStateReady)
        return;
    for (const PresetListItem* row : rows) {
        if (row == nullptr || row->data() == nullptr)
            continue;
        database_->impl()->setFavourite(row->data()->id, mark);
        // The passed rows are const, so the list finds its own row by address and changes the mark
        // there. Rows that do not belong to this list are left as they are.
        for (PresetListItem& own : rows_)
            if (&own == row)
                own.data()->mark = mark;
    }
    // Sent once after all marks. This list's own handler renews rows_, so pointers passed in from
    // it must not be used after this call.
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.tagsChanged(owner); });
}

// Marks every preset the library knows among the given files and below the given folders, and
// returns how many were marked.
int32_t ModulePresetList::setFavouriteForPaths(const std::vector<fs::path>& paths, int32_t mark) {
    if (getDatabaseState() != AM_Presets::kStateReady)
        return 0;
    // Breadth first; linked folders are not entered, so a link into its own subtree cannot loop.
    std::deque<fs::path> queue(paths.begin(), paths.end());
    std::vector<fs::path> files;
    while (!queue.empty()) {
        const fs::path path = queue.front();
        queue.pop_front();
        std::error_code error;
        // Reports the type of a link itself, which is neither directory nor regular file, so a
        // link to a single preset is left out as well.
        const fs::file_status link = fs::symlink_status(path, error);
        if (fs::is_directory(link)) {
            for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
                queue.push_back(it->path());
        } else if (fs::is_regular_file(link)) {
            files.push_back(path);
        }
    }
    // One transaction for the whole selection: one commit (and one flush) instead of one a preset.
    std::optional<Database::Impl::WriteUnit> unit;
    try {
        // If no transaction can be started, the loop below still writes the marks, each on its
        // own.
        unit.emplace(database_->impl()->activeConnection());
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    int32_t changed = 0;
    for (const fs::path& file : files) {
        // Files the library does not know are passed over and do not count in the result.
        const std::optional<int64_t> id = database_->impl()->findPresetID(file);
        if (!id)
            continue;
        database_->setFavourite(*id, mark);
        ++changed;
        for (PresetListItem& row : rows_)
            if (row.data() != nullptr && row.data()->id == *id) {
                row.data()->mark = mark;
                break;
            }
    }
    try {
        if (unit)
            unit->commit();
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    if (changed > 0)
        forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.tagsChanged(owner); });
    return changed;
}

void ModulePresetList::hideEmptyFolders() {
    (*preferences_)[AM_PresetBrowserPrefs::kShowEmptyFolders].setValue(false);
    // The switch is set first, because the listing and the rebuilt tree are meant to follow its
    // new value.
    refreshItems(true);
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
}

bool ModulePresetList::isTagInspectorShown() {
    // With fewer than two tag groups the inspector stays hidden whatever the preference says.
    // While the library cannot be read, the preference alone decides.
    if (isDatabaseUsable() && database_->impl()->tagDescription().groups().size() < 2)
        return false;
    return preferences_->isOn(AM_PresetBrowserPrefs::kShowTagInspector);
}

void ModulePresetList::toggleTagInspector() {
    const bool shown = isTagInspectorShown();
    (*preferences_)[AM_PresetBrowserPrefs::kShowTagInspector].setValue(!shown);
    sendModuleMessage(kMsgTagInspector);
}

void ModulePresetList::showJunkChanged() {
    forEachFolder([](PresetFolder& f) { f.onPresetsChanged(); });
    folderRowsDirty_ = 1;
    notifyPresetsChanged();
    refreshItems(true);
}

// ---- the library's notifications ---------------------------------------------------------------------

void ModulePresetList::databaseStateChanged(Database*, int state, bool flag) {
    switch (state) {
    case AM_Presets::kStateScanning:
    case AM_Presets::kStateFoldersWalked:
    case AM_Presets::kStateOtherOwner:
        // Marks the list as out of date; the next ready state then does the full update in
        // onDatabaseReady.
        stale_ = true;
        // The value tells the three states apart by their distance from kStateScanning, which
        // itself gives 0.
        sendModuleMessage(kMsgDatabaseScanning, state - AM_Presets::kStateScanning);
        break;
    case AM_Presets::kStateRebuilding:
        stale_ = true;
        sendModuleMessage(kMsgDatabaseRebuilding);
        break;
    case AM_Presets::kStateReady: onDatabaseReady(flag); break;
    default: break;
    }
}

// A list that saw no scan or rebuild since the last time just passes the message on, if the flag
// asks for it. Otherwise the tree, the expansion, the current preset and the rows are renewed, in
// this order, since each step uses the result of the one before.
void ModulePresetList::onDatabaseReady(bool flag) {
    if (!stale_) {
        if (flag)
            sendModuleMessage(kMsgDatabaseReady);
    } else {
        const auto started = std::chrono::steady_clock::now();
        updateFolderTree();
        // Taken before readFolderParameters, which may list another folder; the folder selected
        // before is listed again at the end.
        const PresetTreePath kept = selectedFolderPath_;
        stale_ = false;
        applyFolderExpansion();
        readFolderParameters();
        if (currentExtension_ != "host" && isDatabaseUsable()) {
            const PresetFolder* selected = getSelectedFolder();
            // The ID is looked up again, because the one from before the scan or rebuild need not
            // stand for the same preset any more.
            currentID_ = selected != nullptr ? findLibraryID(currentName_, currentExtension_, *selected) : std::nullopt;
            const auto [row, index] = findCurrentItem();
            if (row != nullptr && !isItemSelected(row))
                selectPresetFile(*row);
        }
        // The folders' handlers called next may make their subfolders anew, so the open ones are
        // remembered by path, not by pointer, and opened again afterwards.
        std::vector<PresetTreePath> expanded;
        forEachFolder([&](PresetFolder& f) {
            if (f.isExpanded())
                expanded.push_back(f.getPath());
        });
        forEachFolder([](PresetFolder& f) { f.onPresetsChanged(); });
        for (const PresetTreePath& path : expanded)
            if (PresetFolder* f = root_ != nullptr ? root_->findFolderByPath(path) : nullptr)
                f->setExpanded(true);
        if (!kept.empty() && root_ != nullptr) {
            PresetFolder* folder = kept == root_->getPath() ? root_.get() : root_->findFolderByPath(kept);
            if (folder != nullptr)
                listFolder(folder, true);
        }
        sendModuleMessage(kMsgDatabaseReady);
        if (preferences_->isOn(AM_PresetBrowserPrefs::kProfilePresetScan))
            AM_STD::log("database ready update in %.3f sec.\n",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    if (owner_ != nullptr)
        owner_->setDatabaseReadyMark();
    folderRowsDirty_ = 1;
}

void ModulePresetList::presetsChanged(Database*) {
    // Just tells the browser; the rows are not listed again here. listFolder can therefore send
    // this notice after each listing without starting another one.
    sendModuleMessage(kMsgPresetsChanged, 0);
    folderRowsDirty_ = 1;
}

void ModulePresetList::folderContentsChanged(Database*) {
    // Without notices: this handler is itself the answer to notifyFoldersChanged, which a
    // notifying listing would send again.
    refreshItems(false);
    forEachFolder([](PresetFolder& f) { f.refresh(); });
    sendModuleMessage(kMsgFolderContentsChanged);
    folderRowsDirty_ = 1;
}

void ModulePresetList::folderTreeChanged(Database*, bool rebuildTree) {
    // The tree comes first, because the listing below looks up the selected folder in it.
    if (rebuildTree)
        updateFolderTree();
    refreshItems(false);
    forEachFolder([](PresetFolder& f) { f.refresh(); });
    sendModuleMessage(kMsgFolderTreeChanged);
    folderRowsDirty_ = 1;
}

void ModulePresetList::tagsChanged(Database*) {
    forEachFolder([](PresetFolder& f) { f.onFavouritesChanged(0, 0); });
    notifyPresetsChanged();
    refreshItems(true);
    folderRowsDirty_ = 1;
}

void ModulePresetList::metaDataChanged(Database*, int kind) {
    forEachFolder([kind](PresetFolder& f) { f.onMetaDataKindChanged(kind); });
    // Reaches this list too, when it is among the library's delegates, so its tree is rebuilt
    // before the listing at the end.
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
    notifyFoldersChanged();
    notifyPresetsChanged();
    refreshItems(true);
    folderRowsDirty_ = 1;
}

void ModulePresetList::searchesChanged(Database*) {
    // Copied before the folders react, since their handler may remove the selected search folder.
    const PresetTreePath selected = selectedFolderPath_;
    folderRowsDirty_ = 1;
    forEachFolder([](PresetFolder& f) { f.onSearchesChanged(); });
    sendBrowserMessage(kMsgSearchesChanged, 0, const_cast<char*>(presetTypeShortName_.c_str()));
    // A selected folder that went with its search gives way to "Local".
    if (root_ != nullptr && !selected.empty() && getSelectedFolder() == nullptr)
        if (PresetFolder* local = root_->findFolderByName("Local", true))
            listFolder(local, true);
    folderRowsDirty_ = 1;
}

void ModulePresetList::searchUpdated(Database*) {
    forEachFolder([](PresetFolder& f) { f.onSearchUpdated(); });
    folderRowsDirty_ = 1;
}

// Gives up the library at once; from here on the list behaves like one without a library, and
// getDatabaseState returns -1.
void ModulePresetList::databaseClosing(Database*) { detachDatabase(); }

void ModulePresetList::soundSetInstalled(Database*) { sendBrowserMessage(kMsgSoundSetInstalled, 0, nullptr); }

// ---- file changes ----------------------------------------------------------------------------------------

void ModulePresetList::fileCreated(const fs::path&, bool isFolder) {
    if (isFolder)
        foldersChanged_ = true;
    else
        contentsChanged_ = namesChanged_ = true;
}

void ModulePresetList::fileRemoved(const fs::path& path, bool isFolder) { fileCreated(path, isFolder); }

void ModulePresetList::fileModified(const fs::path&, bool isFolder) {
    if (isFolder)
        foldersChanged_ = true;
    else
        namesChanged_ = true;
}

void ModulePresetList::fileRenamed(const fs::path& from, const fs::path&, bool isFolder) { fileCreated(from, isFolder); }

void ModulePresetList::fileMoved(const fs::path& from, const fs::path&, bool isFolder) { fileCreated(from, isFolder); }

void ModulePresetList::beginChanges() { contentsChanged_ = namesChanged_ = foldersChanged_ = false; }

// Does the work once for the whole group of changes: 200 new files lead to one notice for folders
// and one for presets, not 200 of each. If the observer asks for a rescan, its single reports are
// not enough and everything counts as changed.
void ModulePresetList::endChanges(bool rescanNeeded) {
    if (rescanNeeded)
        contentsChanged_ = namesChanged_ = foldersChanged_ = true;
    if (foldersChanged_) {
        // The folder cache or the observer is refreshed before updateFolderTree, which takes a
        // library's subfolders from the cache and not from the disk.
        if (isDatabaseUsable())
            database_->impl()->refreshFolderCache();
        else if (observer_ != nullptr)
            observer_->refresh();
        updateFolderTree();
        forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
    }
    if (contentsChanged_)
        notifyFoldersChanged();
    if (namesChanged_)
        notifyPresetsChanged();
}

// ---- folders: creation, rows, rescans ----------------------------------------------------------------

namespace {
void showBox(AM_ViewMan* owner, const std::string& headline, const std::string& message) {
    if (owner != nullptr)
        owner->queueModalBox(new AM_View_SimpleMessageBox(owner, headline.c_str(), message.c_str()));
    else
        AM_STD::log("%s: %s", headline.c_str(), message.c_str());
}
}  // namespace

// Makes a directory below the parent, renews the tree and lists the new folder. Null means that
// nothing was made, or that the new folder is not in the tree. The notice may replace folder
// objects, so the parent pointer must not be used afterwards.
PresetFolder* ModulePresetList::createFolder(PresetFolder* parent, const std::string& name) {
    auto* directoryFolder = dynamic_cast<PresetFileFolder*>(parent);
    if (directoryFolder == nullptr || root_ == nullptr)
        return nullptr;
    // A name of blanks alone would make a folder without a visible name: refused as renames do.
    const bool blank = name.find_first_not_of(" \t") == std::string::npos;
    if (blank || !AM_STD::isValidFileName(name)) {
        showBox(owner_, "Creating folder failed", "The name '" + name + "' can't be used.");
        return nullptr;
    }
    const std::string clean = AM_STD::sanitizeFileName(name);
    if (clean.empty())
        return nullptr;
    const fs::path directory = directoryFolder->getDirectory() / fs::path(clean);
    std::error_code error;
    // Asks about the entry itself, so a link with a missing target also counts as taken; a plain
    // exists would follow it and answer no.
    if (fs::exists(fs::symlink_status(directory, error))) {
        showBox(owner_, "Create Folder Error", "Folder '" + name + "' already exists.");
        return nullptr;
    }
    // The call also returns false, without an error, when the directory came into being since the
    // check above; that counts as a failure too.
    if (!fs::create_directory(directory, error) || error) {
        AM_STD::log("Error: Could not create folder: %s", error ? error.message().c_str() : "not created");
        showBox(owner_, "Create Folder Error", "Could not access directory " + directoryFolder->getDirectory().string() + ".");
        return nullptr;
    }
    if (isDatabaseUsable())
        database_->impl()->refreshFolderCache();
    folderRowsDirty_ = 1;
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.folderTreeChanged(owner, true); });
    // The folder object exists only once the delegates have renewed the tree, so it is looked up
    // after the notice.
    PresetFolder* made = root_ != nullptr ? root_->findFileFolderByPath(directory) : nullptr;
    if (made != nullptr)
        listFolder(made, false);
    return made;
}

// Gives the browser's folder rows: first everything below the directory folder, with levels
// counted from it, then the top folders that are not directories, such as favourites, with their
// subfolders. The rows hold plain pointers and are valid until the tree changes.
std::vector<ModulePresetList::FolderRow> ModulePresetList::getFolderRows(bool forced) {
    std::vector<FolderRow> rows;
    PresetFolder* start = getDirectoryFolderPath() ? getDirectoryFolder() : nullptr;
    if (start == nullptr)
        return rows;
    const bool showJunk = preferences_->isOn(AM_PresetBrowserPrefs::kShowJunk);
    auto take = [&](PresetFolder* f) { return showJunk || f->getName() != "Junk"; };
    start->setExpanded(true);
    const int32_t base = start->getDepth();
    // The walk has left the branch when the depth falls back to that of the start. For a start of
    // depth 2, folders of depth 3 and 4 get the levels 1 and 2.
    for (PresetFolder* f = start->getNextFolder(forced); f != nullptr && f->getDepth() > base; f = f->getNextFolder(forced))
        if (take(f))
            rows.push_back({f->getDepth() - base, f});
    // Below the root the first walk has already covered the top folders; going on would list them
    // twice.
    if (start == root_.get())
        return rows;
    for (const auto& top : root_->children()) {
        PresetFolder* f = top.get();
        bool ancestor = false;
        // A top folder that is the start itself or lies above it is skipped, since its branch is
        // already shown.
        for (PresetFolder* a = start; a != nullptr; a = a->getParent())
            ancestor = ancestor || a == f;
        if (ancestor || f->isDirectory() || !take(f))
            continue;
        rows.push_back({f->getDepth(), f});
        for (PresetFolder* d = f->getNextFolder(false); d != nullptr && d->getDepth() > f->getDepth(); d = d->getNextFolder(false))
            rows.push_back({d->getDepth(), d});
    }
    return rows;
}

// Brings the folder rows up to date in small portions, so that the GUI thread is not held up.
// folderRowsDirty_ is 1 when the rows must be collected, 2 when only counts are open and 0 when
// all is done. True means that at least one count changed hands in this call.
bool ModulePresetList::updateFolderRows(bool allowed) {
    if (!allowed || folderRowsDirty_ == 0 || getDatabaseState() != AM_Presets::kStateReady)
        return false;
    // folderRows_ holds plain pointers, so whatever replaces folders must set the mark to 1 before
    // the next call; the value 2 trusts the pointers.
    if (folderRowsDirty_ == 1) {
        folderRows_ = getFolderRows(true);
        folderRowsDirty_ = 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    bool counted = false, waiting = false;
    for (const FolderRow& row : folderRows_) {
        if (!row.folder->isCountPending())
            continue;
        if (!row.folder->isShown()) {
            waiting = true;
            continue;
        }
        // Tested before each count, so one slow count can exceed the 10 ms, but no further one is
        // started. The rest follows in later calls.
        if (std::chrono::steady_clock::now() >= deadline) {
            waiting = true;
            break;
        }
        row.folder->updateCount();
        counted = true;
    }
    // Folders that are not shown keep their counts open and the mark at 2, so they are counted
    // once they come into view.
    if (!waiting)
        folderRowsDirty_ = 0;
    return counted;
}

void ModulePresetList::rebuildFolderTree() {
    const auto started = std::chrono::steady_clock::now();
    refreshPending_ = false;
    updateFolderTree();
    AM_STD::log("update folder list in %.3f sec.\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// Shows the folders known now, then starts the scan, whose state changes bring the later updates.
// Without a library there is nothing to scan, so "Local" is listed from the disk.
void ModulePresetList::rescanFolders() {
    rebuildFolderTree();
    if (database_ != nullptr)
        database_->impl()->startScan(preferences_->isOn(AM_PresetBrowserPrefs::kProfilePresetScan),
                                     preferences_->isOn(AM_PresetBrowserPrefs::kSlowPresetScan), 0);
    else if (PresetFolder* local = root_ != nullptr ? root_->findFolderByName("Local", true) : nullptr)
        listFolder(local, true);
    folderRowsDirty_ = 1;
}

void ModulePresetList::scanIfNeeded() {
    if (database_ == nullptr)
        return;
    Database::Impl* library = database_->impl();
    try {
        // The owner of the library may start a scan. A list that cannot get the lock just looks
        // for changes written by others.
        if (library->ownsLibrary() || library->tryLock()) {
            if (library->getScanState() == 3) {
                library->startScan(preferences_->isOn(AM_PresetBrowserPrefs::kProfilePresetScan),
                                   preferences_->isOn(AM_PresetBrowserPrefs::kSlowPresetScan), 0);
                folderRowsDirty_ = 1;
                return;
            }
            // Goes on to the update only when the last scan ended cleanly and somebody else has
            // changed the library since.
            if (!library->isScanClean() || !database_->checkForExternalChange())
                return;
        } else if (!database_->checkForExternalChange()) {
            return;
        }
    } catch (const std::exception& e) {
        // An error while asking the library counts as "nothing to do": the list keeps what it
        // shows.
        AM_STD::log("sqlite error:%s\n", e.what());
        return;
    }
    // The library already holds the new data here, so no scan is needed: the tree, the rows and
    // the searches are read again.
    rebuildFolderTree();
    notifyFoldersChanged();
    notifyPresetsChanged();
    library->reloadSearches();
}

// Counts the paths that belong to this tree: a folder when the tree has it, a file when its parent
// folder is in the tree and the filter, if there is one, accepts it. A path that does not exist is
// treated as a file, so the filter and its parent decide.
int32_t ModulePresetList::countAcceptablePaths(const std::vector<fs::path>& paths, const std::function<bool(const fs::path&)>& accept) {
    if (root_ == nullptr)
        return 0;
    int32_t count = 0;
    for (const fs::path& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            count += root_->findFileFolderByPath(path) != nullptr ? 1 : 0;
        } else if ((!accept || accept(path)) && root_->findFileFolderByPath(path.parent_path()) != nullptr) {
            ++count;
        }
    }
    return count;
}
