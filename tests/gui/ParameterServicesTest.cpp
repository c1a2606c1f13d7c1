// The control base's parameter services: learnable parameters, what a control takes from drags
// of parameters and modulation sources, a dropped source, and moving the ports to another module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/GuiTestTypes.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::EditorHarness;
using vexa_test::TestKnob;

// Cutoff has one port assigned, Both has two on the same module, Source holds the modulation
// source selector FS1, and Empty has no PARAMETER line at all, so it stands for a control without
// parameters. Env sits on ENV1 for the test that moves ports to another module. 'Knob Value' is
// read below as port 0 and 'Menu' as port 1.
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n"
    "CONTROL type='TestKnob' name='Both' parent='Root' bounds='80 20 40 40'\n"
    "CONTROL type='TestKnob' name='Source' parent='Root' bounds='140 20 40 40'\n"
    "CONTROL type='TestKnob' name='Empty' parent='Root' bounds='200 20 40 40'\n"
    "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n"
    "PARAMETER control='Both' port='Knob Value' module='VCF1' parameter='Res'\n"
    "PARAMETER control='Both' port='Menu' module='VCF1' parameter='Typ'\n"
    "CONTROL type='TestKnob' name='Env' parent='Root' bounds='260 20 40 40'\n"
    "PARAMETER control='Source' port='Knob Value' module='VCF1' parameter='FS1'\n"
    "PARAMETER control='Env' port='Knob Value' module='ENV1' parameter='Atk'\n"
    "PARAMETER control='Env' port='Menu' module='ENV1' parameter='Mode'\n";

// Looks up four of the five knobs by name. Env is left out, so the test that moves ports finds it
// itself. A lookup can give null, hence the ASSERT_NE checks before a pointer is used.
struct Controls {
    explicit Controls(EditorHarness& editor)
        : cutoff(editor.find<TestKnob>("Cutoff")), both(editor.find<TestKnob>("Both")), source(editor.find<TestKnob>("Source")),
          empty(editor.find<TestKnob>("Empty")) {}
    TestKnob *cutoff, *both, *source, *empty;
};

TEST(ParameterServices, CollectParametersAppendsTheLearnableOnesOnce) {
    EditorHarness editor(kSkin);
    Controls c(editor);
    ASSERT_NE(c.both, nullptr);
    std::vector<const ParamInfo*> list;
    c.both->collectParameters(list);
    // The second call on the same list must add nothing: Resonance and Type are already in it, so
    // the list stays at two entries.
    c.both->collectParameters(list);
    c.source->collectParameters(list);  // a source selector with a range of sources is learnable
    c.empty->collectParameters(list);
    std::vector<std::string> names;
    for (const ParamInfo* p : list)
        names.emplace_back(p->longNameText());
    const ParamInfo* selector = c.source->getParamInfo(0);
    ASSERT_NE(selector, nullptr);
    // Order counts here: the ports of Both come in port order, then whatever Source added. Empty
    // contributes no name.
    std::vector<std::string> expected = {"Resonance", "Type"};
    // The selector is expected only if the control base itself calls it learnable, so this holds
    // collectParameters to the same rule as isMidiLearnable instead of fixing the answer.
    if (AM_ViewControl::isMidiLearnable(selector))
        expected.emplace_back(selector->longNameText());
    EXPECT_EQ(names, expected);
}

