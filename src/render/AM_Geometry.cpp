/*
 * Computes rectangle overlaps, simplifies and outlines polylines, finds nearest path points, and
 * repairs or clips chains of cubic pieces. The helpers at the top carry the shared mathematics:
 * distances serve the polyline functions, line intersection serves the hexagon, and curve
 * evaluation, splitting and the inside test serve clipping. No state is kept between calls. Array
 * functions write to the caller's memory and answer a count, while the curve functions build a new
 * vector and swap it in at the end.
 */
#include "render/AM_Geometry.h"

#include <algorithm>
#include <cmath>

#include "foundation/AM_Log.h"

namespace {

float distance(vec2 a, vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool isNaN(vec2 p) { return std::isnan(p.x) || std::isnan(p.y); }

float distanceToSegment(vec2 p, vec2 a, vec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float lengthSquared = dx * dx + dy * dy;
    // A segment of zero length has no direction and would divide by zero below, so it is treated
    // as a point.
    if (lengthSquared <= 0.0f)
        return distance(p, a);
    // The clamp keeps the projection on the segment; beyond either end the distance is measured to
    // that end point.
    const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0f, 1.0f);
    return distance(p, vec2{a.x + t * dx, a.y + t * dy});
}

vec2 lerp(vec2 a, vec2 b, float t) { return vec2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

vec2 cubicPoint(const AM_CubicPiece& c, float t) {
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3.0f * u * u * t, d = 3.0f * u * t * t, e = t * t * t;
    return vec2{a * c.p[0].x + b * c.p[1].x + d * c.p[2].x + e * c.p[3].x,
                a * c.p[0].y + b * c.p[1].y + d * c.p[2].y + e * c.p[3].y};
}

// The part of a cubic between parameters t0 and t1 (de Casteljau, twice).
AM_CubicPiece subPiece(const AM_CubicPiece& c, float t0, float t1) {
    auto splitRight = [](const AM_CubicPiece& in, float t) {  // part from t to 1
        const vec2 ab = lerp(in.p[0], in.p[1], t), bc = lerp(in.p[1], in.p[2], t), cd = lerp(in.p[2], in.p[3], t);
        const vec2 abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t);
        return AM_CubicPiece{{lerp(abc, bcd, t), bcd, cd, in.p[3]}};
    };
    auto splitLeft = [](const AM_CubicPiece& in, float t) {  // part from 0 to t
        const vec2 ab = lerp(in.p[0], in.p[1], t), bc = lerp(in.p[1], in.p[2], t), cd = lerp(in.p[2], in.p[3], t);
        const vec2 abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t);
        return AM_CubicPiece{{in.p[0], ab, abc, lerp(abc, bcd, t)}};
    };
    const AM_CubicPiece right = t0 > 0.0f ? splitRight(c, t0) : c;
    // Returning here also avoids 0 / 0 below when t0 and t1 are both 1.
    if (t1 >= 1.0f)
        return right;
    // The right part has its own 0..1 range, so t1 must be rescaled to it: for t0 = 0.25 and t1 =
    // 0.75 the split falls at 0.5 / 0.75 = 2/3.
    return splitLeft(right, (t1 - t0) / (1.0f - t0));
}

// Even-odd test: counts the edges crossed by a horizontal ray from p towards larger x, so doubly
// enclosed areas count as outside.
bool insidePolygon(vec2 p, std::span<const vec2> outline) {
    bool inside = false;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const vec2 a = outline[i], b = outline[j];
        // The strict comparison on both ends counts a vertex shared by two edges consistently, and
        // it skips horizontal edges, which keeps b.y - a.y from being zero in the division.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// Parameter along segment ab where it crosses segment cd, or a negative value.
float segmentCrossing(vec2 a, vec2 b, vec2 c, vec2 d) {
    const float rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
    const float denominator = rx * sy - ry * sx;
    // Parallel segments report no crossing, and neither do collinear ones that overlap.
    if (std::fabs(denominator) < 1e-12f)
        return -1.0f;
    const float t = ((c.x - a.x) * sy - (c.y - a.y) * sx) / denominator;
    const float u = ((c.x - a.x) * ry - (c.y - a.y) * rx) / denominator;
    return (t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f) ? t : -1.0f;
}

// Where the rays from a along da and from b along db meet.
bool vec2RayIntersect(vec2 a, vec2 da, vec2 b, vec2 db, vec2& out) {
    const float denominator = da.x * db.y - da.y * db.x;
    // Written as a negated comparison so that a NaN denominator is rejected as well as a near-zero
    // one.
    if (!(std::fabs(denominator) > 1e-9f))
        return false;
    const float t = ((b.x - a.x) * db.y - (b.y - a.y) * db.x) / denominator;
    out = vec2{a.x + t * da.x, a.y + t * da.y};
    return std::isfinite(out.x) && std::isfinite(out.y);
}

}  // namespace

