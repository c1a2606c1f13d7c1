#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/AM_Context.h"
#include "render/AM_Filters.h"
#include "render/AM_FrameBuffer.h"
#include "render/AM_Graphic.h"
#include "render/AM_ViewCompressedImageData.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

AM_Image solid(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    AM_Image image{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        image.rgba[i] = r, image.rgba[i + 1] = g, image.rgba[i + 2] = b, image.rgba[i + 3] = a;
    return image;
}

uint32_t straightAt(const AM_FrameBuffer& image, int32_t x, int32_t y) { return AM_Filters::unpremultiply(image.pixel(x, y)); }

TEST(Graphic, ExposureDoublesAndTheGammaIndicesGiveTheirExponents) {
    AM_PNGGraphic grey("grey");
    grey.setAdjustment(AM_Filters::kExposure, 1.0f);
    EXPECT_TRUE(grey.hasAdjustments());
    grey.setImage(solid(2, 2, 64, 64, 64, 255));
    EXPECT_EQ(straightAt(grey.getImage(), 1, 1), 0xFF808080u);

    const float exponents[5] = {0.7f, 0.85f, 1.0f, 1.2f, 1.4f};  // "brighter" .. "darker"
    for (float exponent : exponents) {
        AM_PNGGraphic mid("mid");
        mid.setImage(solid(1, 1, 128, 128, 128, 255), exponent);
        const int32_t expected = int32_t(std::lround(std::pow(128 / 255.0, exponent) * 255));
        EXPECT_EQ(int32_t(straightAt(mid.getImage(), 0, 0) & 0xFF), expected) << exponent;
    }

    struct Case { int32_t kind; float value; uint32_t from; uint32_t to; };
    for (const Case& c : {Case{AM_Filters::kOffset, 0.25f, 0xFF404040, 0xFF808080},
                          Case{AM_Filters::kGamma, 1.0f, 0xFF404040, 0xFF808080},  // 0.25^(1/2)
                          Case{AM_Filters::kHue, 120.0f, 0xFFFF0000, 0xFF00FF00},
                          Case{AM_Filters::kSaturation, -1.0f, 0xFFFF0000, 0xFFFFFFFF},
                          Case{AM_Filters::kBrightness, -0.5f, 0xFFFF0000, 0xFF800000}}) {
        AM_PNGGraphic g("g");
        g.setAdjustment(c.kind, c.value);
        g.setImage(solid(1, 1, uint8_t(c.from >> 16), uint8_t(c.from >> 8), uint8_t(c.from), 255));
        EXPECT_NEAR(double(straightAt(g.getImage(), 0, 0) & 0xFF), double(c.to & 0xFF), 1.0) << c.kind;
        EXPECT_NEAR(double((straightAt(g.getImage(), 0, 0) >> 16) & 0xFF), double((c.to >> 16) & 0xFF), 1.0) << c.kind;
    }
}

TEST(Graphic, FramesAddTheirParentsAdjustmentAndOneFrameShowsAtAnyValue) {
    auto* multi = new AM_MultiFrameGraphic("knob");
    std::unique_ptr<AM_MultiFrameGraphic> owner(multi);
    auto* frame = new AM_PNGGraphic("knob 0");
    frame->setImage(solid(4, 4, 64, 64, 64, 255));
    multi->addFrame(frame);
    multi->setAdjustment(AM_Filters::kExposure, 0.5f);
    frame->setAdjustment(AM_Filters::kExposure, 0.5f);
    EXPECT_FLOAT_EQ(frame->getEffectiveAdjustment(AM_Filters::kExposure), 1.0f);
    multi->recomputeAdjusted();
    EXPECT_EQ(straightAt(frame->getImage(), 0, 0), 0xFF808080u);
    EXPECT_STREQ(multi->getKindName(), "multi");
    EXPECT_EQ(multi->getFrameCount(), 1);
    EXPECT_EQ(multi->getWidth(), 4);

    for (const float value : {0.0f, 0.5f, 1.0f, std::nanf("")}) {
        auto context = AM_makeOffscreenContext(4, 4, 1.0f);
        multi->drawFrameValue(*context, AM_Rect{0, 0, 4, 4}, value, 1.0f);
        EXPECT_EQ(context->getPixelBuffer().pixel(2, 2), 0xFF808080u) << value;
    }

    AM_GraphicSet set("set");
    auto* member = new AM_PNGGraphic("eye");
    set.addMember(member);
    EXPECT_EQ(set.findMember("eye"), member);
    EXPECT_EQ(set.findMember("ear"), nullptr);
    EXPECT_STREQ(set.getKindName(), "set");
    EXPECT_STREQ(member->getKindName(), "png");
    EXPECT_FALSE(member->isLoaded());
    auto context = AM_makeOffscreenContext(4, 4, 1.0f);
    context->drawGraphic(member, AM_Rect{0, 0, 4, 4});  // not loaded: nothing
    context->drawGraphic(nullptr, AM_Rect{0, 0, 4, 4});
    EXPECT_EQ(context->getPixelBuffer().pixel(1, 1), 0u);
}

TEST(Graphic, AFileThatCannotBeReadMarksTheGraphicFailed) {
    vexa_test::TempFolder folder("graphic");
    const auto path = folder.write("broken.png", "not a png at all");
    vexa_test::LogCapture log;
    AM_PNGGraphic graphic("broken");
    EXPECT_FALSE(graphic.load(path));
    EXPECT_TRUE(graphic.hasFailed());
    EXPECT_FALSE(graphic.isLoaded());
    EXPECT_EQ(log.lines().size(), 1u) << log.text();
}

TEST(CompressedImage, RunsHoldTheVisibleStretchesOfEachRow) {
    auto context = AM_makeOffscreenContext(10, 3, 1.0f);
    const uint32_t row[10] = {0, 0xFF112233, 0x80101010, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0x01010101};
    context->writePixels(row, 10, 1);
    AM_ViewCompressedImageData data;
    data.compress(*context);
    EXPECT_TRUE(data.isValid());
    ASSERT_EQ(data.getRuns().size(), 3u);
    EXPECT_EQ(data.getRuns()[0].x, 1);
    EXPECT_EQ(data.getRuns()[0].count, 2);
    EXPECT_EQ(data.getRuns()[1].x, 5);
    EXPECT_EQ(data.getRuns()[2].x, 9);

    auto target = AM_makeOffscreenContext(10, 3, 1.0f);
    data.drawInto(*target, vec2{0, 1});
    data.drawInto(*target, vec2{5, 2});  // partly outside: clipped
    EXPECT_EQ(target->getPixelBuffer().pixel(1, 1), 0xFF112233u);
    EXPECT_EQ(target->getPixelBuffer().pixel(1, 0), 0u);
    EXPECT_EQ(target->getPixelBuffer().pixel(6, 2), 0xFF112233u);

    data.setDrawn(true);
    data.clear();
    EXPECT_FALSE(data.isValid());
    EXPECT_FALSE(data.isDrawn());
    EXPECT_TRUE(data.getRuns().empty());

    vexa_test::LogCapture log;
    AM_ViewPixelRun empty(0, 0, row, 0);
    EXPECT_EQ(empty.count, 0);
    EXPECT_TRUE(log.hasLine("error: AM_ViewPixelRun::AM_ViewPixelRun -> dataLengthInPixels == 0")) << log.text();
}

}  // namespace
