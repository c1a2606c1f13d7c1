/*
 * Turns a binary block of point series into lines, filled areas or bars in an off-screen buffer,
 * then copies that buffer over a separately composed background. The timer, the first draw and a
 * change of bounds lead to render, which parses the block with readRecord, clears or ages the old
 * pixels according to the mode, and lets drawSeries map and paint the points. Series refer to the
 * block's bytes without copying them, so parsing and drawing belong in one render call. The mode
 * is shared by all instances and comes from a stored preference that the right-click menu writes.
 */
#include "views/AM_View_MultiDataGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_FrameBuffer.h"
#include "render/AM_Graphic.h"

namespace {

using View = AM_View_MultiDataGraph;

// The order follows the Port enum, whose values serve as the ids here. The third field counts the
// types listed after it and has to change with that list.
const AM_PortDescriptor kPorts[] = {
    {0, "RenderData", 1, {AM_ParamType::kComplex}},
    {1, "RenderConfig", 1, {AM_ParamType::kComplex}},
    {2, "DoUpdate", 3, {AM_ParamType::kMeter, AM_ParamType::kContinuous, AM_ParamType::kStepped}},
    {3, "Blur", 3, {AM_ParamType::kMeter, AM_ParamType::kContinuous, AM_ParamType::kComplex}},
};
// Indexed by the Colour enum. A series record names its colour by the same index, so reordering
// the names would recolour existing data. The constructor passes the count of 15 by hand.
const char* const kColours[] = {"Graph Colour 0", "Graph Colour 1", "Graph Colour 2", "Graph Colour 3", "Graph Colour 4",
                                "Graph Colour 5", "Graph Colour 6", "Graph Colour 7", "Graph Colour 8", "Graph Colour 9",
                                "Background",     "Border",         "Marks",          "Grid",           "Blur"};
const char* const kGraphics[] = {"DataGraphBackground", "DataGraphAlphaMask"};
// This class's own copy of the mode names.
constexpr AM_View_PropertyInfo::ValueName kModeNames[5] = {"eco", "fast", "glow", "fire", "wind"};
// A menu command carries 50 plus the mode: "fire" (3) travels as 53, and handleMenuCommand
// subtracts 50 again.
constexpr int32_t kMenuGroup = 5, kMenuFirst = 50;
// Replaces zero on logarithmic axes, where log(0) is minus infinity, and a zero logarithmic span,
// which would be a divisor.
constexpr double kTiny = 1e-13;

// The start value 2 is the index of "glow", the same default that preferenceInfo announces.
int32_t& sharedMode() {
    static int32_t mode = 2;
    return mode;
}

// Copies the bytes instead of casting the pointer, so the offset need not be aligned for T.
// Nothing is checked here: the caller must know that offset + sizeof(T) lies inside the block.
template <class T>
T readAt(const uint8_t* bytes, size_t offset) {
    T v{};
    std::memcpy(&v, bytes + offset, sizeof(T));
    return v;
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

AM_View_MultiDataGraph::AM_View_MultiDataGraph(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(0, kPortCount, kPorts, 0, nullptr, 15, kColours, 2, kGraphics, true);
    setTypeName("MultiDataGraph");
}

// Appends to the base class's entries and returns the total, so the 2 has to match the number of
// push_back calls.
int32_t AM_View_MultiDataGraph::getPropertyTable(std::vector<Descriptor>& table) {
    const int32_t base = AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "Line Width Normal", &lineWidthNormal_, 0.5f, 5, 1, 0.1f));
    table.push_back(describe(kFloat, "Line Width Thick", &lineWidthThick_, 0.5f, 5, 1, 0.1f));
    return base + 2;
}

int32_t AM_View_MultiDataGraph::graphMode() { return sharedMode(); }
// Clamping keeps the mode a valid index into kModeNames: 7 becomes 4 and -1 becomes 0. Nothing is
// saved or rendered here.
void AM_View_MultiDataGraph::setGraphMode(int32_t mode) { sharedMode() = std::clamp(mode, 0, 4); }

