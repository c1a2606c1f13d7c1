/*
 * Checks how a text label wraps, cuts, aligns, stores and edits its text, and how it passes the
 * mouse on. Most tests use the fixture's editor with a fake engine, and MetaEditor adds the meta
 * parameters and a text reader to it. RealEngine instead puts a view interface and a view manager
 * over a real engine, so that text passes through real parameters. Several results are cached in
 * the label, so the order of setting a text, drawing and refreshing matters throughout. Menus and
 * text entry go through replaceable hooks, which lets a test answer them without a window.
 */
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "controls/AM_View_Label.h"
#include "controls/ControlsFixture.h"
#include "controls/AM_ControlSupport.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "instrument/AM_OfflineRender.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// A break character such as a comma or full stop stays at the end of its line, while the blank
// after it is dropped. Line breaks always split, but empty lines between them are left out, so
// "one\n\ntwo" gives two lines and a text of line breaks alone gives none.
TEST(Label, WrapsAtBreakCharactersAndBlanksNeverInsideAWord) {
    Editor e;
    e.start();
    auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{0, 0, 60, 40});
    ASSERT_NE(label, nullptr);
    label->setFontSize(14.0f);
    label->setWrapMode(true, 16.0f);
    auto context = e.context();
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one, two. three", {"one,", "two.", "three"}},
        {"abcdefghijklmnopqrstuvwxyz", {"abcdefghijklmnopqrstuvwxyz"}},  // no break point: one line, wider than the label
        {"\n\r\n", {}},
        {"one\n\ntwo", {"one", "two"}},
        {"ok", {"ok"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        label->setLabelText(c.text);
        label->wrapLines(*context);
        EXPECT_EQ(label->getWrappedLines(), c.lines) << c.text;
    }
    // Nothing is wrapped again while the cache holds the lines; a new text clears it.
    label->setLabelText("one, two. three");
    label->wrapLines(*context);
    // Much more would fit on a line at size 6. The count stays at three because a change of font
    // size does not clear the cache; only then is it proved that the second wrapLines() did no
    // work.
    label->setFontSize(6.0f);
    label->wrapLines(*context);
    EXPECT_EQ(label->getWrappedLines().size(), 3u);
}

TEST(Label, LeftTruncationIsCachedUntilTheTextChanges) {
    Editor e;
    e.start();
    auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{0, 0, 60, 12});
    // Mode 1 cuts at the left: the end of the text stays and "..." stands in front of it.
    label->setTruncationMode(1);
    label->setLabelText("a long text that ends here");
    auto context = e.context();
    label->draw(*context);
    const std::string cut = label->getTruncatedText();
    // rfind with start position 0 can only match at the very beginning, so this is a test for the
    // prefix.
    ASSERT_EQ(cut.rfind("...", 0), 0u) << cut;
    EXPECT_NE(cut.find("here"), std::string::npos) << "the end stays: " << cut;
    // Widths depend on the context's current font size, so the label's size is set before
    // measuring.
    context->setFontSize(label->getFontSize());
    // The cut text may be up to 8 px wider than 90 % of the label: 54 + 8 = 62 px here.
    EXPECT_LE(context->getTextWidth(cut) - 8.0f, 60.0f * 0.9f);
    // Kept through further draws (even at another font size), gone with a new text.
    label->setFontSize(20.0f);
    label->draw(*context);
    EXPECT_EQ(label->getTruncatedText(), cut);
    label->setLabelText("short");
    EXPECT_TRUE(label->getTruncatedText().empty());
}

// The six meta texts of "PCore", read through the installed text reader.
struct MetaEditor : Editor {
    // The parameters have to exist before start(). The reader looks a text up by the parameter's
    // short name, and a name that the test has not filled yields an empty string.
    MetaEditor() {
        const int32_t core = engine.addModule("PCore");
        for (const char* name : {"MetaA", "MetaDsc", "MetaUse", "MetaCat", "MetaFea", "MetaChr"})
            ids[name] = engine.addParameter(core, name, AM_ParamType::kComplexText, 0, 512, 0);
        start();
        AM_View_Label::setTextReader([this](AM_ViewControl&, const ParamInfo& p, size_t) { return texts[std::string(p.shortNameText())]; });
    }
    // The reader is shared by all labels and captures this object, so it must be removed before
    // the texts go away. The destructor's body runs ahead of the members' destruction, which gives
    // that order.
    ~MetaEditor() { AM_View_Label::setTextReader(nullptr); }
    std::map<std::string, int32_t> ids;
    std::map<std::string, std::string> texts;
};

