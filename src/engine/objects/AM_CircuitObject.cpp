/*
 * Runs the child modules of a circuit for each audio block, in an order that can be edited while
 * rendering goes on. stateReady lays out the shared block (header, active table, module records)
 * and fills the writer's tables; edits change those tables under writerLock_, and publish copies
 * them into a reader-counted run list that the render takes without a lock. runBlock handles
 * pending switches, runs the list's modules between matrixApply and matrixUndo, and keeps what it
 * learned about them for the next block. A module switched on or off is crossfaded against its
 * input, which may span several blocks.
 */
#include "engine/objects/AM_CircuitObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "foundation/AM_Log.h"

namespace {

// Gives the next multiple of 16: 1 becomes 16, 16 stays 16 and 17 becomes 32.
int32_t roundUp16(size_t bytes) { return static_cast<int32_t>((bytes + 15) & ~static_cast<size_t>(15)); }

// Record fields that other threads read while the audio thread writes them.
int32_t loadFlags(const AM_ModuleRecord& r) {
    return std::atomic_ref<const int32_t>(r.flags).load(std::memory_order_relaxed);
}
// switchRecord loads the flags, changes a bit and stores them in separate steps, so each store is
// atomic but the whole change is not. Two threads switching the same record could lose a bit.
void storeFlags(AM_ModuleRecord& r, int32_t flags) {
    std::atomic_ref<int32_t>(r.flags).store(flags, std::memory_order_relaxed);
}
uint8_t loadFading(const AM_ModuleRecord& r) {
    return std::atomic_ref<const uint8_t>(r.fading).load(std::memory_order_relaxed);
}
void storeFading(AM_ModuleRecord& r, uint8_t fading) {
    std::atomic_ref<uint8_t>(r.fading).store(fading, std::memory_order_relaxed);
}

const AM_ValueName kOffOn[2] = {"Off", "On"};

// stateReady copies this template for each active parameter and then gives the copy its module's
// names. getParameterInfo hands out the template itself while those copies don't exist yet.
const ParamInfo& activeTemplate() {
    static const ParamInfo info = [] {
        ParamInfo p("#short", "Active %s", AM_ParamType::kStepped, 0.0f, 1.0f, 1.0f, "");
        p.flags = 0x84;
        return p;
    }();
    return info;
}

const ParamInfo& syncTriggerInfo() {
    static const ParamInfo info = [] {
        ParamInfo p("CiTr", "Sync Trigger", AM_ParamType::kStepped, 0.0f, 1.0f, 1.0f, "");
        p.flags = 0x104;
        return p;
    }();
    return info;
}

// The parameter copy of a module is taken per thread: voice workers run modules at once.
alignas(16) thread_local uint8_t t_scratch[AM_CircuitObject::kScratchBytes];

// The last control value of the run in a source's section; an unwritten section counts as 0.
float readSource(const AM_HostInfo* h, int32_t source, int32_t lastIndex) {
    // Source 0 stands for no source and reads as 0, as does a host without modulation values.
    if (source <= 0 || h->modulationValues == nullptr)
        return 0.0f;
    // The row count bounds the index; a host that leaves it at 0 is measured by its modulator
    // count instead. With 12 rows, sources 1 to 11 are read and source 12 gives 0.
    const int32_t rows = h->modulationRowCount > 0 ? h->modulationRowCount : h->modulatorCount;
    if (source >= rows)
        return 0.0f;
    const float v = h->modulationValues[AM_HostInfo::kControlValuesPerRow * source + lastIndex];
    return v == AM_HostInfo::kUnwrittenRow ? 0.0f : v;
}

}  // namespace

// ---- run lists ----

AM_CircuitObject::RunListReader::RunListReader(const AM_CircuitObject& circuit) : list_(circuit.acquireRunList()) {}

// Giving the count back is what lets publish reuse the list, so no pointer into it may outlive the
// reader.
AM_CircuitObject::RunListReader::~RunListReader() {
    if (list_ != nullptr)
        list_->readers.fetch_sub(1);
}

// Returns the published list with one reader counted, which the caller must give back with
// fetch_sub. Between the load and the count a writer may have published another list and begun to
// refill this one, so the pointer is compared again; on a mismatch the count is dropped and the
// loop starts over without having read any entry. The sequentially consistent operations matter:
// the count has to be visible before the second load is made.
AM_CircuitObject::RunList* AM_CircuitObject::acquireRunList() const {
    for (;;) {
        RunList* list = published_.load();
        if (list == nullptr)
            return nullptr;
        list->readers.fetch_add(1);
        // Still published after the reader registered: the writer will not reuse it now.
        if (published_.load() == list)
            return list;
        list->readers.fetch_sub(1);
    }
}

// With one renderer the circuit holds its list in blockList_ from block to block, and counted
// stays as the caller set it. Otherwise several voices may be in this circuit at once, so each
// call takes its own count and reports it through counted for runBlock to release.
const AM_CircuitObject::RunList* AM_CircuitObject::otherBlockList(RunList*& counted) {
    if (oneRenderer_) {
        holdPublishedList();
        return blockList_;
    }
    counted = acquireRunList();
    return counted;
}

void AM_CircuitObject::holdPublishedList() {
    // The new list is taken before the old one is let go. If both are the same list, its count
    // goes from 1 to 2 and back to 1, and never passes through 0, where a writer could claim it.
    RunList* list = acquireRunList();
    if (blockList_ != nullptr)
        blockList_->readers.fetch_sub(1);
    blockList_ = list;
}

// Callers hold writerLock_, since this reads the writer's tables. Inside a RunOrderEdit, or before
// stateReady, it does nothing, so half-made orders never reach the render.
void AM_CircuitObject::publish() {
    if (editDepth_ > 0 || !setUp_)
        return;
    RunList* target = nullptr;
    while (target == nullptr) {
        RunList* current = published_.load();
        for (RunList& list : pool_) {
            // A list can be refilled only when it is neither published nor counted by a reader.
            // When every other list is still being read, the loop yields and tries again, so a
            // publishing thread may have to wait for a render to finish.
            if (&list != current && list.readers.load() == 0) {
                target = &list;
                break;
            }
        }
        if (target == nullptr)
            std::this_thread::yield();
    }
    target->count = orderCount_;
    for (int32_t i = 0; i < orderCount_; ++i) {
        const int32_t position = order_[static_cast<size_t>(i)];
        // Entries are copied through the order: with order_ = {2, 0}, entry 0 comes from setup_[2]
        // and entry 1 from setup_[0]. The position goes along, because the render needs it to find
        // the record.
        RunEntry entry = setup_[static_cast<size_t>(position)];
        entry.position = position;
        target->entries[static_cast<size_t>(i)] = entry;
    }
    // List memory is reused, so the address alone can't tell an old order from a new one; the
    // generation can. It has to be in place before the store below makes the list visible to
    // readers.
    target->generation = ++publishedGenerations_;
    published_.store(target);
}

AM_CircuitObject::RunOrderEdit::RunOrderEdit(AM_CircuitObject& circuit) : circuit_(circuit) {
    // The lock is held for the life of the edit, not just for this line. It is recursive, so
    // setRunCount and setModule can take it again on the same thread.
    circuit_.writerLock_.lock();
    ++circuit_.editDepth_;
}

