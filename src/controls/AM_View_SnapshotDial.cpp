/*
 * Combines a continuously turning dial with a ring of selectable snapshot slots. An entry pairs a
 * base parameter with an alias, and the distance between their ids is the step from one slot to
 * the next. Selecting a slot sends that distance out as a retarget message for each usable entry,
 * while copy, paste and interpolation read and write the slots' own parameters through the view
 * interface. Dragging, the wheel and undo share the same turning and selection methods. A right
 * click on the ring stores its slot in members, where the menu command that follows finds it.
 */
#include "controls/AM_View_SnapshotDial.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

using AM_ControlSupport::finiteOr;
using AM_ControlSupport::viewInterfaceOf;

constexpr float kPi = 3.14159265358979f;

// The number after each name is the count of parameter types listed behind it, and the two must
// agree.
const AM_PortDescriptor kPorts[] = {
    {0, "SnapshotDial Value", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {1, "Snapshot Meter", 3, {AM_ParamType::kMeter, AM_ParamType::kStepped, AM_ParamType::kContinuous}},
};
const char* const kColours[] = {"Background", "Border", "Value"};
const char* const kGraphics[] = {"SnapshotDialBackground", "SnapshotDialValue", "SelectCirc", "DialCirc",
                                 "DialHighlite",           "DialDownlite",      "DialMeter"};

// The selected slot as one undo step. The dial is found again by name when the step is undone,
// so a dial deleted meanwhile is simply not there.
class SnapshotUndo : public AM_UndoEntry {
public:
    SnapshotUndo(AM_ViewMan* viewMan, const char* dialName, int32_t before, int32_t after)
        : AM_UndoEntry("Change Snapshot"), viewMan_(viewMan), name_(dialName != nullptr ? dialName : ""), before_(before), after_(after) {}

protected:
    // A step that starts and ends on the same slot reports no change.
    bool hasChangedSelf() override { return before_ != after_; }
    void undo() override { restore(before_); }
    void redo() override { restore(after_); }

private:
    // Selects without recording, since an undo that added a new undo step would feed the list it
    // comes from. The cast also covers a control of another type that now bears the name, and
    // selectSnapshot ignores a slot beyond the present count.
    void restore(int32_t slot) {
        AM_ViewControl* root = viewMan_ != nullptr ? viewMan_->getRootControl() : nullptr;
        auto* dial = root != nullptr ? dynamic_cast<AM_View_SnapshotDial*>(root->findControl(name_.c_str())) : nullptr;
        if (dial != nullptr)
            dial->selectSnapshot(slot, false);
    }

    AM_ViewMan* viewMan_;
    // A copy of the name, so that the entry can outlive the dial it was made for.
    std::string name_;
    int32_t before_, after_;
};

// Brings a position into one turn. fmod keeps the sign of its argument, so -1 stays -1 and needs a
// whole turn added. A tiny negative value can round up to exactly kTurn, which is why turnBy takes
// its slot modulo the slot count.
float wrapTurn(float p) {
    if (!std::isfinite(p))
        return 0.0f;
    p = std::fmod(p, AM_View_SnapshotDial::kTurn);
    return p < 0.0f ? p + AM_View_SnapshotDial::kTurn : p;
}

}  // namespace

AM_View_SnapshotDial::AM_View_SnapshotDial(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts 2, 3 and 7 are the lengths of the port, colour and graphic tables above; a new
    // table row needs its count raised here.
    initPorts(0, 2, kPorts, 0, nullptr, 3, kColours, 7, kGraphics, true);
    setTypeName("SnapshotDial");
    setSendsEditGestures(true);
}

// The slot count for all index arithmetic: at least 1, so callers may divide by it or take a
// remainder, and at most 4096. A count of 7.6 gives 8 slots.
int32_t AM_View_SnapshotDial::slots() const {
    const float n = std::round(finiteOr(snapshots_, float(kDefaultSnapshots)));
    return int32_t(std::clamp(n, 1.0f, 4096.0f));
}

