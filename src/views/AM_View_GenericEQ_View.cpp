/*
 * Draws and edits an equaliser of up to kBands bands whose number and shapes follow the mode
 * parameter. Values arrive through setPortValue and land in plain fields that drawing, hit testing
 * and dragging read back. The first draw that finds the parameter info builds the table of modes,
 * from which setFilterMode picks a band count and shape types. Mouse, key and menu input sends
 * values out through setNormalisedValue or the AM_EQViewSupport helpers. A press sets grabbed_,
 * which steers drag steps and highlighting until the release clears it.
 */
#include "views/AM_View_GenericEQ_View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_BlendMode.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "views/AM_EQViewSupport.h"

namespace {

using AM_EQViewSupport::PortSpec;
using View = AM_View_GenericEQ_View;

// The push order sets the port numbers: frequencies, gains, Qs and output gain, then the same
// series as meters, then the mode. setPortValue splits ports by ranges in that order, so a change
// here needs the port constants moved with it.
const std::vector<AM_PortDescriptor>& ports() {
    static const std::vector<AM_PortDescriptor> descriptors = [] {
        std::vector<PortSpec> specs;
        for (const char* suffix : {"", " M"}) {
            const uint32_t type = *suffix == 0 ? AM_ParamType::kContinuous : AM_ParamType::kMeter;
            for (const char* base : {"Freq", "Gain", "Q"})
                for (int32_t b = 1; b <= View::kBands; ++b)
                    specs.push_back({std::string(base) + " band" + std::to_string(b) + suffix, type});
            specs.push_back({std::string("Output Gain") + suffix, type});
        }
        specs.push_back({"EQ Mode", AM_ParamType::kStepped});
        return AM_EQViewSupport::makePorts(specs);
    }();
    return descriptors;
}

// The order must match the colour indices passed to getColour; kHandle + b, kFill + b and kOutline
// + b rely on unbroken runs of kBands names. The strings are static because the constructor passes
// on pointers to their characters.
const std::vector<std::string>& colourNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{"Background", "Border", "Value", "Meter"};
        for (int32_t b = 1; b <= View::kBands; ++b)
            n.push_back("EQ_Handle" + std::to_string(b));
        n.push_back("EQ_HandleOutline");
        n.push_back("EQ_HandleText");
        for (int32_t b = 1; b <= View::kBands; ++b)
            n.push_back("EQ_Fill" + std::to_string(b));
        for (int32_t b = 1; b <= View::kBands; ++b)
            n.push_back("EQ_Outline" + std::to_string(b));
        n.push_back("EQ_NeutralLine");
        n.push_back("GainHanlde");
        return n;
    }();
    return names;
}

const char* const kGraphics[] = {"Background"};

// The menu of a press that hits no handle.
constexpr int32_t kMenuKind = 0x4551;
// The fixed commands stay below kModeBase, so an argument shows by its size alone whether it is a
// mode: the third mode entry travels as 16 + 2 = 18.
enum MenuArgument : int32_t { kCopy = 0, kPaste = 1, kClear = 2, kModeBase = 16 };
// Mode entries offered for at most this many values of the mode parameter.
constexpr int32_t kMaximumModes = 256;

// Shared by every generic EQ view of the process.
std::array<float, View::kEditPorts>& copyBuffer() {
    // Starts as zeros, so a Paste before the first Copy sends 0 to each edit port.
    static std::array<float, View::kEditPorts> buffer{};
    return buffer;
}

// Maps a mode's display text to the shape type of each band, in the numbers addBandShape switches
// on; LP-BP-BP-HP becomes 3, 1, 1, 5. The length of the list is the mode's band count.
struct Known {
    const char* name;
    std::vector<int32_t> types;
};
const Known kKnown[] = {
    {"4 Peaks", {0, 0, 0, 0}},       {"LS-Peak-Peak-HS", {2, 0, 0, 4}}, {"LS-P-P-P-P-HS", {2, 0, 0, 0, 0, 4}},
    {"LP-BP-BP-HP", {3, 1, 1, 5}},   {"4 Bandpasses", {1, 1, 1, 1}},    {"Panned Bandpasses", {1, 1, 1, 1}},
};

}  // namespace

