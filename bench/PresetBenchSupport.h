#pragma once
// What the preset benchmarks share: a fresh folder of their own and the editor host of a product
// the preset lists can name.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/manager/AM_AudioMan.h"
#include "gui/AM_View_Interface.h"

namespace vexa_bench {

// A new empty folder in the temporary directory, named after the benchmark; empty when none could
// be made.
inline std::filesystem::path makeTemp(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

// The view interface of a product "P" (its product and folder name).
class ProductView : public AM_View_Interface {
public:
    bool copyProcessDescription(ProcessDescription* target) override {
        *target = ProcessDescription{};
        std::snprintf(target->productName, sizeof(target->productName), "P");
        std::snprintf(target->folderName, sizeof(target->folderName), "P");
        return true;
    }
};

}  // namespace vexa_bench
