/*
 * Implements what audio modules in one tree have in common: names, numbering, parameter lookup,
 * state layout, activity and shared memory. Many walks recurse into the first child and then into
 * the next sibling, so a call on a first child covers the whole list of children, and a call on
 * another node also takes in the siblings after it. The numbering messages have to run before the
 * table messages that use the numbers as indices. sumStateSize and sumSharedStateSize have to run
 * before layoutState, which advances by the word counts they store. Parameter values are read and
 * written through owner_ under a global index.
 */
#include "engine/objects/AM_AudioObject.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"

namespace AM_Kind {
// The size is fixed by kNameCount, so a name left out here becomes a null pointer at the end of
// the table and not a compile error.
const char* const kNames[kNameCount] = {
    "AudioMan",   "AudioObject", "AudioCircuit", "AudioMetaProcess", "AudioModulator", "AudioMixer",
    "AudioEffect", "AudioProxy", "ViewMan",      "ViewObject",       "ViewControl",    "ViewGraphic",
    "ViewColour", "ViewSurface", "ViewFilter",   "ViewSceneObject"};
}  // namespace AM_Kind

// ---- event chains ----

void AM_MidiEventChain::processEvent(int32_t, int32_t, float, float, int32_t) {}

// The arguments are copies, so what processEvent does to them does not reach the next link. The
// gate chain below differs in this.
void AM_MidiEventChain::receiveEvent(int32_t type, int32_t channel, float key, float value, int32_t time) {
    processEvent(type, channel, key, value, time);
    passEvent(type, channel, key, value, time);
}

void AM_MidiEventChain::passEvent(int32_t type, int32_t channel, float key, float value, int32_t time) {
    if (nextMidiLink != nullptr)
        nextMidiLink->receiveEvent(type, channel, key, value, time);
}

void AM_GateEventChain::processEvent(AM_VoiceSlot*, int32_t*, float*, float*, AM_HostInfo*) {}

// The gate type, velocity and pitch travel as pointers, so a link that changes them in
// processEvent changes what the following links receive. The order of the links therefore matters.
void AM_GateEventChain::receiveEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                                     AM_HostInfo* hostInfo) {
    processEvent(voice, gateType, velocity, pitch, hostInfo);
    passEvent(voice, gateType, velocity, pitch, hostInfo);
}

void AM_GateEventChain::passEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                                  AM_HostInfo* hostInfo) {
    if (nextGateLink != nullptr)
        nextGateLink->receiveEvent(voice, gateType, velocity, pitch, hostInfo);
}

// ---- construction and names ----

namespace {

// Rounds up to a multiple of 16 and treats a negative size as 0: 1 gives 16, 16 stays 16, 17 gives
// 32.
int32_t roundUp16(int32_t bytes) { return (std::max(bytes, 0) + 15) & ~15; }

}  // namespace

// Splits one text into two names. "LFO 1: Rate" gets the short name "LFO 1", and getLongName later
// finds "Rate" behind the colon. A null name becomes "untitled".
AM_AudioObject::AM_AudioObject(AM_AudioMan* owner, const char* name) : AM_Tree(AM_Kind::kAudioObject), owner_(owner) {
    const char* source = name != nullptr ? name : "untitled";
    const size_t length = std::strlen(source);
    if (length > static_cast<size_t>(kNameLength))
        AM_STD::log("AM_AudioObject: name \"%s\" is longer than %d characters and is cut", source, kNameLength);
    // No terminator is copied, so the array has to be zeroed beforehand and have room for one
    // character more than kNameLength.
    std::memcpy(fullName_, source, std::min(length, static_cast<size_t>(kNameLength)));
    size_t shortLength = 0;
    // The short name ends at the first colon, at the end of the text or after 7 characters,
    // whichever comes first.
    while (shortLength < 7 && fullName_[shortLength] != 0 && fullName_[shortLength] != ':')
        ++shortLength;
    std::memcpy(shortName_, fullName_, shortLength);
    // A cut can leave blanks at the end, which would defeat the exact comparisons in the short
    // name searches. "Filter Env" is cut to "Filter " and trimmed to "Filter".
    while (shortLength > 0 && shortName_[shortLength - 1] == ' ')
        shortName_[--shortLength] = 0;
}

// Gives up this object's hold on the shared memory record and logs the mean render cost if any
// time was measured. 500 microseconds over 48000 frames print as 10, because the division drops
// the fraction.
AM_AudioObject::~AM_AudioObject() {
    releaseSharedMemory();
    if (timing_[0] != 0) {
        // timing_[0]: microseconds spent rendering, timing_[1]: frames rendered.
        const uint64_t perThousand = timing_[1] != 0 ? timing_[0] * 1000 / timing_[1] : 0;
        AM_STD::log("%s took %d microseconds for 1000 samples", fullName_, static_cast<int32_t>(perThousand));
    }
}

