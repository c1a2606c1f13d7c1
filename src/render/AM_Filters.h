#pragma once
// Pixel filters of the drawing context (on premultiplied frame-buffer pixels inside a region)
// and the graphic adjustments (on straight RGBA8 images). Plain functions; any thread.
#include <cstdint>
#include <span>

#include "render/AM_FrameBuffer.h"

namespace AM_Filters {

// Device-pixel region, x2 and y2 exclusive.
struct Region {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

void fade(AM_FrameBuffer& buffer, Region region, float factor);
// Stack blur of the given radius (0..254).
void blur(AM_FrameBuffer& buffer, Region region, int32_t radius);
// p' = p + a(L + R - 2p)/2 + b(U + D - 2p)/2 + c(UL + DR - 2p)/2 + d(UR + DL - 2p)/2, with the
// region's edge pixels repeated outwards.
void soften(AM_FrameBuffer& buffer, Region region, float a, float b, float c, float d);
// Where alpha is not 0, the straight alpha becomes the straight red; the straight colour stays.
void copyChannelToAlpha(AM_FrameBuffer& buffer, Region region);
// Alpha times (1 - strength + strength * mask alpha); the mask is read at the same pixel
// (transparent outside it).
void applyMask(AM_FrameBuffer& buffer, Region region, const AM_FrameBuffer& mask, float strength);

// The graphic adjustments, in this order, on straight pixels: exposure (x 2^e), offset (+ o),
// gamma (raise to 2^-g), hue (rotate by h degrees), saturation (x (1 + s)), brightness (HSV value
// x (1 + b)). 0 means none.
enum Adjustment : int32_t { kExposure, kOffset, kGamma, kHue, kSaturation, kBrightness, kAdjustmentCount };
void applyAdjustments(std::span<uint8_t> rgba, const float (&adjustments)[kAdjustmentCount]);
// Raises straight red, green and blue to the exponent.
void applyGamma(std::span<uint8_t> rgba, float exponent);

// Straight RGBA8 rows (width * 4 bytes each) to a premultiplied frame buffer of the same size.
void premultiplyInto(std::span<const uint8_t> rgba, int32_t width, int32_t height, AM_FrameBuffer& out);
// One premultiplied 0xAARRGGBB word to straight and back.
uint32_t unpremultiply(uint32_t premultiplied);
uint32_t premultiply(uint32_t straight);

}  // namespace AM_Filters
