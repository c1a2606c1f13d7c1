/*
 * Draws one of four data sources (a scope trace, a spectrum, up to four curves or a point cloud)
 * as a graph with fading trails. onTimer decides when to work: updateBuffer has computeData turn
 * the current engine record into points_, decays the old picture in buffer_, and draws the new
 * points over it. draw later only composes background, axes and that buffer. The graph mode is
 * shared by all instances and is reread from the preferences on each buffer update. The per-curve
 * arrays firstPoint_ and curvePoints_ index into points_, so they have to be filled together with
 * it.
 */
#include "views/AM_View_DataGraph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_FrameBuffer.h"
#include "render/AM_Graphic.h"

namespace {

using View = AM_View_DataGraph;

// The first number of a row is its position in the table and the third counts the types in the
// braces. The four ScopeSource rows must stay consecutive, because the drop and connect code walks
// them as one range.
const AM_PortDescriptor kPorts[] = {
    {0, "DataGraph Value", 1, {AM_ParamType::kComplex}},
    {1, "Oscilloscope", 1, {AM_ParamType::kComplex}},
    {2, "DoUpdate", 3, {AM_ParamType::kMeter, AM_ParamType::kContinuous, AM_ParamType::kStepped}},
    {3, "Plain Spectrum", 1, {AM_ParamType::kComplex}},
    {4, "Blur", 3, {AM_ParamType::kMeter, AM_ParamType::kContinuous, AM_ParamType::kStepped}},
    {5, "Meter Value (On)", 3, {AM_ParamType::kMeter, AM_ParamType::kContinuous, AM_ParamType::kStepped}},
    {6, "Points", 1, {AM_ParamType::kComplex}},
    {7, "Meter Value (Off)", 3, {AM_ParamType::kMeter, AM_ParamType::kContinuous, AM_ParamType::kStepped}},
    {8, "ScopeSource1", 1, {AM_ParamType::kStepped}},
    {9, "ScopeSource2", 1, {AM_ParamType::kStepped}},
    {10, "ScopeSource3", 1, {AM_ParamType::kStepped}},
    {11, "ScopeSource4", 1, {AM_ParamType::kStepped}},
    {12, "Wheel", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
};
const char* const kColours[] = {"Background", "Border", "Value", "Value2", "Marks", "Grid", "Value3", "Value4"};
// Index 0 is painted behind the graph in draw, index 1 is the mask that updateBuffer applies to
// the buffer.
const char* const kGraphics[] = {"DataGraphBackground", "DataGraphAlphaMask"};

// The index of a name is the mode number, and the same text is what the preference holds, so
// renaming an entry makes a stored value unrecognised. The two scope-only modes come last so that
// a graph without a scope can offer just the first three.
constexpr AM_View_PropertyInfo::ValueName kModeNames[5] = {"eco", "fast", "glow", "fire", "wind"};
// A mode's menu command is kMenuFirst plus the mode number, for example 53 for mode 3;
// handleMenuCommand subtracts it again.
constexpr int32_t kMenuGroup = 5, kMenuFirst = 50;
constexpr uint32_t kLightGreen = 0xff64ff64u;

// The process-wide graph mode of all data graphs.
int32_t& sharedMode() {
    static int32_t mode = View::kGlow;
    return mode;
}

// The fast log2 of the spectrum levels (exact at powers of two).
float fastLog2(float x) {
    // Written as a negated comparison so that NaN also takes this exit, along with zero and
    // negative values.
    if (!(x > 0.0f))
        return -126.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    // Replaces the exponent by that of 1.0, which leaves the mantissa as a number in 1..2. For 12
    // that is 1.5 with exponent 3: 0.5 * 3.5 / 3 + 3 gives about 3.583, where the true value is
    // 3.585.
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    return (m - 1.0f) * (5.0f - m) * 0.33333334f + float(int32_t((bits >> 23) & 0xFFu) - 127);
}

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Pixels are 0xAARRGGBB words, so shift 24 reads alpha, 16 red and 8 green.
uint32_t channel(uint32_t word, int32_t shift) { return (word >> shift) & 0xFFu; }

}  // namespace

// The base class has to have stored the bounds before the body runs, since buildYTable reads the
// height from bounds_.
AM_View_DataGraph::AM_View_DataGraph(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(0, kPortCount, kPorts, 0, nullptr, 8, kColours, 2, kGraphics, true);
    setTypeName("DataGraph");
    points_.assign(kMaximumPoints + 8, vec2{});
    buildYTable();
    if (viewMan != nullptr) {
        const std::string& product = viewMan->getProductName();
        // The comparison is exact and case-sensitive, hence two spellings that differ in one
        // capital. The flag selects the second set of decay colours in rewriteTrails and nothing
        // else here.
        sibling_ = product == "Tramel" || product == "Korvane" || product == "KorVane" || product == "TramelKT";
    }
}

AM_View_DataGraph::~AM_View_DataGraph() {
    // The list built in connectParameterPort belongs to this object, so it has to come from the
    // allocator that AM_FREE serves.
    if (scopeNames_ != nullptr)
        AM_FREE(scopeNames_);
}

// Appends the base class's rows first, then this class's; each row carries the address of a
// member, so the table must not outlive the view.
int32_t AM_View_DataGraph::getPropertyTable(std::vector<Descriptor>& table) {
    const int32_t base = AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "min dB", &minDb_, -100, 10, -24, 1));
    table.push_back(describe(kFloat, "range dB", &rangeDb_, 6, 120, 48, 1));
    table.push_back(describe(kFloat, "Line Width Graph", &lineWidthGraph_, 0.5f, 5, 1, 0.1f));
    table.push_back(describe(kFloat, "Line Width Normal", &lineWidthNormal_, 0.5f, 5, 1, 0.1f));
    table.push_back(describe(kFloat, "Line Width Thick", &lineWidthThick_, 0.5f, 5, 1, 0.1f));
    table.push_back(describe(kInteger, "Redraws before Standby", &redrawsBeforeStandby_, 1, 100, 5, 0.1f));
    table.push_back(describe(kInteger, "PolygonLine", &polygonLine_, 0, 3, 0, 1));
    table.push_back(describe(kFloat, "Poly Xoff", &polyXoff_, -10, 10, 0, 0.05f));
    table.push_back(describe(kFloat, "Poly Yoff", &polyYoff_, 0.5f, 10, 1, 0.05f));
    table.push_back(describe(kFloat, "AverageFactor", &averageFactor_, 1, 20, 7, 0.1f));
    table.push_back(describe(kFloat, "xResolution", &xResolution_, 0.1f, 1, 0.1f, 0.1f));
    table.push_back(describe(kInteger, "Label Position", &labelPosition_, 0, 2, 0, 1));
    table.push_back(describe(kFloat, "hexagonClip", &hexagonClip_, 0, 50, 0, 0.1f));
    // The count must follow the push_back calls above; adding a row without raising it makes the
    // returned total disagree with the table.
    return base + 13;
}

// ---- the mode and its preference

