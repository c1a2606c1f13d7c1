/*
 * Edits up to eight multi-segment envelopes, each held as one flat record of points, loop marks
 * and packed settings, and shows one of them as current with the others in use shaded behind it.
 * Records arrive through setPortValue, pass validate and are stored; mouse, key and menu edits
 * change the current record in place and send it back whole. A press picks a drag kind, dragTo
 * carries it out, and mouseUp ends it, while arrow keys borrow the same dragTo for one step.
 * Drawing and hit testing share one mapping between time and pixels, set by zoom_ and scroll_.
 * Callers take their undo step before they change the record.
 */
#include "editors/AM_View_MultiStage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "editors/AM_EditorSupport.h"
#include "editors/AM_RecordUndo.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

constexpr uint32_t kEnvelopeType = 0x504;
// The envelopes sit on ports 0 to 3 and 8 to 11, and their phase meters on 4 to 7 and 12 to 15. A
// port number is therefore no envelope index: port 8 is the fifth envelope, so code goes through
// kEnvelopePorts, kPhasePorts or envelopeOfPort.
const AM_PortDescriptor kPorts[] = {
    {0, "MSEG1", 1, {kEnvelopeType}}, {1, "MSEG2", 1, {kEnvelopeType}}, {2, "MSEG3", 1, {kEnvelopeType}},
    {3, "MSEG4", 1, {kEnvelopeType}}, {4, "Phase1", 1, {AM_ParamType::kMeter}}, {5, "Phase2", 1, {AM_ParamType::kMeter}},
    {6, "Phase3", 1, {AM_ParamType::kMeter}}, {7, "Phase4", 1, {AM_ParamType::kMeter}}, {8, "MSEG5", 1, {kEnvelopeType}},
    {9, "MSEG6", 1, {kEnvelopeType}}, {10, "MSEG7", 1, {kEnvelopeType}}, {11, "MSEG8", 1, {kEnvelopeType}},
    {12, "Phase5", 1, {AM_ParamType::kMeter}}, {13, "Phase6", 1, {AM_ParamType::kMeter}},
    {14, "Phase7", 1, {AM_ParamType::kMeter}}, {15, "Phase8", 1, {AM_ParamType::kMeter}},
};
const char* const kColours[] = {"Background", "Border", "Dot", "Line", "Text", "SelectDot", "Grid", "SelectLoop",
                                "LoopRegion", "ShadeEnv", "LoopPoint", "PhaseLine", "OffLine", "Fill"};
// The three EnvDrag names have to stay adjacent and in edit mode order, because icons are fetched
// as kEnvDrag0 + mode.
const char* const kGraphics[] = {"Background", "EnvDrag0", "EnvDrag1", "EnvDrag2", "MultiEnv"};
const iView_PropertyInterface::ValueName kDotShapes[] = {"square", "circle"};

// Clamping alone would let NaN through, so a value that is not finite takes the fallback instead.
// An infinity also becomes the fallback, not the nearer limit.
float within(float v, float lo, float hi, float fallback) { return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback; }
// k = 0 gives from, k = 1 gives to; segmentCurve uses it both for the thirds of a line and for the
// pull towards a corner.
vec2 toward(vec2 from, vec2 to, float k) { return vec2{from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k}; }
// Returns -1 for phase ports and for numbers outside the table, which setPortValue tells apart by
// range.
int32_t envelopeOfPort(int32_t port) {
    for (int32_t k = 0; k < AM_View_MultiStage::kEnvelopes; ++k)
        if (AM_View_MultiStage::kEnvelopePorts[k] == port)
            return k;
    return -1;
}

}  // namespace

// One board for the whole process, built on first use, so an envelope copied in one editor can be
// pasted in another.
AM_View_MultiStage::Clipboard& AM_View_MultiStage::clipboard() {
    static Clipboard board;
    return board;
}

// Sixteen segments one time unit long, all at value 0, with the loop from point 4 to point 12.
// Every envelope holds this until a record arrives for it.
AM_View_MultiStage::Record AM_View_MultiStage::defaultRecord() {
    Record r{};
    r.count = 16;
    r.loopStart = 4;
    r.loopEnd = 12;
    for (int32_t j = 0; j < kMaximumSegments; ++j)
        r.points[j] = Point{float(j), 0.0f, 0.0f, -0.3f};
    return r;
}

// Brings a record into the state the rest of the editor relies on: 1 to kMaximumSegments segments,
// 0 <= loopStart <= loopEnd <= count, point 0 at time 0, times that never fall, and values and
// curve amounts in range. Indexing by count or by a loop mark needs no further check after this,
// so it runs on received records and after edits that move, add or remove points.
void AM_View_MultiStage::validate(Record& r) {
    // A count past the points is no envelope the editor can trust: it shows the first four
    // segments, as drawing such a record always did.
    r.count = r.count > kMaximumSegments ? 4 : std::max(r.count, 1);
    // The start is clamped first since it is the lower limit of the end. With count 8, a loop of
    // 10 to 3 becomes 8 to 8.
    r.loopStart = std::clamp(r.loopStart, 0, r.count);
    r.loopEnd = std::clamp(r.loopEnd, r.loopStart, r.count);
    // Holds the time of the last point in use and serves as the lower limit for the next. Times 0,
    // 2, 1 become 0, 2, 2: a point that runs backwards is lifted to its predecessor, and one that
    // is not finite lands there too.
    float previous = 0.0f;
    // Runs to kMaximumSegments inclusive, as n segments have n + 1 points. Points past count are
    // cleaned as well, but they no longer raise the limit; they are just kept from lying before
    // the last point in use.
    for (int32_t j = 0; j <= kMaximumSegments; ++j) {
        Point& p = r.points[j];
        p.time = j == 0 ? 0.0f : within(p.time, previous, kMaximumTime, previous);
        p.value = within(p.value, 0.0f, 1.0f, 0.0f);
        p.sCurve = within(p.sCurve, -1.0f, 1.0f, 0.0f);
        p.bend = within(p.bend, -1.0f, 1.0f, 0.0f);
        if (j <= r.count)
            previous = p.time;
    }
}

AM_View_MultiStage::AM_View_MultiStage(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts 16, 14 and 5 are the lengths of the port, colour and graphic tables above and
    // have to change with them.
    initPorts(0, 16, kPorts, 0, nullptr, 14, kColours, 5, kGraphics, true);
    setTypeName("MultiStage");
    records_.fill(defaultRecord());
}

AM_View_MultiStage::~AM_View_MultiStage() = default;

// ---- ports

