/*
 * Draws a small handle for one modulation source and lets the user drag it onto other controls,
 * which routes the source to a parameter through a slot of a matrix module. A press makes the
 * handle an overlay with a beam from its centre, each drag step asks the control under the pointer
 * what it accepts, and the release makes the assignment. While the handle is active, the routings
 * of its source go out as kMessageModulation notices and are checked for changes; such a notice
 * from another assigner turns it off. The source is kept by name in modSource_ and looked up on
 * demand, with the index cached in sourceIndex_.
 */
#include "views/AM_View_ModAssigner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/AM_ControlSupport.h"
#include "controls/ModMatrixFinder.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace {

using AM_ControlSupport::viewInterfaceOf;

// The constructor passes the lengths of the next two tables as the literals 5 and 3, and
// getPropertyTable passes 3 for kAlignNames, so a changed table needs its count changed too.
const char* const kAssignerColours[] = {"ModAssignerBackground", "Text", "Text Hilite", "ModColour", "BeamHighlight"};
const char* const kAssignerGraphics[] = {"Background", "Foreground", "Highlight"};
const iView_PropertyInterface::ValueName kAlignNames[] = {"left", "center", "right"};
constexpr uint32_t kMissingSourceRgba = 0xFF800080u;  // orange at half opacity
constexpr uint32_t kTextFallbackRgba = 0x808080FFu;
// Must differ from kSourceCommand: handleMenuCommand tells the two kinds of menu entry apart by
// this number and tests kSourceCommand first.
constexpr int32_t kDisplayTextCommand = 6;

// The length is bounded by the field size, so a name that fills the whole field without a
// terminating zero is still read correctly.
std::string shortName(const AM_ModuleEntry& entry) { return std::string(entry.shortName, strnlen(entry.shortName, sizeof(entry.shortName))); }

// Tests only the first two letters, so "MM3" counts as a matrix module and "MIX" does not.
bool isMatrixModule(const AM_ModuleEntry& entry) { return entry.shortName[0] == 'M' && entry.shortName[1] == 'M'; }

// A matrix module's parameters by short name.
struct MatrixModule {
    // Not owned. The struct is a short-lived helper that looks a parameter up by name at each
    // call, so it holds no parameter pointers of its own.
    AM_View_Interface* vi;
    std::string name;
    const ParamInfo* param(const char* parameter) const { return vi->findParameter(name.c_str(), parameter); }
    float value(const ParamInfo* p) const { return p != nullptr ? vi->getParameterValue(p->ParamID, false) : 0.0f; }
    // Cuts toward zero, so 3.7 gives 3 and -0.5 gives 0. The clamp keeps the value inside the
    // int32_t range, where the conversion is defined, and NaN or infinity gives 0. A missing
    // parameter also gives 0, which callers read as "no destination".
    int32_t integer(const char* parameter) const {
        const float v = value(param(parameter));
        return std::isfinite(v) ? int32_t(std::clamp(v, -2.0e9f, 2.0e9f)) : 0;
    }
    // A parameter the module lacks is skipped silently, which lets chooseMatrixSlot reset modules
    // that have no second destination.
    void set(const char* parameter, float v) const {
        if (const ParamInfo* p = param(parameter))
            vi->view_setParameter(p->ParamID, &v);
    }
};

}  // namespace

AM_View_ModAssigner::AM_View_ModAssigner(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(AM_GuiObject::kFlagTimerChain, 0, nullptr, 0, nullptr, 5, kAssignerColours, 3, kAssignerGraphics, true);
}

AM_View_ModAssigner::~AM_View_ModAssigner() {
    // The clients keep a link to their assigner: they drop it on the destroyed notice of the
    // view manager; the list itself goes with the assigner.
    clients_.clear();
    // An assigner that goes away in the middle of a drag is still registered as overlay and has to
    // be taken out here, because mouseUp will not come. While the view manager itself is being
    // torn down the call is left out.
    if (AM_ViewMan* viewMan = getViewMan(); viewMan != nullptr && dragging_ && !viewMan->isTearingDown())
        viewMan->setOverlayControl(this, false);
}

// ---- properties and script

