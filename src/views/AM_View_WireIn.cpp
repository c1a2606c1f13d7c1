/*
 * Draws and edits a cable that runs from a plug, or from another socket, into a socket control. A
 * stepped parameter holds the connection: its value picks a name, the name finds the plug control,
 * and applyValue turns that into source, colour, overlay state and curve. Mouse, menu, property
 * and message handlers end in setValue or readProperty. One socket may also act as boss, holding
 * the sequence text and colour map the others report to. Drag flags, colour seed and style are
 * shared by the sockets. Whoever changes the curve must invalidate the old one before and the new
 * one after.
 */
#include "views/AM_View_WireIn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_FrameBuffer.h"
#include "views/AM_View_WireOut.h"
#include "views/AM_WireBoss.h"
#include "views/AM_WireGeometry.h"
#include "views/AM_WireState.h"
#include "views/KeyValueTextMap.h"

namespace {

// The parameter types here match the tests in connectParameterPort: the first port takes its range
// and value names from a stepped parameter, the other two accept complex text and turn the socket
// into a boss candidate.
const AM_PortDescriptor kPorts[] = {
    {0, "Wire Param", 1, {AM_ParamType::kStepped}},
    {1, "WireSeqText", 1, {AM_ParamType::kComplexText}},
    {2, "WireColourText", 1, {AM_ParamType::kComplexText}},
};
const char* const kColours[] = {"Ring", "Inner", "Outer", "Wire"};
const char* const kGraphics[] = {"WirePlug"};

// Style menu items carry base plus index under one command kind, so 52 is the weight at index 2
// and 61 the transparency at index 1. The two ranges must not overlap, which leaves room for ten
// weights. The context menu uses argument 1 of the same kind for its clone entry, so the bases
// must stay above that.
constexpr int32_t kWeightBase = 50, kTransparencyBase = 60;

vec2 centreOf(const AM_Rect& r) { return vec2{r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }

// Rounds to the nearest whole number with halves going up: 2.5 gives 3 and -2.5 gives -2. NaN,
// infinities and magnitudes above 1e9 give the fallback, because casting a float outside the
// int32_t range is undefined.
int32_t wholeOr(float value, int32_t fallback) {
    if (!std::isfinite(value) || std::fabs(value) > 1e9f)
        return fallback;
    return int32_t(std::floor(value + 0.5f));
}

// These texts are what the preference offers, while readStylePreferences compares the stored text
// with the names in AM_Wire. Both lists need the same spelling, and each table here needs at least
// as many entries as the AM_Wire count passed along with it.
const AM_PreferenceValueName kWeightValues[] = {{"thick"}, {"slim"}, {"line"}, {"hair"}, {"natural"}};
const AM_PreferenceValueName kTransparencyValues[] = {{"solid"}, {"see thru"}, {"x-ray"}, {"ghosted"}};

// The texts are copied into fixed fields and cut if too long, but the value table is kept as a
// pointer, so it must outlive the definition. The callers pass static arrays.
AM_PreferenceDefinition makeDefinition(const char* key, const char* value, const AM_PreferenceValueName* values, int32_t count) {
    AM_PreferenceDefinition d;
    std::snprintf(d.group, sizeof(d.group), "%s", "Wire In");
    std::snprintf(d.key, sizeof(d.key), "%s", key);
    std::snprintf(d.defaultValue, sizeof(d.defaultValue), "%s", value);
    d.type = AM_PreferenceType::kGui;
    d.values = values;
    d.valueCount = count;
    return d;
}

// Built on the first call and kept until the program ends, because listPreferences hands out its
// address.
const AM_PreferenceDefinition& weightDefinition() {
    static const AM_PreferenceDefinition d = makeDefinition("WireWeight", "slim", kWeightValues, AM_Wire::kWeightCount);
    return d;
}

const AM_PreferenceDefinition& transparencyDefinition() {
    static const AM_PreferenceDefinition d =
        makeDefinition("WireTransparency", "see thru", kTransparencyValues, AM_Wire::kTransparencyCount);
    return d;
}

// The index of a preference text among the names, or the fallback.
int32_t indexOfName(const char* text, const char* const* names, int32_t count, int32_t fallback) {
    if (text == nullptr)
        return fallback;
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(text, names[i]) == 0)
            return i;
    return fallback;
}

// The descriptor is given the address of the setting itself, with a range of 0 to 1. For the
// shader values that address lies in the shared style, so an edit made through one socket concerns
// the cables of the others too.
void shaderProperty(std::vector<iView_PropertyInterface::Descriptor>& table, const char* name, float* value, float defaultValue) {
    table.push_back(iView_PropertyInterface::describe(iView_PropertyInterface::kFloat, name, value, 0.0f, 1.0f, defaultValue, 0.01f));
}

}  // namespace

namespace {
// Declared ahead of its definition because the destructor has to take the dying socket out of the
// list.
std::vector<const AM_View_WireIn*>& swapList();
}  // namespace

bool AM_View_WireIn::isInteracting() { return AM_WireState::shared().interacting; }

void AM_View_WireIn::readStylePreferences(AM_ViewMan* viewMan) {
    if (viewMan == nullptr)
        return;
    AM_Wire::Style& style = AM_Wire::style();
    // The current style is the fallback, so a missing or unknown preference text leaves the weight
    // and the transparency as they are.
    style.weight = indexOfName(viewMan->getPreferenceValue("Wire In", "WireWeight", 0), AM_Wire::kWeightNames, AM_Wire::kWeightCount,
                               style.weight);
    style.transparency = indexOfName(viewMan->getPreferenceValue("Wire In", "WireTransparency", 0), AM_Wire::kTransparencyNames,
                                     AM_Wire::kTransparencyCount, style.transparency);
}

AM_View_WireIn::AM_View_WireIn(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 3, kPorts, 0, nullptr, 4, kColours, 1, kGraphics, false);
    setTypeName("Wire In");
    AM_WireState::Shared& shared = AM_WireState::shared();
    if (!shared.seeded) {
        // The first socket seeds the shared counter from its own address. The mask keeps the
        // number non-negative, so the remainder taken below is a valid colour index.
        shared.seed = int64_t(reinterpret_cast<intptr_t>(this) & 0x7FFFFFFF);
        shared.seeded = true;
    }
    // Each new socket moves the shared seed on: 4096 becomes 257, and the next socket would make
    // 17 of that. The added 1 keeps the seed above zero. The index is provisional, since
    // initialise replaces it with a stored or a counted colour.
    shared.seed = (shared.seed >> 4) + 1;
    colourIndex_ = int32_t(shared.seed % AM_WireState::kColourCount);
}

