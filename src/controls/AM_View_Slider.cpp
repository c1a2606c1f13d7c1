/*
 * Turns mouse, wheel and menu input into parameter values and paints the result, for a single
 * slider and for a box of parallel faders. In the slider, drags, clicks, wheel steps and menu
 * choices end in setSliderValue, which limits the value, switches the pane layer, sends the value
 * and stores it. mouseDown picks the drag mode and the anchor that mouseDrag reads, so a drag
 * relies on the press before it. Handle geometry is derived from value_ on demand, and draw
 * exploits this by swapping the feedback value in while it paints. Values set from outside arrive
 * through setPortValue, while feedback and the highlighted step are polled in onTimer. The fader
 * box keeps a range and a value per fader and sends directly from its own mouseDrag.
 */
#include "controls/AM_View_Slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_View_Pane.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

using AM_ControlSupport::finiteOr;
using AM_ControlSupport::viewInterfaceOf;

// Each row holds the port index, its name, the number of accepted types and then the types, so
// adding a type to a row also means raising its count.
const AM_PortDescriptor kPorts[] = {
    {0, "Slider Value", 4, {AM_ParamType::kStepped, AM_ParamType::kContinuous, AM_ParamType::kXYCoordinate, AM_ParamType::kParamReference}},
    {1, "Feedback", 4, {AM_ParamType::kStepped, AM_ParamType::kContinuous, AM_ParamType::kXYCoordinate, AM_ParamType::kMeter}},
    {2, "Snapping", 1, {AM_ParamType::kComplex}},
};
// The constructors pass these lists to initPorts with a literal count, which has to change along
// with the list. The graphic names serve both the slider and the fader box.
const char* const kColours[] = {"Background", "Border", "Value"};
const char* const kGraphics[] = {"SliderBackground", "SliderValue", "SliderHandle"};




// 1, 2, 2.5, 5 times the powers of ten, from 1 on.
float scaleStep(int32_t k) {
    // k % 4 picks the leading figure and k / 4 the power of ten, so the steps rise with k: k = 6
    // gives 2.5 * 10 = 25 and k = 9 gives 2 * 100 = 200. dragScale relies on that order when it
    // takes the first step that fits.
    static const float base[] = {1.0f, 2.0f, 2.5f, 5.0f};
    return base[k % 4] * std::pow(10.0f, float(k / 4));
}

}  // namespace

AM_View_Slider::AM_View_Slider(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_View_ModClient(viewMan, bounds) {
    initPorts(0, 3, kPorts, 0, nullptr, 3, kColours, 3, kGraphics, false);
    setTypeName("Slider");
    setSendsEditGestures(true);
}

// Caches the range of the value parameter, which the geometry, drag and drawing code use from then
// on. A null param skips both branches, so the earlier range stays in place while the base class
// handles the call.
bool AM_View_Slider::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == kSliderValue && param != nullptr) {
        minimum_ = finiteOr(param->minValue, 0.0f);
        // A maximum that is not finite collapses the range to zero, which the code dividing by the
        // range tests for.
        maximum_ = finiteOr(param->maxValue, minimum_);
        default_ = finiteOr(param->defaultValue, minimum_);
        stepped_ = param->kind() == AM_ParamType::kStepped;
        valueNames_.clear();
        AM_View_Interface* vi = viewInterfaceOf(*this);
        // One name is fetched per whole step, so entry 0 belongs to minimum_ and a range of 0..3
        // gives four names. A range of 4096 or more leaves the list empty rather than asking for
        // thousands of texts.
        if (stepped_ && vi != nullptr && maximum_ - minimum_ < 4096.0f)
            for (float v = minimum_; v <= maximum_; v += 1.0f) {
                char text[32] = {};
                vi->getParameterText(param->ParamID, &v, text);
                // strnlen stops at the buffer's end, so a text that fills all 32 bytes without a
                // terminator is still read within bounds.
                valueNames_.emplace_back(text, strnlen(text, sizeof(text)));
            }
    } else if (port == kFeedback && param != nullptr) {
        // onTimer polls the feedback parameter, so the slider needs timer calls once this port is
        // connected.
        setInTimerChain(true);
    }
    return AM_View_ModClient::connectParameterPort(port, param);
}

// Hands out the address of the live value_, so a reader sees later changes without asking again.
const float* AM_View_Slider::getParameterValuePointer(int32_t port) {
    return port == kSliderValue ? &value_ : AM_View_ModClient::getParameterValuePointer(port);
}

// Takes a value from outside without sending it on or limiting it to the range; valueFraction does
// the limiting when the value is turned into a position.
void AM_View_Slider::setPortValue(int32_t port, const float* value) {
    if (port == kSliderValue && value != nullptr && std::isfinite(*value))
        value_ = *value;
    AM_View_ModClient::setPortValue(port, value);
}

void AM_View_Slider::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ControlSupport::kListLinkableControls) {
        AM_ControlSupport::addLinkableChoice(*this, argument, record);
        return;
    }
    // layers_ holds pointers to attached panes and has to drop one that is being destroyed. The
    // message still goes on to the base class afterwards.
    if (message == AM_ViewMessage::kControlDestroyed && record != nullptr)
        layers_.paneDestroyed(static_cast<const AM_ViewControl*>(record));
    AM_View_ModClient::receiveMessage(sender, message, argument, record);
}

