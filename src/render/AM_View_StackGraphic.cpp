/*
 * Composes a tree of folders, images and filters into one graphic and converts that tree to and
 * from script lines. A draw enters through renderInto, which maps the stack's rectangle onto the
 * target and renders the root folder; each folder composes its visible children, first child
 * lowest, in a buffer of its own and blends the result into its parent's context. Filters change
 * the pixels that earlier siblings left in that buffer, so the order of children matters. Edits go
 * the other way: notifyChanged climbs from an element to the nearest controller. For reading,
 * readLine must get the elements in number order, each before its properties.
 */
#include "render/AM_View_StackGraphic.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/AM_Log.h"
#include "render/AM_BlendMode.h"
#include "render/AM_Context.h"
#include "render/AM_Filters.h"
#include "render/AM_FrameBuffer.h"

namespace {

// Indexed by the blend mode number, so the order of the names must follow the numbers in
// AM_BlendMode.
const iView_PropertyInterface::ValueName kBlendNames[AM_BlendMode::kCount] = {
    "selected", "normal", "multiply", "screen", "overlay", "darken", "lighten",
    "colourdodge", "colourburn", "difference", "colour", "alpha", "erase"};

// Has to run before a clamp: std::clamp hands NaN back unchanged, because each comparison with NaN
// is false. An infinite value also takes the fallback rather than the nearest limit.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float clampCoordinate(float v, float fallback) {
    return std::clamp(finiteOr(v, fallback), -AM_View_StackElement::kMaximumCoordinate, AM_View_StackElement::kMaximumCoordinate);
}

float clampSize(float v, float fallback) {
    return std::clamp(finiteOr(v, fallback), AM_View_StackElement::kMinimumSize, AM_View_StackElement::kMaximumSize);
}

// The blur and HSV filters share one counter, so a blur named "Soft" and then an HSV filter named
// "Tint" become "Soft 1" and "Tint 2". The counter is atomic, so filters made on different threads
// still get different numbers. A null or empty base becomes "Layer".
std::string serialName(const char* base) {
    static std::atomic<int32_t> serial{0};
    char name[64];
    std::snprintf(name, sizeof(name), "%s %d", base != nullptr && *base != '\0' ? base : "Layer", ++serial);
    return name;
}

// Whole numbers of a text ("1 2 3.5"); at most `count`, answers how many were read.
int32_t readNumbers(const std::string& text, float* out, int32_t count) {
    const char* p = text.c_str();
    int32_t n = 0;
    while (n < count) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        // strtof leaves end at p when it finds no number, which also covers the end of the text:
        // "1 2 x" gives 2. Text after the last wanted number is ignored. strtof accepts "nan" and
        // "inf" too, so the callers have to deal with values that are not finite.
        if (end == p)
            break;
        out[n++] = v;
        p = end;
    }
    return n;
}

bool readYes(const std::string& value) {
    std::string lower(value);
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may be.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "yes" || lower == "1" || lower == "on" || lower == "true";
}

}  // namespace

// ---- elements

AM_View_StackElement::AM_View_StackElement(const char* name, bool folder, const AM_Rect& bounds) : AM_ViewNode(name, folder) {
    // setBounds falls back on the current rectangle for values that are not finite, so a usable
    // one must be in place first.
    bounds_ = AM_Rect{0, 0, 100, 100};
    setBounds(bounds);
}

AM_View_StackElement::~AM_View_StackElement() = default;

void AM_View_StackElement::setVisible(bool visible) {
    if (visible)
        show();
    else
        hide();
}

// Each value falls back by itself: a NaN width keeps the old width while x, y and height are still
// taken. Nobody is notified here; moveBy and growBy do that once the change is complete.
// stretchChildren divides by the width and height, so their lower limit matters beyond this
// element.
void AM_View_StackElement::setBounds(const AM_Rect& b) {
    bounds_ = AM_Rect{clampCoordinate(b.x, bounds_.x), clampCoordinate(b.y, bounds_.y), clampSize(b.width, bounds_.width),
                      clampSize(b.height, bounds_.height)};
}

// shift is virtual and silent, so moving a folder with many elements gives a single notification,
// sent after they have all moved.
void AM_View_StackElement::moveBy(float dx, float dy) {
    shift(dx, dy);
    notifyChanged();
}

void AM_View_StackElement::growBy(float dw, float dh) {
    stretch(dw, dh);
    notifyChanged();
}

void AM_View_StackElement::shift(float dx, float dy) {
    setBounds(AM_Rect{bounds_.x + finiteOr(dx, 0), bounds_.y + finiteOr(dy, 0), bounds_.width, bounds_.height});
}

void AM_View_StackElement::stretch(float dw, float dh) {
    setBounds(AM_Rect{bounds_.x, bounds_.y, bounds_.width + finiteOr(dw, 0), bounds_.height + finiteOr(dh, 0)});
}

// The search begins at the element itself, so a controller set on an inner folder takes precedence
// over one set further up. Nodes that are not stack elements are passed over.
iView_StackController* AM_View_StackElement::getStackController() const {
    for (const AM_Tree* node = this; node != nullptr; node = node->getParent())
        if (const auto* element = dynamic_cast<const AM_View_StackElement*>(node); element != nullptr && element->controller_ != nullptr)
            return element->controller_;
    return nullptr;
}

