/*
 * Turns preset files into library rows. scanPresetFile checks and classifies a file; a text preset
 * goes on to scanH2pFile, where a parser drives the delegate, which fills a ScanEntry, and the row
 * and its tags are then written as one unit. The delegate is a small state machine: a key sets
 * what the values after it fill, and a category narrows the group their names are looked up in.
 * Tag names become ids through the database first and the in-memory vocabulary second. Names found
 * in neither are added to a process-wide count that stays until it is cleared.
 */
#include "presetdb/AM_PresetParseDelegate.h"

#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "foundation/AM_Log.h"
#include "foundation/AM_StringHelpers.h"
#include "foundation/AM_TextEncoding.h"
#include "presetdb/AM_PresetFileKinds.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

constexpr int kRow = 100;

// Local statics are built on first use, so a count can be added whatever order the program's
// globals start in. droppedTagCounts hands out the bare map, and its callers hold this mutex while
// they touch it.
std::mutex& droppedTagsMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, int>& droppedTagCounts() {
    static std::map<std::string, int> counts;
    return counts;
}

std::string tagText(std::string_view key, std::optional<std::string_view> category, std::string_view value) {
    std::string text(key);
    text += ':';
    if (category) {
        text += *category;
        text += ':';
    }
    text += value;
    return text;
}

// Column 0 of the statement's first row for the bound parameters; the statement is reset.
std::optional<int64_t> firstId(AM_Sqlite::Statement& statement) {
    // The id is copied out before the reset, since the reset ends the row. The reset also comes
    // before an error is raised, so a cached statement is ready for its next use either way.
    std::optional<int64_t> id;
    const int rc = statement.step();
    if (rc == kRow)
        id = statement.columnInt64(0);
    statement.resetAndClearBindings();
    // No row is a normal answer and gives nullopt; codes other than row and done are raised.
    if (rc != kRow && rc != 101)
        AM_Sqlite::throwSqliteError(rc);
    return id;
}

// Binds by length, because a string_view into the preset's text need not end in a null.
void bindExact(AM_Sqlite::Statement& statement, int parameter, std::string_view text) {
    statement.bindText(parameter, text.data(), text.size());
}

// Prepares on first use and then hands back the same statement, ignoring sql. A slot must
// therefore go with one SQL text: topGroupQuery_ is filled from two methods, and both pass the
// same one.
std::unique_ptr<AM_Sqlite::Statement>& prepared(std::unique_ptr<AM_Sqlite::Statement>& statement,
                                                const AM_Sqlite::Connection& connection, const char* sql) {
    if (!statement)
        statement = std::make_unique<AM_Sqlite::Statement>(connection, sql);
    return statement;
}

// Nests inside a transaction the caller may hold (a savepoint, unlike BEGIN, may) and undoes its
// writes unless released.
class Savepoint {
public:
    // Alone it is an immediate transaction: the id it reads first must still be free when it
    // writes, which a deferred one cannot promise while another connection writes.
    explicit Savepoint(AM_Sqlite::Connection connection)
        : connection_(std::move(connection)), nested_(AM_Sqlite::isInTransaction(connection_)) {
        // nested_ is settled before this line and later picks the matching end. Asked after BEGIN,
        // isInTransaction could no longer tell the two cases apart.
        AM_Sqlite::execute(connection_, nested_ ? "SAVEPOINT scanPresetFile;" : "BEGIN IMMEDIATE TRANSACTION;");
    }
    ~Savepoint() {
        if (released_)
            return;
        // An exception must not leave a destructor, least of all while another one unwinds the
        // stack, so a failed rollback is logged.
        try {
            // ROLLBACK TO undoes the writes but leaves the savepoint open, hence the RELEASE after
            // it; the caller's own transaction goes on.
            AM_Sqlite::execute(connection_, nested_ ? "ROLLBACK TO scanPresetFile; RELEASE scanPresetFile;" : "ROLLBACK TRANSACTION;");
        } catch (const std::exception& e) {
            AM_STD::log("sqlite error:%s\n", std::string(e.what()));
        }
    }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void release() {
        // Ends first, marks second: if the statement raises, released_ is still false and the
        // destructor rolls back.
        AM_Sqlite::execute(connection_, nested_ ? "RELEASE scanPresetFile;" : "END TRANSACTION;");
        released_ = true;
    }

private:
    // Declared before nested_, whose initialiser asks this connection for its state; members are
    // initialised in order of declaration.
    AM_Sqlite::Connection connection_;
    bool nested_;
    bool released_ = false;
};