bool AM_View_MultiStage::connectParameterPort(int32_t port, const ParamInfo* param) {
    const int32_t envelope = envelopeOfPort(port);
    if (param != nullptr && envelope >= 0) {
        bool before = false;
        for (int32_t k = 0; k < envelope; ++k)
            before = before || getParamInfo(kEnvelopePorts[k]) != nullptr;
        if (!before)
            current_ = envelope;
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

// Phase ports are passed straight on. For an envelope port the record is read into a copy,
// validated and stored only then, so neither drawing nor editing meets a half-read or unchecked
// record.
void AM_View_MultiStage::setPortValue(int32_t port, const float* value) {
    if (envelopeOfPort(port) < 0 && port >= 0 && port < 16) {
        AM_ViewControl::setPortValue(port, value);  // a phase meter: read by the timer
        return;
    }
    int32_t envelope = envelopeOfPort(port);
    if (envelope < 0) {
        AM_STD::log("ALERT! int getMSEGFromPort( int inPort ) got nothing for Port %d", port);
        envelope = 0;
    }
    AM_ViewControl::setPortValue(port, value);
    if (value == nullptr || getParamInfo(port) == nullptr) {
        AM_STD::log("AM_View_MultiStage::setParameterValue ( int inNumPort, void* inValue ) value NULL");
        return;
    }
    // The editor's own send comes back through this port. Its record is already the stored one, so
    // reading it again is skipped.
    if (AM_EditorSupport::isOwnSend(value))
        return;
    // Starting from the stored record rather than an empty one means that a short read replaces
    // the bytes it delivers and leaves the rest as they were.
    Record received = records_[size_t(envelope)];
    const size_t count = AM_EditorSupport::readRecord(*this, port, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&received), kRecordSize));
    if (count == 0)
        return;
    if (count < kRecordSize)
        AM_STD::log("%s: MSEG%d holds %d of %d bytes", getName(), envelope + 1, int(count), int(kRecordSize));
    // The count is logged before validate changes it, otherwise the message would show the
    // corrected number.
    if (received.count > kMaximumSegments)
        AM_STD::log("oh - env[ %d ].numSegments %d", envelope, received.count);
    else if (received.count < 1)
        AM_STD::log("%s: MSEG%d has %d segments, shown with 1", getName(), envelope + 1, received.count);
    validate(received);
    records_[size_t(envelope)] = received;
    // Edit mode and snaps mirror the current record alone; a record for another envelope must not
    // alter them.
    if (envelope == current_)
        decodeSettings();
    invalidate();
}

void AM_View_MultiStage::setCurrent(int32_t envelope) {
    if (envelope < 0 || envelope >= kEnvelopes)
        return;
    current_ = envelope;
    // The keyboard point is an index into the envelope just left, so it is dropped instead of
    // pointing at an unrelated point of the new one.
    keyPoint_ = -1;
    decodeSettings();
    invalidate();
}

// An envelope without a connected parameter is ignored. The flag affects drawing alone: it picks
// the line colour of the current envelope and decides whether another one is shaded.
void AM_View_MultiStage::setInUse(int32_t envelope, bool inUse) {
    if (envelope < 0 || envelope >= kEnvelopes || getParamInfo(kEnvelopePorts[envelope]) == nullptr)
        return;
    if (inUse_[size_t(envelope)] != int32_t(inUse)) {
        inUse_[size_t(envelope)] = int32_t(inUse);
        invalidate();
    }
}

void AM_View_MultiStage::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == kObjectStateMessage && record != nullptr) {
        // The name is the engine's: read no further than an envelope name can reach.
        const auto* name = static_cast<const char*>(record);
        // The tests run left to right and stop at the first failure. Once four characters match,
        // name[4] is at worst the terminator, and name[5] is read only after a digit was found.
        // "MSEG3" gives envelope 2, while "MSEG12" fails at the last test.
        if (std::strncmp(name, "MSEG", 4) == 0 && name[4] >= '1' && name[4] <= '8' && name[5] == '\0') {
            setInUse(name[4] - '1', argument != 0);
            return;
        }
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// Showing the control on a layer also chooses the envelope: the lowest set bit of the mask, less
// layerOffset_. With an offset of 4, mask 0x20 has bit 5 as its lowest and selects envelope 1.
// Results outside the envelopes, or without a parameter, keep the current one.
void AM_View_MultiStage::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    AM_ViewControl::setVisible(visible, layerMask, withChildren);
    if (!visible || layerMask == 0)
        return;
    int32_t lowest = 0;
    // Ends because a mask of 0 has returned above.
    while (((layerMask >> lowest) & 1u) == 0)
        ++lowest;
    const int32_t envelope = lowest - layerOffset_;
    if (envelope >= 0 && envelope < kEnvelopes && getParamInfo(kEnvelopePorts[envelope]) != nullptr)
        setCurrent(envelope);
}

// Unpacks the settings word: edit mode in bits 0 to 2, time snap in bits 8 to 14, value snap in
// bits 16 to 22. For example 787457 is 1 + 4 * 256 + 12 * 65536, so mode 1, time snap 4 and value
// snap 12. Modes above 2 are read as 2, since there are three.
void AM_View_MultiStage::decodeSettings() {
    const int32_t s = records_[size_t(current_)].settings;
    editMode_ = std::min(s & 0x7, 2);
    timeSnap_ = (s >> 8) & 0x7F;
    valueSnap_ = (s >> 16) & 0x7F;
}

// Inverse of decodeSettings. Each snap has seven bits, so it has to stay within 0 to 127, which
// the menu handler ensures by clamping. Other bits of the old word are not carried over.
void AM_View_MultiStage::encodeSettings() { editRecord().settings = editMode_ + timeSnap_ * 256 + valueSnap_ * 65536; }

// The whole record goes out on every change, however small. Without a parameter the edit stays
// local, but the view is still redrawn.
void AM_View_MultiStage::sendRecord() {
    const int32_t port = kEnvelopePorts[current_];
    if (getParamInfo(port) != nullptr) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&records_[size_t(current_)]);
        AM_EditorSupport::sendRecord(*this, port, std::span<const uint8_t>(bytes, kRecordSize), kRecordSize);
    }
    invalidate();
}

void AM_View_MultiStage::addUndo() {
    if (const ParamInfo* param = getParamInfo(kEnvelopePorts[current_]))
        AM_RecordUndo::add(getViewMan(), param);
}

void AM_View_MultiStage::timerTick() {
    if (!isVisible(true) || pointerMode_ == 0 || getParamInfo(kPhasePorts[current_]) == nullptr)
        return;
    const float phase = AM_ControlSupport::currentValue(*this, kPhasePorts[current_]);
    // position_ moves only when the phase has gone far enough from the drawn one: 0.1 units for
    // the coarse pointer, 0.02 for the fine one. This limits the redraws a running envelope
    // causes.
    if (std::isfinite(phase) && std::fabs(phase - position_) > (pointerMode_ == 1 ? 0.1f : 0.02f)) {
        position_ = phase;
        invalidate();
    }
}

// ---- geometry

AM_Rect AM_View_MultiStage::innerRect() const {
    return AM_Rect{bounds_.x + 5.0f, bounds_.y + 12.0f, bounds_.width - 10.0f, bounds_.height - 28.0f};
}

