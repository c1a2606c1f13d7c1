// The component and processor side of the VST 3 object: life cycle, buses, set-up, the block,
// the engine's notifications and the host state.
#include "plugin/vst3/AM_VST3_Processor.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include <unistd.h>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/manager/AM_Transport.h"
#include "engine/params/AM_ParaMan.h"
#include "foundation/AM_Log.h"
#include "plugin/AM_HostValue.h"
#include "foundation/AM_StringHelpers.h"
#include "platform/AM_Thread.h"
#include "plugin/vst3/AM_VST3_EngineCalls.h"
#include "plugin/vst3/AM_VST3_ViewInterface.h"
#include "plugin/vst3/OvraParameter.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32_t kChannelSlots = AM_HostInfo::kMaxBusChannels;

// Whether this thread is inside a process call (the thread's inHostProcess mark): a host that
// processes on its main thread gets nothing delivered from inside the block, and a busy audio
// thread keeps no other thread from being the main thread.
class InProcessScope {
public:
    // marks: the thread's, which the process call looked up once for this scope and its
    // real-time guard; the way out goes through the same pointer.
    explicit InProcessScope(AM_STD::ThreadMarks& marks) : flag_(&marks.inHostProcess), outer_(*flag_) {
        *flag_ = true;
    }
    // Puts back the earlier value instead of false, so that a process call nested in another does
    // not clear the mark while the outer one still runs.
    ~InProcessScope() { *flag_ = outer_; }

private:
    bool* flag_;  // the thread's flag, looked up once
    bool outer_;
};

// Depth of the host's calls into VST 3 objects on this thread: deliveries to the host are made
// only outside every one of them.
thread_local int32_t t_hostCallDepth = 0;

// Keeps all forms of the rate in step, so change them only together. The rate has to be above zero
// because it is a divisor. At 48000 the period becomes 1/48000 s, and sampleRateInt drops any
// fraction, so 44100.5 gives 44100.
void writeSampleRate(AM_HostInfo& info, double rate) {
    info.sampleRate = static_cast<float>(rate);
    info.samplePeriod = static_cast<float>(1.0 / rate);
    info.rateParamPerSample = info.rateParam / static_cast<float>(rate);
    info.sampleRateD = rate;
    info.samplePeriodD = 1.0 / rate;
    info.sampleRateInt = static_cast<int32_t>(rate);
}

// The host executable's name: the part of its path after the last separator, up to ".exe" when
// it has that extension (compared in lower case).
std::string hostExecutableName() {
    char path[512] = {};
    // readlink writes no terminator, so one byte of the buffer is held back for it. An error or an
    // empty result leads to an empty name, and createEngine then sets no host name.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    path[n] = '\0';
    std::string name(path);
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // The search runs on a lower-case copy of the same length, so the position found there also
    // fits the original, whose spelling is kept: "Host.EXE" becomes "Host".
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t exe = lower.find(".exe");
    if (exe != std::string::npos)
        name.erase(exe);
    return name.substr(0, 255);
}

// Neither pointer may be null. The loop stops at the first terminator or difference, and the last
// comparison is true only when both strings ended together: "Cake" against "Cakewalk" compares 0
// with 'w' and fails.
bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Reads exactly `size` bytes; false on a stream error or a short read.
bool readFully(IBStream& stream, void* buffer, int32_t size, tresult& result) {
    int32 read = 0;
    result = stream.read(buffer, size, &read);
    if (result != kResultOk)
        return false;
    // A stream may report success and still deliver fewer bytes. The result is changed here so
    // that a false answer never comes with kResultOk, which setState would pass on to the host.
    if (read != size) {
        result = kResultFalse;
        return false;
    }
    return true;
}

bool writeFully(IBStream& stream, const void* buffer, int32_t size) {
    int32 written = 0;
    return stream.write(const_cast<void*>(buffer), size, &written) == kResultOk && written == size;
}

}  // namespace

// The run-loop timer of the host, when it gives one: delivers deferred host calls on the main
// thread while no other call of the host comes.
class AM_VST3_Processor::ServiceTimer : public Linux::ITimerHandler {
public:
    explicit ServiceTimer(AM_VST3_Processor* owner) : owner_(owner) {}
    virtual ~ServiceTimer() = default;