// Returns the text after the first colon, less one blank, or the full name when there is no colon.
// The pointer leads into fullName_, so it is valid no longer than the object.
const char* AM_AudioObject::getLongName() const {
    const char* colon = std::strchr(fullName_, ':');
    if (colon == nullptr)
        return fullName_;
    ++colon;
    if (*colon == ' ')
        ++colon;
    return colon;
}

bool AM_AudioObject::hasShortName(const char* text) { return text != nullptr && std::strcmp(text, shortName_) == 0; }

AM_AudioObject* AM_AudioObject::asAudioObject(AM_Tree* node) {
    return node != nullptr ? dynamic_cast<AM_AudioObject*>(node) : nullptr;
}

// Searches depth first: this object, its subtree, then the following siblings with theirs. Start
// at the root to cover the whole tree.
AM_AudioObject* AM_AudioObject::findObjectByIndex(int32_t index) {
    if (objectIndex_ == index)
        return this;
    if (AM_AudioObject* child = firstChildObject())
        if (AM_AudioObject* found = child->findObjectByIndex(index))
            return found;
    if (AM_AudioObject* next = nextSiblingObject())
        return next->findObjectByIndex(index);
    return nullptr;
}

AM_AudioObject* AM_AudioObject::findByFullName(const char* name) {
    if (name != nullptr && std::strcmp(fullName_, name) == 0)
        return this;
    if (AM_AudioObject* child = firstChildObject())
        if (AM_AudioObject* found = child->findByFullName(name))
            return found;
    if (AM_AudioObject* next = nextSiblingObject())
        return next->findByFullName(name);
    return nullptr;
}

// When several modules share a short name, the first one in tree order is returned: a parent
// before its children, an earlier sibling before a later one.
AM_AudioObject* AM_AudioObject::findByShortName(const char* name) {
    if (name != nullptr && std::strcmp(shortName_, name) == 0)
        return this;
    if (AM_AudioObject* child = firstChildObject())
        if (AM_AudioObject* found = child->findByShortName(name))
            return found;
    if (AM_AudioObject* next = nextSiblingObject())
        return next->findByShortName(name);
    return nullptr;
}

// Links the child and hands it this object's module tag. A short name that is already taken is
// logged but does not stop the child from being added.
void AM_AudioObject::add(AM_Tree* child) {
    AM_AudioObject* object = asAudioObject(child);
    if (object != nullptr) {
        if (AM_AudioObject* root = asAudioObject(getRoot())) {
            // The search has to run before the child is linked, or it could find the child itself
            // and report a conflict with it. The names deeper in the child's own subtree are not
            // compared.
            if (AM_AudioObject* existing = root->findByShortName(object->shortName_))
                AM_STD::log("AM_AudioObject::add: new item \"%s\" is conflicting with module \"%s\"", object->fullName_,
                            existing->fullName_);
        }
    }
    AM_Tree::add(child);
    // The tag goes to the child's whole subtree but not to its siblings, so children added earlier
    // keep the tags they have.
    if (object != nullptr)
        object->setModuleTag(moduleTag_, true, false);
}

// ---- tree messages ----

