// The preset and tag rows of the library: the scan's batch insert, single rows, lookups, tags,
// marks, text columns and the query runners of the browser.
#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "foundation/AM_Log.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presetdb/AM_SearchQueries.h"
#include "presetdb/AM_SqlHelpers.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

constexpr int kRow = 100;
constexpr int kDone = 101;

// Binds by length, so a text with a null inside is passed on whole.
void bindExactText(AM_Sqlite::Statement& statement, int parameter, const std::string& text) {
    statement.bindText(parameter, text.data(), text.size());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Steps a write that must finish; anything but done raises its code.
void stepDone(AM_Sqlite::Statement& statement) {
    // The reset comes before the check: the statement can take the next row's values after a
    // success and is not left in mid-step when the error is raised.
    const int rc = statement.step();
    statement.resetAndClearBindings();
    if (rc != kDone)
        AM_Sqlite::throwSqliteError(rc);
}

}  // namespace

// ---- batch and single rows --------------------------------------------------------------------

bool Database::Impl::insertPresets(std::vector<ScanEntry>& entries, bool profile, bool incremental) {
    // Runs the batch on the library's own connection; the overload below takes the connection to
    // write through.
    return insertPresets(connection_, entries, profile, incremental);
}

// Writes a scan's entries in one transaction. A full batch empties the tables, numbers the presets
// from 0, rebuilds the text index and puts the dumped marks back; an incremental one only appends
// after the highest id. Answers false after a rollback when one of the guarded steps fails.
bool Database::Impl::insertPresets(const AM_Sqlite::Connection& db, std::vector<ScanEntry>& entries, bool profile, bool incremental) {
    // Immediate takes the write lock at once, so the highest id read below still holds when the
    // rows are inserted.
    AM_Sqlite::Transaction transaction(db, AM_Sqlite::Transaction::Kind::Immediate);
    // A batch that fails part-way is rolled back whole: committing the rows written so far would
    // leave a partial library whose marks the next dump could no longer see.
    auto fail = [&transaction]() {
        // The rollback can raise too; it is caught here so that the caller gets its false and not
        // an exception.
        try {
            transaction.rollback();
        } catch (const std::exception& e) {
            AM_STD::log("sqlite error:%s\n", e.what());
        }
        return false;
    };

    // The text index follows the rows by triggers; a full batch rebuilds it once instead.
    const bool textIndex = !incremental && tableExists(db, "main.presetText", "table");
    if (!incremental) {
        try {
            // The triggers go before the rows do, otherwise the delete and each insert below would
            // update the index one by one. SQLite undoes dropped triggers on rollback, so a failed
            // batch leaves them in place.
            if (textIndex)
                AM_Sqlite::execute(db, dropPresetTextTriggersSql());
            // The marks are rows of tagMap and go as well; restoreFavourites brings them back from
            // the dump before the transaction ends.
            AM_Sqlite::execute(db, "DELETE FROM presets; DELETE FROM tagMap;");
        } catch (const AM_Sqlite::sqlite_exception& e) {
            AM_STD::log("could not clear tables, error: %s\n", e.what());
            return fail();
        }
    }
    // If the highest id is 41, an incremental batch starts at 42. A full batch starts at 0, since
    // the tables have just been emptied.
    int64_t firstID = 0;
    if (incremental)
        firstID = AM_Sqlite::queryInt64(db, "SELECT MAX(presetID) FROM main.presets;") + 1;
    nextPresetID_ = firstID;

    auto step = std::chrono::steady_clock::now();
    try {
        AM_Sqlite::Statement insert(db, "INSERT INTO main.presets (presetID, name, format, path, last, author, desc, use, bank) "
                                        "VALUES(?, ?, ?, ?, ?,  ?, ?, ?, ?);");
        int64_t id = firstID;
        for (const ScanEntry& entry : entries) {
            // An entry of format 0 gets no row and uses up no id. The tag loop further down counts
            // the ids again and has to skip exactly the same entries.
            if (entry.format == 0)
                continue;
            // Parameters are numbered from 1 and follow the column list of the insert; stepDone
            // clears them after each row.
            insert.bindInt64(1, id++);
            bindExactText(insert, 2, storedName(entry.filePath.stem()));
            insert.bindInt64(3, entry.format);
            bindExactText(insert, 4, AM_Sqlite::pathToUtf8(entry.folderPath));
            insert.bindInt64(5, entry.lastWrite);
            bindExactText(insert, 6, entry.author);
            bindExactText(insert, 7, entry.description);
            bindExactText(insert, 8, entry.usage);
            bindExactText(insert, 9, entry.bank);
            stepDone(insert);
        }
        // One past the last id given out, or firstID when no entry had a format.
        nextPresetID_ = id;
    } catch (const std::runtime_error& e) {
        AM_STD::log("Database::Impl::insertPresets(preset) - sqlite error:%s\n", e.what());
        return fail();
    }
    if (profile)
        AM_STD::log("%.2f:preset inserted in: %.6f", secondsOnScanClock(), secondsSince(step));

    step = std::chrono::steady_clock::now();
    // ANALYZE collects the statistics that the query planner uses for the index, so it runs after
    // the rows are in. A missing index costs speed and is only logged; a failing ANALYZE ends the
    // batch.
    try {
        if (tableExists(db, "idt", "index"))
            AM_Sqlite::execute(db, "ANALYZE idt;");
        else
            AM_STD::log("Performane Warning: index 'idt' does not exist. Operations might be slow.");
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("could not analyse index, error: %s\n", e.what());
        return fail();
    }
    if (profile)
        AM_STD::log("%.2f:index analysed in: %.6f", secondsOnScanClock(), secondsSince(step));

    step = std::chrono::steady_clock::now();
    try {
        AM_Sqlite::Statement tag(db, "INSERT INTO main.tagMap(presetID,tagID) VALUES(?,?);");
        // Repeats the numbering of the first loop. With firstID 42 and three entries of which the
        // second has format 0, the first entry's tags go to 42 and the third's to 43, the same ids
        // their rows received.
        int64_t id = firstID;
        for (const ScanEntry& entry : entries) {
            if (entry.format == 0)
                continue;
            for (const int64_t tagID : entry.tags) {
                tag.bindInt64(1, id);
                tag.bindInt64(2, tagID);
                stepDone(tag);
            }
            // Moves on even when the entry has no tags, because its preset row has used an id.
            ++id;
        }
    } catch (const std::runtime_error& e) {
        AM_STD::log("Database::Impl::insertPresets(tags) - sqlite error:%s\n", e.what());
        return fail();
    }
    if (profile)
        AM_STD::log("%.2f:tags inserted in: %.6f", secondsOnScanClock(), secondsSince(step));
    if (textIndex) {
        step = std::chrono::steady_clock::now();
        try {
            // The rebuild command makes the index anew from the preset rows. The triggers are
            // created after it, and from then on single changes keep the index in step.
            AM_Sqlite::execute(db, "INSERT INTO main.presetText(presetText) VALUES('rebuild');");
            AM_Sqlite::execute(db, presetTextTriggersSql());
        } catch (const AM_Sqlite::sqlite_exception& e) {
            AM_STD::log("could not index the presets' texts, error: %s\n", e.what());
            return fail();
        }
        if (profile)
            AM_STD::log("%.2f:text index built in: %.6f", secondsOnScanClock(), secondsSince(step));
    }

    step = std::chrono::steady_clock::now();
    if (!incremental) {
        // The dump is the only copy of the marks until they are back in place.
        if (!restoreFavourites(db, profile))
            return fail();
        clearFavouritesDump(db, profile);
    }
    // What the user changed since the scan began is newer than what the scan read.
    replayEditJournal(db);
    // Up to here other connections still see the library as it was before the batch.
    transaction.end();
    if (profile)
        AM_STD::log("%.2f:transaction in: %.6f", secondsOnScanClock(), secondsSince(step));
    return true;
}

