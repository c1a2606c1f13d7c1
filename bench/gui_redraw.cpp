// Cost of the editor's redraws: an editor of 1000 x 700 with 200 knobs and 200 static texts on a
// headless window, drawn whole, with one knob changed, and a tick with nothing to do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_WindowsWindow.h"
#include "instrument/AM_OfflineRender.h"
#include "render/AM_Context.h"

namespace {

// A knob as the product draws one: background, track ring and value ring.
class BenchKnob : public AM_ViewControl {
public:
    BenchKnob(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
        // The port's name is what the skin's PARAMETER lines look for, so this text and the
        // port='Knob Value' that Editor writes must stay the same. The array is static, so a
        // pointer to it remains valid after the constructor.
        static const AM_PortDescriptor ports[] = {{0, "Knob Value", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}}};
        initPorts(0x200, 1, ports, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void draw(AM_Context& context) override {
        const AM_Rect& b = getBounds();
        context.setPaintARGB(0x303848FF);
        context.fillRect(b);
        const ParamInfo* param = getParamInfo(0);
        float f = 0.3f;
        // A parameter with equal limits would divide by zero, and an unbound knob has no parameter
        // at all; both keep f at 0.3, so the value ring is still drawn.
        if (param != nullptr && param->maxValue != param->minValue)
            f = std::clamp((getValue(0) - param->minValue) / (param->maxValue - param->minValue), 0.0f, 1.0f);
        const vec2 c{b.x + b.width * 0.5f, b.y + b.height * 0.5f};
        // Bounds of 40 x 40 give an outer radius of 16 and an inner one of 11.2.
        const float r = std::min(b.width, b.height) * 0.4f;
        context.setPaintARGB(0x90A0B0FF);
        context.fillRingSegment(c, r * 0.7f, r, -135.0f, 135.0f);
        context.setPaintARGB(0xFFB030FF);
        // The value ring starts where the track starts and covers f of its 270 degrees: f = 0.5
        // ends at 0 degrees, f = 1 at 135, over the whole track.
        context.fillRingSegment(c, r * 0.7f, r, -135.0f, -135.0f + 270.0f * f);
    }
};

// The members depend on each other by raw pointer, so both their declaration order and the order
// of the destructor's steps matter.
struct Editor {
    Editor() {
        // Every benchmark below makes its own Editor, while the registrar is shared by the
        // process; the flag keeps the type from being registered again.
        static bool registered = false;
        if (!registered) {
            AM_View_ControlsRegistrar& registrar = AM_View_ControlsRegistrar::get();
            AM_Gui::registerControlTypes(registrar);
            AM_ControlTypeRecord record;
            std::snprintf(record.typeName, sizeof(record.typeName), "BenchKnob");
            record.defaultWidth = record.defaultHeight = 40;
            record.flags = 0x1200;
            record.factory = AM_makeControl<BenchKnob>;
            registrar.registerType(record);
            registered = true;
        }
        // The process id keeps two programs running at once out of each other's folder. Editors of
        // one process reuse the path, which works because they live one after another.
        folder = std::filesystem::temp_directory_path() / ("vexa-gui-redraw-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "Scripts");
        std::string skin = "COLOUR name='panel' rgba='202830FF'\nCONTROL type='Pane' name='Root' bounds='0 0 1000 700'\n"
                           "PROPERTY control='Root' name='colour' id='0' value='panel'\n";
        for (int i = 0; i < 200; ++i) {
            // Twenty columns by ten rows: knob 57 has col 17 and row 2, so it lies at 841, 146
            // with its text at 837, 188. The last text ends at y = 687, within the pane's 700.
            const int col = i % 20, row = i / 20;
            const std::string knob = "Knob" + std::to_string(i), text = "Text" + std::to_string(i);
            skin += "CONTROL type='BenchKnob' name='" + knob + "' parent='Root' bounds='" + std::to_string(8 + col * 49) + " " +
                    std::to_string(8 + row * 69) + " 40 40'\n";
            skin += "PARAMETER control='" + knob + "' port='Knob Value' module='VCF1' parameter='Cut'\n";
            skin += "CONTROL type='StaticText' name='" + text + "' parent='Root' bounds='" + std::to_string(4 + col * 49) + " " +
                    std::to_string(50 + row * 69) + " 48 16'\n";
            skin += "PROPERTY control='" + text + "' name='text' value='Cutoff " + std::to_string(i) + "'\n";
        }
        // Both streams are temporaries, closed at the end of their statements, so the files are
        // complete before initialize() runs.
        std::ofstream(folder / "Scripts" / "EditorSetup.txt") << "ALTERNATIVE filename='Skin.txt' name='Bench'\n";
        std::ofstream(folder / "Scripts" / "Skin.txt") << skin;
        viewMan = std::make_unique<AM_AGG_ViewMan>(&viewInterface, nullptr, nullptr);
        viewMan->setPath(AM_ViewMan::kScriptsFolder, folder / "Scripts");
        AM_Rect rect;
        viewMan->initialize(rect);
        // The window takes its size from rect, so it can only be made after initialize().
        window = std::make_unique<AM_WindowsWindow>(int32_t(rect.width), int32_t(rect.height), nullptr, viewMan.get());
        viewMan->onTimer();
    }
    // The window holds a raw pointer to the view manager and therefore goes first. The folder is
    // removed last, with failures put in ec instead of thrown from a destructor.
    ~Editor() {
        viewMan->beforeDelete();
        window.reset();
        viewMan.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Declared before viewInterface, whose initialiser takes the address of this object's engine;
    // destruction in reverse order keeps the engine alive longer than the interface.
    AM_OfflineRender offline;
    AM_View_Interface viewInterface{&offline.engine()};
    std::filesystem::path folder;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;
    std::unique_ptr<AM_WindowsWindow> window;
};

void BM_FullRedraw(benchmark::State& state) {
    Editor editor;
    for (auto _ : state)
        editor.viewMan->redrawAll();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_OneKnobRedraw(benchmark::State& state) {
    Editor editor;
    // Looked up once before the loop, so the search by name is not in the measured time.
    AM_ViewControl* knob = dynamic_cast<AM_ViewControl*>(editor.viewMan->getRootControl()->findControl("Knob57"));
    float value = 0.0f;
    for (auto _ : state) {
        // Runs 1, 2 up to 101, then 0 and again from 1, so two successive rounds never set the
        // same value.
        value = value > 100.0f ? 0.0f : value + 1.0f;
        knob->setPortValue(0, &value);
        editor.viewMan->drawDirty();
    }
}
BENCHMARK(BM_OneKnobRedraw)->Unit(benchmark::kMicrosecond);

// Nothing is changed between the ticks, and the constructor has already run one tick outside the
// timing.
void BM_IdleTick(benchmark::State& state) {
    Editor editor;
    for (auto _ : state)
        editor.viewMan->onTimer();
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