bool AM_View_SnapshotDial::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == kDialValue && param != nullptr) {
        // The parameter's maximum is taken as the number of slots. A maximum that isn't finite
        // becomes 0 here and so falls into the default below.
        snapshots_ = finiteOr(param->maxValue, 0.0f);
        // No slot to select would divide the dial by zero: the default number of slots.
        if (snapshots_ < 1.0f) {
            AM_STD::log("%s: %f snapshots, using %d", getName(), double(snapshots_), kDefaultSnapshots);
            snapshots_ = float(kDefaultSnapshots);
        }
        snapshots_ = std::min(snapshots_, 4096.0f);
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

const float* AM_View_SnapshotDial::getParameterValuePointer(int32_t port) { return port == kDialValue ? &value_ : &meter_; }

// A null or non-finite value leaves the stored number as it was, but the base class is still told.
// Any port other than the dial value lands in meter_.
void AM_View_SnapshotDial::setPortValue(int32_t port, const float* value) {
    if (value != nullptr && std::isfinite(*value))
        (port == kDialValue ? value_ : meter_) = *value;
    AM_ViewControl::setPortValue(port, value);
}

// Finds the parameter that holds an entry's value in a given slot, or -1. The alias is the
// parameter of slot 1, so base 100 and alias 110 give a stride of 10 and slot 3 is parameter 130.
// Slot 0 is the base itself and needs no alias. Ids of 0 or less count as not set.
int32_t AM_View_SnapshotDial::snapshotParameter(int32_t entry, int32_t snapshot) const {
    if (entry < 0 || entry >= entryCount_)
        return -1;
    const Entry& e = entries_[size_t(entry)];
    if (e.base <= 0)
        return -1;
    if (snapshot == 0)
        return e.base;
    if (e.alias <= 0)
        return -1;
    // Computed in 64 bits because the stride times a slot number up to 4095 can overflow 32 bits;
    // the range test then runs before narrowing.
    const int64_t id = int64_t(e.base) + int64_t(e.alias - e.base) * int64_t(snapshot);
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (vi == nullptr || id < 0 || id >= int64_t(vi->getNumAllParameters()))
        return -1;
    return int32_t(id);
}

// Narrows snapshotParameter to kinds below kComplex, whose values the callers handle as a single
// float. Null means that this entry has no part in this slot, and callers skip it.
const ParamInfo* AM_View_SnapshotDial::numberParameter(int32_t entry, int32_t slot) const {
    const int32_t id = snapshotParameter(entry, slot);
    AM_View_Interface* vi = viewInterfaceOf(*this);
    const ParamInfo* info = id >= 0 && vi != nullptr ? vi->getParamInfo(id, false) : nullptr;
    return info != nullptr && info->kind() < AM_ParamType::kComplex ? info : nullptr;
}

// Gives 0 when the value can't be reached or isn't finite, so a caller can't tell that from a real
// 0.
float AM_View_SnapshotDial::currentValue(int32_t id) const {
    AM_View_Interface* vi = viewInterfaceOf(*this);
    const float* v = vi != nullptr ? vi->getValuePointer(id) : nullptr;
    return v != nullptr ? finiteOr(*v, 0.0f) : 0.0f;
}

void AM_View_SnapshotDial::setParameter(int32_t id, float value, bool withUndo) {
    AM_View_Interface* vi = viewInterfaceOf(*this);
    AM_ViewMan* viewMan = getViewMan();
    const ParamInfo* info = vi != nullptr ? vi->getParamInfo(id, false) : nullptr;
    if (info == nullptr)
        return;
    // The undo entry is made before the new value is written, while the old one is still in place.
    if (withUndo && viewMan != nullptr)
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
    float v = finiteOr(value, info->minValue);
    // std::clamp is undefined when the lower limit exceeds the upper, so a parameter with a
    // reversed range is written unclamped.
    if (info->maxValue >= info->minValue)
        v = std::clamp(v, info->minValue, info->maxValue);
    vi->view_setParameter(id, &v);
}

// Turns the angle around the centre into a slot. Slot 0 lies towards smaller y and the numbers
// rise towards larger x: with 8 slots, a point straight towards larger x has an angle of -pi/2,
// which is a quarter turn, giving 2.5 and so slot 2.
int32_t AM_View_SnapshotDial::slotAt(vec2 point) const {
    const int32_t n = slots();
    const float dx = bounds_.x + bounds_.width * 0.5f - point.x;
    const float dy = point.y - (bounds_.y + bounds_.height * 0.5f);
    const float a = std::atan2(dx, dy);
    // The added half slot centres each slot on its own angle instead of starting it there.
    // Straight towards smaller y the sum can reach n + 0.5, which the remainder below folds back
    // to slot 0.
    const float s = ((a + kPi) / (2.0f * kPi) + 0.5f / float(n)) * float(n);
    return std::isfinite(s) ? ((int32_t(s) % n) + n) % n : 0;
}

// The ring begins at 65 percent of half the width and has no outer limit; for a width of 100 that
// is beyond 32.5 from the centre. Height plays no part in the radius, only in the centre.
bool AM_View_SnapshotDial::isOnRing(vec2 point) const {
    const float dx = point.x - (bounds_.x + bounds_.width * 0.5f);
    const float dy = point.y - (bounds_.y + bounds_.height * 0.5f);
    return std::sqrt(dx * dx + dy * dy) > 0.65f * bounds_.width * 0.5f;
}

// Choosing the current slot again or one out of range does nothing: no message, no undo step, no
// redraw.
void AM_View_SnapshotDial::selectSnapshot(int32_t k, bool withUndo) {
    if (k == current_ || k < 0 || k >= slots())
        return;
    AM_ViewMan* viewMan = getViewMan();
    // Has to come before current_ changes, because current_ is the slot that undo returns to.
    if (withUndo && viewMan != nullptr)
        viewMan->addUndo(new SnapshotUndo(viewMan, getName(), current_, k));
    current_ = k;
    for (int32_t i = 0; i < entryCount_; ++i) {
        const Entry& e = entries_[size_t(i)];
        if (e.base <= 0)
            continue;
        // The message carries a distance from the base, not a parameter id. Slot 0 sends 0 and so
        // leads back to the base, even for an entry without an alias.
        int32_t offset = 0;
        if (k != 0) {
            if (e.alias <= 0)
                continue;
            // With base 40 and alias 42, slot 3 gives 6. An alias below its base gives a negative
            // distance, and such an entry is passed over for every slot but 0.
            const int64_t o = int64_t(e.alias - e.base) * int64_t(k);
            if (o < 0 || o > int64_t(1) << 30)
                continue;
            offset = int32_t(o);
        }
        sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kRetarget, e.base, &offset);
    }
    invalidate();
}