AM_View_GenericEQ_View::AM_View_GenericEQ_View(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    std::vector<const char*> colours;
    for (const std::string& name : colourNames())
        colours.push_back(name.c_str());
    // In the timer chain: the display values are polled, since meters are not pushed.
    initPorts(0, kPortCount, ports().data(), 0, nullptr, kColourCount, colours.data(), 1, kGraphics, true);
    setTypeName("GenericEQ_View");
    const float start[kBands] = {0.0f, 100.0f, 50.0f, 33.333332f, 25.0f, 20.0f, 16.666666f, 14.285714f};
    for (int32_t b = 0; b < kBands; ++b) {
        freq_[size_t(b)] = freqM_[size_t(b)] = start[b];
        handles_[size_t(b)] = AM_Rect{0, 0, 10, 10};
    }
}

// Appends to the base class's rows and returns the total, so the 8 must change with the number of
// rows pushed here.
int32_t AM_View_GenericEQ_View::getPropertyTable(std::vector<Descriptor>& table) {
    const int32_t base = AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "MeterLineWidth", &meterLineWidth_, 0.01f, 10.0f, 0.1f, 0.01f));
    table.push_back(describe(kFloat, "NeutralLineWidth", &neutralLineWidth_, 0.01f, 10.0f, 0.1f, 0.01f));
    table.push_back(describe(kFloat, "HandleSize", &handleSize_, 5.0f, 20.0f, 10.0f, 0.1f));
    table.push_back(describe(kFloat, "BandOutlineWidth", &bandOutlineWidth_, 0.01f, 10.0f, 0.1f, 0.01f));
    table.push_back(describe(kFloat, "HandleInactiveAlpha", &handleInactiveAlpha_, 0.0f, 1.0f, 0.5f, 0.01f));
    table.push_back(describe(kFloat, "BandOutlineAlpha", &bandOutlineAlpha_, 0.0f, 1.0f, 0.5f, 0.01f));
    table.push_back(describe(kFloat, "HandleHighlightAlpha", &handleHighlightAlpha_, 0.0f, 0.3f, 0.1f, 0.01f));
    table.push_back(describe(kYesNo, "BandOutlineCompleteEQ", &outlineCompleteEQ_, 0.0f, 1.0f, 0.0f, 1.0f));
    return base + 8;
}

// ---- values

const float* AM_View_GenericEQ_View::getParameterValuePointer(int32_t port) {
    // Covers the edit ports only; meters and the mode yield nullptr. Loops over kEditPorts
    // dereference the result without a test, so each port below that count must resolve to a field
    // here.
    if (port >= kFreq && port < kGain)
        return &freq_[size_t(port - kFreq)];
    if (port >= kGain && port < kQ)
        return &gain_[size_t(port - kGain)];
    if (port >= kQ && port < kOutputGain)
        return &q_[size_t(port - kQ)];
    if (port == kOutputGain)
        return &outputGain_;
    return nullptr;
}

void AM_View_GenericEQ_View::setPortValue(int32_t port, const float* value) {
    AM_FontControl::setPortValue(port, value);
    // The base class has already seen the value, but the fields take only finite ones, which keeps
    // NaN and infinity out of the drawing and hit-test arithmetic.
    if (!AM_EQViewSupport::finite(value))
        return;
    const float v = *value;
    if (port >= kFreq && port < kOutputGain) {
        *const_cast<float*>(getParameterValuePointer(port)) = v;
    } else if (port == kOutputGain) {
        outputGain_ = v;
    } else if (port >= kFreqM && port < kGainM) {
        freqM_[size_t(port - kFreqM)] = v;
    } else if (port >= kGainM && port < kQM) {
        gainM_[size_t(port - kGainM)] = v;
    } else if (port >= kQM && port < kOutputGainM) {
        qM_[size_t(port - kQM)] = v;
    } else if (port == kOutputGainM) {
        outputGainM_ = v;
    } else if (port == kEQMode) {
        // Rounds to the nearest whole mode, 1.6 giving floor(2.1) = 2. The clamp comes first
        // because converting a float outside the int32_t range is undefined.
        setFilterMode(int32_t(std::floor(std::clamp(v, -1.0e6f, 1.0e6f) + 0.5f)));
    }
}

void AM_View_GenericEQ_View::onTimer() { AM_EQViewSupport::pollDisplayPorts(*this, kFreqM, kOutputGainM); }

// ---- filter modes

