/*
 * Gives each folder kind a plain default and sends a folder's export calls to the factory in
 * force. Making a folder and exporting from it both go through get(), so a replacement installed
 * later also serves folders that already exist, while those folders keep the type they were made
 * with. The library folder builds its sub-folders recursively from cache nodes and lists its
 * presets with a bound query on its own tree path, or from its directory while the library cannot
 * answer.
 */
#include "presets/AM_PresetFolderKinds.h"

#include "presetdb/AM_FolderCache.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_SearchList.h"
#include "foundation/AM_Log.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;

namespace {
// Not owned and not locked: the installer keeps the object alive for as long as it is installed,
// and null selects the plain kinds.
AM_PresetFolderKinds* installedKinds = nullptr;
}

AM_PresetFolderKinds& AM_PresetFolderKinds::get() {
    static AM_PresetFolderKinds plain;
    return installedKinds != nullptr ? *installedKinds : plain;
}

void AM_PresetFolderKinds::install(AM_PresetFolderKinds* kinds) { installedKinds = kinds; }

std::unique_ptr<PresetFileFolder> AM_PresetFolderKinds::makeDatabaseFolder(const std::string& name, const fs::path& directory) {
    return std::make_unique<PresetPlainDatabaseFolder>(name, directory);
}

std::unique_ptr<PresetFileFolder> AM_PresetFolderKinds::makeFileSystemFolder(const std::string& name, const fs::path& directory) {
    return std::make_unique<PresetFileFolder>(name, directory);
}

// A null search list is accepted and gives a folder with an empty name. The plain kind has no use
// for the icon kind, so that parameter stays unnamed.
std::unique_ptr<PresetFolder> AM_PresetFolderKinds::makeSearchFolder(const std::shared_ptr<AM_Presets::SearchList>& searches, int32_t) {
    return std::make_unique<PresetPlainKindFolder>(searches != nullptr ? searches->getDisplayName() : std::string());
}

std::unique_ptr<PresetFolder> AM_PresetFolderKinds::makeBankParentFolder() { return std::make_unique<PresetPlainKindFolder>("Bank"); }

std::unique_ptr<PresetFolder> AM_PresetFolderKinds::makeFavouriteParentFolder() {
    return std::make_unique<PresetPlainKindFolder>("Favourites");
}

// The mark is stored in the slot that a tag folder uses for its tag id, so getTagID() on a
// favourite folder answers the mark.
std::unique_ptr<PresetFolder> AM_PresetFolderKinds::makeFavouriteFolder(int64_t mark) {
    return std::make_unique<PresetPlainKindFolder>(AM_Presets::favouriteMarkName(mark), mark);
}

std::unique_ptr<PresetFolder> AM_PresetFolderKinds::makeTagFolder(const std::string& name, int64_t tagID) {
    return std::make_unique<PresetPlainKindFolder>(name, tagID);
}

std::unique_ptr<PresetFolder> AM_PresetFolderKinds::makeUntaggedFolder() { return std::make_unique<PresetPlainKindFolder>("[no Tags]"); }

std::unique_ptr<PresetFolder> AM_PresetFolderKinds::makeAuthorParentFolder() { return std::make_unique<PresetPlainKindFolder>("Author"); }

std::unique_ptr<PresetFolder> AM_PresetFolderKinds::makeDoubleNameFolder() {
    return std::make_unique<PresetPlainKindFolder>("Duplicate Names");
}

void AM_PresetFolderKinds::getClipboardItems(PresetFolder&, std::vector<AM_Clipboard::Item>&, AM_Clipboard::Promiser*, int32_t) {}

std::vector<fs::path> AM_PresetFolderKinds::getPromisedPaths(PresetFolder&, AM_Clipboard::Item&, const fs::path&) { return {}; }

void AM_PresetFolderKinds::writeContentTo(PresetFolder&, AM_Clipboard::Item&, const fs::path&) {}

DropFeedback PresetFolder::getDropFeedback(AM_DragDrop::Session&) { return {}; }

bool PresetFolder::dropItem(AM_DragDrop::Session&) { return false; }

void PresetFolder::getClipboardItems(std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser, int32_t exportKind) {
    AM_PresetFolderKinds::get().getClipboardItems(*this, items, promiser, exportKind);
}

std::vector<fs::path> PresetFolder::getPromisedPaths(AM_Clipboard::Item& item, const fs::path& destination) {
    return AM_PresetFolderKinds::get().getPromisedPaths(*this, item, destination);
}

void PresetFolder::writeContentTo(AM_Clipboard::Item& item, const fs::path& target) {
    AM_PresetFolderKinds::get().writeContentTo(*this, item, target);
}

void PresetPlainDatabaseFolder::createSubfolders(const AM_Presets::FolderCacheNode& node) {
    clearChildren();
    for (const AM_Presets::FolderCacheNode& child : node.children) {
        // The cast relies on makeChild() producing a PresetFileFolder and on adopt() handing that
        // same folder back. Because makeChild() is virtual, a derived library folder gets its own
        // kind at every depth of the recursion.
        auto* folder = static_cast<PresetFileFolder*>(adopt(this, makeChild(AM_Presets::lastDatabaseFolder(child.dbPath), child.fsPath)));
        folder->createSubfolders(child);
    }
}

std::unique_ptr<PresetFileFolder> PresetPlainDatabaseFolder::makeChild(const std::string& name, const fs::path& directory) {
    return std::make_unique<PresetPlainDatabaseFolder>(name, directory);
}

std::vector<PresetListItem> PresetPlainDatabaseFolder::getItems() {
    ModulePresetList* list = getPresetList();
    if (list == nullptr || list->getDatabase() == nullptr || !list->isDatabaseUsable())
        return PresetFileFolder::getItems();
    // The database path is the browser path without the root's "\".
    const std::string dbPath = treePath_.size() > 1 && treePath_.front() == '\\' ? treePath_.substr(1) : treePath_;
    // A tree path "\Local\Bass" is looked up as "Local\Bass", while a lone "\" stays as it is. The
    // path value travels in the condition's parameters and is bound separately from the SQL text.
    const AM_Presets::SqlCondition condition = AM_Presets::Database::Impl::makeSubtreeCondition("p.path", fs::path(dbPath));
    try {
        // The tag limit stands in the join, not in WHERE, so a preset whose tags are all 10000 or
        // above still comes back, with a null tagID. A preset with three lower tags comes back as
        // three rows, which makeItems() receives together.
        AM_Presets::PresetRows records = list->getDatabase()->impl()->queryPresetsBound(
            "SELECT p.presetID, p.name, p.path, p.format, m.tagID FROM main.presets p LEFT JOIN main.tagMap m ON m.presetID = p.presetID "
            "AND m.tagID < 10000 WHERE " + condition.sql + ";",
            condition.parameters);
        return PresetListItem::makeItems(this, PresetListItem::naturalLess, std::move(records));
    } catch (const std::exception& e) {
        // A failed query gives an empty list. The directory listing is used only when the library
        // was unusable before the query.
        AM_STD::log("sqlite error:%s\n", e.what());
        return {};
    }
}
