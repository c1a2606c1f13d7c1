/*
 * Opens, checks and repairs the preset library's SQLite file, then decides whether its presets
 * must be scanned. Opening runs through the version check, the tables or missing indexes, the
 * attached tag database, the search lists and the ownership lock, and ends either ready or with a
 * scan thread started. Two records steer this: the scan flag in main.globals, which outlives the
 * process and tells the next opening how the last one ended, and the state value in memory, which
 * setState passes on to the delegates. The main connection serves the opening and the edits; a
 * scan that fails records this over a connection made by openWorkerConnection. The last methods
 * translate between file-system paths and the library's root-relative paths.
 */
#include "presetdb/AM_PresetDatabase.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "presetdb/AM_PredefinedSearches.h"
#include "presetdb/AM_SearchQueries.h"
#include "presetdb/AM_SqlHelpers.h"
#include "presetdb/AM_TagsDatabase.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

// How long a statement waits for another connection (the scan, or another process) that holds
// the write lock before it fails as busy. The GUI thread never waits longer than a blink: its
// edits go to the queue then ("busy, try again"). The scan and the installer wait out another
// process's batch.
constexpr int kGuiBusyTimeoutMs = 250;
constexpr int kWorkerBusyTimeoutMs = 30000;
// How often the GUI thread tries the scan flag of a bulk change while another connection writes:
// each try waits the short timeout, so about a second in all.
constexpr int kScanFlagAttempts = 4;

int64_t unixNow() { return static_cast<int64_t>(std::time(nullptr)); }

// A static inside a function is made on first use, so a scan body can be set from another file's
// static initialiser whatever the order of construction. The mutex guards the value of
// defaultScanBody().
std::mutex& defaultScanBodyMutex() {
    static std::mutex m;
    return m;
}
// Starts empty, which runScanThread takes as "use the built-in runScan". Access it with
// defaultScanBodyMutex() held.
ScanBody& defaultScanBody() {
    static ScanBody body;
    return body;
}

// An empty path counts as well, since SQLite opens a private temporary database for it. For these
// libraries there is no file to check, no marks dump beside it and no second connection to the
// same data.
bool isInMemoryPath(const fs::path& path) {
    const std::string text = path.string();
    return text.empty() || text == ":memory:" || text.rfind("file::memory:", 0) == 0;
}

// The schema name tagsDB is fixed by the queries and by the DETACH in open(). The path stands in a
// quoted SQL literal, so a quote in a folder name has to be escaped.
std::string attachText(const fs::path& tagsDatabase) {
    return "ATTACH DATABASE '" + sqlEscape(AM_Sqlite::pathToUtf8(tagsDatabase)) + "' AS " + "tagsDB" + ";";
}

}  // namespace

// ---- shared helpers ---------------------------------------------------------------------------

std::string presetColumnName(int kind) {
    // A kind without a text column gives an empty string, which must not be put into SQL as a
    // column name.
    switch (kind) {
    case kMetaAuthor: return "author";
    case kMetaDescription: return "desc";
    case kMetaUsage: return "use";
    case kMetaName: return "name";
    case kMetaBank: return "bank";
    default: return "";
    }
}

// Marks are small tag numbers: 0 is junk, -1 stands for no mark and 1 to 98 are the favourites.
// Anything else, 99 for instance, gives "?".
std::string favouriteMarkName(int64_t mark) {
    if (mark == 0)
        return "Junk";
    if (mark == -1)
        return "None";
    if (mark >= 1 && mark <= 98)
        return "Favourite " + std::to_string(mark);
    return "?";
}

const std::wstring& PresetRowWideName(PresetListItemData& row) {
    // An empty wideName beside a name that is not empty means it was not made yet. Whoever changes
    // the name must clear wideName, or the old text stays. The reference returned points into the
    // row and lives no longer than it.
    if (!row.wideName.empty() || row.name.empty())
        return row.wideName;
    // UTF-8 to wide characters (UTF-32 here); a broken sequence gives U+FFFD and goes on.
    const std::string& in = row.name;
    std::wstring out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // The lead byte tells how many continuation bytes follow: 0xC3 >> 5 is 6, so one; 0xE2 >>
        // 4 is 14, so two; 0xF0 >> 3 is 30, so three. A continuation byte in lead position, or
        // 0xF8 and above, gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The mask keeps the lead byte's payload and each continuation byte adds six bits: for C3
        // A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9. With -1 the value means nothing and
        // is thrown away below.
        uint32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // The sign is tested before the cast, which would turn -1 into a huge number. The second
        // test refuses a sequence cut off by the end of the text, so the loop does not read past
        // it.
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < in.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
            if ((cc >> 6) != 2)
                valid = false;
            else
                code = (code << 6) | (cc & 0x3F);
        }
        // Just one byte is skipped, so the next is judged afresh and a good character after a
        // broken one is kept. A text ending in E2 82 gives two U+FFFD, one for each byte.
        if (!valid) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(code));
        i += static_cast<size_t>(extra) + 1;
    }
    row.wideName = std::move(out);
    return row.wideName;
}

// ---- facade -----------------------------------------------------------------------------------

Database::Database(const fs::path& libraryPath) : impl_(std::make_unique<Impl>(this, libraryPath)) {}

// Defined here because destroying the held Impl needs its complete type.
Database::~Database() = default;

// ---- construction -----------------------------------------------------------------------------