// Fills the slots strictly between two others with a straight line between their values, always
// counting upwards and past the last slot if need be. With 16 slots, from 14 up to 2, the end
// becomes 18 and slots 15, 0 and 1 get the factors 0.25, 0.5 and 0.75.
void AM_View_SnapshotDial::interpolate(int32_t from, int32_t upTo) {
    const int32_t n = slots();
    const int32_t m = upTo >= from ? upTo : upTo + n;
    if (m - from <= 1) {
        AM_STD::log("two adjacent steps, nothing to interpolate");
        return;
    }
    for (int32_t o = from + 1; o < m; ++o) {
        const float t = float(o - from) / float(m - from);
        AM_STD::log("interpolating for step %d with factor %f", o % n, double(t));
        for (int32_t i = 0; i < entryCount_; ++i) {
            const ParamInfo* target = numberParameter(i, o % n);
            const ParamInfo* a = numberParameter(i, from % n);
            const ParamInfo* b = numberParameter(i, m % n);
            // An entry is skipped for this slot unless both ends and the target resolve, so one
            // without an alias is left alone.
            if (target == nullptr || a == nullptr || b == nullptr)
                continue;
            const float va = currentValue(a->ParamID), vb = currentValue(b->ParamID);
            // Each parameter written adds its own undo entry.
            setParameter(target->ParamID, va + (vb - va) * t, true);
        }
    }
}

