/*
 * Lets a control display and edit the depth parameter of a modulation routed to its own port-0
 * parameter. The assigner's message 29 sets three linked pointers: the depth, the assigner as a
 * control, and the assigner as a client list. Drawing, hit testing and editing all start from
 * isShowing(), which needs the depth pointer and visibility. Press, wheel and double-click edits
 * reach the engine through the view interface's view_setParameter, each after adding an undo
 * entry. A separate path builds "remove modulation" menu entries from the matrix finder and runs
 * them through handleMenuCommand.
 */
#include "controls/AM_View_ModClient.h"

#include <cmath>
#include <string>

#include "controls/AM_ControlSupport.h"
#include "controls/ModMatrixFinder.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace {

using AM_ControlSupport::viewInterfaceOf;


std::string longName(const ParamInfo* info) { return info != nullptr ? std::string(info->longNameText()) : std::string(); }

}  // namespace

AM_View_ModClient::AM_View_ModClient(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {}

// A client without a view manager still leaves the list, because the list is handed plain client
// pointers and would otherwise keep this one.
AM_View_ModClient::~AM_View_ModClient() {
    // While the whole tree goes the assigner may be gone already; nothing is told then.
    AM_ViewMan* viewMan = getViewMan();
    if (assignerList_ != nullptr && (viewMan == nullptr || !viewMan->isTearingDown()))
        assignerList_->removeModClient(this);
}

// For an assigner that is still alive, since it calls into the list before clearing the pointers.
// Ending the drag here keeps a running drag from continuing without a depth.
void AM_View_ModClient::detach() {
    if (assignerList_ != nullptr)
        assignerList_->removeModClient(this);
    shownDepth_ = nullptr;
    assigner_ = nullptr;
    assignerList_ = nullptr;
    dragging_ = 0;
}

// Attaching needs a depth record, an index equal to the ParamID of port 0 and a sender that is a
// control; a depth meant for another parameter leaves the current attachment alone. A null record
// detaches only with a negative index. Every message, handled or not, still goes on to the base.
void AM_View_ModClient::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == kMessageModulation && (argument < 0 || record != nullptr)) {
        const ParamInfo* depth = static_cast<const ParamInfo*>(record);
        const ParamInfo* own = getNumPorts() > 0 ? getParamInfo(0) : nullptr;
        auto* assignerControl = dynamic_cast<AM_ViewControl*>(sender);
        if (depth != nullptr && own != nullptr && argument == own->ParamID && assignerControl != nullptr) {
            // Leaves the previous list first, even if the same assigner attaches again, so a
            // repeated message leaves one entry and not two.
            if (assignerList_ != nullptr)
                assignerList_->removeModClient(this);
            shownDepth_ = depth;
            assigner_ = assignerControl;
            // A cross-cast: a sender that is a control but no client list gives null, and the
            // depth is then shown without a registration.
            assignerList_ = dynamic_cast<AM_ModClientList*>(sender);
            invalidate();
            AM_STD::log("Knob %s will now show %s", getName(), longName(depth).c_str());
            if (assignerList_ != nullptr && !assignerList_->addModClient(this))
                assignerList_ = nullptr;  // shown, but not redrawn on the depth's engine changes
        } else if (depth == nullptr && shownDepth_ != nullptr) {
            // Logged before detach(), which clears the depth whose name is printed.
            AM_STD::log("Knob %s will not show %s anymore", getName(), longName(shownDepth_).c_str());
            detach();
            invalidate();
        }
    } else if (message == AM_ViewMessage::kControlDestroyed && record != nullptr && record == assigner_) {
        // The assigner goes: nothing of it may be used any more.
        assignerList_ = nullptr;
        // Cleared by hand and not through detach(), which would call removeModClient on the list.
        assigner_ = nullptr;
        shownDepth_ = nullptr;
        dragging_ = 0;
        invalidate();
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// The spot position is a percentage of the bounds. With the defaults 90 and 10, a 40 x 40 control
// at (100, 50) has its spot at (136, 54).
vec2 AM_View_ModClient::spotCentre() const {
    return vec2{bounds_.x + spotX_ * 0.01f * bounds_.width, bounds_.y + spotY_ * 0.01f * bounds_.height};
}

// The active radius is in the units of the point, not a percentage like the drawn radius, so the
// clickable area does not scale with the control. Offsets are truncated to whole units and the
// edge is excluded: with radius 10, (7.9, 7.2) counts as 49 + 49 = 98 and hits, while (6.9, 8.0)
// counts as 36 + 64 = 100 and misses.
bool AM_View_ModClient::isInSpot(vec2 point) const {
    const vec2 centre = spotCentre();
    const float fx = point.x - centre.x, fy = point.y - centre.y;
    // Keeps the integer casts defined and the squares far below the 64-bit limit.
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e6f || std::fabs(fy) > 1e6f)
        return false;
    const int64_t dx = int64_t(fx), dy = int64_t(fy);
    const double active = double(spotActive_) * double(spotActive_);
    return double(dx * dx + dy * dy) < double(int64_t(active));
}