// Inserts one row and answers its id, or -1 when the insert's step fails. It opens no transaction
// of its own; scanH2pFile holds one around this call and the tags that follow, so that both can be
// undone together.
int64_t Database::Impl::insertPreset(const std::string& name, int format, const std::string& folderPath, int64_t last,
                                     const std::string& author, const std::string& description, const std::string& usage,
                                     const std::string& bank, std::optional<int64_t> presetID) {
    const AM_Sqlite::Connection& db = activeConnection();
    // A given id is used as it is and leaves nextPresetID_ alone. Otherwise the id is one above
    // the highest stored: 42 after 41.
    const int64_t id = presetID ? *presetID : AM_Sqlite::queryInt64(db, "SELECT MAX(presetID) FROM main.presets;") + 1;
    if (!presetID)
        nextPresetID_ = id;
    if (db.handle() != connection_.handle()) {
        // The installer's connection: a statement of its own, as the cached one is the GUI's.
        AM_Sqlite::Statement insert(db, insertStatement_.sql());
        insert.bindInt64(1, id);
        bindExactText(insert, 2, name);
        insert.bindInt64(3, format);
        bindExactText(insert, 4, folderPath);
        insert.bindInt64(5, last);
        bindExactText(insert, 6, author);
        bindExactText(insert, 7, description);
        bindExactText(insert, 8, usage);
        bindExactText(insert, 9, bank);
        const int rc = insert.step();
        if (rc == kDone) {
            // The counter moves past the id only once the row is in.
            if (!presetID)
                nextPresetID_ = id + 1;
            return id;
        }
        AM_STD::log("preset %s @ %s format: %d could not be saved with error code: %d\n", name, folderPath, format, rc);
        return -1;
    }
    // The values are bound by position, so this order has to match the numbered binds above, from
    // the id first to the bank last.
    insertStatement_.prepare()
        .bindNextInt64(id)
        .bindNextText(name)
        .bindNextInt64(format)
        .bindNextText(folderPath)
        .bindNextInt64(last)
        .bindNextText(author)
        .bindNextText(description)
        .bindNextText(usage)
        .bindNextText(bank);
    // The result is kept before finalize, as both the answer and the log line need it afterwards.
    const int rc = insertStatement_.step();
    insertStatement_.finalize();
    if (rc == kDone) {
        if (!presetID)
            nextPresetID_ = id + 1;
        return id;
    }
    AM_STD::log("preset %s @ %s format: %d could not be saved with error code: %d\n", name, folderPath, format, rc);
    return -1;
}