// Returns false and leaves the list unchanged once it is full.
bool AM_View_SnapshotDial::addEntry(int32_t base, int32_t alias) {
    if (entryCount_ >= kMaximumEntries) {
        AM_STD::log("%s: already %d snapshot parameters, not adding another", getName(), kMaximumEntries);
        return false;
    }
    entries_[size_t(entryCount_++)] = Entry{base, alias};
    return true;
}

void AM_View_SnapshotDial::removeEntry(int32_t index) {
    if (index < 0 || index >= entryCount_)
        return;
    // The last entry moves into the gap, so the list stays dense but its order, and the index of
    // the moved entry, change.
    entries_[size_t(index)] = entries_[size_t(entryCount_ - 1)];
    entries_[size_t(--entryCount_)] = Entry{};
}

void AM_View_SnapshotDial::setAlias(int32_t index, int32_t alias) {
    if (index >= 0 && index < entryCount_)
        entries_[size_t(index)].alias = alias;
}

// Adds a movement to the dial, measured in units of which kTurn make a full turn. value_ counts in
// slots, so it is scaled to a position, wrapped and scaled back; moving past either end comes out
// at the other.
void AM_View_SnapshotDial::turnBy(float pixels) {
    const float n = float(slots());
    const float p = wrapTurn(kTurn / n * finiteOr(value_, 0.0f) + pixels);
    float v = p / kTurn * n;
    // Picks the nearest slot. With 8 slots, a value of 7.6 rounds to 8, which the remainder turns
    // into slot 0.
    if (autoSelect_ != 0)
        selectSnapshot(int32_t(p / kTurn * n + 0.5f) % int32_t(n));
    setNormalisedValue(kDialValue, &v);
}

bool AM_View_SnapshotDial::mouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    const bool right = (modifiers & kRightButton) != 0;
    if (isOnRing(point)) {
        const int32_t slot = slotAt(point);
        if (!right) {
            selectSnapshot(slot);
            return false;
        }
        if (viewMan == nullptr)
            return false;
        // The menu command arrives without the click position, so the slot is kept for copy and
        // paste.
        menuSlot_ = slot;
        viewMan->beginMenu(this, point, 0);
        viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kCopy), "Copy", 0, nullptr);
        if (clipboardFilled_)
            viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kPaste), "Paste", 0, nullptr);
        // Interpolation needs two different slots; on the current one there is nothing to fill in,
        // and target_ keeps its old value.
        if (slot != current_) {
            target_ = slot;
            viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kInterpolateBack), "Interpolate <-", 0, nullptr);
            viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kInterpolateForward), "Interpolate ->", 0, nullptr);
        }
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return false;
    }
    if (!right) {
        // Starting point for mouseDrag, which only measures from the previous y.
        lastY_ = point.y;
        float v = value_;
        sendValue(kDialValue, &v);
        return true;
    }
    if (viewMan == nullptr)
        return false;
    viewMan->beginMenu(this, point, 0);
    viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kAutoSelect), "AutoSelect",
                         AM_MenuFlags::kCheckable | (autoSelect_ != 0 ? AM_MenuFlags::kChecked : 0), nullptr);
    buildParameterMenu(0);
    buildAssignMenu(0);
    AM_ControlSupport::runBuiltMenu(*viewMan);
    return false;
}

void AM_View_SnapshotDial::mouseDrag(vec2 point, uint32_t) {
    if (!std::isfinite(point.y))
        return;
    // Moving towards smaller y turns the dial forwards. lastY_ then follows the pointer, so each
    // call adds only the newest step, and a non-finite y is dropped above before it can spoil the
    // next difference.
    const float d = lastY_ - point.y;
    lastY_ = point.y;
    // Written as a negated comparison so that it also catches NaN.
    if (!(snapshots_ >= 1.0f)) {
        AM_STD::log("numSnapSots == 0");
        snapshots_ = float(kDefaultSnapshots);
    }
    turnBy(d);
}

// Handles the release as a last drag, so movement since the previous drag call still counts.
void AM_View_SnapshotDial::mouseUp(vec2 point, uint32_t modifiers) { mouseDrag(point, modifiers); }

