/*
 * Keeps PNG pixels in two forms, the straight decoded image and the premultiplied one that is
 * drawn, and makes the second from the first. Changing an adjustment or the adjustment parent only
 * stores it: the picture follows when recomputeAdjusted is run on the graphics it reaches. Source
 * scale and adjustments are both looked up through the tree parents, but the scale comes from the
 * nearest graphic that has one, while adjustments add up. Multi-frame graphics and sets hold no
 * pixels of their own and work through their children.
 */
#include "render/AM_Graphic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/AM_Context.h"
#include "render/AM_ImageLoader.h"

AM_Graphic::AM_Graphic(const char* name) { setName(name); }

// A null name becomes the empty one, and a name over 63 bytes is cut to fit name_; findMember
// compares with the cut form.
void AM_Graphic::setName(const char* name) { std::snprintf(name_, sizeof(name_), "%s", name != nullptr ? name : ""); }

void AM_Graphic::drawInRect(AM_Context& context, const AM_Rect& rect, float opacity) const {
    drawFrameValue(context, rect, 0.0f, opacity);
}

// Kinds without a picture of their own, such as the set, keep these empty versions and draw
// nothing.
void AM_Graphic::drawFrameValue(AM_Context&, const AM_Rect&, float, float) const {}

void AM_Graphic::drawFrame(AM_Context&, int32_t, vec2, float, float) const {}

// The nearest scale wins and scales are not multiplied: a frame without one in a graphic with 2
// gets 2, so 100 pixels are drawn 50 units wide. The walk ends at the first parent that is not a
// graphic.
float AM_Graphic::getSourceScale() const {
    for (const AM_Graphic* g = this; g != nullptr; g = dynamic_cast<const AM_Graphic*>(g->getParent()))
        if (g->sourceScale_ > 0.0f)
            return g->sourceScale_;
    return 1.0f;
}

bool AM_Graphic::setSourceScale(float scale) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. Zero is refused as well, which keeps it free to mean "no scale of its own".
    if (!(scale >= 1.0f && scale <= 8.0f))
        return false;
    sourceScale_ = scale;
    return true;
}

float AM_Graphic::getAdjustment(int32_t kind) const {
    return kind >= 0 && kind < AM_Filters::kAdjustmentCount ? adjustments_[kind] : 0.0f;
}

// A NaN or infinity is stored as 0, since it would otherwise spread into the sums of the graphics
// below. An unknown kind is ignored.
void AM_Graphic::setAdjustment(int32_t kind, float value) {
    if (kind >= 0 && kind < AM_Filters::kAdjustmentCount)
        adjustments_[kind] = std::isfinite(value) ? value : 0.0f;
}

float AM_Graphic::getEffectiveAdjustment(int32_t kind) const {
    // The parents form no cycle (setAdjustmentParent refuses one), so this ends.
    float sum = getAdjustment(kind);
    for (const AM_Tree* p = getParent(); p != nullptr; p = p->getParent())
        if (const auto* g = dynamic_cast<const AM_Graphic*>(p)) {
            // Stops at the nearest graphic: its own sum already holds the graphics above it and
            // its adjustment parent, so going on would count them twice. With 0.5 here, 0.25 in
            // the containing graphic and 1 in that one's adjustment parent, the result is 1.75.
            sum += g->getEffectiveAdjustment(kind);
            break;
        }
    if (adjustmentParent_ != nullptr)
        sum += adjustmentParent_->getEffectiveAdjustment(kind);
    return sum;
}

// Follows the same two routes as getEffectiveAdjustment, the containing graphic and the adjustment
// parent. A route added to one has to be added to the other, or the cycle check no longer covers
// the sum.
bool AM_Graphic::takesAdjustmentsFrom(const AM_Graphic* graphic) const {
    if (graphic == nullptr)
        return false;
    for (const AM_Tree* p = getParent(); p != nullptr; p = p->getParent())
        if (const auto* g = dynamic_cast<const AM_Graphic*>(p)) {
            if (g == graphic || g->takesAdjustmentsFrom(graphic))
                return true;
            break;
        }
    return adjustmentParent_ != nullptr && (adjustmentParent_ == graphic || adjustmentParent_->takesAdjustmentsFrom(graphic));
}