// The shared state, the swap list and the overlay list hold plain pointers or flags that concern
// this socket, so each is cleared here before the memory goes.
AM_View_WireIn::~AM_View_WireIn() {
    AM_WireState::Shared& shared = AM_WireState::shared();
    if (shared.lastMenuSocket == this)
        shared.lastMenuSocket = nullptr;
    std::erase(swapList(), this);
    // A socket destroyed in mid-press gets no mouseUp, so the flags it raised for the whole
    // interface are dropped here. Otherwise isInteracting would go on answering true.
    if (mouseIsDown_)
        shared.interacting = shared.dragFromUnconnected = shared.cloneDrag = false;
    // A boss needs both text ports. The two messages tell which half was connected: 1 means a
    // colour map without a sequence, 2 a sequence without a colour map.
    if (bossData_ != nullptr) {
        if (bossData_->colourMap != nullptr && !bossData_->hasSequence)
            AM_STD::log("ALERT! Wire missmatch! 1 - %s", getName());
        if (bossData_->hasSequence && bossData_->colourMap == nullptr)
            AM_STD::log("ALERT! Wire missmatch! 2 - %s", getName());
    }
    // The cable image goes with the socket: its queued jobs leave, a running one is waited for.
    AM_WireCache::cancel(&image_);
    AM_WireCache::stop();
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan != nullptr && !viewMan->isTearingDown())
        viewMan->setOverlayControl(this, false);
}

// ---- ports

bool AM_View_WireIn::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == kWireParam) {
        // Cleared before the type test, so that a null or non-stepped parameter leaves no names
        // behind. valueName then returns null and no source is found.
        valueNames_.clear();
        if (param != nullptr && param->kind() == AM_ParamType::kStepped) {
            // The order matters: the maximum is raised to at least the minimum before the default
            // is clamped between them, because std::clamp needs its bounds in order. A range of 5
            // to 2 becomes 5 to 5.
            minimum_ = wholeOr(param->minValue, 0);
            maximum_ = std::max(minimum_, wholeOr(param->maxValue, minimum_));
            default_ = std::clamp(wholeOr(param->defaultValue, minimum_), minimum_, maximum_);
            AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
            // Names are stored by value minus minimum, the index that valueName and the menus use.
            // A difference of 4095 still reads 4096 names, while a larger one reads none and so
            // leaves the socket without sources. The 64-bit subtraction cannot overflow.
            if (vi != nullptr && int64_t(maximum_) - int64_t(minimum_) < 4096)
                for (int32_t v = minimum_; v <= maximum_; ++v) {
                    const float value = float(v);
                    char text[32] = {};
                    vi->getParameterText(param->ParamID, &value, text);
                    // strnlen stops at the end of the buffer, even if the text fills all 32 bytes
                    // without a terminator.
                    valueNames_.emplace_back(text, strnlen(text, sizeof(text)));
                }
        }
    } else if ((port == kWireSeqText || port == kWireColourText) && param != nullptr && param->type == AM_ParamType::kComplexText) {
        if (bossData_ == nullptr)
            bossData_ = std::make_unique<BossData>();
        // For a text parameter the maximum value is taken as the text capacity, held between 1 and
        // 65536. A non-finite maximum or one below 1 gives 1.
        const size_t capacity = std::isfinite(param->maxValue) && param->maxValue >= 1.0f ? size_t(std::fmin(param->maxValue, 65536.0f)) : 1;
        if (port == kWireSeqText) {
            // This flag makes the socket act as boss: initialise builds the registry when it is
            // set.
            bossData_->hasSequence = true;
            bossData_->sequenceCapacity = capacity;
            bossData_->sequence.clear();
            setInTimerChain(true);
        } else {
            AM_STD::log("wireColourMap initialized");
            bossData_->colourMap = std::make_unique<KeyValueTextMap>(kMaximumColourEntries);
            bossData_->colourCapacity = capacity;
            bossData_->colourText.clear();
        }
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

void AM_View_WireIn::setPortValue(int32_t port, const float* value) {
    if (port == kWireSeqText || port == kWireColourText) {
        AM_ViewControl::setPortValue(port, value);
        const AM_PortRecord* record = getPort(port);
        AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
        // The text can be fetched once the port is connected and the interface is known. Until
        // then the call ends here with the stored text unchanged.
        if (bossData_ == nullptr || record == nullptr || record->param == nullptr || vi == nullptr)
            return;
        // A text port is handed a number: the text is the engine's.
        const size_t capacity = port == kWireSeqText ? bossData_->sequenceCapacity : bossData_->colourCapacity;
        // The capacity is unsigned, so the test for zero keeps the subtraction from wrapping round
        // to a huge length.
        const std::string text = vi->getTextParameter(record->param->ParamID, capacity > 0 ? capacity - 1 : 0);
        if (port == kWireSeqText) {
            bossData_->sequence = text;
            sequenceTextArrived();
        } else {
            bossData_->colourText = text;
            colourTextArrived();
        }
        return;
    }
    AM_ViewControl::setPortValue(port, value);
    if (port != kWireParam || value == nullptr)
        return;
    // A non-finite number counts as 0, the value that stands for no cable.
    applyValue(wholeOr(*value, 0));
}

const std::string* AM_View_WireIn::valueName(int32_t value) const {
    // A value from the host or a preset may lie outside the range: no source then.
    const int64_t index = int64_t(value) - int64_t(minimum_);
    // With a minimum of 1, value 3 reads index 2, and value 0 gives -1 and so no name.
    if (index < 0 || size_t(index) >= valueNames_.size())
        return nullptr;
    return &valueNames_[size_t(index)];
}

// Goes from value to name to control: the plug is found by its control name, the prefix followed
// by the value name. Renaming a plug or a parameter value therefore breaks the link. The result is
// null when the name, the root or the control is missing.
AM_ViewControl* AM_View_WireIn::findSource(int32_t value) const {
    const std::string* name = valueName(value);
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    if (name == nullptr || root == nullptr)
        return nullptr;
    const std::string plugName = std::string(AM_View_WireOut::kPrefix) + *name;
    return dynamic_cast<AM_ViewControl*>(root->findControl(plugName.c_str()));
}

// Brings the socket in line with a new parameter value. The cable is invalidated before the curve
// is recomputed, while points_ still holds the old one, and again at the end for the new one.
// Without the first call the old cable would stay on screen.
void AM_View_WireIn::applyValue(int32_t value) {
    value_ = value;
    source_ = findSource(value);
    // Value 0 means unplugged and needs no source. Another value without a plug is remembered
    // here, and initialise looks for the plug again later.
    sourceMissing_ = source_ == nullptr && value != 0;
    invalidateCable();
    if (stylesNatural())
        requestCableImage();
    updateCableGeometry(true);
    AM_ViewMan* viewMan = getViewMan();
    if (value != 0 && source_ != nullptr) {
        setWireColour(AM_WireState::cableColour(viewMan, colourIndex_));
        if (viewMan != nullptr)
            viewMan->setOverlayControl(this, true);
        // Only a socket fed straight from the plug colours it. A chained socket starts at another
        // socket and leaves the plug alone.
        if (chainedFrom_ == nullptr)
            if (AM_View_WireOut* plug = sourcePlug())
                plug->setWireColour(getWireColour());
    } else {
        // A cable being dragged from an unconnected socket is painted in the overlay before it has
        // a source, so the overlay must stay on until that drag ends.
        if (viewMan != nullptr && !(mouseIsDown_ && AM_WireState::shared().dragFromUnconnected))
            viewMan->setOverlayControl(this, false);
        chainedFrom_ = nullptr;
    }
    invalidateCable();
}

// Must run before the value changes, as setValue does it, so that the undo step is made while the
// old value is still in place.
void AM_View_WireIn::addUndo() {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan != nullptr && getParamInfo(kWireParam) != nullptr)
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", getParamInfo(kWireParam), this));
}