// Tag ids below 10000 are the marks. With keepMarks a preset tagged 3 and 10007 loses only 10007;
// the mark stays in tagMap under the preset's id and counts again for a row inserted with that id.
// An id that is not in the library still answers true, since a delete that matches nothing also
// ends with done.
bool Database::Impl::deletePresetRows(int64_t presetID, bool keepMarks) {
    AM_Sqlite::Statement tags(activeConnection(), keepMarks ? "DELETE FROM main.tagMap WHERE presetID=? AND tagID >= 10000;"
                                                            : "DELETE FROM main.tagMap WHERE presetID=?;");
    tags.bindInt64(1, presetID);
    if (tags.step() != kDone)
        return false;
    AM_Sqlite::Statement preset(activeConnection(), "DELETE FROM main.presets WHERE presetID=?;");
    preset.bindInt64(1, presetID);
    if (preset.step() != kDone)
        return false;
    // Counted only after both deletes have gone through.
    incrementChangeCounter();
    return true;
}

// Answers whether at least one of the files was in the library; files that are not are passed
// over.
bool Database::Impl::removePresets(const std::vector<fs::path>& files) {
    bool found = false;
    for (const fs::path& file : files) {
        if (const std::optional<int64_t> id = findPresetID(file)) {
            found = true;
            removePreset(*id, false);
        }
    }
    return found;
}