void AM_View_SnapshotDial::mouseDoubleClick(vec2 point, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    if (const ParamInfo* info = getParamInfo(kDialValue); info != nullptr && viewMan != nullptr)
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
    if (isOnRing(point)) {
        // Moves the dial's value to the slot under the pointer; this method does not itself select
        // the snapshot.
        float v = float(slotAt(point));
        setNormalisedValue(kDialValue, &v);
    }
}

void AM_View_SnapshotDial::mouseWheel(int32_t steps, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    // While the flag is set, further wheel steps add no undo entry, so a run of steps can be
    // undone as one.
    if (viewMan != nullptr && !viewMan->getWheelUndoFlag()) {
        if (const ParamInfo* info = getParamInfo(kDialValue))
            viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
        viewMan->setWheelUndoFlag(true);
    }
    const float n = float(slots());
    // A plain step moves by exactly one slot whatever their number; with Shift it moves by one
    // unit, like one pixel of dragging.
    turnBy((modifiers & kShift) != 0 ? float(steps) : float(steps) * kTurn / n);
}

void AM_View_SnapshotDial::onTimer() {
    if (getParamInfo(kMeter) == nullptr)
        return;
    const float v = finiteOr(AM_ControlSupport::currentValue(*this, kMeter), meter_);
    // The comparison is with the last value taken over, not the last one read, so a slow drift
    // still gets through once it adds up to more than 0.01.
    if (std::fabs(v - meter_) > 0.01f)
        setPortValue(kMeter, &v);
}

bool AM_View_SnapshotDial::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen || AM_MenuCommand::kind(item.command) != kCommand)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    // Only the add and alias commands carry a parameter in data. The remove command stores an
    // entry index there, so param must not be dereferenced for it.
    const auto* param = static_cast<const ParamInfo*>(item.data);
    const int32_t n = slots();
    switch (AM_MenuCommand::argument(item.command)) {
    case kAutoSelect:
        autoSelect_ = autoSelect_ != 0 ? 0 : 1;
        return true;
    case kCopy:
        AM_STD::log("copy Snapshotdial");
        for (int32_t i = 0; i < entryCount_ && entries_[size_t(i)].base > 0; ++i)
            if (const ParamInfo* p = numberParameter(i, menuSlot_ % n)) {
                // Stored under the entry's index; paste writes the value back to the entry with
                // the same index.
                clipboard_[size_t(i)] = currentValue(p->ParamID);
                AM_STD::log("scrapBook[ %d ] = %f", i, double(clipboard_[size_t(i)]));
            }
        clipboardFilled_ = true;
        return true;
    case kPaste:
        AM_STD::log("paste Snapshotdial");
        if (!clipboardFilled_)
            return true;
        for (int32_t i = 0; i < entryCount_ && entries_[size_t(i)].base > 0; ++i)
            if (const ParamInfo* p = numberParameter(i, menuSlot_ % n)) {
                AM_STD::log("setting %d to %f", p->ParamID, double(clipboard_[size_t(i)]));
                setParameter(p->ParamID, clipboard_[size_t(i)], true);
            }
        return true;
    // Both commands fill upwards and differ in where they start. With 8 slots, current slot 2 and
    // clicked slot 6, this one fills 3, 4 and 5, and the other fills 7, 0 and 1.
    case kInterpolateBack:
        AM_STD::log("interpolate Snapshotdial counter clockwise %d - %d", current_, target_);
        interpolate(current_, target_);
        return true;
    case kInterpolateForward:
        AM_STD::log("interpolate Snapshotdial clockwise %d - %d", current_, target_);
        interpolate(target_, current_);
        return true;
    case kAddEntry:
        if (param != nullptr)
            addEntry(param->ParamID);
        return true;
    case kRemoveEntry:
        // Index 0 arrives as a null pointer, so null is a valid value here and must not be
        // rejected.
        removeEntry(int32_t(reinterpret_cast<intptr_t>(item.data)));
        return true;
    case kSetAlias:
        if (param != nullptr && item.object != nullptr)
            setAlias(int32_t(reinterpret_cast<intptr_t>(item.object)) - 1, param->ParamID);
        return true;
    default:
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    }
}

