/*
 * Converts between a content position and a thumb on a track, using the ratio of view length to
 * content length both ways. mouseDown records the origin from which mouseDrag measures, so a press
 * has to come before drags. The thumb rectangle is cached: thumbDirty marks it stale, and
 * mouseDown and draw then rebuild it, so code that writes the public lengths or position directly
 * must set that flag or call updateThumb.
 */
#include "controls/AM_ScrollBar.h"

#include <algorithm>
#include <cmath>

#include "render/AM_Context.h"

namespace {

bool containsInclusive(const AM_Rect& r, vec2 p) { return p.x >= r.x && p.x <= r.right() && p.y >= r.y && p.y <= r.bottom(); }

}  // namespace

float AM_ScrollBar::maximumPosition() const { return std::max(contentLength - viewLength(), 0.0f); }

// With a vertical track at y 10, view 100, content 400 and position 100 the ratio is 0.25, so the
// thumb starts at 35.5 and is 25 long.
void AM_ScrollBar::updateThumb() {
    thumb = AM_Rect{track.x + 0.5f, track.y + 0.5f, track.width - 1.0f, track.height - 1.0f};
    const float viewLen = viewLength();
    // An empty content shows the thumb over the whole track.
    const float ratio = contentLength > 0.0f ? viewLen / contentLength : 1.0f;
    if (horizontal != 0) {
        thumb.x = track.x + 0.5f + position * ratio;
        thumb.width = viewLen * ratio;
    } else {
        thumb.y = track.y + 0.5f + position * ratio;
        thumb.height = viewLen * ratio;
    }
    thumbDirty = false;
}

AM_ScrollBar::PressResult AM_ScrollBar::mouseDown(vec2 point) {
    PressResult result;
    if (thumbDirty)
        updateThumb();
    if (isScrollable() && containsInclusive(thumb, point)) {
        result.thumbHit = true;
        dragOrigin = point;
        dragOriginPosition = position;
        pressed = dragging = true;
        return result;
    }
    if (containsInclusive(track, point)) {
        if (thumbDirty)
            updateThumb();
        // The distance from the track's middle is added to the current position: with view 100,
        // content 400 and position 0, a click 25 below the middle scrolls to 100.
        dragOrigin = horizontal != 0 ? vec2{track.x + track.width * 0.5f, point.y} : vec2{point.x, track.y + track.height * 0.5f};
        dragOriginPosition = position;
        mouseDrag(point);
        // Ends the drag at once, so that mouseUp does not apply the jump a second time.
        pressed = dragging = false;
        result.trackClicked = true;
    }
    return result;
}

bool AM_ScrollBar::mouseDrag(vec2 point) {
    thumbDirty = true;
    const float d = horizontal != 0 ? point.x - dragOrigin.x : point.y - dragOrigin.y;
    const float viewLen = viewLength();
    if (!(viewLen > 0.0f) || !std::isfinite(d))
        return false;
    const float raster = step > 0.0f ? step : 1.0f;
    // Back at the origin the bar is where the drag began (also after a drag away and back).
    float next = d == 0.0f ? dragOriginPosition : std::round((d * contentLength / viewLen + dragOriginPosition) / raster) * raster;
    // Clamping after rounding lets the end be reached off the raster: with step 10 and maximum
    // 305, 308 rounds to 310 and becomes 305.
    next = std::clamp(next, 0.0f, maximumPosition());
    if (next == position)
        return false;
    position = next;
    updateThumb();
    return true;
}

void AM_ScrollBar::mouseUp(vec2 point) {
    if (dragging)
        mouseDrag(point);
    dragging = pressed = false;
}

bool AM_ScrollBar::scrollBy(int32_t steps) {
    if (!isScrollable())
        return false;
    const float raster = step > 0.0f ? step : 1.0f;
    position = std::clamp(position - float(steps) * raster, 0.0f, maximumPosition());
    updateThumb();
    return true;
}

void AM_ScrollBar::draw(AM_Context& context, const AM_Colour* trackColour, const AM_Colour* borderColour,
                        const AM_Colour* thumbColour) {
    // Without a thumb colour the track and border are not drawn either.
    if (thumbColour == nullptr || !isScrollable())
        return;
    if (thumbDirty)
        updateThumb();
    context.saveClip();
    context.clipToRect(view);
    if (trackColour != nullptr) {
        context.setPaintColour(trackColour);
        context.fillRect(track);
    }
    if (borderColour != nullptr) {
        context.setPaintColour(borderColour);
        context.strokeRect(track, 1.0f);
    }
    context.setPaintColour(thumbColour);
    context.fillRect(thumb);
    context.restoreClip();
}
