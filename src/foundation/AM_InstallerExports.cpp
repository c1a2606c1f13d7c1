#include "foundation/AM_InstallerExports.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "foundation/AM_String.h"
#include "platform/AM_Library.h"
#include "platform/AM_Shortcut.h"

namespace fs = std::filesystem;

namespace {

std::atomic<void*> g_moduleHandle{nullptr};
std::atomic<void*> g_savedModuleHandle{nullptr};
std::atomic<AM_STD::AM_PlugNameSource> g_plugNames{nullptr};

std::array<wchar_t, 260> g_wideTarget{};
std::array<char, 260> g_ansiTarget{};

// The loader runs this when the library is loaded, as the process-attach notification would.
__attribute__((constructor)) void attachLibrary() {
    void* handle = AM_Platform::libraryHandle();
    g_moduleHandle.store(handle);
    g_savedModuleHandle.store(handle);
}

std::string toUTF8(const wchar_t* text) {
    return text == nullptr ? std::string() : AM_STD::pathFromWide(text).string();
}

// The folder that would hold the path: the path itself when it is a folder, else its nearest
// existing parent folder.
bool nearestExistingFolder(const fs::path& path, fs::path& folder) {
    std::error_code ec;
    fs::path current = fs::absolute(path, ec);
    if (ec)
        return false;
    for (;;) {
        const fs::file_status status = fs::status(current, ec);
        if (ec && status.type() != fs::file_type::not_found)
            return false;  // an access error on the way up: no answer to give but "no"
        if (fs::is_directory(status)) {
            folder = current;
            return true;
        }
        if (!current.has_parent_path() || current.parent_path() == current) {
            folder = current;
            return true;
        }
        current = current.parent_path();
    }
}

}  // namespace

namespace AM_STD {

void* moduleHandle() {
    void* handle = g_moduleHandle.load();
    return handle != nullptr ? handle : AM_Platform::libraryHandle();
}

void setPlugNameSource(AM_PlugNameSource source) { g_plugNames.store(source); }

}  // namespace AM_STD

extern "C" {

bool InitDll() {
    g_moduleHandle.store(g_savedModuleHandle.load());
    return true;
}

bool ExitDll() { return true; }

void postInstall() {}

int32_t getBuildNo() { return AM_STD::kBuildNumber; }

void Function1() { AM_STD::logString("HELLO WORLD!"); }

void Function2(const wchar_t* text) { AM_STD::logFormat("Log: {}", toUTF8(text)); }

bool checkWritePermissions(const wchar_t* path) {
    try {
        if (path == nullptr || *path == L'\0')
            return false;
        fs::path folder;
        if (!nearestExistingFolder(fs::path(toUTF8(path)), folder))
            return false;
        // Writing into a folder takes write and search access, checked as the effective user
        // (the rules the kernel applies, read-only file systems included).
        return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    } catch (...) {
        return false;
    }
}

const char* resolveShortcut(const wchar_t* path) {
    const std::string link = toUTF8(path);
    AM_STD::logFormat("Trying to resolve link called {}", link);
    bool ok = false;
    try {
        std::error_code ec;
        if (!link.empty()) {
            if (std::optional<fs::path> target = AM_Platform::readShortcut(link, ec)) {
                const std::wstring wide = AM_STD::wideFromPath(*target);
                // The installer reads narrow text in the system code page.
                const std::string ansi = AM_STD::wideToAnsi(wide);
                if (!wide.empty() && wide.size() < g_wideTarget.size() && !ansi.empty() &&
                    ansi.size() < g_ansiTarget.size()) {
                    g_wideTarget.fill(L'\0');
                    g_ansiTarget.fill('\0');
                    std::copy(wide.begin(), wide.end(), g_wideTarget.begin());
                    std::copy(ansi.begin(), ansi.end(), g_ansiTarget.begin());
                    ok = true;
                }
            }
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        g_wideTarget.fill(L'\0');
        g_ansiTarget.fill('\0');
    }
    AM_STD::logFormat("What we found was: {}", toUTF8(g_wideTarget.data()));
    AM_STD::logFormat("(equally): {}", std::string(g_ansiTarget.data()));
    return g_ansiTarget.data();
}

const char* getPlugName(int32_t index) {
    AM_STD::logFormat("getPlugName {}", index);
    const AM_STD::AM_PlugNameSource source = g_plugNames.load();
    const char* name = source != nullptr ? source(index) : nullptr;
    return name != nullptr ? name : "";
}

}  // extern "C"
