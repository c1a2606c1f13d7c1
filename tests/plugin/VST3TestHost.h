/*
 * Plays the host's side of VST 3 on Linux: Bundle opens the library and takes its factory,
 * Instance makes a component from it and queries the other interfaces, and Instance::process
 * gathers Buffers, parameter changes and events into one ProcessData. Calls in the other direction
 * land in the host objects, which keep what they receive in public members that a test reads
 * afterwards. A run loop reaches the plug-in through the application's queryInterface, and
 * TestRunLoop's timer runs only when the test calls fire. A Bundle has to outlive its Instances,
 * and an Instance should be complete() before initialize, setup and process are called, in that
 * order.
 */
#pragma once
// A small VST 3 host for the plug-in's tests: the host objects a plug-in calls (application with
// an optional run loop, component handler, streams with attributes, parameter changes, event
// lists) and an instance made through a factory, with the interfaces a host uses. The host
// objects live on the test's stack; their reference counts are only checked, never used to delete.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace vexa_vst3_test {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The instrument's class ID as hosts have stored it.
inline constexpr unsigned char kClassId[16] = {0xFC, 0x87, 0xA2, 0xC7, 0x46, 0x33, 0x4E, 0x31,
                                               0x87, 0xD4, 0x69, 0xD9, 0x0D, 0xD4, 0xF8, 0x45};

// Converts unit by unit: anything outside ASCII becomes '?', so a character stored as a surrogate
// pair gives two of them. A null pointer gives an empty string.
inline std::string narrow(const char16* wide) {
    std::string out;
    for (; wide != nullptr && *wide != 0; ++wide)
        out += *wide < 0x80 ? static_cast<char>(*wide) : '?';
    return out;
}

// The capacity counts char16 units including the terminator, so "Sub" with a capacity of 3 is cut
// to "Su". It must be at least 1, because the terminator is written in any case.
inline void widen(const std::string& text, char16* out, size_t capacity) {
    size_t n = 0;
    // Each byte becomes one unit, with no UTF-8 decoding. The cast to unsigned char keeps a byte
    // such as E9 from turning into FFE9.
    for (; n + 1 < capacity && n < text.size(); ++n)
        out[n] = static_cast<char16>(static_cast<unsigned char>(text[n]));
    out[n] = 0;
}

// Reference counting for host objects on the stack.
template <typename... Interfaces>
class HostObject : public Interfaces... {
public:
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    // The first reference belongs to the test, so the count is back at 1 when the plug-in has
    // returned all of its own. It is atomic because a plug-in may count from more than one thread.
    std::atomic<uint32> refs{1};

protected:
    // Answers one interface: on a match it stores the pointer and counts a reference for the
    // caller. On a mismatch *obj stays untouched, so queryInterface must set it to null itself.
    template <typename I>
    bool answer(const TUID iid, void** obj) {
        if (FUnknownPrivate::iidEqual(iid, I::iid)) {
            *obj = static_cast<I*>(this);
            addRef();
            return true;
        }
        return false;
    }
};

// Has a single timer slot and no clock of its own. Tests look at timer and interval to see what
// the plug-in registered.
class TestRunLoop : public HostObject<Linux::IRunLoop> {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (answer<Linux::IRunLoop>(iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override {
        // Descriptor handlers are refused here; RecordingLoop is the loop that accepts them.
        return kNotImplemented;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kNotImplemented; }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
        // Holds a reference for as long as the timer is registered; unregisterTimer gives it back.
        handler->addRef();
        timer = handler;
        interval = ms;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        // A handler other than the registered one is refused, and the registered timer stays.
        if (handler != timer)
            return kInvalidArgument;
        timer->release();
        timer = nullptr;
        return kResultOk;
    }
    // Calls the handler synchronously on the test's thread, and does nothing when no timer is
    // registered. The interval plays no part.
    void fire() {
        if (timer != nullptr)
            timer->onTimer();
    }
    Linux::ITimerHandler* timer = nullptr;
    Linux::TimerInterval interval = 0;
};

// A run loop that records every descriptor handler and timer registered on it.
class RecordingLoop : public Linux::IRunLoop {
public:
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
    std::vector<std::pair<Linux::ITimerHandler*, Linux::TimerInterval>> timers;
    // When set, registerTimer fails without recording the handler or taking a reference, which
    // lets a test see how a plug-in copes without a timer.
    bool refuseTimers = false;

    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        // Answers no interface at all, so the loop has to be handed over as a pointer, as
        // LoopApplication does.
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        // The list owns one reference per entry, taken here and returned when the entry is
        // removed.
        handler->addRef();
        handlers.emplace_back(handler, fd);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        // Finds the first entry of this handler. One that is registered for two descriptors
        // therefore needs two calls, and loses the older entry first.
        auto it = std::find_if(handlers.begin(), handlers.end(), [&](auto& h) { return h.first == handler; });
        if (it == handlers.end())
            return kInvalidArgument;
        // Erased before the release, because the release may destroy the handler and the list must
        // not hold a dead pointer.
        handlers.erase(it);
        handler->release();
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
        // The refusal comes before addRef, so a refused handler keeps its count.
        if (refuseTimers)
            return kResultFalse;
        handler->addRef();
        timers.emplace_back(handler, ms);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        // Matches by handler alone and removes one entry per call, as for the descriptor handlers.
        auto it = std::find_if(timers.begin(), timers.end(), [&](auto& t) { return t.first == handler; });
        if (it == timers.end())
            return kInvalidArgument;
        timers.erase(it);
        handler->release();
        return kResultOk;
    }
    // A plain integer, unlike the atomic count of HostObject, so addRef and release must not run
    // on two threads at once.
    uint32 refs = 1;
};

