#include "engine/manager/AM_AudioMan.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/messages/AM_InterComObject.h"
#include "engine/objects/AM_CPUInfo.h"
#include "engine/objects/AM_StandAloneParams.h"
#include "engine/objects/AM_StopWatch.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/voices/AM_MainLoopCircuit.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_ObjectHost.h"

namespace {

constexpr int32_t kInterComBytes = 32768;
constexpr int32_t kInterComSlots = 64;
constexpr int32_t kInterComSlotSize = kInterComBytes / kInterComSlots;

// Once per process, however many engines hang.
std::atomic<bool> watchdogArmed{true};

// Sizes of the state block's parts, in whole cache lines: every part starts on a line of its
// own, so that a bus's 16 frames, a row of modulation values and the objects' states start on a
// line and do not straddle two.
int32_t roundToLine(int64_t bytes) { return static_cast<int32_t>((bytes + 63) & ~int64_t{63}); }

}  // namespace

AM_AudioMan::AM_AudioMan() : AM_Object(AM_Kind::kAudioMan), clock_(&AM_EngineClock::system()) {
    options[1].store(1);
}

AM_AudioMan::AM_AudioMan(AM_ObjectHost* host, int32_t channels, void* /*product*/)
    : AM_Object(AM_Kind::kAudioMan), clock_(&AM_EngineClock::system()) {
    if (host != nullptr)
        setHost(host);
    AM_STD::logString("Win32");
    lastTickTime = clock_->nowNanoseconds();
    workChannels = std::max(channels, 2);
    // The base-latency FIFO is the normal path until the preferences say otherwise.
    options[1].store(1);
    if (host == nullptr) {
        ownHost = new AM_ObjectHost(256);
        ownHost->setName("AudioHost");
        setHost(ownHost);
    }
}

AM_AudioMan::~AM_AudioMan() {
    if (!beforeDeleteDone)
        beforeDelete();
    delete stopWatch;
    stopWatch = nullptr;
    // The root deletes the whole tree with it: the parameter manager and the message channel too.
    delete root;
    root = nullptr;
    if (moduleTable != nullptr)
        AM_FREE(moduleTable);
    if (objectPointers != nullptr)
        AM_FREE(objectPointers);
    if (stateBlockRaw != nullptr)
        AM_FREE(stateBlockRaw);
    moduleTable = nullptr;
    objectPointers = nullptr;
    stateBlockRaw = stateBlock = nullptr;
    hostInfo = nullptr;
    releaseInstanceRecord();
    // Lines the render and the workers left behind, before the instance's own last words.
    AM_STD::drainRealTimeLog();
    for (AM_Object*& o : adopted) {
        delete o;
        o = nullptr;
    }
    if (ownHost != nullptr) {
        setHost(nullptr);
        delete ownHost;
        ownHost = nullptr;
    }
    setHost(nullptr);
}

// ---- what the audio objects call ----

AM_HostInfo* AM_AudioMan::getHostInfo() { return hostInfo; }

void AM_AudioMan::notifyWrapper(int32_t code, int32_t value) {
    if (engageState.load(std::memory_order_acquire) == kEngaged && notifyHook != nullptr)
        notifyHook(code, value, notifyUserData);
}

int32_t AM_AudioMan::callHookDirectly(int32_t code, int32_t value) {
    return notifyHook != nullptr ? notifyHook(code, value, notifyUserData) : 0;
}

int32_t AM_AudioMan::getParameterIndex(int32_t objectIndex, int32_t localIndex) {
    if (objectPointers == nullptr || objectIndex < 0 || objectIndex >= objectCount_)
        return -1;
    AM_AudioObject* o = objectPointers[objectIndex];
    if (o == nullptr || localIndex < 0 || localIndex >= o->getNumParameters(false))
        return -1;
    return o->getFirstParameterIndex() + localIndex;
}

void AM_AudioMan::routingChanged(AM_CircuitObject*, int32_t, int32_t) {}

