#pragma once
// Registration of the framework's own control types: "Pane", "CollPane", "Layout-LineFlow",
// "Layout-Stack", "Layout-Spacer", "StaticText" and "EditMenus", and the graphic types of layered graphics
// ("stack", "blur", "hsv"). Called once before the first editor opens.
class AM_View_ControlsRegistrar;

namespace AM_Gui {
void registerControlTypes(AM_View_ControlsRegistrar& registrar);
// The graphic types alone (registerControlTypes calls it).
void registerGraphicTypes(AM_View_ControlsRegistrar& registrar);
}
