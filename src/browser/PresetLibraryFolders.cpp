/*
 * Gives the browser its library folders, whose content comes from SQL queries on the preset
 * database instead of from directories: banks, authors, favourites, tags, untagged presets,
 * repeated names and searches. Counting and listing share a condition that is narrowed by the
 * scope path of the list's directory folder. While a drag hovers, getDropFeedback tells what a
 * drop would do, and dropItem then picks the dragged item again and carries out the change. Menu
 * actions reach remove(), which recognises them by their label text. Changes go through the shared
 * database, whose delegates are told afterwards and may rebuild folders, so a folder must not
 * count on its children, or itself, outliving such a notice.
 */
#include "browser/PresetLibraryFolders.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "browser/AM_BrowserFileWork.h"
#include "browser/AM_BrowserSupport.h"
#include "browser/PresetFolderExport.h"
#include "controls/AM_View_ModalMessageBox.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Native.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_SearchInput.h"
#include "presetdb/AM_SearchList.h"
#include "presetdb/AM_SearchQueries.h"
#include "presetdb/AM_SqlHelpers.h"
#include "presetdb/AM_StatementSteps.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;
using AM_DragDrop::Session;

namespace {

// Change replaces a preset's value or mark, add leaves its other tags in place. Only the tag
// folder offers add, and its dropItem tells the two apart again through the session's effect.
constexpr int32_t kChangeEffect = AM_DragDrop::kEffectFurther1;  // 16
constexpr int32_t kAddEffect = AM_DragDrop::kEffectFurther2;     // 32

// Null both when icons are switched off and when there is no view manager, so callers can pass
// their arguments on unchecked.
AM_Graphic* iconIf(AM_ViewMan* viewMan, bool showIcons, const char* name) {
    return showIcons && viewMan != nullptr ? viewMan->findGraphic(name) : nullptr;
}

// Names a metadata kind for messages. AM_Browser::kindName takes the same parameter type but names
// clipboard content types, so the two must not be mixed up.
std::string kindName(int32_t kind) { return AM_Presets::metaDataFieldName(kind); }

// A kind other than bank is treated as author, here and in columnOf. The bracketed text is for
// display: queries for such a folder compare the column with the empty string.
std::string emptyValueName(int32_t kind) { return kind == AM_Presets::kMetaBank ? "[no Bank]" : "[no Author]"; }

// The column name is pasted into the SQL text, so it has to come from these two literals; the
// values compared with it are bound as parameters.
const char* columnOf(int32_t kind) { return kind == AM_Presets::kMetaBank ? "p.bank" : "p.author"; }

// Takes the records by value and moves them into the rows. The final order comes from the natural
// sort, not from the query.
std::vector<PresetListItem> rowsFrom(PresetFolder* folder, AM_Presets::PresetRows records) {
    std::vector<PresetListItem> rows = PresetListItem::makeItems(folder, {}, std::move(records));
    AM_Browser::sortRowsNaturally(rows);
    return rows;
}

// Runs a count of the library; 0 (logged) on a failure.
int32_t countOf(ModulePresetList& list, const std::string& sql, const std::vector<std::string>& parameters = {}) {
    // Without parameters the statement runs as plain text, with them through the binding call.
    // Exceptions end here, so a failed count looks like an empty folder and can be told from one
    // only in the log.
    try {
        return parameters.empty() ? list.getDatabase()->impl()->queryInt(sql) : list.getDatabase()->queryCountBound(sql, parameters);
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return 0;
    }
}

// Lists a folder's rows from a query: the values go in as bound parameters, rowsFrom sorts the
// result, and a failing query gives an empty list where countOf gives 0.
std::vector<PresetListItem> listOf(PresetFolder* folder, ModulePresetList& list, const std::string& sql,
                                   const std::vector<std::string>& parameters = {}) {
    try {
        return rowsFrom(folder, list.getDatabase()->queryPresetsBound(sql, parameters));
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return {};
    }
}

// Returns a reference, so the empty result has to be a static object that outlives the call. A
// null or promised item gives that empty vector, which callers treat as nothing to do; a real item
// must outlive the use of its paths.
const std::vector<fs::path>& pathsOf(const AM_Clipboard::Item* item) {
    static const std::vector<fs::path> none;
    return item != nullptr && !item->isPromised() ? item->paths() : none;
}

}  // namespace

// ---- author and bank -------------------------------------------------------------------------------------

PresetMetaDataParentFolder::PresetMetaDataParentFolder(std::string name, int32_t kind) : PresetFolder(std::move(name)), kind_(kind) {}

AM_Graphic* PresetMetaDataParentFolder::getIcon(AM_ViewMan* viewMan, bool showIcons) {
    return iconIf(viewMan, showIcons, kind_ == AM_Presets::kMetaBank ? "BrowserIcon-BankFolder" : "BrowserIcon-AuthorFolder");
}

// The value folders are filled on attaching. If the library is not readable yet this does nothing,
// and a later change notice has to fill them.
void PresetMetaDataParentFolder::attach() {
    PresetFolder::attach();
    refreshValueFolders();
}

// Another directory folder means another scope, and with it other values that deserve a folder, so
// the children are checked along with the count.
void PresetMetaDataParentFolder::onDirectoryFolderChanged() {
    countPending_ = true;
    refreshValueFolders();
}

void PresetMetaDataParentFolder::onMetaDataKindChanged(int32_t kind) {
    if (kind != kind_)
        return;
    refreshValueFolders();
    // The author of the current preset goes to the engine's "MetaA".
    ModulePresetList* list = getPresetList();
    if (kind_ != AM_Presets::kMetaAuthor || !AM_Browser::libraryReady(list) || !list->getCurrentPresetID() || list->getOwner() == nullptr)
        return;
    // The author is read from the library, not from the folders. A preset without metadata, or an
    // owner without a view, leaves the parameter untouched.
    const std::unique_ptr<AM_Presets::PresetMetaData> meta = list->getDatabase()->getMetaData(*list->getCurrentPresetID());
    AM_View_Interface* view = list->getOwner()->getViewInterface();
    if (meta == nullptr || view == nullptr)
        return;
    if (const ParamInfo* info = view->findParameter("PCore", "MetaA"))
        view->setStringParameter(info, meta->author.c_str());
}

