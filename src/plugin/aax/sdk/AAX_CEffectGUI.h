#pragma once
// The base of an AAX editor object, made by the factory the plug-in registered under procedure 1.
// The host hands it the instance's data model and, when it shows the editor, a view container:
// the host's native parent window, which also takes the editor's size and passes parameter
// clicks the host wants (automation shortcuts) to the host (SetViewContainer with null withdraws
// it). Host's GUI thread.
#include <cstdint>

#include "plugin/aax/sdk/AAX.h"
#include "plugin/aax/sdk/AAX_CEffectParameters.h"
#include "plugin/aax/sdk/AAX_CString.h"

class AAX_IViewContainer {
public:
    virtual ~AAX_IViewContainer() = default;
    // The native parent: an X11 window id.
    virtual void* GetPtr() = 0;
    // The modifier keys the host sees now.
    virtual AAX_Result GetModifiers(uint32_t* modifiers) = 0;
    virtual AAX_Result SetViewSize(AAX_Point& size) = 0;
    // A press on a parameter's control, for the host's own handling.
    virtual AAX_Result HandleParameterMouseDown(AAX_CParamID identifier, uint32_t modifiers) = 0;
};

class AAX_CEffectGUI {
public:
    virtual ~AAX_CEffectGUI() = default;

    void Initialize(AAX_CEffectParameters* effectParameters) { effectParameters_ = effectParameters; }
    AAX_CEffectParameters* GetEffectParameters() const { return effectParameters_; }
    void SetViewContainer(AAX_IViewContainer* container) {
        if (container != nullptr) {
            container_ = container;
            CreateViewContainer();
            UpdateAllParameters();
        } else {
            DeleteViewContainer();
            container_ = nullptr;
        }
    }
    AAX_IViewContainer* GetViewContainer() const { return container_; }
    void* GetViewContainerPtr() const { return container_ != nullptr ? container_->GetPtr() : nullptr; }

    virtual AAX_Result GetViewSize(AAX_Point* size) const = 0;
    virtual AAX_Result ParameterUpdated(AAX_CParamID) { return AAX_SUCCESS; }
    virtual void CreateViewContents() {}
    virtual void CreateViewContainer() {}
    virtual void DeleteViewContainer() {}
    // Every parameter of the data model, through ParameterUpdated.
    virtual void UpdateAllParameters() {
        int32_t count = 0;
        if (effectParameters_ == nullptr || effectParameters_->GetNumberOfParameters(&count) != AAX_SUCCESS)
            return;
        for (int32_t i = 0; i < count; ++i) {
            AAX_CString identifier;
            if (effectParameters_->GetParameterIDFromIndex(i, &identifier) == AAX_SUCCESS)
                ParameterUpdated(identifier.Get());
        }
    }

private:
    AAX_CEffectParameters* effectParameters_ = nullptr;
    AAX_IViewContainer* container_ = nullptr;
};
