// The modulation assigner against a small set of fake matrix modules ("MM1".."MM3" with Source,
// Via and two slots): drops claim slots with one undo step, announcements reach the knobs that
// are destinations, the routing hash re-announces, depth changes redraw the clients, and the
// source name is held to its field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/AM_View_Knob.h"
#include "engine/objects/ParamInfo.h"
#include "guisupport/ControlsFixture.h"
#include "guisupport/GuiTestTypes.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"
#include "views/AM_View_ModAssigner.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::Editor;

// One row describes a whole matrix module, not one slot: its source and via index and the
// parameter index in each of its two Dest fields, -1 for a free one.
struct MatrixSlot {
    float source, via, dest1, dest2;
};

// Knobs on "Cut" and "Res" of VCF1 (modulation targets) and on "Type" (not one), an assigner of
// "LFO2" (source 2 of "none", "LFO1", "LFO2", "Env1"), and three matrix modules.
struct AssignerEditor : Editor {
    // The order counts: parameters are added first, then the editor starts, then the value names
    // and the modulator list are set up, and the controls come last because they connect to what
    // exists by then. By default there are two modules with all slots free.
    explicit AssignerEditor(const std::vector<MatrixSlot>& slots = {{0, 0, -1, -1}, {0, 0, -1, -1}}) {
        vexa_test::registerViewTypesOnce();
        // Parameter 0 is no destination: a slot's Dest of 0 or less routes nothing.
        engine.addParameter(engine.addModule("Core"), "Vol", AM_ParamType::kContinuous, 0, 1, 1);
        const int32_t vcf = engine.addModule("VCF1");
        cut = engine.addParameter(vcf, "Cut", AM_ParamType::kContinuous, 0, 100, 50);
        res = engine.addParameter(vcf, "Res", AM_ParamType::kContinuous, 0, 100, 10);
        type = engine.addParameter(vcf, "Type", AM_ParamType::kStepped, 0, 3, 0);
        // This flag is what sets Cut and Res apart from Type, which gets none; a drop on the knob
        // of Type must do nothing.
        engine.params[size_t(cut)].flags |= AM_ParamFlag::kMidiLearn;
        engine.params[size_t(res)].flags |= AM_ParamFlag::kMidiLearn;
        const int32_t lfo = engine.addModule("LFO2");
        selector = engine.addParameter(lfo, "Src", AM_ParamType::kStepped, 0, 3, 0);
        for (size_t m = 0; m < slots.size(); ++m) {
            const std::string name = "MM" + std::to_string(m + 1);
            const int32_t module = engine.addModule(name.c_str());
            engine.addParameter(module, "Source", AM_ParamType::kStepped, 0, 17, slots[m].source);
            engine.addParameter(module, "Via", AM_ParamType::kStepped, 0, 17, slots[m].via);
            // Each module gets seven parameters per slot, named with the slot number at the end,
            // such as Dest1 and Depth2.
            for (int k = 1; k <= 2; ++k)
                for (const char* prefix : {"Dest", "Depth", "Curve", "Qntze", "Rect", "Slew", "SH"}) {
                    const std::string n = prefix + std::to_string(k);
                    const float initial = std::string(prefix) == "Dest" ? (k == 1 ? slots[m].dest1 : slots[m].dest2) : 0.0f;
                    // The range is wide enough for -1 and for parameter indices. The default is -1
                    // for Dest and 0 for the others, whatever the row says, so a slot that is
                    // reset goes back to free.
                    const int32_t id = engine.addParameter(module, n.c_str(), AM_ParamType::kContinuous, -100, 1000,
                                                           std::string(prefix) == "Dest" ? -1.0f : 0.0f);
                    // The row's value is written over the default separately, so a module can
                    // start out busy while its default stays free.
                    engine.values[size_t(id)] = initial;
                }
        }
        start(400, 300);
        // The position in this list is the source index: LFO2 is 2 and Env1 is 3, the numbers that
        // the Source parameters hold.
        viewInterface->valueNames[selector] = {"none", "LFO1", "LFO2", "Env1"};
        viewInterface->createModulatorList(viewInterface->getParamInfo(selector, false));
        cutKnob = addAs<AM_View_Knob>("Knob", AM_Rect{100, 100, 50, 50});
        cutKnob->connectParameterPort(0, viewInterface->getParamInfo(cut, false));
        resKnob = addAs<AM_View_Knob>("Knob", AM_Rect{200, 100, 50, 50});
        resKnob->connectParameterPort(0, viewInterface->getParamInfo(res, false));
        typeKnob = addAs<AM_View_Knob>("Knob", AM_Rect{300, 100, 50, 50});
        typeKnob->connectParameterPort(0, viewInterface->getParamInfo(type, false));
        assigner = addAs<AM_View_ModAssigner>("ModAssigner", AM_Rect{20, 20, 64, 12});
        // The name is looked up among the modulators, so the list must have been created before;
        // LFO2 gives index 2.
        assigner->readProperty("ModSource", 0, "LFO2");
    }
    // Both names must exist, as the parameter found is used without a check; the same goes for
    // setValue.
    float value(const char* module, const char* parameter) {
        return engine.values[size_t(viewInterface->findParameter(module, parameter)->ParamID)];
    }
    // Writes directly into the fake engine, as a preset or the host would. No undo step arises,
    // and the assigner learns of it at its next timer call or announcement.
    void setValue(const char* module, const char* parameter, float v) {
        engine.values[size_t(viewInterface->findParameter(module, parameter)->ParamID)] = v;
    }
    // Tests compare this pointer with a knob's shown depth, so it is the identity of the parameter
    // that is checked, not its value.
    const ParamInfo* param(const char* module, const char* parameter) { return viewInterface->findParameter(module, parameter); }
    // A drag from the assigner onto the point, through the view manager as a mouse would.
    void dropAt(vec2 point) {
        // A second between drops keeps two presses on the same spot from passing as a double
        // click.
        clock += 1000;
        viewMan->setEventTime(clock);
        // The assigner covers x 20 to 84 and y 20 to 32, so the press lands inside it. The first
        // drag goes halfway, the second to the target; for 125, 125 the halfway point is 87.5,
        // 75.5.
        viewMan->handleMouseDown(vec2{50, 26}, 0);
        viewMan->handleMouseDrag(vec2{(50 + point.x) / 2, (26 + point.y) / 2}, 0);
        viewMan->handleMouseDrag(point, 0);
        viewMan->handleMouseUp(point, 0);
    }