TEST(ParameterServices, DragsOfParametersAndSources) {
    EditorHarness editor(kSkin);
    Controls c(editor);
    ASSERT_NE(c.source, nullptr);
    auto& vi = editor.viewInterface();
    const ParamInfo* selector = c.source->getParamInfo(0);
    ASSERT_NE(selector, nullptr);
    // The source rows below make sense only if FS1 really is a selector, so the test stops here if
    // the skin or the parameter table changes.
    ASSERT_NE(selector->flags & AM_ParamFlag::kModSourceSelector, 0u);
    int32_t count = 0;
    const AM_ValueName* names = vi.getModulatorNames(&count);
    const int32_t last = int32_t(selector->maxValue);
    // With a range above 1, the row that uses index 1 and the rows that use the last source test
    // two different sources.
    ASSERT_GT(last, 1);
    ASSERT_GE(count, last);
    // Kept as a string of its own because the rows store its c_str(); it has to live as long as
    // they do.
    const std::string inRange = names[last];

    // One drag and the answer expected for it. A source comes either by name with index -1 or by
    // index with a null name, and param matters to the parameter kind.
    struct Row {
        const char* name;
        int32_t kind;
        const char* source;
        int32_t index;
        const ParamInfo* param;
        TestKnob* control;
        bool accepted;
    };
    const ParamInfo* cut = vi.findParameter("VCF1", "Cut");
    const ParamInfo* meterOrText = nullptr;
    // Takes the first complex parameter in id order, whichever module has it; the loop ends as
    // soon as one is found. Ids without a ParamInfo are skipped.
    for (int32_t id = 0; id < vi.getNumAllParameters() && meterOrText == nullptr; ++id)
        if (const ParamInfo* p = vi.getParameterInfo(id); p != nullptr && p->kind() == AM_ParamType::kComplex)
            meterOrText = p;
    ASSERT_NE(meterOrText, nullptr);
    // Each refused row differs from an accepted one in little: last + 1 is the first index outside
    // the selector's range, Cutoff lacks the selector that Source has, and kind 9 fails although
    // both its index and its parameter are valid.
    const Row rows[] = {
        {"a continuous parameter", AM_ViewControl::kAssignParameter, nullptr, -1, cut, c.empty, true},
        {"a complex parameter", AM_ViewControl::kAssignParameter, nullptr, -1, meterOrText, c.cutoff, false},
        {"no parameter", AM_ViewControl::kAssignParameter, nullptr, -1, nullptr, c.cutoff, false},
        {"a source by index", AM_ViewControl::kAssignSource, nullptr, 1, nullptr, c.source, true},
        {"a source by name", AM_ViewControl::kAssignSource, inRange.c_str(), -1, nullptr, c.source, true},
        {"an unknown source", AM_ViewControl::kAssignSource, "no such source", -1, nullptr, c.source, false},
        {"a source past the range", AM_ViewControl::kAssignSource, nullptr, last + 1, nullptr, c.source, false},
        {"a source on a control without selector", AM_ViewControl::kAssignSource, nullptr, 1, nullptr, c.cutoff, false},
        {"another kind", 9, nullptr, 1, cut, c.source, false},
    };
    for (const Row& row : rows) {
        // Both questions must get the same answer for every row, so a control never shows that it
        // accepts a drag and then refuses the drop.
        EXPECT_EQ(row.control->acceptsParameter(row.kind, row.source, row.index, row.param), row.accepted) << row.name;
        EXPECT_EQ(row.control->acceptsDrop(row.kind, row.source, row.index, row.param), row.accepted) << row.name;
    }

    // Modulation targets: parameters with flag 0x8; the source's index is written back.
    int32_t index = -1;
    // index starts at -1, so finding last in it afterwards proves that the call looked up the name
    // and wrote the result back.
    EXPECT_TRUE(c.cutoff->acceptsModulationTarget(AM_ViewControl::kAssignTarget, inRange.c_str(), &index));
    EXPECT_EQ(index, last);
    EXPECT_EQ(c.cutoff->findAssignableParameter(AM_ViewControl::kAssignTarget), cut);
    EXPECT_FALSE(c.empty->acceptsModulationTarget(AM_ViewControl::kAssignTarget, inRange.c_str(), &index));
    // Same control and same source as the accepted call above; the kind alone makes the
    // difference.
    EXPECT_FALSE(c.cutoff->acceptsModulationTarget(AM_ViewControl::kAssignSource, inRange.c_str(), &index));
    // Here index is an input: with a null name, the source is identified by the number passed
    // through the pointer.
    index = 1;
    EXPECT_EQ(c.source->findAssignableParameter(AM_ViewControl::kAssignSource, nullptr, &index), selector);
    // Both has two parameters to offer, and the one on port 0 wins.
    EXPECT_EQ(c.both->findAssignableParameter(AM_ViewControl::kAssignParameter), c.both->getParamInfo(0));
    // Empty has nothing to return here, although it accepts a dragged parameter in the rows above.
    // Finding an assigned parameter and accepting a new one are separate questions.
    EXPECT_EQ(c.empty->findAssignableParameter(AM_ViewControl::kAssignParameter), nullptr);
}