void AM_View_WireIn::setValue(int32_t value, bool withUndo) {
    if (withUndo)
        addUndo();
    const float v = float(value);
    setNormalisedValue(kWireParam, &v);
}

// Unplugs without an undo step. The links are cleared before the value is set, and the null colour
// at the end asks the boss to drop this socket's colour entry.
void AM_View_WireIn::disconnect() {
    chainedFrom_ = nullptr;
    source_ = nullptr;
    setValue(0, false);
    wireColor(nullptr);
}

// The source is found by name and may be another kind of control, in which case this is null.
// Callers must test the result even when source_ is set.
AM_View_WireOut* AM_View_WireIn::sourcePlug() const { return dynamic_cast<AM_View_WireOut*>(source_); }

vec2 AM_View_WireIn::centre() const { return centreOf(bounds_); }

// The cached cable image is used when the natural weight is chosen and a boss manages this socket.
// In other cases the cable is drawn directly and no image is requested.
bool AM_View_WireIn::stylesNatural() const { return AM_Wire::style().weight == AM_Wire::kNatural && bossManaged_; }

// ---- messages

void AM_View_WireIn::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // Cases that return keep the message from the base class. Initialise and control-destroyed
    // break out of the switch instead, so the base class handles them as well.
    switch (message) {
    case AM_WireMessage::kInitialise:
        initialise();
        break;
    case AM_WireMessage::kCount:
        // The record is a counter that the sockets add to in turn. Argument 99 counts every socket
        // that receives the message, while other arguments count those plugged into the sender.
        if (record != nullptr && (argument == 99 || (sender != nullptr && sender == source_)))
            ++*static_cast<int32_t*>(record);
        return;
    case AM_WireMessage::kFindBoss:
        // The record is a slot that the asker must set to null first. The first socket with a text
        // port fills it, and a second one is logged and leaves the first in place.
        if (record != nullptr && (getParamInfo(kWireSeqText) != nullptr || getParamInfo(kWireColourText) != nullptr)) {
            auto** slot = static_cast<AM_View_WireIn**>(record);
            if (*slot != nullptr && *slot != this)
                AM_STD::log("ALERT: Multiple Wirebosses!");
            else
                *slot = this;
        }
        return;
    case AM_WireMessage::kRegister:
        if (auto* boss = dynamic_cast<AM_View_WireIn*>(sender); boss != nullptr && record != nullptr)
            registerWith(boss, *static_cast<std::vector<WireRegistryEntry>*>(record), argument);
        return;
    case AM_WireMessage::kMoveCables:
        // The sender is a plug, and only sockets fed by it react. The record is the name of the
        // new plug, or null to unplug.
        if (sender != nullptr && sender == source_)
            moveCables(static_cast<const char*>(record));
        return;
    case AM_WireMessage::kRechain:
        // The record comes back from a void pointer without a check, so the sender must pass an
        // AM_View_WireIn pointer or null, as mouseUp does. A pointer to a base class would not do.
        if (auto* from = dynamic_cast<AM_View_WireIn*>(sender))
            rechain(from, static_cast<AM_View_WireIn*>(record));
        return;
    case AM_WireMessage::kStyleChanged:
        readStylePreferences(getViewMan());
        if (stylesNatural())
            requestCableImage();
        invalidateCable();
        return;
    case AM_WireMessage::kStopCableWorker:
        AM_WireCache::stop();
        return;
    case AM_ViewMessage::kControlDestroyed: {
        // The address is only compared and not followed, since the control is going away. Each
        // link to it is cleared, and losing the boss also ends bossManaged_.
        const void* gone = record;
        if (gone == source_)
            source_ = nullptr;
        if (gone == chainedFrom_)
            chainedFrom_ = nullptr;
        if (gone == boss_)
            boss_ = nullptr, bossManaged_ = false;
        // The entry keeps its place in the registry with a null socket, so the positions of the
        // others do not shift. Code that walks the registry must allow for null.
        if (bossData_ != nullptr)
            for (WireRegistryEntry& entry : bossData_->registry)
                if (entry.socket == gone)
                    entry.socket = nullptr;
        break;
    }
    default:
        break;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// May run many times, as on a relayout. The boss builds its registry first, then the socket
// settles its colour and style, and last it retries a source that was missing. Each way out calls
// reSequenceWires.
void AM_View_WireIn::initialise() {
    AM_ViewMan* viewMan = getViewMan();
    if (bossData_ != nullptr && bossData_->hasSequence)
        buildRegistry();
    const KeyValueTextMap* map = getColourMap();
    // A colour stored under this socket's key wins over the counter, so saved cables keep their
    // colours.
    if (map != nullptr && key_[0] != '\0' && map->contains(key_)) {
        wireColor(map->get(key_).c_str());
    } else if (!colourTaken_) {
        // A socket takes a colour from the counter once: the relayout that every change of a
        // source selector causes leaves the cables in the colours they have.
        colourTaken_ = true;
        colourIndex_ = AM_WireState::nextColour();
        setWireColour(AM_WireState::cableColour(viewMan, colourIndex_));
        // The boss registered this socket already: its colour map follows the new colour.
        if (boss_ != nullptr && bossManaged_ && boss_ != this)
            boss_->storeWireColour(this);
    }
    readStylePreferences(viewMan);
    // The test for a current image keeps a repeated initialise from painting the same cable again.
    if (stylesNatural() && !isCableImageCurrent()) {
        requestCableImage();
        invalidateCable();
    }
    // The value can arrive before a plug with the right name can be found. If it is found now, the
    // steps that applyValue had to leave out are made up here: curve, colour, plug colour and
    // overlay.
    if (sourceMissing_) {
        source_ = findSource(value_);
        if (source_ == nullptr) {
            const std::string* name = valueName(value_);
            AM_STD::log("oopsie, still no Wiresource: %s - %s%s", getName(), AM_View_WireOut::kPrefix, name != nullptr ? name->c_str() : "");
            reSequenceWires();
            return;
        }
        sourceMissing_ = false;
        updateCableGeometry(true);
        invalidateCable();
        if (value_ != 0) {
            setWireColour(AM_WireState::cableColour(viewMan, colourIndex_));
            if (chainedFrom_ == nullptr)
                if (AM_View_WireOut* plug = sourcePlug())
                    plug->setWireColour(getWireColour());
        }
        if (viewMan != nullptr)
            viewMan->setOverlayControl(this, value_ != 0);
    }
    reSequenceWires();
}

void AM_View_WireIn::moveCables(const char* plugName) {
    // With a name, the cables move to that plug through the same property a layout would use,
    // which also updates the boss's sequence. Without one they are unplugged, with an undo step.
    if (plugName != nullptr) {
        readProperty("WireUp!", 0, plugName);
        if (AM_View_WireOut* plug = sourcePlug())
            plug->setWireColour(AM_WireState::cableColour(getViewMan(), colourIndex_));
        return;
    }
    addUndo();
    setValue(0, false);
    wireColor(nullptr);
}

// Runs in each socket when the sender's cable has been dragged off. Suppose B is chained from A
// and A's cable is dropped on C: B now chains from C, and C takes the place A had in the chain.
// With a null target, B is unplugged.
void AM_View_WireIn::rechain(AM_View_WireIn* sender, AM_View_WireIn* target) {
    if (chainedFrom_ == sender && sender != this) {
        if (target != nullptr) {
            AM_STD::log("from %s", chainedFrom_->getName());
            chainedFrom_ = target;
            AM_STD::log("to %s", target->getName());
            if (target->value_ != value_)
                AM_STD::log("Proxy error!?! %s %d <-> %s %d", getName(), int(value_), target->getName(), int(target->value_));
            // The source is taken over from the target, and the property call then sets the
            // matching value. If the target has no source, control falls through to the unplugging
            // below.
            source_ = target->source_;
            if (source_ != nullptr) {
                const std::string name = source_->getName();
                readProperty("WireUp!", 0, name.c_str());
                return;
            }
        }
        chainedFrom_ = nullptr;
        source_ = nullptr;
        addUndo();
        setValue(0, false);
        wireColor(nullptr);
        return;
    }
    if (target == this) {
        // If the sender was itself chained from this socket, copying its link would chain the
        // socket to itself, so the link becomes null and the cable starts at the plug.
        chainedFrom_ = sender->chainedFrom_ != this ? sender->chainedFrom_ : nullptr;
        if (chainedFrom_ != nullptr && chainedFrom_->value_ != value_)
            AM_STD::log("Proxy error? %s %d <-> %s %d", getName(), int(value_), chainedFrom_->getName(), int(chainedFrom_->value_));
        updateCableGeometry(true);
        invalidateCable();
    }
}

// ---- properties

int32_t AM_View_WireIn::getPropertyTable(std::vector<Descriptor>& table) {
    // The table may already hold entries, so the result is the number added here, those of the
    // base class included.
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    AM_Wire::ShaderSettings& shader = AM_Wire::style().shader;
    shaderProperty(table, "AmbientLightOffset", &shader.ambientLightOffset, 0.05f);
    shaderProperty(table, "Roundness", &shader.roundness, 0.35f);
    shaderProperty(table, "LightNShadow", &shader.lightNShadow, 0.35f);
    shaderProperty(table, "HighLight", &shader.highLight, 0.18f);
    return int32_t(table.size() - first);
}

bool AM_View_WireIn::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr)
        return false;
    if (std::strcmp(name, "WireUp!") == 0) {
        // The first five characters are skipped as the plug prefix that findSource puts before a
        // value name, so an eight-character name is matched on its last three. A prefix of another
        // length would need this number changed. Names of five characters or fewer match nothing.
        if (value != nullptr && std::strlen(value) > 5) {
            const char* wanted = value + 5;
            for (size_t j = 0; j < valueNames_.size(); ++j)
                if (valueNames_[j] == wanted) {
                    // The position in the name list is turned back into a value: position 2 with a
                    // minimum of 1 gives 3. The search stops at the first match, so of two equal
                    // names the lower value wins.
                    setValue(minimum_ + int32_t(j), true);
                    break;
                }
        }
        // The sequence is written even if no name matched, and the property counts as handled
        // either way.
        if (boss_ != nullptr)
            boss_->writeWireSequence(this);
        return true;
    }
    if (std::strcmp(name, "WireColor") == 0) {
        wireColor(value);
        return true;
    }
    if (AM_ViewControl::readProperty(name, id, value))
        return true;
    return false;
}