// Both descriptions are static, so the address that collectPreferenceInfo hands out stays valid
// after the call. Without data the count 3 offers just the first names, eco, fast and glow; the
// special treatment of fire and wind is in rewriteTrails, which runs only with RenderData
// connected.
const AM_View_PropertyInfo& AM_View_MultiDataGraph::preferenceInfo() const {
    static const AM_View_PropertyInfo withData("MultiDataGraph", "Graph Mode", "glow", 1, 1, 1, kModeNames, 5);
    static const AM_View_PropertyInfo withoutData("MultiDataGraph", "Graph Mode", "glow", 1, 1, 1, kModeNames, 3);
    return connected(kRenderData) ? withData : withoutData;
}

void AM_View_MultiDataGraph::collectPreferenceInfo(std::vector<const AM_View_PropertyInfo*>& info) { info.push_back(&preferenceInfo()); }

// Only logs. A changed mode is picked up by the next render that has a visible series, since
// render reads the preference itself. Null arguments become empty strings because %s must not
// receive null.
void AM_View_MultiDataGraph::preferenceChanged(const char* key, const char* value) {
    AM_STD::log("notifyPreferenceChanged %s, %s", key != nullptr ? key : "", value != nullptr ? value : "");
}

bool AM_View_MultiDataGraph::connectParameterPort(int32_t port, const ParamInfo* param) {
    // The Blur port takes only a parameter whose maximum is exactly 8200. A null parameter skips
    // the test and goes to the base class.
    if (port == kBlur && param != nullptr && param->maxValue != 8200.0f) {
        AM_STD::log("AM_View_MultiDataGraph::connectParameterPort %s Param 3 / %s is wrong type", getName(), std::string(param->longNameText()).c_str());
        return false;
    }
    return AM_FontControl::connectParameterPort(port, param);
}

// Finds the data block behind a port. A missing parameter, view manager, interface or block gives
// null with size 0. The returned bytes are borrowed; nothing here copies or frees them.
const uint8_t* AM_View_MultiDataGraph::record(int32_t port, size_t& size) const {
    size = 0;
    const ParamInfo* info = getParamInfo(port);
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    const void* data = info != nullptr && vi != nullptr ? vi->getValueRecord(info->ParamID, size) : nullptr;
    if (data == nullptr)
        size = 0;
    return static_cast<const uint8_t*>(data);
}

