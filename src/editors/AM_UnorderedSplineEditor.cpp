/*
 * Draws a curve of cubic Bézier segments and edits it by mouse, keys, menu and palette. The point
 * list keeps its left end at index 0 and its right end at the last index, while the points between
 * stay in any order, so drawing and segment hits go through xOrder and handles through the
 * neighbour searches. Handles are stored as fractions of their segment's box, and getSegment turns
 * them into control points. A press finds a hit, changes the selection or applies the tool, then
 * takes a snapshot; point, segment and band drags start again from that snapshot at each move.
 * Geometry and tools work on the list edited_ points to, so input handlers aim it at list_ before
 * they change points.
 */
#include "editors/AM_UnorderedSplineEditor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "controls/AM_ControlSupport.h"
#include "editors/AM_EditorSupport.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

// The lengths of these three tables are passed as 2, 11 and 1 to initPorts in the constructor, so
// a new entry needs its count raised there too.
const AM_PortDescriptor kPorts[] = {{0, "Spline", 1, {AM_ParamType::kComplex}}, {1, "ZoomX", 1, {AM_ParamType::kContinuous}}};
const char* const kColours[] = {"Background", "Border",     "Grid",       "Loop",  "Dot",       "DotSelect",
                                "Line",       "LineSelect", "LineHilite", "Knots", "SelectRect"};
const char* const kGraphics[] = {"GSwitchBackground"};

vec2 operator+(vec2 a, vec2 b) { return vec2{a.x + b.x, a.y + b.y}; }
vec2 operator-(vec2 a, vec2 b) { return vec2{a.x - b.x, a.y - b.y}; }
vec2 operator*(vec2 a, float s) { return vec2{a.x * s, a.y * s}; }
vec2 lerp(vec2 a, vec2 b, float t) { return a + (b - a) * t; }
float distance(vec2 a, vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
// A value that isn't finite becomes 0, infinity included. std::clamp alone would let NaN through
// into the stored points.
float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
vec2 clamp01(vec2 v) { return vec2{clamp01(v.x), clamp01(v.y)}; }
// Edges count as inside, so a box with no width or height can still hold a point lying on it.
bool holds(const AM_Rect& r, vec2 p) { return p.x >= r.x && p.x <= r.right() && p.y >= r.y && p.y <= r.bottom(); }
AM_Rect widened(const AM_Rect& r, float dx, float dy) { return AM_Rect{r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy}; }

// Weighs the four control points by the Bernstein polynomials: t = 0 gives p[0], t = 1 gives p[3],
// and t = 0.5 weighs them 1/8, 3/8, 3/8 and 1/8.
vec2 bezier(const std::array<vec2, 4>& p, float t) {
    const float u = 1.0f - t;
    return p[0] * (u * u * u) + p[1] * (3.0f * u * u * t) + p[2] * (3.0f * u * t * t) + p[3] * (t * t * t);
}

// The t at which the segment's x is x: Newton from x's share of the width, at most 20 steps,
// always a finite t in 0..1 (also for a segment without width or a flat x polynomial).
float solveT(const std::array<vec2, 4>& p, float x, int32_t* steps = nullptr) {
    if (steps != nullptr)
        *steps = 0;
    const float width = p[3].x - p[0].x;
    // Written as a negated comparison so that a NaN width also leaves here with 0 instead of
    // reaching the division.
    if (!(std::fabs(width) > 1e-9f) || !std::isfinite(x))
        return 0.0f;
    float t = clamp01((x - p[0].x) / width);
    // The x polynomial in powers of t, shifted by x so that its root is the wanted t. Control x
    // values of 0, 0, 0, 1 give c3 = 1 and c2 = c1 = 0, that is t³ - x.
    const float c3 = -p[0].x + 3.0f * p[1].x - 3.0f * p[2].x + p[3].x;
    const float c2 = 3.0f * p[0].x - 6.0f * p[1].x + 3.0f * p[2].x;
    const float c1 = -3.0f * p[0].x + 3.0f * p[1].x;
    const float c0 = p[0].x - x;
    int32_t n = 0;
    for (; n < 20; ++n) {
        // The tolerance is in the units of the points passed in: a thousandth of a pixel for view
        // segments, a thousandth of a curve unit otherwise.
        const float f = ((c3 * t + c2) * t + c1) * t + c0;
        if (std::fabs(f) < 0.001f)
            break;
        const float d = (3.0f * c3 * t + 2.0f * c2) * t + c1;
        // On a flat spot the Newton step would divide by about zero, so the current t is kept as
        // the answer.
        if (!(std::fabs(d) > 1e-9f))
            break;
        // The clamp holds an overshooting step inside the segment. For t³ = 0.25 the start 0.25
        // jumps to 1.5, is held at 1, and the next steps give 0.75 and about 0.65 on the way to
        // 0.63.
        t = clamp01(t - f / d);
    }
    if (steps != nullptr)
        *steps = n;
    return clamp01(t);
}

// Resets the whole item first, so nothing from an earlier fill remains. Text longer than the
// item's buffer is cut and still ends in a null character.
void setItem(PaletteItem& item, uint32_t code, const char* text, uint32_t kind, bool on) {
    item = PaletteItem{};
    item.code = code;
    std::snprintf(item.text, sizeof(item.text), "%s", text);
    item.visible = item.enabled = 1;
    item.on = on ? 1 : 0;
    item.kind = kind;
}

}  // namespace