    void PLUGIN_API onTimer() override {
        // A host can run its loop from inside a call to the plug-in. The depth test keeps such a
        // tick from delivering anything in the middle of that call; what is pending waits for a
        // later tick.
        if (owner_ != nullptr && t_hostCallDepth == 0)
            owner_->serviceMainThread();
    }
    // The host may hold its own reference beyond unregisterTimer. With the owner cleared, a late
    // tick does nothing instead of reaching a destroyed processor.
    void detach() { owner_ = nullptr; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, Linux::ITimerHandler)
        QUERY_INTERFACE(iid, obj, Linux::ITimerHandler::iid, Linux::ITimerHandler)
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override {
        const uint32 left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    AM_VST3_Processor* owner_;
    // Starts with the creator's reference, which stopServiceTimer gives back, or startServiceTimer
    // when the registration fails.
    std::atomic<uint32> refs_{1};
};

// Marks one call of the host for as long as the object lives. Only the outermost call delivers
// what is pending, and only when no timer does that job. The delivery comes before the depth is
// raised, thus ahead of the work of the call itself: what that work raises goes out with a later
// call.
AM_VST3_Processor::HostCall::HostCall(AM_VST3_Processor& owner) {
    if (t_hostCallDepth == 0 && owner.serviceTimer_ == nullptr)
        owner.serviceMainThread();
    ++t_hostCallDepth;
}

AM_VST3_Processor::HostCall::~HostCall() { --t_hostCallDepth; }

AM_VST3_Processor::AM_VST3_Processor(int32_t id) : pluginId(id) {
    inputArrangement = sideChainArrangement = outputArrangement = SpeakerArr::kStereo;
}

// Repeats the steps of terminate for an object that is released without it. After a terminate the
// three steps find null pointers and do nothing. The component handler is given back last, since
// the steps before it may still lead to calls that use it.
AM_VST3_Processor::~AM_VST3_Processor() {
    AM_STD::logString("AM_VST3_Processor::~AM_VST3_Processor");
    dropView();
    stopServiceTimer();
    releaseEngine();
    if (componentHandler != nullptr) {
        componentHandler->release();
        componentHandler = nullptr;
    }
}

// ---- life cycle ----

tresult PLUGIN_API AM_VST3_Processor::initialize(FUnknown* context) {
    // A second initialize is refused while the base class still holds a context, so a live engine
    // is not overwritten.
    if (hostContext != nullptr)
        return kResultFalse;
    const tresult base = AudioEffect::initialize(context);
    if (base != kResultOk)
        return base;
    // The thread that calls initialize counts as the main thread from here on; onMainThread
    // compares against it, and deliveries to the host happen on no other.
    mainThread_ = std::this_thread::get_id();

    char name[256] = "Unknown";
    if (context != nullptr) {
        // queryInterface hands over a reference, which is released below whether or not getName
        // worked. When the host gives no name, "Unknown" stays in place.
        IHostApplication* application = nullptr;
        if (context->queryInterface(IHostApplication::iid, reinterpret_cast<void**>(&application)) == kResultOk &&
            application != nullptr) {
            String128 wide = {};
            if (application->getName(wide) == kResultOk)
                AM_VST3_Text::toUtf8(wide, name, sizeof(name));
            application->release();
        }
    }
    name[sizeof(name) - 1] = '\0';
    std::string lower(name);
    // The name is lowered so that the match ignores case, and a match on any part of it is enough.
    // The flag set by it makes applyProgramChange return at once.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("cubase") != std::string::npos)
        noProgramParameter = true;

    createEngine();
    if (audioMan == nullptr) {
        // Undoes the base class's initialize, so the object is back where it started when the
        // failure is reported.
        AudioEffect::terminate();
        return kResultFalse;
    }
    // The buses are read from the engine, so they follow its creation. The timer comes last
    // because its ticks work on the engine and on the change bits that createEngine sets up.
    declareBuses();
    startServiceTimer();
    return kResultOk;
}

// Leaves audioMan null on failure, which is how initialize learns of it. Otherwise the engine gets
// its host and API names before engage, and the notification callback only at the end, when the
// members it writes to are ready.
void AM_VST3_Processor::createEngine() {
    AM_STD::log("INIT AudioProcessor %d", reinterpret_cast<intptr_t>(this));
    audioMan = AM_VST3_Engine::create(pluginId);
    if (audioMan == nullptr) {
        AM_STD::log("ERROR: AM_VST3_Processor::initialize - no engine for plug-in ID %d", pluginId);
        return;
    }
    const std::string host = hostExecutableName();
    if (!host.empty())
        audioMan->setHostName(host.c_str());
    audioMan->setPluginAPI("VST3");
    audioMan->engage();
    if (AM_ParaMan* para = audioMan->getParaMan())
        para->setListener(this);

    // A host that asks before any set-up still renders at the default rate.
    if (AM_HostInfo* info = audioMan->getHostInfo(); info != nullptr && !(info->sampleRate > 0.0f))
        writeSampleRate(*info, processSetup.sampleRate);

    char file[128];
    AM_VST3_Engine::getPresetFileName(*audioMan, file, sizeof(file));
    if (std::strcmp(file, "default.h2p") == 0 || std::strcmp(file, "...") == 0)
        AM_VST3_Engine::setPresetName(*audioMan, "initialize");

    // A parameter without info still adds an entry, 0, so that a position in the list stays equal
    // to the parameter index of this loop.
    startingValues_.clear();
    for (int32_t i = 0, n = audioMan->getNumParameters(true); i < n; ++i) {
        const ParamInfo* p = audioMan->getParamInfo(i, true);
        startingValues_.push_back(p != nullptr ? OvraParameter::normalize(*p, audioMan->getDisplayedValue(p->ParamID, false)) : 0.0f);
    }

    const int32_t count = std::max(audioMan->getNumAllParameters(), 0);
    // One bit per parameter, rounded up to whole 64-bit words: 130 parameters give (130 + 63) / 64
    // = 3 words. With no parameters the count is 0 and the array still gets one word, but the
    // range check in handleEngineNotification lets no index through.
    changedWords_ = (count + 63) / 64;
    changedParameters_ = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(std::max(changedWords_, 1)));
    viewChanges_.resize(count);

    songWindow_.start();
    // Installed after the change bits and viewChanges_ have their size, since a notification
    // writes to both and may come as soon as the callback is set.
    audioMan->setNotifyCallback(&AM_VST3_Processor::notificationCallback, reinterpret_cast<intptr_t>(this));
    AM_STD::log("Created AudioMan at %d", reinterpret_cast<intptr_t>(audioMan));
    AM_STD::log("/ INIT AudioProcessor %d", reinterpret_cast<intptr_t>(this));
}

void AM_VST3_Processor::declareBuses() {
    // Without a definition record of its own the engine's process description says the same.
    const ProcessDescription* description = audioMan->getProcessDescription();
    // These are the fallback values: lookUpBuses overwrites them only when it finds a record.
    int32_t inputBusses = description->inputBusses, channelsPerBus = description->channelsPerBus;
    if (!AM_VST3_Engine::lookUpBuses(*audioMan, inputBusses, channelsPerBus))
        AM_STD::log("AM_VST3_Processor::initialize - no plug-in definition for ID %d", pluginId);
    // An arrangement is a set of speaker bits, so 0xFF stands for eight channels. Every channel
    // count other than 2 ends up there.
    const SpeakerArrangement arrangement = channelsPerBus == 2 ? SpeakerArr::kStereo : SpeakerArrangement{0xFF};
    TChar name[256];
    AM_VST3_Text::toUtf16("Audio Input", name, 256);
    addAudioInput(name, arrangement);
    // Kept for setBusArrangements, which accepts as many input buses as were declared here.
    declaredInputBuses_ = 1;
    if (inputBusses == 2) {
        AM_VST3_Text::toUtf16("Audio Sidechain", name, 256);
        addAudioInput(name, arrangement, kAux);
        declaredInputBuses_ = 2;
    }
    AM_VST3_Text::toUtf16("Audio Output", name, 256);
    addAudioOutput(name, arrangement);
    AM_VST3_Text::toUtf16("Midi In", name, 256);
    addEventInput(name, 16);
}

