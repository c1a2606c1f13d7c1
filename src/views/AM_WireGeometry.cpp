/*
 * Computes the shape of a cable and paints it. A list of points is worked out from two ends, and
 * the same list then serves for bounds, dirty rows, the range to redraw and the strokes. drawCable
 * picks the method from the shared style: plain lines, a tube of side-by-side strands, or filled
 * outlines, which the shaded variant lights pixel by pixel through WireShader. The last cable
 * colour is kept between calls, so the order of draws matters when a null colour is passed.
 * paintWireUsingFillPath takes colour and settings as arguments instead, which matters because a
 * worker thread calls it too.
 */
#include "views/AM_WireGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/AM_Log.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace AM_Wire {

const char* const kWeightNames[kWeightCount] = {"thick", "slim", "line", "hair", "natural"};
const char* const kTransparencyNames[kTransparencyCount] = {"solid", "see thru", "x-ray", "ghosted"};

Style& style() {
    static Style s;
    return s;
}

float widthOf(int32_t weight) {
    switch (weight) {
    case kSlim: return 7.0f;
    case kLine:
    case kNatural: return 3.0f;
    case kHair: return 1.0f;
    // An unknown weight is drawn like the widest tube. Tube widths must stay at 16 or less, since
    // drawCable keeps one array entry per unit of width.
    default: return 9.0f;
    }
}

float alphaOf(int32_t transparency) {
    switch (transparency) {
    case kSeeThru: return 0.5f;
    case kXRay: return 0.35f;
    case kGhosted: return 0.2f;
    default: return 1.0f;
    }
}

RGBA rgbaOf(const AM_Colour* colour) {
    if (colour == nullptr)
        return RGBA{};
    return RGBA{colour->red, colour->green, colour->blue, colour->alpha};
}