int32_t AM_View_ModAssigner::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    // The base class adds its rows first and the result counts them too: 10 base rows and the 3
    // below return 13.
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kText, "Display Text", displayText_, 0, float(kNameSize), float(kNameSize), 1));
    table.push_back(describe(kInteger, "mouseOverAlign", &mouseOverAlign_, 0, 2, 1, 1, kAlignNames, 3));
    table.push_back(describe(kYesNo, "showMatrix", &showMatrix_, 0, 1, 1, 1));
    return int32_t(table.size() - first);
}

void AM_View_ModAssigner::writeControl(AM_LayoutWriter& w) {
    AM_FontControl::writeControl(w);
    // ModSource is not in the property table, so it is written as its own PROPERTY line, which
    // readProperty picks up again by name. An empty source writes nothing.
    if (modSource_[0] != '\0')
        w.add("\nPROPERTY control='%s' name='ModSource' id='0' value='%s'", w.clean(getName(), this).c_str(),
              w.clean(modSource_, this).c_str());
}

bool AM_View_ModAssigner::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (std::strcmp(name, "ModSource") == 0) {
        setModSource(value);
        return true;
    }
    return AM_FontControl::readProperty(name, id, value);
}

void AM_View_ModAssigner::setModSource(const char* name) {
    const size_t length = name != nullptr ? strnlen(name, kNameSize) : 0;
    std::memset(modSource_, 0, sizeof(modSource_));
    // The buffer was zeroed just before and at most its size less one is copied, so the stored
    // name stays terminated even when it is cut.
    if (name != nullptr)
        std::memcpy(modSource_, name, std::min(length, sizeof(modSource_) - 1));
    if (length >= size_t(kNameSize))
        AM_STD::log("ModAssigner %s: ModSource '%s' is longer than %d characters, cut", getName(), modSource_, kNameSize - 1);
    // Drops the cached index, so the next getSourceIndex call searches for the new name.
    sourceIndex_ = -1;
    invalidate();
}

// ---- the client list

bool AM_View_ModAssigner::addModClient(AM_View_ModClient* client) {
    if (client == nullptr)
        return false;
    // A client that is already listed reports success without a second entry; false means a null
    // client or a full list.
    if (std::find(clients_.begin(), clients_.end(), client) != clients_.end())
        return true;
    if (int32_t(clients_.size()) >= kMaximumClients)
        return false;
    clients_.push_back(client);
    return true;
}

void AM_View_ModAssigner::removeModClient(AM_View_ModClient* client) { std::erase(clients_, client); }

// ---- the source and its routings

int32_t AM_View_ModAssigner::getSourceIndex() {
    // Only a positive index is served from the cache. After a failed search the value is 0, so the
    // next call searches again and finds the name once the engine lists it.
    if (sourceIndex_ > 0)
        return sourceIndex_;
    sourceIndex_ = 0;
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (vi == nullptr || modSource_[0] == '\0')
        return sourceIndex_;
    int32_t count = 0;
    const AM_ValueName* names = vi->getModulatorNames(&count);
    // The comparison is bounded by the entry size, as the table holds fixed-size names. A match at
    // entry 0 gives the same result as no match, and draw treats both as a missing source.
    for (int32_t i = 0; names != nullptr && i < count; ++i)
        if (std::strncmp(names[i], modSource_, sizeof(AM_ValueName)) == 0) {
            sourceIndex_ = i;
            break;
        }
    return sourceIndex_;
}

void AM_View_ModAssigner::announceAssignments() {
    clients_.clear();
    // Argument -1 with no record makes the other assigners that receive it deactivate. This
    // assigner ignores its own notices, so it can set active_ right after.
    sendMessage(AM_ViewMessage::kControlMask, kMessageModulation, -1, nullptr);
    // Set before the interface is checked, so the handle counts as active even when there are no
    // routings to read.
    active_ = 1;
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (vi == nullptr)
        return;
    const int32_t source = getSourceIndex();
    for (int32_t m = 0; m < vi->getNumModules(); ++m) {
        const AM_ModuleEntry* entry = vi->getModule(m);
        if (entry == nullptr || !isMatrixModule(*entry))
            continue;
        const MatrixModule mm{vi, shortName(*entry)};
        const ParamInfo* sourceParam = mm.param("Source");
        if (sourceParam == nullptr)
            continue;
        const int32_t a = mm.integer("Dest1"), b = mm.integer("Dest2");
        // The module is passed over if both destinations are empty (0 or below) or if it belongs
        // to another source. One filled destination is enough to go on to the slot loop.
        if ((a <= 0 && b <= 0) || int32_t(std::trunc(mm.value(sourceParam))) != source)
            continue;
        const std::pair<int32_t, const char*> slots[] = {{a, "Depth1"}, {b, "Depth2"}};
        for (const auto& [destination, depthName] : slots) {
            const ParamInfo* depth = mm.param(depthName);
            // Each notice sent below has a positive destination and a depth record. The record
            // matters: an assigner that gets a non-negative argument without one takes it as a
            // wake-up call, not as an announcement.
            if (destination <= 0 || depth == nullptr)
                continue;
            AM_STD::log("sending %s to %s", modSource_, std::string(depth->longNameText()).c_str());
            sendMessage(AM_ViewMessage::kControlMask, kMessageModulation, destination, const_cast<ParamInfo*>(depth));
        }
    }
}

