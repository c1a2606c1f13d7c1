/*
 * Declares a factory that builds the folder objects of a preset list's tree and exports their
 * content to the clipboard; the make functions return unique_ptr, so the caller owns the new
 * folder, and instance() gives the object to install.
 */
#pragma once
// The browser's folder kinds, as the preset manager asks for them when it builds a list's tree,
// and the exports every folder shares. GUI thread only.
#include "presets/AM_PresetFolderKinds.h"

class AM_BrowserFolderKinds final : public AM_PresetFolderKinds {
public:
    // The two directory kinds come back as PresetFileFolder, the type that movePaths and copyPaths
    // take as target and that renameFolder and recycleFolder work on; the kinds below come back as
    // plain PresetFolder.
    std::unique_ptr<PresetFileFolder> makeDatabaseFolder(const std::string& name, const std::filesystem::path& directory) override;
    std::unique_ptr<PresetFileFolder> makeFileSystemFolder(const std::string& name, const std::filesystem::path& directory) override;
    // The search list is shared, so a folder that keeps the pointer keeps the list alive.
    std::unique_ptr<PresetFolder> makeSearchFolder(const std::shared_ptr<AM_Presets::SearchList>& searches, int32_t iconKind) override;
    std::unique_ptr<PresetFolder> makeBankParentFolder() override;
    std::unique_ptr<PresetFolder> makeFavouriteParentFolder() override;
    std::unique_ptr<PresetFolder> makeFavouriteFolder(int64_t mark) override;
    std::unique_ptr<PresetFolder> makeTagFolder(const std::string& name, int64_t tagID) override;
    std::unique_ptr<PresetFolder> makeUntaggedFolder() override;
    std::unique_ptr<PresetFolder> makeAuthorParentFolder() override;
    std::unique_ptr<PresetFolder> makeDoubleNameFolder() override;

    void getClipboardItems(PresetFolder& folder, std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser,
                           int32_t exportKind) override;
    std::vector<std::filesystem::path> getPromisedPaths(PresetFolder& folder, AM_Clipboard::Item& item,
                                                        const std::filesystem::path& destination) override;
    void writeContentTo(PresetFolder& folder, AM_Clipboard::Item& item, const std::filesystem::path& target) override;

    // The kinds the browser installs.
    static AM_BrowserFolderKinds& instance();
};
