/*
 * Filters pixels in two layouts: premultiplied 0xAARRGGBB words in a frame buffer, and straight R,
 * G, B, A bytes in a span. The frame buffer filters first cut their region to the buffer and then
 * rewrite it in place; the region ends before x2 and y2. The span functions change colour bytes
 * and leave alpha alone, and premultiplyInto carries such bytes over into a frame buffer, so
 * adjustments and gamma belong before it. Nothing is remembered between calls.
 */
#include "render/AM_Filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <agg_pixfmt_rgba.h>
#include <agg_renderer_base.h>
#include <agg_rendering_buffer.h>
// After the renderer base, which it uses without including it.
#include <agg_blur.h>

namespace AM_Filters {

namespace {

uint8_t channel(uint32_t word, int shift) { return uint8_t(word >> shift); }
uint32_t word(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
// Rounds to nearest. A value that is not a number fails both comparisons and gives 0.
uint8_t clampByte(float v) { return v >= 255.0f ? 255 : v > 0.0f ? uint8_t(std::lround(v)) : 0; }

// A region wholly outside the buffer comes out with x2 <= x1 or y2 <= y1. Loops over it then do
// nothing, while blur and soften test for it before computing sizes.
Region clamped(const AM_FrameBuffer& buffer, Region r) {
    r.x1 = std::max(r.x1, 0), r.y1 = std::max(r.y1, 0);
    r.x2 = std::min(r.x2, buffer.getWidth()), r.y2 = std::min(r.y2, buffer.getHeight());
    return r;
}

// The function gets the old word with its buffer coordinates and returns the new one. Earlier
// pixels are already replaced, so a filter that needs neighbours cannot work this way; soften
// takes a copy instead.
template <class F>
void forEachPixel(AM_FrameBuffer& buffer, Region region, F&& f) {
    const Region r = clamped(buffer, region);
    for (int32_t y = r.y1; y < r.y2; ++y) {
        uint32_t* row = buffer.row(y);
        for (int32_t x = r.x1; x < r.x2; ++x)
            row[x] = f(row[x], x, y);
    }
}

void rgbToHsv(float r, float g, float b, float& h, float& s, float& v) {
    const float maximum = std::max({r, g, b}), minimum = std::min({r, g, b}), delta = maximum - minimum;
    v = maximum;
    s = maximum > 0.0f ? delta / maximum : 0.0f;
    // Greys have no hue; 0 is given and the division by delta is avoided.
    if (delta <= 0.0f) {
        h = 0.0f;
        return;
    }
    if (maximum == r)
        h = (g - b) / delta;
    else if (maximum == g)
        h = 2.0f + (b - r) / delta;
    else
        h = 4.0f + (r - g) / delta;
    h *= 60.0f;
    // Reds leaning to blue come out negative: (1, 0, 0.5) gives -30 degrees, which becomes 330.
    if (h < 0.0f)
        h += 360.0f;
}

void hsvToRgb(float h, float s, float v, float& r, float& g, float& b) {
    // Accepts a hue of any size, as applyAdjustments adds its shift without wrapping.
    h = std::fmod(h, 360.0f);
    if (h < 0.0f)
        h += 360.0f;
    const float c = v * s, hp = h / 60.0f, x = c * (1.0f - std::fabs(std::fmod(hp, 2.0f) - 1.0f)), m = v - c;
    float r1 = 0, g1 = 0, b1 = 0;
    // A tiny negative hue can round to exactly 360 after the addition above; the remainder brings
    // sector 6 back to 0.
    switch (int(hp) % 6) {
    case 0: r1 = c, g1 = x; break;
    case 1: r1 = x, g1 = c; break;
    case 2: g1 = c, b1 = x; break;
    case 3: g1 = x, b1 = c; break;
    case 4: r1 = x, b1 = c; break;
    default: r1 = c, b1 = x; break;
    }
    r = r1 + m, g = g1 + m, b = b1 + m;
}

}  // namespace

uint32_t unpremultiply(uint32_t p) {
    const uint32_t a = p >> 24;
    // Without alpha the colour cannot be recovered, and dividing by it is impossible.
    if (a == 0)
        return 0;
    if (a == 255)
        return p;
    // Adding half of the alpha rounds to nearest. The limit of 255 catches words whose colour
    // exceeds their alpha.
    auto u = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return word(a, u(channel(p, 16)), u(channel(p, 8)), u(channel(p, 0)));
}

uint32_t premultiply(uint32_t s) {
    const uint32_t a = s >> 24;
    if (a == 255)
        return s;
    // Rounds to nearest, and 255 maps exactly to the alpha, so no colour channel ends above it.
    auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
    return word(a, m(channel(s, 16)), m(channel(s, 8)), m(channel(s, 0)));
}

void fade(AM_FrameBuffer& buffer, Region region, float factor) {
    // A negative or non-finite factor clears the region. A factor above 1 strengthens the pixels,
    // each channel stopping at 255.
    const float f = std::isfinite(factor) ? std::max(factor, 0.0f) : 0.0f;
    forEachPixel(buffer, region, [f](uint32_t p, int32_t, int32_t) {
        return word(clampByte(channel(p, 24) * f), clampByte(channel(p, 16) * f), clampByte(channel(p, 8) * f),
                    clampByte(channel(p, 0) * f));
    });
}

void blur(AM_FrameBuffer& buffer, Region region, int32_t radius) {
    const Region r = clamped(buffer, region);
    radius = std::clamp(radius, 0, 254);
    if (radius == 0 || r.x2 <= r.x1 || r.y2 <= r.y1)
        return;
    // A view of the region alone, with the stride of the whole buffer. The blur therefore neither
    // reads nor writes pixels outside the region.
    agg::rendering_buffer rbuf(buffer.data() + size_t(r.y1) * buffer.getStride() + size_t(r.x1) * 4,
                               unsigned(r.x2 - r.x1), unsigned(r.y2 - r.y1), buffer.getStride());
    agg::pixfmt_bgra32_pre pixels(rbuf);
    agg::stack_blur_rgba32(pixels, unsigned(radius), unsigned(radius));
}

void soften(AM_FrameBuffer& buffer, Region region, float a, float b, float c, float d) {
    const Region r = clamped(buffer, region);
    if (r.x2 <= r.x1 || r.y2 <= r.y1)
        return;
    const int32_t w = r.x2 - r.x1, h = r.y2 - r.y1;
    // Neighbours must be read as they were before the filter, so the region is copied before any
    // row is written.
    std::vector<uint32_t> source(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(buffer.row(r.y1 + y) + r.x1, w, source.begin() + size_t(y) * w);
    const float half[4] = {a * 0.5f, b * 0.5f, c * 0.5f, d * 0.5f};
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* row = buffer.row(r.y1 + y) + r.x1;
        // At the border of the region the edge row stands in for the missing neighbour; pixels
        // beyond the region are not consulted even if the buffer has them.
        const uint32_t* up = source.data() + size_t(std::max(y - 1, 0)) * w;
        const uint32_t* mid = source.data() + size_t(y) * w;
        const uint32_t* down = source.data() + size_t(std::min(y + 1, h - 1)) * w;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t l = std::max(x - 1, 0), rr = std::min(x + 1, w - 1);
            // A pixel whose neighbourhood is empty stays empty: most of a trail buffer is.
            if ((up[l] | up[x] | up[rr] | mid[l] | mid[x] | mid[rr] | down[l] | down[x] | down[rr]) == 0) {
                row[x] = 0;
                continue;
            }
            // Opposite neighbours in pairs, one pair per weight: a horizontal, b vertical, c and d
            // the two diagonals.
            const uint32_t pairs[4][2] = {{mid[l], mid[rr]}, {up[x], down[x]}, {up[l], down[rr]}, {up[rr], down[l]}};
            const uint32_t p = mid[x];
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const float centre = channel(p, shift);
                float v = centre;
                // Each pair pulls the centre towards its average by its weight. With centre 100,
                // both horizontal neighbours 0 and a = 0.5 the result is 100 + 0.25 * -200 = 50.
                // Flat areas stay as they are.
                for (int k = 0; k < 4; ++k)
                    v += half[k] * (float(channel(pairs[k][0], shift)) + float(channel(pairs[k][1], shift)) - 2.0f * centre);
                out |= uint32_t(clampByte(v)) << shift;
            }
            // A premultiplied colour channel may not exceed its alpha.
            const uint32_t alpha = out >> 24;
            auto limit = [alpha](uint32_t v) { return std::min(v, alpha); };
            row[x] = word(alpha, limit(channel(out, 16)), limit(channel(out, 8)), limit(channel(out, 0)));
        }
    }
}