// Gives different spellings of a folder the same components: "/Presets/Bass/" ends in an empty
// file name and becomes "/Presets/Bass", while a bare root such as "/" stays. A relative path is
// taken from the current directory.
fs::path withoutTrailingSeparator(const fs::path& path) {
    fs::path normal = fs::absolute(path).lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

}  // namespace

// With a limit of 10, calls 1 to 10 for a kind answer true, call 11 logs the note and answers
// false, and later calls answer false without a line. Each kind has its own count.
bool RepeatedLines::allow(std::string_view kind) {
    auto found = counts_.find(kind);
    if (found == counts_.end())
        found = counts_.emplace(std::string(kind), 0).first;
    const int seen = ++found->second;
    if (seen == limit_ + 1)
        AM_STD::logFormat("NOTE: further lines like \"{}\" of this scan are left out.", found->first);
    return seen <= limit_;
}

// ---- the delegate -----------------------------------------------------------------------------

PresetParseDelegate::PresetParseDelegate(Database::Impl* library, ScanEntry* entry)
    : PresetParseDelegate(library, entry, library->activeConnection()) {}

// library and entry are kept as plain pointers, so both must outlive the delegate's use of them.
PresetParseDelegate::PresetParseDelegate(Database::Impl* library, ScanEntry* entry, AM_Sqlite::Connection connection)
    : library_(library), connection_(std::move(connection)), entry_(entry) {}

PresetParseDelegate::~PresetParseDelegate() = default;

// Clearing the kind matters: a value that comes before the new file's first key then raises
// instead of landing in the field the last file ended on. lines_ keeps its counts, so its cap
// spans all the files one delegate reads.
void PresetParseDelegate::setEntry(ScanEntry* entry) {
    entry_ = entry;
    kind_ = kNothing;
    group_.reset();
    subGroup_.reset();
}

void PresetParseDelegate::setFavouritesCount(int) {
    throw PresetParseError("favourties can't be defined in presets");
}

// A database error does not end the parse here: it is logged and the in-memory vocabulary answers
// instead, as it does when the table lacks the name.
std::optional<int64_t> PresetParseDelegate::findTopGroup(std::string_view name) {
    try {
        auto& query = prepared(topGroupQuery_, connection_, "SELECT tagGroupID FROM tagGroups WHERE name=? AND parentID IS NULL;");
        bindExact(*query, 1, name);
        if (const std::optional<int64_t> id = firstId(*query))
            return id;
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", std::string(e.what()));
        // Dropped so that the next call prepares a new statement.
        topGroupQuery_.reset();
    }
    if (const AM_Tags::TagGroup* group = library_->tagDescription().findGroupByName(name))
        return group->id;
    return std::nullopt;
}

// Looks below group_ when the key named a known group, otherwise among the groups without a
// parent.
std::optional<int64_t> PresetParseDelegate::findSubGroup(std::string_view name) {
    try {
        std::optional<int64_t> id;
        if (group_) {
            auto& query = prepared(subGroupQuery_, connection_, "SELECT tagGroupID FROM tagGroups WHERE name=? AND parentID=?;");
            bindExact(*query, 1, name);
            query->bindInt64(2, *group_);
            id = firstId(*query);
        } else {
            auto& query = prepared(topGroupQuery_, connection_, "SELECT tagGroupID FROM tagGroups WHERE name=? AND parentID IS NULL;");
            bindExact(*query, 1, name);
            id = firstId(*query);
        }
        if (id)
            return id;
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", std::string(e.what()));
        // Either query may be the one that failed, so both are given up and prepared anew when
        // next needed.
        topGroupQuery_.reset();
        subGroupQuery_.reset();
    }
    if (const AM_Tags::TagGroup* group = library_->tagDescription().findGroupByName(name))
        return group->id;
    return std::nullopt;
}

