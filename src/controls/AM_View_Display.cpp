/*
 * Shows the value of one parameter as text or as a frame of a graphic, and lets the user change it
 * by menu, click, drag, wheel, keys or drop. connectParameterPort reads the range and prepares the
 * value names, either a table made from the parameter's own texts or a named value list; drawing,
 * menus and drops then read those. User changes go through setValue, while setPortValue stores the
 * incoming value and turns the layer of an attached pane. A display on a parameter reference
 * instead drags a beam to another control, and mouseUp stores the id of the parameter found there.
 * The beam's target and dirty rectangle are static, so the displays share them and there is one
 * beam at a time.
 */
#include "controls/AM_View_Display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Preferences.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewInstanceRecord.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_View_Pane.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

// In each row the third figure is the number of kinds listed in the braces behind it, so the two
// must change together. The value port takes a stepped parameter or a parameter reference, and
// much of the code below branches on which of the two is connected.
const AM_PortDescriptor kPorts[] = {
    {0, "integer", 2, {AM_ParamType::kStepped, AM_ParamType::kParamReference}},
    {1, "meter", 1, {AM_ParamType::kMeter}},
    {2, "target", 2, {AM_ParamType::kContinuous, AM_ParamType::kStepped}},
};
// The constructor hands these tables to initPorts with their lengths written out as 3, 4 and 2; a
// new row needs its count raised there as well.
const char* const kColours[] = {"Background", "Border", "Text", "TextInactive"};
const char* const kGraphics[] = {"DisplayBackground", "DisplayValue"};
// The position is the stored number: dragMode_ runs from 0 to 2 in the property table and picks
// its name from here.
const iView_PropertyInterface::ValueName kDragModeNames[] = {"auto", "force drag", "force menu"};
constexpr int32_t kPaneLayerMessage = 191;
// Value tables are made for ranges up to this many values.
constexpr float kMaximumTableSize = 4096.0f;
// An upper bound for one opening of the matrix row menu, counted over its sub-menus together and
// not for each one.
constexpr int32_t kMatrixTexts = 100;

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN and infinities give 0, and
// the clamp keeps large values inside what an int32_t can hold before the conversion.
int32_t roundedValue(float value) {
    if (!std::isfinite(value))
        return 0;
    return int32_t(std::lround(std::clamp(value, -1.0e9f, 1.0e9f)));
}

// The name is a fixed array that may be filled to its last byte without a terminator, hence
// strnlen with the array size. An unknown module gives an empty string, which callers must allow
// for.
std::string moduleLongName(AM_View_Interface& vi, const ParamInfo& param) {
    const AM_ModuleEntry* module = vi.getModuleEntry(param.ownerIndex);
    return module != nullptr ? std::string(module->longName, strnlen(module->longName, sizeof(module->longName))) : std::string();
}

// A neighbour title "#3 Amount" loses everything up to its "#<digit> " mark.
std::string neighbourTitle(const ParamInfo& param) {
    const std::string name(param.longNameText());
    // The first mark found wins, and text must follow it: a name that ends right behind the mark
    // is kept whole, so a menu title does not become empty.
    for (size_t i = 0; i + 2 < name.size(); ++i)
        if (name[i] == '#' && name[i + 1] <= '9' && name[i + 2] == ' ' && i + 3 < name.size())
            return name.substr(i + 3);
    return name;
}

}  // namespace

// Static because the beam can end on a control of another kind, and because a display that is
// destroyed must be able to clear a pointer that a different display has set.
AM_ViewControl* AM_View_Display::beamTarget_ = nullptr;
AM_Rect AM_View_Display::beamRect_{};

AM_View_Display::AM_View_Display(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(0x1100, 3, kPorts, 0, nullptr, 4, kColours, 2, kGraphics, false);
    setTypeName("Display");
    setSendsEditGestures(true);
}

// The pointer is dropped in two cases: this display is the one dragging, or it is the control the
// beam of another display points at. Without the second, that display would go on to highlight a
// destroyed control.
AM_View_Display::~AM_View_Display() {
    if (beamActive_ || beamTarget_ == this)
        beamTarget_ = nullptr;
}

bool AM_View_Display::isReference() const {
    const ParamInfo* param = getParamInfo(kValuePort);
    return param != nullptr && param->kind() == AM_ParamType::kParamReference;
}

// Prepares what the other methods rely on without checking again: the range, the default and the
// source of value names. The base makes the actual connection at the end, so the code here works
// from the param argument and not from getParamInfo. A null parameter goes straight to the base.
bool AM_View_Display::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (param != nullptr && port == kMeterPort) {
        meterMinimum_ = AM_ControlSupport::finiteOr(param->minValue, 0.0f);
        meterMaximum_ = AM_ControlSupport::finiteOr(param->maxValue, 0.0f);
        meterValue_ = 0.0f;
        // The meter is not pushed to the display; onTimer polls it, so the display has to be in
        // the timer chain from here on.
        AM_ControlSupport::joinTimerChain(*this);
    } else if (param != nullptr && port == kValuePort) {
        // Names of the former parameter must go first, because a filled names_ takes precedence
        // over valueList_ and over the reference text in the methods below.
        names_.clear();
        valueList_ = nullptr;
        if (param->kind() == AM_ParamType::kStepped || param->kind() == AM_ParamType::kParamReference) {
            minimum_ = AM_ControlSupport::finiteOr(param->minValue, 0.0f);
            // The maximum is never below the minimum, which std::clamp in mouseDrag and mouseWheel
            // requires and which keeps the table size below at one or more.
            maximum_ = std::max(minimum_, AM_ControlSupport::finiteOr(param->maxValue, minimum_));
            default_ = AM_ControlSupport::finiteOr(param->defaultValue, minimum_);
        }
        if (param->kind() == AM_ParamType::kStepped) {
            AM_ViewMan* viewMan = getViewMan();
            // A selector of modulation sources with a maximum above 10 takes the shared list
            // "ModulationMenu", looked up together with the name of the instance record. The menu
            // is forced even if that list is not found, in which case the next steps still try to
            // find names.
            if ((param->flags & AM_ParamFlag::kModSourceSelector) != 0 && maximum_ > 10.0f) {
                AM_ViewInstanceRecord* record = viewMan != nullptr ? viewMan->getInstanceRecord() : nullptr;
                valueList_ = AM_ValueList::find("ModulationMenu", record != nullptr ? record->name : "");
                dragMode_ = kForceMenu;
            }
            // The name of the list is stored inside the unit field, behind kValueListNameOffset.
            // Its length is bounded by what is left of the field, so a missing terminator does no
            // harm.
            if (valueList_ == nullptr && (param->stateByte & kValueListFlag) != 0) {
                const char* listName = param->unit + kValueListNameOffset;
                const std::string name(listName, strnlen(listName, sizeof(param->unit) - kValueListNameOffset));
                valueList_ = viewMan != nullptr ? viewMan->findValueList(name.c_str()) : nullptr;
                dragMode_ = kForceMenu;
                if (valueList_ == nullptr)
                    AM_STD::log("%s: no value list '%s', the values are named by the parameter", getName(), name.c_str());
            }
            AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
            // Last resort: ask the parameter for the text of each value. Entry 0 belongs to the
            // minimum, so a range of 1 to 4 gives four names and value 3 is found at index 2. The
            // size limit keeps a wide range from filling memory with texts; such a parameter stays
            // without names.
            if (valueList_ == nullptr && vi != nullptr && maximum_ - minimum_ < kMaximumTableSize) {
                const int32_t count = int32_t(maximum_ - minimum_) + 1;
                names_.reserve(size_t(count));
                for (int32_t i = 0; i < count; ++i) {
                    const float v = minimum_ + float(i);
                    char text[32] = {};
                    vi->getParameterText(param->ParamID, &v, text);
                    names_.emplace_back(text, strnlen(text, sizeof(text)));
                }
            }
        }
    }
    return AM_FontControl::connectParameterPort(port, param);
}