void copyChannelToAlpha(AM_FrameBuffer& buffer, Region region) {
    forEachPixel(buffer, region, [](uint32_t p, int32_t, int32_t) {
        if ((p >> 24) == 0)
            return p;
        const uint32_t straight = unpremultiply(p);
        // The straight red value becomes the alpha while the straight colour is kept: opaque
        // 0xFF800000 turns into 0x80400000.
        return premultiply((straight & 0x00FFFFFFu) | (uint32_t(channel(straight, 16)) << 24));
    });
}

void applyMask(AM_FrameBuffer& buffer, Region region, const AM_FrameBuffer& mask, float strength) {
    const float s = std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.0f;
    forEachPixel(buffer, region, [&](uint32_t p, int32_t x, int32_t y) {
        // Strength mixes between no mask and the full mask alpha: at 0.5 a mask alpha of 0 keeps
        // half of the pixel. A non-finite strength counts as 0 and changes nothing.
        const float factor = 1.0f - s + s * float(mask.pixel(x, y) >> 24) / 255.0f;
        return word(clampByte(channel(p, 24) * factor), clampByte(channel(p, 16) * factor),
                    clampByte(channel(p, 8) * factor), clampByte(channel(p, 0) * factor));
    });
}

void applyAdjustments(std::span<uint8_t> rgba, const float (&adj)[kAdjustmentCount]) {
    bool any = false;
    for (float v : adj)
        any = any || (v != 0.0f && std::isfinite(v));
    // Neutral settings leave the bytes exactly as they are and save the work per pixel.
    if (!any)
        return;
    auto finiteOr0 = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    // Exposure is in powers of two, so 1 doubles the value.
    const float exposure = std::exp2(finiteOr0(adj[kExposure])), offset = finiteOr0(adj[kOffset]);
    // A positive setting brightens the middle tones: 1 gives the exponent 0.5, which turns 0.25
    // into 0.5.
    const float gamma = std::exp2(-finiteOr0(adj[kGamma])), hue = finiteOr0(adj[kHue]);
    const float saturation = 1.0f + finiteOr0(adj[kSaturation]), brightness = 1.0f + finiteOr0(adj[kBrightness]);
    const bool hsv = hue != 0.0f || saturation != 1.0f || brightness != 1.0f;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        float c[3];
        for (int k = 0; k < 3; ++k) {
            float v = rgba[i + k] / 255.0f * exposure + offset;
            // Has to come before the power: a negative offset may push v below 0, and a fractional
            // power of a negative number is not a number.
            v = std::clamp(v, 0.0f, 1.0f);
            if (gamma != 1.0f)
                v = std::pow(v, gamma);
            c[k] = v;
        }
        if (hsv) {
            float h, s, v;
            rgbToHsv(c[0], c[1], c[2], h, s, v);
            // Saturation and brightness are factors around 1, so a saturation setting of -1 gives
            // grey. The limits keep the result within 0 to 1.
            hsvToRgb(h + hue, std::clamp(s * saturation, 0.0f, 1.0f), std::clamp(v * brightness, 0.0f, 1.0f), c[0], c[1], c[2]);
        }
        for (int k = 0; k < 3; ++k)
            rgba[i + k] = clampByte(c[k] * 255.0f);
    }
}

