/*
 * Keeps the items of a search list in memory in step with their table, through the connection and
 * notifications of the owner. Additions go through the owner's writeSearches, which may queue
 * them; the other changes run on its connection directly. The base class does the storing and
 * loading and calls virtual hooks for table name, order, trimming and duplicates, which
 * SearchHistory and SavedSearches fill in. An insert or load ends by telling the owner, so that
 * views can refresh.
 */
#include "presetdb/AM_SearchList.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "presetdb/AM_SqlHelpers.h"

namespace AM_Presets {

namespace {

// The values of SQLITE_ROW and SQLITE_DONE, which step() answers.
constexpr int kRow = 100;
constexpr int kDone = 101;

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// The format must hold exactly one %s, for the exception's text.
void printError(const char* format, const std::exception& e) { AM_STD::log(format, e.what()); }

}  // namespace

SearchList::SearchList(SearchListOwner& owner, int limit) : owner_(owner), limit_(limit) {}

SearchList::~SearchList() = default;

// The parameter numbers are shared by insert and update. Insert's nine plain "?" count up in
// column order, while update names ?1 to ?9, because there the ID stands last in the statement. A
// new column must be added here, in both statements, in createTable and in load.
void SearchList::bindItem(AM_Sqlite::Statement& statement, const SearchItem& item) const {
    statement.bindInt64(1, item.ID);
    statement.bindInt64(2, item.created);
    statement.bindText(3, item.name);  // empty texts are stored as NULL
    statement.bindText(4, item.searchString);
    statement.bindText(5, item.searchPath);
    statement.bindText(6, joinIDs(item.tagsIncluded));
    statement.bindText(7, joinIDs(item.tagsExcluded));
    statement.bindText(8, joinIDs(item.allInGroup));
    statement.bindText(9, item.userInput.data(), item.userInput.size());
}

// The ID is chosen from the items in memory, so it is free only as long as these match the table.
// A null answer means the list did not take the item.
SearchItemPtr SearchList::addSearch(const std::string& userInput, std::span<const int64_t> includedTags,
                                    std::span<const int64_t> allInGroupIDs, const std::optional<std::string>& name) {
    auto item = std::make_shared<SearchItem>();
    item->ID = getFreeID();
    item->created = now();
    item->setFromUserInput(includedTags, allInGroupIDs, owner_.tagDescription(), userInput);
    if (name)
        item->name = *name;
    return insert(item) ? item : nullptr;
}

bool SearchList::insert(const SearchItemPtr& item) {
    // A copy goes into the write: a queued write, or one a scan applies again to its own rows,
    // stores the search as it was added; applied again, the row replaces the one it may find.
    const std::string columns = getTableName() +
                                "(ID, created, name, searchString, searchPath, tagsIncluded, tagsExcluded, allInGroup, userInput) "
                                "VALUES(?,?,?,?,?,?,?,?,?);";
    // The write may run after this method has returned, so it holds its own column text and item.
    // It also holds the list itself for bindItem, so the list must still exist when a queued write
    // runs.
    const bool written = owner_.writeSearches("add search", [this, columns, copy = *item](const AM_Sqlite::Connection& db, bool again) {
        AM_Sqlite::Statement statement(db, (again ? "INSERT OR REPLACE INTO " : "INSERT INTO ") + columns);
        bindItem(statement, copy);
        if (statement.step() != kDone)
            throw std::runtime_error("the row was not written");
    });
    if (!written) {
        AM_STD::log("Failed to add search item with ID:%d", static_cast<int>(item->ID));
        return false;
    }
    // The new item joins before the trim, so it counts: with a limit of 10, the eleventh entry
    // makes the oldest one go. It is exempt from the removal of empty searches, and the sort comes
    // last because the item was put at the end.
    items_.push_back(item);
    trimToLimit();
    removeEmptySearches(item->ID);
    sort();
    owner_.notifySearchesChanged();
    owner_.incrementChangeCounter();
    return true;
}

bool SearchList::updateSearch(const SearchItemPtr& item, const std::string& userInput, std::span<const int64_t> includedTags,
                              std::span<const int64_t> allInGroupIDs) {
    item->setFromUserInput(includedTags, allInGroupIDs, owner_.tagDescription(), userInput);
    return update(item);
}

// The item is written as it stands in memory, so change it first. A statement that matches no row
// also finishes, so true does not prove that a row was there.
bool SearchList::update(const SearchItemPtr& item) {
    AM_Sqlite::Statement statement(owner_.connection(),
                                   "UPDATE " + getTableName() +
                                       " SET  created = ?2, name = ?3, searchString = ?4, searchPath = ?5, tagsIncluded = ?6, "
                                       "tagsExcluded = ?7, allInGroup = ?8, userInput = ?9 WHERE ID = ?1;");
    bindItem(statement, *item);
    const bool done = statement.step() == kDone;
    // A new time or name may move the item, so the display order is made again.
    sort();
    owner_.incrementChangeCounter();
    owner_.notifySearchUpdated();
    return done;
}

bool SearchList::performAction(const std::string& action) {
    if (action != "Clear")
        return false;
    clear();
    return true;
}

void SearchList::remove(int64_t id) {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const SearchItemPtr& item) { return item->ID == id; });
    if (it == items_.end())
        return;
    try {
        // The row goes first: if the statement raises, the item stays in memory as well. Neither
        // the owner's notification nor its change counter is touched here, so callers that need
        // them do that themselves.
        AM_Sqlite::execute(owner_.connection(), "DELETE FROM " + getTableName() + " WHERE ID=" + std::to_string(id) + ";");
        items_.erase(it);
    } catch (const std::exception& e) {
        printError("error:%s", e);
    }
}

