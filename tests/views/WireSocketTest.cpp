/*
 * Drives plugs and sockets with mouse gestures at editor points and then compares four things: the
 * engine's selector value, the socket's source, the view manager's overlay list and the undo
 * stack. The selector value decides: when it names a source that has a plug, the socket finds that
 * plug and joins the overlays, and otherwise it has no cable. Each test builds its own editor, but
 * the cable style is shared by the process, so tests that choose another style put the old one
 * back. Log texts show which branch a gesture took.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_Menu.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"
#include "views/AM_WireState.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::LogCapture;
using vexa_test::WireEditor;

// The right button travels in the same bit set as the modifier keys, so both go into the modifiers
// argument of the fixture's input methods.
constexpr uint32_t kRight = AM_ViewControl::kRightButton, kShift = AM_ViewControl::kShift;

// Whether a cable is on show is read from this list: a connected socket stays in it, a plug is
// there while a cable is being dragged from it.
bool inOverlays(WireEditor& e, const AM_ViewControl* control) {
    const auto& overlays = e.viewMan->getOverlayControls();
    return std::find(overlays.begin(), overlays.end(), control) != overlays.end();
}

TEST(WirePlug, DraggingToASocketConnectsItWithOneUndoStep) {
    WireEditor e;
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(0));
    // The value is the position in the selector's names: "none" is 0, "LFO1" 1, "LFO2" 2.
    EXPECT_FLOAT_EQ(e.selector(0), 1.0f);  // "LFO1"
    AM_View_WireIn& socket = *e.sockets[0];
    EXPECT_EQ(socket.getSource(), e.lfo1);
    EXPECT_TRUE(socket.isConnected());
    EXPECT_TRUE(inOverlays(e, &socket));
    // The plug drew the cable during the drag; after the drop the socket has taken over, so the
    // plug must have left the list.
    EXPECT_FALSE(inOverlays(e, e.lfo1));
    EXPECT_FALSE(AM_View_WireIn::isInteracting());
    // Plug and cable share the colour.
    EXPECT_EQ(e.lfo1->getWireColour(), socket.getWireColour());
    ASSERT_NE(socket.getWireColour(), nullptr);
    // Colour names count from 1 and the index from 0, so index 0 belongs to "WireC1".
    EXPECT_EQ(std::string(socket.getWireColour()->getName()), "WireC" + std::to_string(socket.getColourIndex() + 1));
    const vec2* points = nullptr;
    const int32_t n = socket.getCablePoints(points);
    ASSERT_GE(n, 2);
    // Ends at the same height: the plug is the lower end, so the points run from the socket.
    EXPECT_EQ(points[0], e.socketPoint(0));
    EXPECT_EQ(points[n - 1], WireEditor::kLfo1);

    EXPECT_EQ(e.viewMan->getUndoStack().getGroupCount(), 1);
    EXPECT_EQ(e.viewMan->getUndoName(0), "Change Parameter");
    // Undo restores the selector's value alone as far as the engine goes; the cable disappears
    // because the socket follows that value.
    ASSERT_TRUE(e.viewMan->undo());
    EXPECT_FLOAT_EQ(e.selector(0), 0.0f);
    EXPECT_FALSE(socket.isConnected());
    EXPECT_FALSE(inOverlays(e, &socket));
}

TEST(WirePlug, ReleaseOverEmptySpaceOrEscapeChangesNothing) {
    for (const bool escape : {false, true}) {
        WireEditor e;
        e.press(WireEditor::kLfo1);
        EXPECT_TRUE(inOverlays(e, e.lfo1));
        e.drag(vec2{150, 100});
        // The cable passes over a socket before it is given up in both variants, so hovering alone
        // must not connect anything.
        e.drag(e.socketPoint(0));
        if (escape) {
            // The key must be reported as handled, and the plug must leave the overlays at once,
            // without waiting for the button to come up.
            EXPECT_TRUE(e.viewMan->handleKeyEvent(AM_ViewControl::kKeyEscape, 0));
            EXPECT_FALSE(inOverlays(e, e.lfo1));
            e.release(e.socketPoint(0));  // the cable was dropped already
        } else {
            e.release(WireEditor::kEmpty);
        }
        EXPECT_FLOAT_EQ(e.selector(0), 0.0f) << escape;
        // Stronger than the value check above: a selector set and then set back would end at 0 as
        // well, but would have left entries here.
        EXPECT_TRUE(e.viewInterface->sent.empty()) << escape;
        EXPECT_FALSE(e.viewMan->canUndo()) << escape;
        EXPECT_FALSE(inOverlays(e, e.lfo1)) << escape;
        EXPECT_FALSE(AM_View_WireIn::isInteracting());
    }
}

TEST(WirePlug, RightDragMovesOrRemovesAllItsCables) {
    struct Case {
        // Dropping on the other plug moves the cables to it, giving both selectors 2; dropping on
        // empty space removes them, giving 0.
        vec2 to;
        float value;  // of both sockets afterwards
    } cases[] = {{WireEditor::kLfo2, 2.0f}, {WireEditor::kEmpty, 0.0f}};
    for (const Case& c : cases) {
        WireEditor e;
        e.dragFromTo(WireEditor::kLfo1, e.socketPoint(0));
        e.dragFromTo(WireEditor::kLfo1, e.socketPoint(1));
        ASSERT_FLOAT_EQ(e.selector(1), 1.0f);
        // Counted after the two connecting drags, so the difference below belongs to the right
        // drag alone.
        const int32_t groups = e.viewMan->getUndoStack().getGroupCount();
        LogCapture log;
        e.dragFromTo(WireEditor::kLfo1, c.to, kRight);
        EXPECT_TRUE(log.has("numWires: 2"));
        for (int32_t k = 0; k < 2; ++k) {
            EXPECT_FLOAT_EQ(e.selector(k), c.value) << k;
            EXPECT_EQ(e.sockets[size_t(k)]->getSource(), c.value != 0 ? e.lfo2 : nullptr);
        }
        // One step undoes the move of both cables.
        EXPECT_EQ(e.viewMan->getUndoStack().getGroupCount(), groups + 1);
        ASSERT_TRUE(e.viewMan->undo());
        EXPECT_FLOAT_EQ(e.selector(0), 1.0f);
        EXPECT_FLOAT_EQ(e.selector(1), 1.0f);
    }
}

TEST(WireSocket, DraggingTheEndToAnotherSocketMovesTheCable) {
    WireEditor e;
    e.dragFromTo(WireEditor::kLfo2, e.socketPoint(0));
    // A press on a connected socket picks up the cable's end there. The drop therefore has to
    // change two selectors: the old one to 0 and the new one to the cable's source.
    e.dragFromTo(e.socketPoint(0), e.socketPoint(1));
    EXPECT_FLOAT_EQ(e.selector(0), 0.0f);
    EXPECT_FLOAT_EQ(e.selector(1), 2.0f);
    EXPECT_EQ(e.sockets[1]->getSource(), e.lfo2);
    // Pulled out into empty space, the cable goes.
    e.dragFromTo(e.socketPoint(1), WireEditor::kEmpty);
    EXPECT_FLOAT_EQ(e.selector(1), 0.0f);
    EXPECT_FALSE(inOverlays(e, e.sockets[1]));
}

TEST(WireSocket, ShiftDragClonesTheCableInANewColour) {
    WireEditor e;
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(0));
    LogCapture log;
    // With shift held, the socket the drag starts from keeps its own cable and the target gets a
    // second one from the same plug.
    e.dragFromTo(e.socketPoint(0), e.socketPoint(1), kShift);
    EXPECT_TRUE(log.has("cloning Wire form source"));
    EXPECT_FLOAT_EQ(e.selector(0), 1.0f);
    EXPECT_FLOAT_EQ(e.selector(1), 1.0f);
    EXPECT_TRUE(e.sockets[0]->isConnected());
    EXPECT_TRUE(e.sockets[1]->isConnected());
    // The clone may not share the colour index, or two cables from one plug could not be told
    // apart.
    EXPECT_NE(e.sockets[0]->getColourIndex(), e.sockets[1]->getColourIndex());
    EXPECT_FALSE(AM_View_WireIn::isInteracting());
}

TEST(WireSocket, AQuickClickRecolours) {
    struct Case {
        // The time from press to release. The limit lies somewhere between 100 and 400 ms, as the
        // first recolours the cable and the second does not.
        uint32_t heldMs;
        bool recoloured;
    } cases[] = {{100, true}, {400, false}};
    for (const Case& c : cases) {
        WireEditor e;
        e.dragFromTo(WireEditor::kLfo1, e.socketPoint(0));
        const int32_t before = e.sockets[0]->getColourIndex();
        // The press comes 1000 ms after the previous event, the fixture's default, which keeps it
        // from counting as a double click.
        e.press(e.socketPoint(0));
        e.release(e.socketPoint(0), 0, c.heldMs);
        EXPECT_EQ(e.sockets[0]->getColourIndex() != before, c.recoloured) << c.heldMs;
        EXPECT_FLOAT_EQ(e.selector(0), 1.0f);
        // Checked in both cases: whether or not the colour changed, plug and socket must end up
        // with the same one.
        EXPECT_EQ(e.lfo1->getWireColour(), e.sockets[0]->getWireColour());
    }
}

TEST(WireSocket, DroppingOnASocketOfTheSameSourceIsCircular) {
    WireEditor e;
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(0));
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(1));
    LogCapture log;
    // Both sockets already hold LFO1, so the drop would connect the source to a place it feeds
    // already.
    e.dragFromTo(e.socketPoint(0), e.socketPoint(1));
    EXPECT_TRUE(log.has("circular, eh?"));
    EXPECT_FLOAT_EQ(e.selector(0), 0.0f);  // the dragged socket lets go
    EXPECT_FLOAT_EQ(e.selector(1), 1.0f);
    // The target also must not have become part of a chain that starts at the dragged socket.
    EXPECT_EQ(e.sockets[1]->getChainedFrom(), nullptr);
}

TEST(WireSocket, HostValuesDecideTheCable) {
    WireEditor e;
    const AM_ViewControl* none = nullptr;
    // The values are set in turn on one socket, so the order counts: 0 has to clear the source
    // found for 2, and the final 1 shows that a valid value still works after two out of range.
    // The selector has five names, so 0 to 4 are valid.
    const std::pair<float, const AM_ViewControl*> cases[] = {
        {2.0f, e.lfo2}, {0.0f, none},
        {3.0f, none},    // "Env1" has no plug: nothing is drawn
        {17.0f, none},   // outside the selector's range: no source
        {-3.0f, none},
        {1.0f, e.lfo1},
    };
    for (const auto& [value, source] : cases) {
        e.hostSets(0, value);
        EXPECT_EQ(e.sockets[0]->getSource(), source) << value;
        EXPECT_EQ(inOverlays(e, e.sockets[0]), source != nullptr) << value;
    }
    // A plug made after the value was set is found when the editor is initialised again.
    e.hostSets(0, 3.0f);
    AM_ViewControl* env = e.add("Wire Out", AM_Rect{20, 120, 24, 24});
    // The part after "Wire@" is what ties a plug to a selector's value name, so the name must be
    // set before the message goes out.
    env->setName("Wire@Env1");
    // Sent from the root so that it reaches the sockets, which then look for their plugs again;
    // the selector's value stays at 3 throughout.
    e.root->sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kInitialise, 0, nullptr);
    EXPECT_EQ(e.sockets[0]->getSource(), env);
    EXPECT_TRUE(inOverlays(e, e.sockets[0]));
}

TEST(WireSocket, ANewCableGoesBelowTheCablesNearItsEnds) {
    WireEditor::Options options;
    options.sockets = 3;
    WireEditor e(options);
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(1));
    e.dragFromTo(WireEditor::kLfo2, e.socketPoint(2));  // far from the other cables
    // Socket 0 sits on the middle of socket 1's cable.
    const vec2* points = nullptr;
    const int32_t n = e.sockets[1]->getCablePoints(points);
    // With at least four points, points[n / 2] is an inner point and not one of the cable's ends.
    ASSERT_GE(n, 4);
    const vec2 middle = points[n / 2];
    e.sockets[0]->moveTo(vec2{middle.x - 12, middle.y - 4});
    e.dragFromTo(WireEditor::kLfo2, e.socketPoint(0));
    const auto& overlays = e.viewMan->getOverlayControls();
    // The list runs from bottom to top, the last entry being drawn over the others. The cables
    // were made for sockets 1, 2 and 0, yet the order is 2, 0, 1, so it does not simply follow
    // creation.
    ASSERT_EQ(overlays.size(), 3u);
    EXPECT_EQ(overlays[0], e.sockets[2]);
    EXPECT_EQ(overlays[1], e.sockets[0]);
    EXPECT_EQ(overlays[2], e.sockets[1]) << "the crossing cable is drawn on top";
}

TEST(WireSocket, DoubleClickRemovesTheCable) {
    WireEditor e;
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(0));
    e.press(e.socketPoint(0));
    e.release(e.socketPoint(0));
    // This press follows the release by 100 ms instead of the default 1000, which makes it the
    // second half of a double click.
    e.press(e.socketPoint(0), 0, 100);
    e.release(e.socketPoint(0));
    EXPECT_FLOAT_EQ(e.selector(0), 0.0f);
    EXPECT_FALSE(inOverlays(e, e.sockets[0]));
}

TEST(WireSocket, TheMenuOffersSourcesOnlyForSmallSelectors) {
    WireEditor::Options options;
    options.bigSelector = true;
    WireEditor e(options);
    AM_View_WireIn& small = *e.sockets[0];
    // The fixture makes two ordinary sockets by default, so the extra one on the selector of 31
    // values has index 2.
    AM_View_WireIn& big = *e.sockets[2];
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(e, small, e.socketPoint(0), "LFO2");
    const std::vector<std::string> texts = vexa_test::menuTexts(menu.items);
    // Guards the iterator range below, which takes the first six texts: five value names and the
    // separator.
    ASSERT_GE(texts.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 6),
              (std::vector<std::string>{"none", "LFO1", "LFO2", "Env1", "Env2", "-"}));
    // The checks show the shared style at its defaults, which holds as long as earlier tests have
    // restored it.
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(menu.items, "slim")));
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(menu.items, "see thru")));
    EXPECT_FLOAT_EQ(e.selector(0), 2.0f);
    EXPECT_EQ(small.getSource(), e.lfo2);
    e.viewMan->commitUndo();
    EXPECT_TRUE(e.viewMan->canUndo());

    const AM_MenuModel& bigMenu = vexa_test::chooseFromMenu(e, big, e.socketPoint(2), nullptr);
    // For the large selector the value names are left out of the menu, but the style entries are
    // still offered.
    EXPECT_EQ(vexa_test::findMenuEntry(bigMenu.items, "LFO1"), nullptr);
    EXPECT_NE(vexa_test::findMenuEntry(bigMenu.items, "thick"), nullptr);
    // It still connects by dragging.
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(2));
    EXPECT_FLOAT_EQ(e.selector(2), 1.0f);
}

TEST(WireSocket, AStyleChoiceIsStoredAndSharedByAllSockets) {
    WireEditor e;
    const AM_Wire::Style saved = AM_Wire::style();
    // The two choices are made on different sockets and yet both land in the one shared style, the
    // second leaving the first in place.
    vexa_test::chooseFromMenu(e, *e.sockets[0], e.socketPoint(0), "thick");
    vexa_test::chooseFromMenu(e, *e.sockets[1], e.socketPoint(1), "x-ray");
    EXPECT_EQ(AM_Wire::style().weight, AM_Wire::kThick);
    EXPECT_EQ(AM_Wire::style().transparency, AM_Wire::kXRay);
    const char* weight = e.viewMan->getPreferenceValue("Wire In", "WireWeight", 0);
    // Without a product record the editor keeps no preferences: then only the style changes.
    if (weight != nullptr) {
        EXPECT_STREQ(weight, "thick");
    }
    std::vector<const AM_PreferenceDefinition*> definitions;
    e.sockets[0]->listPreferences(definitions);
    // The order is fixed: weight first, then transparency; the defaults are stored as the menu's
    // texts and not as numbers.
    ASSERT_EQ(definitions.size(), 2u);
    EXPECT_STREQ(definitions[0]->key, "WireWeight");
    EXPECT_STREQ(definitions[0]->defaultValue, "slim");
    EXPECT_STREQ(definitions[1]->defaultValue, "see thru");
    AM_Wire::style() = saved;
}

TEST(WireSocket, ShaderSettingsAreSharedProperties) {
    WireEditor e;
    const AM_Wire::Style saved = AM_Wire::style();
    std::vector<iView_PropertyInterface::Descriptor> table;
    e.sockets[0]->getPropertyTable(table);
    std::vector<std::string> names;
    for (const auto& d : table)
        names.emplace_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"AmbientLightOffset", "Roundness", "LightNShadow", "HighLight"}));
    std::vector<iView_PropertyInterface::Descriptor> other;
    e.sockets[1]->getPropertyTable(other);
    // Compares addresses, not numbers: both sockets' tables point at the same float, so setting
    // the property on one socket sets it for the other.
    EXPECT_EQ(table[1].value, other[1].value);
    // Entry 1 is Roundness, as the list of names above shows. It has its default of 0.35 here
    // provided that no earlier test left another value behind.
    EXPECT_FLOAT_EQ(*static_cast<float*>(table[1].value), 0.35f);
    AM_Wire::style() = saved;
}

}  // namespace
