/*
 * Checks the PNG codec against files built byte by byte with encodePng, so that the expected
 * pixels do not depend on the codec's own writer. Good files of several colour types, depths and
 * layouts must decode to exact straight RGBA and survive being written and read again. Damaged
 * files must give an error, no pixels and a single log line.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/AM_PNGCodec.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using vexa_test::PngSpec;

// A 3 x 2 image in straight RGBA.
const std::vector<uint8_t> kPixels = {
    255, 0, 0, 255,   0, 255, 0, 128,   0, 0, 255, 0,
    10, 20, 30, 255,  200, 100, 50, 7,  255, 255, 255, 255,
};

TEST(PNGCodec, EveryKindOfFileDecodesToTheSameStraightPixels) {
    struct Case { const char* what; PngSpec spec; std::vector<uint8_t> expected; };
    std::vector<uint8_t> rgba16;
    for (uint8_t v : kPixels)
        rgba16.insert(rgba16.end(), {v, v});  // v * 257: exact in 8 bits
    std::vector<uint8_t> grey = {0, 85, 170, 255, 1, 254};
    std::vector<uint8_t> greyExpected, greyAlpha, greyAlphaExpected;
    // Grey is copied to three channels, and alpha is 255 unless the file carries its own: level 85
    // gives 85, 85, 85, 255 in the plain case and 85, 85, 85, 170 in the one with alpha.
    for (uint8_t g : grey) {
        greyExpected.insert(greyExpected.end(), {g, g, g, 255});
        greyAlpha.insert(greyAlpha.end(), {g, uint8_t(255 - g)});
        greyAlphaExpected.insert(greyAlphaExpected.end(), {g, g, g, uint8_t(255 - g)});
    }
    // An 8 x 9 interlaced image touches every one of the seven passes.
    PngSpec interlaced{8, 9, 8, 6, 1, {}, {}, {}};
    // The sums wrap in a byte, as in 71 * 7 = 497, stored as 241. That does no harm, since the
    // same samples serve as the expected pixels.
    for (uint32_t i = 0; i < 8 * 9; ++i)
        interlaced.samples.insert(interlaced.samples.end(), {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7), uint8_t(100 + i)});
    // The palette has six colours but only five alpha entries. The sixth colour counts as opaque,
    // which gives the last pixel its alpha of 255.
    const Case cases[] = {
        {"RGBA8", PngSpec{3, 2, 8, 6, 0, {}, {}, kPixels}, kPixels},
        {"RGBA16", PngSpec{3, 2, 16, 6, 0, {}, {}, rgba16}, kPixels},
        {"palette", PngSpec{3, 2, 8, 3, 0, {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50, 255, 255, 255},
                            {255, 128, 0, 255, 7}, {0, 1, 2, 3, 4, 5}}, kPixels},
        {"grey", PngSpec{3, 2, 8, 0, 0, {}, {}, grey}, greyExpected},
        {"grey with alpha", PngSpec{3, 2, 8, 4, 0, {}, {}, greyAlpha}, greyAlphaExpected},
        {"interlaced", interlaced, interlaced.samples},
    };
    vexa_test::TempFolder folder("png");
    for (const Case& c : cases) {
        const auto path = folder.path() / "image.png";
        vexa_test::writeBytes(path, vexa_test::encodePng(c.spec));
        const AM_PNGCodec::ReadResult result = AM_PNGCodec::read(path);
        ASSERT_TRUE(result.ok()) << c.what << ": " << result.error;
        EXPECT_EQ(result.image.width, int32_t(c.spec.width)) << c.what;
        EXPECT_EQ(result.image.height, int32_t(c.spec.height)) << c.what;
        // Exact equality includes the colour under low or zero alpha, such as 200, 100, 50 at
        // alpha 7. A decoder that went through premultiplied values would lose it.
        EXPECT_EQ(result.image.rgba, c.expected) << c.what;

        // What the codec writes reads back the same.
        ASSERT_TRUE(AM_PNGCodec::write(folder.path() / "again.png", result.image)) << c.what;
        EXPECT_EQ(AM_PNGCodec::read(folder.path() / "again.png").image.rgba, c.expected) << c.what;
    }
}

TEST(PNGCodec, BadFilesFailWithOneLogLine) {
    const std::vector<uint8_t> good = vexa_test::encodePng(PngSpec{3, 2, 8, 6, 0, {}, {}, kPixels});
    std::vector<uint8_t> badCrc = good;
    // The signature takes 8 bytes, the chunk's length and type 8 and its data 13, so byte 29 is
    // the first of the checksum. The exclusive or with a nonzero value is sure to change it.
    badCrc[8 + 8 + 13] ^= 0x55;  // the IHDR chunk's checksum
    // Half of the bytes are gone, including the closing IEND chunk.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    // The encoder writes no rows for an empty image but still gives the header a valid checksum,
    // so the size is what has to be refused.
    const std::vector<uint8_t> zeroSize = vexa_test::encodePng(PngSpec{0, 0, 8, 6, 0, {}, {}, {}});
    std::vector<uint8_t> wide;  // 20000 x 10 (the header is refused before any pixel is read)
    {
        PngSpec spec{20000, 10, 8, 0, 0, {}, {}, std::vector<uint8_t>(20000 * 10, 128)};
        wide = vexa_test::encodePng(spec);
    }
    std::vector<uint8_t> badDepth = vexa_test::encodePng(PngSpec{1, 1, 8, 6, 0, {}, {}, {1, 2, 3, 4}});
    // Inside the header data the width and height take 8 bytes, which puts the bit depth at byte
    // 24.
    badDepth[8 + 8 + 8] = 7;  // bit depth 7 (checksum left stale as well)
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"empty", {}},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
        {"truncated", truncated},
        {"bad CRC", badCrc},
        {"0 x 0", zeroSize},
        {"20000 x 10", wide},
        {"bad bit depth", badDepth},
    };
    vexa_test::TempFolder folder("png");
    for (const Case& c : cases) {
        const auto path = folder.path() / "bad.png";
        vexa_test::writeBytes(path, c.bytes);
        // A new capture for each case, so one line is counted per file and not over the whole
        // loop.
        vexa_test::LogCapture log;
        const AM_PNGCodec::ReadResult result = AM_PNGCodec::read(path);
        EXPECT_FALSE(result.ok()) << c.what;
        EXPECT_TRUE(result.image.rgba.empty()) << c.what;
        EXPECT_EQ(log.lines().size(), 1u) << c.what << ": " << log.text();
    }
    // A file that cannot be opened follows the same rule as one with bad content: an error and one
    // line.
    vexa_test::LogCapture log;
    EXPECT_FALSE(AM_PNGCodec::read(folder.path() / "missing.png").ok());
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