// All outputs are reset first, so a false return leaves no series, linear axes from 0 to 1 and no
// version. A true return can still come with an empty list, for example when the count is 0 or no
// series record fits.
bool AM_View_MultiDataGraph::readRecord(std::vector<Series>& series, Axes& axes, bool& hasVersion, int32_t& version) const {
    series.clear();
    axes = Axes{};
    hasVersion = false;
    version = 0;
    size_t size = 0;
    const uint8_t* bytes = record(kRenderData, size);
    if (bytes == nullptr || size < size_t(kHeaderBytes))
        return false;
    // Reads 24 bytes: the y range, the x range, then a 32-bit flag each for logarithmic x and y. A
    // limit that is NaN or infinite falls back to 0 for a minimum and 1 for a maximum.
    const auto readAxes = [&axes](const uint8_t* b) {
        axes.yMin = finiteOr(readAt<float>(b, 0), 0), axes.yMax = finiteOr(readAt<float>(b, 4), 1);
        axes.xMin = finiteOr(readAt<float>(b, 8), 0), axes.xMax = finiteOr(readAt<float>(b, 12), 1);
        axes.xLog = readAt<int32_t>(b, 16) != 0, axes.yLog = readAt<int32_t>(b, 20) != 0;
    };
    // A config block of at least 24 bytes wins over the axes in the data block. Those fill bytes
    // 16 to 39 and count only if byte 40 is set; with neither, the defaults remain.
    size_t configSize = 0;
    if (const uint8_t* config = record(kRenderConfig, configSize); config != nullptr && configSize >= 24)
        readAxes(config);
    else if (bytes[40] != 0)
        readAxes(bytes + 16);
    hasVersion = bytes[44] != 0;
    version = readAt<int32_t>(bytes, 48);
    const int64_t count = std::clamp<int64_t>(readAt<int32_t>(bytes, 4), 0, kMaximumSeries);
    // Offsets are worked out in 64 bits, so a large or negative stride cannot overflow before the
    // range test. With first 52 and stride 28, series 2 starts at 108 and needs a block of at
    // least 136 bytes.
    const int64_t first = readAt<int32_t>(bytes, 8), stride = readAt<int32_t>(bytes, 12);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t at = first + i * stride;
        if (at < 0 || at + kSeriesBytes > int64_t(size))
            continue;  // a series record outside the block
        Series s;
        // The offset counts from this series record, not from the block: a record at 108 with
        // offset 28 has its points at 136.
        const int64_t pointsAt = at + int64_t(readAt<int32_t>(bytes, size_t(at) + 4));
        const int64_t points = readAt<int32_t>(bytes, size_t(at) + 12);
        s.visible = bytes[size_t(at) + 16] != 0;
        s.colour = readAt<int32_t>(bytes, size_t(at) + 20);
        s.style = readAt<int32_t>(bytes, size_t(at) + 24);
        // A point takes 8 bytes, two floats. If the points do not fit, the series still joins the
        // list, but without points, and mapPoints gives 0 for it.
        if (points > 0 && pointsAt >= 0 && pointsAt + points * 8 <= int64_t(size)) {
            s.points = bytes + pointsAt;
            s.count = int32_t(points);
        }
        series.push_back(s);
    }
    return true;
}

// Each value becomes a fraction of its axis, then a place inside a margin of 2 units. Unusable
// points are dropped, so out can be shorter than series.count and its indices need not match the
// record's.
int32_t AM_View_MultiDataGraph::mapPoints(const Series& series, std::vector<vec2>& out) const {
    out.clear();
    if (series.points == nullptr || series.count <= 0)
        return 0;
    const double w = bounds_.width, h = bounds_.height;
    const Axes& a = axes_;
    // On an axis from 1 to 100 the value 10 gives 0.5. Adding kTiny lets a value of 0 yield a
    // finite fraction, about -6.5 on that axis, which the clamp below then limits. A clearly
    // negative value gives NaN, and the point is dropped.
    const auto logAxis = [](double v, double lo, double hi, bool& ok) {
        const double lower = (lo == 0.0 || hi == 0.0) ? kTiny : lo;
        double span = std::log(hi) - std::log(lower);
        if (span == 0.0)
            span = kTiny;
        const double t = (std::log(v + kTiny) - std::log(lower)) / span;
        ok = std::isfinite(t);
        return t;
    };
    // An axis whose ends are equal has no scale: ok is false and the point is dropped instead of
    // dividing by zero.
    const auto linearAxis = [](double v, double lo, double hi, bool& ok) {
        const double span = hi - lo;
        ok = span != 0.0 && std::isfinite(span);
        return ok ? (v - lo) / span : 0.0;
    };
    out.reserve(size_t(series.count));
    // The baseline is cut to a whole number. With h = 100 it is 98, so the fraction 0 lands on 98
    // and 1 lands on 2; y grows downwards, hence the subtraction below.
    const double base = double(int32_t(h - 4.0 + 2.0));
    for (int32_t i = 0; i < series.count; ++i) {
        const double x = readAt<float>(series.points, size_t(i) * 8), y = readAt<float>(series.points, size_t(i) * 8 + 4);
        bool okx = false, oky = false;
        const double tx = a.xLog ? logAxis(x, a.xMin, a.xMax, okx) : linearAxis(x, a.xMin, a.xMax, okx);
        const double ty = a.yLog ? logAxis(y, a.yMin, a.yMax, oky) : linearAxis(y, a.yMin, a.yMax, oky);
        const double px = 2.0 + tx * (w - 4.0), py = base - ty * (h - 4.0);
        // Points that are not numbers are left out; far ones are held where drawing stays exact.
        if (okx && oky && std::isfinite(px) && std::isfinite(py))
            out.push_back(vec2{float(std::clamp(px, -4.0 * w - 8.0, 5.0 * w + 8.0)), float(std::clamp(py, -4.0 * h - 8.0, 5.0 * h + 8.0))});
    }
    return int32_t(out.size());
}

