/*
 * Edits a four-point curve that maps input to output, one curve for keys and one for velocity,
 * with mode_ choosing which is shown and edited. Each curve takes two words of data_, inputs then
 * outputs, with one byte per point. Host values enter through setPortValue as a record; mouse
 * edits run from mouseDown through mouseDrag to sendScale, which passes the same words out. Hit
 * tests, drags and drawing share inner_, so updateInner has to run first whenever bounds_ may have
 * changed.
 */
#include "controls/AM_View_Scale4.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const AM_PortDescriptor kPorts[] = {
    {0, "Scale", 1, {AM_View_Scale4::kScaleType}},
    {1, "Meter", 1, {AM_ParamType::kMeter}},
};
const char* const kColours[] = {"Background", "Border", "Dot", "Line", "Text", "SelectDot", "Meter", "Fill"};
const char* const kGraphics[] = {"Background"};
// The position of a name is the stored number: draw tests dotShape_ against 1 for circles and
// draws squares otherwise.
const iView_PropertyInterface::ValueName kDotShapes[] = {"square", "circle"};
const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

// The literal counts 2, 8 and 1 are the lengths of kPorts, kColours and kGraphics, so they must
// change together with those tables.
AM_View_Scale4::AM_View_Scale4(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 2, kPorts, 0, nullptr, 8, kColours, 1, kGraphics, false);
    setTypeName("Scale4");
    setSendsEditGestures(true);
    updateInner();
}

// Point 0 lives in the top byte and point 3 in the lowest. For point 1 the shift is 16, so storing
// 64 in an empty word gives 0x00400000. The clamp to 127 keeps bit 7 of the byte clear.
uint32_t AM_View_Scale4::withPoint(uint32_t word, int32_t point, int32_t value) {
    const int32_t shift = 24 - 8 * point;
    return (word & ~(0xFFu << shift)) | (uint32_t(std::clamp(value, 0, 127)) << shift);
}

// The margin of 5 on each side leaves room for dots at the extremes. A control 10 or less wide or
// high gets an inner size of zero or below, which mouseDrag refuses before dividing by it.
void AM_View_Scale4::updateInner() { inner_ = AM_Rect{bounds_.x + 5.0f, bounds_.y + 5.0f, bounds_.width - 10.0f, bounds_.height - 10.0f}; }

void AM_View_Scale4::setPortValue(int32_t port, const float* value) {
    // A pointer to data_ itself means the words are already in place, so the record is not fetched
    // over them. For other pointers the value only signals a change: the content comes from the
    // record.
    if (port == kScale && value != reinterpret_cast<const float*>(data_.data())) {
        const ParamInfo* info = getParamInfo(kScale);
        AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
        size_t size = 0;
        const void* record = info != nullptr && vi != nullptr ? vi->getValueRecord(info->ParamID, size) : nullptr;
        if (record != nullptr) {
            // A short record changes only the words it holds.
            const size_t capacity = size_t(std::clamp(AM_ControlSupport::finiteOr(info->maxValue, 0.0f), 0.0f, 16.0f));
            // The parameter's maxValue serves as a size in bytes, limited to 16. Taking the
            // smallest of the three sizes keeps the copy inside both the record and data_, and
            // working on a copy leaves data_ untouched until the words are masked.
            Data next = data_;
            std::memcpy(next.data(), record, std::min({size, capacity, sizeof(next)}));
            for (uint32_t& word : next)
                word &= 0x7F7F7F7Fu;  // bit 7 of every byte is 0
            data_ = next;
        }
    }
    AM_ViewControl::setPortValue(port, value);
}

vec2 AM_View_Scale4::velocityPointPosition(uint32_t inputs, uint32_t outputs, int32_t point) const {
    return vec2{inner_.x + inner_.width * float(pointValue(inputs, point)) / 127.0f,
                inner_.y + inner_.height * (1.0f - float(pointValue(outputs, point)) / 127.0f)};
}

// The horizontal axis spans inputs 20 to 110, and values outside stick to the edges. Input 65
// gives 45 / 90, the middle. Output is inverted because y grows downwards.
vec2 AM_View_Scale4::keyPointPosition(uint32_t inputs, uint32_t outputs, int32_t point) const {
    const float in = float(std::clamp(pointValue(inputs, point) - 20, 0, 90));
    return vec2{inner_.x + inner_.width * in / 90.0f, inner_.y + inner_.height * (1.0f - float(pointValue(outputs, point)) / 127.0f)};
}

// Mode 0 reads words 0 and 1, mode 1 reads words 2 and 3.
vec2 AM_View_Scale4::pointPosition(int32_t point) const {
    const uint32_t inputs = data_[size_t(2 * mode_)], outputs = data_[size_t(2 * mode_ + 1)];
    return mode_ == 1 ? velocityPointPosition(inputs, outputs, point) : keyPointPosition(inputs, outputs, point);
}

