#pragma once
// Pop-up menus drawn inside the editor: over everything else in the editor's image, clipped to
// it, with sub-menus beside their rows and arrow rows on a menu taller than the editor. The
// presenter runs a nested loop on the editor window's events until an entry is chosen (a release
// over an entry after the pointer moved, or a click on one) or the menu is cancelled (escape, a
// press outside); up, down, left, right, return and escape work while the editor has the
// keyboard. No window, pointer grab or tick is involved; when the menu closes the editor's image
// is put back and the host redraws the area. GUI thread only.
#include <cstdint>
#include <vector>

#include "gui/AM_Menu.h"
#include "platform/AM_EditorWindow.h"

class AM_FontEngine;
class AM_FrameBuffer;

class AM_MenuOverlay : public AM_MenuPresenter {
public:
    // What the overlay needs from the editor that shows it.
    class Host {
    public:
        virtual ~Host() = default;
        virtual AM_Platform::EditorWindow& getMenuWindow() = 0;
        // The editor's image in device pixels, as last presented.
        virtual AM_FrameBuffer& getMenuFrameBuffer() = 0;
        // Null: the menu is drawn without texts.
        virtual AM_FontEngine* getMenuFontEngine() = 0;
        virtual float getMenuScale() = 0;  // the GUI scale
        // The skin's colour (0xRRGGBBAA) of that name, or the fallback.
        virtual uint32_t getMenuColour(const char* name, uint32_t fallback) = 0;
        // While a menu runs the window's events go to the target; null gives them back.
        virtual void setEventTarget(AM_Platform::WindowListener* target) = 0;
        // Called once the menu has closed, for the area it covered.
        virtual void redrawArea(const AM_Platform::PixelRect& area) = 0;
    };

    // A menu whose loop sees no event for this long is cancelled.
    static constexpr int32_t kIdleLimitMs = 120000;

    explicit AM_MenuOverlay(Host& host) : host_(host) {}
    // The chosen entry's id, or -1.
    int32_t present(const AM_MenuModel& model, vec2 devicePoint, int32_t modifiers) override;

    // Geometry in device pixels at the GUI scale (for the tests and the host).
    float rowHeight() const { return 20.0f * scale_; }
    float separatorHeight() const { return 7.0f * scale_; }

    // One open menu (level 0 is the top): its entries, rectangle, scroll and highlight.
    struct Open {
        const std::vector<AM_MenuModel::Node>* nodes = nullptr;
        AM_Platform::PixelRect rect{};
        int32_t first = 0;      // first entry shown
        int32_t shown = 0;      // entries shown
        bool scrolled = false;  // arrow rows at top and bottom
        int32_t highlight = -1;
    };
    const std::vector<Open>& openMenus() const { return open_; }

private:
    struct Listener;
    void openMenu(const std::vector<AM_MenuModel::Node>& nodes, float x, float y, const AM_Platform::PixelRect* beside);
    void closeAbove(size_t level);
    float entryHeight(const AM_MenuModel::Node& node) const;
    // Level and entry under the device point: entry -2 the upper arrow row, -3 the lower, -1 none.
    bool hit(float x, float y, size_t& level, int32_t& entry) const;
    void redraw();
    void onEvent(const AM_Platform::WindowEvent& event);
    void choose(size_t level, int32_t entry);
    void step(int32_t direction);
    void scroll(Open& menu, int32_t rows);

    Host& host_;
    float scale_ = 1.0f;
    std::vector<Open> open_;
    std::vector<uint32_t> saved_;   // the editor's image before the menu
    AM_Platform::PixelRect drawn_{};    // what the open menus cover now
    AM_Platform::PixelRect covered_{};  // all they covered since the menu opened
    bool done_ = false, moved_ = false, pressedInside_ = false;
    float pressX_ = 0, pressY_ = 0;
    int32_t result_ = -1;
};
