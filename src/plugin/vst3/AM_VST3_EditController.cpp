// The edit-controller side of the VST 3 object: the parameter list and its ID spaces, value
// conversions and texts, the MIDI mapping onto the controller proxies, units and the program list.
// Every value lives in the engine; the controller keeps only the program and the proxies' values.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Log.h"
#include "plugin/AM_HostValue.h"
#include "plugin/vst3/AM_VST3_EngineCalls.h"
#include "plugin/vst3/AM_VST3_Processor.h"
#include "plugin/vst3/AM_VST3_ViewInterface.h"
#include "plugin/vst3/OvraParameter.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

bool isBypassName(std::string_view name) {
    constexpr std::string_view kBypass = "bypass";
    return name.size() == kBypass.size() &&
           std::equal(name.begin(), name.end(), kBypass.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

int32 round127(double v) { return static_cast<int32>(std::floor(static_cast<float>(v) * 127.0f + 0.5f)); }

}  // namespace

AM_VST3_Processor::IdKind AM_VST3_Processor::kindOf(ParamID id) const {
    if (id < kInternalIdBase)
        return IdKind::Published;
    if (id < kProxyIdBase)
        return IdKind::Internal;
    if (id < kProxyIdBase + kProxyCount)
        return IdKind::Proxy;
    if (id == kBypassId)
        return IdKind::Bypass;
    if (id == kProgramId && !noProgramParameter)
        return IdKind::Program;
    return IdKind::Invalid;
}

const ParamInfo* AM_VST3_Processor::paramInfoOf(ParamID id) const {
    if (audioMan == nullptr)
        return nullptr;
    if (id < kInternalIdBase)
        return audioMan->getParamInfo(static_cast<int32_t>(id), true);
    if (id < kProxyIdBase)
        return audioMan->getParamInfo(static_cast<int32_t>(id - kInternalIdBase), false);
    return nullptr;
}

void AM_VST3_Processor::logBadParameter(const char* operation, ParamID id) const {
    AM_STD::log("ERROR: AM_VST3_Processor::%s - no parameter with ID %d", operation, static_cast<int64_t>(id));
}

int32 PLUGIN_API AM_VST3_Processor::getParameterCount() {
    HostCall call(*this);
    const int32 published = audioMan != nullptr ? audioMan->getNumParameters(true) : 0;
    return published + kProxyCount + (noProgramParameter ? 0 : 1);
}

tresult PLUGIN_API AM_VST3_Processor::getParameterInfo(int32 position, ParameterInfo& info) {
    const int32 published = audioMan != nullptr ? audioMan->getNumParameters(true) : 0;
    if (position < 0 || position >= getParameterCount())
        return kInvalidArgument;
    // Every field is written: what the host passed in is no part of the answer.
    info = ParameterInfo{};
    char text[64];
    if (position == published + kProxyCount) {
        info.id = kProgramId;
        AM_VST3_Text::toUtf16("Program", info.title, 128);
        AM_VST3_Text::toUtf16("PRG", info.shortTitle, 128);
        info.stepCount = kProgramCount - 1;
        info.flags = ParameterInfo::kIsProgramChange;
        return kResultOk;
    }
    if (position >= published) {
        const int32 k = position - published;
        info.id = kProxyIdBase + static_cast<ParamID>(k);
        std::snprintf(text, sizeof(text), "CC %d, CH %d", k / 16, k % 16 + 1);
        AM_VST3_Text::toUtf16(text, info.title, 128);
        AM_VST3_Text::toUtf16(text, info.shortTitle, 128);
        info.stepCount = 127;
        return kResultOk;
    }
    const ParamInfo* p = audioMan->getParamInfo(position, true);
    if (p == nullptr)
        return kInvalidArgument;
    const OvraParameter parameter(*p);
    const ParameterInfo& built = parameter.getInfo();
    info.id = static_cast<ParamID>(position);
    std::copy(std::begin(built.title), std::end(built.title), std::begin(info.title));
    std::copy(std::begin(built.shortTitle), std::end(built.shortTitle), std::begin(info.shortTitle));
    info.flags = built.flags & ParameterInfo::kCanAutomate;
    info.stepCount = built.stepCount;
    if (isBypassName(p->longNameText()) || isBypassName(p->shortNameText())) {
        info.flags |= ParameterInfo::kIsBypass;
        info.stepCount = 1;
    }
    // The default a host shows and saves at insert is what the instance plays then.
    info.defaultNormalizedValue = static_cast<size_t>(position) < startingValues_.size()
                                      ? startingValues_[static_cast<size_t>(position)]
                                      : OvraParameter::normalize(*p, p->defaultValue);
    info.unitId = p->ownerIndex + 1;
    return kResultOk;
}

tresult PLUGIN_API AM_VST3_Processor::getParamStringByValue(ParamID id, ParamValue v, String128 string) {
    if (string == nullptr)
        return kInvalidArgument;
    char text[128];
    switch (kindOf(id)) {
    case IdKind::Program:
    case IdKind::Proxy:
        std::snprintf(text, sizeof(text), "%d", round127(v));
        AM_VST3_Text::toUtf16(text, string, 128);
        return kResultOk;
    case IdKind::Published:
        if (const ParamInfo* p = paramInfoOf(id)) {
            const OvraParameter parameter(*p);
            if (p->kind() == AM_ParamType::kStepped) {
                const AM_ValueName* names = nullptr;
                const int32_t count = AM_VST3_Engine::getValueStrings(*audioMan, p->ParamID, &names);
                const double position = parameter.toPlain(v) - p->minValue;
                if (names != nullptr && position >= 0.0 && position < count) {
                    std::snprintf(text, sizeof(text), "%.*s", 31, names[static_cast<int32_t>(position)]);
                    AM_VST3_Text::toUtf16(text, string, 128);
                    return kResultOk;
                }
            }
            parameter.toString(v, string);
            return kResultOk;
        }
        break;
    default:
        break;
    }
    logBadParameter("getParamStringByValue", id);
    return kInvalidArgument;
}

tresult PLUGIN_API AM_VST3_Processor::getParamValueByString(ParamID id, TChar* string, ParamValue& v) {
    char text[256];
    AM_VST3_Text::toUtf8(string, text, sizeof(text));
    switch (kindOf(id)) {
    case IdKind::Program:
    case IdKind::Proxy: {
        long long number = 0;
        if (std::sscanf(text, "%lld", &number) != 1)
            return kInvalidArgument;
        v = std::clamp(static_cast<double>(number) / 127.0, 0.0, 1.0);
        return kResultOk;
    }
    case IdKind::Published:
        if (const ParamInfo* p = paramInfoOf(id)) {
            OvraParameter(*p).fromString(string, v);
            return kResultOk;
        }
        break;
    default:
        break;
    }
    logBadParameter("getParamValueByString", id);
    return kInvalidArgument;
}

ParamValue PLUGIN_API AM_VST3_Processor::normalizedParamToPlain(ParamID id, ParamValue v) {
    switch (kindOf(id)) {
    case IdKind::Program:
        return std::min(v * 127.0, 127.0);
    case IdKind::Proxy:
        return round127(v);
    case IdKind::Published:
        if (const ParamInfo* p = paramInfoOf(id))
            return OvraParameter::denormalize(*p, static_cast<float>(v), false);
        break;
    default:
        break;
    }
    logBadParameter("normalizedParamToPlain", id);
    return 0.0;
}

ParamValue PLUGIN_API AM_VST3_Processor::plainParamToNormalized(ParamID id, ParamValue plain) {
    switch (kindOf(id)) {
    case IdKind::Program:
    case IdKind::Proxy:
        return std::isnan(plain) ? 0.0 : std::clamp(plain / 127.0, 0.0, 1.0);
    case IdKind::Published:
        if (const ParamInfo* p = paramInfoOf(id))
            return OvraParameter::normalize(*p, static_cast<float>(plain));
        break;
    default:
        break;
    }
    logBadParameter("plainParamToNormalized", id);
    return 0.0;
}

ParamValue PLUGIN_API AM_VST3_Processor::getParamNormalized(ParamID id) {
    HostCall call(*this);
    switch (kindOf(id)) {
    case IdKind::Program:
        return currentProgram.load(std::memory_order_relaxed) / 127.0;
    case IdKind::Proxy:
        return ccValues[id - kProxyIdBase].load(std::memory_order_relaxed) / 127.0;
    case IdKind::Published:
        if (const ParamInfo* p = paramInfoOf(id))
            return OvraParameter::normalize(*p, audioMan->getDisplayedValue(p->ParamID, false));
        break;
    default:
        break;
    }
    logBadParameter("getParamNormalized", id);
    return 0.0;
}

tresult PLUGIN_API AM_VST3_Processor::setParamNormalized(ParamID id, ParamValue value) {
    HostCall call(*this);
    if (audioMan == nullptr)
        return kResultFalse;
    float v = 0.0f;
    if (!AM_HostValue::take(value, refusedValues_, "AM_VST3_Processor::setParamNormalized", id, v))
        return kInvalidArgument;
    switch (kindOf(id)) {
    case IdKind::Program:
        applyProgramChange(round127(v), false);
        return kResultOk;
    case IdKind::Proxy:
        setProxy(static_cast<int32>(id - kProxyIdBase), v, 0, false);
        return kResultOk;
    case IdKind::Published:
        if (const ParamInfo* p = paramInfoOf(id)) {
            // Hosts call this from their UI threads while process runs: the engine takes the
            // value with its next block.
            audioMan->postParameterValue(p->ParamID, OvraParameter::denormalize(*p, v, false), false);
            viewChanges_.mark(p->ParamID);
            return kResultOk;
        }
        break;
    default:
        break;
    }
    logBadParameter("setParamNormalized", id);
    return kInvalidArgument;
}

tresult PLUGIN_API AM_VST3_Processor::setComponentHandler(IComponentHandler* handler) {
    HostCall call(*this);
    if (handler == componentHandler)
        return kResultOk;
    if (componentHandler != nullptr)
        componentHandler->release();
    componentHandler = handler;
    if (componentHandler != nullptr)
        componentHandler->addRef();
    return kResultOk;
}

IPlugView* PLUGIN_API AM_VST3_Processor::createView(FIDString name) {
    HostCall call(*this);
    if (name == nullptr || (std::strcmp(name, "editor") != 0 && std::strcmp(name, "Editor") != 0) || audioMan == nullptr)
        return nullptr;
    // One view per processor: the host gets a reference, the processor keeps one.
    if (view_ == nullptr)
        view_ = new AM_VST3_ViewInterface(this);
    view_->addRef();
    return view_;
}

tresult PLUGIN_API AM_VST3_Processor::getMidiControllerAssignment(int32 /*busIndex*/, int16 channel,
                                                                 CtrlNumber controller, ParamID& id) {
    // Only the 130 proxied controllers on the 16 channels name parameters.
    if (channel < 0 || channel > 15 || controller < 0 || controller >= kProxyControllers)
        return kResultFalse;
    id = kProxyIdBase + static_cast<ParamID>(16 * controller + channel);
    return kResultTrue;
}

int32 PLUGIN_API AM_VST3_Processor::getUnitCount() {
    return (audioMan != nullptr ? audioMan->getNumModules() : 0) + 1;
}

tresult PLUGIN_API AM_VST3_Processor::getUnitInfo(int32 index, UnitInfo& info) {
    if (index == 0) {
        info = UnitInfo{};
        info.id = kRootUnitId;
        info.parentUnitId = kNoParentUnitId;
        info.programListId = 0;
        AM_VST3_Text::toUtf16("Root", info.name, 128);
        return kResultOk;
    }
    const AM_ModuleEntry* module =
        audioMan != nullptr && index > 0 && index <= audioMan->getNumModules() ? audioMan->getModule(index - 1) : nullptr;
    if (module == nullptr)
        return kInvalidArgument;
    info = UnitInfo{};
    info.id = index;
    info.parentUnitId = kRootUnitId;
    info.programListId = kNoProgramListId;
    char name[sizeof(module->longName) + 1] = {};
    std::memcpy(name, module->longName, sizeof(module->longName));
    AM_VST3_Text::toUtf16(name, info.name, 128);
    return kResultOk;
}

int32 PLUGIN_API AM_VST3_Processor::getProgramListCount() { return noProgramParameter ? 0 : 1; }

tresult PLUGIN_API AM_VST3_Processor::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (noProgramParameter)
        return kNotImplemented;
    if (listIndex != 0)
        return kInvalidArgument;
    info = ProgramListInfo{};
    info.id = 0;
    AM_VST3_Text::toUtf16("program", info.name, 128);
    info.programCount = kProgramCount;
    return kResultOk;
}

tresult PLUGIN_API AM_VST3_Processor::getProgramName(ProgramListID /*listId*/, int32 program, String128 name) {
    if (noProgramParameter)
        return kNotImplemented;
    if (name == nullptr)
        return kInvalidArgument;
    char text[256];
    if (audioMan == nullptr || !AM_VST3_Engine::getMidiProgramName(*audioMan, program, text, sizeof(text)))
        std::snprintf(text, sizeof(text), "Program %d", program);
    AM_VST3_Text::toUtf16(text, name, 128);
    return kResultOk;
}