// The visible window starts at time scroll_ and is zoom_ units wide, so a larger zoom_ shows more.
// With scroll_ 2, zoom_ 8 and an inner area 400 wide starting at x = 5, time 4 lands at 2 / 8 *
// 400 + 5 = 105. Values run upwards, hence the subtraction from the bottom edge.
vec2 AM_View_MultiStage::toView(float time, float value) const {
    const AM_Rect r = innerRect();
    return vec2{(time - scroll_) / zoom_ * r.width + r.x, r.y + r.height - value * r.height};
}

// Inverse of the horizontal part of toView. A view too narrow to have an inner width yields the
// left edge instead of a division by zero. The result is not limited to the envelope.
float AM_View_MultiStage::timeAt(float x) const {
    const AM_Rect r = innerRect();
    return r.width > 0.0f ? (x - r.x) / r.width * zoom_ + scroll_ : scroll_;
}

// Builds one segment as a cubic in time and value, not in pixels. Control points at the thirds
// give a straight line. Bend pulls both towards one corner; the S curve pulls them towards
// opposite corners. Whichever amount is larger in magnitude acts alone, and bend wins a tie. From
// (0, 0) to (1, 1) with bend 0.5, the controls move halfway to (1, 0), to about (0.67, 0.17) and
// (0.83, 0.33).
std::array<vec2, 4> AM_View_MultiStage::segmentCurve(const Record& record, int32_t i) const {
    const Point& a = record.points[std::clamp(i, 0, kMaximumSegments - 1)];
    const Point& b = record.points[std::clamp(i + 1, 1, kMaximumSegments)];
    const vec2 p0{a.time, a.value}, p3{b.time, b.value};
    vec2 c1 = toward(p0, p3, 1.0f / 3.0f), c2 = toward(p0, p3, 2.0f / 3.0f);
    // Low and high hold for a rising segment. In general lowCorner keeps the start value until the
    // end time, and highCorner takes the end value at once.
    const vec2 lowCorner{b.time, a.value}, highCorner{a.time, b.value};
    if (std::fabs(a.bend) >= std::fabs(a.sCurve)) {
        const float k = std::fabs(a.bend);
        const vec2 corner = a.bend >= 0.0f ? lowCorner : highCorner;
        c1 = toward(c1, corner, k);
        c2 = toward(c2, corner, k);
    } else {
        const float k = std::fabs(a.sCurve);
        c1 = toward(c1, a.sCurve >= 0.0f ? highCorner : lowCorner, k);
        c2 = toward(c2, a.sCurve >= 0.0f ? lowCorner : highCorner, k);
    }
    return {p0, c1, c2, p3};
}

namespace {
vec2 bezier(const std::array<vec2, 4>& c, float t) {
    const float u = 1.0f - t;
    return vec2{u * u * u * c[0].x + 3 * u * u * t * c[1].x + 3 * u * t * t * c[2].x + t * t * t * c[3].x,
                u * u * u * c[0].y + 3 * u * u * t * c[1].y + 3 * u * t * t * c[2].y + t * t * t * c[3].y};
}
}  // namespace

// Finds the nearest point of the current envelope. Distances are compared squared, so the limit of
// 59 is a radius of about 7.7 pixels, and of points at equal distance the lower index wins. The
// offset leads from the pointer to the point and is left untouched without a hit.
int32_t AM_View_MultiStage::hitPoint(vec2 point, vec2* offset) const {
    const Record& r = records_[size_t(current_)];
    int32_t best = -1;
    float bestDistance = 59.0f;
    for (int32_t j = 0; j <= r.count; ++j) {
        const vec2 p = toView(r.points[j].time, r.points[j].value);
        const float d = (p.x - point.x) * (p.x - point.x) + (p.y - point.y) * (p.y - point.y);
        if (d < bestDistance) {
            bestDistance = d;
            best = j;
            if (offset != nullptr)
                *offset = vec2{p.x - point.x, p.y - point.y};
        }
    }
    return best;
}

