#pragma once
// The plain C functions the product's installer calls in the plug-in library (exported with
// default visibility under exactly these names), and the library's own handle, stored when the
// library is loaded. The exports take no lock; resolveShortcut returns a shared buffer and must
// not run on two threads at once.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) bool InitDll();
__attribute__((visibility("default"))) bool ExitDll();
__attribute__((visibility("default"))) void postInstall();
__attribute__((visibility("default"))) int32_t getBuildNo();
__attribute__((visibility("default"))) void Function1();
__attribute__((visibility("default"))) void Function2(const wchar_t* text);
__attribute__((visibility("default"))) bool checkWritePermissions(const wchar_t* path);
__attribute__((visibility("default"))) const char* resolveShortcut(const wchar_t* path);
__attribute__((visibility("default"))) const char* getPlugName(int32_t index);
}

namespace AM_STD {

inline constexpr int32_t kBuildNumber = 12001;

// The library's handle (its load address), valid from load to unload.
void* moduleHandle();

// Where getPlugName finds the names of the plug-in definitions: a function that answers the
// name for an index, or null when there is no definition with that index. Installed by the
// product at start-up.
using AM_PlugNameSource = const char* (*)(int32_t index);
void setPlugNameSource(AM_PlugNameSource source);

}  // namespace AM_STD
