#pragma once
// Small helpers the controls of this folder share: the timer chain, colour fills and outlines,
// connected parameters and their current values, and safe frame fractions.
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "gui/AM_Menu.h"
#include "render/AM_Geometry.h"

class AM_Colour;
class AM_Context;
class AM_FontControl;
class AM_Graphic;
class AM_MenuBuilder;
class AM_ViewControl;
class AM_ViewMan;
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

// Whether a graphic can draw: set, and not a file that failed to load (an image still being
// loaded counts: it arrives with a later tick). A multi-frame graphic needs one usable frame.
bool isUsableGraphic(const AM_Graphic* graphic);

// The plain vector form of a value control whose skin gives it no usable image: the control asks
// on each draw, and the first time a control draws that way it logs one line naming it and why.
class VectorForm {
public:
    // True when none of the graphic slots holds a usable image (and `otherwiseDrawn` is false:
    // a colour that already shows the value).
    bool needed(const AM_ViewControl& control, std::initializer_list<int32_t> slots, bool otherwiseDrawn = false);

    // The colours of the form: the track (the skin's colour of that name, else a mid grey) and the
    // value (likewise, else a light grey).
    static const AM_Colour* trackColour(const AM_ViewControl& control, const AM_Colour* own);
    static const AM_Colour* valueColour(const AM_ViewControl& control, const AM_Colour* own);
    // The rotary form: a ring over the 300 degrees, its part up to the fraction 0..1 and a pointer.
    static void drawDial(AM_Context& context, const AM_ViewControl& control, float fraction);

private:
    bool logged_ = false;
};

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
// Info line 0 shows the module and the parameter of the port with the text as its value; nothing
// without a parameter.
void showValueText(AM_ViewControl& control, int32_t port, const char* text);
// The text of a whole value of a stepped parameter: the port's formatter when it has one, else
// the value's name (names[value - minimum]), else "%d".
std::string steppedValueText(const AM_ViewControl& control, int32_t port, float value, const std::vector<std::string>& names, float minimum);

// A control's context menu: when topLevel, begins the view manager's menu with the control's name
// as a greyed header, lets fill add the entries (the base's, then the control's own) and shows
// it; otherwise only fills the menu being built.
bool buildOwnMenu(AM_ViewControl& control, vec2 point, bool topLevel, const std::function<void(AM_MenuBuilder&)>& fill);

// Message 190: every knob, slider and rotary switch adds itself to the sub-menu (the argument)
// of the menu being built, checked when it is the record (the currently chosen control). The
// entry's command is (kObjectChoice, sub-menu), so the owner knows which sub-menu was chosen from.
inline constexpr int32_t kListLinkableControls = 190;
void addLinkableChoice(AM_ViewControl& control, int32_t subMenu, const void* current);

// The command kind of the "Value To String" entries; the entry's object is the formatter.
inline constexpr int32_t kFormatterCommand = 0x4410;
// Appends the sub-menu "Value To String" to the top level: every registered formatter, the
// port's own checked. A port without a formatter is given "generic" first.
void addValueToStringMenu(AM_ViewControl& control, AM_MenuBuilder& menu, int32_t port);
// A chosen "Value To String" entry becomes the port's formatter; false for another entry.
bool chooseFormatter(AM_ViewControl& control, int32_t port, const AM_MenuItem& item);

// The menu waiting in the value record of the port's parameter (one whose flags have 0x800 or
// 0x4), taken out of the record; nothing when none waits.
std::optional<AM_Menu::Menu> takePendingMenu(AM_ViewControl& control, int32_t port);
// Shows an action menu at the point, through the installed presenter or else the view manager,
// and runs the chosen action; true when one was chosen.
bool popupActionMenu(AM_ViewControl& control, vec2 point, const AM_Menu::Menu& menu);

// "align left", "align center" and "align right" in the top level of the menu being built, the
// control's alignment checked; a chosen one sets alignment 0, 1 or 2 (false for other entries).
inline constexpr int32_t kMenuAlign = 0x4213;
void addAlignmentEntries(AM_MenuBuilder& menu, AM_FontControl& control);
bool handleAlignmentEntry(const AM_MenuItem& item, AM_FontControl& control);

// Shows the view manager's begun menu when it has an entry that can be chosen; otherwise drops
// it. Answers runMenu's result, false when dropped.
bool runBuiltMenu(AM_ViewMan& viewMan);

// The command kind of entries copied from an action menu; the entry's data is the action.
inline constexpr int32_t kActionCommand = 0x4414;
// Copies the action menu's entries into the sub-menu of the menu being built; the menu must
// outlive the shown menu.
void appendActions(AM_MenuBuilder& builder, int32_t subMenu, const AM_Menu::Menu& menu);
// Runs the action of a chosen entry made by appendActions; false for another entry.
bool triggerAction(const AM_MenuItem& item);

// Switches the editor to the skin of that index at the next tick of its timer. The switch deletes
// every control, so a control that offers skins must not make it while its own press or menu
// runs.
void selectSkinLater(AM_ViewMan& viewMan, int32_t index);

// A text cut to `capacity - 1` bytes without splitting a UTF-8 character.
std::string cutText(const char* text, size_t capacity);

}  // namespace AM_ControlSupport
