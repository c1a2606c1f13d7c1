#pragma once
// A container control with up to 32 named layers: a child is shown on the layers of its layer
// mask. Types "Pane" and "CollPane" (a pane that can collapse). The background colour is drawn
// with the skin's corner radius in the pane's blend mode. GUI thread only.
#include <cstdint>

#include "gui/AM_ViewControl.h"

class AM_View_Pane : public AM_ViewControl {
public:
    static constexpr int32_t kMaximumLayers = 32;
    // The corner radius the skin can ask for; drawing holds it to half the pane's shorter side.
    static constexpr float kMaximumRadius = 1000.0f;

    AM_View_Pane(AM_ViewMan* viewMan, const AM_Rect& bounds);
    const AM_View_Pane* asPane() const override { return this; }

    // Switches to the layer (clamped to the layer count); message 45 tells the tree of a change.
    void showLayer(int32_t index);
    // The layer of that name; false when there is none.
    bool showLayer(const char* name);
    int32_t getNumLayers() const { return layerCount_; }
    int32_t getCurrentLayer() const { return currentLayer_; }
    void setLayer(int32_t index) { showLayer(index); }
    const char* getLayerName(int32_t index) const;
    // Names layer index, adding layers up to it.
    void setLayerName(int32_t index, const char* name);
    void renameCurrentLayer(const char* name) { setLayerName(currentLayer_, name); }

    bool isClickThrough() const { return clickThrough_; }
    bool isAboveOverlays() const { return aboveOverlays_; }
    bool isCollapsed() const { return collapsed_; }
    int32_t getPaneBlendMode() const { return blendMode_; }
    float getRadius() const { return radius_; }

    // Null instead of the pane itself while "clickThrough" is set outside edit mode.
    AM_ViewControl* getControlInPoint(vec2 point) override;
    void draw(AM_Context& context) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;

private:
    char layerNames_[kMaximumLayers][32] = {};
    int32_t layerCount_ = 1;
    int32_t currentLayer_ = 0;
    int32_t blendMode_ = 1;
    float radius_ = 0.0f;
    bool clickThrough_ = false;
    bool aboveOverlays_ = false;
    bool collapsed_ = false;
};
