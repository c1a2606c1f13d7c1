#pragma once
// A fixed text in the control's font and alignment over an optional background (type
// "StaticText").
#include "gui/AM_FontControl.h"

class AM_View_StaticText : public AM_FontControl {
public:
    AM_View_StaticText(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void setText(const char* text);
    const char* getText() const { return text_; }
    void draw(AM_Context& context) override;
    // "text" (at most 255 bytes) before the font control's properties.
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeProperties(AM_LayoutWriter& writer) override;

private:
    char text_[256] = {};
};
