/*
 * Presents directories of preset files as folders of the browser tree and carries out the work on
 * them, from listing and counting to drag and drop, renaming and removal. PresetFSFolder reads its
 * rows and subfolders from the disk, while PresetDBFolder asks the library database for its rows
 * and builds its subfolders from the disk or from a folder cache. During a drag, getDropFeedback
 * proposes an effect and a message; on the drop, dropItem checks the content, collects paths and
 * passes them to the AM_Browser file functions according to the session's effect. Both give up
 * when getPresetList returns null. Parents own their children and sort them again after adding to
 * them.
 */
#include "browser/PresetDirectoryFolders.h"

#include <algorithm>
#include <stdexcept>

#include "browser/AM_BrowserFileWork.h"
#include "browser/AM_BrowserSupport.h"
#include "browser/PresetFolderExport.h"
#include "engine/presets/AM_Parser.h"
#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Native.h"
#include "gui/AM_ViewMan.h"
#include "presetdb/AM_FolderCache.h"
#include "presetdb/AM_SearchQueries.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;
using AM_DragDrop::Session;

namespace AM_Browser {

// The sort is stable, so names that compare equal keep their present order. Only the owning
// pointers move, so raw pointers to the folders stay valid. No child may be null.
void sortChildrenByName(std::vector<std::unique_ptr<PresetFolder>>& children) {
    std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
        return SCompareNatural(std::string_view(a->getName()), std::string_view(b->getName())) < 0;
    });
}

// Compares whole elements of the normalised text without asking the disk, so links are not
// resolved. With the folder /a/b, the paths /a/b and /a/b/c match but /a/bc does not, because the
// element "bc" differs from "b".
bool isAtOrBelow(const fs::path& path, const fs::path& folder) {
    const fs::path p = path.lexically_normal(), f = folder.lexically_normal();
    auto pi = p.begin(), fi = f.begin();
    for (; fi != f.end(); ++fi, ++pi) {
        // "/a/b/" has an empty last element. Stopping there lets the path /a/b match it, which
        // would otherwise run out of elements first.
        if (fi->empty() && std::next(fi) == f.end())
            break;  // a trailing separator of the folder
        if (pi == p.end() || *pi != *fi)
            return false;
    }
    return true;
}

namespace {

// The elements of a path as the tree compares them: "\" and "/" both separate, runs of them count
// once, a trailing one leaves an empty last element.
std::vector<std::string> treeElements(const fs::path& path) {
    const std::string text = path.string();
    std::vector<std::string> elements;
    std::string current;
    bool rootSeen = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' || c == '\\') {
            // Only a separator at index 0 gives a root element, so "/a" becomes "/", "a" and stays
            // different from the relative "a".
            if (i == 0 && !rootSeen) {
                elements.emplace_back("/");
                rootSeen = true;
            } else if (!current.empty()) {
                elements.push_back(std::move(current));
                current.clear();
            }
            if (i + 1 == text.size())
                elements.emplace_back();
            continue;
        }
        current += c;
    }
    if (!current.empty())
        elements.push_back(std::move(current));
    return elements;
}

}  // namespace

// A purely textual test: "a\b" equals "a//b", but "a/b/" differs from "a/b" by its empty last
// element. Case counts, and ".." and links are not resolved; sameDirectory is the test that asks
// the file system.
bool sameTreeDirectory(const fs::path& a, const fs::path& b) { return treeElements(a) == treeElements(b); }

}  // namespace AM_Browser

// ---- PresetDirectoryFolder -------------------------------------------------------------------------------

namespace {

// "/a/b/" becomes "/a/b", while a lone separator is kept. Without this, directory_.parent_path()
// would give the folder itself instead of the one above it, and getDropFeedback relies on that
// parent for its move test.
fs::path withoutTrailingSeparator(fs::path directory) {
    std::string text = directory.string();
    if (text.size() > 1 && (text.back() == '\\' || text.back() == '/'))
        return directory.parent_path();
    return directory;
}

// The file system decides, so two spellings of one directory or a link to it count as the same. An
// error, such as a path that does not exist, reads as different.
bool sameDirectory(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const bool same = fs::equivalent(a, b, error);
    return !error && same;
}

}  // namespace

PresetDirectoryFolder::PresetDirectoryFolder(std::string name, fs::path directory)
    : PresetFileFolder(std::move(name), withoutTrailingSeparator(std::move(directory))) {}