// ---- rendering

void AM_View_MultiDataGraph::ensureBuffer() {
    AM_ViewMan* viewMan = getViewMan();
    const float scale = viewMan != nullptr ? viewMan->getGuiScale() : 1.0f;
    // Device pixels, rounded up to cover a fractional size: 100.5 units at scale 1.5 give 151. The
    // minimum of 1 keeps an empty view from asking for a buffer without pixels. Replacing the
    // buffer discards its trails.
    const int32_t dw = std::max(int32_t(std::ceil(bounds_.width * scale)), 1), dh = std::max(int32_t(std::ceil(bounds_.height * scale)), 1);
    if (buffer_ == nullptr || buffer_->getPixelBuffer().getWidth() != dw || buffer_->getPixelBuffer().getHeight() != dh)
        buffer_ = AM_makeOffscreenContext(dw, dh, scale);
}

// Ages the earlier frames before new series go on top. The Blur colour supplies factors: red,
// green and blue count double, so 0.5 keeps a channel's strength, while alpha is used directly.
// Without that colour the factors are 0 and the old picture vanishes.
void AM_View_MultiDataGraph::rewriteTrails(int32_t mode) {
    const AM_Colour* blur = getColour(kBlurColour);
    const float fr = blur != nullptr ? 2.0f * blur->red : 0.0f, fg = blur != nullptr ? 2.0f * blur->green : 0.0f;
    const float fb = blur != nullptr ? 2.0f * blur->blue : 0.0f, fa = blur != nullptr ? blur->alpha : 0.0f;
    AM_FrameBuffer& pixels = buffer_->getPixelBuffer();
    const int32_t width = pixels.getWidth(), height = pixels.getHeight();
    const auto scaled = [&](uint32_t p) {
        const float a = float((p >> 24) & 0xFFu) / 255.0f;
        const float na = std::clamp(a * fa, 0.0f, 1.0f);
        // No channel may exceed the new alpha, as premultiplied colour requires. An opaque white
        // pixel under a Blur colour of 0.5 in all four parts gets alpha 0.5; its channels, scaled
        // by 1, are cut to 0.5 too, and each byte becomes 128.
        const auto c = [&](int32_t shift, float f) { return uint32_t(std::min({float((p >> shift) & 0xFFu) / 255.0f * f, a * fa, na}) * 255.0f + 0.5f); };
        return (uint32_t(na * 255.0f + 0.5f) << 24) | (c(16, fr) << 16) | (c(8, fg) << 8) | c(0, fb);
    };
    // Wind shifts the picture in place, so the loops run from bottom to top and right to left: the
    // pixel at (5, 7) reads (3, 5), which must still hold the old frame. Running forwards would
    // read pixels that had already been moved.
    if (mode == 4) {
        // Each pixel takes the scaled pixel two columns left and two rows above.
        for (int32_t y = height - 1; y >= 0; --y) {
            uint32_t* row = pixels.row(y);
            const uint32_t* above = y >= 2 ? pixels.row(y - 2) : nullptr;
            for (int32_t x = width - 1; x >= 0; --x)
                row[x] = above != nullptr && x >= 2 ? scaled(above[x - 2]) : 0u;
        }
        for (int32_t x = 0; x < width && height > 0; ++x)
            pixels.row(height - 1)[x] = 0;
        for (int32_t y = 0; y < height && width > 0; ++y)
            pixels.row(y)[0] = 0;
        buffer_->soften(0.4f, 0.4f, 0.4f, 0.4f);
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = pixels.row(y);
        for (int32_t x = 0; x < width; ++x)
            row[x] = scaled(row[x]);
    }
    if (mode == 2)
        buffer_->soften(0.2f, 0.8f, 0.2f, 0.1f);
    else
        buffer_->soften(0.1f, 0.2f, 0.2f, 0.8f);
}

