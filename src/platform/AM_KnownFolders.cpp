/*
 * Resolves a folder kind to a path, starting from the home folder on which the other answers are
 * built. Config and data come from environment variables, while desktop, documents and downloads
 * are looked up in user-dirs.dirs inside the config folder. Each lookup that yields nothing falls
 * back to a fixed name below home.
 */
#include "platform/AM_KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace AM_Platform {

namespace {

std::filesystem::path homeFolder() {
    // An empty HOME counts as unset; the password database is asked next.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

std::filesystem::path fromEnvironment(const char* variable, const std::filesystem::path& fallback) {
    const char* value = std::getenv(variable);
    // The XDG rules ignore relative paths in these variables.
    if (value != nullptr && value[0] == '/')
        return value;
    return fallback;
}

// Reads one XDG_<NAME>_DIR entry of user-dirs.dirs: lines such as XDG_DESKTOP_DIR="$HOME/Desktop".
std::filesystem::path userDirectory(const std::filesystem::path& home, const std::filesystem::path& config,
                                    const std::string& key) {
    std::ifstream file(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        // Searching at position 0 only makes this a prefix test, and the "=" keeps a longer key
        // from matching.
        if (line.empty() || line[0] == '#' || line.rfind(key + "=", 0) != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        // With home /home/u, "$HOME/Desktop" loses its first five characters and becomes
        // /home/u/Desktop.
        if (value.rfind("$HOME", 0) == 0)
            return home.string() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    // Also reached when the file cannot be opened, since getline then fails at once.
    return {};
}

}  // namespace

std::filesystem::path knownFolder(KnownFolder kind) {
    const std::filesystem::path home = homeFolder();
    // Without a home folder the XDG variables are not consulted either.
    if (home.empty())
        return {};
    const std::filesystem::path config = fromEnvironment("XDG_CONFIG_HOME", home / ".config");
    switch (kind) {
    case KnownFolder::Home: return home;
    case KnownFolder::Config: return config;
    case KnownFolder::Data: return fromEnvironment("XDG_DATA_HOME", home / ".local" / "share");
    case KnownFolder::Desktop: {
        std::filesystem::path dir = userDirectory(home, config, "XDG_DESKTOP_DIR");
        return dir.empty() ? home / "Desktop" : dir;
    }
    case KnownFolder::Documents: {
        std::filesystem::path dir = userDirectory(home, config, "XDG_DOCUMENTS_DIR");
        return dir.empty() ? home / "Documents" : dir;
    }
    case KnownFolder::Downloads: {
        std::filesystem::path dir = userDirectory(home, config, "XDG_DOWNLOAD_DIR");
        return dir.empty() ? home / "Downloads" : dir;
    }
    }
    return {};
}

}  // namespace AM_Platform
