#pragma once
// The browser's views of the preset library that are not directories: the "Author" and "Bank"
// parents with one folder per value, the favourite marks and "Junk", the tag folders, "[no Tags]"
// and "Duplicate Names", and the two search lists with one folder per search. Each lists and
// counts its presets from the library, restricted to the list's directory folder, and takes
// drops that change the presets' metadata, marks or tags. GUI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presetdb/AM_SearchItem.h"
#include "presets/PresetFolder.h"

namespace AM_Presets {
class SearchList;
}

// "Author" (kind 1) or "Bank" (kind 7): one value folder per value found below the directory
// folder, then the folder of presets without a value.
class PresetMetaDataParentFolder : public PresetFolder {
public:
    PresetMetaDataParentFolder(std::string name, int32_t kind);
    int32_t getKind() const { return kind_; }
    DropFeedback getDropFeedback(AM_DragDrop::Session& session) override;
    bool dropItem(AM_DragDrop::Session& session) override;
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons) override;
    void attach() override;
    void refresh() override { refreshValueFolders(); }
    void onPresetsChanged() override { refreshValueFolders(); }
    void onDirectoryFolderChanged() override;
    void onMetaDataKindChanged(int32_t kind) override;
    bool hasContent() override { return true; }
    bool remove(const std::string& actionLabel, const std::vector<std::string>& texts) override;
    std::optional<std::string> getNewValuePrompt() const override;
    std::vector<std::string> getDroppedPaths() const override { return droppedPaths_; }
    // Rebuilds the value folders, keeping those whose value is still there. Nothing is read
    // while the library's presets and the directory folder are those of the last rebuild.
    void refreshValueFolders();

private:
    // What the value folders were last read from: the library, its content version and the
    // directory folder's library path.
    struct ReadFrom {
        const void* library = nullptr;
        int64_t version = 0;
        std::optional<std::string> scope;
        bool operator==(const ReadFrom&) const = default;
    };
    int32_t kind_;
    std::vector<std::string> droppedPaths_;
    std::optional<ReadFrom> readFrom_;
};

// The presets of one author or bank value (the empty value: the presets without one).
class PresetMetaDataFolder : public PresetFolderWithCountInName {
public:
    PresetMetaDataFolder(std::string value, int32_t kind);
    int32_t getKind() const { return kind_; }
    bool isEmptyValue() const { return value_.empty(); }
    const std::string& getValue() const { return value_; }
    DropFeedback getDropFeedback(AM_DragDrop::Session& session) override;
    bool dropItem(AM_DragDrop::Session& session) override;
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons) override;
    bool canRename() const override { return !isEmptyValue(); }
    bool canDelete() const override { return !isEmptyValue(); }
    std::string getDeleteLabel() const override;
    int32_t countPresets() override;
    std::vector<PresetListItem> getItems() override;
    void attach() override;
    void refresh() override { invalidateCount(); }
    void onFavouritesChanged(int32_t, int32_t) override { invalidateCount(); }
    void onDirectoryFolderChanged() override { invalidateCount(); }
    void onPresetsChanged() override { invalidateCount(); }
    void rename(int32_t, const std::string& name) override;
    bool remove(const std::string& actionLabel, const std::vector<std::string>& texts) override;
    // "Change Author To %1" / "Change Bank To %1"; "Remove Author" / "Remove Bank" for no value.
    const std::string& getChangeLabel() const { return changeLabel_; }

private:
    std::string value_;
    std::string changeLabel_;
    int32_t kind_;
};

// One favourite mark (1 to 98) or the junk mark (0).
class PresetFavouriteFolder : public PresetFolderWithCountInName {
public:
    explicit PresetFavouriteFolder(int32_t mark);
    int32_t getMark() const { return mark_; }
    // 0 "Junk", -1 "None", 1 to 98 "Favourite n", anything else "?".
    static std::string getMarkName(int64_t mark);
    // "JunkIcon", "FavIcon-None", "FavIcon-n"; none for other marks.
    static AM_Graphic* getMarkIcon(int64_t mark, AM_ViewMan* viewMan);

    DropFeedback getDropFeedback(AM_DragDrop::Session& session) override;
    bool dropItem(AM_DragDrop::Session& session) override;
    void getClipboardItems(std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser, int32_t exportKind) override;
    void writeContentTo(AM_Clipboard::Item& item, const std::filesystem::path& target) override;
    int32_t getDragEffects(bool flag) override { return flag ? 5 : 52; }
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool) override { return getMarkIcon(mark_, viewMan); }
    bool canDelete() const override { return true; }
    std::string getDeleteLabel() const override;
    int32_t countPresets() override;
    std::vector<PresetListItem> getItems() override;
    void attach() override;
    void refresh() override { invalidateCount(); }
    void onFavouritesChanged(int32_t, int32_t) override { invalidateCount(); }
    void onDirectoryFolderChanged() override { invalidateCount(); }
    void onPresetsChanged() override { invalidateCount(); }
    bool remove(const std::string& actionLabel, const std::vector<std::string>& texts) override;
    std::optional<int64_t> getTagID() const override { return mark_; }

    // What a dropped favourites file would do (no target mark: a drop on "Favourites").
    static DropFeedback describeFavouritesImport(AM_DragDrop::Session& session, const AM_Clipboard::Item& entry,
                                                 std::optional<int32_t> target);
    // Imports a dropped favourites file, asking what to do with the old marks when asked to;
    // false when nothing was imported.
    static bool importFavouritesFile(AM_Clipboard::Item& entry, std::optional<int32_t> target, ModulePresetList& list, bool ask);
    // The favourites file a dragged entry holds or promises, or none.
    static std::optional<std::filesystem::path> getFavouritesFilePath(AM_Clipboard::Item& entry);