AM_UnorderedSplineEditor::AM_UnorderedSplineEditor(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 2, kPorts, 0, nullptr, 11, kColours, 1, kGraphics, false);
    setTypeName("UnoSplineWave");
    // The x values rise, so each point becomes the new right end. The shared handle (0.1, 0.7)
    // puts both controls of the rising segment at (0.05, 0.7) and those of the falling one at
    // (0.55, 0.3).
    for (const vec2 p : {vec2{0.0f, 0.0f}, vec2{0.5f, 1.0f}, vec2{1.0f, 0.0f}})
        addPoint(p.x, p.y, vec2{0.1f, 0.7f}, vec2{0.1f, 0.7f});
    // A check of the x-to-t solver on an arch, for the log.
    const std::array<vec2, 4> arch{vec2{0, 0}, vec2{0, 1}, vec2{0, 1}, vec2{1, 0}};
    for (const float x : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        int32_t steps = 0;
        AM_STD::log("testT %f in %d", double(solveT(arch, x, &steps)), 666);
        (void)steps;
    }
    // The x of the curve at the solved t is logged beside the x asked for; where the solver
    // converged the two differ by less than about 0.001.
    for (int32_t i = 0; i < 100; ++i) {
        const float x = float(i) / 99.0f;
        int32_t steps = 0;
        const float t = solveT(arch, x, &steps);
        AM_STD::log("X %f -> %f in %d, from %f", double(x), double(t), steps, double(bezier(arch, t).x));
    }
    refreshPaletteItems();
}

// The palette and the slider were given this object as their client, so both are told to
// disconnect while its members still exist.
AM_UnorderedSplineEditor::~AM_UnorderedSplineEditor() {
    if (AM_View_Palette* palette = getPalette())
        palette->connectClient(this, false);
    if (AM_View_RangeSlider* slider = getRangeSlider())
        slider->connectClient(this, false);
}

// Returns how many rows were added here and by the base class together, leaving out rows the
// caller already had in the table.
int32_t AM_UnorderedSplineEditor::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "Line Width", &lineWidth_, 1.0f, 5.0f, 3.0f, 0.1f));
    table.push_back(describe(kFloat, "Dot Radius", &dotRadius_, 2.0f, 6.0f, 4.0f, 0.1f));
    return int32_t(table.size() - first);
}

// ---- points

bool AM_UnorderedSplineEditor::addPoint(float x, float y, vec2 inHandle, vec2 outHandle) {
    SplinePointList& l = *edited_;
    if (l.count >= SplinePointList::kMaximumPoints)
        return false;
    SplinePoint p;
    p.x = x, p.y = y, p.inHandle = inHandle, p.outHandle = outHandle;
    if (l.count == 0) {
        p.isFirst = 1;
        l.points[0] = p;
        l.count = 1;
        return true;
    }
    SplinePoint& last = l.points[size_t(l.count - 1)];
    // Strictly greater: a point at the same x as the right end goes on to the branches below and
    // doesn't replace it as the end.
    if (x > last.x) {
        last.isLast = 0;
        p.isLast = 1;
        p.id = int16_t(l.count);
        l.points[size_t(l.count)] = p;
    } else if (l.count == 1) {
        // Left of the only point: it becomes the right end and keeps its place as point 0's
        // successor, so point 0 stays the left end.
        l.points[1] = l.points[0];
        l.points[1].isFirst = 0;
        l.points[1].isLast = 1;
        l.points[1].id = 1;
        p.isFirst = 1;
        l.points[0] = p;
    } else {
        // The right end moves up and the new point takes its old slot. With x values 0, 0.5, 1 in
        // slots 0 to 2, adding 0.3 gives 0, 0.5, 0.3, 1. The copy has to come first, because last
        // refers to the slot overwritten below.
        l.points[size_t(l.count)] = last;
        l.points[size_t(l.count)].id = int16_t(l.count);
        p.id = int16_t(l.count - 1);
        l.points[size_t(l.count - 1)] = p;
    }
    ++l.count;
    return true;
}

// Removes selected interior points by closing the gaps in place, then numbers the ids again. Both
// ends stay even when selected, since the curve takes its extent from them. Returns false when no
// interior point was selected.
bool AM_UnorderedSplineEditor::deleteSelected() {
    SplinePointList& l = *edited_;
    // Slot 0 is already kept, hence the start at 1. With five points and 1 and 3 selected, point 2
    // moves to slot 1, kept becomes 2, and the right end then goes to slot 2.
    int32_t kept = 1;
    for (int32_t k = 1; k < l.count - 1; ++k)
        if (l.points[size_t(k)].selected == 0)
            l.points[size_t(kept++)] = l.points[size_t(k)];
    // kept equal to count - 1 means each interior point was copied onto itself, so the list is
    // unchanged and needs no redraw.
    if (l.count < 2 || kept == l.count - 1)
        return false;
    l.points[size_t(kept++)] = l.points[size_t(l.count - 1)];
    l.count = kept;
    for (int32_t k = 0; k < l.count; ++k)
        l.points[size_t(k)].id = int16_t(k);
    invalidate();
    return true;
}

// Reads list_ directly, so the answer doesn't depend on where edited_ points at the moment.
bool AM_UnorderedSplineEditor::hasSelection() const {
    for (int32_t k = 0; k < list_.count; ++k)
        if (list_.points[size_t(k)].selected != 0)
            return true;
    return false;
}

void AM_UnorderedSplineEditor::clearSelection() {
    for (int32_t k = 0; k < edited_->count; ++k)
        edited_->points[size_t(k)].selected = 0;
}

// Looks at each point because the list isn't sorted by x. An empty list and a single point both
// give 0, which curveSpan turns into a length that can be divided by.
float AM_UnorderedSplineEditor::getCurveLength() const {
    const SplinePointList& l = *edited_;
    if (l.count == 0)
        return 0.0f;
    float largest = l.points[0].x;
    for (int32_t k = 1; k < l.count; ++k)
        largest = std::max(largest, l.points[size_t(k)].x);
    return largest - l.points[0].x;
}

// The length the view divides by: a curve without length maps as if it were 1 long.
float AM_UnorderedSplineEditor::curveSpan() const {
    const float length = getCurveLength();
    return length > 1e-6f && std::isfinite(length) ? length : 1.0f;
}