// Brings the children in line with the library: one folder for each distinct value in scope and
// one for presets without a value. Banks "Bass" and "Lead" give "Bass", "Lead" and "[no Bank]".
void PresetMetaDataParentFolder::refreshValueFolders() {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReadable(list))
        return;
    AM_Presets::Database::Impl* library = list->getDatabase()->impl();
    // The key of what the children were read from. While library, content version and scope are
    // all the same, the values are too, and repeated notices cost no query. With one of the three
    // left out, a change of it would leave stale folders standing.
    const ReadFrom now{library, library->contentVersion(), AM_Browser::scopePath(*list)};
    if (readFrom_ == now)
        return;
    const std::string column = columnOf(kind_);
    std::string sql = "SELECT DISTINCT " + column + " FROM presets p WHERE " + column + " <> ''";
    // The values of the presets at or below the directory folder, whose path is matched by whole
    // folder names and literally whatever characters it holds.
    if (now.scope)
        sql += " AND " + AM_Presets::makeFolderCondition("p.path", *now.scope);
    sql += " ORDER BY " + column + " COLLATE NOCASE;";
    // If this query throws, readFrom_ still holds the older key, so the next call reads again
    // instead of taking the folders for current.
    std::vector<std::string> values = library->queryStrings(sql);
    // The statement leaves out the empty value, so it is added here, after the sorted ones. Its
    // folder therefore comes last and exists even when the library holds no presets.
    values.emplace_back();
    readFrom_ = now;

    // Folders of values still there come back as they were (expanded, counted).
    std::vector<std::unique_ptr<PresetFolder>> aside = std::move(children_);
    // A moved-from vector has no guaranteed content, hence the clear. Folders still in aside at
    // the end of the method are destroyed, so a pointer to a value folder must not be kept across
    // a refresh.
    children_.clear();
    for (const std::string& value : values) {
        const std::string name = value.empty() ? emptyValueName(kind_) : value;
        // Folders are matched by display name, so the one of the empty value is found under its
        // bracketed name. The slot of a reused folder is erased, which keeps it from being taken
        // twice.
        auto reused = std::find_if(aside.begin(), aside.end(), [&](const auto& f) { return f != nullptr && f->getName() == name; });
        if (reused != aside.end()) {
            children_.push_back(std::move(*reused));
            aside.erase(reused);
        } else {
            adopt(this, std::make_unique<PresetMetaDataFolder>(value, kind_));
        }
    }
}

// Describes a drop that would create a new value. A folder item is looked for before a preset
// item, as in dropItem. Feedback returned untouched offers nothing, and a message is set only when
// chooseDropEffect grants an effect.
DropFeedback PresetMetaDataParentFolder::getDropFeedback(Session& session) {
    DropFeedback feedback;
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return feedback;
    const int32_t type = AM_Browser::presetContentType(*list);
    const bool bank = kind_ == AM_Presets::kMetaBank;
    if (const AM_Clipboard::Item* folder = AM_Browser::findFileItem(session, AM_Clipboard::directory)) {
        // A promised folder has no paths to count yet, so the folder pressed at the start of the
        // drag stands for it. A value folder dragged onto its own parent is refused, since it
        // already is a value there.
        if (folder->isPromised()) {
            PresetFolder* pressed = AM_Browser::pressedFolder(session, list);
            if (pressed == nullptr || pressed->getParent() == this)
                return feedback;
        } else if (list->countAcceptablePaths(folder->paths(), AM_Browser::isH2pCandidate) == 0) {
            return feedback;
        }
        // A folder counts as 1 whatever it holds, while presets in the branch further down add
        // their number.
        feedback.count = 1;
        if (Session::chooseDropEffect(feedback, session, kChangeEffect, true) != 0)
            feedback.message = bank ? "Create New Bank with Folder Content" : "Assign New Author to Folder Content";
        return feedback;
    }
    if (const AM_Clipboard::Item* presets = AM_Browser::findFileItem(session, type)) {
        if (presets->isPromised())
            return feedback;
        const int32_t n = list->countAcceptablePaths(presets->paths(), AM_Browser::isH2pCandidate);
        if (n > 0) {
            feedback.count += n;
            if (Session::chooseDropEffect(feedback, session, kChangeEffect, true) != 0)
                feedback.message = bank ? "Create New Bank with Presets" : "Assign New Author to Presets";
        }
    }
    return feedback;
}

// First half of an action in two steps. The new value is not known yet, so the drop just stores
// the paths in droppedPaths_, and remove() uses them once a value has been entered. Clearing first
// keeps the paths of an earlier drop from being used after a failed one.
bool PresetMetaDataParentFolder::dropItem(Session& session) {
    droppedPaths_.clear();
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return false;
    const AM_Clipboard::Item* entry = AM_Browser::findFileItem(session, AM_Clipboard::directory);
    if (entry == nullptr)
        entry = AM_Browser::findFileItem(session, AM_Browser::presetContentType(*list));
    if (entry == nullptr)
        return false;
    // Real paths are taken as they are and count as success. A promised folder has to yield at
    // least one path, or no value is worth asking for.
    if (!entry->isPromised()) {
        droppedPaths_ = AM_Browser::pathTexts(entry->paths());
        return true;
    }
    droppedPaths_ = AM_Browser::pathTexts(AM_Browser::collectDraggedFolderPaths(session, list));
    return !droppedPaths_.empty();
}

// remove() calls this method to recognise its action, so a new wording needs no second edit there.
std::optional<std::string> PresetMetaDataParentFolder::getNewValuePrompt() const {
    return std::string(kind_ == AM_Presets::kMetaBank ? "New Bank..." : "New Author...");
}

// Second half of the drop: gives the stored paths the value that was typed. It needs exactly one
// text, which must pass the character check. droppedPaths_ is not cleared, so a repeated call
// works on the same paths until the next drop.
bool PresetMetaDataParentFolder::remove(const std::string& actionLabel, const std::vector<std::string>& texts) {
    ModulePresetList* list = getPresetList();
    if (list == nullptr || actionLabel != *getNewValuePrompt() || texts.size() != 1 || !AM_Browser::checkNameCharacters(texts.front()))
        return false;
    std::vector<fs::path> paths(droppedPaths_.begin(), droppedPaths_.end());
    return AM_Browser::changeMetaDataOfPresets(*list, kind_, paths, texts.front(), true);
}

// The base class reads value before value_ takes the string by move, because bases are initialised
// first whatever the order written here. After that value is moved from, which is why the body
// asks value_. An empty author gives the name "[no Author]".
PresetMetaDataFolder::PresetMetaDataFolder(std::string value, int32_t kind)
    : PresetFolderWithCountInName(value.empty() ? emptyValueName(kind) : value), value_(std::move(value)), kind_(kind) {
    const bool bank = kind_ == AM_Presets::kMetaBank;
    // Dropping on the folder of the empty value takes something away, so its label has no
    // placeholder. In the other labels, such as "Change Bank To %1", the %1 belongs to the name
    // that getDropFeedback puts into feedback.insert.
    changeLabel_ = value_.empty() ? (bank ? "Remove Bank" : "Remove Author") : (bank ? "Change Bank To %1" : "Change Author To %1");
}

// A value folder borrows its parent's icon, so one without a parent has none.
AM_Graphic* PresetMetaDataFolder::getIcon(AM_ViewMan* viewMan, bool showIcons) {
    if (isEmptyValue())
        return iconIf(viewMan, showIcons, "BrowserIcon-UntaggedFolder");
    return parent_ != nullptr ? parent_->getIcon(viewMan, showIcons) : nullptr;
}

std::string PresetMetaDataFolder::getDeleteLabel() const {
    return kind_ == AM_Presets::kMetaBank ? "Remove Presets from Bank" : "Remove Author from Presets";
}

void PresetMetaDataFolder::attach() {
    PresetFolder::attach();
    invalidateCount();
}

// The value is bound to the "=?" of the condition, so a quote in a bank or author name cannot
// alter the statement. getItems uses the same condition, scope and junk setting; they have to
// change together, or the count stops matching the rows.
int32_t PresetMetaDataFolder::countPresets() {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReadable(list))
        return 0;
    return countOf(*list,
                   AM_Presets::makeFolderPresetsCountQuery(AM_Browser::showJunk(*list), std::string(columnOf(kind_)) + "=?",
                                                           AM_Browser::scopePath(*list)),
                   {value_});
}

