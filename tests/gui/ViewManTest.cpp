/*
 * Checks what AM_ViewMan keeps without a window: folder paths, display listeners, info lines, and
 * the instance record that editors of one product share. Setting a process description attaches a
 * manager to its product's record; preferences and the author name are then reached through that
 * record, so they stay unavailable or separate until the descriptions match. The record counts its
 * open editors, which the tests steer by letting managers go out of scope. Because records are
 * shared across managers, the tests use product names of their own. The last test covers
 * AM_UserDataMixIn, a store of typed values by key.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "gui/AM_UserDataMixIn.h"
#include "gui/AM_ViewInstanceRecord.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "guisupport/GuiTestTypes.h"
#include "support/LogCapture.h"

namespace {

// The test types must be registered before createControl can make a TestKnob by name.
TEST(ViewMan, PathsInfoLinesDisplayChainAndSelectionNames) {
    vexa_test::registerTestTypes();
    AM_ViewMan viewMan;
    EXPECT_FALSE(viewMan.getFolderPath(AM_ViewMan::kScriptsFolder).has_value());
    viewMan.setPath(AM_ViewMan::kImagesFolder, "/skins/images");
    viewMan.setImageSubFolder(2, "knobs");
    EXPECT_EQ(viewMan.getImageFolder(), std::filesystem::path("/skins/images"));
    // Sub folder 0 is the image folder itself, 2 is joined to it, and 3 was not set and so gives
    // no path.
    EXPECT_EQ(viewMan.getImageSubFolder(0), std::filesystem::path("/skins/images"));
    EXPECT_EQ(viewMan.getImageSubFolder(2), std::filesystem::path("/skins/images/knobs"));
    EXPECT_FALSE(viewMan.getImageSubFolder(3).has_value());

    auto* first = dynamic_cast<vexa_test::TestKnob*>(AM_View_ControlsRegistrar::get().createControl("TestKnob", &viewMan));
    viewMan.setRootControl(first);
    auto* second = dynamic_cast<vexa_test::TestKnob*>(AM_View_ControlsRegistrar::get().createControl("TestKnob", &viewMan));
    first->addChild(second, 1);
    viewMan.addDisplayListener(second);
    viewMan.addDisplayListener(first);
    // Adding a listener again changes nothing: second keeps its place at the head, and the single
    // removal below is enough to take it out.
    viewMan.addDisplayListener(second);
    // Null asks for the head of the chain, and null comes back after the last listener, so a
    // caller can walk it in a loop.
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

// Managers come and go in inner scopes so that the record's editor count can be followed: 1, then
// 2 with a second editor, and 1 again when it is gone.
TEST(ViewMan, EditorsOfOneProductShareTheirInstanceRecordAndPreferences) {
    struct Listener : AM_View_IPreferenceListener {
        void preferenceChanged(const char* key, const char* value) override { heard.push_back(std::string(key) + "=" + value); }
        std::vector<std::string> heard;
    };
    ProcessDescription description;
    std::snprintf(description.productName, sizeof(description.productName), "GuiRecordTest");
    std::snprintf(description.folderName, sizeof(description.folderName), "GuiRecordTest");
    description.isInstrument = 1;

    AM_ViewMan first;
    {
        vexa_test::LogCapture log;
        // Without a description there is no product to look up, so the record is null and, below,
        // a preference has no value. Both cases are logged.
        EXPECT_EQ(first.getInstanceRecord(), nullptr);
        EXPECT_TRUE(log.hasLine("ViewMan can't set up Instance record - processdesc not ready yet")) << log.text();
    }
    {
        vexa_test::LogCapture log;
        EXPECT_EQ(first.getPreferenceValue("AllViews", "KeyControl", 0), nullptr);
        EXPECT_TRUE(log.hasLine("no Inst rec to provide for prefs")) << log.text();
    }
    EXPECT_FALSE(first.isInstrument());
    first.setProcessDescription(description);
    EXPECT_TRUE(first.isInstrument());
    AM_ViewInstanceRecord* record = first.getInstanceRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, "GuiRecordTest");
    EXPECT_STREQ(record->maker, description.makerName);
    // This holds only while no other editor in the process uses the same product name.
    EXPECT_EQ(record->openEditors, 1);
    {
        AM_ViewMan second;
        second.setProcessDescription(description);
        EXPECT_EQ(second.getInstanceRecord(), record);
        EXPECT_EQ(record->openEditors, 2);
        EXPECT_EQ(second.getPreferencesView(), first.getPreferencesView());
    }
    EXPECT_EQ(record->openEditors, 1);
    // Only the product name differs, and that alone is enough for a separate record.
    ProcessDescription other = description;
    std::snprintf(other.productName, sizeof(other.productName), "GuiRecordOther");
    AM_ViewMan third;
    third.setProcessDescription(other);
    EXPECT_NE(third.getInstanceRecord(), record);
    {
        AM_ViewMan moving;  // a description of another product moves the editor to that record
        moving.setProcessDescription(description);
        ASSERT_EQ(moving.getInstanceRecord(), record);
        // Moving has to leave the old record as well as join the new one: its count goes from 2
        // back to 1.
        moving.setProcessDescription(other);
        EXPECT_EQ(record->openEditors, 1);
        EXPECT_EQ(moving.getInstanceRecord(), third.getInstanceRecord());
    }

    // Stored preferences are not announced; set ones are, to the entry's listeners.
    first.storePreference("AllViews", "KeyControl", "YES", 0, AM_PreferenceType::kGui, false);
    EXPECT_STREQ(first.getPreferenceValue("AllViews", "KeyControl", 0), "YES");
    Listener listener;
    // The listener hangs on the one entry for this view and key, not on all preferences.
    first.getPreferencesView()->registerListenerToPreference(first.getPreferencesView()->getSetupPreferences("AllViews", "KeyControl", 0),
                                                            &listener);
    first.storePreference("AllViews", "KeyControl", "NO", 0, AM_PreferenceType::kGui, false);
    EXPECT_TRUE(listener.heard.empty());
    // The silent store just before left NO, so this is a real change of value and is announced
    // once.
    first.setPreference("AllViews", "KeyControl", "YES", 0, AM_PreferenceType::kGui, false);
    EXPECT_EQ(listener.heard, std::vector<std::string>{"KeyControl=YES"});
    EXPECT_EQ(third.getPreferenceValue("AllViews", "KeyControl", 0), nullptr);
    first.setAuthor("Ada");
    EXPECT_STREQ(first.getAuthorName(), "Ada");
    EXPECT_STREQ(third.getAuthorName(), "");

    // Value lists of the product come before those of nobody.
    AM_ValueList owned("GuiRecordList", "GuiRecordTest", {{1, "owned"}});
    AM_ValueList shared("GuiRecordList", "", {{2, "shared"}});
    EXPECT_EQ(first.findValueList("GuiRecordList"), &owned);
    EXPECT_EQ(third.findValueList("GuiRecordList"), &shared);
    EXPECT_EQ(AM_ViewMan().findValueList("GuiRecordList"), &shared);
    // The entry refers to a local listener, so it has to be taken off before the test ends.
    first.getPreferencesView()->unregisterListenerToPreference(first.getPreferencesView()->getSetupPreferences("AllViews", "KeyControl", 0),
                                                              &listener);
}

TEST(UserData, ValuesByKeyAndType) {
    AM_UserDataMixIn data;
    data.setUser("path", std::string("/a/b"));
    data.setUser("count", int32_t{3});
    data.setUser("kind", AM_Clipboard::patch);
    data.setUser("PathItemPositions", std::vector<vec2>{{1, 2}});
    EXPECT_EQ(data.getUserString("path"), "/a/b");
    EXPECT_EQ(data.getUser<int32_t>("count"), 3);
    // The type must match exactly; a stored int32_t is not converted to uint32_t, and the result
    // is empty instead.
    EXPECT_FALSE(data.getUser<uint32_t>("count").has_value());  // another type
    EXPECT_EQ(data.getUser<AM_Clipboard::Type>("kind"), AM_Clipboard::patch);
    // The new value may have another type. The key holds one value at a time, so the integer 3 is
    // gone.
    data.setUser("count", std::string("three"));  // writing replaces
    EXPECT_EQ(data.getUserString("count"), "three");
    EXPECT_FALSE(data.hasUser("missing"));
    EXPECT_EQ(data.getUser<std::vector<vec2>>("PathItemPositions")->size(), 1u);
}

}  // namespace
