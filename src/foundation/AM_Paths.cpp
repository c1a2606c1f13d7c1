/*
 * Turns text into paths and back, and picks or checks the file name under which something new is
 * put into a folder. The functions that join a name to a folder test it with isSafeFileName first,
 * and a refused name ends in a log line and an empty result. The two numbering searches share
 * occupied() and the limit kMaxNumber; they look at the disk but create nothing. No state is kept
 * here between calls. Thread-naming helpers and a regex splitter stand beside these.
 */
#include "foundation/AM_Paths.h"

#include <charconv>
#include <regex>
#include <system_error>

#include <utf8.h>

#include "foundation/AM_Log.h"
#include "platform/AM_Thread.h"

namespace AM_STD {

namespace {

constexpr int kMaxNumber = 10000;
constexpr std::string_view kReservedCharacters = "\"%*/:<=>?\\|";

// Takes the byte as unsigned so that bytes of 0x80 and above, the parts of multi-byte UTF-8
// characters, are not seen as negative and so below 0x20.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool occupied(const std::filesystem::path& path) {
    std::error_code ec;
    // A dangling link still occupies the name.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Cuts a UTF-8 text to at most `bytes` bytes without splitting a character.
std::string cutUTF8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    // text[end] is the first byte dropped; while it is a continuation byte (10xxxxxx) the cut lies
    // inside a character. "aé" is 61 C3 A9: cut to 2 bytes, end moves from 2 to 1 and "a" is left.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string withDot(const std::string& extension) {
    return extension.empty() || extension[0] == '.' ? extension : "." + extension;
}

std::string padded(unsigned long long number, size_t width) {
    std::string digits = std::to_string(number);
    // The width is a minimum: 7 at width 3 gives "007", 1000 stays "1000", and width 0 never pads.
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

}  // namespace

std::filesystem::path pathFromWide(std::wstring_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (const wchar_t c : text) {
        const auto codePoint = static_cast<uint32_t>(c);
        const bool valid = codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
        // utf8::append throws on surrogates and on values above 0x10FFFF, so these are exchanged
        // for U+FFFD before it sees them.
        utf8::append(static_cast<char32_t>(valid ? codePoint : 0xFFFD), std::back_inserter(utf8));
    }
    return std::filesystem::path(utf8);
}

std::wstring wideFromPath(const std::filesystem::path& path) {
    // utf8to32 throws on malformed input, so the text is repaired first.
    const std::string utf8 = utf8::replace_invalid(path.string(), 0xFFFD);
    std::wstring wide;
    wide.reserve(utf8.size());
    utf8::utf8to32(utf8.begin(), utf8.end(), std::back_inserter(wide));
    return wide;
}

std::optional<std::filesystem::path> uniquePath(const std::string& name, const std::function<std::string(int)>& nameFor,
                                                int first, const std::filesystem::path& folder) {
    if (!isSafeFileName(name)) {
        logFormat("ERROR[AM_STD::uniquePath({},{})]: {}", folder.string(), name, "not a file name");
        return std::nullopt;
    }
    std::filesystem::path candidate = folder / name;
    int number = first;
    while (occupied(candidate) && number < kMaxNumber) {
        const std::string numbered = nameFor(number);
        if (!isSafeFileName(numbered)) {
            logFormat("ERROR[AM_STD::uniquePath({},{})]: {}", folder.string(), name, "not a file name '" + numbered + "'");
            return std::nullopt;
        }
        candidate = folder / numbered;
        ++number;
    }
    if (number >= kMaxNumber) {
        logFormat("ERROR[AM_STD::uniquePath({},{})]: {}", folder.string(), name,
                  "too many files '" + candidate.string() + "'");
        return std::nullopt;
    }
    return candidate;
}

std::filesystem::path uniqueNumberedName(const std::filesystem::path& folder, const std::string& name, size_t maxLength,
                                         const std::string& extension) {
    if (!isSafeFileName(name)) {
        logFormat("ERROR[AM_STD::uniqueNumberedName({},{})]: {}", folder.string(), name, "not a file name");
        return {};
    }
    const std::string ext = withDot(extension);
    std::string base = name + " ";
    unsigned long long number = 2;
    size_t width = 0;
    const size_t blank = name.find_last_of(' ');
    // Only a run of digits after the last blank counts as a number: "Pad 007" gives base "Pad ",
    // number 7 and width 3, so "Pad 007" plus the extension is the first name tried. "Pad7"
    // becomes "Pad7 2".
    if (blank != std::string::npos && blank + 1 < name.size() &&
        name.find_first_not_of("0123456789", blank + 1) == std::string::npos) {
        const std::string digits = name.substr(blank + 1);
        unsigned long long value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // A number too large for unsigned long long fails here; the digits then stay part of the
        // base and counting starts at 2.
        if (error == std::errc() && end == digits.data() + digits.size()) {
            base = name.substr(0, blank + 1);
            number = value;
            width = digits[0] == '0' ? digits.size() : 0;
        } else {
            logFormat("Can't convert countStr for string '{}':{}", name, std::make_error_code(error).message());
        }
    }
    for (int attempt = 0; attempt < kMaxNumber; ++attempt, ++number) {
        std::string candidate = base + padded(number, width) + ext;
        if (maxLength > 0 && candidate.size() >= maxLength) {
            // The extra 1 keeps the size strictly below maxLength. With maxLength 10, "Long Pad
            // 2.wav" has 14 bytes, so excess is 5, the 9-byte base is cut to "Long" and
            // "Long2.wav" has 9 bytes. The shortened base carries over to later attempts.
            const size_t excess = candidate.size() - maxLength + 1;
            // The base keeps at least one character even when the number and extension alone
            // reach the limit.
            base = cutUTF8(base, base.size() > excess ? base.size() - excess : 1);
            if (base.empty())
                base = name.substr(0, 1);
            candidate = base + padded(number, width) + ext;
        }
        if (!isSafeFileName(candidate))
            break;
        const std::filesystem::path path = folder / candidate;
        if (!occupied(path))
            return path;
    }
    logFormat("ERROR[AM_STD::uniqueNumberedName({},{})]: {}", folder.string(), name, "too many files");
    return {};
}

std::filesystem::path makeFilePath(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& extension) {
    const std::string fileName = name + withDot(extension);
    // The name is tested by itself too: an empty name with "wav" would make ".wav", which passes
    // as a file name.
    if (!isSafeFileName(name) || !isSafeFileName(fileName)) {
        logFormat("ERROR: AM_STD::makeFilePath refuses the name '{}' in {}", fileName, folder.string());
        return {};
    }
    return folder / fileName;
}

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c == '/' || isControl(c))
            return false;
    return true;
}