TEST(Label, MetaDisplayJoinsTheFilledTextsOrSaysThereAreNone) {
    MetaEditor e;
    auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{0, 0, 200, 40});
    struct Case {
        std::map<std::string, std::string> texts;
        std::string shown;
    };
    // The display order is fixed and differs from the order of the parameters: MetaDsc and MetaUse
    // come before MetaA. Filled texts are separated by a blank line, and empty ones leave no gap.
    const Case cases[] = {
        {{}, "- no information available -"},
        {{{"MetaA", "Ann Author"}}, "Ann Author"},
        {{{"MetaA", "Ann"}, {"MetaDsc", "A pad"}, {"MetaUse", "Hold"}, {"MetaCat", "Pads"}, {"MetaFea", "Wide"}, {"MetaChr", "Warm"}},
         "A pad\n\nHold\n\nAnn\n\nPads\n\nWide\n\nWarm"},
        {{{"MetaCat", "Bass\\nSynth"}}, "Bass\r\nSynth"},  // escapes undone (a line break is CR LF)
    };
    for (const Case& c : cases) {
        e.texts = c.texts;
        // Sending the property again to the same label composes the text afresh, so nothing of the
        // case before may remain.
        label->readProperty("metaDisplay", 0, "yes");
        EXPECT_EQ(std::string(label->getLongText()), c.shown);
        EXPECT_EQ(label->getLongCapacity(), AM_View_Label::kMetaCapacity);
    }
    // Message 70 composes again.
    e.texts = {{"MetaA", "Later"}};
    // Changing the texts alone does not alter the label; it keeps the composed string until this
    // message arrives.
    label->receiveMessage(nullptr, AM_ViewMessage::kRefresh, 0, nullptr);
    EXPECT_STREQ(label->getLongText(), "Later");
}

// A view interface and view manager over a real engine, whose PCore texts the test sets.
struct RealEngine {
    // The interface is built before the manager that takes its address, so the link back can only
    // be made here, once both exist.
    RealEngine() { viewInterface.attachViewMan(&viewMan); }
    // The length passed includes the closing zero. The ASSERT leaves only this function, so after
    // an unknown name the calling test runs on with a failure recorded.
    void set(const char* name, const std::string& text) {
        const int32_t index = offline.parameterIndex("PCore", name);
        ASSERT_GE(index, 0) << name;
        offline.engine().setParameterValueComplex(index, text.c_str(), int32_t(text.size() + 1));
    }
    // The comma expression runs the registration and stores true. As the first member it is
    // initialised before the members below, which depend on each other in the order they are
    // declared.
    bool registered = (vexa_test::registerControlTypesOnce(), true);
    AM_OfflineRender offline;
    AM_View_Interface viewInterface{&offline.engine()};
    AM_ViewMan viewMan{&viewInterface};
};

TEST(Label, MetaDisplayReadsThePresetTextsFromARealEngine) {
    RealEngine e;
    // The label is declared after the editor objects and so is destroyed first, while the view
    // manager it points to still exists.
    AM_View_Label label(&e.viewMan, AM_Rect{0, 0, 200, 40});
    label.setMetaDisplay(true);
    EXPECT_STREQ(label.getLongText(), "- no information available -");

    e.set("MetaA", "Ann Author");
    e.set("MetaH", "Hold it");
    e.set("MetaCat", "Pads\\nDark");
    label.receiveMessage(nullptr, AM_ViewMessage::kRefresh, 0, nullptr);
    // MetaH comes first although it was set second. The backslash and n typed in MetaCat become CR
    // LF, while the blank lines between the texts are plain line feeds.
    EXPECT_STREQ(label.getLongText(), "Hold it\n\nAnn Author\n\nPads\r\nDark");

    // A text filling its parameter is read up to its size, not beyond.
    e.set("MetaA", "");
    e.set("MetaH", "");
    e.set("MetaCat", "");
    // 511 characters and the closing zero make 512 bytes. The other three texts are emptied first
    // so that no separator gets into the comparison.
    e.set("MetaCha", std::string(511, 'c'));
    label.updateMetaDisplay();
    EXPECT_EQ(std::string(label.getLongText()), std::string(511, 'c'));
    // Other parameters read no text.
    EXPECT_EQ(e.viewInterface.getTextParameter(e.offline.parameterIndex("PCore", "GScale"), 100), "");
    EXPECT_EQ(e.viewInterface.getTextParameter(-1, 100), "");
}