AM_CircuitObject::RunOrderEdit::~RunOrderEdit() {
    // Only the outermost edit publishes, so a run of changes appears to the render as one new
    // list. This happens before the unlock, because publish reads the tables the lock protects.
    if (--circuit_.editDepth_ == 0)
        circuit_.publish();
    circuit_.writerLock_.unlock();
}

// ---- construction and tree ----

AM_CircuitObject::AM_CircuitObject(AM_AudioMan* owner, const char* name, int32_t channels, int32_t channelBase)
    : AM_AudioObject(owner, name), channels_(channels), channelBase_(channelBase) {
    categoryMask_ |= AM_Kind::kAudioCircuit | AM_Kind::kMidiChain;
    requiredChannels_ = channels;
    parameterCount_ = 0;
    modulatorCount_ = 0;
    valueSlotCount_ = 0;
    // -1 means no request; 0 and 1 ask for off and on. A zero start would make the first pass of
    // applyPendingChanges switch every module off.
    for (std::atomic<int8_t>& r : requested_)
        r.store(-1, std::memory_order_relaxed);
}

AM_CircuitObject::~AM_CircuitObject() = default;

// A module that needs too many channels or would exceed the record limit is logged and not
// attached to the tree. Children that are not audio objects skip these checks and take no record.
void AM_CircuitObject::add(AM_Tree* child) {
    AM_AudioObject* module = asAudioObject(child);
    if (module == nullptr) {
        AM_AudioObject::add(child);
        return;
    }
    if (module->getRequiredChannels() > channels_) {
        AM_STD::log("CIRCUIT ERROR: AudioObject %s needs more Channels than available! %d vs %d", module->getName(),
                    module->getRequiredChannels(), channels_);
        return;
    }
    int32_t records = 1;
    const bool modulator = (module->getCategoryMask() & AM_Kind::kAudioModulator) != 0;
    // In a split circuit a modulator gets one record per channel group: 8 channels and a module
    // that needs 2 give 4 records. The inner max avoids a division by zero for a module that needs
    // no channels, and the outer one keeps at least one record.
    if (modulator && splitChannels_)
        records = std::max(channels_ / std::max(module->getRequiredChannels(), 1), 1);
    if (moduleCount_ + records > kMaxRecords) {
        AM_STD::log("CIRCUIT ERROR: %s can't hold module %s, it runs at most %d modules", getName(), module->getName(),
                    kMaxRecords);
        return;
    }
    AM_AudioObject::add(child);
    if (modulator && splitChannels_) {
        // The module's per-voice slice gets one copy per group of channels.
        module->setChannelCount(records);
    }
    moduleCount_ += records;
    if ((module->getCategoryMask() & AM_Kind::kHasActiveParameter) != 0) {
        ++parameterCount_;
        ++extraParameterCount_;
        ++activeCount_;
    }
}

void AM_CircuitObject::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    if (message != AM_TreeMsg::kRefreshCallbacks) {
        AM_AudioObject::receiveMessage(sender, message, argument, out);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(writerLock_);
    if (!setUp_)
        return;
    for (int32_t position = 0; position < moduleCount_; ++position) {
        AM_AudioObject* module = setupModules_[static_cast<size_t>(position)];
        if (module == nullptr)
            continue;
        // For this message, out is not an output but a filter: the shared-state address of the
        // modules to refresh, or null for all of them.
        if (out == nullptr || module->getSharedState() == out)
            setup_[static_cast<size_t>(position)].callback = module->getProcessCallback(hostInfo_);
    }
    // The writer's table alone changes nothing for the render; the new callbacks arrive with the
    // list published here.
    publish();
}

void AM_CircuitObject::refreshCallbacks() {
    std::lock_guard<std::recursive_mutex> lock(writerLock_);
    if (!setUp_)
        return;
    for (int32_t position = 0; position < moduleCount_; ++position) {
        AM_AudioObject* module = setupModules_[static_cast<size_t>(position)];
        RunEntry& entry = setup_[static_cast<size_t>(position)];
        // Only entries still without a callback are asked again; those that have one keep it.
        if (module != nullptr && entry.callback == nullptr)
            entry.callback = module->getProcessCallback(hostInfo_);
    }
    publish();
}

int32_t AM_CircuitObject::getStateSize() { return static_cast<int32_t>(sizeof(VoiceState)); }

// The parts counted here must match the layout stateReady walks through: header rounded to 16,
// active table, records. The size depends on the modules added so far, so it is final only once
// the last child is in.
int32_t AM_CircuitObject::getSharedStateSize() {
    const size_t bytes = static_cast<size_t>(roundUp16(sizeof(Header))) +
                         static_cast<size_t>(activeCount_) * sizeof(ActiveEntry) +
                         static_cast<size_t>(moduleCount_) * sizeof(AM_ModuleRecord);
    return roundUp16(bytes);
}

// Gives null before the records are laid out or for a position outside them. The pointer handed
// out is writable, so each successful call notes a record change.
AM_ModuleRecord* AM_CircuitObject::getRecord(int32_t position) const {
    Header* h = header();
    if (h == nullptr || h->records == nullptr || position < 0 || position >= h->moduleCount)
        return nullptr;
    noteRecordChange();
    return &h->records[position];
}

// In a split circuit one module can own several records; this gives the lowest position among
// them, or -1 when the module has none.
int32_t AM_CircuitObject::findRecord(const AM_AudioObject* module) const {
    Header* h = header();
    if (h == nullptr || h->records == nullptr)
        return -1;
    for (int32_t i = 0; i < h->moduleCount; ++i)
        if (h->records[i].module == module)
            return i;
    return -1;
}

// ---- set-up ----

void AM_CircuitObject::enableSyncTrigger(bool on) {
    // Without this test a repeated call would count the same parameter twice in parameterCount_.
    if (on == syncTrigger_)
        return;
    syncTrigger_ = on;
    parameterCount_ += on ? 1 : -1;
}

// Returns the zero-based position of the new routing, while the names count from 1: the first call
// names it "CrcR" and returns 0, the second names it "CrcR2" and returns 1. A full table gives -1
// and changes nothing. The values run from 0 to valueCount - 1.
int32_t AM_CircuitObject::makeRoutingParameterInfo(int32_t valueCount, const char* name, int32_t defaultValue) {
    if (static_cast<int32_t>(routing_.size()) >= kMaxRoutingParameters) {
        AM_STD::log("CIRCUIT ERROR: %s can't hold more than %d routing parameters", getName(), kMaxRoutingParameters);
        return -1;
    }
    const int32_t k = static_cast<int32_t>(routing_.size()) + 1;
    char shortName[16];
    char longName[64];
    if (k == 1) {
        std::snprintf(shortName, sizeof(shortName), "CrcR");
        std::snprintf(longName, sizeof(longName), "Circuit Routing ");
    } else {
        std::snprintf(shortName, sizeof(shortName), "CrcR%d", static_cast<int>(k));
        std::snprintf(longName, sizeof(longName), "Circuit Routing %d", static_cast<int>(k));
    }
    Routing routing;
    routing.valueCount = valueCount;
    routing.info = ParamInfo(shortName, name != nullptr && name[0] != 0 ? name : longName, AM_ParamType::kStepped, 0.0f,
                             static_cast<float>(valueCount - 1), static_cast<float>(defaultValue), "");
    routing.info.flags = 0x84;
    routing_.push_back(routing);
    ++parameterCount_;
    ++extraParameterCount_;
    return k - 1;
}

