#pragma once
// Sound sets, locale packs and packed preset folders travel as archives: a folder on disk or a ZIP
// file. Readers list an archive's items, load one into memory or write it out to a file; the ZIP
// writer creates an archive and adds items to it. Every name that comes out of an archive goes
// through one validator before it reaches the file system, and the ZIP reader refuses archives and
// items whose declared sizes would exhaust memory or disk.
// Readers and writers have no locks: each is created, used and deleted by one thread at a time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/AM_FileView.h"
#include "gui/AM_UserDataMixIn.h"

struct zip;

namespace AM_FileArchive {

// What a path is as an archive.
enum ArchiveKind : int32_t {
    None = 0,       // not an archive
    Directory = 1,  // a folder
    Zip = 2,        // ".zip"
    Soundset = 3,   // ".ovra-soundset"
    Locale = 4,     // ".ovra-locale"
};

// One listed item.
struct Entry {
    // Relative to the archive root; "/" between the elements of ZIP items, the platform's
    // separator for folder items; a directory carries no trailing separator.
    std::filesystem::path path;
    uint64_t size = 0;            // uncompressed; 0 for directories
    uint64_t compressedSize = 0;  // equal to size for folder items
    uint32_t crc = 0;             // CRC-32 of the contents; 0 for the directories of a folder
    bool hasStat = false;         // size and crc are known (every ZIP item, every file of a folder)
    // A directory: a ZIP item whose name ends in "/", or a folder of the file system. An empty
    // file stays a file.
    bool isDirectory = false;
};

// What a ZIP archive may declare before it is refused: the number of items, the uncompressed
// size of one item and of all of them, and the ratio of uncompressed to compressed size (deflate
// never exceeds about 1032).
struct Limits {
    uint64_t maxEntries = 65535;
    uint64_t maxEntrySize = uint64_t(1) << 30;
    uint64_t maxTotalSize = uint64_t(8) << 30;
    uint64_t maxRatio = 1100;
};
const Limits& limits();
// Tests lower the limits to exercise them with small archives; null restores the defaults.
void setLimitsForTesting(const Limits* replacement);

// Why an item name (as stored, "\" taken as "/") must not be written below a destination: empty,
// absolute, a root name, a NUL character, or a "." or ".." element. Nothing when it is safe.
std::optional<std::string> checkEntryName(std::string_view name);

// destination / entry when the entry name is safe, the lexically normal result lies below the
// destination, and no existing element between the two is a symbolic link. Nothing otherwise,
// with the reason in `why`.
std::optional<std::filesystem::path> entryTarget(const std::filesystem::path& destination,
                                                 const std::filesystem::path& entry, std::string* why = nullptr);

class Reader : public AM_UserDataMixIn {
public:
    using SkipPredicate = std::function<bool(const std::filesystem::path&)>;

    ~Reader() override = default;
    // Lists the archive and reads its "config.json" into the user data. `skip` is asked once per
    // candidate item and must be callable; `includeFolderEntry` matters to the folder reader.
    virtual bool open(const std::filesystem::path& path, bool includeFolderEntry, const SkipPredicate& skip) = 0;
    virtual bool close() = 0;
    virtual std::filesystem::path getPath() const { return archivePath_; }
    virtual const std::vector<Entry>& getEntries() const { return entries_; }
    // The first entry whose path equals the name element by element ("/" and "\" alike).
    virtual const Entry* findEntry(const std::filesystem::path& name) const;
    // The item's whole content; the view does not depend on the reader's lifetime.
    virtual std::optional<AM_FileView> loadFile(const std::filesystem::path& name) = 0;
    // Writes the item to a new file at the destination (temporary file, then renamed into place);
    // a failure leaves nothing at the destination and its text in lastError.
    virtual bool extractFile(const std::filesystem::path& name, const std::filesystem::path& destination);

    // Reads "config.json" into the user data; false when it is missing or unusable (logged).
    bool readConfig();
    // The user data's "title", else the archive path's file name.
    std::string getTitle() const;
    const std::string& lastError() const { return lastError_; }
    // Items that the listing refused (unsafe names, links, sizes beyond the limits).
    int32_t refusedCount() const { return refused_; }

protected:
    // Writes the bytes that `produce` hands over into a new file at the destination. `produce`
    // calls its sink for each chunk and answers whether all went well (setting lastError_ when
    // not). Checks 1, 2 and 4 of extractFile and the atomic rename.
    using ChunkSink = std::function<bool(const char*, size_t)>;
    bool writeNewFile(const std::filesystem::path& destination, const std::function<bool(const ChunkSink&)>& produce);
    // Builds the name index of findEntry once the entries are listed.
    void indexEntries();

