/*
 * Builds a complete small engine that preset tests can change, write out and read back. Instrument
 * adds four modules to a ParamsEngine, engages it and creates the AM_PresetText under test on top
 * of the parameter manager and a HooksDouble. Tests address a parameter by module and local index,
 * which is turned into the manager's global index. Values go in through the manager, while the
 * doubles record commands, lookups and options for later checks. state() and setting() produce
 * preset output, and read() feeds text back in.
 */
#pragma once
// A small instrument for the preset writer and reader tests: the parameter manager with two
// oscillators (named, stepped, continuous, selector, complex and locked parameters), a module of
// modulation sources with a parameter reference, and an inactive filter; plus doubles of the
// audio manager's preset hooks (options, adopted objects) and of the script engine.
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/params/AM_ParaMan.h"
#include "engine/params/ParaManFixture.h"
#include "engine/presets/AM_PresetText.h"

namespace presetrw_test {

using vexa_params_test::ParamsEngine;
using vexa_params_test::ParamsModule;
using vexa_params_test::param;

// Passed as flags to param(): kNamed marks Wave, which also gets value names through setNames, and
// kBytes marks the text cell Name.
inline constexpr uint32_t kNamed = 0x4000;
inline constexpr uint32_t kBytes = 0x8000000;

// A module with value names for some stepped parameters and chosen modulation-source names.
class InstrumentModule : public ParamsModule {
public:
    using ParamsModule::ParamsModule;

    // Hands out a pointer into valueNames without copying, so it holds only until setNames is
    // called again for that index. A parameter without names gives null and 0.
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override {
        auto it = valueNames.find(index);
        if (it == valueNames.end()) {
            *names = nullptr;
            return 0;
        }
        *names = reinterpret_cast<const AM_ValueName*>(it->second.data());
        return static_cast<int32_t>(it->second.size());
    }
    // Only sources covered by sourceNames are answered here; for MODS with three names, source 3
    // and above fall back to ParamsModule. sourceFlags may be shorter than the names, and a
    // missing entry counts as 0.
    void getModSourceName(int32_t source, ModSourceName* out) override {
        if (source < static_cast<int32_t>(sourceNames.size())) {
            out->setName(sourceNames[static_cast<size_t>(source)].c_str());
            out->count = 1;
            out->flags = sourceFlags.size() > static_cast<size_t>(source) ? sourceFlags[static_cast<size_t>(source)] : 0;
        } else {
            ParamsModule::getModSourceName(source, out);
        }
    }
    // Keeps its own copy of each command for the test to check. The answer is the same for every
    // command and is false unless the test sets resetsComplex.
    bool executeCommand(const char* command) override {
        commands.emplace_back(command);
        return resetsComplex;
    }
    void setNames(int32_t local, std::vector<std::string> names) {
        auto& list = valueNames[local];
        list.clear();
        for (const std::string& n : names) {
            // Zero-filled, with at most 31 characters copied in, so a terminator remains even for
            // a name that is cut. The fixed 32 bytes matter because getValueStrings presents the
            // list as an array of AM_ValueName.
            std::array<char, 32> entry{};
            std::strncpy(entry.data(), n.c_str(), 31);
            list.push_back(entry);
        }
    }