void AM_CircuitObject::setRoutingValueNames(int32_t position, const AM_ValueName* names) {
    // Only the pointer is kept, so the names must outlive the circuit's use of them.
    // getValueStrings reports valueCount entries for them, so the array needs at least that many.
    if (position >= 0 && position < static_cast<int32_t>(routing_.size()))
        routing_[static_cast<size_t>(position)].names = names;
}

int32_t AM_CircuitObject::getRoutingValue(int32_t position) {
    Header* h = header();
    if (h == nullptr || position < 0 || position >= static_cast<int32_t>(routing_.size()))
        return 0;
    return std::atomic_ref<int32_t>(h->routingValues[position]).load(std::memory_order_relaxed);
}

// A count of 0 clears the order, and the setModule calls that follow build a new one. Raising the
// count instead brings back whatever order_ still holds in those places. Before stateReady there
// are no records to order, so the call is queued and replayed there.
void AM_CircuitObject::setRunCount(int32_t count) {
    std::lock_guard<std::recursive_mutex> lock(writerLock_);
    if (!setUp_) {
        pending_.push_back(PendingSetup{true, count, {}, 0, 0});
        return;
    }
    orderCount_ = std::clamp(count, 0, moduleCount_);
    publish();
}

void AM_CircuitObject::setModule(const char* fullName, int32_t inputChannel, int32_t outputChannel) {
    std::lock_guard<std::recursive_mutex> lock(writerLock_);
    if (!setUp_) {
        pending_.push_back(PendingSetup{false, 0, fullName != nullptr ? fullName : "", inputChannel, outputChannel});
        return;
    }
    int32_t position = -1;
    for (int32_t i = 0; i < moduleCount_ && fullName != nullptr; ++i) {
        AM_AudioObject* module = setupModules_[static_cast<size_t>(i)];
        // The first record with this name is taken. In a split circuit, where the copies of a
        // module share its name, that is the copy on the lowest channels.
        if (module != nullptr && std::strcmp(module->getName(), fullName) == 0) {
            position = i;
            break;
        }
    }
    if (position < 0 || orderCount_ >= kMaxRecords) {
        AM_STD::log("AM_CircuitObject::setModule( '%s' ) failed\n", fullName != nullptr ? fullName : "");
        return;
    }
    // The module is appended, and one already in the order is not refused. Both entries then share
    // one place in setup_, so the channels given last count for both.
    order_[static_cast<size_t>(orderCount_++)] = position;
    setup_[static_cast<size_t>(position)].inputChannel = static_cast<uint8_t>(inputChannel);
    setup_[static_cast<size_t>(position)].outputChannel = static_cast<uint8_t>(outputChannel);
    publish();
}

void AM_CircuitObject::stateReady(AM_HostInfo* hostInfo) {
    std::lock_guard<std::recursive_mutex> lock(writerLock_);
    hostInfo_ = hostInfo;
    // True when no object above this circuit is replicated for more than one voice. otherBlockList
    // relies on it to hold one list across blocks without a count per call.
    oneRenderer_ = true;
    for (const AM_AudioObject* above = parentObject(); above != nullptr; above = asAudioObject(above->getParent()))
        oneRenderer_ = oneRenderer_ && above->getVoiceReplication() <= 1;
    const int32_t routingCount = static_cast<int32_t>(routing_.size());

    // The order of these infos is the parameter index: routings first, then the active parameters,
    // then the sync trigger. getParameterInfo and getParameterPointer compute with the same order.
    ownInfos_.clear();
    for (const Routing& r : routing_)
        ownInfos_.push_back(r.info);
    for (int32_t a = 0; a < activeCount_; ++a) {
        ParamInfo info = activeTemplate();
        info.ParamID = routingCount + a;
        ownInfos_.push_back(info);
    }
    if (syncTrigger_)
        ownInfos_.push_back(syncTriggerInfo());

    Header* h = header();
    if (h == nullptr) {
        AM_STD::log("CIRCUIT ERROR: %s has no shared state", getName());
        return;
    }
    *h = Header{};
    noteRecordChange();
    // Tells runBlock that facts and steps kept from the former layout no longer hold. The release
    // pairs with its acquire load of layouts_.
    layouts_.fetch_add(1, std::memory_order_release);
    uint8_t* cursor = sharedState_ + roundUp16(sizeof(Header));
    if (activeCount_ > 0) {
        h->activeTable = reinterpret_cast<ActiveEntry*>(cursor);
        cursor += static_cast<size_t>(activeCount_) * sizeof(ActiveEntry);
    }
    h->records = reinterpret_cast<AM_ModuleRecord*>(cursor);
    cursor += static_cast<size_t>(moduleCount_) * sizeof(AM_ModuleRecord);
    h->moduleCount = moduleCount_;
    h->circuitIndex = circuitIndex_;
    h->end = sharedState_ + roundUp16(static_cast<size_t>(cursor - sharedState_));
    for (int32_t k = 0; k < routingCount; ++k)
        h->routingValues[k] = static_cast<int32_t>(routing_[static_cast<size_t>(k)].info.defaultValue);

    int32_t made = 0;
    int32_t activeSetUp = 0;
    // Fills a record and the writer's tables at the same position, so that an index means the same
    // module in records, setup_, setupModules_ and order_. The order starts out as the order of
    // the children.
    auto makeRecord = [&](AM_AudioObject* module, int32_t channelCopy, int32_t input, int32_t output) {
        AM_ModuleRecord& r = h->records[made];
        r = AM_ModuleRecord{};
        r.module = module;
        r.callback = module->getProcessCallback(hostInfo);
        r.state = module->getChannelState(channelCopy);
        r.shared = module->getSharedState();
        r.inputChannel = static_cast<uint8_t>(input);
        r.outputChannel = static_cast<uint8_t>(output);
        setup_[static_cast<size_t>(made)] = RunEntry{made, r.inputChannel, r.outputChannel, r.callback};
        setupModules_[static_cast<size_t>(made)] = module;
        order_[static_cast<size_t>(made)] = made;
        ++made;
    };

    if (!splitChannels_) {
        for (AM_AudioObject* module = firstChildObject(); module != nullptr && made < moduleCount_;
             module = asAudioObject(module->getNextSibling())) {
            const int32_t position = made;
            makeRecord(module, 0, module->getInputChannelOffset() + channelBase_,
                       module->getOutputChannelOffset() + channelBase_);
            if ((module->getCategoryMask() & AM_Kind::kHasActiveParameter) != 0 && h->activeTable != nullptr &&
                activeSetUp < activeCount_) {
                // Links the active parameter to its record. The two numbers differ as soon as a
                // module without such a parameter comes earlier: if only the third child has one,
                // active parameter 0 points at record 2.
                h->activeTable[activeSetUp] = ActiveEntry{0, position};
                ParamInfo& info = ownInfos_[static_cast<size_t>(routingCount + activeSetUp)];
                char shortName[8] = {};
                const char* moduleName = module->getName();
                int32_t n = 0;
                // At most 6 characters before a colon are used: "Filter:1" gives "#Filter" and
                // "Active Filter", while "Oscillator" gives "#Oscill". With the "#" that is 7
                // characters, which leaves the eighth byte of shortName as its terminator.
                while (n < 6 && moduleName[n] != 0 && moduleName[n] != ':')
                    ++n;
                char text[16];
                std::snprintf(text, sizeof(text), "#%.*s", static_cast<int>(n), moduleName);
                std::memcpy(shortName, text, std::min<size_t>(std::strlen(text), 7));
                char longName[32];
                std::snprintf(longName, sizeof(longName), "Active %s", shortName + 1);
                info.setNames(shortName, longName);
                info.localIndex = routingCount + activeSetUp;
                ++activeSetUp;
            }
        }
    } else {
        int32_t channel = 0;
        for (AM_AudioObject* module = firstChildObject(); module != nullptr && made < moduleCount_;
             module = asAudioObject(module->getNextSibling())) {
            const bool modulator = (module->getCategoryMask() & AM_Kind::kAudioModulator) != 0;
            // With 8 channels, a modulator that needs 2 gets records on channels 0, 2, 4 and 6,
            // each with its own channel state. Any other module gets a group of all channels and
            // so a single record.
            const int32_t group = modulator ? std::max(module->getRequiredChannels(), 1) : channels_;
            channel = 0;
            for (int32_t copy = 0; channel < channels_ && made < moduleCount_; ++copy) {
                makeRecord(module, copy, channel, channel);
                channel += group;
            }
        }
        if (made < moduleCount_) {
            AM_STD::log("ERROR: %d CircuitModules set up, %d expected", static_cast<int32_t>(made),
                        static_cast<int32_t>(moduleCount_));
            // The header count is cut to the records really filled, so the loops over it don't
            // reach empty ones.
            h->moduleCount = made;
        }
    }
    h->activeCount = activeSetUp;
    noteRecordChange();
    orderCount_ = made;
    // Has to be set before the replay below, or setRunCount and setModule would queue their calls
    // again instead of carrying them out.
    setUp_ = true;

    std::vector<PendingSetup> pending;
    pending.swap(pending_);
    {
        // Groups the replay into one publication. It also publishes when nothing was queued, which
        // is how the first run list comes about.
        RunOrderEdit edit(*this);
        for (const PendingSetup& p : pending) {
            if (p.isRunCount)
                setRunCount(p.count);
            else
                setModule(p.name.c_str(), p.inputChannel, p.outputChannel);
        }
    }
}

