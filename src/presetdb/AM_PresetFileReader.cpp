/*
 * Copies a regular file into memory under a size cap and judges from the bytes whether they fit a
 * given format code. The two steps are separate: the caller passes the bytes of readPresetFile on
 * to presetKindProblem. Both report a refusal as a phrase beginning with "it", ready to follow the
 * name of the file in a message.
 */
#include "presetdb/AM_PresetFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "engine/presets/AM_Parser.h"
#include "presetdb/AM_PresetFileKinds.h"

namespace AM_Presets {

namespace {

// Owns one open descriptor and closes it on each way out of readPresetFile. Copying is ruled out
// because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        // A negative number comes from a failed open and has nothing to close.
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Needs four bytes from "at" onwards; the caller checks the length. The bytes 00 00 01 00 give
// 256. Without the unsigned cast, bytes above 7F would carry their sign into the value.
uint32_t bigEndianWord(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

PresetFileBytes readPresetFile(const std::filesystem::path& file, uint64_t maxBytes) {
    PresetFileBytes result;
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        result.problem = fmt::format("it cannot be opened ({})", std::strerror(errno));
        return result;
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the answer is about the very file that is read,
    // even if the name is given to another file meanwhile.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.problem = "it is not a regular file";
        return result;
    }
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        result.problem = fmt::format("it holds {} bytes, more than a preset can hold", static_cast<uint64_t>(info.st_size));
        return result;
    }
    // The size is a hint: the file may shrink or grow while it is read, and only the cap counts.
    result.bytes.resize(static_cast<size_t>(info.st_size) + 1);
    // The buffer has one byte more than the reported size, so an unchanged file of 100 bytes is
    // read into 101, and the next read returns 0 without the buffer having to grow.
    size_t filled = 0;
    for (;;) {
        if (filled == result.bytes.size()) {
            if (filled > maxBytes)
                break;
            // Grows to at most one byte over the cap, and that extra byte is what shows that a
            // file is too long. A full buffer of 101 bytes becomes 4298. The new size always
            // exceeds "filled", as a read of zero bytes would look like the end of the file.
            result.bytes.resize(std::min<uint64_t>(maxBytes + 1, result.bytes.size() * 2 + 4096));
        }
        const ssize_t got = ::read(fd.get(), result.bytes.data() + filled, result.bytes.size() - filled);
        if (got < 0) {
            // A signal interrupted the read before it got any data, so it is tried again.
            if (errno == EINTR)
                continue;
            result.bytes.clear();
            result.problem = fmt::format("it cannot be read ({})", std::strerror(errno));
            return result;
        }
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    if (filled > maxBytes) {
        result.bytes.clear();
        result.problem = "it grew beyond what a preset can hold while it was read";
        return result;
    }
    // Cuts off the unused rest of the buffer, which would otherwise count as content.
    result.bytes.resize(filled);
    return result;
}

std::optional<std::string> presetKindProblem(int format, std::string_view bytes) {
    if (bytes.empty())
        return "it is empty";
    switch (format) {
    case kFormatH2p: {
        // A text preset is text that names its product or its module.
        if (bytes.find('\0') != std::string_view::npos)
            return "it is not a text preset (it holds binary data)";
        std::string module, product;
        AM_Parser::readPresetHeader(bytes, module, product);
        // Only whether the line exists matters; the value itself is not used. A product name alone
        // is enough too.
        std::string_view value;
        if (!AM_Parser::findLineValue(bytes, "#cm=", value) && product.empty())
            return "it is not a text preset (it names no product and no module)";
        return std::nullopt;
    }
    case kFormatFxp:
        if (bytes.size() < 60 || !bytes.starts_with("CcnK"))
            return "it is not a VST 2 program file";
        return std::nullopt;
    case kFormatVstPreset:
        if (bytes.size() < 48 || !bytes.starts_with("VST3"))
            return "it is not a VST 3 preset";
        return std::nullopt;
    case kFormatTfx:
        // The first word must equal the length of the file, so a file cut short is refused: 56
        // bytes must begin with 00 00 00 38. The length test comes first to keep bigEndianWord
        // within the bytes.
        if (bytes.size() < 56 || bigEndianWord(bytes, 0) != bytes.size())
            return "it is not a Pro Tools preset";
        return std::nullopt;
    case kFormatAuPreset: {
        // Only the first 1024 bytes are searched for the opening tag; a shorter file is taken
        // whole.
        const std::string_view head = bytes.substr(0, 1024);
        if (!head.starts_with("bplist") && head.find("<plist") == std::string_view::npos && !head.starts_with("<?xml"))
            return "it is not an Audio Unit preset";
        return std::nullopt;
    }
    // The two NKS codes and code 0 end here as well.
    default:
        return "its kind is not one the library lists";
    }
}

}  // namespace AM_Presets
