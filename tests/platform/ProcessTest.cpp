/*
 * Checks how programs are started and how the desktop openers and zenity dialogs build on that.
 * Some cases run real programs, some install a runner that only records the argument lists, and
 * some put a script named zenity first on PATH. Dialog answers come from two sources, the exit
 * code and the printed text, and the tables pair these with the expected result. PATH and the
 * runner outlast a single test, so the code here that changes them also sets them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/AM_Desktop.h"
#include "platform/AM_NativeDialogs.h"
#include "platform/AM_Process.h"
#include "support/RecordedZenity.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(RunProgram, ArgumentsReachTheProgramUntouchedByAnyShell) {
    vexa_test::TempFolder folder;
    // A shell would split this at the semicolon and run both touch commands. Handed over as one
    // argument, it is simply the odd name of a single file.
    const fs::path odd = folder.path() / "a; touch pwned $(touch pwned2) 'q\"";
    const auto result = AM_Platform::runProgram({"touch", odd.string()});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_FALSE(fs::exists(folder.path() / "pwned"));
    // A relative path, because a command run by a shell would have left its file in the working
    // directory.
    EXPECT_FALSE(fs::exists("pwned2"));

    // With true as second argument the output is captured. The format's bar shows that the
    // argument with a space arrived whole and the one with dashes was not taken away.
    const auto echoed = AM_Platform::runProgram({"printf", "%s|%s", "--title=x", "two words"}, true);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->output, "--title=x|two words");
    // A program that ran and failed still gives a result with its exit code; an empty result means
    // that nothing could be started.
    EXPECT_EQ(AM_Platform::runProgram({"false"})->exitCode, 1);
    EXPECT_FALSE(AM_Platform::runProgram({"no-such-program-here"}));
    EXPECT_FALSE(AM_Platform::runProgram({}));
    EXPECT_TRUE(AM_Platform::findProgram("sh"));
    EXPECT_FALSE(AM_Platform::findProgram("no-such-program-here"));
}

TEST(Desktop, OpenerGetsTheAbsolutePathAsOneArgument) {
    std::vector<std::vector<std::string>> calls;
    // The runner replaces the start of a program: nothing is opened, and the reported exit code 0
    // counts as success.
    AM_Platform::setProgramRunner([&](const std::vector<std::string>& argv, bool) {
        calls.push_back(argv);
        return std::optional<AM_Platform::ProgramResult>(AM_Platform::ProgramResult{0, ""});
    });
    std::string error;
    EXPECT_TRUE(AM_Platform::openWithDesktop("/tmp/My Presets/Pad & Lead.h2p", error));
    // Taken out before the ASSERT below, which leaves the function on failure, because the runner
    // refers to the local list of calls.
    AM_Platform::setProgramRunner({});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", "/tmp/My Presets/Pad & Lead.h2p"}));
    // Each UTF-8 byte outside the plain set is escaped by itself, so one letter of two bytes
    // becomes %C3%A4. The percent sign becomes %25 and the slashes stay.
    EXPECT_EQ(AM_Platform::fileUri("/a b/\xC3\xA4%.txt"), "file:///a%20b/%C3%A4%25.txt");
}

TEST(Desktop, WebAddressesGoToTheOpenerUnchangedAndOthersAreRefused) {
    std::vector<std::vector<std::string>> calls;
    AM_Platform::setProgramRunner([&](const std::vector<std::string>& argv, bool) {
        calls.push_back(argv);
        return std::optional<AM_Platform::ProgramResult>(AM_Platform::ProgramResult{0, ""});
    });
    struct Case {
        std::string address;
        bool opened;
    };
    // The limit is 2048 characters for the whole address: the scheme part takes 8, so 2040 more
    // are accepted and 2041 are refused. Spaces, line ends, an empty rest, other schemes and a
    // leading dash are refused too, while $(x) passes because no shell reads it.
    const Case cases[] = {
        {"https://ovra.example/a?b=1&c=$(x)", true}, {"http://ovra.example", true}, {"file:///etc/passwd", false},
        {"https://", false}, {"https://a b", false}, {"javascript:alert(1)", false}, {"-https://x", false},
        {"https://x\n", false}, {"https://" + std::string(2041, 'a'), false}, {"https://" + std::string(2040, 'a'), true},
    };
    for (const Case& c : cases) {
        // Emptied for each address, so the size check counts the calls of this case only.
        calls.clear();
        std::string error;
        EXPECT_EQ(AM_Platform::openWebAddress(c.address, error), c.opened) << c.address.substr(0, 40);
        if (c.opened) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", c.address}));
        } else {
            // A refused address must be stopped before the runner, not merely reported as failed.
            EXPECT_TRUE(calls.empty()) << c.address.substr(0, 40);
            EXPECT_EQ(error, "not an http or https address");
        }
    }
    AM_Platform::setProgramRunner({});
}

// A stand-in for zenity: records its arguments, prints and exits as the test says.
class FakeZenity : public ::testing::Test {
protected:
    vexa_test::TempFolder bin{"fake-bin"};
    std::string savedPath;
    void SetUp() override {
        savedPath = std::getenv("PATH");
        // The script writes its arguments one per line to a file beside itself, prints the
        // prepared reply and exits with the prepared code. Since the code is read from a file,
        // answer must be called before a dialog is run. The system folders stay on PATH behind
        // this one because the script needs cat and dirname.
        const fs::path script = bin.write("zenity",
                                          "#!/bin/sh\n"
                                          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
                                          "cat \"$(dirname \"$0\")/reply\" 2>/dev/null\n"
                                          "exit $(cat \"$(dirname \"$0\")/code\")\n");
        ::chmod(script.c_str(), 0755);
        ::setenv("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }
    // Both files are written each time, so an empty reply also clears the one from the case
    // before.
    void answer(int code, const std::string& reply = "") {
        bin.write("code", std::to_string(code));
        bin.write("reply", reply);
    }
    std::string args() const { return vexa_test::TempFolder::read(bin.path() / "args"); }
};

TEST_F(FakeZenity, MessageBoxesMapButtonsAndAnswers) {
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    ASSERT_TRUE(dialogs.available());
    struct Case { int buttons, icon, exitCode; std::string reply; std::optional<int> answer; const char* argument; };
    // Exit code 0 is the first button and 1 the refusing one. With the set 14, No and Cancel both
    // exit with 1, and the printed label tells them apart: "Cancel" means Cancel and no output
    // means No. Another exit code, such as 5, gives no answer, and the unknown set 99 is shown as
    // a plain OK box.
    const std::vector<Case> cases = {
        {1, 0, 0, "", AM_Platform::kAnswerOK, "--info"},
        {1, 4, 0, "", AM_Platform::kAnswerOK, "--error"},
        {1, 0, 5, "", std::nullopt, "--info"},
        {3, 0, 1, "", AM_Platform::kAnswerCancel, "--cancel-label=Cancel"},
        {12, 0, 0, "", AM_Platform::kAnswerYes, "--ok-label=Yes"},
        {12, 3, 1, "", AM_Platform::kAnswerNo, "--icon-name=dialog-warning"},
        {14, 0, 1, "Cancel\n", AM_Platform::kAnswerCancel, "--extra-button=Cancel"},
        {14, 0, 1, "", AM_Platform::kAnswerNo, "--question"},
        {99, 0, 0, "", AM_Platform::kAnswerOK, "--info"},
    };
    for (const Case& c : cases) {
        answer(c.exitCode, c.reply);
        EXPECT_EQ(dialogs.messageBox("-title", "Path <b>x</b> & y", c.buttons, c.icon), c.answer) << c.buttons;
        const std::string a = args();
        // The line end is part of the search, so the argument has to end there and not merely
        // begin this way.
        EXPECT_NE(a.find(std::string(c.argument) + "\n"), std::string::npos) << a;
        // The title is joined to its option, so its leading dash cannot be read as another option,
        // and --no-markup makes the tags appear as plain text.
        EXPECT_NE(a.find("--title=-title\n--text=Path <b>x</b> & y\n--no-markup\n"), std::string::npos) << a;
    }
}

TEST_F(FakeZenity, FolderPickerAnswersTheChosenFolder) {
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    answer(0, "/home/user/My Data\n");
    // The line end is cut from the reply while the space in the name stays. The start folder gets
    // a closing slash, so the picker opens inside it instead of selecting it in its parent.
    EXPECT_EQ(dialogs.pickFolder("Select VexaKT.data", fs::path("/start here")), fs::path("/home/user/My Data"));
    EXPECT_EQ(args(), "--file-selection\n--directory\n--title=Select VexaKT.data\n--filename=/start here/\n");
    answer(1);
    EXPECT_EQ(dialogs.pickFolder("Select VexaKT.data", std::nullopt), std::nullopt);
    // Exit code 0 without a path is treated like a cancelled dialog.
    answer(0, "");
    EXPECT_EQ(dialogs.pickFolder("Select VexaKT.data", std::nullopt), std::nullopt);
}

TEST(NativeDialogs, WithoutAProgramNothingIsShown) {
    const std::string savedPath = std::getenv("PATH");
    // With PATH set to an empty folder no zenity can be found, whatever is installed on the
    // machine.
    vexa_test::TempFolder empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    EXPECT_FALSE(dialogs.available());
    EXPECT_EQ(dialogs.messageBox("t", "x", 12, 0), std::nullopt);
    EXPECT_EQ(dialogs.pickFolder("t", std::nullopt), std::nullopt);
    ::setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace

namespace {

using Args = std::vector<std::string>;

TEST(DialogQuestions, LabelledBoxesMapExitCodesAndOutputToLabels) {
    vexa_test::RecordedZenity zenity;
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    ASSERT_TRUE(dialogs.questionsAvailable());
    const Args two{"Save", "Discard"}, three{"Backup + Save", "Overwrite", "Cancel"};
    struct Case { Args labels; int icon, exitCode; std::string output; std::optional<int> index; };
    // The first label answers exit code 0 and the last one exit code 1 without output. A middle
    // label is known by its printed text, and text matching no label gives nothing. A single label
    // has no refusing partner, so exit code 1 gives nothing there.
    const std::vector<Case> cases = {
        {two, 0, 0, "", 0},          {two, 0, 1, "", 1},
        {two, 3, 5, "", std::nullopt}, {three, 0, 0, "", 0},
        {three, 4, 1, "Overwrite\n", 1}, {three, 0, 1, "", 2},  // Cancel, or the box closed
        {three, 0, 1, "Other\n", std::nullopt}, {Args{"OK"}, 4, 0, "", 0},
        {Args{"OK"}, 0, 1, "", std::nullopt},
    };
    for (const Case& c : cases) {
        zenity.answer(c.exitCode, c.output);
        EXPECT_EQ(dialogs.messageBoxWithLabels("-Title", "A & <b>", c.labels, c.icon), c.index) << c.labels.size();
    }
    // One run per row. The positions 0, 4 and 7 used below refer to the table, so a row added in
    // front of them shifts them.
    ASSERT_EQ(zenity.calls.size(), cases.size());
    EXPECT_EQ(zenity.calls[0], (Args{"zenity", "--question", "--title=-Title", "--text=A & <b>", "--no-markup",
                                     "--ok-label=Save", "--cancel-label=Discard"}));
    // The first and last labels take the ok and cancel buttons, and the one between goes in as an
    // extra button after them.
    EXPECT_EQ(zenity.calls[4], (Args{"zenity", "--question", "--title=-Title", "--text=A & <b>", "--no-markup",
                                     "--icon-name=dialog-error", "--ok-label=Backup + Save", "--cancel-label=Cancel",
                                     "--extra-button=Overwrite"}));
    EXPECT_EQ(zenity.calls[7], (Args{"zenity", "--error", "--title=-Title", "--text=A & <b>", "--no-markup", "--ok-label=OK"}));
    // A program that cannot be started answers nothing.
    EXPECT_EQ(dialogs.messageBoxWithLabels("t", "x", two, 0), std::nullopt);
}

TEST(DialogQuestions, FilePickerWithFiltersAndTextQuestion) {
    vexa_test::RecordedZenity zenity;
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    zenity.answer(0, "/home/u/My Presets/Pad.h2p\n");
    // Patterns may come in several forms: "h2p" gains a star and a dot, ".fxb" only the star, and
    // "*.fxp" and "*" stay as they are. Semicolons between them become spaces.
    EXPECT_EQ(dialogs.openFile("Import", {{"Presets", "h2p"}, {"Banks", ".fxb;*.fxp"}, {"All", "*"}}, fs::path("/home/u")),
              fs::path("/home/u/My Presets/Pad.h2p"));
    EXPECT_EQ(zenity.calls.back(), (Args{"zenity", "--file-selection", "--title=Import", "--file-filter=Presets | *.h2p",
                                         "--file-filter=Banks | *.fxb *.fxp", "--file-filter=All | *",
                                         "--filename=/home/u/"}));
    zenity.answer(1);
    EXPECT_EQ(dialogs.openFile("Import", {}, std::nullopt), std::nullopt);
    // Without filters or a start folder their options are left out entirely rather than passed
    // empty.
    EXPECT_EQ(zenity.calls.back(), (Args{"zenity", "--file-selection", "--title=Import"}));

    struct Case { int exitCode; std::string output; int limit; std::optional<std::string> answer; };
    // A limit of 0 cuts nothing. The limit counts characters, not bytes: 2 keeps two umlauts,
    // which are four bytes. A confirmed empty entry is an empty text, unlike the missing answer
    // after a cancel, and only the first line of the output is used.
    for (const Case& c : {Case{0, "Warm Pad\n", 0, "Warm Pad"}, Case{0, "\xC3\xA4\xC3\xB6\xC3\xBC-long\n", 2, "\xC3\xA4\xC3\xB6"},
                          Case{0, "\n", 10, ""}, Case{1, "", 10, std::nullopt}, Case{0, "one\ntwo\n", 0, "one"}}) {
        zenity.answer(c.exitCode, c.output);
        EXPECT_EQ(dialogs.askText("Save Preset", "Name", "untitled", c.limit), c.answer) << c.output;
        // The arguments are the same for every limit, so the limit is applied to the returned text
        // and zenity is not told of it.
        EXPECT_EQ(zenity.calls.back(),
                  (Args{"zenity", "--entry", "--title=Save Preset", "--text=Name", "--entry-text=untitled"}));
    }
}

TEST(DialogQuestions, WithoutZenityNothingIsAsked) {
    vexa_test::RecordedZenity zenity(false);
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    EXPECT_FALSE(dialogs.questionsAvailable());
    EXPECT_EQ(dialogs.messageBoxWithLabels("t", "x", {"A", "B"}, 0), std::nullopt);
    EXPECT_EQ(dialogs.openFile("t", {}, std::nullopt), std::nullopt);
    EXPECT_EQ(dialogs.askText("t", "p", "i", 0), std::nullopt);
    // Each question has to notice the missing program beforehand; trying to start it and failing
    // would leave a recorded call.
    EXPECT_TRUE(zenity.calls.empty());
}

}  // namespace