    std::map<int32_t, std::vector<std::array<char, 32>>> valueNames;
    std::vector<std::string> sourceNames;
    std::vector<std::string> commands;
    bool resetsComplex = false;
};

// Local indices of the oscillators' parameters.
enum Osc : int32_t { kWave, kOct, kTune, kSrc, kWide, kCurve, kName, kHold, kInst, kOscCount };

// The order must match the Osc enum, since tests use its values as local indices: Wave is 0, Inst
// is 8 and kOscCount is 9. For the complex parameters the upper limit is the cell size in bytes,
// 40 for Curve and 24 for Name. Hold starts at 5, neither zero nor a limit, so a reset to the
// default can be told from a reset to zero.
inline std::vector<ParamInfo> oscParameters() {
    return {param("Wave", AM_ParamType::kStepped, 0, 5, 0, kNamed),
            param("Oct", AM_ParamType::kStepped, -2, 2, 0),
            param("Tune", AM_ParamType::kContinuous, -100, 100, 0),
            param("Src", AM_ParamType::kStepped, 0, 0, 0, AM_ParamFlag::kModSourceSelector),
            param("Wide", AM_ParamType::kStepped, 0, 10, 0, AM_ParamFlag::kModSourceSelector),
            param("Curve", AM_ParamType::kComplexRaw, 0, 40, 0),
            param("Name", AM_ParamType::kComplexText, 0, 24, 0, kBytes),
            param("Hold", AM_ParamType::kContinuous, 0, 10, 5),
            param("Inst", AM_ParamType::kStepped, 0, 4, 0, AM_ParamFlag::kNotLockable)};
}

// The hooks of the audio manager that the writer and reader use.
class HooksDouble : public AM_PresetTextHooks {
public:
    AM_PresetAdapter* findAdoptedObject(const char* productName) override {
        // Recorded before the lookup, so that names without an adapter show up as well.
        asked.emplace_back(productName);
        auto it = adapters.find(productName);
        return it != adapters.end() ? it->second : nullptr;
    }
    void setOption(int32_t option, int32_t value) override { options[option] = value; }
    int32_t getOption(int32_t option) override {
        // Looks up with find instead of operator[], so reading an unset option returns 0 without
        // adding it. The map then holds just what was really set.
        auto it = options.find(option);
        return it != options.end() ? it->second : 0;
    }
    std::string autoTagFeatures() override { return autoTag; }
    bool computeFeatureText(std::string& text) override {
        // The text is overwritten even when there are no features; the return value alone tells
        // whether it counts.
        text = features;
        return !features.empty();
    }

    std::map<std::string, AM_PresetAdapter*> adapters;
    std::vector<std::string> asked;
    std::map<int32_t, int32_t> options;
    std::string autoTag = "off";
    std::string features;
};

// An adapter of a sibling product whose oscillator section is "Osc" with the key "Pitch".
class AdapterDouble : public AM_PresetAdapter {
public:
    // Only begin and finish go into calls, so the list shows their order and whether an import was
    // completed.
    void beginImport() override { calls.push_back("begin"); }
    bool defaultsApply() override { return defaults; }
    void setPatchVersion(int32_t v) override { version = v; }
    bool takesSection(const char* name) override { return std::string(name) == "OSC1"; }
    // Renames one key and passes all others through unchanged; the section is not looked at.
    std::string mapKey(const char*, const char* key) override { return std::string(key) == "Pitch" ? "Tune" : key; }
    void finishImport() override { calls.push_back("finish"); }

    bool defaults = false;
    int32_t version = 0;
    std::vector<std::string> calls;
};

// Member order matters: members are destroyed in reverse, so text goes first, while the engine and
// hooks it was given still exist.
struct Instrument {
    ParamsEngine engine;
    InstrumentModule* osc1 = nullptr;
    InstrumentModule* osc2 = nullptr;
    InstrumentModule* mods = nullptr;
    InstrumentModule* vcf = nullptr;
    HooksDouble hooks;
    std::unique_ptr<AM_PresetText> text;

    Instrument() {
        osc1 = add("OSC1: Oscillator 1", oscParameters());
        osc2 = add("OSC2: Oscillator 2", oscParameters());
        mods = add("MODS: Modulators", {param("Ref", AM_ParamType::kParamReference, -1, 0, -1)}, 3);
        // One name for each of the three modulators. "LFO 1" contains a space, so source names
        // with spaces are covered too.
        mods->sourceNames = {"Env1", "CtrlA", "LFO 1"};
        vcf = add("VCF1: Filter", {param("Cut", AM_ParamType::kContinuous, 0, 100, 50)});
        for (InstrumentModule* osc : {osc1, osc2})
            osc->setNames(kWave, {"Saw", "Square", "Tri", "Sine"});
        // All modules and value names are in place before the engine is engaged; the patch version
        // is set after that, and the writer and reader are created last, on the finished setup.
        engine.engage();
        AM_ParaMan& pm = *engine.para;
        pm.setPatchVersion(0x10001, true);
        text = std::make_unique<AM_PresetText>(pm, engine, &hooks);
    }