// Both groups are cleared first, so that a key does not inherit the category of the key before it.
void PresetParseDelegate::beginGroup(std::string_view key) {
    group_.reset();
    subGroup_.reset();
    if (key == "Author") {
        kind_ = kAuthor;
        return;
    }
    if (key == "Usage") {
        kind_ = kUsage;
        return;
    }
    if (key == "Description") {
        kind_ = kDescription;
        return;
    }
    if (key == "Bank") {
        kind_ = kBank;
        return;
    }
    // Any other key names a tag group. kind_ becomes kTags even when the group is unknown, so the
    // values that follow are counted as dropped and the parse goes on.
    kind_ = kTags;
    group_ = findTopGroup(key);
    if (!group_ && lines_.allow("error: tag-category not in definition file"))
        AM_STD::log("error: tag-category %s not in definition file!\n", std::string(key));
}

void PresetParseDelegate::beginSubGroup(std::string_view key, std::string_view category, std::optional<std::string_view>) {
    // The key is looked up again to check that the category belongs to the key beginGroup last
    // saw. A known group that differs ends the parse; an unknown key is only logged.
    const std::optional<int64_t> top = findTopGroup(key);
    if (!top)
        AM_STD::log("error: tag list has not tag-category with name %s requested by %s\n", std::string(key), std::string(category));
    else if (top != group_)
        throw PresetParseError("error: tag list category set to different category");
    // An unknown category leaves subGroup_ empty, and the values after it are then looked up in
    // group_ itself.
    subGroup_ = findSubGroup(category);
}

// Tag values are matched as they stand in the block, while text for the entry's fields is first
// converted by blockKind and unescaped. A second value under the same key replaces the first.
void PresetParseDelegate::addTag(std::string_view key, std::optional<std::string_view> category, std::string_view value,
                                 std::optional<std::string_view>, int blockKind) {
    if (kind_ == kTags) {
        addTagToEntry(key, category, value);
        return;
    }
    // Reached with kNothing, that is, for a value that comes before any key.
    if (kind_ < kAuthor || kind_ > kBank)
        throw PresetParseError("no tag type set");
    std::string text = AM_STD::unescapeString(AM_STD::toUTF8(blockKind, value));
    switch (kind_) {
    case kAuthor:
        // Placeholder texts are stored as empty, here and for the bank below, so that they are not
        // kept as if they were names.
        if (text == "[no Author]") {
            AM_STD::log("[unknown] author name found.");
            text.clear();
        }
        entry_->author = std::move(text);
        break;
    case kUsage:
        entry_->usage = std::move(text);
        break;
    case kDescription:
        entry_->description = std::move(text);
        break;
    default:
        if (text == "[no Bank]") {
            AM_STD::log("[no bank] bank name found.");
            text.clear();
        }
        entry_->bank = std::move(text);
        break;
    }
}

void PresetParseDelegate::addTagToEntry(std::string_view key, std::optional<std::string_view> category, std::string_view value) {
    // A known subgroup is the only group searched: a tag that sits in its parent is not found
    // through it.
    const std::optional<int64_t> target = subGroup_ ? subGroup_ : group_;
    std::optional<int64_t> tagId;
    if (target) {
        // A database failure here is not "not found": it ends the file's parse.
        auto& query = prepared(tagQuery_, connection_, "SELECT tagID FROM tags WHERE name=? AND tagGroupID=?;");
        bindExact(*query, 1, value);
        query->bindInt64(2, *target);
        tagId = firstId(*query);
        if (!tagId) {
            // The table has no such tag, so the vocabulary in memory is asked, within the same
            // group id. The loop stops at that group whether or not it holds the tag.
            for (const AM_Tags::TagGroup& group : library_->tagDescription().groups()) {
                if (group.id != *target)
                    continue;
                if (const AM_Tags::Tag* tag = group.findTagByExactName(value, AM_Tags::compareExact))
                    tagId = tag->id;
                break;
            }
        }
    }
    const std::string text = tagText(key, category, value);
    // With no group found at all, target is empty and the tag is counted here as well.
    if (!tagId) {
        addDroppedTag(text);
        return;
    }
    // Keeps the entry's ids free of duplicates, as the inserts later write one tagMap row for each
    // id in the list.
    for (const int64_t known : entry_->tags) {
        if (known == *tagId) {
            if (lines_.allow("Tag found twice in meta data"))
                AM_STD::logFormat("Tag '{}' found twice in meta data of '{}/{}'. Will merge tags in database.", text,
                                  AM_Sqlite::pathToUtf8(entry_->folderPath), AM_Sqlite::pathToUtf8(entry_->filePath.filename()));
            return;
        }
    }
    entry_->tags.push_back(*tagId);
}

