/*
 * Checks how a control shows and edits the depth of a modulation that targets its parameter. An
 * Assigner announces a destination and a depth parameter by message; the Client whose parameter
 * matches enters the assigner's list and offers a spot where drags, wheel steps and double clicks
 * change that depth. Fixture builds the engine side: a filter parameter and two matrix modules
 * with two slots each. The menu tests work from those slots alone, without an announcement. Both
 * sides hold references to each other, so the last test destroys each of them in turn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/AM_View_ModClient.h"
#include "controls/ControlsFixture.h"
#include "controls/ModMatrixFinder.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_Menu.h"
#include "render/AM_Colour.h"

namespace {

using vexa_test::Editor;

const AM_PortDescriptor kValuePort[] = {{0, "Value", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}}};

// The smallest client: one port, draws its depth as a record of what it was given.
class Client : public AM_View_ModClient {
public:
    Client(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_View_ModClient(viewMan, bounds) {
        initPorts(0, 1, kValuePort, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    // Records the depth in place of painting, so a test can tell how often it was called and with
    // which value. The colours are kept as plain pointers that the client does not own.
    void drawModulation(AM_Context&, float depth, int32_t, const AM_Colour* a, const AM_Colour* b) override {
        drawn.push_back(depth);
        colourA = a;
        colourB = b;
    }
    std::vector<float> drawn;
    const AM_Colour* colourA = nullptr;
    const AM_Colour* colourB = nullptr;
};

// The order and the count of five matter: the names are passed to initPorts with that count, and a
// test reads ModColour as getColour(3).
const char* const kAssignerColours[] = {"Background", "Border", "Text", "ModColour", "BeamHighlight"};

// An assigner as the clients see it: a control with a list of clients.
class Assigner : public AM_ViewControl, public AM_ModClientList {
public:
    Assigner(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
        initPorts(0, 0, nullptr, 0, nullptr, 5, kAssignerColours, 0, nullptr, false);
    }
    // Refuses a client when the list is full, and does not look for duplicates, so a client that
    // added itself twice would be listed twice.
    bool addModClient(AM_View_ModClient* client) override {
        if (int32_t(clients.size()) >= kMaximumClients)
            return false;
        clients.push_back(client);
        return true;
    }
    // Removes every entry equal to the client and does nothing if there is none.
    void removeModClient(AM_View_ModClient* client) override { std::erase(clients, client); }
    // With a constant true, the matrix being hidden is never what keeps a client from showing in
    // these tests.
    bool isShowingMatrix() const override { return true; }
    // Sends the destination as the message's number and the depth record as its pointer. The cast
    // is needed because the message takes a pointer to non-const data. A destination of -1 with a
    // null record ends the display, while another number with a null record is about a knob and
    // leaves clients as they are.
    void announce(int32_t destination, const ParamInfo* depth) {
        sendMessage(AM_ViewMessage::kControlMask, AM_View_ModClient::kMessageModulation, destination, const_cast<ParamInfo*>(depth));
    }
    std::vector<AM_View_ModClient*> clients;
};

// Offers the views as plain pointers and has no destructor for them; both are handed to the root
// view, so a test that deletes one has to unlink it first.
struct Fixture {
    Editor e;
    int32_t cutoff = -1;
    Client* client = nullptr;
    Assigner* assigner = nullptr;

    Fixture() {
        const int32_t vcf = e.engine.addModule("VCF1");
        e.engine.addParameter(vcf, "Type", 0, 0, 3, 0);
        cutoff = e.engine.addParameter(vcf, "Cut", 1, 0, 100, 50);
        for (const char* name : {"MM1", "MM2"}) {
            const int32_t m = e.engine.addModule(name);
            // The default of 3 is the source that the menu tests give the name LFO1.
            e.engine.addParameter(m, "Source", 0, 0, 17, 3);
            e.engine.addParameter(m, "Via", 0, 0, 17, 0);
            for (int k = 1; k <= 2; ++k)
                for (const char* prefix : {"Dest", "Depth", "Curve", "Qntze", "Rect", "Slew", "SH"}) {
                    const std::string n = prefix + std::to_string(k);
                    // Destinations start at -1, which matches no parameter id, so each slot is
                    // free until a test writes an id into it. One wide range from -100 to 1000
                    // serves both depths and ids.
                    e.engine.addParameter(m, n.c_str(), 1, -100, 1000, std::string(prefix) == "Dest" ? -1.0f : 0.0f);
                }
        }
        e.start();
        client = new Client(e.viewMan.get(), AM_Rect{100, 100, 50, 50});
        e.root->addChild(client, 1, false);
        client->connectParameterPort(0, e.viewInterface->getParamInfo(cutoff, false));
        assigner = new Assigner(e.viewMan.get(), AM_Rect{0, 0, 20, 20});
        e.root->addChild(assigner, 1, false);
    }
    const ParamInfo* param(const char* module, const char* name) { return e.viewInterface->findParameter(module, name); }
    // Returns a reference straight into the engine's values. Writing through it skips the
    // interface, so it leaves no trace in sent, and the name has to exist because the lookup
    // result is not tested for null.
    float& value(const char* module, const char* name) { return e.engine.values[size_t(param(module, name)->ParamID)]; }
};

TEST(ModClient, Message29AttachesAndDetachesTheDepthOfTheControlsOwnParameter) {
    Fixture f;
    const ParamInfo* depth1 = f.param("MM1", "Depth1");
    // The next id belongs to a matrix module, so the client must compare the destination with its
    // own parameter and not react to any announcement.
    f.assigner->announce(f.cutoff + 1, depth1);  // another parameter: nothing
    EXPECT_EQ(f.client->getShownDepth(), nullptr);
    f.assigner->announce(f.cutoff, depth1);
    EXPECT_EQ(f.client->getShownDepth(), depth1);
    EXPECT_EQ(f.client->getAssigner(), f.assigner);
    EXPECT_EQ(f.assigner->clients, std::vector<AM_View_ModClient*>{f.client});

    // A source announcement of a knob (an index and no record) changes nothing.
    f.assigner->announce(5, nullptr);
    EXPECT_EQ(f.client->getShownDepth(), depth1);

    auto context = f.e.context();
    // The value is set after attaching, which shows that the depth is read at the time of drawing.
    f.value("MM1", "Depth1") = 33;
    f.client->drawLockOverlay(*context);
    ASSERT_EQ(f.client->drawn.size(), 1u);
    EXPECT_FLOAT_EQ(f.client->drawn[0], 33.0f);
    // When the assigner has no colour at index 3, orange is expected in its place.
    EXPECT_EQ(f.client->colourA, nullptr == f.assigner->getColour(3) ? f.e.colour("orange") : f.assigner->getColour(3));

    f.assigner->announce(-1, nullptr);
    EXPECT_EQ(f.client->getShownDepth(), nullptr);
    EXPECT_TRUE(f.assigner->clients.empty());
    f.client->drawLockOverlay(*context);
    // The count is still 1, so without a shown depth the overlay did not reach drawModulation.
    EXPECT_EQ(f.client->drawn.size(), 1u);
}

TEST(ModClient, TheSpotTakesPointsWithinTheActiveRadiusTruncated) {
    Fixture f;
    const vec2 centre = f.client->spotCentre();  // 90 % and 10 % of 50 x 50 at (100, 100)
    EXPECT_FLOAT_EQ(centre.x, 145.0f);
    EXPECT_FLOAT_EQ(centre.y, 105.0f);
    // Not showing: the spot is no hit area.
    EXPECT_FALSE(f.client->beginMatrixSpotDrag(centre, 0));
    f.assigner->announce(f.cutoff, f.param("MM1", "Depth1"));
    // The limit is a distance of 10 that is itself outside: (7, 7) is about 9.9 away and counts,
    // (8, 7) is about 10.6 away and does not.
    const struct {
        float dx, dy;
        bool inside;
    } cases[] = {{9.9f, 0, true}, {10.0f, 0, false}, {-9.9f, 0, true}, {7, 7, true}, {8, 7, false}};
    for (const auto& c : cases) {
        const vec2 p{centre.x + c.dx, centre.y + c.dy};
        EXPECT_EQ(f.client->isInSpot(p), c.inside) << c.dx << "," << c.dy;
    }
    // Outside the bounds but within the spot, the client still takes the point.
    EXPECT_EQ(f.client->getControlInPoint(vec2{152, 102}), f.client);
    // The rectangle ends at x 150. The point at 152 is about 7.6 from the centre and so within the
    // spot, while 160 is 15 to the right and outside both.
    EXPECT_EQ(f.client->getControlInPoint(vec2{160, 102}), nullptr);
    // In edit mode only the rectangle counts; a hidden client shows nothing.
    f.client->setEditable(true);
    EXPECT_EQ(f.client->getControlInPoint(vec2{152, 102}), nullptr);
    f.client->setEditable(false);
    f.client->setVisible(false);
    EXPECT_FALSE(f.client->isShowing());
    EXPECT_FALSE(f.client->beginMatrixSpotDrag(centre, 0));
}

TEST(ModClient, DragsWheelsAndDoubleClicksOnTheSpotEditOnlyTheDepth) {
    Fixture f;
    const ParamInfo* depth1 = f.param("MM1", "Depth1");
    f.assigner->announce(f.cutoff, depth1);
    const vec2 spot = f.client->spotCentre();
    const float own = f.e.engine.values[size_t(f.cutoff)];

    ASSERT_TRUE(f.client->beginMatrixSpotDrag(spot, 0));
    // Without shift a pixel is worth one unit, so 25 pixels take the depth from 0 to 25.
    f.client->MC_adjustMatrixParameter(25.0f);  // 25 px upward
    EXPECT_FLOAT_EQ(f.value("MM1", "Depth1"), 25.0f);
    // Starting again with shift makes a pixel worth a hundredth: 25 pixels add 0.25.
    ASSERT_TRUE(f.client->beginMatrixSpotDrag(spot, AM_ViewControl::kShift));
    f.client->MC_adjustMatrixParameter(25.0f);
    EXPECT_FLOAT_EQ(f.value("MM1", "Depth1"), 25.25f);
    f.client->endDepthDrag();

    f.e.viewMan->finishUndo();
    EXPECT_EQ(f.e.viewMan->getUndoStack().getUndoName(0), "Change Mod Depth");

    // wheelMatrixSpot gets no position, so the pointer has to be moved first through the view
    // manager, whose last position decides whether the spot is hit.
    f.e.viewMan->handleMouseMove(spot, 0);
    EXPECT_TRUE(f.client->wheelMatrixSpot(-1, 0));
    EXPECT_FLOAT_EQ(f.value("MM1", "Depth1"), 24.25f);
    EXPECT_TRUE(f.client->wheelMatrixSpot(-1, AM_ViewControl::kShift));
    EXPECT_FLOAT_EQ(f.value("MM1", "Depth1"), 24.24f);
    f.e.viewMan->handleMouseMove(vec2{spot.x - 20, spot.y + 20}, 0);
    EXPECT_FALSE(f.client->wheelMatrixSpot(1, 0));

    // Closes the wheel steps as a group of their own. The undo further down then takes back just
    // the reset and returns to 24.24.
    f.e.viewMan->finishUndo();
    EXPECT_FALSE(f.client->resetMatrixParameter(vec2{spot.x - 20, spot.y + 20}));
    EXPECT_TRUE(f.client->resetMatrixParameter(spot));
    EXPECT_FLOAT_EQ(f.value("MM1", "Depth1"), depth1->defaultValue);
    f.e.viewMan->finishUndo();
    EXPECT_EQ(f.e.viewMan->getUndoStack().getUndoName(0), "Reset Parameter");
    ASSERT_TRUE(f.e.viewMan->getUndoStack().undo());
    EXPECT_FLOAT_EQ(f.value("MM1", "Depth1"), 24.24f);
    EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.cutoff)], own);  // the control's own value untouched
    for (const auto& [id, value] : f.e.viewInterface->sent)
        EXPECT_EQ(id, depth1->ParamID);

    // No depth shown: logged, nothing set.
    f.assigner->announce(-1, nullptr);
    // The count is compared afterwards, since the earlier edits have already filled the list.
    const size_t sent = f.e.viewInterface->sent.size();
    f.client->MC_adjustMatrixParameter(5.0f);
    EXPECT_EQ(f.e.viewInterface->sent.size(), sent);
}

TEST(ModClient, RemoveModulationListsEverySlotAndResetsTheChosenOne) {
    Fixture f;
    f.value("MM1", "Dest2") = float(f.cutoff);
    f.value("MM2", "Dest1") = float(f.cutoff);
    f.value("MM1", "Depth2") = 40;
    f.value("MM1", "Curve2") = 3;
    // The list is not passed to anything below, but the menu texts take LFO1 from its entry for
    // source 3, so it has to live as long as the menus are built.
    const AM_ValueList names("Modulation", "", {{3, "LFO1"}});

    AM_Menu::Menu menu(f.e.viewMan.get(), vec2{});
    // A null parameter is accepted and adds nothing, not even an empty sub-menu.
    f.client->addRemoveModulationMenu(menu, nullptr);
    EXPECT_EQ(menu.getItemCount(), 0);
    f.client->addRemoveModulationMenu(menu, f.client->getParamInfo(0));
    ASSERT_EQ(menu.getItemCount(), 1);
    AM_Menu::Menu* sub = menu.getItem(0)->getSubMenu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getTitle(), "remove modulation");
    ASSERT_EQ(sub->getItemCount(), 2);
    // The text gives the source, the module and the slot, which keeps two slots with the same
    // source apart.
    EXPECT_EQ(sub->getItem(0)->getText(), "LFO1 (MM1:2)");
    EXPECT_EQ(sub->getItem(1)->getText(), "LFO1 (MM2:1)");

    dynamic_cast<AM_Menu::Action*>(sub->getItem(0))->trigger();
    std::vector<std::string> reset;
    EXPECT_EQ(f.e.viewMan->getUndoStack().getGroupCount(), 1);  // seven entries, one step
    EXPECT_EQ(f.e.viewMan->getUndoStack().getUndoName(0), "Change Parameter");
    // The slots were prepared by direct writes, so sent holds just what the chosen entry did. It
    // is read before the undo, which would send more.
    for (const auto& [id, value] : f.e.viewInterface->sent)
        reset.push_back(std::string(f.e.viewInterface->getParamInfo(id, false)->shortNameText()));
    EXPECT_EQ(reset, (std::vector<std::string>{"Dest2", "Depth2", "Qntze2", "Curve2", "Rect2", "SH2", "Slew2"}));
    EXPECT_FLOAT_EQ(f.value("MM1", "Dest2"), -1.0f);
    EXPECT_FLOAT_EQ(f.value("MM1", "Depth2"), 0.0f);
    EXPECT_FLOAT_EQ(f.value("MM2", "Dest1"), float(f.cutoff));  // the other slot stays
    // One undo restores the whole slot, because the seven resets were recorded as a single group.
    ASSERT_TRUE(f.e.viewMan->getUndoStack().undo());
    EXPECT_FLOAT_EQ(f.value("MM1", "Dest2"), float(f.cutoff));
    EXPECT_FLOAT_EQ(f.value("MM1", "Depth2"), 40.0f);
    EXPECT_FLOAT_EQ(f.value("MM1", "Curve2"), 3.0f);

    // A parameter no slot targets: no sub-menu.
    AM_Menu::Menu none(f.e.viewMan.get(), vec2{});
    f.client->addRemoveModulationMenu(none, f.e.viewInterface->getParamInfo(0, false));
    EXPECT_EQ(none.getItemCount(), 0);
}

TEST(ModClient, TheKnobAndSliderRightClickMenusEndWithRemoveModulation) {
    for (const char* type : {"Knob", "Slider"}) {
        // A new fixture for each type brings the slot removed in the first round back for the
        // second.
        Fixture f;
        f.value("MM1", "Dest2") = float(f.cutoff);
        f.value("MM2", "Dest1") = float(f.cutoff);
        const AM_ValueList names("Modulation", "", {{3, "LFO1"}});
        AM_ViewControl* control = f.e.add(type, AM_Rect{200, 100, 40, 40});
        control->connectParameterPort(0, f.e.viewInterface->getParamInfo(f.cutoff, false));
        // The point is the centre of the control. The path goes through the sub-menu to its second
        // entry, while the returned model still lists both slots, as they were when the menu was
        // built.
        const AM_MenuModel& menu = vexa_test::chooseFromMenu(f.e, *control, vec2{220, 120}, "remove modulation/LFO1 (MM2:1)");
        EXPECT_EQ(vexa_test::menuTexts(menu.items), (std::vector<std::string>{"Lock", "-", "MidiLearn", "MidiUnLearn", "-",
                                                                              "MouseWheel is rastered", "-", "remove modulation"}))
            << type;
        EXPECT_EQ(vexa_test::menuTexts(menu.items.back().children), (std::vector<std::string>{"LFO1 (MM1:2)", "LFO1 (MM2:1)"})) << type;
        EXPECT_FLOAT_EQ(f.value("MM2", "Dest1"), -1.0f) << type;
        EXPECT_FLOAT_EQ(f.value("MM1", "Dest2"), float(f.cutoff)) << type;
        // The base's entries act: "Lock" locks the parameter.
        vexa_test::chooseFromMenu(f.e, *control, vec2{220, 120}, "Lock");
        EXPECT_NE(f.e.viewInterface->getParamInfo(f.cutoff, false)->flags & AM_ParamFlag::kLocked, 0u) << type;
    }
}

TEST(ModClient, DestroyingEitherSideLeavesNoDanglingReference) {
    {
        Fixture f;
        f.assigner->announce(f.cutoff, f.param("MM1", "Depth1"));
        f.client->unlink();
        delete f.client;  // leaves the assigner's list
        EXPECT_TRUE(f.assigner->clients.empty());
    }
    {
        Fixture f;
        f.assigner->announce(f.cutoff, f.param("MM1", "Depth1"));
        f.assigner->unlink();
        delete f.assigner;
        // The assigner's end has to clear the client's references, or the two drawing calls below
        // would follow pointers to deleted memory.
        EXPECT_EQ(f.client->getAssigner(), nullptr);
        EXPECT_EQ(f.client->getShownDepth(), nullptr);
        auto context = f.e.context();
        f.client->drawLockOverlay(*context);
        f.client->drawMatrixSpot(*context);
        EXPECT_TRUE(f.client->drawn.empty());
    }
}

}  // namespace