bool AM_View_ModClient::isShowing() const { return shownDepth_ != nullptr && isVisible(true); }

// Outside edit mode the spot wins over whatever the base found, including a child or nothing. In
// edit mode the base result stands.
AM_ViewControl* AM_View_ModClient::getControlInPoint(vec2 point) {
    AM_ViewControl* hit = AM_ViewControl::getControlInPoint(point);
    if (isEditable())
        return hit;
    if (isShowing() && isInSpot(point))
        return this;
    return hit;
}

// Named colours are looked up in the assigner's view manager when there is an assigner, otherwise
// in the control's own. The result may be null.
const AM_Colour* AM_View_ModClient::modulationColour() const {
    if (assigner_ != nullptr && assigner_->getNumColours() > 3 && assigner_->getColour(3) != nullptr)
        return assigner_->getColour(3);
    AM_ViewMan* viewMan = assigner_ != nullptr ? assigner_->getViewMan() : getViewMan();
    if (viewMan == nullptr)
        return nullptr;
    if (const AM_Colour* c = viewMan->findColour("ModMatrixBeamOver"))
        return c;
    return viewMan->findColour("orange");
}

const AM_Colour* AM_View_ModClient::highlightColour() const {
    if (assigner_ == nullptr)
        return modulationColour();
    // Slot 4 is preferred. An assigner with just four colours fails 4 > 4 and yields slot 3, so
    // both depth colours are then the same.
    for (const int32_t slot : {4, 3})
        if (assigner_->getNumColours() > slot && assigner_->getColour(slot) != nullptr)
            return assigner_->getColour(slot);
    if (AM_ViewMan* viewMan = assigner_->getViewMan()) {
        for (const char* name : {"ModMatrixBeamOver", "white"})
            if (const AM_Colour* c = viewMan->findColour(name))
                return c;
    }
    return modulationColour();
}

// The depth is read afresh from the engine on each draw, 0 if it has no value, and kept for
// getLastShownValue(). The lock does not depend on a depth being attached.
void AM_View_ModClient::drawLockOverlay(AM_Context& context) {
    if (isShowing()) {
        AM_View_Interface* vi = viewInterfaceOf(*this);
        const float* value = vi != nullptr ? vi->getValuePointer(shownDepth_->ParamID) : nullptr;
        lastShownValue_ = value != nullptr ? *value : 0.0f;
        drawModulation(context, lastShownValue_, 0, modulationColour(), highlightColour());
    }
    if (isVisible(false))
        drawLock(context, bounds_);
}

void AM_View_ModClient::drawModulation(AM_Context&, float, int32_t, const AM_Colour*, const AM_Colour*) {}

void AM_View_ModClient::drawMatrixSpot(AM_Context& context) {
    if (!isShowing())
        return;
    context.setPaintColour(modulationColour());
    context.fillCircle(spotCentre(), spotRadius_ * 0.01f * bounds_.width);
}

bool AM_View_ModClient::beginMatrixSpotDrag(vec2 point, uint32_t modifiers) {
    if (!isShowing() || !isInSpot(point))
        return false;
    dragging_ = 1;
    // Shift is sampled at the press and holds for later adjustments until the next press on the
    // spot or wheel step sets it again.
    fine_ = (modifiers & kShift) != 0 ? 1 : 0;
    previousPoint_ = point;
    return true;
}

void AM_View_ModClient::MC_adjustMatrixParameter(float delta) {
    if (shownDepth_ == nullptr) {
        AM_STD::log("AM_View_ModClient::MC_adjustMatrixParameter /w nullptr");
        return;
    }
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (vi == nullptr || !std::isfinite(delta))
        return;
    const float* current = vi->getValuePointer(shownDepth_->ParamID);
    // A missing or non-finite engine value is replaced by the default, so one bad value cannot
    // carry into the sum. From 0.2, a delta of 0.5 gives 0.7, or 0.205 when fine.
    const float base = current != nullptr && std::isfinite(*current) ? *current : shownDepth_->defaultValue;
    const float value = base + delta * (fine_ != 0 ? 0.01f : 1.0f);
    // The undo entry is created while the engine still holds the old depth, so it must stay ahead
    // of the write below.
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Mod Depth", shownDepth_, this));
    vi->view_setParameter(shownDepth_->ParamID, &value);
    invalidate();
}

bool AM_View_ModClient::wheelMatrixSpot(int32_t steps, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || !isShowing() || !isInSpot(viewMan->getLastMousePoint()))
        return false;
    fine_ = (modifiers & kShift) != 0 ? 1 : 0;
    // One step is a delta of 1, or 0.01 with Shift.
    MC_adjustMatrixParameter(float(steps));
    return true;
}

