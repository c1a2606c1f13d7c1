/*
 * Draws and edits an envelope whose steps form segments, each with a shape, two levels, a curve
 * and a ratchet. Reading and editing go through inUse_, which points at own_ or, in a linked
 * magnifier, at the overview's own_, so both controls share one record. A press picks the part to
 * drag, mouseDrag turns the distance into a value, and sendEdit passes the record on and redraws
 * both. Undo is recorded before an edit changes the record. Curves are built in a unit square,
 * then scaled and clipped for drawing.
 */
#include "editors/AM_View_SegmentEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "editors/AM_EditorSupport.h"
#include "editors/AM_RecordUndo.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace {

const AM_PortDescriptor kPorts[] = {{0, "Envelope", 1, {AM_ParamType::kComplex}}};
// A listener's index is the shape value it stands for: 0 saw, 1 square, 2 triangle.
// refreshShapeListeners and listenerValueChanged both rely on this order.
const char* const kListeners[] = {"Saw Shape", "Square Shape", "Triangle Shape"};
const char* const kColours[] = {"Background", "Border", "SeglineLeft", "SeglineRight", "Line", "LineSelected", "Fill", "Tool", "ToolSelected"};
const char* const kGraphics[] = {"Background"};
const iView_PropertyInterface::ValueName kProfiles[] = {"select only", "level+select", "hover tools", "mouse all", "mouse+menu"};

using Piece = AM_CubicPiece;

// The finite test is needed because std::clamp hands a NaN through unchanged. An infinity also
// becomes the fallback, not the nearer limit.
float finiteIn(float v, float lo, float hi, float fallback) { return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback; }

bool holds(const AM_Rect& r, vec2 p) { return p.x >= r.x && p.x <= r.right() && p.y >= r.y && p.y <= r.bottom(); }

// A straight line as a cubic, with the control points at one and two thirds so that the curve
// parameter advances evenly: from x = 0 to 3 they lie at 1 and 2.
Piece straight(vec2 a, vec2 b) {
    return Piece{{a, vec2{a.x + (b.x - a.x) / 3.0f, a.y + (b.y - a.y) / 3.0f}, vec2{a.x + (b.x - a.x) * 2.0f / 3.0f, a.y + (b.y - a.y) * 2.0f / 3.0f}, b}};
}

}  // namespace

// ---- the record

AM_View_SegmentEnvelope::Record AM_View_SegmentEnvelope::defaultRecord() {
    // Starts a segment at every fourth step, falling from level 1 to 0, with a curve that rises
    // from step to step: -1 at step 0, -0.75 at step 4.
    Record r{};
    for (int32_t i = 0; i < kSteps; ++i) {
        r.shape[i] = 0;
        r.start[i] = i % 4 == 0 ? 1 : 0;
        r.curve[i] = float(i) / 16.0f - 1.0f;
        r.endLevel[i] = 0.0f;
        r.startLevel[i] = 1.0f;
        r.ratchet[i] = 1.0f;
    }
    return r;
}

void AM_View_SegmentEnvelope::validate(Record& r) {
    for (int32_t i = 0; i < kSteps; ++i) {
        r.shape[i] = std::clamp(r.shape[i], 0, 2);
        // The first step of each group of four must begin a segment. segmentLength ends segments
        // at these steps, and the walk back in segmentStartOf therefore stays within the group.
        if (i % 4 == 0)
            r.start[i] = std::max(r.start[i], 1);
        r.curve[i] = finiteIn(r.curve[i], -1.0f, 1.0f, 0.0f);
        r.endLevel[i] = finiteIn(r.endLevel[i], 0.0f, 1.0f, 0.0f);
        r.startLevel[i] = finiteIn(r.startLevel[i], 0.0f, 1.0f, 0.0f);
        r.ratchet[i] = finiteIn(r.ratchet[i], 1.0f, 4.0f, 1.0f);
    }
}

bool AM_View_SegmentEnvelope::segmentActive(int32_t step) const {
    // A step outside the record counts as inactive, so callers may ask about one without a range
    // check.
    return step >= 0 && step < kSteps && inUse_->start[step] >= 1;
}

int32_t AM_View_SegmentEnvelope::segmentLength(int32_t step) const {
    // Counts steps up to the next segment start or the next multiple of four, so the result is at
    // most 4. With starts at 0 and 2, step 0 gives 2 and step 2 gives 2.
    int32_t n = 1;
    while (step + n < kSteps && (step + n) % 4 != 0 && !segmentActive(step + n))
        ++n;
    return n;
}

int32_t AM_View_SegmentEnvelope::segmentStartOf(int32_t step) const {
    // Walks back to the step that begins the segment: with starts at 4 and 6, step 5 gives 4 and
    // step 7 gives 6. Step 0 ends the walk even if it is not marked as a start.
    int32_t s = std::clamp(step, 0, kSteps - 1);
    while (s > 0 && !segmentActive(s))
        --s;
    return s;
}

// ---- construction and links

AM_View_SegmentEnvelope::AM_View_SegmentEnvelope(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 1, kPorts, 3, kListeners, 9, kColours, 1, kGraphics, false);
    setTypeName("SegmentEnvelope");
    own_ = defaultRecord();
    recomputeBehaviour();
}

AM_View_SegmentEnvelope::~AM_View_SegmentEnvelope() {
    // This has to run while own_ still exists: a magnifier linked here copies the record out of it
    // in unlinkOverview. The loop then clears the pointers that other controls hold to this one.
    setMagnifier(nullptr);
    for (AM_View_SegmentEnvelope* overview : {overview_, chosenBy_})
        if (overview != nullptr && overview->magnifier_ == this)
            overview->magnifier_ = nullptr;
}

