/*
 * Renders small stacks of images, folders and filter layers into offscreen contexts and compares
 * the pixels with hand-computed positions and independently coded formulas. Six of the tests start
 * from one fixture, whose elements and graphics refer to each other by address and so live and die
 * together. The remaining tests build their own stack or filter and check colour shifts, script
 * lines, limits and setting ranges. Pixel checks use device coordinates, so layout positions must
 * be multiplied by the context scale before a pixel is read. Script checks look at two results of
 * readLine, the returned flag and the reason text, because a clamped line is accepted and still
 * gives a reason.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/AM_Context.h"
#include "render/AM_Graphic.h"
#include "render/AM_View_StackGraphic.h"

namespace {

// Appends four bytes per pixel, so 20 x 20 gives 400 turns and 1600 bytes. An area of zero leaves
// rgba without pixels while width and height keep what was passed.
AM_Image solid(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    AM_Image image;
    image.width = w;
    image.height = h;
    for (int32_t i = 0; i < w * h; ++i)
        image.rgba.insert(image.rgba.end(), {r, g, b, a});
    return image;
}

// The alpha sits in the top byte of the pixel word, so the shift alone yields 0..255 without a
// mask.
uint32_t alphaAt(const AM_Context& c, int32_t x, int32_t y) { return c.getPixelBuffer().pixel(x, y) >> 24; }
// The stored colour is already multiplied by alpha: opaque red reads 255, but red at half alpha
// reads only about 128. Comparing with 255 therefore checks colour and full coverage at once.
uint32_t premultipliedRed(const AM_Context& c, int32_t x, int32_t y) { return (c.getPixelBuffer().pixel(x, y) >> 16) & 0xFF; }
uint32_t premultipliedGreen(const AM_Context& c, int32_t x, int32_t y) { return (c.getPixelBuffer().pixel(x, y) >> 8) & 0xFF; }

// Counts calls only, so a doubled notification fails a test just as a missing one does.
struct CountingController : iView_StackController {
    void StackHasChanged() override { ++changes; }
    int32_t changes = 0;
};

// A stack of 100 x 50 with a folder holding a red and a green 20 x 20 image and a blur over
// the whole folder that follows the value.
struct StackFixture {
    // The order matters: the folder has to be in the stack before it can be named as the parent of
    // the three elements. No accepted element is deleted by these tests, whereas an element that
    // addElement refuses is deleted by its caller.
    StackFixture() : red("red"), green("green"), stack("Stack") {
        red.setImage(solid(20, 20, 255, 0, 0));
        green.setImage(solid(20, 20, 0, 255, 0));
        stack.setRect(AM_Rect{0, 0, 100, 50});
        folder = new AM_View_StackFolder("Folder", AM_Rect{0, 0, 100, 50});
        stack.addElement(folder);
        // Red covers columns 20..40 and green 60..80, both in rows 15..35. Column 50 is ten units
        // from either image, out of reach of the blur radius of 4, so it can serve as untouched
        // background.
        redImage = new AM_View_StackImage("red", AM_Rect{20, 15, 20, 20});
        redImage->setGraphic(&red);
        greenImage = new AM_View_StackImage("green", AM_Rect{60, 15, 20, 20});
        greenImage->setGraphic(&green);
        blurImage = new AM_View_StackImage("blur", AM_Rect{0, 0, 100, 50});
        blur.setRadius(4);
        blurImage->setGraphic(&blur);
        // Ties the blur to the value given to render: at 0 the images stay sharp, at 1 the full
        // radius applies.
        blurImage->setFollowsValue(true);
        // The casts give the list one common element type. The blur goes in last because it works
        // on what lies below it, and this order is also the one the depth-first selection test
        // relies on.
        for (AM_View_StackElement* e : {static_cast<AM_View_StackElement*>(redImage), static_cast<AM_View_StackElement*>(greenImage),
                                        static_cast<AM_View_StackElement*>(blurImage)})
            EXPECT_TRUE(stack.addElement(e, folder));
    }
    // The graphics are declared before the stack, and members are destroyed in reverse order, so
    // the stack and its elements are gone before the graphics they point to.
    AM_PNGGraphic red, green;
    AM_View_StackBlur blur;
    AM_View_StackGraphic stack;
    // Plain pointers to elements inside the stack, usable only as long as the stack lives.
    AM_View_StackFolder* folder = nullptr;
    AM_View_StackImage *redImage = nullptr, *greenImage = nullptr, *blurImage = nullptr;
};

// The horizontal profile of a stack blur of radius r across a step from 0 to 255 at x = edge
// (the weights r + 1 - |i| over (r + 1)^2), at device column x.
double stepProfile(int32_t x, int32_t edge, int32_t r) {
    // For r = 4 the weights run 1, 2, 3, 4, 5, 4, 3, 2, 1. At x = edge the terms i = 0..4 count, 5
    // + 4 + 3 + 2 + 1 = 15, giving 255 * 15 / 25 = 153; one column to the left they sum to 10 and
    // give 102.
    double sum = 0;
    for (int32_t i = -r; i <= r; ++i)
        if (x + i >= edge)
            sum += r + 1 - std::abs(i);
    // The weights add up to (r + 1) squared, so the profile reaches exactly 255 from x = edge + r
    // on and is 0 up to x = edge - r - 1.
    return 255.0 * sum / double((r + 1) * (r + 1));
}

TEST(StackGraphic, AFolderOfTwoImagesAndABlurRendersSharpAtValueZeroAndBlurredAtOne) {
    for (const float scale : {1.0f, 2.0f}) {
        StackFixture f;
        // Converts layout units to device pixels, rounding to the nearest one. At scale 2 the blur
        // radius becomes 8 and the red edge moves to column 40.
        const auto s = [scale](float v) { return int32_t(std::lround(v * scale)); };
        for (const float value : {0.0f, 1.0f}) {
            // A fresh context for each value keeps the sharp rendering from showing through under
            // the blurred one.
            auto context = AM_makeOffscreenContext(s(100), s(50), scale);
            f.stack.render(*context, value);
            // Both images in their places, the background untouched between them.
            EXPECT_EQ(premultipliedRed(*context, s(30), s(25)), 255u) << scale << " " << value;
            EXPECT_EQ(premultipliedGreen(*context, s(70), s(25)), 255u) << scale << " " << value;
            EXPECT_EQ(alphaAt(*context, s(50), s(25)), 0u) << scale << " " << value;
            // The row runs through the middle of the red image, ten units from its top and bottom.
            // That is more than the radius, so the vertical pass sees only equal pixels and the
            // one-dimensional profile holds.
            const int32_t r = s(4), edge = s(20), row = s(25);
            // Two columns beyond the blur on either side take in the flat parts as well: 14..26 at
            // scale 1, 30..50 at scale 2. The right edge of the image is too far away to disturb
            // them.
            for (int32_t x = edge - r - 2; x <= edge + r + 2; ++x) {
                const double expected = value == 0.0f ? (x >= edge ? 255.0 : 0.0) : stepProfile(x, edge, r);
                EXPECT_NEAR(double(alphaAt(*context, x, row)), expected, 3.0) << "scale " << scale << " value " << value << " x " << x;
            }
        }
    }
}

TEST(StackGraphic, HiddenElementsDrawNothing) {
    struct Case {
        const char* hidden;
        bool redShows, greenShows;
    };
    // Hiding the folder must hide both images although their own flags stay visible.
    for (const Case& c : {Case{"red", false, true}, Case{"green", true, false}, Case{"Folder", false, false}}) {
        StackFixture f;
        // The render call below passes 0, so the blur must not depend on the value if it is to
        // take part here.
        f.blurImage->setFollowsValue(false);
        // The search from the root reaches nested elements too. Its result is used without a
        // check, so each name in the table has to exist in the fixture.
        dynamic_cast<AM_View_StackElement*>(f.stack.getRootFolder()->findByName(c.hidden))->setVisible(false);
        auto context = AM_makeOffscreenContext(100, 50, 1.0f);
        f.stack.render(*context, 0.0f);
        // The probes are the centres of the two images. A radius of 4 cannot carry green from
        // column 60 to column 30, so each probe answers for one image alone.
        EXPECT_EQ(alphaAt(*context, 30, 25) != 0, c.redShows) << c.hidden;
        EXPECT_EQ(alphaAt(*context, 70, 25) != 0, c.greenShows) << c.hidden;
    }
}

TEST(StackGraphic, MovesAndResizesReportToTheControllerOfTheElementOrItsFolder) {
    StackFixture f;
    CountingController controller;
    // Only the folder gets a controller; the images have none of their own and report through the
    // folder that holds them.
    f.folder->setStackController(&controller);
    f.redImage->moveBy(5, -3);
    EXPECT_EQ(f.redImage->getBounds(), (AM_Rect{25, 12, 20, 20}));
    // Growing adds to the size and keeps the origin: 20 + 10 = 30 wide, 20 + 2 = 22 high.
    f.greenImage->growBy(10, 2);
    EXPECT_EQ(f.greenImage->getBounds(), (AM_Rect{60, 15, 30, 22}));
    EXPECT_EQ(controller.changes, 2);
    // A folder carries its elements: moved, they move; stretched, they stretch with it.
    f.folder->moveBy(10, 0);
    // Bounds are in stack coordinates, not relative to the folder, so moving the folder changes
    // the stored x from 25 to 35.
    EXPECT_EQ(f.redImage->getBounds(), (AM_Rect{35, 12, 20, 20}));
    f.folder->growBy(100, 0);
    // The folder starts at x = 10 and goes from 100 to 200 wide, a factor of 2. The image offset
    // of 25 becomes 50, so x = 10 + 50 = 60, and its width doubles to 40.
    EXPECT_EQ(f.redImage->getBounds(), (AM_Rect{60, 12, 40, 20}));
    // Each folder operation counts once, however many elements it carries along: 2 + 2 = 4.
    EXPECT_EQ(controller.changes, 4);
    // A controller that goes away is forgotten by every element that reported to it.
    f.folder->forgetController(&controller);
    f.redImage->moveBy(1, 1);
    EXPECT_EQ(controller.changes, 4);
    // The lookup that went through the folder must now end in null rather than at the old address.
    EXPECT_EQ(f.redImage->getStackController(), nullptr);
}

TEST(StackGraphic, SelectionIsTheFirstSelectedElementDepthFirst) {
    StackFixture f;
    EXPECT_EQ(f.stack.getSelectedElement(), nullptr);
    f.greenImage->select();
    // Selecting a second element leaves the first one selected. Green wins because it precedes the
    // blur in the folder, not because it was selected first.
    f.blurImage->select();
    EXPECT_EQ(f.stack.getSelectedElement(), f.greenImage);
    f.stack.deselectAll();
    EXPECT_EQ(f.stack.getSelectedElement(), nullptr);
}

TEST(StackGraphic, DrawnIntoAnotherRectangleTheStackMovesAndStretches) {
    StackFixture f;
    // Without the blur the edges are hard, so a probe two columns outside the image has to be
    // fully empty.
    f.blurImage->setVisible(false);
    auto context = AM_makeOffscreenContext(300, 200, 1.0f);
    // Twice the size, 100 pixels to the right: the red image covers 140..180 x 30..70.
    f.stack.drawInRect(*context, AM_Rect{100, 0, 200, 100}, 1.0f);
    EXPECT_EQ(alphaAt(*context, 160, 50), 255u);
    EXPECT_EQ(alphaAt(*context, 138, 50), 0u);
    // Doubled but not moved, the red image would cover 40..80 x 30..70 and ink this pixel.
    EXPECT_EQ(alphaAt(*context, 60, 50), 0u);
}

// Hue, saturation and value computed here from the definitions, straight 0..1.
void referenceHsv(float r, float g, float b, float dh, float ds, float dv, float out[3]) {
    // For 200, 100, 50 this leads to a hue of 20 degrees, a saturation of 0.75 and a value of
    // 0.784.
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    // Grey has no hue; keeping 0 for it also avoids a division by d = 0.
    float h = 0;
    if (d > 0)
        h = mx == r ? 60 * std::fmod((g - b) / d + 6, 6.0f) : mx == g ? 60 * ((b - r) / d + 2) : 60 * ((r - g) / d + 4);
    // The shifts are factors, not sums: a saturation of 0.75 with ds = -0.5 becomes 0.375. Black
    // has a saturation of 0, since mx could not be divided by.
    const float s = std::clamp((mx > 0 ? d / mx : 0) * (1 + ds), 0.0f, 1.0f), v = std::clamp(mx * (1 + dv), 0.0f, 1.0f);
    // Adding two full turns keeps the argument of fmod positive for the shifts used here: 20 - 120
    // + 720 = 620, which wraps to 260.
    h = std::fmod(h + dh + 720, 360.0f);
    const float c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60, 2.0f) - 1)), m = v - c;
    // The remainder keeps the index inside the table should the division round up to 6.
    const int sector = int(h / 60) % 6;
    const float rgb[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    for (int k = 0; k < 3; ++k)
        out[k] = rgb[sector][k] + m;
}

TEST(StackGraphic, AnHsvLayerShiftsTheColourBelowItAsTheDefinitionsSay) {
    struct Case {
        uint8_t r, g, b, a;
        float hue, saturation, value, strength;
    };
    for (const Case& c : {Case{200, 100, 50, 255, 90, 0, 0, 1}, Case{200, 100, 50, 255, -120, -0.5f, 0.2f, 1},
                          Case{30, 160, 220, 128, 45, 0.3f, -0.4f, 1}, Case{200, 100, 50, 255, 180, 0, 0, 0.5f}}) {
        AM_PNGGraphic base("base");
        base.setImage(solid(10, 10, c.r, c.g, c.b, c.a));
        AM_View_StackHSV hsv;
        hsv.set(c.hue, c.saturation, c.value);
        AM_View_StackGraphic stack("S");
        // The stack and the filter layer are twice as wide as the image, which leaves column 15
        // under the layer but outside the image.
        stack.setRect(AM_Rect{0, 0, 20, 10});
        auto* image = new AM_View_StackImage("base", AM_Rect{0, 0, 10, 10});
        image->setGraphic(&base);
        auto* layer = new AM_View_StackImage("hsv", AM_Rect{0, 0, 20, 10});
        layer->setGraphic(&hsv);
        // The opacity of a filter layer scales its settings instead of mixing old and new colour.
        // Half of 180 degrees must give the same colour as the first case, which shifts by 90.
        layer->setOpacity(c.strength);
        ASSERT_TRUE(stack.addElement(image));
        ASSERT_TRUE(stack.addElement(layer));
        auto context = AM_makeOffscreenContext(20, 10, 1.0f);
        stack.render(*context, 0.0f);
        uint32_t argb = 0;
        // Channels are compared as straight colour here, without the alpha factor, since the
        // reference knows nothing of alpha.
        context->readPixels(&argb, 1, 1);
        float expected[3];
        referenceHsv(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.hue * c.strength, c.saturation * c.strength, c.value * c.strength,
                     expected);
        // One step of the premultiplied store at half alpha, one of the byte rounding.
        const double tolerance = c.a == 255 ? 2.0 : 4.0;
        EXPECT_NEAR(double((argb >> 16) & 0xFF), expected[0] * 255.0, tolerance) << c.hue;
        EXPECT_NEAR(double((argb >> 8) & 0xFF), expected[1] * 255.0, tolerance) << c.hue;
        EXPECT_NEAR(double(argb & 0xFF), expected[2] * 255.0, tolerance) << c.hue;
        EXPECT_NEAR(double(argb >> 24), double(c.a), 1.0);
        // Outside the image the layer finds nothing to change.
        EXPECT_EQ(alphaAt(*context, 15, 5), 0u);
    }
}

TEST(StackGraphic, ScriptLinesReadBackToTheSameStack) {
    StackFixture f;
    // Values other than the defaults, and a name containing a space, have to survive the trip
    // through text.
    f.greenImage->setBlendMode(3);
    f.greenImage->setOpacity(0.5f);
    f.redImage->setVisible(false);
    f.redImage->setName("Red Layer");
    const auto lines = f.stack.writeLines();
    AM_View_StackGraphic copy("Copy");
    // Script lines carry graphics by name only, so the reader needs this lookup. The blur has a
    // serial number in its name and must be asked for it.
    const auto find = [&](const char* name) -> AM_Graphic* {
        const std::string n = name;
        if (n == "red")
            return &f.red;
        if (n == "green")
            return &f.green;
        return n == f.blur.getName() ? static_cast<AM_Graphic*>(&f.blur) : nullptr;
    };
    for (const auto& line : lines) {
        std::string reason;
        EXPECT_TRUE(copy.readLine(line, find, reason)) << line.name << " " << reason;
        // An empty reason shows that the line was neither refused nor clamped.
        EXPECT_EQ(reason, "") << line.name;
    }
    const auto again = copy.writeLines();
    // Stops here on different counts, because the loop below indexes both lists with the same i.
    ASSERT_EQ(again.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(again[i].name, lines[i].name);
        EXPECT_EQ(again[i].id, lines[i].id);
        EXPECT_EQ(again[i].value, lines[i].value);
    }
}

TEST(StackGraphic, HostileScriptLinesAreRefusedOrClamped) {
    struct Case {
        const char* name;
        int32_t id;
        const char* value;
        bool accepted;
        bool clamped;
    };
    // The rows run one after another against the same stack, so an accepted row changes what later
    // rows meet. Element numbers must follow on without a gap: with only element 1 present, 2 is
    // the next and 3 is refused.
    const Case cases[] = {
        {"bounds", 1, "1e30 -1e30 0 -5", true, true},
        {"bounds", 1, "nan 2 3 4", true, true},
        {"bounds", 1, "1 2", false, false},
        {"rect", 0, "0 0 1e12 100", true, true},
        {"opacity", 1, "7", true, true},
        {"opacity", 1, "inf", false, false},
        {"blendMode", 1, "13", false, false},
        {"blendMode", 1, "0", false, false},
        {"blendMode", 1, "-1", false, false},
        {"blendMode", 1, "foo", false, false},
        {"blendMode", 1, "screen", true, false},
        {"element", 3, "image 0", false, false},   // out of order
        {"element", 2, "gamma 0", false, false},   // unknown kind
        {"element", 2, "image 9", false, false},   // no such folder
        {"element", 2, "image 1", false, false},   // element 1 is an image, no folder
        {"graphic", 1, "missing", false, false},
        {"graphic", 1, "Self", false, false},
        {"name", 7, "x", false, false},
        {"colour", 1, "red", false, false},
    };
    AM_View_StackGraphic stack("Self");
    std::string reason;
    // Gives the rows an element 1 to address. The 0 after the kind is the root folder as parent,
    // and no lookup is needed for a line that names no graphic.
    ASSERT_TRUE(stack.readLine({"element", 1, "image 0"}, nullptr, reason));
    // The stack can be found under its own name, so the row with Self is refused for the cycle it
    // would create and not for an unknown name.
    const auto find = [&](const char* name) -> AM_Graphic* { return std::string(name) == "Self" ? &stack : nullptr; };
    for (const Case& c : cases) {
        EXPECT_EQ(stack.readLine({c.name, c.id, c.value}, find, reason), c.accepted) << c.name << " " << c.value;
        // A reason is expected for refused and for clamped lines. The string is reused, so the
        // accepted screen row also shows that readLine clears the text left by the refusal before
        // it.
        EXPECT_EQ(!reason.empty(), !c.accepted || c.clamped) << c.name << " " << c.value << ": " << reason;
        const AM_Rect b = stack.getRootFolder()->getFirstElement()->getBounds();
        // Checked after every row, refused ones included. A NaN fails isfinite, so it cannot slip
        // through the range comparisons.
        EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.width) && b.width >= 1 && b.width <= 8192 && b.x >= -8192 && b.x <= 8192)
            << c.value;
    }
    // The accepted screen row set mode 3, and the refused rows after it have not altered it.
    EXPECT_EQ(stack.getRootFolder()->getFirstElement()->getBlendMode(), 3);
}

TEST(StackGraphic, ElementCountAndFolderDepthAreLimited) {
    AM_View_StackGraphic stack("S");
    std::string reason;
    // Sixteen nested folders fit; the seventeenth level is refused.
    for (int32_t n = 1; n <= AM_View_StackGraphic::kMaximumDepth; ++n)
        ASSERT_TRUE(stack.readLine({"element", n, "folder " + std::to_string(n - 1)}, nullptr, reason)) << n << reason;
    // The literals 17 and 16 are tied to a maximum depth of 16 and have to change with it.
    EXPECT_FALSE(stack.readLine({"element", 17, "folder 16"}, nullptr, reason));
    // Starts at 17 again because the refused line used up no number. These images hang directly
    // under the root, so only the element count can stop them.
    for (int32_t n = 17; n <= AM_View_StackGraphic::kMaximumElements; ++n)
        ASSERT_TRUE(stack.readLine({"element", n, "image 0"}, nullptr, reason)) << n;
    EXPECT_FALSE(stack.readLine({"element", AM_View_StackGraphic::kMaximumElements + 1, "image 0"}, nullptr, reason));
    EXPECT_EQ(stack.countElements(), AM_View_StackGraphic::kMaximumElements);
    auto* extra = new AM_View_StackImage("extra", AM_Rect{0, 0, 10, 10});
    EXPECT_FALSE(stack.addElement(extra));
    // A refused element stays with the caller, who has to delete it.
    delete extra;
}

TEST(StackGraphic, FilterSettingsStayInTheirRanges) {
    AM_View_StackBlur blur;
    blur.setRadius(1e9f);
    EXPECT_EQ(blur.getRadius(), AM_View_StackBlur::kMaximumRadius);
    blur.setRadius(-3);
    EXPECT_EQ(blur.getRadius(), 0.0f);
    blur.setRadius(NAN);
    EXPECT_EQ(blur.getRadius(), 0.0f);
    EXPECT_FALSE(blur.setSetting("strength", 1));
    AM_View_StackHSV hsv;
    // One call covers three ways out of range: above the maximum gives 180, below the minimum
    // gives -1, and NaN gives 0.
    hsv.set(1000, -9, NAN);
    EXPECT_EQ(hsv.getHue(), 180.0f);
    EXPECT_EQ(hsv.getSaturation(), -1.0f);
    EXPECT_EQ(hsv.getValue(), 0.0f);
    // Each layer is named after its kind with a serial number.
    AM_View_StackBlur second;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(std::string(blur.getName()).rfind("Blur ", 0), 0u);
    EXPECT_STRNE(blur.getName(), second.getName());
}

}  // namespace
