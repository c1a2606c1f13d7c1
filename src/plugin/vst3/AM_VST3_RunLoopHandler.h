#pragma once
// Drives an open editor from the host's Linux run loop: the editor window's connection is
// registered as a descriptor handler (its events are taken when they arrive) and a 25 ms timer
// takes events and runs the editor's tick. Reference counted like any host-held object; detach
// unregisters both and drops the callbacks, so a host that calls after that reaches nothing.
// Called by the host on its GUI thread.
#include <atomic>
#include <functional>

#include "pluginterfaces/gui/iplugview.h"

class AM_VST3_RunLoopHandler : public Steinberg::Linux::IEventHandler, public Steinberg::Linux::ITimerHandler {
public:
    static constexpr Steinberg::Linux::TimerInterval kTimerIntervalMs = 25;

    AM_VST3_RunLoopHandler(std::function<void()> takeEvents, std::function<void()> tick);

    // Registers the descriptor (when it is not negative) and the timer; false with a log line
    // when the loop refuses either (what was registered is unregistered again).
    bool attach(Steinberg::Linux::IRunLoop* loop, int descriptor);
    void detach();
    bool isAttached() const { return loop_ != nullptr; }

    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
    void PLUGIN_API onTimer() override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs_; }
    Steinberg::uint32 PLUGIN_API release() override;

private:
    virtual ~AM_VST3_RunLoopHandler() = default;

    std::function<void()> takeEvents_, tick_;
    Steinberg::Linux::IRunLoop* loop_ = nullptr;
    bool eventHandlerRegistered_ = false;
    std::atomic<Steinberg::uint32> refs_{1};
};