int32_t AM_View_DataGraph::graphMode() { return sharedMode(); }
// Changes the mode for all graphs at once. A stored preference wins again at the next
// updateBuffer, which calls readGraphMode, so a lasting change also needs the preference written,
// as handleMenuCommand does.
void AM_View_DataGraph::setGraphMode(int32_t mode) { sharedMode() = std::clamp(mode, 0, 4); }
const char* AM_View_DataGraph::modeName(int32_t mode) { return kModeNames[std::clamp(mode, 0, 4)]; }

const AM_View_PropertyInfo& AM_View_DataGraph::preferenceInfo() const {
    // Both forms live as long as the process, so the preferences menu may keep them.
    static const AM_View_PropertyInfo withScope("DataGraph", "Graph Mode", "glow", 1, 1, 1, kModeNames, 5);
    // The last argument limits the choice to the first three names: eco, fast and glow.
    static const AM_View_PropertyInfo withoutScope("DataGraph", "Graph Mode", "glow", 1, 1, 1, kModeNames, 3);
    return connected(kOscilloscope) ? withScope : withoutScope;
}

void AM_View_DataGraph::collectPreferenceInfo(std::vector<const AM_View_PropertyInfo*>& info) { info.push_back(&preferenceInfo()); }

// The key and value passed in are only logged; the mode is read afresh from the view manager, so a
// change to an unrelated preference does no more than repeat the current setting.
void AM_View_DataGraph::preferenceChanged(const char* key, const char* value) {
    AM_STD::log("notifyPreferenceChanged %s %s, %s", getName(), key != nullptr ? key : "", value != nullptr ? value : "");
    readGraphMode();
}

// Leaves the mode as it is when there is no view manager, no stored text or a text that matches
// none of the names.
void AM_View_DataGraph::readGraphMode() {
    AM_ViewMan* viewMan = getViewMan();
    const char* text = viewMan != nullptr ? viewMan->getPreferenceValue("DataGraph", "Graph Mode", 0) : nullptr;
    if (text == nullptr)
        return;
    for (int32_t m = 0; m < 5; ++m)
        if (std::strcmp(text, kModeNames[m]) == 0)
            sharedMode() = m;
}

// ---- ports and records

bool AM_View_DataGraph::connected(int32_t port) const { return getParamInfo(port) != nullptr; }

bool AM_View_DataGraph::connectParameterPort(int32_t port, const ParamInfo* param) {
    // The spectrum reader works with fixed offsets into its record, so a parameter that declares
    // another size is refused before the base class sees it. A null parameter skips this check and
    // goes on to the base.
    if (port == kPlainSpectrum && param != nullptr && param->maxValue != float(kSpectrumBytes)) {
        AM_STD::log("AM_View_DataGraph::connectParameterPort %s Param 3 / %s is wrong type", getName(), std::string(param->longNameText()).c_str());
        return false;
    }
    const bool done = AM_FontControl::connectParameterPort(port, param);
    // The name list is built once, from the first scope source that connects while a view
    // interface exists, and then serves all four ports. assignDroppedParameter searches it to turn
    // a name into a value.
    if (done && param != nullptr && port >= kScopeSource1 && port <= kScopeSource4 && scopeNames_ == nullptr)
        if (AM_ViewMan* viewMan = getViewMan(); viewMan != nullptr && viewMan->getViewInterface() != nullptr)
            scopeNames_ = viewMan->getViewInterface()->buildValueNameList(param);
    return done;
}

const uint8_t* AM_View_DataGraph::record(int32_t port, size_t& size) const {
    // Size is cleared first and again when no data comes back, so a null result goes with size 0
    // and callers can test either. The pointer is used within the calling method and not kept.
    size = 0;
    const ParamInfo* info = getParamInfo(port);
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    if (info == nullptr || vi == nullptr)
        return nullptr;
    const void* data = vi->getValueRecord(info->ParamID, size);
    if (data == nullptr)
        size = 0;
    return static_cast<const uint8_t*>(data);
}

// A missing connection, interface or value reads as 0, which callers cannot tell from a real 0;
// test connected() where the difference matters.
float AM_View_DataGraph::engineValue(int32_t port) const {
    const ParamInfo* info = getParamInfo(port);
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    const float* value = info != nullptr && vi != nullptr ? vi->getValuePointer(info->ParamID) : nullptr;
    return value != nullptr ? *value : 0.0f;
}

// Maps a scope byte to a y coordinate, with 0 at the bottom edge and 255 at the top. At height 51,
// byte 100 gives 51 - 20 = 31. The table depends on the height, so boundsChanged has to rebuild
// it.
void AM_View_DataGraph::buildYTable() {
    const float h = bounds_.height;
    for (int32_t i = 0; i < 256; ++i)
        yTable_[size_t(i)] = h - float(i) * h / 255.0f;
}

void AM_View_DataGraph::addPoint(float x, float y) {
    // The one place that appends points, which keeps pointCount_ within kMaximumPoints and keeps
    // NaN and infinity out of the drawing calls. A rejected point is dropped silently, so callers
    // must take the number of points from pointCount_ and not from their own loop.
    if (pointCount_ < kMaximumPoints && std::isfinite(x) && std::isfinite(y))
        points_[size_t(pointCount_++)] = vec2{x, y};
}

// ---- computing the points

bool AM_View_DataGraph::computeData() {
    // Refills points_ from scratch and reports whether there is anything to draw. False makes
    // updateBuffer keep the old picture.
    pointCount_ = 0;
    // The source is settled at the first call and kept. The three tests run in order and hand on
    // to each other: without a scope it becomes the spectrum, without that the curves, and without
    // those the point cloud.
    if (!sourceDecided_) {
        if (source_ == kScope && !connected(kOscilloscope))
            source_ = kSpectrum;
        if (source_ == kSpectrum && !connected(kPlainSpectrum))
            source_ = kCurves;
        if (source_ == kCurves && !connected(kValue))
            source_ = kPointCloud;
        sourceDecided_ = true;
    }
    switch (source_) {
        case kScope: computeScope(); break;
        case kSpectrum:
            if (!computeSpectrum())
                return false;
            break;
        case kCurves:
            if (!computeCurves())
                return false;
            break;
        default: computePointCloud(); break;
    }
    // Scope, spectrum and cloud yield a single run of points, entered here as curve 0 so that
    // drawCurves can treat them like real curves. The label height of -1 suppresses the label
    // line. computeCurves fills these arrays itself.
    if (source_ != kCurves && pointCount_ > 0) {
        curveCount_ = 1;
        firstPoint_[0] = 0;
        curvePoints_[0] = pointCount_;
        labelY_[0] = -1.0f;
    }
    return pointCount_ > 0;
}

void AM_View_DataGraph::computeScope() {
    size_t size = 0;
    const uint8_t* bytes = record(kOscilloscope, size);
    const float w = bounds_.width;
    const int32_t n = int32_t(std::min<size_t>(size, kScopeBytes));
    // Sample 0 lies 2 units from the left edge and sample 511 lies 2 units from the right. A
    // shorter record simply ends the trace early.
    for (int32_t k = 0; k < n; ++k)
        addPoint(2.0f + float(k) * (w - 4.0f) / 511.0f, yTable_[bytes[k]]);
    drawMode_ = kPolylines;
}

