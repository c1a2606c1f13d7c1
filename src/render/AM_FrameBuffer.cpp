/*
 * Sizes and fills the pixel store, which resize keeps at exactly width times height words for
 * row().
 */
#include "render/AM_FrameBuffer.h"

#include <algorithm>

void AM_FrameBuffer::resize(int32_t width, int32_t height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    pixels_.assign(size_t(width_) * size_t(height_), 0u);
}

void AM_FrameBuffer::clear(uint32_t premultipliedArgb) { std::fill(pixels_.begin(), pixels_.end(), premultipliedArgb); }