std::vector<PresetListItem> PresetMetaDataFolder::getItems() {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReadable(list))
        return {};
    return listOf(this, *list,
                  AM_Presets::makeFolderPresetsQuery(AM_Browser::showJunk(*list), std::string(columnOf(kind_)) + "=?",
                                                     AM_Browser::scopePath(*list), false),
                  {value_});
}

// Looks for presets first and for a directory second, and the first kind found decides, in the
// same order as dropItem.
DropFeedback PresetMetaDataFolder::getDropFeedback(Session& session) {
    DropFeedback feedback;
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return feedback;
    const int32_t type = AM_Browser::presetContentType(*list);
    if (const AM_Clipboard::Item* presets = AM_Browser::findFileItem(session, type)) {
        if (presets->isPromised())
            return feedback;
        int32_t n = list->countAcceptablePaths(presets->paths(), AM_Browser::isH2pCandidate);
        // For the folder of the empty value the count is taken again: of 5 dropped presets, 2 of
        // which have a bank, n becomes 2. Presets the library does not know add nothing, and
        // without a readable library n is 0 and the drop is refused.
        if (n > 0 && isEmptyValue()) {
            // Only presets that have a value can lose it.
            n = 0;
            if (AM_Browser::libraryReadable(list))
                for (const fs::path& path : presets->paths())
                    if (const std::optional<int64_t> id = list->getDatabase()->impl()->findPresetID(path))
                        n += list->getDatabase()->getBank(kind_, *id).empty() ? 0 : 1;
        }
        if (n == 0)
            return feedback;
        feedback.count += n;
        if (Session::chooseDropEffect(feedback, session, kChangeEffect, true) == kChangeEffect) {
            feedback.message = changeLabel_;
            feedback.insert = getSortName();
        }
        return feedback;
    }
    const AM_Clipboard::Item* folder = AM_Browser::findFileItem(session, AM_Clipboard::directory);
    if (folder == nullptr)
        return feedback;
    if (folder->isPromised()) {
        PresetFolder* pressed = AM_Browser::pressedFolder(session, list);
        if (pressed == nullptr)
            return feedback;
        feedback.count = 1;
        // A dragged value folder of the same kind is announced as a merge, other folders, such as
        // a bank over an author, as a plain change. dropItem draws the same line with its merge
        // flag.
        auto* other = dynamic_cast<PresetMetaDataFolder*>(pressed);
        if (Session::chooseDropEffect(feedback, session, kChangeEffect, true) == 0)
            return feedback;
        if (other != nullptr && other->kind_ == kind_)
            feedback.message = fmt::format("Merge {} '{}' with '{}'", kindName(kind_), other->getName(), getName());
        else
            feedback.message = fmt::format("Change {} to '{}'", kindName(kind_), getName());
        return feedback;
    }
    const int32_t n = list->countAcceptablePaths(folder->paths(), AM_Browser::isH2pCandidate);
    if (n == 0)
        return feedback;
    feedback.count += n;
    if (Session::chooseDropEffect(feedback, session, kChangeEffect, true) != 0)
        feedback.message = fmt::format("Change {} to '{}'", kindName(kind_), getName());
    return feedback;
}

// Collects the paths by the kind of item and changes them in one call. A promised preset item
// gives no paths through pathsOf, so it is refused here just as in the feedback.
bool PresetMetaDataFolder::dropItem(Session& session) {
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return false;
    std::vector<fs::path> paths;
    bool merge = false;
    if (const AM_Clipboard::Item* presets = AM_Browser::findFileItem(session, AM_Browser::presetContentType(*list))) {
        paths = pathsOf(presets);
    } else if (const AM_Clipboard::Item* folder = AM_Browser::findFileItem(session, AM_Clipboard::directory)) {
        if (folder->isPromised()) {
            // The paths have to be collected before the change: afterwards a dragged bank folder
            // would no longer find the presets that have just left its bank.
            paths = AM_Browser::collectDraggedFolderPaths(session, list);
            auto* other = dynamic_cast<PresetMetaDataFolder*>(AM_Browser::pressedFolder(session, list));
            merge = other != nullptr && other->kind_ == kind_;
        } else {
            paths = folder->paths();
        }
    }
    if (paths.empty())
        return false;
    if (isEmptyValue())
        merge = false;
    const bool changed = AM_Browser::changeMetaDataOfPresets(*list, kind_, paths, value_, false);
    // After a merge the list shows this folder, which now holds the moved presets. The folder of
    // the empty value does not do so, since its merge flag was reset above.
    if (changed && merge)
        list->listFolder(this, true);
    return changed;
}

void PresetMetaDataFolder::rename(int32_t, const std::string& name) {
    ModulePresetList* list = getPresetList();
    if (list != nullptr && AM_Browser::checkNameCharacters(name))
        AM_Browser::renameMetaDataValue(*list, kind_, name_, name);
}

// Nothing is deleted here: the listed presets get an empty value, which moves them to the folder
// of presets without one. The label must equal the text of getDeleteLabel, and the result is true
// when at least one preset was changed.
bool PresetMetaDataFolder::remove(const std::string& actionLabel, const std::vector<std::string>&) {
    ModulePresetList* list = getPresetList();
    if (list == nullptr || !canDelete() || actionLabel != getDeleteLabel())
        return false;
    return AM_Browser::setMetaDataForPaths(*list, getItemPaths(), kind_, std::string()) > 0;
}

// ---- favourites ------------------------------------------------------------------------------------------

PresetFavouriteFolder::PresetFavouriteFolder(int32_t mark) : PresetFolderWithCountInName(getMarkName(mark)), mark_(mark) {}

// Mark 0 is Junk, 1 to 98 are the numbered favourites and -1 is no mark, so 7 gives "Favourite 7"
// and 99 gives "?". getMarkIcon uses the same ranges and has to change along with this.
std::string PresetFavouriteFolder::getMarkName(int64_t mark) {
    if (mark == 0)
        return "Junk";
    if (mark == -1)
        return "None";
    if (mark >= 1 && mark <= 98)
        return "Favourite " + std::to_string(mark);
    return "?";
}

// The graphic's name is built from the mark, "FavIcon-7" for 7. A mark out of range gives null
// where getMarkName gives "?".
AM_Graphic* PresetFavouriteFolder::getMarkIcon(int64_t mark, AM_ViewMan* viewMan) {
    if (viewMan == nullptr)
        return nullptr;
    if (mark == 0)
        return viewMan->findGraphic("JunkIcon");
    if (mark == -1)
        return viewMan->findGraphic("FavIcon-None");
    if (mark >= 1 && mark <= 98)
        return viewMan->findGraphic(("FavIcon-" + std::to_string(mark)).c_str());
    return nullptr;
}

// Built on first use and kept, for mark 3 as "Remove All Favourite 3 Marks". remove() compares its
// action label with this same text.
std::string PresetFavouriteFolder::getDeleteLabel() const {
    if (deleteLabel_.empty())
        deleteLabel_ = fmt::format("Remove All {} Marks", getMarkName(mark_));
    return deleteLabel_;
}

void PresetFavouriteFolder::attach() {
    PresetFolder::attach();
    invalidateCount();
}

