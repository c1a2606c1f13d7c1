/*
 * Shows and edits two offsets, drawn as an upper and a lower triangle, together with a scale that
 * slides under the centre line to show the value of a target parameter. The third port carries the
 * index of that target, and setPortValue resolves it and fits the range of both offsets to the
 * target's span. A press picks a part through hitTest and records its start value and limits,
 * which mouseDrag then uses. Offsets leave through their ports, whereas the target is written
 * directly through the view interface. The timer polls the target and the axis value, since
 * neither has a port of its own here.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_View_XY.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const AM_PortDescriptor kPorts[] = {
    {0, "Upper", 1, {AM_ParamType::kContinuous}},
    {1, "Lower", 1, {AM_ParamType::kContinuous}},
    {2, "Param", 1, {AM_ParamType::kParamReference}},
};
const char* const kColours[] = {"Background", "Border", "Value", "MetaLine"};
const char* const kGraphics[] = {"MetaRangeBackground", "MetaRangeUpper", "MetaRangeLower", "MetaUniPolar", "MetaBiPolar"};
const char* const kAxisNames[8] = {"X_1", "Y_1", "X_2", "Y_2", "X_3", "Y_3", "X_4", "Y_4"};

}  // namespace

float AM_View_MetaRange::Offset::fraction() const { return AM_ControlSupport::frameFraction(value, minimum, maximum); }

// One counter serves every instance, so a double click on one control also decides what the next
// double click on another does.
int32_t& AM_View_MetaRange::sharedCycle() {
    static int32_t cycle = 0;
    return cycle;
}

AM_View_MetaRange::AM_View_MetaRange(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 3, kPorts, 0, nullptr, 4, kColours, 5, kGraphics, true);
    setTypeName("MetaRange");
}

bool AM_View_MetaRange::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (param != nullptr && (port == kUpper || port == kLower)) {
        Offset& offset = port == kUpper ? upper_ : lower_;
        // A limit that is not finite falls back to -100, 100 or 0, so the drawing fractions have
        // numbers to work with.
        offset.minimum = AM_ControlSupport::finiteOr(param->minValue, -100.0f);
        offset.maximum = AM_ControlSupport::finiteOr(param->maxValue, 100.0f);
        offset.defaultValue = AM_ControlSupport::finiteOr(param->defaultValue, 0.0f);
        if (port == kUpper) {
            const std::string name(param->shortNameText());
            int32_t n = 0;
            // The axis is dropped first, so a parameter with another kind of name leaves none
            // behind. The tens digit picks the axis: "ML34" gives 34, then 3, then entry 2 of the
            // table, "X_2".
            axis_ = nullptr;
            if (std::sscanf(name.c_str(), "ML%d", &n) == 1 && n / 10 >= 1 && n / 10 <= 8)
                if (AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this))
                    axis_ = vi->findParameter("PCore", kAxisNames[n / 10 - 1]);
        }
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

// The range is symmetric, because an offset can shift the target by its whole span in either
// direction.
void AM_View_MetaRange::setOffsetRange(float range) {
    for (Offset* offset : {&upper_, &lower_}) {
        offset->minimum = -range;
        offset->maximum = range;
        offset->defaultValue = 0.0f;
    }
}

void AM_View_MetaRange::setPortValue(int32_t port, const float* value) {
    invalidate();
    // A missing or non-finite value goes to the base but is not stored here, which keeps NaN out
    // of the geometry and out of the rounding of the index.
    if (value == nullptr || !std::isfinite(*value)) {
        AM_ViewControl::setPortValue(port, value);
        return;
    }
    if (port == kUpper || port == kLower) {
        (port == kUpper ? upper_ : lower_).value = *value;
        AM_ViewControl::setPortValue(port, value);
        return;
    }
    if (port != kParam) {
        AM_ViewControl::setPortValue(port, value);
        return;
    }
    AM_ViewControl::setPortValue(port, value);
    const int32_t index = int32_t(std::lround(*value));
    // A negative index means that there is no target. The scale disappears, and the offsets return
    // to 0 within -100 to 100.
    if (index < 0) {
        target_ = nullptr;
        bipolar_ = false;
        setOffsetRange(100.0f);
        upper_.value = lower_.value = 0.0f;
        return;
    }
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    const ParamInfo* target = vi != nullptr ? vi->getParamInfo(index, false) : nullptr;
    if (target == nullptr)
        return;
    target_ = target;
    // A range that mirrors around zero, such as -50 to 50, takes the bipolar scale graphic; 0 to
    // 100 takes the unipolar one.
    bipolar_ = target->maxValue == -target->minValue;
    targetValue_ = vi->getParameterValue(index, false);
    // The offsets get the full span of the target: -50 to 50 gives r = 100, so each offset runs
    // from -100 to 100.
    const float r = std::fabs(target->maxValue - target->minValue);
    setOffsetRange(r);
    // The offsets' parameters take the same range, so their knobs and texts follow.
    for (int32_t p : {kUpper, kLower})
        if (const ParamInfo* info = getParamInfo(p))
            if (auto* writable = const_cast<ParamInfo*>(vi->getParamInfo(info->ParamID, false))) {
                writable->minValue = -r;
                writable->maxValue = r;
                writable->defaultValue = 0.0f;
            }
    // Offsets from the previous target may lie outside the new span: 80 becomes 24 when r is 24.
    // The base's setPortValue is called directly, so this method does not run again for the two
    // ports.
    const float u = std::clamp(upper_.value, -r, r), l = std::clamp(lower_.value, -r, r);
    AM_ViewControl::setPortValue(kUpper, &u);
    AM_ViewControl::setPortValue(kLower, &l);
    upper_.value = u;
    lower_.value = l;
}

void AM_View_MetaRange::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    AM_ViewMan* viewMan = getViewMan();
    if (message == AM_ViewMessage::kTextEntryEnded && isEditable() && viewMan != nullptr) {
        // The text may have been typed into entry_ or into the manager's shared buffer, and the
        // record tells which.
        const char* text = record == static_cast<void*>(entry_) ? entry_ : viewMan->getSharedTextBuffer();
        const int32_t c = int32_t(std::strtol(text, nullptr, 10));
        // Text that is not a number yields 0 and is ignored. Entering 34 connects ML34 as "Upper",
        // MR34 as "Lower" and MT34 as "Param".
        if (c > 10 && c <= 88) {
            char name[16];
            std::snprintf(name, sizeof(name), "ML%d%d", c / 10, c % 10);
            connectParameter("Upper", "PCore", name, "generic");
            std::snprintf(name, sizeof(name), "MR%d%d", c / 10, c % 10);
            connectParameter("Lower", "PCore", name, "generic");
            std::snprintf(name, sizeof(name), "MT%d%d", c / 10, c % 10);
            connectParameter("Param", "PCore", name, "generic");
        }
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// ---- geometry

float AM_View_MetaRange::upperX() const { return bounds_.x + 3.5f + upper_.fraction() * (bounds_.width - 7.0f); }
// The inset of 3.5 on each side is half the width of a triangle, so the triangles stay inside the
// bounds at both ends. With a width of 107, a fraction of 0.5 lies 53.5 from the left, which is
// the centre.
float AM_View_MetaRange::lowerX() const { return bounds_.x + 3.5f + lower_.fraction() * (bounds_.width - 7.0f); }

const AM_Graphic* AM_View_MetaRange::scaleGraphic() const { return getGraphic(bipolar_ ? kMetaBiPolar : kMetaUniPolar); }

AM_Rect AM_View_MetaRange::scaleRect() const {
    const AM_Graphic* g = scaleGraphic();
    if (target_ == nullptr || g == nullptr)
        return AM_Rect{};
    const float gw = float(g->getWidth()), gh = float(g->getHeight());
    const float f = AM_ControlSupport::frameFraction(targetValue_, target_->minValue, target_->maxValue);
    // The point of the graphic that stands for the current value lies on the centre line. At a
    // width of 200 and f = 0.25 the left edge is 50 to the left of the centre. A rising value
    // moves the scale to the left.
    return AM_Rect{bounds_.x + bounds_.width * 0.5f - gw + gw * (1.0f - f), bounds_.y + (bounds_.height - gh) * 0.5f, gw, gh};
}

AM_View_MetaRange::Part AM_View_MetaRange::hitTest(vec2 point) const {
    const float ux = point.x - upperX(), uy = point.y - bounds_.y;
    const float lx = point.x - lowerX(), ly = point.y - (bounds_.y + bounds_.height);
    const float du = ux * ux + uy * uy, dl = lx * lx + ly * ly;
    // Distances are squared, so 100 means a radius of 10 around the middle of each triangle's
    // base. The nearer triangle wins and a tie goes to the lower one. If the nearer one is out of
    // reach, so is the other, and only then is the scale tested.
    if (dl > du) {
        if (du < 100.0f)
            return kUpperPart;
    } else if (dl < 100.0f) {
        return kLowerPart;
    }
    if (target_ != nullptr) {
        const AM_Rect r = scaleRect();
        if (r.width > 0.0f && point.x >= r.x && point.x <= r.x + r.width && point.y >= r.y && point.y <= r.y + r.height)
            return kTargetPart;
    }
    return kNoPart;
}

// ---- mouse

bool AM_View_MetaRange::mouseDown(vec2 point, uint32_t modifiers) {
    // Fine mode is fixed at the press; changing the shift key during the drag has no effect.
    fine_ = (modifiers & kShift) != 0;
    pressPoint_ = point;
    part_ = hitTest(point);
    switch (part_) {
    case kUpperPart:
        startValue_ = upper_.value;
        lowLimit_ = upper_.minimum;
        highLimit_ = upper_.maximum;
        return true;
    case kLowerPart:
        startValue_ = lower_.value;
        lowLimit_ = lower_.minimum;
        highLimit_ = lower_.maximum;
        return true;
    case kTargetPart:
        // The value is read afresh, because targetValue_ is only as recent as the last timer tick
        // and the drag is measured from it.
        if (AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this))
            targetValue_ = vi->getParameterValue(target_->ParamID, false);
        startValue_ = targetAtPress_ = targetValue_;
        // A target may have its limits in reverse order, and std::clamp needs the lower one first.
        lowLimit_ = std::min(target_->minValue, target_->maxValue);
        highLimit_ = std::max(target_->minValue, target_->maxValue);
        return true;
    default:
        return false;
    }
}

void AM_View_MetaRange::setTargetValue(float value) {
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (vi == nullptr || target_ == nullptr)
        return;
    // The new value is kept before it is sent, so the next timer tick finds no difference unless
    // the engine holds another value.
    targetValue_ = value;
    vi->view_setParameter(target_->ParamID, &value);
    vi->refreshControls();
    invalidate();
}

void AM_View_MetaRange::mouseDrag(vec2 point, uint32_t) {
    if (part_ == kNoPart || !std::isfinite(point.x))
        return;
    const float inner = bounds_.width - 7.0f;
    if (fine_) {
        // Fine dragging moves 0.01 per whole pixel, whatever the range. From a start of 10, 25
        // pixels to the right give 10.25 for an offset but 9.75 for the target, whose scale moves
        // against its value.
        const float d = std::floor(point.x - pressPoint_.x + 0.5f);
        const float v = std::clamp(part_ == kTargetPart ? startValue_ - 0.01f * d : startValue_ + 0.01f * d, lowLimit_, highLimit_);
        if (part_ == kTargetPart)
            setTargetValue(v);
        else
            setNormalisedValue(part_ == kUpperPart ? kUpper : kLower, &v);
        return;
    }
    if (!(inner > 0.0f))
        return;
    if (part_ == kTargetPart) {
        if (point.x == pressPoint_.x)
            return;
        // The full inner width covers the full range. For 0 to 100 and an inner width of 200,
        // moving 50 pixels to the right lowers the target by 25.
        const float v = std::clamp(targetAtPress_ - (highLimit_ - lowLimit_) / inner * (point.x - pressPoint_.x), lowLimit_, highLimit_);
        if (v != targetValue_)
            setTargetValue(v);
        return;
    }
    Offset& offset = part_ == kUpperPart ? upper_ : lower_;
    // An offset follows the position of the pointer, not the distance from the press, so the
    // triangle jumps to it. In a range of -100 to 100 a fraction of 0.75 gives 50.
    const float f = std::clamp((point.x - (bounds_.x + 3.0f)) / inner, 0.0f, 1.0f);
    const float v = offset.minimum + f * (offset.maximum - offset.minimum);
    if (v != offset.value)
        setNormalisedValue(part_ == kUpperPart ? kUpper : kLower, &v);
}

void AM_View_MetaRange::mouseDoubleClick(vec2, uint32_t) {
    if (isEditable()) {
        if (AM_ViewMan* viewMan = getViewMan()) {
            entry_[0] = '\0';
            viewMan->beginTextInput(this, 32, entry_, nullptr);
        }
        return;
    }
    // Successive double clicks go through three settings: the defaults, then offsets that reach
    // the target's limits, then the same two exchanged. For 0 to 100 at 30 the second gives upper
    // -30 and lower 70, the third upper 70 and lower -30. Without a target only the defaults
    // apply.
    int32_t& cycle = sharedCycle();
    if (target_ == nullptr)
        cycle = 0;
    float u = upper_.defaultValue, l = lower_.defaultValue;
    if (target_ != nullptr && cycle == 1) {
        u = target_->minValue - targetValue_;
        l = target_->maxValue - targetValue_;
    } else if (target_ != nullptr && cycle == 2) {
        l = target_->minValue - targetValue_;
        u = target_->maxValue - targetValue_;
    }
    setNormalisedValue(kUpper, &u);
    setNormalisedValue(kLower, &l);
    upper_.value = u;
    lower_.value = l;
    cycle = (cycle + 1) % 3;
    invalidate();
}

bool AM_View_MetaRange::mouseEnter(vec2 point) {
    mouseMove(point, point);
    return true;
}

void AM_View_MetaRange::mouseMove(vec2, vec2 point) {
    const Part hit = hitTest(point);
    if (hit == hovered_)
        return;
    hovered_ = hit;
    if (hit == kUpperPart || hit == kLowerPart) {
        const int32_t port = hit == kUpperPart ? kUpper : kLower;
        // Reaching a triangle sends its present value unchanged, once per change of the hovered
        // part. mouseLeave resets that part, so coming back sends it again.
        const float v = (hit == kUpperPart ? upper_ : lower_).value;
        if (getParamInfo(port) != nullptr)
            sendValue(port, &v);
    }
}

void AM_View_MetaRange::mouseLeave() { hovered_ = kNoPart; }

void AM_View_MetaRange::timerTick() {
    if (!isVisible(true) || target_ == nullptr)
        return;
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (vi == nullptr)
        return;
    const float t = vi->getParameterValue(target_->ParamID, false);
    // Without an axis the old value is compared with itself, so only a change of the target causes
    // a repaint.
    const float a = axis_ != nullptr ? vi->getParameterValue(axis_->ParamID, false) : axisValue_;
    if (t != targetValue_ || a != axisValue_) {
        targetValue_ = t;
        axisValue_ = a;
        invalidate();
    }
}

bool AM_View_MetaRange::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // Entries with tag 0 are reported as handled and go no further; the others reach the base.
    if (tag == 0)
        return true;
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- drawing

void AM_View_MetaRange::draw(AM_Context& context) {
    const float w = bounds_.width, h = bounds_.height;
    const vec2 centre{bounds_.x + w * 0.5f, bounds_.y + h * 0.5f};
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    AM_ControlSupport::drawGraphic(context, getGraphic(kMetaRangeBackground), bounds_, 0.0f);
    if (target_ != nullptr) {
        if (const AM_Graphic* g = scaleGraphic()) {
            AM_Rect r = scaleRect();
            const float scale = context.getDevicePixelScale() > 0.0f ? context.getDevicePixelScale() : 1.0f;
            // The scale is placed on whole device pixels: at a scale of 2, 10.7 becomes 10.5.
            // hitTest uses the position before this step, which differs by less than one device
            // pixel.
            r.x = std::floor(r.x * scale) / scale;
            r.y = std::floor(r.y * scale) / scale;
            context.drawGraphic(g, r);
        }
        const AM_Colour* line = getColour(kMetaLine);
        if (axis_ != nullptr && line != nullptr) {
            const float a = axisValue_;
            // A positive axis value uses the share of the upper offset, a negative one that of the
            // lower. With the upper offset at 50 of 100, an axis value of 100 and a width of 207,
            // the line runs 50 to the right of the centre.
            const float m = a >= 0.0f ? (upper_.maximum != 0.0f ? upper_.value / upper_.maximum : 0.0f)
                                      : (lower_.minimum != 0.0f ? lower_.value / lower_.minimum : 0.0f);
            context.setPaintColour(line);
            context.drawLine(centre, vec2{centre.x + m * a * 0.005f * (w - 7.0f), centre.y}, 0.8f);
        }
    }
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, w - 1.0f, h - 1.0f}, 0.8f);
        context.drawLine(vec2{centre.x, bounds_.y + 0.5f}, vec2{centre.x, bounds_.y + h - 0.5f}, 0.8f);
    }
    if (const AM_Colour* value = getColour(kValue)) {
        context.setPaintColour(value);
        const float xu = upperX(), xl = lowerX();
        // Each triangle has its base on the top or bottom edge and its tip at mid height. hitTest
        // measures from the middle of these bases, so both must be changed together.
        const vec2 up[3] = {{xu - 3.5f, bounds_.y}, {xu + 3.5f, bounds_.y}, {xu, centre.y}};
        const vec2 down[3] = {{xl - 3.5f, bounds_.y + h}, {xl + 3.5f, bounds_.y + h}, {xl, centre.y}};
        context.fillPolygon(up, 3);
        context.fillPolygon(down, 3);
    }
}