void AM_AudioMan::setNotifyCallback(AM_NotifyHook hook, intptr_t userData) {
    // A wrapper that lets go is on its way out: the timer thread, which tells it of program
    // changes and latency, ends first, so that no tick calls into what is being destroyed.
    if (hook == nullptr)
        timer_.stop();
    notifyHook = hook;
    notifyUserData = userData;
}

// ---- building ----

void AM_AudioMan::createModules() { AM_STD::logString("void AM_AudioMan::createModules()"); }

void AM_AudioMan::addModule(AM_AudioObject* module) {
    if (root == nullptr) {
        mainLoop = new AM_MainLoopCircuit(this, workChannels);
        root = mainLoop;
        root->setHost(getHost());
    }
    if (module == nullptr)
        return;
    root->add(module);
    module->setHost(getHost());
}

void AM_AudioMan::refreshTreeCallbacks() {
    root->refreshTreeCallbacks();
    forgetRootRecord();
}

void AM_AudioMan::askRootRecord() {
    rootRecord.module = root;
    rootRecord.state = root->getChannelState(0);
    rootRecord.shared = root->getSharedState();
    rootRecord.callback = root->getProcessCallback(hostInfo);
}

void AM_AudioMan::setMatrixSizes(int32_t a, int32_t b) {
    matrixSizes[1] = a;
    matrixSizes[2] = b;
}

void AM_AudioMan::layoutStateBlock() {
    const int32_t C = std::clamp(processDescription.channelsPerBus, 1, AM_HostInfo::kMaxBusChannels);
    const int32_t buses = workChannels + C;
    const int32_t m = matrixSizes[0];
    const int32_t rows = std::max(modulatorSlotCount, 1);
    const int32_t flagWords = std::max(rows, modulatorCount) + 1;
    const int32_t recordBytes = roundToLine(sizeof(AM_HostInfo));
    const int32_t rowBytes = roundToLine(int64_t{64} * rows);
    const int32_t fifoBytes = 3 * 256 * C;
    const int32_t busBytes = 256 * buses;
    const int32_t auxBytes = 1024 * C;
    const int32_t metaBytes = roundToLine(52 * m + 12 * circuitCount + 8 * m * circuitCount + 8);
    const int32_t flagBytes = roundToLine(int64_t{4} * flagWords);
    const int32_t voiceArena = root != nullptr ? root->sumStateSize() : 0;
    const int32_t sharedArena = root != nullptr ? root->sumSharedStateSize() : 0;
    // The record and tables in front of the object states, with a spare run of buses for the
    // circuits' dry copies.
    const int64_t front = int64_t{recordBytes} + rowBytes + fifoBytes + busBytes + busBytes + auxBytes + metaBytes + flagBytes;
    const int64_t total = front + voiceArena + sharedArena + 256;
    stateBlockSize = static_cast<int32_t>(total);
    stateBlockRaw = static_cast<uint8_t*>(AM_ALLOC(total + 64));
    std::memset(stateBlockRaw, 0, static_cast<size_t>(total + 64));
    stateBlock = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(stateBlockRaw) + 63) & ~uintptr_t{63});

    hostInfo = new (stateBlock) AM_HostInfo();
    uint8_t* cursor = stateBlock + recordBytes;
    hostInfo->modulationValues = reinterpret_cast<float*>(cursor);
    hostInfo->modulationRowCount = rows;
    cursor += rowBytes;
    fifoBuffers = reinterpret_cast<float*>(cursor);
    cursor += fifoBytes;
    hostInfo->channelBuffers = reinterpret_cast<float*>(cursor);
    cursor += busBytes;
    hostInfo->scratchBuffers = reinterpret_cast<float*>(cursor);
    cursor += busBytes;
    hostInfo->auxBuffers = reinterpret_cast<float*>(cursor);
    cursor += auxBytes;
    hostInfo->metaSlotTables = cursor;
    cursor += metaBytes;
    hostInfo->rowFlags = reinterpret_cast<int32_t*>(cursor);
    cursor += flagBytes;
    hostInfo->workChannels = workChannels;
    hostInfo->modulatorCount = modulatorCount;
    hostInfo->productVersion = processDescription.packedVersion;
    hostInfo->midiSmoothing = 2;
    hostInfo->processorLevel = (AM_STD::getCPUInfo() & AM_CPUInfo::kSSE2) != 0 ? 3 : 1;
    if (root != nullptr) {
        uint8_t* voiceCursor = cursor;
        uint8_t* sharedCursor = cursor + voiceArena;
        root->layoutState(voiceCursor, sharedCursor, hostInfo);
        forgetRootRecord();
        if (sharedCursor > stateBlock + total)
            AM_STD::log("ALERT! AM_AudioMan::engage: state layout overran the state block by %d bytes",
                        static_cast<int32_t>(sharedCursor - (stateBlock + total)));
    }
}