void applyGamma(std::span<uint8_t> rgba, float exponent) {
    // Exponent 1 would change nothing; zero, negative and non-finite exponents are ignored.
    if (exponent == 1.0f || !(exponent > 0.0f) || !std::isfinite(exponent))
        return;
    // The power is computed once per byte value instead of once per channel. With exponent 0.5, 64
    // becomes 128.
    std::array<uint8_t, 256> table;
    for (int v = 0; v < 256; ++v)
        table[v] = clampByte(std::pow(v / 255.0f, exponent) * 255.0f);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            rgba[i + k] = table[rgba[i + k]];
}

void premultiplyInto(std::span<const uint8_t> rgba, int32_t width, int32_t height, AM_FrameBuffer& out) {
    out.resize(width, height);
    // The buffer already has its new size here, so input that is too short leaves it resized but
    // without image data.
    if (rgba.size() < size_t(out.getWidth()) * size_t(out.getHeight()) * 4)
        return;
    for (int32_t y = 0; y < out.getHeight(); ++y) {
        const uint8_t* in = rgba.data() + size_t(y) * size_t(width) * 4;
        uint32_t* row = out.row(y);
        // Reorders the bytes R, G, B, A into a word with alpha on top before multiplying.
        for (int32_t x = 0; x < out.getWidth(); ++x, in += 4)
            row[x] = premultiply(word(in[3], in[0], in[1], in[2]));
    }
}

}  // namespace AM_Filters
