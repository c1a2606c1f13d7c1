// Cost of patch cables: drawing a 64-point cable of 600 pixels in the thick, slim and line
// weights, whole and near a small dirty rectangle; one shaded cable image of about 600 x 200; a
// GUI tick's cable work (a view manager tick and the busy checks of 20 cables) while the worker
// paints 20 queued images, against an idle tick; and a weight switch until 20 cables are shaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "views/AM_WireCache.h"
#include "views/AM_WireGeometry.h"

namespace {

// A sagging cable from (100, 100) to (700, 140) evaluated at 64 points, unsimplified.
std::vector<vec2> cable64(float dx = 0, float dy = 0) {
    const vec2 u{100 + dx, 100 + dy}, l{700 + dx, 140 + dy}, c{(u.x + l.x) / 2, l.y + 60};
    std::vector<vec2> points;
    for (int32_t i = 0; i < 64; ++i) {
        const float t = float(i) / 63.0f;
        const vec2 a{u.x + (c.x - u.x) * t, u.y + (c.y - u.y) * t}, b{c.x + (l.x - c.x) * t, c.y + (l.y - c.y) * t};
        points.push_back(vec2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
    return points;
}

void drawCable(benchmark::State& state) {
    const int32_t weight = int32_t(state.range(0));
    const bool partial = state.range(1) != 0;
    AM_Wire::Style saved = AM_Wire::style();
    AM_Wire::style().weight = weight;
    AM_Wire::style().transparency = AM_Wire::kSolid;
    auto context = AM_makeOffscreenContext(800, 300, 1.0f);
    const AM_Colour colour("Bench", 0x40A0F0FFu);
    const std::vector<vec2> points = cable64();
    const AM_Rect dirty = partial ? AM_Rect{390, 150, 20, 20} : AM_Rect{0, 0, 800, 300};
    for (auto _ : state) {
        AM_Wire::drawCable(dirty, *context, points.data(), int32_t(points.size()), &colour);
        benchmark::ClobberMemory();
    }
    AM_Wire::style() = saved;
    state.SetLabel(std::string(AM_Wire::kWeightNames[weight]) + (partial ? " partial" : " full"));
}
BENCHMARK(drawCable)->ArgsProduct({{AM_Wire::kThick, AM_Wire::kSlim, AM_Wire::kLine}, {0, 1}})->Unit(benchmark::kMicrosecond);

WireCacheJob job(AM_WireImageSlot& slot, float dy = 0) {
    const std::vector<vec2> points = cable64(0, dy);
    WireCacheJob j;
    j.slot = &slot;
    j.points = points;
    j.bounds = AM_Wire::cableBounds(points.data(), int32_t(points.size()));
    j.bounds.height = std::max(j.bounds.height, 200.0f);
    j.colour = AM_Wire::RGBA{0.25f, 0.6f, 0.95f, 1.0f};
    j.width = 3.0f;
    return j;
}

void shadedJob(benchmark::State& state) {
    AM_WireImageSlot slot;
    const WireCacheJob j = job(slot);
    for (auto _ : state)
        AM_WireCache::runCacheJob(j);
    state.SetLabel(std::to_string(int(j.bounds.width)) + " x " + std::to_string(int(j.bounds.height)));
}
BENCHMARK(shadedJob)->Unit(benchmark::kMillisecond);

// What a tick of an editor with 20 natural cables does on the GUI thread: the view manager's
// own pass and the busy and image checks of every cable.
void guiTick(benchmark::State& state) {
    const bool busyWorker = state.range(0) != 0;
    AM_ViewMan viewMan;
    std::vector<std::unique_ptr<AM_WireImageSlot>> slots;
    for (int32_t i = 0; i < 20; ++i)
        slots.push_back(std::make_unique<AM_WireImageSlot>());
    for (auto _ : state) {
        state.PauseTiming();
        if (busyWorker && AM_WireCache::queuedJobs() < 10)
            for (int32_t i = 0; i < 20; ++i)
                AM_WireCache::request(job(*slots[size_t(i)], float(i)));
        state.ResumeTiming();
        viewMan.onTimer();
        int32_t ready = 0;
        for (const auto& slot : slots)
            ready += slot->isValid() && !slot->isDrawn() && !slot->isImageBusy() ? 1 : 0;
        benchmark::DoNotOptimize(ready);
    }
    for (const auto& slot : slots)
        AM_WireCache::cancel(slot.get());
    AM_WireCache::stop();
    state.SetLabel(busyWorker ? "20 jobs queued" : "idle");
}
BENCHMARK(guiTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A switch to the natural weight asks for 20 images; the time until the last one is ready.
void weightSwitchUntilShaded(benchmark::State& state) {
    std::vector<std::unique_ptr<AM_WireImageSlot>> slots;
    for (int32_t i = 0; i < 20; ++i)
        slots.push_back(std::make_unique<AM_WireImageSlot>());
    for (auto _ : state) {
        for (int32_t i = 0; i < 20; ++i)
            AM_WireCache::request(job(*slots[size_t(i)], float(i)));
        for (const auto& slot : slots)
            while (slot->isImageBusy())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    for (const auto& slot : slots)
        AM_WireCache::cancel(slot.get());
    AM_WireCache::stop();
}
BENCHMARK(weightSwitchUntilShaded)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