bool AM_View_ModClient::resetMatrixParameter(vec2 point) {
    if (!isShowing() || !isInSpot(point))
        return false;
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Reset Parameter", shownDepth_, this));
    if (vi != nullptr) {
        const float value = shownDepth_->defaultValue;
        vi->view_setParameter(shownDepth_->ParamID, &value);
    }
    invalidate();
    return true;
}

void AM_View_ModClient::addRemoveModulationMenu(AM_Menu::Menu& result, const ParamInfo* param) {
    AM_View_Interface* vi = viewInterfaceOf(*this);
    ModMatrixFinder* finder = vi != nullptr ? vi->getModMatrixFinder() : nullptr;
    if (param == nullptr || finder == nullptr)
        return;
    const std::vector<ModMatrixFinder::Assignment> assignments = finder->getAssignmentsForTarget(param->ParamID);
    // Returning before the sub-menu is added keeps result empty, which appendRemoveModulationMenu
    // tests by its item count.
    if (assignments.empty())
        return;
    AM_Menu::Menu* sub = result.addSubMenu("remove modulation");
    AM_ViewMan* viewMan = getViewMan();
    for (const ModMatrixFinder::Assignment& a : assignments) {
        const ParamInfo* dest = ModMatrixFinder::getSlotParameter(a.module, ModMatrixFinder::kDest, a.slot);
        // The destination index is read while the menu is built, because the action changes the
        // slot's destination before it needs the index. With -1 the action skips the walk over the
        // controls.
        const int32_t destIndex = dest != nullptr ? dest->ParamID : -1;
        const std::string label = finder->getAssignmentLabel(a.source) + " (" + a.module.name + ":" + std::to_string(a.slot + 1) + ")";
        // The assignment is captured by value, since the vector it comes from ends with this
        // function while the action runs later.
        sub->addAction(label, [finder, a, destIndex, viewMan, this] {
            for (const int32_t kind : {ModMatrixFinder::kDest, ModMatrixFinder::kDepth, ModMatrixFinder::kQntze, ModMatrixFinder::kCurve,
                                       ModMatrixFinder::kRect, ModMatrixFinder::kSH, ModMatrixFinder::kSlew})
                finder->changeSlotParameter(a.module, kind, a.slot);
            if (viewMan != nullptr)
                viewMan->finishUndo();  // the removal is one step
            AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
            if (root == nullptr || destIndex < 0)
                return;
            root->forEachControl([&](AM_GuiObject& object) {
                auto* control = dynamic_cast<AM_ViewControl*>(&object);
                if (control == nullptr)
                    return;
                for (int32_t port = 0; port < control->getNumPorts(); ++port) {
                    const ParamInfo* info = control->getParamInfo(port);
                    // assignerList_ is read when the entry runs, not when the menu is built, so it
                    // may have become null since. A control with two ports on the destination
                    // parameter is notified twice.
                    if (info != nullptr && info->ParamID == destIndex && assignerList_ != nullptr && assignerList_->isShowingMatrix())
                        control->childChanged(control);
                }
            });
        });
    }
}

bool AM_View_ModClient::appendRemoveModulationMenu(int32_t subMenu, const ParamInfo* param) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || !viewMan->getMenuBuilder().isActive())
        return false;
    // Built in a local first, so that without assignments no separator is added and the previous
    // entries stay in place.
    auto removal = std::make_unique<AM_Menu::Menu>(viewMan, vec2{});
    addRemoveModulationMenu(*removal, param);
    if (removal->getItemCount() == 0)
        return false;
    // Stored in the member before its actions are appended, because they must outlive this call;
    // this also destroys the entries of the previous menu.
    removalMenu_ = std::move(removal);
    AM_MenuBuilder& builder = viewMan->getMenuBuilder();
    builder.addMenuItem(subMenu, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    AM_ControlSupport::appendActions(builder, subMenu, *removalMenu_);
    return true;
}

bool AM_View_ModClient::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && AM_ControlSupport::triggerAction(item))
        return true;
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// Returns how many descriptors this call added, the base's included, not the table's full size.
// The third number of each row equals the member's initial value in the class, so change both
// together.
int32_t AM_View_ModClient::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "MatrixSpot X", &spotX_, 0, 100, 90, 1));
    table.push_back(describe(kFloat, "MatrixSpot Y", &spotY_, 0, 100, 10, 1));
    table.push_back(describe(kFloat, "MatrixSpot Radius", &spotRadius_, 4, 30, 8, 0.2f));
    table.push_back(describe(kFloat, "MatrixSpot Active", &spotActive_, 5, 50, 10, 1));
    return int32_t(table.size() - first);
}
