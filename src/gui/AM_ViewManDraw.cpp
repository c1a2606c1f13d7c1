// The view manager's dirty list, the drawing passes and the overlay list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewManInternal.h"
#include "gui/AM_View_Pane.h"
#include "render/AM_Context.h"

// ---- dirty list

void AM_ViewMan::addDirtyArea(const AM_Rect& rect) {
    assertGuiThread("addDirtyArea");
    // NaN compares false with everything, so the overlap and emptiness tests below could not be
    // relied on once such a value got in.
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height))
        return;
    AM_Rect area = rect;
    if (root_ != nullptr)
        area = area.intersection(root_->getBounds());
    // While a limit is set, the part of the rectangle outside it is dropped here, not kept for
    // later.
    if (dirtyLimit_)
        area = area.intersection(*dirtyLimit_);
    if (area.isEmpty())
        return;
    // An overlapping rectangle merges; the union may overlap further ones.
    for (bool merged = true; merged;) {
        // The search restarts after each merge, because the erase invalidates the iterator and the
        // grown area may now touch entries already passed. With x ranges 0-10 and 18-30 in the
        // list, adding 8-20 grows first to 0-20 and then to 0-30. Each merge removes one entry, so
        // the loop ends, and the area pushed afterwards overlaps none of the others.
        merged = false;
        for (auto it = dirtyRects_.begin(); it != dirtyRects_.end(); ++it)
            if (it->intersects(area)) {
                area = area.unite(*it);
                dirtyRects_.erase(it);
                merged = true;
                break;
            }
    }
    dirtyRects_.push_back(area);
    // Past the limit the whole list collapses into its bounding box: more pixels are redrawn, but
    // the list stays short.
    if (dirtyRects_.size() > size_t(kMaximumDirtyRects)) {
        const AM_Rect box = getDirtyArea();
        dirtyRects_.assign(1, box);
    }
}

// While redraws are held, the rectangle is stored as given together with its control. The clipping
// and merging happen only in addDirtyArea.
void AM_ViewMan::addControlDirtyArea(AM_ViewControl* control, const AM_Rect& rect) {
    if (holdingControlRedraws_)
        heldControlRedraws_.emplace_back(control, rect);
    else
        addDirtyArea(rect);
}

AM_Rect AM_ViewMan::getDirtyArea() const {
    // The first rectangle replaces the empty box instead of being united with it, so the position
    // of a default rectangle cannot stretch the result. An empty list returns the default
    // rectangle.
    AM_Rect box;
    for (const AM_Rect& r : dirtyRects_)
        box = box.isEmpty() ? r : box.unite(r);
    return box;
}

// ---- drawing

void AM_ViewMan::drawDirty(const AM_Rect* rect) {
    assertGuiThread("drawDirty");
    std::vector<AM_Rect> rects;
    // An explicit rectangle is drawn on its own and leaves the dirty list as it is; only a null
    // rectangle consumes the list.
    if (rect != nullptr) {
        AM_Rect area = *rect;
        if (root_ != nullptr)
            area = area.intersection(root_->getBounds());
        if (!area.isEmpty())
            rects.push_back(area);
    } else {
        // The swap empties the list before any control draws, so an area marked dirty during
        // drawing lands in the fresh list and waits for the next pass.
        rects.swap(dirtyRects_);
    }
    AM_Context* context = getDrawingContext();
    if (context == nullptr || rects.empty())
        return;
    for (const AM_Rect& r : rects)
        drawArea(*context, r);
    presentArea(rects);
}

void AM_ViewMan::redrawAll() {
    assertGuiThread("redrawAll");
    // Cleared before drawing, so a request raised while drawing is not lost.
    redrawAllRequested_ = false;
    if (root_ == nullptr)
        return;
    dirtyRects_.clear();
    const AM_Rect all = root_->getBounds();
    drawDirty(&all);
}

namespace {

bool isAboveOverlays(const AM_ViewControl* control) {
    const AM_View_Pane* pane = control->asPane();
    return pane != nullptr && pane->isAboveOverlays();
}

// Draws back to front: the control, its children, then its closing parts. An invisible control
// hides its whole subtree. With a list in skipped, panes that belong above the overlays are
// collected with their subtree undrawn; with null they are drawn in place.
void drawSubtree(AM_Context& context, AM_ViewControl* control, const AM_Rect& rect, std::vector<AM_ViewControl*>* skipped) {
    if (!control->isVisible())
        return;
    if (skipped != nullptr && isAboveOverlays(control)) {
        skipped->push_back(control);
        return;
    }
    // Children are visited even when their parent misses the rectangle, since they are tested
    // against it themselves. A control that misses it is not drawn and keeps its change flags.
    const bool meets = control->copyBounds().intersects(rect);
    if (meets) {
        control->draw(context);
        control->clearChangeFlags();
    }
    // A pane draws only the children of its current layer.
    const AM_View_Pane* pane = control->asPane();
    // On layer 2 the bit is 4, so a child with mask 6 is drawn and one with mask 3 is not. A
    // control that is no pane accepts any nonzero mask.
    const uint32_t layer = pane != nullptr ? 1u << pane->getCurrentLayer() : 0xFFFFFFFFu;
    for (AM_ViewControl* child = control->getFirstChildControl(); child != nullptr; child = child->getNextControl())
        if ((child->getLayerMask() & layer) != 0)
            drawSubtree(context, child, rect, skipped);
    if (meets) {
        control->drawAfterChildren(context);
        control->drawLockOverlay(context);
    }
}

}  // namespace

