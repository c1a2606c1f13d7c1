#pragma once
// The preset browser's start-up: the browser's folder kinds take the place of the plain ones the
// preset manager builds its trees with, and the info display reaches the "Presets" list and its
// folders through the browser. GUI thread, once before the first editor opens.
class AM_View_ControlsRegistrar;

namespace AM_Browser {

// Installs the folder kinds and the info display's preset hooks; safe to call again.
void registerControlTypes(AM_View_ControlsRegistrar& registrar);

}  // namespace AM_Browser
