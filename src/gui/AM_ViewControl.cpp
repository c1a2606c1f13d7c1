// Set-up, slots, ports, listeners, flags, hooks and messages of the control base.
#include "gui/AM_ViewControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "engine/params/AM_ValueFormatters.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"

AM_ViewControl::AM_ViewControl(AM_ViewMan* viewMan, const AM_Rect& bounds)
    : AM_GuiObject(viewMan, kCategoryControl), bounds_(bounds) {
    if (viewMan != nullptr)
        serial_ = viewMan->nextControlSerial();
}

AM_ViewControl::~AM_ViewControl() {
    // Leave the host alone first: this object only, not the later siblings a tree node moves.
    AM_Object::setHost(nullptr);
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->controlDestroyed(this);
}

// A name longer than the member array is cut to fit, and null is stored as an empty name.
void AM_ViewControl::setTypeName(const char* typeName) {
    std::snprintf(typeName_, sizeof(typeName_), "%s", typeName != nullptr ? typeName : "");
}

void AM_ViewControl::initPorts(uint32_t flags, int32_t portCount, const AM_PortDescriptor* ports, int32_t listenerCount,
                               const char* const* listenerNames, int32_t colourCount, const char* const* colourNames,
                               int32_t graphicCount, const char* const* graphicNames, bool timer) {
    // Sets up all slots from the control's static tables and replaces whatever an earlier call
    // left. A null table counts as empty, whatever count comes with it.
    addObjectFlags(flags);
    descriptors_.assign(ports, ports + (ports != nullptr && portCount > 0 ? portCount : 0));
    ports_.assign(descriptors_.size(), AM_PortRecord{});
    for (size_t i = 0; i < ports_.size(); ++i) {
        // The record points into descriptors_, which is why that vector is filled first. Resizing
        // it later without rebuilding ports_ would leave these pointers dangling.
        ports_[i].descriptor = &descriptors_[i];
        ports_[i].owner = this;
        ports_[i].portIndex = int32_t(i);
    }
    listenerPorts_.clear();
    for (int32_t i = 0; listenerNames != nullptr && i < listenerCount; ++i) {
        AM_ListenerPort port;
        std::snprintf(port.name, sizeof(port.name), "%s", listenerNames[i]);
        listenerPorts_.push_back(port);
    }
    AM_ViewMan* viewMan = getViewMan();
    colourNames_.clear();
    colours_.clear();
    for (int32_t i = 0; colourNames != nullptr && i < colourCount; ++i) {
        colourNames_.emplace_back(colourNames[i]);
        // colours_ and colourNames_ grow together, so one index serves both; readProperty relies
        // on that when it names a slot in a warning. The graphics below keep the same pairing.
        colours_.push_back(defaultColourFor(viewMan, colourNames_.back()));
    }
    graphicNames_.clear();
    graphics_.clear();
    for (int32_t i = 0; graphicNames != nullptr && i < graphicCount; ++i) {
        graphicNames_.emplace_back(graphicNames[i]);
        // A slot called Knob starts with the image named defaultKnob. Without a view manager the
        // slot still exists but holds null, so the slot count does not depend on the manager.
        graphics_.push_back(viewMan != nullptr ? viewMan->findGraphic(("default" + graphicNames_.back()).c_str()) : nullptr);
    }
    if (timer)
        setInTimerChain(true);
}

void AM_ViewControl::setInTimerChain(bool join) {
    AM_ViewMan* viewMan = getViewMan();
    if (join) {
        // The flag is set even when there is no view manager to join, so it records the wish and
        // not the membership.
        addObjectFlags(kFlagTimerChain);
        if (viewMan != nullptr)
            viewMan->addToTimerChain(this);
    } else {
        setObjectFlags(getObjectFlags() & ~kFlagTimerChain);
        if (viewMan != nullptr)
            viewMan->removeFromTimerChain(this);
    }
}

