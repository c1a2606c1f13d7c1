#pragma once
// Base of the controls that draw text: a font (null: the default), size, alignments and a
// vertical text offset, published as properties.
#include <cstdint>

#include "gui/AM_ViewControl.h"

class AM_Font;

class AM_FontControl : public AM_ViewControl {
public:
    AM_FontControl(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {}

    // "FontSize", "FontVOffset", "FontAlignment", "FontVAlignment" after the base's entries.
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    // "font" selects the font of that name ("%s - Font unavailable: %s" when there is none).
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    void copyAppearanceTo(AM_FontControl& other) const;
    // Sets font and size on a context.
    void applyFont(AM_Context& context) const;
    // The base's entries, a "Font" sub-menu of the registered fonts (command 19, the current one
    // checked) and a "Font Size" sub-menu of fifteen sizes (command (1 << 16) | 19); stand-alone
    // the control begins the menu (tag 0x7FFFFFFF, titled with its name) and shows it.
    bool buildContextMenu(vec2 point, bool standAlone) override;
    // Command 19 of the context menu sets the size (argument 1) or the item's font.
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;

    const AM_Font* getFont() const { return font_; }
    void setFont(const AM_Font* font) { font_ = font; invalidate(); }
    float getFontSize() const { return fontSize_; }
    void setFontSize(float size) { fontSize_ = size; invalidate(); }
    int32_t getFontAlignment() const { return alignment_; }
    void setFontAlignment(int32_t alignment) { alignment_ = alignment; invalidate(); }
    int32_t getFontVAlignment() const { return vAlignment_; }
    void setFontVAlignment(int32_t alignment) { vAlignment_ = alignment; invalidate(); }
    float getFontVOffset() const { return vOffset_; }
    void setFontVOffset(float offset) { vOffset_ = offset; invalidate(); }

private:
    const AM_Font* font_ = nullptr;
    float fontSize_ = 9.0f;
    int32_t alignment_ = 1, vAlignment_ = 1;
    float vOffset_ = -2.0f;
};
