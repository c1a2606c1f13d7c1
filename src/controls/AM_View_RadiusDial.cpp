/*
 * Turns pointer movement into two polar parameters for the dial, and steps through and adjusts
 * skin graphics for the composite view. In the dial, placeImage maps an angle and a radius to a
 * position, ballRect uses it for hit testing and mouseDrag applies the inverse mapping, so the two
 * formulas must change together. In the composite view a change of graphic goes through show and
 * refresh, which push the graphic's adjustments out to the controls it listens to; a change of one
 * of those controls comes back through listenerValueChanged.
 */
#include "controls/AM_View_RadiusDial.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_View_Slider.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

using AM_ControlSupport::finiteOr;

constexpr float kTwoPi = 6.28318530718f;

// The position of an entry is its Port value, and setPortValue indexes its table of fields with
// the same number, so the order here, in the enum and in that table must agree.
const AM_PortDescriptor kPorts[] = {
    {0, "RadiusDial Angle", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {1, "RadiusDial Radius", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {2, "RadiusDial AngleMeter", 3, {AM_ParamType::kMeter, AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {3, "RadiusDial RadiusMeter", 3, {AM_ParamType::kMeter, AM_ParamType::kStepped, AM_ParamType::kContinuous}},
};
const char* const kGraphics[] = {"RadiusDialBackground", "RadiusDialBall", "RadiusDialMeter"};

// Same order as the Listener enum. The six names from "Exposure" on must stay together and in the
// order of kRows, because listener minus kExposure serves as the row index.
const char* const kListeners[] = {"Prev Graphic", "Next Graphic", "Background", "Value", "Exposure",
                                  "Offset",       "Gamma",        "Hue",        "Saturation", "Brightness"};
const char* const kCompositeColours[] = {"CompositeViewBackground", "Text", "Highlight"};
const char* const kCompositeGraphics[] = {"Alpha", "Shape"};

// An endless value: wrapped into [0, maximum]; unchanged for an empty range.
float wrapInto(float value, float maximum) {
    // The negated comparison also catches a NaN maximum, so fmod never sees one.
    if (!(maximum > 0.0f) || !std::isfinite(value))
        return std::isfinite(value) ? value : 0.0f;
    // fmod keeps the sign of the value, so a negative remainder is lifted by one turn: -12.5 with
    // a maximum of 100 becomes 87.5. The maximum itself wraps to 0.
    float v = std::fmod(value, maximum);
    if (v < 0.0f)
        v += maximum;
    return v;
}

// Shared by every composite view of the process.
struct AdjustmentClipboard {
    // Indexed like kRows and meaningful only once filled is set. These are copies of the numbers,
    // so later edits of the source graphic do not change what a paste delivers.
    std::array<float, AM_CompositeView::kAdjustments> values{};
    bool filled = false;
};
AdjustmentClipboard& clipboard() {
    static AdjustmentClipboard board;
    return board;
}

}  // namespace

// ---- radius dial

AM_View_RadiusDial::AM_View_RadiusDial(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts are written by hand next to the arrays (four ports, three graphics), so an added
    // entry needs its count raised as well.
    initPorts(0, 4, kPorts, 0, nullptr, 0, nullptr, 3, kGraphics, true);
    setTypeName("RadiusDial");
    setSendsEditGestures(true);
}

// Takes over the range of the angle or the radius before the base class connects the port. A null
// parameter leaves the previous range in place. The meter ports do not bring a range of their own:
// placeImage scales the meters with the maxima of the angle and the radius.
bool AM_View_RadiusDial::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (param != nullptr && (port == kAngle || port == kRadius)) {
        const float minimum = finiteOr(param->minValue, 0.0f);
        // Keeps the maximum at or above the minimum, which std::clamp on the next line requires.
        const float maximum = std::max(minimum, finiteOr(param->maxValue, minimum));
        const float defaultValue = std::clamp(finiteOr(param->defaultValue, minimum), minimum, maximum);
        if (port == kAngle) {
            angleMinimum_ = minimum;
            angleMaximum_ = maximum;
            angleDefault_ = defaultValue;
            const float r = maximum - minimum;
            // Coarser steps for wider ranges, tested from the widest down: a range of 360 gives 4,
            // 100 gives 1, 50 gives 0.4 and 1 gives 0.04. mouseDrag multiplies its vertical
            // distance by this.
            mouseStep_ = r > 320 ? 4.0f : r > 190 ? 3.0f : r > 130 ? 2.0f : r < 8 ? 0.04f : r < 16 ? 0.2f : r < 75 ? 0.4f : 1.0f;
        } else {
            radiusMinimum_ = minimum;
            radiusMaximum_ = maximum;
            radiusDefault_ = defaultValue;
        }
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

void AM_View_RadiusDial::setPortValue(int32_t port, const float* value) {
    // A null or non-finite value, or a port outside the four fields, leaves the stored values
    // alone, but the base class still gets the call.
    if (value != nullptr && std::isfinite(*value) && port >= 0 && port < 4) {
        float* const fields[] = {&angle_, &radius_, &angleMeter_, &radiusMeter_};
        *fields[port] = *value;
    }
    AM_ViewControl::setPortValue(port, value);
}

// Polls the two meter parameters and passes on a reading only when it differs enough from the
// stored one. The comparison is with the last accepted value, so slow drift adds up: with a stored
// radius of 50, a reading of 50.6 is ignored and 51.5 is taken.
void AM_View_RadiusDial::onTimer() {
    for (int32_t port : {int32_t(kAngleMeter), int32_t(kRadiusMeter)}) {
        if (getParamInfo(port) == nullptr)
            continue;
        const float stored = port == kAngleMeter ? angleMeter_ : radiusMeter_;
        const float v = finiteOr(AM_ControlSupport::currentValue(*this, port), stored);
        if (std::fabs(v - stored) > (port == kAngleMeter ? 0.01f : 1.0f))
            setPortValue(port, &v);
    }
}

// The angle's maximum is one full turn, offset by an eighth: angle 0 points to the upper left, an
// eighth of the maximum straight up. With a maximum of 100, 12.5 is up and 37.5 is right. The
// result is the image's top left corner.
vec2 AM_View_RadiusDial::placeImage(float width, float height, float angle, float radius) const {
    const vec2 rest{bounds_.x + (bounds_.width - width) * 0.5f, bounds_.y + (bounds_.height - height) * 0.5f};
    // Empty ranges put the image at its rest position rather than dividing by zero.
    const float r = radiusMaximum_ != 0.0f ? finiteOr(radius, 0.0f) / radiusMaximum_ : 0.0f;
    // The image's own width is subtracted so that at full radius it touches the left or right edge
    // from inside. The same distance, taken from the width, is used vertically.
    const float d = std::clamp(r, -1.0f, 1.0f) * (bounds_.width - width) * 0.5f;
    const float a = (angleMaximum_ != 0.0f ? finiteOr(angle, 0.0f) / angleMaximum_ : 0.0f) * kTwoPi - kTwoPi / 8.0f;
    return vec2{rest.x + std::sin(a) * d, rest.y - std::cos(a) * d};
}

AM_Rect AM_View_RadiusDial::ballRect() const {
    const AM_Graphic* ball = getGraphic(kBall);
    // Without a ball graphic the rectangle is empty; mouseDown tests the width, so every left
    // press then turns the angle.
    if (ball == nullptr)
        return AM_Rect{};
    const float w = float(ball->getWidth()), h = float(ball->getHeight());
    const vec2 at = placeImage(w, h, angle_, radius_);
    return AM_Rect{at.x, at.y, w, h};
}

bool AM_View_RadiusDial::mouseDown(vec2 point, uint32_t modifiers) {
    mouseDownPoint_ = lastPoint_ = point;
    ballDrag_ = false;
    if ((modifiers & kRightButton) != 0) {
        AM_ViewMan* viewMan = getViewMan();
        if (viewMan == nullptr)
            return false;
        // The menu has to be begun before the build calls add to it, and run only after them.
        viewMan->beginMenu(this, point, 0);
        buildParameterMenu(0);
        buildAssignMenu(0);
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return false;
    }
    const AM_Rect ball = ballRect();
    if (ball.width > 0.0f && point.x >= ball.x && point.x <= ball.x + ball.width && point.y >= ball.y && point.y <= ball.y + ball.height) {
        ballDrag_ = true;
        // The drag follows the ball's centre rather than the pointer, so grabbing the ball near
        // its edge does not make it jump.
        ballCentre_ = vec2{ball.x + ball.width * 0.5f, ball.y + ball.height * 0.5f};
        float r = radius_;
        sendValue(kRadius, &r);
        return true;
    }
    angleAtMouseDown_ = angle_;
    float a = angle_;
    sendValue(kAngle, &a);
    return true;
}

void AM_View_RadiusDial::mouseDrag(vec2 point, uint32_t) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    if (ballDrag_) {
        // The centre is moved by the pointer's steps and is not limited to the dial. A pointer
        // that leaves the dial therefore holds the radius at its maximum until it comes back
        // within reach.
        ballCentre_.x += point.x - lastPoint_.x;
        ballCentre_.y += point.y - lastPoint_.y;
        lastPoint_ = point;
        const AM_Graphic* ball = getGraphic(kBall);
        // Half the free width, the same distance that placeImage uses for a full radius.
        const float reach = (bounds_.width - (ball != nullptr ? float(ball->getWidth()) : 0.0f)) * 0.5f;
        const float dx = bounds_.x + bounds_.width * 0.5f - ballCentre_.x;
        const float dy = bounds_.y + bounds_.height * 0.5f - ballCentre_.y;
        const float dist = std::sqrt(dx * dx + dy * dy);
        // With a maximum of 100 and a reach of 40, a centre 20 away gives 50 and one 60 away is
        // held at 100. With no reach at all the maximum is used, which avoids a division by zero.
        float radius = reach > 0.0f ? std::min(radiusMaximum_, radiusMaximum_ * dist / reach) : radiusMaximum_;
        radius = std::max(radius, radiusMinimum_);
        // Inverse of placeImage. dx and dy run from the ball to the dial's centre, so straight up
        // gives atan2 = 0 and an eighth of the maximum; a ball to the left gives -0.125, which
        // wraps to 87.5 of 100.
        float angle = wrapInto(-(std::atan2(dx, dy) / kTwoPi - 0.125f) * angleMaximum_, angleMaximum_);
        setNormalisedValue(kAngle, &angle);
        setNormalisedValue(kRadius, &radius);
        return;
    }
    lastPoint_ = point;
    // Computed from the angle at the press, not from the last one, so rounding does not build up.
    // Ten pixels up with a step of 1 add 5; passing the maximum continues from 0.
    float a = wrapInto(angleAtMouseDown_ + (mouseDownPoint_.y - point.y) * 0.5f * mouseStep_, angleMaximum_);
    if (a != angle_)
        setNormalisedValue(kAngle, &a);
}

void AM_View_RadiusDial::mouseUp(vec2 point, uint32_t modifiers) {
    // The release point counts as a last drag step, so ballDrag_ may be cleared only afterwards.
    mouseDrag(point, modifiers);
    ballDrag_ = false;
}

void AM_View_RadiusDial::draw(AM_Context& context) {
    AM_ControlSupport::drawGraphic(context, getGraphic(kBackground), bounds_, 1.0f);
    // The meter comes first so that the ball covers it where they overlap.
    for (int32_t slot : {int32_t(kMeter), int32_t(kBall)}) {
        const AM_Graphic* g = getGraphic(slot);
        if (g == nullptr)
            continue;
        const float w = float(g->getWidth()), h = float(g->getHeight());
        const vec2 at = slot == kMeter ? placeImage(w, h, angleMeter_, radiusMeter_) : placeImage(w, h, angle_, radius_);
        g->drawFrameValue(context, AM_Rect{at.x, at.y, w, h}, 1.0f, 1.0f);
    }
}

// ---- composite view

const AM_CompositeView::AdjustmentRow AM_CompositeView::kRows[kAdjustments] = {
    {"Exposure", -12.0f, 12.0f, 0.0f, 0.01f}, {"Offset", -50.0f, 50.0f, 0.0f, 1.0f},         {"Gamma", -2.0f, 2.0f, 0.0f, 0.01f},
    {"Hue", 0.0f, 360.0f, 0.0f, 1.0f},         {"Saturation", -100.0f, 100.0f, 0.0f, 1.0f}, {"Brightness", -100.0f, 100.0f, 0.0f, 1.0f},
};

AM_CompositeView::AM_CompositeView(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 0, nullptr, 10, kListeners, 3, kCompositeColours, 2, kCompositeGraphics, true);
    setTypeName("CompositeView");
}

bool AM_CompositeView::isClipboardFilled() { return clipboard().filled; }

void AM_CompositeView::listenerValueChanged(int32_t listener, const float* value) {
    // A missing or non-finite value counts as 0, which the two step listeners treat as no action.
    const float v = value != nullptr ? finiteOr(*value, 0.0f) : 0.0f;
    AM_STD::log("AM_CompositeView::listenerValueChanged %d %f", listener, double(v));
    switch (listener) {
    case kPrevGraphic:
        // Only a non-zero value steps, so a button that goes to 1 and back to 0 moves on by one
        // graphic, not two.
        if (v != 0.0f) {
            AM_STD::log("PREVIOUS Graphic");
            showPrevious();
        }
        return;
    case kNextGraphic:
        if (v != 0.0f) {
            AM_STD::log("NEXT Graphic");
            showNext();
        }
        return;
    case kBackgroundLevel:
        backgroundLevel_ = std::clamp(v, 0.0f, 1.0f);
        invalidate();
        return;
    case kFrameValue:
        frameValue_ = std::clamp(v, 0.0f, 1.0f);
        invalidate();
        return;
    default:
        if (listener >= kExposure && listener <= kBrightness && shown_ != nullptr) {
            // Limits the value to the row's range before storing it: an exposure of 20 is stored
            // as 12.
            const AdjustmentRow& row = kRows[listener - kExposure];
            shown_->setAdjustment(listener - kExposure, std::clamp(v, row.minimum, row.maximum));
            if (AM_ViewMan* viewMan = getViewMan())
                viewMan->graphicAdjusted(shown_);
            else
                shown_->recomputeAdjusted();
            invalidate();
        }
        return;
    }
}

bool AM_CompositeView::keyChar(int32_t key, uint32_t) {
    if (key == kKeyLeft)
        showPrevious();
    else if (key == kKeyRight)
        showNext();
    else
        return false;
    return true;
}

void AM_CompositeView::show(AM_Graphic* graphic) {
    shown_ = graphic;
    refresh();
}

void AM_CompositeView::showNext() {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    const std::vector<AM_Graphic*>& list = viewMan->getSkinGraphics();
    const auto at = std::find(list.begin(), list.end(), shown_);
    // Wraps from the last graphic to the first. A graphic that is not in the list, or none at all,
    // also leads to the first, and an empty list shows nothing. showPrevious mirrors this with the
    // last graphic.
    show(at == list.end() || at + 1 == list.end() ? (list.empty() ? nullptr : list.front()) : *(at + 1));
}

void AM_CompositeView::showPrevious() {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    const std::vector<AM_Graphic*>& list = viewMan->getSkinGraphics();
    const auto at = std::find(list.begin(), list.end(), shown_);
    show(at == list.end() || at == list.begin() ? (list.empty() ? nullptr : list.back()) : *(at - 1));
}

void AM_CompositeView::refresh() {
    for (int32_t i = 0; i < kAdjustments; ++i) {
        const AM_ListenerPort* listener = getListenerPort(kExposure + i);
        AM_ViewControl* source = listener != nullptr ? listener->listened : nullptr;
        if (source == nullptr)
            continue;
        const AdjustmentRow& row = kRows[i];
        // Only a slider can take the range and drag scale; any other control just gets the value.
        // An adjustment without a listened control is skipped.
        if (auto* slider = dynamic_cast<AM_View_Slider*>(source)) {
            slider->setRange(row.minimum, row.maximum, row.defaultValue);
            slider->setFixedDragScale(row.unitsPerPixel);
        }
        // With no graphic shown the controls return to the row defaults.
        const float v = shown_ != nullptr ? shown_->getEffectiveAdjustment(i) : row.defaultValue;
        source->setPortValue(listener->port, &v);
    }
    setLabelText(shown_ != nullptr ? shown_->getName() : "");
    invalidate();
}

bool AM_CompositeView::mouseDown(vec2 point, uint32_t modifiers) {
    // Any press without the right button steps on. A double click is routed here too, so it steps
    // as well.
    if ((modifiers & kRightButton) == 0) {
        showNext();
        return false;
    }
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    viewMan->beginMenu(this, point, 0);
    if (shown_ != nullptr) {
        // Reset depends on the graphic having adjustments of its own, while Copy needs at least
        // one effective value other than 0.
        const bool has = shown_->hasAdjustments();
        bool effective = false;
        for (int32_t i = 0; i < kAdjustments; ++i)
            effective = effective || shown_->getEffectiveAdjustment(i) != 0.0f;
        viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kCopyGraphic), "Copy Graphic", 0, nullptr);
        viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kEditCopied), "Edit Copied", viewMan->getCopiedGraphic() != nullptr ? 0 : AM_MenuFlags::kGreyed, nullptr);
        viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kCopyAdjustments), "Copy Adjustments", effective ? 0 : AM_MenuFlags::kGreyed, nullptr);
        viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kPasteAdjustments), "Paste Adjustments",
                             clipboard().filled ? 0 : AM_MenuFlags::kGreyed, nullptr);
        viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kResetAdjustments), "Reset Adjustments", has ? 0 : AM_MenuFlags::kGreyed, nullptr);
        viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    }
    viewMan->addGraphicsMenu(0, kGraphicCommand, shown_);
    AM_ControlSupport::runBuiltMenu(*viewMan);
    return false;
}