// ---- parameters ----

const ParamInfo* AM_CircuitObject::getParameterInfo(int32_t index) {
    const int32_t routingCount = static_cast<int32_t>(routing_.size());
    if (index < 0)
        return nullptr;
    if (index < routingCount)
        return &routing_[static_cast<size_t>(index)].info;
    // With 2 routings and 3 active parameters, indices 0 and 1 are routings, 2 to 4 active
    // parameters and 5 the sync trigger if it is on.
    if (index < routingCount + activeCount_) {
        if (static_cast<size_t>(index) < ownInfos_.size())
            return &ownInfos_[static_cast<size_t>(index)];
        return &activeTemplate();
    }
    if (syncTrigger_ && index == routingCount + activeCount_)
        return &syncTriggerInfo();
    return nullptr;
}

int32_t AM_CircuitObject::getValueStrings(int32_t index, const AM_ValueName** names) {
    const int32_t routingCount = static_cast<int32_t>(routing_.size());
    const AM_ValueName* list = nullptr;
    int32_t count = 0;
    if (index >= 0 && index < routingCount) {
        const Routing& r = routing_[static_cast<size_t>(index)];
        if (r.names != nullptr) {
            list = r.names;
            count = r.valueCount;
        }
    } else if (index >= routingCount && index < routingCount + activeCount_) {
        // A routing without names and the sync trigger both fall through with a null list and a
        // count of 0; only active parameters get the fixed Off/On pair.
        list = kOffOn;
        count = 2;
    }
    if (names != nullptr)
        *names = list;
    return count;
}

void* AM_CircuitObject::getParameterPointer(int32_t index) {
    // There is no address to give before stateReady has laid out the block. The sync trigger has
    // no storage there and gives null too.
    Header* h = setUp_ ? header() : nullptr;
    if (h == nullptr || index < 0)
        return nullptr;
    const int32_t routingCount = static_cast<int32_t>(routing_.size());
    if (index < routingCount)
        return &h->routingValues[index];
    const int32_t a = index - routingCount;
    if (a < h->activeCount && h->activeTable != nullptr)
        return &h->activeTable[a].value;
    return nullptr;
}

// A changed routing goes straight to the owner. A changed active parameter is only noted here; the
// module is switched by applyPendingChanges at the start of a later block, so the fade state stays
// with the render.
void AM_CircuitObject::parameterChanged(int32_t* index, float*, float*) {
    if (index == nullptr)
        return;
    const int32_t position = *index;
    const int32_t routingCount = static_cast<int32_t>(routing_.size());
    if (position >= 0 && position < routingCount) {
        if (owner_ != nullptr)
            owner_->routingChanged(this, position, getRoutingValue(position));
        return;
    }
    Header* h = setUp_ ? header() : nullptr;
    const int32_t a = position - routingCount;
    if (h == nullptr || a < 0 || a >= h->activeCount) {
        if (!(syncTrigger_ && position == routingCount + activeCount_))
            AM_STD::logString("ALERT: AM_CircuitObject got bypass info for non-existing Module\n");
        return;
    }
    const ActiveEntry& entry = h->activeTable[a];
    const int32_t value = std::atomic_ref<const int32_t>(entry.value).load(std::memory_order_relaxed);
    if (entry.record < 0 || entry.record >= kMaxRecords)
        return;
    // The request is stored before the flag, whose release pairs with the acquire exchange in
    // applyPendingChanges; a render that sees the flag also sees the request. Several changes
    // between two blocks leave just the last value.
    requested_[static_cast<size_t>(entry.record)].store(value != 0 ? 1 : 0, std::memory_order_relaxed);
    switchesPending_.store(true, std::memory_order_release);
}

// ---- bypass ----

void AM_CircuitObject::requestCallbackRefresh(const void* shared) {
    // The block's own records, which the render reads anyway (not the writer's tables).
    Header* h = header();
    if (h == nullptr || h->records == nullptr)
        return;
    uint64_t mask = 0;
    for (int32_t position = 0; position < h->moduleCount && position < kMaxRecords; ++position) {
        AM_AudioObject* module = h->records[position].module;
        if (module != nullptr && (shared == nullptr || module->getSharedState() == shared))
            mask |= uint64_t{1} << position;
    }
    if (mask != 0)
        refreshRequests_.fetch_or(mask, std::memory_order_release);
}

