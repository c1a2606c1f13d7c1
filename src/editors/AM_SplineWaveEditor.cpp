/*
 * Edits and draws a curve of cubic Bezier segments stored end to end in one fixed array. Presses,
 * drags and arrow keys are converted from pixels to curve units, applied to the segments and shown
 * after invalidate(). A press saves the container in snapshot_; point drags start again from that
 * copy on every event, and Escape puts it back. Moves of selected points run on a vector copy of
 * the curve, which replaceCurve() writes back with fresh end marks. Neighbouring segments both
 * store the point they share, so an edit must keep the two copies and their selection bits equal.
 */
#include "editors/AM_SplineWaveEditor.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "controls/AM_ControlSupport.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const AM_PortDescriptor kPorts[] = {{0, "Spline", 1, {AM_ParamType::kComplex}}, {1, "ZoomX", 1, {AM_ParamType::kContinuous}}};
const char* const kColours[] = {"Background", "Border", "Grid", "Loop", "Line", "Dot", "LineSelect", "DotSelect"};
const char* const kGraphics[] = {"GSwitchBackground"};

vec2 operator+(vec2 a, vec2 b) { return vec2{a.x + b.x, a.y + b.y}; }
vec2 operator-(vec2 a, vec2 b) { return vec2{a.x - b.x, a.y - b.y}; }
vec2 operator*(vec2 a, float s) { return vec2{a.x * s, a.y * s}; }
vec2 lerp(vec2 a, vec2 b, float t) { return a + (b - a) * t; }
float distance(vec2 a, vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// ---- segments

void SplineSegment::clampY() {
    // std::clamp passes a NaN through, so non-finite values are caught first and become 0; an
    // infinite y therefore lands at 0, not at 1. The x values are left alone.
    for (vec2* p : {&start, &handle1, &handle2, &end})
        p->y = std::isfinite(p->y) ? std::clamp(p->y, 0.0f, 1.0f) : 0.0f;
}

// With its handles at the thirds, a line's x and y are both linear in t. Calling this again on
// settled handles changes nothing but rounding, so moves can run it freely.
void SplineSegment::deriveHandles() {
    switch (kind()) {
    case kLine:
        handle1 = start + (end - start) * (1.0f / 3.0f);
        handle2 = end - (end - start) * (1.0f / 3.0f);
        break;
    case kJoined:
        handle1 = handle2 = (handle1 + handle2) * 0.5f;
        break;
    default:
        // Handles held between the end points keep x(t) from running backwards, so the curve has
        // one y for an x and solveT() has one place to find. The max comes before the min, so a
        // segment whose end lies left of its start gets end.x; std::clamp would be undefined for
        // such a reversed range.
        for (vec2* h : {&handle1, &handle2}) {
            h->x = std::max(h->x, start.x);
            h->x = std::min(h->x, end.x);
        }
        break;
    }
}

void SplineSegment::moveStartTo(float x, float y) {
    // The width is kept, since all four x values shift by the same dx. Example: start (1, 0.2) and
    // handle1 (1.2, 0.5) moved to (2, 0.4) become (2, 0.4) and (2.2, 0.7), while handle2 and end
    // move by 1 in x and keep their y. For a joined segment deriveHandles() then averages the
    // handles, so its common handle follows a change of y by half.
    const float dx = x - start.x;
    for (vec2* p : {&start, &handle1, &handle2, &end})
        p->x += dx;
    if (y != start.y) {
        const float dy = y - start.y;
        start.y += dy;
        handle1.y += dy;
    }
    clampY();
    deriveHandles();
}

vec2 SplineSegment::pointAt(float t) const {
    const float u = 1.0f - t;
    return start * (u * u * u) + handle1 * (3.0f * u * u * t) + handle2 * (3.0f * u * t * t) + end * (t * t * t);
}

std::pair<SplineSegment, SplineSegment> SplineSegment::splitAt(float t) const {
    // De Casteljau's construction: repeated interpolation at t gives the inner handles of both
    // halves, and m is the point on the curve where they meet.
    const vec2 a = lerp(start, handle1, t), b = lerp(handle1, handle2, t), c = lerp(handle2, end, t);
    const vec2 d = lerp(a, b, t), e = lerp(b, c, t), m = lerp(d, e, t);
    SplineSegment first = *this, second = *this;
    first.handle1 = a, first.handle2 = d, first.end = m;
    second.start = m, second.handle1 = e, second.handle2 = c;
    // Both halves copy this segment's flags, so the end mark has to leave the first one, or the
    // curve would stop at the split. The outer points keep their selection and the new point
    // between the halves starts unselected.
    first.setEndOfCurve(false);
    first.selection = uint8_t(selection & kStartSelected);
    second.selection = uint8_t(selection & kEndSelected);
    return {first, second};
}

float SplineSegment::solveT(float x, float guess, int32_t* steps) const {
    if (steps != nullptr)
        *steps = 0;
    // The exact ends skip the iteration, so a caller asking for start.x or end.x gets t of exactly
    // 0 or 1 and pointAt() lands on the end point itself.
    if (x == start.x)
        return 0.0f;
    if (x == end.x)
        return 1.0f;
    const float width = end.x - start.x;
    if (!(std::fabs(width) > 1e-9f) || !std::isfinite(x))
        return 0.0f;  // no width: every x of the segment is its start
    // A guess of 0 or less means there is none, and the search starts from x's share of the width.
    // Drawing passes the t of the previous column, which is already near the answer.
    float t = guess > 0.0f ? guess : std::clamp((x - start.x) / width, 0.0f, 1.0f);
    // x(t) as a cubic polynomial.
    const float c3 = -start.x + 3.0f * handle1.x - 3.0f * handle2.x + end.x;
    const float c2 = 3.0f * start.x - 6.0f * handle1.x + 3.0f * handle2.x;
    const float c1 = -3.0f * start.x + 3.0f * handle1.x;
    const float c0 = start.x - x;
    int32_t n = 0;
    // Newton's method, done when x is met within 0.001 curve units. Example: start.x, handle1.x
    // and handle2.x at 0 and end.x at 1 give x(t) = t cubed; for x = 0.5, t runs 0.5, 1, 0.833,
    // 0.796, 0.794 and stops after 4 steps.
    for (; n < 20; ++n) {
        const float f = ((c3 * t + c2) * t + c1) * t + c0;
        if (std::fabs(f) < 0.001f)
            break;
        const float d = (3.0f * c3 * t + 2.0f * c2) * t + c1;
        if (!(std::fabs(d) > 1e-9f))
            break;  // a flat x: Newton cannot go on
        t -= f / d;
        if (!std::isfinite(t)) {
            t = std::clamp((x - start.x) / width, 0.0f, 1.0f);
            break;
        }
        // A step can overshoot where x(t) is nearly flat. Clamping inside the loop makes the next
        // step start from within the segment, where the polynomial describes it.
        t = std::clamp(t, 0.0f, 1.0f);
    }
    if (steps != nullptr)
        *steps = n;
    return std::clamp(t, 0.0f, 1.0f);
}

// ---- the container

SplineContainer::SplineContainer() { segments_[0].flags = SplineSegment::kTerminator; }

int32_t SplineContainer::segmentsUsed() const {
    // The first terminator is what counts. Slots behind it can hold default segments without that
    // flag, so no code may take an unflagged slot as used without this scan.
    for (int32_t i = 0; i < maxSegments_; ++i)
        if (segments_[size_t(i)].isTerminator())
            return i;
    return maxSegments_;
}

int32_t SplineContainer::getCurve(int32_t n) const {
    if (n == 0)
        return 0;
    // Curve n starts right after the n-th end mark, if a used segment follows. With curves of 3
    // and 2 segments, curve 1 starts at index 3; for curve 2 the second end is at index 4, nothing
    // follows it, and the result is -1. Curve 0 is answered without looking.
    int32_t ends = 0;
    const int32_t used = segmentsUsed();
    for (int32_t i = 0; i < used; ++i)
        if (segments_[size_t(i)].isEndOfCurve() && ++ends == n && i + 1 < used)
            return i + 1;
    AM_STD::log("SplineContainer::getCurve( %d ) called, but wasn't found!", n);
    return -1;
}

int32_t SplineContainer::getNumSegments(int32_t n) const {
    const int32_t first = getCurve(n);
    if (first < 0)
        return 0;
    // Counts up to the end mark and does not look at the terminator, so every edit has to leave
    // the mark on the curve's last segment; without it the count would run on into the next curve.
    for (int32_t i = first; i < maxSegments_; ++i)
        if (segments_[size_t(i)].isEndOfCurve())
            return i - first + 1;
    AM_STD::log("SplineContainer::getNumSegments( %d ) called, found no end!", n);
    return maxSegments_ - first;
}

float SplineContainer::getCurveLength(int32_t n) const {
    const int32_t first = getCurve(n), count = getNumSegments(n);
    // The last end.x is the length because a curve starts at x 0, which updateSegments() and the
    // moves of the first point maintain.
    return first >= 0 && count > 0 ? segments_[size_t(first + count - 1)].end.x : 0.0f;
}

bool SplineContainer::segmentHasFlags(int32_t n, int32_t k, uint8_t mask) const {
    const int32_t first = getCurve(n);
    if (first < 0 || k < 0 || k >= getNumSegments(n))
        return false;
    // This tests the selection bits and not the flags member. All bits of the mask must be set, so
    // a mask of 0 is true for any existing segment.
    return (segments_[size_t(first + k)].selection & mask) == mask;
}

bool SplineContainer::insertCurve(const SplineSegment& segment) {
    // One slot stays the terminator, so that the used segments always end.
    if (segmentsUsed() + 1 >= maxSegments_) {
        AM_STD::log("insertCurve: (inNumSegments + segmentsUsed()) > maxSegments");
        return false;
    }
    // Every slot moves back by one and the last one is dropped. The check above leaves the
    // terminator at index 1022 at most, so it moves to 1023 at most and is not the slot that is
    // lost.
    std::move_backward(segments_.begin(), segments_.end() - 1, segments_.end());
    SplineSegment& s = segments_[0];
    s = segment;
    // Only the kind is taken from the caller's flags: a terminator bit copied along would hide the
    // whole container. The selection does come along, unlike in insertSegments(). The x values
    // stay as given until updateSegments() runs.
    s.flags = uint8_t((segment.flags & SplineSegment::kKindMask) | SplineSegment::kEndOfCurve);
    s.reserved = 0;
    return true;
}

bool SplineContainer::insertSegments(const SplineSegment& segment) {
    if (segmentsUsed() + 1 >= maxSegments_) {
        AM_STD::log("insertSegments: (inNumSegments + segmentsUsed()) > maxSegments");
        return false;
    }
    // Slot 0 stays where it is, so a curve must already be there, as insertCurve() leaves it; a
    // segment placed behind a terminator in slot 0 would not be counted.
    std::move_backward(segments_.begin() + 1, segments_.end() - 1, segments_.end());
    SplineSegment& s = segments_[1];
    s = segment;
    s.flags = uint8_t(segment.flags & SplineSegment::kKindMask);
    s.reserved = 0;
    s.selection = 0;
    // If slot 0 was a whole curve, the new segment becomes its last and takes over the end mark.
    // Otherwise the end lies further back and has moved with its segment.
    if (segments_[0].isEndOfCurve()) {
        segments_[0].setEndOfCurve(false);
        s.setEndOfCurve(true);
    }
    updateSegments();
    return true;
}

void SplineContainer::updateSegments() {
    // Going left to right matters, since a segment is placed by the final end of the one before
    // it. Four segments of width 1 that all start at 0 become 0..1, 1..2, 2..3 and 3..4, a curve
    // of length 4. After an end mark the next segment starts at x 0 again.
    bool first = true;
    for (int32_t i = 0; i < maxSegments_ && !segments_[size_t(i)].isTerminator(); ++i) {
        SplineSegment& s = segments_[size_t(i)];
        if (first)
            s.moveStartTo(0.0f, s.start.y);
        else
            s.moveStartTo(segments_[size_t(i - 1)].end.x, segments_[size_t(i - 1)].end.y);
        first = s.isEndOfCurve();
    }
}

void SplineContainer::removeSegment(int32_t index) {
    if (index < 0 || index >= maxSegments_)
        return;
    // Later segments move up one slot and the free last slot becomes a terminator. An end mark on
    // the removed segment goes with it, so the caller must hand it on. References to slots at or
    // behind the index then show a different segment.
    std::move(segments_.begin() + index + 1, segments_.end(), segments_.begin() + index);
    segments_.back() = SplineSegment{};
    segments_.back().flags = SplineSegment::kTerminator;
}

bool SplineContainer::removePoint(int32_t n, int32_t k) {
    const int32_t first = getCurve(n), count = getNumSegments(n);
    if (first < 0 || count <= 0 || k < 0 || k > count)
        return false;
    if (k == 0) {
        SplineSegment& s = segments_[size_t(first)];
        if (s.isEndOfCurve()) {
            AM_STD::log("Trying to remove start point from very last segment");
            return false;
        }
        // The start may go only when its segment has no width. The next segment then already
        // begins at x 0, so the curve keeps both its origin and its length.
        if (s.end.x != s.start.x) {
            AM_STD::log("Trying to remove Point 0 of curve");
            return false;
        }
        removeSegment(first);
        return true;
    }
    const int32_t index = first + k - 1;
    SplineSegment& s = segments_[size_t(index)];
    // The end of the curve follows the same rule: it goes only if its segment has no width, which
    // leaves the length unchanged, and never when it is the curve's sole segment.
    if (s.isEndOfCurve()) {
        AM_STD::log("Trying to remove last point...");
        if (k == 1) {
            AM_STD::log("Trying to remove end point from very last segment");
            return false;
        }
        if (s.end.x != s.start.x) {
            AM_STD::log("Trying to remove last Point of curve with fixed length");
            return false;
        }
        removeSegment(index);
        // The end mark went away with the removed segment; without this line the curve would run
        // into whatever follows it.
        segments_[size_t(index - 1)].setEndOfCurve(true);
        AM_STD::log("Done trying to remove last point...");
        return true;
    }
    // An inner point goes by merging its two segments: the right one takes over the left one's
    // start, first handle and start selection and keeps its own end, second handle and kind.
    // Points at x 0, 1 and 2 without the middle one leave a single segment 0..2. The copying has
    // to come before removeSegment(), which overwrites the left slot.
    SplineSegment& next = segments_[size_t(index + 1)];
    next.start = s.start;
    next.handle1 = s.handle1;
    next.selection = uint8_t((next.selection & ~SplineSegment::kStartSelected) | (s.selection & SplineSegment::kStartSelected));
    removeSegment(index);
    return true;
}

std::vector<SplineSegment> SplineContainer::curveSegments(int32_t n) const {
    const int32_t first = getCurve(n), count = getNumSegments(n);
    if (first < 0 || count <= 0)
        return {};
    return std::vector<SplineSegment>(segments_.begin() + first, segments_.begin() + first + count);
}

void SplineContainer::replaceCurve(int32_t n, const std::vector<SplineSegment>& list) {
    const int32_t first = getCurve(n), count = getNumSegments(n);
    // A longer list is refused without a message, as it would overwrite the curve behind this one.
    // Callers may shorten a curve or keep its count, not extend it.
    if (first < 0 || count <= 0 || list.empty() || int32_t(list.size()) > count)
        return;
    // Which of the curve's slots are removed does not matter, since the copy below overwrites the
    // rest. Replacing 4 segments by 3 removes one slot and the following curves move up by one.
    for (int32_t removed = count - int32_t(list.size()); removed > 0; --removed)
        removeSegment(first);
    std::copy(list.begin(), list.end(), segments_.begin() + first);
    // End marks are set from the position in the list, so marks left in the list by merging or
    // splitting have no effect.
    for (size_t i = 0; i < list.size(); ++i)
        segments_[size_t(first) + i].setEndOfCurve(i + 1 == list.size());
}

// ---- the editor

AM_SplineWaveEditor::AM_SplineWaveEditor(AM_ViewMan* viewMan, const AM_Rect& bounds)
    : AM_ViewControl(viewMan, bounds), splines_(std::make_unique<SplineContainer>()), snapshot_(std::make_unique<SplineContainer>()) {
    initPorts(0, 2, kPorts, 0, nullptr, 8, kColours, 1, kGraphics, false);
    setTypeName("SplineWave");
    scratch_.start = vec2{0, 0};
    scratch_.handle1 = vec2{0, 1};
    scratch_.handle2 = vec2{0, 1};
    scratch_.end = vec2{1, 0};
    scratch_.flags = SplineSegment::kFree;
    // insertCurve() must come first, because insertSegments() adds behind an existing slot 0. The
    // result is one curve of four segments.
    splines_->insertCurve(scratch_);
    for (int32_t i = 0; i < 3; ++i)
        splines_->insertSegments(scratch_);
    splines_->updateSegments();
    // A check of the solver on the scratch segment.
    for (const float x : {0.0f, 0.1f, 0.5f, 0.7f, 0.999f}) {
        int32_t steps = 0;
        const float t = scratch_.solveT(x, 0.0f, &steps);
        AM_STD::log("testT %f in %d", double(scratch_.pointAt(t).y), steps);
    }
    // This pass hands each t on as the next guess, the way drawCurve() does, where the loop above
    // solves with no guess. Both only log; the editor keeps nothing from them.
    float t = 0.0f;
    for (int32_t i = 0; i < 100; ++i) {
        const float x = float(i) / 99.0f, from = t;
        int32_t steps = 0;
        t = scratch_.solveT(x, t, &steps);
        AM_STD::log("X %f -> %f in %d, from %f", double(x), double(scratch_.pointAt(t).y), steps, double(from));
    }
}

AM_SplineWaveEditor::~AM_SplineWaveEditor() = default;

float AM_SplineWaveEditor::curveLength() const { return splines_->getCurveLength(curve_); }

AM_Rect AM_SplineWaveEditor::getCurveRect() const {
    // A margin of 10 pixels on every side, with bottomMargin_ more below. Bounds of 200 by 100 at
    // the origin give a rectangle at (10, 10) of 180 by 60.
    return AM_Rect{bounds_.x + 10.0f, bounds_.y + 10.0f, bounds_.width - 20.0f, bounds_.height - 20.0f - bottomMargin_};
}

vec2 AM_SplineWaveEditor::curveToView(vec2 p, float length) const {
    const AM_Rect r = getCurveRect();
    const float l = length > 0.0f ? length : curveLength();
    const float window = viewEnd_ - viewStart_;
    if (!(l > 0.0f) || !(window > 0.0f))
        return vec2{r.x, r.y};
    // The x is first taken as a share of the length, then placed in the visible window; y is
    // flipped because view y grows downwards. With a rectangle at (10, 10) of 180 by 60, a length
    // of 4 and the window 0..1, the point (1, 0.5) goes to pixel (55, 40).
    return vec2{(p.x / l - viewStart_) * (r.width / window) + r.x, (1.0f - p.y) * r.height + r.y};
}

vec2 AM_SplineWaveEditor::viewToCurve(vec2 p, float length) const {
    const AM_Rect r = getCurveRect();
    const float l = length > 0.0f ? length : curveLength();
    const float window = viewEnd_ - viewStart_;
    if (!(r.width > 0.0f) || !(r.height > 0.0f))
        return vec2{};
    // The inverse of curveToView(): pixel (55, 40) in the same rectangle gives (1, 0.5) again.
    // Nothing is clamped, so a pixel outside the rectangle yields an x or y outside the curve, and
    // callers limit it themselves.
    return vec2{((p.x - r.x) * window / r.width + viewStart_) * l, 1.0f - (p.y - r.y) / r.height};
}

int32_t AM_SplineWaveEditor::pointCount() const { return splines_->getNumSegments(curve_) + 1; }

vec2 AM_SplineWaveEditor::pointPosition(int32_t k) const {
    const int32_t first = splines_->getCurve(curve_);
    if (first < 0)
        return {};
    return k == 0 ? splines_->segment(first).start : splines_->segment(first + k - 1).end;
}

bool AM_SplineWaveEditor::isPointSelected(int32_t k) const {
    const int32_t first = splines_->getCurve(curve_);
    if (first < 0 || k < 0 || k >= pointCount())
        return false;
    return k == 0 ? (splines_->segment(first).selection & SplineSegment::kStartSelected) != 0
                  : (splines_->segment(first + k - 1).selection & SplineSegment::kEndSelected) != 0;
}

void AM_SplineWaveEditor::selectPoint(int32_t k, bool on) {
    const int32_t first = splines_->getCurve(curve_), count = splines_->getNumSegments(curve_);
    if (first < 0 || k < 0 || k > count)
        return;
    // An inner point is the end of one segment and the start of the next, so both bits are set or
    // cleared together. isPointSelected() reads just one of them, while drawing reads the start
    // bit, and they would disagree if only one changed.
    auto mark = [on](SplineSegment& s, uint8_t bit) { s.selection = uint8_t(on ? s.selection | bit : s.selection & ~bit); };
    if (k > 0)
        mark(splines_->segment(first + k - 1), SplineSegment::kEndSelected);
    if (k < count)
        mark(splines_->segment(first + k), SplineSegment::kStartSelected);
}

void AM_SplineWaveEditor::clearSelection() {
    for (int32_t i = 0; i < SplineContainer::kMaxSegments; ++i)
        splines_->segment(i).selection = 0;
}

bool AM_SplineWaveEditor::hasSelection() const {
    for (int32_t k = 0; k < pointCount(); ++k)
        if (isPointSelected(k))
            return true;
    return false;
}

int32_t AM_SplineWaveEditor::findHit(vec2 point, int32_t& segment) {
    segment = -1;
    const AM_Rect r = getCurveRect();
    const AM_Rect wide{r.x - 5.0f, r.y - 5.0f, r.width + 10.0f, r.height + 10.0f};
    if (!(point.x >= wide.x && point.x <= wide.right() && point.y >= wide.y && point.y <= wide.bottom()))
        return kNoDrag;
    AM_STD::log("rectWithPoints.pointInside(inPoint)");
    const int32_t first = splines_->getCurve(curve_), count = splines_->getNumSegments(curve_);
    if (first < 0)
        return kNoDrag;
    // The last match wins, not the nearest. Within a segment the order is start, end, handle1,
    // handle2, so a handle beats its own segment's points. An inner end point still beats the
    // handle2 beside it, because the next segment tests the same place as its start.
    int32_t mode = kNoDrag;
    for (int32_t k = 0; k < count; ++k) {
        const SplineSegment& s = splines_->segment(first + k);
        auto near = [&](vec2 p) { return distance(curveToView(p), point) < 10.0f; };
        if (near(s.start)) {
            // An inner start is reported as the end of the segment before it, so a point has one
            // identity whichever of its segments was hit.
            mode = k == 0 ? kFirstPoint : kEndPoint;
            segment = k == 0 ? 0 : k - 1;
        }
        if (near(s.end))
            mode = kEndPoint, segment = k;
        if (s.kind() == SplineSegment::kFree) {
            if (near(s.handle1))
                mode = kHandle1, segment = k;
            if (near(s.handle2))
                mode = kHandle2, segment = k;
        }
    }
    AM_STD::log("nextDraggingMode %d", mode);
    return mode;
}

bool AM_SplineWaveEditor::mouseDown(vec2 point, uint32_t modifiers) {
    if ((modifiers & kRightButton) != 0)
        return buildContextMenu(point, true);
    dragMode_ = findHit(point, hitSegment_);
    if (dragMode_ == kNoDrag)
        return false;
    const bool extend = (modifiers & kShift) != 0;
    if (dragMode_ == kFirstPoint || dragMode_ == kEndPoint) {
        const int32_t k = dragMode_ == kFirstPoint ? 0 : hitSegment_ + 1;
        // A press on a point that is already selected leaves the selection alone, so that a group
        // can be dragged by any of its members. Shift adds an unselected point and takes a
        // selected one out.
        if (!isPointSelected(k)) {
            if (!extend)
                clearSelection();
            selectPoint(k, true);
        } else if (extend) {
            selectPoint(k, false);
        }
    } else if (!extend) {
        clearSelection();
    }
    const int32_t first = splines_->getCurve(curve_);
    for (int32_t k = 0; first >= 0 && k < splines_->getNumSegments(curve_); ++k) {
        const SplineSegment& s = splines_->segment(first + k);
        if ((s.selection & SplineSegment::kStartSelected) != 0)
            AM_STD::log("Seg %d - start", k);
        if ((s.selection & SplineSegment::kEndSelected) != 0)
            AM_STD::log("Seg %d - end", k);
    }
    // The snapshot is taken after the selection has changed; taken earlier, the first point drag
    // would bring the old selection back.
    dragStart_ = viewToCurve(point);
    *snapshot_ = *splines_;
    dragging_ = true;
    invalidate();
    return true;
}

void AM_SplineWaveEditor::mouseDrag(vec2 point, uint32_t) {
    if (!dragging_ || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const int32_t first = splines_->getCurve(curve_);
    if (first < 0)
        return;
    const vec2 p = viewToCurve(point);
    switch (dragMode_) {
    // The first point moves only in y and takes no other selected point along. Starting from the
    // snapshot measures the shift from the original start, so a handle pressed against 0 or 1 by
    // clamping recovers when the mouse comes back.
    case kFirstPoint: {
        SplineSegment work = snapshot_->segment(first);
        if (work.start.x != 0.0f)
            AM_STD::log("dragStartPoint work.x != 0.f");
        AM_STD::log("inCurve.y %f", double(p.y));
        work.moveStartTo(0.0f, std::clamp(p.y, 0.0f, 1.0f));
        splines_->segment(first) = work;
        break;
    }
    case kEndPoint:
        *splines_ = *snapshot_;
        // The offset is the whole way since the press, applied to the restored curve. Points that
        // were merged or dropped on the way reappear when the mouse returns, and rounding does not
        // add up over the events.
        if (p.x != dragStart_.x || p.y != dragStart_.y)
            moveSelection(p.x - dragStart_.x, p.y - dragStart_.y);
        break;
    case kHandle1:
    case kHandle2: {
        if (hitSegment_ < 0 || hitSegment_ >= splines_->getNumSegments(curve_))
            return;
        SplineSegment& s = splines_->segment(first + hitSegment_);
        vec2& h = dragMode_ == kHandle1 ? s.handle1 : s.handle2;
        // A handle goes to the mouse position itself, limited to its segment's span. The min and
        // max give std::clamp an ordered range even if the end lies left of the start.
        h = vec2{std::clamp(p.x, std::min(s.start.x, s.end.x), std::max(s.start.x, s.end.x)), std::clamp(p.y, 0.0f, 1.0f)};
        break;
    }
    default:
        return;
    }
    invalidate();
}

void AM_SplineWaveEditor::mouseUp(vec2 point, uint32_t modifiers) {
    // The release position counts as one last drag step, so this must run before dragging_ is
    // cleared, which would make mouseDrag() return at once. dragMode_ keeps its value after the
    // release.
    mouseDrag(point, modifiers);
    dragging_ = false;
}

void AM_SplineWaveEditor::mouseWheel(int32_t, uint32_t) {}

// Moves the selected points of the current curve by (dx, dy) curve units from where they are.
void AM_SplineWaveEditor::moveSelection(float dx, float dy) {
    // The work is done on a copy and written back in one go at the end, so the early returns leave
    // the container as it was.
    std::vector<SplineSegment> segs = splines_->curveSegments(curve_);
    if (segs.empty() || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    const float length = segs.back().end.x;
    const vec2 delta{dx, dy};
    if ((segs[0].selection & SplineSegment::kStartSelected) != 0)
        segs[0].moveStartTo(0.0f, std::clamp(segs[0].start.y + dy, 0.0f, 1.0f));
    // The selected end points, visited in the direction of the motion.
    std::vector<int32_t> order;
    for (int32_t k = 0; k < int32_t(segs.size()); ++k)
        if ((segs[size_t(k)].selection & SplineSegment::kEndSelected) != 0)
            order.push_back(k);
    // The point furthest along the motion goes first and clears the way. With points at 1 and 2
    // both moving by 1.5, the one at 2 goes to 3.5 and the other can then slide to 2.5; the other
    // way round, it would run into its neighbour still standing at 2 and be merged out.
    if (dx > 0.0f)
        std::reverse(order.begin(), order.end());
    std::vector<vec2> targets;  // where each selected point is to go, found before any moves
    for (int32_t k : order)
        targets.push_back(segs[size_t(k)].end + delta);
    auto settle = [](SplineSegment& s) {
        s.clampY();
        s.deriveHandles();
    };
    for (size_t i = 0; i < order.size(); ++i) {
        // The point may have changed its slot through the moves before it: find it by its mark
        // and its old place.
        const vec2 target = targets[i];
        const vec2 old = target - delta;
        int32_t k = -1;
        for (int32_t j = 0; j < int32_t(segs.size()) && k < 0; ++j)
            if ((segs[size_t(j)].selection & SplineSegment::kEndSelected) != 0 && segs[size_t(j)].end.x == old.x && segs[size_t(j)].end.y == old.y)
                k = j;
        if (k < 0)
            continue;
        SplineSegment& s = segs[size_t(k)];
        if (s.isEndOfCurve() || k + 1 >= int32_t(segs.size())) {
            // The last point keeps the curve's length.
            s.end.y += dy;
            s.handle2.y += dy;
            settle(s);
            continue;
        }
        SplineSegment& next = segs[size_t(k + 1)];
        const float newX = target.x;
        // As long as the point stays between its neighbours, limits included, it slides: both
        // handles beside it move along, so the shape around it is kept.
        if (newX >= s.start.x && newX <= next.end.x) {
            s.end = s.end + delta;
            s.handle2 = s.handle2 + delta;
            // The shared point is copied before clamping; settle() then clamps the same value in
            // both segments, and they still meet.
            next.start = s.end;
            next.handle1 = next.handle1 + delta;
            settle(s);
            settle(next);
            continue;
        }
        // The point leaves its place: its two segments merge into one.
        const vec2 in = s.handle2 + delta, out = next.handle1 + delta;
        next.start = s.start;
        next.handle1 = s.handle1;
        next.selection = uint8_t((next.selection & ~SplineSegment::kStartSelected) | (s.selection & SplineSegment::kStartSelected));
        segs.erase(segs.begin() + k);
        // Past either end the point stays removed, and in a drag the next event restores it from
        // the snapshot. Exactly at 0 or at the length it goes back in and leaves a segment without
        // width, the case in which removePoint() accepts an end point.
        if (newX < 0.0f) {
            AM_STD::log("newX < 0.f %f", double(newX));
            continue;
        }
        if (newX > length) {
            continue;  // moved past the curve's end: removed
        }
        // ... and it goes in again where it lands, splitting that segment there.
        int32_t m = 0;
        while (m + 1 < int32_t(segs.size()) && segs[size_t(m)].end.x < newX)
            ++m;
        SplineSegment& host = segs[size_t(m)];
        const bool wasEnd = host.isEndOfCurve();
        auto [a, b] = host.splitAt(host.solveT(newX, 0.0f));
        // The new point takes the target's y, not the y of the host curve at that x, and brings
        // its own two handles. Both halves have the host's kind, so settle() keeps these handles
        // for a free host, within its limits, and derives them anew for the other kinds.
        a.end = vec2{newX, target.y};
        a.handle2 = in;
        a.selection = uint8_t(a.selection | SplineSegment::kEndSelected);
        b.start = a.end;
        b.handle1 = out;
        b.selection = uint8_t(b.selection | SplineSegment::kStartSelected);
        b.setEndOfCurve(wasEnd);
        settle(a);
        settle(b);
        segs[size_t(m)] = a;
        segs.insert(segs.begin() + m + 1, b);
    }
    splines_->replaceCurve(curve_, segs);
}

bool AM_SplineWaveEditor::deleteSelected() {
    bool removed = false;
    for (bool again = true; again;) {
        again = false;
        // A removal shifts the points behind it, so the search starts again from 0. With points 1,
        // 2 and 3 of five selected, point 1 is removed three times. Refused points stay selected
        // and are passed over; the loop ends with the first pass that removes nothing.
        for (int32_t k = 0; k < pointCount(); ++k)
            if (isPointSelected(k) && splines_->removePoint(curve_, k)) {
                removed = again = true;
                break;
            }
        if (!again)
            break;
    }
    // What could not be removed is no longer offered for it.
    if (removed)
        invalidate();
    return removed;
}

bool AM_SplineWaveEditor::keyChar(int32_t key, uint32_t modifiers) {
    const int32_t count = pointCount();
    int32_t selected = -1;
    for (int32_t k = 0; k < count && selected < 0; ++k)
        if (isPointSelected(k))
            selected = k;
    switch (key) {
    case kKeyTab: {
        // Tab walks the points in a circle from the first selected one. Adding count - 1 instead
        // of subtracting 1 keeps the value from going negative: with 5 points, Shift+Tab from
        // point 0 gives 4.
        const int32_t next = selected < 0 ? 0 : ((modifiers & kShift) != 0 ? (selected + count - 1) % count : (selected + 1) % count);
        clearSelection();
        selectPoint(next, true);
        invalidate();
        return true;
    }
    case kKeyEscape:
        // Escape takes back the whole drag, and clearing dragging_ makes the mouse events still to
        // come do nothing until the next press.
        if (dragging_) {
            *splines_ = *snapshot_;
            dragging_ = false;
            dragMode_ = kNoDrag;
            invalidate();
        }
        return true;
    case kKeyDelete:
        deleteSelected();
        return true;
    case kKeyLeft: case kKeyRight: case kKeyUp: case kKeyDown: {
        if (selected < 0)
            return false;
        const float pixels = (modifiers & kShift) != 0 ? 10.0f : 1.0f;
        const AM_Rect r = getCurveRect();
        // One key press moves the selection by one pixel on screen, ten with Shift, so the step in
        // curve units shrinks with the visible window. With a length of 4 across 180 pixels, a
        // pixel is about 0.022. These moves take no snapshot, so Escape does not undo them.
        const float perPixelX = r.width > 0.0f ? (viewEnd_ - viewStart_) * curveLength() / r.width : 0.0f;
        const float perPixelY = r.height > 0.0f ? 1.0f / r.height : 0.0f;
        const float dx = key == kKeyLeft ? -pixels * perPixelX : key == kKeyRight ? pixels * perPixelX : 0.0f;
        const float dy = key == kKeyUp ? pixels * perPixelY : key == kKeyDown ? -pixels * perPixelY : 0.0f;
        moveSelection(dx, dy);
        invalidate();
        return true;
    }
    default:
        return AM_ViewControl::keyChar(key, modifiers);
    }
}

bool AM_SplineWaveEditor::buildContextMenu(vec2 point, bool topLevel) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // Only the top-level call opens the menu and runs it. A nested call, like the one made to the
    // base class below, just adds its items to the menu already open and returns false. The
    // INT_MAX given here is the value handleMenuCommand() compares its tag with.
    if (topLevel) {
        viewMan->beginMenu(this, point, INT_MAX);
        viewMan->addMenuItem(0, 0, getName(), nullptr, AM_MenuFlags::kGreyed, nullptr);
    }
    if (hasSelection())
        viewMan->addMenuItem(0, kDeleteCommand, "delete selected", nullptr, 0, nullptr);
    if (isEditable())
        AM_ViewControl::buildContextMenu(point, false);
    else
        buildParameterMenu(0);
    return topLevel ? AM_ControlSupport::runBuiltMenu(*viewMan) : false;
}

bool AM_SplineWaveEditor::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && item.command == kDeleteCommand) {
        deleteSelected();
        return true;
    }
    // An object choice under this tag is reported as handled with no action, so the base class
    // does not get it.
    if (tag == INT_MAX && AM_MenuCommand::kind(item.command) == AM_ViewMessage::kObjectChoice)
        return true;
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- drawing

void AM_SplineWaveEditor::drawCurve(int32_t n, AM_Context& context) {
    const int32_t first = splines_->getCurve(n), count = splines_->getNumSegments(n);
    if (first < 0)
        return;
    // The length of curve n is passed to every conversion, since the default would be that of the
    // current curve.
    const float length = splines_->getCurveLength(n);
    const AM_Rect r = getCurveRect();
    std::vector<vec2> points;
    for (int32_t k = 0; k < count; ++k) {
        const SplineSegment& s = splines_->segment(first + k);
        const vec2 a = curveToView(s.start, length), b = curveToView(s.end, length);
        if (b.x < r.x || a.x > r.right())
            continue;
        points.clear();
        // About one point per pixel column: a segment 45.6 pixels wide gets 45 columns and 46
        // points. The limit is applied before the cast, so a very wide segment cannot overflow the
        // integer.
        const int32_t columns = int32_t(std::min(std::floor(b.x - a.x), 2047.0f));
        if (columns < 2) {
            points = {a, b};
        } else {
            float t = 0.0f;
            for (int32_t c = 0; c <= columns; ++c) {
                const vec2 at = viewToCurve(vec2{a.x + float(c), a.y}, length);
                // The last column asks for end.x itself, which gives t = 1 and makes the line meet
                // the next segment exactly; the rounded-down column count would stop short of it.
                t = s.solveT(c == columns ? s.end.x : at.x, t);
                points.push_back(curveToView(s.pointAt(t), length));
            }
        }
        context.strokePolyline(points.data(), int32_t(points.size()), lineWidth_);
    }
}

void AM_SplineWaveEditor::drawPoints(int32_t n, AM_Context& context) {
    const int32_t first = splines_->getCurve(n), count = splines_->getNumSegments(n);
    if (first < 0)
        return;
    const float length = splines_->getCurveLength(n);
    const AM_Colour orange("orange", 0xFFA500FFu), green("green", 0x00FF00FFu);
    const AM_Colour* dot = getColour(kDot) != nullptr ? getColour(kDot) : &green;
    const AM_Colour* selected = getColour(kDotSelect) != nullptr ? getColour(kDotSelect) : &orange;
    // The colour current on entry, which draw() sets to the line's, is kept for the handles. It is
    // set again for each free segment because the dots change the paint.
    const uint32_t paint = context.getPaintColour();
    for (int32_t k = 0; k < count; ++k) {
        const SplineSegment& s = splines_->segment(first + k);
        if (s.kind() == SplineSegment::kFree) {
            context.setPaintARGB(paint);
            for (const auto& [point, handle] : {std::pair{s.start, s.handle1}, std::pair{s.end, s.handle2}}) {
                context.drawLine(curveToView(point, length), curveToView(handle, length), lineWidth_ / 2.0f);
                context.strokeCircle(curveToView(handle, length), dotRadius_, 1.0f);
            }
        }
        context.setPaintColour((s.selection & SplineSegment::kStartSelected) != 0 ? selected : dot);
        context.fillCircle(curveToView(s.start, length), dotRadius_);
        // An inner end point is drawn as the start of the next segment, so only the curve's last
        // one needs a dot of its own.
        if (s.isEndOfCurve()) {
            context.setPaintColour((s.selection & SplineSegment::kEndSelected) != 0 ? selected : dot);
            context.fillCircle(curveToView(s.end, length), dotRadius_);
        }
    }
}

void AM_SplineWaveEditor::drawSegment(const SplineSegment& s, const AM_Rect& rect, AM_Context& context) {
    auto map = [&](vec2 p) { return vec2{rect.x + rect.width * p.x, rect.y + rect.height - rect.height * p.y}; };
    // The points here are even in t and not in x, so no solving is needed. A segment over 0..1 in
    // a rectangle 100 wide gets 100 steps, and one without width still gets 2, which keeps the
    // division valid.
    const int32_t columns = std::clamp(int32_t(rect.width * (s.end.x - s.start.x)), 2, 2048);
    std::vector<vec2> points;
    for (int32_t c = 0; c <= columns; ++c)
        points.push_back(map(s.pointAt(float(c) / float(columns))));
    context.strokePolyline(points.data(), int32_t(points.size()), lineWidth_);
}

void AM_SplineWaveEditor::drawSegmentPoints(const SplineSegment& s, const AM_Rect& rect, AM_Context& context) {
    auto map = [&](vec2 p) { return vec2{rect.x + rect.width * p.x, rect.y + rect.height - rect.height * p.y}; };
    for (const vec2 p : {s.start, s.end})
        context.fillCircle(map(p), dotRadius_);
}

void AM_SplineWaveEditor::draw(AM_Context& context) {
    if (const AM_Graphic* graphic = getGraphic(0))
        context.drawGraphic(graphic, bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        // Half a pixel inwards, a stroke one pixel wide covers the outermost pixels of the bounds
        // instead of lying half outside them.
        context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 1.0f);
    }
    if (const AM_Colour* line = getColour(kLine))
        context.setPaintColour(line);
    else
        context.setPaintARGB(0x000000FFu);
    // The line colour must be set before both calls, as drawPoints() picks it up for the handles,
    // and the points come second so that the dots lie on top of the curve.
    drawCurve(0, context);
    drawPoints(0, context);
}
