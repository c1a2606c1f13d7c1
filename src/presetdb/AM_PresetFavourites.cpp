// Favourite marks kept across a rebuild (main.favDump), favourites files (".ovra-fav" JSON) and the
// plain-text mark lists of older versions.
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_Log.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presetdb/AM_SearchQueries.h"
#include "presetdb/AM_SqlHelpers.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace AM_Presets {

namespace {

// The two step results of SQLite: 100 means a row is ready to be read, 101 means the statement has
// run to its end. Whatever else step() gives is handled as a failure.
constexpr int kRow = 100;
constexpr int kDone = 101;

// Yields one row per preset and mark, so a preset without a mark has none. The column order
// matters, as the INSERT in dumpFavourites names no columns, and the column names matter too, as
// CREATE TABLE AS takes them over and restoreFavourites selects by them.
constexpr const char* kDumpSelect =
    "SELECT p.path, p.name, p.format, m.tagID FROM main.presets p, main.tagMap m WHERE m.presetID = p.presetID AND m.tagID <= 9999 "
    "ORDER BY p.name COLLATE NOCASE;";

// Turns the separators of folder paths: favourites files hold "Local/Pads", the library holds
// "Local\Pads".
std::string replaceAll(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from)
            c = to;
    return text;
}

// Hands over the length along with the text, so that its end does not depend on a terminating
// zero.
void bindExactText(AM_Sqlite::Statement& statement, int parameter, const std::string& text) {
    statement.bindText(parameter, text.data(), text.size());
}

// Throws when the file cannot be opened or is not valid JSON. Both callers catch this and put the
// message into the error text of their result.
json readJsonFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("the file cannot be opened");
    return json::parse(in);
}

}  // namespace

// ---- dump and restore -------------------------------------------------------------------------

