#pragma once
// Helpers of the render tests: reference-image comparison, contexts read back as straight
// images, a font engine on the system's DejaVu fonts, and a small PNG encoder for crafted files.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "render/AM_Context.h"
#include "render/AM_Font.h"
#include "render/AM_PNGCodec.h"

namespace vexa_test {

// True when the test program was started with --update-references.
bool updatingReferences();

// The straight RGBA image of a context's pixels.
AM_Image imageOf(const AM_Context& context);

// Compares a context with tests/render/ref/<name>.png: every channel within 3, except at most
// 0.2 % of the pixels, which may differ by up to 32. With --update-references the reference is
// written instead. On a mismatch the actual image is written beside the test log and the text
// names the count and the largest difference; empty on success.
std::string compareWithReference(const AM_Context& context, const std::string& name);
// The same rule for any image and reference file; the actual image goes into actualFolder.
std::string compareImageWithReference(const AM_Image& actual, const std::filesystem::path& reference,
                                      const std::filesystem::path& actualFolder);

// A registry and engine on the system fonts.
struct FontFixture {
    AM_FontRegistry registry;
    AM_FontEngine engine{registry};
};

// PNG bytes written field by field, so that tests can describe valid and broken files exactly.
struct PngSpec {
    uint32_t width = 1, height = 1;
    uint8_t bitDepth = 8, colourType = 6, interlace = 0;
    std::vector<uint8_t> palette;  // RGB triples (colour type 3)
    std::vector<uint8_t> transparency;  // tRNS chunk data
    // Raw samples in file order, rows without filter bytes, width * channels * bytes per sample.
    std::vector<uint8_t> samples;
};
std::vector<uint8_t> encodePng(const PngSpec& spec);
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace vexa_test