Database::Impl::Impl(Database* owner, const fs::path& libraryPath)
    : libraryPath_(libraryPath), lock_(fs::path(libraryPath.native() + ".lock")), owner_(owner) {
    // Comes before the statements below, which take the connection: a damaged library makes this
    // call replace connection_ with a new one.
    openLibraryConnection();
    insertStatement_ = AM_Sqlite::CachedStatement(
        connection_, "INSERT INTO main.presets (presetID, name, format, path, last, author, desc, use, bank) VALUES(?, ?, ?, ?, ?,  ?, ?, ?,?);");
    // The test on tagID belongs to the join, not to the WHERE: there it would drop presets without
    // a mark, which now give one row with a NULL tagID. A preset with several tags below 10000
    // gives several rows.
    presetStatement_ = AM_Sqlite::CachedStatement(connection_,
                                                  "SELECT p.presetID, p.name, p.path, p.format, m.tagID FROM main.presets p LEFT JOIN tagMap m ON "
                                                  "m.presetID = p.presetID AND m.tagID < 10000 WHERE p.presetID=?;");
    metaDataStatement_ = AM_Sqlite::CachedStatement(connection_, "SELECT author, desc, use, bank FROM main.presets WHERE presetID=?;");
    tagListStatement_ = AM_Sqlite::CachedStatement(connection_, "SELECT tagID FROM main.tagMap WHERE presetID=? ORDER BY tagID;");
}

// Opens the library and, when SQLite reports damage, moves the file aside and opens a new empty
// one at the same path. Errors other than corrupt and notadb go to the caller with the file
// untouched, since a busy or unreadable file is not a damaged one.
void Database::Impl::openLibraryConnection() {
    const std::string path = AM_Sqlite::pathToUtf8(libraryPath_);
    std::optional<std::string> damage;
    try {
        connection_ = AM_Sqlite::Connection(path);
        applyConnectionSettings(connection_, kGuiBusyTimeoutMs);
        // The quick form of the integrity check: it reads every page once and finds pages
        // overwritten with garbage, which would otherwise open fine and fail every query.
        if (!isInMemoryPath(libraryPath_)) {
            AM_Sqlite::Statement check(connection_, "PRAGMA quick_check;");
            const int rc = check.step();
            if (rc != 100)
                AM_Sqlite::throwSqliteError(rc);
            if (check.columnText(0) != "ok")
                damage = check.columnText(0);
        }
    } catch (const AM_Sqlite::exceptions::corrupt& e) {
        damage = e.what();
    } catch (const AM_Sqlite::exceptions::notadb& e) {
        damage = e.what();
    }
    if (!damage)
        return;
    // SQLite's report can span several lines; it is flattened to stay one entry in the log.
    std::replace(damage->begin(), damage->end(), '\n', ' ');
    // Lets go of the damaged file before it is renamed. The check statement has already gone with
    // its block.
    connection_ = AM_Sqlite::Connection();
    // Kept for whoever wants to look into it; the library is built again from the preset
    // folders, and the marks come back from the last dump kept beside it.
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    const fs::path aside(libraryPath_.native() + ".damaged-" + stamp);
    std::error_code error;
    // If the file cannot be moved, opening stops with SQLite's corrupt code (11) instead of
    // writing a new library over the damaged one.
    fs::rename(libraryPath_, aside, error);
    if (error) {
        AM_STD::logFormat("ERROR: the preset library '{}' is damaged ({}) and cannot be moved aside - {}", path, *damage,
                          error.message());
        AM_Sqlite::throwSqliteError(11);
    }
    // SQLite finds the write-ahead log by the database's name, so it has to move with the file it
    // belongs to and must not be left for the new library. The -shm file is merely an index of
    // that log, which SQLite makes again. Either may be missing, so the errors are not looked at.
    fs::rename(fs::path(libraryPath_.native() + "-wal"), fs::path(aside.native() + "-wal"), error);
    fs::remove(fs::path(libraryPath_.native() + "-shm"), error);
    AM_STD::logFormat("ERROR: the preset library '{}' was damaged ({}); it is kept as '{}' and built again from the preset folders.",
                      path, *damage, AM_Sqlite::pathToUtf8(aside));
    // Opening the now free path starts an empty database. checkVersion then finds no globals table
    // and returns 0, which leads openOwned to createTables and loadMarksDump.
    connection_ = AM_Sqlite::Connection(path);
    applyConnectionSettings(connection_, kGuiBusyTimeoutMs);
}

fs::path Database::Impl::marksDumpPath() const { return fs::path(libraryPath_.native() + ".marks"); }

// Copies the rows of main.favDump to a JSON file beside the library, so the marks outlive the loss
// of the library itself. A failure is logged and not passed on, and the caller goes on without the
// copy.
void Database::Impl::saveMarksDump(const AM_Sqlite::Connection& db) const {
    if (isInMemoryPath(libraryPath_))
        return;
    try {
        nlohmann::json marks = nlohmann::json::array();
        AM_Sqlite::Statement rows(db, "SELECT path, name, format, tagID FROM main.favDump;");
        int rc;
        while ((rc = rows.step()) == 100)
            marks.push_back({{"path", rows.columnText(0)}, {"name", rows.columnText(1)}, {"format", rows.columnInt64(2)},
                             {"tag", rows.columnInt64(3)}});
        // The loop ends on done (101) as well as on an error. Throwing here keeps a partly read
        // table from replacing the dump of an earlier run.
        if (rc != 101)
            AM_Sqlite::throwSqliteError(rc);
        std::string error;
        if (!AM_STD::writeFileAtomically(marksDumpPath(), nlohmann::json{{"marks", marks}}.dump(1) + "\n", &error))
            AM_STD::logFormat("ERROR: the favourite marks could not be kept beside the library - {}", error);
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: the favourite marks could not be kept beside the library - {}", std::string(e.what()));
    }
}

