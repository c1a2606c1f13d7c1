#pragma once
// Layout containers and their helpers: the resize policy of a control, the container base with
// its needs-layout mark, the line flow, the stack, the spacer, the weighted row and the timer
// client of controls that lay themselves out. GUI thread only.
#include <cstdint>
#include <vector>

#include "foundation/AM_TimerClient.h"
#include "gui/AM_ViewControl.h"

class AM_Context;

namespace AM_Layout {

// A control's resize policy.
class ResizeSetable {
public:
    enum Type : int32_t { kFixed = 0, kFill = 1, kWeighted = 2 };

    virtual ~ResizeSetable() = default;
    virtual int32_t getResizeTypeH() const { return typeH_; }
    virtual int32_t getResizeTypeV() const { return typeV_; }
    virtual float getWeightH() const { return weightH_; }
    virtual float getWeightV() const { return weightV_; }
    virtual void setResizeTypeH(int32_t type) { typeH_ = type; }
    virtual void setResizeTypeV(int32_t type) { typeV_ = type; }
    virtual void setWeightH(float weight) { weightH_ = weight; }
    virtual void setWeightV(float weight) { weightV_ = weight; }
    // Appends "Resize Type H", "Resize Type V", "Weight H", "Weight V" and answers 4.
    int32_t getResizeProperties(std::vector<iView_PropertyInterface::Descriptor>& table);

private:
    int32_t typeH_ = kFixed, typeV_ = kFixed;
    float weightH_ = 100.0f, weightV_ = 100.0f;
};

class ILayouter {
public:
    virtual ~ILayouter() = default;
    virtual void layout(AM_Context* context, const AM_Rect& rect) = 0;
    // Places the contents again after the container moved.
    virtual void relayout() = 0;
};

// Base of the containers: a control that lays out its children when marked.
class Base : public AM_ViewControl, public ILayouter {
public:
    Base(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {}
    // Marks this container and every container nested in it.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void relayout() override { layout(nullptr, bounds_); }
    bool isShown() const { return isVisible(true); }

protected:
    void layoutDone() { needsLayout_ = false; }

private:
    bool needsLayout_ = true;
};

// Fills lines from the top with visible children (mode 0) or pairs of them (mode 1).
class LineFlow : public Base {
public:
    LineFlow(AM_ViewMan* viewMan, const AM_Rect& bounds);
    void layout(AM_Context* context, const AM_Rect& rect) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    float lineHeight = 16.0f;
    int32_t alignLine = 0;   // 0 left, 1 centre, 2 right
    int32_t alignItemV = 0;  // 0 top, 1 centre, 2 bottom
    float itemSpacing = 0.0f;
    float marginH = 0.0f, marginV = 0.0f;  // not used in the placement
    int32_t lineFlowMode = 0;  // 0 single items, 1 pairs
};

// Lays its visible children out one after the other.
class Stack : public Base {
public:
    Stack(AM_ViewMan* viewMan, const AM_Rect& bounds);
    void layout(AM_Context* context, const AM_Rect& rect) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    int32_t orientation = 0;  // 0 vertical, 1 horizontal
    int32_t align = 0;        // across the orientation: 0 start, 1 centre, 2 end
    float spacing = 0.0f;
    float marginH = 0.0f, marginV = 0.0f;
    bool fitContent = false;  // the length follows the visible children
};

// An empty item that draws a horizontal line in its colour 1.
class Spacer : public AM_ViewControl, public ResizeSetable {
public:
    Spacer(AM_ViewMan* viewMan, const AM_Rect& bounds);
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    float lineSize = 0.0f;
    int32_t lineAlign = 1;  // 0 top, 1 centre, 2 bottom
};

}  // namespace AM_Layout

class AM_WeightedRowLayout {
public:
    struct Item {
        float weight;
        AM_ViewControl* control;
    };
    // Each control gets floor(w (W - 2 marginH - (S - 1) gap) / S + (w - 1) gap) of the width,
    // placed one after another with the gap and inset by marginV; weight 0 hides the control and
    // a weight above 0 shows it again. A weight sum of 0 arranges nothing.
    static void arrange(const std::vector<Item>& items, const AM_Rect& rect, float gap, float marginH, float marginV);
};

// A control's timer client: each tick calls timerTick.
class AM_LayoutClient : public AM_TimerClient {
public:
    bool onTimer() override {
        timerTick();
        return true;
    }
    virtual void timerTick() {}
};
