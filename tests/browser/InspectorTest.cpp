// The inspector of the loaded preset: its content in order, the texts of a preset the library
// knows, does not know or shares with other selected presets, wrapped descriptions, the tag
// removal in three timer steps with its undo, the search made from the tags, the layout values
// written to a skin, the scroll position after the content shrank, and a pane without a list.
#include <cstring>
#include <fstream>

#include "TagPaneFixture.h"

#include "render/AM_Colour.h"

#include "browser/AM_View_PresetInspector.h"
#include "controls/AM_View_Label.h"
#include "controls/AM_View_TextInput.h"
#include "gui/AM_Undo.h"
#include "presetdb/AM_SearchList.h"
#include "presetdb/AM_TagDescription.h"
#include "browser/PresetLibraryFolders.h"

namespace browser_test {
namespace {

using Inspector = BrowserTest;

std::string labelText(AM_View_Label* label) { return label != nullptr ? label->getLabelText() : "<none>"; }

// Walks the siblings from the content's first child to the null at the end, so the result stands
// in the pane's own order. A header gives its text, a spacer just its kind, anything else its
// control name; nested controls are not entered. The pane needs its content, so a presets list has
// to be open before the call.
std::vector<std::string> contentOrder(AM_View_PresetInspector& pane) {
    std::vector<std::string> out;
    for (AM_ViewControl* c = pane.getContent()->getFirstChildControl(); c != nullptr; c = c->getNextControl()) {
        if (auto* header = dynamic_cast<AM_View_Header*>(c))
            out.push_back(std::string("header ") + header->getText());
        else if (dynamic_cast<AM_Layout::Spacer*>(c) != nullptr)
            out.push_back("spacer");
        else
            out.push_back(std::string("field ") + c->getName());
    }
    return out;
}

// Binary mode keeps the bytes as they stand on disk, without conversion of line ends. A file that
// can't be opened gives an empty string and no error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Inspector, ShowsTheLoadedPresetInTheOrderOfItsContent) {
    Product product{"VexaKT"};
    // After the path come author, bank and tags. The first two are empty here, and the space after
    // the tag's colon is gone when the pane shows it: "Pad: Glassy" becomes "Pad:Glassy".
    const fs::path file = writePreset(product.local() / "Pads" / "Glass.h2p", "", "", "Pad: Glassy");
    InspectorEditor editor(product);
    editor.open();
    editor.makeCurrent(file);
    AM_View_PresetInspector& pane = editor.inspector();
    // Spacers part the headers, with none after the last. The preset's tag is missing from this
    // list although section 0 holds it, because contentOrder sees direct children of the content
    // and nothing deeper.
    EXPECT_EQ(contentOrder(pane), (std::vector<std::string>{"field name", "field path", "field bank", "field by", "spacer",
                                                            "header DESCRIPTION", "spacer", "header USAGE", "spacer",
                                                            "header CATEGORIES", "spacer", "header FEATURES", "spacer",
                                                            "header CHARACTER"}));
    EXPECT_EQ(labelText(pane.getNameLabel()), "Glass");
    EXPECT_NE(labelText(pane.getPathLabel()).find("Pads"), std::string::npos) << labelText(pane.getPathLabel());
    // Empty author and bank have their own words.
    EXPECT_EQ(labelText(pane.getAuthorLabel()), "by [no Author]");
    EXPECT_EQ(labelText(pane.getBankLabel()), "in [no Bank]");
    EXPECT_EQ(pane.tagTexts(0), (std::vector<std::string>{"Pad:Glassy"}));
    // The file's single tag went to section 0, yet section 1 must not be without controls.
    EXPECT_TRUE(pane.getTagSection(1)->getFirstChildControl() != nullptr);