void PresetParseDelegate::onCategory(std::string_view key, std::string_view mainCategory, std::string_view extra) {
    beginSubGroup(key, mainCategory, extra.empty() ? std::nullopt : std::optional<std::string_view>(extra));
}

void PresetParseDelegate::onValue(std::string_view key, std::string_view mainCategory, std::string_view value,
                                  std::string_view extra, int32_t headerKind) {
    // An empty category becomes nullopt, so that tagText builds "Key:Value" and not "Key::Value".
    addTag(key, mainCategory.empty() ? std::nullopt : std::optional<std::string_view>(mainCategory), value,
           extra.empty() ? std::nullopt : std::optional<std::string_view>(extra), headerKind);
}

// ---- dropped tags -----------------------------------------------------------------------------

void clearDroppedTags() {
    std::lock_guard<std::mutex> guard(droppedTagsMutex());
    droppedTagCounts().clear();
}

void addDroppedTag(const std::string& text) {
    std::lock_guard<std::mutex> guard(droppedTagsMutex());
    ++droppedTagCounts()[text];
}

std::map<std::string, int> droppedTags() {
    // The copy is made while the lock is held, so reportDroppedTags can log from it without
    // holding up threads that add.
    std::lock_guard<std::mutex> guard(droppedTagsMutex());
    return droppedTagCounts();
}

void reportDroppedTags() {
    for (const auto& [text, count] : droppedTags())
        AM_STD::log("Dropping tag '%s' %d times.\n", text, count);
}

// ---- single files -----------------------------------------------------------------------------

fs::path databaseFolderPath(const fs::path& folder, const fs::path& rootName, const fs::path& rootPath) {
    std::string db = AM_Sqlite::pathToUtf8(rootName);
    if (rootPath.empty())
        return fs::path(db + AM_Sqlite::pathToUtf8(folder));
    // Both paths are normalised the same way, so a trailing separator in one of them does not
    // upset the comparison by component.
    const fs::path root = withoutTrailingSeparator(rootPath);
    const fs::path relative = withoutTrailingSeparator(folder).lexically_relative(root);
    // Component by component, so that "Presets2" does not count as lying below "Presets".
    if (relative.empty() || *relative.begin() == "..")
        throw std::out_of_range("'" + AM_Sqlite::pathToUtf8(folder) + "' is not below the root folder '" +
                                AM_Sqlite::pathToUtf8(rootPath) + "'");
    // With root "/Presets" named "Local", the folder "/Presets/Bass/Sub" gives "Local\Bass\Sub" if
    // storedName leaves the parts as they are. The root folder itself is "." here, which is
    // skipped, and gives just "Local".
    for (const fs::path& part : relative) {
        if (part.empty() || part == ".")
            continue;
        db += "\\" + storedName(part);
    }
    return fs::path(db);
}

// The count has the epoch and tick of the standard library's file clock, so it compares with other
// values of this function but not with system time.
int64_t presetFileLastWrite(const fs::path& file) {
    return static_cast<int64_t>(fs::last_write_time(file).time_since_epoch().count());
}