// The elements keep plain pointers, and the next change would call a controller that is gone, so
// this has to run before a controller is deleted while the tree lives on. Pointers to other
// controllers stay.
void AM_View_StackElement::forgetController(const iView_StackController* controller) {
    std::vector<AM_Tree*> pending{this};
    while (!pending.empty()) {
        AM_Tree* node = pending.back();
        pending.pop_back();
        if (auto* element = of(node); element != nullptr && element->controller_ == controller)
            element->controller_ = nullptr;
        for (AM_Tree* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
            pending.push_back(child);
    }
}

// A refused mode, which includes index 0, leaves the current one in place.
bool AM_View_StackElement::setBlendMode(int32_t mode) {
    if (mode < AM_BlendMode::kNormal || mode >= AM_BlendMode::kCount)
        return false;
    blendMode_ = mode;
    return true;
}

void AM_View_StackElement::setOpacity(float opacity) { opacity_ = std::clamp(finiteOr(opacity, opacity_), 0.0f, 1.0f); }

// The count rises on this element alone, not on its ancestors; what goes up the tree is the search
// for a controller.
void AM_View_StackElement::notifyChanged() {
    AM_ViewNode::notifyChanged();
    if (iView_StackController* controller = getStackController())
        controller->StackHasChanged();
}

void AM_View_StackElement::select() {
    // The old state must be read before the base class overwrites it. The controller is told only
    // of a real change, so selecting a selected element again stays silent.
    const bool was = isSelected();
    AM_ViewNode::select();
    if (!was)
        if (iView_StackController* controller = getStackController())
            controller->StackHasChanged();
}

void AM_View_StackElement::deselect() {
    const bool was = isSelected();
    AM_ViewNode::deselect();
    if (was)
        if (iView_StackController* controller = getStackController())
            controller->StackHasChanged();
}

// Appends to whatever the table already holds and answers the number of entries added here. The
// entries are built from the addresses of the fields, so they must not be used after the element
// is deleted, and a write through them passes no setter; setUnknownProperty applies the limits
// afterwards.
int32_t AM_View_StackElement::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t before = table.size();
    const float limit = kMaximumCoordinate;
    table.push_back(describe(kFloat, "x", &bounds_.x, -limit, limit, 0, 1));
    table.push_back(describe(kFloat, "y", &bounds_.y, -limit, limit, 0, 1));
    table.push_back(describe(kFloat, "w", &bounds_.width, kMinimumSize, kMaximumSize, 100, 1));
    table.push_back(describe(kFloat, "h", &bounds_.height, kMinimumSize, kMaximumSize, 100, 1));
    table.push_back(describe(kFloat, "opacity", &opacity_, 0, 1, 1, 0.01f));
    // The names from "normal" on: index 0 ("selected") is no mode of an element.
    table.push_back(describe(kInteger, "blendMode", &blendMode_, AM_BlendMode::kNormal, AM_BlendMode::kCount - 1, 1, 1, kBlendNames,
                             AM_BlendMode::kCount));
    table.push_back(describe(kYesNo, "followValue", &followValue_, 0, 1, 0, 1));
    return int32_t(table.size() - before);
}

void AM_View_StackElement::setUnknownProperty(const Descriptor& entry) {
    // Feeding a field to its own setter clamps it: an opacity of 3 becomes 1. setBounds gets a
    // reference to the very rectangle it replaces, which works because it builds the whole new
    // rectangle before assigning it.
    setBounds(bounds_);
    setOpacity(opacity_);
    // setBlendMode would refuse a bad number and so leave it standing; here it has to be replaced.
    if (blendMode_ < AM_BlendMode::kNormal || blendMode_ >= AM_BlendMode::kCount)
        blendMode_ = AM_BlendMode::kNormal;
    (void)entry;
    notifyChanged();
}

// ---- folders

AM_View_StackFolder::AM_View_StackFolder(const char* name, const AM_Rect& bounds) : AM_View_StackElement(name, true, bounds) {}

// Checks neither the number of elements nor the depth; AM_View_StackGraphic::addElement does that
// before it calls this.
void AM_View_StackFolder::addElement(AM_View_StackElement* element) {
    if (element != nullptr)
        add(element);
}

void AM_View_StackFolder::shift(float dx, float dy) {
    const AM_Rect before = bounds_;
    AM_View_StackElement::shift(dx, dy);
    // The children move by the distance the folder really went, not by the one asked for. A folder
    // 5 units from the coordinate limit that is told to move by 20 goes 5, and so do its elements,
    // which keeps them in place relative to it. Nested folders pass the move on through their own
    // shift.
    const float mx = bounds_.x - before.x, my = bounds_.y - before.y;
    for (AM_Tree* child = getFirstChild(); child != nullptr; child = child->getNextSibling())
        if (auto* element = of(child))
            element->shift(mx, my);
}

// The old rectangle is kept because stretchChildren needs both it and the new, clamped one to work
// out the factors.
void AM_View_StackFolder::stretch(float dw, float dh) {
    const AM_Rect before = bounds_;
    AM_View_StackElement::stretch(dw, dh);
    stretchChildren(before);
}