    // The pane as drawn, for a look.
    AM_Colour paper("paper", 0xF0F0F0FF), header("header", 0x304050FF), white("white", 0xFFFFFFFF), tag("tag", 0xC0D8F0FF);
    pane.setColour(&paper, AM_View_PresetInspector::kBackground);
    pane.setColour(&header, AM_View_PresetInspector::kHeaderBackground);
    pane.setColour(&white, AM_View_PresetInspector::kHeaderText);
    pane.setColour(&tag, AM_View_PresetInspector::kTagBackground);
    // The content is built again after the colours are set and before the drawing, so the picture
    // comes from controls made with these colours in place.
    pane.buildContent();
    pane.refresh();
    AM_Context& context = *editor.viewMan->getDrawingContext();
    editor.viewMan->drawArea(context, AM_Rect{0, 0, 300, 600});
    // The test asks for the written file and compares no pixels, so a change of colours or layout
    // does not fail here.
    const fs::path png = vexa_test::Editor::savePng(context, "inspector.png");
    EXPECT_TRUE(fs::exists(png)) << png;
}

TEST_F(Inspector, NamesWhatItCannotShowOfAPreset) {
    Product product{"VexaKT"};
    const fs::path a = writePreset(product.local() / "A.h2p", "Ann", "Works");
    // No case loads this preset. It is the second row that turns selectAll into a selection of
    // two.
    const fs::path b = writePreset(product.local() / "B.h2p", "Bob");
    InspectorEditor editor(product);
    ModulePresetList& list = editor.open();
    editor.makeCurrent(a);
    AM_View_PresetInspector& pane = editor.inspector();
    EXPECT_EQ(labelText(pane.getAuthorLabel()), "by Ann");
    EXPECT_EQ(labelText(pane.getBankLabel()), "in Works");

    // make brings the list into the state to be shown; the loop then refreshes the pane and
    // compares. The cases share one editor, so each starts from what the one before left behind.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string name, path;
        bool authorShown;
    };
    const Case cases[] = {
        {"a preset the library does not know", [&] { list.setCurrentPresetRecord("Loose", ".h2p", std::nullopt); }, "Loose", "[Loaded]", true},
        {"two selected presets",
         [&] {
             // The case before left "Loose" as the current preset. With A current again,
             // "[Multiple Selection]" can come from nothing but the selection.
             list.setCurrentPresetRecord("A", ".h2p", editor.id(a));
             list.listFolder(child(list.getRootFolder(), "Local"), true);
             // A failed ASSERT in a lambda leaves the lambda alone; the loop still goes on to
             // refresh and compare.
             ASSERT_EQ(list.getRows().size(), 2u);
             list.selectAll();
         },
         "[Multiple Selection]", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        pane.refresh();
        EXPECT_EQ(labelText(pane.getNameLabel()), c.name);
        EXPECT_EQ(labelText(pane.getPathLabel()), c.path);
        EXPECT_EQ(pane.getAuthorLabel()->isVisible(), c.authorShown);
    }
    (void)b;
}

TEST_F(Inspector, ADescriptionOfThreeLinesIs48High) {
    Product product{"VexaKT"};
    const fs::path file = writePreset(product.local() / "A.h2p", "Ann");
    InspectorEditor editor(product);
    editor.open();
    editor.makeCurrent(file);
    AM_View_PresetInspector& pane = editor.inspector();
    // The description is the engine's text "MetaD". Setting it does not go through the pane, hence
    // the refresh before each look at the label.
    editor.setText("MetaD", "first line\nsecond line\nthird line");
    pane.refresh();
    EXPECT_EQ(pane.getDescriptionLabel()->getWrappedLines().size(), 3u);
    // Three lines in 48 work out at 16 a line.
    EXPECT_FLOAT_EQ(pane.getDescriptionLabel()->getBounds().height, 48.0f);
    // A format-like text is shown as it stands.
    editor.setText("MetaD", "{tagName} %s {}");
    pane.refresh();
    EXPECT_STREQ(pane.getDescriptionLabel()->getLabelText(), "{tagName} %s {}");
}

TEST_F(Inspector, RemovingATagTakesThreeTicksAndUndoBringsItBack) {
    Product product{"VexaKT"};
    const fs::path file = writePreset(product.local() / "A.h2p", "Ann", "", "Pad: Glassy, Bass: Acid");
    InspectorEditor editor(product);
    ModulePresetList& list = editor.open();
    editor.makeCurrent(file);
    AM_View_PresetInspector& pane = editor.inspector();
    // The file names Pad first, the pane puts Bass:Acid first. The search for the button below
    // counts on this order.
    ASSERT_EQ(pane.tagTexts(0), (std::vector<std::string>{"Bass:Acid", "Pad:Glassy"}));
    // The id is taken while the tag is still on the preset; it is compared with the pane's last
    // edited tag and, after the undo, with the ids in the library.
    const int64_t glassy = editor.tag("Pad:Glassy");
    const int32_t undoBefore = editor.viewMan->getUndoStack().getGroupCount();

    // The menu of the tag offers its removal with the tag's name.
    editor.viewMan->getHeadlessMenuAnswers().queueChoice("Remove Tag 'Pad:Glassy'");
    // Goes down two levels in section 0 and one to the right, to the second button, which is
    // Pad:Glassy by the order asserted above. Another nesting or sorting would make this a
    // different tag, and the queued menu text would no longer fit.
    AM_ViewControl* button = pane.getTagSection(0)->getFirstChildControl()->getFirstChildControl()->getNextControl();
    bool handled = false;
    // The right button opens the menu, which takes the answer queued before, so the removal has
    // been chosen by the time pressed returns.
    ASSERT_TRUE(pane.pressed(button, vec2{1, 1}, AM_ViewControl::kRightButton, handled));
    // Step 1: the library and the file changed, the pane not yet.
    EXPECT_EQ(pane.getLastEditedTag(), glassy);
    EXPECT_EQ(readAll(file).find("Glassy"), std::string::npos) << readAll(file);
    // Step 2: the engine's text of the group; step 3: the pane shows it.
    editor.written.clear();
    editor.tick();
    EXPECT_EQ(editor.text("MetaCat"), "Bass:Acid");
    editor.tick();
    EXPECT_EQ(pane.tagTexts(0), (std::vector<std::string>{"Bass:Acid"}));

    // The removal runs over several ticks but makes one undo group, so a single undo has to bring
    // back everything.
    EXPECT_EQ(editor.viewMan->getUndoStack().getGroupCount(), undoBefore + 1);
    ASSERT_TRUE(editor.viewMan->undo());
    EXPECT_NE(readAll(file).find("Glassy"), std::string::npos);
    // The file is not enough: the library must have the tag again as well. All groups are
    // searched, so the test does not depend on the group the tag is kept under.
    const auto meta = list.getDatabase()->getMetaData(editor.id(file));
    bool back = false;
    for (const auto& [group, ids] : meta->tagsByGroup)
        back = back || std::find(ids.begin(), ids.end(), glassy) != ids.end();
    EXPECT_TRUE(back);
}

TEST_F(Inspector, CreateSearchFromTagsSelectsTheNewSearch) {
    Product product{"VexaKT"};
    const fs::path file = writePreset(product.local() / "A.h2p", "Ann", "", "Pad: Glassy");
    InspectorEditor editor(product);
    ModulePresetList& list = editor.open();
    editor.makeCurrent(file);
    AM_View_PresetInspector& pane = editor.inspector();
    pane.createSearchFromTags();
    // The cast gives null for any other kind of folder, so this proves that the search is selected
    // at once, without a tick in between.
    auto* folder = dynamic_cast<PresetSearchItemFolder*>(list.getSelectedFolder());
    ASSERT_NE(folder, nullptr);
    const std::vector<int64_t> expected{editor.tag("Pad:Glassy")};
    EXPECT_EQ(folder->getSearch()->tagsIncluded, expected);
}

TEST_F(Inspector, LayoutValuesAndScrolling) {
    Product product{"VexaKT"};
    InspectorEditor editor(product);
    editor.open();
    AM_View_PresetInspector& pane = editor.inspector(AM_Rect{0, 0, 216, 200});
    std::vector<iView_PropertyInterface::Descriptor> table;
    pane.getPropertyTable(table);
    // The lambda is called on the spot and returns a pointer into table, which therefore must not
    // change while row is in use.
    const auto* row = [&]() -> const iView_PropertyInterface::Descriptor* {
        for (const auto& d : table)
            if (std::strcmp(d.name, "tag font size") == 0)
                return &d;
        return nullptr;
    }();
    ASSERT_NE(row, nullptr);
    // The descriptor's default is 2, so the value 9 differs from it and is written.
    EXPECT_FLOAT_EQ(row->defaultValue, 2.0f);
    EXPECT_FLOAT_EQ(*static_cast<float*>(row->value), 9.0f);

    AM_TagPaneScroller& scroll = pane.scroller();
    scroll.place(AM_Rect{0, 0, 216, 200});
    // A view of 200 over a content of 500 can scroll to 500 - 200 = 300, the position set next.
    // When the content shrinks to 400 the end lies at 200, so the position must follow from 300 to
    // 200 and not point past the content.
    scroll.contentHeightChanged(500);
    scroll.bar.position = 300;
    scroll.contentHeightChanged(400);
    EXPECT_FLOAT_EQ(scroll.bar.position, 200.0f);
}

TEST_F(Inspector, WithoutAPresetsListThePaneStaysEmpty) {
    Product product{"VexaKT"};
    InspectorEditor editor(product);
    // open() is left out on purpose of the case: there is no list. The calls below must then do
    // nothing and build no content.
    AM_View_PresetInspector& pane = editor.inspector();
    pane.timerTick();
    pane.refresh();
    pane.createSearchFromTags();
    EXPECT_EQ(pane.getContent(), nullptr);
    EXPECT_EQ(pane.getFirstChildControl(), nullptr);
}

}  // namespace
}  // namespace browser_test
