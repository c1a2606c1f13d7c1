/*
 * Holds the parts that folder and zip archives share: choosing a reader or writer for a path,
 * judging entry names, finding entries by a normalized key, and writing extracted files. An entry
 * name passes checkEntryName before entryTarget turns it into a path below the destination.
 * Extraction goes through writeNewFile, which fills a temporary sibling and gives it the final
 * name through renameNoReplace, so a failed extraction leaves nothing under the destination's
 * name. Apart from the replaceable limits and the counter for temporary names, state lives in the
 * reader objects.
 */
#include "soundsets/AM_FileArchive.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "foundation/AM_Log.h"
#include "soundsets/AM_SoundsetInternal.h"

namespace fs = std::filesystem;

namespace AM_FileArchive {

namespace {

const Limits kDefaultLimits;
std::atomic<const Limits*> gLimits{&kDefaultLimits};

bool endsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A name for a temporary file beside the target: hidden, and distinct between threads and
// processes.
fs::path temporarySibling(const fs::path& target) {
    // The process id separates processes and the counter separates calls within one. For
    // "/d/a.wav" in process 812 the first name is "/d/.a.wav.812-0.partial". Staying in the
    // target's folder lets the final rename work without copying data.
    static std::atomic<uint32_t> counter{0};
    return target.parent_path() /
           fmt::format(".{}.{}-{}.partial", target.filename().string(), ::getpid(), counter.fetch_add(1));
}

}  // namespace

const Limits& limits() { return *gLimits.load(); }

// Only the pointer is stored, so the replacement must outlive its use; null brings the defaults
// back.
void setLimitsForTesting(const Limits* replacement) { gLimits.store(replacement ? replacement : &kDefaultLimits); }

// Returns the reason for refusing the name, or nothing when it is acceptable. Backslashes count as
// separators, so "a\..\b" is refused just like "a/../b".
std::optional<std::string> checkEntryName(std::string_view name) {
    if (name.empty())
        return std::string("empty name");
    if (name.find('\0') != std::string_view::npos)
        return std::string("NUL character in the name");
    std::string text(name);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    if (text.front() == '/')
        return std::string("absolute path");
    // A drive letter ("C:x", "C:/x") is a root name where such names exist.
    if (text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
        return std::string("root name");
    size_t start = 0;
    // Whole elements are compared: "a/.." is refused while "..a" passes. With "<=" a trailing
    // slash yields one last empty element, which is harmless.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, end - start, "..") == 0)
            return std::string("'..' element");
        start = end + 1;
    }
    return std::nullopt;
}

// Gives the path where an entry belongs, or nothing with the reason in "why", which may be null.
// With destination "/lib/Sets" the entry "a\b.wav" gives "/lib/Sets/a/b.wav".
std::optional<fs::path> entryTarget(const fs::path& destination, const fs::path& entry, std::string* why) {
    const std::string name = entry.generic_string();
    if (std::optional<std::string> problem = checkEntryName(name)) {
        if (why)
            *why = *problem;
        return std::nullopt;
    }
    std::string relative = name;
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    const fs::path base = destination.lexically_normal();
    const fs::path target = (destination / fs::path(relative)).lexically_normal();
    // Element by element: the target must continue the destination and go further.
    auto b = base.begin(), t = target.begin();
    // A destination ending in a slash has an empty last element after normalizing; the loop stops
    // there, because the target has a real name at that position.
    for (; b != base.end() && !b->empty(); ++b, ++t)
        if (t == target.end() || *b != *t) {
            if (why)
                *why = "outside the destination";
            return std::nullopt;
        }
    while (t != target.end() && t->empty())
        ++t;
    // An entry such as "." passes the name check but normalizes to the destination, so no file
    // name is left.
    if (t == target.end()) {
        if (why)
            *why = "names the destination itself";
        return std::nullopt;
    }
    // No element below the destination may be a link: writing through it would leave the folder.
    fs::path walk = base;
    for (; t != target.end(); ++t) {
        if (t->empty())
            continue;
        walk /= *t;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(walk, ec);
        // Below the first missing element nothing can exist, so there are no further links to look
        // for.
        if (ec || !fs::exists(status))
            break;
        if (fs::is_symlink(status)) {
            if (why)
                *why = "a symbolic link is in the way";
            return std::nullopt;
        }
    }
    return target;
}

// The result points into entries_, so it holds only as long as that container is unchanged; an
// unknown name gives null.
const Entry* Reader::findEntry(const fs::path& name) const {
    const auto it = index_.find(internal::entryKey(name));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

// The index stores positions, so it has to be rebuilt whenever entries_ changes.
void Reader::indexEntries() {
    index_.clear();
    index_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
        index_.emplace(internal::entryKey(entries_[i].path), i);  // the first of equal names wins
}

// The entry is loaded inside the callback, so an unusable destination is reported before any data
// is read. The whole content goes to the sink as one chunk.
bool Reader::extractFile(const fs::path& name, const fs::path& destination) {
    return writeNewFile(destination, [&](const ChunkSink& sink) {
        std::optional<AM_FileView> view = loadFile(name);
        if (!view) {
            lastError_ = fmt::format("Could not read file '{}' from archive.", name.string());
            return false;
        }
        return sink(view->data(), static_cast<size_t>(view->size()));
    });
}

// "produce" may call the sink repeatedly and should stop once it returns false. Success needs both
// a true result from "produce" and no write error.
bool Reader::writeNewFile(const fs::path& destination, const std::function<bool(const ChunkSink&)>& produce) {
    lastError_.clear();
    std::error_code ec;
    // The link itself is examined, so even a dangling link counts as an existing destination.
    if (fs::exists(fs::symlink_status(destination, ec))) {
        lastError_ = fmt::format("Destination file '{}' already exists.", destination.string());
        return false;
    }
    fs::path parent = destination.parent_path();
    if (parent.empty())
        parent = ".";
    if (!fs::is_directory(parent, ec)) {
        lastError_ = fmt::format("Destination parent directory '{}' does not exist.", parent.string());
        return false;
    }
    const fs::path temporary = temporarySibling(destination);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        lastError_ = std::strerror(errno);
        AM_STD::logFormat("ERROR: Could not open file for writing at '{}' - {}", destination.string(), lastError_);
        return false;
    }
    bool written = true;
    const bool produced = produce([&](const char* data, size_t count) {
        // write() may take only part of the data, so the loop advances by what was accepted and
        // retries after a signal.
        while (written && count > 0) {
            const ssize_t n = ::write(fd, data, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                lastError_ = std::strerror(n < 0 ? errno : ENOSPC);
                AM_STD::logFormat("ERROR: Could not write file at '{}' - {}", destination.string(), lastError_);
                written = false;
                break;
            }
            data += n;
            count -= static_cast<size_t>(n);
        }
        return written;
    });
    // Some write errors surface only at close. An earlier write error keeps its message.
    if (::close(fd) != 0 && written) {
        lastError_ = std::strerror(errno);
        AM_STD::logFormat("ERROR: Could not write file at '{}' - {}", destination.string(), lastError_);
        written = false;
    }
    if (!produced || !written) {
        ::unlink(temporary.c_str());
        // A message already set by the sink or by "produce", as in extractFile, is more exact and
        // is kept.
        if (lastError_.empty())
            lastError_ = "the data could not be read";
        return false;
    }
    if (!internal::renameNoReplace(temporary, destination, lastError_)) {
        ::unlink(temporary.c_str());
        // Reached when the destination appeared after the first check. renameNoReplace reports
        // only text, so the case is recognized by comparing messages.
        if (lastError_ == std::strerror(EEXIST))
            lastError_ = fmt::format("Destination file '{}' already exists.", destination.string());
        return false;
    }
    return true;
}

// A directory is recognized before any suffix, so a folder called "x.zip" is a Directory. Suffixes
// are case-sensitive: "x.ZIP" gives None.
int32_t classifyPath(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return Directory;
    const std::string text = path.string();
    if (endsWith(text, ".ovra-locale"))
        return Locale;
    if (endsWith(text, ".ovra-soundset"))
        return Soundset;
    if (endsWith(text, ".zip"))
        return Zip;
    return None;
}

// The path only selects the type and is not passed to the reader; an unrecognized path gives null.
std::unique_ptr<Reader> createReader(const fs::path& path) {
    switch (classifyPath(path)) {
    case Directory: return std::make_unique<DIR::Reader>();
    case Zip:
    case Soundset:
    case Locale: return std::make_unique<ZIP::Reader>();
    default: return nullptr;
    }
}

// The three zip kinds differ only in the suffix handed to the writer; any other kind, Directory
// included, gives null.
std::unique_ptr<Writer> createWriter(int32_t kind) {
    switch (kind) {
    case Zip: return std::make_unique<ZIP::Writer>(".zip");
    case Soundset: return std::make_unique<ZIP::Writer>(".ovra-soundset");
    case Locale: return std::make_unique<ZIP::Writer>(".ovra-locale");
    default: return nullptr;
    }
}

bool hasConfigFile(const fs::path& folder) {
    std::error_code ec;
    return fs::exists(folder / "config.json", ec);
}

namespace internal {

fs::path slashPath(std::string text) {
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return fs::path(text);
}

// Brings spellings of one name to a single key: "a\b//c/" and "/a/b/c" both become "a/b/c".
// Indexing and lookup must both use it, or entries would not be found.
std::string entryKey(const fs::path& name) {
    std::string key;
    for (const fs::path& element : slashPath(name.string())) {
        const std::string text = element.string();
        if (text.empty() || text == "/")
            continue;
        if (!key.empty())
            key += '/';
        key += text;
    }
    return key;
}

// Links are resolved in the part that exists, so "inner" need not exist yet. Comparing by element
// keeps "/a/bc" out of "/a/b"; a folder is within itself.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
    const fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
    auto i = a.begin();
    for (auto o = b.begin(); o != b.end(); ++o, ++i) {
        if (o->empty())
            continue;
        if (i == a.end() || *i != *o)
            return false;
    }
    return true;
}

bool renameNoReplace(const fs::path& from, const fs::path& to, std::string& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two codes suggest that the exclusive rename is unsupported; others, such as an
    // existing target, are final.
    if (errno != EINVAL && errno != ENOSYS) {
        error = std::strerror(errno);
        return false;
    }
    // A file system without the exclusive rename: a hard link fails on an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

}  // namespace internal

}  // namespace AM_FileArchive