// A folder at 0, 0 that goes from 100 x 100 to 200 x 100 has the factors 2 and 1: a child at x 10
// with width 30 lands at x 20 with width 60, its y and height unchanged. before must not have a
// zero width or height.
void AM_View_StackFolder::stretchChildren(const AM_Rect& before) {
    // The elements keep their place in the folder: positions and sizes stretch with it.
    const float sx = bounds_.width / before.width, sy = bounds_.height / before.height;
    for (AM_Tree* child = getFirstChild(); child != nullptr; child = child->getNextSibling())
        if (auto* element = of(child)) {
            // Must be a copy: setBounds changes the element in the next statement, and a nested
            // folder still needs its old rectangle after that.
            const AM_Rect e = element->getBounds();
            element->setBounds(AM_Rect{bounds_.x + (e.x - before.x) * sx, bounds_.y + (e.y - before.y) * sy, e.width * sx, e.height * sy});
            // A nested folder derives the factors from its own old and new size. If its size was
            // clamped, its elements follow the clamped size rather than the outer factors.
            if (auto* folder = dynamic_cast<AM_View_StackFolder*>(element))
                folder->stretchChildren(e);
        }
}

// Gives this folder and the folders below it a buffer of the target's size and scale. Buffers are
// kept from one draw to the next and resized only when the size differs. The size is at least 1 x
// 1.
void AM_View_StackFolder::prepareBuffers(int32_t deviceWidth, int32_t deviceHeight, float scale) {
    deviceWidth = std::max(deviceWidth, 1);
    deviceHeight = std::max(deviceHeight, 1);
    if (buffer_ == nullptr)
        buffer_ = AM_makeOffscreenContext(deviceWidth, deviceHeight, scale);
    else if (buffer_->getPixelBuffer().getWidth() != deviceWidth || buffer_->getPixelBuffer().getHeight() != deviceHeight)
        buffer_->resize(deviceWidth, deviceHeight);
    buffer_->setScale(scale);
    for (AM_Tree* child = getFirstChild(); child != nullptr; child = child->getNextSibling())
        if (auto* folder = dynamic_cast<AM_View_StackFolder*>(child))
            folder->prepareBuffers(deviceWidth, deviceHeight, scale);
}

void AM_View_StackFolder::renderChildren(AM_Context& context, float value) {
    for (AM_Tree* child = getFirstChild(); child != nullptr; child = child->getNextSibling())
        if (auto* element = of(child); element != nullptr && element->isVisible())
            element->render(context, value);
}

// The area that the visible elements can have painted, in element coordinates. A folder counts
// with its contents, not with its own bounds, so those bounds do not crop what is inside.
AM_Rect AM_View_StackFolder::contentBounds() const {
    AM_Rect content;
    for (AM_Tree* child = getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const auto* element = of(child);
        if (element == nullptr || !element->isVisible())
            continue;
        if (const auto* folder = dynamic_cast<const AM_View_StackFolder*>(element)) {
            content = content.unite(folder->contentBounds());
        } else if (const auto* image = dynamic_cast<const AM_View_StackImage*>(element); image != nullptr && image->getGraphic() != nullptr) {
            if (const auto* filter = dynamic_cast<const AM_View_StackFilter*>(image->getGraphic())) {
                // A filter has nothing to work on while no earlier sibling has painted, so it adds
                // no area.
                if (content.isEmpty())
                    continue;
                // A filter can spread colour beyond what lies under it, but not beyond its own
                // bounds. Content at 20, 20 of size 40 x 40 and a reach of 4 give 15, 15 and 50 x
                // 50, which is then cut to the filter's rectangle.
                const float reach = filter->getReach() + 1.0f;
                const AM_Rect spread{content.x - reach, content.y - reach, content.width + 2 * reach, content.height + 2 * reach};
                content = content.unite(spread.intersection(element->getBounds()));
            } else {
                content = content.unite(element->getBounds());
            }
        }
    }
    return content;
}

// Composes the children in the folder's own buffer first, so that opacity and blend mode act on
// the folder as a whole and a filter reaches only the siblings before it, not what the context
// already holds.
void AM_View_StackFolder::render(AM_Context& context, float value) {
    const AM_Rect content = contentBounds();
    if (content.isEmpty())
        return;
    const AM_FrameBuffer& target = context.getPixelBuffer();
    // Tested before prepareBuffers, which brings size and scale into line and would hide the
    // difference.
    const bool fresh = buffer_ == nullptr || buffer_->getPixelBuffer().getWidth() != target.getWidth() ||
                       buffer_->getPixelBuffer().getHeight() != target.getHeight() || buffer_->getScale() != context.getScale() ||
                       !(buffer_->getOrigin() == context.getOrigin());
    prepareBuffers(target.getWidth(), target.getHeight(), context.getScale());
    AM_Context& buffer = *buffer_;
    // With size, scale and origin equal, a pixel of the buffer falls on the same pixel of the
    // target.
    buffer.setOrigin(context.getOrigin());
    // Only the content is composed and blended; what the last composition left elsewhere is
    // cleared with it, so the buffer holds nothing outside the content.
    buffer.saveClip();
    // cleared_ is in element coordinates, so after a change of scale or origin it no longer tells
    // which pixels were painted; the whole buffer is cleared instead.
    if (fresh) {
        buffer.clear(0);
    } else {
        // The old area has to be included: if the content moved from x 0..10 to 50..60, clearing
        // the new area alone would leave the old pixels in the buffer.
        buffer.clipToRect(cleared_.unite(content));
        buffer.clear(0);
        // Drops the clip used for clearing, then saves again so that the restoreClip after
        // renderChildren still has its partner.
        buffer.restoreClip();
        buffer.saveClip();
    }
    buffer.clipToRect(content);
    // Remembered for the next draw, which has to wipe this area.
    cleared_ = content;
    renderChildren(buffer, value);
    buffer.restoreClip();
    // An opacity of 0.5 with a value of 0.4 gives 0.2 when the folder follows the value, and 0.5
    // when it does not.
    const float opacity = opacity_ * (followValue_ ? std::clamp(value, 0.0f, 1.0f) : 1.0f);
    const vec2 origin = context.getOrigin(), size = context.getSize();
    context.saveState();
    context.clipToRect(content);
    context.setBlendMode(blendMode_);
    // A device position is (x + origin) * scale, so x = -origin is device pixel 0 and the
    // rectangle starts at the corner of the target. The clip set above limits the blending to the
    // content.
    context.drawContext(buffer, AM_Rect{-origin.x, -origin.y, size.x, size.y}, opacity);
    context.restoreState();
}

