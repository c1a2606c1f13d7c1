#pragma once
// The plug of a modulation source (type "Wire Out"): named "Wire@" + the source's name, it is
// where cables start. Pressing it pulls a new cable to a socket; a right-drag moves all of its
// cables to another plug or, released elsewhere, removes them. GUI thread only.
#include <cstdint>

#include "gui/AM_ViewControl.h"

class AM_View_WireIn;

class AM_View_WireOut : public AM_ViewControl {
public:
    enum ColourSlot : int32_t { kRing = 0, kInner = 1, kWire = 2 };
    static constexpr int32_t kMaximumPoints = 128;
    // The prefix of every plug's name.
    static constexpr const char* kPrefix = "Wire@";

    AM_View_WireOut(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_WireOut() override;

    // Plugs take no messages.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    // A cloned plug follows the module: it is named "Wire@" + the module's long name.
    void reassignPorts(int32_t moduleIndex) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    // Escape drops the cable being pulled.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    // The cable colour is state, not skin: it is left out of the written script.
    void writeControl(AM_LayoutWriter& writer) override;
    // The dragged cable.
    void drawOverlay(AM_Context& context, const AM_Rect& rect) override;
    // The plug and, while a cable is pulled, the cable.
    AM_Rect copyBounds() const override;

    void setWireColour(AM_Colour* colour);
    AM_Colour* getWireColour() const { return getColour(kWire); }
    int32_t getColourIndex() const { return colourIndex_; }
    // Recomputes the dragged cable when asked, then adds its area to the dirty area.
    void updateCableGeometry(bool recompute);
    int32_t getCablePoints(const vec2*& points) const {
        points = points_;
        return count_;
    }
    bool isDragging() const { return dragging_; }

    // Takes a press handed on by a socket (a clone drag): a new cable from this plug.
    bool pressFromSocket(vec2 point);
    // Takes the release of a socket whose plugged end was dragged: the socket under the point
    // is connected to this plug.
    void releaseFromSocket(vec2 point);
    // Cancels the cable being pulled: nothing changes.
    void cancelDrag();

private:
    void endDrag();
    AM_Rect segmentArea(vec2 a, vec2 b) const;

    vec2 start_{}, end_{};
    vec2 points_[kMaximumPoints] = {};
    int32_t count_ = 0;
    int32_t colourIndex_ = 0;
    bool rightDrag_ = false;
    bool dragging_ = false;
};