void AM_View_SegmentEnvelope::setMagnifier(AM_View_SegmentEnvelope* magnifier) {
    if (magnifier == this)
        return;
    // The old magnifier is released first. It falls back to a record of its own if it was showing
    // this one, and forgets who chose it.
    if (magnifier_ != nullptr && magnifier_ != magnifier) {
        if (magnifier_->overview_ == this)
            magnifier_->unlinkOverview();
        if (magnifier_->chosenBy_ == this)
            magnifier_->chosenBy_ = nullptr;
    }
    magnifier_ = magnifier;
    if (magnifier != nullptr) {
        // A magnifier serves one control at a time, so its former chooser and its former overview
        // both lose their pointer to it. Only chosenBy_ is set here; the shared record comes
        // later, with linkOverview.
        if (magnifier->chosenBy_ != nullptr && magnifier->chosenBy_ != this && magnifier->chosenBy_->magnifier_ == magnifier)
            magnifier->chosenBy_->magnifier_ = nullptr;
        if (magnifier->overview_ != nullptr && magnifier->overview_ != this) {
            if (magnifier->overview_->magnifier_ == magnifier)
                magnifier->overview_->magnifier_ = nullptr;
            magnifier->unlinkOverview();
        }
        magnifier->chosenBy_ = this;
    }
}

void AM_View_SegmentEnvelope::linkOverview(AM_View_SegmentEnvelope* overview) {
    if (overview == nullptr || overview == this)
        return;
    // From here on the magnifier reads and edits the overview's record directly. Its own_ stays as
    // it was until unlinkOverview overwrites it.
    overview_ = overview;
    inUse_ = &overview->own_;
}

void AM_View_SegmentEnvelope::unlinkOverview() {
    // The magnifier keeps showing what it showed, now as its own record.
    own_ = *inUse_;
    // The copy above has to come first, since after this line *inUse_ is own_ itself.
    inUse_ = &own_;
    overview_ = nullptr;
    magnifiedStep_ = -1;
    selectedSegment_ = std::min(selectedSegment_, kSteps - 1);
    invalidate();
}

void AM_View_SegmentEnvelope::setMagnifyStep(int32_t segment) {
    if (segment < 0 || segment >= kSteps)
        return;
    AM_STD::log("AM_View_SegmentEnvelope::setMagnifyStep %d", segment);
    // Any step of a segment may be passed in; the segment's first step is what gets magnified and
    // selected, here and in the overview.
    const int32_t c = segmentStartOf(segment);
    if (overview_ != nullptr) {
        overview_->selectedSegment_ = c;
        inUse_ = &overview_->own_;
    }
    magnifiedStep_ = selectedSegment_ = c;
    isVisibleInParent();
    invalidate();
    refreshShapeListeners();
    if (overview_ != nullptr) {
        overview_->invalidate();
        overview_->refreshShapeListeners();
    }
}

void AM_View_SegmentEnvelope::setSelectedSegment(int32_t segment) {
    // A segment out of range clears the selection, and refreshShapeListeners then switches all
    // three shape listeners off.
    selectedSegment_ = segment >= 0 && segment < kSteps ? segmentStartOf(segment) : -1;
    refreshShapeListeners();
    invalidate();
}

AM_View_SegmentEnvelope* AM_View_SegmentEnvelope::sender() {
    // A magnifier without a parameter of its own sends through its overview, but only while both
    // share the record; otherwise it would send data the overview does not hold. The result is
    // never null, though its parameter may be, which callers check.
    if (getParamInfo(0) == nullptr && overview_ != nullptr && inUse_ == &overview_->own_)
        return overview_;
    return this;
}

void AM_View_SegmentEnvelope::addUndo() {
    if (const ParamInfo* param = sender()->getParamInfo(0))
        AM_RecordUndo::add(getViewMan(), param);
}

void AM_View_SegmentEnvelope::sendEdit() {
    AM_View_SegmentEnvelope* target = sender();
    if (target->getParamInfo(0) != nullptr) {
        // The record goes out whole as raw bytes, whichever field changed. Without a parameter the
        // edit stays local and only the redraw happens.
        const auto* bytes = reinterpret_cast<const uint8_t*>(inUse_);
        AM_EditorSupport::sendRecord(*target, 0, std::span<const uint8_t>(bytes, kRecordSize), kRecordSize);
    }
    redrawLinked();
}

void AM_View_SegmentEnvelope::redrawLinked() {
    invalidate();
    if (overview_ != nullptr)
        overview_->invalidate();
    if (magnifier_ != nullptr)
        magnifier_->invalidate();
}

// ---- ports and listeners

void AM_View_SegmentEnvelope::setPortValue(int32_t port, const float* value) {
    if (port == 0 && value != nullptr && !AM_EditorSupport::isOwnSend(value) && getParamInfo(0) != nullptr) {
        // Starting from a copy of the current record means that a short read leaves the fields it
        // did not reach as they were. Values that isOwnSend recognises skip this, so an edit does
        // not come back over the record while it is being dragged.
        Record received = *inUse_;
        const size_t count = AM_EditorSupport::readRecord(*this, 0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&received), kRecordSize));
        if (count > 0) {
            if (count < kRecordSize)
                AM_STD::log("%s: the envelope record holds %d of %d bytes", getName(), int(count), int(kRecordSize));
            // Checked while still in the local copy, so drawing and hit tests never index or scale
            // with a raw value from the port.
            validate(received);
            *inUse_ = received;
        }
    }
    AM_ViewControl::setPortValue(port, value);
    if (port == 0)
        redrawLinked();
    refreshShapeListeners();
}

void AM_View_SegmentEnvelope::refreshShapeListeners() {
    // updating_ makes listenerValueChanged ignore the values set below; without it, switching a
    // listener on would count as a click and record another edit.
    updating_ = true;
    // Without a selection k is -1, which matches no listener, so each of them gets 0.
    const int32_t k = selectedSegment_ >= 0 && selectedSegment_ < kSteps ? inUse_->shape[selectedSegment_] : -1;
    for (int32_t i = 0; i < 3; ++i) {
        const AM_ListenerPort* port = getListenerPort(i);
        if (port == nullptr || port->listened == nullptr)
            continue;
        const float v = i == k ? 1.0f : 0.0f;
        setListenerValue(i, &v);
    }
    updating_ = false;
}

void AM_View_SegmentEnvelope::listenerValueChanged(int32_t listener, const float* value) {
    if (updating_ || value == nullptr || listener < 0 || listener > 2)
        return;
    // Only switching on changes the shape. A listener that was switched off is put right by the
    // refresh at the end: with shape 1 selected, turning listener 1 off sets it back to 1, so the
    // three act like radio buttons.
    if (*value != 0.0f && selectedSegment_ < 0) {
        AM_STD::log("AM_View_SegmentEnvelope::listenerValueChanged but selectedSegment is -1");
    } else if (*value != 0.0f) {
        addUndo();
        inUse_->shape[selectedSegment_] = listener;
        sendEdit();
    }
    refreshShapeListeners();
}