// ---- images

AM_View_StackImage::AM_View_StackImage(const char* name, const AM_Rect& bounds) : AM_View_StackElement(name, false, bounds) {}

void AM_View_StackImage::render(AM_Context& context, float value) {
    if (graphic_ == nullptr)
        return;
    const float v = std::clamp(finiteOr(value, 0.0f), 0.0f, 1.0f);
    // followValue_ governs the strength only; drawFrameValue below gets v either way.
    const float strength = followValue_ ? v : 1.0f;
    // A filter is not drawn but applied to the pixels already in the context. Opacity becomes part
    // of its strength, and the element's blend mode is not used.
    if (const auto* filter = dynamic_cast<const AM_View_StackFilter*>(graphic_)) {
        filter->apply(context, bounds_, strength * opacity_);
        return;
    }
    context.saveState();
    context.setBlendMode(blendMode_);
    graphic_->drawFrameValue(context, bounds_, v, opacity_ * strength);
    context.restoreState();
}

// ---- filter layers

AM_View_StackBlur::AM_View_StackBlur(const char* name) : AM_View_StackFilter(serialName(name).c_str()) {}

void AM_View_StackBlur::setRadius(float radius) { radius_ = std::clamp(finiteOr(radius, radius_), 0.0f, kMaximumRadius); }

void AM_View_StackBlur::apply(AM_Context& context, const AM_Rect& rect, float strength) const {
    // Strength scales the radius, it does not mix blurred and sharp pixels: radius 8 at strength
    // 0.5 blurs with radius 4.
    const float radius = radius_ * std::clamp(finiteOr(strength, 0.0f), 0.0f, 1.0f);
    if (!(radius > 0.0f))
        return;
    // blur is given nothing but a radius, so the clip is what tells it about rect.
    context.saveClip();
    context.clipToRect(rect);
    context.blur(radius);
    context.restoreClip();
}

int32_t AM_View_StackBlur::getPropertyTable(std::vector<Descriptor>& table) {
    table.push_back(describe(kFloat, "radius", &radius_, 0, kMaximumRadius, 4, 0.5f));
    return 1;
}

// The names are those setSetting understands, so a pair can be handed back to it as it is.
std::vector<std::pair<std::string, float>> AM_View_StackBlur::getSettings() const { return {{"radius", radius_}}; }

bool AM_View_StackBlur::setSetting(const std::string& name, float value) {
    // A name it does not know or a value that is not finite is refused; a finite value out of
    // range is accepted and clamped by setRadius.
    if (name != "radius" || !std::isfinite(value))
        return false;
    setRadius(value);
    return true;
}

AM_View_StackHSV::AM_View_StackHSV(const char* name) : AM_View_StackFilter(serialName(name).c_str()) {}

// The three values are independent: one that is not finite keeps its old setting while the others
// change.
void AM_View_StackHSV::set(float hue, float saturation, float value) {
    hue_ = std::clamp(finiteOr(hue, hue_), -180.0f, 180.0f);
    saturation_ = std::clamp(finiteOr(saturation, saturation_), -1.0f, 1.0f);
    value_ = std::clamp(finiteOr(value, value_), -1.0f, 1.0f);
}

