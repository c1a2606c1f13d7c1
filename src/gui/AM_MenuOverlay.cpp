/*
 * Runs a pop-up menu as a blocking call: present() saves the editor's pixels, opens the top menu
 * and loops until done_ is set or the wait is given up. Window events reach onEvent() through the
 * Listener, which redraws after each one that leaves the menu running. The stack open_ holds one
 * entry per level and points into the caller's model, so the model must stay unchanged during the
 * loop. redraw() first puts back saved pixels and then paints the whole stack, so saved_ must stay
 * filled until the last redraw.
 */
#include "gui/AM_MenuOverlay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/AM_Log.h"
#include "render/AM_Context.h"
#include "render/AM_FrameBuffer.h"

using AM_Platform::PixelRect;
using AM_Platform::WindowEvent;

namespace {

// Pseudo entries reported by hit(). They are negative so that they cannot collide with an entry
// index, and they differ from -1, which means no entry.
constexpr int32_t kArrowUp = -2, kArrowDown = -3;

bool selectable(const AM_MenuModel::Node& node) {
    return (node.flags & (AM_MenuFlags::kSeparator | AM_MenuFlags::kGreyed)) == 0;
}

bool isSubMenu(const AM_MenuModel::Node& node) { return (node.flags & AM_MenuFlags::kSubMenu) != 0; }

// The smallest rectangle around both. An empty one is ignored, since a default rectangle at 0,0
// would otherwise stretch the result to the origin. Example: {10,10,20,20} and {25,5,10,10} give
// {10,5,25,25}.
PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.width <= 0 || a.height <= 0)
        return b;
    if (b.width <= 0 || b.height <= 0)
        return a;
    const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

// Left and top edges belong to the rectangle, right and bottom edges do not.
bool inside(const PixelRect& r, float x, float y) {
    return x >= float(r.x) && y >= float(r.y) && x < float(r.x + r.width) && y < float(r.y + r.height);
}

}  // namespace

// Receives the window's events while the menu runs.
struct AM_MenuOverlay::Listener final : AM_Platform::WindowListener {
    AM_MenuOverlay& overlay;
    // Reset by the loop in present() before each wait; it tells a turn that brought an event from
    // an idle one.
    bool sawEvent = false;
    explicit Listener(AM_MenuOverlay& o) : overlay(o) {}
    void onWindowEvent(const WindowEvent& event) override {
        sawEvent = true;
        overlay.onEvent(event);
        // Each event is shown before the next one is taken.
        if (!overlay.done_) {
            overlay.redraw();
            // Collected after each redraw, because a sub-menu may have closed again by the time
            // the host is asked to redraw.
            overlay.covered_ = unite(overlay.covered_, overlay.drawn_);
        }
    }
    int32_t onDragFeedback(const WindowEvent&) override { return 0; }
};

float AM_MenuOverlay::entryHeight(const AM_MenuModel::Node& node) const {
    return (node.flags & AM_MenuFlags::kSeparator) != 0 ? separatorHeight() : rowHeight();
}