// Refills main.favDump from the file beside the library, replacing what the table held. The
// presets' own tagMap rows are not touched here. Without a dump file nothing changes.
void Database::Impl::loadMarksDump() {
    std::error_code error;
    if (isInMemoryPath(libraryPath_) || !fs::exists(marksDumpPath(), error))
        return;
    try {
        std::ifstream in(marksDumpPath(), std::ios::binary);
        // Parsed before the transaction begins, so a malformed file throws while the table is
        // still as it was.
        const nlohmann::json doc = nlohmann::json::parse(in);
        AM_Sqlite::Transaction transaction(connection_, AM_Sqlite::Transaction::Kind::Immediate);
        AM_Sqlite::execute(connection_, "DROP TABLE IF EXISTS main.favDump; CREATE TABLE main.favDump(path TEXT, name TEXT, format INT, tagID INT);");
        AM_Sqlite::Statement insert(connection_, "INSERT INTO main.favDump(path, name, format, tagID) VALUES(?, ?, ?, ?);");
        for (const nlohmann::json& mark : doc.at("marks")) {
            const std::string path = mark.at("path").get<std::string>(), name = mark.at("name").get<std::string>();
            insert.bindText(1, path.data(), path.size());
            insert.bindText(2, name.data(), name.size());
            insert.bindInt64(3, mark.at("format").get<int64_t>());
            insert.bindInt64(4, mark.at("tag").get<int64_t>());
            const int rc = insert.step();
            // A stepped statement must be reset before it takes new values, or SQLite refuses the
            // next bind. The result is kept in rc first and judged afterwards.
            insert.resetAndClearBindings();
            if (rc != 101)
                AM_Sqlite::throwSqliteError(rc);
        }
        transaction.end();
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: the favourite marks kept beside the library could not be read - {}", std::string(e.what()));
    }
}

void Database::Impl::applyConnectionSettings(const AM_Sqlite::Connection& db, int busyTimeoutMs) const {
    // First, so that even the settings wait for a connection that is writing.
    db.setBusyTimeout(busyTimeoutMs);
    // SQLite keeps this setting per connection, not in the file, so each new connection has to set
    // it; the same holds for the synchronous mode and the cache size.
    AM_Sqlite::execute(db, std::string("PRAGMA foreign_keys=") + "OFF");
    // 3 is SQLite's EXTRA level. In WAL mode the log is synced at each commit, so a committed edit
    // survives a power cut, at the price of slower commits.
    AM_Sqlite::execute(db, std::string("PRAGMA synchronous=") + std::to_string(3));
    // A library of tens of thousands of presets is a few tens of megabytes; the browser's
    // queries read much of it each time, which the default page cache of 2 MB cannot hold.
    AM_Sqlite::execute(db, "PRAGMA cache_size=-32768;");
    // WAL lets the GUI read while the scan writes. The mode is stored in the file, so it is asked
    // for first and the switch, which needs the database to itself, is made once.
    if (AM_Sqlite::queryJournalMode(db) != AM_Sqlite::JournalMode::Wal)
        AM_Sqlite::execute(db, std::string("PRAGMA journal_mode = ") + "WAL");
}

AM_Sqlite::Connection Database::Impl::openWorkerConnection() const {
    // Opening ":memory:" a second time would give another, empty database, so here the worker
    // shares the main connection. incrementChangeCounter notices this by comparing handles.
    if (isInMemoryPath(libraryPath_))
        return connection_;
    AM_Sqlite::Connection worker(AM_Sqlite::pathToUtf8(libraryPath_));
    applyConnectionSettings(worker, kWorkerBusyTimeoutMs);
    // Attachments belong to one connection, so the worker needs its own before it can query
    // tagsDB. Before openOwned has set the path there is nothing to attach.
    if (!tagsDatabasePath_.empty())
        AM_Sqlite::execute(worker, attachText(tagsDatabasePath_));
    return worker;
}

Database::Impl::~Impl() {
    // First, because the scan thread uses this object's members until it is joined. The cached
    // statements are finalized next, while their connection is still open.
    abortScan();
    scanEntries_.clear();
    insertStatement_.finalize();
    presetStatement_.finalize();
    metaDataStatement_.finalize();
    tagListStatement_.finalize();
    // The lock member is released when the members go, after the search lists and before the
    // connection closes.
    searchHistory_.reset();
    savedSearches_.reset();
}

// Counted from the start of the last open(), which resets scanClock_.
double Database::Impl::secondsOnScanClock() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - scanClock_).count();
}

// Logs two times: seconds since open() as a prefix, to place the step within the opening, and then
// the time the step itself took.
void Database::Impl::logTiming(const char* what, std::chrono::steady_clock::time_point since) const {
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    AM_STD::log("%.2f:%s in %.4f sec.", secondsOnScanClock(), what, took);
}

// ---- schema -----------------------------------------------------------------------------------