void AM_View_WireIn::setCableColourIndex(int32_t index) {
    AM_Colour* colour = AM_WireState::cableColour(getViewMan(), index);
    // Null for a chained or unplugged socket, so that only a cable starting directly at the plug
    // passes its colour on.
    AM_View_WireOut* plug = chainedFrom_ == nullptr && value_ != 0 ? sourcePlug() : nullptr;
    // The colour the cable has already (a relayout reads every socket's stored colour again).
    colourTaken_ = true;
    // Compares with the old index, so it must come before the assignment below. A natural cable
    // also needs a current image to count as unchanged. Leaving early spares a repaint when a
    // relayout sends the same colour again.
    const bool unchanged = index == colourIndex_ && colour == getWireColour() && (plug == nullptr || plug->getWireColour() == colour) &&
                           (!stylesNatural() || isCableImageCurrent());
    colourIndex_ = index;
    if (unchanged)
        return;
    setWireColour(colour);
    if (plug != nullptr)
        plug->setWireColour(getWireColour());
    if (stylesNatural())
        requestCableImage();
    invalidateCable();
}

void AM_View_WireIn::wireColor(const char* value) {
    // An empty colour means removal: the boss is told to forget it, and the socket itself keeps
    // the colour it shows.
    if (value == nullptr || value[0] == '\0') {
        if (boss_ != nullptr)
            boss_->notifyBossAboutWireColourRemoval(this);
        else
            AM_STD::log("ALERT! %s inValue is NULL for %s", getName(), "WireColor");
        return;
    }
    const int32_t index = AM_WireState::parseColourIndex(value);
    // Text that gives no index is logged and changes nothing, neither here nor in the boss's map.
    if (index < 0) {
        AM_STD::log("%s: WireColor '%s' is no colour index", getName(), value);
        return;
    }
    // The colour is applied first, because the boss stores the state of the socket it is handed.
    // Without a boss, findBoss tries to make one.
    setCableColourIndex(index);
    if (boss_ != nullptr) {
        if (bossManaged_)
            boss_->storeWireColour(this);
        return;
    }
    findBoss();
}

// Turns this socket into the boss when no other socket answers. It looks up the two text
// parameters by name, connects them to its own ports and initialises itself. If a boss does
// answer, that is logged and nothing is changed.
void AM_View_WireIn::findBoss() {
    AM_STD::log("no wire boss found!!!");
    AM_View_WireIn* found = nullptr;
    sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kFindBoss, 0, &found);
    if (found != nullptr) {
        AM_STD::log("ALERT! Wireboss was not propagated!");
        return;
    }
    AM_STD::log("nope, none here");
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (vi == nullptr)
        return;
    const ParamInfo* sequence = nullptr;
    const ParamInfo* colours = nullptr;
    // The loop ends as soon as both parameters are found, and the first match of each name counts.
    for (int32_t id = 0, n = vi->getNumAllParameters(); id < n && (sequence == nullptr || colours == nullptr); ++id) {
        const ParamInfo* info = vi->getParameterInfo(id);
        if (info == nullptr)
            continue;
        if (sequence == nullptr && info->longNameText() == "WireSequence")
            sequence = info;
        else if (colours == nullptr && info->longNameText() == "WireColorMap")
            colours = info;
    }
    if (sequence == nullptr || colours == nullptr) {
        AM_STD::log("can't find wire parameters...");
        return;
    }
    connectParameterPort(kWireSeqText, sequence);
    connectParameterPort(kWireColourText, colours);
    // The ports must be connected before this call, since initialise builds the registry only if
    // the sequence port is there.
    receiveMessage(this, AM_WireMessage::kInitialise, 0, nullptr);
    AM_View_WireIn* boss = nullptr;
    sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kFindBoss, 0, &boss);
    if (boss_ != nullptr)
        AM_STD::log("You, %s Wireboss is %s", getName(), boss_->getName());
    else
        AM_STD::log("still no boss :-(");
}

