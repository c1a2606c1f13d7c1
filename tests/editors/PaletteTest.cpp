#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "editors/AM_View_Palette.h"
#include "editors/EditorsFixture.h"
#include "gui/AM_LayoutScript.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// A control that offers `count` items: 'a', 'b', ... of kind 2 (tools), with item 'b' invisible
// when hideSecond; a click turns the item on and records it.
class ToolClient : public AM_ViewControl, public iPaletteClient {
public:
    ToolClient(AM_ViewMan* viewMan, const char* name, int32_t count) : AM_ViewControl(viewMan, AM_Rect{0, 0, 10, 10}) {
        setName(name);
        // One entry more than count stays as constructed. getPaletteItems returns a bare pointer
        // with no length, so this spare entry marks the end of the list.
        items_.resize(size_t(count) + 1);
        for (int32_t k = 0; k < count; ++k) {
            PaletteItem& item = items_[size_t(k)];
            item.code = uint32_t('a' + k);
            std::snprintf(item.text, sizeof(item.text), "%c", char('A' + k));
            item.visible = item.enabled = 1;
            // The third item is inert, so any client with three or more items also covers a cell
            // that must not react.
            item.kind = k == 2 ? PaletteItem::kInert : PaletteItem::kTool;
        }
    }
    const PaletteItem* getPaletteItems() override {
        // The size includes the spare entry, so more than 2 means at least two real items. With
        // one item, items_[1] is the end entry and must stay untouched.
        if (items_.size() > 2)
            items_[1].visible = hideSecond ? 0 : 1;
        for (PaletteItem& item : items_)
            item.on = item.code == current ? 1 : 0;
        return items_.data();
    }
    void paletteItemChanged(uint32_t code, bool on) override {
        clicks.emplace_back(code, on);
        // Only switching on changes current. A request for off is recorded, yet the item still
        // reports itself as on at the next getPaletteItems.
        if (on)
            current = code;
        // The client may be unconnected, hence the null check. Laying out again lets the palette
        // pick up the changed on flags.
        if (getPalette() != nullptr)
            getPalette()->layoutItems();
    }
    std::vector<std::pair<uint32_t, bool>> clicks;
    uint32_t current = 0;
    bool hideSecond = false;

private:
    std::vector<PaletteItem> items_;
};

struct PaletteFixture {
    PaletteFixture() {
        e.start(200, 200);
        a = e.addAs<AM_View_Palette>("Palette", AM_Rect{0, 0, 20, 200});
        b = e.addAs<AM_View_Palette>("Palette", AM_Rect{30, 0, 20, 200});
    }
    // The new client becomes a child of the root view, so a test that deletes one itself has to
    // unlink it first.
    ToolClient* client(const char* name, int32_t count) {
        auto* c = new ToolClient(e.viewMan.get(), name, count);
        e.root->addChild(c, 1, false);
        return c;
    }
    vexa_test::EditorsEditor e;
    AM_View_Palette* a = nullptr;
    AM_View_Palette* b = nullptr;
};

TEST(Palette, ClientsMoveBetweenPalettesUpToEightAndLeaveNoPointerBehind) {
    PaletteFixture f;
    ToolClient* one = f.client("one", 3);
    f.a->connectClient(one, true);
    EXPECT_EQ(one->getPalette(), f.a);
    // Connecting to a second palette is enough to leave the first; no explicit disconnect is made.
    f.b->connectClient(one, true);
    EXPECT_FALSE(f.a->isClientConnected(one));
    EXPECT_TRUE(f.b->isClientConnected(one));
    EXPECT_EQ(one->getPalette(), f.b);

    std::vector<ToolClient*> many;
    // Palette a is empty again here, because "one" moved to b. The first eight of these nine fill
    // it and the ninth is refused, leaving its palette pointer null.
    for (int i = 0; i < 9; ++i)
        many.push_back(f.client(("c" + std::to_string(i)).c_str(), 1));
    for (ToolClient* c : many)
        f.a->connectClient(c, true);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(f.a->isClientConnected(many[size_t(i)]));
    EXPECT_FALSE(f.a->isClientConnected(many[8]));
    EXPECT_EQ(many[8]->getPalette(), nullptr);

    // A client that is destroyed leaves its palette; a palette destroyed lets its clients go.
    many[0]->unlink();
    delete many[0];
    EXPECT_EQ(f.a->getClients()[0], nullptr);
    f.b->unlink();
    delete f.b;
    EXPECT_EQ(one->getPalette(), nullptr);
}

