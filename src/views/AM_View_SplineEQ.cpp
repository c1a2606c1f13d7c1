/*
 * Turns four stored bands into curves, handles and a summed curve, and turns pointer, wheel and
 * key input back into band and port values. Each draw sets the size of the axes, rebuilds the
 * curves and leaves the handle centres behind; hover, drag and double click test against those
 * centres, so no handle can be hit before the first draw. Host values arrive through setPortValue,
 * which drops them while a handle is hovered or dragged, so the edit handlers change the band
 * themselves before they send its port value.
 */
#include "views/AM_View_SplineEQ.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "views/AM_EQViewSupport.h"

namespace {

using AM_EQViewSupport::PortSpec;
namespace R = AM_SplineEQResponse;

// The order has to match enum Port, because ports are addressed by index: three groups of eight,
// so "Gain Band 3" is 8 + 2 = 10, then the single ports at 24, 25 and 26. The list is built on the
// first call and lives until the program ends, so its data pointer stays valid.
const std::vector<AM_PortDescriptor>& ports() {
    static const std::vector<AM_PortDescriptor> descriptors = [] {
        std::vector<PortSpec> specs;
        for (const char* base : {"Freq", "Gain", "Q"})
            for (int32_t b = 1; b <= AM_View_SplineEQ::kPortBands; ++b)
                specs.push_back({std::string(base) + " Band " + std::to_string(b), AM_ParamType::kContinuous});
        for (const char* name : {"Global Gain", "Snapshot Morph", "Morph Gain 1"})
            specs.push_back({name, AM_ParamType::kContinuous});
        return AM_EQViewSupport::makePorts(specs);
    }();
    return descriptors;
}

// Listed in the order of enum Colour, because draw asks for a group's base plus the band:
// "HoveredFill3" is 23 + 2 = 25. The assertion below checks the number of names but not their
// order.
const char* const kColours[] = {"Background",     "Zero Line",      "Mixed Curve",    "Handle1",        "Handle2",
                                "Handle3",        "Handle4",        "Curve1",         "Curve2",         "Curve3",
                                "Curve4",         "Fill1",          "Fill2",          "Fill3",          "Fill4",
                                "HoveredHandle1", "HoveredHandle2", "HoveredHandle3", "HoveredHandle4", "HoveredCurve1",
                                "HoveredCurve2",  "HoveredCurve3",  "HoveredCurve4",  "HoveredFill1",   "HoveredFill2",
                                "HoveredFill3",   "HoveredFill4"};
static_assert(sizeof(kColours) / sizeof(kColours[0]) == AM_View_SplineEQ::kColourCount);
const char* const kGraphics[] = {"Background"};

}  // namespace

// A band's index field equals its place in the array; draw compares it with hovered_, which is a
// handle index.
AM_View_SplineEQ::AM_View_SplineEQ(AM_ViewMan* viewMan, const AM_Rect& bounds)
    : AM_FontControl(viewMan, bounds),
      bands_{Band{2, 100.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0},
             Band{0, 500.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1},
             Band{0, 2000.0f, 0.0f, 0.0f, 1.0f, 0.0f, 2},
             Band{4, 10000.0f, 0.0f, 0.0f, 1.0f, 0.0f, 3}} {
    initPorts(0, kPortCount, ports().data(), 0, nullptr, kColourCount, kColours, 1, kGraphics, false);
    setTypeName("SplineEQ_View");
}

// The floor of one pixel keeps the height above zero in a control smaller than its margins;
// mouseDrag divides by it.
AM_Rect AM_View_SplineEQ::plotRect() const {
    return AM_Rect{bounds_.x + margin_, bounds_.y + margin_, std::max(bounds_.width - 2.0f * margin_, 1.0f),
                   std::max(bounds_.height - 2.0f * margin_, 1.0f)};
}

// A power curve p^k over the Q range, with k chosen so that the middle position gives a Q of 4;
// this needs qmin < 4 < qmax. With qmin 0 and qmax 16, k is log(0.25) / log(0.5) = 2, so position
// 25 gives 0.0625 * 16 = 1. At position 0 the logarithm is minus infinity and exp turns it into 0,
// which leaves qmin.
float AM_View_SplineEQ::qOfPosition(float position) const {
    const float range = axes_.qmax - axes_.qmin;
    const float p = std::clamp(position, 0.0f, 100.0f) * 0.01f;
    return std::exp(std::log(p) * std::log((4.0f - axes_.qmin) / range) / std::log(0.5f)) * range + axes_.qmin;
}

