#pragma once
// The controller behind one kind of preset in the editor: the instrument's presets (the list
// "Presets"), the presets of one module type, or tuning files. It owns the browser tree of its
// folders, knows the selected folder and its rows, the multi-selection, the current preset and
// the directory folder that is the save target, and follows its preset library's notifications.
// It is an object of its view manager's host under its preset type name, the library's update
// delegate and a client of the view manager's timer. GUI thread only, except postPresetChanged.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/AM_Object.h"
#include "foundation/AM_TimerClient.h"
#include "presetdb/AM_FilesystemObserver.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presets/AM_PresetBrowserPrefs.h"
#include "presets/PresetFolder.h"
#include "presets/PresetSelection.h"

class AM_PresetBatch;
namespace AM_STD {
class AtomicFileCommitter;
}
class AM_ViewMan;
struct AM_ProductNames;

class ModulePresetList : public AM_Presets::DatabaseUpdatesDelegate,
                         public AM_FilesystemObserver::Listener,
                         public AM_TimerClient,
                         public AM_Object {
public:
    // Kinds: 0 and 1 the instrument's presets, 2 one module's presets, 4 tuning files.
    enum Kind : int32_t { kInstrumentPresets = 0, kInstrumentPresetsListed = 1, kModulePresets = 2, kTunings = 4 };
    // Messages to the browser views, sent through the view manager's root control.
    enum Message : int32_t {
        kMsgPresetName = 63,
        kMsgPresetsChanged = 70,
        kMsgFolderContentsChanged = 71,
        kMsgFolderTreeChanged = 72,
        kMsgSearchesChanged = 114,
        kMsgSearchResultsLeft = 115,
        kMsgFolderListed = 116,
        kMsgTagInspector = 118,
        kMsgDatabaseReady = 120,
        kMsgDatabaseScanning = 121,
        kMsgDatabaseRebuilding = 122,
        kMsgRowsChanged = 126,
        kMsgSoundSetInstalled = 198,
    };

    ModulePresetList(AM_ViewMan* owner, const std::string& productName, const std::string& moduleLongName,
                     const std::string& moduleShortName, int32_t kind);
    ~ModulePresetList() override;
    ModulePresetList(const ModulePresetList&) = delete;
    ModulePresetList& operator=(const ModulePresetList&) = delete;

    // ---- what the list is
    const char* getName() const override { return presetTypeName_.c_str(); }
    const std::string& getModuleLongName() const { return moduleLongName_; }
    const std::string& getModuleShortName() const { return moduleShortName_; }
    const std::string& getPresetTypeName() const { return presetTypeName_; }
    const std::string& getPresetTypeShortName() const { return presetTypeShortName_; }
    const std::string& getProductName() const { return productName_; }
    int32_t getKind() const { return kind_; }
    bool isMainList() const { return moduleLongName_ == "Presets"; }
    AM_ViewMan* getOwner() const { return owner_; }
    int32_t getMaximumNameLength() const { return maximumNameLength_; }
    void setMaximumNameLength(int32_t length) { maximumNameLength_ = length; }
    AM_PresetBrowserPrefs& preferences() { return *preferences_; }

    // ---- the library
    const std::shared_ptr<AM_Presets::Database>& getDatabase() const { return database_; }
    // Keeps a share of the library and becomes its update delegate; the library ticks on the
    // view manager's timer from then on.
    void attachDatabase(std::shared_ptr<AM_Presets::Database> database);
    // The library's state, -1 without a library.
    int32_t getDatabaseState() const;
    // The library exists and is ready, walking or scanning over usable content (6, 3, 2).
    bool isDatabaseUsable() const;
    bool isStale() const { return stale_; }
    void setFilesystemObserver(std::shared_ptr<AM_FilesystemObserver> observer);

    // ---- the tree
    // A new root "\" (expanded) in place of the old one; selected and directory folder paths
    // become the root's path.
    PresetRootFolder* createRootFolder();
    PresetRootFolder* getRootFolder() const { return root_.get(); }
    // Applies "Folder Expansion Level" (group "PresetManager"): the root expanded, every other
    // folder expanded exactly when its depth is at most the level.
    void applyFolderExpansion();
    // The level read from the preference: none stored 1; a level name its index; else a decimal
    // number (-1 when it has trailing characters); 5 and above give 999.
    int32_t readFolderExpansionLevel();
    static int32_t parseFolderExpansionLevel(const char* text);
    // The directory folders named "Local" and "User", in that order, where they exist.
    std::vector<PresetFileFolder*> getTopFileFolders();
    // Refreshes the directory folders from the disk or the library's folder tree.
    void updateFolderTree();

    // ---- listing and rows
    void refreshItems(bool notify);
    void listFolder(PresetFolder* folder, bool notify);
    void setDirectoryFolder(PresetFolder* folder);
    // The selected folder while it is part of the tree, else null.
    PresetFolder* getSelectedFolder() const;
    PresetFolder* getDirectoryFolder() const;
    const PresetTreePath& getSelectedFolderPath() const { return selectedFolderPath_; }
    // Makes the folder of that path the selected one without listing it.
    void selectFolderPath(const PresetTreePath& path) { selectedFolderPath_ = path; }
    // The directory folder's path, none when it is empty or "/".
    std::optional<PresetTreePath> getDirectoryFolderPath() const;
    const std::vector<PresetListItem>& getRows() const { return rows_; }
    std::pair<const PresetListItem*, int32_t> findCurrentItem() const;
    const PresetListItem* findRowForPath(const std::filesystem::path& path) const;
    bool isListing() const { return listing_; }
    bool isRefreshPending() const { return refreshPending_; }
    void clearRefreshPending() { refreshPending_ = false; }

    // ---- the current preset (as the engine and the browser last agreed)
    const std::string& getCurrentPresetName() const { return currentName_; }
    const std::string& getCurrentExtension() const { return currentExtension_; }
    const std::optional<int64_t>& getCurrentPresetID() const { return currentID_; }
    void setCurrentPresetRecord(const std::string& name, const std::string& extension, std::optional<int64_t> id);
    // The library's id of the preset with that name and extension in a folder of the tree: by the
    // folder's path, else by the file (the given one, or the one in a directory folder's
    // directory), as the library keeps its folders without the tree's leading separator.
    std::optional<int64_t> findLibraryID(const std::string& name, const std::string& extension, const PresetFolder& folder,
                                         const std::filesystem::path& file = {}) const;
    // From any thread: the engine reports a new current preset; applied on the next tick, the
    // last report of several.
    void postPresetChanged(const std::string& name, const std::string& extension);
    // The engine reports the current preset (ignored while the list itself writes "PFile"): the
    // folder parameters are read, the name and extension (with its dot) stored, the library id
    // found and the preset's row selected.
    void setCurrentPreset(const std::string& name, const std::string& extension, std::optional<int64_t> id);
    // "PFile" (name, a dot unless the extension has one, the extension), "PFold" (the folder's or
    // the selected folder's path) and "DFold" (the directory folder's path) of PCore.
    void sendPresetNameToAudioMan();
    void sendPresetFolderToAudioMan(PresetFolder* folder = nullptr);
    void sendDirectoryFolderToAudioMan();
    // Follows the engine's "PFold" and "DFold" into the selected and the directory folder.
    void readFolderParameters();
    // Message 70 (with the flag) and, for the main list, 63 with the current name.
    void announceCurrentPreset(bool loadedHere);

    // ---- loading into the engine
    // The browser's road for a file: a listed file loads as its row; otherwise the file becomes
    // the current preset and is loaded, with one undo step. A load that fails leaves the current
    // preset, "PFile" and "PFold" as they were.
    bool loadPresetFile(const std::filesystem::path& path);
    // The browser's road for a row: loaded, selected and made current, with one undo step.
    bool loadItem(const PresetListItem& row);
    // Reads the file the way the list's kind reads presets and hands its state to the engine,
    // whole or not at all; then warns when the preset comes from a newer version.
    bool loadPresetOfType(const std::filesystem::path& path);
    // By the extension (exact, case included): ".h2p", ".fxp", ".vstpreset", ".nksf", ".nksfx",
    // ".tfx"; another extension loads nothing.
    bool openPresetByExtension(const std::filesystem::path& path);
    // The readers: true when the engine took the state. A file that does not parse is refused
    // with a log line and the engine is not touched.
    bool loadH2pFile(const std::filesystem::path& path);
    bool loadFxpFile(const std::filesystem::path& path);
    bool loadVstPresetFile(const std::filesystem::path& path);
    bool loadNksFile(const std::filesystem::path& path);
    bool loadTfxFile(const std::filesystem::path& path);
    bool loadModulePresetFile(const std::filesystem::path& path);
    bool loadTuningFile(const std::filesystem::path& path);
    // True when the path exists. A missing path (not a dangling link) shows the "changed" box when
    // asked and marks the list for a refresh.
    bool checkPathExists(const std::filesystem::path& path, bool showMessage);
    // The engine parameter (a table of 128 pitches) a tuning list loads into.
    void setTuneParameter(std::optional<int32_t> id) { tuneParameter_ = id; }
    // The current preset's name without its extension, from "PFile", into a buffer of 256 bytes;
    // the buffer is left alone when the engine has no "PFile".
    static void getPresetnameFromState(AM_ViewMan* owner, char* buffer);

    // ---- stepping through presets, row lookups, going back
    // Loads the next (previous) row, continuing into the following (preceding) folders that have
    // rows: the row's index, 0 after continuing into another folder (for previous: the index of
    // that folder's last row), -1 when a fallback was loaded or nothing (a library that is
    // rescanning).
    int32_t selectNextPreset();
    int32_t selectPreviousPreset();
    // The first row of the first directory folder with rows from "Local" on, and the last row of
    // the last folder with rows (directory folders only when asked); the folder found is listed.
    const PresetListItem* findFirstPresetInLocal();
    const PresetListItem* findLastPresetInTree(bool directoryFoldersOnly);
    std::pair<const PresetListItem*, int32_t> findItemIndexByPath(const std::filesystem::path& path) const;
    const PresetListItem* findItemByPath(const std::filesystem::path& path) const { return findItemIndexByPath(path).first; }
    const PresetListItem* findItemByPresetID(int64_t id, bool rebuildRows);
    bool isCurrentPresetListed() const;
    // Keeps the current preset and the engine's state of the list's module, replacing what was
    // kept; revertToSavedState brings them back (sound, name, row and folder).
    void saveRevertState();
    void revertToSavedState();
    bool hasRevertState() const { return revert_ != nullptr; }
    // The name of the preset kept for revertToSavedState, null without one.
    const std::string* getRevertName() const { return revert_ != nullptr ? &revert_->name : nullptr; }
    void dropRevertState() { revert_.reset(); }

    // ---- multi-selection (full file paths in selection order)
    void selectPresetFile(const PresetListItem& row);
    void selectAll();
    void deselectItem(const PresetListItem* row);
    bool isItemSelected(const PresetListItem* row) const;
    std::vector<const PresetListItem*> getSelectedItems() const;
    // The selected paths, made from the selection's shared records on the first call after a
    // change: ask getSelectionCount for the count alone.
    const std::vector<std::filesystem::path>& getMultiSelection() const { return multiSelection_.paths(); }
    size_t getSelectionCount() const { return multiSelection_.size(); }
    bool isPathSelected(const std::filesystem::path& path) const { return multiSelection_.contains(path); }
    // The preset list's modifier clicks: the row appended (unless selected), the selection
    // emptied, and the entries after the row dropped so that it is the last one.
    void addToSelection(const PresetListItem& row);
    void clearSelection();
    void trimSelectionAfter(const PresetListItem& row);
    // The whole multi-selection at once, in this order.
    void setSelection(std::vector<std::filesystem::path> paths);
    // The paths become the selection's end, in this order (a Shift range); entries of them
    // selected before leave their places.
    void selectRange(std::vector<std::filesystem::path> paths);
    // The rows from `from` to `to`, both included and in that order (either direction), become
    // the selection's end, as selectRange does with their paths; no path is copied.
    void selectRows(int32_t from, int32_t to);

    // ---- marks and switches
    void setFavouriteForItems(const std::vector<const PresetListItem*>& rows, int32_t mark);
    int32_t setFavouriteForPaths(const std::vector<std::filesystem::path>& paths, int32_t mark);
    void hideEmptyFolders();
    bool isTagInspectorShown();
    void toggleTagInspector();
    // The reaction to ShowJunk: recounts every folder and lists the rows again.
    void showJunkChanged();

    bool areFolderRowsDirty() const { return folderRowsDirty_ != 0; }
    void clearFolderRowsDirty() { folderRowsDirty_ = 0; }
    void markFolderRowsDirty() { folderRowsDirty_ = 1; }

    // ---- metadata and tag edits: the library first, then the metadata blocks of the ".h2p" files
    // (other formats change in the library only). Each edit the user makes is one undo step that
    // brings back the library's values and the files; an edit is refused whole, with a log line,
    // for an unknown tag, a mark given as a tag, a text with control characters, a text that is
    // not UTF-8 or longer than kMaximumMetaDataLength; a preset whose tag is refused keeps the
    // tags it had. Paths count as presets when they are ".h2p" files the library knows.
    static constexpr size_t kMaximumMetaDataLength = 4096;
    // Column codes 1 author, 2 description, 3 usage, 7 bank; the number of presets changed.
    int32_t setMetaDataForPaths(const std::vector<std::filesystem::path>& paths, int32_t columnCode, const std::string& text);
    // Kind 1 author or 7 bank; an existing new value asks "Same Author/Bank" (Merge or Cancel).
    bool renameMetaDataValue(int32_t kind, const std::string& oldText, const std::string& newText);
    // Folders in the paths are walked (linked folders are not entered); an existing value asks
    // "... Already Exists" (Add or Cancel) unless withoutQuestion.
    bool changeMetaDataOfPresets(int32_t kind, const std::vector<std::filesystem::path>& paths, const std::string& text,
                                 bool withoutQuestion);
    // The library's metadata written into the preset's file (".h2p" only); false when nothing
    // was written.
    bool rewriteMetaDataOfPreset(int64_t presetID);
    void writeMetaDataToFiles(const std::vector<const PresetListItem*>& rows);
    void writeMetaDataForPaths(const std::vector<std::filesystem::path>& paths);
    // Update levels: 0 the library only, 1 also the file, 2 also the tag display, the delegates
    // and the "Tag could not be set." box on a refusal.
    bool addTag(int64_t presetID, int64_t tagID, int32_t updateLevel);
    // addTag with the rules of the tag's group: the partner of a pair goes, a sub-category's own
    // tag and its other tags exclude each other.
    bool addTagToPreset(int64_t presetID, int64_t tagID, int32_t updateLevel);
    // The number of presets considered; refusals are reported once in a box.
    int32_t addTagToPaths(const std::vector<std::filesystem::path>& paths, int64_t tagID);
    void removeTag(int64_t presetID, int64_t tagID, bool update);
    int32_t removeTagRangeForPaths(const std::vector<std::filesystem::path>& paths, int64_t firstTagID, int64_t lastTagID,
                                   bool update);
    int32_t countPathsWithTag(const std::vector<std::filesystem::path>& paths, int64_t tagID);
    // The id of a vocabulary tag named "Tag", "Group:Tag" or "Category:Group:Tag"; none (after a
    // log line) for a name the vocabulary does not hold or a name that is not a sensible text.
    std::optional<int64_t> findTagID(const std::string& name);
    // The current preset's tags of the tag's top-level group into the engine's metadata text.
    void updateTagDisplay(int64_t tagID);
    void sendCategoriesToAudioMan();
    void sendFeaturesToAudioMan();
    void sendCharacterToAudioMan();
    void sendBankToAudioMan();
    // The reason a metadata text is refused, none for a usable one.
    static std::optional<std::string> metaDataTextProblem(const std::string& text, bool multiLine);

    // ---- library consolidation and favourites import (the list "Presets")
    // Writes the library's metadata into the metadata block of every ".h2p" preset at or below
    // the folders, each file once, in slices on the editor's timer; false when nothing started.
    bool consolidatePresets(const std::vector<PresetFolder*>& folders);
    // The ids of the folder's ".h2p" rows and of its sub-folders' rows.
    void collectPresetIDs(std::vector<int64_t>& ids, PresetFolder* folder);
    // Applies a favourites file (all its marks, or markSelection only; with onlySingleMark into
    // singleMark), after clearing the old marks when asked (only singleMark with onlySingleMark).
    // The file is checked first; a file of another product or one that does not read changes no
    // mark and shows its error. False when nothing was applied.
    bool importFavouritesFile(const std::filesystem::path& file, bool clearOldMarks, std::optional<int32_t> markSelection,
                              int32_t singleMark, bool onlySingleMark);
    // Maker, product and product folder name, as favourites files record the product.
    AM_ProductNames getFavouritesProductNames() const;

    // ---- NKS files and batch conversion
    // Converts the rows' presets into the current save kind, each loaded into the engine and
    // saved again; runs in slices on the editor's timer and puts the engine's sound and the
    // current preset back at the end (also after a cancel). False when nothing started.
    bool exportNKS(const std::vector<const PresetListItem*>& rows);
    // The current engine state as an NKS file at path (written whole or not at all), with empty
    // "PFold" and "DFold" in its state.
    bool saveNKSPreset(const std::string& name, const std::filesystem::path& path);
    // The NKS preset folder joined with the name, empty when the folder cannot be used.
    std::filesystem::path getNKSPresetPath(const std::string& nameWithExtension);
    // The command running in slices (consolidation, export), null when none runs.
    AM_PresetBatch* getBatch() const { return batch_.get(); }
    // Stops the running command after the preset being worked on.
    void cancelBatch();

    // ---- folders: creation, rows of the folder pane, rescans
    // A sub-folder of a directory folder, on disk and in the tree, then listed; none (after its
    // box) for a name a file may not carry, an existing folder or a failure.
    PresetFolder* createFolder(PresetFolder* parent, const std::string& name);
    struct FolderRow {
        int32_t depth;  // relative to the directory folder
        PresetFolder* folder;
    };
    // The rows of the folder pane: the directory folder's subtree (all of it when forced, else
    // what is expanded), then the root's other top folders with their visible subtrees; "Junk"
    // only while ShowJunk is on.
    std::vector<FolderRow> getFolderRows(bool forced);
    // Recomputes the rows when they are due and the library is ready, then updates the counts of
    // the folders the pane shows for at most 10 ms; true when a count changed.
    bool updateFolderRows(bool allowed);
    const std::vector<FolderRow>& folderRows() const { return folderRows_; }
    int32_t folderRowsState() const { return folderRowsDirty_; }
    // updateFolderTree with the refresh request cleared and its time logged.
    void rebuildFolderTree();
    // The tree again from disk, then a library scan (without a library: "Local" listed again).
    void rescanFolders();
    // Follows the library when it needs it: a scan this instance left unfinished is started
    // again; a library that another instance changed gives a rebuilt tree, the notifications and
    // the searches read again.
    void scanIfNeeded();
    // Dropped paths that lie in the tree: directories that are directory folders, and accepted
    // files whose folder is one.
    int32_t countAcceptablePaths(const std::vector<std::filesystem::path>& paths,
                                 const std::function<bool(const std::filesystem::path&)>& accept);

    // ---- file work: renaming, recycling, duplicating, copying and moving (GUI thread)
    // Every operation that changes the disk is one undo step of the view manager ("Rename Preset",
    // "Rename Folder", "Move to Recycle Bin", "Duplicate", "Move", "Copy"): undo moves back, puts
    // back from the recycle bin (while the item is still there) or recycles the copies made.
    // Nothing is ever replaced without the user's Replace, and a replaced item goes to the bin.
    // A name the user typed that a file may not carry is refused with a box and a log line.
    bool renamePreset(const PresetListItem& row, const std::string& name);
    bool renameFolder(PresetFolder* folder, const std::string& name);
    // Moves the rows' files to the recycle bin; a file the bin refuses keeps its file and rows.
    bool recycleItems(const std::vector<const PresetListItem*>& rows);
    bool checkItemsExist(const std::vector<const PresetListItem*>& rows) { return recycleItems(rows); }
    // Unless the directory is already gone, asks first (with its preset count), then moves it to
    // the bin; a neighbour of a selected folder is listed.
    bool recycleFolder(PresetFolder* folder, bool alreadyGone);
    // Makes room for a Replace: the item at the path goes to the bin (false when it could not).
    bool recyclePath(const std::filesystem::path& path);
    // After a drag moved items away: kind 1 folders, any other kind preset files.
    bool removeVanishedFolders(const std::vector<std::filesystem::path>& paths, int32_t kind);
    bool duplicatePresets(const std::vector<const PresetListItem*>& rows);
    // Files and folders into a directory folder, asking once about names in the way ("Replace",
    // "Keep Both", "Cancel"). A folder never goes into itself or below itself. newPaths receives
    // the path each copied item got.
    bool movePaths(const std::vector<std::filesystem::path>& paths, PresetFolder* target);
    bool copyPaths(const std::vector<std::filesystem::path>& paths, PresetFolder* target,
                   std::vector<std::filesystem::path>* newPaths = nullptr);
    struct CopySource {
        std::filesystem::path path;
        bool copyFavourite = false;
    };
    // After the browser copied files itself: enters them into the library, with their sources'
    // marks where asked.
    void registerCopiedPresets(const std::vector<std::filesystem::path>& newPaths, const std::vector<CopySource>& sources);
    // A dropped regular preset file entered into the library in place; true to go on walking.
    bool addPresetFileToDatabase(const std::filesystem::path& path);
    struct PathTransfer;

    // ---- saving the current sound (GUI thread)
    // The save's file and format: extension with its dot, kind (0 host program, 1 ".h2p", 3 NKS,
    // 45 ".repatch") and full path.
    struct SavePath {
        std::string extension;
        int32_t kind = 1;
        std::filesystem::path path;
    };
    // Saves under the typed name into the target (none: the save target folder). A name a file
    // may not carry gives the "Saving preset failed" box. An existing preset is replaced only
    // through a complete new file; its old content survives every failure.
    bool savePreset(const std::string& name, bool overwriteWithoutAsking, bool keepSelection, PresetFolder* target = nullptr);
    PresetFileFolder* getSaveTargetFolder();
    SavePath makeSavePath(const std::string& name, PresetFileFolder* target, int32_t kind);
    bool savePresetFile(const std::string& name, bool overwriteWithoutAsking, bool keepSelection, PresetFileFolder* target);
    bool saveModulePreset(const std::string& name);
    // The state written whole under a hidden name and renamed over the path; an empty state or a
    // failed write leaves an existing file as it was.
    static bool writeStateInfoFile(const std::filesystem::path& path, const std::vector<uint8_t>& state);
    // Whether a file can be created in the path's folder (tried with a hidden file there; an
    // existing file at the path is never touched).
    static bool testWriteFile(const std::filesystem::path& path);
    void replacePresetEntry(int64_t presetID, const std::filesystem::path& path);
    void clearMetaDataParameters();
    std::string suggestSaveName(const std::string& proposed);
    bool isSaving() const { return saving_; }
    // The browser's switch that keeps "Always Save Into User Folder" and "Generational Save" from
    // applying to this list.
    void setSaveRulesOverridden(bool on) { saveRulesOverridden_ = on; }

    // ---- the library's notifications
    void databaseStateChanged(AM_Presets::Database* owner, int state, bool flag) override;
    void presetsChanged(AM_Presets::Database* owner) override;
    void folderContentsChanged(AM_Presets::Database* owner) override;
    void folderTreeChanged(AM_Presets::Database* owner, bool rebuildTree) override;
    void tagsChanged(AM_Presets::Database* owner) override;
    void metaDataChanged(AM_Presets::Database* owner, int kind) override;
    void searchesChanged(AM_Presets::Database* owner) override;
    void searchUpdated(AM_Presets::Database* owner) override;
    void databaseClosing(AM_Presets::Database* owner) override;
    void soundSetInstalled(AM_Presets::Database* owner) override;
    AM_TimerHost* getTimerHost() override;

    // ---- file changes made by the program's own file operations
    void fileCreated(const std::filesystem::path& path, bool isFolder) override;
    void fileRemoved(const std::filesystem::path& path, bool isFolder) override;
    void fileModified(const std::filesystem::path& path, bool isFolder) override;
    void fileRenamed(const std::filesystem::path& from, const std::filesystem::path& to, bool isFolder) override;
    void fileMoved(const std::filesystem::path& from, const std::filesystem::path& to, bool isFolder) override;
    void beginChanges() override;
    void endChanges(bool rescanNeeded) override;

    // ---- the timer: applies a change that postPresetChanged left
    bool onTimer() override;
    void timerCallback();

    // Sends a browser message through the root control; nothing without one.
    void sendBrowserMessage(int32_t message, int32_t value, void* payload);

private:
    void onDatabaseReady(bool flag);
    // The library's delegates told through its notifier, or the list itself without a library.
    void notifyPresetsChanged();
    void notifyFoldersChanged();
    // Called on every delegate of the library with its owner, or on the list itself.
    void forEachDelegate(const std::function<void(AM_Presets::DatabaseUpdatesDelegate&, AM_Presets::Database*)>& call);
    void forEachFolder(const std::function<void(PresetFolder&)>& callback);
    void sendModuleMessage(int32_t message, int32_t value = 0);
    // The text of a PCore text parameter; none when the engine has no such parameter.
    std::optional<std::string> readCoreText(const char* name) const;
    void detachDatabase();

    std::string moduleLongName_, moduleShortName_, presetTypeName_, presetTypeShortName_, productName_;
    int32_t kind_;
    std::unique_ptr<PresetRootFolder> root_;
    std::shared_ptr<AM_Presets::Database> database_;
    bool stale_ = true;
    std::shared_ptr<AM_FilesystemObserver> observer_;
    PresetTreePath selectedFolderPath_, directoryFolderPath_;
    std::string currentName_ = "...";
    std::string currentExtension_ = "host";
    PresetTreePath currentPresetFolder_;
    bool revertStateKept_ = false;
    int32_t maximumNameLength_ = 0;
    std::optional<int64_t> currentID_;
    AM_ViewMan* owner_;
    PresetSelection multiSelection_;
    std::vector<PresetListItem> rows_;
    std::recursive_mutex listMutex_;
    int32_t sendingCount_ = 0;
    bool refreshPending_ = false;
    std::unique_ptr<AM_PresetBrowserPrefs> preferences_;
    int32_t folderRowsDirty_ = 1;  // 0 up to date, 1 rows due, 2 counts due
    std::vector<FolderRow> folderRows_;
    bool listing_ = false;
    bool keepDirectoryFolder_ = false;
    bool contentsChanged_ = false, namesChanged_ = false, foldersChanged_ = false;
    std::string pendingName_, pendingExtension_;
    std::atomic<bool> pending_{false};
    std::optional<int32_t> tuneParameter_;
    struct RevertState {
        std::string name, extension;
        PresetTreePath folder;
        std::optional<int64_t> id;
        std::vector<uint8_t> state;
    };
    std::unique_ptr<RevertState> revert_;
    // File work and saving.
    friend class PresetFileWorkUndo;
    struct FileStep;
    bool isLibraryReady() const;
    // The library follows an item that moved on disk (its presets' folder and name).
    // A folder's move is noted in cacheMoves (for the folder cache once the batch is committed) when given.
    using FolderMoves = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;
    void followRelocation(const std::filesystem::path& from, const std::filesystem::path& to, bool isFolder,
                          FolderMoves* cacheMoves = nullptr);
    // Trashes an item; the library forgets it. False (logged) when the bin refused it.
    bool trashItem(const std::filesystem::path& path, std::filesystem::path& trashed, std::optional<int64_t>* id, int32_t* mark);
    void enterIntoLibrary(const std::filesystem::path& path, bool isFolder, std::optional<int64_t> id, int32_t mark);
    bool runFileSteps(std::vector<FileStep>& steps, bool undo);
    void pushFileWorkUndo(const char* name, std::vector<FileStep> steps);
    void fileWorkDone(bool foldersChanged, bool cacheStale);
    bool askTransferConflicts(PathTransfer& transfer, int32_t& answer);
    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
    bool saving_ = false;
    bool saveRulesOverridden_ = false;
    // The command running in slices; ended first when the list goes.
    std::shared_ptr<AM_PresetBatch> batch_;
    // While a conversion runs, the thread that flushes its NKS files and puts them in place.
    std::shared_ptr<AM_STD::AtomicFileCommitter> nksCommitter_;
    // Removes the temporary NKS files of conversions whose process died before their rename.
    static void clearAbandonedNKSFiles(const std::filesystem::path& folder);
    // The state bytes go to the engine with the list's module name.
    bool handStateToEngine(const char* text, size_t size);
    // The current preset as the list holds it before a load; a failed load gives it back.
    struct CurrentPresetRecord {
        std::string name, extension;
        std::optional<int64_t> id;
        PresetTreePath folder, selectedFolder;
    };
    CurrentPresetRecord keepCurrentPreset() const;
    void restoreCurrentPreset(const CurrentPresetRecord& kept);
    // Counts the list's own writes of "PFile" while it lives.
    struct SendingScope {
        int32_t& count;
        explicit SendingScope(int32_t& sending) : count(sending) { ++count; }
        ~SendingScope() { --count; }
        SendingScope(const SendingScope&) = delete;
        SendingScope& operator=(const SendingScope&) = delete;
    };
    // Loads the file the caller made current; a failure restores what was kept.
    bool loadAsCurrentPreset(const std::filesystem::path& path, const CurrentPresetRecord& kept);
    // A load that took: PFile and PFold for the main list, the browser's messages, the engine told.
    void reportLoadedPreset();
    // The browser folder a step continues into; forced walks enter collapsed folders.
    bool loadFirstOrLastRow(PresetFolder* folder, bool last, int32_t& index);
};