AM_Rect AM_Rect::intersection(const AM_Rect& other) const {
    const float left = std::max(x, other.x), top = std::max(y, other.y);
    const float r = std::min(right(), other.right()), b = std::min(bottom(), other.bottom());
    // Rectangles that merely touch have r == left or b == top and count as not overlapping; NaN
    // edges end here too.
    if (!(r > left && b > top))
        return AM_Rect{};
    return AM_Rect{left, top, r - left, b - top};
}

AM_Rect AM_Rect::unite(const AM_Rect& other) const {
    if (other.isEmpty())
        return *this;
    if (isEmpty())
        return other;
    const float left = std::min(x, other.x), top = std::min(y, other.y);
    return AM_Rect{left, top, std::max(right(), other.right()) - left, std::max(bottom(), other.bottom()) - top};
}

// Compacts in place: kept never exceeds i, so writes cannot disturb points still to be read. With
// minimumStep 2 and minimumDeviation 0.5, the path (0,0), (1,0), (5,0), (10,0) loses its second
// point to the step test and its third to the deviation test, and 2 is returned.
int32_t optimizePath(vec2* points, int32_t count, float minimumStep, float minimumDeviation) {
    if (points == nullptr || count <= 0)
        return 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const vec2 p = points[i];
        if (isNaN(p)) {
            AM_STD::log("optimizePath %d is NaN", i);
            continue;
        }
        if (kept == 0) {
            points[kept++] = p;
            continue;
        }
        const vec2 last = points[kept - 1];
        const bool isLast = i == count - 1;
        if (p == last)
            continue;
        // The final point skips both thinning tests, since the end of the path must not move; this
        // also keeps points[i + 1] within the array.
        if (!isLast) {
            if (distance(p, last) < minimumStep)
                continue;
            const vec2 next = points[i + 1];
            if (!isNaN(next) && distanceToSegment(p, last, next) < minimumDeviation)
                continue;
        }
        points[kept++] = p;
    }
    return kept;
}

// Walks the +normal side forwards, rounds the end, walks the -normal side backwards and rounds the
// start, so the points form one continuous loop. For (0,0), (10,0) and halfWidth 1 it runs (0,1),
// (10,1), around (11,0), then (10,-1), (0,-1) and around (-1,0): 10 points. The closing edge back
// to the first point is implied.
int32_t buildOutlinePath(const vec2* points, int32_t count, float halfWidth, vec2* output, int32_t capacity) {
    if (points == nullptr || output == nullptr || count <= 0)
        return 0;
    const int32_t needed = 2 * count + 6;
    if (capacity < needed) {
        AM_STD::log("too many points in outline path!");
        return 0;
    }
    // The direction at a point runs from its predecessor to its successor, clamped at the ends.
    // Where those coincide, as for a single point, the x axis stands in, so a lone point still
    // gets an eight-point ring.
    auto tangentAt = [&](int32_t i) {
        const vec2 a = points[std::max(i - 1, 0)], b = points[std::min(i + 1, count - 1)];
        const float length = distance(a, b);
        return length > 0.0f ? vec2{(b.x - a.x) / length, (b.y - a.y) / length} : vec2{1.0f, 0.0f};
    };
    auto offset = [&](vec2 p, vec2 n, vec2 t, float nAmount, float tAmount) {
        return vec2{p.x + halfWidth * (n.x * nAmount + t.x * tAmount), p.y + halfWidth * (n.y * nAmount + t.y * tAmount)};
    };
    // Cap points at 45, 90 and 135 degrees from the normal towards the tangent; 0 and 180 degrees
    // are already written by the two sides. The start cap negates both factors to turn the other
    // way round.
    constexpr float kCos[3] = {0.70710678f, 0.0f, -0.70710678f};
    constexpr float kSin[3] = {0.70710678f, 1.0f, 0.70710678f};
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const vec2 t = tangentAt(i);
        output[n++] = offset(points[i], vec2{-t.y, t.x}, t, 1.0f, 0.0f);
    }
    {
        const vec2 t = tangentAt(count - 1);
        for (int k = 0; k < 3; ++k)
            output[n++] = offset(points[count - 1], vec2{-t.y, t.x}, t, kCos[k], kSin[k]);
    }
    for (int32_t i = count - 1; i >= 0; --i) {
        const vec2 t = tangentAt(i);
        output[n++] = offset(points[i], vec2{-t.y, t.x}, t, -1.0f, 0.0f);
    }
    {
        const vec2 t = tangentAt(0);
        for (int k = 0; k < 3; ++k)
            output[n++] = offset(points[0], vec2{-t.y, t.x}, t, -kCos[k], -kSin[k]);
    }
    return n;
}

