#pragma once
// The desktop's file manager: opening an item with its default application and showing an item
// in its folder. Programs are started without a shell (see AM_Process.h). Callable from any
// thread; each call waits for the helper program to hand the request on.
#include <filesystem>
#include <string>

namespace AM_Platform {

// The path's bytes with everything but unreserved characters and "/" written as %XX, as file
// URIs and trash info files want them.
std::string percentEncodePath(const std::string& path);
std::string fileUri(const std::filesystem::path& absolutePath);

// Opens the item with the desktop's default application (xdg-open). False, with the reason in
// `error`, when no opener could be started or it reported a failure.
bool openWithDesktop(const std::filesystem::path& item, std::string& error);

// Opens a web address (http or https only, no blanks or control characters, at most 2048 bytes)
// with the desktop's browser. The address goes to the opener as one argument, unchanged.
bool isWebAddress(const std::string& address);
bool openWebAddress(const std::string& address, std::string& error);

// Shows the item selected in a file manager (the freedesktop FileManager1 service through
// dbus-send), else opens the folder that holds it (xdg-open).
bool revealInFileManager(const std::filesystem::path& item, std::string& error);

}  // namespace AM_Platform
