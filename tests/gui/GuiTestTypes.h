#pragma once
// Control types of the GUI tests: "TestKnob" (ports "Knob Value" and "Menu", a listener port
// "Follow", colour slots "Background" and "Text") and "TestLabel" (a caption label), plus the
// framework's own types, registered once per test program.
#include <string>
#include <vector>

#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"

namespace vexa_test {

class TestKnob : public AM_ViewControl {
public:
    TestKnob(AM_ViewMan* viewMan, const AM_Rect& bounds);
    void listenerValueChanged(int32_t listener, const float* value) override;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    std::vector<std::pair<int32_t, float>> heard;    // listener values received
    std::vector<AM_ViewControl*> destroyedNotices;   // records of message 250
    std::vector<bool> refreshes;                     // message 70: whether a refresh was running
    std::vector<std::pair<AM_Object*, int32_t>> visits;  // (visitor, carried message) of selection visits
    float sensitivity = 1.0f;
    int32_t steps = 0;
    bool inverted = false;
    char caption[32] = {};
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