    std::filesystem::path archivePath_;
    std::vector<Entry> entries_;
    std::string lastError_;
    int32_t refused_ = 0;
    std::unordered_map<std::string, size_t> index_;  // the entries' element texts joined by "/"
};

class Writer : public AM_UserDataMixIn {
public:
    ~Writer() override = default;
    virtual bool open(const std::filesystem::path& path) = 0;
    virtual bool close() = 0;
    virtual bool commit() = 0;
    virtual bool addFile(const std::filesystem::path& name, const std::filesystem::path& source, bool overwrite) = 0;
    virtual bool addView(const std::filesystem::path& name, const AM_FileView& view, bool overwrite) = 0;
    virtual bool addBytes(const std::filesystem::path& name, const std::vector<char>& bytes, bool overwrite) = 0;
    // The data are not copied: the caller keeps them unchanged until the next commit or close.
    virtual bool addData(const std::filesystem::path& name, const void* data, uint64_t length, bool overwrite) = 0;
    virtual bool addDirectory(const std::filesystem::path& name) = 0;
    virtual std::filesystem::path getExtension() const = 0;
    // Drops everything added and removes the archive file; the writer is then closed.
    virtual void discard() = 0;
};

namespace DIR {

// A folder on disk; files are read on demand.
class Reader final : public AM_FileArchive::Reader {
public:
    bool open(const std::filesystem::path& path, bool includeFolderEntry, const SkipPredicate& skip) override;
    bool close() override { return true; }
    std::optional<AM_FileView> loadFile(const std::filesystem::path& name) override;
    bool extractFile(const std::filesystem::path& name, const std::filesystem::path& destination) override;
    // Without CRCs the listing reads no file: sizes come from the file system and hasStat stays
    // false (a quick look at a dragged folder, before anything is installed from it).
    void setComputeCrc(bool compute) { computeCrc_ = compute; }
    // Lists "config.json" alone: all that the product check of a dragged folder reads, whatever
    // the folder holds.
    void setConfigOnly(bool only) { configOnly_ = only; }

private:
    std::filesystem::path root_;
    bool computeCrc_ = true;
    bool configOnly_ = false;
};

}  // namespace DIR

namespace ZIP {

class Reader final : public AM_FileArchive::Reader {
public:
    ~Reader() override;
    bool open(const std::filesystem::path& path, bool includeFolderEntry, const SkipPredicate& skip) override;
    bool close() override;
    std::optional<AM_FileView> loadFile(const std::filesystem::path& name) override;
    // Streams the item in chunks, so that memory stays bounded for any item size.
    bool extractFile(const std::filesystem::path& name, const std::filesystem::path& destination) override;

private:
    // Reads the item in chunks into `sink`; false (logged) when it cannot be opened, its length
    // differs from the listed size or libzip reports an error (a bad CRC among them).
    bool readItem(const std::filesystem::path& name, const std::function<bool(const char*, size_t)>& sink,
                  uint64_t* count);

    zip* archive_ = nullptr;
    std::vector<uint64_t> indices_;  // the libzip index of each entry
};

// Writes into hidden temporary files beside the archive path and renames the result into place
// when it is closed, so that the archive path never holds a half-written archive. Each commit
// writes the items added since the last one as a part of its own; closing copies the parts'
// compressed data into one archive, so that the cost stays linear in the number of commits.
class Writer final : public AM_FileArchive::Writer {
public:
    explicit Writer(std::string extension) : extension_(std::move(extension)) {}
    ~Writer() override;
    bool open(const std::filesystem::path& path) override;
    bool close() override;
    bool commit() override;
    bool addFile(const std::filesystem::path& name, const std::filesystem::path& source, bool overwrite) override;
    bool addView(const std::filesystem::path& name, const AM_FileView& view, bool overwrite) override;
    bool addBytes(const std::filesystem::path& name, const std::vector<char>& bytes, bool overwrite) override;
    bool addData(const std::filesystem::path& name, const void* data, uint64_t length, bool overwrite) override;
    bool addDirectory(const std::filesystem::path& name) override;
    std::filesystem::path getExtension() const override { return extension_; }
    void discard() override;
    // How many times items were written to disk so far (commits and the final close).
    int32_t commitCount() const { return commits_; }

private:
    std::filesystem::path nextWorkPath() const;
    bool closePart();
    bool mergeParts(const std::filesystem::path& merged);
    void removeParts();

    std::filesystem::path archivePath_;
    std::filesystem::path workPath_;            // the part being written
    std::vector<std::filesystem::path> parts_;  // the parts written, in order
    // Each item name with the number of the part that holds its latest data.
    std::unordered_map<std::string, size_t> latest_;
    zip* archive_ = nullptr;
    std::string extension_;
    std::vector<AM_FileView> heldViews_;  // files loaded by addFile, held until the next write
    int32_t commits_ = 0;
};

}  // namespace ZIP

// Factories; the caller owns the result.
int32_t classifyPath(const std::filesystem::path& path);
std::unique_ptr<Reader> createReader(const std::filesystem::path& path);
std::unique_ptr<Writer> createWriter(int32_t kind);
bool hasConfigFile(const std::filesystem::path& folder);
// A libzip archive over the whole file at the path, or null (logged).
zip* openZip(const std::filesystem::path& path, int flags);

}  // namespace AM_FileArchive
