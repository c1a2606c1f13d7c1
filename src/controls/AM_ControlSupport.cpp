#include "controls/AM_ControlSupport.h"

#include <cmath>
#include <cstring>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace AM_ControlSupport {

void joinTimerChain(AM_ViewControl& control) {
    control.addObjectFlags(AM_GuiObject::kFlagTimerChain);
    if (AM_ViewMan* viewMan = control.getViewMan())
        viewMan->addToTimerChain(&control);
}

void leaveTimerChain(AM_ViewControl& control) {
    control.setObjectFlags(control.getObjectFlags() & ~AM_GuiObject::kFlagTimerChain);
    if (AM_ViewMan* viewMan = control.getViewMan())
        viewMan->removeFromTimerChain(&control);
}

bool inTimerChain(const AM_ViewControl& control) { return (control.getObjectFlags() & AM_GuiObject::kFlagTimerChain) != 0; }

void fill(AM_Context& context, const AM_Colour* colour, const AM_Rect& rect) {
    if (colour == nullptr)
        return;
    context.setPaintColour(colour);
    context.fillRect(rect);
}

void outline(AM_Context& context, const AM_Colour* colour, const AM_Rect& rect, float inset) {
    if (colour == nullptr)
        return;
    context.setPaintColour(colour);
    context.strokeRect(AM_Rect{rect.x + inset, rect.y + inset, rect.width - 2.0f * inset, rect.height - 2.0f * inset}, 1.0f);
}

void drawGraphic(AM_Context& context, const AM_Graphic* graphic, const AM_Rect& rect, float frameValue) {
    if (graphic != nullptr)
        graphic->drawFrameValue(context, rect, frameValue, 1.0f);
}

float frameFraction(float value, float minimum, float maximum) {
    const float range = maximum - minimum;
    if (!(std::fabs(range) > 0.0f) || !std::isfinite(range) || !std::isfinite(value))
        return 0.0f;
    const float f = (value - minimum) / range;
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

AM_View_Interface* viewInterfaceOf(const AM_ViewControl& control) {
    AM_ViewMan* viewMan = control.getViewMan();
    return viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
}

float currentValue(AM_ViewControl& control, int32_t port) {
    const AM_PortRecord* record = control.getPort(port);
    if (record == nullptr)
        return 0.0f;
    AM_View_Interface* vi = viewInterfaceOf(control);
    if (record->param != nullptr && vi != nullptr)
        if (const float* value = vi->getValuePointer(record->param->ParamID))
            return *value;
    return record->value;
}

void sendValue(AM_ViewControl& control, int32_t port, float value) { control.setNormalisedValue(port, &value); }

bool buildOwnMenu(AM_ViewControl& control, vec2 point, bool topLevel, const std::function<void(AM_MenuBuilder&)>& fill) {
    AM_ViewMan* viewMan = control.getViewMan();
    if (viewMan == nullptr)
        return false;
    if (topLevel) {
        viewMan->beginMenu(&control, point, kContextMenuTag);
        viewMan->addMenuItem(0, 0, control.getName(), nullptr, AM_MenuFlags::kGreyed, nullptr);
    }
    fill(viewMan->getMenuBuilder());
    return topLevel ? viewMan->runMenu() : true;
}

std::string cutText(const char* text, size_t capacity) {
    if (text == nullptr || capacity == 0)
        return {};
    size_t n = strnlen(text, capacity - 1);
    if (n == capacity - 1 && text[n] != '\0')
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    return std::string(text, n);
}

}  // namespace AM_ControlSupport