// ---- finding presets --------------------------------------------------------------------------

std::optional<int64_t> Database::Impl::findPresetID(const fs::path& file) {
    // Rows are stored under database folder paths, so the file's folder is translated first. A
    // folder with no such path cannot hold a preset of the library.
    const fs::path folder = makeDatabasePath(file.parent_path());
    if (folder.empty())
        return std::nullopt;
    return queryPresetID(storedName(file.stem()), file.extension(), AM_Sqlite::pathToUtf8(folder));
}

// The name is compared without regard to case, but NOCASE folds only the ASCII letters: "BASS"
// finds "Bass", while "Ä" does not find "ä". Folder path and format must match exactly. A database
// error is logged and looks like "not found" to the caller.
std::optional<int64_t> Database::Impl::queryPresetID(const std::string& name, const fs::path& pathOrExtension,
                                                     const std::string& folderPath) {
    try {
        AM_Sqlite::Statement query(activeConnection(), "SELECT presetID FROM main.presets WHERE name=? COLLATE NOCASE AND format=? AND path=?;");
        bindExactText(query, 1, name);
        query.bindInt64(2, formatOfPath(pathOrExtension));
        bindExactText(query, 3, folderPath);
        if (query.step() == kRow)
            return query.columnInt64(0, -1);
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    return std::nullopt;
}

// Searches the whole library rather than one folder, so several ids may come back. Unlike
// queryPresetID it does not ask for NOCASE. After an error the ids read so far are returned.
std::vector<int64_t> Database::Impl::findPresetsByName(const std::string& name, const fs::path& pathOrExtension) {
    std::vector<int64_t> ids;
    try {
        AM_Sqlite::Statement query(connection_, std::string("SELECT ") + "presetID" + " FROM main.presets WHERE " + "name" + "=? AND " +
                                                    "format" + "=?;");
        bindExactText(query, 1, name);
        query.bindInt64(2, formatOfPath(pathOrExtension));
        while (query.step() == kRow)
            ids.push_back(query.columnInt64(0, 0));
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    return ids;
}

// ---- tags and marks ---------------------------------------------------------------------------

bool Database::Impl::hasTag(int64_t presetID, int64_t tagID) {
    try {
        AM_Sqlite::Statement query(activeConnection(), "SELECT COUNT(presetID) FROM main.tagMap WHERE presetID=? AND tagID=?;");
        query.bindInt64(1, presetID);
        query.bindInt64(2, tagID);
        // COUNT gives a row even when nothing matches, so it is the number that decides. A failed
        // query also answers false.
        return query.step() == kRow && query.columnInt64(0) != 0;
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
}

// Inserts the pairs without looking whether they are there already. It stops at the first failure
// and leaves the earlier rows written, so a caller that wants all or nothing must hold a
// transaction, as scanH2pFile does. An empty list answers true.
bool Database::Impl::tagsNoCheck(int64_t presetID, const std::vector<int64_t>& tagIDs) {
    try {
        AM_Sqlite::Statement insert(activeConnection(), "INSERT INTO main.tagMap(presetID,tagID) VALUES(?,?);");
        for (const int64_t tagID : tagIDs) {
            insert.bindInt64(1, presetID);
            insert.bindInt64(2, tagID);
            const int rc = insert.step();
            insert.resetAndClearBindings();
            if (rc != kDone)
                return false;
        }
        return true;
    } catch (const std::runtime_error& e) {
        AM_STD::log("Database::Impl::tagsNoCheck - sqlite error:%s\n", e.what());
        return false;
    }
}

// Counts the tags with ids from 10000 up, which leaves out the marks. A failed query gives 0, the
// same as a preset without such tags.
int64_t Database::Impl::countUserTags(int64_t presetID) {
    try {
        AM_Sqlite::Statement query(connection_, "SELECT COUNT(tagID) FROM main.tagMap WHERE presetID=? AND tagID >= 10000;");
        query.bindInt64(1, presetID);
        return query.step() == kRow ? query.columnInt64(0) : 0;
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return 0;
    }
}

const AM_Tags::TagGroup* Database::Impl::favouritesGroup() const { return description_.findGroupByName("Favourites"); }

// A mark is a tag whose id lies between the first and last id of the "Favourites" group, both
// included. If a preset has several, one of them is returned, in no fixed order.
std::optional<int64_t> Database::Impl::getFavourite(int64_t presetID) {
    const AM_Tags::TagGroup* group = favouritesGroup();
    // Without the group, or with an empty one, there is no id range to search.
    if (!group || group->tags.empty())
        return std::nullopt;
    try {
        AM_Sqlite::Statement query(connection_, "select tagID FROM main.tagMap WHERE presetID = ? AND tagID >= ? AND tagID <= ?;");
        query.bindInt64(1, presetID);
        query.bindInt64(2, group->firstTagId);
        query.bindInt64(3, group->lastTagId);
        if (query.step() == kRow)
            return query.columnInt64(0, 0);
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    return std::nullopt;
}

// The result is never null: for an unknown id the texts stay empty. Both statements are cached
// members, prepared again for each call.
std::unique_ptr<PresetMetaData> Database::Impl::getMetaData(int64_t presetID) {
    auto meta = std::make_unique<PresetMetaData>();
    metaDataStatement_.prepare().bindNextInt64(presetID);
    if (metaDataStatement_.step() == kRow) {
        // Reading starts at the first column; the four reads below must follow the column order of
        // the statement's SQL.
        metaDataStatement_.setNumber(0);
        meta->author = metaDataStatement_.readNextText();
        meta->description = metaDataStatement_.readNextText();
        meta->usage = metaDataStatement_.readNextText();
        meta->bank = metaDataStatement_.readNextText();
        // Read to its end: a statement left on a row keeps its connection's read snapshot, and
        // the GUI side would not see what the scan thread writes from then on.
        while (metaDataStatement_.step() == kRow) {
        }
    }
    tagListStatement_.prepare().bindNextInt64(presetID);
    while (tagListStatement_.step() == kRow) {
        // Set back for each row, since the read below moves on to the next column.
        tagListStatement_.setNumber(0);
        const int64_t tagID = tagListStatement_.readNextInt64();
        const AM_Tags::TagGroup* group = description_.findGroupByTagID(tagID);
        // Tags that belong to no known group, and those of group 0, are left out.
        if (group && group->id != 0)
            meta->tagsByGroup[group->id].push_back(tagID);
    }
    return meta;
}

// ---- text columns -----------------------------------------------------------------------------

std::string Database::Impl::getBank(int kind, int64_t presetID) {
    const std::string sql = "select " + presetColumnName(kind) + " FROM main.presets WHERE presetID = ?;";
    try {
        AM_Sqlite::Statement query(connection_, sql);
        query.bindInt64(1, presetID);
        if (query.step() == kRow)
            return query.columnText(0);
    } catch (const std::runtime_error&) {
        AM_STD::log("ERROR: Database::Impl::getBank() query '%s' sqlite error:%s\n", sql, connection_.lastErrorMessage());
    }
    return {};
}

// ---- queries for the browser ------------------------------------------------------------------

std::vector<std::string> Database::Impl::queryStrings(const std::string& sql) {
    std::vector<std::string> out;
    try {
        AM_Sqlite::Statement query(connection_, sql);
        while (query.step() == kRow)
            out.push_back(query.columnText(0));
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    return out;
}

// Unlike queryStrings this raises on an error; 0 is the answer when the query yields no row.
// Values are narrowed to 32 bits.
int32_t Database::Impl::queryInt(const std::string& sql) {
    AM_Sqlite::Statement query(connection_, sql);
    const int rc = query.step();
    if (rc == kRow)
        return static_cast<int32_t>(query.columnInt64(0, 0));
    if (rc != kDone)
        AM_Sqlite::throwSqliteError(rc);
    return 0;
}

// The query must give the columns that readPresetRows expects. Without a compare function the rows
// stay in the order of the SQL.
PresetRows Database::Impl::queryPresets(const std::string& sql, const PresetRowCompare& compare) {
    AM_Sqlite::Statement query(connection_, sql);
    PresetRows rows = readPresetRows(query);
    if (compare)
        sortPresetRows(compare, rows);
    return rows;
}

PresetRows Database::Impl::queryPresetsBound(const std::string& sql, const std::vector<std::string>& parameters,
                                             const PresetRowCompare& compare) {
    AM_Sqlite::Statement query(connection_, sql);
    // SQLite numbers parameters from 1, so parameters[0] goes to parameter 1. The values are bound
    // as text.
    for (size_t i = 0; i < parameters.size(); ++i)
        bindExactText(query, static_cast<int>(i + 1), parameters[i]);
    PresetRows rows = readPresetRows(query);
    if (compare)
        sortPresetRows(compare, rows);
    return rows;
}

PresetRows Database::Impl::queryPresetsWithMarks(const std::string& sql) {
    PresetRows rows;
    {
        // The block ends this statement before addPresetMarks runs its own on the same connection.
        AM_Sqlite::Statement query(connection_, sql);
        rows = readPresetRows(query);
    }
    addPresetMarks(connection_, rows);
    return rows;
}

// nullopt means that the catalogue cannot answer, which is different from an empty list, the
// answer when nothing matches.
std::optional<PresetRows> Database::Impl::searchCatalogue(const SearchItem& search, std::optional<int64_t> contextTag,
                                                          const std::optional<std::string>& folder, bool showJunk,
                                                          PresetCatalogue::SortKey key) {
    // Inside a transaction the connection also sees its own uncommitted rows, and a catalogue
    // filled from them would be wrong after a rollback.
    if (!connection_ || AM_Sqlite::isInTransaction(connection_))
        return std::nullopt;
    // The catalogue is brought up to the current content version before it is searched, so the
    // hits and the rows made from them belong to the same state.
    if (!catalogue_.update(connection_, contentVersion()))
        return std::nullopt;
    const std::optional<std::vector<PresetCatalogue::Hit>> hits = catalogue_.select(search, description_, contextTag, folder, showJunk, key);
    if (!hits)
        return std::nullopt;
    return catalogue_.rows(*hits, [this](const fs::path& dbPath) { return makeFileSystemPath(dbPath); }, roots_.size());
}

// Gives the rows their marks, one list row per mark: a preset with marks 2 and 5 appears twice in
// a row, first with 2, then with 5. Rows without a mark keep their place and their content. An
// error raises before rows is changed.
void addPresetMarks(const AM_Sqlite::Connection& db, PresetRows& rows) {
    if (rows.empty())
        return;
    // The marked presets of a library are far fewer than its presets: for many rows every mark
    // is read at once.
    std::unordered_map<int64_t, std::vector<int32_t>> marks;
    // Up to 256 rows are looked up one at a time; from 257 on, one query reads the marks of the
    // whole library.
    constexpr size_t kLookUpOneByOne = 256;
    if (rows.size() <= kLookUpOneByOne) {
        AM_Sqlite::Statement lookUp(db, "SELECT tagID FROM main.tagMap WHERE presetID = ? AND tagID < 10000 ORDER BY tagID;");
        for (const std::unique_ptr<PresetListItemData>& row : rows) {
            // The same preset may be listed more than once. Looking it up again would append its
            // marks a second time and double its rows.
            if (row == nullptr || marks.count(row->id) != 0)
                continue;
            lookUp.bindInt64(1, row->id);
            int rc;
            while ((rc = lookUp.step()) == kRow)
                marks[row->id].push_back(static_cast<int32_t>(lookUp.columnInt64(0, -1)));
            // A loop that ended on an error must not pass for a preset with fewer marks.
            if (rc != kDone)
                AM_Sqlite::throwSqliteError(rc);
            lookUp.resetAndClearBindings();
        }
    } else {
        AM_Sqlite::Statement all(db, "SELECT presetID, tagID FROM main.tagMap WHERE tagID < 10000 ORDER BY presetID, tagID;");
        int rc;
        while ((rc = all.step()) == kRow)
            marks[all.columnInt64(0, 0)].push_back(static_cast<int32_t>(all.columnInt64(1, -1)));
        if (rc != kDone)
            AM_Sqlite::throwSqliteError(rc);
    }
    if (marks.empty())
        return;
    PresetRows out;
    out.reserve(rows.size());
    for (std::unique_ptr<PresetListItemData>& row : rows) {
        // Null rows are passed through unchanged, like rows without a mark.
        const auto found = row != nullptr ? marks.find(row->id) : marks.end();
        if (found == marks.end()) {
            out.push_back(std::move(row));
            continue;
        }
        // Not empty: an id enters the map only together with its first mark, so back() below has
        // an element.
        const std::vector<int32_t>& ofRow = found->second;
        // Runs over all marks but the last, so a row with a single mark is moved and not copied.
        // Copies share the folder paths through the shared_ptr.
        for (size_t i = 0; i + 1 < ofRow.size(); ++i) {
            auto copy = std::make_unique<PresetListItemData>(*row);
            copy->mark = ofRow[i];
            out.push_back(std::move(copy));
        }
        // The original takes the last mark and goes in after its copies, which keeps the marks in
        // ascending order.
        row->mark = ofRow.back();
        out.push_back(std::move(row));
    }
    rows = std::move(out);
}

// Expects the columns id, name, folder path, format and mark, in this order. The rows come back in
// the order of the statement.
PresetRows Database::Impl::readPresetRows(AM_Sqlite::Statement& statement) {
    PresetRows rows;
    // A list holds thousands of presets in a few hundred folders: each folder is translated once.
    // Both paths of a folder are made once and shared by its rows.
    std::unordered_map<std::string, std::shared_ptr<const PresetListItemData::FolderPaths>> folders;
    int rc;
    while ((rc = statement.step()) == kRow) {
        auto row = std::make_unique<PresetListItemData>();
        row->id = statement.columnInt64(0, 0);
        row->name = statement.columnText(1);
        // Not const, so that it can be moved into the map as a key below.
        std::string path = statement.columnText(2);
        row->extension = extensionOfFormat(static_cast<int>(statement.columnInt64(3, 0)));
        row->mark = static_cast<int32_t>(statement.columnInt64(4, -1));
        // try_emplace looks the folder up and adds it in one step. After an insert the text has
        // been moved into the key, which is why the paths are made from found->first.
        auto [found, added] = folders.try_emplace(std::move(path));
        if (added)
            found->second = std::make_shared<const PresetListItemData::FolderPaths>(
                PresetListItemData::FolderPaths{makeFileSystemPath(fs::path(found->first)), fs::path(found->first)});
        row->folder = found->second;
        rows.push_back(std::move(row));
    }
    // A query that fails part-way must not look like a short list.
    if (rc != kDone)
        AM_Sqlite::throwSqliteError(rc);
    return rows;
}

// The rows are dereferenced without a check, so none may be null. std::sort does not keep the
// order of equal rows and needs a strict ordering: compare must answer false for two equal rows.
void Database::Impl::sortPresetRows(const PresetRowCompare& compare, PresetRows& rows) {
    std::sort(rows.begin(), rows.end(), [&compare](const auto& a, const auto& b) { return compare(*a, *b); });
}

}  // namespace AM_Presets