// Finds the point just before k in x, or -1 for point 0, a bad index or no candidate. Equal x
// values are ordered by index, matching the stable sort in xOrder: with x values 0, 0.5, 0.5, 1
// the left neighbour of point 2 is point 1. The right end is left out as a candidate because it
// can't start a segment.
int32_t AM_UnorderedSplineEditor::leftNeighbour(int32_t k) const {
    const SplinePointList& l = *edited_;
    if (k <= 0 || k >= l.count)
        return -1;
    const float x = l.points[size_t(k)].x;
    int32_t best = -1;
    for (int32_t m = 0; m < l.count - 1; ++m) {
        if (m == k)
            continue;
        const float mx = l.points[size_t(m)].x;
        if (mx > x || (mx == x && m > k))
            continue;
        if (best < 0 || mx > l.points[size_t(best)].x || (mx == l.points[size_t(best)].x && m > best))
            best = m;
    }
    return best;
}

// Mirror of leftNeighbour, with the same tie rule and with point 0 left out as a candidate. The
// two must agree, or the handles would be placed against another segment than the one drawn.
int32_t AM_UnorderedSplineEditor::rightNeighbour(int32_t k) const {
    const SplinePointList& l = *edited_;
    if (k < 0 || k >= l.count - 1)
        return -1;
    const float x = l.points[size_t(k)].x;
    int32_t best = -1;
    for (int32_t m = 1; m < l.count; ++m) {
        if (m == k)
            continue;
        const float mx = l.points[size_t(m)].x;
        if (mx < x || (mx == x && m < k))
            continue;
        if (best < 0 || mx < l.points[size_t(best)].x || (mx == l.points[size_t(best)].x && m < best))
            best = m;
    }
    return best;
}

// Lists the point indices from left to right, so each adjacent pair is one segment of the curve.
// An empty list gives an empty order.
std::vector<int32_t> AM_UnorderedSplineEditor::xOrder() const {
    const SplinePointList& l = *edited_;
    std::vector<int32_t> order;
    if (l.count == 0)
        return order;
    // The ends stay the ends; interior points in the order of their x.
    order.push_back(0);
    for (int32_t k = 1; k < l.count - 1; ++k)
        order.push_back(k);
    // Only interior indices are in the range, as the right end is appended afterwards. The stable
    // sort leaves points of equal x in index order, so segments don't swap from one call to the
    // next.
    std::stable_sort(order.begin() + 1, order.end(), [&](int32_t a, int32_t b) { return l.points[size_t(a)].x < l.points[size_t(b)].x; });
    if (l.count > 1)
        order.push_back(l.count - 1);
    return order;
}

// ---- geometry

AM_Rect AM_UnorderedSplineEditor::getCurveRect() const {
    return AM_Rect{bounds_.x + 10.0f, bounds_.y + 10.0f, std::max(0.0f, bounds_.width - 20.0f), std::max(0.0f, bounds_.height - 20.0f)};
}

// Maps curve units to pixels. viewStart_ and viewEnd_ are fractions of the curve's length, and y
// is flipped because view y grows downward. With a curve rect of 200 by 100 at (10, 10), a span of
// 1 and a view of 0.25 to 0.75, the scale is 400 and the point (0.5, 1) lands on (110, 10).
vec2 AM_UnorderedSplineEditor::curveToView(vec2 p) const {
    const AM_Rect r = getCurveRect();
    const float window = viewEnd_ - viewStart_;
    // A window of almost no width would divide by about zero; the full rect width serves as the
    // scale instead.
    const float scale = window > 1e-6f ? r.width / window : r.width;
    return vec2{(p.x / curveSpan() - viewStart_) * scale + r.x, (1.0f - p.y) * r.height + r.y};
}

// Inverse of curveToView. A rect without area returns a default point before the division, so a
// tiny control produces no infinite coordinates.
vec2 AM_UnorderedSplineEditor::viewToCurve(vec2 p) const {
    const AM_Rect r = getCurveRect();
    if (!(r.width > 0.0f) || !(r.height > 0.0f))
        return vec2{};
    const float window = viewEnd_ - viewStart_;
    return vec2{((p.x - r.x) * window / r.width + viewStart_) * curveSpan(), 1.0f - (p.y - r.y) / r.height};
}

// Builds the four control points from point i to point j. Both handles are fractions measured from
// the left point i, the in handle of j too, so (1, 1) lies on j. The indices aren't checked, and j
// should be the right neighbour of i for the handles to mean anything.
std::array<vec2, 4> AM_UnorderedSplineEditor::getSegment(int32_t i, int32_t j, bool inView) const {
    const SplinePoint& a = edited_->points[size_t(i)];
    const SplinePoint& b = edited_->points[size_t(j)];
    const vec2 p0{a.x, a.y}, p3{b.x, b.y}, d = p3 - p0;
    std::array<vec2, 4> s{p0, p0 + vec2{a.outHandle.x * d.x, a.outHandle.y * d.y}, p0 + vec2{b.inHandle.x * d.x, b.inHandle.y * d.y}, p3};
    // The view mapping only scales and shifts, so mapping the control points maps the whole curve.
    if (inView)
        for (vec2& p : s)
            p = curveToView(p);
    return s;
}

// Turns a control point into fractions of the box from a to b. It works for falling segments as
// well: from (0.5, 1) to (1, 0) the control (0.6, 0.3) gives (0.2, 0.7). Held to 0..1, two handles
// can't make x turn back along a segment, which lets solveT look for one t per x.
vec2 AM_UnorderedSplineEditor::fractionsOf(vec2 control, vec2 a, vec2 b) {
    const vec2 d = b - a;
    // Without extent in a direction no fraction can be derived and its value doesn't move the
    // control, so the middle is stored.
    const float fx = std::fabs(d.x) > 1e-9f ? (control.x - a.x) / d.x : 0.5f;
    const float fy = std::fabs(d.y) > 1e-9f ? (control.y - a.y) / d.y : 0.5f;
    return clamp01(vec2{fx, fy});
}