// Turns the spectrum record into one level per pixel column on a logarithmic frequency axis. An
// unusable record still gives a flat line and returns true; false is kept for a wrong parameter or
// an impossible axis.
bool AM_View_DataGraph::computeSpectrum() {
    const ParamInfo* info = getParamInfo(kPlainSpectrum);
    if (info == nullptr || !(info->maxValue >= float(kSpectrumBytes))) {
        AM_STD::log("AM_View_DataGraph %s Param 3 / %s is wrong type", getName(), info != nullptr ? std::string(info->longNameText()).c_str() : "");
        return false;
    }
    const int32_t w = std::clamp(int32_t(bounds_.width), 0, kLevels);
    const float h = bounds_.height;
    // a. One label per 23 pixels, at most as many as the label arrays hold.
    labelCount_ = std::min(w / 23, kMaximumLabels);
    // Centres each label in its share of the width. With w = 230 there are 10 labels, at pixels
    // 12, 35 and so on up to 219. The positions ascend, which the single pass over the columns
    // below relies on.
    for (int32_t j = 0; j < labelCount_; ++j)
        labelPixels_[size_t(j)] = int32_t(std::floor((float(j) + 0.5f) * float(w) / float(labelCount_) + 0.5f));
    // b. The record, checked against its size: FFT size, rate, then the bins' two parts.
    size_t size = 0;
    const uint8_t* bytes = record(kPlainSpectrum, size);
    int32_t fftSize = 2048;
    float rate = 44100.0f;
    bool valid = bytes != nullptr && size >= size_t(kSpectrumBytes);
    if (valid) {
        int32_t n = 0;
        float r = 0.0f;
        // memcpy reads the header without assuming that the record is aligned.
        std::memcpy(&n, bytes, 4);
        std::memcpy(&r, bytes + 4, 4);
        // Both comparisons fail for NaN, so a rate that is not a number is rejected too.
        const bool rateOk = r >= 10000.0f && r <= 300000.0f;
        if (!rateOk) {
            // Limits the log to one line per hundred bad records: after a message the counter
            // starts at 99 and has to run down to 0 first.
            if (rateLogCountdown_-- <= 0) {
                AM_STD::log("sample rate %d in spectrum out of bounds. Set to 44k1 default.", int(std::isfinite(r) ? std::clamp(r, -2e9f, 2e9f) : 0.0f));
                rateLogCountdown_ = 99;
            }
            valid = false;
        } else if (n < 2 || n > (1 << 24)) {
            valid = false;
        } else {
            fftSize = n;
            rate = r;
            // Keeps the axis at or below half the sample rate, 22050 for a rate of 44100, since
            // the spectrum holds nothing above it.
            highestFrequency_ = std::min(highestFrequency_, rate / 2.0f);
        }
    }
    if (valid) {
        const auto word = [bytes](int32_t i) {
            float v = 0.0f;
            std::memcpy(&v, bytes + 4 * i, 4);
            return std::isfinite(v) ? v : 0.0f;
        };
        constexpr float kScale = 1.0f / 2048.0f;
        const float bin0 = word(3) * kScale;
        powers_[0] = bin0 * bin0;
        for (int32_t k = 1; k < kLevels; ++k) {
            const float a = word(k + 2) * kScale, b = word(k + 1026) * kScale;
            powers_[size_t(k)] = a * a + b * b;
        }
    } else {
        // With all powers equal the result is a flat line at about -3 dB: the root of 0.5 is
        // 0.707, and its logarithm of about -0.5 is multiplied by 6.04.
        powers_.fill(0.5f);
        fftSize = 2048;
        rate = 44100.0f;
    }
    // c. The bins of the axis.
    const float binWidth = rate / float(fftSize);
    const float first = lowestFrequency_ / binWidth, last = highestFrequency_ / binWidth;
    // The negated test also catches NaN. An empty width is refused here because the next step
    // divides by w, and the curve starts from levels_[0].
    if (!(first >= 0.0f) || first > 500.0f || first > last || w < 1) {
        AM_STD::log("startBin %f, endBin %f", double(first), double(last));
        return false;
    }
    // Multiplying by the same factor per column makes the axis logarithmic. Going from bin 1 to
    // bin 1024 in 10 columns gives a factor of 2, so the columns start at bins 1, 2, 4, 8 and so
    // on.
    const float factor = std::pow(last / first, 1.0f / float(w));
    // d. A level per column: cubic between bins while they are wider than a column, else the
    // loudest bin the column covers. Bins past the record's are the last one's.
    const auto power = [this](int32_t i) { return powers_[size_t(std::clamp(i, 0, kLevels - 1))]; };
    float b = first;
    int32_t label = 0;
    for (int32_t x = 0; x < w; ++x) {
        const float next = b * factor;
        float p = 0.0f;
        if (next - b < 1.0f) {
            const int32_t i = int32_t(b);
            const float t = b - float(i);
            const float p0 = power(i - 1), p1 = power(i), p2 = power(i + 1), p3 = power(i + 2);
            // Slopes at the two inner bins, taken from their neighbours. They make the cubic pass
            // through p1 at t = 0 and p2 at t = 1 without a kink between adjacent spans.
            const float m1 = (p2 - p0) / 2.0f, m2 = (p3 - p1) / 2.0f;
            const float t2 = t * t, t3 = t2 * t;
            p = (2 * t3 - 3 * t2 + 1) * p1 + (t3 - 2 * t2 + t) * m1 + (-2 * t3 + 3 * t2) * p2 + (t3 - t2) * m2;
        } else {
            // The second condition guarantees one pass even when b already lies beyond the last
            // bin, so the column still gets a level. The break then stops the loop at the last
            // bin.
            for (int32_t i = int32_t(b), end = std::min(int32_t(next), kLevels - 1); i <= end || i == int32_t(b); ++i) {
                p = std::max(p, power(i));
                if (i >= kLevels - 1)
                    break;
            }
        }
        // The cubic can swing below zero next to a steep peak, and a negative power would make the
        // root NaN.
        const float root = std::sqrt(std::max(p, 0.0f));
        // The factor turns log2 of an amplitude into decibels, about 6 per doubling, so a root of
        // 0.5 gives about -6. Roots below 0.00001 get a fixed floor and never reach the logarithm.
        levels_[size_t(x)] = root < 0.00001f ? -120.0f : 6.0377364f * fastLog2(root);
        // A label takes the frequency of the column it stands on, so the text matches the curve
        // above it.
        while (label < labelCount_ && x >= labelPixels_[size_t(label)])
            labelFrequencies_[size_t(label++)] = b * binWidth;
        b = next;
    }
    for (; label < labelCount_; ++label)
        labelFrequencies_[size_t(label)] = b * binWidth;
    // e. The drawn curve.
    const float s = (h - 9.0f) / rangeDb_, top = minDb_ + rangeDb_;
    // Converts a level to y. With height 105, minDb_ -24 and rangeDb_ 48 the scale is 2 units per
    // dB, and level 0 lands at 2 * 24 - 9 = 39. drawAxes repeats this formula for its grid, so
    // both have to change together. The clamp keeps far-off levels within one height of the view.
    const auto y = [&](float level) { return std::clamp(s * (top - level) - 9.0f, -h, 2.0f * h); };
    addPoint(0.0f, y(levels_[0]));
    for (int32_t x = 0; x < w; ++x)
        addPoint(float(x), y(levels_[size_t(x)]));
    drawMode_ = kPolylines;
    return true;
}

