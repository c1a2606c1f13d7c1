/*
 * Edits a set of kWaves waves held in two forms: curve_, points joined by cubic segments, and
 * table_, plain samples; mode_ decides which form is drawn and edited. setPortValue brings in
 * records, wave position and mode, and checks them before they are shown. Mouse, key and menu
 * edits take an undo entry first, then change curve_ or table_ in place and send the whole record.
 * A gesture keeps its state in press_, rect_, dragKind_ and the snapshots from mouseDown until
 * mouseUp or Escape ends it. Drawing, previews and point insertion share the segment maths of
 * segmentOf, so they agree on the shape.
 */
#include "editors/AM_View_Multipoint.h"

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
#include "render/AM_Geometry.h"
#include "render/AM_Graphic.h"

namespace {

// The constructor passes this table with a literal count of 4, and likewise 8 colours and 1
// graphic from the tables below, so adding or removing an entry means changing the count there
// too.
const AM_PortDescriptor kPorts[] = {
    {0, "Curve", 1, {0x204}},
    {1, "Wavetables", 1, {0x404}},
    {2, "Select", 1, {AM_ParamType::kContinuous}},
    {3, "Mode", 1, {AM_ParamType::kStepped}},
};
// getColour is asked by index, so the order here has to stay in step with the colour constants
// used in draw.
const char* const kColours[] = {"Background", "Border", "Dot", "Line", "Text", "SelectDot", "MorphCurve", "Curve Fill"};
const char* const kGraphics[] = {"Background"};
// The position is the stored value: draw tests dotShape_ == 1 for the circle, so the two names
// cannot be reordered alone.
const iView_PropertyInterface::ValueName kDotShapes[] = {"square", "circle"};
constexpr float kHitDistance = 59.0f;

// The buffer renderWave and getWavePeaks answer in, shared by every multi-point editor.
std::array<float, AM_View_Multipoint::kRendered> g_rendered{};
// Separate from g_rendered because getWavePeaks reads that buffer while it fills this one. A span
// into either buffer holds its values until the next call that fills it, from whichever editor, so
// callers copy what they want to keep.
std::array<float, AM_View_Multipoint::kRendered> g_peaks{};

// std::clamp lets NaN through, as its comparisons are false for it, so the finite test comes
// first. Infinity also takes the fallback rather than the nearest bound.
float within(float v, float lo, float hi, float fallback) { return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback; }

template <class T, size_t N>
void swapEntries(T (&a)[N], int32_t i, int32_t j) {
    // The indices are not checked here; movePoints keeps them inside the points in use.
    std::swap(a[size_t(i)], a[size_t(j)]);
}

}  // namespace

// One board for the whole program, which lets a waveset copied in one editor be pasted in another.
// Users look at valid before they take the contents.
AM_View_Multipoint::Clipboard& AM_View_Multipoint::clipboard() {
    static Clipboard board;
    return board;
}

// Gives the waves one identical four-point shape. The bend factors stay at the zero of the
// initialiser, which makes the segments straight lines.
AM_View_Multipoint::Curve AM_View_Multipoint::defaultCurve() {
    Curve c{};
    const float xs[4] = {0.0f, 0.1f, 0.5f, 0.9f}, ys[4] = {0.0f, 0.5f, 0.0f, -0.5f};
    for (int32_t w = 0; w < kWaves; ++w)
        for (int32_t k = 0; k < 4; ++k) {
            c.x[w][k] = xs[k];
            c.y[w][k] = ys[k];
        }
    c.count = 4;
    return c;
}

// Forces a received curve into the form the other methods rely on: a count within limits, point 0
// at x = 0, x not decreasing along the points in use, and y and bend factors from -1 to 1. Returns
// whether a value had to change.
bool AM_View_Multipoint::validate(Curve& c) {
    bool changed = false;
    auto fix = [&](float& v, float lo, float hi, float fallback) {
        const float fixed = within(v, lo, hi, fallback);
        // Written as a negated equality so that a NaN in v counts as changed; v != fixed says the
        // same, but v < fixed or v > fixed would miss it.
        changed = changed || !(fixed == v);
        v = fixed;
    };
    // The count is settled first because the loop below uses it to tell points in use from spare
    // slots.
    const int32_t count = std::clamp(c.count, kMinimumPoints, kMaximumPoints);
    changed = changed || count != c.count;
    c.count = count;
    for (int32_t w = 0; w < kWaves; ++w) {
        float previous = 0.0f;
        for (int32_t k = 0; k < kMaximumPoints; ++k) {
            // The lower bound is the x just accepted, so order is repaired from left to right: 0,
            // 0.5, 0.3, 0.9 becomes 0, 0.5, 0.5, 0.9. Spare slots are merely kept from 0 to 1,
            // since order means nothing there.
            fix(c.x[w][k], k == 0 ? 0.0f : (k < count ? previous : 0.0f), k == 0 ? 0.0f : 1.0f, previous);
            previous = c.x[w][k];
            fix(c.y[w][k], -1.0f, 1.0f, 0.0f);
            fix(c.in[w][k], -1.0f, 1.0f, 0.0f);
            fix(c.out[w][k], -1.0f, 1.0f, 0.0f);
        }
    }
    return changed;
}

// Samples have no order or count to keep, so each is limited on its own to -1..1, with 0 for one
// that is not finite.
bool AM_View_Multipoint::validate(Wavetable& t) {
    bool changed = false;
    for (auto& wave : t.samples)
        for (float& s : wave) {
            const float fixed = within(s, -1.0f, 1.0f, 0.0f);
            changed = changed || !(fixed == s);
            s = fixed;
        }
    return changed;
}

AM_View_Multipoint::AM_View_Multipoint(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 4, kPorts, 0, nullptr, 8, kColours, 1, kGraphics, false);
    setTypeName("MultiPoint");
    curve_ = defaultCurve();
}

// The strip holds this object as its client; clearing that here keeps it from calling a destroyed
// editor.
AM_View_Multipoint::~AM_View_Multipoint() {
    if (AM_View_MultiOrder* strip = getAttachedStrip())
        strip->setClient(nullptr);
}

// ---- ports

bool AM_View_Multipoint::curveUsable() const {
    // The record is exchanged as the raw bytes of Curve, so a port of another size cannot be
    // matched to the struct and is left unsent.
    return AM_EditorSupport::recordCapacity(getParamInfo(kCurvePort)) == kCurveSize;
}

bool AM_View_Multipoint::wavetableUsable() const {
    return AM_EditorSupport::recordCapacity(getParamInfo(kWavetablePort)) == kWavetableSize;
}