// ---- geometry

float AM_View_SegmentEnvelope::stepWidth() const {
    // The full view divides the width evenly among the steps. The magnified view fits four steps
    // between two margins: at width 400 and inset 40 a step is 100 - 20 = 80 wide, and 40 + 4 * 80
    // + 40 fills the width. Capping the margin at a quarter of the width keeps a step at least an
    // eighth of the width wide.
    if (magnifiedStep_ < 0)
        return bounds_.width / float(kSteps);
    const float m = std::min(bounds_.width / 4.0f, magnifyInset_);
    return bounds_.width / 4.0f - m / 2.0f;
}

float AM_View_SegmentEnvelope::stepLeft(int32_t step) const {
    if (magnifiedStep_ < 0)
        return bounds_.x + float(step) * stepWidth();
    // The group of four that holds the magnified step starts after the margin, and steps outside
    // it fall into the margins or beyond. With width 400, inset 40 and step 6 magnified, step 4
    // starts at 40, step 6 at 200 and step 3 at -40, which leaves its right half visible.
    const float m = std::min(bounds_.width / 4.0f, magnifyInset_);
    return bounds_.x + m + float(step - 4 * (magnifiedStep_ / 4)) * stepWidth();
}

AM_Rect AM_View_SegmentEnvelope::segmentRect(int32_t segment) const {
    if (!segmentActive(segment))
        AM_STD::log("!Envelope->segmentActive( inSegment ) %d", segment);
    // A step that starts no segment is logged but still gets a rectangle, reaching from that step
    // to the end of its segment.
    const int32_t s = std::clamp(segment, 0, kSteps - 1);
    return AM_Rect{stepLeft(s), bounds_.y, float(segmentLength(s)) * stepWidth(), bounds_.height};
}

int32_t AM_View_SegmentEnvelope::segmentAt(vec2 point, bool xOnly) const {
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return -1;
    const float sw = stepWidth();
    // current follows the latest segment start, so the step under the point answers with the
    // segment it belongs to.
    int32_t current = 0;
    for (int32_t i = 0; i < kSteps; ++i) {
        if (segmentActive(i))
            current = i;
        const float left = stepLeft(i);
        // For a plain hit the right edge counts, so on a shared edge the left step wins because it
        // is tested first. With xOnly the edge belongs to the step on the right, and the height is
        // ignored, so a drag that leaves the control above or below still finds its segment.
        const bool inX = point.x >= left && (xOnly ? point.x < left + sw : point.x <= left + sw);
        if (inX && (xOnly || (point.y >= bounds_.y && point.y <= bounds_.bottom())))
            return current;
    }
    return -1;
}

int32_t AM_View_SegmentEnvelope::hitPart(vec2 point, int32_t segment) const {
    if (segment < 0 || segment >= kSteps)
        return kNoPart;
    const AM_Rect r = segmentRect(segment);
    if (!holds(r, point))
        return kNoPart;
    if (behaviour_.handles) {
        const float hw = handleWidth_, hh = handleHeight_;
        // The handle slides over the height less its own, with 4 pixels of slack above and below.
        // At height 100 and handle height 10, level 1 gives -4 to 14 and level 0 gives 86 to 104,
        // cut to the segment by the test above. The start handle is tested first and wins where a
        // narrow segment makes both overlap.
        const float t = (1.0f - inUse_->startLevel[segment]) * (r.height - hh) + r.y - 4.0f;
        const float te = (1.0f - inUse_->endLevel[segment]) * (r.height - hh) + r.y - 4.0f;
        if (point.x <= r.x + hw && point.y >= t && point.y <= t + hh + 8.0f)
            return kStartHandle;
        if (point.x >= r.right() - hw && point.x <= r.right() && point.y >= te && point.y <= te + hh + 8.0f)
            return kEndHandle;
    }
    if (behaviour_.tools) {
        // Three square tools with four equal gaps, centred in the segment: height 300 and tool
        // size 80 give gaps of 15 and tops at 15, 110 and 205. paintSegmentTools repeats this
        // formula, and the two must stay the same or clicks miss what is drawn.
        const float ts = toolSize_, g = (r.height - 3.0f * ts) / 4.0f, tx = r.x + (r.width - ts) / 2.0f;
        for (int32_t k = 0; k < 3; ++k)
            if (holds(AM_Rect{tx, r.y + g + float(k) * (ts + g), ts, ts}, point))
                return kShapeTool + k;
    }
    return kNoPart;
}

// ---- shapes

std::vector<AM_CubicPiece> AM_View_SegmentEnvelope::buildShape(int32_t shape, float S, float E, float s, float r) {
    std::vector<Piece> pieces;
    if (shape == 1) {
        // Square: the curve moves the switch from S to E. A curve of 0 switches at 0.5, while -1
        // and 1 leave a single flat piece, as the empty one is left out.
        const float e = s * 0.5f + 0.5f;
        if (e > 0.0f)
            pieces.push_back(Piece{{{0, S}, {e / 2, S}, {e / 2, S}, {e, S}}});
        if (1.0f - e > 0.0f) {
            const float m = e + (1.0f - e) / 2.0f;
            pieces.push_back(Piece{{{e, E}, {m, E}, {m, E}, {1, E}}});
        }
    } else if (shape == 2) {
        // Triangle: from E up or down to S at the middle and back. At s = 0 both branches give
        // straight sides; towards 1 each side becomes an S-shaped bend, and towards -1 the sides
        // hug E and narrow to a spike at the middle.
        if (s > 0.0f) {
            const float k = s / 2.0f;
            pieces.push_back(Piece{{{0, E}, {k, E}, {0.5f - k, S}, {0.5f, S}}});
            pieces.push_back(Piece{{{0.5f, S}, {0.5f + k, S}, {1 - k, E}, {1, E}}});
        } else {
            const float h = std::fabs(s), f = (E - S) * h + S;
            pieces.push_back(Piece{{{0, E}, {h / 2, E}, {0.5f, f}, {0.5f, S}}});
            pieces.push_back(Piece{{{0.5f, S}, {0.5f, f}, {1 - h / 2, E}, {1, E}}});
        }
    } else {
        // Saw: at s = 0 the control points lie on the straight line from S to E. At s = 1 both
        // move to the corner (1, S), so the level holds and drops late; at s = -1 both move to (0,
        // E), so it drops at once.
        const float l = std::fabs(s);
        const float g = s > 0.0f ? 1.0f : 0.0f, f = s > 0.0f ? S : E;
        const float m1 = E + 0.75f * (S - E), m2 = E + 0.25f * (S - E);
        pieces.push_back(Piece{{{0, S}, {(g - 0.25f) * l + 0.25f, (f - m1) * l + m1}, {(g - 0.75f) * l + 0.75f, (f - m2) * l + m2}, {1, E}}});
    }
    if (r > 1.0f)
        repeatShape(pieces, r, E);
    return pieces;
}