void SearchList::clear() {
    try {
        // As in remove, items are dropped only once the rows are gone, and a failure leaves the
        // list as it was and notifies nobody.
        AM_Sqlite::execute(owner_.connection(), "DELETE FROM " + getTableName() + ";");
        items_.clear();
        owner_.notifySearchesChanged();
    } catch (const std::exception& e) {
        printError("sqlite error:%s", e);
    }
}

// The name is checked before the item, so a bad name brings the message even for a null item.
// Without a view manager the refusal is silent.
void SearchList::rename(ModalBoxQueue* viewManager, const SearchItemPtr& item, const std::string& newName) {
    if (!AM_STD::isValidFileName(newName)) {
        if (viewManager)
            viewManager->queueSimpleMessageBox("Renaming folder failed", "The name '" + newName + "' can't be used.");
        return;
    }
    if (!item)
        return;
    try {
        AM_Sqlite::Statement statement(owner_.connection(), "UPDATE " + getTableName() + " SET name = ? WHERE ID = ?;");
        statement.bindText(1, newName.data(), newName.size());
        statement.bindInt64(2, item->ID);
        // The item takes the name only after the row has it; the sort then moves it to its new
        // place in a list ordered by name.
        if (statement.step() == kDone) {
            item->name = newName;
            sort();
        }
    } catch (const std::exception& e) {
        printError("error:%s", e);
    }
}

SearchItemPtr SearchList::findByID(int64_t id) const {
    for (const SearchItemPtr& item : items_)
        if (item->ID == id)
            return item;
    return nullptr;
}

// Walks the sorted IDs and stops at the first gap: for 0, 1, 3 the candidate goes 0, 1, 2 and
// stops at 3, so 2 is free. An empty list gives 0. The ID of a removed search is given out again.
int64_t SearchList::getFreeID() const {
    std::vector<int64_t> used;
    used.reserve(items_.size());
    for (const SearchItemPtr& item : items_)
        used.push_back(item->ID);
    std::sort(used.begin(), used.end());
    int64_t id = 0;
    for (int64_t taken : used) {
        if (taken > id)
            break;
        if (taken == id)
            ++id;
    }
    return id;
}

bool SearchList::hasTable() const { return tableExists(owner_.connection(), getTableName(), "table"); }

// There is no IF NOT EXISTS: for a table that already exists the error is logged and the table
// stays as it was. The primary key makes a plain insert fail on an ID already in use.
void SearchList::createTable() {
    try {
        AM_Sqlite::execute(owner_.connection(),
                           "CREATE TABLE " + getTableName() +
                               "(ID INTEGER PRIMARY KEY NOT NULL,created INT NOT NULL,name TEXT,searchString TEXT,searchPath TEXT,"
                               "tagsIncluded TEXT,tagsExcluded TEXT,allInGroup TEXT,userInput TEXT);");
    } catch (const std::exception& e) {
        printError("sqlite error:%s", e);
    }
}