std::string AM_ViewMan::layerDecoration(const AM_View_Pane& pane) {
    char text[96];
    // Layers count from 0 but are shown from 1: layer 0 of a pane named Main reads "Main - Layer
    // 1". Longer text is cut to fit the buffer.
    std::snprintf(text, sizeof(text), "%s - Layer %d", pane.getName(), int(pane.getCurrentLayer()) + 1);
    return text;
}

void AM_ViewMan::drawArea(AM_Context& context, const AM_Rect& rect) {
    context.saveClip();
    context.clipToRect(rect);
    context.clear(0x000000FF);
    std::vector<AM_ViewControl*> skipped;
    if (root_ != nullptr)
        drawSubtree(context, root_, rect, &skipped);
    // Copy: an overlay may leave the list while it draws.
    const std::vector<AM_ViewControl*> overlays = overlays_;
    // An overlay missing from the live list is skipped before its pointer is used. An editable one
    // is drawn even when its bounds miss the rectangle.
    for (AM_ViewControl* overlay : overlays)
        if (std::find(overlays_.begin(), overlays_.end(), overlay) != overlays_.end() &&
            (overlay->copyBounds().intersects(rect) || overlay->isEditable()))
            overlay->drawOverlay(context, rect);
    // Null makes drawSubtree draw these panes now; with a list it would only collect them again.
    for (AM_ViewControl* pane : skipped)
        drawSubtree(context, pane, rect, nullptr);
    drawDragImage(context);
    if (editMode_) {
        context.setPaintARGB(0xFF8000FF);
        for (AM_ViewControl* selected : selection_)
            if (selected->copyBounds().intersects(rect))
                context.strokeRect(selected->getBounds(), 1.0f);
        // A selected pane names its current layer in its top-left corner.
        if (context.canDrawText()) {
            context.setFontSize(10.0f);
            for (AM_ViewControl* selected : selection_) {
                const auto* pane = dynamic_cast<const AM_View_Pane*>(selected);
                if (pane == nullptr || !pane->getBounds().intersects(rect))
                    continue;
                const AM_Rect& b = pane->getBounds();
                context.drawText(layerDecoration(*pane), AM_Rect{b.x + 3.0f, b.y + 1.0f, std::max(b.width - 6.0f, 0.0f), 12.0f}, 0, 1);
            }
        }
    }
    if (textEntry_ != nullptr && textEntry_->bounds.intersects(rect)) {
        const TextEntry& entry = *textEntry_;
        context.setPaintARGB(0xFFFFFFFF);
        context.fillRect(entry.bounds);
        context.setPaintARGB(0x000000FF);
        context.strokeRect(entry.bounds, 1.0f);
        const std::string_view text = entry.edit->text();
        const AM_Rect inner{entry.bounds.x + 3.0f, entry.bounds.y, entry.bounds.width - 6.0f, entry.bounds.height};
        if (context.canDrawText()) {
            // A 20 high entry gets size 12, while one 30 high would get 18 and is held to 14.
            context.setFontSize(std::clamp(entry.bounds.height * 0.6f, 7.0f, 14.0f));
            context.drawText(text, inner, 0, 1);
            if (entry.caretShown) {
                const float x = inner.x + context.getTextWidth(text.substr(0, size_t(entry.edit->caret())));
                context.drawLine(vec2{x, entry.bounds.y + 2.0f}, vec2{x, entry.bounds.bottom() - 2.0f}, 1.0f);
            }
        }
    }
    context.restoreClip();
}

// ---- overlays

void AM_ViewMan::setOverlayControl(AM_ViewControl* control, bool on, bool repeat) {
    if (control == nullptr)
        return;
    // Membership is noted before the erase removes it. Because the control is taken out first, it
    // does not count against the limit when it is set again.
    const bool was = std::find(overlays_.begin(), overlays_.end(), control) != overlays_.end();
    std::erase(overlays_, control);
    if (on) {
        if (overlays_.size() >= size_t(kMaximumOverlays)) {
            AM_STD::log("AM_ViewMan::setOverlayControl: more than %d overlays, %s refused", kMaximumOverlays, control->getName());
            control->overlayChanged(int32_t(overlays_.size()), was ? 1 : 0, false, repeat);
            return;
        }
        // The list stays sorted by rising hit priority, with equal ones in order of arrival:
        // adding 2 to 1, 2, 3 puts it just before the 3. Drawing runs forwards and findPressTarget
        // backwards, so the overlay drawn last is hit first.
        const auto at = std::find_if(overlays_.begin(), overlays_.end(),
                                     [&](const AM_ViewControl* c) { return c->getHitPriority() > control->getHitPriority(); });
        overlays_.insert(at, control);
    }
    control->overlayChanged(int32_t(overlays_.size()), was ? 1 : 0, on, repeat);
    control->invalidate();
}
