/*
 * Draws and edits a pattern of step values between -1 and 1, or a moving wave trail when the steps
 * are hidden. Values arrive through setPortValue() and leave through sendSteps(), which sends the
 * whole array at once. A mouse press takes a snapshot, and the drag tools rebuild the steps from
 * it, clamp them, put back what the selection protects and send the result. Menu commands follow
 * the same course, and some tools first pack the affected steps into a workbench so that a
 * scattered selection is treated as one unbroken run. The timer polls the meter ports for the
 * playing step and the wave, and decides which of the two displays is shown and whether editing is
 * possible.
 */
#include "editors/AM_View_GenericStep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "controls/AM_ControlSupport.h"
#include "editors/AM_EditorSupport.h"
#include "editors/AM_RecordUndo.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace {

const AM_PortDescriptor kPorts[] = {
    {0, "Steps", 1, {0x904}},
    {1, "Meter", 1, {AM_ParamType::kMeter}},
    {2, "NumSteps", 1, {AM_ParamType::kStepped}},
    {3, "StepMode", 1, {AM_ParamType::kStepped}},
    {4, "WaveMode", 1, {AM_ParamType::kMeter}},
    {5, "WaveVal", 1, {AM_ParamType::kMeter}},
};
const char* const kColours[] = {"Background", "Border", "Dot", "Line", "Text", "SelectDot", "Meter", "Fill"};
const char* const kGraphics[] = {"Background"};
const iView_PropertyInterface::ValueName kDotShapes[] = {"square", "circle"};

// Packs the id together with the kind kOwnCommand. handleMenuCommand() checks that kind and
// unpacks the id again for runCommand().
constexpr int32_t command(int32_t id) { return AM_MenuCommand::make(AM_View_GenericStep::kOwnCommand, id); }

// NaN and infinity become 0, so that no bad value from a port or a calculation stays in the
// pattern.
float clampStep(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }

// Into [-1, 1) by whole turns of 2: the shift tool lets a pattern wrap from top to bottom.
float wrapStep(float v) {
    if (!std::isfinite(v))
        return 0.0f;
    // For example 1.25 gives floor(1.125) = 1 turn and so -0.75, and -1.5 gives floor(-0.25) = -1
    // and so 0.5. Exactly 1 wraps to -1.
    return v - 2.0f * std::floor((v + 1.0f) * 0.5f);
}

}  // namespace

// One tool shared by all views of this type, held as an index from 0. Choosing a tool in one
// view's menu changes what Alt-drag does in the others too.
int32_t& AM_View_GenericStep::altTool() {
    static int32_t tool = kToolErase;
    return tool;
}

// Also shared by all views, so that steps copied in one can be pasted into another.
AM_View_GenericStep::Clipboard& AM_View_GenericStep::clipboard() {
    static Clipboard board;
    return board;
}

AM_View_GenericStep::AM_View_GenericStep(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 6, kPorts, 0, nullptr, 8, kColours, 1, kGraphics, true);
    setTypeName("GenericStep");
    // The tool is shared, so creating another view puts the existing ones back to Erase as well.
    altTool() = kToolErase;
    // A draw r becomes 2r - 3: 1 gives -1, 1.5 gives 0 and 2 gives 1.
    for (float& v : values_)
        v = (AM_EditorSupport::sharedRandom() - 1.0f) * 2.0f - 1.0f;
    snapshot_ = values_;
}

AM_View_GenericStep::~AM_View_GenericStep() = default;

// ---- ports

bool AM_View_GenericStep::connectParameterPort(int32_t port, const ParamInfo* param) {
    // A maximum between 16 and 32 marks the NumSteps value as an index into kCountTable; with
    // another maximum the value is the step count itself. setPortValue() and the menu both rely on
    // this choice.
    if (param != nullptr && port == kNumSteps)
        tableMode_ = param->maxValue > 16.0f && param->maxValue < 32.0f;
    // The maximum of the Steps parameter is a size in bytes at 4 per float, so 256 means 64 steps.
    // The clamp comes before the conversion because a float too large for int32_t has no defined
    // result. In table mode the count comes from the NumSteps port instead.
    if (param != nullptr && port == kSteps && !tableMode_ && std::isfinite(param->maxValue))
        setNumSteps(int32_t(std::clamp(param->maxValue, 0.0f, 4.0f * kMaximumSteps)) / 4);
    return AM_ViewControl::connectParameterPort(port, param);
}

// Keeps numSteps_ between 1 and kMaximumSteps. The division in refreshGeometry(), the modulo
// operations and the limits in clampIndex() need it to be at least 1.
void AM_View_GenericStep::setNumSteps(int32_t count) {
    const int32_t clamped = std::clamp(count, 1, kMaximumSteps);
    if (clamped != count)
        AM_STD::log("%s: %d steps asked for, showing %d", getName(), count, clamped);
    if (clamped != numSteps_) {
        numSteps_ = clamped;
        invalidate();
    }
}

void AM_View_GenericStep::setPortValue(int32_t port, const float* value) {
    // A send of our own that comes back is skipped, so that it can't overwrite steps in the middle
    // of a drag. The value pointer only serves this test; the data itself is read with
    // readRecord().
    if (port == kSteps && getParamInfo(kSteps) != nullptr && !AM_EditorSupport::isOwnSend(value)) {
        std::array<uint8_t, sizeof(float) * kMaximumSteps> bytes{};
        const size_t count = AM_EditorSupport::readRecord(*this, kSteps, bytes) / sizeof(float);
        std::array<float, kMaximumSteps> read{};
        std::memcpy(read.data(), bytes.data(), sizeof(read));
        // Only the floats that were read are taken over. A shorter record leaves the remaining
        // steps as they are.
        for (size_t i = 0; i < count; ++i)
            values_[i] = clampStep(read[i]);
        invalidate();
    } else if (port == kNumSteps && value != nullptr && std::isfinite(*value)) {
        if (tableMode_) {
            // The fraction is cut off after limiting to the table, so 2.9 selects entry 2 and a
            // negative value entry 0.
            const int32_t index = int32_t(std::clamp(*value, 0.0f, float(kCountTable.size() - 1)));
            setNumSteps(kCountTable[size_t(index)]);
        } else {
            // Limited first so that the conversion is defined; setNumSteps() then brings the
            // result into the real range and logs if it had to.
            setNumSteps(int32_t(std::clamp(*value, -1.0f, 1000.0f)));
        }
    } else if (port == kStepMode && value != nullptr && std::isfinite(*value)) {
        // A mode other than 0, 1 or 2 is kept as it is, and draw() logs it instead of drawing
        // steps.
        const int32_t mode = int32_t(std::clamp(*value, -1.0f, 100.0f));
        if (mode != stepMode_) {
            stepMode_ = mode;
            invalidate();
        }
    }
    AM_ViewControl::setPortValue(port, value);
}

