/*
 * Opens a complete editor on a skin written to a temporary folder and drives it through a headless
 * window. The constructor prepares files and engine values first, because the view manager reads
 * them while it initializes. Each input method scales its coordinates, injects an event and has it
 * processed before returning, so a test can check the result on the next line. The timer is
 * separate and runs only through tick.
 */
#include "guisupport/EditorHarness.h"

#include <gtest/gtest.h>

#include "gui/AM_GuiScale.h"
#include "guisupport/ControlsFixture.h"
#include "guisupport/GuiTestTypes.h"

namespace vexa_test {

EditorHarness::EditorHarness(const std::string& skin, const Options& options) : scale_(options.scale) {
    registerTestTypes();
    if (options.controlTypes)
        registerControlTypesOnce();
    scripts_ = folder_.path() / "Scripts";
    folder_.write("Scripts/EditorSetup.txt", "ALTERNATIVE filename='Skin.txt' name='Test Skin'\n" + options.setupScript);
    folder_.write("Scripts/Skin.txt", skin);
    std::filesystem::create_directories(folder_.path() / "Images");
    // Copying comes after the two generated scripts and overwrites, so a file named "Skin.txt" or
    // "EditorSetup.txt" replaces the generated one.
    for (const std::filesystem::path& file : options.scriptFiles)
        std::filesystem::copy_file(file, scripts_ / file.filename(), std::filesystem::copy_options::overwrite_existing);
    if (!options.gFile.empty()) {
        const int32_t gFile = offline_.parameterIndex("PCore", "GFile");
        // The size counts the terminating zero: a text of 5 characters is sent as 6 bytes.
        if (gFile >= 0)
            offline_.engine().setParameterValueComplex(gFile, options.gFile.c_str(), int32_t(options.gFile.size() + 1));
    }
    // The editor takes its size from the engine's "GScale" (else the preference) as it opens.
    if (const std::optional<int32_t> index = AM_GuiScale::indexOf(options.scale); index && *index != AM_GuiScale::kDefaultIndex) {
        const int32_t gScale = offline_.parameterIndex("PCore", "GScale");
        if (gScale >= 0)
            offline_.engine().setParameterValue(gScale, AM_GuiScale::gScaleOf(*index), 0);
    }
    viewMan_ = std::make_unique<AM_AGG_ViewMan>(&viewInterface_, &viewInterface_, nullptr, nullptr);
    viewMan_->setPath(AM_ViewMan::kScriptsFolder, scripts_);
    viewMan_->setPath(AM_ViewMan::kImagesFolder, folder_.path() / "Images");
    viewMan_->setGuiScale(options.scale);
    AM_Rect rect;
    // Fills rect with the editor's size, from which the window is then made.
    viewMan_->initialize(rect);
    // Read back because the manager may have settled on another scale than the one asked for, and
    // every injected coordinate is multiplied by this value.
    scale_ = viewMan_->getGuiScale();
    windowsWindow_ = std::make_unique<AM_WindowsWindow>(int32_t(rect.width), int32_t(rect.height), nullptr, viewMan_.get());
    window().clearPresented();
}

// The window holds a plain pointer to the view manager, so it has to go first.
EditorHarness::~EditorHarness() {
    viewMan_->beforeDelete();
    windowsWindow_.reset();
    viewMan_.reset();
}

// The cast is to a reference, so a platform window of another kind throws std::bad_cast.
AM_Platform::HeadlessWindow& EditorHarness::window() {
    return dynamic_cast<AM_Platform::HeadlessWindow&>(windowsWindow_->getPlatformWindow());
}

// An unknown parameter answers -12345, so a misspelt name fails a comparison instead of passing as
// 0.
float EditorHarness::engineValue(const char* module, const char* parameter) {
    const int32_t index = offline_.parameterIndex(module, parameter);
    return index >= 0 ? offline_.engine().getParameterValue(index, false) : -12345.0f;
}

void EditorHarness::deliver() { windowsWindow_->processPendingEvents(); }

// The clock moves before the button goes down, so a small afterMs is how a test asks for a double
// click. At scale 1.5, x = 10 is injected as 15.
void EditorHarness::press(float x, float y, int32_t modifiers, int32_t button, uint32_t afterMs) {
    window().advanceTime(afterMs);
    window().injectMouseDown(x * scale_, y * scale_, button, modifiers);
    deliver();
}

void EditorHarness::drag(float x, float y, int32_t modifiers) {
    window().advanceTime(10);
    window().injectMouseMove(x * scale_, y * scale_, modifiers);
    deliver();
}

void EditorHarness::release(float x, float y, int32_t modifiers, int32_t button) {
    window().advanceTime(10);
    window().injectMouseUp(x * scale_, y * scale_, button, modifiers);
    deliver();
}

void EditorHarness::move(float x, float y) {
    window().advanceTime(10);
    window().injectMouseMove(x * scale_, y * scale_);
    deliver();
}

void EditorHarness::leave() {
    window().injectMouseLeave();
    deliver();
}

void EditorHarness::wheel(float x, float y, float steps, int32_t modifiers) {
    window().injectWheel(x * scale_, y * scale_, steps, modifiers);
    deliver();
}

void EditorHarness::key(int32_t code, int32_t modifiers) {
    window().injectKey(code, modifiers);
    deliver();
}

void EditorHarness::type(const std::string& text) {
    window().injectText(text);
    deliver();
}

// Calls the view manager's timer directly, once for each 25 ms step: tick(4) moves the clock by
// 100 ms.
void EditorHarness::tick(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        window().advanceTime(25);
        viewMan_->onTimer();
    }
}

}  // namespace vexa_test
