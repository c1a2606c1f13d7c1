// Pixel access, compositing of images and contexts, and the filters of the drawing context.
#include <algorithm>
#include <cmath>

#include <agg_image_accessors.h>
#include <agg_span_allocator.h>
#include <agg_span_converter.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include "render/AM_Context.h"
#include "render/AM_Filters.h"
#include "render/AM_Graphic.h"
#include "render/AM_RenderInternal.h"

using namespace AM_Render;

namespace {

// Scales premultiplied spans by an opacity.
struct OpacitySpan {
    // The factor is in bytes: 255 leaves a span unchanged, 128 turns a channel of 200 into 100.
    // All four channels are scaled alike because the colours are premultiplied; scaling alpha
    // alone would leave colours larger than their alpha.
    agg::int8u alpha;
    void prepare() {}
    void generate(agg::rgba8* span, int, int, unsigned length) const {
        for (unsigned i = 0; i < length; ++i) {
            span[i].r = agg::rgba8::multiply(span[i].r, alpha);
            span[i].g = agg::rgba8::multiply(span[i].g, alpha);
            span[i].b = agg::rgba8::multiply(span[i].b, alpha);
            span[i].a = agg::rgba8::multiply(span[i].a, alpha);
        }
    }
};

// The clip box includes its last column and row while a filter region ends before x2 and y2, hence
// the + 1: columns 0 to 9 become the region 0 to 10.
AM_Filters::Region clipRegion(const ClipBox& c) { return AM_Filters::Region{c.x1, c.y1, c.x2 + 1, c.y2 + 1}; }

}  // namespace

void AM_Context::clear(uint32_t rgba) {
    const agg::rgba8 straight(uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba));
    // Moves alpha from the low byte to the top, then premultiplies: 0xFF000080, half-transparent
    // red, is stored as 0x80800000.
    const uint32_t premultiplied =
        AM_Filters::premultiply(uint32_t(straight.a) << 24 | uint32_t(straight.r) << 16 | uint32_t(straight.g) << 8 | straight.b);
    const ClipBox c = impl_->state.clip;
    if (c.isEmpty())
        return;
    // Pixels are replaced, not blended, so a clear to 0 really leaves transparency behind. Only
    // the clip is touched.
    for (int32_t y = c.y1; y <= c.y2; ++y)
        std::fill(impl_->buffer->row(y) + c.x1, impl_->buffer->row(y) + c.x2 + 1, premultiplied);
}

void AM_Context::readPixels(uint32_t* argb, int32_t width, int32_t height) const {
    if (argb == nullptr || width <= 0 || height <= 0)
        return;
    const AM_FrameBuffer& b = *impl_->buffer;
    // The clip plays no part here. Colours come back rounded: a stored 0x80400000 is answered as
    // 0x80800000.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            argb[size_t(y) * width + x] = AM_Filters::unpremultiply(b.pixel(x, y));
}

void AM_Context::writePixels(const uint32_t* argb, int32_t width, int32_t height) {
    if (argb == nullptr || width <= 0 || height <= 0)
        return;
    AM_FrameBuffer& b = *impl_->buffer;
    // Only the copied area is cut to the buffer; the source rows stay width words apart. Clip,
    // origin, scale and blend mode are not applied, and old pixels are overwritten.
    const int32_t w = std::min(width, b.getWidth()), h = std::min(height, b.getHeight());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b.row(y)[x] = AM_Filters::premultiply(argb[size_t(y) * width + x]);
}

AM_FrameBuffer& AM_Context::getPixelBuffer() { return *impl_->buffer; }
const AM_FrameBuffer& AM_Context::getPixelBuffer() const { return *impl_->buffer; }