// Undoes qOfPosition by raising to 1/k. In the same example a Q of 1 is 1/16 of the range, its
// square root is 0.25, and the position is 25. A Q outside the range ends at 0 or 100.
float AM_View_SplineEQ::positionOfQ(float q) const {
    const float range = axes_.qmax - axes_.qmin;
    const float g = std::clamp((q - axes_.qmin) / range, 0.0f, 1.0f);
    return std::pow(g, std::log(0.5f) / std::log((4.0f - axes_.qmin) / range)) * 100.0f;
}

void AM_View_SplineEQ::redraw() { invalidate(); }

void AM_View_SplineEQ::setPortValue(int32_t port, const float* value) {
    // A handle under the pointer follows the pointer, not the host.
    if (dragging_ || hovering_)
        return;
    // A missing or non-finite value leaves the bands as they are but is still passed on to the
    // base class below.
    if (AM_EQViewSupport::finite(value)) {
        const float v = *value;
        // Ports 0 to 23 are groups of eight, so the remainder is the band: port 10 gives band 2 of
        // the gain group.
        const int32_t band = port % kPortBands;
        // The port set names eight bands; the view holds four, so ports of bands 5 to 8 only store.
        if (port < kGlobalGain && band < kBands) {
            Band& b = bands_[size_t(band)];
            if (port < kGain) {
                b.portValue = v;
                // The value counts semitones from note 33: 0 is one octave below 110 Hz, so 55 Hz,
                // and 12 gives 110 Hz.
                b.frequency = 110.0f * R::exp2a((v + 57.0f - 69.0f) / 12.0f);
            } else if (port < kQ) {
                b.gain = v;
            } else {
                b.q = qOfPosition(v);
            }
        } else if (port == kGlobalGain) {
            const float h = plotRect().height;
            // Pixels to shift the picture, negative upwards. With a range of -12..12 and a height
            // of 200, a value of 6 gives 100 - 200 * 18 / 24 = -50.
            globalOffset_ = h / 2.0f - h * (v - axes_.gmin) / (axes_.gmax - axes_.gmin);
        } else if (port == kSnapshotMorph) {
            AM_STD::log("MORPH: %f", double(v));
        }
    }
    AM_FontControl::setPortValue(port, value);
    redraw();
}

// The handle position that the builder reports is dropped; draw works it out from the frequency
// instead.
bool AM_View_SplineEQ::computeBandCurve(std::vector<vec2>& out, const Band& band) {
    float handleX = 0.0f;
    return builder_.computeBandCurve(axes_, band.type, band.frequency, band.gain, band.q, out, handleX);
}

