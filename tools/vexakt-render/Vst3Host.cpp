/*
 * Renders a list of MIDI messages to stereo float audio by acting as a minimal VST 3 host for one
 * instrument. The small host objects feed a preset, note events and parameter changes to the
 * plug-in, while a session object owns the loaded library and the interfaces taken from it. The
 * render function loads, initialises, restores state, configures and activates, in that order,
 * then processes one block after another straight into the output vectors. Each block's messages
 * are sorted into events or parameter queues, which are emptied before the next block. Any early
 * return leaves the teardown to the session's destructor.
 */
#include "Vst3Host.h"

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The thread clock counts CPU time of the calling thread alone, so waiting and work done on other
// threads are left out; the monotonic clock includes both. Only differences between two readings
// of the same clock mean anything.
int64_t threadNanoseconds(bool wallClock = false) {
    timespec t{};
    ::clock_gettime(wallClock ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The host objects live on the stack of one render; counting keeps the plug-in's calls honest.
template <typename Interface>
class Local : public Interface {
public:
    // A successful query hands out a counted reference, so the caller owes one release. A failed
    // one nulls the result.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, Interface::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = static_cast<Interface*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override { return --refs_; }

private:
    // Starts at one for the owner in the host. Reaching zero deletes nothing: lifetime follows the
    // stack or the owning container, whatever the plug-in counts.
    std::atomic<uint32> refs_{1};
};

class Application : public Local<IHostApplication> {
public:
    tresult PLUGIN_API getName(String128 name) override {
        const char* text = "vexakt-render";
        size_t i = 0;
        for (; text[i] != 0; ++i)
            name[i] = static_cast<char16>(text[i]);
        // The buffer holds 128 characters; the 13 of the name and this terminator fit.
        name[i] = 0;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kNotImplemented;
    }
};

class ReadStream : public Local<IBStream> {
public:
    explicit ReadStream(std::string bytes) : bytes_(std::move(bytes)) {}
    tresult PLUGIN_API read(void* buffer, int32 n, int32* done) override {
        // Short reads succeed with a smaller count: with 10 bytes and the position at 8, asking
        // for 4 gives 2, and at the end 0. A negative request counts as 0. The subtraction cannot
        // wrap because the position never passes the size.
        const size_t count = std::min(static_cast<size_t>(std::max(n, 0)), bytes_.size() - position_);
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        if (done != nullptr)
            *done = static_cast<int32>(count);
        return kResultOk;
    }
    tresult PLUGIN_API write(void*, int32, int32* done) override {
        if (done != nullptr)
            *done = 0;
        return kResultFalse;
    }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64>(position_)
                                                                       : static_cast<int64>(bytes_.size());
        // Clamping keeps the position between 0 and the size, which read relies on. A seek past
        // either end therefore succeeds and stops at that end.
        position_ = static_cast<size_t>(std::clamp<int64>(base + pos, 0, static_cast<int64>(bytes_.size())));
        if (result != nullptr)
            *result = static_cast<int64>(position_);
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override {
        *pos = static_cast<int64>(position_);
        return kResultOk;
    }

private:
    std::string bytes_;
    size_t position_ = 0;
};

class Queue : public Local<IParamValueQueue> {
public:
    explicit Queue(ParamID id) : id_(id) {}
    ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points_.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount())
            return kInvalidArgument;
        offset = points_[static_cast<size_t>(index)].first;
        value = points_[static_cast<size_t>(index)].second;
        return kResultOk;
    }
    // Points are kept in the order of the calls, without sorting. VST 3 expects rising offsets
    // within a queue, so callers have to add them in time order.
    tresult PLUGIN_API addPoint(int32 offset, ParamValue value, int32& index) override {
        index = getPointCount();
        points_.emplace_back(offset, value);
        return kResultOk;
    }

private:
    ParamID id_;
    std::vector<std::pair<int32, ParamValue>> points_;
};

