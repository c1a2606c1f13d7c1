#pragma once
// Small helpers the controls of this folder share: the timer chain, colour fills and outlines,
// connected parameters and their current values, and safe frame fractions.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "render/AM_Geometry.h"

class AM_Colour;
class AM_Context;
class AM_Graphic;
class AM_MenuBuilder;
class AM_ViewControl;
class AM_View_Pane;
class AM_View_Interface;
struct ParamInfo;

namespace AM_ControlSupport {

using ValueName = char[32];

void joinTimerChain(AM_ViewControl& control);
void leaveTimerChain(AM_ViewControl& control);
bool inTimerChain(const AM_ViewControl& control);

// Nothing for a null colour.
void fill(AM_Context& context, const AM_Colour* colour, const AM_Rect& rect);
// A 1-pixel outline of the rectangle inset by `inset` on each side.
void outline(AM_Context& context, const AM_Colour* colour, const AM_Rect& rect, float inset);
// Nothing for a null graphic.
void drawGraphic(AM_Context& context, const AM_Graphic* graphic, const AM_Rect& rect, float frameValue);

// (value - minimum) / (maximum - minimum), clamped to 0..1; 0 for an empty range or a value that
// is not a number.
float frameFraction(float value, float minimum, float maximum);

// The value bar of sliders and meters inside `inner`: from the zero line (where 0 lies between the
// minimum and the maximum) by |value / range| of the rectangle, up or right for positive values;
// nothing for an empty range; the value is clamped.
void fillValueBar(AM_Context& context, const AM_Rect& inner, float value, float minimum, float maximum, bool vertical);
// The 13 blend-mode names as a property table's value names.
const ValueName* blendModeNames();
// A finite value, else the fallback.
inline float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }
// The pane of that name in the control's editor, or null with the "WOOOPS" log line.
AM_View_Pane* findClientPane(const AM_ViewControl& control, const char* name);

AM_View_Interface* viewInterfaceOf(const AM_ViewControl& control);
// The engine's current value of the port's parameter (the port's stored value without one).
float currentValue(AM_ViewControl& control, int32_t port);
// Sets the port's parameter to the value (in the parameter's units) and shows it on the control.
void sendValue(AM_ViewControl& control, int32_t port, float value);

// A control's context menu: when topLevel, begins the view manager's menu with the control's name
// as a greyed header, lets fill add the entries (the base's, then the control's own) and shows
// it; otherwise only fills the menu being built.
bool buildOwnMenu(AM_ViewControl& control, vec2 point, bool topLevel, const std::function<void(AM_MenuBuilder&)>& fill);

// A text cut to `capacity - 1` bytes without splitting a UTF-8 character.
std::string cutText(const char* text, size_t capacity);

}  // namespace AM_ControlSupport