class TestHostApplication : public HostObject<IHostApplication> {
public:
    // Without a loop argument the application answers no run loop query, and the plug-in sees a
    // host without one.
    explicit TestHostApplication(std::string hostName = "VexaKT Test Host", TestRunLoop* loop = nullptr)
        : name(std::move(hostName)), runLoop(loop) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (answer<IHostApplication>(iid, obj) || answer<FUnknown>(iid, obj))
            return kResultOk;
        // The query is passed on to the loop, so the reference is counted on the loop object and
        // not on the application.
        if (runLoop != nullptr && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
            return runLoop->queryInterface(iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API getName(String128 out) override {
        // String128 holds 128 units, so a name longer than 127 characters is cut.
        widen(name, out, 128);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        // The host makes no objects for the plug-in: *obj is set to null and the call is refused.
        return kNotImplemented;
    }
    std::string name;
    // Borrowed, not owned: the loop must live as long as the plug-in may query for it.
    TestRunLoop* runLoop;
};

// A host application that answers the run loop with a loop object of the test's own, which
// need not answer queries itself (RecordingLoop does not).
class LoopApplication : public TestHostApplication {
public:
    // Only the name goes to the base class. Its runLoop stays null, and the query below is what
    // supplies the loop.
    LoopApplication(std::string hostName, Linux::IRunLoop* loop) : TestHostApplication(std::move(hostName)), loop_(loop) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            // The reference a successful query owes its caller is added by hand, since the loop's
            // own queryInterface may refuse.
            loop_->addRef();
            *obj = loop_;
            return kResultOk;
        }
        return TestHostApplication::queryInterface(iid, obj);
    }

private:
    Linux::IRunLoop* loop_;
};

class TestComponentHandler : public HostObject<IComponentHandler> {
public:
    // Answers only the basic handler interface, so a plug-in that asks for a later extension gets
    // kNoInterface.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (answer<IComponentHandler>(iid, obj) || answer<FUnknown>(iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    // Beginning and ending an edit carry no value, so 0.0 is recorded to fill the field.
    tresult PLUGIN_API beginEdit(ParamID id) override { return record('b', id, 0.0); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override { return record('p', id, value); }
    tresult PLUGIN_API endEdit(ParamID id) override { return record('e', id, 0.0); }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        // restarts and threads grow together: the same index in both describes the same call.
        restarts.push_back(flags);
        threads.push_back(std::this_thread::get_id());
        // The flags travel in the value field. A double holds every int32 exactly, so they can be
        // cast back without loss.
        return record('r', 0, flags);
    }
    std::vector<int32> restarts;
    std::vector<std::thread::id> threads;

    // Every call: edits ('b', 'p', 'e' with the ID and value) and restarts ('r' with the flags),
    // with the calling thread and whether the test was inside one of its own calls into the
    // plug-in (hostCallDepth, when the test keeps one).
    struct Call {
        char kind;
        ParamID id;
        ParamValue value;
        std::thread::id thread;
        bool insideHostCall;
    };
    std::vector<Call> calls;
    // Borrowed from the test. While it is null, insideHostCall is recorded as false.
    const std::atomic<int>* hostCallDepth = nullptr;

private:
    // Appends to a vector without a lock, so calls from different threads must not overlap.
    tresult record(char kind, ParamID id, ParamValue value) {
        calls.push_back({kind, id, value, std::this_thread::get_id(), hostCallDepth != nullptr && hostCallDepth->load() > 0});
        return kResultOk;
    }
};