bool AM_Graphic::setAdjustmentParent(const AM_Graphic* parent) {
    // The graphic itself is tested separately because takesAdjustmentsFrom looks only at parents.
    // Null passes and removes the link. The parent is kept as a plain pointer, so it must stay
    // alive as long as the link is used.
    if (parent == this || (parent != nullptr && parent->takesAdjustmentsFrom(this)))
        return false;
    adjustmentParent_ = parent;
    return true;
}

// Looks at this graphic's own values only; inherited ones do not count.
bool AM_Graphic::hasAdjustments() const {
    return std::any_of(std::begin(adjustments_), std::end(adjustments_), [](float v) { return v != 0.0f; });
}

// ---- PNG

AM_PNGGraphic::~AM_PNGGraphic() {
    // The loader clears this pointer in cancel and stop, so a non-null one still refers to a
    // living loader that may hold jobs for this graphic.
    if (loader_ != nullptr)
        loader_->cancel(this);
}

bool AM_PNGGraphic::load(const std::filesystem::path& path, float gammaExponent) {
    AM_PNGCodec::ReadResult result = AM_PNGCodec::read(path);
    if (!result.ok()) {
        markFailed(path);
        return false;
    }
    path_ = path;
    setImage(std::move(result.image), gammaExponent);
    return true;
}

// Drops both images, so isLoaded turns false and a picture from an earlier load is no longer
// drawn. The path of the failed file is kept.
void AM_PNGGraphic::markFailed(const std::filesystem::path& path) {
    path_ = path;
    failed_ = true;
    decoded_ = AM_Image{};
    adjusted_.resize(0, 0);
    width_ = height_ = 0;
}

void AM_PNGGraphic::adoptDecoded(const std::filesystem::path& path, AM_Image decoded, AM_FrameBuffer adjusted,
                                 const float (&adjustments)[AM_Filters::kAdjustmentCount]) {
    path_ = path;
    failed_ = false;
    decoded_ = std::move(decoded);
    width_ = decoded_.width;
    height_ = decoded_.height;
    // Adjustments may have changed between queueing and swapping in. If a value went from 0 to 0.5
    // meanwhile, the finished image is discarded and a new one is made from decoded_, which
    // therefore has to be set before this point.
    bool same = true;
    for (int32_t k = 0; k < AM_Filters::kAdjustmentCount; ++k)
        same = same && getEffectiveAdjustment(k) == adjustments[k];
    if (same)
        adjusted_ = std::move(adjusted);
    else
        recomputeAdjusted();
}

void AM_PNGGraphic::setImage(AM_Image image, float gammaExponent) {
    failed_ = false;
    decoded_ = std::move(image);
    // The gamma is baked into decoded_, so recomputeAdjusted must not apply it again, and another
    // exponent needs a fresh decode.
    AM_Filters::applyGamma(decoded_.rgba, gammaExponent);
    width_ = decoded_.width;
    height_ = decoded_.height;
    recomputeAdjusted();
}

void AM_PNGGraphic::recomputeAdjusted() {
    if (decoded_.rgba.empty()) {
        adjusted_.resize(0, 0);
        return;
    }
    float effective[AM_Filters::kAdjustmentCount];
    bool any = false;
    for (int32_t k = 0; k < AM_Filters::kAdjustmentCount; ++k) {
        effective[k] = getEffectiveAdjustment(k);
        any = any || effective[k] != 0.0f;
    }
    if (!any) {
        AM_Filters::premultiplyInto(decoded_.rgba, decoded_.width, decoded_.height, adjusted_);
        return;
    }
    // Adjusts a copy, because decoded_ has to stay unadjusted: working in place would stack the
    // adjustments at each recompute.
    std::vector<uint8_t> pixels = decoded_.rgba;
    AM_Filters::applyAdjustments(pixels, effective);
    AM_Filters::premultiplyInto(pixels, decoded_.width, decoded_.height, adjusted_);
}

void AM_PNGGraphic::drawFrameValue(AM_Context& context, const AM_Rect& rect, float, float opacity) const {
    if (isLoaded())
        context.drawImage(adjusted_, rect, opacity);
}