void AM_AudioObject::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    // Each numbering or table case handles this object alone. The counter or table behind out
    // carries the running state from one object to the next, so all objects of a pass must get the
    // same pointer.
    switch (message) {
    case AM_TreeMsg::kInterCom:
        if (auto* channel = dynamic_cast<AM_InterComSource*>(sender))
            receiveCom(channel->getCurrentSubject(), channel->getCurrentBody());
        return;
    case AM_TreeMsg::kFillModuleTable: {
        auto* table = static_cast<AM_ModuleEntry*>(out);
        if (table == nullptr || objectIndex_ < 0)
            return;
        // The object index is the position in the table, so the table needs an entry for each
        // numbered object. An object that has no number yet, with a negative index, has left
        // above.
        AM_ModuleEntry& entry = table[objectIndex_];
        std::memcpy(entry.shortName, shortName_, sizeof(entry.shortName));
        // Clearing the entry and copying one character less than its size keeps a long name
        // terminated when it is cut.
        std::memset(entry.longName, 0, sizeof(entry.longName));
        std::strncpy(entry.longName, getLongName(), sizeof(entry.longName) - 1);
        entry.objectIndex = objectIndex_;
        entry.moduleTag = moduleTag_;
        entry.marker = moduleMarker_;
        return;
    }
    case AM_TreeMsg::kNumberModulators: {
        auto* counter = static_cast<int32_t*>(out);
        if (counter == nullptr || modulatorCount_ <= 0)
            return;
        // The object takes a run of consecutive numbers and moves the counter past it. From a
        // counter of 22, three modulators get 22, 23 and 24, and the next object starts at 25. The
        // counter has to start at 1 or higher, because number n uses bit n - 1 below.
        firstModulator_ = *counter;
        *counter += modulatorCount_;
        for (int32_t n = firstModulator_; n < firstModulator_ + modulatorCount_; ++n) {
            // Two words of 23 bits each hold 46 modulators. Numbers 1 to 23 use bits 0 to 22 of
            // the first word, and 24 to 46 use bits 0 to 22 of the second. usesModulators tests
            // these bits.
            AM_ASSERT(n <= AM_kMaxModulators, "Modulators exceed 46, need to increse ModUsageBits");
            if (n <= 23)
                usageWords_[0] |= 1u << (n - 1);
            else
                usageWords_[1] |= 1u << (n - 24);
        }
        return;
    }
    case AM_TreeMsg::kNumberValueSlots: {
        auto* counter = static_cast<int32_t*>(out);
        if (counter == nullptr || valueSlotCount_ == 0)
            return;
        // Works like the modulator run: the first slot is remembered and the counter moves on by
        // the number of slots. Objects without slots leave the counter alone.
        firstValueSlot_ = *counter;
        *counter += valueSlotCount_;
        return;
    }
    case AM_TreeMsg::kModulatorNames: {
        auto* table = static_cast<ModSourceName*>(out);
        if (table == nullptr)
            return;
        // The table is indexed by the modulator numbers given out in kNumberModulators, so that
        // pass must have run first.
        for (int32_t i = 0; i < modulatorCount_; ++i)
            getModSourceName(i, &table[firstModulator_ + i]);
        return;
    }
    case AM_TreeMsg::kNumberObjects: {
        auto* counter = static_cast<int32_t*>(out);
        // The object keeps the old counter value, so numbering from 0 gives indices that fit a
        // table with as many entries as there are objects.
        if (counter != nullptr)
            objectIndex_ = (*counter)++;
        return;
    }
    case AM_TreeMsg::kObjectTable: {
        auto* table = static_cast<AM_AudioObject**>(out);
        if (table != nullptr && objectIndex_ >= 0)
            table[objectIndex_] = this;
        return;
    }
    case AM_TreeMsg::kDiagnosticBlock:
        // The block behind out must be at least as large as diagnostics_, since its size is not
        // passed along.
        if (out != nullptr)
            std::memcpy(diagnostics_, out, sizeof(diagnostics_));
        return;
    case AM_TreeMsg::kNumberCircuits: {
        auto* counter = static_cast<int32_t*>(out);
        // Circuits get a second, denser numbering of their own. kCircuitTable then maps a circuit
        // index back to the object index, so both numberings must be done before it.
        if (counter != nullptr && isCircuit())
            circuitIndex_ = (*counter)++;
        return;
    }
    case AM_TreeMsg::kCircuitTable: {
        auto* table = static_cast<int32_t*>(out);
        if (table != nullptr && circuitIndex_ >= 0)
            table[circuitIndex_] = objectIndex_;
        return;
    }
    case AM_TreeMsg::kPrintDiagnostics:
        printDiagnostics(0);
        return;
    default:
        AM_Tree::receiveMessage(sender, message, argument, out);
        return;
    }
}

// ---- small virtuals ----

void AM_AudioObject::tracePoint(const char*) {}

// Adds up the latencies along the chain: this object when active, the children when it is a
// circuit, and the siblings that follow. Children of an object that is not a circuit add nothing.
// Children of an inactive circuit are still asked and decide by their own activity.
int32_t AM_AudioObject::getActiveLatency() {
    int32_t sum = checkActive() ? latency_ : 0;
    if (isCircuit())
        if (AM_AudioObject* child = firstChildObject())
            sum += child->getActiveLatency();
    if (AM_AudioObject* next = nextSiblingObject())
        sum += next->getActiveLatency();
    return sum;
}

void AM_AudioObject::setChainTag(int32_t value) {
    chainTag_ = value;
    if (AM_AudioObject* child = firstChildObject())
        child->setChainTag(value);
}

const ParamInfo* AM_AudioObject::getParameterInfo(int32_t) { return nullptr; }

