// Cost of the EQ views' redraws: the spline EQ (four true responses of 202 samples, their
// splines and the mixed curve, filled and stroked) at widths 221 and 1000, its curve computation
// alone at the same widths, and the generic EQ view's stylised bands at the default size.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "views/AM_SplineEQResponse.h"
#include "views/AM_View_GenericEQ_View.h"
#include "views/AM_View_SplineEQ.h"

namespace {

// View, colours and drawing context are made once before the loop, so only draw is timed.
void splineRedraw(benchmark::State& state) {
    const float width = float(state.range(0));
    AM_ViewMan viewMan;
    AM_View_SplineEQ eq(&viewMan, AM_Rect{0, 0, width, 117});
    std::vector<std::unique_ptr<AM_Colour>> colours;
    for (int32_t slot = AM_View_SplineEQ::kZeroLine; slot < AM_View_SplineEQ::kColourCount; ++slot) {
        // The vector owns the colours and the view gets plain pointers. Holding them by unique_ptr
        // keeps their addresses fixed while the vector grows. The step per slot makes each colour
        // different.
        colours.push_back(std::make_unique<AM_Colour>("Bench", 0x60A0E080u + uint32_t(slot) * 0x01020300u));
        eq.setColour(colours.back().get(), slot);
    }
    const float gains[] = {6, -4, 9, -3};
    for (int32_t b = 0; b < 4; ++b) {
        const float gain = gains[b];
        // The gain ports are numbered consecutively, so band b is kGain + b.
        eq.setPortValue(AM_View_SplineEQ::kGain + b, &gain);
    }
    auto context = AM_makeOffscreenContext(int32_t(width), 117, 1.0f);
    for (auto _ : state) {
        eq.draw(*context);
        // Makes the compiler treat the drawn memory as read, so the redraw's writes are not
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetLabel("width " + std::to_string(int32_t(width)));
}

void splineCurves(benchmark::State& state) {
    AM_SplineEQResponse::Axes axes;
    // The curves are computed 16 narrower than the view: 205 for width 221 and 984 for 1000.
    axes.width = float(state.range(0)) - 16.0f;
    AM_SplineEQResponse::CurveBuilder builder;
    std::vector<vec2> out;
    float handle = 0;
    const int32_t types[] = {2, 0, 0, 4};
    const float frequencies[] = {100, 500, 2000, 10000}, gains[] = {6, -4, 9, -3};
    for (auto _ : state) {
        // One iteration is four curves, so a single band costs about a quarter of the reported
        // time. The builder and the output vector are reused throughout.
        for (int32_t b = 0; b < 4; ++b)
            builder.computeBandCurve(axes, types[b], frequencies[b], gains[b], 2.0f, out, handle);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("width " + std::to_string(state.range(0)) + ", four bands");
}

void genericRedraw(benchmark::State& state) {
    AM_ViewMan viewMan;
    AM_View_GenericEQ_View eq(&viewMan, AM_Rect{0, 0, 221, 117});
    std::vector<std::unique_ptr<AM_Colour>> colours;
    for (int32_t slot = 0; slot < AM_View_GenericEQ_View::kColourCount; ++slot) {
        colours.push_back(std::make_unique<AM_Colour>("Bench", 0x60A0E080u + uint32_t(slot) * 0x01020300u));
        eq.setColour(colours.back().get(), slot);
    }
    for (int32_t b = 0; b < 6; ++b) {
        // Gives -8, -5, -2, 1, 4 and 7: cuts and boosts, with no band left flat at zero.
        const float gain = float(b * 3 - 8);
        eq.setPortValue(AM_View_GenericEQ_View::kGain + b, &gain);
    }
    auto context = AM_makeOffscreenContext(221, 117, 1.0f);
    for (auto _ : state) {
        eq.draw(*context);
        benchmark::ClobberMemory();
    }
    state.SetLabel("six bands, 221 x 117");
}

}  // namespace

// The argument is the view's width, the same for both spline benchmarks, so subtracting the curve
// time from the redraw time at one width roughly leaves the filling and stroking.
BENCHMARK(splineRedraw)->Arg(221)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(splineCurves)->Arg(221)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(genericRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