class TestAttributes : public HostObject<IAttributeList> {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (answer<IAttributeList>(iid, obj) || answer<FUnknown>(iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API setInt(AttrID, int64) override { return kNotImplemented; }
    // The numeric and binary getters report that no value is there, as getString does for an
    // unknown ID.
    tresult PLUGIN_API getInt(AttrID, int64&) override { return kResultFalse; }
    tresult PLUGIN_API setFloat(AttrID, double) override { return kNotImplemented; }
    tresult PLUGIN_API getFloat(AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString(AttrID id, const TChar* string) override {
        // Stored through narrow, so characters outside ASCII are kept as '?'.
        strings[id] = narrow(string);
        return kResultOk;
    }
    // The size arrives in bytes while widen counts units: 256 bytes are 128 units, which leaves
    // room for 127 characters and the terminator. A longer string is cut and still reported as
    // kResultOk.
    tresult PLUGIN_API getString(AttrID id, TChar* string, uint32 sizeInBytes) override {
        const auto found = strings.find(id);
        if (found == strings.end())
            return kResultFalse;
        widen(found->second, string, sizeInBytes / sizeof(TChar));
        return kResultOk;
    }
    tresult PLUGIN_API setBinary(AttrID, const void*, uint32) override { return kNotImplemented; }
    tresult PLUGIN_API getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }
    // Keyed by the text of the ID, so a lookup does not depend on which pointer the plug-in
    // passes. Tests fill the map directly.
    std::map<std::string, std::string> strings;
};

// A memory stream; with attributes it also answers IStreamAttributes. writeLimit makes writes
// beyond that many bytes fail.
class TestStream : public HostObject<IBStream, IStreamAttributes> {
public:
    TestStream() = default;
    // Leaves position at 0, so reading starts with the first byte.
    explicit TestStream(std::vector<char> content) : bytes(std::move(content)) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (answer<IBStream>(iid, obj))
            return kResultOk;
        // Done by hand because both interfaces derive from FUnknown, which makes a direct cast
        // ambiguous. IBStream is the base chosen to stand for the object's identity.
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = static_cast<IBStream*>(this);
            addRef();
            return kResultOk;
        }
        // The class implements IStreamAttributes in any case; the flag decides whether the plug-in
        // may find it.
        if (withAttributes && answer<IStreamAttributes>(iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    // A short read still returns kResultOk, so the caller has to look at numBytesRead. With 6
    // bytes stored and the position at 4, a request for 4 copies 2.
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        const int32 available = static_cast<int32>(bytes.size()) - static_cast<int32>(position);
        // available is negative when a seek has gone past the end; the outer max turns that into a
        // read of nothing.
        const int32 n = std::max(0, std::min(numBytes, available));
        if (n > 0)
            std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
        position += static_cast<size_t>(n);
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }
    // writeLimit bounds the position in the stream, not the size of one call. With a limit of 10
    // and the position at 4, a write of 20 stores 6 bytes and returns kResultFalse.
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        int32 n = numBytes;
        if (writeLimit >= 0)
            n = std::max(0, std::min(numBytes, writeLimit - static_cast<int32>(position)));
        // Only grows the content, so overwriting in the middle keeps the bytes behind it.
        if (position + static_cast<size_t>(n) > bytes.size())
            bytes.resize(position + static_cast<size_t>(n));
        if (n > 0)
            std::memcpy(bytes.data() + position, buffer, static_cast<size_t>(n));
        position += static_cast<size_t>(n);
        if (numBytesWritten != nullptr)
            *numBytesWritten = n;
        return n == numBytes ? kResultOk : kResultFalse;
    }
    // Any mode other than set or current counts from the end: 10 bytes and an offset of -4 give
    // position 6. A result below zero is held at 0, while a position past the end is accepted, and
    // a later write fills the gap with zeros.
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64>(position)
                                                                       : static_cast<int64>(bytes.size());
        position = static_cast<size_t>(std::max<int64>(0, base + pos));
        if (result != nullptr)
            *result = static_cast<int64>(position);
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override {
        *pos = static_cast<int64>(position);
        return kResultOk;
    }
    tresult PLUGIN_API getFileName(String128) override { return kNotImplemented; }
    // Returns the list without adding a reference; it is a member and lives as long as the stream.
    IAttributeList* PLUGIN_API getAttributes() override { return &attributes; }

    std::vector<char> bytes;
    size_t position = 0;
    // A negative limit means that writes are not limited.
    int32 writeLimit = -1;
    bool withAttributes = false;
    TestAttributes attributes;
};

// The unique_ptr in TestParameterChanges owns a queue, and reference counting does not affect its
// lifetime.
class TestQueue : public HostObject<IParamValueQueue> {
public:
    explicit TestQueue(ParamID parameter) : id(parameter) {}
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount())
            return kInvalidArgument;
        offset = points[static_cast<size_t>(index)].first;
        value = points[static_cast<size_t>(index)].second;
        return kResultOk;
    }
    // Points are kept in the order they are added, not sorted by offset, so a test should add them
    // in time order. index receives the new point's place.
    tresult PLUGIN_API addPoint(int32 offset, ParamValue value, int32& index) override {
        index = getPointCount();
        points.emplace_back(offset, value);
        return kResultOk;
    }
    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
};

