#pragma once
// The sheet the skin lays over the editor while MIDI controllers are assigned (type
// "MidiLearnPane"). It tints the controls below, lets every MIDI-learnable control draw its learn
// state on top and turns clicks into MIDI-learn requests: a click on a learnable control learns
// its parameter, a double click removes its assignment, a click elsewhere (or Escape) cancels.
// Layer selectors flagged "throughMidiLearn" and racks stay usable through the sheet (it has
// softened holes over such selectors at clickThroughAlpha), and the wheel scrolls the rack under
// the pane's centre. The pane follows the process-wide MIDI assignment map: it polls the map's
// change count every 25 ticks (at a random phase per pane) and takes the engine's
// "MIDI_ASSIGN_MAP_CHANGED" notices. GUI thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/AM_View_Pane.h"

class AM_Context;

// What a MIDI-learn pane offers besides a pane.
class AM_View_IMidiLearnPane {
public:
    virtual ~AM_View_IMidiLearnPane() = default;
    virtual void setClickThrough(bool on) = 0;
    virtual bool isClickThrough() const = 0;
    virtual AM_ViewControl* getControlInPoint(vec2 point) = 0;
    virtual int32_t getHitPriority() const = 0;
};

class AM_View_MidiLearnPane : public AM_View_Pane, public AM_View_IMidiLearnPane {
public:
    static constexpr int32_t kHitPriority = 30;
    static constexpr int32_t kPollTicks = 25;
    static constexpr int32_t kRefreshTicks = 30;   // after forwarded drags and wheel steps
    static constexpr int32_t kChangedTicks = 5;    // after a MIDI assignment change
    static constexpr int32_t kMidiAssignChanged = 191;

    AM_View_MidiLearnPane(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_MidiLearnPane() override;

    const char* getTypeName() const override { return "MidiLearnPane"; }
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    void receiveCom(const char* subject, const char* body) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // Escape cancels learning and takes the pane away.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    // AM_View_IMidiLearnPane: while click-through is set the pane's hit test passes through it.
    void setClickThrough(bool on) override { probing_ = on; }
    bool isClickThrough() const override { return probing_ || AM_View_Pane::isClickThrough(); }
    AM_ViewControl* getControlInPoint(vec2 point) override;
    int32_t getHitPriority() const override { return AM_ViewControl::getHitPriority(); }

    // Rebuilds the list of the controls under the pane.
    void collectLearnableControls();
    const std::vector<AM_ViewControl*>& getListedControls() const { return listed_; }
    // The control under the pane at the point (the pane itself left out).
    AM_ViewControl* controlUnder(vec2 point);
    static bool isLearnable(const AM_ViewControl* control);
    static bool isThroughSelector(const AM_ViewControl* control);

    float getClickThroughAlpha() const { return clickThroughAlpha_; }
    void setClickThroughAlpha(float alpha);
    int32_t getLastChangeCount() const { return lastChangeCount_; }
    int32_t getTickPhase() const { return tickPhase_; }
    int32_t getRefreshCountdown() const { return refreshCountdown_; }
    // How often the sheet was built (tests and benchmarks).
    int32_t getSheetBuilds() const { return sheetBuilds_; }
    const AM_Context* getSheet() const { return sheet_.get(); }
    // Builds the sheet as the next draw would, at the scale.
    void rebuildSheet(float scale);

private:
    bool sheetIsCurrent(float scale) const;
    void reloadAssignments(int32_t count);
    void drawLearnState(AM_Context& context, AM_ViewControl& control, const std::vector<int32_t>& assigned);

    int32_t lastChangeCount_ = -1;
    int32_t tickPhase_ = 0;
    std::vector<AM_ViewControl*> listed_;
    int32_t refreshCountdown_ = 0;
    bool overlayMemory_[3] = {};
    AM_ViewControl* forwarded_ = nullptr;
    float clickThroughAlpha_ = 0.5f;
    std::unique_ptr<AM_Context> mask_, sheet_;
    bool rebuild_ = true;
    int32_t lastArea_ = 0;
    float lastAlpha_ = 0.0f;
    float lastScale_ = 0.0f;
    int32_t sheetBuilds_ = 0;
    bool probing_ = false;
    int32_t layerMemValue_ = -1;
};