int32_t AM_View_Scale4::pointAt(vec2 point) const {
    int32_t best = -1;
    float bestDistance = kHitDistance * kHitDistance;
    for (int32_t i = 0; i < 4; ++i) {
        const vec2 p = pointPosition(i);
        const float d = (p.x - point.x) * (p.x - point.x) + (p.y - point.y) * (p.y - point.y);
        // Comparing squared distances avoids a root. With "<=" the higher index wins a tie, which
        // is also the dot drawn on top when points coincide.
        if (d <= bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Key inputs are shown as note names, with the octave lowered by 3: input 60 has remainder 0 and
// quotient 5, so it reads "C2".
void AM_View_Scale4::showPoint(int32_t point) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || point < 0 || point > 3)
        return;
    AM_InfoLine& line = viewMan->getInfoLine(0);
    line.source = this;
    std::snprintf(line.name, sizeof(line.name), "%s", mode_ == 1 ? "Velocity Scale" : "Key Scale");
    const int32_t in = input(point), out = output(point);
    if (mode_ == 1)
        std::snprintf(line.value, sizeof(line.value), "Vel%d -> %d", in, out);
    else
        std::snprintf(line.value, sizeof(line.value), "%s%d -> %d", kNoteNames[in % 12], in / 12 - 3, out);
    viewMan->setInfoValue(0, line.flag);
}

// dragged_ must already name the edited point, since the info line shows that one.
void AM_View_Scale4::sendScale() {
    setNormalisedValue(kScale, reinterpret_cast<const float*>(data_.data()));
    showPoint(dragged_);
    invalidate();
}

bool AM_View_Scale4::mouseDown(vec2 point, uint32_t) {
    updateInner();
    lastPoint_ = point;
    dragged_ = pointAt(point);
    if (dragged_ < 0)
        return false;
    // Starting from the point's own position, not the pointer's, keeps the dot from jumping when
    // it is grabbed off centre.
    draggedPosition_ = pointPosition(dragged_);
    sendScale();
    return true;
}

void AM_View_Scale4::mouseDrag(vec2 point, uint32_t) {
    if (dragged_ < 0 || !std::isfinite(point.x) || !std::isfinite(point.y) || !(inner_.width > 0.0f) || !(inner_.height > 0.0f))
        return;
    // The unrounded position accumulates here, so movements too small to change a whole step still
    // add up. A non-finite pointer would spoil this sum for the rest of the drag, hence the check
    // above.
    draggedPosition_.x += point.x - lastPoint_.x;
    draggedPosition_.y += point.y - lastPoint_.y;
    lastPoint_ = point;
    // Limiting the fractions first keeps the integer conversions in range, while the slack beyond
    // 0 to 1 is cut by the clamps below. At fy = 0.25 the product 31.75 truncates to 31, giving
    // output 96.
    const float fx = std::clamp((draggedPosition_.x - inner_.x) / inner_.width, -2.0f, 3.0f);
    const float fy = std::clamp((draggedPosition_.y - inner_.y) / inner_.height, -2.0f, 3.0f);
    const int32_t in = mode_ == 1 ? std::clamp(int32_t(127.0f * fx), 0, 127) : std::clamp(kKeyLow + int32_t(88.0f * fx), kKeyLow, kKeyHigh);
    const int32_t out = std::clamp(127 - int32_t(127.0f * fy), 0, 127);
    uint32_t& inputs = data_[size_t(2 * mode_)];
    uint32_t& outputs = data_[size_t(2 * mode_ + 1)];
    inputs = withPoint(inputs, dragged_, in);
    outputs = withPoint(outputs, dragged_, out);
    // The points stay in input order: the dragged one trades places with those it passes.
    auto swap = [&](int32_t a, int32_t b) {
        const int32_t ia = pointValue(inputs, a), oa = pointValue(outputs, a);
        inputs = withPoint(withPoint(inputs, a, pointValue(inputs, b)), b, ia);
        outputs = withPoint(withPoint(outputs, a, pointValue(outputs, b)), b, oa);
    };
    // With inputs 10, 40, 50, 90, dragging point 1 to 60 swaps it with point 2, giving 10, 50, 60,
    // 90. Outputs travel with their inputs, and dragged_ follows to 2 so that the next move
    // continues with the same dot. Equal inputs do not swap.
    while (dragged_ < 3 && pointValue(inputs, dragged_ + 1) < pointValue(inputs, dragged_)) {
        swap(dragged_, dragged_ + 1);
        ++dragged_;
    }
    while (dragged_ > 0 && pointValue(inputs, dragged_ - 1) > pointValue(inputs, dragged_)) {
        swap(dragged_, dragged_ - 1);
        --dragged_;
    }
    sendScale();
}

bool AM_View_Scale4::mouseEnter(vec2 point) {
    mouseMove(point, point);
    return true;
}

void AM_View_Scale4::mouseMove(vec2, vec2 point) {
    updateInner();
    const int32_t hovered = pointAt(point);
    // Redraws and info updates happen only when the hovered point changes, not on every move.
    if (hovered != hovered_) {
        hovered_ = hovered;
        if (hovered_ >= 0)
            showPoint(hovered_);
        invalidate();
    }
}

void AM_View_Scale4::mouseLeave() {
    hovered_ = -1;
    invalidate();
}

bool AM_View_Scale4::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == kCommand && AM_MenuCommand::argument(item.command) == kSecondary) {
        // Switching changes which pair of words is edited; this handler sends nothing to the
        // parameter.
        setMode(mode_ == 1 ? 0 : 1);
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

bool AM_View_Scale4::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kCommand, kSecondary), "secondary",
                         AM_MenuFlags::kCheckable | (mode_ == 1 ? AM_MenuFlags::kChecked : 0), nullptr);
    });
}