// Ratchet r -> copies k, gap width w and the parts in order:
//   (1, 1.5]   1 copy,  w = r - 1:          shape, gap
//   (1.5, 2]   2,       no gap:             shape, copy faded by (r - 1.5) * 2
//   (2, 2.5]   2,       w = (r - 2) * 2/3:  shape, gap, copy
//   (2.5, 3]   3,       no gap:             shape, copy faded by (r - 2.5) * 2, copy
//   (3, 3.5]   3,       w = (r - 3) / 2:    shape, copy, copy, gap
//   (3.5, 4]   4,       no gap:             shape, copy, copy, copy faded by (r - 3.5) * 2
// A faded copy grows from the flat end level to the full shape while r passes its half-step.
void AM_View_SegmentEnvelope::repeatShape(std::vector<AM_CubicPiece>& pieces, float r, float E) {
    // Written as a negated comparison so that a NaN ratchet also leaves the shape alone.
    if (!(r > 1.0f) || pieces.empty())
        return;
    r = std::min(r, 4.0f);
    enum Kind { kShape, kCopy, kFaded, kGap };
    std::vector<Kind> parts;
    float w = 0.0f, fade = 1.0f;
    int32_t k = 1;
    if (r <= 1.5f) {
        k = 1, w = r - 1.0f, parts = {kShape, kGap};
    } else if (r <= 2.0f) {
        k = 2, fade = (r - 1.5f) * 2.0f, parts = {kShape, kFaded};
    } else if (r <= 2.5f) {
        k = 2, w = (r - 2.0f) * 2.0f / 3.0f, parts = {kShape, kGap, kCopy};
    } else if (r <= 3.0f) {
        k = 3, fade = (r - 2.5f) * 2.0f, parts = {kShape, kFaded, kCopy};
    } else if (r <= 3.5f) {
        k = 3, w = (r - 3.0f) * 0.5f, parts = {kShape, kCopy, kCopy, kGap};
    } else {
        k = 4, fade = (r - 3.5f) * 2.0f, parts = {kShape, kCopy, kCopy, kFaded};
    }
    // The copies and the gap together fill 0..1. For r = 2.25 the gap is 1/6 and each copy 5/12
    // wide, so the parts end at 0.417, 0.583 and 1. The gap widths also make the bands meet
    // without a jump: at r = 2.5 the gap is 1/3, just where the flat middle copy of the next band
    // begins.
    const float scale = (1.0f - w) / float(k);
    std::vector<Piece> shape = pieces;
    for (Piece& piece : shape)
        for (vec2& p : piece.p)
            p.x *= scale;
    // The shapes end at x = 1 before scaling, so the last point gives the width of one copy.
    const float width = shape.back().p[3].x;
    std::vector<Piece> out;
    float x = 0.0f;
    for (const Kind part : parts) {
        if (part == kGap) {
            out.push_back(straight(vec2{x, E}, vec2{x + w, E}));
            x += w;
            continue;
        }
        for (Piece piece : shape) {
            for (vec2& p : piece.p) {
                p.x += x;
                // Only the distance from the end level is scaled: with E = 0 and a fade of 0.5, a
                // peak at 1 is drawn at 0.5.
                if (part == kFaded)
                    p.y = (p.y - E) * fade + E;
            }
            out.push_back(piece);
        }
        x += width;
    }
    pieces = std::move(out);
}

std::vector<AM_CubicPiece> AM_View_SegmentEnvelope::buildSegmentShape(int32_t segment) const {
    const int32_t i = std::clamp(segment, 0, kSteps - 1);
    const Record& r = *inUse_;
    return buildShape(r.shape[i], r.startLevel[i], r.endLevel[i], r.curve[i], r.ratchet[i]);
}

std::vector<vec2> AM_View_SegmentEnvelope::hexagonOutline(const AM_Rect& b, float percent) {
    if (!(percent > 0.0f))
        return {};
    // The top and bottom edges are shortened by a at both ends, and the sides slope at 60 degrees
    // towards corners at half height. At width 200, height 100 and 20 percent, a is 40 and d about
    // 28.9, so the left corner lies 11.1 inside the rectangle and six points are enough.
    const float a = percent * 0.01f * b.width;
    const float tan60 = std::sqrt(3.0f);
    const float d = b.height / (2.0f * tan60);  // how far each side corner lies beyond its edge's end
    const float mid = b.y + b.height / 2.0f;
    const vec2 tl{b.x + a, b.y}, tr{b.right() - a, b.y}, bl{b.x + a, b.bottom()}, br{b.right() - a, b.bottom()};
    if (b.x + a - d >= b.x)
        return {tl, vec2{b.x + a - d, mid}, bl, br, vec2{b.right() - a + d, mid}, tr};
    // The side edges leave the rectangle: cut them where they cross its sides.
    const float cut = a * tan60;
    // With 10 percent in the same rectangle a is 20, less than d. The slopes then meet the sides
    // about 34.6 below the top and above the bottom, and the outline has eight points.
    const float y1 = b.y + cut, y2 = b.bottom() - cut;
    return {tl, tr, vec2{b.right(), y1}, vec2{b.right(), y2}, br, bl, vec2{b.x, y2}, vec2{b.x, y1}};
}