tresult PLUGIN_API AM_VST3_Processor::terminate() {
    AM_STD::logString("AM_VST3_Processor::terminate");
    // The order matters: the view works on this object and its engine, and a timer tick reaches
    // the engine, so both go before the engine is deleted. The base class comes last because it
    // drops the host context.
    dropView();
    stopServiceTimer();
    releaseEngine();
    return AudioEffect::terminate();
}

void AM_VST3_Processor::releaseEngine() {
    if (audioMan == nullptr)
        return;
    // The count includes this instance, so 1 means it is the last one with its plug-in ID. The
    // cache is written while the engine still exists.
    if (AM_VST3_Engine::getInstanceCount(*audioMan) == 1)
        AM_VST3_Engine::writeMidiBankCache(*audioMan);
    // Callback and listener are taken away before the engine is torn down, so that nothing it
    // reports on the way out reaches this half-dismantled object.
    audioMan->setNotifyCallback(nullptr, 0);
    if (AM_ParaMan* para = audioMan->getParaMan())
        para->setListener(nullptr);
    audioMan->beforeDelete();
    delete audioMan;
    audioMan = nullptr;
    changedParameters_.reset();
    // With zero words the range check for parameter indices fails for every value, which matches
    // the array released above.
    changedWords_ = 0;
}

// Only a view still attached gets removed(). The host can hold references of its own, so the view
// may outlive this object: detachProcessor cuts the link back before our reference is released.
void AM_VST3_Processor::dropView() {
    if (view_ == nullptr)
        return;
    if (view_->isAttached())
        view_->removed();
    view_->detachProcessor();
    view_->release();
    view_ = nullptr;
}

// Without a context, a run loop or a successful registration the timer stays null. That is no
// error: HostCall then makes the deliveries at the start of the host's own calls.
void AM_VST3_Processor::startServiceTimer() {
    if (hostContext == nullptr)
        return;
    Linux::IRunLoop* loop = nullptr;
    if (hostContext->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk ||
        loop == nullptr)
        return;
    auto* timer = new ServiceTimer(this);
    // On failure both references are returned and the members stay null. On success the loop's
    // reference is kept, because unregisterTimer needs the same loop later.
    if (loop->registerTimer(timer, kServiceIntervalMs) != kResultOk) {
        timer->release();
        loop->release();
        return;
    }
    runLoop_ = loop;
    serviceTimer_ = timer;
}

void AM_VST3_Processor::stopServiceTimer() {
    if (serviceTimer_ != nullptr) {
        // Detached first, so a tick that arrives during the unregistration has no effect. Our
        // reference is released only after the host was told which timer to drop.
        serviceTimer_->detach();
        if (runLoop_ != nullptr)
            runLoop_->unregisterTimer(serviceTimer_);
        serviceTimer_->release();
        serviceTimer_ = nullptr;
    }
    if (runLoop_ != nullptr) {
        runLoop_->release();
        runLoop_ = nullptr;
    }
}

tresult PLUGIN_API AM_VST3_Processor::setActive(TBool /*state*/) {
    // The state itself is not used; the call serves as an opportunity to deliver what is pending.
    HostCall call(*this);
    return kResultOk;
}

// ---- buses and set-up ----

tresult PLUGIN_API AM_VST3_Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                        SpeakerArrangement* outputs, int32 numOuts) {
    if (audioMan == nullptr) {
        AM_STD::logString("AudioMan == NULL in AM_VST3_Processor::setBusArrangements");
        return kResultFalse;
    }
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) {
        AM_STD::log("AM_VST3_Processor::setBusArrangements - invalid proposal %d %d", numIns, numOuts);
        return kInvalidArgument;
    }
    // The proposal is kept even when it is refused: the render follows what the host does.
    if (numIns >= 1)
        inputArrangement = inputs[0];
    if (numIns >= 2)
        sideChainArrangement = inputs[1];
    if (numOuts >= 1)
        outputArrangement = outputs[0];
    const ProcessDescription* d = audioMan->getProcessDescription();
    AM_STD::log("AM_VST3_Processor::setBusArrangements %d %d vs %d %d", numIns, numOuts, d->inputBusses,
                d->outputBusses);
    // An exact match with the engine's bus counts is accepted at once; the looser rules below are
    // for all other proposals.
    if (numOuts == d->outputBusses && numIns == d->inputBusses)
        return kResultOk;
    const bool outputsFit = d->outputBusses == 0 || numOuts == 1 || numOuts == 2;
    // The buses declared at initialize are what hosts propose: an instrument without inputs
    // still declares "Audio Input" (and ignores what reaches it), so it accepts that bus too.
    const bool inputsFit = numIns <= std::max(declaredInputBuses_, d->inputBusses == 0 ? 0 : 2);
    return outputsFit && inputsFit ? kResultOk : kResultFalse;
}

tresult PLUGIN_API AM_VST3_Processor::setupProcessing(ProcessSetup& setup) {
    HostCall call(*this);
    // The render reads and writes channelBuffers32 only, so double precision is turned down before
    // anything changes.
    if (setup.symbolicSampleSize == kSample64)
        return kResultFalse;
    // Written as a negated comparison so that NaN is caught as well; infinity needs the separate
    // test. writeSampleRate divides by this value.
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate) || setup.maxSamplesPerBlock < 0) {
        AM_STD::log("AM_VST3_Processor::setupProcessing - refused sample rate %f / block size %d", setup.sampleRate,
                    setup.maxSamplesPerBlock);
        return kInvalidArgument;
    }
    if (audioMan != nullptr) {
        if (AM_HostInfo* info = audioMan->getHostInfo())
            writeSampleRate(*info, setup.sampleRate);
        // Follows the new rate, so that the engine restarts with the rate it is going to render
        // at.
        audioMan->reset();
    }
    // Stored even without an engine: createEngine takes the rate from here when the engine has
    // none of its own.
    processSetup.processMode = setup.processMode;
    processSetup.maxSamplesPerBlock = setup.maxSamplesPerBlock;
    processSetup.sampleRate = setup.sampleRate;
    return kResultOk;
}

