/*
 * Turns and drags a dial that edits two parameters, then steps a graphics viewer through its
 * images and menu commands. The dial tests set a port value, send mouse events in the control's
 * own pixels and read the result from the test engine. Both groups use plain coloured pictures
 * registered with the view manager, so positions and pixels can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "controls/AM_View_RadiusDial.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "render/AM_Graphic.h"

namespace {

using vexa_test::Editor;

// Builds an opaque picture in one colour, four bytes a pixel in the order red, green, blue, alpha.
AM_Image picture(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    AM_Image out;
    out.width = w;
    out.height = h;
    out.rgba.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        out.rgba[i] = r;
        out.rgba[i + 1] = g;
        out.rgba[i + 2] = b;
        out.rgba[i + 3] = 255;
    }
    return out;
}

// The new graphic is handed to the view manager and not deleted here; the returned pointer is for
// comparing and adjusting.
AM_PNGGraphic* addGraphic(Editor& e, const char* name, AM_Image image) {
    auto* g = new AM_PNGGraphic(name);
    g->setImage(std::move(image));
    e.viewMan->addGraphic(g);
    return g;
}

struct RadiusEditor {
    Editor e;
    int32_t angle = -1, radius = -1;
    AM_View_RadiusDial* dial = nullptr;
    // Both parameters are added before start, and the dial is connected afterwards through the
    // started editor's interface.
    RadiusEditor() {
        const int32_t m = e.engine.addModule("PAN");
        angle = e.engine.addParameter(m, "Ang", AM_ParamType::kContinuous, 0, 100, 90);
        radius = e.engine.addParameter(m, "Rad", AM_ParamType::kContinuous, 0, 100, 50);
        e.start();
        dial = e.addAs<AM_View_RadiusDial>("RadiusDial", AM_Rect{0, 0, 64, 64});
        dial->connectParameterPort(AM_View_RadiusDial::kAngle, e.viewInterface->getParamInfo(angle, false));
        dial->connectParameterPort(AM_View_RadiusDial::kRadius, e.viewInterface->getParamInfo(radius, false));
    }
};

TEST(RadiusDial, TheAngleIsEndlessAndTheBallStopsAtTheRim) {
    RadiusEditor r;
    struct Row {
        float from;
        float dy;  // upwards
        float to;
    };
    // A pixel is worth half a unit of the 0 to 100 range, and the angle wraps: 90 plus 15 is 105,
    // which becomes 5, and 5 less 15 is -10, which becomes 90.
    for (const Row row : {Row{90, 30, 5}, Row{5, -30, 90}, Row{50, 10, 55}}) {
        r.e.engine.values[size_t(r.angle)] = row.from;
        r.dial->setPortValue(AM_View_RadiusDial::kAngle, &row.from);
        ASSERT_TRUE(r.dial->mouseDown(vec2{32, 60}, 0));  // no ball: the drag turns the angle
        r.dial->mouseUp(vec2{32, 60 - row.dy}, 0);
        EXPECT_FLOAT_EQ(r.e.engine.values[size_t(r.angle)], row.to) << row.from << " " << row.dy;
    }
    // An 8 x 8 ball at angle 12.5 (straight up) and radius 50 sits 14 px above the centre.
    r.dial->setGraphic(addGraphic(r.e, "ball", picture(8, 8, 255, 0, 0)), AM_View_RadiusDial::kBall);
    const float up = 12.5f, half = 50.0f;
    r.dial->setPortValue(AM_View_RadiusDial::kAngle, &up);
    r.dial->setPortValue(AM_View_RadiusDial::kRadius, &half);
    // The ball's centre can travel 32 - 4 = 28 px, so radius 50 puts it 14 px up at (32, 18), and
    // the picture's corner at (28, 14).
    const vec2 at = r.dial->placeImage(8, 8, up, half);
    EXPECT_FLOAT_EQ(at.x, 28.0f);
    EXPECT_NEAR(at.y, 14.0f, 1e-4f);
    ASSERT_TRUE(r.dial->mouseDown(vec2{32, 18}, 0));
    EXPECT_TRUE(r.dial->isBallDrag());
    // This is 232 px above the centre, far past the 28 px rim, so the radius stops at 100 while
    // the angle stays straight up.
    r.dial->mouseDrag(vec2{32, -200}, 0);
    EXPECT_FLOAT_EQ(r.e.engine.values[size_t(r.radius)], 100.0f);
    EXPECT_NEAR(r.e.engine.values[size_t(r.angle)], 12.5f, 1e-3f);
    r.dial->mouseUp(vec2{232, 32}, 0);  // far to the right: a quarter turn on, still at the rim
    EXPECT_FLOAT_EQ(r.e.engine.values[size_t(r.radius)], 100.0f);
    EXPECT_NEAR(r.e.engine.values[size_t(r.angle)], 37.5f, 0.5f);
    auto context = r.e.context(64, 64);
    r.dial->draw(*context);
    // The centre is at 32 + 28 = 60. Pixels read back with alpha first, unlike the picture's
    // bytes.
    EXPECT_EQ(Editor::pixel(*context, 60, 32), 0xFFFF0000u) << "the ball at the right rim";
}

TEST(CompositeView, StepsThroughTheGraphicsCentresSmallOnesAndCopiesTheShownOne) {
    Editor e;
    e.start();
    AM_PNGGraphic* a = addGraphic(e, "a", picture(4, 4, 255, 0, 0));
    AM_PNGGraphic* b = addGraphic(e, "b", picture(256, 128, 0, 255, 0));
    AM_PNGGraphic* c = addGraphic(e, "c", picture(16, 300, 0, 0, 255));
    auto* view = e.addAs<AM_CompositeView>("CompositeView", AM_Rect{10, 20, 128, 128});
    EXPECT_EQ(view->getShownGraphic(), nullptr);
    struct Row {
        bool next;
        AM_Graphic* shown;
    };
    // Stepping wraps both ways: next after c is a, and previous before a is c.
    for (const Row row : {Row{true, a}, Row{true, b}, Row{true, c}, Row{true, a}, Row{false, c}, Row{false, b}}) {
        row.next ? view->showNext() : view->showPrevious();
        EXPECT_EQ(view->getShownGraphic(), row.shown) << row.shown->getName();
    }
    // Never scaled up, scaled down keeping the aspect, centred.
    struct Fit {
        AM_Graphic* g;
        AM_Rect rect;
    };
    // The 256 x 128 picture is halved to 128 x 64 and starts at 20 + 32 = 52. The 16 x 300 one
    // shrinks to about 6.8 px wide, given as 7, with its left edge at 71.
    for (const Fit fit : {Fit{a, {72, 82, 4, 4}}, Fit{b, {10, 52, 128, 64}}, Fit{c, {71, 20, 7, 128}}}) {
        view->show(fit.g);
        const AM_Rect r = view->imageRect();
        EXPECT_EQ(r.x, fit.rect.x) << fit.g->getName();
        EXPECT_EQ(r.y, fit.rect.y);
        EXPECT_EQ(r.width, fit.rect.width);
        EXPECT_EQ(r.height, fit.rect.height);
    }
    // The arrow keys step too.
    view->show(a);
    EXPECT_TRUE(view->keyChar(AM_ViewControl::kKeyRight, 0));
    EXPECT_EQ(view->getShownGraphic(), b);
    // "Copy Graphic" keeps the shown graphic; "Edit Copied" shows it again later.
    view->show(a);
    vexa_test::chooseFromMenu(e, *view, vec2{50, 50}, "Copy Graphic");
    EXPECT_EQ(e.viewMan->getCopiedGraphic(), a);
    // Another graphic is shown first, so that "Edit Copied" has something to change.
    view->show(c);
    vexa_test::chooseFromMenu(e, *view, vec2{50, 50}, "Edit Copied");
    EXPECT_EQ(view->getShownGraphic(), a);
    // Adjustments: copied from one graphic, pasted on another, reset.
    a->setAdjustment(0, 2.0f);
    vexa_test::chooseFromMenu(e, *view, vec2{50, 50}, "Copy Adjustments");
    EXPECT_TRUE(AM_CompositeView::isClipboardFilled());
    // The menu also lists graphics by name, and picking "b" switches the view, so the paste lands
    // on b and not on the source.
    vexa_test::chooseFromMenu(e, *view, vec2{50, 50}, "b");
    EXPECT_EQ(view->getShownGraphic(), b);
    vexa_test::chooseFromMenu(e, *view, vec2{50, 50}, "Paste Adjustments");
    EXPECT_FLOAT_EQ(b->getAdjustment(0), 2.0f);
    vexa_test::chooseFromMenu(e, *view, vec2{50, 50}, "Reset Adjustments");
    EXPECT_FLOAT_EQ(b->getAdjustment(0), 0.0f);
}

}  // namespace