// Text for any value, used by the info line and, for lists and references, by the display itself.
// The sources are tried in a fixed order: table, value list, reference, plain number. Once a table
// or a list is present, a value it lacks gives an empty string and not the number.
std::string AM_View_Display::valueText(float value) const {
    const int32_t v = roundedValue(value);
    const float index = float(v) - minimum_;
    if (!names_.empty()) {
        if (index >= 0.0f && index < float(names_.size()))
            return names_[size_t(index)];
        return std::string();
    }
    if (valueList_ != nullptr) {
        for (const AM_ValueList::Entry& entry : valueList_->entries())
            if (entry.value == v)
                return entry.label;
        return std::string();
    }
    if (isReference()) {
        AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
        // -1 is the stored value for "no target" and must be answered before the lookup, since it
        // is not the id of a parameter.
        if (v == -1)
            return "none";
        const ParamInfo* target = vi != nullptr ? vi->getParameterInfo(v) : nullptr;
        const AM_ModuleEntry* module = target != nullptr ? vi->getModuleEntry(target->ownerIndex) : nullptr;
        if (module == nullptr)
            return std::string();
        // Gives "module: parameter" with a space behind the colon. The names that valueForDrop
        // builds have no such space, so the two forms cannot replace each other.
        return std::string(module->shortName, strnlen(module->shortName, sizeof(module->shortName))) + ": " +
               std::string(target->longNameText());
    }
    return std::to_string(v);
}

// Unlike valueText, this gives nothing for a plain number: a stepped parameter with neither table
// nor list shows no text.
std::string AM_View_Display::shownText() const {
    if (getParamInfo(kValuePort) == nullptr)
        return std::string();
    // With a minimum of 0, a value of 2.7 reads entry 2 here, whereas valueText rounds and would
    // read entry 3.
    if (!names_.empty()) {
        // The table is read at the value's whole part; a value outside the range has no text.
        const float index = std::floor(value_ - minimum_);
        if (!std::isfinite(index) || index < 0.0f || index >= float(names_.size()))
            return std::string();
        return names_[size_t(index)];
    }
    if (valueList_ != nullptr || isReference())
        return valueText(value_);
    return std::string();
}

void AM_View_Display::fillInfoLine() {
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* param = getParamInfo(kValuePort);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    // During a refresh the line is left alone, so that values set in bulk do not overwrite what
    // the user is reading.
    if (viewMan == nullptr || param == nullptr || vi == nullptr || vi->isRefreshing())
        return;
    AM_InfoLine& line = viewMan->getInfoLine(0);
    line.source = vi->getModuleEntry(param->ownerIndex);
    std::snprintf(line.name, sizeof(line.name), "%s", std::string(param->longNameText()).c_str());
    std::snprintf(line.value, sizeof(line.value), "%s", valueText(value_).c_str());
    viewMan->setInfoValue(0, 1);
}

// The info line is filled from value_ and not from the argument, so it must come after the value
// has been handed on.
void AM_View_Display::setValue(float value) {
    setNormalisedValue(kValuePort, &value);
    fillInfoLine();
}

// Layers that do not exist are ignored, and so is the current one. The latter also ends repeated
// calls early: handleMenuCommand and setPortValue can both ask for the same layer after one
// choice, and the message goes out once.
void AM_View_Display::switchClientPane(int32_t layer) {
    if (clientPane_ == nullptr || layer < 0 || layer >= clientPane_->getNumLayers() || layer == clientPane_->getCurrentLayer())
        return;
    clientPane_->showLayer(layer);
    sendMessage(AM_ViewMessage::kControlMask, kPaneLayerMessage, layer, clientPane_);
}

void AM_View_Display::setPortValue(int32_t port, const float* value) {
    AM_FontControl::setPortValue(port, value);
    if (port != kValuePort || value == nullptr)
        return;
    // The layer is counted from the minimum: with a range of 1 to 4, value 3 shows layer 2. The
    // finite check comes first because roundedValue would turn NaN into 0 and so bring up the
    // first layer.
    value_ = *value;
    if (clientPane_ != nullptr && std::isfinite(value_ - minimum_))
        switchClientPane(roundedValue(value_ - minimum_));
}

bool AM_View_Display::mouseEnter(vec2) {
    const ParamInfo* param = getParamInfo(kValuePort);
    if (param != nullptr && (param->flags & AM_ParamFlag::kHidden) != 0)
        return false;
    fillInfoLine();
    return true;
}

// ---- menus

int32_t AM_View_Display::addValueItems() {
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* param = getParamInfo(kValuePort);
    if (viewMan == nullptr || param == nullptr)
        return 0;
    // A parameter flagged kAlwaysSend is sent again even when the same value is chosen, so no
    // entry is marked as the current one.
    const bool noCheck = (param->flags & kAlwaysSend) != 0;
    const int32_t current = roundedValue(value_);
    int32_t currentItem = 0;
    const auto add = [&](int32_t v, const std::string& text) {
        const bool isCurrent = v == current && !noCheck;
        const int32_t flags = AM_MenuFlags::kCheckable | (isCurrent ? AM_MenuFlags::kChecked : 0);
        // The command carries the distance from the minimum and not the value; handleMenuCommand
        // adds the minimum back for stepped parameters. With a minimum of -2, value 1 travels as
        // 3.
        const int32_t item = viewMan->addMenuItem(0, AM_MenuCommand::make(kValueCommand, v - int32_t(minimum_)), text.c_str(), flags, nullptr);
        if (isCurrent && item > 0)
            currentItem = item;
    };
    if (!names_.empty()) {
        const int32_t count = int32_t(names_.size());
        for (int32_t k = 0; k < count; ++k) {
            // Only the order on screen is reversed. The index i still names the same value, so the
            // command of an entry does not depend on upsideDown_.
            const int32_t i = upsideDown_ ? count - 1 - k : k;
            if (names_[size_t(i)] != "#hidden")
                add(int32_t(minimum_) + i, names_[size_t(i)]);
        }
    } else if (valueList_ != nullptr) {
        // Labels steer the list: "#hidden" is left out, "-" becomes a separator and "default"
        // stands for the parameter's default whatever its own number is. Other entries appear only
        // if they lie within the range of the parameter.
        for (const AM_ValueList::Entry& entry : valueList_->entries()) {
            if (entry.label == "#hidden")
                continue;
            if (entry.label == "-") {
                viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
            } else if (entry.label == "default") {
                add(roundedValue(default_), entry.label);
            } else if (float(entry.value) >= minimum_ && float(entry.value) <= maximum_) {
                add(entry.value, entry.label);
            }
        }
    }
    return currentItem;
}