// Sizes and places a menu and pushes it as the new top level. The push can reallocate open_, so
// callers must not use references into it afterwards, and beside must not point into it.
void AM_MenuOverlay::openMenu(const std::vector<AM_MenuModel::Node>& nodes, float x, float y, const PixelRect* beside) {
    AM_FrameBuffer& buffer = host_.getMenuFrameBuffer();
    const int32_t editorWidth = buffer.getWidth(), editorHeight = buffer.getHeight();
    Open menu;
    menu.nodes = &nodes;
    // Width from the texts: room for a check mark on the left and a sub-menu arrow on the right.
    float textWidth = 60.0f * scale_;
    if (AM_FontEngine* engine = host_.getMenuFontEngine()) {
        AM_Context context(buffer, 1.0f);
        context.setFontEngine(engine);
        context.setFontSize(12.0f * scale_);
        for (const AM_MenuModel::Node& node : nodes)
            textWidth = std::max(textWidth, context.getTextWidth(node.text));
    }
    // At scale 1 the narrowest menu is 60 + 40 = 100 pixels, then cut to the editor's width.
    const int32_t width = std::min(int32_t(std::ceil(textWidth + 40.0f * scale_)), std::max(editorWidth, 1));
    const float padding = 3.0f * scale_;
    float total = 2 * padding;
    for (const AM_MenuModel::Node& node : nodes)
        total += entryHeight(node);
    int32_t height = int32_t(std::ceil(total));
    menu.shown = int32_t(nodes.size());
    if (height > editorHeight) {
        // Taller than the editor: as many entries as fit between the two arrow rows.
        menu.scrolled = true;
        height = editorHeight;
        menu.shown = 0;
        // Example at scale 1 with an editor 200 high: 6 for padding and 40 for arrow rows leave
        // room for seven rows of 20 (186), as an eighth would reach 206.
        float used = 2 * padding + 2 * rowHeight();
        for (const AM_MenuModel::Node& node : nodes) {
            if (used + entryHeight(node) > float(editorHeight))
                break;
            used += entryHeight(node);
            ++menu.shown;
        }
        // At least one entry is kept, even in an editor too low for it.
        menu.shown = std::max(menu.shown, 1);
    }
    float left = x, top = y;
    if (beside != nullptr) {
        // Beside the parent's row: right of the parent, else left of it, else over it.
        left = float(beside->x + beside->width);
        // Example: a parent at x 100, 120 wide, in an editor of 300 puts a 100 wide sub-menu at
        // 220; that would end at 320, so it goes to 100 - 100 = 0 instead.
        if (left + float(width) > float(editorWidth))
            left = float(beside->x) - float(width) >= 0.0f ? float(beside->x - width) : float(editorWidth - width);
    }
    // The upper limit is held at 0 or more because std::clamp needs its bounds in order.
    left = std::clamp(left, 0.0f, float(std::max(editorWidth - width, 0)));
    top = std::clamp(top, 0.0f, float(std::max(editorHeight - height, 0)));
    menu.rect = PixelRect{int32_t(left), int32_t(top), width, height};
    open_.push_back(menu);
}

void AM_MenuOverlay::closeAbove(size_t level) {
    if (open_.size() > level + 1)
        open_.resize(level + 1);
}

// Searches from the deepest level down, matching the paint order, so the menu seen on top gets the
// point. True with entry -1 means that the point is on a menu but on no entry, such as its
// padding; false means outside every menu.
bool AM_MenuOverlay::hit(float x, float y, size_t& level, int32_t& entry) const {
    for (size_t l = open_.size(); l-- > 0;) {
        const Open& menu = open_[l];
        if (!inside(menu.rect, x, y))
            continue;
        level = l;
        entry = -1;
        float top = float(menu.rect.y) + 3.0f * scale_;
        if (menu.scrolled) {
            // The arrow rows are tested before the entries, so a point in an arrow row never
            // yields an entry.
            if (y < top + rowHeight()) {
                entry = kArrowUp;
                return true;
            }
            if (y >= float(menu.rect.y + menu.rect.height) - 3.0f * scale_ - rowHeight()) {
                entry = kArrowDown;
                return true;
            }
            top += rowHeight();
        }
        for (int32_t i = menu.first; i < menu.first + menu.shown && i < int32_t(menu.nodes->size()); ++i) {
            const float h = entryHeight((*menu.nodes)[size_t(i)]);
            if (y >= top && y < top + h) {
                entry = i;
                break;
            }
            top += h;
        }
        return true;
    }
    return false;
}

