// Drawing cases compared with reference images in tests/render/ref/ (write them with
// --update-references and look at them before committing).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "render/AM_BlendMode.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"
#include "render/RenderTestSupport.h"

namespace {

constexpr float kSize = 128.0f;  // editor units of every case

// Colour follows the device x and y of the pixel, with the shape's alpha.
class PositionShader : public PathShader {
public:
    // The remainder keeps each value between 0 and 1: x = 100 gives 36 / 63, about 0.57. As x and
    // y are device pixels, the pattern repeats every 64 units at scale one and every 32 at scale
    // two. The fourth value is left as it was passed in.
    void shade(int32_t x, int32_t y, float, float rgba[4]) override {
        rgba[0] = float(x % 64) / 63.0f;
        rgba[1] = float(y % 64) / 63.0f;
        rgba[2] = 0.6f;
    }
};

// Colours are written red first and alpha last, so 0x202830FF is an opaque dark blue. The paint
// stays set afterwards, and each case picks its own colour before it draws.
void background(AM_Context& c) {
    c.setPaintARGB(0x202830FF);
    c.fillRect(AM_Rect{0, 0, kSize, kSize});
}

void rectangles(AM_Context& c) {
    background(c);
    c.setPaintARGB(0x3C8CDCFF);
    c.fillRect(AM_Rect{8, 8, 48, 32});
    c.setPaintARGB(0xFFFFFFFF);
    c.strokeRect(AM_Rect{64.5f, 8.5f, 47, 31}, 1.0f);  // crisp one-pixel edges
    c.strokeRect(AM_Rect{66.5f, 10.5f, 43, 27}, 1.0f);
    c.setPaintARGB(0xF0A030FF);
    c.strokeRect(AM_Rect{10, 56, 44, 28}, 4.0f);
    for (int i = 0; i < 8; ++i) {
        c.setPaintARGB(0xFFFFFFFF);
        // The half unit puts the centre of a one-unit line in the middle of a pixel column: 66.5
        // covers 66 to 67. On a whole number the line would spread over two columns at scale one.
        c.drawLine(vec2{66.0f + 6 * i + 0.5f, 56}, vec2{66.0f + 6 * i + 0.5f, 84}, 1.0f);  // vertical hairlines
    }
    c.setPaintARGB(0xFF000080);
    c.fillRect(AM_Rect{20, 92, 88, 24});  // half red over the background
    c.setPaintARGB(0x40FF40FF);
    c.fillRect(AM_Rect{8, 120, 0.1f, 6});   // too thin: nothing
    c.fillRect(AM_Rect{12, 120, 0.11f, 6});  // a faint sliver
}

void lines(AM_Context& c) {
    background(c);
    c.setPaintARGB(0xFFFFFFFF);
    c.drawLine(vec2{8, 8}, vec2{120, 30}, 1.0f);
    c.drawLine(vec2{8, 16}, vec2{120, 38}, 3.0f);
    const vec2 zigzag[5] = {{8, 60}, {30, 44}, {52, 60}, {74, 44}, {96, 60}};
    c.setPaintARGB(0x60D0FFFF);
    // The last argument decides whether the end is joined to the start: the zigzag stays open, the
    // triangle below is closed.
    c.strokePolyline(zigzag, 5, 2.0f, false);
    const vec2 triangle[3] = {{100, 46}, {122, 46}, {111, 62}};
    c.setPaintARGB(0xFFD060FF);
    c.strokePolyline(triangle, 3, 2.0f, true);
    // The points are listed in the order in which a star is drawn, so the edges cross and enclose
    // the centre twice. That makes the centre depend on the fill rule.
    const vec2 star[5] = {{40, 70}, {60, 122}, {10, 88}, {70, 88}, {20, 122}};
    PositionShader shader;
    c.setPaintARGB(0xFFFFFFFF);
    c.fillPolygon(star, 5, &shader);
    c.setPaintARGB(0xC0FFC0FF);
    // The first star moved 60 units to the right. Its tip at x = 130 lies beyond the 128-unit
    // canvas, so the case also covers a polygon cut off by the edge.
    const vec2 starRight[5] = {{100, 70}, {120, 122}, {70, 88}, {130, 88}, {80, 122}};
    c.fillPolygon(starRight, 5, int32_t{1});  // even-odd: the centre stays open
}

void circles(AM_Context& c) {
    background(c);
    c.setPaintARGB(0x3C8CDCFF);
    c.fillCircle(vec2{32, 32}, 22);
    c.setPaintARGB(0xFFFFFFFF);
    c.strokeCircle(vec2{96, 32}, 22, 2.0f);
    c.setPaintARGB(0xF0A030FF);
    c.fillRingSegment(vec2{32, 96}, 12, 24, 0, 90);  // from straight up, clockwise to the right
    c.setPaintARGB(0x60D060FF);
    c.fillRingSegment(vec2{96, 96}, 0, 24, 0, 360);  // inner radius 0: the whole circle
    c.setPaintARGB(0x202830FF);
    // Painted in the background colour over the green disc, this cuts out a ring of 270 degrees
    // and leaves a green bridge of 90 degrees at the bottom.
    c.fillRingSegment(vec2{96, 96}, 10, 16, -135, 135);
}

void curves(AM_Context& c) {
    background(c);
    // The pieces meet at (64, 64) with the same direction, since the control points on either side
    // are both (14, 54) away. The stroke should pass the joint without a corner or a gap.
    const std::vector<AM_CubicPiece> pieces = {
        AM_CubicPiece{{{8, 100}, {30, 10}, {50, 10}, {64, 64}}},
        AM_CubicPiece{{{64, 64}, {78, 118}, {98, 118}, {120, 28}}},
    };
    c.setPaintARGB(0xFFFFFFFF);
    c.strokeCurves(pieces, 2.0f);
    c.setPaintARGB(0xF0A030FF);
    // The control point at y = 140 lies below the canvas, but the curve itself only gets down to
    // about 122 and stays visible.
    c.strokeCurves(std::vector<AM_CubicPiece>{AM_CubicPiece{{{8, 120}, {40, 100}, {88, 140}, {120, 110}}}}, 1.0f);
}

// Draws the nine pairs of horizontal and vertical alignment, with the column as the first value
// and the row as the second. Each frame shows the rectangle the text was aligned in.
void textAlignments(AM_Context& c) {
    background(c);
    c.setFontSize(10.0f);
    for (int32_t v = 0; v < 3; ++v)
        for (int32_t h = 0; h < 3; ++h) {
            // The cells start at 2, 44 and 86, so the last one ends at 126, inside the canvas.
            const AM_Rect cell{2.0f + 42 * h, 2.0f + 42 * v, 40, 40};
            c.setPaintARGB(0x50607080);
            c.strokeRect(AM_Rect{cell.x + 0.5f, cell.y + 0.5f, cell.width - 1, cell.height - 1}, 1.0f);
            c.setPaintARGB(0xFFFFFFFF);
            c.drawText("Ag", cell, h, v);
        }
}

void textLayout(AM_Context& c) {
    background(c);
    c.setFontSize(11.0f);
    c.setPaintARGB(0xFFFFFFFF);
    const std::string name = "Oscillator 2 Wavetable Position";
    // Both lines shorten the same name to the same width and differ only in the last argument of
    // truncateText, so the two modes can be compared one above the other. The text rectangle is 10
    // units wider than the limit, which leaves the cutting to truncateText.
    c.drawText(c.truncateText(name, 110, 1), AM_Rect{4, 4, 120, 14}, 0, 1);
    c.drawText(c.truncateText(name, 110, 0), AM_Rect{4, 20, 120, 14}, 0, 1);
    c.setPaintARGB(0x60D0FFFF);
    c.drawTextWrapped("Filter cutoff follows the key with an adjustable amount; Superlongwordthatbreaks here.",
                      AM_Rect{4, 40, 120, 84}, 13.0f);
    c.setFont(nullptr);
}

void blendModes(AM_Context& c) {
    // Stripes of two colours, so that every circle shows its mode over both.
    for (int32_t stripe = 0; stripe < 16; ++stripe) {
        c.setPaintARGB(stripe % 2 == 0 ? 0x2050A0FF : 0xE0A040FF);
        c.fillRect(AM_Rect{8.0f * stripe, 0, 8, kSize});
    }
    for (int32_t mode = 0; mode < AM_BlendMode::kCount; ++mode) {
        // Four modes to a row: mode 5 lands in the second column and row, at (35, 35). Sixteen
        // modes fit, and a seventeenth would start at y = 128, off the canvas.
        const float x = 4.0f + 31 * (mode % 4), y = 4.0f + 31 * (mode / 4);
        c.setBlendMode(AM_BlendMode::kNormal);
        c.setBlendMode(mode);
        // The alpha of 0xC0 keeps the circle partly transparent, so the picture depends on the
        // blend mode and on the alpha together.
        c.setPaintARGB(0xC04080C0);
        c.fillCircle(vec2{x + 13, y + 13}, 13);
    }
    c.setBlendMode(AM_BlendMode::kNormal);
}

// Shows six operations on the same small picture, each in its own cell of 40 units, and then
// softening on a checker. Most of these operations take no rectangle and work on the context as a
// whole, so the clip is what keeps them inside their cell.
void filters(AM_Context& c) {
    background(c);
    auto cellContent = [&](float x, float y) {
        c.setPaintARGB(0xF0A030FF);
        c.fillRect(AM_Rect{x + 6, y + 6, 28, 28});
        c.setPaintARGB(0x3C8CDCFF);
        c.fillCircle(vec2{x + 26, y + 26}, 12);
        c.setPaintARGB(0xFFFFFFFF);
        c.drawLine(vec2{x + 4, y + 36}, vec2{x + 36, y + 4}, 1.0f);
    };
    struct Cell { float x, y; std::function<void()> apply; };
    // The mask has the size and scale of the whole canvas, so its shape is placed in canvas units:
    // the upper half of a disc around (104, 20), over the cell at (84, 4).
    auto mask = AM_makeOffscreenContext(int32_t(kSize * c.getScale()), int32_t(kSize * c.getScale()), c.getScale());
    mask->setPaintARGB(0xFFFFFFFF);
    mask->fillRingSegment(vec2{104, 20}, 0, 18, -90, 90);
    // The layer is as large as one cell at the current scale, so it is drawn without being
    // resized.
    auto layer = AM_makeOffscreenContext(int32_t(40 * c.getScale()), int32_t(40 * c.getScale()), c.getScale());
    layer->setPaintARGB(0xFFFFFFFF);
    layer->fillCircle(vec2{20, 20}, 18);
    layer->setPaintARGB(0x000000FF);
    layer->fillCircle(vec2{20, 20}, 9);
    const Cell cells[] = {
        {4, 4, [&] { c.fade(0.4f); }},
        {44, 4, [&] { c.blur(3.0f); }},
        {84, 4, [&] { c.applyMask(*mask, 1.0f); }},
        {4, 44, [&] { c.soften(0.2f, 0.8f, 0.2f, 0.1f); }},
        {44, 44, [&] { c.copyChannelToAlpha(); }},
        {84, 44, [&] { c.drawContext(*layer, AM_Rect{84, 44, 40, 40}, 0.5f); }},
    };
    // The order matters: the content must be there before the operation runs, and the clip must be
    // restored before the next cell is drawn, or that cell would be cut away.
    for (const Cell& cell : cells) {
        cellContent(cell.x, cell.y);
        c.saveClip();
        c.clipToRect(AM_Rect{cell.x, cell.y, 40, 40});
        cell.apply();
        c.restoreClip();
    }
    // Softening a hard-edged checker shows every direction's coefficient.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 10; ++k) {
            c.setPaintARGB((i + k) % 2 == 0 ? 0xFFFFFFFF : 0x000000FF);
            c.fillRect(AM_Rect{4.0f + 12 * k, 88.0f + 9 * i, 12, 9});
        }
    // The checker spans 4 to 124, and the clip starts at 64, exactly after five columns. The right
    // half is softened while the left stays hard for comparison.
    c.saveClip();
    c.clipToRect(AM_Rect{64, 88, 60, 36});
    c.soften(0.2f, 0.8f, 0.2f, 0.1f);
    c.restoreClip();
}

