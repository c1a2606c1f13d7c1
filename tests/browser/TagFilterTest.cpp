// The tag filter: categories that toggle and add up with Alt, a category's tags taking it out
// of the all-in-group list and back, opposite pairs, the delete items of included category tags,
// the lists the delegate hears, and the five states of a category item.
#include "TagPaneFixture.h"

#include "browser/AM_View_TagFilter.h"
#include "controls/AM_StateButton.h"
#include "presetdb/AM_TagDescription.h"

namespace browser_test {
namespace {

// Drives the filter pane with simulated presses and compares what it reports, how its items look
// and what its delegate receives. FilterEditor opens the library, puts the pane on the root
// control and registers a Heard as delegate. Tests then look items up by flow name and id, click
// them and read the pane's getters. Heard copies both lists on every call, so a test can count the
// calls as well as check their contents.
struct Heard : AM_TagFilterDelegate {
    void tagsChanged(const std::vector<int64_t>& included, const std::vector<int64_t>& allInGroup) override {
        calls.push_back({included, allInGroup});
    }
    std::vector<std::pair<std::vector<int64_t>, std::vector<int64_t>>> calls;
};

struct FilterEditor : InspectorEditor {
    explicit FilterEditor(Product& product) : InspectorEditor(product) {
        // Has to come before tags() and group(): open() sets list, which library() dereferences,
        // and runs the timers until the library is ready and no longer scanning, or 2000 tries are
        // used up.
        open();
        filter = AM_View_TagFilter::create(viewMan.get(), AM_Rect{0, 0, 300, 600});
        viewMan->getRootControl()->addChild(filter);
        // Set before the first message and tick, so a call made during set-up would be recorded
        // too. The test that expects five calls for five clicks relies on there being none.
        filter->setDelegate(&heard);
        filter->receiveMessage(nullptr, 74, 0, nullptr);
        tick();
    }
    const AM_Tags::Description& tags() { return library().tagDescription(); }
    int64_t group(const char* name) { return tags().findGroupByName(name)->id; }
    // Gives null when the flow has no item with this id, which the favourites test uses to check
    // absence.
    AM_StateButton::Control* item(const char* flow, int64_t id) { return filter->findItem(filter->findFlow(flow), id); }
    // Calls the pane's pressed() directly, with the modifier keys in flags. A null item fails the
    // test but only leaves click(), because ASSERT_NE returns from the function it stands in.
    void click(AM_StateButton::Control* item, uint32_t flags = 0) {
        ASSERT_NE(item, nullptr);
        bool result = false;
        // Presses are never consumed.
        EXPECT_FALSE(filter->pressed(item, vec2{1, 1}, flags, result));
        tick();
    }
    AM_View_TagFilter* filter = nullptr;
    Heard heard;
};

using TagFilter = BrowserTest;
using Ids = std::vector<int64_t>;

TEST_F(TagFilter, CategoriesToggleAndAltAddsThem) {
    Product product{"VexaKT"};
    FilterEditor editor(product);
    ASSERT_TRUE(editor.tags().displaysGroups());
    const int64_t bass = editor.group("Bass"), lead = editor.group("Lead");
    AM_View_TagFilter& f = *editor.filter;

    editor.click(editor.item("Categories", bass));
    EXPECT_EQ(f.getSelectedCategory(), bass);
    EXPECT_EQ(f.getAllInGroup(), Ids{bass});
    EXPECT_EQ(editor.item("Categories", bass)->getCurrentState(), 3);  // selected and whole: f = 5
    editor.click(editor.item("Categories", bass));
    // No selected category is an empty optional, not a special id.
    EXPECT_FALSE(f.getSelectedCategory().has_value());
    EXPECT_EQ(f.getAllInGroup(), Ids{});

    editor.click(editor.item("Categories", lead));
    editor.click(editor.item("Categories", bass));
    EXPECT_EQ(f.getAllInGroup(), Ids{bass}) << "a plain click starts over";
    editor.click(editor.item("Categories", lead), AM_ViewControl::kAlt);
    // The expected list is in ascending id order, not click order; min and max build it without
    // assuming which category has the smaller id.
    EXPECT_EQ(f.getAllInGroup(), (Ids{std::min(bass, lead), std::max(bass, lead)})) << "Alt alone adds";
    // Alt with Shift is no longer Alt alone.
    editor.click(editor.item("Categories", bass), AM_ViewControl::kAlt | AM_ViewControl::kShift);
    // The list held both categories before this click, so it was reduced to the clicked one, as by
    // a plain click.
    EXPECT_EQ(f.getAllInGroup(), Ids{bass});
}

TEST_F(TagFilter, ACategorysTagsTakeItOutOfTheGroupListAndBack) {
    Product product{"VexaKT"};
    FilterEditor editor(product);
    const int64_t bass = editor.group("Bass");
    const int64_t acid = editor.list->findTagID("Bass:Acid").value();
    AM_View_TagFilter& f = *editor.filter;
    editor.click(editor.item("Categories", bass));
    ASSERT_NE(editor.item("SubCategories", acid), nullptr) << "the selected category's tags are listed";

    editor.click(editor.item("SubCategories", acid));
    EXPECT_EQ(f.getIncludedTags(), Ids{acid});
    EXPECT_EQ(f.getAllInGroup(), Ids{});
    EXPECT_EQ(editor.item("Categories", bass)->getCurrentState(), 4);  // selected with some tags: f = 6
    // The included tag is listed once, with its delete item right behind it.
    AM_Layout::LineFlow* selected = f.findFlow("SelectedCategoryTags");
    ASSERT_TRUE(selected->isVisible());
    auto* shown = dynamic_cast<AM_StateButton::Control*>(selected->getFirstChildControl());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getText(), "Bass:Acid");
    auto* remove = dynamic_cast<AM_StateButton::Control*>(shown->getNextControl());
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->getUser<int32_t>("Type"), int32_t(AM_View_TagFilter::kDeleteItem));
    // The missing sibling proves that the flow holds just these two items.
    EXPECT_EQ(remove->getNextControl(), nullptr);