void AM_View_SplineEQ::draw(AM_Context& context) {
    const AM_Rect plot = plotRect();
    // The curve builder and the frequency and gain conversions read the size from axes_, so it
    // must be set before any of them runs.
    axes_.width = plot.width;
    axes_.height = plot.height;
    handles_.clear();
    const float yz = plot.y + plot.height / 2.0f + globalOffset_;
    context.saveState();
    context.clipToRect(bounds_);
    for (int32_t p = 0; p < kBands; ++p) {
        const Band& band = bands_[size_t(p)];
        const bool lit = band.index == hovered_;
        std::vector<vec2>& curve = curves_[size_t(p)];
        hasCurve_[size_t(p)] = computeBandCurve(curve, band);
        if (!hasCurve_[size_t(p)])
            continue;
        shifted_.clear();
        // The outline starts and ends on the zero line, so the fill covers the area between the
        // curve and that line.
        shifted_.push_back(vec2{plot.x, yz});
        for (const vec2& v : curve)
            shifted_.push_back(vec2{v.x + plot.x, v.y + plot.y + globalOffset_});
        // One point per pixel is more than a smooth curve needs: points that lie within a
        // twentieth of a pixel of their neighbours' line are left out of the drawn outline.
        const int32_t kept = optimizePath(shifted_.data() + 1, int32_t(shifted_.size()) - 1, 0.0f, 0.05f);
        // The simplified points stay in place behind the first zero-line point, hence one more
        // than the kept count.
        shifted_.resize(size_t(kept) + 1);
        shifted_.push_back(vec2{plot.x + plot.width, yz});
        if (const AM_Colour* fill = getColour((lit ? kHoveredFill : kFill) + p); fill != nullptr) {
            context.setPaintColour(fill);
            context.fillPolygon(shifted_.data(), int32_t(shifted_.size()));
        }
        if (const AM_Colour* line = getColour((lit ? kHoveredCurve : kCurve) + p); line != nullptr) {
            context.setPaintColour(line);
            // Leaves out the first and last points, which belong only to the fill, so no vertical
            // edges are stroked.
            context.strokePolyline(shifted_.data() + 1, int32_t(shifted_.size()) - 2, 1.0f);
        }
    }
    applyFont(context);
    for (int32_t p = 0; p < kBands; ++p) {
        const Band& band = bands_[size_t(p)];
        const bool lit = band.index == hovered_;
        float x = plot.x + R::frequencyToX(axes_, band.frequency);
        float y = plot.y + R::gainToY(axes_, std::isfinite(band.gain) ? band.gain : 0.0f) + globalOffset_;
        if (!std::isfinite(y))
            y = yz;
        // Stored before the colour test can skip the band, so that handle i stays band i for
        // handleAt and the edit handlers.
        handles_.push_back(vec2{x, y});
        const AM_Colour* colour = getColour((lit ? kHoveredHandle : kHandle) + p);
        if (colour == nullptr)
            continue;
        context.setPaintColour(colour);
        if (lit) {
            char text[32];
            std::snprintf(text, sizeof(text), "%d Hz", int32_t(std::clamp(band.frequency, 0.0f, 1.0e6f) + 0.5f));
            // The label sits 20 pixels right of its handle, or left of it when less than 40 pixels
            // remain to the plot's right edge.
            const float left = x + 40.0f > plot.x + plot.width ? x - 20.0f : x + 20.0f;
            float top = y > plot.y + plot.height / 2.0f ? y + 5.0f : y - 20.0f;
            if (top - 10.0f < plot.y)
                top += 10.0f;
            else if (top + 10.0f > plot.bottom())
                top -= 20.0f;
            context.drawText(text, AM_Rect{left - 10.0f, top - 5.0f, 20.0f, 10.0f}, 1, 1);
        }
        context.fillCircle(vec2{x, y}, handleRadius_ - 4.0f);
        context.strokeCircle(vec2{x, y}, handleRadius_, 2.0f);
    }
    if (const AM_Colour* zero = getColour(kZeroLine); zero != nullptr) {
        context.setPaintColour(zero);
        context.drawLine(vec2{plot.x, yz}, vec2{plot.x + plot.width, yz}, 2.0f);
    }
    // The sum: each band's distance from the zero line, pixel by pixel. A curve's point of
    // pixel x follows its first point, which the spline keeps in front.
    mixed_.clear();
    const float zeroRel = plot.height / 2.0f;
    for (int32_t x = 0; float(x) < plot.width; ++x) {
        float y = zeroRel;
        for (int32_t p = 0; p < kBands; ++p) {
            // Distances above the zero line add up. With zeroRel 100 and two curves at 80 and 110,
            // the sum is 100 - 20 + 10 = 90. Bands without a curve at this pixel add nothing.
            const std::vector<vec2>& curve = curves_[size_t(p)];
            if (hasCurve_[size_t(p)] && size_t(x) + 1 < curve.size())
                y -= zeroRel - curve[size_t(x) + 1].y;
        }
        if (std::isfinite(y))
            mixed_.push_back(vec2{float(x) + plot.x, y + plot.y + globalOffset_});
    }
    if (const AM_Colour* mix = getColour(kMixedCurve); mix != nullptr && mixed_.size() > 1) {
        // Simplified in a scratch copy, because mixed_ is handed out by getMixedCurve and keeps
        // its point per pixel.
        shifted_.assign(mixed_.begin(), mixed_.end());
        const int32_t kept = optimizePath(shifted_.data(), int32_t(shifted_.size()), 0.0f, 0.05f);
        context.setPaintColour(mix);
        context.strokePolyline(shifted_.data(), kept, 2.0f);
    }
    context.restoreState();
}

// The hit area is a square around the centre, not the drawn circle. Where handles overlap, the
// lowest band wins.
int32_t AM_View_SplineEQ::handleAt(vec2 point) const {
    for (size_t i = 0; i < handles_.size(); ++i)
        if (std::fabs(point.x - handles_[i].x) <= handleRadius_ && std::fabs(point.y - handles_[i].y) <= handleRadius_)
            return int32_t(i);
    return -1;
}

void AM_View_SplineEQ::mouseMove(vec2, vec2 point) {
    hovered_ = handleAt(point);
    hovering_ = hovered_ >= 0;
    redraw();
}

bool AM_View_SplineEQ::mouseEnter(vec2 point) {
    mouseMove(point, point);
    return true;
}

// Clearing the flag lets setPortValue take host values again, unless a drag is still going on.
void AM_View_SplineEQ::mouseLeave() {
    hovering_ = false;
    redraw();
}

// Arrow keys carry on with the band grabbed last. A press beside the handles returns false and
// leaves the key band alone.
bool AM_View_SplineEQ::mouseDown(vec2 point, uint32_t) {
    grabbed_ = handleAt(point);
    dragging_ = grabbed_ >= 0;
    if (dragging_)
        keyBand_ = grabbed_;
    return dragging_;
}