class TestParameterChanges : public HostObject<IParameterChanges> {
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    // An index outside the list gives null.
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t>(index)].get() : nullptr;
    }
    // Asking again for a known ID returns its existing queue, so a parameter has one queue per
    // block however often it is set.
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i]->id == id) {
                index = static_cast<int32>(i);
                return queues[i].get();
            }
        index = getParameterCount();
        // Each queue has its own allocation, so a pointer returned earlier stays valid when the
        // vector grows.
        queues.push_back(std::make_unique<TestQueue>(id));
        return queues.back().get();
    }
    // One change of one point.
    TestParameterChanges& set(ParamID id, ParamValue value, int32 offset = 0) {
        int32 index = 0, point = 0;
        // Setting the same ID twice adds a second point to its queue and does not replace the
        // first. Returning the object lets a test chain several changes.
        addParameterData(id, index)->addPoint(offset, value, point);
        return *this;
    }
    std::vector<std::unique_ptr<TestQueue>> queues;
};

class TestEventList : public HostObject<IEventList> {
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
    tresult PLUGIN_API getEvent(int32 index, Event& e) override {
        if (index < 0 || index >= getEventCount())
            return kInvalidArgument;
        // Hands out a copy, so what the plug-in does to it leaves the list alone.
        e = events[static_cast<size_t>(index)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Event& e) override {
        events.push_back(e);
        return kResultOk;
    }
    // Events are appended in call order and not sorted, so offsets within a block should be added
    // in rising order.
    TestEventList& noteOn(int16 channel, int16 pitch, float velocity, int32 offset = 0) {
        // The braces zero the fields that are not set below, such as the bus index.
        Event e{};
        e.type = Event::kNoteOnEvent;
        e.sampleOffset = offset;
        e.noteOn.channel = channel;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = velocity;
        // In VST 3 a note ID of -1 means that there is none, so the note-off has to be matched by
        // channel and pitch.
        e.noteOn.noteId = -1;
        events.push_back(e);
        return *this;
    }
    TestEventList& noteOff(int16 channel, int16 pitch, int32 offset = 0) {
        // The release velocity is not set and stays 0.
        Event e{};
        e.type = Event::kNoteOffEvent;
        e.sampleOffset = offset;
        e.noteOff.channel = channel;
        e.noteOff.pitch = pitch;
        e.noteOff.noteId = -1;
        events.push_back(e);
        return *this;
    }
    std::vector<Event> events;
};

// Stereo output (and an optional stereo input) buffers for one block.
struct Buffers {
    // The vectors start out as zeros, so the input is silent until a test fills it.
    explicit Buffers(int32 frames) : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames)),
                                     inLeft(static_cast<size_t>(frames)), inRight(static_cast<size_t>(frames)) {
        // These pointers lead into this object's own vectors and arrays. A copy would still point
        // at the original, so pass Buffers by reference.
        outChannels[0] = left.data(), outChannels[1] = right.data();
        inChannels[0] = inLeft.data(), inChannels[1] = inRight.data();
        output.numChannels = 2, output.channelBuffers32 = outChannels;
        input.numChannels = 2, input.channelBuffers32 = inChannels;
    }
    // Looks at the output only, and at the whole buffer, even when the last block had fewer
    // frames.
    bool finite() const {
        for (size_t i = 0; i < left.size(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                return false;
        return true;
    }
    double energy() const {
        double e = 0.0;
        // Sums the squares of both channels in double: two left samples of 0.5 and a silent right
        // channel give 0.5. Any sample that is not zero makes the result positive, short of
        // underflow.
        for (size_t i = 0; i < left.size(); ++i)
            e += double(left[i]) * left[i] + double(right[i]) * right[i];
        return e;
    }
    std::vector<float> left, right, inLeft, inRight;
    float* outChannels[2];
    float* inChannels[2];
    AudioBusBuffers output{}, input{};
};

// The library loaded as a host loads it, and its factory.
class Bundle {
public:
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test, and
    // RTLD_LOCAL keeps the library's symbols out of global lookup. RTLD_NODELETE leaves the code
    // mapped after dlclose.
    explicit Bundle(const char* library = VEXA_VST3_LIBRARY) : handle_(::dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        if (handle_ == nullptr)
            return;
        // The module is entered before its factory is asked for. If a symbol is not found or
        // ModuleEntry returns false, factory_ stays null, which is how a test notices the failure.
        auto* entry = reinterpret_cast<bool (*)(void*)>(::dlsym(handle_, "ModuleEntry"));
        auto* getFactory = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(handle_, "GetPluginFactory"));
        if (entry != nullptr && getFactory != nullptr && entry(handle_))
            factory_ = getFactory();
    }
    // Undoes the loading in reverse: the factory is released while the module is still active,
    // then comes ModuleExit, then the handle is closed.
    ~Bundle() {
        if (factory_ != nullptr)
            factory_->release();
        if (handle_ != nullptr) {
            if (auto* exit = reinterpret_cast<bool (*)()>(::dlsym(handle_, "ModuleExit")))
                exit();
            ::dlclose(handle_);
        }
    }
    // Copying is ruled out because two objects would release the same factory and close the same
    // handle.
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
    // Borrowed: no reference is added, so the caller must not release it.
    IPluginFactory* factory() const { return factory_; }

private:
    void* handle_;
    IPluginFactory* factory_ = nullptr;
};

