/*
 * Drives a wavetable selector against a small engine and real files, checking what it sends,
 * shows, lists in menus and draws. engineHas() puts a record into the engine and notifies the
 * selector; a press, key or menu choice then makes the selector write its request into that same
 * record, which sent() reads back. The wavetable tree, its folder source and the large-library
 * flag are static state shared by the tests, so the fixture sets them on entry and clears them on
 * exit. Menu answers are queued before the click, because the menu is answered while mouseDown
 * runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editors/AM_View_WavetableSelector.h"
#include "editors/EditorsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "guisupport/PixelCompare.h"
#include "platform/AM_Process.h"
#include "render/RenderTestSupport.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::Editor;
using Selector = AM_View_WavetableSelector;
using Record = WavetableFileRecord;

// A wavetable folder on disk, a module whose "WT File" parameter holds the 624-byte record and
// whose "WT Status" reports the loading progress, and a selector connected to both.
struct SelectorFixture {
    // The default files give the tree order top, A/a1, A/a2, B/b1. "Empty" holds just a text file,
    // so it never appears in the tree, and the expected steps and menus go straight from A to B.
    explicit SelectorFixture(std::vector<std::string> files = {"top.wav", "A/a1.wav", "A/a2.wav", "Empty/none.txt", "B/b1.wav"}) {
        for (const std::string& f : files)
            dir.write(f, "RIFF");
        // The source is set and any earlier tree dropped before the selector exists, so that
        // whatever it looks up comes from this fixture's folder. The lambda keeps this, so the
        // fixture must stay at the address where it was built.
        WaveTableTree::setFolderSource([this] { return std::optional<fs::path>(dir.path()); });
        WaveTableTree::publish(nullptr);
        WaveTableTree::setLargeLibrary(false);
        file = e.addRecord("WT File", 0x504, sizeof(Record));
        status = e.engine.addParameter(e.module, "WT Status", AM_ParamType::kContinuous, 0, 1, 0);
        e.start(200, 100);
        selector = e.addAs<Selector>("WavetableSelector On-Off", AM_Rect{0, 0, 200, 40});
        // Port 0 carries the file record and port 1 the loading progress; the progress test
        // depends on the two being notified separately.
        selector->connectParameterPort(0, e.viewInterface->getParamInfo(file, false));
        selector->connectParameterPort(1, e.viewInterface->getParamInfo(status, false));
    }
    ~SelectorFixture() {
        // The source refers to this fixture, so it is removed here, while dir still exists;
        // members are destroyed only after this body has run.
        WaveTableTree::setFolderSource({});
        WaveTableTree::publish(nullptr);
        WaveTableTree::setLargeLibrary(false);
    }
    // The engine's record, as the oscillator would report it, shown on the selector.
    void engineHas(const std::string& path, int32_t status = 1, int32_t source = Record::kFile) {
        // A path of 512 or more characters would leave the record's path empty, so callers keep
        // theirs within 511.
        Record r;
        r.setPath(path);
        r.status = status;
        r.source = source;
        std::memcpy(e.record(file).data(), &r, sizeof(r));
        e.hostSetsRecord(file);
    }
    AM_HeadlessMenuAnswers& answers() { return e.viewMan->getHeadlessMenuAnswers(); }
    Record sent() {
        // When the selector sends nothing, this returns what engineHas() stored. That is how the
        // tests show that a release, an empty tree or a refused file name leaves the engine alone.
        Record r;
        std::memcpy(static_cast<void*>(&r), e.record(file).data(), sizeof(r));
        return r;
    }
    void press(int32_t listener) {
        const float on = 1.0f;
        selector->listenerValueChanged(listener, &on);
    }
    vexa_test::TempFolder dir{"wavetables"};
    vexa_test::EditorsEditor e;
    int32_t file = -1, status = -1;
    Selector* selector = nullptr;
};

TEST(WavetableSelector, StepsThroughFilesAndFoldersAndWraps) {
    SelectorFixture f;
    struct Case {
        const char* from;
        int32_t listener;
        const char* to;
    };
    // Stepping wraps at both ends: next from b1 gives top.wav and previous from top.wav gives b1.
    // Stepping back a folder lands on the nearest earlier file elsewhere, so b1 goes to a2, the
    // last file of A, not to a1. A path that is not in the tree, such as "gone.wav", starts at the
    // first file.
    for (const Case c : {Case{"B/b1.wav", Selector::kNextTable, "top.wav"}, Case{"top.wav", Selector::kPrevTable, "B/b1.wav"},
                         Case{"A/a1.wav", Selector::kNextTable, "A/a2.wav"}, Case{"top.wav", Selector::kNextFolder, "A/a1.wav"},
                         Case{"A/a1.wav", Selector::kNextFolder, "B/b1.wav"}, Case{"B/b1.wav", Selector::kPrevFolder, "A/a2.wav"},
                         Case{"B/b1.wav", Selector::kNextFolder, "top.wav"}, Case{"gone.wav", Selector::kNextTable, "top.wav"}}) {
        f.engineHas(c.from);
        f.press(c.listener);
        const Record r = f.sent();
        EXPECT_EQ(r.pathString(), c.to) << c.from << " " << c.listener;
        EXPECT_EQ(r.status, Record::kLoadRequested);
        EXPECT_EQ(r.source, Record::kFile);
    }
    // A release does nothing; the keys step too.
    f.engineHas("A/a1.wav");
    const float off = 0.0f;
    f.selector->listenerValueChanged(Selector::kNextTable, &off);
    EXPECT_EQ(f.sent().pathString(), "A/a1.wav");
    EXPECT_TRUE(f.selector->keyChar(AM_ViewControl::kKeyDown, 0));
    EXPECT_EQ(f.sent().pathString(), "A/a2.wav");
    f.engineHas("A/a2.wav");
    EXPECT_TRUE(f.selector->keyChar(Selector::kKeyPageUp, 0));
    EXPECT_EQ(f.sent().pathString(), "top.wav");
}

TEST(WavetableSelector, TextsOfEachKindOfRecord) {
    SelectorFixture f;
    struct Case {
        const char* path;
        int32_t status, source;
        const char *sourceLine, *nameLine;
    };
    // The source is looked at together with the status. A formula shows at most 20 characters and
    // gains the dots even when it is shorter, as the first case does. For files, statuses 6, 0 and
    // 3 have texts of their own, which replace the folder name even for a1, which is in the tree.
    // Status 1 shows the folder when the tree has the file and "<empty>" when it does not, as with
    // a9. An empty path then reads "Factory".
    for (const Case c : {Case{"sin(pi*2*phase)", 1, Record::kFormula, "<formula>", "sin(pi*2*phase)..."},
                         Case{"x*x*x*x*x*x*x*x*x*x*x*x", 1, Record::kFormula, "<formula>", "x*x*x*x*x*x*x*x*x*x*..."},
                         Case{"", 0, Record::kNothing, "Click here to", "Browse Wavetables"},
                         Case{"A/a1.wav", 6, Record::kFile, "Embedded in Preset", "a1.wav"},
                         Case{"A/a9.wav", 0, Record::kFile, "File Not Found", "a9.wav"},
                         Case{"A/a1.wav", 3, Record::kFile, "Preset Diretcory", "a1.wav"},
                         Case{"A/a1.wav", 1, Record::kFile, "A", "a1.wav"}, Case{"A/a9.wav", 1, Record::kFile, "<empty>", "a9.wav"},
                         Case{"", 1, Record::kFile, "<empty>", "Factory"}}) {
        f.engineHas(c.path, c.status, c.source);
        f.selector->updateTexts();
        EXPECT_EQ(f.selector->getSourceLine(), c.sourceLine) << c.path;
        EXPECT_EQ(f.selector->getNameLine(), c.nameLine) << c.path;
    }
    // An unterminated path from the engine is cut at its field.
    Record r;
    std::memset(r.path, 'z', sizeof(r.path));
    std::memcpy(f.e.record(f.file).data(), &r, sizeof(r));
    f.e.hostSetsRecord(f.file);
    // The selector keeps the last byte for a terminator, so 511 characters remain here, whereas
    // pathString() on a raw record returns all 512.
    EXPECT_EQ(f.selector->getCurrentRecord().pathString(), std::string(511, 'z'));
}

TEST(WavetableSelector, TheMenuListsTheFolderAndChoosesFiles) {
    SelectorFixture f;
    f.engineHas("A/a2.wav");
    f.answers().queueChoice("B/b1.wav");
    f.selector->mouseDown(vec2{20, 10}, 0);
    const AM_MenuModel& shown = f.answers().lastModel();
    EXPECT_EQ(vexa_test::menuTexts(shown.items),
              (std::vector<std::string>{"top.wav", "A", "B", "-", "Enter Term", "Refresh Wavetables", "Show in Explorer", "Unload Current"}));
    const AM_MenuModel::Node* a = vexa_test::findMenuEntry(shown.items, "A");
    ASSERT_NE(a, nullptr);
    // Entries carry just their own name, while the queued choice "B/b1.wav" names the way through
    // the submenu.
    EXPECT_EQ(vexa_test::menuTexts(a->children), (std::vector<std::string>{"a1.wav", "a2.wav"}));
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(a->children, "a2.wav")));
    EXPECT_EQ(f.sent().pathString(), "B/b1.wav");

    // Unload empties the record; its entry is gone while nothing is loaded.
    f.answers().queueChoice("Unload Current");
    f.selector->mouseDown(vec2{20, 10}, 0);
    EXPECT_EQ(f.sent().source, Record::kNothing);
    EXPECT_EQ(f.selector->getFullPath(), "");
    f.answers().queueCancel();
    f.selector->mouseDown(vec2{20, 10}, 0);
    EXPECT_EQ(vexa_test::findMenuEntry(f.answers().lastModel().items, "Unload Current"), nullptr);
}

TEST(WavetableSelector, NoMenuWhenTheWavetableFolderDoesNotResolve) {
    SelectorFixture f;
    WaveTableTree::setFolderSource([] { return std::optional<fs::path>(); });
    // Dropping the published tree is needed as well as changing the source, since a tree that is
    // already shared could otherwise still serve the menu.
    WaveTableTree::publish(nullptr);
    f.engineHas("A/a1.wav");
    vexa_test::LogCapture log;
    const int32_t shown = f.answers().presentCount();
    EXPECT_FALSE(f.selector->mouseDown(vec2{20, 10}, 0));
    EXPECT_EQ(f.answers().presentCount(), shown);
    EXPECT_NE(log.text().find("current still == nullptr"), std::string::npos);
    // Stepping through an empty tree sends nothing.
    f.press(Selector::kNextTable);
    EXPECT_EQ(f.sent().pathString(), "A/a1.wav");
}

TEST(WavetableSelector, ARefreshWhileTheMenuIsOpenLeavesItsEntriesWorking) {
    SelectorFixture f;
    f.engineHas("top.wav");
    // The choice is answered while the tree under the open menu is replaced.
    f.answers().queueChoice("A/a1.wav");
    WaveTableTree* before = nullptr;
    // Scanning now puts a tree in place before the menu opens, so there is one for the refresh to
    // replace.
    f.selector->rescanWavetables(false);
    before = WaveTableTree::shared().get();
    // Stands between the selector and the queued answers: it asks for a rebuild first and then
    // passes the model on. The choice therefore arrives when the shared tree is already a
    // different one from the tree the entries were made from.
    struct RefreshingPresenter : AM_MenuPresenter {
        int32_t present(const AM_MenuModel& model, vec2 point, int32_t modifiers) override {
            selector->receiveMessage(nullptr, Selector::kRebuildTree, 0, nullptr);
            return answers->present(model, point, modifiers);
        }
        Selector* selector = nullptr;
        AM_HeadlessMenuAnswers* answers = nullptr;
    } presenter;
    presenter.selector = f.selector;
    presenter.answers = &f.answers();
    f.e.viewMan->setMenuPresenter(&presenter);
    f.selector->mouseDown(vec2{20, 10}, 0);
    // The presenter lives on this test's stack, so the view manager must let go of it before the
    // test ends.
    f.e.viewMan->setMenuPresenter(nullptr);
    EXPECT_NE(WaveTableTree::shared().get(), before);
    EXPECT_EQ(f.sent().pathString(), "A/a1.wav");
}

TEST(WavetableSelector, FormulaRevealAndLoadRules) {
    SelectorFixture f;
    f.engineHas("A/a1.wav");
    // "Enter Term" edits the formula; the entry keeps 511 characters and the terminator.
    f.answers().queueChoice("Enter Term");
    f.selector->mouseDown(vec2{20, 10}, 0);
    ASSERT_TRUE(f.e.viewMan->isTextInputOpen());
    f.e.viewMan->handleTextInput(std::string(600, 'p').c_str());
    f.e.viewMan->commitTextInput();
    Record r = f.sent();
    EXPECT_EQ(r.source, Record::kFormula);
    EXPECT_EQ(r.pathString(), std::string(511, 'p'));

    // Reveal asks the file manager with an argument vector and runs no shell.
    f.engineHas("A/a1.wav");
    std::vector<std::vector<std::string>> calls;
    AM_Platform::setProgramRunner([&](const std::vector<std::string>& argv, bool) {
        calls.push_back(argv);
        return std::optional<AM_Platform::ProgramResult>(AM_Platform::ProgramResult{0, ""});
    });
    f.answers().queueChoice("Show in Explorer");
    f.selector->mouseDown(vec2{20, 10}, 0);
    // Reset ahead of the ASSERT below, which leaves the test on failure and would otherwise leave
    // a runner holding a reference to the destroyed calls.
    AM_Platform::setProgramRunner({});
    ASSERT_FALSE(calls.empty());
    bool named = false;
    for (const auto& argv : calls) {
        EXPECT_NE(argv.front(), "sh");
        for (const std::string& a : argv)
            named = named || a.find("a1.wav") != std::string::npos;
    }
    EXPECT_TRUE(named);

    // Only wavetable names are sent.
    f.engineHas("A/a1.wav");
    f.selector->loadWavetableFile("A/pad.aif");
    EXPECT_EQ(f.sent().status, 1);
    // No such file was written to the folder, so the decision rests on the extension and not on
    // the disk. The refused .aif left the status at the 1 set by engineHas(), where a request
    // would have put kLoadRequested.
    f.selector->loadWavetableFile("A/pad.OVM");
    EXPECT_EQ(f.sent().pathString(), "A/pad.OVM");
}

TEST(WavetableSelector, ProgressReachingOneReadsTheRecordAgain) {
    SelectorFixture f;
    f.engineHas("A/a1.wav", 2);
    // The engine finished loading without telling port 0: only the progress shows it.
    Record r;
    r.setPath("A/a2.wav");
    r.status = 1;
    // The bytes change without hostSetsRecord(), so port 0 hears nothing. At 0.5 the tick must
    // keep showing a1; at 1.0 it must fetch the record and find a2.
    std::memcpy(f.e.record(f.file).data(), &r, sizeof(r));
    f.e.hostSets(f.status, 0.5f);
    f.selector->timerTick();
    EXPECT_EQ(f.selector->getCurrentRecord().pathString(), "A/a1.wav");
    f.e.hostSets(f.status, 1.0f);
    f.selector->timerTick();
    EXPECT_EQ(f.selector->getCurrentRecord().pathString(), "A/a2.wav");
}

TEST(WavetableSelector, ALargeLibraryRefreshesInTheBackgroundAndMenusByFolder) {
    std::vector<std::string> files;
    // One folder more than the limit of 120 makes the library large. Starting at 100 gives every
    // name three digits, F100 to F220, so sorting by text matches sorting by number.
    for (int i = 0; i < 121; ++i)
        files.push_back("F" + std::to_string(100 + i) + "/t.wav");
    SelectorFixture f(files);
    f.engineHas("F105/t.wav");
    // The fixture set this flag to false, so a true value here comes from a scan of the 121
    // folders.
    EXPECT_TRUE(WaveTableTree::largeLibrary());
    // The upper half lists the folders, the current one checked; choosing one starts folder mode.
    f.answers().queueChoice("F110");
    f.selector->mouseDown(vec2{20, 5}, 0);
    const auto& folders = f.answers().lastModel().items;
    // One entry per folder, then the separator and the four commands.
    EXPECT_EQ(folders.size(), 121u + 5u);
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(folders, "F105")));
    EXPECT_TRUE(f.selector->inFolderMode());
    // The lower half then lists that folder's files.
    f.answers().queueChoice("t.wav");
    f.selector->mouseDown(vec2{20, 35}, 0);
    EXPECT_EQ(f.sent().pathString(), "F110/t.wav");
    EXPECT_FALSE(f.selector->inFolderMode());

    // A refresh runs off the GUI thread; the old tree serves until a tick swaps the new one in.
    const auto old = WaveTableTree::shared();
    f.dir.write("F999/new.wav", "x");
    f.answers().queueChoice("Refresh Wavetables");
    f.selector->mouseDown(vec2{20, 35}, 0);
    EXPECT_EQ(WaveTableTree::shared(), old);
    f.selector->updateTexts();
    // The background scan may already be over by now, so the text is checked only while it is
    // still running.
    if (f.selector->isRescanning()) {
        EXPECT_EQ(f.selector->getSourceLine(), "Refreshing");
    }
    // Finishing the scan does not depend on timing, but the new tree is expected in place only
    // after the tick that follows.
    f.selector->finishRescan();
    f.selector->timerTick();
    EXPECT_NE(WaveTableTree::shared(), old);
    EXPECT_NE(WaveTableTree::shared()->findByRelativePath("F999/new.wav"), nullptr);
}

TEST(WavetableSelectorDrawing, TwoLinesAtBothScales) {
    SelectorFixture f;
    AM_Colour background{"Background", 0x101830FFu}, text{"Text", 0xFFFFFFFFu}, border{"Border", 0x808080FFu};
    // Only the text colour is set while ink is measured; a background or border would add ink of
    // its own across the width.
    f.selector->setColour(&text, Selector::kText);
    f.selector->setFontSize(12.0f);
    f.selector->setFontVOffset(0.0f);
    f.engineHas("A/a1.wav");
    for (const float scale : {1.0f, 2.0f}) {
        auto context = f.e.context(200, 40, scale);
        context->clear();
        f.selector->draw(*context);
        // "A" centred in the upper half, "a1.wav" in the lower.
        const auto upper = Editor::inkColumns(*context, 0, int32_t(200 * scale), int32_t(2 * scale), int32_t(18 * scale));
        const auto lower = Editor::inkColumns(*context, 0, int32_t(200 * scale), int32_t(22 * scale), int32_t(38 * scale));
        EXPECT_GT(upper.first, int32_t(90 * scale));
        EXPECT_LT(upper.second, int32_t(110 * scale));
        EXPECT_GT(lower.first, int32_t(70 * scale));
        EXPECT_LT(lower.second, int32_t(130 * scale));
    }
    // A name wider than the control is shortened from its end.
    f.engineHas("A/" + std::string(60, 'w') + ".wav");
    auto narrow = f.e.context(200, 40);
    narrow->clear();
    f.selector->draw(*narrow);
    const auto cut = Editor::inkColumns(*narrow, 0, 200, 22, 38);
    EXPECT_GE(cut.first, 0);
    EXPECT_LT(cut.second, 200);

    f.engineHas("A/a1.wav");
    f.selector->setColour(&background, Selector::kBackground);
    f.selector->setColour(&border, Selector::kBorder);
    auto context = f.e.context(200, 40);
    context->clear();
    f.selector->draw(*context);
    Editor::savePng(*context, "wavetableselector");
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*context), "editors", "wavetableselector"), "");
}

}  // namespace