namespace {

vec2 lerp(vec2 a, vec2 b, float t) { return vec2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

bool finitePoint(vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The left and right edge points of a tube of width w around P for the direction d.
void edgePair(vec2 p, vec2 d, float w, vec2& a, vec2& b) {
    // The direction need not be normalised. For p (10, 10), d (3, 4) and w 10 the length is 5 and
    // h is 1, giving a (6, 13) and b (14, 7), which are 10 apart. A zero direction puts both
    // points on p.
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    const float h = length > 0.0f ? (w * 0.5f) / length : 0.0f;
    a = vec2{p.x - h * d.y, p.y + h * d.x};
    b = vec2{p.x + h * d.y, p.y - h * d.x};
}

// The body colour of the tube strokes: the last cable colour drawn.
RGBA& bodyColour() {
    static RGBA body{0.5f, 0.5f, 0.5f, 1.0f};
    return body;
}

}  // namespace

// The points array must have room for kMaximumCurvePoints. computed receives the count before
// optimizePath, the return value the count after it; both are 0 when an end is not finite.
int32_t computeCableCurve(vec2* points, vec2 start, vec2 end, int32_t* computed) {
    if (computed != nullptr)
        *computed = 0;
    if (points == nullptr)
        return 0;
    if (!finitePoint(start) || !finitePoint(end)) {
        AM_STD::log("computeCableCurve: end point is not a number");
        return 0;
    }
    const bool startIsLower = start.y >= end.y;
    const vec2 lower = startIsLower ? start : end, upper = startIsLower ? end : start;
    const float dx = upper.x - lower.x, dy = upper.y - lower.y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    // One point per 10 units of distance, within the limits. The cap at 1e6 keeps the float in the
    // range of int32_t before the cast.
    const int32_t n = std::clamp(int32_t(std::min(dist * 0.1f, 1e6f)), kMinimumCurvePoints, kMaximumCurvePoints);
    const float step = 1.0f / float(n - 1);
    // The control point sets the sag: at most 60 below the lower end, and less for short cables.
    // Ends (0, 0) and (30, 40) are 50 apart, so its y is min(100, 50) = 50; for (0, 0) and (300,
    // 400) it is min(460, 500) = 460.
    const vec2 control{(lower.x + upper.x) * 0.5f, std::min(lower.y + 60.0f, upper.y + dist)};
    float t = 0.0f;
    for (int32_t i = 0; i < n; ++i, t += step) {
        const float u = std::min(t, 1.0f);
        points[i] = start.x != end.x ? lerp(lerp(upper, control, u), lerp(control, lower, u), u) : lerp(upper, lower, u);
    }
    points[n - 1] = lower;  // the sum of the steps may miss 1 by a rounding error
    if (computed != nullptr)
        *computed = n;
    return optimizePath(points, n, 0.5f, 0.2f);
}

AM_Rect cableBounds(const vec2* points, int32_t count) {
    if (points == nullptr || count <= 0)
        return AM_Rect{};
    float x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    for (int32_t i = 1; i < count; ++i) {
        x0 = std::min(x0, points[i].x), x1 = std::max(x1, points[i].x);
        y0 = std::min(y0, points[i].y), y1 = std::max(y1, points[i].y);
    }
    // Rounding leaves at least 8 units before the smallest point and more than 7 beyond the
    // largest, enough for the widest tube, whose strokes stay within 6 units of the centre line.
    return AM_Rect{std::floor(x0) - 8.0f, std::floor(y0) - 8.0f, std::ceil(x1 - x0) + 16.0f, std::ceil(y1 - y0) + 16.0f};
}

// Splits the area into one narrow box per row, so a long diagonal cable does not dirty its whole
// bounding box.
void cableDirtyRows(const vec2* points, int32_t count, std::vector<AM_Rect>& out) {
    const AM_Rect box = cableBounds(points, count);
    if (box.isEmpty())
        return;
    constexpr float kMargin = 8.0f;
    const int32_t firstRow = int32_t(std::floor(box.y / kDirtyRowHeight));
    const int32_t lastRow = int32_t(std::floor((box.bottom() - 0.5f) / kDirtyRowHeight));
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        const float top = std::max(box.y, float(row) * kDirtyRowHeight);
        const float bottom = std::min(box.bottom(), float(row + 1) * kDirtyRowHeight);
        if (!(bottom > top))
            continue;
        // The x range of the polyline between top - margin and bottom + margin.
        const float low = top - kMargin, high = bottom + kMargin;
        float x0 = INFINITY, x1 = -INFINITY;
        auto take = [&](vec2 p) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
        };
        for (int32_t i = 0; i < count; ++i) {
            const vec2 a = points[i];
            if (a.y >= low && a.y <= high)
                take(a);
            if (i + 1 == count)
                break;
            // A long segment can cross the row without a point inside it, so its crossings count
            // too. The side test implies different y values, so the division is never by zero.
            const vec2 b = points[i + 1];
            // Where the segment crosses the two edges.
            for (const float edge : {low, high})
                if ((a.y < edge) != (b.y < edge) && a.y != b.y)
                    take(lerp(a, b, (edge - a.y) / (b.y - a.y)));
        }
        if (!(x1 >= x0))
            continue;
        const float left = std::max(box.x, std::floor(x0) - kMargin), right = std::min(box.right(), std::ceil(x1) + kMargin);
        if (right > left)
            out.push_back(AM_Rect{left, top, right - left, bottom - top});
    }
}

