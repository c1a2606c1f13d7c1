#pragma once
// The value strips of the skin editor ("EditMenus"): a horizontal slider that edits one component
// of a skin colour for a colour view. The strip shows the component's track colour, a bar up to
// the value and the value as a number: int(range x value + 0.5) with range 255, and hue in
// degrees as it stands. A drag or a wheel step changes the component; a change of red, green or
// blue brings hue, saturation and value up to date and a change of those brings red, green and
// blue; every change tells the colour's users (message 56) and is one undo step. GUI thread only.
#include <cstdint>
#include <string>

#include "gui/AM_Undo.h"
#include "gui/AM_ViewControl.h"

class AM_Colour;

class AM_View_EditMenus : public AM_ViewControl {
public:
    enum Component : int32_t { kRed = 0, kGreen, kBlue, kAlpha, kPosition, kHue, kSaturation, kValue, kComponentCount };

    AM_View_EditMenus(AM_ViewMan* viewMan, const AM_Rect& bounds);

    // Binds the strip to the component (0-7) of the colour for the colour view, which hears of
    // every change; an unknown component or a null colour unbinds.
    void setColourBinding(AM_ViewControl* colourView, AM_Colour* colour, int32_t component);
    void unbind() { setColourBinding(nullptr, nullptr, -1); }
    AM_Colour* getBoundColour() const { return colour_; }
    int32_t getBoundComponent() const { return component_; }
    AM_ViewControl* getColourView() const { return colourView_; }

    // The component as 0..1 (hue over 360); 0 without a binding.
    float getComponentValue() const;
    // Sets the component (clamped to 0..1) and tells the colour's users.
    void setComponentValue(float value);
    // The number shown: int(range x value + 0.5), hue unscaled; empty without a binding.
    std::string getValueText() const;
    // The name of the skin colour the track is drawn in ("trans red", ..., "green" for hue).
    static const char* trackColourName(int32_t component);

    void draw(AM_Context& context) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    // One step of the shown number (Shift: ten).
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;

private:
    void valueFromPoint(vec2 point);
    void changed();

    AM_ViewControl* colourView_ = nullptr;
    AM_Colour* colour_ = nullptr;
    int32_t component_ = -1;
};

// The components of one colour (a skin colour or an element of one) before and after an edit.
// The colour is found again by name when it is undone, so an entry never points at a colour
// deleted in the meantime (it then restores nothing and logs it).
class AM_ColourUndo : public AM_UndoEntry {
public:
    AM_ColourUndo(AM_ViewMan* viewMan, const AM_Colour& colour);

    // The colour of that name among the skin's colours and their elements, then the global ones.
    static AM_Colour* findColourOrElement(const AM_ViewMan& viewMan, const char* name);

protected:
    bool hasChangedSelf() override;
    void undo() override { restore(before_); }
    void redo() override { restore(after_); }

private:
    struct Components {
        float values[8] = {};
        bool operator==(const Components& other) const;
    };
    static Components capture(const AM_Colour& colour);
    void restore(const Components& components);

    AM_ViewMan* viewMan_;
    std::string name_;
    Components before_, after_;
};
