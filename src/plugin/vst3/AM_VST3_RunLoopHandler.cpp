/*
 * Gives the host's run loop one object to call under two interfaces and forwards those calls to
 * the two functions handed over at construction. attach is all or nothing: a reference to the loop
 * is held only once the registrations have gone through. detach empties the functions before it
 * unregisters.
 */
#include "plugin/vst3/AM_VST3_RunLoopHandler.h"

#include "foundation/AM_Log.h"

using namespace Steinberg;

AM_VST3_RunLoopHandler::AM_VST3_RunLoopHandler(std::function<void()> takeEvents, std::function<void()> tick)
    : takeEvents_(std::move(takeEvents)), tick_(std::move(tick)) {}

bool AM_VST3_RunLoopHandler::attach(Linux::IRunLoop* loop, int descriptor) {
    if (loop == nullptr || loop_ != nullptr)
        return false;
    if (descriptor >= 0) {
        // The base is named because the two interfaces sit at different addresses in this object;
        // unregistering has to pass the same pointer.
        if (loop->registerEventHandler(static_cast<Linux::IEventHandler*>(this), descriptor) != kResultOk) {
            AM_STD::logString("ERROR: the host's run loop refused the editor's event handler");
            return false;
        }
        eventHandlerRegistered_ = true;
    }
    if (loop->registerTimer(static_cast<Linux::ITimerHandler*>(this), kTimerIntervalMs) != kResultOk) {
        AM_STD::logString("ERROR: the host's run loop refused the editor's timer");
        if (eventHandlerRegistered_)
            loop->unregisterEventHandler(static_cast<Linux::IEventHandler*>(this));
        eventHandlerRegistered_ = false;
        return false;
    }
    // Taken after the registrations, so the failing paths above have no reference to give back.
    loop->addRef();
    loop_ = loop;
    return true;
}

void AM_VST3_RunLoopHandler::detach() {
    takeEvents_ = nullptr;
    tick_ = nullptr;
    if (loop_ == nullptr)
        return;
    // The loop may hold the last references; one of our own keeps this object alive meanwhile.
    addRef();
    Linux::IRunLoop* loop = loop_;
    // Cleared before the host is called, so a nested detach returns at the null check.
    loop_ = nullptr;
    loop->unregisterTimer(static_cast<Linux::ITimerHandler*>(this));
    if (eventHandlerRegistered_)
        loop->unregisterEventHandler(static_cast<Linux::IEventHandler*>(this));
    eventHandlerRegistered_ = false;
    loop->release();
    // May delete this object, so no member can be touched afterwards.
    release();
}

void PLUGIN_API AM_VST3_RunLoopHandler::onFDIsSet(Linux::FileDescriptor) {
    if (takeEvents_)
        takeEvents_();
}

void PLUGIN_API AM_VST3_RunLoopHandler::onTimer() {
    // A handler may detach the editor from inside: the calls are copied first.
    const std::function<void()> take = takeEvents_, tick = tick_;
    if (take)
        take();
    // tick_ is tested besides its copy: it is empty when take ended in detach, and the tick must
    // then not run.
    if (tick && tick_)
        tick();
}

tresult PLUGIN_API AM_VST3_RunLoopHandler::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    // FUnknown is reachable through both bases; answering with the same one keeps the object's
    // identity stable.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid)) {
        addRef();
        *obj = static_cast<Linux::IEventHandler*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid)) {
        addRef();
        *obj = static_cast<Linux::ITimerHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API AM_VST3_RunLoopHandler::release() {
    const uint32 left = --refs_;
    if (left == 0)
        delete this;
    return left;
}
