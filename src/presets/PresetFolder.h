#pragma once
// The folder tree of the preset browser. Every folder of a preset list's tree derives from
// PresetFolder, which holds the structure (name, depth, expansion, parent, owned children and
// the folder's browser path), answers the navigation and search questions of the folder pane and
// declares the operations through which the list and the browser reach every kind of folder. A
// list owns one PresetRootFolder named "\"; a folder's browser path joins the names from the root
// with "\" (a text, never a file-system path). Directory folders (PresetFileFolder) add the
// folder on disk. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/AM_DragDrop.h"
#include "presets/PresetListItem.h"

class AM_Graphic;
class AM_ViewMan;
class ModulePresetList;
namespace AM_Presets {
struct FolderCacheNode;
}

// A browser path: folder names from the root joined with "\".
using PresetTreePath = std::string;

class PresetFolder {
public:
    explicit PresetFolder(std::string name);
    // Deletes the children.
    virtual ~PresetFolder();
    PresetFolder(const PresetFolder&) = delete;
    PresetFolder& operator=(const PresetFolder&) = delete;

    // Hangs the child under the parent (which owns it from then on), after its last child.
    static PresetFolder* adopt(PresetFolder* parent, std::unique_ptr<PresetFolder> child);
    // Stores the parent; once the folder or one of its ancestors is a root, the folder attaches
    // (paths and depths of its subtree). Null for a root of its own.
    virtual void setParent(PresetFolder* parent);
    // Sets the browser path and depth from the parent, then attaches the children.
    virtual void attach();
    // Removes and deletes every child.
    void clearChildren();
    // Takes a child out of the tree; the caller owns it.
    std::unique_ptr<PresetFolder> releaseChild(PresetFolder* child);

    virtual void dump();
    virtual void print();
    virtual void setExpanded(bool expanded) { expanded_ = expanded; }
    bool isExpanded() const { return expanded_; }
    // True when every ancestor below the root is expanded (the folder's own state aside).
    virtual bool isVisible() const;
    virtual const std::string& getName() const { return name_; }
    virtual bool isRoot() const { return false; }
    virtual std::string getDisplayName() const { return name_; }
    virtual AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons);
    virtual bool canRename() const { return false; }
    virtual bool canDrag() const { return false; }
    virtual bool canDelete() const { return false; }
    virtual bool canCreateSubfolder() const { return false; }
    virtual std::string getDeleteLabel() const { return "Move to Recycle Bin"; }
    virtual const PresetTreePath& getPath() const { return treePath_; }
    std::vector<PresetFolder*> getChildren() const;
    const std::vector<std::unique_ptr<PresetFolder>>& children() const { return children_; }
    PresetFolder* getParent() const { return parent_; }
    int32_t getDepth() const { return depth_; }

    // Depth-first order of the folder pane; force descends into collapsed folders too.
    virtual PresetFolder* getNextFolder(bool force);
    virtual PresetFolder* getPreviousFolder(bool force);
    virtual PresetFolder* getFirstChild() const;
    virtual PresetFolder* getLastChild() const;
    // This folder or the first ancestor whose depth is at most the level.
    virtual PresetFolder* getAncestorAtLevel(int32_t level);
    // Direct children first, then each child's subtree in order; never the folder itself.
    virtual PresetFolder* findFolderByName(const std::string& name, bool fileFoldersOnly = false);
    virtual PresetFolder* findFolderByPath(const PresetTreePath& path, bool fileFoldersOnly = false);
    virtual PresetFolder* findFileFolderByPath(const std::filesystem::path& directory);
    // Children, and their children while expanded (or always with force).
    virtual int32_t countFolders(bool force);
    virtual int32_t countPresets() { return 0; }
    virtual std::vector<PresetListItem> getItems() { return {}; }
    std::vector<std::filesystem::path> getItemPaths();
    virtual bool hasItems() { return !getItems().empty(); }

    // Hooks the preset list calls on every folder of its tree.
    virtual void refresh() {}
    virtual void onFavouritesChanged(int32_t, int32_t) {}
    virtual void onMetaDataKindChanged(int32_t) {}
    virtual void onDirectoryFolderChanged() {}
    virtual void onPresetsChanged() {}
    virtual void onSearchesChanged() {}
    virtual void onSearchUpdated() {}

    // The root's list, through the parents; null in a detached tree.
    virtual ModulePresetList* getPresetList() const;
    virtual bool hasContent();
    virtual void rename(int32_t, const std::string&) {}
    virtual bool isDirectory() const { return false; }
    virtual const std::string& getSortName() const { return getName(); }
    virtual std::optional<int64_t> getTagID() const { return std::nullopt; }
    virtual void updateCount() { countPending_ = false; }
    virtual bool canStartDrag(uint32_t /*dragFlags*/) const { return draggable_; }
    virtual PresetTreePath buildTreePath() const;
    virtual std::string getLabelText() const { return getName(); }
    virtual void setTreePath(const PresetTreePath& path) { treePath_ = path; }

    // ---- drops, exports and folder commands, as the browser's panes reach every folder kind.
    // A folder refuses drops; its exports go through the installed folder kinds (the browser's
    // writers of folders, files and ZIP archives; nothing with the plain kinds).
    virtual DropFeedback getDropFeedback(AM_DragDrop::Session& session);
    virtual bool dropItem(AM_DragDrop::Session& session);
    // Appends the clipboard item of this folder for the export kind (0 plain, 1 with Shift, 2 a
    // ZIP archive); the promiser is the view that will keep the promise.
    virtual void getClipboardItems(std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser, int32_t exportKind);
    // Keeps the promise of an item of this folder at the destination: the one path made, or none.
    virtual std::vector<std::filesystem::path> getPromisedPaths(AM_Clipboard::Item& item, const std::filesystem::path& destination);
    // Writes the folder's content to the target (a folder of files; a directory folder a ZIP).
    virtual void writeContentTo(AM_Clipboard::Item& item, const std::filesystem::path& target);
    // The effects a drag of this folder allows: copy and the two further effects.
    virtual int32_t getDragEffects(bool) { return 52; }
    virtual std::string getRemoveLabel() const { return {}; }
    virtual void applyToPresets(const std::vector<const PresetListItem*>&) {}
    // The folder's command labels ("Clear", "Save Search", "Delete"); none by default.
    virtual std::vector<std::string> getSearchItems() const { return {}; }
    // True for the folder of one search's results.
    virtual bool isSearchResult() const { return false; }
    // Runs the command of that label with its texts; false when nothing was done.
    virtual bool remove(const std::string&, const std::vector<std::string>&) { return false; }
    // The prompt of the text input that follows an accepted drop (author and bank parents).
    virtual std::optional<std::string> getNewValuePrompt() const { return std::nullopt; }
    virtual std::vector<std::string> getDroppedPaths() const { return {}; }

    void setDraggable(bool draggable) { draggable_ = draggable; }
    bool isDraggable() const { return draggable_; }
    bool isShown() const { return shown_; }
    void setShown(bool shown) { shown_ = shown; }
    bool isCountPending() const { return countPending_; }

    // The first folder below the start (in findFolderByName's order) that passes.
    PresetFolder* findFolder(const std::function<bool(PresetFolder&)>& predicate);
    // Every folder of the subtree once, a folder before its descendants.
    static void forEachFolder(PresetFolder* start, const std::function<void(PresetFolder&)>& callback);
    // The path with one more folder name, "\" between them unless the path is empty or ends in
    // "\", "/" or ":".
    static PresetTreePath appendTreePath(const PresetTreePath& path, const std::string& name);

