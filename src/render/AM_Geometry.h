#pragma once
// Geometry values of the drawing library (points, rectangles, cubic pieces) and the path helpers
// that controls use on polylines and outlines. Plain functions on caller-owned arrays; any thread.
#include <cstdint>
#include <span>
#include <vector>

struct vec2 {
    float x = 0.0f, y = 0.0f;
    friend bool operator==(const vec2&, const vec2&) = default;
};

// Filter kernels and primitive vertices are held in arrays of it: every field starts at 0.
struct vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A rectangle of floats in editor units; width and height may be negative (such a rectangle is
// empty).
struct AM_Rect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;

    float right() const { return x + width; }
    float bottom() const { return y + height; }
    bool isEmpty() const { return !(width > 0.0f && height > 0.0f); }
    bool contains(vec2 p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
    bool intersects(const AM_Rect& other) const { return !intersection(other).isEmpty(); }
    // Empty (all zero) when the two do not overlap.
    AM_Rect intersection(const AM_Rect& other) const;
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    AM_Rect unite(const AM_Rect& other) const;
    friend bool operator==(const AM_Rect&, const AM_Rect&) = default;
};

// One cubic Bezier piece: start, two control points, end.
struct AM_CubicPiece {
    vec2 p[4];
};

// Simplifies a polyline in place and answers the new count. Keeps the first and last points,
// drops points closer than minimumStep to the last kept point, points that lie within
// minimumDeviation of the segment from the last kept point to their successor, and immediate
// returns to the last kept point. A point with a NaN coordinate is logged and dropped.
int32_t optimizePath(vec2* points, int32_t count, float minimumStep, float minimumDeviation);

// Writes the closed outline of a polyline (2 * count + 6 points: both sides at halfWidth and a
// three-point cap at each end). Answers 0 and logs when capacity is too small.
int32_t buildOutlinePath(const vec2* points, int32_t count, float halfWidth, vec2* output, int32_t capacity);

// The path point nearest to a point, with its neighbouring segments (segment i joins point i and
// point i + 1): one at either end of the path, two inside it, none for a single point.
struct AM_NearestSegments {
    int32_t nearest = -1;
    int32_t segmentCount = 0;
    int32_t segments[2] = {-1, -1};
};
AM_NearestSegments findNearestPathSegments(vec2 point, const vec2* points, int32_t count);

struct AM_ShapeHexaRect {
    // The hexagonal outline of bounds inset by one pixel: the top and bottom edges are shortened
    // by percent of the width at each end and the sides slant at 60 degrees towards mid-height.
    // Six points when the side corners fit inside the inset bounds, eight when its sides cut
    // them; 0 for percent <= 0. points must hold 8.
    static int32_t buildOutline(vec2* points, const AM_Rect& bounds, float percent);
};
inline int32_t buildHexagonOutline(vec2* points, const AM_Rect& rect, float percent) {
    return AM_ShapeHexaRect::buildOutline(points, rect, percent);
}

// Where a piece does not start at the end of the piece before it, inserts a straight piece
// (control points at one and two thirds) between them.
void convertLinesToCurves(std::vector<AM_CubicPiece>& pieces);
// Splits the pieces where they cross the outline's edges and removes the parts outside it.
void clipCurvesToPolygon(std::vector<AM_CubicPiece>& pieces, std::span<const vec2> outline);

// Per-pixel shader of the polygon fill: called for every covered device pixel with its coverage
// 0..1 and the paint colour (straight red, green, blue, alpha 0..1), which it may change.
class PathShader {
public:
    virtual ~PathShader() = default;
    virtual void shade(int32_t x, int32_t y, float coverage, float rgba[4]) = 0;
};