uint32 PLUGIN_API AM_VST3_Processor::getLatencySamples() {
    HostCall call(*this);
    if (audioMan == nullptr)
        return 0;
    const int32_t latency = audioMan->getProcessDescription()->latency;
    // The exchange lets each raised latency notification be logged once, however often the host
    // asks.
    if (latencyReportPending.exchange(false))
        AM_STD::log("AM_VST3_Processor::getLatencySamples (%d)", latency);
    return static_cast<uint32>(std::max(latency, 0));
}

// ---- the block ----

tresult AM_VST3_Processor::process12001(ProcessData& data) {
    // The block runs in a fixed order: parameter changes, events, transport, then the render, so
    // that the audio of this block already reflects them. Without an engine the block is left
    // untouched and still reported as done.
    AM_STD::ThreadMarks& marks = AM_STD::threadMarks();
    InProcessScope inBlock(marks);
    // The host's automation and events of the block are applied on the audio thread too: no
    // lock, no allocation, log lines through the real-time path.
    AM_STD::RealTimeThread audioThread(marks);
    {
        AM_Platform::ScopedFlushDenormals denormals;
        if (audioMan != nullptr) {
            if (data.inputParameterChanges != nullptr)
                if (const int32 count = data.inputParameterChanges->getParameterCount(); count > 0)
                    processParameterChanges(*data.inputParameterChanges, count);
            // A block of zero frames is not skipped: its parameter changes and events are applied
            // and the engine is still called, which lets a host send values without asking for
            // audio.
            const int32 frames = std::max<int32>(data.numSamples, 0);
            if (data.inputEvents != nullptr)
                if (const int32 count = data.inputEvents->getEventCount(); count > 0)
                    processEvents(*data.inputEvents, count, frames);
            if (AM_HostInfo* info = audioMan->getHostInfo()) {
                info->framesInBlock = frames;
                processTransport(data.processContext);
                renderBuffers(data, marks);
            }
        }
    }
    // restartComponent is a main-thread call: the flags wait for the host's next call there.
    return kResultOk;
}

void AM_VST3_Processor::processParameterChanges(IParameterChanges& changes, int32 count) {
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes.getParameterData(i);
        if (queue == nullptr)
            continue;
        // Only the last point of a queue counts: of three points, number 2 is read and the earlier
        // ones are passed over. An empty queue or a failed read skips this parameter and leaves
        // the others to be handled.
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0.0;
        if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk)
            continue;
        const ParamID id = queue->getParameterId();
        float v = 0.0f;
        if (!AM_HostValue::take(value, refusedValues_, "AM_VST3_Processor::process", id, v))
            continue;
        offset = std::max<int32>(offset, 0);
        switch (kindOf(id)) {
        case IdKind::Published:
        case IdKind::Internal:
            if (const ParamInfo* p = paramInfoOf(id)) {
                // Through the same slots as the controller side's values, which the render takes
                // at the start of this block: the host's newest value of the two plays.
                audioMan->postParameterValue(p->ParamID, OvraParameter::denormalize(*p, v, true), false);
                viewChanges_.mark(p->ParamID);
            } else
                AM_STD::log("VST3 got bad parameter %d", static_cast<int32_t>(id));
            break;
        case IdKind::Proxy:
            setProxy(static_cast<int32>(id - kProxyIdBase), v, offset, true);
            break;
        case IdKind::Bypass: {
            const bool on = v > 0.5f;
            // The engine hears only of a change, not of each repeated value. Exactly 0.5 counts as
            // off.
            if (on != bypassed) {
                bypassed = on;
                audioMan->setBypass(on);
            }
            break;
        }
        case IdKind::Program:
            // Scales 0..1 to 0..127 with rounding: 0.5 gives floor(63.5 + 0.5) = 64.
            // applyProgramChange limits the result to the programs there are.
            applyProgramChange(static_cast<int32>(std::floor(v * 127.0f + 0.5f)), true);
            break;
        case IdKind::Invalid:
            AM_STD::log("VST3 got bad parameter %d", static_cast<int32_t>(id));
            break;
        }
    }
}

void AM_VST3_Processor::setProxy(int32 index, float v, int32 sampleOffset, bool fromProcess) {
    // The index is controller * 16 + channel: 115 splits into controller 7 and channel 3.
    const int32 channel = index % 16, controller = index / 16;
    const int32 value7 = static_cast<int32>(std::floor(v * 127.0f + 0.5f));
    // The 7-bit value is kept for every controller, also for pitch bend and aftertouch, although
    // the engine gets those two at full resolution below.
    ccValues[index].store(static_cast<uint8_t>(value7), std::memory_order_relaxed);
    if (controller == ControllerNumbers::kAfterTouch) {
        // A key of -1 takes the place where processEvents passes a note number, so this pressure
        // belongs to the channel and not to one key.
        audioMan->processEvent(4, channel, -1.0f, v, sampleOffset);
    } else if (controller == ControllerNumbers::kPitchBend) {
        // Maps 0..1 to -1..1, so 0.5 is the centre and gives exactly 0.
        audioMan->processEvent(2, channel, 0.0f, 2.0f * v - 1.0f, sampleOffset);
    } else if (fromProcess) {
        AM_VST3_Engine::handleControlChange(*audioMan, channel, controller, value7, sampleOffset);
        // A bank select changes the names of the programs.
        if (controller == 0)
            pendingRestartFlags.fetch_or(kParamTitlesChanged, std::memory_order_relaxed);
    } else {
        // A controller can move assigned parameters: the render applies it with its next block.
        audioMan->postControlChange(channel, controller, value7);
    }
}

