#pragma once
// Programs in the "MIDI Programs" folder of the test copy's data folder, each with its own
// cut-off, made by the engine; removed again when the object goes. Made before the first
// instance of the copy starts: the first instance of a process builds the banks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "instrument/AM_OfflineRender.h"

namespace vexa_plugin_test {

class BundlePrograms {
public:
    explicit BundlePrograms(int count)
        : folder_(std::filesystem::path(bundleLibrary()).parent_path() / "VexaKT.data/Presets/VexaKT/MIDI Programs") {
        std::filesystem::create_directories(folder_);
        AM_OfflineRender offline;
        offline.engine().initPluginState();
        for (int k = 0; k < count; ++k) {
            offline.setParameter("VCF1", "Cut", 20.0f + 12.0f * static_cast<float>(k));
            int32_t size = 0;
            const char* state = offline.engine().getStateInfo(&size, 1, nullptr);
            EXPECT_NE(state, nullptr);
            if (state == nullptr)
                return;
            std::ofstream(folder_ / ("program " + std::to_string(k) + ".h2p"), std::ios::binary).write(state, size);
        }
    }
    ~BundlePrograms() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    BundlePrograms(const BundlePrograms&) = delete;
    BundlePrograms& operator=(const BundlePrograms&) = delete;

private:
    std::filesystem::path folder_;
};

}  // namespace vexa_plugin_test