void AM_View_WireIn::listPreferences(std::vector<const AM_PreferenceDefinition*>& definitions) {
    definitions.push_back(&weightDefinition());
    definitions.push_back(&transparencyDefinition());
}

// ---- colours

void AM_View_WireIn::setWireColour(AM_Colour* colour) {
    if (colour != getWireColour())
        setColour(colour, kWire);
}

// The shared counter moves on even when a stored colour is used instead. An unconnected socket
// takes the colour for itself alone, while a connected one goes through the WireColor property, so
// the boss records it and the plug follows.
void AM_View_WireIn::chooseNextColour() {
    int32_t index = AM_WireState::nextColour();
    const KeyValueTextMap* map = getColourMap();
    if (!bossManaged_ && map != nullptr && map->contains(key_))
        if (const int32_t stored = AM_WireState::parseColourIndex(map->get(key_).c_str()); stored >= 0)
            index = stored;
    if (source_ == nullptr) {
        colourIndex_ = index;
        colourTaken_ = true;
        setWireColour(AM_WireState::cableColour(getViewMan(), index));
        return;
    }
    if (AM_View_WireOut* plug = sourcePlug())
        plug->setWireColour(AM_WireState::cableColour(getViewMan(), index));
    const std::string text = std::to_string(index);
    readProperty("WireColor", 0, text.c_str());
}

// ---- mouse

bool AM_View_WireIn::mouseDown(vec2 point, uint32_t modifiers) {
    AM_WireState::Shared& shared = AM_WireState::shared();
    // Left-overs of an earlier press are cleared before the first early return, so a refused press
    // cannot leave the socket in a half-dragged state.
    shared.dragFromUnconnected = false;
    draggingPluggedEnd_ = false;
    cancelled_ = false;
    AM_ViewMan* viewMan = getViewMan();
    pressTime_ = viewMan != nullptr ? viewMan->getEventTime() : 0;
    const ParamInfo* param = getParamInfo(kWireParam);
    if (viewMan == nullptr || param == nullptr || param->kind() != AM_ParamType::kStepped)
        return false;
    if ((modifiers & kRightButton) != 0) {
        // A menu takes over from here, so the press is ended first. This branch returns without
        // setting mouseIsDown_, and a later mouseUp then has nothing to finish.
        endPressGestures();
        shared.lastMenuSocket = this;
        viewMan->beginMenu(this, point, 0);
        addSourceMenuItems();
        AM_MenuBuilder& menu = viewMan->getMenuBuilder();
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        const AM_Wire::Style& style = AM_Wire::style();
        for (int32_t i = 0; i < AM_Wire::kWeightCount; ++i)
            menu.addMenuItem(0, AM_MenuCommand::make(kStyleCommand, kWeightBase + i), AM_Wire::kWeightNames[i],
                             AM_MenuFlags::kCheckable | (i == style.weight ? AM_MenuFlags::kChecked : 0), nullptr);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        for (int32_t i = 0; i < AM_Wire::kTransparencyCount; ++i)
            menu.addMenuItem(0, AM_MenuCommand::make(kStyleCommand, kTransparencyBase + i), AM_Wire::kTransparencyNames[i],
                             AM_MenuFlags::kCheckable | (i == style.transparency ? AM_MenuFlags::kChecked : 0), nullptr);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        buildParameterMenu(0);
        // The source items come first in the menu, so value minus minimum is also the position of
        // the current one: value 3 with a minimum of 0 starts at the fourth item. Ranges too long
        // for addSourceMenuItems have no such items and start at 0.
        const int32_t initial = maximum_ - minimum_ < kMaximumSourceMenuValues ? std::max(0, value_ - minimum_) : 0;
        return viewMan->runMenu(initial);
    }
    shared.interacting = true;
    mouseIsDown_ = true;
    shared.cloneDrag = false;
    // Three gestures begin here. Shift on a connected socket pulls a second cable out of the same
    // plug, a plain press picks up the end in this socket, and a press on an empty socket starts a
    // new cable.
    if (source_ != nullptr) {
        AM_View_WireOut* plug = sourcePlug();
        if ((modifiers & kShift) != 0 && plug != nullptr) {
            AM_STD::log("cloning Wire form source");
            shared.cloneDrag = true;
            chooseNextColour();
            plug->pressFromSocket(point);
            return true;
        }
        if (plug != nullptr)
            plug->setWireColour(getWireColour());
        // The cable keeps its far end, at the plug or at the socket it is chained from, and its
        // near end follows the pointer.
        dragStart_ = centreOf((chainedFrom_ != nullptr ? static_cast<AM_ViewControl*>(chainedFrom_) : source_)->getBounds());
        draggingPluggedEnd_ = true;
    } else {
        shared.dragFromUnconnected = true;
        chainedFrom_ = nullptr;
        chooseNextColour();
        // The overlay goes on although there is no source yet, because drawOverlay is what paints
        // the cable during the drag.
        viewMan->setOverlayControl(this, true);
        dragStart_ = centre();
    }
    dragEnd_ = point;
    updateCableGeometry(true);
    return true;
}