// Serves both buttons: the left one asks for the values alone, the right one for the values
// followed by the parameter entries.
bool AM_View_Display::openValueMenu(vec2 point, bool withParameterEntries) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    viewMan->beginMenu(this, point, 0);
    int32_t current = 0;
    // A right-click menu lists the values only if there are few of them, with a range below 40, or
    // if the display iterates, since a left click then steps and opens no menu. A range of 0 to
    // 127 gets just the parameter entries.
    const bool values = !withParameterEntries || iterate_ || maximum_ - minimum_ < 40.0f;
    if (values) {
        current = addValueItems();
        if (withParameterEntries)
            viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    }
    // Sorting must come before buildParameterMenu, so that the parameter entries keep their own
    // order below the values.
    if (sortAlphabetically_)
        viewMan->sortMenus();
    if (withParameterEntries)
        buildParameterMenu(0);
    return viewMan->runMenu(current, 0);
}

// Needs two things: the kMatrixRow flag on the parameter and a module whose long name begins with
// M or X. Renaming such a module therefore changes which displays offer the row menus.
bool AM_View_Display::isModMatrixTarget() {
    const ParamInfo* param = getParamInfo(kValuePort);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (param == nullptr || vi == nullptr)
        return false;
    const std::string module = moduleLongName(*vi, *param);
    if ((param->flags & kMatrixRow) != 0 && !module.empty() && (module[0] == 'M' || module[0] == 'X'))
        return true;
    AM_STD::log("Not a Modmatrix target %s", std::string(param->longNameText()).c_str());
    return false;
}

namespace {

// Walks the row's neighbours after the parameter (ids + 1 to + 7): stops at a parameter
// reference or another module's parameter; answers the integer ones no control shows.
template <class Visit>
void forEachRowNeighbour(AM_View_Interface& vi, const ParamInfo& own, bool unshownOnly, Visit&& visit) {
    // Neighbours are found by id alone: for a reference with id 40, ids 41 to 47 are looked at. An
    // id without a parameter is skipped, whereas the start of the next row or module ends the
    // walk.
    for (int32_t k = 1; k <= 7; ++k) {
        const ParamInfo* neighbour = vi.getParameterInfo(own.ParamID + k);
        if (neighbour == nullptr)
            continue;
        if (neighbour->kind() == AM_ParamType::kParamReference || neighbour->ownerIndex != own.ownerIndex)
            return;
        // addMatrixRowMenus passes true to leave out what the user can already reach through a
        // control. resetMatrixRow passes false, because a reset must reach the shown neighbours
        // too.
        if (neighbour->kind() != AM_ParamType::kStepped || (unshownOnly && vi.hasConnection(neighbour->ParamID)))
            continue;
        if (!visit(*neighbour))
            return;
    }
}

}  // namespace

// Puts settings of the row that no control shows into sub-menus of the target menu, one for each
// neighbour. The result tells the caller whether a separator is needed behind them.
bool AM_View_Display::addMatrixRowMenus() {
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* own = getParamInfo(kValuePort);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (viewMan == nullptr || own == nullptr || vi == nullptr || !isModMatrixTarget())
        return false;
    bool added = false;
    int32_t texts = 0;
    forEachRowNeighbour(*vi, *own, true, [&](const ParamInfo& neighbour) {
        const std::string title = neighbourTitle(neighbour);
        const int32_t sub = viewMan->addSubMenu(0, title.c_str(), this);
        // Returning false from the visitor ends the whole walk, here because the menu gave no
        // further sub-menu and below because the text limit is reached.
        if (sub <= 0)
            return false;
        added = true;
        const float lo = AM_ControlSupport::finiteOr(neighbour.minValue, 0.0f);
        const float hi = std::min(AM_ControlSupport::finiteOr(neighbour.maxValue, lo), lo + kMaximumTableSize);
        const int32_t current = roundedValue(vi->getParameterValue(neighbour.ParamID, false));
        for (float v = lo; v <= hi; v += 1.0f) {
            if (texts >= kMatrixTexts)
                return false;
            char text[32] = {};
            vi->getParameterText(neighbour.ParamID, &v, text);
            ++texts;
            const int32_t flags = AM_MenuFlags::kCheckable | (roundedValue(v) == current ? AM_MenuFlags::kChecked : 0);
            // The neighbour's ParamInfo travels as the item's data. By that pointer
            // handleMenuCommand knows that the choice is not for this display's own parameter. The
            // argument counts from the neighbour's minimum: with a range of 1 to 4, value 3
            // travels as 2.
            viewMan->addMenuItem(sub, AM_MenuCommand::make(kValueCommand, int32_t(v - lo)), text, this, flags,
                                 const_cast<ParamInfo*>(&neighbour));
        }
        return true;
    });
    return added;
}

// Sets the stepped neighbours of the row to their defaults, so that settings made for one target
// do not carry over when handleMenuCommand takes the target away. The values go to the interface
// directly, as these parameters are not connected to this display.
void AM_View_Display::resetMatrixRow() {
    const ParamInfo* own = getParamInfo(kValuePort);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (own == nullptr || vi == nullptr)
        return;
    forEachRowNeighbour(*vi, *own, false, [&](const ParamInfo& neighbour) {
        const float value = neighbour.defaultValue;
        AM_STD::log("InfoDisplay defaults alien parameter value %d for %s", roundedValue(value), std::string(neighbour.longNameText()).c_str());
        vi->view_setParameter(neighbour.ParamID, &value);
        return true;
    });
    invalidate();
}

