#include "plugin/vst3/sdk/ModuleEntry.h"

#include <cstdint>
#include <mutex>

#include "engine/manager/AM_InstanceRecs.h"
#include "foundation/AM_Log.h"
#include "instrument/VexaKT.h"

namespace {

std::mutex g_moduleMutex;
int32_t g_entryCount = 0;
void* g_moduleHandle = nullptr;

int32_t liveInstances() {
    int32_t live = 0;
    for (const PlugInDefinition& d : plugInDefinitions())
        if (d.plugInId != 0)
            live += AM_InstanceRecs::instanceCountOf(d.plugInId);
    return live;
}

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
    if (--g_entryCount != 0)
        return true;
    g_moduleHandle = nullptr;
    // The library is about to unload: the records shared by the instances go with it. A host
    // that still holds an instance keeps them (its engine uses the preference object).
    if (const int32_t live = liveInstances(); live > 0)
        AM_STD::log("ERROR: ModuleExit - %d instances are still open, the shared records are kept", live);
    else
        AM_InstanceRecs::unloadAll();
    return true;
}

}  // extern "C"

namespace Steinberg {

void* getModuleHandle() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return g_moduleHandle;
}

}  // namespace Steinberg
