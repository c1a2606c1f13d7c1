#pragma once
// The AAX editor object the GUI factory makes. Until the editor is built inside the host's view
// container it has no view manager, and answers the host as an editor without one does.
// Host's GUI thread.
#include "plugin/aax/sdk/AAX_CEffectGUI.h"

class AM_AAX_EffectGUI_Win : public AAX_CEffectGUI {
public:
    static constexpr float kDefaultViewSize = 300.0f;

    ~AM_AAX_EffectGUI_Win() override;
    AAX_Result GetViewSize(AAX_Point* size) const override;
    void CreateViewContents() override;
};