void SearchList::load() {
    // Optional, so that the statement can be prepared inside the try and still be used after it.
    std::optional<AM_Sqlite::Statement> query;
    try {
        query.emplace(owner_.connection(),
                      "SELECT ID, created, name, searchString, searchPath, tagsIncluded, tagsExcluded, allInGroup, userInput FROM " +
                          getTableName() + " ORDER BY " + getOrderBy() + ";");
    } catch (const std::exception& e) {
        printError("sqlite error:%s", e);
        return;
    }
    // Cleared only after the statement was prepared, so a missing table leaves the old items in
    // place.
    items_.clear();
    SearchItemPtr newest;
    try {
        for (;;) {
            const int rc = query->step();
            if (rc == kDone)
                break;
            if (rc != kRow)
                AM_Sqlite::throwSqliteError(rc);
            auto item = std::make_shared<SearchItem>();
            item->ID = query->columnInt64(0);
            item->created = query->columnInt64(1);
            item->name = query->columnText(2);
            item->searchString = query->columnText(3);
            item->searchPath = query->columnText(4);
            // An ID list that does not parse raises, which ends the load before this item is
            // added.
            item->tagsIncluded = parseIDList(query->columnText(5));
            item->tagsExcluded = parseIDList(query->columnText(6));
            item->allInGroup = parseIDList(query->columnText(7));
            item->userInput = query->columnText(8);
            // The query's order differs between the lists, so the newest is found by time; of
            // equal times the first read wins.
            if (!newest || item->created > newest->created)
                newest = item;
            items_.push_back(std::move(item));
        }
    } catch (const std::exception& e) {
        printError("sqlite error:%s", e);
    }
    // removeDuplicatesOf notifies by itself when it removed something, so the list is announced
    // once either way. Saved searches answer false and are announced here.
    if (!newest || !removeDuplicatesOf(newest->ID))
        owner_.notifySearchesChanged();
}

// ---- SearchHistory ----

bool SearchHistory::removeDuplicatesOf(int64_t id) {
    SearchItemPtr kept;
    for (const SearchItemPtr& item : items_)
        if (item->ID == id)
            kept = item;
    // Without the entry to keep there is nothing to compare with.
    if (!kept)
        return false;
    bool removed = false;
    // Runs backwards because remove erases from the same vector: only entries already visited
    // move. The shared pointer taken in the loop keeps the item alive through its removal.
    for (size_t i = items_.size(); i-- > 0;) {
        const SearchItemPtr item = items_[i];
        // Empty searches are left alone, so for an empty kept entry nothing is removed;
        // removeEmptySearches deals with those.
        if (item != kept && !item->isEmpty() && item->equals(*kept)) {
            remove(item->ID);
            removed = true;
        }
    }
    if (!removed)
        return false;
    owner_.incrementChangeCounter();
    owner_.notifySearchesChanged();
    return true;
}

void SearchHistory::sort() {
    // The comparison must be strict: std::sort needs equal times to compare false both ways.
    // Entries of the same second may end up in any order.
    std::sort(items_.begin(), items_.end(), [](const SearchItemPtr& a, const SearchItemPtr& b) { return a->created > b->created; });
}

void SearchHistory::trimToLimit() {
    if (static_cast<int64_t>(items_.size()) <= limit_)
        return;
    const int64_t current = now();
    SearchItemPtr oldest;
    // Entries of the current second are passed over, so a search just added survives. If all were
    // made in this second, nothing goes and the list stays above its limit until a later insert.
    for (const SearchItemPtr& item : items_)
        if (item->created < current && (!oldest || item->created < oldest->created))
            oldest = item;
    if (oldest)
        remove(oldest->ID);
}

void SearchHistory::removeEmptySearches(int64_t keepID) {
    // Going backwards, an erase shifts only entries already checked.
    for (size_t i = items_.size(); i-- > 0;)
        if (i < items_.size() && items_[i]->ID != keepID && items_[i]->isEmpty())
            remove(items_[i]->ID);
}

// ---- SavedSearches ----

void SavedSearches::sort() {
    // Equal names are allowed and may end up in any order among themselves.
    std::sort(items_.begin(), items_.end(), [](const SearchItemPtr& a, const SearchItemPtr& b) { return a->name < b->name; });
}

}  // namespace AM_Presets