// The order matters: the record is parsed, old pixels are cleared or aged, the series go over
// them, and the mask comes last so that it also covers the new lines.
void AM_View_MultiDataGraph::render() {
    ++renders_;
    bool hasVersion = false;
    int32_t version = 0;
    haveRecord_ = readRecord(series_, axes_, hasVersion, version);
    ensureBuffer();
    buffer_->clipToRect(AM_Rect{0, 0, bounds_.width, bounds_.height});
    // This is true for an empty list as well, so a missing or unusable record also ends in a
    // cleared buffer, trails included.
    if (std::none_of(series_.begin(), series_.end(), [](const Series& s) { return s.visible; })) {
        buffer_->clear();
        return;
    }
    // The stored preference overrides the shared mode here. Text that matches none of the names,
    // or no text, leaves the mode as it was.
    if (AM_ViewMan* viewMan = getViewMan())
        if (const char* text = viewMan->getPreferenceValue("MultiDataGraph", "Graph Mode", 0))
            for (int32_t m = 0; m < 5; ++m)
                if (std::strcmp(text, kModeNames[m]) == 0)
                    sharedMode() = m;
    const int32_t mode = sharedMode();
    if (mode <= 1)
        buffer_->clear();
    else if (connected(kRenderData))
        rewriteTrails(mode);
    else {
        buffer_->fade(0.75f);
        buffer_->blur(0.5f);
    }
    drawSeries();
    if (const AM_Graphic* graphic = getGraphic(1); graphic != nullptr) {
        const AM_FrameBuffer& b = buffer_->getPixelBuffer();
        // The mask is drawn once and kept until the graphic's address or the buffer's pixel size
        // changes.
        if (mask_ == nullptr || maskSeen_ != graphic || mask_->getPixelBuffer().getWidth() != b.getWidth() ||
            mask_->getPixelBuffer().getHeight() != b.getHeight()) {
            mask_ = AM_makeOffscreenContext(b.getWidth(), b.getHeight(), buffer_->getScale());
            mask_->drawGraphic(graphic, AM_Rect{0, 0, bounds_.width, bounds_.height}, 1.0f);
            maskSeen_ = graphic;
        }
        buffer_->applyMask(*mask_, 1.0f);
    }
}

void AM_View_MultiDataGraph::drawSeries() {
    if (!connected(kRenderData) || !haveRecord_ || buffer_ == nullptr)
        return;
    size_t size = 0;
    const uint8_t* bytes = record(kRenderData, size);
    const bool hasVersion = bytes != nullptr && size >= size_t(kHeaderBytes) && bytes[44] != 0;
    const int32_t version = hasVersion ? readAt<int32_t>(bytes, 48) : 0;
    // versionSeen_ is needed besides the number: lastVersion_ starts at 0, so a first block with
    // version 0 would otherwise count as already drawn. A block without a version never matches
    // here.
    if (hasVersion && versionSeen_ && version == lastVersion_)
        return;  // the same data: the buffer is shown again
    lastVersion_ = version;
    versionSeen_ = hasVersion;
    ++seriesDraws_;
    drawnSeries_ = 0;
    // The buffer was cleared (eco, fast) or faded (the trail modes) by render: the series go on
    // top of their earlier frames.
    const float w = bounds_.width, h = bounds_.height;
    for (const Series& s : series_) {
        if (!s.visible || mapPoints(s, mapped_) == 0)
            continue;
        // Graph colours 0 to 9 and the background (10); nothing else, negative indices neither.
        const AM_Colour* colour = s.colour >= 0 && s.colour <= 10 ? getColour(s.colour) : nullptr;
        if (colour == nullptr)
            continue;
        ++drawnSeries_;
        buffer_->setPaintColour(colour);
        // optimizePath shortens the path inside mapped_ while the vector keeps its size, so the
        // line styles must pass n. The bar styles walk the whole vector, which works because the
        // call is skipped for them. At scale 2 the tolerance is 0.025 units, still 0.05 device
        // pixels.
        int32_t n = int32_t(mapped_.size());
        // Lines and outlines leave out points within a twentieth of a pixel of their
        // neighbours' line; bars keep every point.
        if (s.style >= 0 && s.style <= 2)
            n = optimizePath(mapped_.data(), n, 0.0f, 0.05f / std::max(buffer_->getScale(), 1.0f));
        switch (s.style) {
            case 0: buffer_->strokePolyline(mapped_.data(), n, lineWidthNormal_); break;
            case 1: buffer_->strokePolyline(mapped_.data(), n, lineWidthNormal_, true); break;
            case 2:
                buffer_->fillPolygon(mapped_.data(), n);
                buffer_->strokePolyline(mapped_.data(), n, lineWidthNormal_);
                break;
            case 3:
                for (const vec2& p : mapped_)
                    buffer_->drawLine(p, vec2{p.x, h + 2.0f}, lineWidthNormal_);
                break;
            case 4:
                for (const vec2& p : mapped_)
                    buffer_->drawLine(vec2{0.0f, p.y}, p, lineWidthNormal_);
                break;
            default: break;
        }
    }
    (void)w;
}