std::vector<vec2> AM_View_SegmentEnvelope::clipOutline() const {
    vec2 points[8];
    const int32_t count = AM_ShapeHexaRect::buildOutline(points, bounds_, hexagonClip_);
    return std::vector<vec2>(points, points + std::clamp(count, 0, 8));
}

std::vector<AM_CubicPiece> AM_View_SegmentEnvelope::segmentCurves(int32_t segment) const {
    const AM_Rect r = segmentRect(segment);
    // The unit square is turned over, since level 1 is at the top, and kept one pixel inside: at
    // height 100, level 1 lies at 1 and level 0 at 99. The line of width 2 thus stays within the
    // segment.
    std::vector<Piece> pieces = buildSegmentShape(segment);
    for (Piece& piece : pieces)
        for (vec2& p : piece.p)
            p = vec2{r.x + p.x * r.width, r.y + r.height - 1.0f - p.y * (r.height - 2.0f)};
    convertLinesToCurves(pieces);
    if (hexagonClip_ > 0.0f) {
        // The levels 0 and 1 lie on the outline's top and bottom edges: a hair more room keeps
        // those flat pieces, which a clip on the edge itself may drop.
        vec2 points[8];
        const AM_Rect room{bounds_.x - 0.01f, bounds_.y - 0.01f, bounds_.width + 0.02f, bounds_.height + 0.02f};
        const int32_t count = std::clamp(AM_ShapeHexaRect::buildOutline(points, room, hexagonClip_), 0, 8);
        if (count > 0)
            clipCurvesToPolygon(pieces, std::span<const vec2>(points, size_t(count)));
    }
    return pieces;
}

// ---- drawing

AM_View_SegmentEnvelope::Behaviour AM_View_SegmentEnvelope::behaviourOf(int32_t profile) {
    // The flags are set by position, so their order here has to follow the fields of Behaviour. A
    // profile number without a case of its own gets the default row.
    switch (profile) {
    case kSelectOnly: return {true, false, false, false, false, false, false, false, false};
    case kLevelSelect: return {true, true, false, true, false, false, false, false, false};
    case kMouseAll: return {false, true, false, false, true, true, false, true, false};
    case kMouseMenu: return {false, true, false, false, true, false, true, false, true};
    default: return {false, true, true, true, false, false, false, false, false};
    }
}

void AM_View_SegmentEnvelope::draw(AM_Context& context) {
    // readProperty can link a magnifier without a step, as it copies the overview's, which may be
    // -1. The first draw then settles on the first segment.
    if (overview_ != nullptr && magnifiedStep_ < 0) {
        AM_STD::log("magnifier opened and drawing without selection");
        setMagnifyStep(0);
    }
    context.saveClip();
    context.clipToRect(bounds_);
    recomputeBehaviour();
    if (const AM_Colour* background = getColour(kBackground)) {
        context.setPaintColour(background);
        const std::vector<vec2> outline = hexagonOutline(bounds_, hexagonClip_);
        if (outline.empty())
            context.fillRect(bounds_);
        else
            context.fillPolygon(outline.data(), int32_t(outline.size()));
    }
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 1.0f);
    }
    if (const AM_Graphic* graphic = getGraphic(0))
        context.drawGraphic(graphic, bounds_, 1.0f);
    if (magnifiedStep_ < 0) {
        for (int32_t i = 0; i < kSteps; ++i)
            if (segmentActive(i))
                paintSegment(context, i);
    } else {
        // Magnified, at most three segments are painted: for c = 6 the one holding step 2, segment
        // 6 itself and the one starting at 8. The next group starts no later than c + 4, so the
        // test below keeps its index within the record.
        const int32_t c = magnifiedStep_;
        if (c - 4 >= 0)
            paintSegment(context, segmentStartOf(c - 4));
        paintSegment(context, c);
        if (c + 4 < kSteps)
            paintSegment(context, 4 * (c / 4 + 1));
    }
    if ((getEditFlags() & kEditMode) != 0 && hexagonClip_ > 0.0f) {
        const std::vector<vec2> outline = clipOutline();
        if (!outline.empty()) {
            context.setPaintARGB(0xCC00CCAAu);
            context.strokePolyline(outline.data(), int32_t(outline.size()), 2.0f, true);
        }
    }
    context.restoreClip();
}

void AM_View_SegmentEnvelope::paintSegment(AM_Context& context, int32_t i) {
    const AM_Rect r = segmentRect(i);
    if (!r.intersects(bounds_))
        return;
    if (const AM_Colour* left = getColour(kSeglineLeft)) {
        context.setPaintColour(left);
        context.drawLine(vec2{r.x + 0.5f, r.y}, vec2{r.x + 0.5f, r.bottom()}, 1.0f);
    }
    if (const AM_Colour* right = getColour(kSeglineRight)) {
        context.setPaintColour(right);
        context.drawLine(vec2{r.x + 0.5f + r.width - 1.0f, r.y}, vec2{r.x + 0.5f + r.width - 1.0f, r.bottom()}, 1.0f);
    }
    const AM_Colour* colour = getColour(kLine);
    // Hovering highlights the whole segment only while no handle or tool is under the pointer;
    // over a part, that part is coloured instead. Without a colour for the selected line the
    // normal one stays.
    const bool highlighted = i == selectedSegment_ || (behaviour_.hoverHighlight && i == hovered_ && hoveredPart_ == kNoPart);
    if (highlighted && getColour(kLineSelected) != nullptr)
        colour = getColour(kLineSelected);
    if (colour != nullptr) {
        const std::vector<Piece> pieces = segmentCurves(i);
        context.setPaintColour(colour);
        context.strokeCurves(pieces, 2.0f);
    }
    if (i == hovered_ && (magnifiedStep_ < 0 || i == magnifiedStep_))
        paintSegmentTools(context, i);
}