int32_t AM_AudioObject::getValueStrings(int32_t, const AM_ValueName** names) {
    // Clearing the pointer keeps a caller from reading a list left over from an earlier call when
    // there are no names.
    if (names != nullptr)
        *names = nullptr;
    return 0;
}

void* AM_AudioObject::getParameterPointer(int32_t) { return nullptr; }

// Reads the value straight from the module's own storage, and gives 0 when the module exposes no
// pointer.
float AM_AudioObject::getParameterValue(int32_t index) {
    void* pointer = getParameterPointer(index);
    if (pointer == nullptr)
        return 0.0f;
    const ParamInfo* info = getParameterInfo(index);
    // A stepped parameter is stored as an int32_t and has to be read as one; its bits taken as a
    // float would give a meaningless number. Without an info record the storage is read as a
    // float.
    if (info != nullptr && info->type == AM_ParamType::kStepped)
        return static_cast<float>(*static_cast<int32_t*>(pointer));
    return *static_cast<float*>(pointer);
}

void* AM_AudioObject::getParameterData(int32_t) { return nullptr; }
void AM_AudioObject::parameterChanged(int32_t*, float*, float*) {}
void AM_AudioObject::setParameterComplex(int32_t, const void*) {}
bool AM_AudioObject::executeCommand(const char*) { return false; }

void AM_AudioObject::setOwnParameter(int32_t index, float value, bool notify) {
    if (owner_ == nullptr)
        return;
    // Modules count their parameters from 0, while the owner uses tree-wide indices. Local
    // parameter 2 of a module whose first index is 40 is number 42 for the owner.
    const int32_t global = index + firstParameterIndex_;
    owner_->setParameterValue(global, value, 0);
    // The notification follows the write, so a receiver that asks the owner for the value does not
    // get the one from before this call.
    if (notify)
        owner_->notifyWrapper(1, global);
}

float AM_AudioObject::getOwnParameter(int32_t index) {
    return owner_ != nullptr ? owner_->getParameterValue(index + firstParameterIndex_) : 0.0f;
}

// A plain function that forwards to the virtual process of the module in the record, so a callback
// pointer can serve modules of different classes. The record's module must not be null.
void AM_processModule(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo) {
    record->module->process(firstTick, tickCount, record, hostInfo);
}

AM_ProcessCallback AM_AudioObject::getProcessCallback(AM_HostInfo*) { return &AM_processModule; }

void AM_AudioObject::process(int32_t*, int32_t*, AM_ModuleRecord*, AM_HostInfo*) {}

void AM_AudioObject::getModSourceName(int32_t source, ModSourceName* out) {
    if (out == nullptr)
        return;
    char text[64];
    // A single source goes by the module's long name alone. Several are told apart by a number
    // from 0, as in "Env 0" and "Env 1".
    if (modulatorCount_ < 2)
        std::snprintf(text, sizeof(text), "%s", getLongName());
    else
        std::snprintf(text, sizeof(text), "%s %d", getLongName(), static_cast<int>(source));
    out->setName(text);
    out->count = 1;
    out->flags = 0xa0000;
}

// Passing toSiblings as true to the first child makes the tag reach all children and not just the
// first. Whether the siblings of this object are included is up to the caller.
void AM_AudioObject::setModuleTag(int32_t value, bool toSubtree, bool toSiblings) {
    moduleTag_ = value;
    if (toSubtree)
        if (AM_AudioObject* child = firstChildObject())
            child->setModuleTag(value, true, true);
    if (toSiblings)
        if (AM_AudioObject* next = nextSiblingObject())
            next->setModuleTag(value, toSubtree, true);
}

int32_t AM_AudioObject::changeUseCount(bool inUse) {
    const int32_t delta = inUse ? 1 : -1;
    useCount_ += delta;
    // The generation is raised after the count and with release order, so a thread that sees the
    // new generation through an acquire load also sees the count change before it.
    useGeneration_.fetch_add(1, std::memory_order_release);
    return delta;
}

bool AM_AudioObject::isInUse() {
    // A module in use itself is in use whatever its children are: the render asks every block.
    if (useCount_ != 0 || isCircuit())
        return useCount_ != 0;
    // Reached with a count of 0 on an object that is not a circuit: it counts as in use as soon as
    // one child does. A circuit goes by its own count alone, whatever its children report.
    for (AM_AudioObject* c = firstChildObject(); c != nullptr; c = c->nextSiblingObject())
        if (c->isInUse())
            return true;
    return false;
}