    int32_t cut = -1, res = -1, type = -1, selector = -1;
    // These pointers are borrowed: the fixture never deletes them, and a test that unlinks and
    // deletes a knob must not use its pointer afterwards.
    AM_View_Knob* cutKnob = nullptr;
    AM_View_Knob* resKnob = nullptr;
    AM_View_Knob* typeKnob = nullptr;
    AM_View_ModAssigner* assigner = nullptr;
    uint32_t clock = 1000;
};

TEST(ModAssigner, ADropClaimsAMatrixSlotAsOneUndoStepAndTheKnobShowsTheDepth) {
    struct Case {
        const char* what;
        std::vector<MatrixSlot> slots;
        const char* module;  // where the routing goes, or null for none
        const char* dest;
        const char* depth;
    };
    // In the second row MM2 already has source 2 and a free second slot, so it is preferred to the
    // empty MM3. In the third, MM1 has the right source but a Via of 1, so the empty MM2 is taken.
    // In the fourth, MM1 does have a free second slot, but it belongs to source 1, and MM2 belongs
    // to source 3, so nothing can be claimed.
    const Case cases[] = {
        {"two free modules: the first", {{0, 0, -1, -1}, {0, 0, -1, -1}}, "MM1", "Dest1", "Depth1"},
        {"the source's module with a free second slot", {{1, 0, 7, -1}, {2, 0, 4, -1}, {0, 0, -1, -1}}, "MM2", "Dest2", "Depth2"},
        {"a module with a second source is not shared", {{2, 1, 4, -1}, {0, 0, -1, -1}}, "MM2", "Dest1", "Depth1"},
        {"every module busy", {{1, 0, 7, -1}, {3, 0, 4, 5}}, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new editor for each row, so that no routing or undo step of an earlier row is left
        // over.
        AssignerEditor e(c.slots);
        EXPECT_EQ(e.assigner->getSourceIndex(), 2);
        vexa_test::LogCapture log;
        // The middle of the Cut knob, which spans 100 to 150 both ways.
        e.dropAt(vec2{125, 125});
        if (c.module == nullptr) {
            EXPECT_EQ(e.value("MM1", "Dest1"), 7);
            EXPECT_EQ(e.value("MM2", "Dest2"), 5);
            size_t notFree = 0;
            // Counts the occurrences by searching again from one character past the last find.
            // Exactly one is expected, although two modules were turned down.
            for (size_t at = log.text().find("not free"); at != std::string::npos; at = log.text().find("not free", at + 1))
                ++notFree;
            EXPECT_EQ(notFree, 1u);
            EXPECT_NE(log.text().find("MatrixTarget is nullptr :-("), std::string::npos);
            // A drop that finds no slot must not leave an empty undo step behind.
            EXPECT_FALSE(e.viewMan->canUndo());
            continue;
        }
        // Dest holds the index of the target parameter. Source and Via are checked too, since a
        // claimed module that was empty before needs its source set.
        EXPECT_EQ(e.value(c.module, c.dest), float(e.cut));
        EXPECT_EQ(e.value(c.module, "Source"), 2);
        EXPECT_EQ(e.value(c.module, "Via"), 0);
        EXPECT_EQ(e.viewMan->getUndoName(0), "Change Modulation Dest");
        // The drop ends with an announcement: the knob shows the slot's depth.
        EXPECT_EQ(e.cutKnob->getShownDepth(), e.param(c.module, c.depth));
        EXPECT_TRUE(e.assigner->isActive());
        // In the second row the source already had a routing to 4, but that adds no client, so the
        // list has one entry in each row that succeeds.
        ASSERT_EQ(e.assigner->getClients().size(), 1u);
        ASSERT_TRUE(e.viewMan->undo());
        // In each of these rows the claimed Dest was -1 before the drop, and a single undo brings
        // that back.
        EXPECT_EQ(e.value(c.module, c.dest), -1);
    }
}

TEST(ModAssigner, DropsOnTheAssignerOrOnAControlWithoutAModulationTargetDoNothing) {
    AssignerEditor e;
    e.dropAt(vec2{325, 125});  // "Type" is no modulation target
    e.dropAt(vec2{40, 26});    // the assigner itself
    e.dropAt(vec2{380, 280});  // the background
    // MM1 is the module that a successful drop would have claimed here, as the first row of the
    // table above shows, so checking it is enough.
    EXPECT_EQ(e.value("MM1", "Dest1"), -1);
    EXPECT_EQ(e.value("MM1", "Source"), 0);
    EXPECT_FALSE(e.viewMan->canUndo());
}

TEST(ModAssigner, TheRoutingHashReannouncesAndDepthChangesRedrawTheClients) {
    AssignerEditor e({{2, 0, -1, -1}, {0, 0, -1, -1}});
    // Set in the engine without a drop, so the knob knows nothing of the routing until the
    // announcement that follows.
    e.setValue("MM1", "Dest1", float(e.cut));
    e.assigner->announceAssignments();
    ASSERT_EQ(e.cutKnob->getShownDepth(), e.param("MM1", "Depth1"));
    // This tick takes in the routing as it stands, so the hash read next is the starting point for
    // the comparison.
    e.assigner->onTimer();
    const int32_t hash = e.assigner->getRoutingHash();
    // Another routing of the source appears in the engine (a preset, the host): the next tick
    // announces it, and the resonance knob shows its depth.
    e.setValue("MM1", "Dest2", float(e.res));
    e.assigner->onTimer();
    EXPECT_NE(e.assigner->getRoutingHash(), hash);
    EXPECT_EQ(e.resKnob->getShownDepth(), e.param("MM1", "Depth2"));
    EXPECT_EQ(e.assigner->getClients().size(), 2u);
    // Depth automation: the knob whose depth moved is redrawn at the next tick, the other not.
    auto context = e.context();
    // Drawing everything and clearing the dirty area gives a known start. The tick after it, with
    // no depth changed, must leave the area empty; otherwise the later check could not tell what
    // caused a redraw.
    e.viewMan->drawArea(*context, AM_Rect{0, 0, 400, 300});
    e.viewMan->clearDirtyArea();
    e.assigner->onTimer();
    EXPECT_TRUE(e.viewMan->getDirtyRects().empty());
    e.setValue("MM1", "Depth1", 40);
    e.assigner->onTimer();
    const AM_Rect dirty = e.viewMan->getDirtyArea();
    EXPECT_TRUE(dirty.intersects(e.cutKnob->getBounds()));
    // The knobs stand 50 apart, at x 100 to 150 and 200 to 250, so a dirty area that covers just
    // the Cut knob does not touch the other.
    EXPECT_FALSE(dirty.intersects(e.resKnob->getBounds()));
}

TEST(ModAssigner, MessageSeventySevenAndOtherAssignersDeactivate) {
    AssignerEditor e({{2, 0, -1, -1}});
    e.setValue("MM1", "Dest1", float(e.cut));
    auto* other = e.addAs<AM_View_ModAssigner>("ModAssigner", AM_Rect{20, 40, 64, 12});
    // Env1 has no routing in the matrix, so nothing the second assigner announces can give the Cut
    // knob a depth.
    other->readProperty("ModSource", 0, "Env1");
    e.assigner->announceAssignments();
    ASSERT_TRUE(e.assigner->isActive());
    ASSERT_NE(e.cutKnob->getShownDepth(), nullptr);
    other->announceAssignments();  // clears: this assigner steps back
    EXPECT_FALSE(e.assigner->isActive());
    EXPECT_EQ(e.cutKnob->getShownDepth(), nullptr);
    // A knob's wake-up call with the source index announces again; 77 (a click on the
    // background) ends it and clears the clients.
    e.cutKnob->sendMessage(AM_ViewMessage::kControlMask, AM_View_ModAssigner::kMessageModulation, 2, nullptr);
    EXPECT_TRUE(e.assigner->isActive());
    EXPECT_NE(e.cutKnob->getShownDepth(), nullptr);
    // Any control can send this message; the root stands in for a click on empty background.
    e.root->sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kBackgroundMouseDown, 0, nullptr);
    EXPECT_FALSE(e.assigner->isActive());
    EXPECT_EQ(e.cutKnob->getShownDepth(), nullptr);
    EXPECT_TRUE(e.assigner->getClients().empty());
    // A client that goes leaves the list.
    e.assigner->announceAssignments();
    ASSERT_EQ(e.assigner->getClients().size(), 1u);
    // Unlinked first, then deleted. The client list has to drop the knob by itself, as the test
    // does not tell the assigner.
    e.cutKnob->unlink();
    delete e.cutKnob;
    EXPECT_TRUE(e.assigner->getClients().empty());
    // This tick goes through what is left of the clients and would reach the deleted knob if it
    // were still listed.
    e.assigner->onTimer();
}

