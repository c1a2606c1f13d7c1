/*
 * Builds EQ curves by adding each band's offset to the y values of a row, so successive bands
 * accumulate and the caller must set the starting y values first. addBandShape picks a shape by
 * type; the shape functions check their input, turn position and Q into index limits, and write
 * through addAt, which drops indexes outside the row. Low and high pass share lowPassOnto and
 * differ in the index map they give it.
 */
#include "views/AM_EQBandShapes.h"

#include <algorithm>
#include <cmath>

#include "foundation/AM_Log.h"

namespace AM_EQBandShapes {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

// Truncation towards zero of a value held to a range an index can take.
int32_t toInt(float v) { return int32_t(std::clamp(v, -1.0e7f, 1.0e7f)); }
// The upper limit is count itself, not count - 1, because the results serve as exclusive loop
// ends.
int32_t clampIndex(int32_t v, int32_t count) { return std::max(0, std::min(v, count)); }

// Finite input matters because clamping a NaN leaves it a NaN, and converting that to an integer
// is undefined. The scale isn't tested here, so its values must already be finite.
bool usable(const vec2* row, int32_t count, float position, float amount, float q) {
    return row != nullptr && count > 0 && std::isfinite(position) && std::isfinite(amount) && std::isfinite(q);
}

// Adds to point j's y, inside the row only.
inline void addAt(vec2* row, int32_t count, int32_t j, float dy, const Scale& scale) {
    if (j < 0 || j >= count) {
        if (scale.guardWrites)
            AM_STD::log("SETPOINT OUT OF BOUNDS");
        return;
    }
    row[j].y += dy;
}

// The low-pass plateau of level L with its corner bump at the truncated position dp, each
// point j written to index map(j).
template <class Map>
void lowPassOnto(vec2* row, int32_t count, int32_t dp, float amount, float q, const Scale& scale, Map map) {
    const float r = scale.reference, sy = scale.sy;
    // The plateau ends at f, the corner sits at h and the fall ends at n. A higher Q pulls f and n
    // towards h: with dp 100, reference 100 and q 60 they are 85, 100 and 115.
    const int32_t f = clampIndex(dp + toInt(0.26f * q) - toInt(0.3f * r), count);
    const int32_t h = clampIndex(dp, count);
    const int32_t n = clampIndex(dp - toInt(0.26f * q) + toInt(0.3f * r), count);
    const float level = -(amount + 48.0f);
    const float qq = q / 100.0f;
    // The corner lies 6 below the plateau at q 0, level with it at q 50 and 18 above it at q 100.
    // For amount 0 that is -42, -48 and -66 before vertical scaling.
    const float corner = level + 6.0f - 24.0f * qq * qq;
    const float o = -level / 2.0f;
    for (int32_t j = 0; j < f; ++j)
        addAt(row, count, map(j), level * sy, scale);
    // Requiring at least two points also keeps the step from dividing by zero. The cubic leaves
    // the plateau with zero slope and reaches the corner with slope o.
    if (h - f > 1) {
        const float d = level - corner, step = 1.0f / float(h - f);
        float s = 0.0f;
        for (int32_t j = f; j < h; ++j, s += step)
            addAt(row, count, map(j), sy * ((2.0f * d + o) * s * s * s - (3.0f * d + o) * s * s + level), scale);
    }
    // This cubic starts at the corner with the same slope o, so the halves join smoothly when
    // their spans are equal, and it ends at 0, where the untouched points begin.
    if (n - h > 1) {
        const float step = 1.0f / float(n - h);
        float s = 0.0f;
        for (int32_t j = h; j < n; ++j, s += step)
            addAt(row, count, map(j), sy * ((corner + o) * s * s * s - 2.0f * (corner + o) * s * s + o * s + corner), scale);
    }
}

// Scales the shelf's width: 1 at q 0, about 0.44 at q 50 and 1/6 at q 100, so a higher Q gives a
// steeper ramp.
float shelfCorner(float q) {
    const float qq = q / 100.0f;
    return 1.0f / (1.0f + 5.0f * qq * qq);
}

}  // namespace

float taylorSine(float x) {
    const float x2 = x * x;
    return x * (1.0f - x2 * (0.16666667f - x2 * (0.008333334f - x2 * (0.0001984127f - x2 * 2.7557319e-6f))));
}

float bellRamp(float g) { return 0.5f + 0.5f * taylorSine(kPi * g * g - kHalfPi); }

float shelfRamp(float g) { return 0.5f + 0.5f * taylorSine(kPi * (g * g + 2.0f * g) / 3.0f - kHalfPi); }

void addPeak(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale) {
    // The negated comparison also rejects a NaN sx, which is a divisor below.
    if (!usable(row, count, position, amount, q) || !(scale.sx > 0.0f))
        return;
    const float k = 1.0f + 0.06f * q;
    const int32_t c = clampIndex(toInt(position), count);
    // d is the half width in points and t the change of g per point. With reference 100, sx 1 and
    // q 50, k is 4, d is 12 and t is 0.08, so g goes from 1 down to 0.12 at the last point
    // written.
    const int32_t d = toInt(0.5f * scale.reference / k);
    const float t = 0.02f * k / scale.sx;
    const float a = amount * scale.sy;
    float g = 1.0f;
    for (int32_t j = c, end = std::min(c + std::max(d, 0), count); j < end; ++j, g -= t)
        addAt(row, count, j, -a * bellRamp(std::max(g, 0.0f)), scale);
    const int32_t s = c - d;
    int32_t j = s < 0 ? 0 : s;
    // When the left half begins before the row, g starts as far along as the skipped points would
    // have taken it: s = -5 gives 5 * t. The loop stops before c, which the right half has already
    // written.
    g = s < 0 ? float(-s) * t : 0.0f;
    for (; j < c; ++j, g += t)
        addAt(row, count, j, -a * bellRamp(std::min(g, 1.0f)), scale);
}

