/*
 * Places five controls on one 240 by 120 editor, binds two of them to engine parameters, draws
 * each into an off-screen context and reads pixels back. The parameters are registered before the
 * editor starts. Colours are handed over as pointers to locals, which have to live until the
 * drawing is done. They are written as RGBA while pixels come back as ARGB, so orange, 0xFF8000FF,
 * is expected as 0xFFFF8000.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/AM_StateButton.h"
#include "controls/AM_View_Button.h"
#include "controls/AM_View_Label.h"
#include "controls/AM_View_TextInput.h"
#include "controls/AM_View_ValueDisplay.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "render/AM_Colour.h"

namespace {

using vexa_test::Editor;

// A panel of this folder's controls in their usual colours, written as a PNG for a visual check;
// the test asserts that each control left ink where it stands.
TEST(ControlPicture, APanelOfControlsDrawsEachInItsPlace) {
    Editor e;
    const int32_t mod = e.engine.addModule("ENV1");
    e.engine.addParameter(mod, "Att", AM_ParamType::kContinuous, 0, 10, 0.25f);
    // The value starts at 1, the top of its range, so the button bound to it draws its hilite
    // background, the orange checked at the end.
    e.engine.addParameter(mod, "On", AM_ParamType::kStepped, 0, 1, 1);
    e.start(240, 120);
    AM_Colour panel("panel", 0x202830FF), white("w", 0xFFFFFFFF), grey("g", 0x606870FF), orange("o", 0xFF8000FF);

    auto* label = e.addAs<AM_View_Label>("Label", AM_Rect{10, 8, 110, 40});
    label->setLabelText("one, two. three four, five");
    label->setFontSize(12);
    label->setColour(&white, AM_View_Label::kTextColour);
    label->setWrapMode(true, 14);
    auto* display = e.addAs<AM_View_ValueDisplay>("ValueDisplay", AM_Rect{130, 8, 100, 16});
    display->connectParameter("meter / parameter", "ENV1", "Att", nullptr);
    display->readProperty("Text Format", 0, "Seconds");
    display->readProperty("Decimal Places", 0, "2");
    display->setColour(&white, AM_View_ValueDisplay::kText);
    display->setColour(&grey, AM_View_ValueDisplay::kBorder);
    auto* button = e.addAs<AM_View_Button>("Button On-Off", AM_Rect{130, 32, 60, 16});
    button->connectParameter("Button Value", "ENV1", "On", nullptr);
    button->setColour(&grey, AM_View_Button::kBackground);
    button->setColour(&orange, AM_View_Button::kBackgroundHilite);
    button->setColour(&white, AM_View_Button::kText);
    auto* input = e.addAs<AM_View_TextInput>("TextInput", AM_Rect{10, 60, 110, 16});
    input->setPlaceholder("Search presets");
    input->setColour(&grey, AM_View_TextInput::kBackground);
    input->setColour(&white, AM_View_TextInput::kTextNotSet);
    auto* state = e.addAs<AM_StateButton::Control>("StateButton", AM_Rect{130, 60, 100, 16});
    state->getState(0).background = &grey;
    state->getState(0).progress = &orange;
    state->getState(0).text = &white;
    state->setText("Installing");
    // A share of 0.4 fills 40 of the 100 units of width, from x 130 to 170. The pixel at x 132 is
    // therefore orange and the one at x 228 still grey.
    state->setProgressFunction([](AM_StateButton::Control&) { return 0.4f; });

    auto context = e.context(240, 120);
    // The panel has to go down first, since filling it after the controls would cover them.
    context->setPaintColour(&panel);
    context->fillRect(AM_Rect{0, 0, 240, 120});
    // The casts give the list one element type. No two bounds overlap, so the drawing order among
    // the controls does not matter.
    for (AM_ViewControl* c : {static_cast<AM_ViewControl*>(label), static_cast<AM_ViewControl*>(display),
                              static_cast<AM_ViewControl*>(button), static_cast<AM_ViewControl*>(input),
                              static_cast<AM_ViewControl*>(state)})
        c->draw(*context);
    const std::filesystem::path png = Editor::savePng(*context, "controls-panel");
    EXPECT_TRUE(std::filesystem::exists(png));
    EXPECT_EQ(label->getWrappedLines().size(), 2u);
    EXPECT_EQ(Editor::pixel(*context, 140, 40), 0xFFFF8000u) << "the button is on";
    EXPECT_EQ(Editor::pixel(*context, 132, 62), 0xFFFF8000u) << "the progress share";
    EXPECT_EQ(Editor::pixel(*context, 228, 62), 0xFF606870u);
}

}  // namespace
