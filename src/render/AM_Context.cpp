// Paint, shapes and state of the drawing context.
#include "render/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <agg_ellipse.h>

#include "foundation/AM_Log.h"
#include "render/AM_Colour.h"
#include "render/AM_RenderInternal.h"

using namespace AM_Render;

namespace AM_Render {

// kSelected, kNormal and indices outside the list all end as plain source-over. Colour is the one
// mode without an AGG operator of its own, so it gets kCompColour; its arithmetic is in
// Blender::blendColour.
unsigned compOpOf(int32_t mode) {
    switch (mode) {
    case AM_BlendMode::kMultiply: return agg::comp_op_multiply;
    case AM_BlendMode::kScreen: return agg::comp_op_screen;
    case AM_BlendMode::kOverlay: return agg::comp_op_overlay;
    case AM_BlendMode::kDarken: return agg::comp_op_darken;
    case AM_BlendMode::kLighten: return agg::comp_op_lighten;
    case AM_BlendMode::kColourDodge: return agg::comp_op_color_dodge;
    case AM_BlendMode::kColourBurn: return agg::comp_op_color_burn;
    case AM_BlendMode::kDifference: return agg::comp_op_difference;
    case AM_BlendMode::kColour: return kCompColour;
    case AM_BlendMode::kAlpha: return agg::comp_op_dst_in;
    case AM_BlendMode::kErase: return agg::comp_op_dst_out;
    default: return agg::comp_op_src_over;
    }
}

namespace {

float luminosity(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

// The source colour with the destination's luminosity, brought back into 0..1 without changing
// its hue.
void setLuminosity(float& r, float& g, float& b, float lum) {
    // The luminosity weights add up to 1, so adding d to all three channels moves the luminosity
    // by exactly d and keeps the differences between channels.
    const float d = lum - luminosity(r, g, b);
    r += d, g += d, b += d;
    const float l = luminosity(r, g, b);
    const float n = std::min({r, g, b}), x = std::max({r, g, b});
    // Pulling the channels towards l leaves the luminosity at l and brings the lowest to 0; the
    // next block does the same for a highest above 1. Pure red at luminosity 0.5 becomes (1.2,
    // 0.2, 0.2); k is 0.5 / 0.7, which gives about (1, 0.29, 0.29).
    if (n < 0.0f) {
        const float k = l / (l - n);
        r = l + (r - l) * k, g = l + (g - l) * k, b = l + (b - l) * k;
    }
    if (x > 1.0f) {
        const float k = (1.0f - l) / (x - l);
        r = l + (r - l) * k, g = l + (g - l) * k, b = l + (b - l) * k;
    }
}

}  // namespace

// Source and destination are both premultiplied, but luminosity has to be taken from straight
// colours, so both are divided by their alpha first and the result is premultiplied again in mix.
void Blender::blendColour(value_type* p, value_type r, value_type g, value_type b, value_type a, agg::cover_type cover) {
    const float sa = float(a) * float(cover) / (255.0f * 255.0f);
    // This also guards the divisions by a below: sa above zero means a is not zero.
    if (sa <= 0.0f)
        return;
    using O = order_type;
    const float da = p[O::A] / 255.0f;
    // Straight source and destination colours.
    const float sr = r / float(a), sg = g / float(a), sb = b / float(a);
    // A fully transparent destination has no colour to recover and counts as black. That does not
    // show, because mix weighs the blended colour by da, which is then 0.
    const float dr = da > 0.0f ? p[O::R] / (255.0f * da) : 0.0f;
    const float dg = da > 0.0f ? p[O::G] / (255.0f * da) : 0.0f;
    const float db = da > 0.0f ? p[O::B] / (255.0f * da) : 0.0f;
    float br = sr, bg = sg, bb = sb;
    setLuminosity(br, bg, bb, luminosity(dr, dg, db));
    // Three parts add up: the blended colour where source and destination overlap, the plain
    // source where the destination is transparent, and the destination where the source does not
    // cover. With sa 0.5 over an opaque destination that is half blended colour and half
    // destination.
    auto mix = [&](float blended, float s, float dPremultiplied) {
        return blended * sa * da + s * sa * (1.0f - da) + dPremultiplied * (1.0f - sa);
    };
    p[O::R] = toByte(mix(br, sr, p[O::R] / 255.0f));
    p[O::G] = toByte(mix(bg, sg, p[O::G] / 255.0f));
    p[O::B] = toByte(mix(bb, sb, p[O::B] / 255.0f));
    p[O::A] = toByte(sa + da - sa * da);
}

}  // namespace AM_Render

// The buffer is held by pointer and must outlive the context unless ownedBuffer keeps it. The
// renderers have to be attached before applyClip, because attaching an AGG base renderer resets
// its clip box to the whole surface.
AM_Context::Impl::Impl(AM_FrameBuffer& target, float scale) : buffer(&target) {
    state.scale = scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
    rasterizer.gamma(agg::gamma_none());
    attach();
    state.clip = fullClip();
    applyClip();
}

// Clip boxes include their last pixel, so a buffer 800 wide ends at x2 = 799.
ClipBox AM_Context::Impl::fullClip() const { return ClipBox{0, 0, buffer->getWidth() - 1, buffer->getHeight() - 1}; }

// The chain runs from the buffer's memory through the pixel formats to the base renderers. It must
// be run again whenever the buffer's storage or size changes, and applyClip has to follow it.
void AM_Context::Impl::attach() {
    rbuf.attach(buffer->data(), unsigned(buffer->getWidth()), unsigned(buffer->getHeight()), buffer->getStride());
    pixNormal.attach(rbuf);
    pixCustom.attach(rbuf);
    baseNormal.attach(pixNormal);
    baseCustom.attach(pixCustom);
}

void AM_Context::Impl::applyClip() {
    const ClipBox full = fullClip();
    ClipBox c = state.clip;
    c.x1 = std::max(c.x1, full.x1), c.y1 = std::max(c.y1, full.y1);
    c.x2 = std::min(c.x2, full.x2), c.y2 = std::min(c.y2, full.y2);
    // The cut box is stored back, so after this call state.clip does not reach beyond the buffer,
    // whatever the caller put there.
    state.clip = c;
    if (c.isEmpty()) {
        baseNormal.clip_box(1, 1, 0, 0);
        baseCustom.clip_box(1, 1, 0, 0);
        rasterizer.clip_box(0, 0, 0, 0);
        return;
    }
    baseNormal.clip_box(c.x1, c.y1, c.x2, c.y2);
    baseCustom.clip_box(c.x1, c.y1, c.x2, c.y2);
    // The rasterizer clips at edges, not at whole pixels: pixels 10 to 19 lie between the edges 10
    // and 20, hence the added 1.
    rasterizer.clip_box(c.x1, c.y1, c.x2 + 1.0, c.y2 + 1.0);
}

void AM_Context::Impl::renderSolid() {
    if (state.clip.isEmpty())
        return;
    // The paint is kept straight in the state and premultiplied only when drawn, so getPaintColour
    // gives back the bytes that were set.
    const agg::rgba8 colour = premultipliedPaint();
    withBase([&](auto& base) { agg::render_scanlines_aa_solid(rasterizer, scanline, base, colour); });
}

AM_Context::AM_Context(AM_FrameBuffer& buffer, float scale) : impl_(std::make_unique<Impl>(buffer, scale)) {}

AM_Context::~AM_Context() = default;

std::unique_ptr<AM_Context> AM_makeOffscreenContext(int32_t width, int32_t height, float scale) {
    auto buffer = std::make_unique<AM_FrameBuffer>(width, height);
    auto context = std::make_unique<AM_Context>(*buffer, scale);
    // Ownership moves in only after the context was built on the buffer. Moving the unique_ptr
    // does not move the buffer object, so the pointer the context already holds stays valid.
    context->impl_->ownedBuffer = std::move(buffer);
    return context;
}

// ---- paint

void AM_Context::setPaintColour(const AM_Colour* colour) {
    if (colour == nullptr) {
        impl_->state.paint = agg::rgba8(0, 0, 0, 255);
        return;
    }
    // Only the colour's own components are read, so a gradient paints as its element 0.
    impl_->state.paint = agg::rgba8(toByte(colour->red), toByte(colour->green), toByte(colour->blue), toByte(colour->alpha));
}

void AM_Context::setPaintRGBA(float r, float g, float b, float a) {
    impl_->state.paint = agg::rgba8(toByte(r), toByte(g), toByte(b), toByte(a));
}

void AM_Context::setPaintARGB(uint32_t rgba) {
    // Red is in the top byte and alpha in the lowest, the same layout getPaintColour returns, so a
    // value read there can be set again here.
    impl_->state.paint = agg::rgba8(uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba));
}

