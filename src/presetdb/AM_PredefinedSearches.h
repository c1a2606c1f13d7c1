#pragma once
// The ready-made searches the product ships in a JSON file beside its tag files: copied into the
// tags database when it is built, and added once to the saved searches of every library that has
// not seen them yet, so that one the user deleted or renamed does not come back. Both run on
// the thread that builds the tags database or opens the library.
#include <filesystem>

#include "presetdb/AM_Sqlite.h"

namespace AM_Presets {

class SavedSearches;

// Rebuilds the table predefinedSearches of the tags database (its own connection) from the file.
// A missing file leaves no table; a file that is not the searches' JSON form is logged and
// changes nothing. SQLite failures raise.
void createPredefinedSearches(const AM_Sqlite::Connection& tagsDatabase, const std::filesystem::path& jsonPath);

// Adds every predefined search of the attached tags database ("tagsDB") that this library has
// not installed before to the saved searches and records its ID once the search was added.
// True when at least one search was processed.
bool installPredefinedSearches(SavedSearches& savedSearches, const AM_Sqlite::Connection& database);

// Lets the tags database's build call createPredefinedSearches. Start-up code calls it once,
// before the first library opens; calling it again does no harm.
void registerPredefinedSearchesCreator();

}  // namespace AM_Presets