bool PresetDirectoryFolder::directoryExists() const {
    std::error_code error;
    return fs::exists(directory_, error) && !error;
}

AM_Graphic* PresetDirectoryFolder::getIcon(AM_ViewMan* viewMan, bool showIcons) {
    return showIcons && viewMan != nullptr ? viewMan->findGraphic("BrowserIcon-FileFolder") : nullptr;
}

bool PresetDirectoryFolder::canRename() const {
    // Folders directly below the root keep their names, as does one called "MIDI Programs" at any
    // depth.
    return directoryExists() && parent_ != nullptr && !parent_->isRoot() && name_ != "MIDI Programs";
}

bool PresetDirectoryFolder::canDrag() const { return directoryExists() && depth_ > 1; }

bool PresetDirectoryFolder::canDelete() const { return directoryExists() && depth_ > 1; }

// A folder at depth 5 can still get a subfolder, one at depth 6 cannot. The limit applies to
// creation only; the scans do not test the depth.
bool PresetDirectoryFolder::canCreateSubfolder() const { return directoryExists() && depth_ < 6; }

PresetFolder* PresetDirectoryFolder::createSubfolder(const std::string& name) {
    // makeChild decides the type of the new node, and a null from it means that no subfolder is
    // made.
    std::unique_ptr<PresetFileFolder> made = makeChild(name, directory_ / fs::path(name));
    if (made == nullptr)
        return nullptr;
    // adopt takes the ownership, so the raw pointer is kept for the caller; the sort below
    // reorders the owners and leaves it valid.
    PresetFolder* folder = adopt(this, std::move(made));
    AM_Browser::sortChildrenByName(children_);
    return folder;
}

// The owner's product name wins when it has one; the list's own name is the fallback for a missing
// owner or an empty name.
std::string PresetDirectoryFolder::productNameOf(const ModulePresetList& list) {
    if (list.getOwner() != nullptr && !list.getOwner()->getProductName().empty())
        return list.getOwner()->getProductName();
    return list.getProductName();
}

// The result is the target that scanFile and unpackArchive are given along with the product. Kinds
// other than tunings and module presets count as "main".
std::string PresetDirectoryFolder::moduleNameOf(const ModulePresetList& list) {
    switch (list.getKind()) {
    case ModulePresetList::kTunings: return "Tuning";
    case ModulePresetList::kModulePresets: return list.getModuleShortName();
    default: return "main";
    }
}

namespace {

// Selects the wording of the refusal only; the verdicts are judged alike for both.
enum class CheckTexts { Files, Folders };

// The scan verdict as the drop checks read it; true when the file may be taken.
bool acceptScan(const fs::path& path, const std::string& product, const std::string& module, CheckTexts texts) {
    const AM_Parser::LoadCheck check = AM_Parser::scanFile(path, product, module);
    const char* message = nullptr;
    const bool files = texts == CheckTexts::Files;
    switch (check.verdict) {
    case AM_Parser::kLoadable:
    case AM_Parser::kSolmSample: return true;
    case AM_Parser::kOtherProduct:
        message = files ? "Presets in drag are designed for a different product." : "Folder contains presets designed for a different product.";
        break;
    case AM_Parser::kOtherTarget:
        message = files ? "Presets in drag are designed for a different module." : "Folder contains presets designed for a different module.";
        break;
    case AM_Parser::kUnreadable: message = files ? "Files can't be accessed." : "Folder files can't be accessed."; break;
    default: message = files ? "Files of unknown format." : "Folder contains files of unknown format."; break;
    }
    // A refusal is logged and shown here, so callers just stop at the first false and the user
    // gets one dialog per drop rather than one per file.
    AM_STD::logFormat("Warning: drop of '{}' refused - {}", path.string(), message);
    AM_Native::runDialog("Drag & Drop Error", message, 1, 0);
    return false;
}

}  // namespace

bool PresetDirectoryFolder::checkDroppedFiles(ModulePresetList& list, const AM_Clipboard::Item& item) {
    const std::string product = productNameOf(list), module = moduleNameOf(list);
    for (const fs::path& path : item.paths())
        if (!acceptScan(path, product, module, CheckTexts::Files))
            return false;
    return true;
}