// Builds the menu for choosing a modulation target, from top to bottom: the hidden settings of the
// row, recent targets, the entry to unassign, the modules by group, then the parameter entries.
// The value of a target entry is the parameter's id, not a distance from a minimum.
bool AM_View_Display::showTargetMenu(vec2 point) {
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* own = getParamInfo(kValuePort);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (viewMan == nullptr || own == nullptr || vi == nullptr)
        return false;
    int32_t groups = -1;
    for (int32_t m = 0; m < vi->getNumModules(); ++m)
        if (const AM_ModuleEntry* module = vi->getModuleEntry(m); module != nullptr && (module->moduleTag & 0xFF) > groups)
            ++groups;
    viewMan->beginMenu(this, point, 0);
    if ((own->flags & kMatrixRow) != 0 && addMatrixRowMenus())
        viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    const int32_t current = roundedValue(value_);
    const int32_t checkable = AM_MenuFlags::kCheckable, checked = AM_MenuFlags::kCheckable | AM_MenuFlags::kChecked;
    int32_t recentMenu = -1;
    for (int32_t k = 0; k < 10; ++k) {
        const ParamInfo* recent = vi->getParameterInfo(vi->getRecent(k));
        // The recent list holds parameters of other kinds as well; only continuous ones that may
        // be modulated are offered.
        if (vi->getRecent(k) < 0 || recent == nullptr || recent->kind() != AM_ParamType::kContinuous || (recent->flags & kModulationTarget) == 0)
            continue;
        // The sub-menu is made at the first suitable entry, so an empty "Assign Recent" does not
        // appear. -1 means not yet tried, while 0 or less after the call means that it could not
        // be made.
        if (recentMenu < 0)
            recentMenu = viewMan->addSubMenu(0, "Assign Recent", this);
        if (recentMenu <= 0)
            break;
        // One 64-byte slot per entry: longer texts are cut.
        char text[64];
        std::snprintf(text, sizeof(text), "%s: %s", moduleLongName(*vi, *recent).c_str(), std::string(recent->longNameText()).c_str());
        viewMan->addMenuItem(recentMenu, AM_MenuCommand::make(kValueCommand, recent->ParamID), text,
                             recent->ParamID == current ? checked : checkable, nullptr);
    }
    // The same command serves both cases. With a target set, the entry names what will be
    // unassigned; without one, it is shown checked as the present state.
    if (current != -1) {
        const ParamInfo* target = vi->getParameterInfo(current);
        const std::string text = target != nullptr ? "unassign " + moduleLongName(*vi, *target) + ": " + std::string(target->longNameText())
                                                   : std::string("unassign");
        viewMan->addMenuItem(0, AM_MenuCommand::make(kValueCommand, -1), text.c_str(), 0, nullptr);
    } else {
        viewMan->addMenuItem(0, AM_MenuCommand::make(kValueCommand, -1), "not assigned", checked, nullptr);
    }
    const int32_t count = vi->getNumAllParameters();
    // The full parameter list is walked once per group, so modules appear by the low byte of their
    // tag, while inside a group they keep the order of the list.
    for (int32_t g = 0; g <= groups; ++g) {
        // -2 differs from a real owner index and from -1, so the first parameter taken starts a
        // module.
        int32_t owner = -2, sub = -1;
        bool taking = false, firstInGroup = true;
        for (int32_t i = 0; i < count; ++i) {
            const ParamInfo* param = vi->getParameterInfo(i);
            if (param == nullptr || param->kind() != AM_ParamType::kContinuous || (param->flags & kModulationTarget) == 0 ||
                (param->flags & kNeverTarget) != 0)
                continue;
            // A sub-menu is opened whenever the owner changes. This relies on the parameters of a
            // module lying next to each other; scattered ones would give the module several
            // sub-menus.
            if (param->ownerIndex != owner) {
                owner = param->ownerIndex;
                const AM_ModuleEntry* module = vi->getModuleEntry(owner);
                taking = module != nullptr && (module->moduleTag & 0xFF) == g && vi->isModuleFlagged(module->shortName);
                if (taking) {
                    // The separator waits for the first module that is really listed, so a group
                    // without any leaves no stray line.
                    if (firstInGroup)
                        viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
                    firstInGroup = false;
                    const std::string title(module->longName, strnlen(module->longName, sizeof(module->longName)));
                    sub = viewMan->addSubMenu(0, title.c_str(), this);
                }
            }
            if (taking && sub > 0)
                viewMan->addMenuItem(sub, AM_MenuCommand::make(kValueCommand, i), std::string(param->longNameText()).c_str(),
                                     i == current ? checked : checkable, nullptr);
        }
    }
    // As in openValueMenu, the parameter entries are added after sorting to keep them in place at
    // the end.
    if (sortAlphabetically_)
        viewMan->sortMenus();
    viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    buildParameterMenu(0);
    return viewMan->runMenu(0, 0);
}

// Receives choices from the value, target and context menus, told apart by tag and by the kind
// packed into the command. Commands it does not know go to the base; an entry that was not chosen
// is answered with true and changes nothing.
bool AM_View_Display::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen)
        return true;
    const int32_t kind = AM_MenuCommand::kind(item.command), argument = AM_MenuCommand::argument(item.command);
    const ParamInfo* own = getParamInfo(kValuePort);
    AM_ViewMan* viewMan = getViewMan();
    if (tag == 0 && kind == kSwitchCommand && own != nullptr && viewMan != nullptr && (argument == kMidiLearn || argument == kMidiUnlearn)) {
        argument == kMidiLearn ? viewMan->midiLearnParameter(own->ParamID) : viewMan->midiUnlearnParameter(own->ParamID);
        return true;
    }
    if (tag == 0 && kind == kValueCommand) {
        const auto* alien = static_cast<const ParamInfo*>(item.data);
        // An item carrying a foreign ParamInfo comes from addMatrixRowMenus. It must be dealt with
        // before the own parameter, since its argument counts from the neighbour's minimum and not
        // from minimum_.
        if (alien != nullptr && alien != own) {
            AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
            AM_STD::log("Display sets alien parameter!");
            if (alien->kind() == AM_ParamType::kComplex || vi == nullptr) {
                AM_STD::log("ALERT! InfoDisplay sets value for unknown parameter (nullptr or complex)");
                return true;
            }
            const float value = AM_ControlSupport::finiteOr(alien->minValue, 0.0f) + float(argument);
            AM_STD::log("InfoDisplay sets alien parameter value %d for %s", roundedValue(value), std::string(alien->longNameText()).c_str());
            vi->view_setParameter(alien->ParamID, &value);
            invalidate();
            return true;
        }
        if (own == nullptr)
            return true;
        // For a stepped parameter the minimum is added back to the argument; for a reference the
        // argument already is the parameter id.
        float value = float(argument);
        if (own->kind() == AM_ParamType::kStepped)
            value += minimum_;
        if (own->kind() == AM_ParamType::kParamReference) {
            // 65535 is -1 read as an unsigned 16-bit number, which is how the unassign entry is
            // recognised here. The row is reset first and the value then becomes -1.
            if (argument == 65535 || argument <= 0)
                resetMatrixRow();
            if (argument == 65535)
                value = -1.0f;
        }
        value = std::round(value);
        // Choosing the current value again sends nothing, except for parameters flagged
        // kAlwaysSend, where the choice itself matters.
        if (value != std::round(value_) || (own->flags & kAlwaysSend) != 0) {
            AM_STD::log("ParameterValueSet ( 0, &inValue ); %f", double(value));
            setValue(value);
        }
        // For a stepped parameter the argument is already the distance from the minimum, which is
        // also how setPortValue counts layers.
        if (clientPane_ != nullptr)
            switchClientPane(argument);
        return true;
    }
    if (tag == kContextMenuTag && kind == kSwitchCommand && (argument == kIterateSwitch || argument == kInvisibleDefaultSwitch)) {
        bool& flag = argument == kIterateSwitch ? iterate_ : invisibleDefault_;
        flag = !flag;
        invalidate();
        return true;
    }
    if (tag == kContextMenuTag && kind == AM_ViewMessage::kObjectChoice) {
        // The item's object is taken as an AM_ViewControl. If it is null or something other than a
        // pane, the cast gives null and the pane is detached.
        clientPane_ = dynamic_cast<AM_View_Pane*>(static_cast<AM_ViewControl*>(item.object));
        invalidate();
        return true;
    }
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}