// Gives the handle's place in curve units. An end has no handle on its outer side and returns a
// default point, so callers skip that case before using the result.
vec2 AM_UnorderedSplineEditor::getHandlePosition(int32_t point, int32_t which) const {
    if (which == kInHandle) {
        const int32_t left = leftNeighbour(point);
        return left >= 0 ? getSegment(left, point, false)[2] : vec2{};
    }
    const int32_t right = rightNeighbour(point);
    return right >= 0 ? getSegment(point, right, false)[1] : vec2{};
}

// Takes the target in curve units. fractionsOf clamps it, so a handle pulled outside the box of
// its segment stops at the edge; a side without a neighbour leaves the point unchanged.
void AM_UnorderedSplineEditor::moveHandle(float x, float y, int32_t point, int32_t which) {
    SplinePointList& l = *edited_;
    if (which == kInHandle) {
        const int32_t left = leftNeighbour(point);
        if (left >= 0) {
            const auto s = getSegment(left, point, false);
            l.points[size_t(point)].inHandle = fractionsOf(vec2{x, y}, s[0], s[3]);
        }
    } else {
        const int32_t right = rightNeighbour(point);
        if (right >= 0) {
            const auto s = getSegment(point, right, false);
            l.points[size_t(point)].outHandle = fractionsOf(vec2{x, y}, s[0], s[3]);
        }
    }
}

// ---- hits

AM_UnorderedSplineEditor::HitResult AM_UnorderedSplineEditor::findHit(vec2 point) {
    const SplinePointList& l = *edited_;
    HitResult hit;
    if (showHandles_) {
        float best = 10.0f;
        for (int32_t k = 0; k < l.count; ++k) {
            // Only handles of selected points can be picked, even when drawPoints shows the others
            // as well.
            if (l.points[size_t(k)].selected == 0)
                continue;
            for (const int32_t which : {int32_t(kInHandle), int32_t(kOutHandle)}) {
                if ((which == kInHandle && k == 0) || (which == kOutHandle && k == l.count - 1))
                    continue;
                const vec2 h = curveToView(getHandlePosition(k, which));
                const float d = distance(h, point);
                if (d < best) {
                    best = d;
                    hit.kind = which;
                    hit.point = k;
                }
            }
        }
        if (hit.kind != kNoHit) {
            const vec2 h = getHandlePosition(hit.point, hit.kind);
            AM_STD::log("found knot %d - %f %f = %f %f", hit.point, double(point.x), double(point.y), double(h.x), double(h.y));
            return hit;
        }
    }
    if (holds(widened(getCurveRect(), 5.0f, 5.0f), point)) {
        float best = 10.0f;
        for (int32_t k = 0; k < l.count; ++k) {
            const float d = distance(curveToView(vec2{l.points[size_t(k)].x, l.points[size_t(k)].y}), point);
            if (d < best) {
                best = d;
                hit.kind = kPoint;
                hit.point = k;
            }
        }
        if (hit.kind == kPoint) {
            const SplinePoint& p = l.points[size_t(hit.point)];
            AM_STD::log("found point %d - %f %f = %f %f", hit.point, double(point.x), double(point.y), double(p.x), double(p.y));
            return hit;
        }
        AM_STD::log("no hit at %f %f", double(point.x), double(point.y));
    }
    const std::vector<int32_t> order = xOrder();
    float best = 5.0f;
    for (size_t n = 0; n + 1 < order.size(); ++n) {
        const int32_t i = order[n], j = order[n + 1];
        const auto s = getSegment(i, j, true);
        // A Bézier curve stays within the hull of its control points, so their y range bounds it.
        // For x the two ends are enough, as clamped handles keep the controls between them.
        float top = s[0].y, bottom = s[0].y;
        for (const vec2& p : s)
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        const float x0 = std::min(s[0].x, s[3].x), x1 = std::max(s[0].x, s[3].x);
        const AM_Rect bounds{x0, top, x1 - x0, bottom - top};
        if (holds(widened(bounds, 0.0f, 5.0f), point)) {
            // Measures against the curve at the mouse's own x, which is close for flat parts. On a
            // slope of 10 a mouse 2 pixels to the side is 20 pixels off this way, hence the
            // samples further down.
            const float t = solveT(s, point.x);
            const float d = distance(bezier(s, t), point);
            if (d < best) {
                best = d;
                hit.kind = kSegment, hit.left = i, hit.right = j, hit.t = t;
            }
        }
        // The wider margin in x lets a nearly vertical segment be hit from beside it. Both tests
        // share best, so the closer result supplies t, which the cut and cubic tools use later.
        if (holds(widened(bounds, 3.0f, 5.0f), point)) {
            // Steep segments: samples along the curve.
            for (int32_t k = 0; k <= 63; ++k) {
                const float t = float(k) / 63.0f;
                const float d = distance(bezier(s, t), point);
                if (d < best) {
                    best = d;
                    hit.kind = kSegment, hit.left = i, hit.right = j, hit.t = t;
                }
            }
        }
    }
    if (hit.kind == kSegment && best < 5.0f) {
        AM_STD::log("Indices: %d %d", hit.left, hit.right);
        return hit;
    }
    return HitResult{};
}

// ---- mouse