uint32_t AM_Context::getPaintColour() const {
    const agg::rgba8 c = impl_->state.paint;
    return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a;
}

// ---- shapes

namespace {

// A device-space polygon or polyline from editor points; empty when any point is unusable.
// Whether a shape within the device box (grown by reach on every side) misses the clip.
bool outsideClip(const AM_Context::Impl& impl, double x0, double y0, double x1, double y1, double reach) {
    // The clip's last pixel ends one beyond x2 and y2, hence the added 1. The comparisons are
    // strict, so a shape that just touches the edge still counts as inside.
    const ClipBox& clip = impl.state.clip;
    return clip.isEmpty() || x1 + reach < double(clip.x1) || x0 - reach > double(clip.x2) + 1.0 || y1 + reach < double(clip.y1) ||
           y0 - reach > double(clip.y2) + 1.0;
}

bool buildPath(const AM_Context::Impl& impl, const vec2* points, int32_t count, bool close, agg::path_storage& path) {
    if (points == nullptr || count <= 0)
        return false;
    // One unusable point rejects the whole shape. The path may then already hold the points before
    // it, so callers must drop it when this gives false.
    for (int32_t i = 0; i < count; ++i) {
        if (!usable(points[i]))
            return false;
        const double x = impl.deviceX(points[i].x), y = impl.deviceY(points[i].y);
        if (i == 0)
            path.move_to(x, y);
        else
            path.line_to(x, y);
    }
    if (close)
        path.close_polygon();
    return true;
}

int32_t circleSteps(double deviceRadius, int32_t limit) {
    // AGG's own estimate for an error of an eighth of a pixel.
    const double da = std::acos(deviceRadius / (deviceRadius + 0.125)) * 2.0;
    // A device radius of 10 gives a step angle of about 0.315 and so 20 steps; a radius of 100
    // gives 63. For a huge radius the quotient rounds to 1, the angle becomes 0 and the limit is
    // taken instead of dividing by zero.
    const double steps = da > 0.0 ? std::ceil(2.0 * std::numbers::pi / da) : limit;
    return int32_t(std::clamp(steps, 8.0, double(limit)));
}

}  // namespace