// Finds the segment whose time span holds the pointer, then tests whether the pointer is near its
// curve. Only that one segment is tested; a pointer before the first or after the last point hits
// nothing.
int32_t AM_View_MultiStage::hitSegment(vec2 point) const {
    const Record& r = records_[size_t(current_)];
    const float t = timeAt(point.x);
    if (t < r.points[0].time)
        return -1;
    int32_t segment = -1;
    // The strict comparison skips segments of zero length, since their end is not later than a
    // time at their start.
    for (int32_t i = 0; i < r.count && segment < 0; ++i)
        if (r.points[i + 1].time > t)
            segment = i;
    if (segment < 0)
        return -1;
    const auto curve = segmentCurve(r, segment);
    auto screen = [&](float u) {
        const vec2 p = bezier(curve, u);
        return toView(p.x, p.y);
    };
    // The curve is covered by the bounding boxes of short chords, in two passes offset by half a
    // chord so that the boxes of one pass bridge the corners where those of the other meet.
    for (const float start : {0.0f, 0.1f}) {
        // The small excess over 1 absorbs rounding from repeated addition; without it the chord
        // from 0.8 to 1 could be lost.
        for (float u = start; u + 0.2f <= 1.0001f; u += 0.2f) {
            const vec2 a = screen(u), b = screen(std::min(u + 0.2f, 1.0f));
            AM_Rect box{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
            // A flat chord has a box of almost no height, so it is widened evenly to 5 pixels to
            // remain clickable.
            if (box.height < 5.0f) {
                box.y -= (5.0f - box.height) / 2.0f;
                box.height = 5.0f;
            }
            if (point.x >= box.x && point.x <= box.right() && point.y >= box.y && point.y <= box.bottom())
                return segment;
        }
    }
    return -1;
}

// Icons stand side by side from the left, 3 pixels above the bottom edge. Each is placed by its
// own width times its mode, so they line up without gaps when the graphics share one width.
// Without a graphic a 14 by 11 area is still clickable.
AM_Rect AM_View_MultiStage::iconRect(int32_t mode) const {
    const AM_Graphic* g = getGraphic(kEnvDrag0 + mode);
    const float w = g != nullptr ? float(g->getWidth()) : 14.0f, h = g != nullptr ? float(g->getHeight()) : 11.0f;
    return AM_Rect{bounds_.x + 10.0f + float(mode) * w, bounds_.bottom() - 3.0f - h, w, h};
}

// ---- point edits

void AM_View_MultiStage::insertPoint(float time, float value) {
    Record& r = editRecord();
    if (r.count >= kMaximumSegments)
        return;
    time = within(time, 0.0f, kMaximumTime, 0.0f);
    value = within(value, 0.0f, 1.0f, 0.0f);
    // The new point goes before the first later one, thus behind points at the same time, and
    // never before point 0. If no point is later, it is appended.
    int32_t at = r.count + 1;
    for (int32_t j = 1; j <= r.count; ++j)
        if (r.points[j].time > time) {
            at = j;
            break;
        }
    // Copies from the top down so that no point is overwritten before it has moved. The
    // full-record test above keeps count + 1 inside the array.
    for (int32_t j = r.count + 1; j > at; --j)
        r.points[j] = r.points[j - 1];
    // The new point inherits the curve of the segment it splits, so both halves have the same bend
    // and S amounts.
    r.points[at] = r.points[at - 1];
    r.points[at].time = time;
    r.points[at].value = value;
    // Loop marks are indices and must follow their points. With points at times 0 to 4, inserting
    // at 1.5 gives at = 2, and a loop of 2 to 4 becomes 3 to 5.
    if (r.loopStart >= at)
        ++r.loopStart;
    if (r.loopEnd >= at)
        ++r.loopEnd;
    ++r.count;
    validate(r);
}

void AM_View_MultiStage::removePoint(int32_t index) {
    Record& r = editRecord();
    // Point 0 anchors the envelope at time 0 and one segment has to remain, so both requests are
    // ignored.
    if (index <= 0 || index > r.count || r.count <= 1)
        return;
    for (int32_t j = index; j < r.count; ++j)
        r.points[j] = r.points[j + 1];
    // The two tests differ on purpose in effect: removing the start point leaves the mark on its
    // successor, removing the end point moves the mark to its predecessor. A loop of 4 to 12
    // becomes 4 to 11 when point 4 goes.
    if (r.loopStart > index)
        --r.loopStart;
    if (r.loopEnd >= index)
        --r.loopEnd;
    --r.count;
    // If both marks sat on the removed point, the end has stepped back and the start would now lie
    // behind it.
    r.loopStart = std::min(r.loopStart, r.loopEnd);
    validate(r);
}

// Derives the shown zoom and scroll from the wanted ones, so that a time unit covers a whole
// number of pixels and grid lines are evenly spaced. For an inner width of 490 and a target of 16,
// 30.6 pixels a unit become 31 and zoom_ is about 15.8. The targets stay unrounded, which lets
// small drag steps add up.
void AM_View_MultiStage::fitZoom() {
    const AM_Rect r = innerRect();
    targetZoom_ = std::clamp(targetZoom_, 1.0f, kMaximumTime);
    targetScroll_ = std::clamp(targetScroll_, 0.0f, kMaximumTime - targetZoom_);
    const float perUnit = r.width / targetZoom_;
    const float whole = std::max(std::round(perUnit), 1.0f);
    zoom_ = perUnit > 0.0f ? std::clamp(targetZoom_ * perUnit / whole, 1.0f, kMaximumTime) : targetZoom_;
    scroll_ = std::clamp(targetScroll_, 0.0f, kMaximumTime - std::min(zoom_, kMaximumTime));
}

// ---- mouse

bool AM_View_MultiStage::mouseDown(vec2 point, uint32_t modifiers) {
    press_ = point;
    // Kept so that Escape can bring back the record as it was before the drag.
    pressRecord_ = editRecord();
    haveLast_ = false;
    curveChanged_ = false;
    noSnap_ = (modifiers & kShift) != 0;
    Record& r = editRecord();
    if (point.y > bounds_.y + bounds_.height - 14.0f) {
        for (int32_t mode = 0; mode < 3; ++mode) {
            const AM_Rect icon = iconRect(mode);
            // A press on the icon of the active mode matches nothing here and goes on to the tests
            // below.
            if (point.x >= icon.x && point.x <= icon.right() && mode != editMode_) {
                addUndo();
                editMode_ = mode;
                encodeSettings();
                sendRecord();
                return false;
            }
        }
    }
    if (point.y < bounds_.y + 10.0f) {
        const float startX = toView(r.points[r.loopStart].time, 0).x, endX = toView(r.points[r.loopEnd].time, 0).x;
        dragKind_ = kNone;
        // Each mark is grabbed within 8 pixels of a spot 3 pixels outside the loop. If both sit on
        // one point, the side decides: with both at x = 100, a press at 103 takes the end and one
        // at 97 the start. Otherwise a closed loop could not be opened to the right.
        if (std::fabs(point.x - (startX - 3.0f)) <= 8.0f)
            dragKind_ = r.loopStart == r.loopEnd && point.x > startX ? kLoopEnd : kLoopStart;
        else if (std::fabs(point.x - (endX + 3.0f)) <= 8.0f)
            dragKind_ = kLoopEnd;
        if (dragKind_ != kNone)
            addUndo();
        invalidate();
        return true;
    }
    vec2 offset{};
    const int32_t hit = hitPoint(point, &offset);
    const bool alt = (modifiers & kAlt) != 0, control = (modifiers & kControl) != 0, right = (modifiers & kRightButton) != 0;
    if (hit < 0) {
        selectedPoint_ = -1;
        if (alt) {
            if (r.count < kMaximumSegments) {
                addUndo();
                // A press outside the inner area gives a value beyond 0 to 1, which insertPoint
                // clamps.
                insertPoint(timeAt(point.x), (innerRect().bottom() - point.y) / innerRect().height);
                sendRecord();
            }
            return false;
        }
        const int32_t segment = hitSegment(point);
        if (segment >= 0 && !right) {
            addUndo();
            selectedSegment_ = segment;
            dragKind_ = kCurve;
            Point& p = r.points[segment];
            // Just the stronger amount shapes the curve, so the hidden one is cleared. The drag
            // then starts from what is seen rather than bringing up a leftover.
            if (std::fabs(p.sCurve) <= std::fabs(p.bend))
                p.sCurve = 0.0f;
            else
                p.bend = 0.0f;
            // The drag adds to these copies, which may run past the limits, while the points get
            // the clamped amounts.
            pressS_ = p.sCurve;
            pressBend_ = p.bend;
            allSegments_ = control;
            invalidate();
            return true;
        }
        if (!right) {
            dragKind_ = kZoomScroll;
            targetZoom_ = zoom_;
            targetScroll_ = scroll_;
            return true;
        }
        // Reached by a right press on empty space or on a curve; points have their own menu below.
        showContextMenu(point);
        return false;
    }
    selectedPoint_ = hit;
    grab_ = offset;
    if (right) {
        // Remembered because the menu command arrives later and carries no point index.
        menuPoint_ = hit;
        AM_ViewMan* viewMan = getViewMan();
        if (viewMan == nullptr)
            return false;
        viewMan->beginMenu(this, point, 0);
        // The entries offered follow the conditions that removePoint and the menu handler check
        // again: point 0 cannot go, and neither loop mark may be set onto or past the other.
        if (r.count > 1 && hit != 0)
            viewMan->addMenuItem(0, AM_MenuCommand::make(kOwnCommand, kRemovePoint), "remove point", nullptr, 0, nullptr);
        if (hit < r.loopEnd)
            viewMan->addMenuItem(0, AM_MenuCommand::make(kOwnCommand, kSetLoopStart), "loop start", nullptr, 0, nullptr);
        if (hit > r.loopStart)
            viewMan->addMenuItem(0, AM_MenuCommand::make(kOwnCommand, kSetLoopEnd), "loop end", nullptr, 0, nullptr);
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return false;
    }
    if (alt) {
        if (r.count < 2)
            return false;
        addUndo();
        removePoint(hit);
        selectedPoint_ = -1;
        sendRecord();
        // The press removes one point, and moving on with the button held removes further points
        // it passes over.
        dragKind_ = kErase;
        return true;
    }
    addUndo();
    // Edit mode 2 draws values, the others move points, and Control swaps the two for this drag.
    dragKind_ = editMode_ == 2 ? kDrawValues : kMovePoint;
    if (control)
        dragKind_ = dragKind_ == kMovePoint ? kDrawValues : kMovePoint;
    invalidate();
    return true;
}

void AM_View_MultiStage::mouseDrag(vec2 point, uint32_t) {
    // Repeated events at one position are dropped, as they would repeat the work without a change.
    if (haveLast_ && point == last_)
        return;
    last_ = point;
    haveLast_ = true;
    dragTo(point, true);
}

// Carries out one move of the current drag on the current record. Each case returns or skips the
// send when nothing changes. Positions that are not finite are refused before they can reach the
// record.
void AM_View_MultiStage::dragTo(vec2 point, bool send) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    Record& r = editRecord();
    const AM_Rect inner = innerRect();
    const float dx = press_.x - point.x, dy = press_.y - point.y;
    switch (dragKind_) {
    case kMovePoint: {
        const int32_t i = selectedPoint_;
        if (i < 0 || i > r.count || !(inner.height > 0.0f))
            return;
        Point& p = r.points[i];
        // grab_ adds back the distance between press and point, so the point does not jump to the
        // pointer on the first move.
        float value = std::clamp((inner.height - (point.y + grab_.y - inner.y)) / inner.height, 0.0f, 1.0f);
        float time = timeAt(point.x + grab_.x);
        if (i == 0)
            time = 0.0f;
        else
            time = std::max(time, r.points[i - 1].time);
        // The last point is limited by the longest time alone. An inner point stops at its
        // successor, except in edit mode 1, where the later points move along.
        if (i == r.count)
            time = std::min(time, kMaximumTime);
        else if (editMode_ != 1)
            time = std::min(time, r.points[i + 1].time);
        // Rounds to the nearest fraction of a unit: with a time snap of 4, 1.3 becomes floor(5.7)
        // / 4 = 1.25. Shift at the press turns this off.
        if (!noSnap_) {
            if (timeSnap_ > 0)
                time = std::min(std::floor(float(timeSnap_) * time + 0.5f) / float(timeSnap_), kMaximumTime);
            if (valueSnap_ > 0)
                value = std::min(std::floor(float(valueSnap_) * value + 0.5f) / float(valueSnap_), 1.0f);
        }
        if (time == p.time && value == p.value)
            return;
        // When the point is dragged out of the window, the window follows it. The test on
        // direction keeps the view still while the point is coming back. The target zoom is reset
        // to the shown one so that only the scroll changes.
        if (time > scroll_ + zoom_ && time > p.time)
            targetScroll_ = time - zoom_, targetZoom_ = zoom_, fitZoom();
        else if (time < scroll_ && time < p.time)
            targetScroll_ = time, targetZoom_ = zoom_, fitZoom();
        const float shift = time - p.time;
        // Edit mode 1 shifts the whole tail and keeps its spacing: points at 2, 3 and 5 with the
        // first moved to 2.5 become 2.5, 3.5 and 5.5. Points that would pass kMaximumTime pile up
        // there.
        if (editMode_ == 1 && i > 0) {
            for (int32_t j = i; j <= r.count; ++j)
                r.points[j].time = std::min(r.points[j].time + shift, kMaximumTime);
        } else {
            p.time = time;
        }
        p.value = value;
        // Snapping happens after the limits against the neighbours and can round past one of them;
        // validate restores the order of times.
        validate(r);
        if (send)
            sendRecord();
        break;
    }
    case kZoomScroll: {
        // Zoom moves in steps of a quarter unit for every 4 pixels: 9 pixels up give trunc(2.25) *
        // 0.25 = 0.5 more units in view. press_.y stays put below 4 pixels, so a slow drag still
        // adds up.
        const float dz = std::trunc(dy * 0.25f) * 0.25f;
        if (dz != 0.0f) {
            const float before = targetZoom_;
            targetZoom_ = std::clamp(targetZoom_ + dz, 1.0f, kMaximumTime);
            // The change after clamping is used, so at a zoom limit the view does not slide
            // sideways. The shift of the scroll keeps the time under the pointer in place.
            const float applied = targetZoom_ - before;
            if (inner.width > 0.0f)
                targetScroll_ += (inner.x - point.x) * applied / inner.width;
            press_.y = point.y;
        }
        if (inner.width > 0.0f)
            targetScroll_ += targetZoom_ * dx / inner.width;
        targetScroll_ = std::clamp(targetScroll_, 0.0f, kMaximumTime - targetZoom_);
        press_.x = point.x;
        fitZoom();
        if (send)
            invalidate();
        break;
    }
    case kCurve: {
        // A move without a vertical part is held back. press_ is not advanced, so its horizontal
        // distance counts in with the next move that has one.
        if (dy == 0.0f || selectedSegment_ < 0)
            return;
        // A hundred pixels span the range from 0 to 1: horizontal movement sets the S amount,
        // vertical movement the bend, and segmentCurve shows the larger.
        pressS_ += dx * 0.01f;
        pressBend_ += dy * 0.01f;
        press_ = point;
        const float s = std::clamp(pressS_, -1.0f, 1.0f), b = std::clamp(pressBend_, -1.0f, 1.0f);
        for (int32_t i = 0; i < r.count; ++i)
            if (allSegments_ || i == selectedSegment_)
                r.points[i].sCurve = s, r.points[i].bend = b;
        // Tells mouseUp that this was a drag and not a click, which would straighten the segment.
        curveChanged_ = true;
        if (send)
            sendRecord();
        break;
    }
    case kDrawValues: {
        int32_t chosen = -1;
        // Picks a point by its horizontal distance alone, so a sweep across the view sets one
        // value after another. Where several lie within 6 pixels, the one with the highest index
        // is taken, which lets the later of two points at one time be reached by this tool.
        for (int32_t j = 0; j <= r.count; ++j)
            if (std::fabs(toView(r.points[j].time, 0).x - point.x) <= 6.0f)
                chosen = j;
        if (chosen < 0 || !(inner.height > 0.0f))
            return;
        const float value = std::clamp((inner.bottom() - point.y) / inner.height, 0.0f, 1.0f);
        if (value != r.points[chosen].value) {
            r.points[chosen].value = value;
            if (send)
                sendRecord();
        }
        break;
    }
    case kErase: {
        const int32_t hit = hitPoint(point);
        if (hit > 0 && r.count >= 2) {
            removePoint(hit);
            if (send)
                sendRecord();
        }
        break;
    }
    case kLoopStart:
    case kLoopEnd: {
        const float t = timeAt(point.x);
        const bool right = point.x > press_.x;
        // A reference into the record, so assigning to marker below moves the loop mark itself.
        int32_t& marker = dragKind_ == kLoopStart ? r.loopStart : r.loopEnd;
        int32_t next = marker;
        if (dragKind_ == kLoopStart) {
            if (right) {
                // Going right, the mark settles on the last point before the pointer; going left,
                // on the first point after it. With points at whole times, a start at 4 dragged
                // right to 6.3 goes to 6, and dragged left to 2.8 goes to 3. The loop bounds keep
                // the marks from crossing.
                for (int32_t j = r.loopStart + 1; j <= r.loopEnd; ++j)
                    if (r.points[j].time < t)
                        next = j;
            } else {
                for (int32_t j = r.loopStart - 1; j >= 0; --j)
                    if (r.points[j].time > t)
                        next = j;
            }
        } else if (right) {
            for (int32_t j = r.loopEnd + 1; j <= r.count; ++j)
                if (r.points[j].time < t)
                    next = j;
        } else {
            for (int32_t j = r.loopEnd - 1; j >= r.loopStart; --j)
                if (r.points[j].time > t)
                    next = j;
        }
        if (next != marker) {
            marker = next;
            if (send)
                sendRecord();
        }
        // Direction is judged from the previous move, not from the press, so the mark follows a
        // pointer that turns back.
        press_ = point;
        break;
    }
    default:
        break;
    }
}

