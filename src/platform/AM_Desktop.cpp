/*
 * Hands files, folders and web addresses to helper programs of the desktop and turns their outcome
 * into a bool and an error text. Paths are made absolute first, and web addresses are checked
 * before anything is started. Showing an item tries the file manager's D-Bus service, then falls
 * back to opening the folder.
 */
#include "platform/AM_Desktop.h"

#include <optional>
#include <vector>

#include "platform/AM_Process.h"

namespace AM_Platform {

namespace {

// Needs a non-empty argv, whose first entry names the program in both messages. On success the
// error text is left as it was.
bool runOpener(const std::vector<std::string>& argv, std::string& error) {
    const std::optional<ProgramResult> result = runProgram(argv);
    if (!result) {
        error = "could not start " + argv[0];
        return false;
    }
    if (result->exitCode != 0) {
        error = argv[0] + " returned " + std::to_string(result->exitCode);
        return false;
    }
    return true;
}

}  // namespace

std::string percentEncodePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Going through unsigned char keeps c >> 4 within 0 to 15 for bytes from 0x80 up: 0xC3 becomes
    // %C3, a blank %20.
    for (unsigned char c : path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string fileUri(const std::filesystem::path& absolutePath) { return "file://" + percentEncodePath(absolutePath.string()); }

bool openWithDesktop(const std::filesystem::path& item, std::string& error) {
    std::error_code ec;
    // An absolute path starts with "/", so a file named like an option or a web address is not
    // taken for one by the opener.
    const std::filesystem::path absolute = std::filesystem::absolute(item, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    return runOpener({"xdg-open", absolute.string()}, error);
}

bool isWebAddress(const std::string& address) {
    if (address.size() > 2048)
        return false;
    // The size tests demand at least one character after the scheme. The scheme must be in lower
    // case.
    const bool http = address.rfind("http://", 0) == 0 && address.size() > 7;
    const bool https = address.rfind("https://", 0) == 0 && address.size() > 8;
    if (!http && !https)
        return false;
    for (const unsigned char c : address)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

bool openWebAddress(const std::string& address, std::string& error) {
    if (!isWebAddress(address)) {
        error = "not an http or https address";
        return false;
    }
    return runOpener({"xdg-open", address}, error);
}

bool revealInFileManager(const std::filesystem::path& item, std::string& error) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(item, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // Checked up front, since the fallback would otherwise open the parent folder of a missing
    // item and report success.
    if (!std::filesystem::exists(absolute, ec)) {
        error = "no such file or folder";
        return false;
    }
    // Kept apart from the caller's error, so a failed first attempt leaves no message when the
    // fallback works.
    std::string dbusError;
    // --print-reply makes dbus-send wait for the answer, here up to 5000 ms, so a missing service
    // shows in the exit code. A comma would split the array argument, but the URI carries it as
    // %2C.
    if (runOpener({"dbus-send", "--session", "--print-reply", "--reply-timeout=5000", "--dest=org.freedesktop.FileManager1",
                   "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                   "array:string:" + fileUri(absolute), "string:"},
                  dbusError))
        return true;
    std::filesystem::path folder = absolute.has_parent_path() ? absolute.parent_path() : absolute;
    if (!runOpener({"xdg-open", folder.string()}, error)) {
        error = dbusError + "; " + error;
        return false;
    }
    return true;
}

}  // namespace AM_Platform