// With standAlone the menu is begun and run here; otherwise the entries are only added to a menu
// that the caller runs. The base is asked with false for the same reason: it must add its entries
// without running the menu too early.
bool AM_View_Display::buildContextMenu(vec2 point, bool standAlone) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    if (standAlone)
        beginContextMenu(point);
    AM_FontControl::buildContextMenu(point, false);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    if (menu.isActive()) {
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        const int32_t panes = menu.addSubMenu(0, "Attach Pane", this);
        // The display does not know the panes itself. The message carries the number of the
        // sub-menu to fill and the pane attached now, and the choice comes back to
        // handleMenuCommand as kObjectChoice.
        if (panes > 0)
            sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kListAttachablePanes, panes, clientPane_);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, kIterateSwitch), "iterate",
                         AM_MenuFlags::kCheckable | (iterate_ ? AM_MenuFlags::kChecked : 0), nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, kInvisibleDefaultSwitch), "invisible Default",
                         AM_MenuFlags::kCheckable | (invisibleDefault_ ? AM_MenuFlags::kChecked : 0), nullptr);
    }
    return standAlone ? viewMan->runMenu(0, 0) : true;
}

// ---- mouse and keys

bool AM_View_Display::mouseDown(vec2 point, uint32_t modifiers) {
    const ParamInfo* param = getParamInfo(kValuePort);
    if (param == nullptr || minimum_ == maximum_ || isEditable())
        return false;
    const bool menuButton = (modifiers & kRightButton) != 0;
    const uint32_t kind = param->kind();
    if (menuButton) {
        if (kind == AM_ParamType::kStepped)
            return openValueMenu(point, true);
        if (kind == AM_ParamType::kParamReference)
            showTargetMenu(point);
        return false;
    }
    if (kind == AM_ParamType::kParamReference) {
        AM_ViewMan* viewMan = getViewMan();
        anchor_ = point;
        // The beam is drawn from the centre of the display, not from the point that was clicked;
        // anchor_ is its moving end.
        origin_ = vec2{bounds_.x + bounds_.width * 0.5f, bounds_.y + bounds_.height * 0.5f};
        beamActive_ = true;
        beamTarget_ = nullptr;
        // The beam reaches beyond the display's own bounds, so it is drawn through drawOverlay for
        // as long as the display is registered as overlay. mouseUp takes the registration back.
        if (viewMan != nullptr)
            viewMan->setOverlayControl(this, true);
        updateBeamRect(true);
        if (viewMan != nullptr)
            viewMan->addDirtyArea(beamRect_);
        return true;
    }
    if (kind != AM_ParamType::kStepped)
        return false;
    // Stepping comes before the drag mode, so an iterating display neither drags nor opens its
    // value menu on the left button.
    if (iterate_) {
        stepValue(0);
        return true;
    }
    // In auto mode the range decides: 0 to 127 is dragged, 0 to 40 opens the menu. Parameters with
    // a value list were set to kForceMenu when connected and get the menu whatever their range.
    if ((maximum_ - minimum_ > 49.0f && dragMode_ == kAuto) || dragMode_ == kForceDrag) {
        anchor_ = point;
        dragging_ = true;
        return true;
    }
    return openValueMenu(point, false);
}

// Direction 0: the click's step, up with a wrap to the minimum.
void AM_View_Display::stepValue(int32_t direction) {
    if (direction == 0) {
        // On a range of 0 to 3, a click at 3 gives 4, which is above the maximum and becomes 0.
        // The wheel and the keys stop at the ends instead.
        float v = std::round(value_) + 1.0f;
        if (v > maximum_)
            v = minimum_;
        setValue(v);
        return;
    }
    mouseWheel(direction, 0);
}

// An iterating display takes the double click as one more step; a dragged one returns to its
// default.
void AM_View_Display::mouseDoubleClick(vec2, uint32_t) {
    const ParamInfo* param = getParamInfo(kValuePort);
    if (param == nullptr || param->kind() != AM_ParamType::kStepped || isEditable())
        return;
    if (iterate_)
        stepValue(0);
    if (dragging_)
        setValue(std::round(default_));
}

// A control can take the beam in three ways: it offers a parameter that may be modulated, it
// accepts a target, or it accepts this display's own parameter. The control must not be null;
// mouseDrag checks that.
bool AM_View_Display::acceptsBeam(AM_ViewControl* control) {
    const ParamInfo* own = getParamInfo(kValuePort);
    const ParamInfo* target = control->findAssignableParameter(kAssignTarget);
    return (target != nullptr && (target->flags & kModulationTarget) != 0) || control->acceptsParameter(kAssignTarget, nullptr, -1) ||
           control->acceptsParameter(kAssignParameter, nullptr, -1, own);
}

