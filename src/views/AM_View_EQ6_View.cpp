/*
 * Shows and edits a multi-band equalizer as two curves, one from the values the user sets and one
 * from the values the engine reports, with a draggable handle for each band that has a graphic. A
 * Design record gives the band count, names and start values, and init() turns it into ports,
 * graphics and value arrays. Incoming values reach edit_, display_ or mode_ through
 * setPortValue(), and draw() rebuilds both curves from them. Mouse, keys and menu change values
 * through the base class or the support helpers, so the mode only decides which shapes are drawn.
 * The copy buffer is shared by the views of the process.
 */
#include "views/AM_View_EQ6_View.h"

#include <algorithm>
#include <cmath>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"
#include "views/AM_EQViewSupport.h"

namespace {

// The order must match the colour indices that getColour() is given in draw(), and the count of
// four is repeated in the initPorts() call.
const char* const kColours[] = {"Background", "Border", "Value", "Meter"};
// Marks the commands this view puts in its own menu, so that handleMenuCommand() can tell them
// from those it must leave to the base class.
constexpr int32_t kMenuKind = 0x4536;
// Mode entries start at 16 so that they cannot collide with the edit commands: mode entry 3
// travels as argument 19, and the handler subtracts 16 again.
enum MenuArgument : int32_t { kCopy = 0, kPaste = 1, kClear = 2, kModeBase = 16 };
constexpr int32_t kPannedEntry = 4;  // offered only when the mode parameter reaches it

using namespace AM_EQBandShapes;

}  // namespace

// The fields are filled by position. Both name lists are walked in full when the ports are made,
// and both frequency lists are indexed by band, so each needs one entry per band.
AM_View_EQ6_View::Design AM_View_EQ6_View::sixBand() {
    return Design{"EQ6_View",
                  6,
                  {"LowShelf", "Mid1", "Mid2", "Mid3", "Mid4", "HiShelf"},
                  {"S/Q Low", "Q Mid1", "Q Mid2", "Q Mid3", "Q Mid4", "S/Q High"},
                  "EQ6_View",
                  {0, 20, 40, 60, 80, 100},
                  {20, 40, 60, 80, 20, 40},
                  {"EQ"},
                  false};
}