// Groups slots that arrive in a row with the same key pair. The result is the slot that came
// before in the group, or null when the slot opens a new group. With keys (1,2), (1,2), (3,4)
// after a different key, the calls return null, the first slot and null.
AM_ModulationSlot* AM_AudioObject::attachModulationSlot(AM_ModulationSlot* slot, int32_t keyLow, int32_t keyHigh) {
    // A node of the view kind passes the slot up to its parent, and keeps it itself when it has no
    // parent.
    if ((categoryMask_ & AM_Kind::kViewMan) != 0)
        if (AM_AudioObject* parent = parentObject())
            return parent->attachModulationSlot(slot, keyLow, keyHigh);
    AM_ModulationSlot* previous = lastSlot_;
    lastSlot_ = slot;
    if (keyLow == slotKey_[0] && keyHigh == slotKey_[1])
        return previous;
    slotKey_[0] = keyLow;
    slotKey_[1] = keyHigh;
    // firstSlot_ marks the start of the newest group, while lastSlot_ moves on with every slot
    // kept here.
    firstSlot_ = slot;
    return nullptr;
}

void AM_AudioObject::printDiagnostics(int32_t) {
    const char* dashes = "--------------------------------------------------------------------";
    AM_STD::logString(dashes);
    AM_STD::log("DataDiagnostics Object %s:", fullName_);
    AM_STD::logString(dashes);
}

void AM_AudioObject::printTestValue(const char* label) {
    if (testValue_ == nullptr)
        AM_STD::log("#TEST# NULL @ %s - (%s)\n", label, fullName_);
    else if (*testValue_ != 0.0f)
        AM_STD::log("#TEST# %f @ %s - (%s)\n", static_cast<double>(*testValue_), label, fullName_);
}

// Changes this object's own parameters by an amount in percent. Parameters without a global
// number, without info, flagged against it or of another type than stepped and continuous keep
// their values.
void AM_AudioObject::randomizeParameters(float amount, bool post) {
    if (owner_ == nullptr)
        return;
    for (int32_t i = 0; i < parameterCount_; ++i) {
        const int32_t global = owner_->getParameterIndex(objectIndex_, i);
        if (global < 0)
            continue;
        const ParamInfo* info = getParameterInfo(i);
        if (info == nullptr || (info->flags & AM_ParamFlag::kNoRandomise) != 0)
            continue;
        if (info->type != AM_ParamType::kStepped && info->type != AM_ParamType::kContinuous)
            continue;
        AM_MwcRandom& random = owner_->getRandom();
        const float current = owner_->getParameterValue(global);
        float value;
        if (info->type == AM_ParamType::kContinuous) {
            const float r = random.next();
            // Moves the value by amount percent of the way to a random point in the range. With a
            // range of 0 to 10, a draw of 0.5, a current value of 1 and an amount of 50, the
            // target is 5 and the result is 3.
            value = current + amount * 0.01f * (info->minValue + (info->maxValue - info->minValue) * r - current);
        } else {
            // A step cannot move part of the way, so the amount acts as a chance. A draw of 0.4
            // gives p = 60: an amount of 80 picks a new random step, an amount of 50 keeps the
            // current one. A draw of 0.8 gives p = 120, and an amount of 80 then leads to the
            // default value.
            const float p = 150.0f * random.next();
            const float base = p > 100.0f ? info->defaultValue : current;
            if (amount > p)
                value = std::round(info->minValue + (info->maxValue - info->minValue) * random.next());
            else
                value = base;
        }
        if (post)
            owner_->postParameterValue(global, value, false);
        else
            owner_->setParameterValue(global, value, 0);
    }
}

// Threads the MIDI links of the tree into one list, parents before children and children before
// later siblings. It takes the current tail and returns the new one, so the caller must keep the
// head itself.
AM_MidiEventChain* AM_AudioObject::collectMidiChain(AM_MidiEventChain* last) {
    if ((categoryMask_ & AM_Kind::kMidiChain) != 0) {
        AM_MidiEventChain* link = this;
        // Clearing the link first drops what an earlier collection left behind, so the new tail
        // really ends the list.
        link->nextMidiLink = nullptr;
        if (last != nullptr)
            last->nextMidiLink = link;
        last = link;
    }
    if (AM_AudioObject* child = firstChildObject())
        last = child->collectMidiChain(last);
    if (AM_AudioObject* next = nextSiblingObject())
        last = next->collectMidiChain(last);
    return last;
}

// Builds the gate list in the same way and order as collectMidiChain; the tail goes in and the new
// tail comes out.
AM_GateEventChain* AM_AudioObject::collectGateChain(AM_GateEventChain* last) {
    if ((categoryMask_ & AM_Kind::kGateChain) != 0) {
        AM_GateEventChain* link = this;
        link->nextGateLink = nullptr;
        if (last != nullptr)
            last->nextGateLink = link;
        last = link;
    }
    if (AM_AudioObject* child = firstChildObject())
        last = child->collectGateChain(last);
    if (AM_AudioObject* next = nextSiblingObject())
        last = next->collectGateChain(last);
    return last;
}

