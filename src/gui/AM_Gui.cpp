#include "gui/AM_Gui.h"

#include "gui/AM_Layout.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Pane.h"
#include "gui/AM_View_EditMenus.h"
#include "gui/AM_View_StaticText.h"

AM_ViewHooks& AM_ViewHooks::get() {
    static AM_ViewHooks hooks;
    return hooks;
}

void AM_ViewHooks::resetForTesting() { get() = AM_ViewHooks{}; }

namespace AM_Gui {

void registerControlTypes(AM_View_ControlsRegistrar& registrar) {
    registrar.registerType(AM_ControlTypeRecord::make("Pane", 200, 200, 0x1100, AM_makeControl<AM_View_Pane>));
    registrar.registerType(AM_ControlTypeRecord::make("CollPane", 200, 200, 0x1100, AM_makeControl<AM_View_Pane>));
    registrar.registerType(AM_ControlTypeRecord::make("Layout-LineFlow", 200, 16, 0x1100, AM_makeControl<AM_Layout::LineFlow>));
    registrar.registerType(AM_ControlTypeRecord::make("Layout-Stack", 200, 200, 0x1100, AM_makeControl<AM_Layout::Stack>));
    registrar.registerType(AM_ControlTypeRecord::make("Layout-Spacer", 200, 8, 0x1100, AM_makeControl<AM_Layout::Spacer>));
    registrar.registerType(AM_ControlTypeRecord::make("StaticText", 200, 20, 0x1100, AM_makeControl<AM_View_StaticText>));
    registrar.registerType(AM_ControlTypeRecord::make("EditMenus", 120, 16, 0x1100, AM_makeControl<AM_View_EditMenus>));
    registerGraphicTypes(registrar);
}

}  // namespace AM_Gui
