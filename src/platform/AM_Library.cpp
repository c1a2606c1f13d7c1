#include "platform/AM_Library.h"

#include <dlfcn.h>

#include <mutex>

namespace AM_Platform {

namespace {

std::mutex g_lock;
std::filesystem::path g_override;

// Any address inside this library identifies it to dladdr.
void anchor() {}

}  // namespace

void* libraryHandle() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&anchor), &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

std::filesystem::path libraryPath() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_override.empty())
            return g_override;
    }
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&anchor), &info) == 0)
        return {};
    const std::filesystem::path reported = info.dli_fname != nullptr ? info.dli_fname : "";
    if (reported.is_absolute())
        return reported;
    // A shared library always has its loaded name; an empty or relative one is the main program,
    // reported by the name it was started with.
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return reported.empty() ? std::filesystem::path() : std::filesystem::absolute(reported, ec);
    return self;
}

void setLibraryPathOverride(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_override = path;
}

}  // namespace AM_Platform