// Walks each folder to its full depth and scans the files in it. One refused file refuses the
// whole drop, before dropItem has moved or copied anything.
bool PresetDirectoryFolder::checkDroppedFolders(const std::vector<fs::path>& folders, const std::string& product, const std::string& module) {
    for (const fs::path& folder : folders) {
        std::error_code error;
        // Linked folders are not entered, so a link into its own subtree cannot loop.
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // Names that begin with a dot are not scanned. For such a directory the pending
            // descent is cancelled too, or its files would still come up in the walk.
            if (!name.empty() && name.front() == '.') {
                if (it->is_directory(error))
                    it.disable_recursion_pending();
                continue;
            }
            if (it->is_directory(error))
                continue;
            if (!acceptScan(it->path(), product, module, CheckTexts::Folders))
                return false;
        }
        // The loop also ends on an error, which has to be told apart from a normal end. With
        // directory_options::none a subfolder without read permission is such an error, so it
        // refuses the drop instead of being passed over.
        if (error) {
            AM_STD::logFormat("Warning: Can't access directory: {} error: {}", folder.string(), error.message());
            AM_Native::runDialog("Drag & Drop Error", "Folder files can't be accessed.", 1, 0);
            return false;
        }
    }
    return true;
}

// Gives one entry per path in the same order, so that index i of both lists belongs together for
// registerCopiedPresets. A path for which the item holds no user string gets an empty optional,
// not a gap.
std::vector<std::optional<fs::path>> PresetDirectoryFolder::getSourcePaths(const AM_Clipboard::Item& item, const std::vector<fs::path>& paths) {
    std::vector<std::optional<fs::path>> sources;
    sources.reserve(paths.size());
    for (const fs::path& path : paths) {
        const std::optional<std::string> source = item.getUserString(path.string());
        sources.push_back(source ? std::optional<fs::path>(fs::path(*source)) : std::nullopt);
    }
    return sources;
}

DropFeedback PresetDirectoryFolder::getDropFeedback(Session& session) {
    DropFeedback feedback;
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return feedback;
    const int32_t type = AM_Browser::presetContentType(*list);
    using namespace AM_DragDrop;
    // These stand until a branch below changes them: with no usable item the proposal stays
    // kEffectNone.
    bool duplicate = false, sameVolume = true;
    int32_t proposed = kEffectNone;

    if (const AM_Clipboard::Item* archive = AM_Browser::findFileItem(session, AM_Clipboard::zipArchive)) {
        if (!archive->isPromised()) {
            feedback.count = archive->getNumPaths();
            proposed = kEffectAny;
        }
    } else if (const AM_Clipboard::Item* folder = AM_Browser::findFileItem(session, AM_Clipboard::directory)) {
        // A promised folder has no paths to compare yet, so it counts as one and can only be
        // copied.
        if (folder->isPromised()) {
            feedback.count = 1;
            proposed = kEffectCopy;
        } else {
            const std::vector<fs::path>& paths = folder->paths();
            // A single folder dropped on the directory it already lies in, such as /p/x on /p, is
            // offered as a duplicate.
            if (paths.size() == 1 && sameDirectory(paths.front().parent_path(), directory_)) {
                duplicate = true;
                proposed = kEffectCopy;
                feedback.count = static_cast<int32_t>(paths.size());
            } else {
                // One unsuitable path decides for the whole drag. Dropping /a/b on itself rules
                // out both effects; dropping it on /a/b/c rules out the move only, since the
                // parent /a/b is at or below the dragged path.
                bool canMove = true, canCopy = true;
                for (const fs::path& path : paths) {
                    if (sameDirectory(path, directory_))
                        canMove = canCopy = false;
                    // A folder cannot move into its own subtree; prefixes compare whole elements.
                    else if (AM_Browser::isAtOrBelow(directory_.parent_path(), path))
                        canMove = false;
                }
                proposed = (canMove ? kEffectMove : 0) | (canCopy ? kEffectCopy : 0);
                if (proposed != 0)
                    feedback.count = static_cast<int32_t>(paths.size());
            }
            // When the volume cannot be determined it is taken to be the same one.
            sameVolume = folder->isOnSameVolume(directory_).value_or(true);
        }
    }

    const AM_Clipboard::Item* presets = AM_Browser::findFileItem(session, type);
    // Host presets are looked for only when the list's content type is patch.
    const AM_Clipboard::Item* hostPresets = type == AM_Clipboard::patch ? AM_Browser::findFileItem(session, AM_Clipboard::hostPreset) : nullptr;
    if (presets != nullptr && presets->isPromised()) {
        feedback.count += 1;
        proposed = kEffectCopy;
        sameVolume = true;
    } else if (presets != nullptr || hostPresets != nullptr) {
        std::vector<fs::path> paths;
        for (const AM_Clipboard::Item* item : {presets, hostPresets})
            if (item != nullptr && !item->isPromised())
                paths.insert(paths.end(), item->paths().begin(), item->paths().end());
        // n is the number of dragged files, k the number of those that already lie directly in
        // this directory.
        const int32_t n = static_cast<int32_t>(paths.size());
        const int32_t k = static_cast<int32_t>(
            std::count_if(paths.begin(), paths.end(), [&](const fs::path& p) { return sameDirectory(p.parent_path(), directory_); }));
        const bool control = (session.getKeys() & kKeyControl) != 0;
        const bool canMove = (session.getAllowedEffects() & kEffectMove) != 0;
        const bool canCopy = (session.getAllowedEffects() & kEffectCopy) != 0;
        // Files at hand replace whatever an archive or folder in the same drag proposed above.
        duplicate = false;
        proposed = kEffectNone;
        // The control key forces a copy where the source allows both effects. It is a duplicate
        // only if all the files are already here; a mixed drag is shown as a plain copy.
        if (control && canMove && canCopy) {
            proposed = kEffectCopy;
            feedback.count = n;
            duplicate = k == n;
        } else if (canMove) {
            // Files already here do not count as moved: with n = 5 and k = 2 the count is 3. With
            // k = 5 there is nothing to move, so no effect is proposed and the count stays 5.
            proposed = k == n ? kEffectNone : kEffectCopy | kEffectMove;
            feedback.count = k == n ? n : n - k;
        } else if (canCopy) {
            proposed = kEffectCopy;
            feedback.count = n;
            duplicate = k == n;
        }
        sameVolume = (presets != nullptr ? presets : hostPresets)->isOnSameVolume(directory_).value_or(true);
    }

    const int32_t effect = Session::chooseDropEffect(feedback, session, proposed, sameVolume);
    // The insert is set again only for the messages that contain %1, so "Duplicate" and "Not
    // Allowed" carry no folder name.
    feedback.insert.clear();
    if (effect == kEffectCopy && duplicate) {
        feedback.message = "Duplicate";
    } else if (effect == kEffectCopy || effect == kEffectMove || effect == kEffectAny) {
        feedback.message = effect == kEffectCopy ? "Copy To %1" : effect == kEffectMove ? "Move To %1" : "Unpack In %1";
        feedback.insert = getSortName();
    } else {
        feedback.message = "Not Allowed";
    }
    return feedback;
}