// Applies a value chosen by the user. The argument is in parameter units, not a 0..1 fraction, and
// callers may pass values beyond the range because they are limited here. NaN and infinity are
// ignored.
void AM_View_Slider::setSliderValue(float position) {
    if (!std::isfinite(position))
        return;
    // std::clamp needs its lower bound first, so the two ends are put in order in case the
    // parameter's minimum is above its maximum.
    const float t = std::clamp(position, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
    const float range = maximum_ - minimum_;
    const float fraction = range != 0.0f ? (t - minimum_) / range : 0.0f;
    // The nearest layer is chosen: with a maximum layer of 3, a value at 40% of the range gives
    // 1.2 and so layer 1, and one at 60% gives 1.8 and so layer 2.
    layers_.setCurrentLayer(int32_t(std::lround(fraction * float(layers_.getMaximumLayer()))));
    layers_.applyLayer();
    setNormalisedValue(kSliderValue, &t);
    // Stored before the text is shown, because showSteppedValue reads value_ and would otherwise
    // show the previous step.
    value_ = t;
    if (stepped_)
        showSteppedValue();
}

void AM_View_Slider::showSteppedValue() {
    if (getParamInfo(kSliderValue) != nullptr)
        AM_ControlSupport::showValueText(*this, kSliderValue, AM_ControlSupport::steppedValueText(*this, kSliderValue, value_, valueNames_, minimum_).c_str());
}

// Copies only the two orientation flags; the other slider keeps its own range, insets and value.
void AM_View_Slider::copyAppearanceTo(AM_View_Slider& other) const {
    other.vertical_ = vertical_;
    other.upsideDown_ = upsideDown_;
    other.invalidate();
}

// Gives the handle's place along the travel, 0 at the left or bottom and 1 at the right or top,
// with upsideDown_ already applied. In a range of 0..10 the value 3 gives 0.3, or 0.7 when upside
// down. A zero range counts as the minimum.
float AM_View_Slider::valueFraction() const {
    const float range = maximum_ - minimum_;
    const float f = range != 0.0f ? std::clamp((value_ - minimum_) / range, 0.0f, 1.0f) : 0.0f;
    return upsideDown_ ? 1.0f - f : f;
}

// The test for a graphic matters because updateHandleRect makes handle_ the whole track when there
// is none, and every point on the track would then count as a hit.
bool AM_View_Slider::hitsHandle(vec2 point) {
    updateHandleRect();
    return getGraphic(kSliderHandle) != nullptr && point.x >= handle_.x && point.x <= handle_.x + handle_.width && point.y >= handle_.y &&
           point.y <= handle_.y + handle_.height;
}

// Recomputes handle_ and handleLength_ from the bounds, the insets, the graphic and value_.
// Neither is kept up to date elsewhere in this code, so call this before reading them.
void AM_View_Slider::updateHandleRect() {
    const AM_Rect track{bounds_.x + leftInset_, bounds_.y + topInset_, bounds_.width - leftInset_ - rightInset_, bounds_.height - topInset_ - bottomInset_};
    const AM_Graphic* g = getGraphic(kSliderHandle);
    // Without a usable graphic the length is 0, which lets pointToValue map the full track with no
    // allowance for a handle. The size test also prevents a division by zero below.
    if (g == nullptr || g->getWidth() <= 0 || g->getHeight() <= 0) {
        handle_ = track;
        handleLength_ = 0.0f;
        return;
    }
    const float f = valueFraction();
    handle_ = track;
    if (vertical_) {
        // The handle fills the track's width and keeps the graphic's proportions: a 20 by 40
        // graphic on a track 30 wide becomes 60 high.
        handle_.height = track.width * float(g->getHeight()) / float(g->getWidth());
        // y grows downwards, so the fraction is reversed to put the maximum at the top. With a
        // track of 200, a handle of 60 and a fraction of 0.25, the handle starts 0.75 * 140 = 105
        // below the track's top.
        handle_.y = track.y + (1.0f - f) * (track.height - handle_.height);
        handleLength_ = handle_.height;
    } else {
        handle_.width = track.height * float(g->getWidth()) / float(g->getHeight());
        handle_.x = track.x + f * (track.width - handle_.width);
        handleLength_ = handle_.width;
    }
}

// Maps a point to a value by its absolute place on the track, the reverse of updateHandleRect. If
// the track has no length or the coordinate is not finite, the current value comes back, so
// nothing moves.
float AM_View_Slider::pointToValue(vec2 point) {
    updateHandleRect();
    const float origin = vertical_ ? bounds_.y + topInset_ : bounds_.x + leftInset_;
    const float length = vertical_ ? bounds_.height - topInset_ - bottomInset_ : bounds_.width - leftInset_ - rightInset_;
    const float coordinate = vertical_ ? point.y : point.x;
    if (!(length > 0.0f) || !std::isfinite(coordinate))
        return value_;
    if (stepped_) {
        float g = std::clamp((coordinate - origin) / length, 0.0f, 1.0f);
        if (vertical_)
            g = 1.0f - g;
        // Each step gets an equal band of the track, which is why one is added to the range. For
        // 0..3 there are four bands, and a fraction of 0.6 gives 2.4 and so step 2. The far end
        // gives 4, which the clamp below brings back to 3.
        const float v = float(int32_t((maximum_ - minimum_ + 1.0f) * (upsideDown_ ? 1.0f - g : g) + minimum_));
        return std::clamp(v, minimum_, maximum_);
    }
    float handle = handleLength_;
    // A handle as long as the track would leave no travel, so one pixel is kept.
    if (handle >= length)
        handle = length - 1.0f;
    const float span = length - handle;
    // Half a handle is taken off so that the handle's middle lies under the pointer. On a track of
    // 200 with a handle of 40, a point 60 from the origin gives (60 - 20) / 160 = 0.25, which a
    // vertical slider turns into 0.75 because y grows downwards.
    float g = span > 0.0f ? std::clamp((coordinate - origin - handle * 0.5f) / span, 0.0f, 1.0f) : 0.0f;
    if (vertical_)
        g = 1.0f - g;
    return minimum_ + (maximum_ - minimum_) * (upsideDown_ ? 1.0f - g : g);
}

// Gives the change in value per pixel for relative drags, rounded to a convenient step. A non-zero
// fixedDragScale_ overrides the calculation.
float AM_View_Slider::dragScale() {
    if (fixedDragScale_ != 0.0f)
        return fixedDragScale_;
    updateHandleRect();
    const float r = maximum_ - minimum_;
    const float length = vertical_ ? bounds_.height - topInset_ - bottomInset_ : bounds_.width - leftInset_ - rightInset_;
    float handle = handleLength_;
    if (handle >= length)
        handle = length - 1.0f;
    const float t = length - handle;
    // The factor 1.5 is the tolerance around the real travel: for a wide range a full sweep needs
    // at most 1.5 times the travel, and for a narrow one at least that much.
    const float f = 1.5f * t;
    // Written as a negated comparison so that a NaN travel is caught along with zero and negative
    // ones.
    if (!(t > 0.0f) || !std::isfinite(r))
        return 1.0f;
    if (r > t) {
        // Takes the smallest step that covers the range within the tolerance. With a travel of 100
        // and a range of 1000, steps 1 to 5 reach at most 750 and step 10 reaches 1500, so the
        // result is 10 per pixel.
        for (int32_t k = 0; k < 40; ++k)
            if (r <= scaleStep(k) * f)
                return scaleStep(k);
        return scaleStep(39);
    }
    if (r < t) {
        // Here the step is a divisor. With a travel of 100 and a range of 1, the first step with
        // 150 / step at or below 1 is 200, so the result is 0.005 per pixel and a full sweep takes
        // 200 pixels.
        for (int32_t k = 0; k < 40; ++k)
            if (f / scaleStep(k) <= r)
                return 1.0f / scaleStep(k);
        return 1.0f / scaleStep(39);
    }
    return 1.0f;
}

// Rebuilds the snap points from the raw value of the snapping parameter. The table is cleared
// first, so a failed read leaves no stale points behind.
void AM_View_Slider::readSnapTable() {
    snapTable_.clear();
    const ParamInfo* info = getParamInfo(kSnapping);
    AM_View_Interface* vi = viewInterfaceOf(*this);
    size_t recordSize = 0;
    const void* record = info != nullptr && vi != nullptr ? vi->getValueRecord(info->ParamID, recordSize) : nullptr;
    if (record == nullptr || recordSize < size_t(kSnapRecordSize))
        return;  // no record, or too short to hold its count: no snap points
    const auto* bytes = static_cast<const uint8_t*>(record);
    int32_t count = 0;
    // The count lies after the full block of entries, not before it. memcpy is used here and for
    // the positions because the raw bytes need not be aligned for an int or a float.
    std::memcpy(&count, bytes + kSnapEntries * kSnapEntrySize, sizeof(count));
    // The count comes from the record itself, so it is limited to the number of entry slots before
    // it drives the loop.
    count = std::clamp(count, 0, kSnapEntries);
    for (int32_t i = 0; i < count; ++i) {
        float position = 0.0f;
        std::memcpy(&position, bytes + i * kSnapEntrySize, sizeof(position));
        // A NaN position has no place in an ordering and would break the sort below, so such
        // entries are dropped.
        if (!std::isfinite(position))
            continue;
        const char* name = reinterpret_cast<const char*>(bytes + i * kSnapEntrySize + 4);
        // Each entry is a float followed by a name of at most 20 bytes, which may lack a
        // terminator when it uses them all.
        snapTable_.push_back(SnapPoint{position, std::string(name, strnlen(name, 20))});
    }
    // snap depends on ascending positions. Menu commands carry an index into this sorted table,
    // not into the record.
    std::stable_sort(snapTable_.begin(), snapTable_.end(), [](const SnapPoint& a, const SnapPoint& b) { return a.position < b.position; });
}

// Moves a value to the nearer of its two neighbouring snap points, whose positions are fractions
// of the range. The ends of the range act as neighbours where no point lies on that side. With
// points at 0.25 and 0.75, a fraction of 0.4 goes to 0.25, while 0.1 goes to 0, the minimum.
float AM_View_Slider::snap(float value) const {
    if (!snapping_ || getParamInfo(kSnapping) == nullptr || snapTable_.empty())
        return value;
    const float range = maximum_ - minimum_;
    if (range == 0.0f)
        return value;
    const float d = (value - minimum_) / range;
    float lower = 0.0f, upper = 1.0f;
    for (const SnapPoint& p : snapTable_) {
        if (p.position <= d)
            lower = p.position;
        // The first point at or above the value is the upper neighbour, and stopping there is
        // right only because the table is sorted. A point exactly at the value becomes both
        // neighbours, so the value stays where it is.
        if (p.position >= d) {
            upper = p.position;
            break;
        }
    }
    // At equal distance the lower point wins.
    const float chosen = d - lower <= upper - d ? lower : upper;
    return minimum_ + range * chosen;
}

// Tells whether a click advances a stepped parameter instead of starting a drag. The "only
// buttons" mode limits this to parameters with two states, that is, a range of one.
bool AM_View_Slider::iterativeClick() const {
    if (!stepped_)
        return false;
    return (iterativeMode_ == kIterativeOnlyButtons && std::lround(maximum_ - minimum_) == 1) || iterativeMode_ == kIterativeAll;
}

void AM_View_Slider::clickIteratively() {
    // When the feedback stands for the value, stepping has to start from what is shown, not from
    // the last value set here.
    if (feedbackIsValue_ && getParamInfo(kFeedback) != nullptr)
        value_ = feedback_;
    // Rounds to the nearest whole step and adds one: 2.4 gives 3 and 2.6 gives 4. In a range of
    // 0..3, a value of 3 gives 4, which is past the maximum and wraps to 0.
    float next = std::floor(value_ + 1.5f);
    if (next > maximum_)
        next = minimum_;
    setSliderValue(next);
}

// Pixels moved since the press, positive to the right or upwards; the vertical case is subtracted
// the other way round because y grows downwards.
float AM_View_Slider::axisDelta(vec2 point) const {
    return vertical_ ? mouseDownPoint_.y - point.y : point.x - mouseDownPoint_.x;
}

// Handles the press in a fixed order: modulation spot, menu, iterative click, reset to the
// default, and last the start of a drag. An earlier case ends the call, so with iterative clicking
// on, a press with Control held still steps the value.
bool AM_View_Slider::mouseDown(vec2 point, uint32_t modifiers) {
    if (beginMatrixSpotDrag(point, modifiers))
        return true;
    // The table is read again at each press that gets this far, so the menu and the snapping below
    // work with the parameter's present contents.
    if (getParamInfo(kSnapping) != nullptr)
        readSnapTable();
    snapping_ = !vertical_ && (modifiers & kAlt) != 0;
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* info = getParamInfo(kSliderValue);
    if ((modifiers & kRightButton) != 0) {
        if (info == nullptr || viewMan == nullptr)
            return false;
        viewMan->beginMenu(this, point, 0);
        buildParameterMenu(0);
        buildAssignMenu(0);
        if (!snapTable_.empty())
            viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        // Runs backwards so that the highest position comes first in the menu. The command carries
        // the table index, which handleMenuCommand looks up again.
        for (int32_t k = int32_t(snapTable_.size()) - 1; k >= 0; --k)
            viewMan->addMenuItem(0, AM_MenuCommand::make(kSetToCommand, k), ("set to " + snapTable_[size_t(k)].name).c_str(), 0, nullptr);
        appendRemoveModulationMenu(0, info);
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return false;
    }
    if (iterativeClick()) {
        clickIteratively();
        return true;
    }
    if ((modifiers & kControl) != 0) {
        setSliderValue(mapValue(kSliderValue, 1, default_));
        return false;
    }
    if (feedbackIsValue_ && getParamInfo(kFeedback) != nullptr)
        value_ = feedback_;
    absolute_ = false;
    // Sets the three mode flags afresh. Stepped parameters follow the pointer's position.
    // Continuous ones drag relatively when vertical, when Shift asks for fine steps, or when a
    // horizontal handle is grabbed with enableRelative_ on and no snapping.
    if (stepped_) {
        absolute_ = true;
        relative_ = fine_ = false;
    } else {
        fine_ = (modifiers & kShift) != 0;
        relative_ = vertical_ || fine_ || (enableRelative_ && !snapping_ && hitsHandle(point));
        // For a range above 3, a horizontal press outside the handle sets whole numbers, since
        // mouseDrag rounds in absolute mode.
        if (!relative_ && maximum_ - minimum_ > 3.0f) {
            AM_STD::log("click ain't in handle, we set a straight value");
            absolute_ = true;
        }
    }
    // The anchor for relative and fine drags. They are measured from here and not from the last
    // move, so rounding errors do not add up. It must be set before the mouseDrag call below.
    valueAtMouseDown_ = value_;
    mouseDownPoint_ = point;
    // An absolute press moves the value to the pointer at once, while a relative one leaves it
    // alone until the pointer moves.
    if (!(relative_ && !stepped_ && !absolute_))
        mouseDrag(point, modifiers);
    // Goes out on every press that starts a drag, even a relative one that has not changed the
    // value.
    const float current = mapValue(kSliderValue, 0, value_);
    sendValue(kSliderValue, &current);
    return true;
}

// Tries the modes from top to bottom and the first match decides, so the order of the branches is
// part of the behaviour. Most branches leave limiting to setSliderValue.
void AM_View_Slider::mouseDrag(vec2 point, uint32_t) {
    if (isDepthDragging()) {
        // Only the movement since the previous call is passed on, so the previous point has to be
        // renewed each time or the same distance would count again.
        MC_adjustMatrixParameter(getPreviousPoint().y - point.y);
        setPreviousPoint(point);
        return;
    }
    // An iterative click has done its work in mouseDown, and a small movement before release must
    // not change the value again.
    if (iterativeClick() || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const float range = maximum_ - minimum_;
    const float length = vertical_ ? bounds_.height : bounds_.width;
    float t;
    if (absolute_ && fixedDragScale_ == 0.0f) {
        // Rounds to the nearest whole number, for instance 63.6 to 64. Snapping comes after the
        // rounding, because a snap point may lie between whole numbers.
        t = std::floor(pointToValue(point) + 0.5f);
        if (!stepped_)
            t = snap(t);
    } else if (fine_) {
        // Fine mode moves 0.01 per pixel whatever the range or the track length, so 100 pixels
        // change the value by 1.
        t = std::clamp(valueAtMouseDown_ + 0.01f * axisDelta(point), minimum_, maximum_);
    } else if (length > range * 100.0f && fixedDragScale_ == 0.0f) {
        // With over 100 pixels per unit the value follows the pointer in hundredths, such as
        // 0.4567 becoming 0.46. This is tested before the relative branch, so a vertical slider
        // with a range of 0..1 and a height of 200 takes this path.
        t = std::floor(pointToValue(point) * 100.0f + 0.5f) * 0.01f;
    } else if (relative_ && !stepped_) {
        t = valueAtMouseDown_ + axisDelta(point) * dragScale();
    } else {
        updateHandleRect();
        // The remaining case maps the position within the bounds less a one-pixel border, with the
        // handle's middle under the pointer. Unlike pointToValue, it takes no account of the
        // insets.
        const float hl = std::floor(handleLength_ * 0.5f);
        const float span = (vertical_ ? bounds_.height : bounds_.width) - 2.0f - handleLength_;
        if (!(span > 0.0f) || range == 0.0f)
            return;
        float f = vertical_ ? 1.0f - (point.y - (bounds_.y + 1.0f + hl)) / span : (point.x - (bounds_.x + 1.0f + hl)) / span;
        // Moves the fraction to the nearest step: with a range of 4, 0.6 gives 2.4, rounds to 2
        // and becomes 0.5.
        if (stepped_)
            f = std::floor(f * range + 0.5f) / range;
        t = upsideDown_ ? maximum_ - range * f : minimum_ + range * f;
        if (!stepped_)
            t = snap(t);
        // Movement that does not change the value stops here and is not sent again.
        if (t == value_)
            return;
    }
    setSliderValue(t);
}

// Ending a modulation depth drag returns early, so it never triggers the return to the default
// that wantRTZ_ asks for.
void AM_View_Slider::mouseUp(vec2, uint32_t) {
    if (isDepthDragging()) {
        endDepthDrag();
        return;
    }
    if (wantRTZ_)
        setSliderValue(default_);
}

void AM_View_Slider::mouseDoubleClick(vec2 point, uint32_t modifiers) {
    if (resetMatrixParameter(point))
        return;
    // The second press of a quick pair arrives here as a double click, so it is handed to
    // mouseDown to count as one more step instead of resetting the value.
    if (iterativeClick()) {
        mouseDown(point, modifiers);
        return;
    }
    AM_ViewMan* viewMan = getViewMan();
    // The undo entry is added before the value changes, while the parameter still holds its old
    // value.
    if (const ParamInfo* info = getParamInfo(kSliderValue); info != nullptr && viewMan != nullptr)
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
    setSliderValue(default_);
}

// Ignored for sliders that spring back to their default and while a button is held, so the wheel
// does not interfere with a drag.
void AM_View_Slider::mouseWheel(int32_t steps, uint32_t modifiers) {
    if (wheelMatrixSpot(steps, modifiers) || wantRTZ_ || isButtonHeld())
        return;
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* info = getParamInfo(kSliderValue);
    // The flag lets a run of wheel steps share one undo entry: the first step adds it, and later
    // ones skip this until the flag is cleared.
    if (info != nullptr && viewMan != nullptr && !viewMan->getWheelUndoFlag()) {
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
        viewMan->setWheelUndoFlag(true);
    }
    // A range of up to one moves by hundredths, unless step names exist: a named two-state
    // parameter moves by a whole step. Shift selects hundredths in any range.
    const float step = (modifiers & kShift) != 0 || (maximum_ - minimum_ <= 1.0f && valueNames_.empty()) ? 0.01f : 1.0f;
    // Only the sign of steps counts, so each call moves by a single step however large the number
    // is.
    const bool up = upsideDown_ ? steps < 0 : steps >= 0;
    const float v = std::clamp(value_ + (up ? step : -step), minimum_, maximum_);
    if (v != value_)
        setSliderValue(v);
}

bool AM_View_Slider::mouseEnter(vec2) {
    const ParamInfo* info = getParamInfo(kSliderValue);
    if (info != nullptr && (info->flags & AM_ParamFlag::kHidden) != 0)
        return false;
    if (stepped_) {
        showSteppedValue();
        return true;
    }
    const float v = mapValue(kSliderValue, 0, value_);
    displayValueInfo(kSliderValue, &v);
    return true;
}

void AM_View_Slider::onTimer() {
    const ParamInfo* info = getParamInfo(kFeedback);
    if (info == nullptr || !isVisible(true))
        return;
    // A reading that is not finite is replaced by the old feedback, so it counts as no change and
    // causes no repaint.
    const float current = finiteOr(AM_ControlSupport::currentValue(*this, kFeedback), feedback_);
    if (current != feedback_) {
        feedback_ = current;
        invalidate();
    }
}

// Any text other than the two known ones turns iterative clicking off.
void AM_View_Slider::preferenceChanged(const char* key, const char* value) {
    if (key != nullptr && std::strcmp(key, "Iterative Mode") == 0 && value != nullptr)
        iterativeMode_ = std::strcmp(value, "Only Buttons") == 0 ? kIterativeOnlyButtons : std::strcmp(value, "All") == 0 ? kIterativeAll : kIterativeOff;
    AM_View_ModClient::preferenceChanged(key, value);
}

void AM_View_Slider::draw(AM_Context& context) {
    // updateHandleRect, valueFraction and the painting below all read value_, so the feedback is
    // swapped in for the length of the call. The old value must be put back at the end; an early
    // return added in between would leave the feedback in its place.
    const float saved = value_;
    if (feedbackIsValue_)
        value_ = feedback_;
    const AM_Rect& b = bounds_;
    const float range = maximum_ - minimum_;
    if (const AM_Graphic* g = getGraphic(kSliderBackground))
        g->drawFrameValue(context, b, 1.0f, 1.0f);
    if (const AM_Graphic* g = getGraphic(kSliderHandle)) {
        updateHandleRect();
        g->drawFrameValue(context, handle_, 1.0f, 1.0f);
    }
    AM_ControlSupport::fill(context, getColour(kBackground), b);
    AM_ControlSupport::outline(context, getColour(kBorder), b, 0.5f);
    if (const AM_Graphic* g = getGraphic(kSliderValueGraphic))
        g->drawFrameValue(context, b, range != 0.0f ? std::clamp((value_ - minimum_) / range, 0.0f, 1.0f) : 0.0f, 1.0f);
    if (const AM_Colour* c = getColour(kValue)) {
        context.setPaintColour(c);
        const AM_Rect inner{b.x + 1.0f, b.y + 1.0f, b.width - 2.0f, b.height - 2.0f};
        // With a feedback parameter connected, the bar shows the feedback on that parameter's own
        // range, even if feedbackIsValue_ is off. Bar and handle can then show different values.
        if (const ParamInfo* fb = getParamInfo(kFeedback))
            AM_ControlSupport::fillValueBar(context, inner, feedback_, finiteOr(fb->minValue, 0.0f), finiteOr(fb->maxValue, 0.0f), vertical_);
        else
            AM_ControlSupport::fillValueBar(context, inner, value_, minimum_, maximum_, vertical_);
    }
    if (vectorForm_.needed(*this, {kSliderBackground, kSliderValueGraphic, kSliderHandle}, getColour(kValue) != nullptr))
        drawPlainForm(context);
    // Only an editable view outlines the area left by the insets, to show the travel while they
    // are adjusted.
    if (isEditable() && (leftInset_ != 0.0f || topInset_ != 0.0f || rightInset_ != 0.0f || bottomInset_ != 0.0f)) {
        context.setPaintARGB(0xff880044u);
        context.strokeRect(AM_Rect{b.x + leftInset_, b.y + topInset_, b.width - leftInset_ - rightInset_, b.height - topInset_ - bottomInset_}, 1.0f);
    }
    drawMatrixSpot(context);
    value_ = saved;
}

void AM_View_Slider::drawPlainForm(AM_Context& context) const {
    const AM_Rect track{bounds_.x + leftInset_, bounds_.y + topInset_, bounds_.width - leftInset_ - rightInset_,
                        bounds_.height - topInset_ - bottomInset_};
    // Naming the sides by direction of travel lets both orientations share the size calculations;
    // only the placement further down differs.
    const float across = vertical_ ? track.width : track.height, along = vertical_ ? track.height : track.width;
    if (!(across > 2.0f) || !(along > 2.0f))
        return;
    // A groove down the middle of the travel and a thumb across it at the value.
    const float groove = std::max(2.0f, across * 0.2f);
    const float thumb = std::clamp(across * 0.5f, 3.0f, along * 0.25f);
    // Called from draw while the feedback may be swapped into value_, so the thumb follows
    // whichever value is being shown.
    const float f = valueFraction();
    context.setPaintColour(AM_ControlSupport::VectorForm::trackColour(*this, getColour(kBorder)));
    AM_Rect thumbRect = track;
    if (vertical_) {
        context.fillRect(AM_Rect{track.x + (across - groove) * 0.5f, track.y, groove, along});
        thumbRect.y = track.y + (1.0f - f) * (along - thumb);
        thumbRect.height = thumb;
    } else {
        context.fillRect(AM_Rect{track.x, track.y + (across - groove) * 0.5f, along, groove});
        thumbRect.x = track.x + f * (along - thumb);
        thumbRect.width = thumb;
    }
    context.setPaintColour(AM_ControlSupport::VectorForm::valueColour(*this, nullptr));
    context.fillRoundedRect(thumbRect, 2.0f);
}

// Draws a vertical line from the handle's middle to where the modulation would take it. depth is a
// percentage of the travel: with a travel of 140, a depth of 50 reaches 70 pixels up and -50
// reaches 70 down.
void AM_View_Slider::drawModulation(AM_Context& context, float depth, int32_t, const AM_Colour* colourA, const AM_Colour* colourB) {
    if (depth == 0.0f || !std::isfinite(depth))
        return;
    updateHandleRect();
    const vec2 centre{handle_.x + handle_.width * 0.5f, handle_.y + handle_.height * 0.5f};
    const float travel = (bounds_.height - handle_.height - topInset_ - bottomInset_) * depth * 0.01f;
    // These limits keep the line's end where the handle's middle can be. They are ordered again in
    // the clamp, since a handle taller than the bounds would swap them.
    const float lowest = bounds_.y + handle_.height * 0.5f, highest = bounds_.y + bounds_.height - handle_.height * 0.5f;
    const vec2 end{centre.x, std::clamp(centre.y - travel, std::min(lowest, highest), std::max(lowest, highest))};
    // The wide stroke goes first so that the narrow one lies on top and leaves the first colour as
    // an edge.
    context.setPaintColour(colourA);
    context.drawLine(centre, end, 3.0f);
    context.setPaintColour(colourB);
    context.drawLine(centre, end, 1.5f);
}

bool AM_View_Slider::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_View_ModClient::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kEditCommand, kEditVertical), "vertical",
                         AM_MenuFlags::kCheckable | (vertical_ ? AM_MenuFlags::kChecked : 0), nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kEditCommand, kEditUpsideDown), "upsideDown",
                         AM_MenuFlags::kCheckable | (upsideDown_ ? AM_MenuFlags::kChecked : 0), nullptr);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        AM_ControlSupport::addValueToStringMenu(*this, menu, kSliderValue);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        // Panes check their entry only for themselves as the record: these entries carry no mark.
        const int32_t panes = menu.addSubMenu(0, "Attach Pane", this);
        // A pane picked from this submenu comes back to handleMenuCommand as a kObjectChoice, with
        // the pane as the item's object.
        if (panes > 0)
            sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kListAttachablePanes, panes, &layers_);
    });
}