// Takes each pixel from premultiplied to straight colour, on to hue, saturation and value, applies
// the scaled settings and goes back; alpha stays as it was. The buffer is written directly, so
// rect and the buffer's edges bound the work, not the context's clip.
void AM_View_StackHSV::apply(AM_Context& context, const AM_Rect& rect, float strength) const {
    const float k = std::clamp(finiteOr(strength, 0.0f), 0.0f, 1.0f);
    if (k <= 0.0f || (hue_ == 0.0f && saturation_ == 0.0f && value_ == 0.0f))
        return;
    AM_FrameBuffer& buffer = context.getPixelBuffer();
    const vec2 origin = context.getOrigin();
    const float scale = context.getScale();
    // Turns a coordinate into a pixel edge within 0..limit: 5 with origin 10 and scale 2 gives 30.
    // Clamping happens in double, before the cast, as a value too large for int32_t would make the
    // cast undefined. The right and bottom edges are exclusive.
    const auto device = [&](float v, float o, int32_t limit) {
        return int32_t(std::clamp(std::round((double(v) + o) * scale), 0.0, double(limit)));
    };
    const int32_t x1 = device(rect.x, origin.x, buffer.getWidth()), x2 = device(rect.right(), origin.x, buffer.getWidth());
    const int32_t y1 = device(rect.y, origin.y, buffer.getHeight()), y2 = device(rect.bottom(), origin.y, buffer.getHeight());
    if (x2 <= x1 || y2 <= y1)
        return;
    // Hue in sixths of the circle, so that no division by 60 and no fmod is needed per pixel.
    float shift = hue_ * k / 60.0f;
    // Wraps the shift into one turn of 0..6: a hue of -90 at full strength is -1.5, floor(-0.25)
    // is -1, and the result is 4.5.
    shift -= 6.0f * std::floor(shift / 6.0f);
    const float saturationFactor = 1.0f + saturation_ * k, valueFactor = 1.0f + value_ * k;
    for (int32_t y = y1; y < y2; ++y) {
        uint32_t* pixels = buffer.row(y);
        for (int32_t x = x1; x < x2; ++x) {
            const uint32_t p = pixels[x], a = p >> 24;
            if (a == 0)
                continue;
            // Straight colour 0..1.
            const float toStraight = 1.0f / float(a);
            // A red byte of 64 with alpha 128 is 0.5. The upper bound catches pixels whose colour
            // byte exceeds their alpha.
            const float r = std::min(float((p >> 16) & 0xFF) * toStraight, 1.0f), g = std::min(float((p >> 8) & 0xFF) * toStraight, 1.0f),
                        b = std::min(float(p & 0xFF) * toStraight, 1.0f);
            const float maximum = std::max({r, g, b}), minimum = std::min({r, g, b}), delta = maximum - minimum;
            float h = 0.0f;
            // Grey has no hue, and delta would be a zero divisor, so h stays 0; the saturation is
            // then 0 as well and the hue has no effect.
            if (delta > 0.0f) {
                // The largest channel picks the third of the circle and the other two the place
                // within it. Red 1, green 0.5, blue 0 gives 0.5, which is 30 degrees. With red
                // largest the result can be negative, down to -1.
                if (maximum == r)
                    h = (g - b) / delta;
                else if (maximum == g)
                    h = 2.0f + (b - r) / delta;
                else
                    h = 4.0f + (r - g) / delta;
            }
            h += shift;
            // h is -1..5 before the shift and the shift at most 6, so neither loop turns more than
            // once. Raising comes first, because a tiny negative h plus 6 can round to exactly 6,
            // which the second loop takes back to 0.
            while (h < 0.0f)
                h += 6.0f;
            while (h >= 6.0f)
                h -= 6.0f;
            // The factor runs from 0 to 2: a saturation setting of -1 at strength 0.5 gives 0.5
            // and halves the pixel's saturation. Black has a maximum of 0 and is kept out of the
            // division.
            const float sat = std::clamp((maximum > 0.0f ? delta / maximum : 0.0f) * saturationFactor, 0.0f, 1.0f);
            const float val = std::clamp(maximum * valueFactor, 0.0f, 1.0f);
            // chroma is the distance between the largest and smallest channel and m the smallest
            // channel, added to all three at the end.
            const float chroma = val * sat, m = val - chroma;
            const int32_t sector = std::min(int32_t(h), 5);
            const float f = h - float(sector & ~1);  // 0..2 within the pair of sectors
            // The middle channel rises and falls once over each pair of sectors. h = 3.25 is
            // sector 3, f = 3.25 - 2 = 1.25, so second is 0.75 * chroma and the colour is 0, 0.75
            // * chroma, chroma.
            const float second = chroma * (1.0f - std::fabs(f - 1.0f));
            float rgb[3];
            switch (sector) {
            case 0: rgb[0] = chroma, rgb[1] = second, rgb[2] = 0; break;
            case 1: rgb[0] = second, rgb[1] = chroma, rgb[2] = 0; break;
            case 2: rgb[0] = 0, rgb[1] = chroma, rgb[2] = second; break;
            case 3: rgb[0] = 0, rgb[1] = second, rgb[2] = chroma; break;
            case 4: rgb[0] = second, rgb[1] = 0, rgb[2] = chroma; break;
            default: rgb[0] = chroma, rgb[1] = 0, rgb[2] = second; break;
            }
            // Back to premultiplied bytes, rounded.
            const float scaleA = float(a);
            // c + m is at most val, which is at most 1, so apart from rounding no channel exceeds
            // a, as premultiplied pixels require.
            const auto byte = [scaleA, m](float c) { return uint32_t(std::clamp((c + m) * scaleA + 0.5f, 0.0f, 255.0f)); };
            pixels[x] = a << 24 | byte(rgb[0]) << 16 | byte(rgb[1]) << 8 | byte(rgb[2]);
        }
    }
}