// Builds a new control through the factory that made this one, then copies appearance and
// children. Colours and graphics are shared by pointer, not duplicated. This function copies no
// parameter connections, listener links or port values. The result has not been added to a parent
// here; null means that there is no factory or that it made nothing.
AM_ViewControl* AM_ViewControl::clone() {
    if (cloneFactory_ == nullptr)
        return nullptr;
    AM_ViewControl* copy = cloneFactory_(getViewMan(), &bounds_);
    if (copy == nullptr)
        return nullptr;
    AM_View_ControlsRegistrar::finishControl(copy, typeName_, cloneFactory_);
    copy->layerMask_ = layerMask_;
    copy->visible_ = visible_;
    copy->enabled_ = enabled_;
    copy->hitPriority_ = hitPriority_;
    // The copy's slots come from its own set-up, so both sizes are checked before a slot is
    // written.
    for (size_t i = 0; i < colours_.size() && i < copy->colours_.size(); ++i)
        copy->colours_[i] = colours_[i];
    for (size_t i = 0; i < graphics_.size() && i < copy->graphics_.size(); ++i)
        copy->graphics_[i] = graphics_[i];
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl()) {
        AM_ViewControl* childCopy = child->clone();
        // A child that cannot be cloned is left out together with everything below it, while its
        // siblings are still copied. The caller gets a control with fewer children and finds the
        // reason only in the log.
        if (childCopy == nullptr) {
            AM_STD::log("ERROR: couldn't clone child of %s", getName());
            continue;
        }
        // The child's bounds are absolute already.
        copy->addChild(childCopy, child->getLayerMask(), false);
    }
    return copy;
}

void AM_ViewControl::setEditable(bool editable) {
    // Only the edit bit changes; other bits in editFlags_, such as kDisposing, must survive.
    editFlags_ = editable ? (editFlags_ | kEditMode) : (editFlags_ & ~kEditMode);
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl())
        child->setEditable(editable);
    invalidate();
}

void AM_ViewControl::setEnabled(bool enabled) {
    if (enabled_ != enabled) {
        enabled_ = enabled;
        invalidate();
    }
}

// Climbs to the root and marks every ancestor with kChildrenChanged, as long as no override stops
// the climb. The control on which the call starts is not marked itself: for a knob in a panel in a
// root, the panel and the root get the flag.
void AM_ViewControl::childChanged(AM_ViewControl* control) {
    (void)control;
    if (AM_ViewControl* parent = getParentControl()) {
        parent->setChangeFlags(kChildrenChanged);
        parent->childChanged(this);
    }
}

void AM_ViewControl::updateInspector() {
    if (AM_ViewMan* viewMan = getViewMan()) {
        AM_InfoLine& line = viewMan->getInfoLine(1);
        line.source = this;
        // The name is cut to 31 characters.
        std::snprintf(line.name, sizeof(line.name), "%.31s", getName());
        viewMan->setInfoValue(1, line.flag);
    }
}

// ---- caption label

AM_ViewControl* AM_ViewControl::createLabel(int32_t code) {
    // Creates a caption through the registrar, places it relative to this control and adds it as
    // the first child. Null comes back without a view manager or when the registered Label type
    // does not implement AM_CaptionLabel, in which case the created control is deleted again.
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return nullptr;
    AM_ViewControl* label = AM_View_ControlsRegistrar::get().createControl("Label", viewMan);
    auto* caption = dynamic_cast<AM_CaptionLabel*>(label);
    if (caption == nullptr) {
        delete label;
        return nullptr;
    }
    caption->setLabelText(getName());
    caption->setParentLabel(true);
    AM_Rect area = label->getBounds();
    const AM_Rect& b = bounds_;
    // These centre the label on the control. With b.x = 100, b.width = 80 and a label 40 wide, cx
    // is 120. A label wider than the control sticks out equally on both sides.
    const float cx = b.x + (b.width - area.width) * 0.5f, cy = b.y + (b.height - area.height) * 0.5f;
    // The placement sits in the bits above the lowest eight; the low byte has no influence here.
    // An unlisted placement centres the label over the control.
    switch (code >> 8) {
    case kLabelAbove: area = AM_Rect{cx, b.y - area.height, area.width, area.height}; break;
    case kLabelBelow: area = AM_Rect{cx, b.y + b.height, area.width, area.height}; break;
    case kLabelLeft: area = AM_Rect{b.x - area.width, cy, area.width, area.height}; break;
    case kLabelRight: area = AM_Rect{b.x + b.width, cy, area.width, area.height}; break;
    case kLabelFill: area = b; break;
    default: area = AM_Rect{cx, cy, area.width, area.height}; break;
    }
    addChild(label, 0xFFFFFFFFu, false);
    label->moveToFront();  // the caption operations look at the first child
    label->alignTo(area);
    label->setEditable(isEditable());
    label->setVisible(true, 0xFFFFFFFFu, true);
    label->invalidate();
    return label;
}