bool AM_UnorderedSplineEditor::mouseDown(vec2 point, uint32_t modifiers) {
    downPixels_ = point;
    downCurve_ = viewToCurve(point);
    // Helpers below such as findHit, clearSelection and applyToolClick work through edited_, while
    // this method writes to list_ directly; both must be the same list.
    edited_ = &list_;
    if ((modifiers & kRightButton) != 0) {
        // Kept because the new point command runs later and places its point where the menu was
        // opened.
        menuPoint_ = point;
        AM_ViewMan* viewMan = getViewMan();
        if (viewMan == nullptr)
            return false;
        viewMan->beginMenu(this, point, 0);
        viewMan->addMenuItem(0, kNewPoint, "new Point", nullptr, 0, nullptr);
        viewMan->addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr);
        if (hasSelection()) {
            viewMan->addMenuItem(0, kDeleteSelected, "delete selected", nullptr, 0, nullptr);
            viewMan->addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr);
        }
        // The labels must stay in the order of the tool numbers from kCut upward, because the
        // index gives both the command and the check mark.
        const char* const tools[] = {"cut curve", "edit Vertical", "edit L", "edit S", "edit Quadric", "edit Cubic", "edit Handles"};
        for (int32_t k = 0; k < 7; ++k)
            viewMan->addMenuItem(0, AM_MenuCommand::make(kMenuGroup, kCut + k), tools[k], nullptr,
                                 AM_MenuFlags::kCheckable | (tool_ == kCut + k ? AM_MenuFlags::kChecked : 0), nullptr);
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return true;
    }
    drag_ = findHit(point);
    const bool shift = (modifiers & kShift) != 0, control = (modifiers & kControl) != 0;
    bool keep = true;
    switch (drag_.kind) {
    case kPoint: {
        SplinePoint& p = list_.points[size_t(drag_.point)];
        // A plain press on a selected point leaves the selection alone, so several points can be
        // dragged together. Shift takes the point out of the selection or adds it.
        if (p.selected != 0) {
            if (shift)
                p.selected = 0;
        } else {
            if (!shift)
                clearSelection();
            p.selected = 1;
        }
        break;
    }
    case kSegment:
        applyToolClick(drag_.left, drag_.right);
        break;
    case kInHandle:
    case kOutHandle:
        break;
    default:
        // The band may start up to 8 pixels outside the curve rect, which makes points on the edge
        // easy to enclose. Shift and control together toggle, control alone deselects, and
        // otherwise points are selected; a press without either key first clears the old
        // selection.
        if (holds(widened(getCurveRect(), 8.0f, 8.0f), point)) {
            drag_.kind = kRubberBand;
            bandMode_ = shift && control ? kBandToggle : control ? kBandDeselect : kBandSelect;
            if (!shift && !control)
                clearSelection();
            bandEnd_ = point;
        } else {
            clearSelection();
            keep = false;
        }
        break;
    }
    if (keep)
        snapshot_ = list_;
    dragging_ = keep;
    invalidate();
    return true;
}

void AM_UnorderedSplineEditor::mouseDrag(vec2 point, uint32_t /*modifiers*/) {
    if (!dragging_)
        return;
    switch (drag_.kind) {
    case kPoint: {
        list_ = snapshot_;
        const vec2 now = viewToCurve(point);
        moveSelection(now.x - downCurve_.x, now.y - downCurve_.y);
        break;
    }
    case kInHandle:
    case kOutHandle: {
        const vec2 at = viewToCurve(point);
        // Handles need no snapshot, as the position is set from the mouse itself and not added to
        // the previous one.
        moveHandle(at.x, at.y, drag_.point, drag_.kind);
        break;
    }
    case kSegment: {
        list_ = snapshot_;
        // A motion of 100 pixels counts as 1, the full range of a handle fraction.
        const float dx = (point.x - downPixels_.x) * 0.01f, dy = (point.y - downPixels_.y) * 0.01f;
        AM_STD::log("yay! %f %f", double(dx), double(dy));
        // Must be set before applyToolDrag, since the vertical, quadric and cubic tools read the
        // mouse position from bandEnd_.
        bandEnd_ = point;
        applyToolDrag(dx, dy, drag_.left, drag_.right);
        break;
    }
    case kRubberBand: {
        const AM_Rect r = getCurveRect();
        bandEnd_ = vec2{std::clamp(point.x, r.x, r.right()), std::clamp(point.y, r.y, r.bottom())};
        // The press may lie outside the curve rect, so it is clamped like the moving corner. The
        // smaller and larger values are sorted out after the conversion because y changes
        // direction there.
        const vec2 a = viewToCurve(vec2{std::clamp(downPixels_.x, r.x, r.right()), std::clamp(downPixels_.y, r.y, r.bottom())});
        const vec2 b = viewToCurve(bandEnd_);
        const float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
        // Each pass starts from the selection at mouse down.
        for (int32_t k = 0; k < list_.count; ++k) {
            SplinePoint& p = list_.points[size_t(k)];
            p.selected = snapshot_.points[size_t(k)].selected;
            if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1)
                continue;
            p.selected = bandMode_ == kBandSelect ? 1 : bandMode_ == kBandDeselect ? 0 : uint8_t(p.selected == 0 ? 1 : 0);
        }
        break;
    }
    default:
        return;
    }
    invalidate();
}

// Clearing drag_ also ends the highlight that drawCurve gives the grabbed segment.
void AM_UnorderedSplineEditor::mouseUp(vec2 /*point*/, uint32_t /*modifiers*/) {
    dragging_ = false;
    drag_ = HitResult{};
    invalidate();
}

