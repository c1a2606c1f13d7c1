#include "plugin/vst3/sdk/ModuleEntry.h"

#include <cstdint>
#include <mutex>

#include "foundation/AM_Log.h"

namespace {

std::mutex g_moduleMutex;
int32_t g_entryCount = 0;
void* g_moduleHandle = nullptr;

}  // namespace

extern "C" {

bool ModuleEntry(void* sharedLibraryHandle) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    if (++g_entryCount == 1)
        g_moduleHandle = sharedLibraryHandle;
    return true;
}

bool ModuleExit() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    if (g_entryCount == 0) {
        AM_STD::log("ERROR: ModuleExit - called without a matching ModuleEntry");
        return false;
    }
    if (--g_entryCount == 0)
        g_moduleHandle = nullptr;
    return true;
}

}  // extern "C"

namespace Steinberg {

void* getModuleHandle() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return g_moduleHandle;
}

}  // namespace Steinberg
