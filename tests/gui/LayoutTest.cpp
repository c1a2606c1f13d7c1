#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/AM_Layout.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "guisupport/GuiTestTypes.h"

namespace {

class Layouts : public ::testing::Test {
protected:
    void SetUp() override { vexa_test::registerTestTypes(); }

    // A container of the type at (10, 20) with children of the given widths and heights.
    template <class T>
    T* container(const char* type, float width, const std::vector<vec2>& sizes) {
        AM_Rect bounds{10, 20, width, 100};
        auto* c = dynamic_cast<T*>(AM_View_ControlsRegistrar::get().createControl(type, &viewMan, &bounds));
        viewMan.setRootControl(c);
        for (const vec2& s : sizes)
            c->addChild(new AM_ViewControl(&viewMan, AM_Rect{0, 0, s.x, s.y}), 1, false);
        return c;
    }
    static std::vector<vec2> positions(const AM_ViewControl& c) {
        std::vector<vec2> out;
        for (AM_ViewControl* child = c.getFirstChildControl(); child != nullptr; child = child->getNextControl())
            out.push_back(vec2{child->getBounds().x, child->getBounds().y});
        return out;
    }

    AM_ViewMan viewMan;
};

TEST_F(Layouts, LineFlowFillsLinesByModeAndAlignment) {
    struct Case {
        const char* what;
        float width;
        int32_t mode, alignLine, alignItem;
        std::vector<vec2> sizes;
        std::vector<vec2> expected;
        float height;
    };
    const std::vector<vec2> three = {{30, 10}, {30, 16}, {30, 6}};
    const Case cases[] = {
        {"left, top", 70, 0, 0, 0, three, {{10, 20}, {45, 20}, {10, 36}}, 32},
        {"centre", 70, 0, 1, 0, three, {{13, 20}, {48, 20}, {30, 36}}, 32},
        {"right, bottom", 70, 0, 2, 2, three, {{15, 26}, {50, 20}, {50, 46}}, 32},
        {"centre items", 100, 0, 0, 1, three, {{10, 23}, {45, 20}, {80, 25}}, 16},
        {"pairs", 100, 1, 0, 0, {{20, 8}, {20, 8}, {20, 8}, {20, 8}, {20, 8}},
         {{10, 20}, {30, 20}, {55, 20}, {75, 20}, {0, 0}}, 16},
        {"too wide first item", 20, 0, 1, 0, {{50, 10}, {10, 10}}, {{10, 20}, {15, 36}}, 32},
    };
    for (const Case& c : cases) {
        auto* flow = container<AM_Layout::LineFlow>("Layout-LineFlow", c.width, c.sizes);
        flow->lineFlowMode = c.mode;
        flow->alignLine = c.alignLine;
        flow->alignItemV = c.alignItem;
        flow->itemSpacing = 5;
        flow->layout(nullptr, flow->getBounds());
        EXPECT_EQ(positions(*flow), c.expected) << c.what;
        EXPECT_EQ(flow->getBounds().height, c.height) << c.what;
        EXPECT_FALSE(flow->needsLayout());
    }
    auto* empty = container<AM_Layout::LineFlow>("Layout-LineFlow", 100, {});
    empty->layout(nullptr, empty->getBounds());
    EXPECT_EQ(empty->getBounds().height, 0.0f);
    auto* narrow = container<AM_Layout::LineFlow>("Layout-LineFlow", 0.5f, three);
    narrow->layout(nullptr, narrow->getBounds());
    EXPECT_EQ(narrow->getBounds().height, 0.0f);

    // Hidden children are passed over.
    auto* flow = container<AM_Layout::LineFlow>("Layout-LineFlow", 100, three);
    flow->getFirstChildControl()->setVisible(false);
    flow->layout(nullptr, flow->getBounds());
    EXPECT_EQ(positions(*flow)[1], (vec2{10, 20}));
    // Properties by their script names.
    EXPECT_TRUE(flow->readProperty("line height", 0, "20"));
    EXPECT_TRUE(flow->readProperty("line flow mode", 0, "1"));
    EXPECT_EQ(flow->lineHeight, 20.0f);
    EXPECT_EQ(flow->lineFlowMode, 1);
}

TEST_F(Layouts, StackPlacesVisibleChildrenAndCanFitItsLength) {
    auto* stack = container<AM_Layout::Stack>("Layout-Stack", 100, {{40, 10}, {60, 20}, {20, 5}});
    stack->spacing = 4;
    stack->marginH = 2;
    stack->marginV = 3;
    stack->align = 1;
    stack->fitContent = true;
    stack->layout(nullptr, stack->getBounds());
    EXPECT_EQ(positions(*stack), (std::vector<vec2>{{40, 23}, {30, 37}, {50, 61}}));
    EXPECT_EQ(stack->getBounds().height, 3 + 10 + 4 + 20 + 4 + 5 + 3);

    stack->getFirstChildControl()->setVisible(false);
    stack->orientation = 1;
    stack->align = 0;
    stack->layout(nullptr, stack->getBounds());
    const std::vector<vec2> p = positions(*stack);
    EXPECT_EQ(p[1], (vec2{12, 23}));
    EXPECT_EQ(p[2], (vec2{76, 23}));
    EXPECT_EQ(stack->getBounds().width, 2 + 60 + 4 + 20 + 2);
}

TEST_F(Layouts, WeightedRowSharesTheWidthByWeight) {
    std::vector<std::unique_ptr<AM_ViewControl>> owned;
    auto item = [&](float weight) {
        owned.push_back(std::make_unique<AM_ViewControl>(&viewMan, AM_Rect{0, 0, 1, 1}));
        return AM_WeightedRowLayout::Item{weight, owned.back().get()};
    };
    const std::vector<AM_WeightedRowLayout::Item> items = {item(1), item(2), item(0), item(1)};
    AM_WeightedRowLayout::arrange(items, AM_Rect{0, 0, 110, 30}, 2, 5, 4);
    // (110 - 10 - 3 * 2) / 4 = 23.5 per unit of weight.
    EXPECT_EQ(owned[0]->getBounds(), (AM_Rect{5, 4, 23, 22}));
    EXPECT_EQ(owned[1]->getBounds(), (AM_Rect{30, 4, 49, 22}));
    EXPECT_FALSE(owned[2]->isVisible());
    EXPECT_EQ(owned[3]->getBounds(), (AM_Rect{81, 4, 23, 22}));

    std::vector<std::unique_ptr<AM_ViewControl>>().swap(owned);
    const std::vector<AM_WeightedRowLayout::Item> none = {item(0), item(0)};
    AM_WeightedRowLayout::arrange(none, AM_Rect{0, 0, 100, 30}, 2, 0, 0);
    EXPECT_EQ(owned[0]->getBounds(), (AM_Rect{0, 0, 1, 1}));
    EXPECT_TRUE(owned[0]->isVisible());
}

TEST_F(Layouts, NeedsLayoutMarksNestedContainersAndClientsTickUntilDetached) {
    auto* outer = container<AM_Layout::Stack>("Layout-Stack", 100, {});
    AM_Rect b{0, 0, 50, 50};
    auto* inner = dynamic_cast<AM_Layout::Base*>(AM_View_ControlsRegistrar::get().createControl("Layout-LineFlow", &viewMan, &b));
    outer->addChild(inner, 1);
    outer->layout(nullptr, outer->getBounds());
    inner->layout(nullptr, inner->getBounds());
    EXPECT_FALSE(inner->needsLayout());
    outer->setNeedsLayout();
    EXPECT_TRUE(outer->needsLayout());
    EXPECT_TRUE(inner->needsLayout());

    struct Client : AM_LayoutClient {
        void timerTick() override {
            ++ticks;
            if (detachOther != nullptr)
                host->detachObserver(detachOther);
        }
        int ticks = 0;
        AM_ViewMan* host = nullptr;
        AM_TimerClient* detachOther = nullptr;
    };
    Client first, second;
    first.host = &viewMan;
    first.detachOther = &second;
    viewMan.registerClient(&first);
    viewMan.registerClient(&second);
    viewMan.registerClient(&first);  // once only
    viewMan.runTimerClients();
    EXPECT_EQ(first.ticks, 1);
    EXPECT_EQ(second.ticks, 0);  // removed during the pass: skipped
    viewMan.runTimerClients();
    EXPECT_EQ(first.ticks, 2);
    EXPECT_EQ(second.ticks, 0);
    viewMan.unregisterClient(&first);
    viewMan.runTimerClients();
    EXPECT_EQ(first.ticks, 2);
}

}  // namespace