int Database::Impl::checkVersion() {
    // The result steers openOwned: 2 for a library of the current or a later schema, 1 for an
    // older one, whose globals are dropped and made anew, and 0 when there was no globals table.
    // For 0 and 1 the preset tables must then be created.
    int result = 0;
    if (tableExists(connection_, "main.globals", "table")) {
        const int64_t version = AM_Sqlite::queryInt64(connection_, "SELECT version FROM main.globals;");
        if (version >= kLibraryVersion) {
            try {
                const int64_t count = AM_Sqlite::queryInt64(connection_, "SELECT count FROM main.globals;");
                // Bookkeeping of the last use and the number of openings. A failure is logged and
                // the library still counts as current.
                AM_Sqlite::execute(connection_, "UPDATE main.globals SET lastUp=" + std::to_string(unixNow()) +
                                                    ", count=" + std::to_string(count + 1) + ";");
            } catch (const AM_Sqlite::sqlite_exception& e) {
                AM_STD::log("could not create tables, error: %s\n", e.what());
            }
            try {
                version_ = AM_Sqlite::queryInt64(connection_, "SELECT version FROM globals;");
            } catch (const AM_Sqlite::sqlite_exception& e) {
                AM_STD::log("could not find version, error: %s\n", e.what());
            }
            return 2;
        }
        AM_Sqlite::execute(connection_, "DROP TABLE IF EXISTS main.globals;");
        if (version < 3)
            AM_Sqlite::execute(connection_, "DROP TABLE IF EXISTS main.tags; DROP TABLE IF EXISTS main.tagGroups;");
        result = 1;
    }
    try {
        std::string product;
        {
            // The file's own path as SQLite knows it.
            AM_Sqlite::Statement list(connection_, "PRAGMA main.database_list;");
            // Each row of the list is a schema: its number, its name, its file. Attached databases
            // appear as well, so the row named main is picked out.
            while (list.step() == 100) {
                if (list.columnText(1) == "main")
                    product = list.columnText(2);
            }
        }
        const std::string now = std::to_string(unixNow());
        // The new row starts with scan = 1, so a process that ends before the first scan is done
        // leaves a library the next opening recovers. The counter dbcc and tagCreate start at 0.
        AM_Sqlite::execute(connection_,
                           "CREATE TABLE main.globals(version INT NOT NULL,product TEXT NOT NULL,creation INT NOT NULL,lastUp INT,count "
                           "INT,dbcc INT NOT NULL,scan INT NOT NULL,tagCreate INT NOT NULL);INSERT INTO main.globals(version, product, "
                           "creation, lastUp, count, dbcc, scan, tagCreate) VALUES(" +
                               std::to_string(kLibraryVersion) + ", '" + sqlEscape(product) + "', " + now + "," + now + "," +
                               " 1, 0, 1, 0);");
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("could not create tables, error: %s\n", e.what());
    }
    return result;
}

void Database::Impl::createTables() {
    // Dropping tagMap loses the marks with the other tags, so they have to be in the dump before
    // this runs. Errors are logged and thrown again here, as an opening cannot go on without these
    // tables.
    if (tableExists(connection_, "main.presets", "table")) {
        const auto start = std::chrono::steady_clock::now();
        try {
            AM_Sqlite::execute(connection_, "DROP TABLE IF EXISTS main.tagMap; DROP TABLE IF EXISTS main.search; DROP TABLE IF EXISTS main.presets;");
            AM_Sqlite::execute(connection_, "DROP TABLE IF EXISTS main.presetText;");
        } catch (const AM_Sqlite::sqlite_exception& e) {
            AM_STD::log("could not create tables, error: %s\n", e.what());
            throw;
        }
        logTiming("clean old scan tables", start);
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        // tagMap has no primary key, so the same preset and tag may stand in it twice, and readers
        // must cope with repeats.
        AM_Sqlite::execute(connection_,
                           "CREATE TABLE main.presets(presetID INTEGER PRIMARY KEY NOT NULL,name TEXT NOT NULL,format INT NOT NULL,path "
                           "TEXT NOT NULL,last INT NOT NULL,author TEXT,desc TEXT,use TEXT,bank TEXT);CREATE TABLE main.tagMap(presetID "
                           "INTEGER NOT NULL,tagID INTEGER NOT NULL);CREATE UNIQUE INDEX idi ON presets(presetID);CREATE INDEX idb ON "
                           "presets(bank);CREATE INDEX idx ON presets(name, format, path);CREATE INDEX idp ON tagMap(presetID);CREATE "
                           "INDEX idt ON tagMap(tagID);");
        // These two catch their own errors, so a failure in them is logged and does not fail the
        // creation of the tables.
        ensureCoveringTagIndexes();
        ensurePresetTextIndex();
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("could not create tables, error: %s\n", e.what());
        throw;
    }
    logTiming("database setup", start);
}

// Used on a current library that may lack an index. A name not in the map gets the warning and no
// index. Errors are logged and swallowed, so one index that cannot be made does not stop the
// opening.
void Database::Impl::ensureIndex(const char* name) {
    static const std::map<std::string_view, const char*> statements{
        {"idi", "CREATE UNIQUE INDEX idi ON presets(presetID);"},
        {"idx", "CREATE INDEX idx ON presets(name, format, path);"},
        {"idp", "CREATE INDEX idp ON tagMap(presetID);"},
        {"idt", "CREATE INDEX idt ON tagMap(tagID);"},
    };
    try {
        if (tableExists(connection_, name, "index"))
            return;
        AM_STD::logFormat("WARNING: index {} didn't exist. Trying to create.", name);
        const auto found = statements.find(name);
        if (found != statements.end())
            AM_Sqlite::execute(connection_, found->second);
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: could not create index {}. {}", name, e.what());
    }
}

