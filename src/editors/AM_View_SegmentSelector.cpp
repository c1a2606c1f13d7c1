/*
 * Turns four mask parameters into a clickable grid of cells and writes the user's changes back as
 * whole masks. Values arrive through setPortValue and are unpacked into on_, which mouse, timer
 * and drawing code all share; a mouse edit changes on_ first and then sends the row's mask,
 * rebuilt by rowMask. timerTick polls the meters and moves brightness_ towards its targets, and
 * draw only reads the result. Painting and hit testing both take their rectangles from cellRect,
 * so a layout change affects them together.
 */
#include "editors/AM_View_SegmentSelector.h"

#include <algorithm>
#include <cmath>

#include "controls/AM_ControlSupport.h"
#include "editors/AM_EditorSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

// The index is the meaning: ports 0 to 3 are the masks of rows 0 to 3, and kFirstMeter + row is
// that row's meter, so row 2 uses ports 2 and 6.
const AM_PortDescriptor kPorts[] = {
    {0, "Select A", 1, {AM_ParamType::kStepped}}, {1, "Select B", 1, {AM_ParamType::kStepped}},
    {2, "Select C", 1, {AM_ParamType::kStepped}}, {3, "Select D", 1, {AM_ParamType::kStepped}},
    {4, "Meter A", 1, {AM_ParamType::kMeter}},    {5, "Meter B", 1, {AM_ParamType::kMeter}},
    {6, "Meter C", 1, {AM_ParamType::kMeter}},    {7, "Meter D", 1, {AM_ParamType::kMeter}},
};
const char* const kListeners[] = {"Row 1", "Row 2", "Row 3", "Row 4"};
// The order must match ColourSlot, because draw picks a row's colour as kRow1 + row; the graphics
// below follow GraphicSlot in the same way.
const char* const kColours[] = {"Background", "Border", "SelectFrame", "Row1", "Row2", "Row3", "Row4"};
const char* const kGraphics[] = {"Background", "Row1", "Row2", "Row3", "Row4"};
// Positions are the stored values: index 0 is kLayoutRows and 1 is kLayout2x2. For the shapes,
// draw tests for 1, the circle.
const iView_PropertyInterface::ValueName kLayouts[] = {"rows", "2x2"};
const iView_PropertyInterface::ValueName kShapes[] = {"square", "circle"};

bool holds(const AM_Rect& r, vec2 p) { return p.x >= r.x && p.x <= r.right() && p.y >= r.y && p.y <= r.bottom(); }

}  // namespace

AM_View_SegmentSelector::AM_View_SegmentSelector(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts must agree with the tables above: 8 ports, 4 listeners, 7 colours and 5 graphics.
    initPorts(0, 8, kPorts, 4, kListeners, 7, kColours, 5, kGraphics, true);
    setTypeName("SegmentSelector");
}

AM_View_SegmentSelector::~AM_View_SegmentSelector() = default;

// Inverse of the unpacking in setPortValue: cells 0 and 2 on give 1 + 4 = 5.
int32_t AM_View_SegmentSelector::rowMask(int32_t row) const {
    int32_t mask = 0;
    for (int32_t k = 0; k < kCells; ++k)
        if (on_[size_t(row)][size_t(k)])
            mask |= 1 << k;
    return mask;
}

void AM_View_SegmentSelector::setPortValue(int32_t port, const float* value) {
    // A null or non-finite value leaves the cells as they are, but the base class still receives
    // the call.
    if (port >= 0 && port < kRows && value != nullptr && std::isfinite(*value)) {
        // Only the low eight bits count: 256 turns the row off.
        const auto whole = int64_t(std::floor(std::clamp(double(*value), -1e9, 1e9) + 0.5));
        // Clamping before the cast keeps a huge float inside the integer's range. 4.6 rounds to 5
        // and lights cells 0 and 2; -1 masks to 255 and lights the whole row.
        const int32_t bits = int32_t(whole & 0xFF);
        bool changed = false;
        for (int32_t k = 0; k < kCells; ++k) {
            const bool on = (bits >> k & 1) != 0;
            changed = changed || on != on_[size_t(port)][size_t(k)];
            on_[size_t(port)][size_t(k)] = on;
        }
        if (changed)
            invalidate();
    }
    AM_ViewControl::setPortValue(port, value);
}

