#include "platform/AM_Library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

namespace AM_Platform {

namespace {

std::mutex g_lock;
std::filesystem::path g_override;

// Any address inside this library identifies it to dladdr.
void anchor() {}

// Whether this code is part of the main program (linked into it) rather than of a library the
// program opened: the loader lists the program first, and its loaded segments hold the anchor.
bool insideMainProgram() {
    struct Search {
        uintptr_t address;
        bool inside = false;
    } search{reinterpret_cast<uintptr_t>(&anchor)};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && s->address >= start && s->address - start < segment.p_memsz)
                    s->inside = true;
            }
            return 1;  // the first entry is the program
        },
        &search);
    return search.inside;
}

// The file mapped at the anchor's address, as the kernel names it: always absolute, whatever
// path the library was opened through and wherever the working folder has moved since.
std::filesystem::path mappedFile() {
    std::ifstream maps("/proc/self/maps");
    const uintptr_t address = reinterpret_cast<uintptr_t>(&anchor);
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        int nameAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &from, &to, &nameAt) < 2 || nameAt <= 0)
            continue;
        if (address < from || address >= to)
            continue;
        std::string name = line.substr(static_cast<size_t>(nameAt));
        if (name.empty() || name.front() != '/')
            return {};
        const std::string deleted = " (deleted)";
        if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
            name.resize(name.size() - deleted.size());
        return name;
    }
    return {};
}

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
    std::error_code ec;
    if (insideMainProgram()) {
        // The main program is reported by the name it was started with, or none.
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec)
            return self;
    } else if (std::filesystem::path mapped = mappedFile(); !mapped.empty()) {
        // A library opened through a relative path keeps that path as its loaded name.
        return mapped;
    }
    return reported.empty() ? std::filesystem::path() : std::filesystem::absolute(reported, ec);
}

void setLibraryPathOverride(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_override = path;
}

}  // namespace AM_Platform