bool cableSegmentRange(const AM_Rect& dirty, const vec2* points, int32_t count, int32_t& first, int32_t& last) {
    first = last = -1;
    if (points == nullptr || count < 2)
        return false;
    const float gx0 = dirty.x - 20.0f, gy0 = dirty.y - 20.0f, gx1 = dirty.right() + 20.0f, gy1 = dirty.bottom() + 20.0f;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const vec2 a = points[i], b = points[i + 1];
        const bool overlaps = std::max(a.x, b.x) >= gx0 && std::min(a.x, b.x) <= gx1 && std::max(a.y, b.y) >= gy0 && std::min(a.y, b.y) <= gy1;
        if (!overlaps)
            continue;
        if (first < 0)
            first = i;
        last = i + 1;
    }
    if (first < 0)
        return false;
    // One extra point on each side lets the strands start and end beyond the dirty part. If
    // segments 3 and 4 of a 10-point cable overlap, first and last go from 3 and 5 to 2 and 6.
    first = std::max(0, first - 1);
    last = std::min(count - 1, last + 1);
    return true;
}

void drawCable(const AM_Rect& dirty, AM_Context& context, const vec2* points, int32_t count, const AM_Colour* colour) {
    int32_t first = 0, last = 0;
    if (!cableSegmentRange(dirty, points, count, first, last))
        return;
    const Style& s = style();
    if (colour != nullptr)
        bodyColour() = rgbaOf(colour);
    if (s.weight == kNatural) {
        paintWireUsingFillPath(context, points, count, bodyColour(), false, widthOf(kNatural), alphaOf(s.transparency), s.shader);
        return;
    }
    RGBA body = bodyColour();
    RGBA edge{0.0f, 0.0f, 0.0f, 1.0f};
    float strokeWidth = 1.0f;
    if (s.transparency == kSolid) {
        strokeWidth = 2.0f;  // the body keeps the cable colour's alpha, the edge is opaque
    } else {
        body.a = edge.a = alphaOf(s.transparency);
    }
    if (s.weight == kLine || s.weight == kHair) {
        // The root lifts the alpha of the thinnest line: ghosted 0.2 becomes about 0.45 and see
        // thru 0.5 about 0.71, while 1 stays 1.
        if (s.weight == kHair)
            body.a = std::sqrt(std::max(0.0f, body.a));
        context.setPaintRGBA(body.r, body.g, body.b, body.a);
        context.strokePolyline(points, count, widthOf(s.weight));
        return;
    }
    const int32_t w = int32_t(widthOf(s.weight));
    float tk[16] = {};
    RGBA stroke[16];
    for (int32_t k = 0; k < w; ++k) {
        // tk is the strand's position across the tube, i its distance from the middle. With 9
        // strands, strand 4 has tk 0.5 and i 0 and takes the pure body colour; strand 0 has i 0.89
        // and is nearly the black edge.
        tk[k] = (float(k) + 0.5f) / float(w);
        const float i = std::fabs(2.0f * tk[k] - 1.0f);
        stroke[k] = RGBA{body.r + (edge.r - body.r) * i, body.g + (edge.g - body.g) * i, body.b + (edge.b - body.b) * i,
                         body.a + (edge.a - body.a) * i};
    }
    const float half = float(w) * 0.5f;
    if (first == 0 || last == count - 1)
        for (int32_t k = 0; k < w; ++k) {
            context.setPaintRGBA(stroke[k].r, stroke[k].g, stroke[k].b, stroke[k].a);
            if (first == 0)
                context.strokeCircle(points[0], half * tk[k], strokeWidth);
            if (last == count - 1)
                context.strokeCircle(points[count - 1], half * tk[k], strokeWidth);
        }
    auto direction = [&](int32_t i) {
        if (i == first)
            return vec2{points[i + 1].x - points[i].x, points[i + 1].y - points[i].y};
        const vec2 prev = points[i - 1];
        // At the last point the next one is mirrored from the previous, giving twice the last
        // segment; edgePair ignores the length. The range holds at least two points, so points[i +
        // 1] exists at the first.
        const vec2 next = i == last ? vec2{2.0f * points[i].x - prev.x, 2.0f * points[i].y - prev.y} : points[i + 1];
        return vec2{next.x - prev.x, next.y - prev.y};
    };
    // The tube's two edges at each point of the range; strand k runs at tk[k] across them and is
    // stroked as one line through all the points.
    const int32_t n = last - first + 1;
    vec2 fixed[3 * kMaximumCurvePoints];
    std::vector<vec2> grown;
    if (n > kMaximumCurvePoints)
        grown.resize(size_t(3 * n));
    vec2* const left = grown.empty() ? fixed : grown.data();
    vec2* const right = left + n;
    vec2* const strand = right + n;
    for (int32_t i = 0; i < n; ++i)
        edgePair(points[first + i], direction(first + i), float(w), left[i], right[i]);
    for (int32_t k = 0; k < w; ++k) {
        for (int32_t i = 0; i < n; ++i)
            strand[i] = lerp(left[i], right[i], tk[k]);
        context.setPaintRGBA(stroke[k].r, stroke[k].g, stroke[k].b, stroke[k].a);
        context.strokePolyline(strand, n, strokeWidth);
    }
}

