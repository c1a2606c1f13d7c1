#include "plugin/vst3/AM_Base_View_Interface.h"

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "plugin/AM_ViewChangeMarks.h"

#include <algorithm>

AM_Base_View_Interface::AM_Base_View_Interface(AM_AudioMan* engine) : AM_View_Interface(engine), engineOfView_(engine) {
    AM_STD::logString("AM_Base_View_Interface::AM_Base_View_Interface()");
    setPresetSuffix("fxp");
}

AM_Base_View_Interface::~AM_Base_View_Interface() { AM_STD::logString("AM_Base_View_Interface::~AM_Base_View_Interface()"); }

const ParamInfo* AM_Base_View_Interface::getParamInfo(int32_t index, bool published) {
    if (parameterCopies_.empty())
        return nullptr;
    if (published)
        index = internalOfPublished(index);
    if (index < 0 || size_t(index) >= parameterCopies_.size())
        return nullptr;
    return &parameterCopies_[size_t(index)];
}

int32_t AM_Base_View_Interface::getNumAllParameters() { return int32_t(parameterCopies_.size()); }

int32_t AM_Base_View_Interface::getNumModules() { return int32_t(moduleCopies_.size()); }

const AM_ModuleEntry* AM_Base_View_Interface::getModule(int32_t index) {
    // Checked here: a control's stale index must not read outside the table.
    if (index < 0 || size_t(index) >= moduleCopies_.size())
        return nullptr;
    return &moduleCopies_[size_t(index)];
}

int32_t AM_Base_View_Interface::internalOfPublished(int32_t published) const {
    if (published < 0 || size_t(published) >= publishedToInternal_.size())
        return -1;
    return publishedToInternal_[size_t(published)];
}

void AM_Base_View_Interface::attachViewMan(AM_ViewMan* viewMan) {
    if (engineOfView_ != nullptr) {
        moduleCopies_.clear();
        const int32_t modules = engineOfView_->getNumModules();
        for (int32_t i = 0; i < modules; ++i)
            if (const AM_ModuleEntry* entry = engineOfView_->getModule(i)) {
                moduleCopies_.push_back(*entry);
                moduleCopies_.back().moduleTag |= kModuleFlag;
            } else {
                moduleCopies_.emplace_back();
            }
        parameterCopies_.clear();
        const int32_t count = engineOfView_->getNumParameters(false);
        int32_t published = 0;
        for (int32_t i = 0; i < count; ++i) {
            const ParamInfo* info = engineOfView_->getParamInfo(i, false);
            parameterCopies_.push_back(info != nullptr ? *info : ParamInfo());
            if (info != nullptr && (info->flags & 4) != 0 && info->publishedIndex >= 0)
                published = std::max(published, info->publishedIndex + 1);
        }
        publishedToInternal_.assign(size_t(published), -1);
        for (int32_t i = 0; i < count; ++i) {
            const ParamInfo& copy = parameterCopies_[size_t(i)];
            if ((copy.flags & 4) != 0 && copy.kind() != 4 && copy.publishedIndex >= 0 && copy.publishedIndex < published)
                publishedToInternal_[size_t(copy.publishedIndex)] = i;
        }
    }
    showing_ = viewMan != nullptr;
    AM_View_Interface::attachViewMan(viewMan);
}

float AM_Base_View_Interface::getParameterValue(int32_t index, bool published) {
    if (engineOfView_ == nullptr || getParamInfo(index, published) == nullptr)
        return 0.0f;
    return engineOfView_->getDisplayedValue(index, published);
}

void AM_Base_View_Interface::extern_setParameter(int32_t id, const float* value, bool published) {
    if (showing_)
        AM_View_Interface::extern_setParameter(id, value, published);
}

void AM_Base_View_Interface::showExternalChanges(AM_ViewChangeMarks& marks) {
    if (!showing_) {
        marks.clear();
        return;
    }
    marks.take(
        [this](int32_t id) {
            if (!hasConnection(id))
                return;
            if (const float* value = getValuePointer(id))
                extern_setParameter(id, value, false);
        },
        [this] {
            // A state or a program was loaded: every value, and the preset's name.
            refreshControls();
            presentPresetChanged();
        });
}

