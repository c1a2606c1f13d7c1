/*
 * Stores one text, paints it over an optional background, and carries it to and from the layout as
 * the property "text".
 */
#include "gui/AM_View_StaticText.h"

#include <cstdio>
#include <cstring>

#include "gui/AM_LayoutScript.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace {
const char* const kColours[] = {"Background", "Text"};
}

AM_View_StaticText::AM_View_StaticText(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(0, 0, nullptr, 0, nullptr, 2, kColours, 0, nullptr, false);
}

// Longer text is cut to 255 bytes and null becomes an empty text.
void AM_View_StaticText::setText(const char* text) {
    std::snprintf(text_, sizeof(text_), "%s", text != nullptr ? text : "");
    invalidate();
}

bool AM_View_StaticText::readProperty(const char* name, int32_t id, const char* value) {
    // Only id 0 is the text; the same name with another id goes to the base class.
    if (name != nullptr && value != nullptr && std::strcmp(name, "text") == 0 && id == 0) {
        setText(value);
        return true;
    }
    return AM_FontControl::readProperty(name, id, value);
}

void AM_View_StaticText::draw(AM_Context& context) {
    // Without a background colour nothing is filled and what lies behind stays visible.
    if (AM_Colour* background = getColour(0)) {
        context.setPaintColour(background);
        context.fillRect(bounds_);
    }
    context.setPaintColour(getColour(1));
    applyFont(context);
    // The font's vertical offset moves the whole rectangle, so alignment works inside the shifted
    // area.
    const AM_Rect textRect{bounds_.x, bounds_.y + getFontVOffset(), bounds_.width, bounds_.height};
    context.drawText(text_, textRect, getFontAlignment(), getFontVAlignment());
}

void AM_View_StaticText::writeProperties(AM_LayoutWriter& w) {
    AM_FontControl::writeProperties(w);
    w.add("\nPROPERTY control='%s' name='text' id='0' value='%s'", w.clean(getName(), this).c_str(), w.clean(text_, this).c_str());
}
