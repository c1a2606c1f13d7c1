#pragma once
// A whole editor without a display: a VexaKT engine, a view interface bound to it, the drawing
// view manager with a headless window, and a temporary Scripts folder holding the given skin
// ("Skin.txt", listed by "EditorSetup.txt"). Input goes through the window as a host's events
// would; tick runs the 25 ms timer.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_WindowsWindow.h"
#include "guisupport/EngineViewInterface.h"
#include "instrument/AM_OfflineRender.h"
#include "platform/AM_HeadlessWindow.h"
#include "support/TempFolder.h"

namespace vexa_test {

class EditorHarness {
public:
    struct Options {
        float scale = 1.0f;
        std::string setupScript;  // more lines for "EditorSetup.txt"
        std::string gFile;        // the engine's "GFile" text before the editor opens
        // The control types of src/controls too ("Knob", "Slider", "Label", ...), as the shipped
        // plug-in registers them; without it "Label" is the test caption label.
        bool controlTypes = false;
        // Files copied into the Scripts folder before the editor opens (the product's tag list
        // and NKS mapping, read by a preset library that the skin's panes open).
        std::vector<std::filesystem::path> scriptFiles;
    };

    // The test types (and the control types when asked for) are registered first. The skin's root names the editor size.
    explicit EditorHarness(const std::string& skin) : EditorHarness(skin, Options{}) {}
    EditorHarness(const std::string& skin, const Options& options);
    ~EditorHarness();
    EditorHarness(const EditorHarness&) = delete;
    EditorHarness& operator=(const EditorHarness&) = delete;

    AM_OfflineRender& offline() { return offline_; }
    EngineViewInterface& viewInterface() { return viewInterface_; }
    AM_AGG_ViewMan& viewMan() { return *viewMan_; }
    AM_Platform::HeadlessWindow& window();
    const std::filesystem::path& scriptsFolder() const { return scripts_; }
    const TempFolder& folder() const { return folder_; }

    // The control of that name under the root, of the type asked for (null when missing).
    template <class T = AM_ViewControl>
    T* find(const char* name) {
        AM_ViewControl* root = viewMan_->getRootControl();
        return root != nullptr ? dynamic_cast<T*>(root->findControl(name)) : nullptr;
    }
    float engineValue(const char* module, const char* parameter);

    // Input in editor units (the harness multiplies by the scale). Each press first advances the
    // window's clock by afterMs, so that presses are no double clicks unless asked for.
    void press(float x, float y, int32_t modifiers = 0, int32_t button = 1, uint32_t afterMs = 1000);
    void drag(float x, float y, int32_t modifiers = 0);  // a move with the button held
    void release(float x, float y, int32_t modifiers = 0, int32_t button = 1);
    void move(float x, float y);
    void leave();
    void wheel(float x, float y, float steps, int32_t modifiers = 0);
    void key(int32_t key, int32_t modifiers = 0);
    void type(const std::string& text);
    void tick(int32_t count = 1);
    void advance(uint32_t ms) { window().advanceTime(ms); }
    void queueMenuChoice(const std::string& path) { viewMan_->getHeadlessMenuAnswers().queueChoice(path); }
    void queueMenuCancel() { viewMan_->getHeadlessMenuAnswers().queueCancel(); }

    // The screen as presented (0xAARRGGBB premultiplied words).
    const std::vector<uint32_t>& screen() { return window().screen(); }

private:
    void deliver();

    TempFolder folder_{"vexa-editor"};
    std::filesystem::path scripts_;
    AM_OfflineRender offline_;
    EngineViewInterface viewInterface_{offline_};
    std::unique_ptr<AM_AGG_ViewMan> viewMan_;
    std::unique_ptr<AM_WindowsWindow> windowsWindow_;
    float scale_ = 1.0f;
};

}  // namespace vexa_test