// Only the first child is examined, so a caption that is moved behind another child is no longer
// found, and setLabelText then does nothing. A control used as a prototype reports no caption even
// if it has one.
AM_ViewControl* AM_ViewControl::getCaptionLabel() const {
    if (isPrototype_)
        return nullptr;
    AM_ViewControl* first = getFirstChildControl();
    return dynamic_cast<AM_CaptionLabel*>(first) != nullptr ? first : nullptr;
}

void AM_ViewControl::setLabelText(const char* text) {
    if (auto* caption = dynamic_cast<AM_CaptionLabel*>(getCaptionLabel())) {
        caption->setLabelText(text);
        getCaptionLabel()->invalidate();
    }
}

// The caption child takes precedence; a control that is itself a caption answers with its own
// text. Callers must expect null when neither applies.
const char* AM_ViewControl::getLabelText() const {
    if (const auto* caption = dynamic_cast<const AM_CaptionLabel*>(getCaptionLabel()))
        return caption->getLabelText();
    if (const auto* self = dynamic_cast<const AM_CaptionLabel*>(this))
        return self->getLabelText();
    return nullptr;
}

// ---- slots

AM_Colour* AM_ViewControl::getColour(int32_t slot) const {
    return slot >= 0 && size_t(slot) < colours_.size() ? colours_[size_t(slot)] : nullptr;
}

// An index outside the slots is ignored without a log line. Null is a valid colour here and
// empties the slot. The control only borrows the pointer; its destructor does not delete it.
void AM_ViewControl::setColour(AM_Colour* colour, int32_t slot) {
    if (slot >= 0 && size_t(slot) < colours_.size()) {
        colours_[size_t(slot)] = colour;
        invalidate();
    }
}

AM_Graphic* AM_ViewControl::getGraphic(int32_t slot) const {
    return slot >= 0 && size_t(slot) < graphics_.size() ? graphics_[size_t(slot)] : nullptr;
}

void AM_ViewControl::setGraphic(AM_Graphic* graphic, int32_t slot) {
    if (slot >= 0 && size_t(slot) < graphics_.size()) {
        graphics_[size_t(slot)] = graphic;
        invalidate();
    }
}

// ---- ports and listeners

AM_PortRecord* AM_ViewControl::getPort(int32_t port) {
    // The pointer leads into ports_ and stays valid until initPorts rebuilds that vector.
    return port >= 0 && size_t(port) < ports_.size() ? &ports_[size_t(port)] : nullptr;
}

const AM_PortRecord* AM_ViewControl::getPort(int32_t port) const {
    return port >= 0 && size_t(port) < ports_.size() ? &ports_[size_t(port)] : nullptr;
}

// The comparison is case sensitive and the first match wins. A null name gives -1, as an unknown
// one does.
int32_t AM_ViewControl::findPort(const char* name) const {
    for (size_t i = 0; name != nullptr && i < descriptors_.size(); ++i)
        if (std::strcmp(descriptors_[i].name, name) == 0)
            return int32_t(i);
    return -1;
}

const ParamInfo* AM_ViewControl::getParamInfo(int32_t port) const {
    if (port < 0 || size_t(port) >= ports_.size()) {
        AM_STD::log("AM_ViewControl::getParamInfo( %d ) exceeds port in %s", port, getName());
        return nullptr;
    }
    return ports_[size_t(port)].param;
}