// Incoming values are read into a local copy, corrected and then stored, so a refused or
// incomplete record leaves the shown state as it was. Corrections stay in the editor; nothing is
// sent back from here.
void AM_View_Multipoint::setPortValue(int32_t port, const float* value) {
    AM_ViewControl::setPortValue(port, value);
    const ParamInfo* param = getParamInfo(port);
    switch (port) {
    case kCurvePort:
    case kWavetablePort: {
        if (value == nullptr || param == nullptr) {
            AM_STD::log("AM_View_Multipoint::setParameterValue ( int inNumPort, void* inValue ) value NULL");
            return;
        }
        // sendCurve and sendWavetable come back through this port. The editor already holds that
        // data, so reading it again would gain nothing and would clear no state that needs
        // clearing.
        if (AM_EditorSupport::isOwnSend(value))
            return;
        const size_t wanted = port == kCurvePort ? kCurveSize : kWavetableSize;
        const size_t capacity = AM_EditorSupport::recordCapacity(param);
        if (capacity != wanted) {
            // A record of another size is none the editor knows: shown as it was, never sent.
            AM_STD::log(port == kCurvePort ? "oops... Curvevalues size is %d" : "oops... Wavevalues size is %d", int(capacity));
            return;
        }
        if (port == kCurvePort) {
            // Starts from the current curve and replaces it after a full read; a short read
            // returns before curve_ is touched.
            Curve received = curve_;
            if (AM_EditorSupport::readRecord(*this, port, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&received), kCurveSize)) != kCurveSize)
                return;
            if (validate(received))
                AM_STD::log("%s: the curve record held values out of range (%d points), shown corrected", getName(), received.count);
            curve_ = received;
            // Slots past the new count lose their selection, or a point inserted later could
            // appear there already selected.
            for (int32_t k = curve_.count; k < kMaximumPoints; ++k)
                selected_[size_t(k)] = false;
        } else {
            Wavetable received = table_;
            if (AM_EditorSupport::readRecord(*this, port, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&received), kWavetableSize)) != kWavetableSize)
                return;
            if (validate(received))
                AM_STD::log("%s: the wavetable record held samples out of range, shown corrected", getName());
            table_ = received;
        }
        wavesChanged();
        invalidate();
        return;
    }
    case kSelectPort: {
        if (value == nullptr)
            return;
        // The port may start at a value other than 0; with a minimum of 1, a value of 3.25 becomes
        // position 2.25.
        const float offset = *value - (param != nullptr ? param->minValue : 0.0f);
        if (!std::isfinite(offset))
            return;
        // The upper bound is kWaves, one past the last index, so the position can run the full way
        // from the last wave towards the one morphWaves pairs with it.
        position_ = std::clamp(offset, 0.0f, float(kWaves));
        // The edited wave is the nearest one: position 2.4 gives wave 2 and 2.5 gives wave 3. The
        // cap matters at the top, where rounding would yield kWaves.
        const int32_t wave = std::min(int32_t(std::floor(position_ + 0.5f)), kWaves - 1);
        // The strip is told when the rounded wave differs, so a slowly moving position does not
        // select the same wave again and again.
        if (wave != current_) {
            current_ = wave;
            if (AM_View_MultiOrder* strip = getAttachedStrip())
                strip->select(current_);
        }
        invalidate();
        return;
    }
    case kModePort: {
        if (value == nullptr || !std::isfinite(*value))
            return;
        // The added 0.1 absorbs small errors below a whole number before truncation: 0.95 becomes
        // 1.05 and then 1. The clamp keeps the value inside what an int can hold.
        const int32_t whole = int32_t(std::clamp(*value + 0.1f, -1.0f, 1000.0f));
        // Values 2 and 3 both mean the wavetable, and anything outside 1 to 3 falls back to point
        // mode.
        const int32_t mode = whole == 1 ? kOneShotMode : (whole == 2 || whole == 3 ? kWavetableMode : kPointMode);
        if (mode != mode_) {
            mode_ = mode;
            // renderWave answers differently in each mode, so the previews of the whole set are
            // out of date.
            wavesChanged();
        }
        invalidate();
        return;
    }
    default:
        return;
    }
}

// Sends the complete record, whatever the size of the edit. When the port cannot take the record
// the edit still stands in curve_ and is redrawn, which is why invalidate lies outside the test.
void AM_View_Multipoint::sendCurve() {
    if (curveUsable())
        AM_EditorSupport::sendRecord(*this, kCurvePort, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&curve_), kCurveSize), kCurveSize);
    invalidate();
}

void AM_View_Multipoint::sendWavetable() {
    if (wavetableUsable())
        AM_EditorSupport::sendRecord(*this, kWavetablePort, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&table_), kWavetableSize),
                                     kWavetableSize);
    invalidate();
}

// Called before the edit changes and sends the record, and once at the press for a whole drag, so
// the many sends of a drag share one entry.
void AM_View_Multipoint::addUndo(int32_t port) {
    if (const ParamInfo* param = getParamInfo(port))
        AM_RecordUndo::add(getViewMan(), param);
}

void AM_View_Multipoint::waveChanged(int32_t wave) {
    if (AM_View_MultiOrder* strip = getAttachedStrip())
        strip->requestPreview(wave);
}

void AM_View_Multipoint::wavesChanged() {
    for (int32_t w = 0; w < kWaves; ++w)
        waveChanged(w);
}

// ---- waves

void AM_View_Multipoint::selectWave(int32_t index) {
    if (index < 0 || index >= kWaves)
        return;
    current_ = index;
    if (const ParamInfo* select = getParamInfo(kSelectPort)) {
        const float value = float(index) + select->minValue;
        setNormalisedValue(kSelectPort, &value);
    } else {
        position_ = float(index);
    }
    invalidate();
}

// Takes a wave out and puts it in at another place, keeping the order of the rest. With waves A B
// C D, moving 1 to 3 gives A C D B, and moving 3 to 1 gives A D B C.
void AM_View_Multipoint::moveWave(int32_t from, int32_t to) {
    if (from < 0 || from >= kWaves || to < 0 || to >= kWaves || from == to)
        return;
    // Works on whole rows as bytes, so it fits the sample table and the four point arrays alike.
    // memmove is needed because source and destination ranges overlap once more than one row
    // shifts.
    auto shift = [&](auto& rows) {
        // One row out, the rows between one place towards where it was, the row in again.
        constexpr size_t kRow = sizeof(rows[0]);
        uint8_t moving[kRow];
        std::memcpy(moving, rows[from], kRow);
        if (from < to)
            std::memmove(rows[from], rows[from + 1], kRow * size_t(to - from));
        else
            std::memmove(rows[to + 1], rows[to], kRow * size_t(from - to));
        std::memcpy(rows[to], moving, kRow);
    };
    if (mode_ == kWavetableMode) {
        addUndo(kWavetablePort);
        shift(table_.samples);
        sendWavetable();
    } else {
        addUndo(kCurvePort);
        // The four arrays describe the same points and have to shift together, otherwise positions
        // would pair with values of another wave.
        shift(curve_.x);
        shift(curve_.y);
        shift(curve_.in);
        shift(curve_.out);
        sendCurve();
    }
}

void AM_View_Multipoint::copyWave(int32_t from, int32_t to) {
    if (from < 0 || from >= kWaves || to < 0 || to >= kWaves || from == to)
        return;
    if (mode_ == kWavetableMode) {
        // In wavetable mode a copy runs towards a higher index; a request the other way returns
        // before an undo entry is taken. Curve mode accepts both directions.
        if (from >= to)
            return;
        addUndo(kWavetablePort);
        std::copy(std::begin(table_.samples[from]), std::end(table_.samples[from]), table_.samples[to]);
        sendWavetable();
    } else {
        addUndo(kCurvePort);
        for (auto* rows : {&curve_.x, &curve_.y, &curve_.in, &curve_.out})
            std::copy(std::begin((*rows)[from]), std::end((*rows)[from]), (*rows)[to]);
        sendCurve();
    }
}