bool isValidFileName(std::string_view name) {
    if (!isSafeFileName(name))
        return false;
    return name.find_first_of(kReservedCharacters) == std::string_view::npos;
}

// Each bad byte is exchanged for one blank, so the length stays; the characters looked for are all
// ASCII, so UTF-8 sequences stay whole. An empty name stays empty and isSafeFileName still refuses
// it.
std::string sanitizeFileName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (kReservedCharacters.find(c) != std::string_view::npos || isControl(static_cast<unsigned char>(c)))
            c = ' ';
    if (out == "." || out == "..")
        out.assign(out.size(), '_');
    return out;
}

std::FILE* fopenUTF8(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr)
        return nullptr;
    return std::fopen(path, mode);
}

void setThreadName(pthread_t thread, const std::string& name) {
    ::pthread_setname_np(thread, AM_Platform::shortThreadName(name).c_str());
}

void setThreadName(const std::string& name) { AM_Platform::setCurrentThreadName(name); }

std::vector<std::string> splitByRegex(const std::string& text, const std::string& expression) {
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    std::regex pattern;
    try {
        pattern = std::regex(expression, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        logFormat("ERROR: AM_STD::splitByRegex - bad expression '{}': {}", expression, std::string(e.what()));
        pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        const size_t position = static_cast<size_t>(it->position(0));
        if (it->length(0) == 0)
            continue;  // an empty match separates nothing
        pieces.push_back(text.substr(start, position - start));
        // The next piece begins behind the match. "a,b,,c," split at "," gives "a", "b", "" and
        // "c".
        start = position + static_cast<size_t>(it->length(0));
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace AM_STD
