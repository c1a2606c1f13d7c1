#include "gui/AM_FontControl.h"

#include <cstring>

#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"

int32_t AM_FontControl::getPropertyTable(std::vector<Descriptor>& table) {
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "FontSize", &fontSize_, 7, 100, 9, 1));
    table.push_back(describe(kFloat, "FontVOffset", &vOffset_, -20, 20, -2, 1));
    table.push_back(describe(kInteger, "FontAlignment", &alignment_, 0, 2, 1, 1));
    table.push_back(describe(kInteger, "FontVAlignment", &vAlignment_, 0, 2, 1, 1));
    return 4;
}

bool AM_FontControl::readProperty(const char* name, int32_t id, const char* value) {
    if (name != nullptr && value != nullptr && std::strcmp(name, "font") == 0) {
        const AM_Font* font = getViewMan() != nullptr ? getViewMan()->getFontRegistry().findFont(value) : nullptr;
        if (font == nullptr) {
            AM_STD::log("%s - Font unavailable: %s", getName(), value);
            return true;
        }
        setFont(font);
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

void AM_FontControl::copyAppearanceTo(AM_FontControl& other) const {
    other.alignment_ = alignment_;
    other.vAlignment_ = vAlignment_;
    other.fontSize_ = fontSize_;
    other.vOffset_ = vOffset_;
    other.font_ = font_;
    other.invalidate();
}

void AM_FontControl::applyFont(AM_Context& context) const {
    context.setFont(font_);
    context.setFontSize(fontSize_);
}

void AM_FontControl::writeProperties(AM_LayoutWriter& w) {
    AM_ViewControl::writeProperties(w);
    if (font_ != nullptr)
        w.add("\nPROPERTY control='%s' name='font' id='0' value='%s'", w.clean(getName(), this).c_str(), w.clean(font_->getName().c_str(), this).c_str());
}
