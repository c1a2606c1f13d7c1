/*
 * Connects the preset browser to code that knows it only through interfaces. The folder kinds
 * object creates the concrete folder classes and hands them out as base class pointers, and passes
 * clipboard and export work on to the functions of the AM_Browser namespace. The hooks object lets
 * the info display read and drive a module's preset list. registerControlTypes ties these
 * together: it registers the controls and installs both objects by address, so it has to run
 * before a control is created by name or a folder is requested through the installed kinds.
 */
#include "browser/AM_Browser.h"

#include "browser/AM_BrowserFolderKinds.h"
#include "browser/AM_BrowserPanes.h"
#include "browser/PresetDirectoryFolders.h"
#include "browser/PresetFolderExport.h"
#include "browser/AM_View_PresetBrowser.h"
#include "browser/AM_View_PresetInspector.h"
#include "browser/AM_View_PresetTagger.h"
#include "browser/AM_View_TagFilter.h"
#include "browser/PresetLibraryFolders.h"
#include "controls/AM_Controls.h"
#include "controls/AM_View_InfoDisplay.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "foundation/AM_Log.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;

// ---- folder kinds ----------------------------------------------------------------------------------------

AM_BrowserFolderKinds& AM_BrowserFolderKinds::instance() {
    // Lives until the program ends, so the address installed in registerControlTypes stays valid
    // after that call returns.
    static AM_BrowserFolderKinds kinds;
    return kinds;
}

std::unique_ptr<PresetFileFolder> AM_BrowserFolderKinds::makeDatabaseFolder(const std::string& name, const fs::path& directory) {
    return std::make_unique<PresetDBFolder>(name, directory);
}

std::unique_ptr<PresetFileFolder> AM_BrowserFolderKinds::makeFileSystemFolder(const std::string& name, const fs::path& directory) {
    return std::make_unique<PresetFSFolder>(name, directory);
}

std::unique_ptr<PresetFolder> AM_BrowserFolderKinds::makeSearchFolder(const std::shared_ptr<AM_Presets::SearchList>& searches,
                                                                      int32_t iconKind) {
    return std::make_unique<PresetSearchFolder>(searches, iconKind);
}

// Bank and author parents are the same class; the label and the metadata field passed here are
// what tell them apart.
std::unique_ptr<PresetFolder> AM_BrowserFolderKinds::makeBankParentFolder() {
    return std::make_unique<PresetMetaDataParentFolder>("Bank", AM_Presets::kMetaBank);
}

std::unique_ptr<PresetFolder> AM_BrowserFolderKinds::makeFavouriteParentFolder() { return std::make_unique<PresetFavouriteParentFolder>(); }

// The mark is narrowed to 32 bits and must fit them, whereas a tag's id is passed on with all 64.
std::unique_ptr<PresetFolder> AM_BrowserFolderKinds::makeFavouriteFolder(int64_t mark) {
    return std::make_unique<PresetFavouriteFolder>(static_cast<int32_t>(mark));
}

std::unique_ptr<PresetFolder> AM_BrowserFolderKinds::makeTagFolder(const std::string& name, int64_t tagID) {
    return std::make_unique<PresetTagFolder>(name, tagID);
}

std::unique_ptr<PresetFolder> AM_BrowserFolderKinds::makeUntaggedFolder() { return std::make_unique<PresetUntaggedFolder>(); }

std::unique_ptr<PresetFolder> AM_BrowserFolderKinds::makeAuthorParentFolder() {
    return std::make_unique<PresetMetaDataParentFolder>("Author", AM_Presets::kMetaAuthor);
}

std::unique_ptr<PresetFolder> AM_BrowserFolderKinds::makeDoubleNameFolder() { return std::make_unique<PresetDoubleNameFolder>(); }

// The namespace has to be spelled out here and in the two methods below: the bare name would find
// this member first and the call would recurse without end.
void AM_BrowserFolderKinds::getClipboardItems(PresetFolder& folder, std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser,
                                              int32_t exportKind) {
    AM_Browser::getClipboardItems(folder, items, promiser, exportKind);
}

std::vector<fs::path> AM_BrowserFolderKinds::getPromisedPaths(PresetFolder& folder, AM_Clipboard::Item& item, const fs::path& destination) {
    return AM_Browser::getPromisedPaths(folder, item, destination);
}

void AM_BrowserFolderKinds::writeContentTo(PresetFolder& folder, AM_Clipboard::Item& item, const fs::path& target) {
    AM_Browser::writeContentTo(folder, item, target);
}

// ---- the info display's road to the "Presets" list -------------------------------------------------------