// Folds the destinations of the matrix modules on this source into one number, so a changed
// routing can be noticed without storing the routings. Depths are left out, since
// checkMC_ModValueUpdate compares them per client.
int32_t AM_View_ModAssigner::computeRoutingHash() {
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (vi == nullptr)
        return 0;
    const int32_t source = getSourceIndex();
    uint32_t hash = 0;
    for (int32_t m = 0; m < vi->getNumModules(); ++m) {
        const AM_ModuleEntry* entry = vi->getModule(m);
        if (entry == nullptr || !isMatrixModule(*entry))
            continue;
        const MatrixModule mm{vi, shortName(*entry)};
        const ParamInfo* sourceParam = mm.param("Source");
        if (sourceParam == nullptr)
            continue;
        const int32_t a = mm.integer("Dest1"), b = mm.integer("Dest2");
        // The sum is unsigned, so it may wrap. A single module with Dest1 5 and Dest2 -1 gives 5 *
        // 1012051 - 1 = 5060254. The earlier hash is multiplied in at each step, which makes the
        // order of the modules count as well.
        if ((a > 0 || b > 0) && int32_t(std::trunc(mm.value(sourceParam))) == source)
            hash = uint32_t(b) + uint32_t(a) * 1012051u + hash * 2045010153u;
    }
    return int32_t(hash);
}

void AM_View_ModAssigner::checkMC_ModValueUpdate() {
    if (active_ == 0)
        return;
    const int32_t hash = computeRoutingHash();
    if (hash != routingHash_) {
        // Stored before announcing, so the same routing is not announced again on the next check.
        routingHash_ = hash;
        announceAssignments();
    }
    AM_View_Interface* vi = viewInterfaceOf(*this);
    // Walks a copy, so a client added or removed during the loop does not invalidate the
    // iteration.
    for (AM_View_ModClient* client : std::vector<AM_View_ModClient*>(clients_)) {
        const ParamInfo* depth = client->getShownDepth();
        if (depth == nullptr) {
            AM_STD::logString("AM_View_ModClient::checkMC_ModValueUpdate /w nullptr");
            continue;
        }
        // Only clients whose depth differs from the value they last showed are redrawn.
        if (vi != nullptr && vi->getParameterValue(depth->ParamID, false) != client->getLastShownValue())
            client->invalidate();
    }
}

