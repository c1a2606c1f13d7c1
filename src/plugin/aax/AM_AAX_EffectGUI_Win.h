#pragma once
// The AAX editor object the GUI factory makes. When the host gives it a view container (its
// native pointer is the parent X11 window id) it builds the view interface, the view manager and
// the window inside it; withdrawing the container tears them down. The host drives the editor
// through idle. Host's GUI thread.
#include <memory>

#include "gui/AM_View_Interface.h"
#include "plugin/aax/sdk/AAX_CEffectGUI.h"

class AM_AGG_ViewMan;
class AM_WindowsWindow;

// The view interface of the AAX editor: control edits go to the instance's engine.
class AM_AAX_ViewInterface : public AM_View_Interface {
public:
    explicit AM_AAX_ViewInterface(AM_AudioMan* engine);
    AM_AudioMan* getAudioMan() override { return engine_; }
    void view_setParameter(int32_t id, const float* value) override;

private:
    AM_AudioMan* engine_;
};

class AM_AAX_EffectGUI_Win : public AAX_CEffectGUI {
public:
    static constexpr float kDefaultViewSize = 300.0f;

    AM_AAX_EffectGUI_Win();
    ~AM_AAX_EffectGUI_Win() override;
    // The editor's size while it exists, else the default square.
    AAX_Result GetViewSize(AAX_Point* size) const override;
    void CreateViewContents() override;
    void CreateViewContainer() override;
    void DeleteViewContainer() override;
    // One step of the host's idle: the window's events, then the editor's tick.
    void idle();

    AM_AGG_ViewMan* getViewMan() const { return viewMan_.get(); }
    AM_WindowsWindow* getWindow() const { return window_.get(); }

private:
    void teardown();

    std::unique_ptr<AM_AAX_ViewInterface> viewInterface_;
    std::unique_ptr<AM_AGG_ViewMan> viewMan_;
    std::unique_ptr<AM_WindowsWindow> window_;
    float width_ = kDefaultViewSize, height_ = kDefaultViewSize;
};