// Fills the waves strictly between two others with a straight blend; the ends stay as they are and
// may be given in either order. With fewer than two steps between them there is nothing to fill.
void AM_View_Multipoint::interpolateWaves(int32_t a, int32_t b) {
    const int32_t low = std::clamp(std::min(a, b), 0, kWaves - 1), high = std::clamp(std::max(a, b), 0, kWaves - 1);
    if (high - low < 2)
        return;
    auto blend = [&](auto& rows) {
        for (int32_t w = low + 1; w < high; ++w) {
            // The share of the higher wave: with the ends four apart, the three waves between get
            // 0.25, 0.5 and 0.75. Blending two rows whose x values do not decrease gives a row
            // that does not decrease either, so the order of points holds.
            const float k = float(w - low) / float(high - low);
            for (size_t i = 0; i < std::size(rows[w]); ++i)
                rows[w][i] = rows[low][i] + k * (rows[high][i] - rows[low][i]);
        }
    };
    if (mode_ == kWavetableMode) {
        addUndo(kWavetablePort);
        blend(table_.samples);
        sendWavetable();
    } else {
        addUndo(kCurvePort);
        blend(curve_.x);
        blend(curve_.y);
        blend(curve_.in);
        blend(curve_.out);
        sendCurve();
    }
}

void AM_View_Multipoint::setWaveListener(AM_View_MultiOrder* strip) {
    if (strip != nullptr)
        strip->setClient(this);
    else if (AM_View_MultiOrder* attached = getAttachedStrip())
        attached->setClient(nullptr);
}

// Brings a newly attached strip to the wave being edited; later changes of wave arrive through
// setPortValue.
void AM_View_Multipoint::attach(AM_View_MultiOrder* strip) {
    iMultiPointClient::attach(strip);
    if (strip != nullptr)
        strip->select(current_);
}

// getWavePeaks limits the count to kRendered, so a longer target is filled up to there and its
// remaining entries keep what they held.
void AM_View_Multipoint::preview(int32_t index, std::span<float> values) {
    const std::span<const float> peaks = getWavePeaks(index, int32_t(values.size()));
    std::copy(peaks.begin(), peaks.end(), values.begin());
}

// Reduces a rendered wave to count values for a small picture. Each is the sample furthest from
// zero in its stretch, with its sign kept, so narrow spikes survive where an average would flatten
// them.
std::span<const float> AM_View_Multipoint::getWavePeaks(int32_t wave, int32_t count) {
    count = std::clamp(count, 0, kRendered);
    const std::span<const float> rendered = renderWave(wave);
    for (int32_t k = 0; k < count; ++k) {
        // Integer bounds make neighbouring stretches meet without gap or overlap. With 10 samples
        // and 4 values, the stretches would be 0-1, 2-4, 5-6 and 7-9. A count of zero skips the
        // loop, so there is no division by zero.
        const int32_t first = k * kRendered / count, last = std::max((k + 1) * kRendered / count, first + 1);
        float peak = 0.0f;
        for (int32_t i = first; i < last; ++i)
            if (std::fabs(rendered[size_t(i)]) > std::fabs(peak))
                peak = rendered[size_t(i)];
        g_peaks[size_t(k)] = peak;
    }
    return std::span<const float>(g_peaks.data(), size_t(count));
}

// A cubic with value y0 and slope t0 at t = 0, and value y1 and slope t1 at t = 1. When both
// slopes equal y1 - y0 the square and cube terms cancel and a straight line remains.
float AM_View_Multipoint::Segment::at(float t) const {
    const float d = y1 - y0;
    return y0 + t * (t0 + t * ((3.0f * d - 2.0f * t0 - t1) + t * (t0 + t1 - 2.0f * d)));
}

// Builds one segment from its two ends and their outer neighbours. A repeating wave wraps around
// for those neighbours; a one-shot wave has none before its start, so point 0 stands in for it.
AM_View_Multipoint::Segment AM_View_Multipoint::segmentOf(const float* x, const float* y, const float* in, const float* out, int32_t n,
                                                          int32_t i, bool oneShot) {
    // The end marker at x = 1 carries point 0's value (1 for a one-shot wave).
    const float end = oneShot ? 1.0f : y[0];
    auto value = [&](int32_t k) { return k < n ? y[k] : (k == n ? end : y[(k - n) % n]); };
    Segment s{};
    s.x0 = x[i];
    s.x1 = i + 1 < n ? x[i + 1] : 1.0f;
    s.y0 = y[i];
    s.y1 = value(i + 1);
    const float previous = i == 0 ? (oneShot ? y[0] : y[n - 1]) : y[i - 1];
    // After the last point the following value wraps to point 1.
    const float following = i + 1 == n ? y[1] : value(i + 2);
    // A point's out factor bends the segment to its right and its in factor the one to its left.
    // The end marker has no slot of its own, so the last segment takes point 0's in factor.
    const float rightFactor = out[i], leftFactor = i + 1 < n ? in[i + 1] : in[0];
    const float d = s.y1 - s.y0;
    // The factor scales how far the slope departs from the straight line. For neighbours 0, 1, 0
    // around a point, d is -1 and the bracket is -2: factor 0 gives slope -1, a straight side; 1/3
    // gives 0, a rounded top; -1 gives -4, a sharp peak.
    s.t0 = d - 1.5f * rightFactor * (previous - 2.0f * s.y0 + s.y1);
    s.t1 = d + 1.5f * leftFactor * (following - 2.0f * s.y1 + s.y0);
    return s;
}

// Out-of-range indices are pulled to the nearest wave and point. The count is read from curve_, so
// callers that add points have to raise it after they finish asking for segments.
AM_View_Multipoint::Segment AM_View_Multipoint::segmentOfWave(int32_t wave, int32_t i) const {
    const int32_t w = std::clamp(wave, 0, kWaves - 1);
    return segmentOf(curve_.x[w], curve_.y[w], curve_.in[w], curve_.out[w], curve_.count, std::clamp(i, 0, curve_.count - 1), mode_ == kOneShotMode);
}

float AM_View_Multipoint::segmentValue(int32_t wave, int32_t segment, float t) const { return segmentOfWave(wave, segment).at(t); }

// Fills the shared buffer with kRendered values of one wave in the current mode, positive meaning
// up. Spans returned earlier change with it.
std::span<const float> AM_View_Multipoint::renderWave(int32_t wave) {
    const int32_t w = std::clamp(wave, 0, kWaves - 1);
    if (mode_ == kWavetableMode) {
        for (int32_t i = 0; i < kRendered; ++i)
            g_rendered[size_t(i)] = table_.samples[w][size_t(float(i) / float(kRendered) * float(kSamples - 1))];
        return g_rendered;
    }
    g_rendered.fill(0.0f);
    const int32_t n = curve_.count;
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Segment s = segmentOfWave(w, i);
        // The last segment runs to the end of the buffer, so rounding of x1 cannot leave a gap
        // there. Two points at one x give start == end, and the inner loop, with its division, is
        // skipped.
        const int32_t end = i == n - 1 ? kRendered : std::clamp(int32_t(float(kRendered) * s.x1), 0, kRendered);
        // Curve values grow downwards on screen, as toView shows, while samples grow upwards. The
        // minus sign makes both modes answer in the same sense.
        for (int32_t j = start; j < end; ++j)
            g_rendered[size_t(j)] = -s.at(float(j - start) / float(end - start));
        start = std::max(start, end);
    }
    return g_rendered;
}

