#pragma once
// "SplineWave": one curve of cubic Bezier segments over the curve's horizontal range, whose points
// and handles the user drags and deletes. The curves live in a SplineContainer, a fixed array of
// 1024 segments holding curves one after another. The editor keeps everything inside the control:
// its two ports are declared only, it records no undo and writes no properties of its own.
// GUI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gui/AM_ViewControl.h"
#include "render/AM_Geometry.h"

// One cubic piece of a curve: x in curve units from the curve's start, y normalised to 0..1.
struct SplineSegment {
    enum Kind : uint8_t { kLine = 0, kJoined = 1, kFree = 2 };
    static constexpr uint8_t kKindMask = 0x07, kEndOfCurve = 0x40, kTerminator = 0x80;
    static constexpr uint8_t kStartSelected = 0x01, kEndSelected = 0x02;

    vec2 start, handle1, handle2, end;
    uint8_t flags = 0;
    uint8_t pad = 0;
    uint16_t reserved = 0;
    uint8_t selection = 0;
    uint8_t spare[3] = {};

    int32_t kind() const { return flags & kKindMask; }
    bool isEndOfCurve() const { return (flags & kEndOfCurve) != 0; }
    bool isTerminator() const { return (flags & kTerminator) != 0; }
    void setEndOfCurve(bool on) { flags = uint8_t(on ? flags | kEndOfCurve : flags & ~kEndOfCurve); }

    // Shifts the segment to start at x; a new start y moves the start and its handle only.
    void moveStartTo(float x, float y);
    void clampY();
    // Handles after a move: a line's at the thirds, joined ones at their midpoint, free ones
    // with their x held within the segment.
    void deriveHandles();
    vec2 pointAt(float t) const;
    // Two segments that together trace this one, meeting at t.
    std::pair<SplineSegment, SplineSegment> splitAt(float t) const;
    // The parameter t at which the segment's x is x (Newton from the guess, at most 20 steps);
    // always a finite t in 0..1, also for a segment without width or a flat x polynomial.
    float solveT(float x, float guess, int32_t* steps = nullptr) const;
};
static_assert(sizeof(SplineSegment) == 40);

class SplineContainer {
public:
    static constexpr int32_t kMaxSegments = 1024;
    SplineContainer();

    SplineSegment& segment(int32_t index) { return segments_[size_t(index)]; }
    const SplineSegment& segment(int32_t index) const { return segments_[size_t(index)]; }
    // The index of the terminator: the number of used segments.
    int32_t segmentsUsed() const;
    // Curve n's first segment; -1 (logged) when the container has fewer curves.
    int32_t getCurve(int32_t n) const;
    // Segments of curve n up to and including its end; 0 for a missing curve.
    int32_t getNumSegments(int32_t n) const;
    float getCurveLength(int32_t n) const;
    bool segmentHasFlags(int32_t n, int32_t k, uint8_t mask) const;
    // Puts the segment in front as a curve of its own. Refused (false, logged) when the container
    // is full.
    bool insertCurve(const SplineSegment& segment);
    // Inserts a copy of the segment after segment 0 and lines the segments up. Refused (false,
    // logged) when the container is full.
    bool insertSegments(const SplineSegment& segment);
    // Every segment moved to start where the one before it ends (a curve's first at x 0).
    void updateSegments();
    // Point k of curve n (0 the first, k the end of segment k - 1); false (logged) when refused.
    bool removePoint(int32_t n, int32_t k);
    // Curve n's segments, and writing them back (a shorter list closes the gap behind them).
    std::vector<SplineSegment> curveSegments(int32_t n) const;
    void replaceCurve(int32_t n, const std::vector<SplineSegment>& segments);

private:
    void removeSegment(int32_t index);
    int32_t maxSegments_ = kMaxSegments;
    std::array<SplineSegment, kMaxSegments> segments_{};
};

class AM_SplineWaveEditor : public AM_ViewControl {
public:
    enum ColourSlot : int32_t { kBackground = 0, kBorder, kGrid, kLoop, kLine, kDot, kLineSelect, kDotSelect };
    enum DragMode : int32_t { kNoDrag = 0, kFirstPoint = 1, kEndPoint = 2, kHandle1 = 3, kHandle2 = 4 };
    static constexpr int32_t kDeleteCommand = 5;
    static constexpr int32_t kKeyTab = 9;

    AM_SplineWaveEditor(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_SplineWaveEditor() override;

    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;

    virtual void moveSelection(float dx, float dy);
    // The drag mode of a press at the point; the hit segment in `segment`.
    virtual int32_t findHit(vec2 point, int32_t& segment);
    virtual AM_Rect getCurveRect() const;
    // Curve units <-> view pixels; a length of 0 means the current curve's length.
    virtual vec2 curveToView(vec2 point, float length = 0.0f) const;
    virtual vec2 viewToCurve(vec2 point, float length = 0.0f) const;
    virtual void drawCurve(int32_t n, AM_Context& context);
    virtual void drawSegmentPoints(const SplineSegment& segment, const AM_Rect& rect, AM_Context& context);
    virtual void drawPoints(int32_t n, AM_Context& context);
    virtual void drawSegment(const SplineSegment& segment, const AM_Rect& rect, AM_Context& context);

    SplineContainer& container() { return *splines_; }
    const SplineContainer& container() const { return *splines_; }
    int32_t getDragMode() const { return dragMode_; }
    // Removes the selected points of the current curve; true when one was removed.
    bool deleteSelected();
    bool hasSelection() const;

private:
    float curveLength() const;
    void clearSelection();
    void selectPoint(int32_t k, bool on);
    bool isPointSelected(int32_t k) const;
    // The current curve's points (0 the first, k the end of segment k - 1).
    int32_t pointCount() const;
    vec2 pointPosition(int32_t k) const;

    std::unique_ptr<SplineContainer> splines_, snapshot_;
    SplineSegment scratch_{};
    float lineWidth_ = 3.0f, dotRadius_ = 4.0f, bottomMargin_ = 20.0f;
    float viewStart_ = 0.0f, viewEnd_ = 1.0f;
    int32_t curve_ = 0;
    vec2 dragStart_{};
    int32_t dragMode_ = kNoDrag, hitSegment_ = -1;
    bool dragging_ = false;
};