void AM_View_MultiStage::mouseUp(vec2, uint32_t) {
    selectedPoint_ = -1;
    AM_STD::log("void AM_View_MultiStage::mouseUp ( AM_Point *inPoint )");
    AM_STD::log("mode %d", dragKind_);
    AM_STD::log("didMouse %d", int(curveChanged_));
    Record& r = editRecord();
    // A click on a curve without a move straightens the segment, or all segments if Control was
    // held at the press.
    if (dragKind_ == kCurve && !curveChanged_) {
        for (int32_t i = 0; i < r.count; ++i)
            if (allSegments_ || i == selectedSegment_)
                r.points[i].sCurve = r.points[i].bend = 0.0f;
    }
    selectedSegment_ = -1;
    // Zoom and scroll are no part of the record, so those drags have nothing to send.
    if (dragKind_ != kZoomScroll && dragKind_ != kNone)
        sendRecord();
    dragKind_ = kNone;
    invalidate();
}

bool AM_View_MultiStage::keyChar(int32_t key, uint32_t modifiers) {
    constexpr int32_t kTab = 9;
    Record& r = editRecord();
    AM_ViewMan* viewMan = getViewMan();
    if (key == kKeyEscape) {
        if (dragKind_ == kNone)
            return false;
        // Compares bytes, so an unchanged record is not sent again. Escape outside a drag is left
        // to others by returning false.
        const bool changed = std::memcmp(&r, &pressRecord_, sizeof(r)) != 0;
        r = pressRecord_;
        dragKind_ = kNone;
        selectedPoint_ = selectedSegment_ = -1;
        if (changed)
            sendRecord();
        invalidate();
        return true;
    }
    if (dragKind_ != kNone)
        return AM_ViewControl::keyChar(key, modifiers);
    // The record may have been replaced by a shorter one since the point was chosen.
    if (keyPoint_ > r.count)
        keyPoint_ = r.count;
    const int32_t points = r.count + 1;
    switch (key) {
    case kTab:
        // Steps through all points and wraps round. Adding points - 1 steps back without going
        // negative: with 5 points, Shift+Tab on point 0 gives 4. Without a chosen point both
        // directions start at 0.
        keyPoint_ = keyPoint_ < 0 ? 0 : ((modifiers & kShift) != 0 ? (keyPoint_ + points - 1) % points : (keyPoint_ + 1) % points);
        invalidate();
        return true;
    case kKeyDelete:
        // With point 0 chosen, or one segment left, the key counts as handled but removes nothing.
        if (keyPoint_ <= 0 || r.count <= 1)
            return keyPoint_ >= 0;
        addUndo();
        removePoint(keyPoint_);
        keyPoint_ = std::min(keyPoint_, r.count);
        sendRecord();
        if (viewMan != nullptr)
            viewMan->commitUndo();
        return true;
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown: {
        if (keyPoint_ < 0)
            return false;
        const float pixels = (modifiers & kShift) != 0 ? 10.0f : 1.0f;
        const Point& p = r.points[keyPoint_];
        const vec2 from = toView(p.time, p.value);
        const vec2 to{from.x + (key == kKeyLeft ? -pixels : (key == kKeyRight ? pixels : 0.0f)),
                      from.y + (key == kKeyUp ? -pixels : (key == kKeyDown ? pixels : 0.0f))};
        // The move of a drag, without snapping, for one step.
        addUndo();
        selectedPoint_ = keyPoint_;
        grab_ = vec2{0.0f, 0.0f};
        noSnap_ = true;
        dragKind_ = kMovePoint;
        // Uses the drag code so that arrow keys obey the same limits as the mouse: neighbours,
        // edit mode and scrolling. A zero grab_ makes the target exact, and the drag state is
        // cleared again at once.
        dragTo(to, true);
        dragKind_ = kNone;
        selectedPoint_ = -1;
        if (viewMan != nullptr)
            viewMan->commitUndo();
        invalidate();
        return true;
    }
    default:
        return AM_ViewControl::keyChar(key, modifiers);
    }
}