protected:
    std::string name_;
    int32_t depth_ = 0;
    bool expanded_ = false;
    PresetFolder* parent_ = nullptr;
    std::vector<std::unique_ptr<PresetFolder>> children_;
    PresetTreePath treePath_;
    bool shown_ = false;
    bool countPending_ = true;
    bool draggable_ = true;
};

// The root of a list's tree.
class PresetRootFolder : public PresetFolder {
public:
    PresetRootFolder(std::string name, ModulePresetList* list);
    bool isRoot() const override { return true; }
    void attach() override {}
    ModulePresetList* getPresetList() const override { return presetList_; }
    bool isDirectory() const override { return true; }

private:
    ModulePresetList* presetList_;
};

// A folder that shows its preset count after its name: " (*)" until counted, then " (n)".
class PresetFolderWithCountInName : public PresetFolder {
public:
    explicit PresetFolderWithCountInName(std::string name) : PresetFolder(std::move(name)) {}
    std::string getDisplayName() const override;
    bool hasContent() override;
    void updateCount() override;
    // Marks the count for recomputation.
    void invalidateCount();
    int32_t getCount() const { return count_; }

protected:
    mutable std::string label_;
    int32_t count_ = 0;
};

// A folder without a directory of its own (groupings), with an optional icon.
class PresetVirtualFolder : public PresetFolder {
public:
    explicit PresetVirtualFolder(std::string name, std::optional<std::string> iconName = std::nullopt);
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons) override;
    const std::optional<std::string>& getIconName() const { return iconName_; }

private:
    std::optional<std::string> iconName_;
};

// A folder that stands for a directory on disk. This base lists the directory's regular files
// that pass its list's file test, in natural order, and makes plain directory folders for its
// sub-folders (linked folders are not followed); the browser's file-system and library folders
// derive from it.
class PresetFileFolder : public PresetFolder {
public:
    PresetFileFolder(std::string name, std::filesystem::path directory);
    const std::filesystem::path& getDirectory() const { return directory_; }
    bool isDirectory() const override { return true; }
    std::vector<PresetListItem> getItems() override;
    int32_t countPresets() override;
    // Whether it lists its directory itself (a file-system folder) rather than from the library.
    virtual bool isFileSystemFolder() const { return true; }

    // Creates the sub-folder on disk and in the tree; null when it could not be made.
    virtual PresetFolder* createSubfolder(const std::string& name);
    // Rebuilds the children from the directory's sub-folders.
    virtual void scanSubfolders();
    // Creates the directory when it is missing.
    virtual void ensureDirectory();
    virtual std::unique_ptr<PresetFileFolder> makeChild(const std::string& name, const std::filesystem::path& directory);
    // Rebuilds the children from a library's folder tree entry (library folders); the base
    // scans the disk instead.
    virtual void createSubfolders(const AM_Presets::FolderCacheNode& node);

protected:
    std::filesystem::path directory_;
};

namespace AM_Presets {

// "Author", "Description", "Usage", "Name", "Path", "Tag", "Bank" for kinds 1 to 7, else "".
std::string metaDataFieldName(int32_t kind);
// The names of the folder expansion levels, index = level; the last entry is empty.
inline constexpr const char* kExpansionLevelNames[7] = {"none", "top level only", "one down", "two down", "three down", "all levels",
                                                       ""};

}  // namespace AM_Presets
