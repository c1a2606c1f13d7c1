#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "render/AM_BlendMode.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_FrameBuffer.h"
#include "support/LogCapture.h"

namespace {

uint32_t readOne(const AM_Context& context, int32_t x, int32_t y) {
    std::vector<uint32_t> pixels(size_t(x + 1) * (y + 1));
    context.readPixels(pixels.data(), x + 1, y + 1);
    return pixels[size_t(y) * (x + 1) + x];
}

int32_t countPainted(const AM_Context& context) {
    const AM_FrameBuffer& b = context.getPixelBuffer();
    int32_t n = 0;
    for (int32_t y = 0; y < b.getHeight(); ++y)
        for (int32_t x = 0; x < b.getWidth(); ++x)
            n += b.pixel(x, y) != 0 ? 1 : 0;
    return n;
}

TEST(Context, HalfRedOverTransparentReadsBackStraight) {
    auto context = AM_makeOffscreenContext(4, 4, 1.0f);
    context->setPaintARGB(0xFF000080);
    EXPECT_EQ(context->getPaintColour(), 0xFF000080u);
    context->fillRect(AM_Rect{0, 0, 4, 4});
    EXPECT_EQ(readOne(*context, 2, 2), 0x80FF0000u);
    EXPECT_EQ(context->getPixelBuffer().pixel(2, 2), 0x80800000u);  // stored premultiplied

    context->setPaintARGB(0xff);
    EXPECT_EQ(context->getPaintColour(), 0x000000FFu);
    context->setPaintColour(nullptr);
    EXPECT_EQ(context->getPaintColour(), 0x000000FFu);
    const AM_Colour teal("teal", 0x008080FF);
    context->setPaintFromColour(&teal);
    EXPECT_EQ(context->getPaintColour(), 0x008080FFu);
    context->setPaintRGBA(1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(context->getPaintColour(), 0xFF8000FFu);
}

TEST(Context, WrittenPixelsReadBackUnchangedWhereThePremultipliedStoreCanHoldThem) {
    // At alpha 1 the store keeps one level per channel, so only full and empty channels survive.
    const std::vector<uint32_t> words = {0xFF123456, 0xFFFFFFFF, 0xFF000000, 0x01FF0000, 0x0100FF00, 0x01FFFFFF, 0x01000000};
    auto context = AM_makeOffscreenContext(int32_t(words.size()), 1, 1.0f);
    context->writePixels(words.data(), int32_t(words.size()), 1);
    std::vector<uint32_t> back(words.size());
    context->readPixels(back.data(), int32_t(back.size()), 1);
    EXPECT_EQ(back, words);

    const uint32_t invisible[2] = {0x00FF8040, 0x00FFFFFF};
    context->writePixels(invisible, 2, 1);
    context->readPixels(back.data(), 2, 1);
    EXPECT_EQ(back[0], 0u);
    EXPECT_EQ(back[1], 0u);
}

TEST(Context, FillRectThresholds) {
    struct Case { float width, height; bool draws; };
    for (const Case& c : {Case{0.1f, 5.0f, false}, Case{0.11f, 5.0f, true}, Case{5.0f, 0.0099f, false},
                          Case{5.0f, 0.01f, true}, Case{-3.0f, 5.0f, false}, Case{5.0f, -1.0f, false}}) {
        auto context = AM_makeOffscreenContext(8, 8, 1.0f);
        context->setPaintARGB(0xFFFFFFFF);
        context->fillRect(AM_Rect{2, 2, c.width, c.height});
        EXPECT_EQ(countPainted(*context) > 0, c.draws) << c.width << " x " << c.height;
    }
}

// Straight colour channel 0..1 of the backdrop, the source, and the separable blend result.
using BlendFunction = std::function<float(float backdrop, float source)>;

TEST(Context, EachBlendModeOnSinglePixelsGivesItsFormula) {
    struct Mode { int32_t index; BlendFunction f; };
    const Mode separable[] = {
        {AM_BlendMode::kNormal, [](float, float s) { return s; }},
        {AM_BlendMode::kMultiply, [](float b, float s) { return b * s; }},
        {AM_BlendMode::kScreen, [](float b, float s) { return b + s - b * s; }},
        {AM_BlendMode::kOverlay, [](float b, float s) { return b <= 0.5f ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s); }},
        {AM_BlendMode::kDarken, [](float b, float s) { return std::min(b, s); }},
        {AM_BlendMode::kLighten, [](float b, float s) { return std::max(b, s); }},
        {AM_BlendMode::kColourDodge, [](float b, float s) { return s >= 1 ? 1 : std::min(1.0f, b / (1 - s)); }},
        {AM_BlendMode::kColourBurn, [](float b, float s) { return s <= 0 ? 0 : 1 - std::min(1.0f, (1 - b) / s); }},
        {AM_BlendMode::kDifference, [](float b, float s) { return std::fabs(b - s); }},
    };
    const float backdrop[3] = {0.2f, 0.6f, 0.8f};
    const float source[3] = {0.7f, 0.3f, 0.1f};
    for (const float sourceAlpha : {1.0f, 0.5f}) {
        for (const Mode& m : separable) {
            auto context = AM_makeOffscreenContext(2, 2, 1.0f);
            context->setPaintRGBA(backdrop[0], backdrop[1], backdrop[2], 1.0f);
            context->fillRect(AM_Rect{0, 0, 2, 2});
            context->setBlendMode(m.index);
            context->setPaintRGBA(source[0], source[1], source[2], sourceAlpha);
            context->fillRect(AM_Rect{0, 0, 2, 2});
            const uint32_t got = readOne(*context, 1, 1);
            // Over an opaque backdrop: (1 - as) b + as B(b, s).
            for (int k = 0; k < 3; ++k) {
                const float b = std::round(backdrop[k] * 255) / 255, s = std::round(source[k] * 255) / 255;
                const float expected = (1 - sourceAlpha) * b + sourceAlpha * m.f(b, s);
                const int32_t channel = int32_t((got >> (16 - 8 * k)) & 0xFF);
                EXPECT_NEAR(channel, expected * 255, 1.01) << AM_BlendMode::name(m.index) << " channel " << k << " alpha " << sourceAlpha;
            }
            EXPECT_EQ(got >> 24, 255u) << AM_BlendMode::name(m.index);
        }
    }

    // "colour": the source's hue and saturation at the backdrop's luminosity.
    {
        auto context = AM_makeOffscreenContext(1, 1, 1.0f);
        context->setPaintARGB(0x808080FF);
        context->fillRect(AM_Rect{0, 0, 1, 1});
        context->setBlendMode(AM_BlendMode::kColour);
        context->setPaintARGB(0xFF0000FF);
        context->fillRect(AM_Rect{0, 0, 1, 1});
        const uint32_t got = readOne(*context, 0, 0);
        const float r = ((got >> 16) & 0xFF) / 255.0f, g = ((got >> 8) & 0xFF) / 255.0f, b = (got & 0xFF) / 255.0f;
        EXPECT_NEAR(0.3f * r + 0.59f * g + 0.11f * b, 128 / 255.0f, 1.5f / 255);
        EXPECT_GT(r, g);
        EXPECT_NEAR(g, b, 1.0f / 255);
    }
    // "alpha" keeps the destination where the source is opaque and removes it where it is not;
    // "erase" does the opposite.
    struct Mask { int32_t mode; uint32_t sourceAlpha; uint32_t expectedAlpha; };
    for (const Mask& m : {Mask{AM_BlendMode::kAlpha, 0xFF, 0xFF}, Mask{AM_BlendMode::kAlpha, 0x80, 0x80},
                          Mask{AM_BlendMode::kErase, 0xFF, 0x00}, Mask{AM_BlendMode::kErase, 0x80, 0x7F}}) {
        auto context = AM_makeOffscreenContext(1, 1, 1.0f);
        context->setPaintARGB(0x2040C0FF);
        context->fillRect(AM_Rect{0, 0, 1, 1});
        context->setBlendMode(m.mode);
        context->setPaintARGB(0xFFFFFF00 | m.sourceAlpha);
        context->fillRect(AM_Rect{0, 0, 1, 1});
        const uint32_t got = readOne(*context, 0, 0);
        EXPECT_NEAR(double(got >> 24), double(m.expectedAlpha), 1.0) << AM_BlendMode::name(m.mode);
        if (m.expectedAlpha == 0xFF) {
            EXPECT_EQ(got, 0xFF2040C0u);
        }
    }
}

TEST(Context, BlendModeSelectionAndStateStacks) {
    auto context = AM_makeOffscreenContext(16, 16, 2.0f);
    context->setBlendMode(AM_BlendMode::kScreen);
    context->setBlendMode(AM_BlendMode::kSelected);
    context->setBlendMode(99);
    EXPECT_EQ(context->getBlendMode(), AM_BlendMode::kScreen);
    EXPECT_EQ(context->getSize(), (vec2{8, 8}));

    context->saveState();
    context->setBlendMode(AM_BlendMode::kNormal);
    context->setOrigin(vec2{3, 4});
    context->setScale(1.0f);
    context->setPaintARGB(0x11223344);
    context->setFontSize(20.0f);
    context->restoreState();
    EXPECT_EQ(context->getBlendMode(), AM_BlendMode::kScreen);
    EXPECT_EQ(context->getOrigin(), (vec2{0, 0}));
    EXPECT_EQ(context->getScale(), 2.0f);
    EXPECT_EQ(context->getPaintColour(), 0x000000FFu);
    EXPECT_EQ(context->getFontSize(), 9.0f);

    vexa_test::LogCapture log;
    context->restoreClip();
    context->restoreState();
    for (int i = 0; i < 65; ++i)
        context->saveClip();
    EXPECT_EQ(log.lines().size(), 3u) << log.text();
}

TEST(Context, ClipLimitsDrawingAndRoundsOutwardsToDevicePixels) {
    auto context = AM_makeOffscreenContext(20, 20, 2.0f);
    context->setPaintARGB(0xFFFFFFFF);
    context->saveClip();
    context->clipTo(AM_Rect{2.25f, 2.0f, 3.0f, 3.0f});  // device 4.5 .. 10.5 -> pixels 4 .. 10
    context->saveClip();
    context->clipToRect(AM_Rect{0, 0, 100, 100});  // intersection: unchanged
    context->fillRect(AM_Rect{0, 0, 10, 10});
    context->restoreClip();
    context->restoreClip();
    const AM_FrameBuffer& b = context->getPixelBuffer();
    EXPECT_EQ(countPainted(*context), 7 * 6);
    EXPECT_NE(b.pixel(4, 4), 0u);
    EXPECT_NE(b.pixel(10, 9), 0u);
    EXPECT_EQ(b.pixel(11, 4), 0u);
    EXPECT_EQ(b.pixel(3, 4), 0u);
    context->fillRect(AM_Rect{0, 0, 10, 10});  // the clip is restored
    EXPECT_EQ(countPainted(*context), 400);
}

// An image drawn at its size on whole device pixels (a 2x image at scale 2) keeps every pixel;
// the clip and the opacity hold as for a stretched one.
TEST(Context, AnImageAtItsSizeOnWholeDevicePixelsKeepsItsPixelsInsideTheClip) {
    AM_FrameBuffer image(6, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x)
            image.row(y)[x] = 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 0x20u;
    auto context = AM_makeOffscreenContext(12, 12, 2.0f);
    context->drawImage(image, AM_Rect{1, 1, 3, 2.5f}, 1.0f);
    const AM_FrameBuffer& b = context->getPixelBuffer();
    EXPECT_EQ(countPainted(*context), 30);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(b.pixel(2 + x, 2 + y), image.pixel(x, y)) << x << " " << y;

    context->clear();
    context->saveClip();
    context->clipToRect(AM_Rect{2, 0, 1, 6});  // device columns 4 and 5
    context->drawImage(image, AM_Rect{1, 1, 3, 2.5f}, 0.5f);
    context->restoreClip();
    EXPECT_EQ(countPainted(*context), 2 * 5);
    for (const int shift : {0, 8, 16, 24})
        EXPECT_NEAR(int32_t(b.pixel(4, 3) >> shift & 0xFF), int32_t(image.pixel(2, 1) >> shift & 0xFF) / 2, 1) << shift;
}

TEST(Context, BadCoordinatesAndSizesDrawNothingAndStayInsideTheBuffer) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const vec2 bad[3] = {{1, 1}, {nan, 5}, {5, 5}};
    const vec2 huge[3] = {{-1e30f, -1e30f}, {1e30f, 0}, {0, 1e30f}};
    const std::vector<std::function<void(AM_Context&)>> draws = {
        [&](AM_Context& c) { c.fillRect(AM_Rect{nan, 0, 5, 5}); },
        [&](AM_Context& c) { c.fillRect(AM_Rect{0, 0, inf, 5}); },
        [&](AM_Context& c) { c.strokeRect(AM_Rect{1, 1, -5, 5}, 1); },
        [&](AM_Context& c) { c.strokeRect(AM_Rect{1, 1, 5, 5}, -1); },
        [&](AM_Context& c) { c.drawLine(vec2{0, 0}, vec2{nan, 3}, 1); },
        [&](AM_Context& c) { c.strokePolyline(nullptr, 3, 1); },
        [&](AM_Context& c) { c.strokePolyline(bad, 3, 1, true); },
        [&](AM_Context& c) { c.fillPolygon(bad, 3); },
        [&](AM_Context& c) { c.fillPolygon(nullptr, 3, int32_t{1}); },
        [&](AM_Context& c) { c.fillPolygon(huge, 3); },
        [&](AM_Context& c) { c.fillPath(std::span<const vec2>(bad, 3)); },
        [&](AM_Context& c) { c.fillCircle(vec2{4, 4}, -2); },
        [&](AM_Context& c) { c.fillCircle(vec2{nan, 4}, 2); },
        [&](AM_Context& c) { c.strokeCircle(vec2{4, 4}, 2, nan); },
        [&](AM_Context& c) { c.fillRingSegment(vec2{4, 4}, 1, 3, 0, nan); },
        [&](AM_Context& c) { c.fillRingSegment(vec2{4, 4}, 1, -3, 0, 90); },
        [&](AM_Context& c) { c.drawImage(AM_FrameBuffer(2, 2), AM_Rect{0, 0, -4, 4}, 1); },
    };
    for (size_t i = 0; i < draws.size(); ++i) {
        auto context = AM_makeOffscreenContext(8, 8, 1.0f);
        context->setPaintARGB(0xFFFFFFFF);
        draws[i](*context);
        EXPECT_EQ(countPainted(*context), 0) << "case " << i;
    }
    // Shapes reaching far beyond the buffer are clipped, not wrapped around.
    auto context = AM_makeOffscreenContext(8, 8, 1.0f);
    context->setPaintARGB(0xFFFFFFFF);
    const vec2 far[3] = {{-1e6f, -1e6f}, {1e6f, -1e6f}, {0, 1e6f}};
    context->fillPolygon(far, 3);
    EXPECT_EQ(countPainted(*context), 64);
    std::vector<uint32_t> tooMany(100);
    context->readPixels(tooMany.data(), 10, 10);  // beyond the buffer reads as transparent
    EXPECT_EQ(tooMany[9], 0u);
    context->writePixels(tooMany.data(), 10, 10);
}