// Changes the stored value only: nothing is sent or redrawn, and an index outside the array is
// ignored. Steps beyond the shown count can be set too.
void AM_View_GenericStep::setStep(int32_t index, float value) {
    if (index >= 0 && index < kMaximumSteps)
        values_[size_t(index)] = clampStep(value);
}

// Replaces the marks rather than adding to them. An empty list ends the selection, which makes all
// steps editable again, since an inactive selection protects nothing.
void AM_View_GenericStep::setSelection(const std::vector<int32_t>& marked) {
    selected_.fill(false);
    for (int32_t i : marked)
        if (i >= 0 && i < kMaximumSteps)
            selected_[size_t(i)] = true;
    selectionActive_ = !marked.empty();
    invalidate();
}

// Newest position first, the order in which drawWave() keeps the trail.
std::vector<float> AM_View_GenericStep::trailPositions() const {
    std::vector<float> out;
    for (const vec2& p : trail_)
        out.push_back(p.x);
    return out;
}

// draw(), the mouse, the keys and the menu all use this test, so that steps can be edited only
// while they are the display shown. stepsShown_ is kept up to date by timerTick().
bool AM_View_GenericStep::stepsEditable() const { return stepsShown_ && getParamInfo(kSteps) != nullptr; }

void AM_View_GenericStep::sendSteps() {
    if (getParamInfo(kSteps) == nullptr)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(values_.data());
    // Sends all kMaximumSteps values, including those beyond numSteps_, so hidden steps are kept
    // when the count grows again.
    AM_EditorSupport::sendRecord(*this, kSteps, std::span<const uint8_t>(bytes, sizeof(values_)), 0);
    // The info line follows anchorIndex_, so a caller that changes another step has to move the
    // anchor first, as keyChar() does.
    showStep(anchorIndex_);
}

void AM_View_GenericStep::showStep(int32_t index) {
    const int32_t i = clampIndex(index);
    char text[32];
    // Steps are counted from 1 and values shown as percent: step 0 at 0.5 reads "#1=50.00".
    std::snprintf(text, sizeof(text), "#%d=%.2f", i + 1, double(values_[size_t(i)] * 100.0f));
    AM_EditorSupport::showInfo(*this, "Step Value", text);
}

int32_t AM_View_GenericStep::clampIndex(int32_t index) const { return std::clamp(index, 0, numSteps_ - 1); }

float AM_View_GenericStep::meterValue(int32_t port) const {
    return AM_ControlSupport::currentValue(const_cast<AM_View_GenericStep&>(*this), port);
}

// ---- geometry

void AM_View_GenericStep::refreshGeometry() {
    // Leaves a margin of 5 pixels on each side. All conversions between steps and points work
    // inside this rectangle.
    inner_ = AM_Rect{bounds_.x + 5.0f, bounds_.y + 5.0f, bounds_.width - 10.0f, bounds_.height - 10.0f};
    // With 190 pixels inside and 16 steps the exact width is 11.875, so each step gets 11 pixels
    // and 14 pixels stay free on the right.
    const float exact = inner_.width / float(numSteps_);
    // Whole pixels per step; a control narrower than its steps keeps the exact width, so that
    // every step stays reachable and nothing divides by a width of 0.
    stepWidth_ = std::floor(exact);
    // Written as a negation so that a NaN width is caught too. 90 pixels for 128 steps keep 0.703
    // pixels per step, while a width of 0 or less falls back to 1.
    if (!(stepWidth_ >= 1.0f))
        stepWidth_ = exact > 0.0f ? exact : 1.0f;
}

// Gives the left edge of the step's column, not its middle. Value 1 lies at the top of the inner
// rectangle and -1 at the bottom: with a top of 5 and a height of 100, a value of 0.5 gives y = 5
// + 50 - 25 = 30.
vec2 AM_View_GenericStep::stepToPoint(int32_t index) {
    refreshGeometry();
    const float value = values_[size_t(std::clamp(index, 0, kMaximumSteps - 1))];
    return vec2{float(index) * stepWidth_ + inner_.x, inner_.y + inner_.height / 2.0f - value * inner_.height / 2.0f};
}

// The reverse of stepToPoint(). Neither result is limited to the pattern: the value passes 1 when
// the pointer is above the inner rectangle, and the index can be negative or beyond numSteps_.
// Callers have to clamp or check both.
int32_t AM_View_GenericStep::pointToStep(vec2 point, float& value) {
    refreshGeometry();
    const float half = inner_.height / 2.0f;
    value = half > 0.0f && std::isfinite(point.y) ? (inner_.y + half - point.y) / half : 0.0f;
    const float position = std::isfinite(point.x) ? (point.x - inner_.x) / stepWidth_ : -1.0f;
    // The conversion cuts towards 0, so a position of -0.4 still counts as step 0, while -1.2
    // gives -1.
    return int32_t(std::clamp(position, -2.0f, float(kMaximumSteps + 2)));
}

// ---- the workbench

void AM_View_GenericStep::prepareWorkbench() {
    // Reads the snapshot, not the current values, so takeSnapshot() must have run before. Because
    // a drag starts again from the same input on each move, its effect doesn't pile up. With steps
    // 1 and 3 selected, the workbench holds just two neighbouring entries.
    workCount_ = 0;
    for (int32_t i = 0; i < numSteps_; ++i) {
        if (selectionActive_ && !selected_[size_t(i)])
            continue;
        workIn_[size_t(workCount_)] = workOut_[size_t(workCount_)] = snapshot_[size_t(i)];
        ++workCount_;
    }
    AM_STD::log("prepareWorkbench - %d samples", workCount_);
}

// Walks the steps with the same test as prepareWorkbench(), so that entry k returns to the step it
// came from. Neither the selection nor numSteps_ may change between the two calls.
void AM_View_GenericStep::commitWorkbench() {
    int32_t written = 0;
    for (int32_t i = 0; i < numSteps_ && written < workCount_; ++i) {
        if (selectionActive_ && !selected_[size_t(i)])
            continue;
        values_[size_t(i)] = workOut_[size_t(written++)];
    }
    AM_STD::log("commitWorkbench - %d samples", written);
}

// Lets tools and commands write over the whole array without looking at the selection; steps that
// aren't marked get their snapshot value back here. Without an active selection all changes stay.
void AM_View_GenericStep::restoreUnselected() {
    if (!selectionActive_)
        return;
    for (size_t i = 0; i < values_.size(); ++i)
        if (!selected_[i])
            values_[i] = snapshot_[i];
}