// Finds the destination parameter that a new routing should be written to, and prepares its slot
// with depth 0. First choice is an empty slot in a module already on this source, otherwise the
// first available module is taken over. Null means that there is neither.
const ParamInfo* AM_View_ModAssigner::chooseMatrixSlot() {
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (vi == nullptr)
        return nullptr;
    const int32_t source = getSourceIndex();
    std::string candidate;
    bool toldBusy = false;  // "not free" once per search
    for (int32_t m = 0; m < vi->getNumModules(); ++m) {
        const AM_ModuleEntry* entry = vi->getModule(m);
        if (entry == nullptr || !isMatrixModule(*entry))
            continue;
        const MatrixModule mm{vi, shortName(*entry)};
        const ParamInfo* sourceParam = mm.param("Source");
        const ParamInfo* via = mm.param("Via");
        if (sourceParam == nullptr || via == nullptr)
            continue;
        const int32_t a = mm.integer("Dest1");
        const ParamInfo* dest2 = mm.param("Dest2");
        const int32_t b = dest2 != nullptr ? mm.integer("Dest2") : 0;
        // A module with no Dest2 parameter has one slot only, so Dest1 alone decides.
        const bool free = a <= 0 && (dest2 == nullptr || b <= 0);
        const int32_t s = int32_t(std::trunc(mm.value(sourceParam)));
        // A module is busy only with both a source and a destination. Source 5 with Dest1 12 is
        // busy; source 5 without destinations, or source 0 with Dest1 12, can become the
        // candidate. The first such module is kept, but the search goes on, as a later one may
        // already carry this source.
        if (s != 0 && !free) {
            if (candidate.empty() && !toldBusy) {
                AM_STD::logString("not free");
                toldBusy = true;
            }
        } else if (candidate.empty()) {
            candidate = mm.name;
        }
        // Via has to be 0 for sharing a module. With Dest1 12 and Dest2 -1, for example, Depth2 is
        // zeroed and Dest2 returned, which leaves the first routing untouched.
        if (s == source && int32_t(std::trunc(mm.value(via))) == 0) {
            if (a <= 0) {
                mm.set("Depth1", 0.0f);
                return mm.param("Dest1");
            }
            if (dest2 != nullptr && b <= 0) {
                mm.set("Depth2", 0.0f);
                return dest2;
            }
        }
    }
    if (candidate.empty())
        return nullptr;
    const MatrixModule mm{vi, candidate};
    // The candidate may hold leftovers, such as a destination without a source, so the whole
    // module is reset before it gets the new source. The caller then fills in Dest1.
    mm.set("Via", 0.0f);
    mm.set("Dest1", -1.0f);
    mm.set("Dest2", -1.0f);
    mm.set("Depth1", 0.0f);
    mm.set("Depth2", 0.0f);
    mm.set("Source", float(source));
    return mm.param("Dest1");
}

// Here destination is the ID of a matrix module's Dest parameter, not of the parameter being
// modulated. Controls with that parameter on a port are told that it changed.
void AM_View_ModAssigner::refreshDestinationViews(int32_t destination) {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    // A negative ID comes from the remove menu when the slot has no Dest parameter. With
    // showMatrix off nothing is refreshed.
    if (root == nullptr || destination < 0 || !showMatrix_)
        return;
    root->forEachControl([&](AM_GuiObject& object) {
        auto* control = dynamic_cast<AM_ViewControl*>(&object);
        for (int32_t port = 0; control != nullptr && port < control->getNumPorts(); ++port)
            if (const ParamInfo* info = control->getParamInfo(port); info != nullptr && info->ParamID == destination)
                control->childChanged(control);
    });
}

void AM_View_ModAssigner::assignModulation(const ParamInfo* target) {
    AM_View_Interface* vi = viewInterfaceOf(*this);
    AM_ViewMan* viewMan = getViewMan();
    if (target == nullptr || vi == nullptr || viewMan == nullptr)
        return;
    const AM_ModuleEntry* owner = vi->getModule(target->ownerIndex);
    AM_STD::log("setting up Matrix for %s on %s:%s", modSource_,
                owner != nullptr ? std::string(owner->longName, strnlen(owner->longName, sizeof(owner->longName))).c_str() : "",
                std::string(target->longNameText()).c_str());
    const ParamInfo* dest = chooseMatrixSlot();
    if (dest == nullptr) {
        AM_STD::logString("MatrixTarget is nullptr :-(");
        return;
    }
    // The undo entry is created and added before the new value is written, and the commits on both
    // sides keep this change apart from other edits.
    viewMan->commitUndo();
    viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Modulation Dest", dest, this));
    // The Dest parameter holds the target's parameter ID as a float, which represents whole
    // numbers exactly up to 16777216.
    const float value = float(target->ParamID);
    vi->view_setParameter(dest->ParamID, &value);
    viewMan->commitUndo();
    refreshDestinationViews(dest->ParamID);
}

// ---- messages

void AM_View_ModAssigner::deactivate(bool clear) {
    // An inactive assigner returns at once and sends nothing, so a clearing notice cannot bounce
    // between assigners.
    if (active_ == 0)
        return;
    active_ = 0;
    // Only a background click passes true and broadcasts the clearing. When another assigner has
    // spoken, a broadcast from here would wipe what that one is announcing.
    if (clear) {
        clients_.clear();
        sendMessage(AM_ViewMessage::kControlMask, kMessageModulation, -1, nullptr);
    }
    invalidate();
}

