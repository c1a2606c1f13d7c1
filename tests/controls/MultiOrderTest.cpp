#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/AM_View_MultiOrder.h"
#include "controls/ControlsFixture.h"
#include "gui/AM_LayoutScript.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// A multi-point wave editor stand-in: records the strip's calls; wave i previews as i / 16.
class FakeMultiPoint : public AM_ViewControl, public iMultiPointClient {
public:
    explicit FakeMultiPoint(AM_ViewMan* viewMan) : AM_ViewControl(viewMan, AM_Rect{0, 100, 50, 50}) { setTypeName("MultiPoint"); }
    void select(int32_t index) override { calls.push_back("select " + std::to_string(index)); }
    void move(int32_t from, int32_t to) override { calls.push_back("move " + std::to_string(from) + " " + std::to_string(to)); }
    void copy(int32_t from, int32_t to) override { calls.push_back("copy " + std::to_string(from) + " " + std::to_string(to)); }
    void morph(int32_t a, int32_t b) override { calls.push_back("morph " + std::to_string(a) + " " + std::to_string(b)); }
    void preview(int32_t index, std::span<float> values) override {
        ++previews;
        for (float& v : values)
            v = float(index) / 16.0f;
    }
    std::vector<std::string> calls;
    int32_t previews = 0;
};

// A 200 x 16 strip at the origin attached to a fake editor, the boxes settled in their slots.
struct StripFixture {
    Editor e;
    AM_View_MultiOrder* strip = nullptr;
    FakeMultiPoint* client = nullptr;

    explicit StripFixture(bool withClient = true) {
        e.start();
        strip = e.addAs<AM_View_MultiOrder>("MultiOrder", AM_Rect{0, 0, 200, 16});
        strip->setName("Order");
        if (withClient) {
            client = new FakeMultiPoint(e.viewMan.get());
            client->setName("Waves");
            e.root->addChild(client);
            strip->setClient(client);
        }
        settle();
        if (client != nullptr)
            client->calls.clear();
    }
    void settle(int32_t ticks = 60) {
        for (int32_t i = 0; i < ticks; ++i)
            strip->timerTick();
    }
    vec2 centreOf(int32_t box) const {
        const AM_Rect& b = strip->getBox(box);
        return vec2{b.x + b.width * 0.5f, b.y + b.height * 0.5f};
    }
};

TEST(MultiOrder, BoxesFlyOutFromTheMiddleAndPreviewsRefreshOneItemPerTick) {
    StripFixture f(false);
    // Without a client the boxes still glide into their slots and previews stay flat.
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(f.strip->getDisplayedPosition(i), float(i) / 16.0f) << i;
        EXPECT_FLOAT_EQ(f.strip->getPreview(i)[0], 0.5f);
    }
    EXPECT_FLOAT_EQ(f.strip->getBox(1).x, 3.5f + (1.0f / 16.0f) * 194.0f);
    EXPECT_FLOAT_EQ(f.strip->getBox(1).width, (200.0f - 36.0f) / 16.0f);
    f.strip->mouseDown(f.centreOf(5), 0);
    EXPECT_EQ(f.strip->getSelectedIndex(), 5);

    // With a client every preview is asked for once, one per tick, stored as 0.5 - 0.4 v.
    auto* client = new FakeMultiPoint(f.e.viewMan.get());
    f.e.root->addChild(client);
    f.strip->setClient(client);
    EXPECT_EQ(f.strip->getPendingPreviews(), 16);
    for (int32_t tick = 1; tick <= 16; ++tick) {
        f.strip->timerTick();
        EXPECT_EQ(client->previews, tick);
    }
    f.strip->timerTick();
    EXPECT_EQ(client->previews, 16);
    EXPECT_FLOAT_EQ(f.strip->getPreview(8)[3], 0.5f - 0.4f * 0.5f);
}