void AM_VST3_Processor::applyProgramChange(int32 program, bool fromProcess) {
    if (noProgramParameter)
        return;
    // Clamped before the comparison, so an out-of-range request for the last program, made while
    // it is already selected, counts as no change. An unchanged program returns before the engine
    // is touched and does not load again over the player's edits.
    program = std::clamp<int32>(program, 0, kProgramCount - 1);
    const int32 old = currentProgram.load(std::memory_order_relaxed);
    if (program == old)
        return;
    if (fromProcess)
        AM_STD::log("Program %d -> %d", old, program);
    currentProgram.store(program, std::memory_order_relaxed);
    char name[256];
    AM_VST3_Engine::setMidiProgram(*audioMan, program, name, sizeof(name));
    viewChanges_.markAll();
    // The host is told only when the change came with a block, and only by flags, since the audio
    // thread may not call it. serviceMainThread passes them on later.
    if (fromProcess)
        pendingRestartFlags.fetch_or(kParamValuesChanged | kParamTitlesChanged, std::memory_order_relaxed);
}

void AM_VST3_Processor::processEvents(IEventList& events, int32 count, int32 numSamples) {
    for (int32 i = 0; i < count; ++i) {
        Event e = {};
        if (events.getEvent(i, e) != kResultOk)
            continue;
        // Keeps the offset inside the block: 0..511 for 512 frames, and 0 for an empty block.
        const int32 offset = std::clamp<int32>(e.sampleOffset, 0, std::max<int32>(numSamples - 1, 0));
        // Values from the host are brought into range before they reach the engine: a channel
        // outside 0..15 becomes 0, and NaN or infinity becomes 0, because clamp alone would let
        // NaN through.
        auto channelOf = [](int32 channel) { return channel >= 0 && channel <= 15 ? channel : 0; };
        auto keyOf = [](float key) { return std::isfinite(key) ? std::clamp(key, 0.0f, 127.0f) : 0.0f; };
        auto level = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
        switch (e.type) {
        case Event::kNoteOnEvent:
            // Tuning is in cents, so pitch 60 with tuning 50 gives key 60.5. Velocity is scaled
            // from 0..1 to 0..127.
            audioMan->processEvent(0, channelOf(e.noteOn.channel), keyOf(e.noteOn.pitch + e.noteOn.tuning / 100.0f),
                                   level(e.noteOn.velocity) * 127.0f, offset);
            break;
        case Event::kNoteOffEvent:
            // A note-off is the same event type with level 0, so a note-on with velocity 0 reaches
            // the engine in the same form. The tuning is added here too, so that the key equals
            // the one of its note-on.
            audioMan->processEvent(0, channelOf(e.noteOff.channel),
                                   keyOf(e.noteOff.pitch + e.noteOff.tuning / 100.0f), 0.0f, offset);
            break;
        case Event::kPolyPressureEvent:
            audioMan->processEvent(4, channelOf(e.polyPressure.channel), keyOf(static_cast<float>(e.polyPressure.pitch)),
                                   level(e.polyPressure.pressure), offset);
            break;
        default:
            break;
        }
    }
}

// processTransport and renderBuffers are parts of process12001, inline there.
[[gnu::always_inline]] inline void AM_VST3_Processor::processTransport(const ProcessContext* context) {
    AM_HostInfo* info = audioMan->getHostInfo();
    // These values hold for a host that sends no context, and stand in one by one for fields that
    // are not finite or not positive.
    double tempo = 120.0, song = 0.0, bar = 0.0;
    int32 numerator = 4, denominator = 4;
    bool playing = false;
    if (context != nullptr) {
        tempo = std::isfinite(context->tempo) && context->tempo > 0.0 ? context->tempo : 120.0;
        numerator = context->timeSigNumerator > 0 ? context->timeSigNumerator : 4;
        denominator = context->timeSigDenominator > 0 ? context->timeSigDenominator : 4;
        song = std::isfinite(context->projectTimeMusic) ? context->projectTimeMusic : 0.0;
        bar = std::isfinite(context->barPositionMusic) ? context->barPositionMusic : 0.0;
        playing = (context->state & ProcessContext::kPlaying) != 0;
        // Acts on the change only. The engine learns of a start as well as a stop, but is reset on
        // a start alone, so notes may ring out after a stop.
        if (playing != lastPlaying) {
            lastPlaying = playing;
            audioMan->setTransportChanged();
            if (playing)
                audioMan->reset();
        }
    }
    info->tempo = tempo;
    // Bar length in quarter notes: 6/8 gives 6 * 4 / 8 = 3, and 4/4 gives 4.
    info->QuartersPerBar = static_cast<float>(numerator) * 4.0f / static_cast<float>(denominator);
    setCurrentQuarter(info, song, bar, playing ? 1 : 0);
    info->UpBeatQuarter = bar;
}

