#pragma once
// The drawing context every control draws with: anti-aliased shapes, text, images, blend modes
// and pixel filters on an AM_FrameBuffer. Arguments are editor coordinates: a point p lands on
// device pixel (p + origin) * scale. Colours passed as one word are 0xRRGGBBAA.
//
// Threads: a context, its buffer and the graphics it draws are used by one thread at a time.
// Off-screen contexts (AM_makeOffscreenContext) may be made and painted on any thread; they
// draw text only after GUI-thread code attached a font engine.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "render/AM_Geometry.h"

class AM_Colour;
class AM_Font;
class AM_FontEngine;
class AM_FrameBuffer;
class AM_Graphic;

struct AM_FontMetrics {
    float ascent = 0.0f;   // above the baseline, editor units
    float descent = 0.0f;  // below the baseline, positive
    float lineGap = 0.0f;
};

class AM_Context {
public:
    // Draws into buffer, which must outlive the context.
    explicit AM_Context(AM_FrameBuffer& buffer, float scale = 1.0f);
    virtual ~AM_Context();
    AM_Context(const AM_Context&) = delete;
    AM_Context& operator=(const AM_Context&) = delete;

    // Paint. Null gives opaque black.
    void setPaintColour(const AM_Colour* colour);
    void setPaintFromColour(const AM_Colour* colour) { setPaintColour(colour); }
    void setPaintRGBA(float r, float g, float b, float a);
    // The word is 0xRRGGBBAA despite the name: 0xff is opaque black.
    void setPaintARGB(uint32_t rgba);
    uint32_t getPaintColour() const;  // 0xRRGGBBAA

    // Shapes. Non-finite coordinates, null point lists and non-positive sizes draw nothing.
    void fillRect(const AM_Rect& rect);  // nothing for width <= 0.1 or height < 0.01
    // The rectangle with quarter-circle corners; the radius is held to half the shorter side, and
    // a radius of 0 (or one that is not a number) gives fillRect.
    void fillRoundedRect(const AM_Rect& rect, float radius);
    void strokeRect(const AM_Rect& rect, float width);
    void drawLine(vec2 from, vec2 to, float width);
    void strokePolyline(const vec2* points, int32_t count, float width, bool closed = false);
    // With a shader, every covered device pixel's colour comes from it.
    void fillPolygon(const vec2* points, int32_t count, PathShader* shader = nullptr);
    // Flag bit 0: even-odd rule, else non-zero winding.
    void fillPolygon(const vec2* points, int32_t count, int32_t flags);
    void fillPath(std::span<const vec2> points);
    void strokePath(std::span<const vec2> points, float width);
    void fillCircle(vec2 centre, float radius);
    void strokeCircle(vec2 centre, float radius, float width);  // a polygon of at most 256 points
    void strokeCurves(std::span<const AM_CubicPiece> pieces, float width);
    // 0 degrees up, angles growing clockwise, one outline point per 2 degrees of the span. An
    // inner radius below 0.01 with a span of at least 359.6 degrees fills the whole outer circle.
    void fillRingSegment(vec2 centre, float innerRadius, float outerRadius, float startDegrees, float endDegrees);

    // Text (UTF-8). Font size is the em height in editor units.
    void setFont(const AM_Font* font);  // null: the default font
    const AM_Font* getFont() const;
    void setFontSize(float size);
    float getFontSize() const;
    // Alignments: 0 left or top, 1 centre, 2 right or bottom.
    void drawText(std::string_view text, const AM_Rect& rect, int32_t hAlign, int32_t vAlign);
    float getTextWidth(std::string_view text);
    // Mode 1 ("left") removes characters from the start behind "..." until the text fits in
    // width minus 8; any other mode cuts at the end and appends "...".
    std::string truncateText(std::string_view text, float width, int32_t mode);
    // Breaks at blanks and line breaks (a word wider than the rectangle at characters), draws
    // left-aligned lines from the top and answers the height used.
    float drawTextWrapped(std::string_view text, const AM_Rect& rect, float lineHeight);
    AM_FontMetrics getFontMetrics();
    // GUI-thread code attaches the view manager's engine; without one no text is drawn.
    void setFontEngine(AM_FontEngine* engine);
    AM_FontEngine* getFontEngine() const;
    bool canDrawText() const;

    // State. The clip and the state stacks hold 64 entries each.
    void saveClip();
    void clipToRect(const AM_Rect& rect);  // intersection, rounded outwards to device pixels
    void clipTo(const AM_Rect& rect) { clipToRect(rect); }
    void restoreClip();
    // The clip in editor units (empty when nothing can be drawn).
    AM_Rect getClipBounds() const;
    void saveState();  // paint, font, size, blend mode, origin, scale, clip
    void restoreState();
    int32_t getBlendMode() const;
    void setBlendMode(int32_t index);  // 0 ("selected") and unknown indices keep the mode
    float getDevicePixelScale() const;
    void setOrigin(vec2 origin);
    vec2 getOrigin() const;
    vec2 getSize() const;  // editor units
    void resize(int32_t deviceWidth, int32_t deviceHeight);
    void setScale(float scale);
    float getScale() const;

    // Pixels and compositing.
    void clear(uint32_t rgba = 0);
    // Straight 0xAARRGGBB words of the top-left width x height device pixels (clipped to the
    // buffer; rows are width words apart).
    void readPixels(uint32_t* argb, int32_t width, int32_t height) const;
    void writePixels(const uint32_t* argb, int32_t width, int32_t height);
    AM_FrameBuffer& getPixelBuffer();
    const AM_FrameBuffer& getPixelBuffer() const;
    void drawContext(const AM_Context& other, const AM_Rect& rect, float opacity);
    void drawGraphic(const AM_Graphic* graphic, const AM_Rect& rect, float opacity = 1.0f);
    // Draws a premultiplied image stretched into rect (editor units) in the current blend mode.
    void drawImage(const AM_FrameBuffer& image, const AM_Rect& rect, float opacity);

    // Filters on the pixels inside the clip.
    void fade(float factor);
    void blur(float factor);
    void soften(float a, float b, float c, float d);
    void copyChannelToAlpha();
    void applyMask(const AM_Context& mask, float strength);

    struct Impl;

protected:
    friend std::unique_ptr<AM_Context> AM_makeOffscreenContext(int32_t, int32_t, float);
    std::unique_ptr<Impl> impl_;
};

// A context that owns a cleared, transparent buffer of width x height device pixels.
std::unique_ptr<AM_Context> AM_makeOffscreenContext(int32_t width, int32_t height, float scale);