    // The raw pointer is for access only: the module is handed to the engine's root, and nothing
    // in Instrument deletes it.
    InstrumentModule* add(const char* name, std::vector<ParamInfo> params, int32_t modulators = 0) {
        auto* m = new InstrumentModule(&engine, name, std::move(params), modulators);
        engine.root()->add(m);
        return m;
    }

    AM_ParaMan& pm() { return *engine.para; }
    int32_t at(AM_AudioObject* module, int32_t local) { return engine.global(module, local); }
    float value(AM_AudioObject* module, int32_t local) { return engine.value(at(module, local)); }
    void set(AM_AudioObject* module, int32_t local, float v) { pm().setParam(at(module, local), v, 44100.0f, true); }
    void setFixed(AM_ParaMan::Fixed f, float v) { pm().setParam(engine.fixed(f), v, 44100.0f, true); }
    // Sets the flag directly in the parameter's info, without looking at kNotLockable. A test can
    // therefore mark even Inst as locked and see how the code under test treats it.
    void lock(AM_AudioObject* module, int32_t local) {
        pm().paramInfoForSetup(at(module, local))->flags |= AM_ParamFlag::kLocked;
    }
    char* metaText(AM_ParaMan::Fixed f) {
        const int32_t global = engine.fixed(f);
        // getParameterPointer counts from the manager's first parameter, while paramInfo takes the
        // global index. With a first index of 100, global index 103 is passed as 3.
        return static_cast<char*>(pm().getParameterPointer(global - pm().getFirstParameterIndex()));
    }
    // Clears the whole cell first so that nothing of a longer earlier text remains behind a
    // shorter one. The new text has to be shorter than maxValue, so that a zero is left to end the
    // string meta() reads.
    void setMeta(AM_ParaMan::Fixed f, const std::string& t) {
        char* cell = metaText(f);
        std::memset(cell, 0, static_cast<size_t>(pm().paramInfo(engine.fixed(f))->maxValue));
        std::memcpy(cell, t.data(), t.size());
    }
    std::string meta(AM_ParaMan::Fixed f) { return metaText(f); }
    void setBytes(InstrumentModule* module, int32_t local, const std::vector<uint8_t>& bytes) {
        pm().setParameterValueComplex(at(module, local), bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // Reads the module's own cell instead of asking the manager, so it shows what really arrived
    // there. The result always has the full cell size, for example 40 bytes for Curve even if
    // setBytes gave fewer.
    std::vector<uint8_t> bytes(InstrumentModule* module, int32_t local) {
        const auto& cell = module->cells[static_cast<size_t>(local)];
        const size_t n = static_cast<size_t>(module->params_[static_cast<size_t>(local)].maxValue);
        return {cell.begin(), cell.begin() + static_cast<std::ptrdiff_t>(n)};
    }

    // The complete state as the host would receive it.
    std::string state(const char* header = nullptr) {
        int32_t size = 0;
        const char* data = text->writeBinaryState(&size, header);
        // Built from the reported size, because the state is binary and may contain zero bytes.
        // The copy also keeps the result independent of the writer's buffer.
        return std::string(data, static_cast<size_t>(size));
    }
    // The setting text alone.
    std::string setting() {
        std::string out;
        // The lambda captures nothing, so it can serve as a plain callback; the target string
        // travels through the void pointer. The pieces are joined in the order they arrive.
        text->createSetting([](AM_ParaMan*, const char* piece, void* c) { static_cast<std::string*>(c)->append(piece); }, &out);
        return out;
    }
    bool read(const std::string& t, int32_t mode) {
        // The size includes the terminating zero that c_str() guarantees, so a text of 20
        // characters is passed as 21 bytes.
        return text->readSetting(t.c_str(), static_cast<int32_t>(t.size()) + 1, mode);
    }
};

}  // namespace presetrw_test