TEST(Palette, CellsFollowTheFirstClientsVisibleItems) {
    PaletteFixture f;
    ToolClient* wide = f.client("wide", 20);
    f.a->connectClient(wide, true);
    f.a->layoutItems();
    // Twenty items are offered but only the first 16 get cells, so the last cell holds 'a' + 15,
    // which is 'p'.
    ASSERT_EQ(f.a->getCells().size(), 16u);
    EXPECT_EQ(f.a->getCells()[15].item.code, uint32_t('a' + 15));
    struct Case {
        bool vertical;
        AM_Rect second;
    };
    ToolClient* few = f.client("few", 3);
    f.b->connectClient(few, true);
    // A cell's side is the palette's size across the layout direction. Palette b is 20 by 200 at x
    // 30: vertically the cells are 20 square and the second starts at y 20; horizontally they are
    // 200 square and it starts at x 30 + 200 = 230.
    for (const Case c : {Case{true, AM_Rect{30, 20, 20, 20}}, Case{false, AM_Rect{230, 0, 200, 200}}}) {
        ASSERT_TRUE(f.b->readProperty("Vertical", 0, c.vertical ? "YES" : "NO"));
        f.b->layoutItems();
        ASSERT_EQ(f.b->getCells().size(), 3u);
        const AM_Rect r = f.b->getCells()[1].rect;
        EXPECT_EQ(r.x, c.second.x);
        EXPECT_EQ(r.y, c.second.y);
        EXPECT_EQ(r.width, c.second.width);
        EXPECT_EQ(r.height, c.second.height);
    }
    // An invisible item gets no cell.
    few->hideSecond = true;
    f.b->layoutItems();
    // The cells close up: with 'b' hidden, 'c' moves to index 1. Being inert does not cost it its
    // cell.
    ASSERT_EQ(f.b->getCells().size(), 2u);
    EXPECT_EQ(f.b->getCells()[1].item.code, uint32_t('c'));
}

TEST(Palette, ClicksGoToTheFirstClientForToolAndToggleItemsOnly) {
    PaletteFixture f;
    EXPECT_FALSE(f.a->mouseDown(vec2{10, 10}, 0));  // no client: ignored
    ToolClient* first = f.client("first", 3);
    ToolClient* second = f.client("second", 3);
    f.a->connectClient(first, true);
    f.a->connectClient(second, true);
    // Cells are 20 high here, so y 30 falls in cell 1 (20 to 40) and y 50 in cell 2 (40 to 60).
    EXPECT_TRUE(f.a->mouseDown(vec2{10, 30}, 0));  // cell 1: 'b'
    EXPECT_TRUE(f.a->mouseDown(vec2{10, 30}, 0));  // on again: asks for off
    EXPECT_TRUE(f.a->mouseDown(vec2{10, 50}, 0));  // cell 2: kind 0, no reaction
    // The inert press was still consumed, as mouseDown returned true, but it adds no entry.
    EXPECT_EQ(first->clicks, (std::vector<std::pair<uint32_t, bool>>{{'b', true}, {'b', false}}));
    EXPECT_TRUE(second->clicks.empty());
}

