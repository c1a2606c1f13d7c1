/*
 * Checks a button that leaves its behaviour to a handler and draws its state as a progress bar or
 * an icon. The first test sends mouse events without and with a handler, which counts the calls it
 * gets. The second draws into fresh pictures and samples pixels on both sides of the expected
 * edges.
 */
#include <gtest/gtest.h>

#include "controls/AM_StateButton.h"
#include "controls/ControlsFixture.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "render/AM_PNGCodec.h"

namespace {

using vexa_test::Editor;

// Counts the calls and does nothing else, so the test can see which events were passed on.
struct Recorder : AM_StateButton::Handler {
    void doubleClicked(AM_StateButton::Control&, vec2, uint32_t) override { ++doubles; }
    // The comma counts the press and then returns true. That result comes back from the button's
    // mouseDown, which returns false while there is no handler.
    bool pressed(AM_StateButton::Control&, vec2, uint32_t) override { return ++presses, true; }
    void dragged(AM_StateButton::Control&, vec2) override { ++drags; }
    void released(AM_StateButton::Control&, vec2) override { ++releases; }
    int doubles = 0, presses = 0, drags = 0, releases = 0;
};

TEST(StateButton, ForwardsEventsOnlyToItsHandler) {
    Editor e;
    e.start();
    auto* button = e.addAs<AM_StateButton::Control>("StateButton", AM_Rect{0, 0, 26, 12});
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->mouseDown(vec2{2, 2}, 0));
    button->mouseDrag(vec2{3, 3}, 0);
    button->mouseUp(vec2{3, 3}, 0);
    Recorder handler;
    button->setHandler(&handler);
    EXPECT_TRUE(button->mouseDown(vec2{2, 2}, 0));
    button->mouseDrag(vec2{3, 3}, 0);
    button->mouseUp(vec2{3, 3}, 0);
    button->mouseDoubleClick(vec2{3, 3}, 0);
    // One event of each kind since setHandler. The three sent before it must not appear here,
    // neither at once nor later.
    EXPECT_EQ(handler.presses + handler.drags + handler.releases + handler.doubles, 4);
}

TEST(StateButton, ProgressFillsItsShareAndIconModeDrawsASquareIcon) {
    Editor e;
    e.start();
    auto* button = e.addAs<AM_StateButton::Control>("StateButton", AM_Rect{0, 0, 100, 20});
    AM_Colour progress("p", 0xFF0000FF), background("b", 0x0000FFFF);
    button->getState(0).progress = &progress;
    button->getState(0).background = &background;
    // A quarter of 100 columns is 25, so columns 0 to 24 show the progress colour and column 25 is
    // the first of the background.
    button->setProgressFunction([](AM_StateButton::Control&) { return 0.25f; });
    auto context = e.context(120, 40);
    button->draw(*context);
    EXPECT_EQ(Editor::pixel(*context, 24, 10), 0xFFFF0000u);
    EXPECT_EQ(Editor::pixel(*context, 25, 10), 0xFF0000FFu);
    EXPECT_EQ(Editor::pixel(*context, 99, 10), 0xFF0000FFu);
    EXPECT_EQ(Editor::pixel(*context, 100, 10) >> 24, 0u);
    // 7 has to look like 1: progress is limited to the full width.
    for (const float p : {1.0f, 7.0f}) {
        button->setProgressFunction([p](AM_StateButton::Control&) { return p; });
        // A new picture for each pass, so no pixels are left from the one before.
        auto full = e.context(120, 40);
        button->draw(*full);
        EXPECT_EQ(Editor::pixel(*full, 99, 10), 0xFFFF0000u) << p;
    }

    // Image mode 1: a 16 x 16 icon at (2, 2) of a 20-high button.
    auto* icon = e.addAs<AM_StateButton::Control>("StateButton", AM_Rect{0, 0, 100, 20});
    AM_PNGGraphic graphic("white dot");
    AM_Image white;
    white.width = white.height = 4;
    // Four pixels by four with four bytes each, all 0xFF: opaque white.
    white.rgba.assign(4 * 4 * 4, 0xFF);
    graphic.setImage(white);
    icon->getState(0).graphic = &graphic;
    icon->setImageMode(1);
    auto iconContext = e.context(120, 40);
    icon->draw(*iconContext);
    // Both columns are inclusive, so 2 to 17 is 16 wide: the 4-pixel image is scaled up to the
    // button's height less 2 on either side.
    EXPECT_EQ(Editor::inkColumns(*iconContext, 0, 120, 0, 40), (std::pair<int32_t, int32_t>{2, 17}));
    EXPECT_EQ(Editor::pixel(*iconContext, 10, 1) >> 24, 0u);
    EXPECT_NE(Editor::pixel(*iconContext, 10, 17) >> 24, 0u);
    EXPECT_EQ(Editor::pixel(*iconContext, 10, 18) >> 24, 0u);

    // Outside the clip nothing is drawn.
    auto clipped = e.context(120, 40);
    // The clip starts at row 30, below the button's last row 19.
    clipped->clipToRect(AM_Rect{0, 30, 120, 10});
    button->draw(*clipped);
    // A first column of -1 means that no ink was found.
    EXPECT_EQ(Editor::inkColumns(*clipped, 0, 120, 0, 40).first, -1);
}

}  // namespace
