#pragma once
// The tags database (".tagsdb"): the tag vocabulary and NKS mapping tables of a preset library,
// generated from the product's tag list (".tags") and NKS mapping text (".nksmap") whenever the
// tag list is newer than the database. Built on the thread that opens the library, before its
// scan starts; nothing here is locked.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/presets/AM_Parser.h"
#include "presetdb/AM_Sqlite.h"

namespace AM_Tags {

// What createDatabase did.
enum CreationResult : int { kMadeWithoutTagList = 0, kMadeFromTagList = 1, kKeptExisting = 2 };

// Without an NKS mapping file, an existing tags database is kept whatever its age and a missing
// one is made minimal (the marks Junk and Favourite 1) without reading the tag list. With one, the
// database is rebuilt when it is missing or older than the tag list; a missing tag list keeps an
// existing database, and a missing or empty tag list gives the minimal one. The new file is built
// beside the old one and renamed over it only once complete. When the tag list or the mapping
// fails, the fault is logged, an existing database stays as it was, and a missing one is made
// minimal and dated before the tag list, so that the next opening tries the tag list again.
// Failures that leave no database at all (an unwritable folder) raise.
// None when the file opens as a tags database; otherwise what is wrong with it.
std::optional<std::string> tagsDatabaseDamage(const std::filesystem::path& tagsDatabase);

int createDatabase(const std::filesystem::path& tagList, const std::filesystem::path& tagsDatabase,
                   const std::filesystem::path& nksMapping);

// Drops and creates every table of the tags database and writes its one tagGlobals row (format
// version 1, the product text, the current time). An SQL failure is written to the standard
// error stream and the caller goes on.
void createTables(const AM_Sqlite::Connection& database, const std::string& product);

// Makes the top-level group "Favourites" (id 0, mode 2) when it is missing, and the marks 0
// "Junk", 1 "Favourite 1", ... up to count - 1 that it lacks; count is held to 2 ... 98.
void createFavourites(const AM_Sqlite::Connection& database, int count);

// The tags database of a tag list: the tag list's path with "db" appended. The predefined
// searches: the NKS mapping file's stem with "_PredefinedSearches.json", beside it.
std::filesystem::path tagsDatabasePath(const std::filesystem::path& tagList);
std::filesystem::path predefinedSearchesPath(const std::filesystem::path& nksMapping);

// The searches code installs the predefined searches into a tags database being built; until it
// is installed, a build makes no predefined searches. Set it once at start-up.
using PredefinedSearchesCreator = std::function<void(const AM_Sqlite::Connection& tagsDatabase, const std::filesystem::path& jsonPath)>;
void setPredefinedSearchesCreator(PredefinedSearchesCreator creator);

// A fault of the tag list that stops its reading; what() is the log text.
class TagListError : public std::runtime_error {
public:
    explicit TagListError(const std::string& message) : std::runtime_error(message) {}
};

// Receives the metadata-block parser's findings while a tag list is read and writes the groups
// and tags into the tags database being built. Lives for one parse on the building thread.
// Faults of the tag list raise TagListError; SQLite failures raise the access layer's exceptions.
class DatabaseCreationDelegate : public AM_Parser::Delegate {
public:
    explicit DatabaseCreationDelegate(AM_Sqlite::Connection database);
    ~DatabaseCreationDelegate() override;

    void setFavouritesCount(int count);
    void beginGroup(std::string_view name);
    void beginSubGroup(std::string_view groupName, std::string_view subCategory, std::optional<std::string_view> alternates);
    // The tag goes to the current sub-category, else to the current group; the name arguments
    // are not used.
    void addTag(std::string_view groupName, std::optional<std::string_view> subCategory, std::string_view value,
                std::optional<std::string_view> alternates, int headerKind);
    bool finish() { return true; }
    // A value never opens a sub-category of its own: the current one stays in force.
    bool valuesNameSubGroups() const { return false; }
    // A tag list needs no "/*@meta" header.
    bool requiresMetaComment() const { return false; }
    void setDisplaysGroups(bool displays);
    std::optional<int32_t> getFavouritesCount() const override { return favouritesCount_; }

    // The parser's calls, in the terms above; an empty extra text is no alternate.
    void onFavourites(int32_t value) override { setFavouritesCount(value); }
    void onKey(std::string_view key) override { beginGroup(key); }
    void onCategory(std::string_view key, std::string_view mainCategory, std::string_view extra) override;
    void onValue(std::string_view key, std::string_view mainCategory, std::string_view value, std::string_view extra,
                 int32_t headerKind) override;
    bool onEnd() override { return finish(); }
    bool oneCategoryPerItem() override { return valuesNameSubGroups(); }
    bool needsMetaHeader() override { return requiresMetaComment(); }
    void onHiddenCategories() override { setDisplaysGroups(false); }

private:
    int64_t makeGroup(std::string_view name);

    AM_Sqlite::Connection database_;
    bool allowDuplicates_ = false;
    std::optional<int> favouritesCount_;
    std::optional<int64_t> currentGroup_;
    std::optional<int64_t> currentSubCategory_;
    int64_t nextGroupId_ = 0;
    int64_t nextTagId_ = 0;
    std::optional<bool> displaysGroups_;
};

}  // namespace AM_Tags