// Serves two menus told apart by tag: 0 for the right-button menu built in mouseDown, and
// kContextMenuTag for the layout entries. What neither claims goes to the base class.
bool AM_View_Slider::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    const int32_t kind = AM_MenuCommand::kind(item.command);
    if (chosen && tag == 0 && kind == kSetToCommand) {
        const int32_t k = AM_MenuCommand::argument(item.command);
        // The index is checked against the present table, which may have become shorter since the
        // menu was built.
        if (k < 0 || size_t(k) >= snapTable_.size())
            return false;
        setSliderValue(minimum_ + (maximum_ - minimum_) * snapTable_[size_t(k)].position);
        return true;
    }
    if (chosen && tag == kContextMenuTag) {
        if (kind == kEditCommand && (AM_MenuCommand::argument(item.command) == kEditVertical || AM_MenuCommand::argument(item.command) == kEditUpsideDown)) {
            // A reference picks the flag, so one toggle serves both entries.
            bool& flag = AM_MenuCommand::argument(item.command) == kEditVertical ? vertical_ : upsideDown_;
            flag = !flag;
            invalidate();
            return true;
        }
        if (AM_ControlSupport::chooseFormatter(*this, kSliderValue, item))
            return true;
        if (kind == AM_ViewMessage::kObjectChoice) {
            // The choice can name any object, so the cast decides. Something that is not a pane is
            // refused here and does not reach the base class.
            if (auto* pane = dynamic_cast<AM_View_Pane*>(static_cast<AM_ViewControl*>(item.object))) {
                layers_.attach(pane, -1);
                invalidate();
                return true;
            }
            return false;
        }
    }
    return AM_View_ModClient::handleMenuCommand(x, tag, chosen, item);
}