// Moves the selected points by an offset in curve units. The ends move in y only, and interior
// points stay between them, so the first and last slots remain the ends and the length holds.
// Interior points may pass each other; xOrder then sorts them anew. An offset that isn't finite is
// ignored.
void AM_UnorderedSplineEditor::moveSelection(float dx, float dy) {
    SplinePointList& l = *edited_;
    if (l.count == 0 || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    const float left = l.points[0].x, right = l.points[size_t(l.count - 1)].x;
    for (int32_t k = 0; k < l.count; ++k) {
        SplinePoint& p = l.points[size_t(k)];
        if (p.selected == 0)
            continue;
        // std::clamp needs its lower limit not to exceed the upper, so the ends are ordered first.
        if (k != 0 && k != l.count - 1)
            p.x = std::clamp(p.x + dx, std::min(left, right), std::max(left, right));
        p.y = clamp01(p.y + dy);
    }
}

void AM_UnorderedSplineEditor::mouseWheel(int32_t steps, uint32_t /*modifiers*/) {
    if (steps == 0)
        return;
    const float width = viewEnd_ - viewStart_;
    if (steps < 0) {
        const float centre = (viewStart_ + viewEnd_) / 2.0f;
        viewStart_ = std::max(0.0f, centre - width);
        viewEnd_ = std::min(1.0f, centre + width);
    } else {
        AM_ViewMan* viewMan = getViewMan();
        const vec2 mouse = viewMan != nullptr ? viewMan->getLastMousePoint() : vec2{};
        float f = bounds_.width > 0.0f ? (mouse.x - bounds_.x) / bounds_.width : 0.5f;
        // Within a tenth of either side, or beyond it, the position snaps to that side and the
        // window edge there stays fixed.
        f = f < 0.1f ? 0.0f : f > 0.9f ? 1.0f : f;
        // Averaging the position with an eased copy pulls h toward the nearer side. At f = 0.3, e
        // is 0.18 and h is 0.24, so a window of 0..1 becomes 0.06..0.81; at f = 0.5 it becomes
        // 0.125..0.875.
        const float e = f < 0.5f ? 2.0f * f * f : 1.0f - 2.0f * (1.0f - f) * (1.0f - f);
        const float h = (f + e) / 2.0f;
        viewStart_ += h * width / 4.0f;
        viewEnd_ -= (1.0f - h) * width / 4.0f;
    }
    if (AM_View_RangeSlider* slider = getRangeSlider())
        slider->setRange(viewStart_, viewEnd_, static_cast<iRangeSliderClient*>(this));
    invalidate();
}

// Refuses an empty, reversed or non-finite range and clamps the rest to 0..1. A range wholly above
// 1 collapses to 1..1, which curveToView handles with its own scale.
void AM_UnorderedSplineEditor::setRange(float lower, float upper) {
    if (!std::isfinite(lower) || !std::isfinite(upper) || !(upper > lower))
        return;
    viewStart_ = std::clamp(lower, 0.0f, 1.0f);
    viewEnd_ = std::clamp(upper, viewStart_, 1.0f);
    invalidate();
}

// Delete counts as handled even when nothing could be removed. An arrow key without a selection
// returns false directly and isn't passed to the base class.
bool AM_UnorderedSplineEditor::keyChar(int32_t key, uint32_t modifiers) {
    switch (key) {
    case kKeyDelete:
        edited_ = &list_;
        deleteSelected();
        return true;
    case kKeyLeft: case kKeyRight: case kKeyUp: case kKeyDown: {
        if (!hasSelection())
            return false;
        edited_ = &list_;
        const float pixels = (modifiers & kShift) != 0 ? 10.0f : 1.0f;
        // Subtracting two mapped points cancels the scroll offset and leaves the size of 1 or 10
        // pixels in curve units. With 200 pixels showing a whole curve of length 1, one pixel is
        // 0.005. perY is subtracted the other way round because y is flipped.
        const vec2 origin = viewToCurve(vec2{0, 0}), step = viewToCurve(vec2{pixels, pixels});
        const float perX = step.x - origin.x, perY = origin.y - step.y;
        moveSelection(key == kKeyLeft ? -perX : key == kKeyRight ? perX : 0.0f, key == kKeyUp ? perY : key == kKeyDown ? -perY : 0.0f);
        invalidate();
        return true;
    }
    default:
        return AM_ViewControl::keyChar(key, modifiers);
    }
}

// ---- tools

void AM_UnorderedSplineEditor::applyToolClick(int32_t i, int32_t j) {
    SplinePointList& l = *edited_;
    if (i < 0 || j < 0 || i >= l.count || j >= l.count)
        return;
    vec2& out = l.points[size_t(i)].outHandle;
    vec2& in = l.points[size_t(j)].inHandle;
    switch (tool_) {
    case kL: {
        // Moves the average of both handles to the nearest place on the diagonal where x + y = 1.
        // Two handles at (0.1, 0.7) give d = 0.2 and become (0.2, 0.8).
        const float d = clamp01(((out.x + in.x) / 2.0f + 1.0f - (out.y + in.y) / 2.0f) / 2.0f);
        out = in = vec2{d, 1.0f - d};
        break;
    }
    case kS: {
        // Makes the in handle the out handle with x and y exchanged, averaging the matching parts:
        // out (0.2, 0.6) and in (0.8, 0.4) become (0.3, 0.7) and (0.7, 0.3).
        const float a = (out.x + in.y) / 2.0f, b = (out.y + in.x) / 2.0f;
        out = vec2{a, b};
        in = vec2{b, a};
        break;
    }
    case kQuadric:
        // With both controls in one place, a single position shapes the segment, which the drag
        // then moves.
        out = in = (out + in) * 0.5f;
        break;
    case kCut: {
        const auto s = getSegment(i, j, false);
        const float t = drag_.t;
        // De Casteljau's division: m is the curve at t, a and d are the controls of the left half,
        // e and c those of the right. Controls (0.5, 0) and (0.5, 1) between (0, 0) and (1, 1),
        // cut at 0.5, give m = (0.5, 0.5), a = (0.25, 0) and d = (0.375, 0.25).
        const vec2 a = lerp(s[0], s[1], t), b = lerp(s[1], s[2], t), c = lerp(s[2], s[3], t);
        const vec2 d = lerp(a, b, t), e = lerp(b, c, t), m = lerp(d, e, t);
        // Checked before the handles are written, since otherwise a full list would reshape the
        // segment without adding the point.
        if (l.count >= SplinePointList::kMaximumPoints)
            return;
        // Has to precede addPoint. When j is the right end, addPoint copies it to a new slot
        // together with its new in handle and puts the new point where the reference in still
        // points.
        out = fractionsOf(a, s[0], m);
        in = fractionsOf(c, m, s[3]);
        addPoint(m.x, clamp01(m.y), fractionsOf(d, s[0], m), fractionsOf(e, m, s[3]));
        break;
    }
    default:
        break;
    }
}

// Shapes the segment from the state at the press, which mouseDrag has just restored. dy is
// positive when the mouse moves down.
void AM_UnorderedSplineEditor::applyToolDrag(float dx, float dy, int32_t i, int32_t j) {
    SplinePointList& l = *edited_;
    if (i < 0 || j < 0 || i >= l.count || j >= l.count)
        return;
    (void)dx;  // every tool shapes by the vertical motion or the mouse position
    SplinePoint& pi = l.points[size_t(i)];
    SplinePoint& pj = l.points[size_t(j)];
    vec2& out = pi.outHandle;
    vec2& in = pj.inHandle;
    switch (tool_) {
    case kVertical: {
        // Both ends shift by the same amount but are clamped separately, so the segment changes
        // its slope at the limit: 0.9 and 0.5 moved by 0.2 become 1 and 0.7.
        const float motion = viewToCurve(bandEnd_).y - downCurve_.y;
        pi.y = clamp01(pi.y + motion);
        pj.y = clamp01(pj.y + motion);
        break;
    }
    case kL: {
        // The sign follows the slope so that the bend goes the way of the mouse. From 0.5, 20
        // pixels down give 0.7 on a rising segment and 0.3 on a falling one; both bring the
        // handles toward the lower corner.
        const float d = clamp01(out.x + (pi.y <= pj.y ? dy : -dy));
        AM_STD::log("curve_Tool_Simple_L %f -> %d %d", double(d), i, j);
        out = in = vec2{d, 1.0f - d};
        break;
    }
    case kS: {
        // The four values all derive from out.x, which makes the handles mirror each other about
        // the centre of the box: f = 0.3 gives (0.3, 0.7) and (0.7, 0.3).
        const float f = clamp01(out.x + dy);
        out = vec2{f, 1.0f - f};
        in = vec2{1.0f - f, f};
        break;
    }
    case kQuadric: {
        const auto s = getSegment(i, j, true);
        // The mouse motion is in pixels, so the mean of the controls is taken in view units and
        // converted back afterwards.
        const vec2 mean = (s[1] + s[2]) * 0.5f + (bandEnd_ - downPixels_);
        const auto c = getSegment(i, j, false);
        out = in = fractionsOf(viewToCurve(mean), c[0], c[3]);
        break;
    }
    case kCubic: {
        const auto c = getSegment(i, j, false);
        // g is the mouse as fractions of the box. The place of the grab shares out the pull: at t
        // = 0.25 the out handle goes three quarters of the way to g and the in handle one quarter,
        // so the nearer handle follows more.
        const vec2 g = fractionsOf(viewToCurve(bandEnd_), c[0], c[3]);
        const float t = drag_.t;
        out = clamp01(out + (g - out) * (1.0f - t));
        in = clamp01(in + (g - in) * t);
        break;
    }
    case kHandles:
        AM_STD::log("handles not implemented yet");
        break;
    default:
        break;
    }
}

void AM_UnorderedSplineEditor::setTool(int32_t tool) {
    tool_ = tool;
    refreshPaletteItems();
}

// Rebuilds each item from tool_ and showHandles_, the state the palette shows. Tools without an
// item here, such as kVertical, leave all four tool items off.
void AM_UnorderedSplineEditor::refreshPaletteItems() {
    setItem(items_[0], kItemCut, "Cut", PaletteItem::kTool, tool_ == kCut);
    setItem(items_[1], kItemL, "L", PaletteItem::kTool, tool_ == kL);
    setItem(items_[2], kItemS, "S", PaletteItem::kTool, tool_ == kS);
    setItem(items_[3], kItemQ, "Q", PaletteItem::kTool, tool_ == kQuadric);
    setItem(items_[4], kItemHandles, "HS", PaletteItem::kToggle, showHandles_);
    items_[5] = PaletteItem{};
}

// The pointer leads into items_, so a later refresh changes the entries it refers to.
const PaletteItem* AM_UnorderedSplineEditor::getPaletteItems() {
    refreshPaletteItems();
    return items_.data();
}

// The handle item is a switch of its own, while a tool item acts when turned on. Turning off the
// current tool leaves tool_ as it is, and the refresh marks its item as on again before the
// palette lays out its items.
void AM_UnorderedSplineEditor::paletteItemChanged(uint32_t code, bool on) {
    if (code == kItemHandles) {
        showHandles_ = on;
        invalidate();
    } else if (on) {
        if (code == kItemL)
            setTool(kL);
        else if (code == kItemS)
            setTool(kS);
        else if (code == kItemQ)
            setTool(kQuadric);
        else if (code == kItemCut)
            setTool(kCut);
    }
    refreshPaletteItems();
    if (AM_View_Palette* palette = getPalette())
        palette->layoutItems();
}

// ---- menus

bool AM_UnorderedSplineEditor::buildContextMenu(vec2 point, bool topLevel) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    if (topLevel) {
        viewMan->beginMenu(this, point, INT_MAX);
        viewMan->addMenuItem(0, 0, getName(), nullptr, AM_MenuFlags::kGreyed, nullptr);
    }
    AM_ViewControl::buildContextMenu(point, false);
    return topLevel ? AM_ControlSupport::runBuiltMenu(*viewMan) : false;
}

