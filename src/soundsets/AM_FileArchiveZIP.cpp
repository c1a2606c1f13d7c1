// The ZIP reader and writer, through libzip.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "foundation/AM_Log.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_SoundsetInternal.h"

namespace fs = std::filesystem;

namespace AM_FileArchive {

namespace {

constexpr size_t kChunk = 64 * 1024;
// Below this size the compression ratio is not judged: tiny items may compress very well.
constexpr uint64_t kRatioFloor = 1 << 20;

// The text is copied because libzip keeps it with the archive; take it before the archive is
// closed or discarded.
std::string archiveError(zip* archive) { return zip_error_strerror(zip_get_error(archive)); }

// The item name as libzip stores it: the path's text with "/" between the elements.
std::string itemName(const fs::path& name) {
    // The result is also the key of latest_, so each method that adds an item must pass its name
    // through here: "Kit\a.wav" and "Kit/a.wav" are one item.
    std::string text = name.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// libzip's own text for a name that is taken.
std::string existsText() {
    // Needed when the name is taken in an earlier part: the archive being written knows nothing of
    // that part, so libzip reports no error of its own. The text is copied before zip_error_fini
    // releases the error.
    zip_error_t error;
    zip_error_init_with_code(&error, ZIP_ER_EXISTS);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool isLinkItem(zip* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    // For items made on Unix the upper 16 bits of the attributes hold the file mode. Attributes of
    // 0xA1FF0000 give the mode 0xA1FF, whose type bits 0xA000 are S_IFLNK. Other systems use these
    // bits differently, hence the test of the system first.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// libzip turns the items' DOS times into calendar times with mktime and localtime when it opens
// and writes archives, and the C library reads the time zone anew on each such call; archives are
// opened and written on the GUI thread and on workers at once, so these calls take turns.
std::mutex& timeConversionLock() {
    static std::mutex lock;
    return lock;
}

int closeZip(zip* archive) {
    std::lock_guard<std::mutex> guard(timeConversionLock());
    return zip_close(archive);
}

}  // namespace

zip* openZip(const fs::path& path, int flags) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
    if (!source) {
        AM_STD::logFormat("ERROR: Could not open archive-file {} - {}", path.string(), zip_error_strerror(&error));
        zip_error_fini(&error);
        return nullptr;
    }
    zip* archive = nullptr;
    {
        std::lock_guard<std::mutex> guard(timeConversionLock());
        archive = zip_open_from_source(source, flags, &error);
    }
    if (!archive) {
        AM_STD::logFormat("ERROR: Could not open archive {} - {}", path.string(), zip_error_strerror(&error));
        // zip_open_from_source takes the source over only when it succeeds; after a failure it
        // still belongs to this function.
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return archive;
}

namespace ZIP {

Reader::~Reader() {
    if (archive_)
        close();
    // A failed close leaves archive_ set, because zip_close frees the archive only on success;
    // discarding it then releases the memory.
    if (archive_)
        zip_discard(archive_);
}

bool Reader::open(const fs::path& path, bool, const SkipPredicate& skip) {
    archive_ = openZip(path, 0);
    if (!archive_)
        return false;
    archivePath_ = path;
    const Limits& limit = limits();
    const zip_int64_t declared = zip_get_num_entries(archive_, 0);
    // The count is checked before the loop, so that an archive with too many items costs no work
    // per item. Items that `skip` would leave out count here too.
    if (declared < 0 || static_cast<uint64_t>(declared) > limit.maxEntries) {
        AM_STD::logFormat("ERROR: zip archive `{}' holds {} items, more than {}.", path.string(), declared,
                          limit.maxEntries);
        zip_discard(archive_);
        archive_ = nullptr;
        return false;
    }
    uint64_t total = 0;
    std::string firstRefusal;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive_, 0); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            continue;
        // The predicate sees the name as stored, before "\" is replaced and the trailing "/" is
        // cut. A skipped item counts neither as refused nor towards the total size.
        if (skip(fs::path(stat.name)))
            continue;
        std::string name = stat.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        // The trailing "/" is the only mark of a directory, so it is noted before it is cut off.
        // An item named just "/" becomes empty and is then refused by checkEntryName.
        const bool isDirectory = !name.empty() && name.back() == '/';
        if (isDirectory)
            name.pop_back();
        const uint64_t size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        const uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
        std::optional<std::string> problem = checkEntryName(name);
        if (!problem && isLinkItem(archive_, static_cast<zip_uint64_t>(i)))
            problem = "symbolic link";
        if (!problem && size > limit.maxEntrySize)
            problem = fmt::format("declares {} bytes, more than {}", size, limit.maxEntrySize);
        // The test for 0 compressed bytes comes first and also guards the division. With the
        // default limits, 2 MiB from 1000 bytes gives 2097 and is refused, while 1 MiB from 1024
        // bytes gives 1024 and passes. Whole-number division lets a ratio just under 1101 pass.
        if (!problem && size >= kRatioFloor && (compressed == 0 || size / compressed > limit.maxRatio))
            problem = fmt::format("declares {} bytes from {} compressed bytes", size, compressed);
        if (problem) {
            // Refused items are counted and only the first is described, so that an archive full
            // of bad names yields one log line. The name is cut to 256 bytes for the same reason.
            if (++refused_ == 1)
                firstRefusal = fmt::format("item '{}' refused - {}", std::string(stat.name).substr(0, 256), *problem);
            continue;
        }
        // Each size has passed the limit for one item and the sum is checked after each addition,
        // so with the default limits the sum stays below about 9 GiB and cannot wrap around.
        total += isDirectory ? 0 : size;
        if (total > limit.maxTotalSize) {
            AM_STD::logFormat("ERROR: zip archive `{}' declares more than {} bytes in all.", path.string(),
                              limit.maxTotalSize);
            entries_.clear();
            indices_.clear();
            zip_discard(archive_);
            archive_ = nullptr;
            return false;
        }
        Entry entry;
        entry.path = fs::path(name);
        entry.size = isDirectory ? 0 : size;
        entry.compressedSize = compressed;
        entry.crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
        entry.hasStat = true;
        entry.isDirectory = isDirectory;
        entries_.push_back(std::move(entry));
        // indices_ runs parallel to entries_: both grow and are cleared together. Skipped and
        // refused items leave gaps in the libzip numbers, so an entry's position is not its index:
        // if item 0 is refused, entry 0 has index 1.
        indices_.push_back(static_cast<uint64_t>(i));
    }
    if (refused_ == 1)
        AM_STD::logFormat("ERROR: zip archive `{}': {}.", path.string(), firstRefusal);
    else if (refused_ > 1)
        AM_STD::logFormat("ERROR: zip archive `{}': {} items refused, the first {}.", path.string(), refused_,
                          firstRefusal);
    indexEntries();
    readConfig();
    return true;
}

bool Reader::close() {
    if (!archive_)
        return false;
    if (closeZip(archive_) != 0) {
        AM_STD::logFormat("ERROR: Can't close zip archive `{}'", archivePath_.string());
        return false;
    }
    // Only the handle and the path are reset. The entries stay listed, and readItem tests archive_
    // so that a name found after closing is not read.
    archive_ = nullptr;
    archivePath_.clear();
    return true;
}

bool Reader::readItem(const fs::path& name, const std::function<bool(const char*, size_t)>& sink, uint64_t* count) {
    const Entry* entry = findEntry(name);
    if (!entry || !archive_)
        return false;
    // findEntry answers with a pointer into entries_, so the distance from its start is the
    // position in indices_.
    const uint64_t index = indices_[static_cast<size_t>(entry - entries_.data())];
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) {
        AM_STD::logFormat("ERROR: Can't open file {} in zip archive `{}'", name.string(), archivePath_.string());
        return false;
    }
    // One byte more than listed is asked for, so that a longer item is noticed and the end of the
    // item is reached (where libzip checks the CRC).
    std::vector<char> chunk(kChunk);
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        // For an item listed with 100 bytes the first request is 101; once 100 have arrived the
        // next one asks for 1 and gets 0 at the end. The loop stops as soon as total exceeds the
        // size, so the request never drops to 0, not even for an empty item.
        const uint64_t want = std::min<uint64_t>(kChunk, entry->size + 1 - total);
        const zip_int64_t n = zip_fread(file, chunk.data(), want);
        if (n < 0) {
            AM_STD::logFormat("ERROR: while loading file {} in zip archive `{}': {}.", name.string(),
                              archivePath_.string(), zip_file_strerror(file));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        // The chunk that goes past the listed size is not handed to the sink; the comparison after
        // the loop then reports the difference.
        if (total > entry->size)
            break;
        if (!sink(chunk.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // After a read error or a refusing sink the total is naturally short, so the length is
    // compared only when all went well so far.
    if (ok && total != entry->size) {
        AM_STD::logString(fmt::format("ERROR: while loading file {} in zip archive `{}'. Decompressed lenght is {} but expected {}.",
                                      name.string(), archivePath_.string(), total, entry->size));
        ok = false;
    }
    if (zip_fclose(file) != 0 && ok) {
        AM_STD::logFormat("ERROR: while closing file {} in zip archive `{}': {}.", name.string(), archivePath_.string(),
                          archiveError(archive_));
        ok = false;
    }
    if (count)
        *count = total;
    return ok;
}

std::optional<AM_FileView> Reader::loadFile(const fs::path& name) {
    const Entry* entry = findEntry(name);
    if (!entry)
        return std::nullopt;
    // The buffer grows with the bytes that really arrive; a lying size cannot make it large.
    std::vector<char> bytes;
    // At most 1 MiB is reserved up front: an item listed with 1 GiB starts with 1 MiB and grows
    // from there.
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(entry->size, kChunk * 16)));
    if (!readItem(name, [&](const char* data, size_t n) {
            bytes.insert(bytes.end(), data, data + n);
            return true;
        }, nullptr))
        return std::nullopt;
    return AM_FileView::fromBytes(std::move(bytes));
}

bool Reader::extractFile(const fs::path& name, const fs::path& destination) {
    return writeNewFile(destination, [&](const ChunkSink& sink) {
        if (!findEntry(name) || !readItem(name, sink, nullptr)) {
            // readItem logs its errors but sets no lastError_, so a general text is filled in
            // here; a text that is already there is kept.
            if (lastError_.empty())
                lastError_ = fmt::format("Could not read file '{}' from archive.", name.string());
            return false;
        }
        return true;
    });
}

Writer::~Writer() {
    if (archive_)
        close();
    if (archive_)
        discard();
}

fs::path Writer::nextWorkPath() const {
    static std::atomic<uint32_t> counter{0};
    // Each call uses up a number, so the caller must store the result. The archive "Kit.zip" in
    // process 4242 may give ".Kit.zip.4242-0.partial". The counter is shared by all writers of the
    // process, hence atomic, and the process number keeps two processes apart. Staying in the
    // archive's folder lets the final step be a plain rename.
    return archivePath_.parent_path() /
           fmt::format(".{}.{}-{}.partial", archivePath_.filename().string(), ::getpid(), counter.fetch_add(1));
}

bool Writer::open(const fs::path& path) {
    if (archive_) {
        AM_STD::logFormat("ERROR: Zip archive already open at {}.", archivePath_.string());
        return false;
    }
    std::error_code ec;
    // symlink_status looks at the path itself, so a link whose target is missing also counts as an
    // existing archive.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::none) {
        AM_STD::logFormat("ERROR: Archive {} already exists.", path.string());
        return false;
    }
    archivePath_ = path;
    workPath_ = nextWorkPath();
    archive_ = openZip(workPath_, ZIP_CREATE | ZIP_EXCL);
    if (!archive_) {
        AM_STD::logFormat("ERROR: Could not create archive at {}.", path.string());
        archivePath_.clear();
        workPath_.clear();
        return false;
    }
    return true;
}

bool Writer::closePart() {
    // libzip reads the added data only now, while it writes the archive. The held views must
    // therefore outlive this call, and they are kept together with archive_ when it fails.
    if (closeZip(archive_) != 0) {
        AM_STD::logFormat("ERROR: Can't close zip archive `{}'", archivePath_.string());
        return false;
    }
    archive_ = nullptr;
    heldViews_.clear();
    ++commits_;
    std::error_code ec;
    // libzip writes no file for a part without items.
    if (fs::exists(fs::symlink_status(workPath_, ec)))
        parts_.push_back(workPath_);
    workPath_.clear();
    return true;
}

void Writer::removeParts() {
    std::error_code ec;
    for (const fs::path& part : parts_)
        fs::remove(part, ec);
    parts_.clear();
    if (!workPath_.empty())
        fs::remove(workPath_, ec);
    workPath_.clear();
    latest_.clear();
    // Clearing the path comes last among the steps of closing, so log lines that name the archive
    // have to be written before this method is called.
    archivePath_.clear();
}

bool Writer::commit() {
    if (!archive_)
        return false;
    if (!closePart())
        return false;
    // The next part is opened at once, so that items can be added straight after a commit. If that
    // fails, the parts written earlier are deleted too and the writer is closed.
    workPath_ = nextWorkPath();
    archive_ = openZip(workPath_, ZIP_CREATE | ZIP_EXCL);
    if (!archive_) {
        AM_STD::logFormat("ERROR: Could not create archive at {}.", archivePath_.string());
        removeParts();
        return false;
    }
    return true;
}

// Copies the items of every part, in the order they were added, into one archive: the compressed
// data are copied as they are, so every byte is compressed once and copied once.
bool Writer::mergeParts(const fs::path& merged) {
    // The target is a work file as well, so a merge that fails halfway never touches the archive
    // path.
    zip* target = openZip(merged, ZIP_CREATE | ZIP_EXCL);
    if (!target)
        return false;
    std::vector<zip*> sources;
    bool ok = true;
    for (size_t p = 0; ok && p < parts_.size(); ++p) {
        zip* source = openZip(parts_[p], ZIP_RDONLY);
        if (!source) {
            ok = false;
            break;
        }
        sources.push_back(source);
        for (zip_int64_t i = 0; ok && i < zip_get_num_entries(source, 0); ++i) {
            // The name exactly as it was added; an item is left out only when a later part holds
            // a replacement of it.
            const char* name = zip_get_name(source, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (!name) {
                ok = false;
                break;
            }
            const auto latest = latest_.find(name);
            // If "a.wav" is added, committed and then added again with overwrite, latest_ holds 1
            // for it: the copy in part 0 is passed over and the one in part 1 is taken.
            if (latest != latest_.end() && latest->second != p)
                continue;
            const std::string text = name;
            if (!text.empty() && text.back() == '/') {
                // A directory has no data to copy, so it is created anew in the target.
                ok = zip_dir_add(target, name, ZIP_FL_ENC_UTF_8) >= 0;
                continue;
            }
            // This only notes where the data lie; the bytes are read from the source archive when
            // the target is closed. Start 0 and length -1 select the whole item, and without flags
            // libzip passes the compressed data on.
            zip_source_t* data = zip_source_zip(target, source, static_cast<zip_uint64_t>(i), 0, 0, -1);
            if (!data || zip_file_add(target, name, data, ZIP_FL_ENC_UTF_8) < 0) {
                if (data)
                    zip_source_free(data);
                ok = false;
            }
        }
    }
    if (ok && closeZip(target) != 0)
        ok = false;
    if (!ok) {
        // The target is still allocated here, also after a failed close, so it has to be discarded
        // before its file is removed.
        zip_discard(target);
        std::error_code ec;
        fs::remove(merged, ec);
    }
    // The sources must stay open until the target is closed or discarded, because its items read
    // from them. Nothing was changed in them, so they are discarded rather than closed.
    for (zip* source : sources)
        zip_discard(source);
    return ok;
}

bool Writer::close() {
    if (!archive_)
        return false;
    if (!closePart())
        return false;
    bool ok = true;
    std::string error;
    // A single part already is the whole archive and is just renamed. With no part at all nothing
    // was added: the result is true and no file appears.
    if (parts_.size() == 1) {
        ok = internal::renameNoReplace(parts_.front(), archivePath_, error);
    } else if (parts_.size() > 1) {
        const fs::path merged = nextWorkPath();
        ok = mergeParts(merged);
        if (ok && !internal::renameNoReplace(merged, archivePath_, error)) {
            std::error_code ec;
            fs::remove(merged, ec);
            ok = false;
        }
    }
    if (!ok)
        AM_STD::logFormat("ERROR: Can't close zip archive `{}'", archivePath_.string());
    else if (parts_.size() == 1)
        parts_.clear();  // renamed into place
    // Removes what is left: all parts after a merge, and also the only part when its rename
    // failed. A failure at this stage therefore loses the added items, and the writer cannot be
    // closed again.
    removeParts();
    return ok;
}

void Writer::discard() {
    // Discarding drops the pending items without reading their data, so the views may be released
    // right after it.
    if (archive_)
        zip_discard(archive_);
    archive_ = nullptr;
    heldViews_.clear();
    removeParts();
}

bool Writer::addData(const fs::path& name, const void* data, uint64_t length, bool overwrite) {
    if (!archive_)
        return false;
    const std::string item = itemName(name);
    const auto earlier = latest_.find(item);
    // parts_.size() is the number of the part being written. Only a name from an earlier part is
    // refused here; a repeat within the current part is left to zip_file_add, which knows it.
    if (!overwrite && earlier != latest_.end() && earlier->second != parts_.size()) {
        AM_STD::logFormat("ERROR: Could not add file {} to archive, zip_file_add failed - {}.", name.string(),
                          existsText());
        return false;
    }
    // The final 0 tells libzip not to free the data, which stay with the caller.
    zip_source_t* source = zip_source_buffer(archive_, length ? data : nullptr, length, 0);
    if (!source) {
        AM_STD::logFormat("ERROR: Could not add file {} to archive, zip_source_buffer failed. - {}.", name.string(),
                          archiveError(archive_));
        return false;
    }
    // The overwrite flag replaces an item within the current part only; a copy in an earlier part
    // is dropped by mergeParts.
    const zip_flags_t flags = ZIP_FL_ENC_UTF_8 | (overwrite ? ZIP_FL_OVERWRITE : 0);
    if (zip_file_add(archive_, item.c_str(), source, flags) < 0) {
        AM_STD::logFormat("ERROR: Could not add file {} to archive, zip_file_add failed - {}.", name.string(),
                          archiveError(archive_));
        // On success the archive owns the source; on failure it must be freed here.
        zip_source_free(source);
        return false;
    }
    // Recorded only after success: otherwise mergeParts would drop the earlier copy although no
    // newer one exists.
    latest_[item] = parts_.size();
    return true;
}

bool Writer::addBytes(const fs::path& name, const std::vector<char>& bytes, bool overwrite) {
    return addData(name, bytes.data(), bytes.size(), overwrite);
}

bool Writer::addView(const fs::path& name, const AM_FileView& view, bool overwrite) {
    return addData(name, view.data(), view.size(), overwrite);
}

bool Writer::addFile(const fs::path& name, const fs::path& source, bool overwrite) {
    std::unique_ptr<AM_FileArchive::Reader> reader = createReader(source);
    std::optional<AM_FileView> view;
    if (!reader) {
        // A plain file has no reader: it is mapped directly.
        std::error_code ec;
        if (!fs::is_regular_file(source, ec)) {
            AM_STD::logFormat("ERROR: Could not add file {} to archive, no reader for source file {}.", name.string(),
                              source.string());
            return false;
        }
        view = AM_FileView(source);
        // An empty view is right for an empty file; for a file with a size it means that the
        // mapping failed.
        if (view->empty() && fs::file_size(source, ec) != 0)
            view.reset();
    } else {
        view = reader->loadFile(source);
    }
    if (!view) {
        AM_STD::logFormat("ERROR: Could not add file {} to archive, could not load file {}.", name.string(),
                          source.string());
        return false;
    }
    // The view is stored before it is added, because libzip keeps only a pointer to its data.
    // Memory for added files is thus released at the next commit, close or discard, not after each
    // file.
    heldViews_.push_back(std::move(*view));
    if (!addView(name, heldViews_.back(), overwrite)) {
        heldViews_.pop_back();
        return false;
    }
    return true;
}

bool Writer::addDirectory(const fs::path& name) {
    if (!archive_)
        return false;
    std::string item = itemName(name);
    // The "/" keeps the key equal to the stored name that mergeParts looks up, and it is how
    // mergeParts tells a directory from a file: "Sounds" is recorded as "Sounds/".
    if (item.empty() || item.back() != '/')
        item += '/';
    if (const auto earlier = latest_.find(item); earlier != latest_.end() && earlier->second != parts_.size()) {
        AM_STD::logFormat("ERROR: Could not add directory {} to archive, zip_dir_add failed - {}.", name.string(),
                          existsText());
        return false;
    }
    if (zip_dir_add(archive_, item.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        AM_STD::logFormat("ERROR: Could not add directory {} to archive, zip_dir_add failed - {}.", name.string(),
                          archiveError(archive_));
        return false;
    }
    latest_[item] = parts_.size();
    return true;
}

}  // namespace ZIP

}  // namespace AM_FileArchive