void AM_View_GenericEQ_View::addFilterConfigurationForName(int32_t id, const char* name) {
    AM_STD::log("addFilterConfigurationForName is called with id %d and string %s", int(id), name != nullptr ? name : "");
    for (const Known& known : kKnown)
        if (name != nullptr && std::strcmp(name, known.name) == 0) {
            AM_STD::log("adding configuration for id %d, %s", int(id), name);
            configurations_.push_back(FilterConfiguration{id, known.types, int32_t(known.types.size())});
            return;
        }
    AM_STD::log("Error: no configuration found for mode: %s.", name != nullptr ? name : "");
}

// Does nothing before buildConfigurations has set built_ or when the mode is unchanged. An id
// without a configuration gets six bands: low shelf, four peaks, high shelf. A grab in progress is
// not ended, so dragStep has to check its index against the new count.
void AM_View_GenericEQ_View::setFilterMode(int32_t mode) {
    if (!built_ || mode == mode_)
        return;
    bool found = false;
    // The search does not stop at a match, so with duplicate ids the configuration added last
    // wins.
    for (const FilterConfiguration& c : configurations_)
        if (c.id == mode) {
            // Clearing first leaves unused slots as type 0, and both the copy and the count are
            // held to kBands so that the per-band arrays are not overrun.
            types_.fill(0);
            std::copy_n(c.types.begin(), std::min<size_t>(c.types.size(), kBands), types_.begin());
            bandCount_ = std::clamp(c.count, 0, kBands);
            found = true;
        }
    if (!found) {
        types_ = {2, 0, 0, 0, 0, 4, 0, 0};
        bandCount_ = 6;
    }
    mode_ = mode;
    invalidate();
}

// Asks the view interface for the text of each mode value and looks up its band shapes. Without
// parameter info or an interface it returns with built_ still false, so the next draw tries again.
void AM_View_GenericEQ_View::buildConfigurations() {
    const ParamInfo* info = getParamInfo(kEQMode);
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    if (info == nullptr || vi == nullptr) {
        AM_STD::log("no ports yet?");
        return;
    }
    if (info->kind() == AM_ParamType::kStepped && std::isfinite(info->minValue) && std::isfinite(info->maxValue)) {
        // Both ends count: a range of 0 to 5 gives 6 entries. A reversed range is held at -1 or
        // above, so its count cannot fall below 0.
        const int32_t count = std::min(int32_t(std::max(info->maxValue - info->minValue, -1.0f)) + 1, kMaximumModes);
        for (int32_t i = 0; i < count; ++i) {
            const float v = info->minValue + float(i);
            char text[32] = {};
            vi->getParameterText(info->ParamID, &v, text);
            text[sizeof(text) - 1] = 0;
            addFilterConfigurationForName(int32_t(v), text);
        }
    }
    // Set before the call below, since setFilterMode returns at once while built_ is false.
    built_ = true;
    const float d = std::isfinite(info->defaultValue) ? info->defaultValue : -1.1f;
    setFilterMode(int32_t(std::floor(std::clamp(d, -1.0e6f, 1.0e6f) + 0.5f)));
}

// ---- shapes

namespace {
AM_EQBandShapes::Scale scaleOf(int32_t n, float sx, float sy) { return AM_EQBandShapes::Scale{float(n), sx, sy, true, false}; }
}  // namespace

// These six wrappers add a shape to the y values already in the row, so the caller must seed it
// first, with a baseline or with zeros.
void View::addPeakShape(vec2* row, int32_t n, float p, float a, float q) { AM_EQBandShapes::addPeak(row, n, p, a, q, scaleOf(n, scaleX(), scaleY())); }
void View::addLowShelfShape(vec2* row, int32_t n, float p, float a, float q) { AM_EQBandShapes::addLowShelf(row, n, p, a, q, scaleOf(n, scaleX(), scaleY())); }
void View::addHighShelfShape(vec2* row, int32_t n, float p, float a, float q) { AM_EQBandShapes::addHighShelf(row, n, p, a, q, scaleOf(n, scaleX(), scaleY())); }
void View::addLowPassShape(vec2* row, int32_t n, float p, float a, float q) { AM_EQBandShapes::addLowPass(row, n, p, a, q, scaleOf(n, scaleX(), scaleY())); }
void View::addHighPassShape(vec2* row, int32_t n, float p, float a, float q) { AM_EQBandShapes::addHighPass(row, n, p, a, q, scaleOf(n, scaleX(), scaleY())); }
void View::addBandPassShape(vec2* row, int32_t n, float p, float a, float q) { AM_EQBandShapes::addBandPass(row, n, p, a, q, scaleOf(n, scaleX(), scaleY())); }