void AM_View_GenericStep::clampAll() {
    for (float& v : values_)
        v = clampStep(v);
}

// ---- mouse and keys

bool AM_View_GenericStep::mouseDown(vec2 point, uint32_t modifiers) {
    if (!stepsEditable())
        return false;
    if ((modifiers & kRightButton) != 0)
        return buildContextMenu(point, true);
    // Added before a step changes, while the parameter still holds the old pattern.
    AM_RecordUndo::add(getViewMan(), getParamInfo(kSteps));
    grabbed_ = -1;
    vec2 p = point;
    refreshGeometry();
    // In line mode a dot sits on the left edge of its column, so half a width is added to pick the
    // nearest dot. At 10 pixels per step, a press 7 pixels right of dot 2 lands in column 3.
    if (stepMode_ == 1)
        p.x += stepWidth_ / 2.0f;
    // Both may lie outside the pattern, so uses as an array index below are checked or clamped
    // first.
    anchorIndex_ = pointToStep(p, anchorValue_);
    hover_ = pressIndex_ = anchorIndex_;
    // mouseDrag() draws from this step and value to the next pointer position, so the first move
    // has to start at the press.
    lastDragIndex_ = anchorIndex_;
    lastDragValue_ = clampStep(anchorValue_);
    outsideSelection_ = false;
    dragging_ = true;
    if ((modifiers & kShift) != 0) {
        dragKind_ = kSelect;
        const bool valid = anchorIndex_ >= 0 && anchorIndex_ < numSteps_;
        // The first Shift press starts a new selection with the pressed step. In an existing one,
        // a press on a marked step turns the drag into removing marks, and a press elsewhere adds
        // them.
        if (!selectionActive_) {
            selected_.fill(false);
            if (valid)
                selected_[size_t(anchorIndex_)] = true;
            selectionActive_ = true;
        } else if (valid && selected_[size_t(anchorIndex_)]) {
            selected_[size_t(anchorIndex_)] = false;
            dragKind_ = kDeselect;
        }
        invalidate();
        return true;
    }
    // The base for the line and Alt tools and for restoreUnselected(). Selecting changes no values
    // and has already returned.
    takeSnapshot();
    if ((modifiers & kControl) != 0) {
        dragKind_ = kLineTool;
        return true;
    }
    if ((modifiers & kAlt) != 0) {
        dragKind_ = kAltDraw;
        return true;
    }
    dragKind_ = kDraw;
    // In bar mode the playing step can be caught and held. Bars under 6 pixels are hard to hit, so
    // there a press up to 5 steps away and within 0.5 of its value counts; wider bars have to be
    // hit exactly. While grabbed_ is set, the drag changes only this step, wherever the pointer
    // goes sideways.
    if (stepMode_ == 2 && playingStep_ >= 0 && playingStep_ < numSteps_) {
        const bool near = stepWidth_ < 6.0f ? std::abs(anchorIndex_ - playingStep_) <= 5 &&
                                                  std::fabs(anchorValue_ - values_[size_t(playingStep_)]) <= 0.5f
                                            : anchorIndex_ == playingStep_;
        if (near)
            anchorIndex_ = grabbed_ = lastDragIndex_ = playingStep_;
    }
    // A press outside the selection changes nothing yet. If the pointer is released on the same
    // step, mouseUp() ends the selection; if it moves to another step, drawing goes on and only
    // marked steps change.
    if (selectionActive_ && !isSelected(anchorIndex_)) {
        outsideSelection_ = true;
        return true;
    }
    if (anchorIndex_ >= 0 && anchorIndex_ < numSteps_) {
        const float v = clampStep(anchorValue_);
        // An unchanged value isn't sent again.
        if (v != values_[size_t(anchorIndex_)]) {
            values_[size_t(anchorIndex_)] = v;
            sendSteps();
            invalidate();
        }
    }
    return true;
}

