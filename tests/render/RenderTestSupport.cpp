/*
 * Turns rendered contexts into straight RGBA images and compares them with stored PNG files, or
 * replaces those files when the update flag is given. A comparison reports through its returned
 * text, which is empty on success, so callers check it against an empty string. The second half
 * builds PNG files chunk by chunk, with zlib for compression and checksums, and takes the fields
 * as given, which lets tests describe invalid files too.
 */
#include "render/RenderTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>

#include "render/AM_Filters.h"
#include "render/AM_FrameBuffer.h"

namespace vexa_test {

// Searches the copy of the command line that googletest keeps, which InitGoogleTest fills, so the
// answer is only useful once that has run.
bool updatingReferences() {
    for (const std::string& argument : ::testing::internal::GetArgvs())
        if (argument == "--update-references")
            return true;
    return false;
}

AM_Image imageOf(const AM_Context& context) {
    const AM_FrameBuffer& buffer = context.getPixelBuffer();
    AM_Image image;
    image.width = buffer.getWidth();
    image.height = buffer.getHeight();
    image.rgba.resize(size_t(image.width) * image.height * 4);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            // The buffer holds premultiplied pixels packed as alpha, red, green, blue from the top
            // byte down, while an image holds straight red, green, blue, alpha. A packed
            // 0x80FF0000 after the division becomes 255, 0, 0, 128.
            const uint32_t p = AM_Filters::unpremultiply(buffer.pixel(x, y));
            uint8_t* out = &image.rgba[(size_t(y) * image.width + x) * 4];
            out[0] = uint8_t(p >> 16), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p), out[3] = uint8_t(p >> 24);
        }
    return image;
}

std::string compareImageWithReference(const AM_Image& actual, const std::filesystem::path& reference,
                                      const std::filesystem::path& actualFolder) {
    // In update mode nothing is compared: the new image replaces the reference, and the test
    // passes if it could be written.
    if (updatingReferences()) {
        std::filesystem::create_directories(reference.parent_path());
        return AM_PNGCodec::write(reference, actual) ? "" : "cannot write " + reference.string();
    }
    const AM_PNGCodec::ReadResult expected = AM_PNGCodec::read(reference);
    std::string failure;
    if (!expected.ok()) {
        failure = "no reference image " + reference.filename().string() + " (run with --update-references)";
    } else if (expected.image.width != actual.width || expected.image.height != actual.height) {
        // The sizes must agree before the loop below, which uses one index for both images.
        failure = "size differs from the reference";
    } else {
        int32_t beyondTolerance = 0, beyondLimit = 0, largest = 0;
        for (size_t i = 0; i < actual.rgba.size(); i += 4) {
            // Takes the largest difference among the four channels, so a pixel counts once however
            // many of its channels are off.
            int32_t d = 0;
            for (size_t k = 0; k < 4; ++k)
                d = std::max(d, std::abs(int32_t(actual.rgba[i + k]) - int32_t(expected.image.rgba[i + k])));
            largest = std::max(largest, d);
            beyondTolerance += d > 3 ? 1 : 0;
            beyondLimit += d > 32 ? 1 : 0;
        }
        // Two in a thousand, rounded down: 32 pixels at 128 x 128, 131 at 256 x 256 and none below
        // 500 pixels. The product is formed in 64 bits so that a large image cannot overflow it.
        const int32_t allowed = int32_t(int64_t(actual.width) * actual.height * 2 / 1000);
        // A single pixel off by more than 32 fails the image, whatever the allowance.
        if (beyondLimit > 0 || beyondTolerance > allowed)
            failure = std::to_string(beyondTolerance) + " pixels differ by more than 3 (" + std::to_string(allowed) +
                      " allowed), largest difference " + std::to_string(largest);
    }
    if (!failure.empty()) {
        std::filesystem::create_directories(actualFolder);
        // Keeping the reference's file name makes the pair easy to match and gives each scale its
        // own file.
        const std::filesystem::path written = actualFolder / reference.filename();
        AM_PNGCodec::write(written, actual);
        failure += "; actual image in " + written.string();
    }
    return failure;
}

std::string compareWithReference(const AM_Context& context, const std::string& name) {
    // References are looked up in the source tree, so the comparison does not depend on where the
    // program is started; the actual images go under the working directory.
    return compareImageWithReference(imageOf(context), std::filesystem::path(VEXA_SOURCE_DIR) / "tests/render/ref" / (name + ".png"),
                                     std::filesystem::current_path() / "render-actual");
}

namespace {

// PNG stores numbers with the highest byte first: 13 becomes 0, 0, 0, 13.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// The length counts the data alone, while the checksum covers the type and the data. An empty
// chunk such as IEND therefore has length 0 but still a checksum over its four type letters.
void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putU32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putU32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// Samples per pixel for each PNG colour type. A palette image (3) stores one index per pixel, not
// three colours; types not listed are treated as RGBA.
int channelsOf(uint8_t colourType) {
    switch (colourType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    default: return 4;
    }
}

}  // namespace

std::vector<uint8_t> encodePng(const PngSpec& spec) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putU32(header, spec.width);
    putU32(header, spec.height);
    header.insert(header.end(), {spec.bitDepth, spec.colourType, 0, 0, spec.interlace});
    putChunk(out, "IHDR", header);
    // The order is fixed by the format: the palette comes before the transparency, and both come
    // before the image data.
    if (!spec.palette.empty())
        putChunk(out, "PLTE", spec.palette);
    if (!spec.transparency.empty())
        putChunk(out, "tRNS", spec.transparency);

    // Samples are copied as whole bytes, so the bit depth has to be 8 or 16. RGBA at 16 bits takes
    // 4 * 2 = 8 bytes per pixel.
    const size_t pixelBytes = size_t(channelsOf(spec.colourType)) * (spec.bitDepth / 8);
    const size_t rowBytes = spec.width * pixelBytes;
    std::vector<uint8_t> raw;
    auto addPass = [&](uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) {
        // A pass that holds no pixels must add nothing, not even filter bytes. In an image 4
        // pixels wide the second pass, which starts at column 4, is left out.
        if (x0 >= spec.width || y0 >= spec.height)
            return;
        for (uint32_t y = y0; y < spec.height; y += dy) {
            raw.push_back(0);  // filter: none
            for (uint32_t x = x0; x < spec.width; x += dx)
                for (size_t k = 0; k < pixelBytes; ++k)
                    raw.push_back(spec.samples[y * rowBytes + x * pixelBytes + k]);
        }
    };
    if (spec.interlace == 0) {
        addPass(0, 0, 1, 1);
    } else {
        // Each entry gives a pass's first column, first row, column step and row step. The order
        // is part of the format, as a reader expects the rows pass by pass.
        const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes)
            addPass(p[0], p[1], p[2], p[3]);
    }
    // The bound is the largest size the result can take. compress2 then replaces it with the real
    // size, and the buffer is cut to that so no unused bytes end up in the chunk.
    uLongf compressedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> compressed(compressedSize);
    compress2(compressed.data(), &compressedSize, raw.data(), uLong(raw.size()), 6);
    compressed.resize(compressedSize);
    putChunk(out, "IDAT", compressed);
    putChunk(out, "IEND", {});
    return out;
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Opening the stream empties an existing file, so tests can reuse one path, and an empty
    // vector leaves a file of zero bytes. The temporary stream closes at the end of the statement,
    // before the caller reads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace vexa_test