class Changes : public Local<IParameterChanges> {
public:
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues_.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        return index >= 0 && index < getParameterCount() ? queues_[static_cast<size_t>(index)].get() : nullptr;
    }
    // Keeps one queue per parameter: a second change to the same ID in a block joins the existing
    // queue instead of opening another.
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override {
        for (size_t i = 0; i < queues_.size(); ++i)
            if (queues_[i]->getParameterId() == id) {
                index = static_cast<int32>(i);
                return queues_[i].get();
            }
        index = getParameterCount();
        queues_.push_back(std::make_unique<Queue>(id));
        return queues_.back().get();
    }
    // Destroys the queues, so a queue pointer obtained during one block must not be used in the
    // next.
    void clear() { queues_.clear(); }

private:
    // Held by pointer so that a queue's address stays valid when the vector grows.
    std::vector<std::unique_ptr<Queue>> queues_;
};

class Events : public Local<IEventList> {
public:
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events_.size()); }
    tresult PLUGIN_API getEvent(int32 index, Event& e) override {
        if (index < 0 || index >= getEventCount())
            return kInvalidArgument;
        e = events_[static_cast<size_t>(index)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Event& e) override {
        events_.push_back(e);
        return kResultOk;
    }
    void clear() { events_.clear(); }

private:
    std::vector<Event> events_;
};

// The instrument's class ID, as hosts store it.
constexpr unsigned char kClassId[16] = {0xFC, 0x87, 0xA2, 0xC7, 0x46, 0x33, 0x4E, 0x31,
                                        0x87, 0xD4, 0x69, 0xD9, 0x0D, 0xD4, 0xF8, 0x45};

// The loaded library and the instance's interfaces, given back in reverse order.
struct Session {
    // Every field starts empty and is filled as setup advances, so the destructor can undo exactly
    // the steps that were reached.
    void* library = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IMidiMapping* mapping = nullptr;
    bool initialized = false, active = false;