// Also serves for closing: with open_ empty it only restores the saved pixels and presents the
// area that the menus last covered.
void AM_MenuOverlay::redraw() {
    AM_FrameBuffer& buffer = host_.getMenuFrameBuffer();
    const int32_t w = buffer.getWidth(), h = buffer.getHeight();
    // The editor's image back where menus were, then every open menu over it.
    PixelRect area = drawn_;
    for (int32_t y = std::max(area.y, 0); y < std::min(area.y + area.height, h); ++y) {
        const int32_t x0 = std::max(area.x, 0), x1 = std::min(area.x + area.width, w);
        if (x1 > x0)
            std::memcpy(buffer.row(y) + x0, &saved_[size_t(y) * size_t(w) + size_t(x0)], size_t(x1 - x0) * 4);
    }
    AM_Context context(buffer, 1.0f);
    context.setFontEngine(host_.getMenuFontEngine());
    context.setFontSize(12.0f * scale_);
    const uint32_t background = host_.getMenuColour("menuBackground", 0x666666FF);
    const uint32_t text = host_.getMenuColour("menuText", 0xFFFFFFFF);
    const uint32_t hilite = host_.getMenuColour("menuHilite", 0xFFA500FF);
    PixelRect now{};
    for (const Open& menu : open_) {
        const AM_Rect r{float(menu.rect.x), float(menu.rect.y), float(menu.rect.width), float(menu.rect.height)};
        context.setPaintARGB(background);
        context.fillRect(r);
        context.setPaintARGB(text);
        context.strokeRect(r, 1.0f);
        float top = r.y + 3.0f * scale_;
        const float arrow = 4.0f * scale_;
        if (menu.scrolled) {
            const float cx = r.x + r.width / 2, cy = top + rowHeight() / 2;
            const vec2 up[] = {{cx - arrow, cy + arrow / 2}, {cx + arrow, cy + arrow / 2}, {cx, cy - arrow / 2}};
            // Each arrow is painted only if there are entries hidden on its side, but its row
            // keeps its space, which hit() relies on.
            if (menu.first > 0)
                context.fillPolygon(up, 3);
            top += rowHeight();
        }
        for (int32_t i = menu.first; i < menu.first + menu.shown && i < int32_t(menu.nodes->size()); ++i) {
            const AM_MenuModel::Node& node = (*menu.nodes)[size_t(i)];
            const float rowH = entryHeight(node);
            const AM_Rect row{r.x + 1, top, r.width - 2, rowH};
            if ((node.flags & AM_MenuFlags::kSeparator) != 0) {
                context.setPaintARGB(text);
                context.drawLine({row.x + 4 * scale_, top + rowH / 2}, {row.right() - 4 * scale_, top + rowH / 2}, 1.0f);
            } else {
                if (i == menu.highlight && selectable(node)) {
                    context.setPaintARGB(hilite);
                    context.fillRect(row);
                }
                // Greyed entries at half strength.
                context.setPaintARGB(selectable(node) ? text : (text & 0xFFFFFF00u) | ((text & 0xFFu) / 2));
                if ((node.flags & AM_MenuFlags::kChecked) != 0)
                    context.fillCircle({row.x + 10 * scale_, top + rowH / 2}, 3.0f * scale_);
                context.drawText(node.text, AM_Rect{row.x + 20 * scale_, top, row.width - 40 * scale_, rowH}, 0, 1);
                if (isSubMenu(node)) {
                    const float ax = row.right() - 10 * scale_, ay = top + rowH / 2;
                    const vec2 tip[] = {{ax - arrow / 2, ay - arrow}, {ax - arrow / 2, ay + arrow}, {ax + arrow / 2, ay}};
                    context.fillPolygon(tip, 3);
                }
            }
            top += rowH;
        }
        if (menu.scrolled && menu.first + menu.shown < int32_t(menu.nodes->size())) {
            context.setPaintARGB(text);
            const float cx = r.x + r.width / 2, cy = r.bottom() - 3.0f * scale_ - rowHeight() / 2;
            const vec2 down[] = {{cx - arrow, cy - arrow / 2}, {cx + arrow, cy - arrow / 2}, {cx, cy + arrow / 2}};
            context.fillPolygon(down, 3);
        }
        now = unite(now, menu.rect);
    }
    // The presented area joins the old and new cover, so the pixels of a menu that has just closed
    // are refreshed on screen too.
    area = unite(area, now);
    drawn_ = now;
    const PixelRect rects[] = {area};
    host_.getMenuWindow().present(buffer.data(), buffer.getStride(), rects);
}

// Moves by entries, not pixels. With 20 entries and 8 shown, first stays within 0 to 12.
void AM_MenuOverlay::scroll(Open& menu, int32_t rows) {
    const int32_t last = std::max(int32_t(menu.nodes->size()) - menu.shown, 0);
    menu.first = std::clamp(menu.first + rows, 0, last);
}

// Separators, greyed entries and sub-menu rows are refused without ending the loop, so the menu
// stays open.
void AM_MenuOverlay::choose(size_t level, int32_t entry) {
    Open& menu = open_[level];
    const AM_MenuModel::Node& node = (*menu.nodes)[size_t(entry)];
    if (!selectable(node) || isSubMenu(node))
        return;
    result_ = node.id;
    done_ = true;
}