AM_NearestSegments findNearestPathSegments(vec2 point, const vec2* points, int32_t count) {
    AM_NearestSegments result;
    if (points == nullptr) {
        AM_STD::log("NULL? Why would you do that?!");
        return result;
    }
    if (count <= 0) {
        AM_STD::log("numberOfPointsInPath = 0? Why would you do that?!");
        return result;
    }
    float best = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float d = distance(point, points[i]);
        // The strict comparison lets the earliest of several equally near points win. best has no
        // meaning until nearest is set, hence the test for a negative index.
        if (d >= 0.0f && (result.nearest < 0 || d < best)) {  // a NaN distance never matches
            best = d;
            result.nearest = i;
        }
    }
    if (result.nearest < 0) {
        AM_STD::log("no points in path found!");
        return result;
    }
    // In a path of 4 points with nearest 2, the segments are 1 and 2; with nearest 0 only segment
    // 0 is listed.
    if (result.nearest > 0)
        result.segments[result.segmentCount++] = result.nearest - 1;
    if (result.nearest < count - 1)
        result.segments[result.segmentCount++] = result.nearest;
    return result;
}

int32_t AM_ShapeHexaRect::buildOutline(vec2* points, const AM_Rect& bounds, float percent) {
    if (points == nullptr || !(percent > 0.0f))
        return 0;
    const float left = bounds.x + 1.0f, top = bounds.y + 1.0f;
    const float right = bounds.right() - 1.0f, bottom = bounds.bottom() - 1.0f;
    // The inset is a share of the full width, not of the width already reduced by one pixel per
    // side.
    const float inset = percent * 0.01f * bounds.width;
    const float slantX = 0.5f, slantY = 0.8660254f;  // 60 degrees from the horizontal
    const vec2 topRight{right - inset, top}, bottomRight{right - inset, bottom};
    const vec2 topLeft{left + inset, top}, bottomLeft{left + inset, bottom};
    vec2 rightCorner, leftCorner;
    if (!vec2RayIntersect(topRight, vec2{slantX, slantY}, bottomRight, vec2{slantX, -slantY}, rightCorner) ||
        !vec2RayIntersect(topLeft, vec2{-slantX, slantY}, bottomLeft, vec2{-slantX, -slantY}, leftCorner)) {
        AM_STD::log("AM_ShapeHexaRect !vec2RayIntersect");
        return 0;
    }
    // For bounds of 102 x 42 at the origin, right is 101 and the half height 20, so a corner
    // reaches 11.5 beyond its edge's end. At 20 percent that end is at 80.6 and the corner at 92.1
    // fits; at 5 percent it is at 95.9, the corner would lie at 107.4, and eight points are
    // needed.
    if (rightCorner.x <= right && leftCorner.x >= left) {
        points[0] = topLeft;
        points[1] = topRight;
        points[2] = rightCorner;
        points[3] = bottomRight;
        points[4] = bottomLeft;
        points[5] = leftCorner;
        return 6;
    }
    // The inset bounds' sides cut the slanted edges.
    vec2 rightTop, rightBottom, leftTop, leftBottom;
    // Each slanted edge is cut by the vertical line through the right or left side; that line's
    // starting height does not matter.
    if (!vec2RayIntersect(topRight, vec2{slantX, slantY}, vec2{right, top}, vec2{0.0f, 1.0f}, rightTop) ||
        !vec2RayIntersect(bottomRight, vec2{slantX, -slantY}, vec2{right, top}, vec2{0.0f, 1.0f}, rightBottom) ||
        !vec2RayIntersect(topLeft, vec2{-slantX, slantY}, vec2{left, top}, vec2{0.0f, 1.0f}, leftTop) ||
        !vec2RayIntersect(bottomLeft, vec2{-slantX, -slantY}, vec2{left, top}, vec2{0.0f, 1.0f}, leftBottom)) {
        AM_STD::log("AM_ShapeHexaRect !vec2RayIntersect");
        return 0;
    }
    points[0] = topLeft;
    points[1] = topRight;
    points[2] = rightTop;
    points[3] = rightBottom;
    points[4] = bottomRight;
    points[5] = bottomLeft;
    points[6] = leftBottom;
    points[7] = leftTop;
    return 8;
}