void AM_AudioMan::engage() {
    engageState.store(kEngaging, std::memory_order_release);
    // The plug-in definition table belongs to the product; an instrument sets its flags itself
    // before it engages.
    if (processDescription.isInstrument != 0)
        processDescription.hasModSources = 1;

    if (paraMan == nullptr)
        paraMan = createParaMan(matrixSizes[0], matrixSizes[1], matrixSizes[2]);
    paraManSecond = paraMan;
    if (paraMan != nullptr)
        addModule(paraMan);
    else
        addModule(nullptr);
    interCom = new AM_InterComObject(this, kInterComSlots, kInterComSlotSize);
    interCom->setRouter(this);
    if (paraMan != nullptr)
        paraMan->add(interCom);
    else
        addModule(interCom);
    if (standAloneMode != 0) {
        auto* standAlone = new AM_StandAloneParams(this);
        standAlone->setStandAloneMode(standAloneMode);
        if (paraMan != nullptr)
            paraMan->add(standAlone);
        else
            addModule(standAlone);
    }
    createModules();

    AM_ObjectHost* h = getHost();
    modulatorSlotCount = 1;
    modulatorCount = 1;
    circuitCount = 0;
    h->broadcast(this, 0, AM_TreeMsg::kNumberValueSlots, 0, &modulatorSlotCount);
    try {
        h->broadcast(this, 0, AM_TreeMsg::kNumberModulators, 0, &modulatorCount);
    } catch (const char*) {
        // The assertion has been logged; the engine goes on with the modulators it numbered.
    }
    h->broadcast(this, 0, AM_TreeMsg::kNumberCircuits, 0, &circuitCount);

    layoutStateBlock();

    objectCount_ = 0;
    h->broadcast(this, 0, AM_TreeMsg::kNumberObjects, 0, &objectCount_);
    objectPointers = static_cast<AM_AudioObject**>(AM_ALLOC(sizeof(AM_AudioObject*) * std::max(objectCount_, 1)));
    std::memset(objectPointers, 0, sizeof(AM_AudioObject*) * static_cast<size_t>(std::max(objectCount_, 1)));
    h->broadcast(this, 0, AM_TreeMsg::kObjectTable, 0, objectPointers);
    hostInfo->objects = objectPointers;
    hostInfo->objectCount = objectCount_;

    if (root != nullptr) {
        root->collectMidiChain(static_cast<AM_MidiEventChain*>(this));
        root->collectGateChain(static_cast<AM_GateEventChain*>(this));
    }
    hostInfo->midiChainHead = static_cast<AM_MidiEventChain*>(this);
    hostInfo->gateChainHead = static_cast<AM_GateEventChain*>(this);

    moduleCount = 0;
    h->broadcast(this, AM_Kind::kAudioObject, AM_TreeMsg::kRequestAnswer, AM_TreeMsg::kCountAnswer, nullptr);
    const int32_t entries = std::max({moduleCount, objectCount_, 1});
    moduleTable = static_cast<AM_ModuleEntry*>(AM_ALLOC(sizeof(AM_ModuleEntry) * static_cast<size_t>(entries)));
    for (int32_t i = 0; i < entries; ++i)
        new (moduleTable + i) AM_ModuleEntry();
    h->broadcast(this, 0, AM_TreeMsg::kFillModuleTable, 0, moduleTable);

    hostInfo->currentQuarter = hostInfo->lastQuarter = 0.0;
    hostInfo->UpBeatQuarter = 0.0;
    hostInfo->QuartersPerBar = 4.0f;
    hostInfo->tempo = 120.0;
    auto* circuitTable = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(hostInfo->metaSlotTables) + 8 +
                                                     52 * matrixSizes[0]);
    h->broadcast(this, 0, AM_TreeMsg::kCircuitTable, 0, circuitTable);

    // The product's audio preferences, shared through the instance record; an engine without a
    // record runs on the option table's defaults.
    attachAudioPreferences();
    if (paraMan != nullptr)
        paraMan->buildParameterRegistry(hostInfo);
    if (root != nullptr) {
        refreshTreeCallbacks();
        root->prepareTree();
        // The first preparations took their values; playing starts from the sequences' start.
        instanceRandom_.restartDraws();
    }
    modulesPrepared();
    // The start-up sequence of the instance: preferences, the public parameter table, MIDI
    // assignments, the built-in starting sound and the user's default preset.
    if (startUpSequenceEnabled_)
        loadPreferences();
    if (paraMan != nullptr)
        paraMan->setDefaultFileName();

    std::fill(std::begin(hostInfo->outputs), std::end(hostInfo->outputs), nullptr);
    std::fill(std::begin(hostInfo->inputs), std::end(hostInfo->inputs), nullptr);
    std::fill(std::begin(hostInfo->sideChains), std::end(hostInfo->sideChains), nullptr);

    stopWatch = new AM_StopWatch(this, "watch: watch");
    // The render must find a reset FIFO and the output gain at the root's level.
    outFifoCount = 0;
    inFifoCount = 16;
    outputGain = rootOutputLevel() * 0.01f;

    if (timerThreadEnabled_)
        timerId = timer_.start([this] { timerTick(true); });
    lastTickTime = clock_->nowNanoseconds();
    posted_.setParameterCount(getNumAllParameters());
    engageState.store(kEngaged, std::memory_order_release);

    if (root != nullptr)
        objectCheck(root);
}

