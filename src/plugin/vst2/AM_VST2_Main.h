#pragma once
// The library's VST 2.4 entry. A host calls it once per instance with its callback and gets the
// new instance's effect record, or null when the host is too old or no instance could be made.
// The library exports it a second time under the name "main" for hosts that look for that.
// Called on the host's main thread.
#include "plugin/vst2/sdk/AM_VST2_Interface.h"

extern "C" AEffect* VSTPluginMain(AM_VST2_HostCallback audioMaster);