void Database::Impl::ensureCoveringTagIndexes() {
    // The tag map read from either side without touching its rows: the browser's tag filters
    // go from a tag to its presets, its lists from each preset to its mark. Libraries written
    // before these existed gain them on opening.
    try {
        // IF NOT EXISTS makes this harmless to repeat at every opening. Both column orders are
        // needed, as an index is searched by its leading column: idtp finds the presets of a tag,
        // idpt the tags of a preset.
        AM_Sqlite::execute(connection_,
                           "CREATE INDEX IF NOT EXISTS idtp ON tagMap(tagID, presetID);CREATE INDEX IF NOT EXISTS idpt ON "
                           "tagMap(presetID, tagID);");
        // Every list is ordered by name without regard to case: read in that order, a folder of
        // tens of thousands of presets needs no sort.
        AM_Sqlite::execute(connection_, "CREATE INDEX IF NOT EXISTS idn ON presets(name COLLATE NOCASE);");
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: could not create the tag map's covering indexes. {}", e.what());
    }
}

void Database::Impl::ensurePresetTextIndex() {
    // Libraries written before the index existed gain it, filled from their rows, on opening.
    try {
        // One transaction for the table, the triggers and the filling, because the table's
        // existence is the sole sign that it was filled: if it were committed empty, the next
        // opening would not fill it.
        AM_Sqlite::Transaction transaction(connection_, AM_Sqlite::Transaction::Kind::Immediate);
        // Asked before the next statement, after which the table exists in either case.
        const bool existed = tableExists(connection_, "main.presetText", "table");
        AM_Sqlite::execute(connection_, presetTextIndexSql());
        AM_Sqlite::execute(connection_, presetTextTriggersSql());
        if (!existed)
            AM_Sqlite::execute(connection_, "INSERT INTO main.presetText(presetText) VALUES('rebuild');");
        transaction.end();
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: could not create the presets' text index. {}", e.what());
    }
}

bool Database::Impl::isTagsDatabaseInSync() {
    // Compares the tag database's creation value with the copy in the library. The tag database
    // must be attached, or the query throws.
    return AM_Sqlite::queryInt64(connection_, "SELECT creation FROM tagsDB.tagGlobals;") ==
           AM_Sqlite::queryInt64(connection_, "SELECT tagCreate FROM main.globals;");
}

void Database::Impl::setDescription(AM_Tags::Description description) {
    // An empty description is enough, as openOwned passes one: read() takes the content through
    // the connection. tagsDB has to be attached by then.
    description_ = std::move(description);
    description_.read(connection_);
}

void Database::Impl::reloadSearches() {
    // The lists do not exist until openOwned has made them, hence the tests. The delegates are
    // told after both have been loaded, so they do not see one new and one old.
    if (savedSearches_)
        savedSearches_->load();
    if (searchHistory_)
        searchHistory_->load();
    for (DatabaseUpdatesDelegate* delegate : delegates_)
        delegate->searchesChanged(owner_);
}

// ---- opening ----------------------------------------------------------------------------------

bool Database::Impl::open(const fs::path& tagList, const fs::path& nksMapping, bool profile, bool scanOnStartup, bool slowScan) {
    scanClock_ = std::chrono::steady_clock::now();
    // A library already opened just reads its searches again and returns false. False also comes
    // from openOwned when another owner holds the lock; failures are thrown. True means this
    // instance owns the library, ready or with a scan started.
    if (state() != kStateConstructed) {
        reloadSearches();
        return false;
    }
    // Another process that writes the library is reported at once, within the GUI's short
    // wait, instead of at every statement of the opening.
    try {
        // A probe: BEGIN IMMEDIATE asks for the write lock and END gives it back at once.
        AM_Sqlite::execute(connection_, "BEGIN IMMEDIATE TRANSACTION; END TRANSACTION;");
    } catch (const AM_Sqlite::sqlite_exception& e) {
        // When END is what failed, the transaction is still open and would break the next BEGIN.
        if (AM_Sqlite::isInTransaction(connection_))
            AM_Sqlite::execute(connection_, "ROLLBACK TRANSACTION;");
        if (dynamic_cast<const AM_Sqlite::exceptions::busy*>(&e))
            AM_STD::logFormat("busy, try again: another process writes the preset library '{}'.", AM_Sqlite::pathToUtf8(libraryPath_));
        throw;
    }
    try {
        return openOwned(tagList, nksMapping, profile, scanOnStartup, slowScan);
    } catch (...) {
        // A failed opening keeps nothing: no lock, no attachment, and it may be tried again.
        lock_.release();
        // The path is set before the database is attached, so there may be nothing to detach. That
        // error is swallowed, which lets the throw below pass on the failure that ended the
        // opening.
        try {
            if (!tagsDatabasePath_.empty())
                AM_Sqlite::execute(connection_, "DETACH DATABASE tagsDB;");
        } catch (const std::exception&) {
        }
        // open() goes ahead only from this state, so without it a second try would merely reload
        // the searches.
        setStateValue(kStateConstructed);
        throw;
    }
}