int32_t AM_View_StackHSV::getPropertyTable(std::vector<Descriptor>& table) {
    table.push_back(describe(kFloat, "hue", &hue_, -180, 180, 0, 1));
    table.push_back(describe(kFloat, "saturation", &saturation_, -1, 1, 0, 0.01f));
    table.push_back(describe(kFloat, "value", &value_, -1, 1, 0, 0.01f));
    return 3;
}

std::vector<std::pair<std::string, float>> AM_View_StackHSV::getSettings() const {
    return {{"hue", hue_}, {"saturation", saturation_}, {"value", value_}};
}

bool AM_View_StackHSV::setSetting(const std::string& name, float v) {
    // Checked here because set would quietly keep the old value and this method would still answer
    // true.
    if (!std::isfinite(v))
        return false;
    if (name == "hue")
        set(v, saturation_, value_);
    else if (name == "saturation")
        set(hue_, v, value_);
    else if (name == "value")
        set(hue_, saturation_, v);
    else
        return false;
    return true;
}

// ---- the stack

AM_View_StackGraphic::AM_View_StackGraphic(const char* name)
    : AM_Graphic(name), root_(std::make_unique<AM_View_StackFolder>("Root", AM_Rect{0, 0, 100, 100})) {}

AM_View_StackGraphic::~AM_View_StackGraphic() = default;

int32_t AM_View_StackGraphic::getWidth() const { return int32_t(std::lround(rect_.width)); }
int32_t AM_View_StackGraphic::getHeight() const { return int32_t(std::lround(rect_.height)); }

void AM_View_StackGraphic::forEachElement(const std::function<void(AM_View_StackElement&)>& function) const {
    // Iterative, depth first, a folder before its elements.
    std::vector<AM_Tree*> pending{root_->getFirstChild()};
    while (!pending.empty()) {
        AM_Tree* node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        // Both neighbours are read before function runs, so function may change an element but
        // must not delete or move nodes. The child is pushed last and therefore visited before the
        // sibling. The root itself is not visited.
        pending.push_back(node->getNextSibling());
        pending.push_back(node->getFirstChild());
        if (auto* element = AM_View_StackElement::of(node))
            function(*element);
    }
}

AM_View_StackElement* AM_View_StackGraphic::getSelectedElement() const {
    AM_View_StackElement* selected = nullptr;
    forEachElement([&](AM_View_StackElement& e) {
        // With several elements selected, the first in drawing order wins.
        if (selected == nullptr && e.isSelected())
            selected = &e;
    });
    return selected;
}

void AM_View_StackGraphic::deselectAll() { root_->deselectSubtree(); }

int32_t AM_View_StackGraphic::countElements() const {
    int32_t n = 0;
    forEachElement([&](AM_View_StackElement&) { ++n; });
    return n;
}

// The root has depth 0 and its direct children depth 1.
int32_t AM_View_StackGraphic::depthOf(const AM_Tree* element) {
    int32_t depth = 0;
    for (const AM_Tree* node = element; node != nullptr && node->getParent() != nullptr; node = node->getParent())
        ++depth;
    return depth;
}

// Null for folder means the root. On true the tree owns the element; on false the caller still
// does and has to delete or keep it.
bool AM_View_StackGraphic::addElement(AM_View_StackElement* element, AM_View_StackFolder* folder) {
    if (element == nullptr)
        return false;
    AM_View_StackFolder* target = folder != nullptr ? folder : root_.get();
    int32_t added = 1;
    // A folder brings its contents along, so every node below it counts towards the limit: a
    // folder with three images counts as 4.
    if (auto* subtree = dynamic_cast<AM_View_StackFolder*>(element)) {
        std::vector<AM_Tree*> pending{subtree->getFirstChild()};
        while (!pending.empty()) {
            AM_Tree* node = pending.back();
            pending.pop_back();
            if (node == nullptr)
                continue;
            ++added;
            pending.push_back(node->getNextSibling());
            pending.push_back(node->getFirstChild());
        }
    }
    if (countElements() + added > kMaximumElements) {
        AM_STD::log("AM_View_StackGraphic %s: more than %d elements, %s not added", getName(), kMaximumElements, element->getName());
        return false;
    }
    if (depthOf(target) + 1 > kMaximumDepth) {
        AM_STD::log("AM_View_StackGraphic %s: folders nested deeper than %d, %s not added", getName(), kMaximumDepth, element->getName());
        return false;
    }
    target->addElement(element);
    return true;
}

// Changes the section of element coordinates that the stack shows; the elements themselves stay
// where they are. renderInto divides by the width and height.
void AM_View_StackGraphic::setRect(const AM_Rect& rect) {
    rect_ = AM_Rect{clampCoordinate(rect.x, rect_.x), clampCoordinate(rect.y, rect_.y), clampSize(rect.width, rect_.width),
                    clampSize(rect.height, rect_.height)};
}

// With the stack's own rectangle as target the factor is 1 and the origin comes out unchanged, so
// elements land at their own coordinates.
void AM_View_StackGraphic::render(AM_Context& context, float value) { renderInto(context, rect_, value); }

void AM_View_StackGraphic::drawInRect(AM_Context& context, const AM_Rect& rect, float opacity) const {
    // The value is 0 here, so elements that follow the value are drawn with strength 0.
    drawFrameValue(context, rect, 0.0f, opacity);
}