TEST(Label, TheTextPortShowsTheTextOfARealEnginesTextParameter) {
    RealEngine e;
    // Set before connecting, so the label has to fetch the text by itself. Later changes show up
    // only after refreshControls().
    e.set("PFile", "Ann Author.txt");
    AM_View_Label label(&e.viewMan, AM_Rect{0, 0, 200, 40});
    ASSERT_TRUE(label.connectParameter("Text", "PCore", "PFile", nullptr));
    EXPECT_STREQ(label.getLongText(), "Ann Author.txt") << "shown when connected";
    e.set("PFile", "Bea Builder.txt");
    e.viewInterface.refreshControls();
    EXPECT_STREQ(label.getLongText(), "Bea Builder.txt");
    // A text that fills its parameter is read up to the parameter's size.
    e.set("PFile", std::string(63, 'a'));
    e.viewInterface.refreshControls();
    EXPECT_EQ(std::string(label.getLongText()), std::string(63, 'a'));
}

// The height moves 16 px per timer tick towards the measured height and is capped there: 40, 56,
// 72, then 80 instead of 88. The parent grows by the same amounts, 16, 16 and 8, and so keeps its
// 60 px of extra space.
TEST(Label, MetaDisplayFollowsItsTextHeightInStepsOfSixteen) {
    MetaEditor e;
    AM_ViewControl* parent = e.add("Pane", AM_Rect{0, 0, 200, 100});
    auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{0, 0, 200, 40}, parent);
    label->setMetaDisplay(true);
    // Stands in for a draw, which would otherwise measure the text.
    label->setMeasuredHeight(80.0f);
    AM_ControlSupport::joinTimerChain(*label);
    std::vector<float> heights, parentHeights;
    // The fourth tick comes after the target is reached: neither height may move again, and the
    // label must have left the timer chain.
    for (int tick = 0; tick < 4; ++tick) {
        label->onTimer();
        heights.push_back(label->getBounds().height);
        parentHeights.push_back(parent->getBounds().height);
    }
    EXPECT_EQ(heights, (std::vector<float>{56, 72, 80, 80}));
    EXPECT_EQ(parentHeights, (std::vector<float>{116, 132, 140, 140}));
    EXPECT_FALSE(AM_ControlSupport::inTimerChain(*label));
}

TEST(Label, InkWidthEqualsTheMeasuredWidthForEveryAlignment) {
    Editor e;
    e.start();
    AM_Colour white("white text", 0xFFFFFFFF);
    for (int32_t align = 0; align < 3; ++align) {
        auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{20, 10, 160, 30});
        label->setLabelText("Cutoff Wave");
        label->setFontSize(18.0f);
        label->setFontAlignment(align);
        label->setColour(&white, AM_View_Label::kTextColour);
        // A fresh context for each alignment keeps the ink of the labels from earlier passes out
        // of the measurement.
        auto context = e.context(200, 60);
        label->draw(*context);
        context->setFontSize(18.0f);
        const float width = context->getTextWidth("Cutoff Wave");
        const auto [first, last] = Editor::inkColumns(*context, 0, 200, 0, 60);
        // Without any ink there is no first column, and the comparisons below would mean nothing.
        ASSERT_GE(first, 0) << align;
        // Both columns belong to the ink, hence the + 1. The 3 px allow for soft edges and the
        // space a glyph keeps around itself.
        EXPECT_NEAR(float(last - first + 1), width, 3.0f) << "align " << align;
        // The label spans x = 20 to 180. A text 90 px wide would start at 20 when left aligned, at
        // 20 + 70 / 2 = 55 when centred and at 90 when right aligned.
        const float left = align == 0 ? 20.0f : align == 1 ? 20.0f + (160.0f - width) / 2.0f : 180.0f - width;
        EXPECT_NEAR(float(first), left, 3.0f) << "align " << align;
        if (align == 1)
            Editor::savePng(*context, "label-centred");
    }
}

