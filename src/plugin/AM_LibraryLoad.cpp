// What loading the plug-in library runs besides the static initializers of the code it carries.
// An object of a static library reaches the library only when something in it is referred to,
// so load-time checks that nothing else calls are referred to from here.
#include "synth/dsp/AM_WindowFunctions.h"

namespace {

// The window functions' self-check, once per load; a broken window is logged, the library loads.
[[maybe_unused]] const bool windowsChecked = AM_math::windowsCheckedAtLoad();

}  // namespace