// Shows the whole envelope from time 0, rounded up to full units and at least 4 wide. A last point
// at 6.3 gives a target of 7.
void AM_View_MultiStage::mouseDoubleClick(vec2, uint32_t) {
    const Record& r = editRecord();
    targetZoom_ = std::max(std::ceil(r.points[r.count].time), 4.0f);
    targetScroll_ = 0.0f;
    fitZoom();
    invalidate();
}

// ---- menus

void AM_View_MultiStage::showContextMenu(vec2 point) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    const Record& r = editRecord();
    viewMan->beginMenu(this, point, 0);
    auto add = [&](int32_t id, const char* text, int32_t argument = 0, int32_t flags = 0) {
        // The command carries the id; the entry's value rides in its data, as the object.
        viewMan->addMenuItem(0, AM_MenuCommand::make(kOwnCommand, id), text, reinterpret_cast<void*>(intptr_t(argument)), flags, nullptr);
    };
    auto separator = [&] { viewMan->addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr); };
    auto checked = [](bool on) { return AM_MenuFlags::kCheckable | (on ? AM_MenuFlags::kChecked : 0); };
    add(kCopy, "Copy");
    if (clipboard().valid)
        add(kPaste, "Paste");
    separator();
    add(kHalfSize, "Half Size");
    // Doubling is offered only while the last point lies at 64 or earlier.
    if (r.points[r.count].time <= 64.0f)
        add(kDoubleSize, "Double Size");
    add(kUpsideDown, "Upside Down");
    separator();
    const char* const units[] = {"Unit snap off", "Unit snap 3", "Unit snap 4", "Unit snap 6", "Unit snap 8"};
    const int32_t unitValues[] = {0, 3, 4, 6, 8};
    for (int32_t k = 0; k < 5; ++k)
        add(kTimeSnap, units[k], unitValues[k], checked(timeSnap_ == unitValues[k]));
    separator();
    const char* const values[] = {"Value snap off", "Value snap 12", "Value snap 24", "Value snap 36", "Value snap 48", "Value snap 15"};
    const int32_t valueValues[] = {0, 12, 24, 36, 48, 15};
    for (int32_t k = 0; k < 6; ++k)
        add(kValueSnap, values[k], valueValues[k], checked(valueSnap_ == valueValues[k]));
    separator();
    if (timeSnap_ > 0 || valueSnap_ > 0)
        add(kQuantise, "Quantise to Snap");
    add(kUnitSpacing, "Unit Spacing");
    add(kEvenSpacing, "Even Spacing");
    separator();
    const char* const pointers[] = {"Pointer off", "Pointer coarse", "Pointer fine"};
    for (int32_t k = 0; k < 3; ++k)
        add(kPointer, pointers[k], k, checked(pointerMode_ == k));
    separator();
    buildParameterMenu(0);
    AM_ControlSupport::runBuiltMenu(*viewMan);
}

