/*
 * Checks how a button gathers actions that other controls publish, writes them to a layout script,
 * and runs them on a press. The test provider's actions append their text to the provider's own
 * list when executed, so a press is checked by reading that list afterwards. Actions reach a
 * button through a script property, a direct add or a menu toggle, and the button's list then
 * holds pointers to the provider's action objects. Providers are therefore placed in the editor
 * before anything looks them up by name, and deleting one has to empty its entries out of every
 * button.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/AM_View_Button.h"
#include "controls/ControlsFixture.h"
#include "controls/View_ButtonAction.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// A table-like provider: a plain control publishing named actions.
class TestProvider : public AM_ViewControl, public View_AbstractButtonActionProvider {
public:
    class Action : public View_ButtonAction {
    public:
        // Keeps the provider a second time under its concrete type, because execute() writes to
        // ran, a member of TestProvider itself.
        Action(TestProvider* p, const char* text, bool typeName) : View_ButtonAction(p, text, typeName), owner(p) {}
        void execute(View_ButtonActionClient*) override { owner->ran.push_back(getText()); }
        TestProvider* owner;
    };
    TestProvider(AM_ViewMan* viewMan, const char* name, std::vector<const char*> texts, bool typeName = false)
        : AM_ViewControl(viewMan, AM_Rect{0, 0, 10, 10}) {
        setName(name);
        setTypeName("TestTable");
        // Equal texts are not merged: each entry gives its own action, in the order listed. The
        // first test passes "next Page" twice to get two actions with the same text.
        for (const char* t : texts)
            addOwnAction(new Action(this, t, typeName));
    }
    View_AbstractButtonActionProvider* getButtonActionProvider() override { return this; }
    const char* getProviderName() const override { return getName(); }
    const char* getProviderTypeName() const override { return getTypeName(); }
    // Texts in the order the actions were executed. The list dies with the provider, so read it
    // before deleting one.
    std::vector<std::string> ran;
};

struct ActionEditor : Editor {
    ActionEditor() { start(); }
    // Names may come from a temporary string whose buffer is gone once the calling statement ends,
    // as with the provider of 30 characters below.
    TestProvider* provider(const char* name, std::vector<const char*> texts, bool typeName = false) {
        auto* p = new TestProvider(viewMan.get(), name, std::move(texts), typeName);
        // The provider becomes a child of root here, so a test that deletes one has to unlink it
        // first.
        root->addChild(p, 1, false);
        return p;
    }
    AM_View_Button* button() { return addAs<AM_View_Button>("Button On-Off", AM_Rect{0, 0, 20, 10}); }
};

TEST(ButtonActions, ScriptLinesFindActionsByProviderAndText) {
    ActionEditor e;
    TestProvider* table = e.provider("T1", {"next Page", "previous Page", "next Page"});
    const std::string long40(40, 'p');
    TestProvider* cutName = e.provider(std::string(30, 'p').c_str(), {"go"});
    AM_View_Button* b = e.button();
    struct Case {
        const char* value;
        size_t added;
        const char* logged;  // a line the log must hold, or null
        int32_t found;       // "yo, action found" lines
    };
    // Kept in a named string because the table below stores its c_str() pointer, which must stay
    // valid until the loop ends.
    const std::string cutLine = long40 + "->go";
    // The rows share one button, so its list grows from row to row: 2, then 3, then 4 with the
    // last row. Reordering the rows changes the order the press below expects.
    const Case cases[] = {
        {"T1->next Page", 2, nullptr, 2},  // both actions of that text, in the provider's order
        {"T1->previous Page", 1, nullptr, 1},
        {"T1 next Page", 0, "View_ButtonActionClient::setButtonActionProperty no delimiter '->' found, will ignore: T1 next Page", 0},
        {"->next Page", 0, "Okay.. provider control with name  totally not found..", 0},
        {"Nobody->next Page", 0, "Okay.. provider control with name Nobody totally not found..", 0},
        {"T1->no such action", 0, nullptr, 0},
        {cutLine.c_str(), 1, nullptr, 1},  // 40 characters cut to the 30 of the control's name
    };
    for (const Case& c : cases) {
        // A fresh capture per row, so the count of "action found" lines covers this row's property
        // line and no earlier one.
        vexa_test::LogCapture log;
        // The check uses the growth since this size, not the total. Both are unsigned, so a list
        // that shrank would wrap to a huge number and fail too.
        const size_t before = b->getButtonActionList().size();
        b->readProperty("buttonAction", 0, c.value);
        EXPECT_EQ(b->getButtonActionList().size() - before, c.added) << c.value;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.hasLine(c.logged)) << c.value << "\n" << log.text();
        }
        int32_t found = 0;
        for (const std::string& line : log.lines())
            found += line.find("yo, action found") != std::string::npos ? 1 : 0;
        EXPECT_EQ(found, c.found) << c.value;
    }
    // A press runs them in list order.
    b->mouseDown(vec2{5, 5}, 0);
    // Two entries from the first row, then one from the second; the rows that added nothing leave
    // no trace.
    EXPECT_EQ(table->ran, (std::vector<std::string>{"next Page", "next Page", "previous Page"}));
    EXPECT_EQ(cutName->ran.size(), 1u);
}

TEST(ButtonActions, WritingSkipsNamesWithTheSeparatorAndDeletedProvidersLeaveEveryClient) {
    ActionEditor e;
    TestProvider* good = e.provider("T1", {"next Page"});
    TestProvider* bad = e.provider("A->B", {"go"});
    AM_View_Button* b1 = e.button();
    AM_View_Button* b2 = e.button();
    std::vector<View_ButtonAction*> actions;
    // Both calls fill the same vector and the second appends, so actions ends up holding one
    // action of each provider.
    good->getButtonActions(actions);
    bad->getButtonActions(actions);
    for (View_ButtonAction* a : actions) {
        b1->addButtonAction(a);
        b2->addButtonAction(a);
    }
    // Starts after the actions were added, so the messages checked below come from the writing.
    vexa_test::LogCapture log;
    AM_LayoutWriter w;
    b1->writeButtonActionProperties(w);
    // Comparing the whole text shows that the skipped action leaves no partial line. Written out
    // it would read "A->B->go", with two separators where a reader expects one.
    EXPECT_EQ(w.text(), "\nPROPERTY control='" + std::string(b1->getName()) + "' name='buttonAction' id='0' value='T1->next Page'");
    EXPECT_TRUE(log.has("ERROR! And the lord said: You shall not use \"->\""));
    EXPECT_TRUE(log.hasLine("provider: A->B"));
    EXPECT_TRUE(log.hasLine("provider: go"));

    bad->unlink();
    delete bad;
    // Both buttons held the same action pointer, so the removal has to reach each client, not just
    // the first one registered.
    for (AM_View_Button* b : {b1, b2}) {
        ASSERT_EQ(b->getButtonActionList().size(), 1u);
        EXPECT_EQ(b->getButtonActionList()[0]->getProvider(), good);
    }
    b1->mouseDown(vec2{5, 5}, 0);  // runs what is left, nothing of the deleted provider
    EXPECT_EQ(good->ran.size(), 1u);
}

TEST(ButtonActions, TheMenuListsEachActionOnceAndTogglesIt) {
    ActionEditor e;
    TestProvider* first = e.provider("T1", {"next Page"}, true);
    e.provider("T2", {"next Page"}, true);  // same type, type-name label: listed once
    e.provider("T3", {"next Page"});
    AM_View_Button* b = e.button();
    std::vector<View_ButtonAction*> own;
    first->getButtonActions(own);
    // The action of T1 is on the button, so the entry that stands for both T1 and T2 has to appear
    // checked.
    b->addButtonAction(own[0]);
    AM_MenuBuilder menu;
    menu.begin(b, vec2{}, 0);
    const int32_t sub = menu.addSubMenu(0, "Button Actions", nullptr);
    b->addAllActionMenuEntries(menu, sub, 7, e.root);
    const AM_MenuModel model = menu.buildModel(0);
    ASSERT_EQ(model.items.size(), 1u);
    const auto& entries = model.items[0].children;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "TestTable:next Page");
    EXPECT_NE(entries[0].flags & AM_MenuFlags::kChecked, 0);
    EXPECT_EQ(entries[1].text, "T3:next Page");
    EXPECT_EQ(entries[1].flags & AM_MenuFlags::kChecked, 0);
    // Choosing the checked one removes it, choosing it again appends it at the end.
    std::vector<View_ButtonAction*> third;
    // The helper's return value was not kept for T3, so it is found by name and cast back to the
    // provider type.
    dynamic_cast<TestProvider*>(e.root->findControl("T3"))->getButtonActions(third);
    // Starting from own, the list becomes own and third, then third alone, then third and own. Had
    // the last toggle restored the old position, own would come first.
    b->toggleButtonAction(third[0]);
    b->toggleButtonAction(own[0]);
    b->toggleButtonAction(own[0]);
    EXPECT_EQ(b->getButtonActionList(), (std::vector<View_ButtonAction*>{third[0], own[0]}));
}

}  // namespace