void AM_CircuitObject::applyCallbackRefresh() {
    const uint64_t incoming = refreshRequests_.load(std::memory_order_relaxed) != 0
                                  ? refreshRequests_.exchange(0, std::memory_order_acquire)
                                  : 0;
    // A list published later is built from the writer's table, which these refreshes don't touch.
    // So positions refreshed once are remembered, and the work is repeated whenever a different
    // list is published. Without a new request or a new list there is nothing to do.
    if (incoming == 0 && (refreshedPositions_ == 0 || published_.load(std::memory_order_acquire) == refreshedList_))
        return;
    RunList* list = acquireRunList();
    if (list == nullptr)
        return;
    // On the list already patched only the new requests count; on another list the earlier ones
    // are added. With position 1 refreshed before and 3 requested now, the same list updates 3 and
    // a new list updates 1 and 3.
    const uint64_t mask = incoming | (list != refreshedList_ ? refreshedPositions_ : 0);
    // The list's routines change in place (the same list, the same generation): what a block
    // kept from the list and the records must be looked at again.
    if (mask != 0) {
        noteRecordChange();
        ++routineRefreshes_;
        keptFacts_.stepsKept = false;
    }
    for (int32_t i = 0; i < list->count; ++i) {
        RunEntry& entry = list->entries[static_cast<size_t>(i)];
        if (entry.position < 0 || entry.position >= kMaxRecords || (mask & (uint64_t{1} << entry.position)) == 0)
            continue;
        AM_ModuleRecord* record = getRecord(entry.position);
        if (record != nullptr && record->module != nullptr)
            entry.callback = record->module->getProcessCallback(hostInfo_);
    }
    refreshedPositions_ |= incoming;
    refreshedList_ = list;
    list->readers.fetch_sub(1);
}

void AM_CircuitObject::applyPendingChanges(AM_HostInfo* hostInfo) {
    applyCallbackRefresh();
    // Read first: most blocks find nothing pending, and a plain load costs no locked bus cycle.
    if (!switchesPending_.load(std::memory_order_relaxed) || !switchesPending_.exchange(false, std::memory_order_acquire))
        return;
    Header* h = header();
    if (h == nullptr)
        return;
    for (int32_t position = 0; position < h->moduleCount && position < kMaxRecords; ++position) {
        // The exchange takes a request exactly once. One that arrives after its position was
        // passed sets switchesPending_ again and is handled in the next block.
        const int8_t r = requested_[static_cast<size_t>(position)].exchange(-1, std::memory_order_relaxed);
        if (r >= 0)
            switchWithLinks(position, r != 0, hostInfo);
    }
}

void AM_CircuitObject::switchWithLinks(int32_t position, bool on, AM_HostInfo* hostInfo) {
    AM_ModuleRecord* record = getRecord(position);
    // A record already in the wanted state ends the call here, so its linked modules are left
    // alone as well.
    if (record == nullptr || ((loadFlags(*record) & AM_ModuleRecord::kEnabled) != 0) == on)
        return;
    switchRecord(position, on, hostInfo);
    // Links are followed one level deep: a linked module is switched without looking at links of
    // its own.
    for (AM_AudioObject* linked : record->module->getLinkedModules()) {
        const int32_t linkedPosition = findRecord(linked);
        if (linkedPosition > 0)
            switchRecord(linkedPosition, on, hostInfo);
    }
}

// fadeLevel is the share of the unprocessed input: 0 is the module's output alone, 1 the input
// alone. Switching on aims at 0, switching off at 1. A fade under way is turned round from where
// it stands: switched on again at 0.4, it runs from 0.4 down to 0 without a jump.
void AM_CircuitObject::switchRecord(int32_t position, bool on, AM_HostInfo* hostInfo) {
    AM_ModuleRecord* r = getRecord(position);
    if (r == nullptr || ((loadFlags(*r) & AM_ModuleRecord::kEnabled) != 0) == on)
        return;
    noteRecordChange();
    const uint64_t now = hostInfo != nullptr ? hostInfo->tickCount : 0;
    const bool fading = loadFading(*r) != 0;
    if (on) {
        // The fade towards the input was requested but has not moved yet, so it is dropped and the
        // module simply runs on. The branch for switching off does the same at level 1.
        if (fading && r->fadeLevel == 0.0f) {
            storeFading(*r, 0);
        } else {
            r->fadeStamp = now;
            if (!fading) {
                r->fadeLevel = 1.0f;
                storeFading(*r, 1);
            }
        }
        r->fadeTarget = 0;
        storeFlags(*r, loadFlags(*r) | AM_ModuleRecord::kEnabled);
        r->module->prepare();
    } else {
        if (fading && r->fadeLevel == 1.0f) {
            storeFading(*r, 0);
        } else {
            r->fadeStamp = now;
            if (!fading) {
                r->fadeLevel = 0.0f;
                storeFading(*r, 1);
            }
        }
        r->fadeTarget = 1;
        // The module counts as off from here, yet runModule goes on calling it while the fade is
        // marked, because its output is still needed for the mix.
        storeFlags(*r, loadFlags(*r) & ~AM_ModuleRecord::kEnabled);
    }
}

bool AM_CircuitObject::isActive(int32_t objectIndex) {
    AM_AudioObject* parent = parentObject();
    // Activity is decided from the top down: a circuit that is itself switched off answers false
    // for everything inside it. A question about this circuit ends with the parent's answer, and a
    // circuit without a parent counts as active.
    const bool parentAnswer = parent != nullptr ? parent->isActive(objectIndex_) : true;
    if (!parentAnswer || objectIndex == objectIndex_)
        return parentAnswer;
    Header* h = header();
    RunListReader list(*this);
    if (!list || h == nullptr)
        return false;
    for (int32_t i = 0; i < list->count; ++i) {
        const AM_ModuleRecord& r = h->records[list->entries[static_cast<size_t>(i)].position];
        if (r.module != nullptr && r.module->getObjectIndex() == objectIndex)
            return (loadFlags(r) & AM_ModuleRecord::kEnabled) != 0;
    }
    // A module that isn't in the published order is not active, whatever its record's flag says.
    return false;
}

// ---- running ----

bool AM_CircuitObject::takeAlertBudget() { return alertBudget_.fetch_sub(1, std::memory_order_relaxed) > 0; }

AM_ProcessCallback AM_CircuitObject::getProcessCallback(AM_HostInfo*) { return &AM_CircuitObject::blockRoutine; }

void AM_CircuitObject::blockRoutine(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                    AM_HostInfo* hostInfo) {
    // The record was made from this circuit by the circuit above it, so its module is the object
    // to run. This lets circuits nest: the outer one calls the inner one like any other module.
    static_cast<AM_CircuitObject*>(record->module)->runBlock(*firstTick, *tickCount, record, hostInfo);
}

// runModule for a module not in use and not fading, which runs on its record as it is: no
// parameter copy and no modulation.
inline __attribute__((always_inline)) void AM_CircuitObject::runDirect(int32_t* firstTick, int32_t* tickCount,
                                                                       AM_ModuleRecord* record, AM_HostInfo* hostInfo,
                                                                       const ModuleFacts& facts) {
    if ((loadFlags(*record) & AM_ModuleRecord::kEnabled) != 0 && record->callback != nullptr)
        record->callback(firstTick, tickCount, record, hostInfo);
    takeSourceValues(hostInfo, facts, record->module, 4 * (*firstTick + *tickCount) - 1);
    record->shared = facts.shared;
}

