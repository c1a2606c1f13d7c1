#include "plugin/aax/AM_AAX_EffectGUI_Win.h"

#include "foundation/AM_Log.h"

AM_AAX_EffectGUI_Win::~AM_AAX_EffectGUI_Win() { AM_STD::logString("~AM_AAX_EffectGUI_Win"); }

AAX_Result AM_AAX_EffectGUI_Win::GetViewSize(AAX_Point* size) const {
    AM_STD::logString("AM_AAX_EffectGUI_Win::GetViewSize (AAX_Point * oViewSize ) const");
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    size->vert = kDefaultViewSize;
    size->horz = kDefaultViewSize;
    return AAX_SUCCESS;
}

void AM_AAX_EffectGUI_Win::CreateViewContents() { AM_STD::logString("Hello CreateViewContents"); }