// Returns how many entries this call added, those of the base class included, not the size of the
// table. Direction and order are not listed here; writeControl and readProperty handle them by
// name.
int32_t AM_View_Slider::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_View_ModClient::getPropertyTable(table);
    table.push_back(describe(kFloat, "leftInset", &leftInset_, 0, 16, 0, 1));
    table.push_back(describe(kFloat, "rightInset", &rightInset_, 0, 16, 0, 1));
    table.push_back(describe(kFloat, "topInset", &topInset_, 0, 16, 0, 1));
    table.push_back(describe(kFloat, "bottomInset", &bottomInset_, 0, 16, 0, 1));
    table.push_back(describe(kYesNo, "feedbackIsValue", &feedbackIsValue_, 0, 1, 0, 1));
    table.push_back(describe(kYesNo, "wantRTZ", &wantRTZ_, 0, 1, 0, 1));
    table.push_back(describe(kYesNo, "enableRelative", &enableRelative_, 0, 1, 1, 1));
    return int32_t(table.size() - first);
}

bool AM_View_Slider::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (std::strcmp(name, "direction") == 0) {
        // Any text other than "vertical" means horizontal.
        vertical_ = std::strcmp(value, "vertical") == 0;
        return true;
    }
    if (std::strcmp(name, "order") == 0) {
        upsideDown_ = std::strcmp(value, "upsideDown") == 0;
        return true;
    }
    if (std::strcmp(name, "clientpane") == 0) {
        // A slot number out of range still counts as handled: the property is known, so it must
        // not be passed on to the base class.
        if (id < 0 || id >= LayerSelectionExtension::kMaximumPanes)
            return true;
        // The pane is looked up by name at this moment, so one that does not exist yet is not
        // attached.
        if (AM_View_Pane* pane = AM_ControlSupport::findClientPane(*this, value))
            layers_.attach(pane, id);
        return true;
    }
    return AM_View_ModClient::readProperty(name, id, value);
}