// Connects a port to a parameter, or disconnects it when param is null. False means that the port
// does not exist, does not accept the type, or was refused by the view interface; the previous
// connection is then still in place.
bool AM_ViewControl::connectParameterPort(int32_t port, const ParamInfo* param) {
    AM_PortRecord* record = getPort(port);
    if (record == nullptr)
        return false;
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* viewInterface = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    if (param == nullptr) {
        if (viewInterface != nullptr && record->param != nullptr)
            viewInterface->connect(record, record->param->ParamID, false);
        // The record keeps its last value and its formatter after a disconnect, so getValue goes
        // on returning that value.
        record->param = nullptr;
        return true;
    }
    if (!record->descriptor->accepts(param->type)) {
        AM_STD::log("trying to connect wrong parameter type! %s %d %s", getName(), static_cast<int>(port),
                    std::string(param->longNameText()).c_str());
        return false;
    }
    // Meters are not registered with the view interface, and no starting value is fetched for them
    // below; the port merely remembers the parameter.
    const bool meter = param->kind() == AM_ParamType::kMeter;
    if (!meter && viewInterface != nullptr && !viewInterface->connect(record, param->ParamID, true)) {
        AM_STD::log("Error: AM_ViewControl::connectParameterPort failed to connect the parameter, will simply return. param: %s",
                    std::string(param->longNameText()).c_str());
        return false;
    }
    // The old parameter is released only after the new one was accepted, so a refusal loses
    // nothing. Reconnecting the same parameter must skip this step, since it would undo the
    // connection just made.
    if (record->param != nullptr && record->param != param && viewInterface != nullptr)
        viewInterface->connect(record, record->param->ParamID, false);
    record->param = param;
    const uint32_t kind = param->kind();
    // The generic formatter only fills a gap. One that connectParameter has chosen beforehand
    // stays.
    if ((kind == AM_ParamType::kContinuous || kind == AM_ParamType::kXYCoordinate) && record->formatter == nullptr && viewMan != nullptr)
        record->formatter = viewMan->findValueToString("generic");
    // The port takes over the current value at once, and setPortValue passes it on to the
    // listeners, so they do not wait for the next change.
    if (!meter && param->type != AM_ParamType::kComplexRaw && viewInterface != nullptr)
        if (const float* value = viewInterface->getValuePointer(param->ParamID))
            setPortValue(port, value);
    // The caption names the parameter of the lowest connected port.
    bool lowerConnected = false;
    // Connecting port 2 renames the caption if ports 0 and 1 are empty. If port 0 already has a
    // parameter, the caption keeps its text.
    for (int32_t i = 0; i < port && !lowerConnected; ++i)
        lowerConnected = ports_[size_t(i)].param != nullptr;
    if (!lowerConnected)
        setLabelText(std::string(param->longNameText()).c_str());
    return true;
}

// Resolves the names and hands over to connectParameterPort. True tells that both port and
// parameter were found, not that the port accepted the parameter; callers who need to know that
// can look at getParamInfo.
bool AM_ViewControl::connectParameter(const char* portName, const char* module, const char* parameter, const char* formatterName) {
    const int32_t port = findPort(portName);
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* viewInterface = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    if (port < 0 || viewInterface == nullptr)
        return false;
    const ParamInfo* param = viewInterface->findParameter(module, parameter);
    if (param == nullptr)
        return false;
    // An unknown formatter name is passed over and the port keeps the formatter it had. This
    // happens before the connection, because connecting would otherwise fill an empty formatter
    // with the generic one.
    if (formatterName != nullptr && formatterName[0] != '\0')
        if (AM_ValueToStringObject* formatter = viewMan->findValueToString(formatterName))
            ports_[size_t(port)].formatter = formatter;
    // A type the port refuses is reported by connectParameterPort itself.
    connectParameterPort(port, param);
    return true;
}

// Gives the view interface's own pointer for the parameter, whereas getValue returns the copy that
// setPortValue last stored in the port.
const float* AM_ViewControl::getParameterValuePointer(int32_t port) {
    const AM_PortRecord* record = getPort(port);
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* viewInterface = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    if (record == nullptr || record->param == nullptr || viewInterface == nullptr)
        return nullptr;
    return viewInterface->getValuePointer(record->param->ParamID);
}

float AM_ViewControl::getValue(int32_t port) const {
    const AM_PortRecord* record = getPort(port);
    return record != nullptr ? record->value : 0.0f;
}

// Stores the value, tells the listeners and asks for a redraw. It does not write to the connected
// parameter.
void AM_ViewControl::setPortValue(int32_t port, const float* value) {
    AM_PortRecord* record = getPort(port);
    if (record == nullptr || value == nullptr)
        return;
    record->value = *value;
    // Every listener is handed this local copy, so all of them see the same number even if one of
    // them sets the port again during the loop.
    const float shown = *value;
    // Copy: a listener may connect or disconnect others while it is told.
    const std::vector<AM_PortRecord::Listener> listeners = record->listeners;
    for (const AM_PortRecord::Listener& l : listeners)
        if (l.control != settingControl_)
            l.control->receiveMessage(this, AM_ViewMessage::kListenerValueChanged, l.listenerIndex,
                                      const_cast<float*>(&shown));
    invalidate();
}

const AM_ListenerPort* AM_ViewControl::getListenerPort(int32_t index) const {
    return index >= 0 && size_t(index) < listenerPorts_.size() ? &listenerPorts_[size_t(index)] : nullptr;
}