// An unknown type leaves the row as it was. Callers pass frequency times scaleX as the position
// and twice the gain as the amount. Points lie 2 pixels apart, so frequency 50 at scale 1.5 gives
// position 75, which is 150 pixels from x0(), the same distance handleCentre computes.
void View::addBandShape(vec2* row, int32_t n, float p, float a, float q, int32_t type) {
    switch (type) {
        case AM_EQBandShapes::kPeak: addPeakShape(row, n, p, a, q); break;
        case AM_EQBandShapes::kBandPass: addBandPassShape(row, n, p, a, q); break;
        case AM_EQBandShapes::kLowShelf: addLowShelfShape(row, n, p, a, q); break;
        case AM_EQBandShapes::kLowPass: addLowPassShape(row, n, p, a, q); break;
        case AM_EQBandShapes::kHighShelf: addHighShelfShape(row, n, p, a, q); break;
        case AM_EQBandShapes::kHighPass: addHighPassShape(row, n, p, a, q); break;
        default: break;
    }
}

// ---- geometry

float AM_View_GenericEQ_View::baseline() const {
    return mode_ <= 1 ? bounds_.y + (bounds_.height - 1.0f) / 2.0f : bounds_.y + bounds_.height - 10.0f;
}

// Frequency 0 to 100 spans 200 pixels at scale 1 and a unit of gain is 2 pixels, so frequency 50
// and gain 6 lie 100 right of x0() and 12 above the middle. This holds in all modes, wherever the
// curve's baseline is.
vec2 AM_View_GenericEQ_View::handleCentre(int32_t b) const {
    return vec2{x0() + 2.0f * freq_[size_t(b)] * scaleX(), bounds_.y + (bounds_.height - 1.0f) / 2.0f - 2.0f * gain_[size_t(b)] * scaleY()};
}

vec2 AM_View_GenericEQ_View::gainHandleCentre() const {
    // Dragging can take the gain to 36, but the handle stops at the place for 24; hitsGainHandle
    // clamps alike, so it can still be grabbed there.
    const float g = std::clamp(outputGain_, -24.0f, 24.0f);
    return vec2{bounds_.right() - 10.0f, bounds_.y + (bounds_.height - 1.0f) / 2.0f - 2.0f * g * scaleY()};
}

bool AM_View_GenericEQ_View::hitsBand(int32_t b, vec2 point) const {
    const AM_Rect& r = handles_[size_t(b)];
    // The box is 1.15 times the handle size: a 10-pixel handle at scale 1 answers up to 5.75
    // pixels from its centre.
    const float w = 1.15f * r.width * scaleX(), h = 1.15f * r.height * scaleY();
    const float cx = handleCentre(b).x, cy = bounds_.y + bounds_.height / 2.0f - 2.0f * gain_[size_t(b)] * scaleY();
    return std::fabs(point.x - cx) <= w / 2.0f && std::fabs(point.y - cy) <= h / 2.0f;
}

bool AM_View_GenericEQ_View::hitsGainHandle(vec2 point) const {
    const float g = std::clamp(outputGain_, -24.0f, 24.0f);
    const float top = bounds_.y + (bounds_.height - 1.0f) / 2.0f - 10.0f - 2.0f * g * scaleY();
    return point.x >= bounds_.right() - 20.0f && point.x <= bounds_.right() && point.y >= top && point.y <= top + 20.0f;
}

// With bandOutlineAlpha_ at 0.3, an opaque colour of luminance 0.5 gets 0.3 / 0.5 = 0.6, and one
// of luminance 0.2 gets 1.5, held to 1. The threshold keeps black from dividing by zero.
float AM_View_GenericEQ_View::inactiveOutlineAlpha(const AM_Colour& colour) const {
    const float luminance = 0.299f * colour.red + 0.587f * colour.green + 0.114f * colour.blue;
    const float alpha = colour.alpha * bandOutlineAlpha_;
    // Dark colours are raised by their luminance; black keeps the plain alpha.
    return std::clamp(luminance > 1.0e-4f ? alpha / luminance : alpha, 0.0f, 1.0f);
}

// ---- drawing