// Reads a record of two counts, four fixed name slots of 32 bytes from offset 16, four label
// heights after them, and then the values curve after curve from kCurveHeader on.
bool AM_View_DataGraph::computeCurves() {
    size_t size = 0;
    const uint8_t* bytes = record(kValue, size);
    curveCount_ = 0;
    if (bytes == nullptr || size < kCurveHeader)
        return false;
    int32_t count = 0, perCurve = 0;
    std::memcpy(&count, bytes, 4);
    std::memcpy(&perCurve, bytes + 4, 4);
    // Four curves at most, and no more values than the record and the point buffer hold.
    count = std::clamp(count, 0, kCurveCount);
    const size_t available = (size - kCurveHeader) / 4;
    if (perCurve <= 0 || count == 0)
        return false;
    // The first limit keeps reads inside the record, the second shares the point buffer evenly.
    // With 1000 values available and 4 curves, a claimed 300 per curve becomes 250, which also
    // moves the start of each later curve.
    perCurve = int32_t(std::min<size_t>(size_t(perCurve), available / size_t(count)));
    perCurve = std::min(perCurve, kMaximumPoints / count);
    if (perCurve <= 0)
        return false;
    const float w = bounds_.width, h = bounds_.height;
    const auto* values = reinterpret_cast<const float*>(bytes + kCurveHeader);
    for (int32_t i = 0; i < count; ++i) {
        // Copies 31 bytes and sets the last one, so a name that fills its slot is still
        // terminated.
        std::memcpy(curveNames_[i], bytes + 16 + 32 * i, 31);
        curveNames_[i][31] = 0;
        float label = 0.0f;
        std::memcpy(&label, bytes + 16 + 4 * 32 + 4 * i, 4);
        // Label 1 lies half a unit below the top edge and 0 half a unit above the bottom; at
        // height 101, label 0.5 gives 50.5. A negative or non-finite label becomes -1, which the
        // drawing code takes as no line.
        labelY_[size_t(i)] = std::isfinite(label) && label >= 0.0f ? (1.0f - std::min(label, 1.0f)) * (h - 1.0f) + 0.5f : -1.0f;
    }
    curveCount_ = count;
    for (int32_t i = 0; i < count; ++i) {
        std::vector<float> curve(static_cast<size_t>(perCurve));
        // Copied out so that the values can be cleaned without writing to the engine's record.
        std::memcpy(curve.data(), values + size_t(i) * size_t(perCurve), size_t(perCurve) * 4);
        for (float& v : curve)
            v = std::isfinite(v) ? std::clamp(v, -10000.0f, 10000.0f) : 0.0f;
        firstPoint_[size_t(i)] = pointCount_;
        // A first value of -10000 or less marks the curve as hidden. The comparison is exact
        // because the clamp above turns anything lower into this very number. The curve keeps its
        // index, so the later ones keep their colours and names.
        if (curve[0] == -10000.0f) {
            curvePoints_[size_t(i)] = 0;
            continue;
        }
        if (polygonLine_ == 0) {
            const float step = perCurve > 1 ? (w - 1.0f) / float(perCurve - 1) : 0.0f;
            for (int32_t k = 0; k < perCurve; ++k)
                addPoint(0.5f + float(k) * step, (1.0f - curve[size_t(k)]) * (h - 1.0f) + 0.5f);
        } else if (polygonLine_ == 1) {
            computeEnvelope(curve.data(), perCurve, w, h);
        } else {
            computeBand(curve.data(), perCurve, w, h, polygonLine_ == 3);
        }
        // Measured rather than assumed: envelope and band produce their own number of points, and
        // addPoint may drop some.
        curvePoints_[size_t(i)] = pointCount_ - firstPoint_[size_t(i)];
    }
    if (polygonLine_ == 0) {
        // The meter values, already scaled to 0..1 by onTimer, become point indices: with 100
        // points, 0.25 and 0.75 highlight from 25 to 75. drawCurves sorts out a start that lies
        // behind the end.
        const float off = std::clamp(finiteOr(meterOff_, 0.0f), 0.0f, 1.0f), on = std::clamp(finiteOr(meterOn_, 0.0f), 0.0f, 1.0f);
        highlightStart_ = int32_t(float(perCurve) * off);
        highlightEnd_ = int32_t(float(perCurve) * on);
        drawMode_ = kPolylines;
    } else {
        drawMode_ = kFilled;
    }
    return pointCount_ > 0;
}

// Outlines the range of the curve as one closed shape: along the maxima from left to right, then
// back along the minima. The order of the points makes the polygon, so the second pass has to run
// backwards.
void AM_View_DataGraph::computeEnvelope(const float* values, int32_t count, float w, float h) {
    const float c = std::max(w / 2000.0f, xResolution_);
    // Each column yields one upper and one lower point, so half the buffer is the limit for the
    // columns.
    const int32_t columns = std::clamp(int32_t(w / c), 1, kMaximumPoints / 2 - 2);
    // Each column looks at this many values. With w = 200, 1000 values, c = 0.5 and an
    // averageFactor_ of 4 that is 10 values, while the start advances by only about 2.5 per
    // column, so neighbouring windows overlap and smooth the outline.
    const int32_t take = std::clamp(int32_t(c * float(count) / w * averageFactor_), 1, count);
    const float advance = float(count - take) / float(columns);
    std::vector<float> low(static_cast<size_t>(columns)), high(static_cast<size_t>(columns));
    for (int32_t col = 0; col < columns; ++col) {
        const int32_t start = std::clamp(int32_t(float(col) * advance), 0, count - take);
        float lo = values[start], hi = values[start];
        for (int32_t k = start; k < start + take; ++k)
            lo = std::min(lo, values[k]), hi = std::max(hi, values[k]);
        low[size_t(col)] = lo;
        high[size_t(col)] = hi;
    }
    const auto y = [h](float v) { return (1.0f - v) * (h - 1.0f) + 0.5f; };
    for (int32_t col = 0; col < columns; ++col) {
        // Includes the previous column's maximum so that a steep jump leaves no gap between
        // neighbours; the lower edge does the same with the minimum.
        const float top = std::max(high[size_t(col)], col > 0 ? high[size_t(col) - 1] : high[size_t(col)]);
        // The offsets move the upper edge left and up and the lower edge right and down. With a
        // positive polyYoff_ a perfectly constant curve still has an area to fill.
        addPoint(float(col) * c - polyXoff_, y(top) - polyYoff_);
    }
    for (int32_t col = columns - 1; col >= 0; --col) {
        const float bottom = std::min(low[size_t(col)], col > 0 ? low[size_t(col) - 1] : low[size_t(col)]);
        addPoint(float(col) * c + polyXoff_, y(bottom) + polyYoff_);
    }
}