// The mark is an index into the tags of the group "Favourites", not a tag ID: mark 0 takes the
// first tag, mark 3 the fourth. The order of that group's tags therefore carries meaning, and a
// mark beyond its end has no tag.
std::optional<int64_t> PresetFavouriteFolder::markTag() const {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReadable(list))
        return std::nullopt;
    const AM_Tags::TagGroup* group = list->getDatabase()->impl()->tagDescription().findGroupByName("Favourites");
    if (group == nullptr || mark_ < 0 || size_t(mark_) >= group->tags.size())
        return std::nullopt;
    return group->tags[size_t(mark_)].id;
}

// markTag() gives no tag when the library is not readable, so list is used below without a check
// of its own. The final true stands where the tag folder passes the junk setting: that setting has
// no say in what a favourite folder counts or lists.
int32_t PresetFavouriteFolder::countPresets() {
    ModulePresetList* list = getPresetList();
    const std::optional<int64_t> tag = markTag();
    if (!tag)
        return 0;
    return countOf(*list, AM_Presets::makeTaggedPresetsCountQuery(*tag, AM_Browser::scopePath(*list), true));
}

std::vector<PresetListItem> PresetFavouriteFolder::getItems() {
    ModulePresetList* list = getPresetList();
    const std::optional<int64_t> tag = markTag();
    if (!tag)
        return {};
    return listOf(this, *list, AM_Presets::makeTaggedPresetsQuery(*tag, AM_Browser::scopePath(*list), true, false));
}

// Gives the listed presets the mark -1, which getMarkName calls "None"; true when at least one was
// changed.
bool PresetFavouriteFolder::remove(const std::string& actionLabel, const std::vector<std::string>&) {
    ModulePresetList* list = getPresetList();
    if (list == nullptr || actionLabel != getDeleteLabel())
        return false;
    return list->setFavouriteForPaths(getItemPaths(), -1) > 0;
}

namespace {

// An empty mark sets no limit to one mark, which is how the parent folder exports; a single folder
// passes its own. When the library is not ready, nothing is written.
void exportFavouritesTo(PresetFolder& folder, const fs::path& target, std::optional<int> mark) {
    ModulePresetList* list = folder.getPresetList();
    if (!AM_Browser::libraryReady(list))
        return;
    const AM_ProductNames names = list->getFavouritesProductNames();
    list->getDatabase()->exportFavourites(target, names.maker, names.product, names.folderProduct, mark);
}

// Shared by the favourite folders and their parent. The item is a promise that carries the name of
// the file to create: a sort name "Favourite 3" gives "Favourite 3.ovra-fav" for the Shift kind.
// The plain kind adds no item, so a plain drag of the parent folder offers nothing.
void favouritesClipboardItems(PresetFolder& folder, std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser,
                              int32_t exportKind) {
    if (exportKind == AM_Browser::kExportShift) {
        AM_Clipboard::Item item(AM_Clipboard::favourites, promiser);
        item.setUser("DropName", AM_Browser::safeFolderName(folder.getSortName()) + ".ovra-fav");
        items.push_back(std::move(item));
    } else if (exportKind == AM_Browser::kExportZip) {
        AM_Clipboard::Item item(AM_Clipboard::zipArchive, promiser);
        item.setUser("DropName", AM_Browser::safeFolderName(folder.getSortName()) + ".zip");
        items.push_back(std::move(item));
    }
}

}  // namespace

void PresetFavouriteFolder::getClipboardItems(std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser, int32_t exportKind) {
    if (exportKind == AM_Browser::kExportPlain)
        PresetFolder::getClipboardItems(items, promiser, exportKind);
    else
        favouritesClipboardItems(*this, items, promiser, exportKind);
}

// Goes by the item's content type, because the export kind is not passed along when the promise is
// kept. A favourites file written here is limited to this folder's mark.
void PresetFavouriteFolder::writeContentTo(AM_Clipboard::Item& item, const fs::path& target) {
    if (item.getContentType() == AM_Clipboard::directory)
        PresetFolder::writeContentTo(item, target);
    else if (item.getContentType() == AM_Clipboard::favourites)
        exportFavouritesTo(*this, target, mark_);
}

// Finds a real file for the item: a path it already has, the file of a promise kept earlier, or a
// promise kept now in the temporary folder. Of several paths the last is taken. The result is
// noted in the item as "PromisedPath", so the parameter cannot be const.
std::optional<fs::path> PresetFavouriteFolder::getFavouritesFilePath(AM_Clipboard::Item& entry) {
    if (!entry.isPromised())
        return entry.paths().empty() ? std::nullopt : std::optional<fs::path>(entry.paths().back());
    // A promise kept once (while the drag hovered) is not kept again for every later question.
    if (const std::optional<std::string> kept = entry.getUserString("PromisedPath")) {
        // With the error code, a failed look-up counts as "not there" instead of throwing. A noted
        // file that was deleted in the meantime is therefore made again below.
        std::error_code error;
        if (fs::is_regular_file(*kept, error))
            return fs::path(*kept);
    }
    const std::optional<fs::path> folder = AM_Clipboard::preparePromiseFolder();
    if (!folder) {
        AM_STD::logFormat("ERROR: Can't create temp file {} - {}", AM_Clipboard::promiseFolder().string(), "the folder is not usable");
        return std::nullopt;
    }
    try {
        // Keeping the promise may throw. The catch below turns that into a log entry and an empty
        // result, so the hovering drag shows no feedback instead of breaking off.
        const std::vector<fs::path> paths = entry.getPaths(*folder);
        if (paths.empty())
            return std::nullopt;
        entry.setUser("PromisedPath", paths.back().string());
        return paths.back();
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: Can't create temp file {} - {}", folder->string(), e.what());
        return std::nullopt;
    }
}

namespace {

// A promised item is let through, since the number of its files is not known before it is kept; a
// real one must hold exactly one path. Null gives false, so callers can pass the result of their
// search directly.
bool isFavouritesEntry(const AM_Clipboard::Item* entry) {
    return entry != nullptr && (entry->isPromised() || entry->paths().size() == 1);
}

// The header is read from the file on each call; only the path of a kept promise is remembered. A
// file with an error gives an empty result, which both the feedback and the import treat as a
// refusal.
std::optional<AM_Presets::FavouritesFileInfo> readHeader(AM_Clipboard::Item& entry) {
    const std::optional<fs::path> file = PresetFavouriteFolder::getFavouritesFilePath(entry);
    if (!file)
        return std::nullopt;
    AM_Presets::FavouritesFileInfo info = AM_Presets::readFavouritesFileInfo(*file);
    if (info.error) {
        AM_STD::logFormat("Warning: favourites file '{}' - {}", file->string(), *info.error);
        return std::nullopt;
    }
    return info;
}

}  // namespace