void AM_Context::drawImage(const AM_FrameBuffer& image, const AM_Rect& rect, float opacity) {
    Impl& impl = *impl_;
    // The negated comparison also turns away an opacity that is not a number.
    if (image.isEmpty() || !usable(rect.x) || !usable(rect.y) || !usable(rect.width) || !usable(rect.height) ||
        rect.isEmpty() || !(opacity > 0.0f) || impl.state.clip.isEmpty())
        return;
    const double x1 = impl.deviceX(rect.x), y1 = impl.deviceY(rect.y);
    const double x2 = impl.deviceX(rect.right()), y2 = impl.deviceY(rect.bottom());
    // The rendering buffer wants a writable pointer, but the image is only read through it.
    agg::rendering_buffer source(const_cast<uint8_t*>(image.data()), unsigned(image.getWidth()),
                                 unsigned(image.getHeight()), image.getStride());
    PixNormal sourcePixels(source);
    // Pixel for pixel on whole device pixels (an image drawn at its size, a 2x image at 200 %):
    // the filter would give the source's own pixels, so they are blended as they are.
    const auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    // Example: a 32 pixel wide image drawn 16 units wide at scale 2 covers exactly 32 device
    // pixels. The tolerance absorbs rounding from the coordinate conversion.
    if (whole(x1) && whole(y1) && std::fabs(x2 - x1 - image.getWidth()) < 1e-6 && std::fabs(y2 - y1 - image.getHeight()) < 1e-6) {
        const int dx = int(std::lround(x1)), dy = int(std::lround(y1));
        // The null rectangle selects the whole source, and the opacity is passed as the coverage
        // of the blend.
        impl.withBase([&](auto& base) { base.blend_from(sourcePixels, nullptr, dx, dy, toByte(std::min(opacity, 1.0f))); });
        return;
    }
    // Built from image to device and then inverted, because the span generator walks device pixels
    // and asks for the image position. A 100 pixel image stretched over 200 pixels from x1 = 10
    // gives device x 60 the image x 25.
    agg::trans_affine toImage = agg::trans_affine_scaling((x2 - x1) / image.getWidth(), (y2 - y1) / image.getHeight());
    toImage *= agg::trans_affine_translation(x1, y1);
    toImage.invert();
    using Interpolator = agg::span_interpolator_linear<>;
    using Accessor = agg::image_accessor_clone<PixNormal>;
    using Filter = agg::span_image_filter_rgba_bilinear<Accessor, Interpolator>;
    Interpolator interpolator(toImage);
    // Repeats the border pixels outside the image, so the bilinear filter does not mix
    // transparency into its edges.
    Accessor accessor(sourcePixels);
    Filter filter(accessor, interpolator);
    OpacitySpan fadeSpans{toByte(std::min(opacity, 1.0f))};
    agg::span_converter<Filter, OpacitySpan> spans(filter, fadeSpans);
    agg::span_allocator<agg::rgba8> allocator;

    agg::path_storage path;
    path.move_to(x1, y1);
    path.line_to(x2, y1);
    path.line_to(x2, y2);
    path.line_to(x1, y2);
    path.close_polygon();
    // The rasterizer is shared by the drawing calls of the context, so an earlier outline has to
    // be dropped first. Rasterizing the rectangle gives partly covered pixels at fractional edges.
    impl.rasterizer.reset();
    impl.rasterizer.add_path(path);
    impl.withBase([&](auto& base) { agg::render_scanlines_aa(impl.rasterizer, impl.scanline, base, allocator, spans); });
}

void AM_Context::drawContext(const AM_Context& other, const AM_Rect& rect, float opacity) {
    // Drawing a buffer into itself would read pixels that the same call has already changed, so a
    // snapshot serves as the source.
    if (&other.getPixelBuffer() == impl_->buffer) {
        const AM_FrameBuffer copy = other.getPixelBuffer();
        drawImage(copy, rect, opacity);
        return;
    }
    drawImage(other.getPixelBuffer(), rect, opacity);
}

void AM_Context::drawGraphic(const AM_Graphic* graphic, const AM_Rect& rect, float opacity) {
    if (graphic != nullptr)
        graphic->drawInRect(*this, rect, opacity);
}

void AM_Context::fade(float factor) { AM_Filters::fade(*impl_->buffer, clipRegion(impl_->state.clip), factor); }

void AM_Context::blur(float factor) {
    if (!std::isfinite(factor))
        return;
    // The factor is in editor units and the radius in device pixels: 3 at scale 2 gives 6.
    // Negative factors become 0, which blurs nothing.
    const int32_t radius = int32_t(std::lround(std::clamp(double(factor) * impl_->state.scale, 0.0, 254.0)));
    AM_Filters::blur(*impl_->buffer, clipRegion(impl_->state.clip), radius);
}

void AM_Context::soften(float a, float b, float c, float d) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d))
        return;
    AM_Filters::soften(*impl_->buffer, clipRegion(impl_->state.clip), a, b, c, d);
}

void AM_Context::copyChannelToAlpha() { AM_Filters::copyChannelToAlpha(*impl_->buffer, clipRegion(impl_->state.clip)); }

// The mask is matched by device pixel, without regard to the origin or scale of either context.
void AM_Context::applyMask(const AM_Context& mask, float strength) {
    AM_Filters::applyMask(*impl_->buffer, clipRegion(impl_->state.clip), mask.getPixelBuffer(), strength);
}