// ---- state layout ----

int32_t AM_AudioObject::sumStateSize() {
    // Besides returning the size, this stores stateWords_, which layoutState and getChannelState
    // rely on. A state of 20 bytes on 2 channels is rounded to 32 bytes each, which makes 16 words
    // or 64 bytes.
    const int32_t rounded = roundUp16(getStateSize());
    stateWords_ = rounded * channelCount_ / 4;
    // Every channel copy takes room in the arena, as the layout gives it.
    int32_t size = stateWords_ * 4;
    // The child's sum already includes its siblings, so one multiplication makes room for a copy
    // of the whole group of children per voice.
    if (AM_AudioObject* child = firstChildObject())
        size += child->sumStateSize() * voiceReplication_;
    if (AM_AudioObject* next = nextSiblingObject())
        size += next->sumStateSize();
    return size;
}

int32_t AM_AudioObject::sumSharedStateSize() {
    // Shared state is laid out once, so neither the channel count nor the voice replication enters
    // the sum.
    const int32_t rounded = roundUp16(getSharedStateSize());
    sharedWords_ = rounded / 4;
    int32_t size = rounded;
    if (AM_AudioObject* child = firstChildObject())
        size += child->sumSharedStateSize();
    if (AM_AudioObject* next = nextSiblingObject())
        size += next->sumSharedStateSize();
    return size;
}

// Hands out the arena in tree order by moving two cursors: own state first, then the children,
// their voice copies and the later siblings. The arena must be at least as large as the two sums,
// since nothing is checked here.
void AM_AudioObject::layoutState(uint8_t*& voiceCursor, uint8_t*& sharedCursor, AM_HostInfo* hostInfo) {
    voiceState_ = voiceCursor;
    sharedState_ = sharedCursor;
    voiceCursor += static_cast<ptrdiff_t>(stateWords_) * 4;
    sharedCursor += static_cast<ptrdiff_t>(sharedWords_) * 4;
    if (AM_AudioObject* child = firstChildObject()) {
        child->layoutState(voiceCursor, sharedCursor, hostInfo);
        // The children have been through stateReady by now, so the copies start from the state it
        // prepared. The copies must get their room before the next sibling is laid out. With 96
        // bytes of children and 4 voices, the layout moved the cursor by 96 and this adds 288,
        // together the 384 that sumStateSize counted.
        if (voiceReplication_ > 1) {
            const int32_t childSize = child->sumStateSize();
            child->setVoiceReplicas(voiceReplication_, childSize);
            voiceCursor += (static_cast<ptrdiff_t>(childSize) * (voiceReplication_ - 1)) & ~static_cast<ptrdiff_t>(3);
        }
    }
    if (AM_AudioObject* next = nextSiblingObject())
        next->layoutState(voiceCursor, sharedCursor, hostInfo);
    stateReady(hostInfo);
}

void AM_AudioObject::stateReady(AM_HostInfo*) {}

// Copies the first voice's state to the other voices for this object, its subtree and its later
// siblings. The stride is the size of the whole group, so an object sits at the same offset in
// each copy. With 4 voices and a stride of 96 the copies start 96, 192 and 288 bytes further on.
void AM_AudioObject::setVoiceReplicas(int32_t count, int32_t stride) {
    replicaCount_ = count;
    replicaStride_ = stride;
    const ptrdiff_t step = stride & ~3;
    if (voiceState_ != nullptr && stateWords_ > 0)
        for (int32_t k = 1; k < count; ++k)
            std::memcpy(voiceState_ + k * step, voiceState_, static_cast<size_t>(stateWords_) * 4);
    if (AM_AudioObject* child = firstChildObject())
        child->setVoiceReplicas(count, stride);
    if (AM_AudioObject* next = nextSiblingObject())
        next->setVoiceReplicas(count, stride);
    voicesChanged();
}

uint8_t* AM_AudioObject::getChannelState(int32_t channel) {
    // (The first channel's state, the one asked for in every block, starts the slice.)
    if (voiceState_ == nullptr || channelCount_ <= 0 || channel == 0)
        return voiceState_;
    // Dividing the slice by the channel count gives back the rounded size of one channel: 16 words
    // on 2 channels put channel 1 at byte 32. The channel must be below channelCount_.
    return voiceState_ + static_cast<ptrdiff_t>(channel) * (stateWords_ * 4 / channelCount_);
}