// An empty target stands for the parent folder, where the file's own marks apply. A given target
// is a single favourite folder and takes only a file of exactly one mark. The const_cast is there
// because reading the header may note the kept promise in the item.
DropFeedback PresetFavouriteFolder::describeFavouritesImport(Session& session, const AM_Clipboard::Item& entry, std::optional<int32_t> target) {
    DropFeedback feedback;
    const std::optional<AM_Presets::FavouritesFileInfo> header = readHeader(const_cast<AM_Clipboard::Item&>(entry));
    if (!header)
        return feedback;
    const std::vector<int>& marks = header->marks;
    if (!target) {
        // A file that holds the Junk mark alone is not offered an import on the parent folder,
        // only on the folder of a single mark.
        if (marks.size() == 1 && marks.front() == 0)
            return feedback;
        feedback.count = 1;
        if (Session::chooseDropEffect(feedback, session, AM_DragDrop::kEffectAny, true) != 0)
            feedback.message = "Import Favourites";
        return feedback;
    }
    if (marks.size() != 1)
        return feedback;
    feedback.count = 1;
    if (Session::chooseDropEffect(feedback, session, AM_DragDrop::kEffectAny, true) == 0)
        return feedback;
    // A file of mark 3 over the folder of mark 5 gives "Import Favourite 3 to %1" with the insert
    // "Favourite 5"; equal marks give "Import %1". fmt::format replaces braces only, so the %1
    // comes through unchanged.
    feedback.message = marks.front() != *target ? fmt::format("Import {} to %1", getMarkName(marks.front())) : std::string("Import %1");
    feedback.insert = getMarkName(*target);
    return feedback;
}

// Callers set ask when there are favourites already; without it the file is merged with no
// question.
bool PresetFavouriteFolder::importFavouritesFile(AM_Clipboard::Item& entry, std::optional<int32_t> target, ModulePresetList& list, bool ask) {
    const std::optional<fs::path> file = getFavouritesFilePath(entry);
    const std::optional<AM_Presets::FavouritesFileInfo> header = file ? readHeader(entry) : std::nullopt;
    if (!header) {
        AM_Native::runDialog("Import Favourties", "Can't import Favourites file", 1, 0);
        return false;
    }
    const bool single = header->marks.size() == 1;
    // For a file that does not have exactly one mark, s is -1 and single is false, and both are
    // passed on to the import in that form.
    const int32_t s = single ? header->marks.front() : -1;
    // The text is button label and answer in one, so it is built once and compared below. A file
    // of mark 3 on the parent folder gives "Replace Fav 3", other cases plain "Replace".
    std::string first = "Replace";
    if (!target && single)
        first += " Fav " + std::to_string(s);
    // A file of several marks fits no single folder: nothing is imported.
    if (target && !single)
        return false;
    std::string choice = "Merge";
    if (ask) {
        std::string title;
        if (!target)
            title = single ? fmt::format("Import {}", getMarkName(s)) : std::string("Import all Favourites");
        else if (s != *target)
            title = fmt::format("Import {} to {}", getMarkName(s), getMarkName(*target));
        else
            title = fmt::format("Import {}", getMarkName(*target));
        choice = AM_Native::messageBox(title, nullptr, "What to do with old Favourites?", {first, "Merge", "Stop"}, 0);
    }
    bool replace = false;
    if (choice == first) {
        // Replacing through the parent folder is narrowed to the file's own mark: for a file of
        // mark 3 the target becomes 3, as the button said. With "Merge" the target stays empty.
        replace = true;
        if (!target && single)
            target = s;
    } else if (choice != "Merge") {
        // "Stop", or an answer that is neither of the two other labels, ends here with nothing
        // imported.
        return false;
    }
    return AM_Browser::importFavourites(list, *file, replace, s, single, target);
}

// Looks for presets, then a directory, then a favourites file, and the first kind found decides.
// Paths are filtered with isNotResourceFork here, not with isH2pCandidate as in the bank, author
// and tag folders.
DropFeedback PresetFavouriteFolder::getDropFeedback(Session& session) {
    DropFeedback feedback;
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return feedback;
    const int32_t type = AM_Browser::presetContentType(*list);
    const auto markAs = [&](int32_t n) {
        feedback.count += n;
        if (Session::chooseDropEffect(feedback, session, kChangeEffect, true) != 0) {
            feedback.message = "Mark As %1";
            feedback.insert = getMarkName(mark_);
        }
    };
    if (const AM_Clipboard::Item* presets = AM_Browser::findFileItem(session, type)) {
        if (presets->isPromised())
            return feedback;
        if (const int32_t n = list->countAcceptablePaths(presets->paths(), AM_Browser::isNotResourceFork); n > 0)
            markAs(n);
        return feedback;
    }
    if (const AM_Clipboard::Item* folder = AM_Browser::findFileItem(session, AM_Clipboard::directory)) {
        if (!folder->isPromised()) {
            if (const int32_t n = list->countAcceptablePaths(folder->paths(), AM_Browser::isNotResourceFork); n > 0)
                markAs(n);
            return feedback;
        }
        PresetFolder* pressed = AM_Browser::pressedFolder(session, list);
        // A folder cannot be merged into itself, and a promise without a pressed folder has no
        // known source.
        if (pressed == nullptr || pressed == this)
            return feedback;
        if (auto* other = dynamic_cast<PresetFavouriteFolder*>(pressed)) {
            feedback.count = 1;
            if (Session::chooseDropEffect(feedback, session, kChangeEffect, true) != 0)
                feedback.message = fmt::format("Merge {} With {}", getMarkName(other->mark_), getMarkName(mark_));
            return feedback;
        }
        feedback.count = 0;
        markAs(1);
        return feedback;
    }
    const AM_Clipboard::Item* file = AM_Browser::findFileItem(session, AM_Clipboard::favourites);
    if (!isFavouritesEntry(file))
        return feedback;
    return describeFavouritesImport(session, *file, mark_);
}

bool PresetFavouriteFolder::dropItem(Session& session) {
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return false;
    // A favourites item ends the method here even when it is refused; it is not tried as presets.
    // A folder that already has presets brings up the question about old favourites, an empty one
    // merges at once.
    if (AM_Clipboard::Item* file = AM_Browser::findFileItem(session, AM_Clipboard::favourites))
        return isFavouritesEntry(file) && importFavouritesFile(*file, mark_, *list, getCount() != 0);
    std::vector<fs::path> paths;
    if (const AM_Clipboard::Item* presets = AM_Browser::findFileItem(session, AM_Browser::presetContentType(*list)))
        paths = pathsOf(presets);
    else if (const AM_Clipboard::Item* folder = AM_Browser::findFileItem(session, AM_Clipboard::directory))
        paths = folder->isPromised() ? AM_Browser::collectDraggedFolderPaths(session, list) : folder->paths();
    return !paths.empty() && list->setFavouriteForPaths(paths, mark_) > 0;
}

DropFeedback PresetFavouriteParentFolder::getDropFeedback(Session& session) {
    const AM_Clipboard::Item* file = AM_Browser::findFileItem(session, AM_Clipboard::favourites);
    return isFavouritesEntry(file) ? PresetFavouriteFolder::describeFavouritesImport(session, *file, std::nullopt) : DropFeedback{};
}

bool PresetFavouriteParentFolder::dropItem(Session& session) {
    ModulePresetList* list = getPresetList();
    AM_Clipboard::Item* file = AM_Browser::findFileItem(session, AM_Clipboard::favourites);
    if (list == nullptr || !isFavouritesEntry(file))
        return false;
    int32_t total = 0;
    // A count still pending may not be up to date, so such folders are counted with a query right
    // here. A total above 0 makes the import ask what to do with the old favourites.
    for (PresetFolder* child : getChildren())
        if (auto* favourite = dynamic_cast<PresetFavouriteFolder*>(child))
            total += favourite->isCountPending() ? favourite->countPresets() : favourite->getCount();
    return PresetFavouriteFolder::importFavouritesFile(*file, std::nullopt, *list, total > 0);
}