// The all-rows state shows every connected button on, so switching one off there with no row
// selected picks that row. Switching off the selected row's button returns to all rows.
void AM_View_SegmentSelector::listenerValueChanged(int32_t listener, const float* value) {
    if (updating_ || listener < 0 || listener >= kRows || value == nullptr)
        return;
    if (*value != 0.0f && listener == selectedRow_) {
        AM_STD::log("switching on the row that's switched on...");
    } else if (*value == 0.0f && listener == selectedRow_) {
        allRows_ = true;
        selectedRow_ = -1;
    } else {
        allRows_ = false;
        selectedRow_ = listener;
    }
    validateRowSelect();
    invalidate();
}

void AM_View_SegmentSelector::validateRowSelect() {
    AM_STD::log("validateRowSelect()");
    // Values that come back through listenerValueChanged while the flag is set are ignored;
    // otherwise showing the state on the buttons could change the state again.
    updating_ = true;
    for (int32_t k = 0; k < kRows; ++k) {
        const AM_ListenerPort* port = getListenerPort(k);
        if (port == nullptr || port->listened == nullptr)
            continue;
        const float v = allRows_ || k == selectedRow_ ? 1.0f : 0.0f;
        setListenerValue(k, &v);
    }
    updating_ = false;
}

// ---- geometry

AM_Rect AM_View_SegmentSelector::cellRect(int32_t cell, int32_t row, bool handle) const {
    const float x = bounds_.x, w = bounds_.width;
    float y = bounds_.y, h = bounds_.height;
    // Pinch Y squeezes the whole grid of handles about its vertical centre: 20 on a height of 100
    // moves the top down by 10 and leaves a height of 80.
    if (handle) {
        y += pinchY_ * 0.005f * h;
        h -= pinchY_ * 0.01f * h;
    }
    AM_Rect r;
    int32_t sign = 1;
    if (layout_ == kLayoutRows) {
        r.width = w / 8.0f;
        r.height = h / 4.0f;
        r.x = x + float(cell) * r.width;
        r.y = y + float(row) * r.height;
    } else {
        // Two rows share each half of the height and alternate in 16 columns. Cell 3 of row 1 sits
        // in column 2 * 3 + 1 = 7 of the upper half, right beside cell 3 of row 0 in column 6.
        r.width = w / 16.0f;
        r.height = h / 2.0f;
        r.x = x + float(2 * cell + row % 2) * r.width;
        r.y = y + float(row / 2) * r.height;
        // The sign makes pinch X draw the two handles of a pair together. With handle width 80 and
        // pinch 20, the even row's handle covers 20 to 80 percent of its column and the odd row's
        // 0 to 60 percent of the next one.
        sign = row % 2 == 0 ? 1 : -1;
    }
    if (!handle)
        return r;
    const float cw = r.width, ch = r.height;
    return AM_Rect{r.x + ((100.0f - handleWidth_ + float(sign) * pinchX_) * 0.5f + handleX_) * 0.01f * cw,
                   r.y + ((100.0f - handleHeight_) * 0.5f + handleY_) * 0.01f * ch, (handleWidth_ - pinchX_) * 0.01f * cw,
                   handleHeight_ * 0.01f * ch};
}

// Hit testing uses the full cell, not the smaller handle, so the gaps between handles respond too.
// Both edges of a rectangle count as inside; on a shared edge the lower row number wins, then the
// lower cell.
AM_View_SegmentSelector::Cell AM_View_SegmentSelector::cellAt(vec2 point) const {
    for (int32_t i = 0; i < kRows; ++i)
        for (int32_t j = 0; j < kCells; ++j)
            if (holds(cellRect(j, i, false), point)) {
                if (allRows_ || selectedRow_ < 0)
                    return Cell{j, i};
                // With a row selected, the point supplies only the cell index: pointing at cell 5
                // of row 0 while row 2 is selected yields cell 5 of row 2.
                return Cell{j, selectedRow_};
            }
    return {};
}

