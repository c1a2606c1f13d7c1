/*
 * Runs the menu code without opening a window: entries go into a builder or an action menu, a
 * model is built from them for the modifier keys held, and a scripted answerer picks an entry by
 * path or id. Queued answers are used up in order, one per menu shown, so the queue calls must
 * stand in the same order as the show calls they serve. The later tests hand a waiting menu over
 * through a small record and decide which parameters may carry such a record. Expected log texts
 * are part of the checks, so a reworded message fails here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_IParameterProvider.h"
#include "gui/AM_Menu.h"
#include "gui/AM_View_Interface.h"
#include "platform/AM_EditorWindow.h"
#include "support/LogCapture.h"

namespace {

// Takes the captions of one level only. Children are not visited, so a sub-menu appears as its own
// caption and its entries need a second call on its children.
std::vector<std::string> texts(const std::vector<AM_MenuModel::Node>& nodes) {
    std::vector<std::string> out;
    for (const auto& node : nodes)
        out.push_back(node.text);
    return out;
}

// Ids are given out in order and a refusal returns -1. Two entries are refused but the warning is
// counted once, so the builder has to remember that it has warned.
TEST(Menu, LimitsWarnOnceAndRefuseTheEntriesBeyondThem) {
    vexa_test::LogCapture log;
    AM_MenuBuilder menu;
    menu.begin(nullptr, vec2{10, 20}, 0);
    for (int32_t i = 0; i < AM_MenuBuilder::kMaximumItems; ++i)
        ASSERT_EQ(menu.addMenuItem(0, AM_MenuCommand::make(5, i), "item", nullptr, 0, nullptr), i);
    EXPECT_EQ(menu.addMenuItem(0, 5, "one too many", nullptr, 0, nullptr), -1);
    EXPECT_EQ(menu.addMenuItem(0, 5, "and another", nullptr, 0, nullptr), -1);
    EXPECT_EQ(log.countLines("WARNING: more than max MenuItems!"), 1);
    EXPECT_EQ(menu.getItemCount(), AM_MenuBuilder::kMaximumItems);

    // A second begin must empty the item table that the first half filled. Otherwise the last call
    // of this test, which adds an item, would be refused as well.
    menu.begin(nullptr, vec2{}, 0);
    for (int32_t i = 0; i < AM_MenuBuilder::kMaximumSubMenus; ++i)
        ASSERT_EQ(menu.addSubMenu(i, "sub", nullptr), i + 1);  // each inside the one before
    // Parent 0 is the root and can be used at any time, so only the number of sub-menus can cause
    // this refusal, not the depth or an unknown parent.
    EXPECT_EQ(menu.addSubMenu(0, "one too many", nullptr), -1);
    EXPECT_EQ(log.countLines("WARNING: more than max SubMenus!"), 1);
    EXPECT_EQ(menu.getSubMenuCount(), AM_MenuBuilder::kMaximumSubMenus);
    // Sub-menu ids start at 1, so id 255 exists only while the limit is at least 255. Lowering the
    // limit below that breaks this call.
    EXPECT_GE(menu.addMenuItem(255, 5, "deepest", nullptr, 0, nullptr), 0);
}

TEST(Menu, EntriesSeparatorsDataAndCommandWords) {
    AM_MenuBuilder menu;
    int object = 0, data = 0;
    menu.begin(nullptr, vec2{}, kContextMenuTag);
    EXPECT_EQ(menu.getTag(), 0x7FFFFFFF);
    const int32_t a = menu.addMenuItem(0, 16, "object only", &object, 0, nullptr);
    const int32_t b = menu.addMenuItem(0, 16, "both", &object, 0, &data);
    // This shorter overload takes no object. The pointer lands in data alone and the object stays
    // null, the reverse of the first entry, where one pointer serves as both.
    const int32_t c = menu.addMenuItem(0, 23, "short form", AM_MenuFlags::kCheckable | AM_MenuFlags::kChecked, &data);
    EXPECT_EQ(menu.getItem(a)->data, &object);  // a null data takes the object
    EXPECT_EQ(menu.getItem(b)->data, &data);
    EXPECT_EQ(menu.getItem(c)->object, nullptr);
    EXPECT_EQ(menu.getItem(c)->data, &data);
    EXPECT_EQ(menu.getItem(c)->flags, 0x60000);

    // The separator flag makes the separator, not the text: with a null caption it still shows as
    // "-" in the model below.
    const int32_t first = menu.addMenuItem(0, 0, nullptr, nullptr, AM_MenuFlags::kSeparator, nullptr);
    // An accepted separator returns its id and a dropped one returns 0. The first entry of a menu
    // could have id 0 too, so the two can be told apart here only because other entries were added
    // before.
    EXPECT_GT(first, 0);
    EXPECT_EQ(menu.addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr), 0);  // dropped
    const int32_t sub = menu.addSubMenu(0, "Sub", nullptr);
    // Repeated separators are judged within one list. The root already ends its run with one, yet
    // the new sub-menu accepts its own as its first entry.
    EXPECT_GT(menu.addMenuItem(sub, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr), 0);  // its own list
    EXPECT_EQ(texts(menu.buildModel(0).items), (std::vector<std::string>{"object only", "both", "short form", "-", "Sub"}));

    struct Case { int32_t kind, argument; };
    // Kind and argument share one 32-bit word. The argument is signed, from -32768 to 32767, and
    // the kind reaches 0xFFFF. With {25, -1} the sign bits of the argument must not spill into the
    // kind, and 0xFFFF must come back as 65535, not as -1.
    for (const Case& w : {Case{25, -1}, Case{5, 300}, Case{19, -32768}, Case{26, 32767}, Case{0xFFFF, 0}}) {
        const int32_t command = AM_MenuCommand::make(w.kind, w.argument);
        EXPECT_EQ(AM_MenuCommand::kind(command), w.kind) << command;
        EXPECT_EQ(AM_MenuCommand::argument(command), w.argument) << command;
    }
}

TEST(Menu, ControlFiltersDecideWhatIsShown) {
    AM_MenuBuilder menu;
    menu.begin(nullptr, vec2{}, 0);
    menu.addMenuItem(0, 1, "always", nullptr, 0, nullptr);
    menu.addMenuItem(0, 2, "without Control", nullptr, AM_MenuFlags::kHiddenWithControl, nullptr);
    menu.addMenuItem(0, 3, "with Control", nullptr, AM_MenuFlags::kOnlyWithControl, nullptr);
    struct Case { int32_t modifiers; std::vector<std::string> shown; };
    // The filter looks at the Control bit alone, so Shift with Control gives the same list as
    // Control. The value -1 has every bit set and would pass a plain bit test as Control held; it
    // must be recognised first and treated as no modifiers.
    for (const Case& c : {Case{0, {"always", "without Control"}},
                          Case{AM_Platform::kModifierControl, {"always", "with Control"}},
                          Case{AM_Platform::kModifierShift | AM_Platform::kModifierControl, {"always", "with Control"}},
                          Case{-1, {"always", "without Control"}}})  // modifiers that cannot be read
        EXPECT_EQ(texts(menu.buildModel(c.modifiers).items), c.shown) << c.modifiers;
}

TEST(Menu, HeadlessAnswersChooseByPathOrIdAndRefuseWhatCannotBeChosen) {
    vexa_test::LogCapture log;
    AM_MenuBuilder menu;
    AM_HeadlessMenuAnswers answers;
    AM_MenuItem chosen;
    // Without begin there is nothing to show, so the call fails before it reaches the answerer.
    // The present count of 0 below proves that.
    EXPECT_FALSE(menu.show(answers, vec2{}, 0, chosen));
    EXPECT_TRUE(log.has("AM_ViewMan::runMenu without beginMenu"));
    EXPECT_EQ(menu.addMenuItem(0, 1, "x", nullptr, 0, nullptr), -1);
    EXPECT_TRUE(log.has("AM_ViewMan::addMenuItem without beginMenu"));
    EXPECT_EQ(answers.presentCount(), 0);

    menu.begin(nullptr, vec2{}, 0);
    const int32_t font = menu.addSubMenu(0, "Font", nullptr);
    menu.addMenuItem(font, AM_MenuCommand::make(19, 0), "DejaVuSans", nullptr, 0, nullptr);
    const int32_t bold = menu.addMenuItem(font, AM_MenuCommand::make(19, 1), "DejaVuSans-Bold", nullptr, 0, nullptr);
    const int32_t size = menu.addMenuItem(0, AM_MenuCommand::make(19, 12), "12", nullptr, 0, nullptr);
    menu.addMenuItem(0, 0, "Greyed", nullptr, AM_MenuFlags::kGreyed, nullptr);
    // An unknown parent is refused and the entry does not fall back to the root. The last model
    // therefore has three root entries: Font, 12 and Greyed.
    EXPECT_EQ(menu.addMenuItem(7, 1, "nowhere", nullptr, 0, nullptr), -1);
    EXPECT_TRUE(log.has("AM_ViewMan::addMenuItem: no sub-menu 7"));

    // A path joins the captions of the levels with a slash, while an id needs no path. Six answers
    // are queued: two that choose, one cancel and three that name something that cannot be chosen,
    // namely a sub-menu, a greyed entry and a missing one.
    answers.queueChoice("Font/DejaVuSans-Bold");
    answers.queueChoice(size);
    answers.queueCancel();
    answers.queueChoice("Font");
    answers.queueChoice("Greyed");
    answers.queueChoice("Font/Missing");
    ASSERT_TRUE(menu.show(answers, vec2{5, 5}, 0, chosen));
    EXPECT_EQ(chosen.text, "DejaVuSans-Bold");
    EXPECT_EQ(AM_MenuCommand::argument(chosen.command), 1);
    EXPECT_EQ(menu.getItem(bold)->text, chosen.text);
    ASSERT_TRUE(menu.show(answers, vec2{}, 0, chosen));
    EXPECT_EQ(chosen.text, "12");
    // Covers the cancel and the three bad choices. All four return false, but only the bad choices
    // write a log line, hence 3 occurrences for 4 failures.
    for (int32_t refused = 0; refused < 4; ++refused)
        EXPECT_FALSE(menu.show(answers, vec2{}, 0, chosen)) << refused;
    EXPECT_EQ(log.occurrences("AM_HeadlessMenuAnswers: no entry to choose for"), 3);
    EXPECT_FALSE(menu.show(answers, vec2{}, 0, chosen));  // nothing queued
    // Counts every menu that reached the answerer, whatever came of it: 2 chosen, 4 refused and 1
    // with an empty queue. The call made before begin is not among them.
    EXPECT_EQ(answers.presentCount(), 7);
    ASSERT_EQ(answers.lastModel().items.size(), 3u);
    EXPECT_EQ(texts(answers.lastModel().items[0].children), (std::vector<std::string>{"DejaVuSans", "DejaVuSans-Bold"}));
}

TEST(Menu, ActionMenusRunTheChosenActionAfterTheMenuClosed) {
    std::vector<std::string> ran;
    AM_HeadlessMenuAnswers answers;
    AM_Menu::Menu menu(nullptr, vec2{3, 4});
    menu.addAction("Copy", [&ran] { ran.push_back("Copy"); });
    AM_Menu::Action* paste = menu.addAction("Paste", [&ran] { ran.push_back("Paste"); }, AM_MenuFlags::kCheckable);
    // Adds an alternative to the given action instead of searching for one. The original gains the
    // flag that hides it while Control is held, and the alternative is shown in its place.
    menu.findAction(paste, "Paste Special", [&ran] { ran.push_back("Paste Special"); });
    menu.addSeparator();
    menu.addSeparator();
    menu.addAction("Disabled", [&ran] { ran.push_back("Disabled"); }, AM_MenuFlags::kGreyed);
    AM_Menu::Menu* more = menu.addSubMenu("More");
    more->addAction("Reset", [&ran] { ran.push_back("Reset"); });
    more->insertItem(AM_Menu::Item("Inserted", AM_MenuFlags::kChecked), [&ran] { ran.push_back("Inserted"); });
    EXPECT_EQ(paste->getFlags(), AM_MenuFlags::kCheckable | AM_MenuFlags::kHiddenWithControl);

    answers.queueChoice("More/Reset");
    answers.queueChoice("Paste");
    answers.queueChoice("Paste Special");
    answers.queueChoice("Disabled");
    answers.queueCancel();
    // Each popup uses one answer and returns true only when an action ran. The third needs
    // Control, because "Paste Special" is not in the model without it.
    EXPECT_TRUE(AM_Menu::popup(answers, vec2{}, 0, menu));
    EXPECT_TRUE(AM_Menu::popup(answers, vec2{}, 0, menu));
    EXPECT_TRUE(AM_Menu::popup(answers, vec2{}, AM_Platform::kModifierControl, menu));
    EXPECT_FALSE(AM_Menu::popup(answers, vec2{}, 0, menu));
    EXPECT_FALSE(AM_Menu::popup(answers, vec2{}, 0, menu));
    EXPECT_EQ(ran, (std::vector<std::string>{"Reset", "Paste", "Paste Special"}));
    // The doubled separator is shown once; the Control alternative only with Control.
    EXPECT_EQ(texts(answers.lastModel().items), (std::vector<std::string>{"Copy", "Paste", "-", "Disabled", "More"}));
    EXPECT_EQ(texts(answers.lastModel().items[4].children), (std::vector<std::string>{"Reset", "Inserted"}));

    // The move has to carry every stored entry, also those a model leaves out: Copy, Paste, Paste
    // Special, two separators, Disabled and More make 7.
    AM_Menu::Menu moved(std::move(menu));
    EXPECT_EQ(moved.getItemCount(), 7);
    EXPECT_EQ(moved.getPoint(), (vec2{3, 4}));
}

TEST(Menu, APendingMenuIsTakenOnceAndLeavesItsRecordEmpty) {
    AM_Menu::Menu waiting(nullptr, vec2{4, 5}, "Waiting");
    int ran = 0;
    waiting.addAction("First", [&] { ++ran; });
    waiting.addSeparator();
    waiting.addSubMenu("More")->addAction("Deep", [&] { ran += 10; });

    EXPECT_FALSE(AM_Menu::takePendingMenu(nullptr));
    // The first field says whether a menu is waiting and the second points to it. Both must be set
    // before anything is taken.
    AM_PendingMenuRecord record{0, &waiting};
    EXPECT_FALSE(AM_Menu::takePendingMenu(&record));  // not pending: left alone
    EXPECT_EQ(waiting.getItemCount(), 3);

    record.pending = 1;
    // Taking moves the entries out, copies title and point, and clears the flag. The pointer in
    // the record stays, so the cleared flag alone stops a second take.
    std::optional<AM_Menu::Menu> taken = AM_Menu::takePendingMenu(&record);
    ASSERT_TRUE(taken);
    EXPECT_EQ(record.pending, 0);
    EXPECT_EQ(record.menu, &waiting);
    EXPECT_EQ(waiting.getItemCount(), 0);
    EXPECT_EQ(waiting.getTitle(), "Waiting");
    EXPECT_EQ(taken->getTitle(), "Waiting");
    EXPECT_EQ(taken->getPoint().x, 4.0f);
    ASSERT_EQ(taken->getItemCount(), 3);
    // Index 2 is "More" because the separator counts as an item, at index 1.
    EXPECT_EQ(taken->getItem(2)->getSubMenu()->getItem(0)->getText(), "Deep");
    EXPECT_FALSE(AM_Menu::takePendingMenu(&record));  // taken once

    // The taken entries still run their actions.
    AM_HeadlessMenuAnswers answers;
    answers.queueChoice("More/Deep");
    EXPECT_TRUE(AM_Menu::popup(answers, vec2{}, 0, *taken));
    // "First" adds 1 and "Deep" adds 10, so exactly 10 shows that only the chosen action ran, and
    // ran once.
    EXPECT_EQ(ran, 10);

    // A raised flag without a menu yields nothing, but the flag is still cleared.
    AM_PendingMenuRecord empty{1, nullptr};
    EXPECT_FALSE(AM_Menu::takePendingMenu(&empty));
    EXPECT_EQ(empty.pending, 0);
}

// A view interface whose complex parameters keep their records here.
class RecordProvider : public AM_IParameterProvider {
public:
    // The pointer leads into the vector and is valid only until params is assigned again. The
    // published flag is ignored, so both numberings are the same here.
    const ParamInfo* getParamInfo(int32_t index, bool) override {
        return index >= 0 && size_t(index) < params.size() ? &params[size_t(index)] : nullptr;
    }
    int32_t getNumParameters(bool) override { return int32_t(params.size()); }
    int32_t getNumAllParameters() override { return int32_t(params.size()); }
    int32_t getNumModules() override { return 0; }
    const AM_ModuleEntry* findModule(const char*) override { return nullptr; }
    const AM_ModuleEntry* getModule(int32_t) override { return nullptr; }
    std::vector<ParamInfo> params;
};

// Keeps the record in 64-bit words, which gives storage aligned for a pointer and lets a test
// choose its size in steps of 8 bytes.
class RecordViewInterface : public AM_View_Interface {
public:
    explicit RecordViewInterface(RecordProvider& provider) : AM_View_Interface(&provider) {}
    void* getValueRecord(int32_t id, size_t& size) override {
        size = record.size() * sizeof(uint64_t);
        return getParamInfo(id, false) != nullptr ? record.data() : nullptr;
    }
    std::vector<uint64_t> record;
};

TEST(Menu, OnlyLockedOrPublishedParametersWithRoomCarryAPendingMenu) {
    RecordProvider provider;
    RecordViewInterface vi(provider);
    struct Case {
        uint32_t flags;
        size_t words;
        bool carries;
    };
    // Either flag is enough, but the other flags do not count. Two words, 16 bytes, are the
    // smallest record here that carries a menu.
    for (const Case& c : {Case{AM_ParamFlag::kLocked, 2, true}, Case{AM_ParamFlag::kAutomatable, 4, true},
                          Case{AM_ParamFlag::kLocked | AM_ParamFlag::kAutomatable, 2, true}, Case{0, 2, false},
                          Case{AM_ParamFlag::kMidiLearn | AM_ParamFlag::kHidden, 2, false},
                          Case{AM_ParamFlag::kAutomatable, 1, false},  // no room for the pointer
                          Case{AM_ParamFlag::kAutomatable, 0, false}}) {
        provider.params.assign(1, ParamInfo("Menu", "Menu", AM_ParamType::kComplexRaw, 0, 16, 0, ""));
        // The id must equal the index in params, since the interface looks the parameter up by its
        // id.
        provider.params[0].ParamID = 0;
        provider.params[0].flags = c.flags;
        vi.record.assign(c.words, 0);
        AM_PendingMenuRecord* record = vi.getPendingMenuRecord(&provider.params[0]);
        EXPECT_EQ(record != nullptr, c.carries) << c.flags << " " << c.words;
        if (record != nullptr) {
            // The record is the parameter's own memory, not a copy, so a flag cleared through it
            // is seen by whoever raised it.
            EXPECT_EQ(static_cast<void*>(record), static_cast<void*>(vi.record.data()));
        }
    }
    EXPECT_EQ(vi.getPendingMenuRecord(nullptr), nullptr);
    // Without an engine that holds records the base has none.
    size_t size = 99;
    // The qualified name bypasses the override above. Size starts at 99 to show that the base sets
    // it to 0 even though it returns null.
    EXPECT_EQ(vi.AM_View_Interface::getValueRecord(0, size), nullptr);
    EXPECT_EQ(size, 0u);
}

}  // namespace