TEST(Label, ALongTextParameterUsesTheLongBufferAndMultiLineEntry) {
    Editor e;
    const int32_t mod = e.engine.addModule("PCore");
    const int32_t note = e.engine.addParameter(mod, "Note", AM_ParamType::kComplexText, 0, 100, 0);
    const int32_t shortText = e.engine.addParameter(mod, "Short", AM_ParamType::kComplexText, 0, 20, 0);
    e.start();
    // Writes straight into the fake interface's record, closing zero included. The label learns of
    // it only through the refreshControls() that follows.
    const auto engineText = [&](int32_t id, const std::string& text) {
        e.viewInterface->records[id].assign(text.begin(), text.end());
        e.viewInterface->records[id].push_back('\0');
    };
    std::vector<std::pair<int32_t, bool>> entries;  // capacity, multi-line
    // Notes what the label asks for and returns true without touching the buffer, so the text is
    // unchanged when the entry ends.
    AM_ControlHooks::get().beginTextInput = [&](AM_ViewControl*, char*, int32_t capacity, bool multiLine) {
        entries.emplace_back(capacity, multiLine);
        return true;
    };
    auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{0, 0, 60, 40});
    ASSERT_TRUE(label->connectParameter("Text", "PCore", "Note", nullptr));
    EXPECT_EQ(label->getLongCapacity(), 100);
    const std::string text = "a note that is longer than the label is wide";
    engineText(note, text);
    e.viewInterface->refreshControls();
    EXPECT_EQ(std::string(label->getLongText()), text);
    auto context = e.context();
    label->draw(*context);
    // More than two lines of 12 px; the text has to wrap within the 60 px although setWrapMode()
    // was not called.
    EXPECT_GT(label->getMeasuredHeight(), 2.0f * 12.0f) << "drawn wrapped over several lines";
    label->mouseDoubleClick(vec2{5, 5}, 0);
    auto* shortLabel = e.addAs<AM_View_Label>("Label", AM_Rect{0, 50, 60, 12});
    ASSERT_TRUE(shortLabel->connectParameter("Text", "PCore", "Short", nullptr));
    engineText(shortText, "a short text that is cut");
    e.viewInterface->refreshControls();
    // The parameter holds 20 bytes: 19 characters and the closing zero.
    EXPECT_STREQ(shortLabel->getLabelText(), "a short text that i") << "cut to the parameter's size";
    shortLabel->mouseDoubleClick(vec2{5, 55}, 0);
    // The parameter of 100 uses the long buffer and asks for 100 + 1 bytes with several lines. The
    // one of 20 asks for 33 bytes on a single line.
    EXPECT_EQ(entries, (std::vector<std::pair<int32_t, bool>>{{101, true}, {33, false}}));
    // The end of the entry sends the text to the parameter.
    std::vector<std::string> sent;
    e.viewInterface->onStringParameter = [&](const ParamInfo*, const char* t) { sent.emplace_back(t); };
    label->receiveMessage(nullptr, AM_ViewMessage::kTextEntryEnded, 1, nullptr);
    EXPECT_EQ(sent, (std::vector<std::string>{text}));
}