// ---- geometry

AM_Rect AM_View_Multipoint::innerRect() const { return AM_Rect{bounds_.x + 5.0f, bounds_.y + 5.0f, bounds_.width - 10.0f, bounds_.height - 10.0f}; }

// Maps x from 0..1 across the inner rectangle and y from -1 at the top to 1 at the bottom, so y =
// 0 lies on the centre line.
vec2 AM_View_Multipoint::toView(float x, float y) const {
    const AM_Rect r = innerRect();
    return vec2{r.x + x * r.width + 0.5f, r.y + (y + 1.0f) * r.height / 2.0f};
}

// Returns the nearest point of the current wave within reach, n for the end marker, or -1 for
// none. At equal distance the lower index wins, because a later point has to be strictly closer.
int32_t AM_View_Multipoint::hitPoint(vec2 point) const {
    int32_t best = -1;
    float bestDistance = kHitDistance;
    const int32_t n = curve_.count;
    for (int32_t k = 0; k <= n; ++k) {
        const vec2 p = k < n ? toView(curve_.x[current_][k], curve_.y[current_][k]) : toView(1.0f, mode_ == kOneShotMode ? 1.0f : curve_.y[current_][0]);
        const float d = (p.x - point.x) * (p.x - point.x) + (p.y - point.y) * (p.y - point.y);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

// Splits the position into two waves and a blend: 2.25 gives waves 2 and 3 with fraction 0.25.
// Past the last wave a curve blends towards wave 0, while a wavetable stays on its last wave.
void AM_View_Multipoint::morphWaves(int32_t& first, int32_t& second, float& fraction) const {
    first = std::clamp(int32_t(std::floor(position_)), 0, kWaves - 1);
    fraction = std::clamp(position_ - float(first), 0.0f, 1.0f);
    if (mode_ == kWavetableMode)
        second = std::min(first + 1, kWaves - 1);
    else
        second = (first + 1) % kWaves;
}

int32_t AM_View_Multipoint::getSelectedCount() const {
    return int32_t(std::count(selected_.begin(), selected_.begin() + curve_.count, true));
}

void AM_View_Multipoint::selectPoint(int32_t point, bool on) {
    if (point >= 0 && point < curve_.count)
        selected_[size_t(point)] = on;
    invalidate();
}

// ---- point edits

void AM_View_Multipoint::insertPoint(float x, float y) {
    if (curve_.count >= kMaximumPoints)
        return;
    x = within(x, 0.001f, 0.999f, 0.5f);
    y = within(y, -1.0f, 1.0f, 0.0f);
    selected_.fill(false);
    const int32_t n = curve_.count;
    for (int32_t w = 0; w < kWaves; ++w) {
        // Searched per wave, as x positions differ between waves and so may the slot. The search
        // stops at 1, so point 0 stays first, and a point at an equal x goes behind the existing
        // one.
        int32_t at = n;
        while (at > 1 && curve_.x[w][at - 1] > x)
            --at;
        float value = y;
        if (w != current_) {
            // The segment between the new neighbours, evaluated before the point goes in.
            const Segment s = segmentOfWave(w, at - 1);
            // With points at 0, 0.1, 0.5 and 0.9 and x = 0.3, the slot is 2 and the segment runs
            // from 0.1 to 0.5, so t is 0.5. A segment of no width has no such ratio and uses its
            // middle.
            const float t = s.x1 > s.x0 ? (x - s.x0) / (s.x1 - s.x0) : 0.5f;
            // A curved segment can overshoot its ends, so the value is limited before it becomes a
            // point.
            value = std::clamp(s.at(std::clamp(t, 0.0f, 1.0f)), -1.0f, 1.0f);
        }
        for (auto* rows : {&curve_.x, &curve_.y, &curve_.in, &curve_.out})
            for (int32_t k = n; k > at; --k)
                (*rows)[w][k] = (*rows)[w][k - 1];
        curve_.x[w][at] = x;
        curve_.y[w][at] = value;
        curve_.in[w][at] = curve_.out[w][at] = 0.0f;
        if (w == current_)
            selected_[size_t(at)] = true;
    }
    // Raised after the loop: segmentOfWave has to see the old count for the waves still waiting
    // for their point.
    curve_.count = n + 1;
}

// Removes the slot from every wave and moves the selection down with it. Point 0 stays, as does a
// curve already at the minimum. Previews are requested here, so callers just send the curve.
void AM_View_Multipoint::removePoint(int32_t index) {
    const int32_t n = curve_.count;
    if (index <= 0 || index >= n || n <= kMinimumPoints)
        return;
    selected_[size_t(index)] = false;
    for (int32_t w = 0; w < kWaves; ++w) {
        for (auto* rows : {&curve_.x, &curve_.y, &curve_.in, &curve_.out}) {
            for (int32_t k = index; k < n - 1; ++k)
                (*rows)[w][k] = (*rows)[w][k + 1];
            (*rows)[w][n - 1] = 0.0f;
        }
        waveChanged(w);
    }
    for (int32_t k = index; k < n - 1; ++k)
        selected_[size_t(k)] = selected_[size_t(k + 1)];
    selected_[size_t(n - 1)] = false;
    curve_.count = n - 1;
}

// Exchanges two slots in the current wave with their selection marks, so that a selected point
// stays selected in its new slot. The other waves keep their order.
void AM_View_Multipoint::swapPoints(int32_t a, int32_t b) {
    const int32_t w = current_;
    swapEntries(curve_.x[w], a, b);
    swapEntries(curve_.y[w], a, b);
    swapEntries(curve_.in[w], a, b);
    swapEntries(curve_.out[w], a, b);
    std::swap(selected_[size_t(a)], selected_[size_t(b)]);
}

// Turns the room left to the selected points into a rectangle for the pointer, around press_. With
// selected x from 0.2 to 0.7 it may go 0.2 of the width to the left and 0.3 to the right, so the
// group stops as one and keeps its shape. Needs press_ and the selection in place.
void AM_View_Multipoint::computeLimits() {
    float lowX = 1.0f, highX = 0.0f, lowY = 1.0f, highY = -1.0f;
    bool anyX = false;
    for (int32_t k = 0; k < curve_.count; ++k) {
        if (!selected_[size_t(k)])
            continue;
        const float x = curve_.x[current_][k], y = curve_.y[current_][k];
        // Point 0 does not move sideways, so it must not limit x. If it is selected alone, the
        // rectangle has no width and the drag is vertical.
        if (k > 0) {
            lowX = std::min(lowX, x);
            highX = std::max(highX, x);
            anyX = true;
        }
        lowY = std::min(lowY, y);
        highY = std::max(highY, y);
    }
    const AM_Rect r = innerRect();
    const float left = anyX ? -lowX : 0.0f, right = anyX ? 1.0f - highX : 0.0f;
    const float up = -(lowY + 1.0f), down = 2.0f - (highY + 1.0f);
    rect_ = AM_Rect{press_.x + left * r.width, press_.y + up * r.height / 2.0f, (right - left) * r.width, (down - up) * r.height / 2.0f};
}

// Subtracts dx and dy, so positive values move points left and up. x order is restored by swapping
// neighbours, and y and x are limited for each point.
void AM_View_Multipoint::movePoints(float dx, float dy) {
    // Each selected point in turn; swaps reorder the slots, so the points are followed by identity.
    std::array<int32_t, kMaximumPoints> identity{};
    for (int32_t k = 0; k < kMaximumPoints; ++k)
        identity[size_t(k)] = k;
    std::vector<int32_t> moving;
    for (int32_t k = 0; k < curve_.count; ++k)
        if (selected_[size_t(k)])
            moving.push_back(k);
    const int32_t w = current_, n = curve_.count;
    for (const int32_t id : moving) {
        // Two selected points at 0.45 and 0.5 moved right by 0.1: the first reaches 0.55 and swaps
        // past the second. Looking the second up by identity finds it in its new slot, so it moves
        // once, to 0.6, and swaps back.
        int32_t k = int32_t(std::find(identity.begin(), identity.begin() + n, id) - identity.begin());
        if (k >= n)
            continue;
        curve_.y[w][k] = std::clamp(curve_.y[w][k] - dy, -1.0f, 1.0f);
        if (k == 0)
            continue;
        curve_.x[w][k] = std::clamp(curve_.x[w][k] - dx, 0.0f, 1.0f);
        while (k + 1 < n && curve_.x[w][k] > curve_.x[w][k + 1]) {
            swapPoints(k, k + 1);
            std::swap(identity[size_t(k)], identity[size_t(k + 1)]);
            ++k;
        }
        // Stops at slot 1, since point 0 has to remain first even when another point reaches x =
        // 0.
        while (k > 1 && curve_.x[w][k] < curve_.x[w][k - 1]) {
            swapPoints(k, k - 1);
            std::swap(identity[size_t(k)], identity[size_t(k - 1)]);
            --k;
        }
    }
}

void AM_View_Multipoint::setSample(int32_t index, float value) {
    if (index >= 0 && index < kSamples)
        table_.samples[current_][index] = value;
}

// ---- mouse

bool AM_View_Multipoint::mouseDown(vec2 point, uint32_t modifiers) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    press_ = last_ = point;
    // Both records are kept as they were before the press, for Escape to restore.
    pressCurve_ = curve_;
    pressTable_ = table_;
    dragging_ = false;
    band_ = false;
    const AM_Rect r = innerRect();
    const bool right = (modifiers & kRightButton) != 0, alt = (modifiers & kAlt) != 0, control = (modifiers & kControl) != 0;
    if (mode_ == kWavetableMode) {
        // No sample has been written yet in this gesture, so the first one has nothing to be
        // joined to.
        lastIndex_ = -1;
        if (right) {
            showWavetableMenu(point);
            return false;
        }
        dragKind_ = alt ? kEraseSamples : (control ? kLineSamples : kDrawSamples);
        addUndo(kWavetablePort);
        if (r.width > 0.0f && r.height > 0.0f && point.x >= r.x && point.x <= r.right() && point.y >= r.y && point.y <= r.bottom()) {
            // Scaled by kSamples - 1 so that the right edge itself still gives the last sample.
            const int32_t index = int32_t((point.x - r.x) * float(kSamples - 1) / r.width);
            // Height above the centre line as a value: the top edge is 1, the centre 0, the bottom
            // edge -1.
            pressValue_ = alt ? 0.0f : std::clamp((r.y + r.height / 2.0f - point.y) / (r.height / 2.0f), -1.0f, 1.0f);
            if (index >= 0 && index < kSamples) {
                setSample(index, pressValue_);
                lastIndex_ = index;
                sendWavetable();
                waveChanged(current_);
            }
        } else {
            pressValue_ = 0.0f;
        }
        // A press outside the inner rectangle writes nothing but still starts the drag, so drawing
        // begins once the pointer is over a sample.
        dragging_ = true;
        return true;
    }
    int32_t hit = hitPoint(point);
    const int32_t n = curve_.count;
    dragKind_ = 0;
    if (right) {
        if (alt && hit < 0 && n < kMaximumPoints) {
            addUndo(kCurvePort);
            // Turns the pointer back into curve coordinates, the reverse of toView apart from its
            // half pixel: the top gives -1 and the bottom 1.
            insertPoint(r.width > 0.0f ? (point.x - r.x) / r.width : 0.5f, r.height > 0.0f ? (point.y - r.y) / r.height * 2.0f - 1.0f : 0.0f);
            sendCurve();
            // insertPoint requests no previews, unlike removePoint, so they are asked for here.
            wavesChanged();
            return false;
        }
        if (alt && hit > 0 && hit < n && n > kMinimumPoints) {
            addUndo(kCurvePort);
            removePoint(hit);
            sendCurve();
            return false;
        }
        showContextMenu(point, hit);
        return false;
    }
    // The end marker repeats point 0: a press there takes point 0.
    if (hit == n)
        hit = 0;
    if (hit < 0) {
        // Without shift the band starts a new selection; with shift it adds to the one present.
        if ((modifiers & kShift) == 0)
            selected_.fill(false);
        band_ = true;
        rect_ = AM_Rect{point.x, point.y, 0.0f, 0.0f};
        invalidate();
        return true;
    }
    if ((modifiers & kShift) != 0) {
        selected_[size_t(hit)] = !selected_[size_t(hit)];
        invalidate();
        return false;
    }
    // Pressing a point outside the selection selects it alone; pressing one inside keeps the
    // group, so the group can be dragged.
    if (!selected_[size_t(hit)]) {
        selected_.fill(false);
        selected_[size_t(hit)] = true;
    }
    // In curve modes this is a set of bits: 1 changes the in factors, 2 the out factors, 3 both,
    // and 0 moves the points.
    dragKind_ = (control ? 1 : 0) | (alt ? 2 : 0);
    // Has to follow the selection change above, because the limits depend on which points will
    // move.
    computeLimits();
    addUndo(kCurvePort);
    dragging_ = true;
    invalidate();
    return true;
}

void AM_View_Multipoint::mouseDrag(vec2 point, uint32_t) {
    // A repeated position changes nothing in a drag. A band goes on regardless, so that it gets
    // its margin even from a click without movement.
    if (point == last_ && !band_)
        return;
    last_ = point;
    dragTo(point, true);
}

void AM_View_Multipoint::dragTo(vec2 point, bool send) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const AM_Rect r = innerRect();
    if (!(r.width > 0.0f) || !(r.height > 0.0f))
        return;
    if (mode_ == kWavetableMode) {
        if (!dragging_)
            return;
        // A pointer left or right of the samples is ignored rather than moved to the edge, so the
        // end samples are not overwritten from outside.
        const int32_t index = int32_t(std::floor((point.x - r.x) * float(kSamples) / r.width));
        if (index < 0 || index >= kSamples)
            return;
        const float value = dragKind_ == kEraseSamples ? 0.0f : std::clamp((r.y + r.height / 2.0f - point.y) / (r.height / 2.0f), -1.0f, 1.0f);
        const int32_t previous = lastIndex_;
        // Fast movement skips samples, so those between are filled along a straight line. From
        // sample 10 at 0 to sample 14 at 0.8, samples 11, 12 and 13 get 0.2, 0.4 and 0.6.
        if (previous >= 0 && std::abs(index - previous) > 1) {
            const float from = table_.samples[current_][previous];
            const int32_t step = index > previous ? 1 : -1;
            for (int32_t i = previous + step; i != index; i += step)
                setSample(i, from + (value - from) * float(i - previous) / float(index - previous));
        }
        setSample(index, value);
        // In line mode the first sample stays as the fixed end, and each movement draws the line
        // from there again. The other modes continue from the sample just written.
        if (dragKind_ != kLineSamples || previous < 0)
            lastIndex_ = index;
        if (send) {
            sendWavetable();
            waveChanged(current_);
        }
        return;
    }
    if (band_) {
        const float x0 = std::min(press_.x, point.x), y0 = std::min(press_.y, point.y);
        // One pixel is added on each side, so a band drawn straight across or down still has an
        // area.
        rect_ = AM_Rect{x0 - 1.0f, y0 - 1.0f, std::fabs(point.x - press_.x) + 2.0f, std::fabs(point.y - press_.y) + 2.0f};
        invalidate();
        return;
    }
    if (!dragging_)
        return;
    if (dragKind_ != 0) {
        // A hundred pixels cover 1.0 of the factor, with downward movement raising it. press_ is
        // moved along below, so the next event adds just its own share.
        const float change = (point.y - press_.y) * 0.01f;
        for (int32_t k = 0; k < curve_.count; ++k) {
            if (!selected_[size_t(k)])
                continue;
            if ((dragKind_ & 1) != 0)
                curve_.in[current_][k] = std::clamp(curve_.in[current_][k] + change, -1.0f, 1.0f);
            if ((dragKind_ & 2) != 0)
                curve_.out[current_][k] = std::clamp(curve_.out[current_][k] + change, -1.0f, 1.0f);
        }
        press_ = point;
    } else {
        // Holding the pointer inside the limits, instead of limiting the points one by one, keeps
        // the distances within a selected group.
        const vec2 held{std::clamp(point.x, rect_.x, rect_.right()), std::clamp(point.y, rect_.y, rect_.bottom())};
        // Pixels become curve units; y takes the factor 2 because it spans -1 to 1. The sign is
        // previous minus new, as movePoints subtracts.
        const float dx = (press_.x - held.x) / r.width, dy = 2.0f * (press_.y - held.y) / r.height;
        movePoints(dx, dy);
        // The limits stay where the press put them; the press follows the applied movement.
        press_ = held;
    }
    if (send)
        sendCurve();
}