AM_Image checker(int32_t size, uint32_t a, uint32_t b) {
    AM_Image image{size, size, std::vector<uint8_t>(size_t(size) * size * 4)};
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            // Squares of 4 x 4 pixels: pixel (5, 2) is in column 1 and row 0, an odd sum, and
            // takes the second colour.
            const uint32_t c = ((x / 4 + y / 4) % 2 == 0) ? a : b;
            uint8_t* p = &image.rgba[(size_t(y) * size + x) * 4];
            p[0] = uint8_t(c >> 24), p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = uint8_t(c);
        }
    return image;
}

void graphics(AM_Context& c) {
    background(c);
    AM_PNGGraphic image("checker");
    image.setImage(checker(16, 0xFFFFFFFF, 0x3C8CDCFF));
    image.drawInRect(c, AM_Rect{4, 4, 56, 40}, 1.0f);
    c.drawGraphic(&image, AM_Rect{68, 4, 56, 40}, 0.5f);
    AM_MultiFrameGraphic knob("knob");
    auto* first = new AM_PNGGraphic("knob 0");
    // The two frames fill opposite squares and leave the others transparent, so the picture tells
    // which frame was drawn, or whether both were.
    first->setImage(checker(16, 0xF0A030FF, 0x00000000));
    auto* second = new AM_PNGGraphic("knob 1");
    second->setImage(checker(16, 0x00000000, 0x60D060FF));
    knob.addFrame(first);
    knob.addFrame(second);
    // The values 0, 0.5 and 1 take the knob at both ends of its range and halfway between its two
    // frames.
    knob.drawFrameValue(c, AM_Rect{4, 56, 36, 36}, 0.0f, 1.0f);
    knob.drawFrameValue(c, AM_Rect{46, 56, 36, 36}, 0.5f, 1.0f);
    knob.drawFrameValue(c, AM_Rect{88, 56, 36, 36}, 1.0f, 1.0f);
    knob.drawFrame(c, 1, vec2{4, 100}, 1.5f, 1.0f);
}