void AM_View_Display::mouseDrag(vec2 point, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    if (beamActive_) {
        if (viewMan != nullptr)
            AM_ViewMan::showPresetBrowserOverlays(overlayMemory_, true, viewMan);
        // Measures the beam where it was, with its old end and old target still set. Only then do
        // both change, and the second call joins the new rectangle to this one, so that one dirty
        // area both erases and redraws.
        updateBeamRect(true);
        beamTarget_ = nullptr;
        anchor_ = point;
        AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
        AM_ViewControl* under = root != nullptr ? root->getControlInPoint(point) : nullptr;
        if (under != nullptr && under != this && acceptsBeam(under))
            beamTarget_ = under;
        updateBeamRect(false);
        if (viewMan != nullptr)
            viewMan->addDirtyArea(beamRect_);
        return;
    }
    if (dragging_) {
        // The vertical axis points down, so an upward move gives a negative d and, being
        // subtracted below, raises the value. Without normedMouseTravel_ one unit of movement is
        // one step.
        float d = point.y - anchor_.y;
        if (normedMouseTravel_ > 0) {
            AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
            // The setting is the share of the root's height, in percent, that covers the whole
            // range. At 50 with a root 600 high, the travel is 300; moving up by 30 on a range of
            // 100 gives d = -10 and raises the value by 10.
            const float travel = float(normedMouseTravel_) / 100.0f * (root != nullptr ? root->getBounds().height : bounds_.height);
            if (!(travel > 0.0f))
                return;
            d = d / travel * (maximum_ - minimum_);
        }
        // Small moves return before the anchor is moved, so a slow drag adds up until it makes a
        // full step.
        if (std::fabs(d) < 1.0f || !std::isfinite(d))
            return;
        anchor_ = point;
        const float v = std::clamp(std::round(value_ - d), minimum_, maximum_);
        if (v != value_)
            setValue(v);
        return;
    }
    if (iterate_) {
        // Paint mode: a sibling display of the same kind takes this display's value.
        AM_ViewControl* parent = getParentControl();
        auto* other = parent != nullptr ? dynamic_cast<AM_View_Display*>(parent->getControlInPoint(point)) : nullptr;
        const ParamInfo* mine = getParamInfo(kValuePort);
        const ParamInfo* theirs = other != nullptr ? other->getParamInfo(kValuePort) : nullptr;
        // The value is painted only onto a direct sibling of equal size and range whose short name
        // begins with the same letter, which keeps a stroke across a row of steps from changing
        // unrelated displays. The last test avoids sending a value the sibling already has.
        if (other != nullptr && other != this && other->getParentControl() == parent && theirs != nullptr && mine != nullptr &&
            other->bounds_.width == bounds_.width && other->bounds_.height == bounds_.height && theirs->minValue == mine->minValue &&
            theirs->maxValue == mine->maxValue && theirs->shortName[0] == mine->shortName[0] && other->value_ != value_)
            other->setValue(value_);
    }
}

void AM_View_Display::mouseUp(vec2, uint32_t) {
    if (!beamActive_)
        return;
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan != nullptr)
        AM_ViewMan::showPresetBrowserOverlays(overlayMemory_, false, viewMan);
    // Must run while beamTarget_ is still set, so that the area to be redrawn includes the
    // highlight of the target. The flag is cleared before the redraw is asked for, and drawOverlay
    // then draws no beam.
    updateBeamRect(true);
    beamActive_ = false;
    if (viewMan != nullptr) {
        viewMan->setOverlayControl(this, false);
        viewMan->addDirtyArea(beamRect_);
    }
    // The shared pointer is cleared before the assignment, so nothing called from there finds a
    // beam still pointing at the control.
    AM_ViewControl* target = beamTarget_;
    beamTarget_ = nullptr;
    if (target == nullptr)
        return;
    const ParamInfo* own = getParamInfo(kValuePort);
    const ParamInfo* assignable = target->findAssignableParameter(kAssignTarget);
    // Without a parameter to offer, the control may still take this display's own one, and the
    // assignment then runs the other way. If it does offer a parameter, that one is used only if
    // it may be modulated and is not the present target.
    if (assignable == nullptr) {
        if (own != nullptr && target->acceptsParameter(kAssignParameter, nullptr, -1, own))
            target->assignDroppedParameter(kAssignParameter, nullptr, -1, own);
    } else if ((assignable->flags & kModulationTarget) != 0 && float(assignable->ParamID) != std::round(value_)) {
        setValue(float(assignable->ParamID));
    }
}

void AM_View_Display::mouseWheel(int32_t steps, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* param = getParamInfo(kValuePort);
    if (param == nullptr)
        return;
    // The flag joins a run of wheel events into one undo step: the first event records the
    // parameter and sets the flag, later ones find it set. The record is made before the value
    // changes.
    if (viewMan != nullptr && !viewMan->getWheelUndoFlag()) {
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", param, this));
        viewMan->setWheelUndoFlag(true);
    }
    if (param->kind() != AM_ParamType::kStepped || (param->flags & kAlwaysSend) != 0 || steps == 0)
        return;
    const int32_t current = roundedValue(value_);
    float next = float(current);
    if (valueList_ != nullptr) {
        const std::vector<AM_ValueList::Entry>& entries = valueList_->entries();
        // The wheel moves by position in the list, not by number. If the current value is not in
        // the list there is no place to start from, and nothing happens.
        int32_t at = -1;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].value >= 0 && entries[i].value == current) {
                at = int32_t(i);
                break;
            }
        if (at < 0)
            return;
        // Separators (negative keys) and hidden entries are passed over.
        const auto selectable = [&](size_t i) { return entries[i].value >= 0 && entries[i].label != "#hidden"; };
        int32_t found = -1;
        // One event moves by one selectable entry whatever the size of steps. With entries 0, a
        // separator, a hidden 4 and 7, a step up from 0 lands on 7. At either end of the list
        // nothing is found and the value stays.
        if (steps >= 1) {
            for (size_t i = size_t(at) + 1; i < entries.size() && found < 0; ++i)
                if (selectable(i))
                    found = int32_t(i);
        } else {
            for (int32_t i = at - 1; i >= 0 && found < 0; --i)
                if (selectable(size_t(i)))
                    found = i;
        }
        if (found < 0)
            return;
        next = float(entries[size_t(found)].value);
    } else {
        next = float(current) + float(std::clamp(steps, -1, 1));
    }
    // A list may hold numbers outside the parameter's range, and plain steps can run past the
    // ends; both are held at the limits here.
    next = std::clamp(next, minimum_, maximum_);
    if (next != std::round(value_))
        setValue(next);
}

// The arrow keys reuse mouseWheel, up and right raising the value, down and left lowering it.
// Kinds other than stepped refuse these keys before an undo entry is made.
bool AM_View_Display::keyChar(int32_t key, uint32_t modifiers) {
    if (key == kKeyUp || key == kKeyRight || key == kKeyDown || key == kKeyLeft) {
        const ParamInfo* param = getParamInfo(kValuePort);
        if (param == nullptr || param->kind() != AM_ParamType::kStepped)
            return false;
        AM_ViewMan* viewMan = getViewMan();
        // One key press is one undo step.
        if (viewMan != nullptr)
            viewMan->setWheelUndoFlag(false);
        mouseWheel(key == kKeyUp || key == kKeyRight ? 1 : -1, 0);
        // The step is closed at once and the flag cleared again, so that a following wheel
        // movement records its own.
        if (viewMan != nullptr) {
            viewMan->commitUndo();
            viewMan->setWheelUndoFlag(false);
        }
        return true;
    }
    return AM_FontControl::keyChar(key, modifiers);
}

// Polls the meter, and redraws only on a change, since this runs continuously. A hidden display
// does nothing and catches up when it is visible again.
void AM_View_Display::onTimer() {
    const ParamInfo* meter = getParamInfo(kMeterPort);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (!isVisible(true) || meter == nullptr || vi == nullptr)
        return;
    const float* v = vi->getValuePointer(meter->ParamID);
    if (v != nullptr && *v != meterValue_) {
        meterValue_ = *v;
        invalidate();
    }
}

