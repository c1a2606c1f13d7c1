// The view manager's native question and its text clipboard.
#include <gtest/gtest.h>

#include <string>

#include "gui/AM_ViewMan.h"
#include "support/RecordedZenity.h"

namespace {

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
    EXPECT_EQ(viewMan.askOverwritePreset("Warm Pad"), 0);
}

TEST(ViewManDialogs, WithoutAWindowTheClipboardIsTheProcesssOwn) {
    AM_ViewMan first, second;
    first.setClipboardText("Bass \xE2\x99\xAF 1");
    EXPECT_EQ(second.getClipboardText(), "Bass \xE2\x99\xAF 1");
}

}  // namespace
