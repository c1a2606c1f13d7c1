/*
 * Drives a preferences menu as an editor would: definitions are offered through AM_ViewHooks, a
 * layout script configures the control, and mouse, wheel and key calls then change values that are
 * read back from the view manager. Offers supplies the definitions and has to exist before the
 * editor that asks for them; PrefsEditor joins the two and finds rows by section or key. No user
 * is needed, because a test queues the menu's answer before the click that opens it. Hooks, stored
 * preferences and the library path outlive a single editor, so what one test leaves there can
 * reach the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/AM_View_PreferencesMenu.h"
#include "controls/ControlsFixture.h"
#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Preferences.h"
#include "gui/AM_LayoutScript.h"
#include "render/AM_Colour.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewInstanceRecord.h"
#include "guisupport/EditorHarness.h"
#include "platform/AM_Library.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// The definition borrows its values: d.values points into the caller's vector, which must outlive
// the definition and must not grow afterwards. An empty vector gives a null pointer and a count of
// zero. The texts are copied and cut to fit, so a temporary string will do for them.
AM_PreferenceDefinition definition(const char* group, const char* key, const char* fallback, const std::vector<AM_PreferenceValueName>& values) {
    AM_PreferenceDefinition d;
    std::snprintf(d.group, sizeof(d.group), "%s", group);
    std::snprintf(d.key, sizeof(d.key), "%s", key);
    std::snprintf(d.defaultValue, sizeof(d.defaultValue), "%s", fallback);
    d.type = AM_PreferenceType::kGui;
    d.values = values.empty() ? nullptr : values.data();
    d.valueCount = int32_t(values.size());
    return d;
}

// The braces zero the buffer, and snprintf cuts a text that is too long while still ending it with
// a zero byte.
AM_PreferenceValueName name(const char* text) {
    AM_PreferenceValueName n{};
    std::snprintf(n.data(), n.size(), "%s", text);
    return n;
}

// Preferences that another folder offers to the page, and the page's script.
struct Offers {
    // Members are initialised in the order they are declared, and definitions points into these
    // vectors, so they have to stay above it.
    std::vector<AM_PreferenceValueName> onOff{name("on"), name("off")}, weights{name("thin"), name("thick")};
    std::vector<AM_PreferenceValueName> colours{name("red"), name("blue")}, none;
    // Several entries are edge cases: Theme defaults to a value outside its own on/off list, Empty
    // has no values at all, and the Wire keys and Hidden Stuff match ignore entries in the script.
    std::vector<AM_PreferenceDefinition> definitions{
        definition("Cables", "WireWeight", "thin", weights),      definition("Cables", "WireTransparency", "on", onOff),
        definition("Cables", "CableColour", "red", colours),      definition("Look", "Theme", "purple", onOff),
        definition("Hidden Stuff", "Secret", "on", onOff),        definition("Other", "Empty", "", none),
        definition("Other", "Blink", "on", onOff),
    };
    // The hook keeps this and hands out addresses of elements in definitions, so the object must
    // not be copied, moved or given more definitions while the hook is registered.
    Offers() {
        AM_ViewHooks::get().preferenceOffers.push_back([this](std::vector<const AM_PreferenceDefinition*>& list) {
            for (const AM_PreferenceDefinition& d : definitions)
                list.push_back(&d);
        });
    }
    // Takes back every offer made while it lived (the other hooks stay).
    ~Offers() { AM_ViewHooks::get().preferenceOffers.resize(before); }
    // This initialiser runs before the constructor's body, so it counts the hooks without this
    // object's own. With 2 present it stores 2, the constructor makes them 3, and the destructor
    // cuts back to 2, dropping any hook a test appended later as well.
    size_t before = AM_ViewHooks::get().preferenceOffers.size();
};

// Good and bad lines are mixed: the ones without a delimiter, the unknown property and the width
// given as a word each leave a message in the log, and the lines after them must still take
// effect. headerWidth therefore appears twice, first refused and then set to 260.
const char* const kScript =
    "CONTROL type='PreferencesMenu' name='Prefs' parent='Root' bounds='10 10 300 200'\n"
    "PROPERTY control='Prefs' name='AddToGroup' id='0' value='Look->Appearance'\n"
    "PROPERTY control='Prefs' name='AddToGroup' id='0' value='Cables->Appearance'\n"
    "PROPERTY control='Prefs' name='AddToPreferenceIgnoreList' id='0' value='Wire'\n"
    "PROPERTY control='Prefs' name='AddToPreferenceIgnoreList' id='0' value='KeyControl'\n"
    "PROPERTY control='Prefs' name='AddToGroupIgnoreList' id='0' value='Hidden'\n"
    "PROPERTY control='Prefs' name='PreferenceDisplayName' id='0' value='CableColour->Cable Colour'\n"
    "PROPERTY control='Prefs' name='ValueDisplayName' id='0' value='All:on->On'\n"
    "PROPERTY control='Prefs' name='ValueDisplayName' id='0' value='Blink:on->Blinking'\n"
    "PROPERTY control='Prefs' name='ValueDisplayName' id='0' value='no colon->x'\n"
    "PROPERTY control='Prefs' name='AddToGroup' id='0' value='no delimiter'\n"
    "PROPERTY control='Prefs' name='Nonsense' id='0' value='1'\n"
    "PROPERTY control='Prefs' name='headerWidth' id='0' value='wide'\n"
    "PROPERTY control='Prefs' name='headerWidth' id='0' value='260'\n"
    "PROPERTY control='Prefs' name='propertyNameWidth' id='0' value='120'\n"
    "PROPERTY control='Prefs' name='showExpandButtons' id='0' value='1'\n";

struct PrefsEditor {
    PrefsEditor() {
        e.start(400, 300);
        ProcessDescription description;
        std::snprintf(description.productName, sizeof(description.productName), "VexaKT");
        e.viewMan->setProcessDescription(description);
        AM_LayoutReader reader(*e.viewMan);
        reader.readText(kScript, "PreferencesMenu.txt");
        // The cast gives null both when no control has this name and when it is of another type;
        // the constructor then returns with the colours unset.
        menu = dynamic_cast<AM_View_PreferencesMenu*>(e.root->findControl("Prefs"));
        if (menu == nullptr)
            return;
        // Static storage keeps the addresses passed to setColour valid for every editor built
        // during the run, whatever the order in which the fixtures go.
        static AM_Colour ink("PrefsInk", 0x202020FFu), paper("PrefsPaper", 0xF4F4F4FFu), field("PrefsField", 0xFFFFFFFFu),
            header("PrefsHeader", 0xC8D4E0FFu), value("PrefsValue", 0x1040A0FFu);
        menu->setColour(&paper, AM_View_PreferencesMenu::kBackgroundScrollPane);
        menu->setColour(&ink, AM_View_PreferencesMenu::kBorder);
        menu->setColour(&ink, AM_View_PreferencesMenu::kPropertyNameColour);
        menu->setColour(&ink, AM_View_PreferencesMenu::kHeaderTextColour);
        menu->setColour(&header, AM_View_PreferencesMenu::kHeaderColour);
        menu->setColour(&field, AM_View_PreferencesMenu::kBackground);
        menu->setColour(&value, AM_View_PreferencesMenu::kText);
        menu->setVisible(true);
    }
    // Gives the names a reader of the menu would see: the script's display name, or the key where
    // there is none. A section index out of range throws from at().
    std::vector<std::string> rowNames(size_t section) const {
        std::vector<std::string> names;
        for (const auto& row : menu->getSections().at(section).rows)
            names.push_back(row.displayName.empty() ? row.key : row.displayName);
        return names;
    }
    // Matches on the key alone and returns the first hit, so two groups sharing a key could not be
    // told apart. Null means that no section holds the key, which is how the tests prove a
    // preference hidden. The pointer leads into the menu's sections, so look the row up again
    // after a rebuild.
    const AM_View_PreferencesMenu::Row* row(const std::string& key) const {
        for (const auto& section : menu->getSections())
            for (const auto& r : section.rows)
                if (r.key == key)
                    return &r;
        return nullptr;
    }
    // Some callers drop the returned context and draw just for the effect on the menu before they
    // ask for a field's position.
    std::unique_ptr<AM_Context> draw() {
        auto context = e.context();
        menu->draw(*context);
        return context;
    }
    // The order of these members matters: offers is built first, so its hook is in place when the
    // constructor starts the editor and reads the script, and it is destroyed last, after the
    // editor.
    Offers offers;
    Editor e;
    AM_View_PreferencesMenu* menu = nullptr;
};

TEST(PreferencesMenu, TheScriptGroupsNamesAndHidesThePreferences) {
    // The capture has to start before the fixture, since the script is read, and its bad lines are
    // logged, in the fixture's constructor.
    vexa_test::LogCapture log;
    PrefsEditor p;
    ASSERT_NE(p.menu, nullptr);
    const auto& sections = p.menu->getSections();
    ASSERT_GE(sections.size(), 2u);
    EXPECT_EQ(sections[0].title, "Appearance");
    // Look brings Theme and Cables brings three keys. The entry Wire removes WireWeight and
    // WireTransparency by prefix, and CableColour sorts by its display name, ahead of Theme.
    EXPECT_EQ(p.rowNames(0), (std::vector<std::string>{"Cable Colour", "Theme"})) << "both groups in one section, sorted, Wire* hidden";
    EXPECT_EQ(p.row("Secret"), nullptr) << "the group ignore entry is a prefix";
    EXPECT_EQ(p.row("Empty"), nullptr);
    EXPECT_EQ(p.row("KeyControl"), nullptr);
    EXPECT_NE(p.row("Graphics Gamma"), nullptr) << "the editor's own preferences follow in their groups";
    EXPECT_EQ(sections.back().title, "Other");
    const auto& ignored = p.menu->getPreferenceIgnoreList();
    // The script adds this key itself, and it must still be listed just once.
    EXPECT_EQ(std::count(ignored.begin(), ignored.end(), "KeyControl"), 1);
    p.menu->rebuildGroups();
    EXPECT_EQ(std::count(ignored.begin(), ignored.end(), "ShowJunk"), 1) << "built-in entries are added once";
    for (const char* line : {"preference Empty for control Other will not be shown in menu because there are no values defined",
                             "AM_View_PreferencesMenu::setProperty no delimiter ':' found, will ignore: no colon->x",
                             "AM_View_PreferencesMenu::setProperty no delimiter '->' found, will ignore: no delimiter",
                             "unknown property Nonsense", "bad value 'wide' for headerWidth"})
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.text();
    // Value names: a key's own wins over "All"; a value that is not allowed asks for a choice.
    // (The product's preferences outlive an editor: the values are set here first.)
    p.e.viewMan->setPreference("Other", "Blink", "on", 0, AM_PreferenceType::kGui, false);
    p.e.viewMan->setPreference("Cables", "CableColour", "red", 0, AM_PreferenceType::kGui, false);
    // Blink has its own name for "on", so the "All" name is passed over; "red" has no name and
    // appears raw. Theme holds "purple", which is not in its list, and turns to "On" through the
    // "All" entry once it is set to "on".
    EXPECT_EQ(p.menu->valueFieldText(*p.row("Blink")), "Blinking");
    EXPECT_EQ(p.menu->valueFieldText(*p.row("CableColour")), "red");
    p.e.viewMan->setPreference("Look", "Theme", "purple", 0, AM_PreferenceType::kGui, false);
    EXPECT_EQ(p.menu->valueFieldText(*p.row("Theme")), "-select-");
    p.e.viewMan->setPreference("Look", "Theme", "on", 0, AM_PreferenceType::kGui, false);
    EXPECT_EQ(p.menu->valueFieldText(*p.row("Theme")), "On");
    // The script written back reads the same.
    AM_LayoutWriter writer;
    p.menu->writeProperties(writer);
    const std::string written = writer.text();
    EXPECT_NE(written.find("name='AddToGroup' id='0' value='Cables->Appearance'"), std::string::npos) << written;
    EXPECT_NE(written.find("name='ValueDisplayName' id='0' value='Blink:on->Blinking'"), std::string::npos);
}

TEST(PreferencesMenu, ChoosingAValueStoresItAndGraphicsGammaGoesToTheViewManager) {
    PrefsEditor p;
    auto context = p.draw();
    vexa_test::Editor::savePng(*context, "preferences-menu");
    // Clicks the middle of a row's value field and answers the menu that opens. The answer is
    // queued first because the menu takes it while the mouse calls are running. The field is
    // relative to the menu control, so the control's bounds are added for handleMouseDown. A
    // failed ASSERT leaves just this lambda, and the test goes on.
    const auto choose = [&](const char* key, const char* value) {
        const AM_Rect field = p.menu->getValueField(key);
        ASSERT_GT(field.width, 0.0f) << key;
        p.e.viewMan->getHeadlessMenuAnswers().queueChoice(value);
        const vec2 point{p.menu->getBounds().x + field.x + field.width / 2, p.menu->getBounds().y + field.y + field.height / 2};
        p.menu->handleMouseDown(point, 0);
        p.menu->handleMouseUp(point, 0);
    };
    choose("CableColour", "blue");
    EXPECT_STREQ(p.e.viewMan->getPreferenceValue("Cables", "CableColour", 0), "blue");
    EXPECT_EQ(vexa_test::menuTexts(p.e.viewMan->getHeadlessMenuAnswers().lastModel().items), (std::vector<std::string>{"red", "blue"}));
    // Blink is in the last section, so the list is scrolled down and drawn again before the field
    // is located.
    p.menu->mouseWheel(-100, 0);
    p.draw();
    choose("Blink", "off");
    EXPECT_STREQ(p.e.viewMan->getPreferenceValue("Other", "Blink", 0), "off");
    // "on" is listed under its display name while "off", which has none, stays raw; the stored
    // value is the raw one in both cases.
    EXPECT_EQ(vexa_test::menuTexts(p.e.viewMan->getHeadlessMenuAnswers().lastModel().items), (std::vector<std::string>{"Blinking", "off"}));
    // Offsets are zero or negative: -40 shows the list from 40 px below its top.
    p.menu->setScrollOffset(-40);
    context = p.draw();
    vexa_test::Editor::savePng(*context, "preferences-menu-middle");
    choose("Graphics Gamma", "darker");
    // Graphics Gamma is chosen by name but read back as a number from the view manager, where
    // "darker" is 4.
    EXPECT_EQ(p.e.viewMan->getGraphicsGamma(), 4);
    // Keys: the focused row's value menu opens with Return.
    p.menu->setScrollOffset(0);
    p.draw();
    // With no row focused yet, the first Down lands on row 0, which is CableColour because the
    // section is sorted. Return then changes the "blue" stored above back to "red".
    EXPECT_TRUE(p.menu->keyChar(AM_ViewControl::kKeyDown, 0));
    EXPECT_EQ(p.menu->getFocusedRow(), 0);
    p.e.viewMan->getHeadlessMenuAnswers().queueChoice("red");
    EXPECT_TRUE(p.menu->keyChar(AM_ViewControl::kKeyReturn, 0));
    EXPECT_STREQ(p.e.viewMan->getPreferenceValue("Cables", "CableColour", 0), "red");
}

TEST(PreferencesMenu, TheWheelAndTheScrollBarPageAndClamp) {
    Offers offers;
    std::vector<std::array<char, 32>> keys(60);
    std::vector<AM_PreferenceValueName> values{name("a"), name("b")};
    std::vector<AM_PreferenceDefinition> many;
    // Counting from 100 gives every key three digits, "Row 100" to "Row 159", so sorting as text
    // and as numbers agree.
    for (int32_t i = 0; i < 60; ++i)
        many.push_back(definition("Many", ("Row " + std::to_string(100 + i)).c_str(), "a", values));
    // The hook refers to locals of this test. It is dropped by the destructor of offers, whose
    // count was taken before, and the editor is declared later still, so it is gone before many is
    // destroyed.
    AM_ViewHooks::get().preferenceOffers.push_back([&](std::vector<const AM_PreferenceDefinition*>& list) {
        for (const AM_PreferenceDefinition& d : many)
            list.push_back(&d);
    });
    Editor e;
    e.start(400, 300);
    auto* menu = e.addAs<AM_View_PreferencesMenu>("PreferencesMenu", AM_Rect{0, 0, 300, 200});
    menu->setVisible(true);
    auto context = e.context();
    menu->draw(*context);
    // The lowest offset is the list height less the content height: 1000 px of content in a 200 px
    // list would stop at -800.
    const float content = float(menu->contentHeight()), list = menu->getListRect().height;
    ASSERT_GT(content, list);
    menu->mouseWheel(-1000, 0);
    EXPECT_FLOAT_EQ(menu->getScrollOffset(), -(content - list));
    menu->mouseWheel(1000, 0);
    EXPECT_FLOAT_EQ(menu->getScrollOffset(), 0.0f);
    // Paging: the up button clamps at the top, the down button pages by at least 10.
    const float x = menu->getScrollbarLeft() + 5;
    EXPECT_FALSE(menu->mouseDown(vec2{x, 2}, 0));
    EXPECT_FLOAT_EQ(menu->getScrollOffset(), 0.0f);
    EXPECT_FALSE(menu->mouseDown(vec2{x, menu->getDownButtonTop() + 2}, 0));
    const float page = -menu->getScrollOffset();
    EXPECT_GE(page, 10.0f);
    // Far more presses than needed, so the last ones push against the end and must leave the
    // offset exactly there.
    for (int32_t i = 0; i < 200; ++i)
        menu->mouseDown(vec2{x, menu->getDownButtonTop() + 2}, 0);
    EXPECT_FLOAT_EQ(menu->getScrollOffset(), -(content - list));
    EXPECT_TRUE(menu->keyChar(AM_View_PreferencesMenu::kKeyPageUp, 0));
    EXPECT_GT(menu->getScrollOffset(), -(content - list));
    menu->draw(*context);
    vexa_test::Editor::savePng(*context, "preferences-menu-scrolled");
    // Content shorter than the list: the wheel puts it back to the top.
    menu->growBy(0, content);
    menu->setScrollOffset(-20);
    menu->mouseWheel(-1, 0);
    EXPECT_FLOAT_EQ(menu->getScrollOffset(), 0.0f);
    // The width never falls below 100.
    EXPECT_TRUE(menu->readProperty("headerWidth", 0, "10"));
    // The header and scroll bar widths come to 15 together, far under the minimum.
    EXPECT_TRUE(menu->readProperty("scrollbarWidth", 0, "5"));
    EXPECT_FLOAT_EQ(menu->getBounds().width, 100.0f);
}

TEST(PreferencesMenu, AChoiceSurvivesReopeningTheEditor) {
    Offers offers;
    // The menu sits at 0 0, so field positions can be passed to press and release without an
    // offset, and it is 700 px tall, so Blink is pressed without scrolling.
    const std::string skin =
        "CONTROL type='Pane' name='Root' bounds='0 0 500 700'\n"
        "CONTROL type='PreferencesMenu' name='Prefs' parent='Root' bounds='0 0 300 700'\n";
    vexa_test::EditorHarness::Options options;
    options.controlTypes = true;
    // The product's Support folder beside a pretend plug-in library, where the file is written.
    vexa_test::TempFolder bundle{"prefs-bundle"};
    bundle.write("VexaKT.so", "library");
    std::filesystem::create_directories(bundle.path() / "VexaKT.data/Data");
    std::filesystem::create_directories(bundle.path() / "VexaKT.data/Support");
    // canonical resolves links and throws if the folder is missing, so the override is set after
    // the folders are made.
    AM_Platform::setLibraryPathOverride(std::filesystem::canonical(bundle.path()) / "VexaKT.so");
    // Clears the override even when an ASSERT returns early. Being declared after bundle and
    // before the second editor, it acts once that editor has closed and while bundle still exists.
    struct Restore {
        ~Restore() { AM_Platform::setLibraryPathOverride({}); }
    } restore;
    {
        // The inner block ends this editor's life before the second one opens, so the two never
        // run together.
        vexa_test::EditorHarness editor(skin, options);
        auto* menu = editor.find<AM_View_PreferencesMenu>("Prefs");
        ASSERT_NE(menu, nullptr);
        menu->setVisible(true);
        editor.tick();
        const AM_Rect field = menu->getValueField("Blink");
        ASSERT_GT(field.width, 0.0f);
        editor.queueMenuChoice("off");
        editor.press(field.x + 5, field.y + 5);
        editor.release(field.x + 5, field.y + 5);
        EXPECT_STREQ(editor.viewMan().getPreferenceValue("Other", "Blink", 0), "off");
        // The product's preferences file holds the choice: a fresh read of it finds it.
        AM_ViewInstanceRecord* record = editor.viewMan().getInstanceRecord();
        ASSERT_NE(record, nullptr);
        // Loaded while the editor is still open, so the choice must have been written when it was
        // made, not on closing.
        AM_PreferencesView fromFile;
        ASSERT_TRUE(fromFile.load(record->productNames()));
        const AM_PreferenceEntry* stored = fromFile.getSetupPreferences("Other", "Blink", 0);
        ASSERT_NE(stored, nullptr);
        EXPECT_STREQ(stored->value, "off");
    }
    vexa_test::EditorHarness again(skin, options);
    // The definition's default is "on", so "off" can only be the earlier choice.
    EXPECT_STREQ(again.viewMan().getPreferenceValue("Other", "Blink", 0), "off");
}

}  // namespace

namespace {

TEST(PreferencesMenu, AnExpandButtonCollapsesItsSection) {
    PrefsEditor p;
    p.draw();
    const auto& first = p.menu->getSections().at(0);
    ASSERT_GT(first.expandButton.width, 0.0f) << "the script shows expand buttons";
    const int32_t open = p.menu->contentHeight();
    // The button's position goes to mouseDown as it is, without the bounds that choose adds for
    // handleMouseDown.
    const vec2 button{first.expandButton.x + first.expandButton.width / 2, first.expandButton.y + first.expandButton.height / 2};
    EXPECT_FALSE(p.menu->mouseDown(button, 0));
    EXPECT_FALSE(p.menu->getSections().at(0).expanded);
    // Two rows vanish, Cable Colour and Theme, while the section's header keeps its height.
    EXPECT_EQ(p.menu->contentHeight(), open - int32_t(2 * AM_View_PreferencesMenu::rowHeight));
    p.draw();
    EXPECT_EQ(p.menu->getValueField("CableColour").width, 0.0f) << "a collapsed section's rows take no clicks";
    // The header has not moved, so the same point hits the button again and opens the section.
    p.menu->mouseDown(button, 0);
    EXPECT_TRUE(p.menu->getSections().at(0).expanded);
}

}  // namespace
