#pragma once
// The base of an AAX editor object, made by the factory the plug-in registered under procedure 1.
// The host hands it the instance's data model and, when it shows the editor, a view container
// (SetViewContainer with null withdraws it). Host's GUI thread.
#include "plugin/aax/sdk/AAX.h"

class AAX_CEffectParameters;

class AAX_CEffectGUI {
public:
    virtual ~AAX_CEffectGUI() = default;

    void Initialize(AAX_CEffectParameters* effectParameters) { effectParameters_ = effectParameters; }
    AAX_CEffectParameters* GetEffectParameters() const { return effectParameters_; }
    // The view container is the host's native parent; the editor builds itself inside it.
    void SetViewContainer(void* container) {
        container_ = container;
        if (container != nullptr) {
            CreateViewContainer();
            UpdateAllParameters();
        } else {
            DeleteViewContainer();
        }
    }
    void* GetViewContainerPtr() const { return container_; }

    virtual AAX_Result GetViewSize(AAX_Point* size) const = 0;
    virtual AAX_Result ParameterUpdated(AAX_CParamID) { return AAX_SUCCESS; }
    virtual void CreateViewContents() {}
    virtual void CreateViewContainer() {}
    virtual void DeleteViewContainer() {}
    virtual void UpdateAllParameters() {}

private:
    AAX_CEffectParameters* effectParameters_ = nullptr;
    void* container_ = nullptr;
};
