/*
 * Tests four pad controls against parameters of a small test engine: the XY pad, the meta range
 * editor, the meta XY pad and the multi-handle pad. Each fixture adds its modules and parameters,
 * starts the editor and then connects ports, and a test sends mouse, key or menu events and reads
 * the engine's values back. Most expected numbers come from pixel geometry: a distance in pixels
 * over the inner width, times the parameter's range. One test runs in the full instrument harness
 * instead, to cover gestures and undo.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "controls/AM_View_XY.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "guisupport/EditorHarness.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using vexa_test::LogCapture;

// The parameter id is also the index into the engine's table. The pointer refers to the entry
// itself and not to a copy, so the fixtures add their parameters before they connect ports.
const ParamInfo* param(Editor& e, int32_t id) { return &e.engine.params[size_t(id)]; }

// An image of one colour, w x h.
AM_Image image(int32_t w, int32_t h) {
    AM_Image out;
    out.width = w;
    out.height = h;
    // Four bytes per pixel, all 255, which gives opaque white.
    out.rgba.assign(size_t(w) * size_t(h) * 4, 255);
    return out;
}

// ---- XY pad

// PCore with pad 1's axes and the meta slots of axes 1 and 2, four filters (the fourth inactive)
// and the master module's label and title texts.
struct PadEngine {
    // Ids are kept by name: meta slots as "ML27" (kind, axis, slot) and filter parameters as
    // "VCF1:Res". The test for the presets builds the same keys to find what was written.
    Editor e;
    int32_t x1 = 0, y1 = 0, q1 = 0, label = 0, title = 0;
    std::map<std::string, int32_t> ids;
    std::vector<std::pair<std::string, std::string>> texts;

    PadEngine() {
        const int32_t core = e.engine.addModule("PCore");
        x1 = e.engine.addParameter(core, "X_1", AM_ParamType::kXYCoordinate, -100, 100, 0);
        y1 = e.engine.addParameter(core, "Y_1", AM_ParamType::kXYCoordinate, -100, 100, 0);
        q1 = e.engine.addParameter(core, "Q_1", AM_ParamType::kXYCoordinate, -100, 100, 0);
        for (int32_t axis = 1; axis <= 2; ++axis)
            for (int32_t slot = 1; slot <= 8; ++slot)
                for (const char* kind : {"MT", "ML", "MR"}) {
                    char name[16];
                    std::snprintf(name, sizeof(name), "%s%d%d", kind, axis, slot);
                    // An MT slot is a reference: it holds the id of its target parameter as a
                    // float. ML and MR hold the two offsets applied to that target.
                    ids[name] = e.engine.addParameter(core, name, std::strcmp(kind, "MT") == 0 ? AM_ParamType::kParamReference : AM_ParamType::kContinuous,
                                                      -100, 100, 0);
                }
        for (int32_t f = 1; f <= 4; ++f) {
            const std::string module = "VCF" + std::to_string(f);
            const int32_t m = e.engine.addModule(module.c_str());
            ids[module + ":Res"] = e.engine.addParameter(m, "Res", AM_ParamType::kContinuous, 0, 100, 20);
            ids[module + ":Cut"] = e.engine.addParameter(m, "Cut", AM_ParamType::kContinuous, 0, 150, 100);
        }
        const int32_t master = e.engine.addModule("VMas");
        label = e.engine.addParameter(master, "XY1L", AM_ParamType::kComplexText, 0, 32, 0);
        title = e.engine.addParameter(master, "XY1T", AM_ParamType::kComplexText, 0, 64, 0);
        e.start();
        // Only three of the four filters are switched on, so that a preset finds an inactive
        // module and has to pass over it.
        for (const char* module : {"VCF1", "VCF2", "VCF3"})
            e.viewInterface->setModuleFlag(module, true);
        e.viewInterface->onStringParameter = [this](const ParamInfo* info, const char* text) {
            texts.emplace_back(std::string(info->shortNameText()), text);
        };
    }
    // The X parameter is left to the caller, because the pad derives its number from that
    // parameter's name; Y is Y_1 in every case.
    AM_View_XY* pad(const AM_Rect& bounds, int32_t xParam) {
        auto* xy = e.addAs<AM_View_XY>("XY", bounds);
        xy->connectParameterPort(AM_View_XY::kXValue, param(e, xParam));
        xy->connectParameterPort(AM_View_XY::kYValue, param(e, y1));
        return xy;
    }
    // at() throws for an unknown name, where operator[] would add an entry with id 0 and read the
    // wrong parameter.
    float value(const std::string& name) { return e.engine.values[size_t(ids.at(name))]; }
};

// Drags past the edges stop at the end of the range, and an axis whose value did not change must
// not be sent again. In the fourth step X is already at -100, so only Y goes out. In the last, 40
// of 160 px across gives -100 + 0.25 * 200 = -50, and 140 of 160 px down gives 100 - 0.875 * 200 =
// -75.
TEST(XYPad, DragsPinAtTheEndsAndSendOnlyTheChangedAxis) {
    PadEngine f;
    AM_View_XY* xy = f.pad(AM_Rect{0, 0, 167, 167}, f.x1);
    EXPECT_EQ(xy->getPadNumber(), 1);
    struct Step {
        vec2 mouse;
        float x, y;
        std::vector<int32_t> sent;
    };
    // The inner square runs 160 px from 3: its centre (83, 83) is (0, 0).
    const Step steps[] = {
        {{83, 83}, 0, 0, {}},
        {{500, 83}, 100, 0, {f.x1}},
        {{-50, -50}, -100, 100, {f.x1, f.y1}},
        {{-10, 500}, -100, -100, {f.y1}},
        {{43, 143}, -50, -75, {f.x1, f.y1}},
    };
    xy->mouseDown(steps[0].mouse, 0);
    for (const Step& s : steps) {
        // Emptied before each drag, so the list holds what this one step sent. The values persist
        // from step to step, which is why the order of the table matters.
        f.e.viewInterface->sent.clear();
        xy->mouseDrag(s.mouse, 0);
        std::vector<int32_t> sent;
        for (const auto& [id, v] : f.e.viewInterface->sent)
            sent.push_back(id);
        EXPECT_EQ(sent, s.sent) << s.mouse.x << "," << s.mouse.y;
        EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.x1)], s.x);
        EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.y1)], s.y);
    }
    // A double click goes back to the defaults.
    xy->mouseDoubleClick(vec2{0, 0}, 0);
    EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.x1)], 0.0f);
    // Arrow keys move the puck by one, with Shift by ten.
    xy->keyChar(AM_ViewControl::kKeyRight, AM_ViewControl::kShift);
    xy->keyChar(AM_ViewControl::kKeyDown, 0);
    EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.x1)], 10.0f);
    EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.y1)], -1.0f);

    // A wide pad follows the mouse on both axes: 3/4 across and 1/4 down is (50, 50).
    AM_View_XY* wide = f.pad(AM_Rect{0, 200, 327, 87}, f.x1);
    // The inner area is 320 x 80 px and starts 3 px inside the bounds: 240 of 320 across and 20 of
    // 80 down. Both terms are written out so that the margin stays visible.
    wide->mouseDown(vec2{3 + 240, 200 + 3 + 20}, 0);
    EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.x1)], 50.0f);
    EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.y1)], 50.0f);
    auto context = f.e.context(340, 300);
    AM_Colour back("b", 0x202020FFu), border("w", 0xFFFFFFFFu), value("o", 0xFF8000FFu);
    for (AM_View_XY* p : {xy, wide}) {
        p->setColour(&back, AM_View_XY::kBackground);
        p->setColour(&border, AM_View_XY::kBorder);
        p->setColour(&value, AM_View_XY::kValue);
        p->draw(*context);
    }
    Editor::savePng(*context, "xy_pads");
    // The puck of the wide pad sits at 3/4 across, 1/4 down: (0.75 * 320 + 3.5, 200 + 0.25 * 80 + 3.5).
    EXPECT_GT((Editor::pixel(*context, 3 + 240, 200 + 20) >> 16) & 0xFFu, 0xB0u);  // orange over the dark pad
}

TEST(XYPad, PresetsAreOfferedOnlyWhereTheProductHasThem) {
    {
        PadEngine f;
        f.e.viewInterface->productName = "VexaKT";
        AM_View_XY* xy = f.pad(AM_Rect{0, 0, 167, 167}, f.x1);
        const AM_MenuModel& model = vexa_test::chooseFromMenu(f.e, *xy, vec2{80, 80}, nullptr);
        EXPECT_EQ(vexa_test::findMenuEntry(model.items, "Filters"), nullptr);
        EXPECT_FALSE(model.items.empty());  // the parameter entries
        LogCapture log;
        // The wizard is called directly, past the menu that did not offer it. For this product it
        // must log its refusal and leave the slots as they were.
        xy->runAssignmentWizard(0);
        EXPECT_NE(log.text().find("NO WIZARD SELECTED\n"), std::string::npos);
        EXPECT_FLOAT_EQ(f.value("MT11"), 0.0f);
    }
    {
        PadEngine f;
        f.e.viewInterface->productName = "Vexa2";
        AM_View_XY* xy = f.pad(AM_Rect{0, 0, 167, 167}, f.x1);
        LogCapture log;
        // Choosing "Filters" runs the preset at once, so the log capture is set up before it and
        // the slots can be read right after.
        const AM_MenuModel& model = vexa_test::chooseFromMenu(f.e, *xy, vec2{80, 80}, "Filters");
        for (const char* entry : {"Filters", "FilterMod", "EnvSpeed", "EnvDyn"})
            EXPECT_NE(vexa_test::findMenuEntry(model.items, entry), nullptr) << entry;
        // Res 0..100 at 20: +50 % and -100 % give +50 and -20; Cut 0..150 at 100: +50 % and -50 %
        // give +50 (clamped at 150) and -75. VCF4 is inactive: three slots per axis, the rest freed.
        for (int32_t slot = 1; slot <= 8; ++slot) {
            const std::string s = std::to_string(slot), module = "VCF" + s;
            const bool used = slot <= 3;
            // The lookup happens only for used slots. Modules VCF5 to VCF8 are not in the map, and
            // at() would throw for them. A freed slot holds -1 as its target, not 0, because 0 is
            // a valid parameter id.
            EXPECT_FLOAT_EQ(f.value("MT1" + s), used ? float(f.ids.at(module + ":Res")) : -1.0f) << slot;
            EXPECT_FLOAT_EQ(f.value("MT2" + s), used ? float(f.ids.at(module + ":Cut")) : -1.0f) << slot;
            EXPECT_FLOAT_EQ(f.value("ML1" + s), used ? 50.0f : 0.0f) << slot;
            EXPECT_FLOAT_EQ(f.value("MR1" + s), used ? -20.0f : 0.0f) << slot;
            EXPECT_FLOAT_EQ(f.value("ML2" + s), used ? 50.0f : 0.0f) << slot;
            EXPECT_FLOAT_EQ(f.value("MR2" + s), used ? -75.0f : 0.0f) << slot;
        }
        // The label is sent before the title, and each of them once.
        EXPECT_EQ(f.texts, (std::vector<std::pair<std::string, std::string>>{{"XY1L", "Filters"}, {"XY1T", "Cutoff & Resonance"}}));
        EXPECT_NE(log.text().find("XY Wizard: Module inactive: VCF4\n"), std::string::npos);
    }
    {
        // An X port on a parameter not named "X_%d" keeps pad -1: the wizard stops at once.
        PadEngine f;
        f.e.viewInterface->productName = "Vexa2";
        AM_View_XY* xy = f.pad(AM_Rect{0, 0, 167, 167}, f.q1);
        EXPECT_EQ(xy->getPadNumber(), -1);
        LogCapture log;
        // The product does have wizards here, so what stops the run is the pad number of -1.
        // Neither the slots nor the two texts may be touched.
        xy->runAssignmentWizard(0);
        EXPECT_NE(log.text().find("XY Wizard: Meta out of range...\n"), std::string::npos);
        EXPECT_FLOAT_EQ(f.value("MT11"), 0.0f);
        EXPECT_TRUE(f.texts.empty());
    }
}

// The instrument defines no XY coordinates of its own, so the pad drives two filter parameters.
TEST(XYPad, InTheInstrumentADragIsOneGesturePerAxisAndOneUndoStep) {
    vexa_test::EditorHarness::Options options;
    options.controlTypes = true;
    vexa_test::EditorHarness editor(
        "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
        "CONTROL type='XY' name='Pad' parent='Root' bounds='10 10 167 167'\n"
        "PARAMETER control='Pad' port='X Value' module='VCF1' parameter='Res'\n"
        "PARAMETER control='Pad' port='Y Value' module='VCF1' parameter='Cut'\n",
        options);
    auto* pad = editor.find<AM_View_XY>("Pad");
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(pad->getParamInfo(AM_View_XY::kYValue), nullptr);
    EXPECT_EQ(pad->getPadNumber(), -1);
    const ParamInfo* res = pad->getParamInfo(AM_View_XY::kXValue);
    const ParamInfo* cut = pad->getParamInfo(AM_View_XY::kYValue);
    // Taken before the press, because the undo at the end has to restore exactly these values.
    const float x0 = editor.engineValue("VCF1", "Res"), y0 = editor.engineValue("VCF1", "Cut");
    // Each coordinate is the pad's position in the root, plus the 3 px margin, plus the distance
    // inside the inner square.
    editor.press(10 + 3 + 120, 10 + 3 + 40);
    editor.drag(10 + 3 + 130, 10 + 3 + 30);
    editor.release(10 + 3 + 140, 10 + 3 + 20);
    // 140 of 160 px across and 20 down: 7/8 of each range.
    EXPECT_NEAR(editor.engineValue("VCF1", "Res"), res->minValue + 0.875f * (res->maxValue - res->minValue), 1e-3);
    // The expected value belongs to the release point, not to the last drag, so the release counts
    // as a move too. Y runs upwards: 20 of 160 px down leaves 1 - 0.125 = 0.875 of the range.
    EXPECT_NEAR(editor.engineValue("VCF1", "Cut"), cut->minValue + 0.875f * (cut->maxValue - cut->minValue), 1e-3);
    for (const ParamInfo* info : {res, cut}) {
        EXPECT_EQ(editor.viewInterface().countGestures(info->ParamID, 1), 1) << info->ParamID;
        EXPECT_EQ(editor.viewInterface().countGestures(info->ParamID, 0), 1) << info->ParamID;
    }
    // Press, drag and release on two parameters form one group, so a single undo brings back both.
    EXPECT_EQ(editor.viewMan().getUndoStack().getGroupCount(), 1);
    EXPECT_TRUE(editor.viewMan().undo());
    EXPECT_FLOAT_EQ(editor.engineValue("VCF1", "Res"), x0);
    EXPECT_FLOAT_EQ(editor.engineValue("VCF1", "Cut"), y0);
}

// ---- meta range

// PCore's slot 1 of axis 1 (and of axis 8 slot 8), the axis itself and a -50..50 target.
struct MetaRangeEngine {
    // MT11 starts at -1, meaning no target. Slot 88 is added as well, so that the highest slot
    // number a user can enter has parameters to connect to.
    Editor e;
    int32_t ml = 0, mr = 0, mt = 0, x1 = 0, pan = 0, plain = 0, ampPan = 0, ampWidth = 0;
    MetaRangeEngine() {
        const int32_t core = e.engine.addModule("PCore");
        x1 = e.engine.addParameter(core, "X_1", AM_ParamType::kXYCoordinate, -100, 100, 40);
        ml = e.engine.addParameter(core, "ML11", AM_ParamType::kContinuous, -100, 100, 0);
        mr = e.engine.addParameter(core, "MR11", AM_ParamType::kContinuous, -100, 100, 0);
        mt = e.engine.addParameter(core, "MT11", AM_ParamType::kParamReference, -1, 100, -1);
        for (const char* name : {"ML88", "MR88"})
            e.engine.addParameter(core, name, AM_ParamType::kContinuous, -100, 100, 0);
        e.engine.addParameter(core, "MT88", AM_ParamType::kParamReference, -1, 100, -1);
        const int32_t vcf = e.engine.addModule("VCF1");
        pan = e.engine.addParameter(vcf, "Pan", AM_ParamType::kContinuous, -50, 50, 10);
        plain = e.engine.addParameter(vcf, "Lvl", AM_ParamType::kContinuous, 0, 100, 0);
        const int32_t amp = e.engine.addModule("Amp");
        ampPan = e.engine.addParameter(amp, "Pan", AM_ParamType::kContinuous, -100, 100, 20);
        ampWidth = e.engine.addParameter(amp, "Wid", AM_ParamType::kContinuous, 0, 100, 50);
        e.start();
    }
    // With connect set, the ML port goes first and the target is set last, as the id of Pan
    // converted to float. Without it, the control is returned with its ports still open, for tests
    // that connect them in another way.
    AM_View_MetaRange* editor(float x, bool connect = true) {
        auto* m = e.addAs<AM_View_MetaRange>("MetaRange", AM_Rect{x, 0, 167, 167});
        if (connect) {
            m->connectParameterPort(AM_View_MetaRange::kUpper, param(e, ml));
            m->connectParameterPort(AM_View_MetaRange::kLower, param(e, mr));
            const float target = float(pan);
            m->setPortValue(AM_View_MetaRange::kParam, &target);
        }
        return m;
    }
};

// Pan spans 100 (-50..50), and the offsets for it span 200 (-100..100). The axis parameter is
// found from the name of the parameter on the upper port, so ML11 leads to X_1.
TEST(MetaRange, ABipolarTargetDoublesTheOffsetRangeAndDragsRightLowerIt) {
    MetaRangeEngine f;
    AM_View_MetaRange* m = f.editor(0);
    EXPECT_EQ(m->getAxisParameter(), param(f.e, f.x1));
    ASSERT_EQ(m->getTarget(), param(f.e, f.pan));
    EXPECT_TRUE(m->isBipolar());
    EXPECT_FLOAT_EQ(m->getUpperMinimum(), -100.0f);
    EXPECT_FLOAT_EQ(m->getUpperMaximum(), 100.0f);
    EXPECT_FLOAT_EQ(f.e.engine.params[size_t(f.ml)].maxValue, 100.0f);

    // A port 0 parameter not named "ML%d" leaves the axis unset.
    AM_View_MetaRange* other = f.editor(200, false);
    other->connectParameterPort(AM_View_MetaRange::kUpper, param(f.e, f.plain));
    EXPECT_EQ(other->getAxisParameter(), nullptr);

    // The scale graphic is centred on the target's value: a drag to the right lowers it by the
    // target's range per inner width (100 / 160 per pixel).
    AM_PNGGraphic scale("MetaBiPolar");
    scale.setImage(image(100, 20));
    m->setGraphic(&scale, AM_View_MetaRange::kMetaBiPolar);
    // The press must land on the target's graphic, so the graphic is set before this check.
    // Without it, the drags below would have no scale to take hold of.
    ASSERT_EQ(m->hitTest(vec2{83, 83}), AM_View_MetaRange::kTargetPart);
    m->mouseDown(vec2{83, 83}, 0);
    m->mouseDrag(vec2{83 + 16, 83}, 0);
    EXPECT_NEAR(f.e.engine.values[size_t(f.pan)], 0.0f, 1e-4);
    // Measured from the press and not from the last drag. 1000 px would lower the value by 625, so
    // it stops at the minimum of -50.
    m->mouseDrag(vec2{83 + 1000, 83}, 0);
    EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.pan)], -50.0f);

    // The upper triangle sits on the top edge at its offset: dragging it sets ML.
    EXPECT_EQ(m->hitTest(vec2{83.5f, 2}), AM_View_MetaRange::kUpperPart);
    EXPECT_EQ(m->hitTest(vec2{83.5f, 165}), AM_View_MetaRange::kLowerPart);
    m->mouseDown(vec2{83.5f, 2}, 0);
    // The triangle follows the mouse position itself: 120 of 160 px is 0.75 of the way, and -100 +
    // 0.75 * 200 = 50. The half pixel between press point and grid does not enter the result.
    m->mouseDrag(vec2{3 + 120, 2}, 0);
    EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.ml)], 50.0f);
}

TEST(MetaRange, TheDoubleClickCycleIsSharedByEveryEditor) {
    MetaRangeEngine f;
    AM_View_MetaRange* a = f.editor(0);
    AM_View_MetaRange* b = f.editor(200);
    // The cycle position is shared by the class and outlives a single test, so it is set back
    // here; otherwise the first step would depend on what ran before.
    AM_View_MetaRange::sharedCycle() = 0;
    // The target Pan (-50..50) stands at 10.
    struct Step {
        AM_View_MetaRange* control;
        float upper, lower;
    };
    // With Pan at 10, the offsets that reach the ends are -50 - 10 = -60 and 50 - 10 = 40. The
    // cycle goes from no offset to down/up, then up/down, then back to none, while the clicks
    // alternate between two controls.
    for (const Step& s : {Step{a, 0, 0}, Step{b, -60, 40}, Step{a, 40, -60}, Step{b, 0, 0}}) {
        s.control->mouseDoubleClick(vec2{}, 0);
        EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.ml)], s.upper);
        EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.mr)], s.lower);
    }
}

TEST(MetaRange, EditModeEntriesElevenToEightyEightConnectTheSlot) {
    for (const auto& [entry, connects] : {std::pair{"10", false}, std::pair{"11", true}, std::pair{"88", true}, std::pair{"89", false}}) {
        MetaRangeEngine f;
        AM_View_MetaRange* m = f.editor(0, false);
        m->setEditable(true);
        // Stands in for a finished text entry: the typed digits are placed in the view manager's
        // shared buffer, and the message that follows tells the control to read them.
        std::snprintf(f.e.viewMan->getSharedTextBuffer(), AM_ViewMan::kSharedTextSize, "%s", entry);
        m->receiveMessage(nullptr, AM_ViewMessage::kTextEntryEnded, 1, nullptr);
        const ParamInfo* upper = m->getParamInfo(AM_View_MetaRange::kUpper);
        EXPECT_EQ(upper != nullptr, connects) << entry;
        if (upper != nullptr) {
            // The first digit is the axis and the second the slot, both from 1 to 8. Only the
            // upper port is named by the entry's ML parameter; the MT parameter of the same slot
            // must appear on its own port.
            EXPECT_EQ(std::string(upper->shortNameText()), std::string("ML") + entry);
            EXPECT_EQ(std::string(m->getParamInfo(AM_View_MetaRange::kParam)->shortNameText()), std::string("MT") + entry);
        }
    }
}

// ---- meta XY

TEST(MetaXY, StepsFollowTheRangeTable) {
    struct Row {
        float range, x, y;
    };
    for (const Row& r : {Row{100, 1, 1}, Row{200, 4, 4}, Row{20000, 200, 200}, Row{2000, 10, 20}, Row{6000, 100, 20}, Row{150, 2, 2},
                         Row{5, 0.04f, 0.04f}, Row{10, 0.2f, 0.2f}, Row{50, 0.4f, 0.4f}}) {
        // The flag selects the vertical step. Most ranges give the same step on both axes, but
        // 2000 gives 10 and 20, and 6000 gives 100 and 20, so the two must not be swapped.
        EXPECT_FLOAT_EQ(AM_View_MetaXY::stepForRange(r.range, false), r.x) << r.range;
        EXPECT_FLOAT_EQ(AM_View_MetaXY::stepForRange(r.range, true), r.y) << r.range;
    }
}

// All parameters span -100..100 and start at 0. The ids are stored in port order, so index i
// serves both as port and as parameter number.
struct MetaXYEngine {
    Editor e;
    std::vector<int32_t> ids;
    explicit MetaXYEngine(int32_t count = 8) {
        const int32_t m = e.engine.addModule("VCF1");
        for (int32_t i = 0; i < count; ++i)
            ids.push_back(e.engine.addParameter(m, ("P" + std::to_string(i)).c_str(), AM_ParamType::kContinuous, -100, 100, 0));
        e.start();
    }
    float value(int32_t i) { return e.engine.values[size_t(ids[size_t(i)])]; }
};

TEST(MetaXY, AltMovesTheSecondAndFourthPortOfEachGroupTheOtherWay) {
    MetaXYEngine f;
    auto* pad = f.e.addAs<AM_View_MetaXY>("MetaXY", AM_Rect{0, 0, 28, 28});
    // Ports 0 to 3 follow the horizontal movement and ports 4 to 7 the vertical one.
    for (int32_t p = 0; p < 8; ++p)
        pad->connectParameterPort(p, param(f.e, f.ids[size_t(p)]));
    EXPECT_FLOAT_EQ(pad->getXStep(), 4.0f);
    // 10 px right and 5 px up with steps of 4: X by 0.5 * 4 * 10 = 20, Y by 10.
    pad->mouseDown(vec2{14, 14}, AM_ViewControl::kAlt);
    // The drag carries no modifier, yet the odd ports still move the other way: Alt is taken from
    // the press and holds for the whole drag.
    pad->mouseDrag(vec2{24, 9}, 0);
    pad->mouseUp(vec2{24, 9}, 0);
    const float expected[] = {20, -20, 20, -20, 10, -10, 10, -10};
    for (int32_t p = 0; p < 8; ++p)
        EXPECT_FLOAT_EQ(f.value(p), expected[p]) << p;
    // Without Alt every port moves the same way, relative to its value at the press.
    pad->mouseDown(vec2{14, 14}, 0);
    // 10 px to the left is -0.5 * 4 * 10 = -20 for every X port: the first goes from 20 to 0, the
    // second from -20 to -40.
    pad->mouseDrag(vec2{4, 14}, 0);
    EXPECT_FLOAT_EQ(f.value(0), 0.0f);
    EXPECT_FLOAT_EQ(f.value(1), -40.0f);
}

TEST(MetaXY, GrabFeedbackIgnoresPressesNearTheEdge) {
    MetaXYEngine f(1);
    auto* pad = f.e.addAs<AM_View_MetaXY>("MetaXY", AM_Rect{0, 0, 28, 28});
    pad->connectParameterPort(0, param(f.e, f.ids[0]));
    AM_PNGGraphic feedback("MetaXYGrabFeedback");
    feedback.setImage(image(20, 20));
    pad->setGraphic(&feedback, AM_View_MetaXY::kMetaXYGrabFeedback);
    pad->setDisplayMode(AM_View_MetaXY::kGrabFeedback);
    // The press is answered with true although no drag starts, so the return value cannot be used
    // to tell whether the pad was grabbed. The drag after it must send nothing.
    EXPECT_TRUE(pad->mouseDown(vec2{1, 1}, 0));  // 18 px from the centre, the feedback's radius is 10
    EXPECT_FALSE(pad->isDragging());
    pad->mouseDrag(vec2{27, 1}, 0);
    EXPECT_TRUE(f.e.viewInterface->sent.empty());
    // 2 px from the centre, well inside the radius of 10. Moving 5 px then gives 0.5 * 4 * 5 = 10.
    pad->mouseDown(vec2{16, 14}, 0);
    pad->mouseDrag(vec2{21, 14}, 0);
    EXPECT_FLOAT_EQ(f.value(0), 10.0f);
}

TEST(MetaXY, SelectionToXFillsTheFourPortsFromTheFirstFourSelected) {
    MetaXYEngine f(5);
    auto* pad = f.e.addAs<AM_View_MetaXY>("MetaXY", AM_Rect{0, 0, 28, 28});
    pad->setEditable(true);
    std::vector<AM_ViewControl*> knobs;
    for (int32_t i = 0; i < 5; ++i) {
        AM_ViewControl* knob = f.e.add("Knob", AM_Rect{40.0f + 50.0f * float(i), 0, 48, 48});
        knob->connectParameterPort(0, param(f.e, f.ids[size_t(i)]));
        // The flag adds to the selection instead of replacing it. The order of selecting is the
        // order in which the ports are filled, and the fifth knob has to be left out.
        f.e.viewMan->selectControl(knob, true);
        knobs.push_back(knob);
    }
    LogCapture log;
    vexa_test::chooseFromMenu(f.e, *pad, vec2{14, 14}, "Selection 2 X");
    EXPECT_NE(log.text().find("assign X from selection\n"), std::string::npos);
    for (int32_t p = 0; p < 4; ++p)
        EXPECT_EQ(pad->getParamInfo(p), param(f.e, f.ids[size_t(p)])) << p;
    for (int32_t p = 4; p < 8; ++p)
        EXPECT_EQ(pad->getParamInfo(p), nullptr) << p;
    // The marker for a running assignment has to be back at 0, so that a later selection is not
    // taken for this one.
    EXPECT_EQ(AM_View_MetaXY::runningAssignment(), 0);
}

TEST(MetaControls, DrawTheirOffsetsAndDisplays) {
    MetaRangeEngine f;
    AM_View_MetaRange* m = f.editor(0);
    AM_Colour back("b", 0x202020FFu), border("d", 0x808080FFu), value("v", 0xFF8000FFu), line("l", 0x30C070FFu);
    m->setColour(&back, AM_View_MetaRange::kBackground);
    m->setColour(&border, AM_View_MetaRange::kBorder);
    m->setColour(&value, AM_View_MetaRange::kValue);
    m->setColour(&line, AM_View_MetaRange::kMetaLine);
    const float upper = 60.0f, lower = -30.0f;
    // Despite the method's name, these are offsets in the parameter's own units, 60 and -30, not
    // fractions between 0 and 1.
    m->setNormalisedValue(AM_View_MetaRange::kUpper, &upper);
    m->setNormalisedValue(AM_View_MetaRange::kLower, &lower);
    m->timerTick();  // reads the axis (X_1 at 40) and the target
    // A pan-width pad beside it: X at 20 of -100..100, Y at 50 of 0..100.
    Editor& e = f.e;
    auto* pad = e.addAs<AM_View_MetaXY>("MetaXY", AM_Rect{170, 0, 100, 40});
    pad->connectParameterPort(0, param(e, f.ampPan));
    pad->connectParameterPort(4, param(e, f.ampWidth));
    pad->setDisplayMode(AM_View_MetaXY::kPanWidth);
    pad->setColour(&value, 0);
    // Drawn at twice the size, so thin lines cover whole pixels. The helper below doubles its
    // coordinates to match and masks out the alpha byte.
    auto context = e.context(280, 170, 2.0f);
    m->draw(*context);
    pad->draw(*context);
    Editor::savePng(*context, "meta_controls");
    const auto at = [&](float x, float y) { return Editor::pixel(*context, int32_t(x * 2), int32_t(y * 2)) & 0x00FFFFFFu; };
    // The upper triangle at 60 of -100..100 (x = 3.5 + 0.8 * 160), the lower at -30.
    EXPECT_EQ(at(3.5f + 0.8f * 160.0f, 4), 0xFF8000u);
    EXPECT_EQ(at(3.5f + 0.35f * 160.0f, 163), 0xFF8000u);
    // The meta line from the centre: the axis at 40 applies 60 % of it: 0.6 * 40 * 0.005 * 160 px.
    const uint32_t meta = at(83.5f + 0.5f * 0.6f * 40.0f * 0.005f * 160.0f, 83.5f);
    EXPECT_GT((meta >> 8) & 0xFFu, 0x80u) << std::hex << meta;  // green, partly covered by the 0.8-px line
    EXPECT_EQ(at(83.5f + 0.6f * 40.0f * 0.005f * 160.0f + 3.0f, 83.5f), 0x202020u);
    // Pan 0.2, width min(0.8, 0.5) = 0.5: the lines at 0.35 and 0.85 of the pad.
    EXPECT_EQ(at(170 + 0.35f * 100, 20), 0xFF8000u);
    EXPECT_EQ(at(170 + 0.85f * 100, 20), 0xFF8000u);
    EXPECT_EQ(at(170 + 0.2f * 100, 20), 0u);
}

// ---- multi-handle XY

struct MultiXYEngine {
    // Four handles stand at X = -60, -20, 20 and 60 on the middle line, all switched on. The menu
    // parameter has room for eight entries of 32 bytes, and the command parameter for one 4-byte
    // word.
    Editor e;
    int32_t focused = 0, menu = 0, command = 0;
    std::vector<int32_t> xs, ys, states;
    AM_View_MultiXY* pad = nullptr;
    MultiXYEngine() {
        const int32_t m = e.engine.addModule("VCF1");
        focused = e.engine.addParameter(m, "Focus", AM_ParamType::kStepped, 0, 3, 0);
        for (int32_t i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i + 1);
            xs.push_back(e.engine.addParameter(m, ("X" + n).c_str(), AM_ParamType::kContinuous, -100, 100, -60.0f + 40.0f * float(i)));
            ys.push_back(e.engine.addParameter(m, ("Y" + n).c_str(), AM_ParamType::kContinuous, -100, 100, 0));
            states.push_back(e.engine.addParameter(m, ("S" + n).c_str(), AM_ParamType::kStepped, 0, 1, 1));
        }
        menu = e.engine.addParameter(m, "Menu", AM_ParamType::kComplexRaw, 0, 8 * 32, 0);
        command = e.engine.addParameter(m, "Cmd", AM_ParamType::kComplexRaw, 0, 4, 0);
        e.start();
        pad = e.addAs<AM_View_MultiXY>("MultiXY", AM_Rect{0, 0, 128, 128});
        pad->connectParameterPort(AM_View_MultiXY::kFocusedPort, param(e, focused));
        for (int32_t i = 0; i < 4; ++i) {
            pad->connectParameterPort(AM_View_MultiXY::xPort(i), param(e, xs[size_t(i)]));
            pad->connectParameterPort(AM_View_MultiXY::yPort(i), param(e, ys[size_t(i)]));
            pad->connectParameterPort(AM_View_MultiXY::statePort(i), param(e, states[size_t(i)]));
        }
        pad->connectParameterPort(AM_View_MultiXY::kMenuPort, param(e, menu));
        pad->connectParameterPort(AM_View_MultiXY::kCommandPort, param(e, command));
    }
    float value(int32_t id) { return e.engine.values[size_t(id)]; }
    // Lays out one engine menu record: each entry is a 4-byte word followed by up to 28 bytes of
    // text, padded with zeros. A text of 28 characters has no terminator, and an entry that would
    // not fit whole into the given size is left out.
    void setMenu(const std::vector<std::pair<uint32_t, std::string>>& entries, size_t bytes) {
        std::vector<uint8_t> record(bytes, 0);
        for (size_t i = 0; i < entries.size() && (i + 1) * 32 <= bytes; ++i) {
            std::memcpy(record.data() + i * 32, &entries[i].first, 4);
            std::memcpy(record.data() + i * 32 + 4, entries[i].second.data(), std::min<size_t>(28, entries[i].second.size()));
        }
        e.viewInterface->records[menu] = record;
    }
};

TEST(MultiXY, AShiftDragMovesByAHundredthPerPixel) {
    MultiXYEngine f;
    const vec2 c = f.pad->handleCentre(1);  // X -20, Y 0
    // Shift is given with the press alone and holds for the drag, which passes no modifier. The
    // press also gives the handle the focus.
    f.pad->mouseDown(c, AM_ViewControl::kShift);
    EXPECT_EQ(f.pad->getFocusedHandle(), 1);
    f.pad->mouseDrag(vec2{c.x + 37, c.y}, 0);
    f.pad->mouseUp(vec2{c.x + 37, c.y}, 0);
    EXPECT_NEAR(f.value(f.xs[1]), -20.0f + 0.37f, 1e-4);
    EXPECT_FLOAT_EQ(f.value(f.ys[1]), 0.0f);
    EXPECT_STREQ(f.e.viewMan->getInfoLine(0).name, "X/Y2");
    // The value -19.63 is shown with one decimal. Handles are counted from 0 in the code and from
    // 1 in the name, so handle 1 reads X/Y2.
    EXPECT_STREQ(f.e.viewMan->getInfoLine(0).value, "-19.6/+00.0");
    // An ordinary drag keeps the grab offset and rounds to whole values: 10 px of 108 is 18.5.
    const vec2 d = f.pad->handleCentre(2);
    f.pad->mouseDown(vec2{d.x + 3, d.y}, 0);
    f.pad->mouseDrag(vec2{d.x + 13, d.y}, 0);
    // Pressing 3 px beside the centre must not make the handle jump. 10 px add 10 * 200 / 108 =
    // 18.5, and 20 + 18.5 rounds to 39.
    EXPECT_FLOAT_EQ(f.value(f.xs[2]), 20.0f + 19.0f);
}

TEST(MultiXY, DisabledHandlesDependOnAllowDisable) {
    for (const bool allow : {true, false}) {
        MultiXYEngine f;
        f.pad->setAllowDisable(allow);
        f.e.engine.values[size_t(f.states[2])] = 0;  // handle 3 disabled
        // With disabling allowed, a state of 0 reports as disabled and the handle cannot be
        // dragged. Without it, the same 0 reports as focused although the focus parameter names
        // the first handle, and the press starts a drag.
        EXPECT_EQ(f.pad->handleState(2), allow ? AM_View_MultiXY::kDisabled : AM_View_MultiXY::kFocused) << allow;
        const vec2 c = f.pad->handleCentre(2);
        f.pad->mouseDown(c, 0);
        EXPECT_EQ(f.pad->isDragging(), !allow) << allow;
        f.pad->mouseUp(c, 0);
        // The wheel steps from handle 1 to the next ordinary handle: 2, then 4 (3 is skipped).
        f.e.engine.values[size_t(f.focused)] = 0;
        // The focus is put back to the first handle before this, since the press may have moved
        // it. The third handle is passed over in both cases, as its state is not the ordinary one.
        f.pad->mouseWheel(1, 0);
        EXPECT_EQ(f.pad->getFocusedHandle(), 1) << allow;
        f.pad->mouseWheel(1, 0);
        EXPECT_EQ(f.pad->getFocusedHandle(), 3) << allow;
    }
    // An unconnected Y port makes a handle unavailable: not drawn, not hit.
    MultiXYEngine f;
    f.pad->connectParameterPort(AM_View_MultiXY::yPort(0), nullptr);
    EXPECT_EQ(f.pad->handleState(0), AM_View_MultiXY::kUnavailable);
    EXPECT_EQ(f.pad->drawOrder(), (std::vector<int32_t>{3, 2, 1}));
}

TEST(MultiXY, EngineMenuEntriesAreReadWithinTheRecordAndSendTheirWord) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, std::string>> entries;
        size_t bytes;
        std::vector<std::string> texts;  // what the menu shows after the title and edit entries
    };
    // Fills the text field completely, so reading must stop at 28 bytes and not look for a
    // terminator in the next entry.
    const std::string full28(28, 'A');  // no NUL within the text field
    const Case cases[] = {
        {"end of list first", {{0x8000, "Hidden"}, {1, "After"}}, 256, {}},
        {"a separator and a sub-menu", {{1, "One"}, {0x2000, ""}, {0x800, "Sub"}, {0x100 | 2, "Inner"}, {3, "Outer"}, {0x8000, ""}}, 256, {"One", "-", "Sub", "Outer"}},
        {"a record shorter than the parameter", {{1, "One"}, {2, "Two"}}, 40, {"One"}},
        {"a text without its NUL", {{1, full28}, {0x8000, ""}}, 256, {full28}},
    };
    // The 40-byte case holds one whole entry and 8 bytes of a second, although the parameter
    // declares 256. The number of entries must follow from the record received, not from the
    // declared size. "Inner" is not expected in the list, since it belongs to the sub-menu and
    // only the top level is collected.
    for (const Case& c : cases) {
        MultiXYEngine f;
        f.setMenu(c.entries, c.bytes);
        const AM_MenuModel& model = vexa_test::chooseFromMenu(f.e, *f.pad, vec2{120, 120}, nullptr);
        // The engine's entries follow the parameter entries, which end with the wheel raster.
        std::vector<std::string> texts;
        bool engine = false;
        for (const AM_MenuModel::Node& node : model.items) {
            if (engine)
                texts.push_back(node.text);
            // Set after the text is stored, so the wheel entry itself is not counted among the
            // engine's entries.
            engine = engine || node.text == "MouseWheel is rastered";
        }
        EXPECT_EQ(texts, c.texts) << c.what;
    }
    // Choosing an entry sends its word through the 4-byte command parameter.
    MultiXYEngine f;
    f.setMenu({{0x00050007u, "Reset"}, {0x8000, ""}}, 256);
    vexa_test::chooseFromMenu(f.e, *f.pad, vec2{120, 120}, "Reset");
    ASSERT_EQ(f.e.viewInterface->blocks.size(), 1u);
    EXPECT_EQ(f.e.viewInterface->blocks[0].first, f.command);
    // The word 0x00050007 goes out with its low byte first. Its low half is 7 and its high half is
    // 5, the two numbers that the refusal below prints as 7:5.
    EXPECT_EQ(f.e.viewInterface->blocks[0].second, (std::vector<uint8_t>{0x07, 0x00, 0x05, 0x00}));
    // A command parameter of the wrong size is refused with the log line.
    MultiXYEngine g;
    // A complex parameter's size is its maximum value. It is changed after the port was connected,
    // so the check has to be made when the command is sent.
    g.e.engine.params[size_t(g.command)].maxValue = 8;
    g.setMenu({{0x00050007u, "Reset"}, {0x8000, ""}}, 256);
    LogCapture log;
    vexa_test::chooseFromMenu(g.e, *g.pad, vec2{120, 120}, "Reset");
    EXPECT_NE(log.text().find("called for Command 7:5:'Reset', size of complex parameter is 8, expected 4."), std::string::npos) << log.text();
}

}  // namespace