bool AM_CompositeView::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    AM_ViewMan* viewMan = getViewMan();
    if (!chosen || tag != 0 || viewMan == nullptr)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    if (AM_MenuCommand::kind(item.command) == kGraphicCommand) {
        auto* graphic = static_cast<AM_Graphic*>(item.object);
        const std::vector<AM_Graphic*>& list = viewMan->getSkinGraphics();
        // The pointer is looked up in the current list before it is dereferenced, since the log
        // line and show both use the graphic. An entry that is no longer listed counts as handled
        // without effect.
        if (graphic == nullptr || std::find(list.begin(), list.end(), graphic) == list.end())
            return true;
        AM_STD::log("setting EditGraphic: %s", graphic->getName());
        show(graphic);
        return true;
    }
    if (AM_MenuCommand::kind(item.command) != kCommand)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    switch (AM_MenuCommand::argument(item.command)) {
    case kCopyGraphic:
        // The shown graphic becomes the copied one ("Edit Copied" brings it back).
        viewMan->setCopiedGraphic(shown_);
        return true;
    case kEditCopied:
        if (viewMan->getCopiedGraphic() != nullptr)
            show(viewMan->getCopiedGraphic());
        return true;
    case kCopyAdjustments:
        if (shown_ != nullptr) {
            for (int32_t i = 0; i < kAdjustments; ++i)
                clipboard().values[size_t(i)] = shown_->getEffectiveAdjustment(i);
            clipboard().filled = true;
        }
        return true;
    case kPasteAdjustments:
    case kResetAdjustments:
        if (shown_ == nullptr)
            return true;
        if (AM_MenuCommand::argument(item.command) == kPasteAdjustments && !clipboard().filled)
            return true;
        // Paste and reset share this path; a reset writes 0, which is the default of each row in
        // kRows.
        for (int32_t i = 0; i < kAdjustments; ++i)
            shown_->setAdjustment(i, AM_MenuCommand::argument(item.command) == kPasteAdjustments ? clipboard().values[size_t(i)] : 0.0f);
        // Reported once after all six values are set, and only then do the controls get the new
        // values through refresh.
        viewMan->graphicAdjusted(shown_);
        refresh();
        return true;
    default:
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    }
}