// Moves the highlight of the deepest menu to the next selectable entry, wrapping at the ends. The
// try limit ends the search when nothing is selectable, and the highlight then stays as it was.
void AM_MenuOverlay::step(int32_t direction) {
    Open& menu = open_.back();
    const int32_t count = int32_t(menu.nodes->size());
    int32_t i = menu.highlight;
    for (int32_t tries = 0; tries < count; ++tries) {
        // With no highlight, down starts at the first entry and up at the last. Adding count keeps
        // the remainder from going negative: of 5 entries, up from 0 gives (0 - 1 + 5) % 5 = 4.
        i = i < 0 ? (direction > 0 ? 0 : count - 1) : (i + direction + count) % count;
        if (selectable((*menu.nodes)[size_t(i)])) {
            menu.highlight = i;
            // Scrolls just far enough to show the entry: with 7 shown, entry 9 sets first to 9 - 7
            // + 1 = 3.
            if (i < menu.first)
                menu.first = i;
            else if (i >= menu.first + menu.shown)
                menu.first = i - menu.shown + 1;
            return;
        }
    }
}

void AM_MenuOverlay::onEvent(const WindowEvent& event) {
    size_t level = 0;
    int32_t entry = -1;
    const bool over = hit(event.x, event.y, level, entry);
    switch (event.kind) {
    case WindowEvent::MouseMove: {
        // A shift of up to 2 pixels on either axis counts as a still hand. Once set, moved_ lasts
        // until the next present().
        if (std::abs(event.x - pressX_) > 2.0f || std::abs(event.y - pressY_) > 2.0f)
            moved_ = true;
        if (!over)
            return;
        Open& menu = open_[level];
        if (entry == kArrowUp || entry == kArrowDown) {
            // Each move event over an arrow row scrolls by one entry, without a press.
            scroll(menu, entry == kArrowUp ? -1 : 1);
            return;
        }
        menu.highlight = entry;
        if (entry >= 0 && isSubMenu((*menu.nodes)[size_t(entry)]) && selectable((*menu.nodes)[size_t(entry)])) {
            // Its sub-menu opens beside the row, unless it is open already.
            if (open_.size() > level + 1 && open_[level + 1].nodes == &(*menu.nodes)[size_t(entry)].children)
                return;
            closeAbove(level);
            // A copy, since openMenu() pushes to open_ and a pointer to the stored rectangle could
            // dangle during that call.
            const PixelRect parentRect = open_[level].rect;
            if (!(*open_[level].nodes)[size_t(entry)].children.empty()) {
                // Repeats the layout walk of hit() and redraw() to find the row's top. At scale 1,
                // a scrolled menu at y 50 with first 2 and ordinary rows puts entry 4 at 50 + 3 +
                // 20 + 40 = 113.
                float rowTop = float(parentRect.y) + 3.0f * scale_ + (open_[level].scrolled ? rowHeight() : 0.0f);
                for (int32_t i = open_[level].first; i < entry; ++i)
                    rowTop += entryHeight((*open_[level].nodes)[size_t(i)]);
                openMenu((*open_[level].nodes)[size_t(entry)].children, 0, rowTop, &parentRect);
            }
        } else {
            closeAbove(level);
        }
        return;
    }
    case WindowEvent::MouseDown:
        if (!over) {
            done_ = true;  // a press outside cancels
            return;
        }
        pressedInside_ = true;
        pressX_ = event.x;
        pressY_ = event.y;
        if (entry == kArrowUp || entry == kArrowDown)
            scroll(open_[level], entry == kArrowUp ? -1 : 1);
        else if (entry >= 0 && isSubMenu((*open_[level].nodes)[size_t(entry)])) {
            WindowEvent point = event;  // a press on a sub-menu's row opens it as pointing does
            point.kind = WindowEvent::MouseMove;
            // The press point was stored just above, so this made-up move has no distance and does
            // not set moved_.
            onEvent(point);
        }
        return;
    case WindowEvent::MouseUp:
        // The release of the press that opened the menu chooses only after the pointer moved.
        if (over && entry >= 0 && (moved_ || pressedInside_) && !isSubMenu((*open_[level].nodes)[size_t(entry)]))
            choose(level, entry);
        return;
    case WindowEvent::Wheel:
        if (over && open_[level].scrolled)
            scroll(open_[level], event.wheelSteps > 0 ? -1 : 1);
        return;
    case WindowEvent::Key:
        switch (event.key) {
        case AM_Platform::kKeyEscape: done_ = true; return;
        case AM_Platform::kKeyUp: step(-1); return;
        case AM_Platform::kKeyDown: step(1); return;
        case AM_Platform::kKeyLeft:
            // The top menu is never popped, so open_.back() stays valid for the other keys.
            if (open_.size() > 1)
                open_.pop_back();
            return;
        case AM_Platform::kKeyRight:
        case AM_Platform::kKeyReturn: {
            Open& menu = open_.back();
            if (menu.highlight < 0)
                return;
            const AM_MenuModel::Node& node = (*menu.nodes)[size_t(menu.highlight)];
            // Right only opens sub-menus. Return opens them too and chooses on other rows; on a
            // sub-menu without children it ends in choose(), which refuses it.
            if (isSubMenu(node) && selectable(node) && !node.children.empty()) {
                const PixelRect parentRect = menu.rect;
                openMenu(node.children, 0, float(parentRect.y), &parentRect);
                // A new menu has no highlight, so this step lands on its first selectable entry.
                step(1);
            } else if (event.key == AM_Platform::kKeyReturn) {
                choose(open_.size() - 1, menu.highlight);
            }
            return;
        }
        default: return;
        }
    case WindowEvent::FocusOut:
    case WindowEvent::MouseLeave:
    default: return;
    }
}

