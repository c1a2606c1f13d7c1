#pragma once
// The entries a Linux VST 3 host calls around a module's life: ModuleEntry once after loading the
// library (with the handle the loader gave it) and before GetPluginFactory, ModuleExit before
// unloading it. Calls nest: a host or two hosts in one process may enter several times, and only
// the last exit ends the module. Both may be called from any thread.
#include "pluginterfaces/base/fplatform.h"

extern "C" {
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle);
SMTG_EXPORT_SYMBOL bool ModuleExit();
}

namespace Steinberg {

// The handle given to the outermost ModuleEntry, null outside an entry.
void* getModuleHandle();

}  // namespace Steinberg
