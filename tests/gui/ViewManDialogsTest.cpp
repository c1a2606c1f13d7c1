// The view manager's native question and its text clipboard.
#include <gtest/gtest.h>

#include <string>

#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "support/RecordedZenity.h"

namespace {

// Zenity exits with 1 both for the extra button and for Cancel, so the exit code alone cannot tell
// them apart; the extra button also prints its label. So 1 with "Overwrite" gives 2, 1 without it
// gives 0, and 0, the OK button, gives 1. The unexpected code 5 is treated like Cancel.
TEST(ViewManDialogs, AskOverwritePresetAnswersOneTwoOrZero) {
    vexa_test::RecordedZenity zenity;
    AM_ViewMan viewMan;
    struct Case { int exitCode; std::string output; int32_t answer; };
    for (const Case& c : {Case{0, "", 1}, Case{1, "Overwrite\n", 2}, Case{1, "", 0}, Case{5, "", 0}}) {
        zenity.answer(c.exitCode, c.output);
        EXPECT_EQ(viewMan.askOverwritePreset("Warm Pad"), c.answer) << c.exitCode << " " << c.output;
    }
    ASSERT_FALSE(zenity.calls.empty());
    EXPECT_TRUE(zenity.lastHad("--title=Preset exists"));
    EXPECT_TRUE(zenity.lastHad("--text=A preset with that filename already exists!\nWhat do you want me to do?"));
    EXPECT_TRUE(zenity.lastHad("--ok-label=Backup + Save"));
    EXPECT_TRUE(zenity.lastHad("--extra-button=Overwrite"));
    EXPECT_TRUE(zenity.lastHad("--cancel-label=Cancel"));
    // Without zenity: the last label, Cancel.
    vexa_test::RecordedZenity none(false);
    // When no dialog can be shown, the answer has to be the one that writes nothing.
    EXPECT_EQ(viewMan.askOverwritePreset("Warm Pad"), 0);
}

TEST(ViewManDialogs, WithoutAWindowTheClipboardIsTheProcesssOwn) {
    AM_ViewMan first, second;
    // The escapes form one three-byte UTF-8 character, which must come back byte for byte through
    // the other manager.
    first.setClipboardText("Bass \xE2\x99\xAF 1");
    EXPECT_EQ(second.getClipboardText(), "Bass \xE2\x99\xAF 1");
}

// The preset views' hooks as the test needs them: the save is recorded.
struct SavingHooks : AM_PresetListHooks {
    // No list is made through these hooks; ListsByName supplies the handle instead.
    ModulePresetList* createList(AM_View_Interface*, const char*, const char*, int32_t, uint32_t, const ParamInfo*) override {
        return nullptr;
    }
    void destroyList(ModulePresetList*) override {}
    std::string getCurrentPresetName(ModulePresetList*) override { return {}; }
    std::string getPresetExtension(ModulePresetList*) override { return {}; }
    void setCurrentPreset(ModulePresetList*, const char*) override {}
    // The state in which AM_ViewMan::isPresetScanRunning reports that no scan is running.
    int32_t getDatabaseState(ModulePresetList*) override { return 6; }
    void stepPreset(ModulePresetList*, int32_t) override {}
    bool savePreset(ModulePresetList* list, const char* name) override {
        saved.emplace_back(list, name);
        return true;
    }
    std::vector<std::pair<ModulePresetList*, std::string>> saved;
};

struct ListsByName : AM_View_Interface {
    // The view's own address serves as a distinct non-null handle. It is only stored and compared
    // by the hooks here and must not be dereferenced as a list. The name must not be null, since a
    // std::string is built from it.
    ModulePresetList* findPresetListener(const char* name) override {
        return std::string(name) == "Presets" ? reinterpret_cast<ModulePresetList*>(this) : nullptr;
    }
};

TEST(ViewManDialogs, TheSaveDialogTellsTheTargetAsksTheNameAndReachesThePresetHook) {
    vexa_test::RecordedZenity zenity;
    SavingHooks hooks;
    AM_ViewHooks::get().presetLists = &hooks;
    ListsByName view;
    AM_ViewMan viewMan(&view);
    // The answer has to be set before the dialog opens, because openSaveDialog returns only with
    // the result. Its trailing line break, as zenity prints it, must not end up in the preset
    // name.
    zenity.answer(0, "Bright Pad\n");
    EXPECT_TRUE(viewMan.openSaveDialog("Presets", "", 24));
    EXPECT_EQ(view.getSaveTarget(), "Presets");
    EXPECT_EQ(view.getSaveLimit(), 24);
    EXPECT_TRUE(zenity.lastHad("--entry-text=untitled"));
    EXPECT_TRUE(zenity.lastHad("--title=Save Preset"));
    ASSERT_EQ(hooks.saved.size(), 1u);
    EXPECT_EQ(hooks.saved[0].first, reinterpret_cast<ModulePresetList*>(&view));
    EXPECT_EQ(hooks.saved[0].second, "Bright Pad");
    // Cancelled: nothing saved.
    zenity.answer(1);
    // The current name is offered as the entry text, and exit code 1 ends the call before the hook
    // is reached, so the count of saves stays at 1.
    EXPECT_FALSE(viewMan.openSaveDialog("Presets", "Old Name", 24));
    EXPECT_TRUE(zenity.lastHad("--entry-text=Old Name"));
    EXPECT_EQ(hooks.saved.size(), 1u);
    // The shared hooks object points to a local of this test and has to let go of it before the
    // test returns.
    AM_ViewHooks::resetForTesting();
}

}  // namespace

namespace {

struct SteppingHooks : SavingHooks {
    void stepPreset(ModulePresetList* list, int32_t direction) override { steps.emplace_back(list, direction); }
    std::vector<std::pair<ModulePresetList*, int32_t>> steps;
};

TEST(ViewManCommands, NextAndPreviousPresetStepThePresetList) {
    constexpr int32_t kNext = 0x704E7874, kPrevious = 0x70507276;  // 'pNxt', 'pPrv'
    SteppingHooks hooks;
    ListsByName view;
    AM_ViewMan viewMan(&view);
    // The command is known but has nothing to act on, so it reports false instead of failing.
    EXPECT_FALSE(viewMan.executeCommand(kNext));  // no preset views
    AM_ViewHooks::get().presetLists = &hooks;
    EXPECT_TRUE(viewMan.executeCommand(kNext));
    EXPECT_TRUE(viewMan.executeCommand(kPrevious));
    auto* list = reinterpret_cast<ModulePresetList*>(&view);
    // The direction is a signed step: 1 for next, -1 for previous, both sent to the list found as
    // "Presets".
    EXPECT_EQ(hooks.steps, (std::vector<std::pair<ModulePresetList*, int32_t>>{{list, 1}, {list, -1}}));
    // No "Presets" list: nothing steps.
    AM_View_Interface plain;
    AM_ViewMan other(&plain);
    // The hooks are still installed here, so false can only come from the missing list.
    EXPECT_FALSE(other.executeCommand(kPrevious));
    EXPECT_EQ(hooks.steps.size(), 2u);
    AM_ViewHooks::resetForTesting();
}

}  // namespace