struct Case {
    const char* name;
    void (*draw)(AM_Context&);
};

const Case kCases[] = {
    {"rectangles", rectangles}, {"lines", lines},           {"circles", circles},
    {"curves", curves},         {"text-alignments", textAlignments}, {"text-layout", textLayout},
    {"blend-modes", blendModes}, {"filters", filters},      {"graphics", graphics},
};

// The drawing functions work in units and know nothing of the pixel size: scale two gives 256 x
// 256 pixels for the same 128 units. A mismatch does not stop the loops, so one run reports all
// the cases that differ.
TEST(ReferenceImages, EveryDrawingCaseMatchesItsReferenceAtScaleOneAndTwo) {
    vexa_test::FontFixture fonts;
    for (const Case& c : kCases) {
        for (const int32_t scale : {1, 2}) {
            auto context = AM_makeOffscreenContext(int32_t(kSize) * scale, int32_t(kSize) * scale, float(scale));
            // The engine must be set before the text cases draw. The fixture is declared outside
            // the loops and so outlives the contexts that point to it.
            context->setFontEngine(&fonts.engine);
            c.draw(*context);
            const std::string name = std::string(c.name) + "@" + std::to_string(scale) + "x";
            EXPECT_EQ(vexa_test::compareWithReference(*context, name), "") << name;
        }
    }
}

}  // namespace
