// Cost of switching between two skins of 400 controls each (selectSkin: the old tree deleted,
// the new script read from its file). The target is under 300 ms per switch.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"

namespace {

// Builds 1,599 lines: three for the theme, the editor size and the root pane, then four for each
// of the 399 texts. With the pane that makes 400 controls.
std::string skinScript(const std::string& theme) {
    std::string text = "THEME name='" + theme + "'\nVIEW_PROPERTY name='editorSize' value='1000 700'\n"
                       "CONTROL type='Pane' name='Root' bounds='0 0 1000 700'\n";
    for (int i = 0; i < 399; ++i) {
        const std::string name = theme + " " + std::to_string(i);
        // Lays the texts out in 20 columns, 50 apart, and rows 30 apart: number 45 lands at 250,
        // 60. The last, 398, lands at 900, 570, still inside the pane.
        text += "CONTROL type='StaticText' name='" + name + "' bounds='" + std::to_string(i % 20 * 50) + " " +
                std::to_string(i / 20 * 30) + " 48 18' parent='Root'\n";
        text += "PROPERTY control='" + name + "' name='text' value='Label " + std::to_string(i) + "'\n";
        text += "PROPERTY control='" + name + "' name='FontSize' value='11'\n";
        text += "PROPERTY control='" + name + "' name='colour' id='1' value='white'\n";
    }
    return text;
}

void BM_SelectSkin(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vexa-bench-skins";
    std::filesystem::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so both scripts are
    // complete on disk before a skin is selected.
    for (const char* theme : {"First", "Second"})
        std::ofstream(folder / (std::string(theme) + ".txt")) << skinScript(theme);
    AM_ViewMan viewMan;
    // The skins below are listed by bare file name, so the view manager needs this folder to find
    // them.
    viewMan.setPath(AM_ViewMan::kScriptsFolder, folder);
    viewMan.collectSkins({{"First.txt", "First"}, {"Second.txt", "Second"}}, std::nullopt);
    // Loads the first skin untimed, so that the first timed switch also has a full tree to delete.
    viewMan.selectSkin(0);
    int32_t next = 1;
    for (auto _ : state) {
        viewMan.selectSkin(next);
        // Alternates 1, 0, 1, 0, so no iteration selects the skin that is already shown.
        next = 1 - next;
        benchmark::DoNotOptimize(viewMan.getRootControl());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SelectSkin)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN because the control types must be registered before a
// script creates controls by type name.
int main(int argc, char** argv) {
    AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