void AM_View_SegmentEnvelope::paintSegmentTools(AM_Context& context, int32_t i) {
    const AM_Rect r = segmentRect(i);
    const AM_Colour* tool = getColour(kTool);
    const AM_Colour* selected = getColour(kToolSelected);
    // Sets the colour for a part and answers whether there is one, so parts without a colour are
    // not filled.
    auto paint = [&](int32_t part) {
        const AM_Colour* c = part == hoveredPart_ && selected != nullptr ? selected : tool;
        if (c != nullptr)
            context.setPaintColour(c);
        return c != nullptr;
    };
    if (behaviour_.handles) {
        const float hw = handleWidth_, hh = handleHeight_;
        const float S = inUse_->startLevel[i], E = inUse_->endLevel[i];
        // The handle's tip points at the exact level on the segment's edge, while its body slides
        // over a shorter way to stay inside. At height 100 and handle height 10, level 1 puts both
        // tip and body top at 0, and level 0.5 puts the tip at 50 and the body at 45 to 55.
        const float x0 = r.x, t = r.y + (r.height - hh) * (1.0f - S);
        const vec2 start[5] = {{x0, r.y + r.height * (1.0f - S)}, {x0 + hh, t + hh}, {x0 + hw, t + hh}, {x0 + hw, t}, {x0 + hh, t}};
        if (paint(kStartHandle))
            context.fillPolygon(start, 5);
        const float x1 = r.right(), te = r.y + (r.height - hh) * (1.0f - E);
        const vec2 end[5] = {{x1, r.y + r.height * (1.0f - E)}, {x1 - hh, te + hh}, {x1 - hw, te + hh}, {x1 - hw, te}, {x1 - hh, te}};
        if (paint(kEndHandle))
            context.fillPolygon(end, 5);
    }
    if (behaviour_.tools) {
        const float ts = toolSize_, g = (r.height - 3.0f * ts) / 4.0f, tx = r.x + (r.width - ts) / 2.0f;
        for (int32_t k = 0; k < 3; ++k)
            if (paint(kShapeTool + k))
                context.fillRect(AM_Rect{tx, r.y + g + float(k) * (ts + g), ts, ts});
    }
}

// ---- mouse, wheel and keys

bool AM_View_SegmentEnvelope::mouseEnter(vec2 point) {
    recomputeBehaviour();
    mouseHover(point, point);
    return true;
}

void AM_View_SegmentEnvelope::mouseHover(vec2, vec2 point) {
    const int32_t segment = segmentAt(point, false);
    const int32_t part = behaviour_.handles || behaviour_.tools ? hitPart(point, segment) : kNoPart;
    // Redraws only when the segment or part changes, not for each movement within it.
    if (segment != hovered_ || part != hoveredPart_) {
        hovered_ = segment;
        hoveredPart_ = part;
        invalidate();
    }
}

void AM_View_SegmentEnvelope::mouseLeave() {
    hovered_ = -1;
    invalidate();
}

bool AM_View_SegmentEnvelope::mouseDown(vec2 point, uint32_t modifiers) {
    hovered_ = -1;
    press_ = point;
    dragKind_ = kNoPart;
    const int32_t a = segmentAt(point, false);
    // In a magnifier, a press on a neighbouring segment only moves the view there and starts no
    // drag.
    if (magnifiedStep_ >= 0 && a >= 0 && a < kSteps && a != magnifiedStep_) {
        setMagnifyStep(a);
        return false;
    }
    // Kept after the press as well: the shape menu opened below reports back later, and
    // handleMenuCommand changes the shape of this segment.
    pressed_ = a;
    dragKind_ = hitPart(point, a);
    if ((modifiers & kRightButton) != 0) {
        if (behaviour_.rightRatchet) {
            dragKind_ = kRatchetTool;
        } else if (behaviour_.rightMenu && a >= 0 && a < kSteps) {
            AM_ViewMan* viewMan = getViewMan();
            if (viewMan == nullptr)
                return false;
            viewMan->beginMenu(this, point, 0);
            // The order is that of the shape values. The argument is the shape plus one, which
            // handleMenuCommand takes off again, and tag 0 tells this menu from the context menu.
            const char* const names[] = {"Saw", "Square", "Triangle"};
            for (int32_t k = 0; k < 3; ++k)
                viewMan->addMenuItem(0, AM_MenuCommand::make(kShapeCommand, k + 1), names[k], nullptr,
                                     AM_MenuFlags::kCheckable | (inUse_->shape[a] == k ? AM_MenuFlags::kChecked : 0), nullptr);
            AM_ControlSupport::runBuiltMenu(*viewMan);
            return false;
        } else {
            buildContextMenu(point, true);
            return false;
        }
    }
    if (dragKind_ == kNoPart && behaviour_.pressCurve)
        dragKind_ = kCurveTool;
    if (a < 0 || a >= kSteps)
        return false;  // a press over no segment changes nothing
    const float h = bounds_.height;
    const Record& r = *inUse_;
    switch (dragKind_) {
    case kNoPart:
        if (magnifier_ == nullptr)
            return false;
        // Choosing a segment for the magnifier is no edit, so this path leaves before addUndo.
        // Calling mouseDrag at once lets a press without movement choose as well.
        dragKind_ = kDragMagnify;
        follow_ = true;
        mouseDrag(point, modifiers);
        return true;
    case kStartHandle: startValue_ = r.startLevel[a] * h; break;
    case kEndHandle: startValue_ = r.endLevel[a] * h; break;
    // Start values are in pixels. A shape spans 20 of them and starts in the middle of its band:
    // shape 1 starts at 30, so 9 pixels up still give 1 and 10 give 2.
    case kShapeTool: startValue_ = 20.0f * float(r.shape[a]) + 10.0f; break;
    case kCurveTool:
        startValue_ = r.curve[a] * h;
        // A positive curve pulls a saw towards its start level. When the segment rises, that level
        // is at the bottom, so the drag is reversed to let the line follow the pointer.
        invert_ = r.endLevel[a] > r.startLevel[a];
        break;
    default: startValue_ = r.ratchet[a] * h; break;
    }
    // With levelFollows, a handle drag sets the level of whichever segment is under the pointer,
    // so one sweep can draw levels across several.
    follow_ = (dragKind_ == kStartHandle || dragKind_ == kEndHandle) && behaviour_.levelFollows;
    // Recorded once per press; the steps in mouseDrag add none, so the state before the drag is
    // what gets kept.
    addUndo();
    hovered_ = -1;
    invalidate();
    if (overview_ != nullptr)
        overview_->invalidate();
    return true;
}