void AM_View_SplineEQ::mouseDrag(vec2 point, uint32_t) {
    if (!dragging_ || grabbed_ < 0 || grabbed_ >= kBands || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const AM_Rect plot = plotRect();
    const float x = std::clamp(point.x - plot.x, 0.0f, plot.width);
    const float y = std::clamp(point.y - plot.y, 0.0f, plot.height);
    Band& band = bands_[size_t(grabbed_)];
    band.frequency = R::xToFrequency(axes_, x);
    band.portValue = R::pitchOf(band.frequency) - 33.0f;
    // The top of the plot is gmax and the bottom gmin: at -12..12 and a height of 200, y = 50
    // gives -12 + 24 * 0.75 = 6 dB.
    band.gain = axes_.gmin + (axes_.gmax - axes_.gmin) * (y - plot.height) / -plot.height;
    redraw();
    // Both values are copied first, so nothing that the first send changes in the band can alter
    // the second.
    const float portValue = band.portValue, gain = band.gain;
    setNormalisedValue(kFreq + grabbed_, &portValue);
    setNormalisedValue(kGain + grabbed_, &gain);
}

void AM_View_SplineEQ::mouseUp(vec2, uint32_t) { dragging_ = false; }

void AM_View_SplineEQ::mouseDoubleClick(vec2 point, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    // Handles that overlap under the pointer are all reset, unlike a press, which takes the first
    // one.
    for (size_t i = 0; i < handles_.size() && i < size_t(kBands); ++i) {
        if (std::fabs(point.x - handles_[i].x) > handleRadius_ || std::fabs(point.y - handles_[i].y) > handleRadius_)
            continue;
        bands_[i].gain = 0.0f;
        const float zero = 0.0f;
        const int32_t port = kGain + int32_t(i);
        // The undo entry is created before the new value is sent; made afterwards, it could only
        // find the changed parameter. Without parameter info the value still goes out, but with no
        // undo entry.
        if (const ParamInfo* info = getParamInfo(port); info != nullptr && viewMan != nullptr)
            viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
        setNormalisedValue(port, &zero);
    }
    if (viewMan != nullptr)
        viewMan->finishUndo();
    redraw();
}

void AM_View_SplineEQ::mouseWheel(int32_t steps, uint32_t) {
    if (hovered_ < 0 || hovered_ >= kBands)
        return;
    Band& band = bands_[size_t(hovered_)];
    // Starts from q and not from qPosition, because setPortValue updates only q. One wheel step is
    // one position: a Q of 4 is at 50, so three steps up lead to 53.
    const float position = std::clamp(positionOfQ(band.q) + float(steps), 0.0f, 100.0f);
    band.q = qOfPosition(position);
    band.qPosition = position;
    redraw();
    AM_ViewMan* viewMan = getViewMan();
    const int32_t port = kQ + hovered_;
    // The flag set here keeps further wheel steps from adding an undo entry each while it stays
    // set.
    if (const ParamInfo* info = getParamInfo(port); info != nullptr && viewMan != nullptr && !viewMan->getWheelUndoFlag()) {
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
        viewMan->setWheelUndoFlag(true);
    }
    // The port carries the position 0..100, not the Q; setPortValue converts it with qOfPosition.
    setNormalisedValue(port, &position);
}

bool AM_View_SplineEQ::keyChar(int32_t key, uint32_t modifiers) {
    if (key == kKeyLeft || key == kKeyRight) {
        // The choice stops at the first and last band and does not wrap round.
        keyBand_ = std::clamp(keyBand_ + (key == kKeyRight ? 1 : -1), 0, kBands - 1);
        return true;
    }
    if (key != kKeyUp && key != kKeyDown && key != kKeyReturn)
        return AM_FontControl::keyChar(key, modifiers);
    Band& band = bands_[size_t(keyBand_)];
    const float step = (modifiers & kShift) != 0 ? 0.1f : 0.5f;
    float gain = 0.0f;
    // Return skips this and sends a gain of 0.
    if (key != kKeyReturn)
        gain = AM_EQViewSupport::clampToPort(*this, kGain + keyBand_, band.gain + (key == kKeyUp ? step : -step), axes_.gmin, axes_.gmax);
    band.gain = gain;
    AM_EQViewSupport::sendAsOneUndo(*this, kGain + keyBand_, gain);
    redraw();
    return true;
}

bool AM_View_SplineEQ::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen || tag == 0)
        return true;
    // Commands of this kind from the context menu are reported as handled and do not reach the
    // base class.
    if (tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == 5)
        return true;
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}