// Expects the values as pairs of minimum and maximum and draws the band between them, thickened by
// a small brush. An odd last value is ignored.
void AM_View_DataGraph::computeBand(const float* values, int32_t count, float w, float h, bool five) {
    const int32_t pairs = count / 2;
    // With a single pair the spacing below would divide by zero.
    if (pairs < 2)
        return;
    // Uses between one and three steps per unit of width, depending on how dense the pairs are:
    // 300 pairs over 100 units give 3 steps per unit, 50 pairs give 1.
    const float k = std::clamp(std::min(3.0f, float(pairs) / w), 1.0f, 3.0f);
    const int32_t steps = std::clamp(int32_t(w * k), 1, kMaximumPoints / 2 - 2);
    const float l = lineWidthNormal_;
    const float weights4[] = {0.5f * l, l, l, 0.5f * l};
    const float weights5[] = {0.3f, 0.75f * l, l, 0.75f * l, 0.3f};
    const float* weights = five ? weights5 : weights4;
    const int32_t window = five ? 5 : 4;
    // The starting values are deliberately crossed, minimum above maximum, so a step that received
    // no pair can be recognised and skipped below.
    std::vector<float> stepMin(size_t(steps), 100.0f), stepMax(size_t(steps), -100.0f);
    for (int32_t j = 0; j < pairs; ++j) {
        const float x = float(j) * w / float(pairs - 1);
        const int32_t s = std::clamp(int32_t(x * k), 0, steps - 1);
        stepMin[size_t(s)] = std::min(stepMin[size_t(s)], values[2 * j]);
        stepMax[size_t(s)] = std::max(stepMax[size_t(s)], values[2 * j + 1]);
    }
    const auto y = [h](float v) { return (1.0f - v) * (h - 1.0f) + 0.5f; };
    std::vector<float> upper(static_cast<size_t>(steps)), lower(static_cast<size_t>(steps));
    for (int32_t s = 0; s < steps; ++s) {
        float up = -100.0f, down = 100.0f;
        for (int32_t i = 0; i < window; ++i) {
            // The brush reaches back over the preceding steps only. A short gap between sparse
            // pairs is therefore filled from the left, and dividing the weight by h turns it from
            // view units into value units.
            const int32_t t = s - i;
            if (t < 0 || stepMax[size_t(t)] < stepMin[size_t(t)])
                continue;
            up = std::max(up, stepMax[size_t(t)] + weights[i] / h);
            down = std::min(down, stepMin[size_t(t)] - weights[i] / h);
        }
        upper[size_t(s)] = up;
        lower[size_t(s)] = down;
    }
    for (int32_t s = 0; s < steps; ++s)
        if (upper[size_t(s)] > -100.0f)
            addPoint(float(s) / k, y(upper[size_t(s)]));
    for (int32_t s = steps - 1; s >= 0; --s)
        if (lower[size_t(s)] < 100.0f)
            addPoint(float(s) / k, y(lower[size_t(s)]));
}

void AM_View_DataGraph::computePointCloud() {
    // Set before the early return, so the drawing mode fits this source even when no record is
    // available.
    drawMode_ = kPixels;
    const ParamInfo* info = getParamInfo(kPoints);
    size_t size = 0;
    const uint8_t* bytes = record(kPoints, size);
    if (info == nullptr || bytes == nullptr)
        return;
    const float w = bounds_.width, h = bounds_.height;
    // The number of points is bounded by what the parameter declares, by the bytes actually
    // present and by the buffer. The clamp comes before the cast because converting a negative or
    // huge float to size_t is undefined.
    const size_t pairs = std::min({size_t(std::clamp(info->maxValue / 2.0f, 0.0f, 1.0e9f)), size / 8, size_t(kMaximumPoints)});
    for (size_t i = 0; i < pairs; ++i) {
        float xy[2];
        std::memcpy(xy, bytes + 8 * i, 8);
        // Strictly inside -100..100 (which also leaves out what is not a number).
        if (xy[0] > -100.0f && xy[0] < 100.0f && xy[1] > -100.0f && xy[1] < 100.0f)
            addPoint(xy[0] * w / 200.0f + w / 2.0f, xy[1] * h / 200.0f + h / 2.0f);
    }
}

// ---- the buffer

