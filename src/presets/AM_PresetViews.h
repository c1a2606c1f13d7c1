#pragma once
// What the preset manager gives the editors: the preset lists behind the framework's preset-list
// hooks, the browser's switches in the preferences menu and the scan state that greys the
// sound-set entry. Installed once, on the GUI thread, before the first editor opens.
class AM_View_ControlsRegistrar;
class AM_PresetListHooks;

namespace AM_PresetViews {

// Installs the preset-list hooks unless others are installed already, offers the browser's
// switches to the preferences menu and answers the scan state for the controls.
void registerControlTypes(AM_View_ControlsRegistrar& registrar);
// The preset-list hooks that registerControlTypes installs.
AM_PresetListHooks& presetListHooks();

}  // namespace AM_PresetViews