TEST(Label, AMenuWaitingInTheMenuParameterTakesThePressAndOffersEditLabel) {
    struct Case {
        bool textConnected;
        int32_t entries;
        std::vector<std::string> shown;
    };
    // "Edit Label..." needs a connected text, and the separator appears only when the waiting menu
    // has entries of its own. The last entry shown is the one chosen, so it decides whether text
    // entry or "Copy" has to run.
    for (const Case& c : {Case{true, 1, {"Copy", "-", "Edit Label..."}}, Case{false, 1, {"Copy"}},
                          Case{true, 0, {"Edit Label..."}}}) {
        SCOPED_TRACE(c.shown.back());
        Editor e;
        const int32_t mod = e.engine.addModule("PCore");
        e.engine.addParameter(mod, "Name", AM_ParamType::kComplexText, 0, 20, 0);
        const int32_t pop = e.engine.addParameter(mod, "Pop", AM_ParamType::kComplex, 0, 32, 0);
        e.engine.params[size_t(pop)].flags = AM_ParamFlag::kLocked;
        e.start();
        AM_HeadlessMenuAnswers answers;
        AM_ControlHooks::get().menus = &answers;
        int32_t entries = 0;
        AM_ControlHooks::get().beginTextInput = [&](AM_ViewControl*, char*, int32_t, bool) { return ++entries > 0; };
        // The button lies exactly under the label, so a press that was passed on would toggle it
        // and change its value.
        AM_ViewControl* parent = e.add("Button On-Off", AM_Rect{10, 10, 80, 20});
        auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{10, 10, 80, 20}, parent);
        ASSERT_TRUE(label->connectParameter("Menu", "PCore", "Pop", nullptr));
        if (c.textConnected) {
            ASSERT_TRUE(label->connectParameter("Text", "PCore", "Name", nullptr));
        }
        AM_Menu::Menu menu(e.viewMan.get(), vec2{});
        int copied = 0;
        if (c.entries > 0)
            menu.addAction("Copy", [&] { ++copied; });
        std::vector<uint8_t>& bytes = e.viewInterface->records[pop];
        // Gives the vector its 32 bytes before the record is built inside them. The vector must
        // not grow after that, or the record pointer would point to freed memory.
        bytes.assign(32, 0);
        // The record carries the address of the local menu, which therefore has to outlive the
        // press.
        auto* record = new (bytes.data()) AM_PendingMenuRecord{1, &menu};

        const float before = parent->getValue(0);
        answers.queueChoice(c.shown.back());
        EXPECT_FALSE(label->mouseDown(vec2{20, 20}, 0));
        EXPECT_EQ(parent->getValue(0), before) << "the press is not passed on";
        std::vector<std::string> shown;
        for (const auto& item : answers.lastModel().items)
            shown.push_back(item.text);
        EXPECT_EQ(shown, c.shown);
        // The label clears the mark when it takes the menu, so the same menu is not offered twice.
        EXPECT_EQ(record->pending, 0);
        EXPECT_EQ(entries, c.textConnected ? 1 : 0);
        EXPECT_EQ(copied, c.textConnected ? 0 : 1);
        // Nothing waits any more: the next press goes to the parent.
        label->mouseDown(vec2{20, 20}, 0);
        label->mouseUp(vec2{20, 20}, 0);
        EXPECT_NE(parent->getValue(0), before);
        // Still one: the second press opened no menu.
        EXPECT_EQ(answers.presentCount(), 1);
    }
}

TEST(Label, ScriptLinesRefuseBadValuesAndCutLongTexts) {
    Editor e;
    e.start();
    auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{0, 0, 60, 12});
    vexa_test::LogCapture log;
    EXPECT_FALSE(label->readProperty("labelTextAlignment", 0, "left"));
    // Only 0 to 2 are alignments, so a number outside them is refused just like a word, and the
    // old value 1 stays.
    EXPECT_FALSE(label->readProperty("labelTextAlignment", 0, "7"));
    EXPECT_EQ(label->getFontAlignment(), 1);
    // "nan" can be read as a float, so reading it without an error is not enough to accept it.
    EXPECT_FALSE(label->readProperty("displayTextSize", 0, "nan"));
    EXPECT_FLOAT_EQ(label->getFontSize(), 9.0f);
    EXPECT_TRUE(log.has("bad value 'left' for labelTextAlignment")) << log.text();
    const std::string longText(400, 'x');
    // A text that is too long is cut and logged but still counts as accepted, unlike the bad
    // values above.
    EXPECT_TRUE(label->readProperty("labeltext", 0, longText.c_str()));
    EXPECT_EQ(std::string(label->getLabelText()).size(), 254u);
    EXPECT_TRUE(log.has("labeltext longer than 255 bytes is cut"));
    // A locked text ignores script text; "yes" is the only yes.
    label->setTextLocked(true);
    label->readProperty("labeltext", 0, "other");
    EXPECT_EQ(std::string(label->getLabelText()).size(), 254u);
    // The comparison respects case, so "YES" leaves the flag off; the written layout below must
    // not mention it.
    label->readProperty("fitTextToRect", 0, "YES");
    label->readProperty("parentLabel", 0, "yes");
    label->readProperty("clickThrough", 0, "yes");
    EXPECT_TRUE(label->isParentLabel());
    // Written back with the flags that are set.
    AM_LayoutWriter w;
    label->writeControl(w);
    const std::string text = w.text();
    EXPECT_NE(text.find("name='parentLabel' id='0' value='yes'"), std::string::npos) << text;
    EXPECT_NE(text.find("name='clickThrough' id='0' value='yes'"), std::string::npos) << text;
    EXPECT_EQ(text.find("fitTextToRect"), std::string::npos) << text;
    EXPECT_NE(text.find("name='labeltext' id='0' value='xxxx"), std::string::npos) << text;
}