bool PresetDirectoryFolder::dropItem(Session& session) {
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return false;
    const std::string product = productNameOf(*list), module = moduleNameOf(*list);
    // Paths gathered here are handled by the effect switch further down. Promised items are
    // written straight into directory_ and only registered, so they never enter this list.
    std::vector<fs::path> work;
    bool treeChanged = false;
    bool answer = false;
    AM_Clipboard::Item* presets = nullptr;

    if (AM_Clipboard::Item* archive = AM_Browser::findFileItem(session, AM_Clipboard::zipArchive)) {
        if (!archive->isPromised()) {
            for (const fs::path& path : archive->paths())
                AM_Browser::unpackArchive(path, directory_, work, product, module);
            treeChanged = true;
        }
    } else if (AM_Clipboard::Item* folder = AM_Browser::findFileItem(session, AM_Clipboard::directory)) {
        if (folder->isPromised()) {
            std::vector<fs::path> made = folder->getPaths(directory_);
            // The promise delivers top folders, whereas the registration needs the single files,
            // so each delivered tree is walked for its regular files.
            std::vector<fs::path> files;
            for (const fs::path& top : made) {
                std::error_code error;
                for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error))
                    if (it->is_regular_file(error))
                        files.push_back(it->path());
            }
            AM_Browser::registerCopiedPresets(*list, files, getSourcePaths(*folder, files));
            treeChanged = true;
        } else {
            work = folder->paths();
            if (!checkDroppedFolders(work, product, module))
                return false;
            treeChanged = true;
        }
    } else {
        // Preset files are looked up only if the drop holds neither an archive nor a folder.
        const int32_t type = AM_Browser::presetContentType(*list);
        presets = AM_Browser::findFileItem(session, type);
        AM_Clipboard::Item* hostPresets = type == AM_Clipboard::patch ? AM_Browser::findFileItem(session, AM_Clipboard::hostPreset) : nullptr;
        if (presets != nullptr) {
            if (presets->isPromised()) {
                const std::vector<fs::path> made = presets->getPaths(directory_);
                AM_Browser::registerCopiedPresets(*list, made, getSourcePaths(*presets, made));
                answer = !made.empty();
            } else if (session.getInitiator() != nullptr || checkDroppedFiles(*list, *presets)) {
                work.insert(work.end(), presets->paths().begin(), presets->paths().end());
            } else {
                return false;
            }
        }
        if (hostPresets != nullptr && !hostPresets->isPromised()) {
            if (!checkDroppedFiles(*list, *hostPresets))
                return false;
            work.insert(work.end(), hostPresets->paths().begin(), hostPresets->paths().end());
        }
    }

    // With no paths gathered the effect is ignored and the answer set above stands.
    if (!work.empty()) {
        switch (session.getEffect()) {
        case AM_DragDrop::kEffectMove: answer = AM_Browser::movePaths(*list, work, *this); break;
        case AM_DragDrop::kEffectCopy: {
            std::vector<fs::path> made;
            answer = AM_Browser::copyPaths(*list, work, *this, made);
            // The item receives the paths of the copies, which may differ from the dragged ones.
            // For archives and folders presets is null and nothing is set.
            if (presets != nullptr)
                presets->setUser("ResultingPaths", AM_Browser::pathTexts(made));
            break;
        }
        case AM_DragDrop::kEffectAny: answer = AM_Browser::addToLibrary(*list, work); break;
        default: break;
        }
    }
    // Runs after the file work, so the tree is brought up to date with the final state of the
    // directory, even if that work answered false.
    if (treeChanged)
        AM_Browser::treeChangedAfterDrop(*list);
    return answer;
}