[[gnu::always_inline]] inline void AM_VST3_Processor::renderBuffers(ProcessData& data, AM_STD::ThreadMarks& marks) {
    AM_HostInfo* info = audioMan->getHostInfo();
    if (data.numSamples > 0) {
        const AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
        const AudioBusBuffers* out = data.numOutputs > 0 ? data.outputs : nullptr;
        const int32 nIn = in != nullptr ? in[0].numChannels : 0;
        const int32 nOut = out != nullptr ? out[0].numChannels : 0;
        // With samples to fill but no output buffers the block ends here, before the render. The
        // code below, passBypassedBlock included, relies on outputs[0] and its channel array being
        // there.
        if (nOut < 1 || out[0].channelBuffers32 == nullptr)
            return;
        const ProcessDescription* d = audioMan->getProcessDescription();
        // Four or more channels on the first input bus select the multichannel layout, which fills
        // the slots in order. Anything narrower takes the stereo layout with its separate side
        // chain.
        if (nIn >= 4) {
            // AM_HostInfo has 16 slots per direction; a wider bus gives its first 16 channels.
            std::fill(std::begin(info->inputs), std::end(info->inputs), nullptr);
            if (d->inputBusses != 0 && in[0].channelBuffers32 != nullptr)
                for (int32 c = 0; c < std::min(nIn, kChannelSlots); ++c)
                    info->inputs[c] = in[0].channelBuffers32[c];
            std::fill(std::begin(info->outputs), std::end(info->outputs), nullptr);
            for (int32 c = 0; c < std::min(nOut, kChannelSlots); ++c)
                info->outputs[c] = out[0].channelBuffers32[c];
            // A mono output fills both of the first two slots with the same buffer, so the second
            // one is not null.
            if (nOut == 1)
                info->outputs[1] = info->outputs[0];
        } else {
            // The host's pointers are valid for one block only. Clearing the slots first keeps
            // those of the last block from being used when a bus is missing this time.
            info->inputs[0] = info->inputs[1] = nullptr;
            info->sideChains[0] = info->sideChains[1] = nullptr;
            if (d->inputBusses != 0 && nIn > 0 && in[0].channelBuffers32 != nullptr) {
                info->inputs[0] = in[0].channelBuffers32[0];
                // A single input channel feeds both sides. The next test does the same for a
                // two-channel buffer when the host arranged the bus as mono.
                info->inputs[1] = nIn > 1 ? in[0].channelBuffers32[1] : in[0].channelBuffers32[0];
                if (inputArrangement == SpeakerArr::kMono)
                    info->inputs[1] = info->inputs[0];
            }
            if (d->inputBusses > 1 && data.numInputs > 1 && in[1].channelBuffers32 != nullptr &&
                in[1].numChannels > 0) {
                info->sideChains[0] = in[1].channelBuffers32[0];
                info->sideChains[1] = in[1].numChannels > 1 ? in[1].channelBuffers32[1] : in[1].channelBuffers32[0];
                if (sideChainArrangement == SpeakerArr::kMono)
                    info->sideChains[1] = info->sideChains[0];
            }
            info->outputs[0] = out[0].channelBuffers32[0];
            // Under a mono arrangement both slots share the left buffer; otherwise the second
            // channel is used, or null when the bus has only one.
            info->outputs[1] = outputArrangement == SpeakerArr::kMono ? info->outputs[0]
                               : nOut > 1                             ? out[0].channelBuffers32[1]
                                                                      : nullptr;
        }
    }
    audioMan->renderWith(marks);
    // Done after the render, since it replaces the contents of the output buffers, and only with
    // samples present: an empty block skips the buffer checks above.
    if (bypassed && data.numSamples > 0)
        passBypassedBlock(data);
    // (Without meter values queued there is nothing to send.)
    if (meterCount > 0)
        sendMeters(data.outputParameterChanges);
}

void AM_VST3_Processor::passBypassedBlock(ProcessData& data) {
    // The bypassed render leaves the host's buffers as they came, and hosts hand out buffers that
    // still hold earlier audio: the output becomes the input where there is one, else silence.
    const ProcessDescription* d = audioMan->getProcessDescription();
    // The output bus was checked in renderBuffers. Single channels may still be null and are
    // skipped below, while an output channel without an input partner is silenced.
    const AudioBusBuffers& out = data.outputs[0];
    const AudioBusBuffers* in =
        d->inputBusses != 0 && data.numInputs > 0 && data.inputs != nullptr ? &data.inputs[0] : nullptr;
    const size_t bytes = sizeof(float) * static_cast<size_t>(data.numSamples);
    // Hosts may process in place. When source and target are the same buffer nothing has to be
    // copied, and memmove also copes with buffers that overlap in part.
    for (int32 c = 0; c < out.numChannels; ++c) {
        float* target = out.channelBuffers32[c];
        if (target == nullptr)
            continue;
        const float* source = in != nullptr && in->channelBuffers32 != nullptr && c < in->numChannels
                                  ? in->channelBuffers32[c]
                                  : nullptr;
        if (source == nullptr)
            std::memset(target, 0, bytes);
        else if (source != target)
            std::memmove(target, source, bytes);
    }
}

void AM_VST3_Processor::sendMeters(IParameterChanges* outputs) {
    if (outputs != nullptr) {
        for (int32 i = 0; i < meterCount; ++i) {
            const ParamInfo* p = audioMan->getParamInfo(meterQueue[i].index, false);
            // The host knows parameters by their published index, so a value without one, or of a
            // parameter it may not automate, is dropped.
            if (p == nullptr || (p->flagBits() & AM_ParamFlag::kAutomatable) == 0 || p->publishedIndex < 0)
                continue;
            int32 slot = 0;
            IParamValueQueue* queue = outputs->addParameterData(static_cast<ParamID>(p->publishedIndex), slot);
            if (queue != nullptr)
                queue->addPoint(0, OvraParameter::normalize(*p, meterQueue[i].value), slot);
        }
    }
    // Emptied even when the host takes no output changes; otherwise the queue would fill up and
    // parameterChanged would drop every later value.
    meterCount = 0;
}

void AM_VST3_Processor::parameterChanged(int32_t index, uint32_t valueBits) {
    // A full queue drops the new value and keeps the older ones; nothing is allocated, and the
    // next sendMeters makes room again.
    if (meterCount >= kMeterQueueSize)
        return;
    // The value arrives as the bit pattern of a float and is reinterpreted, not converted:
    // 0x3F800000 becomes 1.0.
    meterQueue[meterCount++] = {index, std::bit_cast<float>(valueBits)};
}

// ---- engine notifications and deferred host calls ----

int32_t AM_VST3_Processor::notificationCallback(int32_t code, int32_t value, intptr_t userData) {
    // userData is the object's address as createEngine registered it; releaseEngine replaces
    // callback and address with null and 0.
    if (auto* self = reinterpret_cast<AM_VST3_Processor*>(userData))
        self->handleEngineNotification(code, value);
    return 0;
}

bool AM_VST3_Processor::onMainThread() const {
    // The thread ID alone is not enough: a host that processes on its main thread would pass that
    // test from inside a block.
    return !AM_STD::t_threadMarks.inHostProcess && std::this_thread::get_id() == mainThread_;
}