void AM_PNGGraphic::drawFrame(AM_Context& context, int32_t index, vec2 point, float scale, float alpha) const {
    // A single image has only frame 0. At source scale 2, an image 200 pixels wide drawn with
    // scale 1.5 covers 150 units.
    if (index == 0 && isLoaded())
        context.drawImage(adjusted_, AM_Rect{point.x, point.y, getDrawWidth() * scale, getDrawHeight() * scale}, alpha);
}

// ---- multi-frame

void AM_MultiFrameGraphic::addFrame(AM_PNGGraphic* frame) {
    if (frame != nullptr)
        add(frame);
}

const AM_PNGGraphic* AM_MultiFrameGraphic::getFrame(int32_t index) const {
    if (index < 0)
        return nullptr;
    const AM_Tree* frame = getFirstChild();
    for (int32_t i = 0; frame != nullptr && i < index; ++i)
        frame = frame->getNextSibling();
    // The cast relies on the children having been added with addFrame, which accepts only PNG
    // graphics. An index past the end arrives here as null.
    return static_cast<const AM_PNGGraphic*>(frame);
}

int32_t AM_MultiFrameGraphic::getWidth() const {
    const AM_PNGGraphic* first = getFrame(0);
    return first != nullptr ? first->getWidth() : 0;
}

int32_t AM_MultiFrameGraphic::getHeight() const {
    const AM_PNGGraphic* first = getFrame(0);
    return first != nullptr ? first->getHeight() : 0;
}

// Only the first frame decides, as it does for the size; a later frame that is not loaded simply
// draws nothing.
bool AM_MultiFrameGraphic::isLoaded() const {
    const AM_PNGGraphic* first = getFrame(0);
    return first != nullptr && first->isLoaded();
}

void AM_MultiFrameGraphic::drawInRect(AM_Context& context, const AM_Rect& rect, float opacity) const {
    drawFrameValue(context, rect, 0.0f, opacity);
}

void AM_MultiFrameGraphic::drawFrameValue(AM_Context& context, const AM_Rect& rect, float value, float opacity) const {
    const int32_t frames = getFrameCount();
    if (frames <= 0)
        return;
    // With 5 frames and value 0.6 the position is about 2.4: frame 2 is drawn at the full opacity,
    // then frame 3 at about 0.4 of it. Value 1 gives frame 4 and no blend.
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    const float position = v * float(frames - 1);
    const int32_t index = std::min(int32_t(position), frames - 1);
    const float blend = position - float(index);
    if (const AM_PNGGraphic* frame = getFrame(index))
        frame->drawFrameValue(context, rect, 0.0f, opacity);
    // The next frame fades in over this one.
    if (blend > 0.0f && index + 1 < frames)
        if (const AM_PNGGraphic* next = getFrame(index + 1))
            next->drawFrameValue(context, rect, 0.0f, opacity * blend);
}

void AM_MultiFrameGraphic::drawFrame(AM_Context& context, int32_t index, vec2 point, float scale, float alpha) const {
    // The index is used up in choosing the child, which knows its own picture as frame 0.
    if (const AM_PNGGraphic* frame = getFrame(index))
        frame->drawFrame(context, 0, point, scale, alpha);
}

void AM_MultiFrameGraphic::recomputeAdjusted() {
    for (AM_Tree* frame = getFirstChild(); frame != nullptr; frame = frame->getNextSibling())
        static_cast<AM_PNGGraphic*>(frame)->recomputeAdjusted();
}

// ---- set

void AM_GraphicSet::addMember(AM_Graphic* member) {
    if (member != nullptr)
        add(member);
}

AM_Graphic* AM_GraphicSet::findMember(const char* name) const {
    if (name == nullptr)
        return nullptr;
    // Searches direct members only, not those of nested sets; with duplicate names the first one
    // added to the list order wins.
    for (AM_Tree* member = getFirstChild(); member != nullptr; member = member->getNextSibling())
        if (std::strcmp(member->getName(), name) == 0)
            return static_cast<AM_Graphic*>(member);
    return nullptr;
}

// The call is virtual, so nested sets and multi-frame members pass it on to their own children.
void AM_GraphicSet::recomputeAdjusted() {
    for (AM_Tree* member = getFirstChild(); member != nullptr; member = member->getNextSibling())
        static_cast<AM_Graphic*>(member)->recomputeAdjusted();
}