void AM_View_SegmentEnvelope::mouseDrag(vec2 point, uint32_t) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const int32_t segment = follow_ ? segmentAt(point, true) : pressed_;
    if (segment < 0 || segment >= kSteps)
        return;
    const float h = bounds_.height > 0.0f ? bounds_.height : 1.0f;
    // Measured from the press, so the value does not jump to the pointer, and one control height
    // changes it by 1: at height 200 a level of 0.5 starts at 100, and 50 pixels up give 150 / 200
    // = 0.75.
    const float e = (startValue_ + press_.y - point.y) / h;
    Record& r = *inUse_;
    switch (dragKind_) {
    case kStartHandle: r.startLevel[segment] = std::clamp(e, 0.0f, 1.0f); break;
    case kEndHandle: r.endLevel[segment] = std::clamp(e, 0.0f, 1.0f); break;
    case kShapeTool:
        // The inner clamp comes before the conversion to an integer, which is undefined for a
        // value out of range; the outer one keeps the shape within 0..2.
        r.shape[segment] = std::clamp(int32_t(std::floor(std::clamp((startValue_ + press_.y - point.y) / 20.0f, -1.0f, 3.0f))), 0, 2);
        refreshShapeListeners();
        break;
    case kCurveTool:
        r.curve[segment] = std::clamp(invert_ ? (startValue_ - press_.y + point.y) / h : e, -1.0f, 1.0f);
        break;
    case kRatchetTool:
        r.ratchet[segment] = std::clamp(e, 1.0f, 4.0f);
        AM_STD::log("ratchet: %f", double(r.ratchet[segment]));
        break;
    case kDragMagnify:
        if (magnifier_ != nullptr) {
            // Linking comes first, because setMagnifyStep looks up the segment start in the record
            // that inUse_ points at. The record itself does not change, so this case returns
            // without sending.
            magnifier_->linkOverview(this);
            magnifier_->setMagnifyStep(segment);
            selectedSegment_ = segmentStartOf(segment);
            hovered_ = -1;
            invalidate();
        }
        return;
    default:
        return;
    }
    sendEdit();
}

void AM_View_SegmentEnvelope::mouseUp(vec2 point, uint32_t modifiers) { mouseDrag(point, modifiers); }

void AM_View_SegmentEnvelope::mouseDoubleClick(vec2 point, uint32_t) {
    const int32_t a = segmentAt(point, false);
    if (a < 0 || a >= kSteps)
        return;
    AM_ViewMan* viewMan = getViewMan();
    if (magnifiedStep_ >= 0) {
        if (a != magnifiedStep_) {
            setMagnifyStep(a);
            return;
        }
        // In the magnifier a double click resets the curve to 0. In the full view, below, it swaps
        // the two levels, so a fall from 1 to 0 becomes a rise from 0 to 1.
        addUndo();
        inUse_->curve[a] = 0.0f;
    } else {
        addUndo();
        std::swap(inUse_->startLevel[a], inUse_->endLevel[a]);
    }
    sendEdit();
    if (viewMan != nullptr)
        viewMan->commitUndo();
}

void AM_View_SegmentEnvelope::mouseWheel(int32_t steps, uint32_t modifiers) {
    if (!behaviour_.wheelShape && !behaviour_.wheelRatchet) {
        AM_ViewControl::mouseWheel(steps, modifiers);
        return;
    }
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    // The flag lets only the first notch of a run record the state; later notches find it set and
    // add nothing until it is cleared elsewhere.
    if (sender()->getParamInfo(0) != nullptr && !viewMan->getWheelUndoFlag()) {
        addUndo();
        viewMan->setWheelUndoFlag(true);
    }
    const int32_t segment = segmentAt(viewMan->getLastMousePoint(), false);
    if (segment < 0 || segment >= kSteps)
        return;
    // Only the direction counts, so an event with several steps still moves by one.
    const int32_t d = steps > 0 ? 1 : -1;
    Record& r = *inUse_;
    if (behaviour_.wheelShape) {
        // Wraps both ways; adding 3 keeps the remainder from going negative: down from 0 gives (0
        // - 1 + 3) % 3 = 2, and up from 2 gives 0.
        r.shape[segment] = (std::clamp(r.shape[segment], 0, 2) + d + 3) % 3;
        sendEdit();
        refreshShapeListeners();
    } else {
        const float step = (modifiers & kShift) != 0 ? 0.01f : 0.1f;
        r.ratchet[segment] = std::clamp(r.ratchet[segment] + float(d) * step, 1.0f, 4.0f);
        sendEdit();
    }
}

bool AM_View_SegmentEnvelope::keyChar(int32_t key, uint32_t modifiers) {
    if (key != kKeyLeft && key != kKeyRight && key != kKeyUp && key != kKeyDown)
        return AM_ViewControl::keyChar(key, modifiers);
    if (key == kKeyLeft || key == kKeyRight) {
        int32_t next = selectedSegment_;
        // Without a selection, Right begins at the first segment and Left at the last. Otherwise
        // Right adds the segment's length and Left looks up the segment of the step before. At the
        // last segment Right lands on its final step, which setSelectedSegment maps back to its
        // start, so the selection stays.
        if (next < 0)
            next = key == kKeyRight ? 0 : segmentStartOf(kSteps - 1);
        else if (key == kKeyRight)
            next = std::min(next + segmentLength(next), kSteps - 1);
        else
            next = segmentStartOf(std::max(next - 1, 0));
        setSelectedSegment(next);
        if (overview_ != nullptr && magnifiedStep_ >= 0)
            setMagnifyStep(selectedSegment_);
        return true;
    }
    if (selectedSegment_ < 0)
        return false;
    // Up and Down move the selected segment's levels together.
    AM_ViewMan* viewMan = getViewMan();
    addUndo();
    const float step = ((modifiers & kShift) != 0 ? 0.001f : 0.01f) * (key == kKeyUp ? 1.0f : -1.0f);
    Record& r = *inUse_;
    // Each level is held within 0..1 on its own, so at a limit the two move closer: 0.995 and 0.5
    // raised by 0.01 become 1 and 0.51.
    r.startLevel[selectedSegment_] = std::clamp(r.startLevel[selectedSegment_] + step, 0.0f, 1.0f);
    r.endLevel[selectedSegment_] = std::clamp(r.endLevel[selectedSegment_] + step, 0.0f, 1.0f);
    sendEdit();
    if (viewMan != nullptr)
        viewMan->commitUndo();
    return true;
}