AM_ParaMan* AM_AudioMan::createParaMan(int32_t, int32_t, int32_t) { return nullptr; }

float AM_AudioMan::rootOutputLevel() { return mainLoop != nullptr ? mainLoop->getOutputLevel() : 100.0f; }

void AM_AudioMan::objectCheck(AM_AudioObject* object) {
    for (AM_AudioObject* o = object; o != nullptr; o = AM_AudioObject::asAudioObject(o->getNextSibling())) {
        checkOneObject(o);
        if (AM_AudioObject* child = AM_AudioObject::asAudioObject(o->getFirstChild()))
            objectCheck(child);
    }
}

void AM_AudioMan::checkOneObject(AM_AudioObject* object) {
    const int32_t count = object->getNumParameters(false);
    std::vector<std::string> longNames, shortNames;
    for (int32_t i = 0; i < count; ++i) {
        const ParamInfo* p = object->getParameterInfo(i);
        if (p == nullptr)
            continue;
        const std::string longName(p->longNameText()), shortName(p->shortNameText());
        if (std::find(longNames.begin(), longNames.end(), longName) != longNames.end())
            AM_STD::log("ERROR! parameter name %s in module %s is not unique ", longName.c_str(), object->getName());
        else
            longNames.push_back(longName);
        if (std::find(shortNames.begin(), shortNames.end(), shortName) != shortNames.end())
            AM_STD::log("ERROR! parameter short name %s in module %s is not unique", shortName.c_str(), object->getName());
        else
            shortNames.push_back(shortName);
    }
    if (object->isCircuit())
        return;
    AM_AudioObject* parent = AM_AudioObject::asAudioObject(object->getParent());
    if (parent == nullptr) {
        AM_STD::log("ALERT! Object %s is not a circuit and has no parent", object->getName());
        return;
    }
    // The object whose parameter block holds this object's values: the highest ancestor below
    // the nearest circuit.
    AM_AudioObject* holder = object;
    while (parent != nullptr && !parent->isCircuit()) {
        holder = parent;
        parent = AM_AudioObject::asAudioObject(parent->getParent());
    }
    // An object without a parameter block of its own (the message channel) keeps nothing there.
    if (holder != object && (object->getCategoryMask() & AM_Kind::kAudioProxy) == 0 &&
        object->getSharedStateSize() > 0)
        AM_STD::log("ALERT! Object %s has parameter struct in %s but isn't a AM_TYPE_AudioProxy", object->getName(),
                    holder->getName());
    const uint8_t* block = holder->getSharedState();
    const int64_t size = holder->getSharedStateSize();
    if (block == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const ParamInfo* p = object->getParameterInfo(i);
        if (p == nullptr || p->kind() != AM_ParamType::kContinuous || (p->flags & 0x8u) == 0)
            continue;
        const auto* value = static_cast<const uint8_t*>(object->getParameterPointer(i));
        if (value == nullptr)
            continue;
        const std::string shortName(p->shortNameText());
        if (value < block)
            AM_STD::log("ALERT! Parameter %s:%s points below Param Struct", object->getShortName(), shortName.c_str());
        else if (value - block > size - 4)
            AM_STD::log("ALERT! Parameter %s:%s points beyond Param Struct", object->getShortName(), shortName.c_str());
    }
}

