// What loading the plug-in library runs besides the static initializers of the code it carries.
// An object of a static library reaches the library only when something in it is referred to,
// so load-time checks that nothing else calls are referred to from here; so are the services
// that the library installs into the layers below it, before any host can create an instance.
#include "engine/manager/AM_MidiPrograms.h"
#include "nks/NKS_File.h"
#include "synth/dsp/AM_WindowFunctions.h"

namespace {

// The window functions' self-check, once per load; a broken window is logged, the library loads.
[[maybe_unused]] const bool windowsChecked = AM_math::windowsCheckedAtLoad();

// The engine reads NKS presets through the NKS support, which stands above it.
[[maybe_unused]] const bool nksReaderInstalled = [] {
    AM_MidiPrograms::installNksStateReader(&NKS_readPluginState);
    return true;
}();

}  // namespace