int32_t AM_ViewControl::findListenerPort(const char* name) const {
    for (size_t i = 0; name != nullptr && i < listenerPorts_.size(); ++i)
        if (std::strcmp(listenerPorts_[i].name, name) == 0)
            return int32_t(i);
    return -1;
}

// A link is held on both sides: listened and port here, and an entry in the target port's listener
// list. Both must change together, or setPortValue would message a control that no longer listens.
bool AM_ViewControl::connectListener(int32_t listener, AM_ViewControl* control, int32_t port) {
    if (listener < 0 || size_t(listener) >= listenerPorts_.size())
        return false;
    AM_ListenerPort& own = listenerPorts_[size_t(listener)];
    // The old link goes first, so a listener follows one port at most and reconnecting to the same
    // port leaves no duplicate. A null control stops here with success; a bad port number returns
    // false with the listener already disconnected.
    if (own.listened != nullptr)
        if (AM_PortRecord* old = own.listened->getPort(own.port)) {
            std::erase_if(old->listeners, [&](const AM_PortRecord::Listener& l) {
                return l.control == this && l.listenerIndex == listener;
            });
            old->hasListeners = !old->listeners.empty();
        }
    own.listened = nullptr;
    own.port = -1;
    if (control == nullptr)
        return true;
    AM_PortRecord* target = control->getPort(port);
    if (target == nullptr)
        return false;
    own.listened = control;
    own.port = port;
    target->listeners.push_back(AM_PortRecord::Listener{this, listener});
    target->hasListeners = true;
    return true;
}

void AM_ViewControl::setListenerValue(int32_t listener, const float* value) {
    const AM_ListenerPort* own = getListenerPort(listener);
    if (own == nullptr || own->listened == nullptr)
        return;
    AM_ViewControl* target = own->listened;
    // Writes can nest: a listener told about this value may write to the same target. Restoring
    // the previous writer, not null, keeps the outer writer excluded for the rest of its own loop.
    AM_ViewControl* previous = target->settingControl_;
    target->settingControl_ = this;
    target->setPortValue(own->port, value);
    target->settingControl_ = previous;
}

void AM_ViewControl::listenerValueChanged(int32_t, const float*) {}

// Moves the ports that follow a base parameter to the same parameter at another offset, for
// instance from one repeated block of parameters to the next. Ports with other parameters are left
// alone.
void AM_ViewControl::retargetPorts(int32_t base, int32_t offset) {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* viewInterface = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    if (viewInterface == nullptr)
        return;
    for (size_t i = 0; i < ports_.size(); ++i) {
        AM_PortRecord& record = ports_[i];
        // Subtracting the stored offset recovers the base. With base 40, a port moved by 12 holds
        // parameter 52; a later call with offset 24 computes 52 - 12 = 40, matches, and moves it
        // to 64.
        if (record.param == nullptr || record.param->ParamID - record.offset != base || record.offset == offset)
            continue;
        const ParamInfo* target = viewInterface->getParameterInfo(base + offset);
        if (target == nullptr) {
            AM_STD::log("%s: no parameter %d to follow on port %d", getName(), base + offset, int(i));
            continue;
        }
        // The offset changes only together with the parameter. If it were stored after a refused
        // connection, the subtraction above would no longer give the base and the port would stop
        // following.
        if (connectParameterPort(int32_t(i), target))
            record.offset = offset;
    }
}

// ---- drawing and input hooks: nothing by default

void AM_ViewControl::draw(AM_Context&) {}
void AM_ViewControl::drawAfterChildren(AM_Context&) {}
void AM_ViewControl::drawOverlay(AM_Context&, const AM_Rect&) {}
void AM_ViewControl::drawHighlight(AM_Context&) {}
// Hidden controls draw no lock. A subclass can change the look in drawLock without repeating this
// check.
void AM_ViewControl::drawLockOverlay(AM_Context& context) {
    if (visible_)
        drawLock(context, bounds_);
}
void AM_ViewControl::drawLock(AM_Context&, const AM_Rect&) {}
void AM_ViewControl::drawMidiLearnState(AM_Context&) {}
void AM_ViewControl::overlayChanged(int32_t, int32_t, bool, bool) {}