bool Database::Impl::openOwned(const fs::path& tagList, const fs::path& nksMapping, bool profile, bool scanOnStartup, bool slowScan) {
    setStateValue(kStateOpening);
    // The version decides about the marks: with 0 there are none to save, with 1 the dump is tried
    // but its failure changes nothing, with 2 a failed dump makes marksSaved false and rules out a
    // scan.
    const int v = checkVersion();
    // A scan of a current library that cannot keep the marks does not start: the library stays
    // as it is. (The tables of an older schema are replaced whatever their marks.)
    const bool marksSaved = (v != 1 && v != 2) || dumpFavourites(profile) || v == 1;
    if (!marksSaved)
        AM_STD::log("ERROR: the favourite marks could not be saved, so the presets are not rescanned now.");
    if (v == 2) {
        for (const char* index : {"idi", "idx", "idp", "idt"})
            ensureIndex(index);
        ensureCoveringTagIndexes();
        ensurePresetTextIndex();
        // Reads the folder tree stored in the library if none is published yet, so the browser has
        // folders before any scan has run.
        if (publishedTree().children.empty())
            restoreFolderCache(true);
    } else {
        createTables();
        // A library made new (the first time, or after a damaged one was moved aside) takes the
        // marks of the last dump that was kept beside it.
        loadMarksDump();
    }

    registerPredefinedSearchesCreator();
    tagsDatabasePath_ = AM_Tags::tagsDatabasePath(tagList);
    // The order matters: ATTACH would create an empty file if the tag database did not exist, and
    // setDescription reads through the attachment.
    AM_Tags::createDatabase(tagList, tagsDatabasePath_, nksMapping);
    AM_Sqlite::execute(connection_, attachText(tagsDatabasePath_));
    setDescription(AM_Tags::Description());

    // Made once. An opening that failed later on leaves the lists in place, and the next try uses
    // them again.
    if (!searchHistory_) {
        searchHistory_ = std::make_shared<SearchHistory>(*this, 10);
        if (searchHistory_->hasTable())
            searchHistory_->load();
        else
            searchHistory_->createTable();
        savedSearches_ = std::make_shared<SavedSearches>(*this);
        if (savedSearches_->hasTable()) {
            // Before the load, so that the list is read as it stands after the installation.
            installPredefinedSearches(*savedSearches_, connection_);
            savedSearches_->load();
        } else {
            savedSearches_->createTable();
            installPredefinedSearches(*savedSearches_, connection_);
        }
    }

    // Everything above also runs in instances that do not become the owner; what follows is for
    // the owner alone. Without the lock, the scan flag tells whether the owner is rebuilding (1 or
    // 3) or not.
    if (!lock_.lock()) {
        const int s = getScanState();
        setStateValue(s == 1 || s == 3 ? kStateRebuilding : kStateOtherOwner);
        return false;
    }

    if (tableExists(connection_, "main.globals", "table")) {
        // The stored counter and the copy in memory are zeroed together, since
        // incrementChangeCounter raises both by one and they have to stay comparable.
        AM_Sqlite::execute(connection_, "UPDATE main.globals SET dbcc = 0;");
        changeCounter_ = 0;
    }
    bool recovery = false;
    bool rebuild = false;
    const int s = getScanState();
    // The flag is set to 1 before the scan of a new or replaced library and to 2 before a scan or
    // bulk change of a current one. With the lock now held here, finding either means that the
    // work did not reach its end.
    if (s == 1 || s == 2) {
        AM_STD::log("ALERT! Recovering database from crash or misbehaving host...");
        recovery = true;
    } else if (s == 3) {
        AM_STD::log("Recovering database from quitting while scanning...");
        recovery = true;
    } else if (!isTagsDatabaseInSync()) {
        AM_STD::log("TagsDB and PresetDB out of sync (tag creation changed). Requires scanning...");
        recovery = true;
        rebuild = true;
    }

    if (v != 2) {
        // Written before the thread starts, so a crash at any moment from here on is seen by the
        // next opening.
        setScanState(1);
        if (state() != kStateRebuilding) {
            setStateValue(kStateRebuilding);
            setState();
        }
    } else if (!marksSaved) {
        // Ready without a scan even if a recovery was due. The scan flag is left as it was, so the
        // next opening finds the same reason and tries again.
        setStateValue(kStateReady);
        return true;
    } else if (scanOnStartup || recovery) {
        setScanState(2);
        // rebuild changes just the state shown to the delegates; the scan request below is the
        // same in both cases.
        setStateValue(rebuild ? kStateRebuilding : kStateScanning);
        setState();
    } else {
        setStateValue(kStateReady);
        return true;
    }
    startScanThread(ScanRequest{profile, v, slowScan, 0});
    return true;
}

void Database::Impl::beginBulkChange() {
    // The stored flag comes first: if another connection keeps the lock, this throws before the
    // state in memory has changed. A crash during the bulk change then leaves 2 behind, and the
    // next opening scans.
    setScanStateWaiting(2);
    scanFlagPending_ = false;
    setStateValue(kStateScanning);
    try {
        setState();
    } catch (...) {
        // Not begun after all: the library is not left reading scanning.
        setStateValue(kStateReady);
        try {
            setScanState(0);
        } catch (const AM_Sqlite::sqlite_exception&) {
            // The flag could not be taken back now; it is marked as pending so that it can be
            // cleared later, and the first exception is the one passed on.
            scanFlagPending_ = true;
        }
        throw;
    }
}

void Database::Impl::endBulkChange() {
    try {
        // A flag left at 2 would make the next opening recover a library that is fine. Failing to
        // clear it does not hold up the change: the state goes to ready and the delegates are told
        // either way.
        setScanStateWaiting(0);
        scanFlagPending_ = false;
    } catch (const AM_Sqlite::sqlite_exception& e) {
        scanFlagPending_ = true;
        AM_STD::logFormat("WARNING: the preset library's scan flag could not be cleared after a bulk change ({}); the timer clears it.",
                          std::string(e.what()));
    }
    setStateValue(kStateReady);
    setState();
}