TEST(Context, TextWithoutAFontEngineLogsOnceAndDrawsNothing) {
    auto context = AM_makeOffscreenContext(32, 16, 1.0f);
    context->setPaintARGB(0xFFFFFFFF);
    vexa_test::LogCapture log;
    context->drawText("Cutoff", AM_Rect{0, 0, 32, 16}, 1, 1);
    context->drawText("Cutoff", AM_Rect{0, 0, 32, 16}, 1, 1);
    EXPECT_EQ(log.countLines("WARNING: AM_Context::drawText without a font engine"), 1) << log.text();
    EXPECT_EQ(countPainted(*context), 0);
    EXPECT_EQ(context->getTextWidth("Cutoff"), 0.0f);
    EXPECT_FALSE(context->canDrawText());
}

// Paints a fixed scene of shapes, an image and filters into a fresh off-screen context.
std::vector<uint32_t> paintScene() {
    auto context = AM_makeOffscreenContext(96, 64, 1.5f);
    auto layer = AM_makeOffscreenContext(32, 32, 1.0f);
    layer->setPaintARGB(0x30C060FF);
    layer->fillCircle(vec2{16, 16}, 12);
    context->setPaintARGB(0x204060FF);
    context->fillRect(AM_Rect{0, 0, 64, 43});
    context->setPaintARGB(0xE0E0E0C0);
    context->fillRingSegment(vec2{20, 20}, 8, 14, -135, 135);
    context->strokeCircle(vec2{44, 20}, 10, 1.5f);
    context->drawContext(*layer, AM_Rect{30, 10, 24, 24}, 0.7f);
    context->setBlendMode(AM_BlendMode::kScreen);
    context->drawLine(vec2{0, 40}, vec2{64, 2}, 2);
    context->blur(1.0f);
    context->soften(0.2f, 0.2f, 0.2f, 0.2f);
    std::vector<uint32_t> pixels(96 * 64);
    context->readPixels(pixels.data(), 96, 64);
    return pixels;
}

TEST(Context, FourThreadsPaintingOffscreenContextsGiveOneThreadsPixels) {
    const std::vector<uint32_t> expected = paintScene();
    std::vector<std::vector<uint32_t>> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            for (int repeat = 0; repeat < 5; ++repeat)
                results[i] = paintScene();
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_TRUE(results[i] == expected) << "thread " << i;
}

}  // namespace
