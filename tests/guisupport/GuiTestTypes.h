#pragma once
// Control types of the GUI tests: "TestKnob" (ports "Knob Value" and "Menu", a listener port
// "Follow", colour slots "Background" and "Text"; a press and a vertical drag move the value,
// 200 pixels for the whole range; the wheel moves it by 1 % a step) and "TestLabel" (a caption
// label), plus the framework's own types, registered once per test program.
#include <string>
#include <vector>

#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"

namespace vexa_test {

class TestKnob : public AM_ViewControl {
public:
    // What a press does besides starting a drag.
    enum class PressMenu { kNone, kRunMenu, kBeginOnly };

    TestKnob(AM_ViewMan* viewMan, const AM_Rect& bounds);
    void draw(AM_Context& context) override;
    bool showsParameterValue() const override { return true; }
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    void mouseMove(vec2 previous, vec2 point) override;
    void mouseLeave() override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    // A chosen entry sets the value to its command's argument.
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void listenerValueChanged(int32_t listener, const float* value) override;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    std::vector<std::pair<int32_t, float>> heard;    // listener values received
    std::vector<AM_ViewControl*> destroyedNotices;   // records of message 250
    std::vector<bool> refreshes;                     // message 70: whether a refresh was running
    std::vector<std::pair<AM_Object*, int32_t>> visits;  // (visitor, carried message) of selection visits
    // Input seen, in order: "down", "drag", "up", "double", "enter", "move", "leave", "wheel N",
    // "key N", "menu chosen N" / "menu cancelled".
    std::vector<std::string> events;
    std::vector<std::pair<int32_t, void*>> textEntryEnds;  // message 67: integer, record
    PressMenu pressMenu = PressMenu::kNone;
    bool enterAnswer = true;
    bool keepPress = true;
    bool menuResult = false;  // what runMenu answered inside the last press
    float sensitivity = 1.0f;
    int32_t steps = 0;
    bool inverted = false;
    char caption[32] = {};

private:
    float pressValue_ = 0.0f;
    vec2 pressAt_{};
};

class TestLabel : public AM_ViewControl, public AM_CaptionLabel {
public:
    TestLabel(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {}
    void setLabelText(const char* text) override { text_ = text != nullptr ? text : ""; }
    const char* getLabelText() const override { return text_.c_str(); }
    void setParentLabel(bool parentLabel) override { parentLabel_ = parentLabel; }

private:
    std::string text_;
    bool parentLabel_ = false;
};

// Registers the framework's and the test types (once).
void registerTestTypes();

}  // namespace vexa_test
