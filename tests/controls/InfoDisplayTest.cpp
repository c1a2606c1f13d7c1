/*
 * These tests check what AM_View_InfoDisplay draws and does: preset names, info lines, job
 * progress, its menus, dropped files and the reset of the plug-in. InfoEditor builds the display
 * over fakes for presets and archives, which are reached through global hooks and record what they
 * are asked. Two separate times drive it: ticks sent by hand for the info page and its cooldown,
 * and a settable clock for the hold of a finished progress. Drawing is checked mostly through the
 * list of drawn texts. The confirm and MIDI menu tests build their own editors instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/AM_View_InfoDisplay.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_FileArchiveProgress.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_View_IModalMessageBox.h"
#include "gui/AM_ViewHooks.h"
#include "guisupport/EditorHarness.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// The "Presets" list of a preset manager that is not there: rows, loads and folders recorded.
struct FakePresets : AM_PresetListHooks, AM_InfoDisplayPresetHooks {
    // The pointers are only tokens with a distinct non-null address. Behind them lie plain ints,
    // so nothing may look inside them as a real list or folder.
    ModulePresetList* list() { return reinterpret_cast<ModulePresetList*>(&listObject); }
    PresetFolder* folder() { return reinterpret_cast<PresetFolder*>(&folderObject); }

    // Each request gets the same list whatever its arguments, and destroyList has nothing to free
    // because nothing was allocated.
    ModulePresetList* createList(AM_View_Interface*, const char*, const char*, int32_t, uint32_t, const ParamInfo*) override { return list(); }
    void destroyList(ModulePresetList*) override {}
    std::string getCurrentPresetName(ModulePresetList*) override { return "Current"; }
    std::string getPresetExtension(ModulePresetList*) override { return "h2p"; }
    void setCurrentPreset(ModulePresetList*, const char*) override {}
    int32_t getDatabaseState(ModulePresetList*) override { return databaseState; }
    void stepPreset(ModulePresetList*, int32_t) override {}
    bool savePreset(ModulePresetList*, const char*) override { return false; }

    std::vector<Row> getRows(ModulePresetList*) override { return rows; }
    int32_t findCurrentItem(ModulePresetList*) override { return current; }
    bool loadItemByPath(ModulePresetList*, const std::string& path) override {
        loaded.push_back(path);
        return true;
    }
    // The path is recorded before the outcome is decided, so even a failed load leaves a trace;
    // the refusal test counts on that.
    bool loadPresetFile(ModulePresetList*, const std::filesystem::path& path) override {
        loaded.push_back(path.string());
        return loadSucceeds;
    }
    bool checkDroppedFiles(ModulePresetList*, const AM_Clipboard::Item&) override { return filesFit; }
    PresetFolder* getSelectedFolder(ModulePresetList*) override { return folder(); }
    PresetFolder* getDirectoryFolder(ModulePresetList*) override { return folder(); }
    void setDirectoryFolder(ModulePresetList*, PresetFolder*) override { calls.push_back("setDirectoryFolder"); }
    void sendDirectoryFolderToAudioMan(ModulePresetList*) override { calls.push_back("sendDirectoryFolderToAudioMan"); }
    void listFolder(ModulePresetList*, PresetFolder*, int32_t flag) override { calls.push_back("listFolder " + std::to_string(flag)); }
    void clearPendingPaths(ModulePresetList*) override { calls.push_back("clearPendingPaths"); }
    bool folderExists(ModulePresetList*, PresetFolder*) override { return true; }
    bool isFileFolder(PresetFolder*) override { return true; }
    std::string getFolderPath(PresetFolder*) override { return "/Factory/Leads"; }
    // A copying drop answers through the session: the path of the copy is put under
    // "ResultingPaths", and the display is expected to load that file instead of the dropped one.
    bool dropIntoFolder(PresetFolder*, AM_DragDrop::Session& session) override {
        session.setUser("ResultingPaths", std::vector<std::string>{"/Factory/Leads/copied.h2p"});
        return true;
    }

    // These two exist only for their addresses.
    int listObject = 0, folderObject = 0;
    // State 6 lets presets load, while the refusal test uses 2 for a running scan. The current
    // item is a row index from 0, so 1 marks the second row.
    int32_t databaseState = 6, current = 1;
    bool loadSucceeds = true, filesFit = true;
    std::vector<Row> rows;
    std::vector<std::string> loaded, calls;
};

struct FakeArchives : AM_ArchiveReceiverHooks {
    AM_DragDrop::Receiver* create(AM_ViewMan*) override { return new AM_DragDrop::Receiver(); }
    // The answer is the same for each receiver, so a test switches an archive job on or off with
    // one field.
    bool hasRunningWorker(AM_DragDrop::Receiver*) override { return running; }
    bool running = false;
};

// A progress as a sound-set job fills it.
struct FakeProgress : AM_FileArchive::Progress {
    void setStage(const std::string& text) override { stage = text; }
    void setPercent(float value) override { percent = value; }
    void setDone() override { done = true; }
    void setCurrent(int32_t n) override { current = n; }
    void setTotal(int32_t n) override { total = n; }
    // The pointer refers to the stored string and holds only until the next setStage.
    const char* getStage() const override { return stage.c_str(); }
    float getPercent() const override { return percent; }
    bool isDone() const override { return done; }
    int32_t getCurrent() const override { return current; }
    int32_t getTotal() const override { return total; }
    std::string stage;
    float percent = 0;
    bool done = false;
    int32_t current = 0, total = 0;
};

struct InfoEditor {
    // The hooks are global and are set before the listener and the display are created, so that
    // both find the fakes from the start.
    InfoEditor() {
        e.start(400, 100);
        AM_ViewHooks::get().presetLists = &presets;
        AM_ViewHooks::get().archiveReceivers = &archives;
        AM_ControlHooks::get().presetBrowsing = &presets;
        e.viewInterface->addPresetListener("Presets", "", 0, 64);
        info = e.addAs<AM_View_InfoDisplay>("InfoDisplay", AM_Rect{0, 0, 400, 24});
        info->setProductTexts("VexaKT 1.0", "Wavetable synthesizer");
        // The clock reads this object's own field through a captured this, so an InfoEditor must
        // not be copied or moved.
        info->setClock([this] { return now; });
    }
    // The view manager and the interface go first, while the hooks still point at the fakes, so
    // that calls made during their teardown reach live objects.
    ~InfoEditor() {
        e.viewMan.reset();
        e.viewInterface.reset();
        AM_ViewHooks::get().presetLists = nullptr;
        AM_ViewHooks::get().archiveReceivers = nullptr;
    }
    // A tick only calls the timer handler; it does not advance the clock in now.
    void tick(int32_t n = 1) {
        for (int32_t i = 0; i < n; ++i)
            info->onTimer();
    }
    void infoLine(int32_t index, const char* name, const char* value) {
        AM_InfoLine& line = e.viewMan->getInfoLine(index);
        std::snprintf(line.name, sizeof(line.name), "%s", name);
        std::snprintf(line.value, sizeof(line.value), "%s", value);
        line.source = index == 1 ? static_cast<const void*>(info) : nullptr;
        e.viewMan->setInfoValue(index, 1);
    }
    // The message takes a pointer to non-const data, hence the cast.
    void presetName(const char* name) { info->receiveMessage(nullptr, AM_ViewMessage::kPresetName, 0, const_cast<char*>(name)); }
    // The context is kept in a member so that a test can save it as a picture afterwards. The
    // returned list belongs to the display and is replaced by the next draw, so a test that draws
    // again has to copy it or fetch it anew.
    const std::vector<AM_View_InfoDisplay::DrawnText>& draw(float scale = 1.0f) {
        context = e.context(400, 24, scale);
        info->draw(*context);
        return info->getDrawnTexts();
    }
    // Members are destroyed in reverse order, so with the fakes declared before the editor they
    // outlive it.
    FakePresets presets;
    FakeArchives archives;
    Editor e;
    AM_View_InfoDisplay* info = nullptr;
    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<AM_Context> context;
};

TEST(InfoDisplay, InfoLinesFollowTheMaskAndTheCooldownAfterAPresetChange) {
    struct Case {
        int32_t mask, line, ticks;
        bool shown;
    };
    const Case cases[] = {
        {0xFFFF, 1, 0, true},  {0xFFFF, 0, 0, false}, {0xFFFF, 0, 9, false}, {0xFFFF, 0, 10, true},
        {0x2, 0, 10, false},   {0x1, 1, 10, false},   {0, 1, 10, false},     {0, 0, 10, false},
    };
    for (const Case& c : cases) {
        // A new editor for each case keeps the cooldown and the countdown of one from reaching the
        // next.
        InfoEditor d;
        d.info->setInfoMask(c.mask);
        d.presetName("Bright Lead");
        d.tick(c.ticks);
        d.infoLine(c.line, "Cutoff", "0.50");
        EXPECT_EQ(d.info->getShowCountdown() != 0, c.shown) << "mask " << c.mask << " line " << c.line << " after " << c.ticks;
        if (!c.shown) {
            EXPECT_EQ(d.draw().back().text, "Bright Lead") << "the status text stays";
        }
    }
}

TEST(InfoDisplay, ThePresetNameChoosesItsFontByLengthAndInitNamesShowTheProduct) {
    InfoEditor d;
    struct Case {
        size_t length;
        float size;
        int32_t vAlign;
    };
    const float font = d.info->getFontSize();
    // The lengths sit on both sides of each border: up to 15 characters use 2.4 times the font
    // size, 16 to 26 use 1.6 times, and from 27 on 1.15 times. With a size of 10 that makes 24, 16
    // and 11.5.
    const Case cases[] = {{15, 2.4f * font, 0}, {16, 1.6f * font, 1}, {26, 1.6f * font, 1}, {27, 1.15f * font, 1}};
    for (const Case& c : cases) {
        d.presetName(std::string(c.length, 'a').c_str());
        const auto& texts = d.draw();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NEAR(texts[0].size, c.size, 0.01f) << c.length;
        EXPECT_EQ(texts[0].vAlign, c.vAlign) << c.length;
        EXPECT_EQ(texts[0].hAlign, 1);
    }
    // Names that stand for an empty preset are recognised in either case and with dashes around
    // them, and so is an empty name.
    for (const char* name : {"initialize", "-- INIT --", ""}) {
        d.presetName(name);
        const auto& texts = d.draw();
        ASSERT_EQ(texts.size(), 2u) << name;
        EXPECT_EQ(texts[0].text, "VexaKT 1.0");
        EXPECT_EQ(texts[1].text, "Wavetable synthesizer");
    }
    // A notice that is not UTF-8 is read as Windows-1252.
    d.info->setProductTexts("VexaKT", "Caf\xE9");
    // The preset name is still empty from the loop above, so the product page is showing. A lone
    // E9 at the end is no complete UTF-8 sequence; as Windows-1252 it is an e with an acute
    // accent, which is C3 A9 in UTF-8.
    EXPECT_EQ(d.draw()[1].text, "Caf\xC3\xA9");
}

TEST(InfoDisplay, LongValueTextsGoOnTheNameLineShortOnesInTheBigFont) {
    struct Case {
        const char* value;
        bool onNameLine;
    };
    // The border lies between 13 and 14 characters.
    for (const Case& c : {Case{"1234567890123", false}, Case{"12345678901234", true}}) {
        InfoEditor d;
        d.tick(10);
        d.infoLine(1, "Cutoff", c.value);
        const auto& texts = d.draw();
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0].text, d.info->getName()) << "line 1 names the control";
        EXPECT_EQ(texts[1].text, "Cutoff");
        EXPECT_EQ(texts[2].text, c.value);
        EXPECT_EQ(texts[2].hAlign, 2);
        // Equal y positions mean that the value shares the line of the parameter's name.
        EXPECT_EQ(texts[2].rect.y == texts[1].rect.y, c.onNameLine) << c.value;
        EXPECT_NEAR(texts[2].size, c.onNameLine ? d.info->getFontSize() : 2.4f * d.info->getFontSize(), 0.01f);
        // The page times out after 100 ticks; the pointer entering ends it at once.
        d.tick(99);
        EXPECT_NE(d.info->getShowCountdown(), 0);
        d.tick();
        EXPECT_EQ(d.info->getShowCountdown(), 0);
    }
}

TEST(InfoDisplay, ShowsTheProgressOfAJobAndHoldsItSixSecondsAfterItIsDone) {
    InfoEditor d;
    // The display is given the colour's address, so the colour is static and outlives the editor.
    static AM_Colour text("ProgressText", 0x3070C0FFu);
    d.info->setColour(&text, AM_View_InfoDisplay::kText);
    auto progress = std::make_shared<FakeProgress>();
    // The message carries the address of a shared pointer and not the object, so it must have the
    // type the receiver expects. The conversion makes a second owner, which is counted at the end.
    std::shared_ptr<AM_FileArchive::Progress> shared = progress;
    d.info->receiveMessage(nullptr, AM_View_InfoDisplay::kProgressMessage, 0, &shared);
    progress->setStage("Unpacking");
    // A total of 1 leaves the stage text bare, while 2 of 5 puts "2/5:" in front of it. The
    // percentage loses its fraction and is padded to three places, so 40.4 becomes " 40%".
    progress->setTotal(1);
    progress->setPercent(40.4f);
    d.tick();
    // This is a copy, not a reference to the display's list, so it keeps the texts of this draw
    // until it is assigned again.
    auto texts = d.draw();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Unpacking");
    EXPECT_EQ(texts[1].text, " 40%");
    progress->setTotal(5);
    progress->setCurrent(2);
    progress->setStage("Copying");
    progress->setPercent(75);
    d.tick();
    texts = d.draw();
    EXPECT_EQ(texts[0].text, "2/5:Copying");
    EXPECT_EQ(texts[1].text, " 75%");
    Editor::savePng(*d.context, "infodisplay-progress-100");
    d.draw(2.0f);
    Editor::savePng(*d.context, "infodisplay-progress-200");

    progress->setDone();
    // The six seconds start with the tick that first sees the job done. At 5990 ms the progress is
    // still held, and 10 ms more make the full 6000.
    d.tick();
    d.now += std::chrono::milliseconds(5990);
    d.tick();
    EXPECT_TRUE(d.info->hasProgress());
    d.now += std::chrono::milliseconds(10);
    d.tick();
    EXPECT_FALSE(d.info->hasProgress());
    // The two owners left are the test's own progress and shared.
    EXPECT_EQ(progress.use_count(), 2) << "the display let go of the job's progress";
}

TEST(InfoDisplay, IdlePagePngsAt100And200Percent) {
    InfoEditor d;
    static AM_Colour text("InfoText", 0x204060FFu);
    d.info->setColour(&text, AM_View_InfoDisplay::kText);
    d.presetName("Bright Lead");
    for (const float scale : {1.0f, 2.0f}) {
        d.draw(scale);
        Editor::savePng(*d.context, scale == 1.0f ? "infodisplay-idle-100" : "infodisplay-idle-200");
        // The columns are counted in device pixels and divided by the scale below: at 200 %, ink
        // from 300 to 500 has its middle at 400, which is 200 units.
        const auto ink = Editor::inkColumns(*d.context, 0, int32_t(400 * scale), 0, int32_t(24 * scale));
        EXPECT_GT(ink.first, 0);
        // The name is centred in the 400-unit display.
        EXPECT_NEAR((ink.first + ink.second) / 2.0f / scale, 200.0f, 8.0f) << scale;
    }
}

TEST(InfoDisplay, TheMenuListsTheFoldersPresetsAndInitAndLoadsTheChosenOne) {
    InfoEditor d;
    d.presets.rows = {{"Bass", "/Factory/Bass.h2p"}, {"Lead", "/Factory/Lead.h2p"}};
    d.e.viewMan->getHeadlessMenuAnswers().queueChoice("Bass");
    // The menu is answered with the row's name, but what gets loaded is the path stored with that
    // row.
    d.info->handleMouseDown(vec2{10, 10}, 0);
    const AM_MenuModel& menu = d.e.viewMan->getHeadlessMenuAnswers().lastModel();
    EXPECT_EQ(vexa_test::menuTexts(menu.items), (std::vector<std::string>{"Bass", "Lead", "-", "init"}));
    // The check mark follows the fake's current index, 1, and not the choice just made.
    EXPECT_TRUE(vexa_test::isChecked(&menu.items[1]));
    EXPECT_EQ(d.presets.loaded, (std::vector<std::string>{"/Factory/Bass.h2p"}));
    EXPECT_TRUE(d.info->getPresetPaths().empty());
}

TEST(InfoDisplay, PresetDropsAreCheckedLoadedAndRefusedWhenTheyCannotBe) {
    InfoEditor d;
    // The session is built as a drag would fill it, with one item holding all paths. Its effect is
    // set separately, as acceptDrop goes by it.
    const auto session = [](std::vector<std::filesystem::path> paths) {
        AM_DragDrop::Session s;
        s.setAllowedEffects(AM_DragDrop::kEffectAny | AM_DragDrop::kEffectCopy);
        s.getItems().emplace_back(AM_Clipboard::patch, std::move(paths));
        return s;
    };
    {
        AM_DragDrop::Session s = session({"/tmp/Drop.h2p"});
        DropFeedback feedback;
        d.info->getDropFeedback(feedback, s);
        EXPECT_TRUE(feedback.isAllowed());
        EXPECT_EQ(feedback.message, "Load Preset");
        s.setEffect(AM_DragDrop::kEffectAny);
        EXPECT_TRUE(d.info->acceptDrop(s));
        EXPECT_EQ(d.presets.loaded.back(), "/tmp/Drop.h2p");
    }
    {
        AM_DragDrop::Session s = session({"/tmp/Drop.h2p"});
        // With a copy requested, the feedback becomes a template whose %1 stands for the folder in
        // insert. Once the feedback message arrives, the display draws the text with the folder
        // filled in.
        s.setCopyRequested(true);
        DropFeedback feedback;
        d.info->getDropFeedback(feedback, s);
        EXPECT_EQ(feedback.message, "Load & Copy to %1");
        EXPECT_EQ(feedback.insert, "/Factory/Leads");
        d.info->receiveMessage(nullptr, AM_DragDrop::kDragFeedbackMessage, feedback.effect, &feedback);
        EXPECT_EQ(d.draw().back().text, "Load & Copy to /Factory/Leads");
        // The copy effect sends the file through dropIntoFolder first, so the path that gets
        // loaded is the copy's and not the one under /tmp.
        s.setEffect(AM_DragDrop::kEffectCopy);
        EXPECT_TRUE(d.info->acceptDrop(s));
        EXPECT_EQ(d.presets.loaded.back(), "/Factory/Leads/copied.h2p");
    }
    struct Refusal {
        const char* what;
        // Each entry sets up one obstacle of its own; the two cases about the number of paths need
        // none, as their list of paths is the obstacle.
        std::function<void()> arrange;
        std::vector<std::filesystem::path> paths;
    };
    const Refusal refusals[] = {
        {"no paths", [] {}, {}},
        {"two paths", [] {}, {"/tmp/a.h2p", "/tmp/b.h2p"}},
        {"files that do not fit", [&] { d.presets.filesFit = false; }, {"/tmp/Drop.h2p"}},
        {"a failed load", [&] { d.presets.loadSucceeds = false; }, {"/tmp/Unreadable.h2p"}},
        {"an archive job", [&] { d.archives.running = true; }, {"/tmp/Drop.h2p"}},
        {"a scan", [&] { d.presets.databaseState = 2; }, {"/tmp/Drop.h2p"}},
    };
    for (const Refusal& r : refusals) {
        // Each round starts with all obstacles removed, so a refusal can only come from the one
        // arranged next.
        d.presets.filesFit = d.presets.loadSucceeds = true;
        d.presets.databaseState = 6;
        d.archives.running = false;
        d.e.viewMan->setArchiveReceiver(new AM_DragDrop::Receiver());
        r.arrange();
        AM_DragDrop::Session s = session(r.paths);
        s.setEffect(AM_DragDrop::kEffectAny);
        const size_t loads = d.presets.loaded.size();
        // No feedback is checked for these two. Whether a file can be loaded shows only when the
        // load is tried.
        if (std::string(r.what) != "files that do not fit" && std::string(r.what) != "a failed load") {
            DropFeedback feedback;
            d.info->getDropFeedback(feedback, s);
            EXPECT_FALSE(feedback.isAllowed()) << r.what;
        }
        if (std::string(r.what) == "two paths")
            continue;
        EXPECT_FALSE(d.info->acceptDrop(s)) << r.what;
        // A failed load still counts as one attempt in the fake's record, while the other refusals
        // must stop before anything is loaded.
        EXPECT_EQ(d.presets.loaded.size(), loads + (std::string(r.what) == "a failed load" ? 1 : 0)) << r.what;
    }
    d.archives.running = false;
}

TEST(InfoDisplay, InitPluginStateResetsTheRealEngineAndAsksFirstInItsConfirmVariant) {
    vexa_test::EditorHarness::Options options;
    options.controlTypes = true;
    vexa_test::EditorHarness editor(
        "CONTROL type='Pane' name='Root' bounds='0 0 400 200'\n"
        "CONTROL type='InfoDisplay' name='Info' parent='Root' bounds='0 0 200 24'\n",
        options);
    auto* info = editor.find<AM_View_InfoDisplay>("Info");
    ASSERT_NE(info, nullptr);
    const ParamInfo* output = editor.viewInterface().findParameter("main", "CcOp");
    std::vector<View_ButtonAction*> actions;
    info->getButtonActions(actions);
    // The size is asserted before the actions are used by index: 0 acts at once, and 1 asks first.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]->getText(), "init plugin state");
    EXPECT_EQ(actions[1]->getText(), "init plugin state confirm");

    // The output is set to 20 so that a reset to 100 can be seen, and the recorded texts are
    // cleared so that initialised() judges this action alone.
    const auto run = [&](View_ButtonAction* action) {
        if (output != nullptr) {
            const float quiet = 20;
            editor.viewInterface().view_setParameter(output->ParamID, &quiet);
        }
        editor.viewInterface().texts.clear();
        action->execute(nullptr);
    };
    // A reset counts as done only if all three traces were recorded: the file text, the folder
    // text and the posted init message.
    const auto initialised = [&] {
        const std::vector<std::string>& texts = editor.viewInterface().texts;
        const bool file = std::find(texts.begin(), texts.end(), "....h2p") != texts.end();
        const bool folder = std::find(texts.begin(), texts.end(), "/") != texts.end();
        const bool posted = std::any_of(texts.begin(), texts.end(),
                                        [](const std::string& t) { return t.find("SET_PLUGIN_INIT_STATE") != std::string::npos; });
        return file && folder && posted;
    };
    run(actions[0]);
    EXPECT_TRUE(initialised());
    ASSERT_NE(output, nullptr);
    EXPECT_FLOAT_EQ(editor.engineValue("main", "CcOp"), 100.0f);
    EXPECT_TRUE(editor.viewMan().canUndo());

    run(actions[1]);
    EXPECT_FALSE(initialised()) << "the confirm variant asks first";
    // The question appears with a tick and not within the action, so the box is looked up only
    // afterwards.
    editor.tick();
    AM_View_IModalMessageBox* box = editor.viewMan().getCurrentModalBox();
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->getHeadline(), "Load Init Preset?");
    EXPECT_STREQ(box->getMessage(), "Beware, current setting will be lost!");
    // The reset runs inside the confirm command, and the box goes away in the ticks after it.
    EXPECT_TRUE(editor.viewMan().executeCommand(AM_ViewMan::kCommandConfirm));
    EXPECT_TRUE(initialised());
    editor.tick(2);
    EXPECT_EQ(editor.viewMan().getCurrentModalBox(), nullptr);
}

}  // namespace

namespace {

TEST(InfoDisplay, ItsContextMenuAndScriptLinesSetTheMaskAndTheChannelInfo) {
    InfoEditor d;
    d.e.viewMan->getHeadlessMenuAnswers().queueChoice("parameter info");
    d.info->buildContextMenu(vec2{5, 5}, true);
    EXPECT_EQ(d.info->getInfoMask(), 0xFFFE);
    d.e.viewMan->getHeadlessMenuAnswers().queueChoice("channel info");
    d.info->buildContextMenu(vec2{5, 5}, true);
    EXPECT_TRUE(d.info->isChannelInfo());
    // The point at y 30 is below the display's 24 units but within the 36 that it takes with the
    // channel info.
    EXPECT_EQ(d.info->getControlInPoint(vec2{5, 30}), d.info) << "channel info takes 12 more pixels below";
    AM_LayoutWriter writer;
    d.info->writeProperties(writer);
    EXPECT_NE(writer.text().find("name='infodisplaytype' id='0' value='FFFE'"), std::string::npos) << writer.text();
    EXPECT_NE(writer.text().find("name='channel' id='0' value='YES'"), std::string::npos);
    // The mask is written and read as hexadecimal without a prefix, so "zz" below is no number; it
    // is refused and logged.
    EXPECT_TRUE(d.info->readProperty("infodisplaytype", 0, "2"));
    EXPECT_EQ(d.info->getInfoMask(), 2);
    vexa_test::LogCapture log;
    EXPECT_FALSE(d.info->readProperty("infodisplaytype", 0, "zz"));
    EXPECT_TRUE(log.has("bad value 'zz' for infodisplaytype"));
}

}  // namespace

namespace {

TEST(InfoDisplay, TheMenuButtonOffersTheMidiControllerSettingsAndTheCompatibilityModes) {
    Editor e;
    const int32_t core = e.engine.addModule("PCore");
    const int32_t version = e.engine.addModule("VERS");
    const int32_t learnMode = e.engine.addParameter(core, "MidiL", AM_ParamType::kStepped, 0, 1, 0);
    // MidiT must be added directly after MidiL, because its value names are stored further down
    // under learnMode + 1.
    e.engine.addParameter(core, "MidiT", AM_ParamType::kStepped, 0, 1, 1);
    const int32_t pages = e.engine.addParameter(core, "PagesOn", AM_ParamType::kStepped, 0, 1, 0);
    // The value starts at the top of the range, so the last of the three modes is the one marked
    // native and checked.
    const int32_t mode = e.engine.addParameter(version, "Vers", AM_ParamType::kStepped, 0, 2, 2);
    e.start(400, 100);
    e.viewInterface->valueNames[learnMode] = {"learn off", "learn on"};
    e.viewInterface->valueNames[learnMode + 1] = {"CC", "NRPN"};
    e.viewInterface->valueNames[mode] = {"1.0", "2.0", "3.0"};
    auto* info = e.addAs<AM_View_InfoDisplay>("InfoDisplay", AM_Rect{0, 0, 200, 24});
    ASSERT_TRUE(info->connectParameter("integer", "VERS", "Vers", nullptr));
    info->setVisible(true);  // connects the MIDI ports
    e.viewMan->getHeadlessMenuAnswers().queueChoice("MIDI Controllers/Show Midi pages");
    // The right button opens the settings menu; in the preset test the left button opened the list
    // of presets.
    info->handleMouseDown(vec2{5, 5}, AM_ViewControl::kRightButton);
    const AM_MenuModel& menu = e.viewMan->getHeadlessMenuAnswers().lastModel();
    EXPECT_EQ(vexa_test::menuTexts(menu.items),
              (std::vector<std::string>{"MIDI Controllers", "-", "init", "-", "1.0 mode", "2.0 mode", "3.0 mode (native)"}));
    EXPECT_EQ(vexa_test::menuTexts(menu.items[0].children),
              (std::vector<std::string>{"learn off", "learn on", "-", "CC", "NRPN", "-", "Show Midi pages"}));
    EXPECT_TRUE(vexa_test::isChecked(&menu.items[6]));
    EXPECT_FLOAT_EQ(e.engine.values[size_t(pages)], 1.0f);
    // An older mode shows as a faint watermark, cut at its first blank.
    e.viewMan->getHeadlessMenuAnswers().queueChoice("1.0 mode");
    info->handleMouseDown(vec2{5, 5}, AM_ViewControl::kRightButton);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(mode)], 0.0f);
    // The mode is read again explicitly so that the display knows of the change before it draws.
    // The preset name gives it an ordinary page over which the watermark appears as the first
    // text.
    info->readCurrentMode();
    info->receiveMessage(nullptr, AM_ViewMessage::kPresetName, 0, const_cast<char*>("Pad"));
    auto context = e.context(200, 24);
    info->draw(*context);
    ASSERT_FALSE(info->getDrawnTexts().empty());
    EXPECT_EQ(info->getDrawnTexts().front().text, "1.0");
    EXPECT_EQ(info->getDrawnTexts().front().hAlign, 2);
}

}  // namespace