// ---- scan thread ------------------------------------------------------------------------------

void Database::Impl::setDefaultScanBody(ScanBody body) {
    // Applies to scans that start afterwards, as a running one has already taken its copy. A
    // library's own scanBody_ goes before it.
    std::lock_guard<std::mutex> guard(defaultScanBodyMutex());
    defaultScanBody() = std::move(body);
}

bool Database::Impl::startScanThread(const ScanRequest& request) {
    // A finished thread stays joinable until it is joined, and assigning to a joinable std::thread
    // ends the process. If a scan is still running, this waits for it.
    if (scanThread_.joinable())
        scanThread_.join();
    // Set before the thread runs, so that a timer tick in between does not take the library's
    // own scan flag for another process's scan.
    scanning_ = true;
    beginEditJournal();
    try {
        scanThread_ = std::thread(&Database::Impl::runScanThread, this, request);
    } catch (...) {
        // The thread ends the journal and clears scanning_ itself; when it could not be created,
        // both have to be undone here.
        endEditJournal();
        scanning_ = false;
        throw;
    }
    return true;
}

void Database::Impl::runScanThread(ScanRequest request) {
    scanThreadId_ = std::this_thread::get_id();
    AM_STD::setThreadName("Ovra preset scan");
    // The library's own body is taken first, then the process-wide default, then runScan. Copying
    // the default under the mutex means the lock is not held during the scan.
    ScanBody body = scanBody_;
    if (!body) {
        std::lock_guard<std::mutex> guard(defaultScanBodyMutex());
        body = defaultScanBody();
    }
    if (!body)
        body = [](Database::Impl& library, const ScanRequest& r) { return library.runScan(r.mode, r.profile, r.slow, r.incremental); };
    // An exception must never leave the thread (it would end the host); the library is left
    // marked as interrupted so that the next open scans again.
    bool failed = false;
    std::string message;
    try {
        if (body)
            body(*this, request);
    } catch (const std::exception& e) {
        failed = true;
        message = e.what();
    } catch (...) {
        failed = true;
        message = "unknown exception";
    }
    if (failed) {
        AM_STD::logFormat("ERROR: preset scan failed - {}", message);
        try {
            // On a connection opened here, with the long worker timeout, as another writer may
            // hold the lock. The value 3 makes the next opening recover.
            AM_Sqlite::execute(openWorkerConnection(), "UPDATE main.globals SET scan=3;");
        } catch (const std::exception& e) {
            AM_STD::log("sqlite error:%s\n", e.what());
        }
        // Sets the value alone. setState, which calls the delegates, is not called from this
        // thread.
        setStateValue(kStateReady);
    }
    endEditJournal();
    scanThreadId_ = std::thread::id();
    // Cleared last, once the journal has ended and the thread id is gone.
    scanning_ = false;
}

void Database::Impl::abortScan() {
    // Called from the scan thread itself, a join would wait for its own end, so it returns at
    // once, as it does when there is no thread.
    if (!scanThread_.joinable() || scanThread_.get_id() == std::this_thread::get_id())
        return;
    AM_STD::log("waiting for preset scan to abort...");
    // A request and no more: the scan has to notice it, and the join blocks until it returns. The
    // flag is lowered after the join, since earlier the scan could miss it and later the next scan
    // would stop at once.
    abortRequested_ = true;
    scanThread_.join();
    scanThread_ = std::thread();
    abortRequested_ = false;
    scanEntries_.clear();
}

// ---- scan state, change counter, publishing ---------------------------------------------------

void Database::Impl::setScanState(int value) { setScanState(connection_, value); }

void Database::Impl::setScanState(const AM_Sqlite::Connection& db, int value) {
    // Values outside 0 to 3 are ignored without an error, so the stored flag keeps its former
    // value.
    if (value < 0 || value > 3)
        return;
    AM_Sqlite::execute(db, "UPDATE main.globals SET scan=" + std::to_string(value) + ";");
}

void Database::Impl::setScanStateWaiting(int value) {
    for (int attempt = 1;; ++attempt) {
        // Only a busy library is worth another try; other errors leave at once. The fourth busy
        // answer goes to the caller.
        try {
            setScanState(value);
            return;
        } catch (const AM_Sqlite::exceptions::busy&) {
            if (attempt == kScanFlagAttempts)
                throw;
        }
    }
}

int Database::Impl::getScanState() {
    try {
        const int64_t s = AM_Sqlite::queryInt64(connection_, "SELECT scan FROM main.globals;");
        // A value that is not 1, 2 or 3 reads as 0, nothing pending. A flag that cannot be read
        // counts as 1, so doubt leads to a recovery rather than to trusting the content.
        return s == 1 || s == 2 || s == 3 ? static_cast<int>(s) : 0;
    } catch (const std::exception& e) {
        AM_STD::log("sqlite exception: %s", e.what());
        return 1;
    }
}

void Database::Impl::incrementChangeCounter() { incrementChangeCounter(activeConnection()); }

void Database::Impl::incrementChangeCounter(const AM_Sqlite::Connection& db) {
    // Each attempt waits the connection's busy timeout: on the GUI side one attempt is its
    // whole short wait.
    const int attempts = db.handle() == connection_.handle() ? 1 : 10;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            AM_Sqlite::execute(db, "UPDATE main.globals SET dbcc = dbcc + 1;");
            // Raised after the statement has succeeded, so the copy in memory keeps step with this
            // instance's own changes to dbcc.
            ++changeCounter_;
            return;
        } catch (const AM_Sqlite::sqlite_exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    AM_STD::log("WARNING: the preset library's change counter could not be raised; other instances may miss a change.");
}

