// The folder reader: an archive that is a folder on disk.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <zlib.h>

#include "foundation/AM_Log.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_SoundsetInternal.h"

namespace fs = std::filesystem;

namespace AM_FileArchive::DIR {

namespace {

constexpr size_t kChunk = 64 * 1024;

// Drops one trailing "/" so that filename() and parent_path() see the folder itself: for
// "Sets/Kit/" they would otherwise give an empty name and "Sets/Kit". The root "/" stays as it is.
fs::path withoutTrailingSeparator(const fs::path& path) {
    std::string text = path.string();
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

// Streams the file in chunks into `sink`; false with the system's text when it cannot be read.
bool readFile(const fs::path& path, const std::function<bool(const char*, size_t)>& sink, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<char> chunk(kChunk);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // A signal can interrupt the read before any byte arrives; that is no failure, so the read
        // is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0 || !sink(chunk.data(), static_cast<size_t>(n))) {
            // Zero bytes mean the end of the file and success. Otherwise the sink has refused the
            // chunk: the result is false, and `error` is left untouched.
            ok = n == 0;
            break;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool Reader::open(const fs::path& path, bool includeFolderEntry, const SkipPredicate& skip) {
    archivePath_ = path;
    const fs::path folder = withoutTrailingSeparator(path);
    // Entry paths are relative to root_, so the choice of root decides their form: for the folder
    // "Sets/Kit", the root "Sets" gives "Kit" and "Kit/a.wav", while the root "Sets/Kit" gives
    // "a.wav". loadFile and extractFile join names to the same root.
    if (includeFolderEntry) {
        root_ = folder.parent_path();
        Entry self;
        self.path = folder.filename();
        self.isDirectory = true;
        entries_.push_back(std::move(self));
    } else {
        root_ = folder;
    }
    std::error_code ec;
    if (configOnly_) {
        const fs::path config = root_ / "config.json";
        if (fs::is_regular_file(fs::symlink_status(config, ec))) {
            Entry entry;
            entry.path = "config.json";
            entry.size = entry.compressedSize = fs::file_size(config, ec);
            if (!ec)
                entries_.push_back(std::move(entry));
        }
        indexEntries();
        readConfig();
        return true;
    }
    // Links are neither followed into other folders nor listed: a link in a sound-set folder could
    // otherwise carry any file of the machine into an archive.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& item = it->path();
        // The predicate gets the item's full path, not its entry path. Skipping a folder leaves
        // out its own entry only: the iterator still descends, and the items inside are asked
        // about one by one.
        if (skip(item))
            continue;
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            break;
        Entry entry;
        entry.path = item.lexically_relative(root_);
        if (fs::is_directory(status)) {
            entry.isDirectory = true;
            entries_.push_back(std::move(entry));
        } else if (fs::is_regular_file(status) && !computeCrc_) {
            entry.size = entry.compressedSize = it->file_size(ec);
            if (ec)
                break;
            entries_.push_back(std::move(entry));
        } else if (fs::is_regular_file(status)) {
            // crc32 with a null buffer gives the start value. The size is counted from the very
            // bytes that feed the CRC, not asked from the file system, so that the two describe
            // the same contents.
            uLong crc = crc32(0L, Z_NULL, 0);
            uint64_t size = 0;
            std::string error;
            readFile(item, [&](const char* data, size_t n) {
                crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
                size += n;
                return true;
            }, error);
            entry.size = entry.compressedSize = size;
            entry.crc = static_cast<uint32_t>(crc);
            entry.hasStat = true;
            entries_.push_back(std::move(entry));
        }
    }
    indexEntries();
    // The result is not passed on: a folder without a usable "config.json" still opens.
    readConfig();
    return true;
}

std::optional<AM_FileView> Reader::loadFile(const fs::path& name) {
    std::string why;
    const std::optional<fs::path> file = entryTarget(root_, name, &why);
    if (!file) {
        AM_STD::logFormat("ERROR: Could not load file {} of folder {} - {}.", name.string(), root_.string(), why);
        return std::nullopt;
    }
    // A file that is missing or cannot be read gives nothing, so that it is never taken for an
    // empty one.
    std::error_code ec;
    if (!fs::is_regular_file(*file, ec))
        return std::nullopt;
    // An empty file is answered before the mapping, so that an empty view further down can only
    // mean a failure. On an error file_size gives the largest value, not 0.
    if (fs::file_size(*file, ec) == 0 && !ec)
        return AM_FileView();  // nothing to map
    AM_FileView view(*file);
    if (view.empty())
        return std::nullopt;
    return view;
}

bool Reader::extractFile(const fs::path& name, const fs::path& destination) {
    std::string why;
    const std::optional<fs::path> source = entryTarget(root_, name, &why);
    // A refused name is reported from inside the producer, so that it takes the same way out as a
    // read error: false, with the reason in lastError_.
    const bool ok = writeNewFile(destination, [&](const ChunkSink& sink) {
        if (!source) {
            lastError_ = why;
            return false;
        }
        return readFile(*source, sink, lastError_);
    });
    if (!ok)
        AM_STD::logFormat("ERROR: Could not copy file {} to {} - {}", (root_ / name).string(), destination.string(),
                          lastError_);
    return ok;
}

}  // namespace AM_FileArchive::DIR
