#include "gui/AM_Gui.h"

#include <cstdio>

#include "gui/AM_Layout.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Pane.h"
#include "gui/AM_View_StaticText.h"

AM_ViewHooks& AM_ViewHooks::get() {
    static AM_ViewHooks hooks;
    return hooks;
}

void AM_ViewHooks::resetForTesting() { get() = AM_ViewHooks{}; }

namespace AM_Gui {

namespace {

AM_ControlTypeRecord record(const char* name, float width, float height, uint32_t flags, AM_ControlFactory factory) {
    AM_ControlTypeRecord r;
    std::snprintf(r.typeName, sizeof(r.typeName), "%s", name);
    r.defaultWidth = width;
    r.defaultHeight = height;
    r.flags = flags;
    r.factory = factory;
    return r;
}

}  // namespace

void registerControlTypes(AM_View_ControlsRegistrar& registrar) {
    registrar.registerType(record("Pane", 200, 200, 0x1100, AM_makeControl<AM_View_Pane>));
    registrar.registerType(record("CollPane", 200, 200, 0x1100, AM_makeControl<AM_View_Pane>));
    registrar.registerType(record("Layout-LineFlow", 200, 16, 0x1100, AM_makeControl<AM_Layout::LineFlow>));
    registrar.registerType(record("Layout-Stack", 200, 200, 0x1100, AM_makeControl<AM_Layout::Stack>));
    registrar.registerType(record("Layout-Spacer", 200, 8, 0x1100, AM_makeControl<AM_Layout::Spacer>));
    registrar.registerType(record("StaticText", 200, 20, 0x1100, AM_makeControl<AM_View_StaticText>));
}

}  // namespace AM_Gui