void AM_View_WireIn::mouseDrag(vec2 point, uint32_t modifiers) {
    if (!mouseIsDown_ || cancelled_ || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    // In a clone drag the plug owns the moving cable, and this socket's own cable stays where it
    // is.
    if (AM_WireState::shared().cloneDrag) {
        if (AM_View_WireOut* plug = sourcePlug())
            plug->mouseDrag(point, modifiers);
        return;
    }
    // Marks the rows of the old curve before the points are overwritten. The call after the update
    // marks the new ones.
    invalidateCable();
    dragEnd_ = point;
    updateCableGeometry(true);
    invalidateCable();
}

bool AM_View_WireIn::keyChar(int32_t key, uint32_t modifiers) {
    if (mouseIsDown_ && !cancelled_ && key == kKeyEscape) {
        AM_WireState::Shared& shared = AM_WireState::shared();
        if (shared.cloneDrag) {
            if (AM_View_WireOut* plug = sourcePlug())
                plug->cancelDrag();
        }
        invalidateCable();
        // Stays set until the button is released: mouseDrag ignores further moves, and mouseUp
        // just resets the state without connecting or disconnecting.
        cancelled_ = true;
        draggingPluggedEnd_ = false;
        if (shared.dragFromUnconnected && source_ == nullptr)
            if (AM_ViewMan* viewMan = getViewMan())
                viewMan->setOverlayControl(this, false);
        shared.dragFromUnconnected = shared.cloneDrag = false;
        updateCableGeometry(true);
        invalidateCable();
        return true;
    }
    return AM_ViewControl::keyChar(key, modifiers);
}

void AM_View_WireIn::mouseUp(vec2 point, uint32_t modifiers) {
    AM_WireState::Shared& shared = AM_WireState::shared();
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    const bool wasDown = mouseIsDown_;
    // Cleared before anything else, so that the geometry and overlay steps below no longer take
    // the socket for one being dragged.
    mouseIsDown_ = false;
    if (!wasDown || cancelled_ || viewMan == nullptr) {
        cancelled_ = false;
        shared.interacting = false;
        return;
    }
    AM_ViewControl* under = root != nullptr ? root->getControlInPoint(point) : nullptr;
    auto* otherSocket = dynamic_cast<AM_View_WireIn*>(under);
    if (otherSocket == this)
        otherSocket = nullptr;
    if (source_ != nullptr && !shared.dragFromUnconnected) {
        AM_View_WireOut* plug = sourcePlug();
        // The socket under the pointer already has this source, so it needs no new cable and is
        // treated as if nothing were there. A clone drag is cancelled, and a plain drag goes on to
        // unplug this socket.
        if (otherSocket != nullptr && otherSocket->source_ == source_) {
            AM_STD::log("circular, eh?");
            otherSocket = nullptr;
            if (shared.cloneDrag && plug != nullptr)
                plug->cancelDrag();
        } else if (plug != nullptr && shared.cloneDrag) {
            plug->mouseUp(point, modifiers);
        } else if (plug != nullptr && !bounds_.contains(point)) {
            // The plug connects the socket under the point to the same source.
            plug->releaseFromSocket(point);
        }
        shared.interacting = true;
        if (shared.cloneDrag) {
            shared.cloneDrag = false;
            shared.interacting = false;
            if (boss_ != nullptr)
                boss_->writeWireSequence(this);
            return;
        }
        // Released where it was picked up, the cable stays connected. A quick click on a socket
        // fed straight from the plug steps to another colour instead.
        if (bounds_.contains(point)) {
            draggingPluggedEnd_ = false;
            const uint32_t elapsed = viewMan->getEventTime() - pressTime_;
            if (elapsed < uint32_t(kQuickClickMs) && chainedFrom_ == nullptr) {
                const int32_t before = colourIndex_;
                // The next colour can equal the present one, so the step is repeated until it
                // differs, at most once per colour.
                for (int32_t i = 0; i < AM_WireState::kColourCount && colourIndex_ == before; ++i)
                    chooseNextColour();
            }
            invalidateCable();
            updateCableGeometry(true);
            invalidateCable();
        } else {
            draggingPluggedEnd_ = false;
            invalidateCable();
            if (otherSocket != nullptr) {
                // The message must go out before disconnect, because the target reads this
                // socket's chainedFrom_, which disconnect clears. The cable's colour then moves to
                // the target as well.
                sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kRechain, 0, otherSocket);
                const std::string index = std::to_string(colourIndex_);
                otherSocket->readProperty("WireColor", 0, index.c_str());
            } else {
                // A null target tells the sockets chained from this one to unplug themselves.
                sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kRechain, 0, nullptr);
            }
            disconnect();
        }
    } else if (shared.dragFromUnconnected) {
        updateCableGeometry(true);
        // The plug is connected first and the colour set afterwards, because setCableColourIndex
        // passes a colour to the plug only when the socket has a value and a source.
        if (auto* plug = dynamic_cast<AM_View_WireOut*>(under)) {
            chainedFrom_ = nullptr;
            const std::string name = plug->getName(), index = std::to_string(colourIndex_);
            readProperty("WireUp!", 0, name.c_str());
            readProperty("WireColor", 0, index.c_str());
        } else if (otherSocket != nullptr && otherSocket->source_ != nullptr && !wouldCycle(this, otherSocket)) {
            // Dropped on a connected socket, the new cable starts at that socket but takes its
            // plug and its colour, so the chain looks like one cable. The link must be set before
            // the value, since applyValue then leaves the plug's colour alone.
            chainedFrom_ = otherSocket;
            const std::string name = otherSocket->source_->getName(), index = std::to_string(otherSocket->colourIndex_);
            readProperty("WireUp!", 0, name.c_str());
            readProperty("WireColor", 0, index.c_str());
        }
        // The drag ended on nothing it could connect to, so the overlay that mouseDown switched on
        // goes off again.
        if (source_ == nullptr)
            viewMan->setOverlayControl(this, false);
        invalidateCable();
    } else if (!bounds_.contains(point)) {
        AM_STD::log("we dragged the cable somewhere else... disconnecting");
        disconnect();
    }
    shared.dragFromUnconnected = false;
    draggingPluggedEnd_ = false;
    if (boss_ != nullptr)
        boss_->writeWireSequence(this);
    shared.interacting = false;
    updateCableGeometry(true);
    invalidateCable();
}

void AM_View_WireIn::mouseDoubleClick(vec2, uint32_t) {
    if (getParamInfo(kWireParam) == nullptr || source_ == nullptr)
        return;
    invalidateCable();
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->setOverlayControl(this, false);
    // Recorded for undo, unlike disconnect. The value 0 also clears the chain link when it is
    // applied.
    setValue(0, true);
    wireColor(nullptr);
    if (boss_ != nullptr)
        boss_->writeWireSequence(this);
}

// ---- menus

void AM_View_WireIn::addSourceMenuItems() {
    AM_ViewMan* viewMan = getViewMan();
    // The limit must agree with the one mouseDown uses for its starting item, or the menu would
    // open on an item of another group.
    if (viewMan == nullptr || valueNames_.empty() || maximum_ - minimum_ > kMaximumSourceMenuValues - 1)
        return;
    // The command carries the position in the list and not the value. handleMenuCommand adds the
    // minimum back, so position 2 with a minimum of 1 selects value 3.
    for (size_t j = 0; j < valueNames_.size(); ++j)
        viewMan->addMenuItem(0, AM_MenuCommand::make(kSourceCommand, int32_t(j)), valueNames_[j].c_str(),
                             AM_MenuFlags::kCheckable | (minimum_ + int32_t(j) == value_ ? AM_MenuFlags::kChecked : 0), nullptr);
}