TEST(Palette, ScriptLinesAndTheClientsMenu) {
    PaletteFixture f;
    ToolClient* tool = f.client("Tool", 2);
    // This control is itself a palette and no iPaletteClient, so connecting it by name must fail.
    // The property line still counts as read, the failure is logged and slot 0 stays empty.
    AM_ViewControl* plain = f.e.add("Palette", AM_Rect{60, 0, 20, 20});
    {
        vexa_test::LogCapture log;
        EXPECT_TRUE(f.a->readProperty("client", 3, plain->getName()));
        EXPECT_NE(log.text().find("NULL -> iPaletteClient* client = dynamic_cast<iPaletteClient*>( inClient );"), std::string::npos);
    }
    EXPECT_EQ(f.a->getClients()[0], nullptr);
    EXPECT_TRUE(f.a->readProperty("client", 7, "Tool"));
    EXPECT_EQ(f.a->getClients()[0], tool);  // the id is not a slot

    f.a->setEditable(true);
    // The menu lists the clients, checked when connected here; choosing one toggles it.
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(f.e, *f.a, vec2{5, 5}, "Palette Clients/Tool");
    const AM_MenuModel::Node* sub = vexa_test::findMenuEntry(menu.items, "Palette Clients");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(vexa_test::menuTexts(sub->children), (std::vector<std::string>{"Tool"}));
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(sub->children, "Tool")));
    EXPECT_FALSE(f.a->isClientConnected(tool));
    vexa_test::chooseFromMenu(f.e, *f.a, vec2{5, 5}, "Palette Clients/Tool");
    EXPECT_TRUE(f.a->isClientConnected(tool));

    // The script names the client by slot; reading it back connects it to a fresh palette.
    AM_LayoutWriter writer;
    f.a->writeProperties(writer);
    const std::string text = writer.text();
    // The client was read with id 7 but is written with id 0, the slot it occupies.
    EXPECT_NE(text.find("PROPERTY control='" + std::string(f.a->getName()) + "' name='client' id='0' value='Tool'"), std::string::npos)
        << text;
    EXPECT_TRUE(f.b->readProperty("client", 0, "Tool"));
    EXPECT_EQ(tool->getPalette(), f.b);
}

TEST(PaletteDrawing, BackgroundOnlyWithoutClientsHighlitedCellsWithOne) {
    PaletteFixture f;
    AM_Colour background{"Background", 0x202020FFu}, highlite{"Highlite", 0xFF0000FFu}, text{"Text", 0xFFFFFFFFu};
    f.a->setColour(&background, AM_View_Palette::kBackground);
    f.a->setColour(&highlite, AM_View_Palette::kHighlite);
    f.a->setColour(&text, AM_View_Palette::kText);
    for (const float scale : {1.0f, 2.0f}) {
        auto context = f.e.context(60, 80, scale);
        // Takes layout coordinates and multiplies them by the scale, so (2, 22) reads pixel (4,
        // 44) at scale 2. The mask drops the top byte and leaves the three colour bytes.
        auto at = [&](int x, int y) { return Editor::pixel(*context, int32_t(float(x) * scale), int32_t(float(y) * scale)) & 0xFFFFFFu; };
        context->clear();
        f.a->draw(*context);
        EXPECT_EQ(at(2, 2), 0x202020u);
        EXPECT_EQ(at(2, 62), 0x202020u);

        ToolClient* tool = f.client("Tool", 3);
        // Set before connecting, so that 'b' is already on when the palette first asks for the
        // items.
        tool->current = 'b';
        f.a->connectClient(tool, true);
        context->clear();
        f.a->draw(*context);
        EXPECT_EQ(at(2, 2), 0x202020u);
        EXPECT_EQ(at(2, 22), 0xFF0000u);  // cell 1 is on
        if (scale == 2.0f)
            Editor::savePng(*context, "palette");
        // The fixture outlives each pass, so the client is removed to let the next scale start
        // with an empty palette again.
        tool->unlink();
        delete tool;
    }
}

}  // namespace
