/*
 * Checks how the dialogs of AM_Native turn an exit status and output text into an answer. Where a
 * dialog is to run, the test prepares its result with zenity.answer() before the call, then
 * compares the returned value and, through lastHad() or the captured log, the arguments passed or
 * the messages written. Constructing RecordedZenity with false covers a system without the
 * program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/AM_Native.h"
#include "support/LogCapture.h"
#include "support/RecordedZenity.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

TEST(NativeDialogs, MessageBoxesAnswerLabelsAndFallBackToTheLast) {
    vexa_test::RecordedZenity zenity;
    const Args two{"OK", "Cancel"}, three{"Yes", "No", "Never"};
    zenity.answer(0);
    EXPECT_EQ(AM_Native::messageBox("Title", "Text", two, 3), "OK");
    EXPECT_TRUE(zenity.lastHad("--icon-name=dialog-warning"));
    // Status 1 with text picks the printed label, without its newline. Status 0 picks the first
    // label, and status 1 without text, as further down, the last.
    zenity.answer(1, "No\n");
    EXPECT_EQ(AM_Native::messageBox("Title", "Text", three, 0), "No");

    // The second form: the message is the title, the informative text the body, the answer also
    // stored; style 4 is the error icon, 2 none.
    std::string result;
    zenity.answer(1);
    EXPECT_EQ(AM_Native::messageBox("Import Favourites?", &result, "Body", three, 4), "Never");
    EXPECT_EQ(result, "Never");
    EXPECT_TRUE(zenity.lastHad("--title=Import Favourites?"));
    EXPECT_TRUE(zenity.lastHad("--text=Body"));
    EXPECT_TRUE(zenity.lastHad("--icon-name=dialog-error"));
    zenity.answer(0);
    EXPECT_EQ(AM_Native::messageBox("M", nullptr, "B", two, 2), "OK");
    EXPECT_FALSE(zenity.lastHad("--icon-name=dialog-warning"));

    // A box that ends without a button answers the last label with the log line.
    vexa_test::LogCapture log;
    // 70 is neither of the two statuses used above, so it counts as a box that ended without a
    // choice: the last label is returned, stored and logged.
    zenity.answer(70);
    EXPECT_EQ(AM_Native::messageBox("M", &result, "B", three, 0), "Never");
    EXPECT_EQ(result, "Never");
    EXPECT_NE(log.text().find("AM_Dialog ended unexpectedly, fallback to option \"Never\""), std::string::npos) << log.text();
}

TEST(NativeDialogs, WithoutZenityEachAnswersItsDefaultWithTheWarning) {
    vexa_test::RecordedZenity zenity(false);
    vexa_test::LogCapture log;
    // A message box defaults to its last label, here "Cancel". The file picker and the text
    // question give nullopt instead and log an empty answer.
    EXPECT_EQ(AM_Native::messageBox("T", "x", Args{"Backup + Save", "Overwrite", "Cancel"}, 0), "Cancel");
    EXPECT_NE(log.text().find("WARNING: no dialog program (zenity) found; answering 'Cancel'"), std::string::npos)
        << log.text();
    EXPECT_EQ(AM_Native::openFileDialog("T", {{"Presets", "h2p"}}, fs::path("/tmp")), std::nullopt);
    EXPECT_EQ(AM_Native::askText("T", "Name", "untitled", 0), std::nullopt);
    EXPECT_NE(log.text().find("WARNING: no dialog program (zenity) found; answering ''"), std::string::npos);
    EXPECT_TRUE(zenity.calls.empty());
}

TEST(NativeDialogs, FilePickerAndTextQuestionReachTheDialogs) {
    vexa_test::RecordedZenity zenity;
    // The newline of the output must not end up in the path, and the bare extension "tun" becomes
    // the pattern "*.tun".
    zenity.answer(0, "/x/a.tun\n");
    EXPECT_EQ(AM_Native::openFileDialog("Tuning", {{"Tunings", "tun"}}, std::nullopt), fs::path("/x/a.tun"));
    EXPECT_TRUE(zenity.lastHad("--file-filter=Tunings | *.tun"));
    zenity.answer(0, "Bass 1\n");
    EXPECT_EQ(AM_Native::askText("Save Preset", "Name", "untitled", 32), "Bass 1");
}

}  // namespace
