#pragma once
// What the preset benchmarks share: a fresh folder of their own, the editor host of a product
// the preset lists can name and a view manager that measures text.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/manager/AM_AudioMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"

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

// A view manager that measures text as the editor's does (system fonts, off-screen).
class MeasuringViewMan : public AM_ViewMan {
public:
    explicit MeasuringViewMan(AM_View_Interface* vi) : AM_ViewMan(vi) {
        context_ = AM_makeOffscreenContext(400, 600, 1.0f);
        context_->setFontEngine(&fontEngine_);
    }
    AM_Context* getDrawingContext() override { return context_.get(); }

private:
    AM_FontRegistry fonts_;
    AM_FontEngine fontEngine_{fonts_};
    std::unique_ptr<AM_Context> context_;
};

}  // namespace vexa_bench
