/*
 * Puts a text field, a collapsing header and the context menus of three controls into a test
 * editor and compares their state, delegate calls and pixels with fixed expectations. Text reaches
 * the field by two routes: the view manager's own entry, fed with typed text and key events, or a
 * hook that hands the field's buffer to a small driver. Both end in a commit or a cancel that the
 * field reports to its delegate, so the delegate is attached before the entry begins. The
 * placeholder test also writes straight into property memory and then has to tell the control
 * about it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls/AM_View_TextInput.h"
#include "controls/ControlsFixture.h"
#include "gui/AM_Delegates.h"
#include "gui/AM_FontControl.h"
#include "gui/AM_Layout.h"
#include "gui/AM_Menu.h"
#include "gui/AM_TextEntry.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// The text-entry driver: edits the control's buffer as typed keys would and ends the entry with
// message 67 (1 committed, 0 cancelled).
struct TextEntryDriver {
    // Installs the hook through which a control asks for a text entry. The lambda keeps a pointer
    // to this driver, so an entry may begin only while the driver lives, and the driver must not
    // be moved. Returning true reports that the entry was taken on.
    TextEntryDriver() {
        AM_ControlHooks::get().beginTextInput = [this](AM_ViewControl* control, char* buffer, int32_t capacity, bool multiLine) {
            target = control;
            // Works directly on the buffer the control passed in, within its capacity, so an
            // insert is visible to the control without copying anything back.
            edit = std::make_unique<AM_TextEditBuffer>(buffer, capacity, multiLine);
            return true;
        };
    }
    void type(const std::string& text, bool commit) {
        // A failed ASSERT leaves only this helper and not the calling test. It stops here when no
        // control has begun an entry since the last one ended.
        ASSERT_NE(edit, nullptr);
        edit->insert(text);
        if (!commit)
            edit->key(AM_ViewControl::kKeyEscape, 0);
        // On a cancel the edit buffer has already seen Escape when this message arrives, so the
        // control reads its text after the edit has been told of the cancel. The edit object is
        // dropped afterwards, which means a second call needs a new press on the control first.
        target->receiveMessage(nullptr, AM_ViewMessage::kTextEntryEnded, commit ? 1 : 0, nullptr);
        edit.reset();
    }
    AM_ViewControl* target = nullptr;
    std::unique_ptr<AM_TextEditBuffer> edit;
};

// Copies what it is told into strings, because the text pointer refers to a buffer that goes on
// changing. Edits and entry ends are kept apart, so a test can check the number and order of both.
struct Delegate : AM_TextInputDelegate {
    void textInputFinished(AM_View_TextInput*, const char* text, bool committed) override { calls.emplace_back(text, committed); }
    void textInputChanged(AM_View_TextInput*, const char* text) override { changes.emplace_back(text); }
    std::vector<std::pair<std::string, bool>> calls;
    std::vector<std::string> changes;
};

TEST(TextInput, TellsItsDelegateEachEditWhileTheEntryIsOpen) {
    Editor e;
    e.start();
    auto* input = e.addAs<AM_View_TextInput>("TextInput", AM_Rect{0, 0, 120, 16});
    ASSERT_NE(input, nullptr);
    Delegate delegate;
    input->setDelegate(&delegate);
    // This text is set with the delegate already attached, yet "old" is missing from the expected
    // changes: the callback reports edits of the open entry, not text set by code.
    input->setText("old");
    ASSERT_TRUE(e.viewMan->beginTextInput(input, AM_View_TextInput::kTextCapacity, input->textBuffer(), nullptr));
    // Typing replaces the selected text; keys that change nothing are not told.
    for (const char* typed : {"p", "a", "d"})
        e.viewMan->handleTextInput(typed);
    // The caret moves from the end of "pad" to between 'a' and 'd'. The delete key then removes
    // the character before the caret, the 'a', leaving "pd". The move itself adds nothing to the
    // list of changes.
    e.viewMan->handleKeyEvent(AM_ViewControl::kKeyLeft, 0);
    e.viewMan->handleKeyEvent(AM_ViewControl::kKeyDelete, 0);
    EXPECT_STREQ(input->getText(), "pd") << "the field shows the text while it is typed";
    e.viewMan->handleKeyEvent(AM_ViewControl::kKeyReturn, 0);
    EXPECT_EQ(delegate.changes, (std::vector<std::string>{"p", "pa", "pad", "pd"}));
    // Return adds one finished call with the final text and no further change, since the text was
    // already reported as "pd" when it was edited.
    EXPECT_EQ(delegate.calls, (std::vector<std::pair<std::string, bool>>{{"pd", true}}));
}

// Follows one field through empty, committed, cancelled, cleared and disabled. The order matters:
// the cancel is checked against the text committed before it, and the disabled colour is checked
// while the field is empty again, where the colour for unset text would otherwise apply.
TEST(TextInput, ShowsThePlaceholderWhileEmptyAndTellsItsDelegateHowEntryEnded) {
    Editor e;
    e.start();
    auto* input = e.addAs<AM_View_TextInput>("TextInput", AM_Rect{0, 0, 120, 16});
    ASSERT_NE(input, nullptr);
    AM_Colour text("t", 0x000000FF), notSet("n", 0x808080FF), disabled("d", 0x404040FF), background("b", 0xFFFFFFFF);
    input->setColour(&text, AM_View_TextInput::kText);
    input->setColour(&notSet, AM_View_TextInput::kTextNotSet);
    input->setColour(&disabled, AM_View_TextInput::kTextDisabled);
    input->setColour(&background, AM_View_TextInput::kBackground);
    input->setPlaceholder("Search");
    EXPECT_TRUE(input->showsPlaceholder());
    EXPECT_EQ(input->textColour(), &notSet);

    Delegate delegate;
    input->setDelegate(&delegate);
    TextEntryDriver driver;
    // The press returns false although it starts an entry. That it did start one shows in the next
    // line, where the driver needs the edit object made by its hook.
    EXPECT_FALSE(input->mouseDown(vec2{5, 5}, 0));
    driver.type("pads", true);
    EXPECT_STREQ(input->getText(), "pads");
    EXPECT_FALSE(input->showsPlaceholder());
    EXPECT_EQ(input->textColour(), &text);
    input->mouseDown(vec2{5, 5}, 0);
    driver.type("xyz", false);
    EXPECT_STREQ(input->getText(), "pads") << "a cancel keeps the text";
    // A cancelled entry is reported too, with false and the text that was kept: "pads" the second
    // time, not the discarded "xyz".
    EXPECT_EQ(delegate.calls, (std::vector<std::pair<std::string, bool>>{{"pads", true}, {"pads", false}}));
    input->clearText();
    EXPECT_TRUE(input->showsPlaceholder());

    // Disabled: "Text disabled" (no "Text not set & disabled"); the background falls back.
    input->setEnabled(false);
    EXPECT_EQ(input->textColour(), &disabled);
    auto context = e.context(120, 16);
    input->draw(*context);
    // Samples a pixel close to the top right corner, inside the 120 x 16 field, where the
    // background shows. White reads the same in either channel order.
    EXPECT_EQ(Editor::pixel(*context, 118, 1), 0xFFFFFFFFu);

    // A placeholder longer than its buffer is cut with a log line.
    vexa_test::LogCapture log;
    // 100 characters against a limit of 63 bytes. The property is still accepted and returns true;
    // only the log line tells that 37 characters were lost. The log capture has to exist before
    // the property is read.
    const std::string longText(100, 'p');
    EXPECT_TRUE(input->readProperty("empty string replace", 0, longText.c_str()));
    EXPECT_EQ(std::strlen(input->getPlaceholder()), 63u);
    EXPECT_TRUE(log.has("placeholder longer than 63 bytes is cut")) << log.text();
}

TEST(TextInput, APlaceholderWrittenStraightIntoItsBufferIsTakenUpAgain) {
    Editor e;
    e.start();
    auto* input = e.addAs<AM_View_TextInput>("TextInput", AM_Rect{0, 0, 120, 16});
    ASSERT_NE(input, nullptr);
    AM_Colour text("t", 0x000000FF);
    input->setColour(&text, AM_View_TextInput::kText);
    // Text and placeholder get the same colour, so that the placeholder leaves ink which the
    // column search can find.
    input->setColour(&text, AM_View_TextInput::kTextNotSet);
    input->setTruncationMode(1);
    input->setPlaceholder("Search everything");
    auto context = e.context(120, 16);
    input->draw(*context);
    const auto before = Editor::inkColumns(*context, 0, 120, 0, 16);

    std::vector<AM_View_TextInput::Descriptor> table;
    // The table gives the address and size of the placeholder's own memory. Writing there bypasses
    // setPlaceholder, so the control learns of the new text only through setUnknownProperty.
    input->getPropertyTable(table);
    const auto entry = std::find_if(table.begin(), table.end(), [](const auto& d) { return std::strcmp(d.name, "empty string replace") == 0; });
    ASSERT_NE(entry, table.end());
    const size_t capacity = size_t(entry->maximum);
    // A short text: the truncation cache of the old one is not drawn again.
    std::memcpy(entry->value, "Find", 5);
    input->setUnknownProperty(*entry);
    // A new context, so that ink from the longer placeholder cannot be counted as part of the
    // shorter one.
    context = e.context(120, 16);
    input->draw(*context);
    const auto after = Editor::inkColumns(*context, 0, 120, 0, 16);
    ASSERT_GE(before.first, 0);
    ASSERT_GE(after.first, 0);
    EXPECT_LT(after.second - after.first, before.second - before.first);

    // A full buffer without terminator, its last character split: cut before that character.
    std::string full(capacity - 2, 'p');
    // These two bytes are one UTF-8 character and fill the buffer to its last byte. The terminator
    // needs that last byte, which would leave the first half of the character alone, so both bytes
    // have to go and capacity - 2 letters remain.
    full += "\xC3\xA9";
    std::memcpy(entry->value, full.data(), capacity);
    input->setUnknownProperty(*entry);
    EXPECT_EQ(std::string(input->getPlaceholder()), std::string(capacity - 2, 'p'));
}

struct Listener : AM_EnflateListener {
    void enflateChanged(AM_ViewControl*) override { ++calls; }
    int calls = 0;
};

// The header's height is its 16 px bar plus the child while open: 16 + 100 = 116. The child starts
// below the bar and is widened from 150 to the header's 200.
TEST(Header, CollapsesToTheBarOnATriangleClickAndSpansItsChildWhenOpen) {
    Editor e;
    e.start();
    auto* stack = e.addAs<AM_Layout::Stack>("Layout-Stack", AM_Rect{0, 0, 200, 300});
    ASSERT_NE(stack, nullptr);
    auto* header = e.addAs<AM_View_Header>("Header", AM_Rect{0, 0, 200, 16}, stack);
    AM_ViewControl* child = e.add("Pane", AM_Rect{0, 0, 150, 100}, header);
    header->readProperty("triangle position", 0, "left");
    Listener listener;
    header->setToggleListener(&listener);
    header->updateLayout();
    EXPECT_FLOAT_EQ(header->getBounds().height, 116.0f);
    EXPECT_FLOAT_EQ(child->getBounds().y, 16.0f);
    EXPECT_FLOAT_EQ(child->getBounds().width, 200.0f);

    // Clears the stack's pending layout first; otherwise the later check could not tell that
    // collapsing the header was what asked for a new one.
    stack->layout(nullptr, stack->getBounds());
    ASSERT_FALSE(stack->needsLayout());
    header->mouseDown(vec2{100, 8}, 0);  // on the text: nothing
    EXPECT_FALSE(header->isCollapsed());
    EXPECT_FALSE(header->mouseDown(vec2{16, 16}, 0));  // the triangle square, edges included
    EXPECT_TRUE(header->isCollapsed());
    EXPECT_FLOAT_EQ(header->getBounds().height, 16.0f);
    EXPECT_TRUE(stack->needsLayout());
    // One call so far: the click on the text and the explicit layout before it did not notify the
    // listener.
    EXPECT_EQ(listener.calls, 1);
    header->mouseDown(vec2{2, 2}, 0);
    EXPECT_FLOAT_EQ(header->getBounds().height, 116.0f);

    // No triangle: never toggles.
    header->readProperty("triangle position", 0, "none");
    header->mouseDown(vec2{2, 2}, 0);
    EXPECT_FALSE(header->isCollapsed());
}

}  // namespace

namespace {

// Runs the same menu steps for two controls with a font alignment and one without. Each case gets
// its own editor, so queued answers and alignments do not carry over.
TEST(TextInput, TheOwnMenusOfTextInputHeaderAndButtonGroup) {
    struct Case {
        const char* type;
        bool aligns;
    };
    for (const Case& c : {Case{"TextInput", true}, Case{"Header", true}, Case{"Radio/Buttongroup", false}}) {
        SCOPED_TRACE(c.type);
        Editor e;
        e.start();
        AM_ViewControl* control = e.add(c.type, AM_Rect{10, 10, 60, 40});
        AM_HeadlessMenuAnswers& answers = e.viewMan->getHeadlessMenuAnswers();
        // The answer is queued before the menu is built, because building it takes the answer at
        // once. An empty choice stands for a menu closed without choosing.
        answers.queueChoice(c.aligns ? "align right" : "");
        control->buildContextMenu(vec2{15, 15}, true);
        const AM_MenuModel& shown = answers.lastModel();
        ASSERT_FALSE(shown.items.empty());
        EXPECT_EQ(shown.items[0].text, control->getName());
        std::vector<std::string> texts;
        for (const auto& item : shown.items)
            texts.push_back(item.text);
        const bool hasFont = std::find(texts.begin(), texts.end(), "Font") != texts.end();
        EXPECT_EQ(hasFont, c.aligns);
        if (!c.aligns) {
            EXPECT_FALSE(control->handleMenuCommand(0, kContextMenuTag, false, AM_MenuItem{})) << "no choice, nothing done";
            continue;
        }
        auto* font = dynamic_cast<AM_FontControl*>(control);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->getFontAlignment(), 2);
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
                  (std::vector<std::string>{"align left", "align center", "align right"}));
        // The item before the last is "align center". The model was filled before the choice took
        // effect, so the check mark shows the alignment from before, although the control already
        // reports 2, which is right.
        EXPECT_NE(shown.items.end()[-2].flags & AM_MenuFlags::kChecked, 0) << "center was current";
        answers.queueChoice("align left");
        control->buildContextMenu(vec2{15, 15}, true);
        EXPECT_EQ(font->getFontAlignment(), 0);
        EXPECT_NE(answers.lastModel().items.back().flags & AM_MenuFlags::kChecked, 0) << "right was current";
    }
}

}  // namespace
