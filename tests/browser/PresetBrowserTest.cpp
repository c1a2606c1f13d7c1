// The browser control over panes a skin would place: its named children, the weights of its
// stacks and their height in whole rows, the search made by SEARCH and by typing (one search per
// tick), the scan indicator, the path menu and RESTORE.
#include "TagPaneFixture.h"

#include "browser/AM_View_PresetBrowser.h"
#include "browser/AM_View_PresetSelector.h"
#include "browser/AM_View_TagFilter.h"
#include "browser/PresetLibraryFolders.h"
#include "controls/AM_StateButton.h"
#include "controls/AM_View_Button.h"
#include "controls/AM_View_Label.h"
#include "controls/AM_View_TextInput.h"
#include "presetdb/AM_SearchItem.h"
#include "presetdb/AM_SearchList.h"
#include "presets/AM_PresetBrowserPrefs.h"

namespace browser_test {
namespace {

// Adds a browser with a full set of children to the inspector's editor. open() comes first, since
// it provides the list that showInfo and rowNames use; browser() comes before field(), which reads
// through control. The struct just keeps the pointer: the control itself is handed to the root
// control.
struct BrowserEditor : InspectorEditor {
    explicit BrowserEditor(Product& product) : InspectorEditor(product) {}
    // The browser with every child it looks for, as a skin places them.
    AM_View_PresetBrowser& browser(int32_t columns = 3, float height = 208) {
        AM_ViewMan* vm = viewMan.get();
        control = new AM_View_PresetBrowser(vm, AM_Rect{0, 0, 600, height});
        // The columns are set before any child is added, so the value is in place when the browser
        // first sees its children.
        control->layoutValues().columns = columns;
        viewMan->getRootControl()->addChild(control);
        // The name is set before the control goes into the tree, because the browser finds its
        // children by name. The control is returned so that it can be the parent of the next one.
        auto add = [&](AM_ViewControl* parent, AM_ViewControl* c, const char* name) {
            c->setName(name);
            parent->addChild(c);
            return c;
        };
        const AM_Rect r{0, 0, 100, 16};
        AM_ViewControl* manager = add(control, new AM_Layout::Stack(vm, r), "_PresetManagerStack");
        AM_ViewControl* selector = add(control, new AM_Layout::Stack(vm, r), "_PresetSelectorStack");
        AM_ViewControl* inspector = add(control, new AM_Layout::Stack(vm, r), "_PresetInspectorStack");
        AM_ViewControl* frame = add(manager, new AM_Layout::Stack(vm, r), "_PresetManagerFrameStack");
        AM_ViewControl* filterFrame = add(manager, new AM_Layout::Stack(vm, r), "_TagFilterFrameStack");
        AM_ViewControl* root = add(selector, new AM_Layout::Stack(vm, r), "_DisplayRootStack");
        // Position and size don't matter for these, the names do: a misspelt one would leave the
        // browser with fewer children than kChildCount, which the first test compares.
        for (const char* name : {"_DirectoryButton", "_SearchButton", "_ViewMenuButtonPS", "_ViewMenuButtonPI", "_ShowEmptyFoldersButton",
                                 "_ShowJunkButton", "_ShowTagInspectorButton", "_RestoreButton", "_FolderUpButton", "_ClearFolderButton"})
            add(control, new AM_View_Button(vm, r), name);
        add(frame, AM_View_ControlsRegistrar::get().createControl("PresetManager", vm, &r), "_PresetManagerView");
        add(filterFrame, AM_View_TagFilter::create(vm, AM_Rect{0, 0, 200, 300}), "_TagFilterView");
        add(selector, AM_View_ControlsRegistrar::get().createControl("PresetSelector", vm, &r), "_PresetSelectorView");
        add(inspector, AM_View_PresetInspector::create(vm, AM_Rect{0, 0, 200, 300}), "_PresetInspectorView");
        add(control, new AM_View_Label(vm, r), "_RestoreLabel");
        add(root, new AM_View_Label(vm, AM_Rect{0, 190, 200, 16}), "_DisplayPathLabel");
        add(control, new AM_View_TextInput(vm, r), "_SearchTextInput");
        add(control, new AM_StateButton::Control(vm, r), "_DatabaseUpdateIndicator");
        // Sent last, when the whole tree stands, so that whatever the browser looks for on this
        // message is already there.
        control->receiveMessage(nullptr, 74, 0, nullptr);
        return *control;
    }
    void showInfo(bool on) { list->preferences()[AM_PresetBrowserPrefs::kShowPresetInspector].setValue(on); }
    // The cast is unchecked and relies on browser() having put an AM_View_TextInput under this
    // name.
    AM_View_TextInput& field() { return *static_cast<AM_View_TextInput*>(control->child(AM_View_PresetBrowser::kSearchTextInput)); }
    // Rows without data are left out. The names are sorted by bytes, so expected lists must be
    // written that way and not in the order shown: digits, then capitals, then small letters, as
    // in "50% Pad", "Pad One", "a_b".
    std::vector<std::string> rowNames() {
        std::vector<std::string> names;
        for (const PresetListItem& row : list->getRows())
            if (row.data() != nullptr)
                names.push_back(row.data()->name);
        std::sort(names.begin(), names.end());
        return names;
    }
    AM_View_PresetBrowser* control = nullptr;
};

using PresetBrowser = BrowserTest;
using Names = std::vector<std::string>;

TEST_F(PresetBrowser, FindsItsChildrenAndWeighsItsStacks) {
    Product product{"VexaKT"};
    BrowserEditor editor(product);
    editor.open();
    // 205 is no whole number of rows: 205 / 16 = 12.8. The height expected at the end is 13 rows,
    // 13 * 16 = 208.
    AM_View_PresetBrowser& browser = editor.browser(3, 205);
    EXPECT_EQ(browser.countFoundChildren(), AM_View_PresetBrowser::kChildCount);

    struct Case {
        int32_t columns;
        bool info;
        std::vector<float> weights;
        int32_t listColumns;
    };
    // The manager takes one column and the inspector one if it is shown; the list gets the rest,
    // but at least 1. With 3 columns that is 3 - 1 - 1 = 1, or 3 - 1 = 2 without the inspector,
    // whose weight is then 0. With 1 column the rest would be -1, so it becomes 1.
    const Case cases[] = {
        {3, true, {1, 1, 1}, 1},
        {3, false, {1, 2, 0}, 2},
        // Too few columns for the list: it keeps one, and a weight above 0.
        {1, true, {1, 1, 1}, 1},
        {0, false, {1, 1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        browser.layoutValues().columns = c.columns;
        editor.showInfo(c.info);
        // Neither the written layout value nor the preference is relied on to rearrange anything
        // by itself, so the layout is updated by hand.
        browser.updateLayout();
        std::vector<float> weights;
        for (const auto& item : browser.getStackWeights())
            weights.push_back(item.weight);
        EXPECT_EQ(weights, c.weights);
        EXPECT_EQ(browser.getSelectorColumns(), c.listColumns);
        // The selector view must have received the same number that the browser reports.
        EXPECT_EQ(static_cast<AM_View_PresetSelector*>(browser.child(AM_View_PresetBrowser::kSelectorView))->getColumns(), c.listColumns);
    }
    // The stacks end on whole rows of 16.
    EXPECT_FLOAT_EQ(browser.arrangedHeight(), 208.0f);
    browser.arrange();
    EXPECT_FLOAT_EQ(browser.child(AM_View_PresetBrowser::kManagerStack)->getBounds().height, 208.0f);
}

TEST_F(PresetBrowser, TheIndicatorFollowsTheLibrary) {
    Product product{"VexaKT"};
    BrowserEditor editor(product);
    editor.open();
    AM_View_PresetBrowser& browser = editor.browser();
    EXPECT_EQ(browser.getIndicatorText(), "ready");
    struct Case {
        int32_t message, value;
        const char* text;
        bool fieldEnabled;
    };
    // One browser gets all the messages in turn. 121 shows "scan" or, with value 2, "wait"; the
    // field stays off until 120 comes, which is last so that the test sees it switched on again.
    const Case cases[] = {{121, 0, "scan", false}, {121, 1, "scan", false}, {121, 2, "wait", false}, {122, 0, "refresh", false}, {120, 0, "ready", true}};
    for (const Case& c : cases) {
        browser.receiveMessage(nullptr, c.message, c.value, nullptr);
        EXPECT_EQ(browser.getIndicatorText(), c.text) << c.message << "/" << c.value;
        EXPECT_EQ(editor.field().isEnabled(), c.fieldEnabled) << c.message;
    }
}

TEST_F(PresetBrowser, SearchModeAndTypedSearches) {
    Product product{"VexaKT"};
    // "%" and "_" are wildcards of SQL's LIKE and the quote ends an SQL text, so these names show
    // whether typed text is taken literally.
    for (const char* name : {"Pad One", "Pads Two", "Bass", "50% Pad", "a_b", "It's", "Caf\u00e9"})
        writePreset(product.local() / (std::string(name) + ".h2p"), "Ann");
    BrowserEditor editor(product);
    ModulePresetList& list = editor.open();
    AM_View_PresetBrowser& browser = editor.browser();
    // Listed before the search starts, because this is the folder that Escape has to bring back at
    // the end.
    list.listFolder(child(list.getRootFolder(), "Local"), true);

    // SEARCH: an empty history search, selected, listing every preset.
    browser.receiveMessage(nullptr, 124, 0, nullptr);
    ASSERT_NE(browser.getCurrentSearch(), nullptr);
    EXPECT_TRUE(browser.getCurrentSearch()->userInput.empty());
    EXPECT_NE(dynamic_cast<PresetSearchItemFolder*>(list.getSelectedFolder()), nullptr);
    EXPECT_EQ(editor.rowNames().size(), 7u);

    // Typing letter by letter: one search per tick, the rows after each.
    struct Step {
        const char* typed;
        Names rows;
    };
    // Each step replaces the whole text. Letter case is ignored and a later word counts too, so
    // "p" finds "50% Pad"; "pads" is longer than the word Pad and leaves just "Pads Two". In "50%"
    // and "a_b" the signs stand for themselves.
    const Step steps[] = {{"p", {"50% Pad", "Pad One", "Pads Two"}}, {"pa", {"50% Pad", "Pad One", "Pads Two"}},
                          {"pad", {"50% Pad", "Pad One", "Pads Two"}}, {"pads", {"Pads Two"}},
                          {"50%", {"50% Pad"}}, {"a_b", {"a_b"}}, {"it's", {"It's"}}, {"\"pad one\"", {"Pad One"}},
                          // one word in its composed and its decomposed form
                          {"caf\u00e9", {"Caf\u00e9"}}, {"cafe\u0301", {"Caf\u00e9"}}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        // textInputChanged just stores the text. The search runs in onTimer, which leaves nothing
        // pending, so the rows may be compared only after it.
        browser.textInputChanged(&editor.field(), s.typed);
        EXPECT_EQ(browser.getPendingSearchText(), std::string(s.typed));
        browser.onTimer();
        EXPECT_FALSE(browser.getPendingSearchText().has_value());
        EXPECT_EQ(editor.rowNames(), s.rows);
    }
    // Several edits in one tick make one search.
    const auto search = browser.getCurrentSearch();
    browser.textInputChanged(&editor.field(), "b");
    browser.textInputChanged(&editor.field(), "ba");
    browser.onTimer();
    // "ba" replaced the waiting "b", so the tick searched for the last text.
    EXPECT_EQ(editor.rowNames(), Names{"Bass"});
    EXPECT_EQ(browser.getCurrentSearch(), search) << "a search made here is edited in place";

    // A search of the library that the user selects is not changed by typing: a new one starts.
    const auto saved = editor.library().searchHistory()->addSearch("bass", {}, {});
    // Compares the search object itself and not its text, so another entry with the same words
    // would not be mistaken for it.
    PresetFolder* savedFolder = list.getRootFolder()->findFolder([&saved](PresetFolder& f) {
        auto* item = dynamic_cast<PresetSearchItemFolder*>(&f);
        return item != nullptr && item->getSearch() == saved;
    });
    ASSERT_NE(savedFolder, nullptr);
    list.listFolder(savedFolder, true);
    // Tells the browser about the newly listed folder; from here on its current search is the one
    // of the library. The cast is needed because the parameter takes no const text, so the literal
    // must not be written to.
    browser.receiveMessage(nullptr, 116, 0, const_cast<char*>("Presets"));
    EXPECT_EQ(browser.getCurrentSearch(), saved);
    browser.textInputChanged(&editor.field(), "pad");
    browser.onTimer();
    EXPECT_NE(browser.getCurrentSearch(), saved);
    // The library's own search keeps its text, which shows that "pad" went into a new object.
    EXPECT_EQ(saved->userInput, "bass");
    EXPECT_EQ(editor.rowNames(), (Names{"50% Pad", "Pad One", "Pads Two"}));

    // Escape clears the field and brings back the folder listed before.
    browser.textInputFinished(&editor.field(), "", false);
    // The end of the search drops the current one altogether; it is not replaced by an empty
    // search.
    EXPECT_EQ(browser.getCurrentSearch(), nullptr);
    EXPECT_STREQ(editor.field().getText(), "");
    ASSERT_NE(list.getSelectedFolder(), nullptr);
    EXPECT_EQ(list.getSelectedFolder(), child(list.getRootFolder(), "Local"));
}

TEST_F(PresetBrowser, TypedSearchesListTheRowsOfTheLibrarysStatementInItsOrder) {
    // The presets held in memory answer the typed search; the library's statement is the
    // reference: the same rows, marks and order (natural order, then letter case) for each
    // text, the last one with a tag that the tag filter keeps.
    Product product{"VexaKT"};
    // The names come in near pairs: "Pad 9" in three spellings for the order among equals, "axb"
    // next to "a_b" for an underscore read as a wildcard, and accented words in both cases and in
    // composed and decomposed form.
    for (const char* name : {"Pad 10", "Pad 9", "pad 9", "PAD 9", "Pad One", "50% Pad", "a_b", "axb", "It's", "Caf\u00e9", "Cafe\u0301 Two",
                             "\u00c9clat", "\u00e9clat", "Back\\slash"})
        writePreset(product.local() / (std::string(name) + ".h2p"), "Ann");
    // The one preset with another author and a bank, so that "author:bob" and "bank=deep*" have
    // something to find.
    writePreset(product.local() / "Sub" / "Pad Deep.h2p", "Bob", "Deep Bank");
    BrowserEditor editor(product);
    ModulePresetList& list = editor.open();
    AM_View_PresetBrowser& browser = editor.browser();
    list.listFolder(child(list.getRootFolder(), "Local"), true);
    browser.receiveMessage(nullptr, 124, 0, nullptr);
    // Unlike rowNames this does not sort, so the order is compared as well. Id, mark and path tell
    // apart rows that show the same text.
    const auto rows = [](const std::vector<PresetListItem>& items) {
        std::vector<std::string> out;
        for (const PresetListItem& row : items)
            out.push_back(row.getDisplayText() + "|" + std::to_string(row.data()->id) + "|" + std::to_string(row.data()->mark) + "|" +
                          row.getPath().string());
        return out;
    };
    // Some of these are unfinished, such as an open quote or bracket, as they occur while someone
    // is typing. What they find is not written down; memory and library just have to agree.
    for (const char* typed : {"", "p", "pad", "PAD 9", "pad 1", "50%", "a_b", "_", "it's", "caf\u00e9", "cafe\u0301", "\u00c9",
                              "\u00e9clat", "\\", "author:bob", "bank=deep*", "name=pad ?", "pad NOT 9", "\"pad o", "(pad", "#Pad"}) {
        SCOPED_TRACE(typed);
        browser.textInputChanged(&editor.field(), typed);
        browser.onTimer();
        auto* folder = dynamic_cast<PresetSearchItemFolder*>(list.getSelectedFolder());
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(rows(list.getRows()), rows(folder->getItemsFromLibraryQuery()));
        // One result is fixed by hand, because two empty lists would agree as well.
        if (std::string(typed) == "pad") {
            EXPECT_EQ(editor.rowNames(), (Names{"50% Pad", "PAD 9", "Pad 10", "Pad 9", "Pad Deep", "Pad One", "pad 9"}));
        }
    }
}

TEST_F(PresetBrowser, TheListFollowsTheTagFilter) {
    Product product{"VexaKT"};
    writePreset(product.local() / "Glass.h2p", "Ann", "", "Pad: Glassy");
    writePreset(product.local() / "Acid.h2p", "Ann", "", "Bass: Acid");
    writePreset(product.local() / "Plain.h2p", "Ann");
    BrowserEditor editor(product);
    ModulePresetList& list = editor.open();
    AM_View_PresetBrowser& browser = editor.browser();
    list.listFolder(child(list.getRootFolder(), "Local"), true);
    browser.receiveMessage(nullptr, 124, 0, nullptr);
    auto& filter = *static_cast<AM_View_TagFilter*>(browser.child(AM_View_PresetBrowser::kTagFilterView));
    filter.receiveMessage(nullptr, 74, 0, nullptr);
    editor.tick();
    const AM_Tags::Description& tags = editor.library().tagDescription();
    // Presses an item of a flow as the mouse would, then ticks, so that the list has followed
    // before the rows are read. If the item is missing, ASSERT leaves the lambda and nothing is
    // pressed.
    auto click = [&](const char* flow, int64_t id, uint32_t flags = 0) {
        AM_StateButton::Control* item = filter.findItem(filter.findFlow(flow), id);
        ASSERT_NE(item, nullptr) << flow << " " << id;
        bool handled = false;
        filter.pressed(item, vec2{1, 1}, flags, handled);
        editor.tick();
    };
    struct Step {
        const char* flow;
        int64_t id;
        uint32_t flags;
        Names rows;
    };
    const int64_t pad = tags.findGroupByName("Pad")->id, bass = tags.findGroupByName("Bass")->id;
    // The steps build on each other. Pad is selected, Alt adds Bass, a plain click on the selected
    // Bass takes it off and leaves Pad, and the next one on Bass, now unselected, replaces Pad.
    // Last comes the tag below Bass. The untagged Plain is not listed in any of them.
    const Step steps[] = {
        {"Categories", pad, 0, {"Glass"}},
        {"Categories", bass, AM_ViewControl::kAlt, {"Acid", "Glass"}},
        {"Categories", bass, 0, {"Glass"}},  // Bass no longer selected
        {"Categories", bass, 0, {"Acid"}},   // a plain click starts over
        {"SubCategories", editor.tag("Bass:Acid"), 0, {"Acid"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.id);
        click(s.flow, s.id, s.flags);
        EXPECT_EQ(editor.rowNames(), s.rows);
    }
}

TEST_F(PresetBrowser, PathMenuAndRestore) {
    Product product{"VexaKT"};
    const fs::path a = writePreset(product.local() / "Pads" / "Warm" / "A.h2p", "Ann");
    writePreset(product.local() / "B.h2p", "Ann");
    BrowserEditor editor(product);
    ModulePresetList& list = editor.open();
    AM_View_PresetBrowser& browser = editor.browser();
    // Each call looks in the folder found by the one before, from the root down to Warm.
    PresetFolder* warm = child(child(child(list.getRootFolder(), "Local"), "Pads"), "Warm");
    ASSERT_NE(warm, nullptr);
    list.setDirectoryFolder(warm);
    browser.updateDisplayPath();
    EXPECT_TRUE(browser.child(AM_View_PresetBrowser::kDisplayRootStack)->isVisible());
    // The menu is answered while showPathMenu runs, so the choice is queued first.
    editor.viewMan->getHeadlessMenuAnswers().queueChoice("Local");
    browser.showPathMenu(vec2{5, 195});
    const AM_MenuModel& shown = editor.viewMan->getHeadlessMenuAnswers().lastModel();
    Names texts;
    for (const auto& node : shown.items)
        texts.push_back(node.text);
    // The menu runs from the current folder up to the top one; the root above Local is not
    // offered. Choosing Local makes it the directory folder.
    EXPECT_EQ(texts, (Names{"Warm", "Pads", "Local"}));
    EXPECT_EQ(list.getDirectoryFolder(), child(list.getRootFolder(), "Local"));

    // RESTORE brings back the preset that was current when the browser opened.
    list.setCurrentPresetRecord("A", ".h2p", editor.id(a));
    // Hiding and showing stands for closing and opening the browser. A must be current before
    // that, since the opening is when the preset to restore is noted.
    browser.setVisible(false);
    browser.setVisible(true);
    EXPECT_STREQ(static_cast<AM_View_Label*>(browser.child(AM_View_PresetBrowser::kRestoreLabel))->getLabelText(), "A");
    // Another preset becomes current while the browser is open, so there is something to go back
    // from.
    list.setCurrentPresetRecord("B", ".h2p", std::nullopt);
    browser.receiveMessage(nullptr, 113, 0, const_cast<char*>("Presets"));
    EXPECT_EQ(list.getCurrentPresetName(), "A");
}

}  // namespace
}  // namespace browser_test
