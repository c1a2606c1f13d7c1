#pragma once
// A scroll bar record that a list control embeds: the owner sets its geometry and lengths,
// forwards its mouse and wheel events and draws it. The position is in content units and stays
// in 0 .. max(content - view, 0); the thumb follows the ratio of view to content.
#include <cstdint>

#include "render/AM_Geometry.h"

class AM_Colour;
class AM_Context;

struct AM_ScrollBar {
    struct PressResult {
        bool trackClicked = false;  // the owner redraws
        bool thumbHit = false;      // the owner keeps the press
    };

    AM_ScrollBar() = default;

    // Horizontal: lengths are widths; else heights.
    int32_t horizontal = 0;
    float position = 0.0f;
    // Raster of dragged positions and size of one wheel step; 0 or less is taken as 1.
    float step = 0.0f;
    float contentLength = 0.0f;
    AM_Rect view;   // the visible part of the content; also the drawing's clip
    AM_Rect track;
    AM_Rect thumb;  // computed
    vec2 dragOrigin;
    bool pressed = false;
    float dragOriginPosition = 0.0f;
    bool dragging = false;
    bool thumbDirty = false;

    bool isScrollable() const { return contentLength > viewLength(); }
    float viewLength() const { return horizontal != 0 ? view.width : view.height; }
    float maximumPosition() const;

    PressResult mouseDown(vec2 point);
    // Whether the position changed.
    bool mouseDrag(vec2 point);
    // The owner's release: a last drag to the point, then the flags clear.
    void mouseUp(vec2 point);
    // A positive step scrolls towards the start; false when the bar cannot scroll.
    bool scrollBy(int32_t steps);
    void updateThumb();
    void draw(AM_Context& context, const AM_Colour* trackColour, const AM_Colour* borderColour, const AM_Colour* thumbColour);
};
