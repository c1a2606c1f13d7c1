#pragma once
// The VST 3 editor: the IPlugView a Linux host embeds as an X11 child window ("X11EmbedWindowID").
// While attached it owns the view manager and its window, and a run-loop handler that takes the
// window's events and runs the editor's tick; control edits reach the engine and, for published
// parameters, the host's component handler (beginEdit, performEdit, endEdit). Created by the
// processor's createView; reference counted. Every call on the host's GUI thread.
#include <atomic>
#include <memory>

#include "plugin/vst3/AM_Base_View_Interface.h"
#include "pluginterfaces/gui/iplugview.h"

class AM_AGG_ViewMan;
class AM_VST3_Processor;
class AM_VST3_RunLoopHandler;
class AM_WindowsWindow;

class AM_VST3_ViewInterface : public Steinberg::IPlugView, public AM_Base_View_Interface {
public:
    static constexpr float kEditorWidth = 760.0f, kEditorHeight = 512.0f;

    explicit AM_VST3_ViewInterface(AM_VST3_Processor* processor);

    // ---- IPlugView
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs_; }
    Steinberg::uint32 PLUGIN_API release() override;
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect*) override { return Steinberg::kResultOk; }

    // ---- the view interface's slots
    void setEditorSize(int32_t width, int32_t height) override;
    AM_AudioMan* getAudioMan() override;
    void view_setParameter(int32_t id, const float* value) override;
    void setGesture(int32_t id, int32_t begin) override;
    void* getHostWindow() override;
    void nativePresetChanged(const char* name) override;

    // Resizes the window only; a side below 1 or above kMaxSide is refused with a log line.
    void setWindowSize(int32_t width, int32_t height);
    static constexpr int32_t kMaxSide = 16384;
    static bool sizeIsSound(int32_t width, int32_t height) {
        return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
    }
    bool isAttached() const { return attached_; }
    AM_AGG_ViewMan* getAggViewMan() const { return viewMan_.get(); }
    AM_WindowsWindow* getWindow() const { return window_.get(); }
    // The processor goes away: no more calls into it.
    void detachProcessor() { processor_ = nullptr; }
    // The key code of the host's virtual key (Steinberg::VirtualKeyCodes), or 0.
    static int32_t keyOfVirtualKey(Steinberg::int16 keyCode);

protected:
    const char* logName() const override { return "AM_VST3_ViewInterface"; }

private:
    ~AM_VST3_ViewInterface() override;
    void teardown();
    void tick();
    void takeEvents();

    std::atomic<Steinberg::uint32> refs_{1};
    AM_VST3_Processor* processor_;
    Steinberg::IPlugFrame* frame_ = nullptr;
    float viewX_ = 0, viewY_ = 0, viewWidth_ = kEditorWidth, viewHeight_ = kEditorHeight;
    bool attached_ = false;
    std::unique_ptr<AM_AGG_ViewMan> viewMan_;
    std::unique_ptr<AM_WindowsWindow> window_;
    AM_VST3_RunLoopHandler* runLoopHandler_ = nullptr;
};
