#include "platform/AM_Settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/AM_KnownFolders.h"

namespace AM_Platform {

namespace {

std::mutex g_overrideLock;
std::filesystem::path g_machineOverride;

std::string escapeValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\0': break;  // zero characters never survive a stored text
        default: out += c;
        }
    }
    return out;
}

std::string unescapeValue(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            c = next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
        if (c != '\0')
            out += c;
    }
    return out;
}

bool usableName(const std::string& name) {
    return !name.empty() && name.find_first_of("=\n\r#") == std::string::npos && name.find('\0') == std::string::npos;
}

struct Line { std::string name, value, raw; };

std::vector<Line> readLines(const std::filesystem::path& file) {
    std::vector<Line> lines;
    std::ifstream in(file, std::ios::binary);
    std::string raw;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        Line line{{}, {}, raw};
        const size_t equals = raw.find('=');
        if (!raw.empty() && raw[0] != '#' && equals != std::string::npos && equals > 0) {
            line.name = raw.substr(0, equals);
            line.value = raw.substr(equals + 1);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool writeAtomically(const std::filesystem::path& file, const std::string& content, std::string& error) {
    std::string pattern = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const char* data = content.data();
    size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (ok)
        ::fchmod(fd, 0644);
    if (!ok)
        error = std::strerror(errno);
    ::close(fd);
    if (ok && ::rename(pattern.c_str(), file.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok)
        ::unlink(pattern.c_str());
    return ok;
}

}  // namespace

void setMachineSettingsFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> guard(g_overrideLock);
    g_machineOverride = folder;
}

std::filesystem::path machineSettingsFolder() {
    {
        std::lock_guard<std::mutex> guard(g_overrideLock);
        if (!g_machineOverride.empty())
            return g_machineOverride;
    }
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs != nullptr) {
        std::stringstream list(dirs);
        std::string entry;
        while (std::getline(list, entry, ':'))
            if (!entry.empty() && entry[0] == '/')
                return entry;
    }
    return "/etc/xdg";
}

std::filesystem::path settingsFile(SettingsScope scope, const std::string& key) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : key + "\\") {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The registry's "Software" level carries no meaning in a config folder.
    if (!parts.empty() && parts.front() == "Software")
        parts.erase(parts.begin());
    if (parts.empty())
        return {};
    for (const std::string& p : parts)
        if (p == "." || p == ".." || p.find('\0') != std::string::npos)
            return {};
    std::filesystem::path file =
        scope == SettingsScope::CurrentUser ? knownFolder(KnownFolder::Config) : machineSettingsFolder();
    if (file.empty())
        return {};
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        file /= parts[i];
    return file / (parts.back() + ".conf");
}

std::optional<std::string> readSetting(SettingsScope scope, const std::string& key, const std::string& name) {
    const std::filesystem::path file = settingsFile(scope, key);
    if (file.empty() || !usableName(name))
        return std::nullopt;
    for (const Line& line : readLines(file))
        if (line.name == name)
            return unescapeValue(line.value);
    return std::nullopt;
}

bool writeSetting(SettingsScope scope, const std::string& key, const std::string& name, const std::string& value,
                  std::string* error) {
    std::string reason;
    const std::filesystem::path file = settingsFile(scope, key);
    if (file.empty() || !usableName(name)) {
        if (error != nullptr)
            *error = "unusable settings key or value name";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        if (error != nullptr)
            *error = ec.message();
        return false;
    }
    // Writers of one store, in this process or another, take turns: each rewrite starts from
    // the file the previous one left.
    const int folderFd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0)
        while (::flock(folderFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0)
                ::close(fd);
        }
    } unlock{folderFd};
    std::string content;
    bool replaced = false;
    for (const Line& line : readLines(file)) {
        if (line.name == name) {
            if (!replaced)
                content += name + "=" + escapeValue(value) + "\n";
            replaced = true;
            continue;
        }
        content += line.raw + "\n";
    }
    if (!replaced)
        content += name + "=" + escapeValue(value) + "\n";
    if (!writeAtomically(file, content, reason)) {
        if (error != nullptr)
            *error = reason;
        return false;
    }
    return true;
}

}  // namespace AM_Platform