// The tag separates the two menus: INT_MAX belongs to buildContextMenu, other values to the tool
// menu. An item of this class's group that wasn't chosen is reported as handled without any
// effect, and commands not matched here go to the base class.
bool AM_UnorderedSplineEditor::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (tag == INT_MAX && item.command == 16)
        return true;
    if (tag != INT_MAX && AM_MenuCommand::kind(item.command) == kMenuGroup) {
        const int32_t argument = AM_MenuCommand::argument(item.command);
        if (!chosen)
            return true;
        if (argument == 0) {
            const vec2 at = viewToCurve(menuPoint_);
            edited_ = &list_;
            // The x is held to 0..length, so with point 0 at x = 0 the new point can't pass the
            // right end and takes an interior slot.
            addPoint(std::clamp(at.x, 0.0f, getCurveLength()), clamp01(at.y), vec2{0.5f, 0.5f}, vec2{0.5f, 0.5f});
            invalidate();
            return true;
        }
        if (argument == 1) {
            edited_ = &list_;
            deleteSelected();
            invalidate();
            return true;
        }
        if (argument >= kCut && argument <= kHandles) {
            setTool(argument);
            // Picking a tool from this menu shows the handles for kHandles and hides them for the
            // others; the palette's switch can change that afterwards.
            showHandles_ = argument == kHandles;
            refreshPaletteItems();
            if (AM_View_Palette* palette = getPalette())
                palette->layoutItems();
            invalidate();
            return true;
        }
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- drawing

void AM_UnorderedSplineEditor::drawCurve(AM_Context& context) {
    const SplinePointList& l = *edited_;
    const AM_Colour white("white", 0xFFFFFFFFu), orange("orange", 0xFFA500FFu), green("green", 0x00FF00FFu);
    const AM_Colour* hilite = getColour(kLineHilite) != nullptr ? getColour(kLineHilite) : &white;
    const AM_Colour* selected = getColour(kLineSelect) != nullptr ? getColour(kLineSelect) : &orange;
    const AM_Colour* line = getColour(kLine) != nullptr ? getColour(kLine) : &green;
    const AM_Rect r = getCurveRect();
    const std::vector<int32_t> order = xOrder();
    std::vector<vec2> points;
    for (size_t n = 0; n + 1 < order.size(); ++n) {
        const int32_t i = order[n], j = order[n + 1];
        const auto s = getSegment(i, j, true);
        // Segments entirely left or right of the curve rect are skipped, which saves solving for
        // columns nobody sees when zoomed in.
        if (s[3].x < r.x || s[0].x > r.right())
            continue;
        const int32_t columns = int32_t(std::clamp(std::floor(s[3].x - s[0].x), 0.0f, 2047.0f));
        points.clear();
        // One vertex per pixel column suits wide segments. Below two columns, x says too little
        // about a steep curve, so 17 points evenly spaced in t are used. The upper limit keeps a
        // polyline to 2048 points.
        if (columns < 2) {
            for (int32_t k = 0; k <= 16; ++k)
                points.push_back(bezier(s, float(k) / 16.0f));
        } else {
            for (int32_t c = 0; c <= columns; ++c)
                points.push_back(bezier(s, solveT(s, c == columns ? s[3].x : s[0].x + float(c))));
        }
        const bool grabbed = drag_.kind == kSegment && ((drag_.left == i && drag_.right == j));
        const bool both = l.points[size_t(i)].selected != 0 && l.points[size_t(j)].selected != 0;
        // The grabbed segment's colour wins over the selection colour, which needs both end points
        // to be selected.
        context.setPaintColour(grabbed ? hilite : both ? selected : line);
        context.strokePolyline(points.data(), int32_t(points.size()), lineWidth_);
    }
}

// Handles are drawn first, so the dots of the points lie on top of them.
void AM_UnorderedSplineEditor::drawPoints(AM_Context& context) {
    const SplinePointList& l = *edited_;
    const AM_Colour transWhite("trans white", 0xFFFFFF80u), orange("orange", 0xFFA500FFu), green("green", 0x00FF00FFu);
    if (showHandles_) {
        context.setPaintColour(getColour(kKnots) != nullptr ? getColour(kKnots) : &transWhite);
        for (int32_t k = 0; k < l.count; ++k) {
            if (onlySelectedHandles_ && l.points[size_t(k)].selected == 0)
                continue;
            const vec2 p = curveToView(vec2{l.points[size_t(k)].x, l.points[size_t(k)].y});
            for (const int32_t which : {int32_t(kInHandle), int32_t(kOutHandle)}) {
                // The outer side of an end has no neighbour, and getHandlePosition would return a
                // default point there, drawing a line to an unrelated place.
                if ((which == kInHandle && leftNeighbour(k) < 0) || (which == kOutHandle && rightNeighbour(k) < 0))
                    continue;
                const vec2 h = curveToView(getHandlePosition(k, which));
                context.drawLine(p, h, lineWidth_ / 2.0f);
                context.strokeCircle(h, dotRadius_, 1.0f);
            }
        }
    }
    const AM_Colour* dot = getColour(kDot) != nullptr ? getColour(kDot) : &green;
    const AM_Colour* selected = getColour(kDotSelect) != nullptr ? getColour(kDotSelect) : &orange;
    for (int32_t k = 0; k < l.count; ++k) {
        const SplinePoint& p = l.points[size_t(k)];
        context.setPaintColour(p.selected != 0 ? selected : dot);
        context.fillCircle(curveToView(vec2{p.x, p.y}), dotRadius_);
    }
}

// Paints from back to front: graphic, background, border, curve, points and last the selection
// band, so the band covers what it encloses.
void AM_UnorderedSplineEditor::drawAll(AM_Context& context) {
    if (const AM_Graphic* graphic = getGraphic(0))
        context.drawGraphic(graphic, bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        // The inset of half a pixel centres the one pixel stroke on the pixels just inside the
        // bounds.
        context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 1.0f);
    }
    drawCurve(context);
    drawPoints(context);
    if (drag_.kind == kRubberBand && dragging_)
        if (const AM_Colour* band = getColour(kSelectRect)) {
            // The band can be pulled in any direction, so its corner is the smaller of each
            // coordinate and its size the absolute difference.
            const float x0 = std::min(downPixels_.x, bandEnd_.x), y0 = std::min(downPixels_.y, bandEnd_.y);
            AM_ControlSupport::fill(context, band,
                                    AM_Rect{x0, y0, std::fabs(bandEnd_.x - downPixels_.x), std::fabs(bandEnd_.y - downPixels_.y)});
        }
}

void AM_UnorderedSplineEditor::draw(AM_Context& context) { drawAll(context); }
