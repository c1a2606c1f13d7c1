#pragma once
// The manager rig's product with one module of parameters, a data folder of its own in a
// temporary folder, and helpers that write preset files of the product's state.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "engine/manager/ManagerRig.h"
#include "engine/params/ParaManFixture.h"
#include "foundation/AM_FolderResolver.h"
#include "platform/AM_Settings.h"
#include "support/TempFolder.h"

namespace vexa_state_test {

namespace fs = std::filesystem;
using vexa_params_test::param;

inline constexpr int32_t kPlugInId = 0x56655354;  // one record for every test of this program

class StateProduct : public vexa_manager_test::TestProduct {
public:
    void createModules() override {
        TestProduct::createModules();
        osc = new vexa_params_test::ParamsModule(
            this, "OSC: Osc",
            {param("Tune", AM_ParamType::kContinuous, -100, 100, 0), param("Wave", AM_ParamType::kStepped, 0, 5, 0)});
        addModule(osc);
    }
    int32_t index(int32_t local) { return getParameterIndex(osc->getObjectIndex(), local); }
    void setValue(int32_t local, float v) { paraMan->setParam(index(local), v, 48000.0f, true); }
    float value(int32_t local) { return paraMan->getParamValue(index(local), false); }
    std::string state() {
        int32_t size = 0;
        const char* text = getStateInfo(&size, 0, nullptr);
        return text != nullptr ? std::string(text, static_cast<size_t>(size)) : std::string();
    }
    // A preset text with these two values; the engine keeps its values.
    std::string presetWith(float tune, float wave) {
        const float t = value(0), w = value(1);
        setValue(0, tune);
        setValue(1, wave);
        std::string text = state();
        setValue(0, t);
        setValue(1, w);
        return text;
    }
    std::string presetFileName() {
        char name[128] = "untouched";
        getPresetName(name, sizeof(name));
        return name;
    }
    void setBank(int32_t bank) { midiBank.store(bank); }
    // The lock a load, a bank build, a state save and the timer's latency walk hold.
    std::recursive_mutex& stateLock() { return stateLoadLock_; }

    vexa_params_test::ParamsModule* osc = nullptr;
};

// An opaque-chunk VST program file around a chunk.
inline std::string fxpFile(const std::string& chunk, const char* magic = "CcnK", const char* kind = "FPCh") {
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string f = std::string(magic, 4) + be(static_cast<uint32_t>(52 + chunk.size())) + std::string(kind, 4) +
                    be(1) + be(static_cast<uint32_t>(kPlugInId)) + be(1) + be(1);
    std::string name(28, '\0');
    std::memcpy(name.data(), "program", 7);
    return f + name + be(static_cast<uint32_t>(chunk.size())) + chunk;
}

// The product's data folder "VexaKT.data" in a temporary folder, stored as the user's data path
// while the object lives.
class DataFolder {
public:
    DataFolder() {
        root_ = fs::canonical(temp_.path()) / "VexaKT.data";
        fs::create_directories(root_ / "Data");
        SSetDataPath(root_, "VexaKT");
    }
    ~DataFolder() { fs::remove(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, "Software\\OVRA\\VexaKT")); }
    const fs::path& root() const { return root_; }
    fs::path midiPrograms() const { return root_ / "Presets" / "VexaKT" / "MIDI Programs"; }
    fs::path userPresets() const { return root_ / "UserPresets" / "VexaKT"; }
    fs::path write(const fs::path& file, const std::string& content) const {
        fs::create_directories(file.parent_path());
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return file;
    }

private:
    vexa_test::TempFolder temp_{"state"};
    fs::path root_;
};

}  // namespace vexa_state_test