void AM_View_DataGraph::rewriteTrails(int32_t mode) {
    // Ages the old picture by one step before the new trace is drawn over it. The integer shifts
    // round down, so a non-zero alpha drops by at least 1 per call and a trail does reach 0
    // instead of lingering.
    AM_FrameBuffer& pixels = buffer_->getPixelBuffer();
    const int32_t width = pixels.getWidth(), height = pixels.getHeight();
    const auto scaled = [](uint32_t v, uint32_t f) { return (v * f) >> 8; };
    if (mode == kWind) {
        // Each pixel takes the one two columns left and two rows down.
        for (int32_t y = 0; y < height; ++y) {
            // The move happens in place, so the rows must be handled from top to bottom: row y
            // reads row y + 2, which has not been overwritten yet. Pixels with no source become
            // transparent.
            uint32_t* row = pixels.row(y);
            const uint32_t* below = y + 2 < height ? pixels.row(y + 2) : nullptr;
            for (int32_t x = width - 1; x >= 0; --x)
                row[x] = below != nullptr && x >= 2 ? below[x - 2] : 0u;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = pixels.row(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = channel(p, 24), r = channel(p, 16), g = channel(p, 8);
            uint32_t na = 0, nr = 0, ng = 0, nb = 0;
            if (!sibling_) {
                if (mode == kGlow) {
                    // Red and blue are derived from alpha, so the trail takes on its own hue
                    // whatever colour the curve had. A white opaque pixel becomes alpha 224, red
                    // 224, green 159 and blue 28, and green fades faster than red from then on.
                    nb = scaled(a, 225) >> 3, ng = scaled(g, 160), nr = scaled(a, 225), na = scaled(a, 225);
                } else if (mode == kFire) {
                    nb = scaled(a, 230) >> 3, ng = scaled(g, 180), nr = scaled(a, 230), na = (a * 115) >> 7;
                } else {
                    nb = 0, ng = scaled(g, 200), nr = scaled(r, 230), na = (a * 115) >> 7;
                }
            } else {
                const uint32_t f = mode == kGlow ? 220 : mode == kFire ? 240 : 220;
                nb = scaled(a, f) >> 1, ng = scaled(a, f), nr = scaled(a, f) >> 1;
                // The alpha fractions match the factors above: 255 goes to 239 in fire and to 219
                // otherwise, equal to the green channel, so the tint stays fully saturated.
                na = mode == kFire ? (a * 15) >> 4 : (a * 55) >> 6;
            }
            // Premultiplied: no channel above alpha.
            nr = std::min(nr, na), ng = std::min(ng, na), nb = std::min(nb, na);
            row[x] = (na << 24) | (nr << 16) | (ng << 8) | nb;
        }
    }
    if (mode == kWind) {
        for (int32_t x = 0; x < width && height > 0; ++x)
            pixels.row(height - 1)[x] = 0;
        for (int32_t y = 0; y < height && width > 0; ++y)
            pixels.row(y)[0] = 0;
    }
    if (mode == kGlow)
        buffer_->soften(0.2f, 0.8f, 0.2f, 0.1f);
    else if (mode == kFire)
        buffer_->soften(0.1f, 0.2f, 0.2f, 0.8f);
    else
        buffer_->soften(0.4f, 0.4f, 0.4f, 0.4f);
}

// Runs one full step: points, buffer, decay, drawing, mask. The order matters, since decaying
// after drawing would dim the new curve, and masking earlier would let it spill over the mask.
void AM_View_DataGraph::updateBuffer() {
    ++updates_;
    // Cleared before computing, so that after a failure drawAxes finds no curves and writes no
    // names for them.
    curvePoints_.fill(0);
    curveCount_ = 0;
    if (!computeData()) {
        // The old picture stays in the buffer, and the flag makes onTimer try again on its next
        // tick.
        empty_ = true;
        return;
    }
    empty_ = false;
    AM_ViewMan* viewMan = getViewMan();
    const float scale = viewMan != nullptr ? viewMan->getGuiScale() : 1.0f;
    // The buffer is sized in device pixels, rounded up so that no partial pixel is cut off: 100.5
    // units at scale 1.5 need 151. At least one pixel is kept for an empty view.
    const int32_t dw = std::max(int32_t(std::ceil(bounds_.width * scale)), 1), dh = std::max(int32_t(std::ceil(bounds_.height * scale)), 1);
    // A new buffer starts without trails, so it is made only when none exists or the pixel size
    // has changed.
    if (buffer_ == nullptr || buffer_->getPixelBuffer().getWidth() != dw || buffer_->getPixelBuffer().getHeight() != dh)
        buffer_ = AM_makeOffscreenContext(dw, dh, scale);
    // Read on each update so that a preference changed elsewhere takes effect without a
    // notification.
    readGraphMode();
    const int32_t mode = sharedMode();
    // Eco and fast start from an empty buffer and show no trails. The tinted trails need a scope;
    // other sources fade and blur instead.
    if (mode <= kFast)
        buffer_->clear();
    else if (connected(kOscilloscope))
        rewriteTrails(mode);
    else {
        buffer_->fade(0.75f);
        buffer_->blur(0.5f);
    }
    if (const AM_Colour* value = getColour(kValueColour); value != nullptr)
        buffer_->setPaintColour(value);
    if (drawMode_ == kPolylines) {
        drawCurves(*buffer_);
    } else if (drawMode_ == kFilled) {
        drawFilledCurves(*buffer_);
    } else {
        AM_FrameBuffer& pixels = buffer_->getPixelBuffer();
        for (int32_t i = 0; i < pointCount_; ++i) {
            // The pixels are written directly, past the context's own scaling, so the coordinates
            // have to be scaled and checked here.
            const int32_t x = int32_t(points_[size_t(i)].x * scale), y = int32_t(points_[size_t(i)].y * scale);
            if (x >= 0 && y >= 0 && x < pixels.getWidth() && y < pixels.getHeight())
                pixels.row(y)[x] = kLightGreen;
        }
    }
    if (const AM_Graphic* graphic = getGraphic(1); graphic != nullptr) {
        // The mask is rendered once and reused until the graphic's address or the buffer size
        // changes. Altering the graphic's content at the same address would not be noticed.
        if (mask_ == nullptr || maskSeen_ != graphic || mask_->getPixelBuffer().getWidth() != dw || mask_->getPixelBuffer().getHeight() != dh) {
            AM_STD::log("setting up alphaMask");
            mask_ = AM_makeOffscreenContext(dw, dh, scale);
            mask_->drawGraphic(graphic, AM_Rect{0, 0, bounds_.width, bounds_.height}, 1.0f);
            maskSeen_ = graphic;
        }
        buffer_->applyMask(*mask_, 1.0f);
    }
}

void AM_View_DataGraph::strokeCurve(AM_Context& context, int32_t first, int32_t count, float width) {
    // A line needs two points, and a range outside the valid points is ignored instead of being
    // read.
    if (count > 1 && first >= 0 && first + count <= pointCount_)
        context.strokePolyline(points_.data() + first, count, width);
}

void AM_View_DataGraph::drawCurves(AM_Context& context) {
    const AM_Colour* value2 = getColour(kValue2);
    // With a second colour and a connected meter, only curve 0 is drawn, in up to three pieces:
    // thin before the highlight, wide inside it and thin after it.
    if (value2 != nullptr && connected(kMeterOn) && curveCount_ > 0) {
        const int32_t first = firstPoint_[0], n = curvePoints_[0];
        int32_t start = std::max(highlightStart_, 0), end = std::max(highlightEnd_, 0);
        if (start > end)
            start = end;
        if (end > n - 1)
            end = n - 1;
        if (start >= end)
            start = end = 0;
        const AM_Colour* value = getColour(kValueColour);
        if (start > 0) {
            context.setPaintColour(value2);
            // The pieces share their end points so the line has no breaks. With 100 points, start
            // 25 and end 75, this draws points 0 to 25, the next piece 25 to 74 and the last one
            // 74 to 99.
            strokeCurve(context, first, start + 1, 1.0f);
            if (end > start) {
                if (value != nullptr)
                    context.setPaintColour(value);
                strokeCurve(context, first + start, end - start, lineWidthGraph_);
            }
        } else if (end > 0) {
            strokeCurve(context, first, end, lineWidthGraph_);
        }
        if (end < n - 2) {
            context.setPaintColour(value2);
            if (end >= 1)
                strokeCurve(context, first + end - 1, n - end + 1, 1.0f);
            else
                strokeCurve(context, first, n, lineWidthGraph_);
        }
        return;
    }
    const int32_t colours[kCurveCount] = {kValueColour, kValue2, kValue3, kValue4};
    bool any = false;
    // Runs backwards so that curve 0 is drawn last and lies on top of the others.
    for (int32_t i = curveCount_ - 1; i >= 0; --i) {
        if (curvePoints_[size_t(i)] <= 1)
            continue;
        any = true;
        if (const AM_Colour* colour = getColour(colours[i]); colour != nullptr)
            context.setPaintColour(colour);
        if (labelY_[size_t(i)] >= 0.0f)
            context.drawLine(vec2{0, labelY_[size_t(i)]}, vec2{bounds_.width, labelY_[size_t(i)]}, 0.5f);
        strokeCurve(context, firstPoint_[size_t(i)], curvePoints_[size_t(i)], lineWidthGraph_);
    }
    // Having points but no drawable line also counts as empty, which makes onTimer try again soon.
    if (!any)
        empty_ = true;
}

void AM_View_DataGraph::drawFilledCurves(AM_Context& context) {
    const int32_t colours[kCurveCount] = {kValueColour, kValue2, kValue3, kValue4};
    bool any = false;
    for (int32_t i = curveCount_ - 1; i >= 0; --i) {
        const int32_t n = curvePoints_[size_t(i)], first = firstPoint_[size_t(i)];
        if (n <= 1 || first + n > pointCount_)
            continue;
        any = true;
        if (const AM_Colour* colour = getColour(colours[i]); colour != nullptr)
            context.setPaintColour(colour);
        if (labelY_[size_t(i)] >= 0.0f)
            context.drawLine(vec2{0, labelY_[size_t(i)]}, vec2{bounds_.width, labelY_[size_t(i)]}, 0.5f);
        // The path is thinned in a copy, because points_ has to keep its layout for the offsets of
        // the other curves.
        scratch_.assign(points_.begin() + first, points_.begin() + first + n);
        const int32_t kept = optimizePath(scratch_.data(), n, 0.3f, 0.005f);
        context.fillPolygon(scratch_.data(), kept);
    }
    if (!any)
        empty_ = true;
}

std::string AM_View_DataGraph::labelText(float frequency) {
    // An empty string tells drawAxes to leave out the label together with its grid line.
    if (!std::isfinite(frequency) || frequency >= 20000.0f || frequency < 0.0f)
        return {};
    char text[32];
    const int32_t f = int32_t(frequency);
    if (f < 1000)
        std::snprintf(text, sizeof(text), "%d", int(f));
    else
        std::snprintf(text, sizeof(text), "%d.%dk", int(f / 1000), int((f % 1000) / 100));
    return text;
}

void AM_View_DataGraph::drawAxes(AM_Context& context) {
    const AM_Rect& b = bounds_;
    const AM_Colour* marks = getColour(kMarks);
    const AM_Colour* grid = getColour(kGrid);
    if (marks != nullptr && connected(kPlainSpectrum)) {
        // The label arrays are filled by computeSpectrum, so they mean something only while the
        // spectrum is the source.
        for (int32_t j = 0; j < labelCount_ && source_ == kSpectrum; ++j) {
            const std::string text = labelText(labelFrequencies_[size_t(j)]);
            if (text.empty())
                continue;
            const float x = b.x + float(labelPixels_[size_t(j)]);
            if (grid != nullptr) {
                context.setPaintColour(grid);
                context.drawLine(vec2{x, b.y}, vec2{x, b.bottom() - 12.0f}, 0.5f);
            }
            context.setPaintColour(marks);
            context.drawText(text, AM_Rect{x - 20.0f, b.bottom() - 12.0f, 40.0f, 12.0f}, 1, 2);
        }
        for (int32_t row = 0; row < 9; ++row) {
            // Nine values spread evenly around 0 dB, for a range of 48 from +24 down to -24 in
            // steps of 6. Rows that fall above the view are skipped, and the last one gets a text
            // but no line.
            const float db = rangeDb_ / 2.0f - float(row) * rangeDb_ / 8.0f;
            // On the level scale of the drawn curve.
            const float y = b.y + (b.height - 9.0f) / rangeDb_ * (minDb_ + rangeDb_ - db) - 9.0f;
            if (y < b.y)
                continue;
            if (grid != nullptr && row < 8) {
                context.setPaintColour(grid);
                context.drawLine(vec2{b.x, y}, vec2{b.right(), y}, 0.5f);
            }
            char text[16];
            std::snprintf(text, sizeof(text), db > 0.0f ? "+%d" : "%d", int(db));
            context.setPaintColour(marks);
            context.drawText(text, AM_Rect{b.x + 2.0f, y, 30.0f, 9.0f}, 0, 1);
        }
    }
    if (connected(kValue)) {
        const int32_t colours[kCurveCount] = {kValueColour, kValue2, kValue3, kValue4};
        for (int32_t i = 0; i < curveCount_; ++i) {
            const AM_Colour* colour = getColour(colours[i]);
            // Skips curves that are hidden, unnamed or without a colour, so a name never appears
            // without its curve.
            if (curvePoints_[size_t(i)] <= 1 || curveNames_[i][0] == 0 || colour == nullptr)
                continue;
            context.setPaintColour(colour);
            context.drawText(curveNames_[i], AM_Rect{b.x + 20.0f, b.y + labelY_[size_t(i)] - 16.0f, b.width - 40.0f, 12.0f}, labelPosition_, 1);
        }
    }
}

// Only composes what updateBuffer prepared; no data is read here, so a repaint between ticks shows
// the same curve.
void AM_View_DataGraph::draw(AM_Context& context) {
    applyFont(context);
    if (const AM_Colour* background = getColour(kBackground); background != nullptr) {
        context.setPaintColour(background);
        context.fillRect(bounds_);
    }
    if (const AM_Graphic* graphic = getGraphic(0); graphic != nullptr)
        context.drawGraphic(graphic, bounds_, 1.0f);
    if (const AM_Colour* border = getColour(kBorder); border != nullptr) {
        // Once a buffer exists the border goes into it, at coordinates relative to the view, and
        // is then part of what the next update fades. Before that it is drawn straight to the
        // target at absolute positions.
        if (buffer_ != nullptr) {
            buffer_->setPaintColour(border);
            buffer_->strokeRect(AM_Rect{0.5f, 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 1.0f);
        } else {
            context.setPaintColour(border);
            context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 1.0f);
        }
    }
    // The axes go under the buffer, so the curve and its trails cover the grid and the texts.
    drawAxes(context);
    if (buffer_ != nullptr)
        context.drawContext(*buffer_, bounds_, 1.0f);
    // In edit mode, where the skin clips the graph to a hexagon.
    if (isEditable() && hexagonClip_ > 0.0f) {
        AM_STD::log("if ( editMode & AM_EditMode_enabled && hexagonClip > 0.f )");
        vec2 outline[8];
        const int32_t n = buildHexagonOutline(outline, bounds_, hexagonClip_);
        context.setPaintARGB(0xcc00ccaau);
        context.strokePolyline(outline, n, 2.0f, true);
        AM_STD::log("numPoints %d", int(n));
    }
}

// Everything derived from the size is dropped. Setting empty_ makes the next visible tick rebuild
// the buffer without waiting for a changed value or the standby count.
void AM_View_DataGraph::boundsChanged() {
    buildYTable();
    empty_ = true;
    buffer_.reset();
    mask_.reset();
    invalidate();
}

// ---- the tick

void AM_View_DataGraph::requestRedraw() {
    ++redraws_;
    invalidate();
}

void AM_View_DataGraph::onTimer() {
    // A hidden graph does no work at all, and its counters stand still until it is shown again.
    if (!isVisible(true))
        return;
    bool redraw = false;
    for (const int32_t port : {kMeterOn, kMeterOff}) {
        const ParamInfo* info = getParamInfo(port);
        if (info == nullptr)
            continue;
        const float range = info->maxValue - info->minValue;
        // Scales the meter to 0..1 of its parameter range. A range of zero, or one that is not
        // finite, gives 0 instead of a division that would spread NaN.
        const float v = range != 0.0f && std::isfinite(range) ? std::clamp(finiteOr((engineValue(port) - info->minValue) / range, 0.0f), 0.0f, 1.0f) : 0.0f;
        float& field = port == kMeterOn ? meterOn_ : meterOff_;
        if (std::fabs(v - field) > 0.00001f) {
            field = v;
            redraw = true;
        }
    }
    const int32_t mode = sharedMode();
    // The number of ticks between redraws: eco works on every second tick, the other modes on each
    // one.
    const int32_t restart = mode == kEco ? 2 : 1;
    if (connected(kDoUpdate)) {
        const float doUpdate = engineValue(kDoUpdate);
        // A changed trigger value reloads the counter, so updates go on for some ticks after the
        // last change and the trails can fade before the graph rests. Eco has no trails and needs
        // just one.
        if (doUpdate != lastDoUpdate_ || empty_)
            redrawCounter_ = mode == kEco ? 1 : redrawsBeforeStandby_;
        lastDoUpdate_ = doUpdate;
        if (redrawCounter_ > 0) {
            updateBuffer();
            --redrawCounter_;
            moving_ = true;
        }
        // Runs only while something moved. In eco with standby_ at 2, a change updates the buffer
        // on the first tick, and the second tick updates it once more and repaints; after that the
        // graph is idle until the trigger changes.
        if (moving_ && --standby_ < 1) {
            standby_ = restart;
            updateBuffer();
            moving_ = false;
            redraw = true;
        }
    } else if (--standby_ < 1 || empty_) {
        standby_ = restart;
        updateBuffer();
        redraw = true;
    }
    if (redraw)
        requestRedraw();
}

// ---- mouse, menu and drops

bool AM_View_DataGraph::mouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    if ((modifiers & kRightButton) == 0 || viewMan == nullptr) {
        invalidate();
        return false;
    }
    viewMan->beginMenu(this, point, 0);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    // Has to agree with the counts in preferenceInfo, so that the menu and the preferences offer
    // the same modes.
    const int32_t modes = connected(kOscilloscope) ? 5 : 3;
    for (int32_t m = 0; m < modes; ++m)
        menu.addMenuItem(0, AM_MenuCommand::make(kMenuGroup, kMenuFirst + m), kModeNames[m],
                         AM_MenuFlags::kCheckable | (m == sharedMode() ? AM_MenuFlags::kChecked : 0), nullptr);
    viewMan->runMenu();
    return false;
}

