#pragma once
// What the browser's panes share: the instrument's "Presets" list (registered by the first pane
// that asks for it), the library states in which the panes read and change the library, and the
// short module names the lists are registered under. GUI thread only.
#include <cstdint>
#include <string>

class AM_View_ControlsRegistrar;
class AM_ViewControl;
class ModulePresetList;
struct ParamInfo;

namespace AM_BrowserPanes {

inline constexpr const char* kMainList = "Presets";
// Name length of the instrument's presets when the engine has no "PFile" text.
inline constexpr uint32_t kMainNameLimit = 64;
// Popup-menu commands of the panes carry their tag in the upper 16 bits and this in the lower.
inline constexpr int32_t kPaneCommand = 5;

// The list registered under the name; for "Presets" one is registered (instrument presets, the
// engine's "PFile" capacity as the name limit) when the editor has none yet.
ModulePresetList* findList(AM_ViewControl& control, const std::string& moduleName);
// The library may be read (states 2, 3, 6) or the list has no library.
bool isUsable(const ModulePresetList* list);
// The library may be changed (state 6) or the list has no library.
bool isReady(const ModulePresetList* list);
// The list exists and has a library in state 6.
bool hasReadyLibrary(const ModulePresetList* list);
// A short name without its trailing digits and blanks ("OSC1" gives "OSC").
std::string trimModuleNumber(const std::string& shortName);
// The module preset list of the parameter's module: registered unless one is registered under
// its long name; answers the long name, or empty without a module.
std::string connectModuleList(AM_ViewControl& control, const ParamInfo* param);

// Registers "PresetManager", "PresetSelector" and "PresetSaver" (part of the browser's registration).
void registerPaneTypes(AM_View_ControlsRegistrar& registrar);

}  // namespace AM_BrowserPanes
