#pragma once
// A sparse copy of a context's visible pixels: per row, every stretch of pixels with alpha above
// 0 is kept as one run. Used to keep and redraw cable images cheaply; one thread at a time.
#include <cstdint>
#include <vector>

#include "render/AM_Geometry.h"

class AM_Context;

struct AM_ViewPixelRun {
    // Copies count premultiplied pixels; an empty run is logged and stays empty.
    AM_ViewPixelRun(int32_t x, int32_t y, const uint32_t* pixels, int32_t count);
    int32_t x, y;
    std::vector<uint32_t> pixels;
    int32_t count;
};

class AM_ViewCompressedImageData {
public:
    // Replaces the runs with those of the context's pixels and marks the image valid.
    void compress(const AM_Context& context);
    // Deletes the runs and clears both flags.
    void clear();
    // Blends the runs over the context's pixels, moved by origin (device pixels).
    void drawInto(AM_Context& context, vec2 origin) const;

    const std::vector<AM_ViewPixelRun>& getRuns() const { return runs_; }
    bool isValid() const { return valid_; }
    bool isDrawn() const { return drawn_; }
    void setDrawn(bool drawn) { drawn_ = drawn; }

private:
    std::vector<AM_ViewPixelRun> runs_;
    bool valid_ = false;
    bool drawn_ = false;
};