void paintWireUsingFillPath(AM_Context& context, const vec2* points, int32_t count, const RGBA& colour, bool shaded, float width,
                            float alpha, const ShaderSettings& settings) {
    if (points == nullptr || count < 2) {
        AM_STD::log("paintWireUsingFillPath with just %d points", int(count));
        return;
    }
    constexpr int32_t kOutlineCapacity = 2000;
    std::vector<vec2> outline(static_cast<size_t>(kOutlineCapacity));
    int32_t n = buildOutlinePath(points, count, width * 0.94f, outline.data(), kOutlineCapacity);
    if (n <= 0)
        return;
    if (shaded) {
        WireShader shader(points, count, width * 0.94f, settings, context.getOrigin(), context.getScale());
        context.setPaintRGBA(colour.r, colour.g, colour.b, alpha);
        context.fillPolygon(outline.data(), n, &shader);
        return;
    }
    // Three layers make the flat variant: a dark body, a lighter core moved by half a unit, then a
    // near-black rim. For width 3 the outlines are built with 2.82, 1.2 and 2.7, and the rim is
    // stroked 0.39 wide.
    context.setPaintRGBA(0.4f * colour.r, 0.4f * colour.g, 0.4f * colour.b, alpha);
    context.fillPolygon(outline.data(), n);
    n = buildOutlinePath(points, count, width * 0.4f, outline.data(), kOutlineCapacity);
    for (int32_t i = 0; i < n; ++i)
        outline[size_t(i)].x -= 0.5f, outline[size_t(i)].y -= 0.5f;
    context.setPaintRGBA(0.8f * colour.r, 0.8f * colour.g, 0.8f * colour.b, alpha);
    context.fillPolygon(outline.data(), n);
    n = buildOutlinePath(points, count, width * 0.9f, outline.data(), kOutlineCapacity);
    for (int32_t i = 0; i < n; ++i)
        outline[size_t(i)].x += 0.2f;
    context.setPaintRGBA(0.08f * colour.r, 0.08f * colour.g, 0.08f * colour.b, 0.8f * alpha);
    context.strokePolyline(outline.data(), n, width * 0.13f, true);
}

