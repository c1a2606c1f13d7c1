#pragma once
// A slider with a lower and an upper handle that select a range within a span (type
// "RangeSlider"). Up to eight client controls follow it: each gives the span and the smallest
// range and shows the selected range (curve editors zoom and scroll with it), and may move the
// range itself. The range can live in two parameters and be reported as a zoom factor and a
// scroll position in two more; the slider can page the range with an animated slide and toggle
// between the full span and the last range. GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_RangeSlider;

// What a control implements to follow a range slider. At most one slider is followed at a time;
// whichever of the two is destroyed first leaves the other without a pointer to it.
class iRangeSliderClient {
public:
    // Detaches from the followed slider, which forgets the client.
    virtual ~iRangeSliderClient();
    virtual float getRangeStart() const = 0;
    virtual float getSpanEnd() const = 0;
    virtual float getSmallestRangeWidth() const = 0;
    // The slider's new range; the client shows it (and never calls back into the slider here).
    virtual void setRange(float lower, float upper) = 0;

    AM_View_RangeSlider* getRangeSlider() const { return rangeSlider_; }

private:
    friend class AM_View_RangeSlider;
    AM_View_RangeSlider* rangeSlider_ = nullptr;
};

class AM_View_RangeSlider : public AM_ViewControl {
public:
    enum Port : int32_t { kMinValue = 0, kMaxValue = 1, kZoom = 2, kScroll = 3 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kValue = 2, kBar = 3 };
    enum GraphicSlot : int32_t { kSliderBackground = 0, kSliderMin = 1, kSliderMax = 2 };
    // What a press drags.
    enum Part : int32_t { kBoth = 0, kLower = 1, kUpper = 2, kNone = 3 };
    static constexpr int32_t kMaximumClients = 8;
    // The command of the "Range Slider Clients" entries.
    static constexpr int32_t kClientCommand = AM_ViewMessage::kObjectChoice;

    AM_View_RangeSlider(AM_ViewMan* viewMan, const AM_Rect& bounds);
    // Every client still following the slider is let go.
    ~AM_View_RangeSlider() override;

    void setPortValue(int32_t port, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    void timerTick() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    float getNormalisedLower() const;
    float getNormalisedUpper() const;
    float getLowerValue() const;
    float getUpperValue() const;
    // The value whose line passes through the point.
    float valueAtPoint(vec2 point) const;
    void autoSlideStep();
    void startAutoSlide(float distance);
    void stopAutoSlide();
    bool isAutoSliding() const { return isInTimerChain(); }
    // Moves the range; a connected source first hands its span again. Refused as a whole when the
    // range parameters cannot hold it. The source itself is not told.
    void setRange(float lower, float upper, const void* source);
    // Ports 2 and 3: log2 of span / range width, and the lower end as a scroll position.
    void sendZoomAndScroll();
    // Connecting takes the first free slot (nothing when all are taken); a client following
    // another slider leaves it first.
    void connectClient(iRangeSliderClient* client, bool connect);
    bool isClientConnected(const iRangeSliderClient* client) const;
    const std::array<iRangeSliderClient*, kMaximumClients>& getClients() const { return clients_; }

    float getSpanStart() const { return start_; }
    float getSpanEnd() const { return end_; }
    float getSmallestWidth() const { return smallest_; }
    void setSpan(float start, float end, float smallest);
    bool hasSavedRange() const { return savedValid_; }
    Part getDragPart() const { return part_; }
    void setVertical(bool on) { vertical_ = on; }
    void setDragMiddle(bool on) { dragMiddle_ = on; }
    void setSlidable(bool on) { slidable_ = on; }
    float getTriangleHeight() const { return triangle_; }

private:
    // Geometry along the value axis: where the inner track starts and how long it is.
    float axisOrigin() const;
    float axisLength() const;
    float axisCoordinate(vec2 point) const;
    // The coordinate of a normalised value's line.
    float lineAt(float normalised) const;
    bool insideBar(float coordinate) const;
    void takeSpanFrom(const iRangeSliderClient& client);
    void storeRange(float lower, float upper);
    void tellClients(const void* except);
    void drawHandle(AM_Context& context, float line, bool lowerHandle);
    static AM_ViewControl* controlOf(iRangeSliderClient* client);

    float start_ = 0.0f, highestLower_ = 100.0f, lowestUpper_ = 0.0f, end_ = 100.0f, smallest_ = 0.0f;
    float lower_ = 0.0f, upper_ = 100.0f;
    std::array<iRangeSliderClient*, kMaximumClients> clients_{};
    float triangle_ = 6.0f, glue_ = 12.0f;
    bool vertical_ = true, flipTriangles_ = false, dragMiddle_ = false, slidable_ = false;
    bool pressed_ = false, fine_ = false;
    Part part_ = kNone;
    float lowerAtPress_ = 0.0f, upperAtPress_ = 0.0f;
    vec2 pressPoint_{};
    float slideSpeed_ = 0.0f, slideTarget_ = 0.0f, slideWidth_ = 0.0f;
    bool savedValid_ = false;
    float savedLower_ = 0.0f, savedUpper_ = 0.0f;
};