// One instance with the interfaces a host asks for; released when it goes.
struct Instance {
    // Results are not checked here. A failed step leaves its pointer null, and complete() reports
    // that.
    explicit Instance(IPluginFactory* factory) {
        if (factory == nullptr)
            return;
        // The class ID is passed as its 16 raw bytes, although the parameter has a string type.
        factory->createInstance(reinterpret_cast<FIDString>(kClassId), IComponent::iid,
                                reinterpret_cast<void**>(&component));
        if (component == nullptr)
            return;
        // The processor, controller, MIDI mapping and units are queried from the component itself,
        // so the plug-in has to offer them on one object. Each successful query adds a reference
        // that the destructor returns.
        component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
        component->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&midiMapping));
        component->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units));
    }
    ~Instance() {
        // The extra interfaces are given back first, while component still holds the object alive
        // for terminate. The final release comes last.
        for (FUnknown* part : {static_cast<FUnknown*>(units), static_cast<FUnknown*>(midiMapping),
                               static_cast<FUnknown*>(controller), static_cast<FUnknown*>(processor)})
            if (part != nullptr)
                part->release();
        if (component != nullptr) {
            if (initialized)
                component->terminate();
            component->release();
        }
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool complete() const {
        return component != nullptr && processor != nullptr && controller != nullptr && midiMapping != nullptr &&
               units != nullptr;
    }
    tresult initialize(FUnknown* context) {
        const tresult r = component->initialize(context);
        // Once set, the flag survives a refused second call; otherwise the destructor would skip
        // terminate.
        initialized = initialized || r == kResultOk;
        return r;
    }
    tresult setup(double rate, int32 block) {
        // Sets up realtime processing of 32-bit samples, which matches what process fills in
        // below.
        ProcessSetup setup{kRealtime, kSample32, block, rate};
        return processor->setupProcessing(setup);
    }
    // One block of frames into buffers, with optional changes, events, context and output changes.
    tresult process(Buffers& buffers, int32 frames, IParameterChanges* changes = nullptr,
                    IEventList* events = nullptr, ProcessContext* context = nullptr,
                    IParameterChanges* outputs = nullptr) {
        // The braces null the fields that are not assigned, so the plug-in gets no output event
        // list.
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        // frames must not exceed the length the buffers were built with. A smaller number, even 0,
        // is fine.
        data.numSamples = frames;
        // One input and one output bus are passed on every call, so the plug-in receives silent
        // input even when a test is interested only in notes.
        data.numInputs = 1;
        data.inputs = &buffers.input;
        data.numOutputs = 1;
        data.outputs = &buffers.output;
        data.inputParameterChanges = changes;
        data.outputParameterChanges = outputs;
        data.inputEvents = events;
        data.processContext = context;
        return processor->process(data);
    }

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IMidiMapping* midiMapping = nullptr;
    IUnitInfo* units = nullptr;
    // Decides whether the destructor calls terminate. A test that calls terminate itself has to
    // clear it.
    bool initialized = false;
};

}  // namespace vexa_vst3_test