void AM_CircuitObject::runBlock(int32_t firstTick, int32_t tickCount, AM_ModuleRecord* ownRecord,
                                AM_HostInfo* hostInfo) {
    auto* voice = reinterpret_cast<VoiceState*>(ownRecord->state != nullptr ? ownRecord->state : voiceState_);
    if (voice != nullptr) {
        voice->tickCount = tickCount;
        voice->firstTick = firstTick;
    }
    // Switches come first, so a fade starts with this block, and the matrix values come before the
    // modules that read them.
    applyPendingSwitches(hostInfo);
    tracePoint("in");
    matrixApply(firstTick, tickCount, hostInfo);
    Header* h = header();
    {
        // (A circuit rendered voice by voice holds no list: each block counts itself in as a
        // reader and out again.)
        RunList* counted = nullptr;
        const RunList* list = blockRunList(counted);
        if (list != nullptr && h != nullptr) {
            noteRecordChange();
            KeptFacts& kept = keptFacts_;
            const uint32_t useGeneration = AM_AudioObject::useGeneration();
            const uint32_t layout = layouts_.load(std::memory_order_acquire);
            // Facts about the modules are kept between blocks and trusted only while both numbers
            // stand still: one follows the use of modules, the other each new layout by
            // stateReady.
            const bool keep = useGeneration == kept.useGeneration && layout == kept.layout;
            kept.useGeneration = useGeneration;
            kept.layout = layout;
            const int32_t rows = hostInfo != nullptr ? (hostInfo->modulationRowCount > 0 ? hostInfo->modulationRowCount
                                                                                         : hostInfo->modulatorCount)
                                                     : 0;
            const int32_t sources = hostInfo != nullptr ? hostInfo->modulatorCount : 0;
            // Packs both counts into one number to compare: 40 rows and 12 sources give 40 in the
            // upper half and 12 in the lower. A change in either would make the source ranges of
            // the kept steps wrong.
            const uint64_t shape = static_cast<uint64_t>(static_cast<uint32_t>(rows)) << 32 | static_cast<uint32_t>(sources);
            if (keep && kept.stepsKept && kept.stepsGeneration == list->generation && kept.stepsRecords == h->records &&
                kept.stepsShape == shape) {
                runKeptSteps(firstTick, tickCount, ownRecord->flagByte, hostInfo);
            } else {
                // The steps are kept where every entry's module runs on its record as it is and
                // its sources lie within the per-block values.
                bool stepsFit = hostInfo != nullptr && keepBlockSteps_;
                const int32_t count = list->count;
                for (int32_t i = 0; i < count; ++i) {
                    const RunEntry& entry = list->entries[static_cast<size_t>(i)];
                    AM_ModuleRecord* record = &h->records[entry.position];
                    // The render itself copies callback and channels from the list into the
                    // record, so an edited order and its channels take effect together at a block
                    // boundary.
                    record->callback = entry.callback;
                    record->inputChannel = entry.inputChannel;
                    record->outputChannel = entry.outputChannel;
                    record->flagByte = ownRecord->flagByte;
                    KeptFacts::Step& step = kept.steps[static_cast<size_t>(i)];
                    step.record = record;
                    step.callback = entry.callback;
                    step.inputChannel = entry.inputChannel;
                    step.outputChannel = entry.outputChannel;
                    step.firstSource = step.endSource = 0;
                    AM_AudioObject* module = record->module;
                    step.module = module;
                    if (module == nullptr)
                        continue;
                    ModuleFacts& facts = kept.facts[static_cast<size_t>(i)];
                    AM_AudioObject*& factsModule = kept.modules[static_cast<size_t>(i)];
                    // Facts of a module in use are taken afresh in every block, even when nothing
                    // else has changed.
                    if (!keep || factsModule != module || facts.inUse) {
                        facts = factsOf(module);
                        factsModule = module;
                    }
                    // The sources takeSourceValues reads, those with rows.
                    step.firstSource = facts.copiesAllSources ? 1 : std::max(facts.firstSource, 1);
                    // The end is exclusive and never below the start: first source 3 with 2
                    // sources and 40 rows gives 3 to 5, so rows 3 and 4 are read. With only 2 rows
                    // the range becomes 3 to 3 and the loop reads nothing.
                    step.endSource = std::max(facts.copiesAllSources ? std::min(sources, rows)
                                                                     : std::min(facts.firstSource + facts.sourceCount, rows),
                                              step.firstSource);
                    // One entry that doesn't fit rules out the kept steps for the whole list. The
                    // limit matters because runKeptSteps writes rowValues[source] without testing
                    // the index again.
                    stepsFit = stepsFit && facts.direct && step.endSource <= AM_HostInfo::kRowValueCount;
                    // Callbacks receive pointers to these numbers and could change them, so each
                    // entry gets fresh copies of the block's range.
                    int32_t p = firstTick;
                    int32_t q = tickCount;
                    if (facts.direct && loadFading(*record) == 0)
                        runDirect(&p, &q, record, hostInfo, facts);
                    else
                        runModule(&p, &q, record, hostInfo, facts);
                }
                kept.stepsKept = stepsFit;
                kept.stepCount = count;
                kept.stepsGeneration = list->generation;
                kept.stepsRecords = h->records;
                kept.stepsShape = shape;
            }
        }
        // Released only after the last use of the list; a publishing writer may refill it from
        // this moment.
        if (counted != nullptr)
            counted->readers.fetch_sub(1);
    }
    matrixUndo(hostInfo);
    tracePoint("in");
}

// runBlock's loop where it kept its steps: every entry's module runs on its record as it is.
void AM_CircuitObject::runKeptSteps(int32_t firstTick, int32_t tickCount, uint8_t flagByte, AM_HostInfo* hostInfo) {
    KeptFacts& kept = keptFacts_;
    // Each tick has 4 control values, and the last one of the run is read: first tick 2 and 6
    // ticks give 4 * 8 - 1 = 31.
    const int32_t last = 4 * (firstTick + tickCount) - 1;
    for (int32_t i = 0; i < kept.stepCount; ++i) {
        const KeptFacts::Step& step = kept.steps[static_cast<size_t>(i)];
        AM_ModuleRecord* record = step.record;
        record->callback = step.callback;
        record->inputChannel = step.inputChannel;
        record->outputChannel = step.outputChannel;
        record->flagByte = flagByte;
        AM_AudioObject* module = step.module;
        if (module == nullptr)
            continue;
        const ModuleFacts& facts = kept.facts[static_cast<size_t>(i)];
        int32_t p = firstTick;
        int32_t q = tickCount;
        // Fading and the enabled flag are still read in every block, because a switch changes them
        // without publishing a new list. A module in a fade takes the full route for as long as
        // the fade lasts.
        if (loadFading(*record) != 0) {
            runModule(&p, &q, record, hostInfo, facts);
            continue;
        }
        if ((loadFlags(*record) & AM_ModuleRecord::kEnabled) != 0 && record->callback != nullptr)
            record->callback(&p, &q, record, hostInfo);
        if (const float* values = hostInfo->modulationValues) {
            const float* from = values + last;
            for (int32_t source = step.firstSource; source < step.endSource; ++source) {
                float value = from[AM_HostInfo::kControlValuesPerRow * source];
                if (value == AM_HostInfo::kUnwrittenRow) {
                    alertUnwrittenSource(module, source);
                    value = 0.0f;
                }
                hostInfo->rowValues[source] = value;
            }
        }
        record->shared = facts.shared;
    }
}