// Handles the final position as a drag first, so the band or the points reach where the button was
// released.
void AM_View_Multipoint::mouseUp(vec2 point, uint32_t modifiers) {
    mouseDrag(point, modifiers);
    if (mode_ != kWavetableMode && band_) {
        const int32_t n = curve_.count;
        for (int32_t k = 0; k <= n; ++k) {
            const vec2 p = k < n ? toView(curve_.x[current_][k], curve_.y[current_][k]) : toView(1.0f, mode_ == kOneShotMode ? 1.0f : curve_.y[current_][0]);
            // Adds what lies inside the band to the selection. The end marker counts as point 0,
            // in keeping with a press on it.
            if (p.x >= rect_.x && p.x <= rect_.right() && p.y >= rect_.y && p.y <= rect_.bottom())
                selected_[size_t(k < n ? k : 0)] = true;
        }
    } else if (dragging_) {
        // Curve drags send the record as they go but leave the preview until now, so the strip
        // redraws once per drag.
        waveChanged(current_);
    }
    band_ = false;
    dragging_ = false;
    dragKind_ = 0;
    invalidate();
}

bool AM_View_Multipoint::keyChar(int32_t key, uint32_t modifiers) {
    constexpr int32_t kTab = 9;
    AM_ViewMan* viewMan = getViewMan();
    const int32_t n = curve_.count;
    // Escape acts during a drag or band and is otherwise left unhandled. Nothing is sent if the
    // record still equals its snapshot.
    if (key == kKeyEscape) {
        if (!dragging_ && !band_)
            return false;
        // The drag ends and the records go back to what the press found.
        const bool wavetable = mode_ == kWavetableMode;
        band_ = dragging_ = false;
        dragKind_ = 0;
        if (wavetable && std::memcmp(&table_, &pressTable_, sizeof(table_)) != 0) {
            table_ = pressTable_;
            sendWavetable();
        } else if (!wavetable && std::memcmp(&curve_, &pressCurve_, sizeof(curve_)) != 0) {
            curve_ = pressCurve_;
            sendCurve();
        }
        waveChanged(current_);
        invalidate();
        return true;
    }
    // While points are being dragged, keys go to the base class, so an edit cannot change the
    // slots or selection under the drag.
    if (mode_ == kWavetableMode || dragging_)
        return AM_ViewControl::keyChar(key, modifiers);
    int32_t first = -1, last = -1;
    for (int32_t k = 0; k < n; ++k)
        if (selected_[size_t(k)]) {
            first = first < 0 ? k : first;
            last = k;
        }
    switch (key) {
    case kTab: {
        // Tab goes to the point after the last selected one, with shift to the one before the
        // first, and wraps at both ends. With four points, Tab from 3 gives 0 and shift from 0
        // gives 3. With no selection it starts at 0.
        const int32_t next = first < 0 ? 0 : ((modifiers & kShift) != 0 ? (first + n - 1) % n : (last + 1) % n);
        selected_.fill(false);
        selected_[size_t(next)] = true;
        invalidate();
        return true;
    }
    case kKeyDelete: {
        if (first < 0)
            return false;
        addUndo(kCurvePort);
        // Goes from high to low because removePoint closes the gap: the lower slots still to be
        // tested do not move. Point 0 is left out, and removal ends at the minimum count.
        for (int32_t k = n - 1; k > 0; --k)
            if (selected_[size_t(k)])
                removePoint(k);
        sendCurve();
        // A key edit is complete in itself, with no release to follow, so its undo step is
        // committed here.
        if (viewMan != nullptr)
            viewMan->commitUndo();
        return true;
    }
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown: {
        const AM_Rect r = innerRect();
        if (first < 0 || !(r.width > 0.0f) || !(r.height > 0.0f))
            return false;
        const float pixels = (modifiers & kShift) != 0 ? 10.0f : 1.0f;
        // Signs are the reverse of the direction, as movePoints subtracts: the right key passes a
        // negative dx. The step is one pixel, or ten with shift.
        const float dx = key == kKeyLeft ? pixels / r.width : (key == kKeyRight ? -pixels / r.width : 0.0f);
        const float dy = key == kKeyUp ? 2.0f * pixels / r.height : (key == kKeyDown ? -2.0f * pixels / r.height : 0.0f);
        addUndo(kCurvePort);
        // No pointer limits apply here. Points are limited one by one, so a group pushed on
        // against an edge closes up.
        movePoints(dx, dy);
        sendCurve();
        waveChanged(current_);
        if (viewMan != nullptr)
            viewMan->commitUndo();
        return true;
    }
    default:
        return AM_ViewControl::keyChar(key, modifiers);
    }
}

