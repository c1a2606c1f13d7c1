#pragma once
// The AAX editor object the GUI factory makes. When the host gives it a view container (its
// native pointer is the parent X11 window id) it builds the view interface, the view manager and
// the window inside it and tells the container the editor's size; withdrawing the container tears
// them down. The host drives the editor through idle and tells it of parameter changes through
// ParameterUpdated. Host's GUI thread.
#include <memory>
#include <vector>

#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_View_Interface.h"
#include "plugin/aax/AM_AAX_Parameters.h"
#include "plugin/aax/sdk/AAX_CEffectGUI.h"

class AM_AGG_ViewMan;
class AM_AAX_EffectGUI_Win;
class AM_WindowsWindow;

// The view interface of the AAX editor. The editor may live apart from the data model, so it
// reads and writes everything through the data model's custom data and the host's parameter
// operations: copies of the module and parameter tables, published values as the host's
// normalised values, others and raw data as custom-data blocks. The engine itself is used only
// when the data model says it runs in this process. It registers with the data model, which then
// tells it of changes the host does not report; it unregisters before it goes.
class AM_AAX_ViewInterface : public AM_View_Interface, public AM_AAX_EditorLink {
public:
    // The host's modifier flags that hand a press on a published parameter's control to the host.
    static constexpr uint32_t kHostClickModifiers = 14;

    AM_AAX_ViewInterface(AAX_CEffectParameters* effectParameters, AM_AAX_EffectGUI_Win* gui, void* nativeWindow);
    ~AM_AAX_ViewInterface() override;

    // ---- the tables, from the copies
    const ParamInfo* getParamInfo(int32_t index, bool published) override;
    int32_t getNumParameters(bool published) override;
    int32_t getNumAllParameters() override;
    int32_t getNumModules() override;
    const AM_ModuleEntry* getModule(int32_t index) override;
    const AM_ModuleEntry* findModule(const char* name) override;
    float getParameterValue(int32_t index, bool published) override;

    // ---- the slots
    void setEditorSize(int32_t width, int32_t height) override;
    // Copies the tables, registers with the data model and finds the engine when it is here.
    void attachViewMan(AM_ViewMan* viewMan) override;
    // Unregisters from the data model and frees the copies.
    void detachViewMan();
    AM_AudioMan* getAudioMan() override { return audioMan_; }
    void view_setParameter(int32_t id, const float* value) override;
    bool parameterMouseDown(int32_t id, uint32_t modifiers) override;
    void getParameterText(int32_t id, const float* value, char (&text)[32]) override;
    const float* getValuePointer(int32_t id) override;
    void setGesture(int32_t id, int32_t begin) override;
    bool copyProcessDescription(ProcessDescription* target) override;
    void* getHostWindow() override { return nativeWindow_; }
    void nativePresetChanged(const char*) override { presentPresetChanged(); }
    void presentPresetChanged() override;
    std::vector<uint8_t> getStateInfo(const char* listName) override;
    bool setStateInfo(const char* text, int32_t size, const char* listName, int32_t flag) override;
    bool getFxpImage(std::vector<uint8_t>& image) override;

    // ---- what the data model tells it (main thread)
    using AM_View_Interface::extern_setParameter;
    void extern_setParameter(int32_t index, const float* value, int32_t flags) override;

    bool isRegistered() const { return registered_; }

private:
    // The AAX identifier of a published parameter, "" for others.
    std::string identifierOf(const ParamInfo& info) const;
    bool isPublished(const ParamInfo& info) const;
    // PCore "SelMod" set to the module of a list of module presets; answers whether it was.
    bool selectModuleOf(const char* listName);
    void deselectModule();
    AAX_Result customData(AAX_CTypeID block, uint32_t size, void* data);
    bool blockSize(AAX_CTypeID block, uint32_t& size);

    AAX_CEffectParameters* effectParameters_;
    AM_AAX_EffectGUI_Win* gui_;
    void* nativeWindow_;
    AM_AudioMan* audioMan_ = nullptr;
    std::vector<ParamInfo> paramCopies_;
    std::vector<AM_ModuleEntry> moduleCopies_;
    std::vector<int32_t> publishedToInternal_;
    std::vector<uint8_t> rawBuffer_;  // raw-data values; grown, never shrunk
    bool registered_ = false;
};

class AM_AAX_EffectGUI_Win : public AAX_CEffectGUI {
public:
    static constexpr float kDefaultViewSize = 300.0f;

    AM_AAX_EffectGUI_Win();
    ~AM_AAX_EffectGUI_Win() override;
    // The editor's size while it exists, else the default square.
    AAX_Result GetViewSize(AAX_Point* size) const override;
    // A published parameter (its identifier) changed: its controls show the value.
    AAX_Result ParameterUpdated(AAX_CParamID identifier) override;
    void CreateViewContents() override;
    void CreateViewContainer() override;
    void DeleteViewContainer() override;
    // One step of the host's idle: the window's events, then the editor's tick.
    void idle();

    AM_AGG_ViewMan* getViewMan() const { return viewMan_.get(); }
    AM_WindowsWindow* getWindow() const { return window_.get(); }
    AM_AAX_ViewInterface* getViewInterface() const { return viewInterface_.get(); }

private:
    void teardown();

    std::unique_ptr<AM_AAX_ViewInterface> viewInterface_;
    std::unique_ptr<AM_AGG_ViewMan> viewMan_;
    std::unique_ptr<AM_WindowsWindow> window_;
    float width_ = kDefaultViewSize, height_ = kDefaultViewSize;
};