void PresetDirectoryFolder::rename(int32_t, const std::string& name) {
    if (ModulePresetList* list = getPresetList())
        AM_Browser::renameFolder(*list, *this, name);
}

bool PresetDirectoryFolder::remove(const std::string& actionLabel, const std::vector<std::string>&) {
    ModulePresetList* list = getPresetList();
    // The call is accepted only under this folder's own delete label; another action's label
    // leaves the folder untouched.
    if (list == nullptr || actionLabel != getDeleteLabel())
        return false;
    return AM_Browser::recycleFolder(*list, *this);
}

// ---- PresetFSFolder --------------------------------------------------------------------------------------

std::vector<PresetListItem> PresetFSFolder::getItems() {
    ModulePresetList* list = getPresetList();
    if (list == nullptr || !list->checkPathExists(directory_, true))
        return {};
    const int32_t kind = list->getKind();
    std::vector<PresetListItem> rows;
    // Numbers are given in the order of the directory listing, before the sort, so they do not
    // follow the order of the returned rows.
    int64_t number = 0;
    std::error_code error;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        // The entry's error is kept apart from the loop's: one file whose type cannot be read is
        // skipped, while an error in error would end the listing.
        std::error_code typeError;
        if (it->is_regular_file(typeError) && AM_Presets::passesFileTest(kind, it->path()))
            rows.emplace_back(number++, it->path(), treePath_, this);
    }
    AM_Browser::sortRowsNaturally(rows);
    return rows;
}

int32_t PresetFSFolder::countPresets() {
    const ModulePresetList* list = getPresetList();
    // Without a list the files are tested as kind 0. The test is otherwise that of getItems, so
    // both agree on which files are presets.
    const int32_t kind = list != nullptr ? list->getKind() : 0;
    int32_t count = 0;
    std::error_code error;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && AM_Presets::passesFileTest(kind, it->path()))
            ++count;
    }
    return count;
}

// Stops at the first matching file, which spares a full listing where only the presence of presets
// matters.
bool PresetFSFolder::hasItems() {
    ModulePresetList* list = getPresetList();
    if (list == nullptr || !list->checkPathExists(directory_, false))
        return false;
    const int32_t kind = list->getKind();
    std::error_code error;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && AM_Presets::passesFileTest(kind, it->path()))
            return true;
    }
    return false;
}

void PresetFSFolder::attach() {
    // The folder is attached itself before its children are adopted and attached in turn.
    PresetFolder::attach();
    scanSubfolders();
}

void PresetFSFolder::scanSubfolders() {
    // Clearing first lets a repeated scan replace the nodes instead of listing each directory
    // twice.
    clearChildren();
    // The directories are collected first, so this listing is closed before the children start
    // their own and a deep tree does not hold one open per level.
    std::vector<fs::path> directories;
    std::error_code error;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        // Linked folders are not followed, so a link into its own subtree cannot loop.
        if (!it->is_symlink(typeError) && it->is_directory(typeError))
            directories.push_back(it->path());
    }
    // Each child scans its own subfolders as it is attached.
    for (const fs::path& directory : directories)
        adopt(this, makeChild(directory.filename().string(), directory));
    AM_Browser::sortChildrenByName(children_);
}

