/*
 * Two fakes stand in for real modules and a real product, so that a test can drive the base
 * classes and then inspect what they did. ProviderProduct builds its modules in createModules, and
 * each ParamsModule answers the base's queries from plain vectors filled there. Callbacks that
 * would otherwise act, such as loading a preset or opening a dialog, only record that they were
 * called. The two module pointers are null until createModules has run, so the osc helper works
 * only after that.
 */
#pragma once
// A small engaged product for the parameter provider, the shaping operations and the manager's
// messages: an oscillator-like module with stepped, continuous, meter, complex and aliased
// parameters, and an envelope module that declares modulation sources. A test may shape the
// parameter set in setupParameters and replace the data-folder dialog.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"

namespace vexa_provider_test {

// The one name fills both name arguments. Flags and revision are assigned afterwards because the
// constructor call does not take them.
inline ParamInfo row(const char* name, uint32_t type, float min, float max, float def, uint32_t flags,
                     int32_t revision = 0) {
    ParamInfo p(name, name, type, min, max, def, "");
    p.flags = flags;
    p.revision = revision;
    return p;
}

class ParamsModule : public AM_AudioObject {
public:
    ParamsModule(AM_AudioMan* owner, const char* name, std::vector<ParamInfo> params)
        : AM_AudioObject(owner, name), params_(std::move(params)) {
        // Counted from the member, because the constructor argument has already been moved from by
        // the initialiser list.
        parameterCount_ = static_cast<int32_t>(params_.size());
        // One zeroed byte buffer per parameter, in parameter order. A complex parameter with a
        // maximum of 16 gets 20 bytes, the other kinds get 4.
        for (const ParamInfo& p : params_)
            cells.emplace_back(p.kind() == AM_ParamType::kComplex ? static_cast<size_t>(p.maxValue) + 4 : 4, 0);
    }
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 16; }
    const ParamInfo* getParameterInfo(int32_t i) override {
        return i >= 0 && i < parameterCount_ ? &params_[static_cast<size_t>(i)] : nullptr;
    }
    // The pointer leads into the cell's own buffer, so it stays valid as long as that buffer is
    // not resized.
    void* getParameterPointer(int32_t i) override {
        return i >= 0 && i < parameterCount_ ? cells[static_cast<size_t>(i)].data() : nullptr;
    }
    // Only the parameter selected by valueNamesOf has names; any other index, or an empty list,
    // yields null and 0. The cast relies on AM_ValueName having the layout of a 32-character
    // array.
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override {
        if (index != valueNamesOf || valueNames.empty()) {
            *names = nullptr;
            return 0;
        }
        *names = reinterpret_cast<const AM_ValueName*>(valueNames.data());
        return static_cast<int32_t>(valueNames.size());
    }
    void parameterChanged(int32_t*, float*, float*) override { ++changes; }
    void getModSourceName(int32_t source, ModSourceName* out) override {
        out->setName(source < static_cast<int32_t>(sourceNames.size()) ? sourceNames[static_cast<size_t>(source)].c_str()
                                                                       : "unnamed");
        out->count = 1;
    }
    // Three names set both counts to 3. createModules calls this before addModule, so the counts
    // are in place when the module is added.
    void declareSources(std::vector<std::string> names) {
        sourceNames = std::move(names);
        modulatorCount_ = static_cast<int32_t>(sourceNames.size());
        valueSlotCount_ = modulatorCount_;
    }

    std::vector<ParamInfo> params_;
    std::vector<std::vector<uint8_t>> cells;
    std::vector<std::array<char, 32>> valueNames;
    // No valid index is -1, so no parameter has value names until a test or createModules picks
    // one.
    int32_t valueNamesOf = -1;
    std::vector<std::string> sourceNames;
    int changes = 0;
};

// Local indices of the oscillator's parameters.
enum OscParam : int32_t { kWave, kTune, kLevel, kData, kGlide, kCut, kSpare };

class ProviderProduct : public AM_ParaManServices {
public:
    ProviderProduct() : AM_ParaManServices(nullptr, 4) {
        std::strcpy(processDescription.makerName, "Ovra");
        std::strcpy(processDescription.productName, "ProviderTest");
        std::strcpy(processDescription.folderName, "ProviderTest");
        processDescription.isInstrument = 1;
        setTimerThreadEnabled(false);
    }

    void createModules() override {
        // The rows must stay in the order of OscParam, which indexes them below. The revisions
        // deliberately run against that order: Tune has 10, Wave 20, Glide 30 and Spare 40.
        std::vector<ParamInfo> osc = {
            row("Wave", AM_ParamType::kStepped, 0, 3, 0, 0x4 | 0x8, 20),
            row("Tune", AM_ParamType::kContinuous, -100, 100, 0, 0x4 | 0x8, 10),
            row("Level", AM_ParamType::kMeter, 0, 1, 0, 0),
            row("Data", AM_ParamType::kComplexRaw, 0, 16, 0, 0),
            row("Glide", AM_ParamType::kContinuous, 0, 1, 0, 0x4 | 0x8, 30),
            row("Cut", AM_ParamType::kContinuous, 0, 1, 0, 0x8),
            row("Spare", AM_ParamType::kContinuous, 5, 5, 5, 0x4, 40),
        };
        // "Cut" is also known by its former name "Cutoff".
        ParamInfo& cut = osc[kCut];
        // Cleared first so that only zeros follow the second name. The copy takes 11 bytes, 3 + 1
        // + 6 + 1, because a string copy would stop at the null after "Cut".
        std::memset(cut.shortName, 0, sizeof(cut.shortName));
        std::memcpy(cut.shortName, "Cut\0Cutoff\0", 11);
        cut.aliasMarker = 1;
        oscillator = new ParamsModule(this, "OSC: Oscillator", std::move(osc));
        oscillator->valueNames = {{"Sine"}, {"Saw"}, {"Square"}};
        oscillator->valueNamesOf = kWave;
        addModule(oscillator);
        envelopes = new ParamsModule(this, "ENV: Envelopes", {row("Att", AM_ParamType::kContinuous, 0, 1, 0, 0x8)});
        envelopes->declareSources({"Env1", "Env2", "Pressure"});
        addModule(envelopes);
    }
    // An empty function is skipped, so a test that needs no changes leaves shape unset.
    void setupParameters() override {
        if (shape)
            shape(*this);
    }
    // A null author is recorded as "(null)", since a std::string cannot be built from a null
    // pointer.
    void loadDefaultPreset(const char* author) override { authors.push_back(author != nullptr ? author : "(null)"); }
    void treeMessageHook(AM_Object*, int32_t message, int32_t, void*) override { hooked.push_back(message); }
    bool askForDataFolder(const AM_ProductNames&) override {
        ++dialogs;
        return false;
    }

    // The internal index of an oscillator parameter.
    int32_t osc(int32_t local) { return findParameterIndex(oscillator->getObjectIndex(), local); }
    // The result is dereferenced without a check, so the index must belong to an existing
    // parameter.
    ParamInfo& info(int32_t internal) { return *getParaMan()->paramInfoForSetup(internal); }
    AM_ModuleEntry* moduleEntry(int32_t index) { return moduleTable + index; }

    std::function<void(ProviderProduct&)> shape;
    ParamsModule* oscillator = nullptr;
    ParamsModule* envelopes = nullptr;
    std::vector<std::string> authors;
    std::vector<int32_t> hooked;
    int dialogs = 0;
};

}  // namespace vexa_provider_test
