/*
 * Keeps, rebuilds or replaces the tags database of a preset library. createDatabase makes that
 * choice and hands the work to build, which has fill write a side file and then renames it into
 * place. Inside fill's transaction the tables come first, then the parser drives a
 * DatabaseCreationDelegate that turns its calls into group and tag rows, and last the NKS mapping
 * and the predefined searches are added. The delegate holds the parse state: the current group and
 * sub-category and the next free ids. Rows depend on the order of the calls, since a tag goes to
 * whatever group was opened last.
 */
#include "presetdb/AM_TagsDatabase.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "foundation/AM_FileView.h"
#include "foundation/AM_Log.h"
#include "presetdb/AM_TagTables.h"
#include "presetdb/AM_TagsNKSMapping.h"

namespace fs = std::filesystem;

namespace AM_Tags {

namespace {

// The static lives inside the function so that it is constructed on first use, which makes it
// usable from other files' static initialisation too.
PredefinedSearchesCreator& predefinedSearchesCreator() {
    static PredefinedSearchesCreator creator;
    return creator;
}

// The drops let the script run on a file that already has these tables. tagID is a primary key
// over all groups, so two groups cannot use the same tag id; the delegate's numbering relies on
// separate ranges. The NKS tables have no key, so a repeated mapping is stored as a second row.
constexpr const char* kCreationScript =
    "DROP TABLE IF EXISTS tagGlobals;DROP TABLE IF EXISTS tags;DROP TABLE IF EXISTS tagGroups;"
    "DROP TABLE IF EXISTS NKSTypes;DROP TABLE IF EXISTS NKSFeatureApplicationModes;"
    "DROP TABLE IF EXISTS NKSCharacterModes;DROP TABLE IF EXISTS NKSCategoryModes;"
    "DROP TABLE IF EXISTS NKSPreDefinedModes;DROP TABLE IF EXISTS NKSPreDefinedTypes;"
    "CREATE TABLE NKSPreDefinedModes(mode TEXT NOT NULL);"
    "CREATE TABLE NKSPreDefinedTypes(type TEXT NOT NULL,subtype TEXT NOT NULL);"
    "CREATE TABLE NKSFeatureApplicationModes(feature TEXT NOT NULL,mode TEXT NOT NULL);"
    "CREATE TABLE NKSCharacterModes(character TEXT NOT NULL,mode TEXT NOT NULL);"
    "CREATE TABLE NKSCategoryModes(category TEXT NOT NULL,subcategory TEXT NOT NULL,mode TEXT NOT NULL);"
    "CREATE TABLE NKSTypes(maptype INTEGER NOT NULL,category TEXT NOT NULL,subcategory TEXT NOT NULL,type TEXT NOT NULL,subtype TEXT NOT NULL);"
    "CREATE TABLE tagGroups(tagGroupID INTEGER PRIMARY KEY NOT NULL,name TEXT NOT NULL,mode INTEGER NOT NULL,parentID INTEGER,alt TEXT);"
    "CREATE TABLE tags(tagID INTEGER PRIMARY KEY NOT NULL,name TEXT NOT NULL,tagGroupID INTEGER NOT NULL,alt TEXT);"
    "CREATE TABLE tagGlobals(version INT NOT NULL,product TEXT NOT NULL,creation INT NOT NULL,displaysGroups INT NOT NULL,NKSKind INT NOT NULL,NKSVersion INT NOT NULL);";

std::string markName(int index) { return index == 0 ? std::string("Junk") : "Favourite " + std::to_string(index); }

// The overload with an error code makes a path that cannot be examined count as absent instead of
// raising.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

// The file the build writes; renamed over the tags database once it is complete. The process id
// keeps two processes that open the same library from writing into one file.
fs::path buildingPath(const fs::path& tagsDatabase) {
    // Appending to the whole path keeps the side file in the same folder, and so on the same file
    // system, as the rename needs. "Piano.tagsdb" in process 4711 becomes
    // "Piano.tagsdb.building-4711".
    fs::path path = tagsDatabase;
    path += ".building-" + std::to_string(::getpid());
    return path;
}

// A rollback journal left under this name would be taken by SQLite as belonging to the new file,
// so it goes together with the database. Errors are ignored because usually neither file exists.
void removeBuildFiles(const fs::path& building) {
    std::error_code error;
    fs::remove(building, error);
    fs::path journal = building;
    journal += "-journal";
    fs::remove(journal, error);
}

// Fills a fresh database file; answers the creation result. Raises whatever the tag list, the
// mapping text or the predefined searches raise.
int fill(const fs::path& file, const fs::path& tagList, const fs::path& nksMapping, bool minimal) {
    AM_Sqlite::Connection database(AM_Sqlite::pathToUtf8(file));
    // One transaction: hundreds of rows would otherwise each wait for the disk.
    AM_Sqlite::Transaction transaction(database, AM_Sqlite::Transaction::Kind::Immediate);
    // The product text is the tag list's file name without folder and extension: "Piano.tags"
    // gives "Piano". It is written for a minimal database too.
    createTables(database, AM_Sqlite::pathToUtf8(tagList.stem()));
    int result = kMadeWithoutTagList;
    std::error_code error;
    AM_FileView view;
    // On failure file_size answers the largest possible number, which passes the test for more
    // than 0, so the error has to be tested after it. When a condition fails the view stays empty
    // and the minimal branch runs.
    if (!minimal && !tagList.empty() && fs::is_regular_file(tagList, error) && fs::file_size(tagList, error) > 0 && !error)
        view = AM_FileView(tagList);
    if (!view.empty()) {
        {
            DatabaseCreationDelegate delegate(database);
            AM_Parser::parseMetaComment(view.text(), delegate);  // its faults raise; its answer tells nothing more
        }
        // A list of nothing but comments made no group: the marks are there all the same.
        if (!AM_Presets::findTagGroupID(database, nullptr, "Favourites", std::nullopt))
            createFavourites(database, 2);
        // Mapping lines that are refused are logged and counted there; the count is not used here,
        // so they do not stop the build. A mapping file that cannot be read raises and does.
        if (fileExists(nksMapping))
            processNKSMapping(nksMapping, database);
        // An empty function tests false. The creator is called before the transaction ends, with
        // the tag and mapping rows already written.
        if (const PredefinedSearchesCreator& creator = predefinedSearchesCreator())
            creator(database, predefinedSearchesPath(nksMapping));
        result = kMadeFromTagList;
    } else {
        createFavourites(database, 2);
    }
    transaction.end();
    return result;
}

// Builds into a side file and renames it over the tags database when complete. On failure the
// side file is removed and the failure raised.
int build(const fs::path& tagsDatabase, const fs::path& tagList, const fs::path& nksMapping, bool minimal) {
    const fs::path building = buildingPath(tagsDatabase);
    removeBuildFiles(building);
    try {
        // The connection is a local of fill and is gone when it returns, so the finished file is
        // no longer held open by it when the rename comes.
        const int result = fill(building, tagList, nksMapping, minimal);
        fs::rename(building, tagsDatabase);
        return result;
    } catch (...) {
        // Catches everything because a fault may also arrive as a plain text pointer, which
        // createDatabase handles separately. The bare throw passes on the original object.
        removeBuildFiles(building);
        throw;
    }
}

}  // namespace

void setPredefinedSearchesCreator(PredefinedSearchesCreator creator) { predefinedSearchesCreator() = std::move(creator); }

fs::path tagsDatabasePath(const fs::path& tagList) {
    fs::path path = tagList;
    path += "db";
    return path;
}

// Only the last extension is dropped: "lib/Piano.nksmap" gives
// "lib/Piano_PredefinedSearches.json".
fs::path predefinedSearchesPath(const fs::path& nksMapping) {
    fs::path name = nksMapping.stem();
    name += "_PredefinedSearches.json";
    return nksMapping.parent_path() / name;
}

void createTables(const AM_Sqlite::Connection& database, const std::string& product) {
    std::string message;
    try {
        AM_Sqlite::execute(database, kCreationScript, &message);
        // The product text is bound, so a folder name with a quote cannot break the statement.
        AM_Sqlite::Statement globals(database, "INSERT INTO tagGlobals(version, product, creation, displaysGroups, NKSKind, NKSVersion) VALUES(1, ?, ?, 1, 1, 0);");
        globals.bindText(1, product.data(), product.size());
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        globals.bindInt64(2, std::chrono::duration_cast<std::chrono::seconds>(now).count());
        const int rc = globals.step();
        // 101 is SQLite's "done", the answer of an insert that stored its row. The connection's
        // message is fetched before throwing, while the failed step is still its latest call; the
        // handler below prefers it to the exception's own text.
        if (rc != 101) {
            message = database.lastErrorMessage();
            AM_Sqlite::throwSqliteError(rc);
        }
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error createing tag database:%s", message.empty() ? e.what() : message.c_str());
    }
}

// Can be called again on the same database, since marks that exist by name are skipped: a call
// with 2 followed by one with 5 adds only 2, 3 and 4. A count of 0 still gives two marks, and 200
// gives 98.
void createFavourites(const AM_Sqlite::Connection& database, int count) {
    count = std::clamp(count, 2, 98);
    std::optional<int64_t> groupId = AM_Presets::findTagGroupID(database, nullptr, "Favourites", std::nullopt);
    if (!groupId) {
        AM_Presets::insertTagGroup(database, "Favourites", 0, 2, std::nullopt, std::nullopt);
        groupId = 0;
    }
    for (int i = 0; i < count; ++i) {
        const std::string name = markName(i);
        // The alternate text of a mark is its number, so "Favourite 3" has "3" and "Junk" has
        // none. The string must outlive the insert, which receives only a view of it.
        const std::string alternate = std::to_string(i);
        if (AM_Presets::findTagID(database, name, *groupId))
            continue;
        AM_Presets::insertTag(database, name, i, *groupId, i == 0 ? std::nullopt : std::optional<std::string_view>(alternate));
    }
}

std::optional<std::string> tagsDatabaseDamage(const fs::path& tagsDatabase) {
    try {
        AM_Sqlite::Connection database(AM_Sqlite::pathToUtf8(tagsDatabase));
        AM_Sqlite::Statement check(database, "PRAGMA quick_check;");
        const int rc = check.step();
        // 100 is SQLite's "row". quick_check answers a single row "ok" for a sound file and
        // otherwise rows describing the faults, of which the first is reported.
        if (rc != 100)
            AM_Sqlite::throwSqliteError(rc);
        if (check.columnText(0) != "ok")
            return check.columnText(0);
        // The value is dropped; the query is there to fail on a file without the tagGlobals table.
        // A file of zero bytes, for instance, is a valid empty SQLite database and passes
        // quick_check.
        AM_Sqlite::queryInt64(database, "SELECT creation FROM tagGlobals;");
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

int createDatabase(const fs::path& tagList, const fs::path& tagsDatabase, const fs::path& nksMapping) {
    bool haveDatabase = fileExists(tagsDatabase);
    // The file is generated: a damaged one is made again rather than failing every opening.
    if (haveDatabase) {
        if (const std::optional<std::string> damage = tagsDatabaseDamage(tagsDatabase)) {
            AM_STD::logFormat("ERROR: the tags database '{}' is damaged ({}); it is built again.", AM_Sqlite::pathToUtf8(tagsDatabase),
                              *damage);
            std::error_code error;
            // Removes the side files with the database, because SQLite would otherwise try to
            // apply an old journal or write-ahead log to the new file.
            for (const char* suffix : {"", "-journal", "-wal", "-shm"})
                fs::remove(fs::path(tagsDatabase.native() + suffix), error);
            // Asked again rather than set to false, since the removal errors above are ignored.
            haveDatabase = fileExists(tagsDatabase);
        }
    }
    const bool haveTagList = fileExists(tagList);
    if (!fileExists(nksMapping)) {
        if (haveDatabase)
            return kKeptExisting;
        // Stands outside the try block below, so a failure here reaches the caller: there is no
        // older database to fall back on.
        return build(tagsDatabase, tagList, nksMapping, true);
    }
    if (haveDatabase) {
        if (!haveTagList)
            return kKeptExisting;
        std::error_code error;
        const auto databaseTime = fs::last_write_time(tagsDatabase, error);
        const auto tagListTime = fs::last_write_time(tagList, error);
        if (error || !(databaseTime < tagListTime))
            return kKeptExisting;
    }
    try {
        return build(tagsDatabase, tagList, nksMapping, false);
    } catch (const std::exception& e) {
        AM_STD::log("ERROR: AM_Tags::createDatabase - tag list '%s' not used: %s", AM_Sqlite::pathToUtf8(tagList), e.what());
    } catch (const char* text) {
        AM_STD::log("ERROR: AM_Tags::createDatabase - tag list '%s' not used: %s", AM_Sqlite::pathToUtf8(tagList), text);
    }
    // An older database goes on serving until the tag list is mended; it stays older than the tag
    // list, so the next opening tries again. Without one, a minimal database stands in, dated
    // before the tag list for the same reason.
    if (haveDatabase)
        return kKeptExisting;
    // Reached only without a database, so nothing usable is overwritten. With a tag list of
    // 12:00:00 the new file is dated 11:59:59 and counts as older at the next opening; its natural
    // date would be later and would keep it for good.
    const int result = build(tagsDatabase, tagList, nksMapping, true);
    std::error_code error;
    const auto tagListTime = fs::last_write_time(tagList, error);
    if (!error)
        fs::last_write_time(tagsDatabase, tagListTime - std::chrono::seconds(1), error);
    return result;
}

// ---- DatabaseCreationDelegate ----

DatabaseCreationDelegate::DatabaseCreationDelegate(AM_Sqlite::Connection database) : database_(std::move(database)) {}

DatabaseCreationDelegate::~DatabaseCreationDelegate() = default;

// Groups and sub-categories draw on one counter, and each reserves the tag ids from its id times
// 10000: group 3 numbers its tags from 30000. A group with more than 10000 tags would run into the
// next range.
int64_t DatabaseCreationDelegate::makeGroup(std::string_view name) {
    const int64_t id = nextGroupId_++;
    AM_Presets::insertTagGroup(database_, name, id, name == "Character" ? 1 : 0, std::nullopt, std::nullopt);
    currentGroup_ = id;
    nextTagId_ = id * 10000;
    return id;
}

void DatabaseCreationDelegate::beginGroup(std::string_view name) {
    // A new group ends the sub-category of the previous one; without this addTag would go on
    // filling it.
    currentSubCategory_.reset();
    // The marks must hold the ids 0 ... n - 1 of the first group: a list that does not begin with
    // "Favourites" gets the two default marks first, as though it did.
    if (nextGroupId_ == 0 && name != "Favourites") {
        AM_STD::log("WARNING: tag list does not begin with the key Favourites; the marks Junk and Favourite 1 are made first.");
        // Takes group id 0, so the list's own first group gets id 1 and tag ids from 10000. The
        // marks call then finds the group and adds just the two tags.
        makeGroup("Favourites");
        setFavouritesCount(2);
    }
    if (std::optional<int64_t> existing = AM_Presets::findTagGroupID(database_, nullptr, name, std::nullopt)) {
        currentGroup_ = existing;
        if (!allowDuplicates_)
            throw TagListError("tag list has tag-category with same name: " + std::string(name));
        return;
    }
    makeGroup(name);
}

void DatabaseCreationDelegate::setFavouritesCount(int count) {
    createFavourites(database_, count);
    // Moves past the ids the marks took: with a count of 5 they hold 0 to 4, and the next tag of
    // group 0 gets 5.
    nextTagId_ += std::max(count, 0);
    favouritesCount_ = count;
}

void DatabaseCreationDelegate::beginSubGroup(std::string_view groupName, std::string_view subCategory,
                                             std::optional<std::string_view> alternates) {
    const std::optional<int64_t> group = AM_Presets::findTagGroupID(database_, nullptr, groupName, std::nullopt);
    if (!group)
        throw TagListError("tag list has not tag-category with name " + std::string(groupName) + " requested by " +
                           std::string(subCategory));
    // A sub-category can be added only to the group being read; returning to an earlier group
    // raises even though that group exists. The search below is limited to this parent, so two
    // groups may each have a sub-category of the same name.
    if (group != currentGroup_)
        throw TagListError("tag list category set to different category");
    if (std::optional<int64_t> existing = AM_Presets::findTagGroupID(database_, nullptr, subCategory, currentGroup_)) {
        currentSubCategory_ = existing;
        if (!allowDuplicates_)
            throw TagListError("tag list has sub-category with same name " + std::string(subCategory) + " of category" +
                               std::string(groupName));
        return;
    }
    const int64_t id = nextGroupId_++;
    currentSubCategory_ = id;
    AM_Presets::insertTagGroup(database_, subCategory, id, 0, currentGroup_, alternates);
    nextTagId_ = id * 10000;
    // Unless groups are hidden, a sub-category also becomes the first tag of its own group:
    // sub-category 4 gets tag 40000 and its values start at 40001. A value that repeats the
    // sub-category's name is then refused as already registered. An unset flag counts as shown,
    // matching the 1 that createTables writes.
    if (!(displaysGroups_ && !*displaysGroups_))
        AM_Presets::insertTag(database_, subCategory, nextTagId_++, id, alternates);
}

void DatabaseCreationDelegate::addTag(std::string_view, std::optional<std::string_view>, std::string_view value,
                                      std::optional<std::string_view> alternates, int) {
    const std::optional<int64_t> target = currentSubCategory_ ? currentSubCategory_ : currentGroup_;
    if (!target)
        throw TagListError("tag list has a tag before its first tag-category: " + std::string(value));
    // Looks only in the target group, so the same tag name may occur in several groups.
    if (AM_Presets::findTagID(database_, value, *target)) {
        if (!allowDuplicates_)
            throw TagListError("tag already registered: " + std::string(value));
        return;
    }
    AM_Presets::insertTag(database_, value, nextTagId_++, *target, alternates);
}

void DatabaseCreationDelegate::onCategory(std::string_view key, std::string_view mainCategory, std::string_view extra) {
    beginSubGroup(key, mainCategory, extra.empty() ? std::nullopt : std::optional<std::string_view>(extra));
}

// The main category passed here does not choose where the tag goes; onCategory must have opened
// that sub-category before.
void DatabaseCreationDelegate::onValue(std::string_view key, std::string_view mainCategory, std::string_view value,
                                       std::string_view extra, int32_t headerKind) {
    addTag(key, mainCategory.empty() ? std::nullopt : std::optional<std::string_view>(mainCategory), value,
           extra.empty() ? std::nullopt : std::optional<std::string_view>(extra), headerKind);
}

// Needs the row written by createTables, as an update without a row changes nothing. It affects
// only sub-categories opened afterwards; name tags already inserted stay.
void DatabaseCreationDelegate::setDisplaysGroups(bool displays) {
    AM_Sqlite::execute(database_, displays ? "UPDATE tagGlobals SET displaysGroups=1;" : "UPDATE tagGlobals SET displaysGroups=0;");
    displaysGroups_ = displays;
}

}  // namespace AM_Tags
