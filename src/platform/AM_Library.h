#pragma once
// The plug-in library's view of itself: its handle and the path of its file, found through the
// dynamic loader (dladdr) from an address inside this code. When the code is linked into a
// program rather than a shared library, the program's path is the answer. Callable from any
// thread.
#include <filesystem>

namespace AM_Platform {

// The base address the loader mapped the library at; never null once the code runs.
void* libraryHandle();

// The full path of the library file as the loader knows it (or the override); empty when the
// loader cannot tell.
std::filesystem::path libraryPath();

// Makes libraryPath() answer this path instead of the loader's (tools and tests that run the
// code from a program and want it to behave as if it were a library elsewhere). An empty path
// removes the override.
void setLibraryPathOverride(const std::filesystem::path& path);

}  // namespace AM_Platform