void AM_View_ModAssigner::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    switch (message) {
    case kMessageModulation:
        // Three cases for notices from others: a positive argument without a record wakes this
        // assigner if it equals its source index, 0 without a record does nothing, and -1 or a
        // notice with a record deactivates it.
        if (sender != this) {
            if (argument >= 0 && record == nullptr) {
                // A knob on a matrix module wakes the assigner of its source.
                if (argument > 0 && argument == getSourceIndex()) {
                    announceAssignments();
                    invalidate();
                }
            } else {
                // Another assigner clears or announces.
                deactivate(false);
            }
        }
        break;
    case AM_ViewMessage::kTextEntryEnded:
        invalidate();
        break;
    case AM_ViewMessage::kBackgroundMouseDown:
        deactivate(true);
        break;
    case AM_ViewMessage::kControlDestroyed:
        // A client or the drop target going away leaves no link behind.
        if (record != nullptr) {
            // The pointer serves for comparison only. Clients are converted to their
            // AM_ViewControl base first, because the address of a base part can differ from that
            // of the client object.
            const auto* gone = static_cast<const AM_ViewControl*>(record);
            std::erase_if(clients_, [gone](const AM_View_ModClient* c) { return static_cast<const AM_ViewControl*>(c) == gone; });
            // Without this, a release after the control is gone would call into a destroyed
            // object.
            if (dropTarget_ == record) {
                dropTarget_ = nullptr;
                takesSource_ = takesModulation_ = 0;
            }
        }
        break;
    case AM_ViewMessage::kLayoutLoaded:
        // A new skin: the clients are other controls, announced again on demand.
        clients_.clear();
        dropTarget_ = nullptr;
        break;
    default:
        break;
    }
    AM_FontControl::receiveMessage(sender, message, argument, record);
}

// ---- drag and drop

void AM_View_ModAssigner::updateBeamRect(bool reset) {
    // The 3 pixel margin leaves room for the 3 pixel wide beam. From (50, 50) to (120, 80) the box
    // runs from (47, 47) to (123, 83), which is 76 by 36.
    const float x0 = std::min(dragPoint_.x, beamStart_.x) - 3.0f, y0 = std::min(dragPoint_.y, beamStart_.y) - 3.0f;
    const float x1 = std::max(dragPoint_.x, beamStart_.x) + 3.0f, y1 = std::max(dragPoint_.y, beamStart_.y) + 3.0f;
    AM_Rect box{x0, y0, x1 - x0, y1 - y0};
    const auto unite = [](const AM_Rect& a, const AM_Rect& b) {
        if (a.width <= 0.0f || a.height <= 0.0f)
            return b;
        const float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
        const float r = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
        return AM_Rect{l, t, r - l, bottom - t};
    };
    if (reset)
        box = unite(box, bounds_);
    // Makes room for the large target mark, whose ticks end 15 pixels from the drag point.
    box = unite(box, AM_Rect{dragPoint_.x - 16.0f, dragPoint_.y - 16.0f, 32.0f, 32.0f});
    if (dropTarget_ != nullptr) {
        const AM_Rect& t = dropTarget_->getBounds();
        box = unite(box, AM_Rect{t.x - 3.0f, t.y - 3.0f, t.width + 6.0f, t.height + 6.0f});
    }
    // With reset the old rectangle is replaced; otherwise it grows, so that it covers both the
    // former and the new beam.
    beamRect_ = reset ? box : unite(beamRect_, box);
}

AM_Rect AM_View_ModAssigner::copyBounds() const {
    // Outside a drag the area is just the control. During one it also takes in the beam, which
    // reaches far beyond the control's own bounds.
    if (!dragging_ || beamRect_.width <= 0.0f || beamRect_.height <= 0.0f)
        return bounds_;
    const float l = std::min(bounds_.x, beamRect_.x), t = std::min(bounds_.y, beamRect_.y);
    const float r = std::max(bounds_.x + bounds_.width, beamRect_.x + beamRect_.width);
    const float b = std::max(bounds_.y + bounds_.height, beamRect_.y + beamRect_.height);
    return AM_Rect{l, t, r - l, b - t};
}