std::unique_ptr<PresetFileFolder> PresetFSFolder::makeChild(const std::string& name, const fs::path& directory) {
    return std::make_unique<PresetFSFolder>(name, directory);
}

// ---- PresetDBFolder --------------------------------------------------------------------------------------

void PresetDBFolder::setTreePath(const PresetTreePath& path) {
    treePath_ = path;
    // Derived together with treePath_ because the queries bind databasePath_; a tree path set by
    // another way would leave them asking for the old folder.
    databasePath_ = AM_Browser::databasePathOf(path).value_or(std::string());
}

int32_t PresetDBFolder::countPresets() {
    ModulePresetList* list = getPresetList();
    // Also stands in for a null test: the code below uses list without checking it, so a null list
    // has to be answered with false here.
    if (!AM_Browser::libraryReadable(list))
        return 0;
    try {
        // "p.path = ?" matches this folder's own presets, not those of its subfolders. The path is
        // bound as a value, so quotes in a folder name cannot disturb the statement. A failed
        // query is logged and counts as 0.
        return list->getDatabase()->queryCountBound(
            AM_Presets::makeFolderPresetsCountQuery(AM_Browser::showJunk(*list), "p.path = ?", std::nullopt), {databasePath_});
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return 0;
    }
}

std::vector<PresetListItem> PresetDBFolder::getItems() {
    ModulePresetList* list = getPresetList();
    if (list == nullptr || !list->checkPathExists(directory_, true))
        return {};
    // While the library cannot be read the directory's own files stand in for its rows.
    if (!AM_Browser::libraryReadable(list))
        return PresetFileFolder::getItems();
    try {
        // Uses the same condition and junk setting as countPresets, so the rows and the count
        // agree. A failed query gives an empty list.
        AM_Presets::PresetRows records = list->getDatabase()->queryPresetsBound(
            AM_Presets::makeFolderPresetsQuery(AM_Browser::showJunk(*list), "p.path = ?", std::nullopt, false), {databasePath_});
        std::vector<PresetListItem> rows = PresetListItem::makeItems(this, {}, std::move(records));
        AM_Browser::sortRowsNaturally(rows);
        return rows;
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return {};
    }
}

void PresetDBFolder::scanSubfolders() {
    clearChildren();
    std::vector<fs::path> directories;
    try {
        // This form of the iterator throws, and the catch is outside the loop: after a failure the
        // directories found so far are still adopted.
        for (const fs::directory_entry& entry : fs::directory_iterator(directory_)) {
            std::error_code error;
            if (!entry.is_symlink(error) && entry.is_directory(error))
                directories.push_back(entry.path());
        }
    } catch (const std::exception& e) {
        AM_STD::log("Warning: Can't access directory: %s error: %s\n", directory_.string().c_str(), e.what());
    }
    for (const fs::path& directory : directories)
        adopt(this, makeChild(directory.filename().string(), directory));
    AM_Browser::sortChildrenByName(children_);
    // The recursion is explicit here, whereas PresetFSFolder scans deeper levels through attach.
    // The cast relies on makeChild creating nothing but PresetDBFolder children.
    for (const auto& child : children_)
        static_cast<PresetDBFolder*>(child.get())->scanSubfolders();
}

std::unique_ptr<PresetFileFolder> PresetDBFolder::makeChild(const std::string& name, const fs::path& directory) {
    return std::make_unique<PresetDBFolder>(name, directory);
}

// Builds the whole subtree from the cached nodes without listing a directory, so it shows what the
// cache holds even where the disk has changed since.
void PresetDBFolder::createSubfolders(const AM_Presets::FolderCacheNode& node) {
    clearChildren();
    for (const AM_Presets::FolderCacheNode& childNode : node.children) {
        auto child = std::make_unique<PresetDBFolder>(AM_Presets::lastDatabaseFolder(childNode.dbPath), childNode.fsPath);
        // The child's own subtree is completed before the child is adopted, so the tree is built
        // from the deepest level upwards.
        child->createSubfolders(childNode);
        adopt(this, std::move(child));
    }
    AM_Browser::sortChildrenByName(children_);
}