// ---- mouse

void AM_View_SegmentSelector::mouseHover(vec2, vec2 point) {
    const Cell cell = cellAt(point);
    lastMouse_ = point;
    if (cell.cell != hoverCell_ || cell.row != hoverRow_) {
        hoverCell_ = cell.cell;
        hoverRow_ = cell.row;
        invalidate();
    }
}

bool AM_View_SegmentSelector::mouseEnter(vec2 point) {
    mouseHover(point, point);
    return true;
}

void AM_View_SegmentSelector::mouseLeave() {
    if (hoverCell_ >= 0 || hoverRow_ >= 0) {
        hoverCell_ = hoverRow_ = -1;
        invalidate();
    }
}

bool AM_View_SegmentSelector::mouseDown(vec2 point, uint32_t modifiers) {
    const Cell cell = cellAt(point);
    if (cell.valid()) {
        // The state to paint is fixed at the press as the opposite of the cell's own, so the drag
        // call below flips this cell at once.
        paint_ = !on_[size_t(cell.row)][size_t(cell.cell)];
        mouseDrag(point, modifiers);
    }
    return true;
}

void AM_View_SegmentSelector::mouseDrag(vec2 point, uint32_t) {
    mouseHover(lastMouse_, point);
    const Cell cell = cellAt(point);
    // Cells that already have the painted state send nothing, so resting on a cell or crossing it
    // again does not repeat the parameter change.
    if (!cell.valid() || on_[size_t(cell.row)][size_t(cell.cell)] == paint_)
        return;
    on_[size_t(cell.row)][size_t(cell.cell)] = paint_;
    const float mask = float(rowMask(cell.row));
    setNormalisedValue(cell.row, &mask);
    invalidate();
}

// The release runs one more drag step, so a cell first reached at the release point is painted as
// well.
void AM_View_SegmentSelector::mouseUp(vec2 point, uint32_t modifiers) { mouseDrag(point, modifiers); }

void AM_View_SegmentSelector::mouseWheel(int32_t, uint32_t) {}

// ---- timer and drawing

void AM_View_SegmentSelector::timerTick() {
    bool changed = false;
    for (int32_t i = 0; i < kRows; ++i) {
        if (getParamInfo(kFirstMeter + i) == nullptr)
            continue;
        const float m = AM_ControlSupport::currentValue(*this, kFirstMeter + i);
        // A meter reading is rounded to a cell index; readings that are not finite or round
        // outside 0 to 7 mean that no cell is playing.
        const float whole = std::isfinite(m) ? std::floor(m + 0.5f) : -1.0f;
        const int32_t playing = whole >= 0.0f && whole < float(kCells) ? int32_t(whole) : -1;
        changed = changed || playing != playing_[size_t(i)];
        playing_[size_t(i)] = playing;
    }
    if (softFade_ != 0.0f)
        for (int32_t i = 0; i < kRows; ++i)
            for (int32_t j = 0; j < kCells; ++j) {
                // The playing cell aims at full brightness, the others at the high or low value.
                // Rising is immediate and falling is stepped: from 1.0 towards 0.7 with a fade of
                // 0.1 takes about three ticks, and max stops it from dropping below the target.
                const float target = j == playing_[size_t(i)] ? 1.0f : on_[size_t(i)][size_t(j)] ? valueHigh_ : valueLow_;
                float& b = brightness_[size_t(i)][size_t(j)];
                const float old = b;
                if (b > target)
                    b = std::max(b - softFade_, target);
                else if (b < target)
                    b = target;
                changed = changed || b != old;
            }
    if (changed)
        invalidate();
}

// With the fade at 0 timerTick no longer updates brightness_, so the level is worked out directly
// from the playing cell and the on state.
float AM_View_SegmentSelector::cellBrightness(int32_t row, int32_t cell) const {
    if (softFade_ > 0.0f)
        return brightness_[size_t(row)][size_t(cell)];
    if (cell == playing_[size_t(row)])
        return 1.0f;
    return on_[size_t(row)][size_t(cell)] ? valueHigh_ : valueLow_;
}