// ---- identity ----

void AM_AudioMan::setHostName(const char* name) {
    const char* text = name != nullptr ? name : "";
    AM_STD::log("Hostname: '%s'", text);
    std::memset(hostName, 0, sizeof(hostName));
    std::strncpy(hostName, text, sizeof(hostName) - 1);
    if (std::strncmp(hostName, "Cuba", 4) == 0 || std::strncmp(hostName, "Nuen", 4) == 0) {
        AM_STD::logString("Cubase/Nuendo safe reporting activated");
        reportMode.store(kReportOnReset | kReportOnTransport);
    }
    if (std::strcmp(hostName, "Bitwig Studio") == 0)
        notBitwig = 0;
}

const char* AM_AudioMan::getHostName() { return hostName; }

void AM_AudioMan::setPluginAPI(const char* api) {
    const char* text = api != nullptr ? api : "";
    AM_STD::log("Plugin API: '%s'", text);
    std::memset(pluginApi, 0, sizeof(pluginApi));
    std::strncpy(pluginApi, text, sizeof(pluginApi) - 1);
}

const char* AM_AudioMan::getPluginAPI() { return pluginApi; }

int32_t AM_AudioMan::adoptObject(AM_Object* object) {
    for (int32_t i = 0; i < kMaxAdopted; ++i) {
        if (adopted[static_cast<size_t>(i)] == nullptr) {
            adopted[static_cast<size_t>(i)] = object;
            return i;
        }
    }
    return kMaxAdopted;
}

AM_Object* AM_AudioMan::findAdoptedObject(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (AM_Object* o : adopted)
        if (o != nullptr && std::strcmp(o->getName(), name) == 0)
            return o;
    return nullptr;
}

void AM_AudioMan::setRenderMode(int32_t mode) {
    if (renderMode.exchange(mode) == mode)
        return;
    AM_STD::log("AM_Message_RenderModeChanged! %d", mode);
    if (getHost() != nullptr)
        getHost()->broadcast(this, 0, 110, mode, nullptr);
}

// ---- latency and the engine timer ----

int32_t AM_AudioMan::setLatency(int32_t samples) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    baseLatency = samples;
    const int32_t report = options[1].load() != 0 ? samples + kBaseLatency : samples;
    if (report != processDescription.latency) {
        processDescription.latency = report;
        latencyChanged.store(1, std::memory_order_release);
    }
    return report;
}

