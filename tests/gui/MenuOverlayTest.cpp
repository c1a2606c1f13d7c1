// Menus drawn inside the editor, driven by injected events on a headless window: what ends a
// menu and what it answers, scrolling a long menu, sub-menus, and the editor's image afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/AM_MenuOverlay.h"
#include "platform/AM_HeadlessWindow.h"
#include "render/AM_Font.h"
#include "render/AM_FrameBuffer.h"

namespace {

using AM_Platform::PixelRect;
using AM_Platform::WindowEvent;

// An editor of 300 x 200 pixels, its image a flat colour, its window headless.
struct OverlayHost : AM_MenuOverlay::Host, AM_Platform::WindowListener {
    AM_FrameBuffer buffer{300, 200};
    AM_Platform::HeadlessWindow window{300, 200, *this};
    AM_FontRegistry fonts;
    AM_FontEngine engine{fonts};
    AM_Platform::WindowListener* target = nullptr;
    std::vector<WindowEvent> editorEvents;
    std::vector<PixelRect> redrawn;
    std::function<void()> afterFirstDraw;

    OverlayHost() {
        buffer.clear(0xFF203040u);
        const PixelRect all[] = {{0, 0, 300, 200}};
        window.present(buffer.data(), buffer.getStride(), all);
    }
    AM_Platform::EditorWindow& getMenuWindow() override { return window; }
    AM_FrameBuffer& getMenuFrameBuffer() override { return buffer; }
    AM_FontEngine* getMenuFontEngine() override { return &engine; }
    float getMenuScale() override { return 1.0f; }
    uint32_t getMenuColour(const char*, uint32_t fallback) override { return fallback; }
    void setEventTarget(AM_Platform::WindowListener* t) override { target = t; }
    void redrawArea(const PixelRect& area) override { redrawn.push_back(area); }