// Hidden, the strip goes on gliding and taking previews but asks for no redraw; shown again it
// is redrawn.
TEST(MultiOrder, AHiddenStripTicksWithoutDirtyingTheScreen) {
    StripFixture f;
    f.strip->setVisible(false);
    f.e.viewMan->drawDirty();
    ASSERT_TRUE(f.e.viewMan->getDirtyArea().isEmpty());
    f.settle(20);
    EXPECT_EQ(f.client->previews, 32);  // all sixteen again after setVisible
    EXPECT_FLOAT_EQ(f.strip->getDisplayedPosition(15), 15.0f / 16.0f);
    EXPECT_TRUE(f.e.viewMan->getDirtyArea().isEmpty());
    f.strip->setVisible(true);
    f.strip->timerTick();
    EXPECT_FALSE(f.e.viewMan->getDirtyArea().intersection(f.strip->getBounds()).isEmpty());
}

TEST(MultiOrder, AControlDragReordersAndTheClientMovesTheWave) {
    struct Case {
        int32_t from;
        float toX;  // where the mouse is released
        int32_t drop;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, 0, 3, {"select 0", "move 0 3", "select 3"}},
        {2, 0, 15, {"select 2", "move 2 15", "select 15"}},  // past the right end: the last slot
        {4, 0, 4, {"select 4", "select 4"}},                 // back on its own slot: no move
    };
    for (const Case& c : cases) {
        StripFixture f;
        const vec2 start = f.centreOf(c.from);
        const float endX = c.drop == 15 ? 400.0f : f.centreOf(c.drop).x;
        f.strip->mouseDown(start, AM_ViewControl::kControl);
        EXPECT_EQ(f.strip->getDragMode(), AM_View_MultiOrder::kReorder);
        f.strip->mouseDrag(vec2{(start.x + endX) * 0.5f, start.y}, 0);
        f.strip->mouseDrag(vec2{endX, start.y}, 0);
        EXPECT_EQ(f.strip->getDropIndex(), c.drop) << c.from;
        const AM_Rect& dragged = f.strip->getBox(c.from);
        EXPECT_LE(dragged.x + dragged.width, 200.0f);  // kept inside the strip
        f.strip->mouseUp(vec2{endX, start.y}, 0);
        EXPECT_EQ(f.client->calls, c.calls) << c.from;
        EXPECT_EQ(f.strip->getSelectedIndex(), c.drop);
        // Every box heads for its own slot again, and the moved one's preview went along.
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(f.strip->getTargetPosition(i), float(i) / 16.0f);
        EXPECT_FLOAT_EQ(f.strip->getPreview(c.drop)[0], 0.5f - 0.4f * float(c.from) / 16.0f);
    }
}

TEST(MultiOrder, SweepsAndPopupEntriesMorphCopyAndExchange) {
    StripFixture f;
    // Box 2 selected, then an Alt sweep from it to 6 morphs the waves between them, asking for
    // the three previews.
    f.strip->mouseDown(f.centreOf(2), 0);
    f.strip->mouseUp(f.centreOf(2), 0);
    f.strip->mouseDown(f.centreOf(2), AM_ViewControl::kAlt);
    f.strip->mouseDrag(f.centreOf(4), AM_ViewControl::kAlt);
    f.strip->mouseDrag(f.centreOf(6), AM_ViewControl::kAlt);
    EXPECT_EQ(f.strip->getTweenStart(), 2);
    f.strip->mouseUp(f.centreOf(6), 0);
    EXPECT_EQ(f.client->calls, (std::vector<std::string>{"select 2", "select 2", "select 4", "select 6", "morph 2 6"}));
    EXPECT_EQ(f.strip->getPendingPreviews(), 3);
    f.settle();

    // The highlight crawls back to the selection: one box per tick or slower.
    EXPECT_EQ(f.strip->getTweenStart(), 6);

    struct Case {
        const char* entry;
        const char* call;
        int32_t pending;
    };
    for (const Case& c : {Case{"Morph", "morph 10 6", 3}, Case{"Duplicate", "copy 6 10", 1}, Case{"Exchange", "move 6 10", 2}}) {
        f.client->calls.clear();
        vexa_test::chooseFromMenu(f.e, *f.strip, f.centreOf(10), c.entry);
        EXPECT_EQ(f.client->calls, std::vector<std::string>{c.call}) << c.entry;
        EXPECT_EQ(f.strip->getPendingPreviews(), c.pending) << c.entry;
        f.settle();
    }
    // A right click on the selected box is a left click: no menu, the selection stays.
    f.client->calls.clear();
    f.strip->mouseDown(f.centreOf(6), AM_ViewControl::kRightButton);
    EXPECT_EQ(f.client->calls, std::vector<std::string>{"select 6"});
}

