#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_WindowsWindow.h"
#include "guisupport/EngineViewInterface.h"
#include "guisupport/PixelCompare.h"
#include "platform/AM_HeadlessWindow.h"
#include "instrument/AM_OfflineRender.h"
#include "plugin/AM_PluginGui.h"
#include "support/LogCapture.h"

namespace {

const std::filesystem::path kScripts = std::filesystem::path(VEXA_SOURCE_DIR) / "data" / "Scripts";

// What a user can reach: published to the host or MIDI-learnable, not hidden, not a meter.
bool reachable(const ParamInfo& p) {
    return (p.flags & (AM_ParamFlag::kAutomatable | AM_ParamFlag::kMidiLearn)) != 0 && (p.flags & AM_ParamFlag::kHidden) == 0 &&
           p.kind() != AM_ParamType::kMeter;
}

TEST(ProductSkin, EveryScriptReadsWithoutARefusedLineOrAMissingName) {
    AM_PluginGui::prepare();
    AM_OfflineRender offline;
    vexa_test::EngineViewInterface viewInterface(offline);
    AM_ViewMan viewMan(&viewInterface);
    viewMan.setPath(AM_ViewMan::kScriptsFolder, kScripts);
    vexa_test::LogCapture log;
    AM_LayoutReader setup(viewMan, nullptr, true);
    ASSERT_TRUE(setup.readFile(kScripts / "EditorSetup.txt"));
    EXPECT_EQ(setup.refusedLines(), 0);
    ASSERT_FALSE(viewMan.getSkinRecord().alternatives.empty());
    EXPECT_EQ(viewMan.getSkinRecord().alternatives.front().first, "VexaKT.txt") << "the default skin is listed first";
    // Unknown types, controls named before their CONTROL line, missing includes and unknown
    // colours are refused or logged by the reader.
    AM_LayoutReader skin(viewMan);
    ASSERT_TRUE(skin.readFile(kScripts / "VexaKT.txt"));
    EXPECT_EQ(skin.refusedLines(), 0) << log.text();
    EXPECT_FALSE(log.has("ERROR") || log.has("WARNING") || log.has("unknown")) << log.text();
    ASSERT_NE(viewMan.getRootControl(), nullptr);
    EXPECT_EQ(viewMan.getRootControl()->getBounds(), (AM_Rect{0, 0, 760, 512}));
}

TEST(ProductSkin, EachReachableParameterHasExactlyOneControl) {
    AM_PluginGui::prepare();
    AM_OfflineRender offline;
    vexa_test::EngineViewInterface viewInterface(offline);
    AM_AGG_ViewMan viewMan(&viewInterface, &viewInterface, nullptr, nullptr);
    viewMan.setPath(AM_ViewMan::kScriptsFolder, kScripts);
    viewMan.setPath(AM_ViewMan::kImagesFolder, kScripts.parent_path() / "Images");
    vexa_test::LogCapture log;
    AM_Rect rect;
    ASSERT_TRUE(viewMan.initialize(rect));
    EXPECT_EQ(rect.width, 760.0f);
    EXPECT_EQ(rect.height, 512.0f);
    EXPECT_FALSE(log.has("built-in skin")) << log.text();
    EXPECT_FALSE(log.has("unknown parameter") || log.has("unknown port")) << log.text();

    std::map<int32_t, int32_t> ports;  // parameter id -> connected ports
    viewMan.getRootControl()->forEachControl([&](AM_GuiObject& object) {
        auto* control = dynamic_cast<AM_ViewControl*>(&object);
        for (int32_t p = 0; control != nullptr && p < control->getNumPorts(); ++p)
            if (const ParamInfo* info = control->getParamInfo(p))
                ++ports[info->ParamID];
    });
    int32_t reached = 0;
    for (int32_t id = 0; id < viewInterface.getNumAllParameters(); ++id) {
        const ParamInfo* info = viewInterface.getParamInfo(id, false);
        if (info == nullptr || !reachable(*info))
            continue;
        ++reached;
        const AM_ModuleEntry* module = viewInterface.getModuleEntry(info->ownerIndex);
        EXPECT_EQ(ports[id], 1) << (module != nullptr ? module->shortName : "?") << " " << info->shortNameText();
    }
    EXPECT_GT(reached, 100);

    // The first page as the editor presents it, written for a look.
    {
        AM_WindowsWindow window(int32_t(rect.width), int32_t(rect.height), nullptr, &viewMan);
        viewMan.onTimer();
        auto& headless = dynamic_cast<AM_Platform::HeadlessWindow&>(window.getPlatformWindow());
        std::filesystem::create_directories("skin-actual");
        AM_PNGCodec::write("skin-actual/first_page_100.png",
                           vexa_test::imageOfWords(headless.screen(), headless.getWidth(), headless.getHeight()));
    }
    viewMan.beforeDelete();
}

}  // namespace
