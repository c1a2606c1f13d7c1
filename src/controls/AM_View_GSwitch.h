#pragma once
// Two small controls that serve the editor rather than the sound. The graphics switch ("GSwitch")
// opens the skin and display menu: the skin, making it the default, the editor size, text
// antialiasing and the graphics gamma. The hotspot ("Hotspot") marks a spot of the skin for an
// HTML image map: a press writes a page skeleton with one entry per hotspot into the log. GUI
// thread only.
#include <cstdint>

#include "gui/AM_ViewControl.h"

class AM_View_GSwitch : public AM_ViewControl {
public:
    enum Port : int32_t { kFilePort = 0, kScalePort = 1 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1 };
    // The command kinds of the menu; skins, sizes and gammas carry their index as argument.
    static constexpr int32_t kSkinCommand = 1, kMakeDefaultCommand = 2, kSizeCommand = 3, kAntialiasCommand = 4,
                             kGammaCommand = 6;

    // Connects "File" to PCore "GFile" and "Scale" to PCore "GScale" when the editor has them.
    AM_View_GSwitch(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t, uint32_t) override {}
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
};

class AM_View_Hotspot : public AM_ViewControl {
public:
    // The parts of the export (the argument of message 104).
    static constexpr int32_t kStyleRule = 0, kAnchor = 1, kTipContainer = 2;

    AM_View_Hotspot(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    // Writes the page to the log; the press is consumed.
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void draw(AM_Context& context) override;
};