    ~Session() {
        if (active)
            component->setActive(false);
        // These are further references to the instrument, so they go before the component is
        // terminated and released.
        for (FUnknown* part : {static_cast<FUnknown*>(mapping), static_cast<FUnknown*>(controller),
                               static_cast<FUnknown*>(processor)})
            if (part != nullptr)
                part->release();
        if (component != nullptr) {
            if (initialized)
                component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (library != nullptr) {
            // The exit function is looked up and called only if the entry function reported
            // success; a library without one is just closed.
            if (entered)
                if (auto* exit = reinterpret_cast<bool (*)()>(::dlsym(library, "ModuleExit")))
                    exit();
            ::dlclose(library);
        }
    }
};

// One MIDI message as a host delivers it: notes as events, controllers, pressure, pitch bend and
// program changes through the parameters the plug-in maps them to.
void deliver(const Vst3RenderRequest::Message& m, int32 offset, Session& s, Events& events, Changes& changes) {
    // The status byte splits into channel and kind: 0x91 is a note-on (0x90) on channel 1, counted
    // from 0.
    const int16 channel = static_cast<int16>(m.status & 0x0F);
    const int kind = m.status & 0xF0;
    auto viaParameter = [&](CtrlNumber controller, ParamValue value) {
        ParamID id = 0;
        // Without a mapping interface, or when the plug-in assigns no parameter to this
        // controller, the message is dropped silently.
        if (s.mapping == nullptr || s.mapping->getMidiControllerAssignment(0, channel, controller, id) != kResultTrue)
            return;
        int32 index = 0, point = 0;
        changes.addParameterData(id, index)->addPoint(offset, value, point);
    };
    Event e{};
    e.sampleOffset = offset;
    switch (kind) {
    case 0x90:
    case 0x80:
        // A note-on with velocity 0 is a note-off by MIDI convention and takes the other branch.
        if (kind == 0x90 && (m.data2 & 0x7F) != 0) {
            e.type = Event::kNoteOnEvent;
            e.noteOn.channel = channel;
            e.noteOn.pitch = static_cast<int16>(m.data1 & 0x7F);
            e.noteOn.velocity = (m.data2 & 0x7F) / 127.0f;
            // An ID of -1 means none was assigned, so the plug-in has to match the note-off by
            // channel and pitch.
            e.noteOn.noteId = -1;
        } else {
            e.type = Event::kNoteOffEvent;
            e.noteOff.channel = channel;
            e.noteOff.pitch = static_cast<int16>(m.data1 & 0x7F);
            e.noteOff.noteId = -1;
        }
        events.addEvent(e);
        return;
    case 0xA0:
        e.type = Event::kPolyPressureEvent;
        e.polyPressure.channel = channel;
        e.polyPressure.pitch = static_cast<int16>(m.data1 & 0x7F);
        e.polyPressure.pressure = (m.data2 & 0x7F) / 127.0f;
        e.polyPressure.noteId = -1;
        events.addEvent(e);
        return;
    case 0xB0:
        viaParameter(m.data1 & 0x7F, (m.data2 & 0x7F) / 127.0);
        return;
    case 0xD0:
        // Channel pressure has a single data byte, so the value is in data1, unlike the
        // controllers above.
        viaParameter(ControllerNumbers::kAfterTouch, (m.data1 & 0x7F) / 127.0);
        return;
    case 0xE0:
        // Two 7-bit halves, high one in data2, form 0 to 16383. The centre position (data2 64,
        // data1 0) is 8192 and gives about 0.50003.
        viaParameter(ControllerNumbers::kPitchBend, (((m.data2 & 0x7F) << 7) | (m.data1 & 0x7F)) / 16383.0);
        return;
    case 0xC0: {
        int32 index = 0, point = 0;
        // Program changes skip the controller mapping and go to a fixed parameter ID on every
        // channel; program 10 becomes 10/127, about 0.079.
        changes.addParameterData(400001, index)->addPoint(offset, (m.data1 & 0x7F) / 127.0, point);
        return;
    }
    default:
        return;
    }
}

}  // namespace