// Gathers the answers of a module that runBlock would otherwise ask for in every block. The size
// of the shared state is asked only where a parameter copy will be made, and a null module gives
// default facts.
AM_CircuitObject::ModuleFacts AM_CircuitObject::factsOf(AM_AudioObject* module) {
    ModuleFacts f;
    if (module == nullptr)
        return f;
    f.shared = module->getSharedState();
    f.inUse = module->isInUse();
    f.circuit = module->isCircuit();
    f.parameterCopy = f.inUse && !f.circuit && module->usesParameterCopy();
    if (f.parameterCopy)
        f.sharedSize = module->getSharedStateSize();
    f.copiesAllSources = (module->getCategoryMask() & AM_Kind::kCopiesAllModulators) != 0;
    f.firstSource = module->getFirstModulator();
    f.sourceCount = module->getModulatorCount();
    f.direct = !f.inUse;
    return f;
}

void AM_CircuitObject::runModule(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                 AM_HostInfo* hostInfo) {
    if (record->module != nullptr)
        runModule(firstTick, tickCount, record, hostInfo, factsOf(record->module));
}

// A module neither in use nor fading takes the direct route. Otherwise its parameters are
// modulated, preferably in a copy, and the module then runs plainly or through the crossfade. An
// enabled module that can't use the copy is modulated in its own slice, and the handle leads to an
// undo afterwards.
void AM_CircuitObject::runModule(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                 AM_HostInfo* hostInfo, const ModuleFacts& facts) {
    AM_AudioObject* module = record->module;
    if (module == nullptr)
        return;
    if (facts.direct && loadFading(*record) == 0) {
        runDirect(firstTick, tickCount, record, hostInfo, facts);
        return;
    }
    const bool enabled = (loadFlags(*record) & AM_ModuleRecord::kEnabled) != 0;
    uint8_t* own = facts.shared;
    bool copied = false;
    AM_ModulationSlot* handle = nullptr;
    if (enabled && facts.inUse) {
        if (facts.parameterCopy) {
            const int32_t size = facts.sharedSize;
            if (size > kScratchBytes) {
                // Too large for the copy: the module runs on its own slice.
                if (takeAlertBudget())
                    AM_STD::log("ALERT! AM_CircuitObject::runModule param size of %s larger than sizeof tmpParams: %d",
                                module->getName(), size);
                handle = applyModulation(module, own, record->modulationLane, hostInfo);
            } else if (size > 0 && own != nullptr) {
                // The module reads its parameters through record->shared, so pointing that at the
                // copy lets modulation leave the real values alone. Nothing has to be undone then,
                // as the next copy overwrites the scratch.
                std::memcpy(t_scratch, own, static_cast<size_t>(size));
                record->shared = t_scratch;
                copied = true;
                handle = applyModulation(module, t_scratch, record->modulationLane, hostInfo);
            }
        } else {
            handle = applyModulation(module, own, record->modulationLane, hostInfo);
        }
    }
    // The fade is tested before the enabled flag, since a module just switched off has to keep
    // running until its fade ends.
    if (loadFading(*record) != 0)
        runCrossfade(firstTick, tickCount, record, hostInfo);
    else if (enabled && record->callback != nullptr)
        record->callback(firstTick, tickCount, record, hostInfo);

    takeSourceValues(hostInfo, facts, module, 4 * (*firstTick + *tickCount) - 1);
    if (handle != nullptr && !copied)
        undoModulation(module, handle, hostInfo);
    // Must not be left pointing at the scratch, which belongs to this thread and is overwritten by
    // the next module that needs a copy.
    record->shared = own;
}

void AM_CircuitObject::alertUnwrittenSource(AM_AudioObject* module, int32_t source) {
    if (takeAlertBudget())
        AM_STD::log("ALERT! ModSource value <-> buffer section mismatch %s %d", module->getName(), source);
}

void AM_CircuitObject::runCrossfade(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                    AM_HostInfo* hostInfo) {
    AM_AudioObject* module = record->module;
    const int32_t p = *firstTick;
    const int32_t n = AM_HostInfo::kTickFrames * *tickCount;
    const int32_t c = module->getRequiredChannels();
    // A module coming back from full bypass is prepared just before its first audible frames.
    if (record->fadeLevel >= 1.0f && record->fadeTarget == 0)
        module->prepare();
    // A fade normally starts in the block of its switch, where the two counts are equal. If it
    // still rests at an end later on, the module wasn't run meanwhile, and the level jumps to its
    // target instead of fading late.
    if ((record->fadeLevel <= 0.0f || record->fadeLevel >= 1.0f) && hostInfo->tickCount > record->fadeStamp)
        record->fadeLevel = record->fadeTarget != 0 ? 1.0f : 0.0f;

    float* buses = hostInfo->channelBuffers;
    float* scratch = hostInfo->scratchBuffers;
    const int32_t offset = AM_HostInfo::kTickFrames * p;
    // Without buffers, or when the range would pass the end of a bus, nothing is mixed, but the
    // module still runs and the fade still advances, so it can't hang.
    const bool mix = buses != nullptr && scratch != nullptr && n > 0 && offset + n <= AM_HostInfo::kBusFrames;
    if (mix)
        for (int32_t i = 0; i < c; ++i)
            std::memcpy(scratch + AM_HostInfo::kBusFrames * i + offset,
                        buses + AM_HostInfo::kBusFrames * (record->inputChannel + i) + offset,
                        static_cast<size_t>(n) * sizeof(float));

    if (record->callback != nullptr)
        record->callback(firstTick, tickCount, record, hostInfo);

    // At least one frame, so that a fade time of 0 doesn't divide by zero in the next line.
    const int32_t length = std::max(static_cast<int32_t>(record->fadeTime * hostInfo->sampleRate), 1);
    const float step = (record->fadeTarget != 0 ? 1.0f : -1.0f) / static_cast<float>(length);
    const float level = record->fadeLevel;
    const float end = level + static_cast<float>(n) * step;

    // The frames mixed are those whose share lies strictly inside 0..1, so the last mixed frame
    // is at most one step from the end the fade reaches.
    int32_t k = n;
    if (level >= 1.0f && record->fadeTarget != 0)
        k = 0;
    else if (end > 1.0f)
        k = static_cast<int32_t>(std::ceil((1.0f - level) / step));
    else if (end < 0.0f)
        k = static_cast<int32_t>(std::ceil(level / -step));
    // Example with a length of 64 and 32 frames: rising from 0.75 the end would be 1.25, so k =
    // 0.25 * 64 = 16 frames are mixed and the other 16 are pure input. Falling from 0.25 also
    // mixes 16, and the rest stays as the module wrote it.
    k = std::clamp(k, 0, n);

    if (mix) {
        for (int32_t i = 0; i < c; ++i) {
            float* out = buses + AM_HostInfo::kBusFrames * (record->outputChannel + i) + offset;
            const float* dry = scratch + AM_HostInfo::kBusFrames * i + offset;
            // Each channel starts again from the same level, so all channels fade in step.
            float u = level;
            for (int32_t f = 0; f < k; ++f) {
                out[f] = (1.0f - u) * out[f] + dry[f] * u;
                u += step;
            }
            // Reaching dry leaves the input; reaching wet leaves what the module wrote.
            if (record->fadeTarget != 0)
                for (int32_t f = k; f < n; ++f)
                    out[f] = dry[f];
        }
    }
    record->fadeLevel = std::clamp(end, 0.0f, 1.0f);
    // With the mark cleared, the next block takes the shorter route again, and a module that was
    // switched off is no longer called.
    if (end <= 0.0f || end >= 1.0f)
        storeFading(*record, 0);
}

