// The facade through which the program holds a preset library: forwards to the implementation
// and carries out the few operations of its own (roots, folder imports, counts, copied marks,
// delegates, changes made by other processes and folder lookups).
#include <algorithm>
#include <system_error>

#include "presetdb/AM_PresetDatabase.h"

namespace fs = std::filesystem;

namespace AM_Presets {

void Database::addRoot(const fs::path& name, const fs::path& folder) { impl_->addRoot(name, folder); }

bool Database::removePreset(int64_t presetID) { return impl_->removePreset(presetID, false); }

// Gives back what the implementation's replacePresetFile returns, an ID or nothing, so the caller
// should go on with that and not assume the old ID.
std::optional<int64_t> Database::reloadPreset(int64_t presetID, const fs::path& file) {
    return impl_->replacePresetFile(presetID, file);
}

// Walks the folder and all folders below it. The iterator reports errors by throwing, so a folder
// that does not exist ends in a filesystem_error for the caller.
void Database::addPresetsInFolder(const fs::path& folder) {
    // Linked folders are not followed: a link into its own subtree would never end.
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        // is_regular_file() looks through a link at its target, so the link test is needed to
        // leave out linked files too.
        if (!it->is_symlink() && it->is_regular_file())
            impl_->addPresetFile(it->path(), std::nullopt);
    }
}

PresetRows Database::queryPresets(const std::string& sql, const PresetRowCompare& compare) { return impl_->queryPresets(sql, compare); }
PresetRows Database::queryPresetsWithMarks(const std::string& sql) { return impl_->queryPresetsWithMarks(sql); }

PresetRows Database::queryPresetsBound(const std::string& sql, const std::vector<std::string>& parameters,
                                       const PresetRowCompare& compare) {
    return impl_->queryPresetsBound(sql, parameters, compare);
}

// Runs a query whose first column of the first row is the count, and gives 0 when there is no row.
// The value is narrowed to 32 bits.
int32_t Database::queryCountBound(const std::string& sql, const std::vector<std::string>& parameters) {
    AM_Sqlite::Statement query(impl_->connection(), sql);
    // SQL parameters are numbered from 1 and the vector from 0, so parameters[0] fills the first
    // "?".
    for (size_t i = 0; i < parameters.size(); ++i)
        query.bindText(static_cast<int>(i + 1), parameters[i].data(), parameters[i].size());
    const int rc = query.step();
    // 100 is SQLite's result for a row and 101 its result for the end; anything else is thrown as
    // an error.
    if (rc == 100)
        return static_cast<int32_t>(query.columnInt64(0, 0));
    if (rc != 101)
        AM_Sqlite::throwSqliteError(rc);
    return 0;
}

fs::path Database::getPresetPath(int64_t presetID) { return impl_->getPresetPath(presetID); }
std::unique_ptr<PresetListItemData> Database::getPreset(int64_t presetID) { return impl_->getPreset(presetID); }
std::unique_ptr<PresetMetaData> Database::getMetaData(int64_t presetID) { return impl_->getMetaData(presetID); }
// The implementation takes the ID first and the kind second, the reverse of this method. Both are
// integers, so the compiler would not notice a mix-up. getBank below keeps the order.
void Database::setPresetField(int kind, int64_t presetID, const std::string& text) { impl_->setPresetField(presetID, kind, text); }
void Database::setFavourite(int64_t presetID, int64_t index) { impl_->setFavourite(presetID, index); }
int64_t Database::countUserTags(int64_t presetID) { return impl_->countUserTags(presetID); }
std::string Database::getBank(int kind, int64_t presetID) { return impl_->getBank(kind, presetID); }
void Database::setPresetPath(int64_t presetID, const fs::path& dbFolderPath) { impl_->setPresetPath(presetID, dbFolderPath); }
void Database::setPresetName(int64_t presetID, const std::string& name) { impl_->setPresetName(presetID, name); }

bool Database::exportFavourites(const fs::path& file, const std::string& manufacturer, const std::string& mainProduct,
                                const std::string& subProduct, std::optional<int> mark) {
    return impl_->exportFavourites(file, manufacturer, mainProduct, subProduct, mark);
}

FavouritesImportResult Database::importFavourites(const fs::path& file, const std::string& manufacturer, const std::string& mainProduct,
                                                  const std::string& subProduct, std::optional<int> mark, std::optional<int> targetMark) {
    return impl_->importFavourites(file, manufacturer, mainProduct, subProduct, mark, targetMark);
}

void Database::clearFavourites(const std::optional<std::vector<int64_t>>& marks) { impl_->clearFavourites(marks); }

// Tests whether there is a mark, not its value, so mark 0 is copied as well. A source without a
// mark leaves the target as it is.
void Database::copyFavourite(int64_t sourceID, int64_t targetID) {
    if (const std::optional<int64_t> mark = impl_->getFavourite(sourceID))
        impl_->setFavourite(targetID, *mark);
}

void Database::notifyDelegates(int kind) { impl_->notifyMetaDataChanged(kind); }

void Database::removeUpdatesDelegate(DatabaseUpdatesDelegate* delegate) { impl_->removeUpdatesDelegate(delegate); }

// Compares the change counter stored in the database with the one this object remembers. It
// returns true once for a changed counter and then false until the counter differs again, so a
// caller has to act on the true result when it gets it.
bool Database::checkForExternalChange() {
    const int64_t counter = AM_Sqlite::queryInt64(impl_->connection(), "SELECT dbcc FROM main.globals;");
    if (counter == impl_->changeCounter())
        return false;
    // Remembers the counter that was read above. Any difference counts as a change, not just a
    // higher number.
    impl_->setChangeCounter(counter);
    impl_->reloadFolderCaches();
    return true;
}

// Answers from the implementation's scan tree, so the path to pass is one in the file system, not
// a database path such as "Local\Pads".
bool Database::hasFolder(const fs::path& fsPath) { return impl_->scanTreeHolds(fsPath); }

}  // namespace AM_Presets