bool AM_ViewControl::mouseDown(vec2, uint32_t) { return false; }
void AM_ViewControl::mouseDrag(vec2, uint32_t) {}
void AM_ViewControl::mouseUp(vec2, uint32_t) {}
void AM_ViewControl::mouseDoubleClick(vec2, uint32_t) {}
bool AM_ViewControl::mouseEnter(vec2) { return false; }
// Hovering falls through to mouseMove, so a control that overrides only mouseMove handles both.
void AM_ViewControl::mouseHover(vec2 previous, vec2 point) { mouseMove(previous, point); }
void AM_ViewControl::mouseMove(vec2, vec2) {}
void AM_ViewControl::mouseLeave() {}
// A wheel step that a control does not handle climbs to its parent, which lets a container scroll
// while the pointer is over one of its children.
void AM_ViewControl::mouseWheel(int32_t steps, uint32_t modifiers) {
    if (AM_ViewControl* parent = getParentControl())
        parent->mouseWheel(steps, modifiers);
}
// Bridges to the form without modifiers. The default of that form sets keyIgnored_, so an override
// counts as having used the key unless it sets the flag or calls the base version.
bool AM_ViewControl::keyChar(int32_t key, uint32_t) {
    keyIgnored_ = false;
    keyChar(key);
    return !keyIgnored_;
}
void AM_ViewControl::keyChar(int32_t) { keyIgnored_ = true; }
void AM_ViewControl::onTimer() { timerTick(); }
void AM_ViewControl::timerTick() {}

void AM_ViewControl::preferenceChanged(const char*, const char*) {}

// ---- scripts

namespace {

bool equalsNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // At least one text has ended here, so this holds only if both have: YE does not equal YES.
    return *a == *b;
}

}  // namespace

AM_Colour* AM_ViewControl::defaultColourFor(const AM_ViewMan* viewMan, const std::string& slotName) {
    if (viewMan == nullptr)
        return nullptr;
    // A slot called Text looks for defaultText, then default, then black, so that text gets a
    // colour if one of them exists. Other slots stay null when their own default is missing.
    AM_Colour* colour = viewMan->findColour(("default" + slotName).c_str());
    if (colour == nullptr && slotName == "Text") {
        colour = viewMan->findColour("default");
        if (colour == nullptr)
            colour = viewMan->findColour("black");
    }
    return colour;
}

// Applies one property from a script. Colour, graphic and prototype are handled by name, anything
// else through the property table. False means an unknown name, a slot out of range or a value
// that could not be read; an unknown colour or image only logs and still counts as handled.
bool AM_ViewControl::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    AM_ViewMan* viewMan = getViewMan();
    if (std::strcmp(name, "colour") == 0) {
        if (id < 0 || size_t(id) >= colours_.size() || viewMan == nullptr)
            return false;
        AM_Colour* colour = viewMan->findColour(value);
        if (colour == nullptr) {
            // A misspelt or missing colour keeps what the slot had, so the control stays readable.
            AM_STD::log("WARNING: %s: unknown colour '%s' for %s, the slot keeps its colour", getName(), value,
                        colourNames_[size_t(id)].c_str());
            return true;
        }
        setColour(colour, id);
        return true;
    }
    if (std::strcmp(name, "graphic") == 0) {
        if (id < 0 || size_t(id) >= graphics_.size() || viewMan == nullptr)
            return false;
        AM_Graphic* graphic = viewMan->findGraphic(value);
        // An empty value for which no image is found gets past this check and clears the slot.
        if (graphic == nullptr && value[0] != '\0') {
            AM_STD::log("WARNING: %s: unknown image '%s' for %s, the slot keeps its image", getName(), value,
                        graphicNames_[size_t(id)].c_str());
            return true;
        }
        setGraphic(graphic, id);
        return true;
    }
    if (std::strcmp(name, "prototype") == 0) {
        AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
        // The search starts at the root, so the prototype must already be in the tree when this
        // property is read. A failed search also drops the earlier prototype. The mark set on the
        // found control makes its getCaptionLabel return null.
        prototype_ = dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, value));
        if (prototype_ != nullptr)
            prototype_->isPrototype_ = true;
        return prototype_ != nullptr || value[0] == '\0';
    }
    std::vector<Descriptor> table;
    getPropertyTable(table);
    for (const Descriptor& d : table) {
        if (std::strcmp(d.name, name) != 0 || d.value == nullptr)
            continue;
        switch (d.kind) {
        case kFloat: {
            float v = 0.0f;
            // sscanf accepts texts such as nan and inf, hence the finite check. The value is read
            // into a local first, so a rejected text leaves the field untouched.
            if (std::sscanf(value, "%f", &v) != 1 || !std::isfinite(v))
                return false;
            *static_cast<float*>(d.value) = v;
            break;
        }
        case kInteger: {
            int v = 0;
            bool found = false;
            // Names are tried before numbers and store their index: with the names Left and
            // Centre, the text Centre stores 1. A text that matches no name must start with a
            // number.
            for (int32_t k = 0; k < d.valueNameCount && d.valueNames != nullptr; ++k)
                if (std::strcmp(d.valueNames[k], value) == 0) {
                    v = k;
                    found = true;
                }
            if (!found && std::sscanf(value, "%d", &v) != 1)
                return false;
            *static_cast<int32_t*>(d.value) = v;
            break;
        }
        case kText: {
            // For text properties, maximum carries the size of the destination array including the
            // terminator. It has to match the real array, since snprintf trusts it; longer texts
            // are cut.
            const size_t capacity = d.maximum >= 1.0f ? size_t(d.maximum) : 1;
            std::snprintf(static_cast<char*>(d.value), capacity, "%s", value);
            break;
        }
        case kYesNo:
            *static_cast<bool*>(d.value) = equalsNoCase(value, "YES");
            break;
        default:
            return false;
        }
        // Runs after the field was written, so it already sees the new value.
        setUnknownProperty(d);
        invalidate();
        return true;
    }
    return false;
}

