#pragma once
// Screens and buffers compared with reference PNGs on decoded pixels: every channel within 3,
// except at most 0.2 % of the pixels, which may differ by up to 32. The references are in
// tests/<folder>/ref/ and written by the test program's --update-references option (the rule of
// the render tests, whose comparison this uses).
#include <cstdint>
#include <string>
#include <vector>

#include "render/AM_PNGCodec.h"

namespace vexa_test {

// The straight RGBA image of premultiplied 0xAARRGGBB words.
AM_Image imageOfWords(const std::vector<uint32_t>& words, int32_t width, int32_t height);

// Empty on success; otherwise the count, the largest difference and where the actual image was
// written.
std::string compareWithGuiReference(const AM_Image& actual, const std::string& folder, const std::string& name);

}  // namespace vexa_test