private:
    std::optional<int64_t> markTag() const;
    int32_t mark_;
    mutable std::string deleteLabel_;
};

// "Favourites", the parent of the favourite marks.
class PresetFavouriteParentFolder : public PresetFolder {
public:
    PresetFavouriteParentFolder() : PresetFolder("Favourites") {}
    DropFeedback getDropFeedback(AM_DragDrop::Session& session) override;
    bool dropItem(AM_DragDrop::Session& session) override;
    void getClipboardItems(std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser, int32_t exportKind) override;
    void writeContentTo(AM_Clipboard::Item& item, const std::filesystem::path& target) override;
    int32_t getDragEffects(bool) override { return 5; }
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons) override;
    bool canStartDrag(uint32_t dragFlags) const override { return (dragFlags & 1) != 0; }
};

// The presets with one tag (or, for a group's folder, the group's id).
class PresetTagFolder : public PresetFolderWithCountInName {
public:
    PresetTagFolder(std::string name, int64_t tagID) : PresetFolderWithCountInName(std::move(name)), tagID_(tagID) {}
    DropFeedback getDropFeedback(AM_DragDrop::Session& session) override;
    bool dropItem(AM_DragDrop::Session& session) override;
    std::string getRemoveLabel() const override { return "Remove Tag '" + name_ + "'"; }
    void applyToPresets(const std::vector<const PresetListItem*>& rows) override;
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons) override;
    int32_t countPresets() override;
    std::vector<PresetListItem> getItems() override;
    void attach() override;
    void refresh() override { invalidateCount(); }
    void onFavouritesChanged(int32_t, int32_t) override { invalidateCount(); }
    void onDirectoryFolderChanged() override { invalidateCount(); }
    void onPresetsChanged() override { invalidateCount(); }
    std::optional<int64_t> getTagID() const override { return tagID_; }

private:
    int64_t tagID_;
};

// "[no Tags]": presets without a tag of 20000 or more.
class PresetUntaggedFolder : public PresetFolderWithCountInName {
public:
    PresetUntaggedFolder() : PresetFolderWithCountInName("[no Tags]") {}
    DropFeedback getDropFeedback(AM_DragDrop::Session& session) override;
    bool dropItem(AM_DragDrop::Session& session) override;
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons) override;
    int32_t countPresets() override;
    std::vector<PresetListItem> getItems() override;
    void attach() override;
    void refresh() override { invalidateCount(); }
    void onFavouritesChanged(int32_t, int32_t) override { invalidateCount(); }
    void onDirectoryFolderChanged() override { invalidateCount(); }
    void onPresetsChanged() override { invalidateCount(); }
};

// "Duplicate Names": presets whose name occurs more than once.
class PresetDoubleNameFolder : public PresetFolderWithCountInName {
public:
    PresetDoubleNameFolder() : PresetFolderWithCountInName("Duplicate Names") {}
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons) override;
    int32_t countPresets() override;
    std::vector<PresetListItem> getItems() override;
    void attach() override;
    void refresh() override { invalidateCount(); }
    void onDirectoryFolderChanged() override { invalidateCount(); }
    void onPresetsChanged() override { invalidateCount(); }
    void onMetaDataKindChanged(int32_t kind) override;
};

// "Search History" (kind 1) or "Saved Searches" (kind 0), one folder per search.
class PresetSearchFolder : public PresetFolder {
public:
    PresetSearchFolder(std::shared_ptr<AM_Presets::SearchList> list, int32_t kind);
    const std::shared_ptr<AM_Presets::SearchList>& getList() const { return list_; }
    int32_t getKind() const { return kind_; }
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons) override;
    int32_t countPresets() override;
    bool hasContent() override;
    void attach() override;
    void refresh() override { rebuildItems(); }
    void onSearchesChanged() override { rebuildItems(); }
    std::vector<std::string> getSearchItems() const override;
    bool remove(const std::string& actionLabel, const std::vector<std::string>& texts) override;
    // One folder per search of the list, in the list's order.
    void rebuildItems();

private:
    std::shared_ptr<AM_Presets::SearchList> list_;
    int32_t kind_;
};

// The presets one search finds below the directory folder; named by the search's ID.
class PresetSearchItemFolder : public PresetFolderWithCountInName {
public:
    explicit PresetSearchItemFolder(AM_Presets::SearchItemPtr search);
    const AM_Presets::SearchItemPtr& getSearch() const { return search_; }
    AM_Graphic* getIcon(AM_ViewMan* viewMan, bool showIcons) override;
    bool canRename() const override;
    int32_t countPresets() override;
    std::vector<PresetListItem> getItems() override;
    // The rows as the library's statement reads them: what getItems gives, without the presets
    // held in memory.
    std::vector<PresetListItem> getItemsFromLibraryQuery();
    void attach() override;
    void refresh() override { updateLabel(); }
    void onFavouritesChanged(int32_t, int32_t) override { updateLabel(); }
    void onMetaDataKindChanged(int32_t) override { updateLabel(); }
    void onDirectoryFolderChanged() override { updateLabel(); }
    void onPresetsChanged() override { updateLabel(); }
    void onSearchUpdated() override { updateLabel(); }
    bool hasContent() override { return true; }
    bool isSearchResult() const override { return true; }
    void rename(int32_t, const std::string& name) override;
    std::vector<std::string> getSearchItems() const override;
    bool remove(const std::string& actionLabel, const std::vector<std::string>& texts) override;
    const std::string& getSortName() const override;
    std::string getLabelText() const override;
    // The search's name, or the readable form of its search text.
    void updateLabel();

private:
    PresetSearchFolder* parentSearchFolder() const;
    AM_Presets::SearchItemPtr search_;
    std::string searchLabel_;
    mutable std::string sortName_;
};
