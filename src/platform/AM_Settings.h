#pragma once
// A small settings store in files, in place of the registry values the plug-in keeps. A key such
// as "Software\OVRA\VexaKT" becomes the file OVRA/VexaKT.conf below the current user's XDG
// config folder or below the system config folder; each file holds "name=value" lines.
// Callable from any thread; every call reads or writes the file again, and writes replace the
// file atomically (temporary file and rename), so a reader never sees a half-written store.
#include <filesystem>
#include <optional>
#include <string>

namespace AM_Platform {

enum class SettingsScope { CurrentUser, LocalMachine };

// The folder that holds the machine-wide settings: the override when one is set, else the first
// absolute entry of XDG_CONFIG_DIRS, else /etc/xdg. An empty path removes the override.
void setMachineSettingsFolder(const std::filesystem::path& folder);
std::filesystem::path machineSettingsFolder();

// The file that holds a key's values; empty when the key has no usable name (empty, "." or ".."
// parts, or no home folder).
std::filesystem::path settingsFile(SettingsScope scope, const std::string& key);

// A value's text, or nothing when the file or the value is missing or unreadable.
std::optional<std::string> readSetting(SettingsScope scope, const std::string& key, const std::string& name);

// Stores a value, creating the file and its folders when needed. False (with the reason in
// `error`) when the name is unusable or the file cannot be written; the old file then stays.
bool writeSetting(SettingsScope scope, const std::string& key, const std::string& name, const std::string& value,
                  std::string* error = nullptr);

}  // namespace AM_Platform
