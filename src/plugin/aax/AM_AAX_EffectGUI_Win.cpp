#include "plugin/aax/AM_AAX_EffectGUI_Win.h"

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Log.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_WindowsWindow.h"
#include "plugin/AM_PluginGui.h"
#include "plugin/aax/AM_AAX_Parameters.h"

AM_AAX_ViewInterface::AM_AAX_ViewInterface(AM_AudioMan* engine) : AM_View_Interface(engine), engine_(engine) {
    setPresetSuffix("tfx");
}

void AM_AAX_ViewInterface::view_setParameter(int32_t id, const float* value) {
    if (engine_ != nullptr && value != nullptr)
        if (const ParamInfo* info = getParamInfo(id, false)) {
            if (info->kind() == AM_ParamType::kComplex)
                engine_->setParameterValueComplex(id, value, 0);
            else
                engine_->setParameterValue(id, *value, 0);
        }
    AM_View_Interface::view_setParameter(id, value);
}

AM_AAX_EffectGUI_Win::AM_AAX_EffectGUI_Win() = default;

AM_AAX_EffectGUI_Win::~AM_AAX_EffectGUI_Win() {
    AM_STD::logString("~AM_AAX_EffectGUI_Win");
    teardown();
}

AAX_Result AM_AAX_EffectGUI_Win::GetViewSize(AAX_Point* size) const {
    AM_STD::logString("AM_AAX_EffectGUI_Win::GetViewSize (AAX_Point * oViewSize ) const");
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    size->vert = height_;
    size->horz = width_;
    return AAX_SUCCESS;
}

void AM_AAX_EffectGUI_Win::CreateViewContents() { AM_STD::logString("Hello CreateViewContents"); }

void AM_AAX_EffectGUI_Win::CreateViewContainer() {
    teardown();
    auto* parameters = dynamic_cast<AM_AAX_Parameters*>(GetEffectParameters());
    AM_AudioMan* engine = parameters != nullptr ? parameters->getEngine() : nullptr;
    if (engine == nullptr) {
        AM_STD::logString("AM_AAX_EffectGUI_Win::CreateViewContainer without an engine - no editor");
        return;
    }
    AM_PluginGui::prepare();
    void* parent = GetViewContainerPtr();
    viewInterface_ = std::make_unique<AM_AAX_ViewInterface>(engine);
    viewMan_ = std::make_unique<AM_AGG_ViewMan>(viewInterface_.get(), nullptr, nullptr, parent);
    AM_PluginGui::setUpViewMan(*viewMan_, *viewInterface_);
    AM_Rect rect{0, 0, 760, 512};
    viewMan_->initialize(rect);
    width_ = rect.width;
    height_ = rect.height;
    window_ = std::make_unique<AM_WindowsWindow>(int32_t(rect.width), int32_t(rect.height), parent, viewMan_.get());
    viewMan_->onTimer();
}

void AM_AAX_EffectGUI_Win::DeleteViewContainer() { teardown(); }

void AM_AAX_EffectGUI_Win::teardown() {
    window_.reset();
    if (viewMan_ != nullptr) {
        if (viewInterface_ != nullptr)
            viewInterface_->releasePresetListeners();
        viewMan_->beforeDelete();
        viewMan_.reset();
    }
    viewInterface_.reset();
    width_ = height_ = kDefaultViewSize;
}

void AM_AAX_EffectGUI_Win::idle() {
    if (window_ != nullptr)
        window_->processPendingEvents();
    if (viewMan_ != nullptr)
        viewMan_->onTimer();
}
