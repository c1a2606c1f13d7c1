#pragma once
// A small control that stands for one modulation source (type "ModAssigner", property
// "ModSource"). Dragging from it onto a control routes the source to that control's parameter:
// the assigner claims a slot of a modulation-matrix module ("MM" modules with "Source", "Via" and
// slot parameters), sets the slot's destination as one undo step, and from then on announces its
// source's slots (message 29) so that the destination controls show and edit the depth. While
// active it watches the routing on every timer tick and re-announces when it changes, and redraws
// its clients when a depth changes. A right click lists the source's routings under "remove
// modulation". GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "controls/AM_View_ModClient.h"
#include "gui/AM_FontControl.h"

class AM_View_ModAssigner : public AM_FontControl, public AM_ModClientList {
public:
    static constexpr int32_t kNameSize = 32;  // ModSource and Display Text: 31 characters and the end
    static constexpr int32_t kMessageModulation = AM_View_ModClient::kMessageModulation;
    static constexpr int32_t kSourceCommand = 5;
    enum Colour : int32_t { kBackgroundColour, kTextColour, kTextHiliteColour, kModColour, kBeamHighlight };
    enum Graphic : int32_t { kBackground, kForeground, kHighlight };
    enum Align : int32_t { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };

    AM_View_ModAssigner(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_ModAssigner() override;

    const char* getTypeName() const override { return "ModAssigner"; }
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    void mouseLeave() override;
    void onTimer() override { checkMC_ModValueUpdate(); }
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void drawOverlay(AM_Context& context, const AM_Rect& rect) override;
    // The control and, during a drag, the beam.
    AM_Rect copyBounds() const override;
    void writeControl(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    // AM_ModClientList
    bool addModClient(AM_View_ModClient* client) override;
    void removeModClient(AM_View_ModClient* client) override;
    bool isShowingMatrix() const override { return showMatrix_; }

    virtual void updateBeamRect(bool reset);
    virtual void drawBeam(AM_Context& context, vec2 from, vec2 to);
    virtual void drawTargetMark(AM_Context& context, float x, float y, bool small);

    // The position of ModSource in the modulation-source list (0 when it is not there or "none").
    int32_t getSourceIndex();
    void announceAssignments();
    // The Dest parameter of the slot a new routing of the source goes to, prepared; null when
    // every matrix module is busy.
    const ParamInfo* chooseMatrixSlot();
    void assignModulation(const ParamInfo* target);
    void showRemoveModulationMenu(vec2 point, uint32_t modifiers);
    void checkMC_ModValueUpdate();

    // Copies at most 31 characters.
    void setModSource(const char* name);
    const char* getModSource() const { return modSource_; }
    const char* getDisplayText() const { return displayText_; }
    bool isActive() const { return active_ != 0; }
    int32_t getRoutingHash() const { return routingHash_; }
    const std::vector<AM_View_ModClient*>& getClients() const { return clients_; }
    AM_ViewControl* getDropTarget() const { return dropTarget_; }
    const AM_Rect& getBeamRect() const { return beamRect_; }

private:
    const AM_Colour* modColour() const;
    const AM_Colour* highlightColour() const;
    int32_t computeRoutingHash();
    void refreshDestinationViews(int32_t destination);
    void deactivate(bool clear);

    bool showMatrix_ = true;
    vec2 dragPoint_{}, beamStart_{};
    AM_ViewControl* dropTarget_ = nullptr;
    AM_Rect beamRect_{};
    uint8_t takesSource_ = 0, takesModulation_ = 0;
    char displayText_[kNameSize] = {};
    char modSource_[kNameSize] = {};
    int32_t mouseOverAlign_ = kAlignCenter;
    bool overlayMemory_[3] = {};
    int32_t routingHash_ = 0;
    int32_t sourceIndex_ = -1;
    uint8_t active_ = 0;
    uint8_t hover_ = 0;
    bool dragging_ = false;
    std::vector<AM_View_ModClient*> clients_;
};
