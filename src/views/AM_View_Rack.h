#pragma once
// A scrolling vertical container of units (type "Rack"), typically the panes of modules. Each
// child belongs to one or more of up to 32 named layers; the children of the visible layers are
// stacked top to bottom in child order and glide into place on every timer tick. When they are
// taller than the rack, the wheel and the 12-pixel strip at the right edge scroll them. Other
// controls show, hide and select units by layer name (message 35, setLayerState). GUI thread only.
#include <cstdint>

#include "gui/AM_ViewControl.h"

class AM_View_Rack : public AM_ViewControl {
public:
    static constexpr int32_t kMaximumLayers = 32;
    static constexpr int32_t kLayerNameSize = 32;     // 31 characters and the end
    static constexpr int32_t kSelectedNameSize = 16;  // 15 characters and the end
    static constexpr float kScrollStrip = 12.0f;
    static constexpr float kIndent = 6.0f;
    static constexpr float kWheelStep = 30.0f;
    enum ScrollMode : int32_t { kScrollNone = 0, kAutoScroll = 1, kSelectedOnTop = 2 };
    enum LayerState : int32_t { kHide = 0, kShow = 1, kSelect = 2 };
    // Messages the rack takes besides the framework's.
    static constexpr int32_t kSetLayerStateMessage = 35;  // integer: state, record: layer name
    static constexpr int32_t kJoinLayerMessage = 99;      // record: layer name
    // Menu command kinds.
    static constexpr int32_t kModeCommand = 5;

    AM_View_Rack(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Rack() override = default;

    const char* getTypeName() const override { return "Rack"; }
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // Up and Down select the previous or next unit's layer.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void drawAfterChildren(AM_Context& context) override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

    // Adds a unit on the layers of the mask; -1 first adds a new layer and uses it.
    void addUnit(AM_ViewControl* child, int32_t layerMask);
    void setLayer(int32_t index);
    void layoutUnits();
    // Hides, shows or selects the units of the named layer; false when it is none of the rack's.
    bool setLayerState(const char* name, int32_t state);

    int32_t getNumLayers() const { return layerCount_; }
    int32_t getCurrentLayer() const { return currentLayer_; }
    const char* getLayerName(int32_t index) const;
    // Names layer index (0 to 31; others are ignored), cutting the name to 31 characters, and
    // raises the layer count to index + 1.
    void setLayerName(int32_t index, const char* name);
    // Adds a layer named "RackUnit %d" and makes it current; -1 when all 32 are in use.
    int32_t addLayer();
    int32_t findLayer(const char* name) const;

    uint32_t getVisibleLayers() const { return visibleLayers_; }
    float getContentHeight() const { return contentHeight_; }
    float getScrollOffset() const { return scrollOffset_; }
    float getEasing() const { return easing_; }
    bool isIndented() const { return wideIndent_; }
    int32_t getScrollMode() const { return scrollMode_; }
    void setScrollMode(int32_t mode) { scrollMode_ = mode; }
    const char* getSelectedName() const { return selected_; }
    bool isMovable() const { return movable_; }
    bool isHideOnInit() const { return hideOnInit_; }
    bool allowsSwapping() const { return allowSwapping_; }

private:
    bool scrollable() const { return contentHeight_ > bounds_.height; }
    void setScrollOffset(float offset);
    void bringForward(int32_t layer);
    void select(const char* name);

    char layerNames_[kMaximumLayers][kLayerNameSize] = {};
    int32_t layerCount_ = 0;
    int32_t currentLayer_ = 0;
    uint32_t visibleLayers_ = 0xFFFFFFFFu;
    bool movable_ = false, allowSwapping_ = true, hideOnInit_ = false;
    bool wideIndent_ = false;
    float contentHeight_ = 0.0f;
    float scrollOffset_ = 0.0f;
    float easing_ = 0.75f;
    vec2 lastMouse_{};
    int32_t scrollMode_ = kAutoScroll;
    char selected_[kSelectedNameSize] = {};
    bool laying_ = false;
    bool renaming_ = false;
};
