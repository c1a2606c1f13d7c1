/*
 * Feeds a skin script to the view manager as text and checks that the log stays free of errors and
 * warnings and that the named controls exist with the requested types. The engine parameters come
 * first, then the editor, then the script, whose PARAMETER lines look up module and parameter by
 * name. A clean log alone would not show that a control was created, so each one is also looked up
 * under the root, and two are asked for a connected parameter.
 */
#include <gtest/gtest.h>

#include <string>

#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// A skin that places one of each playing and decorating control by type name, with parameters
// and properties, reads without a refused line.
TEST(PlayingControlsScript, OneOfEachTypeReadsWithoutARefusedLine) {
    Editor e;
    const int32_t m = e.engine.addModule("VCC");
    // The names have to match the script's parameter values exactly, as a PARAMETER line finds its
    // target by module and name. A new line in the script that names another parameter needs its
    // registration here.
    e.engine.addParameter(m, "RNote", AM_ParamType::kStepped, 0, 127, 0);
    e.engine.addParameter(m, "RVel", AM_ParamType::kStepped, 0, 127, 0);
    e.engine.addParameter(m, "KeyP", AM_ParamType::kComplexRaw, 0, 16, 0);
    e.engine.addParameter(m, "QtzKeys", AM_ParamType::kStepped, 0, 4095, 0);
    // Used twice by the script: bound to the Value port of 'Rec', and named as 'VCC:Val' in a
    // property of 'Snaps'.
    e.engine.addParameter(m, "Val", AM_ParamType::kContinuous, 0, 100, 0);
    e.engine.addParameter(m, "Snap", AM_ParamType::kContinuous, 0, 8, 0);
    e.engine.addParameter(m, "Scale", 772, 0, 16, 0);
    e.engine.addParameter(m, "Text", AM_ParamType::kComplexText, 0, 32, 0);
    e.start(800, 600);
    // Adjacent literals join into one text, so the newline at the end of each is what separates
    // the script lines. Each control is placed before the lines that refer to it by name. 'Multi',
    // 'Enc', 'Radius' and 'Composite' get no PARAMETER line, which covers reading a control
    // without a connection.
    const std::string script =
        "CONTROL type='Keyboard' name='Keys1' bounds='0 0 360 108' parent='Root'\n"
        "PARAMETER control='Keys1' port='InternalKey' module='VCC' parameter='RNote'\n"
        "PARAMETER control='Keys1' port='InternalVel' module='VCC' parameter='RVel'\n"
        "PARAMETER control='Keys1' port='KeyPressed' module='VCC' parameter='KeyP'\n"
        "CONTROL type='KeyboardV2' name='Keys2' bounds='0 110 360 108' parent='Root'\n"
        "PARAMETER control='Keys2' port='QuantizeBits' module='VCC' parameter='QtzKeys'\n"
        "PROPERTY control='Keys2' name='controlMode' id='0' value='0'\n"
        "PROPERTY control='Keys2' name='cs_pos_norm' id='0' value='0.14'\n"
        "CONTROL type='Rec_Knob' name='Rec' bounds='400 0 28 28' parent='Root'\n"
        "PARAMETER control='Rec' port='Value' module='VCC' parameter='Val'\n"
        "PROPERTY control='Rec' name='recParamOffset' id='0' value='4'\n"
        "CONTROL type='MultiKnob' name='Multi' bounds='440 0 96 96' parent='Root'\n"
        "PROPERTY control='Multi' name='TextSize' id='0' value='10.00'\n"
        "CONTROL type='EncoderRGB' name='Enc' bounds='540 0 64 64' parent='Root'\n"
        "CONTROL type='SnapshotDial' name='Snaps' bounds='400 100 129 129' parent='Root'\n"
        "PARAMETER control='Snaps' port='SnapshotDial Value' module='VCC' parameter='Snap'\n"
        "PROPERTY control='Snaps' name='s_parameter' id='0' value='VCC:Val'\n"
        "CONTROL type='RadiusDial' name='Radius' bounds='540 100 64 64' parent='Root'\n"
        "CONTROL type='CompositeView' name='Composite' bounds='620 0 128 128' parent='Root'\n"
        "CONTROL type='Sticker' name='Note' bounds='620 200 64 12' parent='Root'\n"
        "PARAMETER control='Note' port='Text' module='VCC' parameter='Text'\n"
        "PROPERTY control='Note' name='movable' id='0' value='YES'\n"
        "CONTROL type='Scale4' name='Curve' bounds='0 250 132 68' parent='Root'\n"
        "PARAMETER control='Curve' port='Scale' module='VCC' parameter='Scale'\n"
        "PROPERTY control='Curve' name='scaleVal' id='0' value='YES'\n";
    // Capturing begins after the editor has started, so messages from the start cannot fail the
    // checks; only those from reading the script count.
    vexa_test::LogCapture log;
    e.viewMan->loadSetupText(script, nullptr);
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
    // Pairs of control name and type name that repeat the script's CONTROL lines; a control added
    // there is checked for its type only if it is listed here too.
    const char* const placed[][2] = {{"Keys1", "Keyboard"},      {"Keys2", "KeyboardV2"},       {"Rec", "Rec_Knob"},
                                     {"Multi", "MultiKnob"},     {"Enc", "EncoderRGB"},         {"Snaps", "SnapshotDial"},
                                     {"Radius", "RadiusDial"},   {"Composite", "CompositeView"}, {"Note", "Sticker"},
                                     {"Curve", "Scale4"}};
    for (const auto& [name, type] : placed) {
        // The cast gives null both for a name that is not found and for an object that is no
        // AM_ViewControl, so one check covers both. ASSERT_NE then leaves the test before the
        // pointer is used.
        auto* control = dynamic_cast<AM_ViewControl*>(e.root->findControl(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_STREQ(control->getTypeName(), type);
    }
    // Both names have passed the loop above, so the cast results can be used without another null
    // check. A result other than null shows that a parameter is connected at that port index.
    EXPECT_NE(dynamic_cast<AM_ViewControl*>(e.root->findControl("Keys1"))->getParamInfo(2), nullptr);
    EXPECT_NE(dynamic_cast<AM_ViewControl*>(e.root->findControl("Curve"))->getParamInfo(0), nullptr);
}

}  // namespace