namespace {

// Holds no state: each call names the list it works on. A null list is a valid argument and gives
// an empty result, -1, false or null, or does nothing, so the display needs no check of its own.
class InfoDisplayHooks final : public AM_InfoDisplayPresetHooks {
public:
    // The path string of a row is also its key: loadItemByPath takes it back to find the row
    // again.
    std::vector<Row> getRows(ModulePresetList* list) override {
        std::vector<Row> rows;
        if (list != nullptr)
            for (const PresetListItem& row : list->getRows())
                rows.push_back({row.getDisplayText(), row.getPath().string()});
        return rows;
    }
    int32_t findCurrentItem(ModulePresetList* list) override { return list != nullptr ? list->findCurrentItem().second : -1; }
    // The row is looked up afresh at each call, so a path that is no longer in the list gives
    // false and nothing is loaded.
    bool loadItemByPath(ModulePresetList* list, const std::string& path) override {
        const PresetListItem* row = list != nullptr ? list->findItemByPath(fs::path(path)) : nullptr;
        return row != nullptr && list->loadItem(*row);
    }
    bool loadPresetFile(ModulePresetList* list, const fs::path& path) override { return list != nullptr && list->loadPresetFile(path); }
    bool checkDroppedFiles(ModulePresetList* list, const AM_Clipboard::Item& item) override {
        return list != nullptr && PresetDirectoryFolder::checkDroppedFiles(*list, item);
    }
    PresetFolder* getSelectedFolder(ModulePresetList* list) override { return list != nullptr ? list->getSelectedFolder() : nullptr; }
    PresetFolder* getDirectoryFolder(ModulePresetList* list) override { return list != nullptr ? list->getDirectoryFolder() : nullptr; }
    // A null folder is passed on to the list here, unlike in listFolder, which ignores the call
    // when either pointer is null.
    void setDirectoryFolder(ModulePresetList* list, PresetFolder* folder) override {
        if (list != nullptr)
            list->setDirectoryFolder(folder);
    }
    void sendDirectoryFolderToAudioMan(ModulePresetList* list) override {
        if (list != nullptr)
            list->sendDirectoryFolderToAudioMan();
    }
    void listFolder(ModulePresetList* list, PresetFolder* folder, int32_t flag) override {
        if (list != nullptr && folder != nullptr)
            list->listFolder(folder, flag != 0);
    }
    void clearPendingPaths(ModulePresetList*) override {}
    // Tells whether a folder pointer kept from earlier still belongs to the list's tree. The
    // pointer is only compared by address and never followed, so the question may be asked about a
    // folder that has been deleted. The root is compared by itself, so the answer does not depend
    // on whether findFolder visits it.
    bool folderExists(ModulePresetList* list, PresetFolder* folder) override {
        PresetRootFolder* root = list != nullptr ? list->getRootFolder() : nullptr;
        if (root == nullptr || folder == nullptr)
            return false;
        return folder == root || root->findFolder([folder](PresetFolder& f) { return &f == folder; }) != nullptr;
    }
    // The cast of a null pointer is null, so no folder counts as not being a file folder.
    bool isFileFolder(PresetFolder* folder) override { return dynamic_cast<PresetFileFolder*>(folder) != nullptr; }
    std::string getFolderPath(PresetFolder* folder) override { return folder != nullptr ? folder->getPath() : std::string(); }
    // Copy is set as the effect before the folder handles the drop, so it stands unless dropItem
    // changes it. A standard exception from the folder is logged with its path and becomes false,
    // which keeps a failed file operation from unwinding into the drag and drop code; exceptions
    // of other types pass through.
    bool dropIntoFolder(PresetFolder* folder, AM_DragDrop::Session& session) override {
        if (folder == nullptr)
            return false;
        session.setEffect(AM_DragDrop::kEffectCopy);
        try {
            return folder->dropItem(session);
        } catch (const std::exception& e) {
            AM_STD::logFormat("ERROR: drop into '{}' failed - {}", folder->getPath(), e.what());
            return false;
        }
    }
};

}  // namespace

namespace AM_Browser {

void registerControlTypes(AM_View_ControlsRegistrar& registrar) {
    // The tag panes.
    registrar.registerType(AM_ControlTypeRecord::make("PresetInspector", 200, 300, 0x0, AM_makeControl<AM_View_PresetInspector>));
    registrar.registerType(AM_ControlTypeRecord::make("PresetBrowser", 600, 400, 0x0, AM_makeControl<AM_View_PresetBrowser>));
    registrar.registerType(AM_ControlTypeRecord::make("PresetTagger", 200, 160, 0x0, AM_makeControl<AM_View_PresetTagger>));
    registrar.registerType(AM_ControlTypeRecord::make("TagFilter", 200, 300, 0x0, AM_makeControl<AM_View_TagFilter>));
    AM_PresetFolderKinds::install(&AM_BrowserFolderKinds::instance());
    AM_BrowserPanes::registerPaneTypes(registrar);
    // Static because only the address is stored: a plain local would leave the controls with a
    // dangling pointer once this function returns. A repeated call stores the same address again.
    static InfoDisplayHooks hooks;
    AM_ControlHooks::get().presetBrowsing = &hooks;
}

}  // namespace AM_Browser