    void onWindowEvent(const WindowEvent& event) override {
        if (target != nullptr)
            target->onWindowEvent(event);
        else
            editorEvents.push_back(event);
    }
    int32_t onDragFeedback(const WindowEvent&) override { return 0; }
};

AM_MenuModel::Node entry(std::string text, int32_t id, int32_t flags = 0) {
    AM_MenuModel::Node node;
    node.text = std::move(text);
    node.id = id;
    node.flags = flags;
    return node;
}

// Five entries (ids 10..14, the fourth greyed), a separator, and a sub-menu "More" with ids 20, 21.
AM_MenuModel shortMenu() {
    AM_MenuModel model;
    for (int32_t i = 0; i < 5; ++i)
        model.items.push_back(entry("Entry " + std::to_string(i), 10 + i, i == 3 ? AM_MenuFlags::kGreyed : 0));
    model.items.push_back(entry("", 15, AM_MenuFlags::kSeparator));
    AM_MenuModel::Node more = entry("More", 16, AM_MenuFlags::kSubMenu);
    more.children = {entry("Deep A", 20), entry("Deep B", 21)};
    model.items.push_back(more);
    return model;
}

// The centre of entry i of a menu opened at (x, y) with rows of 20 pixels (no separator above).
float rowY(float top, int32_t i) { return top + 3.0f + 20.0f * float(i) + 10.0f; }

TEST(MenuOverlay, WhatEndsTheMenuAndWhatItAnswers) {
    struct Case {
        const char* name;
        std::function<void(AM_Platform::HeadlessWindow&)> events;
        int32_t expected;
    };
    const float x = 40, y = 30;
    const std::vector<Case> cases = {
        {"press-drag-release on an entry",
         [&](auto& w) {
             w.injectMouseMove(x + 20, rowY(y, 1));
             w.injectMouseMove(x + 22, rowY(y, 2));
             w.injectMouseUp(x + 22, rowY(y, 2));
         },
         12},
        {"the opening release stays, then a click",
         [&](auto& w) {
             w.injectMouseUp(x, y);
             w.injectMouseDown(x + 20, rowY(y, 4));
             w.injectMouseUp(x + 20, rowY(y, 4));
         },
         14},
        {"a release on a greyed entry chooses nothing, escape ends",
         [&](auto& w) {
             w.injectMouseMove(x + 20, rowY(y, 3));
             w.injectMouseUp(x + 20, rowY(y, 3));
             w.injectKey(AM_Platform::kKeyEscape);
         },
         -1},
        {"a press outside",
         [&](auto& w) {
             w.injectMouseUp(x, y);
             w.injectMouseDown(290, 190);
         },
         -1},
        {"keys down, down, return",
         [&](auto& w) {
             w.injectKey(AM_Platform::kKeyDown);
             w.injectKey(AM_Platform::kKeyDown);
             w.injectKey(AM_Platform::kKeyReturn);
         },
         11},
        {"a sub-menu beside its row",
         [&](auto& w) {
             const float more = y + 3 + 20 * 5 + 7 + 10;  // five rows and the separator above
             w.injectMouseMove(x + 20, more);
             w.injectMouseMove(x + 150, more + 20);  // into the sub-menu, over its second row
             w.injectMouseUp(x + 150, more + 20);
         },
         21},
    };
    for (const Case& c : cases) {
        OverlayHost host;
        const std::vector<uint32_t> before = host.window.screen();
        AM_MenuOverlay overlay(host);
        c.events(host.window);
        const AM_MenuModel model = shortMenu();
        EXPECT_EQ(overlay.present(model, vec2{x, y}, 0), c.expected) << c.name;
        EXPECT_EQ(host.window.pendingEventCount(), 0u) << c.name;
        EXPECT_TRUE(host.editorEvents.empty()) << c.name << ": the menu's events do not reach the editor";
        EXPECT_EQ(host.target, nullptr);
        // The editor's image is back and the covered area is handed to the editor to redraw.
        EXPECT_EQ(host.window.screen(), before) << c.name;
        ASSERT_EQ(host.redrawn.size(), 1u) << c.name;
        EXPECT_EQ(host.redrawn[0].x, 40) << c.name;
        EXPECT_EQ(host.redrawn[0].y, 30) << c.name;
        EXPECT_GE(host.redrawn[0].width, 100) << c.name;
    }
}

TEST(MenuOverlay, IsDrawnInsideTheEditorAndALongMenuScrolls) {
    OverlayHost host;
    AM_MenuOverlay overlay(host);
    AM_MenuModel model;
    for (int32_t i = 0; i < 40; ++i)
        model.items.push_back(entry("Preset " + std::to_string(i), 100 + i));
    // Opened near the bottom right: moved inside the editor, as tall as the editor, with arrow
    // rows. Two wheel steps and one move over the lower arrow row scroll it by three entries, so
    // the first row shown is entry 3.
    host.window.injectMouseUp(280, 190);
    host.window.injectWheel(250, 100, -1);
    host.window.injectWheel(250, 100, -1);
    host.window.injectMouseMove(250, 200 - 3 - 10);
    const float firstRowY = 3 + 20 + 10;  // below the upper arrow row
    host.window.injectMouseDown(250, firstRowY);
    host.window.injectMouseUp(250, firstRowY);
    EXPECT_EQ(overlay.present(model, vec2{280, 190}, 0), 103);
    ASSERT_EQ(host.redrawn.size(), 1u);
    const PixelRect covered = host.redrawn[0];
    EXPECT_EQ(covered.y, 0);
    EXPECT_EQ(covered.height, 200);
    EXPECT_EQ(covered.x + covered.width, 300) << "moved left to stay inside the editor";
}

// Hands the menu's listener on through a listener that looks at the screen on the first key.
struct SnapHost : OverlayHost {
    struct Snap : AM_Platform::WindowListener {
        SnapHost& host;
        AM_Platform::WindowListener* menu = nullptr;
        explicit Snap(SnapHost& h) : host(h) {}
        void onWindowEvent(const WindowEvent& e) override {
            if (e.kind == WindowEvent::Key && host.whileOpen.empty())
                host.whileOpen = host.window.screen();
            menu->onWindowEvent(e);
        }
        int32_t onDragFeedback(const WindowEvent&) override { return 0; }
    } snap{*this};
    std::vector<uint32_t> whileOpen;
    void setEventTarget(AM_Platform::WindowListener* t) override {
        snap.menu = t;
        target = t != nullptr ? &snap : nullptr;
    }
};

TEST(MenuOverlay, ShowsItsRowsOverTheEditorWhileOpen) {
    SnapHost host;
    AM_MenuOverlay overlay(host);
    const AM_MenuModel model = shortMenu();
    // Pointing at the second entry highlights it; the screen is looked at when escape arrives.
    host.window.injectMouseMove(60, rowY(30, 1));
    host.window.injectKey(AM_Platform::kKeyEscape);
    EXPECT_EQ(overlay.present(model, vec2{40, 30}, 0), -1);
    ASSERT_EQ(host.whileOpen.size(), 300u * 200u);
    auto at = [&](int32_t px, float py) { return host.whileOpen[size_t(int32_t(py) * 300 + px)] & 0xFFFFFFu; };
    EXPECT_EQ(at(20, 20), 0x203040u) << "outside the menu the editor shows";
    EXPECT_EQ(at(45, rowY(30, 0) - 8), 0x666666u) << "the menu's background (grey40)";
    EXPECT_EQ(at(45, rowY(30, 1) - 8), 0xFFA500u) << "the highlighted row (orange)";
}

}  // namespace
