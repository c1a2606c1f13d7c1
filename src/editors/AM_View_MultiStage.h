#pragma once
// "MultiStage": edits up to eight multi-stage envelopes, each a 560-byte record of up to 32
// curved segments with a loop region and its own editing settings. One envelope is shown at a
// time on a time axis that zooms and scrolls; the other envelopes in use are drawn behind it, the
// loop region is marked in a bar at the top and a playback line follows the envelope's phase
// meter. Three editing modes are chosen with icons at the bottom. GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_MultiStage : public AM_ViewControl {
public:
    static constexpr int32_t kEnvelopes = 8, kMaximumSegments = 32;
    static constexpr float kMaximumTime = 128.0f;
    struct Point {
        float time, value, sCurve, bend;
    };
    struct Record {
        int32_t head;
        int32_t count;      // segments, 1..32: points 0..count
        int32_t loopStart;  // point indices
        int32_t loopEnd;
        int32_t settings;   // bits 0-7 editing mode, 8-15 time snap, 16-23 value snap
        uint8_t unused[12];
        Point points[kMaximumSegments + 1];
    };
    static constexpr size_t kRecordSize = 560;
    enum ColourSlot : int32_t {
        kBackground = 0, kBorder, kDot, kLine, kText, kSelectDot, kGrid, kSelectLoop, kLoopRegion, kShadeEnv, kLoopPoint,
        kPhaseLine, kOffLine, kFill
    };
    enum GraphicSlot : int32_t { kBackgroundGraphic = 0, kEnvDrag0 = 1, kMultiEnv = 4 };
    enum DragKind : int32_t { kNone = 0, kMovePoint = 1, kZoomScroll = 2, kCurve = 3, kDrawValues = 4, kErase = 5, kLoopStart = 6, kLoopEnd = 7 };
    enum Command : int32_t {
        kCopy = 1, kPaste = 2, kHalfSize = 10, kDoubleSize = 11, kUpsideDown = 12, kTimeSnap = 20, kValueSnap = 21,
        kQuantise = 22, kUnitSpacing = 23, kEvenSpacing = 24, kPointer = 25, kRemovePoint = 30, kSetLoopStart = 31, kSetLoopEnd = 32
    };
    static constexpr int32_t kOwnCommand = 5;
    static constexpr int32_t kEnvelopePorts[kEnvelopes] = {0, 1, 2, 3, 8, 9, 10, 11};
    static constexpr int32_t kPhasePorts[kEnvelopes] = {4, 5, 6, 7, 12, 13, 14, 15};

    AM_View_MultiStage(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_MultiStage() override;

    // Message 35 (argument: the value, record: the object's name): "MSEG1".."MSEG8" set the
    // in-use flag of that envelope while its port is connected.
    static constexpr int32_t kObjectStateMessage = 35;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void timerTick() override;
    // Tab and Shift+Tab choose the next and previous point, the arrows move it one pixel (ten with
    // Shift) as a drag would, Delete removes it (never point 0 or the last segment); Escape ends
    // a drag and puts the record back as the press found it.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    int32_t getKeyPoint() const { return keyPoint_; }
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void setUnknownProperty(const Descriptor& entry) override;

    virtual void dragTo(vec2 point, bool send);

    // The record checked as it arrives: a count of 1..32 (4 for a count past the points), loop
    // indices within the points,
    // times within 0..128 and never decreasing, values and amounts within their ranges.
    static void validate(Record& record);
    static Record defaultRecord();
    const Record& getRecord(int32_t envelope) const { return records_[size_t(envelope)]; }
    Record& editRecord() { return records_[size_t(current_)]; }
    int32_t getCurrent() const { return current_; }
    void setCurrent(int32_t envelope);
    float getZoom() const { return zoom_; }
    float getScroll() const { return scroll_; }
    int32_t getEditMode() const { return editMode_; }
    int32_t getTimeSnap() const { return timeSnap_; }
    int32_t getValueSnap() const { return valueSnap_; }
    int32_t getPointerMode() const { return pointerMode_; }
    float getPosition() const { return position_; }
    int32_t getSelectedSegment() const { return selectedSegment_; }
    // Whether the engine uses the envelope: the others in use are drawn behind the current one,
    // and the current one in OffLine when it is not in use.
    void setInUse(int32_t envelope, bool inUse);
    bool isInUse(int32_t envelope) const { return envelope >= 0 && envelope < kEnvelopes && inUse_[size_t(envelope)] != 0; }
    AM_Rect innerRect() const;
    vec2 toView(float time, float value) const;
    float timeAt(float x) const;
    // The segment from point i as cubic control points in time and value units.
    std::array<vec2, 4> segmentCurve(const Record& record, int32_t i) const;
    int32_t hitPoint(vec2 point, vec2* offset = nullptr) const;
    int32_t hitSegment(vec2 point) const;
    void insertPoint(float time, float value);
    void removePoint(int32_t index);
    // Sends the current envelope's record to its port.
    void sendRecord();
    AM_Rect iconRect(int32_t mode) const;

    // The envelope clipboard shared by every multi-stage editor.
    struct Clipboard {
        Record record{};
        bool valid = false;
    };
    static Clipboard& clipboard();

private:
    void decodeSettings();
    void encodeSettings();
    void fitZoom();
    void addUndo();
    void showContextMenu(vec2 point);
    void drawSegments(AM_Context& context, const Record& record, const AM_Colour* colour, int32_t selected);

    std::array<Record, kEnvelopes> records_{};
    std::array<int32_t, kEnvelopes> inUse_{};
    int32_t current_ = 0;
    float zoom_ = 16.0f, scroll_ = 0.0f, targetZoom_ = 16.0f, targetScroll_ = 0.0f;
    int32_t editMode_ = 1, timeSnap_ = 0, valueSnap_ = 0, pointerMode_ = 1;
    float position_ = -1.0f;
    int32_t selectedPoint_ = -1, selectedSegment_ = -1, menuPoint_ = -1, keyPoint_ = -1;
    Record pressRecord_{};
    int32_t dragKind_ = kNone;
    vec2 press_{}, last_{};
    bool haveLast_ = false, noSnap_ = false;
    vec2 grab_{};
    float pressS_ = 0.0f, pressBend_ = 0.0f;
    bool allSegments_ = false, curveChanged_ = false;
    int32_t layerOffset_ = 0;
    float alphaIconOff_ = 100.0f, lineWidth_ = 1.0f, dotSize_ = 5.0f;
    int32_t dotShape_ = 0;
};
static_assert(sizeof(AM_View_MultiStage::Record) == AM_View_MultiStage::kRecordSize);