AM_View_EQ6_View::AM_View_EQ6_View(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_View_EQ6_View(viewMan, bounds, sixBand()) {}

// The design has to be in place before init() runs, because the port list, the graphic names and
// the array sizes are all derived from it.
AM_View_EQ6_View::AM_View_EQ6_View(AM_ViewMan* viewMan, const AM_Rect& bounds, Design design)
    : AM_ViewControl(viewMan, bounds), design_(std::move(design)) {
    init();
}

// Ports are laid out as all frequencies, all gains, all Qs and the output gain, then the same
// sequence again as " M" meters, then the mode. With six bands that is 0 to 5, 6 to 11, 12 to 17
// and 18, meters from 19 to 37, and the mode at 38. The port helpers and setPortValue() rely on
// this order.
void AM_View_EQ6_View::init() {
    std::vector<AM_EQViewSupport::PortSpec> specs;
    for (const char* suffix : {"", " M"}) {
        const uint32_t type = *suffix == 0 ? AM_ParamType::kContinuous : AM_ParamType::kMeter;
        for (const std::string& band : design_.bandNames)
            specs.push_back({"Freq " + band + suffix, type});
        for (const std::string& band : design_.bandNames)
            specs.push_back({"Gain " + band + suffix, type});
        for (const std::string& q : design_.qNames)
            specs.push_back({q + suffix, type});
        specs.push_back({std::string("Output Gain") + suffix, type});
    }
    specs.push_back({"EQ Mode", AM_ParamType::kStepped});
    ports_ = AM_EQViewSupport::makePorts(specs);
    // Index 0 is the background, 1 up to the band count are the band handles, and the gain handle
    // comes last; handleGraphic() depends on it.
    graphicNames_.push_back(design_.graphicPrefix + "Background");
    for (int32_t b = 1; b <= design_.bands; ++b)
        graphicNames_.push_back(design_.graphicPrefix + "Handle" + std::to_string(b));
    graphicNames_.push_back(design_.graphicPrefix + "GainHandle");
    // Pointers are taken only once graphicNames_ is complete, since a later push_back could move
    // the strings and leave them dangling.
    std::vector<const char*> graphics;
    for (const std::string& name : graphicNames_)
        graphics.push_back(name.c_str());
    initPorts(0, int32_t(ports_.size()), ports_.data(), 0, nullptr, 4, kColours, int32_t(graphics.size()), graphics.data(), true);
    setTypeName(design_.typeName);
    // Gains, Qs and the output gain start at zero; only the frequencies get start values from the
    // design.
    edit_.assign(size_t(editCount()), 0.0f);
    display_.assign(size_t(editCount()), 0.0f);
    for (int32_t b = 0; b < design_.bands; ++b) {
        edit_[size_t(b)] = design_.editFrequencies[size_t(b)];
        display_[size_t(b)] = design_.displayFrequencies[size_t(b)];
    }
    // Sized once here, because buildRow() writes by index and never resizes.
    row_.assign(kRowPoints, vec2{});
    meterRow_.assign(kRowPoints, vec2{});
}

// The function-local static outlives a single view, so values copied in one can be pasted into
// another. Until the first copy it holds zeros.
std::vector<float>& AM_View_EQ6_View::copyBuffer() {
    static std::vector<float> buffer(19, 0.0f);
    return buffer;
}

// ---- values

const float* AM_View_EQ6_View::getParameterValuePointer(int32_t port) {
    // Only the edited ports have storage to point at; meter ports and the mode port yield null.
    // The pointers stay valid because edit_ is not resized after init().
    return port >= 0 && port < editCount() ? &edit_[size_t(port)] : nullptr;
}

// Sorts a value by port range: below editCount() it is an edited value, in the next editCount()
// ports an engine value, and after those comes the mode. Non-finite values are not stored in this
// view's arrays. The base class is called in every case.
void AM_View_EQ6_View::setPortValue(int32_t port, const float* value) {
    if (AM_EQViewSupport::finite(value)) {
        if (port >= 0 && port < editCount())
            edit_[size_t(port)] = *value;
        else if (port >= editCount() && port < 2 * editCount())
            display_[size_t(port - editCount())] = *value;
        else if (port == modePort())
            mode_ = int32_t(std::lround(std::clamp(*value, -1.0e6f, 1.0e6f)));
    }
    AM_ViewControl::setPortValue(port, value);
}

// Polls the meter half of the ports only, 19 to 37 with six bands.
void AM_View_EQ6_View::onTimer() { AM_EQViewSupport::pollDisplayPorts(*this, editCount(), 2 * editCount() - 1); }

// ---- shapes

AM_EQBandShapes::Scale AM_View_EQ6_View::scale() const { return Scale{100.0f, 1.0f, 1.0f, false, design_.guardWrites}; }

void AM_View_EQ6_View::addPeakShape(vec2* row, int32_t n, float p, float a, float q) { addPeak(row, n, p, a, q, scale()); }
void AM_View_EQ6_View::addLowShelfShape(vec2* row, int32_t n, float p, float a, float q) { addLowShelf(row, n, p, a, q, scale()); }
void AM_View_EQ6_View::addHighShelfShape(vec2* row, int32_t n, float p, float a, float q) { addHighShelf(row, n, p, a, q, scale()); }
void AM_View_EQ6_View::addLowPassShape(vec2* row, int32_t n, float p, float a, float q) { addLowPass(row, n, p, a, q, scale()); }
void AM_View_EQ6_View::addHighPassShape(vec2* row, int32_t n, float p, float a, float q) { addHighPass(row, n, p, a, q, scale()); }
void AM_View_EQ6_View::addBandPassShape(vec2* row, int32_t n, float p, float a, float q) { addBandPass(row, n, p, a, q, scale()); }

// Adds one band's shape to a row that already holds the baseline and earlier bands. An unknown
// type leaves the row as it is.
void AM_View_EQ6_View::addShape(vec2* row, int32_t type, float p, float a, float q) {
    switch (type) {
        case kPeak: addPeakShape(row, kRowPoints, p, a, q); break;
        case kBandPass: addBandPassShape(row, kRowPoints, p, a, q); break;
        case kLowShelf: addLowShelfShape(row, kRowPoints, p, a, q); break;
        case kLowPass: addLowPassShape(row, kRowPoints, p, a, q); break;
        case kHighShelf: addHighShelfShape(row, kRowPoints, p, a, q); break;
        case kHighPass: addHighPassShape(row, kRowPoints, p, a, q); break;
        default: break;
    }
}

// Pairs of band index and shape for a mode. Mode 0 follows the design: six bands give a low shelf,
// four peaks and a high shelf. The other modes name bands 0 to 3 outright, so a design that offers
// them needs at least four bands.
std::vector<std::pair<int32_t, int32_t>> AM_View_EQ6_View::layout(int32_t mode) const {
    const int32_t last = design_.bands - 1;
    switch (mode) {
        case 0: {
            std::vector<std::pair<int32_t, int32_t>> bands{{0, kLowShelf}};
            for (int32_t b = 1; b < last; ++b)
                bands.emplace_back(b, kPeak);
            bands.emplace_back(last, kHighShelf);
            return bands;
        }
        case 1: return {{0, kPeak}, {1, kPeak}, {2, kPeak}, {3, kPeak}};
        case 2: return {{0, kLowPass}, {1, kBandPass}, {2, kBandPass}, {3, kHighPass}};
        case 3:
        case 4: return {{0, kBandPass}, {1, kBandPass}, {2, kBandPass}, {3, kBandPass}};
        default: return {{0, kLowShelf}, {1, kPeak}, {2, kPeak}, {3, kHighShelf}};
    }
}

// Resets the row to the baseline before adding, since the shapes accumulate and the last frame's
// curve would otherwise remain. Points lie 2 pixels apart in x, and gains are doubled to match the
// 2 pixels per unit used for the handles: a gain of 3 with an added output gain of 2 is passed on
// as 10.
void AM_View_EQ6_View::buildRow(std::vector<vec2>& row, float y0, const float* values, float outputGain, bool addOutput) {
    for (int32_t i = 0; i < kRowPoints; ++i)
        row[size_t(i)] = vec2{x0() + 2.0f * float(i), y0};
    for (const auto& [b, type] : layout(mode_)) {
        const float gain = values[gainPort(b)] + (addOutput ? outputGain : 0.0f);
        addShape(row.data(), type, values[freqPort(b)], 2.0f * gain, values[qPort(b)]);
    }
}

// ---- drawing

const AM_Graphic* AM_View_EQ6_View::handleGraphic(int32_t b) const {
    const AM_Graphic* g = getGraphic(1 + b);
    return g != nullptr && g->getWidth() > 0 && g->getHeight() > 0 ? g : nullptr;
}

// Positions come from the edited values, so handles follow the user and not the engine's meters. A
// band gain of 6 lifts its handle 12 pixels above the middle, and a frequency of 50 centres it 100
// pixels right of x0(). The gain handle sits against the right edge and moves only vertically.
AM_Rect AM_View_EQ6_View::handleRect(int32_t b) const {
    const AM_Graphic* g = handleGraphic(b);
    const float gw = g != nullptr ? float(g->getWidth()) : 0.0f, gh = g != nullptr ? float(g->getHeight()) : 0.0f;
    const float middle = bounds_.y + (bounds_.height - 1.0f) / 2.0f - gh / 2.0f;
    if (b == gainHandleIndex()) {
        const float out = edit_[size_t(outputGainPort())];
        const float g2 = out > 24.0f ? 28.0f : out < -24.0f ? -28.0f : out;
        return AM_Rect{bounds_.right() - gw, middle - 2.0f * g2, gw, gh};
    }
    return AM_Rect{x0() + 2.0f * edit_[size_t(freqPort(b))] - gw / 2.0f, middle - 2.0f * edit_[size_t(gainPort(b))], gw, gh};
}

void AM_View_EQ6_View::draw(AM_Context& context) {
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
    const float middle = bounds_.y + (bounds_.height - 1.0f) / 2.0f, bottom = bounds_.y + bounds_.height - 10.0f;
    const bool shelving = mode_ < 2;
    if (const AM_Colour* meter = getColour(kMeter); meter != nullptr) {
        const float out = display_[size_t(outputGainPort())];
        // Modes 2 to 4 carry the output gain in every band; the others in the baseline.
        const bool withOutput = mode_ >= 2 && mode_ <= 4;
        // In mode 0 an output gain of 6 raises the whole meter curve by 12 pixels through its
        // baseline.
        buildRow(meterRow_, shelving ? middle - 2.0f * out : bottom, display_.data(), out, withOutput);
        context.setPaintColour(meter);
        for (int32_t i = 0; i + 1 < kRowPoints; ++i)
            context.drawLine(meterRow_[size_t(i)], meterRow_[size_t(i) + 1], 1.0f);
    }
    // Drawn after the meter curve so that the edited curve lies on top; the handles follow last.
    if (const AM_Colour* value = getColour(kValue); value != nullptr) {
        buildRow(row_, shelving ? middle : bottom, edit_.data(), 0.0f, false);
        context.setPaintColour(value);
        for (int32_t i = 0; i + 1 < kRowPoints; ++i)
            context.drawLine(row_[size_t(i)], row_[size_t(i) + 1], 1.0f);
    }
    for (int32_t b = 0; b <= design_.bands; ++b)
        if (const AM_Graphic* g = handleGraphic(b); g != nullptr)
            context.drawGraphic(g, handleRect(b), 1.0f);
    context.restoreState();
}

// ---- mouse

bool AM_View_EQ6_View::mouseDown(vec2 point, uint32_t modifiers) {
    if ((modifiers & kAlt) != 0) {
        // The engine's current values become the edited ones.
        for (int32_t port = 0; port < editCount(); ++port) {
            const float v = display_[size_t(port)];
            setNormalisedValue(port, &v);
        }
        return false;
    }
    rightButton_ = (modifiers & kRightButton) != 0;
    lastY_ = point.y;
    for (int32_t b = 0; b < design_.bands; ++b) {
        if (handleGraphic(b) == nullptr)
            continue;
        AM_Rect r = handleRect(b);
        r.y += 0.5f;  // the hit test centres on height / 2
        if (r.contains(point)) {
            grabbed_ = b;
            keyBand_ = b;
            return true;
        }
    }
    if (handleGraphic(gainHandleIndex()) != nullptr && handleRect(gainHandleIndex()).contains(point)) {
        grabbed_ = gainHandleIndex();
        return true;
    }
    // A left press on empty ground still returns true, but dragStep() ignores it because nothing
    // is grabbed.
    grabbed_ = -1;
    if (!rightButton_)
        return true;
    popupMenu(point);
    return false;
}

void AM_View_EQ6_View::popupMenu(vec2 point) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    viewMan->beginMenu(this, point, 0);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    menu.addMenuItem(0, AM_MenuCommand::make(kMenuKind, kCopy), "Copy", 0, nullptr);
    menu.addMenuItem(0, AM_MenuCommand::make(kMenuKind, kPaste), "Paste", 0, nullptr);
    menu.addMenuItem(0, 0, "", AM_MenuFlags::kSeparator, nullptr);
    menu.addMenuItem(0, AM_MenuCommand::make(kMenuKind, kClear), "Clear", 0, nullptr);
    // The mode entries appear only when a parameter is attached to the mode port.
    if (const ParamInfo* info = getParamInfo(modePort()); info != nullptr) {
        menu.addMenuItem(0, 0, "", AM_MenuFlags::kSeparator, nullptr);
        for (int32_t i = 0; i < int32_t(design_.modeEntries.size()); ++i) {
            // Written as a negated comparison so that a NaN maximum hides the entry too.
            if (i == kPannedEntry && !(info->maxValue >= 4.0f))
                continue;
            menu.addMenuItem(0, AM_MenuCommand::make(kMenuKind, kModeBase + i), design_.modeEntries[size_t(i)],
                             AM_MenuFlags::kCheckable | (i == mode_ ? AM_MenuFlags::kChecked : 0), nullptr);
        }
    }
    viewMan->runMenu();
}