TEST(ParameterServices, ADroppedSourceSetsTheSelectorAsOneUndoStep) {
    EditorHarness editor(kSkin);
    Controls c(editor);
    ASSERT_NE(c.source, nullptr);
    auto& vi = editor.viewInterface();
    const ParamInfo* selector = c.source->getParamInfo(0);
    int32_t count = 0;
    const AM_ValueName* names = vi.getModulatorNames(&count);
    const int32_t target = int32_t(selector->maxValue);
    const float before = editor.engineValue("VCF1", "FS1");
    // Without a real difference between the two values, neither the drop nor the way back could be
    // seen.
    ASSERT_NE(before, float(target));

    EXPECT_TRUE(c.source->assignDroppedParameter(AM_ViewControl::kAssignSource, names[target], -1));
    EXPECT_EQ(editor.engineValue("VCF1", "FS1"), float(target));
    // Exactly one gesture event of each of the two kinds: the drop is a single closed edit, not a
    // run of them.
    EXPECT_EQ(vi.countGestures(selector->ParamID, 1), 1);
    EXPECT_EQ(vi.countGestures(selector->ParamID, 0), 1);
    // One command must be enough to restore the value read before the drop.
    EXPECT_TRUE(editor.viewMan().executeCommand(0x756E646F));
    EXPECT_EQ(editor.engineValue("VCF1", "FS1"), before);

    // Opened only after the successful drop, so the messages checked below come from the two
    // refused ones.
    vexa_test::LogCapture log;
    EXPECT_FALSE(c.cutoff->assignDroppedParameter(AM_ViewControl::kAssignSource, names[target], -1));
    // Refused as well: Cutoff has a parameter of its own, but a dropped parameter is not something
    // the base knows how to assign. The message then ends in the parameter's long name, where the
    // drop before it ends in the source's name.
    EXPECT_FALSE(c.cutoff->assignDroppedParameter(AM_ViewControl::kAssignParameter, nullptr, -1, selector));
    EXPECT_TRUE(log.contains(std::string("Cutoff doesn't know how to actually handle ") + names[target]));
    EXPECT_TRUE(log.contains(std::string("Cutoff doesn't know how to actually handle ") + std::string(selector->longNameText())));
}

TEST(ParameterServices, ReassignPortsMovesEveryPortToTheSameParameterOfTheModule) {
    EditorHarness editor(kSkin);
    auto* env = editor.find<TestKnob>("Env");
    ASSERT_NE(env, nullptr);
    auto& vi = editor.viewInterface();
    const AM_ModuleEntry* env2 = vi.findModule("ENV2");
    ASSERT_NE(env2, nullptr);
    // The module is given by its object index, and parameters are matched by name: Atk of ENV1
    // becomes Atk of ENV2, Mode becomes Mode.
    env->reassignPorts(env2->objectIndex);
    EXPECT_EQ(env->getParamInfo(0), vi.findParameter("ENV2", "Atk"));
    EXPECT_EQ(env->getParamInfo(1), vi.findParameter("ENV2", "Mode"));
    // Moving a port also brings the new module's current value into the control; otherwise the
    // knob would go on showing the value of ENV1.
    EXPECT_EQ(env->getValue(0), editor.engineValue("ENV2", "Atk"));

    // A module without the parameters keeps the ports; a bad index changes nothing.
    const AM_ModuleEntry* filter = vi.findModule("VCF1");
    ASSERT_NE(filter, nullptr);
    vexa_test::LogCapture log;
    env->reassignPorts(filter->objectIndex);
    env->reassignPorts(100000);
    // The ports must still be on ENV2, where the first call put them, and not back on ENV1 or
    // empty after the two failed moves.
    EXPECT_EQ(env->getParamInfo(0), vi.findParameter("ENV2", "Atk"));
    EXPECT_EQ(env->getParamInfo(1), vi.findParameter("ENV2", "Mode"));
    EXPECT_TRUE(log.contains("has no parameter Atk")) << log.text();
    EXPECT_TRUE(log.contains("no module 100000"));
}

}  // namespace
