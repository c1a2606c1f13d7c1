/*
 * Drives buttons and button groups with mouse events, timer ticks and menu choices, then reads the
 * outcome from the test engine's values, the log and the pixels drawn. The fixture adds its
 * parameters before starting the editor and keeps their ids as indexes into the engine's values
 * and flags. Doubles stand in for the outside world: a program runner that records argument
 * vectors, a sound-set installer that records calls, and menu answers given by entry path. An
 * answer has to be queued before the press that opens the menu, since the menu is answered during
 * that press.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_View_Button.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ValueFormatters.h"
#include "gui/AM_Menu.h"
#include "platform/AM_Process.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using vexa_test::Editor;

struct ButtonEditor : Editor {
    ButtonEditor() {
        const int32_t mod = engine.addModule("VCA1");
        onOff = engine.addParameter(mod, "Mute", AM_ParamType::kStepped, 0, 1, 0);
        choice = engine.addParameter(mod, "Mode", AM_ParamType::kStepped, 0, 2, 0);
        // The maximum decides how many cells a group shows, one for each bit: 3 gives two cells
        // here, and the maximum of 1 for Bits2 gives one.
        bits = engine.addParameter(mod, "Bits", AM_ParamType::kStepped, 0, 3, 0);
        bits2 = engine.addParameter(mod, "Bits2", AM_ParamType::kStepped, 0, 1, 0);
        pop = engine.addParameter(mod, "Pop", AM_ParamType::kComplexRaw, 0, 16, 0);
        // With this flag a waiting menu is taken on a press. The context menu test later swaps it
        // for kMidiLearn to see the menu left alone.
        engine.params[size_t(pop)].flags = AM_ParamFlag::kAutomatable;
        start();
    }
    // A null parameter leaves the button unconnected, as the radio members and the plain button
    // need. The default rectangle spans x 10 to 50 and y 10 to 30, so the usual click at 15, 15
    // lands inside it.
    AM_View_Button* button(const char* parameter = nullptr, AM_Rect r = AM_Rect{10, 10, 40, 20}) {
        auto* b = addAs<AM_View_Button>("Button On-Off", r);
        if (parameter != nullptr)
            b->connectParameter("Button Value", "VCA1", parameter, nullptr);
        return b;
    }
    // Puts the menu into the "Pop" parameter's record, pending.
    AM_PendingMenuRecord* offer(AM_Menu::Menu& menu) {
        std::vector<uint8_t>& bytes = viewInterface->records[pop];
        // Sizes and clears the buffer before the record is built in it. The returned pointer
        // points into this vector, so it is good only while the vector keeps its storage and size.
        bytes.assign(sizeof(AM_PendingMenuRecord), 0);
        // The record stores just the address of the menu, so the caller keeps the menu alive for
        // as long as it may be shown.
        return new (bytes.data()) AM_PendingMenuRecord{1, &menu};
    }
    int32_t onOff = 0, choice = 0, bits = 0, bits2 = 0, pop = 0;
};

// Records the argument vectors of programs the controls start.
struct ProgramRecorder {
    ProgramRecorder() {
        // The runner captures this recorder, which is why the destructor takes it out again before
        // runs is destroyed.
        AM_Platform::setProgramRunner([this](const std::vector<std::string>& argv, bool) {
            runs.push_back(argv);
            return std::optional<AM_Platform::ProgramResult>(AM_Platform::ProgramResult{0, {}});
        });
    }
    ~ProgramRecorder() { AM_Platform::setProgramRunner(nullptr); }
    std::vector<std::vector<std::string>> runs;
};

// A push-only button stays on for at least three ticks, so that a short click can be seen, and for
// as long as it is held when that is longer.
TEST(Button, TogglesAndPushOnlyStaysOnForThreeTicksOrUntilTheRelease) {
    ButtonEditor e;
    AM_View_Button* b = e.button("Mute");
    b->mouseDown(vec2{15, 15}, 0);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(e.onOff)], 1.0f);
    EXPECT_TRUE(b->isOn());
    b->mouseDown(vec2{15, 15}, 0);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(e.onOff)], 0.0f);

    b->readProperty("PushOnly", 1, "yes");
    EXPECT_FALSE(b->isPushOnly()) << "only \"Yes\" sets it";
    b->readProperty("PushOnly", 1, "Yes");
    ASSERT_TRUE(b->isPushOnly());
    struct Case {
        const char* what;
        int32_t ticksHeld;
        bool onAtRelease;
        std::vector<bool> onAfterTicks;  // after each tick that follows the release
    };
    // In the quick click the release comes before any tick: the button stays on through ticks one
    // and two and goes off at the third. In the long press five ticks have already passed, so the
    // release itself turns it off.
    const Case cases[] = {
        {"quick click", 0, true, {true, true, false, false}},
        {"long press", 5, false, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        vexa_test::LogCapture log;
        EXPECT_TRUE(b->mouseDown(vec2{15, 15}, 0)) << c.what << ": the press is kept";
        EXPECT_TRUE(log.hasLine("AM_View_Button::mouseDown PushOnly"));
        for (int32_t t = 0; t < c.ticksHeld; ++t) {
            // The third tick alone must not switch the button off. With five ticks held it has to
            // be on after each of them.
            b->onTimer();
            EXPECT_TRUE(b->isOn()) << c.what << " held, tick " << t;
        }
        b->mouseUp(vec2{15, 15}, 0);
        EXPECT_EQ(b->isOn(), c.onAtRelease) << c.what;
        std::vector<bool> on;
        for (size_t t = 0; t < c.onAfterTicks.size(); ++t) {
            b->onTimer();
            on.push_back(b->isOn());
        }
        EXPECT_EQ(on, c.onAfterTicks) << c.what;
        // Besides checking the engine's side, this confirms that the next case starts from off.
        EXPECT_FLOAT_EQ(e.engine.values[size_t(e.onOff)], 0.0f) << c.what;
    }
}

// Only the master is connected to the parameter. A member's press reaches the engine through the
// master, carrying the member's own on-value, and a member shows as on when the shared value
// equals that on-value.
TEST(Button, ButtonsSharingAMasterActAsRadioButtons) {
    ButtonEditor e;
    AM_View_Button* master = e.button("Mode", AM_Rect{0, 0, 10, 10});
    master->setIsMaster(true);
    std::vector<AM_View_Button*> members;
    for (int i = 0; i < 3; ++i) {
        AM_View_Button* m = e.button(nullptr, AM_Rect{20.0f * float(i), 20, 18, 10});
        m->setMaster(master);
        // The values 0, 1 and 2 cover the whole range of Mode, so exactly one member is on at any
        // time.
        m->setOnValue(float(i));
        members.push_back(m);
    }
    // The parameter starts at 0, so pressing member 0 first would prove nothing. Coming last, it
    // has to bring the value back from 2 to 0.
    for (int pressed : {1, 2, 0}) {
        members[size_t(pressed)]->mouseDown(vec2{20.0f * float(pressed) + 5.0f, 25}, 0);
        EXPECT_FLOAT_EQ(e.engine.values[size_t(e.choice)], float(pressed));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(members[size_t(i)]->isOn(), i == pressed) << "pressed " << pressed << " member " << i;
    }
    // A clone of the master follows the master.
    auto* clone = dynamic_cast<AM_View_Button*>(master->clone());
    ASSERT_NE(clone, nullptr);
    // The copy joins the original's group and does not become a second master for the same
    // members.
    EXPECT_FALSE(clone->isMaster());
    EXPECT_EQ(clone->getMaster(), master);
    // The clone was not added to the view tree by this test, so it is deleted directly, without an
    // unlink.
    delete clone;
}

TEST(Button, AHiddenClientPaneResetsTheButtonOnce) {
    ButtonEditor e;
    AM_ViewControl* pane = e.add("Pane", AM_Rect{100, 100, 50, 50});
    AM_View_Button* b = e.button();
    b->setClientPane(pane);
    // Setting the pane is what puts the button on the timer, and the reset below happens in
    // onTimer().
    EXPECT_TRUE(AM_ControlSupport::inTimerChain(*b));
    auto context = e.context();
    // Drawing while the pane is visible brings the button's value to 1, which gives the timer
    // something to reset.
    b->draw(*context);
    EXPECT_FLOAT_EQ(b->getButtonValue(), 1.0f);
    pane->setVisible(false);
    // Two ticks follow under one capture, so a reset repeated on the second tick would show up as
    // a second message.
    vexa_test::LogCapture log;
    b->onTimer();
    b->onTimer();
    EXPECT_FLOAT_EQ(b->getButtonValue(), 0.0f);
    // The first and the last match being at the same position means there is no second one. With
    // no match at all both searches return npos and would agree as well, so the check that follows
    // requires the message to be there.
    EXPECT_EQ(log.text().find("resetting button state because client pane is null / not visible"),
              log.text().rfind("resetting button state because client pane is null / not visible"));
    EXPECT_TRUE(log.has("resetting button state"));
}

// A group shows a parameter as a column of cells, one per bit, and a click flips the bit of the
// cell it hits. The test ties hit testing, the engine value and the drawing together.
TEST(Button, AGroupHitsTheCellItDrawsAndFlipsThatBit) {
    ButtonEditor e;
    auto* group = e.addAs<AM_View_Radio>("Radio/Buttongroup", AM_Rect{0, 0, 30, 100});
    // These colours carry alpha in the last byte, while pixel() returns it in the first:
    // 0xFF0000FF given here is read back as 0xFFFF0000, and 0x0000FFFF as 0xFF0000FF.
    AM_Colour on("on", 0xFF0000FF), off("off", 0x0000FFFF);
    group->setColour(&off, AM_View_Radio::kBackground);
    group->setColour(&on, AM_View_Radio::kBackgroundHilite);
    // Unconnected: background only, clicks ignored.
    EXPECT_TRUE(group->cells().empty());
    EXPECT_FALSE(group->mouseDown(vec2{15, 10}, 0));
    auto context = e.context();
    group->draw(*context);
    EXPECT_EQ(Editor::pixel(*context, 15, 50), 0xFF0000FFu);

    ASSERT_TRUE(group->connectParameter("Radio 1", "VCA1", "Bits", nullptr));
    ASSERT_EQ(group->cells().size(), 2u);  // maximum 3: two bits
    struct Case {
        float y;
        float before, after;
    };
    // The group is 100 high with two cells, so each is 50 high. A click at 90 hits cell 1 and
    // flips the bit worth 2, turning 1 into 3; at 10 it hits cell 0 and turns 1 into 0. The rows
    // at 49 and 99.9 sit just inside the lower edge of a cell.
    const Case cases[] = {
        {90.0f, 1.0f, 3.0f},  // the lower part of the last cell
        {60.0f, 3.0f, 1.0f},
        {10.0f, 1.0f, 0.0f},
        {49.0f, 0.0f, 1.0f},
        {99.9f, 1.0f, 3.0f},
    };
    for (const Case& c : cases) {
        e.engine.values[size_t(e.bits)] = c.before;
        // Setting the engine's value directly is not enough for the test: the group's port is
        // given the same value, so both sides agree on the state before the click.
        group->setPortValue(0, &c.before);
        group->mouseDown(vec2{15, c.y}, 0);
        EXPECT_FLOAT_EQ(e.engine.values[size_t(e.bits)], c.after) << "y " << c.y;
        // The cell under the click is drawn in the state it now has.
        auto drawn = e.context();
        // Each row draws into a new context, so a pixel left by an earlier row cannot satisfy the
        // check.
        group->draw(*drawn);
        // The bit is chosen with cellAt(), and the pixel is read at the same point, so a
        // difference between hitting and drawing shows up. For y 90 and value 3, cell 1 tests 3
        // against 2, which is set, and the on colour is expected.
        const uint32_t expected = (uint32_t(c.after) & (1u << group->cellAt(vec2{15, c.y}))) != 0 ? 0xFFFF0000u : 0xFF0000FFu;
        EXPECT_EQ(Editor::pixel(*drawn, 15, int32_t(c.y)), expected) << "y " << c.y;
    }
    // A second port adds its cells below the first's.
    ASSERT_TRUE(group->connectParameter("Radio 2", "VCA1", "Bits2", nullptr));
    EXPECT_EQ(group->cells().size(), 3u);
    // Three cells now share the height of 100, about 33 each, so y 95 falls into the third. That
    // is bit 0 of the second port, and Bits2 goes from 0 to 1.
    group->mouseDown(vec2{15, 95}, 0);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(e.bits2)], 1.0f);
}

TEST(Button, TheLinksMenuListsTheUserGuideOnlyWhenExactlyOneIsFound) {
    ButtonEditor e;
    vexa_test::TempFolder docs;
    AM_ControlHooks::get().documentationFolder = [&] { return std::optional<std::filesystem::path>(docs.path()); };
    AM_View_Button* b = e.button();
    // With this command a press opens the links menu instead of toggling.
    b->setActionId(AM_Controls::kCommandWeb);
    // Builds the entries anew on each call, so a file created in between is taken into account.
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& entry : b->buildLinkEntries())
            out.push_back(entry.text);
        return out;
    };
    const std::vector<std::string> without = {"Visit www.ovra.example", "Docs Folder", "Support Forum", "Ovra on Twitter",
                                              "Ovra on Facebook", "Ovra on YouTube", "", "Install Soundset..."};
    EXPECT_EQ(texts(), without);
    // The temporary stream closes at the end of the statement, so the file exists on disk before
    // the menu is built again.
    std::ofstream(docs.path() / "VexaKT Quick user guide.pdf") << "x";
    std::vector<std::string> with = without;
    // The guide's place is second, right after the web site entry.
    with.insert(with.begin() + 1, "User Guide");
    EXPECT_EQ(texts(), with);
    std::ofstream(docs.path() / "Old user guide.pdf") << "x";
    EXPECT_EQ(texts(), without) << "two candidates: no guide";
    std::ofstream(docs.path() / "VexaKT user guide.pdf") << "x";
    EXPECT_EQ(texts(), with) << "the exact name wins";

    // Choosing entries starts programs with argument vectors, never a shell line.
    ProgramRecorder programs;
    // Each press below uses up one queued answer, so the choice is queued immediately before its
    // press.
    AM_HeadlessMenuAnswers answers;
    AM_ControlHooks::get().menus = &answers;
    answers.queueChoice("User Guide");
    b->mouseDown(vec2{15, 15}, 0);
    answers.queueChoice("Support Forum");
    b->mouseDown(vec2{15, 15}, 0);
    // The "Visit" entry opens the button's name when that is a web address. The name holds
    // characters a shell would act on, and the last check below expects them to arrive unchanged
    // in a single argument.
    b->setName("https://example.org/x?a=1&b=$(rm)");
    answers.queueChoice("Visit www.ovra.example");
    b->mouseDown(vec2{15, 15}, 0);
    // Has to stop the test on failure, since the lines after it index three runs.
    ASSERT_EQ(programs.runs.size(), 3u);
    EXPECT_EQ(programs.runs[0], (std::vector<std::string>{"xdg-open", (docs.path() / "VexaKT user guide.pdf").string()}));
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix; the rest of the address is left open.
    EXPECT_EQ(programs.runs[1][1].rfind("https://", 0), 0u);
    EXPECT_EQ(programs.runs[2], (std::vector<std::string>{"xdg-open", "https://example.org/x?a=1&b=$(rm)"}));
}

// The sound-set archives' side, as a double.
struct InstallerDouble : AM_SoundsetInstaller {
    // Notes which view manager asked and does nothing else, so the test sees both that the call
    // came and from which editor.
    void chooseAndInstallSoundset(AM_ViewMan* viewMan) override { calls.push_back(viewMan); }
    bool isBusy(AM_ViewMan*) override { return busy; }
    std::vector<AM_ViewMan*> calls;
    bool busy = false;
};

TEST(Button, InstallSoundsetReachesTheInstallerUnlessAJobRuns) {
    ButtonEditor e;
    InstallerDouble installer;
    AM_ControlHooks::get().soundsets = &installer;
    AM_HeadlessMenuAnswers answers;
    AM_ControlHooks::get().menus = &answers;
    AM_View_Button* b = e.button();
    // Scripts give the action ID as hexadecimal digits. The assertion that follows confirms that
    // the text maps to the web command before the menu is used.
    b->readProperty("ActionID", 1, "5F776562");
    ASSERT_EQ(b->getActionId(), AM_Controls::kCommandWeb);
    answers.queueChoice("Install Soundset...");
    b->mouseDown(vec2{15, 15}, 0);
    ASSERT_EQ(installer.calls.size(), 1u);
    EXPECT_EQ(installer.calls[0], e.viewMan.get());
    // The busy state is asked for whenever the entries are built, so the change shows without a
    // new button. The install entry is the last one in the list, hence back().
    installer.busy = true;
    EXPECT_TRUE(b->buildLinkEntries().back().greyed);
    answers.queueChoice("Install Soundset...");  // a greyed entry cannot be chosen
    b->mouseDown(vec2{15, 15}, 0);
    // Still one call: the second press opened the menu but did not reach the installer.
    EXPECT_EQ(installer.calls.size(), 1u);
}

TEST(Button, LinkButtonsOpenOnlyWebAddresses) {
    ButtonEditor e;
    ProgramRecorder programs;
    AM_View_Button* b = e.button();
    vexa_test::LogCapture log;
    // Just the first address may start a program. The others have a different scheme, no scheme at
    // all, nothing after the scheme, or a space inside.
    for (const char* link : {"https://ovra.example/a", "file:///etc/passwd", "-rf /", "http://", "https://a b"}) {
        b->setupAction(AM_Controls::kCommandLink, link, true);
        b->mouseDown(vec2{15, 15}, 0);
        b->mouseUp(vec2{15, 15}, 0);
    }
    ASSERT_EQ(programs.runs.size(), 1u);
    EXPECT_EQ(programs.runs[0], (std::vector<std::string>{"xdg-open", "https://ovra.example/a"}));
    EXPECT_TRUE(log.has("not opening 'file:///etc/passwd': not an http or https address")) << log.text();
    // Text that is not hexadecimal makes the property fail, and the log names the rejected text.
    EXPECT_FALSE(b->readProperty("ActionID", 1, "zz"));
    EXPECT_TRUE(log.has("bad ActionID 'zz' is ignored"));
}

}  // namespace

namespace {

TEST(Button, AMenuWaitingInTheContextMenuParameterIsShownOnceAfterThePress) {
    ButtonEditor e;
    AM_HeadlessMenuAnswers answers;
    AM_ControlHooks::get().menus = &answers;
    AM_View_Button* b = e.button("Mute");
    // The button now has two ports, Mute for its value and Pop for a waiting menu, so a single
    // press has to serve both.
    ASSERT_TRUE(b->connectParameter("Context Menu", "VCA1", "Pop", nullptr));
    std::vector<std::string> ran;
    AM_Menu::Menu menu(e.viewMan.get(), vec2{});
    menu.addAction("Rename", [&] { ran.push_back("rename"); });
    menu.addSubMenu("More")->addAction("Delete", [&] { ran.push_back("delete"); });
    // The record is kept to watch pending, which turns from 1 to 0 once the menu has been taken.
    // That is what keeps the second press from showing it again.
    AM_PendingMenuRecord* record = e.offer(menu);

    // The path goes through the submenu by its title. Only the callback of the chosen entry runs,
    // so ran holds "delete" and no "rename".
    answers.queueChoice("More/Delete");
    b->mouseDown(vec2{15, 15}, 0);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(e.onOff)], 1.0f) << "the press still toggles";
    EXPECT_EQ(ran, std::vector<std::string>{"delete"});
    EXPECT_EQ(record->pending, 0);
    EXPECT_EQ(answers.presentCount(), 1);
    b->mouseDown(vec2{15, 15}, 0);
    EXPECT_EQ(answers.presentCount(), 1) << "taken once";

    // Not shown (and left waiting) in the editable state, nor from a parameter without the flags.
    record->pending = 1;
    // Pending was set back to 1 just before. It has to keep that value through the press, so the
    // menu is still there to be shown later.
    b->setEditable(true);
    b->mouseDown(vec2{15, 15}, 0);
    b->setEditable(false);
    EXPECT_EQ(record->pending, 1);
    // Replaces the whole flag word, so kAutomatable is gone and kMidiLearn alone does not let the
    // menu be taken.
    e.engine.params[size_t(e.pop)].flags = AM_ParamFlag::kMidiLearn;
    b->mouseDown(vec2{15, 15}, 0);
    EXPECT_EQ(record->pending, 1);
    EXPECT_EQ(answers.presentCount(), 1);
    // A record too small for the menu is no pending menu.
    e.engine.params[size_t(e.pop)].flags = AM_ParamFlag::kLocked;
    // Four bytes cannot hold both the pending mark and the menu pointer. From here on the record
    // no longer lies wholly inside the vector, so the test looks at the number of menus shown and
    // leaves record alone.
    e.viewInterface->records[e.pop].resize(4);
    b->mouseDown(vec2{15, 15}, 0);
    EXPECT_EQ(answers.presentCount(), 1);
}

TEST(Button, ARightClickShowsTheParameterMenuOfTheButtonOrOfTheCellsPort) {
    ButtonEditor e;
    // Parameter menus are answered by the view manager's own object, so no hook is set in this
    // test.
    AM_HeadlessMenuAnswers& answers = e.viewMan->getHeadlessMenuAnswers();
    const auto shown = [&] {
        std::vector<std::string> out;
        for (const auto& item : answers.lastModel().items)
            out.push_back(item.text);
        return out;
    };
    const auto locked = [&](int32_t id) { return (e.engine.params[size_t(id)].flags & AM_ParamFlag::kLocked) != 0; };
    // The full menu for a single parameter, with "-" for a separator. A second parameter would
    // change it, so comparing the whole list also shows that the group offers one port at a time.
    const std::vector<std::string> oneParameter = {"Lock", "-", "MidiLearn", "MidiUnLearn", "-", "MouseWheel is rastered"};

    AM_View_Button* b = e.button("Mute");
    answers.queueChoice("Lock");
    // The press returns false here: the menu is finished when the call returns, and the button
    // does not wait for a release.
    EXPECT_FALSE(b->mouseDown(vec2{15, 15}, AM_ViewControl::kRightButton));
    EXPECT_EQ(shown(), oneParameter);
    EXPECT_TRUE(locked(e.onOff));
    EXPECT_FLOAT_EQ(e.engine.values[size_t(e.onOff)], 0.0f) << "a right click does not toggle";
    // Without "Button Value" a right click is an ordinary press.
    AM_View_Button* plain = e.button(nullptr, AM_Rect{60, 10, 40, 20});
    plain->mouseDown(vec2{65, 15}, AM_ViewControl::kRightButton);
    // The count has not moved since the first button's menu, so this press opened nothing.
    EXPECT_EQ(answers.presentCount(), 1);

    // A group of Bits (cells 0 and 1) and Bits2 (cell 2): the menu is the clicked cell's port's.
    auto* group = e.addAs<AM_View_Radio>("Radio/Buttongroup", AM_Rect{100, 10, 30, 90});
    ASSERT_TRUE(group->connectParameter("Radio 1", "VCA1", "Bits", nullptr));
    ASSERT_TRUE(group->connectParameter("Radio 2", "VCA1", "Bits2", nullptr));
    ASSERT_EQ(group->cells().size(), 3u);
    answers.queueChoice("Lock");
    // The group spans y 10 to 100 with three cells of 30. A click at 85 falls into the third cell,
    // the only one of Bits2, which is port 1; the later click at 15 falls into the first cell, on
    // port 0.
    group->mouseDown(vec2{110, 85}, AM_ViewControl::kRightButton);
    EXPECT_EQ(group->getMenuPort(), 1);
    EXPECT_EQ(shown(), oneParameter) << "one parameter, not both";
    EXPECT_TRUE(locked(e.bits2));
    EXPECT_FALSE(locked(e.bits));
    answers.queueChoice("Locked");  // checked now; choosing it unlocks
    group->mouseDown(vec2{110, 85}, AM_ViewControl::kRightButton);
    EXPECT_FALSE(locked(e.bits2));
    answers.queueChoice("Lock");
    group->mouseDown(vec2{110, 15}, AM_ViewControl::kRightButton);
    EXPECT_EQ(group->getMenuPort(), 0);
    EXPECT_TRUE(locked(e.bits));
    EXPECT_FALSE(locked(e.bits2));
    EXPECT_FLOAT_EQ(e.engine.values[size_t(e.bits)], 0.0f) << "no bit flipped";
    // Past the last cell nothing opens.
    group->mouseDown(vec2{110, 101}, AM_ViewControl::kRightButton);
    // One menu came from the button and three from the group. The click at y 101 lies below the
    // group's bottom edge at 100 and adds none.
    EXPECT_EQ(answers.presentCount(), 4);
}

TEST(Button, ItsMenuTogglesPushOnlyAndAttachesAPane) {
    ButtonEditor e;
    AM_ViewControl* pane = e.add("Pane", AM_Rect{100, 100, 50, 50});
    pane->setName("Effects");
    AM_View_Button* b = e.button();
    AM_HeadlessMenuAnswers answers;
    // Plays one round of the button's menu: build the entries, queue the answer, show, and hand
    // the chosen item to the button. The item is filled in before the builder is cleared, so
    // handling it afterwards is fine. True means that an entry was picked and that the button
    // accepted it.
    const auto choose = [&](const char* path) {
        AM_MenuBuilder& menu = e.viewMan->getMenuBuilder();
        menu.begin(b, vec2{}, kContextMenuTag);
        b->addButtonMenuEntries(menu);
        answers.queueChoice(path);
        AM_MenuItem chosen;
        const bool picked = menu.show(answers, vec2{}, 0, chosen);
        menu.clear();
        return picked && b->handleButtonMenuItem(chosen);
    };
    EXPECT_TRUE(choose("Push Only"));
    EXPECT_TRUE(b->isPushOnly());
    // Taken by value, because the next choose() puts another menu in place of the last model.
    const AM_MenuModel model = answers.lastModel();
    ASSERT_GE(model.items.size(), 6u);
    EXPECT_EQ(model.items[1].text, "Push Only");
    EXPECT_NE(model.items[1].flags & AM_MenuFlags::kCheckable, 0);
    EXPECT_EQ(model.items[3].text, "Attach Pane");
    EXPECT_EQ(model.items[5].text, "Action ID");
    EXPECT_EQ(model.items[7].text, "Button Actions");
    // The command list, the current action ID checked; choosing one sets it.
    EXPECT_TRUE(choose("Action ID/Restore Preset"));
    EXPECT_EQ(b->getActionId(), 0x72657350u);  // 'resP'
    EXPECT_TRUE(choose("Action ID/No Command"));
    EXPECT_EQ(b->getActionId(), 0u);
    // This model was built before "No Command" took effect, so the check mark is still on Restore
    // Preset, the command in force when the menu opened.
    const auto& commands = answers.lastModel().items[5].children;
    // One row for each entry of the command table, so a command added there shows up here without
    // a change to the test.
    ASSERT_EQ(commands.size(), AM_ViewMan::getCommandTable().size());
    for (size_t row = 0; row < commands.size(); ++row)
        EXPECT_EQ((commands[row].flags & AM_MenuFlags::kChecked) != 0, commands[row].text == "Restore Preset") << row;
    EXPECT_TRUE(choose("Attach Pane/Effects"));
    EXPECT_EQ(b->getClientPane(), pane);
    EXPECT_TRUE(choose("Push Only"));
    EXPECT_FALSE(b->isPushOnly());
    // Every registered formatter, the port's one checked; choosing one sets it.
    EXPECT_TRUE(choose("Value To String/generic"));
    // The mark on "generic" was set before that choice was handled, so it also shows which
    // formatter counts as current when none was chosen.
    const auto& formatters = answers.lastModel().items.back().children;
    ASSERT_GE(formatters.size(), 2u);
    EXPECT_EQ(formatters[0].text, "generic");
    EXPECT_NE(formatters[0].flags & AM_MenuFlags::kChecked, 0);
    // Copied as a string, since the choose() that uses it replaces the model this text lives in.
    const std::string other = formatters[1].text;
    EXPECT_TRUE(choose(("Value To String/" + other).c_str()));
    ASSERT_NE(b->getPort(AM_View_Button::kButtonValue)->formatter, nullptr);
    EXPECT_EQ(std::string(b->getPort(AM_View_Button::kButtonValue)->formatter->getName()), other);

    // The button's own menu, shown by the view manager with the name as its header.
    e.viewMan->getHeadlessMenuAnswers().queueChoice("Push Only");
    // Shown through the view manager, which takes its answer from its own queue and not from the
    // local one used above. Push-only was switched off before, so finding it on proves that the
    // choice arrived.
    EXPECT_TRUE(b->buildContextMenu(vec2{15, 15}, true));
    EXPECT_TRUE(b->isPushOnly());
    const AM_MenuModel& shown = e.viewMan->getHeadlessMenuAnswers().lastModel();
    ASSERT_FALSE(shown.items.empty());
    EXPECT_EQ(shown.items[0].text, b->getName());
    // The header is greyed, so it shows the name but cannot be chosen.
    EXPECT_NE(shown.items[0].flags & AM_MenuFlags::kGreyed, 0);
}

}  // namespace
