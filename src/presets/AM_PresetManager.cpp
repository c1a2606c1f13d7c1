/*
 * Builds the preset lists of the program and owns the libraries behind them. A list for "Presets"
 * gets library folders, a database that is shared by path, and virtual folders for searches,
 * favourites, tags and authors; any other list gets a single directory read from the disk. For a
 * library the order matters: folders are attached and registered as roots, the database is opened,
 * the list is connected to it, the tree is filled, and only then is the list told the library's
 * state. The table of type names is shared by all callers under a mutex, while the set of open
 * libraries has no lock of its own.
 */
#include "presets/AM_PresetManager.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <system_error>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Native.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "presets/AM_PresetFolderKinds.h"
#include "presets/AM_PresetRewrite.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;
using AM_Presets::Database;

namespace {

// The mutex and the table are function-local statics, so each exists from its first use, whatever
// the order in which other static objects are built. Hold this mutex for as long as a reference
// from typeTable() is in use.
std::mutex& typeTableMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::string>& typeTable() {
    static std::map<std::string, std::string> table;
    return table;
}

// Removes what follows a slash, then digits and white space from the end in any mixture: "Filter
// 12/Left" becomes "Filter 12" and then "Filter". A name made of digits alone ends up empty. The
// casts are needed because the character tests are undefined for negative char values.
std::string trimTypeName(const std::string& name) {
    std::string text = AM_PresetManager::cutAtSlash(name);
    while (!text.empty() && (std::isdigit(static_cast<unsigned char>(text.back())) || std::isspace(static_cast<unsigned char>(text.back()))))
        text.pop_back();
    return text;
}

// Moves the older library file to the new name in one step: a rename, or across volumes a copy
// beside the target that is then renamed, so that a process killed meanwhile leaves one usable
// file under one of the two names.
void moveLibraryFile(const fs::path& from, const fs::path& to) {
    // The error_code form reports a failure without throwing, so that a move across volumes can be
    // told apart from every other failure.
    std::error_code error;
    fs::rename(from, to, error);
    if (!error)
        return;
    // Only a move across volumes goes on to the copy. Any other failure is thrown to the caller
    // with the older file still under its old name.
    if (error != std::errc::cross_device_link)
        throw fs::filesystem_error("rename", from, to, error);
    // The suffix is added to the whole target path, so the copy lies in the target's folder and
    // the rename that follows stays on one volume. Overwriting lets a partial copy left by an
    // earlier attempt be replaced.
    const fs::path part(to.native() + ".part");
    fs::copy_file(from, part, fs::copy_options::overwrite_existing);
    fs::rename(part, to);
    // The older file goes last, when the new name already holds a whole copy. A failed removal is
    // ignored: setUpLibrary() looks for the older file only while the new name is missing, so a
    // leftover is not picked up again.
    fs::remove(from, error);
}


// Takes off one separator at most, and leaves a text of a single character alone so that the root
// "/" does not become empty.
std::string withoutTrailingSeparator(std::string text) {
    if (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

}  // namespace

// ---- names and the type table -------------------------------------------------------------------

std::string AM_PresetManager::cutAtSlash(const std::string& text) {
    // The first slash counts: "Osc/A/B" gives "Osc", and a text that begins with a slash gives an
    // empty string.
    const size_t slash = text.find('/');
    return slash == std::string::npos ? text : text.substr(0, slash);
}

std::string AM_PresetManager::modulePresetTypeName(const std::string& longName) {
    std::string text = trimTypeName(longName);
    // Tested after trimming, so "Amp Envelope 1" and "Mod Envelope 2" both end as "Envelope". The
    // two modules thus share one type and one preset directory.
    if (text == "Amp Envelope" || text == "Mod Envelope")
        text = "Envelope";
    return text;
}

std::string AM_PresetManager::modulePresetTypeShortName(const std::string& shortName) {
    std::string text = trimTypeName(shortName);
    if (text == "AmpEnv" || text == "ModEnv")
        text = "Env";
    return text;
}

// Answers a copy made under the lock, so the caller can walk it while other threads add types.
std::map<std::string, std::string> AM_PresetManager::modulePresetTypes() {
    std::lock_guard<std::mutex> guard(typeTableMutex());
    return typeTable();
}

std::optional<std::string> AM_PresetManager::findModulePresetType(const std::string& typeName) {
    std::lock_guard<std::mutex> guard(typeTableMutex());
    const auto found = typeTable().find(typeName);
    if (found == typeTable().end())
        return std::nullopt;
    return found->second;
}

void AM_PresetManager::sqliteLogCallback(void*, int resultCode, const char* message) {
    // These two result codes are dropped without a log line; everything else is logged, with an
    // empty text in place of a null message, since "%s" must not be given null.
    if (resultCode == 283 || resultCode == 284)
        return;
    AM_STD::log("sqlite log: (%d) %s\n", resultCode, message != nullptr ? message : "");
}

AM_PresetManagerImpl& AM_PresetManager::instance() {
    static AM_PresetManagerImpl manager;
    return manager;
}

// ---- the manager -----------------------------------------------------------------------------------------

AM_PresetManagerImpl::AM_PresetManagerImpl() {
    // SQLite accepts this setting only before it is initialised and answers an error code
    // afterwards, so the manager has to be constructed before the process opens its first
    // connection. A refusal is logged and costs only the SQLite messages.
    const int result = sqlite3_config(SQLITE_CONFIG_LOG, &AM_PresetManager::sqliteLogCallback, nullptr);
    if (result != 0)
        AM_STD::log("sqlite log install error: %d.\n", result);
    else
        AM_STD::log("sqlite log installed.\n");
}

AM_PresetManagerImpl::~AM_PresetManagerImpl() { closeLibraries(); }

void AM_PresetManagerImpl::closeLibraries() {
    for (const std::shared_ptr<Database>& library : libraries_) {
        // The delegates are copied first, so one that unregisters itself during databaseClosing()
        // does not disturb the loop. All of them are told before the libraries are released, so
        // the pointer they receive is still valid. A second call finds no libraries and does
        // nothing.
        const std::vector<AM_Presets::DatabaseUpdatesDelegate*> delegates = library->impl()->delegates();
        for (AM_Presets::DatabaseUpdatesDelegate* delegate : delegates)
            delegate->databaseClosing(library.get());
    }
    libraries_.clear();
}

// For kind 2, a type without a slash, or with one as its first character, goes to the module
// directory: "Envelope" and "/x" give kDirModules, "a/b" gives kDirPresets. Kind 4 gives the
// tuning directory, and every other kind the preset directory.
int32_t AM_PresetManagerImpl::presetFolderKind(int32_t kind, const std::string& typeName) {
    if (kind == 2) {
        const size_t slash = typeName.find('/');
        return slash == std::string::npos || slash == 0 ? kDirModules : kDirPresets;
    }
    return kind == 4 ? kDirTunefiles : kDirPresets;
}

ModulePresetList* AM_PresetManagerImpl::createModulePresetList(AM_ViewMan* owner, const std::string& moduleLongName,
                                                              const std::string& moduleShortName, int32_t kind, int32_t maximumNameLength) {
    const std::string typeName = modulePresetTypeName(moduleLongName);
    const std::string typeShortName = modulePresetTypeShortName(moduleShortName);
    {
        std::lock_guard<std::mutex> guard(typeTableMutex());
        // emplace() keeps an entry that already exists, so the first short name registered for a
        // type stays. "Amp Envelope" with "AmpEnv" and "Mod Envelope" with "ModEnv" meet in the
        // one entry "Envelope" to "Env".
        typeTable().emplace(typeName, typeShortName);
    }
    ProcessDescription description;
    AM_View_Interface* view = owner != nullptr ? owner->getViewInterface() : nullptr;
    // The view's description comes first, then the one the owner holds. With neither, the
    // description keeps its default values and the list is still made.
    if (view == nullptr || !view->getProcessDescription(&description)) {
        if (const ProcessDescription* known = owner != nullptr ? owner->getProcessDescription() : nullptr)
            description = *known;
    }
    // The manager keeps no pointer to the list; it is handed to the caller as a plain pointer.
    auto* list = new ModulePresetList(owner, description.folderName, moduleLongName, moduleShortName, kind);
    // The long name alone decides whether a list gets a library. Without a scripts folder a
    // "Presets" list gets neither library nor directories, just the empty root made further down.
    if (moduleLongName == "Presets") {
        const std::optional<fs::path> scripts = owner != nullptr ? owner->getFolderPath(AM_ViewMan::kScriptsFolder) : std::nullopt;
        if (scripts) {
            std::error_code error;
            fs::create_directories(*scripts, error);
            setUpLibrary(*list, kind, typeName, description, *scripts);
        }
    } else {
        setUpFileFolders(*list, kind, typeName, description);
    }
    // Both set-up methods create the root themselves, so this serves the list that went through
    // neither of them.
    if (list->getRootFolder() == nullptr)
        list->createRootFolder();
    // A metadata rewrite that a dying process left unfinished is put right before anything reads
    // the presets.
    for (PresetFileFolder* folder : list->getTopFileFolders())
        AM_Presets::restoreInterruptedRewrites(folder->getDirectory());
    list->setMaximumNameLength(maximumNameLength);
    return list;
}

std::shared_ptr<Database> AM_PresetManagerImpl::openDatabase(const fs::path& libraryPath) {
    // Lists that ask for the same path share one Database. The paths are compared as written, so
    // two spellings of one file count as two libraries.
    for (const std::shared_ptr<Database>& library : libraries_)
        if (library->impl()->libraryPath() == libraryPath)
            return library;
    std::shared_ptr<Database> library;
    try {
        library = std::make_shared<Database>(libraryPath);
    } catch (const std::exception& e) {
        const std::string path = libraryPath.string();
        AM_STD::logFormat("ERROR: Preset Database not accessable at {}, {}. Changes to presets might not be saved.", path,
                          std::string(e.what()));
        AM_Native::runDialog("Preset Database not accessable",
                             "Please fix permission, then restart. path: " + path + ", error: " + e.what() + ".", 1, 0);
        library = std::make_shared<Database>(":memory:");
    }
    libraries_.push_back(library);
    return library;
}

std::unique_ptr<PresetFileFolder> AM_PresetManagerImpl::scanPresetFolders(int32_t folderKind, int32_t scope, const std::string& name,
                                                                          const ProcessDescription& d, const std::string& typeName) {
    const SPath folder = folderKind == kDirModules
                             ? SFindModuleDirectory(scope, d.makerName, d.productName, d.folderName, typeName)
                             : SFindDirectory(folderKind, scope, d.makerName, d.productName, d.folderName, kCreateIfMissing);
    if (!folder) {
        AM_STD::log("AM_View_Interface::scanPresetFolders createDomainFolder failed");
        return nullptr;
    }
    // The separator is removed because std::filesystem treats "a/b/" and "a/b" as different paths,
    // and the first has an empty file name.
    std::unique_ptr<PresetFileFolder> result =
        AM_PresetFolderKinds::get().makeDatabaseFolder(name, fs::path(withoutTrailingSeparator(folder->string())));
    result->setDraggable(false);
    return result;
}

void AM_PresetManagerImpl::setUpLibrary(ModulePresetList& list, int32_t kind, const std::string& typeName,
                                        const ProcessDescription& description, const fs::path& scriptFolder) {
    const int32_t folderKind = presetFolderKind(kind, typeName);
    PresetRootFolder* root = list.createRootFolder();
    std::unique_ptr<PresetFileFolder> local = scanPresetFolders(folderKind, kDomainShared, "Local", description, typeName);
    std::unique_ptr<PresetFileFolder> user = scanPresetFolders(folderKind, kDomainUser, "User", description, typeName);

    const SPath libraryFolder =
        SFindDirectory(kDirPresetDatabase, kDomainUser, description.makerName, description.productName, description.folderName, kCreateIfMissing);
    if (!libraryFolder) {
        AM_STD::log("Failed to initialize the database");
        return;
    }
    const std::string product = description.folderName;
    const fs::path nksMapping = scriptFolder / (product + ".nksmap");
    const fs::path libraryPath = *libraryFolder / (product + "_" + typeName + ".presetsdb");
    std::error_code error;
    // The older file is considered only while the new name is free, so a library already in use is
    // never replaced. For a product "Synth" and the type "Presets", "Synth_Presets.db" becomes
    // "Synth_Presets.presetsdb". If the move fails, the error is logged and the library is opened
    // under the new name all the same.
    if (!fs::exists(libraryPath, error)) {
        try {
            const fs::path older = *libraryFolder / (product + "_" + typeName + ".db");
            if (fs::exists(older))
                moveLibraryFile(older, libraryPath);
        } catch (const std::exception& e) {
            AM_STD::logFormat("ERROR:{}", std::string(e.what()));
        }
    }
    const fs::path tagList = scriptFolder / (product + "_" + typeName + ".tags");
    std::shared_ptr<Database> library = openDatabase(libraryPath);

    const auto started = std::chrono::steady_clock::now();
    bool anyRoot = false;
    // Pointers are used because an initializer list would have to copy the unique_ptrs. Local
    // comes before User, which sets their order under the root, and a directory that was not found
    // is skipped. After the move the folder is reached only through the pointer from adopt(). Each
    // root is registered under the folder's name, which is also the first part of the database
    // paths below it.
    for (std::unique_ptr<PresetFileFolder>* folder : {&local, &user}) {
        if (*folder == nullptr)
            continue;
        anyRoot = true;
        PresetFileFolder* attached = static_cast<PresetFileFolder*>(PresetFolder::adopt(root, std::move(*folder)));
        library->addRoot(fs::path(attached->getName()), attached->getDirectory());
    }
    AM_STD::log("added folders for '%s' in %.3f sec.\n", typeName.c_str(),
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (!anyRoot)
        return;

    AM_PresetBrowserPrefs& prefs = list.preferences();
    try {
        library->impl()->open(tagList, nksMapping, prefs.isOn(AM_PresetBrowserPrefs::kProfilePresetScan),
                              prefs.isOn(AM_PresetBrowserPrefs::kScanOnStartup), prefs.isOn(AM_PresetBrowserPrefs::kSlowPresetScan));
    } catch (const std::exception& e) {
        // The list goes on with its folders and without a library; nothing on disk is touched.
        const std::string path = libraryPath.string();
        AM_STD::logFormat("ERROR: Preset Database not accessable at {}, {}. Changes to presets might not be saved.", path,
                          std::string(e.what()));
        AM_Native::runDialog("Preset Database not accessable",
                             "Please fix permission, then restart. path: " + path + ", error: " + e.what() + ".", 1, 0);
        // Taking the library out of the set makes the next request for this path construct and
        // open a new one instead of sharing the one that failed.
        std::erase(libraries_, library);
        list.updateFolderTree();
        if (PresetFolder* first = root->getFirstChild())
            list.listFolder(first, false);
        list.applyFolderExpansion();
        return;
    }
    // This comes before any folder is listed, because a library folder asks its list for the
    // database and falls back to reading its directory when there is none.
    list.attachDatabase(library);
    Database::Impl* impl = library->impl();
    if (impl->publishedTreeValid() || impl->scanTreeComplete())
        list.updateFolderTree();
    buildBrowserTree(list, library);

    // Local is the folder shown at the start, and User takes its place only when there is no
    // Local.
    PresetFolder* shown = root->findFolderByName("Local", true);
    if (shown == nullptr)
        shown = root->findFolderByName("User", true);
    // A ready library lists the folder in the refresh that its state starts below; any other
    // state lists it now (from the disk while the library is not usable).
    if (shown != nullptr && impl->state() == AM_Presets::kStateReady)
        list.selectFolderPath(shown->getPath());
    else if (shown != nullptr)
        list.listFolder(shown, false);
    list.applyFolderExpansion();
    // The list learns the library's state last, when its tree is complete: a library that is
    // ready refreshes the list at once, one that scans tells it so.
    list.databaseStateChanged(library.get(), impl->state(), false);
}

// Adds the virtual folders below the root, after Local and User, in the order in which they are to
// stand. The favourite folder for mark 0 sits directly under the root, while the marks from 1 up
// are grouped below the favourites parent.
void AM_PresetManagerImpl::buildBrowserTree(ModulePresetList& list, const std::shared_ptr<Database>& database) {
    PresetRootFolder* root = list.getRootFolder();
    AM_PresetFolderKinds& kinds = AM_PresetFolderKinds::get();
    Database::Impl* impl = database->impl();
    auto add = [root](std::unique_ptr<PresetFolder> folder, bool draggable) {
        // A maker may answer null to leave its folder out, and it is then skipped. The cast gives
        // both returns the same type, which the lambda's deduced return type requires.
        if (folder == nullptr)
            return static_cast<PresetFolder*>(nullptr);
        folder->setExpanded(false);
        folder->setDraggable(draggable);
        return PresetFolder::adopt(root, std::move(folder));
    };
    add(kinds.makeSearchFolder(impl->searchHistory(), 1), true);
    add(kinds.makeSearchFolder(impl->savedSearches(), 0), true);
    if (impl->publishedTreeValid() || impl->scanTreeComplete())
        list.searchesChanged(database.get());
    add(kinds.makeBankParentFolder(), false);
    add(makeFavouritesFolder(*database), false);
    add(kinds.makeFavouriteFolder(0), true);
    // The first group holds the favourite marks, as makeFavouritesFolder() reads it, so the tags
    // folder appears only when there is at least one group beyond it.
    if (impl->tagDescription().groups().size() > 1) {
        auto tags = std::make_unique<PresetVirtualFolder>("Tags", "BrowserIcon-TagsFolder");
        auto child = [&tags](std::unique_ptr<PresetFolder> folder, bool draggable) {
            if (folder == nullptr)
                return;
            folder->setExpanded(false);
            folder->setDraggable(draggable);
            PresetFolder::adopt(tags.get(), std::move(folder));
        };
        // Categories yields a folder even when its group is missing, whereas Features and
        // Character yield null and are left out. The lambda refers to the variable tags, so every
        // child has to be added before that folder is moved into the tree.
        child(makeCategoriesFolder(*database, "Categories"), false);
        child(makeTagGroupFolder(*database, "Features"), false);
        child(makeTagGroupFolder(*database, "Character"), true);
        child(kinds.makeUntaggedFolder(), false);
        add(std::move(tags), false);
    }
    add(kinds.makeAuthorParentFolder(), false);
    if (list.preferences().isOn(AM_PresetBrowserPrefs::kDuplicateNamesFolder))
        add(kinds.makeDoubleNameFolder(), false);
}

std::unique_ptr<PresetFolder> AM_PresetManagerImpl::makeFavouritesFolder(const Database& database) {
    AM_PresetFolderKinds& kinds = AM_PresetFolderKinds::get();
    std::unique_ptr<PresetFolder> parent = kinds.makeFavouriteParentFolder();
    parent->setDraggable(false);
    const auto& groups = database.impl()->tagDescription().groups();
    // The size of the first group sets how many marks exist, and index 0 is left to the folder
    // that buildBrowserTree() adds itself. Four tags give the marks 1, 2 and 3; an empty group or
    // no group gives a parent without children.
    const size_t n = groups.empty() ? 0 : groups.front().tags.size();
    for (size_t i = 1; i < n; ++i)
        PresetFolder::adopt(parent.get(), kinds.makeFavouriteFolder(static_cast<int64_t>(i)));
    return parent;
}

// Null means that the description has no such group, which callers take as a folder to leave out.
// The lookup uses the group's name, while the folder shows its display name where there is one.
std::unique_ptr<PresetFolder> AM_PresetManagerImpl::makeTagGroupFolder(const Database& database, const std::string& groupName) {
    const AM_Tags::TagGroup* group = database.impl()->tagDescription().findGroupByName(groupName);
    if (group == nullptr)
        return nullptr;
    auto folder = std::make_unique<PresetVirtualFolder>(group->displayName.empty() ? group->name : group->displayName,
                                                        "BrowserIcon-TagsFolder");
    for (const AM_Tags::Tag& tag : group->tags)
        PresetFolder::adopt(folder.get(), AM_PresetFolderKinds::get().makeTagFolder(tag.name, tag.id));
    return folder;
}

std::unique_ptr<PresetFolder> AM_PresetManagerImpl::makeCategoriesFolder(const Database& database, const std::string& groupName) {
    const AM_Tags::Description& description = database.impl()->tagDescription();
    auto folder = std::make_unique<PresetVirtualFolder>(groupName, "BrowserIcon-TagsFolder");
    const AM_Tags::TagGroup* group = description.findGroupByName(groupName);
    if (group == nullptr)
        return folder;
    for (const AM_Tags::TagGroup& sub : description.groups()) {
        // Keeps the direct sub-groups of the category group. Groups without a parent are passed
        // over, and so are nameless ones, since the nested form looks its group up by name.
        if (!sub.parent || *sub.parent != group->id || sub.name.empty())
            continue;
        // A sub-group "Bass" with the tag "Sub" becomes Categories, Bass, Sub when groups are
        // displayed, and otherwise Categories, Sub. In the flat form a tag shows its first
        // alternate name if it has one; the id is the same either way, so only the label differs.
        if (description.displaysGroups()) {
            if (std::unique_ptr<PresetFolder> subFolder = makeTagGroupFolder(database, sub.name)) {
                subFolder->setExpanded(false);
                PresetFolder::adopt(folder.get(), std::move(subFolder));
            }
        } else {
            for (const AM_Tags::Tag& tag : sub.tags)
                PresetFolder::adopt(folder.get(), AM_PresetFolderKinds::get().makeTagFolder(
                                                      tag.alternates.empty() ? tag.name : tag.alternates.front(), tag.id));
        }
    }
    return folder;
}

void AM_PresetManagerImpl::setUpFileFolders(ModulePresetList& list, int32_t kind, const std::string& typeName,
                                            const ProcessDescription& d) {
    const int32_t folderKind = presetFolderKind(kind, typeName);
    PresetRootFolder* root = list.createRootFolder();
    // Only the shared directory is looked up, so these lists have no User folder. When it cannot
    // be found the root stays empty and nothing is listed.
    const SPath folder = folderKind == kDirTunefiles
                             ? SFindDirectory(kDirTunefiles, kDomainShared, d.makerName, d.productName, d.folderName, kCreateIfMissing)
                             : SFindModuleDirectory(kDomainShared, d.makerName, d.productName, d.folderName, typeName);
    if (folder)
        addLocalFolder(*root, *folder, list);
    list.applyFolderExpansion();
}

void AM_PresetManagerImpl::addLocalFolder(PresetRootFolder& root, const fs::path& folder, ModulePresetList& list) {
    std::unique_ptr<PresetFileFolder> made = AM_PresetFolderKinds::get().makeFileSystemFolder("Local", folder);
    made->setDraggable(false);
    auto* local = static_cast<PresetFileFolder*>(PresetFolder::adopt(&root, std::move(made)));
    // The sub-folders have to be scanned first, because the choice of the folder to show walks
    // through the children.
    local->scanSubfolders();
    PresetFolder* shown = local;
    // Local itself is shown when it has presets of its own or no sub-folders. Otherwise one of its
    // direct children is chosen; deeper levels are not searched.
    if (!local->children().empty() && !local->hasItems()) {
        PresetFolder* withPresets = nullptr;
        // The first child with presets whose name begins with "Factory" wins: "Factory Bass"
        // qualifies, "My Factory" does not.
        for (const auto& child : local->children())
            if (child->getName().rfind("Factory", 0) == 0 && child->hasItems()) {
                shown = child.get();
                withPresets = shown;
                break;
            }
        // Without such a child, the first one that has any presets is taken. If all are empty,
        // Local stays the folder shown.
        if (withPresets == nullptr)
            for (const auto& child : local->children())
                if (child->hasItems()) {
                    shown = child.get();
                    break;
                }
    }
    list.listFolder(shown, false);
}