void AM_View_GenericEQ_View::draw(AM_Context& context) {
    if (!built_)
        buildConfigurations();
    const float sx = scaleX(), sy = scaleY();
    context.saveState();
    context.clipToRect(bounds_);
    context.drawGraphic(getGraphic(0), bounds_, 1.0f);
    if (const AM_Colour* background = getColour(kBackground); background != nullptr) {
        context.setPaintColour(background);
        context.fillRect(bounds_);
    }
    if (const AM_Colour* border = getColour(kBorder); border != nullptr) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 1.0f);
    }
    // At scale 1, 101 points spaced 2 pixels span the 200 pixels of the frequency range; at scale
    // 1.5 there are 151. The upper limit bounds the buffers, and fewer than 2 points skip both
    // curves.
    const int32_t n = int32_t(std::clamp(101.0f * sx, 0.0f, 100000.0f));
    const bool resized = n != rowCount_;
    if (resized) {
        rowCount_ = n;
        sum_.assign(size_t(n), vec2{});
        // Two more points than the curve, for the baseline corners that drawBand puts at either
        // end of its fill polygon.
        band_.assign(size_t(n) + 2, vec2{});
    }
    // A handle size set by a property script applies from the first draw on.
    if (resized || isEditable() || handles_[0].width != handleSize_)
        for (AM_Rect& r : handles_)
            r.width = r.height = handleSize_;
    const float left = x0();
    if (n >= 2) {
        if (const AM_Colour* value = getColour(kValue); value != nullptr) {
            const float y0 = baseline();
            // Each point starts on the baseline and each drawBand call adds its band's offsets, so
            // the curve can be stroked only after the bands are drawn.
            for (int32_t i = 0; i < n; ++i)
                sum_[size_t(i)] = vec2{left + 2.0f * float(i), y0};
            for (int32_t b = 0; b < bandCount_; ++b)
                if (b != grabbed_)
                    drawBand(context, b, y0);
            // Drawn last to lie over the other bands. With the output gain grabbed, grabbed_
            // equals bandCount_ and this is skipped.
            if (grabbed_ >= 0 && grabbed_ < bandCount_)
                drawBand(context, grabbed_, y0);
            if (const AM_Colour* neutral = getColour(kNeutralLine); neutral != nullptr) {
                context.setPaintColour(neutral);
                context.drawLine(vec2{left, y0}, vec2{left + 201.0f * sx, y0}, neutralLineWidth_);
            }
            context.setPaintColour(value);
            context.strokePolyline(sum_.data(), n, meterLineWidth_);
        }
        if (const AM_Colour* meter = getColour(kMeter); meter != nullptr) {
            const float y0 = mode_ <= 1 ? bounds_.y + (bounds_.height - 1.0f) / 2.0f - 2.0f * outputGainM_ : bounds_.y + bounds_.height - 10.0f;
            // The meter reuses sum_, which is why the value curve has to be stroked before this
            // loop overwrites it.
            for (int32_t i = 0; i < n; ++i)
                sum_[size_t(i)] = vec2{left + 2.0f * float(i), y0};
            for (int32_t b = 0; b < bandCount_; ++b)
                addBandShape(sum_.data(), n, freqM_[size_t(b)] * sx, 2.0f * gainM_[size_t(b)], qM_[size_t(b)], types_[size_t(b)]);
            context.setPaintColour(meter);
            for (int32_t i = 0; i + 1 < n; ++i)
                context.drawLine(sum_[size_t(i)], sum_[size_t(i) + 1], meterLineWidth_);
        }
    }
    // drawHandle writes the band numbers without choosing a font itself, so this must come first.
    applyFont(context);
    for (int32_t b = 0; b < bandCount_; ++b)
        drawHandle(context, b);
    // The output-gain triangle.
    const AM_Colour* gainColour = getColour(kGainHandle);
    if (gainColour != nullptr)
        context.setPaintColour(gainColour);
    else
        context.setPaintRGBA(1, 1, 1, 1);
    const float g = std::clamp(outputGain_, -24.0f, 24.0f);
    // Corners in a unit square, mapped to a box of 20 by 20 at scale 1 centred on the right edge.
    // The tip lies 10 pixels inside, and the clip hides the half beyond the edge.
    const vec2 corners[3] = {{0.0f, 0.5f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    vec2 triangle[3];
    for (int32_t i = 0; i < 3; ++i)
        triangle[i] = vec2{bounds_.right() + (20.0f * corners[i].x - 10.0f) * sx,
                           bounds_.y + (bounds_.height - 1.0f) / 2.0f - 2.0f * g * sy + (20.0f * corners[i].y - 10.0f) * sy};
    context.fillPolygon(triangle, 3);
    context.restoreState();
}

void AM_View_GenericEQ_View::drawBand(AM_Context& context, int32_t b, float y0) {
    const int32_t n = rowCount_;
    const float left = x0();
    band_[0] = vec2{left, y0};
    band_[size_t(n) + 1] = vec2{left + 2.0f * float(n) - 2.0f, y0};
    vec2* points = band_.data() + 1;
    // The shape is computed from zero so that the bare offsets can go into sum_; only then are the
    // points moved to the baseline for painting.
    for (int32_t i = 0; i < n; ++i)
        points[i] = vec2{left + 2.0f * float(i), 0.0f};
    addBandShape(points, n, freq_[size_t(b)] * scaleX(), 2.0f * gain_[size_t(b)], q_[size_t(b)], types_[size_t(b)]);
    for (int32_t i = 0; i < n; ++i) {
        sum_[size_t(i)].y += points[i].y;
        points[i].y += y0;
    }
    if (const AM_Colour* fill = getColour(kFill + b); fill != nullptr) {
        context.setBlendMode(AM_BlendMode::kNormal);
        context.setPaintColour(fill);
        context.fillPolygon(band_.data(), n + 2);
    }
    const AM_Colour* outline = getColour(kOutline + b);
    if (outline == nullptr)
        return;
    context.setBlendMode(AM_BlendMode::kNormal);
    if (b == grabbed_) {
        context.setPaintColour(outline);
    } else {
        context.setPaintRGBA(outline->red, outline->green, outline->blue, inactiveOutlineAlpha(*outline));
    }
    int32_t first = 0, last = n;
    // Unless the grabbed band is to be outlined whole, only the first stretch more than 0.3 pixels
    // off the baseline is stroked. Offsets 0, 0, 0.5, 2, 0.1 give first = 2 and last = 5, so the
    // point that returns to the baseline is included. A flat band gets no outline.
    if (!(b == grabbed_ && outlineCompleteEQ_)) {
        first = -1;
        for (int32_t i = 0; i < n; ++i)
            if (std::fabs(points[i].y - y0) > 0.3f) {
                first = i;
                break;
            }
        if (first < 0)
            return;
        last = n;
        for (int32_t i = first + 1; i < n; ++i)
            if (std::fabs(points[i].y - y0) < 0.3f) {
                last = i + 1;
                break;
            }
    }
    if (last - first >= 2)
        context.strokePolyline(points + first, last - first, bandOutlineWidth_);
}

void AM_View_GenericEQ_View::drawHandle(AM_Context& context, int32_t b) {
    const float sx = scaleX(), sy = scaleY();
    const float w = handles_[size_t(b)].width, h = handles_[size_t(b)].height;
    const vec2 centre = handleCentre(b);
    const AM_Colour* colour = getColour(kHandle + b);
    if (colour != nullptr)
        context.setPaintColour(colour);
    else
        context.setPaintRGBA(1, 1, 1, 1);
    context.fillCircle(centre, 0.5f * w * sy);
    // Without a handle colour the band stays a plain white disc with no ring, highlight or number.
    if (colour == nullptr)
        return;
    if (const AM_Colour* ring = getColour(kHandleOutline); ring != nullptr) {
        context.setPaintRGBA(ring->red, ring->green, ring->blue, b == grabbed_ ? ring->alpha : ring->alpha * handleInactiveAlpha_);
        // The ring ends flush with the disc: for w = 10 at scale 1 its radius is 4.75 and its
        // stroke 0.5, so it covers 4.5 to 5.
        context.strokeCircle(centre, (0.45f * w + 0.025f * w) * sy, 0.05f * w * sy);
    }
    if (handleHighlightAlpha_ != 0.0f) {
        const float r = 0.2f * w * sy;
        context.setPaintRGBA(1, 1, 1, std::clamp(handleHighlightAlpha_, 0.0f, 1.0f));
        context.fillCircle(vec2{centre.x - r, centre.y - r}, r);
    }
    if (const AM_Colour* text = getColour(kHandleText); text != nullptr) {
        char number[16];
        std::snprintf(number, sizeof(number), "%d", int(b + 1));
        const float tw = 1.15f * w * sx, th = 1.15f * h * sy;
        const float cy = bounds_.y + bounds_.height / 2.0f - 2.0f * gain_[size_t(b)] * sy;
        context.setPaintColour(text);
        context.drawText(number, AM_Rect{centre.x - tw / 2.0f, cy - th / 2.0f + getFontVOffset(), tw, th}, getFontAlignment(), getFontVAlignment());
    }
}

// ---- mouse

bool AM_View_GenericEQ_View::mouseDown(vec2 point, uint32_t modifiers) {
    if ((modifiers & kAlt) != 0) {
        for (int32_t port = 0; port < kEditPorts; ++port) {
            const float v = *getParameterValuePointer(port);
            setNormalisedValue(port, &v);
        }
        return false;
    }
    invalidate();
    rightButton_ = (modifiers & kRightButton) != 0;
    lastY_ = point.y;
    // The lowest band wins where handles overlap, and bands come before the gain handle, whose
    // grabbed_ value is the band count.
    for (int32_t b = 0; b < bandCount_; ++b)
        if (hitsBand(b, point)) {
            grabbed_ = b;
            keyBand_ = b;
            const vec2 c = handleCentre(b);
            // The vertical offset is taken from height / 2, as in dragStep, and not from c.y,
            // which is half a pixel higher and would shift the gain by 0.25 at scale 1. With the
            // middle at 100 and gain 6 the centre is 88; a press at 90 stores 2, and a drag to 80
            // gives (100 - 78) * 0.5 = 11.
            grabOffset_ = vec2{point.x - c.x, point.y - (bounds_.y + bounds_.height / 2.0f - 2.0f * gain_[size_t(b)] * scaleY())};
            return true;
        }
    if (hitsGainHandle(point)) {
        grabbed_ = bandCount_;
        return true;
    }
    grabbed_ = -1;
    if (!rightButton_)
        return true;
    popupMenu(point);
    return false;
}

void AM_View_GenericEQ_View::popupMenu(vec2 point) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    viewMan->beginMenu(this, point, 0);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    menu.addMenuItem(0, AM_MenuCommand::make(kMenuKind, kCopy), "Copy", 0, nullptr);
    menu.addMenuItem(0, AM_MenuCommand::make(kMenuKind, kPaste), "Paste", 0, nullptr);
    menu.addMenuItem(0, 0, "", AM_MenuFlags::kSeparator, nullptr);
    menu.addMenuItem(0, AM_MenuCommand::make(kMenuKind, kClear), "Clear", 0, nullptr);
    const ParamInfo* info = getParamInfo(kEQMode);
    AM_View_Interface* vi = viewMan->getViewInterface();
    if (info != nullptr && vi != nullptr && info->kind() == AM_ParamType::kStepped && std::isfinite(info->minValue) &&
        std::isfinite(info->maxValue) && info->maxValue - info->minValue >= 1.0f) {
        menu.addMenuItem(0, 0, "", AM_MenuFlags::kSeparator, nullptr);
        const int32_t count = std::min(int32_t(info->maxValue - info->minValue) + 1, kMaximumModes);
        for (int32_t i = 0; i < count; ++i) {
            const float v = info->minValue + float(i);
            char text[32] = {};
            vi->getParameterText(info->ParamID, &v, text);
            text[sizeof(text) - 1] = 0;
            const bool current = int32_t(v) == mode_;
            menu.addMenuItem(0, AM_MenuCommand::make(kMenuKind, kModeBase + i), text,
                             AM_MenuFlags::kCheckable | (current ? AM_MenuFlags::kChecked : 0), nullptr);
        }
    }
    viewMan->runMenu();
}