void AM_Base_View_Interface::presentPresetChanged() {
    if (!showing_)
        return;
    AM_PresetListHooks* hooks = AM_ViewHooks::get().presetLists;
    const ParamInfo* file = findParameter("PCore", "PFile");
    ModulePresetList* list = findPresetListener("Presets");
    if (hooks == nullptr || file == nullptr || list == nullptr)
        return;
    const std::string text = getTextParameter(file->ParamID, 255);
    if (text.size() <= 4)
        return;
    const size_t dot = text.rfind('.');
    const bool split = dot != std::string::npos && dot >= 1;
    const std::string name = split ? text.substr(0, dot) : text;
    const std::string extension = split ? text.substr(dot + 1) : std::string();
    AM_STD::log("%s::presentPresetChanged %s %s", logName(), name.c_str(), extension.c_str());
    hooks->postPresetChanged(list, name.c_str(), extension.c_str());
}

void AM_Base_View_Interface::externSetPresetName(const char* name) {
    AM_PresetListHooks* hooks = AM_ViewHooks::get().presetLists;
    ModulePresetList* list = findPresetListener("Presets");
    if (name == nullptr || hooks == nullptr || list == nullptr)
        return;
    if (hooks->getCurrentPresetName(list) != name)
        hooks->setCurrentPreset(list, name);
    if (getViewMan() != nullptr)
        getViewMan()->refreshPresetName();
    AM_STD::logString("externSetPresetName");
}

bool AM_Base_View_Interface::getFxpImage(std::vector<uint8_t>& image) {
    image.clear();
    AM_AudioMan* engine = getAudioMan();
    int32_t size = 0;
    const char* text = engine != nullptr ? engine->getStateInfo(&size, 0, nullptr) : nullptr;
    if (text == nullptr || size <= 0)
        return false;
    // The engine's text buffer is rewritten by its next state request: copied at once.
    image.assign(kFxpHeaderSize + size_t(size), 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    auto tag = [](const char (&code)[5]) {
        return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
               uint32_t(uint8_t(code[3]));
    };
    put(0, tag("CcnK"));
    put(4, uint32_t(size) + 52);
    put(8, tag("FPCh"));
    put(12, 1);
    put(16, uint32_t(engine->getPlugInID()));
    put(20, 1);
    put(24, uint32_t(std::max(engine->getNumParameters(true), 0)));
    AM_PresetListHooks* hooks = AM_ViewHooks::get().presetLists;
    ModulePresetList* list = findPresetListener("Presets");
    std::string name = hooks != nullptr && list != nullptr ? hooks->getCurrentPresetName(list) : std::string();
    if (name.empty())
        name = "init";
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 27), image.begin() + 28);
    put(56, uint32_t(size));
    std::copy_n(reinterpret_cast<const uint8_t*>(text), size_t(size), image.begin() + kFxpHeaderSize);
    return true;
}

const ParamInfo* AM_Base_View_Interface::publishedParameter(int32_t id) {
    const ParamInfo* info = getParamInfo(id, false);
    return info != nullptr && (info->flags & 4) != 0 && info->publishedIndex >= 0 ? info : nullptr;
}

const ParamInfo* AM_Base_View_Interface::setEngineValue(int32_t id, const float* value) {
    AM_AudioMan* engine = getAudioMan();
    const ParamInfo* info = getParamInfo(id, false);
    if (engine == nullptr || info == nullptr || value == nullptr)
        return nullptr;
    if (info->kind() == AM_ParamType::kComplex) {
        engine->setParameterValueComplex(id, value, 0);
        return nullptr;
    }
    engine->setParameterValue(id, *value, 0);
    return publishedParameter(id);
}

float AM_Base_View_Interface::normalizedValue(const ParamInfo& info, float value) {
    const float range = info.maxValue - info.minValue;
    return range == 0.0f ? 0.0f : std::clamp((value - info.minValue) / range, 0.0f, 1.0f);
}