void Database::Impl::setState() {
    notifying_ = true;
    const LibraryState current = state();
    // setStateValue changes the state, this call announces it, and just once: a state equal to the
    // published one tells nobody. publishedState_ is set before the delegates are called, so a
    // nested call from one of them finds nothing new.
    if (current != publishedState_) {
        // The lists rebuild their folders when told of 6, so the tree must be read first.
        if (current == kStateReady)
            restoreFolderCache(false);
        publishedState_ = current;
        for (DatabaseUpdatesDelegate* delegate : delegates_)
            delegate->databaseStateChanged(owner_, current, false);
    }
    notifying_ = false;
}

void Database::Impl::removeUpdatesDelegate(DatabaseUpdatesDelegate* delegate) {
    const auto found = std::find(delegates_.begin(), delegates_.end(), delegate);
    // Asked before the delegate is taken out of the list. For one that was not registered no host
    // is looked up and no ticks are stopped.
    AM_TimerHost* host = found != delegates_.end() ? delegate->getTimerHost() : nullptr;
    if (found != delegates_.end())
        delegates_.erase(found);
    // The editor of the delegate stops ticking the library, unless another delegate still
    // needs the same editor's ticks.
    if (host != nullptr) {
        const bool stillUsed = std::any_of(delegates_.begin(), delegates_.end(),
                                           [host](DatabaseUpdatesDelegate* other) { return other->getTimerHost() == host; });
        if (!stillUsed)
            host->unregisterClient(this);
    }
    // With nobody left to show the presets, the scan is stopped; the call blocks until the thread
    // has ended.
    if (delegates_.empty())
        abortScan();
}

bool Database::Impl::writeSearches(const char* what, std::function<void(const AM_Sqlite::Connection&, bool again)> write) {
    try {
        // The write is moved into the closure because runEdit may run it after this call has
        // returned. For the same reason the connection is looked up when it runs, not here. True
        // means that runEdit did not throw.
        runEdit(what, [write = std::move(write)](Impl& library, bool later) { write(library.activeConnection(), later); });
        return true;
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: \"{}\" failed - {}", what, std::string(e.what()));
        return false;
    }
}

void Database::Impl::notifySearchesChanged() {
    for (DatabaseUpdatesDelegate* delegate : delegates_)
        delegate->searchesChanged(owner_);
}

void Database::Impl::notifySearchUpdated() {
    for (DatabaseUpdatesDelegate* delegate : delegates_)
        delegate->searchUpdated(owner_);
}

// ---- roots and database paths -----------------------------------------------------------------

void Database::Impl::addRoot(const fs::path& name, const fs::path& folder) {
    // The first folder added under a name stays. The order of adding matters too, since
    // makeDatabasePath takes the first root that contains a path: a root inside another must be
    // added before the outer one to be found.
    for (const RootFolder& root : roots_)
        if (root.name == name)
            return;
    roots_.push_back({name, folder});
}

// Gives the root's name followed by the parts below its folder: with root "Factory" at
// /data/Presets, /data/Presets/Bass/a becomes Factory\Bass\a if storedName leaves the parts
// unchanged. A path below no root gives an empty path.
fs::path Database::Impl::makeDatabasePath(const fs::path& fsPath) const {
    for (const RootFolder& root : roots_) {
        const fs::path folder = root.folder.lexically_normal();
        // Worked out on the text alone: the file need not exist and symbolic links are not
        // followed.
        const fs::path relative = fsPath.lexically_normal().lexically_relative(folder);
        // Only the root's own folder and what lies below it: "Presets2" is not below "Presets".
        if (relative.empty() || *relative.begin() == "..")
            continue;
        std::string db = AM_Sqlite::pathToUtf8(root.name);
        for (const fs::path& part : relative) {
            // The root's folder itself is "." relative to itself, so it gives the bare root name;
            // a trailing slash gives an empty last part.
            if (part == "." || part.empty())
                continue;
            // The separator is a backslash on every platform, as this is the form kept in the
            // library. Where the system separates with a slash, the result is one single path
            // component, so it must be split on the backslash.
            db += "\\" + storedName(part);
        }
        return fs::path(db);
    }
    return {};
}

// The way back from makeDatabasePath, with fileSystemName undoing the naming of each part. The
// bare root name gives the root's folder, an unknown root an empty path.
fs::path Database::Impl::makeFileSystemPath(const fs::path& dbPath) const {
    const std::string db = AM_Sqlite::pathToUtf8(dbPath);
    for (const RootFolder& root : roots_) {
        const std::string name = AM_Sqlite::pathToUtf8(root.name);
        // The name has to be followed by a separator or the end: root "User" must not claim
        // "User2\Bass".
        if (db.compare(0, name.size(), name) != 0 || (db.size() > name.size() && db[name.size()] != '\\'))
            continue;
        fs::path result = root.folder;
        std::string rest = db.substr(name.size());
        size_t start = 0;
        while (start < rest.size()) {
            size_t end = rest.find('\\', start);
            if (end == std::string::npos)
                end = rest.size();
            // The rest begins with a separator, so the first part found is empty and skipped, as
            // are doubled separators: "\Bass\\Lead" adds Bass and Lead.
            if (end > start)
                result /= fs::path(fileSystemName(rest.substr(start, end - start)));
            start = end + 1;
        }
        return result;
    }
    return {};
}

}  // namespace AM_Presets