// On success both vectors hold exactly the requested number of frames, and zero frames is a valid
// request. On failure they are empty and the error text says which step stopped.
bool renderThroughVst3(const Vst3RenderRequest& request, std::vector<float>& left, std::vector<float>& right,
                       std::string& error) {
    left.clear();
    right.clear();
    // The negated comparison also rejects a NaN sample rate.
    if (request.blockSize < 1 || request.blockSize > 8192 || request.frames < 0 || !(request.sampleRate > 0.0)) {
        error = "the sample rate, block size or length is out of range";
        return false;
    }
    Session s;
    // The image stays mapped after the render: the library's log keeps its state for the life of
    // the process.
    s.library = ::dlopen(request.library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (s.library == nullptr) {
        // The reason may be null, and a string must not be built from a null pointer.
        const char* reason = ::dlerror();
        error = std::string("cannot load ") + request.library + ": " + (reason != nullptr ? reason : "");
        return false;
    }
    auto* entry = reinterpret_cast<bool (*)(void*)>(::dlsym(s.library, "ModuleEntry"));
    auto* getFactory = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(s.library, "GetPluginFactory"));
    // The order matters: the module is entered before its factory is requested, and the result is
    // stored at once so that the destructor knows whether to exit the module.
    if (entry == nullptr || getFactory == nullptr || !(s.entered = entry(s.library)) ||
        (s.factory = getFactory()) == nullptr) {
        error = "the library is not a VST 3 module";
        return false;
    }
    if (s.factory->createInstance(reinterpret_cast<FIDString>(kClassId), IComponent::iid,
                                  reinterpret_cast<void**>(&s.component)) != kResultOk ||
        s.component == nullptr) {
        error = "the factory made no instrument";
        return false;
    }
    // Processor, controller and mapping are all asked of the one component object. Only the
    // processor is required; without a mapping, notes still play.
    s.component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&s.processor));
    s.component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&s.controller));
    s.component->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&s.mapping));
    Application application;
    if (s.processor == nullptr || s.component->initialize(&application) != kResultOk) {
        error = "the instrument could not be initialised";
        return false;
    }
    s.initialized = true;
    if (!request.presetText.empty()) {
        const auto size = static_cast<uint32_t>(request.presetText.size());
        std::string bytes;
        // The preset text is preceded by its length as four bytes, lowest first: 300 characters
        // give 2C 01 00 00.
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(size >> (8 * i));
        ReadStream stream(bytes + request.presetText);
        if (s.component->setState(&stream) != kResultOk) {
            error = "the instrument refused the preset";
            return false;
        }
    }
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    s.processor->setBusArrangements(nullptr, 0, &stereo, 1);
    // The same mode goes into the setup and into each block's data, so the two agree.
    const int32 mode = request.realtime ? kRealtime : kOffline;
    ProcessSetup setup{mode, kSample32, request.blockSize, request.sampleRate};
    // VST 3 wants the setup made while the component is inactive, hence before activation, and
    // processing switched on after it.
    if (s.processor->setupProcessing(setup) != kResultOk) {
        error = "the instrument refused the sample rate";
        return false;
    }
    s.component->setActive(true);
    s.active = true;
    s.processor->setProcessing(true);

    std::vector<Vst3RenderRequest::Message> messages = request.messages;
    // The stable sort keeps messages of the same frame in their given order, so a note-off
    // followed by a note-on of the same pitch is not swapped.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    // Sized once here, because the loop hands the plug-in pointers into this storage.
    left.assign(static_cast<size_t>(request.frames), 0.0f);
    right.assign(static_cast<size_t>(request.frames), 0.0f);
    Events events;
    Changes changes;
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                    ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = request.sampleRate;
    context.tempo = request.tempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    size_t next = 0;
    for (int64_t done = 0; done < request.frames;) {
        // The last block may be shorter: 1000 frames in blocks of 512 run as 512 and 488.
        const int32 frames = static_cast<int32>(std::min<int64_t>(request.blockSize, request.frames - done));
        events.clear();
        changes.clear();
        // Takes the messages that fall before the block's end, with offsets relative to its start:
        // frame 700 in the block from 512 gets offset 188. Negative frames land at offset 0 of the
        // first block, and messages at or beyond the total length are not delivered.
        for (; next < messages.size() && messages[next].frame < done + frames; ++next)
            deliver(messages[next], static_cast<int32>(std::max<int64_t>(messages[next].frame - done, 0)), s, events,
                    changes);
        float* channels[2] = {left.data() + done, right.data() + done};
        AudioBusBuffers output{};
        output.numChannels = 2;
        output.channelBuffers32 = channels;
        context.projectTimeSamples = done;
        // Position in quarter notes: 48000 samples at 48 kHz and 120 beats per minute are 2.0.
        context.projectTimeMusic = static_cast<double>(done) / request.sampleRate * request.tempo / 60.0;
        // Start of the current bar of four quarter notes, so position 9.5 gives 8.0.
        context.barPositionMusic = std::floor(context.projectTimeMusic / 4.0) * 4.0;
        ProcessData data{};
        data.processMode = mode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &output;
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
        data.processContext = &context;
        // Adds one duration per block, covering the process call alone and not the message
        // delivery. Existing entries in the caller's vector are kept.
        if (request.processNanoseconds != nullptr) {
            const int64_t start = threadNanoseconds(request.wallClock);
            s.processor->process(data);
            request.processNanoseconds->push_back(threadNanoseconds(request.wallClock) - start);
        } else {
            s.processor->process(data);
        }
        done += frames;
    }
    s.processor->setProcessing(false);
    return true;
}