bool AM_View_ModAssigner::mouseDown(vec2 point, uint32_t modifiers) {
    dragPoint_ = point;
    // A right click starts no drag and returns false. The routings are announced first, so they
    // are showing while the menu is open.
    if ((modifiers & kRightButton) != 0) {
        announceAssignments();
        showRemoveModulationMenu(point, modifiers);
        return false;
    }
    AM_ViewMan* viewMan = getViewMan();
    beamStart_ = vec2{bounds_.x + bounds_.width / 2.0f, bounds_.y + bounds_.height / 2.0f};
    dragging_ = true;
    // Paired with the call in mouseUp, or with the one in the destructor if the control goes away
    // during the drag.
    if (viewMan != nullptr)
        viewMan->setOverlayControl(this, true);
    updateBeamRect(true);
    if (viewMan != nullptr)
        viewMan->redrawRect(beamRect_);
    dropTarget_ = nullptr;
    takesSource_ = takesModulation_ = 0;
    announceAssignments();
    // Stops draw from showing the small hover mark while the beam and its large mark are up.
    hover_ = 0;
    return true;
}

void AM_View_ModAssigner::mouseDrag(vec2 point, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    AM_ViewMan::showPresetBrowserOverlays(overlayMemory_, true, viewMan);
    // Taken with the old drag point and old drop target still set, so the redraw at the end also
    // clears the previous beam and highlight. The later call without reset adds the new position.
    updateBeamRect(true);
    dragPoint_ = point;
    dropTarget_ = nullptr;
    takesSource_ = takesModulation_ = 0;
    AM_ViewControl* root = viewMan->getRootControl();
    AM_ViewControl* c = root != nullptr ? root->getControlInPoint(point) : nullptr;
    if (c != nullptr && c != this) {
        const int32_t source = getSourceIndex();
        // The control gets a pointer and may write through it, so it is given a copy and source
        // keeps its value.
        int32_t index = source;
        takesSource_ = c->acceptsParameter(kAssignSource, modSource_, source) ? 1 : 0;
        takesModulation_ = c->acceptsModulationTarget(kAssignTarget, modSource_, &index) ? 1 : 0;
        // Remembered only if the control accepts one of the two kinds of drop, so a null
        // dropTarget_ at release means that nothing is assigned.
        if (takesSource_ != 0 || takesModulation_ != 0)
            dropTarget_ = c;
    }
    updateBeamRect(false);
    viewMan->redrawRect(beamRect_);
}

void AM_View_ModAssigner::mouseUp(vec2, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan != nullptr)
        AM_ViewMan::showPresetBrowserOverlays(overlayMemory_, false, viewMan);
    // Computed while the drop target is still set, so its highlight is inside the area to be
    // redrawn.
    updateBeamRect(true);
    if (viewMan != nullptr) {
        viewMan->setOverlayControl(this, false);
        viewMan->redrawRect(beamRect_);
    }
    dragging_ = false;
    if (AM_ViewControl* target = dropTarget_) {
        const int32_t source = getSourceIndex();
        // A control that accepts both kinds gets the source itself; the modulation routing is
        // tried only when it does not take the source.
        if (takesSource_ != 0) {
            target->assignDroppedParameter(kAssignSource, modSource_, source);
        } else if (takesModulation_ != 0) {
            int32_t index = source;
            const ParamInfo* p = target->findAssignableParameter(kAssignTarget, modSource_, &index);
            // Only parameters flagged kMidiLearn can become modulation destinations here; a drop
            // on another one changes nothing.
            if (p != nullptr && (p->flags & AM_ParamFlag::kMidiLearn) != 0)
                assignModulation(p);
        }
    }
    takesSource_ = takesModulation_ = 0;
    dropTarget_ = nullptr;
    // Runs after the assignment, so the new routing is among those announced.
    announceAssignments();
}

bool AM_View_ModAssigner::mouseEnter(vec2) {
    hover_ = 1;
    invalidate();
    return true;
}

void AM_View_ModAssigner::mouseLeave() {
    if (hover_ != 0) {
        hover_ = 0;
        invalidate();
    }
}

// ---- menus

