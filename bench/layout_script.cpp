// Cost of reading a layout script of 1000 CONTROL and 5000 PROPERTY lines into a view manager,
// and of writing it back.
#include <benchmark/benchmark.h>

#include <string>

#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"

namespace {

// Each pass of the loop adds one control line and five property lines that address it by name, so
// the names have to differ: "Text 0" to "Text 999". Root comes first in the text, ahead of the
// controls that name it as parent.
std::string bigScript() {
    std::string text = "CONTROL type='Pane' name='Root' bounds='0 0 2000 2000'\n";
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "Text " + std::to_string(i);
        // Lays the controls out in a grid 40 wide: number 41 lands at x 50, y 20, and the last,
        // 999, at x 1950, y 480, still inside Root.
        text += "CONTROL type='StaticText' name='" + name + "' bounds='" + std::to_string(i % 40 * 50) + " " +
                std::to_string(i / 40 * 20) + " 48 18' parent='Root'\n";
        text += "PROPERTY control='" + name + "' name='text' value='Label " + std::to_string(i) + "'\n";
        text += "PROPERTY control='" + name + "' name='FontSize' value='11'\n";
        text += "PROPERTY control='" + name + "' name='FontAlignment' value='0'\n";
        text += "PROPERTY control='" + name + "' name='FontVOffset' value='-1'\n";
        text += "PROPERTY control='" + name + "' name='colour' id='1' value='white'\n";
    }
    return text;
}

void BM_ReadLayoutScript(benchmark::State& state) {
    const std::string text = bigScript();
    // The manager is new in each pass, so its construction and destruction count in the figure;
    // building the text does not.
    for (auto _ : state) {
        AM_ViewMan viewMan;
        viewMan.loadSetupText(text, nullptr);
        benchmark::DoNotOptimize(viewMan.getRootControl());
    }
}
BENCHMARK(BM_ReadLayoutScript)->Unit(benchmark::kMillisecond);

void BM_WriteLayoutScript(benchmark::State& state) {
    AM_ViewMan viewMan;
    viewMan.loadSetupText(bigScript(), nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(viewMan.layoutScriptText());
}
BENCHMARK(BM_WriteLayoutScript)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Registration comes before the benchmarks run, because the script creates its controls by
    // type name; hence a main of its own.
    AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
