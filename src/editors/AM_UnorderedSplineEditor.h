#pragma once
// "UnoSplineWave": a curve through up to 256 points kept in the order they were made. The curve
// runs through them in the order of their x; each stretch between two x-neighbours is a cubic
// Bezier whose inner control points are stored with the points as fractions of the stretch.
// Points and handles are dragged; segments are shaped with tools (L, S, quadric, cubic,
// vertical, cut) from the context menu or a tool palette; the wheel and a range slider zoom the
// view. Its two ports are declared only; it records no undo. GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "controls/AM_View_RangeSlider.h"
#include "editors/AM_View_Palette.h"
#include "gui/AM_ViewControl.h"
#include "render/AM_Geometry.h"

struct SplinePoint {
    float x = 0.0f, y = 0.0f;
    vec2 inHandle{};   // fractions placing the second control point of the segment ending here
    vec2 outHandle{};  // fractions placing the first control point of the segment leaving here
    uint8_t isFirst = 0;
    uint8_t isLast = 0;
    uint8_t selected = 0;
    uint8_t spare = 0;
    int16_t id = 0;
};
static_assert(sizeof(SplinePoint) == 32);

struct SplinePointList {
    static constexpr int32_t kMaximumPoints = 256;
    int32_t count = 0;
    std::array<SplinePoint, kMaximumPoints> points{};
};

// A four-character code as a palette item's code ("Cut " is 'C' 'u' 't' ' ').
constexpr uint32_t fourCC(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

class AM_UnorderedSplineEditor : public AM_ViewControl, public iRangeSliderClient, public iPaletteClient {
public:
    enum ColourSlot : int32_t {
        kBackground = 0, kBorder, kGrid, kLoop, kDot, kDotSelect, kLine, kLineSelect, kLineHilite, kKnots, kSelectRect
    };
    enum Hit : int32_t { kNoHit = 0, kPoint = 1, kInHandle = 2, kOutHandle = 3, kSegment = 4, kRubberBand = 5 };
    enum Tool : int32_t { kCut = 5, kVertical = 6, kL = 7, kS = 8, kQuadric = 9, kCubic = 10, kHandles = 11 };
    enum BandMode : int32_t { kBandSelect = 12, kBandToggle = 13, kBandDeselect = 14 };
    static constexpr int32_t kMenuGroup = 5;
    static constexpr int32_t kNewPoint = 5, kDeleteSelected = 0x10005;
    static constexpr uint32_t kItemCut = fourCC("Cut "), kItemHandles = fourCC("HS  ");
    static constexpr uint32_t kItemL = 'L', kItemS = 'S', kItemQ = 'Q';

    struct HitResult {
        int32_t kind = kNoHit;
        int32_t point = -1;       // kPoint, kInHandle, kOutHandle
        int32_t left = -1, right = -1;  // kSegment: the two points' places
        float t = 0.0f;
    };

    AM_UnorderedSplineEditor(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_UnorderedSplineEditor() override;

    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    // iRangeSliderClient: the view window as fractions of the curve length.
    float getRangeStart() const override { return 0.0f; }
    float getSpanEnd() const override { return 1.0f; }
    float getSmallestRangeWidth() const override { return 0.01f; }
    void setRange(float lower, float upper) override;

    // iPaletteClient
    const PaletteItem* getPaletteItems() override;
    void paletteItemChanged(uint32_t code, bool on) override;

    virtual void moveSelection(float dx, float dy);
    virtual void applyToolClick(int32_t i, int32_t j);
    virtual void applyToolDrag(float dx, float dy, int32_t i, int32_t j);
    virtual void refreshPaletteItems();
    virtual HitResult findHit(vec2 point);
    virtual AM_Rect getCurveRect() const;
    // The four control points of the segment from point i to point j, in curve or view units.
    virtual std::array<vec2, 4> getSegment(int32_t i, int32_t j, bool inView) const;
    virtual vec2 getHandlePosition(int32_t point, int32_t which) const;
    virtual void moveHandle(float x, float y, int32_t point, int32_t which);
    virtual vec2 curveToView(vec2 point) const;
    virtual vec2 viewToCurve(vec2 point) const;
    virtual void drawCurve(AM_Context& context);
    virtual void drawPoints(AM_Context& context);
    virtual void drawAll(AM_Context& context);

    // Adds a point (ignored once the list is full); false when it was not added.
    bool addPoint(float x, float y, vec2 inHandle, vec2 outHandle);
    // Removes the selected points between the two ends; true when one was removed.
    bool deleteSelected();
    bool hasSelection() const;
    float getCurveLength() const;
    // The places of the x-neighbours of point k (-1 where there is none).
    int32_t leftNeighbour(int32_t k) const;
    int32_t rightNeighbour(int32_t k) const;
    // The points' places in the order of their x.
    std::vector<int32_t> xOrder() const;

    SplinePointList& points() { return list_; }
    const SplinePointList& points() const { return list_; }
    int32_t getTool() const { return tool_; }
    bool handlesShown() const { return showHandles_; }
    float getViewStart() const { return viewStart_; }
    float getViewEnd() const { return viewEnd_; }
    int32_t getDragKind() const { return drag_.kind; }

private:
    void clearSelection();
    void setTool(int32_t tool);
    // The fractions of a control point of the segment from a to b.
    static vec2 fractionsOf(vec2 control, vec2 a, vec2 b);
    float curveSpan() const;

    SplinePointList list_, snapshot_;
    SplinePointList* edited_ = &list_;
    float lineWidth_ = 3.0f, dotRadius_ = 4.0f;
    float viewStart_ = 0.0f, viewEnd_ = 1.0f;
    int32_t tool_ = kL;
    int32_t bandMode_ = kBandSelect;
    bool showHandles_ = false;
    bool onlySelectedHandles_ = true;
    HitResult drag_;
    bool dragging_ = false;
    vec2 downPixels_{}, downCurve_{}, bandEnd_{};
    vec2 menuPoint_{};
    std::array<PaletteItem, 6> items_{};
};