void AM_View_Slider::writeControl(AM_LayoutWriter& writer) {
    AM_View_ModClient::writeControl(writer);
    const char* name = getName();
    writer.add("\nPROPERTY control='%s' name='direction' id='0' value='%s'", name, vertical_ ? "vertical" : "horizontal");
    // Written only when set, so a layout without this line leaves the flag at its initial state.
    if (upsideDown_)
        writer.add("\nPROPERTY control='%s' name='order' id='0' value='upsideDown'", name);
}

void AM_View_Slider::writeProperties(AM_LayoutWriter& writer) {
    AM_View_ModClient::writeProperties(writer);
    // Empty slots are skipped and the slot number is written as the id, so the panes return to the
    // same slots when read.
    for (int32_t slot = 0; slot < LayerSelectionExtension::kMaximumPanes; ++slot)
        if (const AM_View_Pane* pane = layers_.getPane(slot))
            writer.addDeferred("\nPROPERTY control='%s' name='clientpane' id='%d' value='%s'", getName(), slot, pane->getName());
}

// ---- fader box

namespace {

// Port 0 carries the highlighted step and port i the value of fader i - 1. This offset by one
// recurs wherever the fader box turns a port into a fader.
std::vector<AM_PortDescriptor> faderPorts() {
    std::vector<AM_PortDescriptor> ports(AM_View_FaderBox::kFaders + 1);
    ports[0].index = 0;
    std::snprintf(ports[0].name, sizeof(ports[0].name), "Hilite Step");
    ports[0].typeCount = 3;
    ports[0].types[0] = AM_ParamType::kStepped;
    ports[0].types[1] = AM_ParamType::kContinuous;
    ports[0].types[2] = AM_ParamType::kMeter;
    for (int32_t i = 1; i <= AM_View_FaderBox::kFaders; ++i) {
        ports[size_t(i)].index = i;
        std::snprintf(ports[size_t(i)].name, sizeof(ports[size_t(i)].name), "Value %d", i);
        ports[size_t(i)].typeCount = 3;
        ports[size_t(i)].types[0] = AM_ParamType::kStepped;
        ports[size_t(i)].types[1] = AM_ParamType::kContinuous;
        ports[size_t(i)].types[2] = AM_ParamType::kXYCoordinate;
    }
    return ports;
}

const char* const kFaderColours[] = {"Background", "Border", "Value", "Hilite"};

}  // namespace