// ---- drops

int32_t AM_View_Display::lookUpName(const char* text) const {
    if (text == nullptr)
        return kNoDropValue;
    if (valueList_ != nullptr) {
        for (const AM_ValueList::Entry& entry : valueList_->entries())
            if (entry.label == text)
                return entry.value;
        return kNoDropValue;
    }
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == text)
            return int32_t(i);
    return kNoDropValue;
}

// Decides about drops for both acceptsParameter and assignDroppedParameter, so what is accepted
// here is also what gets set. A display without value names takes no drop by this route.
int32_t AM_View_Display::valueForDrop(int32_t kind, const char* text, const ParamInfo* param) {
    if (getParamInfo(kValuePort) == nullptr || (names_.empty() && valueList_ == nullptr))
        return kNoDropValue;
    // A source is looked up by its text. If it comes with a parameter that is itself a source
    // selector, it is refused here.
    if (kind == kAssignSource && text != nullptr && (param == nullptr || (param->flags & AM_ParamFlag::kModSourceSelector) == 0))
        return lookUpName(text);
    if (kind == kAssignParameter && param != nullptr) {
        AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
        const AM_ModuleEntry* module = vi != nullptr ? vi->getModuleEntry(param->ownerIndex) : nullptr;
        if (module == nullptr)
            return kNoDropValue;
        // The names to be matched have the form "module:parameter", made of both short names with
        // no space between.
        const std::string name = std::string(module->shortName, strnlen(module->shortName, sizeof(module->shortName))) + ":" +
                                 std::string(param->shortNameText());
        return lookUpName(name.c_str());
    }
    return kNoDropValue;
}

bool AM_View_Display::acceptsParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param) {
    if (kind == kAssignSource && AM_FontControl::acceptsParameter(kind, name, index, param))
        return true;
    return valueForDrop(kind, name, param) != kNoDropValue;
}

// Names this display knows are set as its value; whatever else the base accepts is left to the
// base.
bool AM_View_Display::assignDroppedParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param) {
    const int32_t value = valueForDrop(kind, name, param);
    if (value == kNoDropValue)
        return AM_FontControl::assignDroppedParameter(kind, name, index, param);
    setValue(float(value));
    return true;
}

// Makes a display with a connected target port a landing place for the beam of another display: a
// plain request for a target is answered with that port's parameter. A request with a name or an
// index goes to the base.
const ParamInfo* AM_View_Display::findAssignableParameter(int32_t kind, const char* name, int32_t* index) {
    if (kind == kAssignTarget && name == nullptr && index == nullptr)
        if (const ParamInfo* target = getParamInfo(kTargetPort))
            return target;
    return AM_FontControl::findAssignableParameter(kind, name, index);
}

// ---- drawing and the beam

void AM_View_Display::draw(AM_Context& context) {
    // With this switch on, the display vanishes completely at its default value, background and
    // border included.
    if (invisibleDefault_ && std::round(value_) == std::round(default_))
        return;
    applyFont(context);
    AM_ControlSupport::drawGraphic(context, getGraphic(kDisplayBackground), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        // The inset of half a unit puts the centre of the one-unit line inside the bounds, so the
        // border is not cut at the edge.
        context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 1.0f);
    }
    // A value graphic replaces the text. Its frame follows, in this order, the on-off state, the
    // meter if one is connected, or the position of the value in its range.
    if (const AM_Graphic* frames = getGraphic(kDisplayValue)) {
        float f = 0.0f;
        if (onlyOnOff_)
            f = std::round(value_) != std::round(default_) ? 1.0f : 0.0f;
        else if (getParamInfo(kMeterPort) != nullptr)
            f = AM_ControlSupport::frameFraction(meterValue_, meterMinimum_, meterMaximum_);
        else
            f = AM_ControlSupport::frameFraction(value_, minimum_, maximum_);
        AM_ControlSupport::drawGraphic(context, frames, bounds_, f);
        return;
    }
    // On-off feedback exists only as a graphic, so without one no text is drawn either.
    if (onlyOnOff_)
        return;
    const AM_Colour* inactive = getColour(kTextInactive);
    // The inactive colour applies to a single value and needs to be defined; otherwise the normal
    // text colour is used.
    const AM_Colour* text = roundedValue(value_) == inactiveValue_ && inactive != nullptr ? inactive : getColour(kText);
    context.setPaintColour(text);  // null: opaque black
    const std::string shown = shownText();
    if (!shown.empty())
        context.drawText(shown, AM_Rect{bounds_.x, bounds_.y + getFontVOffset(), bounds_.width, bounds_.height}, getFontAlignment(),
                         getFontVAlignment());
}

// While the beam is out, the area of this display is the beam's rectangle, which reaches over
// other controls.
AM_Rect AM_View_Display::copyBounds() const { return beamActive_ ? beamRect_ : bounds_; }

namespace {

AM_Rect unite(const AM_Rect& a, const AM_Rect& b) {
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return AM_Rect{x0, y0, x1 - x0, y1 - y0};
}

AM_Rect grown(const AM_Rect& r, float by) { return AM_Rect{r.x - by, r.y - by, r.width + 2.0f * by, r.height + 2.0f * by}; }

}  // namespace

// Computes the area the beam touches. For an origin of (100, 50) and an end at (140, 80), the line
// grown by 3 starts at (97, 47), and the square round the end reaches (156, 96), giving 59 by 49.
// With restart the display's bounds are added and the former rectangle is forgotten; without it
// the former one is joined in.
void AM_View_Display::updateBeamRect(bool restart) {
    const float x0 = std::min(origin_.x, anchor_.x), y0 = std::min(origin_.y, anchor_.y);
    AM_Rect rect = grown(AM_Rect{x0, y0, std::fabs(origin_.x - anchor_.x), std::fabs(origin_.y - anchor_.y)}, 3.0f);
    if (restart)
        rect = unite(rect, bounds_);
    // The square of 32 has room for the end marker of drawBeamEnd, whose ticks reach 15 from the
    // point. Enlarging the marker means enlarging this too, or traces stay behind.
    rect = unite(rect, AM_Rect{anchor_.x - 16.0f, anchor_.y - 16.0f, 32.0f, 32.0f});
    if (beamTarget_ != nullptr)
        rect = unite(rect, grown(beamTarget_->getBounds(), 3.0f));
    beamRect_ = restart ? rect : unite(rect, beamRect_);
}

// Two strokes make the beam: a wide one in the layout's beam colour, or a fixed one if none is
// defined, and a thin bright one on top. The order matters, as the wide stroke would cover the
// thin one.
void AM_View_Display::drawBeamLine(AM_Context& context, vec2 from, vec2 to) {
    AM_ViewMan* viewMan = getViewMan();
    if (const AM_Colour* beam = viewMan != nullptr ? viewMan->findColour("ModMatrixBeamOut") : nullptr)
        context.setPaintColour(beam);
    else
        context.setPaintARGB(0x00CCFFDDu);
    context.drawLine(from, to, 3.0f);
    context.setPaintARGB(0xFFFFFFBBu);
    context.drawLine(from, to, 1.0f);
}

