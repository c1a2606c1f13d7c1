#pragma once
// "SegmentEnvelope": edits a step envelope of 32 steps grouped into segments, held by one complex
// parameter as a 904-byte record. Each segment has a shape (saw, square, triangle), start and
// end levels, a curve amount and a ratchet that repeats the shape up to four times; it is drawn as
// cubic pieces inside its column, optionally clipped to a hexagon. Five usage profiles decide
// what the mouse, the wheel and the right button do. An overview can be linked to a magnifier
// (another control of this type) that shows one group of four steps enlarged and edits the
// overview's record in place. Three listener ports reflect and set the selected segment's
// shape. GUI thread only; an overview and its magnifier share one record without locking.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/AM_ViewControl.h"
#include "render/AM_Geometry.h"

class AM_View_SegmentEnvelope : public AM_ViewControl {
public:
    static constexpr int32_t kSteps = 32;
    // The "Envelope" parameter's value: 32-bit little-endian fields, per-segment values at the
    // index of the step that starts the segment.
    struct Record {
        int32_t head[2];
        int32_t shape[kSteps];       // 0 saw, 1 square, 2 triangle
        int32_t start[kSteps];       // 1: the step starts a segment
        float curve[kSteps];         // -1..1
        float endLevel[kSteps];      // 0..1
        float startLevel[kSteps];    // 0..1
        float ratchet[kSteps];       // 1..4
        float tail[kSteps];
    };
    static constexpr size_t kRecordSize = 904;
    enum ColourSlot : int32_t {
        kBackground = 0, kBorder, kSeglineLeft, kSeglineRight, kLine, kLineSelected, kFill, kTool, kToolSelected
    };
    enum Part : int32_t { kNoPart = 0, kStartHandle = 1, kEndHandle = 2, kShapeTool = 4, kCurveTool = 5, kRatchetTool = 6 };
    enum DragKind : int32_t { kDragMagnify = 7 };
    enum Profile : int32_t { kSelectOnly = 0, kLevelSelect = 1, kHoverTools = 2, kMouseAll = 3, kMouseMenu = 4 };
    // The shape menu's commands: (shape + 1) * 65536 + 5.
    static constexpr int32_t kShapeCommand = 5;

    AM_View_SegmentEnvelope(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_SegmentEnvelope() override;

    void setPortValue(int32_t port, const float* value) override;
    void listenerValueChanged(int32_t listener, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    void mouseHover(vec2 previous, vec2 point) override;
    void mouseLeave() override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void setUnknownProperty(const Descriptor& entry) override;

    // ---- the record and its segments
    const Record& getRecord() const { return *inUse_; }
    Record& editRecord() { return *inUse_; }
    bool segmentActive(int32_t step) const;
    // The steps a segment starting at the step covers (1..4).
    int32_t segmentLength(int32_t step) const;
    // The start of the segment that holds the step.
    int32_t segmentStartOf(int32_t step) const;
    // Brings every field into its range and makes step 0 and every multiple of 4 start a segment.
    static void validate(Record& record);
    static Record defaultRecord();

    // ---- geometry
    float stepWidth() const;
    float stepLeft(int32_t step) const;
    AM_Rect segmentRect(int32_t segment) const;
    int32_t segmentAt(vec2 point, bool xOnly) const;
    int32_t hitPart(vec2 point, int32_t segment) const;
    // The segment's shape as cubic pieces over the unit square (before mapping into its column).
    std::vector<AM_CubicPiece> buildSegmentShape(int32_t segment) const;
    static std::vector<AM_CubicPiece> buildShape(int32_t shape, float startLevel, float endLevel, float curve, float ratchet);
    // Packs copies of the pieces into x 0..1 for the ratchet (see the table in the source).
    static void repeatShape(std::vector<AM_CubicPiece>& pieces, float ratchet, float endLevel);
    // The pieces of the segment mapped into its rectangle, joined and (with "hexagonClip") clipped.
    std::vector<AM_CubicPiece> segmentCurves(int32_t segment) const;
    // The background's hexagon outline of a rectangle for the clip percentage (empty for p <= 0).
    static std::vector<vec2> hexagonOutline(const AM_Rect& bounds, float percent);
    std::vector<vec2> clipOutline() const;

    // ---- links and selection
    void setMagnifyStep(int32_t segment);
    AM_View_SegmentEnvelope* getMagnifier() const { return magnifier_; }
    AM_View_SegmentEnvelope* getOverview() const { return overview_; }
    int32_t getMagnifiedStep() const { return magnifiedStep_; }
    int32_t getSelectedSegment() const { return selectedSegment_; }
    void setSelectedSegment(int32_t segment);
    int32_t getHoveredSegment() const { return hovered_; }
    int32_t getHoveredPart() const { return hoveredPart_; }
    void refreshShapeListeners();

    int32_t getProfile() const { return profile_; }
    struct Behaviour {
        bool hoverHighlight, handles, tools, levelFollows, pressCurve, rightRatchet, rightMenu, wheelShape, wheelRatchet;
    };
    static Behaviour behaviourOf(int32_t profile);
    const Behaviour& behaviour() const { return behaviour_; }

private:
    void recomputeBehaviour() { behaviour_ = behaviourOf(profile_); }
    // The control whose "Envelope" port sends the record in use: this one, or the overview
    // whose record a magnifier edits when the magnifier has no parameter of its own.
    AM_View_SegmentEnvelope* sender();
    void addUndo();
    void sendEdit();
    void redrawLinked();
    // Makes the control this one's magnifier (null: none); the one before is let go. A magnifier
    // chosen from the menu shares the record from its first magnification on.
    void setMagnifier(AM_View_SegmentEnvelope* magnifier);
    void linkOverview(AM_View_SegmentEnvelope* overview);
    void unlinkOverview();
    void paintSegment(AM_Context& context, int32_t segment);
    void paintSegmentTools(AM_Context& context, int32_t segment);

    Record own_{};
    Record* inUse_ = &own_;
    int32_t selectedSegment_ = -1, hovered_ = -1, hoveredPart_ = 0, pressed_ = -1;
    int32_t dragKind_ = 0;
    vec2 press_{};
    float startValue_ = 0.0f;
    bool follow_ = false, invert_ = false;
    int32_t magnifiedStep_ = -1;
    AM_View_SegmentEnvelope* magnifier_ = nullptr;
    AM_View_SegmentEnvelope* overview_ = nullptr;
    AM_View_SegmentEnvelope* chosenBy_ = nullptr;  // the overview that chose this one as its magnifier
    bool updating_ = false;
    int32_t profile_ = kHoverTools;
    Behaviour behaviour_{};
    float handleWidth_ = 20.0f, handleHeight_ = 10.0f, toolSize_ = 10.0f, magnifyInset_ = 40.0f, hexagonClip_ = 0.0f;
};
static_assert(sizeof(AM_View_SegmentEnvelope::Record) == AM_View_SegmentEnvelope::kRecordSize);