bool AM_View_DataGraph::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    const int32_t argument = AM_MenuCommand::argument(item.command);
    // Accepts ten command numbers although there are five modes; setGraphMode clamps whatever lies
    // beyond the last one.
    if (chosen && tag != kContextMenuTag && AM_MenuCommand::kind(item.command) == kMenuGroup && argument >= kMenuFirst && argument <= kMenuFirst + 9) {
        setGraphMode(argument - kMenuFirst);
        if (AM_ViewMan* viewMan = getViewMan())
            viewMan->setPreference("DataGraph", "Graph Mode", modeName(sharedMode()), 0, 0, true);
        return true;
    }
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}

void AM_View_DataGraph::mouseWheel(int32_t steps, uint32_t) {
    const ParamInfo* info = getParamInfo(kWheel);
    if (info == nullptr || steps == 0)
        return;
    // Moves by one unit per event whatever the size of steps. The limits are sorted because
    // std::clamp requires the lower one first, and a parameter may run from high to low.
    const float v = std::clamp(getValue(kWheel) + (steps < 1 ? -1.0f : 1.0f), std::min(info->minValue, info->maxValue), std::max(info->minValue, info->maxValue));
    setNormalisedValue(kWheel, &v);
}

// A drop makes sense only when at least one scope source is connected. Sources are then accepted
// outright, parameters only with the required flag set.
bool AM_View_DataGraph::acceptsParameter(int32_t kind, const char*, int32_t, const ParamInfo* param) {
    bool any = false;
    for (int32_t p = kScopeSource1; p <= kScopeSource4; ++p)
        any = any || connected(p);
    return any && (kind == kAssignSource || (kind == kAssignParameter && param != nullptr && (param->flags & 0x10000u) != 0));
}

