/*
 * Turns drags and typed text into clamped values, and draws table cells from the values that the
 * interactions supply. A drag reads the current value of the interaction's row, works out a new
 * one and calls setValue only when it differs, so the answer true means a value was set. The
 * trigger and slider columns ask for graphics and colours by name in their constructors and keep
 * slot numbers, which drawing checks against the table's counts before use.
 */
#include "views/GenericTableColumns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/AM_Log.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

// ---- interactions

bool DragIntValueInteraction::onMouseDrag(vec2, vec2 movement) {
    // Downward movement is positive and lowers the value. The cast below drops the fraction:
    // movement -3 at sensitivity 0.5 gives -1.5, so 10 becomes 11.
    const float s = movement.y * sensitivity_;
    if (std::fabs(s) < 1.0f)
        return false;
    const int32_t current = getValue(getRow());
    const int32_t n = std::clamp(current - int32_t(s), minimum_, maximum_);
    if (n == current)
        return false;
    setValue(getRow(), n);
    return true;
}

bool DragIntValueInteraction::openEditor(int32_t row) {
    AM_View_AbstractTableControl* table = getTable();
    if (table == nullptr)
        return false;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(getValue(row)));
    return table->beginCellTextInput(this, row, text);
}

void DragIntValueInteraction::textEntered(int32_t row, const char* text) {
    char* end = nullptr;
    const long v = text != nullptr ? std::strtol(text, &end, 10) : 0;
    if (text == nullptr || end == text) {
        AM_STD::log("DragIntValueInteraction: '%s' is no number", text != nullptr ? text : "");
        return;
    }
    // Clamping happens in long, before the narrowing cast, so a huge number ends at the limit
    // instead of wrapping. Trailing text is ignored: with limits 0 and 127, "12abc" sets 12 and
    // "300" sets 127.
    const int32_t n = int32_t(std::clamp<long>(v, minimum_, maximum_));
    if (n != getValue(row))
        setValue(row, n);
}