void AM_Context::fillRect(const AM_Rect& rect) {
    // The size checks are negated comparisons so that NaN fails them too: NaN > 0.1f is false, and
    // the rectangle is refused.
    if (!(rect.width > 0.1f) || !(rect.height >= 0.01f) || !usable(rect.x) || !usable(rect.y) ||
        !usable(rect.width) || !usable(rect.height))
        return;
    const vec2 corners[4] = {{rect.x, rect.y}, {rect.right(), rect.y}, {rect.right(), rect.bottom()}, {rect.x, rect.bottom()}};
    agg::path_storage path;
    if (buildPath(*impl_, corners, 4, true, path))
        impl_->fill(path);
}

void AM_Context::fillRoundedRect(const AM_Rect& rect, float radius) {
    if (!(rect.width > 0.1f) || !(rect.height >= 0.01f) || !usable(rect.x) || !usable(rect.y) ||
        !usable(rect.width) || !usable(rect.height))
        return;
    // The radius stops at half the shorter side, where two corners meet: a 40 by 10 rectangle
    // asked for radius 8 gets 5.
    const float r = std::isfinite(radius) ? std::clamp(radius, 0.0f, std::min(rect.width, rect.height) * 0.5f) : 0.0f;
    // Rounding below a quarter of a device pixel would not show, so the plain rectangle with its
    // four points does.
    if (r * impl_->state.scale < 0.25f) {
        fillRect(rect);
        return;
    }
    // Enough corner points that the arc stays within a tenth of a device pixel.
    const int32_t steps = std::clamp(int32_t(std::ceil(std::sqrt(double(r) * impl_->state.scale) * 1.5)), 2, 64);
    // Sized for the upper limit of steps: each corner writes steps + 1 points, at most 65. Raising
    // the limit of 64 means growing this array as well.
    vec2 points[4 * 65];
    int32_t n = 0;
    const vec2 centres[4] = {{rect.right() - r, rect.y + r}, {rect.right() - r, rect.bottom() - r}, {rect.x + r, rect.bottom() - r}, {rect.x + r, rect.y + r}};
    // The corners run clockwise on screen from the top right, and centres must stay in that order.
    // The straight sides need no points of their own: they join the last point of one corner to
    // the first of the next.
    for (int32_t corner = 0; corner < 4; ++corner) {
        const double start = -std::numbers::pi / 2 + corner * std::numbers::pi / 2;
        for (int32_t i = 0; i <= steps; ++i) {
            const double a = start + double(i) / steps * std::numbers::pi / 2;
            points[n++] = vec2{centres[corner].x + float(std::cos(a)) * r, centres[corner].y + float(std::sin(a)) * r};
        }
    }
    fillPolygon(points, n, int32_t{0});
}

