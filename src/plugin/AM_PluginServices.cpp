// What the plug-in library installs into the lower layers when it loads: the engine reads NKS
// presets through the NKS support, which stands above it.
#include "engine/manager/AM_MidiPrograms.h"
#include "nks/NKS_File.h"

namespace {

// Runs with the library's static initializers: before any host can create an instance.
const bool installed = [] {
    AM_MidiPrograms::installNksStateReader(&NKS_readPluginState);
    return true;
}();

}  // namespace
