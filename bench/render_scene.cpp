// Cost of one full editor frame: a 1000 x 700 context with 200 knob images (72 px frames drawn
// at 36 px), 200 stroked rings and 200 texts of 15 characters, at GUI scale 1 and 2.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/AM_Context.h"
#include "render/AM_Font.h"
#include "render/AM_Graphic.h"

namespace {

// Draws a synthetic editor frame over and over into an offscreen context and times it. knobImage()
// makes the bitmap once, and BM_RenderScene sets up fonts, context and graphic before the loop, so
// a pass holds just the drawing calls. Coordinates stay in 1000 x 700 units at both scales.
AM_Image knobImage() {
    constexpr int32_t kSide = 72;
    AM_Image image{kSide, kSide, std::vector<uint8_t>(size_t(kSide) * kSide * 4)};
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            // The centre lies between pixels 35 and 36. On row 35, x = 2 is 33.5 away and opaque,
            // while x = 1 is 34.5 away and transparent.
            const float dx = x - 35.5f, dy = y - 35.5f;
            const bool inside = dx * dx + dy * dy < 34.0f * 34.0f;
            uint8_t* p = &image.rgba[(size_t(y) * kSide + x) * 4];
            p[0] = uint8_t(80 + x), p[1] = uint8_t(90 + y), p[2] = 140, p[3] = inside ? 255 : 0;
        }
    return image;
}

void BM_RenderScene(benchmark::State& state) {
    const float scale = float(state.range(0));
    AM_FontRegistry registry;
    AM_FontEngine engine(registry);
    // The buffer grows with the scale: 2000 x 1400 pixels at scale 2.
    auto context = AM_makeOffscreenContext(int32_t(1000 * scale), int32_t(700 * scale), scale);
    context->setFontEngine(&engine);
    AM_PNGGraphic knob("knob");
    knob.setImage(knobImage());
    const std::string texts[4] = {"Cutoff 1234.5Hz", "Resonance 0.72%", "Env Amount -12 ", "LFO Rate 1/16 T"};
    for (auto _ : state) {
        context->setPaintARGB(0x202830FF);
        context->fillRect(AM_Rect{0, 0, 1000, 700});
        for (int32_t i = 0; i < 200; ++i) {
            // Twenty columns by ten rows; the last cell, i = 199, starts at (941, 622), so its
            // text still ends inside the frame at y = 676.
            const float x = 10.0f + 49.0f * float(i % 20), y = 10.0f + 68.0f * float(i / 20);
            knob.drawInRect(*context, AM_Rect{x, y, 36, 36}, 1.0f);
            context->setPaintARGB(0xF0A030FF);
            context->strokeCircle(vec2{x + 18, y + 18}, 20, 2.0f);
            context->setPaintARGB(0xFFFFFFFF);
            context->setFontSize(9.0f);
            context->drawText(texts[i % 4], AM_Rect{x - 6, y + 42, 48, 12}, 1, 1);
        }
        benchmark::DoNotOptimize(context->getPixelBuffer().data());
        // Makes the compiler treat the pixels as read, so the drawing can't be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderScene)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
