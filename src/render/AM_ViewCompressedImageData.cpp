/*
 * Packs the non-transparent pixels of a context into horizontal runs and later blends those runs
 * onto a context at an offset. compress fills the list and drawInto reads it without changing it,
 * so one compression serves many draws. Both work on raw buffer pixels, so a context's origin,
 * scale and clip play no part.
 */
#include "render/AM_ViewCompressedImageData.h"

#include <cmath>

#include "foundation/AM_Log.h"
#include "render/AM_Context.h"
#include "render/AM_FrameBuffer.h"

AM_ViewPixelRun::AM_ViewPixelRun(int32_t x_, int32_t y_, const uint32_t* data, int32_t length)
    : x(x_), y(y_), count(0) {
    if (data == nullptr || length <= 0) {
        AM_STD::log("error: AM_ViewPixelRun::AM_ViewPixelRun -> dataLengthInPixels == 0");
        return;
    }
    pixels.assign(data, data + length);
    // Set after the copy, so that count equals pixels.size(); drawInto indexes pixels up to count.
    count = length;
}

void AM_ViewCompressedImageData::compress(const AM_Context& context) {
    runs_.clear();
    const AM_FrameBuffer& buffer = context.getPixelBuffer();
    for (int32_t y = 0; y < buffer.getHeight(); ++y) {
        const uint32_t* row = buffer.row(y);
        for (int32_t x = 0; x < buffer.getWidth();) {
            if ((row[x] >> 24) == 0) {
                ++x;
                continue;
            }
            // Alphas 0 9 9 0 5 in a row give a run at x 1 of length 2 and one at x 4 of length 1.
            const int32_t start = x;
            while (x < buffer.getWidth() && (row[x] >> 24) != 0)
                ++x;
            runs_.emplace_back(start, y, row + start, x - start);
        }
    }
    valid_ = true;
}

void AM_ViewCompressedImageData::clear() {
    runs_.clear();
    valid_ = false;
    drawn_ = false;
}

void AM_ViewCompressedImageData::drawInto(AM_Context& context, vec2 origin) const {
    // The limit keeps the rounded offset, and the sums with it below, within int32_t.
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || std::fabs(origin.x) > 1e7f || std::fabs(origin.y) > 1e7f)
        return;
    AM_FrameBuffer& buffer = context.getPixelBuffer();
    const int32_t dx = int32_t(std::lround(origin.x)), dy = int32_t(std::lround(origin.y));
    for (const AM_ViewPixelRun& run : runs_) {
        const int32_t y = run.y + dy;
        if (y < 0 || y >= buffer.getHeight())
            continue;
        uint32_t* row = buffer.row(y);
        for (int32_t i = 0; i < run.count; ++i) {
            const int32_t x = run.x + dx + i;
            if (x < 0 || x >= buffer.getWidth())
                continue;
            // Source over, premultiplied.
            const uint32_t s = run.pixels[size_t(i)], d = row[x];
            const uint32_t inverse = 255 - (s >> 24);
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // For a source byte 128 with alpha 128 over 255: 128 + (255 * 127 + 127) / 255 =
                // 128 + 127 = 255.
                const uint32_t v = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * inverse + 127) / 255;
                out |= (v > 255 ? 255 : v) << shift;
            }
            row[x] = out;
        }
    }
}