void AM_View_GenericStep::mouseDrag(vec2 point, uint32_t) {
    if (!dragging_)
        return;
    vec2 p = point;
    refreshGeometry();
    if (stepMode_ == 1 && (dragKind_ == kDraw))
        p.x += stepWidth_ / 2.0f;
    float value = 0.0f;
    int32_t current = pointToStep(p, value);
    // Once the pointer has left the pressed step, this is a drawing gesture and no longer a click
    // that ends the selection.
    if (outsideSelection_ && current != pressIndex_)
        outsideSelection_ = false;
    switch (dragKind_) {
    case kDraw: {
        hover_ = current;
        const int32_t target = grabbed_ >= 0 ? grabbed_ : current;
        const int32_t from = lastDragIndex_;
        const float fromValue = lastDragValue_;
        const int32_t lo = std::min(from, target), hi = std::max(from, target);
        // Fills in the steps the pointer jumped over between two events. From step 2 at 0 to step
        // 6 at 0.8, steps 3 to 6 get 0.2, 0.4, 0.6 and 0.8. Only the loop is limited to the
        // pattern, so a stroke that enters from outside keeps its slope.
        for (int32_t i = std::max(lo, 0); i <= std::min(hi, numSteps_ - 1); ++i) {
            // Within a single step t is 1, which takes the new value and avoids dividing by 0.
            const float t = target == from ? 1.0f : float(i - from) / float(target - from);
            values_[size_t(i)] = clampStep(fromValue + (value - fromValue) * t);
        }
        lastDragIndex_ = target;
        lastDragValue_ = clampStep(value);
        break;
    }
    case kLineTool: {
        current = clampIndex(current);
        hover_ = current;
        const int32_t anchor = clampIndex(anchorIndex_);
        const int32_t lo = std::min(anchor, current), hi = std::max(anchor, current);
        // Rebuilds the whole array from the snapshot, so steps get their old values back when the
        // line becomes shorter. From step 2 at -0.5 to step 6 at 0.5, step 4 gets -0.5 + 1 * 2 / 4
        // = 0. A line of one step is handled apart because its length would be a divisor of 0.
        for (int32_t i = 0; i < kMaximumSteps; ++i) {
            if (i < lo || i > hi)
                values_[size_t(i)] = snapshot_[size_t(i)];
            else if (anchor == current)
                values_[size_t(i)] = value;
            else
                values_[size_t(i)] = anchorValue_ + (value - anchorValue_) * float(i - anchor) / float(current - anchor);
        }
        break;
    }
    case kAltDraw: {
        current = clampIndex(current);
        hover_ = current;
        const int32_t anchor = clampIndex(anchorIndex_);
        dragLow_ = std::min(anchor, current);
        dragHigh_ = std::max(anchor, current);
        // Steps outside the dragged range return to the snapshot, which matters to Erase when the
        // pointer moves back. The other tools work on more than this range.
        for (int32_t i = 0; i < kMaximumSteps; ++i)
            if (i < dragLow_ || i > dragHigh_)
                values_[size_t(i)] = snapshot_[size_t(i)];
        // The vertical distance since the press, used by the tools below as factor, offset or fine
        // adjustment.
        const float d = std::isfinite(value - anchorValue_) ? value - anchorValue_ : 0.0f;
        switch (altTool()) {
        case kToolErase:
            for (int32_t i = dragLow_; i <= dragHigh_; ++i)
                values_[size_t(i)] = 0.0f;
            break;
        case kToolScale:
            // Scales all shown steps: 0.5 upwards multiplies by 1.5, so 0.4 becomes 0.6. A full 1
            // downwards gives 0, and going further turns the signs round.
            for (int32_t i = 0; i < numSteps_; ++i)
                values_[size_t(i)] = snapshot_[size_t(i)] * (1.0f + d);
            break;
        case kToolShift: {
            prepareWorkbench();
            const int32_t n = workCount_;
            if (n > 0) {
                // The second modulo makes the start positive, since % keeps the sign of a negative
                // difference. Dragging 3 steps to the right with n = 16 gives s = 13, so entry 3
                // takes its value from entry 0 and the pattern moves along with the pointer.
                const int32_t s = (((anchorIndex_ - current) % n) + n) % n;
                for (int32_t k = 0; k < n; ++k)
                    workOut_[size_t(k)] = wrapStep(workIn_[size_t((s + k) % n)] + d);
                commitWorkbench();
            }
            break;
        }
        case kToolWarp: {
            prepareWorkbench();
            const int32_t n = workCount_;
            // The resampling below divides by n - 1.
            if (n >= 2) {
                // The two values are brought from -1..1 to 0..1 and kept away from both ends,
                // where the logarithm would be infinite or a divisor of 0.
                const double a = std::clamp(double(anchorValue_) * 0.5 + 0.5, 0.0001, 0.9999);
                const double c = std::clamp(double(value) * 0.5 + 0.5, 0.0001, 0.9999);
                // The exponent that takes the pressed height to the current one, as a to the power
                // v is c. From 0 (a = 0.5) down to -0.5 (c = 0.25), v is 2, so steps at 0 come out
                // at -0.5.
                const double v = std::log(c) / std::log(a);
                const double pa = std::clamp(double(anchor) / numSteps_, 0.0001, 0.9999);
                const double pc = std::clamp(double(current) / numSteps_, 0.0001, 0.9999);
                // The same idea along the time axis, but read backwards: the output at the pointer
                // takes its input from the anchor position. With pa = 0.25 and pc = 0.5 the phase
                // is 2, and the output at one half reads the input at one quarter.
                const double phase = std::log(pa) / std::log(pc);
                AM_STD::log("warpPhase %f - %d sampels", phase, n);
                for (int32_t k = 0; k < n; ++k) {
                    const double t = std::clamp(std::pow(double(k) / double(n - 1), phase) * double(n - 1), 0.0, double(n - 1));
                    const int32_t j = int32_t(t);
                    // Interpolates between the two neighbouring inputs. At the last entry, j + 1
                    // is held at n - 1 so as not to read past the workbench.
                    const double u = workIn_[size_t(j)] + (workIn_[size_t(std::min(j + 1, n - 1))] - workIn_[size_t(j)]) * (t - j);
                    const double out = std::pow((u + 1.0) / 2.0, v) * 2.0 - 1.0;
                    workOut_[size_t(k)] = std::isfinite(out) ? float(out) : workIn_[size_t(k)];
                }
                commitWorkbench();
            }
            break;
        }
        case kToolFine:
            // Moves in whole percent: 0.503 with d = 1.2 gives 51.5, cut to 51, and so 0.51. A
            // long drag therefore makes only a small change.
            for (int32_t i = 0; i < numSteps_; ++i)
                values_[size_t(i)] = std::trunc(snapshot_[size_t(i)] * 100.0f + d) * 0.01f;
            break;
        default:
            break;
        }
        break;
    }
    case kSelect:
    case kDeselect: {
        hover_ = current;
        // The limits are cut to the shown steps, so a range wholly outside gives an empty loop.
        // Marks already made by this drag stay when the pointer moves back.
        const int32_t lo = std::max(std::min(anchorIndex_, current), 0);
        const int32_t hi = std::min(std::max(anchorIndex_, current), numSteps_ - 1);
        for (int32_t i = lo; i <= hi; ++i)
            selected_[size_t(i)] = dragKind_ == kSelect;
        break;
    }
    default:
        break;
    }
    // The tools above may leave values beyond 1, so they are limited before unselected steps are
    // put back and the pattern is sent.
    clampAll();
    if (dragKind_ == kDraw || dragKind_ == kLineTool || dragKind_ == kAltDraw) {
        restoreUnselected();
        sendSteps();
    }
    invalidate();
}

void AM_View_GenericStep::mouseUp(vec2 point, uint32_t modifiers) {
    if (!dragging_)
        return;
    // Applies the release point as a last move. This also makes a click without movement work for
    // the line and Alt tools and for adding a mark.
    mouseDrag(point, modifiers);
    // Removing the last mark among the shown steps ends the selection; otherwise an active but
    // empty one would block all drawing.
    if (dragKind_ == kDeselect)
        selectionActive_ = std::any_of(selected_.begin(), selected_.begin() + numSteps_, [](bool b) { return b; });
    float value = 0.0f;
    vec2 p = point;
    if (stepMode_ == 1)
        p.x += stepWidth_ / 2.0f;
    // The flag is still set only if no move left the pressed step, so this was a plain click
    // outside the selection.
    if (outsideSelection_ && pointToStep(p, value) == pressIndex_)
        selectionActive_ = false;
    dragKind_ = kDraw;
    outsideSelection_ = false;
    dragging_ = false;
    grabbed_ = -1;
    invalidate();
}

bool AM_View_GenericStep::mouseEnter(vec2 point) {
    mouseHover(point, point);
    return true;
}

void AM_View_GenericStep::mouseHover(vec2, vec2 point) {
    float value = 0.0f;
    // Clamped, so the margin and the free space on the right show the nearest step.
    const int32_t index = clampIndex(pointToStep(point, value));
    if (getParamInfo(kSteps) != nullptr)
        showStep(index);
    if (index != hover_) {
        hover_ = index;
        invalidate();
    }
}

void AM_View_GenericStep::mouseLeave() {
    // -1 means no step is under the pointer; keyChar() then goes on from the step last used with
    // the keys.
    hover_ = -1;
    invalidate();
}

