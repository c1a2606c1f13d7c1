/*
 * Checks how the ports of controls are tied to engine parameters, with a real engine behind the
 * editor. The view interface stands between the two: it looks parameters up, keeps a table of the
 * controls connected to each one, and passes new values on to them. Ports are connected by script
 * or by direct call, then values are changed from the engine side or from a control and read back
 * from the controls. Expected values are mostly read from the engine, so the tests do not depend
 * on its defaults.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "guisupport/GuiTestTypes.h"
#include "instrument/AM_OfflineRender.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::TestKnob;

// An editor bound to a real VexaKT engine.
struct Editor {
    // The view manager is given the interface when it is built, but the interface can learn of the
    // view manager only afterwards, so that second link is made here.
    Editor() {
        vexa_test::registerTestTypes();
        viewInterface.attachViewMan(&viewMan);
    }
    // The order of these members matters. Each one takes the address of the one before, so they
    // must be built from engine to view manager, and they are destroyed in reverse.
    AM_OfflineRender offline;
    AM_View_Interface viewInterface{&offline.engine()};
    AM_ViewMan viewMan{&viewInterface};
};

TEST(ParameterPorts, APortBoundByAScriptShowsAndFollowsTheEngineValue) {
    Editor e;
    const ParamInfo* cut = e.viewInterface.findParameter("VCF1", "Cut");
    ASSERT_NE(cut, nullptr);
    std::string script = "CONTROL type='Pane' name='Root' bounds='0 0 400 100'\n";
    // Nine knobs on one parameter, one more than the table holds, so that the last is the one
    // refused.
    for (int i = 0; i < 9; ++i) {
        const std::string name = "Knob" + std::to_string(i);
        script += "CONTROL type='TestKnob' name='" + name + "' parent='Root'\n";
        script += "PARAMETER control='" + name + "' port='Knob Value' module='VCF1' parameter='Cut'\n";
    }
    vexa_test::LogCapture log;
    e.viewMan.loadSetupText(script, nullptr);
    // The ninth control is refused by the connection table; the line itself is fine.
    EXPECT_TRUE(log.hasLine("Error: AM_View_Interface::connect: more than 8 controls for parameter " + std::to_string(cut->ParamID)))
        << log.text();
    EXPECT_TRUE(log.hasLine("Error: AM_ViewControl::connectParameterPort failed to connect the parameter, will simply return. param: " +
                            std::string(cut->longNameText())))
        << log.text();
    EXPECT_FALSE(log.has("ERROR: layout"));
    AM_ViewControl* root = e.viewMan.getRootControl();
    auto knob = [&](int i) { return dynamic_cast<TestKnob*>(root->findControl(("Knob" + std::to_string(i)).c_str())); };
    const float engineValue = e.offline.engine().getParameterValue(cut->ParamID, false);
    // No refresh has been asked for, so connecting the port must itself have fetched the value.
    EXPECT_EQ(knob(0)->getValue(0), engineValue);
    EXPECT_EQ(knob(0)->getParamInfo(0), cut);
    EXPECT_EQ(knob(8)->getParamInfo(0), nullptr);
    EXPECT_TRUE(e.viewInterface.hasConnection(cut->ParamID));
    ASSERT_NE(knob(0)->getPort(0)->formatter, nullptr);  // continuous: "generic"

    // Half the value plus 1 differs from the value itself unless that is exactly 2, so the change
    // can be seen in the knobs.
    const float changed = engineValue * 0.5f + 1.0f;
    e.viewInterface.extern_setParameter(cut->ParamID, &changed, false);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(knob(i)->getValue(0), changed) << i;
    EXPECT_NE(knob(8)->getValue(0), changed);

    // Written with its PARAMETER line, read back bound again.
    const std::string written = e.viewMan.layoutScriptText();
    // The script gave no value string. The writer adds the name of the formatter that the port
    // received when it was connected.
    EXPECT_NE(written.find("PARAMETER control='Knob0' port='Knob Value' module='VCF1' parameter='Cut' valuestring='generic'"),
              std::string::npos)
        << written;
    // The second editor has its own engine, so the parameter is looked up again there: pointers
    // into the first editor's table would not match.
    Editor again;
    again.viewMan.loadSetupText(written, nullptr);
    auto* knob0 = dynamic_cast<TestKnob*>(again.viewMan.getRootControl()->findControl("Knob0"));
    ASSERT_NE(knob0, nullptr);
    EXPECT_EQ(knob0->getParamInfo(0), again.viewInterface.findParameter("VCF1", "Cut"));

    // Disconnecting frees the slot for another control.
    knob(0)->connectParameterPort(0, nullptr);
    EXPECT_TRUE(knob(8)->connectParameterPort(0, cut));
}

TEST(ParameterPorts, WrongTypesAndBadIdsAreReportedAndChangeNothing) {
    Editor e;
    const ParamInfo* cut = e.viewInterface.findParameter("VCF1", "Cut");
    ASSERT_NE(cut, nullptr);
    // This knob belongs to the test and not to a control tree. It is declared after the editor, so
    // it is destroyed while the view manager and interface it was created with still exist.
    std::unique_ptr<AM_ViewControl> knob(AM_View_ControlsRegistrar::get().createControl("TestKnob", &e.viewMan));
    // Port "Menu" takes stepped parameters only.
    {
        vexa_test::LogCapture log;
        EXPECT_FALSE(knob->connectParameterPort(1, cut));
        EXPECT_TRUE(log.has("trying to connect wrong parameter type! " + std::string(knob->getName()) + " 1 " +
                            std::string(cut->longNameText())))
            << log.text();
    }
    EXPECT_EQ(knob->getParamInfo(1), nullptr);
    {
        // From a script: the port's own line, and no second line of the reader.
        vexa_test::LogCapture log;
        e.viewMan.loadSetupText("CONTROL type='Pane' name='Root'\nCONTROL type='TestKnob' name='K' parent='Root'\n"
                                "PARAMETER control='K' port='Menu' module='VCF1' parameter='Cut'\n",
                                nullptr);
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
        EXPECT_TRUE(log.has("trying to connect wrong parameter type! K 1 " + std::string(cut->longNameText()))) << log.text();
    }
    // The pointer is null both for a port without a parameter and for a port number that does not
    // exist, so callers have to check it before reading.
    EXPECT_EQ(knob->getParameterValuePointer(0), nullptr);  // unconnected
    EXPECT_EQ(knob->getParameterValuePointer(7), nullptr);  // no such port
    ASSERT_TRUE(knob->connectParameterPort(0, cut));
    ASSERT_NE(knob->getParameterValuePointer(0), nullptr);
    EXPECT_EQ(*knob->getParameterValuePointer(0), e.offline.engine().getParameterValue(cut->ParamID, false));
    // Connecting by name fails when the module is unknown, and likewise when the port is unknown.
    EXPECT_FALSE(knob->connectParameter("Knob Value", "NOPE", "Cut", nullptr));
    EXPECT_FALSE(knob->connectParameter("Nope", "VCF1", "Cut", nullptr));

    const float v = 1.0f;
    const int32_t all = e.viewInterface.getNumAllParameters();
    // The count of published parameters is also the first id past their end, which makes it the
    // smallest id the published check must refuse.
    const int32_t published = e.viewInterface.getNumParameters(true);
    struct Case { int32_t id; const float* value; bool published; std::string logged; };
    const Case cases[] = {
        {0, nullptr, false, "extern_setParameter with NULL value"},
        {-3, &v, false, "extern_setParameter with paramID -3"},
        {published, &v, true, "extern_setParameter with numAutomatable paramID " + std::to_string(published) + " (>=" + std::to_string(published) + ")"},
        {all + 5, &v, false, "extern_setParameter with excessive paramID " + std::to_string(all + 5)},
    };
    // Exactly one log line per call shows that the checks stop at the first one that fails.
    for (const Case& c : cases) {
        vexa_test::LogCapture log;
        e.viewInterface.extern_setParameter(c.id, c.value, c.published);
        EXPECT_TRUE(log.hasLine(c.logged)) << log.text();
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
    }
    // A provider that has a gap in its table gives the fifth text.
    struct Gappy : AM_View_Interface {
        using AM_View_Interface::AM_View_Interface;
        // Returns nothing for index 2 and leaves the rest to the base. The id is within range and
        // the value is not null, so the call below gets past those checks and can fail only at the
        // lookup.
        const ParamInfo* getParamInfo(int32_t index, bool published) override {
            return index == 2 ? nullptr : AM_View_Interface::getParamInfo(index, published);
        }
    } gappy(&e.offline.engine());
    vexa_test::LogCapture log;
    gappy.extern_setParameter(2, &v, false);
    EXPECT_TRUE(log.hasLine("extern_setParameter with inParamInfo NULL 2")) << log.text();

}

TEST(ParameterPorts, ValueTextsRefreshesModuleFlagsAndTheProcessDescription) {
    Editor e;
    AM_AudioMan& engine = e.offline.engine();
    const ParamInfo* cut = e.viewInterface.findParameter("VCF1", "Cut");
    const ParamInfo* type = e.viewInterface.findParameter("VCF1", "Typ");
    ASSERT_TRUE(cut && type);
    const AM_ValueName* names = nullptr;
    // More than two names are required because names[2] is read below.
    ASSERT_GT(engine.getValueStrings(type->ParamID, &names, false), 2);

    // Texts: a value name for a stepped parameter with names, "%d" beyond them and for other
    // types, the current value for a null pointer, "void" without a parameter.
    const float two = type->minValue + 2, far = type->maxValue + 50, half = 12.5f;
    struct Case { int32_t id; const float* value; std::string expected; };
    char current[32];
    // Built the way the text is expected to be: the fraction is cut off, not rounded, just as 12.5
    // gives "12".
    std::snprintf(current, sizeof(current), "%d", int(engine.getParameterValue(cut->ParamID, false)));
    const Case cases[] = {
        {type->ParamID, &two, names[2]},
        {type->ParamID, &far, std::to_string(int(far))},
        {cut->ParamID, &half, "12"},
        {cut->ParamID, nullptr, current},
        {-1, &half, "void"},
        {e.viewInterface.getNumAllParameters(), nullptr, "void"},
    };
    for (const Case& c : cases) {
        char text[32] = "unset";
        e.viewInterface.getParameterText(c.id, c.value, text);
        EXPECT_EQ(std::string(text), c.expected) << c.id;
    }

    // Refreshing sends the engine's values to the connected controls, skipping hidden
    // parameters, then tells the tree (message 70); one module's refresh touches only its own.
    std::string script = "CONTROL type='Pane' name='Root'\n"
                         "CONTROL type='TestKnob' name='K' parent='Root'\n"
                         "PARAMETER control='K' port='Knob Value' module='VCF1' parameter='Cut'\n";
    e.viewMan.loadSetupText(script, nullptr);
    auto* knob = dynamic_cast<TestKnob*>(e.viewMan.getRootControl()->findControl("K"));
    ASSERT_NE(knob, nullptr);
    const float shownCut = knob->getValue(0);
    // Sets the engine directly, which does not reach the knob. Two candidate values are kept so
    // that the new one always differs from the value shown: 60 if the knob shows 75, otherwise 75.
    engine.setParameterValue(cut->ParamID, shownCut == 75.0f ? 60.0f : 75.0f, 0);
    const float engineCut = engine.getParameterValue(cut->ParamID, false);
    ASSERT_NE(engineCut, shownCut);
    // An owner index that is not the parameter's own must leave the knob on its old value.
    e.viewInterface.refreshModuleControls(cut->ownerIndex + 1000);
    EXPECT_EQ(knob->getValue(0), shownCut);
    EXPECT_TRUE(knob->refreshes.empty());
    // A refresh of one module updates the value but sends no message to the tree, so the knob's
    // list of refreshes stays empty. Only the full refresh below adds an entry.
    e.viewInterface.refreshModuleControls(cut->ownerIndex);
    EXPECT_EQ(knob->getValue(0), engineCut);
    EXPECT_TRUE(knob->refreshes.empty());
    engine.setParameterValue(cut->ParamID, engineCut + 10.0f, 0);
    e.viewInterface.refreshControls();
    EXPECT_EQ(knob->getValue(0), engine.getParameterValue(cut->ParamID, false));
    EXPECT_EQ(knob->refreshes, std::vector<bool>{false});  // told after the refresh was over
    EXPECT_FALSE(e.viewInterface.isRefreshing());
    {
        // The same parameter, hidden, is left alone.
        struct Hiding : AM_View_Interface {
            using AM_View_Interface::AM_View_Interface;
            // Swaps in the changed copy for a single id. The copy must be filled before it is
            // looked up, as its own ParamID decides which parameter is replaced.
            const ParamInfo* getParamInfo(int32_t index, bool published) override {
                const ParamInfo* info = AM_View_Interface::getParamInfo(index, published);
                if (info == nullptr || info->ParamID != hidden.ParamID)
                    return info;
                return &hidden;
            }
            ParamInfo hidden;
        } hiding(&engine);
        hiding.hidden = *cut;
        hiding.hidden.flags |= AM_ParamFlag::kHidden;
        AM_ViewMan viewMan(&hiding);
        hiding.attachViewMan(&viewMan);
        std::unique_ptr<AM_ViewControl> watcher(AM_View_ControlsRegistrar::get().createControl("TestKnob", &viewMan));
        // A hidden parameter can still be connected. The flag matters only for the refresh, which
        // is why the test needs a connected port to show that it is skipped.
        ASSERT_TRUE(watcher->connectParameterPort(0, &hiding.hidden));
        const float stale = 1.0f;
        // The value 1 is far from what the engine was just given, so a refresh that did reach this
        // port would show.
        watcher->setPortValue(0, &stale);
        hiding.refreshControls();
        EXPECT_EQ(watcher->getValue(0), stale);
    }

    // A control's change reaches the other controls of its parameter.
    std::unique_ptr<AM_ViewControl> other(AM_View_ControlsRegistrar::get().createControl("TestKnob", &e.viewMan));
    ASSERT_TRUE(other->connectParameterPort(0, cut));
    const float edited = 33.0f;
    e.viewInterface.view_setParameter(cut->ParamID, &edited);
    EXPECT_EQ(knob->getValue(0), edited);
    EXPECT_EQ(other->getValue(0), edited);

    // An unknown module counts as not flagged and is not an error.
    EXPECT_FALSE(e.viewInterface.isModuleFlagged("NOPE"));
    e.viewInterface.setModuleFlag("VCF1", true);
    EXPECT_TRUE(e.viewInterface.isModuleFlagged("VCF1"));
    e.viewInterface.setModuleFlag("VCF1", false);
    EXPECT_FALSE(e.viewInterface.isModuleFlagged("VCF1"));

    ProcessDescription description;
    ASSERT_TRUE(e.viewInterface.copyProcessDescription(&description));
    EXPECT_STREQ(description.productName, "VexaKT");
    // An interface built without an engine has no description to copy and returns false.
    EXPECT_FALSE(AM_View_Interface().copyProcessDescription(&description));
}

TEST(ParameterPorts, CaptionsNameTheLowestConnectedParameterAndRetargetingMovesPorts) {
    Editor e;
    const ParamInfo* cut = e.viewInterface.findParameter("VCF1", "Cut");
    const ParamInfo* type = e.viewInterface.findParameter("VCF1", "Typ");
    ASSERT_NE(cut, nullptr);
    ASSERT_NE(type, nullptr);
    std::unique_ptr<AM_ViewControl> knob(AM_View_ControlsRegistrar::get().createControl("TestKnob", &e.viewMan));
    ASSERT_NE(knob->createLabel(0), nullptr);
    // With no port connected, the caption falls back to the control's name.
    EXPECT_STREQ(knob->getLabelText(), knob->getName());
    ASSERT_TRUE(knob->connectParameterPort(1, type));
    EXPECT_EQ(knob->getLabelText(), std::string(type->longNameText()));
    ASSERT_TRUE(knob->connectParameterPort(0, cut));
    EXPECT_EQ(knob->getLabelText(), std::string(cut->longNameText()));
    // Port 0 is already connected and sets the caption, so connecting port 1 again must not
    // replace it, although port 1 did set it while it was the only one.
    ASSERT_TRUE(knob->connectParameterPort(1, type));  // a higher port leaves the caption
    EXPECT_EQ(knob->getLabelText(), std::string(cut->longNameText()));

    // 68: ports showing base + their offset move to base + the new offset and show its value;
    // a port on another parameter, or already at that offset, stays.
    const int32_t base = cut->ParamID;
    struct Step { int32_t base, offset, expected; };
    // Port 0 starts on base with offset 0. The first step moves it to base + 1 and the second
    // finds it there already. The third names base + 1 as its base; with the port's offset of 1
    // that means base + 2, which the port does not show, so it stays. The last two match again and
    // move it to base + 2 and back to base.
    const Step steps[] = {{base, 1, base + 1}, {base, 1, base + 1}, {base + 1, 2, base + 1}, {base, 2, base + 2}, {base, 0, base}};
    for (const Step& step : steps) {
        int32_t offset = step.offset;
        // The offset travels as a pointer to a variable that can be written, hence the local copy
        // of the constant step.
        knob->receiveMessage(nullptr, AM_ViewMessage::kRetarget, step.base, &offset);
        ASSERT_NE(knob->getParamInfo(0), nullptr);
        EXPECT_EQ(knob->getParamInfo(0)->ParamID, step.expected) << step.base << " " << step.offset;
        EXPECT_EQ(knob->getValue(0), e.offline.engine().getParameterValue(step.expected, false));
        // Port 1 shows another parameter and must stay on it through all the steps.
        EXPECT_EQ(knob->getParamInfo(1), type);
    }
    EXPECT_TRUE(e.viewInterface.hasConnection(base));
    EXPECT_FALSE(e.viewInterface.hasConnection(base + 2));  // the moves released the slots behind them
}

}  // namespace