void AM_View_SegmentSelector::draw(AM_Context& context) {
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 0.8f);
    }
    if (const AM_Graphic* graphic = getGraphic(kBackgroundGraphic))
        context.drawGraphic(graphic, bounds_, 1.0f);
    for (int32_t i = 0; i < kRows; ++i)
        for (int32_t j = 0; j < kCells; ++j) {
            const AM_Rect r = cellRect(j, i, true);
            const float b = cellBrightness(i, j);
            if (const AM_Graphic* graphic = getGraphic(kRow1Graphic + i)) {
                // A row graphic replaces colour, handle shape and hover frame for its cells; the
                // code below serves rows without one.
                context.drawGraphic(graphic, r, b);
                continue;
            }
            const AM_Colour* row = getColour(kRow1 + i);
            AM_Colour paint("SegmentCell", 0xFFFFFFFFu);
            if (row == nullptr)
                paint.alpha = b;
            else if (row->isGradient())
                paint.setFromColour(*row, 1.0f - b);
            else
                paint = row->withAlpha(row->alpha * b);
            // At zero brightness a plain colour would be fully transparent, so the cell is passed
            // over, hover frame included. Gradients go on because their brightness enters through
            // setFromColour instead of alpha.
            if (b == 0.0f && (row == nullptr || !row->isGradient()))
                continue;
            context.setPaintColour(&paint);
            const vec2 centre{r.x + r.width / 2.0f, r.y + r.height / 2.0f};
            if (handleShape_ == 1)
                context.fillCircle(centre, std::min(r.width, r.height) / 2.0f);
            else
                context.fillRect(r);
            if (i != hoverRow_ || j != hoverCell_)
                continue;
            // The hover frame falls back to the row's own colour; with neither colour set there is
            // no frame.
            const AM_Colour* frame = getColour(kSelectFrame) != nullptr ? getColour(kSelectFrame) : row;
            if (frame == nullptr)
                continue;
            context.setPaintColour(frame);
            const AM_Rect grown{r.x - 0.5f, r.y - 0.5f, r.width + 1.0f, r.height + 1.0f};
            if (handleShape_ == 1)
                context.strokeCircle(centre, std::min(grown.width, grown.height) / 2.0f, 1.0f);
            else
                context.strokeRect(grown, 1.0f);
        }
}

// ---- properties

int32_t AM_View_SegmentSelector::getPropertyTable(std::vector<Descriptor>& table) {
    // The result counts the entries added by this call, base class ones included, and not what the
    // table held before. Each descriptor points at the field it edits, so the table must not
    // outlive the control.
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kInteger, "layout", &layout_, 0, 1, 1, 1, kLayouts, 2));
    table.push_back(describe(kInteger, "handle shape", &handleShape_, 0, 1, 0, 1, kShapes, 2));
    table.push_back(describe(kFloat, "handle width", &handleWidth_, 10, 100, 80, 1));
    table.push_back(describe(kFloat, "handle height", &handleHeight_, 10, 100, 80, 1));
    table.push_back(describe(kFloat, "handle x off", &handleX_, -50, 50, 0, 1));
    table.push_back(describe(kFloat, "handle y off", &handleY_, -50, 50, 0, 1));
    table.push_back(describe(kFloat, "pinch X", &pinchX_, -50, 50, 0, 1));
    table.push_back(describe(kFloat, "pinch Y", &pinchY_, -50, 50, 0, 1));
    table.push_back(describe(kFloat, "mouse over inset", &mouseOverInset_, -2, 2, 0.5f, 0.1f));
    table.push_back(describe(kFloat, "value high", &valueHigh_, 0, 1, 0.7f, 0.01f));
    table.push_back(describe(kFloat, "value low", &valueLow_, 0, 1, 0.1f, 0.01f));
    table.push_back(describe(kFloat, "soft fade", &softFade_, 0, 0.3f, 0.1f, 0.01f));
    return int32_t(table.size() - first);
}

void AM_View_SegmentSelector::setUnknownProperty(const Descriptor& entry) {
    AM_EditorSupport::clampProperty(*this, entry);
    invalidate();
}