void AM_Context::strokeRect(const AM_Rect& rect, float width) {
    const vec2 corners[4] = {{rect.x, rect.y}, {rect.right(), rect.y}, {rect.right(), rect.bottom()}, {rect.x, rect.bottom()}};
    // Negative sizes are refused, but a zero width or height passes and is stroked as a flat
    // outline. The stroke is centred on the edges, so half its width lies outside the rectangle.
    if (rect.width < 0.0f || rect.height < 0.0f)
        return;
    strokePolyline(corners, 4, width, true);
}

void AM_Context::drawLine(vec2 from, vec2 to, float width) {
    const vec2 points[2] = {from, to};
    strokePolyline(points, 2, width, false);
}

void AM_Context::strokePolyline(const vec2* points, int32_t count, float width, bool closed) {
    if (!(width > 0.0f) || !usable(width) || count < 2 || points == nullptr)
        return;
    // A stroke wholly outside the clip leaves every pixel as it is: no path is built for it.
    // Its reach beyond the points covers miter joins (limit 4) and the antialiased edge.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int32_t i = 0; i < count; ++i) {
        const double x = impl_->deviceX(points[i].x), y = impl_->deviceY(points[i].y);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // A miter may reach 4 half widths, which is 2 full widths. With width 3 at scale 2 that is 12
    // device pixels, and 2 more for the antialiased edge make 14.
    if (outsideClip(*impl_, x0, y0, x1, y1, 2.0 * double(width) * impl_->state.scale + 2.0))
        return;
    agg::path_storage path;
    if (!buildPath(*impl_, points, count, closed, path))
        return;
    // The path is already in device pixels, so the width has to be scaled as well.
    agg::conv_stroke<agg::path_storage> stroke(path);
    stroke.width(double(width) * impl_->state.scale);
    stroke.line_join(agg::miter_join);
    stroke.inner_join(agg::inner_round);
    stroke.line_cap(agg::butt_cap);
    impl_->fill(stroke);
}

void AM_Context::fillPolygon(const vec2* points, int32_t count, int32_t flags) {
    if (count < 3)
        return;
    agg::path_storage path;
    if (!buildPath(*impl_, points, count, true, path))
        return;
    // Bit 0 of flags selects the even-odd rule, under which the centre of a self-crossing star
    // stays empty; the non-zero rule fills it. The rasterizer is shared by the other shapes, so
    // the rule is put back after the fill.
    impl_->rasterizer.filling_rule((flags & 1) != 0 ? agg::fill_even_odd : agg::fill_non_zero);
    impl_->fill(path);
    impl_->rasterizer.filling_rule(agg::fill_non_zero);
}