int64_t scanH2pFile(const fs::path& filePath, const fs::path& folderPath, Database::Impl& library, std::optional<int64_t> presetId) {
    ScanEntry entry;
    entry.format = kFormatH2p;
    entry.filePath = filePath;
    entry.folderPath = folderPath;
    // Taken before the bytes are read: if the file is written to in between, the stored time is
    // the older one and does not vouch for contents that were not parsed.
    entry.lastWrite = presetFileLastWrite(filePath);

    const PresetFileBytes file = readPresetFile(filePath);
    if (file.problem)
        throw PresetParseError(*file.problem);
    const std::string_view text = file.bytes;
    // A cut-off file still parses to its end; what it held after the cut is unknown, so it is
    // not indexed with part of its metadata.
    if ((text.starts_with("/*@Meta") || text.starts_with("/*@meta")) && text.find("*/", 7) == std::string_view::npos)
        throw PresetParseError("the metadata block has no end");
    if (const std::optional<std::string> problem = presetKindProblem(kFormatH2p, text))
        throw PresetParseError(*problem);
    {
        // The parse runs before the transaction opens, so a fault in the block raises with nothing
        // written. The braces end the delegate, and its prepared lookups with it, before the write
        // begins.
        PresetParseDelegate delegate(&library, &entry);
        AM_Parser::parseMetaComment(text, delegate);
    }

    Savepoint savepoint(library.activeConnection());
    const int64_t id = library.insertPreset(storedName(filePath.stem()), kFormatH2p, AM_Sqlite::pathToUtf8(folderPath),
                                            entry.lastWrite, entry.author, entry.description, entry.usage, entry.bank, presetId);
    // A return before release() leaves the undoing to the savepoint's destructor. The same holds
    // below, where a failed tag insert also takes back the preset row.
    if (id < 0)
        return -1;
    if (!library.tagsNoCheck(id, entry.tags)) {
        AM_STD::log("scanH2pFile: the tags of %s could not be saved; the preset is not added.\n", AM_Sqlite::pathToUtf8(filePath));
        return -1;
    }
    savepoint.release();
    return id;
}

std::optional<int64_t> scanPresetFile(const fs::path& filePath, const fs::path& rootName, const fs::path& rootPath,
                                      Database::Impl& library, std::optional<int64_t> presetId) {
    const std::string utf8 = AM_Sqlite::pathToUtf8(filePath);
    try {
        // The error_code overloads turn a missing or unreadable file into a logged skip instead of
        // an exception.
        std::error_code error;
        const fs::file_status status = fs::status(filePath, error);
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            AM_STD::log("scanPresetFile: skipping %s, it is not a file.", utf8);
            return std::nullopt;
        }
        const uintmax_t size = fs::exists(status) ? fs::file_size(filePath, error) : 0;
        if (!fs::exists(status) || error || size == 0) {
            AM_STD::log("scanPresetFile: skipping preset file %s with byte size 0.", utf8);
            return std::nullopt;
        }
        if (filePath.filename() == "default.h2p")
            return std::nullopt;
        // Raises for a file outside rootPath; the handler below logs it and the answer is empty.
        const fs::path folderPath = databaseFolderPath(filePath.parent_path(), rootName, rootPath);
        const int format = formatOfPath(filePath);
        if (format == kFormatNone) {
            AM_STD::log("skipping scanning file %s", utf8);
            return std::nullopt;
        }
        int64_t id = -1;
        if (format == kFormatH2p)
            id = scanH2pFile(filePath, folderPath, library, presetId);
        else {
            const PresetFileBytes file = readPresetFile(filePath);
            if (file.problem)
                throw PresetParseError(*file.problem);
            if (const std::optional<std::string> problem = presetKindProblem(format, file.bytes))
                throw PresetParseError(*problem);
            // The other formats are stored without texts or tags, so this is a single insert,
            // which SQLite applies whole or not at all without a savepoint.
            id = library.insertPreset(storedName(filePath.stem()), format, AM_Sqlite::pathToUtf8(folderPath),
                                      presetFileLastWrite(filePath), "", "", "", "", presetId);
        }
        if (id < 0)
            return std::nullopt;
        return id;
    } catch (const AM_Sqlite::exceptions::busy&) {
        throw;  // the caller waits for the library, the file is not refused
    } catch (const AM_Sqlite::exceptions::locked&) {
        throw;
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: scan single preset file '{}' - {}", utf8, std::string(e.what()));
    } catch (const char* text) {
        AM_STD::logFormat("ERROR: scan single preset file '{}' - {}", utf8, std::string(text ? text : ""));
    }
    return std::nullopt;
}

}  // namespace AM_Presets