void AM_View_ModAssigner::showRemoveModulationMenu(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (viewMan == nullptr || vi == nullptr)
        return;
    AM_Menu::Menu menu(viewMan, point);
    ModMatrixFinder* finder = vi->getModMatrixFinder();
    const std::vector<ModMatrixFinder::Assignment> assignments =
        finder != nullptr ? finder->getAssignmentsForSource(getSourceIndex()) : std::vector<ModMatrixFinder::Assignment>{};
    if (!assignments.empty()) {
        AM_Menu::Menu* sub = menu.addSubMenu("remove modulation");
        for (const ModMatrixFinder::Assignment& a : assignments) {
            const std::string module = a.destinationModule != nullptr
                                           ? std::string(a.destinationModule->longName,
                                                         strnlen(a.destinationModule->longName, sizeof(a.destinationModule->longName)))
                                           : std::string();
            const std::string parameter = a.destination != nullptr ? std::string(a.destination->longNameText()) : std::string();
            const ParamInfo* dest = ModMatrixFinder::getSlotParameter(a.module, ModMatrixFinder::kDest, a.slot);
            const int32_t destIndex = dest != nullptr ? dest->ParamID : -1;
            // Slots count from 0 and are shown from 1, so slot 0 of a module named MM2 ends in
            // "(MM2:1)".
            const std::string label =
                module + " " + parameter + " (" + (a.module.name != nullptr ? a.module.name : "") + ":" + std::to_string(a.slot + 1) + ")";
            // The assignment is captured by value, as the vector it comes from is local to this
            // function. Choosing the entry changes all seven slot parameters before a single
            // finishUndo, then refreshes the controls showing the destination.
            sub->addAction(label, [finder, a, destIndex, viewMan, this] {
                for (const int32_t kind : {ModMatrixFinder::kDest, ModMatrixFinder::kDepth, ModMatrixFinder::kQntze, ModMatrixFinder::kCurve,
                                           ModMatrixFinder::kRect, ModMatrixFinder::kSH, ModMatrixFinder::kSlew})
                    finder->changeSlotParameter(a.module, kind, a.slot);
                viewMan->finishUndo();
                refreshDestinationViews(destIndex);
            });
        }
    }
    (void)modifiers;
    AM_ControlSupport::popupActionMenu(*this, point, menu);
}

bool AM_View_ModAssigner::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_FontControl::buildContextMenu(point, false);
        menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kDisplayTextCommand, 0), "Display Text", this, 0, nullptr);
        menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
        AM_View_Interface* vi = viewInterfaceOf(*this);
        int32_t count = 0;
        const AM_ValueName* names = vi != nullptr ? vi->getModulatorNames(&count) : nullptr;
        // The index goes into the command, but handleMenuCommand picks the source by the entry's
        // text, so the text must be the exact modulator name. The current source is ticked.
        for (int32_t i = 0; names != nullptr && i < count; ++i) {
            const std::string name(names[i], strnlen(names[i], sizeof(AM_ValueName)));
            menu.addMenuItem(0, AM_MenuCommand::make(kSourceCommand, i), name.c_str(), this,
                             AM_MenuFlags::kCopyText | AM_MenuFlags::kCheckable |
                                 (name == modSource_ ? AM_MenuFlags::kChecked : 0),
                             nullptr);
        }
    });
}

bool AM_View_ModAssigner::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // Other menus, and calls for entries that were not chosen, fall through to the base class.
    if (chosen && tag == kContextMenuTag) {
        const int32_t kind = AM_MenuCommand::kind(item.command);
        if (kind == kSourceCommand) {
            setModSource(item.text.c_str());
            return true;
        }
        if (kind == kDisplayTextCommand) {
            if (AM_ViewMan* viewMan = getViewMan())
                viewMan->openTextInput(this, kNameSize, displayText_, nullptr, false);
            return true;
        }
    }
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- drawing

const AM_Colour* AM_View_ModAssigner::modColour() const {
    // The skin's own colour comes first, then the named colour "ModMatrixBeamOver", then "orange".
    // The result may be null, which the drawing code checks.
    if (const AM_Colour* c = getColour(kModColour))
        return c;
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return nullptr;
    if (const AM_Colour* c = viewMan->findColour("ModMatrixBeamOver"))
        return c;
    return viewMan->findColour("orange");
}

const AM_Colour* AM_View_ModAssigner::highlightColour() const {
    // Falls back to the control's ModColour before the named colours, so a skin that sets only
    // that one draws beam and highlight in the same colour.
    if (const AM_Colour* c = getColour(kBeamHighlight))
        return c;
    if (const AM_Colour* c = getColour(kModColour))
        return c;
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return nullptr;
    if (const AM_Colour* c = viewMan->findColour("ModMatrixBeamOver"))
        return c;
    return viewMan->findColour("white");
}