void AM_View_StackGraphic::drawFrameValue(AM_Context& context, const AM_Rect& rect, float value, float opacity) const {
    if (!(opacity > 0.0f))
        return;
    // Drawn as another graphic: composed at full strength, then faded.
    if (opacity >= 1.0f) {
        renderInto(context, rect, value);
        return;
    }
    const AM_FrameBuffer& target = context.getPixelBuffer();
    // Fading each element separately would let lower ones show through upper ones, so the stack is
    // composed apart and faded once. The layer shares the target's size, scale and origin and so
    // fits it pixel for pixel. It is made anew for each such call, a cost that full opacity
    // avoids.
    auto layer = AM_makeOffscreenContext(target.getWidth(), target.getHeight(), context.getScale());
    layer->setOrigin(context.getOrigin());
    renderInto(*layer, rect, value);
    const vec2 origin = context.getOrigin(), size = context.getSize();
    context.drawContext(*layer, AM_Rect{-origin.x, -origin.y, size.x, size.y}, opacity);
}

// Although const, this writes to the folders' buffers, so two draws of the same stack must not run
// at the same time.
void AM_View_StackGraphic::renderInto(AM_Context& context, const AM_Rect& target, float value) const {
    if (target.isEmpty() || !std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.width) ||
        !std::isfinite(target.height))
        return;
    const float v = std::clamp(finiteOr(value, 0.0f), 0.0f, 1.0f);
    context.saveState();
    // Must come before the scale and origin change, since target is in the caller's coordinates.
    context.clipToRect(target);
    // The element coordinates of the stack's rectangle land on the target: one scale (the
    // smaller of the two stretches) and an offset.
    const float k = std::min(target.width / rect_.width, target.height / rect_.height);
    const vec2 origin = context.getOrigin();
    const float scale = context.getScale();
    if (k > 0.0f && std::isfinite(k)) {
        context.setScale(scale * k);
        // Solves (x + newOrigin) * scale * k = (target.x + origin.x) * scale for x = rect_.x. A
        // stack of 0, 0, 100, 100 on a target of 50, 20, 200, 300 with origin 0 has k = min(2, 3)
        // = 2 and the new origin 25, 10; element x 0 then lands at 50 * scale. The spare height
        // stays below the picture, as nothing is centred.
        context.setOrigin(vec2{(target.x + origin.x) / k - rect_.x, (target.y + origin.y) / k - rect_.y});
        root_->render(context, v);
    }
    context.restoreState();
}

// ---- script lines

namespace {

constexpr const char* kElementLine = "element";

// Writes two decimals, so 1 and 2.5 become "1.00 2.50" and anything finer than a hundredth is
// rounded away.
std::string formatNumbers(std::initializer_list<float> values) {
    std::string text;
    char number[32];
    for (float v : values) {
        std::snprintf(number, sizeof(number), "%.2f", double(v));
        if (!text.empty())
            text += ' ';
        text += number;
    }
    return text;
}

}  // namespace

std::vector<AM_View_StackGraphic::Line> AM_View_StackGraphic::writeLines() const {
    std::vector<Line> lines;
    lines.push_back({"rect", 0, formatNumbers({rect_.x, rect_.y, rect_.width, rect_.height})});
    std::vector<const AM_View_StackElement*> numbered;
    // Answers 0 for a node not yet listed, which here means the root: forEachElement visits a
    // folder before its contents, so any other parent already has its number. An image inside
    // element 1 thus gets the parent number 1.
    const auto numberOf = [&](const AM_Tree* node) {
        const auto it = std::find(numbered.begin(), numbered.end(), node);
        return it == numbered.end() ? 0 : int32_t(it - numbered.begin()) + 1;
    };
    forEachElement([&](AM_View_StackElement& e) {
        numbered.push_back(&e);
        const int32_t n = int32_t(numbered.size());
        char head[48];
        std::snprintf(head, sizeof(head), "%s %d", e.getKindName(), numberOf(e.getParent()));
        lines.push_back({kElementLine, n, head});
        lines.push_back({"name", n, e.getName()});
        const AM_Rect& b = e.getBounds();
        lines.push_back({"bounds", n, formatNumbers({b.x, b.y, b.width, b.height})});
        if (const auto* image = dynamic_cast<const AM_View_StackImage*>(&e); image != nullptr && image->getGraphic() != nullptr)
            lines.push_back({"graphic", n, image->getGraphic()->getName()});
        // From here on a line is written only for a value other than the plain one: normal
        // blending, opacity 1, not following the value, shown.
        if (e.getBlendMode() != AM_BlendMode::kNormal)
            lines.push_back({"blendMode", n, AM_BlendMode::name(e.getBlendMode())});
        if (e.getOpacity() != 1.0f) {
            char opacity[32];
            std::snprintf(opacity, sizeof(opacity), "%.3f", double(e.getOpacity()));
            lines.push_back({"opacity", n, opacity});
        }
        if (e.followsValue())
            lines.push_back({"followValue", n, "YES"});
        if (e.isHidden())
            lines.push_back({"hidden", n, "YES"});
    });
    return lines;
}