// ---- messages

void AM_ViewControl::addSelfAsMenuChoice(int32_t subMenu, bool checked) {
    AM_ViewMan* viewMan = getViewMan();
    // A control that is being disposed must not enter the menu, because the item keeps a pointer
    // to it. Without an active menu builder the call does nothing.
    if (viewMan == nullptr || (editFlags_ & kDisposing) != 0 || !viewMan->getMenuBuilder().isActive())
        return;
    const int32_t flags = AM_MenuFlags::kCheckable | (checked ? AM_MenuFlags::kChecked : 0);
    viewMan->getMenuBuilder().addMenuItem(subMenu, AM_MenuCommand::make(AM_ViewMessage::kObjectChoice, 0), getName(), this,
                                          flags, this);
}

// The meaning of argument and record depends on the message, and each case casts record to the
// type that its sender must supply. Messages not listed go on to the base class.
void AM_ViewControl::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    switch (message) {
    // The argument is the submenu that receives the matching controls; the control named in the
    // query as current appears checked.
    case AM_ViewMessage::kListControlsOfType:
        if (const auto* query = static_cast<const AM_ControlTypeQuery*>(record);
            query != nullptr && query->typeName != nullptr && std::strcmp(getTypeName(), query->typeName) == 0)
            addSelfAsMenuChoice(argument, query->current == this);
        return;
    case AM_ViewMessage::kRetarget:
        if (record != nullptr)
            retargetPorts(argument, *static_cast<const int32_t*>(record));
        return;
    case AM_ViewMessage::kSelectionVisit:
        // Answers the visitor with the message number it put in argument, with this control as
        // sender. The integer behind record, or 0 without one, becomes the argument of that reply.
        if (sender != nullptr)
            sender->receiveMessage(this, argument, record != nullptr ? *static_cast<int32_t*>(record) : 0, nullptr);
        return;
    case AM_ViewMessage::kListenerValueChanged:
        listenerValueChanged(argument, static_cast<const float*>(record));
        return;
    // The typed text is applied only if record is this control's own buffer and argument is 1; any
    // other ending just redraws.
    case AM_ViewMessage::kTextEntryEnded:
        // The typed-value entry of this control ended.
        if (record == typedText_ && argument == 1)
            applyTypedValue(typedText_);
        invalidate();
        return;
    case AM_ViewMessage::kRedraw:
        invalidate();
        return;
    case AM_ViewMessage::kColourChanged:
        // Compares pointers, so only controls that have this colour object in a slot redraw.
        if (std::find(colours_.begin(), colours_.end(), static_cast<AM_Colour*>(record)) != colours_.end())
            invalidate();
        return;
    case AM_ViewMessage::kColourChosen:
        if (argument >= 0 && argument < getNumColours()) {
            setColour(static_cast<AM_Colour*>(record), argument);
            invalidate();
        }
        return;
    case AM_ViewMessage::kBringIntoView:
        if (record != nullptr)
            *static_cast<bool*>(record) = isVisibleInParent();
        return;
    default:
        AM_GuiObject::receiveMessage(sender, message, argument, record);
    }
}