bool DragFloatValueInteraction::onMouseDrag(vec2, vec2 movement) {
    float component = 0.0f;
    // The step is subtracted further down, so the horizontal component is negated to make a move
    // to the right raise the value.
    if (axis_ == 0)
        component = movement.y;
    else if (axis_ == 1)
        component = -movement.x;
    else
        AM_STD::logString("DragFloatValueInteraction::onMouseDrag: you forgot something here");
    // The threshold applies to the raw movement, before sensitivity and fine mode. An axis other
    // than 0 or 1 leaves the component at 0 and ends here.
    if (std::fabs(component) < 0.2f)
        return false;
    // A movement of 100 at sensitivity 1 spans the whole range. With range 1, moving up by 10
    // gives -0.1 and takes 0.5 to 0.6, or to 0.501 in fine mode.
    float d = range_ / 100.0f * sensitivity_ * component;
    if (fine_)
        d *= 0.01f;
    const float current = getValue(getRow());
    // std::clamp needs its lower bound first; sorting the limits keeps that true for a range whose
    // minimum is the larger number.
    const float n = std::clamp(current - d, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
    if (n == current)
        return false;
    setValue(getRow(), n);
    return true;
}

// ---- columns

GenericTableColumn_Enum::GenericTableColumn_Enum(int32_t columnId, const iView_PropertyInterface::ValueName* names, int32_t nameCount,
                                                 IntValueInteraction* interaction, const char* name)
    : AbstractTableColumn(1, columnId, interaction, name), names_(names), nameCount_(nameCount) {}

const char* GenericTableColumn_Enum::nameAt(int32_t index) const {
    return names_ != nullptr && index >= 0 && index < nameCount_ ? names_[index] : "-";
}

void GenericTableColumn_Enum::drawCell(AM_Context& context, int32_t row, float rowY, float, const AM_Colour* outline, const AM_Colour* text,
                                       const AM_Colour* fill) {
    auto* interaction = static_cast<IntValueInteraction*>(getInteraction());
    // The empty test comes first, so getMenuIndex is not asked about an empty row.
    const char* value = interaction != nullptr && !interaction->isEmptyCell(row) ? nameAt(interaction->getMenuIndex(row)) : "-";
    getTable()->drawTextCell(getX(), context, value, rowY, getWidth(), outline, text, fill, getAlignment());
}

GenericTableColumn_Trigger::GenericTableColumn_Trigger(int32_t columnId, AbstractTableColumnInteraction* interaction, const char* name,
                                                       const char* imageName)
    : AbstractTableColumn(1, columnId, interaction, name), imageName_(imageName != nullptr ? imageName : "") {
    wantGraphic(imageName_.c_str(), &imageIndex_);
}

void GenericTableColumn_Trigger::drawCell(AM_Context& context, int32_t, float rowY, float, const AM_Colour* outline, const AM_Colour*,
                                          const AM_Colour*) {
    AM_View_AbstractTableControl* table = getTable();
    const AM_Rect& b = table->getBounds();
    // Both sides come from the column width; the row height plays no part. The half-pixel inset
    // puts a one-pixel stroke on whole pixels when the bounds are whole numbers.
    const AM_Rect square{b.x + getX() + 0.5f, b.y + rowY + 0.5f, getWidth() - 1.0f, getWidth() - 1.0f};
    context.setPaintColour(outline);
    context.strokeRect(square, 1.0f);
    if (const AM_Graphic* g = imageIndex_ < table->getNumGraphics() ? table->getGraphic(imageIndex_) : nullptr)
        g->drawFrameValue(context, square, 1.0f, 1.0f);
}

GenericTableColumn_FloatValueSlider::GenericTableColumn_FloatValueSlider(DragFloatValueInteraction* interaction, const char* name)
    : AbstractTableColumn(1, 1, interaction, name) {
    wantGraphic("backGroundImageUni", &imageUni_);
    wantGraphic("backGroundImageBi", &imageBi_);
    wantColour("SliderHandleNeutral", &colourHandleNeutral_);
    wantColour("SliderHandle", &colourHandle_);
    wantColour("ValueMeter", &colourMeter_);
}

int32_t GenericTableColumn_FloatValueSlider::getPropertyTable(std::vector<Descriptor>& table) {
    const int32_t n = AbstractTableColumn::getPropertyTable(table);
    table.push_back(describe(kFloat, "valueBarHeightShrink", &valueBarHeightShrink_, 0, 20, 5, 0.1f));
    table.push_back(describe(kFloat, "valueBarHeightYOffset", &valueBarHeightYOffset_, -10, 10, 0, 0.1f));
    // The base count plus the entries pushed here; another property must raise the 2 as well.
    return n + 2;
}

// A negative minimum selects the centred form, where only the maximum scales the value and 0 sits
// in the middle. With innerX 10, innerWidth 100 and range -12 to 12, the value 6 gives p 0.75: the
// bar starts at 60, is 25 wide and the handle is at 85. The value -6 gives p 0.25: the bar starts
// at 35, again 25 wide, with the handle on its left edge. Otherwise the bar grows from the left: 1
// in 0 to 4 is 25 wide.
GenericTableColumn_FloatValueSlider::Bar GenericTableColumn_FloatValueSlider::barFor(float v, float lo, float hi, float innerX,
                                                                                    float innerWidth) {
    float p = 0.0f;
    if (lo < 0.0f)
        p = hi != 0.0f ? v / hi * 0.5f + 0.5f : 0.5f;
    else
        p = hi != lo ? (v - lo) / (hi - lo) : 0.0f;
    // Clamping would let NaN through into the coordinates, so a result that is not finite becomes
    // 0 first.
    p = std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
    if (lo < 0.0f)
        return Bar{innerX + innerWidth * std::min(p, 0.5f), std::fabs(p - 0.5f) * innerWidth, innerX + innerWidth * p};
    return Bar{innerX, innerWidth * p, innerX + innerWidth * p};
}

void GenericTableColumn_FloatValueSlider::drawCell(AM_Context& context, int32_t row, float rowY, float rowHeight, const AM_Colour* outline,
                                                   const AM_Colour* text, const AM_Colour* fill) {
    AM_View_AbstractTableControl* table = getTable();
    auto* interaction = static_cast<DragFloatValueInteraction*>(getInteraction());
    // Value, default and limits are read before the empty test below, so the accessors must cope
    // with empty rows too.
    const float v = interaction->getValue(row);
    const bool neutral = v == interaction->getDefault(row);
    const float lo = interaction->getMinimum(row), hi = interaction->getMaximum(row);
    const AM_Rect& b = table->getBounds();
    const AM_Rect R{b.x + getX() + 0.5f, b.y + rowY + 0.5f, getWidth() - 1.0f, rowHeight - 1.0f};
    if (fill != nullptr) {
        context.setPaintColour(fill);
        context.fillRect(AM_Rect{R.x + 0.5f, R.y + 0.5f, R.width - 1.0f, R.height - 1.0f});
    }
    context.setPaintColour(outline);
    context.strokeRect(R, 1.2f);
    const auto colourAt = [&](int32_t slot) -> const AM_Colour* { return slot < table->getNumColours() ? table->getColour(slot) : nullptr; };
    const AM_Colour* handle = colourAt(colourHandle_);
    // Half the handle's width is kept free on both sides, so the triangle stays inside the cell at
    // either end of the range.
    const float h = handle != nullptr ? 3.5f : 0.0f;
    const AM_Rect inner{R.x + h, R.y, R.width - 2.0f * h, R.height};
    const int32_t image = lo < 0.0f ? imageBi_ : imageUni_;
    if (const AM_Graphic* g = image < table->getNumGraphics() ? table->getGraphic(image) : nullptr)
        g->drawFrameValue(context, inner, 1.0f, 1.0f);
    if (interaction->isEmptyCell(row)) {
        table->drawTextCell(getX(), context, "-", rowY, getWidth(), outline, text, fill, getAlignment());
        return;
    }
    const Bar bar = barFor(v, lo, hi, inner.x, inner.width);
    if (const AM_Colour* meter = colourAt(colourMeter_))
        context.setPaintColour(meter);
    // Taken off at top and bottom: a row height of 24 makes R 23 high, and a shrink of 5 leaves a
    // bar of 12. The offset moves the bar without resizing it.
    const float inset = valueBarHeightShrink_ + 0.5f;
    context.fillRect(AM_Rect{bar.x, R.y + inset + valueBarHeightYOffset_, bar.width, R.height - 2.0f * inset});
    if (handle != nullptr) {
        const AM_Colour* neutralColour = colourAt(colourHandleNeutral_);
        context.setPaintColour(neutral && neutralColour != nullptr ? neutralColour : handle);
        const vec2 triangle[3] = {{bar.handleX - 3.5f, R.y}, {bar.handleX, R.y + R.height / 2.0f}, {bar.handleX + 3.5f, R.y}};
        context.fillPolygon(triangle, 3, nullptr);
    }
}

// snprintf cuts the text to 31 characters, which very large floats exceed in this format.
void DragFloatValueInteraction::formatValue(int32_t row, char (&text)[32]) {
    std::snprintf(text, sizeof(text), "%f", double(getValue(row)));
}

void GenericTableColumn_FloatValueDisplay::drawCell(AM_Context& context, int32_t row, float rowY, float, const AM_Colour* outline,
                                                    const AM_Colour* text, const AM_Colour* fill) {
    // The inherited constructors accept any interaction, but this unchecked cast requires a
    // DragFloatValueInteraction or null.
    auto* interaction = static_cast<DragFloatValueInteraction*>(getInteraction());
    if (interaction == nullptr || interaction->isEmptyCell(row))
        std::snprintf(text_, sizeof(text_), "-");
    else
        interaction->formatValue(row, text_);
    getTable()->drawTextCell(getX(), context, text_, rowY, getWidth(), outline, text, fill, getAlignment());
}