TEST(ModAssigner, TheRemoveMenuListsTheSourcesRoutingsAndResetsTheChosenSlot) {
    AssignerEditor e({{2, 0, -1, -1}});
    e.setValue("MM1", "Dest1", float(e.cut));
    e.setValue("MM1", "Dest2", float(e.res));
    e.setValue("MM1", "Depth2", 30);
    // The answer must be queued before the click, because the menu is opened and answered inside
    // mouseDown. The path is the submenu and then the entry, which reads module, parameter and, in
    // brackets, matrix module and slot.
    e.viewMan->getHeadlessMenuAnswers().queueChoice("remove modulation/VCF1 Res (MM1:2)");
    EXPECT_FALSE(e.assigner->mouseDown(vec2{30, 26}, AM_ViewControl::kRightButton));
    const auto& model = e.viewMan->getHeadlessMenuAnswers().lastModel();
    ASSERT_EQ(model.items.size(), 1u);
    ASSERT_EQ(model.items[0].children.size(), 2u);
    EXPECT_EQ(model.items[0].children[0].text, "VCF1 Cut (MM1:1)");
    // Resetting goes to the parameter defaults, -1 for Dest2 and 0 for Depth2, while the routing
    // in the first slot stays.
    EXPECT_EQ(e.value("MM1", "Dest2"), -1);
    EXPECT_EQ(e.value("MM1", "Depth2"), 0);
    EXPECT_EQ(e.value("MM1", "Dest1"), float(e.cut));
}