TEST(Label, ItsMenuSetsTheAlignmentAndTheFlags) {
    Editor e;
    e.start();
    auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{0, 0, 60, 12});
    AM_HeadlessMenuAnswers answers;
    // The answer is queued before show(), because the menu is answered while it is being shown.
    // The builder is shared through the view manager, so it is cleared after use whether or not an
    // entry was picked.
    const auto choose = [&](const char* text) {
        AM_MenuBuilder& menu = e.viewMan->getMenuBuilder();
        menu.begin(label, vec2{}, kContextMenuTag);
        label->addLabelMenuEntries(menu);
        answers.queueChoice(text);
        AM_MenuItem chosen;
        const bool picked = menu.show(answers, vec2{}, 0, chosen) && label->handleLabelMenuItem(chosen);
        menu.clear();
        return picked;
    };
    EXPECT_TRUE(choose("align right"));
    EXPECT_EQ(label->getFontAlignment(), 2);
    EXPECT_TRUE(choose("align left"));
    EXPECT_EQ(label->getFontAlignment(), 0);
    const auto& items = answers.lastModel().items;
    ASSERT_EQ(items.size(), 7u);
    // The model holds the menu as it opened for "align left", when the alignment was still right;
    // item 5 is "align right".
    EXPECT_NE(items[5].flags & AM_MenuFlags::kChecked, 0) << "right was current";
    EXPECT_TRUE(choose("metaDisplay"));
    EXPECT_TRUE(label->isMetaDisplay());
    // Without the parameters the text is empty. The line "- no information available -" belongs to
    // parameters that exist but hold nothing.
    EXPECT_STREQ(label->getLongText(), "") << "no PCore texts in this editor";
}

TEST(Label, PassesPressesToItsParentAndIsInvisibleToTheMouseWhenClickThrough) {
    Editor e;
    e.start();
    AM_ViewControl* button = e.add("Button On-Off", AM_Rect{10, 10, 80, 20});
    auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{10, 10, 80, 20}, button);
    const float before = button->getValue(0);
    // The label covers the button and is found first, yet it hands the press and the release on to
    // its parent.
    label->mouseDown(vec2{20, 20}, 0);
    label->mouseUp(vec2{20, 20}, 0);
    EXPECT_NE(button->getValue(0), before) << "the button toggled";
    EXPECT_EQ(e.root->getControlInPoint(vec2{20, 20}), label);
    // Now the search skips the label, so the button gets the mouse directly.
    label->setClickThrough(true);
    EXPECT_EQ(e.root->getControlInPoint(vec2{20, 20}), button);
    // "-" in edit mode stops at 3.
    label->setEditable(true);
    label->setFontSize(3.5f);
    EXPECT_TRUE(label->keyChar('-', 0));
    // The size is compared with 3 before the step is taken: 3.5 may still go down by 1 to 2.5, and
    // from there nothing changes. The key counts as handled in both cases.
    EXPECT_FLOAT_EQ(label->getFontSize(), 2.5f);
    EXPECT_TRUE(label->keyChar('-', 0));
    EXPECT_FLOAT_EQ(label->getFontSize(), 2.5f);
    EXPECT_FALSE(label->keyChar('x', 0)) << "other keys are left to the host";
}

}  // namespace