// ---- menus

void AM_View_Multipoint::showWavetableMenu(vec2 point) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    viewMan->beginMenu(this, point, 0);
    auto add = [&](int32_t id, const char* text) {
        // The id is packed with kOwnCommand, by which handleMenuCommand tells these entries from
        // those of the base class.
        viewMan->addMenuItem(0, AM_MenuCommand::make(kOwnCommand, id), text, reinterpret_cast<void*>(intptr_t(id)), 0, nullptr);
    };
    add(kBlur, "blur");
    add(kSharpen, "sharpen");
    add(kMaximize, "maximize");
    viewMan->addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr);
    add(kCopyWaveset, "copy waveset");
    if (clipboard().valid)
        add(kPasteWaveset, "paste waveset");
    AM_ControlSupport::runBuiltMenu(*viewMan);
}

void AM_View_Multipoint::showContextMenu(vec2 point, int32_t hit) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    const AM_Rect r = innerRect();
    const int32_t n = curve_.count;
    viewMan->beginMenu(this, point, 0);
    auto add = [&](int32_t id, const char* text) {
        viewMan->addMenuItem(0, AM_MenuCommand::make(kOwnCommand, id), text, reinterpret_cast<void*>(intptr_t(id)), 0, nullptr);
    };
    auto separator = [&] { viewMan->addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr); };
    if (hit < 0 && n <= kMaximumPoints - 1) {
        // Kept for handleMenuCommand, which is given no pointer position when the entry is chosen.
        menuX_ = r.width > 0.0f ? (point.x - r.x) / r.width : 0.5f;
        menuY_ = r.height > 0.0f ? (point.y - r.y) / r.height * 2.0f - 1.0f : 0.0f;
        add(kInsertPoint, "insert point");
        separator();
    }
    // Point 0 (and the end marker that repeats it) stays: the wave starts there.
    if (hit > 0 && hit < n && n >= kMinimumPoints + 1) {
        menuPoint_ = hit;
        add(kRemovePoint, "remove point");
        separator();
    }
    const bool any = getSelectedCount() > 0;
    add(kSmooth, any ? "smooth selected" : "all smooth");
    add(kLinear, any ? "linear selected" : "all linear");
    add(kPeaks, any ? "peaks selected" : "all peaks");
    separator();
    add(kDistribute, "distribute all");
    // The count of 2 has to match the test in handleMenuCommand: two or fewer selected points
    // clear the wave, more are lined up.
    add(kLineUp, getSelectedCount() > 2 ? "line up selected" : "clear");
    separator();
    add(kCopyWaveset, "copy waveset");
    if (clipboard().valid)
        add(kPasteWaveset, "paste waveset");
    separator();
    buildParameterMenu(0);
    AM_ControlSupport::runBuiltMenu(*viewMan);
}