// ---- modulation ----

AM_ModulationSlot* AM_CircuitObject::applyModulation(AM_AudioObject* module, uint8_t* parameterBlock, int32_t lane,
                                                     AM_HostInfo* hostInfo) {
    if (module == nullptr || !module->isInUse() || module->isCircuit())
        return nullptr;
    if (hostInfo == nullptr)
        hostInfo = hostInfo_;
    auto* voice = reinterpret_cast<VoiceState*>(voiceState_);
    if (voice != nullptr && voice->tickCount == 0 && takeAlertBudget())
        AM_STD::log("%s has inObject %s with 0 chunks", getName(), module->getName());
    const int32_t last = voice != nullptr ? 4 * (voice->firstTick + voice->tickCount) - 1 : 0;
    bool changed = false;
    // The call stands left of the "||" on purpose: the other way round, the first slot that
    // changed something would keep all later ones from being applied.
    for (AM_ModulationSlot* slot = module->getFirstModulationSlot(); slot != nullptr; slot = slot->next)
        changed = slot->apply(lane, last, hostInfo, parameterBlock) || changed;
    // Null tells the caller that no parameter moved and nothing needs to be undone.
    return changed ? module->getLastModulationSlot() : nullptr;
}

void AM_CircuitObject::undoModulation(AM_AudioObject* module, AM_ModulationSlot* handle, AM_HostInfo*) {
    if (module == nullptr || !module->isInUse() || module->isCircuit())
        return;
    for (AM_ModulationSlot* slot = handle; slot != nullptr; slot = slot->next)
        slot->undo(module);
}

void AM_CircuitObject::applyMatrixSlots(int32_t firstTick, int32_t tickCount, AM_HostInfo* h) {
    const int32_t last = 4 * (firstTick + tickCount) - 1;
    const int32_t* list = h->slotLists + static_cast<ptrdiff_t>(circuitIndex_) * h->slotListStride;
    // All circuits share one array, each with a stretch of slotListStride numbers; the limit keeps
    // a larger count from running into the next circuit's stretch.
    const int32_t count = std::min(h->slotListCounts[circuitIndex_], h->slotListStride);
    for (int32_t j = 0; j < count; ++j) {
        const int32_t number = list[j];
        if (number < 0 || number >= h->matrixSlotCount)
            continue;
        AM_MatrixSlot& slot = h->matrixSlots[number];
        if (slot.targetAddress == nullptr)
            continue;
        const float v = *slot.targetAddress;
        // When two slots share a target, the second saves a value the first has already moved, so
        // their effects add up: 1.0 becomes 1.5 and then 1.75.
        slot.savedValue = v;
        const float w = slot.viaSource > 0 ? slot.viaDepth * 0.01f : 0.0f;
        const float via = slot.viaSource > 0 ? readSource(h, slot.viaSource, last) : 0.0f;
        // viaDepth is a percentage that says how far the via source scales the effect. With depth
        // 0.5, scale 2, source 1, viaDepth 50, via 0.5 and a base of 0.25: w = 0.5, the factor is
        // 1 - 0.5 + 0.25 = 0.75, and x = 0.75 + 0.25 = 1.0. Without a via source the factor is 1.
        float x = slot.depth * slot.scale * (1.0f - w + w * via) * readSource(h, slot.source, last) + v;
        x = std::min(x, slot.maxValue);
        x = std::max(x, slot.minValue);
        *slot.targetAddress = x;
        slot.writtenValue = x;
        slot.applied = 1;
    }
}

void AM_CircuitObject::undoMatrixSlots(AM_HostInfo* h) {
    const int32_t* list = h->undoLists + static_cast<ptrdiff_t>(circuitIndex_) * h->slotListStride;
    const int32_t count = std::min(h->undoListCounts[circuitIndex_], h->slotListStride);
    // Runs backwards, because each slot saved what the one before it had written: 1.75 goes back
    // to 1.5 and then to 1.0. Going forwards, the first slot would not find its own value and
    // would leave the target moved.
    for (int32_t j = count - 1; j >= 0; --j) {
        const int32_t number = list[j];
        if (number < 0 || number >= h->matrixSlotCount)
            continue;
        AM_MatrixSlot& slot = h->matrixSlots[number];
        // The saved value returns only where the target still holds exactly what the slot wrote. A
        // parameter set anew during the block keeps its new value.
        if (slot.applied != 0 && slot.targetAddress != nullptr && *slot.targetAddress == slot.writtenValue)
            *slot.targetAddress = slot.savedValue;
        slot.applied = 0;
    }
}

// Rebuilds compactList_ with the entries that run now, meaning those enabled or fading that have a
// callback, and passes the call on to nested circuits. The value itself is not used here, only
// handed down.
void AM_CircuitObject::notifyModMatrices(AM_ModuleRecord* ownRecord, int32_t value) {
    (void)ownRecord;
    // From the published list, which the writers never change: no lock on the audio thread.
    RunListReader list(*this);
    Header* h = header();
    if (!list || h == nullptr)
        return;
    CompactList& c = compactList_;
    c.count = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        const RunEntry& entry = list->entries[static_cast<size_t>(i)];
        if (entry.position < 0 || entry.position >= h->moduleCount)
            break;
        AM_ModuleRecord& r = h->records[entry.position];
        const bool runs = (loadFlags(r) & AM_ModuleRecord::kEnabled) != 0 || loadFading(r) != 0;
        if (runs && entry.callback != nullptr) {
            int32_t first = 0;
            // Finds the first entry with the same record; the search ends at the current entry at
            // the latest. For positions 3, 1, 3 the third entry is stored with index 0.
            while (list->entries[static_cast<size_t>(first)].position != entry.position)
                ++first;
            c.positions[static_cast<size_t>(c.count)] = static_cast<uint8_t>(entry.position);
            c.entries[static_cast<size_t>(c.count)] = static_cast<uint8_t>(first);
            // The same test applyModulation starts with: 1 marks a module whose own modulation
            // slots may have to be applied.
            c.fullRun[static_cast<size_t>(c.count)] = r.module->isInUse() && !r.module->isCircuit() ? 1 : 0;
            ++c.count;
        }
        // Nested circuits are told even when they are switched off or have no callback, so their
        // own compact lists follow too.
        if (r.module->isCircuit())
            static_cast<AM_CircuitObject*>(r.module)->notifyModMatrices(&r, value);
    }
    // Records which run list the compact list was built from, as its entry indices mean nothing
    // for another one.
    c.generation = list->generation;
}
