#pragma once
// Reading one preset file into the library: the parser delegate that turns a preset's metadata
// block into a ScanEntry (author, description, usage, bank and the tag ids of the vocabulary),
// the dropped-tag counts of the parse passes, and the single-file scans that insert one file.
//
// Threads: a delegate belongs to the thread that parses; it queries through the connection it was
// given (the library's, or a scan thread's own). The single-file scans write through the
// library's connection and run where the library's record operations run. The dropped-tag counts
// are process-wide and locked.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/presets/AM_Parser.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_PresetFileReader.h"
#include "presetdb/AM_Sqlite.h"

namespace AM_Presets {

// A fault of a preset's metadata block that ends its parse; what() is the log text.
class PresetParseError : public std::runtime_error {
public:
    explicit PresetParseError(const std::string& message) : std::runtime_error(message) {}
};

// Caps the lines of one kind that one scan (or one delegate) writes, so that one odd preset, or
// a folder of them, cannot spend the log's budget and hide the errors that follow.
class RepeatedLines {
public:
    explicit RepeatedLines(int limit) : limit_(limit) {}
    // True while lines of this kind may still be written; the first call past the limit logs
    // once that the rest are left out.
    bool allow(std::string_view kind);

private:
    int limit_;
    std::map<std::string, int, std::less<>> counts_;
};

class PresetParseDelegate : public AM_Parser::Delegate {
public:
    // What the current key fills.
    enum Kind : int { kNothing = 0, kAuthor = 1, kUsage = 2, kDescription = 3, kBank = 4, kTags = 5 };

    // Looks tags up through the library's connection.
    PresetParseDelegate(Database::Impl* library, ScanEntry* entry);
    // Looks tags up through the given connection (a scan thread's), which must have the tags
    // database attached.
    PresetParseDelegate(Database::Impl* library, ScanEntry* entry, AM_Sqlite::Connection connection);
    ~PresetParseDelegate() override;
    PresetParseDelegate(const PresetParseDelegate&) = delete;
    PresetParseDelegate& operator=(const PresetParseDelegate&) = delete;

    // Starts over for the next file, keeping the prepared lookups.
    void setEntry(ScanEntry* entry);

    void setFavouritesCount(int count);  // raises: presets cannot define favourites
    void beginGroup(std::string_view key);
    void beginSubGroup(std::string_view key, std::string_view category, std::optional<std::string_view> note);
    void addTag(std::string_view key, std::optional<std::string_view> category, std::string_view value,
                std::optional<std::string_view> note, int blockKind);
    bool finish() { return true; }
    bool valuesNameSubGroups() const { return false; }
    bool requiresMetaComment() const { return true; }
    void setDisplaysGroups(bool) {}

    // The parser's calls, in the terms above.
    void onFavourites(int32_t value) override { setFavouritesCount(value); }
    void onKey(std::string_view key) override { beginGroup(key); }
    void onCategory(std::string_view key, std::string_view mainCategory, std::string_view extra) override;
    void onValue(std::string_view key, std::string_view mainCategory, std::string_view value, std::string_view extra,
                 int32_t headerKind) override;
    bool onEnd() override { return finish(); }
    bool oneCategoryPerItem() override { return valuesNameSubGroups(); }
    bool needsMetaHeader() override { return requiresMetaComment(); }
    void onHiddenCategories() override { setDisplaysGroups(false); }

    int kind() const { return kind_; }
    std::optional<int64_t> group() const { return group_; }
    std::optional<int64_t> subGroup() const { return subGroup_; }

private:
    std::optional<int64_t> findTopGroup(std::string_view name);
    std::optional<int64_t> findSubGroup(std::string_view name);
    void addTagToEntry(std::string_view key, std::optional<std::string_view> category, std::string_view value);

    Database::Impl* library_;
    AM_Sqlite::Connection connection_;
    std::optional<int64_t> group_;
    std::optional<int64_t> subGroup_;
    int kind_ = kNothing;
    ScanEntry* entry_;
    std::unique_ptr<AM_Sqlite::Statement> topGroupQuery_, subGroupQuery_, tagQuery_;
    RepeatedLines lines_{10};
};

// The tags that presets named but the vocabulary lacks, counted by their text ("Key:Value" or
// "Key:Category:Value"). A whole-library parse pass clears them first and reports them at its end;
// single-file scans only add to them.
void clearDroppedTags();
void addDroppedTag(const std::string& text);
std::map<std::string, int> droppedTags();
// Logs "Dropping tag '%s' %d times." per text, in ascending order of the texts.
void reportDroppedTags();

// The database folder path of a folder below a root: the root's name followed by the folder's
// path below rootPath, joined with "\". Raises std::out_of_range for a folder that does not lie in
// or below rootPath. With an empty rootPath the folder's whole path follows the name.
std::filesystem::path databaseFolderPath(const std::filesystem::path& folder, const std::filesystem::path& rootName,
                                         const std::filesystem::path& rootPath);

// The last-write time stored with a preset: the file clock's count. Raises filesystem_error.
int64_t presetFileLastWrite(const std::filesystem::path& file);

// Parses a text preset and inserts its row and tags (under presetId when given) as one unit:
// either both are written or neither. Answers the id, or -1 when the insert failed. Raises what
// the reading and the parse raise (unreadable, too large, unfinished metadata block, a fault of
// the block); nothing is written then.
int64_t scanH2pFile(const std::filesystem::path& filePath, const std::filesystem::path& folderPath, Database::Impl& library,
                    std::optional<int64_t> presetId = std::nullopt);

// Checks, classifies and inserts one preset file of any kind the library lists. Empty when the
// file was skipped or could not be inserted; every failure is logged and leaves the library as it
// was.
std::optional<int64_t> scanPresetFile(const std::filesystem::path& filePath, const std::filesystem::path& rootName,
                                      const std::filesystem::path& rootPath, Database::Impl& library,
                                      std::optional<int64_t> presetId = std::nullopt);

}  // namespace AM_Presets
