#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/AM_UserDataMixIn.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/GuiTestTypes.h"

namespace {

TEST(ViewMan, PathsInfoLinesDisplayChainAndSelectionNames) {
    vexa_test::registerTestTypes();
    AM_ViewMan viewMan;
    EXPECT_FALSE(viewMan.getFolderPath(AM_ViewMan::kScriptsFolder).has_value());
    viewMan.setPath(AM_ViewMan::kImagesFolder, "/skins/images");
    viewMan.setImageSubFolder(2, "knobs");
    EXPECT_EQ(viewMan.getImageFolder(), std::filesystem::path("/skins/images"));
    EXPECT_EQ(viewMan.getImageSubFolder(0), std::filesystem::path("/skins/images"));
    EXPECT_EQ(viewMan.getImageSubFolder(2), std::filesystem::path("/skins/images/knobs"));
    EXPECT_FALSE(viewMan.getImageSubFolder(3).has_value());

    auto* first = dynamic_cast<vexa_test::TestKnob*>(AM_View_ControlsRegistrar::get().createControl("TestKnob", &viewMan));
    viewMan.setRootControl(first);
    auto* second = dynamic_cast<vexa_test::TestKnob*>(AM_View_ControlsRegistrar::get().createControl("TestKnob", &viewMan));
    first->addChild(second, 1);
    viewMan.addDisplayListener(second);
    viewMan.addDisplayListener(first);
    viewMan.addDisplayListener(second);
    EXPECT_EQ(viewMan.getNextDisplayListener(nullptr), second);
    EXPECT_EQ(viewMan.getNextDisplayListener(second), first);
    EXPECT_EQ(viewMan.getNextDisplayListener(first), nullptr);
    first->updateInspector();
    EXPECT_STREQ(viewMan.getInfoLine(1).name, first->getName());
    EXPECT_EQ(viewMan.findObject(second->getName()), second);
    EXPECT_EQ(viewMan.findObject("ViewHost-less name"), nullptr);
    viewMan.removeDisplayListener(second);
    EXPECT_EQ(viewMan.getNextDisplayListener(nullptr), first);
}

TEST(UserData, ValuesByKeyAndType) {
    AM_UserDataMixIn data;
    data.setUser("path", std::string("/a/b"));
    data.setUser("count", int32_t{3});
    data.setUser("kind", AM_Clipboard::patch);
    data.setUser("PathItemPositions", std::vector<vec2>{{1, 2}});
    EXPECT_EQ(data.getUserString("path"), "/a/b");
    EXPECT_EQ(data.getUser<int32_t>("count"), 3);
    EXPECT_FALSE(data.getUser<uint32_t>("count").has_value());  // another type
    EXPECT_EQ(data.getUser<AM_Clipboard::Type>("kind"), AM_Clipboard::patch);
    data.setUser("count", std::string("three"));  // writing replaces
    EXPECT_EQ(data.getUserString("count"), "three");
    EXPECT_FALSE(data.hasUser("missing"));
    EXPECT_EQ(data.getUser<std::vector<vec2>>("PathItemPositions")->size(), 1u);
}

}  // namespace
