#pragma once
// The VST 2.4 editor: opened by effEditOpen inside the host's X11 window, it owns the view
// interface, the view manager and its window while open. The host drives it only through
// effEditIdle: each idle call takes the window's events and, through the idle clock, runs the
// editor's tick at most every 25 ms. Control edits reach the engine and, for published
// parameters, the host (audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit).
// Every call on the host's GUI thread.
#include <memory>

#include "plugin/vst2/AM_IdleClock.h"
#include "plugin/vst2/sdk/AM_VST2_EffectBase.h"
#include "plugin/vst3/AM_Base_View_Interface.h"

class AM_AGG_ViewMan;
class AM_VST_base;
class AM_VST_Editor;
class AM_WindowsWindow;

// The view interface of the VST 2.4 editor.
class AM_VST_View_Interface : public AM_Base_View_Interface {
public:
    AM_VST_View_Interface(AM_VST_base* effect, AM_VST_Editor* editor);

    AM_AudioMan* getAudioMan() override;
    void view_setParameter(int32_t id, const float* value) override;
    void setGesture(int32_t id, int32_t begin) override;
    void* getHostWindow() override;
    void setEditorSize(int32_t width, int32_t height) override;
    // The host's own preset format was loaded: everything is drawn again, the effect keeps the name.
    void nativePresetChanged(const char* name) override;

protected:
    const char* logName() const override { return "AM_VST_View_Interface"; }

private:
    AM_VST_base* effect_;
    AM_VST_Editor* editor_;
};

class AM_VST_Editor : public AM_VST2_EditorBase {
public:
    explicit AM_VST_Editor(AM_VST_base* effect, AM_EngineClock* clock = nullptr);
    ~AM_VST_Editor() override;

    bool getRect(ERect** rect) override;
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    bool isOpen() const override { return open_; }
    // A key through the host: a virtual key as the editor's key code, a key above the virtual
    // keys as its character. A plain character (no virtual key) is left to the window, which the
    // server gives it directly.
    bool onKeyDown(const VstKeyCode& key) override;
    // The editor's key code of a host key, 0 for a key it does not use.
    static int32_t keyOfVstKey(const VstKeyCode& key);
    // The view manager's answer for a key code; false while closed.
    bool handleKeyEvent(int32_t key);

    AM_AGG_ViewMan* getViewMan() const { return viewMan_.get(); }
    AM_WindowsWindow* getWindow() const { return window_.get(); }
    AM_VST_View_Interface* getViewInterface() const { return viewInterface_.get(); }
    const AM_IdleClock& getIdleClock() const { return clock_; }
    // The editor's size request. A host that can size its window is asked (audioMasterSizeWindow)
    // and the window follows when it agreed; with any other host the window takes the size. A
    // side below 1 or above kMaxSide is refused with a log line.
    void resize(int32_t width, int32_t height);
    static constexpr int32_t kMaxSide = 16384;

private:
    void teardown();

    AM_VST_base* effect_;
    ERect rect_{0, 0, 512, 760};
    bool open_ = false;
    std::unique_ptr<AM_VST_View_Interface> viewInterface_;
    std::unique_ptr<AM_AGG_ViewMan> viewMan_;
    std::unique_ptr<AM_WindowsWindow> window_;
    AM_IdleClock clock_;
};
