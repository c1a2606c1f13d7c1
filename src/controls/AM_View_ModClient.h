#pragma once
// Base of the knob and the slider: shows and edits the depth of a modulation-matrix slot that
// routes a source to the control's own parameter. A modulation assigner attaches the control by
// message 29 (destination index, depth parameter) and detaches it with (-1, none); while attached
// the control draws the depth (drawModulation, done by the subclass) and a matrix spot whose
// clicks, drags, wheel steps and double-clicks edit the depth instead of the control's value.
// GUI thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_ModClient;

namespace AM_Menu {
class Menu;
}

// What a modulation assigner offers its clients: a list of at most 100 clients that it redraws
// when their depth changes, and whether it shows the matrix. The assigner is a control (its
// colours 3 "ModColour" and 4 "BeamHighlight" colour the depth).
class AM_ModClientList {
public:
    static constexpr int32_t kMaximumClients = 100;
    virtual ~AM_ModClientList() = default;
    // False when the list is full.
    virtual bool addModClient(AM_View_ModClient* client) = 0;
    // Every entry of the client (a client destroyed or detached).
    virtual void removeModClient(AM_View_ModClient* client) = 0;
    virtual bool isShowingMatrix() const = 0;
};

class AM_View_ModClient : public AM_ViewControl {
public:
    static constexpr int32_t kMessageModulation = 29;

    AM_View_ModClient(AM_ViewMan* viewMan, const AM_Rect& bounds);
    // Leaves the assigner's list.
    ~AM_View_ModClient() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    // The spot takes the point while the control shows a depth (outside edit mode).
    AM_ViewControl* getControlInPoint(vec2 point) override;
    // The depth (drawModulation), then the lock symbol.
    void drawLockOverlay(AM_Context& context) override;
    // Draws the depth around the control: nothing here.
    virtual void drawModulation(AM_Context& context, float depth, int32_t flags, const AM_Colour* colourA, const AM_Colour* colourB);
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    // The spot as a filled circle, while showing.
    void drawMatrixSpot(AM_Context& context);
    // A press on the spot starts a depth drag (Shift: fine); false leaves the press to the subclass.
    bool beginMatrixSpotDrag(vec2 point, uint32_t modifiers);
    // Adds delta (x 0.01 when fine) to the shown depth, unclamped, with a "Change Mod Depth" undo entry.
    void MC_adjustMatrixParameter(float delta);
    // A wheel step with the mouse over the spot (Shift: fine); false when not taken.
    bool wheelMatrixSpot(int32_t steps, uint32_t modifiers);
    // A double-click on the spot resets the depth to its default ("Reset Parameter").
    bool resetMatrixParameter(vec2 point);
    // Fills result with a "remove modulation" sub-menu of one entry per slot routed to the
    // parameter; leaves it empty when there is none.
    void addRemoveModulationMenu(AM_Menu::Menu& result, const ParamInfo* param);
    // The same sub-menu, after a separator, in the sub-menu of the menu being built; its entries
    // stay with the client until the next one. False when there is none.
    bool appendRemoveModulationMenu(int32_t subMenu, const ParamInfo* param);
    // Runs a chosen "remove modulation" entry; the rest goes to the base.
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;

    // Spot geometry: the centre, and whether a point lies within the active radius.
    vec2 spotCentre() const;
    bool isInSpot(vec2 point) const;
    // Visible with the parents and attached.
    bool isShowing() const;
    const ParamInfo* getShownDepth() const { return shownDepth_; }
    AM_ViewControl* getAssigner() const { return assigner_; }
    bool isDepthDragging() const { return dragging_ != 0; }
    void endDepthDrag() { dragging_ = 0; }
    vec2 getPreviousPoint() const { return previousPoint_; }
    void setPreviousPoint(vec2 point) { previousPoint_ = point; }
    float getLastShownValue() const { return lastShownValue_; }

protected:
    // Colour A (the assigner's "ModColour", else "ModMatrixBeamOver", else "orange") and colour B.
    const AM_Colour* modulationColour() const;
    const AM_Colour* highlightColour() const;

private:
    void detach();

    const ParamInfo* shownDepth_ = nullptr;
    AM_ViewControl* assigner_ = nullptr;
    AM_ModClientList* assignerList_ = nullptr;
    float spotX_ = 90.0f, spotY_ = 10.0f, spotRadius_ = 8.0f, spotActive_ = 10.0f;
    vec2 previousPoint_{};
    uint8_t dragging_ = 0, fine_ = 0;
    float lastShownValue_ = 0.0f;
    std::unique_ptr<AM_Menu::Menu> removalMenu_;  // the entries of the last menu built
};