AM_View_FaderBox::AM_View_FaderBox(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // Built on first use and then shared by all fader boxes. Being static, the storage behind
    // ports.data() outlives each of them.
    static const std::vector<AM_PortDescriptor> ports = faderPorts();
    initPorts(0, int32_t(ports.size()), ports.data(), 0, nullptr, 4, kFaderColours, 3, kGraphics, true);
    setTypeName("FaderBox16");
}

// Keeps each fader's own range, so neighbouring faders may have quite different limits.
bool AM_View_FaderBox::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port >= 1 && port <= kFaders && param != nullptr) {
        Fader& f = faders_[size_t(port - 1)];
        f.minimum = finiteOr(param->minValue, 0.0f);
        f.maximum = finiteOr(param->maxValue, f.minimum);
        f.defaultValue = finiteOr(param->defaultValue, f.minimum);
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

void AM_View_FaderBox::setPortValue(int32_t port, const float* value) {
    if (port >= 1 && port <= kFaders && value != nullptr && std::isfinite(*value))
        faders_[size_t(port - 1)].value = *value;
    AM_ViewControl::setPortValue(port, value);
}

void AM_View_FaderBox::onTimer() {
    if (getParamInfo(0) == nullptr)
        return;
    const float v = AM_ControlSupport::currentValue(*this, 0);
    // Converting a float beyond the int32_t range is undefined, so very large values are refused
    // before the cast below.
    if (!std::isfinite(v) || std::fabs(v) > 1e9f)
        return;
    // The remainder of a negative number is negative in C++, so kFaders is added and the remainder
    // taken again. With 16 faders, 17 gives 1 and -1 gives 15.
    const int32_t step = ((int32_t(v) % kFaders) + kFaders) % kFaders;
    if (step != highlighted_) {
        highlighted_ = step;
        AM_ViewControl::setPortValue(0, &v);
    }
}

// Divides the bounds, less a one-pixel border, into equal columns for vertical faders or rows for
// horizontal ones. Half a pixel comes off each side, leaving a gap of one. With 16 faders in
// bounds 162 wide, a column spans 10 and its cell is 9 wide.
AM_Rect AM_View_FaderBox::cell(int32_t fader) const {
    const AM_Rect inner{bounds_.x + 1.0f, bounds_.y + 1.0f, bounds_.width - 2.0f, bounds_.height - 2.0f};
    if (vertical_) {
        const float w = inner.width / float(kFaders);
        return AM_Rect{inner.x + w * float(fader) + 0.5f, inner.y, w - 1.0f, inner.height};
    }
    const float h = inner.height / float(kFaders);
    return AM_Rect{inner.x, inner.y + h * float(fader) + 0.5f, inner.width, h - 1.0f};
}

void AM_View_FaderBox::draw(AM_Context& context) {
    const AM_Rect& b = bounds_;
    if (const AM_Graphic* g = getGraphic(kSliderBackground))
        g->drawFrameValue(context, b, 1.0f, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), b);
    AM_ControlSupport::outline(context, getColour(kBorder), b, 0.5f);
    const AM_Graphic* strip = getGraphic(kSliderValueGraphic);
    const AM_Graphic* handle = getGraphic(kSliderHandle);
    for (int32_t i = 0; i < kFaders; ++i) {
        const Fader& f = faders_[size_t(i)];
        const AM_Rect c = cell(i);
        const float range = f.maximum - f.minimum;
        const float fraction = range != 0.0f ? std::clamp((f.value - f.minimum) / range, 0.0f, 1.0f) : 0.0f;
        if (strip != nullptr)
            strip->drawFrameValue(context, c, fraction, 1.0f);
        // Without a highlight colour, the highlighted fader is painted like the others.
        const AM_Colour* colour = i == highlighted_ && getColour(kHilite) != nullptr ? getColour(kHilite) : getColour(kValue);
        if (colour != nullptr) {
            context.setPaintColour(colour);
            const AM_Rect inner{c.x + 1.0f, c.y + 1.0f, c.width - 2.0f, c.height - 2.0f};
            AM_ControlSupport::fillValueBar(context, inner, f.value, f.minimum, f.maximum, vertical_);
            // A highlighted bar less than a pixel high would hardly show, so a thin line at the
            // zero level marks the step instead.
            if (i == highlighted_ && vertical_ && std::fabs(f.value / (range != 0.0f ? range : 1.0f)) * inner.height < 1.0f) {
                // Finds where zero lies in the range: for -1..1 and a height of 100 this adds 100
                // * -1 / 2 = -50 to the bottom edge, which is the middle.
                const float zero = inner.y + inner.height + (range != 0.0f ? inner.height * f.minimum / range : 0.0f);
                context.fillRect(AM_Rect{inner.x, zero - 0.5f, inner.width, 1.0f});
            }
        }
        if (handle != nullptr && handle->getWidth() > 0 && handle->getHeight() > 0) {
            AM_Rect h = c;
            if (vertical_) {
                h.height = c.width * float(handle->getHeight()) / float(handle->getWidth());
                h.y = c.y + (1.0f - fraction) * (c.height - h.height);
            } else {
                h.width = c.height * float(handle->getWidth()) / float(handle->getHeight());
                h.x = c.x + fraction * (c.width - h.width);
            }
            handle->drawFrameValue(context, h, fraction, 1.0f);
        }
    }
}