TEST(ModAssigner, TheSourceNameIsHeldToItsFieldAndAMissingSourceShowsTheSign) {
    AssignerEditor e;
    AM_View_ModAssigner& a = *e.assigner;
    const std::string forty(40, 'S');
    vexa_test::LogCapture log;
    EXPECT_TRUE(a.readProperty("ModSource", 0, forty.c_str()));
    // Of forty characters 31 are kept. The shortened name matches no source, so the index checked
    // below is 0, the place of "none" in the list.
    EXPECT_EQ(std::string(a.getModSource()), std::string(31, 'S'));
    EXPECT_NE(log.text().find("longer than 31 characters"), std::string::npos);
    EXPECT_EQ(a.getSourceIndex(), 0);
    a.readProperty("ModSource", 0, "");
    auto context = e.context();
    a.draw(*context);
    const uint32_t sign = Editor::pixel(*context, 30, 26);
    EXPECT_GT((sign >> 16) & 0xFF, 0x70u);                          // orange at half opacity
    // Orange has about half as much green as red, and the ratio holds at any opacity: with red at
    // 128, green has to lie between 56 and 72.
    EXPECT_NEAR(double((sign >> 8) & 0xFF), double((sign >> 16) & 0xFF) / 2, 8);
    // A source chosen from the edit menu takes the sign away; the script keeps it.
    e.viewMan->getHeadlessMenuAnswers().queueChoice("Env1");
    a.buildContextMenu(vec2{30, 26}, true);
    EXPECT_STREQ(a.getModSource(), "Env1");
    // The index follows the chosen name: Env1 is the fourth entry, counted from 0.
    EXPECT_EQ(a.getSourceIndex(), 3);
    // Without clearing, the sign drawn earlier would still be in the context and the pixel could
    // not be 0.
    context->clear();
    a.draw(*context);
    EXPECT_EQ(Editor::pixel(*context, 30, 26), 0u);
    // The display text is stored apart from the source name, and the layout script must carry
    // both.
    EXPECT_TRUE(a.readProperty("Display Text", 0, "Env 1"));
    EXPECT_STREQ(a.getDisplayText(), "Env 1");
    const std::string script = e.viewMan->layoutScriptText();
    EXPECT_NE(script.find("name='ModSource' id='0' value='Env1'"), std::string::npos) << script;
    EXPECT_NE(script.find("name='Display Text' id='0' value='Env 1'"), std::string::npos) << script;
}