void AM_View_Scale4::draw(AM_Context& context) {
    updateInner();
    const AM_Rect& b = bounds_;
    const AM_Rect& in = inner_;
    AM_ControlSupport::fill(context, getColour(kBackground), b);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f}, 0.8f);
    }
    AM_ControlSupport::drawGraphic(context, getGraphic(0), b, 1.0f);
    vec2 points[4];
    for (int32_t i = 0; i < 4; ++i)
        points[i] = pointPosition(i);
    if (const AM_Colour* fill = getColour(kFill)) {
        // The curve runs flat from the left edge to the first point and from the last point to the
        // right edge; the two bottom corners close the area.
        const vec2 polygon[] = {{in.x, points[0].y}, points[0], points[1], points[2], points[3], {in.x + in.width, points[3].y},
                                {in.x + in.width, in.y + in.height}, {in.x, in.y + in.height}};
        context.setPaintColour(fill);
        context.fillPolygon(polygon, 8);
    }
    if (const AM_Colour* line = getColour(kLine)) {
        const vec2 path[] = {{in.x, points[0].y}, points[0], points[1], points[2], points[3], {in.x + in.width, points[3].y}};
        context.setPaintColour(line);
        context.strokePolyline(path, 6, std::clamp(lineWidth_, 1.0f, 10.0f), false);
    }
    if (const AM_Colour* dot = getColour(kDot)) {
        context.setPaintColour(dot);
        const float size = std::clamp(dotSize_, 3.0f, 10.0f);
        for (int32_t i = 0; i < 4; ++i) {
            const vec2 p = points[i];
            if (p.x < b.x || p.x > b.x + b.width || p.y < b.y || p.y > b.y + b.height)
                continue;
            // Hovering enlarges the dot: at size 8 a circle's radius grows from 4 to 5, a square's
            // side from 8 to 12.
            const bool hover = i == hovered_;
            if (dotShape_ == 1) {
                context.fillCircle(p, size * 0.5f * (hover ? 1.25f : 1.0f));
            } else {
                const float side = size * (hover ? 1.5f : 1.0f);
                context.fillRect(AM_Rect{p.x - side * 0.5f, p.y - side * 0.5f, side, side});
            }
        }
    }
}

// The result counts the rows added by this call, the base class's included, and not what the table
// held before.
int32_t AM_View_Scale4::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "line width", &lineWidth_, 1, 10, 1, 0.1f));
    table.push_back(describe(kFloat, "dot size", &dotSize_, 3, 10, 5, 0.1f));
    table.push_back(describe(kInteger, "dot shape", &dotShape_, 0, 1, 0, 1, kDotShapes, 2));
    return int32_t(table.size() - first);
}

void AM_View_Scale4::writeControl(AM_LayoutWriter& writer) {
    AM_ViewControl::writeControl(writer);
    // Only mode 1 is written, so a layout without this property leaves the mode as it was when
    // read back.
    if (mode_ == 1)
        writer.add("\nPROPERTY control='%s' name='scaleVal' id='0' value='YES'", getName());
}

bool AM_View_Scale4::readProperty(const char* name, int32_t id, const char* value) {
    if (AM_ViewControl::readProperty(name, id, value))
        return true;
    if (name != nullptr && value != nullptr && std::strcmp(name, "scaleVal") == 0) {
        // Values other than "YES" are accepted as handled but do not switch the mode back to 0.
        if (std::strcmp(value, "YES") == 0)
            setMode(1);
        return true;
    }
    return false;
}