void addLowShelf(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale) {
    if (!usable(row, count, position, amount, q))
        return;
    const float c = shelfCorner(q), r = scale.reference;
    // Points before e get the full amount, and the next w points ramp down to nothing. Position
    // 100, reference 100 and q 0 give e 80 and w 85. The minimum of 1 for w prevents a division by
    // zero.
    const int32_t e = clampIndex(toInt(position - 5.0f - 0.15f * r * c), count);
    const int32_t w = std::max(toInt(0.8f * r * c + 5.0f), 1);
    const float a = amount * scale.sy;
    for (int32_t j = 0; j < e; ++j)
        addAt(row, count, j, -a, scale);
    float g = 1.0f;
    for (int32_t j = e, end = std::min(e + w, count); j < end; ++j, g -= 1.0f / float(w))
        addAt(row, count, j, -a * shelfRamp(std::max(g, 0.0f)), scale);
}

void addHighShelf(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale) {
    if (!usable(row, count, position, amount, q))
        return;
    const float c = shelfCorner(q), r = scale.reference;
    // Here e counts points from the right end. With reference 100, position 60 and q 0 it is 20,
    // so in a row of 100 the full shelf starts at index 80. The distance is taken from the
    // reference but written from count - 1, so the two must agree for the shelf to line up with
    // the position.
    const int32_t e = clampIndex(toInt(r) - toInt(0.15f * r * c + position + 5.0f), count);
    const int32_t w = std::max(toInt(0.8f * r * c + 5.0f), 1);
    const float a = amount * scale.sy;
    for (int32_t i = 0; i < e; ++i)
        addAt(row, count, count - 1 - i, -a, scale);
    float g = 1.0f;
    for (int32_t i = 0, j = count - 1 - e; i < w && j >= 0; ++i, --j, g -= 1.0f / float(w))
        addAt(row, count, j, -a * shelfRamp(std::max(g, 0.0f)), scale);
}

void addLowPass(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale) {
    if (!usable(row, count, position, amount, q))
        return;
    lowPassOnto(row, count, toInt(position), amount, q, scale, [](int32_t j) { return j; });
}

void addHighPass(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale) {
    if (!usable(row, count, position, amount, q))
        return;
    const int32_t r = toInt(scale.reference);
    // With count and reference both 200, position 50.5 mirrors to 149 from the count or 150 from
    // the reference, which puts the corner at index 51 or 50.
    const int32_t mirrored = scale.mirrorFromCount ? toInt(float(count) - position) : r - toInt(position);
    // Mirrored writes that fall outside the row are skipped, never guarded.
    Scale quiet = scale;
    quiet.guardWrites = false;
    // Point 0 maps to index r, which is already outside a row of r points; addAt skips it.
    lowPassOnto(row, count, mirrored, amount, q, quiet, [r](int32_t j) { return r - j; });
}

void addBandPass(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale) {
    if (!usable(row, count, position, amount, q))
        return;
    const int32_t dp = toInt(position);
    const float r = scale.reference, sy = scale.sy;
    const int32_t a = clampIndex(dp + toInt(0.24f * q) - toInt(0.3f * r), count);
    const int32_t c = clampIndex(dp, count);
    const int32_t e = clampIndex(dp - toInt(0.24f * q) + toInt(0.3f * r), count);
    const float qq = q / 100.0f;
    // Both halves meet at this height and ease to 0 at a and e with zero slope at each end. Amount
    // 0 and q 60 give -56.64.
    const float peak = -(amount + 48.0f) - 24.0f * qq * qq;
    if (c - a > 1) {
        const float step = 1.0f / float(c - a);
        float s = 0.0f;
        for (int32_t j = a; j < c; ++j, s += step)
            addAt(row, count, j, sy * peak * (3.0f * s * s - 2.0f * s * s * s), scale);
    }
    if (e - c > 1) {
        const float step = 1.0f / float(e - c);
        float s = 0.0f;
        for (int32_t j = c; j < e; ++j, s += step)
            addAt(row, count, j, sy * peak * (1.0f - 3.0f * s * s + 2.0f * s * s * s), scale);
    }
}

void addBandShape(vec2* row, int32_t count, float position, float amount, float q, int32_t type, const Scale& scale) {
    switch (type) {
        case kPeak: addPeak(row, count, position, amount, q, scale); break;
        case kBandPass: addBandPass(row, count, position, amount, q, scale); break;
        case kLowShelf: addLowShelf(row, count, position, amount, q, scale); break;
        case kLowPass: addLowPass(row, count, position, amount, q, scale); break;
        case kHighShelf: addHighShelf(row, count, position, amount, q, scale); break;
        case kHighPass: addHighPass(row, count, position, amount, q, scale); break;
        default: break;
    }
}

}  // namespace AM_EQBandShapes
