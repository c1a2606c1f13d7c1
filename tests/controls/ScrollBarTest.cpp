#include <gtest/gtest.h>

#include "controls/AM_ScrollBar.h"
#include "controls/ControlsFixture.h"
#include "render/AM_Colour.h"

namespace {

// A vertical bar over a 100-high view of 200 units of content; the track is the view's height.
AM_ScrollBar verticalBar(float content = 200.0f) {
    AM_ScrollBar bar;
    bar.step = 1.0f;
    bar.contentLength = content;
    bar.view = AM_Rect{0, 0, 100, 100};
    bar.track = AM_Rect{90, 0, 10, 100};
    bar.thumbDirty = true;
    return bar;
}

TEST(ScrollBar, ThumbDragsAndTrackClicksMoveByTheContentRatioAndClamp) {
    AM_ScrollBar bar = verticalBar();
    bar.updateThumb();
    EXPECT_FLOAT_EQ(bar.thumb.height, 50.0f);  // half the view

    // Thumb drag of 10 px: 20 content units; the release adds nothing when it ends where the drag did.
    AM_ScrollBar::PressResult press = bar.mouseDown(vec2{95, 10});
    EXPECT_TRUE(press.thumbHit);
    EXPECT_FALSE(press.trackClicked);
    EXPECT_TRUE(bar.mouseDrag(vec2{95, 20}));
    EXPECT_FLOAT_EQ(bar.position, 20.0f);
    EXPECT_FLOAT_EQ(bar.thumb.y, 0.5f + 10.0f);
    EXPECT_FALSE(bar.mouseDrag(vec2{95, 20}));
    bar.mouseUp(vec2{95, 20});
    EXPECT_FALSE(bar.dragging);
    EXPECT_FLOAT_EQ(bar.position, 20.0f);

    // A drag that ends on its start point changes nothing.
    bar.mouseDown(vec2{95, 20});
    EXPECT_TRUE(bar.mouseDrag(vec2{95, 40}));
    EXPECT_TRUE(bar.mouseDrag(vec2{95, 20}));
    bar.mouseUp(vec2{95, 20});
    EXPECT_FLOAT_EQ(bar.position, 20.0f);

    // Dragging past the end stops at content - view.
    bar.mouseDown(vec2{95, 30});
    bar.mouseDrag(vec2{95, 500});
    EXPECT_FLOAT_EQ(bar.position, 100.0f);
    bar.mouseUp(vec2{95, 500});

    // A track click 25 px below the centre moves by 50 from where the bar is; at the centre nothing.
    AM_ScrollBar click = verticalBar();
    press = click.mouseDown(vec2{95, 75});
    EXPECT_TRUE(press.trackClicked);
    EXPECT_FALSE(press.thumbHit);
    EXPECT_FLOAT_EQ(click.position, 50.0f);
    EXPECT_FALSE(click.dragging);
    AM_ScrollBar centre = verticalBar();
    centre.position = 100.0f;  // the thumb sits below the track's centre
    centre.thumbDirty = true;
    EXPECT_TRUE(centre.mouseDown(vec2{95, 50}).trackClicked);
    EXPECT_FLOAT_EQ(centre.position, 100.0f);

    // Wheel steps towards the start stop at 0.
    EXPECT_TRUE(bar.scrollBy(1000));
    EXPECT_FLOAT_EQ(bar.position, 0.0f);
    EXPECT_TRUE(bar.scrollBy(-3));
    EXPECT_FLOAT_EQ(bar.position, 3.0f);
}

TEST(ScrollBar, ContentNotAboveTheViewDrawsNothingAndDoesNotScroll) {
    vexa_test::Editor e;
    e.start(100, 100);
    AM_Colour track("t", 0x202020FF), border("b", 0xFFFFFFFF), thumb("th", 0xFF0000FF);
    for (const float content : {100.0f, 50.0f, 0.0f}) {
        AM_ScrollBar bar = verticalBar(content);
        auto context = e.context(100, 100);
        bar.draw(*context, &track, &border, &thumb);
        EXPECT_EQ(vexa_test::Editor::pixel(*context, 95, 50) >> 24, 0u) << content;
        EXPECT_FALSE(bar.mouseDown(vec2{95, 10}).thumbHit) << content;
        EXPECT_FALSE(bar.scrollBy(1)) << content;
        EXPECT_FLOAT_EQ(bar.position, 0.0f);
    }
    // Scrollable: the track, then the thumb over its upper half.
    AM_ScrollBar bar = verticalBar();
    auto context = e.context(100, 100);
    bar.draw(*context, &track, nullptr, &thumb);
    EXPECT_EQ(vexa_test::Editor::pixel(*context, 95, 25), 0xFFFF0000u);
    EXPECT_EQ(vexa_test::Editor::pixel(*context, 95, 75), 0xFF202020u);
    // A step of 0 rasters like 1 instead of dividing by zero.
    AM_ScrollBar zeroStep = verticalBar();
    zeroStep.step = 0.0f;
    zeroStep.mouseDown(vec2{95, 10});
    EXPECT_TRUE(zeroStep.mouseDrag(vec2{95, 13}));
    EXPECT_FLOAT_EQ(zeroStep.position, 6.0f);
}

}  // namespace