// Runs a three-sample filter twice over the current wave, treating it as a loop, then restores its
// old peak. Blur passes 0.25 and 0.5, which average neighbours; sharpen passes -0.1 and 0.8, which
// push a sample away from them.
void AM_View_Multipoint::filterWave(float side, float centre) {
    float* s = table_.samples[current_];
    float before = 0.0f;
    for (int32_t i = 0; i < kSamples; ++i)
        before = std::max(before, std::fabs(s[i]));
    for (int32_t pass = 0; pass < 2; ++pass) {
        // The result needs its own buffer, since the next sample still reads its left neighbour
        // unfiltered.
        float filtered[kSamples];
        for (int32_t i = 0; i < kSamples; ++i)
            filtered[i] = side * s[(i + kSamples - 1) % kSamples] + centre * s[i] + side * s[(i + 1) % kSamples];
        std::copy(filtered, filtered + kSamples, s);
    }
    float after = 0.0f;
    for (int32_t i = 0; i < kSamples; ++i)
        after = std::max(after, std::fabs(s[i]));
    // A silent wave stays silent: nothing to scale by.
    if (after > 0.0f && before > 0.0f)
        for (int32_t i = 0; i < kSamples; ++i)
            s[i] = std::clamp(s[i] * before / after, -1.0f, 1.0f);
}

// Commands that handle their own undo come first; the rest share the curve undo in the middle.
// Cases that end in break are sent and previewed at the bottom, those that return have done it
// themselves.
bool AM_View_Multipoint::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen || tag != 0 || AM_MenuCommand::kind(item.command) != kOwnCommand)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    const int32_t id = AM_MenuCommand::argument(item.command);
    const int32_t w = current_, n = curve_.count;
    switch (id) {
    case kCopyWaveset:
        clipboard().curve = curve_;
        clipboard().table = table_;
        clipboard().valid = true;
        return true;
    case kPasteWaveset:
        if (!clipboard().valid)
            return true;
        // A waveset holds both forms whatever the mode, so both records need an undo entry and
        // both are sent.
        addUndo(kCurvePort);
        addUndo(kWavetablePort);
        curve_ = clipboard().curve;
        table_ = clipboard().table;
        selected_.fill(false);
        sendCurve();
        sendWavetable();
        wavesChanged();
        return true;
    case kBlur:
    case kSharpen:
    case kMaximize: {
        addUndo(kWavetablePort);
        if (id == kMaximize) {
            // The range starts at 0, so it includes silence even when the samples do not cross it.
            // From -0.2 to 0.6 the centre is 0.2 and the scale 2.5, which gives -1 to 1. A silent
            // wave has no range and is skipped.
            float lo = 0.0f, hi = 0.0f;
            for (const float s : table_.samples[w])
                lo = std::min(lo, s), hi = std::max(hi, s);
            if (hi > lo)
                for (float& s : table_.samples[w])
                    s = std::clamp((s - (hi + lo) / 2.0f) * 2.0f / (hi - lo), -1.0f, 1.0f);
        } else {
            filterWave(id == kBlur ? 0.25f : -0.1f, id == kBlur ? 0.5f : 0.8f);
        }
        sendWavetable();
        waveChanged(w);
        return true;
    }
    default:
        break;
    }
    addUndo(kCurvePort);
    switch (id) {
    case kInsertPoint:
        insertPoint(menuX_, menuY_);
        sendCurve();
        wavesChanged();
        return true;
    case kRemovePoint:
        removePoint(menuPoint_);
        sendCurve();
        return true;
    case kSmooth:
    case kLinear:
    case kPeaks: {
        // The factors have the meaning set in segmentOf: 1/3 makes the slope at a point half the
        // difference of its two neighbours, 0 gives straight lines, and -1 bends the other way
        // into spikes.
        const float factor = id == kSmooth ? 1.0f / 3.0f : (id == kLinear ? 0.0f : -1.0f);
        const bool any = getSelectedCount() > 0;
        for (int32_t k = 0; k < kMaximumPoints; ++k)
            if (!any || (k < n && selected_[size_t(k)]))
                curve_.in[w][k] = curve_.out[w][k] = factor;
        break;
    }
    case kDistribute:
        for (int32_t k = 1; k < n; ++k)
            curve_.x[w][k] = float(k) / float(n);
        break;
    case kLineUp: {
        if (getSelectedCount() <= 2) {
            for (int32_t k = 1; k < n; ++k)
                curve_.y[w][k] = curve_.y[w][0];
            break;
        }
        int32_t first = -1, last = -1;
        for (int32_t k = 0; k < n; ++k)
            if (selected_[size_t(k)]) {
                first = first < 0 ? k : first;
                last = k;
            }
        if (first < 0) {
            AM_STD::log("damn, havn't found selected start...");
            return true;
        }
        if (last <= first) {
            AM_STD::log("damn, havn't found selected end...");
            return true;
        }
        // The ends are copied first, since the loop also writes the last point.
        const float xf = curve_.x[w][first], yf = curve_.y[w][first], xl = curve_.x[w][last], yl = curve_.y[w][last];
        // If both ends share one x, the points between do too, so the numerator is 0 and the tiny
        // span merely avoids dividing by zero.
        const float span = xl != xf ? xl - xf : 1e-9f;
        for (int32_t k = first + 1; k < n; ++k)
            if (selected_[size_t(k)])
                curve_.y[w][k] = first == 0 ? yf : std::clamp(yf + (curve_.x[w][k] - xf) * (yl - yf) / span, -1.0f, 1.0f);
        break;
    }
    default:
        return true;
    }
    sendCurve();
    waveChanged(w);
    return true;
}