// Output gain and Q move relative to the last pointer position, while a band's frequency and gain
// are set from the absolute position.
void AM_View_EQ6_View::dragStep(vec2 point) {
    if (grabbed_ < 0 || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    if (grabbed_ == gainHandleIndex()) {
        const float dy = point.y - lastY_;
        if (dy == 0.0f)
            return;
        // Advances even when the gain is held at its limit, so turning back takes effect at once
        // instead of first undoing the excess travel. Ten pixels up add 5.
        lastY_ = point.y;
        const float g = std::clamp(edit_[size_t(outputGainPort())] - 0.5f * dy, -36.0f, 36.0f);
        setNormalisedValue(outputGainPort(), &g);
        return;
    }
    if (grabbed_ > gainHandleIndex())
        return;
    if (rightButton_) {
        const float dy = point.y - lastY_;
        lastY_ = point.y;
        // One pixel is one unit of Q, and dragging upwards raises it.
        const float q = std::clamp(edit_[size_t(qPort(grabbed_))] - dy, 0.0f, 100.0f);
        setNormalisedValue(qPort(grabbed_), &q);
        return;
    }
    // Reverses the mapping of 2 pixels per unit: 80 pixels right of x0() gives 40.
    const float f = std::clamp((point.x - x0()) * 0.5f, 0.0f, 100.0f);
    // The scale is fixed from the top edge and does not use the height: 10 pixels down is 24, 58
    // is 0, and 106 or more is -24.
    const float g = std::clamp(24.0f - (point.y - (bounds_.y + 10.0f)) * 0.5f, -24.0f, 24.0f);
    setNormalisedValue(freqPort(grabbed_), &f);
    setNormalisedValue(gainPort(grabbed_), &g);
}

void AM_View_EQ6_View::mouseDrag(vec2 point, uint32_t) { dragStep(point); }

// Applies the release position before letting go, so movement since the last drag event is not
// lost.
void AM_View_EQ6_View::mouseUp(vec2 point, uint32_t) {
    dragStep(point);
    grabbed_ = -1;
}

// Left and right select a band and stop at the ends without wrapping. Up and down change that
// band's gain by 0.5, or 0.1 with Shift, and Return restores its default. Other keys go to the
// base class.
bool AM_View_EQ6_View::keyChar(int32_t key, uint32_t modifiers) {
    if (key == kKeyLeft || key == kKeyRight) {
        keyBand_ = std::clamp(keyBand_ + (key == kKeyRight ? 1 : -1), 0, design_.bands - 1);
        return true;
    }
    if (key != kKeyUp && key != kKeyDown && key != kKeyReturn)
        return AM_ViewControl::keyChar(key, modifiers);
    const int32_t port = gainPort(keyBand_);
    const float step = (modifiers & kShift) != 0 ? 0.1f : 0.5f;
    const float v = key == kKeyReturn ? AM_EQViewSupport::defaultOf(*this, port, 0.0f)
                                      : AM_EQViewSupport::clampToPort(*this, port, edit_[size_t(port)] + (key == kKeyUp ? step : -step), -24.0f, 24.0f);
    AM_EQViewSupport::sendAsOneUndo(*this, port, v);
    return true;
}

// An entry that was not chosen counts as handled and changes nothing. Commands under the context
// menu tag go to the base class even if their kind matches.
bool AM_View_EQ6_View::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen)
        return true;
    if (tag != kContextMenuTag && AM_MenuCommand::kind(item.command) == kMenuKind) {
        const int32_t argument = AM_MenuCommand::argument(item.command);
        std::vector<float>& buffer = copyBuffer();
        // The buffer may have been sized by a view with another band count, so it is fitted first
        // to keep the loops below within bounds; added places are zero.
        buffer.resize(size_t(editCount()), 0.0f);
        // Copy, paste and clear cover the edited ports only, so the mode stays as it is.
        if (argument == kCopy) {
            for (int32_t port = 0; port < editCount(); ++port)
                buffer[size_t(port)] = *getParameterValuePointer(port);
        } else if (argument == kPaste) {
            for (int32_t port = 0; port < editCount(); ++port)
                setNormalisedValue(port, &buffer[size_t(port)]);
        } else if (argument == kClear) {
            // Ports without a parameter are passed over, as they have no default to return to.
            for (int32_t port = 0; port < editCount(); ++port)
                if (const ParamInfo* info = getParamInfo(port); info != nullptr && info->kind() < AM_ParamType::kMeter) {
                    const float d = info->defaultValue;
                    setNormalisedValue(port, &d);
                }
        } else if (argument >= kModeBase) {
            const float mode = float(argument - kModeBase);
            setNormalisedValue(modePort(), &mode);
        }
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}