void drawPlugFace(AM_Context& context, const AM_Rect& bounds, const AM_Graphic* plug, const AM_Colour* ring, const AM_Colour* inner) {
    if (plug != nullptr)
        context.drawGraphic(plug, bounds, 1.0f);
    if (ring != nullptr) {
        context.setPaintColour(ring);
        context.fillRect(bounds);
    }
    if (inner != nullptr) {
        context.setPaintColour(inner);
        context.strokeRect(AM_Rect{bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
}

}  // namespace AM_Wire

WireShader::WireShader(const vec2* points, int32_t count, float halfWidth, const AM_Wire::ShaderSettings& settings, vec2 origin, float scale)
    : points_(points), count_(count), halfWidth_(halfWidth), settings_(settings), origin_(origin), scale_(scale > 0.0f ? scale : 1.0f) {}

void WireShader::shade(int32_t x, int32_t y, float, float rgba[4]) {
    // Takes the pixel's centre back to editor units: x 10 at scale 2 with origin -100 gives 10.5 /
    // 2 + 100 = 105.25.
    shadePoint(vec2{(float(x) + 0.5f) / scale_ - origin_.x, (float(y) + 0.5f) / scale_ - origin_.y}, rgba);
}

void WireShader::shadePoint(vec2 p, float rgba[4]) const {
    const AM_NearestSegments near = findNearestPathSegments(p, points_, count_);
    float d = 1e30f;
    vec2 v{};
    if (near.segmentCount == 0 && near.nearest >= 0) {
        v = vec2{p.x - points_[near.nearest].x, p.y - points_[near.nearest].y};
        d = std::sqrt(v.x * v.x + v.y * v.y);
    }
    for (int32_t s = 0; s < near.segmentCount; ++s) {
        const vec2 a = points_[near.segments[s]], b = points_[near.segments[s] + 1];
        const vec2 ab{b.x - a.x, b.y - a.y};
        const float len2 = ab.x * ab.x + ab.y * ab.y;
        // t is the projection onto the segment, limited to its ends in the next line. A
        // zero-length segment gets -1 and so uses its point a.
        const float t = len2 > 0.0f ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : -1.0f;
        const vec2 nearest = t < 0.0f ? a : t > 1.0f ? b : vec2{a.x + t * ab.x, a.y + t * ab.y};
        const vec2 w{p.x - nearest.x, p.y - nearest.y};
        const float dist = std::sqrt(w.x * w.x + w.y * w.y);
        if (dist < d)
            d = dist, v = w;
    }
    vec2 l{p.x - 500.0f, p.y - 1240.0f};
    const float ll = std::sqrt(l.x * l.x + l.y * l.y);
    l = ll > 0.0f ? vec2{l.x / ll, l.y / ll} : vec2{0.0f, -1.0f};
    if (v.x + v.y == 0.0f)
        v = l;
    const float vl = std::sqrt(v.x * v.x + v.y * v.y);
    const vec2 vn = vl > 0.0f ? vec2{v.x / vl, v.y / vl} : l;
    const vec2 hv{(vn.x + l.x) * 0.5f, (vn.y + l.y) * 0.5f};
    const float q = std::sqrt(hv.x * hv.x + hv.y * hv.y);
    // c falls from 1 on the centre line to 0 at halfWidth_ and beyond.
    const float c = halfWidth_ > 0.0f ? std::clamp(1.0f - std::min(d, halfWidth_) / halfWidth_, 0.0f, 1.0f) : 0.0f;
    const float pi = std::numbers::pi_v<float>;
    const float s = std::sin(c * pi * 0.5f);
    const float k = std::max(0.0f, std::cos((1.0f - c) * pi * (1.0f - q)));
    const float k2 = k * k, a6 = k2 * k2 * k2;
    const float a62 = a6 * a6;
    // This is k to the 36th power times q cubed, so the highlight is very narrow. With q 1, k 0.99
    // gives about 0.70 and is kept; k 0.97 gives about 0.33 and is cut to 0.
    float spec = a62 * a62 * a62 * q * q * q;
    if (spec < 0.45f)
        spec = 0.0f;
    const float ambient = settings_.ambientLightOffset;
    // The ambient part is a floor and the rest is scaled into what remains up to 1. With ambient
    // 0.2 and a light sum of 0.5, j is 0.5 * 0.8 + 0.2 = 0.6. It then multiplies the incoming
    // colour, and alpha is left as it came.
    const float j = std::min(1.0f - ambient, (a6 * settings_.lightNShadow + s * settings_.roundness) * (1.0f - ambient)) + ambient;
    for (int32_t i = 0; i < 3; ++i)
        rgba[i] = std::min(1.0f, j * rgba[i] + 0.4f * spec * settings_.highLight);
}