// ---- drawing

void AM_View_Multipoint::draw(AM_Context& context) {
    context.saveState();
    const AM_Rect inner = innerRect();
    const float x = bounds_.x, y = bounds_.y, w = bounds_.width, h = bounds_.height;
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f}, 0.8f);
    }
    if (const AM_Graphic* g = getGraphic(0))
        context.drawGraphic(g, bounds_, 1.0f);
    if (const AM_Colour* text = getColour(kText); text != nullptr && context.canDrawText()) {
        char label[24];
        std::snprintf(label, sizeof(label), "Wave %d", current_ + 1);
        context.setPaintColour(text);
        context.setFontSize(32.0f);
        context.drawText(label, inner, 1, 1);
    }
    int32_t first = 0, second = 0;
    float fraction = 0.0f;
    morphWaves(first, second, fraction);
    const float centre = inner.y + inner.height / 2.0f;
    if (mode_ == kWavetableMode) {
        const float step = inner.width / float(kSamples - 1);
        if (const AM_Colour* morph = getColour(kMorphCurve)) {
            vec2 line[kSamples];
            for (int32_t i = 0; i < kSamples; ++i) {
                const float a = table_.samples[first][i], b = table_.samples[second][i];
                // The blend is subtracted from the centre because samples grow upwards; the curve
                // branch uses toView, where values grow downwards.
                line[i] = vec2{inner.x + 0.5f + float(i) * step, centre - (a + fraction * (b - a)) * inner.height / 2.0f};
            }
            context.setPaintColour(morph);
            context.strokePolyline(line, kSamples, 1.0f, false);
        }
        if (const AM_Colour* line = getColour(kLine)) {
            context.setPaintColour(line);
            for (int32_t i = 0; i < kSamples; ++i) {
                const float px = inner.x + 0.5f + float(i) * step;
                context.drawLine(vec2{px, centre}, vec2{px, centre - table_.samples[current_][i] * inner.height / 2.0f}, 1.0f);
            }
        }
    } else {
        const int32_t n = curve_.count, c = current_;
        const bool oneShot = mode_ == kOneShotMode;
        // The curve of the current wave: 32 values per segment, simplified.
        std::vector<vec2> path;
        // Room for 32 values per segment and the end marker, which closes the line at x = 1.
        path.reserve(size_t(n) * 32 + 1);
        for (int32_t i = 0; i < n; ++i) {
            const Segment s = segmentOfWave(c, i);
            for (int32_t k = 0; k < 32; ++k) {
                const float t = float(k) / 32.0f;
                path.push_back(toView(s.x0 + t * (s.x1 - s.x0), s.at(t)));
            }
        }
        path.push_back(toView(1.0f, oneShot ? 1.0f : curve_.y[c][0]));
        // optimizePath works in place and returns how many points remain; the rest is cut off
        // here.
        path.resize(size_t(optimizePath(path.data(), int32_t(path.size()), 0.5f, 0.2f)));
        if (const AM_Colour* fill = getColour(kCurveFill); fill != nullptr && !path.empty()) {
            std::vector<vec2> outline = path;
            // Two corners on the centre line close the shape, so the fill covers the area between
            // curve and zero.
            outline.push_back(vec2{path.back().x, centre});
            outline.push_back(vec2{path.front().x, centre});
            context.setPaintColour(fill);
            context.fillPolygon(outline.data(), int32_t(outline.size()));
        }
        // The morph towards the next wave, its points blended first.
        float mx[kMaximumPoints], my[kMaximumPoints], mi[kMaximumPoints], mo[kMaximumPoints];
        for (int32_t k = 0; k < kMaximumPoints; ++k) {
            mx[k] = curve_.x[first][k] + fraction * (curve_.x[second][k] - curve_.x[first][k]);
            my[k] = curve_.y[first][k] + fraction * (curve_.y[second][k] - curve_.y[first][k]);
            mi[k] = curve_.in[first][k] + fraction * (curve_.in[second][k] - curve_.in[first][k]);
            mo[k] = curve_.out[first][k] + fraction * (curve_.out[second][k] - curve_.out[first][k]);
        }
        if (const AM_Colour* morph = getColour(kMorphCurve))
            context.setPaintColour(morph);
        std::vector<vec2> morphLine;
        morphLine.reserve(size_t(n) * 10 + 1);
        for (int32_t i = 0; i < n; ++i) {
            const Segment s = segmentOf(mx, my, mi, mo, n, i, oneShot);
            for (int32_t k = 0; k < 10; ++k) {
                const float t = float(k) / 10.0f;
                morphLine.push_back(toView(s.x0 + t * (s.x1 - s.x0), s.at(t)));
            }
        }
        morphLine.push_back(toView(1.0f, oneShot ? 1.0f : my[0]));
        context.strokePolyline(morphLine.data(), int32_t(morphLine.size()), 1.0f, false);
        if (const AM_Colour* line = getColour(kLine))
            context.setPaintColour(line);
        if (!path.empty())
            context.strokePolyline(path.data(), int32_t(path.size()), lineWidth_, false);
        const AM_Colour* dot = getColour(kDot);
        const AM_Colour* selectDot = getColour(kSelectDot);
        for (int32_t k = 0; k <= n; ++k) {
            const vec2 p = k < n ? toView(curve_.x[c][k], curve_.y[c][k]) : toView(1.0f, oneShot ? 1.0f : curve_.y[c][0]);
            // The marker at k == n has no selection entry, so it is drawn as a plain dot even when
            // point 0 is selected.
            const bool chosen = k < n && selected_[size_t(k)];
            if (const AM_Colour* colour = chosen && selectDot != nullptr ? selectDot : dot)
                context.setPaintColour(colour);
            if (dotShape_ == 1)
                context.fillCircle(p, dotSize_ / 2.0f);
            else
                context.fillRect(AM_Rect{p.x - dotSize_ / 2.0f, p.y - dotSize_ / 2.0f, dotSize_, dotSize_});
        }
        if (band_)
            if (const AM_Colour* selectDotColour = getColour(kSelectDot)) {
                context.setPaintColour(selectDotColour);
                context.strokeRect(rect_, 1.0f);
            }
    }
    context.restoreState();
}

// ---- properties

int32_t AM_View_Multipoint::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "line width", &lineWidth_, 1, 10, 1, 0.1f));
    table.push_back(describe(kFloat, "dot size", &dotSize_, 3, 10, 5, 0.1f));
    table.push_back(describe(kInteger, "dot shape", &dotShape_, 0, 1, 0, 1, kDotShapes, 2));
    return int32_t(table.size() - first);
}

void AM_View_Multipoint::setUnknownProperty(const Descriptor& entry) {
    // Brings the stored value into the limits of its entry before the redraw uses it.
    AM_EditorSupport::clampProperty(*this, entry);
    invalidate();
}