bool AM_View_GenericStep::keyChar(int32_t key, uint32_t modifiers) {
    if (key != kKeyLeft && key != kKeyRight && key != kKeyUp && key != kKeyDown)
        return AM_ViewControl::keyChar(key, modifiers);
    if (!stepsEditable())
        return false;
    // The step under the pointer takes precedence. It is clamped below because the count may have
    // become smaller since.
    if (hover_ >= 0)
        keyStep_ = hover_;
    keyStep_ = clampIndex(keyStep_);
    if (key == kKeyLeft || key == kKeyRight) {
        keyStep_ = clampIndex(keyStep_ + (key == kKeyRight ? 1 : -1));
        hover_ = keyStep_;
        showStep(keyStep_);
        invalidate();
        return true;
    }
    AM_ViewMan* viewMan = getViewMan();
    AM_RecordUndo::add(viewMan, getParamInfo(kSteps));
    // One percent per key press, or a tenth of a percent with Shift.
    const float step = (modifiers & kShift) != 0 ? 0.001f : 0.01f;
    values_[size_t(keyStep_)] = clampStep(values_[size_t(keyStep_)] + (key == kKeyUp ? step : -step));
    // sendSteps() shows the info for anchorIndex_, so it has to point to the changed step.
    hover_ = anchorIndex_ = keyStep_;
    sendSteps();
    if (viewMan != nullptr)
        viewMan->commitUndo();
    invalidate();
    return true;
}

// ---- timer

void AM_View_GenericStep::timerTick() {
    if (!isVisible(true))
        return;
    bool shown = true;
    // Without a WaveMode port the steps are shown. Otherwise the value is cut to a whole number
    // and 0 selects the wave, so 0.5 still counts as 0.
    if (getParamInfo(kWaveMode) != nullptr) {
        const float mode = meterValue(kWaveMode);
        shown = std::isfinite(mode) && int32_t(std::clamp(mode, -2.0f, 2.0f)) != 0;
    }
    if (shown != stepsShown_) {
        stepsShown_ = shown;
        invalidate();
    }
    const ParamInfo* meter = getParamInfo(kMeter);
    if (meter == nullptr)
        return;
    float m = meterValue(kMeter);
    if (stepsShown_) {
        // A meter above its maximum or not finite is taken as its minimum, so it can't leave a
        // false step highlighted.
        if (!std::isfinite(m) || m > meter->maxValue)
            m = meter->minValue;
        playingValue_ = m;
        // The meter carries the step number: 3.7 means step 3, and -1 stands for no playing step.
        const int32_t step = std::isfinite(m) ? int32_t(std::clamp(m, -1.0f, float(kMaximumSteps))) : -1;
        if (step != playingStep_) {
            playingStep_ = step;
            invalidate();
        }
    }
    if (!stepsShown_ || getParamInfo(kSteps) == nullptr) {
        // Ignores movements of up to 0.002, which saves redraws while the position stands still.
        if (std::isfinite(m) && std::fabs(m - wavePosition_) > 0.002f) {
            wavePosition_ = m;
            invalidate();
        }
        if (getParamInfo(kWaveVal) != nullptr) {
            const float v = meterValue(kWaveVal);
            // Kept without a redraw of its own; the next change of position brings it to the
            // screen.
            if (std::isfinite(v))
                waveValue_ = v;
        }
    }
}

// ---- drawing

const AM_Colour* AM_View_GenericStep::stepColour(int32_t index, const AM_Colour* normal) const {
    // While a selection is active, its marks take over the highlight colour and the playing step
    // isn't emphasised. The result can be null, so callers check it before painting.
    const AM_Colour* meter = getColour(kMeterColour);
    if (selectionActive_) {
        if (isSelected(index))
            return meter != nullptr ? meter : getColour(kSelectDot);
        return normal;
    }
    if (index == playingStep_ && meter != nullptr)
        return meter;
    return normal;
}

void AM_View_GenericStep::drawDot(AM_Context& context, int32_t index) {
    const AM_Colour* colour = stepColour(index, getColour(kDot));
    if (colour == nullptr)
        return;
    const vec2 p = stepToPoint(index);
    // Half a pixel moves the dot to the middle of a pixel.
    const vec2 c{p.x + 0.5f, p.y + 0.5f};
    const float size = dotSize_;
    const AM_Rect dot{c.x - size / 2.0f, c.y - size / 2.0f, size, size};
    if (!dot.intersects(bounds_))
        return;
    context.setPaintColour(colour);
    if (dotShape_ == 1)
        context.fillCircle(c, size / 2.0f);
    else
        context.fillRect(dot);
}

void AM_View_GenericStep::drawSteps(AM_Context& context) {
    const float centre = inner_.y + inner_.height / 2.0f + 0.5f;
    // The outline starts on the centre line, then holds the left and right end of step i at 2i + 1
    // and 2i + 2, and ends on the centre line: 4 steps make 10 points. The line drawing below
    // depends on this numbering.
    std::vector<vec2> points;
    points.reserve(size_t(2 * numSteps_ + 2));
    points.push_back(vec2{inner_.x + 0.5f, centre});
    for (int32_t i = 0; i < numSteps_; ++i) {
        const vec2 p = stepToPoint(i);
        points.push_back(vec2{p.x + 0.5f, p.y + 0.5f});
        points.push_back(vec2{p.x + 0.5f + stepWidth_, p.y + 0.5f});
    }
    points.push_back(vec2{points.back().x, centre});
    if (const AM_Colour* fill = getColour(kFill)) {
        context.setPaintColour(fill);
        context.fillPolygon(points.data(), int32_t(points.size()));
    }
    if (const AM_Colour* line = getColour(kLine)) {
        context.setPaintColour(line);
        float level = centre;
        // Each step draws a vertical line from the previous level and then its own horizontal one.
        // The first rises from the centre line, and the last line after the loop returns to it.
        for (int32_t i = 0; i < numSteps_; ++i) {
            const vec2 left = points[size_t(2 * i + 1)], right = points[size_t(2 * i + 2)];
            context.drawLine(vec2{left.x, level}, left, lineWidth_);
            context.drawLine(left, right, lineWidth_);
            level = left.y;
        }
        const float x = points.back().x;
        context.drawLine(vec2{x, level}, vec2{x, centre}, lineWidth_);
    }
    // Drawn last so that the dots lie on top of fill and line.
    for (int32_t i = 0; i < numSteps_; ++i)
        drawDot(context, i);
}

