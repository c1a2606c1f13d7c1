/*
 * Turns rendered pixel words into straight RGBA images and hands images to the render tests'
 * comparison, choosing where the reference is read and where the actual image goes.
 */
#include "guisupport/PixelCompare.h"

#include <filesystem>

#include "render/AM_Filters.h"
#include "render/RenderTestSupport.h"

namespace vexa_test {

AM_Image imageOfWords(const std::vector<uint32_t>& words, int32_t width, int32_t height) {
    AM_Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            // Pixels past the end of words become transparent black, so a short buffer still gives
            // a full-size image.
            const uint32_t p = i < words.size() ? AM_Filters::unpremultiply(words[i]) : 0;
            uint8_t* out = &image.rgba[i * 4];
            // Bytes go out as R, G, B, A: a p of 0xFF102030 is stored as 10 20 30 FF.
            out[0] = uint8_t(p >> 16), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p), out[3] = uint8_t(p >> 24);
        }
    return image;
}

std::string compareWithGuiReference(const AM_Image& actual, const std::string& folder, const std::string& name) {
    return compareImageWithReference(actual, std::filesystem::path(VEXA_SOURCE_DIR) / "tests" / folder / "ref" / (name + ".png"),
                                     std::filesystem::current_path() / (folder + "-actual"));
}

}  // namespace vexa_test