// Colour and graphic get a buffer of their own, since buffer_ carries trails from frame to frame
// and the background would be aged along with them.
void AM_View_MultiDataGraph::composeBackground(AM_Context& context) {
    AM_ViewMan* viewMan = getViewMan();
    const float scale = viewMan != nullptr ? viewMan->getGuiScale() : 1.0f;
    const int32_t dw = std::max(int32_t(std::ceil(bounds_.width * scale)), 1), dh = std::max(int32_t(std::ceil(bounds_.height * scale)), 1);
    if (composed_ == nullptr || composed_->getPixelBuffer().getWidth() != dw || composed_->getPixelBuffer().getHeight() != dh)
        composed_ = AM_makeOffscreenContext(dw, dh, scale);
    composed_->clear();
    const AM_Rect local{0, 0, bounds_.width, bounds_.height};
    if (const AM_Colour* background = getColour(kBackground); background != nullptr) {
        composed_->setPaintColour(background);
        composed_->fillRect(local);
    }
    if (const AM_Graphic* graphic = getGraphic(0); graphic != nullptr && graphic->getWidth() > 0 && graphic->getHeight() > 0) {
        // The graphic is painted at its own size with scale 1 and stretched to the view
        // afterwards. The blur thus works on the graphic's own pixels, and this buffer does not
        // depend on the view's bounds.
        const int32_t gw = graphic->getWidth(), gh = graphic->getHeight();
        if (backgroundImage_ == nullptr || backgroundImage_->getPixelBuffer().getWidth() != gw || backgroundImage_->getPixelBuffer().getHeight() != gh)
            backgroundImage_ = AM_makeOffscreenContext(gw, gh, 1.0f);
        backgroundImage_->clear();
        backgroundImage_->drawGraphic(graphic, AM_Rect{0, 0, float(gw), float(gh)}, 1.0f);
        // A tenth of the port's value is the amount: 4 gives 0.4, and 10 or more gives the limit
        // of 1.
        if (connected(kDoUpdate))
            backgroundImage_->blur(std::clamp(0.1f * getValue(kBlur), 0.0f, 1.0f));
        composed_->drawContext(*backgroundImage_, local, 1.0f);
    }
    context.drawContext(*composed_, bounds_, 1.0f);
}