void AM_View_GenericStep::drawLines(AM_Context& context) {
    const float centre = inner_.y + inner_.height / 2.0f;
    std::vector<vec2> points;
    points.reserve(size_t(numSteps_ + 2));
    points.push_back(vec2{inner_.x, centre});
    for (int32_t i = 0; i < numSteps_; ++i)
        points.push_back(stepToPoint(i));
    points.push_back(vec2{points.back().x, centre});
    if (const AM_Colour* fill = getColour(kFill)) {
        context.setPaintColour(fill);
        context.fillPolygon(points.data(), int32_t(points.size()));
    }
    if (const AM_Colour* line = getColour(kLine)) {
        context.setPaintColour(line);
        // Leaves out the first and last points, which lie on the centre line and only close the
        // filled shape.
        context.strokePolyline(points.data() + 1, numSteps_, lineWidth_);
        const vec2 last = points[size_t(numSteps_)];
        // The last step leads to the height of the first, showing how the pattern continues when
        // it repeats.
        context.drawLine(last, vec2{last.x + stepWidth_, points[1].y}, lineWidth_);
    }
    for (int32_t i = 0; i < numSteps_; ++i)
        drawDot(context, i);
}

void AM_View_GenericStep::drawBars(AM_Context& context) {
    const float centre = inner_.y + inner_.height / 2.0f;
    const AM_Colour* line = getColour(kLine);
    const AM_Colour* meter = getColour(kMeterColour);
    const AM_Colour* dot = getColour(kDot);
    // From 3 pixels per step upwards, one pixel is left as a gap: 8 pixels give a bar of 7.
    // Narrower steps get bars of 1 pixel.
    const float width = stepWidth_ >= 3.0f ? std::floor(stepWidth_ - 1.0f) : 1.0f;
    for (int32_t i = 0; i < numSteps_; ++i) {
        const vec2 p = stepToPoint(i);
        const float x = stepWidth_ >= 3.0f ? std::floor(p.x + 0.5f) + width / 2.0f : p.x + 0.5f;
        const AM_Colour* colour = stepColour(i, i == hover_ && meter != nullptr ? meter : line);
        if (colour != nullptr) {
            // Half a pixel on both sides keeps a bar 1 pixel high visible at value 0.
            const float top = std::min(p.y, centre) - 0.5f, bottom = std::max(p.y, centre) + 0.5f;
            context.setPaintColour(colour);
            context.fillRect(AM_Rect{x - width / 2.0f, top, width, bottom - top});
        }
        const AM_Colour* mark = i == playingStep_ && meter != nullptr ? meter : dot;
        if (mark != nullptr) {
            context.setPaintColour(mark);
            context.fillRect(AM_Rect{std::floor(x) - 1.0f, std::floor(p.y) - 1.0f, 3.0f, 3.0f});
        }
    }
}

void AM_View_GenericStep::drawWave(AM_Context& context) {
    const AM_Colour* dot = getColour(kDot);
    if (dot == nullptr)
        return;
    const float x = bounds_.x, y = bounds_.y, w = bounds_.width, h = bounds_.height;
    float minimum = -1.0f, maximum = 1.0f;
    // The port's range is used only if it is finite and not empty, since range is a divisor below.
    if (const ParamInfo* val = getParamInfo(kWaveVal); val != nullptr && std::isfinite(val->maxValue - val->minValue) &&
                                                        val->maxValue > val->minValue) {
        minimum = val->minValue;
        maximum = val->maxValue;
    }
    const float range = maximum - minimum;
    // The height of value 0: the middle for a range of -1 to 1, the bottom for 0 to 1.
    const float y0 = y + 2.5f + maximum / range * (h - 5.0f);
    // Runs from the end so that no entry is overwritten before it has been moved on. The trail
    // advances once per drawing, not by time.
    for (size_t k = trail_.size() - 1; k > 0; --k)
        trail_[k] = trail_[k - 1];
    const float position = std::clamp(wavePosition_, -1.0f, 2.0f);
    const float value = std::clamp(waveValue_, -4.0f * std::fabs(range), 4.0f * std::fabs(range));
    trail_[0] = vec2{x + 2.5f + position * (w - 5.0f), y0 - value / range * (h - 5.0f)};
    float alpha = dot->alpha;
    for (size_t k = 1; k < trail_.size(); ++k) {
        // Each older line keeps 70 percent of the one before: from 1 down to 0.7, 0.49 and 0.343.
        alpha *= 0.7f;
        // An x of exactly 0 counts as an empty entry and gets no line.
        if (trail_[k].x == 0.0f)
            continue;
        const AM_Colour faded = dot->withAlpha(alpha);
        context.setPaintColour(&faded);
        context.drawLine(vec2{trail_[k].x, y0}, trail_[k], 2.0f);
    }
    context.setPaintColour(dot);
    context.drawLine(vec2{trail_[0].x, y0}, trail_[0], 2.0f);
}

void AM_View_GenericStep::draw(AM_Context& context) {
    // The drawing functions read inner_ and stepWidth_ directly, so both must match the current
    // bounds and count first.
    refreshGeometry();
    const float x = bounds_.x, y = bounds_.y, w = bounds_.width, h = bounds_.height;
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f}, 0.8f);
    }
    AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 0.0f);
    if (const AM_Colour* dot = getColour(kDot)) {
        const float cy = y + 2.5f + (h - 5.0f) / 2.0f;
        context.setPaintColour(dot);
        context.drawLine(vec2{x + 2.5f, cy}, vec2{x + w - 2.5f, cy}, 0.5f);
    }
    if (stepsEditable()) {
        switch (stepMode_) {
        case 0: drawSteps(context); break;
        case 1: drawLines(context); break;
        case 2: drawBars(context); break;
        default: AM_STD::log("unknown step mode in generic Step view"); break;
        }
        return;
    }
    drawWave(context);
}

// ---- menus