void AM_VST3_Processor::handleEngineNotification(int32_t code, int32_t value) {
    if (audioMan == nullptr)
        return;
    // Whatever thread notifies, and even on the main thread (a load inside setState, a reset
    // inside setupProcessing), the host hears of it only outside its own call.
    switch (code) {
    case AM_AudioMan::kNotifyParameter:
        if (value >= 0 && value < changedWords_ * 64) {
            // Index 70 sets bit 6 of word 1. Setting a bit twice changes nothing, so many changes
            // of one parameter between two deliveries lead to a single edit.
            changedParameters_[static_cast<size_t>(value / 64)].fetch_or(uint64_t{1} << (value % 64),
                                                                         std::memory_order_relaxed);
            // Stored after the bit and with release order, paired with the acquire in
            // serviceMainThread: whoever sees the flag also sees the bit.
            changedAny_.store(true, std::memory_order_release);
        }
        viewChanges_.mark(value);
        return;
    case AM_AudioMan::kNotifyProgram:
        viewChanges_.markAll();
        pendingRestartFlags.fetch_or(kParamValuesChanged, std::memory_order_relaxed);
        return;
    case AM_AudioMan::kNotifyLatency:
        AM_STD::log("%s VST3 telling %s host about latency change, host should request number of latency samples next",
                    audioMan->getProcessDescription()->folderName, audioMan->getHostName());
        // Makes the next getLatencySamples write its log line, which shows whether the host asked
        // again after the change.
        latencyReportPending.store(true);
        pendingRestartFlags.fetch_or(kLatencyChanged, std::memory_order_relaxed);
        return;
    case AM_AudioMan::kNotifyMidiAssign:
        pendingRestartFlags.fetch_or(kMidiCCAssignmentChanged, std::memory_order_relaxed);
        return;
    default:
        return;
    }
}

// Hosts expect a change from the plug-in inside a begin/end pair. The handler must be set;
// serviceMainThread checks it before calling.
void AM_VST3_Processor::performHostEdit(ParamID id, ParamValue value) {
    componentHandler->beginEdit(id);
    componentHandler->performEdit(id, value);
    componentHandler->endEdit(id);
}

void AM_VST3_Processor::restartComponent(int32 flags) {
    if (componentHandler != nullptr && flags != 0)
        componentHandler->restartComponent(flags);
}

// The one place where collected changes go out to the host. It gathers the changed parameters into
// a list, takes the restart flags, and sends either single edits or one restart. On another
// thread, inside a block or without an engine it returns with everything still pending.
void AM_VST3_Processor::serviceMainThread() {
    if (!onMainThread() || audioMan == nullptr)
        return;
    // The host may call back from inside an edit or a restart: those calls deliver nothing.
    ++t_hostCallDepth;
    // Comes before the flags and bits are read, so that whatever it raises goes out in this same
    // pass.
    audioMan->takeDeferredNotifications();
    // Published parameters the engine changed itself (MIDI learn, scripts, a load), as edits.
    ParamID edits[kMaxEditsPerDelivery];
    int32_t editCount = 0;
    bool tooMany = false;
    // The flag is cleared before the words are read. A change that arrives meanwhile raises it
    // again, so its bit is found now or in the next pass and is not lost.
    if (changedAny_.exchange(false, std::memory_order_acq_rel)) {
        for (int32_t w = 0; w < changedWords_; ++w) {
            uint64_t bits = changedParameters_[static_cast<size_t>(w)].exchange(0, std::memory_order_relaxed);
            while (bits != 0) {
                // Takes the lowest set bit and then clears it: binary 1010 yields bit 1, leaves
                // 1000, then yields bit 3. The loop runs once per changed parameter and not 64
                // times per word.
                const int bit = std::countr_zero(bits);
                bits &= bits - 1;
                const ParamInfo* p = audioMan->getParamInfo(w * 64 + bit, false);
                if (p == nullptr || p->kind() == AM_ParamType::kComplex ||
                    (p->flagBits() & AM_ParamFlag::kAutomatable) == 0 || p->publishedIndex < 0)
                    continue;
                // The list has a fixed size on the stack. When it is full the rest is not listed;
                // one request to read all values again takes the place of the edits.
                if (editCount < kMaxEditsPerDelivery)
                    edits[editCount++] = static_cast<ParamID>(p->publishedIndex);
                else
                    tooMany = true;
            }
        }
    }
    // Flags raised while no handler is set wait for one; the edits of that time are gone.
    if (componentHandler != nullptr) {
        if (tooMany)
            pendingRestartFlags.fetch_or(kParamValuesChanged, std::memory_order_relaxed);
        // Taken and cleared in one step, so a flag raised by another thread after this point stays
        // for the next pass. Edits carry the value read at delivery, not the one at the time of
        // the change.
        const int32 flags = pendingRestartFlags.exchange(0, std::memory_order_relaxed);
        // A bulk change makes the host read every value again: single edits would only repeat it.
        if ((flags & kParamValuesChanged) == 0)
            for (int32_t i = 0; i < editCount; ++i)
                performHostEdit(edits[i], getParamNormalized(edits[i]));
        restartComponent(flags);
    }
    --t_hostCallDepth;
}

// ---- host state ----

