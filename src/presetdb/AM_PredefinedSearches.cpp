/*
 * Carries searches from a JSON file into a library in two steps, with a table between them.
 * createPredefinedSearches reads and checks the file through readSearches, then replaces the table
 * predefinedSearches; installPredefinedSearches compares that table with main.installedSearches
 * and passes what is new to SavedSearches. The comparison uses the id alone: a search given a new
 * id in the file counts as new, while a new name or text under an old id does not reach a library
 * that has recorded that id.
 */
#include "presetdb/AM_PredefinedSearches.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/AM_Log.h"
#include "presetdb/AM_SearchList.h"
#include "presetdb/AM_SqlHelpers.h"
#include "presetdb/AM_TagsDatabase.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

// The results of Statement::step, with the values of SQLITE_ROW and SQLITE_DONE.
constexpr int kRow = 100;
constexpr int kDone = 101;

struct PredefinedSearch {
    std::string id, name, search;
};

std::string textMember(const nlohmann::json& element, const char* key, size_t number) {
    const auto it = element.find(key);
    if (it == element.end() || !it->is_string())
        throw std::runtime_error("search " + std::to_string(number) + " has no text \"" + key + "\"");
    return it->get<std::string>();
}

// The whole file, checked before anything is written: a fault anywhere raises with its reason.
std::vector<PredefinedSearch> readSearches(const fs::path& jsonPath) {
    std::ifstream file(jsonPath, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    // A file that could not be opened shows here. An empty one passes, but parse then raises on
    // the empty text, so it is refused too.
    if (!file)
        throw std::runtime_error("the file cannot be read");
    const nlohmann::json root = nlohmann::json::parse(content.str());
    if (!root.is_object())
        throw std::runtime_error("the top level is not an object");
    std::vector<PredefinedSearch> searches;
    // A file without this member is valid and gives no searches; the caller then still creates the
    // table, with no rows.
    const auto list = root.find("predefinedSearches");
    if (list == root.end())
        return searches;
    // An object is accepted as well as an array; the loop then visits its values and ignores its
    // keys.
    if (!list->is_array() && !list->is_object())
        throw std::runtime_error("\"predefinedSearches\" holds no searches");
    for (const nlohmann::json& element : *list) {
        // Counts from 1 for the messages: with two searches read, a fault in the next is reported
        // as search 3.
        const size_t number = searches.size() + 1;
        if (!element.is_object())
            throw std::runtime_error("search " + std::to_string(number) + " is not an object");
        searches.push_back({textMember(element, "id", number), textMember(element, "name", number), textMember(element, "search", number)});
    }
    return searches;
}

}  // namespace

void createPredefinedSearches(const AM_Sqlite::Connection& tagsDatabase, const fs::path& jsonPath) {
    const std::string path = AM_Sqlite::pathToUtf8(jsonPath);
    std::error_code error;
    std::vector<PredefinedSearch> searches;
    // With an error_code, exists answers false when the lookup fails instead of raising, so that
    // case is treated like a missing file.
    if (fs::exists(jsonPath, error)) {
        // A broken file must not cost the table of the last good one.
        try {
            searches = readSearches(jsonPath);
        } catch (const std::exception& e) {
            AM_STD::log("ERROR: Predefined Searches file '%s' is not used: %s", path.c_str(), e.what());
            return;
        }
    }
    // Dropped even when the file is gone, so that installPredefinedSearches finds no table and
    // stops there.
    AM_Sqlite::execute(tagsDatabase, "DROP TABLE IF EXISTS predefinedSearches;");
    if (!fs::exists(jsonPath, error)) {
        AM_STD::log("No file @ '%s' - Predefined Searches are not created.", path.c_str());
        return;
    }
    AM_STD::log("Creating Predefined Searches from file '%s':", path.c_str());
    AM_Sqlite::execute(tagsDatabase, "CREATE TABLE predefinedSearches(id TEXT NOT NULL, name TEXT NOT NULL, search TEXT NOT NULL);");
    AM_Sqlite::Statement insert(tagsDatabase, "INSERT INTO predefinedSearches(id, name, search) VALUES(?,?,?);");
    int number = 0;
    for (const PredefinedSearch& search : searches) {
        AM_STD::log("  %d-id:'%s' name:'%s' search:'%s'", ++number, search.id.c_str(), search.name.c_str(), search.search.c_str());
        insert.bindText(1, search.id.data(), search.id.size());
        insert.bindText(2, search.name.data(), search.name.size());
        insert.bindText(3, search.search.data(), search.search.size());
        insert.step();
        insert.resetAndClearBindings();
    }
}

bool installPredefinedSearches(SavedSearches& savedSearches, const AM_Sqlite::Connection& database) {
    if (!tableExists(database, "tagsDB.predefinedSearches", "table"))
        return false;
    // A library without the table has installed nothing, so all ids count as new. NOT NULL matters
    // to the query below: a single NULL among the ids would keep NOT IN from ever being true, and
    // nothing would be installed.
    if (!tableExists(database, "main.installedSearches", "table"))
        AM_Sqlite::execute(database, "CREATE TABLE main.installedSearches(id TEXT NOT NULL);");
    // Filled completely before anything is written, because the loop below inserts into the very
    // table that the query's inner SELECT reads.
    std::vector<PredefinedSearch> pending;
    try {
        AM_Sqlite::Statement query(database,
                                   "SELECT id, name, search FROM tagsDB.predefinedSearches WHERE id NOT IN (SELECT id FROM "
                                   "main.installedSearches);");
        for (int rc = query.step(); rc != kDone; rc = query.step()) {
            if (rc != kRow)
                AM_Sqlite::throwSqliteError(rc);
            pending.push_back({query.columnText(0), query.columnText(1), query.columnText(2)});
        }
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
    if (pending.empty())
        return false;
    AM_Sqlite::Statement record(database, "INSERT INTO main.installedSearches(id) VALUES(?);");
    for (const PredefinedSearch& search : pending) {
        AM_STD::log("Creating Saved Search: '%s'-'%s'-'%s'", search.id.c_str(), search.name.c_str(), search.search.c_str());
        // A search that could not be written is tried again at the next opening.
        if (!savedSearches.addSearch(search.search, {}, {}, search.name))
            continue;
        try {
            record.bindText(1, search.id.data(), search.id.size());
            const int rc = record.step();
            // Reset before the result is checked, so that the statement is ready for the next
            // search even when this insert failed.
            record.resetAndClearBindings();
            if (rc != kDone)
                AM_Sqlite::throwSqliteError(rc);
        } catch (const AM_Sqlite::sqlite_exception& e) {
            AM_STD::log("sqlite error:%s\n", e.what());
        }
    }
    // Says that searches were pending, not that they were added: it is reached even if addSearch
    // refused them all.
    return true;
}

void registerPredefinedSearchesCreator() { AM_Tags::setPredefinedSearchesCreator(&createPredefinedSearches); }

}  // namespace AM_Presets
