#pragma once
// The browser's folders of real directories. PresetDirectoryFolder holds what every directory
// folder does: its depth rules (rename, drag, delete, subfolders), its answer to a hovering drag
// and its drop (presets moved, copied or duplicated into the directory, folders checked file by
// file, ZIP archives unpacked), and the import checks of dropped files. PresetFSFolder lists and
// scans the directory itself; PresetDBFolder lists what the preset library holds for it and
// takes its subfolders from the library's folder cache. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presets/PresetFolder.h"

class PresetDirectoryFolder : public PresetFileFolder {
public:
    PresetDirectoryFolder(std::string name, std::filesystem::path directory);

    DropFeedback getDropFeedback(AM_DragDrop::Session& session) override;
    bool dropItem(AM_DragDrop::Session& session) override;
    int32_t getDragEffects(bool) override { return 54; }
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons) override;
    bool canRename() const override;
    bool canDrag() const override;
    bool canDelete() const override;
    bool canCreateSubfolder() const override;
    void rename(int32_t, const std::string& name) override;
    bool remove(const std::string& actionLabel, const std::vector<std::string>& texts) override;
    bool hasContent() override { return true; }
    // A new folder object for the subfolder, hung in and sorted; the directory is not created
    // (ensureDirectory on the new folder does that).
    PresetFolder* createSubfolder(const std::string& name) override;

    // The sources of promised files: for each path, the preset it was written from (recorded
    // in the item under the new file's path), where known.
    static std::vector<std::optional<std::filesystem::path>> getSourcePaths(const AM_Clipboard::Item& item,
                                                                           const std::vector<std::filesystem::path>& paths);
    // Every file below the folders (hidden files and directories skipped) must load into the
    // product and module; the first that does not stops the check after the "Drag & Drop Error" box.
    static bool checkDroppedFolders(const std::vector<std::filesystem::path>& folders, const std::string& product,
                                    const std::string& module);
    // The same for the paths of a dropped file item, with the list's product and module.
    static bool checkDroppedFiles(ModulePresetList& list, const AM_Clipboard::Item& item);
    // The product and module names dropped files are checked against.
    static std::string productNameOf(const ModulePresetList& list);
    static std::string moduleNameOf(const ModulePresetList& list);

    // The directory exists (a query error counts as missing).
    bool directoryExists() const;
};

// Lists its directory itself: the preset files of the list's kind in natural order, and every
// subdirectory as a folder of its own, scanned when attached.
class PresetFSFolder : public PresetDirectoryFolder {
public:
    using PresetDirectoryFolder::PresetDirectoryFolder;
    int32_t countPresets() override;
    std::vector<PresetListItem> getItems() override;
    bool hasItems() override;
    void attach() override;
    void scanSubfolders() override;
    std::unique_ptr<PresetFileFolder> makeChild(const std::string& name, const std::filesystem::path& directory) override;
};

// A directory of the preset library: its rows are the library's presets whose folder path is the
// folder's browser path (without the root), its subfolders come from the library's folder cache.
class PresetDBFolder : public PresetDirectoryFolder {
public:
    using PresetDirectoryFolder::PresetDirectoryFolder;
    bool isFileSystemFolder() const override { return false; }
    int32_t countPresets() override;
    std::vector<PresetListItem> getItems() override;
    void setTreePath(const PresetTreePath& path) override;
    void scanSubfolders() override;
    std::unique_ptr<PresetFileFolder> makeChild(const std::string& name, const std::filesystem::path& directory) override;
    void createSubfolders(const AM_Presets::FolderCacheNode& node) override;
    // The library folder path the rows are selected by.
    const std::string& getDatabasePath() const { return databasePath_; }

private:
    std::string databasePath_;
};

namespace AM_Browser {

// Sorts folders by name in natural order (numbers by value).
void sortChildrenByName(std::vector<std::unique_ptr<PresetFolder>>& children);
// Whether the path lies at or below the folder, compared element by element ("Bass" never
// holds "Bass2").
bool isAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& folder);
// Two directories are the same directory for the tree: the same elements, "\" and "/" alike,
// letter case counting, a trailing separator counting as an element.
bool sameTreeDirectory(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace AM_Browser
