/*
 * Draws panes into an 80 x 60 off-screen image and reads single pixels back, to check corner
 * rounding, blend modes, the handling of bad property texts and the choice of layer. Tests set
 * properties on a fixture, draw it and compare colours. The first two draw the pane directly over
 * a filled backdrop, while the layer test draws the tree through the view manager.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Pane.h"
#include "guisupport/GuiTestTypes.h"
#include "render/AM_Context.h"
#include "support/LogCapture.h"

namespace {

// A 60 x 40 pane at (10, 10) drawn over a backdrop of 0xFF4080C0 (straight ARGB).
struct PaneOnBackdrop {
    AM_ViewMan viewMan;
    AM_View_Pane* pane = nullptr;
    // At scale 1 a layout unit is one pixel, so pane coordinates can be used directly to pick
    // pixels.
    std::unique_ptr<AM_Context> context = AM_makeOffscreenContext(80, 60, 1.0f);

    PaneOnBackdrop() {
        vexa_test::registerTestTypes();
        const AM_Rect bounds{10, 10, 60, 40};
        pane = dynamic_cast<AM_View_Pane*>(AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &bounds));
        viewMan.setRootControl(pane);
        pane->readProperty("colour", 0, "orange");
    }
    // Clears and redraws on every call, so calls do not build on each other. The clear colour has
    // red first and alpha last while the pixels read back have alpha first: 0xC08040FF comes back
    // as 0xFFC08040. Rows follow each other, so x must stay below 80 and y below 60.
    uint32_t draw(int32_t x, int32_t y) {
        context->clear(0xC08040FFu);
        pane->draw(*context);
        uint32_t pixels[80 * 60];
        context->readPixels(pixels, 80, 60);
        return pixels[y * 80 + x];
    }
};

TEST(PaneDrawing, RadiusRoundsTheCornersAndTheBlendModeMixesWithWhatLiesBelow) {
    const uint32_t backdrop = 0xFFC08040u, orange = 0xFFFF8000u;
    const struct Case {
        const char* radius;
        const char* blend;
        uint32_t corner;  // the pane's top left device pixel
        uint32_t middle;
    } cases[] = {
        {"0", "normal", orange, orange},
        {"6", "normal", backdrop, orange},
        {"20", "normal", backdrop, orange},
        // multiply: orange x backdrop per channel (FF x C0, 80 x 80, 00 x 40)
        {"0", "multiply", 0xFFC04000u, 0xFFC04000u},
        {"20", "multiply", backdrop, 0xFFC04000u},
    };
    for (const Case& c : cases) {
        PaneOnBackdrop p;
        ASSERT_TRUE(p.pane->readProperty("radius", 0, c.radius));
        ASSERT_TRUE(p.pane->readProperty("blendMode", 0, c.blend));
        const std::string what = std::string("radius ") + c.radius + " " + c.blend;
        // (10, 10) is the pane's first pixel and (40, 30) its centre: 10 + 60 / 2 and 10 + 40 / 2.
        const uint32_t corner = p.draw(10, 10), middle = p.draw(40, 30);
        // A difference of 2 per channel is allowed for rounding. Multiplying the green channels
        // gives 128 x 128 / 255 = 64.25, for example, which has to be stored as a whole number.
        EXPECT_NEAR(double(corner >> 16 & 0xFF), double(c.corner >> 16 & 0xFF), 2.0) << what;
        EXPECT_NEAR(double(corner >> 8 & 0xFF), double(c.corner >> 8 & 0xFF), 2.0) << what;
        EXPECT_NEAR(double(middle >> 16 & 0xFF), double(c.middle >> 16 & 0xFF), 2.0) << what;
        EXPECT_NEAR(double(middle >> 8 & 0xFF), double(c.middle >> 8 & 0xFF), 2.0) << what;
        EXPECT_NEAR(double(middle & 0xFF), double(c.middle & 0xFF), 2.0) << what;
    }
    // A larger radius rounds further in: 4 px from the corner along the diagonal is inside a
    // radius of 6 and outside a radius of 20.
    PaneOnBackdrop six, twenty;
    six.pane->readProperty("radius", 0, "6");
    twenty.pane->readProperty("radius", 0, "20");
    // Measured from the pixel's middle at 14.5: with radius 6 the arc's centre is (16, 16), about
    // 2.1 away and inside. With radius 20 it is (30, 30), about 21.9 away and outside.
    EXPECT_EQ(six.draw(14, 14), orange);
    EXPECT_EQ(twenty.draw(14, 14), backdrop);
    // A radius beyond half the shorter side draws a pill, not a shape that crosses itself.
    PaneOnBackdrop pill;
    // The height of 40 limits the radius to 20. The top edge at x = 40 is then still filled, while
    // (11, 11) lies about 26 from the arc's centre at (30, 30) and shows the backdrop.
    pill.pane->readProperty("radius", 0, "500");
    EXPECT_EQ(pill.draw(40, 30), orange);
    EXPECT_EQ(pill.draw(40, 10), orange);
    EXPECT_EQ(pill.draw(11, 11), backdrop);
}

TEST(PaneDrawing, BadRadiusAndBlendValuesDrawWithFallbacksAndOneLogLineEach) {
    for (const char* radius : {"-3", "nan", "abc", "1e9", ""}) {
        PaneOnBackdrop p;
        vexa_test::LogCapture log;
        // The result is true even for bad text: it tells that the property is known, not that its
        // value was usable.
        EXPECT_TRUE(p.pane->readProperty("radius", 0, radius)) << radius;
        EXPECT_EQ(log.occurrences("' is not a number from 0 to 1000, square corners"), 1) << radius << "\n" << log.text();
        EXPECT_EQ(p.pane->getRadius(), 0.0f) << radius;
        EXPECT_EQ(p.draw(10, 10), 0xFFFF8000u) << radius;
    }
    for (const char* blend : {"sparkle", "99", "-1"}) {
        PaneOnBackdrop p;
        // Multiply is set first so that the fallback can be seen. If a bad value merely left the
        // old mode in place, the centre would be 0xFFC04000 and not plain orange.
        p.pane->readProperty("blendMode", 0, "multiply");
        vexa_test::LogCapture log;
        EXPECT_TRUE(p.pane->readProperty("blendMode", 0, blend)) << blend;
        EXPECT_EQ(log.occurrences("unknown blend mode"), 1) << blend;
        EXPECT_EQ(p.draw(40, 30), 0xFFFF8000u) << blend << ": drawn normally";
    }
    // An unknown colour name keeps the slot's colour.
    PaneOnBackdrop p;
    vexa_test::LogCapture log;
    EXPECT_TRUE(p.pane->readProperty("colour", 0, "no such colour"));
    EXPECT_EQ(log.occurrences("unknown colour 'no such colour'"), 1);
    EXPECT_EQ(p.draw(40, 30), 0xFFFF8000u);
}

TEST(PaneDrawing, OnlyTheChildrenOfTheCurrentLayerAreDrawn) {
    PaneOnBackdrop p;
    p.pane->setLayerName(0, "One");
    p.pane->setLayerName(1, "Two");
    const AM_Rect left{12, 12, 10, 10}, right{50, 12, 10, 10};
    AM_ViewControl* first = AM_View_ControlsRegistrar::get().createControl("Pane", &p.viewMan, &left);
    AM_ViewControl* second = AM_View_ControlsRegistrar::get().createControl("Pane", &p.viewMan, &right);
    first->readProperty("colour", 0, "blue");
    second->readProperty("colour", 0, "green");
    // Layers are counted from 0 when named or shown, but from 1 here: 1 puts the child on layer 0,
    // "One", and 2 on layer 1, "Two".
    p.pane->addChild(first, 1, false);
    p.pane->addChild(second, 2, false);
    const auto drawn = [&](int32_t x, int32_t y) {
        uint32_t pixels[80 * 60];
        p.context->clear(0);
        p.viewMan.drawArea(*p.context, AM_Rect{0, 0, 80, 60});
        p.context->readPixels(pixels, 80, 60);
        return pixels[y * 80 + x] & 0xFFFFFFu;
    };
    // Child bounds use the same coordinates as the pane and are not relative to it: x = 17 lies in
    // 12 to 22 and x = 55 in 50 to 60. Where a child is not drawn, the pane's orange shows.
    EXPECT_EQ(drawn(17, 17), 0x3070FFu);
    EXPECT_EQ(drawn(55, 17), 0xFF8000u) << "the second layer's child is not drawn";
    p.pane->showLayer(1);
    EXPECT_EQ(drawn(17, 17), 0xFF8000u);
    EXPECT_EQ(drawn(55, 17), 0x30C030u);
}

}  // namespace