bool Database::Impl::dumpFavourites(bool profile) {
    // Held until the method returns, so the check for the table, the deletion and the insertion
    // run as one step for others that take this mutex.
    std::lock_guard<std::mutex> guard(mutex_);
    const auto start = std::chrono::steady_clock::now();
    try {
        // Decides between two statements below: an existing table is added to, a missing one is
        // created from the same SELECT.
        const bool exists = tableExists(connection_, "main.favDump", "table");
        if (exists) {
            // Rows left by a rebuild that never finished are the only copy of those marks. They
            // are dropped only for presets the library holds now, whose current mark counts.
            AM_Sqlite::execute(connection_,
                               "DELETE FROM main.favDump WHERE EXISTS (SELECT 1 FROM main.presets p WHERE p.path = favDump.path AND "
                               "p.name = favDump.name AND p.format = favDump.format);");
        }
        AM_Sqlite::Statement dump(connection_, exists ? std::string("INSERT INTO main.favDump ") + kDumpSelect
                                                      : std::string("CREATE TABLE main.favDump AS ") + kDumpSelect);
        const int rc = dump.step();
        if (profile)
            logTiming(exists ? "dump favourites" : "create & dump favourites", start);
        // Only a dump that has run to its end is passed on. Any other step result gives false,
        // here without a log line.
        if (rc == kDone)
            saveMarksDump(connection_);
        return rc == kDone;
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
}

// Puts the dumped marks back onto the presets of the rebuilt library, matched by path, name and
// format because the rebuild may have given them new IDs. It leaves the dump rows in place;
// clearFavouritesDump empties them. A missing table means there is nothing to restore and counts
// as success, while an SQLite error gives false.
bool Database::Impl::restoreFavourites(const AM_Sqlite::Connection& db, bool profile) {
    const auto start = std::chrono::steady_clock::now();
    try {
        if (!tableExists(db, "main.favDump", "table"))
            return true;
        const AM_Tags::TagGroup* group = favouritesGroup();
        // Tag IDs are indexes into the group, so with 5 tags the rows with tagID 0 to 4 are kept
        // and a row with 5 is skipped. Without a group the count is 0 and those rows are skipped
        // as well.
        const int64_t count = group ? static_cast<int64_t>(group->tags.size()) : 0;
        AM_Sqlite::Statement rows(db, "SELECT path, name, format, tagID FROM main.favDump;");
        // The lookup and the insertion are prepared once and reused for each dump row, which is
        // why both are reset inside the loop.
        AM_Sqlite::Statement find(db, "SELECT presetID FROM main.presets WHERE path=? AND name=? and format=?;");
        AM_Sqlite::Statement insert(db, "INSERT INTO main.tagMap(presetID, tagID) VALUES(?, ?);");
        int rc;
        while ((rc = rows.step()) == kRow) {
            const int64_t tagID = rows.columnInt64(3);
            if (tagID >= count)
                continue;
            // Library paths use backslashes, so a dump row with "Local/Pads" still finds the
            // preset in "Local\Pads".
            bindExactText(find, 1, replaceAll(rows.columnText(0), '/', '\\'));
            bindExactText(find, 2, rows.columnText(1));
            find.bindInt64(3, rows.columnInt64(2));
            const bool found = find.step() == kRow;
            // The ID has to be read before the reset, which gives up the current row. The reset
            // also comes before the "not found" exit, so that the next dump row can bind its
            // values.
            const int64_t presetID = found ? find.columnInt64(0) : 0;
            find.resetAndClearBindings();
            if (!found)
                continue;
            insert.bindInt64(1, presetID);
            insert.bindInt64(2, tagID);
            // The result is kept while the statement is reset, and only then judged. A throw here
            // ends in the handler below, so one failed insertion stops the restore.
            const int inserted = insert.step();
            insert.resetAndClearBindings();
            if (inserted != kDone)
                AM_Sqlite::throwSqliteError(inserted);
        }
        // The loop ends on any result but a row; only 101 means that all rows were read.
        if (rc != kDone)
            AM_Sqlite::throwSqliteError(rc);
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
    if (profile)
        logTiming("favourites restore", start);
    return true;
}

// Empties the table but does not drop it, so a later dumpFavourites takes its INSERT branch.
// Errors are logged and not reported to the caller.
void Database::Impl::clearFavouritesDump(const AM_Sqlite::Connection& db, bool profile) {
    const auto start = std::chrono::steady_clock::now();
    try {
        if (tableExists(db, "main.favDump", "table"))
            AM_Sqlite::execute(db, "DELETE FROM main.favDump");
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    if (profile)
        logTiming("clean favourites", start);
}

// ---- favourites files -------------------------------------------------------------------------

bool Database::Impl::exportFavourites(const fs::path& file, const std::string& manufacturer, const std::string& mainProduct,
                                      const std::string& subProduct, std::optional<int> mark) {
    // Made ahead of the try block because the handler needs it for its message.
    const std::string path = AM_Sqlite::pathToUtf8(file);
    try {
        json doc;
        doc["file_type"] = "favourites";
        doc["manufacturer"] = manufacturer;
        doc["main_product"] = mainProduct;
        doc["sub_product"] = subProduct;
        // Set up front, so the file has this object even when there are no marks to write;
        // readFavouritesFileInfo reports an error when it is missing.
        doc["tag-category-fav"] = json::object();
        std::vector<int> marks;
        if (mark) {
            marks.push_back(*mark);
        } else {
            // Without a chosen mark the export starts at 1: a group of 5 tags gives the marks 1 to
            // 4. Mark 0, which appears as "Junk" in these files, is written only when asked for by
            // number.
            const AM_Tags::TagGroup* group = favouritesGroup();
            const int count = group ? static_cast<int>(group->tags.size()) : 0;
            for (int m = 1; m < count; ++m)
                marks.push_back(m);
        }
        // A mark without presets still gets its empty list, so the file shows that the mark was
        // exported.
        for (const int m : marks) {
            const PresetRows rows = queryPresets(makeTaggedPresetsQuery(m, std::nullopt, false, true));
            json& list = doc["tag-category-fav"][favouriteMarkName(m)];
            list = json::array();
            // The three pairs make one JSON object per preset. Paths are written with forward
            // slashes, and importFavourites turns them back.
            for (const auto& row : rows)
                list.push_back({{"db_path", replaceAll(AM_Sqlite::pathToUtf8(row->databasePath()), '\\', '/')},
                                {"name", row->name},
                                {"extension", row->extension}});
        }
        // Written beside the target and renamed over it, so that a failed export leaves an earlier
        // file as it was.
        std::string error;
        // The text is complete before the file is touched. A name that is not valid UTF-8 makes
        // dump() throw, which ends in the handler below.
        if (!AM_STD::writeFileAtomically(file, doc.dump(4) + "\n", &error)) {
            AM_STD::logFormat("ERROR: Could not open/create file at '{}'", path);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        AM_STD::logFormat("Error writing favourties file to {} - {}", path, e.what());
        return false;
    }
}

// Works in two passes: the first reads the file into entries, the second looks up each preset and
// sets its mark. A file for another product, or one that cannot be read, gives a result with only
// the error set; otherwise each entry counts as applied, unchanged or missing.
FavouritesImportResult Database::Impl::importFavourites(const fs::path& file, const std::string& manufacturer,
                                                        const std::string& mainProduct, const std::string& subProduct,
                                                        std::optional<int> mark, std::optional<int> targetMark) {
    FavouritesImportResult result;
    // One preset of the file, with its folder already in the library's backslash form and its
    // final mark already chosen.
    struct Entry {
        std::string name, extension, folder;
        int target;
    };
    std::vector<Entry> entries;
    try {
        const json doc = readJsonFile(file);
        // The three names must match exactly, including case, and the first mismatch ends the
        // import. A missing key throws and is reported as a read error.
        const std::string fileManufacturer = doc.at("manufacturer").get<std::string>();
        if (fileManufacturer != manufacturer) {
            result.error = fmt::format("manufacturer is {}, but expected {}.", fileManufacturer, manufacturer);
            return result;
        }
        const std::string fileMain = doc.at("main_product").get<std::string>();
        if (fileMain != mainProduct) {
            result.error = fmt::format("main product is {}, but expected {}.", fileMain, mainProduct);
            return result;
        }
        const std::string fileSub = doc.at("sub_product").get<std::string>();
        if (fileSub != subProduct) {
            result.error = fmt::format("sub product is {}, but expected {}.", fileSub, subProduct);
            return result;
        }
        std::vector<int> marks;
        if (mark) {
            marks.push_back(*mark);
        } else {
            const AM_Tags::TagGroup* group = favouritesGroup();
            const int count = group ? static_cast<int>(group->tags.size()) : 0;
            // Starts at 0, unlike the export, so a "Junk" list in the file is read too.
            for (int m = 0; m < count; ++m)
                marks.push_back(m);
        }
        // The whole file is read and checked before any mark changes, so that a broken entry
        // leaves the library as it was.
        const auto favourites = doc.find("tag-category-fav");
        if (doc.is_object() && favourites != doc.end() && favourites->is_object()) {
            for (const int m : marks) {
                const auto list = favourites->find(favouriteMarkName(m));
                if (list == favourites->end())
                    continue;
                if (!list->is_array())
                    throw std::runtime_error("the presets of " + favouriteMarkName(m) + " are not a list");
                // Records the mark as named in the file, not the target, and does so even for an
                // empty list.
                result.foundMarks.push_back(m);
                // A given targetMark replaces the mark of the file: with mark 2 and targetMark 4,
                // the presets listed under 2 get mark 4.
                for (const json& preset : *list)
                    entries.push_back({preset.at("name").get<std::string>(), preset.at("extension").get<std::string>(),
                                       replaceAll(preset.at("db_path").get<std::string>(), '/', '\\'), targetMark.value_or(m)});
            }
        }
    } catch (const std::exception& e) {
        // A fresh result, so marks found before the broken entry are not reported.
        FavouritesImportResult failed;
        failed.error = fmt::format("Error reading favourites file {} - {}", AM_Sqlite::pathToUtf8(file), e.what());
        return failed;
    }
    // This pass lies outside the try block, so an exception raised here goes to the caller. A
    // preset the library does not hold is logged and counted, and the rest go on.
    for (const Entry& entry : entries) {
        const std::optional<int64_t> id = queryPresetID(entry.name, fs::path(entry.extension), entry.folder);
        if (!id) {
            ++result.missing;
            AM_STD::logString(fmt::format("Error: file '{}/{}{}' not found. Can not apply {}.", entry.folder, entry.name,
                                          entry.extension, favouriteMarkName(entry.target)));
            continue;
        }
        // Both sides are optionals, so a preset without a mark differs from one with mark 0 and
        // gets its mark set.
        if (getFavourite(*id) == std::optional<int64_t>(entry.target)) {
            ++result.unchanged;
        } else {
            setFavourite(*id, entry.target);
            ++result.applied;
        }
    }
    return result;
}

// Describes a favourites file without using the library. If a key is missing, the error is set and
// the fields read before it keep their values.
FavouritesFileInfo readFavouritesFileInfo(const fs::path& file) {
    FavouritesFileInfo info;
    try {
        const json doc = readJsonFile(file);
        info.manufacturer = doc.at("manufacturer").get<std::string>();
        info.mainProduct = doc.at("main_product").get<std::string>();
        info.subProduct = doc.at("sub_product").get<std::string>();
        // Keys come in text order, not by number: "Favourite 10" precedes "Favourite 2", and
        // "Junk" follows both.
        for (const auto& item : doc.at("tag-category-fav").items()) {
            const std::string& key = item.key();
            // An unknown name stays in the list as -1, so there is one entry per key.
            int markIndex = -1;
            if (key == "Junk") {
                markIndex = 0;
            } else if (key.rfind("Favourite", 0) == 0 && key.size() >= 11) {
                int number = 0;
                // The number begins after the ten characters of "Favourite ", and the length test
                // ensures there is at least one character to read. "Favourite 12" gives 12, while
                // "Favourite 0" and "Favourite 100" stay -1.
                const auto [end, error] = std::from_chars(key.data() + 10, key.data() + key.size(), number);
                (void)end;
                if (error == std::errc() && number >= 1 && number <= 99)
                    markIndex = number;
            }
            info.marks.push_back(markIndex);
        }
    } catch (const std::exception& e) {
        info.error = fmt::format("Error scanning favourites file {} - {}", AM_Sqlite::pathToUtf8(file), e.what());
    }
    return info;
}


// ---- old mark lists ---------------------------------------------------------------------------

void Database::Impl::importLegacyFavourites(const fs::path& listFile, int64_t mark, bool profile) {
    // With the error code exists() does not throw, and a list that is not there is simply nothing
    // to import.
    std::error_code error;
    if (!fs::exists(listFile, error))
        return;
    std::ifstream in(listFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = std::chrono::steady_clock::now();
    AM_Sqlite::Statement find(connection_, "SELECT presetID FROM main.presets WHERE path=? AND name=? AND format=?;");

    // The current folder under both roots. A folder line sets them, and they hold for the preset
    // lines that follow until the next folder line.
    std::string localFolder, userFolder;
    auto lookUp = [&](const std::string& folder, const std::string& name, int format) -> std::optional<int64_t> {
        bindExactText(find, 1, folder);
        bindExactText(find, 2, name);
        find.bindInt64(3, format);
        std::optional<int64_t> id;
        if (find.step() == kRow)
            id = find.columnInt64(0);
        // Reset after the ID is read, as the same statement serves the next lookup.
        find.resetAndClearBindings();
        return id;
    };
    // A line is either a folder, known by its leading backslash, or the file name of a preset in
    // the latest folder.
    auto handleLine = [&](const std::string& line) {
        if (line.empty())
            return;
        if (line[0] == '\\') {
            // Database paths begin with the root's name: "\Pads\" below "Local" is "Local\Pads".
            const std::string folder = line.substr(0, line.size() - 1);
            if (profile)
                AM_STD::log("old favourite path: '%s'", folder);
            // The last character, the closing backslash, is already cut off. A line with just "\"
            // leaves an empty folder, which gives the roots "Local" and "User" themselves.
            localFolder = "Local" + folder;
            userFolder = "User" + folder;
            return;
        }
        const fs::path file(line);
        // The library holds name and format apart: "Warm.fxp" is looked up as name "Warm" with
        // format 4.
        const std::string name = file.stem().string();
        const int format = formatOfPath(file);
        std::optional<int64_t> id;
        // "Local" is asked first and "User" only when that finds nothing. Before the first folder
        // line both are empty, so a preset line there is not found.
        if (!localFolder.empty())
            id = lookUp(localFolder, name, format);
        if (!id && !userFolder.empty())
            id = lookUp(userFolder, name, format);
        if (id)
            setFavourite(*id, mark);
        if (profile)
            AM_STD::log("old favourite file: '%s' %s", line, id ? "found" : "not found");
    };
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Bytes outside printable ASCII end a line. For "\r\n" the first byte ends the line and
        // the second ends an empty one, which handleLine skips.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The last byte always ends the last line, as the lists were always written with one.
        if (c >= 0x20 && c < 0x7F && i + 1 < bytes.size()) {
            line.push_back(static_cast<char>(c));
        } else {
            handleLine(line);
            line.clear();
        }
    }
    if (profile)
        logTiming("restore old favourites", start);
}

}  // namespace AM_Presets