void AM_View_WireIn::chooseStyle(int32_t index) {
    AM_ViewMan* viewMan = getViewMan();
    AM_Wire::Style& style = AM_Wire::style();
    const char* key = nullptr;
    const char* name = nullptr;
    if (index >= kWeightBase && index < kWeightBase + AM_Wire::kWeightCount) {
        style.weight = index - kWeightBase;
        key = "WireWeight", name = AM_Wire::kWeightNames[style.weight];
    } else if (index >= kTransparencyBase && index < kTransparencyBase + AM_Wire::kTransparencyCount) {
        style.transparency = index - kTransparencyBase;
        key = "WireTransparency", name = AM_Wire::kTransparencyNames[style.transparency];
    } else {
        return;
    }
    if (viewMan != nullptr)
        viewMan->setPreference("Wire In", key, name, 0, AM_PreferenceType::kGui, true);
    // Sent after the preference is written, because the sockets answer this message by reading the
    // preferences again. In the other order they would put the old style back.
    sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kStyleChanged, index, nullptr);
    if (stylesNatural())
        requestCableImage();
    invalidateCable();
}

bool AM_View_WireIn::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && tag == 0) {
        const int32_t kind = AM_MenuCommand::kind(item.command), argument = AM_MenuCommand::argument(item.command);
        if (kind == kStyleCommand) {
            chooseStyle(argument);
            return true;
        }
        if (kind == kSourceCommand) {
            // Added in 64 bits, so that a large minimum cannot overflow before the range is
            // checked. Choosing the current value again uses up the command without an undo step.
            const int64_t v = int64_t(argument) + minimum_;
            if (v >= minimum_ && v <= maximum_ && int32_t(v) != value_) {
                setValue(int32_t(v), true);
                if (boss_ != nullptr)
                    boss_->writeWireSequence(this);
                if (AM_ViewMan* viewMan = getViewMan())
                    viewMan->commitUndo();
            }
            return true;
        }
    }
    // The context menu's clone entry. The tag tells it from the style items above, and its
    // argument 1 lies below both style bases.
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == kStyleCommand && AM_MenuCommand::argument(item.command) == 1) {
        AM_ViewMan* viewMan = getViewMan();
        AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
        AM_ViewControl* parent = source_ != nullptr ? source_->getParentControl() : nullptr;
        if (root == nullptr || source_ == nullptr)
            return true;
        for (int32_t j = 0; j < maximum_ - minimum_ && size_t(j) < valueNames_.size(); ++j) {
            const std::string name = std::string(AM_View_WireOut::kPrefix) + valueNames_[size_t(j)];
            // A name that already has a control is skipped, so running the command again adds no
            // duplicates.
            if (root->findControl(name.c_str()) != nullptr)
                continue;
            AM_ViewControl* copy = source_->clone();
            if (copy == nullptr)
                continue;
            // The copy gets its prefixed name before it joins the tree, since that name is what
            // findSource searches for.
            copy->setName(name.c_str());
            if (parent != nullptr)
                parent->addChild(copy, source_->getLayerMask());
            else
                root->addChild(copy);
            copy->setLabelText(valueNames_[size_t(j)].c_str());
        }
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

bool AM_View_WireIn::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        // Offered only while a source is connected, because that source is the control to be
        // copied.
        if (source_ != nullptr)
            menu.addMenuItem(0, AM_MenuCommand::make(kStyleCommand, 1), "Create WireSource clones", 0, nullptr);
    });
}

// ---- geometry and drawing

void AM_View_WireIn::writeControl(AM_LayoutWriter& writer) {
    AM_Colour* cable = getColour(kWire);
    // The cable colour is taken off while the control is written, so the layout does not record
    // it, and put back afterwards. It belongs to the running connection, and the boss's map stores
    // it.
    setColour(nullptr, kWire);
    AM_ViewControl::writeControl(writer);
    setColour(cable, kWire);
}

void AM_View_WireIn::draw(AM_Context& context) {
    AM_Wire::drawPlugFace(context, bounds_, getGraphic(0), getColour(kRing), getColour(kInner));
}

void AM_View_WireIn::boundsChanged() { updateCableGeometry(true); }

void AM_View_WireIn::overlayChanged(int32_t, int32_t, bool on, bool repeat) { raiseCrossingCables(on, repeat); }

namespace {

// The sockets raised last (GUI thread).
std::vector<const AM_View_WireIn*>& swapList() {
    // One list for all sockets. It does not own its entries, so the destructor removes a socket
    // that dies while listed.
    static std::vector<const AM_View_WireIn*> list;
    return list;
}

float distanceToSegment(vec2 p, vec2 a, vec2 b) {
    const vec2 ab{b.x - a.x, b.y - a.y};
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    // The point is projected on the line and held between the ends. For (3,4) and a segment from
    // (0,0) to (10,0), t is 0.3 and the distance 4, while (13,4) is held at the end and gives 5. A
    // segment of zero length uses its start point.
    const float t = len2 > 0.0f ? std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2, 0.0f, 1.0f) : 0.0f;
    const float dx = p.x - (a.x + t * ab.x), dy = p.y - (a.y + t * ab.y);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Brings a cable that passes over one of this cable's ends to the front. The swap list remembers
// what was raised, and a repeat that reaches a listed socket ends the round. Without it, two
// cables crossing each other's ends could go on raising each other.
void AM_View_WireIn::raiseCrossingCables(bool on, bool repeat) {
    std::vector<const AM_View_WireIn*>& swaps = swapList();
    const bool listed = std::find(swaps.begin(), swaps.end(), this) != swaps.end();
    AM_ViewMan* viewMan = getViewMan();
    if (!on || (repeat && listed)) {
        swaps.clear();
        return;
    }
    if (viewMan == nullptr || count_ < 2)
        return;
    const vec2 ends[2] = {points_[0], points_[count_ - 1]};
    int32_t visited = 0;
    // Walks a copy, because raising a control changes the overlay list itself.
    for (AM_ViewControl* control : std::vector<AM_ViewControl*>(viewMan->getOverlayControls())) {
        if (++visited > AM_ViewMan::kMaximumOverlays)
            break;
        auto* other = dynamic_cast<AM_View_WireIn*>(control);
        if (other == nullptr || other == this || other->source_ == nullptr || other->count_ < 4)
            continue;
        bool near = false;
        // The first and last segments are left out, so cables that merely share a plug or end
        // nearby do not count as crossing. With four points only the segment from point 1 to point
        // 2 is tested, which is why fewer than four are refused above.
        for (int32_t i = 1; i + 2 < other->count_ && !near; ++i)
            for (const vec2 end : ends)
                near = near || distanceToSegment(end, other->points_[i], other->points_[i + 1]) < 20.0f;
        if (!near)
            continue;
        if (std::find(swaps.begin(), swaps.end(), other) == swaps.end()) {
            if (swaps.size() >= 127) {
                AM_STD::log("last-swapped-list is full. will clear it and return");
                swaps.clear();
                return;
            }
            swaps.push_back(other);
        }
        // One cable is raised per call, and the list is left filled for a repeat that may follow.
        viewMan->setOverlayControl(other, true, true);
        return;
    }
    swaps.clear();
}

// Takes in the cable as well as the socket, since the curve reaches far outside the control's own
// bounds.
AM_Rect AM_View_WireIn::copyBounds() const { return count_ > 0 ? bounds_.unite(AM_Wire::cableBounds(points_, count_)) : bounds_; }

void AM_View_WireIn::invalidateCable() {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || count_ <= 0)
        return;
    std::vector<AM_Rect> rows;
    // Marks a set of smaller rectangles along the curve, because one box round a slanting cable
    // would repaint much that it does not touch.
    AM_Wire::cableDirtyRows(points_, count_, rows);
    for (const AM_Rect& row : rows)
        viewMan->invalidate(row);
}