// Builds the module:parameter form that parseParameter splits again, so menus and layouts share
// it. Empty when the id has no parameter.
std::string AM_View_SnapshotDial::parameterName(int32_t id) const {
    AM_View_Interface* vi = viewInterfaceOf(*this);
    const ParamInfo* info = vi != nullptr && id >= 0 ? vi->getParamInfo(id, false) : nullptr;
    if (info == nullptr)
        return {};
    const AM_ModuleEntry* module = vi->getModule(info->ownerIndex);
    // strnlen stops at the array's size, in case a name fills it without a terminating zero.
    std::string moduleName = module != nullptr ? std::string(module->shortName, strnlen(module->shortName, sizeof(module->shortName))) : "";
    return moduleName + ":" + std::string(info->shortNameText());
}

bool AM_View_SnapshotDial::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        AM_View_Interface* vi = viewInterfaceOf(*this);
        if (vi == nullptr)
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        const int32_t add = menu.addSubMenu(0, "Add SnapShotParam", nullptr);
        // Maps a module's index to its submenu, so its parameters share one submenu even if their
        // ids aren't consecutive.
        std::map<int32_t, int32_t> moduleMenus;
        const int32_t count = vi->getNumAllParameters();
        for (int32_t id = 0; id < count; ++id) {
            const ParamInfo* p = vi->getParamInfo(id, false);
            if (p == nullptr || (p->flags & AM_ParamFlag::kHidden) != 0)
                continue;
            auto found = moduleMenus.find(p->ownerIndex);
            if (found == moduleMenus.end()) {
                const AM_ModuleEntry* module = vi->getModule(p->ownerIndex);
                const std::string title = module != nullptr ? std::string(module->shortName, strnlen(module->shortName, sizeof(module->shortName))) : "?";
                found = moduleMenus.emplace(p->ownerIndex, menu.addSubMenu(add, title.c_str(), nullptr)).first;
            }
            menu.addMenuItem(found->second, AM_MenuCommand::make(kCommand, kAddEntry), std::string(p->shortNameText()).c_str(), 0,
                             const_cast<ParamInfo*>(p));
        }
        if (entryCount_ == 0)
            return;
        const int32_t remove = menu.addSubMenu(0, "Remove SnapShotParam", nullptr);
        for (int32_t i = 0; i < entryCount_; ++i)
            menu.addMenuItem(remove, AM_MenuCommand::make(kCommand, kRemoveEntry), parameterName(entries_[size_t(i)].base).c_str(), 0,
                             reinterpret_cast<void*>(intptr_t(i)));
        const int32_t alias = menu.addSubMenu(0, "Set AliasParam", nullptr);
        for (int32_t i = 0; i < entryCount_; ++i) {
            const Entry& e = entries_[size_t(i)];
            const int32_t sub = menu.addSubMenu(alias, parameterName(e.base).c_str(), nullptr);
            // Offers the base and the 31 ids after it, as far as they exist. Choosing the base
            // itself gives a stride of 0, so that all slots share one parameter.
            for (int32_t id = std::max(e.base, 0); id <= e.base + 31 && id < count; ++id) {
                const ParamInfo* p = vi->getParamInfo(id, false);
                if (p == nullptr)
                    continue;
                menu.addMenuItem(sub, AM_MenuCommand::make(kCommand, kSetAlias), parameterName(id).c_str(),
                                 reinterpret_cast<void*>(intptr_t(i + 1)),
                                 AM_MenuFlags::kCheckable | (id == e.alias ? AM_MenuFlags::kChecked : 0), const_cast<ParamInfo*>(p));
            }
        }
    });
}