AM_Rect AM_CompositeView::imageRect() const {
    if (shown_ == nullptr || shown_->getWidth() <= 0 || shown_->getHeight() <= 0)
        return AM_Rect{};
    float w = float(shown_->getWidth()), h = float(shown_->getHeight());
    // The height test works on the already reduced size, so both limits hold and the proportions
    // stay. A 400 by 300 image in bounds of 200 by 100 at the origin first becomes 200 by 150,
    // then 133 by 100, placed at x = 34.
    if (w > bounds_.width) {
        h *= bounds_.width / w;
        w = bounds_.width;
    }
    if (h > bounds_.height) {
        w *= bounds_.height / h;
        h = bounds_.height;
    }
    w = std::round(w);
    h = std::round(h);
    return AM_Rect{std::round(bounds_.x + (bounds_.width - w) * 0.5f), std::round(bounds_.y + (bounds_.height - h) * 0.5f), w, h};
}

void AM_CompositeView::draw(AM_Context& context) {
    const float g = std::clamp(backgroundLevel_, 0.0f, 1.0f);
    context.setPaintRGBA(g, g, g, 1.0f);
    context.fillRect(bounds_);
    const AM_Rect r = imageRect();
    // Rounding can reduce a very flat image to a height of 0, so both sides are tested as well as
    // the pointer.
    if (shown_ != nullptr && r.width > 0.0f && r.height > 0.0f)
        shown_->drawFrameValue(context, r, frameValue_, 1.0f);
}