TEST(MultiOrder, AttachesThroughTheMenuAndScriptsAndForgetsADeletedClient) {
    StripFixture f;
    auto* second = new FakeMultiPoint(f.e.viewMan.get());
    second->setName("Other");
    f.e.root->addChild(second);
    f.strip->setEditable(true);
    const AM_MenuModel& model = vexa_test::chooseFromMenu(f.e, *f.strip, vec2{10, 8}, "Attach MultiPoint/Other");
    const AM_MenuModel::Node* attach = vexa_test::findMenuEntry(model.items, "Attach MultiPoint");
    ASSERT_NE(attach, nullptr);
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(attach->children, "Waves")));
    EXPECT_EQ(f.strip->getClient(), second);
    EXPECT_EQ(f.client->getAttachedStrip(), nullptr);
    EXPECT_EQ(second->getAttachedStrip(), f.strip);

    AM_LayoutWriter writer;
    f.strip->writeProperties(writer);
    EXPECT_NE(writer.text().find("name='clientmultipoint' id='1' value='Other'"), std::string::npos);
    EXPECT_TRUE(f.strip->readProperty("clientmultipoint", 1, "Waves"));
    EXPECT_EQ(f.strip->getClient(), f.client);
    vexa_test::LogCapture log;
    EXPECT_TRUE(f.strip->readProperty("clientmultipoint", 1, "Nobody"));
    EXPECT_EQ(f.strip->getClient(), nullptr);
    EXPECT_NE(log.text().find("WOOOPS... Order wants clientpane Nobody"), std::string::npos);

    // The client deleted first: the strip keeps running without it.
    f.strip->setClient(second);
    second->unlink();
    delete second;
    EXPECT_EQ(f.strip->getClient(), nullptr);
    f.strip->requestPreview(3);
    f.settle();
    // The strip deleted first: the client's strip pointer is cleared.
    f.strip->setClient(f.client);
    f.strip->unlink();
    delete f.strip;
    EXPECT_EQ(f.client->getAttachedStrip(), nullptr);
}

TEST(MultiOrder, DrawsTheSelectedAndTheTweenBoxesInTheirColours) {
    StripFixture f;
    AM_Colour orange("o", 0xFF8000FFu), yellow("y", 0xFFFF00FFu), grey("g", 0x808080FFu), back("b", 0x000000FFu);
    f.strip->setColour(&back, AM_View_MultiOrder::kBackground);
    f.strip->setColour(&grey, AM_View_MultiOrder::kBorder);
    f.strip->setColour(&orange, AM_View_MultiOrder::kSelectBorder);
    f.strip->setColour(&yellow, AM_View_MultiOrder::kTweenBorder);
    f.strip->mouseDown(f.centreOf(9), 0);
    f.strip->mouseUp(f.centreOf(9), 0);
    f.strip->select(9);
    f.strip->mouseDown(f.centreOf(12), AM_ViewControl::kAlt);
    f.settle();
    auto context = f.e.context(200, 16, 2.0f);
    f.strip->draw(*context);
    Editor::savePng(*context, "multi_order_strip");
    auto topEdge = [&](int32_t box) {
        const AM_Rect& b = f.strip->getBox(box);
        return Editor::pixel(*context, int32_t((b.x + b.width * 0.5f) * 2.0f), 1) & 0x00FFFFFFu;
    };
    EXPECT_EQ(topEdge(12), 0xFF8000u);
    EXPECT_EQ(topEdge(10), 0xFFFF00u);
    EXPECT_EQ(topEdge(3), 0x808080u);
}

}  // namespace