bool AM_View_DataGraph::assignDroppedParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param) {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    if (kind == kAssignSource && vi != nullptr) {
        AM_STD::log("AM_View_DataGraph figure out assigning %s", name != nullptr ? name : "");
        // A negative index is ignored by chooseScopeSource, so a name that yields one changes
        // nothing.
        chooseScopeSource(vi->moduleNameToIndex(name, index));
    } else if (kind == kAssignParameter && param != nullptr && scopeNames_ != nullptr && vi != nullptr) {
        const AM_ModuleEntry* module = vi->getModuleEntry(param->ownerIndex);
        // The length is bounded by the field itself, in case a name fills it without a terminator.
        const std::string moduleName = module != nullptr ? std::string(module->shortName, strnlen(module->shortName, sizeof(module->shortName))) : "";
        char wanted[96];
        std::snprintf(wanted, sizeof(wanted), "%s:%s", moduleName.c_str(), std::string(param->shortNameText()).c_str());
        // The list ends at the first empty name, with 1024 entries as the upper bound. The
        // position of the match is the value that the scope source gets.
        for (int32_t e = 0; e < 1024 && scopeNames_[e][0] != 0; ++e)
            if (std::strncmp(scopeNames_[e], wanted, 32) == 0) {
                AM_STD::log("Entry %d - %s", int(e), scopeNames_[e]);
                chooseScopeSource(e);
                break;
            }
    }
    return AM_FontControl::assignDroppedParameter(kind, name, index, param);
}

// Puts the value into the first connected source that is still at 0, which counts as free. When
// none is free, the sources are overwritten in turn.
void AM_View_DataGraph::chooseScopeSource(int32_t value) {
    if (value < 0)
        return;
    const float v = float(value);
    for (int32_t p = kScopeSource1; p <= kScopeSource4; ++p)
        if (connected(p) && getValue(p) == 0.0f) {
            AM_STD::log("v %f", double(v));
            setNormalisedValue(p, &v);
            // Filling a free source restarts the rotation, so the next overwrite begins with the
            // first source.
            scopeRoundRobin_ = 0;
            return;
        }
    // With all four connected and in use, successive calls replace sources 1, 2, 3, 4 and then 1
    // again. Unconnected ones are passed over, and four tries are enough to visit each once and
    // stop.
    for (int32_t tries = 0; tries < 4; ++tries) {
        const int32_t p = kScopeSource1 + scopeRoundRobin_;
        scopeRoundRobin_ = (scopeRoundRobin_ + 1) % 4;
        if (connected(p)) {
            setNormalisedValue(p, &v);
            return;
        }
    }
}