void convertLinesToCurves(std::vector<AM_CubicPiece>& pieces) {
    std::vector<AM_CubicPiece> out;
    out.reserve(pieces.size() * 2);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Equality is exact, so even a tiny gap gets a joining piece. The i > 0 test comes first
        // because out is still empty on the first round; the last piece is not joined back to the
        // first.
        if (i > 0 && !(out.back().p[3] == pieces[i].p[0])) {
            const vec2 a = out.back().p[3], b = pieces[i].p[0];
            out.push_back(AM_CubicPiece{{a, lerp(a, b, 1.0f / 3.0f), lerp(a, b, 2.0f / 3.0f), b}});
        }
        out.push_back(pieces[i]);
    }
    pieces.swap(out);
}

// Cuts each piece at its crossings, then keeps or drops every span between neighbouring cuts as a
// whole. Neighbouring spans that are both kept stay separate pieces.
void clipCurvesToPolygon(std::vector<AM_CubicPiece>& pieces, std::span<const vec2> outline) {
    if (outline.size() < 3) {
        pieces.clear();
        return;
    }
    constexpr int kSteps = 32;  // crossings are found on this flattening and kept to its accuracy
    std::vector<AM_CubicPiece> out;
    std::vector<float> cuts;
    for (const AM_CubicPiece& piece : pieces) {
        cuts.assign(1, 0.0f);
        vec2 previous = piece.p[0];
        for (int s = 1; s <= kSteps; ++s) {
            const vec2 current = cubicPoint(piece, float(s) / kSteps);
            for (size_t i = 0; i < outline.size(); ++i) {
                const float t = segmentCrossing(previous, current, outline[i], outline[(i + 1) % outline.size()]);
                // The position along the chord is taken as the position within the step: t = 0.5
                // in step 9 gives (8 + 0.5) / 32 = 0.265625.
                if (t >= 0.0f)
                    cuts.push_back((float(s - 1) + t) / kSteps);
            }
            previous = current;
        }
        // With 0 and 1 always among the cuts, a piece that crosses nothing forms a single span and
        // is copied unchanged or dropped.
        cuts.push_back(1.0f);
        std::sort(cuts.begin(), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const float t0 = cuts[i], t1 = cuts[i + 1];
            // A crossing at an outline vertex can be recorded by both adjoining edges; the empty
            // span between such cuts is skipped.
            if (t1 - t0 < 1e-6f)
                continue;
            // No crossing was found inside the span, so its midpoint decides for all of it; the
            // ends lie on the outline, where the inside test is ambiguous.
            if (insidePolygon(cubicPoint(piece, 0.5f * (t0 + t1)), outline))
                out.push_back(subPiece(piece, t0, t1));
        }
    }
    pieces.swap(out);
}
