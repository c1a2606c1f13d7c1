/*
 * Builds small control trees on a bare view manager and checks creation, cloning, visibility, hit
 * tests, messages, deletion, colours, captions and properties. The fixture holds one AM_ViewMan
 * and a root pane made on first use; controls added to a parent belong to the tree, while loose
 * ones are kept in a unique_ptr. Messages are answered before the sending call returns, so an
 * effect can be read on the next line, from the records TestKnob keeps or from the view manager.
 * Several tests carry state from one step to the next, so their steps cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/AM_Menu.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewControl_Element.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Pane.h"
#include "guisupport/GuiTestTypes.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::TestKnob;

class ControlTree : public ::testing::Test {
protected:
    void SetUp() override { vexa_test::registerTestTypes(); }

    // Creates a control through the registry and answers null when the type is unknown or the
    // control is not a T. The given bounds override the type's default size. The caller owns the
    // result until a parent takes it.
    template <class T = AM_ViewControl>
    T* make(const char* type, AM_Rect bounds) {
        return dynamic_cast<T*>(AM_View_ControlsRegistrar::get().createControl(type, &viewMan, &bounds));
    }
    // A root pane of 200 x 200 that the view manager owns.
    AM_View_Pane* root() {
        if (viewMan.getRootControl() == nullptr)
            viewMan.setRootControl(make<AM_View_Pane>("Pane", AM_Rect{0, 0, 200, 200}));
        return dynamic_cast<AM_View_Pane*>(viewMan.getRootControl());
    }

    // A member, so it outlives the controls that a test holds in local unique_ptrs and that refer
    // to it.
    AM_ViewMan viewMan;
};

TEST_F(ControlTree, RegistryMakesNamedControlsWithDefaultBoundsAndRefusesUnknownTypes) {
    auto& registrar = AM_View_ControlsRegistrar::get();
    vexa_test::LogCapture log;
    EXPECT_EQ(registrar.createControl("NoSuchType", &viewMan), nullptr);
    EXPECT_TRUE(log.hasLine("ERROR: unknown control type NoSuchType")) << log.text();

    std::unique_ptr<AM_ViewControl> first(registrar.createControl("TestKnob", &viewMan));
    std::unique_ptr<AM_ViewControl> second(registrar.createControl("StaticText", &viewMan));
    // The serial runs across types, so the second control is 2 although it is the first
    // StaticText; the refused type above used up no number.
    EXPECT_STREQ(first->getName(), "TestKnob 1");
    EXPECT_STREQ(second->getName(), "StaticText 2");
    EXPECT_EQ(first->getBounds(), (AM_Rect{0, 0, 40, 40}));
    EXPECT_EQ(second->getBounds(), (AM_Rect{0, 0, 200, 20}));
    EXPECT_STREQ(first->getTypeName(), "TestKnob");
    ASSERT_NE(registrar.findType("TestKnob"), nullptr);
    EXPECT_EQ(registrar.findType("TestKnob")->flags, 0x1700u);

    AM_ViewMan other;  // serials count per view manager
    std::unique_ptr<AM_ViewControl> third(registrar.createControl("TestKnob", &other));
    EXPECT_STREQ(third->getName(), "TestKnob 1");
    EXPECT_NE(registrar.findValueToString("generic"), nullptr);
}

TEST_F(ControlTree, CloneCopiesChildrenAndLogsAChildThatCannotBeCloned) {
    AM_View_Pane* pane = make<AM_View_Pane>("Pane", AM_Rect{10, 10, 100, 100});
    std::unique_ptr<AM_ViewControl> owner(pane);
    // The last argument, true, takes the bounds as relative to the parent: 5 + 10 puts the knob at
    // (15, 15), the place the copy's child must have below.
    pane->addChild(make("TestKnob", AM_Rect{5, 5, 20, 20}), 2, true);
    // Made without the registry and given a factory that answers null, to force the failure that
    // clone has to get past.
    auto* stubborn = new AM_ViewControl(&viewMan, AM_Rect{0, 0, 5, 5});
    stubborn->setCloneFactory([](AM_ViewMan*, const AM_Rect*) -> AM_ViewControl* { return nullptr; });
    pane->addChild(stubborn, 1, false);

    vexa_test::LogCapture log;
    std::unique_ptr<AM_ViewControl> copy(pane->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getTypeName(), "Pane");
    EXPECT_NE(std::string(copy->getName()), pane->getName());
    // The knob alone is copied; the child that failed is left out and the clone still succeeds.
    ASSERT_EQ(copy->countChildren(), 1);
    AM_ViewControl* child = copy->getFirstChildControl();
    EXPECT_STREQ(child->getTypeName(), "TestKnob");
    EXPECT_EQ(child->getBounds(), (AM_Rect{15, 15, 20, 20}));
    EXPECT_EQ(child->getLayerMask(), 2u);
    EXPECT_TRUE(log.hasLine(std::string("ERROR: couldn't clone child of ") + pane->getName())) << log.text();
}

TEST_F(ControlTree, VisibilityFollowsOwnFlagsParentsAndPaneLayers) {
    AM_View_Pane* pane = root();
    pane->setLayerName(0, "Main");
    pane->setLayerName(1, "Mod");
    AM_ViewControl* onMain = make("TestKnob", AM_Rect{0, 0, 10, 10});
    AM_ViewControl* onMod = make("TestKnob", AM_Rect{0, 0, 10, 10});
    AM_ViewControl* onBoth = make("TestKnob", AM_Rect{0, 0, 10, 10});
    // The mask has one bit per layer: 1 is layer 0, 2 is layer 1, and 3 puts the control on both.
    pane->addChild(onMain, 1);
    pane->addChild(onMod, 2);
    pane->addChild(onBoth, 3);
    auto* inner = make<AM_View_Pane>("Pane", AM_Rect{0, 0, 50, 50});
    pane->addChild(inner, 2);
    // nested is on layer 0 of inner, which inner shows, but inner itself lies on layer 1 of the
    // root. So nested is seen only while the root shows layer 1.
    AM_ViewControl* nested = make("TestKnob", AM_Rect{0, 0, 10, 10});
    inner->addChild(nested, 1);

    struct Case { int32_t layer; bool main, mod, both, nested; };
    for (const Case& c : {Case{0, true, false, true, false}, Case{1, false, true, true, true}}) {
        pane->showLayer(c.layer);
        EXPECT_EQ(onMain->isVisible(true), c.main) << c.layer;
        EXPECT_EQ(onMod->isVisible(true), c.mod) << c.layer;
        EXPECT_EQ(onBoth->isVisible(true), c.both) << c.layer;
        EXPECT_EQ(nested->isVisible(true), c.nested) << c.layer;
        EXPECT_TRUE(onMod->isVisible(false));  // the own flag alone
    }
    EXPECT_TRUE(pane->showLayer("Main"));
    EXPECT_EQ(pane->getCurrentLayer(), 0);
    EXPECT_FALSE(pane->showLayer("Nothing"));
    // Two layers are named, so 99 ends at index 1. That leaves the layer of inner in front, and
    // the setVisible call below is what hides nested.
    pane->showLayer(99);  // clamped
    EXPECT_EQ(pane->getCurrentLayer(), 1);

    inner->setVisible(false);
    EXPECT_FALSE(nested->isVisible(true));
    EXPECT_TRUE(nested->isVisible(false));
    // A child added to a hidden parent is hidden too.
    AM_ViewControl* late = make("TestKnob", AM_Rect{0, 0, 10, 10});
    inner->addChild(late, 1);
    EXPECT_FALSE(late->isVisible(false));
    // setVisible applies only when the layer mask matches.
    onMod->setVisible(false, 1);
    EXPECT_TRUE(onMod->isVisible(false));
    // The mask argument is tested against the control's own mask: 1 & 2 is 0 and changed nothing
    // above, 2 & 2 matches.
    onMod->setVisible(false, 2);
    EXPECT_FALSE(onMod->isVisible(false));
}

TEST_F(ControlTree, HitTestsFindTheTopmostVisibleControl) {
    AM_View_Pane* pane = root();
    // The two knobs overlap between 40 and 60 on both axes, so (45, 45) lies in both while (20,
    // 20) lies in below alone.
    AM_ViewControl* below = make("TestKnob", AM_Rect{10, 10, 50, 50});
    AM_ViewControl* above = make("TestKnob", AM_Rect{40, 40, 50, 50});
    auto* glass = make<AM_View_Pane>("Pane", AM_Rect{100, 100, 80, 80});
    pane->addChild(below, 1);
    pane->addChild(above, 1);
    pane->addChild(glass, 1);
    ASSERT_TRUE(glass->readProperty("clickThrough", 0, "YES"));
    AM_ViewControl* hidden = make("TestKnob", AM_Rect{150, 10, 20, 20});
    pane->addChild(hidden, 1);
    hidden->setVisible(false);

    struct Case { vec2 at; AM_ViewControl* expected; bool editMode; };
    const Case cases[] = {
        {{20, 20}, below, false},
        {{45, 45}, above, false},  // the later child lies on top
        {{120, 120}, pane, false}, // click-through pane: the pane below answers
        {{120, 120}, glass, true}, // not in edit mode
        {{155, 15}, pane, false},  // hidden
        {{155, 15}, hidden, true}, // edit mode: rectangles only
        {{250, 20}, nullptr, false},
    };
    for (const Case& c : cases) {
        // Edit mode is switched on the root for each case, and that is enough for glass and hidden
        // to answer too.
        pane->setEditable(c.editMode);
        EXPECT_EQ(pane->getControlInPoint(c.at), c.expected) << c.at.x << ", " << c.at.y << " edit " << c.editMode;
    }
    pane->setEditable(false);
    std::vector<AM_ViewControl*> seen;
    // Priority 2 exceeds the limit of 1 passed to collectVisibleAt, so below is left out although
    // it is visible; above keeps its default and is collected.
    below->setHitPriority(2);
    pane->collectVisibleAt(seen, 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), below), 0);  // priority above 1
    EXPECT_EQ(std::count(seen.begin(), seen.end(), above), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), hidden), 0);
}

// The steps share one tree and build on each other: the connections, flags and current layer left
// by one are the starting point of the next.
TEST_F(ControlTree, BaseMessages) {
    AM_View_Pane* pane = root();
    pane->setLayerName(0, "Osc");
    pane->setLayerName(1, "Filter");
    auto* a = make<TestKnob>("TestKnob", AM_Rect{0, 0, 10, 10});
    auto* b = make<TestKnob>("TestKnob", AM_Rect{0, 0, 10, 10});
    auto* c = make<TestKnob>("TestKnob", AM_Rect{0, 0, 10, 10});
    pane->addChild(a, 3);
    pane->addChild(b, 3);
    pane->addChild(c, 3);

    // 34: the selected controls visit the starter in selection order.
    viewMan.selectControl(c, true);
    // Here true adds to the selection instead of replacing it, so c stays first.
    viewMan.selectControl(a, true);
    viewMan.selectionMessage(b, 1234, 7);
    ASSERT_EQ(b->visits.size(), 2u);
    EXPECT_EQ(b->visits[0].first, c);
    EXPECT_EQ(b->visits[1].first, a);
    EXPECT_EQ(b->visits[0].second, 1234);
    EXPECT_EQ(viewMan.getSelection().size(), 2u);
    EXPECT_NE(a->getEditFlags() & AM_ViewControl::kSelected, 0u);
    viewMan.selectControl(nullptr, false);
    EXPECT_TRUE(viewMan.getSelection().empty());
    EXPECT_EQ(a->getEditFlags() & AM_ViewControl::kSelected, 0u);

    // 47, 49, 50: each matching control adds itself to the menu being built as a choice of
    // kind 16 with itself as data, checked when it is the current one; a control being disposed
    // stays out, and so do panes of one layer for 47.
    auto* single = make<AM_View_Pane>("Pane", AM_Rect{0, 0, 20, 20});
    pane->addChild(single, 1);
    // From here to setEditFlags(0), c counts as being disposed and must be missing from the
    // listings.
    c->setEditFlags(c->getEditFlags() | AM_ViewControl::kDisposing);
    AM_MenuBuilder& menu = viewMan.getMenuBuilder();
    // Runs one listing: opens a menu, broadcasts the message to the controls and reads back what
    // they added as pairs of name and check mark. The EXPECTs inside hold for each entry except
    // sub-menu headers, which are skipped.
    auto listed = [&](AM_ViewControl* sender, int32_t message, void* record) {
        menu.begin(nullptr, vec2{}, 0);
        // For kListPanes the integer names the sub-menu that the panes add themselves to, so it
        // has to exist before the message goes out.
        const int32_t sub = message == AM_ViewMessage::kListPanes ? menu.addSubMenu(0, "Attach Pane", nullptr) : 0;
        sender->sendMessage(AM_ViewMessage::kControlMask, message, sub, record);
        std::vector<std::pair<std::string, bool>> out;
        for (int32_t i = 0; i < menu.getItemCount(); ++i) {
            const AM_MenuItem* item = menu.getItem(i);
            if ((item->flags & AM_MenuFlags::kSubMenu) != 0)
                continue;
            EXPECT_EQ(AM_MenuCommand::kind(item->command), AM_ViewMessage::kObjectChoice);
            EXPECT_NE(item->data, nullptr);
            EXPECT_STREQ(static_cast<AM_ViewControl*>(item->data)->getName(), item->text.c_str());
            out.emplace_back(item->text, (item->flags & AM_MenuFlags::kChecked) != 0);
        }
        // Closes the menu, so the next listing starts empty and the plain message below finds none
        // open.
        menu.clear();
        return out;
    };
    AM_ControlTypeQuery query{"TestKnob", b};
    using Listing = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(listed(single, AM_ViewMessage::kListControlsOfType, &query), (Listing{{a->getName(), false}, {b->getName(), true}}));
    EXPECT_EQ(listed(a, AM_ViewMessage::kListAttachablePanes, pane), (Listing{{pane->getName(), true}}));
    EXPECT_EQ(listed(a, AM_ViewMessage::kListPanes, single), (Listing{{pane->getName(), false}, {single->getName(), true}}));
    a->sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kListPanes, 0, single);
    EXPECT_EQ(menu.getItemCount(), 0);  // no menu is being built
    c->setEditFlags(0);

    // 53: a follower hears a changed value once, the control setting it never hears its own.
    ASSERT_TRUE(b->connectListener(0, a, 0));
    ASSERT_TRUE(c->connectListener(0, a, 0));
    const float v = 0.25f;
    // b is a follower and sets the value of a through its own listener port: a takes 0.25, c hears
    // it, and b gets no echo.
    b->setListenerValue(0, &v);
    EXPECT_EQ(a->getValue(0), 0.25f);
    EXPECT_TRUE(b->heard.empty());
    ASSERT_EQ(c->heard.size(), 1u);
    EXPECT_EQ(c->heard[0], (std::pair<int32_t, float>{0, 0.25f}));
    const float w = 0.5f;
    // Set on a itself, the change reaches both followers: b gets its first notice, c its second.
    a->setPortValue(0, &w);
    EXPECT_EQ(b->heard.size(), 1u);
    EXPECT_EQ(c->heard.size(), 2u);
    // Connections to a port that does not exist are refused, on the listening side (5) as on the
    // source side (9).
    EXPECT_FALSE(a->connectListener(5, b, 0));
    EXPECT_FALSE(b->connectListener(0, a, 9));

    // 59: a pane takes the sending control with the integer as its layer mask.
    auto* target = make<AM_View_Pane>("Pane", AM_Rect{0, 0, 50, 50});
    pane->addChild(target, 1);
    // c still belongs to the root here; the message moves it over, so no unlink is needed first.
    target->receiveMessage(c, AM_ViewMessage::kMoveIntoPane, 4, nullptr);
    EXPECT_EQ(c->getParent(), target);
    EXPECT_EQ(c->getLayerMask(), 4u);

    // 78: a selection name switches panes to the layer of that name.
    viewMan.setSelectionName("Filter");
    EXPECT_EQ(pane->getCurrentLayer(), 1);
    viewMan.setSelectionName("Osc");
    EXPECT_EQ(pane->getCurrentLayer(), 0);

    // 100: a child on a hidden layer is brought into view by its pane.
    auto* second = make<TestKnob>("TestKnob", AM_Rect{0, 0, 10, 10});
    pane->addChild(second, 2);
    EXPECT_FALSE(second->isVisible(true));
    // Not a plain query: it makes the pane switch to a layer that holds the child.
    EXPECT_TRUE(second->isVisibleInParent());
    EXPECT_EQ(pane->getCurrentLayer(), 1);
    EXPECT_TRUE(second->isVisible(true));
}

TEST_F(ControlTree, DeletingOneControlTellsTheOthersOnceAndATeardownTellsNobody) {
    AM_View_Pane* pane = root();
    auto* watcher = make<TestKnob>("TestKnob", AM_Rect{0, 0, 10, 10});
    auto* doomed = make<TestKnob>("TestKnob", AM_Rect{0, 0, 10, 10});
    auto* other = make<TestKnob>("TestKnob", AM_Rect{0, 0, 10, 10});
    pane->addChild(watcher, 1);
    pane->addChild(doomed, 1);
    pane->addChild(other, 1);
    // doomed enters the selection and the display listeners first, to show that its deletion
    // clears both.
    viewMan.selectControl(doomed, true);
    viewMan.addDisplayListener(doomed);
    // Out of the tree first, then deleted, so the pane keeps no pointer to it and counts 2
    // children afterwards.
    doomed->unlink();
    delete doomed;
    ASSERT_EQ(watcher->destroyedNotices.size(), 1u);
    EXPECT_EQ(watcher->destroyedNotices[0], doomed);
    EXPECT_EQ(other->destroyedNotices.size(), 1u);
    EXPECT_TRUE(viewMan.getSelection().empty());
    EXPECT_EQ(viewMan.getNextDisplayListener(nullptr), nullptr);
    EXPECT_EQ(pane->countChildren(), 2);

    // The view manager's teardown deletes the tree without notices (no use of half-deleted
    // siblings: AddressSanitizer watches this).
    viewMan.setRootControl(nullptr);
    // watcher and other went with the tree, so their pointers must not be used from here on.
    EXPECT_EQ(viewMan.getRootControl(), nullptr);
}

TEST_F(ControlTree, ColourBroadcastsReachEachSkinColourOnceAndCannotClearTheSendersHost) {
    // A sender that counts the answers it gets.
    struct Asker : public AM_Object {
        Asker() : AM_Object(0x8000) {}
        void receiveMessage(AM_Object* sender, int32_t message, int32_t, void*) override {
            // 57 is the number the asker put into its request; whoever answers sends it back as
            // the message.
            if (message == 57)
                answers.push_back(sender);
            // Takes the asker off its host, which makes it visible if an answer ever arrives as
            // kMsgHostClosing.
            if (message == AM_Object::kMsgHostClosing)
                setHost(nullptr);
        }
        std::vector<AM_Object*> answers;
    };
    auto* panel = new AM_Colour("panel", 0x203040FF);
    auto* gradient = new AM_Colour("GRADIENT");
    // A colour inside a gradient must not answer for itself: the count below expects globals + 2,
    // not + 3.
    gradient->addElement(new AM_Colour("end", 0xFFFFFFFF));
    viewMan.addColour(panel);
    viewMan.addColour(gradient);
    Asker asker;
    asker.setHost(&viewMan.getObjectHost());
    asker.sendMessage(AM_Colour::kCategoryMask, AM_Object::kMsgAnswerRequest, 57, nullptr);
    const size_t globals = viewMan.getGlobalColours().size();
    EXPECT_EQ(asker.answers.size(), globals + 2);
    EXPECT_EQ(std::count(asker.answers.begin(), asker.answers.end(), panel), 1);
    EXPECT_EQ(std::count(asker.answers.begin(), asker.answers.end(), gradient), 1);
    // Asks for an answer numbered 0. If it came back as a host-closing message, the asker would
    // drop its host and the next check would fail.
    asker.sendMessage(0x1000, AM_Object::kMsgAnswerRequest, 0, nullptr);
    EXPECT_EQ(asker.getHost(), &viewMan.getObjectHost());
    asker.setHost(nullptr);

    EXPECT_EQ(viewMan.findColour("panel"), panel);
    EXPECT_EQ(viewMan.findColour(nullptr), panel);
    EXPECT_NE(viewMan.findColour("WireC3"), nullptr);
    // Not added by this test, so it comes with the view manager; 0x5090FFFF is red 80, green 144,
    // blue 255, fully opaque.
    EXPECT_EQ(viewMan.findColour("WireC3")->toRGBA32(), 0x5090FFFFu);
    EXPECT_TRUE(panel->isPersistent());
    // Slots take "default" + name, and a missing "Text" colour is black.
    viewMan.addColour(new AM_Colour("defaultBackground", 0x11223344));
    std::unique_ptr<AM_ViewControl> knob(AM_View_ControlsRegistrar::get().createControl("TestKnob", &viewMan));
    // Slot 0 is named Background and picks up "defaultBackground"; slot 1 is Text, for which no
    // default exists yet.
    EXPECT_EQ(knob->getColour(0), viewMan.findColour("defaultBackground"));
    EXPECT_EQ(knob->getColour(1), viewMan.findColour("black"));
    // A skin's "default" colour comes before black, so text stays readable on a dark skin.
    viewMan.addColour(new AM_Colour("default", 0xD8DCE2FF));
    std::unique_ptr<AM_ViewControl> later(AM_View_ControlsRegistrar::get().createControl("TestKnob", &viewMan));
    EXPECT_EQ(later->getColour(1), viewMan.findColour("default"));
}

TEST_F(ControlTree, CaptionLabelsAreFirstChildrenAlignedByTheirCode) {
    auto* knob = make<TestKnob>("TestKnob", AM_Rect{100, 100, 40, 40});
    auto* inner = make<TestKnob>("TestKnob", AM_Rect{100, 100, 5, 5});
    root()->addChild(knob, 1);
    knob->addChild(inner, 1);
    EXPECT_EQ(knob->getLabelText(), nullptr);
    struct Case { int32_t code; AM_Rect expected; };  // labels are 60 x 12
    // The knob spans 100 to 140. A centred label sits at x = 100 + (40 - 60) / 2 = 90 and y = 100
    // + (40 - 12) / 2 = 114; above is 100 - 12 = 88, left is 100 - 60 = 40, below and right start
    // at 140. Fill takes the knob's own rectangle, here with 7 in the low bits.
    const Case cases[] = {
        {AM_ViewControl::kLabelCentred << 8, {90, 114, 60, 12}}, {AM_ViewControl::kLabelAbove << 8, {90, 88, 60, 12}},
        {AM_ViewControl::kLabelBelow << 8, {90, 140, 60, 12}},   {AM_ViewControl::kLabelLeft << 8, {40, 114, 60, 12}},
        {AM_ViewControl::kLabelRight << 8, {140, 114, 60, 12}},  {AM_ViewControl::kLabelFill << 8 | 7, {100, 100, 40, 40}},
    };
    for (const Case& c : cases) {
        AM_ViewControl* label = knob->createLabel(c.code);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getBounds(), c.expected) << c.code;
        EXPECT_EQ(knob->getFirstChildControl(), label);
        EXPECT_EQ(label->getLayerMask(), 0xFFFFFFFFu);
        EXPECT_TRUE(label->isVisible(true));
        EXPECT_STREQ(knob->getLabelText(), knob->getName());
        EXPECT_STREQ(label->getLabelText(), knob->getName());  // a label answers its own text
        label->unlink();
        delete label;
    }
    knob->createLabel(0);
    knob->setLabelText("Cutoff");
    EXPECT_STREQ(knob->getLabelText(), "Cutoff");
    // A prototype shows no caption.
    auto* copy = make<TestKnob>("TestKnob", AM_Rect{0, 0, 10, 10});
    root()->addChild(copy, 1);
    // The property is read on copy but marks knob, the control it names.
    ASSERT_TRUE(copy->readProperty("prototype", 0, knob->getName()));
    EXPECT_TRUE(knob->isPrototype());
    EXPECT_EQ(knob->getLabelText(), nullptr);
    knob->setLabelText("ignored");
    // The label still exists with its old text; the control merely withholds it, so the label is
    // asked directly.
    EXPECT_STREQ(dynamic_cast<AM_CaptionLabel*>(knob->getFirstChildControl())->getLabelText(), "Cutoff");
}

TEST_F(ControlTree, TimerChainMembershipAndElementSlotRequests) {
    auto* knob = make<TestKnob>("TestKnob", AM_Rect{0, 0, 10, 10});
    root()->addChild(knob, 1);
    knob->setInTimerChain(true);
    // The second call must not enter the knob twice; a single false then takes it out again.
    knob->setInTimerChain(true);
    EXPECT_TRUE(knob->isInTimerChain());
    EXPECT_EQ(viewMan.getTimerChain(), std::vector<AM_ViewControl*>{knob});
    knob->setInTimerChain(false);
    EXPECT_FALSE(knob->isInTimerChain());
    EXPECT_TRUE(viewMan.getTimerChain().empty());

    // An element names the colours and graphics it wants; the host finds them by index.
    struct Column : AM_ViewControl_Element {
        Column() {
            wantColour("Header", &header);
            // A name of 40 characters is cut to 31; names that differ only after that point become
            // equal.
            wantColour(std::string(40, 'c').c_str(), &cell);
            wantGraphic("Arrow", &arrow);
        }
        int32_t header = -1, cell = -1, arrow = -1;
    } column;
    ASSERT_EQ(column.getNumColourInfos(), 2);
    EXPECT_STREQ(column.getColourInfo(0)->name, "Header");
    EXPECT_EQ(std::string(column.getColourInfo(1)->name), std::string(31, 'c'));
    *column.getColourInfo(1)->index = 4;
    // Writing through the request lands in the member, which is how the host hands over the index
    // it found.
    EXPECT_EQ(column.cell, 4);
    EXPECT_EQ(column.getColourInfo(2), nullptr);
    EXPECT_EQ(column.getColourInfo(-1), nullptr);
    ASSERT_EQ(column.getNumGraphicInfos(), 1);
    EXPECT_EQ(column.getGraphicInfo(0)->index, &column.arrow);
    EXPECT_EQ(column.getGraphicInfo(1), nullptr);
}

TEST_F(ControlTree, PropertiesByName) {
    auto* knob = make<TestKnob>("TestKnob", AM_Rect{0, 0, 10, 10});
    std::unique_ptr<AM_ViewControl> owner(knob);
    struct Case { const char* name; int32_t id; const char* value; bool accepted; };
    // Names are case-sensitive, and a bad value, name or slot is refused. Steps takes a word as
    // well as a number: "fine" gives 2, and "1" further down gives 1.
    const Case cases[] = {
        {"Sensitivity", 0, "2.5", true}, {"Steps", 0, "fine", true}, {"Inverted", 0, "yes", true},
        {"Caption", 0, "Cutoff", true},  {"colour", 1, "red", true},  {"colour", 7, "red", false},
        {"sensitivity", 0, "2", false},  {"Sensitivity", 0, "abc", false}, {"NoSuch", 0, "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(knob->readProperty(c.name, c.id, c.value), c.accepted) << c.name << " " << c.value;
    EXPECT_EQ(knob->sensitivity, 2.5f);
    EXPECT_EQ(knob->steps, 2);
    EXPECT_TRUE(knob->inverted);
    EXPECT_STREQ(knob->caption, "Cutoff");
    EXPECT_EQ(knob->getColour(1), viewMan.findColour("red"));
    EXPECT_TRUE(knob->readProperty("Steps", 0, "1"));
    EXPECT_EQ(knob->steps, 1);

    vexa_test::LogCapture log;
    std::unique_ptr<AM_ViewControl> text(AM_View_ControlsRegistrar::get().createControl("StaticText", &viewMan));
    // An unknown font still returns true; the log line is what tells that it was not found.
    EXPECT_TRUE(text->readProperty("font", 0, "NoSuchFont"));
    EXPECT_TRUE(log.hasLine(std::string(text->getName()) + " - Font unavailable: NoSuchFont")) << log.text();
    std::vector<iView_PropertyInterface::Descriptor> table;
    EXPECT_EQ(text->getPropertyTable(table), 4);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_STREQ(table[0].name, "FontSize");
    EXPECT_EQ(table[0].defaultValue, 9.0f);
    EXPECT_STREQ(table[3].name, "FontVAlignment");
}

}  // namespace