void AM_Context::fillPolygon(const vec2* points, int32_t count, PathShader* shader) {
    if (shader == nullptr) {
        fillPolygon(points, count, int32_t{0});
        return;
    }
    if (count < 3 || impl_->state.clip.isEmpty())
        return;
    agg::path_storage path;
    if (!buildPath(*impl_, points, count, true, path))
        return;
    Impl& impl = *impl_;
    // The scanlines are swept here rather than through fill because the shader needs its own
    // colour for each pixel. rewind_scanlines must come before the sweep, and gives false when the
    // path left nothing to draw.
    impl.rasterizer.reset();
    impl.rasterizer.add_path(path);
    if (!impl.rasterizer.rewind_scanlines())
        return;
    const agg::rgba8 paint = impl.state.paint;
    const ClipBox clip = impl.state.clip;
    impl.scanline.reset(impl.rasterizer.min_x(), impl.rasterizer.max_x());
    impl.withBase([&](auto& base) {
        while (impl.rasterizer.sweep_scanline(impl.scanline)) {
            const int y = impl.scanline.y();
            if (y < clip.y1 || y > clip.y2)
                continue;
            unsigned spans = impl.scanline.num_spans();
            for (auto span = impl.scanline.begin(); spans > 0; --spans, ++span) {
                // This reads one cover for each pixel, so the scanline must be an unpacked type:
                // AGG's packed scanlines mark solid runs with a negative length, which this loop
                // would pass over.
                for (int i = 0; i < span->len; ++i) {
                    const int x = span->x + i;
                    if (x < clip.x1 || x > clip.x2)
                        continue;
                    const agg::cover_type cover = span->covers[i];
                    // Set afresh from the paint for each pixel, so what the shader wrote for one
                    // pixel does not carry into the next.
                    float rgba[4] = {paint.r / 255.0f, paint.g / 255.0f, paint.b / 255.0f, paint.a / 255.0f};
                    shader->shade(x, y, cover / 255.0f, rgba);
                    agg::rgba8 c(toByte(rgba[0]), toByte(rgba[1]), toByte(rgba[2]), toByte(rgba[3]));
                    // The shader works on a straight colour and the blend expects a premultiplied
                    // one. The cover is applied by blend_pixel, so a shader that also multiplies
                    // its alpha by the cover would apply it twice.
                    c.premultiply();
                    base.blend_pixel(x, y, c, cover);
                }
            }
        }
    });
}

void AM_Context::fillPath(std::span<const vec2> points) { fillPolygon(points.data(), int32_t(points.size()), int32_t{0}); }

void AM_Context::strokePath(std::span<const vec2> points, float width) {
    strokePolyline(points.data(), int32_t(points.size()), width, false);
}

void AM_Context::fillCircle(vec2 centre, float radius) {
    if (!usable(centre) || !(radius > 0.0f) || !usable(radius))
        return;
    const double r = double(radius) * impl_->state.scale;
    agg::ellipse circle(impl_->deviceX(centre.x), impl_->deviceY(centre.y), r, r, unsigned(circleSteps(r, 1024)));
    impl_->fill(circle);
}

void AM_Context::strokeCircle(vec2 centre, float radius, float width) {
    if (!usable(centre) || !(radius > 0.0f) || !usable(radius) || !(width > 0.0f) || !usable(width))
        return;
    const double r = double(radius) * impl_->state.scale;
    const double cx = impl_->deviceX(centre.x), cy = impl_->deviceY(centre.y);
    // A circle has no sharp corners, so one full width of reach is enough here, where
    // strokePolyline needs two.
    if (outsideClip(*impl_, cx - r, cy - r, cx + r, cy + r, double(width) * impl_->state.scale + 2.0))
        return;
    agg::ellipse circle(cx, cy, r, r, unsigned(circleSteps(r, 256)));
    agg::conv_stroke<agg::ellipse> stroke(circle);
    stroke.width(double(width) * impl_->state.scale);
    impl_->fill(stroke);
}