// Output gain and Q move by the distance since the last step, while frequency and gain are set
// from the pointer's position less the grab offset.
void AM_View_GenericEQ_View::dragStep(vec2 point) {
    if (grabbed_ < 0 || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const float sx = scaleX(), sy = scaleY();
    if (grabbed_ == bandCount_) {
        const float dy = point.y - lastY_;
        if (dy == 0.0f)
            return;
        lastY_ = point.y;
        // Moving up 10 pixels at scale 1 adds 5. lastY_ follows the pointer even at the limit, so
        // turning back takes effect at once.
        const float g = std::clamp(outputGain_ - 0.5f * dy / sy, -36.0f, 36.0f);
        setNormalisedValue(kOutputGain, &g);
        return;
    }
    // True when a mode with fewer bands arrived during the drag and the index no longer names a
    // shown band.
    if (grabbed_ >= bandCount_)
        return;
    const size_t b = size_t(grabbed_);
    if (rightButton_) {
        const float dy = point.y - lastY_;
        lastY_ = point.y;
        const float q = std::clamp(q_[b] - dy, 0.0f, 100.0f);
        setNormalisedValue(kQ + grabbed_, &q);
        return;
    }
    const float f = std::clamp((point.x - x0() - grabOffset_.x) * 0.5f / sx, 0.0f, 100.0f);
    setNormalisedValue(kFreq + grabbed_, &f);
    // The gain whose handle centre lies under the pointer less the grab offset, so that a
    // press and release without a move leaves the band as it was.
    const float g = std::clamp((bounds_.y + bounds_.height / 2.0f - (point.y - grabOffset_.y)) * 0.5f / sy, -24.0f, 24.0f);
    setNormalisedValue(kGain + grabbed_, &g);
}

void AM_View_GenericEQ_View::mouseDrag(vec2 point, uint32_t) { dragStep(point); }

void AM_View_GenericEQ_View::mouseUp(vec2 point, uint32_t) {
    // Applies the release point while grabbed_ still names the target.
    dragStep(point);
    grabbed_ = -1;
    invalidate();
}

void AM_View_GenericEQ_View::mouseDoubleClick(vec2 point, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    for (int32_t b = 0; b < bandCount_; ++b) {
        if (!hitsBand(b, point))
            continue;
        if (const ParamInfo* info = getParamInfo(kGain + b); info != nullptr && viewMan != nullptr) {
            // The undo object is made before the default is sent and finishUndo follows it, so the
            // reset lies between the two.
            viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
            const float d = AM_EQViewSupport::defaultOf(*this, kGain + b, 0.0f);
            setNormalisedValue(kGain + b, &d);
            viewMan->finishUndo();
        }
        break;
    }
    invalidate();
    grabbed_ = -1;
}

bool AM_View_GenericEQ_View::keyChar(int32_t key, uint32_t modifiers) {
    // At least 1, so the limits of the clamps below stay in order even with no band shown.
    const int32_t bands = std::max(bandCount_, 1);
    if (key == kKeyLeft || key == kKeyRight) {
        keyBand_ = std::clamp(keyBand_ + (key == kKeyRight ? 1 : -1), 0, bands - 1);
        return true;
    }
    if (key != kKeyUp && key != kKeyDown && key != kKeyReturn)
        return AM_FontControl::keyChar(key, modifiers);
    // The mode may have changed to fewer bands since keyBand_ was set.
    keyBand_ = std::clamp(keyBand_, 0, bands - 1);
    const int32_t port = kGain + keyBand_;
    const float step = (modifiers & kShift) != 0 ? 0.1f : 0.5f;
    const float v = key == kKeyReturn ? AM_EQViewSupport::defaultOf(*this, port, 0.0f)
                                      : AM_EQViewSupport::clampToPort(*this, port, gain_[size_t(keyBand_)] + (key == kKeyUp ? step : -step), -24.0f, 24.0f);
    AM_EQViewSupport::sendAsOneUndo(*this, port, v);
    return true;
}

// ---- menus

bool AM_View_GenericEQ_View::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen)
        return true;
    if (tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == 5)
        return true;
    if (tag != kContextMenuTag && AM_MenuCommand::kind(item.command) == kMenuKind) {
        const int32_t argument = AM_MenuCommand::argument(item.command);
        auto& buffer = copyBuffer();
        if (argument == kCopy) {
            // The mode is not among the edit ports, so Copy, Paste and Clear leave it alone.
            for (int32_t port = 0; port < kEditPorts; ++port)
                buffer[size_t(port)] = *getParameterValuePointer(port);
        } else if (argument == kPaste) {
            for (int32_t port = 0; port < kEditPorts; ++port)
                setNormalisedValue(port, &buffer[size_t(port)]);
        } else if (argument == kClear) {
            // Ports without parameter info, or whose kind has its lowest bit unset, are passed
            // over and keep their value.
            for (int32_t port = 0; port < kEditPorts; ++port)
                if (const ParamInfo* info = getParamInfo(port); info != nullptr && (info->kind() & 1u) != 0) {
                    const float d = info->defaultValue;
                    setNormalisedValue(port, &d);
                }
        } else if (argument >= kModeBase) {
            const float mode = float(argument - kModeBase);
            AM_STD::log("handled perform menu is called. switching eq mode to %d", int(argument - kModeBase));
            setNormalisedValue(kEQMode, &mode);
        }
        invalidate();
        return true;
    }
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}