void PresetFavouriteParentFolder::getClipboardItems(std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser,
                                                    int32_t exportKind) {
    favouritesClipboardItems(*this, items, promiser, exportKind);
}

void PresetFavouriteParentFolder::writeContentTo(AM_Clipboard::Item& item, const fs::path& target) {
    if (item.getContentType() == AM_Clipboard::favourites)
        exportFavouritesTo(*this, target, std::nullopt);
}

AM_Graphic* PresetFavouriteParentFolder::getIcon(AM_ViewMan* viewMan, bool showIcons) {
    return iconIf(viewMan, showIcons, "BrowserIcon-FavFolder");
}

// ---- tags ------------------------------------------------------------------------------------------------

AM_Graphic* PresetTagFolder::getIcon(AM_ViewMan* viewMan, bool showIcons) { return iconIf(viewMan, showIcons, "BrowserIcon-TagsFolder"); }

void PresetTagFolder::attach() {
    PresetFolder::attach();
    invalidateCount();
}

int32_t PresetTagFolder::countPresets() {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReadable(list))
        return 0;
    // Here the user's junk setting applies, unlike in the favourite folders. getItems passes the
    // same tag, scope and setting, which keeps count and rows in agreement.
    return countOf(*list, AM_Presets::makeTaggedPresetsCountQuery(tagID_, AM_Browser::scopePath(*list), AM_Browser::showJunk(*list)));
}

std::vector<PresetListItem> PresetTagFolder::getItems() {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReadable(list))
        return {};
    return listOf(this, *list, AM_Presets::makeTaggedPresetsQuery(tagID_, AM_Browser::scopePath(*list), AM_Browser::showJunk(*list), false));
}

// Compares the number of acceptable presets, m, with the number that have the tag already, a; the
// difference is what a drop would change.
DropFeedback PresetTagFolder::getDropFeedback(Session& session) {
    DropFeedback feedback;
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return feedback;
    const AM_Clipboard::Item* presets = AM_Browser::findFileItem(session, AM_Browser::presetContentType(*list));
    if (presets == nullptr || presets->isPromised())
        return feedback;
    const int32_t m = list->countAcceptablePaths(presets->paths(), AM_Browser::isH2pCandidate);
    if (m == 0)
        return feedback;
    const int32_t a = AM_Browser::countPathsWithTag(*list, presets->paths(), tagID_);
    // With nothing left to tag no effect is offered, yet the message is still set, so the user
    // learns why the drop is refused.
    if (a >= m) {
        Session::chooseDropEffect(feedback, session, 0, true);
        feedback.message = m == 1 ? "Preset has already Tag %1" : "Presets have already Tag %1";
        feedback.insert = getSortName();
        return feedback;
    }
    // With 5 acceptable presets of which 2 have the tag, 3 are counted and only the addition is
    // offered. With none tagged all 5 are counted and both effects are offered.
    feedback.count += m - a;
    // With both offered, change is the default and Control makes it an addition.
    const int32_t effect = Session::chooseDropEffect(feedback, session, a > 0 ? kAddEffect : kChangeEffect | kAddEffect, false);
    if (effect == kChangeEffect || effect == kAddEffect) {
        feedback.message = effect == kChangeEffect ? "Change Tag To %1" : "Add Tag %1";
        feedback.insert = getSortName();
    }
    return feedback;
}

// The effect settled while hovering decides whether other tags go first; the tag itself is added
// in either case. The result is true when at least one preset received it.
bool PresetTagFolder::dropItem(Session& session) {
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return false;
    const std::vector<fs::path>& paths = pathsOf(AM_Browser::findFileItem(session, AM_Browser::presetContentType(*list)));
    if (paths.empty() || !AM_Browser::libraryReadable(list))
        return false;
    if (session.getEffect() == kChangeEffect) {
        // A change first takes away the presets' other tags of the same group.
        const AM_Tags::Description& tags = list->getDatabase()->impl()->tagDescription();
        // A tag that belongs to no group has no range, so nothing is removed and the change works
        // like an addition.
        if (const AM_Tags::TagGroup* group = tags.findGroupByTagID(tagID_)) {
            int64_t first = group->firstTagId, last = group->lastTagId;
            const AM_Tags::TagGroup* parentGroup = nullptr;
            for (const AM_Tags::TagGroup& g : tags.groups())
                if (group->parent && g.id == *group->parent)
                    parentGroup = &g;
            // For a group with a parent the range spans all subgroups of that parent. If they held
            // the tags 100 to 109 and 110 to 119, a tag from the second would clear 100 to 119.
            // This relies on getSubGroups giving them in ascending order of tag ID.
            if (parentGroup != nullptr) {
                    const std::vector<const AM_Tags::TagGroup*> subGroups = tags.getSubGroups(*parentGroup);
                    if (!subGroups.empty()) {
                        first = subGroups.front()->firstTagId;
                        last = subGroups.back()->lastTagId;
                    }
            }
            // The range can include tagID_ itself, so the removal has to come before the addition
            // below; the other way round the new tag would be lost again.
            AM_Browser::removeTagRangeForPaths(*list, paths, first, last, false);
        }
    }
    return AM_Browser::addTagToPaths(*list, paths, tagID_) > 0;
}

// Takes the tag off the rows that have data and are ".h2p" presets, and remembers whether the
// current preset is among them, because the tag display needs an update only then.
void PresetTagFolder::applyToPresets(const std::vector<const PresetListItem*>& rows) {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReady(list))
        return;
    bool current = false;
    for (const PresetListItem* row : rows) {
        if (row == nullptr || row->data() == nullptr || row->data()->extension != ".h2p")
            continue;
        list->removeTag(row->data()->id, tagID_, false);
        current = current || (list->getCurrentPresetID() && *list->getCurrentPresetID() == row->data()->id);
    }
    // The files are written after the library has dropped the tag for the whole batch. The
    // delegates are told last and once, so they read the finished state.
    AM_Browser::writeMetaDataToFiles(*list, rows);
    if (current)
        AM_Browser::updateTagDisplay(*list, tagID_);
    for (AM_Presets::DatabaseUpdatesDelegate* delegate : list->getDatabase()->impl()->delegates())
        delegate->tagsChanged(list->getDatabase().get());
}

// ---- untagged and duplicate names ------------------------------------------------------------------------

namespace {
// Tag IDs up to 19999 do not count: a preset whose highest tag ID is 19999 is still untagged, one
// with 20000 is not. The condition refers to the presets table as p, so the query it is put into
// has to use that alias.
constexpr const char* kUntaggedCondition = "p.presetID NOT IN (SELECT DISTINCT m.presetID FROM tagMap m WHERE m.tagID > 19999 )";
}

AM_Graphic* PresetUntaggedFolder::getIcon(AM_ViewMan* viewMan, bool showIcons) {
    return iconIf(viewMan, showIcons, "BrowserIcon-UntaggedFolder");
}

void PresetUntaggedFolder::attach() {
    PresetFolder::attach();
    invalidateCount();
}

int32_t PresetUntaggedFolder::countPresets() {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReadable(list))
        return 0;
    return countOf(*list, AM_Presets::makeFolderPresetsCountQuery(AM_Browser::showJunk(*list), kUntaggedCondition, AM_Browser::scopePath(*list)));
}