void AM_View_WireIn::invalidate() {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    // Unlike invalidateCable, this marks the socket's own face too and files the areas under this
    // control.
    viewMan->addControlDirtyArea(this, bounds_);
    std::vector<AM_Rect> rows;
    AM_Wire::cableDirtyRows(points_, count_, rows);
    for (const AM_Rect& row : rows)
        viewMan->addControlDirtyArea(this, row);
}

void AM_View_WireIn::updateCableGeometry(bool recompute) {
    // A loose cable has a curve only during a drag. Otherwise the count becomes 0, after which
    // invalidateCable does nothing, so callers must invalidate the old curve before coming here.
    if (source_ == nullptr || draggingPluggedEnd_) {
        if (recompute) {
            const bool dragging = mouseIsDown_ && !cancelled_ && (draggingPluggedEnd_ || AM_WireState::shared().dragFromUnconnected);
            count_ = dragging ? AM_Wire::computeCableCurve(points_, dragStart_, dragEnd_) : 0;
        }
        invalidateCable();
        return;
    }
    if (recompute) {
        // A connected cable runs from the plug, or from the socket it is chained to, to this
        // centre. This path does not invalidate, so the caller has to do it.
        const AM_ViewControl* from = chainedFrom_ != nullptr ? static_cast<const AM_ViewControl*>(chainedFrom_) : source_;
        count_ = AM_Wire::computeCableCurve(points_, centreOf(from->getBounds()), centre());
    }
}

void AM_View_WireIn::drawOverlay(AM_Context& context, const AM_Rect& rect) {
    int32_t first = 0, last = 0;
    if (!AM_Wire::cableSegmentRange(rect, points_, count_, first, last))
        return;
    if (source_ != nullptr) {
        // A cable is hidden as soon as the control at either end is.
        if (!isVisible(true) || !source_->isVisible(true))
            return;
        // While the button is down the curve may change with each move, so the cable is drawn
        // directly and not from the image.
        if (AM_Wire::style().weight == AM_Wire::kNatural && bossManaged_ && !mouseIsDown_)
            drawFromImage(context);
        else
            AM_Wire::drawCable(rect, context, points_, count_, getWireColour());
    } else if (mouseIsDown_ && AM_WireState::shared().dragFromUnconnected && isVisible(true)) {
        AM_Wire::drawCable(rect, context, points_, count_, getWireColour());
    }
    lastStart_ = points_[0];
    lastEnd_ = points_[count_ - 1];
}

WireCacheJob AM_View_WireIn::cableImageJob() const {
    WireCacheJob job;
    AM_ViewMan* viewMan = getViewMan();
    // A job with no points means there is nothing to paint. Both callers test for that before they
    // use the other fields.
    if (getWireColour() == nullptr || source_ == nullptr || count_ < 2 || viewMan == nullptr)
        return job;
    job.owner = viewMan;
    // The job carries a pointer to this socket's image slot, which is why the destructor cancels
    // jobs before the slot goes away.
    job.slot = const_cast<AM_WireImageSlot*>(&image_);
    job.points.assign(points_, points_ + count_);
    job.bounds = AM_Wire::cableBounds(points_, count_);
    job.colour = AM_Wire::rgbaOf(getWireColour());
    job.width = AM_Wire::widthOf(AM_Wire::style().weight);
    job.alpha = AM_Wire::alphaOf(AM_Wire::style().transparency);
    job.scale = viewMan->getGuiScale();
    job.shader = AM_Wire::style().shader;
    return job;
}

bool AM_View_WireIn::isCableImageCurrent() const {
    const WireCacheJob job = cableImageJob();
    // An image still being painted counts as current too, so the same job is not requested twice.
    return !job.points.empty() && AM_WireCache::paintsTheSame(job, lastImageJob_) && (image_.isValid() || image_.isImageBusy());
}

void AM_View_WireIn::requestCableImage() {
    WireCacheJob job = cableImageJob();
    if (job.points.empty())
        return;
    // The bounds and scale are kept so that drawFromImage can tell whether the image still fits
    // the curve. The job is copied before it is moved into the request.
    imageBounds_ = job.bounds;
    imageScale_ = job.scale;
    lastImageJob_ = job;
    AM_WireCache::request(std::move(job));
}

namespace {

// The context the finished images are copied through before they are drawn (GUI thread).
std::unique_ptr<AM_Context>& sharedImageContext() {
    // One buffer serves every socket in turn. It is replaced when the next cable needs another
    // pixel size.
    static std::unique_ptr<AM_Context> context;
    return context;
}

}  // namespace

void AM_View_WireIn::drawFromImage(AM_Context& context) {
    const AM_Rect bounds = AM_Wire::cableBounds(points_, count_);
    const float scale = context.getScale();
    // Rounded up so that the last partial pixel is covered: a width of 100.2 at scale 1.5 is 150.3
    // and takes 151 pixels.
    const int32_t w = int32_t(std::ceil(bounds.width * scale)), h = int32_t(std::ceil(bounds.height * scale));
    std::unique_ptr<AM_Context>& shared = sharedImageContext();
    if (shared != nullptr && (shared->getPixelBuffer().getWidth() != w || shared->getPixelBuffer().getHeight() != h))
        shared.reset();
    const bool stale = !(imageBounds_ == bounds) || imageScale_ != scale;
    // With no finished image for this curve and scale, the cable is drawn directly in this pass
    // and a new image is requested, so it does not vanish while the image is painted.
    if (!image_.isValid() || image_.isImageBusy() || stale) {
        AM_Wire::drawCable(bounds, context, points_, count_, getWireColour());
        requestCableImage();
        return;
    }
    // The size is held to at least one pixel, since a cable with flat bounds would otherwise ask
    // for an empty buffer.
    if (shared == nullptr)
        shared = AM_makeOffscreenContext(std::max(1, w), std::max(1, h), scale);
    if (shared == nullptr)
        return;
    image_.withImage([&](AM_ViewCompressedImageData& image) {
        // The buffer may still hold the cable of another socket, so it is cleared before the image
        // is drawn into it.
        shared->clear();
        image.drawInto(*shared, vec2{});
        image.setDrawn(true);
    });
    context.drawContext(*shared, bounds, 1.0f);
}

void AM_View_WireIn::paintCableShaded(AM_Context& context) {
    const AM_Wire::Style& style = AM_Wire::style();
    // Paints the shaded cable straight into the given context from the current points, colour and
    // style, without the image slot or a request.
    AM_Wire::paintWireUsingFillPath(context, points_, count_, AM_Wire::rgbaOf(getWireColour()), true, AM_Wire::widthOf(style.weight),
                                    AM_Wire::alphaOf(style.transparency), style.shader);
}
