#pragma once
// The two persistent search lists of a preset library: the search history (the last ten searches
// the user ran) and the saved searches (kept under a name, and the predefined searches). Each
// list keeps its items in memory in display order and mirrors every change into its own table
// of the library file. No lock of their own: the library's open and reload, the module preset
// lists and the browser folders call them on the GUI thread; the scan thread never does.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "presetdb/AM_SearchItem.h"
#include "presetdb/AM_Sqlite.h"

namespace AM_Tags {
class Description;
}

namespace AM_Presets {

// What a search list needs of the library that owns it: its connection and vocabulary, the
// notifications to the module preset lists, and the change counter other processes watch.
class SearchListOwner {
public:
    virtual ~SearchListOwner() = default;
    virtual const AM_Sqlite::Connection& connection() const = 0;
    virtual const AM_Tags::Description& tagDescription() const = 0;
    virtual void notifySearchesChanged() = 0;  // searchesChanged to every update delegate
    virtual void notifySearchUpdated() = 0;    // searchUpdated to every update delegate
    virtual void incrementChangeCounter() = 0;
    // Runs a write of the list's table now, or, while another connection (a scan) holds the
    // library, queues it and keeps it for the scan's own rows (`again` is set when it is applied
    // from the queue or over a scan's rows); false when it failed.
    virtual bool writeSearches(const char* what, std::function<void(const AM_Sqlite::Connection&, bool again)> write) = 0;
};

// Where a refused rename shows its message: a modal box with a headline, a text and one "OK"
// button, queued on the editor's view manager.
class ModalBoxQueue {
public:
    virtual ~ModalBoxQueue() = default;
    virtual void queueSimpleMessageBox(const std::string& headline, const std::string& message) = 0;
};

class SearchList {
public:
    SearchList(SearchListOwner& owner, int limit);
    virtual ~SearchList();
    SearchList(const SearchList&) = delete;
    SearchList& operator=(const SearchList&) = delete;

    // A new search with the lowest free ID, created now, filled from the user's input; null when
    // its row could not be written.
    virtual SearchItemPtr addSearch(const std::string& userInput, std::span<const int64_t> includedTags,
                                    std::span<const int64_t> allInGroupIDs, const std::optional<std::string>& name = std::nullopt);
    // Writes the item as a new row and adds it; a statement that does not finish is logged and
    // answers false. Failing binds raise.
    virtual bool insert(const SearchItemPtr& item);
    virtual bool updateSearch(const SearchItemPtr& item, const std::string& userInput, std::span<const int64_t> includedTags,
                              std::span<const int64_t> allInGroupIDs);
    // Rewrites the item's row; answers whether the statement finished.
    virtual bool update(const SearchItemPtr& item);
    virtual std::string getDisplayName() const = 0;
    virtual std::vector<std::string> getActions() const = 0;
    // "Clear" clears the list; any other action answers false.
    virtual bool performAction(const std::string& action);
    virtual bool removeDuplicatesOf(int64_t id) = 0;
    virtual void sort() = 0;
    virtual std::string getTableName() const = 0;
    virtual std::string getOrderBy() const = 0;
    virtual void trimToLimit() = 0;
    virtual void removeEmptySearches(int64_t keepID) = 0;

    // Deletes the search's row and item; nothing without such an item. No notification.
    void remove(int64_t id);
    void clear();
    // Renames a search, or, for a name a file could not carry, tells the user and keeps the old.
    void rename(ModalBoxQueue* viewManager, const SearchItemPtr& item, const std::string& newName);
    SearchItemPtr findByID(int64_t id) const;
    int64_t getFreeID() const;
    bool hasTable() const;
    void createTable();
    // Replaces the items by the table's rows; a row that cannot be read stops the load and
    // keeps the rows read before it.
    void load();

    const std::vector<SearchItemPtr>& items() const { return items_; }
    int limit() const { return limit_; }

protected:
    void bindItem(AM_Sqlite::Statement& statement, const SearchItem& item) const;

    std::vector<SearchItemPtr> items_;
    SearchListOwner& owner_;
    int limit_;
};

class SearchHistory : public SearchList {
public:
    explicit SearchHistory(SearchListOwner& owner, int limit = 10) : SearchList(owner, limit) {}
    std::string getDisplayName() const override { return "Search History"; }
    std::vector<std::string> getActions() const override { return {"Clear"}; }
    // Removes every other non-empty search equal to that one; true (after notifying) when any went.
    bool removeDuplicatesOf(int64_t id) override;
    void sort() override;  // newest first
    std::string getTableName() const override { return "main.searchHistory"; }
    std::string getOrderBy() const override { return "created DESC"; }
    // One item per call: the oldest, unless it was created in the current second.
    void trimToLimit() override;
    void removeEmptySearches(int64_t keepID) override;
};

class SavedSearches : public SearchList {
public:
    explicit SavedSearches(SearchListOwner& owner) : SearchList(owner, 0) {}
    std::string getDisplayName() const override { return "Saved Searches"; }
    std::vector<std::string> getActions() const override { return {}; }
    bool removeDuplicatesOf(int64_t) override { return false; }
    void sort() override;  // by name, byte order
    std::string getTableName() const override { return "main.savedSearches"; }
    std::string getOrderBy() const override { return "name COLLATE NOCASE"; }
    void trimToLimit() override {}
    void removeEmptySearches(int64_t) override {}
};

}  // namespace AM_Presets