void AM_Context::strokeCurves(std::span<const AM_CubicPiece> pieces, float width) {
    if (pieces.empty() || !(width > 0.0f) || !usable(width))
        return;
    agg::path_storage path;
    const vec2* previousEnd = nullptr;
    for (const AM_CubicPiece& piece : pieces) {
        // Drawing happens only after the loop, so one unusable point drops the whole curve and not
        // just its piece.
        for (const vec2& p : piece.p)
            if (!usable(p))
                return;
        // A piece that starts exactly where the last one ended continues the same line and gets a
        // round join there. Any other start opens a new line with its own ends.
        if (previousEnd == nullptr || !(*previousEnd == piece.p[0]))
            path.move_to(impl_->deviceX(piece.p[0].x), impl_->deviceY(piece.p[0].y));
        path.curve4(impl_->deviceX(piece.p[1].x), impl_->deviceY(piece.p[1].y), impl_->deviceX(piece.p[2].x),
                    impl_->deviceY(piece.p[2].y), impl_->deviceX(piece.p[3].x), impl_->deviceY(piece.p[3].y));
        previousEnd = &piece.p[3];
    }
    // The stroker works on straight segments, so the curves are flattened first. They are already
    // in device pixels, so the flattening follows the size on screen.
    agg::conv_curve<agg::path_storage> curves(path);
    agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke(curves);
    stroke.width(double(width) * impl_->state.scale);
    stroke.line_join(agg::round_join);
    impl_->fill(stroke);
}

void AM_Context::fillRingSegment(vec2 centre, float innerRadius, float outerRadius, float startDegrees, float endDegrees) {
    if (!usable(centre) || !usable(innerRadius) || !usable(outerRadius) || !usable(startDegrees) ||
        !usable(endDegrees) || !(outerRadius > 0.0f))
        return;
    if (endDegrees < startDegrees)
        std::swap(startDegrees, endDegrees);
    // More than a full turn is cut to 360 degrees, so the outline does not run over itself.
    const float span = std::min(endDegrees - startDegrees, 360.0f);
    if (innerRadius < 0.01f && span >= 359.6f) {
        fillCircle(centre, outerRadius);
        return;
    }
    if (!(span > 0.0f))
        return;
    // One step for each 2 degrees or part of it: a span of 90 degrees gives 45 steps, and a tiny
    // one still gets 1.
    const int32_t steps = std::max(1, int32_t(std::ceil(span / 2.0f)));
    const double cx = impl_->deviceX(centre.x), cy = impl_->deviceY(centre.y);
    const double scale = impl_->state.scale;
    auto at = [&](double radius, double degrees, bool first, agg::path_storage& path) {
        const double a = degrees * std::numbers::pi / 180.0;
        // Degree 0 points up and angles grow clockwise on screen, so 90 is to the right.
        const double x = cx + std::sin(a) * radius * scale, y = cy - std::cos(a) * radius * scale;
        if (first)
            path.move_to(x, y);
        else
            path.line_to(x, y);
    };
    agg::path_storage path;
    for (int32_t i = 0; i <= steps; ++i)
        at(outerRadius, startDegrees + span * double(i) / steps, i == 0, path);
    // Without an inner radius the outline closes through the centre as a pie slice. Otherwise it
    // returns along the inner arc in the opposite direction, which makes one closed band; on a
    // full ring the opposite windings cancel, so the hole stays empty under the non-zero rule.
    if (innerRadius < 0.01f) {
        path.line_to(cx, cy);
    } else {
        for (int32_t i = steps; i >= 0; --i)
            at(innerRadius, startDegrees + span * double(i) / steps, false, path);
    }
    path.close_polygon();
    impl_->fill(path);
}

// ---- state

void AM_Context::saveClip() {
    if (impl_->clipStack.size() >= 64) {
        AM_STD::log("AM_Context::saveClip - clip stack overflow");
        return;
    }
    impl_->clipStack.push_back(impl_->state.clip);
}

AM_Rect AM_Context::getClipBounds() const {
    const ClipBox& c = impl_->state.clip;
    if (c.isEmpty())
        return AM_Rect{};
    const float scale = impl_->state.scale;
    // This turns device pixels back into editor units; the origin is in editor units, so it is
    // subtracted after the division. Clip pixels 20 to 59 at scale 2 with origin 5 give x = 5 and
    // width 20.
    const float x = float(c.x1) / scale - impl_->state.origin.x, y = float(c.y1) / scale - impl_->state.origin.y;
    return AM_Rect{x, y, float(c.x2 + 1 - c.x1) / scale, float(c.y2 + 1 - c.y1) / scale};
}