bool AM_View_MultiStage::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen || tag != 0 || AM_MenuCommand::kind(item.command) != kOwnCommand)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    const int32_t id = AM_MenuCommand::argument(item.command);
    // An argument of 0 travels as a null object, in which case the entry's data is read instead.
    const auto argument = int32_t(reinterpret_cast<intptr_t>(item.object != nullptr ? item.object : item.data));
    Record& r = editRecord();
    if (id == kCopy) {
        clipboard().record = r;
        clipboard().valid = true;
        return true;
    }
    // The pointer mode is a view setting outside the record, so it returns before an undo step is
    // taken or anything is sent.
    if (id == kPointer) {
        pointerMode_ = std::clamp(argument, 0, 2);
        return true;
    }
    addUndo();
    switch (id) {
    case kPaste:
        if (clipboard().valid)
            r = clipboard().record;
        break;
    case kHalfSize:
    case kDoubleSize:
        for (int32_t j = 0; j <= r.count; ++j)
            r.points[j].time *= id == kHalfSize ? 0.5f : 2.0f;
        break;
    case kUpsideDown:
        for (int32_t j = 0; j <= r.count; ++j)
            r.points[j].value = 1.0f - r.points[j].value;
        break;
    // Snaps are stored in the record's settings, so unlike the pointer they take part in undo and
    // are sent.
    case kTimeSnap:
    case kValueSnap:
        (id == kTimeSnap ? timeSnap_ : valueSnap_) = std::clamp(argument, 0, 127);
        encodeSettings();
        break;
    // Applies the snaps to existing points. A value of 0.4 with a value snap of 12 becomes
    // floor(5.3) / 12, about 0.417. Several points may end up at one time, which the record
    // allows.
    case kQuantise:
        for (int32_t j = 0; j <= r.count; ++j) {
            Point& p = r.points[j];
            if (timeSnap_ > 0)
                p.time = std::clamp(std::floor(p.time * float(timeSnap_) + 0.5f) / float(timeSnap_), 0.0f, kMaximumTime);
            if (valueSnap_ > 0)
                p.value = std::clamp(std::floor(p.value * float(valueSnap_) + 0.5f) / float(valueSnap_), 0.0f, 1.0f);
        }
        break;
    case kUnitSpacing:
        for (int32_t j = 0; j <= r.count; ++j)
            r.points[j].time = float(j);
        break;
    case kEvenSpacing:
        if (r.count > 1) {
            // The last point keeps its time and the others are spread evenly before it: 4 segments
            // ending at 8 get a step of 2.
            const float step = r.points[r.count].time / float(r.count);
            for (int32_t j = 0; j <= r.count; ++j)
                r.points[j].time = float(j) * step;
        }
        break;
    case kRemovePoint:
        removePoint(menuPoint_);
        break;
    case kSetLoopStart:
        if (menuPoint_ >= 0 && menuPoint_ < r.loopEnd)
            r.loopStart = menuPoint_;
        break;
    case kSetLoopEnd:
        if (menuPoint_ > r.loopStart && menuPoint_ <= r.count)
            r.loopEnd = menuPoint_;
        break;
    default:
        return true;
    }
    // Point indices may have changed under the selection, and the edits above may have left the
    // ranges, so both are put right before the record is sent.
    selectedPoint_ = -1;
    validate(r);
    sendRecord();
    return true;
}

// ---- drawing

void AM_View_MultiStage::drawSegments(AM_Context& context, const Record& r, const AM_Colour* colour, int32_t selected) {
    const AM_Colour* select = getColour(kSelectDot);
    for (int32_t i = 0; i < r.count; ++i) {
        const AM_Colour* c = i == selected && select != nullptr ? select : colour;
        if (c == nullptr)
            continue;
        auto curve = segmentCurve(r, i);
        AM_CubicPiece piece;
        for (int32_t k = 0; k < 4; ++k)
            piece.p[k] = toView(curve[size_t(k)].x, curve[size_t(k)].y);
        context.setPaintColour(c);
        context.strokeCurves(std::span<const AM_CubicPiece>(&piece, 1), lineWidth_);
    }
}