// Works from the bottom up: the object refreshes its own callbacks after its subtree and its later
// siblings have done so.
void AM_AudioObject::refreshTreeCallbacks() {
    if (AM_AudioObject* child = firstChildObject())
        child->refreshTreeCallbacks();
    if (AM_AudioObject* next = nextSiblingObject())
        next->refreshTreeCallbacks();
    refreshCallbacks();
}

void AM_AudioObject::prepareTree() {
    if (AM_AudioObject* child = firstChildObject())
        if (checkActive())
            child->prepareTree();
    if (AM_AudioObject* next = nextSiblingObject())
        next->prepareTree();
    prepare();
}

void AM_AudioObject::randomizeTree(float amount, bool post) {
    if (AM_AudioObject* child = firstChildObject())
        child->randomizeTree(amount, post);
    if (AM_AudioObject* next = nextSiblingObject())
        next->randomizeTree(amount, post);
    randomizeParameters(amount, post);
}

// ---- global parameter numbering ----

int32_t AM_AudioObject::getNumParameters(bool recursive) {
    // The recursive count includes the later siblings, so asking the first child gives the total
    // of the whole group of children. The index lookups below depend on this.
    int32_t count = parameterCount_;
    if (recursive) {
        if (AM_AudioObject* child = firstChildObject())
            count += child->getNumParameters(true);
        if (AM_AudioObject* next = nextSiblingObject())
            count += next->getNumParameters(true);
    }
    return count;
}

// The index is relative to this object: own parameters come first, then those of the children,
// then those of the later siblings. With 3 own parameters and 5 below, index 4 is the children's
// number 1, and index 9 is number 1 from the next sibling on.
const ParamInfo* AM_AudioObject::getParameterInfoRecursive(int32_t globalIndex) {
    if (globalIndex < 0)
        return nullptr;
    if (globalIndex < parameterCount_) {
        const ParamInfo* info = getParameterInfo(globalIndex);
        if (info == nullptr) {
            AM_STD::log("getParameterInfo ( %d ) is NULL in %s", globalIndex, fullName_);
            AM_ASSERT(false, "Object does not return ParameterInfo for declared numer of parameters");
        }
        return info;
    }
    int32_t g = globalIndex - parameterCount_;
    const ParamInfo* fromChild = nullptr;
    if (AM_AudioObject* child = firstChildObject()) {
        fromChild = child->getParameterInfoRecursive(g);
        g -= child->getNumParameters(true);
    }
    // A g that is still 0 or more lies beyond the children, so the search goes on with the
    // siblings. A negative one means the child's answer stands.
    if (g >= 0)
        if (AM_AudioObject* next = nextSiblingObject())
            return next->getParameterInfoRecursive(g);
    return fromChild;
}

// Follows the same order as getParameterInfoRecursive, but copies the record and adds where the
// parameter lives. When it returns false, out has not been written.
bool AM_AudioObject::copyParameterInfo(int32_t globalIndex, ParamInfo* out) {
    if (globalIndex < 0 || out == nullptr)
        return false;
    if (globalIndex < parameterCount_) {
        const ParamInfo* info = getParameterInfoRecursive(globalIndex);
        if (info == nullptr)
            return false;
        *out = *info;
        out->ownerIndex = objectIndex_;
        // Each level has taken off the parameters before it, so what is left here is the index
        // within the owning module.
        out->localIndex = globalIndex;
        return true;
    }
    int32_t g = globalIndex - parameterCount_;
    if (AM_AudioObject* child = firstChildObject()) {
        if (child->copyParameterInfo(g, out))
            return true;
        g -= child->getNumParameters(true);
    }
    if (g >= 0)
        if (AM_AudioObject* next = nextSiblingObject())
            return next->copyParameterInfo(g, out);
    return false;
}

void* AM_AudioObject::getParameterPointerRecursive(int32_t globalIndex) {
    if (globalIndex < 0)
        return nullptr;
    if (globalIndex < parameterCount_)
        return getParameterPointer(globalIndex);
    int32_t g = globalIndex - parameterCount_;
    void* fromChild = nullptr;
    if (AM_AudioObject* child = firstChildObject()) {
        const int32_t childCount = child->getNumParameters(true);
        if (g < childCount)
            fromChild = child->getParameterPointerRecursive(g);
        g -= childCount;
    }
    if (g >= 0)
        if (AM_AudioObject* next = nextSiblingObject())
            return next->getParameterPointerRecursive(g);
    return fromChild;
}

// ---- activity ----