// Returns -1 at once, without touching the event target, if there are no entries or no image to
// draw into.
int32_t AM_MenuOverlay::present(const AM_MenuModel& model, vec2 devicePoint, int32_t) {
    AM_FrameBuffer& buffer = host_.getMenuFrameBuffer();
    if (model.items.empty() || buffer.isEmpty())
        return -1;
    scale_ = std::max(host_.getMenuScale(), 0.25f);
    open_.clear();
    done_ = moved_ = pressedInside_ = false;
    result_ = -1;
    // Movement is first measured from the point where the menu opens, so releasing the opening
    // press there chooses nothing.
    pressX_ = devicePoint.x;
    pressY_ = devicePoint.y;
    // Packed rows of 4-byte pixels without the buffer's stride, hence the copy row by row;
    // redraw() indexes it as y * width + x.
    saved_.assign(size_t(buffer.getWidth()) * size_t(buffer.getHeight()), 0);
    for (int32_t y = 0; y < buffer.getHeight(); ++y)
        std::memcpy(&saved_[size_t(y) * size_t(buffer.getWidth())], buffer.row(y), size_t(buffer.getWidth()) * 4);
    // Cleared before the first redraw, so that no area from an earlier menu is restored.
    drawn_ = PixelRect{};
    openMenu(model.items, devicePoint.x, devicePoint.y, nullptr);
    redraw();

    Listener listener(*this);
    AM_Platform::EditorWindow& window = host_.getMenuWindow();
    host_.setEventTarget(&listener);
    auto lastEvent = std::chrono::steady_clock::now();
    covered_ = drawn_;
    while (!done_) {
        listener.sawEvent = false;
        if (window.waitForEvent(50))
            window.processPendingEvents();
        if (listener.sawEvent) {
            lastEvent = std::chrono::steady_clock::now();
            continue;
        }
        // A window that cannot bring events (headless with nothing queued) ends the menu, and so
        // does a long silence.
        if (window.getConnectionFd() < 0) {
            AM_STD::logString("AM_MenuOverlay: no more events; the menu is cancelled");
            break;
        }
        if (std::chrono::steady_clock::now() - lastEvent > std::chrono::milliseconds(kIdleLimitMs)) {
            AM_STD::logString("AM_MenuOverlay: no event for 120 s; the menu is cancelled");
            break;
        }
    }
    // The listener lives on this stack frame, so the host must let go of it before the return.
    host_.setEventTarget(nullptr);

    // The editor's image back, then the host redraws what the menus covered.
    open_.clear();
    redraw();
    saved_.clear();
    saved_.shrink_to_fit();
    host_.redrawArea(covered_);
    return result_;
}
