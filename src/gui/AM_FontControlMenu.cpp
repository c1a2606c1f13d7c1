// The font menu of the text controls: a "Font" sub-menu of the registered fonts and a "Font
// Size" sub-menu of fifteen sizes.
#include <cstdio>
#include <string>

#include "gui/AM_FontControl.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Font.h"

namespace {

constexpr int32_t kFontCommand = 19;
constexpr float kFontSizes[15] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 32, 36};

}  // namespace

bool AM_FontControl::buildContextMenu(vec2 point, bool standAlone) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    if (standAlone)
        beginContextMenu(point);
    AM_ViewControl::buildContextMenu(point, false);
    const int32_t fonts = viewMan->addSubMenu(0, "Font", nullptr);
    AM_FontRegistry& registry = viewMan->getFontRegistry();
    const AM_Font* current = font_ != nullptr ? font_ : registry.getDefaultFont();
    registry.forEachFont([&](const AM_Font& font) {
        const int32_t flags = AM_MenuFlags::kCheckable | (&font == current ? AM_MenuFlags::kChecked : 0);
        viewMan->addMenuItem(fonts, AM_MenuCommand::make(kFontCommand, 0), font.getName().c_str(),
                             const_cast<AM_Font*>(&font), flags | AM_MenuFlags::kCopyText, nullptr);
    });
    const int32_t sizes = viewMan->addSubMenu(0, "Font Size", nullptr);
    for (float size : kFontSizes) {
        char text[8];
        std::snprintf(text, sizeof(text), "%d", int(size));
        const int32_t flags = AM_MenuFlags::kCheckable | (size == fontSize_ ? AM_MenuFlags::kChecked : 0) | AM_MenuFlags::kCopyText;
        viewMan->addMenuItem(sizes, AM_MenuCommand::make(kFontCommand, 1), text, nullptr, flags, nullptr);
    }
    if (standAlone)
        viewMan->runMenu();
    return standAlone;
}

bool AM_FontControl::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen)
        return true;
    if (tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == kFontCommand) {
        if (AM_MenuCommand::argument(item.command) == 1) {
            const float size = std::strtof(item.text.c_str(), nullptr);
            if (size > 0.0f)
                setFontSize(size);
        } else if (item.data != nullptr) {
            setFont(static_cast<const AM_Font*>(item.data));
        }
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}
