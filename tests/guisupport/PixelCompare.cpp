#include "guisupport/PixelCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "render/AM_Filters.h"

namespace vexa_test {

bool updatingGuiReferences() {
    for (const std::string& argument : ::testing::internal::GetArgvs())
        if (argument == "--update-references")
            return true;
    return false;
}

AM_Image imageOfWords(const std::vector<uint32_t>& words, int32_t width, int32_t height) {
    AM_Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            const uint32_t p = i < words.size() ? AM_Filters::unpremultiply(words[i]) : 0;
            uint8_t* out = &image.rgba[i * 4];
            out[0] = uint8_t(p >> 16), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p), out[3] = uint8_t(p >> 24);
        }
    return image;
}

std::string compareWithGuiReference(const AM_Image& actual, const std::string& folder, const std::string& name) {
    const std::filesystem::path reference = std::filesystem::path(VEXA_SOURCE_DIR) / "tests" / folder / "ref" / (name + ".png");
    if (updatingGuiReferences()) {
        std::filesystem::create_directories(reference.parent_path());
        return AM_PNGCodec::write(reference, actual) ? "" : "cannot write " + reference.string();
    }
    const AM_PNGCodec::ReadResult expected = AM_PNGCodec::read(reference);
    std::string failure;
    if (!expected.ok()) {
        failure = "no reference image " + reference.filename().string() + " (run with --update-references)";
    } else if (expected.image.width != actual.width || expected.image.height != actual.height) {
        failure = "size differs from the reference";
    } else {
        int32_t beyondTolerance = 0, beyondLimit = 0, largest = 0;
        for (size_t i = 0; i < actual.rgba.size(); i += 4) {
            int32_t d = 0;
            for (size_t k = 0; k < 4; ++k)
                d = std::max(d, std::abs(int32_t(actual.rgba[i + k]) - int32_t(expected.image.rgba[i + k])));
            largest = std::max(largest, d);
            beyondTolerance += d > 3 ? 1 : 0;
            beyondLimit += d > 32 ? 1 : 0;
        }
        const int32_t allowed = int32_t(int64_t(actual.width) * actual.height * 2 / 1000);
        if (beyondLimit > 0 || beyondTolerance > allowed)
            failure = std::to_string(beyondTolerance) + " pixels differ by more than 3 (" + std::to_string(allowed) +
                      " allowed), largest difference " + std::to_string(largest);
    }
    if (!failure.empty()) {
        const std::filesystem::path out = std::filesystem::current_path() / (folder + "-actual");
        std::filesystem::create_directories(out);
        AM_PNGCodec::write(out / (name + ".png"), actual);
        failure += "; actual image in " + (out / (name + ".png")).string();
    }
    return failure;
}

}  // namespace vexa_test