bool AM_View_GenericStep::buildContextMenu(vec2 point, bool topLevel) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // A nested call only adds items to a menu already begun; beginning and running it belong to
    // the top level.
    if (topLevel)
        beginContextMenu(point);
    if (stepsEditable() && !isEditable()) {
        auto add = [&](int32_t sub, int32_t id, const char* text, int32_t flags = 0) {
            viewMan->addMenuItem(sub, command(id), text, nullptr, flags, nullptr);
        };
        auto separator = [&](int32_t sub) { viewMan->addMenuItem(sub, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr); };
        // The counts and Spectralize are offered only when the NumSteps port takes an index into
        // kCountTable.
        const bool counts = getParamInfo(kNumSteps) != nullptr && tableMode_;
        add(0, kCopy, "Copy");
        if (clipboard().valid)
            add(0, kPaste, "Paste");
        separator(0);
        const int32_t shapes = viewMan->addSubMenu(0, "Shapes", nullptr);
        const char* const shapeNames[] = {"Ramp", "Triangle", "Sine", "Cosine", "Root", "Quadric"};
        // The ids must follow each other in the order of the names here; the same holds for the
        // tools, quantise levels and counts below.
        for (int32_t k = 0; k < 6; ++k)
            add(shapes, kRamp + k, shapeNames[k]);
        if (counts)
            add(shapes, kSpectralize, "Spectralize");
        separator(0);
        const int32_t tools = viewMan->addSubMenu(0, "Alt-Draw", nullptr);
        const char* const toolNames[] = {"Erase", "Scale", "Shift", "Warp", "Fine"};
        for (int32_t k = 0; k < 5; ++k)
            add(tools, kAltErase + k, toolNames[k], AM_MenuFlags::kCheckable | (altTool() == k ? AM_MenuFlags::kChecked : 0));
        const int32_t selection = viewMan->addSubMenu(0, "Selection", nullptr);
        if (selectionActive_) {
            add(selection, kDeselectAll, "Deselect");
            add(selection, kInvertSelection, "Invert");
            add(selection, kShiftLeft, "Shift Left");
            add(selection, kShiftRight, "Shift Right");
        }
        add(selection, kEvery2nd, "Select every 2nd");
        add(selection, kEvery2nd + 1, "Select every 3rd");
        add(selection, kEvery4th, "Select every 4th");
        add(0, kReverse, "Reverse");
        add(0, kInvert, "Invert");
        add(0, kRandomize, "Randomize");
        add(0, kSoften, "Soften");
        add(0, kNormalize, "Normalize");
        add(0, kMakeUnipolar, "Make Unipolar");
        add(0, kStraighten, "Straighten");
        add(0, kReset, "Reset");
        separator(0);
        const char* const quantise[] = {"Quantise 4", "Quantise 6", "Quantise 8", "Quantise 12", "Quantise 16", "Quantise 24"};
        for (int32_t k = 0; k < 6; ++k)
            add(0, kQuantise4 + k, quantise[k]);
        if (counts) {
            separator(0);
            for (int32_t k = 0; k < int32_t(kCountTable.size()); ++k) {
                char text[8];
                std::snprintf(text, sizeof(text), "%d", kCountTable[size_t(k)]);
                add(0, kFirstCount + k, text, AM_MenuFlags::kCheckable | (kCountTable[size_t(k)] == numSteps_ ? AM_MenuFlags::kChecked : 0));
            }
        }
        separator(0);
    }
    if (isEditable())
        AM_ViewControl::buildContextMenu(point, false);
    else
        buildParameterMenu(0);
    return topLevel ? AM_ControlSupport::runBuiltMenu(*viewMan) : false;
}