void AM_View_SnapshotDial::draw(AM_Context& context) {
    const AM_Rect& b = bounds_;
    const int32_t n = slots();
    AM_ControlSupport::drawGraphic(context, getGraphic(kDialBackground), b, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), b);
    AM_ControlSupport::outline(context, getColour(kBorder), b, 0.5f);
    const AM_Graphic* select = getGraphic(kSelectCirc);
    const AM_Graphic* highlite = getGraphic(kDialHighlite);
    // Stops at once if neither graphic is set, which spares up to 4096 empty passes.
    for (int32_t i = 0; i < n && (select != nullptr || highlite != nullptr); ++i) {
        const float f = float(i) / float(n);
        AM_ControlSupport::drawGraphic(context, select, b, f);
        if (i != current_)
            AM_ControlSupport::drawGraphic(context, highlite, b, f);
    }
    auto frame = [](float f) { return std::clamp(finiteOr(f, 0.0f), 0.0f, 1.0f); };
    AM_ControlSupport::drawGraphic(context, getGraphic(kDialMeter), b, frame(meter_ / float(n)));
    // One slot has no second position to go to: frame 0.
    AM_ControlSupport::drawGraphic(context, getGraphic(kDialDownlite), b, n > 1 ? frame(float(current_) / float(n - 1)) : 0.0f);
    AM_ControlSupport::drawGraphic(context, getGraphic(kDialCirc), b, frame(value_ / float(n)));
}

// The result tells only whether the text has the right form; a well-formed name that isn't found
// still returns true, with id set to -1. The split is at the first colon, so a parameter name may
// contain more of them.
bool AM_View_SnapshotDial::parseParameter(const char* value, int32_t& id) const {
    const char* colon = value != nullptr ? std::strchr(value, ':') : nullptr;
    if (colon == nullptr)
        return false;
    const std::string module(value, size_t(colon - value)), parameter(colon + 1);
    if (module.empty() || parameter.empty() || module.size() > kMaximumNamePart || parameter.size() > kMaximumNamePart)
        return false;
    AM_View_Interface* vi = viewInterfaceOf(*this);
    const ParamInfo* info = vi != nullptr ? vi->findParameter(module.c_str(), parameter.c_str()) : nullptr;
    id = info != nullptr ? info->ParamID : -1;
    return true;
}

bool AM_View_SnapshotDial::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    const bool base = std::strcmp(name, "s_parameter") == 0;
    if (base || std::strcmp(name, "s_offset") == 0) {
        if (id < 0 || id >= kMaximumEntries) {
            // Malformed or out-of-range lines still return true: the property belongs to this
            // class, and the base isn't asked about it.
            AM_STD::log("%s: %s id %d is outside 0..%d, ignored", getName(), name, id, kMaximumEntries - 1);
            return true;
        }
        int32_t parameter = -1;
        if (!parseParameter(value, parameter)) {
            AM_STD::log("%s: %s '%s' is not module:parameter, ignored", getName(), name, std::string(value).substr(0, 40).c_str());
            return true;
        }
        if (parameter < 0)
            AM_STD::log("%s: %s %s not found", getName(), name, std::string(value).substr(0, 40).c_str());
        (base ? entries_[size_t(id)].base : entries_[size_t(id)].alias) = parameter;
        // Only a base extends the list: id 5 makes the count at least 6. An alias may be read
        // before its base, since it is stored under its id either way.
        if (base)
            entryCount_ = std::max(entryCount_, id + 1);
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

void AM_View_SnapshotDial::writeControl(AM_LayoutWriter& writer) {
    AM_ViewControl::writeControl(writer);
    for (int32_t i = 0; i < entryCount_; ++i) {
        const Entry& e = entries_[size_t(i)];
        // An entry whose parameter was not found names nothing and is left out.
        const std::string base = e.base >= 0 ? parameterName(e.base) : std::string();
        if (base.empty())
            continue;
        // Writes the entry's own index as the id, so entries keep their places on reading even
        // when one between them was left out.
        writer.add("\nPROPERTY control='%s' name='s_parameter' id='%d' value='%s'", getName(), i, base.c_str());
        if (e.alias > 0)
            writer.add("\nPROPERTY control='%s' name='s_offset' id='%d' value='%s'", getName(), i, parameterName(e.alias).c_str());
    }
}