AM_View_StackElement* AM_View_StackGraphic::elementNumber(int32_t number) const {
    // Numbers start at 1, as 0 stands for the root in an element line.
    if (number < 1 || size_t(number) > readElements_.size())
        return nullptr;
    // The element may have been deleted since it was read (a stack is read once, but be sure).
    AM_View_StackElement* element = readElements_[size_t(number - 1)];
    bool present = false;
    // The stored pointer is only compared, not followed, until the walk has found it in the tree;
    // it may point to a deleted element.
    forEachElement([&](AM_View_StackElement& e) { present = present || &e == element; });
    return present ? element : nullptr;
}

// False means the line was refused. True with a reason means it was taken with a changed value,
// such as clamped bounds, so the caller should look at both.
bool AM_View_StackGraphic::readLine(const Line& line, const std::function<AM_Graphic*(const char*)>& findGraphic, std::string& reason) {
    reason.clear();
    float numbers[4] = {};
    if (line.name == "rect") {
        if (readNumbers(line.value, numbers, 4) != 4) {
            reason = "a stack rectangle needs four numbers";
            return false;
        }
        const AM_Rect wanted{numbers[0], numbers[1], numbers[2], numbers[3]};
        setRect(wanted);
        if (!(rect_ == wanted))
            reason = "stack rectangle clamped";
        return true;
    }
    if (line.name == kElementLine) {
        // With two elements read, only number 3 is accepted. The number is the position in
        // readElements_ plus 1, and later lines find their element by it.
        if (line.id != int32_t(readElements_.size()) + 1) {
            reason = "element " + std::to_string(line.id) + " out of order";
            return false;
        }
        // "image 2" splits into the kind "image" and the parent 2. Without a blank the whole text
        // is the kind and the parent is the root.
        const size_t blank = line.value.find(' ');
        const std::string kind = line.value.substr(0, blank);
        const int32_t parent = blank == std::string::npos ? 0 : std::atoi(line.value.c_str() + blank + 1);
        // The cast gives null both for a number without an element and for an element that is not
        // a folder, so one test covers the two.
        AM_View_StackFolder* folder = parent == 0 ? root_.get() : dynamic_cast<AM_View_StackFolder*>(elementNumber(parent));
        if (folder == nullptr) {
            reason = "no folder " + std::to_string(parent);
            return false;
        }
        AM_View_StackElement* element = nullptr;
        if (kind == "folder")
            element = new AM_View_StackFolder("Folder", rect_);
        else if (kind == "image")
            element = new AM_View_StackImage("Image", rect_);
        else {
            reason = "unknown stack element " + kind;
            return false;
        }
        if (!addElement(element, folder)) {
            // addElement did not take the element over, so it would leak without this.
            delete element;
            reason = "stack full or nested too deep";
            return false;
        }
        // Appended only after success, so that a refused element uses up no number.
        readElements_.push_back(element);
        return true;
    }
    AM_View_StackElement* element = elementNumber(line.id);
    if (element == nullptr) {
        reason = "no stack element " + std::to_string(line.id);
        return false;
    }
    if (line.name == "name") {
        element->setName(line.value.c_str());
    } else if (line.name == "bounds") {
        if (readNumbers(line.value, numbers, 4) != 4) {
            reason = "element bounds need four numbers";
            return false;
        }
        const AM_Rect wanted{numbers[0], numbers[1], numbers[2], numbers[3]};
        element->setBounds(wanted);
        if (!(element->getBounds() == wanted))
            reason = "element bounds clamped";
    } else if (line.name == "graphic") {
        auto* image = dynamic_cast<AM_View_StackImage*>(element);
        AM_Graphic* graphic = findGraphic ? findGraphic(line.value.c_str()) : nullptr;
        // findGraphic may be an empty function; that, a name it does not find, an element that is
        // not an image and the stack itself all end here. A stack holding itself would render
        // without end.
        if (image == nullptr || graphic == nullptr || graphic == this) {
            reason = "no graphic " + line.value + " for element " + std::to_string(line.id);
            return false;
        }
        // A stack inside a stack could lead back to itself; stacks take images and filters only.
        if (dynamic_cast<AM_View_StackGraphic*>(graphic) != nullptr) {
            reason = "a stack cannot hold the stack " + line.value;
            return false;
        }
        image->setGraphic(graphic);
    } else if (line.name == "blendMode") {
        const int32_t mode = AM_BlendMode::fromName(line.value);
        if (!element->setBlendMode(mode)) {
            reason = "unknown blend mode " + line.value;
            return false;
        }
    } else if (line.name == "opacity") {
        // The check for a finite number is needed because readNumbers lets "nan" through, and
        // setOpacity would keep the old opacity without a refusal.
        if (readNumbers(line.value, numbers, 1) != 1 || !std::isfinite(numbers[0])) {
            reason = "opacity needs a number";
            return false;
        }
        element->setOpacity(numbers[0]);
        if (element->getOpacity() != numbers[0])
            reason = "opacity clamped";
    } else if (line.name == "followValue") {
        element->setFollowsValue(readYes(line.value));
    } else if (line.name == "hidden") {
        // The line tells whether the element is hidden, hence the negation; any text readYes does
        // not know shows the element.
        element->setVisible(!readYes(line.value));
    } else {
        reason = "unknown stack property " + line.name;
        return false;
    }
    return true;
}