bool AM_AudioObject::usesModulators(const AM_HostInfo* hostInfo) {
    // Only objects of the mixer kind that are not forced active depend on the modulators. The
    // others report true, even without host info.
    if ((categoryMask_ & AM_Kind::kForcedActive) != 0 || (categoryMask_ & AM_Kind::kAudioMixer) == 0)
        return true;
    if (hostInfo == nullptr)
        return false;
    // The render updates the active modulators while a state is written on another thread.
    auto word = [](const float& cell) {
        // Relaxed order is enough because each word is tested by itself; the load just has to be
        // whole. atomic_ref needs a cell that is not const, hence the cast.
        return std::atomic_ref<float>(const_cast<float&>(cell)).load(std::memory_order_relaxed);
    };
    return (usageWords_[0] & AM_modulatorBits(word(hostInfo->activeModulators1))) != 0 ||
           (usageWords_[1] & AM_modulatorBits(word(hostInfo->activeModulators2))) != 0;
}

bool AM_AudioObject::isActive(int32_t) {
    // Forcing wins over the parents: a forced object is active even below an inactive one.
    if ((categoryMask_ & AM_Kind::kForcedActive) != 0)
        return true;
    if (AM_AudioObject* parent = parentObject())
        if (!parent->isActive(objectIndex_))
            return false;
    return usesModulators(owner_ != nullptr ? owner_->getHostInfo() : nullptr);
}

void AM_AudioObject::setForcedActive(bool on) {
    if (on)
        categoryMask_ |= AM_Kind::kForcedActive;
    else
        categoryMask_ &= ~AM_Kind::kForcedActive;
}

void AM_AudioObject::receiveCom(const char*, const char*) {}

void AM_AudioObject::setChannelOffsets(int32_t input, int32_t output) {
    inputChannelOffset_ = input;
    outputChannelOffset_ = output;
}

void AM_AudioObject::setSideChainBuffer(int32_t sideChain) {
    AM_STD::log("ALERT! AM_AudioObject::setSideChainBuffer called on side chain agnostic module %s SideChain: %d\n",
                fullName_, sideChain);
}

// ---- shared memory ----

uint8_t* AM_AudioObject::getSharedMemory(int32_t bytes) {
    // The first request makes a record with this object as its creator and one holder. Later
    // requests up to the current size return the same block.
    if (sharedMemory_ == nullptr) {
        sharedMemory_ = new AM_SharedMemoryRec;
        sharedMemory_->creator = this;
        sharedMemory_->count = 1;
    }
    if (sharedMemory_->size < bytes) {
        // Other holders may have kept the data's address, so shared data never moves.
        if (sharedMemory_->count > 1) {
            AM_STD::log("%s can't grow shared memory of %d bytes to %d while it is shared", fullName_,
                        sharedMemory_->size, bytes);
            return nullptr;
        }
        // Growing starts afresh: the old contents are freed, not copied, and the new block is
        // zeroed. A caller that needs the data has to save it first.
        if (sharedMemory_->data != nullptr)
            AM_FREE(sharedMemory_->data);
        sharedMemory_->data = static_cast<uint8_t*>(AM_ALLOC(bytes));
        if (sharedMemory_->data != nullptr)
            std::memset(sharedMemory_->data, 0, static_cast<size_t>(bytes));
        sharedMemory_->size = bytes;
    }
    return sharedMemory_->data;
}

// Joins a record that another object made. The result is the record this object really holds
// afterwards, which is the old one when it already had one; null lets go of the current record.
AM_SharedMemoryRec* AM_AudioObject::setSharedMemory(AM_SharedMemoryRec* record) {
    if (record == nullptr) {
        releaseSharedMemory();
        return nullptr;
    }
    if (sharedMemory_ != nullptr) {
        // Setting the same record again is accepted quietly and does not raise the count, so one
        // release per object stays enough.
        if (sharedMemory_ != record)
            AM_STD::log("Duplicate Shared Memory Pointer ERROR in %s", fullName_);
        return sharedMemory_;
    }
    sharedMemory_ = record;
    ++record->count;
    return record;
}

void AM_AudioObject::releaseSharedMemory() {
    AM_SharedMemoryRec* record = sharedMemory_;
    // Clearing the pointer first makes a second call harmless, such as the one from the destructor
    // after an explicit release.
    sharedMemory_ = nullptr;
    if (record == nullptr || --record->count > 0)
        return;
    // Reached by the last holder, which need not be the creator. The data goes before the record
    // because the record holds the pointer to it.
    AM_STD::log("%s deletes sharedMemoryRec of size %d", fullName_, record->size);
    if (record->data != nullptr)
        AM_FREE(record->data);
    delete record;
}