    editor.click(remove);
    EXPECT_EQ(f.getIncludedTags(), Ids{});
    EXPECT_EQ(f.getAllInGroup(), Ids{bass}) << "the selected category came back whole";
    EXPECT_FALSE(f.findFlow("SelectedCategoryTags")->isVisible());

    editor.click(editor.item("SubCategories", acid));
    editor.click(editor.item("SubCategories", acid));
    EXPECT_EQ(f.getAllInGroup(), Ids{bass});
    // What the delegate heard came sorted, one call per click.
    ASSERT_EQ(editor.heard.calls.size(), 5u);
    for (const auto& [included, groups] : editor.heard.calls) {
        EXPECT_TRUE(std::is_sorted(included.begin(), included.end()));
        EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
    }
}

TEST_F(TagFilter, OppositeTagsExcludeEachOther) {
    Product product{"VexaKT"};
    FilterEditor editor(product);
    const AM_Tags::TagGroup* character = editor.tags().findGroupByName("Character");
    ASSERT_NE(character, nullptr);
    ASSERT_EQ(character->mode, AM_Tags::kGroupOppositePairs);
    // Pairs are (even, odd) ids.
    int64_t even = -1;
    // Keeps the first even id found, since even < 0 fails afterwards. The partner is even + 1:
    // with 6 found, the pair would be 6 and 7.
    for (const AM_Tags::Tag& t : character->tags)
        if (t.id % 2 == 0 && even < 0)
            even = t.id;
    ASSERT_GE(even, 0);
    AM_StateButton::Control* first = editor.item("Character", even);
    AM_StateButton::Control* second = editor.item("Character", even + 1);
    ASSERT_NE(second, nullptr);
    editor.click(first);
    EXPECT_EQ(first->getCurrentState(), 1);
    editor.click(second);
    EXPECT_EQ(editor.filter->getIncludedTags(), Ids{even + 1});
    EXPECT_EQ(first->getCurrentState(), 0);
    EXPECT_EQ(second->getCurrentState(), 1);
    // The swap has to work from the odd id back to the even one as well.
    editor.click(first);
    EXPECT_EQ(editor.filter->getIncludedTags(), Ids{even});
    EXPECT_EQ(second->getCurrentState(), 0);
}

TEST_F(TagFilter, TheFavouritesHaveNoJunkItemAndAShownSearchIsApplied) {
    Product product{"VexaKT"};
    FilterEditor editor(product);
    EXPECT_EQ(editor.item("Favourites", 0), nullptr);
    AM_StateButton::Control* one = editor.item("Favourites", 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getImageMode(), 1) << "a mark shows its icon";

    const int64_t acid = editor.list->findTagID("Bass:Acid").value();
    // The mark 1 travels in the same included list as the tag id.
    editor.filter->setSelection({acid, 1}, {});
    editor.tick();
    // The pointer was taken before setSelection, so showing a search must keep the favourites
    // items and not rebuild them.
    EXPECT_EQ(one->getCurrentState(), 1);
    // Checked after the tick, so a call put off to a timer would show up too.
    EXPECT_TRUE(editor.heard.calls.empty()) << "a search shown is not told back";
    editor.filter->clearSelection();
    // No tick comes in between: clearSelection has to reset the item's state itself.
    EXPECT_EQ(one->getCurrentState(), 0);
}

TEST_F(TagFilter, CategoryStatesOfEveryCombination) {
    // whole category 1, some of its tags 2, selected 4
    const int32_t expected[] = {0, 1, 2, 3, 2, 3, 4, 4};
    // f adds up the three flags: 5 is 4 + 1, selected and whole, and gives state 3, while 6 is 4 +
    // 2 and gives state 4. Eight combinations share five states: 2 and 4 both give 2, 3 and 5 give
    // 3, 6 and 7 give 4.
    for (int32_t f = 0; f < 8; ++f)
        EXPECT_EQ(AM_View_TagFilter::categoryState(f), expected[f]) << f;
}

TEST_F(TagFilter, WithoutAPresetsListThePaneStaysEmpty) {
    Product product{"VexaKT"};
    // The base editor is used without open(), so list stays null and helpers such as library()
    // must not be called here.
    InspectorEditor editor(product);
    AM_View_TagFilter* filter = AM_View_TagFilter::create(editor.viewMan.get(), AM_Rect{0, 0, 200, 200});
    editor.viewMan->getRootControl()->addChild(filter);
    filter->receiveMessage(nullptr, 74, 0, nullptr);
    editor.tick(3);
    filter->clearSelection();
    EXPECT_EQ(filter->getContent(), nullptr);
}

}  // namespace
}  // namespace browser_test