void AM_View_Display::drawBeamEnd(AM_Context& context, vec2 point) {
    const auto ticks = [&](float width) {
        for (int32_t quarter = 0; quarter < 4; ++quarter) {
            // 1.5707963 is a quarter turn, so the four ticks point right, down, left and up. They
            // run from 5 to 15 and cross the circle of radius 10 in their middle.
            const float a = float(quarter) * 1.5707963f;
            const vec2 dir{std::cos(a), std::sin(a)};
            context.drawLine(vec2{point.x + dir.x * 5.0f, point.y + dir.y * 5.0f}, vec2{point.x + dir.x * 15.0f, point.y + dir.y * 15.0f}, width);
        }
        context.strokeCircle(point, 10.0f, width);
    };
    AM_ViewMan* viewMan = getViewMan();
    if (const AM_Colour* beam = viewMan != nullptr ? viewMan->findColour("ModMatrixBeamOut") : nullptr)
        context.setPaintColour(beam);
    else
        context.setPaintARGB(0x00CCFFDDu);
    ticks(3.0f);
    context.setPaintARGB(0xFFFFFFBBu);
    ticks(1.0f);
}

void AM_View_Display::drawOverlay(AM_Context& context, const AM_Rect&) {
    if (!beamActive_)
        return;
    // The target's highlight comes first, so that the beam and its end marker lie over it.
    if (beamTarget_ != nullptr)
        beamTarget_->drawHighlight(context);
    drawBeamLine(context, anchor_, origin_);
    drawBeamEnd(context, anchor_);
}

void AM_View_Display::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ViewMessage::kControlDestroyed && record != nullptr) {
        // The pane is converted to AM_ViewControl before the comparison, because a base pointer
        // can have another address than the derived one. The record is only compared and not used,
        // as the control is going away.
        if (static_cast<void*>(static_cast<AM_ViewControl*>(clientPane_)) == record)
            clientPane_ = nullptr;
        if (static_cast<void*>(beamTarget_) == record)
            beamTarget_ = nullptr;
    }
    AM_FontControl::receiveMessage(sender, message, argument, record);
}

// ---- scripts

int32_t AM_View_Display::getPropertyTable(std::vector<Descriptor>& table) {
    // The table may already hold entries of the caller, so the result counts only what was added
    // here, the base's entries included. The descriptors hold pointers to this display's members
    // and are valid only as long as it lives.
    const size_t first = table.size();
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kYesNo, "Value Menu upside down", &upsideDown_, 0, 1, 0, 1));
    table.push_back(describe(kYesNo, "Sort Menu alphabetically", &sortAlphabetically_, 0, 1, 0, 1));
    table.push_back(describe(kInteger, "normedMouseTravel", &normedMouseTravel_, 0, 100, 0, 1));
    table.push_back(describe(kInteger, "inactiveValue", &inactiveValue_, -100, 100, 0, 1));
    table.push_back(describe(kYesNo, "only On-Off Feedback", &onlyOnOff_, 0, 1, 0, 1));
    table.push_back(describe(kInteger, "Drag Mode", &dragMode_, 0, 2, 0, 1, kDragModeNames, 3));
    return int32_t(table.size() - first);
}

void AM_View_Display::writeProperties(AM_LayoutWriter& writer) {
    AM_FontControl::writeProperties(writer);
    const char* name = getName();
    // The pane is stored by its name, which readProperty looks up again. The switches below are
    // written only when they differ from their off state, which keeps the layout short.
    if (clientPane_ != nullptr)
        writer.addDeferred("\nPROPERTY control='%s' name='clientpane' id='1' value='%s'", name, clientPane_->getName());
    if (iterate_)
        writer.add("\nPROPERTY control='%s' name='iterate' id='1' value='yes'", name);
    if (invisibleDefault_)
        writer.add("\nPROPERTY control='%s' name='invisibleDefault' id='1' value='yes'", name);
    if (normedMouseTravel_ != 0)
        writer.add("\nPROPERTY control='%s' name='normedMouseTravel' id='0' value='%i'", name, normedMouseTravel_);
}

bool AM_View_Display::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (std::strcmp(name, "clientpane") == 0) {
        // An unknown name leaves the present pane as it is, and the property still counts as read.
        // If a parameter is already connected, the layer is set at once, since no new value may
        // arrive to do it.
        if (AM_View_Pane* pane = AM_ControlSupport::findClientPane(*this, value)) {
            clientPane_ = pane;
            if (getParamInfo(kValuePort) != nullptr)
                switchClientPane(roundedValue(value_ - minimum_));
        }
        return true;
    }
    // The switch is written only when on, so its presence alone turns it on and the value text is
    // not looked at.
    if (std::strcmp(name, "iterate") == 0)
        return iterate_ = true, true;
    if (std::strcmp(name, "forceDrag") == 0)
        return dragMode_ = kForceDrag, true;
    if (std::strcmp(name, "invisibleDefault") == 0)
        return invisibleDefault_ = true, true;
    // Text must begin with a finite number; what follows it is ignored, so "12px" reads as 12. On
    // failure the target stays unchanged and the message names the control and the property.
    const auto readNumber = [&](float& out) {
        char* end = nullptr;
        const float v = std::strtof(value, &end);
        if (end == value || !std::isfinite(v)) {
            AM_STD::log("%s: bad value '%s' for %s", getName(), value, name);
            return false;
        }
        out = v;
        return true;
    };
    float v = 0.0f;
    // The comma expression runs the setter and then yields true; a bad number ends the expression
    // first, so the setting stays and the result is false. Fractions are cut before the clamp, so
    // 1.9 gives 1 and 5 gives 2.
    if (std::strcmp(name, "displayTextAlignment") == 0)
        return readNumber(v) && (setFontAlignment(std::clamp(int32_t(v), 0, 2)), true);
    if (std::strcmp(name, "displayTextVAlignment") == 0)
        return readNumber(v) && (setFontVAlignment(std::clamp(int32_t(v), 0, 2)), true);
    // A size of zero or less is refused, where the other settings are clamped or taken as they
    // are.
    if (std::strcmp(name, "displayTextSize") == 0)
        return readNumber(v) && v > 0.0f && (setFontSize(v), true);
    if (std::strcmp(name, "displayTextVOffset") == 0)
        return readNumber(v) && (setFontVOffset(v), true);
    if (std::strcmp(name, "normedMouseTravel") == 0)
        return readNumber(v) && (normedMouseTravel_ = std::clamp(int32_t(v), 0, 100), true);
    return AM_FontControl::readProperty(name, id, value);
}