void AM_Context::clipToRect(const AM_Rect& rect) {
    Impl& impl = *impl_;
    if (!usable(rect.x) || !usable(rect.y) || !usable(rect.width) || !usable(rect.height) || rect.isEmpty()) {
        impl.state.clip = ClipBox{};
        impl.applyClip();
        return;
    }
    // The box is rounded outwards so that partly covered pixels stay drawable: device edges 10.3
    // and 20.2 give pixels 10 to 20.
    const int32_t x1 = int32_t(std::floor(impl.deviceX(rect.x))), y1 = int32_t(std::floor(impl.deviceY(rect.y)));
    const int32_t x2 = int32_t(std::ceil(impl.deviceX(rect.right()))) - 1;
    const int32_t y2 = int32_t(std::ceil(impl.deviceY(rect.bottom()))) - 1;
    ClipBox& c = impl.state.clip;
    // The new box is intersected with the present clip, so this call can only narrow it. Getting a
    // wider clip back takes restoreClip or restoreState.
    c = ClipBox{std::max(c.x1, x1), std::max(c.y1, y1), std::min(c.x2, x2), std::min(c.y2, y2)};
    impl.applyClip();
}

void AM_Context::restoreClip() {
    if (impl_->clipStack.empty()) {
        AM_STD::log("AM_Context::restoreClip - clip stack underflow");
        return;
    }
    impl_->state.clip = impl_->clipStack.back();
    impl_->clipStack.pop_back();
    impl_->applyClip();
}

void AM_Context::saveState() {
    if (impl_->stateStack.size() >= 64) {
        AM_STD::log("AM_Context::saveState - state stack overflow");
        return;
    }
    // The whole state is copied, clip included, but the clip stack is separate: restoreState does
    // not undo a saveClip made in between.
    impl_->stateStack.push_back(impl_->state);
}

void AM_Context::restoreState() {
    if (impl_->stateStack.empty()) {
        AM_STD::log("AM_Context::restoreState - state stack underflow");
        return;
    }
    impl_->state = impl_->stateStack.back();
    impl_->stateStack.pop_back();
    // The renderers and the rasterizer hold their own copies of the clip and must be told. A saved
    // state can also be older than a resize, which leaves this stack alone, so its clip is cut to
    // the present buffer.
    impl_->applyClip();
}

int32_t AM_Context::getBlendMode() const { return impl_->state.blendMode; }

void AM_Context::setBlendMode(int32_t index) {
    // kSelected keeps the current mode, and so does an index outside the list, such as the -1 that
    // fromName gives for an unknown name.
    if (index > AM_BlendMode::kSelected && index < AM_BlendMode::kCount)
        impl_->state.blendMode = index;
}

float AM_Context::getDevicePixelScale() const { return impl_->state.scale; }
float AM_Context::getScale() const { return impl_->state.scale; }

void AM_Context::setScale(float scale) {
    // The clip is held in device pixels, so it covers the same pixels after a change of scale.
    if (scale > 0.0f && std::isfinite(scale))
        impl_->state.scale = scale;
}

void AM_Context::setOrigin(vec2 origin) {
    if (usable(origin))
        impl_->state.origin = origin;
}

vec2 AM_Context::getOrigin() const { return impl_->state.origin; }

vec2 AM_Context::getSize() const {
    // The size is in editor units: 800 device pixels at scale 2 are 400.
    return vec2{impl_->buffer->getWidth() / impl_->state.scale, impl_->buffer->getHeight() / impl_->state.scale};
}

void AM_Context::resize(int32_t deviceWidth, int32_t deviceHeight) {
    Impl& impl = *impl_;
    impl.buffer->resize(deviceWidth, deviceHeight);
    // Resizing may move the pixels, so the renderers are attached again first. Saved clips belong
    // to the old size and are dropped, and applyClip comes last because attaching resets the clip
    // boxes. Paint, scale, origin and blend mode are kept.
    impl.attach();
    impl.clipStack.clear();
    impl.state.clip = impl.fullClip();
    impl.applyClip();
}