bool AM_View_FaderBox::mouseDown(vec2 point, uint32_t modifiers) {
    if ((modifiers & kRightButton) != 0)
        return false;
    // The press is treated as the first movement, so a click alone sets a fader.
    mouseDrag(point, modifiers);
    return true;
}

// Looks up the fader under the pointer afresh on each call, so one sweep across the box can set
// several faders in turn. A point in the gap between two cells changes nothing.
void AM_View_FaderBox::mouseDrag(vec2 point, uint32_t) {
    const AM_Rect inner{bounds_.x + 1.0f, bounds_.y + 1.0f, bounds_.width - 2.0f, bounds_.height - 2.0f};
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !(inner.width > 0.0f) || !(inner.height > 0.0f))
        return;
    for (int32_t i = 0; i < kFaders; ++i) {
        const AM_Rect c = cell(i);
        const bool inside = vertical_ ? point.x >= c.x && point.x < c.x + c.width : point.y >= c.y && point.y < c.y + c.height;
        if (!inside)
            continue;
        // Limited to 0..1, so dragging past the end of a fader holds it at its minimum or maximum.
        const float f = std::clamp(vertical_ ? 1.0f - (point.y - inner.y) / inner.height : (point.x - inner.x) / inner.width, 0.0f, 1.0f);
        Fader& fader = faders_[size_t(i)];
        const float v = fader.minimum + (fader.maximum - fader.minimum) * f;
        // A repeated value is not sent. The new one is stored before sending, and the port is i +
        // 1 because port 0 is the highlight.
        if (v != fader.value) {
            fader.value = v;
            setNormalisedValue(i + 1, &v);
        }
        return;
    }
}

bool AM_View_FaderBox::readProperty(const char* name, int32_t id, const char* value) {
    if (name != nullptr && value != nullptr && std::strcmp(name, "direction") == 0) {
        vertical_ = std::strcmp(value, "vertical") == 0;
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

void AM_View_FaderBox::writeControl(AM_LayoutWriter& writer) {
    AM_ViewControl::writeControl(writer);
    writer.add("\nPROPERTY control='%s' name='direction' id='0' value='%s'", getName(), vertical_ ? "vertical" : "horizontal");
}
