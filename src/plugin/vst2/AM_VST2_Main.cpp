#include "plugin/vst2/AM_VST2_Main.h"

#include <exception>
#include <new>

#include "foundation/AM_Log.h"
#include "instrument/VexaKT.h"
#include "plugin/vst2/AM_VST_base.h"

// The second name, "main", is given to this function by the library's link step alone: a
// function of that name in an object file would be taken for the program's entry by any
// program that links the plug-in's static library.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(AM_VST2_HostCallback audioMaster) {
    if (audioMaster == nullptr || audioMaster(nullptr, AM_VST2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try {
        auto* effect = new AM_VST_Edit(audioMaster, VexaKTIds::kPlugInId);
        return effect->getAeffect();
    } catch (const std::exception& e) {
        AM_STD::log("ALERT! VSTPluginMain could not make an instance: %s", e.what());
        return nullptr;
    }
}
