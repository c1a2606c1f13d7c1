#pragma once
// Pixels of a drawing surface: width x height device pixels, 32 bits each in memory order B, G,
// R, A (a little-endian 0xAARRGGBB word) with premultiplied alpha. Used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

class AM_FrameBuffer {
public:
    AM_FrameBuffer() = default;
    AM_FrameBuffer(int32_t width, int32_t height) { resize(width, height); }

    // Negative sizes count as 0. The pixels are cleared to transparent.
    void resize(int32_t width, int32_t height);
    void clear(uint32_t premultipliedArgb = 0);

    int32_t getWidth() const { return width_; }
    int32_t getHeight() const { return height_; }
    int32_t getStride() const { return width_ * 4; }  // bytes per row
    bool isEmpty() const { return width_ == 0 || height_ == 0; }

    uint8_t* data() { return reinterpret_cast<uint8_t*>(pixels_.data()); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(pixels_.data()); }
    uint32_t* row(int32_t y) { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    const uint32_t* row(int32_t y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    // The premultiplied word at (x, y); 0 outside the buffer.
    uint32_t pixel(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_ ? row(y)[x] : 0;
    }

private:
    int32_t width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};