std::vector<PresetListItem> PresetUntaggedFolder::getItems() {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReadable(list))
        return {};
    return listOf(this, *list,
                  AM_Presets::makeFolderPresetsQuery(AM_Browser::showJunk(*list), kUntaggedCondition, AM_Browser::scopePath(*list), false));
}

// Counts the dropped presets that have user tags, since the others have nothing to lose. When none
// has any, no drop is offered; a path the library does not know is skipped.
DropFeedback PresetUntaggedFolder::getDropFeedback(Session& session) {
    DropFeedback feedback;
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return feedback;
    const AM_Clipboard::Item* presets = AM_Browser::findFileItem(session, AM_Browser::presetContentType(*list));
    if (presets == nullptr || presets->isPromised() || list->countAcceptablePaths(presets->paths(), AM_Browser::isH2pCandidate) == 0 ||
        !AM_Browser::libraryReady(list))
        return feedback;
    int32_t tagged = 0;
    for (const fs::path& path : presets->paths())
        if (const std::optional<int64_t> id = list->getDatabase()->impl()->findPresetID(path))
            tagged += list->getDatabase()->countUserTags(*id) > 0 ? 1 : 0;
    if (tagged == 0)
        return feedback;
    feedback.count += tagged;
    if (Session::chooseDropEffect(feedback, session, kChangeEffect, true) != 0)
        feedback.message = "Remove All Tags";
    return feedback;
}

bool PresetUntaggedFolder::dropItem(Session& session) {
    ModulePresetList* list = getPresetList();
    if (list == nullptr)
        return false;
    const std::vector<fs::path>& paths = pathsOf(AM_Browser::findFileItem(session, AM_Browser::presetContentType(*list)));
    // The upper end is the largest signed 32-bit number, so in practice the range is open above
    // the first vocabulary tag.
    return !paths.empty() && AM_Browser::removeTagRangeForPaths(*list, paths, AM_Presets::kFirstVocabularyTag, 2147483647, true) > 0;
}

AM_Graphic* PresetDoubleNameFolder::getIcon(AM_ViewMan* viewMan, bool showIcons) {
    return iconIf(viewMan, showIcons, "BrowserIcon-SearchFolder");
}

void PresetDoubleNameFolder::attach() {
    PresetFolder::attach();
    invalidateCount();
}

// Only a change of names can make names equal or different, so bank and author changes leave the
// count alone.
void PresetDoubleNameFolder::onMetaDataKindChanged(int32_t kind) {
    if (kind == AM_Presets::kMetaName)
        invalidateCount();
}

int32_t PresetDoubleNameFolder::countPresets() {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReadable(list))
        return 0;
    // The presets holding a repeated name are counted, not the names: without a scope, three
    // presets called "Init" give 3.
    std::string sql = "SELECT COUNT(p.presetID) FROM presets p WHERE p.name IN (SELECT p.name FROM presets p ";
    if (const std::optional<std::string> scope = AM_Browser::scopePath(*list))
        sql += "WHERE " + AM_Presets::makeFolderCondition("p.path", *scope) + " ";
    sql += "GROUP BY p.name HAVING COUNT(*) > 1);";
    return countOf(*list, sql);
}

std::vector<PresetListItem> PresetDoubleNameFolder::getItems() {
    ModulePresetList* list = getPresetList();
    if (!AM_Browser::libraryReadable(list))
        return {};
    return listOf(this, *list, AM_Presets::makeDuplicateNamesQuery(AM_Browser::scopePath(*list)));
}

// ---- searches --------------------------------------------------------------------------------------------

PresetSearchFolder::PresetSearchFolder(std::shared_ptr<AM_Presets::SearchList> list, int32_t kind)
    : PresetFolder(list != nullptr ? list->getDisplayName() : std::string()), list_(std::move(list)), kind_(kind) {}

// The kind also decides what the item folders allow: searches of kind 0 can be renamed and
// deleted, those of kind 1 can be saved.
AM_Graphic* PresetSearchFolder::getIcon(AM_ViewMan* viewMan, bool showIcons) {
    if (kind_ == 1)
        return iconIf(viewMan, showIcons, "BrowserIcon-SearchFolder");
    if (kind_ == 0)
        return iconIf(viewMan, showIcons, "BrowserIcon-SavedSearch");
    return nullptr;
}

// Counts the searches in the list, not the presets they would find.
int32_t PresetSearchFolder::countPresets() { return list_ != nullptr ? static_cast<int32_t>(list_->items().size()) : 0; }

bool PresetSearchFolder::hasContent() { return list_ != nullptr && !list_->items().empty(); }

void PresetSearchFolder::attach() {
    PresetFolder::attach();
    rebuildItems();
}

std::vector<std::string> PresetSearchFolder::getSearchItems() const {
    return list_ != nullptr ? list_->getActions() : std::vector<std::string>{};
}

// The search list itself judges the label through performAction. When it accepts, the children are
// rebuilt, so pointers to the item folders do not survive a successful call.
bool PresetSearchFolder::remove(const std::string& actionLabel, const std::vector<std::string>&) {
    if (list_ == nullptr || !AM_Browser::libraryReady(getPresetList()) || !list_->performAction(actionLabel))
        return false;
    rebuildItems();
    return true;
}

// Unlike the bank and author folders, nothing is reused: the old item folders are destroyed and
// new ones made, while the searches themselves stay in the list.
void PresetSearchFolder::rebuildItems() {
    clearChildren();
    if (list_ == nullptr)
        return;
    for (const AM_Presets::SearchItemPtr& search : list_->items())
        adopt(this, std::make_unique<PresetSearchItemFolder>(search));
}

// The folder's name is the ID of the search as text, "0" without a search; the text for the user
// is searchLabel_. Reading search for the base class is valid because the base is initialised
// before search_ takes the pointer by move.
PresetSearchItemFolder::PresetSearchItemFolder(AM_Presets::SearchItemPtr search)
    : PresetFolderWithCountInName(std::to_string(search != nullptr ? search->ID : 0)), search_(std::move(search)) {
    if (search_ != nullptr)
        searchLabel_ = search_->name;
}

// Null while there is no parent, or one of another type, so the result has to be checked before
// use.
PresetSearchFolder* PresetSearchItemFolder::parentSearchFolder() const { return dynamic_cast<PresetSearchFolder*>(parent_); }

AM_Graphic* PresetSearchItemFolder::getIcon(AM_ViewMan* viewMan, bool showIcons) {
    return parent_ != nullptr ? parent_->getIcon(viewMan, showIcons) : nullptr;
}

bool PresetSearchItemFolder::canRename() const {
    const PresetSearchFolder* parent = parentSearchFolder();
    return parent != nullptr && parent->getKind() == 0;
}

void PresetSearchItemFolder::attach() {
    PresetFolder::attach();
    updateLabel();
}

// A search without a name is described from its content. That takes the tag description of the
// library, which is reached through the preset list, so it happens on attaching and not in the
// constructor. A named search keeps the label set there.
void PresetSearchItemFolder::updateLabel() {
    ModulePresetList* list = getPresetList();
    if (search_ != nullptr && search_->name.empty() && list != nullptr && list->getDatabase() != nullptr)
        searchLabel_ = AM_Presets::describeSearchText(*search_, list->getDatabase()->impl()->tagDescription(), true);
    invalidateCount();
}