void AM_View_MultiDataGraph::draw(AM_Context& context) {
    applyFont(context);
    if (buffer_ == nullptr)
        render();
    if (getColour(kBackground) != nullptr || getGraphic(0) != nullptr) {
        if (buffer_ != nullptr) {
            composeBackground(context);
        } else {
            if (const AM_Colour* background = getColour(kBackground)) {
                context.setPaintColour(background);
                context.fillRect(bounds_);
            }
            context.drawGraphic(getGraphic(0), bounds_, 1.0f);
        }
    }
    if (const AM_Colour* border = getColour(kBorder); border != nullptr) {
        // The buffer has its origin at the view's corner, the context does not, hence the two
        // origins. The half-unit inset centres the line on the edge pixels: at width 100 and scale
        // 1 it runs from 0.5 to 99.5.
        AM_Context& target = buffer_ != nullptr ? *buffer_ : context;
        const vec2 origin = buffer_ != nullptr ? vec2{0, 0} : vec2{bounds_.x, bounds_.y};
        target.setPaintColour(border);
        target.strokeRect(AM_Rect{origin.x + 0.5f, origin.y + 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 1.0f);
    }
    if (buffer_ != nullptr)
        context.drawContext(*buffer_, bounds_, 1.0f);
}

// Before the first render there is nothing to rebuild, and draw will do it. Otherwise versionSeen_
// must be cleared, or unchanged data would be skipped and the new buffer would stay without
// series.
void AM_View_MultiDataGraph::boundsChanged() {
    if (buffer_ != nullptr) {
        buffer_.reset();
        mask_.reset();
        composed_.reset();
        versionSeen_ = false;
        render();
    }
    invalidate();
}

void AM_View_MultiDataGraph::onTimer() {
    if (!isVisible(true))
        return;
    // Counting from 1 down past -1 takes three ticks, so a visible view repaints on every third
    // tick even if no new data is rendered.
    if (--redrawCountdown_ < -1) {
        redrawCountdown_ = redrawInterval_;
        invalidate();
    }
    // With DoUpdate connected its value alone decides: a tick with a non-zero value renders, and
    // the countdown below is not touched.
    if (connected(kDoUpdate)) {
        const ParamInfo* info = getParamInfo(kDoUpdate);
        AM_ViewMan* viewMan = getViewMan();
        const float* value = viewMan != nullptr && viewMan->getViewInterface() != nullptr ? viewMan->getViewInterface()->getValuePointer(info->ParamID) : nullptr;
        if (value != nullptr && *value != 0.0f) {
            render();
            invalidate();
        }
        return;
    }
    if (--updateCountdown_ < 0) {
        // Eco renders on every third tick (2, 1, 0, then below zero), the other modes on every
        // second.
        updateCountdown_ = sharedMode() == 0 ? 2 : 1;
        render();
        invalidate();
    }
}

bool AM_View_MultiDataGraph::mouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    if ((modifiers & kRightButton) == 0 || viewMan == nullptr) {
        invalidate();
        return false;
    }
    viewMan->beginMenu(this, point, 0);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    const int32_t modes = connected(kRenderData) ? 5 : 3;
    for (int32_t m = 0; m < modes; ++m)
        menu.addMenuItem(0, AM_MenuCommand::make(kMenuGroup, kMenuFirst + m), kModeNames[m],
                         AM_MenuFlags::kCheckable | (m == sharedMode() ? AM_MenuFlags::kChecked : 0), nullptr);
    viewMan->runMenu();
    return false;
}

bool AM_View_MultiDataGraph::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    const int32_t argument = AM_MenuCommand::argument(item.command);
    if (chosen && tag != kContextMenuTag && AM_MenuCommand::kind(item.command) == kMenuGroup && argument >= kMenuFirst && argument <= kMenuFirst + 9) {
        // Arguments up to 59 are let through, and setGraphMode cuts them to 4. The name is then
        // taken from the clamped mode, so the index is valid. Saving the preference is essential,
        // because render reads it back and would otherwise restore the old mode.
        setGraphMode(argument - kMenuFirst);
        if (AM_ViewMan* viewMan = getViewMan())
            viewMan->setPreference("MultiDataGraph", "Graph Mode", kModeNames[sharedMode()], 0, 0, true);
        return true;
    }
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}
