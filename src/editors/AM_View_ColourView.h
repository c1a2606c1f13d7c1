#pragma once
// The skin editor's colour view ("ColourView"): shows one of the skin's named colours or
// gradients as a swatch over a checkerboard, feeds its red, green, blue and alpha to the controls
// on its four listener ports and takes their changes back, steps through the skin's colours with
// the wheel, makes, duplicates, renames and extends colours from its menu and, as the skin
// editor's main colour editor, lays out a row of component strips for every element of a
// gradient. Other controls ask it to edit one of their colours (message 107) and hear which
// colour the user chose for it (message 108). GUI thread only.
#include <cstdint>

#include "gui/AM_ViewControl.h"

class AM_Colour;

namespace AM_ColourViewMessage {
// argument: the colour index of the sender (-1: pass the selection on only); record: the colour.
inline constexpr int32_t kSelectColour = AM_ViewMessage::kColourViewSelectColour;
// argument: the colour index; record: the colour the user chose for it.
inline constexpr int32_t kColourChosen = AM_ViewMessage::kColourChosen;
// The broadcast of the menu that has every colour answer (answer 57).
inline constexpr int32_t kColourAnswer = 57;
}  // namespace AM_ColourViewMessage

class AM_View_ColourView : public AM_ViewControl {
public:
    enum Listener : int32_t { kRed = 0, kGreen, kBlue, kAlpha };
    // Menu commands (the low half 5 marks the control's own).
    static constexpr int32_t kChooseColour = 18;
    static constexpr int32_t kRename = 0x10005, kNewGradient = 0x20005, kAddElement = 0x30005, kDuplicate = 0x40005;
    static constexpr int32_t kMainEditorCommand = 0x10005;  // from the context menu
    // Rows of strips laid out at most.
    static constexpr int32_t kMaximumRows = 16;

    AM_View_ColourView(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_ColourView() override;

    AM_Colour* getEditedColour() const { return colour_; }
    // Edits the colour (null: none): label, validation, redraw.
    void editColour(AM_Colour* colour);
    bool isMainEditor() const { return mainEditor_; }
    void setMainEditor(bool on) { mainEditor_ = on; }
    bool isHSVMode() const { return hsvMode_; }
    AM_ViewControl* getRequester() const { return requester_; }
    int32_t getRequestedIndex() const { return requestedIndex_; }
    // 0xRRGGBBAA with each channel int(component x 255).
    static uint32_t packedValue(const AM_Colour& colour);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    const char* getTypeName() const override { return "ColourView"; }
    void listenerValueChanged(int32_t listener, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // Up and Down step through the colours as the wheel does.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void writeControl(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

    virtual void validateColourChange();
    virtual void refreshHSV();

private:
    bool listenerConnected(int32_t listener) const;
    void showInfo();
    void broadcastChange();
    void tellRequester();
    // The MainEditor layout of the strips of every element.
    void layoutStrips();
    void step(int32_t steps);

    AM_Colour* colour_ = nullptr;
    AM_ViewControl* requester_ = nullptr;
    int32_t requestedIndex_ = -1;
    bool mainEditor_ = false, hsvMode_ = false;
    bool renaming_ = false;
    char renameBuffer_[32] = {};
};