// An unnamed search whose description is empty too appears as "all presets".
std::string PresetSearchItemFolder::getLabelText() const { return searchLabel_.empty() ? std::string("all presets") : searchLabel_; }

// The method returns a reference, so the text is first stored in sortName_. The next call
// overwrites it, and a caller that needs the older text has to copy it.
const std::string& PresetSearchItemFolder::getSortName() const {
    sortName_ = getLabelText();
    return sortName_;
}

namespace {

// The tag a search is restricted to: that of the list's directory folder, when it has one.
std::optional<int64_t> contextTag(ModulePresetList& list) {
    PresetFolder* folder = list.getDirectoryFolderPath() ? list.getDirectoryFolder() : nullptr;
    return folder != nullptr ? folder->getTagID() : std::nullopt;
}

}  // namespace

int32_t PresetSearchItemFolder::countPresets() {
    ModulePresetList* list = getPresetList();
    if (search_ == nullptr || !AM_Browser::libraryReadable(list))
        return 0;
    // The statement is built inside the try as well, so a search that cannot be turned into SQL
    // counts as 0, just like a query that fails.
    try {
        return list->getDatabase()->impl()->queryInt(search_->makeCountQuery(list->getDatabase()->impl()->tagDescription(), contextTag(*list),
                                                                              AM_Browser::scopePath(*list), AM_Browser::showJunk(*list)));
    } catch (const std::exception& e) {
        AM_STD::log("PresetSearch getPresetCount error:%s", e.what());
        return 0;
    }
}

std::vector<PresetListItem> PresetSearchItemFolder::getItems() {
    ModulePresetList* list = getPresetList();
    if (search_ == nullptr || !AM_Browser::libraryReadable(list))
        return {};
    // The presets held in memory answer a search while the user types; the statement is the
    // road for what they leave to SQL, and the reference they are tested against.
    AM_Presets::Database::Impl* library = list->getDatabase()->impl();
    // An empty optional means the catalogue leaves this search to SQL. An empty list of rows is a
    // valid answer and does not lead to the query below.
    if (std::optional<AM_Presets::PresetRows> found = library->searchCatalogue(*search_, contextTag(*list), AM_Browser::scopePath(*list),
                                                                             AM_Browser::showJunk(*list), &AM_Browser::librarySortKey))
        return PresetListItem::makeItems(this, {}, std::move(*found));
    return getItemsFromLibraryQuery();
}

// Repeats the checks of getItems, so it can be called on its own.
std::vector<PresetListItem> PresetSearchItemFolder::getItemsFromLibraryQuery() {
    ModulePresetList* list = getPresetList();
    if (search_ == nullptr || !AM_Browser::libraryReadable(list))
        return {};
    try {
        // The rows in the order of the name-ordered query with the marks joined
        // (makePresetQuery), read without either: far faster for searches of many presets.
        std::vector<PresetListItem> rows = PresetListItem::makeItems(
            this, {},
            list->getDatabase()->queryPresetsWithMarks(search_->makeUnorderedPresetQuery(
                list->getDatabase()->impl()->tagDescription(), contextTag(*list), AM_Browser::scopePath(*list), AM_Browser::showJunk(*list))));
        // The statement promises no order, so without this sort the rows would come in whatever
        // order the database reads them.
        AM_Browser::sortLibraryRowsNaturally(rows);
        return rows;
    } catch (const std::exception& e) {
        AM_STD::log("PresetSearch getPresets error:%s", e.what());
        return {};
    }
}

namespace {

// The library's search lists tell the user through the editor's message boxes.
class EditorBoxes final : public AM_Presets::ModalBoxQueue {
public:
    explicit EditorBoxes(AM_ViewMan* viewMan) : viewMan_(viewMan) {}
    void queueSimpleMessageBox(const std::string& headline, const std::string& message) override {
        // The box is not deleted here once it is queued. Without a view manager the message goes
        // to the log, so it is not lost.
        if (viewMan_ != nullptr)
            viewMan_->queueModalBox(new AM_View_SimpleMessageBox(viewMan_, headline.c_str(), message.c_str()));
        else
            AM_STD::log("%s: %s", headline.c_str(), message.c_str());
    }

private:
    AM_ViewMan* viewMan_;
};

// Delegates may rebuild the search folders in answer. An item folder that calls this has to count
// itself as destroyed afterwards and go on with what it copied before.
void tellSearchesChanged(ModulePresetList& list) {
    for (AM_Presets::DatabaseUpdatesDelegate* delegate : list.getDatabase()->impl()->delegates())
        delegate->searchesChanged(list.getDatabase().get());
}

}  // namespace

void PresetSearchItemFolder::rename(int32_t, const std::string& name) {
    ModulePresetList* list = getPresetList();
    PresetSearchFolder* parent = parentSearchFolder();
    if (!AM_Browser::libraryReady(list) || parent == nullptr || parent->getList() == nullptr)
        return;
    // The queue lives on the stack, so the list may use the pointer only during the rename call.
    EditorBoxes boxes(list->getOwner());
    parent->getList()->rename(&boxes, search_, name);
    // Has to stay the last step, since this folder may be gone when it returns.
    tellSearchesChanged(*list);
}

// remove() compares its action label with these same words, so a change of wording has to be made
// in both places.
std::vector<std::string> PresetSearchItemFolder::getSearchItems() const {
    const PresetSearchFolder* parent = parentSearchFolder();
    return {parent != nullptr && parent->getKind() == 1 ? "Save Search" : "Delete"};
}

bool PresetSearchItemFolder::remove(const std::string& actionLabel, const std::vector<std::string>&) {
    ModulePresetList* list = getPresetList();
    PresetSearchFolder* parent = parentSearchFolder();
    if (!AM_Browser::libraryReady(list) || parent == nullptr || parent->getList() == nullptr || search_ == nullptr)
        return false;
    const AM_Presets::SearchItemPtr search = search_;  // this folder goes with the rebuild below
    if (actionLabel == "Save Search") {
        const std::shared_ptr<AM_Presets::SavedSearches>& saved = list->getDatabase()->impl()->savedSearches();
        if (saved == nullptr)
            return false;
        // The root is fetched while this folder still hangs in the tree; after the notice below
        // its parent link can no longer be used.
        PresetFolder* root = getAncestorAtLevel(0);
        // The search has to leave the old list before it gets its new ID, or remove would be given
        // an ID the old list does not know.
        parent->getList()->remove(search->ID);
        search->ID = saved->getFreeID();
        saved->insert(search);
        tellSearchesChanged(*list);
        // The same search object was put into the saved searches, so the new folder is recognised
        // by comparing the pointers; the folder's own name will not do, because the ID has been
        // replaced.
        PresetFolder* found = root->findFolder([&](PresetFolder& f) {
            auto* item = dynamic_cast<PresetSearchItemFolder*>(&f);
            return item != nullptr && item->getSearch() == search;
        });
        if (found == nullptr)
            return false;
        list->listFolder(found, true);
        return true;
    }
    if (actionLabel == "Delete") {
        parent->getList()->remove(search->ID);
        tellSearchesChanged(*list);
        // The parent outlives the rebuild, which replaces just its children. After the last search
        // is deleted there is nothing to show, so the list is left as it is and the action still
        // counts as done.
        if (!parent->children().empty())
            list->listFolder(parent, true);
        return true;
    }
    return false;
}