void AM_View_MultiStage::draw(AM_Context& context) {
    context.saveState();
    context.saveClip();
    context.clipToRect(bounds_);
    const float x = bounds_.x, y = bounds_.y, w = bounds_.width, h = bounds_.height;
    const AM_Rect inner = innerRect();
    const Record& r = records_[size_t(current_)];
    if (const AM_Graphic* g = getGraphic(kBackgroundGraphic))
        context.drawGraphic(g, bounds_, 1.0f);
    for (int32_t mode = 0; mode < 3; ++mode)
        if (const AM_Graphic* g = getGraphic(kEnvDrag0 + mode); g != nullptr && mode != editMode_)
            context.drawGraphic(g, iconRect(mode), alphaIconOff_ / 100.0f);
    const AM_Colour* grid = getColour(kGrid);
    if (const AM_Colour* background = getColour(kBackground)) {
        const AM_Colour* loop = getColour(kLoopRegion);
        if (loop == nullptr) {
            AM_ControlSupport::fill(context, background, bounds_);
        } else {
            if ((dragKind_ == kLoopStart || dragKind_ == kLoopEnd) && getColour(kSelectLoop) != nullptr)
                loop = getColour(kSelectLoop);
            AM_ControlSupport::fill(context, background, AM_Rect{x, y, w, 12});
            const float xs = toView(r.points[r.loopStart].time, 0).x, xe = toView(r.points[r.loopEnd].time, 0).x;
            context.setPaintColour(loop);
            // A loop of one point has no width to fill, so it is shown as a triangle with its tip
            // down at that point.
            if (r.loopStart == r.loopEnd) {
                const vec2 marker[3] = {{xs - 8, y + 2}, {xs, y + 11}, {xs + 8, y + 2}};
                context.fillPolygon(marker, 3);
            } else {
                context.fillRect(AM_Rect{xs, y, std::max(xe - xs, 2.0f), 12});
            }
            if (grid != nullptr) {
                context.setPaintColour(grid);
                context.drawLine(vec2{x + 1.5f, y + 11.5f}, vec2{x + w - 0.5f, y + 11.5f}, 0.5f);
            }
            AM_ControlSupport::fill(context, background, AM_Rect{x, y + 12, w, h - 12});
            if (grid != nullptr) {
                context.setPaintColour(grid);
                context.drawLine(vec2{x + 1.5f, y + h - 15.5f}, vec2{x + w - 0.5f, y + h - 15.5f}, 0.5f);
            }
        }
    }
    if (const AM_Colour* phase = getColour(kPhaseLine); phase != nullptr && pointerMode_ != 0 && position_ >= 0.0f) {
        // The half pixel centres a line of width 1 on a pixel column.
        const float px = std::floor(toView(position_, 0).x) + 0.5f;
        context.setPaintColour(phase);
        context.drawLine(vec2{px, inner.y + 1.5f}, vec2{px, y + h - 19.0f}, 1.0f);
    }
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{x + 0.5f, y + 0.5f, w - 1, h - 1}, 0.8f);
    }
    if (const AM_Graphic* g = getGraphic(kEnvDrag0 + editMode_))
        context.drawGraphic(g, iconRect(editMode_), 1.0f);
    if (const AM_Colour* fill = getColour(kFill)) {
        std::vector<vec2> outline;
        for (int32_t i = 0; i < r.count; ++i) {
            const auto curve = segmentCurve(r, i);
            // Samples 0/16 to 15/16 of each curve; the end is left out because the next segment
            // starts there. The last point is added after the loop, followed by two corners on the
            // bottom edge that close the area.
            for (int32_t k = 0; k < 16; ++k) {
                const vec2 p = bezier(curve, float(k) / 16.0f);
                outline.push_back(toView(p.x, p.y));
            }
        }
        outline.push_back(toView(r.points[r.count].time, r.points[r.count].value));
        outline.push_back(vec2{outline.back().x, inner.bottom()});
        outline.push_back(vec2{outline.front().x, inner.bottom()});
        context.setPaintColour(fill);
        context.fillPolygon(outline.data(), int32_t(outline.size()));
    }
    if (grid != nullptr) {
        const int32_t first = int32_t(scroll_), last = int32_t(scroll_ + zoom_);
        const int32_t span = std::max(last - first, 1);
        int32_t m = 1;
        // Doubles the label distance until at most 24 intervals fit: a span of 60 goes from 60 to
        // 30 to 15, so every fourth line is labelled. Those lines also reach up into the loop
        // strip.
        while (span / m > 24)
            m *= 2;
        for (int32_t u = first; u <= last; ++u) {
            const float ux = toView(float(u), 0).x + 0.5f;
            const bool labelled = u % m == 0;
            context.setPaintColour(grid);
            context.drawLine(vec2{ux, inner.bottom()}, vec2{ux, labelled ? inner.y - 12.0f : inner.y}, 0.5f);
            if (labelled && ux <= inner.right() - 16.0f && context.canDrawText())
                if (const AM_Colour* text = getColour(kText)) {
                    char label[12];
                    // Labels count from 1, so time 0 reads as 1. The buffer has room for any
                    // 32-bit number with sign and terminator.
                    std::snprintf(label, sizeof(label), "%d", u + 1);
                    context.setPaintColour(text);
                    context.setFontSize(9.0f);
                    context.drawText(label, AM_Rect{ux + 3.0f, inner.y - 12.0f, 32, 12}, 0, 1);
                }
        }
    }
    // Drawn before the current envelope so that its line and points stay on top.
    if (const AM_Colour* shade = getColour(kShadeEnv))
        for (int32_t k = 0; k < kEnvelopes; ++k)
            if (k != current_ && inUse_[size_t(k)] != 0 && getParamInfo(kEnvelopePorts[k]) != nullptr)
                drawSegments(context, records_[size_t(k)], shade, -1);
    const AM_Colour* line = getColour(kLine);
    if (inUse_[size_t(current_)] == 0 && getColour(kOffLine) != nullptr)
        line = getColour(kOffLine);
    drawSegments(context, r, line, selectedSegment_);
    for (int32_t j = 0; j <= r.count; ++j) {
        const vec2 p = toView(r.points[j].time, r.points[j].value);
        const AM_Rect dot{p.x - dotSize_ / 2.0f, p.y - dotSize_ / 2.0f, dotSize_, dotSize_};
        if (!dot.intersects(inner))
            continue;
        const AM_Colour* c = getColour(kDot);
        // Later choices override earlier ones: the plain dot colour, then the loop colour, then
        // the selection. Each falls back to the one before when its colour is not set.
        if (j == r.loopStart || j == r.loopEnd)
            c = getColour(kLoopPoint) != nullptr ? getColour(kLoopPoint) : c;
        if ((j == selectedPoint_ || j == keyPoint_) && getColour(kSelectDot) != nullptr)
            c = getColour(kSelectDot);
        if (c == nullptr)
            continue;
        context.setPaintColour(c);
        if (dotShape_ == 1)
            context.fillCircle(p, dotSize_ / 2.0f);
        else
            context.fillRect(dot);
    }
    context.restoreClip();
    context.restoreState();
}

// ---- properties

int32_t AM_View_MultiStage::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kInteger, "layerOffset", &layerOffset_, 0, 28, 0, 1));
    table.push_back(describe(kFloat, "alpha icon off", &alphaIconOff_, 0, 100, 100, 1));
    table.push_back(describe(kFloat, "line width", &lineWidth_, 1, 10, 1, 0.1f));
    table.push_back(describe(kFloat, "dot size", &dotSize_, 3, 10, 5, 0.1f));
    table.push_back(describe(kInteger, "dot shape", &dotShape_, 0, 1, 0, 1, kDotShapes, 2));
    return int32_t(table.size() - first);
}

void AM_View_MultiStage::setUnknownProperty(const Descriptor& entry) {
    AM_EditorSupport::clampProperty(*this, entry);
    invalidate();
}
