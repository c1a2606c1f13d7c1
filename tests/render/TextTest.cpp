/*
 * Draws and measures text through an offscreen context and checks ink positions, repeatability,
 * truncation, wrapping and the font registry. A font fixture supplies the registry and the engine,
 * and a context can draw only after it has been given the engine and a font size. Measured widths
 * and rectangles are in layout units while ink is found in device columns, so the alignment test
 * multiplies by the scale before comparing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/AM_Context.h"
#include "render/AM_Font.h"
#include "render/AM_FrameBuffer.h"
#include "render/RenderTestSupport.h"

namespace {

// A left of -1 means that no ink was found, and right has no meaning then.
struct Ink {
    int32_t left = -1, right = -1;  // device columns, inclusive
    bool any() const { return left >= 0; }
};

// Columns are visited from left to right and each is left at its first inked pixel. The first hit
// fixes left, and every later one moves right, which ends up at the last inked column.
Ink inkOf(const AM_Context& context) {
    const AM_FrameBuffer& b = context.getPixelBuffer();
    Ink ink;
    for (int32_t x = 0; x < b.getWidth(); ++x)
        for (int32_t y = 0; y < b.getHeight(); ++y)
            if ((b.pixel(x, y) >> 24) != 0) {
                if (ink.left < 0)
                    ink.left = x;
                ink.right = x;
                break;
            }
    return ink;
}

TEST(Text, InkLiesInsideTheMeasuredExtentForEveryAlignmentAndScale) {
    // Declared before the contexts, which keep only a pointer to the engine, so the fonts outlive
    // them.
    vexa_test::FontFixture fonts;
    ASSERT_NE(fonts.registry.getDefaultFont(), nullptr) << "fonts-dejavu-core is needed";
    for (const float scale : {1.0f, 1.5f}) {
        // AV, To and WAVE contain pairs that fonts commonly kern, and the last text holds a
        // two-byte UTF-8 character.
        for (const char* text : {"W", "AV", "To", "WAVE", "T\xC3\xA4st"}) {
            for (int32_t align = 0; align < 3; ++align) {
                // The pixel size grows with the scale, so the same layout rectangle fits: 300 x 60
                // pixels at 1.5.
                auto context = AM_makeOffscreenContext(int32_t(200 * scale), int32_t(40 * scale), scale);
                context->setFontEngine(&fonts.engine);
                context->setFontSize(24.0f);
                context->setPaintARGB(0xFFFFFFFF);
                const AM_Rect rect{10, 2, 180, 36};
                const float width = context->getTextWidth(text);
                ASSERT_GT(width, 5.0f) << text;
                context->drawText(text, rect, align, 1);
                // With a measured width of 30 the text starts at 10 when aligned left, at 10 + 150
                // / 2 = 85 when centred and at 190 - 30 = 160 when aligned right.
                const float left = align == 0 ? rect.x : align == 1 ? rect.x + (rect.width - width) / 2 : rect.right() - width;
                const Ink ink = inkOf(*context);
                // Without ink both columns are -1 and the comparisons below would say nothing.
                ASSERT_TRUE(ink.any()) << text;
                const std::string what = std::string(text) + " align " + std::to_string(align) + " scale " + std::to_string(scale);
                // An inked column c holds ink somewhere in [c, c + 1).
                EXPECT_GE(float(ink.left), std::floor(left * scale - 1.0f)) << what;
                // One device pixel of slack allows for smoothed edges. A text from 10 to 40 at
                // scale 1 may ink columns up to ceil(41) - 1 = 40.
                EXPECT_LE(float(ink.right), std::ceil((left + width) * scale + 1.0f) - 1.0f) << what;
                // ... and the text is where the alignment puts it, not merely inside the rectangle.
                EXPECT_LE(float(ink.left), left * scale + 3.0f * scale) << what;
            }
        }
    }
}

std::vector<uint32_t> textScene(AM_FontEngine& engine) {
    auto context = AM_makeOffscreenContext(160, 48, 1.0f);
    context->setFontEngine(&engine);
    context->setPaintARGB(0x000000FF);
    context->setFontSize(13.0f);
    context->drawText("Resonance 0.72", AM_Rect{0, 0, 160, 24}, 0, 1);
    context->setFontSize(19.5f);
    context->drawText("WAVE T\xC3\xA4st", AM_Rect{0, 24, 160, 24}, 2, 2);
    // Has to be sized before the call, since readPixels fills memory given by the caller; the copy
    // outlives the context.
    std::vector<uint32_t> pixels(160 * 48);
    context->readPixels(pixels.data(), 160, 48);
    return pixels;
}

TEST(Text, GlyphsDoNotDependOnTheFreeTypeEnvironment) {
    std::vector<uint32_t> plain;
    {
        // The fixture lives in its own block, so each scene is drawn by a newly built engine.
        // FreeType reads its environment variable when the library is initialised, and an engine
        // kept from before would not notice the change.
        vexa_test::FontFixture fonts;
        plain = textScene(fonts.engine);
    }
    ::setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35", 1);
    std::vector<uint32_t> withProperties;
    {
        vexa_test::FontFixture fonts;
        withProperties = textScene(fonts.engine);
    }
    ::unsetenv("FREETYPE_PROPERTIES");
    int32_t inked = 0;
    for (uint32_t p : plain)
        inked += p != 0 ? 1 : 0;
    // Two blank scenes would be equal as well, so the comparison counts only once enough pixels
    // are inked.
    EXPECT_GT(inked, 200);
    EXPECT_TRUE(plain == withProperties);
}

TEST(Text, TruncationWrappingAndMetrics) {
    vexa_test::FontFixture fonts;
    auto context = AM_makeOffscreenContext(200, 100, 1.0f);
    context->setFontEngine(&fonts.engine);
    context->setFontSize(12.0f);
    ASSERT_TRUE(context->canDrawText());
    const std::string text = "Filter Cutoff Envelope";
    const float full = context->getTextWidth(text);
    EXPECT_EQ(context->truncateText(text, full + 1.0f, 1), text);

    // Mode 1 drops characters at the front and keeps the end of the text. The result fills at most
    // 72 of the 80 units allowed, while mode 0 below keeps the beginning and is checked against
    // the full 80.
    const std::string left = context->truncateText(text, 80.0f, 1);
    ASSERT_EQ(left.rfind("...", 0), 0u) << left;
    EXPECT_LE(context->getTextWidth(left), 72.0f);
    // Past the three dots everything must be the unchanged tail: a result of 9 characters keeps
    // the last 6.
    EXPECT_EQ(text.substr(text.size() - (left.size() - 3)), left.substr(3));
    // One more character would not fit.
    const std::string longer = "..." + text.substr(text.size() - (left.size() - 3) - 1);
    EXPECT_GT(context->getTextWidth(longer), 72.0f);

    const std::string end = context->truncateText(text, 80.0f, 0);
    EXPECT_EQ(end.substr(end.size() - 3), "...");
    EXPECT_EQ(end.substr(0, end.size() - 3), text.substr(0, end.size() - 3));
    EXPECT_LE(context->getTextWidth(end), 80.0f);
    // When nothing fits, the dots alone remain, even though they are wider than the limit, and no
    // half of the two-byte character is left behind.
    EXPECT_EQ(context->truncateText("T\xC3\xA4st", 1.0f, 1), "...");

    const AM_FontMetrics metrics = context->getFontMetrics();
    // Metrics grow in proportion to the font size; at 12 the ascent is about 11.14 and the descent
    // about 2.83.
    EXPECT_NEAR(metrics.ascent, 12.0f * 1901 / 2048, 0.01f);
    EXPECT_NEAR(metrics.descent, 12.0f * 483 / 2048, 0.01f);

    // Three words of which two fit a line, and one word wider than the rectangle.
    const float word = context->getTextWidth("Osc");
    // The returned height is the number of lines times the line height: two words, then one, make
    // 2 * 14 = 28.
    const float height = context->drawTextWrapped("Osc Osc Osc", AM_Rect{0, 0, word * 2 + 10, 100}, 14.0f);
    EXPECT_EQ(height, 28.0f);
    const float broken = context->drawTextWrapped("Oscillator", AM_Rect{0, 0, word, 100}, 14.0f);
    EXPECT_GE(broken, 28.0f);
    // No remainder means a whole number of lines, wherever the long word was broken.
    EXPECT_EQ(std::fmod(broken, 14.0f), 0.0f);
    // Both words would fit side by side in 200 units, so the second line comes from the newline
    // alone.
    EXPECT_EQ(context->drawTextWrapped("one\ntwo", AM_Rect{0, 0, 200, 100}, 10.0f), 20.0f);
    // Invalid UTF-8 is drawn as replacement characters, not skipped or read past.
    EXPECT_GT(context->getTextWidth("\xC3"), 0.0f);
    EXPECT_GT(context->getTextWidth("\xF0\x9F"), 0.0f);
}

TEST(Text, RegistryNamesFontsByFileStemAndFallsBackToTheSystemFolder) {
    AM_FontRegistry registry;
    // No font folder has been set yet, so this font comes from the system folder.
    ASSERT_NE(registry.findFont("DejaVuSans-Bold"), nullptr);
    EXPECT_EQ(registry.getDefaultFont()->getName(), "DejaVuSans");
    registry.setFontFolder(std::filesystem::path(VEXA_SOURCE_DIR) / "tests/render/no-such-folder");
    // Compares addresses: the default is the registry's own entry and not a second copy of the
    // font.
    EXPECT_EQ(registry.getDefaultFont(), registry.findFont("DejaVuSans"));
    int32_t listed = 0;
    registry.forEachFont([&](const AM_Font&) { ++listed; });
    EXPECT_EQ(listed, registry.countFonts());
    // An unknown name gives null and is not replaced by the default font.
    EXPECT_EQ(registry.findFont("NoSuchFont"), nullptr);
}

}  // namespace
