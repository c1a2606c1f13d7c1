#pragma once
// The kinds of browser folders that the preset manager puts into a list's tree: library roots,
// plain directories, searches, banks, favourites, tags, untagged presets, authors and duplicate
// names. The preset browser installs its own kinds; until then every kind is made as a plain
// directory or virtual folder with the right name, so that the tree has its shape and its
// directories list their files. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "presets/PresetFolder.h"

namespace AM_Presets {
class Database;
class SearchList;
}  // namespace AM_Presets

class AM_PresetFolderKinds {
public:
    virtual ~AM_PresetFolderKinds() = default;

    // A root of the library ("Local", "User"), listed from the library.
    virtual std::unique_ptr<PresetFileFolder> makeDatabaseFolder(const std::string& name, const std::filesystem::path& directory);
    // A directory listed from the disk (the single folder of module and tuning lists).
    virtual std::unique_ptr<PresetFileFolder> makeFileSystemFolder(const std::string& name, const std::filesystem::path& directory);
    // The folder of a search list (history: icon kind 1, saved searches: 0), named after it.
    virtual std::unique_ptr<PresetFolder> makeSearchFolder(const std::shared_ptr<AM_Presets::SearchList>& searches, int32_t iconKind);
    virtual std::unique_ptr<PresetFolder> makeBankParentFolder();         // "Bank"
    virtual std::unique_ptr<PresetFolder> makeFavouriteParentFolder();    // "Favourites"
    virtual std::unique_ptr<PresetFolder> makeFavouriteFolder(int64_t mark);  // named after the mark
    // The folder of one vocabulary tag, shown under the given name.
    virtual std::unique_ptr<PresetFolder> makeTagFolder(const std::string& name, int64_t tagID);
    virtual std::unique_ptr<PresetFolder> makeUntaggedFolder();           // "[no Tags]"
    virtual std::unique_ptr<PresetFolder> makeAuthorParentFolder();       // "Author"
    virtual std::unique_ptr<PresetFolder> makeDoubleNameFolder();         // "Duplicate Names"

    // The exports every folder kind shares (PresetFolder's getClipboardItems, getPromisedPaths
    // and writeContentTo); the plain kinds export nothing.
    virtual void getClipboardItems(PresetFolder& folder, std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser,
                                   int32_t exportKind);
    virtual std::vector<std::filesystem::path> getPromisedPaths(PresetFolder& folder, AM_Clipboard::Item& item,
                                                                const std::filesystem::path& destination);
    virtual void writeContentTo(PresetFolder& folder, AM_Clipboard::Item& item, const std::filesystem::path& target);

    // The installed kinds (the plain ones until one is installed).
    static AM_PresetFolderKinds& get();
    // Installs kinds that the caller keeps alive; null restores the plain ones.
    static void install(AM_PresetFolderKinds* kinds);
};

// A plain folder that keeps what its kind is made for: a mark, a tag id or a search list.
class PresetPlainKindFolder : public PresetVirtualFolder {
public:
    PresetPlainKindFolder(std::string name, std::optional<int64_t> tagID = std::nullopt) : PresetVirtualFolder(std::move(name)), tagID_(tagID) {}
    std::optional<int64_t> getTagID() const override { return tagID_; }

private:
    std::optional<int64_t> tagID_;
};

// A plain library folder: the presets the library files at or below it (its directory's files
// while the library is not usable), and sub-folders from the library's folder tree.
class PresetPlainDatabaseFolder : public PresetFileFolder {
public:
    using PresetFileFolder::PresetFileFolder;
    bool isFileSystemFolder() const override { return false; }
    std::vector<PresetListItem> getItems() override;
    void createSubfolders(const AM_Presets::FolderCacheNode& node) override;
    std::unique_ptr<PresetFileFolder> makeChild(const std::string& name, const std::filesystem::path& directory) override;
};