void AM_View_ModAssigner::draw(AM_Context& context) {
    applyFont(context);
    const AM_Rect& b = bounds_;
    if (const AM_Graphic* g = getGraphic(kBackground))
        context.drawGraphic(g, b, 1.0f);
    if (const AM_Colour* c = getColour(kBackgroundColour)) {
        context.setPaintColour(c);
        context.fillRect(b);
    }
    if (const AM_Graphic* g = getGraphic(kForeground))
        context.drawGraphic(g, b, 1.0f);
    if (active_ != 0)
        if (const AM_Graphic* g = getGraphic(kHighlight))
            context.drawGraphic(g, b, 1.0f);
    // A local fallback that has to live until the text is drawn, since text may point to it.
    const AM_Colour grey("ModAssignerText", kTextFallbackRgba);
    const AM_Colour* text = getColour(kTextColour) != nullptr ? getColour(kTextColour) : &grey;
    if (active_ != 0 && getColour(kTextHiliteColour) != nullptr)
        text = getColour(kTextHiliteColour);
    if (displayText_[0] != '\0') {
        context.setPaintColour(text);
        context.drawText(std::string(displayText_, strnlen(displayText_, sizeof(displayText_))),
                         AM_Rect{b.x, b.y + getFontVOffset(), b.width, b.height}, getFontAlignment(), getFontVAlignment());
    }
    if (hover_ != 0) {
        // At the left or right the mark sits half the height in from the edge. For x 10, width 100
        // and height 20 its centre is at 20, 60 or 100 for left, center and right.
        const float y = b.y + b.height / 2.0f;
        const float x = mouseOverAlign_ == kAlignLeft ? b.x + b.height / 2.0f
                        : mouseOverAlign_ == kAlignRight ? b.x + b.width - b.height / 2.0f
                                                          : b.x + b.width / 2.0f;
        drawTargetMark(context, x, y, true);
    }
    // Drawn last, so the warning tint covers the whole control while the source name is empty or
    // cannot be found.
    if (getSourceIndex() <= 0) {
        const AM_Colour sign("ModAssignerMissing", kMissingSourceRgba);
        context.setPaintColour(&sign);
        context.fillRect(b);
    }
}

void AM_View_ModAssigner::drawOverlay(AM_Context& context, const AM_Rect&) {
    if (dropTarget_ != nullptr) {
        if (const AM_Colour* c = modColour())
            context.setPaintColour(c);
        dropTarget_->drawHighlight(context);
    }
    // The beam goes over the target's highlight, and the mark over the end of the beam.
    drawBeam(context, dragPoint_, beamStart_);
    drawTargetMark(context, dragPoint_.x, dragPoint_.y, false);
}

void AM_View_ModAssigner::drawBeam(AM_Context& context, vec2 from, vec2 to) {
    // Two strokes on the same line: 3 pixels in the modulation colour, then a 1 pixel core on top.
    // A missing colour drops only its own stroke.
    if (const AM_Colour* c = modColour()) {
        context.setPaintColour(c);
        context.drawLine(from, to, 3.0f);
    }
    if (const AM_Colour* c = highlightColour()) {
        context.setPaintColour(c);
        context.drawLine(from, to, 1.0f);
    }
}

void AM_View_ModAssigner::drawTargetMark(AM_Context& context, float x, float y, bool small) {
    // The small mark has ticks from 3 to 7 pixels off the centre and a ring of radius 5; the large
    // one has ticks from 5 to 15 and a ring of radius 10. In both, the ring crosses the ticks
    // halfway.
    const float r = small ? 3.0f : 5.0f, l = small ? 4.0f : 10.0f, t = small ? 1.5f : 3.0f;
    const auto mark = [&](const AM_Colour* colour, float width) {
        if (colour == nullptr)
            return;
        context.setPaintColour(colour);
        for (const float degrees : {0.0f, 90.0f, 180.0f, 270.0f}) {
            // Degrees run clockwise from the top, because the cosine is subtracted from y: 0
            // points up and 90 to the right.
            const float a = degrees * 3.14159265f / 180.0f;
            context.drawLine(vec2{x + std::sin(a) * r, y - std::cos(a) * r}, vec2{x + std::sin(a) * (r + l), y - std::cos(a) * (r + l)},
                             width);
        }
        context.strokeCircle(vec2{x, y}, l * 0.5f + r, width);
    };
    mark(modColour(), t);
    mark(highlightColour(), t * 0.5f);
}