// ---- menus

bool AM_View_SegmentEnvelope::buildContextMenu(vec2 point, bool topLevel) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    if (topLevel) {
        viewMan->beginMenu(this, point, kContextMenuTag);
        viewMan->addMenuItem(0, 0, getName(), nullptr, 0, nullptr);
    }
    if (isEditable())
        AM_ViewControl::buildContextMenu(point, false);
    else
        buildParameterMenu(0);
    // Offered only in a full view with no overview, so a linked magnifier gets no magnifier of its
    // own from this menu. The control that chose this one is left out below, which keeps two
    // controls from magnifying each other.
    if (magnifiedStep_ < 0 && overview_ == nullptr) {
        const int32_t sub = viewMan->addSubMenu(0, "Magnified View", nullptr);
        int32_t visited = 0, found = 0;
        // Depth first from the root: a control, its children, then its next sibling.
        std::vector<AM_ViewControl*> stack;
        if (AM_ViewControl* root = viewMan->getRootControl())
            stack.push_back(root);
        while (!stack.empty()) {
            AM_ViewControl* control = stack.back();
            stack.pop_back();
            ++visited;
            // The sibling is pushed before the child, so the child is taken first. The root's own
            // siblings are not followed.
            if (AM_ViewControl* next = control->getNextControl(); next != nullptr && control != viewMan->getRootControl())
                stack.push_back(next);
            if (AM_ViewControl* child = control->getFirstChildControl())
                stack.push_back(child);
            auto* other = dynamic_cast<AM_View_SegmentEnvelope*>(control);
            if (other == nullptr || other == this || other == chosenBy_ || (control->getEditFlags() & kDisposing) != 0)
                continue;
            viewMan->addMenuItem(sub, AM_MenuCommand::make(AM_ViewMessage::kObjectChoice, 0), other->getName(), other,
                                 AM_MenuFlags::kCheckable | (other == magnifier_ ? AM_MenuFlags::kChecked : 0), nullptr);
            ++found;
        }
        AM_STD::log("Palette_MenuMaker visitied %d controls, found %d Palettes", visited, found);
    }
    return topLevel ? AM_ControlSupport::runBuiltMenu(*viewMan) : false;
}

bool AM_View_SegmentEnvelope::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen)
        return true;
    const int32_t kind = AM_MenuCommand::kind(item.command);
    if (tag == kContextMenuTag && kind == AM_ViewMessage::kObjectChoice) {
        auto* other = static_cast<AM_ViewControl*>(item.object != nullptr ? item.object : item.data);
        if (auto* magnifier = dynamic_cast<AM_View_SegmentEnvelope*>(other); magnifier != nullptr && magnifier != this) {
            setMagnifier(magnifier);
            return true;
        }
    }
    if (tag == 0 && kind == kShapeCommand) {
        const int32_t shape = AM_MenuCommand::argument(item.command) - 1;
        // Checked again because the command arrives after the press that set pressed_, and
        // pressed_ is -1 if that press hit no segment.
        if (shape >= 0 && shape <= 2 && pressed_ >= 0 && pressed_ < kSteps) {
            addUndo();
            inUse_->shape[pressed_] = shape;
            refreshShapeListeners();
            sendEdit();
        }
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- properties

int32_t AM_View_SegmentEnvelope::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    // The final 5 is the number of names in kProfiles and has to change with that list.
    table.push_back(describe(kInteger, "usage profile", &profile_, 0, 4, 2, 1, kProfiles, 5));
    table.push_back(describe(kFloat, "handle width", &handleWidth_, 8, 100, 20, 1));
    table.push_back(describe(kFloat, "handle height", &handleHeight_, 4, 100, 10, 1));
    table.push_back(describe(kFloat, "tool size", &toolSize_, 10, 100, 80, 1));
    table.push_back(describe(kFloat, "magnify inset", &magnifyInset_, 0, 200, 40, 1));
    table.push_back(describe(kFloat, "hexagonClip", &hexagonClip_, 0, 50, 0, 0.1f));
    return int32_t(table.size() - first);
}

void AM_View_SegmentEnvelope::setUnknownProperty(const Descriptor& entry) {
    AM_EditorSupport::clampProperty(*this, entry);
    // The entry may have been the usage profile, so the behaviour flags are derived again before
    // the next mouse event uses them.
    recomputeBehaviour();
    invalidate();
}

void AM_View_SegmentEnvelope::writeProperties(AM_LayoutWriter& writer) {
    AM_ViewControl::writeProperties(writer);
    if (magnifier_ != nullptr)
        writer.add("\nPROPERTY control='%s' name='magnifier' id='%d' value='%s'", getName(), 0, magnifier_->getName());
}

bool AM_View_SegmentEnvelope::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr || std::strcmp(name, "magnifier") != 0)
        return AM_ViewControl::readProperty(name, id, value);
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    auto* found = dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, value));
    if (found == nullptr)
        return AM_ViewControl::readProperty(name, id, value);
    auto* magnifier = dynamic_cast<AM_View_SegmentEnvelope*>(found);
    // A control of another type, or this one itself, removes the present magnifier. A name that
    // finds nothing leaves it in place and goes to the base class.
    if (magnifier == nullptr || magnifier == this) {
        setMagnifier(nullptr);
        return false;
    }
    // This has to come before linkOverview: it makes a former overview let go of the magnifier,
    // and finds that overview only while overview_ still names it.
    setMagnifier(magnifier);
    AM_STD::log("AM_View_SegmentEnvelope::setMagnifyStep %d", magnifiedStep_);
    magnifier->linkOverview(this);
    magnifier->magnifiedStep_ = magnifier->selectedSegment_ = magnifiedStep_;
    if (magnifiedStep_ >= 0) {
        magnifier->isVisibleInParent();
        magnifier->invalidate();
        magnifier->refreshShapeListeners();
    }
    return true;
}