void AM_AudioMan::reportLatencyChange() {
    if (reportMode.load() != 0 && latencyChanged.exchange(0) != 0)
        notifyWrapper(kNotifyLatency, processDescription.latency);
}

void AM_AudioMan::timerTick(bool deferred) {
    // The lock below is one the audio thread can take: no log line of the tick (nor the
    // real-time lines it drains) waits on the log file while it is held.
    const AM_STD::LogHandOff logHandOff;
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (beforeDeleteDone || engageState.load(std::memory_order_acquire) != kEngaged)
        return;
    // On the timer thread a host call waits for the wrapper's main thread.
    auto report = [this, deferred] {
        if (!deferred) {
            reportLatencyChange();
            return;
        }
        if (reportMode.load() != 0 && latencyChanged.exchange(0) != 0)
            deferredLatency.store(processDescription.latency, std::memory_order_release);
    };
    const int32_t mode = reportMode.load();
    if ((mode & kReportEveryTick) != 0)
        report();
    if (--tickCountdown <= 0) {
        tickCountdown = 20;
        if ((mode & kReportEvery20) != 0)
            report();
    }
    if (resetPending.exchange(0) != 0 && (mode & kReportOnReset) != 0)
        report();
    if (transportChanged.exchange(0) != 0 && (mode & kReportOnTransport) != 0)
        report();

    const uint64_t now = clock_->nowNanoseconds();
    const uint64_t started = renderStartedAt.load(std::memory_order_acquire);
    if (started != 0 && now > started && now - started > kWatchdogNs && watchdogArmed.exchange(false))
        AM_STD::logString("ALERT: Render longer than 2 sec. Crash?");
    const uint64_t elapsed = now >= lastTickTime ? now - lastTickTime : 0;
    lastTickTime = now;
    serviceObjects();
    timerElapsed(static_cast<float>(static_cast<double>(elapsed) * 1e-6));
    // MIDI learn may run on the audio thread; its file writes wait for a tick on the main thread
    // (the write tells the wrapper, which the timer thread leaves to takeDeferredNotifications).
    if (!deferred)
        writeRequestedMidiAssigns();

    // A state load rebuilds what the latency walk reads (the active modulators): the tick keeps
    // away from the tree until it is done, and the next tick reads the loaded state. try_lock:
    // the tick never waits for a load, and a load that takes this lock meanwhile cannot deadlock.
    std::unique_lock<std::recursive_mutex> noLoad(stateLoadLock_, std::try_to_lock);
    if (root != nullptr && noLoad.owns_lock() && stateLoadDepth.load() == 0) {
        const int32_t latency = root->getActiveLatency();
        if (latency != lastRootLatency)
            setLatency(latency);
        lastRootLatency = latency;
    }
}

void AM_AudioMan::serviceObjects() {
    applyPendingMidiProgram();
    for (int32_t i = 0; objectPointers != nullptr && i < objectCount_; ++i)
        if (objectPointers[i] != nullptr)
            objectPointers[i]->serviceTimer();
    AM_STD::drainRealTimeLog();
}

int32_t AM_AudioMan::takeDeferredNotifications() {
    const int32_t wrote = writeRequestedMidiAssigns() ? 1 : 0;
    const int32_t latency = deferredLatency.exchange(-1, std::memory_order_acq_rel);
    if (latency < 0)
        return wrote;
    notifyWrapper(kNotifyLatency, latency);
    return wrote + 1;
}

void AM_AudioMan::beforeDelete() {
    beforeDeleteDone = true;
    // Joining waits for a tick in progress, which holds the lock; take it only afterwards.
    timer_.stop();
    std::lock_guard<std::recursive_mutex> guard(lock);
    timerId = 0;
    // A learn since the last tick is not lost with the instance.
    writeRequestedMidiAssigns();
    AM_STD::drainRealTimeLog();
}