bool AM_View_GenericStep::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // Anything not chosen, from another menu or of another kind goes to the base class.
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == kOwnCommand) {
        runCommand(AM_MenuCommand::argument(item.command));
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

void AM_View_GenericStep::applyShape(int32_t id) {
    const bool open = id == kRamp || id == kRoot || id == kQuadric;
    // Open shapes divide by one less, so that the last step reaches the end: with 16 steps, a ramp
    // ends at exactly 1. Periodic ones divide by the full count, so that the repeat doesn't play
    // the start value twice.
    const int32_t divisor = open ? numSteps_ - 1 : numSteps_;
    // With a single step an open shape has a divisor of 0; x then stays at 0.
    const double increment = divisor > 0 ? 1.0 / divisor : 0.0;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    for (int32_t i = 0; i < numSteps_; ++i) {
        const double x = i * increment;
        double v = 0.0;
        switch (id) {
        case kRamp: v = 2.0 * x - 1.0; break;
        case kTriangle: v = 1.0 - 2.0 * std::fabs(1.0 - 2.0 * x); break;
        case kSine: v = std::sin(twoPi * x); break;
        case kCosine: v = -std::cos(twoPi * x); break;
        case kRoot: v = 2.0 * std::sqrt(x) - 1.0; break;
        default: v = 2.0 * x * x - 1.0; break;
        }
        values_[size_t(i)] = float(v);
    }
    // Repeats the shape in the hidden steps, so a larger count continues it: with 16 steps, step
    // 20 gets the value of step 4.
    for (int32_t i = numSteps_; i < kMaximumSteps; ++i)
        values_[size_t(i)] = values_[size_t(i % numSteps_)];
}

// Takes the first 64 values as the strengths of harmonics 1 to 64 and replaces the pattern with
// their sum. Each harmonic gets a random phase, so repeating the command on the same input can
// give a different result.
void AM_View_GenericStep::spectralize() {
    numSteps_ = kMaximumSteps;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    // Collected apart from values_, which still supplies the strengths while the sum grows.
    std::array<double, kMaximumSteps> sum{};
    for (int32_t k = 0; k < 64; ++k) {
        const double phase = (AM_EditorSupport::runtimeRandom() % 128) * twoPi / 128.0;
        const double amplitude = values_[size_t(k)];
        for (int32_t j = 0; j < kMaximumSteps; ++j)
            sum[size_t(j)] += std::sin(j * (k + 1) * twoPi / 128.0 + phase) * amplitude;
    }
    double peak = 0.0;
    for (double v : sum)
        peak = std::max(peak, std::fabs(v));
    // Scales the highest peak to 1 or -1. A nearly silent sum stays as it is, which avoids
    // dividing by almost 0.
    for (int32_t j = 0; j < kMaximumSteps; ++j)
        values_[size_t(j)] = float(peak > 0.001 ? sum[size_t(j)] / peak : sum[size_t(j)]);
}

void AM_View_GenericStep::setNumStepsIndex(int32_t index) {
    if (getParamInfo(kNumSteps) == nullptr)
        return;
    // Sends the index into kCountTable, not the count.
    const float value = float(index);
    setNormalisedValue(kNumSteps, &value);
}

void AM_View_GenericStep::runCommand(int32_t id) {
    AM_ViewMan* viewMan = getViewMan();
    if (id == kCopy) {
        Clipboard& board = clipboard();
        // Steps beyond the shown count are copied as 0, and pasting replaces the whole array with
        // them.
        board.values.fill(0.0f);
        std::copy(values_.begin(), values_.begin() + numSteps_, board.values.begin());
        board.valid = true;
        return;
    }
    if (id >= kAltErase && id <= kAltFine) {
        altTool() = id - kAltErase;
        return;
    }
    if (id >= kDeselectAll && id <= kEvery4th) {
        const int32_t n = numSteps_;
        // Shifting reads neighbours that the loop may already have overwritten, hence the copy.
        // The marks rotate within the shown steps: shifting left moves a mark from step 0 to the
        // last one.
        std::array<bool, kMaximumSteps> old = selected_;
        switch (id) {
        case kDeselectAll:
            selected_.fill(false);
            selectionActive_ = false;
            break;
        case kInvertSelection:
            for (int32_t i = 0; i < n; ++i)
                selected_[size_t(i)] = !old[size_t(i)];
            break;
        case kShiftLeft:
            for (int32_t i = 0; i < n; ++i)
                selected_[size_t(i)] = old[size_t((i + 1) % n)];
            break;
        case kShiftRight:
            for (int32_t i = 0; i < n; ++i)
                selected_[size_t(i)] = old[size_t((i + n - 1) % n)];
            break;
        default: {
            // The distance comes from the id: kEvery2nd gives 2 and the next id 3, which marks
            // steps 0, 3, 6 and so on.
            const int32_t every = id - kEvery2nd + 2;
            selected_.fill(false);
            for (int32_t i = 0; i < n; ++i)
                selected_[size_t(i)] = i % every == 0;
            selectionActive_ = true;
            break;
        }
        }
        invalidate();
        return;
    }
    if (id >= kFirstCount && id <= kLastCount) {
        if (getParamInfo(kNumSteps) == nullptr)
            return;
        AM_RecordUndo::add(viewMan, getParamInfo(kSteps));
        setNumStepsIndex(id - kFirstCount);
        return;
    }
    const ParamInfo* steps = getParamInfo(kSteps);
    // Created before the values change but handed over only after the command has succeeded. Until
    // then it belongs to this method, so each early return below must delete it.
    auto* undo = steps != nullptr && viewMan != nullptr ? new AM_RecordUndo(viewMan, "Change Parameter", steps) : nullptr;
    takeSnapshot();
    // Commands that set this to false change steps outside the selection too, as pasting and
    // quantising do.
    bool restore = true;
    switch (id) {
    case kPaste:
        if (!clipboard().valid) {
            delete undo;
            return;
        }
        values_ = clipboard().values;
        restore = false;
        break;
    case kRamp: case kTriangle: case kSine: case kCosine: case kRoot: case kQuadric:
        applyShape(id);
        break;
    case kSpectralize:
        spectralize();
        break;
    case kRandomize:
        // Adds the draw less 1.5, so 1.7 raises a step by 0.2. The old pattern remains
        // recognisable.
        for (float& v : values_)
            v = clampStep(v + AM_EditorSupport::sharedRandom() - 1.5f);
        break;
    case kSoften:
        // Reads the snapshot so that a smoothed step doesn't influence the next. A lone 1 between
        // zeros becomes 0.6 and its neighbours 0.2; the first and last entries of the array stay
        // unchanged.
        for (int32_t i = 1; i < kMaximumSteps - 1; ++i)
            values_[size_t(i)] = 0.2f * (snapshot_[size_t(i - 1)] + snapshot_[size_t(i + 1)]) + 0.6f * snapshot_[size_t(i)];
        break;
    case kNormalize:
    case kMakeUnipolar: {
        // Starting the wrong way round means that an empty selection leaves hi below lo and
        // nothing happens. The test below also keeps a flat pattern from dividing by 0.
        float lo = 1.0f, hi = -1.0f;
        for (int32_t i = 0; i < numSteps_; ++i)
            if (!selectionActive_ || selected_[size_t(i)]) {
                lo = std::min(lo, values_[size_t(i)]);
                hi = std::max(hi, values_[size_t(i)]);
            }
        if (hi > lo) {
            const float mid = (hi + lo) / 2.0f, span = hi - lo;
            // For values from 0.2 to 0.6, mid and span are both 0.4: Normalize spreads them over
            // -1 to 1, Make Unipolar over 0 to 1. Unselected steps are converted too, but restored
            // further down.
            for (int32_t i = 0; i < numSteps_; ++i)
                values_[size_t(i)] = id == kNormalize ? (values_[size_t(i)] - mid) * 2.0f / span : (values_[size_t(i)] - mid) / span + 0.5f;
        }
        break;
    }
    case kStraighten:
        prepareWorkbench();
        if (workCount_ >= 2) {
            const float first = workIn_[0], last = workIn_[size_t(workCount_ - 1)];
            // Spaces the values evenly by workbench entry, ignoring gaps in the selection: five
            // entries from 0 to 0.8 rise by 0.2 each.
            for (int32_t k = 0; k < workCount_; ++k)
                workOut_[size_t(k)] = first + float(k) * (last - first) / float(workCount_ - 1);
            commitWorkbench();
        }
        break;
    case kReset:
        values_.fill(0.0f);
        break;
    case kReverse:
        prepareWorkbench();
        for (int32_t k = 0; k < workCount_; ++k)
            workOut_[size_t(k)] = workIn_[size_t(workCount_ - 1 - k)];
        commitWorkbench();
        break;
    case kInvert:
        for (float& v : values_)
            v = -v;
        break;
    default:
        if (id >= kQuantise4 && id <= kQuantise24) {
            const float levels[] = {4, 6, 8, 12, 16, 24};
            const float d = levels[id - kQuantise4];
            // Adding 0.5 before cutting rounds to the nearest level, with levels 1/d apart. For d
            // = 4, 0.3 gives 5.7, cut to 5, and so 0.25.
            for (float& v : values_)
                v = std::trunc(((v + 1.0f) * d + 0.5f)) / d - 1.0f;
            restore = false;
            break;
        }
        delete undo;
        return;
    }
    // Comes before restoring, as in mouseDrag(), and makes results outside -1 to 1 valid before
    // they are sent.
    clampAll();
    if (restore)
        restoreUnselected();
    if (undo != nullptr)
        viewMan->addUndo(undo);
    sendSteps();
    invalidate();
    // spectralize() has set numSteps_ directly, so the port still has to be told, here with the
    // last index of the table. This follows the sending of the steps, and the commit closes both
    // changes together.
    if (id == kSpectralize && getParamInfo(kNumSteps) != nullptr) {
        setNumStepsIndex(int32_t(kCountTable.size()) - 1);
        if (viewMan != nullptr)
            viewMan->commitUndo();
    }
}

// ---- properties

int32_t AM_View_GenericStep::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "line width", &lineWidth_, 1, 10, 1, 0.1f));
    table.push_back(describe(kFloat, "dot size", &dotSize_, 3, 10, 5, 0.1f));
    table.push_back(describe(kInteger, "dot shape", &dotShape_, 0, 1, 0, 1, kDotShapes, 2));
    // Counts the entries of the base class as well, but not those already in the table when it was
    // passed in.
    return int32_t(table.size() - first);
}

void AM_View_GenericStep::setUnknownProperty(const Descriptor& entry) {
    AM_EditorSupport::clampProperty(*this, entry);
    invalidate();
}
