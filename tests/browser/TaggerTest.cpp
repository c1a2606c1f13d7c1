// The tagger grid: its rows and columns per group, opposite pairs swapped in the library, the
// column mode of the categories, a refused eleventh category tag, and cell edges on twentieths
// of a pixel.
#include "TagPaneFixture.h"

#include <cmath>

#include "browser/AM_View_PresetTagger.h"
#include "gui/AM_View_IModalMessageBox.h"
#include "presetdb/AM_TagDescription.h"

namespace browser_test {
namespace {

// Shows a tag grid the text of one PCore parameter and checks its shape, its selection and what
// clicks change in the library and the preset file. The order of calls matters: a test that needs
// a preset writes it with presetWith, then calls open(), makeCurrent() to put the preset's tags
// into the engine, and tagger() last. Clicks go through the grid's own mouseDown, and libraryTags
// tells whether they reached the library.
struct TaggerEditor : InspectorEditor {
    explicit TaggerEditor(Product& product) : InspectorEditor(product) {}
    // Each call adds another grid to the root control and makes it the one clickCell() uses;
    // earlier grids stay where they are.
    AM_View_PresetTagger& tagger(const char* parameter, const AM_Rect& bounds = {0, 0, 300, 200}) {
        grid = AM_View_PresetTagger::create(viewMan.get(), bounds);
        viewMan->getRootControl()->addChild(grid);
        grid->connectParameterPort(0, viewInterface.findParameter("PCore", parameter));
        showEngineText();
        return *grid;
    }
    // The value is 0 on every call, so the tags shown afterwards cannot come from it. The engine's
    // texts have to be set before this runs.
    void showEngineText() {
        const float value = 0.0f;
        grid->setPortValue(0, &value);
    }
    // Takes the rectangle from the grid and presses its centre, so tests need no layout numbers.
    // No tick follows, so what a test checks next must have happened inside mouseDown.
    void clickCell(int32_t column, int32_t index) {
        const AM_Rect r = grid->cellRect(column, index);
        grid->mouseDown(vec2{r.x + r.width / 2, r.y + r.height / 2}, 0);
    }
    // Fetches the metadata anew on each call and merges the tags of all groups into one sorted
    // list, so a tag left behind in another group would show up in the comparison.
    std::vector<int64_t> libraryTags(const fs::path& file) {
        std::vector<int64_t> out;
        const std::unique_ptr<AM_Presets::PresetMetaData> meta = list->getDatabase()->getMetaData(id(file));
        for (const auto& [group, ids] : meta->tagsByGroup)
            out.insert(out.end(), ids.begin(), ids.end());
        std::sort(out.begin(), out.end());
        return out;
    }
    AM_View_PresetTagger* grid = nullptr;
};

using Tagger = BrowserTest;
using Ids = std::vector<int64_t>;

fs::path presetWith(Product& product, const std::string& name, const std::string& features, const std::string& character,
                    const std::string& categories = {}) {
    const fs::path file = writePreset(product.local() / (name + ".h2p"), "Ann", "", categories);
    std::string text;
    {
        // The inner block closes this stream before the same file is opened again for writing.
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string extra;
    // An empty argument leaves its section out altogether instead of writing an empty one.
    if (!features.empty())
        extra += "Features:\n'" + features + "'\n\n";
    if (!character.empty())
        extra += "Character:\n'" + character + "'\n\n";
    // The sections go right before the first end-of-comment mark, so they stay inside that
    // comment. In a text without one, find would give npos and insert would throw
    // std::out_of_range.
    text.insert(text.find("*/"), extra);
    // The temporary stream is destroyed at the end of this statement, so the text is written out
    // before the caller opens the library.
    std::ofstream(file, std::ios::trunc) << text;
    return file;
}

TEST_F(Tagger, GridsOfTheGroups) {
    Product product{"VexaKT"};
    TaggerEditor editor(product);
    editor.open();
    const AM_Tags::Description& tags = editor.library().tagDescription();
    struct Case {
        const char* parameter;
        int32_t rows, columns;
        bool columnMode;
    };
    // Integer division plus one gives the expected columns: 25 tags in 10 rows make 25 / 10 + 1 =
    // 3, and 20 tags also make 3.
    const int32_t features = int32_t(tags.findGroupByName("Features")->tags.size());
    const Case cases[] = {
        {"MetaF", 10, features / 10 + 1, false},
        {"MetaCha", 10, 2, false},  // opposite pairs side by side
        {"MetaCat", 12, 2, true},   // 12 sub-categories beside the opened one's tags
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        AM_View_PresetTagger& grid = editor.tagger(c.parameter);
        EXPECT_EQ(grid.getRows(), c.rows);
        EXPECT_EQ(grid.countColumns(), c.columns);
        EXPECT_EQ(grid.isColumnMode(), c.columnMode);
    }
    // Cell edges fall on twentieths of a pixel.
    AM_View_PresetTagger& odd = editor.tagger("MetaF", AM_Rect{0.33f, 0.77f, 201.3f, 163.7f});
    // The bounds above are off this raster themselves: 0.33 * 20 is 6.6, so an unrounded edge
    // would fail, while 0.35 * 20 is 7 and passes. The float comparison tolerates the tiny error
    // of fractions that binary cannot hold exactly.
    for (int32_t i = 0; i < odd.countLeftEntries(); ++i) {
        const AM_Rect r = odd.cellRect(0, i);
        for (const float v : {r.x, r.y, r.width, r.height})
            EXPECT_FLOAT_EQ(std::round(v * 20.0f), v * 20.0f) << i;
    }
}

TEST_F(Tagger, AnOppositeTagReplacesItsPartner) {
    Product product{"VexaKT"};
    const fs::path file = presetWith(product, "A", "", "Bright");
    TaggerEditor editor(product);
    editor.open();
    editor.makeCurrent(file);
    AM_View_PresetTagger& grid = editor.tagger("MetaCha");
    const int64_t bright = editor.tag("Character:Bright"), dark = editor.tag("Character:Dark");
    ASSERT_EQ(grid.getSelection(), Ids{bright});
    ASSERT_EQ(grid.tagAt(1), dark);
    // Column 0 is right although the pair lies side by side: the index runs over the left entries,
    // and entry 1 is Dark, as asserted above.
    editor.clickCell(0, 1);
    EXPECT_EQ(grid.getSelection(), Ids{dark});
    EXPECT_EQ(editor.libraryTags(file), Ids{dark});
    // Read straight after the click without a tick, so the change must be in the file once
    // mouseDown returns.
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("Dark"), std::string::npos);
    // Searches the whole text, so the preset's name and author must not contain either word.
    EXPECT_EQ(text.find("Bright"), std::string::npos);
}

TEST_F(Tagger, ColumnModeOpensBeforeItSelects) {
    Product product{"VexaKT"};
    const fs::path file = presetWith(product, "A", "", "", "Bass: Acid");
    TaggerEditor editor(product);
    editor.open();
    editor.makeCurrent(file);
    AM_View_PresetTagger& grid = editor.tagger("MetaCat");
    const int64_t acid = editor.tag("Bass:Acid"), bass = editor.tag("Bass");
    ASSERT_EQ(grid.getSelection(), Ids{acid});
    // Drawing opens the first sub-group with a selected tag.
    auto context = AM_makeOffscreenContext(300, 200, 1.0f);
    grid.draw(*context);
    const int32_t bassRow = grid.getOpenedSubGroup();
    ASSERT_GE(bassRow, 0);
    EXPECT_EQ(grid.tagAt(bassRow), bass);

    // Another sub-group's cell only opens it.
    const int32_t other = bassRow == 0 ? 1 : 0;
    editor.clickCell(0, other);
    EXPECT_EQ(grid.getOpenedSubGroup(), other);
    EXPECT_EQ(editor.libraryTags(file), Ids{acid});
    // Column 1 lists the tags of the opened sub-group, so Bass has to be opened again before its
    // Acid cell can be clicked.
    editor.clickCell(0, bassRow);
    // Deselecting the last tag of the sub-group selects the sub-group's own tag.
    const auto& bassTags = editor.library().tagDescription().findGroupByName("Bass")->tags;
    int32_t acidCell = -1;
    // Entry 0 is the sub-group's own tag, which has no cell in column 1, so cells lag the list by
    // one: a tag at index 3 is in cell 2.
    for (size_t j = 1; j < bassTags.size(); ++j)
        if (bassTags[j].id == acid)
            acidCell = int32_t(j - 1);
    ASSERT_GE(acidCell, 0);
    editor.clickCell(1, acidCell);
    EXPECT_EQ(grid.getSelection(), Ids{bass});
    EXPECT_EQ(editor.libraryTags(file), Ids{bass});
}

TEST_F(Tagger, AnEleventhCategoryTagIsRefused) {
    Product product{"VexaKT"};
    const fs::path file = presetWith(product, "A", "", "", "Bass: Synth, Sub, Acid, Reese, FM, Pluck, Wobble, Distorted, Sequenced, Lead: Mono");
    TaggerEditor editor(product);
    editor.open();
    editor.makeCurrent(file);
    AM_View_PresetTagger& grid = editor.tagger("MetaCat");
    // Nine Bass tags and one Lead tag make ten, so the next one chosen is the eleventh.
    ASSERT_EQ(grid.getSelection().size(), 10u);
    const Ids before = editor.libraryTags(file);
    // Open "Pad" (no selected tag) and choose one of its tags.
    int32_t pad = -1;
    for (int32_t i = 0; i < grid.countLeftEntries(); ++i)
        if (grid.labelAt(i) == "Pad")
            pad = i;
    ASSERT_GE(pad, 0);
    editor.clickCell(0, pad);
    // The click before this one only opened Pad; this one tries to add a tag.
    editor.clickCell(1, 0);
    EXPECT_EQ(grid.getSelection().size(), 10u) << "the cell flips back";
    EXPECT_EQ(editor.libraryTags(file), before);
    // The message may still be queued or already be current, so both are counted.
    ASSERT_GE(editor.viewMan->getQueuedModalBoxCount() + (editor.viewMan->getCurrentModalBox() != nullptr ? 1 : 0), 1);
    // Lets a box that is still queued become the current one before it is fetched.
    editor.viewMan->onTimer();
    AM_View_IModalMessageBox* box = editor.viewMan->getCurrentModalBox();
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->getHeadline(), "Tag could not be set.");
    box->close();
}

}  // namespace
}  // namespace browser_test