tresult PLUGIN_API AM_VST3_Processor::getState(IBStream* state) {
    if (state == nullptr)
        return kInvalidArgument;
    HostCall call(*this);
    if (audioMan == nullptr)
        return kResultFalse;
    // What the host set a moment ago belongs in the state it saves now.
    audioMan->flushPostedChanges();
    char file[65];  // the parameter holds at most 64 bytes
    AM_VST3_Engine::getPresetFileName(*audioMan, file, sizeof(file));
    char line[128];
    // This becomes the first line of the state text. setState looks for the same "#pgm=" prefix.
    std::snprintf(line, sizeof(line), "#pgm=%s", file);
    int32_t size = 0;
    const char* text = AM_VST3_Engine::getStateInfo(*audioMan, &size, line);
    if (text == nullptr || size < 0) {
        AM_STD::logString("AM_VST3_Processor::getState - the engine gave no state");
        return kResultFalse;
    }
    // The length goes in front as four bytes, lowest first, whatever the machine's byte order:
    // 1000 is written as E8 03 00 00. It counts the text without a terminator, and setState reads
    // it back in the same way.
    const uint8_t header[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    if (!writeFully(*state, header, 4) || !writeFully(*state, text, size)) {
        AM_STD::logString("AM_VST3_Processor::getState - could not write the plugin state");
        return kResultFalse;
    }
    return kResultOk;
}

tresult PLUGIN_API AM_VST3_Processor::setState(IBStream* state) {
    AM_STD::logString("setState called on processor");
    if (state == nullptr)
        return kInvalidArgument;
    HostCall call(*this);
    if (audioMan == nullptr)
        return kResultFalse;
    uint8_t header[4];
    tresult result = kResultOk;
    if (!readFully(*state, header, 4, result)) {
        AM_STD::logString("Failed to read plugin state");
        return result;
    }
    // Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more would
    // not fit a signed int. Such a length turns out negative and is refused by the next check.
    const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                                              static_cast<uint32_t>(header[2]) << 16 |
                                              static_cast<uint32_t>(header[3]) << 24);
    // Checked before the allocation, because the length comes from the stream and can be anything.
    if (size <= 8 || size > kMaxStateBytes) {
        AM_STD::log("Incorrect plugin state, byteSize: %d", size);
        return kInvalidArgument;
    }
    // The nothrow form turns a failed allocation into an error code, so no exception crosses into
    // the host. The extra byte is for the terminator that the string functions below need.
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!text) {
        AM_STD::logString("Could not allocate memory to set the plugin state");
        return kInternalError;
    }
    if (!readFully(*state, text.get(), size, result)) {
        AM_STD::logString("Failed to read plugin state");
        return result;
    }
    text[static_cast<size_t>(size)] = '\0';

    ProcessDescription* description = audioMan->getProcessDescription();
    const bool cakewalk = equalsIgnoringCase(audioMan->getHostName(), "Cakewalk");
    bool fromSong = false;
    // The state counts as part of a song for one particular host always, for others while
    // songWindow_, started in createEngine, is still open. The mark is set before the engine takes
    // the text.
    if (cakewalk || songWindow_.isOpen()) {
        description->loadedFromSong = 1;
        AM_STD::logString("IN SONG!");
        fromSong = true;
    }
    if (std::strncmp(text.get(), "#pgm=", 5) == 0) {
        char name[29] = {};
        const char* start = text.get() + 5;
        // The name ends at the line break or after 28 characters; the zeroed array supplies the
        // terminator. It is used for the log line only.
        const size_t length = std::min(std::strcspn(start, "\r\n"), sizeof(name) - 1);
        std::memcpy(name, start, length);
        AM_STD::log("hasProgramName %s", name);
    } else {
        AM_STD::logString("hasProgramName false");
    }
    // A text that the engine has just refused is answered at once, without being handed over
    // again. Any accepted state clears the memory, so the same text then gets another try.
    if (refusedState_.isRepeat(text.get(), size))
        return kResultFalse;
    if (!AM_VST3_Engine::setStateInfo(*audioMan, text.get(), size, fromSong)) {
        AM_STD::logString("AM_VST3_Processor::setState - the engine refused the plugin state");
        refusedState_.remember(text.get(), size);
        return kResultFalse;
    }
    refusedState_.forget();
    viewChanges_.markAll();

    // The attributes are optional and are read only after the state was accepted. A missing one is
    // logged and the call still succeeds.
    IStreamAttributes* attributes = nullptr;
    if (state->queryInterface(IStreamAttributes::iid, reinterpret_cast<void**>(&attributes)) != kResultOk ||
        attributes == nullptr) {
        AM_STD::logString("No streamAttributes pointer");
    } else if (IAttributeList* list = attributes->getAttributes(); list == nullptr) {
        AM_STD::logString("No streamAttributes attributes");
    } else {
        TChar wide[1024] = {};
        // The size is given in bytes, so this allows 128 characters. The last of them is then set
        // to zero in case the host filled the whole space.
        if (list->getString("StateType", wide, 128 * sizeof(TChar)) != kResultOk) {
            AM_STD::logString("No PresetAttributes::kStateType");
        } else {
            wide[127] = 0;
            char type[129];
            AM_VST3_Text::toUtf8(wide, type, sizeof(type));
            if (std::strncmp(type, "Project", 7) == 0)
                description->loadedFromSong = 1;
            else
                AM_STD::logString("Not StateType::kProject");
        }
        // Clears the state type, so none of it can remain behind a shorter path.
        std::fill(std::begin(wide), std::end(wide), TChar{0});
        if (list->getString("FilePathString", wide, sizeof(wide)) != kResultOk) {
            AM_STD::logString("No PresetAttributes::kFilePathStringType");
        } else {
            wide[1023] = 0;
            char path[1025];
            AM_VST3_Text::toUtf8(wide, path, sizeof(path));
            AM_STD::log("Preset path: '%s'", path);
            AM_STD::stripExtension(path, "vstpreset,fxp,fxb,h2p");
            // Separators at the end are removed before the search for the last one; otherwise
            // "/Bank/Deep/" would give an empty name instead of "Deep".
            size_t end = std::strlen(path);
            while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\'))
                --end;  // a separator at the very end does not count
            path[end] = '\0';
            const char* name = path;
            // Moves the name past each separator in turn and so ends behind the last one. Both
            // kinds count, and a path without any is taken whole.
            for (const char* c = path; *c != 0; ++c)
                if (*c == '/' || *c == '\\')
                    name = c + 1;
            AM_STD::log("Preset name: '%s'", name);
            AM_VST3_Engine::setPresetName(*audioMan, name);
        }
    }
    if (attributes != nullptr)
        attributes->release();
    AM_STD::logString("done with setState on processor");
    return kResultOk;
}
