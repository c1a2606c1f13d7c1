/*
 * Loads one skin script that mixes good and bad lines, then checks the log, the settings the two
 * controls ended with and that the button still works. The controls are looked up by name under
 * the root after loading, and the button's press is followed through to the engine.
 */
#include <gtest/gtest.h>

#include <string>

#include "controls/AM_View_Button.h"
#include "controls/AM_View_Label.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// A skin script with bad lines for this folder's controls: each bad line is refused or cut with a
// log line and the controls work on.
TEST(ControlScripts, BadLinesAreRefusedOrCutAndTheControlsKeepWorking) {
    Editor e;
    const int32_t mod = e.engine.addModule("VCA1");
    const int32_t mute = e.engine.addParameter(mod, "Mute", AM_ParamType::kStepped, 0, 1, 0);
    e.start();
    const std::string longText(300, 'y');
    // PROPERTY and PARAMETER lines name their control, so they follow the CONTROL line that
    // creates it. The valid PushOnly line stands last to show that reading goes on after the
    // refused ones.
    const std::string script =
        "CONTROL type='Label' name='Caption' bounds='0 0 80 12' parent='Root'\n"
        "PROPERTY control='Caption' name='labelTextAlignment' id='0' value='middle'\n"
        "PROPERTY control='Caption' name='displayTextSize' id='0' value='-4'\n"
        "PROPERTY control='Caption' name='labeltext' id='0' value='" + longText + "'\n"
        "CONTROL type='Button On-Off' name='Mute' bounds='0 20 40 16' parent='Root'\n"
        "PARAMETER control='Mute' port='Button Value' module='VCA1' parameter='Mute'\n"
        "PROPERTY control='Mute' name='ActionID' id='1' value='not hex'\n"
        "PROPERTY control='Mute' name='buttonAction' id='0' value='no delimiter'\n"
        "PROPERTY control='Mute' name='master' id='1' value='Nobody'\n"
        "PROPERTY control='Mute' name='PushOnly' id='1' value='Yes'\n";
    // Must exist before the script is loaded, since the messages checked below are logged during
    // loading.
    vexa_test::LogCapture log;
    e.viewMan->loadSetupText(script, nullptr);
    auto* label = dynamic_cast<AM_View_Label*>(e.root->findControl("Caption"));
    auto* button = dynamic_cast<AM_View_Button*>(e.root->findControl("Mute"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(button, nullptr);
    for (const char* line : {"bad value 'middle' for labelTextAlignment", "bad value '-4' for displayTextSize, kept 9.00",
                             "labeltext longer than 255 bytes is cut", "bad ActionID 'not hex' is ignored",
                             "no delimiter '->' found, will ignore: no delimiter", "WOOOPS... Mute wants master Nobody, but it doesn't exist..."})
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.text();
    EXPECT_EQ(label->getFontAlignment(), 1);
    EXPECT_FLOAT_EQ(label->getFontSize(), 9.0f);
    // The 300 characters are cut to 254, which with the terminating zero fill 255 bytes.
    EXPECT_EQ(std::string(label->getLabelText()), std::string(254, 'y'));
    EXPECT_EQ(button->getActionId(), 0u);
    EXPECT_TRUE(button->isPushOnly()) << "the lines after the bad ones are read";
    // The button spans y = 20 to 36, so this press hits it. The 1 in the engine also proves that
    // the PARAMETER line connected the port.
    EXPECT_TRUE(button->mouseDown(vec2{5, 25}, 0));
    EXPECT_FLOAT_EQ(e.engine.values[size_t(mute)], 1.0f);

    // A control's caption is this folder's label, carrying the control's name.
    AM_ViewControl* caption = button->createLabel(AM_ViewControl::kLabelBelow << 8);
    // The cast gives null for any other control type, so the assertion also guards the dereference
    // on the next line.
    ASSERT_NE(dynamic_cast<AM_View_Label*>(caption), nullptr);
    EXPECT_TRUE(dynamic_cast<AM_View_Label*>(caption)->isParentLabel());
    button->setLabelText("Mute all");
    EXPECT_STREQ(button->getLabelText(), "Mute all");
}

}  // namespace