TEST(ModAssigner, TheBeamFollowsTheDragAndEndsWithTheRelease) {
    AssignerEditor e;
    // The steps are sent one by one and not through dropAt, since the beam exists only between the
    // press and the release.
    e.viewMan->setEventTime(5000);
    ASSERT_TRUE(e.viewMan->handleMouseDown(vec2{50, 26}, 0));
    e.viewMan->handleMouseDrag(vec2{125, 125}, 0);
    EXPECT_EQ(e.assigner->getDropTarget(), e.cutKnob);
    // The rectangle has to span from the assigner's left edge at 20 to the target's far edges, 150
    // plus 3, so that a redraw of it covers the whole beam.
    const AM_Rect beam = e.assigner->getBeamRect();
    EXPECT_LE(beam.x, 20);
    EXPECT_GE(beam.x + beam.width, 153);  // the target grown by 3
    EXPECT_GE(beam.y + beam.height, 153);
    AM_Colour mod("ModColour", 0x40C0FFFFu);
    e.assigner->setColour(&mod, AM_View_ModAssigner::kModColour);
    auto context = e.context();
    e.viewMan->drawArea(*context, AM_Rect{0, 0, 400, 300});
    Editor::savePng(*context, "mod_assigner_beam");
    const uint32_t onBeam = Editor::pixel(*context, 88, 76);  // halfway between (50, 26) and (125, 125)
    // The colour has blue 0xFF, so a strong blue at the midpoint shows that the beam passes there.
    EXPECT_GT(onBeam & 0xFF, 0xA0u) << std::hex << onBeam;
    e.viewMan->handleMouseUp(vec2{125, 125}, 0);
    EXPECT_EQ(e.assigner->getDropTarget(), nullptr);
    // Drawn into the same context again, so the old beam has to be painted over for the blue to
    // fall below 0x60.
    e.viewMan->drawArea(*context, AM_Rect{0, 0, 400, 300});
    EXPECT_LT(Editor::pixel(*context, 88, 76) & 0xFF, 0x60u);
}

}  // namespace
